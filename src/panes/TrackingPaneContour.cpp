// The tracking pane's "Object Contour Tracker" category: the whole-body
// tracker's settings, the background image and the motion measure.
#include <vector>

#include "app/ZorvUtil.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "panes/TrackingPaneBackgroundDialog.h"
#include "panes/TrackingPaneInternal.h"
#include "panes/ZQMButtonItems.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMSliderItems.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

using namespace trackingpane;

namespace {

// Builds the whole-body tracker's rows, fills them from the source's engine, and carries the
// user's edits back into it. Rows are found again by item ID, so the value numbers given while
// building are the ones the refresh and the change handler look up. An edit is compared with the
// engine first, written under the engine's lock, and then saved through Resave. The motion measure
// differs: it is copied to the other sources, and saved when they agree. The background image has
// its own paths for showing and deleting, which take the lock themselves.
const char* const kDarkOnBright =
    "Selects relative color of the tracked object vs. background. Currently it is set for tracking a dark target "
    "object on a bright background.";
const char* const kBrightOnDark =
    "Selects relative color of the tracked object vs. background. Currently it is set for tracking a bright target "
    "object on a dark background.";

CZQMCustomSliderItem* Slider(const char* caption, int lo, int hi, int page, const char* help) {
  return MakeSlider(QString::fromLatin1(caption), lo, hi, page, QString::fromLatin1(help));
}


}  // namespace

bool CPropWndTracker::SendButtonsShown() const {
  // Only the first source's pane sends, and only for a live camera that is
  // not in sending mode 2.
  if (m_nSourceIndex != 0) return false;
  // The pointer is loaded once into a local, so the null test and the type test look at the same
  // source even if the table entry changes in between.
  VideoSource* s = g_pVideoSources[0].load();
  SourceEngine* e = EngineOf(0);
  return s && e && s->GetSourceType() == 1 && e->GetSendingCoords() != 2;
}

