/*
 * Runs a port-mapped digital I/O card from an interrupt thread, a 1 ms pulse timer and the
 * callers, which share one lock for line states, port images and sync rows. An interrupt samples
 * the record and pause lines from port C and either moves queued words out on ports A and B or
 * updates the per-source pulse and level bits; the timer ends pulses the interrupts began. SetMode
 * comes first, then Detect, which accepts a card only for that mode, then Start, which programs
 * the counters and starts the interrupt thread. Close ends both threads before it releases the
 * card.
 */
#include "sync/DioCard.h"

#include <QObject>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/ZorvLog.h"
#include "devices/aiowdm/Aiowdm.h"
#include "platform/PostMessage.h"
#include "platform/TickClock.h"

namespace {

constexpr int kIrqErrorMessage = platform::WM_USER + 16;

// Register offsets from the base port.
constexpr uint32_t kPortA = 0, kPortB = 1, kPortC = 2, kControl8255 = 3;
constexpr uint32_t kClose = 13, kEquipment = 14, kMode1Reset = 15;
constexpr uint32_t kCounter0 = 16, kControl8254 = 19;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool InSlot(int32_t slot) { return slot >= 0 && slot < kSyncOutputRowCount; }

}  // namespace

// Both threads call back into this object, so they must have ended before its members go. The card
// itself is released by Close, not here.
DioCard::~DioCard() { Stop(); }

// Must precede Detect, which checks the card's id against this mode. The interrupt thread keeps
// its own copy because the first interrupt changes it from 0 to 2 while mode_ stays as set.
void DioCard::SetMode(int32_t mode)
{
    mode_ = mode;
    irqMode_ = mode;
}

void DioCard::SetNotifyWindow(QObject* window) { notifyWindow_ = window; }

// The driver's no-card value becomes 0, so without a card both input lines read low and a counter
// read gives 0.
uint8_t DioCard::In(uint32_t offset)
{
    const uint16_t v = aiowdm::InPortB(basePort_ + offset);
    return v == aiowdm::kNoCardValue ? 0 : uint8_t(v);
}

void DioCard::Out(uint32_t offset, uint8_t value) { aiowdm::OutPortB(basePort_ + offset, value); }

// The 8254 takes a 16-bit count through an 8-bit register, so the control byte goes first, then
// the low byte, then the high byte. A count of 0 stands for the full 65536.
void DioCard::ProgramCounter(int counter, uint8_t control, uint32_t count)
{
    Out(kControl8254, control);
    Out(kCounter0 + uint32_t(counter), uint8_t(count & 0xFF));
    Out(kCounter0 + uint32_t(counter), uint8_t((count >> 8) & 0xFF));
}

bool DioCard::AcceptsMode(uint32_t id, int32_t mode)
{
    if (id == kIdBnc)
        return mode == kIoCardBncBox;
    if (id == kIdA || id == kIdB)
        return mode == kIoCardHvqsClock || mode == kIoCardZmu1kHz;
    return false;
}

// Asks about card 0, as Detect does, but leaves the object's state alone, so it can be called
// before SetMode.
bool DioCard::InstalledCardId(uint32_t* id)
{
    if (aiowdm::GetNumCards() < 1)
        return false;
    uint32_t base = 0, nameSize = 256;
    char name[256] = {};
    return aiowdm::QueryCardInfo(0, id, &base, &nameSize, name) == aiowdm::kErrorSuccess;
}

bool DioCard::Detect()
{
    found_ = false;
    if (aiowdm::GetNumCards() < 1)
        return false;
    cardIndex_ = 0;
    uint32_t id = 0, base = 0, nameSize = 256;
    char name[256] = {};
    if (aiowdm::QueryCardInfo(0, &id, &base, &nameSize, name) != aiowdm::kErrorSuccess)
        return false;
    deviceId_ = id;
    basePort_ = base;
    cardName_ = name;
    if (id == kIdBnc && AcceptsMode(id, mode_)) {
        family_ = 1;
        found_ = true;
        aiowdm::ForgetIRP(0);
        // The timer only ends sync pulses, which this family alone drives. Its failure is logged
        // but does not fail the detection. The IsRunning test lets Detect be repeated without
        // starting a second timer.
        if (!pulseTimer_.IsRunning() &&
            !pulseTimer_.StartMs("IoCardPulse", 1, [this] { PulseTimerTick(); }, platform::ThreadPriority::Highest))
            ZORV_LOG("", "The I/O card's pulse timer could not be started; sync pulses stay on");
    } else if ((id == kIdA || id == kIdB) && AcceptsMode(id, mode_)) {
        family_ = 0;
        found_ = true;
        aiowdm::ForgetIRP(0);
    }
    return found_;
}

