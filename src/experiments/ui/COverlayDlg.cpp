/*
 * Runs the dialog that manages the overlays of the current experiment and keeps four things in
 * step: the overlay catalogue on disk, the program's own list, the separately read list of the
 * browsed folder, and the two grids. Grid callbacks and buttons lead into methods that address an
 * overlay by its position, while its folder on disk goes by its number. Changes to the catalogue
 * are tried on a copy of the records, written out, and only then made in memory. Settings loads go
 * through the shared host functions, and the flags set on the main list around them mark what kind
 * of load is running.
 */
#include "experiments/ui/COverlayDlg.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "analysis/AnalysisSelectionFiles.h"
#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "app/ZorvUtil.h"
#include "experiments/ExperimentPaths.h"
#include "experiments/OverlayStore.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CExperView.h"
#include "experiments/ui/CTrialsView.h"
#include "experiments/ui/UGOverlayGrids.h"
#include "platform/MessageBox.h"

namespace {

// Shared by every user of GetOverlayDialogHost. Entries may be unset, so each is tested before it
// is called.
OverlayDialogHost g_host;
// The dialog constructed last, which is the one the grid callbacks point at. The destructor
// compares against it before it clears those callbacks.
COverlayDlg* g_pOverlayDlg = nullptr;

// The name checks pass 0 as the icon, which leaves a plain message with MB_OK alone.
void Box(const QString& text, unsigned icon = platform::MB_ICONWARNING) {
  platform::ShowMessageBox(text, platform::MB_OK | icon);
}

// Experiment and overlay names are held as Latin-1 bytes, so one byte is one character and cutting
// by bytes cannot split a character. Paths are converted with fromStdString instead, which takes
// UTF-8.
QString Latin(const std::string& s) { return QString::fromLatin1(s.c_str()); }
std::string Bytes(const QString& s) { return s.toLatin1().toStdString(); }

// The experiment of `list` named like `e` (the two lists are read apart).
ZQM_Experiment* SameExperiment(ZQM_ExperimentList& list, const ZQM_Experiment& e) {
  // The first match wins. The result is null when the browsed folder has no experiment of that
  // name, so callers test it before they mirror a change.
  for (auto& x : list.experiments)
    if (x->name == e.name) return x.get();
  return nullptr;
}

// Deep copies, so that a caller can add, drop or alter a record and try to write the catalogue
// while the live overlays stay untouched.
std::vector<std::unique_ptr<ZQM_Overlay>> CopyOverlays(const ZQM_Experiment& e) {
  std::vector<std::unique_ptr<ZQM_Overlay>> out;
  for (const auto& o : e.overlays) {
    out.push_back(std::make_unique<ZQM_Overlay>());
    o->CopyTo(*out.back());
  }
  return out;
}

// The message says that the overlays are unchanged, so callers must report before they alter the
// live list, or after they have undone what they did on disk.
void ReportCatalogueFailure(const std::string& path) {
  ZORV_LOG("C895", "The overlay catalogue \"%s\" could not be written; the overlays are as they were", path.c_str());
  Box(QStringLiteral("C895 The overlay catalogue \"%1\" could not be written. The overlays are as they were.")
          .arg(QString::fromStdString(path)));
}

}  // namespace

void SetOverlayDialogHost(OverlayDialogHost host) { g_host = std::move(host); }
OverlayDialogHost& GetOverlayDialogHost() { return g_host; }

std::string ChooseExperimentsFolder(QWidget* parent, const std::string& start) {
  // Without a picker the result is the same as for a cancelled choice.
  if (!g_host.chooseFolder) return std::string();
  QString chosen =
      g_host.chooseFolder(parent, QStringLiteral("Select folder with experiments:"), QString::fromStdString(start));
  if (chosen.isEmpty()) return std::string();
  // The slash matters beyond joining paths: ShowsRecordingFolder compares folder strings, and
  // "/data" would not equal "/data/".
  if (!chosen.endsWith(QLatin1Char('/'))) chosen += QLatin1Char('/');
  return chosen.toStdString();
}

