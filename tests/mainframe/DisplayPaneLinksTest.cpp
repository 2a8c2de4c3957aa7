// After the real frame's start-up, every link the video views, the arena
// panes and the property panes need is installed. The dialog choosers are
// left out: without one the pane shows the toolkit's own dialog (or its own:
// the tracking pane's background image, the 3-D pane's progress), and tests
// answer it through their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DvrRig.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "display/ui/VideoViewHost.h"
#include "panes/Prop3DPaneHost.h"
#include "panes/SourcePaneHost.h"
#include "panes/TrackingPaneHost.h"

using namespace dvrtest;

namespace {

// One row of a check. The flag is a snapshot taken when the row is built, so a link installed
// afterwards still counts as missing.
struct Link {
  const char* name;
  bool installed;
};
// Builds a row from a single mention of the field: the stringized token becomes the printed name
// and the same token is tested, so the two cannot drift apart, and a renamed field stops the
// build. The bool(...) cast is needed because an initializer in braces would not accept a type
// whose conversion to bool is explicit, as that of std::function is.
#define LINK(host, field) Link{#field, bool(host.field)}

// Collects the names of the rows not installed, in list order, each followed by a space. With a
// set and b and c unset it returns "b c "; with nothing missing it returns an empty string, which
// is why the test compares with "" and one failure names every gap of a host.
std::string Missing(const std::vector<Link>& links) {
  std::string out;
  for (const Link& l : links)
    if (!l.installed) out += std::string(l.name) + " ";
  return out;
}

}  // namespace

TEST(DisplayPaneLinks, EveryLinkOfTheViewsAndPanesIsInstalledAtStartUp) {
  mftest::Rig rig(QStringLiteral("display-pane-links"));
  // Has to come before the lists below, since each row reads its field at the moment the list is
  // built.
  StartFileModeFrame(rig);

  const VideoViewHost& v = GetVideoViewHost();
  // EXPECT rather than ASSERT, so a gap in this host does not keep the other four from being
  // checked.
  EXPECT_EQ(Missing({LINK(v, isArmedOrRecording), LINK(v, isBackgroundUpdateRunning), LINK(v, isAnalysisRunning),
                     LINK(v, areAllArmedAndRecording), LINK(v, isDelayedStartPending), LINK(v, isWizardOpen),
                     LINK(v, saveNewArenaShapeSections), LINK(v, saveNewZoneShapeSections),
                     LINK(v, updateExperimentSettingsSection), LINK(v, saveExperimentSettings),
                     LINK(v, startExperimentUpdate), LINK(v, saveSessionArena), LINK(v, isArenaRowSelected),
                     LINK(v, rebuildArenaPane), LINK(v, refreshZoneEvents), LINK(v, showShapeSize),
                     LINK(v, selectShapeRow), LINK(v, shapeAdded), LINK(v, zoneShapeRemoving), LINK(v, recordingStartMode), LINK(v, startSourceRecording),
                     LINK(v, setSourceDelayedStart), LINK(v, toggleSourcePause), LINK(v, stopSourceRecording),
                     LINK(v, updateSourceRecordingCommand), LINK(v, playbackState), LINK(v, currentFrame),
                     LINK(v, setRepeat), LINK(v, setPlaybackTimer), LINK(v, filePause), LINK(v, filePlayback),
                     LINK(v, seekPlayback), LINK(v, setPlaybackFrame), LINK(v, signalPlaybackEvents),
                     LINK(v, clearActiveEventMarks)}),
            "");

  const ArenaPaneHooks& a = GetArenaPaneHooks();
  // A row prints the bare field name without its host. Names such as saveExperimentSettings occur
  // in several hosts, so the expression that the failed expectation prints tells which one is
  // meant.
  EXPECT_EQ(Missing({LINK(a, tracking), LINK(a, saveNewArena), LINK(a, saveNewZone), LINK(a, showStaticZoneColorRow),
                     LINK(a, refreshEventZoneLists), LINK(a, refreshSequenceZoneLists), LINK(a, updateZoneNameCells),
                     LINK(a, clearActiveEvent), LINK(a, invalidateTrackViews),
                     LINK(a, analysisGraphFollowsParameters), LINK(a, updateSessionRowColour)}),
            "");

  const TrackingPaneHost& t = GetTrackingPaneHost();
  EXPECT_EQ(Missing({LINK(t, updateExperimentSettingsSection), LINK(t, saveExperimentSettings),
                     LINK(t, saveExperimentAnalysisParameters), LINK(t, deleteBackgroundFile), LINK(t, trackingMode),
                     LINK(t, isSourceSettingsLocked), LINK(t, isAnySourceRecording), LINK(t, isTestMode),
                     LINK(t, refreshEventObjects), LINK(t, refreshDynamicZones), LINK(t, rebuildEventConnectionChoices),
                     LINK(t, refreshAnalysisObjectChoices), LINK(t, clearEventStatistics), LINK(t, isGroupTrackViewOpen),
                     LINK(t, invalidateGroupTrackView), LINK(t, rebuild3DScene)}),
            "");

  const PropPaneHost& p = GetPropPaneHost();
  // Only the fields written out here are tested. A link added to a host needs its own row, or the
  // test passes without looking at it.
  EXPECT_EQ(Missing({LINK(p, resaveSection), LINK(p, saveExperimentSettings), LINK(p, updateSessionCalibration),
                     LINK(p, startAnalysisJob), LINK(p, trackingState), LINK(p, isTestMode), LINK(p, equipment),
                     LINK(p, closeSourceVideoFile), LINK(p, sourceFileOpened), LINK(p, stopFilePlayback),
                     LINK(p, setPlaybackTimer), LINK(p, arenaFrameSize), LINK(p, clear3DData),
                     LINK(p, startBarAdjustment), LINK(p, refreshDependentViews), LINK(p, recordingFolder),
                     LINK(p, setRecordingFolder), LINK(p, changeFrameResolution), LINK(p, closeVideoFiles),
                     LINK(p, rereadExperiments), LINK(p, restoreFactoryDefaults), LINK(p, refreshAfterExperimentChange),
                     LINK(p, redrawVideoViews)}),
            "");

  const Prop3DPaneHost& d = GetProp3DPaneHost();
  // Rows can stand in any order; it only decides the order of names in the failure text.
  EXPECT_EQ(Missing({LINK(d, startCalibration), LINK(d, stopCalibration), LINK(d, frameSize),
                     LINK(d, reapplyPlaybackFrame), LINK(d, rowsLocked)}),
            "");
}
