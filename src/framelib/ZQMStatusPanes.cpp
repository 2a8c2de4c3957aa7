/*
 * Draws the status-bar panes and holds two pixmap registries, one by id and one by name, from
 * which the bitmap pane is filled. The text pane works out its size from its font and text, and
 * its DrawText places and elides the text both for its own paintEvent and for the progress pane's.
 * The progress pane paints a bar first and the text last, over it. SetText, SetWidth and a change
 * of bitmap call updateGeometry so that the layout asks sizeHint again.
 */
#include "framelib/ZQMStatusPanes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPalette>

namespace {

QHash<unsigned, QPixmap>& BitmapsById() {
  static QHash<unsigned, QPixmap> map;
  return map;
}
QHash<QString, QPixmap>& BitmapsByName() {
  static QHash<QString, QPixmap> map;
  return map;
}

// The band of the text's height centred vertically in r (integer division).
QRect TextBand(const QRect& r, const QFont& font) {
  // A 22 px pane with a 15 px font gets an offset of 3, leaving 4 px below; a font taller than the
  // pane gives a negative offset and sticks out at both ends.
  const int height = QFontMetrics(font).height();
  const int top = r.top() + (r.height() - height) / 2;
  return QRect(r.left(), top, r.width(), height);
}

}  // namespace

void RegisterStatusBitmap(unsigned id, const QPixmap& pixmap) { BitmapsById().insert(id, pixmap); }
void RegisterStatusBitmap(const QString& name, const QPixmap& pixmap) { BitmapsByName().insert(name, pixmap); }

ZQMStatusTextPane::ZQMStatusTextPane(QWidget* parent) : QWidget(parent) {
  m_font = QApplication::font("QMenu");
  m_font.setWeight(QFont::Normal);
  m_font.setItalic(false);
  m_textColor = Qt::black;
  m_backColor = QApplication::palette().color(QPalette::Button);
}

void ZQMStatusTextPane::SetText(const QString& text) {
  m_strText = text;
  updateGeometry();
}

void ZQMStatusTextPane::SetWidth(int width) {
  m_nWidth = width;
  updateGeometry();
}

QSize ZQMStatusTextPane::sizeHint() const {
  const QFontMetrics fm(m_font);
  // A set width wins; zero or less measures the text, so 50 px of text asks for 62.
  const int w = m_nWidth > 0 ? m_nWidth : fm.horizontalAdvance(m_strText) + 12;
  return QSize(w, fm.height() + 4);
}

void ZQMStatusTextPane::DrawText(QPainter& p, const QRect& r, const QColor& color, bool centred) const {
  p.setFont(m_font);
  p.setPen(color);
  QRect band = TextBand(r, m_font);
  // setLeft keeps the right edge, so the band narrows by 4 px and the eliding below allows for the
  // indent.
  if (!centred) band.setLeft(band.left() + 4);
  const QString shown = QFontMetrics(m_font).elidedText(m_strText, Qt::ElideRight, band.width());
  p.drawText(band, (centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void ZQMStatusTextPane::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  if (!m_bPlain) p.fillRect(r.adjusted(1, 1, -1, -1), m_backColor);
  DrawText(p, r, m_textColor, m_nAlignment == 1);
}

ZQMStatusBitmapPane::ZQMStatusBitmapPane(QWidget* parent) : QWidget(parent) {}

// Common end of both SetBitmap overloads. It copies the pixmap, so pm may point into a registry or
// at a local. Null clears the old picture and brings sizeHint down to 4 by 2.
bool ZQMStatusBitmapPane::Take(const QPixmap* pm) {
  m_bitmap = pm ? *pm : QPixmap();
  m_nBitmapWidth = m_bitmap.width();
  m_nBitmapHeight = m_bitmap.height();
  updateGeometry();
  return pm != nullptr;
}

bool ZQMStatusBitmapPane::SetBitmap(unsigned resourceId) {
  auto it = BitmapsById().constFind(resourceId);
  return Take(it == BitmapsById().constEnd() ? nullptr : &it.value());
}

bool ZQMStatusBitmapPane::SetBitmap(const QString& resourceName) {
  auto it = BitmapsByName().constFind(resourceName);
  if (it != BitmapsByName().constEnd()) return Take(&it.value());
  QPixmap pm(resourceName);  // a Qt resource or file of that name
  return Take(pm.isNull() ? nullptr : &pm);
}

QSize ZQMStatusBitmapPane::sizeHint() const { return QSize(m_nBitmapWidth + 4, m_nBitmapHeight + 2); }

void ZQMStatusBitmapPane::paintEvent(QPaintEvent*) {
  if (m_bitmap.isNull()) return;
  QPainter p(this);
  const QRect r = rect();
  const int x = r.left() + (r.width() - m_nBitmapWidth) / 2;
  const int y = r.top() + (r.height() - m_nBitmapHeight) / 2;
  p.drawPixmap(x, y, m_bitmap);
}

const QColor ZQMRecordingProgressPane::kLightGreen(128, 255, 128);
const QColor ZQMRecordingProgressPane::kYellow(255, 255, 0);
const QColor ZQMRecordingProgressPane::kGrey(192, 192, 192);
const QColor ZQMRecordingProgressPane::kGreen(0, 200, 0);
const QColor ZQMRecordingProgressPane::kBevelDark(108, 108, 108);
const QColor ZQMRecordingProgressPane::kBevelLight(172, 172, 172);

ZQMRecordingProgressPane::ZQMRecordingProgressPane(QWidget* parent) : ZQMStatusTextPane(parent) {}

void ZQMRecordingProgressPane::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  p.fillRect(r.adjusted(1, 1, -1, -1), m_backColor);
  if (!m_bShowProgress) return;
  // The bar: right and bottom edges one pixel in.
  const QRect bar(r.left(), r.top(), r.width() - 1, r.height() - 1);
  p.fillRect(bar, m_stateColor);
  // 64-bit arithmetic keeps percent times width from overflowing. At 45 percent a pane 201 px wide
  // gets 45 * 200 / 100 = 90 px of green.
  const int filled = int(int64_t(m_nPercent) * (r.width() - 1) / 100);
  if (filled > 0) p.fillRect(QRect(bar.left(), bar.top(), filled, bar.height()), kGreen);
  const int x0 = bar.left(), y0 = bar.top(), x1 = bar.right(), y1 = bar.bottom();
  p.setPen(QPen(kBevelDark, 1));
  p.drawLine(x0, y1, x0, y0);
  p.drawLine(x0, y0, x1, y0);
  // Drawn after the dark edges, so the light colour takes the shared corners at top right and
  // bottom left.
  p.setPen(QPen(kBevelLight, 1));
  p.drawLine(x1, y0, x1, y1);
  p.drawLine(x1, y1, x0, y1);
  DrawText(p, r, Qt::black, true);
}
