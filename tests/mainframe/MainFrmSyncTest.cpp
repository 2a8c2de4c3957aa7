// The main frame's side of the acquisition-system link: the once-a-second
// watchdog, the server's messages on the main window's socket from the
// simulated server, the connection at the first activation, arming, the
// engines' notices and the External Equipment command.
#include <gtest/gtest.h>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTimer>
#include <chrono>
#include <thread>

#include "app/ZorvLog.h"
#include "devices/SimDeviceConfig.h"
#include "devices/aiowdm/SimIoCard.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmSyncSources.h"
#include "platform/MessageBox.h"
#include "platform/PostMessage.h"
#include "platform/Profile.h"
#include "sync/AcquisitionLink.h"
#include "sync/AcqSimulator.h"
#include "sync/DioCard.h"
#include "sync/ui/CEquipmentDlg.h"
#include "support/TestWaits.h"

namespace {

using Clock = MainFrmSyncSources::CameraClock;

// One slot's state as the tests want the frame to see it. The defaults describe a camera that is
// off but otherwise healthy: the measured rate equals the nominal 30, so once a test switches the
// camera on, a missing clock can come only from a stalled frame number or from a rate the test
// sets.
struct FakeSlot {
    bool cameraOn = false;
    bool fileOn = false;
    Clock clock = Clock::None;
    float measured = 30.0f;
    int nominal = 30;
    int32_t frame = 0;
    int32_t received = 0;
    bool recordLine = false;
    bool pauseLine = false;
    bool armed = false;
    bool conditionsArmed = false;
    int prepared = 0;
    bool recording = false;
    uint64_t offered = 0;
    QString linkName;
    QString folder;
};

class FakeSources final : public MainFrmSyncSources {
public:
    std::array<FakeSlot, kSlots> cams{};
    bool fileMode = false;
    bool reset = false;
    // Answers HasClockedCamera on its own and is not derived from the slots' clock fields, so a
    // test can deny a clocked camera while slot 0 still has one.
    bool clocked = true;
    int stops = 0;
    QStringList applied;
    QList<int> named;

