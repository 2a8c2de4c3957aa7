// The source pane's DVR overlays (600) and sync outputs (650). Visibility of
// both texts, the timecode format, the frame number and the three sync
// settings are the same on every source.
#include <cmath>
#include <mutex>

#include "engine/SourceEngine.h"
#include "panes/PropPanes.h"
#include "panes/SourcePaneHost.h"
#include "panes/SourcePaneItems.h"

using namespace paneitems;

namespace {


// The Build methods give these ids to the rows, FindItem looks rows up by them, and the handlers
// switch on them. The two corner ids have no case in CommonValue because a corner, like a text
// colour, belongs to its own source and is not spread.
enum : uint32_t {
  kFileNameGroup = 604, kFileNameShown = 605, kFileNameCorner = 606, kTimecodeGroup = 607, kTimecodeShown = 608,
  kTimecodeCorner = 609, kTimecodeFormat = 610, kFrameNumber = 611,
  kSyncPulse = 651, kPulseInterval = 652, kRecordLevel = 653,
};

// While a change goes to the other sources, their panes' handlers only
// take the value: the first handler does the spreading and the re-saves.
bool g_bSpreading = false;

// The common value of one item on an engine (read and written under its lock).
int CommonValue(SourceEngine* e, uint32_t id) {
  // Check box settings come back as 0 or 1, so one int comparison serves each kind of row. An id
  // without a case gives 0 on whichever engine is asked, which would pass for agreement between
  // sources.
  switch (id) {
    case kFileNameShown: return e->GetFilenameVisible();
    case kTimecodeShown: return e->GetTimecodeVisible();
    case kTimecodeFormat: return e->GetTimecodeFormat();
    case kFrameNumber: return e->GetFrameNumberVisible();
    case kSyncPulse: return e->GetOutputSyncPulse();
    case kPulseInterval: return e->GetSyncPulseFrameInterval();
    case kRecordLevel: return e->GetOutputRecordLevel();
    default: return 0;
  }
}

// Takes the form that CommonValue returns, so a value read from one engine can be written to
// another unchanged. For the pulse interval that is the engine's number, one less than the slider
// shows.
void SetCommonValue(SourceEngine* e, uint32_t id, int v) {
  switch (id) {
    case kFileNameShown: e->SetFilenameVisible(v != 0); break;
    case kTimecodeShown: e->SetTimecodeVisible(v != 0); break;
    case kTimecodeFormat: e->SetTimecodeFormat(v); break;
    case kFrameNumber: e->SetFrameNumberVisible(v != 0); break;
    case kSyncPulse: e->SetOutputSyncPulse(v != 0); break;
    case kPulseInterval: e->SetSyncPulseFrameInterval(v); break;
    case kRecordLevel: e->SetOutputRecordLevel(v != 0); break;
    default: return;
  }
  // The overlays are drawn into the file frame: it is read again.
  if (id == kFileNameShown || id == kTimecodeShown || id == kTimecodeFormat || id == kFrameNumber)
    e->RequestFileFrameRefresh();
}

CZQMCustomColorCheckBoxItem* NewColorCheck(const char* caption) {
  return new CZQMCustomColorCheckBoxItem(QString::fromUtf8(caption));
}

}  // namespace

// Creates the rows only. UpdateDvrItems fills in the engine's values and decides which rows are
// visible.
void CPropWndRec::BuildDvrCategory() {
  CZQMPropertyGridCategory* cat = m_pGrid->AddCategory(QStringLiteral("DVR"));
  cat->SetID(kDvrCategory);
  cat->SetDescription(QStringLiteral("Digital video recording settings"));
  // The enum value of the chosen entry goes to the engine's location setters unconverted, so this
  // list has to stay in step with the engine's corner numbers.
  const auto corners = {"Upper Left", "Upper Right", "Lower Right", "Lower Left"};
  CZQMPropertyGridItem* name = Add(cat, Plain("File Name"), kFileNameGroup, "File name string.", kHighlight);
  Add(name, NewColorCheck("In Video"), kFileNameShown,
      "If selected, AVI file name is displayed in a corner of the video using the color selected.", kHighlight);
  Add(name, Enum("Location", corners), kFileNameCorner,
      "Choose a location for the filename display within the video window.", kHighlight);
  name->Expand();
  CZQMPropertyGridItem* tc = Add(cat, Plain("Timecode"), kTimecodeGroup, "Timecode string.", kHighlight);
  Add(tc, NewColorCheck("In Video"), kTimecodeShown,
      "If selected, elapsed time - since the last recording started - is displayed in a corner of the video using "
      "the color selected.",
      kHighlight);
  Add(tc, Enum("Location", corners), kTimecodeCorner,
      "Choose a location for the timecode display within the video window.", kHighlight);
  Add(tc, Enum("Format", {"SSSSS.SSSSSS", "HH:MM:SS.SSS"}), kTimecodeFormat, "Choose timecode display format.",
      kHighlight);
  Add(tc, new CZQMCustomCheckBoxItem(QStringLiteral("Frame Number")), kFrameNumber,
      "If selected, current frame number is displayed together with the timecode.", kHighlight);
  tc->Expand();
  cat->Expand();
}

