// Names the files of the next recording of every source that is going to
// record: numbered files in the recording folder, files named after a played
// video file, sessions of the current experiment, and the final names the
// acquisition system sends. The main frame's naming routines call this; the
// dialogs, the sources and the experiment are reached through the hooks and
// the narrow interfaces below, so tests answer them from a script.
#pragma once
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

enum class RecordingControl { Linked, Standalone };

// The four names handed to a source's engine; empty names clear it.
struct RecordingNames {
    QString aviPath, aviName, dvtPath, dvtName;
    // The user agreed to overwrite these files (otherwise they are created
    // only where nothing exists).
    bool overwriteConfirmed = false;
    bool IsEmpty() const { return aviPath.isEmpty(); }
};

// Whether `name` may be joined to a folder: a bare file name, not empty, no
// separators, no "." or "..", no control characters, at most 255 characters.
bool IsBareFileName(const QString& name);

// Why the recording name the acquisition system sent cannot name the files
// of a recording of `cameras` cameras (its text without its extension, with
// "_<camera>" when there are several, then ".AVI" or ".DVT"): an empty text
// when it can. Nothing is cut or changed: a name that is refused is not used.
QString RemoteRecordingNameRefusal(const QString& received, int32_t cameras);
// The final names of a remotely named recording: the received name without
// its extension (the text after its last '.'), then "_<slot + 1>" when
// `several` cameras record, then `ext` (".AVI", ".DVT").
QString RemoteRecordingStem(const QString& received);
QString RemoteRecordingFileName(const QString& received, int32_t slot, bool several, const char* ext);
// `text` fit for one log line: control characters written as \xNN, and a
// long text cut after `maxChars` characters with the full length noted.
QString LoggableName(const QString& text, int32_t maxChars = 80);

// The file-name dialog's decision on a typed name. `aviMode` picks the
// extension appended when the name does not end with it (any case); then,
// when the file or its partner (same stem, the other extension) exists, the
// question box asks before either is overwritten.
struct AcceptedFileName {
    enum Result { kAccepted, kInvalid, kDeclined } result = kInvalid;
    QString name;  // without folder, with the extension
    bool overwrite = false;
};
AcceptedFileName AcceptRecordingFileName(const QString& folder, const QString& typed, bool aviMode);

// The file-name dialog: shows `proposed` and returns false on Cancel;
// otherwise the decision on what the user typed.
using FileNameDialogHook =
    std::function<bool(const QString& folder, const QString& proposed, bool aviMode, AcceptedFileName& result)>;
// The session-values dialog with its caption; false on Cancel. The values
// entered stay in the dialog's working record, which the experiment takes.
using SessionValuesDialogHook = std::function<bool(int32_t slot, const QString& caption)>;

// The sources as the naming sees them, and where their names go.
class RecordingNamingSources {
public:
    virtual ~RecordingNamingSources() = default;
    virtual int32_t GetSourceMode() const = 0;  // 1 cameras, 2 video files
    virtual int32_t GetSlotCount() const = 0;
    virtual bool IsCameraOn(int32_t slot) const = 0;
    virtual bool IsFileOn(int32_t slot) const = 0;
    virtual bool WritesAvi(int32_t slot) const = 0;
    virtual bool WritesDvt(int32_t slot) const = 0;
    virtual QString GetPlayedFilePath(int32_t slot) const = 0;
    virtual bool IsFileLoaded(int32_t slot) const = 0;
    virtual void SetRecordingFileNames(int32_t slot, const RecordingNames& names) = 0;
    // Under the source engine's lock, with the file-name overlay redrawn.
    virtual void SetFinalRecordingFileNames(int32_t slot, const RecordingNames& names) = 0;
};

// What the session naming needs of the current experiment.
struct SessionRecordFields {
    int16_t slot = 0;
    // year, month, day, day of week (0 Sunday), hour, minute, second
    std::array<int16_t, 7> dateTime = {};
    QString aviName, trackName, arenaName, calibrationName;
};
class SessionNamingExperiment {
public:
    virtual ~SessionNamingExperiment() = default;
    virtual bool HasCurrentExperiment() const = 0;
    // The recording folder + the experiment's name, with a trailing separator.
    virtual QString GetFolder() const = 0;
    virtual int32_t GetNextSessionNumber() const = 0;
    virtual void SetNextSessionNumber(int32_t n) = 0;
    virtual int32_t GetSessionVariableCount() const = 0;
    // Fills the source's session record (included in analysis); its values
    // and comments become the dialog's (fromDialog) or one empty "Session
    // Comment 1".
    virtual void FillSessionRecord(const SessionRecordFields& fields, bool fromDialog) = 0;
};

