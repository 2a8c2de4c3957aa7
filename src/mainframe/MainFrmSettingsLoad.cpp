// CMainFrame: loading a settings file into the sources. The form follows the
// current experiment (binary without one); the file is identified, checked
// when a dialog or an overlay asks for it, applied to the first n sources
// and adapted to the resolution the program runs with now. Every engine
// change holds that engine's lock alone; the settings-loading flags keep
// the frame threads off the sources while they are refilled.
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <mutex>

#include "analysis/AnalysisRun.h"
#include "analysis/ZQM_AnalElem.h"
#include "app/CaptureLog.h"
#include "app/ZorvUtil.h"
#include "app/ZorvLog.h"
#include "arena/ZQM_Arena.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "calib3d/CMrkConnect.h"
#include "engine/SourceEngine.h"
#include "events/ZQM_EventGlobal.h"
#include "experiments/ExperimentPaths.h"
#include "experiments/ExperimentSources.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmSettings.h"
#include "platform/MessageBox.h"
#include "sections/SettingsPersistence.h"
#include "settings/BinaryChunkReader.h"
#include "settings/SettingsFileIo.h"
#include "settings/SettingsIndex.h"
#include "tracking/TrackingModeState.h"
#include "tracking/ZQM_OneRat.h"
#include "video/CameraList.h"
#include "video/SourceThreads.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

// While this is set, LoadSettingsForm identifies a file, remembers its path and returns the
// verdict of the camera check; no source is changed.
std::atomic<bool> g_SettingsCameraCheckOnly{false};

// The first row of the frame threads' hold flags is the settings-loading row.
std::atomic<uint8_t>* SettingsLoadingFlags() { return g_HoldFlags[0]; }

namespace {

using Guard = std::lock_guard<platform::CriticalSection>;

using platform::Warn;

// Shown for a binary file the user chose that fails its check, and for a text file with a bad
// header. Other failures to identify a text file show a C962 text, and the log entry is C962
// either way.
const QString kUnsupportedSettingsFile =
    QStringLiteral("C904 Current Morvexa does not support this version of settings file. Try to read another file.");

// Cuts the path at its first NUL character, since a QString can hold characters behind one while
// the C file functions stop there. "a.tvst" followed by two NULs becomes "a.tvst"; a path without
// a NUL comes back unchanged.
QString TrimAtNul(const QString& path) {
  const int nul = path.indexOf(QChar(0));
  return nul < 0 ? path : path.left(nul);
}

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A frame size read from a file counts only within what any camera gives.
bool PlausibleFrameSize(int w, int h) { return w > 0 && h > 0 && w <= 16384 && h <= 16384; }

// Raises or lowers the settings-loading flag of one slot. With an engine the flag changes under
// that engine's lock, so it cannot flip in the middle of work done under the same lock. A slot
// without an engine has no lock to take, and a slot outside the table is ignored.
void SetLoadingFlag(SourceEngine* e, int slot, bool on) {
  if (slot < 0 || slot >= kMaxSourceSlots) return;
  if (e) {
    Guard g(e->Lock());
    SettingsLoadingFlags()[slot].store(on ? 1 : 0);
  } else {
    SettingsLoadingFlags()[slot].store(on ? 1 : 0);
  }
}

// The message families: "this overlay" while an overlay loads.
QString Family(bool overlay, const char* overlayText, const char* fileText) {
  return QString::fromLatin1(overlay ? overlayText : fileText);
}

// A whole settings file opened for one check step, text or binary.
struct CheckFile {
  // Has to be set before Open, which picks the form by it: a binary file lands whole in bytes, a
  // text file stays open in text.
  bool binary = false;
  std::vector<uint8_t> bytes;
  std::FILE* text = nullptr;
  // Closes the text file on every way out of a check. The object is handed on by reference,
  // because a copy would close the same handle a second time.
  ~CheckFile() {
    if (text) std::fclose(text);
  }
  bool Open(const QString& path) {
    // True says the file could be read, not that its content is a valid settings file;
    // LoadSettingsForm checks that separately.
    if (binary) return ReadSettingsFileBytes(LocalPath(path), bytes) == SettingsError::Ok;
    text = std::fopen(LocalPath(path).c_str(), "rb");
    return text != nullptr;
  }
};

// The frame size the end section of a binary file holds (0, 0 when none).
void ReadBinaryFrameSize(BinarySettingsLoader& loader, std::vector<uint8_t>& bytes, int& w, int& h) {
  // Both sizes start at zero, so a file without the section, or with fewer than the eight bytes of
  // two 32-bit numbers left in it, gives 0x0. The loader is reset on the way, so callers take
  // their own probe result first and call this afterwards.
  w = h = 0;
  platform::ByteReader file(bytes);
  // The loader is the one the real load uses. Its inspect-only mode is switched on for this read
  // and put back as it was found.
  const bool probe = loader.probeOnly();
  loader.SetProbeOnly(true);
  loader.Reset();
  if (loader.ReadCommonSection(file) == SettingsError::Ok &&
      loader.SeekSection(file, uint16_t(1039 + kBinaryTagOffset)) && file.Remaining() >= 8) {
    w = file.I32();
    h = file.I32();
  }
  loader.SetProbeOnly(probe);
}

// A settings file that ends before a save would have ended it: named, and
// nothing of it applied.
void RefuseCutSettingsFile(const QString& path, const QString& where) {
  // The text in "where" completes the sentence "it ends ...", for example "before its last
  // section". "Nothing was changed" holds because LoadSettingsForm calls this before it remembers
  // the path or touches a source. Both arguments go into one arg call, so a "%2" inside the path
  // is not taken for a placeholder.
  Warn(QStringLiteral("C963 Settings file \"%1\" is cut short: it ends %2. It was not loaded and nothing was changed.")
           .arg(path, where));
  ZQM_REPORT("C963", "Settings file \"%s\" is cut short: it ends %s; it was not loaded", path.toLocal8Bit().constData(),
             where.toLocal8Bit().constData());
}

// A box whose text names the file's frame size, then source 0's.
void WarnSizes(const char* text, int fileWidth, int fileHeight, const SettingsTarget& target) {
  // The last two numbers come from the settings target, so a caller must have run
  // BindSettingsTarget before.
  Warn(QString::fromLatin1(text).arg(fileWidth).arg(fileHeight).arg(target.GetImageWidth(0)).arg(
      target.GetImageHeight(0)));
}

}  // namespace

// ---- Helpers --------------------------------------------------------------

