// The running frame's UDP sender and camera synchronisation thread: two
// simulated cameras tracked by their engines, recorders that report a
// running recording, and the frame's own sender connected to a receiver the
// test binds on the loopback. Every packet that arrives went through the
// engines' queues, the frame's synchronisation thread and its sender thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QUdpSocket>
#include <chrono>
#include <thread>
#include <vector>

#include "../engine/EngineFakes.h"
#include "MainFrameRig.h"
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

SourceEngine* EngineOf(int slot) {
  VideoSource* s = g_pVideoSources[slot].load();
  return s ? dynamic_cast<SourceEngine*>(s->GetEngine()) : nullptr;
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

  QUdpSocket receiver;
  ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
  CExtSender* ext = GetProgramExtSender();
  ASSERT_NE(ext, nullptr);
  CTDTSender& sender = ext->Sender();
  sender.SetHostName(QStringLiteral("127.0.0.1"));
  sender.SetPeerPort(receiver.localPort());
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
