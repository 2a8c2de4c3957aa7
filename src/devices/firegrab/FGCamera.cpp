/*
 * Simulates FireWire cameras behind the calls of a camera driver. Initialising the module makes
 * one device for each configured camera; a camera object connects to one by its id, and each
 * device's state is guarded by its own mutex. Capture must be opened before the device starts:
 * opening lays out the buffers, and starting runs a producer thread that renders frames at their
 * due times. Buffer numbers go from the free queue to the ready queue, out to the caller with a
 * fetched frame, and back when the frame is put. A frame that finds no free buffer is counted as
 * dropped.
 */
#include "devices/firegrab/FGCamera.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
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

namespace firegrab {
namespace {

constexpr uint32_t kVendorId = 0x000A47;  // the high word of every unique id
constexpr uint32_t kRegConfigRom = 0xf0000410;
constexpr uint32_t kRegStatus = 0xf1000104;
constexpr uint32_t kRegExtShutter = 0xf100020c;
constexpr uint32_t kRegSoftReset = 0xf1000510;
constexpr uint32_t kResetBit = 0x2000000;
constexpr uint32_t kMinExtShutter = 10;  // us; shorter exposures are refused
constexpr uint32_t kInternalBuffers = 8;

}  // namespace

// The simulated device's own types live in the camera layer's namespace,
// as the device that holds them does.
struct SimModelInfo {
  int sensorWidth, sensorHeight;
  double maxFps;
  uint32_t defaultFormat;
  bool format7;  // accepts the two format-7 words
};

// In auto mode cur keeps the last plain value, and setting a plain value ends the mode.
struct SimParam {
  uint32_t cur = 0, min = 0, max = 0;
  bool readOnly = false;
  bool autoMode = false;
};

namespace {

SimModelInfo LookupModel(const std::string& name) {
  const uint32_t yuv = MakeImageFormat(7, 0, kColorCodingYuv422), raw = MakeImageFormat(7, 0, kColorCodingRaw8);
  if (name == "AVT - Stingray F033C") return {656, 492, 80, yuv, true};
  if (name == "AVT - Pike F032C") return {640, 480, 208, raw, true};
  if (name == "AVT - Pike F100C") return {1000, 1000, 60, raw, true};
  if (name == "AVT - Guppy F033C") return {640, 480, 58, raw, false};
  // An unknown model name gets these defaults instead of an error.
  return {640, 480, 60, yuv, true};
}

}  // namespace

// The methods expect the caller to hold mutex, except StopProducer and Produce, which lock it
// themselves. Stopping gives the mutex up for a while, so conditions checked before a stop may
// have changed after it.
class SimDevice {
 public:
  explicit SimDevice(const devices::SimCameraDesc& d) : desc(d), model(LookupModel(d.model)) { ResetParams(); }
  ~SimDevice() { StopProducer(); }

