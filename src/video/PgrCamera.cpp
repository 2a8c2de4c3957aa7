/*
 * Runs one Point Grey camera for a source slot through FlyCapture2. SetIndex picks the slot, Open
 * connects the camera that g_CameraList assigns to it, Setup brings it to a known state, and
 * ApplySettings puts the saved values on top. Property setters read the camera's current property,
 * alter some fields and write it back, so the other fields survive. A separate grab thread takes
 * the images; StartCapture wakes it, and StopCapture sees it out of the buffers before Close frees
 * them.
 */
#include "video/PgrCamera.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "video/CameraList.h"
#include "video/SourceThreads.h"

using namespace FlyCapture2;

namespace {
std::mutex g_busMutex;
// Guarded by g_busMutex. 0 means not known yet, so an open that finds no camera leaves the next
// one to ask again.
unsigned g_busCameraCount = 0;  // taken at the first open, reused afterwards
// One byte per pixel, as the RAW8 and MONO8 formats deliver: 360960 bytes.
constexpr unsigned kImageBytes = 752u * 480u;
}  // namespace

PgrCamera::PgrCamera()
    : brightness_(UNSPECIFIED_PROPERTY_TYPE),
      gain_(UNSPECIFIED_PROPERTY_TYPE),
      shutter_(UNSPECIFIED_PROPERTY_TYPE),
      whiteBalance_(UNSPECIFIED_PROPERTY_TYPE) {}

PgrCamera::~PgrCamera() { Close(); }

void PgrCamera::SetIndex(int slot) {
  slot_ = slot;
  camera_.reset();
  connected_ = false;
}

bool PgrCamera::IsFireflyColor() const { return std::strcmp(modelName_, CameraList::kFireflyColor) == 0; }
bool PgrCamera::IsFireflyMono() const { return std::strcmp(modelName_, CameraList::kFireflyMono) == 0; }

bool PgrCamera::Open() {
  {
    std::lock_guard<std::mutex> l(g_busMutex);
    if (g_busCameraCount == 0) {
      BusManager bus;
      unsigned n = 0;
      if (bus.GetNumOfCameras(&n) == PGRERROR_OK) g_busCameraCount = n;
    }
    if (g_busCameraCount == 0) return false;
  }
  camera_ = std::make_unique<Camera>();
  BusManager bus;
  PGRGuid guid;
  // The records are sorted by serial, so slot 0 is the lowest serial number, not the first camera
  // on the bus; busIndex leads back to the bus position.
  if (bus.GetCameraFromIndex(unsigned(g_CameraList.GetPgrRecord(slot_).busIndex), &guid) != PGRERROR_OK) return false;
  if (camera_->Connect(&guid) != PGRERROR_OK) return false;
  connected_ = true;
  CameraInfo info;
  if (camera_->GetCameraInfo(&info) != PGRERROR_OK) return false;
  std::memset(modelName_, 0, sizeof(modelName_));
  if (ownImageBuffers_) {
    imageBuffer_.reset();
    imageSize_ = 0;
  }
  // A longer name is cut to the field; no supported name comes near it.
  info.modelName[sizeof(modelName_) - 1] = '\0';
  std::memcpy(modelName_, info.modelName, sizeof(modelName_));
  serial_ = info.serialNumber;
  // False from here on means only that the model is not accepted: the camera is already connected
  // and stays so until Close.
  if (IsFireflyColor()) return true;
  return IsFireflyMono() && outputMode == 6;
}

// Reads the property afresh and replaces the cache only when every read succeeded. True also tells
// the caller that camera_ is set, which is why the setters use it without a check of their own.
// info is needed only for the range or the absolute-value support.
bool PgrCamera::ReadProperty(PropertyType type, Property& cache, PropertyInfo* info) {
  if (!camera_) return false;
  if (info) {
    *info = PropertyInfo(type);
    if (camera_->GetPropertyInfo(info) != PGRERROR_OK) return false;
  }
  Property p(type);
  if (camera_->GetProperty(&p) != PGRERROR_OK) return false;
  cache = p;
  return true;
}

// Takes the absolute value where the camera supports one, cut to an integer: 7.9 gives 7.
int PgrCamera::ReadInt(PropertyType type, Property& cache) {
  PropertyInfo info;
  if (!ReadProperty(type, cache, &info)) return 0;
  return info.absValSupported ? int(cache.absValue) : int(cache.valueA);
}

