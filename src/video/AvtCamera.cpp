/*
 * Opens a FireWire camera, sets it up and runs its transfer through FireGrab. Open joins the
 * shared module and connects by the bus index from g_CameraList; setup, buffer allocation and
 * start build on that, and StopCapture and Close undo it. Setters keep their value in a record as
 * well as sending it, so getters answer without asking the camera. Width, height and rate
 * determine the packet size, and the frame buffers are rounded to whole packets, so the order of
 * these steps matters. The module state is guarded by g_moduleMutex, and frameUse_ keeps the
 * capture open while a frame is in use.
 */
#include "video/AvtCamera.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "video/CameraDelay.h"
#include "video/CameraList.h"
#include "video/SourceThreads.h"
#include "video/VideoSourceTable.h"

namespace {

// Module state shared by every AvtCamera: the node list taken at the first
// open, and the number of cameras holding the module (the last one to close
// ends it).
std::mutex g_moduleMutex;
FGNODEINFO g_nodes[kMaxCameras];
uint32_t g_nodeCount = 0;
uint32_t g_listResult = FCE_NOTINITIALIZED;
bool g_moduleOpen = false;
int g_moduleUsers = 0;

// The index of an entry, not its value, is what goes into the timebase register, so the order and
// positions must stay.
constexpr int32_t kTimebases[10] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
constexpr uint32_t kFormatStingray = MakeImageFormat(7, 0, kColorCodingYuv422);
constexpr uint32_t kFormatPike = MakeImageFormat(7, 0, kColorCodingRaw8);

}  // namespace

void AvtNotificationCallback(void*, uint32_t code, void* argument) {
  if (code != WPARAM_FRAMESREADY || !argument) return;
  // Open hands its own object to Connect as this argument. slotIndex must therefore be set before
  // Open, which also uses it to find the camera's record.
  const int slot = static_cast<const AvtCamera*>(argument)->slotIndex;
  if (slot >= 0 && slot < kMaxCameras) SignalFrameReadyEvent(slot);
}

int AvtCamera::ModuleUsers() {
  std::lock_guard<std::mutex> l(g_moduleMutex);
  return g_moduleUsers;
}

AvtCamera::AvtCamera() = default;

AvtCamera::~AvtCamera() { Close(true); }

// The model tests compare the whole name that Open stored, so the model-dependent setup needs a
// completed Open.
bool AvtCamera::IsStingrayF033C() const { return std::strcmp(modelName_, CameraList::kStingrayF033C) == 0; }
bool AvtCamera::IsPikeF032C() const { return std::strcmp(modelName_, CameraList::kPikeF032C) == 0; }
bool AvtCamera::IsPikeF100C() const { return std::strcmp(modelName_, CameraList::kPikeF100C) == 0; }
bool AvtCamera::IsGuppyF033C() const { return std::strcmp(modelName_, CameraList::kGuppyF033C) == 0; }

uint32_t AvtCamera::Send(uint16_t param, uint32_t value) {
  // Without a camera nothing is sent, yet the setters that call this have already stored their
  // value.
  return camera_ ? camera_->SetParameter(param, value) : FCE_NOTCONNECTED;
}

void AvtCamera::ReadInfo(uint16_t param, FGPINFO& info) {
  // Replaces IsValue along with the limits. A caller that wants its own value must assign it after
  // this read; without a camera the record stays as it was.
  if (camera_) camera_->GetParameterInfo(param, &info);
}

