// The settings commands of the main frame over four simulated cameras (or
// file sources): loads with their checks and the adaptation to the frame
// size, saves in both forms, the re-saves into the current overlay, the
// factory defaults and the File menu as a user drives it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>
#include <mutex>

#include "Dv3Rig.h"
#include "MainFrameRig.h"
#include "arena/ZQM_Arena.h"
#include "avi/AviTestFrames.h"
#include "avi/MjpegAviWriter.h"
#include "avi/Mpeg4AviWriter.h"
#include "events/EventTypes.h"
#include "events/ZQM_EventGlobal.h"
#include "settings/AviFrameData.h"
#include "settings/SettingsBlockSet.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrmModeIds.h"
#include "mainframe/MainFrmSettings.h"
#include "sections/SettingsPersistence.h"
#include "settings/SettingsIndex.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

using namespace mftest;

namespace {

using Guard = std::lock_guard<platform::CriticalSection>;

// The frame size a source's frame thread built, asked under its engine's
// lock (the thread rebuilds its frames when the camera's size arrives).
QSize FrameSizeOf(int slot) {
  Guard g(Engine(slot)->Lock());
  return QSize(Engine(slot)->GetFrameWidth(), Engine(slot)->GetFrameHeight());
}

// Gives the same empty array for a file that cannot be opened as for an empty one. Tests that
// compare two reads therefore also check that the bytes are there, by size or with isEmpty, as two
// missing files would compare equal.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An ASSERT inside a helper returns from the helper alone, so after a failed open the calling test
// goes on with the failure recorded. The file is closed when f goes out of scope, so the bytes are
// flushed before the caller loads the path.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// Records the refreshes the settings commands ask of the panes, and lets a
// test act as a pane that re-saves its section when it is refreshed.
struct RecordingViews : SettingsViews {
  // One string per refresh, in the order of the calls: the name, then the numbers it was given.
  // RebuildSourcePanes(3, 1) is kept as "source 3 1", which is the form the tests search for.
  // Clear it before the step under test, since the fixture's own steps may add to it.
  QStringList calls;
  std::function<void()> onRebuild;
  void RefreshGlobalPane(int mode) override { calls << QStringLiteral("global %1").arg(mode); }
  void RebuildSourcePanes(int source, int mode) override {
    calls << QStringLiteral("source %1 %2").arg(source).arg(mode);
    // Runs after the call is recorded and while the load that asked for the rebuild is still on
    // the stack, so a callback that saves does so in the middle of the load. An empty function is
    // skipped.
    if (onRebuild) onRebuild();
  }
  void EmptySourcePanes(int source) override { calls << QStringLiteral("empty %1").arg(source); }
  void RebuildEventPanes() override { calls << QStringLiteral("events"); }
  void RefreshAnalysisViews() override { calls << QStringLiteral("analysis"); }
  void Rebuild3DPane() override { calls << QStringLiteral("3d"); }
  void EmptyEventPanes() override { calls << QStringLiteral("empty events"); }
  void RefreshSessionsView() override { calls << QStringLiteral("sessions"); }
  void RepaintTrackViews() override { calls << QStringLiteral("track views"); }
  void RedrawArena(int source) override { calls << QStringLiteral("arena %1").arg(source); }
  void UpdatePaneItemStates() override { calls << QStringLiteral("fixed items"); }
  void ResetPaneItemStates() override { calls << QStringLiteral("free items"); }
};

// Fixture whose tests call Start themselves, because the number of cameras differs from test to
// test. The experiment list, the source slots and the engine factory are globals that outlive one
// test, so whatever a test leaves in them has to be put back in TearDown.
class SettingsFrame : public ::testing::Test {
 protected:
  // With zero cameras the frame comes up on file sources, which the file tests assert through
  // g_SourceMode. Being a void function with an ASSERT, it can return early; views and folder are
  // then not yet set.
  void Start(int cameras) {
    rig = std::make_unique<Rig>(QStringLiteral("Settings"));
    Devices d;
    d.cameras = cameras;
    // Installed before rig->Start, so that the sources the frame brings up get the engines that
    // Engine() casts to. TearDown takes the factory away again after the rig is gone.
    InstallSourceEngineFactory();
    frame = &rig->Start(d);
    frame->OnActivate();
    // The commands are not offered while the cameras are being initialised.
    mftest::WaitForCameraInitialisation(*frame);
    ASSERT_FALSE(frame->IsInitializingCameras());
    // Attached only once the start-up is over, so refreshes made while the frame came up are not
    // in views.calls.
    frame->settingsViews = &views;
    folder = rig->folder;
  }
  // The order matters: the recorder is detached from the frame while the frame still exists, then
  // the rig goes, and the engine factory last. The recorder is a member of this fixture declared
  // after rig, so without the reset here it would be destroyed before the rig.
  void TearDown() override {
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    MainExperimentList().SetCurrentOverlayIndex(-1);
    g_NumSourceSlots = kMaxSourceSlots;
    if (frame) frame->settingsViews = nullptr;
    rig.reset();
    SetVideoSourceEngineFactory(nullptr);
  }
  // Null when the slot has no video source, or when its engine is not a SourceEngine. Most callers
  // use the result unchecked, so a test may only name slots that its Start call has filled.
  SourceEngine* Engine(int i) const {
    VideoSource* v = g_pVideoSources[i].load();
    return v ? dynamic_cast<SourceEngine*>(v->GetEngine()) : nullptr;
  }
  // The interval is the tests' usual probe: a plain number per source that is saved, changed and
  // looked for again after a load. The engine's lock is taken here, so the tests call this outside
  // their own Guard scopes.
  void SetInterval(int i, int frames) {
    Guard g(Engine(i)->Lock());
    Engine(i)->SetSyncPulseFrameInterval(frames);
  }
  // The settings target over the sources, as the commands bind it.
  void BindTarget() {
    // The write is done for its side effect and the scratch file is not read back. Tests that ask
    // blockSaver for a recording stream directly call this first, because they bypass the commands
    // that would do the binding.
    const QString scratch = folder + QStringLiteral("/bind.tvst");
    frame->WriteBinarySettingsFile(scratch);
  }
  int Interval(int i) const { return Engine(i)->GetSyncPulseFrameInterval(); }
  // Source 1 in LED mode with an arena and a dynamic zone following LED 2,
  // which is off.
  void AnchorADynamicZoneOnAnInactiveLed() {
    Guard g(Engine(0)->Lock());
    Engine(0)->SetTrackingMode(2);
    Engine(0)->CreateArena();
    Engine(0)->AddArenaRectangle(320, 240, 300, 220, 0, 0);
    auto zone = std::make_unique<ZQM_BasicZOI>(0);
    zone->kind = kArenaObjectDynamicZone;
    // Zero-based, so 1 is LED 2, the same number that SetLedActive and IsLedUsedByDynamicZone are
    // given.
    zone->ledNumber = 1;
    // The arena takes the zone over, so the local pointer is empty from here on. The circle added
    // next addresses the zone by its index 0, which exists only after this call.
    Engine(0)->GetArena()->AddZone(std::move(zone));
    Engine(0)->AddZoneCircle(0, 100, 100, 20, 20, 0, 0);
    Engine(0)->SetLedActive(1, false);
  }
  // The frame size a saved file names, rewritten (the simulated cameras
  // deliver one size only).
  void PatchFrameSize(const QString& path, bool binary, int w, int h) {
    QByteArray bytes = ReadAll(path);
    if (binary) {
      // The offset comes from the shared settings index, not from the bytes, so the index must
      // still describe this very file. Patch a binary file right after saving it, before another
      // file is written or loaded. Width and height are two little-endian 32-bit integers, the
      // height four bytes after the width.
      int64_t at = 0;
      ASSERT_TRUE(SettingsIndex::Instance().Find(10039, -1, -1, -1, &at));
      qToLittleEndian<int32_t>(w, bytes.data() + at);
      qToLittleEndian<int32_t>(h, bytes.data() + at + 4);
    } else {
      // In the text form the section's name stands on one line and the values follow, one a line,
      // each ended by a tab. The start of the second line is searched for after the first
      // replacement, because a new number may differ in length: 640 to 1280 moves the rest by one
      // byte.
      int line = bytes.indexOf("\n", bytes.indexOf("ZQM_1039")) + 1;
      for (int v : {w, h}) {
        const int tab = bytes.indexOf('\t', line);
        bytes.replace(line, tab - line, QByteArray::number(v));
        line = bytes.indexOf('\n', line) + 1;
      }
    }
    WriteAll(path, bytes);
  }
  // Saves a file for the first `sources` sources only.
  QString SaveFor(int sources, const QString& name, bool binary = true) {
    const QString path = folder + QLatin1Char('/') + name;
    // The writers take the number of sources from this global, so narrowing it for the call yields
    // a file that holds fewer sources than are running. It is put back to the maximum, not to its
    // earlier value. The check is an EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    g_NumSourceSlots = sources;
    EXPECT_TRUE(binary ? frame->WriteBinarySettingsFile(path) : frame->WriteTextSettingsFile(path));
    g_NumSourceSlots = kMaxSourceSlots;
    return path;
  }
  // An experiment of format 4.1.3 with overlays 0 (Master) and 3 in the
  // recording folder, selected with the given overlay current.
  ZQM_Experiment& AddExperiment(const char* name, int overlay, int sessions = 0, uint16_t build = 3) {
    ZQM_ExperimentList& list = MainExperimentList();
    const QString recording = folder + QStringLiteral("/rec/");
    QDir().mkpath(recording);
    // The list learns the recording folder first; the experiment is then built by hand and pushed,
    // so it is the last entry and the one made current below.
    list.ReadFolder(QFile::encodeName(recording).toStdString());
    auto e = std::make_unique<ZQM_Experiment>();
    e->versionMajor = 4;
    e->versionMinor = 1;
    e->versionBuild = build;
    e->name = name;
    for (int number : {0, 3}) {
      auto o = std::make_unique<ZQM_Overlay>();
      o->number = number;
      o->name.Set(number ? "Second" : "Master");
      e->overlays.push_back(std::move(o));
      // The settings file of an overlay goes into the folder named by the overlay's number, and a
      // save into a missing folder fails, so the folders are made here. No settings file is
      // written: a test that wants one has to save it.
      QDir().mkpath(recording + QLatin1String(name) + QStringLiteral("/Overlays/%1").arg(number));
    }
    for (int s = 0; s < sessions; ++s) {
      e->sessions.push_back(std::make_unique<ZQM_Trial>());
      e->sessions.back()->sourceIndex = uint16_t(s);
    }
    // Kept equal to the size of the sessions vector. Tests that change the sessions afterwards set
    // both.
    e->sessionCount = sessions;
    list.experiments.push_back(std::move(e));
    list.SetCurrentExperimentIndex(int(list.experiments.size()) - 1);
    // This is an index into overlays, not an overlay number: 1 selects the overlay numbered 3,
    // whose files are under Overlays/3.
    list.SetCurrentOverlayIndex(overlay);
    // The experiment lives on the heap behind a unique_ptr, so the reference stays good when the
    // list grows, and ends with ClearExperiments.
    return *list.experiments.back();
  }

