/*
 * Draws and runs a two-column property grid: a tree widget holds the items, a delegate paints
 * them, and a single line edit is moved to the row being edited. A selection change reaches
 * OnCurrentChanged, which deselects the old item, selects the new one and tells the owner; an
 * edited text passes OnAfterEdit and OnValueChanged on its way there. RefreshVisibleList maintains
 * the visible flag and running index by which in-place controls follow their rows. The owner's
 * handler may rebuild the grid, so items must not be relied on after a notification. BeginUpdate
 * and EndUpdate carry expansion, selection and scroll position across a rebuild.
 */
#include "framelib/ZQMPropertyGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

constexpr int kItemType = QTreeWidgetItem::UserType + 9951;
constexpr int kDefaultRowHeight = 20;
constexpr int kTextMargin = 3;

// The function-local static is built on first use, so a hook can be installed even while other
// statics are still being initialised.
std::function<void()>& BeepHook() {
  static std::function<void()> hook;
  return hook;
}

// The type number is what makes the static_cast valid: the item constructor sets it, and a null or
// foreign tree item gives null.
CZQMPropertyGridItem* AsItem(QTreeWidgetItem* item) {
  return item && item->type() == kItemType ? static_cast<CZQMPropertyGridItem*>(item) : nullptr;
}

// The key an update bracket remembers an item by: its id, or for an item
// without one the path of captions down to it.
QString KeyOf(const CZQMPropertyGridItem* item) {
  // An empty key means "nothing to restore" to EndUpdate().
  if (!item) return QString();
  // Id 12 gives "#12"; an item "Size" without an id below "Page" gives "c:Page/Size". The prefixes
  // keep the two kinds apart. Siblings with the same caption and no id share one key.
  if (item->GetID() != 0) return QStringLiteral("#%1").arg(item->GetID());
  QString path = item->GetCaption();
  for (const CZQMPropertyGridItem* p = item->GetParentItem(); p; p = p->GetParentItem())
    path = p->GetCaption() + QLatin1Char('/') + path;
  return QStringLiteral("c:") + path;
}

// Draws rows: categories across the row, captions, and the value column
// through the item's drawing hook.
class CZQMGridDelegate : public QStyledItemDelegate {
 public:
  explicit CZQMGridDelegate(CZQMPropertyGridView* view) : QStyledItemDelegate(view), m_pView(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    CZQMPropertyGridItem* item = AsItem(m_pView->itemFromIndex(index));
    if (!item) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    const CZQMPropertyGridPaintColors& c = m_pView->GetGrid()->GetPaintColors();
    const QRect r = option.rect;
    painter->save();
    if (item->IsCategory()) {
      // A category with colours of its own (rows of a pane's inner groups)
      // draws its caption in them.
      painter->fillRect(r, item->GetCaptionBackColor().isValid() ? item->GetCaptionBackColor() : c.categoryBack);
      QFont f = option.font;
      f.setBold(true);
      painter->setFont(f);
      painter->setPen(item->GetTextColor().isValid() ? item->GetTextColor() : c.categoryText);
      painter->drawText(r.adjusted(kTextMargin, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, item->GetCaption());
      painter->restore();
      return;
    }
    const QColor back = item->GetBackColor().isValid() ? item->GetBackColor() : c.ItemBackColor();
    const bool selected = item->IsSelected();
    if (index.column() == 0) {
      const QColor captionBack = item->GetCaptionBackColor().isValid() ? item->GetCaptionBackColor() : back;
      painter->fillRect(r, selected ? c.selectedBack : captionBack);
      // Selection goes before read-only here: a selected read-only row shows its caption in the
      // selection's text colour.
      painter->setPen(selected ? c.selectedText : (item->GetReadOnly() ? c.readOnlyText : c.text));
      painter->drawText(r.adjusted(kTextMargin, 0, -kTextMargin, 0), Qt::AlignVCenter | Qt::AlignLeft,
                        painter->fontMetrics().elidedText(item->GetCaption(), Qt::ElideRight, r.width() - 2 * kTextMargin));
      painter->setPen(c.line);
      painter->drawLine(r.topRight(), r.bottomRight());
      painter->drawLine(r.bottomLeft(), r.bottomRight());
      painter->restore();
      return;
    }
    // The value cell keeps its own background when the row is selected; only the caption cell is
    // highlighted.
    painter->fillRect(r, back);
    painter->setPen(c.line);
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
    // The hook gets a save and restore of its own, so a pen, font or clip it sets does not leak
    // into the default drawing below.
    painter->save();
    painter->setFont(option.font);
    const bool drawn = item->OnDrawItemValue(*painter, r);
    painter->restore();
    // True from the hook means the value is already painted. With the editor open the text is left
    // out, since the editor covers the cell.
    if (drawn || item->IsInplaceEditOpen()) return;
    painter->save();
    painter->setFont(option.font);
    QColor text = item->GetTextColor().isValid() ? item->GetTextColor() : c.text;
    if (item->GetReadOnly()) text = c.readOnlyText;
    painter->setPen(text);
    const QRect tr = r.adjusted(kTextMargin, 0, -kTextMargin, 0);
    painter->drawText(tr, Qt::AlignVCenter | Qt::AlignLeft,
                      painter->fontMetrics().elidedText(item->GetValue(), Qt::ElideRight, tr.width()));
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // A hint of 17 is raised to 20. An item's own height replaces this only in variable-height
    // mode and only if positive, and it may then be below 20.
    int h = std::max(s.height(), kDefaultRowHeight);
    if (CZQMPropertyGridItem* item = AsItem(m_pView->itemFromIndex(index)))
      if (m_pView->GetGrid()->IsVariableItemsHeight() && item->GetHeight() > 0) h = item->GetHeight();
    return QSize(s.width(), h);
  }

 private:
  CZQMPropertyGridView* m_pView;
};

}  // namespace

