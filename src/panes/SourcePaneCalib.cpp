// The source pane's calibration section (700) and the start and end of a
// bar adjustment in the video. Use of calibration and the units are the
// same on every source; type, bars and lengths are per source.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "panes/PropPanes.h"
#include "panes/SourcePaneHost.h"
#include "panes/SourcePaneItems.h"

using namespace paneitems;

namespace {

// The same numbers appear as literals in SetItemsEnabled and OnItemValueChanged, so renumbering
// here means changing those as well. OnCalibType also relies on the IDs from kHorizFactor to
// kVertActual being consecutive.
enum : uint32_t {
  kUse = 701, kUnits = 702, kBarsType = 703, kColor = 704, kGlobalFactor = 705, kGlobalSize = 706, kGlobalPixels = 707,
  kGlobalActual = 708, kHorizFactor = 709, kHorizSize = 710, kHorizPixels = 711, kHorizActual = 712,
  kVertFactor = 713, kVertSize = 714, kVertPixels = 715, kVertActual = 716,
};

// Makes the row that starts a bar adjustment when its colour is clicked. The pale blue is its
// resting colour: StartBarAdjustment replaces it with the bar's colour and puts the earlier one
// back at the end.
CZQMCustomColorCheckBoxItem* AdjustSwatch() {
  auto* a = new CZQMCustomColorCheckBoxItem(QStringLiteral("Video (pixel)"));
  a->SetShowCheckBox(false);
  a->SetIndent(true);
  a->SetColorText(QStringLiteral("Adjust"));
  a->SetColor(220, 233, 255);
  return a;
}

// Accepts lengths from 1 to 1000. The caption says centimetres only until WriteCalibrationTexts
// sets it to the units in use.
CZQMCustomEditFloatGridItem* LengthEdit() {
  return new CZQMCustomEditFloatGridItem(QStringLiteral("Actual (cm)"), 1.0, 1000.0, 7);
}

bool InFileMode() { return g_SourceMode.load() == ZQM_VIDEO_SRC_FILES; }

}  // namespace

// Builds the rows for one bar and for two bars side by side; OnCalibType later shows only the
// groups that fit the chosen type. No values are set here, as UpdateCalibrationItems fills them
// from the engine.
void CPropWndRec::BuildCalibrationCategory() {
  CZQMPropertyGridCategory* cat = m_pGrid->AddCategory(QStringLiteral("Calibration"));
  cat->SetID(kCalibCategory);
  cat->SetDescription(QStringLiteral("Calibration settings"));
  Add(cat, new CZQMCustomCheckBoxItem(QStringLiteral("Use Calibration")), kUse,
      "If selected current calibration factors will be used.", kHighlight);
  Add(cat, Enum("Units", {"cm", "in."}), kUnits, "Choose calibration units (centimeters or inches).", kHighlight);
  Add(cat, Enum("Type", {"One-Bar", "Two-Bar"}), kBarsType, "Choose calibration type (number of calibration bars).",
      kHighlight);
  auto* colour = new CZQMCustomColorCheckBoxItem(QStringLiteral("Color"));
  colour->SetShowCheckBox(false);
  Add(cat, colour, kColor, "Color for the reference bar(s).", kHighlight);
  struct Group {
    uint32_t factor, size, pixels, actual;
    const char *caption, *factorHelp, *sizeHelp, *pixelsHelp, *actualHelp;
  };
  // One entry for each bar: the single one, the horizontal one and the vertical one. The loop
  // below gives each the same four rows, so a difference between bars has to be expressed in this
  // table.
  const Group groups[] = {
      {kGlobalFactor, kGlobalSize, kGlobalPixels, kGlobalActual, "Global Factor", "Factor of global calibration.",
       "Size of the reference bar.",
       "Size of the reference bar in pixels. Use right mouse click to exit adjustment mode.",
       "Adjusts actual size of the reference bar in selected units (centimeters or inches)."},
      {kHorizFactor, kHorizSize, kHorizPixels, kHorizActual, "Horizontal Factor", "Horizontal calibration value.",
       "Size of the horizontal reference bar.",
       "Size of the horizontal reference bar in pixels. Use right mouse click to exit adjustment mode.",
       "Adjusts actual length of the horizontal reference bar in selected units (centimeters or inches)."},
      {kVertFactor, kVertSize, kVertPixels, kVertActual, "Vertical Factor", "Vertical calibration value.",
       "Size of the vertical reference bar.",
       "Size of the vertical reference bar in pixels. Use right mouse click to exit adjustment mode.",
       "Adjusts actual length of the vertical reference bar in selected units (centimeters or inches)."},
  };
  for (const Group& g : groups) {
    // Add returns the new row, which then serves as parent for the next level: the size row hangs
    // under the factor row, and the pixel and length rows hang under the size row. Parents must
    // therefore be added first.
    CZQMPropertyGridItem* factor = Add(cat, Plain(g.caption), g.factor, g.factorHelp, kHighlight);
    CZQMPropertyGridItem* size = Add(factor, Plain("Reference Size"), g.size, g.sizeHelp, kHighlight);
    Add(size, AdjustSwatch(), g.pixels, g.pixelsHelp, kHighlight);
    Add(size, LengthEdit(), g.actual, g.actualHelp, kHighlight);
    size->Expand();
    factor->Expand();
  }
  cat->Expand();
}