  std::unique_ptr<Rig> rig;
  // Not owned; it comes from the rig and is null until Start has run.
  CMainFrame* frame = nullptr;
  RecordingViews views;
  QString folder;
};

// ---- Loads -------------------------------------------------------------------

TEST_F(SettingsFrame, ATwoSourceFileSetsTheModeOnAllCamerasAndTheSettingsOnTwo) {
  Start(4);
  for (int i = 0; i < 4; ++i) SetInterval(i, 10 + i);
  {
    Guard g(Engine(0)->Lock());
    Engine(0)->SetTrackingMode(1);
  }
  const QString path = SaveFor(2, QStringLiteral("two.tvst"));
  // Intervals 10 to 13 were set and only the first two saved. Now the sources get 50 to 53 and
  // mode 0, so after the load 10, 11, 52 and 53 show which sources took their settings from the
  // file, while mode 1 on all four shows that the mode reaches further than the settings.
  for (int i = 0; i < 4; ++i) {
    SetInterval(i, 50 + i);
    Guard g(Engine(i)->Lock());
    Engine(i)->SetTrackingMode(0);
  }
  views.calls.clear();
  frame->LoadSettingsFile(path, false);
  EXPECT_EQ(Interval(0), 10);
  EXPECT_EQ(Interval(1), 11);
  EXPECT_EQ(Interval(2), 52);
  EXPECT_EQ(Interval(3), 53);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Engine(i)->GetTrackingMode(), 1) << i;
  EXPECT_EQ(frame->GetCurrentSettingsPath(), path);
  EXPECT_EQ(rig->log.Count(QStringLiteral("C114")), 1);
  // Only the sources the file holds are emptied; the panes of every source
  // are rebuilt afterwards with the loaded mode.
  EXPECT_TRUE(views.calls.contains(QStringLiteral("empty 1")));
  EXPECT_FALSE(views.calls.contains(QStringLiteral("empty 2")));
  EXPECT_TRUE(views.calls.contains(QStringLiteral("source 3 1")));
  EXPECT_TRUE(views.calls.contains(QStringLiteral("global 1")));
  // The loading flags are checked for every slot, including those without a camera: a flag left
  // set would make the program go on treating that source as being loaded.
  for (int i = 0; i < kMaxSourceSlots; ++i) EXPECT_EQ(SettingsLoadingFlags()[i].load(), 0) << i;
}

