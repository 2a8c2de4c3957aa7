// Our FireGrab layer: the module functions and the camera class that the AVT
// FireWire driver and the camera inventory call, over the simulated FireWire
// cameras of the device file (SimDeviceConfig.h). Parameter numbers,
// register addresses, result codes and the frame record follow what those
// callers rely on; everything else is this layer's own.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

// Result codes.
constexpr uint32_t FCE_NOERROR = 0;
constexpr uint32_t FCE_ERROR = 1001;         // generic failure
constexpr uint32_t FCE_NOTINITIALIZED = 1002;
constexpr uint32_t FCE_ALREADYOPENED = 1003;
constexpr uint32_t FCE_NOTCONNECTED = 1004;
constexpr uint32_t FCE_NOTAVAIL = 1005;      // no such node, parameter or frame
constexpr uint32_t FCE_TIMEOUT = 1006;
constexpr uint32_t FCE_RANGE = 1007;         // value refused
constexpr uint32_t FCE_BUSY = 1008;          // not allowed while capturing
constexpr uint32_t FCE_NOTOPENED = 1009;     // capture not open
constexpr uint32_t FCE_INPARMS = 1010;       // bad argument
constexpr uint32_t FCE_ADJUSTED = 1022;      // value accepted after the camera adjusted it

// Parameter numbers.
constexpr uint16_t FGP_IMAGEFORMAT = 0;
constexpr uint16_t FGP_BRIGHTNESS = 2;
constexpr uint16_t FGP_SHARPNESS = 4;
constexpr uint16_t FGP_WHITEBALCB = 5;
constexpr uint16_t FGP_WHITEBALCR = 6;
constexpr uint16_t FGP_HUE = 7;
constexpr uint16_t FGP_SATURATION = 8;
constexpr uint16_t FGP_GAMMA = 9;
constexpr uint16_t FGP_SHUTTER = 10;
constexpr uint16_t FGP_GAIN = 11;
constexpr uint16_t FGP_TRIGGER = 15;
constexpr uint16_t FGP_PHYSPEED = 25;
constexpr uint16_t FGP_XSIZE = 26;
constexpr uint16_t FGP_YSIZE = 27;
constexpr uint16_t FGP_PACKETSIZE = 30;
constexpr uint16_t FGP_FRAMEBUFFERSIZE = 37;
constexpr uint16_t FGP_CYCLETIME = 46;  // the bus cycle timer, read only
constexpr uint16_t FGP_CARD = 52;

constexpr uint32_t PVAL_AUTO = 0xFFFFFFFEu;  // switches a parameter's automatic mode on

// Notification codes handed to the module callback.
constexpr uint32_t WPARAM_FRAMESREADY = 2;

// Frame flags.
constexpr uint32_t FGF_INVALID = 1;
constexpr uint32_t FGF_LAST = 2;  // the last frame that was in the queue

// Image format words: 0x80000000 | format << 16 | mode << 8 | colour coding.
constexpr uint32_t MakeImageFormat(uint32_t format, uint32_t mode, uint32_t coding) {
  return 0x80000000u | (format << 16) | (mode << 8) | coding;
}
constexpr uint32_t kColorCodingYuv422 = 2;
constexpr uint32_t kColorCodingRaw8 = 9;

struct UINT32HL {
  uint32_t Low = 0;
  uint32_t High = 0;
};

struct FGNODEINFO {
  UINT32HL Guid;       // the node's unique id
  uint16_t CardNumber = 0;
  uint16_t NodeId = 0;
};

struct FGPINFO {
  uint32_t IsValue = 0;
  uint32_t MinValue = 0;
  uint32_t MaxValue = 0;
  uint32_t Unit = 0;
  uint32_t Specific[3] = {0, 0, 0};
};

struct FGFRAME {
  void* System = nullptr;
  uint32_t Flags = 0;
  uint16_t Id = 0;
  uint8_t* pData = nullptr;
  uint32_t Length = 0;
  UINT32HL RxTime;
  uint32_t BeginCycleTime = 0;
  uint32_t EndCycleTime = 0;
};

using FGNOTIFYCALLBACK = void (*)(void* moduleContext, uint32_t code, void* argument);

struct FGINIT {
  void* hWnd = nullptr;
  uint32_t Msg = 0;
  void* Context = nullptr;
  FGNOTIFYCALLBACK pCallback = nullptr;
};

uint32_t FGInitModule(FGINIT* init);
void FGExitModule();
// Copies at most maxCount node records; count receives the number copied.
uint32_t FGGetNodeList(FGNODEINFO* list, uint32_t maxCount, uint32_t* count);

namespace firegrab {
class SimDevice;
}

class CFGCamera {
 public:
  CFGCamera();
  ~CFGCamera();
  CFGCamera(const CFGCamera&) = delete;
  CFGCamera& operator=(const CFGCamera&) = delete;

  // context comes back as the argument of the frames-ready notification.
  uint32_t Connect(UINT32HL* guid, void* context = nullptr);
  uint32_t Disconnect();
  uint32_t GetDeviceName(char* buffer, uint32_t length);
  // Of the soft reset register (0xf1000510) the reset bit (0x2000000) reads
  // set while the camera is still busy with a soft reset; a camera that
  // cannot tell refuses the read (FCE_NOTAVAIL).
  uint32_t ReadRegister(uint32_t address, uint32_t* value);
  uint32_t WriteRegister(uint32_t address, uint32_t value);
  uint32_t SetParameter(uint16_t which, uint32_t value);
  uint32_t GetParameter(uint16_t which, uint32_t* value);
  uint32_t GetParameterInfo(uint16_t which, FGPINFO* info);
  // count 0 withdraws the buffers. Only while the capture is closed.
  uint32_t AssignUserBuffers(uint32_t count, uint32_t size, void** buffers);
  uint32_t OpenCapture();
  uint32_t CloseCapture();
  uint32_t StartDevice();
  uint32_t StopDevice();
  uint32_t DiscardFrames();
  // Takes the oldest queued frame, waiting up to timeoutMs (0: not at all).
  uint32_t GetFrame(FGFRAME* frame, uint32_t timeoutMs);
  uint32_t PutFrame(FGFRAME* frame);

 private:
  // Calls may come from several threads (a frame thread takes frames while
  // the camera reset reconnects): the device is copied out under a lock.
  std::shared_ptr<firegrab::SimDevice> Device() const;
  mutable std::mutex mutex_;
  std::shared_ptr<firegrab::SimDevice> device_;
};

namespace firegrab {

// What a test or benchmark may ask of the simulated cameras directly.
struct SimDeviceStats {
  uint64_t produced = 0;  // frames exposed (the frame counter)
  uint64_t dropped = 0;   // exposed while no buffer was free
  uint32_t softResets = 0;
  double rate = 0;        // current frame rate
  bool running = false;
  bool triggered = false;  // exposes on the external trigger, not on its own
  uint32_t lastRegister610 = 0, lastRegister620 = 0, lastRegister630 = 0;
};
// Statistics of node i of the current module (false when no such node).
bool GetSimDeviceStats(int node, SimDeviceStats* stats);
// The next count reads of node i's cycle-time register take ms longer, read
// at their end (false when no such node).
bool SlowNextCycleTimeReads(int node, int count, uint32_t ms);
// Number of camera objects connected right now.
int ConnectedCameraCount();

}  // namespace firegrab