// Creates the rows with neutral states; values come later from RefreshContourTrackerValues. The
// add lambda stamps each item with Id(k, 0, value) and returns it, which lets the two filter
// sliders be hidden in the same expression.
void CPropWndTracker::BuildContourTrackerSection() {
  const int k = kContourKind;
  CZQMPropertyGridCategory* cat = AddCategory(m_pGrid, k, QStringLiteral("Object Contour Tracker"), QStringLiteral("Tracker settings"));
  auto add = [&](CZQMPropertyGridItem* item, int value) {
    item->SetID(Id(k, 0, value));
    ApplyLook(item);
    cat->AddChildItem(item);
    return item;
  };
  auto* type = new CZQMCustomEnumItem(QStringLiteral("Object vs. Background"), 1);
  type->AddConstraint(QStringLiteral("Dark on Bright"), 1);
  type->AddConstraint(QStringLiteral("Bright on Dark"), 2);
  type->SetDescription(QString::fromLatin1(kDarkOnBright));
  add(type, 802);
  auto* bg = new CZQMCustom3ButtonBoxItem(QStringLiteral("Background Image"));
  bg->SetButtonCount(3);
  bg->SetButtonIconSize(20, 11);
  bg->SetButtonIcon(1, 190);
  bg->SetButtonIcon(2, 186);
  bg->SetButtonIcon(3, 185);
  bg->SetButtonTooltip(1, QStringLiteral("Capture background image"));
  bg->SetButtonTooltip(2, QStringLiteral("Show background image in another window"));
  bg->SetButtonTooltip(3, QStringLiteral("Delete background image"));
  // Show and delete start disabled because they need an image. RefreshContourTrackerValues enables
  // both once the engine reports a loaded background.
  bg->EnableButton(2, false);
  bg->EnableButton(3, false);
  bg->SetDescription(QStringLiteral("Capture, show or delete background image."));
  add(bg, 801);
  auto* use = new CZQMCustomCheckBoxItem(QStringLiteral("Use Background"));
  use->SetDescription(QStringLiteral(
      "When selected, a previously saved background image is subtracted from each frame.  Define and use a "
      "background image when parts of the arena have color similar to the target."));
  add(use, 803);
  use->SetEnabled(false);
  add(Slider("Threshold", 0, 255, 5,
             "With \"ShowContours\" selected, adjust the threshold so that the object countours correspond with the "
             "image of the tracked object as closely as possible. Camera brightness and contrast may also require "
             "adjustment."),
      804);
  auto* treatment = new CZQMCustomEnumItem(QStringLiteral("Contour Treatment"), 1);
  // Each choice takes the list's size plus one as its number, giving None 1, Close Contour 2,
  // Detail Filter 3 and Advanced Filter 4. The engine counts the same treatments from 0, so the
  // order of this list must not change without the conversions below.
  for (const char* c : {"None", "Close Contour", "Detail Filter", "Advanced Filter"})
    treatment->AddConstraint(QString::fromLatin1(c), int(treatment->GetConstraints().size()) + 1);
  treatment->SetDescription(QStringLiteral("Select contour treatment procedure"));
  add(treatment, 805);
  // Both filter sliders start hidden; ApplyContourTreatment reveals the one that the chosen
  // treatment uses.
  add(Slider("     Close Contour", 0, 10, 1,
             "Adjusts as desired to merge segmented images of an animal's body into a single image."),
      806)
      ->SetHidden(true);
  add(Slider("     Detail Filter", 0, 10, 1,
             "Adjusts the fineness of detail removed from the animal body. Also helps to remove parasite objects."),
      807)
      ->SetHidden(true);
  add(Slider("Min Object Size", 1, 10000, 100,
             "Select the smallest allowable size - in pixels - for trackable objects. Spurious tracking results are "
             "reduced because smaller objects are then ignored by tracking logic."),
      808);
  auto* motion = new CZQMCustomColorCheckBoxButtonItem(QStringLiteral("Motion Measure"));
  motion->SetShowSwatch(false);
  motion->SetShowColor(false);
  motion->SetDescription(QStringLiteral(
      "When selected, a measure of frame-to-frame dissimilarity is written to the ZMU and the DVT file for each "
      "video frame."));
  // The send button exists on the first source's pane and not in test mode. Whether it is then
  // visible is decided at refresh by SendButtonsShown.
  if (m_nSourceIndex == 0 && !IsTestMode()) {
    motion->SetHasButton(true);
    motion->EnableButton(true);
    motion->SetButtonPushed(false);
    motion->SetButtonIconSize(15, 11);
    motion->SetButtonIcon(274);
    motion->SetButtonTooltip(QStringLiteral("Press to send motion measure values to JQD file"));
  }
  add(motion, 810);
  cat->Expand();
}

// Shows the slider that belongs to a treatment, using the list's numbering from 1. An unknown
// choice leaves both rows as they are. It touches the pane alone, so callers store the treatment
// in the engine themselves.
void CPropWndTracker::ApplyContourTreatment(int choice) {
  auto* close = Item(kContourKind, 0, 806);
  auto* detail = Item(kContourKind, 0, 807);
  if (!close || !detail) return;
  switch (choice) {
    case 1:
      detail->SetHidden(true);
      close->SetHidden(true);
      break;
    case 2:
      detail->SetHidden(true);
      close->SetHidden(false);
      close->SetCaption(QStringLiteral("\t     Close Contour"));
      break;
    case 3:
      detail->SetHidden(false);
      close->SetHidden(true);
      break;
    case 4:
      detail->SetHidden(true);
      close->SetHidden(false);
      // Choices 2 and 4 share slider 806 and the engine's close contour level behind it. Only the
      // caption tells them apart, so both cases must set it: going from 4 back to 2 would
      // otherwise leave the old caption.
      close->SetCaption(QStringLiteral("\t     Advanced Filter"));
      break;
    default: break;
  }
}

