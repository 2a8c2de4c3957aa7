// CMainFrame: the image of every command of the menus, the toolbars and the
// panes' toolbars, by meaning, from the desktop's icon theme. Where the
// theme has no image of that meaning (the per-source sets, the tracker
// modes), a theme image carries the source number or the mode's letter.
#include "mainframe/MainFrmIcons.h"

#include "analysis/ui/CAnalParamPropPane.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "display/ui/CVideoView.h"
#include "events/ui/BehaviorPanes.h"
#include "events/ui/CombEventsPane.h"
#include "events/ui/InputEventsPane.h"
#include "events/ui/TrackEventsPane.h"
#include "events/ui/ZoneSeqPane.h"
#include "experiments/ui/CExperView.h"
#include "experiments/ui/CTrialsView.h"
#include "framelib/MessagesPane.h"
#include "framelib/ZorvCommands.h"
#include "framelib/ZorvThemeIcons.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmDvrStates.h"
#include "mainframe/MainFrmModeIds.h"

namespace {

// Maps command, pane and button ids to desktop theme icon names and hands each pair to
// RegisterThemeIcon. Two kinds of table feed it: one row per id where a command has an image of
// its own, and one row per kind of item where eight sources each have their own id.
// RegisterProgramCommandIcons walks the first table once, then makes eight passes that put the
// source number on the shared images. The tables are constant and no state is kept here, so a new
// single command needs only a new row, while a new per-source set needs a row or a call inside the
// numbered loop.
struct Named {
  // Command ids, pane ids and the property rows' bitmap ids (such as 185) all go through the same
  // call, which gets nothing but the number to tell them apart. An id added here must therefore
  // differ in value from those of the other groups.
  unsigned id;
  // Icon name as the theme knows it, plain Latin-1 text. Several ids may share one name, as the
  // add commands do with "list-add".
  const char* name;
  // Short mark that tells apart commands sharing one image: "crosshairs" serves four tracker modes
  // as O, L, M and E, and "list-add" serves arenas and zones as A, Z and D. Letters are used here
  // because digits mark the source number in the per-source sets.
  const char* badge;
};

// Commands with one image each.
constexpr Named kCommands[] = {
    // File menu and the Standard, File and Tracker toolbars.
    {ZorvCmd::kFileNew, "document-new", ""},
    {ZorvCmd::kFileOpen, "document-open", ""},
    {ZorvCmd::kAppExit, "application-exit", ""},
    {ZorvCmd::kAppAbout, "help-about", ""},
    {32891, "help-contents", ""},  // User Manual
    {32897, "view-restore", ""},   // Shrink
    {32775, "document-open", ""},  // Load Settings
    {32773, "document-save", ""},  // Save Settings
    {33365, "document-save", ""},
    {32774, "document-save-as", ""},
    {32776, "document-revert", ""},    // Restore Factory Settings
    {32973, "document-export", ""},    // Extractor
    {32830, "network-connect", ""},    // External Equipment
    {ModeCmd::kVideoSource, "camera-video", ""},
    {ModeCmd::kVideoSourceItem, "camera-video", ""},
    {ModeCmd::kVideoSourceItem + 1, "video-x-generic", ""},
    {ModeCmd::kFileData, "document-import", ""},
    {ModeCmd::kFileDataItem, "document-import", ""},
    {ModeCmd::kFileDataItem + 1, "media-playlist-repeat", ""},
    {ModeCmd::kSessionsMode, "view-history", ""},
    {ModeCmd::kSessionsItem, "view-history", ""},
    {ModeCmd::kSessionsItem + 1, "list-add", ""},
    {ModeCmd::kCloseVideoFiles, "media-eject", ""},
    {ModeCmd::kResetCameras, "view-refresh", ""},
    {ModeCmd::kObjectContour, "crosshairs", "O"},
    {ModeCmd::kLed, "crosshairs", "L"},
    {ModeCmd::kColorMarkers, "crosshairs", "M"},
    {ModeCmd::kExtendedColorMarkers, "crosshairs", "E"},
    {ModeCmd::kWizard, "tools-wizard", ""},
    // DVR: camera mode, file mode, the conditions.
    {DvrCmd::kArm, "chronometer", ""},
    {DvrCmd::kRecord, "media-record", ""},
    {DvrCmd::kPause, "media-playback-pause", ""},
    {DvrCmd::kStop, "media-playback-stop", ""},
    {DvrCmd::kFileRecord, "media-record", ""},
    {DvrCmd::kFilePlayback, "media-playback-start", ""},
    {DvrCmd::kFilePause, "media-playback-pause", ""},
    {DvrCmd::kFileStop, "media-playback-stop", ""},
    {DvrCmd::kConditions, "view-time-schedule", ""},
    // The global panes' View commands.
    {PaneId::kGlobalConfig, "configure", ""},
    {PaneId::kCombinationEvents, "object-group", ""},
    {PaneId::kInputEvents, "flag-green", ""},
    {PaneId::kEventStatistics, "view-statistics", ""},
    {PaneId::k3DProperties, "measure", ""},
    {PaneId::k3DView, "view-preview", ""},
    {PaneId::kVideoEdit, "video-x-generic", ""},
    {PaneId::kBehaviorDefinitions, "view-list-details", ""},
    {PaneId::kBehaviorOccurrences, "view-calendar-list", ""},
    {PaneId::kExperiments, "folder-video", ""},
    {PaneId::kSessions, "view-media-playlist", ""},
    {PaneId::kAnalysisParameters, "document-properties", ""},
    {PaneId::kMessages, "view-list-text", ""},
    {PaneId::kTrackView, "draw-path", ""},
    {PaneId::kTrackGroupView, "view-grid", ""},
    {PaneId::kChart, "office-chart-bar", ""},
    {PaneId::kTable, "table", ""},
    // The video view's toolbar and context menu.
    {VideoViewCmd::kArm, "chronometer", ""},
    {VideoViewCmd::kRecord, "media-record", ""},
    {VideoViewCmd::kPause, "media-playback-pause", ""},
    {VideoViewCmd::kStop, "media-playback-stop", ""},
    {VideoViewCmd::kDeleteArenaShape, "edit-delete", ""},
    {VideoViewCmd::kDeleteZoneShape, "draw-eraser", ""},
    {VideoViewCmd::kCopyZone, "edit-copy", ""},
    {VideoViewCmd::kClearTrack, "edit-clear-history", ""},
    // Scenes.
    {ArenaPaneCmd::kAddArena, "list-add", "A"},
    {ArenaPaneCmd::kAddStaticZone, "list-add", "Z"},
    {ArenaPaneCmd::kAddDynamicZone, "list-add", "D"},
    {ArenaPaneCmd::kDelete, "edit-delete", ""},
    {ArenaPaneCmd::kDrawCircle, "draw-circle", ""},
    {ArenaPaneCmd::kDrawEllipse, "draw-ellipse", ""},
    {ArenaPaneCmd::kDrawRectangle, "draw-rectangle", ""},
    {ArenaPaneCmd::kDrawPolygon, "draw-polygon", ""},
    {ArenaPaneCmd::kUnion, "path-union", ""},
    {ArenaPaneCmd::kIntersect, "path-intersection", ""},
    {ArenaPaneCmd::kSubtract, "path-difference", ""},
    {ArenaPaneCmd::kXor, "path-exclusion", ""},
    // Events, sequences, combinations, input events, behaviours.
    {TrackEventsCmd::kAddEvent, "list-add", ""},
    {TrackEventsCmd::kDeleteEvent, "list-remove", ""},
    {CombEventsCmd::kSourceAdd, "list-add", ""},
    {CombEventsCmd::kSourceDelete, "list-remove", ""},
    {CombEventsCmd::kGlobalAdd, "list-add", ""},
    {CombEventsCmd::kGlobalDelete, "list-remove", ""},
    {ZoneSeqCmd::kAddSequence, "list-add", ""},
    {ZoneSeqCmd::kDeleteSequence, "list-remove", ""},
    {ZoneSeqCmd::kAddZone, "edit-table-insert-row-below", ""},
    {ZoneSeqCmd::kDeleteZone, "edit-table-delete-row", ""},
    {InputEventsCmd::kAdd, "list-add", ""},
    {InputEventsCmd::kDelete, "list-remove", ""},
    {BehaviorCmd::kAdd, "list-add", ""},
    {BehaviorCmd::kDelete, "list-remove", ""},
    {BehaviorCmd::kLoadDefinitions, "document-open", ""},
    {BehaviorCmd::kLoadOccurrences, "document-import", ""},
    {BehaviorCmd::kSave, "document-save", ""},
    {BehaviorCmd::kSaveLearning, "document-save-as", ""},
    {BehaviorCmd::kLoadLearning, "document-open-recent", ""},
    {BehaviorCmd::kLearningFile, "run-build", ""},
    {BehaviorCmd::kDeleteOccurrence, "edit-delete", ""},
    {BehaviorCmd::kDeleteAllOccurrences, "edit-clear", ""},
    // Experiments and sessions.
    {ExperCmd::kRecFolder, "folder-open", ""},
    {ExperCmd::kAdd, "list-add", ""},
    {ExperCmd::kDelete, "list-remove", ""},
    {ExperCmd::kOverlays, "view-list-tree", ""},
    {ExperCmd::kOriginalOverlay, "document-revert", ""},
    {ExperCmd::kOptions, "configure", ""},
    {ExperCmd::kComment, "document-edit", ""},
    {ExperCmd::kConvert, "view-refresh", ""},
    {TrialsCmd::kTrajectory, "draw-path", ""},
    {TrialsCmd::kVideo, "media-playback-start", ""},
    {TrialsCmd::kComment, "document-edit", ""},
    // Analysis.
    {AnalysisCmd::kInterval, "player-time", ""},
    {AnalysisCmd::kGrouping, "view-sort-ascending", ""},
    {AnalysisCmd::kAnalyze, "run-build", ""},
    {AnalysisCmd::kStop, "process-stop", ""},
    {AnalysisCmd::kGroupView, "view-grid", ""},
    {AnalysisCmd::kChart, "office-chart-bar", ""},
    {AnalysisCmd::kTable, "table", ""},
    {AnalysisCmd::kExportResults, "document-export", ""},
    {AnalysisCmd::kExportStatistics, "document-export", "S"},
    // The messages pane.
    {ZorvMsgCmd::kErase, "edit-clear", ""},
    {ZorvMsgCmd::kPause, "media-playback-pause", ""},
    {ZorvMsgCmd::kShowDebug, "view-visible", ""},
    {ZorvMsgCmd::kCopyAll, "edit-select-all", ""},
    {ZorvMsgCmd::kSaveLog, "document-save-as", ""},
    {ZorvMsgCmd::kMailLog, "mail-send", ""},
    // The buttons of the property panes' rows, by their bitmap ids.
    {185, "edit-delete", ""},            // delete the background image
    {186, "view-preview", ""},           // show the background image
    {190, "camera-photo", ""},           // capture the background image
    {255, "document-open", ""},          // open a file (video, calibration, 3-D data)
    {274, "document-send", ""},          // send the coordinates to the acquisition system
    {277, "document-open-folder", ""},   // choose the recording folder
    {286, "document-close", ""},         // close the video file
    {345, "list-add", ""},               // add a connection
    {347, "list-remove", ""},            // remove a connection
    {349, "document-save", ""},          // save the calibration
};

// The per-source sets: each kind's image with the source number.
struct SourceRow {
  // Points at the first of at least eight ids, indexed by the zero-based source. The pointer
  // carries no length, so a shorter array would be read past its end without any compiler
  // complaint.
  const unsigned* ids;
  // One image for all eight ids of the row; only the number added at registration differs.
  const char* name;
};
// Some of these images also stand in kCommands for a global pane or a mode, such as "configure"
// and "object-group", and the source number is what sets the two uses apart. With the row order
// free, a new kind of per-source pane can be added at any place.
const SourceRow kSourceRows[] = {
    {PaneId::kVideo, "kdenlive-show-video"},      {PaneId::kSource, "configure"},
    {PaneId::kTracking, "crosshairs"},            {PaneId::kScene, "shapes"},
    {PaneId::kZoneSequences, "format-list-ordered"}, {PaneId::kTrackEvents, "flag"},
    {PaneId::kCombEvents, "object-group"},
};
// The position is the second index of DvrCmd::kSource, so the order here must follow that table's
// columns: swapping two names would put the record image on another button. The four images are
// the ones the camera-mode DVR commands use without a number.
constexpr const char* kSourceDvr[4] = {"chronometer", "media-record", "media-playback-pause", "media-playback-stop"};

}  // namespace