// Copies all the numbers out of the engine under one lock, so they belong to the same state, and
// writes the rows after releasing it. It changes nothing in the engine and can be called after any
// calibration change.
void CPropWndRec::WriteCalibrationTexts(bool fiveDecimals) {
  SourceEngine* e = Engine();
  if (!e) return;
  double h, v, one, horiz, vert;
  int units, pxOne, pxH, pxV;
  {
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    h = e->GetHorizScale();
    v = e->GetVertScale();
    one = e->GetOneBarNumUnits();
    horiz = e->GetTwoBarNumHorizUnits();
    vert = e->GetTwoBarNumVertUnits();
    units = e->GetCalibUnits();
    pxOne = e->GetOneBarPixelLength();
    pxH = e->GetHorizBarPixelLength();
    pxV = e->GetVertBarPixelLength();
  }
  const bool inches = units == ZQM_CalibrDirectView::kInches;
  // The flag matters only for centimetres; inches always get two decimals. A factor of 0.03125
  // shows as "0.03 cm/pixel" normally and as "0.03125 cm/pixel" with the flag set.
  const char* format = inches ? "%.2f in./pixel" : fiveDecimals ? "%.5f cm/pixel" : "%.2f cm/pixel";
  const auto text = [&](uint32_t id, const QString& value) {
    if (CZQMPropertyGridItem* item = FindItem(id)) item->SetValue(value);
  };
  // The single bar has no scale of its own here: its factor row shows the horizontal scale, the
  // same number as the horizontal row.
  text(kGlobalFactor, QString::asprintf(format, h));
  text(kHorizFactor, QString::asprintf(format, h));
  text(kVertFactor, QString::asprintf(format, v));
  const QString caption = inches ? QStringLiteral("Actual (in.)") : QStringLiteral("Actual (cm)");
  const std::pair<uint32_t, double> lengths[] = {{kGlobalActual, one}, {kHorizActual, horiz}, {kVertActual, vert}};
  // The caption is changed together with the value, so a length is never shown under the wrong
  // unit.
  for (const auto& [id, length] : lengths)
    if (CZQMPropertyGridItem* item = FindItem(id)) {
      item->SetCaption(caption);
      item->SetValue(QString::asprintf("%.2f", length));
    }
  text(kGlobalPixels, QString::number(pxOne));
  text(kHorizPixels, QString::number(pxH));
  text(kVertPixels, QString::number(pxV));
}

