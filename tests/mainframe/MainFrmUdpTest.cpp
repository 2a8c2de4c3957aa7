// The running frame's UDP sender and camera synchronisation thread: two
// simulated cameras tracked by their engines, recorders that report a
// running recording, and the frame's own sender connected to a receiver the
// test binds on the loopback. Every packet that arrives went through the
// engines' queues, the frame's synchronisation thread and its sender thread.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QTest>
#include <QUdpSocket>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "../engine/EngineFakes.h"
#include "DvrRig.h"
#include "support/UdpReceiver.h"
#include "MainFrameRig.h"
#include "mainframe/MainFrmDvrStates.h"
#include "panes/PropPanes.h"
#include "framelib/ZQMPropertyGrid.h"
#include "engine/SourceEngine.h"
#include "mainframe/MainFrmSyncSources.h"
#include "sync/CTDTSender.h"
#include "sync/IoBoard.h"
#include "sync/SyncThread.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSource.h"

namespace {

uint32_t BE32(const QByteArray& b, int off) {
  const auto* p = reinterpret_cast<const uint8_t*>(b.constData()) + off;
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Datagrams that reach `receiver` while the frame's events are handled,
// until `done` holds for them or the wait gives up.
template <class Done>
std::vector<QByteArray> CollectUntil(QUdpSocket& receiver, Done done, int ms = 20000) {
  std::vector<QByteArray> got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done(got) && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!receiver.hasPendingDatagrams() && !receiver.waitForReadyRead(20)) continue;
    while (receiver.hasPendingDatagrams()) {
      QByteArray d(int(receiver.pendingDatagramSize()), '\0');
      receiver.readDatagram(d.data(), d.size());
      got.push_back(d);
    }
  }
  return got;
}

std::vector<QByteArray> Collect(QUdpSocket& receiver, size_t count) {
  return CollectUntil(receiver, [count](const std::vector<QByteArray>& got) { return got.size() >= count; });
}

float FloatAt(const QByteArray& p, int off) {
  const uint32_t bits = BE32(p, off);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

// The values of a text DVT file's records: per line its number, then its
// words (the frame time skipped).
std::vector<std::vector<long>> DvtLines(const QString& path) {
  QFile f(path);
  std::vector<std::vector<long>> lines;
  if (!f.open(QIODevice::ReadOnly)) return lines;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> fields = line.trimmed().split(',');
    if (fields.size() < 2) continue;
    std::vector<long> values{fields[0].trimmed().toLong()};
    for (int i = 2; i < fields.size(); ++i) values.push_back(fields[i].trimmed().toLong());
    lines.push_back(values);
  }
  return lines;
}

// The word a coordinate of a 640-pixel-wide frame is recorded as.
long WordOf(float v) { return v > 0.0f ? std::min(1023L, long(double(v) * 1023.0 / 639.0)) : 0L; }

}  // namespace

TEST(FrameSyncThreads, TheConstructorMakesTheSenderAndTheThreadAndTheDestructorTakesThemDown) {
  mftest::Rig rig(QStringLiteral("sync-threads"));
  EXPECT_EQ(GetProgramExtSender(), nullptr);
  rig.Start({});
  ASSERT_NE(GetProgramExtSender(), nullptr);
  // The engines' signal reaches the frame's thread (slot 0 of the wait).
  SyncThread* thread = nullptr;
  ASSERT_NE(thread = rig.frame->GetSyncState().syncThread.get(), nullptr);
  thread->EventOf(0).Reset();
  SignalSyncDataReady(0);
  EXPECT_TRUE(thread->EventOf(0).Wait(0));
  rig.frame.reset();
  EXPECT_EQ(GetProgramExtSender(), nullptr);
}