void DioCard::Start()
{
    if (!found_)
        return;
    if (mode_ == kIoCardHvqsClock) {
        Out(kControl8255, 0x81);
        Out(kControl8255, 0x01);
        ProgramCounter(2, 0xB4, 0);
        ProgramCounter(1, 0x74, 0);
        // The measurement uses counter 0 and blocks for at least 50 ms, at most about 3 s;
        // counters 1 and 2 get their working counts after it.
        clockRate_ = MeasureClock();
        ProgramCounter(2, 0xB4, 17);
        ProgramCounter(1, 0x74, 49);
        Out(kEquipment, 1);
        StartInterruptThread();
        // With the first divisor at 1 the product GetTicksPerFrame returns is the period itself,
        // 33333, the same value the words below send to the other side.
        divisor1_ = 1;
        divisor2_ = 33333;
        SendFramePeriodWords(33333);
    } else if (mode_ == kIoCardZmu1kHz && family_ == 0) {
        Out(kControl8255, 0x81);
        Out(kControl8255, 0x01);
        ProgramCounter(2, 0xB4, 10);
        ProgramCounter(1, 0x74, 100);
        Out(kPortA, 0);
        Out(kPortB, 0);
        Out(kPortC, 0);
        {
            // The images must agree with the ports just cleared, and the interrupt thread started
            // below works from them.
            platform::CSLock guard(GetIoCardLock());
            portAImage_ = portBImage_ = 0;
            interruptCount_ = 0;
        }
        Out(kMode1Reset, 0);
        Out(kEquipment, (equipmentFlags_ & 2) ? 2 : 1);
        StartInterruptThread();
    } else if (mode_ == kIoCardBncBox && family_ == 1) {
        Out(kControl8255, 0x89);
        Out(kPortA, 0);
        Out(kPortB, 0);
        {
            // UpdateSyncOutputs writes a port only when its image changes, so an image that
            // differed from the cleared port would leave a line at the wrong level.
            platform::CSLock guard(GetIoCardLock());
            portAImage_ = portBImage_ = 0;
        }
        // The box's 1 MHz clock is measured as the acquisition system's is
        // (counter 0; the triggers use counters 1 and 2): without it the
        // start-up took a running box for a missing clock.
        clockRate_ = MeasureClock();
        ProgramTriggerCounters(30);
        Out(kEquipment, 255);
        StartInterruptThread();
    }
}

void DioCard::StartInterruptThread()
{
    if (irqThread_.IsRunning())
        return;
    // Both flags are set before the thread starts, since it reads the first and sets the second
    // when it ends; setting them later could overwrite its own report.
    stopping_ = false;
    irqThreadDone_ = false;
    if (!irqThread_.Start("IoCardIrq", [this](platform::NamedThread&) { InterruptThreadMain(); })) {
        irqThreadDone_ = true;
        ZORV_LOG("", "The I/O card's interrupt thread could not be created; the card's inputs are not sampled");
        return;
    }
    started_ = true;
}

void DioCard::InterruptThreadMain()
{
    while (aiowdm::WaitForIRQ(0))
        OnInterrupt();
    // The error is read straight after the failed wait, before another call can replace it. A stop
    // requested by Stop is expected and posts nothing.
    const uint32_t error = aiowdm::LastError();
    if (!stopping_.load()) {
        const int code = error == aiowdm::kErrorOperationAborted ? kIrqAborted
                         : error == aiowdm::kErrorInvalidFunction ? kIrqPending
                                                                   : kIrqOtherError;
        platform::PostMessage(notifyWindow_.data(), kIrqErrorMessage, code, 0);
    }
    started_ = false;
    irqThreadDone_ = true;
}

void DioCard::OnInterrupt()
{
    const int32_t mode = irqMode_.load();
    if (mode == kIoCardHvqsClock || mode == kIoCardBncBox) {
        OnIrqEdges();
        // Modes 0 and 2 share this branch, so the change does not alter how later interrupts are
        // handled; it lets GetIrqMode show that a mode 0 card has delivered one.
        irqMode_ = kIoCardBncBox;
        if (family_ == 1) {
            platform::CSLock guard(GetIoCardLock());
            UpdateSyncOutputs();
        }
    } else if (mode == kIoCardZmu1kHz) {
        OnIrqStrobe();
    }
}

