// The four settings panes: 3-D properties, global configuration, and per
// source the source (recording) and the tracking pane. Each pane is a
// CZorvPane whose client window holds one property grid and receives its
// notifications; a registry of the open windows lets the rest of the
// program reach them (a non-null entry means the window exists). What each
// pane puts into its grid belongs to the pane itself; until then the grids
// are empty.
#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "framelib/ZQMPropertyGrid.h"
#include "framelib/ZorvPane.h"
#include "video/VideoSourceTable.h"

class SourceEngine;
class QContextMenuEvent;

namespace PropPaneIds {
constexpr unsigned k3D = 33242;
constexpr unsigned kGlobal = 914;
constexpr unsigned kSource[kMaxSourceSlots] = {907, 908, 934, 935, 936, 937, 938, 939};
constexpr unsigned kTracking[kMaxSourceSlots] = {901, 902, 916, 917, 918, 919, 920, 921};
}  // namespace PropPaneIds

// The position of a pane id in an id list (the source index), -1 when absent.
int SourceIndexOfPaneId(const unsigned (&ids)[kMaxSourceSlots], unsigned paneId);

// What the tracking pane's first build needs of the cameras: stop those
// that run (none while any source records or is armed) and start again the
// ones stopped. The main frame may install its own; the default works on
// the source table.
struct PropPaneCameraControl {
  std::function<std::vector<int>()> stop;
  std::function<void(const std::vector<int>&)> start;
};
void SetPropPaneCameraControl(PropPaneCameraControl control);
PropPaneCameraControl GetPropPaneCameraControl();
// The default: each source's recording and armed state read under its
// engine lock; a camera runs when its slot is switched on, it has a camera
// driver and its start is not deferred.
std::vector<int> StopRunningCamerasForPaneBuild();
void RestartCamerasAfterPaneBuild(const std::vector<int>& stopped);

// The client window of a property pane: the grid filling it and the
// dispatch of the grid's notifications.
class CPropWnd : public QWidget, public CZQMPropertyGridNotifyTarget {
  Q_OBJECT
 public:
  // Longest connection name a pane accepts while it is typed.
  static constexpr int kConnectionNameLimit = 50;

  explicit CPropWnd(QWidget* parent);
  ~CPropWnd() override;

  CZQMPropertyGrid* GetGrid() const { return m_pGrid; }
  CZQMPropertyGridItem* FindItem(uint32_t id) const { return m_pGrid->FindItem(id); }
  void RedrawGrid() { m_pGrid->RedrawGrid(); }
  // Grid theme 6 under the paint theme 4, theme 2 otherwise; read-only
  // text grey. Only while the main frame exists.
  void ApplyGridTheme();

  void OnGridNotify(int code, intptr_t lParam) override;

 protected:
  // Code 3, 2 and 4 of the grid, after the window's own checks.
  virtual void OnItemValueChanged(CZQMPropertyGridItem* item);
  virtual void OnSelectionChanged(CZQMPropertyGridItem* item) { (void)item; }
  virtual void OnInplaceTextChanged(CZQMPropertyGridInplaceEdit* edit) { (void)edit; }
  // Whether the window acts on its grid's notifications now.
  virtual bool AcceptsNotifications() const { return true; }

  CZQMPropertyGrid* m_pGrid;
  CZQMPropertyGridUpdateContext m_updateContext;
};

// The "3D Properties" pane's window: the 3-D calibration, reconstruction,
// visualisation and marker-connection rows, read from and written to the
// program's calibration manager, reconstruction object and 3-D view
// settings (Prop3DPane*.cpp).
class CPropWndZyrema : public CPropWnd {
  Q_OBJECT
 public:
  static constexpr int kConnectionNameCode = 1542;
  explicit CPropWndZyrema(QWidget* parent);
  ~CPropWndZyrema() override;
  // Builds the grid anew (empty without a calibration manager).
  void RebuildGrid();
  // Values, visibility and states from the calibration objects; writes
  // nothing into them.
  void RefreshItems();
  void RefreshCalibrationItems();
  void RefreshReconstructionItems();
  void UpdateItemVisibility();
  void DisableItems(bool alsoStart);
  void EnableItems();
  void RebuildCameraSideItems();
  void ClearGrid();
  int GetSelectedConnection() const { return m_nSelectedConnection; }

