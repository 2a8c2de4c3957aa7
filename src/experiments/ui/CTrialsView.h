// The "Sessions" pane (1011): one row per session of the main list's current
// experiment with its variable values, camera, date, time, duration and the
// mark that includes it in analysis. Value and comment edits reach the
// experiment file at once, field by field. What the main frame owns (the
// tracking mode, the settings saves, the track view, the video opening) is
// reached through TrialsViewHost.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "framelib/UGCtrl.h"
#include "framelib/ZorvPane.h"

class CTrialsView;
class QDialog;
class ZQM_Experiment;
class ZQM_ExperimentList;

namespace TrialsCmd {
constexpr unsigned kPaneId = 1011;
constexpr unsigned kToolBar = 370;
constexpr unsigned kTrajectory = 33300;
constexpr unsigned kVideo = 33301;
constexpr unsigned kComment = 33355;
constexpr int kMarkAllIncluded = 4200;
constexpr int kMarkAllExcluded = 4201;
}  // namespace TrialsCmd

struct TrialsViewHost {
  std::function<int()> firstSourceTrackingMode;
  std::function<bool()> filesAsSources;
  std::function<int()> sourceSlots;
  std::function<bool()> recordingBlocked;
  // The excluded-sessions file (4.1.3 or later) or the settings (older).
  std::function<void()> saveExcludedSessions;
  std::function<void()> saveExperimentSettings;
  std::function<void()> showSingleTrackView;
  std::function<void()> repaintSingleTrackView;
  std::function<void()> groupsChanged;  // the group track view, when open
  // The selected session's files into its source (files, existing sessions).
  std::function<void(int session)> sessionSelected;
  // "Video for session" in place of the view's own (tests).
  std::function<void()> openSessionVideo;
  // What opening a session's video reaches: the source slots' engines and
  // switches, the file-mode stop, the playback timer, the frame's
  // preparation of an opened file, the recording pane's file item (empty
  // path: cleared, its second button off), the playback threads' wake-up.
  std::function<class SourceEngine*(int slot)> engineAt;
  std::function<bool(int slot)> fileSourceOn;
  std::function<bool()> allSourcesRecording;
  std::function<void()> stopFileRecording;
  std::function<void()> stopPlaybackTimer;
  std::function<void(int slot)> prepareOpenedFile;
  std::function<void(int slot, const QString& path)> showRecordingFile;
  std::function<void(int slot)> wakePlayback;
  std::function<int()> applicationTrackingMode;
  std::function<bool(int slot)> videoViewExists;
};
void SetTrialsViewHost(TrialsViewHost host);
TrialsViewHost& GetTrialsViewHost();
void RegisterTrialsCommands();

class UGTrialsGrid : public CUGCtrl {
  Q_OBJECT
 public:
  explicit UGTrialsGrid(CTrialsView* view, QWidget* parent) : CUGCtrl(parent), m_pView(view) {}
  void OnSetup() override;
  void Fill(const ZQM_Experiment& e);
  void FillRow(const ZQM_Experiment& e, int row, bool justAdded);
  void SetDurationText(int row, double seconds);
  static QString DurationText(double seconds);
  void ColourSessionRow(const ZQM_Experiment& e, int row);
  void ColourAllRows(const ZQM_Experiment& e);

  void OnLClicked(int col, int row, int updn, const QPoint& point, bool processed) override;
  void OnSH_LClicked(int col, int row, int updn, bool processed) override;
  void OnDClicked(int col, int row, const QPoint& point, bool processed) override;
  void OnKeyDown(int* key, bool processed) override;
  int OnCellTypeNotify(int type, int col, int row, int msg, long param) override;
  int OnEditStart(int col, int row, CUGEdit* edit) override;
  int OnEditVerify(int col, int row, CUGEdit* edit, int* key) override;
  int OnEditFinish(int col, int row, CUGEdit* edit, const QString& text, bool cancelFlag) override;
  int OnMenuStart(int col, int row, int section) override;
  void OnMenuCommand(int col, int row, int section, int item) override;
  // Whether the menu entry was greyed the last time the menu opened.
  bool IsMarkAllGreyed() const { return m_bMarkAllGreyed; }

 private:
  CTrialsView* m_pView;
  bool m_bMarkAllGreyed = false;
};

class CTrialsView : public QWidget, public CZorvView, public CZorvCommandTarget {
  Q_OBJECT
 public:
  explicit CTrialsView(QWidget* parent = nullptr, ZQM_ExperimentList* list = nullptr);
  ~CTrialsView() override;

  void OnInitialUpdate() override;
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;

  void FillGrid();
  void AddNewSessionRow(int source);
  void UpdateSessionRowColour(int session);
  void SelectSession(int row);
  void OnSessionSelected(int session);
  // The edits (false: nothing changed, a warning was shown).
  bool SetSessionValue(int session, int column, const QString& text);
  bool WriteSessionComment(int session, const std::string& text);
  void SetIncluded(int session, bool included);
  void MarkAll(bool included);
  void OnAnalysisSelectionChanged();
  void OnSessionComment();
  // "Video for session": the current session's video onto its source.
  void OpenSessionVideo();
  // False (the file closed again) when the new file does not fit the
  // others or the source.
  bool CheckOpenedFile(const QString& path, int v);
  void LoadSessionBackground(int session);

  ZQM_ExperimentList& List() const { return m_list; }
  UGTrialsGrid* Grid() const { return m_pGrid; }
  int TrackingMode() const;
  std::function<int(QDialog&)> execDialog;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void SetColumnWidths();
  std::string ExperimentFolder() const;

  ZQM_ExperimentList& m_list;
  UGTrialsGrid* m_pGrid = nullptr;
};

bool IsTrialsViewOpen();
CTrialsView* GetTrialsView();

class CTrialsPane : public CZorvPane {
  Q_OBJECT
 public:
  CTrialsPane();
  QString GetTitle() const override { return QStringLiteral("Sessions"); }
  QSize GetDefaultSize() const override { return QSize(500, 200); }
  void OnPaneNotify(CZorvPane*, int, intptr_t) override {}
  QWidget* CreateClientWnd(QWidget* parent) override;
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;
  CTrialsView* View() const { return m_pTrialsView; }

 private:
  QPointer<CTrialsView> m_pTrialsView;
};
