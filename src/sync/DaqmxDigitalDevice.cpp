/*
 * Drives and reads the lines of a USB-6501 through NI-DAQmx, or through a simulated system, with
 * one task per line. Open fills the polarity table, gets the library, finds the device and creates
 * the tasks; until that succeeds ready_ is false and the drive and read methods do nothing.
 * Callers ask for active or inactive, which the line's polarity turns into level 0 or 1, and
 * lines_ keeps the last level for detecting edges and skipping repeated writes. Methods call each
 * other with lock_ held, so that lock must be re-entrant. The free functions at the end forward to
 * one shared device and convert line numbers for the panes.
 */
#include "sync/DaqmxDigitalDevice.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStringList>
#include <vector>

#include "app/ZorvLog.h"
#include "devices/nidaqmx/SimNiDaqmx.h"

using namespace nidaqmx;

DaqmxDigitalDevice::~DaqmxDigitalDevice() { Close(); }

void DaqmxDigitalDevice::Close() {
  platform::CSLock guard(lock_);
  // Tasks go first, because clearing them calls into the library that is unloaded below.
  for (int32_t n = 0; n < kLineCount; ++n)
    ClearTask(n);
  ready_ = false;
  libraryPresent_ = false;
  deviceName_.clear();
  productType_.clear();
  lib_.Unload();
}

bool DaqmxDigitalDevice::OpenWithAllOutputs() { return Open(Setup::kAllOutputs); }
bool DaqmxDigitalDevice::OpenWithMixedLines() { return Open(Setup::kMixed); }

bool DaqmxDigitalDevice::Open(Setup setup) {
  platform::CSLock guard(lock_);
  // Releases the tasks and library of an earlier Open before the tables are filled again.
  Close();
  mixedLines_ = setup == Setup::kMixed;
  // The mixed setup has active-low outputs on 0 to 5, active-high outputs on 6 to 11, falling-edge
  // inputs on 16 to 21 and rising-edge inputs on the rest. ConfigureOutputLine and
  // ConfigureInputLine repeat these ranges and must agree with them.
  for (int32_t n = 0; n < kLineCount; ++n) {
    lines_[size_t(n)] = DigitalLineEntry{};
    if (setup == Setup::kAllOutputs) {
      polarity_[size_t(n)] = kLineOutputActiveHigh;
    } else if (n <= 5) {
      polarity_[size_t(n)] = kLineOutputActiveLow;
      // An active-low line rests at 1, so the recorded level starts as inactive.
      lines_[size_t(n)].level = 1;
    } else if (n <= 11) {
      polarity_[size_t(n)] = kLineOutputActiveHigh;
    } else if (n >= 16 && n <= 21) {
      polarity_[size_t(n)] = kLineInputFallingEdge;
      // Recorded as high, so that a first reading of 0 already counts as a falling edge.
      lines_[size_t(n)].level = 1;
    } else {
      polarity_[size_t(n)] = kLineInputRisingEdge;
    }
  }

  // The simulated system of the devices file, else NI's library.
  if (sim::Start()) {
    libraryPresent_ = true;
    lib_.UseSimulated();
  } else {
    const QString path = QString::fromLatin1(kLibraryPath);
    if (!QFileInfo(path).isFile())
      return false;
    // Set before loading: a library file that exists but does not load is reported as a missing
    // device, not as missing drivers.
    libraryPresent_ = true;
    if (!lib_.Load(path))
      return false;
  }
  if (!FindDevice() || !CreateTasks())
    return false;
  // Has to come before ResetAllLines, since SetLineInactive returns at once while ready_ is false.
  // Input lines are skipped there by their polarity.
  ready_ = true;
  ResetAllLines();
  return true;
}