TEST(FrameSyncThreads, TrackedCameraFramesLeaveAsMatchedPacketsAndTheSenderSaysGoodbye) {
  ScopedFakeRecorders recorders;
  InstallSourceEngineFactory();
  mftest::Rig rig(QStringLiteral("sync-udp"));
  CMainFrame& frame = rig.Start({});
  ASSERT_TRUE(frame.Create());

  testsupport::UdpReceiver receiving;
  ASSERT_TRUE(receiving.Bind()) << "no loopback address with UDP port 22022 free";
  QUdpSocket& receiver = receiving.socket;
  CExtSender* ext = GetProgramExtSender();
  ASSERT_NE(ext, nullptr);
  CTDTSender& sender = ext->Sender();
  sender.SetHostName(receiving.Address());
  const int connected = sender.Connect();
  if (connected == CTDTSender::kNoNetwork) GTEST_SKIP() << "this machine has no network beyond the loopback";
  ASSERT_EQ(connected, CTDTSender::kConnected);
  ASSERT_EQ(Collect(receiver, 1), std::vector<QByteArray>{QByteArray("\x55\xAA\x02\x00", 4)});
  UdpLayout layout;
  layout.trackingType = 1;
  layout.cameras = {{0, 0, false, 0}, {1, 0, false, 0}};
  ASSERT_TRUE(sender.PrepareLayout(layout));
  ASSERT_EQ(sender.GetPacketLength(), 4 + 4 + 8 + 8);

  // An earlier frame of this process held every frame thread at its end.
  for (auto& hold : g_HoldFlags[3]) hold.store(0);
  frame.OnActivate();
  ASSERT_EQ(g_SourceMode.load(), ZQM_VIDEO_SRC_CAMERAS);
  frame.GetTrackingState()->SetTrackingMode(1);
  for (int slot : {0, 1}) {
    SourceEngine* e = EngineOf(slot);
    ASSERT_NE(e, nullptr) << slot;
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->SetTrackingMode(1);
    e->ResetBodyTracking();
    e->InitSyncQueue();
    auto* r = dynamic_cast<FakeRecorder*>(e->GetRecorder());
    ASSERT_NE(r, nullptr);
    r->filesOpen = r->running = true;
  }
  frame.ResetSyncEvents();

  const std::vector<QByteArray> packets = Collect(receiver, 30);
  for (int slot : {0, 1})
    EXPECT_GT(mftest::FramesOf(EngineOf(slot)), 0) << "camera " << slot << " delivered no frame";
  ASSERT_GE(packets.size(), 30u);
  uint32_t previous = 0;
  for (const QByteArray& p : packets) {
    ASSERT_EQ(p.size(), 24);
    EXPECT_EQ(p.left(4), QByteArray("\x55\xAA\x00\x05", 4));
    const uint32_t number = BE32(p, 4);
    // Matched frames leave in order, each once.
    EXPECT_GT(number, previous);
    previous = number;
  }
  EXPECT_GE(frame.GetSyncState().syncThread->GetProcessedFrames(), int64_t(packets.size()));

  for (int slot : {0, 1}) {
    SourceEngine* e = EngineOf(slot);
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    auto* r = dynamic_cast<FakeRecorder*>(e->GetRecorder());
    r->filesOpen = r->running = false;
  }
  rig.frame.reset();
  // The frame's end disconnects: the last datagram says so.
  const QByteArray goodbye("\x55\xAA\x03\x00", 4);
  std::vector<QByteArray> rest =
      CollectUntil(receiver, [&](const std::vector<QByteArray>& got) { return !got.empty() && got.back() == goodbye; });
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), goodbye);
}