void CPropWndRec::BuildSyncCategory() {
  CZQMPropertyGridCategory* cat = m_pGrid->AddCategory(QStringLiteral("Sync Outputs"));
  cat->SetID(kSyncCategory);
  cat->SetDescription(QStringLiteral("Settings for digital sync outputs."));
  auto* pulse = new CZQMCustomCheckBoxItem(QStringLiteral("Sync Pulse"));
  // A starting state only: UpdateSyncItems replaces it with the engine's value.
  pulse->SetCheck(true);
  Add(cat, pulse, kSyncPulse, "If selected the output sync clock will be provided every Nth frame.");
  // The slider runs from 1 to 100 while the engine's interval is one lower, 0 to 99. OnSyncItem
  // subtracts the one and UpdateSyncItems adds it back.
  Add(cat, Slider("Frames between Pulses", 1, 100, 1.f, 100.f, 10), kPulseInterval,
      "Number of frames between output sync clock pulses.");
  Add(cat, new CZQMCustomCheckBoxItem(QStringLiteral("Record Level")), kRecordLevel,
      "If selected the output level signal will be during recording.");
  cat->Expand();
}

// Copies the values under a single hold of the engine's lock and fills the grid after releasing
// it, so the rows show one consistent state and grid work does not hold up the engine. Without an
// engine the rows keep what they had.
void CPropWndRec::UpdateDvrItems() {
  SourceEngine* e = Engine();
  if (!e) return;
  bool avi, tcShown, fnShown, frameNo;
  int tcCorner, tcFormat, fnCorner, width;
  uint8_t tc[3], fn[3];
  {
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    avi = e->GetOutputAvi();
    tcShown = e->GetTimecodeVisible();
    fnShown = e->GetFilenameVisible();
    frameNo = e->GetFrameNumberVisible();
    tcCorner = e->GetTimecodeLocation();
    tcFormat = e->GetTimecodeFormat();
    fnCorner = e->GetFilenameLocation();
    width = e->GetFrameWidth();
    e->GetTimecodeColor(tc[0], tc[1], tc[2]);
    e->GetFilenameColor(fn[0], fn[1], fn[2]);
  }
  // The corner can be chosen from a frame width of 640 upwards: at 640 both Location rows show, at
  // 320 both are hidden. The corner held by the engine is not changed by this.
  const bool wide = width >= 640;
  ShowItem(kFileNameGroup, avi);
  // A null from FindItem stays null through dynamic_cast, so a row that is not in the grid is
  // simply skipped.
  if (auto* c = dynamic_cast<CZQMCustomColorCheckBoxItem*>(FindItem(kTimecodeShown))) {
    c->SetColor(tc[0], tc[1], tc[2]);
    c->SetCheck(tcShown);
  }
  if (auto* c = dynamic_cast<CZQMCustomEnumItem*>(FindItem(kTimecodeCorner))) c->SetEnum(tcCorner);
  ShowItem(kTimecodeCorner, wide);
  if (auto* c = dynamic_cast<CZQMCustomEnumItem*>(FindItem(kTimecodeFormat))) c->SetEnum(tcFormat);
  ShowItem(kTimecodeFormat, avi);
  if (auto* c = dynamic_cast<CZQMCustomCheckBoxItem*>(FindItem(kFrameNumber))) c->SetCheck(frameNo);
  if (auto* c = dynamic_cast<CZQMCustomColorCheckBoxItem*>(FindItem(kFileNameShown))) {
    c->SetColor(fn[0], fn[1], fn[2]);
    c->SetCheck(fnShown);
  }
  if (auto* c = dynamic_cast<CZQMCustomEnumItem*>(FindItem(kFileNameCorner))) c->SetEnum(fnCorner);
  ShowItem(kFileNameCorner, wide);
}