COverlayDlg::COverlayDlg(ZQM_ExperimentList& main, ZQM_ExperimentList& browsing, QWidget* parent)
    : QDialog(parent), m_main(main), m_browsing(browsing) {
  g_pOverlayDlg = this;
  m_folder = RecordingFolder();
  m_nSelected = m_main.GetCurrentOverlayIndex();
  // The callbacks capture this dialog, so they are valid only while it lives; the destructor takes
  // them back.
  OverlayDialogCalls calls;
  calls.onExperimentOverlayClicked = [this](int row) { OnFolderOverlaySelected(row); };
  calls.onOverlayRowSelected = [this](int overlay) { OnExistingOverlaySelected(overlay); };
  calls.renameOverlay = [this](int overlay, const QString& name) { return RenameOverlay(overlay, name); };
  calls.setOverlayComment = [this](int overlay, const QString& text) { SetOverlayComment(overlay, text); };
  SetOverlayDialogCalls(std::move(calls));

  m_pExistingLabel = new QLabel(QStringLiteral("Existing Overlays for Current Experiment"), this);
  m_pExisting = new UGOverlaysGrid(m_main, m_folder, this);
  m_pExisting->AttachGrid();
  m_pSetCurrent = new QPushButton(QStringLiteral("Set Overlay as Current"), this);
  m_pAdd = new QPushButton(QStringLiteral("Add Selected Overlay"), this);
  m_pDelete = new QPushButton(QStringLiteral("Delete Overlay"), this);
  m_pFolderLabel = new QLabel(QStringLiteral("Select Overlay to Add to Current Experiment"), this);
  m_pFolderGrid = new UGExperOverlaysGrid(m_browsing, m_main, this);
  m_pFolderGrid->AttachGrid();
  auto* current = new QLabel(QStringLiteral("Current Folder:"), this);
  m_pFolderText = new QLabel(QString::fromStdString(m_folder), this);
  m_pChangeFolder = new QPushButton(QStringLiteral("Change Folder ..."), this);
  // The label shares the window with the buttons but stays hidden until ShowProgress swaps it in
  // for three of them.
  m_pProgress = new QLabel(QStringLiteral("Creating new overlay. Please wait ..."), this);
  QFont bold = m_pProgress->font();
  bold.setBold(true);
  m_pProgress->setFont(bold);
  m_pProgress->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0); background: transparent;"));
  m_pProgress->setAlignment(Qt::AlignCenter);
  m_pProgress->hide();

  // The grids take the size changes; the buttons keep to the right.
  auto* layout = new QGridLayout(this);
  layout->addWidget(m_pExistingLabel, 0, 0);
  layout->addWidget(m_pExisting, 1, 0, 4, 1);
  layout->addWidget(m_pSetCurrent, 1, 1);
  layout->addWidget(m_pDelete, 2, 1);
  layout->addWidget(m_pAdd, 3, 1);
  layout->addWidget(m_pFolderLabel, 5, 0);
  layout->addWidget(m_pFolderGrid, 6, 0, 2, 1);
  layout->addWidget(m_pChangeFolder, 6, 1);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(current);
  folderRow->addWidget(m_pFolderText, 1);
  layout->addLayout(folderRow, 8, 0);
  layout->addWidget(m_pProgress, 9, 0, 1, 2);
  // The upper grid spans rows 1 to 4 and the buttons sit in rows 1 to 3, so stretching row 4 gives
  // the extra height to the grid without spreading the buttons. Row 7 does the same for the lower
  // grid, beside the folder button in row 6.
  layout->setRowStretch(4, 1);
  layout->setRowStretch(7, 1);
  layout->setColumnStretch(0, 1);

  connect(m_pSetCurrent, &QPushButton::clicked, this, &COverlayDlg::OnSetAsCurrent);
  connect(m_pAdd, &QPushButton::clicked, this, &COverlayDlg::OnAddOverlay);
  connect(m_pDelete, &QPushButton::clicked, this, &COverlayDlg::OnDeleteOverlay);
  connect(m_pChangeFolder, &QPushButton::clicked, this, &COverlayDlg::OnChangeFolder);

  // Both grids show what the two lists already hold. This dialog calls ReadFolder only when the
  // folder is changed, so the caller hands over a browsing list that matches the recording folder.
  m_pExisting->Fill();
  m_pFolderGrid->Fill(m_folder);
  const ZQM_Experiment* e = m_main.GetCurrentExperiment();
  const QString name = e ? Latin(e->name) : QString();
  setWindowTitle(QStringLiteral("Overlays for Experiment \"%1\"").arg(name));
  m_pAdd->setToolTip(QStringLiteral("Add new overlay to the experiment \"%1\" based on the selected overlay below").arg(name));
  m_pDelete->setToolTip(QStringLiteral("Delete overlay from the experiment \"%1\"").arg(name));
  m_pSetCurrent->setToolTip(QStringLiteral("Make selected overlay as current for the experiment \"%1\"").arg(name));
  // All three start disabled because OnExistingOverlaySelected below returns early on a negative
  // index and would then leave the buttons as they are.
  m_pAdd->setEnabled(false);
  m_pDelete->setEnabled(false);
  m_pSetCurrent->setEnabled(false);
  resize(760, 560);
  const int row = m_pExisting->RowOfOverlay(m_main.GetCurrentOverlayIndex());
  if (row >= 0) m_pExisting->GotoRow(row);
  // Selecting the current overlay leaves Set as Current disabled and enables Delete unless it is
  // overlay 0.
  OnExistingOverlaySelected(m_main.GetCurrentOverlayIndex());
  FitColumns();
}