// Turns line levels into edges by comparing them with the stored state, so a line held high acts
// once. The caller holds the card lock. An unarmed rising record edge still updates the state but
// neither stamps the start nor resets the count. A falling pause edge overwrites the start time,
// so after a pause it marks the resumption.
void DioCard::SampleLines(uint8_t portC, bool stamps, bool resetCountOnRecordEdge)
{
    const int64_t now = stamps ? platform::PerfCounter() : 0;
    const bool record = (portC & 0x04) != 0, pause = (portC & 0x02) != 0;
    if (record && recordLine_ == 0) {
        if (recordEdgeArmed_) {
            if (stamps)
                startTime_ = now;
            if (resetCountOnRecordEdge)
                interruptCount_ = 0;
        }
        // The state is kept as 2 rather than 1, the same bit GetInputLines reports for the record
        // line.
        recordLine_ = 2;
    } else if (!record && recordLine_ == 2) {
        if (stamps)
            stopTime_ = now;
        recordLine_ = 0;
    }
    if (pause && pauseLine_ == 0) {
        if (stamps)
            pauseTime_ = now;
        pauseLine_ = 1;
    } else if (!pause && pauseLine_ == 1) {
        if (stamps)
            startTime_ = now;
        pauseLine_ = 0;
    }
}

void DioCard::OnIrqEdges()
{
    platform::CSLock guard(GetIoCardLock());
    SampleLines(In(kPortC), true, false);
}

// Each queued word takes two interrupts: the first puts out the data with bit 7 of port B low, the
// second raises that bit as the strobe and moves on, so the data is stable before the strobe. Ten
// words take 20 interrupts; the next one clears both ports. Bit 15 of a word is masked off because
// the strobe uses its place.
void DioCard::OnIrqStrobe()
{
    platform::CSLock guard(GetIoCardLock());
    ++interruptCount_;
    if (wordsLeft_ <= 0) {
        portAImage_ = portBImage_ = 0;
    } else if (strobePhase_ == 1) {
        const uint16_t w = strobeQueue_[size_t(strobeIndex_)];
        portAImage_ = uint8_t(w & 0xFF);
        portBImage_ = uint8_t((w >> 8) & 0x7F);
        strobePhase_ = 0;
    } else {
        portBImage_ = uint8_t(portBImage_ | 0x80);
        ++strobeIndex_;
        --wordsLeft_;
        strobePhase_ = 1;
    }
    Out(kPortA, portAImage_);
    Out(kPortB, portBImage_);
    SampleLines(In(kPortC), false, true);
}

// Works on the images and writes a port only if its byte changed. The caller holds the card lock.
// With 9 frames between pulses, a counter at 9 gives a pulse and goes to 0, the next nine
// interrupts raise it to 9 and the tenth pulses again.
void DioCard::UpdateSyncOutputs()
{
    const uint8_t oldA = portAImage_, oldB = portBImage_;
    for (int i = 0; i < kSyncOutputRowCount; ++i) {
        SyncOutputRow& r = rows_[size_t(i)];
        if (!r.sourceOn)
            continue;
        const uint8_t bit = uint8_t(1u << i);
        if (r.recordLevel) {
            if (r.recording && !r.recordLevelState) {
                r.recordLevelState = true;
                portBImage_ |= bit;
            } else if (!r.recording && r.recordLevelState) {
                r.recordLevelState = false;
                portBImage_ = uint8_t(portBImage_ & ~bit);
            }
        }
        if (r.syncPulse) {
            if (r.recording) {
                if (r.frameCounter >= r.framesBetweenPulses) {
                    r.frameCounter = 0;
                    r.pulseActive = true;
                    r.pulseTicks = 1;
                    portAImage_ |= bit;
                } else {
                    ++r.frameCounter;
                }
            } else if (r.pulseActive) {
                // Recording ended during a pulse: the line drops now instead of waiting for the
                // timer.
                r.frameCounter = r.framesBetweenPulses;
                r.pulseActive = false;
                portAImage_ = uint8_t(portAImage_ & ~bit);
            }
        }
    }
    if (portAImage_ != oldA)
        Out(kPortA, portAImage_);
    if (portBImage_ != oldB)
        Out(kPortB, portBImage_);
}