bool DaqmxDigitalDevice::FindDevice() {
  // With a null buffer and size 0, DAQmx returns the size the text needs; the second call fetches
  // the text.
  const int32_t listSize = lib_.GetSystemInfoAttribute(kSysDevNames, nullptr, uint32_t(0));
  if (listSize < 1)
    return false;
  std::vector<char> names(size_t(listSize) + 1, '\0');
  lib_.GetSystemInfoAttribute(kSysDevNames, names.data(), uint32_t(listSize));
  const QStringList list = QString::fromLatin1(names.data()).split(',');
  for (int i = 0; i < list.size(); ++i) {
    QString name = list[i];
    // The names are separated by a comma and a space: "Dev1, Dev2" splits into "Dev1" and " Dev2",
    // and the space must go before the name is used in a call.
    if (i > 0 && name.startsWith(' '))
      name.remove(0, 1);
    const QByteArray dev = name.toLatin1();
    const int32_t typeSize = lib_.GetDeviceAttribute(dev.constData(), kDevProductType, nullptr, uint32_t(0));
    if (typeSize < 1)
      return false;
    std::vector<char> type(size_t(typeSize) + 1, '\0');
    lib_.GetDeviceAttribute(dev.constData(), kDevProductType, type.data(), uint32_t(typeSize));
    productType_ = QString::fromLatin1(type.data());
    // The first match wins. deviceName_ is set only here, while productType_ keeps the last type
    // looked at.
    if (productType_ == "USB-6501") {
      deviceName_ = name;
      return true;
    }
  }
  return false;
}

QString DaqmxDigitalDevice::ChannelName(int32_t line) const {
  return QString("%1/port%2/line%3").arg(deviceName_).arg(line / 8).arg(line % 8);
}

// On failure the tasks created so far stay in tasks_ until Close clears them.
bool DaqmxDigitalDevice::CreateTasks() {
  for (int32_t n = 0; n < kLineCount; ++n) {
    const QByteArray taskName = QByteArray("Taskhandle") + QByteArray::number(n);
    TaskHandle task = nullptr;
    // DAQmx reports errors as negative values and warnings as positive ones, so only a negative
    // result is a failure.
    if (lib_.CreateTask(taskName.constData(), &task) < 0) {
      if (task != nullptr) {
        lib_.StopTask(task);
        lib_.ClearTask(task);
      }
      tasks_[size_t(n)] = nullptr;
      return false;
    }
    tasks_[size_t(n)] = task;
  }
  // Each line starts as an output channel, even one with input polarity; ConfigureInputLine
  // replaces its task with an input channel.
  for (int32_t n = 0; n < kLineCount; ++n) {
    const QByteArray channel = ChannelName(n).toLatin1();
    lib_.CreateDOChan(tasks_[size_t(n)], channel.constData(), "", kValChanForAllLines);
    lib_.SetDOOutputDriveType(tasks_[size_t(n)], channel.constData(), kValActiveDrive);
  }
  return true;
}

void DaqmxDigitalDevice::ClearTask(int32_t line) {
  TaskHandle& task = tasks_[size_t(line)];
  if (task != nullptr && lib_.IsLoaded()) {
    lib_.StopTask(task);
    lib_.ClearTask(task);
  }
  // Nulled even when the library is not loaded, so that no later call uses a stale handle.
  task = nullptr;
}

bool DaqmxDigitalDevice::CreateLineTask(int32_t line) {
  // The old task must go first because its name is used again, and DAQmx does not accept two tasks
  // of one name. If creation then fails, the entry stays null and reads and writes of this line
  // skip the hardware.
  ClearTask(line);
  const QByteArray taskName = QByteArray("Taskhandle") + QByteArray::number(line);
  TaskHandle task = nullptr;
  if (lib_.CreateTask(taskName.constData(), &task) < 0) {
    if (task != nullptr) {
      lib_.StopTask(task);
      lib_.ClearTask(task);
    }
    return false;
  }
  tasks_[size_t(line)] = task;
  return true;
}

bool DaqmxDigitalDevice::IsLibraryPresent() const {
  platform::CSLock guard(lock_);
  return libraryPresent_;
}

