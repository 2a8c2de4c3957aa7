// CMainFrame: the program's main window. Its construction runs the start-up
// sequence (profile, hardware check, video configuration, display); its first
// activation creates the eight sources with their threads, the status bar,
// the layout and the timers. It is split by role: MainFrm.cpp construction
// and hardware check, MainFrmProfile.cpp the profile values, MainFrmModes.cpp
// the source mode and per-slot source routines, MainFrmVideo.cpp the video
// views, MainFrmTimers.cpp media timer and window timers, MainFrmStatus.cpp
// the status bar, MainFrmPanes.cpp the pane factory and default layouts,
// ZQMViewsUpd.cpp the View menu, MainFrmLayout.cpp layouts, shrink and
// expand, MainFrmLife.cpp first activation, close and destruction,
// MainFrmSync.cpp the external synchronisation; the operating modes:
// MainFrmModes.cpp (sources), MainFrmModeCmds.cpp (commands, data, session
// and tracker modes, wizard), MainFrmFrameSize.cpp, MainFrmWorkers.cpp,
// MainFrmCalib.cpp, MainFrmModesSources.cpp (the tracking state's sources).
#pragma once

#include <QDateTime>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/FilePlaybackClock.h"
#include "framelib/ZorvCommands.h"
#include "framelib/ZorvMainFrame.h"
#include "settings/SettingsCatalog.h"

#include "mainframe/MainFrmDvrStates.h"
#include "recording/RecordingJournal.h"
#include "video/CMediaTimer.h"

class SettingsPersistence;
enum class SettingsError;
class TrackingModeState;
struct MainFrmSyncState;
struct SyncSetup;
struct MainFrmDvrState;
class QByteArray;
class ZQD3DSurface;
class ZQMStatusTextPane;
class ZQMStatusBitmapPane;
class ZQMRecordingProgressPane;
class QLabel;
class QToolBar;
class QScreen;
class SourceEngine;

class CZorvPane;
class QWidget;

// Pane ids (each the command id of the View command that presents it).
namespace PaneId {
constexpr unsigned kEventStatistics = 913, kGlobalConfig = 914, kCombinationEvents = 915;
constexpr unsigned kExperiments = 1010, kSessions = 1011, kTrackView = 1012, kTrackGroupView = 1013;
constexpr unsigned kChart = 1014, kInputEvents = 1015, kAnalysisParameters = 1016, kTable = 1017;
constexpr unsigned kWizard = 32823, k3DProperties = 33242, k3DView = 33244, kBehaviorDefinitions = 33249;
constexpr unsigned kVideoEdit = 33253, kBehaviorOccurrences = 33260, kMessages = 46063;
// The per-source rows, slot 1 to 8 (lookup tables, never computed).
constexpr unsigned kTracking[8] = {901, 902, 916, 917, 918, 919, 920, 921};
constexpr unsigned kVideo[8] = {903, 904, 922, 923, 924, 925, 926, 927};
constexpr unsigned kScene[8] = {905, 906, 928, 929, 930, 931, 932, 933};
constexpr unsigned kSource[8] = {907, 908, 934, 935, 936, 937, 938, 939};
constexpr unsigned kTrackEvents[8] = {909, 910, 940, 941, 942, 943, 944, 945};
constexpr unsigned kZoneSequences[8] = {911, 912, 1003, 1004, 1005, 1006, 1007, 1008};
constexpr unsigned kCombEvents[8] = {1020, 1021, 1022, 1023, 1024, 1025, 1026, 1027};
}  // namespace PaneId

// Window timer ids of the frame.
namespace FrameTimer {
constexpr int kStatus = 100, kHour = 102, kMinute = 103, kCalibration = 104, kAllCountdown = 105;
constexpr int kSourceCountdown = 106;  // 106 + slot, up to 113
}  // namespace FrameTimer

// Messages the frame receives (WM_USER + n).
namespace FrameMsg {
constexpr int kRecorderStatus = 0x0400 + 1, kBackgroundReady = 0x0400 + 2, kClockState = 0x0400 + 3;
constexpr int kEventStatRefresh = 0x0400 + 6, kEventOccurrence = 0x0400 + 7, kEventStatUpdate = 0x0400 + 8;
constexpr int kEventStatRowOpened = 0x0400 + 9, kEventStatReset = 0x0400 + 10, kPlaybackPosition = 0x0400 + 12;
constexpr int kBackgroundSnapshot = 0x0400 + 19, kSelectExperiment = 0x0400 + 22;
// The playback clock's notices from the timer's thread: playback stopped at
// the files' end, and a source whose events restart on a repeat (wParam).
constexpr int kPlaybackStoppedAtEnd = 0x0400 + 0x7F1, kPlaybackRepeatSource = 0x0400 + 0x7F2;
}  // namespace FrameMsg

class CMainFrame : public CZorvMainFrame, public CMediaTimerListener {
  Q_OBJECT
 public:
  static constexpr unsigned kResourceId = 128;
  static constexpr unsigned kExternalEquipmentCommand = 32830;
  static constexpr int kSourceSlots = 8;

  // What the start-up reads of its surroundings; tests replace the clock.
  using LocalClock = std::function<QDateTime()>;
  static void SetLocalClock(LocalClock clock);
  static QDateTime LocalNow();

