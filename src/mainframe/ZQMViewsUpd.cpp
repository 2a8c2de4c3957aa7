// CMainFrame: the View menu's pane commands (present a pane, or create it
// docked at the right, and log what was presented), the frame's Window and
// Help commands, and their update rules.
#include <QFileInfo>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "engine/SourceEngine.h"
#include "mainframe/MainFrm.h"
#include "platform/MessageBox.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSourceTable.h"

namespace {

struct Presented {
  const unsigned* row;  // null for a global pane
  unsigned id;
  const char* code;
  const char* text;
};
const Presented kPresented[] = {
    {PaneId::kVideo, 0, "C120", "Video view for source %d presented"},
    {PaneId::kSource, 0, "C121", "Properties for source %d presented"},
    {PaneId::kTracking, 0, "C171", "Tracker Properties for source %d presented"},
    {PaneId::kScene, 0, "C122", "Area Properties for source %d presented"},
    {PaneId::kTrackEvents, 0, "C176", "Track Events properties for source %d presented"},
    {PaneId::kZoneSequences, 0, "C190", "Properties for ZoneSequences for source %d presented"},
    {PaneId::kCombEvents, 0, "C230", "Combination Events properties for source %d presented"},
    {nullptr, PaneId::kGlobalConfig, "C193", "Video properties view presented"},
    {nullptr, PaneId::kCombinationEvents, "C119", "Event Combinations view presented"},
    {nullptr, PaneId::kInputEvents, "C231", "Input events view presented"},
    {nullptr, PaneId::kEventStatistics, "C177", "Event Statistics view presented"},
    {nullptr, PaneId::k3DProperties, "C200", "View with 3D calibration settings presented"},
    {nullptr, PaneId::k3DView, "C201", "3D data view presented"},
    {nullptr, PaneId::kVideoEdit, "C207", "Video Edit view presented"},
    {nullptr, PaneId::kBehaviorDefinitions, "C206", "Behavior Definitions view presented"},
    {nullptr, PaneId::kBehaviorOccurrences, "C208", "Behavior occurrences view presented"},
    {nullptr, PaneId::kExperiments, "C226", "Experiments view presented"},
    {nullptr, PaneId::kSessions, "C227", "Trials view presented"},
    {nullptr, PaneId::kAnalysisParameters, "C242", "View with analysis parameters presented"},
    {nullptr, PaneId::kMessages, "C123", "Messages view presented"},
};

// The presentation entry of a View command, and its slot for a per-source one.
const Presented* FindPresented(unsigned id, int& slot) {
  slot = -1;
  for (const Presented& p : kPresented) {
    if (!p.row) {
      if (p.id == id) return &p;
      continue;
    }
    for (int k = 0; k < 8; ++k)
      if (p.row[k] == id) {
        slot = k;
        return &p;
      }
  }
  return nullptr;
}

bool IsAllWindows(unsigned id) { return id >= 33049 && id <= 33056; }

constexpr unsigned kUserManualCommand = 32891;

// Help > "User Manual": the manual in the Manual folder beside the
// program's folder, opened by the desktop's program for it. The path is the
// program's own location, never anything the user or a file typed.
void ShowManualFailure(int result, const QString& path) {
  const QString text = CMainFrame::ManualFailureText(result, path);
  if (text.isEmpty()) return;
  // Logged too, the code apart from its text, as every coded message.
  const QByteArray code = text.left(4).toLatin1();
  const QByteArray message = text.mid(5).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8();
  ZQM_REPORT(code.constData(), "%s", message.constData());
  platform::ShowMessageBox(text, platform::MB_OK | platform::MB_ICONWARNING, QStringLiteral("Morvexa"));
}

void OpenUserManual(QString programFolder, QObject* frame) {
  programFolder.chop(1);
  const QString path = QFileInfo(programFolder).absolutePath() + QStringLiteral("/Manual/MorvexaV4Manual.pdf");
  ShowManualFailure(CZorvMainFrame::OpenLocalFile(path, frame, [path](int result) { ShowManualFailure(result, path); }),
                    path);
}

}  // namespace

QString CMainFrame::ManualFailureText(int result, const QString& path) {
  if (result > 32) return {};
  if (result == 2 || result == 3) return QStringLiteral("C907 Cannot find the manual at: %1").arg(path);
  // The path too: the user can open the file with a program of his own.
  if (result == 31)
    return QStringLiteral("C906 Apparently a PDF reader is not installed on this system. It is required to display "
                          "the help file.\nThe manual is at: %1")
        .arg(path);
  return QStringLiteral("C908 Error code %1 has occurred while trying to open %2.").arg(result).arg(path);
}

