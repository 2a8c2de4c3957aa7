// The ACCES digital I/O card: takes the acquisition system's clock, record
// and pause lines, and drives strobed words (frame period, event words),
// per-source sync pulses and record levels and status bits, through the
// AIOWDM layer. One global instance; it is the engines' EngineIoBoard.
#pragma once
#include <QPointer>
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/PeriodicTimer.h"
#include "platform/Thread.h"
#include "sync/IoBoard.h"
#include "sync/IoCardLock.h"

class QObject;

// IoCardMode: how the card is used at this site.
enum IoCardMode : int32_t {
    kIoCardHvqsClock = 0,   // acquisition system with the HVQS 1 MHz clock
    kIoCardZmu1kHz = 1,     // ZMU with a 1 kHz clock
    kIoCardBncBox = 2,      // BNC control box
    kIoCardNone = 3,
};

class DioCard final : public EngineIoBoard {
public:
    static constexpr int32_t kStrobeQueueSize = 10;
    static constexpr uint32_t kIdBnc = 3665;  // 0x0E51
    static constexpr uint32_t kIdA = 3666;    // 0x0E52
    static constexpr uint32_t kIdB = 3669;    // 0x0E55
    // WM_USER+16 wParam: why the interrupt wait ended.
    static constexpr int kIrqAborted = 0, kIrqPending = 1, kIrqOtherError = 2;

    DioCard() = default;
    ~DioCard() override;
    DioCard(const DioCard&) = delete;
    DioCard& operator=(const DioCard&) = delete;

    void SetMode(int32_t mode);
    int32_t GetMode() const { return mode_; }
    // Whether a card of `id` works in `mode` (3, no card, takes none), and
    // the id of the card the driver finds (false when it finds none): what
    // the detection will accept, asked before a mode is chosen.
    static bool AcceptsMode(uint32_t id, int32_t mode);
    static bool InstalledCardId(uint32_t* id);
    // The mode the interrupt thread works in: the set mode, 2 after the
    // first interrupt of mode 0.
    int32_t GetIrqMode() const { return irqMode_.load(); }
    void SetNotifyWindow(QObject* window);

    // EngineIoBoard
    bool IsRunning() const override { return found_.load() && started_.load(); }
    double GetClockRate() const override { return double(GetTicksPerFrame()); }
    void ClearOutputStateFlags() override;
    void SetTriggerFrameRate(int32_t fps) override { SetFrameRate(fps); }
    void StopTimer() override;
    bool Detect() override;
    void Start() override;
    void QueueWords(int32_t count, const uint16_t* words) override { QueueStrobeWords(count, words); }
    uint16_t ReadInputWord() override { return GetInputLines(); }
    void WriteOutputByte(uint8_t value) override { WritePortC(value); }
    // A rising record line and a falling pause line both stamp the start.
    int64_t GetLineEdgeStamp(LineEdge edge) const override
    {
        switch (edge) {
        case LineEdge::RecordFalling:
            return GetStopTime();
        case LineEdge::PauseRising:
            return GetPauseTime();
        default:
            return GetStartTime();
        }
    }

    void SetFrameRate(int32_t fps);
    double MeasureClock();
    void SendStrobedWord(uint16_t word);
    // Keeps at most the queue's ten words; a longer list is cut.
    void QueueStrobeWords(int32_t count, const uint16_t* words);
    // Bit 1 record line, bit 0 pause line.
    uint16_t GetInputLines();
    void ArmRecordEdge();
    void WritePortC(uint8_t value);
    void SetEquipmentFlags(int32_t flags);
    int32_t GetEquipmentFlags() const { return equipmentFlags_.load(); }
    bool IsFound() const { return found_.load(); }
    bool IsClockRunning() const { return clockRate_.load() > 0.0; }
    double GetMeasuredClockRate() const { return clockRate_.load(); }
    int32_t GetTicksPerFrame() const { return divisor1_.load() * divisor2_.load(); }
    int32_t GetDivisor1() const { return divisor1_.load(); }
    int32_t GetDivisor2() const { return divisor2_.load(); }
    // Stops the pulse timer and the interrupt thread (ending its wait with
    // ForgetIRP, so no WM_USER+16 is posted) and joins both.
    void Stop();
    // Stop, then ForgetIRP, +13 = 255 and CloseCard when found.
    void Close();

    int64_t GetStartTime() const;
    int64_t GetStopTime() const;
    int64_t GetPauseTime() const;
    int32_t GetInterruptCount() const;

    // The sync-output rows (under the card lock).
    SyncOutputRow GetRow(int32_t slot) const;
    template <typename F>
    void EditRow(int32_t slot, F&& edit)
    {
        if (slot < 0 || slot >= kSyncOutputRowCount)
            return;
        platform::CSLock guard(GetIoCardLock());
        edit(rows_[size_t(slot)]);
    }

    // Pure parts, for the card's own use and its tests.
    // Elapsed counts of a down-counter read s, then e (16 bits, wraps).
    static uint32_t ElapsedCounts(uint32_t start, uint32_t end);
    // The frame period in microseconds for a rate (33,333 for others).
    static int32_t FramePeriodMicroseconds(int32_t fps);
    // The two trigger divisors for a rate (200 and 167 for others).
    static std::pair<int32_t, int32_t> TriggerDivisors(int32_t fps);

    // The handlers of one interrupt and one pulse-timer tick (the threads
    // call them; tests may call them directly).
    void OnInterrupt();
    void PulseTimerTick();

private:
    uint8_t In(uint32_t offset);
    void Out(uint32_t offset, uint8_t value);
    void ProgramCounter(int counter, uint8_t control, uint32_t count);
    void ProgramTriggerCounters(int32_t fps);
    void SendFramePeriodWords(int32_t periodUs);
    void StartInterruptThread();
    void InterruptThreadMain();
    void OnIrqEdges();
    void OnIrqStrobe();
    void UpdateSyncOutputs();
    void SampleLines(uint8_t portC, bool stamps, bool resetCountOnRecordEdge);

    int32_t mode_ = kIoCardHvqsClock;
    std::atomic<int32_t> irqMode_{kIoCardHvqsClock};
    QPointer<QObject> notifyWindow_;
    uint32_t deviceId_ = 0;
    uint32_t basePort_ = 0;
    int32_t cardIndex_ = -1;
    std::string cardName_;
    std::atomic<bool> found_{false};
    std::atomic<bool> started_{false};
    int32_t family_ = 0;

    // Guarded by the card lock.
    int64_t startTime_ = 0, stopTime_ = 0, pauseTime_ = 0;
    int16_t recordLine_ = 0;
    int16_t pauseLine_ = 0;
    int16_t recordEdgeArmed_ = 0;
    bool statusFlag6_ = false, statusFlag5_ = false;
    std::array<SyncOutputRow, kSyncOutputRowCount> rows_{};
    uint8_t portAImage_ = 0, portBImage_ = 0;
    int32_t interruptCount_ = 0;
    int32_t strobeIndex_ = 0, wordsLeft_ = 0;
    std::array<uint16_t, kStrobeQueueSize> strobeQueue_{};
    int32_t strobePhase_ = 1;

    std::atomic<double> clockRate_{0.0};
    std::atomic<int32_t> divisor1_{0}, divisor2_{0};
    std::atomic<int32_t> equipmentFlags_{0};

    platform::NamedThread irqThread_;
    std::atomic<bool> irqThreadDone_{true};
    std::atomic<bool> stopping_{false};
    platform::PeriodicTimer pulseTimer_;
};

DioCard& GetDioCard();
