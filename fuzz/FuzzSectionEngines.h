// Two real engines (640x480 and 320x240) behind the settings persistence,
// for the section codec fuzz targets and their seed maker.
#pragma once

#include "engine/SourceEngine.h"
#include "sections/SettingsPersistence.h"
#include "video/CameraList.h"

struct FuzzSectionEngines {
  FuzzSectionEngines() : settings(cameras) {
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
  SourceEngine engines[2];
  AvtCameraSettings avt[2];
  PgrCameraSettings pgr[2];
  SettingsPersistence settings;
};
