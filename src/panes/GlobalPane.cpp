// The "Global Config" pane: camera rate and size, recording folder,
// compression, layer transparency, experiment options, the UDP receiver.
#include <QDir>
#include <QHostAddress>
#include <QHostInfo>
#include <mutex>

#include "engine/SourceEngine.h"
#include "events/ZQM_EventGlobal.h"
#include "experiments/ZQM_ExperimentList.h"
#include "panes/PropPanes.h"
#include "panes/SourcePaneHost.h"
#include "panes/SourcePaneItems.h"
#include "panes/ZQMButtonItems.h"
#include "sync/CTDTSender.h"
#include "tracking/TrackingModeState.h"
#include "tracking/ZQM_VisualizStruct.h"
#include "video/CameraList.h"
#include "video/SourceThreads.h"
#include "video/VideoSource.h"

using namespace paneitems;

namespace {

constexpr const char* kGlobalPaneLocation = "PropWndGlobal";
const QColor kGreen(238, 255, 238);

// BuildGrid gives the rows these ids, and FindItem and the switch in OnItemValueChanged go by
// them. The choices of the enum rows are numbered from 1, which leaves 0 free for "no choice".
enum : uint32_t {
  kFileCat = 750, kRate = 751, kResolution = 752, kFolder = 753, kFileRate = 754, kFileSize = 755, kRecRate = 758,
  kCompressionCat = 759, kCompressionType = 760, kMjpeg = 761, kMpeg = 762, kExperimentCat = 767, kSpeed = 768,
  kAnimals = 769, kEventsCat = 770, kComputeArmed = 771, kEquipmentCat = 772, kEquipment = 773, kNetBios = 774,
  kCoordsCat = 775, kSendArmed = 776,
};

constexpr int kRates[18] = {1, 5, 10, 15, 20, 30, 40, 50, 60, 70, 80, 100, 120, 140, 160, 180, 200, 10000};

// The rate of a 751 choice (0: none) and the choice of a rate (0: none).
int RateOfChoice(bool pointGrey, int choice) {
  // The m_bPointGrey list leaves out 1 and 5 fps: its choice 1 is kRates[2], 10 fps, and its
  // choice 7 is kRates[8], 60 fps. The other list starts at kRates[0], so choice 1 is 1 fps and
  // choice 17 is 200 fps.
  if (pointGrey) return choice >= 1 && choice <= 7 ? kRates[choice + 1] : 0;
  return choice >= 1 && choice <= 17 ? kRates[choice - 1] : 0;
}
int ChoiceOfRate(bool pointGrey, int rate) {
  // The inverse of RateOfChoice over the same entries, so the bounds of both must change together.
  // 30 fps is kRates[5]: choice 4 in the m_bPointGrey form, choice 6 in the other. A rate that is
  // not in the table, such as 25, gives 0.
  for (int k = pointGrey ? 2 : 0; k < (pointGrey ? 9 : 17); ++k)
    if (kRates[k] == rate) return pointGrey ? k - 1 : k + 1;
  return 0;
}

// Visits the slots that hold both a source and an engine, in slot order, and skips the rest. It
// takes no lock itself: a change to what the frame thread reads goes through Locked inside fn.
template <class Fn>
void ForEachEngine(Fn fn) {
  for (int i = 0; i < kMaxSourceSlots; ++i) {
    VideoSource* s = g_pVideoSources[i].load();
    SourceEngine* e = EngineOf(i);
    if (s && e) fn(i, s, e);
  }
}

// Always under the engine lock: a source marked stopped may still be
// finishing the frames its camera had queued (the cameras stop for a layout
// load while the panes are rebuilt), and its frame thread reads what the
// change writes.
template <class Fn>
void Locked(SourceEngine* e, Fn fn) {
  // One engine's lock at a time: a setting applied to all engines reaches them one after another,
  // so for a moment two sources can differ.
  std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
  fn();
}

bool IsPikeF100CAttached() { return g_CameraList.GetPikeF100CCount() > 0; }

}  // namespace

bool CPropWndGlobal::UsesPointGreyForm() {
  // With cameras of both kinds attached the other form is used: one AVT camera is enough to rule
  // this one out.
  return g_CameraList.GetPgrCameraCount() > 0 && g_CameraList.GetAvtCameraCount() == 0;
}

void CPropWndGlobal::ShowItem(uint32_t id, bool show) { ShowRow(FindItem(id), show); }
void CPropWndGlobal::SetItemEnabled(uint32_t id, bool enable) { EnableRow(FindItem(id), enable); }

