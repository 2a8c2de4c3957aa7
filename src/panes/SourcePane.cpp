// The source pane: build, layout by the source's kind, locking, the change
// dispatch, the context menu and the camera sections.
#include <QContextMenuEvent>
#include <QMenu>
#include <cmath>
#include <mutex>

#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "panes/PropPanes.h"
#include "panes/SourcePaneHost.h"
#include "panes/SourcePaneItems.h"
#include "panes/ZQMButtonItems.h"
#include "video/CameraList.h"
#include "video/VideoSource.h"

using namespace paneitems;

namespace {


// The camera sections' ids.
enum : uint32_t {
  // The numeric order matters: OnItemValueChanged sends 520 to 538 to OnCameraItem, which treats
  // every ID up to kAvtHue (531) as an AVT row and the rest as PGR rows. A new row must keep to
  // its side of that split and inside the range.
  kAvtShutter = 521, kAvtGain = 522, kAvtBrightness = 524, kAvtAutoWb = 525, kAvtBlue = 526, kAvtRed = 527,
  kAvtGamma = 528, kAvtSharpness = 529, kAvtSaturation = 530, kAvtHue = 531,
  kPgrShutter = 533, kPgrGain = 534, kPgrAutoBrightness = 535, kPgrBrightness = 536, kPgrRed = 537, kPgrBlue = 538,
};

// Drops the fraction towards zero instead of rounding, so a slider resting at 99.7 sends 99 to the
// camera.
int Trunc(float v) { return int(std::trunc(v)); }

// Milliseconds to microseconds; the tiny bias keeps 0.033 ms (stored as a
// float just below) at 33 µs.
int32_t ShutterMicros(float ms) { return int32_t(std::floor(double(ms) * 1000.0 + 1e-3)); }

}  // namespace

// The result can be null when the slot has no engine, so callers test it before taking the engine
// lock.
SourceEngine* CPropWndRec::Engine() const { return EngineOf(m_nSourceIndex); }

// The slot is atomic and is loaded once, so the null test and the type query work on the same
// pointer. An empty slot is neither a camera nor a file source.
bool CPropWndRec::IsCameraSource() const {
  VideoSource* s = g_pVideoSources[m_nSourceIndex].load();
  return s && s->GetSourceType() == 1;
}

bool CPropWndRec::IsFileSource() const {
  VideoSource* s = g_pVideoSources[m_nSourceIndex].load();
  return s && s->GetSourceType() == 0;
}

void CPropWndRec::ShowItem(uint32_t id, bool show) { ShowRow(FindItem(id), show); }

// ---- build ----

void CPropWndRec::BuildGrid() {
  // The reset and all the Add calls sit between BeginUpdate and EndUpdate with the same context,
  // so the two calls must stay paired around any new category.
  m_pGrid->BeginUpdate(m_updateContext);
  m_pGrid->ResetContent();
  m_pGrid->ShowHelp(true);
  // The model flags have to be read before the Build calls, which choose rows and ranges by them.
  // UpdateAvtItems and UpdatePgrItems test the same flags later, so they must describe the camera
  // the rows were built for.
  m_bStingray = g_CameraList.IsStingrayF033C(m_nSourceIndex);
  m_bPike = g_CameraList.IsPike(m_nSourceIndex);
  m_bFireflyColor = g_CameraList.IsFireflyColor(m_nSourceIndex);
  m_bFireflyMono = g_CameraList.IsFireflyMono(m_nSourceIndex);
  BuildAvtCategory();
  BuildPgrCategory();
  BuildFileCategory();
  BuildDvrCategory();
  BuildSyncCategory();
  // RebuildGrid takes the presence of this category as the sign that the grid has been built.
  // Leaving it out would make every rebuild start again from an empty grid.
  BuildCalibrationCategory();
  m_pGrid->EndUpdate(m_updateContext);
  // Until the first rebuild lays the grid out, nothing shows.
  for (int i = 0; i < m_pGrid->GetCategoryCount(); ++i) m_pGrid->GetCategory(i)->SetHidden(true);
}