COverlayDlg::~COverlayDlg() {
  // If another dialog was constructed after this one, the installed callbacks are that dialog's
  // and must stay.
  if (g_pOverlayDlg != this) return;
  g_pOverlayDlg = nullptr;
  SetOverlayDialogCalls({});
}

// Adds the closing slash when it is absent, but leaves an empty folder empty, so it does not turn
// into the root directory.
std::string COverlayDlg::RecordingFolder() const {
  std::string f = m_main.GetRecordingFolder();
  if (!f.empty() && f.back() != '/') f += '/';
  return f;
}

// Tells whether the lower grid shows the folder being edited, in which case a change to the
// current experiment must also be made in m_browsing and that grid. It compares text, so m_folder
// must keep its closing slash.
bool COverlayDlg::ShowsRecordingFolder() const { return m_folder == RecordingFolder(); }

std::string COverlayDlg::ExperimentFolder(const ZQM_Experiment& e) const { return RecordingFolder() + e.name + "/"; }

// Takes a position in the list but builds the folder from the number stored there. The two drift
// apart after a deletion: of overlays numbered 0, 1 and 2, removing position 1 leaves number 2 at
// position 1. An empty result means that no path could be formed, and callers check for it before
// loading.
std::string COverlayDlg::OverlaySettingsPath(const std::string& folder, const ZQM_Experiment& e, int overlay) const {
  if (overlay < 0 || size_t(overlay) >= e.overlays.size()) return std::string();
  const std::string dir = JoinBareName(folder, e.name);
  if (dir.empty()) return std::string();
  return JoinBareName(OverlayFolder(dir + "/", e.overlays[size_t(overlay)]->number), e.name + ".tvst");
}

void COverlayDlg::ShowCurrentOverlayInBrowser() {
  // The browser view may not exist, in which case there is nothing to refresh.
  if (CExperView* v = GetExperView()) v->ShowCurrentOverlay();
}

void COverlayDlg::ShowProgress(const QString& text) {
  m_pSetCurrent->hide();
  m_pAdd->hide();
  m_pDelete->hide();
  m_pProgress->setText(text);
  m_pProgress->show();
  // The work that follows runs in the same call without returning to the event loop, so a queued
  // update would show the message only once the work was over; repaint draws at once.
  repaint();
}

