/*
 * Draws check box and colour swatch rows and turns mouse and Space input into state changes. A
 * press in the check strip, a double click and Space all go through the virtual OnLButtonDblClk to
 * the virtual SetCheck, which stores the state, calls OnValueChanged and repaints. The colour row
 * puts its own conditions in front of that path and reports swatch presses separately, with
 * m_bColorClicked telling the two apart. Its swatch hit test uses the rectangle saved by the last
 * draw.
 */
#include "panes/ZQMCheckBoxItems.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include "framelib/ZQMPropertyGrid.h"

namespace {

// Red is the low byte: 0x0040FF10 gives red 16, green 255, blue 64.
QColor Rgb(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

}  // namespace

// ---- check box ----

CZQMCustomCheckBoxItem::CZQMCustomCheckBoxItem(const QString& caption) : CZQMCustomGridItem(caption) {
  SetFlags(0);
}

// There is no comparison with the old state, so setting the same value notifies the owner again.
void CZQMCustomCheckBoxItem::SetCheck(bool check) {
  m_bChecked = check;
  // The owner's handler may rebuild the grid and delete this row.
  QPointer<CZQMPropertyGrid> grid = GetGrid();
  OnValueChanged(m_strValue);
  // From here on only the local pointer is used, never a member, as the row may be gone.
  if (grid) {
    grid->RedrawGrid();
    // repaint() draws at once instead of waiting for the event loop.
    if (grid->isVisible()) grid->GetView()->viewport()->repaint();
  }
}

void CZQMCustomCheckBoxItem::SetCheckEnabled(bool enable) {
  m_bCheckEnabled = enable;
  InvalidateGrid();
}

// Centres a box of 13 pixels: with top 10 and height 20 the centre is 20, and the box covers y 14
// to 26.
QRect CZQMCustomCheckBoxItem::CheckBoxRect(const QRect& v) {
  const int centre = (v.top() + v.top() + v.height()) / 2;
  return QRect(v.left() - 1, centre - 6, 13, 13);
}

void CZQMCustomCheckBoxItem::DrawCheckBox(QPainter& dc, const QRect& rcValue) {
  QStyleOptionButton opt;
  opt.rect = CheckBoxRect(rcValue);
  // Either condition greys the box, but the check mark still shows the stored state.
  const bool inactive = m_bReadOnly || !m_bCheckEnabled;
  opt.state = (m_bChecked ? QStyle::State_On : QStyle::State_Off);
  if (!inactive) opt.state |= QStyle::State_Enabled;
  CZQMPropertyGridView* view = GetView();
  // Without a view the application style and the option's default palette are used.
  QStyle* style = view ? view->style() : QApplication::style();
  if (view) opt.palette = view->palette();
  style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &dc, view);
}

bool CZQMCustomCheckBoxItem::OnDrawItemValue(QPainter& dc, const QRect& rcValue) {
  DrawCheckBox(dc, rcValue);
  return true;
}

void CZQMCustomCheckBoxItem::OnLButtonDblClk(Qt::KeyboardModifiers flags, const QPoint& point) {
  if (GetValueRect().contains(point) && !m_bReadOnly) {
    Select();
    SetCheck(!m_bChecked);
  } else {
    CZQMCustomGridItem::OnLButtonDblClk(flags, point);
  }
}

bool CZQMCustomCheckBoxItem::OnLButtonDown(Qt::KeyboardModifiers flags, const QPoint& point) {
  if (!CZQMCustomGridItem::OnLButtonDown(flags, point)) return false;
  const QRect v = GetValueRect();
  // A single press toggles only in the leftmost kClickWidth pixels. The call is virtual, so a
  // colour row's extra conditions apply as well.
  if (point.x() >= v.left() && point.x() < v.left() + kClickWidth && !m_bReadOnly) OnLButtonDblClk(flags, point);
  return true;
}

bool CZQMCustomCheckBoxItem::OnKeyDown(int key) {
  if (key != Qt::Key_Space || m_bReadOnly) return false;
  // The centre of the value cell is passed so that the handler's position test accepts the key
  // press.
  OnLButtonDblClk(Qt::NoModifier, GetValueRect().center());
  return true;
}

// ---- colour check box ----

CZQMCustomColorCheckBoxItem::CZQMCustomColorCheckBoxItem(const QString& caption) : CZQMCustomCheckBoxItem(caption) {}

// Components are masked, not clamped: 300 becomes 44.
void CZQMCustomColorCheckBoxItem::SetColor(int red, int green, int blue) {
  m_color = uint32_t(red & 0xFF) | (uint32_t(green & 0xFF) << 8) | (uint32_t(blue & 0xFF) << 16);
}

void CZQMCustomColorCheckBoxItem::SetColorEnabled(bool enable) {
  m_bColorEnabled = enable;
  InvalidateGrid();
}

