/*
 * Runs the digital line device against a simulated NI-DAQmx system that records each library call
 * as text, and compares those records with the exact calls expected. The simulated system has to
 * be installed before the device opens, and the record is cleared before a step whose calls are
 * checked alone. Throughout, a line has a polarity (0 active low, 1 active high, 2 falling-edge
 * input, 3 rising-edge input) and a recorded level, against which edges and activity are judged.
 * One later test describes the system through a devices file instead, and reads the results back
 * from the files it names.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <array>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "app/ZorvLog.h"
#include "devices/nidaqmx/NiDaqmxLibrary.h"
#include "devices/nidaqmx/SimNiDaqmx.h"
#include "sync/DaqmxDigitalDevice.h"

namespace {

// The simulated NI-DAQmx system, as a devices file would describe it, for
// the life of the object: one "USB-6501" named "Dev1" unless told otherwise.
class SimSystem {
 public:
  SimSystem() { Reset(); }
  // Takes the simulated system away again, so that the next test does not inherit its devices or a
  // planned failure.
  ~SimSystem() { nidaqmx::sim::Install(std::nullopt); }
  // A copy's destructor would remove the system while the other object still relied on it.
  SimSystem(const SimSystem&) = delete;
  SimSystem& operator=(const SimSystem&) = delete;
  // The device names as NI-DAQmx lists them, each device's product, the
  // task whose creation fails (-1 none); taken at the next open.
  void Reset(const char* names = "Dev1", std::vector<std::pair<std::string, std::string>> types = {{"Dev1", "USB-6501"}},
             int failTask = -1) {
    devices::SimDaqmxDesc desc;
    desc.present = true;
    desc.deviceNames = names;
    desc.productTypes = std::move(types);
    desc.failCreateTaskAt = failTask;
    // Installing replaces the description set by the constructor, so a test may call Reset again
    // before it opens the device.
    nidaqmx::sim::Install(desc);
  }
  void ClearLog() { nidaqmx::sim::ClearRecord(); }
  std::vector<std::string> Log() { return nidaqmx::sim::Calls(); }
  void QueueReads(const char* channel, std::vector<uint8_t> values) { nidaqmx::sim::QueueReads(channel, values); }
};

std::string Channel(const char* dev, int n) {
  return std::string(dev) + "/port" + std::to_string(n / 8) + "/line" + std::to_string(n % 8);
}

// What an open does with the library: 24 tasks, then a channel and its
// drive type per task.
std::vector<std::string> ExpectedOpen(const char* dev) {
  std::vector<std::string> out;
  // All the tasks are created before the first channel, which puts the first channel at index 24
  // of the record and the first write at index 72 (24 + 2 * 24).
  for (int n = 0; n < 24; ++n)
    out.push_back("CreateTask Taskhandle" + std::to_string(n));
  for (int n = 0; n < 24; ++n) {
    const std::string task = "Taskhandle" + std::to_string(n);
    // Lines that serve as inputs are opened as output channels too; only ConfigureInputLine makes
    // an input channel.
    out.push_back("CreateDOChan " + task + " " + Channel(dev, n) + " '' 1");
    out.push_back("SetDOOutputDriveType " + task + " " + Channel(dev, n) + " 12573");
  }
  return out;
}

// `level` is the electrical level written, not the active state: an active-low line is made active
// by a 0.
std::string Write(int n, int level, const char* dev = "Dev1") {
  return "Write " + Channel(dev, n) + " " + std::to_string(level) + " samples 1 auto 1 timeout 0 layout 0";
}

std::vector<std::string> Tail(const std::vector<std::string>& v, size_t from) {
  // If a caller's subtraction wraps because the record is shorter than the expected tail, `from`
  // is huge and the result is empty, so the comparison fails without reading out of range.
  return from <= v.size() ? std::vector<std::string>(v.begin() + long(from), v.end()) : std::vector<std::string>{};
}

}  // namespace

TEST(DaqmxDigitalDevice, AllOutputsSetup) {
  SimSystem sim;
  DaqmxDigitalDevice dev;
  ASSERT_TRUE(dev.OpenWithAllOutputs());
  EXPECT_TRUE(dev.IsLibraryPresent());
  EXPECT_TRUE(dev.IsDeviceFound());
  EXPECT_EQ(dev.GetDeviceName(), "Dev1");
  EXPECT_EQ(dev.GetLineCount(), 24);
  std::vector<std::string> expected = ExpectedOpen("Dev1");
  // With every line active high, the opening ends with 24 writes of 0, making 96 calls in all.
  for (int n = 0; n < 24; ++n) {
    EXPECT_EQ(dev.GetLinePolarity(n), kLineOutputActiveHigh);
    expected.push_back(Write(n, 0));  // every line to its inactive level, low
  }
  EXPECT_EQ(sim.Log(), expected);
  for (int n = 0; n < 24; ++n) {
    EXPECT_EQ(dev.GetLineEntry(n).level, 0);
    EXPECT_EQ(dev.GetLineEntry(n).assigned, 0);
  }
}

TEST(DaqmxDigitalDevice, MixedSetupCreatesTheSameTasksAndRestsTheOutputs) {
  SimSystem sim;
  DaqmxDigitalDevice dev;
  ASSERT_TRUE(dev.OpenWithMixedLines());
  std::vector<std::string> expected = ExpectedOpen("Dev1");
  // Only the twelve outputs are written: 0 to 5 are active low and rest at 1, 6 to 11 are active
  // high and rest at 0. The inputs get no write.
  for (int n = 0; n < 12; ++n)
    expected.push_back(Write(n, n <= 5 ? 1 : 0));
  EXPECT_EQ(sim.Log(), expected);
  // Samples the ends of each run of equal polarity. Inputs have a starting level as well: 1 for
  // falling edges and 0 for rising ones, so an input at rest gives no edge on its first read.
  struct Case {
    int line;
    int polarity;
    int level;
  } cases[] = {{0, 0, 1},  {5, 0, 1},  {6, 1, 0},  {11, 1, 0}, {12, 3, 0},
               {15, 3, 0}, {16, 2, 1}, {21, 2, 1}, {22, 3, 0}, {23, 3, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(dev.GetLinePolarity(c.line), c.polarity) << c.line;
    EXPECT_EQ(dev.GetLineEntry(c.line).level, c.level) << c.line;
  }
}

TEST(DaqmxDigitalDevice, ActiveAndInactiveLevelsPerPolarity) {
  SimSystem sim;
  DaqmxDigitalDevice dev;
  ASSERT_TRUE(dev.OpenWithMixedLines());
  // The rows run in order on one open device, so each starts from the levels the rows before it
  // left. An empty `writes` means that the call must not reach the library.
  struct Case {
    int line;
    bool active;
    std::vector<std::string> writes;
    bool isActive;
  } cases[] = {
      {0, true, {Write(0, 0)}, true},     // "LTO6": active low
      {0, false, {Write(0, 1)}, false},
      {6, true, {Write(6, 1)}, true},     // "HTO6": active high
      {6, false, {Write(6, 0)}, false},
      {11, true, {Write(11, 1)}, true},
      {12, true, {}, false},              // an input line is never written
      {20, false, {}, false},
      {-1, true, {}, false},
      {24, true, {}, false},
  };
  for (const Case& c : cases) {
    sim.ClearLog();
    if (c.active)
      dev.SetLineActive(c.line);
    else
      dev.SetLineInactive(c.line);
    EXPECT_EQ(sim.Log(), c.writes) << c.line << " " << c.active;
    EXPECT_EQ(dev.IsLineActive(c.line), c.isActive) << c.line;
  }
  // Idle levels by signal type.
  sim.ClearLog();
  dev.SetLineIdleForMode(1, 6);
  dev.SetLineIdleForMode(0, 6);
  dev.SetLineIdleForMode(2, 0);
  dev.SetLineIdleForMode(1, 0);
  dev.ResetLine(5);
  EXPECT_EQ(sim.Log(), (std::vector<std::string>{Write(6, 1), Write(6, 0), Write(0, 1), Write(0, 0), Write(5, 1)}));
}

TEST(DaqmxDigitalDevice, InputEdgesPerPolarity) {
  SimSystem sim;
  DaqmxDigitalDevice dev;
  ASSERT_TRUE(dev.OpenWithMixedLines());
  struct Case {
    int line;
    std::vector<uint8_t> reads;
    std::vector<bool> edges;
  } cases[] = {
      {20, {1, 1, 0, 0, 1, 0}, {false, false, true, false, false, true}},  // falling edges
      {12, {0, 1, 1, 0, 1}, {false, true, false, false, true}},            // rising edges
      {23, {1, 0, 1}, {true, false, true}},
  };
  for (const Case& c : cases) {
    sim.QueueReads(Channel("Dev1", c.line).c_str(), c.reads);
    for (size_t i = 0; i < c.reads.size(); ++i)
      EXPECT_EQ(dev.ReadInputEdge(c.line), c.edges[i]) << "line " << c.line << " read " << i;
  }
  // A read that fails reports no edge and keeps the level.
  EXPECT_FALSE(dev.ReadInputEdge(20));
  // The queued values are used up, so the read fails. The level stays at the last value read, 0,
  // and is not put back to the resting 1.
  EXPECT_EQ(dev.GetLineEntry(20).level, 0);
  // Output lines and lines out of range report nothing and are not read.
  sim.ClearLog();
  EXPECT_FALSE(dev.ReadInputEdge(3));
  EXPECT_FALSE(dev.ReadInputEdge(-1));
  EXPECT_FALSE(dev.ReadInputEdge(30));
  EXPECT_TRUE(sim.Log().empty());
}

TEST(DaqmxDigitalDevice, RecreatingLines) {
  SimSystem sim;
  DaqmxDigitalDevice dev;
  ASSERT_TRUE(dev.OpenWithAllOutputs());
  struct Case {
    const char* what;
    int line;
    bool output;
    bool flag;
    int polarity;
    std::vector<std::string> calls;
  } cases[] = {
      {"flag set, low-true line", 3, true, true, 0,
       {"StopTask Taskhandle3", "ClearTask Taskhandle3", "CreateTask Taskhandle3",
        "CreateDOChan Taskhandle3 Dev1/port0/line3 '' 1", "SetDOOutputDriveType Taskhandle3 Dev1/port0/line3 12574",
        Write(3, 1)}},
      {"flag set, high-true line", 9, true, true, 1,
       {"StopTask Taskhandle9", "ClearTask Taskhandle9", "CreateTask Taskhandle9",
        "CreateDOChan Taskhandle9 Dev1/port1/line1 '' 1", "SetDOOutputDriveType Taskhandle9 Dev1/port1/line1 12573",
        Write(9, 0)}},
      {"flag clear", 3, true, false, 1,
       {"StopTask Taskhandle3", "ClearTask Taskhandle3", "CreateTask Taskhandle3",
        "CreateDOChan Taskhandle3 Dev1/port0/line3 '' 1", "SetDOOutputDriveType Taskhandle3 Dev1/port0/line3 12573",
        Write(3, 0)}},
      {"input, falling edges", 20, false, false, 2,
       {"StopTask Taskhandle20", "ClearTask Taskhandle20", "CreateTask Taskhandle20",
        "CreateDIChan Taskhandle20 Dev1/port2/line4 '' 1"}},
      {"input, rising edges", 13, false, false, 3,
       {"StopTask Taskhandle13", "ClearTask Taskhandle13", "CreateTask Taskhandle13",
        "CreateDIChan Taskhandle13 Dev1/port1/line5 '' 1"}},
  };
  for (const Case& c : cases) {
    sim.ClearLog();
    if (c.output)
      dev.ConfigureOutputLine(c.flag, c.line);
    else
      dev.ConfigureInputLine(c.line);
    EXPECT_EQ(sim.Log(), c.calls) << c.what;
    EXPECT_EQ(dev.GetLinePolarity(c.line), c.polarity) << c.what;
  }
  // A re-created line is written through its new task.
  sim.ClearLog();
  dev.SetLineActive(3);
  EXPECT_EQ(sim.Log(), std::vector<std::string>{Write(3, 1)});
  sim.QueueReads("Dev1/port2/line4", {0});
  EXPECT_FALSE(dev.ReadInputEdge(20));  // recorded level 0 from the all-outputs set-up
  // The first read of 1 only raises the recorded level; the 0 after it is then a falling edge.
  sim.QueueReads("Dev1/port2/line4", {1, 0});
  EXPECT_FALSE(dev.ReadInputEdge(20));
  EXPECT_TRUE(dev.ReadInputEdge(20));
}

TEST(DaqmxDigitalDevice, FindsTheFirstUsb6501AmongSeveralDevices) {
  SimSystem sim;
  // Dev1 is skipped for its product type, and the search stops at Dev2 although Dev3 matches too.
  sim.Reset("Dev1, Dev2, Dev3", {{"Dev1", "USB-6008"}, {"Dev2", "USB-6501"}, {"Dev3", "USB-6501"}});
  DaqmxDigitalDevice dev;
  ASSERT_TRUE(dev.OpenWithAllOutputs());
  EXPECT_EQ(dev.GetDeviceName(), "Dev2");
  const std::vector<std::string> log = sim.Log();
  ASSERT_GE(log.size(), 25u);
  // Index 24 follows the 24 task creations, so this is the first call that names the device.
  EXPECT_EQ(log[24], "CreateDOChan Taskhandle0 Dev2/port0/line0 '' 1");
}

TEST(DaqmxDigitalDevice, FailuresLeaveTheDeviceNotReady) {
  struct Case {
    const char* what;
    const char* names;
    std::vector<std::pair<std::string, std::string>> types;
    int failTask;
    // The record has to end with these calls: after the sixth task fails it is stopped and
    // cleared, and no further task is created.
    std::vector<std::string> tail;  // last calls
  } cases[] = {
      {"no USB-6501", "Dev1", {{"Dev1", "USB-6008"}}, -1, {}},
      {"no devices", "", {}, -1, {}},
      {"task creation fails", "Dev1", {{"Dev1", "USB-6501"}}, 5,
       {"CreateTask Taskhandle5", "StopTask Taskhandle5", "ClearTask Taskhandle5"}},
  };
  for (const Case& c : cases) {
    // Declared before the device, so it is destroyed after it and the simulated system is still
    // there when the device goes.
    SimSystem sim;
    sim.Reset(c.names, c.types, c.failTask);
    DaqmxDigitalDevice dev;
    EXPECT_FALSE(dev.OpenWithMixedLines()) << c.what;
    EXPECT_TRUE(dev.IsLibraryPresent()) << c.what;
    EXPECT_FALSE(dev.IsDeviceFound()) << c.what;
    EXPECT_EQ(dev.GetLineCount(), 0) << c.what;
    const std::vector<std::string> log = sim.Log();
    EXPECT_EQ(Tail(log, log.size() - c.tail.size()), c.tail) << c.what;
    // After a failed opening, writes, resets, re-creation and reads must all stop short of the
    // library.
    sim.ClearLog();
    dev.SetLineActive(6);
    dev.ResetAllLines();
    dev.ConfigureOutputLine(true, 2);
    EXPECT_FALSE(dev.ReadInputEdge(20));
    EXPECT_TRUE(sim.Log().empty()) << c.what;
  }
}

TEST(DaqmxDigitalDevice, WithoutTheLibraryEveryCallIsHarmless) {
  // ReportDigitalDeviceState is not handed a log, yet its message is read back from this object,
  // so it must exist before the report is made.
  ZorvLog log;
  // No simulated system, and NI's library is not installed here.
  struct NoSimulatedSystem {
    NoSimulatedSystem() { nidaqmx::sim::Install(devices::SimDaqmxDesc{}); }
    ~NoSimulatedSystem() { nidaqmx::sim::Install(std::nullopt); }
  } none;
  // The test holds only where the real library is absent; with it installed, the opening could
  // find a device.
  ASSERT_FALSE(QFileInfo::exists(QString::fromLatin1(nidaqmx::kLibraryPath)));
  DaqmxDigitalDevice dev;
  EXPECT_FALSE(dev.OpenWithAllOutputs());
  EXPECT_FALSE(dev.IsLibraryPresent());
  EXPECT_FALSE(dev.IsDeviceFound());
  EXPECT_EQ(dev.GetLineCount(), 0);
  // Both ends of the range, one line beyond each end, and an active-high output and an input
  // between them.
  for (int line : {-1, 0, 6, 12, 23, 24}) {
    dev.SetLineActive(line);
    dev.SetLineInactive(line);
    dev.SetLineIdleForMode(1, line);
    EXPECT_FALSE(dev.IsLineActive(line));
    EXPECT_FALSE(dev.ReadInputEdge(line));
    dev.ConfigureOutputLine(true, line);
    dev.ConfigureInputLine(line);
    dev.SetLineAssigned(line, true);
    dev.ClearLineEntry(line);
  }
  dev.ResetAllLines();
  // The tables are still kept: line 0 took its flag-set polarity.
  EXPECT_EQ(dev.GetLinePolarity(0), 0);
  EXPECT_EQ(dev.GetLinePolarity(3), 1);
  EXPECT_EQ(dev.GetLinePolarity(99), -1);

  ReportDigitalDeviceState(dev);
  ASSERT_GE(log.GetLastIndex(), 0);
  EXPECT_EQ(log.GetCode(log.GetLastIndex()), "C989");
  EXPECT_TRUE(log.GetMessage(log.GetLastIndex()).startsWith("NI-DAQmx drivers are probably not installed"));

  // The library is there but the device is not: C990.
  SimSystem sim;
  sim.Reset("Dev1", {{"Dev1", "USB-6008"}});
  DaqmxDigitalDevice other;
  // The result is not checked, as the opening is meant to fail here: the library answers but no
  // product matches.
  other.OpenWithAllOutputs();
  ReportDigitalDeviceState(other);
  EXPECT_EQ(log.GetCode(log.GetLastIndex()), "C990");
  EXPECT_EQ(log.GetMessage(log.GetLastIndex()),
            "No digital output device found. Output lines for the tracking events will be ignored.");
}

TEST(DaqmxDigitalDevice, LineTableEntries) {
  SimSystem sim;
  DaqmxDigitalDevice dev;
  ASSERT_TRUE(dev.OpenWithAllOutputs());
  dev.SetLineAssigned(7, true);
  dev.SetLineActive(7);
  EXPECT_EQ(dev.GetLineEntry(7).assigned, 1);
  EXPECT_EQ(dev.GetLineEntry(7).level, 1);
  dev.ClearLineEntry(7);
  EXPECT_EQ(dev.GetLineEntry(7).assigned, 0);
  EXPECT_EQ(dev.GetLineEntry(7).level, 0);
  dev.SetLinePolarity(7, 0);
  dev.SetLinePolarity(40, 0);  // ignored
  EXPECT_EQ(dev.GetLinePolarity(7), 0);

  // Clearing the table records resting levels without writing.
  dev.SetLinePolarity(20, kLineInputFallingEdge);
  for (int n : {3, 7, 20})
    dev.SetLineAssigned(n, true);
  sim.ClearLog();
  dev.ClearLineTable();
  EXPECT_TRUE(sim.Log().empty());
  struct Case {
    int line;
    uint8_t level;
  } cases[] = {{3, 0}, {7, 1}, {20, 1}, {21, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(dev.GetLineEntry(c.line).assigned, 0) << c.line;
    EXPECT_EQ(dev.GetLineEntry(c.line).level, c.level) << c.line;
  }
  // The recorded level is 1, but for an active-low line that is the inactive state.
  EXPECT_FALSE(dev.IsLineActive(7));
}

TEST(DigitalLineChoices, OutputAndInputLists) {
  struct Out {
    int choice;
    int line;
    const char* name;
  } outs[] = {{0, 5, "LTO1"}, {1, 4, "LTO2"}, {5, 0, "LTO6"},  {6, 11, "HTO1"},
              {11, 6, "HTO6"}, {12, -1, "N/A"}, {-1, -1, "N/A"}};
  for (const Out& o : outs) {
    EXPECT_EQ(ChoiceToOutputLine(o.choice), o.line) << o.choice;
    EXPECT_EQ(OutputLineShortName(o.line), o.name) << o.line;
    if (o.line >= 0) {
      EXPECT_EQ(OutputLineToChoice(o.line), o.choice + 2) << o.line;
    }
  }
  for (int line : {-1, 12, 23, 40})
    EXPECT_EQ(OutputLineToChoice(line), 1) << line;
  EXPECT_EQ(OutputLineShortName(12), "N/A");

}

#include "events/EventEvaluation.h"

TEST(DaqmxDigitalDevice, EventDrivesALowTrueLine) {
  SimSystem sim;
  DaqmxDigitalDevice dev;
  ASSERT_TRUE(dev.OpenWithMixedLines());
  EXPECT_EQ(sim.Log().back(), Write(11, 0));
  EXPECT_EQ(sim.Log()[72], Write(0, 1));  // "LTO6" rests high
  sim.ClearLog();
  ZQM_TrackEvent ev;
  ev.bitNumber = 0;
  // "High to low", the level the panes give an active-low line: low while
  // the event holds, back high after.
  ev.signalType = kSignalLevelRestingActive;
  EventFrameContext ctx;
  ctx.frameRate = 25;
  ctx.lines = &dev;
  // Two frames in a row hold, 0.04 s apart as at 25 frames a second, to show that the line is
  // driven when the event starts and not on each frame.
  for (double t : {1.0, 1.04}) {
    ctx.frameTime = t;
    UpdateEventLiveBlock(ev, ctx, EventReading::kHolds, 5.0f, 5.0f, 0);
  }
  ctx.frameTime = 1.08;
  UpdateEventLiveBlock(ev, ctx, EventReading::kDoesNotHold, 5.0f, 5.0f, 0);
  // One write at the start and one at the end; the second holding frame adds none.
  EXPECT_EQ(sim.Log(), (std::vector<std::string>{Write(0, 0), Write(0, 1)}));
}

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// The lines file's entries: (time, channel, level) per line.
struct LineChange {
  QDateTime time;
  QString channel;
  int level = -1;
};
std::vector<LineChange> ReadLinesFile(const QString& path) {
  std::vector<LineChange> out;
  QFile f(path);
  // A lines file that cannot be opened gives an empty list, so the caller's check of the size
  // fails.
  if (!f.open(QIODevice::ReadOnly)) return out;
  static const QRegularExpression line(
      QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6}) (Dev1/port\\d/line\\d) ([01])$"));
  for (const QString& l : QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QRegularExpressionMatch m = line.match(l);
    // A line in another format fails the test and is left out, instead of being turned into an
    // entry with a wrong level.
    EXPECT_TRUE(m.hasMatch()) << l.toStdString();
    if (!m.hasMatch()) continue;
    // Qt reads milliseconds: the microseconds' last three digits go.
    out.push_back({QDateTime::fromString(m.captured(1).left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                   m.captured(2), m.captured(3).toInt()});
  }
  return out;
}

// Writes one byte per port, bit k being line k of that port. QSaveFile replaces the file in one
// step at the commit, so a reader does not meet a half-written one. The function returns void
// because the ASSERT macros need that, and a failed one leaves only this function.
void WriteInputs(const QString& path, std::array<uint8_t, 3> ports) {
  QSaveFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(reinterpret_cast<const char*>(ports.data()), 3);
  ASSERT_TRUE(f.commit());
}

}  // namespace

// The NI-DAQmx system a devices file describes, as a user watches it: the
// lines file gets one line per change of a line's level (the first level of
// each line at the open), with the local time; a level written again adds
// nothing; the next open appends. The inputs file's bits are the input
// lines' levels, and while it is missing nothing is read.
TEST(DaqmxDigitalDevice, TheDevicesFilesLinesAndInputsFiles) {
  const QString folder = QDir::homePath() + QStringLiteral("/lines-and-inputs");
  // The lines file is appended to, so what an earlier run left would spoil the counts below.
  QDir(folder).removeRecursively();
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString devices = folder + QStringLiteral("/devices.ini"), lines = folder + QStringLiteral("/lines.txt"),
                inputs = folder + QStringLiteral("/inputs");
  {
    // The block closes the file, and so writes it out, before the device opens and reads it.
    QFile f(devices);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[nidaqmx]\ndevices=Dev1\nlines=%1\ninputs=%2\n").arg(lines, inputs).toLatin1());
  }
  qputenv("MORVEXA_DEVICES", devices.toLocal8Bit());
  // Removes the variable on each way out, also when an ASSERT returns early, so later tests in the
  // process do not read this devices file.
  struct Unset {
    ~Unset() { qunsetenv("MORVEXA_DEVICES"); }
  } unset;
  // A millisecond of slack on both sides, because the times read from the file are cut to whole
  // milliseconds.
  const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
  DaqmxDigitalDevice dev;
  ASSERT_TRUE(dev.OpenWithMixedLines());
  std::vector<LineChange> shown = ReadLinesFile(lines);
  ASSERT_EQ(shown.size(), 12u);  // the outputs at rest: 0..5 high, 6..11 low
  for (int n = 0; n < 12; ++n) {
    EXPECT_EQ(shown[size_t(n)].channel, QString::fromStdString(Channel("Dev1", n)));
    EXPECT_EQ(shown[size_t(n)].level, n <= 5 ? 1 : 0) << n;
  }
  dev.SetLineActive(6);
  dev.SetLineActive(6);
  dev.SetLineActive(0);
  dev.SetLineInactive(6);
  dev.ResetAllLines();
  shown = ReadLinesFile(lines);
  const std::vector<std::pair<QString, int>> changes = {
      {"Dev1/port0/line6", 1}, {"Dev1/port0/line0", 0}, {"Dev1/port0/line6", 0}, {"Dev1/port0/line0", 1}};
  ASSERT_EQ(shown.size(), 12 + changes.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ(shown[12 + i].channel, changes[i].first) << i;
    EXPECT_EQ(shown[12 + i].level, changes[i].second) << i;
  }
  const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_TRUE(shown[i].time >= before && shown[i].time <= after) << i;
    if (i > 0) {
      EXPECT_GE(shown[i].time, shown[i - 1].time) << i;
    }
  }

  // Inputs: lever on line 12 (rising edges), door on line 21 (falling).
  EXPECT_FALSE(dev.ReadInputEdge(12));  // no file: nothing connected
  EXPECT_FALSE(dev.ReadInputEdge(21));
  EXPECT_EQ(dev.GetLineEntry(21).level, 1);
  WriteInputs(inputs, {0x00, 0x10, 0x3F});
  EXPECT_TRUE(dev.ReadInputEdge(12));
  EXPECT_FALSE(dev.ReadInputEdge(12));
  EXPECT_FALSE(dev.ReadInputEdge(21));
  WriteInputs(inputs, {0x00, 0x10, 0x1F});
  EXPECT_TRUE(dev.ReadInputEdge(21));
  EXPECT_FALSE(dev.ReadInputEdge(21));

  // The next start appends its own first levels.
  dev.Close();
  ASSERT_TRUE(dev.OpenWithAllOutputs());
  // The 16 entries so far stay, and all 24 lines add a first level, even those whose level is the
  // same as before the close.
  EXPECT_EQ(ReadLinesFile(lines).size(), 16u + 24u);
}

// NI's library is taken only with every entry point the lines use: a
// library without them is refused, naming the first one missing.
TEST(NiDaqmxLibrary, ALibraryWithoutTheEntryPointsIsNotUsed) {
  nidaqmx::NiDaqmxLibrary lib;
  // The maths library loads well enough but has none of the entry points, so this reaches the
  // check for them and not a failure to load.
  EXPECT_FALSE(lib.Load(QStringLiteral("libm.so.6")));
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_EQ(lib.ErrorText(), QStringLiteral("missing entry point DAQmxGetSystemInfoAttribute"));
  EXPECT_EQ(lib.WriteDigitalLines, nullptr);
  // Here the file itself is missing. Only the presence of an error text is checked, not its
  // wording.
  EXPECT_FALSE(lib.Load(QStringLiteral("/nonexistent/libnidaqmx.so")));
  EXPECT_FALSE(lib.ErrorText().isEmpty());
}
