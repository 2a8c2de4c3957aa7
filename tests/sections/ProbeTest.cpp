// The compatibility probes against real engines: what they answer for the
// frame size and the tracker settings a file holds, and that no probe
// changes anything.
#include "SectionsFixture.h"

using namespace sectiontest;

namespace {

class Probes : public SectionsFixture {
 protected:
  // The saved file of the form with the stored frame size replaced (a
  // width of 0 removes the section).
  void SaveWithFrameSize(Form form, int w, int h) {
    Save(form);
    std::string file = ReadFile(Path(form));
    if (form == Form::Binary) {
      const size_t at = file.find(std::string("ZQM_") + char(10039 & 0xff) + char(10039 >> 8));
      ASSERT_NE(at, std::string::npos);
      if (w == 0) {
        file[at + 5] = char(0);  // a tag no reader knows ends the read there
      } else {
        for (int i = 0; i < 4; ++i) file[at + 6 + size_t(i)] = char(w >> (8 * i));
        for (int i = 0; i < 4; ++i) file[at + 10 + size_t(i)] = char(h >> (8 * i));
      }
    } else {
      const size_t at = file.find("ZQM_1039");
      ASSERT_NE(at, std::string::npos);
      const size_t end = file.find("ZQM_", at + 4);
      file.replace(at, end - at,
                   w == 0 ? std::string()
                          : "ZQM_1039\t//Frame size\n" + std::to_string(w) + "\t//Frame W\n" + std::to_string(h) +
                                "\t//Frame H\n");
    }
    WriteFile(Path(form), file);
  }

  // The probe's answers, exact and scaled.
  std::pair<int, int> FrameSizeProbes(Form form) {
    if (form == Form::Binary) {
      const std::string file = ReadFile(Path(form));
      platform::ByteReader a(file.data(), file.size()), b(file.data(), file.size());
      return {settings->binaryLoader.ProbeFrameSize(a), settings->binaryLoader.ProbeFrameSizeScaled(b)};
    }
    std::FILE* f = std::fopen(Path(form).c_str(), "r");
    const int exact = settings->textLoader.ProbeFrameSize(f);
    const int scaled = settings->textLoader.ProbeFrameSizeScaled(f);
    std::fclose(f);
    return {exact, scaled};
  }
};

TEST_F(Probes, FrameSizeAgainstTheFirstSource) {
  struct Case {
    int w, h;
    int exact, scaled;
  };
  const Case cases[] = {{640, 480, 0, 0}, {320, 240, 2, 0}, {1280, 960, 2, 0}, {640, 240, 2, 2},
                        {480, 640, 2, 2}, {0, 0, 1, 1}};
  for (Form form : {Form::Binary, Form::Text}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(FormName(form)) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
      SaveWithFrameSize(form, c.w, c.h);
      const auto [exact, scaled] = FrameSizeProbes(form);
      EXPECT_EQ(exact, c.exact);
      EXPECT_EQ(scaled, c.scaled);
    }
  }
}

TEST_F(Probes, AnswerForTheTrackersAndChangeNothing) {
  SetOffDefault(E(0), 0);
  SetOffDefault(E(1), 1);
  SetSharedOffDefault();
  SettingsApplication& app = settings->App();
  app.recordingFolder = QString::fromStdString(ScratchFolder());
  app.SetStartStop({1, 2, 3, 4, 5, 2, 6, 7, 8, 9});
  app.experVisualiz = {1, 1};
  Save(Form::Binary);
  Save(Form::Text);
  MakeEngines();
  app.recordingFolder.clear();
  app.SetStartStop({});
  app.experVisualiz = {};
  E(0).SetMotionMeasure(false);  // on in a fresh engine, as in the file
  const Snapshot before[2] = {TakeSnapshot(E(0)), TakeSnapshot(E(1))};

  // The file has the first source compute the motion measure, LEDs 1 and 3
  // and every third marker active; the fresh engines have none of them.
  const std::string binary = ReadFile(Path(Form::Binary));
  const auto trackerProbes = [&](int mode) {
    platform::ByteReader r(binary.data(), binary.size());
    const int inBinary = settings->binaryLoader.ProbeTrackerSettings(r, mode);
    std::FILE* f = std::fopen(Path(Form::Text).c_str(), "r");
    const int inText = settings->textLoader.ProbeTrackerSettings(f, mode);
    std::fclose(f);
    return std::pair{inBinary, inText};
  };
  const std::pair<int, int> differing[] = {{0, 0}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}};
  for (int mode = 0; mode <= 5; ++mode) EXPECT_EQ(trackerProbes(mode), differing[mode]) << "mode " << mode;
  platform::ByteReader r(binary.data(), binary.size());
  EXPECT_EQ(settings->binaryLoader.ReadFrameRate(r), 25);
  std::FILE* f = std::fopen(Path(Form::Text).c_str(), "r");
  EXPECT_EQ(settings->textLoader.ReadFrameRate(f), 25);
  std::fclose(f);
  FrameSizeProbes(Form::Binary);
  FrameSizeProbes(Form::Text);

  for (int s = 0; s < 2; ++s) {
    const Snapshot after = TakeSnapshot(E(s));
    for (const auto& [name, value] : before[s]) EXPECT_EQ(after.at(name), value) << "source " << s << ": " << name;
  }
  EXPECT_TRUE(app.recordingFolder.isEmpty());
  EXPECT_EQ(app.StartStop().startMode, 0);
  EXPECT_EQ(app.StartStop().startHours, 0);
  EXPECT_EQ(app.experVisualiz.groupBackgroundWhite, 0);

  // With the engines as the file has them, the tracker probes find them the same.
  ASSERT_EQ(settings->binaryLoader.Load(Path(Form::Binary)).error, SettingsError::Ok);
  for (int mode = 1; mode <= 4; ++mode) EXPECT_EQ(trackerProbes(mode), std::pair(0, 0)) << "mode " << mode;
}

}  // namespace