// False can come after camera_ was created and the module counted. A further Open then returns
// false at once, until Close has cleared both.
bool AvtCamera::Open() {
  if (camera_) return false;  // opened already
  {
    std::lock_guard<std::mutex> l(g_moduleMutex);
    // An empty list is asked for again by the next camera that opens, while a filled one is reused
    // until the module ends.
    if (g_nodeCount == 0) {
      if (!g_moduleOpen) {
        FGINIT init;
        init.pCallback = &AvtNotificationCallback;
        if (FGInitModule(&init) == FCE_NOERROR) g_moduleOpen = true;
      }
      if (g_moduleOpen) {
        g_listResult = FGGetNodeList(g_nodes, kMaxCameras, &g_nodeCount);
        if (g_listResult != FCE_NOERROR) g_nodeCount = 0;
      }
    }
    if (g_moduleOpen) {
      // Remembers that this object was counted, so that Close takes back exactly one use even when
      // a later step here fails.
      holdsModule_ = true;
      ++g_moduleUsers;
    }
  }
  camera_ = std::make_unique<CFGCamera>();
  if (!holdsModule_ || g_listResult != FCE_NOERROR || g_nodeCount == 0) return false;
  const int bus = g_CameraList.GetAvtRecord(slotIndex).busIndex;
  // The cast is sound only after the test for a negative index; -1 would otherwise become a huge
  // unsigned number.
  if (bus < 0 || uint32_t(bus) >= g_nodeCount) return false;
  if (camera_->Connect(&g_nodes[bus].Guid, this) != FCE_NOERROR) return false;
  connected_ = true;
  char name[128] = {};
  if (camera_->GetDeviceName(name, sizeof(name)) != FCE_NOERROR) return false;
  std::memset(modelName_, 0, sizeof(modelName_));
  if (ownFrameBuffers_) FreeFrameBuffers();
  // A longer device name is cut to the field; no supported name comes near it.
  name[sizeof(modelName_) - 1] = '\0';
  std::memcpy(modelName_, name, sizeof(modelName_));
  camera_->ReadRegister(kRegUniqueIdLow, &uniqueIdLow_);
  // A camera of another model gives false but stays connected until Close.
  return IsGuppyF033C() || IsStingrayF033C() || IsPikeF032C() || IsPikeF100C();
}

void AvtCamera::SetDefaultFrameRateAndSetup() {
  // The rate must be set before SetupModel, which derives packet size and shutter from it. A
  // common rate of 15 gives 15; one of 60 leaves the rate at 30 and the ceiling at 60.
  frameRate_ = kDefaultFrameRate;
  frameRateCeiling_ = g_CameraList.GetCommonFrameRate();
  if (frameRateCeiling_ < kDefaultFrameRate) frameRate_ = frameRateCeiling_;
  SetupModel();
}

void AvtCamera::SetupModel() {
  const bool stingray = IsStingrayF033C(), pike = IsPike();
  // Starting values for the records. Those the model does not read back below keep them, such as
  // hue and saturation on a Guppy; the gain limits 0 to 680 stay for every model.
  autoGain_ = false;
  gain_.IsValue = 0;
  gain_.MinValue = 0;
  gain_.MaxValue = 680;
  autoWhiteBalance_ = stingray || pike;
  wbCb_.IsValue = 255;
  wbCr_.IsValue = 255;
  autoBrightness_ = false;
  if (stingray) brightness_.IsValue = 500;
  else if (pike) brightness_.IsValue = 0;
  gamma_.IsValue = 0;
  sharpness_.IsValue = 0;
  saturation_.IsValue = 255;
  hue_.IsValue = 40;

  // The format goes first, then the size, then the packet size computed from it, and the shutter
  // last.
  if (stingray) Send(FGP_IMAGEFORMAT, kFormatStingray);
  else if (pike) Send(FGP_IMAGEFORMAT, kFormatPike);

  ReadInfo(FGP_XSIZE, width_);
  ReadInfo(FGP_YSIZE, height_);
  if (IsPikeF100C()) {
    // With several sources the side drops to a third, so a frame has a ninth of the pixels and
    // needs about a ninth of the packet size.
    const uint32_t side = g_NumSourceSlots == 1 ? 960 : 320;
    width_.IsValue = height_.IsValue = side;
  } else {
    width_.IsValue = 640;
    height_.IsValue = 480;
  }
  Send(FGP_XSIZE, width_.IsValue);
  Send(FGP_YSIZE, height_.IsValue);

  ComputePacketSize();
  UpdateShutterLimits(true);

  Send(FGP_WHITEBALCB, PVAL_AUTO);
  ReadInfo(FGP_WHITEBALCB, wbCb_);
  Send(FGP_WHITEBALCR, PVAL_AUTO);
  ReadInfo(FGP_WHITEBALCR, wbCr_);
  autoWhiteBalance_ = true;

  gain_.IsValue = 0;
  Send(FGP_GAIN, 0);
  autoGain_ = false;

  if (stingray) Send(FGP_BRIGHTNESS, PVAL_AUTO);
  ReadInfo(FGP_BRIGHTNESS, brightness_);

  // The read supplies the limits and would overwrite the value, so the value is set after it. The
  // same order holds for saturation, hue and sharpness below.
  ReadInfo(FGP_GAMMA, gamma_);
  gamma_.IsValue = 1;
  Send(FGP_GAMMA, 1);

  if (stingray || pike) {
    ReadInfo(FGP_SATURATION, saturation_);
    saturation_.IsValue = 256;
    Send(FGP_SATURATION, 256);
    ReadInfo(FGP_HUE, hue_);
    hue_.IsValue = 1;
    Send(FGP_HUE, 1);
  }
  if (stingray) {
    ReadInfo(FGP_SHARPNESS, sharpness_);
    sharpness_.IsValue = 1;
    Send(FGP_SHARPNESS, 1);
  }
}

