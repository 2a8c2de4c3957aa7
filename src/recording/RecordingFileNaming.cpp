/*
 * Chooses the file names of a recording and hands them to the sources that will write it.
 * NameRecordingFiles fixes the time, then uses source mode, control and card mode to pick a
 * scheme: date and number for cameras, the played video's name for files, or session numbers of an
 * experiment. Each scheme looks for a number not yet on disk, may ask the user, and passes the
 * result through Hand, whose marks in handed_ later tell which slots got names. Names received
 * from a remote system take a separate path: they are checked, cut to their stem and given
 * straight to the sources.
 */
#include "recording/RecordingFileNaming.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "platform/MessageBox.h"

namespace {
const char* const kNumberLimit999 =
    "Can not start recording. File number cannot exceed 999. Delete or rename video (*.AVI and *.DVT) files in the "
    "recording folder and try again.";
const char* const kNumberLimit99999 =
    "Can not start recording. File number cannot exceed 99999. Delete or rename video (*.AVI and *.DVT) files in "
    "the recording folder and try again.";
constexpr int32_t kMaxSessionNumber = 99999;
constexpr int kMaxNameLength = 255;

bool Exists(const QString& path) { return QFileInfo::exists(path); }

void ReportNumberLimit(const char* text)
{
    ZORV_LOG("C968", "%s", text);
    platform::ShowMessageBox(QStringLiteral("C968 ") + QString::fromLatin1(text), platform::MB_OK | platform::MB_ICONWARNING);
}

// The name with its last three characters replaced (the partner file).
QString WithExtension(const QString& name, const char* ext) { return name.left(name.size() - 3) + QLatin1String(ext); }
}  // namespace