void CMainFrame::PresentPane(unsigned paneId) {
  int slot = -1;
  const Presented* p = FindPresented(paneId, slot);
  if (!p) return;
  if (CZorvPane* pane = FindPane(paneId)) {
    ShowDockingPane(pane);
    // A pane of the layout that was never on screen gets its window now:
    // shown already, it would stay empty.
    if (!pane->HasWindow()) {
      pane->CreatePaneWindow();
      pane->AddCaptionMenuButton();
    }
    pane->setFocus();
  } else if (CZorvPane* created = CreatePane(paneId, 0)) {
    AddPane(created, ZorvDock::kRight);
    created->show();
    ShowDockingPane(created);
    if (slot >= 0 && p->row == PaneId::kVideo) AttachVideoViews();
  }
  if (slot >= 0) {
    ZQM_REPORT(p->code, p->text, slot + 1);
  } else {
    ZQM_REPORT(p->code, "%s", p->text);
  }
}

bool CMainFrame::OnCommand(unsigned id) {
  if (IsAllWindows(id)) return true;  // the All Windows commands do nothing
  if (OnSettingsCommand(id) || OnRecordingCommand(id) || OnModeCommand(id)) return true;
  int slot = -1;
  if (FindPresented(id, slot)) {
    PresentPane(id);
    return true;
  }
  switch (id) {
    case ZorvCmd::kAppExit: close(); return true;
    case kExternalEquipmentCommand: OnExternalEquipment(); return true;
    case ZorvCmd::kApplyLayout1: OnApplyLayout(0); return true;
    case ZorvCmd::kApplyLayout2: OnApplyLayout(1); return true;
    case ZorvCmd::kResetLayout: OnResetToDefaultLayout(); return true;
    case kUserManualCommand: OpenUserManual(GetProgramFolder(), this); return true;
    // What a user opens is a recording: it plays on a file source (the
    // program keeps nothing in documents, and an empty document window
    // would only look as if the file had been opened).
    case ZorvCmd::kFileOpen: OpenRecordingOnFileSource(); return true;
    case 32897: OnShrink(); return true;
    default: return CZorvMainFrame::OnCommand(id);
  }
}

bool CMainFrame::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  const TrackingModeState* t = GetTrackingState();
  const bool anyArmed = t && t->IsAnyCameraArmed();
  const bool allArmed = t && t->AreAllCamerasArmed();
  const bool remote = t && t->IsArmedForRemoteControl();
  const bool anyRecording = IsAnySourceRecording();
  const bool allRecording = AreAllSourcesRecording();
  const bool allSources = !allArmed && !allRecording && !m_bWizardRunning;
  const bool anySource = !anyArmed && !anyRecording && !m_bWizardRunning;
  if (IsAllWindows(id)) {
    ui.shown = false;
    return true;
  }
  if (OnUpdateSettingsCommand(id, ui) || OnUpdateRecordingCommand(id, ui) || OnUpdateModeCommand(id, ui)) return true;
  switch (id) {
    case kExternalEquipmentCommand:
      ui.shown = g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS;
      ui.enabled = allSources;
      return true;
    case kUserManualCommand: ui.enabled = !allArmed && !allRecording; return true;
    // The command turns the frame back when it is shrunk, and says so.
    case 32897: ui.text = m_bLayoutShrunk ? QStringLiteral("&Expand") : QStringLiteral("&Shrink"); return true;
    // A recording opens on a file source: there is none outside Files mode.
    case ZorvCmd::kFileOpen: ui.enabled = FileSourceForOpen() >= 0; return true;
    case ZorvCmd::kAppAbout: ui.enabled = !allRecording && !m_bWizardRunning && !m_bRecordingFilesOpen; return true;
    case ZorvCmd::kResetLayout:
    case ZorvCmd::kSaveLayoutToFile:
    case ZorvCmd::kLoadLayoutFromFile:
    case ZorvCmd::kApplyLayout1:
    case ZorvCmd::kApplyLayout2:
    case ZorvCmd::kSaveAsLayout1:
    case ZorvCmd::kSaveAsLayout2:
    case ZorvCmd::kCustomize:
    case ZorvCmd::kTextBelowIcons:
    case ZorvCmd::kThemeIcyGray:
    case ZorvCmd::kThemeBlue:
    case ZorvCmd::kThemeBlueVista:
    case ZorvCmd::kHideTitleBars:
      ui.enabled = anySource;
      return true;
    default: break;
  }
  int slot = -1;
  const Presented* p = FindPresented(id, slot);
  if (!p) return CZorvMainFrame::OnUpdateCommand(id, ui);
  ui.checkable = true;
  ui.checked = FindPane(id) != nullptr;
  if (slot >= 0) {
    SourceEngine* e = EngineOf(slot);
    const bool local = e && !e->IsRecording() && !allRecording && !m_bWizardRunning;
    ui.enabled = p->row == PaneId::kZoneSequences ? local : local && !remote;
    return true;
  }
  switch (id) {
    case PaneId::kGlobalConfig:
    case PaneId::kMessages:
    case PaneId::kInputEvents: ui.enabled = anySource && !remote; break;
    case PaneId::kCombinationEvents:
    case PaneId::kEventStatistics:
    case PaneId::k3DProperties:
    case PaneId::k3DView: ui.enabled = anySource; break;
    default: ui.enabled = allSources; break;
  }
  return true;
}
