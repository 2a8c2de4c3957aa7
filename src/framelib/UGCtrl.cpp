/*
 * Keeps a cell's properties in the data roles of its table item, so the setters, the delegate that
 * paints and the mouse code work from the same stored values. A Quick setter reads the whole cell,
 * changes one property and writes the cell back. Qt's signals and events are turned into the On...
 * virtual calls that derived grids override. Editing uses one reusable line edit: StartEdit places
 * it over the cell, OnEditVerify may refuse keys, and EndEdit lets OnEditFinish decide before the
 * text is stored. AttachGrid has to run after construction, because it calls the derived OnSetup.
 */
#include "framelib/UGCtrl.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

constexpr int kParamRole = Qt::UserRole + 1;
constexpr int kTypeRole = Qt::UserRole + 2;
constexpr int kTypeExRole = Qt::UserRole + 3;
constexpr int kNumberRole = Qt::UserRole + 4;
constexpr int kBorderRole = Qt::UserRole + 5;
// A second copy of the check state. The itemChanged handler compares it with Qt's own check state
// to tell a real toggle from other changes to the item.
constexpr int kCheckedRole = Qt::UserRole + 6;
constexpr int kAlignRole = Qt::UserRole + 7;

// Right wins over centre and top over bottom when both flags are set; with no flag the result is
// left and vertically centred. The heading default kCenter | kVCenter is 4 | 32 = 36, which gives
// AlignHCenter with AlignVCenter.
Qt::Alignment ToQt(int a) {
  Qt::Alignment q;
  q |= (a & UGAlign::kRight) ? Qt::AlignRight : (a & UGAlign::kCenter) ? Qt::AlignHCenter : Qt::AlignLeft;
  q |= (a & UGAlign::kTop) ? Qt::AlignTop : (a & UGAlign::kBottom) ? Qt::AlignBottom : Qt::AlignVCenter;
  return q;
}

QIcon ArrowIcon() {
  // Built on the first call, not at program start, since a QPixmap needs the running application
  // object.
  static const QIcon icon = [] {
    QPixmap pm(8, 9);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    const QPointF pts[3] = {{1, 0}, {7, 4.5}, {1, 9}};
    p.drawPolygon(pts, 3);
    return QIcon(pm);
  }();
  return icon;
}

}  // namespace

// Draws what the item roles say and, per cell, wrapping, ellipsis, button
// faces and borders.
class CUGDelegate : public QStyledItemDelegate {
 public:
  explicit CUGDelegate(CUGCtrl* grid) : QStyledItemDelegate(grid) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    // The base class fills the option from the item first; the wrapping and ellipsis set below
    // would otherwise be overwritten by it.
    QStyledItemDelegate::initStyleOption(option, index);
    const int ex = index.data(kTypeExRole).toInt();
    if (ex & UGCellTypeEx::kMultiLine) option->features |= QStyleOptionViewItem::WrapText;
    option->textElideMode = (ex & UGCellTypeEx::kEllipsis) ? Qt::ElideRight : Qt::ElideNone;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.data(kTypeRole).toInt() == UGCellType::kButton) {
      painter->fillRect(option.rect, index.data(Qt::BackgroundRole).value<QBrush>().color().isValid()
                                         ? index.data(Qt::BackgroundRole).value<QBrush>()
                                         : option.palette.base());
      QStyleOptionButton b;
      // The face is inset by one pixel on each side, so an 80 by 20 cell gets a 78 by 18 button
      // and the background filled above shows as a rim.
      b.rect = option.rect.adjusted(1, 1, -1, -1);
      b.text = index.data(Qt::DisplayRole).toString();
      b.state = QStyle::State_Enabled | QStyle::State_Raised;
      b.palette = option.palette;
      QApplication::style()->drawControl(QStyle::CE_PushButton, &b, painter);
    } else {
      QStyledItemDelegate::paint(painter, option, index);
    }
    // Borders come after the content in both branches, so neither the cell background nor the
    // button face covers them.
    const int border = index.data(kBorderRole).toInt();
    if (border) {
      painter->save();
      // The thick flags (the thin ones shifted by 8) draw the same sides two
      // pixels wide.
      painter->setPen(QPen(Qt::black, (border & UGBorder::kThickMask) ? 2 : 1));
      const QRect r = option.rect;
      // Folds the thick flags onto the thin ones: kThickTop is 512, and 512 >> 8 = 2 is kTop. The
      // pen is chosen once per cell, so kLeft | kThickTop (513) gives sides 515 and draws both
      // left and top two pixels wide.
      const int sides = border | (border >> 8);
      if (sides & UGBorder::kLeft) painter->drawLine(r.topLeft(), r.bottomLeft());
      if (sides & UGBorder::kTop) painter->drawLine(r.topLeft(), r.topRight());
      if (sides & UGBorder::kRight) painter->drawLine(r.topRight(), r.bottomRight());
      if (sides & UGBorder::kBottom) painter->drawLine(r.bottomLeft(), r.bottomRight());
      painter->restore();
    }
  }
};