// A settings file names the receiver its program sent to. Loading it where
// another receiver is set asks first: No keeps the sender where it is, Yes
// moves it, with the goodbye to the old receiver before the new greeting.
TEST(FrameSyncThreads, ASettingsFileNamingAnotherReceiverMovesTheSenderOnlyAfterYes) {
  InstallSourceEngineFactory();
  mftest::Rig rig(QStringLiteral("sync-settings-host"));
  CMainFrame& frame = rig.Start({});
  QUdpSocket receiver;
  ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
  CExtSender* ext = GetProgramExtSender();
  ASSERT_NE(ext, nullptr);
  CTDTSender& sender = ext->Sender();
  sender.SetPeerPort(receiver.localPort());
  ext->SetSlot(0);

  // Saved while the program sent to 127.0.0.1; now it sends to localhost.
  sender.SetHostName(QStringLiteral("127.0.0.1"));
  const QString path = rig.folder + QStringLiteral("/receiver.tvst");
  ASSERT_TRUE(frame.WriteBinarySettingsFile(path));
  sender.SetHostName(QStringLiteral("localhost"));
  const int connected = sender.Connect();
  if (connected == CTDTSender::kNoNetwork) GTEST_SKIP() << "this machine has no network beyond the loopback";
  ASSERT_EQ(connected, CTDTSender::kConnected);
  const QByteArray hello("\x55\xAA\x02\x00", 4), goodbye("\x55\xAA\x03\x00", 4);
  ASSERT_EQ(Collect(receiver, 1), std::vector<QByteArray>{hello});

  rig.boxes.Answer(platform::IDNO);
  frame.LoadSettingsFile(path, false);
  ASSERT_EQ(rig.boxes.Count(), 1);
  EXPECT_TRUE(rig.boxes.Texts()[0].contains(QStringLiteral("\"127.0.0.1\"")));
  EXPECT_EQ(sender.GetHostName(), QStringLiteral("localhost"));
  EXPECT_TRUE(sender.IsConnected());
  EXPECT_EQ(rig.log.Count(QStringLiteral("C245")), 1);
  EXPECT_TRUE(CollectUntil(receiver, [](const std::vector<QByteArray>& got) { return !got.empty(); }, 300).empty());

  rig.boxes.Answer(platform::IDYES);
  frame.LoadSettingsFile(path, false);
  EXPECT_EQ(rig.boxes.Count(), 2);
  EXPECT_EQ(sender.GetHostName(), QStringLiteral("127.0.0.1"));
  EXPECT_TRUE(sender.IsConnected());
  EXPECT_EQ(Collect(receiver, 2), (std::vector<QByteArray>{goodbye, hello}));
  EXPECT_EQ(rig.log.Count(QStringLiteral("C213")), 1);
  EXPECT_EQ(rig.log.Count(QStringLiteral("C214")), 1);

  // The file now names the receiver in use: no question, no new connection.
  frame.LoadSettingsFile(path, false);
  EXPECT_EQ(rig.boxes.Count(), 2);
  EXPECT_TRUE(CollectUntil(receiver, [](const std::vector<QByteArray>& got) { return !got.empty(); }, 300).empty());
}

// Switching a camera off or on re-arms the synchronisation thread's wait for
// the cameras now in use (a camera switched off would otherwise hold every
// later pass) and marks the camera's row of the card's sync outputs.
TEST(FrameSyncThreads, SwitchingACameraRearmsTheWaitAndMarksItsSyncOutputRow) {
  InstallSourceEngineFactory();
  mftest::Rig rig(QStringLiteral("sync-switches"));
  CMainFrame& frame = rig.Start({});
  ASSERT_TRUE(frame.Create());
  frame.OnActivate();
  mftest::WaitForCameraInitialisation(frame);
  ASSERT_EQ(g_SourceMode.load(), ZQM_VIDEO_SRC_CAMERAS);
  SyncThread* thread = frame.GetSyncState().syncThread.get();
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(g_CameraSwitches[1].load());
  thread->ResetSyncEvents();
  ASSERT_FALSE(thread->EventOf(1).IsSignalled());

  frame.SetCameraSwitchedOn(1, false);
  EXPECT_TRUE(thread->EventOf(1).IsSignalled());
  EXPECT_FALSE(GetSyncOutputRow(1).sourceOn);
  for (int slot = 2; slot < SyncThread::kSlotCount; ++slot) EXPECT_TRUE(thread->EventOf(slot).IsSignalled()) << slot;

  frame.SetCameraSwitchedOn(1, true);
  EXPECT_FALSE(thread->EventOf(1).IsSignalled());
  EXPECT_TRUE(GetSyncOutputRow(1).sourceOn);
}

