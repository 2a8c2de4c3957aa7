#include "mainframe/MainFrm.h"

#include <QFileInfo>

#include "app/ZorvLog.h"
#include "app/ZorvPaths.h"
#include "engine/Calib3DBridge.h"
#include "framelib/MessagesPane.h"
#include "mainframe/MainFrmSyncSources.h"
#include "panes/PropPanes.h"
#include "sections/SettingsPersistence.h"
#include "video/CameraList.h"

void CMainFrame::RegisterResources() {
  static bool done = false;
  if (done) return;
  done = true;
  zorvcmd::RegisterFrameLibraryCommands();
  using namespace ZorvCmd;
  zorvcmd::RegisterCommand(kFileNew, QStringLiteral("&New"), QKeySequence(QStringLiteral("Ctrl+N")));
  zorvcmd::RegisterCommand(kFileOpen, QStringLiteral("&Open..."), QKeySequence(QStringLiteral("Ctrl+O")));
  zorvcmd::RegisterCommand(kAppExit, QStringLiteral("E&xit"));
  zorvcmd::RegisterCommand(kExternalEquipmentCommand, QStringLiteral("External E&quipment ..."));
  zorvcmd::RegisterCommand(kAppAbout, QStringLiteral("&About Morvexa..."));
  zorvcmd::RegisterCommand(kViewMessages, QStringLiteral("&Messages"));
  RegisterPropertyPaneCommands();
  using M = CZorvMenuItem;
  zorvcmd::RegisterMenu(
      kResourceId,
      {M::Popup(QStringLiteral("&File"), {M::Command(kFileNew), M::Command(kFileOpen), M::Separator(),
                                               M::Command(kExternalEquipmentCommand), M::Separator(), M::Command(kAppExit)}),
       M::Popup(QStringLiteral("&View"),
                {M::Command(kViewMessages), M::Separator(), M::Command(PropPaneIds::kGlobal),
                 M::Command(PropPaneIds::kSource[0]), M::Command(PropPaneIds::kTracking[0]),
                 M::Command(PropPaneIds::k3D)}),
       M::Popup(QStringLiteral("&Window"),
                {M::Command(kThemeBlue), M::Command(kThemeBlueVista), M::Command(kThemeIcyGray), M::Separator(),
                 M::Command(kTextBelowIcons), M::Command(kHideTitleBars), M::Separator(),
                 M::Popup(QStringLiteral("Layout"),
                          {M::Command(kResetLayout), M::Separator(), M::Command(kApplyLayout1), M::Command(kApplyLayout2),
                           M::Command(kLoadLayoutFromFile), M::Separator(), M::Command(kSaveAsLayout1),
                           M::Command(kSaveAsLayout2), M::Command(kSaveLayoutToFile)}),
                 M::Separator(), M::Command(kCustomize)}),
       M::Popup(QStringLiteral("&Help"), {M::Command(kAppAbout)})});
  zorvcmd::RegisterToolBar(kResourceId, {kFileNew, kFileOpen, 0, kViewMessages, 0, kAppAbout});
}

CMainFrame::CMainFrame(unsigned resourceId, QWidget* parent) : CZorvMainFrame(resourceId, parent) {
  RegisterResources();
  m_bMenuButtonTogglesToolbar = false;
  m_strProgramFolder = ZorvPaths::AddTrailingSeparator(QFileInfo(ZorvPaths().GetModulePath()).absolutePath());
  setWindowTitle(QStringLiteral("Morvexa with Tracking and Behavior Features"));
  InitExternalSync();
  m_settings = std::make_unique<SettingsPersistence>(g_CameraList);
  // The one calibration manager and 3-D reconstruction; the frame size
  // follows the video when it is known.
  InstallCalibration3D(this, 640, 480);
}

CMainFrame::~CMainFrame() {
  StopVideoViews();
  ReleaseCalibration3D();
  ShutDownExternalSync();
}

bool CMainFrame::Create() {
  if (!CZorvMainFrame::Create()) return false;
  if (m_bObsoleteLayout) ZORV_LOG("C983", "Obsolete layout format. Default format added instead.");
  return true;
}

void CMainFrame::CreatePanes(bool) { AddPane(new CMessagesPane(true), ZorvDock::kBottom); }

CZorvPane* CMainFrame::CreatePane(unsigned paneId, unsigned) {
  if (CZorvPane* pane = CreatePropertyPane(paneId)) return pane;
  if (paneId == CMessagesPane::kPaneId) return new CMessagesPane(true);
  return nullptr;
}

bool CMainFrame::OnCommand(unsigned id) {
  switch (id) {
    case ZorvCmd::kViewMessages:
      if (CZorvPane* pane = FindPane(CMessagesPane::kPaneId)) {
        ShowDockingPane(pane);
      } else {
        auto* messages = new CMessagesPane();
        AddPane(messages, ZorvDock::kBottom);
        ShowPane(messages);
      }
      return true;
    case ZorvCmd::kAppExit: close(); return true;
    case kExternalEquipmentCommand: OnExternalEquipment(); return true;
    default:
      if (IsPropertyPaneId(id)) {  // the View commands of the property panes
        if (CZorvPane* pane = FindPane(id)) {
          ShowDockingPane(pane);
        } else if (CZorvPane* created = CreatePropertyPane(id)) {
          AddPane(created, ZorvDock::kRight);
          ShowDockingPane(created);
        }
        return true;
      }
      return CZorvMainFrame::OnCommand(id);
  }
}
