/*
 * Loads the experiments of a recording folder and answers questions about the current one.
 * ReadFolder empties the list, gathers candidate folders, passes each one that has the needed
 * files to ReadExperiment and sorts the result by number. ReadExperiment builds an experiment
 * apart and adds it to the list as its last step, so a refused one leaves only a message behind.
 * The counts per source and the analysis interval are derived from the current experiment;
 * ReadFolder does not refresh them, so their own methods must run after the current experiment
 * changes.
 */
#include "experiments/ZQM_ExperimentList.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/ZorvLog.h"
#include "experiments/ExperimentFiles.h"
#include "experiments/ExperimentPaths.h"
#include "experiments/ExperimentSources.h"
#include "platform/AtomicFile.h"

namespace fs = std::filesystem;

// A null argument selects the program's own sources. Only the pointer is kept, so an object passed
// in must outlive the list.
ZQM_ExperimentList::ZQM_ExperimentList(ExperimentSources* sources)
    : sources_(sources ? sources : &ProgramExperimentSources()) {}

ZQM_ExperimentList::~ZQM_ExperimentList() { ClearExperiments(); }

ZQM_Experiment* ZQM_ExperimentList::GetCurrentExperiment() const {
  // Covers both -1, which means no current experiment, and an index past the end.
  if (currentExperimentIndex < 0 || size_t(currentExperimentIndex) >= experiments.size()) return nullptr;
  return experiments[size_t(currentExperimentIndex)].get();
}

bool ZQM_ExperimentList::ContainsExperiment(const std::string& name) const {
  return std::any_of(experiments.begin(), experiments.end(), [&](const auto& e) { return e->name == name; });
}

bool ZQM_ExperimentList::CurrentExperimentHasSessions() const {
  const ZQM_Experiment* e = GetCurrentExperiment();
  return e && !e->sessions.empty();
}

// Not the negation of CurrentExperimentHasSessions: without a current experiment both return
// false.
bool ZQM_ExperimentList::CurrentExperimentHasNoSessions() const {
  const ZQM_Experiment* e = GetCurrentExperiment();
  return e && e->sessions.empty();
}

int32_t ZQM_ExperimentList::CountExcludedSessions() const {
  const ZQM_Experiment* e = GetCurrentExperiment();
  if (!e) return 0;
  return int32_t(std::count_if(e->sessions.begin(), e->sessions.end(), [](const auto& s) { return !s->includedInAnalysis; }));
}

// An experiment of version 4.0 reports false whatever its sessions' flags say.
bool ZQM_ExperimentList::AnySessionArenaChanged() const {
  const ZQM_Experiment* e = GetCurrentExperiment();
  return e && e->IsVersion41OrLater() &&
         std::any_of(e->sessions.begin(), e->sessions.end(), [](const auto& s) { return s->arenaChanged != 0; });
}

bool ZQM_ExperimentList::AnySessionArenaFileProblem() const {
  const ZQM_Experiment* e = GetCurrentExperiment();
  return e && e->IsVersion41OrLater() &&
         std::any_of(e->sessions.begin(), e->sessions.end(), [](const auto& s) { return s->arenaFileProblem != 0; });
}

// Compares the open panes and views with sessionsPerSource, which must be up to date.
bool ZQM_ExperimentList::NeedsSourcePaneUpdate(const std::function<bool(int32_t)>& sourcePaneOpen,
                                               const std::function<bool(int32_t)>& videoViewExists) const {
  const int32_t n = std::min(sources_->GetSourceCount(), int32_t(kMaxSources));
  for (int32_t i = 0; i < n; ++i) {
    const bool pane = sourcePaneOpen(i), view = videoViewExists(i);
    // A source with sessions needs both its pane and its view, one without sessions needs neither.
    // With 3 sessions, an open pane and no view, the answer is true.
    if (sessionsPerSource[size_t(i)] != 0 ? (!pane || !view) : (pane || view)) return true;
  }
  return false;
}

void ZQM_ExperimentList::ClearExperiments() {
  // The indices are reset before the elements go, so GetCurrentExperiment returns null while the
  // list is being emptied.
  currentExperimentIndex = -1;
  currentOverlayIndex = -1;
  while (!experiments.empty()) experiments.pop_back();
}