// ---- beep ----

void ZQMMessageBeep() {
  if (BeepHook())
    BeepHook()();
  else
    QApplication::beep();
}

// An empty function brings back the application beep.
void SetZQMBeepHook(std::function<void()> hook) { BeepHook() = std::move(hook); }

void LimitInplaceEditText(CZQMPropertyGridInplaceEdit* edit, int limit) {
  // A null edit or a negative limit means there is nothing to enforce.
  if (!edit || limit < 0 || edit->text().length() <= limit) return;
  ZQMMessageBeep();
  // The whole text is replaced by its first characters; the caret ends after them.
  edit->setText(edit->text().left(limit));
  edit->setCursorPosition(limit);
}

// ---- item ----

CZQMPropertyGridItem::CZQMPropertyGridItem(const QString& caption, const QString& value)
    : QTreeWidgetItem(kItemType), m_strValue(value) {
  setText(0, caption);
  setText(1, value);
  // Without ItemIsEditable the tree opens no editor of its own; editing goes through the grid's
  // line edit.
  setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

CZQMPropertyGridItem::~CZQMPropertyGridItem() {
  // Clears the grid's pointers to this item before they dangle. An item already taken out of the
  // tree finds no grid here, which is why Remove() calls ForgetItem() itself beforehand.
  if (CZQMPropertyGrid* grid = GetGrid()) grid->ForgetItem(this);
}

void CZQMPropertyGridItem::SetCaption(const QString& caption) { setText(0, caption); }

// Stores the value without telling the owner; OnValueChanged() is the way that notifies. The text
// lives both in m_strValue and in column 1, so the two are set together.
void CZQMPropertyGridItem::SetValue(const QString& value) {
  m_strValue = value;
  setText(1, value);
}

void CZQMPropertyGridItem::SetDescription(const QString& text) {
  m_strDescription = text;
  // A description that follows the value changes while its row is selected.
  if (CZQMPropertyGrid* grid = GetGrid(); grid && grid->GetSelectedItem() == this) grid->UpdateHelp();
}

void CZQMPropertyGridItem::SetReadOnly(bool readOnly) {
  if (m_bReadOnly == readOnly) return;
  m_bReadOnly = readOnly;
  // The typed text is dropped, because an item that has just become read-only must not take a new
  // value.
  if (readOnly && IsInplaceEditOpen()) GetGrid()->CloseInplaceEdit(false);
  Redraw();
}

void CZQMPropertyGridItem::SetTextColor(const QColor& c) {
  m_textColor = c;
  Redraw();
}

void CZQMPropertyGridItem::SetBackColor(const QColor& c) {
  m_backColor = c;
  Redraw();
}

void CZQMPropertyGridItem::SetCaptionBackColor(const QColor& c) {
  m_captionBackColor = c;
  Redraw();
}

// Null until the item has been inserted into a grid's view, so callers reached from item methods
// have to check it.
CZQMPropertyGridView* CZQMPropertyGridItem::GetView() const {
  return dynamic_cast<CZQMPropertyGridView*>(treeWidget());
}

CZQMPropertyGrid* CZQMPropertyGridItem::GetGrid() const {
  CZQMPropertyGridView* v = GetView();
  return v ? v->GetGrid() : nullptr;
}

CZQMPropertyGridItem* CZQMPropertyGridItem::GetParentItem() const { return AsItem(parent()); }

CZQMPropertyGridItem* CZQMPropertyGridItem::AddChildItem(CZQMPropertyGridItem* item) {
  return InsertChildItem(childCount(), item);
}

CZQMPropertyGridItem* CZQMPropertyGridItem::InsertChildItem(int index, CZQMPropertyGridItem* item) {
  if (!item) return nullptr;
  // Index -1 is clamped to 0, and 99 among three children to 3. The tree owns the item from here
  // on.
  insertChild(std::clamp(index, 0, childCount()), item);
  if (CZQMPropertyGrid* grid = GetGrid()) grid->RefreshVisibleList();
  return item;
}

CZQMPropertyGridItem* CZQMPropertyGridItem::GetChild(int i) const { return AsItem(child(i)); }

void CZQMPropertyGridItem::Remove() {
  CZQMPropertyGrid* grid = GetGrid();
  if (grid) {
    // Deselecting comes while the item is still attached, because OnDeselect() reaches the editor
    // through GetGrid().
    if (IsSelected()) grid->SetSelectedItem(nullptr);
    grid->ForgetItem(this);
  }
  // Out of the list first, so the rows after it are re-indexed and its
  // in-place controls hidden.
  if (m_bVisible) SetVisible(false);
  if (QTreeWidgetItem* p = parent())
    p->removeChild(this);
  else if (QTreeWidget* tree = treeWidget())
    tree->takeTopLevelItem(tree->indexOfTopLevelItem(this));
  // The grid pointer was fetched at the start, since GetGrid() gives null once the item is
  // detached.
  if (grid) grid->RefreshVisibleList();
  // The item frees itself and its children; the caller's pointer is dead after this call.
  delete this;
}

void CZQMPropertyGridItem::SetHidden(bool hidden) {
  setHidden(hidden);
  if (CZQMPropertyGrid* grid = GetGrid()) grid->RefreshVisibleList();
}

void CZQMPropertyGridItem::Expand() {
  setExpanded(true);
  if (CZQMPropertyGrid* grid = GetGrid()) grid->RefreshVisibleList();
}

void CZQMPropertyGridItem::Collapse() {
  setExpanded(false);
  if (CZQMPropertyGrid* grid = GetGrid()) grid->RefreshVisibleList();
}

void CZQMPropertyGridItem::Select() {
  if (CZQMPropertyGrid* grid = GetGrid()) grid->SetSelectedItem(this);
}

bool CZQMPropertyGridItem::IsSelected() const {
  CZQMPropertyGrid* grid = GetGrid();
  return grid && grid->GetSelectedItem() == this;
}

void CZQMPropertyGridItem::Redraw() {
  CZQMPropertyGridView* v = GetView();
  if (!v || !m_bVisible) return;
  v->viewport()->update(v->visualItemRect(this));
}

bool CZQMPropertyGridItem::IsInplaceEditOpen() const {
  CZQMPropertyGrid* grid = GetGrid();
  // One editor serves the whole grid, so it must both belong to this item and be showing.
  return grid && grid->GetInplaceEdit()->GetItem() == this && grid->GetInplaceEdit()->isVisible();
}

QRect CZQMPropertyGridItem::GetValueRect() {
  CZQMPropertyGridView* v = GetView();
  return v ? v->ValueRect(this) : QRect();
}

void CZQMPropertyGridItem::NotifyValueChanged() {
  if (CZQMPropertyGrid* grid = GetGrid()) grid->Notify(ZQMGridNotify::kValueChanged, reinterpret_cast<intptr_t>(this));
}

// The value is stored first so that the owner's handler reads the new one. The notification has to
// stay the last step, because that handler may delete this item.
void CZQMPropertyGridItem::OnValueChanged(const QString& value) {
  SetValue(value);
  NotifyValueChanged();
}

bool CZQMPropertyGridItem::OnDrawItemValue(QPainter&, const QRect&) { return false; }

// The text comes by reference so that an override can correct it before it is compared and stored;
// returning false discards the edit.
bool CZQMPropertyGridItem::OnAfterEdit(QString&) { return true; }

// Overrides have to call this one: RefreshVisibleList() compares the flag with the new state to
// decide which hook to run.
void CZQMPropertyGridItem::SetVisible(bool visible) { m_bVisible = visible; }

void CZQMPropertyGridItem::OnIndexChanged() {}

void CZQMPropertyGridItem::OnSelect() {
  if ((m_nFlags & ZQMItemFlags::kHasEdit) && !m_bReadOnly)
    if (CZQMPropertyGrid* grid = GetGrid()) grid->OpenInplaceEdit(this);
}

void CZQMPropertyGridItem::OnDeselect() {
  // Leaving a row applies what was typed in it.
  if (IsInplaceEditOpen()) GetGrid()->CloseInplaceEdit(true);
}

void CZQMPropertyGridItem::OnLButtonDblClk(Qt::KeyboardModifiers, const QPoint&) { Select(); }

bool CZQMPropertyGridItem::OnLButtonDown(Qt::KeyboardModifiers, const QPoint& point) {
  CZQMPropertyGrid* grid = GetGrid();
  if (!grid) return false;
  Select();
  // Select() does nothing for a row that is already selected, so the editor is opened here as
  // well; a click on the value thus brings back an editor that was closed. If it is already open,
  // OpenInplaceEdit() returns at once.
  if ((m_nFlags & ZQMItemFlags::kHasEdit) && !m_bReadOnly && GetValueRect().contains(point) && GetGrid() == grid)
    grid->OpenInplaceEdit(this);
  return true;
}

bool CZQMPropertyGridItem::OnKeyDown(int) { return false; }

// ---- category ----

CZQMPropertyGridCategory::CZQMPropertyGridCategory(const QString& caption) : CZQMPropertyGridItem(caption) {
  // Without flags OnSelect() opens no editor for a category.
  m_nFlags = 0;
}

// ---- enum item ----

CZQMPropertyGridItemEnum::CZQMPropertyGridItemEnum(const QString& caption, int value)
    : CZQMPropertyGridItem(caption), m_nValue(value) {
  // kHasEdit is not among the flags, so the base OnSelect() leaves the line edit closed and the
  // drop-down list is the only control.
  m_nFlags = ZQMItemFlags::kHasComboButton;
}

void CZQMPropertyGridItemEnum::AddConstraint(const QString& text, int value) {
  m_constraints.push_back({text, value});
  // The constructor knows only the number; the text appears when its constraint arrives. For value
  // 2, adding 1 "Low" changes nothing and adding 2 "High" makes the text "High".
  if (value == m_nValue) SetValue(text);
}

void CZQMPropertyGridItemEnum::ClearConstraints() { m_constraints.clear(); }

// Sends no notification. A number without a constraint is kept, but the shown text becomes empty
// and an open list gets index -1, meaning no entry.
void CZQMPropertyGridItemEnum::SetEnum(int value) {
  m_nValue = value;
  QString text;
  int listIndex = -1;
  for (size_t i = 0; i < m_constraints.size(); ++i)
    if (m_constraints[i].value == value) {
      text = m_constraints[i].text;
      listIndex = int(i);
      break;
    }
  SetValue(text);
  if (m_pList) {
    const QSignalBlocker block(m_pList);
    m_pList->setCurrentIndex(listIndex);
  }
}

// Translates the text back to its number before the base class notifies, so the owner's handler
// sees both in step. A text that matches no constraint leaves the number as it was.
void CZQMPropertyGridItemEnum::OnValueChanged(const QString& value) {
  for (const Constraint& c : m_constraints)
    if (c.text == value) {
      m_nValue = c.value;
      break;
    }
  CZQMPropertyGridItem::OnValueChanged(value);
}

// Creates the list on the first call and only moves it on later ones. A new list needs a visible,
// selected, writable row.
void CZQMPropertyGridItemEnum::PlaceList() {
  CZQMPropertyGridView* v = GetView();
  if (!v || !m_bVisible || m_bReadOnly || !IsSelected()) return;
  if (!m_pList) {
    m_pList = new QComboBox(v->viewport());
    for (const Constraint& c : m_constraints) m_pList->addItem(c.text, c.value);
    for (size_t i = 0; i < m_constraints.size(); ++i)
      if (m_constraints[i].value == m_nValue) m_pList->setCurrentIndex(int(i));
    QComboBox* list = m_pList;
    // The list is also the context object of the connection, so the handler goes away with it.
    QObject::connect(list, &QComboBox::activated, list, [this, list](int i) {
      // The list was filled when it was created and the constraints may have changed since, so its
      // index is checked against the present ones.
      if (i < 0 || i >= int(m_constraints.size())) return;
      const QString text = m_constraints[size_t(i)].text;
      // The handler may rebuild the grid and delete this item: nothing of it
      // is touched after the notification.
      if (text != m_strValue) OnValueChanged(text);
      (void)list;
    });
  }
  m_pList->setGeometry(GetValueRect());
  m_pList->show();
}

void CZQMPropertyGridItemEnum::CloseList() {
  if (!m_pList) return;
  m_pList->hide();
  // This can run inside the list's own activated signal, when the handler rebuilds the grid.
  // Deleting at once would destroy the sender in the middle of its call; the pointer is cleared
  // right away so the item treats the list as gone.
  m_pList->deleteLater();
  m_pList = nullptr;
}

void CZQMPropertyGridItemEnum::OnSelect() {
  CZQMPropertyGridItem::OnSelect();
  PlaceList();
}

void CZQMPropertyGridItemEnum::OnDeselect() {
  CZQMPropertyGridItem::OnDeselect();
  CloseList();
}

void CZQMPropertyGridItemEnum::SetVisible(bool visible) {
  CZQMPropertyGridItem::SetVisible(visible);
  // A row that becomes visible again gets no list here; that waits for its next selection.
  if (!visible) CloseList();
}

void CZQMPropertyGridItemEnum::OnIndexChanged() {
  // Moves an existing list only, as this hook also runs for rows that are not selected.
  if (m_pList) PlaceList();
}

// ---- in-place edit ----

void CZQMPropertyGridInplaceEdit::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && m_pItem) {
    // Escape puts the stored value back and leaves the editor open. Accepting the key keeps it
    // from travelling on to a surrounding dialog, which would close.
    setText(m_pItem->GetValue());
    e->accept();
    return;
  }
  QLineEdit::keyPressEvent(e);
}