  // Serves the constructor and the soft reset alike, so a reset also loses the image format, the
  // size and the written registers.
  void ResetParams() {
    params.clear();
    format = model.defaultFormat;
    params[FGP_IMAGEFORMAT] = {format, 0, 0xFFFFFFFF};
    params[FGP_BRIGHTNESS] = {0, 0, 1023};
    params[FGP_SHARPNESS] = {0, 0, 4};
    params[FGP_WHITEBALCB] = {284, 0, 1023};
    params[FGP_WHITEBALCR] = {284, 0, 1023};
    params[FGP_HUE] = {40, 0, 80};
    params[FGP_SATURATION] = {256, 0, 511};
    params[FGP_GAMMA] = {0, 0, 1};
    params[FGP_SHUTTER] = {4095, 1, 4095};
    params[FGP_GAIN] = {0, 0, 680};
    // Bit 25, which Triggered tests, is clear in this word, so the camera starts free-running.
    params[FGP_TRIGGER] = {0x1000000, 0, 0xFFFFFFFF};
    params[FGP_PHYSPEED] = {uint32_t(desc.speed), 0, 3, true};
    params[FGP_XSIZE] = {uint32_t(std::min(640, model.sensorWidth)), 16, uint32_t(model.sensorWidth)};
    params[FGP_YSIZE] = {uint32_t(std::min(480, model.sensorHeight)), 16, uint32_t(model.sensorHeight)};
    // The largest packet doubles with each speed step: speed 2 gives 1024 << 2 = 4096 bytes, which
    // is also the starting value.
    params[FGP_PACKETSIZE] = {1024u << desc.speed, 4, 1024u << desc.speed};
    params[FGP_CARD] = {uint32_t(desc.card), 0, 63, true};
    registers.clear();
  }
  int Bpp() const { return (format & 0xFF) == kColorCodingYuv422 ? 2 : 1; }
  uint32_t FrameBytes() const { return params.at(FGP_XSIZE).cur * params.at(FGP_YSIZE).cur * uint32_t(Bpp()); }
  bool Triggered() const { return (params.at(FGP_TRIGGER).cur >> 25) & 1; }
  // Free-running, the camera sends one packet per bus cycle: 640 x 480 at one byte is 307200
  // bytes, or 75 packets of 4096, so the rate is the cycles per second divided by 75, held between
  // 0.5 and the model's maximum. A triggered camera takes the configured rate as it is.
  double Rate() const {
    if (Triggered()) return desc.fps;
    const double r = double(params.at(FGP_PACKETSIZE).cur) * devices::kCyclesPerSecond / double(FrameBytes());
    return std::clamp(r, 0.5, model.maxFps);
  }

  uint32_t SetParam(uint16_t which, uint32_t value) {
    auto it = params.find(which);
    if (it == params.end()) return FCE_NOTAVAIL;
    SimParam& p = it->second;
    if (p.readOnly) return FCE_RANGE;
    switch (which) {
      case FGP_IMAGEFORMAT: {
        const uint32_t yuv = MakeImageFormat(7, 0, kColorCodingYuv422), raw = MakeImageFormat(7, 0, kColorCodingRaw8);
        // Format and size fix the bytes of a frame, and OpenCapture has laid out its buffers for
        // them, so they cannot change until capture is closed.
        if (captureOpen) return FCE_BUSY;
        // The current format is accepted even by a model that cannot switch.
        if (value == format) return FCE_NOERROR;
        if (!model.format7 || (value != yuv && value != raw)) return FCE_RANGE;
        format = p.cur = value;
        return FCE_NOERROR;
      }
      case FGP_XSIZE:
      case FGP_YSIZE:
        if (captureOpen) return FCE_BUSY;
        if (value < p.min || value > p.max) return FCE_RANGE;
        p.cur = value;
        return FCE_NOERROR;
      case FGP_PACKETSIZE: {
        // The packet size affects only the rate, which is read when the producer starts, so an
        // open capture that is not running still accepts it.
        if (captureOpen && running) return FCE_BUSY;
        // Rounds up to a multiple of 4, then into the range: 1022 becomes 1024 and is reported as
        // FCE_ADJUSTED.
        uint32_t v = std::clamp((value + 3) & ~3u, p.min, p.max);
        p.cur = v;
        return v == value ? FCE_NOERROR : FCE_ADJUSTED;
      }
      case FGP_TRIGGER:
        p.cur = value;
        return FCE_NOERROR;
      default:
        // Tested before the range, because it selects a mode and is not a value to store.
        if (value == PVAL_AUTO) {
          p.autoMode = true;
          return FCE_NOERROR;
        }
        if (value < p.min || value > p.max) return FCE_RANGE;
        p.cur = value;
        p.autoMode = false;
        return FCE_NOERROR;
    }
  }

