// The card lock: guards the I/O card's line states, time stamps, strobe
// queue and the sync-output rows. Taken after the 3-D lock and the engine
// locks, never the other way round.
#pragma once
#include "platform/Lock.h"

platform::CriticalSection& GetIoCardLock();
