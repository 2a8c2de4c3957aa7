/*
 * Shows a flat table on top of a tree widget: each row is a top-level item, and the caller's
 * number for it is stored in column 0 under kValueRole. Painting hands that number to the greyed
 * test to decide a row's colour, and draws the grid lines over the finished row. Columns have to
 * exist before rows can be inserted. The drag image is put together from pieces grabbed from the
 * viewport.
 */
#include "framelib/ZQMListCtrlEx.h"

#include <QCursor>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>

class ZQMListCtrlEx::CReportHeaderCtrl : public QHeaderView {
 public:
  explicit CReportHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}
};

ZQMListCtrlEx::ZQMListCtrlEx(QWidget* parent) : QTreeWidget(parent) {
  setHeader(new CReportHeaderCtrl(this));
  header()->setSectionsClickable(true);  // a click turns nothing around: no sorting
  setSortingEnabled(false);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setColumnCount(0);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
}

int ZQMListCtrlEx::InsertColumn(int column, const QString& heading, Qt::Alignment format, int width) {
  const int count = columnCount();
  // A position outside 0..count appends the column.
  if (column < 0 || column > count) column = count;
  QStringList labels;
  for (int i = 0; i < count; ++i) labels << headerItem()->text(i);
  // The headings are rebuilt as one list: with A and B present, inserting N at 1 gives A, N, B.
  // Cell texts of existing rows are not moved along, so a column in the middle belongs before the
  // first row.
  labels.insert(column, heading);
  setColumnCount(count + 1);
  setHeaderLabels(labels);
  headerItem()->setTextAlignment(column, format);
  setColumnWidth(column, width);
  return column;
}

int ZQMListCtrlEx::InsertRow(int index, const QString& first, const QStringList& further) {
  if (columnCount() == 0) return -1;
  if (index < 0 || index > topLevelItemCount()) index = topLevelItemCount();
  auto* item = new QTreeWidgetItem;
  item->setText(0, first);
  // Column c takes further[c - 1]. With three columns and one further text, column 1 gets it and
  // column 2 stays empty; surplus texts are ignored.
  for (int c = 1; c < columnCount(); ++c) item->setText(c, c - 1 < further.size() ? further[c - 1] : QString());
  item->setData(0, kValueRole, QVariant::fromValue<qlonglong>(0));
  insertTopLevelItem(index, item);
  return indexOfTopLevelItem(item);
}

bool ZQMListCtrlEx::SetItemData(int row, intptr_t value) {
  QTreeWidgetItem* item = topLevelItem(row);
  if (!item) return false;
  item->setData(0, kValueRole, QVariant::fromValue<qlonglong>(value));
  return true;
}

intptr_t ZQMListCtrlEx::GetItemData(int row) const {
  QTreeWidgetItem* item = topLevelItem(row);
  // A missing row also gives 0, so the result alone does not tell it from a row whose value is 0.
  return item ? intptr_t(item->data(0, kValueRole).toLongLong()) : 0;
}

QString ZQMListCtrlEx::GetItemText(int row, int column) const {
  QTreeWidgetItem* item = topLevelItem(row);
  return item ? item->text(column) : QString();
}

bool ZQMListCtrlEx::DeleteItem(int row) {
  // Taking the item out passes its ownership to this method, which is why it is deleted below. A
  // row out of range gives null.
  QTreeWidgetItem* item = takeTopLevelItem(row);
  if (!item) return false;
  delete item;  // the caller's value is never touched
  return true;
}

int ZQMListCtrlEx::DeleteAllItems() {
  int n = 0;
  while (topLevelItemCount() > 0 && DeleteItem(0)) ++n;
  return n;
}

bool ZQMListCtrlEx::SelectAll() {
  for (int i = 0; i < topLevelItemCount(); ++i) topLevelItem(i)->setSelected(true);
  return true;
}

bool ZQMListCtrlEx::UnselectAll() {
  // selectedItems() returns a list of its own, so deselecting does not disturb the loop.
  for (QTreeWidgetItem* item : selectedItems()) item->setSelected(false);
  return true;
}

void ZQMListCtrlEx::SetGridLines(bool on) {
  if (on) m_bGridLines = true;
  viewport()->update();
}