    bool IsFileMode() const override { return fileMode; }
    bool IsCameraSwitchedOn(int i) const override { return cams[size_t(i)].cameraOn; }
    // File mode swaps the switch that counts: a slot with cameraOn set is off in file mode unless
    // fileOn is set too.
    bool IsSlotSwitchedOn(int i) const override { return fileMode ? cams[size_t(i)].fileOn : cams[size_t(i)].cameraOn; }
    Clock ClockOf(int i) const override { return cams[size_t(i)].clock; }
    float MeasuredFrameRate(int i) const override { return cams[size_t(i)].measured; }
    int NominalFrameRate(int i) const override { return cams[size_t(i)].nominal; }
    int32_t FrameNumber(int i) const override { return cams[size_t(i)].frame; }
    int32_t ReceivedFrames(int i) const override { return cams[size_t(i)].received; }
    bool IsRecordLineHigh(int i) const override { return cams[size_t(i)].recordLine; }
    bool IsPauseLineHigh(int i) const override { return cams[size_t(i)].pauseLine; }
    // Switched-off slots are ignored, and with no slot on the answer is false rather than
    // vacuously true. With slots 0 and 1 on and only 0 recording, the loop returns false at slot
    // 1.
    bool AreAllSourcesRecording() const override
    {
        int on = 0;
        for (int i = 0; i < kSlots; ++i)
            if (IsSlotSwitchedOn(i)) {
                ++on;
                if (!cams[size_t(i)].recording)
                    return false;
            }
        return on > 0;
    }
    // A recording flag left on a switched-off slot does not count, in line with
    // AreAllSourcesRecording.
    bool IsRecording(int i) const override { return IsSlotSwitchedOn(i) && cams[size_t(i)].recording; }
    bool IsCameraResetRunning() const override { return reset; }
    bool HasClockedCamera() const override { return clocked; }
    bool IsArmed(int i) const override { return cams[size_t(i)].armed; }
    void SetArmedForRemote(int i, bool a) override { cams[size_t(i)].armed = a; }
    void ClearRecorderArmed(int i) override { cams[size_t(i)].armed = false; }
    // Kept apart from armed, so a test can tell arming for the start conditions from arming for
    // remote control.
    void SetArmedForConditions(int i, bool a) override { cams[size_t(i)].conditionsArmed = a; }
    void SaveFillAllContours(int) override {}
    // Counts the calls per slot, whether or not the slot has a camera on, and always reports 0.
    int32_t PrepareForRemoteStart(int i) override
    {
        ++cams[size_t(i)].prepared;
        return 0;
    }
    QString TemporaryRecordingName(int i) const override { return QStringLiteral("tmp%1.avi").arg(i); }
    StartRoom CheckStartRoom(int) override { return kRoomReady; }
    // Overwrites the slot's last offer. Slots start at 0, so a slot still holding 0 was offered
    // nothing or zero itself.
    void OfferTimeZero(int i, uint64_t t) override { cams[size_t(i)].offered = t; }
    QString LinkFileName(int i) const override { return cams[size_t(i)].linkName; }
    QString RecordingFolder(int i) const override { return cams[size_t(i)].folder; }
    QString RecordingName(int i) const override { return QStringLiteral("cam%1.avi").arg(i); }
    // This 2 and the 5 of MaxQueueUse are fixed so that the text of the stop message can be
    // compared whole.
    int32_t DroppedFrames(int) const override { return 2; }
    int32_t MaxQueueUse(int) const override { return 5; }
    // Counts calls, not slots, so one stop of several cameras gives 1. The recording flags are
    // cleared as a real stop would do; otherwise the sources would still appear to record on the
    // next check.
    void StopAllSources(int32_t) override
    {
        ++stops;
        for (FakeSlot& s : cams)
            s.recording = false;
    }
    // Keeps the argument exactly as passed, so the tests can tell a single slot index from the -1
    // that stands for all cameras. Reporting true lets the arming go on.
    bool NameRecordingFiles(int source) override
    {
        named.append(source);
        return true;
    }
    void ApplyRemoteRecordingName(const QString& name) override { applied.append(name); }
};

// A folder of the running test: tests of this program may run at once.
QString Scratch(const QString& name)
{
    // The test's own name becomes the folder, so this works only while a test is running: outside
    // one, current_test_info() returns null.
    const QString test = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    const QString dir = QDir(qEnvironmentVariable("MORVEXA_TEST_SCRATCH")).filePath(test + QLatin1Char('/') + name);
    QDir().mkpath(dir);
    return dir;
}

// Named apart from the recording rigs' PumpUntil: the unity build puts this
// file before theirs, where the template would win their calls and leave
// their own, longer, bounds unused.
template <class Pred>
bool PumpSyncUntil(Pred done, int ms = 5000)
{
    // The bound is scaled by the test support, so the time really waited may differ from the
    // milliseconds passed in.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::ScaledWaitMs(ms));
    while (!done()) {
        // The deadline is looked at only after the predicate has failed, so a condition that is
        // met late but before the next look still counts as success.
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Socket and posted events reach the frame on this thread, so waiting without processing
        // them would never let the condition come true.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Builds a frame around a FakeSources and reads the log in slices. Setup order matters: the
// profile, link and card are put in a known state before the frame is constructed, and the log
// mark is taken last.
class SyncFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The frame reads its card mode from the profile, else the devices
        // file: both start as a fresh test process has them, not as a test
        // before this one in the same process left them.
        QSettings(platform::ProfileFilePath(), QSettings::IniFormat).clear();
        qunsetenv("MORVEXA_DEVICES");
        GetAcquisitionLink().Reset();
        // Read here, so a derived fixture has to set installCard before it calls this SetUp;
        // setting it afterwards has no effect on the card.
        if (installCard) {
            devices::SimIoCardDesc d;
            d.present = true;
            d.deviceId = DioCard::kIdA;
            d.clock = 1e6;
            aiowdm::sim::Install(d);
        } else {
            // Installs the default description explicitly, replacing whatever card was installed
            // earlier in the same process.
            aiowdm::sim::Install(devices::SimIoCardDesc());
        }
        frame = std::make_unique<CMainFrame>();
        auto f = std::make_unique<FakeSources>();
        // The raw pointer is taken before ownership moves into the frame's state. It stays usable
        // only as long as the frame keeps these sources, so it must not be touched after TearDown
        // resets the frame.
        fake = f.get();
        state().sources = std::move(f);
        // Taken after construction, so entries logged while the frame was being built do not show
        // up in a test's first Codes() call.
        mark = g_pZorvLog->GetLastIndex();
    }
    void TearDown() override
    {
        // The frame goes first, while the link and the card it was built on are still in place;
        // only then are those put back.
        frame.reset();
        GetAcquisitionLink().Reset();
        aiowdm::sim::Install(devices::SimIoCardDesc());
    }
    MainFrmSyncState& state() { return frame->GetSyncState(); }
    // Codes logged since the last call.
    QStringList Codes()
    {
        QStringList codes;
        // The end is read once, so the slice is fixed: entries mark + 1 to last are returned now
        // and anything logged later belongs to the next call. With mark 9 and last 12, that is
        // entries 10, 11 and 12.
        const int last = g_pZorvLog->GetLastIndex();
        for (int i = mark + 1; i <= last; ++i) {
            codes.append(g_pZorvLog->GetCode(i));
            // The messages pile up over the whole test and are not cleared with each call. Tests
            // therefore use last() or contains(), or an index when this is their first slice.
            messages.append(g_pZorvLog->GetMessage(i));
        }
        mark = last;
        return codes;
    }
    // Calls the watchdog directly, so a test runs through a minute of checks without waiting for
    // the timer.
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            frame->CheckClockAndVideoSignal();
    }
    // The frame number stays at 100 until a test changes it, so to the watchdog this camera looks
    // stalled from the second check on.
    void ClockedCamera()
    {
        fake->cams[0].cameraOn = true;
        fake->cams[0].clock = Clock::Clocked;
        fake->cams[0].frame = 100;
    }

    // Off by default: most tests here need no card, and the server fixture turns it on before the
    // base setup.
    bool installCard = false;
    std::unique_ptr<CMainFrame> frame;
    FakeSources* fake = nullptr;
    int mark = -1;
    QStringList messages;
};