// ---- edit ----

CUGEdit::CUGEdit(CUGCtrl* grid, QWidget* parent) : QLineEdit(parent), m_pGrid(grid) { setFrame(false); }

// Enter commits and Escape cancels. Both return without the base class and leave the event
// accepted, so the key does not travel on to a parent widget.
void CUGEdit::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    m_pGrid->EndEdit(false);
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    m_pGrid->EndEdit(true);
    return;
  }
  // The verification gets the typed character's code, or the Qt key code if the event carries no
  // text. Typing a small "a" passes 97, not Qt::Key_A, which is 65. A zero answer drops the key
  // before the line edit sees it.
  int key = e->text().isEmpty() ? e->key() : e->text().at(0).unicode();
  if (!m_pGrid->OnEditVerify(m_pGrid->m_nEditCol, m_pGrid->m_nEditRow, this, &key)) return;
  QLineEdit::keyPressEvent(e);
}

void CUGEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  // Leaving the editor commits its text. EndEdit itself makes the editor lose focus when it hides
  // it, and m_bEnding keeps that from starting a second, nested end.
  if (isVisible() && !m_pGrid->m_bEnding) m_pGrid->EndEdit(false);
}

// ---- grid ----

CUGCtrl::CUGCtrl(QWidget* parent) : QTableWidget(parent) {
  // The view does not own its delegate; the grid passed as parent deletes it.
  setItemDelegate(new CUGDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // Qt's own item editors stay closed; cells are edited through StartEdit alone, so the OnEdit...
  // notifications are not bypassed.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  horizontalHeader()->setHighlightSections(false);
  verticalHeader()->setHighlightSections(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  m_headingDefault.alignment = UGAlign::kCenter | UGAlign::kVCenter;
  // Qt passes row before column while the notifications take columns first, hence the swapped
  // order. Moving from column 2 to column 3 in row 5 calls OnCellChange(2, 3, 5, 5) and no
  // OnRowChange. An index is -1 where there was or is no current cell.
  connect(this, &QTableWidget::currentCellChanged, this, [this](int row, int col, int oldRow, int oldCol) {
    OnCellChange(oldCol, col, oldRow, row);
    if (row != oldRow) OnRowChange(oldRow, row);
  });
  connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->data(kTypeRole).toInt() != UGCellType::kCheckBox) return;
    const bool now = item->checkState() == Qt::Checked;
    if (now == item->data(kCheckedRole).toBool()) return;
    // Stored before the notification, so a handler that reads the cell gets the new state. This
    // write raises itemChanged again, and the nested call ends at the comparison above because
    // both states now agree.
    item->setData(kCheckedRole, now);
    OnCellTypeNotify(UGCellType::kCheckBox, item->column(), item->row(), UGCellTypeMsg::kCheckBoxSet, now ? 1 : 0);
  });
  // The updn argument is 1 for the press and 0 for the completed click, for side and top headings
  // alike.
  connect(verticalHeader(), &QHeaderView::sectionPressed, this, [this](int row) { OnSH_LClicked(-1, row, 1, true); });
  connect(verticalHeader(), &QHeaderView::sectionClicked, this, [this](int row) { OnSH_LClicked(-1, row, 0, true); });
  connect(horizontalHeader(), &QHeaderView::sectionPressed, this, [this](int col) { OnTH_LClicked(col, -1, 1, true); });
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) { OnTH_LClicked(col, -1, 0, true); });
  // Setting a corrected width raises sectionResized again, so an OnColSized override has to
  // settle. With a minimum of 40, a drag to 25 sets 40, and the second pass leaves 40 alone and
  // ends. An override that changes its own result each time would recurse without end. Row heights
  // below work the same way.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int col, int, int size) {
    int w = size;
    OnColSized(col, &w);
    if (w != size) setColumnWidth(col, w);
  });
  connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int row, int, int size) {
    int h = size;
    OnRowSized(row, &h);
    if (h != size) setRowHeight(row, h);
  });
}

