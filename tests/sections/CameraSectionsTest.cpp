// The camera sections against simulated cameras of every supported model:
// written from the slot's camera and applied again to a camera of the same
// model in every form; a section of another model only fills the slot's
// stored camera settings.
#include <fstream>

#include "SectionsFixture.h"

using namespace sectiontest;

namespace {

// The defaulted comparison covers every field, so one differing setting makes two snapshots
// unequal. A field added here takes part in the comparison at once and needs its own value in
// Snap.
struct AvtSnapshot {
  uint32_t width, height, gain, cr, cb, brightness, gamma, sharpness, saturation, hue;
  int32_t shutter;
  bool autoWhiteBalance, autoBrightness;
  bool operator==(const AvtSnapshot&) const = default;
};

// Fills the snapshot by position, so the getters must stay in the order the fields are declared.
// Most fields share the type uint32_t, and swapping two of those would still compile.
AvtSnapshot Snap(const AvtCamera& c) {
  return {c.GetFrameWidth(), c.GetFrameHeight(), c.GetGain(),  c.GetWhiteBalanceCr(), c.GetWhiteBalanceCb(),
          c.GetBrightness(), c.GetGamma(),       c.GetSharpness(), c.GetSaturation(),   c.GetHue(),
          c.GetShutter(),    c.GetAutoWhiteBalance(), c.GetAutoBrightness()};
}

// Gives the camera a set of values derived from k. With k = 0 and k = 5 everything differs except
// automatic white balance, which is off in both: gain 10 and 15, gamma 1 and 2 (1 + 5 % 2),
// automatic brightness on and off. A setting that a load failed to restore therefore shows up.
void SetAvt(AvtCamera& c, uint32_t k) {
  c.SetGain(10 + k);
  c.SetWhiteBalanceCrValue(200 + k);
  c.SetWhiteBalanceCbValue(210 + k);
  c.SetAutoWhiteBalance(false);
  c.SetBrightnessValue(20 + k);
  c.SetAutoBrightness(k == 0);
  c.SetShutter(int32_t(1000 + k));
  c.SetGamma(1 + k % 2);
  c.SetSharpness(2 + k);
  c.SetSaturation(300 + k);
  c.SetHue(50 + k);
}

class CameraSections : public SectionsFixture {
 protected:
  // The device variable and the camera list outlive the fixture, so both are reset here to keep
  // one test's simulated camera out of the next.
  void TearDown() override {
    SectionsFixture::TearDown();
    unsetenv("MORVEXA_DEVICES");
    g_CameraList = CameraList();
  }
  // Describes one simulated camera in an ini file and detects it into a new list. The stream is a
  // temporary that closes at the end of its statement, so the file is complete before detection
  // starts. A family other than "firegrab" goes to the second detector.
  void Devices(const std::string& family, const std::string& model) {
    const std::string path = ScratchFolder() + "/devices.ini";
    std::ofstream(path, std::ios::trunc) << "[camera]\nfamily=" << family << "\nmodel=" << model
                                         << "\nserial=0x77\ncard=0\nspeed=2\n";
    setenv("MORVEXA_DEVICES", path.c_str(), 1);
    g_CameraList = CameraList();
    if (family == "firegrab") g_CameraList.DetectAvtCameras();
    else g_CameraList.DetectPgrCameras();
  }
  // The caller owns the camera while avt[0] keeps only a raw pointer to it. Before the camera is
  // destroyed, the caller has to clear the slot and call MakeEngines again.
  std::unique_ptr<AvtCamera> OpenAvt(const std::string& model) {
    Devices("firegrab", model);
    auto cam = std::make_unique<AvtCamera>();
    cam->slotIndex = 0;
    EXPECT_TRUE(cam->Open()) << model;
    cam->SetDefaultFrameRateAndSetup();
    avt[0] = cam.get();
    sourceTypes[0] = 1;
    MakeEngines();
    return cam;
  }
};

TEST_F(CameraSections, AvtSettingsReturnToACameraOfTheSameModel) {
  const std::pair<const char*, int> models[] = {
      {CameraList::kStingrayF033C, 1007}, {CameraList::kPikeF032C, 1040}, {CameraList::kPikeF100C, 1048}};
  for (const auto& [model, section] : models) {
    for (Form form : {Form::Binary, Form::Text, Form::Block}) {
      SCOPED_TRACE(std::string(model) + ", " + FormName(form));
      auto cam = OpenAvt(model);
      EXPECT_EQ(settings->target.GetCameraSection(0), section);
      SetAvt(*cam, 0);
      AvtSnapshot expected = Snap(*cam);
      Save(form);
      SetAvt(*cam, 5);
      Load(form);
      // What a section does not carry stays as SetAvt(5) left it: sharpness 2 + 5 = 7 and
      // automatic brightness off.
      if (section != 1007) {
        // These models have no sharpness or automatic brightness in their sections.
        expected.sharpness = 2 + 5;
        expected.autoBrightness = false;
      }
      if (form == Form::Text) expected.autoBrightness = false;  // a text section always switches it off
      EXPECT_TRUE(Snap(*cam) == expected);
      // Fixed numbers back up the snapshot, which was itself read from the camera and would match
      // even if a setter had not taken its value.
      EXPECT_EQ(cam->GetGain(), 10u);
      EXPECT_EQ(cam->GetShutter(), 1000);
      avt[0] = nullptr;
      MakeEngines();
    }
  }
}

TEST_F(CameraSections, AnotherModelsSectionFillsOnlyTheStoredSettings) {
  // A Pike F100C's section, read for a source whose camera is a Pike F032C.
  for (Form form : {Form::Binary, Form::Text, Form::Block}) {
    SCOPED_TRACE(FormName(form));
    {
      auto cam = OpenAvt(CameraList::kPikeF100C);
      SetAvt(*cam, 0);
      Save(form);
      avt[0] = nullptr;
      MakeEngines();
    }
    auto cam = OpenAvt(CameraList::kPikeF032C);
    SetAvt(*cam, 5);
    const AvtSnapshot before = Snap(*cam);
    // The markers 15 and 3 come from neither SetAvt call, which give sharpness 2 and 7, so finding
    // them after the load shows the stored fields were left alone.
    avtStored[0] = AvtCameraSettings();
    avtStored[0].frameRate = 15;
    avtStored[0].sharpness = 3;
    Load(form);
    EXPECT_TRUE(Snap(*cam) == before);
    const AvtCameraSettings& st = avtStored[0];
    EXPECT_EQ(st.gain, 10);
    EXPECT_EQ(st.whiteBalanceCr, 200);
    EXPECT_EQ(st.hue, 50);
    EXPECT_EQ(st.shutter, 1000);
    EXPECT_FALSE(st.autoWhiteBalance);
    EXPECT_EQ(st.sharpness, 3);   // the section has none
    EXPECT_EQ(st.frameRate, 15);  // the written frame-rate slot is 0, and the text form has none
    avt[0] = nullptr;
    MakeEngines();
  }
}

TEST_F(CameraSections, FireflySettingsReturnToACameraOfTheSameModel) {
  const std::pair<const char*, int> models[] = {{CameraList::kFireflyColor, 1079}, {CameraList::kFireflyMono, 1081}};
  for (const auto& [model, section] : models) {
    for (Form form : {Form::Binary, Form::Text, Form::Block}) {
      SCOPED_TRACE(std::string(model) + ", " + FormName(form));
      Devices("flycapture2", model);
      PgrCamera cam;
      cam.SetIndex(0);
      cam.outputMode = section == 1081 ? 6 : 1;
      ASSERT_TRUE(cam.Open());
      cam.Setup();
      pgr[0] = &cam;
      sourceTypes[0] = 1;
      MakeEngines();
      EXPECT_EQ(settings->target.GetCameraSection(0), section);
      // Values are offsets from the camera's own minimum, so gain is minimum + 1 for k = 0 and
      // minimum + 6 for k = 5. Automatic brightness is on only for k = 0, so finding it on after
      // set(5) proves the load restored it.
      auto set = [&](int k) {
        cam.SetGain(cam.GetGainMin() + 1 + k);
        cam.SetBrightness(cam.GetBrightnessMin() + 2 + k);
        cam.SetAutoBrightness(k == 0);
        cam.SetWhiteBalance(cam.GetWhiteBalanceMin() + 3 + k, cam.GetWhiteBalanceMin() + 4 + k);
      };
      set(0);
      // Read back from the camera, so the comparison uses what it kept and not what was requested.
      const int gain = cam.GetGain(), brightness = cam.GetBrightness(), red = cam.GetWhiteBalanceRed();
      Save(form);
      set(5);
      Load(form);
      EXPECT_EQ(cam.GetGain(), gain);
      EXPECT_EQ(cam.GetBrightness(), brightness);
      EXPECT_TRUE(cam.GetAutoBrightness());
      if (section == 1079) {
        EXPECT_EQ(cam.GetWhiteBalanceRed(), red);
      }
      // cam is local to this pass of the loop, so the slot must let go of it before it is closed
      // and destroyed.
      pgr[0] = nullptr;
      MakeEngines();
      cam.Close();
    }
  }
}

}  // namespace

