// The acquisition-system link against the simulated server as a real peer:
// the control program found by name, the client library's words, the
// device-client module's file name, time zero and words, and modules that
// lack an entry point.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <thread>

#include "AcqSimulator.h"
#include "SyncTestSupport.h"
#include "app/ZorvUtil.h"
#include "devices/zorvclient/ZorvClient.h"
#include "devices/zorvclient/ZorvWire.h"
#include "platform/MessageBox.h"
#include "sync/AcquisitionLink.h"

namespace {

// A folder of the running test: tests of this program may run at once.
QString Scratch(const char* name)
{
    const QString test = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    const QString dir = QDir(qEnvironmentVariable("MORVEXA_TEST_SCRATCH")).filePath(test + QLatin1Char('/') + QLatin1String(name));
    QDir().mkpath(dir);
    return dir;
}

// A listening socket standing in for the main window: what the server sends
// it is read back as bytes.
class WindowSocket {
public:
    explicit WindowSocket(const QString& path) : path_(path.toStdString())
    {
        ::unlink(path_.c_str());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path_.data(), path_.size());
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(fd_, 2);
    }
    ~WindowSocket()
    {
        if (peer_ >= 0)
            ::close(peer_);
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    const char* Path() const { return path_.c_str(); }
    std::string Read(size_t n)
    {
        if (peer_ < 0)
            peer_ = ::accept(fd_, nullptr, nullptr);
        std::string out(n, '\0');
        return zorvwire::ReadAll(peer_, out.data(), n) ? out : std::string();
    }

private:
    std::string path_;
    int fd_ = -1;
    int peer_ = -1;
};

class AcquisitionPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        synctest::App();
        GetAcquisitionLink().Reset();
    }
    void TearDown() override
    {
        GetAcquisitionLink().CloseClientLibrary();
        GetAcquisitionLink().Reset();
    }
    static QString ModulePath(const char* file) { return QStringLiteral(MORVEXA_BIN_DIR "/") + QLatin1String(file); }
    // Words of one frame at 1.5 s, handed over at a time zero of 1,000,000.
    static void SendFrame(AcquisitionLink& link, std::initializer_list<uint16_t> words)
    {
        link.timeZero = 1000000;
        link.timeZeroReceived = true;
        for (uint16_t w : words)
            link.AddWord(w);
        link.SetPacketTime(1.5);
        link.AdvancePacket();
        link.FlushPacket();
    }
};

TEST_F(AcquisitionPeer, TheServerIsFoundUnderEitherControlProgramsName)
{
    for (const char* name : {"Quenlith", "ZorvControl"}) {
        SCOPED_TRACE(name);
        synctest::AcqSimulator sim(QString::fromLatin1(name), Scratch(name));
        ASSERT_TRUE(sim.IsStarted());
        EXPECT_TRUE(IsProcessRunning(QString::fromLatin1(name) + QStringLiteral(".exe")));
    }
}

// The client looks for the server of the user's session only, in its
// runtime folder: no variable sends it elsewhere.
TEST_F(AcquisitionPeer, TheClientFindsTheServerInTheSessionsRuntimeFolderWhateverTheEnvironmentSays)
{
    synctest::AcqSimulator sim(QStringLiteral("Quenlith"), Scratch("server"));
    ASSERT_TRUE(sim.IsStarted());
    WindowSocket window(QDir(QDir::tempPath()).filePath(QStringLiteral("zwin-env-%1").arg(QCoreApplication::applicationPid())));
    qputenv("MORVEXA_ZORV_SERVER", QDir(Scratch("none")).filePath(QStringLiteral("nobody")).toUtf8());
    EXPECT_EQ(ZV_InitClientEx3(0, nullptr, window.Path()), 0);
    qunsetenv("MORVEXA_ZORV_SERVER");
    EXPECT_TRUE(sim.WaitFor(QStringLiteral("registered ")));
    ZV_CloseClient();
}

TEST_F(AcquisitionPeer, ClientLibraryWordsReachTheServerStampedFromTheTimeZero)
{
    const QString dir = Scratch("client");
    synctest::AcqSimulator sim(QStringLiteral("Quenlith"), dir);
    ASSERT_TRUE(sim.IsStarted());
    WindowSocket window(QDir(QDir::tempPath()).filePath(QStringLiteral("zwin-%1").arg(QCoreApplication::applicationPid())));
    AcquisitionLink& link = GetAcquisitionLink();
    link.ConnectClientLibrary(QString::fromUtf8(window.Path()));
    EXPECT_EQ(link.kind.load(), kLinkClientLibrary);
    EXPECT_TRUE(link.connected.load());
    ASSERT_TRUE(sim.WaitFor(QStringLiteral("registered ") + QString::fromUtf8(window.Path())));
    SendFrame(link, {0x5400, 0x5800});
    ASSERT_TRUE(sim.WaitFor(QStringLiteral("word client 21504 1060000")));
    ASSERT_TRUE(sim.WaitFor(QStringLiteral("word client 22528 1060001")));

    // What the server sends the registered window: '<' with the name and its
    // terminator, as dwData and cbData ahead of the bytes.
    ASSERT_TRUE(sim.Command(QStringLiteral("name rec0042.dat")));
    std::string expected;
    zorvwire::PutU32(expected, zorvwire::kMsgCopyData);
    zorvwire::PutU32(expected, '<');
    zorvwire::PutU32(expected, 12);
    expected += std::string("rec0042.dat", 11) + '\0';
    EXPECT_EQ(window.Read(expected.size()), expected);

    link.CloseClientLibrary();
    EXPECT_TRUE(sim.WaitFor(QStringLiteral("closed")));
    EXPECT_FALSE(ZV_IsClientRegistered());
}