CUGCtrl::~CUGCtrl() = default;

void CUGCtrl::AttachGrid() {
  if (m_bSetUp) return;
  // Set before OnSetup, so an AttachGrid call made from within the setup does nothing.
  m_bSetUp = true;
  OnSetup();
  RedrawAll();
}

// ---- size ----

void CUGCtrl::SetNumberCols(int n) { setColumnCount(std::max(0, n)); }
// Negative counts become 0. Shrinking the table deletes the items of the rows cut off.
void CUGCtrl::SetNumberRows(int n) { setRowCount(std::max(0, n)); }

// Returns the index of the new row. Its cells have no items yet and read as the grid default until
// something is written to them.
int CUGCtrl::AppendRow() {
  insertRow(rowCount());
  return rowCount() - 1;
}

bool CUGCtrl::InsertRow(int row) {
  // A row equal to the row count is allowed and appends.
  if (row < 0 || row > rowCount()) return false;
  insertRow(row);
  return true;
}

bool CUGCtrl::DeleteRow(int row) {
  if (row < 0 || row >= rowCount()) return false;
  // Cancelled while the row still exists, so OnEditFinish gets a valid cell and the text cannot
  // land in the row that moves up.
  if (IsEditing() && m_nEditRow == row) EndEdit(true);
  removeRow(row);
  return true;
}

void CUGCtrl::SetTH_NumberRows(int n) { horizontalHeader()->setVisible(n > 0); }
void CUGCtrl::SetTH_Height(int h) { horizontalHeader()->setFixedHeight(std::max(0, h)); }
void CUGCtrl::SetSH_NumberCols(int n) { verticalHeader()->setVisible(n > 0); }
void CUGCtrl::SetSH_Width(int w) { verticalHeader()->setFixedWidth(std::max(0, w)); }
int CUGCtrl::GetSH_Width() const { return verticalHeader()->isVisible() ? verticalHeader()->width() : 0; }

// Column -1 sets the width of the side heading; other columns outside the table are ignored.
void CUGCtrl::SetColWidth(int col, int width) {
  if (col == -1)
    SetSH_Width(width);
  else if (col >= 0 && col < columnCount())
    setColumnWidth(col, width);
}

int CUGCtrl::GetColWidth(int col) const {
  if (col == -1) return GetSH_Width();
  return col >= 0 && col < columnCount() ? columnWidth(col) : 0;
}

// ---- joins ----

bool CUGCtrl::JoinCells(int startCol, int startRow, int endCol, int endRow) {
  if (!ValidCell(startCol, startRow) || !ValidCell(endCol, endRow) || startCol < 0 || startRow < 0) return false;
  if (endCol < startCol || endRow < startRow) return false;
  // The end cell is included, hence the + 1, and Qt wants the row first. Joining columns 1 to 3 of
  // row 2 becomes setSpan(2, 1, 1, 3).
  setSpan(startRow, startCol, endRow - startRow + 1, endCol - startCol + 1);
  return true;
}

bool CUGCtrl::UnJoinCells(int col, int row) {
  int c = 0, r = 0;
  if (!GetJoinStartCell(col, row, c, r)) return false;
  // A span of one by one is Qt's way of removing a span.
  setSpan(r, c, 1, 1);
  return true;
}

bool CUGCtrl::GetJoinStartCell(int col, int row, int& startCol, int& startRow) const {
  if (!ValidCell(col, row) || col < 0 || row < 0) return false;
  // A join's first cell is never below or to the right of a cell it covers, so the search need not
  // go past (col, row). The output arguments are written just when the result is true.
  for (int r = 0; r <= row; ++r)
    for (int c = 0; c <= col; ++c) {
      const int rs = rowSpan(r, c), cs = columnSpan(r, c);
      if ((rs > 1 || cs > 1) && row < r + rs && col < c + cs) {
        startCol = c;
        startRow = r;
        return true;
      }
    }
  return false;
}

// ---- cells ----