bool DaqmxDigitalDevice::HasMixedLines() const {
  platform::CSLock guard(lock_);
  return mixedLines_;
}

// True only after the whole of Open has succeeded, tasks included, not merely when a device was
// seen.
bool DaqmxDigitalDevice::IsDeviceFound() const {
  platform::CSLock guard(lock_);
  return ready_;
}

QString DaqmxDigitalDevice::GetDeviceName() const {
  platform::CSLock guard(lock_);
  return deviceName_;
}

int32_t DaqmxDigitalDevice::GetLineCount() const {
  platform::CSLock guard(lock_);
  return ready_ ? kLineCount : 0;
}

int32_t DaqmxDigitalDevice::GetLinePolarity(int32_t line) const {
  platform::CSLock guard(lock_);
  return IsValidLine(line) ? polarity_[size_t(line)] : -1;
}

// Changes the table only: the line's task and recorded level stay as they are until one of the
// Configure methods rebuilds the task.
void DaqmxDigitalDevice::SetLinePolarity(int32_t line, int32_t polarity) {
  platform::CSLock guard(lock_);
  if (IsValidLine(line))
    polarity_[size_t(line)] = polarity;
}

bool DaqmxDigitalDevice::IsOutputPolarity(int32_t line) const {
  return IsValidLine(line) &&
         (polarity_[size_t(line)] == kLineOutputActiveLow || polarity_[size_t(line)] == kLineOutputActiveHigh);
}

// The caller has checked the line number. Autostart is on, so the task needs no separate start.
// The level is recorded as requested, not read back, and also when the line has no task.
void DaqmxDigitalDevice::WriteLevel(int32_t line, uint8_t level) {
  if (tasks_[size_t(line)] != nullptr) {
    int32_t written = 0;
    lib_.WriteDigitalLines(tasks_[size_t(line)], 1, 1, 0.0, kValGroupByChannel, &level, &written, nullptr);
  }
  lines_[size_t(line)].level = level;
}

void DaqmxDigitalDevice::SetLineActive(int32_t line) {
  platform::CSLock guard(lock_);
  if (!ready_ || !IsOutputPolarity(line))
    return;
  WriteLevel(line, polarity_[size_t(line)] == kLineOutputActiveHigh ? 1 : 0);
}

void DaqmxDigitalDevice::SetLineInactive(int32_t line) {
  platform::CSLock guard(lock_);
  if (!ready_ || !IsOutputPolarity(line))
    return;
  WriteLevel(line, polarity_[size_t(line)] == kLineOutputActiveHigh ? 0 : 1);
}

// Mode 1 rests active, modes 0 and 2 rest inactive; another mode leaves the line as it is.
void DaqmxDigitalDevice::SetLineIdleForMode(int32_t mode, int32_t line) {
  if (mode == 1)
    SetLineActive(line);
  else if (mode == 0 || mode == 2)
    SetLineInactive(line);
}

void DaqmxDigitalDevice::ResetAllLines() {
  platform::CSLock guard(lock_);
  for (int32_t n = 0; n < kLineCount; ++n)
    SetLineInactive(n);
}

// Answers from the recorded level without asking the device.
bool DaqmxDigitalDevice::IsLineActive(int32_t line) const {
  platform::CSLock guard(lock_);
  if (!ready_ || !IsOutputPolarity(line))
    return false;
  const uint8_t level = lines_[size_t(line)].level;
  return polarity_[size_t(line)] == kLineOutputActiveHigh ? level == 1 : level == 0;
}

bool DaqmxDigitalDevice::DriveLineActive(int line, bool active) {
  platform::CSLock guard(lock_);
  if (!ready_ || !IsOutputPolarity(line))
    return false;
  const bool activeHigh = polarity_[size_t(line)] == kLineOutputActiveHigh;
  // Equal flags mean a high level: active on an active-low line is true == false, so low; inactive
  // on the same line is false == false, so high.
  return DriveLineLevel(line, active == activeHigh);
}

