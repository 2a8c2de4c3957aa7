// Files the program wrote, cut short as a full disk, a copy broken off or a
// crash leaves them, met by the program as a new user starts it. A first run
// on the two simulated cameras records four sessions into an experiment whose
// arena and zone are drawn, saves its settings as a file of their own and
// ends in a second, empty experiment. Copies of the experiment's files cut at
// every record boundary and inside records lie beside it: the next start
// names each of them in a box (C871) where the user looks, lists none of
// them and leaves their files as they were. File > Load Settings on the
// settings file cut at chunk boundaries and inside chunks along the file
// (every length is the settings tests' table) names the file in a box
// (C963), and the program's settings stay byte for byte as they were; the
// whole file loads.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <map>

#include "DvrRig.h"
#include "UserSteps.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CEnterTrialDescrValuesDialog.h"
#include "experiments/ui/CExperView.h"
#include "framelib/ZorvCommands.h"
#include "mainframe/MainFrmModeIds.h"
#include "platform/ByteCodec.h"
#include "settings/SettingsCatalog.h"
#include "support/AnswerFileDialog.h"

// The units of a test program are compiled together: these helpers keep to
// their own namespace.
namespace damaged_files_test {

using namespace dvrtest;

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// About a second from both cameras: one session from each.
void Record(CMainFrame& frame) {
  frame.OnDvrRecord();
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  const int32_t from = FramesOf(Engine(0));
  ASSERT_TRUE(PumpUntil([&] { return FramesOf(Engine(0)) > from + 30; }));
  frame.OnDvrStop();
  ASSERT_TRUE(WaitStopped());
  Pump();
}

// The chunk starts of a binary settings file, from its record sizes (the
// first one the version chunk behind the 29-byte header).
std::vector<int64_t> ChunkStarts(const QByteArray& file) {
  std::vector<int64_t> starts;
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.constData());
  int64_t pos = 29;
  while (pos + 6 <= file.size()) {
    const BinaryRecordLayout* layout = FindBinaryRecordLayout(platform::LoadLE16(bytes + pos + 4));
    if (!layout) break;
    starts.push_back(pos);
    int64_t size = layout->base;
    if (layout->perCount) size += int64_t(layout->perCount) * int32_t(platform::LoadLE32(bytes + pos + 6 + layout->countOffset));
    pos += 6 + size;
  }
  EXPECT_EQ(pos, file.size()) << "the whole file is chunks";
  return starts;
}

// File > Load Settings, the file typed into the dialog.
void LoadSettingsFromTheMenu(CMainFrame& frame, const QString& path) {
  testsupport::AnswerNextFileDialog(path);
  QAction* a = frame.Actions().Find(32775);
  ASSERT_NE(a, nullptr);
  zorvcmd::ApplyCmdUI(a, &frame);
  ASSERT_TRUE(a->isEnabled());
  a->trigger();
  Pump();
}

}  // namespace

