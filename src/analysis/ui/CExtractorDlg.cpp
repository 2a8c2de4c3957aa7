/*
 * Lets the user pick data of a loaded recording in two lists, with drag and drop between them, and
 * write it out as settings text, as data lines or as a DVT file. The lists hold row keys, while
 * the items themselves sit in one shared map, so that moving a row and greying its counterpart
 * both go through that map. A run opens the output, copies its inputs under the engine's lock,
 * raises the engine's extraction flag and hands the work to a worker. The worker reports back
 * through posted messages, the last of which joins it, lowers the flag and settles the output
 * file. While a run is on, the lists cannot be changed and the dialog cannot be closed.
 */
#include "analysis/ui/CExtractorDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "engine/SourceEngine.h"
#include "platform/FileSteps.h"
#include "platform/MessageBox.h"
#include "platform/PostMessage.h"
#include "settings/SettingsBlockSet.h"

namespace {

// The two role texts travel as the drag's payload and are compared again at the drop to tell which
// list the rows come from.
constexpr const char* kAvailableRole = "available";
constexpr const char* kExtractRole = "extract";
constexpr const char* kCannotWrite =
    "Cannot write to the file. The file might be opened by other application. Please close the file first.";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A function-local static is built on first use, so a hook can be set at any time, even during
// static initialisation. An empty hook means the dialog runs normally.
CExtractorDlg::ExecHook& Hook() {
  static CExtractorDlg::ExecHook hook;
  return hook;
}

}  // namespace

// ---- The lists -------------------------------------------------------------

CExtractList::CExtractList(const QString& role, QWidget* parent) : ZQMListCtrlEx(parent), role_(role) {
  setDragEnabled(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  // Off because the dialog's event filter handles the drops, not the list's own drop code.
  setDropIndicatorShown(false);
}

QStringList CExtractList::mimeTypes() const { return {QString::fromLatin1(kMimeType)}; }

// Carries only the role of the source list, not the rows: DropRows reads the selection when the
// drop arrives. The caller owns the returned object, which QDrag takes over in startDrag.
QMimeData* CExtractList::mimeData(const QList<QTreeWidgetItem*>&) const {
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kMimeType), role_.toLatin1());
  return data;
}

void CExtractList::resizeEvent(QResizeEvent* e) {
  ZQMListCtrlEx::resizeEvent(e);
  // The single column follows the width of the list, less 15 pixels. The lower bound of 1 keeps
  // the width positive when the viewport is narrower than that, as during the first layout.
  setColumnWidth(0, std::max(1, viewport()->width() - 15));
}

