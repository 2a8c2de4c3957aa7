// The DVR items' show, check and enable rules over snapshots: one row per
// case, with the expected state in plain sight.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "mainframe/MainFrmDvrStates.h"

namespace {

// A camera-mode frame with two cameras that see their clock, idle.
DvrStateSnapshot Idle() {
  // Every row of the table starts from this state, so a field left unset here keeps the default of
  // DvrStateSnapshot, and some rows lean on that: "card 0 recording" never sets ioCardMode, yet
  // expects Pause enabled where card mode 2 expects it disabled. A change to those defaults or to
  // this function can shift the result of many rows at once.
  DvrStateSnapshot s;
  // 1 is camera mode. The file rows overwrite it with 2, and one row changes nothing else to show
  // that this alone hides the camera Record.
  s.sourceMode = 1;
  // The clock rows leave these two flags set and raise the separate clockLost flag, so they test a
  // clock that was seen and then lost.
  s.clockPresent = true;
  s.clockDetectedAll = true;
  // Has to be true for the row that clears it to prove anything: with standalone set, that row
  // expects Record shown but disabled.
  s.experimentSelected = true;
  s.slot1Exists = true;
  // Needed by the file rows, although this is a camera state: "file Record, stopped" changes only
  // sourceMode and still expects the item enabled.
  s.fileSourcesOpen = true;
  // Only indexes 0 and 1 are filled. The row for kSource[5][1] depends on the sixth slot staying
  // without a source, which is why it expects a hidden item even with card mode 2.
  for (int i = 0; i < 2; ++i) {
    s.sources[size_t(i)].exists = true;
    s.sources[size_t(i)].activeCamera = true;
    s.sources[size_t(i)].clockDetected = true;
  }
  return s;
}

// One case: an edit to the idle state, the item asked about and the three flags it must give. Rows
// are filled by position, so the order of the fields matters.
struct Row {
  const char* name;
  unsigned id;
  // Takes the snapshot by reference, so its changes reach the copy being tested. It must hold a
  // callable even when the idle state itself is the case, hence the empty lambdas: calling an
  // empty std::function throws.
  std::function<void(DvrStateSnapshot&)> set;
  DvrItemState expected;  // shown, checked, enabled
};

}  // namespace

