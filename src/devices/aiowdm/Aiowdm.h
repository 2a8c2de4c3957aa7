// Our layer of the ACCES AIOWDM driver calls the I/O card uses: the seven
// calls under their driver names, over the simulated card of the devices
// file ([iocard]). Without a card GetNumCards is 0 and every port read gives
// 0xAA55, as the driver does when no card answers.
#pragma once
#include <cstdint>

namespace aiowdm {

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorInvalidFunction = 1;   // a request is already pending
constexpr uint32_t kErrorOperationAborted = 995;  // ForgetIRP ended the wait
constexpr uint16_t kNoCardValue = 0xAA55;

uint32_t GetNumCards();
// Fills the card's device id, base port and name (at most *nameSize bytes
// with the terminator; *nameSize becomes the name's length). kErrorSuccess,
// or kErrorInvalidFunction for a card that does not exist.
uint32_t QueryCardInfo(int32_t cardNum, uint32_t* deviceId, uint32_t* basePort, uint32_t* nameSize, char* name);
uint16_t InPortB(uint32_t port);
uint16_t OutPortB(uint32_t port, uint8_t value);
// Blocks until the card's next interrupt. False when the wait ended
// otherwise; LastError() then says why.
bool WaitForIRQ(int32_t cardNum);
// Ends a pending WaitForIRQ with kErrorOperationAborted.
bool ForgetIRP(int32_t cardNum);
bool CloseCard(int32_t cardNum);
// The error of the calling thread's last failed call.
uint32_t LastError();

}  // namespace aiowdm