  // The commands of the pane's buttons.
  void OnLoadCalibrationFile();
  void OnSaveCalibrationFile();
  void OnStartStopCalibration();
  void OnLoadCoordinateFile();
  void OnStartReconstruction();
  void AddConnection();
  void RemoveSelectedConnection();

 protected:
  void OnItemValueChanged(CZQMPropertyGridItem* item) override;
  void OnSelectionChanged(CZQMPropertyGridItem* item) override;
  void OnInplaceTextChanged(CZQMPropertyGridInplaceEdit* edit) override;

 private:
  void BuildCalibrationCategory();
  void BuildSettingsCategory();
  void AddConnectionItems(int i);
  void UpdateToleranceRange();
  void SelectCalibrationType(int type);
  void ResetCalibration();
  void OnCalibrationItem(CZQMPropertyGridItem* item, int code, int index);
  void OnSettingsItem(CZQMPropertyGridItem* item, int code, int index);
  void OnCameraSide(int camera, int value);
  void ApplySideBRule();
  void SetStatus(uint32_t id, const QString& text, bool good);
  void ShowItem(uint32_t id, bool show);
  void EnableItem(uint32_t id, bool enable);
  bool CanStartCalibration() const;
  void Redraw3DView();
  void Resave3DSettings();

  int m_nSelectedConnection = -1;
  // Set while the pane writes its own rows: the rows' change reports then
  // carry the objects' own values and are not applied back.
  bool m_bRefreshing = false;
};

class CPropWndGlobal : public CPropWnd {
  Q_OBJECT
 public:
  static constexpr uint32_t kNetBiosNameId = 774;
  static constexpr int kNetBiosNameLimit = 15;
  explicit CPropWndGlobal(QWidget* parent);
  ~CPropWndGlobal() override;
  void BuildGrid();
  // Layers Transparency: the arena ("Scenes", 764), trajectory (765) and
  // object (766) layers, 0.0 to 0.9, for every source at once.
  static constexpr uint32_t kLayersCategoryId = 763, kScenesLayerId = 764, kTrajectoryLayerId = 765,
                            kObjectsLayerId = 766;
  // Every item from the current settings, and the run and experiment locks
  // (GlobalPane.cpp).
  void RefreshItems();
  void UpdateItemVisibility(int trackingMode);
  void DisableItems();
  void EnableItems();
  void ClearSelection();
  // Whether 751 and 752 use the Point Grey form.
  static bool UsesPointGreyForm();

 protected:
  void OnInplaceTextChanged(CZQMPropertyGridInplaceEdit* edit) override;
  void OnItemValueChanged(CZQMPropertyGridItem* item) override;

 private:
  void BuildFileCategory();
  void ApplyFrameRateChoice(int choice);
  void ApplyFrameResolution(int choice);
  void ApplyCompression(uint32_t id, CZQMPropertyGridItem* item);
  void OnEquipmentChanged(int choice);
  void OnNetBiosNameChanged(const QString& name);
  void ShowItem(uint32_t id, bool show);
  void SetItemEnabled(uint32_t id, bool enable);
  bool m_bPointGrey = false;
};

// The recording-folder dialog and its consequences (also the experiments
// view's "Change Recording Folder").
void ChooseRecordingFolder(QWidget* parent);
// The UDP receiver: connected or disconnected under the UDP lock, the
// result logged after it.
void DisconnectExternalEquipment();
void ReconnectExternalEquipment();

// A layer's new transparency (0 arena, 1 track, 2 contour) for every source:
// the visualisation rows, the engines' arenas, and the shared video window
// through the hook the main frame installs.
void ApplyLayerTransparency(int layer, float value);
void SetLayerCoefficientHook(std::function<void(int layer, float value)> hook);

// The per-source windows act only while their slot holds a video source.
class CPropWndSource : public CPropWnd {
  Q_OBJECT
 public:
  CPropWndSource(QWidget* parent, int sourceIndex);
  int GetSourceIndex() const { return m_nSourceIndex; }
  bool HasVideoSource() const;

 protected:
  bool AcceptsNotifications() const override { return HasVideoSource(); }
  int m_nSourceIndex;
};