bool CUGCtrl::ValidCell(int col, int row) const {
  // One index may be -1 to name a heading, but not both, so the corner is refused. In a table of 4
  // columns and 10 rows, (-1, 9) is a side heading and (0, 10) is invalid. Callers that need a
  // body cell also test for negative indexes themselves.
  if (col < -1 || row < -1 || (col == -1 && row == -1)) return false;
  return col < columnCount() && row < rowCount();
}

// Looks in the top headings, the side headings or the body. With create set, an absent item is
// filled from the matching default and handed to the table, which then owns it. The result is null
// for an invalid cell, or for an absent item when create is false.
QTableWidgetItem* CUGCtrl::ItemAt(int col, int row, bool create) {
  if (!ValidCell(col, row)) return nullptr;
  QTableWidgetItem* item = nullptr;
  if (row == -1) {
    item = horizontalHeaderItem(col);
    if (!item && create) {
      item = new QTableWidgetItem;
      ApplyToItem(item, m_headingDefault, true);
      setHorizontalHeaderItem(col, item);
    }
  } else if (col == -1) {
    item = verticalHeaderItem(row);
    if (!item && create) {
      item = new QTableWidgetItem;
      ApplyToItem(item, m_headingDefault, true);
      setVerticalHeaderItem(row, item);
    }
  } else {
    // The local variable hides the method of the same name, hence this->.
    item = this->item(row, col);
    if (!item && create) {
      item = new QTableWidgetItem;
      ApplyToItem(item, m_default, false);
      setItem(row, col, item);
    }
  }
  return item;
}

const QTableWidgetItem* CUGCtrl::ItemAt(int col, int row) const {
  // With create false the call just looks the item up, so dropping const changes nothing in the
  // grid.
  return const_cast<CUGCtrl*>(this)->ItemAt(col, row, false);
}

void CUGCtrl::ApplyToItem(QTableWidgetItem* item, const CUGCell& cell, bool heading) {
  // Keeps these writes from the constructor's itemChanged handler. Otherwise, setting an unticked
  // box to true would store kCheckedRole while the check state was still unticked, and the handler
  // would take the difference for a click, undo it and notify.
  const QSignalBlocker block(this);
  item->setText(cell.text);
  item->setData(kNumberRole, cell.number);
  item->setData(kAlignRole, cell.alignment);
  item->setTextAlignment(ToQt(cell.alignment));
  // An invalid colour stands for "not set" and is stored as an empty brush, which leaves the
  // view's own colour in use. ReadFromItem turns it back into an invalid colour.
  item->setForeground(cell.textColor.isValid() ? QBrush(cell.textColor) : QBrush());
  item->setBackground(cell.backColor.isValid() ? QBrush(cell.backColor) : QBrush());
  item->setData(kBorderRole, cell.border);
  item->setData(Qt::FontRole, cell.hasFont ? QVariant(cell.font) : QVariant());
  item->setData(kTypeRole, cell.cellType);
  item->setData(kTypeExRole, cell.cellTypeEx);
  item->setData(kParamRole, qlonglong(cell.param));
  item->setData(kCheckedRole, cell.checked);
  item->setIcon(cell.cellType == UGCellType::kArrow ? ArrowIcon() : QIcon());
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Heading cells never get a check box, even if their type asks for one.
  if (cell.cellType == UGCellType::kCheckBox && !heading) {
    flags |= Qt::ItemIsUserCheckable;
    item->setCheckState(cell.checked ? Qt::Checked : Qt::Unchecked);
  } else {
    // An unchecked value would still draw an empty box; clearing the role removes the box when a
    // cell changes to another type.
    item->setData(Qt::CheckStateRole, QVariant());
  }
  item->setFlags(flags);
  // The signal blocker kept the view from hearing of it: repaint.
  if (m_bUpdate) viewport()->update();
  if (heading) {
    horizontalHeader()->viewport()->update();
    verticalHeader()->viewport()->update();
  }
}

// The reverse of ApplyToItem. A property added to CUGCell has to be handled in both, or the read
// and write back in Modify would lose it.
void CUGCtrl::ReadFromItem(const QTableWidgetItem* item, CUGCell& cell) const {
  cell.text = item->text();
  cell.number = item->data(kNumberRole).toDouble();
  cell.alignment = item->data(kAlignRole).toInt();
  cell.textColor = item->foreground().style() == Qt::NoBrush ? QColor() : item->foreground().color();
  cell.backColor = item->background().style() == Qt::NoBrush ? QColor() : item->background().color();
  cell.border = item->data(kBorderRole).toInt();
  const QVariant font = item->data(Qt::FontRole);
  cell.hasFont = font.isValid();
  cell.font = cell.hasFont ? font.value<QFont>() : QFont();
  cell.cellType = item->data(kTypeRole).toInt();
  cell.cellTypeEx = item->data(kTypeExRole).toInt();
  cell.param = long(item->data(kParamRole).toLongLong());
  cell.checked = item->data(kCheckedRole).toBool();
}

