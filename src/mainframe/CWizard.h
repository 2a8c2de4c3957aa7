// The set-up wizard: its model (the three wizards and their steps), the
// light-yellow edit box of its pages, the view that lets the user pick how
// the animal is tracked, and the pane (id 32823) that hosts it.
#pragma once

#include <QFont>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "framelib/ZorvPane.h"

class QPushButton;
class QRadioButton;
class QLabel;

struct CWizardStep {
  QString title;
  QString text;
  QString hint;
  int value = 0;
  bool finish = false;
};

class CWizard {
 public:
  virtual ~CWizard() = default;
  void AddStep(const QString& title, const QString& text, const QString& hint, int value, bool finish);
  // The step at the current index, null outside the steps.
  const CWizardStep* GetCurrentStep() const;
  // "Finish" or "Exit" by the current step's flag; empty without a step.
  QString GetExitCaption() const;
  bool HasNext() const { return m_nCurrent < int(m_steps.size()) - 1; }
  void Previous();
  void Next();
  int GetCurrentStepIndex() const { return m_nCurrent; }

 private:
  std::vector<std::unique_ptr<CWizardStep>> m_steps;
  int m_nCurrent = 0;
};

class CBodyWizard : public CWizard {};
class CLedWizard : public CWizard {};
class CMarkersWizard : public CWizard {};

// A read-only multi-line box painted light yellow (0xB6FFFF as a Windows
// colour: red and green full, blue 0xB6).
class CColoredEditBox : public QPlainTextEdit {
 public:
  explicit CColoredEditBox(QWidget* parent);
  static QColor BoxColor() { return QColor(0xFF, 0xFF, 0xB6); }
};

class CWizardView : public QWidget {
 public:
  // Control ids.
  static constexpr int kObjectContour = 1500, kLed = 1501, kReflective = 1502, kStart = 1504, kPrevious = 1505,
                       kNext = 1506, kTitle = 1507, kOptionTitle = 1508, kDescription = 1510, kColoredBox = 1511,
                       kResetNote = 1512, kDone = 1513;

  explicit CWizardView(QWidget* parent);
  // Creates the controls the first time; later only the fonts and the
  // first choice again.
  void OnInitialUpdate();
  // The frame's notice before the pane goes (nothing to do).
  void OnFrameNotify() {}
  int GetMode() const { return m_nMode; }
  QWidget* Control(int id) const;
  void OnModeChosen(int id);
  void OnStart();
  // The "Done" button: WM_USER+5 to the main window.
  void OnDone();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void LayOut(int cx, int cy);
  bool m_bCreated = false;
  int m_nMode = 1;
  QRadioButton* m_radio[3] = {};
  QPushButton* m_pStart = nullptr;
  QPushButton* m_pPrevious = nullptr;
  QPushButton* m_pNext = nullptr;
  QPushButton* m_pDone = nullptr;
  QLabel* m_pTitle = nullptr;
  QLabel* m_pOptionTitle = nullptr;
  QLabel* m_pResetNote = nullptr;
  QPlainTextEdit* m_pDescription = nullptr;
  CColoredEditBox* m_pColoredBox = nullptr;
  QFont m_font, m_boldFont;
  CBodyWizard m_body;
  CLedWizard m_led;
  CMarkersWizard m_markers;
};

class CWizardPane : public CZorvPane {
 public:
  CWizardPane();
  ~CWizardPane() override;
  void OnPaneNotify(CZorvPane*, int, intptr_t) override {}
  QString GetTitle() const override { return QStringLiteral("Wizard"); }
  QSize GetDefaultSize() const override { return QSize(350, 200); }
  void SetView(QWidget* view) override;
  QWidget* CreateClientWnd(QWidget* parent) override;
  // The view of the open wizard, null without one.
  static CWizardView* PublishedView();
};
