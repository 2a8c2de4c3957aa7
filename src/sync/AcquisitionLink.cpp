/*
 * Turns event words into time-stamped sends to a recording system, through either a client library
 * or a loaded module. Words gathered by AddWord and timed by SetPacketTime form an entry;
 * AdvancePacket closes it and FlushPacket sends the closed ones, while SetSendTime followed by
 * SendWord bypasses the ring. Both routes end in SendOne, which picks the transport by kind.
 * Methods here call one another with the lock already held, so the lock has to be re-entrant.
 */
#include "sync/AcquisitionLink.h"

#include "app/ZorvLog.h"
#include "app/ZorvPaths.h"
#include "devices/zorvclient/ZorvClient.h"
#include "platform/MessageBox.h"

namespace {
AcquisitionLink g_link;
}  // namespace

// Half a second after a time zero of 400000 gives 400000 + 0.5 * 40000 = 420000. A result at or
// below zero becomes 0, because converting a negative double to an unsigned integer is undefined.
uint64_t AcquisitionLink::StampOf(uint64_t timeZero, double seconds)
{
    const double t = double(timeZero) + seconds * kTicksPerSecond;
    return t <= 0.0 ? 0 : uint64_t(t);
}

void AcquisitionLink::AddWord(uint16_t word)
{
    platform::CSLock guard(lock_);
    EventWordEntry& e = entries_[fillIndex_];
    if (wordIndex_ < EventWordEntry::kMaxWords) {
        e.words[wordIndex_] = word;
        e.count = wordIndex_ + 1;
    }
    // Counts on past the sixth word, so further words fail the test above and leave the stored
    // ones and count untouched.
    ++wordIndex_;
}

void AcquisitionLink::SetPacketTime(double seconds)
{
    platform::CSLock guard(lock_);
    entries_[fillIndex_].time = seconds;
}

// Closes the current entry and opens the next one empty. Equal indices mean an empty ring, so at
// most 79 closed entries can wait. With sendIndex_ 0 and fillIndex_ 79, the next call wraps
// fillIndex_ to 0 and moves sendIndex_ to 1, giving up the entry that waited in slot 0.
void AcquisitionLink::AdvancePacket()
{
    platform::CSLock guard(lock_);
    fillIndex_ = (fillIndex_ + 1) % kRingEntries;
    wordIndex_ = 0;
    entries_[fillIndex_].count = 0;
    // A full ring drops its oldest entry rather than sending a wrapped ring's
    // newer entries as if they were the only ones.
    if (fillIndex_ == sendIndex_) {
        sendIndex_ = (sendIndex_ + 1) % kRingEntries;
        ++overwritten_;
    }
}

// Expects the caller to hold the lock, since the entry points can be replaced from another thread.
bool AcquisitionLink::SendOne(uint16_t word, uint64_t stamp)
{
    switch (kind.load()) {
    case kLinkClientLibrary:
        // The stamp travels in two parts and bits above 39 are dropped: 0x100000005 goes out as
        // low 5, high 1.
        return clientSend_ &&
               clientSend_(int32_t(word), uint32_t(stamp & 0xFFFFFFFFu), int32_t((stamp >> 32) & 0xFFu)) == 0;
    case kLinkDeviceModule:
        if (!moduleSend_)
            return false;
        // The module's call returns nothing, so a word handed to it counts as sent.
        moduleSend_(&word, &stamp, 1);
        return true;
    default:
        return false;
    }
}

// Entries pile up until a transport and the time zero exist, then go out oldest first. The entry
// at fillIndex_ is not sent, so AdvancePacket must come first; words still in an unclosed entry
// are discarded by the reset at the end.
void AcquisitionLink::FlushPacket()
{
    platform::CSLock guard(lock_);
    const bool canSend = timeZeroReceived.load() &&
                         ((kind.load() == kLinkClientLibrary && clientSend_) ||
                          (kind.load() == kLinkDeviceModule && moduleSend_));
    if (!canSend)
        return;
    if (const int32_t overwritten = TakeOverwrittenCount(); overwritten > 0)
        ZORV_LOG("", "%d event word entries were overwritten before the recording time zero arrived",
                 int(overwritten));
    const uint64_t zero = timeZero.load();
    for (int32_t i = sendIndex_; i != fillIndex_; i = (i + 1) % kRingEntries) {
        const EventWordEntry& e = entries_[i];
        const uint64_t t = StampOf(zero, e.time);
        // An entry the transport refuses is lost, not kept for later: the
        // words resume with the next frame once the link works again.
        bool lost = false;
        // SendOne stands before the || so that the remaining words are still tried after one is
        // refused. Three words of an entry at 420000 carry 420000, 420001 and 420002, and the
        // entry counts as one failure however many of them were refused.
        for (int32_t w = 0; w < e.count; ++w)
            lost = !SendOne(e.words[w], t + uint64_t(w)) || lost;
        if (lost)
            ++failures_.entries;
    }
    fillIndex_ = 0;
    sendIndex_ = 0;
    wordIndex_ = 0;
    entries_[0].count = 0;
}

