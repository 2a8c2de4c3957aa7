// A lab's day in little: armed once from the DVR menu, the acquisition system
// runs twenty recordings in a row on the card's record line, naming each one
// through the simulated acquisition server. Every camera's recording must
// end up whole under the name sent for it. A program of its own, so that
// CTest can start its long run first.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

#include "DvrRig.h"
#include "devices/aiowdm/SimIoCard.h"
#include "mainframe/MainFrmDvrStates.h"
#include "platform/TickClock.h"
#include "sync/AcqSimulator.h"
#include "sync/DioCard.h"

using namespace dvrtest;

namespace {

constexpr uint8_t kRecordLine = 0x04;
constexpr int kRecordings = 20;

const int kRate = testsupport::LiveCameraRate(30);

}  // namespace

TEST(RemoteSoak, TwentyRecordingsAfterOneArmEachKeepEveryFrameUnderTheNameSentForIt) {
  QElapsedTimer ran;
  ran.start();
  LiveRig live(QStringLiteral("RemoteSoak"), 0);
  synctest::AcqSimulator server(QStringLiteral("Quenlith"), live.rig.folder + QStringLiteral("/server"));
  ASSERT_TRUE(server.IsStarted());
  CMainFrame& frame = StartReady(live, 0, true, kRate);
  ASSERT_TRUE(server.WaitFor(QStringLiteral("registered ")));
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  ASSERT_EQ(live.rig.log.Count(QStringLiteral("C135")), 1) << live.rig.log.Codes().join(QLatin1Char(' ')).toStdString();

  struct Take {
    QString stem;
    double seconds;  // the record line's time high, from the card's stamps of its edges
  };
  std::vector<Take> takes;
  for (int k = 0; k < kRecordings; ++k) {
    SCOPED_TRACE(k);
    Take take{QStringLiteral("soak%1").arg(k, 2, 10, QLatin1Char('0')), 2.0 + k % 4};
    aiowdm::sim::SetPortCInput(kRecordLine);
    QElapsedTimer high;
    high.start();
    ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }))
        << live.rig.log.Codes().join(QLatin1Char(' ')).toStdString();
    const int named = live.rig.log.Count(QStringLiteral("C137"));
    server.Post(QStringLiteral("name ") + take.stem + QStringLiteral(".dat"));
    ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C137")) == named + 2; }));
    PumpFor(int(take.seconds * 1000 - high.elapsed()));
    const int ended = live.rig.log.Count(QStringLiteral("C140"));
    aiowdm::sim::SetPortCInput(0);
    ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C140")) == ended + 2; }));
    take.seconds = platform::PerfCountsToSeconds(GetDioCard().GetStopTime() - GetDioCard().GetStartTime());
    takes.push_back(take);
    PumpFor(1000);
  }
  // Disarmed, the files opened for a next recording go.
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C136")), 1);
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C182")) + live.rig.log.Count(QStringLiteral("C184")), 0)
      << live.rig.log.Messages(QStringLiteral("C182")).join(QLatin1Char('|')).toStdString();
  ASSERT_TRUE(WaitStopped());
  PumpFor(300);

  // Exactly each recording's two cameras' files: no temporary name is left.
  QStringList expected;
  for (const Take& t : takes)
    for (int c = 1; c <= 2; ++c)
      for (const char* ext : {".AVI", ".DVT"}) expected << QStringLiteral("%1_%2%3").arg(t.stem).arg(c).arg(QLatin1String(ext));
  expected.sort();
  const QStringList onDisk = QDir(live.recordings).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(onDisk.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());

  for (const Take& t : takes) {
    for (int c = 1; c <= 2; ++c) {
      const QString stem = live.recordings + QStringLiteral("%1_%2").arg(t.stem).arg(c);
      SCOPED_TRACE(stem.toStdString());
      const int frames = ProbeFrames(stem + QStringLiteral(".AVI"));
      EXPECT_EQ(frames, DvtRecords(stem + QStringLiteral(".DVT")));
      // Its own recording's frames: neither empty nor holding another
      // recording's (the line's edges are matched to frames through the
      // camera clock, which a loaded machine makes uncertain).
      const int nominal = int(t.seconds * kRate + 0.5);
      EXPECT_NEAR(frames, nominal, 4 + nominal / 4);
    }
  }
  std::printf("[ soak ] %d remote recordings of two cameras in %.1f s\n", kRecordings, ran.elapsed() / 1000.0);
}