// Packet size, shutter limits and frame buffers are not recomputed here. The gain is sent as a
// manual value.
void AvtCamera::ApplySettings(const AvtCameraSettings& s) {
  frameRate_ = s.frameRate;
  if (frameRate_ > g_CameraList.GetCommonFrameRate()) frameRate_ = g_CameraList.GetCommonFrameRate();
  SendFrameSize(FGP_XSIZE, width_, uint32_t(s.frameWidth));
  SendFrameSize(FGP_YSIZE, height_, uint32_t(s.frameHeight));
  gain_.IsValue = uint32_t(s.gain);
  Send(FGP_GAIN, gain_.IsValue);
  brightness_.IsValue = uint32_t(s.brightness);
  if (IsStingrayF033C()) {
    autoBrightness_ = s.autoBrightness;
    Send(FGP_BRIGHTNESS, autoBrightness_ ? PVAL_AUTO : brightness_.IsValue);
    sharpness_.IsValue = uint32_t(s.sharpness);
    Send(FGP_SHARPNESS, sharpness_.IsValue);
  }
  if (IsStingrayF033C() || IsPike()) {
    wbCr_.IsValue = uint32_t(s.whiteBalanceCr);
    wbCb_.IsValue = uint32_t(s.whiteBalanceCb);
    autoWhiteBalance_ = s.autoWhiteBalance;
    // The manual values are stored even in auto mode, so switching auto off later has a value to
    // send.
    Send(FGP_WHITEBALCR, autoWhiteBalance_ ? PVAL_AUTO : wbCr_.IsValue);
    Send(FGP_WHITEBALCB, autoWhiteBalance_ ? PVAL_AUTO : wbCb_.IsValue);
    gamma_.IsValue = uint32_t(s.gamma);
    Send(FGP_GAMMA, gamma_.IsValue);
    saturation_.IsValue = uint32_t(s.saturation);
    Send(FGP_SATURATION, saturation_.IsValue);
    hue_.IsValue = uint32_t(s.hue);
    Send(FGP_HUE, hue_.IsValue);
  }
  SetShutter(s.shutter);
}

// Copies the stored values without asking the camera. In auto mode the numbers are those last
// stored, not what the camera is using at the moment.
AvtCameraSettings AvtCamera::TakeSettings() const {
  AvtCameraSettings s;
  s.frameRate = frameRate_;
  s.frameWidth = int32_t(width_.IsValue);
  s.frameHeight = int32_t(height_.IsValue);
  s.gain = int32_t(gain_.IsValue);
  s.autoGain = autoGain_;
  s.autoWhiteBalance = autoWhiteBalance_;
  s.whiteBalanceCr = int32_t(wbCr_.IsValue);
  s.whiteBalanceCb = int32_t(wbCb_.IsValue);
  s.autoBrightness = autoBrightness_;
  s.brightness = int32_t(brightness_.IsValue);
  s.shutter = shutter_;
  s.gamma = int32_t(gamma_.IsValue);
  s.sharpness = int32_t(sharpness_.IsValue);
  s.saturation = int32_t(saturation_.IsValue);
  s.hue = int32_t(hue_.IsValue);
  s.trigger = trigger_;
  return s;
}

void AvtCamera::WriteShutterRegister() {
  if (camera_) camera_->WriteRegister(kRegExtShutter, uint32_t(shutter_) & 0x3FFFFFF);
}

