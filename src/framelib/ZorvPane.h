// CZorvPane: the base of every dockable pane. A pane is a QDockWidget whose
// object name is its pane id (the View command that shows it). Its content
// (a view or a control) and its own toolbar live in a small inner frame that
// is built the first time the pane is shown; a small options record keeps
// the toolbar's look in the GUI state.
#pragma once

#include <QDockWidget>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>

#include "framelib/ZorvCommands.h"

class CZorvMainFrame;
class CZorvPropExchange;
class QLabel;
class QMainWindow;
class QToolBar;
class QToolButton;

// The class of a pane's view: a factory and the identity FindPaneByViewClass
// compares.
struct CZorvViewClass {
  const char* name;
  QWidget* (*create)(QWidget* parent);
};

// A view that wants the initial update after its pane frame exists.
class CZorvView {
 public:
  virtual ~CZorvView() = default;
  virtual void OnInitialUpdate() {}
};

// Pane notification codes broadcast by the main frame.
namespace ZorvPaneNotify {
constexpr int kLookChanged = 10;  // theme, title bars or icons changed
constexpr int kShownAgain = 19;   // the pane's docking pane was shown again
}  // namespace ZorvPaneNotify

class CZorvPane : public QDockWidget, public CZorvCommandTarget {
  Q_OBJECT

 public:
  // The options record kept in the pane's GUI-state section.
  struct Options {
    virtual ~Options() = default;
    virtual void DoPropExchange(CZorvPropExchange* px);
    bool m_bShowToolbar = false;
    int32_t m_eToolbarPos = 0;  // 0 top, 1 bottom, 2 left, 3 right
    bool m_bShowTextBelowIcons = false;
    bool m_bShowLargeIcons = false;
  };

  explicit CZorvPane(unsigned paneId);
  ~CZorvPane() override;

  // Hooks of the derived panes.
  virtual void OnPaneNotify(CZorvPane* sender, int code, intptr_t param);
  virtual QString GetTitle() const = 0;
  virtual QSize GetMinTrackSize() const { return QSize(30, 30); }
  virtual QSize GetMaxTrackSize() const { return QSize(32000, 32000); }
  virtual QSize GetDefaultSize() const { return QSize(400, 400); }
  virtual void SetView(QWidget* view) { m_pView = view; }
  virtual QWidget* CreateClientWnd(QWidget* parent);
  virtual void ExchangeOptions(CZorvPropExchange* px);

  // Commands: the pane's own first, then the content's.
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;

  // Builds the pane frame, toolbar and content (the first show). False when
  // the toolbar resource is unknown; the pane then stays without content.
  bool CreatePaneWindow();
  bool HasWindow() const { return m_bCreated; }

  void SetToolBar(unsigned resourceId, const QString& title);
  void ApplyOptions();
  void SetToolBarPosition(int position);
  void ToggleToolBar();
  void AddCaptionMenuButton();
  void SetCaptionVisible(bool visible);
  void ShowCustomizeSheet();

  unsigned GetPaneId() const { return m_nPaneId; }
  // The docking id given by the frame, -1 while the pane is not registered.
  int GetDockingId() const { return m_nDockingId; }
  void SetDockingId(int id) { m_nDockingId = id; }
  bool IsRegistered() const { return m_nDockingId >= 0; }
  Options* GetOptions() const { return m_pOptions.get(); }
  unsigned GetToolBarId() const { return m_nToolBarId; }
  const CZorvViewClass* GetViewClass() const { return m_pViewClass; }
  QWidget* GetView() const { return m_pView; }
  QToolBar* GetToolBar() const { return m_pToolBar; }
  bool IsToolBarVisible() const;
  bool IsTextBelowIcons() const;
  int GetToolBarPosition() const;
  bool IsLargeIcons() const;
  void SetToolBarVisible(bool visible);
  void SetTextBelowIcons(bool on);
  void SetLargeIcons(bool on);

 signals:
  void paneClosed(CZorvPane* pane);
  void captionContextMenu(CZorvPane* pane, const QPoint& globalPos);
  void captionMenuButtonClicked(CZorvPane* pane);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void SetViewClass(const CZorvViewClass* viewClass) { m_pViewClass = viewClass; }
  void SetOptions(std::unique_ptr<Options> options) { m_pOptions = std::move(options); }

 private:
  void ShowToolBarMenu(const QPoint& globalPos);
  bool ForwardKey(QKeyEvent* event);
  void UpdateTitleBar();

  const CZorvViewClass* m_pViewClass = nullptr;
  QWidget* m_pView = nullptr;
  std::unique_ptr<Options> m_pOptions;
  unsigned m_nPaneId;
  int m_nDockingId = -1;
  unsigned m_nToolBarId = 0;
  QString m_strToolBarTitle;
  QToolBar* m_pToolBar = nullptr;
  QMainWindow* m_pFrame = nullptr;  // the pane frame: toolbar host, null without a toolbar
  bool m_bCreated = false;
  bool m_bMenuButton = false;
  bool m_bCaptionVisible = true;
  bool m_bForwardingKey = false;
  QWidget* m_pTitleBar = nullptr;
  QLabel* m_pCaption = nullptr;
  QToolButton* m_pMenuButton = nullptr;
  zorvcmd::ActionSet m_actions;
};

// The options page of a pane's customize sheet.
class CZorvPaneCustomizeToolbarOptionsPage : public QWidget {
  Q_OBJECT
 public:
  CZorvPaneCustomizeToolbarOptionsPage(CZorvPane* pane, QWidget* parent = nullptr);
  bool LargeIcons() const { return m_bLargeIcons; }
  void SetTextUnderIcons(bool on);  // as a click on 46068
  void SetLargeIcons(bool on);      // as a click on 46069

 private:
  CZorvPane* m_pPane;
  bool m_bTextUnderIcons = false;
  bool m_bLargeIcons = false;
  class QCheckBox* m_pTextBox = nullptr;
  class QCheckBox* m_pLargeBox = nullptr;
};