TEST(DvrCommandStates, Table) {
  // All three flags are compared in every row, so a hidden item must also come back unchecked and
  // disabled.
  const DvrItemState hidden{false, false, false};
  const DvrItemState off{true, false, false};
  const DvrItemState on{true, false, true};
  // The first index is the source, the second the action: 0 Arm, 1 Record, 2 Pause, 3 Stop. So
  // kSource[1][3] is the second source's Stop.
  const unsigned s1Arm = DvrCmd::kSource[0][0], s1Rec = DvrCmd::kSource[0][1], s1Pause = DvrCmd::kSource[0][2];
  const unsigned s2Stop = DvrCmd::kSource[1][3];
  // Serves either as a row's whole edit or as the first step inside a longer lambda.
  auto standalone = [](DvrStateSnapshot& s) { s.standalone = true; };
  // Builds an edit for a given card mode. The inner lambda copies m, because it runs in the loop
  // below, long after this call's parameter is gone.
  auto card = [](int m) { return [m](DvrStateSnapshot& s) { s.ioCardMode = m; }; };
  // The [&] lambdas refer to locals of this test, so the rows can't outlive its body. Their order
  // is free, since no row sees another's changes.
  const std::vector<Row> rows = {
      // Standalone with the start at an input event: Arm instead of Record.
      {"standalone start mode 2: Record hidden", DvrCmd::kRecord,
       [&](DvrStateSnapshot& s) { standalone(s); s.startMode = 2; }, hidden},
      {"standalone start mode 2: Arm shown", DvrCmd::kArm,
       [&](DvrStateSnapshot& s) { standalone(s); s.startMode = 2; }, on},
      {"standalone start mode 0: Arm hidden", DvrCmd::kArm, standalone, hidden},
      {"standalone without experiment: Record off", DvrCmd::kRecord,
       [&](DvrStateSnapshot& s) { standalone(s); s.experimentSelected = false; }, off},
      {"card 2: Arm hidden", DvrCmd::kArm, card(2), hidden},
      {"card 0: Arm shown", DvrCmd::kArm, card(0), on},
      {"card 0, armed: Arm checked", DvrCmd::kArm,
       [](DvrStateSnapshot& s) { s.allCamerasArmed = s.armed = true; }, {true, true, true}},
      // Card mode 2: Pause shown while recording, never enabled.
      {"card 2 recording: Pause shown, disabled", DvrCmd::kPause,
       [&](DvrStateSnapshot& s) { s.ioCardMode = 2; s.allSourcesRecording = s.anySourceRecording = true; }, off},
      {"card 0 recording: Pause enabled", DvrCmd::kPause,
       [](DvrStateSnapshot& s) { s.allSourcesRecording = s.anySourceRecording = true; }, on},
      {"no card answers as card 2: Pause disabled", DvrCmd::kPause,
       [&](DvrStateSnapshot& s) { s.ioCardMode = 3; s.allSourcesRecording = s.anySourceRecording = true; }, off},
      {"standalone: Pause hidden", DvrCmd::kPause,
       [&](DvrStateSnapshot& s) { standalone(s); s.allSourcesRecording = s.anySourceRecording = true; }, hidden},
      {"card 2 recording: Record hidden", DvrCmd::kRecord,
       [&](DvrStateSnapshot& s) { s.ioCardMode = 2; s.anySourceRecording = true; }, hidden},
      {"card 2 idle: Record enabled", DvrCmd::kRecord, card(2), on},
      // An experiment's name being typed holds every all-sources Record back.
      {"name edit: Record disabled (card 0)", DvrCmd::kRecord,
       [](DvrStateSnapshot& s) { s.experimentGridEditing = true; }, off},
      {"name edit: Record disabled (card 2)", DvrCmd::kRecord,
       [&](DvrStateSnapshot& s) { s.ioCardMode = 2; s.experimentGridEditing = true; }, off},
      {"name edit: Record disabled (standalone)", DvrCmd::kRecord,
       [&](DvrStateSnapshot& s) { standalone(s); s.experimentGridEditing = true; }, off},
      {"name edit: source Record disabled (standalone)", s1Rec,
       [&](DvrStateSnapshot& s) { standalone(s); s.experimentGridEditing = true; }, off},
      // The clock lost blocks every start.
      {"clock lost: Record disabled (card 0)", DvrCmd::kRecord, [](DvrStateSnapshot& s) { s.clockLost = true; }, off},
      {"clock lost: Record disabled (card 2)", DvrCmd::kRecord,
       [&](DvrStateSnapshot& s) { s.ioCardMode = 2; s.clockLost = true; }, off},
      {"clock lost: Arm disabled", DvrCmd::kArm, [](DvrStateSnapshot& s) { s.clockLost = true; }, off},
      {"clock lost: source Record disabled", s1Rec, [&](DvrStateSnapshot& s) { s.ioCardMode = 2; s.clockLost = true; },
       off},
      // Stop during the all-sources countdown.
      {"standalone countdown: Stop enabled", DvrCmd::kStop,
       [&](DvrStateSnapshot& s) { standalone(s); s.localRecording = true; s.delayedStartPending = true; }, on},
      {"standalone idle: Stop disabled", DvrCmd::kStop, standalone, off},
      {"standalone countdown: Record disabled", DvrCmd::kRecord,
       [&](DvrStateSnapshot& s) { standalone(s); s.delayedStartPending = true; }, off},
      // Per-source items.
      {"per-source Arm never shown", s1Arm, [](DvrStateSnapshot&) {}, hidden},
      {"per-source Arm never shown (standalone, mode 2)", s1Arm,
       [&](DvrStateSnapshot& s) { standalone(s); s.startMode = 2; }, hidden},
      {"slot without a source hides Record", DvrCmd::kSource[5][1], card(2), hidden},
      {"source idle: Record enabled", s1Rec, card(2), on},
      {"source running (linked): Record hidden", s1Rec,
       [&](DvrStateSnapshot& s) { s.ioCardMode = 2; s.sources[0].running = s.sources[0].recording = true; }, hidden},
      {"source running (standalone): Record checked, disabled", s1Rec,
       [&](DvrStateSnapshot& s) { standalone(s); s.sources[0].running = s.sources[0].recording = true; },
       {true, true, false}},
      {"source countdown: Stop enabled", s2Stop, [](DvrStateSnapshot& s) { s.sources[1].countdownPending = true; }, on},
      {"source idle: Stop disabled", s2Stop, [](DvrStateSnapshot&) {}, off},
      {"source running: Pause enabled", s1Pause,
       [](DvrStateSnapshot& s) { s.sources[0].running = s.sources[0].recording = true; }, on},
      {"source paused: Pause checked", s1Pause,
       [](DvrStateSnapshot& s) { s.sources[0].running = s.sources[0].recording = s.sources[0].paused = true; },
       {true, true, true}},
      {"source idle: Pause hidden", s1Pause, [](DvrStateSnapshot&) {}, hidden},
      // The start input: an event with a line makes the per-source Record
      // wait for it; an index past the list counts as no event.
      {"input event with a line: source Record disabled", s1Rec,
       [&](DvrStateSnapshot& s) { standalone(s); s.startMode = 2; s.startInputLine = 14; }, off},
      {"input event without a line: source Record enabled", s1Rec,
       [&](DvrStateSnapshot& s) { standalone(s); s.startMode = 2; s.startInputLine = -1; }, on},
      {"input index past the list: source Record enabled", s1Rec,
       [&](DvrStateSnapshot& s) { standalone(s); s.startMode = 2; s.startInputLine = -2; }, on},
      // File mode.
      {"file mode hides camera Record", DvrCmd::kRecord, [](DvrStateSnapshot& s) { s.sourceMode = 2; }, hidden},
      {"file Record, stopped", DvrCmd::kFileRecord, [](DvrStateSnapshot& s) { s.sourceMode = 2; }, on},
      {"file Record, Use Existing Sessions", DvrCmd::kFileRecord,
       [&](DvrStateSnapshot& s) { standalone(s); s.sourceMode = 2; s.dataFromSessions = true; }, off},
      {"file Record, files not open", DvrCmd::kFileRecord,
       [](DvrStateSnapshot& s) { s.sourceMode = 2; s.fileSourcesOpen = false; }, off},
      {"file Playback while playing (linked): hidden", DvrCmd::kFilePlayback,
       [](DvrStateSnapshot& s) { s.sourceMode = 2; s.transport = 0; }, hidden},
      {"file Pause while playing", DvrCmd::kFilePause, [](DvrStateSnapshot& s) { s.sourceMode = 2; s.transport = 0; }, on},
      {"file Pause while recording: shown, disabled", DvrCmd::kFilePause,
       [](DvrStateSnapshot& s) { s.sourceMode = 2; s.transport = 3; }, off},
      {"file Pause, standalone: hidden", DvrCmd::kFilePause,
       [&](DvrStateSnapshot& s) { standalone(s); s.sourceMode = 2; s.transport = 0; }, hidden},
      {"file Stop, standalone paused: disabled", DvrCmd::kFileStop,
       [&](DvrStateSnapshot& s) { standalone(s); s.sourceMode = 2; s.transport = 2; }, off},
      {"file Stop, linked paused: enabled", DvrCmd::kFileStop,
       [](DvrStateSnapshot& s) { s.sourceMode = 2; s.transport = 2; }, on},
      {"conditions: standalone camera", DvrCmd::kConditions, standalone, on},
      {"conditions: linked hidden", DvrCmd::kConditions, [](DvrStateSnapshot&) {}, hidden},
      {"conditions: disabled while armed", DvrCmd::kConditions,
       [&](DvrStateSnapshot& s) { standalone(s); s.armed = true; }, off},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new snapshot per row keeps one row's edits out of the next.
    DvrStateSnapshot s = Idle();
    r.set(s);
    DvrItemState got;
    // Fatal, unlike the checks after it: an id that isn't recognised leaves no result worth
    // comparing. The three EXPECTs then report each wrong flag and let the remaining rows run.
    ASSERT_TRUE(DvrCommandState(r.id, s, got));
    EXPECT_EQ(got.shown, r.expected.shown);
    EXPECT_EQ(got.checked, r.expected.checked);
    EXPECT_EQ(got.enabled, r.expected.enabled);
  }
  DvrItemState unused;
  // The return value says whether the id is a DVR item at all. For this one only the refusal is
  // checked, not what the state holds.
  EXPECT_FALSE(DvrCommandState(32830, Idle(), unused));
}
