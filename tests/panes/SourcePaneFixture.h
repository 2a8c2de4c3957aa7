// Sources for the source and global pane tests: simulated cameras of one
// model from a devices file the fixture writes, or file sources, each with
// a real engine; the panes' host records re-saves, boxes and log lines.
#pragma once

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ZorvLog.h"
#include "engine/SourceEngine.h"
#include "panes/PropPanes.h"
#include "panes/SourcePaneHost.h"
#include "panes/SourcePaneItems.h"
#include "platform/MessageBox.h"
#include "video/CameraList.h"
#include "video/SourceThreads.h"
#include "video/VideoSource.h"

namespace panetest {

// Listens from construction to destruction, so a test declares it before the action whose messages
// it wants. Both ends use g_pZorvLog unchecked, so the log has to outlive the object.
class LogLines : public ZorvLogSubscriber {
 public:
  LogLines() { g_pZorvLog->AddSubscriber(this); }
  ~LogLines() override { g_pZorvLog->RemoveSubscriber(this); }
  void OnLogMessage(int, const char*, unsigned, const platform::SystemTime&, const char* message, int, int) override {
    lines.push_back(message);
  }
  // A substring match over the collected messages, so a test can name the telling part and leave
  // out whatever surrounds it.
  bool Has(const std::string& part) const {
    for (const std::string& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> lines;
};

// The first two arguments of the host's re-save hook. Ordering is by tag, then by a: {10007, 3}
// comes before {10040, 0}.
struct Resave {
  int tag, a;
  bool operator<(const Resave& o) const { return tag != o.tag ? tag < o.tag : a < o.a; }
  bool operator==(const Resave& o) const { return tag == o.tag && a == o.a; }
};

class PaneSources : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host is copied before the hook is replaced, because TearDown puts this copy back. The
    // hook captures the fixture and must not stay installed after it.
    saved = GetPropPaneHost();
    GetPropPaneHost().resaveSection = [this](uint16_t tag, int a, int, int) { resaves.push_back({tag, a}); };
    InstallSourceEngineFactory();
  }
  void TearDown() override {
    // The panes go first, while the sources and engines they show still exist.
    windows.clear();
    ShutDownVideoSources({});
    // exchange empties the slot before the source is deleted, so the slot never holds a freed
    // pointer. Deleting the null of an unused slot does nothing.
    for (auto& slot : g_pVideoSources) delete slot.exchange(nullptr);
    for (auto& c : g_CameraSwitches) c = 0;
    g_CameraList = CameraList();
    g_NumSourceSlots = 0;
    g_ApplicationOutputMode = savedOutputMode;
    g_ActiveCameraCount = 0;
    DetectedCameraCount = 0;
    unsetenv("MORVEXA_DEVICES");
    GetPropPaneHost() = saved;
  }
  // The suite and test name make up the folder name, so two tests do not overwrite each other's
  // devices file. It needs a running test: outside one, current_test_info() is null.
  static std::string Folder() {
    const char* home = std::getenv("MORVEXA_TEST_SCRATCH");
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string f = std::string(home ? home : "/tmp") + "/" + info->test_suite_name() + "." + info->name();
    std::filesystem::create_directories(f);
    return f;
  }
  // count cameras of one model (AVT or Point Grey), one source each.
  void Cameras(const std::string& model, int count, const std::string& extra = std::string()) {
    // rfind with position 0 is a prefix test. A model not starting with "AVT" is treated as Point
    // Grey.
    const bool avt = model.rfind("AVT", 0) == 0;
    // A monochrome Firefly runs only in the grey output mode.
    if (model == CameraList::kFireflyMono) g_ApplicationOutputMode = 6;
    const std::string path = Folder() + "/devices.ini";
    std::ofstream out(path, std::ios::trunc);
    for (int i = 0; i < count; ++i)
      out << "[camera" << i + 1 << "]\nfamily=" << (avt ? "firegrab" : "flycapture2") << "\nmodel=" << model
          << "\nserial=" << 0x40 + i << "\ncard=0\nspeed=2\n" << extra;
    // Closing flushes the text to disk before the detection below runs.
    out.close();
    setenv("MORVEXA_DEVICES", path.c_str(), 1);
    g_CameraList = CameraList();
    if (avt)
      g_CameraList.DetectAvtCameras();
    else
      g_CameraList.DetectPgrCameras();
    // The detection counts no Guppy among the AVT cameras; it still names it.
    if (model == CameraList::kGuppyF033C)
      ASSERT_TRUE(g_CameraList.IsGuppyF033C(0));
    else
      ASSERT_EQ(avt ? g_CameraList.GetAvtCameraCount() : g_CameraList.GetPgrCameraCount(), count) << model;
    g_SourceMode = ZQM_VIDEO_SRC_CAMERAS;
    g_NumSourceSlots = count;
    g_ActiveCameraCount = count;
    DetectedCameraCount = count;
    for (int i = 0; i < count; ++i) {
      auto* s = new VideoSource;
      // A failed ASSERT here returns from this helper only; the calling test goes on.
      ASSERT_TRUE(s->CreateEngine(nullptr, nullptr, 640, 480, i));
      s->SetSourceType(1);
      g_CameraSwitches[i] = 1;
      g_pVideoSources[i] = s;
      if (avt)
        s->StartAvtCamera();
      else
        s->StartPgrCamera();
      ASSERT_TRUE(avt ? s->GetAvtCamera() != nullptr : s->GetPgrCamera() != nullptr);
    }
  }
  // count file sources of width x height without files.
  void FileSources(int count, int width = 640, int height = 480) {
    g_SourceMode = ZQM_VIDEO_SRC_FILES;
    g_NumSourceSlots = count;
    for (int i = 0; i < count; ++i) {
      auto* s = new VideoSource;
      ASSERT_TRUE(s->CreateEngine(nullptr, nullptr, width, height, i));
      s->SetSourceType(0);
      g_pVideoSources[i] = s;
    }
  }
  SourceEngine* Engine(int i) const { return EngineOf(i); }
  // The source pane of slot i, shown and laid out.
  CPropWndRec* Pane(int i) {
    // The window stays owned by windows, so the returned pointer is valid until windows.clear() or
    // TearDown.
    auto w = std::make_unique<CPropWndRec>(nullptr, i);
    w->resize(360, 900);
    w->show();
    w->BuildGrid();
    w->RebuildGrid();
    windows.push_back(std::move(w));
    return static_cast<CPropWndRec*>(windows.back().get());
  }
  template <class T>
  static T* Item(CPropWnd* w, uint32_t id) {
    return dynamic_cast<T*>(w->FindItem(id));
  }
  // A missing item counts as not shown, so EXPECT_FALSE(Shown(...)) also passes for an id that the
  // grid does not have.
  static bool Shown(CPropWnd* w, uint32_t id) {
    CZQMPropertyGridItem* item = w->FindItem(id);
    return item && !item->IsHidden();
  }
  int ResaveCount(int tag, int a) const {
    int n = 0;
    for (const Resave& r : resaves) n += r.tag == tag && r.a == a;
    return n;
  }
  PropPaneHost saved;
  // Read when the fixture is constructed, before Cameras can switch the mode to 6 for a monochrome
  // Firefly.
  int savedOutputMode = g_ApplicationOutputMode;
  std::vector<Resave> resaves;
  std::vector<std::unique_ptr<CPropWnd>> windows;
};

}  // namespace panetest
