// The source pane's file section (580) and opening a video file with the
// checks against the current experiment.
#include <QFileInfo>
#include <mutex>

#include "app/ZorvUtil.h"
#include "avi/MjpegAviReader.h"
#include "engine/SourceEngine.h"
#include "engine/SourceEnginePlayback.h"
#include "experiments/ZQM_ExperimentList.h"
#include "panes/PropPanes.h"
#include "panes/SourcePaneHost.h"
#include "panes/SourcePaneItems.h"
#include "panes/ZQMButtonItems.h"
#include "tracking/TrackingModeState.h"

using namespace paneitems;

namespace {

enum : uint32_t { kFileName = 581, kCompression = 582, kBrightness = 583, kContrast = 584 };

// Appended straight to a finished sentence, so the leading space is needed.
const char kRejectTail[] = " Record, Play, Pause and Stop will be disabled.";

}  // namespace

// Buttons count from 1: button 1 opens and button 2 closes, and OnFileItem and EnableButton rely
// on the same numbers. Compression, brightness and contrast start hidden because they apply only
// to an open file. ShowFileCategory and OpenVideoFile bring them out.
void CPropWndRec::BuildFileCategory() {
  CZQMPropertyGridCategory* cat = m_pGrid->AddCategory(QStringLiteral("File"));
  cat->SetID(kFileCategory);
  cat->SetDescription(QStringLiteral("File settings"));
  auto* name = new CZQMCustom3ButtonBoxItem(QStringLiteral("File Name"));
  name->SetButtonCount(2);
  name->SetButtonIconSize(15, 11);
  name->SetButtonIcon(1, 255);
  name->SetButtonTooltip(1, QStringLiteral("Open video file"));
  name->SetButtonIcon(2, 286);
  name->SetButtonTooltip(2, QStringLiteral("Close video file"));
  name->SetFlags(0);
  Add(cat, name, kFileName,
      "Open/close file for the current view. Switch from 'Use Existing Trials' to 'Add New Trials' to open new files.",
      kHighlight);
  Add(cat, Plain("Compression"), kCompression, "File compression", kHighlight)->SetHidden(true);
  Add(cat, Slider("Brightness", 1, 50, 0.1f, 5.0f, 1, false), kBrightness, "Adjusts brightness of the frames in file.",
      kHighlight)
      ->SetHidden(true);
  Add(cat, Slider("Contrast", 1, 50, 0.1f, 5.0f, 1, false), kContrast, "Adjusts contrast of the frames in file.",
      kHighlight)
      ->SetHidden(true);
  cat->Collapse();
}

// The three file rows need both the category shown and a path in the engine. With show true and no
// file open, the category expands with just the File Name row. A missing engine counts as having
// no path.
void CPropWndRec::ShowFileCategory(bool show) {
  CZQMPropertyGridItem* cat = FindItem(kFileCategory);
  if (!cat) return;
  cat->SetHidden(!show);
  if (show) cat->Expand();
  SourceEngine* e = Engine();
  bool path = false;
  if (e) {
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    path = e->HasVideoFilePath();
  }
  for (uint32_t id : {kCompression, kBrightness, kContrast}) ShowItem(id, show && path);
}

// Takes the engine's lock itself, copies what it needs and fills the rows afterwards. Type 1 reads
// as MPEG4 and type 0 as one of the two MJPEG names, while another type keeps "Unknown". The close
// button is enabled only while the engine has a path. Which rows are visible is not decided here.
void CPropWndRec::UpdateFileItems() {
  SourceEngine* e = Engine();
  if (!e) return;
  QString path, compression = QStringLiteral("Unknown");
  float brightness, contrast;
  bool hasPath;
  {
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    hasPath = e->HasVideoFilePath();
    path = hasPath ? e->GetVideoFilePath() : QString();
    brightness = e->GetFileBrightness();
    contrast = e->GetFileContrast();
    const int type = e->GetVideoFileType();
    if (type == 1)
      compression = QStringLiteral("MPEG4");
    else if (type == 0)
      // The program's own MJPEG recordings carry their frame times.
      compression = e->FileHasFrameData() ? QStringLiteral("Zorvan MJPEG") : QStringLiteral("MJPEG");
  }
  if (auto* name = dynamic_cast<CZQMCustom3ButtonBoxItem*>(FindItem(kFileName))) {
    name->SetValue(path);
    name->EnableButton(2, hasPath);
  }
  if (auto* s = dynamic_cast<CZQMCustomSliderItem*>(FindItem(kContrast))) s->SetFloatValue(contrast);
  if (auto* s = dynamic_cast<CZQMCustomSliderItem*>(FindItem(kBrightness))) s->SetFloatValue(brightness);
  if (CZQMPropertyGridItem* c = FindItem(kCompression)) c->SetValue(compression);
}

