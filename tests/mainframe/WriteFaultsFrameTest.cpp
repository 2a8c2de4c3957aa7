// Files the user saves from the menus of the running frame, with each step
// of the write failing in turn (create, write, flush, close, rename, a full
// volume): the file saved before keeps every byte, no name.tmp is left
// beside it, and the failure is reported where the command reports it.
#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "MainFrameRig.h"
#include "support/FileFaults.h"

using namespace mftest;

namespace {

using testsupport::FileFault;

std::string Local(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The frame over one simulated camera, created, shown and its camera ready.
CMainFrame& StartOneCamera(Rig& rig) {
  Devices d;
  d.cameras = 1;
  CMainFrame& frame = rig.Start(d);
  EXPECT_TRUE(CreateAndActivate(frame));
  WaitForCameraInitialisation(frame);
  return frame;
}

}  // namespace

// File > Save Settings As... without an experiment writes the binary form;
// a failed save reports C117 and the box, and writes no background image.
TEST(WriteFaultsFrame, AFailedSettingsSaveKeepsTheSavedFileAndSaysSo) {
  Rig rig(QStringLiteral("WriteFaultsSettings"));
  CMainFrame& frame = StartOneCamera(rig);
  const QString path = rig.folder + QStringLiteral("/mine.tvst");
  frame.settingsFileDialog = [&](const QString&, bool) { return path; };
  Trigger(frame, QStringLiteral("File"), QStringLiteral("Save Settings As..."));
  ASSERT_TRUE(QFileInfo::exists(path));
  const std::string old = testsupport::ReadBytesOf(Local(path));
  ASSERT_FALSE(old.empty());
  int boxes = rig.boxes.Count();
  int logged = rig.log.Count(QStringLiteral("C117"));
  for (FileFault f : testsupport::AllFileFaults()) {
    SCOPED_TRACE(testsupport::FileFaultName(f));
    {
      testsupport::FileFaultScope fault(f, Local(path), 1, 64);
      Trigger(frame, QStringLiteral("File"), QStringLiteral("Save Settings As..."));
      EXPECT_TRUE(fault.Struck());
    }
    EXPECT_EQ(testsupport::ReadBytesOf(Local(path)), old);
    EXPECT_TRUE(testsupport::TemporariesIn(Local(rig.folder)).empty());
    EXPECT_EQ(rig.log.Count(QStringLiteral("C117")), ++logged);
    ASSERT_GT(rig.boxes.Count(), boxes);
    EXPECT_TRUE(rig.boxes.Texts().back().startsWith(QStringLiteral("Settings could not be saved to")))
        << rig.boxes.Texts().back().toStdString();
    boxes = rig.boxes.Count();
    EXPECT_FALSE(QFileInfo::exists(CMainFrame::MakeBackgroundImagePath(path, 0)));
  }
  frame.settingsFileDialog = nullptr;
}

// Window > Layout > "Save As Layout 1": a layout that could not be written
// leaves the one saved before whole, and "Apply Layout 1" still applies it.
TEST(WriteFaultsFrame, AFailedLayoutSaveKeepsTheSavedLayout) {
  Rig rig(QStringLiteral("WriteFaultsLayout"));
  CMainFrame& frame = StartOneCamera(rig);
  const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  const QString layout = rig.folder + QStringLiteral("/") + program + QStringLiteral("_gui1.xml");
  Trigger(frame, QStringLiteral("Window"), QStringLiteral("Save As Layout 1"));
  ASSERT_TRUE(QFileInfo::exists(layout)) << layout.toStdString();
  const std::string old = testsupport::ReadBytesOf(Local(layout));
  ASSERT_NE(old.find("<Settings"), std::string::npos);
  for (FileFault f : testsupport::AllFileFaults()) {
    SCOPED_TRACE(testsupport::FileFaultName(f));
    {
      testsupport::FileFaultScope fault(f, Local(layout), 1, 64);
      Trigger(frame, QStringLiteral("Window"), QStringLiteral("Save As Layout 1"));
      EXPECT_TRUE(fault.Struck());
    }
    EXPECT_EQ(testsupport::ReadBytesOf(Local(layout)), old);
    EXPECT_TRUE(testsupport::TemporariesIn(Local(rig.folder)).empty());
  }
  const int before = rig.log.Count(QStringLiteral("C913"));
  Trigger(frame, QStringLiteral("Window"), QStringLiteral("Apply Layout 1"));
  EXPECT_EQ(rig.log.Count(QStringLiteral("C913")), before) << "the kept layout loads";
}
