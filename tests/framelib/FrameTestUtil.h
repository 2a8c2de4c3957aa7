// A main frame over scratch state files with two kinds of test panes, made
// for the layout and GUI-state tests.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QToolBar>
#include <vector>

#include "framelib/MessagesPane.h"
#include "framelib/ZorvMainFrame.h"

namespace test {

constexpr unsigned kToolPaneId = 901;    // a pane with a toolbar
constexpr unsigned kPlainPaneId = 902;   // a pane without one
constexpr unsigned kPaneToolBar = 5001;  // its toolbar resource
constexpr unsigned kFrameResource = 7000;

// The test programs' application: lets a test count who listens to its
// application-wide signals.
class TestApplication : public QApplication {
 public:
  using QApplication::QApplication;
  // receivers() is a protected member of QObject, so the count has to be taken inside a derived
  // class. The cast relies on qApp being a TestApplication; a test program that creates a plain
  // QApplication must not call this.
  static int FocusChangeListeners() {
    return static_cast<TestApplication*>(qApp)->receivers(SIGNAL(focusChanged(QWidget*, QWidget*)));
  }
};

// Runs once for each TestFrame and again from pane tests that build no frame, so it has to stand
// being repeated in one process. The frame's menu and its toolbar share the number kFrameResource.
inline void RegisterTestResources() {
  zorvcmd::RegisterFrameLibraryCommands();
  zorvcmd::RegisterCommand(6001, QStringLiteral("&Alpha"));
  zorvcmd::RegisterCommand(6002, QStringLiteral("&Beta"));
  zorvcmd::RegisterToolBar(kPaneToolBar, {6001, 0, 6002});
  zorvcmd::RegisterMenu(kFrameResource, {CZorvMenuItem::Popup(QStringLiteral("&File"), {CZorvMenuItem::Command(6001)})});
  zorvcmd::RegisterToolBar(kFrameResource, {6001, 6002});
}

// A pane that records the notifications it gets instead of acting on them, so that a test can read
// back who sent what.
class TestPane : public CZorvPane {
 public:
  TestPane(unsigned id, const QString& title, bool toolbar) : CZorvPane(id), title_(title) {
    SetOptions(std::make_unique<Options>());
    if (toolbar) SetToolBar(kPaneToolBar, QStringLiteral("Test Tools"));
  }
  QString GetTitle() const override { return title_; }
  QSize GetDefaultSize() const override { return QSize(200, 150); }
  QWidget* CreateClientWnd(QWidget* parent) override { return new QWidget(parent); }
  void OnPaneNotify(CZorvPane* sender, int code, intptr_t param) override {
    notifications.push_back({sender, code, param});
  }
  struct Note {
    CZorvPane* sender;
    int code;
    intptr_t param;
  };
  std::vector<Note> notifications;

 private:
  QString title_;
};

class TestFrame : public CZorvMainFrame {
 public:
  // The resources and the state files are set here because the tests call Create() on the finished
  // object.
  explicit TestFrame(const QString& folder) : CZorvMainFrame(kFrameResource) {
    RegisterTestResources();
    QDir().mkpath(folder);
    SetStateFiles(folder + QLatin1Char('/'), QStringLiteral("Test"));
  }
  // The counter tells a test whether the default layout was built or a stored one restored.
  void CreatePanes(bool) override {
    ++defaultLayouts;
    AddPane(new TestPane(kToolPaneId, QStringLiteral("Events 1"), true), ZorvDock::kLeft);
    AddPane(new TestPane(kPlainPaneId, QStringLiteral("Plain"), false), ZorvDock::kRight);
    AddPane(new CMessagesPane(true), ZorvDock::kBottom);
  }
  // Makes a pane from its stored id. An id that is none of the three gives null, which the
  // state-file test uses with 31337 to make a restore fail.
  CZorvPane* CreatePane(unsigned paneId, unsigned) override {
    ++factoryCalls;
    if (paneId == kToolPaneId) return new TestPane(kToolPaneId, QStringLiteral("Events 1"), true);
    if (paneId == kPlainPaneId) return new TestPane(kPlainPaneId, QStringLiteral("Plain"), false);
    if (paneId == CMessagesPane::kPaneId) return new CMessagesPane(true);
    return nullptr;
  }
  void AddDefaultTools() override { ++defaultTools; }
  int defaultLayouts = 0;
  int factoryCalls = 0;
  int defaultTools = 0;
};

// Lets posted events and deferred deletions run.
inline void Pump() {
  // Deferred deletions are sent explicitly because processEvents() alone does not run them when no
  // event loop is active. Handling one event may post others, hence several rounds.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

// Empties the folder on each call, so a second call with the same name removes what the first
// one's user left there. Without the environment variable the folder lies in the system's
// temporary folder.
inline QString Scratch(const QString& name) {
  const QByteArray root = qgetenv("MORVEXA_TEST_SCRATCH");
  const QString base = root.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(root);
  const QString dir = base + QStringLiteral("/") + name;
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  return dir;
}

}  // namespace test
