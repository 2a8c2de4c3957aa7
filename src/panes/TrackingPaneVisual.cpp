// The tracking pane's "Visualizations" category: how the tracking results
// of the source are drawn over its video.
#include "app/ZorvUtil.h"
#include "arena/ZQM_Arena.h"
#include "experiments/ZQM_ExperimentList.h"
#include "panes/TrackingPaneInternal.h"
#include "panes/ZQMButtonItems.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMSliderItems.h"
#include "tracking/ZQM_VisualizStruct.h"
#include "video/VideoSourceTable.h"

using namespace trackingpane;

namespace {

// Ends without a space or full stop; each entry of kShapeEnds brings its own leading space and
// full stop, so the two can be joined directly.
const char* const kShapeHelp =
    "Shape of the point representing center of gravity of the tracked object or averaged center of gravity. "
    "Currently set to";
// Indexed by the engine's zero-based shape number, which is one less than the value the shape row
// holds. The order must match the choices added in BuildVisualizationItems.
const char* const kShapeEnds[5] = {" a cross-hair.", " a circle.", " a filled circle.", " a square.",
                                   " a filled square."};

// Bounds-checked access to the per-source table: a negative index, or one at or past
// kVisualizRowCount, gives null, and callers must test for it.
ZQM_VisualizStruct* RowOf(int source) {
  return source >= 0 && source < kVisualizRowCount ? &g_VisualizStruct[source] : nullptr;
}

// Takes the getter as a member pointer so that one helper serves every colour row. It takes no
// lock itself.
template <class Get>
void ReadColor(SourceEngine* e, Get get, uint8_t& r, uint8_t& g, uint8_t& b) {
  // Gives the three outputs a defined value, black, before the getter runs.
  r = g = b = 0;
  (e->*get)(r, g, b);
}

}  // namespace

// Creates the category and its rows, then leaves it expanded but hidden. The rows hold only their
// construction defaults at this point; RefreshVisualizationValues fills in the engine's settings.
void CPropWndTracker::BuildVisualizationCategory() {
  const int k = kVisualizationKind;
  CZQMPropertyGridCategory* cat =
      AddCategory(m_pGrid, k, QStringLiteral("Visualizations"),
                  QStringLiteral("Visualization settings for tracking. Applicable for all objects in this source."));
  BuildVisualizationItems(cat);
  cat->Expand();
  cat->SetHidden(true);
}

