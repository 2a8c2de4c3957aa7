/*
 * Shows the message log as a live list, with commands to erase, pause, filter, copy, save and mail
 * it. The list subscribes to the global log; a logged entry may arrive on another thread, is
 * posted to the list's own thread, and there grows the model's row count and scrolls to the new
 * row. The model holds just that count and reads each cell from the log when asked. Pausing and
 * resuming travel the same path, as requests that take effect when the next entry is handled. The
 * pane creates the list and stores the debug setting.
 */
#include "framelib/MessagesPane.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTemporaryFile>

#include "app/SystemReport.h"
#include "app/ZorvPaths.h"
#include "framelib/ZorvMainFrame.h"
#include "framelib/ZorvPropExchange.h"
#include "platform/Folders.h"
#include "platform/MessageBox.h"
#include "platform/PostMessage.h"

const char* const kSupportMailName = "Zorvan Support";
const char* const kSupportMailAddress = "support@zorvan.com";

namespace {

// Called from both the list's and the pane's constructor, so whichever comes first registers the
// commands and the static flag turns later calls into no-ops.
void RegisterMessagesCommands() {
  static bool done = false;
  if (done) return;
  done = true;
  using namespace ZorvMsgCmd;
  zorvcmd::RegisterCommand(kErase, QStringLiteral("Erase"));
  zorvcmd::RegisterCommand(kPause, QStringLiteral("Pause"));
  zorvcmd::RegisterCommand(kShowDebug, QStringLiteral("Show Debug Messages"));
  zorvcmd::RegisterCommand(kCopyAll, QStringLiteral("Select and Copy All"));
  zorvcmd::RegisterCommand(kSaveLog, QStringLiteral("Save Log To File..."));
  zorvcmd::RegisterCommand(kMailLog, QStringLiteral("Mail Log to Zorvan..."));
  zorvcmd::RegisterMenu(ZorvCmd::kMenuMessages,
                        {CZorvMenuItem::Popup(QStringLiteral("Messages"),
                                              {CZorvMenuItem::Command(kErase), CZorvMenuItem::Command(kPause),
                                               CZorvMenuItem::Command(kShowDebug), CZorvMenuItem::Separator(),
                                               CZorvMenuItem::Command(kCopyAll), CZorvMenuItem::Command(kSaveLog),
                                               CZorvMenuItem::Command(kMailLog)})});
  zorvcmd::RegisterCommand(CMessagesPane::kPaneId, QStringLiteral("&Messages"));
}

}  // namespace

// The list's rows are the log's entries by running index; nothing is copied.
class LogListModel : public QAbstractTableModel {
 public:
  LogListModel(bool showCode, QObject* parent) : QAbstractTableModel(parent), showCode_(showCode) {}
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : count_; }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : (showCode_ ? 3 : 2); }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    if (section == 0) return QStringLiteral("Time");
    if (showCode_ && section == 1) return QStringLiteral("Code");
    return QStringLiteral("Message");
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return QVariant();
    return Text(index.row(), index.column());
  }
  // Without the code column, column 1 falls through to the message; with it, column 1 is the code
  // and column 2 the message. The cell is fetched from the log at each call, so a null log gives
  // empty text.
  QString Text(int row, int column) const {
    if (!g_pZorvLog) return QString();
    const ZorvLogEntry e = g_pZorvLog->GetEntry(row);
    if (column == 0) return e.timeText;
    if (showCode_ && column == 1) return e.code;
    return e.level == 1 ? QStringLiteral("*DEBUG* ") + e.message : e.message;
  }
  void SetCount(int count) {
    // An unchanged count doesn't mean unchanged text, because the rows are read from the log; the
    // view is told to repaint them without the reset that would drop its selection.
    if (count == count_) {
      if (count > 0) emit dataChanged(index(0, 0), index(count - 1, columnCount(QModelIndex()) - 1));
      return;
    }
    beginResetModel();
    // A negative count is stored as 0, so rowCount never goes below zero.
    count_ = count < 0 ? 0 : count;
    endResetModel();
  }
  int Count() const { return count_; }

 private:
  bool showCode_;
  int count_ = 0;
};

// The search for the mail helper comes first, so a desktop without one gets -1 and no file is
// created. Failing to create or write the file gives -3, the same as a client that fails to start.
int SendSupportMail(const QString& subject, const QString& body) {
  if (ZorvPaths::FindOnSearchPath(QStringLiteral("xdg-email")).isEmpty()) return -1;
  // A name of its own in the shared temporary folder: nobody else's file
  // (or link) of a fixed name is written through, and the mail client still
  // reads it after this returns.
  QTemporaryFile file(platform::TempFolder() + QStringLiteral("/Zorvan-XXXXXX.log"));
  file.setAutoRemove(false);
  if (!file.open()) return -3;
  const QByteArray bytes = body.toUtf8();
  // The flush is part of the test because write may only fill a buffer; a full disk can first show
  // up here, and the partial file is then removed.
  const bool written = file.write(bytes) == bytes.size() && file.flush();
  const QString path = file.fileName();
  file.close();
  if (!written) {
    QFile::remove(path);
    return -3;
  }
  QString error;
  return MailFileWithDesktopClient(path, subject, &error,
                                   QStringLiteral("%1 <%2>").arg(QLatin1String(kSupportMailName),
                                                                 QLatin1String(kSupportMailAddress)))
             ? 0
             : -3;
}

