// CZQMPropertyGrid: the property grid every settings pane is made of. A
// tree of categories and rows (caption, value) on QTreeWidget, with a
// description area below it. Rows are CZQMPropertyGridItem objects whose
// virtual hooks (drawing, mouse, keys, selection, the visible list and the
// value change) let derived item kinds put their own controls into the value
// column. Changes reach the grid's owner as synchronous notifications.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QTreeWidget>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

class CZQMPropertyGrid;
class CZQMPropertyGridView;
class QLabel;
class QPainter;

// The grid's notification: code and parameter, sent synchronously to the owner.
namespace ZQMGridNotify {
constexpr int kMessage = 0x0400 + 9951;
constexpr int kSelectionChanged = 2;  // lParam the newly selected item (or null)
constexpr int kValueChanged = 3;      // lParam the item
constexpr int kEditChanged = 4;       // lParam the in-place edit
}  // namespace ZQMGridNotify

// What an item lets the grid open for it.
namespace ZQMItemFlags {
constexpr unsigned kHasEdit = 1;          // the in-place text editor
constexpr unsigned kHasExpandButton = 2;  // the toolkit's "..." button
constexpr unsigned kHasComboButton = 4;   // the drop-down list
}  // namespace ZQMItemFlags

// Receives the grid's notifications (the owner window).
class CZQMPropertyGridNotifyTarget {
 public:
  virtual ~CZQMPropertyGridNotifyTarget() = default;
  virtual void OnGridNotify(int code, intptr_t lParam) = 0;
};

// The colours of a grid theme.
struct CZQMPropertyGridPaintColors {
  QColor background;      // grid window and empty area
  QColor itemBack;        // standard background of value rows
  QColor itemBackCustom;  // set by a pane; invalid when not set
  QColor categoryBack;
  QColor categoryText;
  QColor text;
  QColor readOnlyText;
  QColor line;
  QColor helpBack;
  QColor selectedBack;
  QColor selectedText;
  QColor ItemBackColor() const { return itemBackCustom.isValid() ? itemBackCustom : itemBack; }
};

class CZQMPropertyGridItem : public QTreeWidgetItem {
 public:
  explicit CZQMPropertyGridItem(const QString& caption, const QString& value = QString());
  ~CZQMPropertyGridItem() override;
  CZQMPropertyGridItem(const CZQMPropertyGridItem&) = delete;
  CZQMPropertyGridItem& operator=(const CZQMPropertyGridItem&) = delete;

  // ---- Identity and contents ----
  void SetID(uint32_t id) { m_nID = id; }
  uint32_t GetID() const { return m_nID; }
  QString GetCaption() const { return text(0); }
  void SetCaption(const QString& caption);
  QString GetValue() const { return m_strValue; }
  // Stores the value text and repaints the row; no notification.
  virtual void SetValue(const QString& value);
  QString GetDescription() const { return m_strDescription; }
  void SetDescription(const QString& text);
  bool GetReadOnly() const { return m_bReadOnly; }
  void SetReadOnly(bool readOnly);
  void SetFlags(unsigned flags) { m_nFlags = flags; }
  virtual bool IsCategory() const { return false; }
  void SetTextColor(const QColor& c);
  void SetBackColor(const QColor& c);
  QColor GetTextColor() const { return m_textColor; }
  QColor GetBackColor() const { return m_backColor; }
  // The caption's own background (the value keeps the back colour); unset:
  // the caption takes the back colour too.
  void SetCaptionBackColor(const QColor& c);
  QColor GetCaptionBackColor() const { return m_captionBackColor; }
  int GetHeight() const { return m_nHeight; }

  // ---- Place in the grid ----
  // The grid the item is in; null while it is in none.
  CZQMPropertyGrid* GetGrid() const;
  CZQMPropertyGridItem* GetParentItem() const;
  // Appends (or inserts at index) a child row; the item takes ownership.
  CZQMPropertyGridItem* AddChildItem(CZQMPropertyGridItem* item);
  CZQMPropertyGridItem* InsertChildItem(int index, CZQMPropertyGridItem* item);
  int GetChildCount() const { return childCount(); }
  CZQMPropertyGridItem* GetChild(int i) const;
  // Takes the item out of the grid and deletes it.
  void Remove();
  void SetHidden(bool hidden);
  bool IsHidden() const { return isHidden(); }
  void Expand();
  void Collapse();
  bool IsExpanded() const { return isExpanded(); }
  // Makes the row the grid's selected row.
  void Select();
  bool IsSelected() const;
  // Shown in the grid's visible list (not hidden, every parent expanded).
  bool IsVisible() const { return m_bVisible; }
  // Row index in the visible list, -1 when not in it.
  int GetIndex() const { return m_nIndex; }
  // Repaints the row when it is shown in a grid.
  void Redraw();
  bool IsInplaceEditOpen() const;

