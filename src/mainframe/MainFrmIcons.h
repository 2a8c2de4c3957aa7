// The images of the program's commands, registered with the command tables.
#pragma once

void RegisterProgramCommandIcons();