void CPropWndGlobal::BuildFileCategory() {
  // Kept for as long as these rows stand. The same choice number means another rate or size in the
  // other form, so the later steps go by m_bPointGrey and do not ask the camera list again.
  m_bPointGrey = UsesPointGreyForm();
  CZQMPropertyGridCategory* cat = m_pGrid->AddCategory(QStringLiteral("File"));
  cat->SetID(kFileCat);
  cat->SetDescription(QStringLiteral("File global parameters"));
  auto* rate = new CZQMCustomEnumItem(QStringLiteral("Frame Rate, fps"), 1);
  const int ceiling = g_CameraList.GetCommonFrameRate();
  // The number of a choice comes from its place in kRates, not from its place in the row, so a
  // list cut short by the ceiling keeps its numbers. With a ceiling of 60 the m_bPointGrey form
  // offers choices 1 to 7, the other 1 to 9.
  for (int k = m_bPointGrey ? 2 : 0; k < 18; ++k)
    if (ceiling >= kRates[k]) rate->AddConstraint(QString::number(kRates[k]), m_bPointGrey ? k - 1 : k + 1);
  Add(cat, rate, kRate, "Set camera frame rate.", kGreen);
  auto* size = new CZQMCustomEnumItem(QStringLiteral("Frame Resolution"), 1);
  if (m_bPointGrey) {
    // The choice numbers of the three size lists are read back in ApplyFrameResolution and derived
    // from the frame width in RefreshItems; a size added here needs an entry in both.
    size->AddConstraint(QString::asprintf("%dx%d", 752, 480), 1);
    size->AddConstraint(QString::asprintf("%dx%d", 376, 240), 2);
  } else if (IsPikeF100CAttached()) {
    size->AddConstraint(QStringLiteral("960 x 960"), 1);
    size->AddConstraint(QStringLiteral("640 x 640"), 2);
    size->AddConstraint(QStringLiteral("320 x 320"), 3);
  } else {
    size->AddConstraint(QStringLiteral("640 x 480"), 1);
    size->AddConstraint(QStringLiteral("320 x 240"), 2);
  }
  Add(cat, size, kResolution, "Frame Resolution", kGreen);
  auto* folder = new CZQMCustom3ButtonBoxItem(QStringLiteral("Rec Folder"));
  folder->SetButtonCount(1);
  folder->SetButtonIconSize(20, 11);
  folder->SetButtonIcon(1, 277);
  folder->SetButtonTooltip(1, QStringLiteral("Choose recording folder"));
  folder->SetFlags(0);
  Add(cat, folder, kFolder, "Change recording folder.");
  // Made hidden: RefreshItems shows the file rate and size in files mode, in place of the camera's
  // rate and resolution. It keeps the recording rate row hidden in both modes.
  Add(cat, Plain("Frame Rate, fps"), kFileRate, "File frame rate", kGreen)->SetHidden(true);
  Add(cat, Plain("Frame Resolution"), kFileSize, "Frame resolution", kGreen)->SetHidden(true);
  Add(cat, Enum("Recording Rate (fps)", {"30", "15", "10", "5", "2", "1"}), kRecRate,
      "Frame rate for recording .AVI and .DVT files and for sending coordinates to external equipment.", kGreen)
      ->SetHidden(true);
  cat->Expand();
  cat->Select();
}

void CPropWndGlobal::BuildGrid() {
  // The rows are dropped and made again between BeginUpdate and EndUpdate, which take the same
  // m_updateContext. The layer sliders get their values here; the engines' settings come into the
  // rows with RefreshItems.
  m_pGrid->BeginUpdate(m_updateContext);
  m_pGrid->ResetContent();
  BuildFileCategory();

  CZQMPropertyGridCategory* comp = m_pGrid->AddCategory(QStringLiteral("Compression"));
  comp->SetID(kCompressionCat);
  comp->SetDescription(QStringLiteral("Video compression"));
  Add(comp, Enum("Type", {"MJPEG", "MPEG4"}), kCompressionType, "Select compression type.", kGreen);
  // Two rows carry the caption Quality, one for each compression type, with their own ids and
  // ranges. RefreshItems and the kCompressionType case decide which one is on show.
  Add(comp, Slider("Quality", 10, 90, 10.f, 90.f, 10), kMjpeg,
      "Adjusts the image quality in the recorded MJPEG AVI file between 10 and 90.  Experiment to find the lowest "
      "setting that is acceptable for your application.",
      kGreen);
  Add(comp, Slider("Quality", 1, 10, 1.f, 10.f, 1), kMpeg,
      "Adjusts the image quality in the recorded MPEG AVI file between 1 and 10 (bitrate/500000). Experiment to find "
      "the lowest setting that is acceptable for your application.",
      kGreen)
      ->SetHidden(true);
  comp->Expand();

  CZQMPropertyGridCategory* layers = m_pGrid->AddCategory(QStringLiteral("Layers Transparency"));
  layers->SetID(kLayersCategoryId);
  layers->SetDescription(QStringLiteral("Global settings for visual transparency of video layers"));
  // Slot 0's entry supplies the values shown for all sources, here and in RefreshItems.
  const ZQM_VisualizStruct& row = g_VisualizStruct[0];
  const struct {
    uint32_t id;
    const char* caption;
    float value;
    const char* help;
  } kLayers[] = {
      {kScenesLayerId, "Scenes", row.arenaTransparency,
       "Change transparency of all layers with arenas and zones of interest"},
      {kTrajectoryLayerId, "Trajectory", row.trackTransparency, "Change transparency of the trajectory layers"},
      {kObjectsLayerId, "Objects", row.contourTransparency,
       "Adjust transparency of all object layers (center of gravity, tracking window, contour and body)"},
  };
  for (const auto& l : kLayers) {
    auto* item = Slider(l.caption, 0, 10, 0.0f, 0.9f, 1, false);
    item->SetFloatValue(l.value);
    Add(layers, item, l.id, l.help, kGreen);
  }
  layers->Expand();

  CZQMPropertyGridCategory* exper = m_pGrid->AddCategory(QStringLiteral("Experiment"));
  exper->SetID(kExperimentCat);
  exper->SetDescription(QStringLiteral("Experiment settings."));
  Add(exper, Slider("Speed Averaging Interval (s)", 0, 10, 0.f, 1.f, 10, false), kSpeed,
      "Size of sliding time window (in seconds) to average speed values. Instant speed values are used if the "
      "intervalue value is 0.",
      kGreen);
  Add(exper, Enum("Animals in Area", {"Single", "Multiple"}), kAnimals,
      "Choose if LEDs or markers are located on a single animal or different animals.", kGreen);
  exper->Expand();

  CZQMPropertyGridCategory* events = m_pGrid->AddCategory(QStringLiteral("Events"));
  events->SetID(kEventsCat);
  events->SetDescription(QStringLiteral("Global settings for events."));
  Add(events, new CZQMCustomCheckBoxItem(QStringLiteral("Compute when Armed")), kComputeArmed,
      "If selected, events will be computed and digital outputs sent when Kestrova is armed but not recording yet.");
  events->Expand();

  CZQMPropertyGridCategory* coords = m_pGrid->AddCategory(QStringLiteral("Tracking Coordinates"));
  coords->SetID(kCoordsCat);
  coords->SetDescription(QStringLiteral("Global settings for tracking coordinates."));
  Add(coords, new CZQMCustomCheckBoxItem(QStringLiteral("Send when Armed")), kSendArmed,
      "If selected, tracking coordinates will be sent to ZMU when Kestrova is armed but not recording yet.");
  coords->Expand();

  CZQMPropertyGridCategory* equip = m_pGrid->AddCategory(QStringLiteral("Non-Zorvan Equipment"));
  equip->SetID(kEquipmentCat);
  equip->SetDescription(QStringLiteral("Settings to send data to external equipment."));
  Add(equip, Enum("Equipment", {"N/A", "TDT"}), kEquipment, "Select equipment to send data using UDP protocol.");
  Add(equip, new CZQMCustomGridItem(QStringLiteral("NetBIOS Name")), kNetBios,
      "Enter Net BIOS name for TDT computer.");
  equip->Expand();
  m_pGrid->EndUpdate(m_updateContext);
}

