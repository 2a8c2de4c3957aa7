// When recordings start and stop besides the record button: after a delay
// or a duration, or at an input event. One record for the program, edited by
// the start/stop conditions dialog and kept in the settings.
#pragma once
#include <cstdint>
#include <functional>

struct RecordingStartStopConditions {
    int32_t startMode = 0;  // 0 record button, 1 after a time period, 2 at an input event
    int32_t startHours = 0;
    int32_t startMinutes = 0;
    int32_t startSeconds = 30;
    int32_t startInput = -1;  // input event index, -1 none
    int32_t stopMode = 0;     // 0 record button, 1 after a duration, 2 at an input event
    int32_t stopHours = 0;
    int32_t stopMinutes = 1;
    int32_t stopSeconds = 0;
    int32_t stopInput = -1;
    double startDelay = 30.0;    // seconds, derived
    double stopDuration = 60.0;  // seconds, derived

    void SetDefaults() { *this = RecordingStartStopConditions(); }
    // The delay and the duration again from their hours, minutes and seconds.
    void UpdateSeconds()
    {
        startDelay = double(startHours) * 3600.0 + double(startMinutes) * 60.0 + double(startSeconds);
        stopDuration = double(stopHours) * 3600.0 + double(stopMinutes) * 60.0 + double(stopSeconds);
    }
};

// The program's one record. The frame threads check a running recording's
// stop conditions while the interface may change them (the dialog's OK, a
// settings load), so the interface thread, the only one that changes the
// record, does so only through Set or Change, under the record's lock, and
// every other thread reads a whole copy taken under the same lock.
//
// The interface thread's view of the record (no lock needed: no other
// thread writes it).
const RecordingStartStopConditions& GetRecordingStartStopConditions();
// Interface thread: the record replaced whole.
void SetRecordingStartStopConditions(const RecordingStartStopConditions& conditions);
// Interface thread: the record changed in place under its lock (`change`
// takes no other lock).
void ChangeRecordingStartStopConditions(const std::function<void(RecordingStartStopConditions&)>& change);
// Any thread: a copy of the whole record as it stands.
RecordingStartStopConditions CopyRecordingStartStopConditions();