void AvtCamera::UpdateShutterLimits(bool reset) {
  const int32_t fps = frameRate_ < 1 ? 1 : frameRate_;  // the period needs a rate of at least 1
  // Longest exposure in microseconds: the frame period less 1500. At 30 fps that is 33333 - 1500 =
  // 31833.
  const double t = 1000000.0 / fps - 1500.0;
  // Picks the smallest timebase whose 4095-fold reaches t, with the last entry as the stop. For
  // 31833 the quotient is 7.77, so 1, 2 and 5 are passed over and 10 is taken, at index 3.
  int i = 0;
  while (i < 9 && t / 4095.0 > kTimebases[i]) ++i;
  timebaseWord_ = uint32_t(i) & 0xF;
  timebase_ = kTimebases[i];
  uint32_t shutterParam = 0;
  if (camera_) {
    // The shutter count is read before the timebase changes and sent back after it, so the count
    // itself is carried over.
    camera_->GetParameter(FGP_SHUTTER, &shutterParam);
    camera_->WriteRegister(kRegTimebase, timebaseWord_);
    camera_->SetParameter(FGP_SHUTTER, shutterParam);
  }
  FGPINFO info;
  ReadInfo(FGP_SHUTTER, info);
  shutterMax_ = int32_t(t);
  shutterMin_ = timebase_ * int32_t(info.MinValue) + 27;
  // A reset takes the longest exposure; otherwise the present one is kept and only lowered when it
  // exceeds the new maximum.
  if (reset) {
    shutter_ = shutterMax_;
    // Inverts timebase * count + 27: for 31833 and timebase 10 the count is 31806 / 10 = 3180. The
    // 64-bit product keeps a large count from overflowing the comparison.
    if (int64_t(timebase_) * info.IsValue + 27 > shutterMax_) Send(FGP_SHUTTER, uint32_t((shutterMax_ - 27) / timebase_));
  } else if (shutter_ > shutterMax_) {
    shutter_ = shutterMax_;
  }
  WriteShutterRegister();
}

uint32_t AvtCamera::ComputePacketSize() {
  ReadInfo(FGP_PACKETSIZE, packet_);
  // Bytes per pixel over the 8000 isochronous cycles a second of FireWire: two bytes for the
  // Stingray's YUV 4:2:2, one for the others. 640 x 480 at 30 fps gives 2304 and 1152 bytes.
  const float f = IsStingrayF033C() ? 0.00025f : 0.000125f;
  const float bytes = float(width_.IsValue) * float(height_.IsValue) * f * float(frameRate_);
  const uint32_t p = uint32_t(std::ceil(bytes));
  packet_.IsValue = p;
  uint32_t r = Send(FGP_PACKETSIZE, p);
  // On an adjusted size, the camera's own figure is read back after the delay and sent again, so
  // packet_ ends with that figure and not the computed one.
  if (r == FCE_ADJUSTED) {
    CameraDelayMs(500);
    ReadInfo(FGP_PACKETSIZE, packet_);
    r = Send(FGP_PACKETSIZE, packet_.IsValue);
  }
  return r;
}

uint32_t AvtCamera::ApplyCommonPacketSize() {
  ReadInfo(FGP_PACKETSIZE, packet_);
  packet_.IsValue = uint32_t(g_CameraList.GetCommonPacketSize());
  uint32_t r = Send(FGP_PACKETSIZE, packet_.IsValue);
  if (r == FCE_ADJUSTED) {
    CameraDelayMs(500);
    ReadInfo(FGP_PACKETSIZE, packet_);
    r = Send(FGP_PACKETSIZE, packet_.IsValue);
  } else {
    r = camera_ ? camera_->GetParameterInfo(FGP_PACKETSIZE, &packet_) : FCE_NOTCONNECTED;
  }
  // The buffer size is a multiple of the packet size, so a new packet size needs new buffers.
  if (ownFrameBuffers_) AllocateFrameBuffers();
  return r;
}

void AvtCamera::FreeFrameBuffers() {
  for (auto& b : frameBuffers_) b.Free();
  frameBufferSize_ = 0;
}