void DioCard::PulseTimerTick()
{
    platform::CSLock guard(GetIoCardLock());
    bool ended = false;
    for (int i = 0; i < kSyncOutputRowCount; ++i) {
        SyncOutputRow& r = rows_[size_t(i)];
        if (!r.pulseActive)
            continue;
        // A pulse starts with 1 tick; the first timer tick makes it 2 and the second ends it, so
        // it lasts between one and two timer periods, depending on where in a period it began.
        if (r.pulseTicks != 2) {
            ++r.pulseTicks;
        } else {
            portAImage_ = uint8_t(portAImage_ & ~(1u << i));
            r.pulseTicks = 0;
            r.pulseActive = false;
            ended = true;
        }
    }
    if (ended)
        Out(kPortA, portAImage_);
}

// The counter runs down, so a larger end value means it wrapped: from 100 to 65000 is 100 + 65536
// - 65000 = 636 counts. More than one wrap cannot be seen.
uint32_t DioCard::ElapsedCounts(uint32_t start, uint32_t end)
{
    return start >= end ? start - end : start + 65536u - end;
}

// Returns counts per second: 50,000 counts over 0.05 s give 1,000,000. The result is 0.0 when the
// counter does not move or no step was usable within 3 s, which IsClockRunning takes as no clock.
double DioCard::MeasureClock()
{
    Out(kControl8254, 0x34);
    Out(kCounter0, 0xFF);
    Out(kCounter0, 0xFF);
    // A read of counter 0 with the time just before and after it: the
    // counter was latched somewhere between the two.
    struct Read {
        uint32_t value;
        int64_t before, after;
        int64_t Middle() const { return before + (after - before) / 2; }
    };
    auto readCounter0 = [this] {
        Read r{};
        r.before = platform::PerfCounter();
        // Latching freezes the count, so the two byte reads, low then high, belong to one moment
        // although the counter runs on.
        Out(kControl8254, 0x00);
        const uint32_t lo = In(kCounter0);
        const uint32_t hi = In(kCounter0);
        r.after = platform::PerfCounter();
        r.value = lo | (hi << 8);
        return r;
    };
    // Counter 0 is 16 bits: at the card's 1 MHz it wraps after 65 ms, so two
    // reads much further apart cannot tell how many turns passed. The clock
    // is counted over short steps until 50 ms are taken; a step is left out
    // when a read of it was held up (a loaded machine) or it lasted too long,
    // so that late reads cost time, never the measurement.
    const int64_t tightRead = platform::SecondsToPerfCounts(0.002);
    const int64_t longestStep = platform::SecondsToPerfCounts(0.030);
    const int64_t wanted = platform::SecondsToPerfCounts(0.050);
    const int64_t giveUpAt = platform::PerfCounter() + platform::SecondsToPerfCounts(3.0);
    int64_t counted = 0;
    uint64_t counts = 0;
    Read last = readCounter0();
    while (counted < wanted && platform::PerfCounter() < giveUpAt) {
        SleepMs(5);
        const Read next = readCounter0();
        const int64_t step = next.Middle() - last.Middle();
        // Each step needs two tight reads, so one slow read drops both the step it ends and the
        // step it begins.
        if (last.after - last.before <= tightRead && next.after - next.before <= tightRead && step > 0 &&
            step <= longestStep) {
            counts += ElapsedCounts(last.value, next.value);
            counted += step;
        }
        // Moves on even after a rejected step; otherwise the next step would span the rejected
        // time too and could exceed the limit in turn.
        last = next;
    }
    return counted > 0 ? double(counts) / platform::PerfCountsToSeconds(counted) : 0.0;
}

// Sends one word from the calling thread, blocking about 20 ms: data with the strobe bit low, the
// same data with it high, then both ports cleared. Bit 15 of the word is lost to the strobe.
void DioCard::SendStrobedWord(uint16_t word)
{
    const uint8_t lo = uint8_t(word & 0xFF), hi = uint8_t((word >> 8) & 0x7F);
    Out(kPortA, lo);
    Out(kPortB, hi);
    SleepMs(10);
    Out(kPortA, lo);
    Out(kPortB, uint8_t(hi | 0x80));
    SleepMs(10);
    Out(kPortA, 0);
    Out(kPortB, 0);
}

