// CZorvMainFrame: the reusable base of the program's main window. It hosts
// the dockable panes (a table keyed by docking id; the derived frame decides
// which panes exist through CreatePanes and the CreatePane factory), builds
// the menu bar and toolbars from the command tables, keeps the status bar,
// and persists the whole look in the GUI-state files: layouts, themes, pane
// options, external tools and the window placement.
#pragma once

#include <QByteArray>
#include <QKeySequence>
#include <QMainWindow>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framelib/ZorvCommands.h"
#include "framelib/ZorvPane.h"

class CZorvPropExchange;
class QMdiArea;
class QMdiSubWindow;
class QStatusBar;
class QTimer;
class QToolBar;
class ZQMStatusTextPane;

// Docking directions of AddPane and DockPane.
namespace ZorvDock {
constexpr int kLeft = 0, kRight = 1, kTop = 2, kBottom = 3;
}

// Show commands (the Windows values, kept in the stored placement).
namespace ZorvShow {
constexpr int kHide = 0, kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3, kShow = 5;
}

// The frame-wide display options kept in the "ZorvGUI" section.
struct CZorvGUIOptions {
  virtual ~CZorvGUIOptions() = default;
  virtual void DoPropExchange(CZorvPropExchange* px);
  int32_t theme = 2;
  bool textBelowToolbarIcons = false;
  bool hideTitleBars = false;
  QString tools;
};

// The stored window placement (the fields of a Windows placement record).
struct CZorvWindowPlacement {
  int32_t flags = 0;
  int32_t showCmd = ZorvShow::kShow;
  QPoint minPosition;
  QPoint maxPosition;
  QRect normalPosition;  // left, top, right, bottom as stored (right/bottom exclusive)
  void DoPropExchange(CZorvPropExchange* px);
  // Applies the placement's normal position to the window; only when the
  // window exists and the maximized position is not (0, 0).
  bool Restore(QWidget* window) const;
  // Reads the window's placement; a show command other than maximized
  // becomes normal. False when the window has no native window yet.
  bool Save(QWidget* window);
};

// The docking-pane theme of the two blue themes: the caption metric fixed
// at 15 pixels after each refresh of the base metrics.
class CZorvBlueDockingPaneTheme {
 public:
  CZorvBlueDockingPaneTheme() = default;
  void RefreshMetrics();
  QString CaptionStyleSheet() const;

 private:
  int32_t m_nValue = 15;
  int m_nCaptionHeight = 0;
};

// The paint theme currently applied (0 until a theme was applied).
int GetCurrentPaintTheme();

class CZorvMainFrame : public QMainWindow, public CZorvCommandTarget {
  Q_OBJECT

 public:
  static constexpr int kPostedBroadcast = 0x0400 + 151;
  static constexpr unsigned kLogoPaneId = 59145;
  static constexpr int kTimerId = 1100;

  explicit CZorvMainFrame(unsigned resourceId, QWidget* parent = nullptr);
  ~CZorvMainFrame() override;

  static CZorvMainFrame* s_pInstance;

  // Builds bars, status bar and panes (the frame's creation). False when a
  // bar or its command table cannot be built.
  bool Create();
  // Stores the GUI state (when enabled), destroys every pane, closes.
  void DestroyFrame();

  // ---- Virtual hooks of the derived frame ----
  virtual void BroadcastToPanes(int code, CZorvPane* sender, intptr_t param);
  virtual void SetActivePane(CZorvPane* pane) { m_pActivePane = pane; }
  virtual int OnCreateCommandBars() { return 0; }
  virtual void ShowCustomizeDialog();
  // Whether the customize sheet offers a command (all by default).
  virtual bool IsCustomizableCommand(unsigned id) const {
    (void)id;
    return true;
  }
  virtual void CreatePanes(bool defaultLayout) { (void)defaultLayout; }
  virtual CZorvPane* CreatePane(unsigned paneId, unsigned dockingId) {
    (void)paneId;
    (void)dockingId;
    return nullptr;
  }
  virtual void AddDefaultTools() {}
  virtual void OnFrameCreated() {}
  virtual void OnLoadGUIState(CZorvPropExchange* px) { (void)px; }
  virtual void OnSaveGUIState(CZorvPropExchange* px) { (void)px; }
  virtual void LoadSettings(CZorvPropExchange* px) { (void)px; }
  virtual void SaveSettings(CZorvPropExchange* px) { (void)px; }
  // Posted messages (platform::PostMessage to the frame) by number; true
  // when handled. The base handles the posted broadcast.
  virtual bool OnPostedMessage(int msg, intptr_t wParam, intptr_t lParam);

  // ---- Commands ----
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;
  // Commands the frame does not handle go on to this target (the application).
  void SetCommandFallback(CZorvCommandTarget* target) { m_pFallback = target; }
  zorvcmd::ActionSet& Actions() { return m_actions; }
  void HideCommands(const unsigned* ids, int count);

