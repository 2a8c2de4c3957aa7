// CMainFrame: the settings commands of the File menu (load, save, save as,
// factory settings) with their enabling.
#include <QKeySequence>

#include "mainframe/MainFrm.h"

namespace {

namespace SettingsCmd {
constexpr unsigned kSave = 32773, kSaveAs = 32774, kLoad = 32775, kRestoreFactory = 32776, kSaveSecond = 33365;
constexpr unsigned kExternalEquipment = 32830;
}  // namespace SettingsCmd

}  // namespace

void CMainFrame::RegisterSettingsCommands() {
  using zorvcmd::RegisterCommand;
  RegisterCommand(SettingsCmd::kLoad, QStringLiteral("&Load Settings ..."), QKeySequence(QStringLiteral("Ctrl+L")));
  RegisterCommand(SettingsCmd::kSave, QStringLiteral("&Save Settings"), QKeySequence(QStringLiteral("Ctrl+S")));
  // The second entry of Save is never shown: no shortcut of its own.
  RegisterCommand(SettingsCmd::kSaveSecond, QStringLiteral("&Save Settings"));
  RegisterCommand(SettingsCmd::kSaveAs, QStringLiteral("Save Settings &As..."), QKeySequence(QStringLiteral("Ctrl+A")));
  RegisterCommand(SettingsCmd::kRestoreFactory, QStringLiteral("&Restore Factory Settings"));
}

std::vector<CZorvMenuItem> CMainFrame::FileMenuItems() {
  using M = CZorvMenuItem;
  return {M::Command(ZorvCmd::kFileNew),
          M::Command(ZorvCmd::kFileOpen),
          M::Separator(),
          M::Command(SettingsCmd::kLoad),
          M::Command(SettingsCmd::kSave),
          M::Command(SettingsCmd::kSaveAs),
          M::Separator(),
          M::Command(SettingsCmd::kRestoreFactory),
          M::Separator(),
          M::Command(SettingsCmd::kExternalEquipment),
          M::Separator(),
          M::Command(ZorvCmd::kAppExit)};
}

bool CMainFrame::OnSettingsCommand(unsigned id) {
  switch (id) {
    case SettingsCmd::kLoad: OnFileLoadSettings(); return true;
    case SettingsCmd::kSave:
    case SettingsCmd::kSaveSecond: OnFileSaveSettings(); return true;
    case SettingsCmd::kSaveAs: OnFileSaveSettingsAs(); return true;
    case SettingsCmd::kRestoreFactory: OnFileRestoreFactorySettings(); return true;
    default: return false;
  }
}

bool CMainFrame::OnUpdateSettingsCommand(unsigned id, CZorvCmdUI& ui) {
  switch (id) {
    case SettingsCmd::kLoad: ui.enabled = CanUseSettingsFileCommands() && !IsWizardRunning(); return true;
    case SettingsCmd::kSave:
    case SettingsCmd::kSaveAs: ui.enabled = CanUseSettingsFileCommands(); return true;
    case SettingsCmd::kSaveSecond: ui.enabled = false; return true;
    case SettingsCmd::kRestoreFactory: ui.enabled = CanRestoreFactorySettings(); return true;
    default: return false;
  }
}