TEST_F(SettingsFrame, TextFilesAreIdentifiedByTheirFirstLineAndVersion) {
  Start(2);
  const QString good = SaveFor(2, QStringLiteral("good.tvst"), false);
  QByteArray text = ReadAll(good);
  const int versionLine = text.indexOf("\n", text.indexOf("ZQM_1000")) + 1;
  const int versionEnd = text.indexOf("\t", versionLine);
  // A line break that is not found gives -1 + 1 = 0, so the check stops the test before the
  // replacements below would cut into the start of the file.
  ASSERT_GT(versionLine, 0);
  struct Case {
    const char* name;
    QByteArray firstLine;
    QByteArray version;
    bool loads;
    const char* box;  // the box's first word, "" for none
  };
  // The first two files are accepted and the last two refused. Versions 30 and 29 stand on the two
  // sides of the limit, so the test fails if the comparison moves by one.
  const std::vector<Case> cases = {
      {"current words, version 30", "//Morvexa Application Settings", "30", true, ""},
      {"older words", "//Kestrova Sarnel Settings", "40", true, ""},
      {"version 29", "//Morvexa Application Settings", "29", false, "C962"},
      {"another program", "//Somebody Else Settings", "40", false, "C904"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray bytes = text;
    // The version is replaced before the first line. Its offsets were taken from the unchanged
    // text, and a first line of another length would shift them.
    bytes.replace(versionLine, versionEnd - versionLine, c.version);
    bytes.replace(0, bytes.indexOf('\n'), c.firstLine);
    const QString path = folder + QStringLiteral("/case.tvst");
    WriteAll(path, bytes);
    rig->boxes.Clear();
    LogWatch log;
    EXPECT_EQ(frame->LoadTextSettings(path), c.loads);
    if (*c.box) {
      ASSERT_EQ(rig->boxes.Count(), 1);
      EXPECT_TRUE(rig->boxes.Texts()[0].startsWith(QLatin1String(c.box)));
      // Both refusals log C962, even the one whose box begins with C904; the code in the box and
      // the code in the log are separate things here.
      EXPECT_EQ(log.Count(QStringLiteral("C962")), 1);
    } else {
      EXPECT_EQ(rig->boxes.Count(), 0) << rig->boxes.Texts().join(QLatin1Char('|')).toStdString();
      EXPECT_EQ(log.Count(QStringLiteral("C114")), 1);
    }
  }
}

TEST_F(SettingsFrame, AnLedThatAnchorsADynamicZoneIsActiveAfterTheLoad) {
  Start(2);
  AnchorADynamicZoneOnAnInactiveLed();
  // Makes sure the zone really counts as a user of the LED. Without this, the check after the load
  // could not be put down to the zone.
  ASSERT_TRUE(Engine(0)->IsLedUsedByDynamicZone(1));
  const QString path = SaveFor(2, QStringLiteral("led.tvst"));
  frame->LoadSettingsFile(path, false);
  ASSERT_NE(Engine(0)->GetArena(), nullptr);
  EXPECT_EQ(Engine(0)->GetArena()->ZoneCount(), 1);
  // The file was written with this LED off, so the value does not come from the file: the load
  // switches the LED on once the zone that follows it is in place. The quiet load in the next test
  // leaves it off.
  EXPECT_TRUE(Engine(0)->GetLedActive(1));
}

// The load an overlay is made from: the file's objects and settings into
// the sources, nothing adapted, refreshed, shown or logged; an LED that
// anchors a dynamic zone is left as the file has it.
TEST_F(SettingsFrame, AQuietLoadAppliesTheFileAndNothingElse) {
  Start(2);
  AnchorADynamicZoneOnAnInactiveLed();
  SetInterval(1, 17);
  const QString path = SaveFor(2, QStringLiteral("quiet.tvst"));
  {
    // The arena is deleted and the interval moved from 17 to 5 after the save, so an arena and a
    // 17 afterwards can only have come out of the file.
    Guard g(Engine(0)->Lock());
    Engine(0)->DeleteArena();
  }
  SetInterval(1, 5);
  views.calls.clear();
  const int boxes = rig->boxes.Count();
  frame->LoadBinarySettingsQuietly(path);
  ASSERT_NE(Engine(0)->GetArena(), nullptr);
  EXPECT_EQ(Engine(0)->GetArena()->ZoneCount(), 1);
  EXPECT_EQ(Interval(1), 17);
  EXPECT_FALSE(Engine(0)->GetLedActive(1));
  EXPECT_EQ(frame->GetCurrentSettingsPath(), path);
  // An ordinary load logs C114 once. The rig's log covers the whole test, so zero says that
  // neither the start nor the quiet load wrote it.
  EXPECT_EQ(rig->log.Count(QStringLiteral("C114")), 0);
  EXPECT_EQ(rig->boxes.Count(), boxes);
  // The file is of mode 2, so a pane refresh for source 0 would have been recorded in just this
  // form.
  EXPECT_FALSE(views.calls.contains(QStringLiteral("source 0 2")));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(SettingsLoadingFlags()[i].load(), 0) << i;
  // A file that cannot be read changes nothing.
  SetInterval(1, 5);
  frame->LoadBinarySettingsQuietly(folder + QStringLiteral("/missing.tvst"));
  EXPECT_EQ(Interval(1), 5);
  EXPECT_NE(Engine(0)->GetArena(), nullptr);
}

// A background file beside the settings file is taken only when it is of
// the frame's size, whole.
TEST_F(SettingsFrame, OnlyAWholeBackgroundImageOfTheFrameSizeIsTaken) {
  Start(2);
  const QSize size = FrameSizeOf(0);
  const int w = size.width(), h = size.height();
  // Builds a background file: width and height as little-endian 32-bit integers, then the pixel
  // bytes. The number of pixel bytes is a separate argument so that a case can give a header that
  // disagrees with its contents.
  auto image = [](int32_t iw, int32_t ih, qint64 pixels) {
    QByteArray b(8, 0);
    qToLittleEndian<int32_t>(iw, b.data());
    qToLittleEndian<int32_t>(ih, b.data() + 4);
    return b + QByteArray(int(pixels), char(90));
  };
  struct Case {
    const char* name;
    QByteArray file;  // empty: no file
    bool taken;
  };
  // Four bytes a pixel: at 640 x 480 that is 1228800 bytes, while the half-size pixels come to
  // 307200. The cases one byte short and one byte long show that the length has to match exactly.
  const qint64 whole = qint64(w) * h * 4;
  const std::vector<Case> cases = {
      {"whole, frame size", image(w, h, whole), true},
      {"other size", image(w / 2, h / 2, qint64(w / 2) * (h / 2) * 4), false},
      {"header of the frame, pixels of another", image(w, h, qint64(w / 2) * (h / 2) * 4), false},
      {"one byte short", image(w, h, whole - 1), false},
      {"one byte long", image(w, h, whole + 1), false},
      {"zero size", image(0, 0, 0), false},
      {"no file", QByteArray(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Set again for each case, because a refused image switches the use of the background off.
      // The first case leaves an image loaded, so the later ones also show that a load without a
      // usable file clears that state.
      Guard g(Engine(0)->Lock());
      Engine(0)->SetUseBackground(true);
    }
    const QString path = SaveFor(2, QStringLiteral("bg.tvst"));
    const QString bg = CMainFrame::MakeBackgroundImagePath(path, 0);
    // The number in the name is one-based: source 0 of bg.tvst has bg1.tvbg.
    EXPECT_EQ(bg, folder + QStringLiteral("/bg1.tvbg"));
    // The file of the case before has the same name and would otherwise still be there, which the
    // case without a file must not find.
    QFile::remove(bg);
    if (!c.file.isEmpty()) WriteAll(bg, c.file);
    ASSERT_TRUE(frame->LoadBinarySettings(path));
    EXPECT_EQ(Engine(0)->GetBackgroundLoaded(), c.taken);
    EXPECT_EQ(Engine(0)->GetUseBackground(), c.taken);
  }
}

// A source without a background image writes none and leaves its older
// file as it is: the user removes it with the Delete button.
TEST_F(SettingsFrame, ASaveWritesTheBackgroundOfEachSourceAndKeepsAnotherSourcesFile) {
  Start(2);
  const QString path = folder + QStringLiteral("/bgsave.tvst");
  const QString bg0 = CMainFrame::MakeBackgroundImagePath(path, 0);
  const QString bg1 = CMainFrame::MakeBackgroundImagePath(path, 1);
  const QSize size = FrameSizeOf(0);
  const int w = size.width(), h = size.height();
  QByteArray good(8, 0);
  qToLittleEndian<int32_t>(w, good.data());
  qToLittleEndian<int32_t>(h, good.data() + 4);
  good += QByteArray(int(qint64(w) * h * 4), char(77));
  ASSERT_TRUE(frame->SaveSettingsFile(path));
  WriteAll(bg0, good);
  WriteAll(bg1, good);  // an image source 1 no longer has
  {
    Guard g(Engine(0)->Lock());
    Engine(0)->SetUseBackground(true);
  }
  ASSERT_TRUE(frame->LoadBinarySettings(path));
  ASSERT_TRUE(Engine(0)->GetBackgroundLoaded());
  {
    Guard g(Engine(1)->Lock());
    Engine(1)->SetBackgroundLoaded(false);
  }
  // With the file gone, its presence after the save proves that it was written from the source's
  // loaded image. Equal bytes show that loading and saving change neither the header nor a pixel.
  // Source 1 has its loaded flag cleared above, so its file must come through untouched.
  QFile::remove(bg0);
  ASSERT_TRUE(frame->SaveSettingsFile(path));
  EXPECT_EQ(ReadAll(bg0), good);
  EXPECT_EQ(ReadAll(bg1), good);
}

// The overlay's name as the user typed it reaches the log (the names are
// kept in the experiment files' 8-bit form), never as replacement marks.
TEST_F(SettingsFrame, SaveSettingsLogsTheOverlaysNameAsTyped) {
  Start(2);
  ZQM_Experiment& e = AddExperiment("Names", 0);
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // f of "fig" and the b and e of "bersicht" would become part of the character codes. The bytes
  // are the Latin-1 codes of the two umlauts, one byte each.
  e.overlays[0]->name.Set("K\xE4" "fig \xDC" "bersicht");
  LogWatch log;
  QAction* save = frame->Actions().Action(32773);  // File > Save Settings
  ASSERT_NE(save, nullptr);
  // Triggered through the menu's action instead of a direct call, so the whole way from the menu
  // item to the log is run. Pump lets queued work finish before the log is read.
  save->trigger();
  Pump();
  EXPECT_EQ(log.Messages(QStringLiteral("C116")),
            QStringList{QString::fromUtf8("Overlay \"K\u00e4fig \u00dcbersicht\" has been saved")});
}

// Three sources, only the second holding a background: one file, named
// after it, of the frame's size and pixels.
TEST_F(SettingsFrame, ASaveWritesABackgroundFileOnlyForTheSourceThatHasOne) {
  Start(3);
  const QString path = folder + QStringLiteral("/three.tvst");
  const QSize size = FrameSizeOf(1);
  const int w = size.width(), h = size.height();
  const std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4, 61);
  // The loaded flag is set outright for each source, true for source 1 alone and only if the
  // engine accepted the image. ok starts as false, so for sources 0 and 2 the flag is cleared.
  for (int i = 0; i < 3; ++i) {
    Guard g(Engine(i)->Lock());
    bool ok = false;
    if (i == 1) Engine(i)->SetBackgroundFromImage(w, h, pixels.data(), pixels.size(), ok);
    Engine(i)->SetBackgroundLoaded(i == 1 && ok);
  }
  ASSERT_TRUE(Engine(1)->GetBackgroundLoaded());
  ASSERT_TRUE(frame->SaveSettingsFile(path));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(QFileInfo::exists(CMainFrame::MakeBackgroundImagePath(path, i)), i == 1) << i;
  const QByteArray file = ReadAll(folder + QStringLiteral("/three2.tvbg"));
  ASSERT_EQ(file.size(), 8 + qint64(w) * h * 4);
  // 8 bytes of header and 640 * 480 * 4 = 1228800 bytes of pixels. The figure is written out so
  // that the size is also held against a constant and not only against the formula.
  if (w == 640 && h == 480) {
    EXPECT_EQ(file.size(), 1228808);
  }
  EXPECT_EQ(qFromLittleEndian<int32_t>(file.constData()), w);
  EXPECT_EQ(qFromLittleEndian<int32_t>(file.constData() + 4), h);
  EXPECT_EQ(file.mid(8), QByteArray(reinterpret_cast<const char*>(pixels.data()), int(pixels.size())));
}

TEST_F(SettingsFrame, AFailedSaveIsReportedAndWritesNoBackground) {
  Start(2);
  const QString path = folder + QStringLiteral("/no-such-folder/x.tvst");
  {
    Guard g(Engine(0)->Lock());
    // Source 0 claims to have a background, so the save has a reason to write one; only the
    // failure of the settings file keeps it from doing so.
    Engine(0)->SetBackgroundLoaded(true);
  }
  EXPECT_FALSE(frame->SaveSettingsFile(path));
  EXPECT_EQ(rig->log.Count(QStringLiteral("C117")), 1);
  EXPECT_EQ(rig->boxes.Count(), 1);
  EXPECT_FALSE(QFileInfo::exists(CMainFrame::MakeBackgroundImagePath(path, 0)));
}

// A recording of our MJPEG writer at w x h, opened in file source `slot`.
void OpenRecording(SourceEngine* e, const QString& path, int w, int h) {
  MjpegAviWriter writer;
  MjpegSettings s;
  s.frameRate = 30.0f;
  s.width = w;
  s.height = h;
  s.quality = 90;
  ASSERT_EQ(writer.Open(QFile::encodeName(path).toStdString(), s), 0);
  // Three frames, stamped a thirtieth of a second apart to match the frame rate set above. The
  // scene is made as RGB and converted, since the writer is fed 4:2:2 data.
  for (int k = 0; k < 3; ++k)
    ASSERT_TRUE(writer.WriteFrame(avitest::RgbTo422(avitest::MakeRgbScene(w, h, k), w, h, true, avitest::kYuyv).data(), k / 30.0));
  ASSERT_TRUE(writer.Close());
  Guard g(e->Lock());
  e->SetVideoFilePath(path, int32_t(path.size()));
  ASSERT_EQ(e->OpenVideoFile(), 0);
  // Gives the engine the recording's size, and the check after it makes sure that a test about
  // scaling really starts from it.
  e->SetFrameSize(w, h, false);
  ASSERT_EQ(e->GetFrameWidth(), w);
}

TEST_F(SettingsFrame, AFileOfAnotherSizeIsScaledToTheOpenRecordingsWithOneNotice) {
  Start(0);
  ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_FILES));
  ASSERT_EQ(Engine(0)->GetFrameWidth(), 640);
  for (int i = 0; i < 2; ++i) {
    Guard g(Engine(i)->Lock());
    Engine(i)->CreateArena();
    Engine(i)->AddArenaCircle(320, 240, 100, 100, 0, 0);
    Engine(i)->SetOneBarEnds(CalibBarEnds{100, 100, 300, 100});
  }
  const QString path = SaveFor(2, QStringLiteral("big.tvst"));
  // The file was saved at 640 x 480 and the sources now hold recordings of 320 x 240, so the load
  // has to halve every coordinate: centre 320, 240 becomes 160, 120, radius 100 becomes 50, and
  // the bar's end at 300, 100 becomes 150, 50.
  for (int i = 0; i < 2; ++i)
    OpenRecording(Engine(i), folder + QStringLiteral("/small%1.avi").arg(i), 320, 240);
  rig->boxes.Clear();
  LogWatch log;
  frame->LoadSettingsFile(path, false);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const ZQM_Arena* a = Engine(i)->GetArena();
    ASSERT_TRUE(a && a->ShapeCount() == 1);
    EXPECT_FLOAT_EQ(a->shapes[0]->centreX, 160.0f);
    EXPECT_FLOAT_EQ(a->shapes[0]->centreY, 120.0f);
    EXPECT_FLOAT_EQ(a->shapes[0]->halfWidth, 50.0f);
    int x = 0, y = 0;
    Engine(i)->GetOneBarEnd2(x, y);
    EXPECT_EQ(x, 150);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(Engine(i)->GetFrameWidth(), 320);
    EXPECT_TRUE(Engine(i)->IsRetrackAviMode());
  }
  // Two sources were scaled, yet there is one log line and one box: the notice belongs to the
  // load, not to each source.
  EXPECT_EQ(log.Count(QStringLiteral("C112")), 1);
  ASSERT_EQ(rig->boxes.Count(), 1);
  EXPECT_TRUE(rig->boxes.Texts()[0].startsWith(QLatin1String("C112 Loaded settings were created")));
  EXPECT_EQ(log.Count(QStringLiteral("C207")), 1);

  // The experiment's own settings keep their size: the sources take it.
  rig->boxes.Clear();
  // With this flag on, the same file is treated the other way round: the arena stays at 320 and
  // the sources' frames go from 320 back to 640, with no box. The flag sits in the global
  // experiment list, so it is cleared right after the load.
  MainExperimentList().SetReadingSessionArenas(true);
  ASSERT_TRUE(frame->LoadBinarySettings(path));
  MainExperimentList().SetReadingSessionArenas(false);
  EXPECT_EQ(rig->boxes.Count(), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Engine(i)->GetFrameWidth(), 640);
    EXPECT_FLOAT_EQ(Engine(i)->GetArena()->shapes[0]->centreX, 320.0f);
  }
}