  uint32_t ReadReg(uint32_t address, uint32_t* value) {
    if (address == kRegConfigRom) {
      *value = desc.serial;
    } else if (address == kRegSoftReset) {
      // The reset bit stays set while the camera is still busy with its
      // soft reset; a camera that cannot tell refuses the read.
      if (desc.settleMs < 0) return FCE_NOTAVAIL;
      auto it = registers.find(address);
      *value = it == registers.end() ? 0 : it->second & ~kResetBit;
      // With a settleMs of 200 the bit reads as set for 200 ms after the reset, so a caller can
      // poll until it falls.
      if (std::chrono::steady_clock::now() < readyAt) *value |= kResetBit;
    } else if (address == kRegStatus) {
      bool idle = !running;
      // Makes a stopped camera look busy for a number of reads: with stopPolls 3 the first three
      // after a stop give 0 and the fourth gives 1. A negative count never runs down.
      if (idle && stopPollsLeft != 0) {
        idle = false;
        if (stopPollsLeft > 0) --stopPollsLeft;
      }
      *value = idle ? 1u : 0u;
    } else {
      auto it = registers.find(address);
      *value = it == registers.end() ? 0 : it->second;
    }
    return FCE_NOERROR;
  }

  uint32_t WriteReg(uint32_t address, uint32_t value) {
    // Only the low 26 bits are compared: 9 is refused and 10 is taken, whatever the upper bits
    // hold.
    if (address == kRegExtShutter && (value & 0x3FFFFFF) < kMinExtShutter) return FCE_RANGE;
    if (address == kRegSoftReset && (value & kResetBit)) {
      // The producer ends before the queue and the parameters it works with are reset. The caller
      // must then open capture and start again.
      StopProducerLocked();
      captureOpen = false;
      ready.clear();
      ++softResets;
      ResetParams();
      readyAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(desc.settleMs, 0));
      return FCE_NOERROR;
    }
    registers[address] = value;
    return FCE_NOERROR;
  }

  // Producer: one frame per period on a fixed grid, into a free buffer.
  void StartProducer() {
    // Must be cleared before the thread starts, or the producer would leave at its first wait.
    // Callers first wait out a join in progress with WaitForJoinLocked.
    stopRequested = false;
    running = true;
    // Rate, size and format are read once for the whole run; SetParam refuses changes to size,
    // format and packet size while it lasts.
    const double rate = Rate();
    const int w = int(params[FGP_XSIZE].cur), h = int(params[FGP_YSIZE].cur);
    const devices::SimPixelFormat f = Bpp() == 2 ? devices::SimPixelFormat::Uyvy : devices::SimPixelFormat::BayerRggb;
    scene = devices::MakeSimScene(w, h, f, desc);
    producer = std::thread([this, rate] { Produce(rate); });
  }
  void StopProducerLocked() {
    // Called with mutex held: hand it over while joining.
    WaitForJoinLocked();
    if (!producer.joinable()) {
      running = false;
      return;
    }
    stopRequested = true;
    cv.notify_all();
    // Moved out of the member, so that nobody else finds a joinable producer and joins it a second
    // time.
    std::thread t = std::move(producer);
    lockHeldForJoin = true;
    // The producer needs the mutex to see the stop request, so joining with it held would never
    // end. The frame callback runs on the producer, so a stop has to come from another thread.
    mutex.unlock();
    t.join();
    mutex.lock();
    lockHeldForJoin = false;
    joinCv.notify_all();
    running = false;
    stopPollsLeft = desc.stopPolls;
  }
  // Called with mutex held. While another caller joins the producer with
  // the mutex handed over, a stop or start must wait for that join: a start
  // in between would clear the stop request before the old producer saw it.
  void WaitForJoinLocked() {
    // Adopts the mutex the caller already holds, so that the condition variable can give it up
    // while waiting; release() then leaves it locked for the caller.
    std::unique_lock<std::mutex> l(mutex, std::adopt_lock);
    joinCv.wait(l, [this] { return !lockHeldForJoin; });
    l.release();
  }
  void StopProducer() {
    std::lock_guard<std::mutex> l(mutex);
    StopProducerLocked();
  }