// The "Source n" pane's window: camera, file, DVR, sync-output and
// calibration sections of one source (SourcePane*.cpp).
class CPropWndRec : public CPropWndSource {
  Q_OBJECT
 public:
  // Categories.
  static constexpr uint32_t kAvtCategory = 520, kPgrCategory = 532, kFileCategory = 580, kDvrCategory = 600,
                            kSyncCategory = 650, kCalibCategory = 700;
  // The "Copy Settings to All Sources" command of the context menu.
  static constexpr unsigned kCopySettingsCommand = 33143;

  CPropWndRec(QWidget* parent, int sourceIndex);
  ~CPropWndRec() override;
  // Every category and item, built once for the source's camera model.
  void BuildGrid();
  // Laid out for the source's kind and every section refreshed.
  void RebuildGrid();
  void EnableItems();
  void DisableItems();
  void UpdateAvtItems();
  void UpdatePgrItems();
  void UpdateAvtShutterRange();
  void UpdatePgrShutterRange();
  void UpdateFileItems();
  void UpdateDvrItems();
  void UpdateSyncItems();
  void UpdateCalibrationItems();
  void ClearSelection();
  void DisableCloseFileButton();
  // The file dialog, the engine's open and the experiment's checks.
  void OpenVideoFile();
  // The AVT settings of this source's camera onto every other AVT camera.
  void OnCopySettingsToAllSources();
  bool IsCopySettingsEnabled() const;
  // Whether the context menu is offered now.
  bool HasContextMenu() const;

  // The bar adjustment in the video (707, 711, 715): 0 one bar, 1
  // horizontal, 2 vertical; -1 when no adjustment runs.
  int GetAdjustedBar() const { return m_nAdjustedBar; }
  // Ends a running adjustment as a right click does.
  void EndBarAdjustment();
  // The pixel length and factor texts of the adjusted bar after it moved.
  void OnBarMoved();

 protected:
  void OnItemValueChanged(CZQMPropertyGridItem* item) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  SourceEngine* Engine() const;
  bool IsCameraSource() const;
  bool IsFileSource() const;
  void ShowAvtCategory(bool show);
  void ShowPgrCategory(bool show);
  void ShowFileCategory(bool show);
  void BuildAvtCategory();
  void BuildPgrCategory();
  void BuildFileCategory();
  void BuildDvrCategory();
  void BuildSyncCategory();
  void BuildCalibrationCategory();
  void SetItemsEnabled(bool enable);
  void OnCameraItem(CZQMPropertyGridItem* item);
  void OnFileItem(CZQMPropertyGridItem* item);
  void OnDvrItem(CZQMPropertyGridItem* item);
  void OnSyncItem(CZQMPropertyGridItem* item);
  void OnCalibrationItem(CZQMPropertyGridItem* item);
  // A setting common to all sources: applied to every other source whose
  // value differs, and to their open panes.
  void PropagateDvrSetting(uint32_t id);
  void ResaveDvrForAll(uint32_t id);
  void RejectOpenedFile(const QString& path);
  bool CheckFileAgainstExperiment(SourceEngine* engine, QString& warning);
  void WriteCalibrationTexts(bool fiveDecimals);
  void OnUseCalibration(bool checked);
  void OnCalibUnits(int choice);
  void OnCalibType(int choice);
  void ResaveCalibration(uint16_t tag);
  void StartBarAdjustment(int bar);
  void RefreshDependentViews();
  void ShowItem(uint32_t id, bool show);

  bool m_bStingray = false;
  bool m_bPike = false;
  bool m_bFireflyColor = false;
  bool m_bFireflyMono = false;
  int m_nAdjustedBar = -1;
  uint32_t m_nAdjustSwatch = 0;
  QPointer<QObject> m_pBarMode;
  uint32_t m_nSwatchColor = 0;
};

class CZQMCustomColorCheckBoxItem;
class CZQMCustomColorCheckBoxButtonItem;
class CMrkConnect;
class SourceEngine;
struct TrackingConnectionKind;

