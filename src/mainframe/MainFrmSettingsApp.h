// The application object the main frame gives its settings persistence:
// the settings sections reach the program's recording folder, camera
// frame-rate ceiling, output-line set-up, sender, calibration, 3-D
// reconstruction, video views, experiment sessions and analysis elements
// through it.
#pragma once

#include <memory>

#include "sections/SettingsApplication.h"

class CMainFrame;

// `frame` owns the result and outlives it: the recording folder is the frame's.
std::unique_ptr<SettingsApplication> MakeProgramSettingsApplication(CMainFrame& frame);