void CMainFrame::BindSettingsTarget() {
  // Points the loaders' target at the video sources and engines that exist now; every check and
  // load does this first, as the tables may have changed since the last one. Each slot is read,
  // given its two pointers and written back, which keeps whatever else it holds. A slot without a
  // source or engine gets null there.
  SourceSettingsTarget& target = m_settings->target;
  target.SetConfiguredSourceCount(g_NumSourceSlots);
  for (int i = 0; i < kSourceSlots; ++i) {
    SourceSettingsTarget::Slot slot = target.GetSlot(i);
    slot.video = g_pVideoSources[i].load();
    slot.engine = EngineOf(i);
    target.SetSlot(i, slot);
  }
}

// The mode is kept in two places: the tracking state, when there is one, and the application's
// settings. Change it through this method so that both agree; ApplicationTrackingMode reads the
// second when the first does not exist.
void CMainFrame::SetApplicationTrackingMode(int mode) {
  if (TrackingModeState* state = GetTrackingState()) state->SetTrackingMode(mode);
  m_settings->App().applicationTrackingMode = mode;
}

// The tracking state wins over the copy in the settings, which answers while no tracking state
// exists.
int CMainFrame::ApplicationTrackingMode() const {
  if (TrackingModeState* state = GetTrackingState()) return state->GetTrackingMode();
  return m_settings->App().applicationTrackingMode;
}

// Names the background image that belongs to a settings file and a 0-based source: the last five
// characters (the length of ".tvst") go, then the 1-based source number and ".tvbg" follow.
// "Maze.tvst" with source 0 gives "Maze1.tvbg". The ending is not compared, and a path shorter
// than five characters leaves an empty stem, not a negative length.
QString CMainFrame::MakeBackgroundImagePath(const QString& settingsPath, int source) {
  if (settingsPath.isEmpty()) return QString();
  return settingsPath.left(std::max<qsizetype>(0, settingsPath.size() - 5)) + QString::number(source + 1) +
         QStringLiteral(".tvbg");
}

// Finds the settings file by the experiment's version: newer experiments keep one per overlay
// folder, older ones a single file in the experiment's folder, for which overlayIndex plays no
// part. An index out of range, or a version that fits neither case, gives an empty path, which
// callers must test for.
QString CMainFrame::ExperimentSettingsPathFor(int experimentIndex, int overlayIndex) const {
  ZQM_ExperimentList& list = MainExperimentList();
  if (experimentIndex < 0 || size_t(experimentIndex) >= list.experiments.size()) return QString();
  const ZQM_Experiment& e = *list.experiments[size_t(experimentIndex)];
  const std::string folder = list.ExperimentFolder(e);
  std::string path;
  if (e.IsVersionAbove411()) {
    if (overlayIndex < 0 || size_t(overlayIndex) >= e.overlays.size()) return QString();
    // The index is a position in the overlay list, while the folder goes by the overlay's own
    // number. If the second overlay had number 3, index 1 would lead to the folder of number 3.
    path = JoinBareName(OverlayFolder(folder, e.overlays[size_t(overlayIndex)]->number), e.name + ".tvst");
  } else if (e.IsVersion400() || e.IsVersion41OrLater()) {
    path = JoinBareName(folder, e.name + ".tvst");
  }
  return QFile::decodeName(QByteArray::fromStdString(path));
}

// Empty without a current experiment and, for an experiment with overlay folders, also without a
// current overlay. OnFileRestoreFactorySettings relies on this to skip its save.
QString CMainFrame::GetExperimentSettingsPath() const {
  const ZQM_ExperimentList& list = MainExperimentList();
  return ExperimentSettingsPathFor(list.GetCurrentExperimentIndex(), list.GetCurrentOverlayIndex());
}

// Gives the path of the Master overlay, folder number 0, without looking at the overlay list or
// the current overlay index. CheckExperimentResolution needs that, since SelectExperiment calls it
// before it has chosen an overlay for the new experiment.
QString CMainFrame::GetExperimentMasterSettingsPath(int experimentIndex) const {
  ZQM_ExperimentList& list = MainExperimentList();
  if (experimentIndex < 0 || size_t(experimentIndex) >= list.experiments.size()) return QString();
  const ZQM_Experiment& e = *list.experiments[size_t(experimentIndex)];
  const std::string folder = list.ExperimentFolder(e);
  std::string path;
  if (e.IsVersionAbove411())
    path = JoinBareName(OverlayFolder(folder, 0), e.name + ".tvst");
  else if (e.IsVersion400() || e.IsVersion41OrLater())
    path = JoinBareName(folder, e.name + ".tvst");
  return QFile::decodeName(QByteArray::fromStdString(path));
}

// ---- Checks -----------------------------------------------------------------

bool CMainFrame::CheckTextSettingsAgainstExperiment(const QString& path) { return CheckAgainstExperiment(path, false); }
bool CMainFrame::CheckBinarySettingsAgainstExperiment(const QString& path) { return CheckAgainstExperiment(path, true); }
bool CMainFrame::CheckTextSettingsAgainstCameras(const QString& path) { return CheckAgainstCameras(path, false); }
bool CMainFrame::CheckBinarySettingsAgainstCameras(const QString& path) { return CheckAgainstCameras(path, true); }