TEST_F(SyncFrame, ThirtyOneMissedClockChecksSetNothingTheThirtySecondReportsOnce)
{
    ClockedCamera();
    platform::MessageBoxScript boxes;
    Ticks(1);  // the first check sees frame 100 for the first time
    Codes();
    // The first tick only gave the check a number to compare with. These are misses 1 to 31, one
    // short of the limit, and must leave no trace at all.
    Ticks(31);
    EXPECT_TRUE(Codes().isEmpty());
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_FALSE(state().tracking->IsClockLost());
    // Miss 32 crosses the limit. The log gets C900 while the box opens with C902, so the two are
    // checked separately.
    Ticks(1);
    EXPECT_EQ(Codes(), QStringList{QStringLiteral("C900")});
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_TRUE(boxes.Texts()[0].startsWith(
        QStringLiteral("C902 RECORDING STOPPED AND/OR DISABLED! CLOCK or TRIGGER SIGNAL NOT DETECTED!\n")));
    EXPECT_TRUE(boxes.Texts()[0].contains(QStringLiteral("WZJ or ZMU equipment")));
    EXPECT_EQ(boxes.Types()[0], unsigned(platform::MB_OK | platform::MB_ICONWARNING));
    EXPECT_TRUE(state().tracking->IsClockLost());
    // Once the clock is marked lost, further misses stay silent: 20 more checks add neither an
    // entry nor a box.
    Ticks(20);
    EXPECT_TRUE(Codes().isEmpty());
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_EQ(fake->stops, 0);  // nothing was recording
    // The clock comes back: once, and the frame looks for a lost sync.
    fake->cams[0].frame = 101;
    // A single advancing frame is enough to recover: C901 is logged, the lost flag drops and the
    // miss count returns to 0, so a new loss needs the full 32 misses again.
    Ticks(1);
    EXPECT_EQ(Codes(), QStringList{QStringLiteral("C901")});
    EXPECT_FALSE(state().tracking->IsClockLost());
    EXPECT_EQ(state().tracking->GetClockMissCount(), 0);
}