void CPropWndRec::BuildAvtCategory() {
  CZQMPropertyGridCategory* cat = m_pGrid->AddCategory(QStringLiteral("Camera"));
  cat->SetID(kAvtCategory);
  cat->SetDescription(QStringLiteral("Camera settings"));
  const bool stingray = m_bStingray, stingrayOrPike = m_bStingray || m_bPike;
  // The limits given here are only starting values. UpdateAvtItems replaces the float range with
  // the limits the connected camera reports.
  Add(cat, stingray ? Slider("Gain", 0, 680, 0.f, 680.f, 10) : Slider("Gain", 0, 565, 0.f, 565.f, 5), kAvtGain,
      stingray ? "Adjusts camera gain from 0 up to 680." : "Adjusts camera gain from 0 up to 565.", kHighlight);
  // Without this row UpdateAvtItems finds no check box and skips the step that hides red and blue,
  // so both manual balance sliders stay visible on the other models.
  if (stingrayOrPike)
    Add(cat, new CZQMCustomCheckBoxItem(QStringLiteral("Auto White Balance")), kAvtAutoWb,
        "If selected, balance for red and blue is automatically adjusted by the camera, and the manual balance "
        "controls is disabled.");
  Add(cat, Slider("     Balance Red", 0, 568, 0.f, 568.f, 10), kAvtRed, "Adjusts balance for red from 0 up to 568.",
      kHighlight);
  Add(cat, Slider("     Balance Blue", 0, 568, 0.f, 568.f, 10), kAvtBlue,
      "Adjusts balance for blue from 0 up to 568.", kHighlight);
  Add(cat, stingray ? Slider("Brightness", 0, 1023, 0.f, 1023.f, 100) : Slider("Brightness", 0, 255, 0.f, 255.f, 10),
      kAvtBrightness,
      stingray ? "Adjusts camera brightness from 0 up to 1023." : "Adjusts camera brightness from 0 up to 255.",
      kHighlight);
  Add(cat, new CZQMCustomShutterSliderItem(QStringLiteral("Shutter (ms)")), kAvtShutter,
      "Adjusts camera shutter speed (microseconds).");
  // The entries are numbered from 1, so the entry labelled "0" is number 1. UpdateAvtItems adds
  // one to the camera's gamma and OnCameraItem takes it off again.
  Add(cat, Enum("Gamma", {"0", "1"}), kAvtGamma, "Adjusts camera gamma between 0 and 1.", kHighlight);
  if (stingray)
    Add(cat, Slider("Sharpness", 0, 4, 0.f, 4.f, 1), kAvtSharpness, "Adjusts camera sharpness between 0 and 4.",
        kHighlight);
  if (stingrayOrPike) {
    Add(cat, Slider("Saturation", 0, 511, 0.f, 511.f, 10), kAvtSaturation,
        "Adjusts camera saturation between 0 and 511.", kHighlight);
    Add(cat, Slider("Hue", 0, 256, 0.f, 256.f, 10), kAvtHue, "Adjusts camera hue between 0 and 256.", kHighlight);
  }
  cat->Expand();
}

void CPropWndRec::BuildPgrCategory() {
  CZQMPropertyGridCategory* cat = m_pGrid->AddCategory(QStringLiteral("Camera"));
  cat->SetID(kPgrCategory);
  cat->SetDescription(QStringLiteral("Camera settings"));
  Add(cat, Slider("Gain", 0, 12, 0.f, 12.f, 1), kPgrGain, "Adjusts camera gain from 0 up to 12.", kHighlight);
  Add(cat, new CZQMCustomCheckBoxItem(QStringLiteral("Auto Brightness")), kPgrAutoBrightness,
      "If selected, brightness is automatically adjusted by the camera, and the manual brightness control is "
      "disabled.",
      kHighlight);
  Add(cat, Slider("Brightness", 0, 255, 0.f, 255.f, 5), kPgrBrightness, "Adjusts camera brightness from 1 up to 255.",
      kHighlight);
  // A mono camera gets no white balance rows. UpdatePgrItems repeats this test before it fills
  // them, so the two conditions should change together.
  if (!m_bFireflyMono) {
    Add(cat, Slider("W.B.(Red)", 0, 1023, 0.f, 1023.f, 10), kPgrRed,
        "Adjusts camera white balance red value from 0 up to 1023.", kHighlight);
    Add(cat, Slider("W.B. (Blue)", 0, 1023, 0.f, 1023.f, 10), kPgrBlue,
        "Adjusts camera white balance blue value from 0 up to 1023.", kHighlight);
  }
  Add(cat, new CZQMCustomShutterSliderItem(QStringLiteral("Shutter (ms)")), kPgrShutter,
      "Adjusts camera shutter speed (microseconds).", kHighlight);
  cat->Expand();
}

