// Bringing an experiment of an earlier format to 4.1.3 in place, one step per
// format: 4.1.1 gives every session its arena-and-zones file, 4.1.2 brings
// overlays and per-session calibration files, 4.1.3 turns the overlays'
// settings into the binary form and gives each overlay its analysis files.
// A step writes its new files wholly, keeps the old experiment file and
// index until both replacements and the catalogue are in place, and only
// then removes the originals it copied; a failure removes what the step
// made and leaves the old version readable.
#pragma once

#include <functional>
#include <string>

class ZQM_ExperimentList;

// What the steps need of the settings and analysis rooms.
struct ConversionHooks {
  // Step 3: the text settings at the path loaded into the program (the
  // list's settings-conversion flag is set meanwhile); false: unreadable.
  std::function<bool(const std::string& path)> loadTextSettings;
  // Step 3: the program's settings written in the binary form (and the
  // settings index rebuilt from them); false: not written.
  std::function<bool(const std::string& path)> saveBinarySettings;
  // Step 3: the overlay's analysis-parameters and excluded-sessions files.
  std::function<bool(const std::string& path)> writeAnalysisParameters;
  std::function<bool(const std::string& path)> writeExcludedSessions;
  // After step 3: the experiment's settings loaded again (the list's
  // reading-session-arenas flag is set meanwhile).
  std::function<void()> loadExperimentSettings;
};

// Each acts on the list's current experiment (nothing without one). False,
// with the reason in `error`, when the step failed; the experiment then
// keeps its former version, in memory and on disk.
bool ConvertTo411(ZQM_ExperimentList& list, const ConversionHooks& hooks, std::string& error);
bool ConvertTo412(ZQM_ExperimentList& list, const ConversionHooks& hooks, std::string& error);
bool ConvertTo413(ZQM_ExperimentList& list, const ConversionHooks& hooks, std::string& error);
// The steps the current experiment's version needs, in order; stops at the
// first failure. True when nothing failed (also when nothing was needed).
bool ConvertCurrentExperiment(ZQM_ExperimentList& list, const ConversionHooks& hooks, std::string& error);

// The name a session file takes from its video file's: what stands before
// the first "." and the extension, cut to 40 characters.
std::string DerivedFileName(const std::string& videoFileName, const char* extension);