TEST_F(SyncFrame, TheClockBoxFollowsTheCardModeAndOnlyUnderLinkedControl)
{
    // Under Standalone a box only says which recordings the lost clock
    // stopped (there is no acquisition system to name).
    const struct {
        // Under Linked control, modes 0 to 2 each pick their own text and mode 3 raises no box,
        // though C900 is still logged.
        int32_t mode;
        RecordingControl control;
        // With a camera reset running, the loss is neither logged nor shown, yet the clock still
        // ends up marked as lost.
        bool reset;
        // A running recording adds C902 and one entry for the stopped camera, C140 under Linked
        // and C142 under Standalone. It is also what makes a box appear under Standalone.
        bool recording;
        const char* mark;  // null: no box
        QStringList codes;
    } cases[] = {
        {0, RecordingControl::Linked, false, false, "Tallisyn or ZMU system", {"C900"}},
        {1, RecordingControl::Linked, false, false, "1 kHz clock signal", {"C900"}},
        {2, RecordingControl::Linked, false, false, "BNC control box", {"C900"}},
        {3, RecordingControl::Linked, false, false, nullptr, {"C900"}},
        {0, RecordingControl::Standalone, false, false, nullptr, {"C900"}},
        {0, RecordingControl::Linked, true, false, nullptr, {}},
        {0, RecordingControl::Linked, false, true, "Tallisyn or ZMU system", {"C900", "C902", "C140"}},
        {0, RecordingControl::Standalone, false, true, "Recording \"cam0.avi\" has been stopped", {"C900", "C902", "C142"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " reset " << c.reset << " recording " << c.recording);
        state().setup.ioCardMode = c.mode;
        state().setup.control = c.control;
        // All cases share one frame, so the lost flag and the miss count are cleared by hand. With
        // the flag still set from the case before, no new loss would be reported.
        state().tracking->SetClockLost(false);
        state().tracking->SetClockMissCount(0);
        fake->reset = c.reset;
        ClockedCamera();
        // Set for each case, because StopAllSources cleared it in any earlier case that recorded.
        fake->cams[0].recording = c.recording;
        platform::MessageBoxScript boxes;
        Ticks(1);
        Codes();
        Ticks(32);
        EXPECT_EQ(Codes(), c.codes);
        EXPECT_TRUE(state().tracking->IsClockLost());
        ASSERT_EQ(boxes.Count(), c.mark ? 1 : 0);
        if (c.mark) {
            EXPECT_TRUE(boxes.Texts()[0].contains(QLatin1String(c.mark)));
            // The closing support line is expected in every box, including the Standalone one.
            EXPECT_TRUE(boxes.Texts()[0].endsWith(QStringLiteral("For technical support please contact Zorvan Inc.\n")));
        }
    }
}

TEST_F(SyncFrame, TheMeasuredRateDecidesWhetherTheClockIsThere)
{
    const struct {
        float measured;
        // With a nominal rate of 30 the accepted range is above 0 and below 60, twice the nominal.
        // So 59.9 and 0.5 pass, while exactly 60, 0 and -1 count as a missing clock.
        bool missing;
    } cases[] = {{30.0f, false}, {59.9f, false}, {60.0f, true}, {0.0f, true}, {-1.0f, true}, {0.5f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.measured);
        state().tracking->SetClockLost(false);
        state().tracking->SetClockMissCount(0);
        ClockedCamera();
        fake->cams[0].measured = c.measured;
        platform::MessageBoxScript boxes;
        // Forty checks are more than the 32 misses needed, so a bad rate is sure to be reported
        // within the loop, and a good one gets as many chances to fail.
        for (int i = 0; i < 40; ++i) {
            ++fake->cams[0].frame;  // the frames advance: only the rate can fail
            Ticks(1);
        }
        EXPECT_EQ(state().tracking->IsClockLost(), c.missing);
        Codes();
    }
}

TEST_F(SyncFrame, AFrozenFreeRunningCameraIsReportedOnTheTwelfthCheck)
{
    fake->cams[0].cameraOn = true;
    fake->cams[0].clock = Clock::FreeRunning;
    // A free-running camera is judged by its received frames, not its frame number, so this is the
    // value that has to stand still.
    fake->cams[0].received = 7;
    fake->cams[0].recording = true;
    platform::MessageBoxScript boxes;
    Ticks(1);
    Codes();
    // As with the clock, the first check only sets the baseline. Misses 1 to 11 are silent and the
    // twelfth reports, well before the 32 allowed to a clocked camera.
    Ticks(11);
    EXPECT_TRUE(Codes().isEmpty());
    EXPECT_EQ(boxes.Count(), 0);
    Ticks(1);
    const QStringList codes = Codes();
    ASSERT_FALSE(codes.isEmpty());
    // Only the first code is fixed here, because the entries for the stopped recording follow it
    // in the same slice.
    EXPECT_EQ(codes.front(), QStringLiteral("C993"));
    // Everything recorded, so everything stopped: one stop, logged per camera.
    EXPECT_EQ(fake->stops, 1);
    EXPECT_TRUE(codes.contains(QStringLiteral("C140")));
    EXPECT_TRUE(messages.contains(
        QStringLiteral("Recording \"cam0.avi\" stopped by Zorvan HVQS system(2 dropped frame(s), 5 MQU)")));
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_TRUE(boxes.Texts()[0].startsWith(QStringLiteral("C993 RECORDING STOPPED AND/OR DISABLED! VIDEO SIGNAL NOT DETECTED!\n")));
    EXPECT_TRUE(state().tracking->IsVideoSignalLost());
    // One more received frame ends the loss, logged as C992.
    fake->cams[0].received = 8;
    Ticks(1);
    EXPECT_EQ(Codes(), QStringList{QStringLiteral("C992")});
}

TEST_F(SyncFrame, InFileModeTheWatchdogDoesNothing)
{
    // The camera is on and stalled, which would be reported outside file mode. Sixty checks are
    // nearly twice the limit, and the miss count must not even start.
    ClockedCamera();
    fake->fileMode = true;
    fake->cams[0].fileOn = true;
    platform::MessageBoxScript boxes;
    Ticks(60);
    EXPECT_TRUE(Codes().isEmpty());
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(state().tracking->GetClockMissCount(), 0);
}

TEST_F(SyncFrame, ArmingWhileTheAcquisitionSystemRecordsEndsInTheOutOfSyncBox)
{
    ClockedCamera();
    fake->cams[0].folder = Scratch(QStringLiteral("arm"));
    // Copied before the record line goes up, so slot 1 is an equal camera with the same folder
    // while only slot 0 shows the acquisition system recording. One high line is enough for the
    // out-of-sync box.
    fake->cams[1] = fake->cams[0];
    fake->cams[0].recordLine = true;
    platform::MessageBoxScript boxes;
    frame->ToggleRemoteArm();
    EXPECT_EQ(Codes(), (QStringList{QStringLiteral("C135"), QStringLiteral("C898")}));
    EXPECT_TRUE(fake->cams[0].armed && fake->cams[1].armed);
    EXPECT_EQ(fake->named, QList<int>{-1});  // two cameras: all named
    EXPECT_EQ(fake->cams[0].prepared, 1);
    // Slot 7 has no camera on, so preparing for the remote start is not limited to the switched-on
    // slots.
    EXPECT_EQ(fake->cams[7].prepared, 1);
    EXPECT_TRUE(state().armedForRemote);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_TRUE(boxes.Texts()[0].startsWith(QStringLiteral("C898 ZMU and Morvexa Kestrova out of synch.")));
    // Again: every camera armed, so this disarms.
    fake->cams[0].recordLine = false;
    // The same command arms or disarms depending on the present state. The record line was lowered
    // first, and this time C136 is the only entry.
    frame->ToggleRemoteArm();
    EXPECT_EQ(Codes(), QStringList{QStringLiteral("C136")});
    EXPECT_FALSE(fake->cams[0].armed || fake->cams[1].armed);
    EXPECT_FALSE(state().armedForRemote);
}

TEST_F(SyncFrame, ArmingForTheStartConditionsNamesTheFilesUnlessEverythingRecords)
{
    const struct {
        int sources;
        bool recording;
        RecordingControl control;
        // The argument expected from naming the files: -1 for two cameras, the slot itself for
        // one, and no call at all when everything already records.
        QList<int> named;
        // Arming logs C224 only under Standalone with something left to start. The Linked case
        // arms silently, as does the one already recording.
        QStringList codes;
    } cases[] = {
        {2, false, RecordingControl::Standalone, {-1}, {QStringLiteral("C224")}},
        {1, false, RecordingControl::Standalone, {0}, {QStringLiteral("C224")}},
        {1, false, RecordingControl::Linked, {0}, {}},
        {2, true, RecordingControl::Standalone, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sources << " " << c.recording);
        state().setup.control = c.control;
        // The fake lives through all the cases, so names asked for in the previous one have to be
        // dropped.
        fake->named.clear();
        for (int i = 0; i < 8; ++i) {
            fake->cams[size_t(i)].cameraOn = i < c.sources;
            fake->cams[size_t(i)].recording = c.recording;
        }
        frame->ToggleConditionsArm();
        EXPECT_TRUE(state().tracking->IsArmedForRemoteControl());
        EXPECT_TRUE(fake->cams[0].conditionsArmed);
        // As vectors: Qt's own comparison of two empty lists hands memcmp null pointers.
        EXPECT_EQ(std::vector<int>(fake->named.begin(), fake->named.end()),
                  std::vector<int>(c.named.begin(), c.named.end()));
        EXPECT_EQ(Codes(), c.codes);
        // The second toggle disarms, which also leaves the frame disarmed for the next case. C136
        // is logged here in every case, even where arming logged nothing.
        frame->ToggleConditionsArm();
        EXPECT_FALSE(state().tracking->IsArmedForRemoteControl());
        EXPECT_FALSE(fake->cams[0].conditionsArmed);
        EXPECT_EQ(Codes(), QStringList{QStringLiteral("C136")});
        EXPECT_EQ(messages.last(), QStringLiteral("Remote control disabled"));
    }
}

TEST_F(SyncFrame, ArmingWithoutTheRecordingFolderStopsAtItsBox)
{
    ClockedCamera();
    // Scratch creates only the folder "gone"; "missing" inside it is never made, so the path is
    // well formed but does not exist.
    fake->cams[0].folder = QDir(Scratch(QStringLiteral("gone"))).filePath(QStringLiteral("missing"));
    platform::MessageBoxScript boxes;
    frame->ToggleRemoteArm();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Texts()[0], QStringLiteral("C900 Recording folder doesn't exist. Please choose another folder."));
    EXPECT_FALSE(fake->cams[0].armed);
    // The box text carries C900, but nothing goes to the log, and the camera stays disarmed.
    EXPECT_TRUE(Codes().isEmpty());
}

