// What the browser and sessions tests share: the application, a scratch
// recording folder per test, the folder's tree as text, fake hosts that
// record what the browser asked for.
#pragma once

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "experiments/ExperConversionFiles.h"
#include "experiments/ExperimentFixtures.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CExperView.h"
#include "experiments/ui/CTrialsView.h"
#include "platform/MessageBox.h"

namespace bx {

inline QApplication* GuiApp() {
  static int argc = 1;
  static char name[] = "test_experiments_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                 ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                 : new QApplication(argc, argv);
  return app;
}

// Every file and folder under root with its bytes ("<link>" for a link).
inline std::map<std::string, fx::Bytes> Tree(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, fx::Bytes> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root).string();
    if (it->is_symlink())
      out[rel] = fx::Bytes{'L'};
    else if (it->is_directory())
      out[rel + "/"] = {};
    else
      out[rel] = fx::ReadFile(it->path().string());
  }
  return out;
}

struct Scratch {
  QTemporaryDir dir;
  std::string root;  // ends with '/'
  fx::Sources sources{2};
  ZQM_ExperimentList list{&sources};
  Scratch() : root(dir.path().toStdString() + "/") {
    GuiApp();
    sources.OpenEngines();
  }
  ~Scratch() { expfiles::SetFailureHookForTesting(nullptr); }
  void Read() {
    list.ClearExperiments();
    list.ReadFolder(root);
  }
  ZQM_Experiment* Find(const std::string& name) {
    for (auto& e : list.experiments)
      if (e->name == name) return e.get();
    return nullptr;
  }
  // Makes the named experiment current.
  ZQM_Experiment& Select(const std::string& name) {
    for (size_t i = 0; i < list.experiments.size(); ++i)
      if (list.experiments[i]->name == name) {
        list.SetCurrentExperimentIndex(int32_t(i));
        list.SetCurrentOverlayIndex(list.experiments[i]->overlays.empty() ? -1 : 0);
        return *list.experiments[i];
      }
    throw std::runtime_error("no experiment " + name);
  }
};

// A catalogue of the given overlay numbers.
inline fx::Bytes Catalogue(const std::vector<int32_t>& numbers) {
  fx::Writer w;
  w.I32(int32_t(numbers.size()));
  for (int32_t n : numbers) {
    w.I32(n);
    w.Text(n == 0 ? "Master" : "Overlay " + std::to_string(n), 40);
    w.Text("comment " + std::to_string(n), 200);
  }
  return w.b;
}

// An experiment of version major.minor.build with its files as that version
// keeps them (settings beside the experiment file before 4.1.2, overlay
// folders with their files from 4.1.2).
inline std::string WriteVersioned(const std::string& root, const std::string& name, fx::Experiment e,
                                  const std::vector<int32_t>& overlays = {0}) {
  const bool withOverlays = e.major == 4 && e.minor == 1 && e.build >= 2;
  const std::string folder = fx::WriteExperiment(root, name, e, withOverlays ? ".tvov" : ".tvst",
                                                 withOverlays ? Catalogue(overlays) : fx::Bytes{'S', 'T'});
  if (withOverlays)
    for (int32_t n : overlays) {
      const std::string o = folder + "Overlays/" + std::to_string(n) + "/";
      fx::WriteFile(o + name + ".tvst", fx::Bytes{'S', uint8_t(n)});
      if (e.build >= 3) {
        fx::WriteFile(o + name + ".tves", fx::Bytes{0, 0, 0, 0});
        fx::WriteFile(o + name + ".tvap", fx::Bytes{0, 0, 0, 0});
      }
    }
  return folder;
}

}  // namespace bx