TEST_F(SettingsFrame, EventsWithoutAnOutputDeviceAreReportedOncePerLoad) {
  Start(2);
  for (int i = 0; i < 2; ++i) {
    Guard g(Engine(i)->Lock());
    Engine(i)->AddTrackEvent();
  }
  // The condition of the test: no output device is ready, so the events of both sources lack one,
  // and the load still reports C178 once and not per source.
  ASSERT_FALSE(Engine(0)->IsDigitalDeviceReady());
  const QString path = SaveFor(2, QStringLiteral("events.tvst"));
  LogWatch log;
  frame->LoadSettingsFile(path, false);
  EXPECT_EQ(Engine(0)->GetTrackEventCount(), 1);
  EXPECT_EQ(Engine(1)->GetTrackEventCount(), 1);
  EXPECT_EQ(log.Count(QStringLiteral("C178")), 1);
}

// A recording of our MPEG-4 writer carrying `stream` as its settings.
void OpenStreamRecording(SourceEngine* e, const QString& path, const std::vector<uint8_t>& stream) {
  dvrtest::WriteStreamRecording(path, stream);
  // A failed ASSERT inside WriteStreamRecording returns only from that helper, so the failure has
  // to be asked for here to keep from opening a broken file.
  if (::testing::Test::HasFatalFailure()) return;
  Guard g(e->Lock());
  e->SetVideoFilePath(path, int32_t(path.size()));
  e->OpenVideoFile();
  ASSERT_EQ(e->GetVideoFileType(), 1);
}

TEST_F(SettingsFrame, ARecordingRestoresItsOwnSourceAndIsRefusedElsewhereWithNothingChanged) {
  Start(0);
  BindTarget();
  // Each stream is taken just after its source got its own interval, 21 for the second source and
  // 12 for the first. The slot number given to WriteRecordingStream is zero-based.
  SetInterval(1, 21);
  const std::vector<uint8_t> ofSource2 = frame->GetSettings().blockSaver.WriteRecordingStream(1);
  SetInterval(0, 12);
  std::vector<uint8_t> ofSource1 = frame->GetSettings().blockSaver.WriteRecordingStream(0);
  // Returns a copy of the stream with default blocks of the given ids put in front. Only block
  // 1069 is filled in, and only when a chain length is given.
  auto withBlocks = [&](std::vector<uint8_t> stream, std::initializer_list<int> ids, int chain = 0) {
    platform::ByteWriter extra;
    for (int id : ids) {
      if (id == 1069 && chain > 0) {
        // A reference chain of `chain` cameras: place i is camera i, the
        // other of the eight places none.
        auto b = SettingsBlock::Make(1069, 8);
        for (int i = 0; i < 8; ++i) {
          // For a chain of 1 the eight places read 0, -1, -1 and so on; for a chain of 8 they read
          // 0 to 7. Both parts of the block get the same numbers.
          qToLittleEndian<int32_t>(i < chain ? i : -1, b->Part(0).data() + 4 * i);
          qToLittleEndian<int32_t>(i < chain ? i : -1, b->Part(1).data() + 4 * i);
        }
        b->Write(extra);
        continue;
      }
      SettingsBlock::Make(id)->Write(extra);
    }
    // Ahead of the source's blocks: the stream ends in its padding byte.
    stream.insert(stream.begin(), extra.Buffer().begin(), extra.Buffer().end());
    return stream;
  };
  // What must survive a refused recording.
  auto prepare = [&] {
    // Interval 5 and an arena tell the two outcomes apart. The streams were written before the
    // arena existed, so a restored recording leaves 12 and no arena, and a refused one leaves both
    // as they are set here.
    SetInterval(0, 5);
    Guard g(Engine(0)->Lock());
    Engine(0)->CreateArena();
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    bool restored;
    QString box;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"its own source", ofSource1, true, QString(), ""},
      {"source 2's recording in source 1", ofSource2, false,
       QStringLiteral("This file has been recorded from the camera having different number than this source and "
                      "cannot be opened here. \n Please load this AVI file to source with mathcing number to restore "
                      "3D calibration."),
       ""},
      {"no source number", {}, false, QStringLiteral("This file doesn't information on source number."), ""},
      {"calibration without poses", withBlocks(ofSource1, {1056}), true, QString(), "C222"},
      // One pose block for a chain of eight cameras: said, whatever the
      // number of sources (ignored, not said, when there were as many
      // sources as pose blocks).
      {"multi-reference calibration of fewer cameras", withBlocks(ofSource1, {1056, 1057, 1069}, 8), true, QString(),
       "C221"},
      // A chain of one camera with its pose block is not refused for the
      // number of cameras, however many sources there are.
      {"multi-reference calibration of its one camera", withBlocks(ofSource1, {1056, 1057, 1069}, 1), true, QString(),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare();
    GetEventRegistry().AddGlobalCombinationEvent();
    // Counted anew in each round, because every round adds one global combination event and a
    // refused recording must not take it away.
    const int globals = GetEventRegistry().GetGlobalCombinationEventCount();
    OpenStreamRecording(Engine(0), folder + QStringLiteral("/rec.avi"), c.stream);
    rig->boxes.Clear();
    LogWatch log;
    EXPECT_EQ(frame->LoadRecordingSettings(0), c.restored);
    if (c.restored) {
      EXPECT_EQ(Interval(0), 12);
      EXPECT_EQ(rig->boxes.Count(), 0);
      EXPECT_EQ(Engine(0)->GetArena() != nullptr, false);
    } else {
      EXPECT_EQ(rig->boxes.Texts(), QStringList{c.box});
      EXPECT_EQ(Interval(0), 5);
      EXPECT_NE(Engine(0)->GetArena(), nullptr);
      EXPECT_EQ(GetEventRegistry().GetGlobalCombinationEventCount(), globals);
    }
    // Checks both codes for every case: the expected one exactly once, the other not at all. A
    // case with an empty code wants neither.
    for (const char* code : {"C221", "C222"})
      EXPECT_EQ(log.Count(QLatin1String(code)), QLatin1String(c.logged) == QLatin1String(code) ? 1 : 0) << code;
    EXPECT_EQ(SettingsLoadingFlags()[0].load(), 0);
  }
}

