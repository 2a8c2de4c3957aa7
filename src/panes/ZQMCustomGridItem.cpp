/*
 * Maps a row's enabled state to the opposite of read-only, and lets a row repaint itself or the
 * whole grid. The numeric row filters typed text: ValidateEditedText cuts it, checks its
 * characters with IsNumberText, converts it, rounds it and clamps it to the row's limits, in that
 * order. It edits the caller's string in place.
 */
#include "panes/ZQMCustomGridItem.h"

#include "app/NumericHelpers.h"

CZQMCustomGridItem::CZQMCustomGridItem(const QString& caption) : CZQMPropertyGridItem(caption) {
  SetReadOnly(false);
}

void CZQMCustomGridItem::SetEnabled(bool enable) { SetReadOnly(!enable); }

void CZQMCustomGridItem::InvalidateItem() { Redraw(); }

QWidget* CZQMCustomGridItem::GetGridWindow() const {
  CZQMPropertyGridView* v = GetView();
  return v ? v->viewport() : nullptr;
}

void CZQMCustomGridItem::InvalidateGrid() {
  if (CZQMPropertyGrid* grid = GetGrid()) grid->RedrawGrid();
}

CZQMCustomEnumItem::CZQMCustomEnumItem(const QString& caption, int value) : CZQMPropertyGridItemEnum(caption, value) {}

void CZQMCustomEnumItem::SetEnabled(bool enable) { SetReadOnly(!enable); }

CZQMCustomEditFloatGridItem::CZQMCustomEditFloatGridItem(const QString& caption, double minimum, double maximum,
                                                         int maxLength)
    : CZQMCustomGridItem(caption), m_dMin(minimum), m_dMax(maximum), m_nMaxLength(maxLength) {}

bool CZQMCustomEditFloatGridItem::IsNumberText(const QString& text) {
  int points = 0;
  bool digit = false;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
      digit = true;
    } else if (c == QLatin1Char('.')) {
      if (++points > 1) return false;
    } else if (c == QLatin1Char('-')) {
      if (i != 0) return false;
    } else {
      return false;
    }
  }
  // "-", "." and "-." hold no number at all.
  return digit;
}

bool CZQMCustomEditFloatGridItem::ValidateEditedText(QString& text) const {
  if (text.isEmpty()) return false;
  // Cutting comes before the character check, so surplus characters cannot cause a refusal: with a
  // limit of 4, "12.3kg" passes as "12.3". A negative limit turns the cut off.
  if (m_nMaxLength >= 0 && text.size() > m_nMaxLength) text.truncate(m_nMaxLength);
  if (!IsNumberText(text)) return false;
  bool ok = false;
  double value = text.toDouble(&ok);  // always the C locale
  if (!ok) return false;
  const int point = int(text.indexOf(QLatin1Char('.')));
  // Two or more decimals are rewritten as exactly two, "1.239" becoming "1.24"; "7" and "1.5" stay
  // as typed. The limits below are tested against the rounded value.
  if (point >= 0 && text.size() - point - 1 >= 2) {
    value = RoundToDecimals(value, 2);
    text = QString::number(value, 'f', 2);
  }
  if (value > m_dMax)
    text = QString::number(m_dMax, 'f', 2);
  else if (value < m_dMin)
    text = QString::number(m_dMin, 'f', 2);
  return true;
}