// Compares a settings file with what the current experiment runs with, in this order: tracking
// mode, camera type, tracker settings, frame size, frame rate. The first mismatch shows its box
// and ends the check. A file that cannot be opened, or a probe with a negative result, gives false
// without a box. No step applies anything to the sources.
bool CMainFrame::CheckAgainstExperiment(const QString& path, bool binary) {
  BindSettingsTarget();
  const bool overlay = MainExperimentList().IsLoadingOverlay();
  BinarySettingsLoader& bin = m_settings->binaryLoader;
  TextSettingsLoader& txt = m_settings->textLoader;
  // Each step reads the file afresh with the loader in its inspect-only mode.
  auto step = [&](auto&& body) -> int {
    // The file object lives for one step, so each probe starts on a freshly opened file. -1 stands
    // for "could not be opened"; the probes' own answers are 0 and above wherever a box follows.
    CheckFile f;
    f.binary = binary;
    if (!f.Open(path)) return -1;
    SettingsLoaderState* state = nullptr;
    if (binary) {
      platform::ByteReader r(f.bytes);
      // The loader is shared with the real load, so the mode found here is put back once the body
      // has run.
      const bool probe = bin.probeOnly();
      bin.SetProbeOnly(true);
      bin.Reset();
      // Fills the loader's state, which the body receives and the first step reads the tracking
      // mode from. The binary bodies then make a reader of their own that starts again at byte 0.
      bin.ReadCommonSection(r);
      state = &bin.State();
      const int result = body(f, *state);
      bin.SetProbeOnly(probe);
      return result;
    }
    const bool probe = txt.State().probeOnly;
    txt.SetProbeOnly(true);
    txt.Reset();
    // Reads through the same handle the body gets, so the body continues from wherever this left
    // the file.
    txt.ReadCommonSection(f.text);
    state = &txt.State();
    const int result = body(f, *state);
    txt.SetProbeOnly(probe);
    return result;
  };

  // The assignment inside the body keeps the mode for the later tests and is at the same time the
  // step's result. A file that cannot be opened gives -1 and leaves here before fileMode is used.
  int fileMode = 0;
  if (step([&](CheckFile&, SettingsLoaderState& s) { return fileMode = s.trackingMode; }) < 0) return false;
  if (fileMode != ApplicationTrackingMode()) {
    Warn(Family(overlay,
                "Cannot use this overlay, since tracking mode defined there is different from the one in the "
                "currently selected experiment.",
                "Cannot use this settings file, since tracking mode defined in this file is different from the one "
                "in the currently selected experiment."));
    return false;
  }
  // The file's mode equals the application's by now, so this turns down modes 2, 3 and 4 as soon
  // as one such monochrome camera is on the list. Modes below 2 or above 4 go on to the next step.
  if (g_CameraList.GetFireflyMonoCount() >= 1 && fileMode >= 2 && fileMode <= 4) {
    Warn(Family(overlay,
                "Cannot use this overlay, since it is created for tracking mode incompatible with monochrome camera.",
                "Cannot use this settings file, since it is created for tracking mode incompatible with monochrome "
                "camera."));
    return false;
  }
  // The probe's answers are told apart below: 1 for tracker settings that differ, 2 for settings
  // the file lacks, a negative one for a silent refusal. Others let the check go on.
  const int compare = step([&](CheckFile& f, SettingsLoaderState& s) {
    if (binary) {
      platform::ByteReader r(f.bytes);
      return bin.ProbeTrackerSettings(r, s.trackingMode);
    }
    return txt.ProbeTrackerSettings(f.text, s.trackingMode);
  });
  if (compare < 0) return false;
  if (compare == 1) {
    Warn(Family(overlay,
                "Cannot use this overlay, since its tracking settings are different from the ones in the currently "
                "selected experiment.",
                "Cannot use this settings file, since its tracking settings are different from the ones in the "
                "currently selected experiment."));
    return false;
  }
  if (compare == 2) {
    Warn(Family(overlay,
                "Cannot use this overlay. The tracking mode is the same as in the currently selected experiment, "
                "but some tracking settings are missing in this overlay.",
                "Cannot use this settings file. The tracking mode is the same as in the currently selected "
                "experiment, but some tracking settings are missing in this settings file."));
    return false;
  }
  // Filled for a binary file alone, with a second read after the probe. For a text file they stay
  // 0, which is why its box for a different resolution names no numbers.
  int fw = 0, fh = 0;
  const int size = step([&](CheckFile& f, SettingsLoaderState&) {
    if (binary) {
      platform::ByteReader r(f.bytes);
      const int result = bin.ProbeFrameSize(r);
      ReadBinaryFrameSize(bin, f.bytes, fw, fh);
      return result;
    }
    return txt.ProbeFrameSize(f.text);
  });
  if (size < 0) return false;
  SourceSettingsTarget& target = m_settings->target;
  // 0 is the one answer that lets the check go on: 2 means another frame size, 1 means the file
  // holds none, and whatever else comes is refused without a box further down.
  if (size == 2) {
    if (binary)
      WarnSizes(overlay ? "Cannot use this overlay, since it has been created for a different frame resolution "
                          "(%1x%2) than currently selected experiment (%3x%4)."
                        : "Cannot use this settings file, since it has been created for a different frame "
                          "resolution (%1x%2) than currently selected experiment (%3x%4).",
                fw, fh, target);
    else
      Warn(Family(overlay,
                  "Cannot use this overlay, since it has been created for a different frame resolution than "
                  "currently selected experiment.",
                  "Cannot use this settings file, since it has been created for a different frame resolution than "
                  "currently selected experiment."));
    return false;
  }
  if (size == 1) {
    Warn(Family(overlay, "Cannot use this overlay, since it doesn't contain information about frame resolution.",
                "Cannot use this settings file, since it doesn't contain information about frame resolution."));
    return false;
  }
  if (size != 0) return false;
  const int rate = step([&](CheckFile& f, SettingsLoaderState&) {
    if (binary) {
      platform::ByteReader r(f.bytes);
      return bin.ReadFrameRate(r);
    }
    return txt.ReadFrameRate(f.text);
  });
  SourceEngine* first = EngineOf(0);
  // The file's rate must equal the tracking frame rate of source 0. A rate that was read but
  // differs, or a source 0 without an engine to compare with, shows the box; a negative rate,
  // which includes a file that could not be opened, is refused silently.
  if (rate < 0 || !first || rate != first->GetTrackingFrameRate()) {
    if (rate >= 0)
      Warn(Family(overlay,
                  "Cannot use this overlay, since it has been created for a different framerate than currently "
                  "selected experiment.",
                  "Cannot use this settings file, since it has been created for a different framerate than "
                  "currently selected experiment."));
    return false;
  }
  return true;
}

// Tells whether the cameras can work with the file's frame size. Outside camera mode there is
// nothing to compare, so the answer is true before the file is even opened. It uses the scaled
// form of the size probe, where CheckAgainstExperiment uses the plain one.
bool CMainFrame::CheckAgainstCameras(const QString& path, bool binary) {
  if (g_SourceMode.load() != ZQM_VIDEO_SRC_CAMERAS) return true;
  BindSettingsTarget();
  const bool overlay = MainExperimentList().IsLoadingOverlay();
  CheckFile f;
  f.binary = binary;
  if (!f.Open(path)) return false;
  int result = 1, fw = 0, fh = 0;
  if (binary) {
    BinarySettingsLoader& bin = m_settings->binaryLoader;
    platform::ByteReader r(f.bytes);
    result = bin.ProbeFrameSizeScaled(r);
    ReadBinaryFrameSize(bin, f.bytes, fw, fh);
  } else {
    result = m_settings->textLoader.ProbeFrameSizeScaled(f.text);
  }
  // 0 passes and 2 means a size the cameras do not support. Any other answer is reported as a file
  // without a frame size.
  if (result == 0) return true;
  SourceSettingsTarget& target = m_settings->target;
  if (result == 2) {
    if (binary)
      WarnSizes(overlay ? "Cannot use this overlay, since it has been created for a frame resolution (%1x%2) not "
                          "supported by currently connected camera(s) (%3x%4)."
                        : "Cannot use this settings file, since it has been created for a frame resolution (%1x%2) "
                          "not supported by currently connected camera(s) (%3x%4).",
                fw, fh, target);
    else
      Warn(Family(overlay,
                  "Cannot use this overlay, since it has been created for a frame resolution not supported by "
                  "currently connected camera(s).",
                  "Cannot use this settings file, since it has been created for a frame resolution not supported by "
                  "currently connected camera(s)."));
  } else {
    Warn(Family(overlay, "Cannot use this overlay, since it doesn't contain information about frame resolution.",
                "Cannot use this settings file, since it doesn't contain information about frame resolution."));
  }
  return false;
}