  void Produce(double rate) {
    platform::NamedThread::SetCurrentThreadName("SimFireWire");
    using Clock = std::chrono::steady_clock;
    // Whole nanoseconds: a rate of 60 gives 16666666.
    const auto period = std::chrono::nanoseconds(int64_t(1e9 / rate));
    auto due = devices::NextExposure(Clock::now(), period);
    const int64_t epoch = 0;  // scene time is the performance counter's
    (void)epoch;
    for (;;) {
      // Copied under the mutex and called after it is released, so that the callback can itself
      // call GetFrame or PutFrame.
      void* ctx = nullptr;
      FGNOTIFYCALLBACK cb = nullptr;
      void* moduleCtx = nullptr;
      {
        std::unique_lock<std::mutex> l(mutex);
        // True only for a stop; reaching the due time gives false and the frame is made. A due
        // time already past does not wait at all.
        if (cv.wait_until(l, due, [this] { return stopRequested; })) return;
        // The stamp comes from the due time, not from the wake-up, so a late thread does not shift
        // it.
        const int64_t perf = platform::PerfCountAt(due);
        // Counts dropped frames too, so a caller sees a gap: after frame 5 and two drops the next
        // stamp is 8.
        ++frameCounter;
        if (Triggered()) ++triggerCounter;
        if (freeBuffers.empty()) {
          ++dropped;
        } else {
          const uint32_t id = freeBuffers.front();
          freeBuffers.pop_front();
          uint8_t* data = buffers[id];
          scene->Render(data, platform::PerfCountsToSeconds(perf));
          // The stamp covers the first 12 bytes of the finished picture, so it must follow Render;
          // OpenCapture refuses frames smaller than that.
          const uint32_t words[3] = {devices::CycleTimeFromPerf(perf), frameCounter, triggerCounter};
          std::memcpy(data, words, sizeof(words));  // little-endian words, as the camera stamps them
          ready.push_back(id);
          frameCv.notify_all();
          ctx = context;
          cb = callback;
          moduleCtx = moduleContext;
        }
      }
      if (cb) cb(moduleCtx, WPARAM_FRAMESREADY, ctx);
      // A camera exposes on its grid whatever the host does: a producer
      // thread the machine held up catches up on the frames that fell due
      // meanwhile, each stamped at its own time, instead of leaving them
      // out. Only a hold-up of over a second (a debugger, a suspended
      // process) skips to the grid's next exposure.
      due += period;
      const auto now = Clock::now();
      if (now - due > std::chrono::seconds(1)) due = devices::NextExposure(now, period);
    }
  }

  devices::SimCameraDesc desc;
  SimModelInfo model;
  std::mutex mutex;
  // cv tells the producer to stop, frameCv tells GetFrame of a new frame, and joinCv tells callers
  // that another caller's join is over.
  std::condition_variable cv, frameCv, joinCv;
  std::map<uint16_t, SimParam> params;
  std::map<uint32_t, uint32_t> registers;
  // Repeats the value of FGP_IMAGEFORMAT in params; the two must change together.
  uint32_t format = 0;
  bool connected = false;
  bool captureOpen = false;
  bool running = false;
  bool stopRequested = false;
  bool lockHeldForJoin = false;
  int stopPollsLeft = 0;
  void* context = nullptr;
  FGNOTIFYCALLBACK callback = nullptr;
  void* moduleContext = nullptr;
  // Only the pointers are kept. The memory stays the caller's and must last until capture is
  // closed.
  std::vector<void*> userBuffers;
  uint32_t userBufferSize = 0;
  // Owns the memory that buffers points into when the caller gave none, so it must not change
  // while capture is open.
  std::vector<std::vector<uint8_t>> internalBuffers;
  std::vector<uint8_t*> buffers;
  // Both hold indexes into buffers. A buffer in neither queue is with the caller, between GetFrame
  // and PutFrame.
  std::deque<uint32_t> freeBuffers, ready;
  uint32_t frameCounter = 0, triggerCounter = 0;
  uint64_t dropped = 0;
  uint32_t softResets = 0;
  // Cycle-time reads still to be held up, and by how long: a bus transfer
  // or a thread that loses the processor in the middle of the read.
  int slowCycleTimeReads = 0;
  uint32_t slowCycleTimeMs = 0;
  // The end of the last soft reset's busy time.
  std::chrono::steady_clock::time_point readyAt{};
  std::thread producer;
  std::unique_ptr<devices::SimScene> scene;
};

