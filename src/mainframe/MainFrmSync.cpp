// CMainFrame's side of the external synchronisation: the I/O card and the
// acquisition-system link installed for the engines at construction, taken
// down at destruction; the connection to the acquisition system at the first
// activation, the server's messages on the main window's local socket, the
// engines' notices, arming for remote control, the clock and video watchdog
// and the card's interrupt-thread errors.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QTimer>
#include <array>
#include <chrono>
#include <vector>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "app/ZorvUtil.h"
#include "engine/Calib3DBridge.h"
#include "engine/SourceEngine.h"
#include "engine/SourceEngineNeighbours.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmDvrState.h"
#include "mainframe/MainFrmSyncSources.h"
#include "platform/MessageBox.h"
#include "platform/PostMessage.h"
#include "platform/Profile.h"
#include "recording/RecordingFileNaming.h"
#include "recording/SourceRecorder.h"
#include "sync/AcquisitionLink.h"
#include "sync/DaqmxDigitalDevice.h"
#include "sync/DioCard.h"
#include "sync/SyncSetup.h"
#include "sync/SyncThread.h"
#include "sync/ui/CEquipmentDlg.h"

namespace {
// Of these numbers, this one alone is also accepted from the main window's socket, where
// ConnectAcquisitionClient passes it as the list of permitted messages. The other four are
// dispatched by OnPostedMessage.
constexpr int kClockNotice = platform::WM_USER + 3;
constexpr int kRemoteCommandNotArmed = platform::WM_USER + 4;
constexpr int kModuleFileName = platform::WM_USER + 14;
constexpr int kModuleTimeZero = platform::WM_USER + 15;
constexpr int kIoCardIrqError = platform::WM_USER + 16;
constexpr int kSlots = MainFrmSyncSources::kSlots;
const char* const kMainWindowSocket = "MorvexaMainFrame";

// The profile is read again at each call, so a changed support line shows in the next box. The
// default applies while the entry is missing and ends with a line break, as the box texts before
// it do.
QString SupportLine()
{
    return platform::GetProfileString(QStringLiteral("Config"), QStringLiteral("Support Line"),
                                      QStringLiteral("For technical support please contact Zorvan Inc.\n"));
}

void WarningBox(const QString& text) { platform::ShowMessageBox(text, platform::MB_OK | platform::MB_ICONWARNING); }

// The I/O card mode picks the row of the table. A mode without a row gives an empty string, which
// the watchdog takes to mean that no box is shown. A new card mode therefore needs both a row here
// and a wider range check below.
QString ClockBoxText(int32_t mode)
{
    static const char* const kLines[3][9] = {
        {"C902 RECORDING STOPPED AND/OR DISABLED! CLOCK or TRIGGER SIGNAL NOT DETECTED!\n",
         "If a recording was in progress, it has been stopped.\n\n",
         "Please check cable connections from Morvexa Kestrova to your WZJ or ZMU equipment\n",
         "and trigger cable(s) from Morvexa Kestrova computer to camera(s).\n",
         "Be sure that ZorvControl (for Tallisyn) or Quenlith (for ZMU) is running and Start button is pressed.\n",
         "Morvexa Kestrova requires an incoming 1 MHz clock signal to provide trigger pulses for video camera(s).\n",
         "This clock signal is supplied by a Zorvan Tallisyn or ZMU system. The signal has now been absent for 5 seconds.\n",
         "When the problem is corrected, Kestrova recording will be enabled.\n",
         "For more information, please see the Morvexa Manual - Appendix D.\n"},
        {"C902 RECORDING STOPPED AND/OR DISABLED! CLOCK or VIDEO SIGNAL NOT DETECTED!\n",
         "If a recording was in progress, it has been stopped.\n\n",
         "Please check cable connections from Morvexa Kestrova to your ZMU equipment\n",
         "and USB cables from Morvexa Kestrova computer to camera(s).\n",
         "Be sure that Quenlith is running and Start button is pressed.\n",
         "Morvexa Kestrova requires an incoming 1 kHz clock signal to provide trigger pulses for video camera(s).\n",
         "This clock signal is supplied by a Zorvan ZMU system. The signal has now been absent for 5 seconds.\n",
         "When the problem is corrected, Kestrova recording will be enabled.\n",
         "For more information, please see the Morvexa Manual - Appendix D.\n"},
        {"C902 RECORDING STOPPED AND/OR DISABLED! CLOCK or TRIGGER SIGNAL NOT DETECTED!\n",
         "If a recording was in progress, it has been stopped.\n\n",
         "Please check cable connections from Morvexa Palorin to your BNC control box\n",
         "and trigger cable(s) from Morvexa Palorin computer to camera(s).\n",
         "Morvexa Palorin requires an incoming 1 MHz clock signal to provide trigger pulses for video camera(s).\n",
         "This clock signal is supplied by a Zorvan BNC control box. The signal has now been absent for 5 seconds.\n",
         "When the problem is corrected, Palorin recording will be enabled.\n",
         "For more information, please see the Morvexa Manual - Appendix D.\n", nullptr},
    };
    // Tested before the table is indexed: the mode comes from the setup and can lie outside the
    // three rows, as "no card" may.
    if (mode < 0 || mode > 2)
        return QString();
    QString text;
    // The third text has eight lines, and the ninth entry of its row is a null pointer, which
    // QString::fromLatin1 would turn into nothing useful; it is skipped.
    for (const char* line : kLines[mode])
        if (line)
            text += QString::fromLatin1(line);
    return text + SupportLine();
}

// The text for a loss that the server announces, shown by OnClockNotification. It differs from the
// watchdog's texts in the time it names, so the two are kept apart.
QString ServerClockLostBoxText()
{
    return QStringLiteral(
               "C902 RECORDING STOPPED AND/OR DISABLED! CLOCK or TRIGGER SIGNAL NOT DETECTED!\n"
               "If a recording was in progress, it has been stopped.\n\n"
               "Please check cable connections from Morvexa Kestrova to your ZMU equipment\n"
               "and trigger cable(s) from Kestrova computer to camera(s).\n"
               "Be sure that Quenlith is running and Start button in Quenlith is pressed.\n"
               "Morvexa Kestrova requires an incoming 1 MHz clock signal to provide trigger pulses for video camera(s).\n"
               "This clock signal is supplied by a Zorvan ZMU system. The signal has now been absent for 2 seconds.\n"
               "When the problem is corrected, Kestrova recording will be enabled.\n"
               "For more information, please see the Morvexa Manual - Appendix D.\n") +
           SupportLine();
}

QString VideoLostBoxText()
{
    return QStringLiteral(
               "C993 RECORDING STOPPED AND/OR DISABLED! VIDEO SIGNAL NOT DETECTED!\n"
               "If a recording was in progress, it has been stopped.\n\n"
               "When the problem is corrected, please restart Morvexa.\n"
               "For more information, please see the Morvexa Manual - Appendix D.\n") +
           SupportLine();
}

// The logs are UTF-8 throughout: a name is written as it is read.
QByteArray Utf8(const QString& s) { return s.toUtf8(); }

// A box of the watchdog under Standalone control, where no acquisition
// system is there to name: the recordings it stopped.
QString StandaloneClockLostBoxText(const QStringList& recordings)
{
    // The names are put in before the support line is appended. The support line comes from the
    // profile, and a percent sign followed by a digit in it must not be taken for a place marker.
    return QStringLiteral("C902 RECORDING STOPPED! CAMERA CLOCK or TRIGGER SIGNAL NOT DETECTED!\n"
                          "Recording %1 has been stopped; the frames recorded until then are kept.\n\n"
                          "The cameras have not delivered frames at the rate Morvexa set for them for more than 30 "
                          "seconds.\n"
                          "Please check the cameras and their cables, then start the recording again.\n")
               .arg(recordings.join(QStringLiteral(", "))) +
           SupportLine();
}

// The kind of a refusal for counting repeats: its text without its numbers.
std::string RefusalKind(const QString& text)
{
    // Each run of digits becomes one "#", so "Message 7 of 12 bytes" and "Message 45 of 3 bytes"
    // both become "Message # of # bytes" and count as repeats of one kind. Digits inside a quoted
    // name or reason are folded in the same way.
    QString kind = text;
    kind.replace(QRegularExpression(QStringLiteral("[0-9]+")), QStringLiteral("#"));
    return kind.toStdString();
}

// Marks the handling of a message from the acquisition server.
struct ServerMessageScope {
    // The old value is kept in `outer` before the flag is set, so a message handled inside another
    // one puts back true, not false, when it ends. SyncWarning relies on the flag staying set
    // until the outermost handler returns.
    explicit ServerMessageScope(MainFrmSyncState& s) : state(s), outer(s.inServerMessage) { s.inServerMessage = true; }
    ~ServerMessageScope() { state.inServerMessage = outer; }
    MainFrmSyncState& state;
    bool outer;
};

// Taken from the steady clock, which a change of the computer's date or time does not move. The
// value serves for measuring intervals between refusals; it is not a time of day.
int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A received name's bytes as text: UTF-8 when they are, else Latin-1 (each
// byte one character), which `changes` then says.
QString NameFromBytes(const QByteArray& bytes, QStringList& changes)
{
    // Stateless makes a sequence cut off at the end of the bytes count as an error, instead of
    // being held for a next call. The result must be stored as a QString: decode() does its work
    // in that conversion, and hasError() tells nothing before it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    changes << QStringLiteral("its bytes are not UTF-8 and were read as Latin-1");
    return QString::fromLatin1(bytes);
}
}  // namespace