// Swaps neighbours and steps back after each swap: 3, 1, 2 becomes 1, 3, 2 and then 1, 2, 3. Equal
// numbers are not swapped and keep their order. currentExperimentIndex is not adjusted and may
// point to another experiment afterwards.
void ZQM_ExperimentList::SortExperimentsByNumber() {
  size_t i = 0;
  while (i + 1 < experiments.size()) {
    if (experiments[i + 1]->number < experiments[i]->number) {
      std::swap(experiments[i], experiments[i + 1]);
      if (i > 0) --i;
    } else {
      ++i;
    }
  }
}

void ZQM_ExperimentList::CountSessionsPerSource() {
  sessionSourceCount = 1;
  sessionsPerSource.fill(0);
  const ZQM_Experiment* e = GetCurrentExperiment();
  if (!e || e->sessions.empty()) return;
  int32_t highest = 0;
  for (const auto& s : e->sessions) {
    // The index comes from a file and would otherwise reach past the array.
    if (s->sourceIndex >= kMaxSources) continue;
    ++sessionsPerSource[s->sourceIndex];
    highest = std::max(highest, int32_t(s->sourceIndex));
  }
  // This is the highest used source plus one, not the number of different sources: sessions on
  // sources 0 and 2 give 3, or 2 when the program has only two sources. It is at least 1.
  sessionSourceCount = std::max(1, std::min(highest + 1, sources_->GetSourceCount()));
}

// Stands in for CountSessionsPerSource with a given number of sources: n = 2 marks the first two
// with 1 and the rest with 0. The ones are marks, not real session counts, which is enough for
// NeedsSourcePaneUpdate.
void ZQM_ExperimentList::SetSessionSourceCount(int32_t n) {
  sessionSourceCount = n;
  for (int32_t i = 0; i < kMaxSources; ++i) sessionsPerSource[size_t(i)] = i < n ? 1 : 0;
}

// Starts from 0:00:00 to 0:01:00 and replaces the end with the length of the first session
// included in the analysis. Without a current experiment the interval stays untouched.
void ZQM_ExperimentList::SetIntervalToFirstSessionDuration() {
  const ZQM_Experiment* e = GetCurrentExperiment();
  if (!e) return;
  AnalysisInterval& a = analysisInterval;
  a.startHours = a.startMinutes = a.startSeconds = 0;
  a.endHours = 0;
  a.endMinutes = 1;
  a.endSeconds = 0;
  if (!e->sessions.empty()) {
    // Stays 0 when every session is excluded, so the first session then gives the length.
    size_t first = 0;
    for (size_t i = 0; i < e->sessions.size(); ++i)
      if (e->sessions[i]->includedInAnalysis) {
        first = i;
        break;
      }
    const double d = e->GetSessionDuration(int32_t(first), ExperimentFolder(*e));
    // Without a readable track file the whole-session default stands,
    // rather than an end before the start.
    if (d >= 0.0) {
      // A duration of 3725.8 s gives 1 hour, a remainder of 125.8, then 2 minutes and 5 seconds;
      // the fraction is dropped.
      const double h = std::floor(d / 3600.0);
      const double r = d - 3600.0 * h;
      const double m = std::floor(r / 60.0);
      a.endHours = int32_t(h);
      a.endMinutes = int32_t(m);
      a.endSeconds = int32_t(std::floor(r - 60.0 * m));
    }
  }
  // Runs once start and end are final, for the default as well as for a measured length.
  a.UpdateSeconds();
  a.wholeSession = true;
}

// Relies on recordingFolder_ ending with '/', which ReadFolder sees to.
std::string ZQM_ExperimentList::ExperimentFolder(const ZQM_Experiment& e) const {
  return recordingFolder_ + e.name + "/";
}

