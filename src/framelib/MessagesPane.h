// The "Messages" pane and its list: a virtual report list over the message
// log's ring that follows new entries, can be paused with the space bar, and
// copies, saves or mails the whole log.
#pragma once

#include <QString>
#include <QTreeView>

#include "app/ZorvLog.h"
#include "framelib/ZorvCommands.h"
#include "framelib/ZorvPane.h"

class LogListModel;

namespace ZorvMsgCmd {
constexpr unsigned kSaveLog = 46001;
constexpr unsigned kCopyAll = 46002;
constexpr unsigned kErase = 46023;
constexpr unsigned kMailLog = 46024;
constexpr unsigned kShowDebug = 46025;
constexpr unsigned kPause = 46061;
}  // namespace ZorvMsgCmd

// Sends one message to the support mailbox through the desktop's mail
// client, the body attached as a file. 0 on success, -1 without a mail
// client, -3 when it could not be started.
int SendSupportMail(const QString& subject, const QString& body);
extern const char* const kSupportMailName;
extern const char* const kSupportMailAddress;

class CLogMessagesCtl : public QTreeView, public ZorvLogSubscriber, public CZorvCommandTarget {
  Q_OBJECT
 public:
  static constexpr int kNewEntryMessage = 0x0400 + 19;
  static constexpr int kControlId = 9721;

  explicit CLogMessagesCtl(QWidget* parent = nullptr);
  ~CLogMessagesCtl() override;

  void SetShowCode(bool show) { m_bShowCode = show; }
  bool ShowsCode() const { return m_bShowCode; }
  // Sets up the columns and takes the log's current item count.
  void CreateList(QWidget* parent, int existing);
  int ItemCount() const;
  // The text of one cell as the list shows it.
  QString ItemText(int item, int column) const;
  QString BuildLogText() const;
  bool IsPaused() const { return m_bPaused; }
  void TogglePause();
  // Writes the text to path (through path.tmp); shows "Cannot open output
  // file!" and returns false when it cannot be written.
  static bool SaveLogText(const QString& path, const QString& text);

  void OnLogMessage(int level, const char* fileName, unsigned line, const platform::SystemTime& localTime,
                    const char* message, int slot, int lastIndex) override;
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  void OnNewEntry(int slot);
  void SetItemCount(int count);

  bool m_bShowCode = false;
  bool m_bCreated = false;
  bool m_bPaused = false;
  bool m_bPauseRequested = false;
  bool m_bResumeRequested = false;
  unsigned m_nContextMenu = ZorvCmd::kMenuMessages;
  LogListModel* m_pModel = nullptr;
  zorvcmd::ActionSet m_actions;
};

class CMessagesPane : public CZorvPane {
  Q_OBJECT
 public:
  static constexpr unsigned kPaneId = 46063;

  struct Options : CZorvPane::Options {
    void DoPropExchange(CZorvPropExchange* px) override;
  };

  CMessagesPane();
  explicit CMessagesPane(bool showCode);
  ~CMessagesPane() override;

  QString GetTitle() const override { return QStringLiteral("Messages"); }
  QSize GetDefaultSize() const override { return QSize(500, 200); }
  void OnPaneNotify(CZorvPane*, int, intptr_t) override {}
  QWidget* CreateClientWnd(QWidget* parent) override;
  CLogMessagesCtl* GetList() const { return m_pList; }
  bool ShowsCode() const { return m_bShowCode; }

 private:
  CLogMessagesCtl* m_pList = nullptr;
  bool m_bShowCode = false;
};