// Names that pass are appended to a folder path, so separators and dot names that could lead out
// of that folder are refused. The length counts UTF-16 units, not bytes.
bool IsBareFileName(const QString& name)
{
    if (name.isEmpty() || name.size() > kMaxNameLength || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // This refuses two dots in a row anywhere, so "a..b" fails as well.
    if (name.contains(QLatin1String("..")))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

// Returns the reason for a refusal, or an empty string when the name can be used. The received
// text is checked before its extension is cut off, the stem after it.
QString RemoteRecordingNameRefusal(const QString& received, int32_t cameras)
{
    if (received.isEmpty())
        return QStringLiteral("it is empty");
    if (received.size() > kMaxNameLength)
        return QStringLiteral("it is %1 characters long, more than the %2 a recording name may have")
            .arg(received.size())
            .arg(kMaxNameLength);
    for (QChar c : received) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            return QStringLiteral("it holds the control character \\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        // The extension is the text after the last '.', so "a.b/c" would
        // otherwise quietly become "a": a path is not a recording name.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QStringLiteral("it holds the path separator '%1'").arg(c);
    }
    const QString stem = RemoteRecordingStem(received);
    if (stem.isEmpty())
        return QStringLiteral("it has no name before its extension");
    if (!IsBareFileName(stem))
        return QStringLiteral("\"%1\" is not a file name").arg(stem);
    // Measures the longest name the stem leads to: with two cameras "run" is tried as "run_2.AVI".
    const QString longest = stem + (cameras > 1 ? QStringLiteral("_%1.AVI").arg(cameras) : QStringLiteral(".AVI"));
    // The limit here is in encoded bytes, because a name can pass the character check and still be
    // too long: 130 letters of two bytes each in UTF-8 make 260.
    if (QFile::encodeName(longest).size() > kMaxNameLength)
        return QStringLiteral("the file name \"%1\" made from it would be longer than %2 bytes")
            .arg(LoggableName(longest, 40))
            .arg(kMaxNameLength);
    return QString();
}

// Cuts at the last dot only: "a.b.avi" gives "a.b", ".avi" gives an empty stem, and a name without
// a dot comes back whole.
QString RemoteRecordingStem(const QString& received)
{
    const qsizetype dot = received.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? received.left(dot) : received;
}

// The suffix counts from 1 while slots count from 0: "run.avi" for slot 2 of several gives "run_3"
// plus ext.
QString RemoteRecordingFileName(const QString& received, int32_t slot, bool several, const char* ext)
{
    return RemoteRecordingStem(received) + (several ? QString::asprintf("_%d", slot + 1) : QString()) +
           QLatin1String(ext);
}

// Makes received text fit for one log line: a line feed comes out as \x0a. maxChars limits the
// characters taken from text, so escapes can make the result longer than that.
QString LoggableName(const QString& text, int32_t maxChars)
{
    QString out;
    const qsizetype shown = std::min<qsizetype>(text.size(), maxChars);
    for (qsizetype i = 0; i < shown; ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            out += text[i];
    }
    if (shown < text.size())
        out += QStringLiteral("... (%1 characters)").arg(text.size());
    return out;
}

AcceptedFileName AcceptRecordingFileName(const QString& folder, const QString& typed, bool aviMode)
{
    AcceptedFileName out;
    const QString ext = aviMode ? QStringLiteral(".AVI") : QStringLiteral(".DVT");
    QString name = typed.trimmed();
    // The extension is added unless it is there in either case: in AVI mode "run" becomes
    // "run.AVI", "run.avi" stays, and "run.DVT" becomes "run.DVT.AVI".
    if (!name.endsWith(ext, Qt::CaseInsensitive))
        name += ext;
    // Both forms need the check. Empty input would pass as ".AVI" if only the full name were
    // tested, while "a." is fine alone but becomes "a..AVI", and the extension can push a name
    // over the length limit. A refused name returns the default result, with no question asked.
    if (!IsBareFileName(typed.trimmed()) || !IsBareFileName(name))
        return out;
    out.name = name;
    const QString partner = WithExtension(name, aviMode ? "DVT" : "AVI");
    const QString full = folder + name;
    const QString partnerFull = folder + partner;
    // The partner counts too, since accepting a name settles both files of the pair: an old DVT
    // file alone is enough to ask before an AVI recording.
    const bool own = Exists(full), other = Exists(partnerFull);
    if (!own && !other) {
        out.result = AcceptedFileName::kAccepted;
        return out;
    }
    const QString kind = aviMode ? QStringLiteral("AVI") : QStringLiteral("DVT");
    const QString otherKind = aviMode ? QStringLiteral("DVT") : QStringLiteral("AVI");
    QString text;
    if (own && other)
        text = QStringLiteral("%1 file %2 and %3 file %4 already exist.\nDo you want to overwrite these files?")
                   .arg(kind, full, otherKind, partnerFull);
    else if (own)
        text = QStringLiteral("%1 file %2 already exists.\nDo you want to overwrite this file?").arg(kind, full);
    else
        text = QStringLiteral("%1 file %2 already exists.\nDo you want to overwrite this file?").arg(otherKind, partnerFull);
    if (platform::ShowMessageBox(text, platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES) {
        out.result = AcceptedFileName::kAccepted;
        out.overwrite = true;
    } else {
        out.result = AcceptedFileName::kDeclined;
    }
    return out;
}

RecordingFileNaming::RecordingFileNaming(RecordingNamingSources& sources, Config config)
    : sources_(sources), config_(std::move(config))
{
}

QString RecordingFileNaming::DatePrefix() const { return now_.date().toString(QStringLiteral("yyyyMMdd")); }

std::vector<int32_t> RecordingFileNaming::SwitchedOnSlots() const
{
    std::vector<int32_t> slotList;
    const bool files = sources_.GetSourceMode() == 2;
    // The bound by kSlots keeps each listed slot a valid index into handed_ and named_, however
    // many slots the sources report.
    for (int32_t i = 0; i < std::min(sources_.GetSlotCount(), kSlots); ++i)
        if (files ? sources_.IsFileOn(i) : sources_.IsCameraOn(i))
            slotList.push_back(i);
    return slotList;
}

// Handing over empty names clears the slot's mark, so a refused source counts as unnamed even if
// it had names before.
void RecordingFileNaming::Hand(int32_t slot, const RecordingNames& names)
{
    sources_.SetRecordingFileNames(slot, names);
    if (slot >= 0 && slot < kSlots)
        handed_[size_t(slot)] = !names.IsEmpty();
}

// Slots named during this call keep their names; the others lose whatever an earlier naming left
// with them.
void RecordingFileNaming::ClearUnnamed(const std::vector<int32_t>& slotList)
{
    for (int32_t s : slotList)
        if (!handed_[size_t(s)])
            sources_.SetRecordingFileNames(s, RecordingNames{});
}

// ---- Dispatch -----------------------------------------------------------------

bool RecordingFileNaming::NameRecordingFiles(int32_t source)
{
    // One time serves the whole call, so files named on either side of midnight still share a date
    // prefix.
    now_ = clock_();
    handed_.fill(false);
    const int32_t mode = sources_.GetSourceMode();
    std::vector<int32_t> slotList = SwitchedOnSlots();
    const int32_t count = int32_t(slotList.size());
    // Without a card the numbered scheme of card mode 2 applies.
    const int32_t card = config_.ioCardMode == 3 ? 2 : config_.ioCardMode;
    const bool header = card == 2 && config_.udpSenderConnected;
    bool ok = false;
    // The branches below narrow this to the slots they try to name. Only these are cleared on
    // failure or updated in named_; the other slots keep their earlier state.
    std::vector<int32_t> concerned = slotList;
    if (mode == 1 && count == 0) {
        ok = false;
    } else if (mode != 1 && mode != 2) {
        ok = false;
    } else if (config_.control == RecordingControl::Linked) {
        if (mode == 1) {
            if (count == 1) {
                // A negative source means that no particular one was asked for, so the only camera
                // switched on is used.
                const int32_t slot = source >= 0 ? source : slotList[0];
                concerned = {slot};
                ok = NameSingleCameraFiles(slot, header);
            } else if (card == 2 && source >= 0) {
                // One camera out of several is named alone only with card mode 2; with another
                // card mode the request names all the cameras switched on.
                concerned = {source};
                ok = NameOneCameraFiles(source, header);
            } else {
                ok = NameAllCameraFiles(header, config_.record3dOnline);
            }
        } else if (count == 1) {
            concerned = {slotList[0]};
            ok = NameSingleFileSourceFiles(slotList[0]);
        } else {
            ok = NameAllFileSourceFiles();
        }
    } else {
        // With sessions a single source gets no suffix, whether camera or file. The source
        // argument matters only when several cameras are on.
        if (count == 1) {
            concerned = {slotList[0]};
            ok = NameSingleSessionFiles(slotList[0]);
        } else if (mode == 1 && source >= 0) {
            concerned = {source};
            ok = NameOneSessionFiles(source);
        } else {
            ok = NameAllSessionFiles();
        }
    }
    // Unless armed for remote, a failure leaves earlier names with the sources that this call did
    // not reach.
    if (!ok && config_.armedForRemote)
        ClearUnnamed(concerned);
    // Done after a failure as well: when the second of two cameras is refused, the first still
    // counts as named although the call returns false.
    for (int32_t s : concerned)
        if (s >= 0 && s < kSlots)
            named_[size_t(s)] = handed_[size_t(s)];
    namesReady_ = ok;
    return ok;
}

// ---- Numbered camera files --------------------------------------------------

RecordingNames RecordingFileNaming::CameraNames(int32_t n, int32_t camera) const
{
    // Camera 0 stands for no suffix. Number 7 gives the date followed by "007", and with camera 2
    // "007_2".
    const QString number = camera > 0 ? QString::asprintf("%03d_%d", n, camera) : QString::asprintf("%03d", n);
    RecordingNames names;
    names.aviName = DatePrefix() + number + QStringLiteral(".AVI");
    names.dvtName = DatePrefix() + number + QStringLiteral(".DVT");
    names.aviPath = config_.folder + names.aviName;
    names.dvtPath = config_.folder + names.dvtName;
    return names;
}

// Finds the lowest number for which neither the AVI nor the DVT file exists, so a gap left by
// deleted files is filled again. Each camera is searched by itself, and two cameras of one start
// can get different numbers. 0 means that 1 to 999 are all taken; when armed, this is not shown in
// a message box.
int32_t RecordingFileNaming::FreeCameraNumber(int32_t camera)
{
    for (int32_t n = 1; n <= 999; ++n) {
        const RecordingNames names = CameraNames(n, camera);
        if (!Exists(names.aviPath) && !Exists(names.dvtPath))
            return n;
    }
    if (!config_.armedForRemote)
        ReportNumberLimit(kNumberLimit999);
    return 0;
}

// Offers the proposed name in the dialog and rewrites names with the accepted one. A source that
// writes neither AVI nor DVT keeps the proposal without being asked, which is why dialogShown is
// reported apart from the result. A missing dialog callback counts as a refusal.
RecordingFileNaming::Confirm RecordingFileNaming::ConfirmNames(int32_t slot, RecordingNames& names, bool& dialogShown)
{
    dialogShown = false;
    bool aviMode;
    if (sources_.WritesAvi(slot))
        aviMode = true;
    else if (sources_.WritesDvt(slot))
        aviMode = false;
    else
        return Confirm::kNamed;
    AcceptedFileName result;
    if (!fileDialog_ || !fileDialog_(config_.folder, aviMode ? names.aviName : names.dvtName, aviMode, result) ||
        result.result != AcceptedFileName::kAccepted)
        return Confirm::kUnnamed;
    dialogShown = true;
    const QString n = result.name;
    // The dialog returns only the name of the file type being written; the partner takes the same
    // stem, so the pair stays together on disk.
    if (aviMode) {
        names.aviName = n;
        names.dvtName = WithExtension(n, "DVT");
    } else {
        names.dvtName = n;
        names.aviName = WithExtension(n, "AVI");
    }
    names.aviPath = config_.folder + names.aviName;
    names.dvtPath = config_.folder + names.dvtName;
    names.overwriteConfirmed = result.overwrite;
    return Confirm::kNamed;
}

// Names one camera and, through headerDone and done3d, lets only the first qualifying camera of a
// run set the derived names. The caller clears those names and flags beforehand. A false result
// means no free number or a refused dialog, and then nothing was handed over.
bool RecordingFileNaming::NameCamera(int32_t slot, int32_t camera, bool header, bool& headerDone, bool request3d,
                                     bool& done3d)
{
    const int32_t n = FreeCameraNumber(camera);
    if (n == 0)
        return false;
    RecordingNames names = CameraNames(n, camera);
    bool dialogShown = false;
    // When armed the dialog is skipped and the numbered proposal is used as it stands.
    if (!config_.armedForRemote && ConfirmNames(slot, names, dialogShown) == Confirm::kUnnamed)
        return false;
    Hand(slot, names);
    // The derived names come from the first camera that qualifies: one whose
    // dialog accepted a name, or when armed the first one named.
    const bool qualifies = config_.armedForRemote || dialogShown;
    // The header name depends on an accepted dialog, so when armed it stays empty as the caller
    // left it; the 3D name below is also taken when armed.
    if (header && !headerDone && !config_.armedForRemote && dialogShown) {
        headerDone = true;
        udpHeaderName_ = UdpHeaderName(names.aviPath);
    }
    if (request3d && !done3d && qualifies) {
        done3d = true;
        name3d_ = CoordinateFileName(names.aviPath);
    }
    return true;
}

bool RecordingFileNaming::NameSingleCameraFiles(int32_t slot, bool header)
{
    bool headerDone = false, done3d = false;
    udpHeaderName_.clear();
    // A failure returns before the layout callback, which therefore runs only once the recording
    // has its names.
    if (!NameCamera(slot, 0, header, headerDone, false, done3d))
        return false;
    if (header && udpLayout_)
        udpLayout_(udpHeaderName_);
    return true;
}

bool RecordingFileNaming::NameOneCameraFiles(int32_t slot, bool header)
{
    if (config_.armedForRemote)
        return false;
    bool headerDone = false, done3d = false;
    udpHeaderName_.clear();
    // The suffix follows the slot even though one camera is named alone: slot 2 gets "_3".
    if (!NameCamera(slot, slot + 1, header, headerDone, false, done3d))
        return false;
    if (header && udpLayout_)
        udpLayout_(udpHeaderName_);
    return true;
}

bool RecordingFileNaming::NameAllCameraFiles(bool header, bool request3d)
{
    bool headerDone = false, done3d = false;
    udpHeaderName_.clear();
    name3d_.clear();
    bool all = true;
    const std::vector<int32_t> slotList = SwitchedOnSlots();
    // NameCamera stands before && so that it runs for each camera even after one has failed; the
    // other way round, the first refusal would leave the rest unnamed.
    for (int32_t slot : slotList)
        all = NameCamera(slot, slot + 1, header, headerDone, request3d, done3d) && all;
    if (!all || slotList.empty())
        return false;
    if (header && udpLayout_)
        udpLayout_(udpHeaderName_);
    if (config_.record3dOnline && file3d_)
        file3d_(name3d_);
    return true;
}

// Reduces a camera's AVI path to the part all cameras share: "/rec/007_2.AVI" gives "/rec/007".
// The cut is at the last underscore, whatever follows it, so a typed "my_run.AVI" gives "my".
QString RecordingFileNaming::DerivedStem(const QString& aviPath)
{
    QString stem = aviPath.endsWith(QLatin1String(".AVI"), Qt::CaseInsensitive) ? aviPath.left(aviPath.size() - 4)
                                                                                  : aviPath;
    const qsizetype sep = std::max(stem.lastIndexOf(QLatin1Char('/')), stem.lastIndexOf(QLatin1Char('\\')));
    const qsizetype underscore = stem.lastIndexOf(QLatin1Char('_'));
    // An underscore in a folder name must not count: in "/a_b/run" it stands before the last
    // separator, so the path stays whole.
    if (underscore > sep)
        stem = stem.left(underscore);
    return stem;
}

QString RecordingFileNaming::UdpHeaderName(const QString& aviPath)
{
    return DerivedStem(aviPath) + QStringLiteral("_UDPHeader.txt");
}

QString RecordingFileNaming::CoordinateFileName(const QString& aviPath)
{
    return DerivedStem(aviPath) + QStringLiteral(".DV3");
}

// ---- Files named after the played video ---------------------------------------

QString RecordingFileNaming::FileStem(int32_t slot) const
{
    QString path = sources_.GetPlayedFilePath(slot);
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        path = path.left(dot);
    // With the separators unified, the last part is the file name for either style of path:
    // "C:\v\clip.avi" gives "clip".
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString stem = parts.isEmpty() ? QString() : parts.last();
    // An empty stem tells the callers that no name can be formed, and they give up before
    // searching for a number.
    return IsBareFileName(stem) ? stem : QString();
}

RecordingNames RecordingFileNaming::FileNames(const QString& stem, int32_t n) const
{
    RecordingNames names;
    // Two digits are a minimum width: 1 gives "clip-01.AVI" and 100 gives "clip-100.AVI".
    names.aviName = stem + QString::asprintf("-%02d.AVI", n);
    names.dvtName = stem + QString::asprintf("-%02d.DVT", n);
    names.aviPath = config_.folder + names.aviName;
    names.dvtPath = config_.folder + names.dvtName;
    return names;
}

bool RecordingFileNaming::NameSingleFileSourceFiles(int32_t slot)
{
    if (!sources_.IsFileLoaded(slot))
        return false;
    const QString stem = FileStem(slot);
    if (stem.isEmpty())
        return false;
    int32_t n = 1;
    // The search has no upper limit, unlike the one for cameras; it ends at the first number free
    // for both files.
    while (Exists(FileNames(stem, n).aviPath) || Exists(FileNames(stem, n).dvtPath))
        ++n;
    RecordingNames names = FileNames(stem, n);
    bool shown = false;
    if (ConfirmNames(slot, names, shown) == Confirm::kUnnamed) {
        // A refusal takes away the names this source may still have from an earlier recording.
        Hand(slot, RecordingNames{});
        return false;
    }
    Hand(slot, names);
    return true;
}

bool RecordingFileNaming::NameAllFileSourceFiles()
{
    const std::vector<int32_t> slotList = SwitchedOnSlots();
    if (slotList.empty())
        return false;
    std::vector<QString> stems;
    // All sources are checked before any is named, so one that is not loaded leaves the names of
    // the others untouched.
    for (int32_t s : slotList) {
        if (!sources_.IsFileLoaded(s))
            return false;
        stems.push_back(FileStem(s));
        if (stems.back().isEmpty())
            return false;
    }
    int32_t n = 1;
    // Finds one number that is free for all sources. A higher number voids the earlier checks, so
    // the scan restarts: if "a-01" and "b-02" exist, 1 fails at a, 2 passes a but fails at b, and
    // 3 is then tried from a again.
    for (size_t i = 0; i < slotList.size();) {
        const RecordingNames names = FileNames(stems[i], n);
        if (Exists(names.aviPath) || Exists(names.dvtPath)) {
            ++n;
            i = 0;
        } else {
            ++i;
        }
    }
    bool all = true;
    for (size_t i = 0; i < slotList.size(); ++i) {
        RecordingNames names = FileNames(stems[i], n);
        bool shown = false;
        // After a refusal the loop goes on, so the remaining sources are still asked and named.
        if (ConfirmNames(slotList[i], names, shown) == Confirm::kUnnamed) {
            Hand(slotList[i], RecordingNames{});
            all = false;
        } else {
            Hand(slotList[i], names);
        }
    }
    return all;
}

// ---- Sessions -------------------------------------------------------------------

bool RecordingFileNaming::NameSingleSessionFiles(int32_t slot) { return NameSessions({slot}, false, true); }

bool RecordingFileNaming::NameOneSessionFiles(int32_t slot) { return NameSessions({slot}, true, false); }

bool RecordingFileNaming::NameAllSessionFiles() { return NameSessions(SwitchedOnSlots(), true, false); }

// Gives all slots in the list the same session number, told apart by a suffix when perSourceSuffix
// is set. It needs a current experiment, whose folder replaces the configured one.
bool RecordingFileNaming::NameSessions(const std::vector<int32_t>& slotList, bool perSourceSuffix, bool singleCaption)
{
    if (!experiment_ || !experiment_->HasCurrentExperiment() || slotList.empty())
        return false;
    // Covers a call that did not come through NameRecordingFiles and so has no time set yet.
    if (now_.isNull())
        now_ = clock_();
    const QString folder = experiment_->GetFolder();
    const QString date = DatePrefix();
    auto name = [&](int32_t n, int32_t slot, const char* ext) {
        const QString number = perSourceSuffix ? QString::asprintf("%05d_%d", n, slot + 1) : QString::asprintf("%05d", n);
        return date + number + QLatin1String(ext);
    };
    // A number whose files exist already is skipped: nothing is overwritten.
    int32_t n = experiment_->GetNextSessionNumber();
    auto taken = [&](int32_t k) {
        for (int32_t s : slotList)
            if (Exists(folder + name(k, s, ".AVI")) || Exists(folder + name(k, s, ".tvtk")))
                return true;
        return false;
    };
    // One existing file of one slot rules the number out for all: if slot 1 already has files for
    // 12, each slot moves on to 13.
    while (n <= kMaxSessionNumber && taken(n))
        ++n;
    if (n > kMaxSessionNumber) {
        ReportNumberLimit(kNumberLimit99999);
        return false;
    }
    const bool cameras = sources_.GetSourceMode() == 1;
    const bool variables = experiment_->GetSessionVariableCount() > 0;
    const bool dialog = variables || config_.alwaysShowCommentDialog;
    const QDate d = now_.date();
    const QTime t = now_.time();
    for (int32_t slot : slotList) {
        bool fromDialog = false;
        if (dialog) {
            const char* format = cameras ? "Enter Variable Values for Session from Camera %d"
                                         : "Enter Variable Values for Session from File %d";
            // The comment wording is used only for a single source in an experiment without
            // variables; otherwise the caption asks for variable values.
            if (!variables && singleCaption)
                format = cameras ? "Enter Comment for Sessions from Camera %d" : "Enter Comment for Sessions from File %d";
            const QString caption = QString::asprintf(format, slot + 1);
            // Slots earlier in the list already have their names and filled session records when a
            // later dialog is cancelled.
            if (!sessionDialog_ || !sessionDialog_(slot, caption))
                return false;  // the number stays for the next start
            fromDialog = true;
        }
        SessionRecordFields f;
        f.slot = int16_t(slot);
        // Qt counts Monday as 1 and Sunday as 7; the remainder turns Sunday into 0 and leaves the
        // other days as they are.
        f.dateTime = {int16_t(d.year()), int16_t(d.month()), int16_t(d.day()), int16_t(d.dayOfWeek() % 7),
                      int16_t(t.hour()), int16_t(t.minute()), int16_t(t.second())};
        f.aviName = name(n, slot, ".AVI");
        f.trackName = name(n, slot, ".tvtk");
        f.arenaName = name(n, slot, ".tvsc");
        f.calibrationName = name(n, slot, ".tvcb");
        experiment_->FillSessionRecord(f, fromDialog);
        RecordingNames names;
        names.aviName = f.aviName;
        // In a session the track file takes the place of the DVT file, so the .tvtk name travels
        // in the DVT fields.
        names.dvtName = f.trackName;
        names.aviPath = folder + f.aviName;
        names.dvtPath = folder + f.trackName;
        Hand(slot, names);
    }
    // Reached only when the whole list is named. Storing n + 1 rather than raising the old value
    // by one also passes over the numbers skipped above.
    experiment_->SetNextSessionNumber(n + 1);
    return true;
}

// ---- Remote names -----------------------------------------------------------------

void RecordingFileNaming::ApplyRemoteRecordingName(const QString& received)
{
    // Remote names apply to cameras only; in any other source mode the call does nothing.
    if (sources_.GetSourceMode() != 1)
        return;
    std::vector<int32_t> slotList = SwitchedOnSlots();
    if (slotList.empty())
        return;
    // The main frame refuses such names with their reason before they come
    // here; none reaches the folder's paths in any case.
    if (!RemoteRecordingNameRefusal(received, int32_t(slotList.size())).isEmpty())
        return;
    const QString r = RemoteRecordingStem(received);
    const bool several = slotList.size() > 1;
    for (int32_t slot : slotList) {
        RecordingNames names;
        // The received name is used as it is, with no number search and no dialog. The names go to
        // the sources directly and not through Hand, so handed_ and named_ do not change.
        names.aviName = RemoteRecordingFileName(received, slot, several, ".AVI");
        names.dvtName = RemoteRecordingFileName(received, slot, several, ".DVT");
        names.aviPath = config_.folder + names.aviName;
        names.dvtPath = config_.folder + names.dvtName;
        sources_.SetFinalRecordingFileNames(slot, names);
        const QByteArray text = names.aviName.toUtf8();
        ZQM_REPORT("C137", "Recording \"%s\" started by Zorvan HVQS system", text.constData());
    }
    // The 3D file belongs to all cameras together, so it takes the bare stem: "run.avi" leads to
    // "run.DV3" in the recording folder. A single camera gets none.
    if (several && config_.record3dOnline && final3d_)
        final3d_(config_.folder + r + QStringLiteral(".DV3"));
}
