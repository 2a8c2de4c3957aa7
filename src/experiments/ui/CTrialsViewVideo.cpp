// The sessions pane loads what was recorded for a session back onto the
// source that recorded it: the video file on "Video for session", the
// background image on every selection.
#include <QFileInfo>
#include <mutex>

#include "app/CaptureLog.h"
#include "avi/MjpegAviReader.h"
#include "app/ZorvLog.h"
#include "engine/SourceEngine.h"
#include "experiments/ExperimentPaths.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CTrialsView.h"
#include "platform/MessageBox.h"

namespace {

using Guard = std::lock_guard<platform::CriticalSection>;

using platform::Warn;

// Null covers both an absent host function and a slot without an engine, so callers test one
// pointer only.
SourceEngine* HostEngineOf(int v) {
  const TrialsViewHost& h = GetTrialsViewHost();
  return h.engineAt ? h.engineAt(v) : nullptr;
}

// Closes the file the check refused; with `logged` the pane's second file
// button goes off and C109 is written.
void CloseRefused(SourceEngine& e, const QString& path, int v, bool logged) {
  {
    // The lock ends with this block, so the pane refresh and the log entry below run without
    // holding the engine.
    Guard g(e.Lock());
    // A file that never loaded keeps its path unless it counts as loaded
    // for the close: the source keeps no file either way.
    if (!e.IsVideoFileLoaded()) e.SetVideoFileLoaded(true);
    e.CloseVideoFile(true);
  }
  const TrialsViewHost& h = GetTrialsViewHost();
  // This has to follow the close: the installed host ignores the path it is given and lets the
  // pane read again what the source holds.
  if (h.showRecordingFile) h.showRecordingFile(v, QString());
  if (logged) ZQM_REPORT("C109", "File %s closed for View %d", path.toLocal8Bit().constData(), v + 1);
}

}  // namespace

// Resolves the current session's file, swaps it into the session's source under the engine lock,
// then lets CheckOpenedFile decide whether it may stay. Each refusal after the open goes through
// CloseRefused, and only a kept file is shown, logged and tied to the session index.
void CTrialsView::OpenSessionVideo() {
  const TrialsViewHost& h = GetTrialsViewHost();
  const ZQM_Experiment* e = m_list.GetCurrentExperiment();
  const int current = m_list.GetCurrentSessionIndex();
  if (!e || current < 0 || size_t(current) >= e->sessions.size()) return;
  if (h.allSourcesRecording && h.allSourcesRecording() && h.stopFileRecording) h.stopFileRecording();
  const ZQM_Trial& s = *e->sessions[size_t(current)];
  const int v = s.sourceIndex;
  if (s.videoFileName.empty()) {
    Warn(QStringLiteral("No video file has been created for selected session."));
    return;
  }
  // Only a bare name joins the experiment folder.
  const std::string joined = JoinBareName(m_list.ExperimentFolder(*e), s.videoFileName);
  // When the join refused the name, the plain concatenation serves only as the text of the
  // warning; the test below returns before anything is opened with it.
  const QString path = QString::fromStdString(joined.empty() ? m_list.ExperimentFolder(*e) + s.videoFileName : joined);
  if (joined.empty() || !QFileInfo(path).isFile()) {
    Warn(QString::asprintf("File %s not found.", path.toLocal8Bit().constData()));
    return;
  }
  SourceEngine* engine = HostEngineOf(v);
  // Slots count from 0 and the messages from 1, so slot 0 is reported as video source 1.
  if (!engine || !(h.fileSourceOn && h.fileSourceOn(v))) {
    Warn(QString::asprintf("Video source %d is not active. Please activate it first.", v + 1));
    return;
  }
  if (h.stopPlaybackTimer) h.stopPlaybackTimer();
  int opened = -1;
  {
    Guard g(engine->Lock());
    if (engine->IsVideoFileLoaded() && engine->GetVideoFilePath() == path) return;
    // The former file is closed while the engine still holds its path; only then does the new path
    // replace it for OpenVideoFile.
    if (engine->IsVideoFileLoaded()) engine->CloseVideoFile(true);
    engine->SetVideoFilePath(path, int32_t(path.size()));
    opened = engine->OpenVideoFile();
  }
  // The loaded flag decides success. The code returned by the open only selects which of the two
  // refusal messages is shown.
  const bool loaded = engine->IsVideoFileLoaded();
  bool kept = false;
  if (!loaded && opened == MjpegAviReader::kNot24Bit) {
    // Our own reader takes Motion JPEG of RGB pixels only.
    Warn(QStringLiteral("C973 Only Motion JPEG RGB files are accepted. Record, Play, Pause and Stop will be disabled."));
    CloseRefused(*engine, path, v, true);
  } else if (!loaded) {
    // Nothing the readers know: what the other refusals say, and no file.
    Warn(QStringLiteral("C976 Kestrova only supports MJPEG or Zorvan MPEG4 AVI files. Try another file."));
    CloseRefused(*engine, path, v, true);
  } else {
    // On a mismatch CheckOpenedFile has already warned and closed the file, so a false result
    // needs no clean-up here.
    kept = CheckOpenedFile(path, v);
  }
  if (kept) {
    if (h.showRecordingFile) h.showRecordingFile(v, path);
    ZQM_REPORT("C108", "File %s opened for View %d", path.toLocal8Bit().constData(), v + 1);
    // Held to the end of this block only, so the lock is free again when prepareOpenedFile runs. A
    // refused file never reaches this point and leaves the session index alone.
    Guard g(engine->Lock());
    engine->SetSessionIndex(current);
  }
  // Also after a refusal: the source is set up again for what it holds now
  // (the playback clock stopped above runs again for the other files).
  if (h.prepareOpenedFile) h.prepareOpenedFile(v);
}