// A recording keeps the version of the program that made it in its main
// header; the frames' brightness and contrast it carries mean what that
// version wrote: tenths from version 3.0.0.0 itself, ignored after it.
TEST_F(SettingsFrame, ARecordingsFileFactorsFollowTheVersionThatRecordedIt) {
  Start(0);
  ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_FILES));
  // Switches off the files that came up switched on. ToggleVideoFile only flips the state, so the
  // toggles below count on starting from off.
  for (int i = 0; i < kMaxSourceSlots; ++i)
    if (g_FileSwitches[i].load()) frame->ToggleVideoFile(i);
  BindTarget();
  {
    Guard g(Engine(0)->Lock());
    Engine(0)->SetFileBrightness(0.2f);
    Engine(0)->SetFileContrast(0.3f);
  }
  const std::vector<uint8_t> stream = frame->GetSettings().blockSaver.WriteRecordingStream(0);
  const struct {
    std::array<int32_t, 4> version;
    float brightness, contrast;
  } cases[] = {{{3, 0, 0, 0}, 2.0f, 3.0f}, {{3, 0, 0, 1}, 1.0f, 1.0f}, {{4, 0, 0, 0}, 1.0f, 1.0f},
               {{2, 9, 0, 0}, 0.5f, 2.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version[0] * 1000 + c.version[3]);
    const QString path = folder + QStringLiteral("/rec%1%2.avi").arg(c.version[0]).arg(c.version[3]);
    dvrtest::WriteStreamRecording(path, stream);
    QByteArray bytes = ReadAll(path);
    const qsizetype avih = bytes.indexOf("avih");
    ASSERT_GT(avih, 0);
    // The chunk's id and size take 8 bytes and the ten fields of the AVI main header before its
    // reserved part take 40. The four reserved integers after them hold the version.
    for (int k = 0; k < 4; ++k) qToLittleEndian<int32_t>(c.version[size_t(k)], bytes.data() + avih + 8 + 40 + 4 * k);
    WriteAll(path, bytes);
    {
      Guard g(Engine(0)->Lock());
      // Neither the values in the stream nor 1.0, so that factors left alone can be told from
      // factors reset to one.
      Engine(0)->SetFileBrightness(0.5f);
      Engine(0)->SetFileContrast(2.5f);
      Engine(0)->SetVideoFilePath(path, int32_t(path.size()));
    }
    // The user switches file 1 on with the recording as its file.
    frame->ToggleVideoFile(0);
    Pump();
    ASSERT_TRUE(Engine(0)->IsVideoFileLoaded());
    EXPECT_FLOAT_EQ(Engine(0)->GetFileBrightness(), c.brightness);
    EXPECT_FLOAT_EQ(Engine(0)->GetFileContrast(), c.contrast);
    // Switched off again so that the toggle in the next round switches on and opens the next file.
    frame->ToggleVideoFile(0);
    Pump();
  }
  // Copied from that source afterwards, the settings are this program's own
  // again: another file takes no tenths as whole factors.
  AddExperiment("Copy", 0);
  {
    Guard g(Engine(0)->Lock());
    const QString old = folder + QStringLiteral("/rec30.avi");
    Engine(0)->SetVideoFilePath(old, int32_t(old.size()));
  }
  frame->ToggleVideoFile(0);
  // The second file is switched on as well, to give the command an active source to copy to.
  frame->ToggleVideoFile(1);
  Pump();
  ASSERT_FLOAT_EQ(Engine(0)->GetFileBrightness(), 2.0f);
  CZorvCmdUI ui;
  ASSERT_TRUE(frame->OnUpdateModeCommand(ModeCmd::kDuplicateFromFile1, ui));
  ASSERT_TRUE(ui.enabled);
  ASSERT_TRUE(frame->OnCommand(ModeCmd::kDuplicateFromFile1));
  EXPECT_FLOAT_EQ(Engine(1)->GetFileBrightness(), 1.0f);
  EXPECT_FLOAT_EQ(Engine(1)->GetFileContrast(), 1.0f);
}

// ---- Duplication -----------------------------------------------------------------

// Source slot `s` set up with an arena of black outline, three static
// zones, a speed event over a calibration of 0.5 units a pixel, and three
// combinations of which the first names the third (defined after it).
void SetUpSourceToCopy(SourceEngine* e, int s) {
  Guard g(e->Lock());
  e->CreateArena();
  e->AddArenaRectangle(320, 240, 300, 220, 0, 0);
  // Pure black on purpose: the copy is expected to come out as 1, 0, 0, so the colour shows
  // whether a copied outline went through that change.
  e->GetArena()->outlineColor = ZQM_ColorBytes{0, 0, 0, 255};
  for (int z = 0; z < 3; ++z) {
    auto zone = std::make_unique<ZQM_BasicZOI>(s);
    zone->zoneNumber = z;
    zone->name = QStringLiteral("Mine %1").arg(z);
    e->GetArena()->AddZone(std::move(zone));
    e->AddZoneCircle(z, 100.0f + 50 * z, 100, 20, 20, 0, 0);
  }
  e->SetUseCalib(true);
  e->SetCalibType(0);
  // A bar 200 pixels long that stands for 100 units gives 0.5 units a pixel. The ends, the number
  // of units and the calibration type must all be set before RecomputeCalibration, which works
  // from them.
  e->SetOneBarEnds(CalibBarEnds{0, 0, 200, 0});
  e->SetOneBarNumUnits(100.0);
  e->RecomputeCalibration();
  e->AddTrackEvent();
  ZQM_TrackEvent* ev = e->GetTrackEvent(0);
  ev->target = kTargetSpeed;
  // In pixels; at 0.5 units a pixel the calibrated threshold on a copy is 5.0.
  ev->threshold = 10.0;
  for (int c = 0; c < 3; ++c) e->AddCombinationEvent();
}