void COverlayDlg::HideProgress() {
  m_pSetCurrent->show();
  m_pAdd->show();
  m_pDelete->show();
  m_pProgress->hide();
  update();
}

void COverlayDlg::FitColumns() {
  // Each grid is fitted to its own width, once after construction and again on every resize.
  m_pExisting->FitCommentColumn(m_pExisting->width());
  m_pFolderGrid->FitCommentColumn(m_pFolderGrid->width());
}

void COverlayDlg::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  FitColumns();
}

// ---- Selections ------------------------------------------------------------------------

void COverlayDlg::OnExistingOverlaySelected(int overlay) {
  // The selection is recorded even when it is negative, so that the commands, which check
  // m_nSelected themselves, see that nothing is selected.
  m_nSelected = overlay;
  if (overlay < 0) return;
  // Overlay 0 cannot be deleted: it is the one OnDeleteOverlay falls back to when the current
  // overlay goes.
  m_pDelete->setEnabled(overlay != 0);
  m_pSetCurrent->setEnabled(overlay != m_main.GetCurrentOverlayIndex());
}

void COverlayDlg::OnFolderOverlaySelected(int row) {
  if (row < 0 || row >= m_pFolderGrid->GetNumberRows()) return;
  // The row's parameter packs the experiment's index and the overlay's index into one id, both of
  // them positions in m_browsing.
  const uint32_t id = uint32_t(m_pFolderGrid->QuickGetParam(0, row));
  const int e = WideItemIdIndex(id), o = WideItemIdValue(id);
  if (e < 0 || size_t(e) >= m_browsing.experiments.size()) return;
  m_browsing.SetCurrentExperimentIndex(e);
  // An experiment that fails this version test can be selected but offers no overlay to add, so
  // the overlay index is left alone and Add is switched off.
  if (m_browsing.experiments[size_t(e)]->IsVersionAbove412()) {
    m_browsing.SetCurrentOverlayIndex(o);
    m_pAdd->setEnabled(true);
  } else {
    m_pAdd->setEnabled(false);
  }
}

// ---- Add ------------------------------------------------------------------------------------

