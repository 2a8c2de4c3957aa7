// The simulated I/O card behind the AIOWDM layer: an 8255 with ports A, B, C
// and an 8254 whose counters run at the card's clock. Interrupts come at
// clock / (counter 1 x counter 2), on a fixed grid from the programming of
// the counters; in manual mode (tests) only when raised. Port C's input bits
// come from the byte file of the devices file (the iocard tool writes it) or
// from the test. The card puts out the cameras' trigger pulses
// (devices/TriggerLine.h): the BNC control box's card (id 0x0E51) at the
// rate of its counters 1 and 2, the other cards at the frame period the
// program strobes out for the acquisition system, counted in clock counts.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "devices/SimDeviceConfig.h"

namespace aiowdm::sim {

constexpr uint32_t kBasePort = 0x300;

// Replaces the card (a desc without `present`: no card); the devices file is
// then no longer read. Tests call it before the first use of the layer.
void Install(const devices::SimIoCardDesc& desc);
// Manual interrupts: WaitForIRQ returns only for raised ones.
void SetManualInterrupts(bool on);
// Raises one interrupt and waits (up to timeoutMs) until the interrupt
// thread took it and came back to wait for the next one: its handler ran.
// False on time-out (no thread waiting).
bool RaiseInterruptAndWait(uint32_t timeoutMs = 2000);
// True once a thread waits in WaitForIRQ (up to timeoutMs).
bool WaitForWaiter(uint32_t timeoutMs = 2000);
// The next wait fails with this error (kErrorInvalidFunction or any other).
void FailNextWait(uint32_t error);
// The nth counter latch command from now (1 the next) and the `count` - 1
// after it are each taken `ms` late, as when the reading thread is held up
// on a loaded machine.
void DelayCounterLatch(int nth, uint32_t ms, int count = 1);
void SetPortCInput(uint8_t bits);
uint8_t GetPortLatch(uint32_t offset);  // last value written at the offset
// Every write as (offset, value), oldest first; cleared by the call.
std::vector<std::pair<uint32_t, uint8_t>> TakeWrites();
// Loads for counter 0..2 as last programmed (0 for a count of 0).
uint32_t GetCounterLoad(int counter);
bool IsClosed();

}  // namespace aiowdm::sim
