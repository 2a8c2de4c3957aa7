/*
 * Keeps real tool buttons aligned with the value cell of a painted grid row. Setters store the
 * state in the item and mostly copy it to the button window if one exists, so a row can be
 * configured before its buttons are created. Drawing, visibility changes and index changes lead to
 * PlaceButtons or PlaceButton, which create a missing window from the stored state and then move,
 * show or hide it. A click goes from the button to its item, which records what was clicked before
 * it calls OnValueChanged.
 */
#include "panes/ZQMButtonItems.h"

#include <QPainter>

#include "framelib/ZorvCommands.h"

namespace {

// The guarded pointer is null if the grid window, as parent, has already destroyed the button.
void DestroyWindow(QPointer<QToolButton> button) {
  if (!button) return;
  // It may be the sender of the click that led here.
  button->hide();
  // Deferred deletion keeps the button alive until control is back in the event loop, so the click
  // lambda can still call update() after its owner has gone.
  button->deleteLater();
}

}  // namespace

// ---- theme and buttons ----

void CZQMButtonTheme::Apply(QAbstractButton* button) const {
  QString sheet = QStringLiteral(
      "QToolButton { border: 1px solid rgb(160, 160, 160); border-radius: 2px; background: rgb(250, 250, 250); padding: 0px; }"
      "QToolButton:hover { border-color: rgb(49, 106, 197); background: rgb(193, 210, 238); }"
      "QToolButton:disabled { border-color: rgb(200, 200, 200); background: rgb(240, 240, 240); }");
  // This rule comes last so that it wins over the equally specific hover rule: a latched button
  // stays orange under the mouse.
  if (m_bLatchedColour)
    sheet += QStringLiteral("QToolButton:checked { background: rgb(255, 179, 94); border-color: rgb(160, 110, 40); }");
  button->setStyleSheet(sheet);
}

CZQMInplaceButton::CZQMInplaceButton(QWidget* parent, CZQMCustom3ButtonBoxItem* owner, int number)
    : QToolButton(parent), m_pOwner(owner), m_nNumber(number) {
  // A click must not take the keyboard focus away from the widget that has it.
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QToolButton::clicked, this, [this] {
    // m_pOwner may dangle once this returns, so only the button itself is used afterwards.
    m_pOwner->OnButtonClicked(m_nNumber);  // may delete the owner and this button (later)
    update();
  });
}

CZQMInplaceSendButton::CZQMInplaceSendButton(QWidget* parent, CZQMCustomColorCheckBoxButtonItem* owner)
    : QToolButton(parent), m_pOwner(owner) {
  setFocusPolicy(Qt::NoFocus);
  // Without this setChecked() has no effect and the latched style rule never matches.
  setCheckable(true);
  connect(this, &QToolButton::clicked, this, [this] {
    m_pOwner->OnSendButtonClicked();
    update();
  });
}

// ---- three-button row ----

CZQMCustom3ButtonBoxItem::CZQMCustom3ButtonBoxItem(const QString& caption) : CZQMCustomGridItem(caption) {
  SetFlags(0);
}

CZQMCustom3ButtonBoxItem::~CZQMCustom3ButtonBoxItem() {
  // The grid window owns the buttons, not this item. Left alone they would outlive it and call
  // through a dangling m_pOwner.
  for (Button& b : m_buttons) DestroyWindow(b.window.data());
}

void CZQMCustom3ButtonBoxItem::SetButtonIconSize(int width, int height) {
  m_nIconWidth = width;
  m_nIconHeight = height;
}

// Numbers outside 1..3 are ignored. Before the window exists only the id is kept, and PlaceButtons
// applies it on creation unless it is 0.
void CZQMCustom3ButtonBoxItem::SetButtonIcon(int k, unsigned iconId) {
  if (k < 1 || k > 3) return;
  Button& b = m_buttons[size_t(k - 1)];
  b.iconId = iconId;
  if (b.window) {
    b.window->setIcon(zorvcmd::CommandIcon(iconId));
    b.window->update();
  }
}