// Loads both slider values, hidden or not, so a slider revealed later already shows the engine's
// level. An engine treatment of 2 becomes list choice 3, which shows the detail slider and hides
// the other.
void CPropWndTracker::RefreshContourTreatment() {
  SourceEngine* e = Engine();
  if (!e) return;
  if (auto* s = Item<CZQMCustomSliderItem>(kContourKind, 0, 807)) s->SetFloatValue(float(e->GetBodyDetailFilter()));
  if (auto* s = Item<CZQMCustomSliderItem>(kContourKind, 0, 806)) s->SetFloatValue(float(e->GetBodyCloseContourLevel()));
  const int treatment = e->GetContourTreatment();
  // A treatment outside 0 to 3 has no list entry, so the list and the rows' visibility stay as
  // they were.
  if (treatment < 0 || treatment > 3) return;
  if (auto* t = Item<CZQMCustomEnumItem>(kContourKind, 0, 805)) t->SetEnum(treatment + 1);
  ApplyContourTreatment(treatment + 1);
}

// Copies the engine's state into the rows and does nothing without an engine. Rows are looked up
// one by one, so an absent row is skipped without stopping the rest.
void CPropWndTracker::RefreshContourTrackerValues() {
  SourceEngine* e = Engine();
  if (!e) return;
  const int k = kContourKind;
  if (auto* t = Item<CZQMCustomEnumItem>(k, 0, 802)) {
    // The engine's 0 and 1 are the list's 1 and 2. The help text is replaced along with the choice
    // because it names the current setting.
    if (e->GetObjectBackgroundType() == 0) {
      t->SetEnum(1);
      t->SetDescription(QString::fromLatin1(kDarkOnBright));
    }
    if (e->GetObjectBackgroundType() == 1) {
      t->SetEnum(2);
      t->SetDescription(QString::fromLatin1(kBrightOnDark));
    }
  }
  if (auto* s = Item<CZQMCustomSliderItem>(k, 0, 804)) s->SetFloatValue(float(e->GetBodyThreshold()));
  RefreshContourTreatment();
  if (auto* s = Item<CZQMCustomSliderItem>(k, 0, 808)) s->SetFloatValue(float(e->GetBodyMinArea()));
  if (auto* m = Item<CZQMCustomColorCheckBoxButtonItem>(k, 0, 810)) {
    if (m_nSourceIndex == 0) {
      m->SetButtonShown(SendButtonsShown());
      m->SetButtonPushed(e->GetSendMotionMeasureToMmf());
    }
    if (m->GetCheck() != e->GetMotionMeasure()) m->SetCheck(e->GetMotionMeasure());
  }
  const bool loaded = e->GetBackgroundLoaded();
  if (auto* use = Item<CZQMCustomCheckBoxItem>(k, 0, 803)) {
    use->SetEnabled(loaded);
    if (use->GetCheck() != e->GetUseBackground()) use->SetCheck(e->GetUseBackground());
  }
  // The dark or bright choice is hidden while a background image is in use, matching what the tick
  // handler does for item 803.
  SetHidden(k, 0, 802, e->GetUseBackground());
  if (auto* bg = Item<CZQMCustom3ButtonBoxItem>(k, 0, 801)) {
    bg->EnableButton(2, loaded);
    bg->EnableButton(3, loaded);
    bg->SetValue(loaded ? QStringLiteral("Ready") : QStringLiteral("No image"));
  }
}

