#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "SyncTestSupport.h"
#include "devices/aiowdm/Aiowdm.h"
#include "devices/TriggerLine.h"
#include "devices/aiowdm/SimIoCard.h"
#include "sync/DioCard.h"

namespace {

using aiowdm::sim::TakeWrites;

void InstallCard(uint32_t id, double clock = 1e6)
{
    devices::SimIoCardDesc d;
    d.present = true;
    d.deviceId = id;
    d.clock = clock;
    aiowdm::sim::Install(d);
}

// The strobed words in a write log: port B with bit 7 set marks a word whose
// low byte is the last port A value.
std::vector<uint16_t> StrobedWords(const std::vector<std::pair<uint32_t, uint8_t>>& writes)
{
    std::vector<uint16_t> words;
    uint8_t a = 0;
    for (auto [off, v] : writes) {
        if (off == 0)
            a = v;
        if (off == 1 && (v & 0x80))
            words.push_back(uint16_t(a | ((v & 0x7F) << 8)));
    }
    return words;
}

TEST(DioCard, DownCounterElapsedCountsWrap)
{
    const struct {
        uint32_t s, e, elapsed;
    } cases[] = {{1000, 15536, 51000}, {15536, 1000, 14536}, {500, 500, 0}, {0, 65535, 1}};
    for (auto c : cases)
        EXPECT_EQ(DioCard::ElapsedCounts(c.s, c.e), c.elapsed) << c.s << " " << c.e;
}

TEST(DioCard, CardIdsAcceptedPerMode)
{
    const struct {
        uint32_t id;
        int32_t mode;
        bool found;
    } cases[] = {
        {3665, 2, true},  {3665, 0, false}, {3665, 1, false}, {3666, 0, true}, {3666, 1, true},
        {3666, 2, false}, {3669, 0, true},  {3669, 1, true},  {3669, 2, false}, {1234, 0, false},
        {3666, 3, false},
    };
    for (auto c : cases) {
        InstallCard(c.id);
        DioCard card;
        card.SetMode(c.mode);
        EXPECT_EQ(card.Detect(), c.found) << c.id << " mode " << c.mode;
        card.Close();
    }
    aiowdm::sim::Install(devices::SimIoCardDesc());
    DioCard none;
    EXPECT_FALSE(none.Detect());
    EXPECT_EQ(aiowdm::InPortB(aiowdm::sim::kBasePort), aiowdm::kNoCardValue);
}

// The 16-bit counter wraps after 65 ms at 1 MHz: a read held up past that
// cannot count the turns, and is left out of the measurement. On a loaded
// machine every read for a while may come late, the ends of 50 ms spans as
// well: the clock is still measured, not taken from a count that turned
// past its top.
TEST(DioCard, AClockReadHeldUpPastTheCounterTurnIsMeasuredAgain)
{
    const struct {
        const char* name;
        int firstLate, lateReads;
    } cases[] = {
        {"the end of the first 50 ms, 150 ms after its start", 2, 1},
        {"the first ten reads", 1, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallCard(3666, 1e6);
        aiowdm::sim::SetManualInterrupts(true);
        DioCard card;
        card.SetMode(0);
        ASSERT_TRUE(card.Detect());
        aiowdm::sim::DelayCounterLatch(c.firstLate, 100, c.lateReads);
        card.Start();
        EXPECT_GT(card.GetMeasuredClockRate(), 0.7e6);
        EXPECT_LT(card.GetMeasuredClockRate(), 1.3e6);
        card.Close();
    }
}

TEST(DioCard, ModeZeroMeasuresTheClockAndAnnouncesTheFramePeriod)
{
    InstallCard(3666, 1e6);
    aiowdm::sim::SetManualInterrupts(true);
    DioCard card;
    card.SetMode(0);
    ASSERT_TRUE(card.Detect());
    TakeWrites();
    card.Start();
    // A loaded machine may stretch the 50 ms between the reads; the order of
    // magnitude is what the card's clock gives.
    EXPECT_GT(card.GetMeasuredClockRate(), 1e5);
    EXPECT_LT(card.GetMeasuredClockRate(), 1e7);
    EXPECT_TRUE(card.IsClockRunning());
    EXPECT_EQ(StrobedWords(TakeWrites()), (std::vector<uint16_t>{0x7020, 0x7635}));
    EXPECT_EQ(card.GetTicksPerFrame(), 33333);
    EXPECT_EQ(aiowdm::sim::GetCounterLoad(1), 49u);
    EXPECT_EQ(aiowdm::sim::GetCounterLoad(2), 17u);

    card.SetFrameRate(60);
    EXPECT_EQ(StrobedWords(TakeWrites()), (std::vector<uint16_t>{0x7010, 0x751B}));
    EXPECT_EQ(card.GetTicksPerFrame(), 16667);
    card.SetFrameRate(33);  // not in the table
    EXPECT_EQ(card.GetTicksPerFrame(), 33333);

    // The first interrupt turns the card's own mode to 2; the set mode stays.
    ASSERT_TRUE(aiowdm::sim::RaiseInterruptAndWait());
    EXPECT_EQ(card.GetIrqMode(), 2);
    EXPECT_EQ(card.GetMode(), 0);
    card.Close();
    EXPECT_TRUE(aiowdm::sim::IsClosed());
}

TEST(DioCard, TriggerCountersByFrameRate)
{
    const struct {
        int32_t fps, d1, d2;
    } cases[] = {{25, 200, 167}, {30, 200, 167}, {0, 200, 167}, {500, 200, 167}, {1, 1000, 1000},
                 {60, 167, 100}, {120, 92, 91},  {200, 71, 71}};
    InstallCard(3665);
    aiowdm::sim::SetManualInterrupts(true);
    DioCard card;
    card.SetMode(2);
    ASSERT_TRUE(card.Detect());
    card.Start();
    EXPECT_EQ(card.GetTicksPerFrame(), 200 * 167);
    for (auto c : cases) {
        card.SetFrameRate(c.fps);
        EXPECT_EQ(card.GetDivisor1(), c.d1) << c.fps;
        EXPECT_EQ(card.GetDivisor2(), c.d2) << c.fps;
        EXPECT_EQ(aiowdm::sim::GetCounterLoad(1), uint32_t(c.d1)) << c.fps;
        EXPECT_EQ(aiowdm::sim::GetCounterLoad(2), uint32_t(c.d2)) << c.fps;
    }
    card.Close();
}

// The cameras' trigger pulses follow the frame rate the card is given: the
// BNC control box's card makes them with its counters, the other cards hand
// the frame period to the acquisition system, whose HVQS hardware makes them
// from its clock (none without it). A closed card sends none.
TEST(DioCard, TheCamerasTriggerPulsesFollowTheFrameRateGiven)
{
    using std::chrono::microseconds;
    const struct {
        const char* name;
        uint32_t id;
        int32_t mode;
        double clock;
        int32_t fps;
        microseconds period;  // 0: no pulses
    } cases[] = {
        {"HVQS, 10 fps", 3666, 0, 1e6, 10, microseconds(100000)},
        {"HVQS, 20 fps", 3669, 0, 1e6, 20, microseconds(50000)},
        {"HVQS without its clock", 3666, 0, 1, 10, microseconds(0)},
        {"BNC box, 10 fps", 3665, 2, 1e6, 10, microseconds(400 * 250)},
        {"BNC box, 30 fps", 3665, 2, 1e6, 30, microseconds(200 * 167)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallCard(c.id, c.clock);
        aiowdm::sim::SetManualInterrupts(true);
        DioCard card;
        card.SetMode(c.mode);
        ASSERT_TRUE(card.Detect());
        card.Start();
        card.SetFrameRate(c.fps);
        const auto before = std::chrono::steady_clock::now();
        const devices::TriggerPulses p = devices::GetTriggerPulses();
        EXPECT_EQ(std::chrono::duration_cast<microseconds>(p.period).count(), c.period.count());
        if (c.period.count() > 0) {
            const auto next = devices::NextTriggerPulse(p, before);
            EXPECT_GE(next, before);
            EXPECT_LE(next - before, p.period);
        }
        card.Close();
        EXPECT_EQ(devices::GetTriggerPulses().period.count(), 0);
    }
}

// The BNC control box's card (mode 2) takes the box's 1 MHz clock as the
// acquisition system's card does: the start-up sees it running, and sees
// none on a card whose clock does not run.
TEST(DioCard, TheBncBoxCardMeasuresItsClock)
{
    for (const double clock : {1e6, 1.0}) {
        InstallCard(3665, clock);
        DioCard card;
        card.SetMode(2);
        ASSERT_TRUE(card.Detect());
        card.Start();
        if (clock > 1.0) {
            EXPECT_TRUE(card.IsClockRunning());
            EXPECT_NEAR(card.GetMeasuredClockRate(), 1e6, 0.3e6);
        } else {
            EXPECT_FALSE(card.IsClockRunning()) << card.GetMeasuredClockRate();
        }
        // The triggers are programmed all the same.
        EXPECT_EQ(card.GetTicksPerFrame(), 200 * 167);
        card.Close();
    }
    aiowdm::sim::Install(devices::SimIoCardDesc());
}

TEST(DioCard, ThreeStrobeWordsTakeSixInterrupts)
{
    InstallCard(3666);
    aiowdm::sim::SetManualInterrupts(true);
    DioCard card;
    card.SetMode(1);
    ASSERT_TRUE(card.Detect());
    card.Start();
    const uint16_t words[] = {0x5401, 0x5BFF, 0x0123};
    card.QueueStrobeWords(3, words);
    TakeWrites();
    // Per interrupt: the value on ports A and B.
    std::vector<std::pair<uint8_t, uint8_t>> ports;
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(aiowdm::sim::RaiseInterruptAndWait());
        ports.emplace_back(aiowdm::sim::GetPortLatch(0), aiowdm::sim::GetPortLatch(1));
    }
    const std::vector<std::pair<uint8_t, uint8_t>> expected = {
        {0x01, 0x54}, {0x01, 0xD4}, {0xFF, 0x5B}, {0xFF, 0xDB}, {0x23, 0x01}, {0x23, 0x81}, {0x00, 0x00}};
    EXPECT_EQ(ports, expected);
    EXPECT_EQ(card.GetInterruptCount(), 7);

    // A list longer than the queue keeps its first ten words.
    std::vector<uint16_t> many(24);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = uint16_t(0x100 + i);
    card.QueueStrobeWords(int32_t(many.size()), many.data());
    TakeWrites();
    for (int i = 0; i < 24; ++i)
        ASSERT_TRUE(aiowdm::sim::RaiseInterruptAndWait());
    const std::vector<uint16_t> sent = StrobedWords(TakeWrites());
    EXPECT_EQ(sent, std::vector<uint16_t>(many.begin(), many.begin() + 10));

    // A rising record line while the edge is armed restarts the count.
    card.ArmRecordEdge();
    aiowdm::sim::SetPortCInput(0x04);
    ASSERT_TRUE(aiowdm::sim::RaiseInterruptAndWait());
    EXPECT_EQ(card.GetInterruptCount(), 0);
    EXPECT_EQ(card.GetInputLines(), 2);
    card.Close();
}

TEST(DioCard, SyncPulseEveryTenthInterruptEndsOnTheSecondTimerTick)
{
    InstallCard(3665);
    aiowdm::sim::SetManualInterrupts(true);
    DioCard card;
    card.SetMode(2);
    ASSERT_TRUE(card.Detect());
    card.Start();
    card.StopTimer();  // ticks driven by the test
    card.EditRow(3, [](SyncOutputRow& r) {
        r.sourceOn = true;
        r.recording = true;
        r.frameCounter = 0;
        r.framesBetweenPulses = 9;
    });
    std::vector<int> pulses;
    for (int i = 1; i <= 30; ++i) {
        ASSERT_TRUE(aiowdm::sim::RaiseInterruptAndWait());
        if (aiowdm::sim::GetPortLatch(0) & 0x08) {
            pulses.push_back(i);
            card.PulseTimerTick();
            EXPECT_TRUE(aiowdm::sim::GetPortLatch(0) & 0x08) << "one tick: still on";
            card.PulseTimerTick();
            EXPECT_FALSE(aiowdm::sim::GetPortLatch(0) & 0x08) << "second tick: off";
        }
        // The record level is up from the first interrupt while recording.
        EXPECT_TRUE(aiowdm::sim::GetPortLatch(1) & 0x08);
    }
    EXPECT_EQ(pulses, (std::vector<int>{10, 20, 30}));

    card.EditRow(3, [](SyncOutputRow& r) { r.recording = false; });
    ASSERT_TRUE(aiowdm::sim::RaiseInterruptAndWait());
    EXPECT_FALSE(aiowdm::sim::GetPortLatch(1) & 0x08);
    card.Close();
}

TEST(DioCard, RecordAndPauseEdgesAreTimeStamped)
{
    InstallCard(3665);
    aiowdm::sim::SetManualInterrupts(true);
    DioCard card;
    card.SetMode(2);
    ASSERT_TRUE(card.Detect());
    card.Start();
    card.ArmRecordEdge();
    aiowdm::sim::SetPortCInput(0x04);
    ASSERT_TRUE(aiowdm::sim::RaiseInterruptAndWait());
    EXPECT_GT(card.GetStartTime(), 0);
    EXPECT_EQ(card.GetInputLines(), 2);
    aiowdm::sim::SetPortCInput(0x06);
    ASSERT_TRUE(aiowdm::sim::RaiseInterruptAndWait());
    EXPECT_GT(card.GetPauseTime(), 0);
    EXPECT_EQ(card.GetInputLines(), 3);
    aiowdm::sim::SetPortCInput(0x00);
    ASSERT_TRUE(aiowdm::sim::RaiseInterruptAndWait());
    EXPECT_GT(card.GetStopTime(), 0);
    EXPECT_EQ(card.GetInputLines(), 0);
    card.Close();
}

TEST(DioCard, FailedInterruptWaitsArePostedAndAnOrderlyStopIsNot)
{
    synctest::App();
    const struct {
        uint32_t error;
        int wParam;
    } cases[] = {{aiowdm::kErrorOperationAborted, 0}, {aiowdm::kErrorInvalidFunction, 1}, {31, 2}};
    for (auto c : cases) {
        InstallCard(3666);
        aiowdm::sim::SetManualInterrupts(true);
        synctest::Receiver r;
        DioCard card;
        card.SetNotifyWindow(&r);
        card.SetMode(1);
        ASSERT_TRUE(card.Detect());
        card.Start();
        ASSERT_TRUE(aiowdm::sim::WaitForWaiter());
        aiowdm::sim::FailNextWait(c.error);
        r.Pump(1, 5000);
        EXPECT_EQ(r.messages, (std::vector<std::pair<int, int>>{{platform::WM_USER + 16, c.wParam}})) << c.error;
        card.Close();
    }
    // Shut-down while the thread waits: joined, nothing posted.
    InstallCard(3665);
    synctest::Receiver r;
    {
        DioCard card;
        card.SetNotifyWindow(&r);
        card.SetMode(2);
        ASSERT_TRUE(card.Detect());
        card.Start();
        ASSERT_TRUE(card.IsRunning());
        ASSERT_TRUE(aiowdm::sim::WaitForWaiter());
        card.Close();
        EXPECT_FALSE(card.IsRunning());
    }
    r.Pump(0, 100);
    EXPECT_TRUE(r.messages.empty());
}

TEST(DioCard, FreeRunningInterruptsFollowTheDivisors)
{
    // 1 MHz / (10 x 100): the ZMU mode's 1 kHz. Fifty interrupts take at
    // least 49 ms however loaded the machine is (a late interrupt is skipped,
    // never bunched).
    InstallCard(3666, 1e6);
    DioCard card;
    card.SetMode(1);
    ASSERT_TRUE(card.Detect());
    const auto t0 = std::chrono::steady_clock::now();
    card.Start();
    while (card.GetInterruptCount() < 50 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    card.Close();
    EXPECT_GE(card.GetInterruptCount(), 50);
    EXPECT_GE(elapsed, std::chrono::milliseconds(49));
}

TEST(DioCard, SyncOutputRowsAreTheCardsTable)
{
    SetSyncOutputPulseInterval(5, 4);
    SetSyncOutputSourceOn(5, true);
    SetSyncOutputRecording(5, true, 0);
    const SyncOutputRow row = GetDioCard().GetRow(5);
    EXPECT_EQ(row.framesBetweenPulses, 4);
    EXPECT_EQ(row.frameCounter, 0);
    EXPECT_TRUE(row.sourceOn && row.recording);
    SetSyncOutputPulse(9, false);  // outside the table: nothing
    EXPECT_TRUE(GetSyncOutputRow(9).syncPulse);
    SetSyncOutputRecording(5, false, 9);
    SetSyncOutputSourceOn(5, false);
}

}  // namespace

// Port C's input bits from the devices file's byte file, as a user writes it
// from a shell: a file made after the card, written anew under its name or
// taken away, is read as it stands at each read (gone: the test's bits).
TEST(SimIoCard, PortCReadsTheByteFileAsItStandsAtEachRead)
{
    const std::string path = ::testing::TempDir() + "/morvexa-portc-" + std::to_string(::getpid());
    std::remove(path.c_str());
    devices::SimIoCardDesc d;
    d.present = true;
    d.deviceId = 3666;
    d.portCFile = path;
    aiowdm::sim::Install(d);
    const auto portC = [] { return uint8_t(aiowdm::InPortB(aiowdm::sim::kBasePort + 2) & 0x0F); };
    const auto write = [&](uint8_t b) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputc(b, f);
        std::fclose(f);
    };
    EXPECT_EQ(portC(), 0);
    write(0x04);
    EXPECT_EQ(portC(), 0x04);  // made after the card
    write(0x06);
    EXPECT_EQ(portC(), 0x06);
    const std::string moved = path + ".new";
    {
        std::FILE* f = std::fopen(moved.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputc(0x02, f);
        std::fclose(f);
    }
    ASSERT_EQ(std::rename(moved.c_str(), path.c_str()), 0);
    EXPECT_EQ(portC(), 0x02);  // another file under the name
    std::remove(path.c_str());
    aiowdm::sim::SetPortCInput(0x01);
    EXPECT_EQ(portC(), 0x01);
    aiowdm::sim::Install(devices::SimIoCardDesc());
}