TEST_F(SyncFrame, PostedNoticesReachTheirHandlers)
{
    const struct {
        // For WM_USER + 4 the values 0, 1 and 2 give C127, C129 and C128 in that order, and the
        // card mode decides on the box: value 2 shows one in mode 1 and none in mode 0. Values
        // outside the known ones are ignored without an entry.
        int msg;
        intptr_t wParam;
        int32_t mode;
        const char* code;  // null: nothing logged
        bool box;
    } cases[] = {
        {platform::WM_USER + 4, 0, 1, "C127", true},   {platform::WM_USER + 4, 1, 1, "C129", true},
        {platform::WM_USER + 4, 2, 1, "C128", true},   {platform::WM_USER + 4, 2, 0, "C128", false},
        {platform::WM_USER + 4, 3, 1, nullptr, false}, {platform::WM_USER + 16, 0, 0, "C984", true},
        {platform::WM_USER + 16, 1, 0, "C985", true},  {platform::WM_USER + 16, 2, 0, "C986", true},
        {platform::WM_USER + 16, 3, 0, nullptr, false}, {platform::WM_USER + 3, 3, 0, "C901", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.msg << " " << c.wParam);
        state().setup.ioCardMode = c.mode;
        platform::MessageBoxScript boxes;
        platform::PostMessage(frame.get(), c.msg, c.wParam, 0);
        // Posting only queues the notice. This delivers what is queued for the frame before it
        // returns, so the checks below need no waiting.
        QCoreApplication::sendPostedEvents(frame.get());
        EXPECT_EQ(Codes(), c.code ? QStringList{QLatin1String(c.code)} : QStringList{});
        ASSERT_EQ(boxes.Count(), c.box ? 1 : 0);
        if (c.box) {
            EXPECT_TRUE(boxes.Texts()[0].startsWith(QLatin1String(c.code) + QLatin1Char(' ')));
        }
    }
    // 0 and 1 only set the clock-present flag.
    platform::PostMessage(frame.get(), platform::WM_USER + 3, 0, 0);
    QCoreApplication::sendPostedEvents(frame.get());
    // The flag is tested in both directions, so the second notice has to change it and cannot pass
    // on a value that was there before.
    EXPECT_FALSE(state().tracking->IsClockPresent());
    platform::PostMessage(frame.get(), platform::WM_USER + 3, 1, 0);
    QCoreApplication::sendPostedEvents(frame.get());
    EXPECT_TRUE(state().tracking->IsClockPresent());
    EXPECT_TRUE(Codes().isEmpty());
}