int PgrCamera::RangeInt(PropertyType type, bool max) {
  if (!camera_) return 0;
  PropertyInfo info(type);
  if (camera_->GetPropertyInfo(&info) != PGRERROR_OK) return 0;
  if (info.absValSupported) return int(max ? info.absMax : info.absMin);
  return int(max ? info.max : info.min);
}

// Writes the same field that ReadInt reads. The mode flags go back as they were read, so setting a
// value does not switch the automatic mode.
void PgrCamera::WriteInt(PropertyType type, Property& cache, int v) {
  PropertyInfo info;
  if (!ReadProperty(type, cache, &info)) return;
  if (info.absValSupported) cache.absValue = float(v);
  else cache.valueA = unsigned(v);
  camera_->SetProperty(&cache, false);
}

void PgrCamera::SetFrameRate(int fps) {
  Property p(FRAME_RATE);
  PropertyInfo info;
  if (!ReadProperty(FRAME_RATE, p, &info)) return;
  p.absControl = true;
  p.onOff = true;
  p.autoManualMode = false;
  p.absValue = float(fps);
  camera_->SetProperty(&p, false);
}

// Keeps the exposure within one frame period: 33.3 ms at 30 fps. With force the shutter goes to
// that limit even when it is shorter now. A rate below 1 counts as 1, giving 1000 ms.
void PgrCamera::LimitShutter(bool force) {
  const int fps = frameRate_ < 1 ? 1 : frameRate_;
  const float limit = float(float(1.0f / float(fps)) * 1000.0f);
  if (force || GetShutter() > limit) SetShutter(limit);
}

// Needs camera_ set, which Setup checks. A failed query or an unsupported format returns before
// anything is written, so the camera keeps its image mode.
void PgrCamera::SetupFormat7(PixelFormat format) {
  CameraInfo info;
  if (camera_->GetCameraInfo(&info) != PGRERROR_OK) return;
  Format7Info f7;
  f7.mode = MODE_0;
  bool supported = false;
  if (camera_->GetFormat7Info(&f7, &supported) != PGRERROR_OK || !supported) return;
  if ((f7.pixelFormatBitField & format) == 0) return;
  Format7ImageSettings s;
  s.mode = MODE_0;
  s.offsetX = s.offsetY = 0;
  s.width = kFrameWidth;
  s.height = kFrameHeight;
  s.pixelFormat = format;
  bool valid = false;
  Format7PacketInfo packet;
  if (camera_->ValidateFormat7Settings(&s, &valid, &packet) != PGRERROR_OK) return;
  camera_->SetFormat7Configuration(&s, packet.recommendedBytesPerPacket);
  FC2Config config;
  config.numImageNotifications = 1;
  camera_->SetConfiguration(&config);
  if (ownImageBuffers_) AllocateImageBuffers(packet.recommendedBytesPerPacket);
}

void PgrCamera::ReleaseImageBuffers() {
  // The library has to let go of the buffers before their memory is freed.
  if (camera_) camera_->SetUserBuffers(nullptr, 0, 0);
  imageBuffer_.reset();
  imageSize_ = 0;
}

void PgrCamera::AllocateImageBuffers(unsigned packetSize) {
  ReleaseImageBuffers();
  if (packetSize == 0) return;  // nothing to size the buffers by
  // Rounds one image up to whole packets: at 2000 bytes per packet, 360960 bytes need 181 packets,
  // so each buffer gets 362000 bytes. All buffers lie in one block.
  const unsigned n = (kImageBytes + packetSize - 1) / packetSize;
  const unsigned s = n * packetSize;
  imageBuffer_.reset(new uint8_t[size_t(s) * kImageBufferCount]());
  imageSize_ = s;
  camera_->SetUserBuffers(imageBuffer_.get(), int(s), kImageBufferCount);
}