// ---- view ----

CZQMPropertyGridView::CZQMPropertyGridView(CZQMPropertyGrid* grid) : QTreeWidget(grid), m_pGrid(grid) {
  setColumnCount(2);
  header()->hide();
  // SetViewDivider() sets both widths itself; a stretching last section would override the second.
  header()->setStretchLastSection(false);
  header()->setMinimumSectionSize(8);
  setIndentation(12);
  setRootIsDecorated(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setItemDelegate(new CZQMGridDelegate(this));
  setFrameShape(QFrame::NoFrame);
}

CZQMPropertyGridItem* CZQMPropertyGridView::ItemAt(const QPoint& p) const { return AsItem(itemAt(p)); }

// In viewport coordinates, which suits the controls because they are children of the viewport. The
// rectangle is empty for a row the tree does not lay out, such as one below a collapsed parent.
QRect CZQMPropertyGridView::ValueRect(const QTreeWidgetItem* item) const {
  const QRect row = visualItemRect(item);
  if (!row.isValid()) return QRect();
  return QRect(columnViewportPosition(1), row.top(), columnWidth(1), row.height());
}

void CZQMPropertyGridView::mousePressEvent(QMouseEvent* e) {
  CZQMPropertyGridItem* item = ItemAt(e->position().toPoint());
  // Categories, empty space and the other buttons stay with the tree's own handling.
  if (e->button() != Qt::LeftButton || !item || item->IsCategory()) {
    QTreeWidget::mousePressEvent(e);
    return;
  }
  e->accept();
  // A press on the value may open the editor directly, whereas one on the caption only selects the
  // row and leaves the rest to OnSelect().
  if (ValueRect(item).contains(e->position().toPoint()))
    item->OnLButtonDown(e->modifiers(), e->position().toPoint());
  else
    item->Select();
}

void CZQMPropertyGridView::mouseDoubleClickEvent(QMouseEvent* e) {
  CZQMPropertyGridItem* item = ItemAt(e->position().toPoint());
  if (e->button() != Qt::LeftButton || !item || item->IsCategory()) {
    QTreeWidget::mouseDoubleClickEvent(e);
    return;
  }
  e->accept();
  item->OnLButtonDblClk(e->modifiers(), e->position().toPoint());
}

void CZQMPropertyGridView::keyPressEvent(QKeyEvent* e) {
  if (CZQMPropertyGridItem* item = m_pGrid->GetSelectedItem()) {
    // The selected item sees the key first; what it does not take goes to the tree's navigation.
    if (item->OnKeyDown(e->key())) {
      e->accept();
      return;
    }
  }
  QTreeWidget::keyPressEvent(e);
}

void CZQMPropertyGridView::resizeEvent(QResizeEvent* e) {
  QTreeWidget::resizeEvent(e);
  // The divider is kept as a fraction, so setting the same one again works out the column widths
  // for the new size.
  m_pGrid->SetViewDivider(m_pGrid->GetViewDivider());
}

void CZQMPropertyGridView::scrollContentsBy(int dx, int dy) {
  QTreeWidget::scrollContentsBy(dx, dy);
  // Has to follow the base call, since the row rectangles are only then those of the new scroll
  // position.
  m_pGrid->PlaceInplaceControls();
}

void CZQMPropertyGridView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
  const CZQMPropertyGridItem* item = AsItem(itemFromIndex(index));
  const CZQMPropertyGridPaintColors& c = m_pGrid->GetPaintColors();
  // Branch areas of ordinary rows use the category colour made 8 percent brighter.
  painter->fillRect(rect, item && item->IsCategory() ? c.categoryBack : c.categoryBack.lighter(108));
  QTreeWidget::drawBranches(painter, rect, index);
}

