// The DVR menu's show, check and enable rules.
#include "mainframe/MainFrmDvrStates.h"

// Turns a menu command id and a snapshot of the program into one item's three flags, keeping no
// state of its own. DvrCommandState sends the fixed ids to the camera or file rules and looks up
// the others here in kSource, whose row is the slot and whose column is the item: 33154 gives slot
// 1, item 2 (pause). Each rule settles first whether the item is shown, mostly from the source
// mode, and then whether it is checked and enabled. An id found nowhere yields false and leaves
// the caller's slot and item untouched.
bool DvrCmd::DecodeSourceCommand(unsigned id, int& slot, int& item) {
  for (int s = 0; s < 8; ++s)
    for (int k = 0; k < 4; ++k)
      if (kSource[s][k] == id) {
        slot = s;
        item = k;
        return true;
      }
  return false;
}

namespace {

// All flags are false, so hidden items compare equal whichever rule hid them.
DvrItemState Hidden() { return {}; }

DvrItemState CameraItem(unsigned id, const DvrStateSnapshot& s) {
  const bool camera = s.sourceMode == 1;
  // Exactly one of standalone, card01 and card2 holds, so the chains below that test card01 and
  // then card2 reach their last branch in standalone alone.
  const bool card01 = s.CardLinked();
  const bool card2 = !s.standalone && !card01;  // card mode 2, or no card
  DvrItemState r;
  switch (id) {
    case DvrCmd::kArm:
      r.shown = camera && (card01 || (s.standalone && s.startMode == 2));
      if (!r.shown) return Hidden();
      r.checked = s.standalone ? s.armed : s.allCamerasArmed;
      // The armed flag can stand in for clockPresent, so an armed program may keep this item
      // enabled without it; clockLost still disables the item through Blocked().
      r.enabled = (s.clockPresent || s.armed) && !s.anySourceRecording && !s.Blocked() && !s.testMode && !s.Busy() &&
                  (!s.standalone || s.experimentSelected) && !s.calibrating && !s.equipmentControlled;
      return r;
    case DvrCmd::kRecord:
      if (!camera) return Hidden();
      // For card01 this is the exact opposite of the Pause rule, so one of the two is shown at a
      // time. In standalone, start mode 2 shows Arm instead.
      r.shown = card01 ? !(s.allSourcesRecording || s.allCamerasArmed)
                       : (card2 ? !s.anySourceRecording : s.startMode != 2);
      if (!r.shown) return Hidden();
      r.checked = card01 ? s.allSourcesRecording : s.anySourceRecording;
      // Not while an experiment's name is typed in the experiments view.
      if (s.experimentGridEditing) return r;
      if (card01)
        r.enabled = !s.allCamerasArmed && s.clockPresent && !s.Blocked() && !s.calibrating;
      else if (card2)
        r.enabled = !s.anyCameraArmed && s.clockDetectedAll && !s.Blocked() && !s.calibrating;
      else
        r.enabled = !s.anyCameraArmed && !s.armed && s.clockDetectedAll && !s.Blocked() && !s.sourceCountdownPending &&
                    !s.delayedStartPending && !s.calibrating && !s.Busy() && s.experimentSelected;
      return r;
    case DvrCmd::kPause:
      r.shown = camera && !s.standalone && (s.allSourcesRecording || s.allCamerasArmed);
      if (!r.shown) return Hidden();
      r.checked = s.allSourcesPaused;
      // Pause can be shown under card2 too, but it stays disabled there because card01 is
      // required.
      r.enabled = card01 && s.allSourcesRecording && !s.armed;
      return r;
    case DvrCmd::kStop:
      if (!camera) return Hidden();
      r.shown = true;
      // In a standalone local recording Stop is enabled while the delayed start is still pending,
      // before a source records, and the armed flag plays no part. In the other cases an armed
      // program keeps Stop disabled.
      if (card01)
        r.enabled = s.allSourcesRecording && !s.armed;
      else if (card2)
        r.enabled = s.localRecording ? s.allSourcesRecording && !s.armed : s.anySourceRecording && !s.armed;
      else
        r.enabled = s.localRecording ? s.anySourceRecording || s.delayedStartPending : s.anySourceRecording && !s.armed;
      return r;
    case DvrCmd::kConditions:
      r.shown = s.standalone && camera;
      if (!r.shown) return Hidden();
      r.enabled = !s.anyCameraArmed && !s.armed && s.clockDetectedAll && !s.Blocked() && !s.calibrating &&
                  !s.delayedStartPending && !s.sourceCountdownPending && !s.Busy() && s.experimentSelected;
      return r;
    default: return Hidden();
  }
}

DvrItemState FileItem(unsigned id, const DvrStateSnapshot& s) {
  if (s.sourceMode != 2) return Hidden();
  const bool ready = s.slot1Exists && s.fileSourcesOpen;
  const bool stoppedOrPaused = s.transport == 1 || s.transport == 2;
  DvrItemState r;
  switch (id) {
    case DvrCmd::kFileRecord:
      r.shown = true;
      r.enabled = ready && stoppedOrPaused && s.clockPresent &&
                  (!s.standalone || (s.experimentSelected && !s.dataFromSessions));
      return r;
    case DvrCmd::kFilePlayback:
      // When linked, Playback and Pause trade places: transport 1 or 2 shows this item, 0 or 3
      // shows Pause. Standalone has no Pause, so Playback stays in view and is disabled while
      // playing.
      r.shown = s.standalone || stoppedOrPaused;
      if (!r.shown) return Hidden();
      r.enabled = ready && stoppedOrPaused;
      return r;
    case DvrCmd::kFilePause:
      r.shown = !s.standalone && (s.transport == 0 || s.transport == 3);
      if (!r.shown) return Hidden();
      r.enabled = ready && s.transport == 0;
      return r;
    case DvrCmd::kFileStop:
      r.shown = true;
      // A paused file (transport 2) can be stopped when linked but not in standalone, where
      // transport must be 0 or 3.
      r.enabled = ready && (s.standalone ? (s.transport == 0 || s.transport == 3) : s.transport != 1);
      return r;
    default: return Hidden();
  }
}

DvrItemState SourceItem(int slot, int item, const DvrStateSnapshot& s) {
  // The slot is not checked here and must be 0 to 7, as it is after DecodeSourceCommand returns
  // true.
  const DvrSourceSnapshot& src = s.sources[size_t(slot)];
  const bool camera = s.sourceMode == 1;
  if (!src.exists || item == DvrCmd::kSourceArm) return Hidden();
  DvrItemState r;
  switch (item) {
    case DvrCmd::kSourceRecord: {
      r.shown = camera && (s.standalone || (!src.running && !src.recording));
      if (!r.shown) return Hidden();
      r.checked = src.running;
      bool inputAllows = true;
      if (s.standalone && !s.armed && s.startMode == 2 && s.startInputLine != -2) inputAllows = s.startInputLine < 0;
      r.enabled = !src.recording &&
                  (!s.standalone || (!s.experimentGridEditing && s.experimentSelected && !src.running)) &&
                  src.activeCamera && src.clockDetected && !s.clockLost && !s.videoLost && !s.cameraInit &&
                  !s.armed && inputAllows && !s.delayedStartPending && !s.calibrating && !src.countdownPending &&
                  !s.analysisRunning;
      return r;
    }
    case DvrCmd::kSourcePause:
      r.shown = camera && !s.standalone && (src.running || src.recording || s.armed);
      if (!r.shown) return Hidden();
      r.checked = src.paused;
      r.enabled = src.running && !src.engineArmedForRemote;
      return r;
    case DvrCmd::kSourceStop:
      if (!camera) return Hidden();
      r.shown = true;
      r.enabled = src.running || src.countdownPending;
      return r;
    default: return Hidden();
  }
}

}  // namespace

bool DvrCommandState(unsigned id, const DvrStateSnapshot& s, DvrItemState& out) {
  int slot = 0, item = 0;
  switch (id) {
    case DvrCmd::kArm:
    case DvrCmd::kRecord:
    case DvrCmd::kPause:
    case DvrCmd::kStop:
    case DvrCmd::kConditions: out = CameraItem(id, s); return true;
    case DvrCmd::kFileRecord:
    case DvrCmd::kFilePlayback:
    case DvrCmd::kFilePause:
    case DvrCmd::kFileStop: out = FileItem(id, s); return true;
    default: break;
  }
  // `out` is not written for a foreign id, so the caller must test the result before using it.
  if (!DvrCmd::DecodeSourceCommand(id, slot, item)) return false;
  out = SourceItem(slot, item, s);
  return true;
}