// ---- layout, refresh, locking ----

void CPropWndRec::ShowAvtCategory(bool show) { ShowItem(kAvtCategory, show); }
void CPropWndRec::ShowPgrCategory(bool show) { ShowItem(kPgrCategory, show); }

// Builds the rows on first use, then shows the categories that fit the source's kind, fills them
// from the devices and engine, and finally applies the lock. It can be called again at any time to
// refresh the pane, as OnCopySettingsToAllSources does for each camera it changes.
void CPropWndRec::RebuildGrid() {
  if (!m_pGrid->FindItem(kCalibCategory)) BuildGrid();
  // The scope object lives to the end of the function, so it spans the row updates below. Those
  // call OnCalibUnits and OnCalibType directly, and the calibration handlers ask
  // IsSettingsUpdateInProgress before they start work on sessions.
  ZQM_ExperimentList::SettingsUpdateScope quiet(MainExperimentList());
  VideoSource* s = g_pVideoSources[m_nSourceIndex].load();
  // An empty slot gives -1, which matches neither kind, so every category below is asked to hide.
  const int kind = s ? s->GetSourceType() : -1;
  const bool camera = kind == 1, file = kind == 0;
  // Dereferencing s is allowed here because camera is true only when s is not null, and the &&
  // stops before the call otherwise. The next line shows the PGR category only if there is no AVT
  // camera, so the two never appear together.
  ShowAvtCategory(camera && s->GetAvtCamera());
  ShowPgrCategory(camera && !s->GetAvtCamera() && s->GetPgrCamera());
  ShowFileCategory(file);
  ShowItem(kDvrCategory, camera || file);
  ShowItem(kSyncCategory, camera);
  ShowItem(kCalibCategory, camera || file);
  // Both updates are called without checking the make, since each returns at once when the source
  // has no camera of its type.
  if (camera) {
    UpdateAvtItems();
    UpdatePgrItems();
  }
  if (file) UpdateFileItems();
  if (s) {
    UpdateDvrItems();
    UpdateSyncItems();
    UpdateCalibrationItems();
  }
  // This comes last so that the lock acts on rows that are already filled. DisableItems needs no
  // redraw of its own here because SetItemsEnabled ends with one.
  if (IsSourceSettingsLockedNow(m_nSourceIndex))
    DisableItems();
  else
    RedrawGrid();
}

// Shared by EnableItems and DisableItems. Camera and file rows are touched only for a source of
// that kind, while the DVR, sync and calibration rows are handled for any source.
void CPropWndRec::SetItemsEnabled(bool enable) {
  const uint32_t camera[] = {kAvtShutter, kAvtGain, kAvtBrightness, kAvtBlue, kAvtRed, kAvtGamma, kAvtAutoWb,
                             kAvtSharpness, kAvtSaturation, kAvtHue, kPgrShutter, kPgrGain, kPgrAutoBrightness,
                             kPgrBrightness, kPgrRed, kPgrBlue};
  if (IsCameraSource())
    for (uint32_t id : camera) EnableRow(FindItem(id), enable);
  if (IsFileSource())
    for (uint32_t id : {582u, 583u, 584u}) EnableRow(FindItem(id), enable);
  for (uint32_t id : {651u, 652u, 653u}) EnableRow(FindItem(id), enable);
  for (uint32_t id : {605u, 606u, 608u, 609u, 610u}) EnableRow(FindItem(id), enable);
  // The timecode flag is copied under the engine lock and the lock is released before any row is
  // touched. With no engine it stays false.
  SourceEngine* e = Engine();
  bool timecode = false;
  if (e) {
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    timecode = e->GetTimecodeVisible();
  }
  // This row needs both conditions: unlocking the pane leaves it disabled while the timecode is
  // not visible, and locking disables it in either case.
  EnableRow(FindItem(611), enable && timecode);
  for (uint32_t id = 701; id <= 716; ++id) {
    CZQMPropertyGridItem* item = FindItem(id);
    if (!item) continue;
    // The factor and size rows are read-only displays either way.
    if (id == 705 || id == 706 || id == 709 || id == 710 || id == 713 || id == 714)
      item->SetReadOnly(true);
    else
      EnableRow(item, enable);
  }
  RedrawGrid();
}

