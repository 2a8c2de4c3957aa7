// The start and stop conditions are changed on the interface thread while
// the frame threads check a running recording's stop conditions: every copy
// a frame thread takes is one whole record, never half of an old one and
// half of a new one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "settings/RecordingStartStopConditions.h"

TEST(RecordingStartStopConditions, AFrameThreadsCopyIsAlwaysOneWholeRecord)
{
    const RecordingStartStopConditions saved = GetRecordingStartStopConditions();
    RecordingStartStopConditions a, b;
    a.startMode = 0, a.stopMode = 1, a.stopHours = 0, a.stopMinutes = 1, a.stopSeconds = 0, a.stopInput = -1;
    a.UpdateSeconds();
    b.startMode = 2, b.startInput = 3, b.stopMode = 2, b.stopHours = 5, b.stopMinutes = 7, b.stopSeconds = 9;
    b.stopInput = 4;
    b.UpdateSeconds();
    auto same = [](const RecordingStartStopConditions& x, const RecordingStartStopConditions& y) {
        return x.startMode == y.startMode && x.startHours == y.startHours && x.startMinutes == y.startMinutes &&
               x.startSeconds == y.startSeconds && x.startInput == y.startInput && x.stopMode == y.stopMode &&
               x.stopHours == y.stopHours && x.stopMinutes == y.stopMinutes && x.stopSeconds == y.stopSeconds &&
               x.stopInput == y.stopInput && x.startDelay == y.startDelay && x.stopDuration == y.stopDuration;
    };
    SetRecordingStartStopConditions(a);
    std::atomic<bool> done{false};
    std::atomic<long> copies{0}, torn{0};
    std::thread frames([&] {
        while (!done.load()) {
            const RecordingStartStopConditions c = CopyRecordingStartStopConditions();
            if (!same(c, a) && !same(c, b))
                torn.fetch_add(1);
            copies.fetch_add(1);
        }
    });
    // The interface: the dialog's OK and a settings load, over and over.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    for (long i = 0; std::chrono::steady_clock::now() < end || copies.load() < 1000; ++i) {
        if (i % 2)
            SetRecordingStartStopConditions(i % 4 == 1 ? a : b);
        else
            ChangeRecordingStartStopConditions([&](RecordingStartStopConditions& c) { c = i % 4 == 0 ? b : a; });
    }
    done.store(true);
    frames.join();
    EXPECT_EQ(torn.load(), 0) << "of " << copies.load() << " copies";
    SetRecordingStartStopConditions(saved);
    EXPECT_TRUE(same(GetRecordingStartStopConditions(), saved));
}
