// ZQMListCtrlEx: a report-style list whose rows each carry a value of the
// caller's choosing; rows are deleted one by one or all at once, and a drag
// image of the selected visible rows can be made for drag and drop. Rows the
// caller marks as greyed (through a test it supplies) are drawn grey.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <cstdint>
#include <functional>

class ZQMListCtrlEx : public QTreeWidget {
  Q_OBJECT
 public:
  // The header of the list (no behaviour of its own).
  class CReportHeaderCtrl;

  explicit ZQMListCtrlEx(QWidget* parent = nullptr);

  // Format: Qt alignment flags of the column. Returns the new column's index.
  int InsertColumn(int column, const QString& heading, Qt::Alignment format = Qt::AlignLeft, int width = 100);
  // A row with the first text and one further text per further column
  // (missing ones give empty cells); its value starts at 0. The index of the
  // new row, or -1.
  int InsertRow(int index, const QString& first, const QStringList& further = {});
  bool SetItemData(int row, intptr_t value);
  intptr_t GetItemData(int row) const;
  bool DeleteItem(int row);
  int DeleteAllItems();
  int GetItemCount() const { return topLevelItemCount(); }
  QString GetItemText(int row, int column) const;
  bool SelectAll();
  bool UnselectAll();
  void SetGridLines(bool on);
  void SetFullRowSelect(bool on);
  void SetHeaderAppearance();
  // Rows whose value this test answers true for are drawn grey (128,128,128).
  void SetGreyedTest(std::function<bool(intptr_t value)> test) { m_greyed = std::move(test); }
  bool IsRowGreyed(int row) const;
  // The selected rows that are visible, drawn over pure green which is then
  // made transparent; a null pixmap without a selection. hotSpot (optional)
  // gets the cursor position relative to the image's top-left corner.
  QPixmap CreateMultiDragImage(QPoint* hotSpot = nullptr);

  static constexpr int kValueRole = Qt::UserRole + 1;

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  bool m_bGridLines = false;
  bool m_bFullRowSelect = true;
  std::function<bool(intptr_t)> m_greyed;
};
