// A new user's first Record over two simulated cameras: where the recording
// folder comes from when the profile names none, names the default folder an
// earlier start stored, names a folder that has gone, or names one without
// its closing separator.
#include <gtest/gtest.h>

#include "DvrRig.h"

using namespace dvrtest;

namespace {

// HOME for one case (the default folder lives there), restored afterwards.
class OwnHome {
 public:
  explicit OwnHome(const QString& home) : saved_(qgetenv("HOME")) {
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    qputenv("HOME", home.toLocal8Bit());
  }
  ~OwnHome() { qputenv("HOME", saved_); }

 private:
  QByteArray saved_;
};

}  // namespace

TEST(DvrDefaultFolder, FirstRecordOfANewUser) {
  enum class Stored { None, DefaultGone, UserFolderGone, NoSeparator };
  struct Case {
    const char* name;
    Stored stored;
    bool records;  // else C911 and nothing written
  };
  const Case cases[] = {
      {"fresh profile", Stored::None, true},
      {"stored default folder removed", Stored::DefaultGone, true},
      {"chosen folder removed", Stored::UserFolderGone, false},
      {"chosen folder without its separator", Stored::NoSeparator, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveRig live(QStringLiteral("DvrDefaultFolder"), 2);
    OwnHome home(live.rig.folder + QStringLiteral("/home"));
    const QString defaultFolder = QDir::homePath() + QStringLiteral("/ZorvanData/");
    const QString chosen = live.rig.folder + QStringLiteral("/chosen");
    QString expected = defaultFolder;
    switch (c.stored) {
      case Stored::None:
        platform::RemoveProfileValue(QStringLiteral("Config"), QStringLiteral("Recording Dir"));
        break;
      case Stored::DefaultGone:
        platform::WriteProfileString(QStringLiteral("Config"), QStringLiteral("Recording Dir"), defaultFolder);
        break;
      case Stored::UserFolderGone:
        QDir(chosen).removeRecursively();
        platform::WriteProfileString(QStringLiteral("Config"), QStringLiteral("Recording Dir"), chosen + '/');
        expected = chosen + '/';
        break;
      case Stored::NoSeparator:
        QDir().mkpath(chosen);
        platform::WriteProfileString(QStringLiteral("Config"), QStringLiteral("Recording Dir"), chosen);
        expected = chosen + '/';
        break;
    }
    ASSERT_FALSE(QDir(defaultFolder).exists());
    CMainFrame& frame = StartReady(live, 2, false);
    EXPECT_EQ(frame.GetRecordingFolder(), expected);
    EXPECT_EQ(Engine(0)->GetRecordingFolder(), expected);
    EXPECT_EQ(QDir(expected).exists(), c.records);
    frame.OnDvrRecord();
    if (!c.records) {
      EXPECT_EQ(live.rig.boxes.Texts(),
                QStringList{QStringLiteral("C911 Recording folder doesn't exist. Please choose another one.")});
      PumpFor(300);
      EXPECT_FALSE(Engine(0)->IsRecording());
      // Nothing is written anywhere else in its place.
      EXPECT_FALSE(QDir(expected).exists());
      EXPECT_FALSE(QDir(defaultFolder).exists());
      EXPECT_TRUE(QDir(live.rig.folder).entryList({QStringLiteral("*.AVI"), QStringLiteral("*.DVT")}).isEmpty());
      continue;
    }
    EXPECT_EQ(live.rig.boxes.Count(), 0) << live.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
    PumpFor(500);
    frame.OnDvrStop();
    ASSERT_TRUE(WaitStopped());
    for (int i = 0; i < 2; ++i)
      EXPECT_GT(ProbeFrames(expected + Today() + QStringLiteral("001_%1.AVI").arg(i + 1)), 0) << i;
    // Nothing beside the folder under a prefixed name.
    EXPECT_TRUE(QDir(live.rig.folder).entryList({QStringLiteral("*.AVI")}).isEmpty());
  }
}
