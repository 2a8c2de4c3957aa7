// CMainFrame: the program's main window, the frame the application builds.
// This is its first form: the menu, toolbar and panes that the application
// shell and the frame library need (the File, View > Messages, Window and
// Help commands, and the messages pane in the default layout). The main
// frame's own start-up, modes and panes are added to this class by the work
// on the main frame itself.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "framelib/ZorvMainFrame.h"

class SettingsPersistence;
class ZQD3DSurface;
struct MainFrmSyncState;
class QByteArray;

class CMainFrame : public CZorvMainFrame {
  Q_OBJECT
 public:
  static constexpr unsigned kResourceId = 128;
  static constexpr unsigned kExternalEquipmentCommand = 32830;

  explicit CMainFrame(unsigned resourceId = kResourceId, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // The frame's creation: the base's, then the obsolete-layout report.
  bool Create();

  // The folder of the executable with a trailing separator.
  QString GetProgramFolder() const { return m_strProgramFolder; }

  void CreatePanes(bool defaultLayout) override;
  CZorvPane* CreatePane(unsigned paneId, unsigned dockingId) override;
  void AddDefaultTools() override {}
  bool OnCommand(unsigned id) override;

  // The menu, toolbar and commands of resource 128.
  static void RegisterResources();

  // One video pane per FireWire camera found (the devices file's simulated
  // ones included), shown through the shared video window, and the cameras
  // started; returns the number of views. StopVideoViews ends them in order.
  int StartVideoViews();
  void StopVideoViews();

  // External synchronisation (MainFrmSync.cpp): the I/O card, the
  // acquisition-system link and their messages.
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
  void ToggleRemoteArm();
  void ToggleConditionsArm();
  void StopAndDisarmAll();
  void CheckOutOfSync();
  void UpdateRemoteIndicators();
  void CheckClockAndVideoSignal();
  // One tick of the one-second timer: the indicators, then the watchdog.
  void OnWatchdogTick();
  // File > External Equipment: the dialog, then ApplyEquipment on OK.
  void OnExternalEquipment();
  void ApplyEquipment(const QString& name);
  MainFrmSyncState& GetSyncState() { return *m_sync; }

  // The settings sections, their target over the sources and the readers
  // and writers of the three settings forms.
  SettingsPersistence& GetSettings() { return *m_settings; }

 protected:
  bool OnPostedMessage(int msg, intptr_t wParam, intptr_t lParam) override;

 private:
  QString m_strProgramFolder;
  std::vector<ZQD3DSurface*> m_videoSurfaces;
  std::unique_ptr<SettingsPersistence> m_settings;
  std::unique_ptr<MainFrmSyncState> m_sync;
};