// Reading creates no item: a cell never written to reports the default for its kind. On failure
// the caller's cell is left untouched.
bool CUGCtrl::GetCell(int col, int row, CUGCell* cell) const {
  if (!cell || !ValidCell(col, row)) return false;
  if (const QTableWidgetItem* item = ItemAt(col, row))
    ReadFromItem(item, *cell);
  else
    *cell = (col == -1 || row == -1) ? m_headingDefault : m_default;
  return true;
}

bool CUGCtrl::SetCell(int col, int row, const CUGCell* cell) {
  if (!cell) return false;
  QTableWidgetItem* item = ItemAt(col, row, true);
  if (!item) return false;
  ApplyToItem(item, *cell, col == -1 || row == -1);
  return true;
}

// Changes one property by rewriting the whole cell. A cell without an item starts from its default
// and gets an item here. The result is false for the corner and for positions outside the table.
template <class F>
bool CUGCtrl::Modify(int col, int row, F change) {
  CUGCell cell;
  if (!GetCell(col, row, &cell)) return false;
  change(cell);
  return SetCell(col, row, &cell);
}

// Changes the text alone; the number stored with the cell keeps its earlier value.
bool CUGCtrl::QuickSetText(int col, int row, const QString& text) {
  return Modify(col, row, [&](CUGCell& c) { c.SetText(text); });
}

// An invalid position gives an empty string, just as an empty cell does.
QString CUGCtrl::QuickGetText(int col, int row) const {
  CUGCell cell;
  return GetCell(col, row, &cell) ? cell.text : QString();
}

bool CUGCtrl::QuickSetAlignment(int col, int row, int alignment) {
  return Modify(col, row, [&](CUGCell& c) { c.SetAlignment(alignment); });
}
bool CUGCtrl::QuickSetTextColor(int col, int row, const QColor& color) {
  return Modify(col, row, [&](CUGCell& c) { c.SetTextColor(color); });
}
bool CUGCtrl::QuickSetBackColor(int col, int row, const QColor& color) {
  return Modify(col, row, [&](CUGCell& c) { c.SetBackColor(color); });
}
// Also marks the cell as having its own font, so it no longer follows the grid's.
bool CUGCtrl::QuickSetFont(int col, int row, const QFont& font) {
  return Modify(col, row, [&](CUGCell& c) { c.SetFont(font); });
}
bool CUGCtrl::QuickSetCellType(int col, int row, int type) {
  return Modify(col, row, [&](CUGCell& c) { c.SetCellType(type); });
}
bool CUGCtrl::QuickSetCellTypeEx(int col, int row, int typeEx) {
  return Modify(col, row, [&](CUGCell& c) { c.SetCellTypeEx(typeEx); });
}
bool CUGCtrl::QuickSetParam(int col, int row, long param) {
  return Modify(col, row, [&](CUGCell& c) { c.SetParam(param); });
}
// Gives 0 for an invalid position, which is also the default tag.
long CUGCtrl::QuickGetParam(int col, int row) const {
  CUGCell cell;
  return GetCell(col, row, &cell) ? cell.param : 0;
}
// Sends no kCheckBoxSet notification, since the write happens with signals blocked.
bool CUGCtrl::QuickSetBool(int col, int row, bool checked) {
  return Modify(col, row, [&](CUGCell& c) { c.SetBool(checked); });
}

// Replaces heading cells whole, text included, so captions have to be set after this call.
void CUGCtrl::ApplyHeadingDefault() {
  for (int c = 0; c < columnCount(); ++c) SetCell(c, -1, &m_headingDefault);
  for (int r = 0; r < rowCount(); ++r) SetCell(-1, r, &m_headingDefault);
}

// ---- drawing ----

void CUGCtrl::EnableUpdate(bool enable) {
  // A plain flag, not a counter: one enabling call ends any number of disabling ones. Writes made
  // in between request no repaint, so enabling asks for one of the whole view.
  m_bUpdate = enable;
  setUpdatesEnabled(enable);
  if (enable) viewport()->update();
}