// Lets SelectExperiment turn an experiment down before anything of the present one is given up:
// the file is read by path, and the current indices stay as they are. Outside camera mode it
// passes without looking at the index.
bool CMainFrame::CheckExperimentResolution(int experimentIndex) {
  if (g_SourceMode.load() != ZQM_VIDEO_SRC_CAMERAS) return true;
  ZQM_ExperimentList& list = MainExperimentList();
  if (experimentIndex < 0 || size_t(experimentIndex) >= list.experiments.size()) return false;
  // The form follows the experiment being tested, not the current one, which may be of another
  // version.
  const bool binary = list.experiments[size_t(experimentIndex)]->IsVersionAbove412();
  const QString path = GetExperimentMasterSettingsPath(experimentIndex);
  BindSettingsTarget();
  CheckFile f;
  f.binary = binary;
  // An experiment whose settings cannot be read is never selected.
  if (path.isEmpty() || !f.Open(path)) return false;
  int result = 1, fw = 0, fh = 0;
  if (binary) {
    platform::ByteReader r(f.bytes);
    result = m_settings->binaryLoader.ProbeFrameSizeScaled(r);
    ReadBinaryFrameSize(m_settings->binaryLoader, f.bytes, fw, fh);
  } else {
    result = m_settings->textLoader.ProbeFrameSizeScaled(f.text);
  }
  if (result == 0) return true;
  if (result == 2)
    Warn(QStringLiteral("Cannot load this experiment, since it has been created with a different frame resolution "
                        "(%1x%2) than current camera(s) (%3x%4).")
             .arg(fw)
             .arg(fh)
             .arg(m_settings->target.GetImageWidth(0))
             .arg(m_settings->target.GetImageHeight(0)));
  else
    Warn(QStringLiteral("Cannot load this experiment, since it doesn't contain information about frame resolution."));
  return false;
}

// Takes the current overlay index for an experiment that may not be current yet. SelectExperiment
// therefore sets that index to 0 for experiments with overlay folders before it asks, and puts the
// earlier one back on a refusal.
bool CMainFrame::CanOpenExperimentSettings(int experimentIndex) {
  ZQM_ExperimentList& list = MainExperimentList();
  const QString path = ExperimentSettingsPathFor(experimentIndex, list.GetCurrentOverlayIndex());
  if (path.isEmpty()) return false;
  CheckFile f;
  // The index needs no test of its own here: a path that is not empty proves it lies inside the
  // list.
  f.binary = list.experiments[size_t(experimentIndex)]->IsVersionAbove412();
  return f.Open(path);
}

// ---- Loading ----------------------------------------------------------------

bool CMainFrame::LoadTextSettings(const QString& path) { return LoadSettingsForm(path, false); }
bool CMainFrame::LoadBinarySettings(const QString& path) { return LoadSettingsForm(path, true); }