// The tracking pane's window: every category of every tracking mode is
// built once; a mode only shows and hides them (TrackingPane*.cpp).
class CPropWndTracker : public CPropWndSource {
  Q_OBJECT
 public:
  static constexpr int kLedConnectionKind = 5, kLedConnectionValue = 864;
  static constexpr int kMarkerConnectionKind = 9, kMarkerConnectionValue = 923;
  // Category kinds (also the kind of every item under them).
  enum : int {
    kNoModeKind = 1, kContourKind = 2, kLedPropertiesKind = 3, kLedColorsKind = 4, kLedConnectionsKind = 5,
    kMarkerPropertiesKind = 6, kMarkerColorsKind = 7, kMoreMarkerColorsKind = 8, kMarkerConnectionsKind = 9,
    kVisualizationKind = 10
  };
  static uint32_t Id(int kind, int index, int value);
  static int MarkerKind(int marker) { return marker < 5 ? kMarkerColorsKind : kMoreMarkerColorsKind; }

  CPropWndTracker(QWidget* parent, int sourceIndex);
  ~CPropWndTracker() override;
  // The first build: cameras stopped around it (see PropPaneCameraControl),
  // then the values and the layout of the current tracking mode.
  void BuildGridWithCamerasStopped();
  // Builds every category anew (no engine value is read or written).
  void RebuildGrid();
  // Shows the categories and items of one tracking mode, then refreshes.
  void RebuildGrid(int mode);
  void RefreshItemStates();
  // The caption of the tracked objects' category of the current tracking
  // mode ends with the first source's count of active objects (what it
  // counts for the acquisition system's words).
  void UpdateActiveObjectsCaption();
  void UpdateItemsForCameraSource();
  // Lifts what UpdateItemsForCameraSource fixed (no sessions any more).
  void EnableSendItems();
  void UpdateItemsForLockedSource();
  void UpdateItemsForFileSource();
  void UpdateItemsForEditableSource();
  void RebuildConnectionRows();
  void ClearLedConnectionRows();
  void ClearMarkerConnectionRows();
  void ClearSelection();
  bool IsBuilt() const { return m_bBuilt; }
  int GetSelectedLedConnection() const { return m_nSelectedLedConnection; }
  int GetSelectedMarkerConnection() const { return m_nSelectedMarkerConnection; }
  // A background image was captured (WM_USER+2): its items enabled.
  void OnBackgroundCaptured();
  // The value refreshes (also used by the state operations).
  void RefreshLedValues();
  void RefreshMarkerValues();
  void RefreshContourTrackerValues();
  void RefreshVisualizationValues();
  void RefreshMarkerIntersections();
  // Whether a colour is being picked from this source's video.
  bool IsPickingColor() const;

 protected:
  void OnItemValueChanged(CZQMPropertyGridItem* item) override;
  void OnSelectionChanged(CZQMPropertyGridItem* item) override;
  void OnInplaceTextChanged(CZQMPropertyGridInplaceEdit* edit) override;

 private:
  SourceEngine* Engine() const;
  template <class T = CZQMPropertyGridItem>
  T* Item(int kind, int index, int value) const {
    return dynamic_cast<T*>(FindItem(Id(kind, index, value)));
  }
  void SetHidden(int kind, int index, int value, bool hidden);
  void Resave(int tag, int a = -1);

  // Build.
  void BuildTrackerCategories();
  void BuildContourTrackerSection();
  void BuildLedSection();
  void BuildMarkerSection();
  void AddMarkerRow(int i, CZQMPropertyGridItem* category, int kind);
  void BuildConnectionsCategory(const TrackingConnectionKind& k);
  void BuildVisualizationCategory();
  void BuildVisualizationItems(CZQMPropertyGridItem* category);

  // Layout.
  void HideModeCategories();
  void ShowWholeBodyItems();
  void ShowLedItems();
  void ShowColorMarkerItems();
  void ShowExtendedMarkerItems();
  void ShowVisualizationForMode(int mode);

  // Handlers.
  void OnContourTrackerItemChanged(CZQMPropertyGridItem* item);
  void OnVisualizationItemChanged(CZQMPropertyGridItem* item);
  void OnLedPropertiesItemChanged(CZQMPropertyGridItem* item);
  void OnMarkerPropertiesItemChanged(CZQMPropertyGridItem* item);
  void OnLedColorsItemChanged(CZQMPropertyGridItem* item);
  void OnMarkerColorsItemChanged(CZQMPropertyGridItem* item);
  void OnConnectionItemChanged(const TrackingConnectionKind& k, CZQMPropertyGridItem* item);
  void OnLedItemChanged(CZQMPropertyGridItem* item, int i);
  void OnMarkerItemChanged(CZQMPropertyGridItem* item, int i);
  void OnObjectTicked(bool led, int i, bool checked, CZQMPropertyGridItem* item);