class RecordingFileNaming {
public:
    static constexpr int32_t kSlots = 8;
    struct Config {
        RecordingControl control = RecordingControl::Linked;
        int32_t ioCardMode = 0;
        QString folder;  // the recording folder, with a trailing separator
        bool armedForRemote = false;
        bool udpSenderConnected = false;  // the header request with card mode 2
        bool record3dOnline = false;      // the 3-D request
        bool alwaysShowCommentDialog = false;
    };

    RecordingFileNaming(RecordingNamingSources& sources, Config config);

    void SetFileNameDialog(FileNameDialogHook hook) { fileDialog_ = std::move(hook); }
    void SetSessionDialog(SessionValuesDialogHook hook) { sessionDialog_ = std::move(hook); }
    void SetExperiment(SessionNamingExperiment* experiment) { experiment_ = experiment; }
    void SetClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
    void SetUdpLayoutSink(std::function<void(const QString&)> sink) { udpLayout_ = std::move(sink); }
    bool HasUdpLayoutSink() const { return bool(udpLayout_); }
    void Set3dFileSink(std::function<void(const QString&)> sink) { file3d_ = std::move(sink); }
    void Set3dFinalFileSink(std::function<void(const QString&)> sink) { final3d_ = std::move(sink); }
    Config& GetConfig() { return config_; }

    // -1 for all switched-on sources, or a slot. True when every source
    // concerned got names. A naming that fails while armed for remote control
    // clears the names of the sources left unnamed, so that a remote start
    // cannot write under the last recording's names.
    bool NameRecordingFiles(int32_t source);
    bool IsSourceNamed(int32_t slot) const { return slot >= 0 && slot < kSlots && named_[size_t(slot)]; }

    bool NameSingleCameraFiles(int32_t slot, bool header);
    bool NameAllCameraFiles(bool header, bool request3d);
    bool NameOneCameraFiles(int32_t slot, bool header);
    bool NameSingleFileSourceFiles(int32_t slot);
    bool NameAllFileSourceFiles();
    bool NameSingleSessionFiles(int32_t slot);
    bool NameAllSessionFiles();
    bool NameOneSessionFiles(int32_t slot);
    // The recording name the acquisition system sent.
    void ApplyRemoteRecordingName(const QString& name);

    // Derived names of an AVI path: stem + "_UDPHeader.txt" and stem + ".DV3".
    static QString UdpHeaderName(const QString& aviPath);
    static QString CoordinateFileName(const QString& aviPath);

private:
    // The AVI path without its final ".AVI" and without a camera suffix
    // ("_" and the number) of its file-name part.
    static QString DerivedStem(const QString& aviPath);
    enum class Confirm { kNamed, kUnnamed };
    QString DatePrefix() const;
    RecordingNames CameraNames(int32_t n, int32_t camera) const;
    // First free number 1..999; 0 when none (C968 in a local start).
    int32_t FreeCameraNumber(int32_t camera);
    Confirm ConfirmNames(int32_t slot, RecordingNames& names, bool& dialogShown);
    bool NameCamera(int32_t slot, int32_t camera, bool header, bool& headerDone, bool request3d, bool& done3d);
    QString FileStem(int32_t slot) const;
    RecordingNames FileNames(const QString& stem, int32_t n) const;
    bool NameSessions(const std::vector<int32_t>& slotList, bool perSourceSuffix, bool singleCaption);
    void Hand(int32_t slot, const RecordingNames& names);
    void ClearUnnamed(const std::vector<int32_t>& slotList);
    std::vector<int32_t> SwitchedOnSlots() const;

    RecordingNamingSources& sources_;
    Config config_;
    FileNameDialogHook fileDialog_;
    SessionValuesDialogHook sessionDialog_;
    SessionNamingExperiment* experiment_ = nullptr;
    std::function<QDateTime()> clock_ = [] { return QDateTime::currentDateTime(); };
    std::function<void(const QString&)> udpLayout_, file3d_, final3d_;
    QDateTime now_;
    QString udpHeaderName_, name3d_;
    std::array<bool, kSlots> named_ = {};
    std::array<bool, kSlots> handed_ = {};
    bool namesReady_ = false;
};
