// The acquisition system's client library (ZorvClient) as the program calls
// it: register with the running acquisition server, send time-stamped event
// words, end the registration. Here it speaks to the server over its local
// socket (ZorvWire.h); without a server every call does nothing, as the
// results are not used.
#pragma once
#include <cstdint>

// The main window as the server reaches it: the path of its message socket.
using ZorvWindowName = const char*;

// Registers as a client; the server then sends the file name, the time zero
// and clock notices to `mainWindow`. 0 when registered, -1 without a server.
int ZV_InitClientEx3(int mode, const void* reserved, ZorvWindowName mainWindow);
// One 16-bit event word at a 40-bit time of the acquisition system's 40 kHz
// clock. 0 when handed over, -1 when not registered or the server went away.
int ZV_SendTimestampedUserEventWord(int32_t word, uint32_t stampLow, int32_t stampHigh);
void ZV_CloseClient();
// Registered, and the server still there (a server that went away ends the
// registration here).
bool ZV_IsClientRegistered();
