/*
 * Simulates one digital I/O card as process-wide state that the port, wait and test calls share
 * under one mutex. Port writes are remembered and logged, and those to the counter ports are
 * assembled into 16-bit loads. Nothing ticks: a counter's value is computed from the time since
 * its load when it is latched. A waiting thread sleeps until the next point of the interrupt grid
 * that the loads define or, in manual mode, until an interrupt is raised. Depending on the card's
 * id, loads or strobed words also set the cameras' trigger pulses.
 */
#include "devices/aiowdm/SimIoCard.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "devices/TriggerLine.h"
#include "devices/aiowdm/Aiowdm.h"

namespace aiowdm {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kErrorInvalidHandle = 6;

// A down counter. Its loads and its latched value both travel as low byte, then high byte, and
// each direction keeps its own note of which half comes next.
struct Counter {
    uint32_t load = 0;  // as written; 0 counts as 65536
    Clock::time_point loadTime{};
    bool highNext = false;
    uint8_t lowByte = 0;
    uint32_t latched = 0;
    bool latchHighNext = false;
    uint32_t Modulus() const { return load == 0 ? 65536u : load; }
};

struct Card {
    std::mutex mutex;
    // Serves both directions: waiting threads sleep on it for interrupts, aborts and closing, and
    // the test calls sleep on it until a thread waits. Hence notify_all.
    std::condition_variable cv;
    bool configured = false;
    devices::SimIoCardDesc desc;
    bool closed = false;
    std::array<uint8_t, 32> latch{};
    std::array<Counter, 3> counters{};
    // Timed interrupts fall at whole periods from here; loading counter 1 or 2 moves it.
    Clock::time_point gridOrigin = Clock::now();
    uint8_t portCInput = 0;
    bool manual = false;
    // In manual mode the interrupts still to be taken are raised - consumed.
    uint64_t raised = 0;
    uint64_t consumed = 0;
    int waiting = 0;
    uint64_t waitEntries = 0;
    bool abort = false;
    uint32_t failNext = 0;
    int latchesBeforeDelay = 0;  // the latch command that comes late (1 the next)
    uint32_t latchDelayMs = 0;
    int latchesStillLate = 0;  // after that one
    std::vector<std::pair<uint32_t, uint8_t>> writes;
    uint32_t periodHigh = 0;  // the high half of the frame period sent last
};

// The BNC control box's card triggers the cameras from its counters; the
// other cards pass the frame period on to the acquisition system, whose
// HVQS hardware triggers them from its clock.
constexpr uint32_t kBncBoxCardId = 0x0E51;
bool TriggersFromCounters(const Card& c)
{
    return c.desc.deviceId == kBncBoxCardId;
}
// Strobed words that carry the frame period (in clock counts) to the
// acquisition system: its high ten bits, then its low ten bits.
constexpr uint16_t kWordTagMask = 0x7C00, kPeriodHighTag = 0x7000, kPeriodLowTag = 0x7400;

Card& TheCard()
{
    static Card card;
    return card;
}

thread_local uint32_t t_lastError = kErrorSuccess;

// Under the card's mutex.
void EnsureConfigured(Card& c)
{
    if (c.configured)
        return;
    c.configured = true;
    c.desc = devices::LoadSimDeviceConfig().ioCard;
}

// A closed card counts as absent, so after CloseCard port accesses give kNoCardValue and new waits
// fail until Install.
bool Present(Card& c)
{
    EnsureConfigured(c);
    return c.desc.present && !c.closed;
}

// The card covers offsets 0 to 19, so 0x313 is its last port. The offset is set only when the
// result is true.
bool IsCardPort(uint32_t port, uint32_t& offset)
{
    if (port < sim::kBasePort || port >= sim::kBasePort + 20)
        return false;
    offset = port - sim::kBasePort;
    return true;
}

// Counts down from the load and wraps: with a load of 1000, 2300 counts after loading give 1000 -
// 300 = 700. A full 65536 is masked to 0, as 16 bits show it.
uint32_t CounterValue(const Card& c, int k)
{
    const Counter& ctr = c.counters[size_t(k)];
    const double elapsed = std::chrono::duration<double>(Clock::now() - ctr.loadTime).count() * c.desc.clock;
    const uint32_t m = ctr.Modulus();
    const uint64_t counts = elapsed <= 0.0 ? 0 : uint64_t(elapsed);
    return uint32_t((m - counts % m) & 0xFFFFu);
}

// The two counters are cascaded, so their counts multiply: loads of 100 and 50 at 1,000,000 counts
// per second give 5000 / 1,000,000 = 5 ms.
double InterruptPeriodSeconds(const Card& c)
{
    const double ticks = double(c.counters[1].Modulus()) * double(c.counters[2].Modulus());
    return ticks / c.desc.clock;
}

uint8_t ReadPortC(Card& c)
{
    uint8_t input = c.portCInput;
    // Opened at every read: the file may be made after the card, or written
    // anew under the same name, as a user's shell does it.
    if (!c.desc.portCFile.empty()) {
        const int fd = ::open(c.desc.portCFile.c_str(), O_RDONLY | O_CLOEXEC);
        uint8_t b = 0;
        // A missing or empty file leaves the input that SetPortCInput gave.
        if (fd >= 0 && ::pread(fd, &b, 1, 0) == 1)
            input = b;
        if (fd >= 0)
            ::close(fd);
    }
    // The upper half reads back what the program wrote and the lower half is input: a latch of
    // 0xA5 with input 0x03 reads as 0xA3.
    return uint8_t((c.latch[2] & 0xF0) | (input & 0x0F));
}

void WriteControl(Card& c, uint8_t value)
{
    const int k = (value >> 6) & 3;
    if (k == 3)
        return;  // read-back command: not used
    Counter& ctr = c.counters[size_t(k)];
    // Bits 4 and 5 at zero mean a latch command: 0x40 latches counter 1, while 0x74 programs it.
    if (((value >> 4) & 3) == 0) {
        // Freezes the value, so that the two byte reads that follow belong to one moment although
        // the counter runs on between them.
        ctr.latched = CounterValue(c, k);
        ctr.latchHighNext = false;
        return;
    }
    // Programming a counter restarts its load, so a low byte left without its high byte is
    // forgotten.
    ctr.highNext = false;
}

// A load takes effect only with its high byte: 0x10, then 0x27 give 0x2710 = 10000.
void WriteCounter(Card& c, int k, uint8_t value)
{
    Counter& ctr = c.counters[size_t(k)];
    if (!ctr.highNext) {
        ctr.lowByte = value;
        ctr.highNext = true;
        return;
    }
    ctr.highNext = false;
    ctr.load = uint32_t(ctr.lowByte) | (uint32_t(value) << 8);
    ctr.loadTime = Clock::now();
    // Counter 0 has no part in the interrupt rate. Loading either of the others restarts the grid,
    // and the trigger pulses start from the same origin as the interrupts.
    if (k != 0) {
        c.gridOrigin = ctr.loadTime;
        if (TriggersFromCounters(c))
            devices::SetTriggerPulses(
                {c.gridOrigin, devices::TriggerPeriodOf(double(c.counters[1].Modulus()) * double(c.counters[2].Modulus()),
                                                        c.desc.clock)});
    }
}

// A word the program strobed out through ports A and B (B's top bit is the
// strobe). The acquisition system takes the frame period from two of them
// and triggers the cameras at it from then on.
void TakeStrobedWord(Card& c, uint16_t word)
{
    if (TriggersFromCounters(c))
        return;
    // The high word is only remembered and the low word applies the period, so the high one must
    // come first: 0x7003, then 0x7410 give 3 * 1024 + 16 = 3088 counts.
    if ((word & kWordTagMask) == kPeriodHighTag) {
        c.periodHigh = word & 0x3FF;
    } else if ((word & kWordTagMask) == kPeriodLowTag) {
        const uint32_t counts = (c.periodHigh << 10) | (word & 0x3FF);
        devices::SetTriggerPulses({Clock::now(), devices::TriggerPeriodOf(double(counts), c.desc.clock)});
    }
}

// Reads the latched value, not the running one, so a latch command must come first. A latched
// 0x2710 reads as 0x10, then 0x27.
uint8_t ReadCounter(Card& c, int k)
{
    Counter& ctr = c.counters[size_t(k)];
    const uint8_t b = ctr.latchHighNext ? uint8_t(ctr.latched >> 8) : uint8_t(ctr.latched);
    ctr.latchHighNext = !ctr.latchHighNext;
    return b;
}

}  // namespace