  // ---- Hooks ----
  // The value column's rectangle of the row, in the grid view's viewport.
  virtual QRect GetValueRect();
  // Stores the text as the value and notifies the owner (code 3) when the
  // item is in a grid.
  virtual void OnValueChanged(const QString& value);
  // Before the grid draws the value text; true when the item drew it all.
  virtual bool OnDrawItemValue(QPainter& dc, const QRect& rcValue);
  // The text typed into the in-place editor; false rejects the edit.
  virtual bool OnAfterEdit(QString& text);
  // The grid puts the item into (true) or takes it out of its visible list.
  virtual void SetVisible(bool visible);
  // The row index changed (rows inserted or removed before it).
  virtual void OnIndexChanged();
  virtual void OnSelect();
  virtual void OnDeselect();
  virtual void OnLButtonDblClk(Qt::KeyboardModifiers flags, const QPoint& point);
  virtual bool OnLButtonDown(Qt::KeyboardModifiers flags, const QPoint& point);
  // A key on the selected row; true when handled.
  virtual bool OnKeyDown(int key);

 protected:
  friend class CZQMPropertyGrid;
  CZQMPropertyGridView* GetView() const;
  void NotifyValueChanged();

  uint32_t m_nID = 0;
  QString m_strValue;
  QString m_strDescription;
  bool m_bReadOnly = false;
  unsigned m_nFlags = ZQMItemFlags::kHasEdit;
  bool m_bVisible = false;
  int m_nIndex = -1;
  int m_nHeight = 0;
  QColor m_textColor;
  QColor m_backColor;
  QColor m_captionBackColor;
};

// A category row: a caption that folds its rows.
class CZQMPropertyGridCategory : public CZQMPropertyGridItem {
 public:
  explicit CZQMPropertyGridCategory(const QString& caption);
  bool IsCategory() const override { return true; }
};

// The toolkit's drop-down item: an integer chosen among captioned constraints.
class CZQMPropertyGridItemEnum : public CZQMPropertyGridItem {
 public:
  struct Constraint {
    QString text;
    int value;
  };
  CZQMPropertyGridItemEnum(const QString& caption, int value);
  void AddConstraint(const QString& text, int value);
  void ClearConstraints();
  const std::vector<Constraint>& GetConstraints() const { return m_constraints; }
  // Sets the chosen value from code: no notification.
  void SetEnum(int value);
  int GetEnum() const { return m_nValue; }
  void OnValueChanged(const QString& value) override;
  void OnSelect() override;
  void OnDeselect() override;
  void SetVisible(bool visible) override;
  void OnIndexChanged() override;
  QComboBox* GetInplaceList() const { return m_pList; }

 private:
  void PlaceList();
  void CloseList();
  std::vector<Constraint> m_constraints;
  int m_nValue;
  QPointer<QComboBox> m_pList;
};

// The grid's in-place text editor.
class CZQMPropertyGridInplaceEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit CZQMPropertyGridInplaceEdit(QWidget* parent) : QLineEdit(parent) {}
  CZQMPropertyGridItem* GetItem() const { return m_pItem; }
  void SetItem(CZQMPropertyGridItem* item) { m_pItem = item; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  CZQMPropertyGridItem* m_pItem = nullptr;
};

// Keeps the expanded categories, the selection and the first visible row of
// a grid across a rebuild (keys: item id, or the caption of an item with id 0).
struct CZQMPropertyGridUpdateContext {
  QSet<QString> expanded;
  QSet<QString> collapsed;
  QString selected;
  QString firstVisible;
  bool valid = false;
};

class CZQMPropertyGrid : public QWidget {
  Q_OBJECT
 public:
  explicit CZQMPropertyGrid(QWidget* parent = nullptr);
  ~CZQMPropertyGrid() override;