void CMainFrame::SyncWarning(const QString& text)
{
    // Inside the handling of a server's message the box waits for its end:
    // a box runs an event loop, in which the server's connection may close.
    if (m_sync && m_sync->inServerMessage) {
        // The text is captured by value because the caller's string is gone when the timer fires.
        // The frame is the timer's context, so a box still waiting is dropped when the frame is
        // destroyed.
        QTimer::singleShot(0, this, [text] { WarningBox(text); });
        return;
    }
    WarningBox(text);
}

// Admit decides whether this refusal gets its own line in the log; the ones it holds back are
// counted by kind and reported later by ReportRefusalCounts. A server that repeats a bad message
// thus cannot fill the log, and the number of repeats is still written.
void CMainFrame::ReportServerRefusal(const QString& text)
{
    MainFrmSyncState& s = *m_sync;
    if (s.refusals.Admit(RefusalKind(text), text.toStdString(), SteadyMs()))
        ZQM_REPORT("C899", "%s", Utf8(text).constData());
    // One timer at a time: the flag stays set until ReportRefusalCounts runs, and refusals
    // arriving in between join the counts already waiting.
    if (s.refusals.HasCounts() && !s.refusalCountsDue) {
        s.refusalCountsDue = true;
        QTimer::singleShot(1000, this, [this] { ReportRefusalCounts(); });
    }
}

// Runs from a timer and starts itself again every 200 ms while counts remain that TakeDue has not
// yet handed out. Once none are left the chain ends, and the next counted refusal starts it anew
// after one second.
void CMainFrame::ReportRefusalCounts()
{
    if (!m_sync)
        return;
    MainFrmSyncState& s = *m_sync;
    // Cleared first, so that the flag is true afterwards only if a new timer is really set below.
    // Left true without a timer, it would keep later counts from being reported.
    s.refusalCountsDue = false;
    for (const RepeatedReports::Summary& sum : s.refusals.TakeDue(SteadyMs()))
        ZQM_REPORT("C899", "%s", RepeatedReports::SummaryText(sum).c_str());
    if (s.refusals.HasCounts()) {
        s.refusalCountsDue = true;
        QTimer::singleShot(200, this, [this] { ReportRefusalCounts(); });
    }
}

// Creates the state that the other methods here use, so it has to run before them. The order
// inside matters as well: the card gets its mode and its notice window before a device is opened,
// and the engines get the card and the link whether or not a device opens.
void CMainFrame::InitExternalSync()
{
    m_sync = std::make_unique<MainFrmSyncState>();
    m_sync->sources = MakeProgramSyncSources();
    const SyncSetup setup = ReadSyncSetup();
    m_sync->setup = setup;
    // Two copies with different lives: `setup` is what this run works with and stays as read,
    // while `nextSetup` follows the choices made in the equipment dialog and takes effect at the
    // next start.
    m_sync->nextSetup = setup;
    ZQM_REPORT("C113", "%s", SyncSetupReport(setup).toUtf8().constData());
    DioCard& card = GetDioCard();
    card.SetMode(setup.ioCardMode);
    card.SetNotifyWindow(this);
    SetEngineIoBoard(&card);
    SetEngineLinkSender(&GetAcquisitionLink());
    // Under Linked control the digital devices are opened unless the card mode is "none". Under
    // any other control the card mode is not consulted, and the digital line device is opened
    // instead.
    if (setup.control == RecordingControl::Linked) {
        if (setup.ioCardMode != kIoCardNone)
            OpenDigitalDevices(false);
    } else {
        OpenDigitalLineDevice();
    }
    ReportDigitalDeviceState(GetDaqmxDigitalDevice());
}

void CMainFrame::StartSyncThreads()
{
    MainFrmSyncState& s = *m_sync;
    // A second call while the thread object exists changes nothing; StopSyncThreads has to come
    // between two starts.
    if (s.syncThread)
        return;
    // The sender first: the synchronisation thread hands it the packets.
    s.extSender = std::make_unique<CExtSender>();
    // The sender becomes the program's sender only once its thread runs. If that fails, the
    // synchronisation still starts below, without a sender, and frames go on being matched though
    // nothing is sent out.
    if (s.extSender->StartThread())
        SetProgramExtSender(s.extSender.get());
    else
        ZQM_REPORT("C112", "The UDP sender thread could not be started; no data will be sent to external equipment");
    // The tracking state is looked up when the thread asks, not captured here, because it may be
    // absent or replaced later; mode 0 stands in while there is none.
    s.syncSources = MakeProgramSyncThreadSources([this] {
        const TrackingModeState* t = GetTrackingState();
        return t ? t->GetTrackingMode() : 0;
    });
    // The thread keeps working with the sources and the sender it is given here, which `m_sync`
    // owns. Both must outlive it, and StopSyncThreads takes them down in that order.
    s.syncThread = std::make_unique<SyncThread>(*s.syncSources, GetCalibration3D(),
                                                GetProgramExtSender() ? s.extSender.get() : nullptr);
    if (s.syncThread->Start())
        SetSyncThread(s.syncThread.get());
    else
        ZQM_REPORT("C112", "The camera synchronisation thread could not be started; frames are not matched");
}

