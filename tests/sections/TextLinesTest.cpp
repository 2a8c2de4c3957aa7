// Text sections keep every line in place whatever a value is, and a loaded
// file never sends the external data elsewhere before the user agrees.
#include <QHostAddress>
#include <QUdpSocket>
#include <QCoreApplication>

#include "SectionsFixture.h"
#include "events/ZQM_EventGlobal.h"
#include "app/ZorvLog.h"
#include "platform/MessageBox.h"

using namespace sectiontest;

namespace {

// The external-data sender as the settings see it: connecting sends one
// datagram to the receiver it names, which here is a local port.
class UdpTestSender : public SettingsExternalSender {
 public:
  // The settings see the sender through the SettingsExternalSender calls only; the public fields
  // let a test set and read its state directly. The port is fixed at construction, so a receiver
  // must be bound first.
  explicit UdpTestSender(quint16 port) : port_(port) {}
  int GetSystemKind() const override { return kind; }
  void SetSystemKind(int k) override { kind = k; }
  std::string GetNetBiosName() const override { return name; }
  void SetNetBiosName(const std::string& n) override { name = n; }
  bool IsConnected() const override { return connected; }
  // The datagram carries the name held at the time of the call, so the text that arrives tells
  // which receiver was asked for.
  void Reconnect() override {
    QUdpSocket socket;
    const QByteArray hello = QByteArray::fromStdString("connect " + name);
    socket.writeDatagram(hello, QHostAddress::LocalHost, port_);
    connected = true;
  }
  int kind = 0;
  std::string name = "LABPC1";
  bool connected = true;

 private:
  quint16 port_;
};

class SenderApplication : public SettingsApplication {
 public:
  SettingsExternalSender* GetExternalSender() override { return sender; }
  // Not owned: the tests keep the sender on their own stack and set this before they build the
  // settings.
  SettingsExternalSender* sender = nullptr;
};

class TextLines : public SectionsFixture {
 protected:
  // The saved text file with every line whose label is `label` replaced.
  void Replace(const std::string& label, const std::string& line) {
    std::string file = ReadFile(Path(Form::Text));
    // For a label on the first line rfind gives npos, and npos + 1 wraps to 0, the start of the
    // file. The next search starts at or after the end of the new line, so a replacement that
    // holds the label itself is not matched twice.
    for (size_t at = file.find(label); at != std::string::npos; at = file.find(label, at + line.size())) {
      const size_t begin = file.rfind('\n', at) + 1;
      file.replace(begin, file.find('\n', at) - begin, line);
    }
    WriteFile(Path(Form::Text), file);
  }
};

TEST_F(TextLines, OutOfRangeValuesLeaveEveryLaterValueRight) {
  SenderApplication app;
  UdpTestSender sender(0);
  app.sender = &sender;
  settings = std::make_unique<SettingsPersistence>(g_CameraList, &app);
  MakeEngines();
  SetOffDefault(E(0), 0);
  // Values outside what the readers take, set where nothing checks them.
  E(0).SetContourTreatment(4);
  E(0).SetCentGravShape(7);
  // The order is mode, hours, minutes, seconds and input, first for the start and then for the
  // stop. Both modes are 9, which the reader refuses.
  app.SetStartStop({9, 1, 2, 3, 4, 9, 5, 6, 7, 8});
  // The inputs name input events 4 and 8.
  for (int i = 0; i < 9; ++i) GetEventRegistry().AddInputEvent();
  sender.kind = 5;
  const Snapshot saved = TakeSnapshot(E(0));
  Save(Form::Text);

  MakeEngines();
  // Current values that differ from the saved ones. Modes 1 and 2 must survive the load because 9
  // is refused, while the zeros and -1 must give way to 1, 2, 3, 4 and 5, 6, 7, 8.
  app.SetStartStop({1, 0, 0, 0, -1, 2, 0, 0, 0, -1});
  sender.kind = 0;
  const Snapshot fresh = TakeSnapshot(E(0));
  Load(Form::Text);
  // The saved state is the expectation; just the two refused values are taken from the fresh
  // engine. A reader that lost its place at a refused line would spoil the values after it.
  Snapshot expected = saved;
  expected["contour treatment"] = fresh.at("contour treatment");
  expected["cog shape"] = fresh.at("cog shape");
  expected["one bar length"] = "12.35";  // two decimals in text
  const Snapshot after = TakeSnapshot(E(0));
  for (const auto& [name, value] : expected) EXPECT_EQ(after.at(name), value) << name;
  const RecordingStartStopConditions& c = app.StartStop();
  EXPECT_EQ(std::vector<int>({c.startMode, c.startHours, c.startMinutes, c.startSeconds, c.startInput, c.stopMode,
                              c.stopHours, c.stopMinutes, c.stopSeconds, c.stopInput}),
            std::vector<int>({1, 1, 2, 3, 4, 2, 5, 6, 7, 8}));
  EXPECT_EQ(sender.kind, 0);
  EXPECT_EQ(sender.name, "LABPC1");
  // The registry is reached through a global call, so the nine events would otherwise stay for the
  // tests that follow.
  GetEventRegistry().DeleteAllInputEvents();
}

TEST_F(TextLines, ReceiverChangesOnlyAfterTheUserAgrees) {
  // QCoreApplication keeps references to argc and argv, so they are static and live as long as it
  // does. It is made just when no other instance exists.
  static int argc = 1;
  static char name[] = "test_sections";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* qapp = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)qapp;
  QUdpSocket receiver;
  // Port 0 lets the system choose a free port, which the sender then gets from localPort().
  ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
  SenderApplication app;
  UdpTestSender sender(receiver.localPort());
  app.sender = &sender;
  settings = std::make_unique<SettingsPersistence>(g_CameraList, &app);
  MakeEngines();
  // Waits up to 200 ms for the first datagram and then empties the queue, so nothing is carried
  // over into the next case. A case that expects silence waits the full time.
  auto datagrams = [&] {
    receiver.waitForReadyRead(200);
    QStringList got;
    while (receiver.hasPendingDatagrams()) {
      QByteArray d(int(receiver.pendingDatagramSize()), 0);
      receiver.readDatagram(d.data(), d.size());
      got << QString::fromLatin1(d);
    }
    return got;
  };
  sender.name = "OTHERPC";
  Save(Form::Text);