// Dispatches on the value part of the item's ID. A case that ends in break reaches the tracker
// section's save at the bottom; a return skips it. The comparisons with the engine keep a row that
// was merely refreshed from causing another write and save.
void CPropWndTracker::OnContourTrackerItemChanged(CZQMPropertyGridItem* item) {
  SourceEngine* e = Engine();
  if (!e) return;
  const int value = ItemIdValue(item->GetID());
  switch (value) {
    case 801: {
      auto* bg = dynamic_cast<CZQMCustom3ButtonBoxItem*>(item);
      if (!bg) return;
      if (bg->GetClickedButton() == 1) {
        // This click just files a request under the lock; no image exists yet when the handler
        // returns, so the row's text and buttons are left alone here.
        platform::CSLock lock(e->Lock());
        e->RequestBackgroundSnapshot();
      } else if (bg->GetClickedButton() == 2) {
        ShowBackgroundImage();
      } else if (bg->GetClickedButton() == 3) {
        DeleteBackgroundImage();
      }
      return;
    }
    case 802: {
      auto* t = dynamic_cast<CZQMCustomEnumItem*>(item);
      if (!t || t->GetEnum() - 1 == e->GetObjectBackgroundType()) return;
      {
        platform::CSLock lock(e->Lock());
        if (t->GetEnum() == 1) e->SetObjectBackgroundType(0);
        if (t->GetEnum() == 2) e->SetObjectBackgroundType(1);
      }
      if (t->GetEnum() == 1) t->SetDescription(QString::fromLatin1(kDarkOnBright));
      if (t->GetEnum() == 2) t->SetDescription(QString::fromLatin1(kBrightOnDark));
      break;
    }
    case 803: {
      auto* use = dynamic_cast<CZQMCustomCheckBoxItem*>(item);
      if (!use) return;
      // The row's visibility is set before the comparison, so it follows the tick even when the
      // engine already holds that value and the handler returns early.
      SetHidden(kContourKind, 0, 802, use->GetCheck());
      if (use->GetCheck() == e->GetUseBackground()) return;
      {
        platform::CSLock lock(e->Lock());
        e->SetUseBackground(use->GetCheck());
      }
      break;
    }
    case 804: {
      const int v = WholeValue(item);
      if (v == e->GetBodyThreshold()) return;
      // The lock belongs to the case's block, so break releases it before Resave runs. The slider
      // cases below rely on the same scoping.
      platform::CSLock lock(e->Lock());
      e->SetBodyThreshold(v);
      break;
    }
    case 805: {
      auto* t = dynamic_cast<CZQMCustomEnumItem*>(item);
      if (!t) return;
      const int choice = t->GetEnum();
      // With nothing to store, the rows are still brought in line with the choice, and no save
      // follows.
      if (choice - 1 == e->GetContourTreatment()) {
        ApplyContourTreatment(choice);
        return;
      }
      if (choice >= 1 && choice <= 4) {
        {
          platform::CSLock lock(e->Lock());
          e->SetContourTreatment(choice - 1);
        }
        ApplyContourTreatment(choice);
      }
      break;
    }
    case 806: {
      const int v = WholeValue(item);
      if (v == e->GetBodyCloseContourLevel()) return;
      platform::CSLock lock(e->Lock());
      e->SetBodyCloseContourLevel(v);
      break;
    }
    case 807: {
      const int v = WholeValue(item);
      if (v == e->GetBodyDetailFilter()) return;
      platform::CSLock lock(e->Lock());
      e->SetBodyDetailFilter(v);
      break;
    }
    case 808: {
      const int v = WholeValue(item);
      if (v == e->GetBodyMinArea()) return;
      platform::CSLock lock(e->Lock());
      e->SetBodyMinArea(v);
      break;
    }
    case 810: {
      auto* m = dynamic_cast<CZQMCustomColorCheckBoxButtonItem*>(item);
      if (!m) return;
      // One item reports both its button and its tick. A button press changes the sending flag,
      // with the link's word count updated in the same lock hold, and must return before the tick
      // code, which would otherwise read the press as a tick change.
      if (m->IsButtonClicked()) {
        {
          platform::CSLock lock(e->Lock());
          e->SetSendMotionMeasureToMmf(m->IsButtonPushed());
          e->UpdateLinkWordCount();
        }
        m->EnableButton(true);
        return;
      }
      // No break here: ApplyMotionMeasureToAll does its own saving, for the sources together.
      ApplyMotionMeasureToAll(m->GetCheck());
      return;
    }
    default: return;
  }
  Resave(10072);
}