uint32_t GetNumCards()
{
    Card& c = TheCard();
    std::lock_guard<std::mutex> g(c.mutex);
    return Present(c) ? 1u : 0u;
}

uint32_t QueryCardInfo(int32_t cardNum, uint32_t* deviceId, uint32_t* basePort, uint32_t* nameSize, char* name)
{
    Card& c = TheCard();
    std::lock_guard<std::mutex> g(c.mutex);
    if (cardNum != 0 || !Present(c)) {
        t_lastError = kErrorInvalidFunction;
        return kErrorInvalidFunction;
    }
    if (deviceId)
        *deviceId = c.desc.deviceId;
    if (basePort)
        *basePort = sim::kBasePort;
    static constexpr char kName[] = "Simulated ACCES digital I/O card";
    if (nameSize && name && *nameSize > 0) {
        // Leaves room for the terminator: a buffer of 10 takes 9 characters. A size of 0 is kept
        // out above because the subtraction would wrap.
        const size_t n = std::min<size_t>(*nameSize - 1, sizeof kName - 1);
        std::memcpy(name, kName, n);
        name[n] = '\0';
        *nameSize = uint32_t(n);
    }
    return kErrorSuccess;
}

uint16_t InPortB(uint32_t port)
{
    Card& c = TheCard();
    std::lock_guard<std::mutex> g(c.mutex);
    uint32_t off = 0;
    if (!Present(c) || !IsCardPort(port, off))
        return kNoCardValue;
    if (off == 2)
        return ReadPortC(c);
    if (off >= 16 && off <= 18)
        return ReadCounter(c, int(off - 16));
    return c.latch[off];
}

