/*
 * Holds a list of wizard steps with a cursor, a two-page view for choosing a tracking mode, and
 * the pane that hosts the view. The pane creates the view, publishes it through a file-level
 * pointer and then has it build its controls. In the view, a radio click records the mode and
 * changes the description, Start swaps the first page for the second, and Done sends a message to
 * the main frame. Both pages are laid out together on each resize, whichever one is visible.
 */
#include "mainframe/CWizard.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>

#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmModeIds.h"
#include "platform/PostMessage.h"

// ---- model ----

void CWizard::AddStep(const QString& title, const QString& text, const QString& hint, int value, bool finish) {
  // Each step has its own heap object, so a pointer from GetCurrentStep stays valid when later
  // steps are added.
  auto step = std::make_unique<CWizardStep>();
  step->title = title;
  step->text = text;
  step->hint = hint;
  step->value = value;
  step->finish = finish;
  m_steps.push_back(std::move(step));
}

const CWizardStep* CWizard::GetCurrentStep() const {
  // Also covers an empty list, where even position 0 has no step.
  if (m_nCurrent < 0 || m_nCurrent >= int(m_steps.size())) return nullptr;
  return m_steps[size_t(m_nCurrent)].get();
}

QString CWizard::GetExitCaption() const {
  const CWizardStep* s = GetCurrentStep();
  // Without a current step the caption is empty, so callers must not count on "Finish" or "Exit".
  if (!s) return QString();
  return s->finish ? QStringLiteral("Finish") : QStringLiteral("Exit");
}

void CWizard::Previous() {
  // Stops at the first step; Next likewise stays put when HasNext says there is nothing further.
  if (m_nCurrent > 0) --m_nCurrent;
}

void CWizard::Next() {
  if (HasNext()) ++m_nCurrent;
}

// ---- coloured box ----

CColoredEditBox::CColoredEditBox(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setFrameShape(QFrame::StyledPanel);
  QPalette p = palette();
  // Base is the palette role Qt uses for the background behind the text of an edit control.
  p.setColor(QPalette::Base, BoxColor());
  setPalette(p);
  setAutoFillBackground(true);
}

// ---- view ----

namespace {
// Indexed by the distance of a radio's id from kObjectContour, so the order must match the radio
// captions in OnInitialUpdate.
const char* const kDescriptions[3] = {
    "Select this mode if the center of gravity and outline of the single animal's body is to be tracked (no LED or "
    "color markers).",
    "Select this mode if LEDs are to be tracked, and they are the brightest objects in the image (e.g., tracking of "
    "LEDs in darkness).",
    "Select this mode if color markers or LEDs are to be tracked when the arena is illuminated."};
// Shown before any radio is clicked; choosing the first mode replaces it with the longer
// kDescriptions[0].
const char kFirstDescription[] =
    "Select this mode if the center of gravity of the animal's body is to be tracked (no LED or color markers).";

QPushButton* ImageButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& text, QRect r) {
  auto* b = new QPushButton(parent);
  b->setIcon(parent->style()->standardIcon(icon));
  b->setText(text);
  b->setGeometry(r);
  return b;
}
}  // namespace

CWizardView::CWizardView(QWidget* parent) : QWidget(parent) {}