QColor CUGCtrl::OnGetDefBackColor(int) { return QApplication::palette().color(QPalette::Base); }

void CUGCtrl::RedrawAll() {
  QPalette p = palette();
  // Qt fills the area behind the cells with the Base colour. The colour is fetched here, so a grid
  // whose OnGetDefBackColor answer changes has to call RedrawAll again.
  p.setColor(QPalette::Base, OnGetDefBackColor(UGSection::kGrid));
  setPalette(p);
  if (m_bUpdate) viewport()->update();
}

void CUGCtrl::RedrawRow(int row) {
  if (!m_bUpdate || row < 0 || row >= rowCount()) return;
  for (int c = 0; c < columnCount(); ++c) viewport()->update(visualRect(model()->index(row, c)));
  verticalHeader()->viewport()->update();
}

void CUGCtrl::RedrawCell(int col, int row) {
  if (!m_bUpdate || !ValidCell(col, row) || col < 0 || row < 0) return;
  viewport()->update(visualRect(model()->index(row, col)));
}

// ---- current cell, editing ----

bool CUGCtrl::GotoCell(int col, int row) {
  if (!ValidCell(col, row) || col < 0 || row < 0) return false;
  // Qt takes the row first. If the current cell moves, OnCellChange and possibly OnRowChange run
  // before this returns.
  setCurrentCell(row, col);
  return true;
}

// Keeps the current column; without a current cell that is -1, and column 0 is used.
bool CUGCtrl::GotoRow(int row) { return GotoCell(std::max(0, currentColumn()), row); }