// Takes a file through four stages: it must exist, be of a known version, be complete, and then it
// is either checked or loaded in full. Up to the third stage a refusal of an existing file leaves
// the sources as they were. True means loaded or, on the two check exits, that the check passed.
bool CMainFrame::LoadSettingsForm(const QString& rawPath, bool binary) {
  const QString path = TrimAtNul(rawPath);
  ZQM_ExperimentList& list = MainExperimentList();
  const bool overlay = list.IsLoadingOverlay();
  const std::string local = LocalPath(path);

  // What a missing file costs depends on the case. For an overlay the present settings stay and a
  // box tells the user. Otherwise a path that names a missing file brings the factory defaults,
  // while an empty path changes nothing.
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    if (!binary) {
      if (path.isEmpty()) {
        ZQM_REPORT("C965", "No settings file to load. Factory default settings have been applied.");
        return false;
      }
      ZQM_REPORT("C964", "Settings loading failed because file \"%s\" is missing.  Factory default settings have been "
                 "applied.", path.toLocal8Bit().constData());
      if (overlay) {
        Warn(QStringLiteral("Cannot apply selected overlay, since its settings file \"%1\" is missing").arg(path));
      } else {
        m_strSettingsFile.clear();
        // This also ends with SelectExperiment(-1), so no experiment is current when the caller
        // gets its false.
        RestoreFactoryDefaults();
      }
      return false;
    }
    if (overlay) {
      Warn(QStringLiteral("Cannot apply selected overlay, since some of its files are missing"));
    } else {
      Warn(QStringLiteral("Cannot apply Master overlay, since some of its files are missing"));
      if (!path.isEmpty()) {
        m_strSettingsFile.clear();
        RestoreFactoryDefaults();
      }
    }
    return false;
  }

  std::vector<uint8_t> bytes;
  if (binary) {
    SettingsError e = ReadSettingsFileBytes(local, bytes);
    // Runs on bytes that were read in full; a read error skips it and is reported in the same way
    // as an unknown version.
    if (e == SettingsError::Ok) e = CheckBinarySettingsBytes(bytes.data(), bytes.size());
    if (e != SettingsError::Ok) {
      if (m_bLoadingChosenSettings) {
        // Not the experiment's file but the one the user chose: it is named,
        // and the words are those for a settings file the program cannot read.
        Warn(RefusedFileText(kUnsupportedSettingsFile, path));
        ZQM_REPORT("C962", "Loading settings from \"%s\" failed because this version of settings file is not "
                   "supported by Current version of Morvexa", path.toLocal8Bit().constData());
        return false;
      }
      Warn(overlay ? QStringLiteral("Problem loading selected overlay. Some of its files may be damaged.")
                   : QStringLiteral("Problem loading Master overlay of the experiment. Some of its files may be "
                                    "damaged."));
      return false;
    }
    // The whole file is walked before anything of it is applied.
    int64_t stop = 0;
    // The stop position goes into the message when a section is cut, as in "inside the section at
    // byte 5120". For a file that merely lacks its last section no position is named.
    if (const SettingsError whole = CheckBinarySettingsWhole(bytes.data(), bytes.size(), &stop);
        whole != SettingsError::Ok) {
      RefuseCutSettingsFile(path, whole == SettingsError::EndsEarly
                                      ? QStringLiteral("before its last section")
                                      : QStringLiteral("inside the section at byte %1").arg(stop));
      return false;
    }
  } else {
    std::FILE* f = std::fopen(local.c_str(), "rb");
    // A file that cannot be opened is given OpenFailed here, so it takes the refusal for
    // unsupported files below and not the one for cut files.
    const SettingsError e = f ? CheckTextSettingsFile(f) : SettingsError::OpenFailed;
    int line = 0;
    SettingsError whole = SettingsError::Ok;
    // The walk through the sections makes sense only for a file whose version is known; it uses
    // the shared text loader, whose target is bound first.
    if (f && e == SettingsError::Ok) {
      BindSettingsTarget();
      whole = m_settings->textLoader.CheckWhole(f, &line);
    }
    // Closed before the results are looked at, since both refusals return. The full load opens the
    // file again further down.
    if (f) std::fclose(f);
    if (e != SettingsError::Ok) {
      const QString text = e == SettingsError::BadHeader
                               ? kUnsupportedSettingsFile
                               : QStringLiteral("C962 Current Morvexa does not support this version of settings "
                                                "file. Try to read another file.");
      Warn(m_bLoadingChosenSettings ? RefusedFileText(text, path) : text);
      ZQM_REPORT("C962", "Loading settings from \"%s\" failed because this version of settings file is not supported "
                 "by Current version of Morvexa", path.toLocal8Bit().constData());
      return false;
    }
    if (whole != SettingsError::Ok) {
      RefuseCutSettingsFile(path, whole == SettingsError::EndsEarly ? QStringLiteral("before its last section")
                                                                    : QStringLiteral("inside a section, at line %1").arg(line));
      return false;
    }
  }

  // From here on the path counts as the current settings file, even if one of the checks below
  // says no or the load ends early. ReadBackgroundImages builds the image names from it. The
  // refusals above leave the earlier path standing.
  m_strSettingsFile = path;
  if (g_SettingsCameraCheckOnly.load()) return binary ? CheckBinarySettingsAgainstCameras(path) : CheckTextSettingsAgainstCameras(path);
  // An overlay applied as current to an experiment that has sessions is only compared with that
  // experiment; the verdict is returned and nothing is loaded. LoadExperimentSettings sets the
  // session arenas flag around its load, which leads past this exit to the full one.
  if (list.CurrentExperimentHasSessions() && !list.IsReadingSessionArenas() && !list.IsConvertingSettings() &&
      list.IsApplyingOverlayAsCurrent())
    return binary ? CheckBinarySettingsAgainstExperiment(path) : CheckTextSettingsAgainstExperiment(path);

  // The full load, with playback held from before the common section until
  // the background images are in.
  std::FILE* text = nullptr;
  // The timer is still running at this point, so this return has nothing to restore.
  if (!binary && !(text = std::fopen(local.c_str(), "rb"))) {
    // The file went away after it was identified: nothing was loaded.
    ZQM_REPORT("C964", "Settings loading failed because file \"%s\" is missing.  Factory default settings have been "
               "applied.", path.toLocal8Bit().constData());
    return false;
  }
  // Playback is started again at the end only if it ran before. A return added between here and
  // there would have to restart it too and close the text file.
  const bool timerWasRunning = m_mediaTimer1.IsRunning();
  m_mediaTimer1.Stop();
  BindSettingsTarget();
  platform::ByteReader reader(bytes);
  SettingsLoaderState* state = nullptr;
  if (binary) {
    // The checks work with these same loaders in inspect-only mode, so the mode is switched off
    // explicitly before anything is to be applied.
    m_settings->binaryLoader.SetProbeOnly(false);
    m_settings->binaryLoader.Reset();
    m_settings->binaryLoader.ReadCommonSection(reader);
    state = &m_settings->binaryLoader.State();
  } else {
    m_settings->textLoader.SetProbeOnly(false);
    m_settings->textLoader.Reset();
    m_settings->textLoader.ReadCommonSection(text);
    state = &m_settings->textLoader.State();
  }
  // The common section has delivered the file's mode. The application takes it before
  // ApplyLoadedSettings hands the same mode to the engines.
  SetApplicationTrackingMode(state->trackingMode);
  // Reading the sections is passed in as a function because it has to happen in the middle: the
  // sources are emptied before it and adapted after it, in the same way for both forms. The reader
  // and the text handle continue behind the common section.
  ApplyLoadedSettings(binary, [&] {
    if (binary)
      m_settings->binaryLoader.ReadAll(reader);
    else
      m_settings->textLoader.ReadAll(text);
  });
  if (text) std::fclose(text);
  ZQM_REPORT("C114", "Settings loaded from \"%s\"", path.toLocal8Bit().constData());

  if (!m_bLayoutShrunk) {
    // A status line appears only with an overlay index of 0 or more; an index past the end of a
    // list that is not empty shows nothing.
    if (ZQM_Experiment* e = list.GetCurrentExperiment(); e && list.GetCurrentOverlayIndex() >= 0) {
      const int o = list.GetCurrentOverlayIndex();
      if (e->overlays.empty())
        ShowStatusMessage(QStringLiteral("No overlays in the currently selected experiment"), false);
      else if (size_t(o) < e->overlays.size())
        ShowStatusMessage(QStringLiteral("Current Overlay: %1").arg(QString::fromLatin1(e->overlays[size_t(o)]->name.Get())),
                          false);
    }
  }
  if (binary) {
    // Later single-section rewrites find their chunks in this file.
    SettingsIndex::Instance().Sort();
    SettingsIndex::Instance().BindToFile(local);
  }
  // Has to follow ApplyLoadedSettings, which may change the frame size: an image is accepted by
  // comparing it with the size the engine has at this moment.
  ReadBackgroundImages(state->sourcesToApply);
  if (timerWasRunning) m_mediaTimer1.Start();
  return true;
}

