// A main frame over simulated cameras for the recording commands' tests:
// the real engines, recorders and writers; helpers that pump the event loop,
// count the frames ffprobe reads and the DVT records.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <functional>
#include <mutex>

#include "MainFrameRig.h"
#include "engine/FilePlaybackClock.h"
#include "engine/SourceEngine.h"
#include "engine/SourceEngineNeighbours.h"
#include "mainframe/MainFrmDvrState.h"
#include "panes/PropPanes.h"
#include "panes/ZQMCustomGridItem.h"
#include "platform/Profile.h"
#include "recording/SourceRecorder.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"
#include "support/EventWait.h"

namespace dvrtest {
using namespace mftest;

// The engines and recorders the program installs.
inline void PrepareEngines() {
  SetSourceRecorderFactory(&MakeSourceRecorder);
  InstallSourceEngineFactory();
}

// A frame in file mode (no camera), created and activated: every slot has
// its engine.
inline CMainFrame& StartFileModeFrame(Rig& rig, bool digitalLines = false) {
  PrepareEngines();
  Devices d;
  d.cameras = 0;
  d.digitalLines = digitalLines;
  CMainFrame& frame = rig.Start(d);
  frame.Create();
  g_pMainFrame = &frame;  // as the application makes it the program's frame
  frame.OnActivate();
  rig.boxes.Clear();
  return frame;
}

inline SourceEngine* Engine(int slot) {
  VideoSource* s = g_pVideoSources[slot].load();
  return s ? dynamic_cast<SourceEngine*>(s->GetEngine()) : nullptr;
}
// A source's recording has ended and its writer has finalised the AVI (the
// files count as closed before the writer thread writes the index).
inline bool Finalised(int slot) {
  SourceEngine* e = Engine(slot);
  return e && !e->IsRecording() && !(e->GetRecorder() && e->GetRecorder()->IsAviFileOpen());
}

// Runs the event loop until `done` holds (false after `ms`, longer in a
// sanitizer build).
inline bool PumpUntil(const std::function<bool()>& done, int ms = 20000) {
  const int bound = testsupport::ScaledWaitMs(ms);
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > bound) return false;
    testsupport::ProcessEventsOrWait();
  }
  return true;
}

inline void PumpFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) testsupport::ProcessEventsOrWait(int(std::min<qint64>(5, ms - t.elapsed())));
}

// Command `id` (a tracker mode's toolbar button or menu item) chosen as a
// user would, once the command states have followed the running cameras.
inline void ChooseWhenEnabled(CMainFrame& frame, unsigned id) {
  QAction* action = frame.Actions().Find(id);
  ASSERT_NE(action, nullptr) << id;
  // The command states follow the running cameras: a camera whose tracked
  // object filled a quarter of its picture takes a second of frames to be
  // judged clocked again.
  PumpFor(300);
  const bool enabled = PumpUntil([&] { return action->isEnabled(); }, 20000);
  {
    const DvrStateSnapshot sn = frame.BuildDvrSnapshot();
    ASSERT_TRUE(enabled) << id << " clock detected on all cameras " << sn.clockDetectedAll << ", clock lost "
                         << sn.clockLost << ", armed " << sn.armed << ", experiment " << sn.experimentSelected;
  }
  action->trigger();
  Pump();
}