// The image format comes first, then the control modes, then the values. Brightness and gain get
// absControl to match absValSupported, so that WriteInt later fills the field the camera goes by.
void PgrCamera::Setup() {
  if (!camera_) return;
  frameRate_ = 30;
  frameRateCeiling_ = g_CameraList.GetCommonFrameRate();
  if (frameRateCeiling_ < 30) frameRate_ = frameRateCeiling_;
  if (IsFireflyColor()) SetupFormat7(PIXEL_FORMAT_RAW8);
  else if (IsFireflyMono()) SetupFormat7(PIXEL_FORMAT_MONO8);
  SetFrameRate(frameRate_);

  PropertyInfo info;
  Property p(FRAME_RATE);
  if (ReadProperty(FRAME_RATE, p, &info)) {
    p.autoManualMode = false;
    camera_->SetProperty(&p, false);
  }
  if (ReadProperty(BRIGHTNESS, brightness_, &info)) {
    brightness_.absControl = info.absValSupported;
    brightness_.autoManualMode = info.autoSupported;
    camera_->SetProperty(&brightness_, false);
  }
  if (ReadProperty(GAIN, gain_, &info)) {
    gain_.autoManualMode = false;
    gain_.absControl = info.absValSupported;
    camera_->SetProperty(&gain_, false);
  }
  if (ReadProperty(SHUTTER, shutter_, &info)) {
    shutter_.autoManualMode = false;
    shutter_.absControl = true;
    camera_->SetProperty(&shutter_, false);
  }
  if (ReadProperty(WHITE_BALANCE, whiteBalance_, &info)) {
    whiteBalance_.autoManualMode = false;
    whiteBalance_.absControl = info.absValSupported;
    whiteBalance_.onOff = info.onOffSupported;
    camera_->SetProperty(&whiteBalance_, false);
  }
  width_ = kFrameWidth;
  height_ = kFrameHeight;
  const int bmin = GetBrightnessMin(), bmax = GetBrightnessMax();
  // Middle of the range: 16 to 255 gives 16 + 119 = 135.
  SetBrightness(bmin + (bmax - bmin) / 2);
  if (IsFireflyColor()) SetWhiteBalance(470, 650);
  SetGain(0);
  SetShutter(float(float(1.0f / float(frameRate_ < 1 ? 1 : frameRate_)) * 1000.0f));
  // Embedded values replace the first pixels of the image, so only the time stamp and the frame
  // counter are switched on.
  EmbeddedImageInfo e;
  if (camera_->GetEmbeddedImageInfo(&e) == PGRERROR_OK) {
    e.timestamp.onOff = true;
    e.frameCounter.onOff = true;
    e.gain.onOff = e.shutter.onOff = e.brightness.onOff = e.exposure.onOff = e.whiteBalance.onOff = false;
    e.strobePattern.onOff = e.GPIOPinState.onOff = e.ROIPosition.onOff = false;
    camera_->SetEmbeddedImageInfo(&e);
  }
}

void PgrCamera::ApplySettings(const PgrCameraSettings& s) {
  // A rate below 1 (only a hand-edited text file holds one) is no rate the
  // camera can run at: it keeps the one it has.
  if (s.frameRate >= 1) frameRate_ = s.frameRate;
  // With a common rate of 50, a saved 60 becomes 50. LimitShutter and GetShutterMax work from this
  // number.
  if (frameRate_ > g_CameraList.GetCommonFrameRate()) frameRate_ = g_CameraList.GetCommonFrameRate();
  SetGain(s.gain);
  SetAutoBrightness(s.autoBrightness);
  SetBrightness(s.brightness);
  SetShutter(s.shutter);
  SetWhiteBalance(s.whiteBalanceRed, s.whiteBalanceBlue);
}

// The grab thread is woken only after the camera has been told to start, so that it does not wake
// to a camera still standing still.
void PgrCamera::StartCapture() {
  SetPgrGrabReady(slot_);
  if (camera_) camera_->StartCapture();
  WakePgrGrabThread(slot_);
}

void PgrCamera::StopCapture() {
  if (!camera_) return;
  camera_->StopCapture();
  // Not done until the grab thread is out of the buffers: they are written
  // again by the next start and freed by a new set-up.
  EndPgrCapture(slot_);
}

// Without a camera this does nothing, so the destructor may follow an earlier Close. The order
// matters: capture ends and the grab thread leaves the buffers, the library lets go of them, and
// only then is the camera disconnected.
void PgrCamera::Close() {
  if (!camera_) return;
  StopCapture();
  if (ownImageBuffers_) ReleaseImageBuffers();
  camera_->Disconnect();
  camera_.reset();
  connected_ = false;
}

int PgrCamera::GetBrightness() { return ReadInt(BRIGHTNESS, brightness_); }
int PgrCamera::GetBrightnessMin() { return RangeInt(BRIGHTNESS, false); }
int PgrCamera::GetBrightnessMax() { return RangeInt(BRIGHTNESS, true); }
void PgrCamera::SetBrightness(int v) { WriteInt(BRIGHTNESS, brightness_, v); }

