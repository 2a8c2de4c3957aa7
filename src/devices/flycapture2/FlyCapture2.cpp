/*
 * Simulates FlyCapture2 cameras in software. A bus list built from the device file holds one
 * Device per camera, and a Camera object claims one by its guid. Starting a capture launches a
 * producer thread that renders frames into a ring of buffers at the camera's rate and queues a
 * slot for each; RetrieveBuffer takes the oldest slot and points the image at its buffer. Camera
 * calls and the producer share the Device's state under its mutex. Where both locks are needed,
 * the bus mutex is taken before a device's.
 */
#include "devices/flycapture2/FlyCapture2.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/CycleTime.h"
#include "devices/SimDeviceConfig.h"
#include "devices/SimScene.h"
#include "platform/Thread.h"

namespace FlyCapture2 {
namespace sim {
namespace {
constexpr unsigned kMaxWidth = 752, kMaxHeight = 480;
// Ring size when the program assigns no buffers of its own.
constexpr unsigned kInternalBuffers = 30;
constexpr uint32_t kGuidMark = 0x0B0B0001;
}  // namespace

// One simulated camera. It stays on the bus list between connections, so properties, format and
// configuration survive a Disconnect until the list is rebuilt.
class Device {
 public:
  // Fills the property table with each property's limits and starting value; a type not added here
  // counts as not present.
  explicit Device(const devices::SimCameraDesc& d) : desc(d) {
    mono = d.model == "Firefly MV FMVU-03MTM";
    auto add = [&](PropertyType t, unsigned mn, unsigned mx, float amn, float amx, bool abs, unsigned a, float av) {
      Entry e;
      e.info = PropertyInfo(t);
      e.info.present = e.info.manualSupported = e.info.readOutSupported = true;
      e.info.autoSupported = true;
      e.info.onOffSupported = true;
      // Absolute values need both a property that has them and a camera description that allows
      // them.
      e.info.absValSupported = abs && desc.absolute;
      e.info.min = mn;
      e.info.max = mx;
      e.info.absMin = amn;
      e.info.absMax = amx;
      e.prop = Property(t);
      e.prop.present = true;
      e.prop.onOff = true;
      e.prop.valueA = a;
      e.prop.absValue = av;
      props[t] = e;
    };
    add(BRIGHTNESS, 0, 255, 0.0f, 12.48f, true, 0, 0.0f);
    add(GAIN, 16, 64, 0.0f, 12.04f, true, 16, 0.0f);
    add(SHUTTER, 1, 533, 0.02f, 66.63f, true, 533, 33.0f);
    add(WHITE_BALANCE, 0, 1023, 0, 0, false, 512, 0.0f);
    // White balance carries two values, and add sets only value A. Both share the range 0 to 1023.
    props[WHITE_BALANCE].prop.valueB = 512;
    add(FRAME_RATE, 1, 480, 1.0f, 60.0f, true, 30, 30.0f);
    props[FRAME_RATE].info.autoSupported = true;
  }
  // The producer thread works on this object through a plain pointer, so it has to be joined
  // before the members go.
  ~Device() {
    std::unique_lock<std::mutex> l(mutex);
    StopLocked();
  }

  // Frames per second from the absolute value when that mode is on, otherwise from value A. Value
  // A may be as high as 480, which the clamp turns into 60.
  double Rate() const {
    const Entry& e = props.at(FRAME_RATE);
    const double r = e.info.absValSupported && e.prop.absControl ? e.prop.absValue : double(e.prop.valueA);
    return std::clamp(r, 1.0, 60.0);
  }