// Fills the section from the engine, then runs the units and type handlers directly so that
// captions and visible rows follow. For this source those handlers find the engine already holding
// the value and leave its events alone.
void CPropWndRec::UpdateCalibrationItems() {
  SourceEngine* e = Engine();
  if (!e) return;
  bool use;
  int units, type;
  uint8_t rgb[3];
  {
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    use = e->GetUseCalib();
    units = e->GetCalibUnits();
    type = e->GetCalibType();
    e->GetCalibrationBarColor(rgb);
  }
  if (auto* c = dynamic_cast<CZQMCustomCheckBoxItem*>(FindItem(kUse))) c->SetCheck(use);
  if (CZQMPropertyGridItem* cat = FindItem(kCalibCategory))
    cat->SetCaption(use ? QStringLiteral("Calibrated") : QStringLiteral("Calibration"));
  if (auto* u = dynamic_cast<CZQMCustomEnumItem*>(FindItem(kUnits))) {
    // Enum entries count from 1: centimetres is 1 and inches is 2. The handlers translate back the
    // same way.
    u->SetEnum(units == ZQM_CalibrDirectView::kInches ? 2 : 1);
    // OnCalibUnits goes through every source, so if another engine holds different units, this
    // refresh also brings that one into line.
    OnCalibUnits(u->GetEnum());
  }
  if (auto* t = dynamic_cast<CZQMCustomEnumItem*>(FindItem(kBarsType))) {
    t->SetEnum(type == ZQM_CalibrDirectView::kTwoBars ? 2 : 1);
    OnCalibType(t->GetEnum());
  }
  if (auto* c = dynamic_cast<CZQMCustomColorCheckBoxItem*>(FindItem(kColor))) c->SetColor(rgb[0], rgb[1], rgb[2]);
  WriteCalibrationTexts(false);
}

// Saves one section for this source and, in file mode, also passes the calibration on to the
// session the engine has open. The session part is skipped while a settings update is in progress.
void CPropWndRec::ResaveCalibration(uint16_t tag) {
  ResaveSection(tag, m_nSourceIndex);
  if (!InFileMode()) return;
  SourceEngine* e = Engine();
  const PropPaneHost& host = GetPropPaneHost();
  if (!e || !host.updateSessionCalibration || MainExperimentList().IsSettingsUpdateInProgress()) return;
  int session;
  {
    // Only the index is read under the lock; the host is called after it is released. A negative
    // index means there is no session to update.
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    session = e->GetSessionIndex();
  }
  if (session >= 0) host.updateSessionCalibration(session);
}

void CPropWndRec::RefreshDependentViews() {
  // The lock ends with this block, so the host callback below runs without holding it.
  if (SourceEngine* e = Engine()) {
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    e->ResetEventsAndOutputs();
  }
  const PropPaneHost& host = GetPropPaneHost();
  if (host.refreshDependentViews) host.refreshDependentViews(m_nSourceIndex);
}