// Undoes StartSyncThreads from the consumer's end: the synchronisation thread is withdrawn,
// stopped and destroyed first, then the sender it hands packets to, and the sources last.
// Destroying the sender or the sources earlier would leave a running thread with dangling
// pointers. A call with nothing started does no harm, as each part is tested.
void CMainFrame::StopSyncThreads()
{
    if (!m_sync)
        return;
    MainFrmSyncState& s = *m_sync;
    // The program-wide pointer is cleared before the thread is stopped, so that nobody who asks
    // for it from now on gets an object about to be destroyed.
    SetSyncThread(nullptr);
    if (s.syncThread)
        s.syncThread->Stop();
    s.syncThread.reset();
    SetProgramExtSender(nullptr);
    if (s.extSender) {
        s.extSender->StopThread();
        // The connection is closed after the sender's thread has stopped, so that it is not taken
        // away while that thread is sending.
        CTDTSender& sender = s.extSender->Sender();
        if (sender.IsConnected())
            sender.Disconnect();
    }
    s.extSender.reset();
    s.syncSources.reset();
}

void CMainFrame::ResetSyncEvents()
{
    if (m_sync && m_sync->syncThread)
        m_sync->syncThread->ResetSyncEvents();
}

// The threads go first, since they still use what is closed after them. The message socket goes
// before the link, because its handlers call into this frame and must not run during the rest of
// the shutdown. The part that needs `m_sync` is skipped if the frame never got that far; the link,
// the card and the engines' pointers are handled regardless.
void CMainFrame::ShutDownExternalSync()
{
    StopSyncThreads();
    if (m_sync) {
        m_sync->watchdogOn = false;
        m_sync->copyData.reset();
        if (!m_sync->testMode)
            GetAcquisitionLink().CloseClientLibrary();
    }
    // The link outlives the frame: left connected, it kept the next frame
    // of the process from registering with the acquisition server.
    GetAcquisitionLink().Reset();
    // The card and the link are program-wide objects that are reset, not destroyed, here; the
    // engines are then told that neither is theirs to use any more.
    GetDioCard().Close();
    SetEngineLinkSender(nullptr);
    SetEngineIoBoard(nullptr);
}

// Makes one attempt per pending check: the flag is taken down at once, so later activations of the
// window return straight away. The watchdog is switched on even when no connection follows, since
// the clock must be watched in either case.
void CMainFrame::ConnectAcquisitionClient()
{
    MainFrmSyncState& s = *m_sync;
    if (!s.clientCheckPending)
        return;
    s.clientCheckPending = false;
    s.watchdogOn = true;
    AcquisitionLink& link = GetAcquisitionLink();
    const DioCard& card = GetDioCard();
    // There is nothing to register for unless a clocked camera exists and the card is found and
    // has measured a clock. An existing connection and test mode also end the attempt.
    if (link.connected.load() || s.testMode || !s.sources->HasClockedCamera() || !card.IsFound() ||
        card.GetMeasuredClockRate() <= 0.0)
        return;
    // Asked for up front because it counts twice: it silences the "not running" line below, and it
    // decides whether the device client is tried at the end.
    const bool zorvControl = s.isProcessRunning(QStringLiteral("ZorvControl.exe"));
    if (s.isProcessRunning(QStringLiteral("Quenlith.exe"))) {
        // The server answers on the main window's socket: listen before
        // registering, so that nothing it sends is lost.
        s.copyData = std::make_unique<platform::CopyDataServer>(
            platform::CopyDataServer::Handlers{
                [this](uint32_t dwData, const QByteArray& data) {
                    // The scope is entered before the message is handled, so that a box the
                    // handler raises through SyncWarning waits until the connection's code has
                    // returned.
                    const ServerMessageScope scope(*m_sync);
                    OnCopyData(dwData, data);
                },
                [this](uint32_t message, uint32_t wParam) {
                    const ServerMessageScope scope(*m_sync);
                    // Notices from the socket pass through the same method as those posted inside
                    // the program, so both have the same effect.
                    if (int(message) == kClockNotice)
                        OnClockNotification(intptr_t(wParam));
                },
                [this](const QString& why) {
                    ReportServerRefusal(QStringLiteral("Message from the acquisition server refused: %1").arg(why));
                }},
            std::vector<uint32_t>{uint32_t(kClockNotice)});
        // A socket that cannot be opened is logged, and the registration is still tried: the link
        // can carry words to the server even if its messages do not arrive here.
        if (!s.copyData->Listen(QString::fromLatin1(kMainWindowSocket)))
            ZQM_REPORT("C899", "The main window's message socket could not be opened");
        link.ConnectClientLibrary(s.copyData->FullServerName());
    } else if (!zorvControl) {
        ZQM_REPORT("C979", "Morvexa Kestrova has not been connected as a Client since Quenlith is not running. No "
                           "coordinate data will be recorded in .JQD file");
    }
    // The device client is the second choice. With both programs running it is loaded only if the
    // client library did not get connected above; without the second program it is not tried at
    // all.
    if (link.connected.load() || !zorvControl)
        return;
    if (!link.LoadDeviceClient(s.deviceClientModule()))
        ZQM_REPORT("C981", "Morvexa Kestrova has not been connected as an Tallisyn Client since Kestrova.dll is absent "
                           "or damaged");
}

// Takes two kinds of message, told apart by a character code in `dwData`: 60 ('<') carries a
// recording name and 61 ('=') a time zero. Whatever is malformed or unknown is refused through
// ReportServerRefusal, which limits repeats. The result is true in all cases, so it does not tell
// the caller whether the message was used.
bool CMainFrame::OnCopyData(uint32_t dwData, const QByteArray& data)
{
    MainFrmSyncState& s = *m_sync;
    if (dwData == '<') {
        // The name ends at its first NUL; more than terminators after it is
        // dropped, and the line that takes the name says so.
        const qsizetype nul = data.indexOf('\0');
        const QByteArray bytes = nul < 0 ? data : data.left(nul);
        if (bytes.isEmpty()) {
            ReportServerRefusal(QStringLiteral("File name message from Zorvan Server without a name ignored"));
            return true;
        }
        QStringList changes;
        if (nul >= 0) {
            // `rest` starts at the NUL itself. For the bytes "ab", NUL, "cd" it holds three bytes,
            // one of them a NUL, so two are reported as dropped. For "ab" followed by padding NULs
            // the difference is 0 and nothing is noted.
            const QByteArray rest = data.mid(nul);
            const qsizetype dropped = rest.size() - rest.count('\0');
            if (dropped > 0)
                changes << QStringLiteral("the %1 bytes after its NUL character were dropped").arg(dropped);
        }
        const QString name = NameFromBytes(bytes, changes);
        TakeRemoteRecordingName(name, "Zorvan", changes);
    } else if (dwData == '=') {
        // The message must have the full eight bytes, although the loop below takes just the first
        // five of them.
        if (data.size() < 8) {
            ReportServerRefusal(
                QStringLiteral("Recording time zero message from Zorvan Server of %1 bytes ignored").arg(data.size()));
            return true;
        }
        uint64_t t = 0;
        // The lowest byte comes first, whatever the byte order of this computer: 01 02 00 00 00
        // gives 1 + 2 * 256 = 513. The cast to uint8_t keeps a byte of 0x80 or more from being
        // sign-extended over the higher bits. Five bytes make 40 bits, so the largest value is
        // 1099511627775.
        for (int i = 0; i < 5; ++i)
            t |= uint64_t(uint8_t(data[i])) << (8 * i);
        for (int i = 0; i < kSlots; ++i)
            if (s.sources->IsCameraSwitchedOn(i))
                s.sources->OfferTimeZero(i, t);
        ZQM_REPORT("C185", "Recording time zero %llu received from Zorvan Server", static_cast<unsigned long long>(t));
    } else {
        ReportServerRefusal(
            QStringLiteral("Message %1 of %2 bytes from Zorvan Server ignored").arg(unsigned(dwData)).arg(data.size()));
    }
    return true;
}