void CPropWndGlobal::ClearSelection() { m_pGrid->SetSelectedItem(nullptr); }

// ---- refresh ----

void CPropWndGlobal::RefreshItems() {
  ZQM_ExperimentList& list = MainExperimentList();
  // Held until the method returns, so it also covers the rate that is passed on to the engines
  // below, not just the values put in the rows.
  ZQM_ExperimentList::SettingsUpdateScope quiet(list);
  const PropPaneHost& host = GetPropPaneHost();
  if (auto* folder = FindItem(kFolder); folder && host.recordingFolder) folder->SetValue(host.recordingFolder());
  const int mode = g_SourceMode.load();
  SourceEngine* first = EngineOf(0);
  if (mode == ZQM_VIDEO_SRC_CAMERAS) {
    const int slot = GetFirstActiveCamera();
    SourceEngine* e = EngineOf(slot);
    if (slot >= 0 && e) {
      int rate, width;
      {
        // Rate and width are copied under the lock and used after it, so it is not held while the
        // grid changes or while ApplyFrameRateChoice locks the engines in turn.
        std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
        rate = e->GetCameraFrameRate();
        width = e->GetFrameWidth();
      }
      auto* rateItem = dynamic_cast<CZQMCustomEnumItem*>(FindItem(kRate));
      // A rate with no choice of its own leaves the row as it was, and the step below then applies
      // the choice the row still holds. Refreshing the pane can therefore change camera rates, not
      // only display them.
      if (const int c = ChoiceOfRate(m_bPointGrey, rate); c && rateItem) rateItem->SetEnum(c);
      // Every camera follows the first active one, unless a recording runs.
      if (rateItem && !IsAnySourceRecordingOrArmed()) ApplyFrameRateChoice(rateItem->GetEnum());
      // The size is told by the width alone, and the same width has different numbers in different
      // lists: 640 is choice 2 where 960 x 960 is offered and choice 1 where 640 x 480 heads the
      // list. Another width gives 0 and leaves the row alone.
      int sizeChoice = 0;
      if (!m_bPointGrey && IsPikeF100CAttached())
        sizeChoice = width == 960 ? 1 : width == 640 ? 2 : width == 320 ? 3 : 0;
      else if (!m_bPointGrey)
        sizeChoice = width == 640 ? 1 : width == 320 ? 2 : 0;
      else
        sizeChoice = width == 752 ? 1 : width == 376 ? 2 : 0;
      if (auto* sizeItem = dynamic_cast<CZQMCustomEnumItem*>(FindItem(kResolution)); sizeItem && sizeChoice)
        sizeItem->SetEnum(sizeChoice);
      // Reached only with an active camera that has an engine; without one the rows stay as they
      // were last shown.
      for (uint32_t id : {kRate, kResolution}) ShowItem(id, true);
      for (uint32_t id : {kFileRate, kFileSize, kRecRate}) ShowItem(id, false);
    }
  } else if (mode == ZQM_VIDEO_SRC_FILES) {
    // Takes the engine's lock itself, so it is called with that lock released. A null engine
    // leaves both rows unchanged.
    auto show = [this](SourceEngine* e) {
      if (!e) return;
      std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
      FindItem(kFileRate)->SetValue(QString::number(e->GetCameraFrameRate()));
      FindItem(kFileSize)->SetValue(QStringLiteral("%1 x %2").arg(e->GetFrameWidth()).arg(e->GetFrameHeight()));
    };
    // Three cases: an experiment with sessions shows slot 0; one without sessions shows the first
    // session source with a loaded file, or slot 0 when no file is open anywhere; with no
    // experiment both rows read N/A.
    if (list.CurrentExperimentHasSessions()) {
      show(first);
    } else if (list.CurrentExperimentHasNoSessions()) {
      list.CountSessionsPerSource();
      bool anyOpen = false;
      ForEachEngine([&](int, VideoSource*, SourceEngine* e) {
        std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
        anyOpen = anyOpen || e->IsVideoFileLoaded();
      });
      if (!anyOpen) {
        show(first);
      } else {
        for (int i = 0; i < list.GetSessionSourceCount() && i < kMaxSourceSlots; ++i) {
          SourceEngine* e = EngineOf(i);
          bool loaded = false;
          if (e) {
            // Held for the question only and released at the end of the block, before show locks
            // the same engine.
            std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
            loaded = e->IsVideoFileLoaded();
          }
          if (loaded) {
            show(e);
            break;
          }
        }
      }
    } else {
      FindItem(kFileRate)->SetValue(QStringLiteral("N/A"));
      FindItem(kFileSize)->SetValue(QStringLiteral("N/A"));
    }
    for (uint32_t id : {kRate, kResolution, kRecRate}) ShowItem(id, false);
    for (uint32_t id : {kFileRate, kFileSize}) ShowItem(id, true);
  }
  // Slot 0's engine stands for all of them, as the changes below go to every engine. With no
  // engine there, the rows of this block keep what they had.
  if (first) {
    int compression, mjpeg, mpeg, single, sending;
    double speed;
    {
      std::lock_guard<platform::CriticalSection> lock(first->EngineLock());
      compression = first->GetCompression();
      mjpeg = first->GetMjpegQuality();
      mpeg = first->GetMpegQuality();
      speed = first->GetSpeedWindowSize();
      single = first->GetSingleAnimal();
      sending = first->GetSendingCoords();
    }
    const bool test = host.isTestMode && host.isTestMode();
    if (test) {
      ShowItem(kCompressionType, true);
      // The engine counts the types from 0 and the row from 1: 0 is MJPEG, choice 1, and 1 is
      // MPEG4, choice 2. Another value leaves the type and the two Quality rows as they stand.
      if (compression == 0 || compression == 1) {
        static_cast<CZQMCustomEnumItem*>(FindItem(kCompressionType))->SetEnum(compression + 1);
        ShowItem(kMjpeg, compression == 0);
        ShowItem(kMpeg, compression == 1);
      }
      static_cast<CZQMCustomSliderItem*>(FindItem(kMjpeg))->SetFloatValue(float(mjpeg));
    } else {
      ShowItem(kCompressionType, false);
      ShowItem(kMjpeg, false);
      ShowItem(kMpeg, true);
    }
    static_cast<CZQMCustomSliderItem*>(FindItem(kMpeg))->SetFloatValue(float(mpeg));
    static_cast<CZQMCustomSliderItem*>(FindItem(kSpeed))->SetFloatValue(float(speed));
    static_cast<CZQMCustomEnumItem*>(FindItem(kAnimals))->SetEnum(single ? 1 : 2);
    const ZQM_VisualizStruct& row = g_VisualizStruct[0];
    static_cast<CZQMCustomSliderItem*>(FindItem(kScenesLayerId))->SetFloatValue(row.arenaTransparency);
    static_cast<CZQMCustomSliderItem*>(FindItem(kTrajectoryLayerId))->SetFloatValue(row.trackTransparency);
    static_cast<CZQMCustomSliderItem*>(FindItem(kObjectsLayerId))->SetFloatValue(row.contourTransparency);
    static_cast<CZQMCustomCheckBoxItem*>(FindItem(kComputeArmed))->SetCheck(GetEventGlobal().computeEventsWhenArmed);
    // Without the equipment hook this default name is taken. UpdateItemVisibility uses the same
    // default and the same comparison, so a change to the text belongs in both.
    const QString equipment = host.equipment ? host.equipment() : QStringLiteral("Zorvan ZMU");
    if (equipment == QStringLiteral("Zorvan ZMU")) {
      ShowItem(kCoordsCat, mode != ZQM_VIDEO_SRC_FILES);
      ShowItem(kSendArmed, mode != ZQM_VIDEO_SRC_FILES);
      // 3 is the one value that means "do not send when armed". The kSendArmed case writes 3 for
      // unchecked and 1 for checked, and whatever else is stored shows as checked.
      static_cast<CZQMCustomCheckBoxItem*>(FindItem(kSendArmed))->SetCheck(sending != 3);
    } else {
      ShowItem(kCoordsCat, false);
      ShowItem(kSendArmed, false);
    }
  }
  if (CExtSender* ext = GetProgramExtSender()) {
    auto* equip = static_cast<CZQMCustomEnumItem*>(FindItem(kEquipment));
    // Slot -1 is no equipment and slot 0 the second choice; another slot leaves the choice alone.
    // The name row is shown for slot 0 only.
    if (ext->GetSlot() == -1) equip->SetEnum(1);
    if (ext->GetSlot() == 0) equip->SetEnum(2);
    FindItem(kNetBios)->SetValue(ext->Sender().GetHostName());
    ShowItem(kNetBios, ext->GetSlot() == 0);
  }
  // Only three rows are set when the settings are not locked. The others that DisableItems greyed
  // stay so until EnableItems is called.
  if (IsSourceSettingsLockedNow(0)) {
    DisableItems();
  } else if (list.CurrentExperimentHasSessions()) {
    for (uint32_t id : {kRate, kResolution, kMpeg}) SetItemEnabled(id, false);
  } else {
    // Nothing fixes them without sessions, nor without an experiment.
    for (uint32_t id : {kRate, kResolution, kMpeg}) SetItemEnabled(id, true);
  }
  RedrawGrid();
}