TEST_F(AcquisitionPeer, DeviceModuleAnswersWithTheServersNameAndTimeZeroAndSendsWords)
{
    synctest::AcqSimulator sim(QStringLiteral("ZorvControl"), Scratch("module"));
    ASSERT_TRUE(sim.IsStarted());
    platform::MessageBoxScript boxes;
    AcquisitionLink& link = GetAcquisitionLink();
    ASSERT_TRUE(link.LoadDeviceClient(ModulePath("Kestrova.so")));
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(link.kind.load(), kLinkDeviceModule);
    EXPECT_TRUE(link.connected.load());

    char name[64] = "stale";
    ASSERT_TRUE(link.QueryRecordingFileName(name, sizeof(name)));
    EXPECT_STREQ(name, "");
    EXPECT_EQ(link.QueryRecordingTimeZero(), 0u);
    ASSERT_TRUE(sim.WaitFor(QStringLiteral("module")));

    // The time zero's upper bytes travel too; the program keeps 40 bits.
    ASSERT_TRUE(sim.Command(QStringLiteral("name rec0042.dat")));
    ASSERT_TRUE(sim.Command(QStringLiteral("zero 1000000")));
    uint64_t zero = 0;
    for (int i = 0; i < 200 && zero == 0; ++i) {
        zero = link.QueryRecordingTimeZero();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(zero, 1000000u);
    ASSERT_TRUE(link.QueryRecordingFileName(name, sizeof(name)));
    EXPECT_STREQ(name, "rec0042.dat");
    // A buffer shorter than the name gets a cut, terminated name.
    char shortName[4] = {'x', 'x', 'x', 'x'};
    ASSERT_TRUE(link.QueryRecordingFileName(shortName, sizeof(shortName)));
    EXPECT_STREQ(shortName, "rec");

    SendFrame(link, {0x5C00, 0x6000});
    ASSERT_TRUE(sim.WaitFor(QStringLiteral("word module 23552 1060000")));
    ASSERT_TRUE(sim.WaitFor(QStringLiteral("word module 24576 1060001")));
}

// The module is where it is installed, never where a setting points: in the
// acquisition software's folder when it lies there, else beside the program.
TEST(DeviceClientModule, IsTakenFromTheAcquisitionSoftwaresFolderElseBesideTheProgram)
{
    const QString root = Scratch("root");
    const QString beside = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    ASSERT_FALSE(beside.isEmpty());
    EXPECT_EQ(AcquisitionLink::InstalledModulePath(root), QFileInfo(beside).path() + QStringLiteral("/Kestrova.so"));
    const QString folder = root + QStringLiteral("/opt/zorvan/gorvelan/");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile module(folder + QStringLiteral("Kestrova.so"));
    ASSERT_TRUE(module.open(QIODevice::WriteOnly));
    module.close();
    EXPECT_EQ(AcquisitionLink::InstalledModulePath(root), folder + QStringLiteral("Kestrova.so"));
}

TEST_F(AcquisitionPeer, AModuleThatCannotServeIsRefusedWithTheBoxNamingWhatIsMissing)
{
    const struct {
        const char* file;
        const char* box;
    } cases[] = {
        {"NoSuchModule.so", "Couldn't load Kestrova.dll!\n"},
        {"KestrovaNoSend.so", "Couldn't find SendTimeStampedEventWords function in Kestrova.dll!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        platform::MessageBoxScript boxes;
        AcquisitionLink& link = GetAcquisitionLink();
        link.Reset();
        EXPECT_FALSE(link.LoadDeviceClient(ModulePath(c.file)));
        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_EQ(boxes.Texts().front(), QString::fromLatin1(c.box));
        EXPECT_EQ(boxes.Types().front(), unsigned(platform::MB_OK));
        EXPECT_EQ(link.kind.load(), kLinkNone);
        EXPECT_FALSE(link.connected.load());
        EXPECT_FALSE(link.IsDeviceClientLoaded());
        char name[8] = "x";
        EXPECT_FALSE(link.QueryRecordingFileName(name, sizeof(name)));
    }
}

TEST_F(AcquisitionPeer, WithoutAServerTheClientCallsDoNothing)
{
    // A session whose runtime folder holds no server.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", Scratch("none").toUtf8());
    EXPECT_EQ(ZV_InitClientEx3(0, nullptr, "/nowhere"), -1);
    EXPECT_FALSE(ZV_IsClientRegistered());
    EXPECT_EQ(ZV_SendTimestampedUserEventWord(1, 2, 3), -1);
    ZV_CloseClient();
    qputenv("XDG_RUNTIME_DIR", runtime);
}

}  // namespace
