/*
 * Keeps the process-wide registrations through which a source's engine reaches the objects around
 * it. Setters store plain pointers and take no ownership, so a provider has to outlive its
 * registration or replace it with null. The pointers carry no lock, so they are to be installed
 * before the threads that use them run; the statistics slot is atomic because it is changed
 * meanwhile. Where a query is not installed, its getter answers with a fixed default.
 */
#include "engine/SourceEngineNeighbours.h"

#include <atomic>

#include "sync/DaqmxDigitalDevice.h"

namespace {

SourceRecorderFactory g_recorderFactory = nullptr;
EngineIoBoard* g_ioBoard = nullptr;
EngineLinkSender* g_linkSender = nullptr;
EngineVideoWindow* g_videoWindow = nullptr;
std::atomic<int32_t> g_eventStatSlot{-1};
ExperimentSessionsQuery g_noSessionsQuery = nullptr;
RecordingNoticeFlags g_noticeFlags;
Engine3DReconstruction* g_reconstruction = nullptr;

// An adapter without state of its own: every call fetches the program's one DAQmx device and
// forwards to it, so all holders of this object act on the same lines.
class DaqmxEngineLines final : public EngineOutputLines {
public:
    bool IsDeviceFound() const override { return Device().IsDeviceFound(); }
    void SetLineActive(int line) override { Device().SetLineActive(line); }
    void SetLineInactive(int line) override { Device().SetLineInactive(line); }
    bool IsLineActive(int line) const override { return Device().IsLineActive(line); }
    void ResetAllLines() override { Device().ResetAllLines(); }
    bool DriveLineActive(int line, bool active) override { return Device().DriveLineActive(line, active); }
    bool DriveLineLevel(int line, bool high) override { return Device().DriveLineLevel(line, high); }
    void ClearLineEntry(int line) override { Device().ClearLineEntry(line); }
    // Readiness comes from a free function with a numeric answer, and zero or a negative value
    // counts as not ready.
    bool IsReady() const override { return IsDigitalOutputReady() > 0; }
    int32_t GetLinePolarity(int32_t line) const override { return Device().GetLinePolarity(line); }
    void Release() override { Device().Close(); }
    void ClearLineTable() override { Device().ClearLineTable(); }
    void UnassignLine(int32_t line) override { Device().SetLineAssigned(line, false); }

private:
    static DaqmxDigitalDevice& Device() { return GetDaqmxDigitalDevice(); }
};

}  // namespace

void SetSourceRecorderFactory(SourceRecorderFactory factory) { g_recorderFactory = factory; }
SourceRecorderFactory GetSourceRecorderFactory() { return g_recorderFactory; }

EngineOutputLines& DefaultEngineOutputLines()
{
    // Built on the first call and kept until the program ends. Callers share this one object and
    // must not delete it.
    static DaqmxEngineLines lines;
    return lines;
}

void SetEngineIoBoard(EngineIoBoard* board) { g_ioBoard = board; }
EngineIoBoard* GetEngineIoBoard() { return g_ioBoard; }
void SetEngineLinkSender(EngineLinkSender* sender) { g_linkSender = sender; }
EngineLinkSender* GetEngineLinkSender() { return g_linkSender; }

void SetEngineVideoWindow(EngineVideoWindow* window) { g_videoWindow = window; }
EngineVideoWindow* GetEngineVideoWindow() { return g_videoWindow; }

void SetEventStatSourceSlot(int32_t slot) { g_eventStatSlot.store(slot); }
int32_t GetEventStatSourceSlot() { return g_eventStatSlot.load(); }

void SetCurrentExperimentHasNoSessionsQuery(ExperimentSessionsQuery query) { g_noSessionsQuery = query; }
bool CurrentExperimentHasNoSessions() { return g_noSessionsQuery ? g_noSessionsQuery() : true; }

namespace {
ExperimentVersionQuery g_versionQuery = nullptr;
}
void SetCurrentExperimentFormatVersionQuery(ExperimentVersionQuery query) { g_versionQuery = query; }
int32_t CurrentExperimentFormatVersion() { return g_versionQuery ? g_versionQuery() : -1; }

RecordingNoticeFlags& GetRecordingNoticeFlags() { return g_noticeFlags; }

void SetEngine3DReconstruction(Engine3DReconstruction* reconstruction) { g_reconstruction = reconstruction; }
Engine3DReconstruction* GetEngine3DReconstruction() { return g_reconstruction; }

platform::Event& GetSynDataReadyEvent(int32_t sourceIndex)
{
    // The array has one place more than there are slots. A negative or too large index gets that
    // last event, so the caller can set the returned reference without checking its index first.
    static platform::Event events[kSyncOutputRowCount + 1];
    if (sourceIndex < 0 || sourceIndex >= kSyncOutputRowCount)
        return events[kSyncOutputRowCount];
    return events[sourceIndex];
}