TEST_F(SettingsFrame, DuplicatingFromCameraTwoRenamesRebindsAndReportsEachGroup) {
  Start(4);
  SetUpSourceToCopy(Engine(1), 1);
  // The first combination of source 1 names the one with index 2, which comes later in the list. A
  // copy that bound its operands while adding the combinations one by one would not find it yet.
  ASSERT_TRUE(GetEventRegistry().SetCombinationOperand(1, 0, 0, 2, -1));
  GetEventRegistry().AddGlobalCombinationEvent();
  LogWatch log;
  ASSERT_TRUE(frame->OnCommand(33224));
  // One C232 for each of the three other cameras, while every group of settings is reported once
  // however many targets there are.
  EXPECT_EQ(log.Count(QStringLiteral("C232")), 3);
  for (const char* code : {"C205", "C233", "C234", "C235", "C236", "C238"})
    EXPECT_EQ(log.Count(QLatin1String(code)), 1) << code;
  EXPECT_EQ(log.Messages(QStringLiteral("C238")).value(0),
            QStringLiteral("Combination events parameters for Source 2 have been applied to all available sources"));
  EXPECT_EQ(GetEventRegistry().GetGlobalCombinationEventCount(), 0);
  for (int t : {0, 2, 3}) {
    SCOPED_TRACE(t);
    SourceEngine* e = Engine(t);
    const ZQM_Arena* a = e->GetArena();
    ASSERT_TRUE(a && a->ZoneCount() == 3);
    // Copied zones lose the names they had in the source and get the target's number and their
    // own, both one-based: the third zone on source index 2 is "Zone 3.3" with the code "ZS3.3".
    EXPECT_EQ(a->zones[2]->name, QStringLiteral("Zone %1.3").arg(t + 1));
    EXPECT_EQ(a->zones[2]->code, QStringLiteral("ZS%1.3").arg(t + 1));
    EXPECT_EQ(a->outlineColor.red, 1);
    EXPECT_EQ(a->outlineColor.green, 0);
    EXPECT_EQ(a->outlineColor.blue, 0);
    ASSERT_EQ(e->GetTrackEventCount(), 1);
    EXPECT_EQ(e->GetTrackEvent(0)->name, QStringLiteral("Event %1.1").arg(t + 1));
    const ZQM_SourceEvents& ev = e->GetSourceEvents();
    ASSERT_EQ(ev.GetCombinationEventCount(), 3);
    const ZQM_EventComb* first = ev.GetCombinationEvent(0);
    EXPECT_EQ(first->ev1N, 2);
    EXPECT_EQ(first->ev1ViewN, -1);
    // The operand must point at the target's own third combination. A pointer copied along with
    // the numbers would still lead into the source that was copied from.
    EXPECT_EQ(first->firstOperand, ev.GetCombinationEvent(2));
  }
  // The source keeps its own names.
  EXPECT_EQ(Engine(1)->GetArena()->zones[0]->name, QStringLiteral("Mine 0"));
  for (int i = 0; i < kMaxSourceSlots; ++i) EXPECT_EQ(SettingsLoadingFlags()[i].load(), 0) << i;
}

TEST_F(SettingsFrame, DuplicatingFromAFileLeavesNoCombinationsAndRetracksEveryFile) {
  Start(0);
  SetUpSourceToCopy(Engine(0), 0);
  LogWatch log;
  frame->DuplicateSettings(0, true);
  EXPECT_EQ(log.Count(QStringLiteral("C238")), 0);
  // Eight file sources less the one copied from. No combination events are copied between files,
  // hence no C238 either.
  EXPECT_EQ(log.Count(QStringLiteral("C232")), 7);
  for (int t = 0; t < 8; ++t) {
    SCOPED_TRACE(t);
    // Checked before the loop skips slot 0: the file that was copied from is marked for retracking
    // as well as the seven targets.
    EXPECT_TRUE(Engine(t)->IsRetrackAviMode());
    if (t == 0) continue;
    EXPECT_EQ(Engine(t)->GetSourceEvents().GetCombinationEventCount(), 0);
    ASSERT_EQ(Engine(t)->GetTrackEventCount(), 1);
    EXPECT_DOUBLE_EQ(Engine(t)->GetMeanScale(), 0.5);
    EXPECT_DOUBLE_EQ(Engine(t)->GetTrackEvent(0)->calibratedSpeedThreshold, 5.0);
    ASSERT_NE(Engine(t)->GetArena(), nullptr);
    EXPECT_EQ(Engine(t)->GetArena()->zones[1]->code, QStringLiteral("ZS%1.2").arg(t + 1));
  }
}

TEST_F(SettingsFrame, OneActiveSourceHasNothingToCopyTo) {
  Start(1);
  SetUpSourceToCopy(Engine(0), 0);
  frame->DuplicateSettings(0, false);
  // Nothing is copied: the user gets this box and C232 is not logged.
  EXPECT_EQ(rig->boxes.Texts(), QStringList{QStringLiteral("Cannot copy file settings to themselves")});
  EXPECT_EQ(rig->log.Count(QStringLiteral("C232")), 0);
}

// ---- Experiment selection --------------------------------------------------------

TEST_F(SettingsFrame, SessionsFromSourcesOneAndThreeLeaveFileTwoOff) {
  Start(0);
  ZQM_Experiment& e = AddExperiment("Sel", 0, 0);
  e.sessions.clear();
  for (int source : {0, 2}) {
    e.sessions.push_back(std::make_unique<ZQM_Trial>());
    e.sessions.back()->sourceIndex = uint16_t(source);
  }
  e.sessionCount = 2;
  MainExperimentList().SetCurrentExperimentIndex(-1);
  // The Master overlay's settings, as the experiment was created with.
  {
    Guard g(Engine(0)->Lock());
    Engine(0)->SetSyncPulseFrameInterval(17);
  }
  // The experiment is made current just long enough to write its overlay's file, since
  // GetExperimentSettingsPath follows the current selection. It is deselected again so that
  // SelectExperiment below has a real change to make.
  MainExperimentList().SetCurrentExperimentIndex(0);
  MainExperimentList().SetCurrentOverlayIndex(0);
  ASSERT_TRUE(frame->SaveSettingsFile(frame->GetExperimentSettingsPath()));
  MainExperimentList().SetCurrentExperimentIndex(-1);
  // Differs from the 17 in the saved file, so a 17 after the selection shows that the overlay's
  // settings were loaded.
  SetInterval(0, 3);
  LogWatch log;
  frame->SelectExperiment(0);
  EXPECT_EQ(MainExperimentList().GetCurrentExperimentIndex(), 0);
  EXPECT_EQ(MainExperimentList().GetCurrentOverlayIndex(), 0);
  EXPECT_EQ(MainExperimentList().GetCurrentSessionIndex(), 0);
  const std::vector<int> on = {g_FileSwitches[0].load(), g_FileSwitches[1].load(), g_FileSwitches[2].load(),
                               g_FileSwitches[3].load()};
  // One switch per source index that a session names, not the first two in a row: sessions from
  // indices 0 and 2 leave index 1 off.
  EXPECT_EQ(on, (std::vector<int>{1, 0, 1, 0}));
  EXPECT_GE(log.Count(QStringLiteral("C189")), 1);
  EXPECT_EQ(Interval(0), 17);
  EXPECT_TRUE(MainExperimentList().IsDataFromSessionsMode());

  frame->SelectExperiment(-1);
  EXPECT_EQ(MainExperimentList().GetCurrentExperimentIndex(), -1);
  EXPECT_EQ(MainExperimentList().GetCurrentOverlayIndex(), -1);
}

