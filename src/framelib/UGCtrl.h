// CUGCtrl: the base of every table grid of the program (the UG...Grid
// classes) on QTableWidget. Cells are addressed (column, row) as the grids
// address them; column -1 is the side heading, row -1 the top heading. A
// cell holds its text, a number, alignment, colours, border flags, font, a
// cell type (normal, check box, arrow, button) with its extension
// (multi-line, ellipsis) and an integer tag the grid's own code reads.
// Derived grids answer the virtual notifications: clicks, double clicks,
// heading clicks, keys, row changes, cell-type events, sizing and editing.
#pragma once

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QTableWidget>
#include <map>
#include <utility>

class CUGCtrl;

namespace UGCellType {
constexpr int kNormal = 0, kCheckBox = 1, kArrow = 2, kButton = 3;
}
namespace UGCellTypeEx {
constexpr int kNone = 0, kMultiLine = 1, kEllipsis = 2;
}
// Cell-type notification messages.
namespace UGCellTypeMsg {
constexpr int kCheckBoxSet = 1;  // param: the new check state
constexpr int kButtonClick = 2;
}
// Alignment flags (horizontal and vertical, combined).
namespace UGAlign {
constexpr int kLeft = 1, kRight = 2, kCenter = 4, kTop = 8, kBottom = 16, kVCenter = 32;
}
// Border flags of a cell.
namespace UGBorder {
constexpr int kLeft = 1, kTop = 2, kRight = 4, kBottom = 8;
// Thick sides, as the grids' frames of experiment blocks use them.
constexpr int kThickLeft = 256, kThickTop = 512, kThickRight = 1024, kThickBottom = 2048, kThickMask = 0xF00;
}
// Where a pop-up menu or a click happened.
namespace UGSection {
constexpr int kGrid = 1, kTopHeading = 2, kSideHeading = 3, kCorner = 4;
}

// The properties of one cell, read and written whole.
class CUGCell {
 public:
  void SetText(const QString& t) { text = t; }
  QString GetText() const { return text; }
  void SetNumber(double n) {
    number = n;
    text = QString::number(n);
  }
  void SetAlignment(int a) { alignment = a; }
  int GetAlignment() const { return alignment; }
  void SetTextColor(const QColor& c) { textColor = c; }
  QColor GetTextColor() const { return textColor; }
  void SetBackColor(const QColor& c) { backColor = c; }
  QColor GetBackColor() const { return backColor; }
  void SetBorder(int flags) { border = flags; }
  int GetBorder() const { return border; }
  void SetFont(const QFont& f) {
    font = f;
    hasFont = true;
  }
  QFont GetFont() const { return font; }
  bool HasFont() const { return hasFont; }
  void SetCellType(int t) { cellType = t; }
  int GetCellType() const { return cellType; }
  void SetCellTypeEx(int t) { cellTypeEx = t; }
  int GetCellTypeEx() const { return cellTypeEx; }
  void SetParam(long p) { param = p; }
  long GetParam() const { return param; }
  void SetBool(bool b) { checked = b; }
  bool GetBool() const { return checked; }

  QString text;
  double number = 0;
  int alignment = UGAlign::kLeft | UGAlign::kVCenter;
  QColor textColor;
  QColor backColor;
  int border = 0;
  QFont font;
  bool hasFont = false;
  int cellType = UGCellType::kNormal;
  int cellTypeEx = UGCellTypeEx::kNone;
  long param = 0;
  bool checked = false;
};

// The in-place editor of a cell; keys pass the grid's verification first.
class CUGEdit : public QLineEdit {
  Q_OBJECT
 public:
  CUGEdit(CUGCtrl* grid, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  CUGCtrl* m_pGrid;
};

class CUGCtrl : public QTableWidget {
  Q_OBJECT
 public:
  explicit CUGCtrl(QWidget* parent = nullptr);
  ~CUGCtrl() override;

  // Calls OnSetup once; grids build their columns there.
  void AttachGrid();

  // ---- Size ----
  void SetNumberCols(int n);
  int GetNumberCols() const { return columnCount(); }
  void SetNumberRows(int n);
  int GetNumberRows() const { return rowCount(); }
  int AppendRow();
  bool InsertRow(int row);
  bool DeleteRow(int row);
  // Heading rows and columns: 0 hides them, 1 shows them.
  void SetTH_NumberRows(int n);
  void SetTH_Height(int h);
  void SetSH_NumberCols(int n);
  void SetSH_Width(int w);
  int GetSH_Width() const;
  void SetColWidth(int col, int width);
  int GetColWidth(int col) const;

  // ---- Joined cells ----
  bool JoinCells(int startCol, int startRow, int endCol, int endRow);
  bool UnJoinCells(int col, int row);
  // The first cell of the join holding (col, row); false when not joined.
  bool GetJoinStartCell(int col, int row, int& startCol, int& startRow) const;

