// Two real engines (640x480 and 320x240) behind the settings persistence,
// for the section codec fuzz targets and their seed maker.
#pragma once

#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "engine/SourceEngine.h"
#include "sections/SettingsPersistence.h"
#include "video/CameraList.h"

// The receiving computer of the tracking data as the settings see it (its
// kind and name), never connected: the sender's section is read and written
// without a socket.
struct FuzzExternalSender : SettingsExternalSender {
  int GetSystemKind() const override { return kind; }
  void SetSystemKind(int k) override { kind = k; }
  std::string GetNetBiosName() const override { return name; }
  void SetNetBiosName(const std::string& n) override { name = n; }
  bool IsConnected() const override { return false; }
  void Reconnect() override {}
  int kind = 0;
  std::string name = "RZ2-LAB";
};

// The calibration manager, the 3-D reconstruction and the tracking data's
// receiver, so that the 3-D and sender sections are read and written too.
struct FuzzSettingsApplication : SettingsApplication {
  SettingsExternalSender* GetExternalSender() override { return &sender; }
  CZyrema* GetCalibrationManager() override { return &zyrema; }
  CMetr3D* GetReconstruction3D() override { return &metr; }
  CMrkConnect* GetConnections3D() override { return &metr.Connections(); }
  bool HasReconstruction3D() const override { return true; }
  CZyrema zyrema{640, 480, false};
  CMetr3D metr;
  FuzzExternalSender sender;
};

struct FuzzSectionEngines {
  FuzzSectionEngines() : settings(cameras, &app) {
    const int sizes[2][2] = {{640, 480}, {320, 240}};
    for (int s = 0; s < 2; ++s) {
      engines[s].Init(s, 1, sizes[s][0], sizes[s][1]);
      SourceSettingsTarget::Slot slot;
      slot.engine = &engines[s];
      slot.sourceType = s == 0 ? 1 : 0;
      slot.avtStored = &avt[s];
      slot.pgrStored = &pgr[s];
      settings.target.SetSlot(s, slot);
    }
    settings.target.SetConfiguredSourceCount(2);
  }
  // Values off their defaults, so that the records carry more than zeros.
  void SetOffDefaults() {
    for (SourceEngine& engine : engines) {
      engine.SetLedActive(1, true);
      engine.SetMarkerActive(2, true);
      engine.SetBodyThreshold(77);
    }
  }
  // Whole-body tracking and `events` tracking events in each source: the
  // tracking data's datagram of both sources then holds
  // 4 + 2 * (8 + 4 * events) bytes after its 4-byte header.
  void SetBodyTrackingAndEvents(int events) {
    app.applicationTrackingMode = 1;
    for (SourceEngine& engine : engines)
      for (int k = 0; k < events; ++k) engine.AddTrackEvent();
  }
  CameraList cameras;
  FuzzSettingsApplication app;
  SourceEngine engines[2];
  AvtCameraSettings avt[2];
  PgrCameraSettings pgr[2];
  SettingsPersistence settings;
};