// Subscribes at once, but OnLogMessage drops entries until CreateList has set m_bCreated, since
// there is no model to show them before that.
CLogMessagesCtl::CLogMessagesCtl(QWidget* parent) : QTreeView(parent), m_actions(this, this) {
  RegisterMessagesCommands();
  if (g_pZorvLog) g_pZorvLog->AddSubscriber(this);
}

CLogMessagesCtl::~CLogMessagesCtl() {
  // The log keeps a pointer to this subscriber, so it has to be taken out before the object goes.
  if (g_pZorvLog) g_pZorvLog->RemoveSubscriber(this);
}

// SetShowCode must be called before this: the model copies the flag, and the column widths are
// chosen from it. Entries logged before the list existed are picked up through the last index, so
// a last index of 9 gives 10 rows.
void CLogMessagesCtl::CreateList(QWidget* parent, int existing) {
  if (existing <= 0 && parent && parentWidget() != parent) setParent(parent);
  setObjectName(QString::number(kControlId));
  setRootIsDecorated(false);
  // Lets the view measure one row instead of all of them, which matters for a long log.
  setUniformRowHeights(true);
  setItemsExpandable(false);
  setAlternatingRowColors(false);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  m_pModel = new LogListModel(m_bShowCode, this);
  setModel(m_pModel);
  header()->setSortIndicatorShown(false);
  setColumnWidth(0, 80);
  if (m_bShowCode) {
    setColumnWidth(1, 40);
    setColumnWidth(2, 1000);
  } else {
    setColumnWidth(1, 1000);
  }
  m_pModel->SetCount(g_pZorvLog ? g_pZorvLog->GetLastIndex() + 1 : 0);
  m_bCreated = true;
}

int CLogMessagesCtl::ItemCount() const { return m_pModel ? m_pModel->Count() : 0; }

QString CLogMessagesCtl::ItemText(int item, int column) const { return m_pModel ? m_pModel->Text(item, column) : QString(); }

void CLogMessagesCtl::SetItemCount(int count) {
  if (m_pModel) m_pModel->SetCount(count);
}

void CLogMessagesCtl::OnLogMessage(int level, const char*, unsigned, const platform::SystemTime&, const char*, int slot,
                                   int lastIndex) {
  // Any thread: only hand the notification over to the list's own thread.
  if (!m_bCreated || !g_pZorvLog || level > g_pZorvLog->GetThreshold()) return;
  platform::PostMessage(this, kNewEntryMessage, slot, lastIndex);
}

bool CLogMessagesCtl::event(QEvent* e) {
  if (platform::IsPostedMessage(e)) {
    auto* m = static_cast<platform::PostedMessageEvent*>(e);
    if (m->Message() == kNewEntryMessage) OnNewEntry(int(m->WParam()));
    // Posted messages with another number are consumed too and don't reach the tree view.
    return true;
  }
  return QTreeView::event(e);
}

// The order carries the pause logic. A resume request is applied before the paused test, so the
// resuming entry is itself shown; a pause request is applied last, so the line announcing the
// pause still appears. While paused the count stays put, and the first entry after resuming
// catches up in one step: a list stopped at 10 rows that resumes with slot 24 goes to 25 rows.
void CLogMessagesCtl::OnNewEntry(int slot) {
  if (m_bResumeRequested) {
    m_bPaused = false;
    m_bResumeRequested = false;
  }
  if (m_bPaused) return;
  SetItemCount(slot + 1);
  if (slot >= 0) scrollTo(m_pModel->index(slot, 0), QAbstractItemView::EnsureVisible);
  if (m_bPauseRequested) {
    m_bPaused = true;
    m_bPauseRequested = false;
  }
}

// Changes no state directly; it sets a request and then logs a line, whose arrival in OnNewEntry
// makes the switch. The request has to be set before logging so that it is in place when that
// entry is handled.
void CLogMessagesCtl::TogglePause() {
  if (!g_pZorvLog) return;
  g_pZorvLog->SetLocation(__FILE__, __LINE__, 0);
  if (m_bPaused) {
    m_bResumeRequested = true;
    g_pZorvLog->LogText("****** Log Resuming");
  } else {
    m_bPauseRequested = true;
    g_pZorvLog->LogText("****** Log is Paused, press space bar to resume");
  }
}

