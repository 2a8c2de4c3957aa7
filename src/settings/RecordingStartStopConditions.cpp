/*
 * Keeps one process-wide record beside a mutex that the replace, change and copy functions hold
 * while they work; the plain getter returns a reference without taking it.
 */
#include "settings/RecordingStartStopConditions.h"

#include <mutex>

namespace {
struct SharedConditions {
    std::mutex lock;
    RecordingStartStopConditions record;
};
SharedConditions& Shared()
{
    // Built on first use; C++ guarantees that this happens once even when several threads arrive
    // together.
    static SharedConditions shared;
    return shared;
}
}  // namespace

const RecordingStartStopConditions& GetRecordingStartStopConditions() { return Shared().record; }

void SetRecordingStartStopConditions(const RecordingStartStopConditions& conditions)
{
    SharedConditions& s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    s.record = conditions;
}

void ChangeRecordingStartStopConditions(const std::function<void(RecordingStartStopConditions&)>& change)
{
    SharedConditions& s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    change(s.record);
}

RecordingStartStopConditions CopyRecordingStartStopConditions()
{
    SharedConditions& s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.record;
}