void COverlayDlg::OnAddOverlay() {
  const int row = m_pFolderGrid->GetCurrentRow();
  ZQM_Experiment* c = m_main.GetCurrentExperiment();
  if (row < 0 || !c) return;
  const uint32_t id = uint32_t(m_pFolderGrid->QuickGetParam(0, row));
  const int ei = WideItemIdIndex(id), oi = WideItemIdValue(id);
  // The top four bits of the id must be 1 for the row to count as an overlay that can be added.
  // The indices are checked again here because the button acts on the grid's current row, not on
  // what the last selection callback saw.
  if ((id >> 28) != 1 || ei < 0 || size_t(ei) >= m_browsing.experiments.size()) return;
  const ZQM_Experiment& x = *m_browsing.experiments[size_t(ei)];
  if (!x.IsVersionAbove412() || oi < 0 || size_t(oi) >= x.overlays.size()) return;
  ShowProgress(QStringLiteral("Creating new overlay. Please wait ..."));
  const std::string settings = OverlaySettingsPath(m_folder, x, oi);
  // Strips the file name and its five-character extension but keeps the slash. For an experiment
  // "Maze" the path ends in "/Maze.tvst", and 4 + 5 = 9 characters are cut. An empty path stays
  // empty, and the load below is then refused.
  const std::string sourceDir = settings.substr(0, settings.size() - (x.name.size() + 5));
  // Taken before anything changes, as this is the file reloaded at the end to bring the current
  // overlay back.
  const std::string current = OverlaySettingsPath(RecordingFolder(), *c, m_main.GetCurrentOverlayIndex());
  {
    // The sources hold another overlay's settings until the current one is
    // loaded again: nothing of that may be re-saved into it.
    ZQM_ExperimentList::SettingsUpdateScope updating(m_main);
    // The flag covers just this one load and is cleared before the result is looked at, so a
    // refused load does not leave it set.
    m_main.SetLoadingOverlay(true);
    const bool loaded = !settings.empty() && g_host.loadBinarySettings && g_host.loadBinarySettings(settings);
    m_main.SetLoadingOverlay(false);
    if (!loaded) {
      HideProgress();
      return;
    }
    // Must follow the accepted load and precede the build, since the arena and calibration files
    // written by fill are taken from what the sources hold by then.
    if (g_host.loadBinarySettingsQuietly) g_host.loadBinarySettingsQuietly(settings);

    auto overlay = std::make_unique<ZQM_Overlay>();
    overlay->number = overlaystore::NextOverlayNumber(*c);
    // Number 3 gives "Overlay 3". The name can be changed later through RenameOverlay, while the
    // number stays, since it ties the record to its folder.
    overlay->name.Set("Overlay " + std::to_string(overlay->number));
    overlay->comment.Set("Created from overlay \"" + x.overlays[size_t(oi)]->name.Str() + "\" of Experiment \"" + x.name +
                         "\"");
    // Each file is copied under the current experiment's name. With "Maze" as the source and
    // "Pool" as the target, "Maze.tvap" becomes "Pool.tvap" and "Maze1.tvbg" becomes "Pool1.tvbg",
    // with the numbers running from 1 to 8.
    std::vector<overlaystore::OverlayFile> files = {{settings, c->name + ".tvst", false},
                                                    {sourceDir + x.name + ".tvap", c->name + ".tvap", true}};
    for (int i = 1; i <= 8; ++i)
      files.push_back({sourceDir + x.name + std::to_string(i) + ".tvbg", c->name + std::to_string(i) + ".tvbg", true});
    // Handed to BuildOverlayFolder to write the files that cannot be copied because they depend on
    // the current experiment's own sessions. It stops at the first failure and puts the path
    // concerned in failed.
    auto fill = [&](const std::string& folder, std::string& failed) {
      const std::string tves = folder + c->name + ".tves";
      // The exclusions come from the current experiment, not from the one the overlay is copied
      // from, whose sessions are different ones.
      if (!WriteExcludedSessions(tves, c)) {
        failed = tves;
        return false;
      }
      // Each session's arena and calibration as the loaded settings give them.
      for (auto& s : c->sessions) {
        // A session of a source no longer configured has nothing to write from.
        if (!m_main.HasSessionSource(*s)) continue;
        const std::string arena = JoinBareName(folder, s->arenaFileName);
        const std::string calibration = JoinBareName(folder, s->calibrationFileName);
        if (!arena.empty() && !m_main.WriteSessionArena(arena, *s)) {
          failed = arena;
          return false;
        }
        if (!calibration.empty() && !m_main.WriteSessionCalibration(calibration, *s)) {
          failed = calibration;
          return false;
        }
      }
      return true;
    };
    const std::string experimentFolder = ExperimentFolder(*c);
    // The folder is built before the catalogue mentions it, so a failure here leaves no record
    // that points to missing files.
    const overlaystore::OverlayBuild built =
        overlaystore::BuildOverlayFolder(experimentFolder, overlay->number, files, fill);
    bool added = built.ok;
    if (!built.ok) {
      ZORV_LOG("C893", "No overlay was added to \"%s\": \"%s\" could not be written", c->name.c_str(),
               built.failedPath.c_str());
      Box(QStringLiteral("C893 The new overlay could not be created, since \"%1\" could not be written. Nothing was "
                         "added to the experiment.")
              .arg(QString::fromStdString(built.failedPath)));
    } else {
      // The catalogue is written from copies with the new record at the end. Only if that succeeds
      // does the overlay enter the lists below.
      auto records = CopyOverlays(*c);
      records.push_back(std::make_unique<ZQM_Overlay>());
      overlay->CopyTo(*records.back());
      if (!overlaystore::WriteCatalogue(experimentFolder, c->name, records)) {
        // Undoes the build, as a folder that no record names would otherwise be left behind.
        overlaystore::RemoveOverlayFolder(experimentFolder, overlay->number);
        ReportCatalogueFailure(overlaystore::CataloguePath(experimentFolder, c->name));
        added = false;
      }
    }
    if (added) {
      // The browsed list holds its own objects, so it needs a copy of the record. This has to come
      // before the push into c->overlays, which moves the overlay away and leaves the pointer
      // null.
      if (ShowsRecordingFolder())
        if (ZQM_Experiment* b = SameExperiment(m_browsing, *c)) {
          b->overlays.push_back(std::make_unique<ZQM_Overlay>());
          overlay->CopyTo(*b->overlays.back());
        }
      c->overlays.push_back(std::move(overlay));
      // The new overlay is last, so its position is the size less one: with three overlays after
      // the push, row data is added for position 2.
      m_pExisting->AddOverlayRow(int(c->overlays.size()) - 1);
      // Returns the grid to the current overlay, since adding one does not make it current.
      const int r = m_pExisting->RowOfOverlay(m_main.GetCurrentOverlayIndex());
      if (r >= 0) m_pExisting->GotoRow(r);
      m_pExisting->RedrawAll();
      if (ShowsRecordingFolder()) m_pFolderGrid->InsertNewOverlayRow();
    }
  }
  // The current overlay comes back into the sources, whatever happened.
  m_main.SetReadingSessionArenas(true);
  // Runs after the update scope has closed, with the arena-reading flag raised for this load
  // alone.
  if (g_host.loadSettingsFile && !current.empty()) g_host.loadSettingsFile(current, false);
  m_main.SetReadingSessionArenas(false);
  HideProgress();
}