void CPropWndRec::DisableCloseFileButton() {
  if (auto* name = dynamic_cast<CZQMCustom3ButtonBoxItem*>(FindItem(kFileName))) name->EnableButton(2, false);
}

// Only the two sliders need the engine at this point: OpenVideoFile checks for it itself, and
// closing goes through the host.
void CPropWndRec::OnFileItem(CZQMPropertyGridItem* item) {
  SourceEngine* e = Engine();
  const uint32_t id = item->GetID();
  if (id == kBrightness || id == kContrast) {
    auto* s = dynamic_cast<CZQMCustomSliderItem*>(item);
    if (!e || !s) return;
    {
      std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
      if (id == kBrightness)
        e->SetFileBrightness(s->GetFloatValue());
      else
        e->SetFileContrast(s->GetFloatValue());
    }
    // Brightness and contrast are kept in section 10008, apart from the DVR and sync settings in
    // 10009.
    ResaveSection(10008, m_nSourceIndex);
    return;
  }
  if (id != kFileName) return;
  auto* name = dynamic_cast<CZQMCustom3ButtonBoxItem*>(item);
  if (!name) return;
  if (name->GetClickedButton() == 1) {
    OpenVideoFile();
  } else if (name->GetClickedButton() == 2) {
    const PropPaneHost& host = GetPropPaneHost();
    if (host.closeSourceVideoFile) host.closeSourceVideoFile(m_nSourceIndex);
    // The rows are read from the engine again, so they show what it really holds after the close,
    // also when no host entry was set.
    UpdateFileItems();
  }
}

// Both callers hold the engine's lock, and this method does not take it. Afterwards the engine has
// no path, which is how OpenVideoFile recognises a refused file. The caller supplies the warning
// and the report.
void CPropWndRec::RejectOpenedFile(const QString& path) {
  // The source keeps no file of a rejected open. The engine frees the path
  // only of a loaded file, so a file that did not load counts as loaded first.
  if (SourceEngine* e = Engine()) {
    e->SetVideoFileLoaded(true);
    e->CloseVideoFile(true);
  }
  if (CZQMPropertyGridItem* name = FindItem(kFileName)) name->SetValue(QString());
  DisableCloseFileButton();
  (void)path;
}

// Called with the engine's lock held and the file loaded. An experiment with sessions demands the
// arena's frame size and then the same frame rate. Without sessions, only whole-body mode with a
// loaded background in use sets a demand, the background's size. Otherwise the file passes. A
// refusal closes the file and leaves its reason in warning, and OpenVideoFile goes by that text
// and the engine's path.
bool CPropWndRec::CheckFileAgainstExperiment(SourceEngine* e, QString& warning) {
  const cv::Mat& image = e->GetFileImage();
  const int width = image.cols, height = image.rows;
  // Size and path are copied before any check, because RejectOpenedFile closes the file and the
  // report still has to name it.
  const QString path = e->GetVideoFilePath();
  const int view = m_nSourceIndex + 1;
  ZQM_ExperimentList& list = MainExperimentList();
  const PropPaneHost& host = GetPropPaneHost();
  if (list.CurrentExperimentHasSessions()) {
    // Without a host entry the file's own size stands in, so the size check passes. With an arena
    // of 1280 x 720, a 640 x 480 file is refused.
    const QSize arena = host.arenaFrameSize ? host.arenaFrameSize(m_nSourceIndex) : QSize(width, height);
    if (width != arena.width() || height != arena.height()) {
      warning = QStringLiteral(
          "C802 Cannot load this video file, since its frame parameters don't match frame size for the selected "
          "experiment.");
      RejectOpenedFile(path);
      PaneReport(kSourcePaneLocation, "C802",
                 QStringLiteral("File %1 closed for View %2. Cannot load this video file, since its frame parameters "
                                "don't match frame size for the selected experiment.")
                     .arg(path)
                     .arg(view));
      return false;
    }
    // The rates are whole numbers and must be equal: a 25 fps file is refused in a 30 fps
    // experiment.
    const int fileRate = e->GetFileFrameRate(), rate = e->GetTrackingFrameRate();
    if (fileRate != rate) {
      const QString why = QString::asprintf(
          "Cannot load this video file, since its frame rate (%d fps) doesn't match frame rate for the selected "
          "experiment (%d fps).",
          fileRate, rate);
      warning = QStringLiteral("C803 ") + why;
      RejectOpenedFile(path);
      PaneReport(kSourcePaneLocation, "C803", QStringLiteral("File %1 closed for View %2. ").arg(path).arg(view) + why);
      return false;
    }
  } else if (list.CurrentExperimentHasNoSessions() && CurrentTrackingMode() == TrackingModeState::kModeWholeBody &&
             e->GetUseBackground() && e->GetBackgroundLoaded()) {
    // The file and the background must have the same width and height, and a difference in either
    // refuses the file.
    if (width != e->GetBackgroundImageWidth() || height != e->GetBackgroundImageHeight()) {
      warning = QStringLiteral(
          "Cannot load this video file. The Master overlay of this experiment has background image defined, and its "
          "frame parameters don't match frame size for this video file.");
      RejectOpenedFile(path);
      return false;
    }
  }
  // Playback starts again from the first frame.
  ResetPlaybackPosition();
  return true;
}