  explicit CMainFrame(unsigned resourceId = kResourceId, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // The frame's creation: the base's, then the obsolete-layout report and
  // the two media timers (the first prepared, the second started).
  bool Create();
  // Above normal for the whole process where permitted; logged once where not.
  static void RaiseProcessPriority();
  // The first activation (only once: it finds no source in any slot).
  void OnActivate();

  QString GetProgramFolder() const { return m_strProgramFolder; }

  // ---- Start-up (MainFrm.cpp) ----
  void CheckHardware();
  void SelectVideoConfiguration();
  void AddCameraAndFileConfigurations();
  void AddFileConfiguration();
  void EnableDetectedCameras();
  void EnableAllFileSlots();
  // Grid side, divisor and view size for the screen; logs C103.
  void CheckDisplay(QSize screen, int refreshHz);
  void LogStartDate();
  bool IsTestMode() const { return m_bTestMode; }
  bool IsForcedFileMode() const { return m_bForcedFileMode; }
  int GetGridSide() const { return m_nGridSide; }
  int GetSizeDivisor() const { return m_nSizeDivisor; }
  QSize GetViewDisplaySize() const { return m_viewDisplaySize; }
  QSize GetFrameSize() const { return m_frameSize; }

  // ---- Profile (MainFrmProfile.cpp) ----
  void ReadProfile();
  void WriteProfile();
  // What the user changes while the program runs is in the profile at once,
  // so that a program that dies starts again as the user left it: the video
  // configuration with its slots, the current experiment, the sessions mode.
  // Nothing is written while the first activation restores them.
  void KeepSourceConfigInProfile();
  void KeepCurrentExperimentInProfile();
  void KeepSessionsModeInProfile();
  void SetEquipment(const QString& name);
  void SetDefaultDataFolder();
  static QString DefaultDataFolder();
  QString GetEquipment() const { return m_strEquipment; }
  static int EquipmentModeOf(const QString& name);
  QString GetRecordingFolder() const { return m_strRecordingFolder; }
  bool IsLayoutShrunk() const { return m_bLayoutShrunk; }
  bool IsLargeIconsFlag() const { return m_bLargeIconsFlag; }
  int GetNumFilesForNewExperiment() const { return m_nNumFilesForNewExper; }
  bool GetAlwaysShowCommentDialog() const { return m_bAlwaysShowComment; }
  static QString VideoSourceModeToText(int mode);
  static int VideoSourceModeFromText(const QString& text);

  // ---- Source mode and source routines (MainFrmModes.cpp) ----
  void CreateVideoSources();
  void ApplyVideoSourceMode();
  void StartCamera(int n);
  // Under the engine's lock: the source's camera runs or its file is open.
  void SetSourceRunning(int n, bool on);
  void StopSource(int n);
  void ActivateFileSource(int n);
  void DeactivateSource(int n);
  void StartCameras();
  void StopCameras();
  void RecountActiveSources();
  int GetCurrentSourceIndex() const { return m_nCurrentSource; }

  // ---- Media timers (MainFrmTimers.cpp) ----
  void OnMediaTimer(CMediaTimer* timer) override;
  CMediaTimer& MediaTimer1() { return m_mediaTimer1; }
  FilePlaybackClock& Playback() { return m_playback; }
  // WM_USER+12 on the user-interface thread.
  void OnPlaybackPositionChanged();
  // The playback clock's notices, on the user-interface thread.
  void OnPlaybackStoppedAtEnd();
  void OnPlaybackRepeatSource(int slot);

  // ---- Window timers and countdowns (MainFrmTimers.cpp) ----
  void OnTimer(int id);
  void StartFrameTimer(int id, int periodMs);
  void KillFrameTimer(int id);
  bool IsFrameTimerRunning(int id) const;
  void CheckDateChange();
  void StartAllSourcesCountdown();
  void StartSourceCountdown(int slot);
  bool IsDelayedStartPending() const;
  bool IsGlobalDelayedStartPending() const { return IsFrameTimerRunning(FrameTimer::kAllCountdown); }
  void SetStartDelay(double seconds) { m_dStartDelay = seconds; }
  // What starts the recordings when a countdown ends (the recording
  // commands install it; -1 means all sources).
  std::function<void(int slot)> onCountdownDone;
  static QString FormatByteSize(double bytes);
  static QString FormatDuration(double seconds, int form);
  bool GetHourFlag() const { return m_bHourRollover; }
  bool GetMinuteFlag() const { return m_bMinuteRollover; }

  // ---- Status bar (MainFrmStatus.cpp) ----
  void BuildStatusBar();
  void RefreshStatusBar();
  void UpdateFrameRatePane();
  // The frame-rate pane's tool tip: each switched-on source's noise level.
  QString NoiseLevelText() const;
  // The frame-rate text of playback at rate f for tracking rate t: the
  // rate when 0 < f < 2t, else "N/A"; plain when f is within 10 % of t.
  static QString PlaybackRateText(double f, double t, bool& plain);
  ZQMStatusTextPane* FrameSizePane() const { return m_pFrameSizePane; }
  ZQMStatusTextPane* MotionPane() const { return m_pMotionPane; }
  void UpdateDropsPane();
  void UpdateRecordingEnabled();
  void UpdateMotionMeasurePane();
  void UpdateStatusPaneWidths(bool dvrShown);
  void ClearMessagePane();
  void ShowStatusMessage(const QString& text, bool yellow);
  ZQMStatusTextPane* FrameRatePane() const { return m_pFrameRatePane; }
  ZQMStatusTextPane* MessagePane() const { return m_pMessagePane; }
  ZQMStatusTextPane* DropsPane() const { return m_pDropsPane; }
  bool IsCameraInitialising() const { return m_bInitializingCameras.load(); }
  void OnCamerasInitialised();

  // ---- Worker notifications and queries (MainFrmStatus.cpp) ----
  void OnBackgroundReady(int slot);
  void OnEventOccurrence(int event, int slot);
  void OnEventStatReset(int row);
  void OnEventStatisticsRowOpened(int row);
  bool IsVideoViewOpen(int slot) const;
  bool IsWizardRunning() const { return m_bWizardRunning; }
  bool IsInitializingCameras() const { return m_bInitializingCameras.load(); }

  // ---- Panes (MainFrmPanes.cpp, ZQMViewsUpd.cpp) ----
  void CreatePanes(bool defaultLayout) override;
  CZorvPane* CreatePane(unsigned paneId, unsigned dockingId) override;
  void AddDefaultTools() override {}
  void CreateSingleSourceLayout(const uint8_t* on);
  void CreateMultiSourceLayout(const uint8_t* on);
  void CreateNoSourceLayout();
  // A pane registered under the id whose hosted window exists.
  bool IsPaneOpen(unsigned paneId) const;
  void PresentPane(unsigned paneId);
  // File > Open: the chosen recording opens on a file source, through that
  // source's pane and with its checks, as its "Open video file" button does.
  // The file source is the current one, else the first switched on; none
  // outside Files mode. Returns the path the source then holds (empty when
  // none was opened).
  QString OpenRecordingOnFileSource();
  int FileSourceForOpen() const;
  // The box Help > "User Manual" shows for an open's result (empty when the
  // manual opened): C907 not found, C906 no reader, C908 any other failure.
  static QString ManualFailureText(int result, const QString& path);
  static QSize PaneDefaultSize(unsigned paneId);

  // ---- Layouts (MainFrmLayout.cpp) ----
  void OnApplyLayout(int index);
  void OnLoadLayoutFromFile(const QString& path) override;
  void OnResetToDefaultLayout();
  // The default layout made anew for the sources switched on now (the video
  // views stopped around it and joined to the video window after).
  void RebuildDefaultLayout();
  void AfterLayoutLoaded();
  void OnShrink();
  void Shrink();
  void Expand();
  void HidePanesForShrink();
  // Tests: the layout and shrink files in a scratch folder.
  void UseStateFolder(const QString& folder);

  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;

  // The menu, toolbars and commands of resource 128.
  static void RegisterResources();

  // Video views (MainFrmVideo.cpp): the surface of each switched-on slot's
  // video pane joins the shared video window; their end in order.
  void AttachVideoViews();
  void StopVideoViews();

  // External synchronisation (MainFrmSync.cpp).
  void InitExternalSync();
  void ShutDownExternalSync();
  void OnIoCardIrqError(intptr_t wParam);
  // The acquisition-system link: connection at the first activation, the
  // server's messages (on the local socket standing in for WM_COPYDATA), the
  // engines' notices, arming, and the once-a-second watchdog.
  void ConnectAcquisitionClient();
  bool OnCopyData(uint32_t dwData, const QByteArray& data);
  void OnClockNotification(intptr_t wParam);
  void OnRemoteCommandNotArmed(intptr_t wParam);
  void OnModuleFileName();
  void OnModuleTimeZero();
  // A recording name from the acquisition server (`server` names it in the
  // messages): refused with its reason, or logged, kept for the renaming at
  // the end of the recording and handed to the naming.
  // `changes`: what of the message did not reach the name (said in the log
  // line that takes it).
  void TakeRemoteRecordingName(const QString& name, const char* server, QStringList changes);
  // A refusal of a server's message (C899), counted with the others of its
  // kind in the same second; the count is logged once that second is over.
  void ReportServerRefusal(const QString& text);
  void ReportRefusalCounts();
  // A warning box of the link; shown once the handling of a server's
  // message is over when one is being handled.
  void SyncWarning(const QString& text);
  // The client library's registration, looked at once a second and at Arm:
  // registered again once the server is back, lost words reported.
  void WatchAcquisitionLink();
  void ToggleRemoteArm();
  // Every source disarmed for remote control and the files opened for the
  // next remote recording closed.
  void DisarmRemoteSources();
  // Cameras whose recorder could not open its files: nothing stays armed,
  // each camera's refusal is logged and shown. `wasArmed`: the arming of the
  // next recording after a remote one (the program was armed until now).
  void RefuseRemoteArm(const std::vector<int>& cameras, bool wasArmed);
  void ToggleConditionsArm();
  bool HasRoomToArm(int first);
  // `statusText`: what the DVR status pane says afterwards.
  void StopAndDisarmAll(const QString& statusText = QString());
  void CheckOutOfSync();
  void UpdateRemoteIndicators();
  void CheckClockAndVideoSignal();
  // One tick of the one-second timer: the indicators, then the watchdog.
  void OnWatchdogTick();
  // File > External Equipment: the dialog, then ApplyEquipment on OK.
  void OnExternalEquipment();
  void ApplyEquipment(const QString& name);
  // The recording control and card mode chosen there: stored for the next
  // start, which the user is told (C126); nothing when unchanged.
  void ChooseSyncSetup(const SyncSetup& chosen);
  MainFrmSyncState& GetSyncState() { return *m_sync; }

  // ---- Command roles ----
  // Each role file registers its commands and menus and answers its own
  // commands and their update handlers; OnCommand and OnUpdateCommand ask
  // them in turn before the View and Window commands.
  // Settings commands (MainFrmSettingsCmds.cpp): the File menu.
  static void RegisterSettingsCommands();
  static std::vector<CZorvMenuItem> FileMenuItems();
  bool OnSettingsCommand(unsigned id);
  bool OnUpdateSettingsCommand(unsigned id, CZorvCmdUI& ui);
  // ---- Tracking panes (MainFrmTrackingPane.cpp) ----
  // The hooks the tracking panes reach the frame through (at construction).
  void InstallTrackingPaneHost();
  // Every open tracking pane laid out for the mode.
  void RebuildOpenTrackingPanes(int mode);
  // Recording commands (MainFrmDvr.cpp): the DVR menu.
  static void RegisterRecordingCommands();
  static std::vector<CZorvMenuItem> DvrMenuItems();
  bool OnRecordingCommand(unsigned id);
  bool OnUpdateRecordingCommand(unsigned id, CZorvCmdUI& ui);
  // Operating modes (MainFrmModeCmds.cpp): the source, data and tracker
  // menus (top-level pop-ups placed after the DVR menu).
  static void RegisterModeCommands();
  static std::vector<CZorvMenuItem> ModeMenus();
  bool OnModeCommand(unsigned id);
  bool OnUpdateModeCommand(unsigned id, CZorvCmdUI& ui);

  // ---- Arena and zones panes (MainFrmArenaPane.cpp) ----
  // What the "Scenes n" panes reach of the frame: the tracking state, the
  // savers of new arenas and zones, the tracking pane's zone colour row;
  // and what the video views ask of the panes.
  void InstallArenaPaneHooks(struct VideoViewHost& host);

  // ---- Charts, track views and the event statistics (MainFrmViews.cpp) ----
  // The Chart and Table commands (also at the end of an analysis run).
  void UpdateAnalysisGraph();
  void ShowReportTable();
  // The sessions pane's trajectory command and the groups command.
  void ShowSingleTrackView();
  void ShowGroupTrackView();
  void RefreshGroupTrackView();
  // Another experiment or recording folder: the result views start over.
  void ResetViewsForExperiment();
  // The group view's display options into the current overlay's settings.
  void SaveExperimentVisualization();
  // The first source's frame byte size, width and height (0 without one).
  void FirstSourceFrameSize(int& bytes, int& width, int& height) const;
  // The result views reach the parameters pane and the event statistics
  // their sources (called by the constructor).
  void InstallResultViews();
  // WM_USER+6 and WM_USER+8.
  void OnEventStatRefresh();
  void OnEventCounted(int event, int slot);
  // A switched-on source of the mode holds its frames (settings replaced).
  bool IsAnySwitchedOnSourceHeld() const;
  // WM_USER+11: every event and output reset, the table's rows zeroed.
  void OnEventStatResetAll();
  // WM_USER+9's pane: the event's kind (0 track, 1 combination), source
  // (-1 global) and index; the event panes select it (unset: the pane is
  // only shown).
  std::function<void(int kind, int source, int index)> selectEventInPane;

  // ---- Source, global and 3-D property panes (MainFrmPropPanes.cpp) ----
  // Their host (re-saves, files, dialogs, the bar adjustment), installed once.
  static void InstallPropPaneHost();
  // The 3-D pane's calibration run, frame size and playback hooks
  // (MainFrmProp3DPane.cpp), installed once.
  static void InstallProp3DPaneHost();
  // The calibration texts and the recording lock reach the 3-D pane.
  void Join3DPaneToFrame();
  // The 3-D pane and the modes (MainFrmProp3DPane.cpp): whether its rows are
  // locked now (recording, arming, the files' own data), the lock applied,
  // the pane rebuilt for new sources, its values read again.
  bool Is3DPaneLocked() const;
  void Follow3DPaneLock();
  void Rebuild3DPaneForSources();
  // Slot n's tile of the video window cleared and a frame presented.
  void ClearSourceTile(int n);
  void Refresh3DPane();
  // The 3-D reconstruction's points go (under the 3-D lock) and the 3-D view
  // stops showing them (MainFrmModes.cpp).
  void Clear3DData();
  void SetRecordingFolder(const QString& folder);

  // ---- Finishing work: sync threads, remote control, toolbars ----
  // The UDP sender and the camera synchronisation thread (MainFrmSync.cpp):
  // made by the constructor once the 3-D objects exist, stopped and joined
  // before they go. ResetSyncEvents re-arms the thread's wait after the
  // switched-on cameras changed.
  void StartSyncThreads();
  void StopSyncThreads();
  void ResetSyncEvents();
  // Timer 100's refresh: the status panes, then the clock and video
  // watchdog (OnWatchdogTick).
  void RefreshStatusPanes();
  // The command bars (MainFrmCommandBars.cpp): toolbars "File" (134),
  // "Tracker" (156) and "DVR" (337) side by side after the base's; the
  // customize sheet without the Input Events command.
  static void RegisterCommandBarResources();
  int OnCreateCommandBars() override;
  void ShowCustomizeDialog() override;
  bool IsCustomizableCommand(unsigned id) const override;
  // The View menu's items shown again (per-source items up to the slots).
  void ShowViewMenuItems();
  QToolBar* FindToolBar(const QString& title) const;

  // ---- Video views (MainFrmVideo.cpp) ----
  // What the video views ask of the program: the frame's state, the
  // experiment's savers and update, per-source recording, the file transport.
  void InstallVideoViewHost();

  // ---- Settings commands (MainFrmSettings*.cpp) ----
  // Loading (MainFrmSettingsLoad.cpp): a file into all sources, chosen by
  // the current experiment's form, with its checks and the adaptation to
  // the resolution and output devices; refreshes what shows settings.
  void LoadSettingsFile(const QString& path, bool warnArenaProblems);
  bool LoadTextSettings(const QString& path);
  bool LoadBinarySettings(const QString& path);
  void LoadExperimentSettings(bool warnArenaProblems);
  bool CheckTextSettingsAgainstExperiment(const QString& path);
  bool CheckBinarySettingsAgainstExperiment(const QString& path);
  bool CheckTextSettingsAgainstCameras(const QString& path);
  bool CheckBinarySettingsAgainstCameras(const QString& path);
  bool CheckExperimentResolution(int experimentIndex);
  bool CanOpenExperimentSettings(int experimentIndex);
  QString GetExperimentMasterSettingsPath(int experimentIndex) const;
  // The settings file of the current experiment's current overlay (the
  // experiment folder's for older formats); empty without an experiment or,
  // for overlay formats, without a current overlay.
  QString GetExperimentSettingsPath() const;
  // <settings path without ".tvst"><source + 1>.tvbg; empty for an empty path.
  static QString MakeBackgroundImagePath(const QString& settingsPath, int source);
  void ActivateLedsOfDynamicZones();
  void ActivateMarkersOfDynamicZones();
  void ResetSourceObjects(int count, bool resetCalibration);
  QString GetCurrentSettingsPath() const { return m_strSettingsFile; }
  void SetCurrentSettingsPath(const QString& path) { m_strSettingsFile = path; }
  // Saving (MainFrmSettingsSave.cpp). False when the settings file could
  // not be written (logged and shown; no background image written then).
  // The re-saves of edits say so once per file until a save of it succeeds;
  // a File command (`fromCommand`) always says so.
  bool SaveSettingsFile(const QString& path, bool fromCommand = false);
  bool WriteBinarySettingsFile(const QString& path);
  bool WriteTextSettingsFile(const QString& path);
  void SaveBackgroundImages(const QString& settingsPath);
  bool SaveBackgroundImage(const QString& settingsPath, int source);
  void SaveSettingsAs();
  void OnFileLoadSettings();
  void OnFileSaveSettings();
  void OnFileSaveSettingsAs();
  bool CanUseSettingsFileCommands() const;
  // Re-saves into the current overlay (what the panes call after an edit).
  void SaveExperimentSettings();
  void SaveExperimentSettingsAndIndex();
  // The overlay's analysis parameters (.tvap) after the re-save guards; an
  // experiment older than 4.1.3 keeps them in its settings file, saved whole.
  void SaveExperimentAnalysisParameters();
  void UpdateExperimentSettingsSection(uint16_t tag, int a, int b, int c);
  void SaveNewArena();
  void SaveNewArenaShape();
  void SaveNewZone(bool dynamic);
  void SaveNewZoneShape(int zone, int shape);
  void SaveNewZoneSequence(int index);
  void SaveNewZoneSequenceZone(int sequence, int step);
  void SaveNewTrackEvent(int index);
  void SaveNewCameraEventCombination(int index);
  void SaveNewInputEvent(int index);
  // WM_USER+19: a source's new background image into the current overlay.
  void OnSaveBackgroundImage(int source);
  // Factory defaults (MainFrmSettingsDefaults.cpp).
  void RestoreFactoryDefaults();
  void OnFileRestoreFactorySettings();
  bool CanRestoreFactorySettings() const;
  // What the settings commands reach of panes and dialogs that other rooms
  // build: the file dialog (empty answer: cancelled) is optional, its
  // default documented at its use. The refresh of the open panes is not:
  // the constructor installs it (InstallPaneLinks) and a test may put its
  // own in its place.
  std::function<QString(const QString& folder, bool save)> settingsFileDialog;
  class SettingsViews* settingsViews = nullptr;
  // Experiment selection (MainFrmSettingsExperiment.cpp); -1 deselects.
  // WM_USER+22 (lParam the index) selects, WM_USER+19 (lParam the source)
  // saves a new background image into the current overlay.
  void SelectExperiment(int index);
  void RefreshAfterExperimentChange();
  int CountOpenVideoViews() const;
  // The first activation: the store's queries for the engines, the
  // experiments of the recording folder, no experiment selected.
  void OnSettingsFirstActivation();
  // The experiments the last read of the recording folder left out (files
  // cut short or unreadable), named in a box once the frame has shown.
  void WarnLeftOutExperiments();
  // A recording's settings into its file source (MainFrmSettingsRecording.cpp):
  // false, nothing changed, for a recording of another source or without a
  // source number (the caller closes the file).
  bool LoadRecordingSettings(int source);
  bool ApplyRecordingSettings(int source, const class SettingsBlockSet& set, int mode);
  // Tools > Duplicate All Settings from (MainFrmSettingsDuplicate.cpp):
  // commands 33223-33230 from camera slot n, 33231-33238 from file slot n.
  void DuplicateSettings(int n, bool fromFile);
  void ClearOtherSources(int n);
  // After the copy: every target's panes, its video's arena and zones and
  // the statistics table show what it took.
  void RefreshOtherSourcePanes(const std::vector<int>& targets);
  // The sources' tiles of the shared video window cleared (in Files mode
  // the file's picture stays) and the window redrawn.
  void ClearSourceTiles(const std::vector<int>& sources);
  bool CanDuplicateFrom(int n, bool fromFile) const;
  // The "Duplicate All Settings from" pop-up for the Tools menu.
  static CZorvMenuItem DuplicateMenu();

  // ---- Overlays and the experiment dialogs' stored choices (MainFrmSettingsOverlays.cpp) ----
  // An overlay made from a file takes its tracking and event settings: the
  // sources' objects cleared and the file's sections applied, with nothing
  // adapted, refreshed, shown or logged (a file that cannot be read: nothing).
  void LoadBinarySettingsQuietly(const QString& path);
  // The new-experiment dialog's number of files and the options dialog's
  // choice, kept in the profile at once.
  void SetNumFilesForNewExperiment(int n);
  void SetAlwaysShowCommentDialog(bool on);

  // ---- Operating modes (MainFrmModes.cpp, MainFrmModeCmds.cpp, MainFrmFrameSize.cpp,
  //      MainFrmWorkers.cpp, MainFrmCalib.cpp) ----
  // What the modes ask of neighbouring roles; an unset hook does nothing
  // (applyFileSettings unset: the file's settings count as applied).
  struct ModeHooks {
    std::function<void()> loadFactorySettings;
    std::function<void(int experiment)> selectExperiment;
    std::function<bool(int slot)> applyFileSettings;
    // The session analysis on the worker thread: reports (done, total) as it
    // goes, stops early when asked; true when results exist.
    std::function<bool(const std::atomic<bool>& stop, const std::function<void(uint32_t, uint32_t)>& progress)>
        analyseAllSessions;
    std::function<void(bool withResults)> analysisShown;
    // Before the analysis worker starts, on this thread with no worker left
    // (MainFrmAnalysisRun.cpp): the run's groups and its copy of the elements.
    std::function<void()> prepareAnalysis;

    // The calibration step's text, each time it is written: the 3-D
    // properties pane shows it in its status item (1508).
    std::function<void(const QString&)> calibrationStatusShown;
  };
  ModeHooks modeHooks;

  // Source modes and commands (MainFrmModes.cpp).
  // The "Video Source" choice: acts on a selection other than -1 that
  // differs from the current one; the notification result (always 1).
  int OnVideoSourceSelected(int selection);
  void ToggleCamera(int n);
  void ToggleVideoFile(int n);
  void CloseFileSource(int n);
  void OnCloseVideoFiles();
  void OnResetCameras();
  void SetCameraSwitchedOn(int n, bool on);
  void UpdateDuplicateSettingsMenu();
  bool IsDuplicateSettingsEnabled() const { return m_bDuplicateSettingsEnabled; }
  void RefreshPropertyPanes();
  int GetDetectedCameraCount() const;
  bool IsLiveSource() const { return m_bLiveSource; }
  bool IsSessionDataLoaded() const { return m_bSessionDataLoaded; }
  void SetSessionDataLoaded(bool on) { m_bSessionDataLoaded = on; }
  // Idle: nothing armed or recording, no wizard, no camera initialisation.
  bool IsModeIdle() const;
  bool IsCalibrationRunning() const;
  bool IsBackgroundJobRunning() const;

  // Data, retrack and session modes (MainFrmModeCmds.cpp).
  void SwitchToDataFromAvi();
  void SwitchToRetrackAvi();
  // The sessions mode ("Use Existing Sessions" or "Add New Sessions") in
  // the list, the Sessions selector, every engine and the browser's caption.
  void SetSessionsMode(bool fromSessions);
  void SwitchToDataFromSessions();
  void SwitchToAddTrackingData();
  int OnFileDataModeSelected(int selection);
  int OnSessionsModeSelected(int selection);
  void ReloadFileForDataMode(int n);
  void UpdateEngineArenas();
  void ApplyFileDataModeForType(int n);
  // A file activated while the experiment has sessions is always tracked
  // again; the panes follow the session's fixed items.
  void ApplySessionFileModeForType(int n);
  void RestartFileClock();
  // Media timer 1 restarted at the file pacing period when some viewed file
  // source holds a file path.
  void StartFilePacing();
  // 1000 / fps truncated at 20 fps and below, else 50 ms; a rate of 0 or
  // below paces at 50 ms.
  static uint32_t FilePacingPeriod(int fps);
  int GetFileDataSelection() const { return m_nFileDataSelection; }
  int GetSessionsSelection() const { return m_nSessionsSelection; }
  bool IsFileDataComboEnabled() const;
  bool IsSessionsComboEnabled() const;
  // The command-bar combos of the modes (Video Source, File Data or Retrack,
  // Existing or New Data), made for a toolbar; null for another id.
  QWidget* CreateModeComboControl(unsigned id, QWidget* parent);
  void UpdateModeCombo(unsigned id, class QComboBox* combo);

  // Tracker modes (MainFrmModeCmds.cpp).
  void ToggleTrackingMode(int mode);
  void UpdateReconstructionTargetsFromLeds();
  void UpdateReconstructionTargetsFromMarkers();

  // Frame size, file reload and playback position (MainFrmFrameSize.cpp).
  void OnFileActivated(int n);
  // The form of OnFileActivated for an experiment with sessions: the file
  // keeps the experiment's settings and frame size; the selected session's
  // arena and calibration are read back.
  void ReloadSessionFileSource(int n);
  void OnSourceFileOpened(int n);
  void ChangeFrameResolution(int view, int width, int height, bool flag);
  void SetSourcesFrameSize(int view, int width, int height, bool flag);
  // The one way every caller changes the sources' resolution: the routine
  // that rebuilds the shared video window while it exists, else the lighter
  // one.
  void ResizeSources(int view, int width, int height, bool flag);
  void SetPlaybackFrame(int64_t frame);
  void SeekPlayback(int64_t frame);
  // The playback frame shown in the 3-D view and the Video Edit pane.
  void ShowPlaybackFrame(int64_t frame);
  void ResetCalibrationForFrameSize();
  void UpdateReconstructionTargets(int n);
  // The size each source's arena and zones refer to.
  QSize GetArenaFrameSize(int n) const;
  void SetArenaFrameSize(int n, QSize size);

  // Background workers (MainFrmWorkers.cpp).
  bool StartSessionAnalysis();
  bool StartSessionUpdate();
  void StopSessionAnalysis();
  void JoinWorkers();
  // The sessions' Analyze marks changed: the open group track view draws
  // the groups made again. While an analysis worker works on the groups
  // they stay as the run made them (the marks reach the next run), and the
  // view is only repainted.
  void OnSessionGroupsChanged();
  // The analysis worker is at work on the groups: from the start of a run
  // until its worker has left them (a stopped run still computes the
  // statistics of the groups it has begun).
  bool IsSessionAnalysisRunning() const;
  // Waits for a running session-file update (its progress on show) and
  // ends it as its last message would: it writes the sources' arenas into
  // the current experiment's sessions, so the experiment may not change
  // under it.
  void WaitForSessionUpdate();
  void OnAnalysisProgress(intptr_t wParam, intptr_t lParam);
  void OnSessionUpdateProgress(intptr_t wParam, intptr_t lParam);
  void EndSessionAnalysis();
  bool AreSessionPanesLocked() const { return m_bSessionPanesLocked; }
  // ---- The analysis on the frame's worker (MainFrmAnalysisRun.cpp) ----
  // The parameters pane's runs, stops and restarts through the worker.
  void InstallAnalysisWorker();
  // A running analysis stopped and joined, then a new run started; the
  // replaced run's end message is ignored (run numbers).
  bool RestartSessionAnalysis();
  // Asks a running analysis to stop, without waiting for it.
  void RequestSessionAnalysisStop();
  // The text the progress pane shows for done of total ("%d %").
  static QString ProgressText(uint32_t done, uint32_t total);

  // 3-D calibration (MainFrmCalib.cpp).
  bool StartCalibration();
  void ResetCalibrationState();
  void StepCalibration();
  int OnCalibrationFinished(intptr_t wParam);
  void On3DFrameDone();
  QString GetCalibrationStatusText() const { return m_strCalibrationStatus; }
  void InstallCalibrationHooks();
  // The DV3 file of a recording of the cameras (MainFrmCalib.cpp): at a
  // start, the active cameras' synchronisation queues made and the file
  // opened when due; at the end closed; a start that failed deletes it; the
  // next remote recording's file opened (RenameTemporaryFiles renames it).
  void PrepareRecording3D(bool udpSenderConnected);
  // A local start with the BNC control box: a connected UDP sender gets the
  // packet layout and layout file of the active cameras' tracking.
  void PrepareUdpLayout();
  void EndRecording3D();
  void DiscardRecording3D();
  void OpenNextRecording3DFile();
  // The tracking state reaches the program's sources (MainFrmModesSources.cpp).
  void InstallTrackingSources();

  // Set-up wizard (MainFrmModeCmds.cpp).
  void OnTrackerWizard();
  void CloseWizard();
  CZorvPane* CreateWizardPane();
  // The start/stop conditions dialog (the recording role's command).
  int ShowStartStopConditions();
  // The recording commands' hooks into the modes (after their state exists).
  void InstallModeConnections();
  // The analysis elements made again from the first source, and the
  // parameters pane's grid with them.
  void RebuildAnalysisElementsAndPane();
  // After a load or an experiment choice: without a tracking mode no
  // elements; with one, an empty list is made from the first source (a
  // list the load filled keeps its parameters). The views follow.
  void RefreshAnalysisElements();
  // Every source's analysis events made again from the elements, with the
  // elements' object choice: one per zone element and sequence element.
  void RebuildAnalysisEvents();

  // The modes' posted messages (WM_USER+5, +17, +18, +20, +21).
  bool OnModeMessage(int msg, intptr_t wParam, intptr_t lParam);

  // ---- Recording commands (MainFrmDvr*.cpp) ----
  // The program's source table, naming and status refresh (construction).
  void InitRecordingCommands();
  MainFrmDvrState& GetDvrState() { return *m_dvr; }
  // The snapshot the DVR items' states are computed from.
  DvrStateSnapshot BuildDvrSnapshot() const;
  void OnDvrArm();
  void OnDvrRecord();
  void OnDvrPause();
  void OnDvrStop();
  void OnDvrStartStopConditions();
  void ArmRecording();
  bool IsArenaBeingDrawn() const;
  void StartRecordingLocally(bool startNow);
  // False when nothing started (folder missing, a source's files not opened).
  bool StartArmedRecordings();
  void SetDelayedStart(bool on);
  void StopAllRecordings();
  bool NameRecordingFiles(int source);
  // Per source.
  void OnDvrSourceRecord(int slot);
  void StartSourceRecording(int slot, bool startNow);
  bool StartArmedSourceRecording(int slot);
  void SetSourceDelayedStart(int slot, bool on);
  void ToggleSourcePause(int slot);
  void StopSourceRecording(int slot);
  void StopSourceRecorder(int slot);
  // File mode.
  void OnDvrFileRecord();
  void OnDvrFilePlayback();
  void OnDvrFilePause();
  void OnDvrFileStop();
  // Settings into a recording, sessions, event reset.
  void CopySettingsToRecording(int slot);
  // With the first active source's writer kind 1: every source's settings
  // into its recording and every per-frame data header rebuilt, before the
  // recorders open their files.
  void PrepareRecordingSettings();
  // The recorder's open result (SourceRecorder::OpenResult; -1 when it had
  // nothing to open).
  int32_t PrepareNextRecording(int slot);
  void AddSessionsForRecording();
  void AddSessionForSourceRecording(int slot);
  void ResetAllEventStates();
  void ResetSourceEventStates(int slot);
  // The recording messages with the sources' file names (-1 every slot).
  void LogRecordingEvent(int slot, const char* code, const char* format);
  void LogRecordingStopped(int slot, const char* code, const char* format);
  void RenameTemporaryFiles(int slot);
  // Once a second: the DVR status pane and the progress pane.
  void RefreshDvrStatus();
  // The DVR status pane shown (armed: "Ready to record" follows) or hidden,
  // and shown with a text of its own (why the recordings stopped).
  void ShowDvrStatusPane(bool shown);
  void ShowDvrStatusText(const QString& text);
  // Arm and disarm: the video views leave their drawing tools and the
  // scene panes their selection.
  void ResetViewsForArming();
  // The local all-sources recording is over: its flag and the engines'
  // all-sources mark cleared (a delayed start cancelled).
  void EndLocalRecording();
  void UpdateRecordingProgress(bool outputAvi, bool aviOpen, bool outputDvt, bool dvtOpen);
  // The settings panes around a recording (MainFrmDvrPanes.cpp).
  void LockSettingsPanes();
  void RefreshSourcePanes(int slot);
  void UnlockSettingsPanes();
  void UnlockSourcePanes(int slot);
  void RefreshSourceItemStates(int slot);
  // Recorder status 10: the sessions view's row and the analysis groups.
  void OnTrackFileClosed(int slot);

  SettingsPersistence& GetSettings() { return *m_settings; }
  // The application-wide tracking state (kept with the link's state, whose
  // notices set its clock flags); null before the external sync exists.
  TrackingModeState* GetTrackingState() const;

  // ---- Close (MainFrmLife.cpp) ----
  bool IsExitPending() const { return m_bExitPending; }
  // WM_USER+1 from a recorder or an engine: the signed status code and the
  // source index (range-checked).
  void OnRecorderStatus(intptr_t wParam, intptr_t lParam);
  // Every source's recorder ring written out and its files closed.
  void CloseAllSourceFiles();
  // Whether every switched-on source of the mode records (tests may answer).
  bool AreAllSourcesRecording() const;
  // Every source whose recording files are open records (none only armed).
  bool AreAllRecordingsRunning() const;
  bool IsAnySourceRecording() const;

 protected:
  bool OnPostedMessage(int msg, intptr_t wParam, intptr_t lParam) override;
  // The frame's own posted messages (MainFrmLife.cpp), after the external
  // synchronisation's.
  bool OnFrameMessage(int msg, intptr_t wParam, intptr_t lParam);
  void closeEvent(QCloseEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void InhibitScreenSaver();
  void ReleaseScreenSaver();
  void PrepareMediaTimers();
  bool StartSourceThreads();
  void ShutDownSources();
  void DockNew(unsigned paneId, int side, unsigned neighbour = 0);
  void TabNew(unsigned paneId, unsigned neighbour);
  void FixWidth(unsigned paneId, int width);
  void MakePendingTabs();
  void RaisePane(unsigned paneId);
  void CountdownTick(int slot);
  void AllCountdownTick();

  QString m_strProgramFolder;
  QString m_strSoundsFolder;
  QString m_strConfigFolder;
  QString m_strShrunkLayoutFile;
  QString m_strNormalLayoutFile;
  QString m_strEquipment = QStringLiteral("Zorvan ZMU");
  QString m_strRecordingFolder;
  QString m_strSettingsFile;
  // The experiment current when the program last ended (its name), made
  // current again once the recording folder has been read.
  QString m_strLastExperiment;
  // The sessions mode in force when the program last ended ("Add New
  // Sessions" or "Use Existing Sessions"), taken again with that experiment.
  bool m_bLastAddingSessions = false;
  // Set while File > Load Settings loads the file the user chose: a file the
  // loaders refuse is then named as his, not blamed on the experiment.
  bool m_bLoadingChosenSettings = false;
  // The GUI state the set-up wizard replaced, restored when it closes.
  QByteArray m_layoutBeforeWizard;
  QSize m_frameSize{640, 480};
  QSize m_startFrameSize{640, 480};
  int m_nProfileConfig = 0;
  int m_nNumFilesForNewExper = 1;
  bool m_bAlwaysShowComment = false;
  bool m_bLayoutShrunk = false;
  bool m_bLargeIconsFlag = true;
  bool m_bLayoutReset = false;
  bool m_bTestMode = false;
  bool m_bForcedFileMode = false;
  bool m_bWizardRunning = false;
  bool m_bExitPending = false;
  bool m_bClosing = false;
  bool m_bRecordingFilesOpen = false;
  bool m_bSwitchingMode = false;
  bool m_bFirstActivationDone = false;
  bool m_bFirstActivationRunning = false;
  std::atomic<bool> m_bInitializingCameras{false};
  int m_nCoreClass = 0;
  int m_nGridSide = 3;
  int m_nSizeDivisor = 1;
  QSize m_viewDisplaySize{640, 480};
  int m_nCurrentSource = -1;
  std::array<std::atomic<uint8_t>, 8> m_switching{};
  uint32_t m_nInhibitCookie = 0;

  // Date checks (day, month, year of the last one) and the roll-over flags.
  int m_nDay = 0, m_nMonth = 0, m_nYear = 0;
  bool m_bHourRollover = false, m_bMinuteRollover = false;
  // Countdowns: seconds elapsed, all sources and per source.
  int m_nAllCountdown = 0;
  std::array<int, 8> m_sourceCountdown{};
  std::array<bool, 8> m_sourceCountdownRunning{};
  double m_dStartDelay = 30.0;
  // Window timers by id (Qt timer ids).
  std::array<int, 14> m_timerIds{};

  // Status bar panes and refresh state.
  ZQMStatusBitmapPane* m_pRecordPane = nullptr;
  ZQMStatusTextPane* m_pDvrPane = nullptr;
  ZQMRecordingProgressPane* m_pProgressPane = nullptr;
  ZQMStatusTextPane* m_pMessagePane = nullptr;
  ZQMStatusTextPane* m_pMotionPane = nullptr;
  ZQMStatusTextPane* m_pQueuePane = nullptr;
  ZQMStatusTextPane* m_pDropsPane = nullptr;
  ZQMStatusTextPane* m_pLinkPane1 = nullptr;
  ZQMStatusTextPane* m_pLinkPane2 = nullptr;
  ZQMStatusTextPane* m_pFrameSizePane = nullptr;
  ZQMStatusTextPane* m_pFrameRatePane = nullptr;
  bool m_bBlink = false;
  int m_nRecordingEnabledCount = -1;
  bool m_bDisabledAlternate = true;
  bool m_bDvrStatusShown = false;

  CMediaTimer m_mediaTimer1;
  CMediaTimer m_mediaTimer2;
  FilePlaybackClock m_playback;
  int m_nPlaybackMessages = 0;
  std::vector<std::pair<unsigned, unsigned>> m_pendingTabs;  // pane, the pane whose tabs it joins
  std::unique_ptr<SettingsPersistence> m_settings;
  std::unique_ptr<MainFrmSyncState> m_sync;

  // ---- Video views ----

  // ---- Settings commands (MainFrmSettings*.cpp) ----
  void BindSettingsTarget();
  void SetApplicationTrackingMode(int mode);
  int ApplicationTrackingMode() const;
  bool LoadSettingsForm(const QString& path, bool binary);
  // quiet: the objects cleared and the sections applied, nothing adapted.
  void ApplyLoadedSettings(bool binary, const std::function<void()>& readSections, bool quiet = false);
  void AdaptToResolution(int n, int fileWidth, int fileHeight);
  void ReadBackgroundImages(int n);
  void RefreshAfterLoad(bool warnArenaProblems);
  bool CheckAgainstExperiment(const QString& path, bool binary);
  bool CheckAgainstCameras(const QString& path, bool binary);
  QString ExperimentSettingsPathFor(int experimentIndex, int overlayIndex) const;
  bool ResaveAllowed() const;
  bool SaveSettingsInForm(const QString& path, bool binary, bool fromCommand = false);
  bool WriteSettingsForm(const QString& path, bool binary, bool report = true);
  // The settings file whose last save failed and was said, until one succeeds.
  QString m_strUnsavedSettingsFile;
  // The overlay file an in-place re-save writes, after the guards; empty
  // when nothing is to be written in place (older formats are saved whole).
  QString InPlaceResavePath();
  // After a load put objects into sources: the link's word count and the
  // LEDs and markers that dynamic zones follow switched on.
  void AfterObjectsApplied();
  // Appends the chunk of a new element per source (once per key) and
  // rewrites its parent section; a format without in-place rewrites saves whole.
  // `append` writes an element whose chunk brings others with it (a zone
  // and its shapes); without it the section's chunk alone is appended.
  void SaveNewElement(SettingsSectionId section, const std::function<bool(int source, SettingsKeys&)>& keysOf,
                      uint16_t parentTag, const std::function<SettingsKeys(int source, const SettingsKeys&)>& parentOf,
                      const std::function<SettingsError(const std::string& file, const SettingsKeys&)>& append = {});
  void SetFileSourceOn(int slot, bool on);
  bool m_bSelectRestartGuard = false;
  int m_nSelectDepth = 0;

  // ---- Operating modes ----
  void ResetSourceTrackers();
  void LockSessionPanes(bool locked);
  void ShowProgressPane(bool show);
  void WithSwitching(int n, const std::function<void()>& fn);
  void LoadFactoryAndDeselect();
  // A loaded file's stop, calibration reset and own settings; false when
  // the file had to be closed again.
  bool PrepareLoadedFile(int n);
  void TakeFileFrameRate(int n);
  // The resolution follows the file's frame size (when it may), else only
  // the file buffers are made again.
  void FollowFileSize(int n, bool mayResize);
  void ReportFrameResolution(int view, int width, int height);
  // The frame size of the video configuration, told to the calibration.
  void TakeFrameSize(int width, int height);
  void ReferArenasToFrames();
  bool m_bLiveSource = false;
  // Set by a settings load in Files mode (the files are retracked with the
  // loaded settings); cleared when a file's data stream is read, by Close
  // Video Files and by the switch to Files mode. The "File Data or Retrack"
  // choice is held back while it is set.
  bool m_bSessionDataLoaded = false;
  bool m_bDuplicateSettingsEnabled = false;
  bool m_bSessionPanesLocked = false;
  int m_nFileDataSelection = 0;
  int m_nSessionsSelection = 0;
  QString m_strCalibrationStatus;
  std::array<QSize, 8> m_arenaFrameSize{};
  std::shared_ptr<struct MainFrmWorkers> m_workers;  // made at the first start

  // ---- Recording commands (MainFrmDvr*.cpp) ----
  // The journal of recordings in progress (MainFrmDvrJournal.cpp): each
  // recorder's start and end, and at the first activation the recordings
  // the last run left unfinished.
  void NoteRecorderStatusInJournal(int slot, int32_t code);
  // Each recording the last run left unfinished is finished as its writers
  // would have (a new file put over the old one only whole), and the user
  // is told which, and what they hold, in a box.
  void ReportRecordingsCutShort();
  // Names them in a box, by experiment and camera where a session holds
  // them (once the experiments are read).
  void TellRecordingsCutShort();
  std::vector<RecordingJournal::CutShort> m_cutShortRecordings;
  // A warning box shown from the event loop once the current handler has
  // returned (the start-up's reports come before the frame has shown).
  void PostWarning(const QString& text);
  RecordingJournal m_recordingJournal;
  void OnRecorderStarted(int slot);
  void OnRecorderStopped(int slot);
  void OnRecorderEnded(int slot);
  void ShowRecordingPanes(bool started);
  void TryRenames();
  void DvrBox(const QString& text, bool kestrovaTitle = false);
  bool CheckFirstSourceVolume();
  bool CheckFirstSourceStartSpace();
  int FirstActiveSource() const;
  void CloseUnstartedRecordings();
  void StopFilePlaybackOf(int slot);
  void FollowRecordingLock(bool started);
  void RefreshTrackingPaneLock(int slot, bool locked);
  void RefreshIdleSourceItemStates(int slot);
  bool MayRecordNow();
  bool NoDrawingOrWizard();
  std::unique_ptr<MainFrmDvrState> m_dvr;
};

// The main frame's playback position is read by several rooms: position
// changes arrive as WM_USER+12 to the frame.
extern CMainFrame* g_pMainFrame;
