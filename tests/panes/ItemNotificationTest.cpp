// Every way a row changes, by code or by the user, against the code-3
// notifications its owner receives and what the handler reads from the row
// at that moment: exactly once where a change happened, never otherwise.
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <gtest/gtest.h>

#include "GridTestUtil.h"
#include "panes/ZQMButtonItems.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMSliderItems.h"

namespace {

// Performs one action at a time on a prepared grid and compares the value-changed notifications
// that reach the owner with an expected list. Rows supplies a row of each kind with known start
// values, and each Case adds its preparation, its action and a probe. The owner runs the probe
// inside the handler, so a row must already hold its new state when it notifies. Setting up rows
// notifies as well, which is why the notes are cleared before the action. The last two tests let
// the handler change a row or empty the grid during the notification.
constexpr int kCode = ZQMGridNotify::kValueChanged;

// Holds the grid together with pointers to its rows. Once a handler has called ResetContent the
// rows are out of the grid, so these pointers should not be used after that.
struct Rows {
  test::ShownGrid g;
  CZQMCustomCheckBoxItem* check;
  CZQMCustomColorCheckBoxItem* color;
  CZQMCustomEnumItem* choice;
  CZQMCustomSliderItem* slider;
  CZQMCustomShutterSliderItem* shutter;
  CZQMCustomFloatValueSliderItem* factor;
  CZQMCustom3ButtonBoxItem* buttons;
  CZQMCustomColorCheckBoxButtonItem* send;