void CPropWndGlobal::UpdateItemVisibility(int mode) {
  // The source mode is read here on its own, since the mode parameter is a different number:
  // values 1 to 4 bring the experiment and track rows, and others hide them.
  const bool camera = g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS;
  const PropPaneHost& host = GetPropPaneHost();
  const bool zmu = (host.equipment ? host.equipment() : QStringLiteral("Zorvan ZMU")) == QStringLiteral("Zorvan ZMU");
  // Hidden first and shown again only for modes 1 to 4. For the other modes the coordinates rows
  // are not touched and keep the state they had.
  ShowItem(kExperimentCat, false);
  if (mode >= 1 && mode <= 4) {
    for (uint32_t id : std::initializer_list<uint32_t>{kExperimentCat, kSpeed, kTrajectoryLayerId, kObjectsLayerId}) ShowItem(id, true);
    ShowItem(kAnimals, mode != 1);
    ShowItem(kEventsCat, camera);
    ShowItem(kComputeArmed, camera);
    ShowItem(kCoordsCat, camera && zmu);
    ShowItem(kSendArmed, camera && zmu);
  } else {
    for (uint32_t id : std::initializer_list<uint32_t>{kTrajectoryLayerId, kObjectsLayerId, kEventsCat, kComputeArmed}) ShowItem(id, false);
  }
  RedrawGrid();
}

