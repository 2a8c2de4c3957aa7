// A stand-in for the NI-DAQmx library: the entry points the digital lines
// use, over a simulated system with (by default) one "USB-6501" named
// "Dev1". Every call that makes or uses a task is recorded as a line of
// text, so tests can check the exact sequence; a few extra exported
// functions (StandIn_*) let the tests set up the system and read the record.
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Task {
  std::string name;
  std::string channel;
};

// One line write with the moment the library saw it (steady clock, the
// program's own monotonic clock), for latency measurements.
struct WriteRecord {
  std::string channel;
  uint8_t level = 0;
  int64_t stampNs = 0;
};

struct System {
  std::mutex lock;
  std::string deviceNames = "Dev1";
  std::map<std::string, std::string> productTypes = {{"Dev1", "USB-6501"}};
  int failCreateTaskAt = -1;  // task number whose creation fails, -1 none
  std::vector<Task> tasks;    // handle = index + 1
  std::vector<std::string> log;
  std::vector<WriteRecord> writes;
  std::map<std::string, std::deque<uint8_t>> inputs;  // by channel
};

System& Sys() {
  static System s;
  return s;
}

Task* FindTask(void* handle) {
  const uintptr_t h = reinterpret_cast<uintptr_t>(handle);
  if (h == 0 || h > Sys().tasks.size())
    return nullptr;
  return &Sys().tasks[h - 1];
}

std::string TaskLabel(void* handle) {
  Task* t = FindTask(handle);
  return t != nullptr ? t->name : std::string("?");
}

int32_t CopyText(const std::string& text, char* buffer, uint32_t size) {
  const int32_t needed = int32_t(text.size() + 1);
  if (buffer == nullptr || size == 0)
    return needed;
  const size_t n = std::min<size_t>(size - 1, text.size());
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return 0;
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

}  // namespace