  Rows() {
    check = g.Add(new CZQMCustomCheckBoxItem(QStringLiteral("Check")), 1);
    color = g.Add(new CZQMCustomColorCheckBoxItem(QStringLiteral("Colour")), 2);
    color->SetColor(200, 30, 40);
    choice = g.Add(new CZQMCustomEnumItem(QStringLiteral("Choice"), 0), 3);
    choice->AddConstraint(QStringLiteral("Zero"), 0);
    choice->AddConstraint(QStringLiteral("One"), 1);
    choice->AddConstraint(QStringLiteral("Two"), 2);
    slider = g.Add(new CZQMCustomSliderItem(QStringLiteral("Slider"), 0, 1000, false), 4);
    // A start value of 100 in a range of 0 to 1000; the drag case relies on it when it asks for a
    // value above 100.
    slider->SetFloatValue(100);
    shutter = g.Add(new CZQMCustomShutterSliderItem(QStringLiteral("Shutter")), 5);
    factor = g.Add(new CZQMCustomFloatValueSliderItem(QStringLiteral("Factor")), 6);
    buttons = g.Add(new CZQMCustom3ButtonBoxItem(QStringLiteral("Buttons")), 7);
    send = g.Add(new CZQMCustomColorCheckBoxButtonItem(QStringLiteral("Send")), 8);
    send->SetColor(0, 128, 255);
    send->SetHasButton(true);
    send->SetButtonShown(true);
    // Painting creates and places the buttons that the cases click. The notes are cleared after it
    // because setting values above has already notified.
    g.Paint();
    g.owner.notes.clear();
  }
  // Five pixels in, inside the 15 pixels at the start of the value area that toggle the check box.
  static QPoint InFirstPixels(CZQMPropertyGridItem* item) {
    const QRect v = item->GetValueRect();
    return QPoint(v.left() + 5, v.center().y());
  }
  // One hundred pixels in, past the part that reacts to a single click; a double click there still
  // toggles.
  static QPoint Beyond(CZQMPropertyGridItem* item) {
    const QRect v = item->GetValueRect();
    return QPoint(v.left() + 100, v.center().y());
  }
};

// The value text of a row (the table kinds' GetValue is their number).
QString Text(const CZQMPropertyGridItem* item) { return item->GetValue(); }

// One digit per flag, so that a probe can join several of them: "10" means the first is set and
// the second is not.
QString B(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

struct Case {
  const char* name;
  std::function<void(Rows&)> setUp;  // before recording starts
  std::function<void(Rows&)> act;
  std::function<QString(Rows&)> probe;
  // An empty list is a claim too: the action must not notify at all.
  std::vector<const char*> seen;  // one entry per code 3, in order
};

TEST(ItemNotificationTest, EachActionNotifiesExactlyAsOftenAsItChanges) {
  const Case cases[] = {
      {"SetCheck(true) on a checked row", [](Rows& r) { r.check->SetCheck(true); },
       [](Rows& r) { r.check->SetCheck(true); }, [](Rows& r) { return B(r.check->GetCheck()); }, {"1"}},
      {"enum value set from code", nullptr, [](Rows& r) { r.choice->SetEnum(2); },
       [](Rows& r) { return QString::number(r.choice->GetEnum()); }, {}},
      {"enum choice by the user", [](Rows& r) { r.choice->Select(); },
       [](Rows& r) {
         // The list exists because setUp selected the row. One Down key moves from Zero to One,
         // and the probe reads number and text together, so "1One" shows that both had changed
         // before the notification.
         ASSERT_NE(r.choice->GetInplaceList(), nullptr);
         QTest::keyClick(r.choice->GetInplaceList(), Qt::Key_Down);
       },
       [](Rows& r) { return QString::number(r.choice->GetEnum()) + r.choice->GetValue(); }, {"1One"}},
      {"click in the first 15 pixels", nullptr, [](Rows& r) { r.g.Click(Rows::InFirstPixels(r.check)); },
       [](Rows& r) { return B(r.check->GetCheck()); }, {"1"}},
      {"click beyond the first 15 pixels", nullptr, [](Rows& r) { r.g.Click(Rows::Beyond(r.check)); },
       [](Rows& r) { return B(r.check->GetCheck()); }, {}},
      {"space on a selected row", [](Rows& r) { r.check->Select(); }, [](Rows& r) { r.g.Key(Qt::Key_Space); },
       [](Rows& r) { return B(r.check->GetCheck()); }, {"1"}},
      {"space on a read-only row",
       [](Rows& r) {
         r.check->SetEnabled(false);
         // Selected although it is read-only, so that the key does reach this row and is refused
         // there.
         r.check->Select();
       },
       [](Rows& r) {
         EXPECT_FALSE(r.check->OnKeyDown(Qt::Key_Space)) << "not consumed";
         r.g.Key(Qt::Key_Space);
       },
       [](Rows& r) { return B(r.check->GetCheck()); }, {}},
      {"double click in the value area", nullptr, [](Rows& r) { r.g.DoubleClickOnly(Rows::Beyond(r.check)); },
       [](Rows& r) { return B(r.check->GetCheck()); }, {"1"}},
      {"swatch click", nullptr, [](Rows& r) { r.g.Click(r.color->GetSwatchRect().center()); },
       [](Rows& r) { return B(r.color->IsColorClicked()) + B(r.color->GetCheck()); }, {"10"}},
      {"check click on a colour row", nullptr, [](Rows& r) { r.g.Click(Rows::InFirstPixels(r.color)); },
       [](Rows& r) { return B(r.color->IsColorClicked()) + B(r.color->GetCheck()); }, {"01"}},
      {"colour disabled: swatch and check box clicks",
       [](Rows& r) {
         // Turning the colour off blocks the check box too: none of the two clicks and the double
         // click below may notify.
         r.color->SetColorEnabled(false);
         r.g.Paint();
       },
       [](Rows& r) {
         r.g.Click(r.color->GetSwatchRect().center());
         r.g.Click(Rows::InFirstPixels(r.color));
         r.g.DoubleClickOnly(Rows::InFirstPixels(r.color));
       },
       [](Rows& r) { return B(r.color->GetCheck()); }, {}},
      {"hidden check box: a click beside the swatch only selects",
       [](Rows& r) {
         r.color->SetShowCheckBox(false);
         // With the indent the swatch starts 22 pixels in, so a click at 5 hits empty space where
         // the check box would otherwise be.
         r.color->SetIndent(true);
         r.g.Paint();
       },
       [](Rows& r) {
         r.g.Click(Rows::InFirstPixels(r.color));
         EXPECT_TRUE(r.color->IsSelected());
       },
       [](Rows& r) { return B(r.color->GetCheck()); }, {}},
      {"thumb drag, then a repaint without change", [](Rows& r) { r.slider->Select(); },
       [](Rows& r) {
         CZQMInplaceSlider* s = r.slider->GetSlider();
         ASSERT_NE(s, nullptr);
         // Describes the slider to its style, so that the style can tell where the handle is
         // drawn. The press must land on the handle to begin a drag, and its place depends on the
         // range, the value and the style in use.
         QStyleOptionSlider opt;
         opt.initFrom(s);
         opt.orientation = Qt::Horizontal;
         opt.minimum = s->minimum();
         opt.maximum = s->maximum();
         opt.sliderPosition = s->value();
         opt.sliderValue = s->value();
         const QRect handle = s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s);
         QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, handle.center());
         // Three quarters of the width is far to the right of the handle's place at 100, so the
         // value has to rise.
         QTest::mouseMove(s, QPoint(s->width() * 3 / 4, handle.center().y()));
         QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, QPoint(s->width() * 3 / 4, handle.center().y()));
         // Drawing must not count as a change: press, move, release and both repaints together
         // give one notification.
         s->repaint();
         s->repaint();
       },
       [](Rows& r) {
         // The text must match the number at the moment of the notification. A text that lags
         // behind, or a value that did not rise, gives "stale".
         return r.slider->GetValue() == QString::asprintf("%.0f", double(r.slider->GetFloatValue())) &&
                        r.slider->GetFloatValue() > 100
                    ? QStringLiteral("moved")
                    : QStringLiteral("stale");
       },
       {"moved"}},
      {"SetPos on a selected row", [](Rows& r) { r.slider->Select(); }, [](Rows& r) { r.slider->SetPos(500); },
       [](Rows& r) { return r.slider->GetValue(); }, {"500"}},
      {"SetPos on a row that is not selected", nullptr, [](Rows& r) { r.slider->SetPos(500); },
       [](Rows& r) { return r.slider->GetValue(); }, {}},
      {"slider, shutter and factor values set from code", nullptr,
       [](Rows& r) {
         // Each setter notifies once and the probe reads all three rows each time, so the list
         // shows the order: "250||" while the other two have no text yet, then "250|2.000|", then
         // "250|2.000|0.50".
         r.slider->SetFloatValue(250);
         r.shutter->SetValue(2);
         r.factor->SetValue(0.5f);
       },
       [](Rows& r) { return Text(r.slider) + "|" + Text(r.shutter) + "|" + Text(r.factor); },
       {"250||", "250|2.000|", "250|2.000|0.50"}},
      {"button 2", [](Rows& r) { EXPECT_EQ(r.buttons->GetClickedButton(), -1); },
       [](Rows& r) {
         ASSERT_NE(r.buttons->GetButton(2), nullptr);
         QTest::mouseClick(r.buttons->GetButton(2), Qt::LeftButton);
       },
       [](Rows& r) { return QString::number(r.buttons->GetClickedButton()); }, {"2"}},
      {"send-button clicks, then a check click", nullptr,
       [](Rows& r) {
         ASSERT_NE(r.send->GetButton(), nullptr);
         // The digits are pushed, clicked and checked. The first click pushes the button in (110),
         // the second lets it out but is still a button click (010), and the check click then
         // clears the clicked flag and sets the check (001).
         QTest::mouseClick(r.send->GetButton(), Qt::LeftButton);
         QTest::mouseClick(r.send->GetButton(), Qt::LeftButton);
         r.g.Click(Rows::InFirstPixels(r.send));
       },
       [](Rows& r) { return B(r.send->IsButtonPushed()) + B(r.send->IsButtonClicked()) + B(r.send->GetCheck()); },
       {"110", "010", "001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so no selection or value carries over from the one before.
    Rows r;
    if (c.setUp) c.setUp(r);
    r.g.owner.notes.clear();
    // Installed after setUp and the clearing, so the recorded texts belong to the action alone.
    r.g.owner.probe = [&] { return c.probe(r); };
    c.act(r);
    std::vector<std::string> seen;
    for (const QString& s : r.g.owner.Seen(kCode)) seen.push_back(s.toStdString());
    EXPECT_EQ(seen, std::vector<std::string>(c.seen.begin(), c.seen.end()));
    // lParam carries the pointer of the row that changed; its id must lead back to a row in this
    // grid.
    for (const test::GridNote& n : r.g.owner.notes)
      if (n.code == kCode) { EXPECT_NE(r.g.grid->FindItem(reinterpret_cast<CZQMPropertyGridItem*>(n.lParam)->GetID()), nullptr); }
  }
}

// A handler that sets the row again gets that notification before the
// setter it called returns; a row in no grid notifies nobody.
TEST(ItemNotificationTest, NotificationsAreSynchronousAndReentrant) {
  Rows r;
  std::vector<size_t> notesWhenInnerReturned;
  r.g.owner.probe = [&] { return B(r.check->GetCheck()); };
  r.g.owner.onNotify = [&](int code, intptr_t) {
    // Ends the recursion: the inner SetCheck(false) notifies too, and the handler then finds the
    // row unchecked and returns.
    if (code != kCode || !r.check->GetCheck()) return;
    r.check->SetCheck(false);
    // Already 2 when the inner setter returns: the note for true and the one for false. A queued
    // notification would leave it at 1.
    notesWhenInnerReturned.push_back(r.g.owner.notes.size());
  };
  r.check->SetCheck(true);
  ASSERT_EQ(r.g.owner.Seen(kCode), (std::vector<QString>{QStringLiteral("1"), QStringLiteral("0")}));
  EXPECT_EQ(notesWhenInnerReturned, std::vector<size_t>{2});

  CZQMCustomCheckBoxItem orphan(QStringLiteral("Alone"));
  r.g.owner.notes.clear();
  orphan.SetCheck(true);
  // Without a grid the value still changes; just the notification is left out.
  EXPECT_TRUE(orphan.GetCheck());
  EXPECT_TRUE(r.g.owner.notes.empty());
}

// A handler may rebuild the whole grid while the row that notified is
// still on the stack (a click, a slider move, a button).
TEST(ItemNotificationTest, HandlerMayRebuildTheGridFromAnyRow) {
  for (int which = 0; which < 4; ++which) {
    SCOPED_TRACE(which);
    Rows r;
    // The row that notified is taken out of the grid while its own click or setter has not yet
    // returned.
    r.g.owner.onNotify = [&](int code, intptr_t) {
      if (code == kCode) r.g.grid->ResetContent();
    };
    if (which == 0) r.g.Click(Rows::InFirstPixels(r.check));
    if (which == 1) {
      r.slider->Select();
      // SetPos notifies just on a selected row, so without the Select above the handler would
      // never run.
      r.slider->SetPos(700);
    }
    if (which == 2) QTest::mouseClick(r.buttons->GetButton(1), Qt::LeftButton);
    if (which == 3) QTest::mouseClick(r.send->GetButton(), Qt::LeftButton);
    // Runs events still queued for the removed rows before the final count, which must stay at one
    // notification.
    QApplication::processEvents();
    EXPECT_EQ(r.g.grid->GetCategoryCount(), 0);
    EXPECT_EQ(r.g.owner.Count(kCode), 1);
  }
}

}  // namespace
