// The table of the behaviour definitions pane: name, colour, code and a
// button column under a "#" corner. Its owner adds the rows; the grid lets
// names be edited and accepts its button cells' clicks.
#pragma once

#include "framelib/UGCtrl.h"

class QLabel;

class UGBehavGrid : public CUGCtrl {
  Q_OBJECT
 public:
  using CUGCtrl::CUGCtrl;
  void OnSetup() override;
  void OnDClicked(int col, int row, const QPoint& point, bool processed) override;
  int OnCellTypeNotify(int type, int col, int row, int msg, long param) override;
  int OnEditFinish(int col, int row, CUGEdit* edit, const QString& text, bool cancelFlag) override;
  // The cell type the owner gives its button cells.
  QColor HeadingColor() const { return QColor(182, 207, 242); }
  // The text the corner above the row headings shows.
  QString CornerText() const;

 protected:
  void updateGeometries() override;

 private:
  int m_nButtonIndex = UGCellType::kButton;
  // The "#" corner: the grid kit's corner cell, drawn over the table's own.
  QLabel* m_pCorner = nullptr;
};