// The posted message carries no name; it is fetched from the link through the first switched-on
// camera and then takes the same path as a name from the socket. With no camera on there is
// nothing to rename, and all slots are simply marked as having had their name.
void CMainFrame::OnModuleFileName()
{
    MainFrmSyncState& s = *m_sync;
    for (int i = 0; i < kSlots; ++i)
        if (s.sources->IsCameraSwitchedOn(i)) {
            TakeRemoteRecordingName(s.sources->LinkFileName(i), "Tallisyn", {});
            return;
        }
    s.remoteNameReceived.fill(true);
}

// Both servers' names end here. The checks run first and change nothing; only a name that passes
// them all marks the slots and is handed to the sources. `changes` is passed by value because this
// method adds its own remarks to those of the caller.
void CMainFrame::TakeRemoteRecordingName(const QString& name, const char* server, QStringList changes)
{
    MainFrmSyncState& s = *m_sync;
    MainFrmSyncSources& src = *s.sources;
    int cameras = 0;
    for (int i = 0; i < kSlots; ++i)
        cameras += src.IsCameraSwitchedOn(i) ? 1 : 0;
    // A name is used as it was sent or not at all: the recording then keeps
    // its own name, and the log says what was refused and why.
    QString refusal = RemoteRecordingNameRefusal(name, cameras);
    // Nor does a name overwrite a recording in the folder: two names that
    // differ only in their extensions make the same files.
    QStringList files;
    for (int i = 0; i < kSlots && refusal.isEmpty(); ++i) {
        // Only switched-on cameras count, here and in `cameras`, which decides whether the file
        // names must tell the cameras apart.
        if (!src.IsCameraSwitchedOn(i))
            continue;
        const QString folder = src.RecordingFolder(i);
        const QString own = src.TemporaryRecordingName(i);
        for (const char* ext : {".AVI", ".DVT"}) {
            const QString file = RemoteRecordingFileName(name, i, cameras > 1, ext);
            // The slot's own temporary file exists already and is no obstacle, so a match with it
            // is let through, ignoring case. The folder and the file name are joined as they are,
            // so the folder has to end with its separator.
            if (QString::compare(file, own, Qt::CaseInsensitive) != 0 && QFileInfo::exists(folder + file)) {
                refusal = QStringLiteral("its files would overwrite the recording \"%1\" in the recording folder")
                              .arg(file);
                // Leaves the loop over the extensions; the outer loop then ends by its own
                // condition, as `refusal` is no longer empty. The log names the first clash found.
                break;
            }
            if (QLatin1String(ext) == QLatin1String(".AVI"))
                files << file;
        }
    }
    if (!refusal.isEmpty()) {
        ZQM_REPORT("C177", "File name \"%s\" received from %s Server refused: %s; the recording keeps its own name",
                   Utf8(LoggableName(name)).constData(), server, Utf8(refusal).constData());
        // Returning here leaves remoteNameReceived untouched, so a refused name does not count as
        // received and the server may send another.
        return;
    }
    s.remoteNameReceived.fill(true);
    // What of the name does not reach the files is said: the extension,
    // and what the message carried beyond the name.
    const QString stem = RemoteRecordingStem(name);
    // The stem is taken to be the beginning of the name, so what follows its length is the part
    // left out: with the stem "Rat1" of "Rat1.avi", mid(4) yields ".avi".
    if (stem != name)
        changes << QStringLiteral("its extension \"%1\" is not part of the files' names (%2)")
                       .arg(name.mid(stem.size()), files.join(QStringLiteral(", ")));
    const QString noted = changes.isEmpty() ? QString() : QStringLiteral("; ") + changes.join(QStringLiteral("; "));
    ZQM_REPORT("C186", "File name %s received from %s Server to rename temp files at the end of recording%s",
               Utf8(name).constData(), server, Utf8(noted).constData());
    src.ApplyRemoteRecordingName(name);
}

// The message has no value of its own; the time is read from the link's atomic field. Unlike the
// time zero in OnCopyData, it is just logged here and not offered to the sources.
void CMainFrame::OnModuleTimeZero()
{
    ZQM_REPORT("C187", "Recording time zero %llu received from Tallisyn Server",
               static_cast<unsigned long long>(GetAcquisitionLink().timeZero.load()));
}

// Reached from the server's socket as well as from posted messages, which is why its warnings go
// through SyncWarning. 0 and 1 set whether the clock is present, 2 announces its loss and 3 its
// return; other values are ignored.
void CMainFrame::OnClockNotification(intptr_t wParam)
{
    MainFrmSyncState& s = *m_sync;
    switch (wParam) {
    case 0:
    case 1:
        s.tracking->SetClockPresent(wParam == 1);
        break;
    case 2:
        ZQM_REPORT("C900", "Clock signal not detected");
        // The recordings are listed before the stop, while the sources still report that they are
        // recording; afterwards this test would fail and no name would be logged.
        if (s.sources->AreAllSourcesRecording())
            for (int i = 0; i < kSlots; ++i)
                if (s.sources->IsSlotSwitchedOn(i))
                    ZQM_REPORT("C902", "Recording \"%s\" stopped due to loss of clock",
                               Utf8(s.sources->RecordingName(i)).constData());
        // Stopped before the warning is shown, so that no recording goes on without a clock while
        // the box waits for the user.
        StopAndDisarmAll(QStringLiteral("Recording stopped - clock signal lost"));
        SyncWarning(ServerClockLostBoxText());
        break;
    case 3:
        ZQM_REPORT("C901", "Clock signal detected");
        CheckOutOfSync();
        break;
    default:
        break;
    }
}

void CMainFrame::OnRemoteCommandNotArmed(intptr_t wParam)
{
    // Indexed by wParam: 0 is start, 1 is pause and 2 is stop. The codes do not rise with the
    // index, so the order of the rows must not be "sorted" by them.
    static constexpr struct {
        const char* code;
        const char* log;
        const char* command;
    } kCommands[] = {
        {"C127", "Remote start received and discarded", "remote start command"},
        {"C129", "Remote pause received and discarded", "remote pause command"},
        {"C128", "Remote stop received and discarded", "remote stop command"},
    };
    if (wParam < 0 || wParam > 2)
        return;
    const auto& c = kCommands[wParam];
    ZQM_REPORT(c.code, "%s", c.log);
    // The line in the log is written in any card mode; the box is limited to this one.
    if (m_sync->setup.ioCardMode == kIoCardZmu1kHz)
        WarningBox(QStringLiteral("%1 Unexpected %2 received and discarded. Morvexa Kestrova is not in armed mode so "
                                  "no actions are taken when receiving remote commands. Please check your "
                                  "experimental setup to ensure that video and/or neural data are not lost "
                                  "unexpectedly.")
                       .arg(QLatin1String(c.code), QLatin1String(c.command)));
    update();
}