  // ---- Cells ----
  bool GetCell(int col, int row, CUGCell* cell) const;
  bool SetCell(int col, int row, const CUGCell* cell);
  bool QuickSetText(int col, int row, const QString& text);
  QString QuickGetText(int col, int row) const;
  bool QuickSetAlignment(int col, int row, int alignment);
  bool QuickSetTextColor(int col, int row, const QColor& color);
  bool QuickSetBackColor(int col, int row, const QColor& color);
  bool QuickSetFont(int col, int row, const QFont& font);
  bool QuickSetCellType(int col, int row, int type);
  bool QuickSetCellTypeEx(int col, int row, int typeEx);
  bool QuickSetParam(int col, int row, long param);
  long QuickGetParam(int col, int row) const;
  bool QuickSetBool(int col, int row, bool checked);
  // The cell every new cell starts from, and the heading cells' default.
  void SetGridDefault(const CUGCell& cell) { m_default = cell; }
  const CUGCell& GetGridDefault() const { return m_default; }
  void SetHeadingDefault(const CUGCell& cell) { m_headingDefault = cell; }
  const CUGCell& GetHeadingDefault() const { return m_headingDefault; }
  // Applies the heading default to every heading cell.
  void ApplyHeadingDefault();

  // ---- Drawing ----
  void EnableUpdate(bool enable);
  bool IsUpdateEnabled() const { return m_bUpdate; }
  void SetDoubleBufferMode(bool on) { m_bDoubleBuffer = on; }  // Qt draws double-buffered anyway
  void RedrawAll();
  void RedrawRow(int row);
  void RedrawCell(int col, int row);
  // The colour of the area outside the cells, asked of the grid.
  virtual QColor OnGetDefBackColor(int section);

  // ---- Current cell and editing ----
  bool GotoCell(int col, int row);
  bool GotoRow(int row);
  int GetCurrentCol() const { return currentColumn(); }
  int GetCurrentRow() const { return currentRow(); }
  void SetMultiSelectMode(bool on);
  bool StartEdit();
  bool StartEdit(int col, int row, int key);
  bool IsEditing() const { return m_pEdit && m_pEdit->isVisible(); }
  CUGEdit* GetEditCtrl() const { return m_pEdit; }
  // Ends the edit: the grid's finish notification decides over the text.
  void EndEdit(bool cancel);

  // ---- Pop-up menu ----
  void EnableMenu(bool enable) { m_bMenu = enable; }
  void AddMenuItem(int id, const QString& text);
  void EmptyMenu() { m_menuItems.clear(); }

  // ---- Notifications of the derived grids ----
  virtual void OnSetup() {}
  virtual void OnLClicked(int col, int row, int updn, const QPoint& point, bool processed);
  virtual void OnDClicked(int col, int row, const QPoint& point, bool processed);
  virtual void OnSH_LClicked(int col, int row, int updn, bool processed);
  virtual void OnTH_LClicked(int col, int row, int updn, bool processed);
  virtual void OnKeyDown(int* key, bool processed);
  virtual void OnRowChange(int oldRow, int newRow);
  virtual void OnCellChange(int oldCol, int newCol, int oldRow, int newRow);
  virtual int OnCellTypeNotify(int type, int col, int row, int msg, long param);
  virtual void OnColSized(int col, int* width);
  virtual void OnRowSized(int row, int* height);
  virtual int OnEditStart(int col, int row, CUGEdit* edit);
  virtual int OnEditVerify(int col, int row, CUGEdit* edit, int* key);
  virtual int OnEditFinish(int col, int row, CUGEdit* edit, const QString& text, bool cancelFlag);
  virtual int OnMenuStart(int col, int row, int section);
  virtual void OnMenuCommand(int col, int row, int section, int item);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  friend class CUGEdit;
  friend class CUGDelegate;
  QTableWidgetItem* ItemAt(int col, int row, bool create);
  const QTableWidgetItem* ItemAt(int col, int row) const;
  void ApplyToItem(QTableWidgetItem* item, const CUGCell& cell, bool heading);
  void ReadFromItem(const QTableWidgetItem* item, CUGCell& cell) const;
  bool ValidCell(int col, int row) const;
  template <class F>
  bool Modify(int col, int row, F change);

  CUGCell m_default;
  CUGCell m_headingDefault;
  QPointer<CUGEdit> m_pEdit;
  int m_nEditCol = -1;
  int m_nEditRow = -1;
  bool m_bUpdate = true;
  bool m_bDoubleBuffer = false;
  bool m_bMenu = false;
  bool m_bSetUp = false;
  bool m_bEnding = false;
  int m_nLastRow = -1;
  std::vector<std::pair<int, QString>> m_menuItems;
};