void CPropWndRec::EnableItems() { SetItemsEnabled(true); }
void CPropWndRec::DisableItems() { SetItemsEnabled(false); }

void CPropWndRec::ClearSelection() { m_pGrid->SetSelectedItem(nullptr); }

// ---- dispatch ----

void CPropWndRec::OnItemValueChanged(CZQMPropertyGridItem* item) {
  if (!item) return;
  const uint32_t id = item->GetID();
  // Routing goes purely by ID range, so a row's number decides which handler sees it. IDs that
  // match no branch, such as the calibration factor and size rows, only cause the redraw at the
  // end.
  if (id >= 520 && id <= 538) {
    // A camera change is dropped when this slot has no engine, even though OnCameraItem itself
    // works on the video source.
    if (Engine()) OnCameraItem(item);
  } else if (id >= 539 && id <= 599) {
    OnFileItem(item);
  } else if (id >= 600 && id <= 649) {
    OnDvrItem(item);
  } else if (id >= 650 && id <= 699) {
    OnSyncItem(item);
  } else if ((id >= 701 && id <= 704) || id == 708 || id == 712 || id == 716) {
    OnCalibrationItem(item);
  } else if (id == 707 || id == 711 || id == 715) {
    // The pixel rows act as buttons: 707 adjusts bar 0 (the single bar), 711 bar 1 (horizontal)
    // and 715 bar 2 (vertical). A change that did not come from a click on the colour is ignored.
    auto* swatch = dynamic_cast<CZQMCustomColorCheckBoxItem*>(item);
    if (swatch && swatch->IsColorClicked()) {
      // The flag is cleared before the adjustment starts, so one click starts one adjustment and a
      // later change notice for the same row finds nothing to do.
      swatch->SetColorClicked(false);
      StartBarAdjustment(id == 707 ? 0 : id == 711 ? 1 : 2);
    }
  }
  RedrawGrid();
}

// ---- camera sections ----

void CPropWndRec::UpdateAvtItems() {
  VideoSource* s = g_pVideoSources[m_nSourceIndex].load();
  AvtCamera* cam = s ? s->GetAvtCamera() : nullptr;
  if (!cam) return;
  if (CZQMPropertyGridItem* cat = FindItem(kAvtCategory))
    cat->SetCaption(QStringLiteral("%1 (SN %2)").arg(s->GetName()).arg(s->GetCameraId()));
  // Sets the range before the value, so the value is placed against the camera's own limits and
  // not those from the build. A row that was not built, or is not a slider, is skipped through the
  // failed cast.
  auto slider = [this](uint32_t id, uint32_t value, uint32_t lo, uint32_t hi) {
    if (auto* sl = dynamic_cast<CZQMCustomSliderItem*>(FindItem(id))) {
      sl->SetFloatRange(float(lo), float(hi));
      sl->SetFloatValue(float(value));
    }
  };
  slider(kAvtGain, cam->GetGain(), cam->GetGainMin(), cam->GetGainMax());
  if (auto* wb = dynamic_cast<CZQMCustomCheckBoxItem*>(FindItem(kAvtAutoWb))) {
    // Manual red and blue have no effect under automatic balance, so their rows are hidden while
    // it is on. Their values are still written just below, which means they are current when the
    // rows come back.
    const bool on = cam->GetAutoWhiteBalance();
    wb->SetCheck(on);
    ShowItem(kAvtRed, !on);
    ShowItem(kAvtBlue, !on);
  }
  slider(kAvtRed, cam->GetWhiteBalanceCr(), cam->GetWhiteBalanceCrMin(), cam->GetWhiteBalanceCrMax());
  slider(kAvtBlue, cam->GetWhiteBalanceCb(), cam->GetWhiteBalanceCbMin(), cam->GetWhiteBalanceCbMax());
  slider(kAvtBrightness, cam->GetBrightness(), cam->GetBrightnessMin(), cam->GetBrightnessMax());
  UpdateAvtShutterRange();
  // Gamma 0 selects entry 1 and gamma 1 selects entry 2.
  if (auto* gamma = dynamic_cast<CZQMCustomEnumItem*>(FindItem(kAvtGamma))) gamma->SetEnum(int(cam->GetGamma()) + 1);
  if (m_bStingray) slider(kAvtSharpness, cam->GetSharpness(), cam->GetSharpnessMin(), cam->GetSharpnessMax());
  if (m_bStingray || m_bPike) {
    slider(kAvtSaturation, cam->GetSaturation(), cam->GetSaturationMin(), cam->GetSaturationMax());
    slider(kAvtHue, cam->GetHue(), cam->GetHueMin(), cam->GetHueMax());
  }
}

