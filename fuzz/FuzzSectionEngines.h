// Two real engines (640x480 and 320x240) behind the settings persistence,
// for the section codec fuzz targets and their seed maker.
#pragma once

#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "engine/SourceEngine.h"
#include "sections/SettingsPersistence.h"
#include "video/CameraList.h"

// The calibration manager and the 3-D reconstruction, so that the 3-D
// sections are read and written too.
struct FuzzSettingsApplication : SettingsApplication {
  CZyrema* GetCalibrationManager() override { return &zyrema; }
  CMetr3D* GetReconstruction3D() override { return &metr; }
  CMrkConnect* GetConnections3D() override { return &metr.Connections(); }
  bool HasReconstruction3D() const override { return true; }
  CZyrema zyrema{640, 480, false};
  CMetr3D metr;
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
  CameraList cameras;
  FuzzSettingsApplication app;
  SourceEngine engines[2];
  AvtCameraSettings avt[2];
  PgrCameraSettings pgr[2];
  SettingsPersistence settings;
};
