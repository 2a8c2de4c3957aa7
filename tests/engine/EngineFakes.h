// Recording stand-ins for the engine's neighbours: a recorder that reports
// set values and counts calls, output lines that record what was written,
// and an I/O board. Each test installs what it needs and removes it again.
#pragma once
#include <QCoreApplication>
#include <array>
#include <atomic>
#include <map>
#include <vector>

#include "settings/SettingsBlockSet.h"
#include "engine/SourceEngine.h"
#include "video/VideoSourceTable.h"

// Kept apart from the recorder so that its counts, the destruction included, can still be read
// once the recorder is gone. The -1 values mean that no call has set them, which 0 would not show.
struct FakeRecorderLog {
    int created = 0;
    int destroyed = 0;
    int closeFiles = 0;
    int clearStartedAndPaused = 0;
    int restartTiming = 0;
    int lastTimingFps = -1;
    int lastFrameRate = -1;
    int32_t lastSlotSize = -1;
    std::vector<uint8_t> lastHeader;
    int32_t createdIndex = -1;
    int32_t createdWidth = 0;
    int32_t createdHeight = 0;
};

// Tests set and read its public fields directly. Start only files a request, BeginFrame turns it
// into a running recording and EndFrameIfStopping ends one. Pushed words and floats gather until
// one of the record writers takes them.
class FakeRecorder : public ISourceRecorder {
public:
    // Both arguments are held by reference, so the log and the settings must outlive the recorder;
    // its destructor still writes to the log.
    FakeRecorder(FakeRecorderLog& log, RecordingSettings& settings) : log_(log), settings_(settings) { ++log_.created; }
    ~FakeRecorder() override { ++log_.destroyed; }

    bool IsFilesOpen() const override { return filesOpen; }
    bool IsRunning() const override { return running; }
    bool IsPaused() const override { return paused; }
    bool IsClientMode() const override { return clientMode; }
    // The file queries share one flag, so a test cannot have the AVI file open and the DVT file
    // closed.
    bool IsAviFileOpen() const override { return filesOpen; }
    bool IsDvtFileOpen() const override { return filesOpen; }
    bool AreFilesCreated() const override { return filesOpen; }
    int32_t GetMeasuringState() const override { return measuringState; }
    int32_t GetNominalRate() const override { return nominalRate; }
    double GetMeasuredRate() const override { return measuredRate; }
    double GetSecondMeasuredRate() const override { return measuredRate; }
    int32_t GetDroppedFrameCount() const override { return 0; }
    int32_t GetSecondDroppedFrameCount() const override { return 0; }
    uint64_t GetFreeDiskSpace() const override { return 0; }
    uint64_t UpdateFreeDiskSpace() override { return 0; }
    double GetDuration() const override { return duration; }
    bool HasElapsedTime() const override { return hasElapsed; }
    double GetElapsed() const override { return elapsed; }
    double GetLastFrameTime() const override { return 0.0; }
    double GetFrameTime() const override { return frameTime; }
    // Zero while not running, whereas GetFrameTime gives the same field in any state.
    double GetRecordingTime() const override { return running ? frameTime : 0.0; }
    int32_t GetMquCount() const override { return 0; }
    int32_t GetAviWriterCount() const override { return 0; }
    int32_t GetAviWriterValue() const override { return 0; }
    int32_t GetPauseLineLevel() const override { return 0; }
    int32_t GetRecordLineLevel() const override { return 0; }
    void SetTiming(int32_t fps, double) override { log_.lastTimingFps = fps; }
    void SetFrameRate(int32_t fps) override { log_.lastFrameRate = fps; }
    bool SetFrameSize(int32_t, int32_t) override { return true; }
    void RestartTiming() override { ++log_.restartTiming; }
    // As the recorder: the recording's own flags go at once, a running one
    // ends at the end of its frame.
    void ClearStartedAndPaused() override
    {
        // A stop is left pending only for a running recording. If it were set while idle, it would
        // wait for the next recording and end that one at its first EndFrameIfStopping.
        ++log_.clearStartedAndPaused;
        started = paused = false;
        if (running)
            stopPending = true;
    }
    void CloseFiles() override
    {
        ++log_.closeFiles;
        // Acts on the caller's settings through the reference. filesOpen keeps its value here, so
        // the file queries answer as before the call.
        settings_.names.ResetNames();
    }
    bool CheckRecordingDrive() override { return true; }
    bool HasDiskSpace() override { return true; }
    void SetNotifyWindow(QObject*) override {}
    void PrepareDataBlock(int64_t) override {}
    void SetStreamHeader(std::vector<uint8_t> header) override { log_.lastHeader = std::move(header); }
    void ReallocateDataSlots(int32_t slotSize) override { log_.lastSlotSize = slotSize; }
    // An empty vector's data() need not be null, so the empty case is spelled out to give the
    // engine a definite "no buffer".
    uint8_t* GetFrameBuffer16() override { return frameBuffer16.empty() ? nullptr : frameBuffer16.data(); }
    size_t GetFrameBuffer16Bytes() const override { return frameBuffer16.size(); }
    SettingsBlockSet& GetSettingsStream() override { return settingsStream; }