  // Called with the mutex held. Size and format cannot change until the capture stops, because
  // their setters refuse while capturing is set; the scene and buffers made here rely on that.
  void StartProducer() {
    capturing = true;
    stop = false;
    const unsigned w = width, h = height;
    const devices::SimPixelFormat f =
        pixelFormat == PIXEL_FORMAT_RAW8 ? devices::SimPixelFormat::BayerRggb : devices::SimPixelFormat::Mono8;
    scene = devices::MakeSimScene(int(w), int(h), f, desc);
    ring.clear();
    if (userBlock) {
      // Widening before the multiplication keeps the offset of a large block from overflowing int.
      for (int i = 0; i < userCount; ++i) ring.push_back(userBlock + size_t(i) * size_t(userSize));
    } else {
      // Both pixel formats take one byte per pixel, so 640 x 480 needs 307200 bytes a buffer.
      internal.assign(kInternalBuffers, std::vector<uint8_t>(size_t(w) * h));
      for (auto& b : internal) ring.push_back(b.data());
    }
    next = 0;
    held = -1;
    pending.clear();
    // The rate is read once, here under the lock. A frame rate set during a capture changes what
    // Rate returns but not the running producer, which picks it up at the next start.
    producer = std::thread([this, rate = Rate()] { Produce(rate); });
  }
  // A buffer is free when the program does not hold it and it is not waiting in the queue. Needs
  // the mutex.
  bool IsFree(unsigned idx) const {
    if (int(idx) == held) return false;
    for (const Slot& p : pending)
      if (p.index == idx) return false;
    return true;
  }
  // Call with the mutex held; it is held again on return, but released in between for the join.
  // Waiting RetrieveBuffer calls wake, see capturing false and return an error.
  void StopLocked() {
    capturing = false;
    held = -1;
    stop = true;
    cv.notify_all();
    frameCv.notify_all();
    if (producer.joinable()) {
      // The producer needs the mutex to wake and see stop, so joining with it locked would
      // deadlock. Moving the thread out first leaves nothing joinable for another caller that gets
      // in meanwhile.
      std::thread t = std::move(producer);
      mutex.unlock();
      t.join();
      mutex.lock();
    }
    pending.clear();
  }

  // The producer thread's loop: sleep until the next exposure is due, make room, render, queue,
  // notify. The mutex is held except during the sleep, so other calls on the device wait while a
  // frame is rendered.
  void Produce(double rate) {
    platform::NamedThread::SetCurrentThreadName("SimPointGrey");
    using Clock = std::chrono::steady_clock;
    // At 30 frames per second this is 33,333,333 ns.
    const auto period = std::chrono::nanoseconds(int64_t(1e9 / rate));
    auto due = devices::NextExposure(Clock::now(), period);
    std::unique_lock<std::mutex> l(mutex);
    for (;;) {
      // Returns true only when stop is set; reaching the due time returns false and exposes a
      // frame.
      if (cv.wait_until(l, due, [this] { return stop; })) return;
      // Stamps come from the scheduled time, not from when the thread woke, so scheduling jitter
      // does not show in them.
      const int64_t perf = platform::PerfCountAt(due);
      // Never reset between captures. Since a dropped frame has used up its number, the program
      // sees a gap in the counter.
      ++frameCounter;
      // Keep two buffers clear of the writer: the one being handed over and
      // the next one.
      if (pending.size() + 2 >= ring.size()) {
        // The oldest waiting frame gives way to the new one. With 30 buffers at most 28 wait: the
        // 29th pushes out the first.
        pending.pop_front();
        ++dropped;
      }
      // As the driver does with the program's buffers: the one handed out by
      // the last RetrieveBuffer stays the program's until the next call, and
      // a queued one is never written again while it waits.
      unsigned idx = next;
      // At this point at most ring size minus 3 buffers are queued and one is held, so at least
      // two are free and the search ends on one.
      for (size_t tries = 0; tries < ring.size() && !IsFree(idx); ++tries) idx = (idx + 1) % unsigned(ring.size());
      next = (idx + 1) % unsigned(ring.size());
      uint8_t* data = ring[idx];
      scene->Render(data, platform::PerfCountsToSeconds(perf));
      Slot s;
      s.index = idx;
      s.cycle = devices::CycleTimeFromPerf(perf);
      s.perf = perf;
      s.counter = frameCounter;
      // Embedded values overwrite the first pixels: the timestamp takes bytes 0 to 3 and the
      // counter the next four, or bytes 0 to 3 when the timestamp is off.
      if (embedded.timestamp.onOff) std::memcpy(data, &s.cycle, 4);
      if (embedded.frameCounter.onOff) std::memcpy(data + (embedded.timestamp.onOff ? 4 : 0), &s.counter, 4);
      pending.push_back(s);
      frameCv.notify_all();
      // A camera exposes on its grid whatever the host does: a producer
      // thread the machine held up catches up on the frames that fell due
      // meanwhile, each stamped at its own time, instead of leaving them
      // out. Only a hold-up of over a second (a debugger, a suspended
      // process) skips to the grid's next exposure.
      due += period;
      const auto now = Clock::now();
      // Exposures skipped here count neither in frameCounter nor in dropped.
      if (now - due > std::chrono::seconds(1)) due = devices::NextExposure(now, period);
    }
  }