// Builds the row tree. The numbers from 1001 to 1024 tie a row to its code:
// RefreshVisualizationValues looks rows up by them and OnVisualizationItemChanged switches on
// them, so a number changed here must change in both.
void CPropWndTracker::BuildVisualizationItems(CZQMPropertyGridItem* cat) {
  const int k = kVisualizationKind;
  // Gives a new row its ID, help text and look before attaching it to the parent. It returns the
  // base item type, so rows that need their own setters, such as sliders and enums, are kept in a
  // separate variable first.
  auto add = [&](CZQMPropertyGridItem* parent, CZQMPropertyGridItem* item, int value, const QString& help, int index = 0) {
    item->SetID(Id(k, index, value));
    item->SetDescription(help);
    ApplyLook(item);
    parent->AddChildItem(item);
    return item;
  };
  auto check = [](const char* c) { return new CZQMCustomCheckBoxItem(QString::fromLatin1(c)); };
  auto color = [](const char* c) { return new CZQMCustomColorCheckBoxItem(QString::fromLatin1(c)); };
  auto* track = add(cat, new CZQMCustomGridItem(QStringLiteral("Track")), 1001, QStringLiteral("Track visualization settings"));
  track->SetFlags(0);
  // Two rows carry the caption "Connect Points" and both stand for the engine's single show-track
  // flag; this one adds a colour swatch. Center of Gravity, Contour and Fill Contour are paired in
  // the same way.
  add(track, color("Connect Points"), 1002,
      QStringLiteral("When checked, the trajectory of the tracked object will be shown using the color selected."));
  add(track, check("Connect Points"), 1003,
      QStringLiteral("When checked, the trajectory points of the tracked object(s) will be shown connected using the "
                     "color selected."));
  add(track, check("Show Points"), 1004,
      QStringLiteral("When checked, the trajectory points will be shown using the color and shape selected for the "
                     "center of gravity."))
      ->SetHidden(true);
  // Value 1 means the whole track and 2 a part of it; the refresh and the change handler both rely
  // on these numbers.
  auto* portion = new CZQMCustomEnumItem(QStringLiteral("Track Portion"), 1);
  portion->AddConstraint(QStringLiteral("Whole"), 1);
  portion->AddConstraint(QStringLiteral("Part"), 2);
  add(track, portion, 1005, QStringLiteral("To select whether the complete trajectory or some portion will be shown."));
  auto* points = new CZQMCustomSliderItem(QStringLiteral("Points to Show"), 30.0f, 300.0f, false);
  points->SetRange(30, 300);
  points->SetPageSize(10);
  add(track, points, 1006, QStringLiteral("Number of points in the track to show."));
  add(track, check("Static Zone Color"), 1007,
      QStringLiteral("When checked, the trajectory will be shown using the color of corresponding zone of interest."))
      ->SetHidden(true);
  track->Expand();
  add(cat, check("Show Connections"), 1010,
      QStringLiteral("If checked connections between tracking objects will be shown in the Video view."));
  add(cat, color("Tracking Window"), 1011,
      QStringLiteral("When checked, the tracking window around each tracked object will be shown."));
  auto* cog = new CZQMCustomColorCheckBoxButtonItem(QStringLiteral("Center of Gravity"));
  // Only source 0 gets the send button. The refresh tests for the same source before it touches
  // the button, so the two conditions must stay in step.
  if (m_nSourceIndex == 0) {
    cog->SetHasButton(true);
    cog->EnableButton(true);
    cog->SetButtonPushed(false);
    cog->SetButtonIconSize(15, 11);
    cog->SetButtonIcon(274);
    cog->SetButtonTooltip(QStringLiteral("Press to send coordinates of of the center gravidy to JQD file"));
  }
  add(cat, cog, 1012,
      QStringLiteral("When checked, center of gravity of the tracked object will be shown using the color selected."));
  add(cat, check("Center of Gravity"), 1013,
      QStringLiteral("When checked, center of gravity of the tracked object(s) will be shown using the color selected."));
  auto* avg = add(cat, color("Averaged Cent.Grav."), 1014,
                  QStringLiteral("When checked, the averaged center of gravity for LED or Marker objects will be shown."));
  // The LED rows share the value 1015 and are told apart by the index in their ID. Captions count
  // from 1 and indexes from 0, so "LED2 selected" has index 1.
  for (int i = 0; i < 3; ++i)
    add(avg, new CZQMCustomCheckBoxItem(QStringLiteral("LED%1 selected").arg(i + 1)), 1015,
        QStringLiteral("When checked, LED %1 is used in computation of the averaged center of gravity.").arg(i + 1), i);
  // Same scheme with value 1016: twelve marker rows with indexes 0 to 11.
  for (int i = 0; i < 12; ++i)
    add(avg, new CZQMCustomCheckBoxItem(QStringLiteral("Mrk%1 selected").arg(i + 1)), 1016,
        QStringLiteral("When checked, Marker %1 is used in computation of the averaged center of gravity.").arg(i + 1), i);
  auto* shape = new CZQMCustomEnumItem(QStringLiteral("Cent.Grav.Shape"), 1);
  // Each choice is numbered one above the count already present, so Cross-hair gets 1 and Filled
  // square gets 5. The engine counts shapes from 0, hence the shift by one wherever a shape is
  // read or stored.
  for (const char* c : {"Cross-hair", "Circle", "Filled circle", "Square", "Filled square"})
    shape->AddConstraint(QString::fromLatin1(c), int(shape->GetConstraints().size()) + 1);
  add(cat, shape, 1017, QString::fromLatin1(kShapeHelp) + QString::fromLatin1(kShapeEnds[0]));
  // The row shows the full size, while the engine keeps half of it: the range 10 to 100 here
  // corresponds to 5 to 50 there.
  auto* size = new CZQMCustomSliderItem(QStringLiteral("Cent.Grav. Size"), 10.0f, 100.0f, false);
  size->SetRange(10, 100);
  size->SetPageSize(10);
  add(cat, size, 1018,
      QStringLiteral("Size - in pixels - of the cross-hair or circle indicating the center of gravity of the object."));
  const QString contourHelp =
      QStringLiteral("When checked, contour of the tracked object(s) will be shoun using the color selected.");
  const QString fillHelp = QStringLiteral("When checked, body of the tracked object(s) will be filled with the color selected.");
  add(cat, color("Contour"), 1020, contourHelp);
  add(cat, check("Contour"), 1021, contourHelp);
  add(cat, color("Fill Contour"), 1022, fillHelp);
  add(cat, check("Fill Contour"), 1023, fillHelp);
  add(cat, color("Fill All Objects"), 1024, QStringLiteral("Fill contours of all objects found."));
}