// ---- grid ----

CZQMPropertyGrid::CZQMPropertyGrid(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  m_pView = new CZQMPropertyGridView(this);
  layout->addWidget(m_pView, 1);
  m_pHelp = new QLabel(this);
  m_pHelp->setWordWrap(true);
  m_pHelp->setTextFormat(Qt::RichText);
  m_pHelp->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_pHelp->setFixedHeight(58);
  m_pHelp->setMargin(4);
  m_pHelp->setAutoFillBackground(true);
  m_pHelp->hide();
  layout->addWidget(m_pHelp);
  // As a child of the viewport the editor takes the rectangles of ValueRect() unchanged and is
  // clipped with the rows.
  m_pEdit = new CZQMPropertyGridInplaceEdit(m_pView->viewport());
  m_pEdit->setFrame(false);
  m_pEdit->hide();
  // textEdited reports only the user's changes, so filling the editor from code does not notify
  // the owner.
  connect(m_pEdit, &QLineEdit::textEdited, this,
          [this] { Notify(ZQMGridNotify::kEditChanged, reinterpret_cast<intptr_t>(m_pEdit)); });
  connect(m_pEdit, &QLineEdit::editingFinished, this, [this] {
    // editingFinished also comes when the editor loses the focus, and hiding it can cause that.
    // The flag and the cleared item keep a closing edit from being handled twice.
    if (m_bClosingEdit || !m_pEdit->GetItem()) return;
    CZQMPropertyGridItem* item = m_pEdit->GetItem();
    QString text = m_pEdit->text();
    if (item->OnAfterEdit(text) && text != item->GetValue()) {
      item->OnValueChanged(text);  // may rebuild the grid
    }
    // The item is asked for again because the handler may have deleted it, in which case
    // ForgetItem() has cleared it. Otherwise the editor shows the stored value, also after a
    // refused text.
    if (CZQMPropertyGridItem* still = m_pEdit->GetItem()) m_pEdit->setText(still->GetValue());
  });
  connect(m_pView, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* now, QTreeWidgetItem*) { OnCurrentChanged(now); });
  connect(m_pView, &QTreeWidget::itemExpanded, this, [this] { RefreshVisibleList(); });
  connect(m_pView, &QTreeWidget::itemCollapsed, this, [this] { RefreshVisibleList(); });
  // Comes last because it colours both the view and the help label.
  SetTheme(0);
}