void CPropWndRec::UpdateSyncItems() {
  SourceEngine* e = Engine();
  if (!e) return;
  bool pulse, level;
  int interval;
  {
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    pulse = e->GetOutputSyncPulse();
    level = e->GetOutputRecordLevel();
    interval = e->GetSyncPulseFrameInterval();
  }
  if (auto* c = dynamic_cast<CZQMCustomCheckBoxItem*>(FindItem(kSyncPulse))) c->SetCheck(pulse);
  if (auto* c = dynamic_cast<CZQMCustomCheckBoxItem*>(FindItem(kRecordLevel))) c->SetCheck(level);
  // An engine interval of 9 is shown as 10.
  if (auto* s = dynamic_cast<CZQMCustomSliderItem*>(FindItem(kPulseInterval))) s->SetFloatValue(float(interval + 1));
}

// A changed row is one of three cases: a click on a text's colour, a corner, or a common setting.
// Colour and corner change this source alone, while a common setting also goes to the others
// through PropagateDvrSetting. The re-save comes last, when the engines already hold the new
// value.
void CPropWndRec::OnDvrItem(CZQMPropertyGridItem* item) {
  SourceEngine* e = Engine();
  if (!e) return;
  const uint32_t id = item->GetID();
  auto* colour = dynamic_cast<CZQMCustomColorCheckBoxItem*>(item);
  if ((id == kFileNameShown || id == kTimecodeShown) && colour && colour->IsColorClicked()) {
    // The same row reports ticks and colour clicks, so the flag is cleared before anything else,
    // or a later tick could be taken for a colour click.
    colour->SetColorClicked(false);
    uint8_t rgb[3];
    {
      std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
      if (id == kFileNameShown)
        e->GetFilenameColor(rgb[0], rgb[1], rgb[2]);
      else
        e->GetTimecodeColor(rgb[0], rgb[1], rgb[2]);
    }
    // The dialog runs without the engine's lock, as the user may keep it open for long. rgb goes
    // in as the current colour and comes back as the choice.
    const PropPaneHost& host = GetPropPaneHost();
    if (host.chooseColor && host.chooseColor(this, rgb)) {
      {
        std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
        if (id == kFileNameShown) {
          e->SetFilenameColor(rgb[0], rgb[1], rgb[2]);
          e->RenderFileNameOverlay();
        } else {
          e->SetTimecodeColor(rgb[0], rgb[1], rgb[2]);
        }
        e->RequestFileFrameRefresh();
      }
      colour->SetColor(rgb[0], rgb[1], rgb[2]);
    }
    ResaveSection(10009, m_nSourceIndex);
    return;
  }
  int value = 0;
  switch (id) {
    case kFileNameCorner:
    case kTimecodeCorner: {
      auto* en = dynamic_cast<CZQMCustomEnumItem*>(item);
      if (!en) return;
      // This lock ends with the braces of the case, so the re-save at the end of the method runs
      // without it.
      std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
      if (id == kFileNameCorner) {
        e->SetFilenameLocation(en->GetEnum());
        e->RenderFileNameOverlay();
      } else {
        e->SetTimecodeLocation(en->GetEnum());
      }
      break;
    }
    case kTimecodeFormat:
      if (auto* en = dynamic_cast<CZQMCustomEnumItem*>(item)) value = en->GetEnum();
      else return;
      break;
    case kFileNameShown:
    case kTimecodeShown:
    case kFrameNumber:
      if (auto* c = dynamic_cast<CZQMCustomCheckBoxItem*>(item)) value = c->GetCheck();
      else return;
      break;
    default: return;
  }
  if (id == kTimecodeFormat || id == kFileNameShown || id == kTimecodeShown || id == kFrameNumber) {
    {
      std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
      SetCommonValue(e, id, value);
    }
    // The frame number is displayed together with the timecode, so its row is enabled only while
    // the timecode is ticked and the timecode row is not read-only.
    if (id == kTimecodeShown) EnableRow(FindItem(kFrameNumber), value != 0 && !FindItem(kTimecodeShown)->GetReadOnly());
    // PropagateDvrSetting reads the value back from the engine, so it has to be stored there
    // first. A handler reached through a spread stops short of this, or the panes would go on
    // spreading to each other.
    if (!g_bSpreading) PropagateDvrSetting(id);
  }
  if (!g_bSpreading) ResaveSection(10009, m_nSourceIndex);
}