// Returns true only when the level changed. A repeated request writes nothing, unlike
// SetLineActive and SetLineInactive, which write every time.
bool DaqmxDigitalDevice::DriveLineLevel(int line, bool high) {
  platform::CSLock guard(lock_);
  if (!ready_ || !IsOutputPolarity(line))
    return false;
  const uint8_t level = high ? 1 : 0;
  if (lines_[size_t(line)].level == level)
    return false;
  WriteLevel(line, level);
  return true;
}

// The caller holds lock_. Gives the level recorded before this read and the new one, then records
// the new one, so each read becomes the reference for the next.
bool DaqmxDigitalDevice::ReadInputLevel(int32_t line, uint8_t& previous, uint8_t& value) {
  if (!ready_ || !IsValidLine(line))
    return false;
  const int32_t polarity = polarity_[size_t(line)];
  if (polarity != kLineInputFallingEdge && polarity != kLineInputRisingEdge)
    return false;
  DigitalLineEntry& entry = lines_[size_t(line)];
  // A failed read leaves the recorded level.
  previous = value = entry.level;
  if (tasks_[size_t(line)] != nullptr) {
    int32_t read = 0, bytesPerSample = 0;
    lib_.ReadDigitalLines(tasks_[size_t(line)], 1, 0.0, kValGroupByChannel, &value, 1, &read, &bytesPerSample,
                          nullptr);
  }
  // Any nonzero byte becomes 1, because the callers compare with exactly 0 and 1.
  value = value != 0 ? 1 : 0;
  entry.level = value;
  return true;
}

// An edge is reported once: on a falling-edge line, levels 1, 0, 0 give true at the first 0 and
// false at the second.
bool DaqmxDigitalDevice::ReadInputEdge(int32_t line) {
  platform::CSLock guard(lock_);
  uint8_t previous = 0, value = 0;
  if (!ReadInputLevel(line, previous, value))
    return false;
  return polarity_[size_t(line)] == kLineInputRisingEdge ? (value == 1 && previous == 0)
                                                         : (value == 0 && previous == 1);
}

// This read updates the recorded level too, so an edge it passes over is no longer seen by
// ReadInputEdge.
bool DaqmxDigitalDevice::IsInputLineActive(int32_t line) {
  platform::CSLock guard(lock_);
  uint8_t previous = 0, value = 0;
  if (!ReadInputLevel(line, previous, value))
    return false;
  return value == (polarity_[size_t(line)] == kLineInputRisingEdge ? 1 : 0);
}

void DaqmxDigitalDevice::ConfigureOutputLine(bool flag, int32_t line) {
  platform::CSLock guard(lock_);
  if (!IsValidLine(line))
    return;
  // Without the flag any line becomes active-high. With it the polarity follows the line number,
  // and lines from 12 up keep theirs.
  if (!flag)
    polarity_[size_t(line)] = kLineOutputActiveHigh;
  else if (line <= 5)
    polarity_[size_t(line)] = kLineOutputActiveLow;
  else if (line <= 11)
    polarity_[size_t(line)] = kLineOutputActiveHigh;
  // The polarity is kept even without a device; only the task needs one.
  if (!ready_)
    return;
  if (!CreateLineTask(line))
    return;
  const QByteArray channel = ChannelName(line).toLatin1();
  lib_.CreateDOChan(tasks_[size_t(line)], channel.constData(), "", kValChanForAllLines);
  // Active-high lines are driven both ways. Active-low lines use open collector, which pulls low
  // and merely releases the line for high.
  lib_.SetDOOutputDriveType(tasks_[size_t(line)], channel.constData(),
                            polarity_[size_t(line)] == kLineOutputActiveHigh ? kValActiveDrive : kValOpenCollector);
  SetLineInactive(line);
}