CZQMPropertyGrid::~CZQMPropertyGrid() {
  // Rows may hold in-place controls of the view: let them go while the view
  // still exists, and send nothing on the way.
  m_pOwner = nullptr;
  m_bQuietSelection = true;
  m_pEdit->SetItem(nullptr);
  m_pSelected = nullptr;
  m_pView->clear();
  // The editor loses the focus while the base class hides the children:
  // nothing of this grid may run then.
  m_pEdit->disconnect(this);
  m_pView->disconnect(this);
  // Deleted here and not by the base class, because the view's event handlers call back into this
  // grid and need its members.
  delete m_pView;
}

void CZQMPropertyGrid::Notify(int code, intptr_t lParam) {
  if (m_pOwner) m_pOwner->OnGridNotify(code, lParam);
}

CZQMPropertyGridCategory* CZQMPropertyGrid::AddCategory(const QString& caption) {
  return InsertCategory(m_pView->topLevelItemCount(), caption);
}

CZQMPropertyGridCategory* CZQMPropertyGrid::InsertCategory(int index, const QString& caption) {
  auto* cat = new CZQMPropertyGridCategory(caption);
  m_pView->insertTopLevelItem(std::clamp(index, 0, m_pView->topLevelItemCount()), cat);
  // Works only after the insertion, as the setting is kept by the tree and not by the item.
  cat->setFirstColumnSpanned(true);
  RefreshVisibleList();
  return cat;
}