QString CLogMessagesCtl::BuildLogText() const {
  QString text;
  if (!g_pZorvLog) return text;
  const int last = g_pZorvLog->GetLastIndex();
  // Starts at most kCapacity entries back, the reach of the ring, and not below index 0. With a
  // last index of 4 and a larger capacity it runs from 0 to 4; with -1 the loop is skipped and the
  // text is empty.
  for (int i = std::max(0, last - (ZorvLog::kCapacity - 1)); i <= last; ++i) {
    const ZorvLogEntry e = g_pZorvLog->GetEntry(i);
    const QString message = e.level == 1 ? QStringLiteral("*DEBUG* ") + e.message : e.message;
    if (m_bShowCode)
      text += e.timeText + QLatin1Char(' ') + e.code + QLatin1Char(' ') + message + QLatin1Char('\n');
    else
      text += e.timeText + QLatin1Char(' ') + message + QLatin1Char('\n');
  }
  return text;
}

bool CLogMessagesCtl::SaveLogText(const QString& path, const QString& text) {
  if (!WriteFileAtomically(path, text.toUtf8())) {
    platform::ShowMessageBox(QStringLiteral("Cannot open output file!"), platform::MB_OK);
    return false;
  }
  return true;
}

void CLogMessagesCtl::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space) TogglePause();
  // Space is passed on as well, so the tree view's own key handling still runs after the toggle.
  QTreeView::keyPressEvent(e);
}

void CLogMessagesCtl::contextMenuEvent(QContextMenuEvent* e) {
  if (!CZorvMainFrame::s_pInstance) return;
  const auto* menu = zorvcmd::FindMenu(m_nContextMenu);
  if (!menu || menu->empty()) return;
  QMenu* popup = m_actions.BuildMenu(menu->front(), this);
  // popup() returns at once and a new menu is built for each request, so the menu has to delete
  // itself when closed.
  popup->setAttribute(Qt::WA_DeleteOnClose);
  m_actions.UpdateMenu(popup);
  popup->popup(e->globalPos());
}

bool CLogMessagesCtl::OnCommand(unsigned id) {
  using namespace ZorvMsgCmd;
  switch (id) {
    case kErase:
      if (g_pZorvLog) g_pZorvLog->Clear();
      // The rows read the log on demand, so the count must drop along with the cleared entries;
      // this happens even while paused.
      SetItemCount(0);
      return true;
    case kPause: TogglePause(); return true;
    case kShowDebug:
      if (g_pZorvLog) g_pZorvLog->SetThreshold(g_pZorvLog->GetThreshold() == 1 ? 0 : 1);
      return true;
    case kCopyAll:
      if (QClipboard* cb = QApplication::clipboard()) cb->setText(BuildLogText());
      return true;
    case kSaveLog: {
      // Taken before the dialog opens, so the saved text is the log as it stood when the command
      // was given, without lines that arrive while a file name is chosen.
      const QString text = BuildLogText();
      QFileDialog dlg(this, QString(), QStringLiteral("Zorvan.log"),
                      QStringLiteral("Zorvan log (*.log);;All Files (*)"));
      dlg.setAcceptMode(QFileDialog::AcceptSave);
      dlg.setDefaultSuffix(QStringLiteral("log"));
      dlg.setOption(QFileDialog::DontUseNativeDialog, true);
      if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        SaveLogText(dlg.selectedFiles().front(), text);
      return true;
    }
    case kMailLog: SendSupportMail(QStringLiteral("Log Output"), BuildLogText()); return true;
    default: return false;
  }
}

bool CLogMessagesCtl::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  using namespace ZorvMsgCmd;
  if (id == kPause) {
    ui.checkable = true;
    // Shows the pause in force, not a request still waiting for its entry.
    ui.checked = m_bPaused;
    return true;
  }
  if (id == kShowDebug) {
    ui.checkable = true;
    ui.checked = g_pZorvLog && g_pZorvLog->GetThreshold() == 1;
    return true;
  }
  return false;
}

void CMessagesPane::Options::DoPropExchange(CZorvPropExchange* px) {
  // Seeded from the current threshold, so saving writes the present state, and loading starts from
  // it before the result is applied below.
  bool debug = g_pZorvLog && g_pZorvLog->GetThreshold() == 1;
  px->ExchangeBool(QStringLiteral("ShowDebugLevel"), debug, true);
  if (px->IsLoading() && g_pZorvLog) g_pZorvLog->SetThreshold(debug ? 1 : 0);
}

CMessagesPane::CMessagesPane() : CMessagesPane(false) {}

CMessagesPane::CMessagesPane(bool showCode) : CZorvPane(kPaneId), m_bShowCode(showCode) {
  RegisterMessagesCommands();
  SetOptions(std::make_unique<Options>());
}

CMessagesPane::~CMessagesPane() { delete m_pList; }

QWidget* CMessagesPane::CreateClientWnd(QWidget* parent) {
  m_pList = new CLogMessagesCtl(parent);
  // Has to precede CreateList, which fixes the columns.
  m_pList->SetShowCode(m_bShowCode);
  m_pList->CreateList(parent, -1);
  SetView(m_pList);
  return m_pList;
}