void CZQMCustom3ButtonBoxItem::SetButtonTooltip(int k, const QString& text) {
  if (k < 1 || k > 3) return;
  m_buttons[size_t(k - 1)].tooltip = text;
}

void CZQMCustom3ButtonBoxItem::EnableButton(int k, bool enable) {
  if (k < 1 || k > 3) return;
  Button& b = m_buttons[size_t(k - 1)];
  b.enabled = enable;
  if (b.window) {
    b.window->setEnabled(enable);
    InvalidateGrid();
  }
}

bool CZQMCustom3ButtonBoxItem::IsButtonEnabled(int k) const {
  return k >= 1 && k <= 3 && m_buttons[size_t(k - 1)].enabled;
}

QToolButton* CZQMCustom3ButtonBoxItem::GetButton(int k) const {
  return k >= 1 && k <= 3 ? m_buttons[size_t(k - 1)].window.data() : nullptr;
}

// Only the first m_nCount buttons are switched; those beyond the count keep their own flag.
void CZQMCustom3ButtonBoxItem::SetEnabled(bool enable) {
  for (int k = 1; k <= m_nCount; ++k) EnableButton(k, enable);
  SetReadOnly(!enable);
}

// Paints nothing: the redraw serves as the cue to realign the buttons with the cell.
bool CZQMCustom3ButtonBoxItem::OnDrawItemValue(QPainter&, const QRect&) {
  PlaceButtons();
  return false;
}

void CZQMCustom3ButtonBoxItem::SetVisible(bool visible) {
  // The base class goes first because PlaceButtons decides by m_bVisible.
  CZQMCustomGridItem::SetVisible(visible);
  PlaceButtons();
}

void CZQMCustom3ButtonBoxItem::OnIndexChanged() { PlaceButtons(); }

void CZQMCustom3ButtonBoxItem::PlaceButtons() {
  QWidget* window = GetGridWindow();
  if (!m_bVisible || !window) {
    for (Button& b : m_buttons)
      if (b.window) b.window->hide();
    return;
  }
  const QRect v = GetValueRect().adjusted(0, 1, 0, -1);
  // QRect::right() would be one pixel less, as it names the last pixel inside.
  const int valueRight = v.left() + v.width();
  // The last button ends flush with the cell, since the 4 added is the gap left over from its step
  // of 23. With valueRight 300 and three buttons, left is 300 - 69 + 4 = 235, so they start at
  // 235, 258 and 281, and 281 + 19 = 300.
  int left = valueRight - m_nCount * kButtonStep + 4;
  for (int k = 1; k <= m_nCount; ++k, left += kButtonStep) {
    Button& b = m_buttons[size_t(k - 1)];
    const QRect r(left, v.top(), kButtonWidth, v.height());
    if (!b.window) {
      b.window = new CZQMInplaceButton(window, this, k);
      CZQMButtonTheme(false).Apply(b.window);
      b.window->setEnabled(b.enabled);
      if (b.iconId) b.window->setIcon(zorvcmd::CommandIcon(b.iconId));
    }
    b.window->setIconSize(QSize(m_nIconWidth, m_nIconHeight));
    if (b.window->geometry() != r) b.window->setGeometry(r);
    b.window->show();
    b.window->setToolTip(b.tooltip);
  }
  // Buttons above a lowered count are only hidden, so raising it again reuses them.
  for (int k = m_nCount + 1; k <= 3; ++k)
    if (m_buttons[size_t(k - 1)].window) m_buttons[size_t(k - 1)].window->hide();
}

void CZQMCustom3ButtonBoxItem::OnButtonClicked(int k) {
  // Stored before the notification so that the handler can read GetClickedButton(). The handler
  // may delete this item, so nothing may follow the call.
  m_nClicked = k;
  OnValueChanged(m_strValue);
}

// ---- colour check box with a send button ----