namespace {

// Where the module's mutex and a device's are both held, the module's is taken first; keep that
// order in new code to avoid a deadlock.
struct Module {
  std::mutex mutex;
  bool initialised = false;
  FGINIT init;
  std::vector<std::shared_ptr<SimDevice>> devices;
};
Module& TheModule() {
  static Module m;
  return m;
}

}  // namespace

namespace {
// Node i of the current module, null when there is none.
std::shared_ptr<SimDevice> NodeDevice(int node) {
  Module& m = TheModule();
  std::lock_guard<std::mutex> l(m.mutex);
  if (!m.initialised || node < 0 || node >= int(m.devices.size())) return nullptr;
  return m.devices[size_t(node)];
}
}  // namespace

bool SlowNextCycleTimeReads(int node, int count, uint32_t ms) {
  const std::shared_ptr<SimDevice> d = NodeDevice(node);
  if (!d) return false;
  std::lock_guard<std::mutex> l(d->mutex);
  d->slowCycleTimeReads = count;
  d->slowCycleTimeMs = ms;
  return true;
}

bool GetSimDeviceStats(int node, SimDeviceStats* stats) {
  const std::shared_ptr<SimDevice> d = NodeDevice(node);
  if (!d) return false;
  std::lock_guard<std::mutex> l(d->mutex);
  stats->produced = d->frameCounter;
  stats->dropped = d->dropped;
  stats->softResets = d->softResets;
  // Computed from the present parameters; a running producer keeps the rate it started with.
  stats->rate = d->Rate();
  stats->running = d->running;
  stats->triggered = d->Triggered();
  // Looks before it reads, because operator[] would add the missing register to the map.
  auto reg = [&](uint32_t a) { return d->registers.count(a) ? d->registers[a] : 0u; };
  stats->lastRegister610 = reg(0xf1000610);
  stats->lastRegister620 = reg(0xf1000620);
  stats->lastRegister630 = reg(0xf1000630);
  return true;
}

int ConnectedCameraCount() {
  Module& m = TheModule();
  std::lock_guard<std::mutex> l(m.mutex);
  int n = 0;
  for (auto& d : m.devices) {
    std::lock_guard<std::mutex> dl(d->mutex);
    n += d->connected ? 1 : 0;
  }
  return n;
}

}  // namespace firegrab

using firegrab::SimDevice;

uint32_t FGInitModule(FGINIT* init) {
  firegrab::Module& m = firegrab::TheModule();
  std::lock_guard<std::mutex> l(m.mutex);
  if (m.initialised) return FCE_ALREADYOPENED;
  m.init = init ? *init : FGINIT{};
  m.devices.clear();
  for (const devices::SimCameraDesc& d : devices::LoadSimDeviceConfig().OfFamily(devices::SimFamily::FireGrab))
    m.devices.push_back(std::make_shared<SimDevice>(d));
  m.initialised = true;
  return FCE_NOERROR;
}

void FGExitModule() {
  firegrab::Module& m = firegrab::TheModule();
  std::vector<std::shared_ptr<SimDevice>> devs;
  {
    std::lock_guard<std::mutex> l(m.mutex);
    if (!m.initialised) return;
    m.initialised = false;
    // The devices are taken out so that their producers can be stopped without the module's mutex;
    // a callback that needs that mutex could otherwise hold up the join for ever.
    devs.swap(m.devices);
  }
  // Cameras still connected lose their device: every later call fails.
  for (auto& d : devs) {
    std::lock_guard<std::mutex> dl(d->mutex);
    d->StopProducerLocked();
    d->connected = false;
    d->captureOpen = false;
  }
}