// Gives each of the first n sources its background image from beside the settings file, or
// switches the background off for it. m_strSettingsFile must already name the file just loaded, as
// the image names are made from it.
void CMainFrame::ReadBackgroundImages(int n) {
  for (int i = 0; i < n && i < kSourceSlots; ++i) {
    SourceEngine* e = EngineOf(i);
    if (!e) continue;
    const QString image = MakeBackgroundImagePath(m_strSettingsFile, i);
    bool taken = false;
    {
      Guard g(e->Lock());
      // Only an image of this frame's size, whole: anything else would put
      // a wrong or cut-off background under the tracker.
      const int w = e->GetFrameWidth(), h = e->GetFrameHeight();
      // The expected length is 8 bytes plus 4 per pixel: a 640x480 frame needs 8 + 1228800 =
      // 1228808 bytes, and a file one byte longer or shorter is passed over.
      QFile file(image);
      if (!image.isEmpty() && PlausibleFrameSize(w, h) && file.open(QIODevice::ReadOnly) &&
          file.size() == 8 + qint64(w) * h * 4) {
        // The engine opens the file itself by its path, so the handle that served to measure it is
        // closed first.
        file.close();
        e->ReadBackgroundFile(image, taken);
      }
      // Runs with or without a new image; RefreshAfterLoad calls the matching
      // RestoreBackgroundCopies once the panes are rebuilt.
      e->StoreBackgroundCopies();
      if (taken && IsVideoViewOpen(i)) e->ClearTracks(true);
      e->SetBackgroundLoaded(taken);
      // Overrules the loaded settings: a source they told to use a background does without one
      // when no fitting image was found.
      if (!taken) e->SetUseBackground(false);
    }
    if (taken) ZQM_REPORT("C115", "Background image loaded from \"%s\"", image.toLocal8Bit().constData());
  }
}

// Must run after the sections have been read, because it goes by the dynamic zones they created.
// The link word count is brought up to date on the first active camera, in camera mode alone.
void CMainFrame::AfterObjectsApplied() {
  if (g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS)
    if (SourceEngine* first = EngineOf(GetFirstActiveCamera())) {
      Guard g(first->Lock());
      first->UpdateLinkWordCount();
    }
  ActivateLedsOfDynamicZones();
  ActivateMarkersOfDynamicZones();
}

// Switches on each LED that a dynamic zone refers to but the settings left off. It switches none
// off, and it goes through all slots, including those the load did not refill.
void CMainFrame::ActivateLedsOfDynamicZones() {
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* e = EngineOf(i)) {
      Guard g(e->Lock());
      for (int led = 0; led < kLedCount; ++led)
        if (!e->GetLedActive(led) && e->IsLedUsedByDynamicZone(led)) e->SetLedActive(led, true);
    }
}

// The same for the markers.
void CMainFrame::ActivateMarkersOfDynamicZones() {
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* e = EngineOf(i)) {
      Guard g(e->Lock());
      for (int m = 0; m < kMarkerCount; ++m)
        if (!e->GetMarkerActive(m) && e->IsMarkerUsedByDynamicZone(m)) e->SetMarkerActive(m, true);
    }
}

// Empties the first "count" sources and then what all sources share: the global combination
// events, the input events, the event panes and the 3D reconstruction. A load calls it with
// resetCalibration false, which leaves the calibration object alone here; the factory defaults
// pass true.
void CMainFrame::ResetSourceObjects(int count, bool resetCalibration) {
  for (int i = 0; i < count && i < kSourceSlots; ++i) {
    SourceEngine* e = EngineOf(i);
    if (!e) continue;
    // The panes are emptied before the objects they list are deleted, and before the engine's lock
    // is taken.
    if (settingsViews) settingsViews->EmptySourcePanes(i);
    Guard g(e->Lock());
    e->GetLedConnections().Clear();
    e->GetMarkerConnections().Clear();
    e->DeleteAllEvents();
    // Comes before the deletion that follows, while the combination events whose outputs it resets
    // still exist.
    e->ResetCombinationOutputs();
    e->DeleteAllCombinationEvents();
    e->DeleteAllZoneSequences();
    e->DeleteArena();
    e->ClearWholeTrackImage(false);
    e->ClearTrackImages(false);
    e->ClearOverlay(false);
    // The tile shows nothing of the settings before (the window redrawn).
    ClearSourceTile(i);
  }
  {
    // These events belong to no single source and have a lock of their own. It is taken after the
    // last engine's lock has been released.
    ZQM_EventRegistry& registry = GetEventRegistry();
    Guard g(registry.GetGlobalEvaluationLock());
    registry.DeleteAllGlobalCombinationEvents();
    registry.DeleteAllInputEvents();
  }
  if (settingsViews) settingsViews->EmptyEventPanes();
  if (resetCalibration)
    if (CZyrema* z = GetZyrema()) {
      z->ReleaseCalibrationData();
      z->Reset(m_frameSize.width(), m_frameSize.height());
    }
  if (CMetr3D* m = GetMetr3D()) m->Reset();
  m_settings->App().experVisualiz.Reset();
}

// Runs the fixed order of a load: mode, flags up, sources emptied, sections read, resolution
// adapted, masks and events rebuilt, flags down. The caller must have read the common section with
// the loader that "binary" names, since the source count and the mode come from its state. With
// "quiet" it ends after the sections and lowers the flags.
void CMainFrame::ApplyLoadedSettings(bool binary, const std::function<void()>& readSections, bool quiet) {
  (void)binary;
  // Held by reference, so the frame size taken further down is the one the state holds after the
  // sections were read. The source count and the mode are copied before.
  SettingsLoaderState& state = binary ? m_settings->binaryLoader.State() : m_settings->textLoader.State();
  const int n = state.sourcesToApply;
  const int mode = state.trackingMode;
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* e = EngineOf(i)) {
      // Every engine gets the mode, even those beyond the first n that keep their objects.
      Guard g(e->Lock());
      e->SetTrackingMode(mode);
    }
  // Raised before the first object is deleted and lowered after the last rebuild, so the frame
  // threads meet neither a half-emptied nor a half-filled source. Both ways out of this method
  // lower the flags again.
  for (int i = 0; i < n; ++i) SetLoadingFlag(EngineOf(i), i, true);
  ResetSourceObjects(n, false);
  // The elements start over from the emptied first source; the sections
  // add one per zone and sequence read and may set their parameters.
  RebuildAnalysisElements(AnalysisElements(), ProgramExperimentSources());
  readSections();
  if (quiet) {
    for (int i = 0; i < n; ++i) SetLoadingFlag(EngineOf(i), i, false);
    return;
  }
  // The dynamic zones are all there now, and the LEDs and markers they use are on before the
  // events are reset below.
  AfterObjectsApplied();
  // Comes before the masks are rebuilt, since it can change the frame size and the arena they are
  // made from.
  AdaptToResolution(n, state.frameWidth, state.frameHeight);
  for (int i = 0; i < n; ++i) {
    SourceEngine* e = EngineOf(i);
    if (!e) continue;
    if (settingsViews && IsVideoViewOpen(i)) settingsViews->RedrawArena(i);
    Guard g(e->Lock());
    e->RebuildArenaMask();
    e->ApplyTrackingArea();
    e->ResetEventsAndOutputs();
  }
  // Waits until each source's own events have been reset in the loop above.
  ResetCombinationEventOutputs();
  for (int i = 0; i < kSourceSlots; ++i) {
    SourceEngine* e = EngineOf(i);
    VideoSource* v = g_pVideoSources[i].load();
    // Slots without an engine or a video source, or with a negative source type, are passed over.
    // The break below stands outside the test for events, so the first slot that gets past this
    // line decides alone, with or without a log entry.
    if (!e || !v || v->GetSourceType() < 0) continue;
    // The first switched-on source speaks for all: one entry per load.
    if (e->GetTrackEventCount() > 0 && !e->IsDigitalDeviceReady())
      ZQM_REPORT("C178", "Output lines for the loaded tracking events ignored since no digital output device found");
    break;
  }
  for (int i = 0; i < n; ++i) SetLoadingFlag(EngineOf(i), i, false);
}