// One command for both directions. It disarms when the program and all switched-on cameras are
// armed; in any mixed state it arms everything again. Arming names the files, prepares the
// settings and opens the files, in that order, and is taken back as a whole if a file cannot be
// opened. CheckOutOfSync follows at the end of either direction.
void CMainFrame::ToggleRemoteArm()
{
    MainFrmSyncState& s = *m_sync;
    MainFrmSyncSources& src = *s.sources;
    int first = -1;
    for (int i = 0; i < kSlots && first < 0; ++i)
        if (src.IsSlotSwitchedOn(i))
            first = i;
    if (first >= 0 && !QDir(src.RecordingFolder(first)).exists()) {
        WarningBox(QStringLiteral("C900 Recording folder doesn't exist. Please choose another folder."));
        return;
    }
    if (!HasRoomToArm(first)) {
        CheckOutOfSync();
        return;
    }
    // Armed is the program's state: a lost clock disarmed it and left the
    // engines following the lines, and Arm then arms again.
    bool allArmed = first >= 0 && s.tracking->IsArmedForRemoteControl();
    // One switched-on camera that is not armed is enough to make this an arming, so a camera
    // switched on after the last arming is brought in by the next press.
    for (int i = 0; i < kSlots; ++i)
        if (src.IsCameraSwitchedOn(i) && !src.IsArmed(i))
            allArmed = false;
    if (allArmed) {
        DisarmRemoteSources();
        UnlockSettingsPanes();
        ShowDvrStatusPane(false);
        ResetViewsForArming();
        ZQM_REPORT("C136", "Remote control disabled - DVR control by Zorvan HVQS system is now disabled");
    } else {
        // A server that came back since it went away gets the main window
        // again now, at the latest: the recording's words go to it.
        WatchAcquisitionLink();
        // The flags go up before the files are opened, so a failure further down cannot just
        // return: RefuseRemoteArm has to take them down again.
        s.armedForRemote = true;
        s.tracking->SetArmedFlag(true);
        for (int i = 0; i < kSlots; ++i) {
            src.SetArmedForRemote(i, true);
            // The disarm brings the fill-all-contours choice of this moment back.
            src.SaveFillAllContours(i);
        }
        int active = 0;
        for (int i = 0; i < kSlots; ++i)
            active += src.IsCameraSwitchedOn(i) ? 1 : 0;
        // With one camera on, its slot is named; with several, -1 asks for names for all of them.
        // With one camera in slot 2, for example, the argument is 2.
        if (active > 0)
            src.NameRecordingFiles(active > 1 ? -1 : first);
        // The cameras' synchronisation queues and, named now, the DV3 file.
        PrepareRecording3D(false);
        s.remotelyArmed.fill(true);
        // The recordings carry the settings and the per-frame records from
        // their first frame: both go in before the files open.
        PrepareRecordingSettings();
        // A camera whose files cannot open would record nothing while the
        // others record: then nothing is armed, as a local start refuses.
        std::vector<int> refused;
        // All slots are tried before anything is refused, so that the user learns of each file
        // that failed, not just the first. Failures the recorder has already reported are not
        // collected.
        for (int i = 0; i < kSlots; ++i)
            if (SourceRecorder::IsUnreportedOpenFailure(src.PrepareForRemoteStart(i)))
                refused.push_back(i);
        if (!refused.empty()) {
            // Passes false because the panes have not been locked yet and "armed" has not been
            // logged, so neither needs undoing.
            RefuseRemoteArm(refused, false);
            return;
        }
        // The card starts to wait for the record line only now, when the files are open; earlier,
        // an edge could start a recording that was not ready.
        if (GetDioCard().IsFound())
            GetDioCard().ArmRecordEdge();
        ResetAllEventStates();
        ShowDvrStatusPane(true);
        LockSettingsPanes();
        ResetViewsForArming();
        ZQM_REPORT("C135", "Armed for remote control - DVR control by Zorvan HVQS system is now enabled");
    }
    CheckOutOfSync();
}

// The common way back from armed: used by the toggle, by a refused arming and by a stop that finds
// nothing recording. It does not touch the panes, the status pane or the log; these are left to
// the callers, which differ in them.
void CMainFrame::DisarmRemoteSources()
{
    MainFrmSyncState& s = *m_sync;
    s.armedForRemote = false;
    s.tracking->SetArmedFlag(false);
    s.remotelyArmed.fill(false);
    // The DV3 file waiting for the next remote recording goes.
    DiscardRecording3D();
    for (int i = 0; i < kSlots; ++i)
        s.sources->SetArmedForRemote(i, false);
    // The files opened for the next remote recording go.
    s.tracking->CloseAllSourceFiles();
}

// `wasArmed` says whether the arming had been completed: then the panes are unlocked and the end
// of remote control is logged too. The names are shown in the order of `cameras`, with one log
// line and one box for each.
void CMainFrame::RefuseRemoteArm(const std::vector<int>& cameras, bool wasArmed)
{
    MainFrmSyncSources& src = *m_sync->sources;
    // The names go with the files: taken first.
    QStringList names;
    for (int i : cameras)
        names << src.TemporaryRecordingName(i);
    // Done before the first box, because a box runs an event loop, and a remote start arriving in
    // it must find nothing armed.
    DisarmRemoteSources();
    if (wasArmed) {
        UnlockSettingsPanes();
        ZQM_REPORT("C136", "Remote control disabled - DVR control by Zorvan HVQS system is now disabled");
    }
    // Shown once every engine lock is released.
    for (const QString& name : names) {
        ZQM_REPORT("C168", "Can not start recording \"%s\": the file could not be created.", Utf8(name).constData());
        WarningBox(QStringLiteral("C168 Can not start recording \"%1\": the file could not be created.").arg(name));
    }
}

