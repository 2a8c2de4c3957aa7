/*
 * Builds the two behaviour panes and handles their toolbar commands. CreateBehaviorPane makes a
 * pane by id; its constructor registers the commands and toolbars, and CreateClientWnd later makes
 * the window that answers for them. Learning File is the one command with an effect: it stops
 * playback, raises the request flag, switches off sequential reading on the first source and
 * signals an event. The view's worker thread blocks on that event and counts its wakes, and it
 * must be joined before the view's members go.
 */
#include "events/ui/BehaviorPanes.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <cstdlib>

#include "engine/SourceEngine.h"
#include "events/ui/EventPaneHost.h"

std::atomic<bool> g_BehaviorLearningRequested{false};

namespace {

void RegisterBehaviorCommands() {
  // Both pane constructors call this. The static initialiser runs its body once, so whichever pane
  // is made first registers the commands and toolbars of both.
  static const bool done = [] {
    using namespace BehaviorCmd;
    const struct {
      unsigned id;
      const char* text;
      const char* tip;
    } commands[] = {
        {kAdd, "Add Behav.", "Add new behavior definition"},
        {kDelete, "Delete Behav.", "Delete behavior definition"},
        {kLoadDefinitions, "Load Definitions", "Load behavior definitions"},
        {kLoadOccurrences, "Load Ocurences", "Load behavior definitions and ocurrences"},
        {kSave, "Save Behav.", "Save behavior definitions"},
        {kSaveLearning, "Save Learning", "Save parameters of behavioral learning"},
        {kLoadLearning, "Load Learning", "Load parameters of behavioral learning"},
        {kLearningFile, "Learning File", "Calc behav learning file"},
        {kDeleteOccurrence, "Delete Occurrence", "Delete selected behavior occurrence"},
        {kDeleteAllOccurrences, "Delete All Occurrence", "Delete all behavior occurrences"},
    };
    for (const auto& c : commands)
      zorvcmd::RegisterCommand(c.id, QString::fromLatin1(c.text), QKeySequence(), QString::fromLatin1(c.tip));
    zorvcmd::RegisterToolBar(kDefinitionsToolBar, {kAdd, kDelete, kLoadDefinitions, kLoadOccurrences, kSave, 0,
                                                   kSaveLearning, kLoadLearning, kLearningFile});
    zorvcmd::RegisterToolBar(kOccurrencesToolBar, {kDeleteOccurrence, kDeleteAllOccurrences});
    return true;
  }();
  (void)done;
}

bool IsBehaviorCommand(unsigned id) {
  using namespace BehaviorCmd;
  // Holds only the definitions toolbar's commands; the two for occurrences belong to
  // CBehavOccPropWnd. A command added to that toolbar has to be added here too, or the view will
  // not claim it.
  for (unsigned c : {kAdd, kDelete, kLoadDefinitions, kLoadOccurrences, kSave, kSaveLearning, kLoadLearning,
                     kLearningFile})
    if (c == id) return true;
  return false;
}

}  // namespace

CBehavPropView::CBehavPropView(QWidget* parent) : QWidget(parent), m_pGrid(new UGBehavGrid(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_pGrid);
  m_pGrid->setProperty("controlId", kGridId);
  m_pGrid->AttachGrid();
  m_pGrid->show();
  StartLearningWorker();
}

// The join has to happen in the destructor body. m_learningWakes is declared after the worker and
// so is destroyed before it, while the running thread still increments it.
CBehavPropView::~CBehavPropView() { m_learningWorker.StopAndJoin(); }

void CBehavPropView::StartLearningWorker() {
  const bool started = m_learningWorker.Start("BehavLearning", [this](platform::NamedThread& t) {
    // The learning event must stand first: the loop counts a wake only on result 0, and any other
    // result ends the thread.
    std::vector<platform::Event*> events{&m_learningEvent, &t.StopEvent()};
    while (platform::Event::WaitAny(events) == 0 && !t.StopRequested()) ++m_learningWakes;
  });
  // The program cannot run without its threads.
  if (!started) std::exit(-2);
}

void CBehavPropView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Colour, code and button columns as wide as "Color" plus 40; the name
  // takes the rest, never less than its caption plus 40.
  const QFontMetrics fm(font());
  const int heading = fm.horizontalAdvance(QStringLiteral("#")) + 40;
  const int other = fm.horizontalAdvance(QStringLiteral("Color")) + 40;
  // Suppose "#", "Color" and "Name" measure 8, 30 and 34 pixels: the heading is 48 and the other
  // columns 70 each. A view 500 wide leaves the name 242; one 300 wide would leave 42, so the
  // minimum of 74 applies and the columns together exceed the view.
  const int name = std::max(width() - 3 * other - heading, fm.horizontalAdvance(QStringLiteral("Name")) + 40);
  m_pGrid->SetSH_Width(heading);
  m_pGrid->SetColWidth(0, name);
  for (int c = 1; c < 4; ++c) m_pGrid->SetColWidth(c, other);
}

bool CBehavPropView::OnCommand(unsigned id) {
  // The result tells whether the id belongs to this view, not whether anything was done.
  if (!IsBehaviorCommand(id)) return false;
  if (id == BehaviorCmd::kLearningFile) OnLearningFile();
  return true;
}

