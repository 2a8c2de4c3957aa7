// The link to the neural acquisition system shared by all sources: how it is
// connected, the recording time zero, the device-client module's requests and
// the ring of time-stamped event words source 0 fills on its frame thread.
#pragma once
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/DynamicLibrary.h"
#include "platform/Lock.h"

// What the frame steps send to the acquisition system: event words gathered
// into entries of the link's ring, or single words sent at once. The link
// implements it; the engines reach it through the installed pointer (null
// while there is no link: nothing sent).
class EngineLinkSender {
public:
    virtual ~EngineLinkSender() = default;
    // Appends to the current entry.
    virtual void AddWord(uint16_t word) = 0;
    virtual void SetPacketTime(double seconds) = 0;
    // Moves on to the next of the ring's entries.
    virtual void AdvancePacket() = 0;
    // Sends the entries not yet sent as time-stamped event words.
    virtual void FlushPacket() = 0;
    // One word at once, stamped with the time set before.
    virtual void SetSendTime(double seconds) = 0;
    virtual void SendWord(uint16_t word) = 0;
    // A frame's words begin: they fill the current entry from its first word.
    virtual void StartFrameWords() = 0;
    // Fill index and send index back to 0.
    virtual void ClearWordRing() = 0;
};

// How the link was made.
enum LinkKind : int32_t {
    kLinkNone = -1,          // not connected
    kLinkClientLibrary = 0,  // the client library ZorvClient
    kLinkDeviceModule = 1,   // the acquisition system's device-client module
};

// One entry of the word ring: the frame time (seconds since the start of the
// recording) and the frame's words.
struct EventWordEntry {
    static constexpr int32_t kMaxWords = 6;
    double time = 0.0;
    int32_t count = 0;
    uint16_t words[kMaxWords] = {};
};

// One global record. The flags and counters the frame threads and the
// interface thread both touch are atomics; the word ring, the time stamps and
// the transports' entry points are guarded by the link's own lock.
class AcquisitionLink final : public EngineLinkSender {
public:
    static constexpr int32_t kRingEntries = 80;
    // Ticks of the acquisition system's clock per second.
    static constexpr double kTicksPerSecond = 40000.0;

    // The transports: the client library's call (word, stamp bits 0..31,
    // stamp bits 32..39) and the device-client module's (words, stamp,
    // count).
    using ClientSendCall = int32_t (*)(int32_t word, uint32_t stampLow, int32_t stampHigh);  // 0 handed over
    using ModuleSendCall = void (*)(const uint16_t* words, const uint64_t* stamp, int32_t count);

    AcquisitionLink() = default;
    AcquisitionLink(const AcquisitionLink&) = delete;
    AcquisitionLink& operator=(const AcquisitionLink&) = delete;

    std::atomic<int32_t> kind{kLinkNone};
    std::atomic<bool> connected{false};
    std::atomic<int32_t> wordCount{0};  // 16-bit words source 0 sends per frame
    std::atomic<bool> timeZeroReceived{false};
    std::atomic<uint64_t> timeZero{0};  // 40 kHz ticks, 40 bits used
    std::atomic<bool> fileNamePolling{false};
    std::atomic<bool> timeZeroPolling{false};

    // The ring, on source 0's frame thread. Words beyond an entry's six are
    // not kept: only three objects have tags.
    void AddWord(uint16_t word) override;
    void SetPacketTime(double seconds) override;
    void AdvancePacket() override;
    // Sends the entries from the send index up to the fill index at
    // time zero + frame time x 40000, one tick per word, then empties the
    // ring. Nothing is sent (and the ring is kept) while there is no
    // transport or no time zero.
    void FlushPacket() override;
    void SetSendTime(double seconds) override;
    void SendWord(uint16_t word) override;

    void StartFrameWords() override;
    void ClearWordRing() override;
    int32_t GetFillIndex() const;
    int32_t GetSendIndex() const;
    EventWordEntry GetEntry(int32_t index) const;
    // Entries overwritten by a ring that wrapped before they could be sent;
    // read and cleared.
    int32_t TakeOverwrittenCount();
    // A time in seconds as ticks from the time zero.
    static uint64_t StampOf(uint64_t timeZero, double seconds);

    void SetClientSend(ClientSendCall call);
    void SetModuleSend(ModuleSendCall call);

    // The device-client module's answers: the recording file name into
    // `buffer` (at most `size` bytes with the terminator; false while no
    // module is loaded) and the recording time zero (0 while unknown or no
    // module).
    bool QueryRecordingFileName(char* buffer, int32_t size);
    uint64_t QueryRecordingTimeZero();
    // Entry points of a module, for the loader (and tests); null ones clear.
    using FileNameCall = void (*)(char* buffer, int32_t size);
    using TimeZeroCall = uint64_t (*)();
    void SetModuleQueries(FileNameCall fileName, TimeZeroCall timeZero);

    // Back to the state at program start (kind -1, everything else cleared,
    // the device-client module unloaded).
    void Reset();

    // The client library: registers the main window (its message socket)
    // with the acquisition server and sends words through it (kind 0). The
    // link is kind 0 from here on; connected tells whether the server took
    // the registration (its answer).
    void ConnectClientLibrary(const QString& mainWindow);
    // Ends the client library's registration when the link is kind 0.
    void CloseClientLibrary();
    // Kind 0 whose registration broke (the server went away, a send failed,
    // or it never answered): registers the main window again. True when
    // the link is registered afterwards (at once when it still was); false
    // for another kind or while the server does not answer.
    bool RegisterAgain();

    // Words a transport refused since the last call (the server gone, its
    // connection broken): the count of frame entries and single words lost.
    // Read and cleared by the interface thread, which reports the loss.
    struct SendFailures {
        int32_t entries = 0;
        int32_t words = 0;
    };
    SendFailures TakeSendFailures();

    // Loads the device-client module at `path` and resolves its four entry
    // points by name. On the first failure shows the plain box naming what is
    // missing, unloads the module and returns false; on success the link is
    // kind 1 and connected.
    bool LoadDeviceClient(const QString& path);
    bool IsDeviceClientLoaded() const;
    // Where the module is installed: "Kestrova.so" in the acquisition
    // software's folder when it lies there, else beside the program (the
    // simulated acquisition system's module, built and installed with it).
    // `systemRoot` prefixes the fixed folder (tests hand a scratch folder).
    static QString InstalledModulePath(const QString& systemRoot = QString());
    static constexpr const char* kModuleFileName = "Kestrova.so";

    platform::CriticalSection& Lock() { return lock_; }

private:
    mutable platform::CriticalSection lock_;
    bool SendOne(uint16_t word, uint64_t stamp);

    int32_t wordIndex_ = 0;
    int32_t fillIndex_ = 0;
    int32_t sendIndex_ = 0;
    int32_t overwritten_ = 0;
    SendFailures failures_;
    QString clientWindow_;
    uint64_t wordStamp_ = 0;
    EventWordEntry entries_[kRingEntries];
    ClientSendCall clientSend_ = nullptr;
    ModuleSendCall moduleSend_ = nullptr;
    FileNameCall fileNameCall_ = nullptr;
    TimeZeroCall timeZeroCall_ = nullptr;
    std::unique_ptr<platform::DynamicLibrary> module_;
};

AcquisitionLink& GetAcquisitionLink();
