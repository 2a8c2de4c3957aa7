// The links of file playback and of the UDP sender in the program as it
// starts: the playback clock tells the frame when playback stops at the
// files' end and when a source's events restart on a repeat; the Video Edit
// pane reaches the frame's transport; the recording naming hands the UDP
// sender its layout file. Each row fails when its link is left out.
#include <gtest/gtest.h>

#include "MainFrameRig.h"
#include "display/ui/VideoViewHost.h"
#include "engine/FilePlaybackClock.h"
#include "engine/SourceEngine.h"
#include "mainframe/MainFrmDvrNaming.h"
#include "mainframe/MainFrmDvrState.h"
#include "sync/CTDTSender.h"

using namespace mftest;

namespace {

TEST(PlaybackAndUdpLinks, EveryLinkIsInstalledAtStartUp) {
  Rig rig(QStringLiteral("playback-udp-links"));
  Devices d;
  d.cameras = 0;
  CMainFrame& frame = rig.Start(d);
  ASSERT_TRUE(CreateAndActivate(frame));
  // The naming is made at its first use; -2 only makes it.
  frame.NameRecordingFiles(-2);
  const VideoViewHost& host = GetVideoViewHost();
  struct Link {
    const char* name;
    bool installed;
  };
  const Link links[] = {
      {"playback clock: stopped at the end", bool(frame.Playback().onStoppedAtEnd)},
      {"playback clock: a source repeats", bool(frame.Playback().onRepeatSource)},
      {"Video Edit pane: transport state", bool(host.playbackState)},
      {"Video Edit pane: current frame", bool(host.currentFrame)},
      {"Video Edit pane: Playback", bool(host.filePlayback)},
      {"Video Edit pane: Pause", bool(host.filePause)},
      {"Video Edit pane: seek", bool(host.seekPlayback)},
      {"Video Edit pane: playback frame", bool(host.setPlaybackFrame)},
      {"Video Edit pane: playback timer", bool(host.setPlaybackTimer)},
      {"Video Edit pane: repeat", bool(host.setRepeat)},
      {"UDP sender", GetProgramExtSender() != nullptr},
      {"naming: UDP layout file", frame.GetDvrState().naming && frame.GetDvrState().naming->HasUdpLayoutSink()},
  };
  for (const Link& l : links) EXPECT_TRUE(l.installed) << l.name;
  g_pMainFrame = nullptr;
}

}  // namespace