    int32_t Arm() override
    {
        armed = true;
        filesOpen = true;
        return 0;
    }
    // No writer thread: nothing is ever left to write.
    bool WaitWriterIdle(int) override { return true; }
    // Does not set running: until the next BeginFrame, IsStarted and IsStartPending are true while
    // IsRunning is still false.
    int32_t Start() override
    {
        started = true;
        startRequested = true;
        filesOpen = true;
        return 0;
    }
    void Pause() override { paused = true; }
    void Resume() override { paused = false; }
    bool IsArmed() const override { return armed; }
    bool IsStarted() const override { return started; }
    void SetLocalControl(bool on) override { localControl = on; }
    void SetRemoteArmed(bool on) override { remoteArmed = on; }
    void UpdateLineA(bool level) override
    {
        // The edges compare the new level with the stored one, so lineA has to be overwritten
        // last. False then true gives aRising; a second true clears it again, as an edge lasts for
        // one update.
        edges.aRising = level && !lineA;
        edges.aFalling = lineA && !level;
        lineA = level;
    }
    void UpdateLineB(bool level) override
    {
        edges.bRising = level && !lineB;
        edges.bFalling = lineB && !level;
        lineB = level;
    }
    RecorderLineEdges GetLineEdges() const override { return edges; }

    void BeginFrame() override
    {
        ++beginFrames;
        if (startRequested && !running) {
            running = true;
            startRequested = false;
        }
        // Worked out after the start is taken up, so the frame that begins a recording is itself
        // written. A paused recording keeps running but writes no frame.
        frameWriting = running && !paused;
    }
    void EndFrameIfStopping() override
    {
        // Until this point a stopped recording still has running and frameWriting as BeginFrame
        // left them, so the frame in progress is completed before both go off.
        if (stopPending) {
            stopPending = false;
            running = false;
            frameWriting = false;
        }
    }
    bool IsFrameWriting() const override { return frameWriting; }
    bool IsStartPending() const override { return startRequested && !running; }
    int32_t GetFrameForm() const override { return frameForm; }
    void PushWord(uint16_t word) override { words.push_back(word); }
    void PushFloat(float value) override { floats.push_back(value); }
    uint8_t* GetCurrentDataSlot() override { return dataSlot.empty() ? nullptr : dataSlot.data(); }
    size_t GetDataSlotBytes() const override { return dataSlot.size(); }
    void QueueFrame() override { ++queuedFrames; }
    void WriteDvtTextRecord(int32_t frameNumber) override { TakeLine('T', frameNumber, 0xFFFF); }
    // The mask keeps the low ten bits: a pushed 1500 is stored as 476 (1500 - 1024), while the 'T'
    // line keeps all 16 bits.
    void WriteDvtTextRecord10Bit(int32_t frameNumber) override { TakeLine('V', frameNumber, 0x3FF); }
    void WriteDvtBinaryRecord(int32_t frameNumber) override
    {
        // Stores a copy of the floats, then empties both lists, so words pushed since the last
        // record are dropped and the next record starts from nothing.
        binaryRecords.push_back({frameNumber, floats});
        words.clear();
        floats.clear();
    }
    void SetFrameInterval(int32_t frameCounter, int32_t relativeNumber, double secondsSinceLast,
                          int32_t framesSinceLast) override
    {
        intervals.push_back({frameCounter, relativeNumber, secondsSinceLast, framesSinceLast});
    }
    void SetFrameTimeAndNumber(double seconds, int32_t counter) override
    {
        frameTime = seconds;
        // SetFrameCounter and SetFileFrameTime write the same field, so lastCounter tells the
        // latest value but not which setter gave it.
        lastCounter = counter;
    }
    void SetFrameCounter(int32_t counter, int32_t counterSinceFirst) override
    {
        lastCounter = counter;
        lastCounterSinceFirst = counterSinceFirst;
    }
    void SetFileFrameTime(double seconds, int32_t number) override
    {
        frameTime = seconds;
        lastCounter = number;
    }
    void SetTimeOrigin(double seconds) override { timeOrigin = seconds; }