int CZQMPropertyGrid::GetCategoryCount() const { return m_pView->topLevelItemCount(); }

CZQMPropertyGridItem* CZQMPropertyGrid::GetCategory(int i) const { return AsItem(m_pView->topLevelItem(i)); }

// Returns a snapshot in tree order, parents before their children, with hidden and collapsed rows
// included.
std::vector<CZQMPropertyGridItem*> CZQMPropertyGrid::AllItems() const {
  std::vector<CZQMPropertyGridItem*> out;
  for (QTreeWidgetItemIterator it(m_pView); *it; ++it)
    if (CZQMPropertyGridItem* item = AsItem(*it)) out.push_back(item);
  return out;
}

CZQMPropertyGridItem* CZQMPropertyGrid::FindItem(uint32_t id) const {
  for (QTreeWidgetItemIterator it(m_pView); *it; ++it)
    if (CZQMPropertyGridItem* item = AsItem(*it); item && item->GetID() == id) return item;
  return nullptr;
}

void CZQMPropertyGrid::ResetContent() {
  // Must come before the deselection below, which would otherwise apply the typed text.
  CloseInplaceEdit(false);
  const bool quiet = m_bQuietSelection;
  m_bQuietSelection = true;
  m_pView->setCurrentItem(nullptr);
  // Normally the line above has already cleared the selection through OnCurrentChanged(). This
  // covers a selected item that was not the tree's current one, where no signal comes.
  if (m_pSelected) {
    CZQMPropertyGridItem* old = m_pSelected;
    m_pSelected = nullptr;
    old->OnDeselect();
  }
  // Lets the items drop their in-place controls while they still exist; clear() then deletes them.
  for (CZQMPropertyGridItem* item : AllItems())
    if (item->IsVisible()) item->SetVisible(false);
  m_pView->clear();
  // The earlier state is put back rather than false, so a caller that is already quiet stays so.
  m_bQuietSelection = quiet;
  UpdateHelp();
}

// Calls no hook of the item and applies no text, because it also runs from the item's destructor,
// when overrides are no longer available.
void CZQMPropertyGrid::ForgetItem(CZQMPropertyGridItem* item) {
  if (m_pEdit->GetItem() == item) {
    m_bClosingEdit = true;
    m_pEdit->SetItem(nullptr);
    m_pEdit->hide();
    m_bClosingEdit = false;
  }
  if (m_pSelected == item) {
    m_pSelected = nullptr;
    UpdateHelp();
  }
}

void CZQMPropertyGrid::SetSelectedItem(CZQMPropertyGridItem* item) {
  if (item == m_pSelected) return;
  if (item && item->GetGrid() != this) return;
  m_pView->setCurrentItem(item);
  // The tree sends no signal if it had no current item, so the deselection is then done directly.
  // If the signal did come, m_pSelected is already null.
  if (!item && m_pSelected) OnCurrentChanged(nullptr);
}

void CZQMPropertyGrid::OnCurrentChanged(QTreeWidgetItem* now) {
  CZQMPropertyGridItem* item = AsItem(now);
  if (item == m_pSelected) return;
  CZQMPropertyGridItem* old = m_pSelected;
  // Switched before the hooks run, so IsSelected() is already false for the old item inside its
  // OnDeselect().
  m_pSelected = item;
  if (item && !item->isSelected()) item->setSelected(true);
  if (old) old->OnDeselect();
  // OnDeselect() may apply an edit, and the owner's handler may then select another row; in that
  // case this item is no longer the one to open.
  if (item && m_pSelected == item) item->OnSelect();
  UpdateHelp();
  if (!m_bQuietSelection) Notify(ZQMGridNotify::kSelectionChanged, reinterpret_cast<intptr_t>(m_pSelected));
}