// The furthest a file source's position reached, watched on a thread of its
// own while it lives: a file played to its end is rewound at the playback
// clock's next tick, 50 ms later, which an interface thread busy drawing
// can miss.
class FurthestPosition {
 public:
  explicit FurthestPosition(std::function<int64_t()> position)
      : position_(std::move(position)), watch_([this] {
          while (!done_.load()) {
            const int64_t at = position_();
            if (at > furthest_.load()) furthest_.store(at);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~FurthestPosition() {
    done_.store(true);
    watch_.join();
  }
  int64_t Get() const { return furthest_.load(); }

 private:
  std::function<int64_t()> position_;
  std::atomic<bool> done_{false};
  std::atomic<int64_t> furthest_{-1};
  std::thread watch_;
};

// A file source's playback watched to the file's end. The source's end
// position may last too briefly to be seen: a slow source's last step holds
// its engine's lock until the clock's next tick, which waits for that lock
// and rewinds at once. The clock having asked for the end and standing
// stopped shows the end was reached as well, for it stops only once every
// source stands there.
class PlaybackToTheEnd {
 public:
  explicit PlaybackToTheEnd(std::function<int64_t()> position)
      : played_(std::move(position)), asked_([] { return g_TargetFileFrame.load(); }) {}
  bool Reached(int64_t frames) const {
    return played_.Get() == frames ||
           (asked_.Get() >= frames && FilePlaybackClock::GetState() == FilePlaybackClock::kStopped);
  }
  int64_t Played() const { return played_.Get(); }
  int64_t Asked() const { return asked_.Get(); }

 private:
  FurthestPosition played_, asked_;
};

// Frames ffprobe counts in the file, -1 when it cannot read it.
inline int ProbeFrames(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                                      QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                      QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames"),
                                      QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return -1;
  bool ok = false;
  const int n = QString::fromLatin1(p.readAllStandardOutput()).trimmed().toInt(&ok);
  return ok ? n : -1;
}

// Lines of a text DVT file.
inline int DvtRecords(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  return int(f.readAll().count('\n'));
}

// A frame over two simulated cameras, activated, started as a new user
// starts it: no profile value at all, in a fresh home, so the cameras found
// are the video source and the recordings go to the program's default data
// folder there. The recording control and card mode are the site's defaults
// of the devices file, as a site gives them (NewUser: the control alone).
struct LiveRig {
  Rig rig;
  QString recordings;
  // The devices file's NI-DAQmx system with its USB-6501.
  bool digitalLines = false;
  explicit LiveRig(const QString& name, int cardMode, const QString& control = QStringLiteral("Linked"))
      : rig(name) {
    rig.BecomeNewUser();
    recordings = CMainFrame::DefaultDataFolder();
    RigSite() = SiteDefaults{control, cardMode};
  }
  struct NewUser {};
  LiveRig(const QString& name, NewUser, const QString& control = QStringLiteral("Standalone"))
      : LiveRig(name, -1, control) {}
  // The profile and the card as the other tests expect them.
  ~LiveRig() {
    rig.frame.reset();
    Pump();
    RigSite() = SiteDefaults();
    ClearProfile();
    aiowdm::sim::Install(devices::SimIoCardDesc());
  }
  CMainFrame& Start(int cardMode, int cameras = 2, int fps = 30) {
    PrepareEngines();
    // Card mode 2 is the BNC control box's card; without a card the
    // hardware check's test mode question is answered Yes.
    Devices d;
    d.cameras = cameras;
    d.fps = fps;
    d.card = cardMode != 3;
    d.digitalLines = digitalLines;
    if (cardMode == 3) rig.boxes.Answer(platform::IDYES);
    InstallDevices(d, rig.folder);
    if (cardMode == 2) {
      QFile f(rig.folder + QStringLiteral("/devices.ini"));
      f.open(QIODevice::ReadOnly);
      QByteArray text = f.readAll().replace("id=0x0E52", "id=0x0E51");
      f.close();
      f.open(QIODevice::WriteOnly | QIODevice::Truncate);
      f.write(text);
      f.close();
      aiowdm::sim::Install(devices::LoadSimDeviceConfig().ioCard);
    }
    return CreateInstalled();
  }
  // The program on the devices file already installed.
  CMainFrame& StartInstalled() { return CreateInstalled(); }
#ifdef MORVEXA_DEMO_FOLDER
  // The program on the demo devices file `name` of scripts/ (demo-NAME.ini),
  // as `scripts/run NAME` starts it for a new user: the file as it stands.
  CMainFrame& StartDemo(const char* name) {
    PrepareEngines();
    InstallDemo(name);
    return CreateInstalled();
  }
#endif

 private:
  CMainFrame& CreateInstalled() {
    CMainFrame& f = rig.StartInstalled();
    // Every camera's name as proposed.
    f.GetDvrState().fileDialog = [](const QString&, const QString& proposed, bool, QString& typed) {
      typed = proposed;
      return true;
    };
    f.Create();
    g_pMainFrame = &f;  // as the application makes it the program's frame
    f.OnActivate();
    return f;
  }
};


}  // namespace dvrtest

namespace dvrtest {
inline QString Today() { return CMainFrame::LocalNow().toString(QStringLiteral("yyyyMMdd")); }
// Both cameras deliver frames.
inline bool WaitForFrames() {
  const bool ok = PumpUntil([] {
    return FramesOf(Engine(0)) > 5 && FramesOf(Engine(1)) > 5;
  });
  if (!ok) ADD_FAILURE() << "frames of the cameras: " << FramesOf(Engine(0)) << ", " << FramesOf(Engine(1));
  return ok;
}
inline void SetDvt(bool on);
// Both recordings have ended and their writers have finalised the files.
inline bool WaitStopped() { return PumpUntil([] { return Finalised(0) && Finalised(1); }); }
// Started with both cameras delivering frames, the DVT output as given.
inline CMainFrame& StartReady(LiveRig& live, int cardMode, bool dvt, int fps = 30) {
  CMainFrame& frame = live.Start(cardMode, 2, fps);
  live.rig.boxes.Clear();
  EXPECT_TRUE(WaitForFrames());
  SetDvt(dvt);
  return frame;
}
// A frame over `cameras` simulated cameras (or the devices file already
// installed when 0), created and shown as the application does it, from a
// new user's fresh home: no profile value, the program's default recording
// folder. The rig's devices file carries the site's "Standalone" recording
// control, as the demo devices of scripts/run do.
inline CMainFrame& StartAsTheApplication(Rig& rig, int cameras) {
  PrepareEngines();
  rig.BecomeNewUser();
  Devices d;
  d.cameras = cameras;
  d.recordingControl = "Standalone";
  // Up to four cameras draw while the layout is looked at: a sanitizer
  // build's slower frame threads get the slower rate.
  d.fps = testsupport::LiveCameraRate(d.fps);
  CMainFrame& frame = cameras > 0 ? rig.Start(d) : rig.StartInstalled();
  EXPECT_TRUE(frame.Create());
  g_pMainFrame = &frame;
  frame.ShowWithSavedPlacement(ZorvShow::kShowNormal);
  frame.OnActivate();
  WaitForCameraInitialisation(frame);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
  PumpFor(400);
  return frame;
}

inline void SetDvt(bool on) {
  for (int i = 0; i < 2; ++i) {
    std::lock_guard<platform::CriticalSection> guard(Engine(i)->EngineLock());
    Engine(i)->SetOutputDvt(on);
  }
}

// Global Config > Frame Rate, fps: `fps` chosen as the user chooses it,
// and both cameras delivering at it.
inline void ChooseFrameRate(CMainFrame& frame, int fps) {
  frame.PresentPane(PaneId::kGlobalConfig);
  Pump();
  ASSERT_NE(g_pPropWndGlobal, nullptr);
  auto* rate = dynamic_cast<CZQMCustomEnumItem*>(g_pPropWndGlobal->FindItem(751));
  ASSERT_NE(rate, nullptr);
  rate->OnValueChanged(QString::number(fps));
  Pump();
  for (int i = 0; i < 2; ++i) {
    std::lock_guard<platform::CriticalSection> guard(Engine(i)->EngineLock());
    ASSERT_EQ(Engine(i)->GetCameraFrameRate(), fps) << i;
  }
  const int32_t from = FramesOf(Engine(1));
  ASSERT_TRUE(PumpUntil([&] { return FramesOf(Engine(0)) > 2 && FramesOf(Engine(1)) > from + 2; }, 30000));
}

#ifdef MORVEXA_DEMO_FOLDER
// The demo `name` as `scripts/run NAME` starts it for a new user (the
// shipped file as it stands; in a sanitizer build the user's copy of it with
// the cameras at the slower rate its frame threads keep up with), both
// cameras delivering, the DVT output as given.
inline CMainFrame& StartDemoReady(LiveRig& live, const char* name, bool dvt) {
  const int fps = testsupport::LiveCameraRate(30);
  QString file = DemoFile(name);
  CMainFrame* frame = nullptr;
  if (fps == 30) {
    frame = &live.StartDemo(name);
  } else {
    QFile demo(file);
    EXPECT_TRUE(demo.open(QIODevice::ReadOnly));
    const QByteArray text = demo.readAll().replace("fps=30", "fps=" + QByteArray::number(fps));
    file = live.rig.folder + QStringLiteral("/devices.ini");
    QFile copy(file);
    EXPECT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
    copy.write(text);
    copy.close();
    PrepareEngines();
    qputenv("MORVEXA_DEVICES", file.toLocal8Bit());
    aiowdm::sim::Install(devices::LoadSimDeviceConfig().ioCard);
    frame = &live.StartInstalled();
  }
  ExpectStartsAsANewUser(live.rig.startedWith, file);
  live.rig.boxes.Clear();
  EXPECT_TRUE(WaitForFrames());
  // The program triggers the cameras at the rate it is set to: the slower
  // cameras' rate chosen, as a lab with such cameras does.
  if (fps != 30) ChooseFrameRate(*frame, fps);
  SetDvt(dvt);
  return *frame;
}

// The acquisition system's record (0x04) and pause (0x02) lines as the
// card's port C reads them from the byte file of the devices file: its one
// byte rewritten in place, so that the card never reads the file empty.
inline void SetRemoteLines(uint8_t bits) {
  const std::string path = devices::LoadSimDeviceConfig().ioCard.portCFile;
  ASSERT_FALSE(path.empty()) << "the devices file names no byte file for port C";
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path;
  ASSERT_EQ(f.write(reinterpret_cast<const char*>(&bits), 1), 1);
  f.close();
}
#endif
}  // namespace dvrtest