void CPropWndGlobal::DisableItems() {
  // The layer rows are left out on purpose of this list and stay usable, in line with
  // OnItemValueChanged, which lets them through even with slot 0 empty.
  for (uint32_t id : {kRate, kResolution, kRecRate, kFolder, kCompressionType, kMjpeg, kMpeg, kAnimals, kSpeed, kComputeArmed,
                      kSendArmed})
    SetItemEnabled(id, false);
  // These two are made read-only instead of disabled, and a missing row is skipped.
  for (uint32_t id : {kEquipment, kNetBios})
    if (CZQMPropertyGridItem* item = FindItem(id)) item->SetReadOnly(true);
  RedrawGrid();
}

void CPropWndGlobal::EnableItems() {
  // Has to name the same rows as DisableItems, or a row would stay locked. It also enables the
  // rate, resolution and MPEG quality of an experiment with sessions; RefreshItems is what
  // disables those again.
  for (uint32_t id : {kRate, kResolution, kFolder, kRecRate, kCompressionType, kMjpeg, kMpeg, kAnimals, kSpeed, kComputeArmed,
                      kSendArmed})
    SetItemEnabled(id, true);
  for (uint32_t id : {kEquipment, kNetBios})
    if (CZQMPropertyGridItem* item = FindItem(id)) item->SetReadOnly(false);
  RedrawGrid();
}

// ---- changes ----

void CPropWndGlobal::ApplyFrameRateChoice(int choice) {
  // A choice without a rate gives 0: no source is given a new rate, but the shutter ranges and
  // recording rates below are still brought up to date.
  const int rate = RateOfChoice(m_bPointGrey, choice);
  ForEachEngine([&](int i, VideoSource* s, SourceEngine* e) {
    // A camera at the rate already goes on as it is: setting it again would
    // restart its capture and its events' counts (the pane refreshed by a
    // layout change sets the rate it shows).
    if (rate > 0) Locked(e, [&] {
        // Only sources of type 1 are spared a repeated rate; one of another type is given it each
        // time.
        if (s->GetSourceType() != 1 || e->GetCameraFrameRate() != rate) s->SetFrameRate(rate);
      });
    if (CPropWndRec* pane = g_pPropWndRec[i]) {
      if (m_bPointGrey)
        pane->UpdatePgrShutterRange();
      else
        pane->UpdateAvtShutterRange();
    }
    // Read back from the engine instead of taken from the choice, so recording follows the rate
    // really in force. It replaces a recording rate set through kRecRate, also when RefreshItems
    // is the caller.
    e->SetRecordingFrameRate(e->GetCameraFrameRate());
  });
  // Once after the loop, when every source has its rate, not once for each camera.
  if (!m_bPointGrey) FlushAvtCameras();
}