  // ---- Pane table ----
  QDockWidget* AddPane(CZorvPane* pane, int direction = ZorvDock::kLeft, CZorvPane* neighbour = nullptr);
  QDockWidget* CreateDockingPane(CZorvPane* pane, QSize size, int direction, CZorvPane* neighbour);
  CZorvPane* FindPane(unsigned paneId) const;
  bool FindPaneByDockingId(unsigned dockingId, CZorvPane*& pane) const;
  CZorvPane* FindPaneByViewClass(const CZorvViewClass* viewClass) const;
  CZorvPane* FindPaneByTitle(const QString& title) const;
  void ShowPane(CZorvPane* pane);
  void RemovePane(CZorvPane* pane);
  void DestroyAllPanes();
  CZorvPane* GetActivePane();
  CZorvPane* GetContextPane() const { return m_pContextPane; }
  void SetContextPane(CZorvPane* pane) { m_pContextPane = pane; }
  // The panes in table order.
  std::vector<CZorvPane*> Panes() const;
  int PaneCount() const { return int(m_mapPanes.size()); }
  void DockPane(CZorvPane* pane, int direction, CZorvPane* neighbour = nullptr);
  void AttachPane(CZorvPane* pane, CZorvPane* neighbour);
  void ShowDockingPane(CZorvPane* pane);
  QRect CenteredPaneRect(CZorvPane* pane) const;  // in screen coordinates
  void DockBarRightOf(QToolBar* bar, QToolBar* other);
  void ToggleCaptions();
  bool AreCaptionsHidden() const { return m_bCaptionsHidden; }

  // ---- GUI state, layouts, settings ----
  void SaveGUIState(CZorvPropExchange* root);
  bool LoadGUIState(CZorvPropExchange* root);
  bool LoadGUIStateFromFile(const QString& path);
  // The same from a document SaveGUIStateToString made.
  bool LoadGUIStateFromString(const QByteArray& xml);
  bool SaveGUIStateToFile(const QString& path);
  QByteArray SaveGUIStateToString();
  bool LayoutExists(int index) const;
  bool ApplyStoredLayout(int index);
  bool LoadLayoutFile(const QString& path);
  void ResetLayout();
  // The layout commands 46014/46015 and 46013 with their messages.
  void ApplyLayoutCommand(const QString& path);
  // The file the layout command 46013 had the user choose; a derived frame
  // that shows live video around its panes loads it in its own way.
  virtual void OnLoadLayoutFromFile(const QString& path);
  bool ShowWithSavedPlacement(int showCommand);
  bool LoadSettingsFromFile(const QString& path);
  bool LoadSettingsFile() { return LoadSettingsFromFile(m_strSettingsFile); }
  bool SaveSettingsToFile(const QString& path);
  bool SaveSettingsFile() { return SaveSettingsToFile(m_strSettingsFile); }

  // ---- Themes ----
  void ApplyThemeBlue();
  void ApplyThemeBlueVista();
  void ApplyThemeIcyGray();
  void SetTextBelowToolbarIcons(bool on);
  bool IsTextBelowToolbarIcons() const { return m_bTextBelowIcons; }
  void SetLargeIcons(bool on);
  bool IsLargeIcons() const { return m_bLargeIcons; }

  // Personalized menus of the command bars.
  struct CommandBarOptions {
    bool alwaysShowFullMenus = false;
    bool showFullMenusAfterDelay = true;
  };
  CommandBarOptions& BarOptions() { return m_barOptions; }
  void ResetUsageData() { m_usedCommands.clear(); }
  bool IsCommandHiddenInMenus(unsigned id) const;

  // ---- Status bar, progress, timer ----
  QStatusBar* GetStatusBar() const { return m_wndStatusBar; }
  void AddStatusPane(unsigned id, int index, QWidget* pane);
  QWidget* FindStatusPane(unsigned id) const { return m_statusPanes.value(id, nullptr); }
  void RemoveStatusPane(unsigned id);
  void KillFrameTimer();

  // ---- Manual, web update, tools ----
  // Has the desktop's program for its type open a local file (its opener,
  // xdg-open, started without a shell). The result in the shell's terms:
  // above 32 handed to the desktop, 2 no such file, 3 no such folder, 5
  // access denied. Whether the desktop had a program for the file is known
  // only when its opener ends: when it fails (or cannot be started),
  // `failed` is called with 31 (no program for the type), posted to
  // `context`'s thread, never inside the opener's own handlers.
  static constexpr int kFileOpened = 33;
  static int OpenLocalFile(const QString& path, QObject* context = nullptr, std::function<void(int)> failed = {});

  // ---- Document windows (empty placeholders) ----
  QMdiSubWindow* OpenDocumentWindow(const QString& title);
  void DestroyActiveChild();
  QMdiArea* GetMdiArea() const { return m_pMdiArea; }