void CUGCtrl::SetMultiSelectMode(bool on) {
  setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool CUGCtrl::StartEdit() { return StartEdit(currentColumn(), currentRow(), 0); }

bool CUGCtrl::StartEdit(int col, int row, int key) {
  if (!ValidCell(col, row) || col < 0 || row < 0) return false;
  if (IsEditing()) EndEdit(false);
  // Created once and kept for later edits. Its parent is the viewport, so the cell rectangle from
  // visualRect fits without conversion.
  if (!m_pEdit) m_pEdit = new CUGEdit(this, viewport());
  // Asked before the text and position are set: a zero answer leaves the editor hidden, and text
  // an override puts into it is replaced below.
  if (!OnEditStart(col, row, m_pEdit)) return false;
  m_nEditCol = col;
  m_nEditRow = row;
  m_pEdit->setText(QuickGetText(col, row));
  m_pEdit->setGeometry(visualRect(model()->index(row, col)));
  m_pEdit->show();
  m_pEdit->setFocus();
  // A printable key that opened the edit replaces the old text: starting with "x" (120) on "Trial"
  // leaves "x". OnEditVerify may refuse it or put another character into k. Key 0 keeps the cell's
  // text.
  if (key > 0 && QChar(key).isPrint()) {
    int k = key;
    if (OnEditVerify(col, row, m_pEdit, &k)) m_pEdit->setText(QString(QChar(k)));
  }
  return true;
}

void CUGCtrl::EndEdit(bool cancel) {
  if (!IsEditing() || m_bEnding) return;
  // Raised before OnEditFinish, as a message box opened there takes the focus from the editor and
  // would otherwise end the edit a second time.
  m_bEnding = true;
  const QString text = m_pEdit->text();
  const int col = m_nEditCol, row = m_nEditRow;
  // Called on cancel too, but then the answer is ignored. The cell still holds its old text at
  // this point.
  const bool accepted = OnEditFinish(col, row, m_pEdit, text, cancel) != 0;
  if (!cancel && !accepted) {
    // Refused: the edit goes on.
    m_bEnding = false;
    if (m_pEdit) m_pEdit->setFocus();
    return;
  }
  m_pEdit->hide();
  m_nEditCol = m_nEditRow = -1;
  m_bEnding = false;
  // Uses the copied position, since the members are already reset to -1. It runs after
  // OnEditFinish, so text that a handler wrote into this same cell is replaced by the editor's.
  if (!cancel) QuickSetText(col, row, text);
  setFocus();
}

void CUGCtrl::AddMenuItem(int id, const QString& text) { m_menuItems.push_back({id, text}); }

// ---- default notifications ----

void CUGCtrl::OnLClicked(int, int, int, const QPoint&, bool) {}
void CUGCtrl::OnDClicked(int, int, const QPoint&, bool) {}
void CUGCtrl::OnSH_LClicked(int, int, int, bool) {}
void CUGCtrl::OnTH_LClicked(int, int, int, bool) {}
void CUGCtrl::OnKeyDown(int*, bool) {}
void CUGCtrl::OnRowChange(int, int) {}
void CUGCtrl::OnCellChange(int, int, int, int) {}
int CUGCtrl::OnCellTypeNotify(int, int, int, int, long) { return 1; }
void CUGCtrl::OnColSized(int, int*) {}
void CUGCtrl::OnRowSized(int, int*) {}
// The default answer 1 permits. A derived grid returns 0 here, or from the verify, finish and menu
// start calls, to refuse the edit, the key, the text or the menu.
int CUGCtrl::OnEditStart(int, int, CUGEdit*) { return 1; }
int CUGCtrl::OnEditVerify(int, int, CUGEdit*, int*) { return 1; }
int CUGCtrl::OnEditFinish(int, int, CUGEdit*, const QString&, bool) { return 1; }
int CUGCtrl::OnMenuStart(int, int, int) { return 1; }
void CUGCtrl::OnMenuCommand(int, int, int, int) {}

// ---- input ----

void CUGCtrl::mousePressEvent(QMouseEvent* e) {
  // The base class runs first, so the current cell has already moved, with its change
  // notifications, when OnLClicked is called. A press outside the cells reports -1, -1 and
  // processed false.
  QTableWidget::mousePressEvent(e);
  const QModelIndex idx = indexAt(e->position().toPoint());
  if (e->button() == Qt::LeftButton)
    OnLClicked(idx.isValid() ? idx.column() : -1, idx.isValid() ? idx.row() : -1, 1, e->position().toPoint(), idx.isValid());
}

void CUGCtrl::mouseReleaseEvent(QMouseEvent* e) {
  QTableWidget::mouseReleaseEvent(e);
  const QModelIndex idx = indexAt(e->position().toPoint());
  if (e->button() != Qt::LeftButton) return;
  OnLClicked(idx.isValid() ? idx.column() : -1, idx.isValid() ? idx.row() : -1, 0, e->position().toPoint(), idx.isValid());
  // A button reports its click on release, after OnLClicked has been called with updn 0.
  if (idx.isValid() && idx.data(kTypeRole).toInt() == UGCellType::kButton)
    OnCellTypeNotify(UGCellType::kButton, idx.column(), idx.row(), UGCellTypeMsg::kButtonClick, 0);
}

void CUGCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
  // Qt sends this event in place of the second press, and a normal release follows. A double click
  // therefore gives OnLClicked one press and two releases, and a button cell two clicks.
  QTableWidget::mouseDoubleClickEvent(e);
  const QModelIndex idx = indexAt(e->position().toPoint());
  if (e->button() == Qt::LeftButton)
    OnDClicked(idx.isValid() ? idx.column() : -1, idx.isValid() ? idx.row() : -1, e->position().toPoint(), idx.isValid());
}

void CUGCtrl::keyPressEvent(QKeyEvent* e) {
  int key = e->key();
  // An override sets the key to 0 to keep it from the table's own navigation. Other changed values
  // have no effect, because the base class gets the original event.
  OnKeyDown(&key, true);
  if (key == 0) {  // the grid took the key
    e->accept();
    return;
  }
  QTableWidget::keyPressEvent(e);
}

void CUGCtrl::contextMenuEvent(QContextMenuEvent* e) {
  if (!m_bMenu || m_menuItems.empty()) {
    QTableWidget::contextMenuEvent(e);
    return;
  }
  const QModelIndex idx = indexAt(viewport()->mapFrom(this, e->pos()));
  const int col = idx.isValid() ? idx.column() : -1, row = idx.isValid() ? idx.row() : -1;
  // The items are read after this call, so an override can still change them for the clicked cell.
  // A list that was empty on entry has already gone to the base class.
  if (!OnMenuStart(col, row, UGSection::kGrid)) return;
  QMenu menu(this);
  for (const auto& [id, text] : m_menuItems) menu.addAction(text)->setData(id);
  // Waits until the menu closes; the result is null when it is dismissed, and then no command is
  // sent.
  if (QAction* chosen = menu.exec(e->globalPos())) OnMenuCommand(col, row, UGSection::kGrid, chosen->data().toInt());
}