// The counterpart of ToggleRemoteArm for starting by conditions. Its direction depends on the
// program's armed flag alone, and it prepares names and settings without opening files or arming
// the card's record edge.
void CMainFrame::ToggleConditionsArm()
{
    MainFrmSyncState& s = *m_sync;
    MainFrmSyncSources& src = *s.sources;
    int firstOn = -1;
    for (int i = 0; i < kSlots && firstOn < 0; ++i)
        if (src.IsSlotSwitchedOn(i))
            firstOn = i;
    if (!HasRoomToArm(firstOn))
        return;
    if (s.tracking->IsArmedForRemoteControl()) {
        s.armedForRemote = false;
        s.tracking->SetArmedFlag(false);
        for (int i = 0; i < kSlots; ++i)
            src.SetArmedForConditions(i, false);
        UnlockSettingsPanes();
        ShowDvrStatusPane(false);
        ZQM_REPORT("C136", "Remote control disabled");
        return;
    }
    s.armedForRemote = true;
    s.tracking->SetArmedFlag(true);
    for (int i = 0; i < kSlots; ++i) {
        src.SetArmedForConditions(i, true);
        src.SaveFillAllContours(i);
    }
    ShowDvrStatusPane(true);
    LockSettingsPanes();
    ResetViewsForArming();
    // The experiment's settings file holds what the recordings are made with.
    if (MainExperimentList().GetCurrentExperiment() && m_dvr->saveSettings)
        m_dvr->saveSettings();
    // Recordings already running keep their names and settings; arming is complete for them at
    // this point, and only idle sources go on to be named.
    if (src.AreAllSourcesRecording())
        return;
    int first = -1, active = 0;
    for (int i = 0; i < kSlots; ++i)
        if (src.IsSlotSwitchedOn(i)) {
            ++active;
            if (first < 0)
                first = i;
        }
    // Stays false when no slot is on or the naming failed, and nothing more is prepared then,
    // although the conditions remain armed. Two or more slots are named together through -1, a
    // single one through its index.
    s.conditionsNamed = active > 0 && src.NameRecordingFiles(active >= 2 ? -1 : first);
    if (!s.conditionsNamed)
        return;
    PrepareRecordingSettings();
    ResetAllEventStates();
    if (s.setup.control == RecordingControl::Standalone)
        ZQM_REPORT("C224", "Waiting to start recording");
}

// The first switched-on source's volume answers and has room for a start;
// no room is logged and shown. Without a source there is nothing to check.
bool CMainFrame::HasRoomToArm(int first)
{
    if (first < 0)
        return true;
    switch (m_sync->sources->CheckStartRoom(first)) {
    case MainFrmSyncSources::kVolumeUnavailable:
        // Refuses without a box of its own, so that the user does not get the same trouble
        // reported twice.
        return false;  // the recorder has reported it
    case MainFrmSyncSources::kNoRoom:
        LogRecordingEvent(-1, "C162", "Can not start recording \"%s\" due to low disk space.");
        WarningBox(QStringLiteral("C162 Can not start recording due to low disk space."));
        return false;
    default:
        return true;
    }
}

// What happens depends on two facts taken at the start. Armed and recording: the recordings stop
// and finish disarmed. Armed but idle: the waiting files are closed and the arming ends. Recording
// but not armed: it ends like a local recording. Neither: the sources get the stop, and nothing is
// shown or logged.
void CMainFrame::StopAndDisarmAll(const QString& statusText)
{
    MainFrmSyncState& s = *m_sync;
    MainFrmSyncSources& src = *s.sources;
    const bool linked = s.setup.control == RecordingControl::Linked;
    std::array<bool, kSlots> recording{};
    bool anyRecording = false;
    for (int i = 0; i < kSlots; ++i) {
        // A snapshot from before the stop. All decisions below use it, since the sources' own
        // answers change once StopAllSources has run.
        recording[size_t(i)] = src.IsRecording(i);
        anyRecording = anyRecording || recording[size_t(i)];
    }
    const bool wasArmed = s.armedForRemote;
    if (wasArmed) {
        // The arming is taken down before the sources are stopped, so that the end of the
        // recording does not find the program armed and prepare the next one.
        s.armedForRemote = false;
        s.tracking->SetArmedFlag(false);
        for (int i = 0; i < kSlots; ++i)
            src.ClearRecorderArmed(i);
        // A recording that ran ends disarmed (OnRecorderStopped): with the
        // name the acquisition system sent for it, as a stop by the record
        // line gives it.
        for (int i = 0; i < kSlots; ++i)
            s.endsDisarmed[size_t(i)] = recording[size_t(i)];
    }
    src.StopAllSources(s.setup.ioCardMode);
    if (wasArmed && !anyRecording) {
        // Armed and waiting: nothing was recording, and the files opened
        // for the next recording go with the arming.
        DisarmRemoteSources();
        ZQM_REPORT("C136", "%s",
                   linked ? "Remote control disabled - DVR control by Zorvan HVQS system is now disabled; no recording "
                            "was in progress"
                          : "Remote control disabled; no recording was in progress");
    }
    if (wasArmed || anyRecording)
        ShowDvrStatusText(statusText.isEmpty() ? QStringLiteral("Recording stopped") : statusText);
    // One line for each camera that was recording, with its losses. The codes differ by control,
    // so the log shows whether the linked system or this program ended the recording.
    for (int i = 0; i < kSlots; ++i) {
        if (!recording[size_t(i)] || !src.IsCameraSwitchedOn(i))
            continue;
        if (linked)
            ZQM_REPORT("C140", "Recording \"%s\" stopped by Zorvan HVQS system(%d dropped frame(s), %d MQU)",
                       Utf8(src.RecordingName(i)).constData(), int(src.DroppedFrames(i)), int(src.MaxQueueUse(i)));
        else
            ZQM_REPORT("C142", "Recording \"%s\" stopped (%d dropped frame(s), %d MQU)",
                       Utf8(src.RecordingName(i)).constData(), int(src.DroppedFrames(i)), int(src.MaxQueueUse(i)));
    }
    // Left out for an armed recording, whose slots were marked above to end disarmed.
    if (anyRecording && !wasArmed)
        EndRecording3D();
    if (anyRecording)
        EndLocalRecording();
    if (wasArmed || anyRecording)
        UnlockSettingsPanes();
}

// Warns when the record line of a switched-on slot is high at a moment when the two systems should
// be starting afresh: after the clock or video has returned, and after the arm command. It changes
// no state.
void CMainFrame::CheckOutOfSync()
{
    MainFrmSyncSources& src = *m_sync->sources;
    for (int i = 0; i < kSlots; ++i) {
        if (!src.IsSlotSwitchedOn(i) || !src.IsRecordLineHigh(i))
            continue;
        ZQM_REPORT("C898", "ZMU and Morvexa Kestrova out of synch.");
        SyncWarning(QStringLiteral("C898 ZMU and Morvexa Kestrova out of synch. DVR has probably been stopped "
                                  "prematurely.\nMake sure ZMU is powered on and all cable connections are secure. "
                                  "Press stop\nfunction on ZMU to resynch. Please contact Zorvan if problem persists."));
        // One report covers all cameras; going on would raise a box for each slot whose line is
        // high.
        return;
    }
}