void AvtCamera::AllocateFrameBuffers() {
  if (!camera_) return;
  // The driver must let go of the old buffers before their memory is freed.
  camera_->AssignUserBuffers(0, 0, nullptr);
  FreeFrameBuffers();
  uint32_t s = 0, q = 0;
  if (camera_->GetParameter(FGP_FRAMEBUFFERSIZE, &s) != FCE_NOERROR || s == 0) return;
  // A packet size that reads as 0 leaves the size as it is.
  if (camera_->GetParameter(FGP_PACKETSIZE, &q) == FCE_NOERROR && q > 0 && s % q != 0) s = ((s - 1) / q + 1) * q;
  void* pointers[kFrameBufferCount];
  for (int i = 0; i < kFrameBufferCount; ++i) {
    // Zero pages: this runs under the engine's lock, and clearing a hundred
    // frames there kept the lock from the interface for long. A buffer the
    // driver never fills costs nothing.
    if (!frameBuffers_[i].Allocate(s)) {
      // All or nothing: after one failed allocation the earlier blocks go too, the size stays 0
      // and the driver has no user buffers.
      FreeFrameBuffers();
      return;
    }
    pointers[i] = frameBuffers_[i].Data();
  }
  frameBufferSize_ = s;
  camera_->AssignUserBuffers(kFrameBufferCount, s, pointers);
}

void AvtCamera::SetTrigger(bool on) {
  trigger_ = on;
  Send(FGP_TRIGGER, on ? 0x3000000u : 0x1000000u);
}

void AvtCamera::WriteAdvancedRegisters() {
  if (!camera_) return;
  camera_->WriteRegister(kRegAdvanced630, 0x82000000u);
  camera_->WriteRegister(kRegAdvanced610, 0xc0000000u);
  camera_->WriteRegister(kRegAdvanced620, 0xc0000000u);
}

void AvtCamera::PrepareAndStart(bool stopped) {
  if (IsStingrayF033C() || IsPike()) WriteAdvancedRegisters();
  // With stopped true, only the registers are written and the transfer stays off.
  if (!stopped) StartCapture();
}

uint32_t AvtCamera::StartCapture() {
  if (!camera_) return FCE_NOTCONNECTED;
  const uint32_t r = camera_->OpenCapture();
  if (r != FCE_NOERROR) return r;
  // Drops frames left from before, so the first one taken belongs to this start.
  camera_->DiscardFrames();
  return camera_->StartDevice();
}

void AvtCamera::StopCapture() {
  if (!camera_) return;
  // The device stops before the capture closes, and the frames already queued are dropped in
  // between.
  camera_->StopDevice();
  camera_->DiscardFrames();
  if (IsGuppyF033C()) {
    // The camera reports the end of its transfer in bit 0; a camera that
    // never does (or cannot be read) is given up on after a bounded wait.
    for (int i = 0; i < kGuppyStopPollLimit; ++i) {
      uint32_t status = 0;
      if (camera_->ReadRegister(kRegStopStatus, &status) != FCE_NOERROR) break;
      if (status & 1) break;
      // Pauses on every 16th read only, so a full run of 2000 reads adds 125 delays of 1 ms.
      if (i % 16 == 15) CameraDelayMs(1);
    }
  }
  // Not while a frame thread still works on a frame of the buffers closed.
  std::lock_guard<platform::CriticalSection> use(frameUse_);
  camera_->CloseCapture();
}

void AvtCamera::DiscardFrames() {
  if (camera_) camera_->DiscardFrames();
}

void AvtCamera::Reset() {
  if (!camera_) return;
  if (g_CameraList.GetStingrayCount() > 0) camera_->WriteRegister(kRegSoftReset, kSoftResetBit);
  // Up to 5 s for a camera that needs them; one that says it is back ends
  // the wait.
  CameraDelayUntil(5000, [this] { return IsReady(); });
  camera_->Disconnect();
  connected_ = false;
  const int bus = g_CameraList.GetAvtRecord(slotIndex).busIndex;
  {
    // The node list is shared, and another camera's Close may empty it, hence the lock and the
    // fresh range check.
    std::lock_guard<std::mutex> l(g_moduleMutex);
    if (bus >= 0 && uint32_t(bus) < g_nodeCount) connected_.store(camera_->Connect(&g_nodes[bus].Guid, this) == FCE_NOERROR);
  }
  // Puts the model defaults back. Settings that should survive must be taken with TakeSettings
  // before the reset and applied again after it.
  SetupModel();
}

