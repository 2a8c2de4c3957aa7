// Shows a property pane with one row of every item kind the settings panes
// are made of, for looking at the grid's drawing and in-place controls.
//   PropertyGridDemo [--theme 2|6] [--screenshot file.png]
// With --screenshot the window is drawn once, saved and the program ends
// (exit code 0 when the file was written).
#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

#include "framelib/ZQMPropertyGrid.h"
#include "framelib/ZorvCommands.h"
#include "panes/ZQMButtonItems.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMCustomGridItem.h"
#include "panes/ZQMSliderItems.h"

namespace {

// Prints what reaches the owner, so that a session shows every notification.
class PrintingOwner : public CZQMPropertyGridNotifyTarget {
 public:
  // Overrides the grid's notification hook. The meaning of lParam depends on the code: for
  // kEditChanged it is left untouched and only a fixed line is printed, while for the other codes
  // it is taken as a pointer to the item concerned. Keep that split when handling further codes,
  // because the cast is unchecked.
  void OnGridNotify(int code, intptr_t lParam) override {
    if (code == ZQMGridNotify::kEditChanged) {
      std::printf("code 4\n");
    } else {
      auto* item = reinterpret_cast<CZQMPropertyGridItem*>(lParam);
      // A null item prints as "-" with an empty value. The temporary strings behind qPrintable
      // live until the end of this full expression, so the pointers stay valid for the whole
      // printf call but must not be stored.
      std::printf("code %d %s = %s\n", code, item ? qPrintable(item->GetCaption()) : "-",
                  item ? qPrintable(item->GetValue()) : "");
    }
    // Standard output is usually block-buffered when redirected to a file or pipe; flushing here
    // makes a notification appear as it happens.
    std::fflush(stdout);
  }
};

// Attaches an item to its category and hands it back as its concrete type T, so that Fill can go
// on to call setters that exist only in the subclass, such as AddConstraint, without a cast. The
// ID is set before the item joins the category.
template <class T>
T* Add(CZQMPropertyGridItem* category, T* item, uint32_t id) {
  item->SetID(id);
  category->AddChildItem(item);
  return item;
}

// Builds four categories, each expanded once its rows are in. The IDs run from 1 to 14 across the
// whole grid rather than restarting per category, so a new row needs a number not yet used.
void Fill(CZQMPropertyGrid& grid) {
  CZQMPropertyGridItem* text = grid.AddCategory(QStringLiteral("Text and choices"));
  auto* plain = Add(text, new CZQMCustomGridItem(QStringLiteral("Name")), 1);
  plain->SetValue(QStringLiteral("Arena 1"));
  plain->SetDescription(QStringLiteral("A plain text row."));
  auto* locked = Add(text, new CZQMCustomGridItem(QStringLiteral("Read-only")), 2);
  locked->SetValue(QStringLiteral("4.1.3"));
  locked->SetEnabled(false);
  auto* choice = Add(text, new CZQMCustomEnumItem(QStringLiteral("Tracking mode"), 1), 3);
  choice->AddConstraint(QStringLiteral("Off"), 0);
  choice->AddConstraint(QStringLiteral("Whole body"), 1);
  choice->AddConstraint(QStringLiteral("LEDs"), 2);
  auto* number = Add(text, new CZQMCustomEditFloatGridItem(QStringLiteral("Pixels per cm"), 0, 100, 8), 4);
  number->SetValue(QStringLiteral("12.50"));
  text->Expand();

  CZQMPropertyGridItem* checks = grid.AddCategory(QStringLiteral("Check boxes and colours"));
  auto* check = Add(checks, new CZQMCustomCheckBoxItem(QStringLiteral("Show track")), 5);
  check->SetCheck(true);
  auto* colour = Add(checks, new CZQMCustomColorCheckBoxItem(QStringLiteral("Zone colour")), 6);
  colour->SetColor(230, 60, 40);
  colour->SetColorText(QStringLiteral("Zone"));
  auto* swatch = Add(checks, new CZQMCustomColorCheckBoxItem(QStringLiteral("Start calibration")), 7);
  swatch->SetShowCheckBox(false);
  swatch->SetIndent(true);
  swatch->SetColor(200, 230, 200);
  swatch->SetColorText(QStringLiteral("Start"));
  auto* inactive = Add(checks, new CZQMCustomColorCheckBoxItem(QStringLiteral("Disabled colour")), 8);
  inactive->SetColor(40, 90, 230);
  inactive->SetColorEnabled(false);
  checks->Expand();

  CZQMPropertyGridItem* sliders = grid.AddCategory(QStringLiteral("Sliders"));
  auto* threshold = Add(sliders, new CZQMCustomSliderItem(QStringLiteral("Threshold"), 0, 255, false), 9);
  threshold->SetRange(0, 255);
  threshold->SetPageSize(25);
  threshold->SetFloatValue(128);
  auto* area = Add(sliders, new CZQMCustomSliderItem(QStringLiteral("Minimum area"), 1, 1000, true), 10);
  area->SetFloatValue(40);
  auto* shutter = Add(sliders, new CZQMCustomShutterSliderItem(QStringLiteral("Exposure, ms")), 11);
  shutter->SetMaximum(40);
  shutter->SetValue(10);
  auto* factor = Add(sliders, new CZQMCustomFloatValueSliderItem(QStringLiteral("Smoothing")), 12);
  factor->SetValue(0.5f);
  sliders->Expand();

  CZQMPropertyGridItem* buttons = grid.AddCategory(QStringLiteral("Buttons"));
  auto* file = Add(buttons, new CZQMCustom3ButtonBoxItem(QStringLiteral("Video file")), 13);
  file->SetValue(QStringLiteral("session-01.avi"));
  file->SetButtonCount(3);
  file->SetButtonTooltip(1, QStringLiteral("Open"));
  file->SetButtonTooltip(2, QStringLiteral("Close"));
  file->SetButtonTooltip(3, QStringLiteral("Properties"));
  // Buttons are numbered from 1, as in the tooltips above. The third is disabled, so one row shows
  // both states side by side.
  file->EnableButton(3, false);
  // Button images are command images; these are drawn from the texts.
  zorvcmd::RegisterCommand(61001, QStringLiteral("Open"));
  zorvcmd::RegisterCommand(61002, QStringLiteral("Close"));
  zorvcmd::RegisterCommand(61003, QStringLiteral("Properties"));
  zorvcmd::RegisterCommand(61004, QStringLiteral("Send"));
  // Relies on the commands registered above being in button order: k = 2 gives 61002, "Close",
  // which matches the tooltip of button 2. 61004 lies outside the loop and serves the "LED 1" row.
  for (int k = 1; k <= 3; ++k) file->SetButtonIcon(k, unsigned(61000 + k));
  auto* send = Add(buttons, new CZQMCustomColorCheckBoxButtonItem(QStringLiteral("LED 1")), 14);
  send->SetColor(255, 0, 0);
  send->SetCheck(true);
  send->SetHasButton(true);
  send->SetButtonShown(true);
  send->SetButtonTooltip(QStringLiteral("Send coordinates"));
  send->SetButtonIcon(61004);
  buttons->Expand();

  threshold->Select();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption themeOption(QStringLiteral("theme"), QStringLiteral("Grid theme 2 or 6."), QStringLiteral("n"),
                                       QStringLiteral("2"));
  const QCommandLineOption shotOption(QStringLiteral("screenshot"), QStringLiteral("Save the window and quit."),
                                      QStringLiteral("file"));
  parser.addOption(themeOption);
  parser.addOption(shotOption);
  // For --help or an unknown option, process() prints its message and ends the program here,
  // before a window is made.
  parser.process(app);

  QWidget window;
  window.setWindowTitle(QStringLiteral("Property grid item kinds"));
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* grid = new CZQMPropertyGrid(&window);
  layout->addWidget(grid);
  PrintingOwner owner;
  grid->SetTheme(parser.value(themeOption).toInt());
  // Written after SetTheme, so that call cannot overwrite this grey.
  grid->GetPaintColors().readOnlyText = QColor(128, 128, 128);
  grid->ShowHelp(true);
  grid->SetVariableItemsHeight(true);
  Fill(*grid);
  // Attached only after Fill, so changes made while the rows are being set up do not reach the
  // printing owner.
  grid->SetOwner(&owner);
  window.resize(360, 560);
  window.show();

  if (parser.isSet(shotOption)) {
    const QString path = parser.value(shotOption);
    // The zero timeout holds the body back until exec() runs the event loop; exit() has no effect
    // before that.
    QTimer::singleShot(0, &window, [&] {
      QApplication::processEvents();
      // repaint() draws at once, whereas update() would only queue a paint event and the controls
      // might not be in place for the grab below.
      grid->GetView()->viewport()->repaint();  // rows place their controls when drawn
      const bool saved = window.grab().save(path);
      QApplication::exit(saved ? 0 : 1);
    });
  }
  // Returns the value given to exit(), or 0 after the last window is closed.
  return QApplication::exec();
}