// Can be called again: the first call creates and connects the controls, while later ones only
// renew the fonts and return to the initial text and selection.
void CWizardView::OnInitialUpdate() {
  m_font = QApplication::font();
  m_boldFont = m_font;
  m_boldFont.setBold(true);
  if (m_bCreated) {
    // This loop reaches the title as well, so its bold font has to be set again afterwards.
    for (QWidget* w : findChildren<QWidget*>()) w->setFont(m_font);
    m_pTitle->setFont(m_boldFont);
    m_pDescription->setPlainText(QString::fromLatin1(kFirstDescription));
    // setChecked emits no clicked signal, so OnModeChosen does not run and the description is set
    // separately above.
    m_radio[0]->setChecked(true);
    return;
  }
  m_bCreated = true;
  const char* radios[3] = {"Object Contour Tracking", "LED Tracking", "Reflective Colors Tracking"};
  for (int i = 0; i < 3; ++i) {
    m_radio[i] = new QRadioButton(QString::fromLatin1(radios[i]), this);
    m_radio[i]->setGeometry(10, 10 + 30 * i, 190, 20);
    // Relies on the three radio ids being consecutive, as do Control and OnModeChosen.
    connect(m_radio[i], &QRadioButton::clicked, this, [this, i] { OnModeChosen(kObjectContour + i); });
  }
  // The positions given here are provisional, since LayOut moves everything. Some sizes do count:
  // LayOut reads the width and height of the radios, m_pPrevious and the title, and the height of
  // the reset note. The width of m_pNext is replaced by that of m_pPrevious.
  m_pPrevious = ImageButton(this, QStyle::SP_ArrowLeft, QString(), QRect(10, 10, 70, 22));
  m_pNext = ImageButton(this, QStyle::SP_ArrowRight, QString(), QRect(10, 50, 790, 22));
  m_pStart = ImageButton(this, QStyle::SP_ArrowRight, QString(), QRect(10, 10, 70, 22));
  m_pDone = ImageButton(this, QStyle::SP_DialogApplyButton, QStringLiteral("Done"), QRect(10, 10, 70, 22));
  m_pTitle = new QLabel(QStringLiteral("Object Contour Wizard"), this);
  m_pTitle->setAlignment(Qt::AlignCenter);
  m_pTitle->setFont(m_boldFont);
  m_pTitle->setGeometry(10, 10, 190, 20);
  m_pOptionTitle = new QLabel(QStringLiteral("Option Title"), this);
  m_pOptionTitle->setGeometry(10, 50, 290, 20);
  m_pResetNote =
      new QLabel(QStringLiteral("Clicking Start button will reset all of the parameters to their default."), this);
  m_pResetNote->setAlignment(Qt::AlignCenter);
  m_pResetNote->setWordWrap(true);
  m_pResetNote->setGeometry(10, 10, 190, 15);
  m_pDescription = new QPlainTextEdit(this);
  m_pDescription->setReadOnly(true);
  m_pDescription->setPlainText(QString::fromLatin1(kFirstDescription));
  m_pDescription->setGeometry(10, 10, 90, 90);
  m_pColoredBox = new CColoredEditBox(this);
  m_pColoredBox->setGeometry(10, 10, 90, 90);
  // These belong to the second page, apart from m_pDone, which OnStart does not show.
  for (QWidget* w : {static_cast<QWidget*>(m_pPrevious), static_cast<QWidget*>(m_pNext),
                     static_cast<QWidget*>(m_pDone), static_cast<QWidget*>(m_pTitle),
                     static_cast<QWidget*>(m_pOptionTitle), static_cast<QWidget*>(m_pColoredBox)})
    w->hide();
  connect(m_pStart, &QPushButton::clicked, this, [this] { OnStart(); });
  connect(m_pDone, &QPushButton::clicked, this, [this] { OnDone(); });
  // Previous and next have no pages to move between.
  LayOut(width(), height());
}

QWidget* CWizardView::Control(int id) const {
  switch (id) {
    case kObjectContour:
    case kLed:
    case kReflective: return m_radio[id - kObjectContour];
    case kStart: return m_pStart;
    case kPrevious: return m_pPrevious;
    case kNext: return m_pNext;
    case kDone: return m_pDone;
    case kTitle: return m_pTitle;
    case kOptionTitle: return m_pOptionTitle;
    case kDescription: return m_pDescription;
    case kColoredBox: return m_pColoredBox;
    case kResetNote: return m_pResetNote;
    default: return nullptr;
  }
}

void CWizardView::OnModeChosen(int id) {
  const int i = id - kObjectContour;
  // Ignores foreign ids and calls made before the description control exists.
  if (i < 0 || i > 2 || !m_bCreated) return;
  m_pDescription->setPlainText(QString::fromLatin1(kDescriptions[i]));
  // Modes count from 1, so the second radio has i = 1 and gives mode 2.
  m_nMode = i + 1;
}