// The stamp is fixed with the time zero known at this moment; a time zero arriving later does not
// alter it until the next call.
void AcquisitionLink::SetSendTime(double seconds)
{
    platform::CSLock guard(lock_);
    wordStamp_ = StampOf(timeZero.load(), seconds);
}

void AcquisitionLink::SendWord(uint16_t word)
{
    platform::CSLock guard(lock_);
    if (!timeZeroReceived.load())
        return;
    // The stamp advances after a successful send, so words sent in a row under one send time get
    // successive ticks.
    if (SendOne(word, wordStamp_))
        ++wordStamp_;
    else if (kind.load() == kLinkClientLibrary)
        ++failures_.words;
}

// Drops words added since the last AdvancePacket; closed entries waiting to be sent stay.
void AcquisitionLink::StartFrameWords()
{
    platform::CSLock guard(lock_);
    wordIndex_ = 0;
    entries_[fillIndex_].count = 0;
}

// Discards waiting entries unsent, but leaves the overwritten and failure counts for their
// readers.
void AcquisitionLink::ClearWordRing()
{
    platform::CSLock guard(lock_);
    fillIndex_ = 0;
    sendIndex_ = 0;
    wordIndex_ = 0;
    entries_[0].count = 0;
}

int32_t AcquisitionLink::GetFillIndex() const
{
    platform::CSLock guard(lock_);
    return fillIndex_;
}

int32_t AcquisitionLink::GetSendIndex() const
{
    platform::CSLock guard(lock_);
    return sendIndex_;
}

EventWordEntry AcquisitionLink::GetEntry(int32_t index) const
{
    platform::CSLock guard(lock_);
    // An index outside the ring yields an empty entry, and the result is a copy that later frames
    // cannot change.
    return index >= 0 && index < kRingEntries ? entries_[index] : EventWordEntry();
}

int32_t AcquisitionLink::TakeOverwrittenCount()
{
    platform::CSLock guard(lock_);
    const int32_t n = overwritten_;
    overwritten_ = 0;
    return n;
}

AcquisitionLink::SendFailures AcquisitionLink::TakeSendFailures()
{
    platform::CSLock guard(lock_);
    const SendFailures f = failures_;
    failures_ = SendFailures();
    return f;
}

void AcquisitionLink::SetClientSend(ClientSendCall call)
{
    platform::CSLock guard(lock_);
    clientSend_ = call;
}

void AcquisitionLink::SetModuleSend(ModuleSendCall call)
{
    platform::CSLock guard(lock_);
    moduleSend_ = call;
}

// The module is called under the lock, so Reset or another load cannot unload it in the middle of
// the call.
bool AcquisitionLink::QueryRecordingFileName(char* buffer, int32_t size)
{
    platform::CSLock guard(lock_);
    if (!fileNameCall_ || !buffer || size <= 0)
        return false;
    fileNameCall_(buffer, size);
    // Guarantees a terminator even if the module filled the whole buffer.
    buffer[size - 1] = '\0';
    return true;
}

uint64_t AcquisitionLink::QueryRecordingTimeZero()
{
    platform::CSLock guard(lock_);
    return timeZeroCall_ ? timeZeroCall_() : 0;
}

void AcquisitionLink::SetModuleQueries(FileNameCall fileName, TimeZeroCall timeZero)
{
    platform::CSLock guard(lock_);
    fileNameCall_ = fileName;
    timeZeroCall_ = timeZero;
}

void AcquisitionLink::Reset()
{
    platform::CSLock guard(lock_);
    kind = kLinkNone;
    connected = false;
    wordCount = 0;
    timeZeroReceived = false;
    timeZero = 0;
    fileNamePolling = false;
    timeZeroPolling = false;
    wordIndex_ = 0;
    fillIndex_ = 0;
    sendIndex_ = 0;
    overwritten_ = 0;
    failures_ = SendFailures();
    clientWindow_.clear();
    wordStamp_ = 0;
    for (EventWordEntry& e : entries_)
        e = EventWordEntry();
    // These pointers lead into the module or the client library, so they are cleared under the
    // same lock that covers the unloading below.
    clientSend_ = nullptr;
    moduleSend_ = nullptr;
    fileNameCall_ = nullptr;
    timeZeroCall_ = nullptr;
    module_.reset();
}