// ---- Delete --------------------------------------------------------------------------------

void COverlayDlg::OnDeleteOverlay() {
  ZQM_Experiment* c = m_main.GetCurrentExperiment();
  const int r = m_nSelected;
  // Refuses overlay 0 and the -1 that stands for no selection as well as positions past the end.
  if (!c || r <= 0 || size_t(r) >= c->overlays.size()) return;
  ShowProgress(QStringLiteral("Deleting overlay. Please wait ..."));
  const std::string experimentFolder = ExperimentFolder(*c);
  // Kept now because the record is destroyed before the folder is removed and before the browsed
  // list is searched.
  const int32_t number = c->overlays[size_t(r)]->number;
  // The catalogue goes first: a folder without its record is harmless, a
  // record without its folder is not.
  auto records = CopyOverlays(*c);
  records.erase(records.begin() + r);
  if (!overlaystore::WriteCatalogue(experimentFolder, c->name, records)) {
    ReportCatalogueFailure(overlaystore::CataloguePath(experimentFolder, c->name));
    HideProgress();
    return;
  }
  const int current = m_main.GetCurrentOverlayIndex();
  c->overlays.erase(c->overlays.begin() + r);
  // When the current overlay is deleted, overlay 0 becomes current and its settings are loaded
  // before the deleted one's folder is removed, so the program moves off those settings first.
  if (r == current) {
    m_main.SetCurrentOverlayIndex(0);
    ShowCurrentOverlayInBrowser();
    m_nSelected = 0;
    const std::string master = OverlaySettingsPath(RecordingFolder(), *c, 0);
    if (g_host.loadSettingsFile && !master.empty()) g_host.loadSettingsFile(master, false);
  } else {
    // Erasing an earlier entry shifts the later ones down by one. With position 3 current,
    // deleting position 1 makes the same overlay position 2; deleting position 4 changes nothing.
    if (r < current) m_main.SetCurrentOverlayIndex(current - 1);
    m_nSelected = -1;
  }
  const overlaystore::OverlayRemoval removed = overlaystore::RemoveOverlayFolder(experimentFolder, number);
  // By now the overlay is gone from the catalogue and the list, so files that remain are only
  // reported and the deletion stands.
  if (removed.refused || !removed.left.empty()) {
    QStringList paths;
    for (const std::string& p : removed.left) {
      paths << QString::fromStdString(p);
      ZORV_LOG("C894", "\"%s\" of a deleted overlay could not be removed", p.c_str());
    }
    Box(QStringLiteral("C894 The overlay was deleted, but these files and folders could not be removed:\n%1")
            .arg(paths.join(QLatin1Char('\n'))));
  }
  if (ShowsRecordingFolder())
    if (ZQM_Experiment* b = SameExperiment(m_browsing, *c))
      for (size_t k = 0; k < b->overlays.size(); ++k)
        if (b->overlays[k]->number == number) {
          b->overlays.erase(b->overlays.begin() + ptrdiff_t(k));
          break;
        }
  // The rows carry positions, which have shifted after the erase, so the grid is filled anew
  // instead of losing a single row.
  m_pExisting->Fill();
  if (m_nSelected >= 0) m_pExisting->GotoRow(m_pExisting->RowOfOverlay(m_nSelected));
  m_pExisting->RedrawAll();
  if (ShowsRecordingFolder()) m_pFolderGrid->Fill(m_folder);
  HideProgress();
  m_pDelete->setEnabled(false);
}