// Works in three stages: the conditions and the file dialog, then opening and checking under the
// engine's lock, then the message and the refresh of the rows. It needs a selected experiment that
// is not in the mode that takes its data from existing sessions.
void CPropWndRec::OpenVideoFile() {
  SourceEngine* e = Engine();
  if (!e) return;
  ZQM_ExperimentList& list = MainExperimentList();
  if (list.GetCurrentExperimentIndex() < 0) {
    PaneWarning(QStringLiteral("To open video file please select an experiment and switch to\nAdd New Sessions mode."));
    return;
  }
  if (list.IsDataFromSessionsMode()) {
    PaneWarning(QStringLiteral("To open video file please switch to Add New Sessions mode."));
    return;
  }
  const PropPaneHost& host = GetPropPaneHost();
  if (AreAllSourcesRecordingNow() && host.stopFilePlayback) host.stopFilePlayback();
  if (host.clear3DData) host.clear3DData();
  const QString path = host.chooseOpenFile
                           ? host.chooseOpenFile(this, QStringLiteral("Video Files (*.avi)"), QString())
                           : QString();
  if (path.isEmpty()) return;
  // Reached only with a chosen path, so cancelling the dialog leaves the timer as it was.
  if (host.setPlaybackTimer) host.setPlaybackTimer(false);
  QString warning;
  bool named = false;  // the warning names the file itself
  const int view = m_nSourceIndex + 1;
  {
    // No frame of the half-opened file is processed until the checks end.
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    e->SetVideoFilePath(path, int32_t(path.size()));
    // The result is judged together with the file type, because a code has its meaning only for
    // one type: 2 with type 1 is a foreign MPEG file, 1 with type 1 a corrupted one. A result of 0
    // counts only if the file is also loaded.
    const int r = e->OpenVideoFile();
    const int type = e->GetVideoFileType();
    const bool loaded = e->IsVideoFileLoaded();
    bool accepted = false;
    if (r == 0 && loaded) {
      if (type == 0 && e->GetFileImage().channels() != 3)
        warning = QStringLiteral("C973 Only Motion JPEG RGB files are accepted.") + kRejectTail;
      else
        accepted = true;
    } else if (r == MjpegAviReader::kNot24Bit && type != 1) {
      warning = QStringLiteral("C973 Only Motion JPEG RGB files are accepted.") + kRejectTail;
    } else if (type == 1 && r == 2) {
      // No super index: not one of the program's own MPEG-4 recordings.
      warning = QStringLiteral("Only Zorvan MPEG files are accepted.") + kRejectTail;
    } else if (type == 1 && r == 1) {
      warning = QStringLiteral("Cannot open selected file, since it is corrupted.") + kRejectTail;
    } else if (!QFileInfo::exists(path)) {
      warning = QStringLiteral("File %1 not found.").arg(path);
      named = true;
    } else {
      // Neither reader took it (another container or codec, or no video at
      // all): the user is told, not left with a black video.
      warning = QStringLiteral("C976 Kestrova only supports MJPEG or Zorvan MPEG4 AVI files. Try another file.");
    }
    // Files that could not be opened are closed here. A file that opened but does not suit the
    // experiment is closed and reported by CheckFileAgainstExperiment.
    if (!accepted) {
      RejectOpenedFile(path);
      PaneReport(kSourcePaneLocation, "C109", QStringLiteral("File %1 closed for View %2").arg(path).arg(view));
    } else if (e->IsVideoFileLoaded()) {
      CheckFileAgainstExperiment(e, warning);
    }
    // After either kind of refusal the path is gone, so only a file that is kept gets its rows,
    // its close button and the C108 report.
    if (e->HasVideoFilePath()) {
      if (CZQMPropertyGridItem* name = FindItem(kFileName)) name->SetValue(e->GetVideoFilePath());
      for (uint32_t id : {kContrast, kBrightness, kCompression}) ShowItem(id, true);
      PaneReport(kSourcePaneLocation, "C108", QStringLiteral("File %1 opened for View %2").arg(path).arg(view));
      if (auto* name = dynamic_cast<CZQMCustom3ButtonBoxItem*>(FindItem(kFileName))) name->EnableButton(2, true);
    }
  }
  // Boxes only once the engine runs again; each names the file it refuses.
  if (!warning.isEmpty()) PaneWarning(named ? warning : RefusedFileText(warning, path));
  // Runs after a refusal too, and outside the engine's lock, as does UpdateFileItems, which takes
  // that lock itself.
  if (host.sourceFileOpened) host.sourceFileOpened(m_nSourceIndex);
  UpdateFileItems();
}
