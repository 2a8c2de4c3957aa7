// CMainFrame: the program's own toolbars after the frame library's "Menu
// Bar" and "Standard" (File with the source choice, the cameras and the
// settings commands; Tracker with the tracking modes; DVR with the
// recording commands), and the customize sheet.
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "framelib/ZorvCommands.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmIcons.h"
#include "mainframe/MainFrmModeIds.h"
#include "video/VideoSourceTable.h"

namespace {
constexpr unsigned kFileBar = 134, kTrackerBar = 156, kDvrBar = 337;
constexpr unsigned kInputEventsCommand = 1015;

struct BarRow {
  unsigned resource;
  const char* title;
};
constexpr BarRow kBars[] = {{kFileBar, "File"}, {kTrackerBar, "Tracker"}, {kDvrBar, "DVR"}};

// The mode choices that are combo boxes on a toolbar, and their bars.
bool IsComboOfBar(unsigned id, unsigned resource) {
  if (resource == kFileBar) return id == ModeCmd::kVideoSource || id == ModeCmd::kSessionsMode;
  return resource == kTrackerBar && id == ModeCmd::kFileData;
}

// Each combo takes its button's place, command id and tooltip.
void PlaceModeCombos(CMainFrame& frame, QToolBar* bar, unsigned resource) {
  for (QAction* button : bar->actions()) {
    const unsigned id = button->data().toUInt();
    if (button->isSeparator() || !IsComboOfBar(id, resource)) continue;
    QWidget* combo = frame.CreateModeComboControl(id, bar);
    if (!combo) continue;
    combo->setToolTip(button->toolTip());
    QAction* placed = bar->insertWidget(button, combo);
    placed->setData(id);
    bar->removeAction(button);
  }
}
}  // namespace

void CMainFrame::RegisterCommandBarResources() {
  RegisterProgramCommandIcons();
  // File: the video source, cameras 1 to 8, files 1 to 8, the settings
  // commands, the Extractor and the external equipment.
  std::vector<unsigned> file{ModeCmd::kVideoSource, ModeCmd::kSessionsMode, 0};
  for (unsigned id = 33033; id <= 33040; ++id) file.push_back(id);
  file.push_back(0);
  for (unsigned id = 33041; id <= 33048; ++id) file.push_back(id);
  for (unsigned id : {0u, 32775u, 32773u, 33365u, 32776u, 0u, 32973u, 32830u}) file.push_back(id);
  zorvcmd::RegisterToolBar(kFileBar, std::move(file));
  // Tracker: data from the file or retrack, then object contour, LEDs,
  // colour markers, extended colour markers, wizard.
  zorvcmd::RegisterToolBar(kTrackerBar, {ModeCmd::kFileData, 0, 32820, 32821, 32822, 33272, 32823});
  // DVR: arm, record, pause, stop in camera and in file mode, start/stop conditions.
  zorvcmd::RegisterToolBar(kDvrBar, {32812, 32813, 32814, 32815, 0, 32938, 32939, 32940, 32941, 0, 33278});
}

int CMainFrame::OnCreateCommandBars() {
  QToolBar* previous = GetStandardBar();
  for (const BarRow& row : kBars) {
    auto* bar = new QToolBar(QString::fromLatin1(row.title), this);
    bar->setObjectName(QString::fromLatin1(row.title));
    bar->setIconSize(QSize(16, 16));
    if (!Actions().FillToolBar(bar, row.resource)) {
      delete bar;
      return -1;
    }
    PlaceModeCombos(*this, bar, row.resource);
    if (previous)
      DockBarRightOf(bar, previous);
    else
      addToolBar(Qt::TopToolBarArea, bar);
    previous = bar;
  }
  return 0;
}

QToolBar* CMainFrame::FindToolBar(const QString& title) const {
  for (QToolBar* bar : findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
    if (bar->objectName() == title) return bar;
  return nullptr;
}

bool CMainFrame::IsCustomizableCommand(unsigned id) const { return id != kInputEventsCommand; }

void CMainFrame::ShowViewMenuItems() {
  QMenuBar* bar = menuBar();
  if (!bar) return;
  for (QAction* top : bar->actions()) {
    QMenu* view = top->menu();
    if (!view || top->text() != QStringLiteral("&View")) continue;
    int source = 0;
    for (QAction* a : view->actions()) {
      a->setVisible(true);
      // "Source &1" to "Source &8": only as many as there are source slots.
      if (a->menu() && a->text().startsWith(QStringLiteral("Source &"))) a->setVisible(++source <= g_NumSourceSlots);
    }
  }
}

void CMainFrame::ShowCustomizeDialog() {
  ShowViewMenuItems();
  // The program's sheet: commands, keyboard and options (it adds no tools).
  m_bCustomizeToolsPage = false;
  CZorvMainFrame::ShowCustomizeDialog();
}
