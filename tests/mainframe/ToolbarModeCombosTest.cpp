// The mode choices on the frame's toolbars: the Video Source and Existing or
// New Data combos on File, File Data or Retrack on Tracker, each acting
// through the mode commands and following the mode.
#include <QComboBox>
#include <QToolBar>
#include <gtest/gtest.h>

#include "MainFrameRig.h"
#include "engine/SourceEngine.h"
#include "mainframe/MainFrmModeIds.h"
#include "video/VideoSourceTable.h"

using namespace mftest;

namespace {

QAction* ActionOf(QToolBar* bar, unsigned id) { return ToolBarAction(bar, id); }
QComboBox* ComboOf(QToolBar* bar, unsigned id) { return ToolBarCombo(bar, id); }

QStringList Items(const QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

struct ToolbarFrame : ::testing::Test {
  void SetUp() override { InstallSourceEngineFactory(); }
  void TearDown() override {
    g_pMainFrame = nullptr;
    rig.CloseFrame();
    SetVideoSourceEngineFactory(nullptr);
  }
  CMainFrame& Start() {
    CMainFrame& f = rig.Start({2, true, true});
    EXPECT_TRUE(CreateAndActivate(f));
    return f;
  }
  Rig rig{QStringLiteral("toolbar-mode-combos")};
};

TEST_F(ToolbarFrame, ModeCombosStandOnTheirToolbarsAndSwitchTheSourceMode) {
  CMainFrame& f = Start();
  ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_CAMERAS));
  QToolBar* file = f.FindToolBar(QStringLiteral("File"));
  QToolBar* tracker = f.FindToolBar(QStringLiteral("Tracker"));
  ASSERT_NE(file, nullptr);
  ASSERT_NE(tracker, nullptr);

  struct ComboRow {
    QToolBar* bar;
    unsigned id;
    QStringList items;
    int width;
    const char* toolTip;
  };
  const ComboRow rows[] = {
      {file, ModeCmd::kVideoSource, {QStringLiteral("Cameras"), QStringLiteral("Files")}, 100, "Source"},
      {file, ModeCmd::kSessionsMode,
       {QStringLiteral("Use Existing Sessions"), QStringLiteral("Add New Sessions")}, 130, "Existing or New Data"},
      {tracker, ModeCmd::kFileData, {QStringLiteral("Data from AVI"), QStringLiteral("Retrack AVI")}, 100,
       "File Data or Retrack"},
  };
  for (const ComboRow& r : rows) {
    SCOPED_TRACE(r.id);
    QComboBox* combo = ComboOf(r.bar, r.id);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(Items(combo), r.items);
    EXPECT_EQ(combo->width(), r.width);
    EXPECT_EQ(combo->toolTip(), QString::fromLatin1(r.toolTip));
  }
  // Each combo only on its own bar.
  EXPECT_EQ(ActionOf(tracker, ModeCmd::kVideoSource), nullptr);
  EXPECT_EQ(ActionOf(file, ModeCmd::kFileData), nullptr);

  QComboBox* source = ComboOf(file, ModeCmd::kVideoSource);
  QComboBox* data = ComboOf(tracker, ModeCmd::kFileData);
  EXPECT_EQ(source->currentIndex(), g_SelectedSourceConfig);
  EXPECT_TRUE(ActionOf(file, ModeCmd::kVideoSource)->isVisible());
  // File Data or Retrack belongs to file playback: hidden with cameras.
  f.UpdateModeCombo(ModeCmd::kFileData, data);
  EXPECT_FALSE(ActionOf(tracker, ModeCmd::kFileData)->isVisible());

  // Choosing Files in the combo switches the mode as the command does.
  LogWatch log;
  int files = -1;
  for (size_t i = 0; i < g_SourceConfigs.size(); ++i)
    if (g_SourceConfigs[i] == ZQM_VIDEO_SRC_FILES) files = int(i);
  ASSERT_GE(files, 0);
  source->setCurrentIndex(files);
  emit source->activated(files);
  Pump();
  EXPECT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_FILES));
  EXPECT_EQ(g_SelectedSourceConfig, files);
  EXPECT_EQ(log.Count(QStringLiteral("C198")), 1);
  f.UpdateModeCombo(ModeCmd::kFileData, data);
  EXPECT_TRUE(ActionOf(tracker, ModeCmd::kFileData)->isVisible());
  f.UpdateModeCombo(ModeCmd::kVideoSource, source);
  EXPECT_EQ(source->currentIndex(), files);
}

}  // namespace