// Brings the frame size of the file and that of the sources together. With cameras the frames take
// the file's size. With video files a session load gives each source the file's size, while any
// other load keeps the video's size and rescales the arena. A size that is zero or beyond 16384
// counts as not read, and everything stays as it is.
void CMainFrame::AdaptToResolution(int n, int fileWidth, int fileHeight) {
  if (!PlausibleFrameSize(fileWidth, fileHeight)) return;
  // The first n sources hold what was just loaded, made for the file's
  // resolution: the frames take that size and their arenas stay as loaded
  // (a resize would scale a file source's arena, or one that refers to
  // the size before). The routines are those of every resolution change.
  auto resize = [this, n](int view, int w, int h, bool flag) {
    for (int i = 0; i < n; ++i)
      if (SourceEngine* e = EngineOf(i)) {
        // ResizeSources may change the arenas, so the loaded ones are set aside first and put back
        // after it. Saving, resizing and restoring run one after the other over all n sources, not
        // source by source.
        Guard g(e->Lock());
        e->SaveArenaCopy();
      }
    ResizeSources(view, w, h, flag);
    for (int i = 0; i < n; ++i)
      if (SourceEngine* e = EngineOf(i)) {
        // The new size is set before the arena comes back, so that RebuildArea computes with the
        // frame the arena was made for.
        SetArenaFrameSize(i, QSize(w, h));
        Guard g(e->Lock());
        e->RestoreArenaCopy();
        if (ZQM_Arena* a = e->GetArena()) a->RebuildArea();
      }
  };
  const int mode = g_SourceMode.load();
  if (mode == ZQM_VIDEO_SRC_CAMERAS) {
    // Without an active camera there is no size to compare, and the resize is done anyway. With a
    // camera of the kind asked for below on the list, the frame becomes a square of the file's
    // width: 1000x600 turns into 1000x1000.
    SourceEngine* first = EngineOf(GetFirstActiveCamera());
    if (!first || first->GetFrameWidth() != fileWidth || first->GetFrameHeight() != fileHeight)
      resize(-1, fileWidth, g_CameraList.GetPikeF100CCount() >= 1 ? fileWidth : fileHeight, false);
    return;
  }
  if (mode != ZQM_VIDEO_SRC_FILES) return;
  bool resized = false;
  // LoadExperimentSettings sets this flag around its load of an experiment's own settings.
  const bool own = MainExperimentList().IsReadingSessionArenas();
  for (int i = 0; i < n; ++i) {
    SourceEngine* e = EngineOf(i);
    if (!e) continue;
    const bool same = e->GetFrameWidth() == fileWidth && e->GetFrameHeight() == fileHeight;
    if (own) {
      if (same) {
        Guard g(e->Lock());
        e->AllocateFileFrameBuffers(false);
      } else {
        // The arena was made for the file's size, which this source alone
        // takes: the sources keep reading their own sessions' files.
        {
          Guard g(e->Lock());
          e->SaveArenaCopy();
        }
        // The display size is the frame size divided by the scale divisor, in whole numbers:
        // 640x480 with divisor 2 shows as 320x240. A divisor of 0 counts as 1, which avoids a
        // division by zero.
        if (VideoSource* v = g_pVideoSources[i].load())
          v->SetFrameSize(fileWidth, fileHeight, fileWidth / std::max(1, g_DisplayScaleDivisor),
                          fileHeight / std::max(1, g_DisplayScaleDivisor), true);
        Guard g(e->Lock());
        e->RestoreArenaCopy();
        if (ZQM_Arena* a = e->GetArena()) a->RebuildArea();
      }
    } else if (!same) {
      Guard g(e->Lock());
      // The current frame size goes in first and the file's second: a 320x240 video with settings
      // made at 640x480 passes 320, 240, 640, 480. The video keeps its frame size.
      e->RescaleArena(e->GetFrameWidth(), e->GetFrameHeight(), fileWidth, fileHeight);
      resized = true;
    }
  }
  // One message for the whole load, however many sources were rescaled. Session loads do not get
  // here with "resized" set, as their branches leave the arena unscaled.
  if (resized && IsAnyFileSourceOpen()) {
    Warn(QStringLiteral("C112 Loaded settings were created for a different resolution. Arena, zones and calibration "
                        "(if present) are properly resized."));
    ZQM_REPORT("C112", "Loaded settings were created for a different resolution. Arena, zones and calibration (if "
               "present) are properly resized");
  }
}

// Stops the cameras, loads in the form of the current experiment and refreshes everything that
// shows settings. The result of the load is not looked at: the refresh must run after a refused
// file too, because its last step starts the cameras again.
void CMainFrame::LoadSettingsFile(const QString& path, bool warnArenaProblems) {
  StopCameras();
  if (g_SourceMode.load() == ZQM_VIDEO_SRC_FILES) OnDvrFileStop();
  ZQM_ExperimentList& list = MainExperimentList();
  ZQM_Experiment* e = list.GetCurrentExperiment();
  {
    // Nothing the program applies itself is re-saved into the overlay.
    ZQM_ExperimentList::SettingsUpdateScope updating(list);
    // Without an experiment the binary form is used. The session arena files are checked for the
    // versions that keep overlays, and for the older text form they are left out.
    if (!e || e->IsVersionAbove412()) {
      LoadBinarySettings(path);
      if (e) list.CheckSessionArenaFiles(true);
    } else if (e->IsVersionAbove411()) {
      LoadTextSettings(path);
      list.CheckSessionArenaFiles(true);
    } else {
      LoadTextSettings(path);
    }
  }
  RefreshAfterLoad(warnArenaProblems);
}

