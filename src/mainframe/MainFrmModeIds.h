// The command ids and posted messages of the operating modes.
#pragma once

namespace ModeCmd {
constexpr unsigned kVideoSource = 32992, kFileData = 33014, kSessionsMode = 33353;
constexpr unsigned kVideoCamera1 = 33033, kVideoFile1 = 33041;
constexpr unsigned kCloseVideoFiles = 33016, kResetCameras = 33015;
constexpr unsigned kObjectContour = 32820, kLed = 32821, kColorMarkers = 32822, kExtendedColorMarkers = 33272;
constexpr unsigned kWizard = 32823;
constexpr unsigned kStartStopConditions = 33278;
constexpr unsigned kDuplicateFromCamera1 = 33223, kDuplicateFromFile1 = 33231;
// The menu forms of the combos' items (item 0, item 0 + 1): commands of
// this program only, outside the ids of the stored resources.
constexpr unsigned kVideoSourceItem = 59200, kFileDataItem = 59210, kSessionsItem = 59220;
}  // namespace ModeCmd

namespace ModeMsg {
constexpr int kWizardDone = 0x0400 + 5;
constexpr int kAnalysisProgress = 0x0400 + 17;
constexpr int kSessionUpdateProgress = 0x0400 + 18;
constexpr int kCalibrationFinished = 0x0400 + 20;
constexpr int k3DFrameDone = 0x0400 + 21;
// A worker's new period for the calibration step timer (wParam ms): the
// timer is a window timer, re-armed on the user-interface thread.
constexpr int kCalibrationTimer = 0x0400 + 0x7E0;
}  // namespace ModeMsg
