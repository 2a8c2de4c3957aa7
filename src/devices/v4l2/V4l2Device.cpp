/*
 * Keeps a process-wide list of simulated capture nodes and lets Device objects read and change a
 * node's state under that node's mutex. EnumerateDevices rebuilds the list from the device
 * configuration. Open only looks a path up in the list, so an enumeration has to come first. Where
 * both locks are needed, the list's mutex is taken before the node's.
 */
#include "devices/v4l2/V4l2Device.h"

#include <cerrno>
#include <map>
#include <mutex>

#include "devices/SimDeviceConfig.h"

namespace v4l2 {
namespace sim {

// Control values, format and write count live here and not in Device, so they survive a close and
// reopen until the list is rebuilt.
class Node {
 public:
  // Fills ranges and values with the same ids, so an id that passes SetControl's range lookup also
  // has a value to read.
  explicit Node(std::string p, std::string c) : path(std::move(p)), card(std::move(c)) {
    auto add = [&](uint32_t id, int32_t mn, int32_t mx, int32_t def) {
      QueryCtrl q;
      q.id = id;
      q.minimum = mn;
      q.maximum = mx;
      q.defaultValue = def;
      ranges[id] = q;
      values[id] = def;
    };
    add(kCidBrightness, 0, 511, 0);
    add(kCidContrast, 0, 255, 80);
    add(kCidSaturation, 0, 255, 64);
    add(kCidSharpness, 0, 255, 64);
    add(kCidExposureAbsolute, -11, -5, -5);
    // Plain on/off values that start on. Writing a manual control does not switch its automatic
    // companion off.
    for (uint32_t id : {kCidAutoBrightness, kCidAutoContrast, kCidAutoSaturation, kCidAutoSharpness}) add(id, 0, 1, 1);
    add(kCidExposureAuto, 0, 3, 3);  // 1 manual, 3 aperture priority (automatic)
  }
  std::mutex mutex;
  std::string path, card;
  std::map<uint32_t, QueryCtrl> ranges;
  std::map<uint32_t, int32_t> values;
  bool open = false;
  bool streaming = false;
  uint32_t format = kPixY41P;
  int writes = 0;
};

namespace {
struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<Node>> nodes;
};
Registry& TheRegistry() {
  static Registry r;
  return r;
}
// Numbers the nodes by their position in the configuration: two devices become /dev/video0 and
// /dev/video1. Fresh nodes start with default values and a zero write count.
void Refresh() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> l(r.mutex);
  for (auto& n : r.nodes) {
    std::lock_guard<std::mutex> nl(n->mutex);
    if (n->open) return;  // keep the nodes while one is in use
  }
  r.nodes.clear();
  int i = 0;
  for (const auto& d : devices::LoadSimDeviceConfig().OfFamily(devices::SimFamily::V4l2))
    r.nodes.push_back(std::make_shared<Node>("/dev/video" + std::to_string(i++), d.model));
}
}  // namespace

// Counts accepted writes only, since SetControl returns before the increment on an unknown id or a
// value out of range.
int ControlWrites(const std::string& path) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> l(r.mutex);
  for (auto& n : r.nodes)
    if (n->path == path) {
      std::lock_guard<std::mutex> nl(n->mutex);
      return n->writes;
    }
  return -1;
}

}  // namespace sim

std::vector<DeviceNode> EnumerateDevices() {
  sim::Refresh();
  sim::Registry& r = sim::TheRegistry();
  std::lock_guard<std::mutex> l(r.mutex);
  std::vector<DeviceNode> out;
  for (auto& n : r.nodes) out.push_back({n->path, n->card});
  return out;
}

Device::Device() = default;
Device::~Device() { Close(); }

// Closes first, so a failed open leaves the Device closed, and reopening its own path does not
// meet EBUSY.
int Device::Open(const std::string& path) {
  Close();
  sim::Registry& r = sim::TheRegistry();
  std::lock_guard<std::mutex> l(r.mutex);
  for (auto& n : r.nodes) {
    if (n->path != path) continue;
    std::lock_guard<std::mutex> nl(n->mutex);
    if (n->open) return EBUSY;
    n->open = true;
    node_ = n;
    return kOk;
  }
  return ENOENT;
}

void Device::Close() {
  if (!node_) return;
  {
    // The inner block releases the mutex before the reset below, which may destroy the node and
    // the mutex with it.
    std::lock_guard<std::mutex> l(node_->mutex);
    node_->streaming = false;
    node_->open = false;
  }
  node_.reset();
}

// The id is read from q, then the whole struct is overwritten; on an error q stays untouched.
int Device::QueryControl(QueryCtrl* q) const {
  if (!node_) return EBADF;
  if (!q) return EINVAL;
  std::lock_guard<std::mutex> l(node_->mutex);
  auto it = node_->ranges.find(q->id);
  if (it == node_->ranges.end()) return EINVAL;
  *q = it->second;
  return kOk;
}

int Device::GetControl(uint32_t id, int32_t* value) const {
  if (!node_) return EBADF;
  if (!value) return EINVAL;
  std::lock_guard<std::mutex> l(node_->mutex);
  auto it = node_->values.find(id);
  if (it == node_->values.end()) return EINVAL;
  *value = it->second;
  return kOk;
}

int Device::SetControl(uint32_t id, int32_t value) {
  if (!node_) return EBADF;
  std::lock_guard<std::mutex> l(node_->mutex);
  auto it = node_->ranges.find(id);
  if (it == node_->ranges.end()) return EINVAL;
  // Both bounds are allowed: brightness 511 is stored, 512 gives ERANGE and changes nothing.
  if (value < it->second.minimum || value > it->second.maximum) return ERANGE;
  node_->values[id] = value;
  ++node_->writes;
  return kOk;
}

int Device::SetFormat(uint32_t fourcc, uint32_t width, uint32_t height) {
  if (!node_) return EBADF;
  std::lock_guard<std::mutex> l(node_->mutex);
  if (node_->streaming) return EBUSY;
  // The size is only checked against 640 by 480, not kept.
  if (fourcc != kPixY41P || width == 0 || height == 0 || width > 640 || height > 480) return EINVAL;
  node_->format = fourcc;
  return kOk;
}

uint32_t Device::Format() const {
  if (!node_) return 0;
  std::lock_guard<std::mutex> l(node_->mutex);
  return node_->format;
}

int Device::StreamOn() {
  if (!node_) return EBADF;
  std::lock_guard<std::mutex> l(node_->mutex);
  node_->streaming = true;
  return kOk;
}

int Device::StreamOff() {
  if (!node_) return EBADF;
  std::lock_guard<std::mutex> l(node_->mutex);
  node_->streaming = false;
  return kOk;
}

bool Device::IsStreaming() const {
  if (!node_) return false;
  std::lock_guard<std::mutex> l(node_->mutex);
  return node_->streaming;
}

}  // namespace v4l2