// Works in two locked steps. A requested delay is looked up first and slept through without the
// mutex, so that a waiting thread and other calls go on; the card is then checked again, as it may
// have been closed meanwhile.
uint16_t OutPortB(uint32_t port, uint8_t value)
{
    Card& c = TheCard();
    uint32_t delayMs = 0;
    {
        std::lock_guard<std::mutex> g(c.mutex);
        uint32_t off = 0;
        if (Present(c) && IsCardPort(port, off) && off == 19 && ((value >> 4) & 3) == 0) {
            // With nth 2 and count 3 the first latch passes, the second is late, and
            // latchesStillLate, then 2, makes the next two late.
            if (c.latchesBeforeDelay > 0) {
                if (--c.latchesBeforeDelay == 0)
                    delayMs = c.latchDelayMs;
            } else if (c.latchesStillLate > 0) {
                --c.latchesStillLate;
                delayMs = c.latchDelayMs;
            }
        }
    }
    if (delayMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    std::lock_guard<std::mutex> g(c.mutex);
    uint32_t off = 0;
    if (!Present(c) || !IsCardPort(port, off))
        return kNoCardValue;
    c.latch[off] = value;
    // The low byte is whatever port A holds, so the program writes A before it strobes with B: A
    // 0x10, then B 0xF4 give the word 0x7410.
    if (off == 1 && (value & 0x80))
        TakeStrobedWord(c, uint16_t(c.latch[0] | (uint32_t(value & 0x7F) << 8)));
    c.writes.emplace_back(off, value);
    // Drops the older half, so that a long run in which nobody takes the writes does not fill the
    // memory.
    if (c.writes.size() > 100000)
        c.writes.erase(c.writes.begin(), c.writes.begin() + 50000);
    if (off == 19)
        WriteControl(c, value);
    else if (off >= 16 && off <= 18)
        WriteCounter(c, int(off - 16), value);
    return 0;
}

// Goes round its loop after each wake-up and looks at an injected error first, then at abort or
// closing, and only then at interrupts.
bool WaitForIRQ(int32_t cardNum)
{
    Card& c = TheCard();
    std::unique_lock<std::mutex> g(c.mutex);
    if (cardNum != 0 || !Present(c)) {
        t_lastError = kErrorInvalidHandle;
        return false;
    }
    ++c.waiting;
    ++c.waitEntries;
    c.cv.notify_all();
    bool ok = false;
    for (;;) {
        if (c.failNext != 0) {
            t_lastError = c.failNext;
            c.failNext = 0;
            break;
        }
        if (c.abort || c.closed) {
            // The request is used up by the wait it ends; closing stays in force.
            c.abort = false;
            t_lastError = kErrorOperationAborted;
            break;
        }
        if (c.manual) {
            if (c.raised > c.consumed) {
                ++c.consumed;
                ok = true;
                break;
            }
            c.cv.wait(g);
            continue;
        }
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(InterruptPeriodSeconds(c)));
        const auto now = Clock::now();
        // The first grid point after now: with a period of 10 ms, 25 ms past the origin gives n =
        // 3, due at 30 ms. Points that passed while no thread waited are not made up.
        const auto n = period.count() > 0 ? (now - c.gridOrigin) / period + 1 : 1;
        const auto due = c.gridOrigin + n * period;
        // Only a time-out with nothing else pending is an interrupt; any other wake-up goes round
        // again.
        if (c.cv.wait_until(g, due) == std::cv_status::timeout && !c.abort && !c.manual && !c.closed &&
            c.failNext == 0) {
            ok = true;
            break;
        }
    }
    --c.waiting;
    c.cv.notify_all();
    return ok;
}