void CZQMPropertyGrid::OpenInplaceEdit(CZQMPropertyGridItem* item) {
  if (!item || item->GetGrid() != this) return;
  if (m_pEdit->GetItem() == item && m_pEdit->isVisible()) return;
  // Applies the text of the row edited before, which may run the owner's handler; hence the second
  // check of the item below.
  CloseInplaceEdit(true);
  if (item->GetGrid() != this || item->GetReadOnly()) return;
  m_pEdit->SetItem(item);
  m_pEdit->setText(item->GetValue());
  // Leaves one pixel free at the left and the row's line at the bottom: a value cell of 150 x 20
  // at x = 100 gives an editor of 149 x 19 at x = 101.
  m_pEdit->setGeometry(m_pView->ValueRect(item).adjusted(1, 0, 0, -1));
  m_pEdit->show();
  m_pEdit->setFocus();
}

void CZQMPropertyGrid::CloseInplaceEdit(bool apply) {
  CZQMPropertyGridItem* item = m_pEdit->GetItem();
  if (!item) return;
  QString text = m_pEdit->text();
  m_bClosingEdit = true;
  // The editor is detached and hidden before the text is applied, so a handler that rebuilds the
  // grid or opens another edit finds it free.
  m_pEdit->SetItem(nullptr);
  m_pEdit->hide();
  m_bClosingEdit = false;
  if (apply && item->OnAfterEdit(text) && text != item->GetValue()) item->OnValueChanged(text);
  m_pView->viewport()->update();
}

void CZQMPropertyGrid::RefreshVisibleList() {
  // Skipped during an update bracket; EndUpdate() makes up for it once.
  if (m_nUpdateDepth > 0) return;
  struct State {
    CZQMPropertyGridItem* item;
    bool shown;
    int index;
  };
  std::vector<State> states;
  int index = 0;
  for (QTreeWidgetItemIterator it(m_pView); *it; ++it) {
    CZQMPropertyGridItem* item = AsItem(*it);
    if (!item) continue;
    bool shown = !item->isHidden();
    // A row counts as shown only if every ancestor is expanded and none is hidden.
    for (QTreeWidgetItem* p = item->parent(); p && shown; p = p->parent()) shown = p->isExpanded() && !p->isHidden();
    // Two categories, the first with rows A and B, are numbered 0, 1, 2 and 3. Collapsing the
    // first gives A and B -1 and moves the second category from 3 to 1.
    states.push_back({item, shown, shown ? index++ : -1});
  }
  // Hooks run after the walk: they may add controls, never rows.
  for (const State& s : states) {
    CZQMPropertyGridItem* item = s.item;
    const bool wasShown = item->m_bVisible;
    const int oldIndex = item->m_nIndex;
    // Stored before the hook is called, so the hook sees the new index.
    item->m_nIndex = s.index;
    // At most one hook runs per item: a change of visibility goes to SetVisible(), a mere move to
    // OnIndexChanged().
    if (s.shown != wasShown)
      item->SetVisible(s.shown);
    else if (s.shown && oldIndex != s.index)
      item->OnIndexChanged();
  }
  if (CZQMPropertyGridItem* item = m_pEdit->GetItem())
    m_pEdit->setGeometry(m_pView->ValueRect(item).adjusted(1, 0, 0, -1));
}

void CZQMPropertyGrid::BeginUpdate(CZQMPropertyGridUpdateContext& context) {
  // Only the outermost bracket records anything; a nested call leaves its context as it was.
  if (m_nUpdateDepth++ > 0) return;
  context = CZQMPropertyGridUpdateContext();
  for (CZQMPropertyGridItem* item : AllItems())
    if (item->childCount() > 0) (item->isExpanded() ? context.expanded : context.collapsed).insert(KeyOf(item));
  context.selected = KeyOf(m_pSelected);
  // The point (1, 1) lies just inside the viewport, so this is the topmost row in view.
  context.firstVisible = KeyOf(m_pView->ItemAt(QPoint(1, 1)));
  context.valid = true;
  m_pView->setUpdatesEnabled(false);
}

void CZQMPropertyGrid::EndUpdate(CZQMPropertyGridUpdateContext& context) {
  // A call without a matching BeginUpdate() is ignored, and inner brackets only count down.
  if (m_nUpdateDepth == 0 || --m_nUpdateDepth > 0) return;
  if (context.valid) {
    CZQMPropertyGridItem* select = nullptr;
    CZQMPropertyGridItem* first = nullptr;
    for (CZQMPropertyGridItem* item : AllItems()) {
      const QString key = KeyOf(item);
      // Items are matched by key, since a rebuild replaces the objects. One found in neither set
      // keeps the expansion it was built with.
      if (context.expanded.contains(key)) item->setExpanded(true);
      if (context.collapsed.contains(key)) item->setExpanded(false);
      if (!select && !context.selected.isEmpty() && key == context.selected) select = item;
      if (!first && !context.firstVisible.isEmpty() && key == context.firstVisible) first = item;
    }
    RefreshVisibleList();
    if (select) {
      const bool quiet = m_bQuietSelection;
      // The row was selected before the rebuild too, so the owner is not told of a new selection.
      m_bQuietSelection = true;
      SetSelectedItem(select);
      m_bQuietSelection = quiet;
    }
    // Comes after expansion and selection, as both can shift what is in view.
    if (first) m_pView->scrollToItem(first, QAbstractItemView::PositionAtTop);
  }
  m_pView->setUpdatesEnabled(true);
  RefreshVisibleList();
  m_pView->viewport()->update();
}