void CPropWndGlobal::ApplyFrameResolution(int choice) {
  // Zero stands for "no size": a choice outside the list leaves both at 0, and the resolution hook
  // is then not called, though the running cameras are still stopped and started.
  int width = 0, height = 0;
  if (!m_bPointGrey && IsPikeF100CAttached()) {
    // Same order as the list in BuildFileCategory: choice 2 is sides[1], 640 x 640.
    const int sides[] = {960, 640, 320};
    if (choice >= 1 && choice <= 3) width = height = sides[choice - 1];
  } else if (!m_bPointGrey && (g_CameraList.GetStingrayCount() > 0 || g_CameraList.GetPikeF032CCount() > 0)) {
    if (choice == 1) width = 640, height = 480;
    if (choice == 2) width = 320, height = 240;
  } else if (g_CameraList.GetPgrCameraCount() > 0) {
    if (choice == 1) width = 752, height = 480;
    if (choice == 2) width = 376, height = 240;
  }
  // Remembers which cameras were capturing, so that one which was stopped before the change is not
  // started after it.
  std::vector<int> running;
  ForEachEngine([&](int i, VideoSource* s, SourceEngine* e) {
    if (s->GetSourceType() != 1 || !e->IsSourceRunning()) return;
    running.push_back(i);
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    if (m_bPointGrey)
      s->StopPgrCapture();
    else
      s->StopAvtCapture();
  });
  const PropPaneHost& host = GetPropPaneHost();
  // Called with the running cameras stopped and no engine lock held here; each lock is taken only
  // around one camera's stop or start.
  if (width > 0 && host.changeFrameResolution) {
    host.changeFrameResolution(width, height);
    if (host.redrawVideoViews) host.redrawVideoViews();
  }
  for (int i : running) {
    // Looked up again, not kept from the first loop: a slot that lost its source or engine during
    // the change is passed over.
    VideoSource* s = g_pVideoSources[i].load();
    SourceEngine* e = EngineOf(i);
    if (!s || !e) continue;
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    if (m_bPointGrey)
      s->StartPgrCapture();
    else
      s->StartAvtCapture();
  }
  ResaveSection(10039, -1);
}