// Sessions from sources 1 and 3, then another experiment's from sources 1
// and 2: as many sources as before, but the panes of source 2 and not of
// source 3 are laid out, so that every source that plays has its video.
TEST_F(SettingsFrame, TheVideoPanesFollowTheSourcesTheSessionsUse) {
  Start(0);
  ZQM_Experiment& apart = AddExperiment("Apart", 0, 0);
  for (int source : {0, 2}) {
    apart.sessions.push_back(std::make_unique<ZQM_Trial>());
    apart.sessions.back()->sourceIndex = uint16_t(source);
  }
  apart.sessionCount = 2;
  ASSERT_TRUE(frame->SaveSettingsFile(frame->GetExperimentSettingsPath()));
  // The second experiment beside it, its Master overlay's settings saved.
  ZQM_ExperimentList& list = MainExperimentList();
  auto together = std::make_unique<ZQM_Experiment>();
  together->versionMajor = 4;
  together->versionMinor = 1;
  together->versionBuild = 3;
  together->name = "Together";
  auto master = std::make_unique<ZQM_Overlay>();
  master->number = 0;
  master->name.Set("Master");
  together->overlays.push_back(std::move(master));
  QDir().mkpath(folder + QStringLiteral("/rec/Together/Overlays/0"));
  for (int source : {0, 1}) {
    together->sessions.push_back(std::make_unique<ZQM_Trial>());
    together->sessions.back()->sourceIndex = uint16_t(source);
  }
  together->sessionCount = 2;
  list.experiments.push_back(std::move(together));
  list.SetCurrentExperimentIndex(1);
  list.SetCurrentOverlayIndex(0);
  ASSERT_TRUE(frame->SaveSettingsFile(frame->GetExperimentSettingsPath()));
  list.SetCurrentExperimentIndex(-1);
  SetInterval(0, 3);

  auto files = [] {
    return std::vector<int>{g_FileSwitches[0].load(), g_FileSwitches[1].load(), g_FileSwitches[2].load(),
                            g_FileSwitches[3].load()};
  };
  auto videos = [this] {
    return std::vector<bool>{frame->IsVideoViewOpen(0), frame->IsVideoViewOpen(1), frame->IsVideoViewOpen(2),
                             frame->IsVideoViewOpen(3)};
  };
  frame->SelectExperiment(0);
  // The panes are looked at only after the pending events have run.
  Pump();
  ASSERT_EQ(list.GetCurrentExperimentIndex(), 0);
  ASSERT_EQ(files(), (std::vector<int>{1, 0, 1, 0}));
  ASSERT_EQ(videos(), (std::vector<bool>{true, false, true, false}));

  frame->SelectExperiment(1);
  Pump();
  ASSERT_EQ(list.GetCurrentExperimentIndex(), 1);
  EXPECT_EQ(files(), (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(videos(), (std::vector<bool>{true, true, false, false}));
  // The number of open sources stays at two, so a layout renewed only when the count changes would
  // keep the pane of source index 2 and lack the one of index 1.
  EXPECT_NE(frame->FindPane(PaneId::kSource[1]), nullptr);
  EXPECT_EQ(frame->FindPane(PaneId::kSource[2]), nullptr);
}

TEST_F(SettingsFrame, AnExperimentWhoseSettingsCannotBeOpenedIsNotSelected) {
  Start(2);
  // Makes the overlay folders but saves no settings, so the selection fails at opening the file.
  // Both indices must then stay at -1 and not point at a half-selected experiment.
  AddExperiment("Gone", 0, 0);
  MainExperimentList().SetCurrentExperimentIndex(-1);
  MainExperimentList().SetCurrentOverlayIndex(-1);
  frame->SelectExperiment(0);
  EXPECT_EQ(MainExperimentList().GetCurrentExperimentIndex(), -1);
  EXPECT_EQ(MainExperimentList().GetCurrentOverlayIndex(), -1);
}

// ---- Checks ------------------------------------------------------------------

// The cameras deliver 640 x 480: a file passes at the same size, at half
// and at double of it (a 320 x 240 file over cameras at 640 x 480, 320 x 240
// or 160 x 120), and fails otherwise.
TEST_F(SettingsFrame, TheCameraCheckTakesTheSameHalfOrDoubleFrameSize) {
  Start(2);
  ASSERT_EQ(FrameSizeOf(0), QSize(640, 480));
  struct Case {
    int w, h;
    bool passes;
  };
  // The last three show that width and height have to change by the same factor: 320 x 480 halves
  // the width alone, 1280 x 480 doubles it alone.
  const std::vector<Case> cases = {
      {640, 480, true}, {320, 240, true}, {1280, 960, true}, {480, 480, false}, {320, 480, false}, {1280, 480, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const QString binary = SaveFor(2, QStringLiteral("size.tvst"));
    // Patched before the text file is saved, while the settings index still describes the binary
    // file.
    PatchFrameSize(binary, true, c.w, c.h);
    const QString text = SaveFor(2, QStringLiteral("size-text.tvst"), false);
    PatchFrameSize(text, false, c.w, c.h);
    rig->boxes.Clear();
    EXPECT_EQ(frame->CheckBinarySettingsAgainstCameras(binary), c.passes);
    EXPECT_EQ(frame->CheckTextSettingsAgainstCameras(text), c.passes);
    if (c.passes) {
      EXPECT_EQ(rig->boxes.Count(), 0);
    } else {
      // One box from each check, in the order of the calls. The binary check names both sizes in
      // its text, the text check names none.
      ASSERT_EQ(rig->boxes.Count(), 2);
      EXPECT_EQ(rig->boxes.Texts()[0],
                QStringLiteral("Cannot use this settings file, since it has been created for a frame resolution "
                               "(%1x%2) not supported by currently connected camera(s) (640x480).")
                    .arg(c.w)
                    .arg(c.h));
      EXPECT_EQ(rig->boxes.Texts()[1],
                QStringLiteral("Cannot use this settings file, since it has been created for a frame resolution not "
                               "supported by currently connected camera(s)."));
    }
  }
}

TEST_F(SettingsFrame, TheExperimentCheckStopsAtTheFirstFailingStep) {
  Start(2);
  {
    Guard g(Engine(0)->Lock());
    Engine(0)->SetTrackingMode(1);
  }
  const QString path = SaveFor(2, QStringLiteral("exp.tvst"));
  // Half the size, which the check against the cameras would accept. The check against an
  // experiment refuses it, as the last case shows.
  PatchFrameSize(path, true, 320, 240);
  AddExperiment("E", 0);
  struct Case {
    const char* name;
    int appMode;
    bool overlay;
    QString box;
  };
  const std::vector<Case> cases = {
      {"mode and size differ: only the mode's box", 3, true,
       QStringLiteral("Cannot use this overlay, since tracking mode defined there is different from the one in the "
                      "currently selected experiment.")},
      {"mode and size differ, a file", 3, false,
       QStringLiteral("Cannot use this settings file, since tracking mode defined in this file is different from "
                      "the one in the currently selected experiment.")},
      {"same mode: the size's box", 1, true,
       QStringLiteral("Cannot use this overlay, since it has been created for a different frame resolution "
                      "(320x240) than currently selected experiment (640x480).")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The experiment's mode is put both into the application settings and, where there is one,
    // into the tracking state, so that the two agree. The file itself is of mode 1.
    frame->GetSettings().App().applicationTrackingMode = c.appMode;
    if (TrackingModeState* t = frame->GetTrackingState()) t->SetTrackingMode(c.appMode);
    // Selects the wording only: the same mismatch is reported for "this overlay" or for "this
    // settings file".
    MainExperimentList().SetLoadingOverlay(c.overlay);
    rig->boxes.Clear();
    EXPECT_FALSE(frame->CheckBinarySettingsAgainstExperiment(path));
    EXPECT_EQ(rig->boxes.Texts(), QStringList{c.box});
  }
  MainExperimentList().SetLoadingOverlay(false);
}

// ---- Saves -------------------------------------------------------------------

TEST_F(SettingsFrame, SaveLoadSaveGivesTheSameBytesInBothForms) {
  Start(2);
  {
    Guard g(Engine(1)->Lock());
    Engine(1)->CreateArena();
    Engine(1)->AddArenaCircle(200, 150, 80, 80, 0, 0);
  }
  SetInterval(0, 7);
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    const QString first = folder + QStringLiteral("/first.tvst");
    const QString second = folder + QStringLiteral("/second.tvst");
    ASSERT_TRUE(binary ? frame->WriteBinarySettingsFile(first) : frame->WriteTextSettingsFile(first));
    ASSERT_TRUE(binary ? frame->LoadBinarySettings(first) : frame->LoadTextSettings(first));
    ASSERT_TRUE(binary ? frame->WriteBinarySettingsFile(second) : frame->WriteTextSettingsFile(second));
    EXPECT_EQ(ReadAll(first), ReadAll(second));
    // Two files that were not there would also compare equal, as ReadAll gives an empty array for
    // both.
    EXPECT_GT(ReadAll(first).size(), 100);
  }
}

TEST_F(SettingsFrame, AnEditRewritesItsChunkOnlyAndIsNotSavedWhileTheProgramChangesSettings) {
  Start(2);
  AddExperiment("Rw", 1);
  frame->SaveExperimentSettings();
  const QString path = frame->GetExperimentSettingsPath();
  // Overlay index 1 was asked for, and the folder is 3, the number of that overlay.
  ASSERT_TRUE(path.endsWith(QStringLiteral("/rec/Rw/Overlays/3/Rw.tvst"))) << path.toStdString();
  const QByteArray before = ReadAll(path);
  ASSERT_FALSE(before.isEmpty());

  SetInterval(1, 23);
  {
    // While this scope is alive, both the rewrite of one section and the save of the whole file
    // are held back, though the interval in the engine has already changed to 23.
    ZQM_ExperimentList::SettingsUpdateScope updating(MainExperimentList());
    frame->UpdateExperimentSettingsSection(10041, 1, -1, -1);
    frame->SaveExperimentSettings();
  }
  EXPECT_EQ(ReadAll(path), before);

  frame->UpdateExperimentSettingsSection(10041, 1, -1, -1);
  const QByteArray after = ReadAll(path);
  ASSERT_EQ(after.size(), before.size());
  int64_t at = 0;
  ASSERT_TRUE(SettingsIndex::Instance().Find(10041, 1, -1, -1, &at));
  // Section 10041 of source 1 takes 12 bytes at this offset. Every byte outside them must be as
  // before, and the check after the loop makes sure that something inside them did change.
  for (int i = 0; i < after.size(); ++i)
    if (i < at || i >= at + 12) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  EXPECT_NE(after.mid(int(at), 12), before.mid(int(at), 12));
}

TEST_F(SettingsFrame, AChunkTheIndexCannotRewriteIsSavedWithTheWholeFile) {
  Start(2);
  AddExperiment("Fb", 0);
  frame->SaveExperimentSettings();
  const QString path = frame->GetExperimentSettingsPath();
  // Without its entry the section has no known place in the file, so the update falls back to
  // saving the whole file and C118 is logged.
  SettingsIndex::Instance().Clear();  // as after another file was read
  SetInterval(0, 31);
  frame->UpdateExperimentSettingsSection(10041, 0, -1, -1);
  EXPECT_EQ(rig->log.Count(QStringLiteral("C118")), 1);
  // The engine moves on to 5, so the 31 that comes back with the load must have been in the file.
  SetInterval(0, 5);
  ASSERT_TRUE(frame->LoadBinarySettings(path));
  EXPECT_EQ(Interval(0), 31);
}

TEST_F(SettingsFrame, AnElementAddedTwiceIsAppendedOnce) {
  Start(2);
  AddExperiment("Ap", 0);
  frame->SaveExperimentSettings();
  const QString path = frame->GetExperimentSettingsPath();
  const qint64 empty = QFileInfo(path).size();
  for (int i = 0; i < 2; ++i) {
    Guard g(Engine(i)->Lock());
    Engine(i)->AddTrackEvent();
  }
  // One call stores event 0 of both sources, as the two index lookups below show. The second call
  // finds them already in the file and leaves its size alone.
  frame->SaveNewTrackEvent(0);
  const qint64 once = QFileInfo(path).size();
  frame->SaveNewTrackEvent(0);
  EXPECT_GT(once, empty);
  EXPECT_EQ(QFileInfo(path).size(), once);
  EXPECT_TRUE(SettingsIndex::Instance().Find(10083, 0, 0, -1));
  EXPECT_TRUE(SettingsIndex::Instance().Find(10083, 1, 0, -1));
}

TEST_F(SettingsFrame, APaneRefreshedByALoadSavesNothing) {
  Start(2);
  AddExperiment("Ld", 0);
  frame->SaveExperimentSettings();
  const QString path = frame->GetExperimentSettingsPath();
  const QByteArray before = ReadAll(path);
  // A pane that re-saves its section whenever it is rebuilt.
  views.onRebuild = [&] {
    // Were the load not holding saves back, 44 would end up in the file through either of the next
    // two calls, and the bytes would differ.
    SetInterval(0, 44);
    frame->UpdateExperimentSettingsSection(10041, 0, -1, -1);
    frame->SaveExperimentSettings();
  };
  frame->LoadSettingsFile(path, false);
  views.onRebuild = nullptr;
  EXPECT_EQ(ReadAll(path), before);
}

// ---- Factory defaults and the File menu ------------------------------------------

TEST_F(SettingsFrame, FactorySettingsLeaveNoExperimentModeZeroAndNoPath) {
  Start(2);
  AddExperiment("Fa", 0);
  {
    Guard g(Engine(0)->Lock());
    Engine(0)->SetTrackingMode(2);
    Engine(0)->CreateArena();
  }
  frame->SaveExperimentSettings();
  // Taken before the command, which deselects the experiment; afterwards GetExperimentSettingsPath
  // would no longer lead to this overlay.
  const QString path = frame->GetExperimentSettingsPath();
  ASSERT_TRUE(frame->CanRestoreFactorySettings());
  // (The start-up's switch to the cameras loaded them once already.)
  LogWatch command;
  ASSERT_TRUE(frame->OnCommand(32776));
  EXPECT_EQ(MainExperimentList().GetCurrentExperimentIndex(), -1);
  EXPECT_EQ(MainExperimentList().GetCurrentOverlayIndex(), -1);
  EXPECT_EQ(frame->GetSettings().App().applicationTrackingMode, 0);
  EXPECT_TRUE(frame->GetCurrentSettingsPath().isEmpty());
  EXPECT_EQ(Engine(0)->GetArena(), nullptr);
  EXPECT_EQ(command.Count(QStringLiteral("C107")), 1);
  // The overlay current when the command began holds the defaults.
  SetInterval(0, 99);
  {
    Guard g(Engine(0)->Lock());
    Engine(0)->CreateArena();
  }
  ASSERT_TRUE(frame->LoadBinarySettings(path));
  EXPECT_EQ(Engine(0)->GetArena(), nullptr);
  for (int i = 0; i < kMaxSourceSlots; ++i) EXPECT_EQ(SettingsLoadingFlags()[i].load(), 0) << i;
}

TEST_F(SettingsFrame, RestoreFactorySettingsNeedsAnExperimentWithoutSessions) {
  Start(2);
  CZorvCmdUI ui;
  ASSERT_TRUE(frame->OnUpdateCommand(32776, ui));
  EXPECT_FALSE(ui.enabled);
  // One session is enough to disable the command; the same setup without sessions enables it
  // further down. The list is cleared in between so that only one experiment exists at a time.
  AddExperiment("S", 0, 1);
  ASSERT_TRUE(frame->OnUpdateCommand(32776, ui));
  EXPECT_FALSE(ui.enabled);
  MainExperimentList().ClearExperiments();
  AddExperiment("N", 0, 0);
  ASSERT_TRUE(frame->OnUpdateCommand(32776, ui));
  EXPECT_TRUE(ui.enabled);
  for (unsigned id : {32773u, 32774u, 32775u}) {
    ASSERT_TRUE(frame->OnUpdateCommand(id, ui));
    EXPECT_TRUE(ui.enabled) << id;
  }
  ASSERT_TRUE(frame->OnUpdateCommand(33365, ui));
  EXPECT_FALSE(ui.enabled);
}

TEST_F(SettingsFrame, SaveAsGuardsTheExperimentFileAndAsksBeforeOverwriting) {
  Start(2);
  ZQM_Experiment& e = AddExperiment("As", 0, 1);
  const QString own = frame->GetExperimentSettingsPath();
  const QString other = folder + QStringLiteral("/other.tvst");
  WriteAll(other, "old");
  QString answer;
  // Stands in for the file dialog. It reads answer by reference, so each case below only has to
  // set that string before it sends the command.
  frame->settingsFileDialog = [&](const QString&, bool save) {
    EXPECT_TRUE(save);
    return answer;
  };
  struct Case {
    const char* name;
    QString chosen;
    int sessions;
    int reply;
    bool written;
    QString box;  // its beginning, empty for none
  };
  const std::vector<Case> cases = {
      {"own file with a session", own, 1, 0, false, QStringLiteral("This experiment already contains sessions")},
      {"own file, no session", own, 0, 0, true, QString()},
      {"other file, No", other, 0, platform::IDNO, false, QStringLiteral("File %1 exists. Overwrite it?").arg(other)},
      {"other file, Yes", other, 0, platform::IDYES, true, QStringLiteral("File %1 exists. Overwrite it?").arg(other)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case with a session comes first, so the vector only ever shrinks. Growing it this way
    // would put null pointers among the sessions.
    e.sessions.resize(size_t(c.sessions));
    e.sessionCount = c.sessions;
    // With the experiment's own file gone and the other one holding "old", only the second choice
    // can lead to the overwrite question, and the bytes read afterwards show which file was
    // written.
    QFile::remove(own);
    WriteAll(other, "old");
    rig->boxes.Clear();
    // A reply of 0 means that no answer is queued for the case.
    if (c.reply) rig->boxes.Answer(c.reply);
    answer = c.chosen;
    frame->OnCommand(32774);
    const QByteArray bytes = ReadAll(c.chosen);
    EXPECT_EQ(bytes.startsWith("Morvexa Application Settings"), c.written);
    if (c.box.isEmpty())
      EXPECT_EQ(rig->boxes.Count(), 0);
    else
      EXPECT_TRUE(rig->boxes.Count() == 1 && rig->boxes.Texts()[0].startsWith(c.box));
  }
}

// What a new user does: Save Settings As, change a tracking setting, Load
// Settings, and the setting is back on both cameras.
TEST_F(SettingsFrame, SaveAsThenLoadBringsATrackingSettingBackOnBothCameras) {
  Start(2);
  // Given without the extension: the save adds .tvst itself, and the current settings path has it
  // too.
  const QString path = folder + QStringLiteral("/mine");
  QString answer = path;
  frame->settingsFileDialog = [&](const QString&, bool) { return answer; };
  // A different threshold for each camera, 40 and 41, so a load that gave both the same value
  // would be noticed. Both are then set to 90 before the file is loaded.
  for (int i = 0; i < 2; ++i) {
    Guard g(Engine(i)->Lock());
    Engine(i)->SetBodyThreshold(40 + i);
  }
  ASSERT_TRUE(frame->OnCommand(32774));
  ASSERT_TRUE(QFileInfo::exists(path + QStringLiteral(".tvst")));
  EXPECT_EQ(frame->GetCurrentSettingsPath(), path + QStringLiteral(".tvst"));
  for (int i = 0; i < 2; ++i) {
    Guard g(Engine(i)->Lock());
    Engine(i)->SetBodyThreshold(90);
  }
  answer = path + QStringLiteral(".tvst");
  ASSERT_TRUE(frame->OnCommand(32775));
  EXPECT_EQ(Engine(0)->GetBodyThreshold(), 40);
  EXPECT_EQ(Engine(1)->GetBodyThreshold(), 41);
}

}  // namespace