    // One DVT text line as written: kind 'T' or 'V', the frame number and the
    // words after masking.
    struct DvtLine {
        char kind;
        int32_t frameNumber;
        std::vector<uint16_t> words;
    };
    struct BinaryRecord {
        int32_t frameNumber;
        std::vector<float> floats;
    };
    struct Interval {
        int32_t frameCounter, relativeNumber;
        double secondsSinceLast;
        int32_t framesSinceLast;
    };

    // Asked by the program's other threads without the engine's lock (the
    // sync thread asks whether every camera records), as the recorder's are.
    std::atomic<bool> filesOpen{false};
    std::atomic<bool> running{false};
    bool paused = false;
    bool clientMode = false;
    int32_t measuringState = 0;
    int32_t nominalRate = 0;
    double measuredRate = 0.0;
    double duration = 0.0;
    bool hasElapsed = false;
    double elapsed = 0.0;
    double frameTime = 0.0;
    // Its size is what the engine is told it may fill. For a 96 x 64 frame of 2 bytes a pixel that
    // is 12288; the file tests assign 12286 to check that a short buffer stays untouched.
    std::vector<uint8_t> frameBuffer16;
    // Handed out by reference, so whatever the engine changes in it can be read here afterwards.
    SettingsBlockSet settingsStream;
    bool startRequested = false;
    bool armed = false;
    bool started = false;
    bool localControl = true;
    bool remoteArmed = false;
    bool lineA = false;
    bool lineB = false;
    RecorderLineEdges edges;
    bool stopPending = false;
    bool frameWriting = false;
    int32_t frameForm = 0;
    int beginFrames = 0;
    int queuedFrames = 0;
    std::vector<uint16_t> words;
    std::vector<float> floats;
    std::vector<uint8_t> dataSlot;
    std::vector<DvtLine> dvtLines;
    std::vector<BinaryRecord> binaryRecords;
    std::vector<Interval> intervals;
    int32_t lastCounter = -1;
    int32_t lastCounterSinceFirst = -1;
    double timeOrigin = 0.0;

private:
    // Turns the words gathered since the last record into one line. The floats are cleared too,
    // though a text line does not hold them, so that they cannot slip into a later binary record.
    void TakeLine(char kind, int32_t frameNumber, uint16_t mask)
    {
        DvtLine line{kind, frameNumber, {}};
        for (uint16_t w : words)
            line.words.push_back(uint16_t(w & mask));
        dvtLines.push_back(std::move(line));
        words.clear();
        floats.clear();
    }

    FakeRecorderLog& log_;
    RecordingSettings& settings_;
};

// The log the installed factory writes to.
FakeRecorderLog& RecorderLog();
// Installs the fake recorder's factory for the life of the object.
struct ScopedFakeRecorders {
    // Also empties the log, so read the counts before making another one. They do not nest: the
    // inner object's destructor removes the factory for the outer one as well. The file tests
    // declare it ahead of their engine, so the engine is destroyed first.
    ScopedFakeRecorders();
    ~ScopedFakeRecorders();
};
// The cast is unchecked: use it only on an engine whose recorder was made while the fake factory
// was installed. A null recorder stays null.
inline FakeRecorder* FakeRecorderOf(SourceEngine& e) { return static_cast<FakeRecorder*>(e.GetRecorder()); }