extern "C" {

int32_t DAQmxGetSystemInfoAttribute(int32_t attribute, void* value, ...) {
  std::lock_guard<std::mutex> g(Sys().lock);
  va_list ap;
  va_start(ap, value);
  const uint32_t size = va_arg(ap, uint32_t);
  va_end(ap);
  if (attribute != 6459)
    return -200197;
  return CopyText(Sys().deviceNames, static_cast<char*>(value), size);
}

int32_t DAQmxGetDeviceAttribute(const char* device, int32_t attribute, void* value, ...) {
  std::lock_guard<std::mutex> g(Sys().lock);
  va_list ap;
  va_start(ap, value);
  const uint32_t size = va_arg(ap, uint32_t);
  va_end(ap);
  const auto it = Sys().productTypes.find(device != nullptr ? device : "");
  if (attribute != 1585 || it == Sys().productTypes.end())
    return -200220;
  return CopyText(it->second, static_cast<char*>(value), size);
}

int32_t DAQmxCreateTask(const char* taskName, void** task) {
  std::lock_guard<std::mutex> g(Sys().lock);
  System& s = Sys();
  s.tasks.push_back(Task{taskName != nullptr ? taskName : "", ""});
  *task = reinterpret_cast<void*>(uintptr_t(s.tasks.size()));
  s.log.push_back("CreateTask " + s.tasks.back().name);
  if (s.failCreateTaskAt >= 0 && s.tasks.back().name == "Taskhandle" + std::to_string(s.failCreateTaskAt))
    return -50103;
  return 0;
}

int32_t DAQmxStopTask(void* task) {
  std::lock_guard<std::mutex> g(Sys().lock);
  Sys().log.push_back("StopTask " + TaskLabel(task));
  return 0;
}

int32_t DAQmxClearTask(void* task) {
  std::lock_guard<std::mutex> g(Sys().lock);
  Sys().log.push_back("ClearTask " + TaskLabel(task));
  return 0;
}

int32_t DAQmxCreateDOChan(void* task, const char* lines, const char* name, int32_t grouping) {
  std::lock_guard<std::mutex> g(Sys().lock);
  Task* t = FindTask(task);
  if (t == nullptr)
    return -200088;
  t->channel = lines;
  Sys().log.push_back("CreateDOChan " + t->name + " " + lines + " '" + name + "' " + std::to_string(grouping));
  return 0;
}

int32_t DAQmxCreateDIChan(void* task, const char* lines, const char* name, int32_t grouping) {
  std::lock_guard<std::mutex> g(Sys().lock);
  Task* t = FindTask(task);
  if (t == nullptr)
    return -200088;
  t->channel = lines;
  Sys().log.push_back("CreateDIChan " + t->name + " " + lines + " '" + name + "' " + std::to_string(grouping));
  return 0;
}

int32_t DAQmxSetDOOutputDriveType(void* task, const char* channel, int32_t driveType) {
  std::lock_guard<std::mutex> g(Sys().lock);
  Sys().log.push_back("SetDOOutputDriveType " + TaskLabel(task) + " " + channel + " " + std::to_string(driveType));
  return 0;
}

int32_t DAQmxWriteDigitalLines(void* task, int32_t samples, uint32_t autoStart, double timeout, uint32_t layout,
                               const uint8_t* data, int32_t* written, uint32_t*) {
  std::lock_guard<std::mutex> g(Sys().lock);
  const int64_t stamp =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  Task* t = FindTask(task);
  if (t == nullptr)
    return -200088;
  Sys().writes.push_back(WriteRecord{t->channel, data[0], stamp});
  Sys().log.push_back("Write " + t->channel + " " + std::to_string(int(data[0])) + " samples " +
                      std::to_string(samples) + " auto " + std::to_string(autoStart) + " timeout " +
                      std::to_string(int(timeout)) + " layout " + std::to_string(layout));
  if (written != nullptr)
    *written = 1;
  return 0;
}

int32_t DAQmxReadDigitalLines(void* task, int32_t, double, uint32_t, uint8_t* data, uint32_t size, int32_t* read,
                              int32_t* bytesPerSample, uint32_t*) {
  std::lock_guard<std::mutex> g(Sys().lock);
  Task* t = FindTask(task);
  if (t == nullptr || size < 1)
    return -200088;
  auto& queue = Sys().inputs[t->channel];
  if (queue.empty())
    return -200284;  // no sample available
  data[0] = queue.front();
  queue.pop_front();
  Sys().log.push_back("Read " + t->channel + " " + std::to_string(int(data[0])));
  if (read != nullptr)
    *read = 1;
  if (bytesPerSample != nullptr)
    *bytesPerSample = 1;
  return 0;
}

// ---- test controls ----

// A fresh system: the device names as NI-DAQmx lists them, "name=type"
// pairs separated by ";" for their product types, and the task number
// whose creation fails (-1 none).
void StandIn_Reset(const char* deviceNames, const char* productTypes, int failCreateTaskAt) {
  std::lock_guard<std::mutex> g(Sys().lock);
  System& s = Sys();
  s.deviceNames = deviceNames;
  s.productTypes.clear();
  for (const std::string& pair : Split(productTypes, ';')) {
    const size_t eq = pair.find('=');
    if (eq != std::string::npos)
      s.productTypes[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  s.failCreateTaskAt = failCreateTaskAt;
  s.tasks.clear();
  s.log.clear();
  s.writes.clear();
  s.inputs.clear();
}

void StandIn_ClearLog() {
  std::lock_guard<std::mutex> g(Sys().lock);
  Sys().log.clear();
  Sys().writes.clear();
}

// Line writes since the last reset or clear.
int32_t StandIn_GetWriteCount() {
  std::lock_guard<std::mutex> g(Sys().lock);
  return int32_t(Sys().writes.size());
}

// Write `index`: its channel ("Dev1/port0/line3"), the level written and
// the steady-clock stamp in nanoseconds. False for an index out of range.
bool StandIn_GetWrite(int32_t index, char* channel, int32_t size, uint8_t* level, int64_t* stampNs) {
  std::lock_guard<std::mutex> g(Sys().lock);
  if (index < 0 || size_t(index) >= Sys().writes.size())
    return false;
  const WriteRecord& w = Sys().writes[size_t(index)];
  if (channel != nullptr && size > 0)
    CopyText(w.channel, channel, uint32_t(size));
  if (level != nullptr)
    *level = w.level;
  if (stampNs != nullptr)
    *stampNs = w.stampNs;
  return true;
}

// The record, one call per line ending in "\n"; returns the size needed
// including the terminator.
int32_t StandIn_GetLog(char* buffer, int32_t size) {
  std::lock_guard<std::mutex> g(Sys().lock);
  std::string all;
  for (const std::string& line : Sys().log)
    all += line + "\n";
  if (size > 0)
    CopyText(all, buffer, uint32_t(size));
  return int32_t(all.size() + 1);
}

// Levels the next reads of a channel return, in order.
void StandIn_QueueReads(const char* channel, const uint8_t* values, int32_t count) {
  std::lock_guard<std::mutex> g(Sys().lock);
  auto& queue = Sys().inputs[channel];
  for (int32_t i = 0; i < count; ++i)
    queue.push_back(values[i]);
}

}  // extern "C"