// Compares the opened file with what the readers can deliver, then with each other loaded file
// source, and last with the experiment's frame size. The first mismatch warns, closes the file and
// returns false; true means the file is still open.
bool CTrialsView::CheckOpenedFile(const QString& path, int v) {
  const TrialsViewHost& h = GetTrialsViewHost();
  SourceEngine* mine = HostEngineOf(v);
  if (!mine) return false;
  int type, rate, width, height, frameW, frameH;
  bool delivers;
  {
    // The figures are copied out under this lock and the other sources are read under their own
    // later, so two engine locks are not held together and cannot be taken in opposite orders.
    Guard g(mine->Lock());
    type = mine->GetVideoFileType();
    rate = mine->GetFileFrameRate();
    width = mine->GetFileImage().cols;
    height = mine->GetFileImage().rows;
    frameW = mine->GetFrameWidth();
    frameH = mine->GetFrameHeight();
    // Type 0 passes without a further question; any other type must be reported readable by the
    // engine.
    delivers = type == 0 || mine->IsMpeg4FileReadable();
  }
  if (!delivers) {
    Warn(QStringLiteral("C976 Kestrova only supports MJPEG or Zorvan MPEG4 AVI files. Try another file."));
    CloseRefused(*mine, path, v, true);
    return false;
  }
  for (int k = 0; k < ZQM_ExperimentList::kMaxSources; ++k) {
    if (k == v || !(h.fileSourceOn && h.fileSourceOn(k))) continue;
    SourceEngine* other = HostEngineOf(k);
    if (!other) continue;
    int otherType, otherRate, otherW, otherH;
    bool has;
    {
      Guard g(other->Lock());
      // A source with a path but no loaded file does not count. Its figures are read anyway and
      // dropped by the test below.
      has = other->HasVideoFilePath() && other->IsVideoFileLoaded();
      otherType = other->GetVideoFileType();
      otherRate = other->GetFileFrameRate();
      otherW = other->GetFileImage().cols;
      otherH = other->GetFileImage().rows;
    }
    if (!has) continue;
    QString why;
    // Only the first difference is reported: compression, then rate, then size. A rate of 0 or
    // less on either side skips the rate test, so 25 against 30 is refused while 25 against 0 goes
    // on to the size.
    if (otherType != type)
      why = QStringLiteral("C955 Files opened have different compression. Record, Play, Pause and Stop will be disabled.");
    else if (rate > 0 && otherRate > 0 && rate != otherRate)
      why = QStringLiteral("C956 Files opened have different frame rate. Record, Play, Pause and Stop will be disabled.");
    else if (otherW != width || otherH != height)
      why = QStringLiteral("C974 Files opened have different frame resolution. Record, Play, Pause and Stop will be "
                           "disabled.");
    if (!why.isEmpty()) {
      Warn(why);
      CloseRefused(*mine, path, v, true);
      return false;
    }
  }
  // Both dimensions must match exactly: a 640x480 file is refused where the engine's frame is
  // 720x576. This refusal passes false for `logged`, so no C109 entry is written.
  if (width != frameW || height != frameH) {
    Warn(QStringLiteral("Cannot load video file for the selected session: frame resolution is different from the "
                        "frame resolution of the experiment. It means there is a problem with this experiment and its "
                        "sessions."));
    CloseRefused(*mine, path, v, false);
    return false;
  }
  if (h.wakePlayback) h.wakePlayback(v);
  return true;
}

// Swaps the source's background for the one stored with the session. It acts only in tracking mode
// 1 and only on a source that already has a background loaded.
void CTrialsView::LoadSessionBackground(int session) {
  const TrialsViewHost& h = GetTrialsViewHost();
  const ZQM_Experiment* e = m_list.GetCurrentExperiment();
  if (!e || session < 0 || size_t(session) >= e->sessions.size()) return;
  if (!h.applicationTrackingMode || h.applicationTrackingMode() != 1) return;
  const ZQM_Trial& s = *e->sessions[size_t(session)];
  SourceEngine* engine = HostEngineOf(s.sourceIndex);
  if (!engine) return;
  std::string name = s.arenaFileName;
  // Without this test the unsigned size minus 4 below would wrap round for a shorter name.
  if (name.size() < 4) return;
  // Only the last four characters change and the dot before them stays: "abc1.xxxx" becomes
  // "abc1.tvbg".
  name.replace(name.size() - 4, 4, "tvbg");
  // Number 0 is the master overlay, so the image comes from its folder whichever overlay is
  // current.
  const std::string master = OverlayFolder(m_list.ExperimentFolder(*e), 0);
  const std::string path = JoinBareName(master, name);
  Guard g(engine->Lock());
  if (!engine->GetBackgroundLoaded()) return;
  bool ok = false;
  if (!path.empty() && QFileInfo(QString::fromStdString(path)).isFile())
    engine->ReadBackgroundImage(QString::fromStdString(path), ok);
  // Copies are stored and tracks cleared only after a successful read; the tracks are cleared only
  // when the source's video view is open.
  if (ok) {
    engine->StoreBackgroundCopies();
    if (h.videoViewExists && h.videoViewExists(s.sourceIndex)) engine->ClearTracks(true);
  }
  // A missing file and a failed read both leave `ok` false. The background is then marked as not
  // loaded and its use is switched off, so the former session's image is not applied to this one.
  engine->SetBackgroundLoaded(ok);
  if (!ok) engine->SetUseBackground(false);
}