// The period is split into two 10-bit halves, each marked by its own upper bits. For 33333 the
// high half is 32 and the low half 565, giving 0x7020 and 0x7635. With the pauses the call blocks
// for about 140 ms.
void DioCard::SendFramePeriodWords(int32_t periodUs)
{
    SendStrobedWord(uint16_t(((periodUs >> 10) & 0x3FF) | 0x7000));
    SleepMs(50);
    SendStrobedWord(uint16_t((periodUs & 0x3FF) | 0x7400));
    SleepMs(50);
}

// A rate of 30 is not listed because the fallback is its period.
int32_t DioCard::FramePeriodMicroseconds(int32_t fps)
{
    static constexpr std::pair<int32_t, int32_t> kTable[] = {
        {1, 1000000}, {5, 200000}, {10, 100000}, {15, 66667}, {20, 50000}, {25, 40000},
        {40, 25000},  {50, 20000}, {60, 16667},  {70, 14286}, {80, 12500}, {100, 10000},
        {120, 8333},  {140, 7142}, {160, 6250},  {180, 5556}, {200, 5000}};
    for (auto [rate, period] : kTable)
        if (rate == fps)
            return period;
    return 33333;
}

// The product of a pair approximates the frame period in microseconds: 100 fps gives 100 x 100 =
// 10000 exactly, while the fallback for 30 fps gives 200 x 167 = 33400 against 33333.
std::pair<int32_t, int32_t> DioCard::TriggerDivisors(int32_t fps)
{
    struct Row {
        int32_t fps, d1, d2;
    };
    static constexpr Row kTable[] = {{1, 1000, 1000}, {5, 400, 500}, {10, 400, 250}, {15, 334, 200},
                                     {20, 250, 200},  {40, 200, 125}, {50, 160, 125}, {60, 167, 100},
                                     {70, 120, 119},  {80, 125, 100}, {100, 100, 100}, {120, 92, 91},
                                     {140, 85, 84},   {160, 79, 79},  {180, 75, 75},  {200, 71, 71}};
    for (const Row& r : kTable)
        if (r.fps == fps)
            return {r.d1, r.d2};
    return {200, 167};
}

void DioCard::ProgramTriggerCounters(int32_t fps)
{
    const auto [d1, d2] = TriggerDivisors(fps);
    divisor1_ = d1;
    divisor2_ = d2;
    ProgramCounter(1, 0x76, uint32_t(d1));
    ProgramCounter(2, 0xB6, uint32_t(d2));
    Out(kControl8254, 0x46);
    Out(kControl8254, 0x86);
}

// Family 0 is told the period in strobed words, which blocks the caller while they are sent; the
// BNC box has its own trigger counters reloaded.
void DioCard::SetFrameRate(int32_t fps)
{
    if (!found_)
        return;
    if (family_ == 0 || mode_ == kIoCardHvqsClock) {
        const int32_t period = FramePeriodMicroseconds(fps);
        divisor1_ = 1;
        divisor2_ = period;
        SendFramePeriodWords(period);
    } else if (mode_ == kIoCardBncBox) {
        ProgramTriggerCounters(fps);
    }
}

// Replaces what is still queued instead of appending to it. A count of 0 empties the queue, and a
// negative count or a null list with a positive count leaves it as it was; of 12 words the first
// 10 are kept.
void DioCard::QueueStrobeWords(int32_t count, const uint16_t* words)
{
    if (count < 0 || (count > 0 && !words))
        return;
    const int32_t n = std::min(count, kStrobeQueueSize);
    platform::CSLock guard(GetIoCardLock());
    strobeIndex_ = 0;
    wordsLeft_ = n;
    std::copy(words, words + n, strobeQueue_.begin());
}

// Reports the states from the last interrupt's sample and does not read the port, so they stand
// still while no interrupts come.
uint16_t DioCard::GetInputLines()
{
    platform::CSLock guard(GetIoCardLock());
    return uint16_t((recordLine_ ? 2 : 0) | (pauseLine_ ? 1 : 0));
}

// One call arms the later rising record edges as well. Falling record edges and both pause edges
// are stamped without it.
void DioCard::ArmRecordEdge()
{
    platform::CSLock guard(GetIoCardLock());
    recordEdgeArmed_ = 1;
}

void DioCard::WritePortC(uint8_t value)
{
    if (!found_)
        return;
    platform::CSLock guard(GetIoCardLock());
    statusFlag6_ = (value & 0x40) != 0;
    statusFlag5_ = (value & 0x20) != 0;
    Out(kPortC, value);
}

// Clears the remembered bits only; port C keeps its last written value.
void DioCard::ClearOutputStateFlags()
{
    platform::CSLock guard(GetIoCardLock());
    statusFlag6_ = statusFlag5_ = false;
}

