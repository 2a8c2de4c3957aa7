// CMainFrame: the settings commands of the File menu (load, save, save as,
// factory settings) with their enabling.
#include <QKeySequence>

#include "analysis/ui/CExtractorDlg.h"
#include "calib3d/CMetr3D.h"
#include "engine/SourceEngine.h"
#include "mainframe/MainFrm.h"
#include "tracking/ZQM_VisualizStruct.h"
#include "video/VideoSourceTable.h"

namespace {

namespace SettingsCmd {
constexpr unsigned kSave = 32773, kSaveAs = 32774, kLoad = 32775, kRestoreFactory = 32776, kSaveSecond = 33365;
constexpr unsigned kExternalEquipment = 32830;
// The two ranges start 8 ids apart, so slot 3 is 33226 for a camera and 33234 for a file. The
// handlers below test them as one continuous block, which fits 8 slots; with more, the camera ids
// would run into the file ids.
constexpr unsigned kDuplicateFromCamera = 33223, kDuplicateFromFile = 33231;  // + slot
constexpr unsigned kExtractor = 32973;
}  // namespace SettingsCmd

// The Extractor over the first active file source, with what its settings
// text takes from the running program.
void OpenExtractor(SourceEngine* engine, int slot, QWidget* parent) {
  // The values are gathered here and moved into the dialog, so it works on its own copy of the
  // connection pairs. Without a 3-D reconstruction no pairs are added.
  ExtractAppValues app;
  app.connect3D = g_VisualizStruct3D.connect3DPoints;
  if (CMetr3D* m = GetMetr3D()) {
    const CMrkConnect& c = m->Connections();
    for (int32_t i = 0; i < c.GetCount(); ++i) app.connections3D.emplace_back(c.GetFirstMarker(i), c.GetSecondMarker(i));
  }
  CExtractorDlg dlg(engine, slot, std::move(app), parent);
  CExtractorDlg::Exec(dlg);
}

}  // namespace

// Ties each id to its text and shortcut. The menu builders below pass ids alone, so a command's
// wording is changed here and not in the menus.
void CMainFrame::RegisterSettingsCommands() {
  using zorvcmd::RegisterCommand;
  RegisterCommand(SettingsCmd::kLoad, QStringLiteral("&Load Settings ..."), QKeySequence(QStringLiteral("Ctrl+L")));
  RegisterCommand(SettingsCmd::kSave, QStringLiteral("&Save Settings"), QKeySequence(QStringLiteral("Ctrl+S")));
  // The second entry of Save is never shown: no shortcut of its own.
  RegisterCommand(SettingsCmd::kSaveSecond, QStringLiteral("&Save Settings"));
  RegisterCommand(SettingsCmd::kSaveAs, QStringLiteral("Save Settings &As..."), QKeySequence(QStringLiteral("Ctrl+A")));
  RegisterCommand(SettingsCmd::kRestoreFactory, QStringLiteral("&Restore Factory Settings"));
  RegisterCommand(SettingsCmd::kExtractor, QStringLiteral("&Extractor..."));
  for (int n = 0; n < kSourceSlots; ++n) {
    // Slots count from 0 but are shown from 1: slot 0 reads "Camera 1", with the digit as its
    // mnemonic.
    RegisterCommand(SettingsCmd::kDuplicateFromCamera + unsigned(n), QStringLiteral("Camera &%1").arg(n + 1));
    RegisterCommand(SettingsCmd::kDuplicateFromFile + unsigned(n), QStringLiteral("File &%1").arg(n + 1));
  }
}

// Lists every slot of both kinds whatever is switched on; OnUpdateSettingsCommand then hides the
// entries that do not apply, so the menu need not be rebuilt when the sources change.
CZorvMenuItem CMainFrame::DuplicateMenu() {
  std::vector<CZorvMenuItem> items;
  for (int n = 0; n < kSourceSlots; ++n) items.push_back(CZorvMenuItem::Command(SettingsCmd::kDuplicateFromCamera + unsigned(n)));
  for (int n = 0; n < kSourceSlots; ++n) items.push_back(CZorvMenuItem::Command(SettingsCmd::kDuplicateFromFile + unsigned(n)));
  return CZorvMenuItem::Popup(QStringLiteral("Duplicate All Settings from"), std::move(items));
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
          M::Command(SettingsCmd::kExtractor),
          M::Separator(),
          M::Command(ZorvCmd::kAppExit)};
}