// A recording with the BNC control box while the UDP receiver is connected
// through the global pane: the tracked frames leave as packets in frame
// order with both cameras' positions of the animal and their motion
// measures (on from the start), and the layout file beside the recording
// names the packet's fields, their byte order and their value types.
TEST(FrameSyncThreads, ARecordingSendsEveryTrackedFrameAndWritesItsLayoutFile) {
  dvrtest::LiveRig live(QStringLiteral("udp-recording"), dvrtest::LiveRig::NewUser{});
  CMainFrame& frame = dvrtest::StartDemoReady(live, "udp", true);
  testsupport::UdpReceiver receiving;
  ASSERT_TRUE(receiving.Bind()) << "no loopback address with UDP port 22022 free";
  QUdpSocket& receiver = receiving.socket;
  CExtSender* ext = GetProgramExtSender();
  ASSERT_NE(ext, nullptr);
  frame.resize(1600, 1000);
  frame.show();
  (void)QTest::qWaitForWindowExposed(&frame);
  frame.PresentPane(PaneId::kGlobalConfig);
  mftest::Pump();
  ASSERT_NE(g_pPropWndGlobal, nullptr);
  g_pPropWndGlobal->FindItem(773)->OnValueChanged(QStringLiteral("TDT"));
  g_pPropWndGlobal->FindItem(774)->OnValueChanged(receiving.Address());
  if (!ext->Sender().IsConnected()) GTEST_SKIP() << "this machine has no network beyond the loopback";
  ASSERT_EQ(Collect(receiver, 1), std::vector<QByteArray>{QByteArray("\x55\xAA\x02\x00", 4)});

  // The demo's dark animal on a bright floor, tracked by both cameras with
  // the program's settings for it (dark on bright, threshold 128); the first
  // camera's DVT file records its position words.
  frame.GetTrackingState()->SetTrackingMode(1);
  for (int slot : {0, 1}) {
    SourceEngine* e = EngineOf(slot);
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    EXPECT_EQ(e->GetObjectBackgroundType(), 0);
    EXPECT_EQ(e->GetTrackedAnimal()->body.threshold, 128);
    e->GetTrackedAnimal()->body.sendToAcquisition = slot == 0;
    e->ResetBodyTracking();
  }
  ASSERT_TRUE(frame.OnCommand(DvrCmd::kRecord));
  ASSERT_TRUE(dvrtest::PumpUntil([] { return EngineOf(0)->IsRecordingActive(); }, 10000));
  std::vector<QByteArray> packets =
      CollectUntil(receiver, [](const std::vector<QByteArray>& got) { return got.size() >= 60; });
  ASSERT_TRUE(frame.OnCommand(DvrCmd::kStop));
  ASSERT_TRUE(dvrtest::WaitStopped());
  const QString stem = live.recordings + dvrtest::Today() + QStringLiteral("001");
  const int records = dvrtest::DvtRecords(stem + QStringLiteral("_1.DVT"));
  ASSERT_GE(records, 30);
  const std::vector<std::vector<long>> dvt = DvtLines(stem + QStringLiteral("_1.DVT"));
  const int other = dvrtest::DvtRecords(stem + QStringLiteral("_2.DVT"));
  const int both = std::min(int(dvt.size()), other);
  // What was sent up to the stop arrives within moments (longer on a busy
  // machine, where the last frames' packets may leave a while after the
  // files are closed): collected until a second passes without a packet
  // once every frame's packet could have come, or at most 20 s.
  const QByteArray closing("\x55\xAA\x03\x00", 4);
  auto frames = [&] {
    return int(std::count_if(packets.begin(), packets.end(), [&](const QByteArray& p) { return p != closing; }));
  };
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const std::vector<QByteArray> rest =
        CollectUntil(receiver, [](const std::vector<QByteArray>&) { return false; }, 1000);
    packets.insert(packets.end(), rest.begin(), rest.end());
    if (rest.empty() && (frames() >= both || std::chrono::steady_clock::now() > patience)) break;
  }
  while (!packets.empty() && packets.back() == closing) packets.pop_back();
  ASSERT_GE(packets.size(), 60u);

  // One packet for every frame both cameras recorded (the cameras, started
  // one after the other, count their frames from different numbers), each
  // with the first camera's position that its DVT record holds for that
  // frame of the recording.
  // A frame lost by either camera (a full buffer under load) leaves a gap
  // in the first camera's frame numbers: its partner goes unsent.
  int gaps = 0;
  for (size_t j = 1; j < packets.size(); ++j) gaps += int(BE32(packets[j], 4) - BE32(packets[j - 1], 4)) - 1;
  EXPECT_LE(int(packets.size()), both);
  EXPECT_GE(int(packets.size()) + gaps, both) << dvt.size() << " and " << other << " records";
  size_t record = 0;
  for (size_t j = 0; j < packets.size(); ++j) {
    SCOPED_TRACE(j);
    const long x = WordOf(FloatAt(packets[j], 8)), y = WordOf(FloatAt(packets[j], 12));
    const float motion = FloatAt(packets[j], 16);
    // Without gaps the j-th packet is the recording's j-th frame.
    if (gaps == 0) {
      ASSERT_LT(j, dvt.size());
      ASSERT_GE(dvt[j].size(), 4u);
      EXPECT_EQ(dvt[j][0], long(j + 1));
      EXPECT_EQ(x, dvt[j][1]);
      // The packet's y is from the bottom in single precision.
      EXPECT_NEAR(y, dvt[j][2], 1);
      // The motion measure the DVT record holds as a word (the body found).
      if (FloatAt(packets[j], 8) >= 0.0f) {
        EXPECT_EQ(long(motion), dvt[j][3]);
      }
      continue;
    }
    while (record < dvt.size() && !(dvt[record].size() >= 3 && dvt[record][1] == x && std::abs(dvt[record][2] - y) <= 1))
      ++record;
    EXPECT_LT(record, dvt.size()) << "a packet's position is no recorded position";
    ++record;
  }
  int found = 0;
  float lowest[2] = {1e9f, 1e9f}, highest[2] = {-1e9f, -1e9f};
  uint32_t previous = 0;
  int moving = 0;
  for (const QByteArray& p : packets) {
    // Per camera x, y and the motion measure.
    ASSERT_EQ(p.size(), 32);
    ASSERT_EQ(p.left(4), QByteArray("\x55\xAA\x00\x07", 4));
    EXPECT_GT(BE32(p, 4), previous);
    previous = BE32(p, 4);
    float xy[4];
    for (int k = 0; k < 4; ++k) xy[k] = FloatAt(p, 8 + 12 * (k / 2) + 4 * (k % 2));
    if (xy[0] < 0 || xy[2] < 0) continue;
    for (int c = 0; c < 2; ++c) {
      const float m = FloatAt(p, 16 + 12 * c);
      EXPECT_GE(m, 0.0f);
      EXPECT_LE(m, 1023.0f);
      moving += m > 1.0f ? 1 : 0;
    }
    ++found;
    // Each camera's animal, inside its frame.
    for (int c = 0; c < 2; ++c) {
      EXPECT_LE(xy[2 * c], 640.0f);
      EXPECT_LE(xy[2 * c + 1], 480.0f);
      lowest[c] = std::min(lowest[c], xy[2 * c]);
      highest[c] = std::max(highest[c], xy[2 * c]);
    }
  }
  EXPECT_GE(found, int(packets.size()) * 9 / 10) << "the animal was not tracked in most packets";
  for (int c = 0; c < 2; ++c) EXPECT_GT(highest[c] - lowest[c], 20.0f) << "camera " << c << "'s animal did not move";
  EXPECT_GT(moving, found / 2) << "the motion measure of a moving animal stayed at rest";

  QFile layout(stem + QStringLiteral("_UDPHeader.txt"));
  ASSERT_TRUE(layout.open(QIODevice::ReadOnly)) << layout.fileName().toStdString();
  EXPECT_EQ(QString::fromLatin1(layout.readAll()),
            QStringLiteral("UDP data header\nCMD_SEND_DATA Command 4 bytes\nFrame_N 4 bytes\n"
                           "Body_Coords: 8 bytes total, 4 bytes per coordinate\nBody_MotionMeasure 4 bytes\n"
                           "Body_Coords: 8 bytes total, 4 bytes per coordinate\nBody_MotionMeasure 4 bytes\n"
                           "Byte order: big-endian (network order) after the 4-byte header\n"
                           "Value types: Frame_N and event words unsigned 32-bit integers, coordinates and "
                           "motion measure IEEE 754 single-precision floats\n"
                           "2D coordinates: pixels of the camera image, x from its left edge, y from its bottom "
                           "edge\n"));
  g_pMainFrame = nullptr;
}