bool ForgetIRP(int32_t cardNum)
{
    Card& c = TheCard();
    std::lock_guard<std::mutex> g(c.mutex);
    if (cardNum != 0 || !Present(c))
        return false;
    // Without a waiting thread no abort is left behind, which would end the next wait at once.
    if (c.waiting > 0) {
        c.abort = true;
        c.cv.notify_all();
    }
    return true;
}

bool CloseCard(int32_t cardNum)
{
    Card& c = TheCard();
    std::lock_guard<std::mutex> g(c.mutex);
    if (cardNum != 0 || !Present(c))
        return false;
    c.closed = true;
    // Threads waiting now wake, see closed and end with kErrorOperationAborted.
    c.cv.notify_all();
    devices::SetTriggerPulses({});
    return true;
}

uint32_t LastError() { return t_lastError; }

namespace sim {

void Install(const devices::SimIoCardDesc& desc)
{
    Card& c = TheCard();
    std::lock_guard<std::mutex> g(c.mutex);
    c.configured = true;
    c.desc = desc;
    c.closed = false;
    c.latch.fill(0);
    c.counters = {};
    c.gridOrigin = Clock::now();
    c.portCInput = 0;
    c.manual = false;
    c.raised = c.consumed = 0;
    c.abort = false;
    c.failNext = 0;
    c.writes.clear();
    c.periodHigh = 0;
    devices::SetTriggerPulses({});
}

void SetManualInterrupts(bool on)
{
    Card& c = TheCard();
    std::lock_guard<std::mutex> g(c.mutex);
    c.manual = on;
    // Forgets interrupts raised but not taken; the wake-up then lets a waiting thread change over
    // to the new mode.
    c.raised = c.consumed;
    c.cv.notify_all();
}

bool WaitForWaiter(uint32_t timeoutMs)
{
    Card& c = TheCard();
    std::unique_lock<std::mutex> g(c.mutex);
    return c.cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return c.waiting > 0; });
}

bool RaiseInterruptAndWait(uint32_t timeoutMs)
{
    Card& c = TheCard();
    std::unique_lock<std::mutex> g(c.mutex);
    // The limit holds for each of the two waits, so the call can take twice timeoutMs.
    const auto limit = std::chrono::milliseconds(timeoutMs);
    if (!c.cv.wait_for(g, limit, [&] { return c.waiting > 0; }))
        return false;
    // A count above this one after the raise shows that a thread has entered WaitForIRQ anew.
    const uint64_t entries = c.waitEntries;
    ++c.raised;
    c.cv.notify_all();
    return c.cv.wait_for(g, limit, [&] { return c.consumed == c.raised && c.waitEntries > entries && c.waiting > 0; });
}

void FailNextWait(uint32_t error)
{
    Card& c = TheCard();
    std::lock_guard<std::mutex> g(c.mutex);
    c.failNext = error;
    c.cv.notify_all();  // a thread already waiting ends its wait with it
}

void DelayCounterLatch(int nth, uint32_t ms, int count)
{
    Card& c = TheCard();
    std::lock_guard<std::mutex> g(c.mutex);
    c.latchesBeforeDelay = nth;
    c.latchDelayMs = ms;
    c.latchesStillLate = count > 1 ? count - 1 : 0;
}

void SetPortCInput(uint8_t bits)
{
    Card& c = TheCard();
    std::lock_guard<std::mutex> g(c.mutex);
    c.portCInput = bits;
}

uint8_t GetPortLatch(uint32_t offset)
{
    Card& c = TheCard();
    std::lock_guard<std::mutex> g(c.mutex);
    return offset < c.latch.size() ? c.latch[offset] : 0;
}

std::vector<std::pair<uint32_t, uint8_t>> TakeWrites()
{
    Card& c = TheCard();
    std::lock_guard<std::mutex> g(c.mutex);
    return std::exchange(c.writes, {});
}

uint32_t GetCounterLoad(int counter)
{
    Card& c = TheCard();
    std::lock_guard<std::mutex> g(c.mutex);
    return counter >= 0 && counter < 3 ? c.counters[size_t(counter)].load : 0;
}

bool IsClosed()
{
    Card& c = TheCard();
    std::lock_guard<std::mutex> g(c.mutex);
    return c.closed;
}

}  // namespace sim
}  // namespace aiowdm