bool CBehavPropView::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  const EventPaneHost& h = GetEventPaneHost();
  switch (id) {
    // Adding is refused while armed for remote control or when all sources are recording.
    case BehaviorCmd::kAdd: ui.enabled = !h.armedForRemoteControl() && !h.allSourcesRecording(); return true;
    case BehaviorCmd::kLoadDefinitions:
    case BehaviorCmd::kLoadOccurrences: ui.enabled = h.fileMode(); return true;
    case BehaviorCmd::kLoadLearning: {
      SourceEngine* first = h.engineAt(0);
      // Needs a first source in tracking mode 1; without an engine the command is disabled, not an
      // error.
      ui.enabled = h.fileMode() && first && first->GetTrackingMode() == 1;
      return true;
    }
    default: break;
  }
  // The remaining commands of this view, Learning File among them, are enabled in every state. For
  // foreign ids ui stays untouched.
  if (!IsBehaviorCommand(id)) return false;
  ui.enabled = true;
  return true;
}

void CBehavPropView::OnLearningFile() {
  const EventPaneHost& h = GetEventPaneHost();
  // The playback timer's tick takes the first source's lock: stop it first.
  h.stopPlayback();
  g_BehaviorLearningRequested = true;
  // Learning File is enabled even without a first source; the flag and the wake-up still happen
  // then. The lock ends with this block, so the worker is woken after its release.
  if (SourceEngine* first = h.engineAt(0)) {
    EngineLockOf lock(first);
    first->SetSequentialFileRead(false);
  }
  m_learningEvent.Set();
}

CBehavPropPane::CBehavPropPane() : CZorvPane(BehaviorCmd::kDefinitionsPaneId) {
  // Must precede SetToolBar, which refers to a toolbar registered here. GetTitle is virtual, but
  // during construction it resolves to this class's override.
  RegisterBehaviorCommands();
  SetToolBar(BehaviorCmd::kDefinitionsToolBar, GetTitle());
}

QWidget* CBehavPropPane::CreateClientWnd(QWidget* parent) {
  // The toolbar is made before the view.
  AddToolBarControls();
  // The toolbar's commands reach the view.
  auto* view = new CBehavPropView(parent);
  SetView(view);
  return view;
}

void CBehavPropPane::AddToolBarControls() {
  QToolBar* bar = GetToolBar();
  // The progress bar doubles as the mark that the controls exist, so creating the client window
  // again adds no second set.
  if (!bar || bar->findChild<QProgressBar*>()) return;
  // The learning's progress, first on the bar and hidden until a learning
  // runs; the prediction's quality and the choice to show it.
  auto* progress = new QProgressBar(bar);
  progress->setObjectName(QStringLiteral("LearningProgress"));
  // On an empty toolbar the null action makes insertWidget append.
  QAction* first = bar->actions().isEmpty() ? nullptr : bar->actions().first();
  // A widget on a QToolBar is shown or hidden through the action that insertWidget returns; hiding
  // the widget itself does not work.
  bar->insertWidget(first, progress)->setVisible(false);
  bar->addWidget(new QLabel(QStringLiteral("Prediction Quality:"), bar));
  auto* quality = new QLineEdit(bar);
  quality->setObjectName(QStringLiteral("PredictionQuality"));
  quality->setReadOnly(true);
  quality->setFixedWidth(50);
  bar->addWidget(quality);
  bar->addWidget(new QLabel(QStringLiteral("Show Prediction:"), bar));
  // Both boxes are created, named after their ids ("ShowPrediction133", "ShowPrediction143"), but
  // only the first is visible.
  for (unsigned id : {BehaviorCmd::kShowPrediction, BehaviorCmd::kShowPredictionHidden}) {
    auto* box = new QCheckBox(bar);
    box->setObjectName(QStringLiteral("ShowPrediction%1").arg(id));
    box->setChecked(false);
    box->setEnabled(false);
    bar->addWidget(box)->setVisible(id == BehaviorCmd::kShowPrediction);
  }
}

bool CBehavOccPropWnd::OnCommand(unsigned id) {
  return id == BehaviorCmd::kDeleteOccurrence || id == BehaviorCmd::kDeleteAllOccurrences;
}

bool CBehavOccPropWnd::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  // OnCommand serves as the membership test, which works only as long as it has no effect of its
  // own. Once it carries out a command, this call would trigger it on each update.
  if (!OnCommand(id)) return false;
  ui.enabled = true;
  return true;
}

CBehavOccPropPane::CBehavOccPropPane()
    : CPropPane(BehaviorCmd::kOccurrencesPaneId, QStringLiteral("Behavior Ocurrences"), QSize(250, 300)) {
  RegisterBehaviorCommands();
  SetToolBar(BehaviorCmd::kOccurrencesToolBar, GetTitle());
}

QWidget* CBehavOccPropPane::CreateClientWnd(QWidget* parent) {
  auto* wnd = new CBehavOccPropWnd(parent);
  m_pWnd = wnd;
  return wnd;
}

CZorvPane* CreateBehaviorPane(unsigned paneId) {
  if (paneId == BehaviorCmd::kDefinitionsPaneId) return new CBehavPropPane();
  if (paneId == BehaviorCmd::kOccurrencesPaneId) return new CBehavOccPropPane();
  // Null tells the caller that the id is neither of the two behaviour panes.
  return nullptr;
}
