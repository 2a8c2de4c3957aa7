// The application object the main frame gives its settings persistence:
// the settings sections reach the program's sender, calibration, 3-D
// reconstruction, video views, experiment sessions and analysis elements
// through it.
#pragma once

#include <memory>

#include "sections/SettingsApplication.h"

std::unique_ptr<SettingsApplication> MakeProgramSettingsApplication();