CZQMCustomColorCheckBoxButtonItem::CZQMCustomColorCheckBoxButtonItem(const QString& caption)
    : CZQMCustomColorCheckBoxItem(caption) {
  m_bCheckEnabled = true;
  m_bColorEnabled = true;
}

CZQMCustomColorCheckBoxButtonItem::~CZQMCustomColorCheckBoxButtonItem() { DestroyWindow(m_pButton.data()); }

void CZQMCustomColorCheckBoxButtonItem::SetButtonIconSize(int width, int height) {
  m_nIconWidth = width;
  m_nIconHeight = height;
}

void CZQMCustomColorCheckBoxButtonItem::SetButtonShown(bool shown) {
  m_bButtonShown = shown;
  if (m_bVisible) Redraw();
}

void CZQMCustomColorCheckBoxButtonItem::SetButtonIcon(unsigned iconId) {
  m_nIconId = iconId;
  if (m_pButton) {
    m_pButton->setIcon(zorvcmd::CommandIcon(iconId));
    m_pButton->update();
  }
}

// Does not notify the owner: setChecked() does not emit clicked, so OnSendButtonClicked is not
// run.
void CZQMCustomColorCheckBoxButtonItem::SetButtonPushed(bool pushed) {
  m_bPushed = pushed;
  if (m_pButton) {
    m_pButton->setChecked(pushed);
    m_pButton->update();
    InvalidateGrid();
  }
}

void CZQMCustomColorCheckBoxButtonItem::EnableButton(bool enable) {
  m_bButtonEnabled = enable;
  if (m_pButton) {
    m_pButton->setEnabled(enable);
    InvalidateGrid();
  }
}

void CZQMCustomColorCheckBoxButtonItem::DestroyButton() {
  if (!m_bHasButton || !m_pButton) return;
  DestroyWindow(m_pButton.data());
  // The pointer would stay set until the deferred deletion runs, and PlaceButton would reuse the
  // dying button. Cleared now, it makes PlaceButton build a new one.
  m_pButton = nullptr;
}

void CZQMCustomColorCheckBoxButtonItem::SetEnabled(bool enable) {
  EnableButton(enable);
  // The check flag stays on even when disabling; the read-only state below is what blocks the row.
  m_bCheckEnabled = true;
  InvalidateGrid();
  SetReadOnly(!enable);
}

void CZQMCustomColorCheckBoxButtonItem::SetCheck(bool check) {
  // Cleared before the base class notifies, so the handler does not take a check change for a send
  // click.
  m_bButtonClicked = false;
  CZQMCustomColorCheckBoxItem::SetCheck(check);
}

// The check box covers 13 pixels from one left of the cell, so 17 leaves a gap of 5 after it.
int CZQMCustomColorCheckBoxButtonItem::LeftOffset() const {
  return m_bShowCheckBox ? 17 : (m_bIndent ? 22 : (m_bShowSwatch ? 0 : 2));
}

// For a cell at left 100, top 10, 200 wide and 20 high with a check box, the swatch covers x 117
// to 166 and the button starts at 167 + 5 = 172, with top 12 and height 16.
void CZQMCustomColorCheckBoxButtonItem::ComputeRects(const QRect& v) {
  const int offset = LeftOffset();
  if (m_bShowSwatch) {
    m_rcSwatch = SwatchRect(v, offset);
    const int swatchRight = m_rcSwatch.left() + m_rcSwatch.width();
    m_rcButton = QRect(swatchRight + 5, m_rcSwatch.top(), 17, m_rcSwatch.height());
  } else {
    m_rcButton = QRect(v.left() + offset, v.top() + 2, 17, v.height() - 4);
  }
}