void ZQM_ExperimentList::ReadFolder(const std::string& folder) {
  ClearExperiments();
  leftOut_.clear();
  // Kept even when the folder turns out not to exist; the list is then simply empty.
  recordingFolder_ = folder;
  if (!recordingFolder_.empty() && recordingFolder_.back() != '/') recordingFolder_ += '/';
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  // Resolved in full, so that it compares with the resolved targets of links below.
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return;
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code: a failure on one entry must not land in ec, which would end the whole
    // scan.
    std::error_code e2;
    if (!it->is_directory(e2)) continue;
    if (it->is_symlink(e2)) {
      // A link may stand for an experiment folder, but only for one inside
      // the recording folder.
      const fs::path target = fs::canonical(it->path(), e2);
      if (e2) continue;
      // With root /rec, a target /rec/A gives "A" and is accepted, /other gives "../other" and is
      // skipped, and the root itself gives ".".
      const fs::path rel = target.lexically_relative(root);
      if (rel.empty() || *rel.begin() == ".." || rel == ".") continue;
    }
    names.push_back(it->path().filename().string());
  }
  // Makes the result independent of the directory's own order, also among experiments with the
  // same number.
  std::sort(names.begin(), names.end());  // byte-wise
  for (const std::string& n : names) {
    if (ContainsExperiment(n)) continue;
    const std::string sub = recordingFolder_ + n + "/";
    const std::string xf = sub + n + ".tvxf", xi = sub + n + ".tvif", ov = sub + n + ".tvov", st = sub + n + ".tvst";
    // A folder without both files is no experiment and is passed over without a message in
    // leftOut_.
    if (!fs::exists(xf, ec) || !fs::exists(xi, ec)) continue;
    // One with both a settings file and a catalogue is read once, with the
    // catalogue.
    if (fs::exists(ov, ec))
      ReadExperiment(sub, n, xf, xi, ov);
    else if (fs::exists(st, ec))
      ReadExperiment(sub, n, xf, xi, std::string());
  }
  SortExperimentsByNumber();
}