// ---- Set as current --------------------------------------------------------------------------

void COverlayDlg::OnSetAsCurrent() {
  ZQM_Experiment* c = m_main.GetCurrentExperiment();
  const int r = m_nSelected;
  const int old = m_main.GetCurrentOverlayIndex();
  // Making the current overlay current again is skipped, so no settings are reloaded for nothing.
  if (!c || r < 0 || size_t(r) >= c->overlays.size() || r == old) return;
  ShowProgress(QStringLiteral("Applying selected overlay as current. Please wait ..."));
  const std::string path = OverlaySettingsPath(RecordingFolder(), *c, r);
  m_main.SetLoadingOverlay(true);
  m_main.SetApplyingOverlayAsCurrent(true);
  // This load decides whether the switch takes place. If it fails, the current index, the grid
  // mark and the session exclusions all stay as they were.
  const bool ok = !path.empty() && g_host.loadBinarySettings && g_host.loadBinarySettings(path);
  m_main.SetLoadingOverlay(false);
  m_main.SetApplyingOverlayAsCurrent(false);
  if (ok) {
    // The old row is looked up from the index saved at the start, as the list's current index is
    // about to change.
    m_pExisting->UnmarkRow(m_pExisting->RowOfOverlay(old));
    m_main.SetCurrentOverlayIndex(r);
    m_pExisting->MarkRow(m_pExisting->RowOfOverlay(r));
    // Comes after the index is set, so that the full load and the refreshes it brings run with the
    // new overlay already current. This load asks for arena warnings, unlike the reloads after
    // adding or deleting.
    if (g_host.loadSettingsFile) g_host.loadSettingsFile(path, true);
    ShowCurrentOverlayInBrowser();
    const std::string dir = path.substr(0, path.size() - (c->name.size() + 5));
    if (g_host.readAnalysisParameters) g_host.readAnalysisParameters(dir + c->name + ".tvap");
    // The exclusions are the new overlay's alone: none of the old one's stay.
    for (auto& s : c->sessions) s->includedInAnalysis = 1;
    ReadExcludedSessions(dir + c->name + ".tves", c);
    // The Analyze marks show them.
    if (CTrialsView* v = IsTrialsViewOpen() ? GetTrialsView() : nullptr) v->FillGrid();
  }
  HideProgress();
  // Works out the buttons again: after a success the selected overlay is the current one and Set
  // as Current goes off, while after a failure it stays available for another try.
  OnExistingOverlaySelected(m_nSelected);
}

// ---- Name and comment ---------------------------------------------------------------------------