uint32_t FGGetNodeList(FGNODEINFO* list, uint32_t maxCount, uint32_t* count) {
  firegrab::Module& m = firegrab::TheModule();
  std::lock_guard<std::mutex> l(m.mutex);
  if (!m.initialised) return FCE_NOTINITIALIZED;
  if (!count || (!list && maxCount)) return FCE_INPARMS;
  // The count returned is that of the entries written, not of the cameras present: room for 2
  // among 3 cameras gives 2.
  const uint32_t n = std::min<uint32_t>(maxCount, uint32_t(m.devices.size()));
  for (uint32_t i = 0; i < n; ++i) {
    list[i].Guid.Low = m.devices[i]->desc.serial;
    list[i].Guid.High = firegrab::kVendorId;
    list[i].CardNumber = uint16_t(m.devices[i]->desc.card);
    list[i].NodeId = uint16_t(i);
  }
  *count = n;
  return FCE_NOERROR;
}

CFGCamera::CFGCamera() = default;
CFGCamera::~CFGCamera() { Disconnect(); }

// Returns a shared copy, so the device outlives a Disconnect that another thread makes during a
// call.
std::shared_ptr<SimDevice> CFGCamera::Device() const {
  std::lock_guard<std::mutex> l(mutex_);
  return device_;
}

uint32_t CFGCamera::Connect(UINT32HL* guid, void* context) {
  if (!guid) return FCE_INPARMS;
  // Takes the object's own mutex, then the module's, then the device's.
  std::lock_guard<std::mutex> own(mutex_);
  if (device_) return FCE_ALREADYOPENED;
  firegrab::Module& m = firegrab::TheModule();
  std::lock_guard<std::mutex> l(m.mutex);
  if (!m.initialised) return FCE_NOTINITIALIZED;
  for (auto& d : m.devices) {
    if (d->desc.serial != guid->Low || guid->High != firegrab::kVendorId) continue;
    std::lock_guard<std::mutex> dl(d->mutex);
    // A device serves one camera object at a time.
    if (!d->desc.connectable || d->connected) return FCE_NOTCONNECTED;
    d->connected = true;
    d->context = context;
    d->callback = m.init.pCallback;
    d->moduleContext = m.init.Context;
    device_ = d;
    return FCE_NOERROR;
  }
  return FCE_NOTAVAIL;
}

uint32_t CFGCamera::Disconnect() {
  std::shared_ptr<SimDevice> dev;
  {
    std::lock_guard<std::mutex> own(mutex_);
    // Of two simultaneous calls only one gets the device; the other finds none and reports
    // FCE_NOTCONNECTED.
    dev.swap(device_);
  }
  if (!dev) return FCE_NOTCONNECTED;
  std::lock_guard<std::mutex> l(dev->mutex);
  if (dev->connected) {
    // The producer has ended before the buffers and the callback are forgotten, so after the
    // return nothing writes into the caller's memory any more.
    dev->StopProducerLocked();
    dev->captureOpen = false;
    dev->ready.clear();
    dev->userBuffers.clear();
    dev->connected = false;
    dev->callback = nullptr;
  }
  return FCE_NOERROR;
}

// Declares dev, lock and d for the rest of the calling method, so the device stays locked until
// that method returns. The connected flag is tested under the lock because FGExitModule may have
// cleared it while this object still holds its device.
#define FG_DEVICE_OR_FAIL()                          \
  const std::shared_ptr<SimDevice> dev = Device();   \
  if (!dev) return FCE_NOTCONNECTED;                 \
  std::lock_guard<std::mutex> lock(dev->mutex);      \
  if (!dev->connected) return FCE_NOTCONNECTED;      \
  SimDevice& d = *dev

uint32_t CFGCamera::GetDeviceName(char* buffer, uint32_t length) {
  FG_DEVICE_OR_FAIL();
  if (!buffer || length == 0) return FCE_INPARMS;
  // A name is never cut short: 10 characters need a length of at least 11.
  if (d.desc.model.size() + 1 > length) return FCE_INPARMS;
  std::memcpy(buffer, d.desc.model.c_str(), d.desc.model.size() + 1);
  return FCE_NOERROR;
}

