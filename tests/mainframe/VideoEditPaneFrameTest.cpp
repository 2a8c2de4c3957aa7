// The Video Edit pane's start of playback as the running frame answers it:
// the file threads are stepped at once, and the event statistics forget the
// marks of the events that start afresh.
#include <gtest/gtest.h>

#include "DvrRig.h"
#include "analysis/ui/CEventStatPane.h"
#include "display/ui/VideoViewHost.h"
#include "events/ZQM_EventComb.h"
#include "events/ZQM_EventGlobal.h"

using namespace dvrtest;

namespace {

TEST(VideoEditPaneFrame, PlayFromTheStartClearsTheMarksOfTheSourceAndOfTheGlobalList) {
  Rig rig{QStringLiteral("VideoEditPaneFrame")};
  StartFileModeFrame(rig);
  const VideoViewHost& host = GetVideoViewHost();
  EXPECT_TRUE(bool(host.signalPlaybackEvents)) << "playback would wait for the next tick";
  SourceEngine* e = Engine(0);
  ASSERT_TRUE(e);
  e->AddCombinationEvent();
  ZQM_EventComb* own = e->GetSourceEvents().GetCombinationEvent(0);
  ZQM_EventComb* global = GetEventRegistry().AddGlobalCombinationEvent();
  ASSERT_TRUE(own && global);
  own->statisticsActiveMark = true;
  global->statisticsActiveMark = true;
  {
    CEventStatView view;
    CallHost(host.clearActiveEventMarks, 0);
    EXPECT_FALSE(own->statisticsActiveMark);
    EXPECT_FALSE(global->statisticsActiveMark);
  }
  // Without the statistics view there is nothing to clear, and nothing fails.
  own->statisticsActiveMark = true;
  CallHost(host.clearActiveEventMarks, 0);
  EXPECT_TRUE(own->statisticsActiveMark);
  GetEventRegistry().DeleteAllGlobalCombinationEvents();
  rig.frame.reset();
  Pump();
}

}  // namespace