  // ---- Accessors ----
  QString GetConfigFolder() const { return m_strConfigFolder; }
  QString GetGUIStateFile() const { return m_strGUIStateFile; }
  CZorvWindowPlacement& Placement() { return m_wp; }
  QToolBar* GetStandardBar() const { return m_pStandardBar; }
  bool IsObsoleteLayout() const { return m_bObsoleteLayout; }
  bool m_bToolsMenu = true;
  // The customize sheet's Tools page (with the Tools menu).
  bool m_bCustomizeToolsPage = true;
  bool m_bLoadGUIStateOnCreate = true;
  bool m_bSaveGUIStateOnExit = true;
  bool m_bObsoleteLayout = false;
  bool m_bMenuButtonTogglesToolbar = true;

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  // Overrides the file names (tests put them in a scratch folder).
  void SetStateFiles(const QString& configFolder, const QString& programName);

 private:
  struct PaneEntry {
    unsigned dockingId;
    CZorvPane* pane;
    uint64_t seq;
  };
  struct Layout {
    std::vector<std::pair<int, int>> panes;  // docking id, icon id (pane id)
    QByteArray state;
  };
  bool RestorePanes(const Layout& layout);
  bool LoadGUIStateFrom(std::unique_ptr<CZorvPropExchange> px);
  // Lays the restored panes out again. The docking state fits the panes into
  // the frame as it is when applied: a frame not yet shown, or about to take
  // the placement of the state just loaded, squeezes some panes and widens
  // others for good. So the state is applied once more when the frame is
  // shown at that placement.
  void ApplyPendingDockState();

 public:
  // A derived frame that completes its bars after it is first shown (the
  // status bar) lays the restored panes out again once they are there, so
  // that the panes take the room they had.
  void RefitRestoredDockState();

 private:
  void RegisterPane(CZorvPane* pane, unsigned dockingId);
  void UnregisterPane(CZorvPane* pane);
  void OnPaneShown(CZorvPane* pane);
  void OnPaneCaptionContextMenu(CZorvPane* pane, const QPoint& globalPos);
  void OnPaneMenuButton(CZorvPane* pane);
  void OnFocusChanged(QWidget* now);
  void ExchangePaneSections(CZorvPropExchange* root);
  void ExchangeCommandBars(CZorvPropExchange* section);
  void ApplyTheme(int theme);
  void PersonalizeMenu(QMenu* menu);
  void NavigatePanes(bool forward);

  std::vector<PaneEntry> m_mapPanes;
  uint64_t m_nextSeq = 0;
  int m_nLastDockingId = 0;
  QToolBar* m_pStandardBar = nullptr;
  QStatusBar* m_wndStatusBar = nullptr;
  CZorvWindowPlacement m_wp;
  CZorvGUIOptions m_options;
  QTimer* m_pTimer = nullptr;
  std::function<void()> m_pfnTimerCallback;
  unsigned m_nResourceId;
  CZorvPane* m_pActivePane = nullptr;
  QString m_strSettingsFile;
  QString m_strGUIStateFile;
  QString m_strLayoutFiles[2];
  QString m_strConfigFolder;
  QString m_strManualFile;
  CZorvPane* m_pContextPane = nullptr;
  CZorvCommandTarget* m_pFallback = nullptr;
  zorvcmd::ActionSet m_actions;
  QMap<unsigned, QWidget*> m_statusPanes;
  QMdiArea* m_pMdiArea = nullptr;
  bool m_bCaptionsHidden = false;
  bool m_bTextBelowIcons = false;
  bool m_bLargeIcons = false;
  bool m_bThemedFrame = false;
  bool m_bDestroyed = false;
  // The docking state of the last load, kept until the frame is shown at
  // its placement; a load that shows the frame next holds it back.
  QByteArray m_pendingDockState;
  int m_nShowFollowsLoad = 0;
  QByteArray m_restoredDockState;
  CommandBarOptions m_barOptions;
  QSet<unsigned> m_hiddenCommands;
  QSet<unsigned> m_usedCommands;
  CZorvBlueDockingPaneTheme* m_pDockingTheme = nullptr;
  // Cut first of all in the destructor: the application reports focus
  // changes while the widget base hides the window, after this part is gone.
  QMetaObject::Connection m_focusConnection;
};

// The options page of the main frame's customize sheet.
class CCustomizeToolbarsOptionsPage : public QWidget {
  Q_OBJECT
 public:
  CCustomizeToolbarsOptionsPage(CZorvMainFrame* frame, QWidget* parent = nullptr);
  void SetAlwaysShowFullMenus(bool on);
  void SetShowFullMenusAfterDelay(bool on);
  void SetLargeIcons(bool on);
  void SetTextUnderIcons(bool on);
  void ResetUsageData();  // asks first

 private:
  CZorvMainFrame* m_pFrame;
  class QCheckBox* m_pFull = nullptr;
  class QCheckBox* m_pDelay = nullptr;
  class QCheckBox* m_pLarge = nullptr;
  class QCheckBox* m_pText = nullptr;
};