void CPropWndRec::OnUseCalibration(bool checked) {
  SourceEngine* own = Engine();
  if (!own) return;
  {
    std::lock_guard<platform::CriticalSection> lock(own->EngineLock());
    // This early return also ends the chain between panes: when OnUseCalibration ticks the box in
    // another pane, that pane's handler finds nothing to change and stops here.
    if (own->GetUseCalib() == checked) return;
  }
  std::vector<int> changed;
  // With this source at index 2 of 4, the first pass handles only 2 and the second handles 0, 1
  // and 3, so changed becomes 2, 0, 1, 3.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < g_NumSourceSlots && i < kMaxSourceSlots; ++i) {
      // This source first, then every other.
      if ((pass == 0) != (i == m_nSourceIndex)) continue;
      SourceEngine* e = EngineOf(i);
      if (!e) continue;
      // Taken afresh for each engine and released at the end of the round, so two engine locks are
      // never held together.
      std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
      if (e->GetUseCalib() == checked) continue;
      e->SetUseCalib(checked);
      e->RecomputeCalibration();
      changed.push_back(i);
    }
  RefreshDependentViews();
  if (CZQMPropertyGridItem* cat = FindItem(kCalibCategory))
    cat->SetCaption(checked ? QStringLiteral("Calibrated") : QStringLiteral("Calibration"));
  // The panes are updated only after all engines have the new value. Ticking a box earlier could
  // run a handler whose engine still held the old one.
  for (int i : changed) {
    CPropWndRec* other = g_pPropWndRec[i];
    if (i == m_nSourceIndex || !other) continue;
    // Its handler finds its engine already holding the value.
    if (auto* c = dynamic_cast<CZQMCustomCheckBoxItem*>(other->FindItem(kUse))) c->SetCheck(checked);
    if (CZQMPropertyGridItem* cat = other->FindItem(kCalibCategory))
      cat->SetCaption(checked ? QStringLiteral("Calibrated") : QStringLiteral("Calibration"));
    other->RefreshDependentViews();
    other->RedrawGrid();
  }
  bool differs = false;
  // Compares every engine with the one in slot 0, reading each under its own lock. If slot 0 has
  // no engine, no comparison is made and differs stays false.
  if (SourceEngine* first = EngineOf(0)) {
    bool reference;
    {
      std::lock_guard<platform::CriticalSection> lock(first->EngineLock());
      reference = first->GetUseCalib();
    }
    for (int i = 1; i < g_NumSourceSlots && i < kMaxSourceSlots; ++i)
      if (SourceEngine* e = EngineOf(i)) {
        std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
        differs = differs || e->GetUseCalib() != reference;
      }
  }
  // The setting is common to all sources, so it is saved for all of them, and only once they
  // agree.
  if (!differs)
    for (int i = 0; i < g_NumSourceSlots && i < kMaxSourceSlots; ++i)
      if (EngineOf(i)) ResaveSection(10010, i);
  const PropPaneHost& host = GetPropPaneHost();
  // Sessions are recalculated as a job, which is not started while settings are being loaded or
  // refreshed.
  if (host.startAnalysisJob && !MainExperimentList().IsSettingsUpdateInProgress())
    host.startAnalysisJob(kUpdateAllSessionCalibrations);
}

// Units are shared, so the choice is applied to every source's engine. Entry 2 means inches and
// any other value is taken as centimetres.
void CPropWndRec::OnCalibUnits(int choice) {
  const int units = choice == 2 ? ZQM_CalibrDirectView::kInches : ZQM_CalibrDirectView::kCentimetres;
  std::vector<int> changed;
  for (int i = 0; i < g_NumSourceSlots && i < kMaxSourceSlots; ++i) {
    SourceEngine* e = EngineOf(i);
    if (!e) continue;
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    // Engines that already have these units are left out of changed, and the pane updates, saving
    // and job below all depend on that list.
    if (e->GetCalibUnits() == units) continue;
    e->SetCalibUnits(units);
    e->RecomputeCalibration();
    changed.push_back(i);
  }
  // Five decimals are shown only right after a real switch to centimetres. The next plain call of
  // WriteCalibrationTexts, for instance after a length edit, returns the factors to two.
  const bool fresh = units == ZQM_CalibrDirectView::kCentimetres && !changed.empty();
  WriteCalibrationTexts(fresh);
  // The events start afresh only when this source's units change: the pane
  // built again with the units the engine holds (a layout change) leaves
  // what they have counted.
  if (std::find(changed.begin(), changed.end(), m_nSourceIndex) != changed.end()) RefreshDependentViews();
  for (int i : changed) {
    CPropWndRec* other = g_pPropWndRec[i];
    if (i == m_nSourceIndex || !other) continue;
    if (auto* u = dynamic_cast<CZQMCustomEnumItem*>(other->FindItem(kUnits))) u->SetEnum(choice);
    other->WriteCalibrationTexts(fresh);
    other->RefreshDependentViews();
    other->RedrawGrid();
  }
  // The texts have been rewritten by this point, so a call that changes no engine still refreshes
  // this pane but saves nothing and starts no job.
  if (changed.empty()) return;
  for (int i = 0; i < g_NumSourceSlots && i < kMaxSourceSlots; ++i)
    if (EngineOf(i)) ResaveSection(10010, i);
  const PropPaneHost& host = GetPropPaneHost();
  if (host.startAnalysisJob && !MainExperimentList().IsSettingsUpdateInProgress())
    host.startAnalysisJob(kUpdateAllSessionCalibrationHeaders);
}