bool CZQMCustomColorCheckBoxButtonItem::OnDrawItemValue(QPainter& dc, const QRect& v) {
  if (m_bShowCheckBox) DrawCheckBox(dc, v);
  // Must precede both the swatch drawing and PlaceButton, which read these rectangles. The
  // inherited mouse handling also tests presses against m_rcSwatch.
  ComputeRects(v);
  if (m_bShowSwatch) {
    // A read-only row keeps its colour here: only a disabled colour greys it.
    DrawSwatch(dc, m_rcSwatch, m_bColorEnabled, m_color, m_strColorText,
               m_bReadOnly ? QColor(17, 0, 0) : QColor(9, 0, 0));
  } else if (!m_strColorText.isEmpty()) {
    const QRect area(QPoint(v.left() + LeftOffset(), v.top()), QPoint(v.right(), v.bottom()));
    dc.setPen(m_bReadOnly ? QColor(17, 0, 0) : QColor(9, 0, 0));
    dc.drawText(area, Qt::AlignCenter | Qt::TextSingleLine,
                dc.fontMetrics().elidedText(m_strColorText, Qt::ElideRight, area.width()));
  }
  if (m_bHasButton) PlaceButton();
  return false;
}

void CZQMCustomColorCheckBoxButtonItem::SetVisible(bool visible) {
  CZQMCustomColorCheckBoxItem::SetVisible(visible);
  if (!m_bHasButton) return;
  // The row may have moved since its last draw, so the button rectangle is renewed before placing.
  // A hidden row needs none.
  if (visible) ComputeRects(GetValueRect());
  PlaceButton();
}

void CZQMCustomColorCheckBoxButtonItem::OnIndexChanged() {
  if (!m_bHasButton) return;
  if (m_bVisible) ComputeRects(GetValueRect());
  PlaceButton();
}

void CZQMCustomColorCheckBoxButtonItem::PlaceButton() {
  QWidget* window = GetGridWindow();
  if (!m_bVisible || !window) {
    if (m_pButton) m_pButton->hide();
    return;
  }
  // Moves the top down by one pixel and keeps the bottom: a height of 16 becomes 15.
  const QRect r = m_rcButton.adjusted(0, 1, 0, 0);
  if (!m_pButton) {
    m_pButton = new CZQMInplaceSendButton(window, this);
    CZQMButtonTheme(true).Apply(m_pButton);
    m_pButton->setEnabled(m_bButtonEnabled);
    if (m_nIconId) m_pButton->setIcon(zorvcmd::CommandIcon(m_nIconId));
    m_pButton->setIconSize(QSize(m_nIconWidth, m_nIconHeight));
    m_pButton->setChecked(m_bPushed);
    m_pButton->setGeometry(r);
    m_pButton->setToolTip(m_strTooltip);
    m_pButton->show();
    return;
  }
  if (!m_bButtonShown) {
    m_pButton->hide();
    return;
  }
  m_pButton->setIconSize(QSize(m_nIconWidth, m_nIconHeight));
  // m_bPushed is the authority. A click flips only that member, and the button face catches up
  // here.
  if (m_pButton->isChecked() != m_bPushed) m_pButton->setChecked(m_bPushed);
  if (m_pButton->geometry() != r) m_pButton->setGeometry(r);
  m_pButton->show();
  m_pButton->setToolTip(m_strTooltip);
}

// The flags are set before the notification because the handler reads them to tell a send click
// from a colour or check change. The notification stays last, as it may delete this item.
void CZQMCustomColorCheckBoxButtonItem::OnSendButtonClicked() {
  m_bPushed = !m_bPushed;
  m_bButtonClicked = true;
  m_bColorClicked = false;
  OnValueChanged(m_strValue);
}

bool CZQMCustomColorCheckBoxButtonItem::OnLButtonDown(Qt::KeyboardModifiers flags, const QPoint& point) {
  // A press on the row itself is not a send click, and the base class may notify the owner during
  // its call.
  m_bButtonClicked = false;
  return CZQMCustomColorCheckBoxItem::OnLButtonDown(flags, point);
}

void CZQMCustomColorCheckBoxButtonItem::OnLButtonDblClk(Qt::KeyboardModifiers flags, const QPoint& point) {
  CZQMCustomColorCheckBoxItem::OnLButtonDblClk(flags, point);
}