  struct Case {
    const char* line;
    int answer;  // 0: no question
    const char* name;
    QStringList sent;
  };
  // Each line keeps the label, so the next case can find and replace it again. The 26 letters are
  // more than the 15 characters a NetBIOS name can have; that line and NoName are dropped without
  // a question.
  const Case cases[] = {
      {"OTHERPC // NetBIOS name", platform::IDNO, "LABPC1", {}},
      {"OTHERPC // NetBIOS name", platform::IDYES, "OTHERPC", {"connect OTHERPC"}},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ // NetBIOS name", 0, "LABPC1", {}},
      {"NoName // NetBIOS name", 0, "LABPC1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Replace("// NetBIOS name", c.line);
    // The case answered with yes leaves OTHERPC in the sender, so the name is put back before each
    // load.
    sender.name = "LABPC1";
    sender.connected = true;
    platform::MessageBoxScript boxes;
    if (c.answer) boxes.Answer(c.answer);
    Load(Form::Text);
    EXPECT_EQ(boxes.Count(), c.answer ? 1 : 0);
    if (c.answer) {
      // value(0) gives an empty string when no box was shown, so a missing question fails the
      // check instead of ending the program.
      EXPECT_TRUE(boxes.Texts().value(0).contains("OTHERPC"));
    }
    EXPECT_EQ(sender.name, c.name);
    EXPECT_EQ(datagrams(), c.sent);
  }
}

TEST_F(TextLines, RecordingFolderOnlyAnExistingAbsoluteFolder) {
  ZorvLog log;
  MessageCounter messages;
  log.AddSubscriber(&messages);
  const std::string existing = ScratchFolder() + "/lab data/";
  std::filesystem::create_directories(existing);
  WriteFile(ScratchFolder() + "/a file", "x");
  struct Case {
    std::string stored;
    bool taken;
  };
  // One folder that exists, then a relative path, a missing folder and a plain file. The accepted
  // path has a space and a closing slash, and both must come back unchanged.
  const Case cases[] = {{existing, true},
                        {"lab data", false},
                        {ScratchFolder() + "/no such folder/", false},
                        {ScratchFolder() + "/a file", false}};
  SettingsApplication& app = settings->App();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    app.recordingFolder = QString::fromStdString(c.stored);
    Save(Form::Text);
    // The value in force before the load, which a refused path must leave standing with one
    // message in the log.
    app.recordingFolder = QStringLiteral("/kept/");
    messages.messages.clear();
    Load(Form::Text);
    EXPECT_EQ(app.recordingFolder.toStdString(), c.taken ? c.stored : "/kept/");
    EXPECT_EQ(int(messages.messages.size()), c.taken ? 0 : 1);
  }
  // The counter is declared after the log and so is destroyed before it; it has to leave the log
  // first.
  log.RemoveSubscriber(&messages);
}

}  // namespace