// Does for PGR cameras what UpdateAvtItems does for AVT ones, but also rewrites the help texts
// with the limits the camera reports. Returns without touching a row if the source has no PGR
// camera.
void CPropWndRec::UpdatePgrItems() {
  VideoSource* s = g_pVideoSources[m_nSourceIndex].load();
  PgrCamera* cam = s ? s->GetPgrCamera() : nullptr;
  if (!cam) return;
  if (CZQMPropertyGridItem* cat = FindItem(kPgrCategory))
    cat->SetCaption(QStringLiteral("%1 (SN %2)").arg(s->GetName()).arg(s->GetCameraId()));
  // The help argument is a printf format that receives lo and hi as two ints, so a new text must
  // use %d in that order. Limits of 0 and 12 give "Adjusts camera gain from 0 up to 12."
  auto slider = [this](uint32_t id, int value, int lo, int hi, const char* help) {
    auto* sl = dynamic_cast<CZQMCustomSliderItem*>(FindItem(id));
    if (!sl) return;
    sl->SetRange(lo, hi);
    sl->SetFloatRange(float(lo), float(hi));
    sl->SetFloatValue(float(value));
    if (help) sl->SetDescription(QString::asprintf(help, lo, hi));
  };
  slider(kPgrGain, cam->GetGain(), cam->GetGainMin(), cam->GetGainMax(), "Adjusts camera gain from %d up to %d.");
  const bool autoBrightness = cam->GetAutoBrightness();
  if (auto* ab = dynamic_cast<CZQMCustomCheckBoxItem*>(FindItem(kPgrAutoBrightness))) ab->SetCheck(autoBrightness);
  // The slider is hidden while the camera sets brightness itself; OnCameraItem makes the same
  // switch when the user ticks the box.
  ShowItem(kPgrBrightness, !autoBrightness);
  slider(kPgrBrightness, cam->GetBrightness(), cam->GetBrightnessMin(), cam->GetBrightnessMax(),
         "Adjusts camera brightness from %d up to %d.");
  if (!m_bFireflyMono) {
    slider(kPgrRed, cam->GetWhiteBalanceRed(), cam->GetWhiteBalanceMin(), cam->GetWhiteBalanceMax(),
           "Adjusts camera white balance red value from %d up to %d.");
    // Red and blue share one pair of limits. The null help leaves the blue row with the
    // description it was built with.
    slider(kPgrBlue, cam->GetWhiteBalanceBlue(), cam->GetWhiteBalanceMin(), cam->GetWhiteBalanceMax(), nullptr);
  }
  UpdatePgrShutterRange();
}

void CPropWndRec::UpdateAvtShutterRange() {
  VideoSource* s = g_pVideoSources[m_nSourceIndex].load();
  AvtCamera* cam = s ? s->GetAvtCamera() : nullptr;
  auto* shutter = dynamic_cast<CZQMCustomShutterSliderItem*>(FindItem(kAvtShutter));
  if (!cam || !shutter) return;
  // The AVT camera counts shutter time in microseconds and the row shows milliseconds, so a
  // maximum of 20000 becomes 20.0. OnCameraItem converts back through ShutterMicros.
  const float maxMs = float(cam->GetShutterMax()) / 1000.0f;
  shutter->SetMaximum(maxMs);
  // Only the upper limit in this text comes from the camera; the lower one is a constant.
  shutter->SetDescription(
      QString::asprintf("Adjusts camera shutter speed from %.3f up to %.3f milliseconds.", 0.032, double(maxMs)));
  shutter->SetValue(float(cam->GetShutter()) / 1000.0f);
  RedrawGrid();
}

void CPropWndRec::UpdatePgrShutterRange() {
  VideoSource* s = g_pVideoSources[m_nSourceIndex].load();
  PgrCamera* cam = s ? s->GetPgrCamera() : nullptr;
  auto* shutter = dynamic_cast<CZQMCustomShutterSliderItem*>(FindItem(kPgrShutter));
  if (!cam || !shutter) return;
  // These values are used as milliseconds without conversion, unlike the AVT ones, and
  // OnCameraItem hands the row's value back to the PGR camera equally unchanged.
  const float lo = cam->GetShutterMin(), hi = cam->GetShutterMax();
  shutter->SetMaximum(hi);
  shutter->SetDescription(
      QString::asprintf("Adjusts camera shutter speed from %.3f up to %.3f milliseconds.", double(lo), double(hi)));
  shutter->SetValue(cam->GetShutter());
  RedrawGrid();
}