// Registers the single images first, then 16 numbered ones for each source: seven from
// kSourceRows, five from id ranges and four for the DVR, which makes 128 in all.
void RegisterProgramCommandIcons() {
  using zorvcmd::RegisterThemeIcon;
  // QLatin1String only wraps the pointer and copies nothing, which suits these names because
  // string literals live as long as the program.
  for (const Named& c : kCommands) RegisterThemeIcon(c.id, QLatin1String(c.name), QLatin1String(c.badge));
  // The bound is a literal, so it has to agree with the length of every id array and id range used
  // in the body.
  for (unsigned k = 0; k < 8; ++k) {
    // Ids count sources from 0 but the user sees them from 1: k = 0 gives "1" and k = 7 gives "8".
    const QString n = QString::number(k + 1);
    // For k = 2 the tracking row registers kTracking[2] with "crosshairs" and the number 3.
    for (const SourceRow& row : kSourceRows) RegisterThemeIcon(row.ids[k], QLatin1String(row.name), n);
    // Takes the eight consecutive ids 33049 to 33056, so none of them may be given to another
    // command.
    RegisterThemeIcon(33049 + k, QStringLiteral("window-duplicate"), n);  // All Windows
    // Unlike the pane ids, which come from arrays, this and the next three sets are computed from
    // their first id. Each needs eight ids in an unbroken run in source order; a gap would put an
    // image on a foreign command.
    RegisterThemeIcon(ModeCmd::kVideoCamera1 + k, QStringLiteral("camera-video"), n);
    // Same image as the plain video file entry in kCommands, told apart by the number.
    RegisterThemeIcon(ModeCmd::kVideoFile1 + k, QStringLiteral("video-x-generic"), n);
    // Shares both image and number with the set below: for k = 2 each shows "edit-copy" with 3, so
    // only the command's text tells a camera from a file.
    RegisterThemeIcon(ModeCmd::kDuplicateFromCamera1 + k, QStringLiteral("edit-copy"), n);
    RegisterThemeIcon(ModeCmd::kDuplicateFromFile1 + k, QStringLiteral("edit-copy"), n);
    // First index the source, second the button: k = 2 and item = 1 give kSource[2][1] the
    // "media-record" image with the number 3. The bound 4 is the length of kSourceDvr and must
    // change with it.
    for (int item = 0; item < 4; ++item) RegisterThemeIcon(DvrCmd::kSource[k][item], QLatin1String(kSourceDvr[item]), n);
  }
}