// The indicator text doubles as the memory of the last state, so a pause or a resume is logged
// once, at the tick that sees the line change, and not at each tick while it lasts. The lines of
// the first switched-on slot stand for all of them.
void CMainFrame::UpdateRemoteIndicators()
{
    MainFrmSyncState& s = *m_sync;
    if (s.setup.control != RecordingControl::Linked)
        return;
    MainFrmSyncSources& src = *s.sources;
    int first = -1;
    for (int i = 0; i < kSlots && first < 0; ++i)
        if (src.IsSlotSwitchedOn(i))
            first = i;
    // Three spaces, as long as " P " and " R ", and also the value compared with below: an
    // indicator counts as off only when it equals this exact text.
    const QString blank = QStringLiteral("   ");
    const bool pauseHigh = first >= 0 && src.IsPauseLineHigh(first);
    const bool logged = s.armedForRemote && src.AreAllSourcesRecording();
    const QString oldPause = s.pauseIndicator, oldRecord = s.recordIndicator;
    if (pauseHigh && s.pauseIndicator == blank) {
        if (logged)
            for (int i = 0; i < kSlots; ++i)
                if (src.IsSlotSwitchedOn(i))
                    ZQM_REPORT("C138", "Recording \"%s\" paused by Zorvan HVQS system",
                               Utf8(src.RecordingName(i)).constData());
        s.pauseIndicator = QStringLiteral(" P ");
    } else if (!pauseHigh && s.pauseIndicator != blank) {
        if (logged)
            for (int i = 0; i < kSlots; ++i)
                if (src.IsSlotSwitchedOn(i))
                    ZQM_REPORT("C139", "Recording \"%s\" resumed by Zorvan HVQS system",
                               Utf8(src.RecordingName(i)).constData());
        s.pauseIndicator = blank;
    }
    s.recordIndicator = first >= 0 && src.IsRecordLineHigh(first) ? QStringLiteral(" R ") : blank;
    // The display is told only when one of the two texts has changed, so a steady line causes no
    // redrawing at each tick.
    if ((oldPause != s.pauseIndicator || oldRecord != s.recordIndicator) && s.indicatorsChanged)
        s.indicatorsChanged();
}

// Judges the signals once per tick from the first switched-on camera. Clock and video each have a
// miss counter and a lost flag: misses must follow one another to count, a single good tick clears
// the counter, and the flag lets the stop and the box happen once per loss. When a signal returns,
// the flag is cleared and logged, but recordings are not started again.
void CMainFrame::CheckClockAndVideoSignal()
{
    MainFrmSyncState& s = *m_sync;
    MainFrmSyncSources& src = *s.sources;
    if (src.IsFileMode())
        return;
    // Both are taken as present until a camera shows otherwise. With no camera on, or one whose
    // clock kind is None, no loss can arise.
    bool clockPresent = true, videoChanged = true;
    int first = -1;
    for (int i = 0; i < kSlots && first < 0; ++i)
        if (src.IsCameraSwitchedOn(i))
            first = i;
    if (first >= 0) {
        const float r = src.MeasuredFrameRate(first);
        const int n = src.NominalFrameRate(first);
        // At a nominal rate of 30, a measured 59.9 still passes, while 60.0 and 0 are bad. A slow
        // but positive rate is accepted.
        const bool rateBad = r <= 0.0f || r >= 2.0f * float(n);
        switch (src.ClockOf(first)) {
        case MainFrmSyncSources::CameraClock::Clocked: {
            const int32_t frame = src.FrameNumber(first);
            // A clocked camera needs both a plausible rate and a frame number that has moved since
            // the last tick: the measured rate alone could be left over from before the clock
            // stopped. The number is stored per slot, so it is not compared with another camera's.
            clockPresent = !rateBad && frame != s.lastFrameCount[size_t(first)];
            s.lastFrameCount[size_t(first)] = frame;
            break;
        }
        // Here the two questions are separated: the rate decides about the clock, and the count of
        // received frames about the video. This is the only kind of camera for which a lost video
        // signal can be found.
        case MainFrmSyncSources::CameraClock::FreeRunning: {
            clockPresent = !rateBad;
            const int32_t count = src.ReceivedFrames(first);
            videoChanged = count != s.lastFrameCount[size_t(first)];
            s.lastFrameCount[size_t(first)] = count;
            break;
        }
        case MainFrmSyncSources::CameraClock::None:
            break;
        }
    }
    TrackingModeState& t = *s.tracking;
    const bool reset = src.IsCameraResetRunning();
    if (clockPresent) {
        if (t.IsClockLost()) {
            t.SetClockLost(false);
            t.SetClockMissCount(0);
            ZQM_REPORT("C901", "Clock signal detected");
            CheckOutOfSync();
        } else if (t.GetClockMissCount() != 0) {
            t.SetClockMissCount(0);
        }
    } else if (!t.IsClockLost()) {
        // The first 31 bad ticks in a row raise the counter from 0 to 31; the 32nd finds it above
        // 30 and declares the loss.
        if (t.GetClockMissCount() <= 30) {
            t.SetClockMissCount(t.GetClockMissCount() + 1);
        } else {
            t.SetClockMissCount(0);
            t.SetClockLost(true);
            // A running camera reset makes the signal vanish as a matter of course, so this line
            // is left out then. The recordings are stopped all the same.
            if (!reset)
                ZQM_REPORT("C900", "Clock signal not detected");
            // Every recording it stops is said, in the log and, under
            // either control, in a box and the DVR status pane.
            QStringList stopped;
            if (src.AreAllSourcesRecording()) {
                for (int i = 0; i < kSlots; ++i)
                    if (src.IsSlotSwitchedOn(i)) {
                        stopped << QStringLiteral("\"%1\"").arg(src.RecordingName(i));
                        ZQM_REPORT("C902", "Recording \"%s\" stopped due to loss of clock",
                                   Utf8(src.RecordingName(i)).constData());
                    }
                // Called after the names have been collected, since it ends the recordings that
                // the loop above asks for.
                StopAndDisarmAll(QStringLiteral("Recording stopped - clock signal lost"));
            }
            if (!reset && s.setup.control == RecordingControl::Linked) {
                const QString box = ClockBoxText(s.setup.ioCardMode);
                if (!box.isEmpty())
                    WarningBox(box);
            } else if (!stopped.isEmpty()) {
                // Shown when recordings were stopped and the linked text does not apply: under
                // Standalone control, and also during a camera reset under Linked control.
                WarningBox(StandaloneClockLostBoxText(stopped));
            }
        }
    }
    if (videoChanged) {
        if (t.IsVideoSignalLost()) {
            t.SetVideoSignalLost(false);
            t.SetVideoMissCount(0);
            ZQM_REPORT("C992", "Video signal detected");
            CheckOutOfSync();
        } else if (t.GetVideoMissCount() != 0) {
            t.SetVideoMissCount(0);
        }
    } else if (!t.IsVideoSignalLost()) {
        // Shorter than for the clock: 11 ticks without a new frame are counted, and the 12th
        // declares the video lost.
        if (t.GetVideoMissCount() <= 10) {
            t.SetVideoMissCount(t.GetVideoMissCount() + 1);
        } else {
            t.SetVideoMissCount(0);
            t.SetVideoSignalLost(true);
            if (!reset)
                ZQM_REPORT("C993", "Video signal not detected");
            if (src.AreAllSourcesRecording())
                StopAndDisarmAll(QStringLiteral("Recording stopped - video signal lost"));
            if (!reset)
                WarningBox(VideoLostBoxText());
        }
    }
}

// The pause and record indicators are brought up to date before the signal check, which may stop
// recordings, show a box and so take a while to return.
void CMainFrame::OnWatchdogTick()
{
    if (!m_sync)
        return;
    UpdateRemoteIndicators();
    CheckClockAndVideoSignal();
    WatchAcquisitionLink();
}