void CPropWndRec::OnSyncItem(CZQMPropertyGridItem* item) {
  SourceEngine* e = Engine();
  if (!e) return;
  const uint32_t id = item->GetID();
  int value;
  if (id == kPulseInterval) {
    auto* s = dynamic_cast<CZQMCustomSliderItem*>(item);
    if (!s) return;
    // A slider at 10 gives trunc(10 - 1) = 9 for the engine, and the lowest position, 1, gives 0.
    value = int(std::trunc(s->GetFloatValue() - 1.0f));
  } else if (id == kSyncPulse || id == kRecordLevel) {
    auto* c = dynamic_cast<CZQMCustomCheckBoxItem*>(item);
    if (!c) return;
    value = c->GetCheck();
  } else {
    return;
  }
  {
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    SetCommonValue(e, id, value);
  }
  if (g_bSpreading) return;
  PropagateDvrSetting(id);
  ResaveSection(10009, m_nSourceIndex);
}

// Reads the value from its own engine, then brings each differing engine and its pane into line.
// The engine locks are taken one after another, never two together, and each is released before a
// grid is touched.
void CPropWndRec::PropagateDvrSetting(uint32_t id) {
  SourceEngine* own = Engine();
  if (!own) return;
  int value;
  {
    std::lock_guard<platform::CriticalSection> lock(own->EngineLock());
    value = CommonValue(own, id);
  }
  // The flag has to be cleared after the loop. A return added inside the loop would leave it set,
  // and from then on no pane would spread a common setting.
  g_bSpreading = true;
  for (int i = 0; i < g_NumSourceSlots && i < kMaxSourceSlots; ++i) {
    if (i == m_nSourceIndex) continue;
    SourceEngine* e = EngineOf(i);
    if (!e) continue;
    {
      std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
      // A source that already agrees is skipped with its pane, which also spares it a needless
      // file frame refresh.
      if (CommonValue(e, id) == value) continue;
      SetCommonValue(e, id, value);
    }
    CPropWndRec* other = g_pPropWndRec[i];
    if (!other) continue;
    CZQMPropertyGridItem* item = other->FindItem(id);
    // The class of the row picks the setter. The slider needs the one added back, so an interval
    // of 9 goes in as 10.
    if (auto* c = dynamic_cast<CZQMCustomCheckBoxItem*>(item)) c->SetCheck(value != 0);
    else if (auto* en = dynamic_cast<CZQMCustomEnumItem*>(item)) en->SetEnum(value);
    else if (auto* s = dynamic_cast<CZQMCustomSliderItem*>(item)) s->SetFloatValue(float(value + 1));
    other->RedrawGrid();
  }
  g_bSpreading = false;
  ResaveDvrForAll(id);
}

// Compares the engines with source 0 and collects their slots. The first one that differs ends the
// method before anything is re-saved, and the re-saves run after the locks are released.
void CPropWndRec::ResaveDvrForAll(uint32_t id) {
  // Only once every source holds what source 0 holds.
  SourceEngine* first = EngineOf(0);
  if (!first) return;
  int reference;
  {
    std::lock_guard<platform::CriticalSection> lock(first->EngineLock());
    reference = CommonValue(first, id);
  }
  std::vector<int> sources;
  for (int i = 0; i < g_NumSourceSlots && i < kMaxSourceSlots; ++i) {
    SourceEngine* e = EngineOf(i);
    if (!e) continue;
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    if (CommonValue(e, id) != reference) return;
    sources.push_back(i);
  }
  // The pane's own source is left out because the handler that started the spread re-saves it
  // afterwards.
  for (int i : sources)
    if (i != m_nSourceIndex) ResaveSection(10009, i);
}