  // ---- Owner and notifications ----
  void SetOwner(CZQMPropertyGridNotifyTarget* owner) { m_pOwner = owner; }
  CZQMPropertyGridNotifyTarget* GetOwner() const { return m_pOwner; }
  void Notify(int code, intptr_t lParam);

  // ---- Contents ----
  CZQMPropertyGridCategory* AddCategory(const QString& caption);
  CZQMPropertyGridCategory* InsertCategory(int index, const QString& caption);
  int GetCategoryCount() const;
  CZQMPropertyGridItem* GetCategory(int i) const;
  // The item with that id anywhere in the grid, or null.
  CZQMPropertyGridItem* FindItem(uint32_t id) const;
  // Every row, in tree order.
  std::vector<CZQMPropertyGridItem*> AllItems() const;
  // Empties the grid (no notification).
  void ResetContent();

  // ---- Selection ----
  CZQMPropertyGridItem* GetSelectedItem() const { return m_pSelected; }
  void SetSelectedItem(CZQMPropertyGridItem* item);

  // ---- Update brackets ----
  void BeginUpdate(CZQMPropertyGridUpdateContext& context);
  void EndUpdate(CZQMPropertyGridUpdateContext& context);

  // ---- Look ----
  // Themes 2 (Office 2003) and 6; anything else is the plain look.
  void SetTheme(int theme);
  int GetTheme() const { return m_nTheme; }
  CZQMPropertyGridPaintColors& GetPaintColors() { return m_colors; }
  void ShowHelp(bool show);
  bool IsHelpVisible() const;
  QLabel* GetHelpArea() const { return m_pHelp; }
  void SetVariableItemsHeight(bool on);
  bool IsVariableItemsHeight() const { return m_bVariableHeight; }
  // The caption column's share of the width.
  void SetViewDivider(double fraction);
  double GetViewDivider() const { return m_fDivider; }
  // Repaints the whole grid window.
  void RedrawGrid();

  CZQMPropertyGridView* GetView() const { return m_pView; }
  CZQMPropertyGridInplaceEdit* GetInplaceEdit() const { return m_pEdit; }

  // Opens / closes the in-place text editor of the selected row.
  void OpenInplaceEdit(CZQMPropertyGridItem* item);
  // Applies (or drops) the editor's text through the item's after-edit hook.
  void CloseInplaceEdit(bool apply);

  // Puts items into or out of the visible list and re-indexes it, calling
  // the items' hooks for every change.
  void RefreshVisibleList();
  // Moves every row's in-place controls to where their rows now are.
  void PlaceInplaceControls();
  // An item is going away: forget every pointer to it.
  void ForgetItem(CZQMPropertyGridItem* item);
  // The help area shows the selected item's caption and description.
  void UpdateHelp();

 private:
  void ApplyColors();
  void OnCurrentChanged(QTreeWidgetItem* now);

  CZQMPropertyGridView* m_pView = nullptr;
  QLabel* m_pHelp = nullptr;
  CZQMPropertyGridInplaceEdit* m_pEdit = nullptr;
  CZQMPropertyGridNotifyTarget* m_pOwner = nullptr;
  CZQMPropertyGridItem* m_pSelected = nullptr;
  CZQMPropertyGridPaintColors m_colors;
  int m_nTheme = 0;
  int m_nUpdateDepth = 0;
  double m_fDivider = 0.5;
  bool m_bVariableHeight = false;
  bool m_bQuietSelection = false;
  bool m_bClosingEdit = false;
};

// The tree view inside the grid; routes mouse and keys to the rows' hooks.
class CZQMPropertyGridView : public QTreeWidget {
  Q_OBJECT
 public:
  explicit CZQMPropertyGridView(CZQMPropertyGrid* grid);
  CZQMPropertyGrid* GetGrid() const { return m_pGrid; }
  CZQMPropertyGridItem* ItemAt(const QPoint& viewportPoint) const;
  QRect ValueRect(const QTreeWidgetItem* item) const;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

 private:
  CZQMPropertyGrid* m_pGrid;
};

// The system's default beep; tests install a hook to count it.
void ZQMMessageBeep();
void SetZQMBeepHook(std::function<void()> hook);

// Limits the text of a grid's in-place editor (code 4 handling): a longer
// text beeps once, is cut to its first limit characters and selected.
void LimitInplaceEditText(CZQMPropertyGridInplaceEdit* edit, int limit);