void CZQMCustomColorCheckBoxItem::SetEnabled(bool enable) {
  SetReadOnly(!enable);
  m_bCheckEnabled = true;
  InvalidateGrid();
}

void CZQMCustomColorCheckBoxItem::SetCheck(bool check) {
  // Cleared before the base class notifies, so the handler sees a check change and not a colour
  // click.
  m_bColorClicked = false;
  CZQMCustomCheckBoxItem::SetCheck(check);
}

QRect CZQMCustomColorCheckBoxItem::SwatchRect(const QRect& v, int leftOffset) {
  // Edges as the drawing uses them: right and bottom exclusive.
  const int valueRight = v.left() + v.width();
  const int left = v.left() + leftOffset;
  const int top = v.top() + 2;
  const int bottom = v.top() + v.height() - 2;
  // The swatch is 50 wide, cut to end 3 pixels before the cell does. At left 100 with offset 17, a
  // cell 200 wide gives x 117 to 166, and one 60 wide gives 117 to 156. A very narrow cell gives
  // an empty or negative width, which DrawSwatch rejects.
  int right = left + 50;
  if (right > valueRight - 3) right = valueRight > 3 ? valueRight - 3 : valueRight;
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void CZQMCustomColorCheckBoxItem::DrawSwatch(QPainter& dc, const QRect& s, bool active, uint32_t color,
                                             const QString& text, const QColor& activeTextColor) {
  if (s.width() <= 0 || s.height() <= 0) return;
  const int l = s.left(), t = s.top(), r = s.right(), b = s.bottom();
  dc.fillRect(s, Qt::white);
  // Leaves the border and, at the left and top, one white pixel inside it.
  const QRect inner(QPoint(l + 2, t + 2), QPoint(r - 1, b - 1));
  if (active) {
    // Dark left and top edges with lighter right and bottom ones make the swatch look sunken.
    dc.setPen(QColor(108, 108, 108));
    dc.drawLine(l, b, l, t);
    dc.drawLine(l, t, r, t);
    dc.setPen(QColor(172, 172, 172));
    dc.drawLine(r, t, r, b);
    dc.drawLine(r, b, l, b);
    if (inner.isValid()) dc.fillRect(inner, Rgb(color));
  } else {
    dc.setPen(QColor(202, 200, 187));
    // drawRect() with a thin pen reaches one pixel past the given size, so the lines fall on r and
    // b.
    dc.drawRect(QRect(QPoint(l, t), QPoint(r - 1, b - 1)));
    if (inner.isValid()) dc.fillRect(inner, QColor(202, 200, 187));
  }
  if (!text.isEmpty() && inner.isValid()) {
    dc.setPen(active ? activeTextColor : QColor(128, 128, 128));
    dc.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, dc.fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
  }
}

bool CZQMCustomColorCheckBoxItem::OnDrawItemValue(QPainter& dc, const QRect& rcValue) {
  if (m_bShowCheckBox) DrawCheckBox(dc, rcValue);
  if (!m_bShowColor) return false;
  // Saved for OnLButtonDown, which tests presses against it.
  m_rcSwatch = SwatchRect(rcValue, m_bShowCheckBox ? 17 : (m_bIndent ? 22 : 2));
  DrawSwatch(dc, m_rcSwatch, !m_bReadOnly && m_bColorEnabled, m_color, m_strColorText, QColor(9, 0, 0));
  return false;
}

bool CZQMCustomColorCheckBoxItem::OnLButtonDown(Qt::KeyboardModifiers flags, const QPoint& point) {
  Select();
  if (m_bReadOnly) return false;
  // The swatch is tested before the check box flag, so a colour can be picked while the check box
  // is disabled.
  if (m_bColorEnabled && m_rcSwatch.contains(point)) {
    if (!CZQMCustomGridItem::OnLButtonDown(flags, point)) return false;
    // Set before the notification, so the handler can tell that the swatch was pressed.
    m_bColorClicked = true;
    OnValueChanged(m_strValue);
    return true;
  }
  if (!m_bCheckEnabled) return false;
  m_bColorClicked = false;
  // A hidden check box is not toggled by a click beside the swatch: rows
  // such as a calibration's "Start" would otherwise act on a stray click.
  if (!m_bShowCheckBox) return CZQMCustomGridItem::OnLButtonDown(flags, point);
  return CZQMCustomCheckBoxItem::OnLButtonDown(flags, point);
}

void CZQMCustomColorCheckBoxItem::OnLButtonDblClk(Qt::KeyboardModifiers flags, const QPoint& point) {
  Select();
  // Space and presses in the check strip also arrive here, so a disabled colour blocks those
  // toggles too.
  if (!m_bReadOnly && m_bCheckEnabled && m_bColorEnabled) CZQMCustomCheckBoxItem::OnLButtonDblClk(flags, point);
}