TEST(DamagedFiles, FilesCutShortAreRefusedByNameAndNothingOfThemIsTakenOrWritten) {
  LiveRig live(QStringLiteral("damaged-files"), LiveRig::NewUser{});
  SetSessionValuesExecForTesting([](CEnterTrialDescrValuesDialog& d) {
    d.accept();
    return d.result();
  });
  const QString lab = live.rig.folder + QStringLiteral("/lab.tvst");
  {
    CMainFrame& frame = live.Start(0, 2, 30);
    frame.resize(1600, 1000);
    frame.show();
    (void)QTest::qWaitForWindowExposed(&frame);
    ASSERT_TRUE(WaitForFrames());
    ASSERT_NO_FATAL_FAILURE(usersteps::AddExperiment(frame, QStringLiteral("Real")));
    ASSERT_TRUE(frame.OnModeCommand(ModeCmd::kObjectContour));
    Pump();
    CArenaZonesPropPane* scenes = usersteps::OpenScenes(frame);
    ASSERT_NE(scenes, nullptr);
    ASSERT_NO_FATAL_FAILURE(usersteps::DrawArena(frame, *scenes, {80, 60}, {560, 420}));
    ASSERT_NO_FATAL_FAILURE(usersteps::DrawStaticZone(frame, *scenes, 0, {120, 100}, {300, 260}));
    ASSERT_NO_FATAL_FAILURE(Record(frame));
    ASSERT_NO_FATAL_FAILURE(Record(frame));
    ASSERT_EQ(MainExperimentList().GetCurrentExperiment()->sessions.size(), 4u);
    // File > Save Settings As: the settings, arena and zone included, as a
    // file of their own.
    testsupport::AnswerNextFileDialog(lab);
    QAction* saveAs = frame.Actions().Find(32774);
    ASSERT_NE(saveAs, nullptr);
    zorvcmd::ApplyCmdUI(saveAs, &frame);
    saveAs->trigger();
    ASSERT_TRUE(PumpUntil([&] { return QFileInfo::exists(lab); }, 10000));
    // The program is left in an experiment of factory settings: no arena.
    ASSERT_NO_FATAL_FAILURE(usersteps::AddExperiment(frame, QStringLiteral("Blank")));
    ASSERT_EQ(MainExperimentList().GetCurrentExperiment()->name, "Blank");
    ASSERT_EQ(Engine(0)->GetArena(), nullptr);
    frame.JoinWorkers();
    live.rig.CloseFrame();
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
  }

  // The experiment's own files, and copies of them cut short, each copy an
  // experiment of its own named after its cut.
  const QString real = live.recordings + QStringLiteral("Real/");
  const QByteArray xf = ReadAll(real + QStringLiteral("Real.tvxf"));
  const QByteArray xi = ReadAll(real + QStringLiteral("Real.tvif"));
  const QByteArray ov = ReadAll(real + QStringLiteral("Real.tvov"));
  ASSERT_EQ(xi.size(), 4 + 4 * 12);
  int64_t record[4];
  for (int k = 0; k < 4; ++k)
    record[k] = int64_t(platform::LoadLE64(reinterpret_cast<const uint8_t*>(xi.constData()) + 4 + 12 * k + 4));
  struct Cut {
    const char* name;
    const char* file;  // "tvxf" or "tvov"
    int64_t bytes;     // the length the copy keeps
  };
  const Cut cuts[] = {
      {"Empty", "tvxf", 0},
      {"InsideTheHeader", "tvxf", 20},
      {"BeforeSession1", "tvxf", record[0]},
      {"InsideSession1", "tvxf", record[0] + (record[1] - record[0]) / 2},
      {"AfterSession1", "tvxf", record[1]},
      {"AfterSession2", "tvxf", record[2]},
      {"AfterSession3", "tvxf", record[3]},
      {"LastByteOfSession4Missing", "tvxf", xf.size() - 1},
      {"CatalogueCut", "tvov", ov.size() - 10},
  };
  std::map<QString, QByteArray> left;  // what each cut file holds
  for (const Cut& c : cuts) {
    const QString name = QString::fromLatin1(c.name);
    const QString folder = live.recordings + name + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(folder));
    const bool experimentFile = QLatin1String(c.file) == QLatin1String("tvxf");
    const QByteArray x = experimentFile ? xf.left(qsizetype(c.bytes)) : xf;
    const QByteArray o = experimentFile ? ov : ov.left(qsizetype(c.bytes));
    WriteAll(folder + name + QStringLiteral(".tvxf"), x);
    WriteAll(folder + name + QStringLiteral(".tvif"), xi);
    WriteAll(folder + name + QStringLiteral(".tvov"), o);
    left[folder + name + QLatin1Char('.') + QLatin1String(c.file)] = experimentFile ? x : o;
  }

  // The next start, in the experiment the user left.
  const mftest::LogWatch log;
  CMainFrame& frame = live.Start(0, 2, 30);
  frame.resize(1600, 1000);
  frame.show();
  (void)QTest::qWaitForWindowExposed(&frame);
  ASSERT_TRUE(PumpUntil([&] { return live.rig.boxes.Count() > 0; }, 10000));
  Pump();
  ASSERT_EQ(live.rig.boxes.Count(), 1) << live.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  const QString box = live.rig.boxes.Texts()[0];
  EXPECT_TRUE(box.startsWith(QStringLiteral("C871 "))) << box.toStdString();
  for (const auto& [path, bytes] : left) {
    const QString name = QFileInfo(path).completeBaseName();
    EXPECT_TRUE(box.contains(QStringLiteral("Experiment \"%1\" was not opened: \"%2\" is cut short").arg(name, path)))
        << path.toStdString() << "\n" << box.toStdString();
    EXPECT_EQ(ReadAll(path), bytes) << path.toStdString() << " was written";
  }
  EXPECT_EQ(log.Count(QStringLiteral("C871")), int(std::size(cuts)));
  ASSERT_EQ(MainExperimentList().experiments.size(), 2u);
  EXPECT_EQ(MainExperimentList().experiments[0]->name, "Real");
  EXPECT_EQ(MainExperimentList().experiments[0]->sessions.size(), 4u);
  EXPECT_EQ(MainExperimentList().experiments[1]->name, "Blank");
  ASSERT_NE(MainExperimentList().GetCurrentExperiment(), nullptr);
  EXPECT_EQ(MainExperimentList().GetCurrentExperiment()->name, "Blank");
  frame.PresentPane(PaneId::kExperiments);
  Pump();
  ASSERT_NE(GetExperView(), nullptr);
  EXPECT_EQ(GetExperView()->ExperGrid()->GetNumberRows(), 2);

  // Load Settings on the settings file cut at chunk boundaries and inside
  // chunks along the file: refused by name, nothing of it taken.
  const QByteArray whole = ReadAll(lab);
  const std::vector<int64_t> starts = ChunkStarts(whole);
  ASSERT_GT(starts.size(), 40u);
  const QString before = live.rig.folder + QStringLiteral("/before.txt"),
                after = live.rig.folder + QStringLiteral("/after.txt");
  ASSERT_TRUE(frame.WriteTextSettingsFile(before));
  const QByteArray settingsBefore = ReadAll(before);
  ASSERT_EQ(Engine(0)->GetArena(), nullptr);
  // The start of the n-th chunk of `tag`, and the end of the file.
  auto chunkOf = [&](uint16_t tag, int n) -> int64_t {
    for (const int64_t at : starts)
      if (platform::LoadLE16(reinterpret_cast<const uint8_t*>(whole.constData()) + at + 4) == tag && n-- == 0) return at;
    ADD_FAILURE() << "no chunk " << tag;
    return 29;
  };
  auto endOf = [&](int64_t at) {
    const auto next = std::upper_bound(starts.begin(), starts.end(), at);
    return next == starts.end() ? int64_t(whole.size()) : *next;
  };
  std::vector<int64_t> lengths = {40, starts[1]};  // inside the version chunk, behind it
  // Before and in the middle of: the view info of each camera (the start of
  // its part), the arena, its first shape, the zone, the 3-D settings and
  // the events' common setting; inside the last chunk, its last byte
  // missing. (Behind the common setting a file may end as those written
  // before the group view had options do.)
  for (const auto& [tag, n] : std::vector<std::pair<uint16_t, int>>{
           {10004, 0}, {10004, 1}, {10022, 0}, {10027, 0}, {10076, 0}, {10071, 0}, {10075, 0}}) {
    const int64_t at = chunkOf(tag, n);
    lengths.push_back(at);
    lengths.push_back((at + endOf(at)) / 2);
  }
  lengths.push_back((chunkOf(10091, 0) + whole.size()) / 2);
  lengths.push_back(whole.size() - 1);
  const QString cut = live.rig.folder + QStringLiteral("/cut.tvst");
  for (const int64_t n : lengths) {
    SCOPED_TRACE(n);
    WriteAll(cut, whole.left(qsizetype(n)));
    live.rig.boxes.Clear();
    const mftest::LogWatch load;
    ASSERT_NO_FATAL_FAILURE(LoadSettingsFromTheMenu(frame, cut));
    ASSERT_EQ(live.rig.boxes.Count(), 1);
    EXPECT_TRUE(live.rig.boxes.Texts()[0].startsWith(QStringLiteral("C963 Settings file \"%1\" is cut short: it ends ").arg(cut)))
        << live.rig.boxes.Texts()[0].toStdString();
    EXPECT_EQ(load.Count(QStringLiteral("C963")), 1);
    EXPECT_EQ(load.Count(QStringLiteral("C114")), 0);
    ASSERT_TRUE(frame.WriteTextSettingsFile(after));
    ASSERT_TRUE(ReadAll(after) == settingsBefore) << "the settings changed";
  }
  // The whole file loads, with its arena and zone.
  live.rig.boxes.Clear();
  const mftest::LogWatch load;
  ASSERT_NO_FATAL_FAILURE(LoadSettingsFromTheMenu(frame, lab));
  EXPECT_EQ(live.rig.boxes.Texts(), QStringList{});
  EXPECT_EQ(load.Count(QStringLiteral("C114")), 1);
  ASSERT_NE(Engine(0)->GetArena(), nullptr);
  EXPECT_EQ(Engine(0)->GetArena()->ZoneCount(), 1);

  frame.JoinWorkers();
  SetSessionValuesExecForTesting(nullptr);
  live.rig.CloseFrame();
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
}

}  // namespace damaged_files_test