// Looks after a client library link only, at each tick and at the start of an arming. It tries to
// register again, gathers what could not be sent, and writes one line when the loss begins and one
// when the server is back, with the total in between.
void CMainFrame::WatchAcquisitionLink()
{
    MainFrmSyncState& s = *m_sync;
    AcquisitionLink& link = GetAcquisitionLink();
    if (s.testMode || link.kind.load() != kLinkClientLibrary)
        return;
    // A server that went away is registered with again once it is back;
    // the words of the frames recorded meanwhile are lost, and said so,
    // once for each time it went away.
    const bool registered = link.RegisterAgain();
    const AcquisitionLink::SendFailures lost = link.TakeSendFailures();
    // Further failures of the same outage are added to the total below without another line; the
    // flag is cleared when the server has answered again.
    if ((lost.entries > 0 || lost.words > 0) && !s.wordLossReported) {
        s.wordLossReported = true;
        int first = -1;
        for (int i = 0; i < kSlots && first < 0; ++i)
            if (s.sources->IsCameraSwitchedOn(i))
                first = i;
        if (first >= 0 && s.sources->IsRecording(first))
            ZQM_REPORT("C903",
                       "Event words of recording \"%s\" could not be sent to the acquisition server; the words of "
                       "the frames recorded until it answers again are lost",
                       Utf8(s.sources->RecordingName(first)).constData());
        else
            ZQM_REPORT("C903", "Event words could not be sent to the acquisition server; the words until it answers "
                               "again are lost");
    }
    // TakeSendFailures hands over what has failed since the last call, so the parts are summed: 3
    // entries at one tick and 5 at the next are reported as 8 when the link returns.
    s.lostWordEntries += lost.entries;
    if (!registered) {
        s.linkBroken = true;
        return;
    }
    // The usual case: registered, with nothing broken or lost before, so nothing is logged. A loss
    // found in this same call goes on to the line below, even if the link was never seen broken.
    if (!s.linkBroken && !s.wordLossReported)
        return;
    ZQM_REPORT("C191",
               "Registered with the acquisition server again: event words resume from the next recorded frame (the "
               "words of %d recorded frames were lost)",
               int(s.lostWordEntries));
    s.linkBroken = s.wordLossReported = false;
    s.lostWordEntries = 0;
}

void CMainFrame::OnIoCardIrqError(intptr_t wParam)
{
    static constexpr struct {
        const char* code;
        const char* text;
    } kErrors[] = {
        {"C984", "Error in handling IRQ by AccesIO board driver. Please stop Morvexa Kestrova and restart the computer"},
        {"C985", "Pending IRQ error in AccesIO board driver. Please stop Morvexa Kestrova and restart the computer"},
        {"C986", "Some AccesIO driver error. Please stop Morvexa Kestrova and restart the computer"},
    };
    // wParam is the row of the table, so it is checked before use; a value outside it is dropped
    // without a line in the log.
    if (wParam < 0 || wParam > 2)
        return;
    const auto& e = kErrors[wParam];
    ZQM_REPORT(e.code, "%s", e.text);
    platform::ShowMessageBox(QStringLiteral("%1 %2.").arg(QLatin1String(e.code), QLatin1String(e.text)),
                             platform::MB_OK | platform::MB_ICONWARNING);
}

// True means that the message belongs to the synchronisation, even if its handler ignored the
// wParam it came with. All other messages are passed on to OnFrameMessage, whose answer is
// returned.
bool CMainFrame::OnPostedMessage(int msg, intptr_t wParam, intptr_t lParam)
{
    switch (msg) {
    case kIoCardIrqError:
        OnIoCardIrqError(wParam);
        return true;
    case kClockNotice:
        OnClockNotification(wParam);
        return true;
    case kRemoteCommandNotArmed:
        OnRemoteCommandNotArmed(wParam);
        return true;
    case kModuleFileName:
        OnModuleFileName();
        return true;
    case kModuleTimeZero:
        OnModuleTimeZero();
        return true;
    default:
        return OnFrameMessage(msg, wParam, lParam);
    }
}

// The dialog starts from `nextSetup`, not from the setup in use, so a choice made earlier in this
// run is shown as chosen. After OK the equipment name applies at once, while the control and the
// card mode wait for the next start.
void CMainFrame::OnExternalEquipment()
{
    CEquipmentDlg dlg(this);
    dlg.m_strChosen = m_sync->equipmentName;
    dlg.m_recordingControl = m_sync->nextSetup.control;
    dlg.m_ioCardMode = m_sync->nextSetup.ioCardMode;
    if (dlg.exec() != QDialog::Accepted)
        return;
    ApplyEquipment(dlg.m_strChosen);
    // Begun as a copy, so that whatever else the setup holds is carried over and only the two
    // fields of the dialog change.
    SyncSetup chosen = m_sync->nextSetup;
    chosen.control = dlg.m_recordingControl;
    chosen.ioCardMode = dlg.m_ioCardMode;
    ChooseSyncSetup(chosen);
}

void CMainFrame::ChooseSyncSetup(const SyncSetup& chosen)
{
    // Compared with what is already stored for the next start, so confirming the dialog unchanged
    // writes nothing and shows no message.
    if (chosen.SameChoice(m_sync->nextSetup))
        return;
    // Kept for the next start: the engines, the card and the recording
    // commands keep the setup they started with.
    WriteSyncSetup(chosen);
    m_sync->nextSetup = chosen;
    // Both values now stand in the profile, whatever they came from at this start, and their
    // origins are set to match.
    m_sync->nextSetup.controlOrigin = m_sync->nextSetup.cardModeOrigin = SyncSetup::Origin::Profile;
    const QString text =
        QStringLiteral("Recording control \"%1\" and I/O card mode %2 (%3) take effect the next time Morvexa starts.")
            .arg(RecordingControlName(chosen.control))
            .arg(chosen.ioCardMode)
            .arg(IoCardModeDescription(chosen.ioCardMode));
    ZQM_REPORT("C126", "%s", text.toUtf8().constData());
    platform::ShowMessageBox(QStringLiteral("C126 ") + text, platform::MB_OK | platform::MB_ICONINFORMATION);
    // A card that cannot work in the mode chosen is said now, not by the
    // next start's "I/O board is not found".
    uint32_t id = 0;
    // The order of the tests matters: InstalledCardId fills `id` before AcceptsMode reads it, and
    // without an installed card the check ends there. The choice has been stored by now; this is a
    // warning, not a refusal.
    if (chosen.control == RecordingControl::Linked && chosen.ioCardMode != kIoCardNone &&
        DioCard::InstalledCardId(&id) && !DioCard::AcceptsMode(id, chosen.ioCardMode)) {
        const QString card = QStringLiteral("The I/O card installed (id 0x%1) cannot work in I/O card mode %2 (%3): "
                                            "the next start will not find it. Choose a mode this card works in, or "
                                            "install a card for that mode.")
                                 .arg(QString::number(id, 16).toUpper().rightJustified(4, QLatin1Char('0')))
                                 .arg(chosen.ioCardMode)
                                 .arg(IoCardModeDescription(chosen.ioCardMode));
        ZQM_REPORT("C920", "%s", card.toUtf8().constData());
        WarningBox(QStringLiteral("C920 ") + card);
    }
}

void CMainFrame::ApplyEquipment(const QString& name)
{
    // The choice reaches the card and the engines, and stays the name in use.
    SetEquipment(name);
    // Stores the member as it stands after SetEquipment, not the argument, so the profile holds
    // the name the frame really uses.
    platform::WriteProfileString(QStringLiteral("Config"), QStringLiteral("Equipment"), m_strEquipment);
    ZQM_REPORT("C106", "External equipment now configured as \"%s\"", Utf8(name).constData());
}