void CWizardView::OnStart() {
  for (QWidget* w : {static_cast<QWidget*>(m_radio[0]), static_cast<QWidget*>(m_radio[1]),
                     static_cast<QWidget*>(m_radio[2]), static_cast<QWidget*>(m_pStart),
                     static_cast<QWidget*>(m_pResetNote), static_cast<QWidget*>(m_pDescription)})
    w->hide();
  for (QWidget* w : {static_cast<QWidget*>(m_pPrevious), static_cast<QWidget*>(m_pNext),
                     static_cast<QWidget*>(m_pColoredBox), static_cast<QWidget*>(m_pTitle),
                     static_cast<QWidget*>(m_pOptionTitle)})
    w->show();
}

void CWizardView::OnDone() {
  // Without a main frame the click has no effect.
  if (g_pMainFrame) platform::PostMessage(g_pMainFrame, ModeMsg::kWizardDone, 0, 0);
}

void CWizardView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayOut(width(), height());
}

void CWizardView::LayOut(int cx, int cy) {
  // A resize event can arrive before OnInitialUpdate has created the controls.
  if (!m_radio[0]) return;
  const int h = m_radio[0]->height(), w = m_radio[0]->width();
  const int bw = m_pPrevious->width(), bh = m_pPrevious->height();
  const int sh = m_pResetNote->height();
  const int th = m_pTitle->height(), tw = m_pTitle->width();
  for (int i = 0; i < 3; ++i) m_radio[i]->move((cx - w) / 2, 10 + i * (h + 10));
  // The description takes the height left over by the radios, the note and the button. In a 300 x
  // 400 view with h = 20, sh = 15 and bh = 22, c is 400 - 120 - 15 - 22 = 243: the description
  // spans y 100 to 343, the note starts at 350 and Start at 372. The floor of 20 keeps the height
  // positive in a low window, where the lower controls then run past the edge.
  const int c = std::max(20, cy - 3 * (h + 20) - sh - bh);
  m_pDescription->setGeometry(10, 3 * h + 40, cx - 20, c);
  m_pResetNote->setGeometry(10, 3 * h + 47 + c, cx - 20, sh);
  m_pStart->setGeometry(cx - bw - 10, int(3.4 * h + 46 + c + sh), bw, bh);
  m_pTitle->move((cx - tw) / 2, 10);
  m_pOptionTitle->setGeometry(10, th + 15, m_pOptionTitle->width(), th);
  // The same scheme for the second page: with th = 20 in that view, b is 308, so the box spans y
  // 55 to 363 and the buttons start at 373.
  const int b = std::max(20, cy - (2 * th + bh + 30));
  m_pColoredBox->setGeometry(10, 2 * th + 15, cx - 20, b);
  m_pPrevious->setGeometry(10, 2 * th + 25 + b, bw, bh);
  m_pNext->setGeometry(cx - bw - 10, 2 * th + 25 + b, bw, bh);
  // Has the same rectangle as m_pNext, so showing both at once would make them overlap.
  m_pDone->setGeometry(cx - bw - 10, 2 * th + 25 + b, bw, bh);
  update();
}

void CWizardView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
}

// ---- pane ----

namespace {
// One pointer for the whole program: the pane that set its view last is the one published.
CWizardView* g_wizardView = nullptr;
}

CWizardPane::CWizardPane() : CZorvPane(32823) {}

// Clears the pointer so that PublishedView gives null once the pane is gone.
CWizardPane::~CWizardPane() { g_wizardView = nullptr; }

void CWizardPane::SetView(QWidget* view) {
  CZorvPane::SetView(view);
  // A view of another type, or null, publishes null.
  g_wizardView = dynamic_cast<CWizardView*>(view);
}

QWidget* CWizardPane::CreateClientWnd(QWidget* parent) {
  auto* view = new CWizardView(parent);
  // The view is published before its controls are built, so SetView must not depend on them.
  SetView(view);
  view->OnInitialUpdate();
  return view;
}

CWizardView* CWizardPane::PublishedView() { return g_wizardView; }
