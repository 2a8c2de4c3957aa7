// The two text-only experiment sections read from files that hold them: the
// sessions excluded from analysis (5000) into the current experiment, and
// the parameters to compute (5001) into the analysis elements. Whatever they
// apply or refuse, the section after them is read whole.
#include <gtest/gtest.h>

#include <map>

#include "SectionsFixture.h"

namespace sectiontest {
namespace {

class ExperimentApp : public SettingsApplication {
 public:
  bool HasCurrentExperiment() const override { return hasExperiment; }
  std::vector<int> GetSessionNumbers() const override {
    std::vector<int> n;
    for (const auto& [number, included] : sessions) n.push_back(number);
    return n;
  }
  bool IsSessionIncluded(int number) const override {
    const auto it = sessions.find(number);
    return it == sessions.end() || it->second;
  }
  void SetSessionIncluded(int number, bool included) override { sessions[number] = included; }
  int GetAnalysisElementCount() const override { return int(elements.size()); }
  SettingsAnalysisElement GetAnalysisElement(int i) const override { return elements[size_t(i)]; }
  void SetAnalysisElement(int i, const SettingsAnalysisElement& e) override { elements[size_t(i)] = e; }

  bool hasExperiment = true;
  std::map<int, bool> sessions = {{1, true}, {3, true}, {5, true}, {7, true}};
  std::vector<SettingsAnalysisElement> elements;
};

// The display section that follows, to see the lines before it consumed.
constexpr const char* kTail = "ZQM_10091\t//Exper visualiz settings\n1\t// a\n1\t// b\n";

class ExperimentSections : public SectionsFixture {
 protected:
  void SetUp() override {
    SectionsFixture::SetUp();
    for (auto& e : engines) e->Release(), e.reset();
    settings = std::make_unique<SettingsPersistence>(g_CameraList, &app);
    MakeEngines();
  }
  // A saved file with `sections` and the display section after it.
  void LoadWith(const std::string& sections) {
    Save(Form::Text);
    WriteFile(Path(Form::Text), ReadFile(Path(Form::Text)) + sections + kTail);
    app.experVisualiz = {};
    ASSERT_EQ(settings->textLoader.Load(Path(Form::Text)), SettingsError::Ok);
    EXPECT_EQ(app.experVisualiz.groupNameBottomLeft, 1);
    EXPECT_EQ(app.experVisualiz.groupBackgroundWhite, 1);
  }
  ExperimentApp app;
};

std::string Excluded(std::initializer_list<int> numbers) {
  std::string s = "ZQM_5000\t//Excluded trials\n" + std::to_string(numbers.size()) + "\t//Number of excluded trials\n";
  for (int n : numbers) s += std::to_string(n) + "\n";
  return s;
}

TEST_F(ExperimentSections, ExcludedSessionsAreFoundInAscendingOrderOnly) {
  const struct {
    const char* name;
    bool experiment;
    std::string section;
    std::map<int, bool> expected;
  } cases[] = {
      {"3 and 7", true, Excluded({3, 7}), {{1, true}, {3, false}, {5, true}, {7, false}}},
      {"5 then 3: 3 is passed", true, Excluded({5, 3}), {{1, true}, {3, true}, {5, false}, {7, true}}},
      {"a number no session has", true, Excluded({4, 9}), {{1, true}, {3, true}, {5, true}, {7, true}}},
      {"no experiment", false, Excluded({1, 3}), {{1, true}, {3, true}, {5, true}, {7, true}}},
      {"an empty section", true, "ZQM_5000\t//Excluded trials\n", {{1, true}, {3, true}, {5, true}, {7, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.hasExperiment = c.experiment;
    app.sessions = {{1, true}, {3, true}, {5, true}, {7, true}};
    LoadWith(c.section);
    EXPECT_EQ(app.sessions, c.expected);
  }
}

// Elements: global, zone 0, sequence 1 (as the list holds them).
std::vector<SettingsAnalysisElement> Elements() {
  std::vector<SettingsAnalysisElement> e(3);
  e[1].kind = 1;
  e[2].kind = 2;
  e[2].zoneOrSequence = 1;
  return e;
}

std::string Parameters(int count, int secondIndex = 1) {
  std::string s = "ZQM_5001\t//parameters to compute\n" + std::to_string(count) +
                  "\t//Number of parameters\n1\t//Use average cent grav\n2\t//Active LED number\n"
                  "7\t//Active marker number\n";
  s += "0\t//param index\n0\t//Global parameters\n1\t//Total time\n0\t//Total length\n1\t//Average speed\n";
  s += std::to_string(secondIndex) + "\t//param index\n1\t//Zone parameters\n4\t//Zone index\n0\t//Total time\n"
       "1\t//Total length\n0\t//Average speed\n1\t//Frequency\n1\t//Latency\n";
  s += "2\t//param index\n2\t//Sequence parameters\n1\t//Sequence index\n1\t//Total time\n1\t//Total length\n"
       "1\t//Average speed\n0\t//Frequency\n1\t//Latency\n";
  return s;
}

TEST_F(ExperimentSections, ParametersToComputeFillTheElementsOfAListOfTheirSize) {
  app.elements = Elements();
  LoadWith(Parameters(3));
  const auto& e = app.elements;
  for (const auto& x : e) {
    EXPECT_TRUE(x.useAveragedCentGrav);
    EXPECT_EQ(x.activeLed, 2);
    EXPECT_EQ(x.activeMarker, 7);
  }
  EXPECT_TRUE(e[0].totalTime);
  EXPECT_FALSE(e[0].totalLength);
  EXPECT_TRUE(e[0].averageSpeed);
  EXPECT_EQ(e[1].zoneOrSequence, 4);
  EXPECT_FALSE(e[1].totalTime);
  EXPECT_TRUE(e[1].totalLength);
  EXPECT_TRUE(e[1].frequency);
  EXPECT_TRUE(e[1].latency);
  EXPECT_EQ(e[2].zoneOrSequence, 1);
  EXPECT_TRUE(e[2].averageSpeed);
  EXPECT_FALSE(e[2].frequency);
}

TEST_F(ExperimentSections, ParametersForAnotherListOrWithABadIndexStop) {
  // Written for two elements, read into three: nothing is taken.
  app.elements = Elements();
  LoadWith(Parameters(2));
  EXPECT_EQ(app.elements[0].activeLed, 0);
  EXPECT_FALSE(app.elements[0].totalTime);

  // An index 0 on a zone element ends the reading after the global one.
  app.elements = Elements();
  LoadWith(Parameters(3, 0));
  EXPECT_TRUE(app.elements[0].totalTime);
  EXPECT_EQ(app.elements[1].zoneOrSequence, 0);
  EXPECT_FALSE(app.elements[2].totalTime);
}

// A file of the text form is the only place an experiment of that form keeps
// its excluded sessions and analysis choices: every save of it writes them,
// so a whole save (which a tick in the sessions or analysis pane makes for
// such an experiment) keeps what the user chose. Without an experiment both
// sections say none.
TEST_F(ExperimentSections, ATextSaveKeepsTheExcludedSessionsAndTheParametersToCompute) {
  app.sessions = {{1, true}, {3, false}, {5, true}, {7, false}};
  app.elements = Elements();
  for (auto& x : app.elements) {
    x.activeLed = 1;
    x.activeMarker = -1;
  }
  app.elements[0].totalTime = app.elements[0].averageSpeed = true;
  app.elements[1].zoneOrSequence = 0;
  app.elements[1].totalLength = app.elements[1].latency = true;
  app.elements[2].totalTime = app.elements[2].frequency = true;
  const std::vector<SettingsAnalysisElement> chosen = app.elements;
  Save(Form::Text);
  const std::string text = ReadFile(Path(Form::Text));
  EXPECT_NE(text.find("ZQM_5000\t//Excluded trials\n2\t//Number of excluded trials\n3\n7\n"), std::string::npos);
  EXPECT_NE(text.find("ZQM_5001\t//parameters to compute\n3\t//Number of parameters\n0\t//Use average cent grav\n"
                      "1\t//Active LED number\n-1\t//Active marker number\n0\t//param index\n0\t//Global parameters\n"),
            std::string::npos);
  // Before the display section, which is written last.
  EXPECT_LT(text.find("ZQM_5001"), text.find("ZQM_10091"));

  app.sessions = {{1, true}, {3, true}, {5, true}, {7, true}};
  app.elements = Elements();
  ASSERT_EQ(settings->textLoader.Load(Path(Form::Text)), SettingsError::Ok);
  EXPECT_EQ(app.sessions, (std::map<int, bool>{{1, true}, {3, false}, {5, true}, {7, false}}));
  ASSERT_EQ(app.elements.size(), chosen.size());
  for (size_t i = 0; i < chosen.size(); ++i) {
    SCOPED_TRACE(i);
    const SettingsAnalysisElement &a = app.elements[i], &b = chosen[i];
    EXPECT_EQ(a.useAveragedCentGrav, b.useAveragedCentGrav);
    EXPECT_EQ(a.activeLed, b.activeLed);
    EXPECT_EQ(a.activeMarker, b.activeMarker);
    EXPECT_EQ(a.zoneOrSequence, b.zoneOrSequence);
    EXPECT_EQ(a.totalTime, b.totalTime);
    EXPECT_EQ(a.totalLength, b.totalLength);
    EXPECT_EQ(a.averageSpeed, b.averageSpeed);
    if (i > 0) {
      EXPECT_EQ(a.frequency, b.frequency);
      EXPECT_EQ(a.latency, b.latency);
    }
  }

  app.hasExperiment = false;
  Save(Form::Text);
  const std::string none = ReadFile(Path(Form::Text));
  EXPECT_NE(none.find("ZQM_5000\t//Excluded trials\n0\t//Number of excluded trials\nZQM_5001\t//parameters to "
                      "compute\n0\t//Number of parameters\nZQM_10091"),
            std::string::npos);
}

}  // namespace
}  // namespace sectiontest