void CPropWndGlobal::OnItemValueChanged(CZQMPropertyGridItem* item) {
  if (!item || AreAllSourcesRecordingNow()) return;
  const uint32_t id = item->GetID();
  // The layers are the display's, not an engine's: they apply with slot 0 empty too.
  const bool layer = id >= kScenesLayerId && id <= kObjectsLayerId;
  // The other settings count as unavailable without a source in slot 0: nothing is applied or
  // saved, and the grid is only redrawn.
  if (!g_pVideoSources[0].load() && !layer) {
    RedrawGrid();
    return;
  }
  // Each cast gives null for a row of another kind; the cases below test the one they need before
  // using it.
  auto* en = dynamic_cast<CZQMCustomEnumItem*>(item);
  auto* slider = dynamic_cast<CZQMCustomSliderItem*>(item);
  auto* check = dynamic_cast<CZQMCustomCheckBoxItem*>(item);
  switch (id) {
    case kRate:
    case kResolution:
      // A running recording keeps its rate and size: the stored value shows.
      if (IsAnySourceRecordingOrArmed()) {
        // No camera is touched on this path: the call of ApplyFrameRateChoice in RefreshItems
        // stands under the same recording test.
        RefreshItems();
        break;
      }
      if (!en) break;
      if (id == kRate) {
        ApplyFrameRateChoice(en->GetEnum());
        ResaveSection(10000, -1);
        SourceEngine* first = EngineOf(0);
        // The message reports what the engine holds after the change, not what was chosen; it says
        // 0 if slot 0 has no engine.
        int fps = 0;
        if (first) {
          std::lock_guard<platform::CriticalSection> lock(first->EngineLock());
          fps = first->GetCameraFrameRate();
        }
        PaneReport(kGlobalPaneLocation, "C162", QString::asprintf("Camera framerate changed to %d fps", fps));
      } else {
        ApplyFrameResolution(en->GetEnum());
      }
      break;
    case kFolder:
      if (auto* b = dynamic_cast<CZQMCustom3ButtonBoxItem*>(item); b && b->GetClickedButton() == 1) {
        ChooseRecordingFolder(this);
        const PropPaneHost& host = GetPropPaneHost();
        // Taken from the host whatever the dialog did, so a cancelled choice leaves the current
        // folder on show.
        if (host.recordingFolder) item->SetValue(host.recordingFolder());
      }
      break;
    case kRecRate:
      if (en) {
        const int rates[] = {30, 15, 10, 5, 2, 1};
        const int v = en->GetEnum();
        // Choice 3 is rates[2], 10 fps; a choice outside 1 to 6 falls back to 30. It goes to slot
        // 0's engine alone.
        if (SourceEngine* e = EngineOf(0)) e->SetRecordingFrameRate(v >= 1 && v <= 6 ? rates[v - 1] : 30);
      }
      break;
    case kCompressionType:
      if (!en || (en->GetEnum() != 1 && en->GetEnum() != 2)) break;
      ShowItem(kMjpeg, en->GetEnum() == 1);
      ShowItem(kMpeg, en->GetEnum() == 2);
      ForEachEngine([&](int, VideoSource*, SourceEngine* e) {
        Locked(e, [&] {
          // Back to the engine's count from 0, the reverse of the step in RefreshItems. The file
          // frame index is reset in the same locked step, as it is for a change of quality.
          e->SetCompression(en->GetEnum() - 1);
          e->SetLastFileFrameIndex(-1);
        });
      });
      ResaveSection(10001, -1);
      break;
    case kMjpeg:
    case kMpeg:
      if (!slider) break;
      ForEachEngine([&](int, VideoSource*, SourceEngine* e) {
        Locked(e, [&] {
          // The fraction is cut off, not rounded: 7.9 is stored as 7.
          const int q = int(slider->GetFloatValue());
          if (id == kMjpeg)
            e->SetMjpegQuality(q);
          else
            e->SetMpegQuality(q);
          e->SetLastFileFrameIndex(-1);
        });
      });
      ResaveSection(10001, -1);
      break;
    case kScenesLayerId:
    case kTrajectoryLayerId:
    case kObjectsLayerId:
      if (!slider) break;
      // The layer is passed as its distance from kScenesLayerId, 0 for the scenes, so renumbering
      // these ids changes which layer is meant.
      ApplyLayerTransparency(int(id - kScenesLayerId), slider->GetFloatValue());
      // Section 10055 holds both the track and the contour transparency.
      for (int i = 0; i < kMaxSourceSlots; ++i) ResaveSection(id == kScenesLayerId ? 10004 : 10055, i);
      break;
    case kSpeed:
      if (!slider) break;
      ForEachEngine([&](int, VideoSource*, SourceEngine* e) {
        Locked(e, [&] { e->SetSpeedWindowSize(double(slider->GetFloatValue())); });
      });
      ResaveSection(10037, -1);
      break;
    case kAnimals:
      if (!en) break;
      ForEachEngine([&](int, VideoSource*, SourceEngine* e) {
        Locked(e, [&] {
          // Both flags follow the one choice and change under one lock, so no other holder of the
          // lock finds them different.
          e->SetSingleAnimal(en->GetEnum() == 1);
          e->SetSingleAnimalMarkers(en->GetEnum() == 1);
        });
      });
      ResaveSection(10003, -1);
      break;
    case kComputeArmed:
      if (!check) break;
      GetEventGlobal().computeEventsWhenArmed = check->GetCheck();
      ResaveSection(10075, -1);
      break;
    case kEquipment:
      if (en) OnEquipmentChanged(en->GetEnum());
      break;
    case kNetBios:
      OnNetBiosNameChanged(item->GetValue());
      break;
    case kSendArmed:
      if (!check) break;
      ForEachEngine([&](int, VideoSource*, SourceEngine* e) { e->SetSendingCoords(check->GetCheck() ? 1 : 3); });
      ResaveSection(10003, -1);
      break;
    default: break;
  }
  RedrawGrid();
}

// ---- the UDP receiver ----

namespace {

// Before the sender's lock: a name that does not resolve is refused here,
// so no packet waits behind a slow lookup.
bool ResolvesNow(const QString& name) {
  if (name.isEmpty()) return true;  // the sender reports the failed socket itself
  // An address written out in numbers needs no lookup.
  if (!QHostAddress(name).isNull()) return true;
  // Blocks the calling thread until the lookup ends, which is why ConnectTo does this before it
  // takes the lock.
  const QHostInfo info = QHostInfo::fromName(name);
  return info.error() == QHostInfo::NoError && !info.addresses().isEmpty();
}

void ReportConnect(int result, CTDTSender& sender) {
  switch (result) {
    case CTDTSender::kConnected:
      PaneReport(kGlobalPaneLocation, "C214",
                 QStringLiteral("Connected to %1 %2").arg(sender.GetHostName(), sender.GetIpAddress()));
      break;
    case CTDTSender::kSocketFailure: PaneReport(kGlobalPaneLocation, "C985", QStringLiteral("Open socket failed")); break;
    case CTDTSender::kNoNetwork: PaneReport(kGlobalPaneLocation, "C986", QStringLiteral("No network connection found")); break;
    case CTDTSender::kHostNotFound:
      PaneReport(kGlobalPaneLocation, "C987", QStringLiteral("Cannot connect to selected node."));
      break;
    default: break;
  }
}

// Disconnects (the caller holds the sender's lock); true when it was connected.
bool DisconnectLocked(CTDTSender& sender, QString& name, QString& ip) {
  if (!sender.IsConnected()) return false;
  // Copied before the disconnect, so the caller can still name the peer once the lock is released.
  // When there was no connection, name and ip are left untouched.
  name = sender.GetHostName();
  ip = sender.GetIpAddress();
  sender.Disconnect();
  return true;
}

void ReportDisconnect(const QString& name, const QString& ip) {
  PaneReport(kGlobalPaneLocation, "C213", QStringLiteral("Disconnected from %1 %2").arg(name, ip));
}

// Connects to name under the sender's lock; the result.
int ConnectTo(CTDTSender& sender, const QString& name, bool disconnectFirst) {
  const bool resolves = ResolvesNow(name);
  QString oldName, oldIp;
  bool disconnected = false;
  int result;
  {
    std::lock_guard<platform::CriticalSection> lock(sender.Lock());
    // Comes before SetHostName, so that the name kept for the report is that of the old connection
    // and not the new one.
    if (disconnectFirst) disconnected = DisconnectLocked(sender, oldName, oldIp);
    // Set even if the connection then fails: the name stays for the pane and for a later
    // ReconnectExternalEquipment.
    sender.SetHostName(name);
    // The empty name is tested first because ResolvesNow lets it pass; Connect is called only for
    // a name that is filled in and resolves.
    result = name.isEmpty() ? int(CTDTSender::kSocketFailure)
             : resolves     ? sender.Connect()
                            : int(CTDTSender::kHostNotFound);
  }
  if (disconnected) ReportDisconnect(oldName, oldIp);
  return result;
}

}  // namespace

