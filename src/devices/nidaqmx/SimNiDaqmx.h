// The simulated NI-DAQmx system behind the layer, chosen by the devices
// file's [nidaqmx] section: the ten entry points the digital lines use, over
// the devices the section lists. Every level written to a line is kept,
// and each change is appended to the section's lines file (the local time,
// the channel, the level), so a user can watch the lines; the input lines
// read their levels from the section's inputs file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/SimDeviceConfig.h"

namespace nidaqmx {
class NiDaqmxLibrary;
}

namespace nidaqmx::sim {

// Starts the simulated system for one open of the digital lines: its
// description read from the devices file (or the one installed), its tasks,
// records and queued reads cleared, its lines file opened. False, and
// nothing started, when no simulated system is described.
bool Start();
// Closes the lines file; the records stay until the next start.
void Stop();
// Points every entry point of `lib` at the simulated system.
void Bind(NiDaqmxLibrary& lib);

// Tests: the system described by `desc` instead of the devices file's, or
// the devices file's again (nullopt), from the next start on.
void Install(const std::optional<devices::SimDaqmxDesc>& desc);

// One line write as the system saw it: the channel ("Dev1/port0/line3"),
// the level and the moment (steady clock, nanoseconds).
struct LineWrite {
  std::string channel;
  uint8_t level = 0;
  int64_t stampNs = 0;
};
// Every write since the start or the last ClearRecord, oldest first.
std::vector<LineWrite> Writes();
// Every call that made or used a task, one text each ("CreateTask
// Taskhandle0", "Write Dev1/port0/line0 1 samples 1 auto 1 timeout 0 layout
// 0", ...), since the start or the last ClearRecord.
std::vector<std::string> Calls();
void ClearRecord();
// Levels the next reads of `channel` return, in order, before its inputs
// file is read. A read with neither fails (no sample): the line keeps its
// level.
void QueueReads(const std::string& channel, const std::vector<uint8_t>& levels);

}  // namespace nidaqmx::sim
