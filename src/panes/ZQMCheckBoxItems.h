// Rows for on/off settings: a check box, and a check box followed by a
// colour swatch whose click the owner answers with a colour chooser. Every
// change, also one made from code with SetCheck, reaches the owner as code 3.
#pragma once

#include <QRect>
#include <QString>
#include <cstdint>

#include "panes/ZQMCustomGridItem.h"

class CZQMCustomCheckBoxItem : public CZQMCustomGridItem {
 public:
  // Width of the area at the value's left edge where a click toggles the box.
  static constexpr int kClickWidth = 15;

  explicit CZQMCustomCheckBoxItem(const QString& caption);

  // Stores the state and notifies the owner (code 3) even when unchanged.
  virtual void SetCheck(bool check);
  bool GetCheck() const { return m_bChecked; }
  void SetCheckEnabled(bool enable);
  bool IsCheckEnabled() const { return m_bCheckEnabled; }

  bool OnDrawItemValue(QPainter& dc, const QRect& rcValue) override;
  void OnLButtonDblClk(Qt::KeyboardModifiers flags, const QPoint& point) override;
  bool OnLButtonDown(Qt::KeyboardModifiers flags, const QPoint& point) override;
  bool OnKeyDown(int key) override;

  // The 13 x 13 box of a value rectangle.
  static QRect CheckBoxRect(const QRect& rcValue);

 protected:
  void DrawCheckBox(QPainter& dc, const QRect& rcValue);

  bool m_bChecked = false;
  bool m_bCheckEnabled = true;
};

class CZQMCustomColorCheckBoxItem : public CZQMCustomCheckBoxItem {
 public:
  explicit CZQMCustomColorCheckBoxItem(const QString& caption);

  void SetColor(int red, int green, int blue);
  int GetRed() const { return int(m_color & 0xFF); }
  int GetGreen() const { return int((m_color >> 8) & 0xFF); }
  int GetBlue() const { return int((m_color >> 16) & 0xFF); }
  uint32_t GetColor() const { return m_color; }
  bool IsColorClicked() const { return m_bColorClicked; }
  void SetColorClicked(bool clicked) { m_bColorClicked = clicked; }
  void SetShowCheckBox(bool show) { m_bShowCheckBox = show; }
  void SetIndent(bool indent) { m_bIndent = indent; }
  void SetShowColor(bool show) { m_bShowColor = show; }
  void SetColorText(const QString& text) { m_strColorText = text; }
  QString GetColorText() const { return m_strColorText; }
  void SetColorEnabled(bool enable);
  bool IsColorEnabled() const { return m_bColorEnabled; }
  // Where the swatch was last drawn (empty before the first drawing).
  QRect GetSwatchRect() const { return m_rcSwatch; }

  void SetEnabled(bool enable) override;
  void SetCheck(bool check) override;
  bool OnDrawItemValue(QPainter& dc, const QRect& rcValue) override;
  void OnLButtonDblClk(Qt::KeyboardModifiers flags, const QPoint& point) override;
  bool OnLButtonDown(Qt::KeyboardModifiers flags, const QPoint& point) override;

  // The swatch of a value rectangle starting leftOffset pixels in: 50 pixels
  // wide, 2 pixels inside top and bottom, ending at least 3 pixels before
  // the value's right edge.
  static QRect SwatchRect(const QRect& rcValue, int leftOffset);
  // Active: white frame with a two-tone outline around the colour. Inactive:
  // a flat grey swatch. The colour text is centred inside.
  static void DrawSwatch(QPainter& dc, const QRect& swatch, bool active, uint32_t color, const QString& text,
                         const QColor& activeTextColor);

 protected:
  uint32_t m_color = 0;
  bool m_bColorEnabled = true;
  bool m_bColorClicked = false;
  bool m_bShowCheckBox = true;
  bool m_bIndent = false;
  bool m_bShowColor = true;
  QString m_strColorText;
  QRect m_rcSwatch;
};
