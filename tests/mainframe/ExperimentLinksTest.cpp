// The links of the experiment browser, the sessions pane, the overlay
// dialogs, the analysis parameters pane and the zone sequences pane, as the
// real frame installs them at start-up: every callback these panes need to
// reach the program is there before any of the panes is opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MainFrameRig.h"
#include "analysis/ui/CAnalParamPropPane.h"
#include "events/ui/EventPaneHost.h"
#include "experiments/ui/CExperView.h"
#include "experiments/ui/COverlayDlg.h"
#include "experiments/ui/CTrialsView.h"
#include "mainframe/MainFrmPaneLinks.h"
#include "tracking/TrackingModeState.h"
#include "display/ui/ShapeEdits.h"

using namespace mftest;

namespace {

// The names of the members that are not installed.
template <class Host>
std::vector<std::string> Missing(const Host& h, const std::vector<std::pair<std::string, bool>>& members) {
  (void)h;
  // Works from the name and flag pairs alone; the host argument is not read. The flags are
  // computed where the list is written, so a member left out of the list is not checked. With
  // {{"a", true}, {"b", false}} the result is {"b"}.
  std::vector<std::string> out;
  // Names are collected in list order, so a failed comparison prints the gaps in the order the
  // test lists them.
  for (const auto& [name, installed] : members)
    if (!installed) out.push_back(name);
  // An empty result means every listed member is installed, which is what the comparisons with
  // Names{} expect.
  return out;
}

}  // namespace