TEST_F(SyncFrame, TheModulesFileNameAndTimeZeroAreLoggedAndHandedOn)
{
    ClockedCamera();
    fake->cams[0].linkName = QStringLiteral("rec0042.dat");
    // Written straight into the link, in place of a module, before the handler is called to pick
    // it up.
    GetAcquisitionLink().timeZero = 1234567;
    frame->OnModuleFileName();
    frame->OnModuleTimeZero();
    EXPECT_EQ(Codes(), (QStringList{QStringLiteral("C186"), QStringLiteral("C187")}));
    // Fixed indexes work because this is the test's first slice, so messages holds just these two
    // entries. With no client library connected, the texts name the Tallisyn Server.
    EXPECT_EQ(messages[0], QStringLiteral("File name rec0042.dat received from Tallisyn Server to rename temp files at the end of recording; its "
                             "extension \".dat\" is not part of the files' names (rec0042.AVI)"));
    EXPECT_EQ(messages[1], QStringLiteral("Recording time zero 1234567 received from Tallisyn Server"));
    EXPECT_EQ(fake->applied, QStringList{QStringLiteral("rec0042.dat")});
    // The name counts as received for every slot, although only one camera is on.
    for (bool f : state().remoteNameReceived)
        EXPECT_TRUE(f);
}

TEST_F(SyncFrame, RemoteIndicatorsFollowTheLinesAndLogOnlyWhileArmedAndRecording)
{
    ClockedCamera();
    fake->cams[0].recording = true;
    int redraws = 0;
    // Counts how often the indicators are reported as changed: once for the pause line going up,
    // once for the switch from pause to record, and not for the third update, where nothing
    // changed.
    state().indicatorsChanged = [&] { ++redraws; };
    fake->cams[0].pauseLine = true;
    frame->UpdateRemoteIndicators();
    EXPECT_EQ(state().pauseIndicator, QStringLiteral(" P "));
    EXPECT_TRUE(Codes().isEmpty());  // not armed
    state().armedForRemote = true;
    fake->cams[0].pauseLine = false;
    fake->cams[0].recordLine = true;
    frame->UpdateRemoteIndicators();
    EXPECT_EQ(Codes(), QStringList{QStringLiteral("C139")});
    // The blank indicator is three spaces, as wide as " P " and " R ".
    EXPECT_EQ(state().pauseIndicator, QStringLiteral("   "));
    EXPECT_EQ(state().recordIndicator, QStringLiteral(" R "));
    frame->UpdateRemoteIndicators();
    EXPECT_EQ(redraws, 2);
}

// The server's messages through the real socket, from the simulated server
// the frame found running and registered with.
class SyncFrameWithServer : public SyncFrame {
protected:
    void SetUp() override
    {
        // Has to come before the base SetUp, which reads the flag when it installs the card and
        // builds the frame on it.
        installCard = true;
        SyncFrame::SetUp();
        ClockedCamera();
    }
    void TearDown() override
    {
        // The server is stopped while the frame still exists, and only then is the frame torn
        // down.
        sim.reset();
        SyncFrame::TearDown();
    }
    // The name serves twice: as the program the simulator runs under, which decides the kind of
    // link the frame looks for, and as the scratch folder.
    void StartServer(const char* name)
    {
        sim = std::make_unique<synctest::AcqSimulator>(QString::fromLatin1(name),
                                                        Scratch(QString::fromLatin1(name)));
        ASSERT_TRUE(sim->IsStarted());
        // The process table is the machine's: only this test's server counts,
        // and it is found there under its name.
        const QString exe = QString::fromLatin1(name) + QStringLiteral(".exe");
        // The name is captured by value because the frame calls this long after StartServer has
        // returned. Both conditions are needed: the right name, and a process that is really
        // running.
        state().isProcessRunning = [exe](const QString& n) { return n == exe && IsProcessRunning(n); };
    }
    // Sends a command and handles what reaches the frame until it logged
    // something (the server may wait for the frame to read).
    QStringList Send(const QString& command)
    {
        sim->Post(command);
        QStringList codes;
        // Stops at the first slice that is not empty, so entries logged in a later round go to the
        // next call. On a timeout the list comes back empty and the caller's comparison fails.
        PumpSyncUntil([&] {
            codes += Codes();
            return !codes.isEmpty();
        });
        return codes;
    }
    std::unique_ptr<synctest::AcqSimulator> sim;
};