void ZQMListCtrlEx::SetFullRowSelect(bool on) {
  if (on) m_bFullRowSelect = true;
  setSelectionBehavior(m_bFullRowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void ZQMListCtrlEx::SetHeaderAppearance() {
  // The notebook picture of the first column, drawn here: a page with lines
  // and rings on a transparent ground.
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QColor(64, 64, 64));
  p.setBrush(QColor(255, 255, 224));
  p.drawRect(3, 1, 11, 13);
  p.setPen(QColor(128, 128, 160));
  // Page lines at y = 4, 7 and 10; the rings below come at y = 3, 6, 9 and 12.
  for (int y = 4; y <= 12; y += 3) p.drawLine(6, y, 12, y);
  p.setPen(QColor(32, 32, 32));
  for (int y = 3; y <= 12; y += 3) p.drawLine(1, y, 4, y);
  // The painter has to finish before the pixmap is copied into the icon.
  p.end();
  if (columnCount() > 0) headerItem()->setIcon(0, QIcon(pm));
  header()->setStyleSheet(QStringLiteral(
      "QHeaderView::section { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f9fcfd, stop:1 #d3dbe9);"
      " border: 0px; border-right: 1px solid #a5acb5; border-bottom: 1px solid #a5acb5; padding: 2px; }"));
}

bool ZQMListCtrlEx::IsRowGreyed(int row) const {
  QTreeWidgetItem* item = topLevelItem(row);
  if (!item || !m_greyed) return false;
  const intptr_t value = intptr_t(item->data(0, kValueRole).toLongLong());
  // A value of 0 counts as "none set", so such a row is not greyed and the test is not called for
  // it.
  return value != 0 && m_greyed(value);
}

void ZQMListCtrlEx::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  // index.row() names a top-level row only when the index has no parent.
  if (!index.parent().isValid() && IsRowGreyed(index.row())) {
    opt.palette.setColor(QPalette::Text, QColor(128, 128, 128));
    opt.palette.setColor(QPalette::HighlightedText, QColor(128, 128, 128));
    // Item text colours come from the item; grey them for this paint only.
    QTreeWidgetItem* item = topLevelItem(index.row());
    const QVariant old = item->data(0, Qt::ForegroundRole);
    for (int c = 0; c < columnCount(); ++c) item->setData(c, Qt::ForegroundRole, QColor(128, 128, 128));
    QTreeWidget::drawRow(painter, opt, index);
    for (int c = 0; c < columnCount(); ++c) item->setData(c, Qt::ForegroundRole, old);
  } else {
    QTreeWidget::drawRow(painter, opt, index);
  }
  if (m_bGridLines) {
    painter->save();
    painter->setPen(QColor(192, 192, 192));
    const QRect r = option.rect;
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    // Starting at minus the scroll offset turns column widths into viewport positions: with widths
    // 100 and 50, scrolled by 30, the lines fall at x = 69 and 119.
    int x = -horizontalScrollBar()->value();
    for (int c = 0; c < columnCount(); ++c) {
      x += columnWidth(c);
      painter->drawLine(x - 1, r.top(), x - 1, r.bottom());
    }
    painter->restore();
  }
}

QPixmap ZQMListCtrlEx::CreateMultiDragImage(QPoint* hotSpot) {
  if (selectedItems().isEmpty()) return QPixmap();
  const QRect client = viewport()->rect();
  QRect united;
  std::vector<std::pair<QTreeWidgetItem*, QRect>> rows;
  // Walking the rows rather than selectedItems() keeps them in list order.
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = topLevelItem(i);
    if (!item->isSelected()) continue;
    QRect r = visualItemRect(item);
    if (!r.isValid() || !r.intersects(client)) continue;  // scrolled out of view
    // A row can be wider than the view; it is cut to the visible part, because only that can be
    // grabbed. In a client 300 wide, a row from -30 to 400 becomes 0 to 299.
    r.setLeft(std::max(r.left(), 0));
    r.setRight(std::min(r.right(), client.width() - 1));
    rows.emplace_back(item, r);
    // The image spans from the first to the last of these rows; unselected rows between them stay
    // green and so end up transparent.
    united = united.united(r);
  }
  if (rows.empty()) return QPixmap();
  QImage image(united.size(), QImage::Format_ARGB32);
  image.fill(QColor(0, 255, 0));
  {
    QPainter p(&image);
    for (const auto& [item, r] : rows) {
      QPixmap rowImage = viewport()->grab(r);
      p.drawPixmap(r.topLeft() - united.topLeft(), rowImage);
    }
  }
  // Pure green becomes the transparent colour.
  for (int y = 0; y < image.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    // The mask leaves the alpha byte out of the comparison, and writing 0 clears the alpha as well
    // as the colour.
    for (int x = 0; x < image.width(); ++x)
      if ((line[x] & 0xFFFFFF) == 0x00FF00) line[x] = 0;
  }
  // Reached only when there is an image; the early returns leave hotSpot unchanged.
  if (hotSpot) *hotSpot = viewport()->mapFromGlobal(QCursor::pos()) - united.topLeft();
  return QPixmap::fromImage(image);
}
