// The camera clock references: for each source slot the performance-counter
// value and the camera time taken together when the source started, from
// which later camera time stamps are unwrapped past the cycle timer's 128 s.
#include <array>

#include "devices/firegrab/FGCamera.h"
#include "platform/TickClock.h"
#include "video/AvtCamera.h"
#include "video/PgrCamera.h"
#include "engine/SourceEngine.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {
std::array<CameraTimeStamp, kMaxSourceSlots> g_cameraTimeStamps{};

VideoSource* SourceOf(int32_t sourceIndex)
{
    if (sourceIndex < 0 || sourceIndex >= kMaxSourceSlots)
        return nullptr;
    return g_pVideoSources[sourceIndex].load();
}
}  // namespace

CameraTimeStamp* GetCameraTimeStamp(int32_t sourceIndex)
{
    if (sourceIndex < 0 || sourceIndex >= kMaxSourceSlots)
        return nullptr;
    return &g_cameraTimeStamps[size_t(sourceIndex)];
}

double CycleStampToSeconds(double seconds, uint32_t cycles, uint32_t offset)
{
    // A cycle lasts 125 microseconds and holds 3072 offsets, so seconds 5, cycles 4000 and offset
    // 1536 give 5 + 4000.5 * 0.000125 = 5.5000625.
    return seconds + (double(cycles) + double(offset) / 3072.0) * 0.000125;
}

void RecordCameraTimeStamp(int32_t sourceIndex)
{
    VideoSource* source = SourceOf(sourceIndex);
    AvtCamera* camera = source ? source->GetAvtCamera() : nullptr;
    CFGCamera* device = camera ? camera->GetFireGrabCamera() : nullptr;
    if (!device)
        return;
    // The counter is taken just before the register read, so the pair is apart by no more than
    // that read. Nothing is stored until the read has succeeded: a failure leaves the slot's
    // earlier pair whole.
    const int64_t counter = platform::PerfCounter();
    uint32_t c = 0;
    if (device->GetParameter(FGP_CYCLETIME, &c) != FCE_NOERROR)
        return;
    CameraTimeStamp& entry = g_cameraTimeStamps[size_t(sourceIndex)];
    entry.counter = counter;
    // The register packs seconds in the top 7 bits, cycles in the next 13 and offsets in the low
    // 12.
    entry.seconds = CycleStampToSeconds(double(c >> 25), (c >> 12) & 0x1FFF, c & 0xFFF);
}

void RecordFrameTimeStamp(int32_t sourceIndex, double seconds, uint32_t cycles, uint32_t offset)
{
    VideoSource* source = SourceOf(sourceIndex);
    // SourceOf has already turned an index out of range into null, which is what makes the array
    // access below valid.
    if (!source || !source->GetPgrCamera())
        return;
    CameraTimeStamp& entry = g_cameraTimeStamps[size_t(sourceIndex)];
    entry.counter = platform::PerfCounter();
    entry.seconds = CycleStampToSeconds(seconds, cycles, offset);
}
