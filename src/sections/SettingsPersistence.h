// The settings persistence the main frame owns: the application values the
// sections carry, the target over the sources, the section codecs in their
// registry, and the six readers and writers of the three forms, which live
// as long as the frame. The frame fills the target's slots as it creates
// its sources; its settings commands call the readers and writers, and the
// recorder's preparation calls the block writer.
#pragma once

#include <memory>

#include "sections/SectionCodecs.h"
#include "sections/SettingsApplication.h"
#include "sections/SourceSettingsTarget.h"
#include "settings/BinarySettings.h"
#include "settings/SettingsBlockSet.h"
#include "settings/TextSettings.h"

class CameraList;

class SettingsPersistence {
 public:
  // `app` null: the persistence keeps its own application values.
  explicit SettingsPersistence(CameraList& cameras, SettingsApplication* app = nullptr)
      : SettingsPersistence(cameras, app, nullptr) {}
  // The persistence owns the application object (the program's own).
  SettingsPersistence(CameraList& cameras, std::unique_ptr<SettingsApplication> app)
      : SettingsPersistence(cameras, nullptr, std::move(app)) {}
  SettingsPersistence(const SettingsPersistence&) = delete;
  SettingsPersistence& operator=(const SettingsPersistence&) = delete;

  SettingsApplication& App() { return *app_; }

 private:
  SettingsPersistence(CameraList& cameras, SettingsApplication* app, std::unique_ptr<SettingsApplication> owned)
      : ownedApp_(std::move(owned)),
        app_(app ? app : ownedApp_ ? ownedApp_.get() : &ownApp_),
        target(*app_, cameras),
        codecSet_(target),
        binarySaver(target, codecs),
        binaryLoader(target, codecs),
        textSaver(target, codecs),
        textLoader(target, codecs),
        blockSaver(target, codecs),
        blockLoader(target, codecs) {
    codecSet_.RegisterAll(codecs);
  }

  std::unique_ptr<SettingsApplication> ownedApp_;
  SettingsApplication ownApp_;
  SettingsApplication* app_;

 public:
  SourceSettingsTarget target;
  SettingsSectionRegistry codecs;

 private:
  SectionCodecSet codecSet_;

 public:
  BinarySettingsSaver binarySaver;
  BinarySettingsLoader binaryLoader;
  TextSettingsSaver textSaver;
  TextSettingsLoader textLoader;
  BlockSettingsSaver blockSaver;
  BlockSettingsLoader blockLoader;
};