// Writes one changed row to the camera and then resaves the settings sections for this source. IDs
// up to kAvtHue go to the AVT camera and higher ones to the PGR camera; if the source has no
// camera of that type, nothing is written or saved.
void CPropWndRec::OnCameraItem(CZQMPropertyGridItem* item) {
  VideoSource* s = g_pVideoSources[m_nSourceIndex].load();
  const uint32_t id = item->GetID();
  // Each cast is null when the row is of another type, and every case tests the one it uses. The 0
  // that v gets for a non-slider row is therefore never sent.
  const auto* slider = dynamic_cast<CZQMCustomSliderItem*>(item);
  const auto* check = dynamic_cast<CZQMCustomCheckBoxItem*>(item);
  const int v = slider ? Trunc(slider->GetFloatValue()) : 0;
  if (id <= kAvtHue) {
    AvtCamera* cam = s ? s->GetAvtCamera() : nullptr;
    if (!cam) return;
    switch (id) {
      case kAvtGain:
        // Manual gain is not written while the camera controls gain itself. Brightness and the two
        // balance values below follow the same rule with their own automatic modes.
        if (slider && !cam->GetAutoGain()) cam->SetGain(uint32_t(v));
        break;
      case kAvtBrightness:
        if (slider && !cam->GetAutoBrightness()) cam->SetBrightness(uint32_t(v));
        break;
      case kAvtAutoWb:
        if (check) {
          cam->SetAutoWhiteBalance(check->GetCheck());
          ShowItem(kAvtRed, !check->GetCheck());
          ShowItem(kAvtBlue, !check->GetCheck());
        }
        break;
      case kAvtBlue:
        if (slider && !cam->GetAutoWhiteBalance()) cam->SetWhiteBalanceCb(uint32_t(v));
        break;
      case kAvtRed:
        if (slider && !cam->GetAutoWhiteBalance()) cam->SetWhiteBalanceCr(uint32_t(v));
        break;
      case kAvtShutter:
        if (auto* sh = dynamic_cast<CZQMCustomShutterSliderItem*>(item)) cam->SetShutter(ShutterMicros(sh->GetValue()));
        break;
      case kAvtGamma:
        // The clamp covers an enum row with nothing selected: an entry number of 0 would give -1,
        // which turns into 4294967295 as an unsigned value.
        if (auto* e = dynamic_cast<CZQMCustomEnumItem*>(item)) cam->SetGamma(uint32_t(std::max(0, e->GetEnum() - 1)));
        break;
      case kAvtSharpness:
        if (slider) cam->SetSharpness(uint32_t(v));
        break;
      case kAvtSaturation:
        if (slider) cam->SetSaturation(uint32_t(v));
        break;
      case kAvtHue:
        if (slider) cam->SetHue(uint32_t(v));
        break;
      // Numbers inside the dispatch range that have no row, such as 523, leave here so that
      // nothing is resaved for them.
      default: return;
    }
    // OnCopySettingsToAllSources saves the same three tags for each target, so a tag added for AVT
    // settings belongs in both places.
    for (uint16_t tag : {10007, 10040, 10048}) ResaveSection(tag, m_nSourceIndex);
    return;
  }
  PgrCamera* cam = s ? s->GetPgrCamera() : nullptr;
  if (!cam) return;
  switch (id) {
    case kPgrGain:
      if (slider) cam->SetGain(v);
      break;
    case kPgrAutoBrightness:
      if (check) {
        cam->SetAutoBrightness(check->GetCheck());
        ShowItem(kPgrBrightness, !check->GetCheck());
      }
      break;
    case kPgrBrightness:
      if (slider && !cam->GetAutoBrightness()) cam->SetBrightness(v);
      break;
    case kPgrRed:
      if (slider) cam->SetWhiteBalanceRed(v);
      break;
    case kPgrBlue:
      if (slider) cam->SetWhiteBalanceBlue(v);
      break;
    case kPgrShutter:
      if (auto* sh = dynamic_cast<CZQMCustomShutterSliderItem*>(item)) cam->SetShutter(sh->GetValue());
      break;
    default: return;
  }
  // PGR settings are kept under their own tags, separate from the AVT ones above.
  for (uint16_t tag : {10079, 10081}) ResaveSection(tag, m_nSourceIndex);
}