// True means the id belongs to this group, even if nothing was done for it; false leaves it to the
// caller. A new command needs a case here and in OnUpdateSettingsCommand.
bool CMainFrame::OnSettingsCommand(unsigned id) {
  if (id >= SettingsCmd::kDuplicateFromCamera && id < SettingsCmd::kDuplicateFromFile + kSourceSlots) {
    // File ids lie above all camera ids, so one comparison tells the kind. Id 33234 is a file, and
    // 33234 - 33231 gives slot 3.
    const bool file = id >= SettingsCmd::kDuplicateFromFile;
    DuplicateSettings(int(id - (file ? SettingsCmd::kDuplicateFromFile : SettingsCmd::kDuplicateFromCamera)), file);
    return true;
  }
  switch (id) {
    case SettingsCmd::kLoad: OnFileLoadSettings(); return true;
    case SettingsCmd::kSave:
    case SettingsCmd::kSaveSecond: OnFileSaveSettings(); return true;
    case SettingsCmd::kSaveAs: OnFileSaveSettingsAs(); return true;
    case SettingsCmd::kRestoreFactory: OnFileRestoreFactorySettings(); return true;
    case SettingsCmd::kExtractor: {
      // With a source mode other than files the command counts as handled but opens nothing.
      if (g_SourceMode.load() != ZQM_VIDEO_SRC_FILES) return true;
      // Playback is stopped before the engine is fetched and handed to the dialog.
      OnDvrFileStop();
      const int slot = GetFirstActiveFileSource();
      // A negative slot means no active file source; the dialog then gets a null engine along with
      // that slot.
      OpenExtractor(slot >= 0 ? EngineOf(slot) : nullptr, slot, this);
      return true;
    }
    default: return false;
  }
}

bool CMainFrame::OnUpdateSettingsCommand(unsigned id, CZorvCmdUI& ui) {
  if (id >= SettingsCmd::kDuplicateFromCamera && id < SettingsCmd::kDuplicateFromFile + kSourceSlots) {
    const bool file = id >= SettingsCmd::kDuplicateFromFile;
    const int n = int(id - (file ? SettingsCmd::kDuplicateFromFile : SettingsCmd::kDuplicateFromCamera));
    // Only the entries of the switched-on sources of the current kind show.
    ui.shown = n < g_NumSourceSlots && g_SourceMode.load() == (file ? ZQM_VIDEO_SRC_FILES : ZQM_VIDEO_SRC_CAMERAS) &&
               (file ? g_FileSwitches[n].load() : g_CameraSwitches[n].load()) != 0;
    // Set apart from shown: an entry can be visible for a switched-on source and still be greyed
    // because CanDuplicateFrom refuses it.
    ui.enabled = CanDuplicateFrom(n, file);
    return true;
  }
  switch (id) {
    // Load has one condition more than the two saves: it is also disabled while the wizard runs.
    case SettingsCmd::kLoad: ui.enabled = CanUseSettingsFileCommands() && !IsWizardRunning(); return true;
    case SettingsCmd::kSave:
    case SettingsCmd::kSaveAs: ui.enabled = CanUseSettingsFileCommands(); return true;
    case SettingsCmd::kSaveSecond: ui.enabled = false; return true;
    case SettingsCmd::kRestoreFactory: ui.enabled = CanRestoreFactorySettings(); return true;
    case SettingsCmd::kExtractor: {
      // Files only, every one open, and the last one showing its own data.
      if (g_SourceMode.load() != ZQM_VIDEO_SRC_FILES) {
        ui.enabled = false;
        return true;
      }
      // Ends as the highest switched-on slot: with slots 0 and 2 on it is 2, and with none on it
      // stays -1, which leaves the engine null.
      int last = -1;
      for (int i = 0; i < kSourceSlots; ++i)
        if (g_FileSwitches[i].load()) last = i;
      const SourceEngine* e = last >= 0 ? EngineOf(last) : nullptr;
      // The null test on e must stay ahead of the IsRetrackAviMode call, since there may be no
      // engine. A last file that is being retracked disables the entry, as does a recording on all
      // sources.
      ui.enabled = AreFileSourcesOpen() && !AreAllSourcesRecording() && e && !e->IsRetrackAviMode();
      return true;
    }
    default: return false;
  }
}
