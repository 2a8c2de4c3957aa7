// Which recording control and card mode a start reads: the user's choice in
// the profile, else the site's default of the devices file, else Linked
// with card mode 0; and the choice written for the next start.
#include <gtest/gtest.h>

#include <QSettings>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/Profile.h"
#include "sync/SyncSetup.h"

namespace {

using Origin = SyncSetup::Origin;

void WriteDevices(const std::string& site) {
  const std::string folder = std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/SyncSetupTest";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/devices.ini";
  std::ofstream(path, std::ios::trunc) << "[camera1]\nfamily=firegrab\nmodel=AVT - Stingray F033C\n" << site;
  setenv("MORVEXA_DEVICES", path.c_str(), 1);
}

void SetProfile(const char* control, const char* mode) {
  QSettings(platform::ProfileFilePath(), QSettings::IniFormat).clear();
  if (control) platform::WriteProfileString(QStringLiteral("Config"), QStringLiteral("Recording Control"), QLatin1String(control));
  if (mode) platform::WriteProfileString(QStringLiteral("Config"), QStringLiteral("IO Card Mode"), QLatin1String(mode));
}

}  // namespace

TEST(SyncSetup, TheProfileThenTheSiteThenTheDefault) {
  struct Case {
    const char* name;
    const char* control;  // in the profile (null: none)
    const char* mode;
    std::string site;     // lines of the devices file's [site]
    RecordingControl expectControl;
    int32_t expectMode;
    Origin controlFrom, modeFrom;
  };
  const std::vector<Case> cases = {
      {"nothing anywhere", nullptr, nullptr, "", RecordingControl::Linked, 0, Origin::Default, Origin::Default},
      {"the site's", nullptr, nullptr, "[site]\nrecordingcontrol=Standalone\niocardmode=2\n", RecordingControl::Standalone,
       2, Origin::Devices, Origin::Devices},
      {"the user's over the site's", "Linked", "1", "[site]\nrecordingcontrol=Standalone\niocardmode=2\n",
       RecordingControl::Linked, 1, Origin::Profile, Origin::Profile},
      {"one of each", "standalone", nullptr, "[site]\niocardmode=3\n", RecordingControl::Standalone, 3, Origin::Profile,
       Origin::Devices},
      // A stored card mode outside 0..3 means no card; a text that is no
      // choice counts as none.
      {"out of range", "Remote", "7", "[site]\nrecordingcontrol=Standalone\n", RecordingControl::Standalone, 3,
       Origin::Devices, Origin::Profile},
      {"no number", nullptr, "two", "", RecordingControl::Linked, 0, Origin::Default, Origin::Default},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteDevices(c.site);
    SetProfile(c.control, c.mode);
    const SyncSetup s = ReadSyncSetup();
    EXPECT_EQ(s.control, c.expectControl);
    EXPECT_EQ(s.ioCardMode, c.expectMode);
    EXPECT_EQ(s.controlOrigin, c.controlFrom);
    EXPECT_EQ(s.cardModeOrigin, c.modeFrom);
  }
  unsetenv("MORVEXA_DEVICES");
}

TEST(SyncSetup, AChoiceWrittenIsReadAtTheNextStart) {
  WriteDevices("[site]\nrecordingcontrol=Linked\niocardmode=0\n");
  SetProfile(nullptr, nullptr);
  for (const SyncSetup& chosen : {SyncSetup{RecordingControl::Standalone, 2}, SyncSetup{RecordingControl::Linked, 3}}) {
    WriteSyncSetup(chosen);
    const SyncSetup read = ReadSyncSetup();
    EXPECT_TRUE(read.SameChoice(chosen));
    EXPECT_EQ(read.controlOrigin, Origin::Profile);
    EXPECT_EQ(read.cardModeOrigin, Origin::Profile);
  }
  unsetenv("MORVEXA_DEVICES");
}