bool ZQM_ExperimentList::ReadExperiment(std::string folder, std::string name, std::string experimentPath,
                                        std::string indexPath, std::string cataloguePath) {
  // Each refusal is logged and kept for the user; the files stay as they
  // are, and an experiment read in part is never listed (whatever the
  // program writes for a listed experiment starts from what it read).
  auto leaveOut = [&](const char* code, const std::string& path, const std::string& why) {
    // Returns false so that each refusal can end ReadExperiment in the same statement.
    ZORV_LOG(code, "Experiment \"%s\" left out: \"%s\" %s", name.c_str(), path.c_str(), why.c_str());
    leftOut_.push_back(std::string(code) + " Experiment \"" + name + "\" was not opened: \"" + path + "\" " + why + ".");
    return false;
  };
  std::vector<uint8_t> xf, xi;
  if (platform::ReadWholeFile(experimentPath, kMaxExperimentFileSize, xf) != platform::FileReadResult::Ok)
    return leaveOut("C870", experimentPath, "cannot be read");
  if (platform::ReadWholeFile(indexPath, kMaxExperimentFileSize, xi) != platform::FileReadResult::Ok)
    return leaveOut("C870", indexPath, "cannot be read");
  auto e = std::make_unique<ZQM_Experiment>();
  // Taken from the folder, because ExperimentFolder builds the path back from this name.
  e->name = name;
  auto cutShort = [&](const std::string& path, size_t bytes, ExperimentFileStatus st) {
    return leaveOut("C871", path, std::string("is cut short (") + std::to_string(bytes) + " bytes): " +
                                      ExperimentFileStatusText(st));
  };
  // The head comes first, since the version checks below and the reading of session records depend
  // on it.
  ExperimentFileStatus st = ParseExperimentHead(xf, *e);
  if (st != ExperimentFileStatus::Ok) return cutShort(experimentPath, xf.size(), st);
  std::vector<SessionIndexEntry> entries;
  st = ParseSessionIndex(xi, entries);
  if (st != ExperimentFileStatus::Ok) return cutShort(indexPath, xi.size(), st);
  const int32_t sourceCount = sources_->GetSourceCount();
  const std::string master = folder + "Overlays/0/";
  for (size_t i = 0; i < entries.size(); ++i) {
    bool cut = false;
    // A null result has two meanings, told apart by cut: a record running past the end refuses the
    // whole experiment, any other null only skips this entry.
    std::unique_ptr<ZQM_Trial> s = ParseSessionRecord(xf, *e, entries[i], &cut);
    if (cut)
      return leaveOut("C871", experimentPath,
                      "is cut short (" + std::to_string(xf.size()) + " bytes): it ends before the end of session " +
                          std::to_string(i + 1) + " of the " + std::to_string(entries.size()) + " its index lists");
    if (!s) continue;  // another number or marker 0: the entry stands for no session
    // From here on the checks only ever clear the flag, so an exclusion stored in the file stands.
    // The session itself stays in the list. With two sources, a sourceIndex of 2 is excluded.
    if (s->sourceIndex >= sourceCount) s->includedInAnalysis = 0;
    // Version 4.1.1 has the arena file checked in the experiment folder; from 4.1.2 on, the arena
    // and calibration files are looked for in Overlays/0/. Older versions get neither check.
    if (e->IsVersion411()) {
      if (ExistsUnreadable(folder, s->arenaFileName)) s->includedInAnalysis = 0;
    } else if (e->IsVersionAbove411()) {
      if (ExistsUnreadable(master, s->arenaFileName) || ExistsUnreadable(master, s->calibrationFileName))
        s->includedInAnalysis = 0;
    }
    // Applies to every version: a session without its track file cannot be analysed.
    if (!BareFileExists(folder, s->trackFileName)) s->includedInAnalysis = 0;
    e->sessions.push_back(std::move(s));
  }
  if (!cataloguePath.empty() && e->IsVersionAbove411()) {
    std::vector<uint8_t> ov;
    if (platform::ReadWholeFile(cataloguePath, kMaxExperimentFileSize, ov) == platform::FileReadResult::Ok) {
      std::vector<std::unique_ptr<ZQM_Overlay>> overlays;
      // Parsed into a local list that is moved into the experiment only when it was read whole.
      st = ParseOverlayCatalogue(ov, overlays);
      // The overlay commands write the catalogue whole from what was read:
      // one read in part would lose the overlays it no longer lists.
      if (st != ExperimentFileStatus::Ok) return cutShort(cataloguePath, ov.size(), st);
      e->overlays = std::move(overlays);
    }
  }
  // Must come before the push, which moves e away and leaves it null.
  GetNextSessionNumber(*e);
  experiments.push_back(std::move(e));
  return true;
}

// Sets nextFileNumber to one more than the highest number among today's video and track files in
// the experiment folder. An unreadable folder, or one without such files, gives 1.
void ZQM_ExperimentList::GetNextSessionNumber(ZQM_Experiment& e) const {
  const QDate d = today_();
  char d8[16];
  // Always eight digits, year, month and day, to match the eight characters compared below.
  std::snprintf(d8, sizeof d8, "%04d%02d%02d", d.year() % 10000, d.month(), d.day());
  int32_t highest = 0;
  std::error_code ec;
  for (fs::directory_iterator it(ExperimentFolder(e), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (it->is_directory(e2)) continue;
    const std::string file = it->path().filename().string();
    if (file.compare(0, 8, d8) != 0) continue;
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    std::string ext = file.substr(dot + 1);
    // Makes .avi and .AVI count alike; the cast is needed because toupper is undefined for
    // negative char values.
    for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (ext != "AVI" && ext != "TVTK") continue;
    const std::string base = file.substr(0, dot);
    // Up to five characters after the date: "00012" counts as 12 and makes 13 the next number. A
    // name with nothing or no digits there counts as 0.
    const std::string digits = base.size() > 8 ? base.substr(8, 5) : std::string();
    highest = std::max(highest, int32_t(std::atoi(digits.c_str())));
  }
  e.nextFileNumber = highest + 1;
}

// Built on the first call and kept until exit, so the reference stays valid.
ZQM_ExperimentList& MainExperimentList() {
  static ZQM_ExperimentList list;
  return list;
}

// A separate object from the main list, so reading another folder here leaves the main list's
// experiments and current index alone.
ZQM_ExperimentList& BrowsingExperimentList() {
  static ZQM_ExperimentList list;
  return list;
}
