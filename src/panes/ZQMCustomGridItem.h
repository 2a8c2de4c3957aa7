// The program's own property-grid rows: the base every item kind derives
// from (SetEnabled, InvalidateItem), the drop-down item, and the text row
// that accepts only a bounded decimal number.
#pragma once

#include <QString>

#include "framelib/ZQMPropertyGrid.h"

class CZQMCustomGridItem : public CZQMPropertyGridItem {
 public:
  explicit CZQMCustomGridItem(const QString& caption);
  // Read-only is the opposite of enable; kinds with in-place controls extend it.
  virtual void SetEnabled(bool enable);
  // Repaints the row when it is shown in a grid.
  void InvalidateItem();
  // The grid window that in-place controls are children of (null outside a grid).
  QWidget* GetGridWindow() const;

 protected:
  // Repaints the whole grid window (no-op outside a grid).
  void InvalidateGrid();
};

class CZQMCustomEnumItem : public CZQMPropertyGridItemEnum {
 public:
  CZQMCustomEnumItem(const QString& caption, int value);
  virtual void SetEnabled(bool enable);
};

class CZQMCustomEditFloatGridItem : public CZQMCustomGridItem {
 public:
  CZQMCustomEditFloatGridItem(const QString& caption, double minimum, double maximum, int maxLength);

  bool OnAfterEdit(QString& text) override { return ValidateEditedText(text); }
  // May rewrite the text (cut, rounded to two decimals, clamped); false
  // rejects it. Numbers are read and written with "." whatever the locale.
  bool ValidateEditedText(QString& text) const;
  // Digits, at most one '.', a '-' only first, and at least one digit.
  static bool IsNumberText(const QString& text);


 private:
  double m_dMin;
  double m_dMax;
  int m_nMaxLength;
};