bool AvtCamera::IsReady() const {
  if (!camera_ || !connected_) return false;
  uint32_t value = 0;
  return camera_->ReadRegister(kRegSoftReset, &value) == FCE_NOERROR && !(value & kSoftResetBit);
}

void AvtCamera::Close(bool exitModule) {
  if (camera_) {
    // The order matters: the transfer ends, the driver gives up the buffers, their memory is
    // freed, and only then is the camera disconnected.
    StopCapture();
    if (ownFrameBuffers_) {
      camera_->AssignUserBuffers(0, 0, nullptr);
      FreeFrameBuffers();
    }
    camera_->Disconnect();
    camera_.reset();
  }
  connected_ = false;
  // Makes a second Close harmless, such as the destructor's after an explicit one: the use is
  // given back once.
  if (!holdsModule_) return;
  holdsModule_ = false;
  // The count drops whatever exitModule says. If the last camera closes with false, the module and
  // its node list stay for the next Open.
  std::lock_guard<std::mutex> l(g_moduleMutex);
  // Only the last camera to close ends the module; the node list goes with it.
  if (--g_moduleUsers == 0 && exitModule && g_moduleOpen) {
    FGExitModule();
    g_moduleOpen = false;
    g_nodeCount = 0;
    g_listResult = FCE_NOTINITIALIZED;
  }
}

void AvtCamera::SetBrightness(uint32_t v) {
  brightness_.IsValue = v;
  Send(FGP_BRIGHTNESS, v);
}
void AvtCamera::SetAutoBrightness(bool on) {
  autoBrightness_ = on;
  // Switching auto off sends the stored manual value again; gain and white balance work the same
  // way.
  Send(FGP_BRIGHTNESS, on ? PVAL_AUTO : brightness_.IsValue);
}
void AvtCamera::SetGain(uint32_t v) {
  gain_.IsValue = v;
  Send(FGP_GAIN, v);
}
void AvtCamera::SetAutoGain(bool on) {
  autoGain_ = on;
  Send(FGP_GAIN, on ? PVAL_AUTO : gain_.IsValue);
}
void AvtCamera::SetGamma(uint32_t v) {
  gamma_.IsValue = v;
  Send(FGP_GAMMA, v);
}
void AvtCamera::SetHue(uint32_t v) {
  hue_.IsValue = v;
  Send(FGP_HUE, v);
}
void AvtCamera::SetSaturation(uint32_t v) {
  saturation_.IsValue = v;
  Send(FGP_SATURATION, v);
}
void AvtCamera::SetSharpness(uint32_t v) {
  sharpness_.IsValue = v;
  Send(FGP_SHARPNESS, v);
}
void AvtCamera::SetWhiteBalanceCb(uint32_t v) {
  wbCb_.IsValue = v;
  Send(FGP_WHITEBALCB, v);
}
void AvtCamera::SetWhiteBalanceCr(uint32_t v) {
  wbCr_.IsValue = v;
  Send(FGP_WHITEBALCR, v);
}
void AvtCamera::SetAutoWhiteBalance(bool on) {
  autoWhiteBalance_ = on;
  Send(FGP_WHITEBALCR, on ? PVAL_AUTO : wbCr_.IsValue);
  Send(FGP_WHITEBALCB, on ? PVAL_AUTO : wbCb_.IsValue);
}
void AvtCamera::SetShutter(int32_t us) {
  if (!camera_) return;
  // Stores the time only when the camera took it, unlike the setters above. The register gets the
  // low 26 bits, and the shutter limits are not applied here.
  if (camera_->WriteRegister(kRegExtShutter, uint32_t(us) & 0x3FFFFFF) == FCE_NOERROR) shutter_ = us;
}
void AvtCamera::SendFrameSize(uint16_t param, FGPINFO& info, uint32_t size) {
  // The read puts the camera's present size into IsValue, which is what a refused size falls back
  // to. Without a camera the stored size is kept.
  ReadInfo(param, info);
  const uint32_t taken = info.IsValue;
  info.IsValue = size;
  if (Send(param, size) != FCE_NOERROR) info.IsValue = taken;
}
void AvtCamera::SetFrameWidth(uint32_t w) { SendFrameSize(FGP_XSIZE, width_, w); }
void AvtCamera::SetFrameHeight(uint32_t h) { SendFrameSize(FGP_YSIZE, height_, h); }