void DaqmxDigitalDevice::ConfigureInputLine(int32_t line) {
  platform::CSLock guard(lock_);
  if (!IsValidLine(line))
    return;
  if ((line >= 12 && line <= 15) || line == 22 || line == 23)
    polarity_[size_t(line)] = kLineInputRisingEdge;
  else if (line >= 16 && line <= 21)
    polarity_[size_t(line)] = kLineInputFallingEdge;
  if (!ready_ || !CreateLineTask(line))
    return;
  const QByteArray channel = ChannelName(line).toLatin1();
  lib_.CreateDIChan(tasks_[size_t(line)], channel.constData(), "", kValChanForAllLines);
}

DigitalLineEntry DaqmxDigitalDevice::GetLineEntry(int32_t line) const {
  platform::CSLock guard(lock_);
  return IsValidLine(line) ? lines_[size_t(line)] : DigitalLineEntry{};
}

void DaqmxDigitalDevice::SetLineAssigned(int32_t line, bool assigned) {
  platform::CSLock guard(lock_);
  if (IsValidLine(line))
    lines_[size_t(line)].assigned = assigned ? 1 : 0;
}

void DaqmxDigitalDevice::ClearLineEntry(int32_t line) {
  platform::CSLock guard(lock_);
  if (IsValidLine(line))
    lines_[size_t(line)] = DigitalLineEntry{};
}

// Puts the recorded levels back to each polarity's resting value without writing to the device;
// the polarities stay.
void DaqmxDigitalDevice::ClearLineTable() {
  platform::CSLock guard(lock_);
  for (int32_t n = 0; n < kLineCount; ++n) {
    const int32_t p = polarity_[size_t(n)];
    lines_[size_t(n)].assigned = 0;
    lines_[size_t(n)].level = (p == kLineOutputActiveLow || p == kLineInputFallingEdge) ? 1 : 0;
  }
}

// ---- the program's device and the panes' helpers ----

DaqmxDigitalDevice& GetDaqmxDigitalDevice() {
  // Created on first use; its destructor closes the device at program exit.
  static DaqmxDigitalDevice device;
  return device;
}

void ConfigureDigitalOutputLine(int32_t flag, int32_t line) {
  GetDaqmxDigitalDevice().ConfigureOutputLine(flag != 0, line);
}

void ConfigureDigitalInputLine(int32_t line) { GetDaqmxDigitalDevice().ConfigureInputLine(line); }

void SetDigitalLineKind(int32_t line, int32_t kind) { GetDaqmxDigitalDevice().SetLinePolarity(line, kind); }

// The line count serves as the flag: 0 until the device is open.
int32_t IsDigitalOutputReady() { return GetDaqmxDigitalDevice().GetLineCount(); }

int32_t ChoiceToOutputLine(int32_t choice) {
  if (choice >= 0 && choice <= 5)
    return 5 - choice;
  if (choice >= 6 && choice <= 11)
    return 17 - choice;
  return -1;
}

int32_t OutputLineToChoice(int32_t line) {
  if (line >= 0 && line <= 5)
    return (5 - line) + 2;
  if (line >= 6 && line <= 11)
    return (17 - line) + 2;
  return 1;
}

QString OutputLineShortName(int32_t line) {
  if (line >= 0 && line <= 5)
    return QString("LTO%1").arg(6 - line);
  if (line >= 6 && line <= 11)
    return QString("HTO%1").arg(12 - line);
  return QString("N/A");
}

void ReportDigitalDeviceState(const DaqmxDigitalDevice& device) {
  // Tested first because without the library no device is found either; only the underlying cause
  // is logged.
  if (!device.IsLibraryPresent())
    ZORV_LOG("C989",
             "NI-DAQmx drivers are probably not installed on your computer. Output lines for the tracking events "
             "will be ignored.");
  else if (!device.IsDeviceFound())
    ZORV_LOG("C990", "No digital output device found. Output lines for the tracking events will be ignored.");
}
