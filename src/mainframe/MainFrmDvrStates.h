// The DVR menu's item states as a pure function of what the frame, the
// sources and the experiment report at the moment: the update handlers only
// gather the snapshot and apply the answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace DvrCmd {
// All-sources items of camera mode, the file-mode group, the conditions.
constexpr unsigned kArm = 32812, kRecord = 32813, kPause = 32814, kStop = 32815;
constexpr unsigned kFileRecord = 32938, kFilePlayback = 32939, kFilePause = 32940, kFileStop = 32941;
constexpr unsigned kConditions = 33278;
// The per-source submenus: Arm, Record, Pause, Stop of sources 1 to 8.
constexpr unsigned kSource[8][4] = {{33146, 33147, 33148, 33149}, {33151, 33152, 33154, 33155},
                                    {33157, 33158, 33159, 33160}, {33162, 33163, 33164, 33165},
                                    {33171, 33172, 33173, 33174}, {33176, 33177, 33178, 33179},
                                    {33181, 33182, 33183, 33184}, {33186, 33187, 33188, 33189}};
enum SourceItem { kSourceArm = 0, kSourceRecord = 1, kSourcePause = 2, kSourceStop = 3 };
// The slot and item of a per-source id; false for other ids.
bool DecodeSourceCommand(unsigned id, int& slot, int& item);
}  // namespace DvrCmd

struct DvrSourceSnapshot {
  bool exists = false;         // the slot holds a source with an engine
  bool activeCamera = false;   // switched on in camera mode
  bool running = false;        // the recorder's recording runs
  bool recording = false;      // the recorder's files are open
  bool paused = false;
  bool clockDetected = false;
  bool countdownPending = false;
  bool engineArmedForRemote = false;
};

struct DvrStateSnapshot {
  int32_t sourceMode = 1;  // 1 cameras, 2 files
  bool standalone = false;
  int32_t ioCardMode = 0;  // 3 (no card) answers as 2 does
  int32_t startMode = 0;
  // The digital line of the start input event; -2 when the index names no
  // event of the list (negative, or past its end).
  int32_t startInputLine = -2;
  int32_t transport = 1;  // 0 playing, 1 stopped, 2 paused, 3 recording from the files

  bool clockPresent = true;
  bool clockLost = false;
  bool videoLost = false;
  bool cameraInit = false;
  bool calibrating = false;
  bool analysisRunning = false;
  bool updateRunning = false;
  bool experimentSelected = false;
  bool experimentGridEditing = false;
  bool dataFromSessions = false;
  bool testMode = false;
  bool equipmentControlled = false;  // one of the kinds the program itself drives

  bool armed = false;  // the program's armed flag
  bool allCamerasArmed = false;
  bool anyCameraArmed = false;
  bool allSourcesRecording = false;
  bool anySourceRecording = false;
  bool allSourcesPaused = false;
  bool clockDetectedAll = false;
  bool localRecording = false;
  bool delayedStartPending = false;  // the all-sources countdown
  bool sourceCountdownPending = false;

  bool slot1Exists = false;
  bool fileSourcesOpen = false;

  std::array<DvrSourceSnapshot, 8> sources{};

  bool Blocked() const { return clockLost || videoLost || cameraInit; }
  bool Busy() const { return analysisRunning || updateRunning; }
  bool CardLinked() const { return !standalone && (ioCardMode == 0 || ioCardMode == 1); }
};

struct DvrItemState {
  bool shown = false;
  bool checked = false;
  bool enabled = false;
  bool operator==(const DvrItemState&) const = default;
};

// The state of a DVR item; false when `id` is not one of the menu's.
bool DvrCommandState(unsigned id, const DvrStateSnapshot& s, DvrItemState& out);
