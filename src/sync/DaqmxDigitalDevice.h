// The 24 digital lines of the NI USB-6501 (three ports of 8), driven through
// NI-DAQmx: behaviour events switch its output lines, input events read its
// input lines. One global object; it loads the library (or takes the
// simulated system of the devices file), finds the first
// USB-6501, creates one task per line and remembers per line its polarity
// and its last written (or read) level. Any thread may use it: the line
// tables and the calls on a line's task are guarded by the object's lock.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

#include "devices/nidaqmx/NiDaqmxLibrary.h"
#include "events/DigitalOutputLines.h"
#include "platform/Lock.h"

// Polarity (kind) of a line.
enum DigitalLinePolarity : int32_t {
  kLineOutputActiveLow = 0,   // inactive level high
  kLineOutputActiveHigh = 1,  // inactive level low
  kLineInputFallingEdge = 2,
  kLineInputRisingEdge = 3,
};

struct DigitalLineEntry {
  uint8_t assigned = 0;  // the line belongs to an event
  uint8_t level = 0;     // last written (1 high) or last read level
};

class DaqmxDigitalDevice : public DigitalOutputLines {
 public:
  static constexpr int32_t kLineCount = 24;

  DaqmxDigitalDevice() = default;
  ~DaqmxDigitalDevice() override;
  DaqmxDigitalDevice(const DaqmxDigitalDevice&) = delete;
  DaqmxDigitalDevice& operator=(const DaqmxDigitalDevice&) = delete;

  // Every line an active-high output / the mixed set-up of outputs and
  // inputs, on the simulated NI-DAQmx system of the devices file or else
  // through NI's library. Both return whether the device is ready.
  bool OpenWithAllOutputs();
  bool OpenWithMixedLines();

  bool IsLibraryPresent() const;
  // Whether the last open set up the mixed lines (outputs 0..5 active low,
  // 6..11 active high, inputs above); false before any open.
  bool HasMixedLines() const;
  bool IsDeviceFound() const override;
  QString GetDeviceName() const;
  // 24 when ready, else 0.
  int32_t GetLineCount() const;
  int32_t GetLinePolarity(int32_t line) const;  // -1 outside 0..23
  void SetLinePolarity(int32_t line, int32_t polarity);

  void SetLineActive(int32_t line) override;
  void SetLineInactive(int32_t line) override;
  void ResetLine(int32_t line) { SetLineInactive(line); }
  // Signal types 0 and 2 rest inactive, 1 active.
  void SetLineIdleForMode(int32_t mode, int32_t line);
  void ResetAllLines() override;
  bool IsLineActive(int32_t line) const override;
  bool DriveLineActive(int line, bool active) override;
  bool DriveLineLevel(int line, bool high) override;
  // A falling (polarity 2) or rising (polarity 3) edge since the last read.
  bool ReadInputEdge(int32_t line);
  // The input line is at its active state now: high for polarity 3, low
  // for polarity 2 (the level read is recorded, as an edge read records it).
  bool IsInputLineActive(int32_t line);

  // Re-create one line's task: as an output (flag set: lines 0..5 active
  // low, 6..11 active high; flag clear: active high) written to its
  // inactive level, or as an input (12..15, 22, 23 rising edges; 16..21
  // falling edges).
  void ConfigureOutputLine(bool flag, int32_t line);
  void ConfigureInputLine(int32_t line);

  DigitalLineEntry GetLineEntry(int32_t line) const;
  void SetLineAssigned(int32_t line, bool assigned);
  void ClearLineEntry(int32_t line) override;
  // Every line unassigned with its resting level recorded (outputs their
  // inactive level, inputs the level before an edge), nothing written.
  void ClearLineTable();

  // Stops and clears every task and unloads the library.
  void Close();

 private:
  enum class Setup { kAllOutputs, kMixed };
  bool Open(Setup setup);
  bool FindDevice();
  bool CreateTasks();
  bool IsValidLine(int32_t line) const { return line >= 0 && line < kLineCount; }
  bool IsOutputPolarity(int32_t line) const;
  QString ChannelName(int32_t line) const;
  void WriteLevel(int32_t line, uint8_t level);
  // An input line read (lock held): false for no input line; the level
  // recorded before and the one read, now recorded.
  bool ReadInputLevel(int32_t line, uint8_t& previous, uint8_t& value);
  void ClearTask(int32_t line);
  bool CreateLineTask(int32_t line);

  mutable platform::CriticalSection lock_;
  nidaqmx::NiDaqmxLibrary lib_;
  QString deviceName_;
  QString productType_;
  std::array<int32_t, kLineCount> polarity_{};
  std::array<nidaqmx::TaskHandle, kLineCount> tasks_{};
  std::array<DigitalLineEntry, kLineCount> lines_{};
  bool libraryPresent_ = false;
  bool mixedLines_ = false;
  bool ready_ = false;
};

DaqmxDigitalDevice& GetDaqmxDigitalDevice();

// The event panes' helpers on the program's device.
void ConfigureDigitalOutputLine(int32_t flag, int32_t line);
void ConfigureDigitalInputLine(int32_t line);
void SetDigitalLineKind(int32_t line, int32_t kind);
// The device's line count (24) when it is ready, else 0.
int32_t IsDigitalOutputReady();

// Output-line choice lists: choice 0..5 -> line 5..0 ("LTO1".."LTO6"),
// 6..11 -> line 11..6 ("HTO1".."HTO6"); -1 otherwise.
int32_t ChoiceToOutputLine(int32_t choice);
// The line's position in an output list (2..13), 1 ("N/A") for any other.
int32_t OutputLineToChoice(int32_t line);
// "LTO1".."LTO6", "HTO1".."HTO6", "N/A".
QString OutputLineShortName(int32_t line);

// The start-up report: C989 when the library file is missing, C990 when the
// device is not ready.
void ReportDigitalDeviceState(const DaqmxDigitalDevice& device);