// Unlike the units, the type belongs to this source alone, so no other engine or pane is touched.
void CPropWndRec::OnCalibType(int choice) {
  SourceEngine* e = Engine();
  if (!e) return;
  const bool two = choice == 2;
  // One bar shows rows 705 to 708 and two bars show 709 to 716. Each ID is switched separately,
  // children included.
  for (uint32_t id : {kGlobalFactor, kGlobalSize, kGlobalPixels, kGlobalActual}) ShowItem(id, !two);
  for (uint32_t id = kHorizFactor; id <= kVertActual; ++id) ShowItem(id, two);
  bool changed;
  {
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    const int type = two ? ZQM_CalibrDirectView::kTwoBars : ZQM_CalibrDirectView::kOneBar;
    // The comparison has to come before SetCalibType, which would otherwise make the two always
    // equal. The calibration is recomputed in either case.
    changed = e->GetCalibType() != type;
    e->SetCalibType(type);
    e->RecomputeCalibration();
  }
  WriteCalibrationTexts(false);
  // As for the units: the type the engine holds already leaves the events.
  if (changed) {
    RefreshDependentViews();
    ResaveCalibration(10010);
  }
}

// Passes use, units and type to the handlers that UpdateCalibrationItems and the other panes also
// rely on, and deals with colour and bar lengths itself. Without an engine the edit is ignored.
void CPropWndRec::OnCalibrationItem(CZQMPropertyGridItem* item) {
  SourceEngine* e = Engine();
  if (!e) return;
  const uint32_t id = item->GetID();
  switch (id) {
    case kUse:
      if (auto* c = dynamic_cast<CZQMCustomCheckBoxItem*>(item)) OnUseCalibration(c->GetCheck());
      return;
    case kUnits:
      if (auto* u = dynamic_cast<CZQMCustomEnumItem*>(item)) OnCalibUnits(u->GetEnum());
      return;
    case kBarsType:
      if (auto* t = dynamic_cast<CZQMCustomEnumItem*>(item)) OnCalibType(t->GetEnum());
      return;
    case kColor: {
      auto* c = dynamic_cast<CZQMCustomColorCheckBoxItem*>(item);
      // The row also reports changes that are not clicks; only a click opens the colour chooser.
      if (!c || !c->IsColorClicked()) return;
      c->SetColorClicked(false);
      uint8_t rgb[3];
      {
        // The lock covers just the copy of the colour. It must not be held during chooseColor, or
        // the engine would be blocked for as long as the user takes to decide.
        std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
        e->GetCalibrationBarColor(rgb);
      }
      const PropPaneHost& host = GetPropPaneHost();
      // The array carries the current colour in and the chosen one out. If the chooser returns
      // false, the engine and the swatch keep what they had.
      if (host.chooseColor && host.chooseColor(this, rgb)) {
        {
          std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
          e->SetCalibrationBarColor(rgb[0], rgb[1], rgb[2]);
        }
        c->SetColor(rgb[0], rgb[1], rgb[2]);
      }
      ResaveCalibration(10010);
      return;
    }
    case kGlobalActual:
    case kHorizActual:
    case kVertActual: {
      bool ok = false;
      const double length = item->GetValue().toDouble(&ok);
      // Text that is not a number leaves the engine's length as it was, and nothing is recomputed
      // or saved.
      if (!ok) return;
      {
        std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
        if (id == kGlobalActual)
          e->SetOneBarNumUnits(length);
        else if (id == kHorizActual)
          e->SetTwoBarNumHorizUnits(length);
        else
          e->SetTwoBarNumVertUnits(length);
        e->RecomputeCalibration();
      }
      // Writes the length back from the engine, so an entry of 12.5 appears as "12.50", and the
      // factors follow the new length.
      WriteCalibrationTexts(false);
      RefreshDependentViews();
      // The single bar's length is saved under 10011 and both two-bar lengths under 10012, while
      // units, type and colour use 10010.
      ResaveCalibration(id == kGlobalActual ? 10011 : 10012);
      return;
    }
    default: return;
  }
}