bool PgrCamera::GetAutoBrightness() {
  if (!ReadProperty(BRIGHTNESS, brightness_, nullptr)) return false;
  return brightness_.autoManualMode;
}
void PgrCamera::SetAutoBrightness(bool on) {
  if (!ReadProperty(BRIGHTNESS, brightness_, nullptr)) return;
  brightness_.autoManualMode = on;
  camera_->SetProperty(&brightness_, false);
}

int PgrCamera::GetGain() { return ReadInt(GAIN, gain_); }
int PgrCamera::GetGainMin() { return RangeInt(GAIN, false); }
int PgrCamera::GetGainMax() { return RangeInt(GAIN, true); }
void PgrCamera::SetGain(int v) { WriteInt(GAIN, gain_, v); }

float PgrCamera::GetShutter() {
  PropertyInfo info;
  if (!ReadProperty(SHUTTER, shutter_, &info)) return 0;
  return info.absValSupported ? shutter_.absValue : float(shutter_.valueA);
}
float PgrCamera::GetShutterMin() {
  if (!camera_) return 0;
  PropertyInfo info(SHUTTER);
  if (camera_->GetPropertyInfo(&info) != PGRERROR_OK) return 0;
  return info.absValSupported ? info.absMin : float(info.min);
}
// The smaller of the camera's own limit and the frame period: a camera that allows 500 ms is held
// to 33.3 ms at 30 fps.
float PgrCamera::GetShutterMax() {
  if (!camera_) return 0;
  PropertyInfo info(SHUTTER);
  if (camera_->GetPropertyInfo(&info) != PGRERROR_OK) return 0;
  const float cam = info.absValSupported ? info.absMax : float(info.max);
  const float limit = float(float(1.0f / float(frameRate_ < 1 ? 1 : frameRate_)) * 1000.0f);
  return cam < limit ? cam : limit;
}
void PgrCamera::SetShutter(float ms) {
  PropertyInfo info;
  if (!ReadProperty(SHUTTER, shutter_, &info)) return;
  // Converting a negative float to unsigned is undefined, so the integer path takes 0 for it; 12.8
  // becomes 12.
  if (info.absValSupported) shutter_.absValue = ms;
  else shutter_.valueA = ms > 0 ? unsigned(ms) : 0u;
  camera_->SetProperty(&shutter_, false);
}

int PgrCamera::GetWhiteBalanceRed() {
  if (!ReadProperty(WHITE_BALANCE, whiteBalance_, nullptr)) return 0;
  return int(whiteBalance_.valueA);
}
int PgrCamera::GetWhiteBalanceBlue() {
  if (!ReadProperty(WHITE_BALANCE, whiteBalance_, nullptr)) return 0;
  return int(whiteBalance_.valueB);
}
// One range serves both red and blue.
int PgrCamera::GetWhiteBalanceMin() {
  if (!camera_) return 0;
  PropertyInfo info(WHITE_BALANCE);
  return camera_->GetPropertyInfo(&info) == PGRERROR_OK ? int(info.min) : 0;
}
int PgrCamera::GetWhiteBalanceMax() {
  if (!camera_) return 0;
  PropertyInfo info(WHITE_BALANCE);
  return camera_->GetPropertyInfo(&info) == PGRERROR_OK ? int(info.max) : 0;
}
void PgrCamera::SetWhiteBalance(int red, int blue) {
  if (!ReadProperty(WHITE_BALANCE, whiteBalance_, nullptr)) return;
  whiteBalance_.valueA = unsigned(red);
  whiteBalance_.valueB = unsigned(blue);
  camera_->SetProperty(&whiteBalance_, false);
}
// Reading first keeps the blue value, which shares the property with red.
void PgrCamera::SetWhiteBalanceRed(int red) {
  if (!ReadProperty(WHITE_BALANCE, whiteBalance_, nullptr)) return;
  whiteBalance_.valueA = unsigned(red);
  camera_->SetProperty(&whiteBalance_, false);
}
void PgrCamera::SetWhiteBalanceBlue(int blue) {
  if (!ReadProperty(WHITE_BALANCE, whiteBalance_, nullptr)) return;
  whiteBalance_.valueB = unsigned(blue);
  camera_->SetProperty(&whiteBalance_, false);
}