// Sets the motion measure on this pane's engine, copies it to the other sources and their open
// panes, then saves. The caller must have checked that this pane has an engine.
void CPropWndTracker::ApplyMotionMeasureToAll(bool on) {
  SourceEngine* e = Engine();
  {
    platform::CSLock lock(e->Lock());
    // A change carrying the engine's own value (a refresh, a mirror) is done.
    if (e->GetMotionMeasure() == on) return;
    e->SetMotionMeasure(on);
  }
  const int n = SourceCount();
  // Each engine is locked by itself, after the previous lock is released, so two engine locks are
  // never held together here.
  for (int i = 0; i < n; ++i) {
    SourceEngine* other = EngineOf(i);
    if (i == m_nSourceIndex || !other) continue;
    bool changed = false;
    {
      platform::CSLock lock(other->Lock());
      if (other->GetMotionMeasure() != on) {
        other->SetMotionMeasure(on);
        changed = true;
      }
    }
    // The other pane's box is set after its engine has the value, so a change reported by that box
    // would match the engine and end at once.
    if (!changed) continue;
    if (CPropWndTracker* pane = OpenPane(i))
      if (auto* m = pane->Item<CZQMCustomColorCheckBoxButtonItem>(kContourKind, 0, 810)) m->SetCheck(on);
  }
  SourceEngine* first = EngineOf(0);
  if (!first) return;
  // Nothing is saved while any source differs from the first. Once they agree, the tracker section
  // is saved for every source that has an engine.
  for (int i = 0; i < n; ++i)
    if (SourceEngine* other = EngineOf(i); other && other->GetMotionMeasure() != first->GetMotionMeasure()) return;
  for (int i = 0; i < n; ++i)
    if (EngineOf(i)) ResaveSection(10072, i);
}

void CPropWndTracker::ShowBackgroundImage() {
  SourceEngine* e = Engine();
  std::vector<uint8_t> bgr;
  int w = 0, h = 0;
  {
    // The copy is made under the lock; the dialog opens after it.
    platform::CSLock lock(e->Lock());
    w = e->GetFrameWidth();
    h = e->GetFrameHeight();
    // The size limits bound the buffer: 640 by 480 needs 921,600 bytes at three bytes a pixel, and
    // the largest accepted frame needs 805,306,368. The size_t casts keep the product from being
    // computed in int.
    if (e->GetBackgroundLoaded() && w > 0 && h > 0 && w <= 16384 && h <= 16384) {
      bgr.resize(size_t(w) * size_t(h) * 3);
      // A failed copy empties the buffer, so the viewer gets a null image, just as when no
      // background is loaded.
      if (!e->GetBackgroundBitmap(bgr.data())) bgr.clear();
    }
  }
  const QImage image = bgr.empty() ? QImage() : CShowBgrImageDialog::ImageFromBgr(bgr.data(), bgr.size(), w, h);
  if (GetTrackingPaneHost().showBackgroundImage) return GetTrackingPaneHost().showBackgroundImage(image);
  CShowBgrImageDialog dlg(this);
  dlg.SetImage(image);
  dlg.exec();
}

void CPropWndTracker::DeleteBackgroundImage() {
  SourceEngine* e = Engine();
  {
    platform::CSLock lock(e->Lock());
    // Both flags fall in one lock hold, so code that takes the lock cannot find a background in
    // use that is no longer loaded.
    e->SetBackgroundLoaded(false);
    e->SetUseBackground(false);
  }
  if (auto* bg = Item<CZQMCustom3ButtonBoxItem>(kContourKind, 0, 801)) {
    bg->EnableButton(2, false);
    bg->EnableButton(3, false);
    bg->SetValue(QStringLiteral("No Image"));
  }
  // The overlay's image file goes too, or the next load would bring it back.
  if (GetTrackingPaneHost().deleteBackgroundFile) GetTrackingPaneHost().deleteBackgroundFile(m_nSourceIndex);
  if (auto* use = Item<CZQMCustomCheckBoxItem>(kContourKind, 0, 803)) {
    use->SetEnabled(false);
    use->SetCheck(false);
  }
  // The engine no longer uses a background: the tracker section says so
  // (the box's own change finds nothing to save, the engine went first).
  Resave(10072);
}