void DisconnectExternalEquipment() {
  CExtSender* ext = GetProgramExtSender();
  if (!ext) return;
  QString name, ip;
  bool was;
  {
    std::lock_guard<platform::CriticalSection> lock(ext->Sender().Lock());
    was = DisconnectLocked(ext->Sender(), name, ip);
  }
  // Reported after the lock is released, and only for a connection that existed, so a second call
  // in a row stays silent.
  if (was) ReportDisconnect(name, ip);
}

void ReconnectExternalEquipment() {
  CExtSender* ext = GetProgramExtSender();
  if (!ext) return;
  DisconnectExternalEquipment();
  // Slot 0 means the equipment is selected. Otherwise the call ends here, with the old connection
  // closed and none opened.
  if (ext->GetSlot() != 0) return;
  const int r = ConnectTo(ext->Sender(), ext->Sender().GetHostName(), false);
  ReportConnect(r, ext->Sender());
}

void CPropWndGlobal::OnEquipmentChanged(int choice) {
  CExtSender* ext = GetProgramExtSender();
  if (!ext) return;
  if (choice == 1) {
    // The slot is withdrawn before the connection is dropped; for choice 2 it is set only after
    // the attempt to connect.
    ext->SetSlot(-1);
    DisconnectExternalEquipment();
    ShowItem(kNetBios, false);
  } else if (choice == 2) {
    if (!ext->Sender().IsConnected()) {
      const QString name = ext->Sender().GetHostName();
      FindItem(kNetBios)->SetValue(name);
      // An existing connection is left alone, and an empty name is not tried. In each case, as
      // after a failed attempt, slot 0 is still set and the name row shown, so that a name can be
      // typed.
      if (!name.isEmpty()) ReportConnect(ConnectTo(ext->Sender(), name, false), ext->Sender());
    }
    ext->SetSlot(0);
    ShowItem(kNetBios, true);
  } else {
    return;
  }
  ResaveSection(10060, -1);
}

void CPropWndGlobal::OnNetBiosNameChanged(const QString& typed) {
  CExtSender* ext = GetProgramExtSender();
  if (!ext) return;
  // Cut before the comparison: a text that differs from the stored name only beyond the limit
  // counts as unchanged and does not break the connection.
  const QString name = typed.left(kNetBiosNameLimit);
  if (name == ext->Sender().GetHostName()) return;
  // The old connection is given up first, even if the new name then turns out not to resolve.
  ReportConnect(ConnectTo(ext->Sender(), name, true), ext->Sender());
  ResaveSection(10060, -1);
}

// ---- recording folder ----

void ChooseRecordingFolder(QWidget* parent) {
  const PropPaneHost& host = GetPropPaneHost();
  if (!host.chooseFolder) return;
  // Recordings keep writing where they started.
  if (IsAnySourceRecordingOrArmed()) return;
  const QString current = host.recordingFolder ? host.recordingFolder() : QString();
  QString folder = host.chooseFolder(parent, QStringLiteral("Select folder with experiments:"), current);
  // An empty answer means no folder was chosen; nothing has been changed up to here.
  if (folder.isEmpty()) return;
  folder = QDir(folder).absolutePath();
  // The engines and the host get the folder with a closing slash: "D:/Exp" becomes "D:/Exp/",
  // while a root such as "D:/" already ends in one and is left as it is.
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  if (host.setRecordingFolder) host.setRecordingFolder(folder);
  ForEachEngine([&](int, VideoSource*, SourceEngine* e) { e->SetRecordingFolder(folder, int32_t(folder.size())); });
  // These hooks run once host and engines have the new folder, so the experiments are reread with
  // it in place. The refresh comes last, to show the state the earlier steps leave. A hook that is
  // not set is skipped.
  if (host.closeVideoFiles) host.closeVideoFiles();
  if (host.rereadExperiments) host.rereadExperiments();
  if (host.restoreFactoryDefaults) host.restoreFactoryDefaults();
  if (host.refreshAfterExperimentChange) host.refreshAfterExperimentChange();
  PaneReport(kGlobalPaneLocation, "C157", QStringLiteral("Recording folder changed to %1").arg(folder));
}