uint32_t CFGCamera::ReadRegister(uint32_t address, uint32_t* value) {
  FG_DEVICE_OR_FAIL();
  if (!value) return FCE_INPARMS;
  return d.ReadReg(address, value);
}

uint32_t CFGCamera::WriteRegister(uint32_t address, uint32_t value) {
  FG_DEVICE_OR_FAIL();
  return d.WriteReg(address, value);
}

uint32_t CFGCamera::SetParameter(uint16_t which, uint32_t value) {
  FG_DEVICE_OR_FAIL();
  return d.SetParam(which, value);
}

uint32_t CFGCamera::GetParameter(uint16_t which, uint32_t* value) {
  FG_DEVICE_OR_FAIL();
  if (!value) return FCE_INPARMS;
  if (which == FGP_FRAMEBUFFERSIZE) {
    *value = d.FrameBytes();
    return FCE_NOERROR;
  }
  if (which == FGP_CYCLETIME) {
    // Sleeps with the device's mutex held, which holds up the producer as well, and reads the time
    // only afterwards.
    if (d.slowCycleTimeReads > 0) {
      --d.slowCycleTimeReads;
      std::this_thread::sleep_for(std::chrono::milliseconds(d.slowCycleTimeMs));
    }
    *value = devices::CycleTimeNow();
    return FCE_NOERROR;
  }
  auto it = d.params.find(which);
  if (it == d.params.end()) return FCE_NOTAVAIL;
  *value = it->second.cur;
  return FCE_NOERROR;
}

uint32_t CFGCamera::GetParameterInfo(uint16_t which, FGPINFO* info) {
  FG_DEVICE_OR_FAIL();
  if (!info) return FCE_INPARMS;
  *info = FGPINFO{};
  if (which == FGP_FRAMEBUFFERSIZE) {
    info->IsValue = info->MinValue = info->MaxValue = d.FrameBytes();
    return FCE_NOERROR;
  }
  auto it = d.params.find(which);
  if (it == d.params.end()) return FCE_NOTAVAIL;
  info->IsValue = it->second.cur;
  info->MinValue = it->second.min;
  info->MaxValue = it->second.max;
  return FCE_NOERROR;
}

uint32_t CFGCamera::AssignUserBuffers(uint32_t count, uint32_t size, void** buffers) {
  FG_DEVICE_OR_FAIL();
  if (d.captureOpen) return FCE_BUSY;
  // Zero buffers means going back to the internal ones at the next OpenCapture.
  if (count == 0) {
    d.userBuffers.clear();
    d.userBufferSize = 0;
    return FCE_NOERROR;
  }
  // A frame carries its buffer number in 16 bits, which limits the count.
  if (!buffers || size == 0 || count > 0xFFFF) return FCE_INPARMS;
  // Checked before anything is stored, so a refused call leaves the earlier assignment in place.
  for (uint32_t i = 0; i < count; ++i)
    if (!buffers[i]) return FCE_INPARMS;
  d.userBuffers.assign(buffers, buffers + count);
  d.userBufferSize = size;
  return FCE_NOERROR;
}

uint32_t CFGCamera::OpenCapture() {
  FG_DEVICE_OR_FAIL();
  if (d.captureOpen) return FCE_ALREADYOPENED;
  const uint32_t need = d.FrameBytes();
  if (need < 12) return FCE_RANGE;
  d.buffers.clear();
  d.internalBuffers.clear();
  if (!d.userBuffers.empty()) {
    // The size is compared here and not when the buffers are assigned, because the image size may
    // change in between.
    if (d.userBufferSize < need) return FCE_RANGE;
    for (void* b : d.userBuffers) d.buffers.push_back(static_cast<uint8_t*>(b));
  } else {
    d.internalBuffers.assign(firegrab::kInternalBuffers, std::vector<uint8_t>(need));
    for (auto& b : d.internalBuffers) d.buffers.push_back(b.data());
  }
  d.freeBuffers.clear();
  d.ready.clear();
  // At the start every buffer is free, and its index is the Id a frame will carry.
  for (uint32_t i = 0; i < d.buffers.size(); ++i) d.freeBuffers.push_back(i);
  d.captureOpen = true;
  return FCE_NOERROR;
}