bool COverlayDlg::RenameOverlay(int overlay, const QString& name) {
  ZQM_Experiment* c = m_main.GetCurrentExperiment();
  if (!c || overlay < 0 || size_t(overlay) >= c->overlays.size()) return false;
  if (name.isEmpty()) {
    Box(QStringLiteral("Overlay name cannot be blank"), 0);
    return false;
  }
  // The name is cut to 40 bytes before it is compared, so the check sees exactly what would be
  // stored. Two names that differ only from the 41st character on count as the same.
  const std::string bytes = Bytes(name).substr(0, 40);
  if (overlaystore::IsNameTaken(*c, bytes, overlay)) {
    Box(QStringLiteral("Overlay with such name already exists. Please select a different name."), 0);
    return false;
  }
  ZQM_Overlay& o = *c->overlays[size_t(overlay)];
  // An unchanged name is accepted without rewriting the catalogue.
  if (bytes == o.name.Str()) return true;
  const std::string experimentFolder = ExperimentFolder(*c);
  auto records = CopyOverlays(*c);
  // Only the copy is renamed, so when the write fails the live name is still the old one and the
  // caller is told false.
  records[size_t(overlay)]->name.Set(bytes);
  if (!overlaystore::WriteCatalogue(experimentFolder, c->name, records)) {
    ReportCatalogueFailure(overlaystore::CataloguePath(experimentFolder, c->name));
    return false;
  }
  o.name.Set(bytes);
  // The browser view needs a refresh only if the renamed overlay is the one it shows as current.
  if (overlay == m_main.GetCurrentOverlayIndex()) ShowCurrentOverlayInBrowser();
  if (ShowsRecordingFolder()) {
    if (ZQM_Experiment* b = SameExperiment(m_browsing, *c))
      for (auto& x : b->overlays)
        if (x->number == o.number) x->name.Set(bytes);
    m_pFolderGrid->UpdateOverlayName(overlay);
  }
  return true;
}

void COverlayDlg::SetOverlayComment(int overlay, const QString& text) {
  ZQM_Experiment* c = m_main.GetCurrentExperiment();
  if (!c || overlay < 0 || size_t(overlay) >= c->overlays.size()) return;
  // Comments are cut to 200 bytes. Unlike names they may be empty and may repeat.
  const std::string bytes = Bytes(text).substr(0, 200);
  ZQM_Overlay& o = *c->overlays[size_t(overlay)];
  if (bytes == o.comment.Str()) return;
  const std::string experimentFolder = ExperimentFolder(*c);
  auto records = CopyOverlays(*c);
  records[size_t(overlay)]->comment.Set(bytes);
  if (!overlaystore::WriteCatalogue(experimentFolder, c->name, records)) {
    ReportCatalogueFailure(overlaystore::CataloguePath(experimentFolder, c->name));
    // There is no return value to refuse the edit with, so after a failed write the stored comment
    // is put back into column 1 of the row.
    m_pExisting->QuickSetText(1, m_pExisting->RowOfOverlay(overlay), Latin(o.comment.Str()));
    m_pExisting->RedrawAll();
    return;
  }
  o.comment.Set(bytes);
  // Mirrors the accepted comment into the browsed list first, by number, and then has the folder
  // grid update its row.
  if (ShowsRecordingFolder()) {
    if (ZQM_Experiment* b = SameExperiment(m_browsing, *c))
      for (auto& x : b->overlays)
        if (x->number == o.number) x->comment.Set(bytes);
    m_pFolderGrid->UpdateOverlayComment(overlay);
  }
}

// ---- Folder ----------------------------------------------------------------------------------------

void COverlayDlg::OnChangeFolder() {
  const std::string chosen = ChooseExperimentsFolder(this, m_folder);
  if (chosen.empty()) return;
  m_folder = chosen;
  // The rows hold ids that index m_browsing.experiments, so they are cleared before ReadFolder
  // replaces what those ids refer to.
  m_pFolderGrid->UnjoinAllRows();
  m_pFolderGrid->SetNumberRows(0);
  m_browsing.ReadFolder(m_folder);
  m_pFolderGrid->Fill(m_folder);
  m_pFolderText->setText(QString::fromStdString(m_folder));
  // The earlier selection belonged to the old folder; Add comes back once a suitable row is
  // selected.
  m_pAdd->setEnabled(false);
}