// The flags are kept even without a card, so Start can apply them in the 1 kHz mode. Only bit 1
// counts: 3 writes 2, while 0 and 1 both write 1.
void DioCard::SetEquipmentFlags(int32_t flags)
{
    equipmentFlags_ = flags;
    if (found_)
        Out(kEquipment, (flags & 2) ? 2 : 1);
}

void DioCard::StopTimer() { pulseTimer_.Stop(); }

// Must not be called with the card lock held or from the interrupt thread: the handlers take that
// lock, and the loop below waits for the thread to finish.
void DioCard::Stop()
{
    pulseTimer_.Stop();
    if (!irqThread_.IsRunning())
        return;
    // Set before the wait is cancelled, so the thread sees a requested stop and posts no error
    // message.
    stopping_ = true;
    // ForgetIRP ends a pending wait only; repeat until the thread was in its
    // wait and left.
    while (!irqThreadDone_.load()) {
        aiowdm::ForgetIRP(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    irqThread_.Join();
    started_ = false;
}

// The threads end first because they still use the card, and the closing register write needs it
// open. A second call finds found_ cleared and does not touch the card again.
void DioCard::Close()
{
    Stop();
    if (!found_)
        return;
    aiowdm::ForgetIRP(0);
    Out(kClose, 255);
    aiowdm::CloseCard(0);
    found_ = false;
    // A closed card has no clock: the next start measures its own.
    clockRate_ = 0.0;
}

// In performance-counter units, and 0 until an edge was stamped. The strobe mode takes no stamps.
// The lock keeps the read from overlapping the interrupt thread's write.
int64_t DioCard::GetStartTime() const
{
    platform::CSLock guard(GetIoCardLock());
    return startTime_;
}

int64_t DioCard::GetStopTime() const
{
    platform::CSLock guard(GetIoCardLock());
    return stopTime_;
}

int64_t DioCard::GetPauseTime() const
{
    platform::CSLock guard(GetIoCardLock());
    return pauseTime_;
}

// Counts strobe-mode interrupts since Start or, once armed, since the last rising record edge; the
// other modes do not advance it.
int32_t DioCard::GetInterruptCount() const
{
    platform::CSLock guard(GetIoCardLock());
    return interruptCount_;
}

// Returns a copy, so the caller can use it without the lock while the threads go on changing the
// row.
SyncOutputRow DioCard::GetRow(int32_t slot) const
{
    if (!InSlot(slot))
        return SyncOutputRow();
    platform::CSLock guard(GetIoCardLock());
    return rows_[size_t(slot)];
}

DioCard& GetDioCard()
{
    static DioCard card;
    return card;
}

platform::CriticalSection& GetIoCardLock()
{
    static platform::CriticalSection lock;
    return lock;
}

SyncOutputRow GetSyncOutputRow(int32_t sourceIndex) { return GetDioCard().GetRow(sourceIndex); }

void SetSyncOutputPulse(int32_t sourceIndex, bool on)
{
    GetDioCard().EditRow(sourceIndex, [on](SyncOutputRow& r) { r.syncPulse = on; });
}

void SetSyncOutputRecordLevel(int32_t sourceIndex, bool on)
{
    GetDioCard().EditRow(sourceIndex, [on](SyncOutputRow& r) { r.recordLevel = on; });
}

void SetSyncOutputPulseInterval(int32_t sourceIndex, int32_t frames)
{
    GetDioCard().EditRow(sourceIndex, [frames](SyncOutputRow& r) {
        r.framesBetweenPulses = frames;
        // A counter equal to the interval makes the next interrupt during recording pulse at once,
        // instead of first counting out the new interval.
        r.frameCounter = frames;
    });
}

void SetSyncOutputSourceOn(int32_t sourceIndex, bool on)
{
    GetDioCard().EditRow(sourceIndex, [on](SyncOutputRow& r) { r.sourceOn = on; });
}

void SetSyncOutputRecording(int32_t sourceIndex, bool recording, int32_t frameCounter)
{
    // Both fields change under one lock, so an interrupt cannot see the new recording state with
    // the old counter. Started with a counter of 0 and an interval of 9, the first pulse comes on
    // the tenth interrupt.
    GetDioCard().EditRow(sourceIndex, [=](SyncOutputRow& r) {
        r.recording = recording;
        r.frameCounter = frameCounter;
    });
}