void AcquisitionLink::ConnectClientLibrary(const QString& mainWindow)
{
    {
        platform::CSLock guard(lock_);
        clientWindow_ = mainWindow;
    }
    const bool registered = ZV_InitClientEx3(0, nullptr, mainWindow.toUtf8().constData()) == 0;
    SetClientSend([](int32_t word, uint32_t low, int32_t high) { return int32_t(ZV_SendTimestampedUserEventWord(word, low, high)); });
    // Set even when registration failed, because RegisterAgain retries for this kind alone, using
    // the window name saved above.
    kind = kLinkClientLibrary;
    connected = registered;
}

bool AcquisitionLink::RegisterAgain()
{
    if (kind.load() != kLinkClientLibrary)
        return false;
    if (ZV_IsClientRegistered()) {
        connected = true;
        return true;
    }
    QString window;
    {
        // Copies the name so the lock is free during the registration call and frame threads need
        // not wait for it.
        platform::CSLock guard(lock_);
        window = clientWindow_;
    }
    const bool registered = !window.isEmpty() && ZV_InitClientEx3(0, nullptr, window.toUtf8().constData()) == 0;
    connected = registered;
    return registered;
}

void AcquisitionLink::CloseClientLibrary()
{
    if (kind.load() != kLinkClientLibrary)
        return;
    // Sends run under the lock, so once this returns none is in progress and later ones find no
    // entry point before the client closes.
    SetClientSend(nullptr);
    ZV_CloseClient();
}

QString AcquisitionLink::InstalledModulePath(const QString& systemRoot)
{
    const ZorvPaths paths(systemRoot);
    const QString name = QString::fromLatin1(kModuleFileName);
    // The name is appended without a separator, so both folder strings must end in one.
    const QString installed = paths.GetCompanionDefaultFolder(ZorvPaths::kAcquisitionSoftwareRow) + name;
    if (ZorvPaths::FileExists(installed))
        return installed;
    return ZorvPaths::GetFolderOfPath(paths.GetModulePath()) + name;
}

bool AcquisitionLink::IsDeviceClientLoaded() const
{
    platform::CSLock guard(lock_);
    return module_ && module_->IsLoaded();
}

// Everything is resolved into locals first, so a failure at any step leaves a previously loaded
// module and its entry points in place.
bool AcquisitionLink::LoadDeviceClient(const QString& path)
{
    auto module = std::make_unique<platform::DynamicLibrary>();
    const char* failure = nullptr;
    void* started = nullptr;
    TimeZeroCall timeZero = nullptr;
    FileNameCall fileName = nullptr;
    ModuleSendCall send = nullptr;
    if (!module->Load(path)) {
        failure = "Couldn't load Kestrova.dll!\n";
    } else if (!(started = module->Resolve("WZJDAQStarted"))) {
        failure = "Couldn't find WZJDAQStarted function in Kestrova.dll!\n";
    } else if (!(timeZero = module->ResolveAs<TimeZeroCall>("GetRecordingTimeZero"))) {
        failure = "Couldn't find GetRecordingTimeZero function in Kestrova.dll!\n";
    } else if (!(fileName = module->ResolveAs<FileNameCall>("GetRecordingFileName"))) {
        failure = "Couldn't find GetRecordingFileName function in Kestrova.dll!\n";
    } else if (!(send = module->ResolveAs<ModuleSendCall>("SendTimeStampedEventWords"))) {
        failure = "Couldn't find SendTimeStampedEventWords function in Kestrova.dll!\n";
    }
    if (failure) {
        platform::ShowMessageBox(QString::fromLatin1(failure), platform::MB_OK);
        module.reset();
        return false;
    }
    {
        platform::CSLock guard(lock_);
        // Replacing module_ releases any earlier module, so its entry points are exchanged under
        // the same lock before another thread can call them.
        module_ = std::move(module);
        SetModuleSend(send);
        SetModuleQueries(fileName, timeZero);
    }
    kind = kLinkDeviceModule;
    connected = true;
    return true;
}

AcquisitionLink& GetAcquisitionLink() { return g_link; }