namespace {

// A recording's version decides what its file factors mean: those of
// 3.0.0.0 are applied as the bytes stand; later versions show their frames
// as recorded; earlier ones keep the source's own.
TEST_F(CameraSections, TheFileFactorsOfABlockFollowTheRecordingsVersion) {
  {
    platform::CSLock lock(E(0).Lock());
    // Stored as tenths: 2 and 3.
    E(0).SetFileBrightness(0.25f);
    E(0).SetFileContrast(0.35f);
  }
  Save(Form::Block);
  const struct {
    std::array<int32_t, 4> version;
    float brightness, contrast;
  } cases[] = {{{3, 0, 0, 0}, 2.0f, 3.0f}, {{3, 0, 0, 2}, 1.0f, 1.0f}, {{4, 0, 0, 0}, 1.0f, 1.0f},
               {{2, 5, 0, 0}, 0.5f, 2.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version[3] + 10 * c.version[0]);
    MakeEngines();
    {
      platform::CSLock lock(E(0).Lock());
      // The source's own factors differ from the saved ones and from 1.0, so each of the three
      // outcomes can be told apart.
      E(0).SetFileBrightness(0.5f);
      E(0).SetFileContrast(2.0f);
    }
    // Must come before Load, which interprets the factors by this version.
    settings->blockLoader.SetRecordingVersion(c.version);
    Load(Form::Block);
    EXPECT_FLOAT_EQ(E(0).GetFileBrightness(), c.brightness);
    EXPECT_FLOAT_EQ(E(0).GetFileContrast(), c.contrast);
  }
  settings->blockLoader.SetRecordingVersion({4, 0, 0, 0});
}

}  // namespace
