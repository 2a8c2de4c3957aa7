/*
 * Stands in for the NI-DAQmx driver inside the process: Bind points a library's entry points at
 * functions here, which all work on one System behind one mutex. Start picks the description and
 * empties the state; after that a task is created, given a channel, and written or read under that
 * channel's text. Writes go to the records in memory and, when the level changes, to the lines
 * file, while reads take queued levels first and then the inputs file. Stop just closes the lines
 * file, so the records stay readable until the next Start.
 */
#include "devices/nidaqmx/SimNiDaqmx.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <sys/time.h>

#include "devices/nidaqmx/NiDaqmxLibrary.h"

namespace nidaqmx::sim {
namespace {

// NI-DAQmx status codes the simulation returns.
constexpr int32_t kErrorAttributeNotSupported = -200197;
constexpr int32_t kErrorDeviceNotFound = -200220;
constexpr int32_t kErrorInvalidTask = -200088;
constexpr int32_t kErrorTaskCreation = -50103;
constexpr int32_t kErrorNoSample = -200284;

struct Task {
  std::string name;
  std::string channel;
};

// The records a long run keeps: the newest, the older half dropped when full.
constexpr size_t kRecordBound = 1 << 16;
template <class T>
void Keep(std::vector<T>& record, T entry) {
  // At 65536 entries the oldest 32768 go in one erase, which leaves 32769 after the push. The
  // costly shift thus comes once in 32768 entries, not with each new one.
  if (record.size() >= kRecordBound)
    record.erase(record.begin(), record.begin() + long(kRecordBound / 2));
  record.push_back(std::move(entry));
}

struct System {
  std::mutex lock;
  std::optional<devices::SimDaqmxDesc> installed;
  devices::SimDaqmxDesc desc;
  std::vector<Task> tasks;  // handle = index + 1
  std::vector<std::string> calls;
  std::vector<LineWrite> writes;
  std::map<std::string, std::deque<uint8_t>> queued;  // by channel
  std::map<std::string, uint8_t> levels;              // last level per channel, for the lines file
  int linesFd = -1;
};

// Lives to the process's end: the program's device clears its tasks from
// its own static destructor.
System& Sys() {
  static System* s = new System;
  return *s;
}

// Handle 1 is tasks[0]; 0 stays free to mean no task, and with three tasks handle 4 gives null.
// The result points into the vector, so use it only under the lock and before tasks grows or is
// cleared.
Task* FindTask(System& s, void* handle) {
  const uintptr_t h = reinterpret_cast<uintptr_t>(handle);
  if (h == 0 || h > s.tasks.size())
    return nullptr;
  return &s.tasks[h - 1];
}

std::string TaskLabel(System& s, void* handle) {
  Task* t = FindTask(s, handle);
  return t != nullptr ? t->name : std::string("?");
}

// A null buffer or a zero size asks for the length needed, terminator included: "Dev1" gives 5.
// Otherwise the text is cut to fit and terminated, so size 3 yields "De", and the result is 0.
int32_t CopyText(const std::string& text, char* buffer, uint32_t size) {
  const int32_t needed = int32_t(text.size() + 1);
  if (buffer == nullptr || size == 0)
    return needed;
  const size_t n = std::min<size_t>(size - 1, text.size());
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return 0;
}


void CloseLinesFile(System& s) {
  if (s.linesFd >= 0)
    ::close(s.linesFd);
  // The -1 makes a second call do nothing and tells AppendChange that there is no file.
  s.linesFd = -1;
}

// "2025-06-10 10:22:33.456789 Dev1/port0/line5 1": a level that changed, or
// a line's first level since the start.
void AppendChange(System& s, const std::string& channel, uint8_t level) {
  const auto it = s.levels.find(channel);
  if (it != s.levels.end() && it->second == level)
    return;
  // Remembered even with no file open. Levels 1, 1, 0 on one channel get here twice, as the repeat
  // has returned above.
  s.levels[channel] = level;
  if (s.linesFd < 0)
    return;
  timeval now{};
  ::gettimeofday(&now, nullptr);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  char line[160];
  const int n = std::snprintf(line, sizeof line, "%s.%06ld %s %d\n", stamp, long(now.tv_usec), channel.c_str(),
                              int(level));
  // A line that does not fit the 160 bytes is left out whole rather than written cut off.
  if (n > 0 && n < int(sizeof line)) {
    // One write per change, appended: a reader never sees half a line.
    const ssize_t written = ::write(s.linesFd, line, size_t(n));
    (void)written;
  }
}

// The input line's level from the inputs file (byte n port n, bit k line k);
// false when the file or its byte cannot be read.
bool ReadInputsFile(const System& s, const std::string& channel, uint8_t& level) {
  if (s.desc.inputsFile.empty())
    return false;
  int port = -1, line = -1;
  // For "Dev1/port1/line5" the byte at offset 1 is read, and 0x20 there gives (0x20 >> 5) & 1 = 1.
  // The range checks below keep the offset and the shift within three ports of eight lines.
  const size_t slash = channel.find("/port");
  if (slash == std::string::npos || std::sscanf(channel.c_str() + slash, "/port%d/line%d", &port, &line) != 2 ||
      port < 0 || port > 2 || line < 0 || line > 7)
    return false;
  // Opened anew for each read, so a change to the file shows at the next call, even if the file
  // was replaced.
  const int fd = ::open(s.desc.inputsFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  uint8_t byte = 0;
  // Past the end pread returns 0, so a file of one byte serves port 0 and fails for ports 1 and 2.
  const bool ok = ::pread(fd, &byte, 1, port) == 1;
  ::close(fd);
  if (ok)
    level = (byte >> line) & 1;
  return ok;
}

// ---- the entry points ----

int32_t SystemInfo(int32_t attribute, char* value, uint32_t size) {
  System& s = Sys();
  std::lock_guard<std::mutex> g(s.lock);
  if (attribute != kSysDevNames)
    return kErrorAttributeNotSupported;
  return CopyText(s.desc.deviceNames, value, size);
}

int32_t DeviceInfo(const char* device, int32_t attribute, char* value, uint32_t size) {
  System& s = Sys();
  std::lock_guard<std::mutex> g(s.lock);
  if (attribute != kDevProductType || device == nullptr)
    return kErrorDeviceNotFound;
  for (const auto& [name, product] : s.desc.productTypes)
    if (name == device)
      return CopyText(product, value, size);
  return kErrorDeviceNotFound;
}

// The C API's variadic attribute calls: the buffer's size follows the buffer.
int32_t GetSystemInfoAttribute(int32_t attribute, void* value, ...) {
  va_list ap;
  va_start(ap, value);
  // va_arg takes the type on trust, so callers must pass a 32-bit size, also when they only ask
  // for the length.
  const uint32_t size = va_arg(ap, uint32_t);
  va_end(ap);
  return SystemInfo(attribute, static_cast<char*>(value), size);
}

int32_t GetDeviceAttribute(const char* device, int32_t attribute, void* value, ...) {
  va_list ap;
  va_start(ap, value);
  const uint32_t size = va_arg(ap, uint32_t);
  va_end(ap);
  return DeviceInfo(device, attribute, static_cast<char*>(value), size);
}

int32_t CreateTask(const char* taskName, TaskHandle* task) {
  System& s = Sys();
  std::lock_guard<std::mutex> g(s.lock);
  // Tasks are only ever appended between two Starts, so the size after the push is a handle not
  // given out before.
  s.tasks.push_back(Task{taskName != nullptr ? taskName : "", ""});
  *task = reinterpret_cast<TaskHandle>(uintptr_t(s.tasks.size()));
  Keep<std::string>(s.calls, "CreateTask " + s.tasks.back().name);
  // The injected failure comes after the task is stored, handed out and logged: with
  // failCreateTaskAt at 3, the name "Taskhandle3" returns the error although *task is already set.
  // A negative number turns this off.
  if (s.desc.failCreateTaskAt >= 0 && s.tasks.back().name == "Taskhandle" + std::to_string(s.desc.failCreateTaskAt))
    return kErrorTaskCreation;
  return 0;
}

int32_t StopTask(TaskHandle task) {
  System& s = Sys();
  std::lock_guard<std::mutex> g(s.lock);
  // A handle that FindTask does not know is logged as "?" and the call still returns 0.
  Keep<std::string>(s.calls, "StopTask " + TaskLabel(s, task));
  return 0;
}

int32_t ClearTask(TaskHandle task) {
  System& s = Sys();
  std::lock_guard<std::mutex> g(s.lock);
  // The entry stays in tasks: erasing it would move the later ones down and make their handles
  // name other tasks.
  Keep<std::string>(s.calls, "ClearTask " + TaskLabel(s, task));
  return 0;
}

int32_t CreateChannel(const char* kind, TaskHandle task, const char* lines, const char* name, int32_t grouping) {
  System& s = Sys();
  std::lock_guard<std::mutex> g(s.lock);
  Task* t = FindTask(s, task);
  if (t == nullptr || lines == nullptr)
    return kErrorInvalidTask;
  // This whole text is the key for levels and queued reads, so "Dev1/port0/line5" and any other
  // spelling are separate channels. A second call on the same task replaces it.
  t->channel = lines;
  Keep<std::string>(s.calls, std::string(kind) + " " + t->name + " " + lines + " '" + (name ? name : "") + "' " +
                    std::to_string(grouping));
  return 0;
}

int32_t CreateDOChan(TaskHandle task, const char* lines, const char* name, int32_t grouping) {
  return CreateChannel("CreateDOChan", task, lines, name, grouping);
}

int32_t CreateDIChan(TaskHandle task, const char* lines, const char* name, int32_t grouping) {
  return CreateChannel("CreateDIChan", task, lines, name, grouping);
}

int32_t SetDOOutputDriveType(TaskHandle task, const char* channel, int32_t driveType) {
  System& s = Sys();
  std::lock_guard<std::mutex> g(s.lock);
  Keep<std::string>(s.calls, "SetDOOutputDriveType " + TaskLabel(s, task) + " " + (channel ? channel : "") + " " +
                    std::to_string(driveType));
  return 0;
}

int32_t WriteDigitalLines(TaskHandle task, int32_t samples, Bool32 autoStart, double timeout, Bool32 layout,
                          const uint8_t* data, int32_t* written, Bool32*) {
  // Taken before the lock, so that waiting for another thread does not delay the time recorded.
  // Entries are kept in lock order, so the stamps of competing threads may run slightly backwards.
  const int64_t stamp =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  System& s = Sys();
  std::lock_guard<std::mutex> g(s.lock);
  Task* t = FindTask(s, task);
  if (t == nullptr || data == nullptr)
    return kErrorInvalidTask;
  // Only the first byte counts, whatever samples says. A 255 is kept as level 1 in writes, but as
  // 255 in the text for calls.
  const uint8_t level = data[0] != 0 ? 1 : 0;
  Keep<LineWrite>(s.writes, LineWrite{t->channel, level, stamp});
  Keep<std::string>(s.calls, "Write " + t->channel + " " + std::to_string(int(data[0])) + " samples " +
                    std::to_string(samples) + " auto " + std::to_string(autoStart) + " timeout " +
                    std::to_string(int(timeout)) + " layout " + std::to_string(layout));
  AppendChange(s, t->channel, level);
  if (written != nullptr)
    *written = 1;
  return 0;
}

int32_t ReadDigitalLines(TaskHandle task, int32_t, double, Bool32, uint8_t* data, uint32_t size, int32_t* read,
                         int32_t* bytesPerSample, Bool32*) {
  System& s = Sys();
  std::lock_guard<std::mutex> g(s.lock);
  Task* t = FindTask(s, task);
  if (t == nullptr || data == nullptr || size < 1)
    return kErrorInvalidTask;
  // Queued levels go out oldest first, one per read and unchanged, and the inputs file is not
  // consulted until they run out. With neither source, data stays untouched and no call is logged.
  auto& queue = s.queued[t->channel];
  uint8_t level = 0;
  if (!queue.empty()) {
    level = queue.front();
    queue.pop_front();
  } else if (!ReadInputsFile(s, t->channel, level)) {
    return kErrorNoSample;  // nothing connected: the line keeps its level
  }
  data[0] = level;
  Keep<std::string>(s.calls, "Read " + t->channel + " " + std::to_string(int(level)));
  if (read != nullptr)
    *read = 1;
  if (bytesPerSample != nullptr)
    *bytesPerSample = 1;
  return 0;
}

}  // namespace

// When the description has no system present the result is false, but the previous tasks, records
// and queues are gone by then.
bool Start() {
  System& s = Sys();
  std::lock_guard<std::mutex> g(s.lock);
  CloseLinesFile(s);
  s.desc = s.installed ? *s.installed : devices::LoadSimDeviceConfig().daqmx;
  // Handles from before must not be used after this: an old handle 1 would name the first new
  // task.
  s.tasks.clear();
  s.calls.clear();
  s.writes.clear();
  s.queued.clear();
  s.levels.clear();
  if (!s.desc.present)
    return false;
  // If the open fails, linesFd stays -1 and Start still returns true; the run then goes on without
  // a lines file. O_APPEND keeps what earlier runs wrote.
  if (!s.desc.linesFile.empty())
    s.linesFd = ::open(s.desc.linesFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  return true;
}

void Stop() {
  System& s = Sys();
  std::lock_guard<std::mutex> g(s.lock);
  CloseLinesFile(s);
}

void Bind(NiDaqmxLibrary& lib) {
  lib.GetSystemInfoAttribute = &GetSystemInfoAttribute;
  lib.GetDeviceAttribute = &GetDeviceAttribute;
  lib.CreateTask = &CreateTask;
  lib.StopTask = &StopTask;
  lib.ClearTask = &ClearTask;
  lib.CreateDOChan = &CreateDOChan;
  lib.WriteDigitalLines = &WriteDigitalLines;
  lib.CreateDIChan = &CreateDIChan;
  lib.ReadDigitalLines = &ReadDigitalLines;
  lib.SetDOOutputDriveType = &SetDOOutputDriveType;
}

// Takes effect at the next Start, not on a running simulation; an empty desc goes back to the
// device configuration.
void Install(const std::optional<devices::SimDaqmxDesc>& desc) {
  System& s = Sys();
  std::lock_guard<std::mutex> g(s.lock);
  s.installed = desc;
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on writing.
std::vector<LineWrite> Writes() {
  System& s = Sys();
  std::lock_guard<std::mutex> g(s.lock);
  return s.writes;
}

std::vector<std::string> Calls() {
  System& s = Sys();
  std::lock_guard<std::mutex> g(s.lock);
  return s.calls;
}

// Tasks, queues and last levels stay, so a repeat of the last level is still left out of the lines
// file.
void ClearRecord() {
  System& s = Sys();
  std::lock_guard<std::mutex> g(s.lock);
  s.calls.clear();
  s.writes.clear();
}

// Call this after Start, which empties the queues. The channel must match the text given to
// CreateDIChan exactly, and new levels go behind those still waiting.
void QueueReads(const std::string& channel, const std::vector<uint8_t>& levels) {
  System& s = Sys();
  std::lock_guard<std::mutex> g(s.lock);
  auto& queue = s.queued[channel];
  queue.insert(queue.end(), levels.begin(), levels.end());
}

}  // namespace nidaqmx::sim