// Replaces the base version, which removes the selected rows itself after a move. Here DropRows
// has already changed both lists by the time exec returns, so nothing may be removed afterwards.
void CExtractList::startDrag(Qt::DropActions) {
  if (selectedItems().isEmpty()) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(mimeData(selectedItems()));
  QPoint hotSpot(10, 14);
  const QPixmap image = CreateMultiDragImage(&hotSpot);
  if (!image.isNull()) {
    drag->setPixmap(image);
    drag->setHotSpot(hotSpot);
  }
  drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

// ---- The dialog ------------------------------------------------------------

CExtractorDlg::ExecHook CExtractorDlg::SetExecHook(ExecHook hook) {
  // The previous hook is returned so that a caller can put it back when done.
  ExecHook old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

// The one place where the modal loop is entered: a hook that is set gets the dialog instead of
// exec(), so the dialog can be driven without blocking.
void CExtractorDlg::Exec(CExtractorDlg& dlg) {
  if (Hook()) Hook()(dlg);
  else dlg.exec();
}

// Builds the controls and connections first and reads the recording last, because SetSourceFile
// fills the lists and relies on the text connection being in place. The closing SetRunning(false)
// sets the buttons from what was loaded.
CExtractorDlg::CExtractorDlg(SourceEngine* engine, int sourceIndex, ExtractAppValues app, QWidget* parent)
    : QDialog(parent), engine_(engine), sourceIndex_(sourceIndex), app_(std::move(app)) {
  setWindowTitle(QStringLiteral("Extractor"));
  auto* grid = new QGridLayout(this);
  sourcePath_ = new QLineEdit(this);
  sourcePath_->setReadOnly(true);
  settingsName_ = new QLineEdit(this);
  dataName_ = new QLineEdit(this);
  precision_ = new QComboBox(this);
  precision_->addItems({QStringLiteral("2"), QStringLiteral("3")});
  precision_->setCurrentIndex(0);
  grid->addWidget(new QLabel(QStringLiteral("Name of Source AVI File "), this), 0, 0);
  grid->addWidget(sourcePath_, 0, 1, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Settings File Name"), this), 1, 0);
  grid->addWidget(settingsName_, 1, 1, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Data File Name"), this), 2, 0);
  grid->addWidget(dataName_, 2, 1, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Data Precision"), this), 3, 0);
  grid->addWidget(precision_, 3, 1);

  available_ = new CExtractList(QString::fromLatin1(kAvailableRole), this);
  extract_ = new CExtractList(QString::fromLatin1(kExtractRole), this);
  available_->InsertColumn(0, QStringLiteral("Available Data"), Qt::AlignHCenter, 200);
  extract_->InsertColumn(0, QStringLiteral("Data to Extract"), Qt::AlignHCenter, 200);
  for (CExtractList* list : {available_, extract_}) {
    list->SetGridLines(true);
    list->SetFullRowSelect(false);
    list->SetHeaderAppearance();
    // The filter sits on both objects since drag and drop events reach the viewport, while key
    // events reach the list itself.
    list->viewport()->installEventFilter(this);
    list->installEventFilter(this);
  }
  // A row in "Available Data" is drawn greyed while a copy of it stands in "Data to Extract". The
  // lookup uses find, so that asking about an unknown key adds no empty item to the map.
  available_->SetGreyedTest([this](intptr_t value) {
    auto it = items_.find(value);
    return it != items_.end() && it->second.inExtract;
  });
  grid->addWidget(available_, 4, 0, 1, 2);
  grid->addWidget(extract_, 4, 2, 1, 2);

  extractSettings_ = new QPushButton(QStringLiteral("Extract Settings"), this);
  extractData_ = new QPushButton(QStringLiteral("Extract Data"), this);
  makeDvt_ = new QPushButton(QStringLiteral("Make DVT 2.0"), this);
  stop_ = new QPushButton(QStringLiteral("Stop"), this);
  close_ = new QPushButton(QStringLiteral("Close"), this);
  close_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {extractSettings_, extractData_, makeDvt_, stop_, close_}) {
    // Push buttons in a dialog are auto-default unless told otherwise, so focus would make another
    // button react to Enter. Restricting this to Close keeps Enter from starting an extraction.
    b->setAutoDefault(b == close_);
    buttons->addWidget(b);
  }
  grid->addLayout(buttons, 5, 0, 1, 4);
  startedLabel_ = new QLabel(QStringLiteral("Data extraction started ..."), this);
  progress_ = new QProgressBar(this);
  progress_->setRange(0, 100);
  grid->addWidget(startedLabel_, 6, 0);
  grid->addWidget(progress_, 6, 1, 1, 3);

  connect(extractSettings_, &QPushButton::clicked, this, &CExtractorDlg::OnExtractSettings);
  connect(extractData_, &QPushButton::clicked, this, &CExtractorDlg::OnExtractData);
  connect(makeDvt_, &QPushButton::clicked, this, &CExtractorDlg::OnMakeDvt2);
  connect(stop_, &QPushButton::clicked, this, &CExtractorDlg::OnStop);
  connect(close_, &QPushButton::clicked, this, [this] {
    if (!running_) accept();
  });
  // The DVT name follows every change of the data name. It must be connected before SetSourceFile
  // sets that text, or the first name would be missed.
  connect(dataName_, &QLineEdit::textChanged, this,
          [this](const QString& text) { dvtName_ = Q(DvtNameFromDataName(text.toStdString())); });

  if (engine_) {
    platform::CSLock lock(engine_->Lock());
    loaded_ = engine_->IsVideoFileLoaded();
  }
  if (loaded_) SetSourceFile();
  SetRunning(false);
}

// The worker posts to this object, so it must have ended before the dialog goes away. The engine's
// flag is lowered after the join, when nothing is extracting any more.
CExtractorDlg::~CExtractorDlg() {
  worker_.Stop();
  worker_.Join();
  if (flagSet_) SetExtractionFlag(false);
}

// Needs a non-null engine, which loaded_ guarantees. Everything read from the engine is gathered
// in one locked block, so that path, frame count and items belong together; the widgets are filled
// after the lock is released.
void CExtractorDlg::SetSourceFile() {
  std::vector<ExtractItem> items;
  {
    platform::CSLock lock(engine_->Lock());
    videoPath_ = engine_->GetVideoFilePath().toStdString();
    hasRecord_ = engine_->GetVideoFileType() == 1 && engine_->GetDataStreamDecoder() != nullptr;
    // A negative count becomes 0 before the cast; otherwise -1 would turn into 4294967295 frames.
    total_ = uint32_t(std::max(0, engine_->GetFileFrameCount()));
    version_ = engine_->GetRecordingVersion();
    const SettingsBlockSet* set = hasRecord_ ? engine_->GetDataStreamRecords() : nullptr;
    viewInfo_ = ReadExtractViewInfo(set);
    items = AvailableExtractItems(hasRecord_ ? engine_->GetDataStreamDecoder() : nullptr, set,
                                  engine_->GetTrackingMode());
  }
  const ExtractNames names = MakeExtractNames(videoPath_);
  sourcePath_->setText(Q(videoPath_));
  settingsName_->setText(Q(names.settings));
  dataName_->setText(Q(names.data));
  FillAvailable(items);
}

void CExtractorDlg::FillAvailable(const std::vector<ExtractItem>& items) {
  available_->setUpdatesEnabled(false);
  available_->DeleteAllItems();
  extract_->DeleteAllItems();
  // Cleared together with both lists, since their rows hold keys into this map. nextItem_ goes on
  // counting, so a key from before is not used again.
  items_.clear();
  for (const ExtractItem& item : items) AddRow(available_, -1, item);
  available_->setUpdatesEnabled(true);
}

// Inserts a row at `at`, or at the end when `at` is negative, and files its item under a fresh
// key. Returns the row, or -1 with nothing stored when the list refuses the insertion.
int CExtractorDlg::AddRow(CExtractList* list, int at, const ExtractItem& item) {
  const int row = list->InsertRow(at < 0 ? list->GetItemCount() : at, Q(item.text));
  if (row < 0) return -1;
  const intptr_t key = nextItem_++;
  items_[key] = item;
  list->SetItemData(row, key);
  return row;
}

void CExtractorDlg::RemoveRow(CExtractList* list, int row) {
  // The key is read from the row, so the item has to go before the row does.
  items_.erase(list->GetItemData(row));
  list->DeleteItem(row);
}

// Null for a row out of range or one without an item; the pointer holds until that item is erased.
const ExtractItem* CExtractorDlg::ItemOf(const ZQMListCtrlEx* list, int row) const {
  if (row < 0 || row >= list->GetItemCount()) return nullptr;
  auto it = items_.find(list->GetItemData(row));
  return it == items_.end() ? nullptr : &it->second;
}

// Finds the counterpart of an item in the other list by text, since the copies in the two lists
// have different keys. The row's text has to begin with `text`; the first such row wins, and -1
// means none.
int CExtractorDlg::FindRowStartingWith(CExtractList* list, const std::string& text) const {
  for (int r = 0; r < list->GetItemCount(); ++r)
    if (const ExtractItem* item = ItemOf(list, r); item && item->text.rfind(text, 0) == 0) return r;
  return -1;
}

void CExtractorDlg::UpdateExtractDataButton() { extractData_->setEnabled(!running_ && extract_->GetItemCount() > 0); }

// Does one of three things with the selected rows of `from`: copies them into the extract list,
// takes them out of it, or reorders them within it. dropRow is the row to insert before; a value
// out of range, such as -1, means the end. It plays no part when rows go back to the available
// list.
void CExtractorDlg::DropRows(CExtractList* from, CExtractList* to, int dropRow) {
  if (running_ || !from || !to || (from == available_ && to == available_)) return;
  if (dropRow < 0 || dropRow > to->GetItemCount()) dropRow = to->GetItemCount();
  to->setUpdatesEnabled(false);
  auto selectedRows = [](CExtractList* list) {
    std::vector<int> rows;
    for (int r = 0; r < list->GetItemCount(); ++r)
      if (list->topLevelItem(r)->isSelected()) rows.push_back(r);
    return rows;
  };
  if (from == available_) {
    for (int r : selectedRows(from)) {
      // This pointer is used again after AddRow has inserted into items_, so the map type must
      // keep its elements in place on insertion, as std::map and std::unordered_map do.
      ExtractItem* source = &items_[from->GetItemData(r)];
      // An item already in the extract list is skipped, and dropRow stays, so that the next copy
      // leaves no gap.
      if (FindRowStartingWith(to, source->text) >= 0) continue;
      ExtractItem copy = *source;
      copy.inExtract = false;
      // Advancing dropRow keeps the copies in the order of the source list: rows dropped at 2 land
      // at 2, 3, 4.
      AddRow(to, dropRow++, copy);
      source->inExtract = true;
      from->viewport()->update();
    }
  } else if (to == available_) {
    // The walk restarts after each removal; a row without a counterpart stays.
    std::vector<intptr_t> kept;
    // Row numbers shift with each removal, so the selection is read afresh every time. Rows that
    // cannot be removed are remembered by key in `kept`; without that the loop would pick the same
    // one forever.
    for (;;) {
      int next = -1;
      for (int r : selectedRows(from))
        if (std::find(kept.begin(), kept.end(), from->GetItemData(r)) == kept.end()) {
          next = r;
          break;
        }
      if (next < 0) break;
      const int counterpart = FindRowStartingWith(available_, items_[from->GetItemData(next)].text);
      if (counterpart < 0) {
        kept.push_back(from->GetItemData(next));
        continue;
      }
      // Clearing the mark ends the greying of the available row; the item there was never removed,
      // so nothing is inserted.
      items_[available_->GetItemData(counterpart)].inExtract = false;
      available_->viewport()->update();
      RemoveRow(from, next);
    }
  } else {
    // Within "Data to Extract": rows keep their items, only their places change.
    std::vector<intptr_t> keys;
    // Keys are collected first because row numbers change as soon as the first row moves.
    for (int r : selectedRows(from)) keys.push_back(from->GetItemData(r));
    for (intptr_t key : keys) {
      int at = -1;
      for (int r = 0; r < from->GetItemCount(); ++r)
        if (from->GetItemData(r) == key) at = r;
      if (at < 0) continue;
      if (at != dropRow) {
        QTreeWidgetItem* item = from->takeTopLevelItem(at);
        // Taking out a row above the target shifts the target up by one. With A B C D, A and B
        // selected and dropRow 3: A goes to place 2, giving B C A D, and dropRow ends at 3 again.
        // B then also goes to place 2, giving C A B D, so both stand before D in their old order.
        const int place = at < dropRow ? dropRow - 1 : dropRow;
        from->insertTopLevelItem(std::clamp(place, 0, from->GetItemCount()), item);
        if (at < dropRow) --dropRow;
      }
      // Also done for a row already in place, so that the next one goes after it.
      ++dropRow;
    }
  }
  to->setUpdatesEnabled(true);
  from->UnselectAll();
  UpdateExtractDataButton();
}

void CExtractorDlg::DeleteSelectedExtractRows() { DropRows(extract_, available_, -1); }

// Handles drops and keys for both lists in one place. Returning true keeps the event from the
// list, whose own drop handling would otherwise move tree items without touching items_.
bool CExtractorDlg::eventFilter(QObject* watched, QEvent* e) {
  CExtractList* list = watched == available_->viewport() || watched == available_ ? available_
                       : watched == extract_->viewport() || watched == extract_ ? extract_ : nullptr;
  if (!list) return QDialog::eventFilter(watched, e);
  switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* d = static_cast<QDropEvent*>(e);
      const QByteArray from = d->mimeData()->data(QString::fromLatin1(CExtractList::kMimeType));
      // Refuses foreign drags, which lack the payload, and a drag from the available list onto
      // itself, whose order is fixed.
      const bool ok = !running_ && !from.isEmpty() && !(from == kAvailableRole && list == available_);
      if (ok) d->acceptProposedAction();
      else d->ignore();
      return true;
    }
    case QEvent::Drop: {
      auto* d = static_cast<QDropEvent*>(e);
      const QByteArray from = d->mimeData()->data(QString::fromLatin1(CExtractList::kMimeType));
      CExtractList* source = from == kAvailableRole ? available_ : from == kExtractRole ? extract_ : nullptr;
      if (source && !(source == available_ && list == available_)) {
        QTreeWidgetItem* at = list->itemAt(d->position().toPoint());
        // A drop below the last row hits no item and is passed as -1, which appends.
        DropRows(source, list, at ? list->indexOfTopLevelItem(at) : -1);
        d->acceptProposedAction();
      } else {
        d->ignore();
      }
      return true;
    }
    case QEvent::KeyRelease: {
      auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() == Qt::Key_Delete) {
        // Delete takes rows out of the extract list only; in the available list the key is
        // swallowed without effect.
        if (list == extract_ && !running_) DeleteSelectedExtractRows();
        UpdateExtractDataButton();
        return true;
      }
      if (k->key() == Qt::Key_A && (k->modifiers() & Qt::ControlModifier)) {
        list->SelectAll();
        return true;
      }
      break;
    }
    default: break;
  }
  return QDialog::eventFilter(watched, e);
}

// ---- Runs ------------------------------------------------------------------

bool CExtractorDlg::CanExtractSettings() const { return loaded_ && hasRecord_; }

// Puts every control into the state of a run or of rest. running_ is set first because
// UpdateExtractDataButton reads it. Ending a run hides the label, so ShowDone has to come after
// this call.
void CExtractorDlg::SetRunning(bool on) {
  running_ = on;
  close_->setEnabled(!on);
  stop_->setEnabled(on);
  extractSettings_->setEnabled(!on && CanExtractSettings());
  makeDvt_->setEnabled(!on && loaded_);
  UpdateExtractDataButton();
  if (on) startedLabel_->setText(QStringLiteral("Data extraction started ..."));
  startedLabel_->setVisible(on);
  progress_->setVisible(on);
  if (!on) progress_->setValue(0);
}

// The end of a run said where the progress stood, until the next run: what
// was written, and where.
void CExtractorDlg::ShowDone(const QString& text) {
  startedLabel_->setText(text);
  startedLabel_->setVisible(true);
}

// Tells the engine, under its lock, that an extraction is on. flagSet_ remembers this for the
// destructor, which lowers the flag if it is still up.
void CExtractorDlg::SetExtractionFlag(bool on) {
  if (!engine_) return;
  platform::CSLock lock(engine_->Lock());
  engine_->SetExtractionInProgress(on);
  flagSet_ = on;
}

void CExtractorDlg::ReportCannotWrite() {
  ZQM_REPORT("C995", "%s", kCannotWrite);
  platform::ShowMessageBox(QStringLiteral("C995 ") + QString::fromLatin1(kCannotWrite), platform::MB_ICONWARNING);
}

// The output file after the name checks; null (reported) when it cannot be made.
std::FILE* CExtractorDlg::CreateOutput(const QString& name) {
  if (name.isEmpty()) {
    platform::ShowMessageBox(QStringLiteral("Bad file name."), platform::MB_ICONWARNING);
    return nullptr;
  }
  if (QFileInfo::exists(name) &&
      platform::ShowMessageBox(QStringLiteral("File exists already. Replace?"), platform::MB_YESNO) !=
          platform::IDYES)
    return nullptr;
  // A file is written as name.tmp and put in its place when the run has
  // written it, so a write that fails leaves the old file whole. Anything
  // else (a device, a pipe) is written where it is.
  outputPath_ = QFile::encodeName(name).toStdString();
  outputWritten_ = outputPath_;
  struct stat st {};
  // A missing file or a regular one goes through the temporary name, "out.csv" through
  // "out.csv.tmp". lstat does not follow links, so a symbolic link counts as something else and is
  // written through, which keeps the link.
  if (::lstat(outputPath_.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
    outputWritten_ += ".tmp";
    ::unlink(outputWritten_.c_str());
  }
  // The "x" mode fails when the file exists, which is why a leftover temporary file is removed
  // just before.
  std::FILE* f = platform::FileOpen(outputWritten_, outputWritten_ == outputPath_ ? "wb" : "wbx");
  if (!f) ReportCannotWrite();
  return f;
}

// After the output was closed: the written name.tmp replaces the file, or is
// removed when the run could not write it. False when the file is not whole.
bool CExtractorDlg::FinishOutput(bool written) {
  // Written in place, so there is nothing to rename or remove.
  if (outputWritten_ == outputPath_) return written;
  if (written && platform::FileRename(outputWritten_, outputPath_) == 0) return true;
  ::unlink(outputWritten_.c_str());
  return false;
}

// Runs to its end in the dialog's own thread, without the worker. The text is built under the
// engine's lock, but the file is written after its release, so a slow disk does not hold up the
// engine.
void CExtractorDlg::OnExtractSettings() {
  if (running_ || !CanExtractSettings()) return;
  std::FILE* f = CreateOutput(settingsName_->text());
  if (!f) return;
  std::string text;
  {
    platform::CSLock lock(engine_->Lock());
    if (const SettingsBlockSet* set = engine_->GetDataStreamRecords())
      text = textWriter_.Text(*set, viewInfo_.view, version_, app_);
  }
  bool ok = platform::FileWrite(text.data(), text.size(), f) == text.size();
  // The call stands left of && so that flush and close run even after a failed write. Their
  // results count too, as buffered data may fail to reach the disk only here.
  ok = platform::FileFlush(f) == 0 && ok;
  ok = platform::FileClose(f) == 0 && ok;
  if (!FinishOutput(ok)) {
    ReportCannotWrite();
    return;
  }
  ShowDone(QStringLiteral("Settings written to %1.").arg(QFile::decodeName(outputPath_.c_str())));
}

void CExtractorDlg::OnExtractData() {
  if (!running_ && loaded_ && extract_->GetItemCount() > 0) StartRun(ExtractorWorker::Mode::Csv, dataName_->text());
}

// Needs no rows in the extract list, unlike the data run, and takes the name derived from the data
// file name.
void CExtractorDlg::OnMakeDvt2() {
  if (!running_ && loaded_) StartRun(ExtractorWorker::Mode::Dvt, dvtName_);
}

// Common start of both kinds of run. The output comes first, so that a cancelled replace question
// or a file that cannot be made leaves the dialog and the engine as they were.
void CExtractorDlg::StartRun(ExtractorWorker::Mode mode, const QString& name) {
  std::FILE* f = CreateOutput(name);
  if (!f) return;
  ExtractInputs in;
  in.hasRecord = hasRecord_;
  // The items are copied in list order, so the worker does not depend on the widgets or on items_.
  for (int r = 0; r < extract_->GetItemCount(); ++r)
    if (const ExtractItem* item = ItemOf(extract_, r)) in.rows.push_back(*item);
  in.precision = precision_->currentIndex() == 0 ? 2 : 3;
  in.version = version_;
  in.view = viewInfo_.view;
  {
    platform::CSLock lock(engine_->Lock());
    in.useCalib = engine_->GetUseCalib();
    in.units = engine_->GetCalibUnits();
    in.meanScale = engine_->GetMeanScale();
    in.trackingMode = engine_->GetTrackingMode();
    in.xScale1023 = engine_->GetXScale1023();
    const SettingsBlockSet* set = hasRecord_ ? engine_->GetDataStreamRecords() : nullptr;
    in.leds = ReadExtractActiveFlags(set, 1016);
    in.markers = ReadExtractActiveFlags(set, 1018);
  }
  SetExtractionFlag(true);
  SetRunning(true);
  // The dialog outlives every run: its destructor joins the worker.
  QObject* self = this;
  // The callback only posts a message, so the widgets are touched in the dialog's thread when
  // event() receives it.
  auto notify = [self](int what, uint32_t counter) {
    platform::PostMessage(self, kProgressMessage, what, intptr_t(counter));
  };
  if (!worker_.Start(mode, std::move(in), videoPath_, total_, f, notify)) {
    // Undoes the steps above in full: the temporary file, the engine's flag and the state of the
    // buttons.
    FinishOutput(false);
    SetExtractionFlag(false);
    SetRunning(false);
    ZQM_REPORT("C998", "The extraction could not be started.");
    platform::ShowMessageBox(QStringLiteral("C998 The extraction could not be started."), platform::MB_ICONWARNING);
  }
}

// Only asks the worker to stop. The run counts as running until its final message arrives in
// OnProgress, which also cleans up.
void CExtractorDlg::OnStop() { worker_.Stop(); }

bool CExtractorDlg::event(QEvent* e) {
  if (platform::IsPostedMessage(e)) {
    auto* m = static_cast<platform::PostedMessageEvent*>(e);
    if (m->Message() == kProgressMessage) {
      OnProgress(m->WParam(), m->LParam());
      return true;
    }
  }
  return QDialog::event(e);
}

// Receives the worker's messages: 1 is progress with the frame counter, 2 is the end of the run.
void CExtractorDlg::OnProgress(intptr_t what, intptr_t counter) {
  if (what == 1) {
    // A progress message may still be queued when no run is on; it must not move the bar then.
    if (running_) progress_->setValue(ExtractProgressPercent(uint32_t(counter), total_));
    return;
  }
  if (what != 2 || !running_) return;
  // The join comes before the outcome is read and the output is renamed, so that the worker is
  // done with both.
  worker_.Join();
  SetExtractionFlag(false);
  SetRunning(false);
  // A stopped run, or one that met a frame it could not read, keeps the
  // lines written so far.
  const ExtractorWorker::Outcome outcome = worker_.GetOutcome();
  // Only a failed write discards the output, leaving the previous file untouched.
  if (!FinishOutput(outcome != ExtractorWorker::Outcome::WriteFailed)) {
    ReportCannotWrite();
    return;
  }
  const QString written = QFile::decodeName(outputPath_.c_str());
  if (outcome == ExtractorWorker::Outcome::Finished)
    ShowDone(QStringLiteral("Data extraction done: %1 frames written to %2.").arg(counter).arg(written));
  else if (outcome == ExtractorWorker::Outcome::Stopped || outcome == ExtractorWorker::Outcome::FrameUnreadable)
    ShowDone(QStringLiteral("Data extraction stopped: %1 of %2 frames written to %3.")
                 .arg(counter)
                 .arg(total_)
                 .arg(written));
  switch (outcome) {
    case ExtractorWorker::Outcome::FrameUnreadable: {
      // Frames count from 0 in the worker and from 1 in the message, so frame 0 is reported as 1.
      const unsigned frame = worker_.FailedFrame();
      ZQM_REPORT("C996", "The data of frame %u cannot be read; the file holds the lines of the frames before it.",
                 frame + 1);
      platform::ShowMessageBox(
          QStringLiteral("C996 The data of frame %1 cannot be read; the file holds the lines of the frames before it.")
              .arg(frame + 1),
          platform::MB_ICONWARNING);
      break;
    }
    case ExtractorWorker::Outcome::OpenFailed:
      ZQM_REPORT("C997", "The recording cannot be read for extraction.");
      platform::ShowMessageBox(QStringLiteral("C997 The recording cannot be read for extraction."),
                               platform::MB_ICONWARNING);
      break;
    default: break;
  }
}

// Escape ends in reject(), so this keeps it from closing the dialog during a run; closeEvent does
// the same for the window's close button.
void CExtractorDlg::reject() {
  if (!running_) QDialog::reject();
}

void CExtractorDlg::closeEvent(QCloseEvent* e) {
  if (running_) e->ignore();
  else QDialog::closeEvent(e);
}