  // Sections' helpers.
  void RefreshContourTreatment();
  void ApplyContourTreatment(int choice);
  void ShowBackgroundImage();
  void DeleteBackgroundImage();
  void ApplyMotionMeasureToAll(bool on);
  void ApplyLedPureColors(bool on);
  void ApplyMarkerDefaultColors(bool on);
  void RefreshMarkerRow(int i, int kind);
  void RefreshMarkerHsvItems(int i, int kind);
  void RefreshConnectionValues(const TrackingConnectionKind& k);
  void UpdateLedSendButton(CZQMCustomColorCheckBoxButtonItem* item, int i);
  void EnableLedSendButtons();
  void UpdateMarkerSendButton(CZQMCustomColorCheckBoxButtonItem* item, int i);
  void UpdateMarkerSendButtonLimit();
  void UpdateMarkerSendButtons();
  bool SendButtonsShown() const;
  void EditObjectColor(bool led, int i, int value, CZQMCustomColorCheckBoxItem* item);
  void PickTargetColor(bool led, int i, CZQMCustomColorCheckBoxButtonItem* item);
  void AddConnectionRow(const TrackingConnectionKind& k, int p);
  void AddConnection(const TrackingConnectionKind& k);
  void RemoveSelectedConnection(const TrackingConnectionKind& k);
  void RemoveConnectionRow(const TrackingConnectionKind& k, int p);
  void ClearConnectionRows(const TrackingConnectionKind& k);
  int& SelectedConnection(const TrackingConnectionKind& k);
  void SetDisabledChildren(int kind, bool disabled);
  void SetObjectRowsTickable(bool tickable);

  bool m_bBuilt = false;
  int m_nSelectedLedConnection = -1;
  int m_nSelectedMarkerConnection = -1;
};

// The window registries: set while the window exists.
extern CPropWndZyrema* g_pPropWndZyrema;
extern CPropWndGlobal* g_pPropWndGlobal;
extern CPropWndRec* g_pPropWndRec[kMaxSourceSlots];
extern CPropWndTracker* g_pPropWndTracker[kMaxSourceSlots];

// The common pane: title, default size, the window made on the first show,
// and the frame's broadcasts (10 re-themes the grid, 19 takes the focus).
class CPropPane : public CZorvPane {
  Q_OBJECT
 public:
  CPropPane(unsigned paneId, const QString& title, QSize defaultSize);
  ~CPropPane() override;
  QString GetTitle() const override { return m_strTitle; }
  QSize GetDefaultSize() const override { return m_defaultSize; }
  void OnPaneNotify(CZorvPane* sender, int code, intptr_t param) override;
  // The pane's toolbar commands go to its window when the window takes
  // commands (the events panes' Add and Delete).
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;
  CPropWnd* GetWindow() const { return m_pWnd; }

 protected:
  QPointer<CPropWnd> m_pWnd;

 private:
  QString m_strTitle;
  QSize m_defaultSize;
};

class CPropPaneZyrema : public CPropPane {
  Q_OBJECT
 public:
  CPropPaneZyrema();
  QWidget* CreateClientWnd(QWidget* parent) override;
};

class CPropPaneGlobal : public CPropPane {
  Q_OBJECT
 public:
  CPropPaneGlobal();
  QWidget* CreateClientWnd(QWidget* parent) override;
};

class CPropPaneRec : public CPropPane {
  Q_OBJECT
 public:
  explicit CPropPaneRec(unsigned paneId);
  int GetSourceIndex() const { return m_nSourceIndex; }
  QWidget* CreateClientWnd(QWidget* parent) override;

 private:
  int m_nSourceIndex;
};

class CPropPaneTracker : public CPropPane {
  Q_OBJECT
 public:
  explicit CPropPaneTracker(unsigned paneId);
  int GetSourceIndex() const { return m_nSourceIndex; }
  QWidget* CreateClientWnd(QWidget* parent) override;

 private:
  int m_nSourceIndex;
};

// The pane factory of the main frame: a new pane for one of the property
// pane ids, null for any other id.
CZorvPane* CreatePropertyPane(unsigned paneId);