  // What a property allows (info) and its current setting (prop).
  struct Entry {
    PropertyInfo info;
    Property prop;
  };
  // A finished frame in the queue: the ring index of its pixels and the stamps of its exposure.
  struct Slot {
    unsigned index = 0;
    uint32_t cycle = 0;
    int64_t perf = 0;
    uint32_t counter = 0;
  };

  devices::SimCameraDesc desc;
  bool mono = false;
  std::mutex mutex;
  // cv wakes the producer to stop; frameCv wakes RetrieveBuffer for a new frame or a stop.
  std::condition_variable cv, frameCv;
  bool connected = false;
  bool capturing = false;
  bool stop = false;
  std::map<PropertyType, Entry> props;
  unsigned width = 640, height = 480;
  PixelFormat pixelFormat = PIXEL_FORMAT_MONO8;
  unsigned packetSize = 0;
  FC2Config config;
  EmbeddedImageInfo embedded;
  // The program's memory, not owned here; it must stay valid while capturing. Null selects the
  // internal buffers.
  unsigned char* userBlock = nullptr;
  int userSize = 0, userCount = 0;
  std::vector<std::vector<uint8_t>> internal;
  // Points into either userBlock or internal; rebuilt at each start.
  std::vector<uint8_t*> ring;
  unsigned next = 0;
  // The buffer the last RetrieveBuffer handed out (-1 none).
  int held = -1;
  std::deque<Slot> pending;
  uint32_t frameCounter = 0;
  uint64_t dropped = 0;
  // RetrieveBuffer calls still to be failed with failWaitError.
  int failWaits = 0;
  // Threads currently waiting in RetrieveBuffer for a frame.
  int waiters = 0;
  ErrorType failWaitError = PGRERROR_TIMEOUT;
  std::thread producer;
  std::unique_ptr<devices::SimScene> scene;
};

namespace {
// The mutex guards the list; each Device's own state is under that Device's mutex.
struct Bus {
  std::mutex mutex;
  std::vector<std::shared_ptr<Device>> devices;
  bool loaded = false;
};
Bus& TheBus() {
  static Bus b;
  return b;
}
// Re-reads the device file when no camera is connected, so a new file is
// seen by the next bus manager.
void RefreshBus() {
  Bus& b = TheBus();
  std::lock_guard<std::mutex> l(b.mutex);
  for (auto& d : b.devices) {
    std::lock_guard<std::mutex> dl(d->mutex);
    // A single connected camera keeps the whole list, so indices and guids stay as they were.
    if (d->connected) return;
  }
  b.devices.clear();
  for (const auto& desc : devices::LoadSimDeviceConfig().OfFamily(devices::SimFamily::FlyCapture2))
    b.devices.push_back(std::make_shared<Device>(desc));
  b.loaded = true;
}
// The index is part of the guid, so two cameras with the same serial number still differ, and a
// camera that moves in the list gets a new guid.
PGRGuid GuidOf(const Device& d, unsigned index) {
  PGRGuid g;
  g.value[0] = d.desc.serial;
  g.value[1] = kGuidMark;
  g.value[2] = index;
  return g;
}
}  // namespace

namespace {
// The device at a bus index, kept alive by the caller (null when none).
std::shared_ptr<Device> DeviceAt(unsigned int index) {
  Bus& b = TheBus();
  std::lock_guard<std::mutex> l(b.mutex);
  return index < b.devices.size() ? b.devices[index] : nullptr;
}
}  // namespace

// Leaves stats untouched when there is no such device.
bool GetStats(unsigned int index, Stats* stats) {
  const std::shared_ptr<Device> d = DeviceAt(index);
  if (!d) return false;
  std::lock_guard<std::mutex> l(d->mutex);
  stats->produced = d->frameCounter;
  stats->dropped = d->dropped;
  stats->rate = d->Rate();
  stats->capturing = d->capturing;
  stats->failWaitsLeft = d->failWaits;
  stats->waiters = d->waiters;
  return true;
}

// Replaces any count still left; 0 cancels the failures.
bool FailNextWaits(unsigned int index, int count, ErrorType error) {
  const std::shared_ptr<Device> d = DeviceAt(index);
  if (!d) return false;
  std::lock_guard<std::mutex> l(d->mutex);
  d->failWaits = count;
  d->failWaitError = error;
  return true;
}

}  // namespace sim

using sim::Device;

BusManager::BusManager() { sim::RefreshBus(); }

Error BusManager::GetNumOfCameras(unsigned int* count) {
  if (!count) return PGRERROR_INVALID_PARAMETER;
  sim::Bus& b = sim::TheBus();
  std::lock_guard<std::mutex> l(b.mutex);
  *count = unsigned(b.devices.size());
  return PGRERROR_OK;
}

Error BusManager::GetCameraFromIndex(unsigned int index, PGRGuid* guid) {
  if (!guid) return PGRERROR_INVALID_PARAMETER;
  sim::Bus& b = sim::TheBus();
  std::lock_guard<std::mutex> l(b.mutex);
  if (index >= b.devices.size()) return PGRERROR_NOT_FOUND;
  *guid = sim::GuidOf(*b.devices[index], index);
  return PGRERROR_OK;
}

Camera::Camera() = default;
Camera::~Camera() { Disconnect(); }

Error Camera::Connect(PGRGuid* guid) {
  if (!guid) return PGRERROR_INVALID_PARAMETER;
  // Must come before the bus lock and the search: reconnecting to the same camera would otherwise
  // find it still connected and be refused.
  if (device_) Disconnect();
  sim::Bus& b = sim::TheBus();
  std::lock_guard<std::mutex> l(b.mutex);
  for (unsigned i = 0; i < b.devices.size(); ++i) {
    auto& d = b.devices[i];
    if (!(sim::GuidOf(*d, i) == *guid)) continue;
    std::lock_guard<std::mutex> dl(d->mutex);
    // A camera belongs to one Camera object at a time; a second one gets the same error as a
    // camera described as not connectable.
    if (!d->desc.connectable || d->connected) return PGRERROR_BUS_MASTER_FAILED;
    d->connected = true;
    device_ = d;
    return PGRERROR_OK;
  }
  return PGRERROR_NOT_FOUND;
}

Error Camera::Disconnect() {
  if (!device_) return PGRERROR_NOT_CONNECTED;
  {
    // The inner block releases the lock before device_.reset(), which may destroy the Device
    // together with its mutex.
    std::lock_guard<std::mutex> l(device_->mutex);
    // The producer has to be finished before the program's buffers are forgotten, as the program
    // may free them after this call.
    device_->StopLocked();
    device_->userBlock = nullptr;
    device_->userCount = device_->userSize = 0;
    device_->connected = false;
  }
  device_.reset();
  return PGRERROR_OK;
}

bool Camera::IsConnected() const { return device_ != nullptr; }

// Opens a Camera method: declares lock, held to the end of the method, and d, the device. A
// missing connection is therefore reported before a bad argument.
#define FC2_DEVICE_OR_FAIL()                             \
  if (!device_) return PGRERROR_NOT_CONNECTED;           \
  std::unique_lock<std::mutex> lock(device_->mutex);     \
  Device& d = *device_

Error Camera::GetCameraInfo(CameraInfo* info) {
  FC2_DEVICE_OR_FAIL();
  if (!info) return PGRERROR_INVALID_PARAMETER;
  *info = CameraInfo{};
  info->serialNumber = d.desc.serial;
  std::snprintf(info->modelName, sizeof(info->modelName), "%s", d.desc.model.c_str());
  std::snprintf(info->vendorName, sizeof(info->vendorName), "%s", "Point Grey Research");
  return PGRERROR_OK;
}

Error Camera::SetVideoModeAndFrameRate(VideoMode mode, FrameRate rate) {
  FC2_DEVICE_OR_FAIL();
  if (d.capturing) return PGRERROR_ISOCH_ALREADY_STARTED;
  if (mode != VIDEOMODE_640x480Y8 || rate > FRAMERATE_60) return PGRERROR_NOT_SUPPORTED;
  // Indexed by the enumerator itself, so the order must match FrameRate.
  static const float kRates[] = {1.875f, 3.75f, 7.5f, 15.0f, 30.0f, 60.0f};
  d.width = 640;
  d.height = 480;
  d.pixelFormat = PIXEL_FORMAT_MONO8;
  auto& fr = d.props[FRAME_RATE].prop;
  fr.absValue = kRates[rate];
  // Value A drops the fraction: 7.5 becomes 7, so the exact rate applies only in absolute mode.
  fr.valueA = unsigned(kRates[rate]);
  return PGRERROR_OK;
}

// The caller picks the property through info->type. An unknown type succeeds here, whereas
// GetProperty refuses it.
Error Camera::GetPropertyInfo(PropertyInfo* info) {
  FC2_DEVICE_OR_FAIL();
  if (!info) return PGRERROR_INVALID_PARAMETER;
  auto it = d.props.find(info->type);
  if (it == d.props.end()) {
    const PropertyType t = info->type;
    *info = PropertyInfo(t);
    return PGRERROR_OK;  // present stays false
  }
  *info = it->second.info;
  return PGRERROR_OK;
}

Error Camera::GetProperty(Property* prop) {
  FC2_DEVICE_OR_FAIL();
  if (!prop) return PGRERROR_INVALID_PARAMETER;
  auto it = d.props.find(prop->type);
  if (it == d.props.end()) return PGRERROR_NOT_SUPPORTED;
  *prop = it->second.prop;
  return PGRERROR_OK;
}

// Only the value that counts is checked: with absolute control on, a gain of 13.0 is refused for
// exceeding 12.04, while value A is stored unchecked. A refused call leaves the old setting in
// place.
Error Camera::SetProperty(const Property* prop, bool) {
  FC2_DEVICE_OR_FAIL();
  if (!prop) return PGRERROR_INVALID_PARAMETER;
  auto it = d.props.find(prop->type);
  if (it == d.props.end()) return PGRERROR_NOT_SUPPORTED;
  const PropertyInfo& info = it->second.info;
  Property p = *prop;
  p.present = true;
  p.absControl = prop->absControl && info.absValSupported;  // no absolute mode: value A counts
  if (p.absControl) {
    if (p.absValue < info.absMin || p.absValue > info.absMax) return PGRERROR_INVALID_PARAMETER;
  } else if (p.valueA < info.min || p.valueA > info.max ||
             (prop->type == WHITE_BALANCE && (p.valueB < info.min || p.valueB > info.max))) {
    return PGRERROR_INVALID_PARAMETER;
  }
  it->second.prop = p;
  return PGRERROR_OK;
}

Error Camera::GetFormat7Info(Format7Info* info, bool* supported) {
  FC2_DEVICE_OR_FAIL();
  if (!info || !supported) return PGRERROR_INVALID_PARAMETER;
  // The mode is the caller's input and would be lost when the record is cleared.
  const Mode m = info->mode;
  *info = Format7Info{};
  info->mode = m;
  *supported = m == MODE_0;
  if (!*supported) return PGRERROR_OK;
  info->maxWidth = sim::kMaxWidth;
  info->maxHeight = sim::kMaxHeight;
  info->offsetHStepSize = info->offsetVStepSize = 2;
  info->imageHStepSize = info->imageVStepSize = 8;
  info->pixelFormatBitField = d.mono ? PIXEL_FORMAT_MONO8 : (PIXEL_FORMAT_MONO8 | PIXEL_FORMAT_RAW8);
  info->minPacketSize = 64;
  info->maxPacketSize = 4096;
  info->packetSize = 4096;
  return PGRERROR_OK;
}

// Unusable settings are no error: the call succeeds with valid false and a recommended packet size
// of 0. A width of 640 fits up to offset 112, since 112 + 640 = 752.
Error Camera::ValidateFormat7Settings(const Format7ImageSettings* s, bool* valid, Format7PacketInfo* packet) {
  FC2_DEVICE_OR_FAIL();
  if (!s || !valid || !packet) return PGRERROR_INVALID_PARAMETER;
  const unsigned formats = d.mono ? PIXEL_FORMAT_MONO8 : (PIXEL_FORMAT_MONO8 | PIXEL_FORMAT_RAW8);
  *valid = s->mode == MODE_0 && s->width > 0 && s->height > 0 && s->offsetX + s->width <= sim::kMaxWidth &&
           s->offsetY + s->height <= sim::kMaxHeight && (s->pixelFormat & formats) != 0;
  packet->maxBytesPerPacket = 4096;
  packet->unitBytesPerPacket = 4;
  packet->recommendedBytesPerPacket = *valid ? 4096 : 0;
  return PGRERROR_OK;
}

// Applies the bounds of ValidateFormat7Settings plus the packet size range, but refuses with an
// error and changes nothing.
Error Camera::SetFormat7Configuration(const Format7ImageSettings* s, unsigned int packetSize) {
  FC2_DEVICE_OR_FAIL();
  if (!s) return PGRERROR_INVALID_PARAMETER;
  if (d.capturing) return PGRERROR_ISOCH_ALREADY_STARTED;
  const unsigned formats = d.mono ? PIXEL_FORMAT_MONO8 : (PIXEL_FORMAT_MONO8 | PIXEL_FORMAT_RAW8);
  if (s->mode != MODE_0 || s->width == 0 || s->height == 0 || s->offsetX + s->width > sim::kMaxWidth ||
      s->offsetY + s->height > sim::kMaxHeight || (s->pixelFormat & formats) == 0 || packetSize < 64 || packetSize > 4096)
    return PGRERROR_INVALID_PARAMETER;
  d.width = s->width;
  d.height = s->height;
  d.pixelFormat = s->pixelFormat;
  d.packetSize = packetSize;
  return PGRERROR_OK;
}

Error Camera::GetConfiguration(FC2Config* config) {
  FC2_DEVICE_OR_FAIL();
  if (!config) return PGRERROR_INVALID_PARAMETER;
  *config = d.config;
  return PGRERROR_OK;
}

Error Camera::SetConfiguration(const FC2Config* config) {
  FC2_DEVICE_OR_FAIL();
  // numBuffers must not be 0, yet it does not set the ring's size.
  if (!config || config->numBuffers == 0) return PGRERROR_INVALID_PARAMETER;
  d.config = *config;
  return PGRERROR_OK;
}

Error Camera::GetEmbeddedImageInfo(EmbeddedImageInfo* info) {
  FC2_DEVICE_OR_FAIL();
  if (!info) return PGRERROR_INVALID_PARAMETER;
  *info = d.embedded;
  // Marks the fields available in the caller's copy only; the stored settings are unchanged.
  for (EmbeddedImageInfoProperty* p : {&info->timestamp, &info->gain, &info->shutter, &info->brightness,
                                       &info->exposure, &info->whiteBalance, &info->frameCounter,
                                       &info->strobePattern, &info->GPIOPinState, &info->ROIPosition})
    p->available = true;
  return PGRERROR_OK;
}

// Works during a capture too: the producer reads these settings for each frame.
Error Camera::SetEmbeddedImageInfo(EmbeddedImageInfo* info) {
  FC2_DEVICE_OR_FAIL();
  if (!info) return PGRERROR_INVALID_PARAMETER;
  d.embedded = *info;
  return PGRERROR_OK;
}

Error Camera::SetUserBuffers(unsigned char* block, int size, int count) {
  FC2_DEVICE_OR_FAIL();
  if (d.capturing) return PGRERROR_ISOCH_ALREADY_STARTED;
  // Any empty argument withdraws the buffers, and the next capture uses the internal ones.
  if (!block || size <= 0 || count <= 0) {
    d.userBlock = nullptr;
    d.userSize = d.userCount = 0;
    return PGRERROR_OK;
  }
  // The producer keeps two buffers clear of the queue; with fewer than three it would drop from an
  // empty queue.
  if (count < 3) return PGRERROR_INVALID_PARAMETER;
  d.userBlock = block;
  d.userSize = size;
  d.userCount = count;
  return PGRERROR_OK;
}

// The callback is ignored; frames are fetched through RetrieveBuffer.
Error Camera::StartCapture(ImageEventCallback, const void*) {
  FC2_DEVICE_OR_FAIL();
  if (d.capturing) return PGRERROR_ISOCH_ALREADY_STARTED;
  // Checked here and not in SetUserBuffers, because the image size may change between the two
  // calls.
  if (d.userBlock && unsigned(d.userSize) < d.width * d.height) return PGRERROR_INVALID_PARAMETER;
  d.StartProducer();
  return PGRERROR_OK;
}

Error Camera::StopCapture() {
  FC2_DEVICE_OR_FAIL();
  if (!d.capturing) return PGRERROR_ISOCH_NOT_STARTED;
  d.StopLocked();
  return PGRERROR_OK;
}

// Waits for the oldest queued frame up to grabTimeout milliseconds, or without limit when that is
// negative. Pixels are not copied: the image points into the ring.
Error Camera::RetrieveBuffer(Image* image) {
  FC2_DEVICE_OR_FAIL();
  if (!image) return PGRERROR_INVALID_PARAMETER;
  if (!d.capturing) return PGRERROR_ISOCH_NOT_STARTED;
  // A forced failure comes before the queue is touched, so no frame is lost to it.
  if (d.failWaits > 0) {
    --d.failWaits;
    return d.failWaitError;
  }
  auto ready = [&] { return !d.pending.empty() || !d.capturing; };
  ++d.waiters;
  bool timedOut = false;
  if (d.config.grabTimeout < 0)
    d.frameCv.wait(lock, ready);
  else
    timedOut = !d.frameCv.wait_for(lock, std::chrono::milliseconds(d.config.grabTimeout), ready);
  --d.waiters;
  if (timedOut) return PGRERROR_TIMEOUT;
  // The wait also ends when the capture stops, and then the queue may be empty.
  if (!d.capturing) return PGRERROR_ISOCH_NOT_STARTED;
  const Device::Slot s = d.pending.front();
  d.pending.pop_front();
  // Frees the buffer handed out before. Calls that fail return earlier, so they leave the previous
  // image's buffer held.
  d.held = int(s.index);
  image->data_ = d.ring[s.index];
  image->rows_ = d.height;
  image->cols_ = d.width;
  image->format_ = d.pixelFormat;
  // Performance counts to microseconds; exact when the frequency is a whole number of MHz.
  const int64_t us = s.perf / (platform::kPerfFrequency / 1'000'000);
  image->stamp_.seconds = us / 1'000'000;
  image->stamp_.microSeconds = unsigned(us % 1'000'000);
  // The cycle word holds 7 bits of seconds, 13 of cycle count and 12 of offset: 0x02001005 gives
  // 1, 1 and 5.
  image->stamp_.cycleSeconds = s.cycle >> 25;
  image->stamp_.cycleCount = (s.cycle >> 12) & 0x1FFF;
  image->stamp_.cycleOffset = s.cycle & 0xFFF;
  image->meta_ = ImageMetadata{};
  if (d.embedded.timestamp.onOff) image->meta_.embeddedTimeStamp = s.cycle;
  if (d.embedded.frameCounter.onOff) image->meta_.embeddedFrameCounter = s.counter;
  return PGRERROR_OK;
}

// Only event 0 exists, and it behaves exactly like RetrieveBuffer.
Error Camera::WaitForBufferEvent(Image* image, unsigned int eventNumber) {
  if (eventNumber != 0) return PGRERROR_INVALID_PARAMETER;
  return RetrieveBuffer(image);
}

}  // namespace FlyCapture2