TEST_F(SyncFrameWithServer, TheClientLibraryLinkCarriesNamesTimeZeroAndClockNotices)
{
    StartServer("Quenlith");
    ASSERT_TRUE(GetDioCard().IsFound());
    ASSERT_GT(GetDioCard().GetMeasuredClockRate(), 0.0);
    frame->ConnectAcquisitionClient();
    EXPECT_TRUE(Codes().isEmpty());
    // The server called Quenlith leads to the client library link; ZorvControl, in the next test,
    // leads to the device module. A successful connection logs nothing.
    EXPECT_EQ(GetAcquisitionLink().kind.load(), kLinkClientLibrary);
    EXPECT_TRUE(GetAcquisitionLink().connected.load());
    ASSERT_TRUE(sim->WaitFor(QStringLiteral("registered ")));
    // The main window's socket is for this user only.
    const QString path = state().copyData->FullServerName();
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    // Once only.
    frame->ConnectAcquisitionClient();
    // The second call must not register again. Proving that something does not arrive costs the
    // whole wait, so it is kept to 300 ms.
    EXPECT_FALSE(sim->WaitFor(QStringLiteral("registered "), 300));

    EXPECT_EQ(Send(QStringLiteral("name rec0042.dat")), QStringList{QStringLiteral("C186")});
    EXPECT_EQ(messages.last(), QStringLiteral("File name rec0042.dat received from Zorvan Server to rename temp files at the end of recording; its "
                             "extension \".dat\" is not part of the files' names (rec0042.AVI)"));
    EXPECT_EQ(fake->applied, QStringList{QStringLiteral("rec0042.dat")});

    // 0x0102030405060708: the upper three bytes are dropped.
    fake->cams[2].cameraOn = true;
    // The lower five bytes, 0x0405060708, are 17264150280, and that is the value logged and
    // offered. It goes to the switched-on slots 0 and 2, while slot 1 keeps its 0.
    EXPECT_EQ(Send(QStringLiteral("zero 72623859790382856")), QStringList{QStringLiteral("C185")});
    EXPECT_EQ(messages.last(), QStringLiteral("Recording time zero 17264150280 received from Zorvan Server"));
    EXPECT_EQ(fake->cams[0].offered, 17264150280u);
    EXPECT_EQ(fake->cams[2].offered, 17264150280u);
    EXPECT_EQ(fake->cams[1].offered, 0u);

    // A name longer than a recording name may be is refused whole, not cut
    // into a name the acquisition system never sent.
    const QString longName(300, QLatin1Char('a'));
    EXPECT_EQ(Send(QStringLiteral("name ") + longName), QStringList{QStringLiteral("C177")});
    EXPECT_TRUE(messages.last().contains(QStringLiteral("it is 300 characters long"))) << messages.last().toStdString();
    EXPECT_EQ(fake->applied, QStringList{QStringLiteral("rec0042.dat")});

    // Messages without what they need are refused, the link stays.
    EXPECT_EQ(Send(QStringLiteral("raw 60 0 0")), QStringList{QStringLiteral("C899")});
    // The numbers after "raw" are the message kind, its size in bytes and a third value. Here kind
    // 61 comes with three bytes, and before it kind 60 came with none.
    EXPECT_EQ(Send(QStringLiteral("raw 61 3 1")), QStringList{QStringLiteral("C899")});
    // A message of a kind the frame does not know is named and left alone.
    EXPECT_EQ(Send(QStringLiteral("raw 62 4 65")), QStringList{QStringLiteral("C899")});
    EXPECT_EQ(messages.last(), QStringLiteral("Message 62 of 4 bytes from Zorvan Server ignored"));
    EXPECT_EQ(fake->applied.size(), 1);

    platform::MessageBoxScript boxes;
    EXPECT_EQ(Send(QStringLiteral("clock 2")).front(), QStringLiteral("C900"));
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_TRUE(boxes.Texts()[0].contains(QStringLiteral("absent for 2 seconds")));
    // The 3 is a code and not a number of seconds: it reports the clock as back, just as value 3
    // of WM_USER + 3 does.
    EXPECT_EQ(Send(QStringLiteral("clock 3")), QStringList{QStringLiteral("C901")});

    // A size far over the bound is judged before its bytes are read: the
    // connection ends, the frame keeps listening.
    EXPECT_EQ(Send(QStringLiteral("raw 60 1048576 97")), QStringList{QStringLiteral("C899")});
    EXPECT_TRUE(messages.last().contains(QStringLiteral("1048576")));
    // The server sees its connection end, while the check below shows that the frame's own socket
    // still accepts new ones.
    EXPECT_TRUE(sim->WaitFor(QStringLiteral("gone")));
    EXPECT_TRUE(state().copyData->IsListening());
    EXPECT_EQ(fake->applied.size(), 1);
}

// The module as it is installed, beside the program (the test program's
// copy); a damaged one leaves the link unconnected with C981 and its box.
TEST_F(SyncFrameWithServer, TheInstalledDeviceModuleIsLoadedWhenZorvControlRuns)
{
    const struct {
        // The installed module has to be the first case: the override set for the other one stays
        // in the frame's state and is not taken back.
        const char* module;  // null: the installed one
        int32_t kind;
        QStringList codes;
        int boxes;
    } cases[] = {
        {nullptr, kLinkDeviceModule, {}, 0},
        {"KestrovaNoSend.so", kLinkNone, {QStringLiteral("C981")}, 1},
    };
    StartServer("ZorvControl");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module ? c.module : "installed");
        // One frame and one server serve both cases, so the link is cleared and the pending check
        // set again; otherwise the second case would find the first one's connection.
        GetAcquisitionLink().Reset();
        state().clientCheckPending = true;
        if (c.module)
            state().deviceClientModule = [&c] { return QStringLiteral(MORVEXA_BIN_DIR "/") + QLatin1String(c.module); };
        platform::MessageBoxScript boxes;
        frame->ConnectAcquisitionClient();
        EXPECT_EQ(GetAcquisitionLink().kind.load(), c.kind);
        EXPECT_EQ(Codes(), c.codes);
        EXPECT_EQ(boxes.Count(), c.boxes);
        // The check is used up even when the module fails to load, so a damaged one is reported
        // once and not tried again at each activation.
        EXPECT_FALSE(state().clientCheckPending);
    }
}