// Copies the engine's settings into the rows, and also decides which rows are hidden and what the
// category is called. Does nothing when the source has no engine.
void CPropWndTracker::RefreshVisualizationValues() {
  SourceEngine* e = Engine();
  if (!e) return;
  // The frame thread's trackers change some of these values (the number of
  // track points shown follows the ring the tracker keeps): they are read
  // under the engine's lock. A row's handler, fired where a value differs,
  // only stores the same value again.
  platform::CSLock lock(e->Lock());
  const int k = kVisualizationKind;
  if (CZQMPropertyGridItem* cat = FindItem(Id(k, 0, k))) {
    // Without a host callback the mode counts as 0, which matches none of the tests below, so the
    // caption stays as it was.
    const int mode = GetTrackingPaneHost().trackingMode ? GetTrackingPaneHost().trackingMode() : 0;
    if (mode == 2) cat->SetCaption(QStringLiteral("LED Visualizations"));
    if (mode == 3 || mode == 4) cat->SetCaption(QStringLiteral("Marker Visualizations"));
    if (mode == 1) cat->SetCaption(QStringLiteral("Whole Body Visualizations"));
  }
  // Sets a tick only where the row exists and differs from the engine, so unchanged rows do not
  // fire their handler. The index matters only for the LED and marker rows.
  auto check = [&](int value, bool on, int index = 0) {
    if (auto* c = Item<CZQMCustomCheckBoxItem>(k, index, value); c && c->GetCheck() != on) c->SetCheck(on);
  };
  uint8_t r, g, b;
  check(1002, e->GetShowTrack());
  check(1003, e->GetShowTrack());
  e->GetBodyTrackColor(r, g, b);
  SetSwatch(Item<CZQMCustomColorCheckBoxItem>(k, 0, 1002), r, g, b);
  check(1004, e->GetShowTrackPoints());
  check(1007, e->GetStaticZoneColor());
  // The arena may be null, so it is tested before its zones are counted.
  const bool zones = e->GetArena() && e->GetArena()->ZoneCount() > 0;
  // The zone colour row appears only when there are zones, the source mode is video files and the
  // whole track is shown. If any one of these fails, it is hidden.
  SetHidden(k, 0, 1007, !(zones && g_SourceMode.load() == ZQM_VIDEO_SRC_FILES && e->GetShowWholeTrack()));
  if (auto* portion = Item<CZQMCustomEnumItem>(k, 0, 1005)) portion->SetEnum(e->GetShowWholeTrack() ? 1 : 2);
  // The number of points has a meaning only for a partial track, so the slider is hidden while the
  // whole track is shown.
  SetHidden(k, 0, 1006, e->GetShowWholeTrack());
  if (auto* points = Item<CZQMCustomSliderItem>(k, 0, 1006);
      points && int(points->GetFloatValue()) != e->GetDisplayedTrackPoints())
    points->SetFloatValue(float(e->GetDisplayedTrackPoints()));
  // This flag lives in the global visualization table and not in the engine; a source outside the
  // table leaves the row untouched.
  if (ZQM_VisualizStruct* row = RowOf(m_nSourceIndex)) check(1010, row->showConnections);
  check(1011, e->GetShowTrackingWindow());
  e->GetTrackingWindowColor(r, g, b);
  SetSwatch(Item<CZQMCustomColorCheckBoxItem>(k, 0, 1011), r, g, b);
  check(1013, e->GetShowCentGrav());
  check(1012, e->GetShowCentGrav());
  e->GetBodyCentGravColor(r, g, b);
  SetSwatch(Item<CZQMCustomColorCheckBoxItem>(k, 0, 1012), r, g, b);
  if (auto* cog = Item<CZQMCustomColorCheckBoxButtonItem>(k, 0, 1012); cog && m_nSourceIndex == 0) {
    cog->SetButtonShown(SendButtonsShown());
    cog->SetButtonPushed(e->GetSendBodyCentGravToMmf());
  }
  check(1014, e->GetShowAverageCentGrav());
  e->GetAverageCentGravColor(r, g, b);
  SetSwatch(Item<CZQMCustomColorCheckBoxItem>(k, 0, 1014), r, g, b);
  for (int i = 0; i < 3; ++i) check(1015, e->GetLedSelectedForAverageCentGrav(i), i);
  for (int i = 0; i < 12; ++i) check(1016, e->GetMarkerSelectedForAverageCentGrav(i), i);
  // A shape outside 0 to 4 has no matching choice, so the row keeps its value. Shape 3 selects
  // choice 4, "Square".
  if (auto* shape = Item<CZQMCustomEnumItem>(k, 0, 1017); shape && e->GetCentGravShape() >= 0 && e->GetCentGravShape() <= 4)
    shape->SetEnum(e->GetCentGravShape() + 1);
  // Doubles the engine's half size. A slider left at 31 is stored as 15, so the next refresh finds
  // 31 against 30 and moves the slider to 30.
  if (auto* size = Item<CZQMCustomSliderItem>(k, 0, 1018); size && int(size->GetFloatValue()) != 2 * e->GetCentGravSize())
    size->SetFloatValue(float(2 * e->GetCentGravSize()));
  check(1020, e->GetShowContour());
  check(1021, e->GetShowContour());
  e->GetBodyContourColor(r, g, b);
  SetSwatch(Item<CZQMCustomColorCheckBoxItem>(k, 0, 1020), r, g, b);
  check(1022, e->GetFillContour());
  check(1023, e->GetFillContour());
  e->GetBodyContourFillColor(r, g, b);
  SetSwatch(Item<CZQMCustomColorCheckBoxItem>(k, 0, 1022), r, g, b);
  check(1024, e->GetFillAllContours());
  e->GetFillAllContoursColor(r, g, b);
  SetSwatch(Item<CZQMCustomColorCheckBoxItem>(k, 0, 1024), r, g, b);
}