// Brings panes, video sources, trackers and analysis in line with the engines after a load, and
// ends by starting the cameras that LoadSettingsFile stopped.
void CMainFrame::RefreshAfterLoad(bool warnArenaProblems) {
  ZQM_ExperimentList& list = MainExperimentList();
  // Asked for afresh, because loading a missing file can fall back to the factory defaults, which
  // leave no experiment selected.
  ZQM_Experiment* e = list.GetCurrentExperiment();
  if (e && e->IsVersionAbove411()) {
    if (warnArenaProblems) {
      if (list.AnySessionArenaChanged())
        Warn(QStringLiteral(
            "Problem reading arena and zones information for some sessions.\nThere will be no possibility to adjust "
            "zones and arenas for this sessions individually.\nThese sessions will be marked by light gray in the "
            "Sessions View. Moving arena or zones shapes may fix the problem."));
      if (list.AnySessionArenaFileProblem()) {
        // The words about adjusting zones and moving shapes make sense only when source 0 has an
        // arena; without one the shorter text is shown.
        SourceEngine* first = EngineOf(0);
        if (first && first->GetArena())
          Warn(QStringLiteral(
              "Problem finding arena and zones information for some sessions.\nThere will be no possibility to "
              "adjust zones and arenas for this sessions individually.\nThese sessions will be marked by dark gray "
              "in the Sessions View. Moving arena or zones shapes may fix the problem."));
        else
          Warn(QStringLiteral("Problem finding arena and zones information for some individual sessions.\nThese "
                              "sessions will be marked by dark gray in the Sessions View."));
      }
    }
    if (settingsViews) settingsViews->RefreshSessionsView();
  }
  // The scope in LoadSettingsFile ended with its block, so a second one covers the rebuilding of
  // the panes up to the end of this method.
  ZQM_ExperimentList::SettingsUpdateScope updating(list);
  if (settingsViews) settingsViews->RepaintTrackViews();
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* eng = EngineOf(i)) {
      Guard g(eng->Lock());
      eng->SetRecordingFolder(m_strRecordingFolder, int32_t(m_strRecordingFolder.size()));
    }
  const int mode = ApplicationTrackingMode();
  if (settingsViews) {
    settingsViews->RefreshGlobalPane(mode);
    settingsViews->Rebuild3DPane();
  }
  for (int i = 0; i < kSourceSlots; ++i) {
    SourceEngine* eng = EngineOf(i);
    VideoSource* v = g_pVideoSources[i].load();
    if (!eng || !v) continue;
    {
      Guard g(eng->Lock());
      // The rate came into the engine with the settings; the video source has to be told, so that
      // both run at the same one. The lock is released before the panes are rebuilt.
      v->SetFrameRate(eng->GetTrackingFrameRate());
    }
    if (settingsViews) settingsViews->RebuildSourcePanes(i, mode);
  }
  if (settingsViews) settingsViews->RebuildEventPanes();
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* eng = EngineOf(i)) {
      Guard g(eng->Lock());
      eng->RestoreBackgroundCopies();
    }
  if (g_SourceMode.load() == ZQM_VIDEO_SRC_FILES) {
    for (int i = 0; i < kSourceSlots; ++i) {
      SourceEngine* eng = EngineOf(i);
      if (!eng) continue;
      {
        Guard g(eng->Lock());
        // The trackers are reset and the old tracks cleared before the switch to retracking, so
        // nothing computed with the earlier settings runs on into the new tracking.
        eng->ResetTrackerOfMode();
      }
      eng->ClearTracks(IsVideoViewOpen(i));
    }
    SwitchToRetrackAvi();
    // The files are tracked again with the loaded settings: "Data from AVI"
    // stays held back until a file's own data stream is read again.
    SetSessionDataLoaded(true);
  }
  // The elements come first: the analysis events on the next line are built from them.
  RefreshAnalysisElements();
  RebuildAnalysisEvents();
  if (settingsViews && list.CurrentExperimentHasSessions()) settingsViews->UpdatePaneItemStates();
  // The reconstruction follows the loaded LEDs or markers: which are on and
  // (from the first source) their colours.
  if (GetMetr3D())
    for (int i = 0; i < kSourceSlots; ++i) UpdateReconstructionTargets(i);
  FlushAvtCameras();
  StartCameras();
}

// Tracking mode 0 has no analysis elements. In other modes the list is rebuilt only when it is
// empty, since the sections of a load may have filled it and set parameters that a rebuild would
// overwrite. The analysis views are refreshed in each case.
void CMainFrame::RefreshAnalysisElements() {
  ZQM_AnalElemList& elements = AnalysisElements();
  if (ApplicationTrackingMode() == 0)
    elements.Clear();
  else if (elements.Count() == 0)
    RebuildAnalysisElements(elements, ProgramExperimentSources());
  if (settingsViews) settingsViews->RefreshAnalysisViews();
}

void CMainFrame::RebuildAnalysisEvents() {
  ::RebuildAnalysisEvents(AnalysisElements(), ProgramExperimentSources());
}

// Loads the settings of the current experiment, starting from overlay 0 where the version has
// overlays. SelectExperiment calls it once the new experiment's index is set. Unlike
// LoadSettingsForm, a missing file is passed over here without a message and without factory
// defaults, although its path is already remembered.
void CMainFrame::LoadExperimentSettings(bool warnArenaProblems) {
  ZQM_ExperimentList& list = MainExperimentList();
  ZQM_Experiment* e = list.GetCurrentExperiment();
  if (!e) return;
  if (e->IsVersionAbove411()) list.SetCurrentOverlayIndex(0);
  const QString path = ExperimentSettingsPathFor(list.GetCurrentExperimentIndex(), list.GetCurrentOverlayIndex());
  m_strSettingsFile = path;
  if (path.isEmpty() || !QFileInfo(path).isFile()) return;
  // Must stay set for the whole load and be cleared right after it. It takes LoadSettingsForm past
  // the comparison with the experiment and makes AdaptToResolution give each file source the size
  // its arena was made for.
  list.SetReadingSessionArenas(true);
  LoadSettingsFile(path, warnArenaProblems);
  list.SetReadingSessionArenas(false);
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* eng = EngineOf(i)) {
      Guard g(eng->Lock());
      // The copies kept around analysis runs start from what was loaded.
      eng->SaveArenaCopy();
      eng->SaveCalibrationCopy();
    }
  if (settingsViews) settingsViews->RefreshGlobalPane(ApplicationTrackingMode());
}
