/*
 * Drives one named capture device through V4L2 and maps its picture controls to the program's
 * scale. Open finds the device, sets its format, hands CameraImageProperties a raw pointer to it
 * and has the properties read the ranges and apply the defaults; Run and Stop then switch the
 * stream. DirectShowCamera owns the device, so the properties must be detached before it is
 * destroyed, as Close does.
 */
#include "video/DirectShowCamera.h"

namespace {
// Each picture control with the control that switches its automatic mode.
struct ControlPair {
  uint32_t value, automatic;
};
// An id not listed falls to the exposure pair, so a new control needs its own case here.
ControlPair PairOf(uint32_t id) {
  switch (id) {
    case v4l2::kCidBrightness: return {id, v4l2::kCidAutoBrightness};
    case v4l2::kCidContrast: return {id, v4l2::kCidAutoContrast};
    case v4l2::kCidSaturation: return {id, v4l2::kCidAutoSaturation};
    case v4l2::kCidSharpness: return {id, v4l2::kCidAutoSharpness};
    default: return {id, v4l2::kCidExposureAuto};
  }
}
}  // namespace

// Maps the range linearly to 0..255 and drops the fraction; a range of zero width would divide by
// zero and gives 0 instead. In 0..511 the value 256 gives 127.7, so 127.
int CameraImageProperties::ToScale(int32_t v, const Range& r) {
  if (r.maximum == r.minimum) return 0;
  return int(float(v - r.minimum) / float(r.maximum - r.minimum) * 255.0f);
}

int32_t CameraImageProperties::FromScale(int u, const Range& r) {
  return r.minimum + int32_t(float(r.maximum - r.minimum) * (float(u) / 255.0f));
}

void CameraImageProperties::ReadRange(uint32_t id, Range& r) {
  v4l2::QueryCtrl q;
  q.id = id;
  // On failure the range keeps what it held, at first the values set in the class.
  if (device_->QueryControl(&q) != v4l2::kOk) return;
  r = Range{q.minimum, q.maximum, q.defaultValue};
}

void CameraImageProperties::Set(uint32_t id, int32_t value, bool automatic) {
  if (!device_) return;
  const ControlPair p = PairOf(id);
  // Exposure's automatic control counts 3 for automatic and 1 for manual.
  const int32_t autoValue = p.automatic == v4l2::kCidExposureAuto ? (automatic ? 3 : 1) : (automatic ? 1 : 0);
  // Mode before value: a V4L2 driver may refuse or ignore a manual value while the automatic mode
  // is still on.
  device_->SetControl(p.automatic, autoValue);
  device_->SetControl(p.value, value);
}

int CameraImageProperties::GetScaled(uint32_t id, const Range& r) {
  if (!device_) return 0;
  int32_t v = 0;
  if (device_->GetControl(id, &v) != v4l2::kOk) return 0;
  return ToScale(v, r);
}

// Each range is read before its default is applied, because the default comes with the range.
void CameraImageProperties::ReadRangesAndApplyDefaults() {
  if (!device_) return;
  ReadRange(v4l2::kCidBrightness, brightness_);
  ApplyDefaultBrightness();
  ReadRange(v4l2::kCidContrast, contrast_);
  ApplyDefaultContrast();
  ReadRange(v4l2::kCidSaturation, saturation_);
  ApplyDefaultSaturation();
  ReadRange(v4l2::kCidSharpness, sharpness_);
  ApplyDefaultSharpness();
  ReadRange(v4l2::kCidExposureAbsolute, exposure_);
  ApplyDefaultExposure();
}

int CameraImageProperties::GetBrightness() { return GetScaled(v4l2::kCidBrightness, brightness_); }
int CameraImageProperties::GetContrast() { return GetScaled(v4l2::kCidContrast, contrast_); }
int CameraImageProperties::GetSaturation() { return GetScaled(v4l2::kCidSaturation, saturation_); }
int CameraImageProperties::GetSharpness() { return GetScaled(v4l2::kCidSharpness, sharpness_); }