// Brings up one real frame, then reads five process-wide hosts and turns each link into a flag
// without calling it. The host checks are EXPECTs, so a gap in one host does not hide gaps in the
// next. A few links are called at the end to see that they answer for this frame.
TEST(ExperimentLinks, TheFrameInstallsEveryLinkOfTheBrowserSessionsAndAnalysisPanesAtStartUp) {
  // Must come before the frame starts. The host is global, so callbacks left by an earlier test in
  // the same process could otherwise make the event pane check pass without the frame having
  // installed anything.
  SetEventPaneHost(EventPaneHost{});
  // The factory is global too: it is put in place ahead of the frame and taken out again by the
  // last line of the test.
  InstallSourceEngineFactory();
  Rig rig(QStringLiteral("experiment-links"));
  CMainFrame& f = rig.Start(Devices{});
  // An ASSERT because the hosts are filled during the frame's start-up; without a running frame
  // the lists below would only report follow-on failures.
  ASSERT_TRUE(CreateAndActivate(f));
  using Names = std::vector<std::string>;

  const TrialsViewHost& t = GetTrialsViewHost();
  // Comparing lists of names rather than single flags makes a failure readable: if only engineAt
  // were absent, the message would show {"engineAt"} against an empty list.
  EXPECT_EQ(Missing(t, {{"firstSourceTrackingMode", bool(t.firstSourceTrackingMode)},
                        {"filesAsSources", bool(t.filesAsSources)},
                        {"sourceSlots", bool(t.sourceSlots)},
                        {"recordingBlocked", bool(t.recordingBlocked)},
                        {"saveExcludedSessions", bool(t.saveExcludedSessions)},
                        {"saveExperimentSettings", bool(t.saveExperimentSettings)},
                        {"showSingleTrackView", bool(t.showSingleTrackView)},
                        {"repaintSingleTrackView", bool(t.repaintSingleTrackView)},
                        {"groupsChanged", bool(t.groupsChanged)},
                        {"sessionSelected", bool(t.sessionSelected)},
                        {"engineAt", bool(t.engineAt)},
                        {"fileSourceOn", bool(t.fileSourceOn)},
                        {"allSourcesRecording", bool(t.allSourcesRecording)},
                        {"stopFileRecording", bool(t.stopFileRecording)},
                        {"stopPlaybackTimer", bool(t.stopPlaybackTimer)},
                        {"prepareOpenedFile", bool(t.prepareOpenedFile)},
                        {"showRecordingFile", bool(t.showRecordingFile)},
                        {"wakePlayback", bool(t.wakePlayback)},
                        {"applicationTrackingMode", bool(t.applicationTrackingMode)},
                        {"videoViewExists", bool(t.videoViewExists)}}),
            Names{});

  const ExperBrowserHost& b = GetExperBrowserHost();
  // Some names, such as filesAsSources, sourceSlots and recordingBlocked, also occur in the
  // sessions host. They are separate members of a separate host, so one being installed says
  // nothing about the other, and both are listed.
  EXPECT_EQ(Missing(b, {{"recordingFolder", bool(b.recordingFolder)},
                        {"filesAsSources", bool(b.filesAsSources)},
                        {"sourceSlots", bool(b.sourceSlots)},
                        {"activeSourceCount", bool(b.activeSourceCount)},
                        {"postSelectExperiment", bool(b.postSelectExperiment)},
                        {"closeVideoFiles", bool(b.closeVideoFiles)},
                        {"armedForRemoteControl", bool(b.armedForRemoteControl)},
                        {"anyDelayedStart", bool(b.anyDelayedStart)},
                        {"anySourceRecording", bool(b.anySourceRecording)},
                        {"recordingBlocked", bool(b.recordingBlocked)},
                        {"firstSourceExists", bool(b.firstSourceExists)},
                        {"saveFactorySettings", bool(b.saveFactorySettings)},
                        {"adoptSettingsFile", bool(b.adoptSettingsFile)},
                        {"writeAnalysisParameters", bool(b.writeAnalysisParameters)},
                        {"rebuildAnalysisElements", bool(b.rebuildAnalysisElements)},
                        {"afterDelete", bool(b.afterDelete)},
                        {"changeRecordingFolder", bool(b.changeRecordingFolder)},
                        {"showOverlays", bool(b.showOverlays)},
                        {"showOptions", bool(b.showOptions)},
                        {"convertCurrent", bool(b.convertCurrent)},
                        {"chooseOverlay", bool(b.chooseOverlay)},
                        {"numFilesForNewExperiment", bool(b.numFilesForNewExperiment)},
                        {"setNumFilesForNewExperiment", bool(b.setNumFilesForNewExperiment)},
                        {"busy", bool(b.busy)}}),
            Names{});

  const OverlayDialogHost& o = GetOverlayDialogHost();
  EXPECT_EQ(Missing(o, {{"loadBinarySettings", bool(o.loadBinarySettings)},
                        {"loadBinarySettingsQuietly", bool(o.loadBinarySettingsQuietly)},
                        {"loadSettingsFile", bool(o.loadSettingsFile)},
                        {"readAnalysisParameters", bool(o.readAnalysisParameters)},
                        {"chooseFolder", bool(o.chooseFolder)}}),
            Names{});

  const AnalysisPaneHooks& a = GetAnalysisPaneHooks();
  // The last entry, views, is tested against nullptr instead of being converted like the
  // callbacks, but a null one is reported by name in the same way.
  EXPECT_EQ(Missing(a, {{"trackingMode", bool(a.trackingMode)},
                        {"guardsAllow", bool(a.guardsAllow)},
                        {"askExportPath", bool(a.askExportPath)},
                        {"startRun", bool(a.startRun)},
                        {"stopRun", bool(a.stopRun)},
                        {"stopAndJoinRun", bool(a.stopAndJoinRun)},
                        {"views", a.views != nullptr}}),
            Names{});

  // The event panes' host: nothing installs it before the frame does.
  const EventPaneHost& e = GetEventPaneHost();
  // The name and the expression of each pair are written separately, so a renamed or added link
  // needs both halves changed here; a mismatch would report the wrong member.
  EXPECT_EQ(Missing(e, {{"engineAt", bool(e.engineAt)},
                        {"sourceCount", bool(e.sourceCount)},
                        {"trackingMode", bool(e.trackingMode)},
                        {"armedForRemoteControl", bool(e.armedForRemoteControl)},
                        {"allSourcesRecording", bool(e.allSourcesRecording)},
                        {"settingsLocked", bool(e.settingsLocked)},
                        {"experimentCurrent", bool(e.experimentCurrent)},
                        {"recordingStartPending", bool(e.recordingStartPending)},
                        {"outputDeviceReady", bool(e.outputDeviceReady)},
                        {"rewriteTrackEventSection", bool(e.rewriteTrackEventSection)},
                        {"appendTrackEventSections", bool(e.appendTrackEventSections)},
                        {"saveSettings", bool(e.saveSettings)},
                        {"rewriteSection", bool(e.rewriteSection)},
                        {"appendZoneSequenceSections", bool(e.appendZoneSequenceSections)},
                        {"appendZoneSequenceStepSections", bool(e.appendZoneSequenceStepSections)},
                        {"appendCombinationSections", bool(e.appendCombinationSections)},
                        {"appendInputEventSection", bool(e.appendInputEventSection)},
                        {"fileMode", bool(e.fileMode)},
                        {"stopPlayback", bool(e.stopPlayback)},
                        {"chooseColor", bool(e.chooseColor)},
                        {"analysisElementsChanged", bool(e.analysisElementsChanged)}}),
            Names{});
  // It answers for this frame and its sources.
  if (e.sourceCount && e.trackingMode && e.experimentCurrent) {
    // The EXPECT on the list above lets the test go on after a gap, so the surrounding condition
    // keeps an uninstalled callback from being called here.
    EXPECT_EQ(e.sourceCount(), ConfiguredSourceCount());
    // The expected value is read from the frame's own tracking state rather than written as a
    // constant, so the check holds whatever mode the frame starts in.
    EXPECT_EQ(e.trackingMode(), int(f.GetTrackingState()->GetTrackingMode()));
    // The test makes no experiment current, so the link has to answer false.
    EXPECT_FALSE(e.experimentCurrent());
  }
  // The settings refreshes reach the panes through the frame's own views,
  // every refresh of which is its own (no operation may be left out).
  EXPECT_EQ(f.settingsViews, &PaneLinkViews(f));

  // The frame's guards answer for the frame: the cameras are not armed and
  // nothing records, so Analyze's guard lets it run.
  EXPECT_TRUE(a.guardsAllow(true));
  // Cleared before the frame is closed, so that nothing can reach a closing frame through the
  // global pointer.
  g_pMainFrame = nullptr;
  // Closed explicitly while the engine factory is still installed, rather than left to the end of
  // the scope. The reference f must not be used after this.
  rig.CloseFrame();
  // Removed last, in the reverse of the set-up order, so later tests in the process do not inherit
  // the factory.
  SetVideoSourceEngineFactory(nullptr);
}