// Keeps the last state of each line in levels and the history of switching off in inactiveWrites.
// The Drive methods go through the two setters, so both records stay in step.
class FakeOutputLines : public EngineOutputLines {
public:
    bool IsDeviceFound() const override { return true; }
    void SetLineActive(int line) override { levels[line] = 1; }
    void SetLineInactive(int line) override
    {
        levels[line] = 0;
        inactiveWrites.push_back(line);
    }
    bool IsLineActive(int line) const override
    {
        // A line that was never written counts as inactive. Looking it up with find adds no entry,
        // so levels lists just the lines that were set or that a test put there.
        auto it = levels.find(line);
        return it != levels.end() && it->second == 1;
    }
    void ResetAllLines() override {}
    // Active-high lines: the physical level is the active flag.
    bool DriveLineActive(int line, bool on) override
    {
        // Returns whether anything changed. Driving an unknown line off gives false and leaves
        // inactiveWrites empty; driving it on gives true, and a second time false.
        if (IsLineActive(line) == on)
            return false;
        on ? SetLineActive(line) : SetLineInactive(line);
        return true;
    }
    bool DriveLineLevel(int line, bool high) override { return DriveLineActive(line, high); }
    void ClearLineEntry(int line) override { cleared.push_back(line); }
    bool IsReady() const override { return ready; }
    int32_t GetLinePolarity(int32_t line) const override
    {
        auto it = polarity.find(line);
        // -1 stands for a line the test gave no polarity, so that it differs from a stored 0.
        return it == polarity.end() ? -1 : it->second;
    }
    void Release() override { ++releases; }

    bool ready = true;
    std::map<int, int> levels;
    std::map<int, int> polarity;
    // One entry for each call in order, repeats included, where levels would show just the final
    // state.
    std::vector<int> inactiveWrites;
    std::vector<int> cleared;
    int releases = 0;
};

// Start, StopTimer and ClearOutputStateFlags only count their calls. The running and detected
// answers stay as the test set them, so Start does not make IsRunning true.
class FakeIoBoard : public EngineIoBoard {
public:
    bool IsRunning() const override { return running; }
    double GetClockRate() const override { return 1000.0; }
    void ClearOutputStateFlags() override { ++clearedOutputState; }
    void SetTriggerFrameRate(int32_t fps) override { lastTriggerFps = fps; }
    void StopTimer() override { ++timerStops; }
    bool Detect() override { return detected; }
    void Start() override { ++starts; }
    void QueueWords(int32_t count, const uint16_t* words) override
    {
        // Copies the words, so the caller may reuse its buffer. A count of zero or less adds an
        // empty entry, which still shows that the call was made.
        queuedWords.emplace_back(words, words + (count > 0 ? count : 0));
    }
    uint16_t ReadInputWord() override { return inputWord; }
    void WriteOutputByte(uint8_t value) override { outputBytes.push_back(value); }
    // The edge's number is the index, so it must lie in 0 to 3 and follow the order given for the
    // array below.
    int64_t GetLineEdgeStamp(LineEdge edge) const override { return edgeStamps[size_t(edge)]; }
    // Record rising, record falling, pause rising, pause falling.
    std::array<int64_t, 4> edgeStamps{};
    std::vector<std::vector<uint16_t>> queuedWords;
    std::vector<uint8_t> outputBytes;
    uint16_t inputWord = 0;
    bool running = false;
    bool detected = false;
    int lastTriggerFps = -1;
    int starts = 0;
    int clearedOutputState = 0;
    int timerStops = 0;
};

// Switches camera slot `slot` on in the source table and every other off
// (-1: none), as the source table keeps them.
inline void SetFirstActiveCamera(int slot)
{
    // The count is rebuilt along with the switches, so the two agree whatever an earlier test
    // left. Slot 2 gives one switch on and a count of 1; -1 matches no slot and gives 0.
    g_ActiveCameraCount = 0;
    for (int i = 0; i < kMaxSourceSlots; ++i) {
        g_CameraSwitches[i].store(i == slot ? 1 : 0);
        g_ActiveCameraCount += i == slot ? 1 : 0;
    }
}

// The application object that posted messages need, made once.
inline QCoreApplication* TestApplication()
{
    // Static because QCoreApplication keeps references to argc and argv, which must stay valid for
    // as long as the application exists.
    static int argc = 1;
    static char arg0[] = "test_engine";
    static char* argv[] = {arg0, nullptr};
    // Qt allows one application object at a time, so an existing one is used first. One made here
    // is not deleted and lives until the process ends.
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return app;
}