void CameraImageProperties::SetBrightness(int u, bool automatic) {
  Set(v4l2::kCidBrightness, FromScale(u, brightness_), automatic);
}
void CameraImageProperties::SetContrast(int u, bool automatic) {
  Set(v4l2::kCidContrast, FromScale(u, contrast_), automatic);
}
void CameraImageProperties::SetSaturation(int u) { Set(v4l2::kCidSaturation, FromScale(u, saturation_), false); }
void CameraImageProperties::SetSharpness(int u) { Set(v4l2::kCidSharpness, FromScale(u, sharpness_), false); }

int32_t CameraImageProperties::GetRaw(uint32_t id) {
  if (!device_) return 0;
  int32_t v = 0;
  return device_->GetControl(id, &v) == v4l2::kOk ? v : 0;
}

int CameraImageProperties::GetExposure() { return GetRaw(v4l2::kCidExposureAbsolute); }
void CameraImageProperties::SetExposure(int v, bool automatic) { Set(v4l2::kCidExposureAbsolute, v, automatic); }

void CameraImageProperties::ApplyDefaultBrightness() { Set(v4l2::kCidBrightness, brightness_.defaultValue, true); }
void CameraImageProperties::ApplyDefaultContrast() { Set(v4l2::kCidContrast, contrast_.defaultValue, true); }
void CameraImageProperties::ApplyDefaultSaturation() { Set(v4l2::kCidSaturation, saturation_.defaultValue, true); }
void CameraImageProperties::ApplyDefaultSharpness() { Set(v4l2::kCidSharpness, sharpness_.defaultValue, true); }
void CameraImageProperties::ApplyDefaultExposure() {
  Set(v4l2::kCidExposureAbsolute, exposure_.defaultValue, true);
}

void CameraImageProperties::ApplyBrightnessMode() {
  if (device_) Set(v4l2::kCidBrightness, GetRaw(v4l2::kCidBrightness), autoBrightness_);
}
// Contrast has no flag of its own and follows the one for exposure.
void CameraImageProperties::ApplyContrastMode() {
  if (device_) Set(v4l2::kCidContrast, GetRaw(v4l2::kCidContrast), autoExposure_);
}
void CameraImageProperties::ApplyExposureMode() {
  if (device_) Set(v4l2::kCidExposureAbsolute, GetRaw(v4l2::kCidExposureAbsolute), autoExposure_);
}

// The two flags are only stored here, for later ApplyBrightnessMode, ApplyContrastMode and
// ApplyExposureMode calls; the default calls pass automatic mode themselves.
void CameraImageProperties::ResetToDefaults() {
  SetAutoBrightness(true);
  SetAutoExposure(true);
  ApplyDefaultBrightness();
  ApplyDefaultContrast();
  ApplyDefaultExposure();
  ApplyDefaultSaturation();
  ApplyDefaultSharpness();
}

DirectShowCamera::~DirectShowCamera() {
  if (device_) Close();
  properties_.Detach();
}

int DirectShowCamera::Open(int target, int slot) {
  if (device_) Close();
  slot_ = slot;
  target_ = target;
  // Of several devices with the name, the last one listed is kept.
  std::string path;
  for (const v4l2::DeviceNode& node : v4l2::EnumerateDevices())
    if (node.card == kDeviceName) path = node.path;
  if (path.empty()) return 1;
  auto device = std::make_unique<v4l2::Device>();
  int r = device->Open(path);
  if (r != v4l2::kOk) return r;
  // The device delivers 4:1:1 frames; the conversion stage turns them into
  // RGB for the null sink, which drops them.
  r = device->SetFormat(v4l2::kPixY41P, 640, 480);
  converterReady_ = r == v4l2::kOk;
  // Kept even when the format was refused: the caller gets the error, while the device stays open
  // until Close.
  device_ = std::move(device);
  mediaControl_ = true;
  properties_.Attach(device_.get());
  properties_.ReadRangesAndApplyDefaults();
  return r;
}

void DirectShowCamera::Run() {
  if (mediaControl_ && device_) device_->StreamOn();
}

void DirectShowCamera::Stop() {
  if (mediaControl_ && device_) device_->StreamOff();
}

// Stop comes first, since it acts only while mediaControl_ and device_ are set.
void DirectShowCamera::Close() {
  Stop();
  mediaControl_ = false;
  converterReady_ = false;
  properties_.Detach();
  device_.reset();
}