TEST_F(SyncFrameWithServer, NothingConnectsInTestModeWithoutAClockedCameraOrWithoutAServer)
{
    const struct {
        bool testMode;
        bool clocked;
        QStringList codes;
    } cases[] = {
        {true, true, {}},
        {false, false, {}},
        {false, true, {QStringLiteral("C979")}},  // neither program runs
    };
    // No server is started in this test, and this keeps programs running on the machine from being
    // found. Only the third case gets as far as looking, which is why it alone logs C979.
    state().isProcessRunning = [](const QString&) { return false; };
    for (const auto& c : cases) {
        state().clientCheckPending = true;
        state().testMode = c.testMode;
        fake->clocked = c.clocked;
        frame->ConnectAcquisitionClient();
        EXPECT_EQ(GetAcquisitionLink().kind.load(), kLinkNone);
        EXPECT_EQ(Codes(), c.codes);
    }
}

TEST_F(SyncFrame, TheExternalEquipmentChoiceSetsTheCardFlagsAndIsLogged)
{
    const struct {
        const char* name;
        // The order matters for the dialog below: the last case leaves the flags at 0, so the 3
        // expected afterwards can only come from the dialog's choice.
        int32_t flags;
    } cases[] = {{"External equipment controlled by Sarnel", 3}, {"Zorvan ZMU", 0}};
    for (const auto& c : cases) {
        frame->ApplyEquipment(QString::fromLatin1(c.name));
        EXPECT_EQ(GetDioCard().GetEquipmentFlags(), c.flags);
        EXPECT_EQ(Codes(), QStringList{QStringLiteral("C106")});
        EXPECT_EQ(messages.last(), QStringLiteral("External equipment now configured as \"%1\"").arg(QLatin1String(c.name)));
        // The choice is also stored in the profile, which SetUp clears so that it does not reach
        // the next test's frame.
        EXPECT_EQ(platform::GetProfileString(QStringLiteral("Config"), QStringLiteral("Equipment")), QLatin1String(c.name));
    }
    // Through the File menu's command: the dialog, the second entry, OK.
    QTimer::singleShot(0, [] {
        // The timer fires inside the dialog's own event loop, when the dialog is the active modal
        // widget. It has to be started before the command, which does not return until the dialog
        // closes.
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->findChild<QComboBox*>(QStringLiteral("1423"))->setCurrentIndex(1);
        dlg->accept();
    });
    EXPECT_TRUE(frame->OnCommand(CMainFrame::kExternalEquipmentCommand));
    EXPECT_EQ(GetDioCard().GetEquipmentFlags(), 3);
    EXPECT_EQ(state().equipmentName, QStringLiteral("External equipment controlled by Sarnel"));
}

TEST(EquipmentDialog, ANameOutsideTheListSelectsNothingAndOkKeepsIt)
{
    const struct {
        const char* current;
        int selected;
    } cases[] = {{"Zorvan ZMU", 0}, {"External equipment controlled by Sarnel", 1}, {"Tallisyn breakout box", -1}};
    for (const auto& c : cases) {
        CEquipmentDlg dlg;
        // Set before exec() so that the dialog can select the matching entry. A name not in the
        // list gives index -1, and OK must then leave this string as it was.
        dlg.m_strChosen = QString::fromLatin1(c.current);
        // Queued now and run once exec() starts processing events, which closes the dialog with OK
        // without anyone choosing an entry.
        QTimer::singleShot(0, &dlg, &QDialog::accept);
        EXPECT_EQ(dlg.exec(), QDialog::Accepted);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("External Equipment"));
        ASSERT_EQ(dlg.Combo()->count(), 2);
        EXPECT_EQ(dlg.Combo()->itemText(0), QStringLiteral("Zorvan ZMU"));
        EXPECT_EQ(dlg.Combo()->currentIndex(), c.selected);
        EXPECT_EQ(dlg.m_strChosen, QString::fromLatin1(c.current));
    }
}

}  // namespace

TEST_F(SyncFrame, TheStatusTimerRunsTheWatchdogOnlyOnceTheFirstActivationLookedForTheServer)
{
    ClockedCamera();
    platform::MessageBoxScript boxes;
    // In test mode the call below returns without a link, but the look for the server still counts
    // as done, and that is what lets the timer start the watchdog.
    state().testMode = true;  // nothing to connect to
    // Before the first activation the status timer has nothing to watch.
    for (int i = 0; i < 40; ++i)
        frame->OnTimer(FrameTimer::kStatus);
    EXPECT_FALSE(Codes().contains(QStringLiteral("C900")));
    // Forty ticks are more than the 32 misses needed, so a watchdog that was running would have
    // counted or reported by now.
    EXPECT_EQ(state().tracking->GetClockMissCount(), 0);
    frame->ConnectAcquisitionClient();
    frame->OnTimer(FrameTimer::kStatus);  // frame 100 seen for the first time
    Codes();
    // One watchdog check per tick: 31 misses report nothing, the 32nd C900.
    for (int i = 0; i < 31; ++i)
        frame->OnTimer(FrameTimer::kStatus);
    EXPECT_FALSE(Codes().contains(QStringLiteral("C900")));
    frame->OnTimer(FrameTimer::kStatus);
    // Counted by code instead of comparing the whole list, so other entries from the timer's work
    // do not matter, only that C900 comes exactly once.
    EXPECT_EQ(Codes().count(QStringLiteral("C900")), 1);
    EXPECT_EQ(boxes.Count(), 1);
}