void CZQMPropertyGrid::SetTheme(int theme) {
  m_nTheme = theme;
  // The custom background belongs to the caller and not to the theme, so it is carried over into
  // the new colour set.
  const QColor custom = m_colors.itemBackCustom;
  CZQMPropertyGridPaintColors c;
  const QPalette pal = QApplication::palette();
  switch (theme) {
    case 2:  // Office 2003
      c.background = QColor(255, 255, 255);
      c.itemBack = QColor(255, 255, 255);
      c.categoryBack = QColor(196, 218, 250);
      c.categoryText = QColor(0, 21, 110);
      c.text = QColor(0, 0, 0);
      c.line = QColor(169, 199, 240);
      c.helpBack = QColor(221, 236, 254);
      c.selectedBack = QColor(255, 238, 194);
      c.selectedText = QColor(0, 0, 0);
      break;
    case 6:
      c.background = QColor(255, 255, 255);
      c.itemBack = QColor(255, 255, 255);
      c.categoryBack = QColor(225, 228, 232);
      c.categoryText = QColor(38, 38, 38);
      c.text = QColor(0, 0, 0);
      c.line = QColor(225, 228, 232);
      c.helpBack = QColor(240, 242, 244);
      c.selectedBack = QColor(51, 153, 255);
      c.selectedText = QColor(255, 255, 255);
      break;
    // Numbers other than 2 and 6 take their colours from the application palette as it is at this
    // moment.
    default:
      c.background = pal.color(QPalette::Base);
      c.itemBack = pal.color(QPalette::Base);
      c.categoryBack = pal.color(QPalette::Button);
      c.categoryText = pal.color(QPalette::ButtonText);
      c.text = pal.color(QPalette::Text);
      c.line = pal.color(QPalette::Midlight);
      c.helpBack = pal.color(QPalette::Window);
      c.selectedBack = pal.color(QPalette::Highlight);
      c.selectedText = pal.color(QPalette::HighlightedText);
      break;
  }
  c.readOnlyText = QColor(172, 168, 153);
  c.itemBackCustom = custom;
  m_colors = c;
  ApplyColors();
}

void CZQMPropertyGrid::ApplyColors() {
  QPalette p = m_pView->palette();
  p.setColor(QPalette::Base, m_colors.background);
  p.setColor(QPalette::Window, m_colors.background);
  m_pView->setPalette(p);
  QPalette hp = m_pHelp->palette();
  hp.setColor(QPalette::Window, m_colors.helpBack);
  m_pHelp->setPalette(hp);
  RedrawGrid();
}

void CZQMPropertyGrid::ShowHelp(bool show) { m_pHelp->setVisible(show); }

// Asks for isHidden() because isVisible() would also be false while the grid's own window is not
// on screen.
bool CZQMPropertyGrid::IsHelpVisible() const { return !m_pHelp->isHidden(); }

void CZQMPropertyGrid::SetVariableItemsHeight(bool on) {
  m_bVariableHeight = on;
  // With uniform heights the tree takes one row's height for all of them, so the items' own
  // heights count only when this is off.
  m_pView->setUniformRowHeights(!on);
}

void CZQMPropertyGrid::SetViewDivider(double fraction) {
  m_fDivider = fraction;
  const int w = m_pView->viewport()->width();
  // A view 400 wide with fraction 0.25 gives columns of 100 and 300. Neither goes below 8, even if
  // the fraction or the width is 0.
  const int first = std::max(8, int(w * fraction));
  m_pView->setColumnWidth(0, first);
  m_pView->setColumnWidth(1, std::max(8, w - first));
  PlaceInplaceControls();
}

void CZQMPropertyGrid::PlaceInplaceControls() {
  // The rows' in-place controls follow their rows: the index hook places them.
  for (CZQMPropertyGridItem* item : AllItems())
    if (item->IsVisible()) item->OnIndexChanged();
  if (CZQMPropertyGridItem* item = m_pEdit->GetItem())
    m_pEdit->setGeometry(m_pView->ValueRect(item).adjusted(1, 0, 0, -1));
}

void CZQMPropertyGrid::RedrawGrid() {
  m_pView->viewport()->update();
  update();
}

void CZQMPropertyGrid::UpdateHelp() {
  if (!m_pSelected) {
    m_pHelp->clear();
    return;
  }
  // The label shows rich text, so caption and description are escaped; otherwise a "<" in them
  // would be read as markup.
  m_pHelp->setText(QStringLiteral("<b>%1</b><br>%2")
                       .arg(m_pSelected->GetCaption().toHtmlEscaped(), m_pSelected->GetDescription().toHtmlEscaped()));
}