// Carries a user's change from a row to the engine. The row's ID selects the case; a case that
// ends in break reaches the common Resave at the end, while one that returns skips it. Flag rows
// return when the engine already holds the value, which keeps a refresh from causing a save.
void CPropWndTracker::OnVisualizationItemChanged(CZQMPropertyGridItem* item) {
  SourceEngine* e = Engine();
  if (!e) return;
  const int value = ItemIdValue(item->GetID());
  const int index = ItemIdIndex(item->GetID());
  // Passed to the track-clearing calls, and it decides whether a new track colour redraws the
  // overlay at once.
  const bool view = HasVideoView(m_nSourceIndex);
  // Null for slider and enum rows, in which case checked is false and must not be used.
  auto* box = dynamic_cast<CZQMCustomCheckBoxItem*>(item);
  auto* colorBox = dynamic_cast<CZQMCustomColorCheckBoxItem*>(item);
  const bool checked = box && box->GetCheck();
  // Separates a click on the colour swatch from a click on the tick box, since both arrive for the
  // same row.
  const bool swatch = colorBox && colorBox->IsColorClicked();

  // A colour from the dialog: the setter under the lock, then the swatch.
  using Getter = void (SourceEngine::*)(uint8_t&, uint8_t&, uint8_t&) const;
  using Setter = void (SourceEngine::*)(uint8_t, uint8_t, uint8_t);
  // Call only when swatch is true, because colorBox is used without a test. Returns true only if a
  // colour was chosen and stored.
  auto editColor = [&](Getter get, Setter set) {
    // Cleared before the dialog opens, so that even after a cancel the next tick of this row is
    // not taken for a swatch click.
    colorBox->SetColorClicked(false);
    uint8_t r, g, b;
    ReadColor(e, get, r, g, b);
    // The dialog runs without the engine's lock, so the frame thread is not held up while the user
    // decides. A cancel leaves both engine and swatch unchanged.
    const std::optional<QColor> c = ChooseTrackingColor(QColor(r, g, b));
    if (!c) return false;
    {
      platform::CSLock lock(e->Lock());
      (e->*set)(uint8_t(c->red()), uint8_t(c->green()), uint8_t(c->blue()));
      if (value == 1002 && view) e->RefreshTrackOverlay();
    }
    colorBox->SetColor(c->red(), c->green(), c->blue());
    colorBox->InvalidateItem();
    return true;
  };
  // Overlay flags: an unticked one clears the drawn overlay.
  using FlagSetter = void (SourceEngine::*)(bool);
  // Storing the flag and clearing the overlay share one lock, so no other holder of it can act
  // between the two steps.
  auto overlayFlag = [&](FlagSetter set) {
    platform::CSLock lock(e->Lock());
    (e->*set)(checked);
    if (!checked) e->ClearOverlay(true);
  };
  // As overlayFlag, but for flags that concern the trajectory: unticking clears the tracks instead
  // of the overlay.
  auto trackFlag = [&](FlagSetter set) {
    platform::CSLock lock(e->Lock());
    (e->*set)(checked);
    if (!checked) e->ClearTracks(view);
  };

  switch (value) {
    case 1002:
      if (swatch) {
        // A cancelled dialog leaves here, so nothing is redrawn or saved.
        if (!editColor(&SourceEngine::GetBodyTrackColor, &SourceEngine::SetBodyTrackColor)) return;
        const TrackingPaneHost& host = GetTrackingPaneHost();
        // A missing callback counts as no recording. The group track view is redrawn only while
        // nothing is recording and that view is open.
        const bool recording = host.isAnySourceRecording && host.isAnySourceRecording();
        if (!recording && host.isGroupTrackViewOpen && host.isGroupTrackViewOpen() && host.invalidateGroupTrackView)
          host.invalidateGroupTrackView();
        break;
      }
      // A click on the tick box is handled as for row 1003, as both rows set the same flag.
      [[fallthrough]];
    case 1003:
      if (e->GetShowTrack() == checked) return;
      trackFlag(&SourceEngine::SetShowTrack);
      break;
    case 1004:
      if (e->GetShowTrackPoints() == checked) return;
      trackFlag(&SourceEngine::SetShowTrackPoints);
      break;
    case 1005: {
      auto* portion = dynamic_cast<CZQMCustomEnumItem*>(item);
      if (!portion) return;
      const bool whole = portion->GetEnum() == 1;
      {
        platform::CSLock lock(e->Lock());
        e->SetShowWholeTrack(whole);
      }
      // Updates the dependent rows at once: the point count belongs to a partial track and the
      // zone colour to a whole one.
      SetHidden(kVisualizationKind, 0, 1006, whole);
      SetHidden(kVisualizationKind, 0, 1007, !whole);
      // Switching to a partial track restarts the tracker of the current mode and the average,
      // then clears the track images, all under one lock. Switching to the whole track needs none
      // of this.
      if (!whole) {
        platform::CSLock lock(e->Lock());
        switch (e->GetTrackingMode()) {
          case 1: e->RestartBodyTracking(); break;
          case 2: e->RestartLedTracking(); break;
          case 3:
          case 4: e->RestartMarkerTracking(); break;
          default: break;
        }
        e->RestartAverageTracking();
        e->ClearTrackImages(view);
      }
      break;
    }
    case 1006: {
      auto* points = dynamic_cast<CZQMCustomSliderItem*>(item);
      // The slider holds a float; its fraction is dropped both in the comparison and in the stored
      // value, so 120.7 counts as 120.
      if (!points || int(points->GetFloatValue()) == e->GetTrackPointsToShow()) return;
      // The lock ends with the braces of this case, so it is released before the Resave below the
      // switch. The other cases with a lock of their own follow the same pattern.
      platform::CSLock lock(e->Lock());
      e->SetTrackPointsToShow(int(points->GetFloatValue()));
      break;
    }
    case 1007:
      if (e->GetStaticZoneColor() == checked) return;
      trackFlag(&SourceEngine::SetStaticZoneColor);
      break;
    case 1010: {
      ZQM_VisualizStruct* row = RowOf(m_nSourceIndex);
      if (!row || row->showConnections == checked) return;
      platform::CSLock lock(e->Lock());
      row->showConnections = checked;
      break;
    }
    case 1011:
      if (swatch) {
        editColor(&SourceEngine::GetTrackingWindowColor, &SourceEngine::SetTrackingWindowColor);
        break;
      }
      if (e->GetShowTrackingWindow() == checked) return;
      overlayFlag(&SourceEngine::SetShowTrackingWindow);
      break;
    case 1012: {
      auto* cog = dynamic_cast<CZQMCustomColorCheckBoxButtonItem*>(item);
      // The button is tested before the swatch and the tick box, because the row combines all
      // three. A button press returns without any Resave.
      if (cog && cog->IsButtonClicked()) {
        {
          platform::CSLock lock(e->Lock());
          e->SetSendBodyCentGravToMmf(cog->IsButtonPushed());
          e->UpdateLinkWordCount();
        }
        cog->EnableButton(true);
        return;
      }
      if (swatch) {
        // A chosen colour is passed on with 10072 alone, as the return skips the common call. The
        // contour and fill colours break instead and reach both.
        if (editColor(&SourceEngine::GetBodyCentGravColor, &SourceEngine::SetBodyCentGravColor)) Resave(10072);
        return;
      }
      [[fallthrough]];
    }
    case 1013:
      if (e->GetShowCentGrav() == checked) return;
      overlayFlag(&SourceEngine::SetShowCentGrav);
      break;
    case 1014:
      if (swatch) {
        editColor(&SourceEngine::GetAverageCentGravColor, &SourceEngine::SetAverageCentGravColor);
        break;
      }
      if (e->GetShowAverageCentGrav() == checked) return;
      overlayFlag(&SourceEngine::SetShowAverageCentGrav);
      break;
    case 1015: {
      // The index comes from the row's ID and is zero-based: the row "LED3 selected" passes 2.
      if (e->GetLedSelectedForAverageCentGrav(index) == checked) return;
      platform::CSLock lock(e->Lock());
      e->SetLedSelectedForAverageCentGrav(index, checked);
      break;
    }
    case 1016: {
      if (e->GetMarkerSelectedForAverageCentGrav(index) == checked) return;
      platform::CSLock lock(e->Lock());
      e->SetMarkerSelectedForAverageCentGrav(index, checked);
      break;
    }
    case 1017: {
      auto* shape = dynamic_cast<CZQMCustomEnumItem*>(item);
      // A row of another type gives 0, which the range test below rejects, so shape is not null
      // after that test.
      const int n = shape ? shape->GetEnum() : 0;
      if (n < 1 || n > 5) return;
      {
        platform::CSLock lock(e->Lock());
        e->SetCentGravShape(n - 1);
      }
      // Keeps the help text in step with the choice: choice 4 stores shape 3 and ends the text
      // with " a square."
      shape->SetDescription(QString::fromLatin1(kShapeHelp) + QString::fromLatin1(kShapeEnds[n - 1]));
      break;
    }
    case 1018: {
      auto* size = dynamic_cast<CZQMCustomSliderItem*>(item);
      if (!size) return;
      // Halves the displayed size and drops the fraction, so 30 and 31 both give 15; moving
      // between them changes nothing and returns early.
      const int half = int(size->GetFloatValue() / 2);
      if (half == e->GetCentGravSize()) return;
      platform::CSLock lock(e->Lock());
      e->SetCentGravSize(half);
      break;
    }
    case 1020:
      if (swatch) {
        if (editColor(&SourceEngine::GetBodyContourColor, &SourceEngine::SetBodyContourColor)) Resave(10072);
        break;
      }
      [[fallthrough]];
    case 1021:
      if (e->GetShowContour() == checked) return;
      overlayFlag(&SourceEngine::SetShowContour);
      break;
    case 1022:
      if (swatch) {
        if (editColor(&SourceEngine::GetBodyContourFillColor, &SourceEngine::SetBodyContourFillColor)) Resave(10072);
        break;
      }
      [[fallthrough]];
    case 1023:
      if (e->GetFillContour() == checked) return;
      overlayFlag(&SourceEngine::SetFillContour);
      break;
    case 1024:
      if (swatch) {
        editColor(&SourceEngine::GetFillAllContoursColor, &SourceEngine::SetFillAllContoursColor);
        break;
      }
      if (e->GetFillAllContours() == checked) return;
      overlayFlag(&SourceEngine::SetFillAllContours);
      break;
    // Rows without a setting of their own, such as the "Track" heading 1001, end here and cause no
    // save.
    default: return;
  }
  Resave(10055);
}