// ---- bar adjustment ----

void CPropWndRec::StartBarAdjustment(int bar) {
  // Only one bar can be adjusted at a time in a pane; a further click during an adjustment does
  // nothing.
  if (m_pBarMode) return;
  SourceEngine* e = Engine();
  if (!e) return;
  const int mode = g_SourceMode.load();
  bool loaded;
  {
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    loaded = e->IsVideoFileLoaded();
  }
  // There must be a picture to place the bar on: any camera source will do, but in file mode a
  // video has to be loaded.
  if (!(mode == ZQM_VIDEO_SRC_CAMERAS || (mode == ZQM_VIDEO_SRC_FILES && loaded))) return;
  const PropPaneHost& host = GetPropPaneHost();
  if (!host.startBarAdjustment) return;
  const uint32_t swatchId = bar == 0 ? kGlobalPixels : bar == 1 ? kHorizPixels : kVertPixels;
  auto* swatch = dynamic_cast<CZQMCustomColorCheckBoxItem*>(FindItem(swatchId));
  if (!swatch) return;
  // The host keeps the two callbacks below and may call them after this pane is gone. The guarded
  // pointer then reads null and they return without using it.
  QPointer<CPropWndRec> self(this);
  // These three must be set before the host is called, because the callback that ends the
  // adjustment reads the row and its colour from them.
  m_nAdjustedBar = bar;
  m_nAdjustSwatch = swatchId;
  m_nSwatchColor = swatch->GetColor();
  m_pBarMode = host.startBarAdjustment(
      m_nSourceIndex, bar, [self] { if (self) self->OnBarMoved(); },
      [self] {
        if (!self) return;
        CPropWndRec* w = self.data();
        // The row is looked up again by its ID, not held by pointer, because the grid may have
        // been reset and built anew while the bar was being adjusted.
        auto* s = dynamic_cast<CZQMCustomColorCheckBoxItem*>(w->FindItem(w->m_nAdjustSwatch));
        if (s) {
          s->SetColorClicked(false);
          const uint32_t c = w->m_nSwatchColor;
          // The saved colour has red in the lowest byte, then green, then blue. The resting colour
          // 0xFFE9DC comes apart as 220, 233 and 255.
          s->SetColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
        }
        w->m_nAdjustedBar = -1;
        w->RedrawGrid();
        const PropPaneHost& h = GetPropPaneHost();
        // Saving waits until the adjustment ends; OnBarMoved only refreshes what is shown.
        if (h.saveExperimentSettings) h.saveExperimentSettings();
        if (InFileMode() && h.updateSessionCalibration)
          if (SourceEngine* en = w->Engine()) {
            int session;
            {
              std::lock_guard<platform::CriticalSection> lock(en->EngineLock());
              session = en->GetSessionIndex();
            }
            if (session >= 0) h.updateSessionCalibration(session);
          }
      });
  // If the host did not start an adjustment, the bar number is taken back and the swatch keeps its
  // colour.
  if (!m_pBarMode) {
    m_nAdjustedBar = -1;
    return;
  }
  uint8_t rgb[3];
  {
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    e->GetCalibrationBarColor(rgb);
  }
  // The swatch shows the bar's colour while the bar is adjusted.
  swatch->SetColor(rgb[0], rgb[1], rgb[2]);
}

// Called by the host while the bar is being moved. The engine already has the new pixel length, so
// the rows are read again from it and the dependent views are reset with it.
void CPropWndRec::OnBarMoved() {
  WriteCalibrationTexts(false);
  RefreshDependentViews();
  RedrawGrid();
}

// May be called when no adjustment is running, since deleting a null pointer does nothing.
void CPropWndRec::EndBarAdjustment() { delete m_pBarMode.data(); }