// ---- Copy Settings to All Sources ----

bool CPropWndRec::IsCopySettingsEnabled() const {
  // Copying needs camera mode and is refused when exactly one camera is active, as there would be
  // nothing to copy to.
  if (g_SourceMode.load() != ZQM_VIDEO_SRC_CAMERAS || g_ActiveCameraCount == 1) return false;
  // Recordings keep the settings they started with.
  return !IsAnySourceRecordingOrArmed() && !AreAllSourcesRecordingNow();
}

// Decides only whether a menu opens. In file mode with several slots it does open, but its entry
// is greyed out because IsCopySettingsEnabled requires camera mode.
bool CPropWndRec::HasContextMenu() const {
  const int mode = g_SourceMode.load();
  if (mode == ZQM_VIDEO_SRC_CAMERAS) return g_NumSourceSlots > 1 && DetectedCameraCount > 1;
  return mode == ZQM_VIDEO_SRC_FILES && g_NumSourceSlots > 1;
}

void CPropWndRec::OnCopySettingsToAllSources() {
  VideoSource* own = g_pVideoSources[m_nSourceIndex].load();
  AvtCamera* from = own ? own->GetAvtCamera() : nullptr;
  // Only an AVT camera can be the origin of a copy. The enabled test is made again here, so the
  // rule holds for any caller and not just for the menu.
  if (!from || !IsCopySettingsEnabled()) return;
  std::vector<int> targets;
  // Both limits are needed: the slot count says how many are in use, and kMaxSourceSlots keeps the
  // index inside the arrays. This source, empty slots and sources without an AVT camera are passed
  // over.
  for (int i = 0; i < g_NumSourceSlots && i < kMaxSourceSlots; ++i) {
    if (i == m_nSourceIndex) continue;
    VideoSource* s = g_pVideoSources[i].load();
    AvtCamera* cam = s ? s->GetAvtCamera() : nullptr;
    if (!cam) continue;
    // A running camera is stopped while its settings are written. The state is remembered so that
    // a camera that was switched off is not started afterwards.
    const bool on = g_CameraSwitches[i].load() != 0;
    if (on) cam->StopCapture();
    cam->SetGain(from->GetGain());
    cam->SetWhiteBalanceCr(from->GetWhiteBalanceCr());
    cam->SetWhiteBalanceCb(from->GetWhiteBalanceCb());
    cam->SetAutoWhiteBalance(from->GetAutoWhiteBalance());
    cam->SetBrightness(from->GetBrightness());
    cam->SetAutoBrightness(from->GetAutoBrightness());
    cam->SetShutter(from->GetShutter());
    cam->SetGamma(from->GetGamma());
    cam->SetSharpness(from->GetSharpness());
    cam->SetSaturation(from->GetSaturation());
    cam->SetHue(from->GetHue());
    if (on) cam->StartCapture();
    // The target's pane still shows the old values, so it is refilled from its camera, provided
    // that slot has a pane.
    if (g_pPropWndRec[i]) g_pPropWndRec[i]->RebuildGrid();
    targets.push_back(i);
  }
  // The copied values reach the overlay too, so a reload finds them.
  for (int i : targets)
    for (uint16_t tag : {10007, 10040, 10048}) ResaveSection(tag, i);
  // Slots count from 0 but the message counts from 1, so slot 0 is reported as camera 1.
  PaneReport(kSourcePaneLocation, "C199",
             QString::asprintf("Camera settings for camera %d have been applied to all available cameras",
                               m_nSourceIndex + 1));
}

void CPropWndRec::contextMenuEvent(QContextMenuEvent* e) {
  if (!HasContextMenu()) return;
  QMenu menu(this);
  QAction* copy = menu.addAction(QStringLiteral("Copy Settings to All Sources"));
  copy->setEnabled(IsCopySettingsEnabled());
  // exec blocks until the menu closes and returns null if it is dismissed, which never equals
  // copy, so nothing is copied in that case.
  if (menu.exec(e->globalPos()) == copy) OnCopySettingsToAllSources();
}
