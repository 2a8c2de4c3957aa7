// A layout file that names a pane the program does not have, and the
// playback rate text of the status bar.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <set>  // std::multiset: a pane made twice counts twice

#include "MainFrameRig.h"
#include "framelib/ZorvPane.h"

namespace {

std::multiset<unsigned> PaneIds(const CMainFrame& frame) {
  std::multiset<unsigned> ids;
  for (CZorvPane* p : frame.findChildren<CZorvPane*>()) ids.insert(p->GetPaneId());
  return ids;
}

}  // namespace

// The frame saves its own layout; with one pane's id turned into an id no
// pane has, loading it shows C913 and leaves the default layout, not the
// panes restored before the unknown one plus the default on top.
TEST(FrameLayoutFile, AnUnknownPaneIdGivesC913AndTheDefaultLayout) {
  mftest::Rig rig(QStringLiteral("layout-unknown-pane"));
  mftest::Devices none;
  none.cameras = 0;
  none.card = false;
  CMainFrame& frame = rig.Start(none);
  frame.resize(1600, 1000);
  ASSERT_TRUE(frame.Create());
  mftest::Pump();
  const std::multiset<unsigned> defaults = PaneIds(frame);
  ASSERT_FALSE(defaults.empty());

  const QString path = rig.folder + QStringLiteral("/unknown-pane.xml");
  ASSERT_TRUE(frame.SaveGUIStateToFile(path));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QString xml = QString::fromUtf8(file.readAll());
  file.close();
  // The last pane entry gets an id and icon id of no pane (950 is free).
  const QRegularExpression pane(QStringLiteral("<Pane Id=\"(\\d+)\" IconId=\"(-?\\d+)\""));
  QRegularExpressionMatch last;
  for (auto it = pane.globalMatch(xml); it.hasNext();) last = it.next();
  ASSERT_TRUE(last.hasMatch()) << xml.left(400).toStdString();
  xml.replace(last.capturedStart(), last.capturedLength(), QStringLiteral("<Pane Id=\"950\" IconId=\"950\""));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(xml.toUtf8());
  file.close();

  frame.OnLoadLayoutFromFile(path);
  mftest::Pump();
  EXPECT_EQ(rig.boxes.Texts(), QStringList{QStringLiteral("C913 Unable to load the requested layout!")});
  EXPECT_EQ(rig.log.Count(QStringLiteral("C913")), 1);
  EXPECT_EQ(PaneIds(frame), defaults);
}

// At 30 fps tracking: within 10 % plain, beyond it blinking, at twice the
// rate or nothing "N/A".
TEST(FrameStatusText, PlaybackRateIsPlainWithinTenPercent) {
  struct Case {
    double measured;
    const char* text;
    bool plain;
  } cases[] = {
      {30.0, "30.0 fps", true}, {27.0, "27.0 fps", true}, {33.0, "33.0 fps", true}, {26.0, "26.0 fps", false},
      {34.0, "34.0 fps", false}, {59.9, "59.9 fps", false}, {61.0, "N/A", false}, {0.0, "N/A", false},
  };
  for (const Case& c : cases) {
    bool plain = !c.plain;
    EXPECT_EQ(CMainFrame::PlaybackRateText(c.measured, 30.0, plain).toStdString(), c.text) << c.measured;
    EXPECT_EQ(plain, c.plain) << c.measured;
  }
}