uint32_t CFGCamera::CloseCapture() {
  FG_DEVICE_OR_FAIL();
  if (!d.captureOpen) return FCE_NOTOPENED;
  // Must come first: the producer writes through the pointers cleared below.
  d.StopProducerLocked();
  d.captureOpen = false;
  d.ready.clear();
  d.freeBuffers.clear();
  d.buffers.clear();
  d.internalBuffers.clear();
  return FCE_NOERROR;
}

uint32_t CFGCamera::StartDevice() {
  FG_DEVICE_OR_FAIL();
  d.WaitForJoinLocked();
  // Waiting for a join gives the mutex up, so the earlier test of this flag no longer holds.
  if (!d.connected) return FCE_NOTCONNECTED;
  if (!d.captureOpen) return FCE_NOTOPENED;
  // A second start must not reach StartProducer, since assigning to a std::thread that is still
  // joinable ends the program.
  if (d.running) return FCE_NOERROR;
  d.StartProducer();
  return FCE_NOERROR;
}

uint32_t CFGCamera::StopDevice() {
  FG_DEVICE_OR_FAIL();
  if (!d.running) return FCE_NOERROR;
  d.StopProducerLocked();
  return FCE_NOERROR;
}

uint32_t CFGCamera::DiscardFrames() {
  FG_DEVICE_OR_FAIL();
  if (!d.captureOpen) return FCE_NOTOPENED;
  // Only frames not yet fetched return to the free queue; those the caller holds still have to be
  // put back.
  for (uint32_t id : d.ready) d.freeBuffers.push_back(id);
  d.ready.clear();
  return FCE_NOERROR;
}

uint32_t CFGCamera::GetFrame(FGFRAME* frame, uint32_t timeoutMs) {
  if (!frame) return FCE_INPARMS;
  const std::shared_ptr<SimDevice> dev = Device();
  if (!dev) return FCE_NOTCONNECTED;
  // Waiting needs a unique_lock, which lets the producer take the mutex and deliver. A timeout of
  // 0 does not wait.
  std::unique_lock<std::mutex> lock(dev->mutex);
  SimDevice& d = *dev;
  if (!d.connected) return FCE_NOTCONNECTED;
  if (!d.captureOpen) return FCE_NOTOPENED;
  if (d.ready.empty() && timeoutMs > 0)
    d.frameCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !d.ready.empty() || !d.captureOpen; });
  // Tested again because capture may have been closed during the wait.
  if (!d.captureOpen) return FCE_NOTOPENED;
  if (d.ready.empty()) return FCE_TIMEOUT;
  const uint32_t id = d.ready.front();
  d.ready.pop_front();
  *frame = FGFRAME{};
  frame->System = dev.get();
  frame->Id = uint16_t(id);
  frame->pData = d.buffers[id];
  frame->Length = d.FrameBytes();
  // Set when no further frame is ready at this moment, so a caller that drains the queue knows
  // when to stop.
  frame->Flags = d.ready.empty() ? FGF_LAST : 0;
  // Reads back the cycle time that Produce stamped over the first four bytes.
  std::memcpy(&frame->BeginCycleTime, d.buffers[id], 4);
  frame->EndCycleTime = frame->BeginCycleTime;
  return FCE_NOERROR;
}

uint32_t CFGCamera::PutFrame(FGFRAME* frame) {
  FG_DEVICE_OR_FAIL();
  if (!frame || frame->System != &d) return FCE_INPARMS;
  if (!d.captureOpen) return FCE_NOTOPENED;
  if (frame->Id >= d.buffers.size()) return FCE_INPARMS;
  // A buffer that is already free must not be queued twice, or two frames would be rendered into
  // the same memory.
  if (std::find(d.freeBuffers.begin(), d.freeBuffers.end(), frame->Id) != d.freeBuffers.end()) return FCE_INPARMS;
  d.freeBuffers.push_back(frame->Id);
  return FCE_NOERROR;
}
