// Rows with small push buttons in their value area: a text row with up to
// three icon buttons at its right end, and a colour check box with one
// latching "send" button after its swatch. The buttons are children of the
// grid window, created the first time the row is drawn while shown, moved
// with it and hidden while it is out of the visible list. A click reaches
// the owner as code 3; the owner asks the item what happened.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QToolButton>
#include <array>

#include "panes/ZQMCheckBoxItems.h"

class CZQMCustom3ButtonBoxItem;
class CZQMCustomColorCheckBoxButtonItem;

// The themed look of the in-place buttons; the latched (checked) state of
// a send button has the background RGB(255, 179, 94).
class CZQMButtonTheme {
 public:
  explicit CZQMButtonTheme(bool latchedColour) : m_bLatchedColour(latchedColour) {}
  void Apply(QAbstractButton* button) const;

 private:
  bool m_bLatchedColour;
};

class CZQMInplaceButton : public QToolButton {
  Q_OBJECT
 public:
  CZQMInplaceButton(QWidget* parent, CZQMCustom3ButtonBoxItem* owner, int number);

 private:
  CZQMCustom3ButtonBoxItem* m_pOwner;
  int m_nNumber;
};

class CZQMInplaceSendButton : public QToolButton {
  Q_OBJECT
 public:
  CZQMInplaceSendButton(QWidget* parent, CZQMCustomColorCheckBoxButtonItem* owner);

 protected:
  // The latched look is the item's pushed state, set at placement; a click
  // does not toggle it by itself.
  void nextCheckState() override {}

 private:
  CZQMCustomColorCheckBoxButtonItem* m_pOwner;
};

class CZQMCustom3ButtonBoxItem : public CZQMCustomGridItem {
 public:
  static constexpr int kButtonWidth = 19;
  static constexpr int kButtonStep = 23;

  explicit CZQMCustom3ButtonBoxItem(const QString& caption);
  ~CZQMCustom3ButtonBoxItem() override;

  void SetButtonCount(int n) { m_nCount = std::clamp(n, 1, 3); }
  void SetButtonIconSize(int width, int height);
  // Button k (1..3) shows the command image of that id.
  void SetButtonIcon(int k, unsigned iconId);
  void SetButtonTooltip(int k, const QString& text);
  void EnableButton(int k, bool enable);
  bool IsButtonEnabled(int k) const;
  // The number of the last clicked button, -1 before any click.
  int GetClickedButton() const { return m_nClicked; }
  // Button k's window, null before it was created.
  QToolButton* GetButton(int k) const;

  void SetEnabled(bool enable) override;
  bool OnDrawItemValue(QPainter& dc, const QRect& rcValue) override;
  void SetVisible(bool visible) override;
  void OnIndexChanged() override;

  // Called by button k's click.
  void OnButtonClicked(int k);

 private:
  struct Button {
    QPointer<CZQMInplaceButton> window;
    bool enabled = true;
    unsigned iconId = 0;
    QString tooltip;
  };
  void PlaceButtons();

  std::array<Button, 3> m_buttons;
  int m_nCount = 3;
  int m_nIconWidth = 16;
  int m_nIconHeight = 16;
  int m_nClicked = -1;
};

class CZQMCustomColorCheckBoxButtonItem : public CZQMCustomColorCheckBoxItem {
 public:
  explicit CZQMCustomColorCheckBoxButtonItem(const QString& caption);
  ~CZQMCustomColorCheckBoxButtonItem() override;

  void SetHasButton(bool has) { m_bHasButton = has; }
  bool HasButton() const { return m_bHasButton; }
  bool IsButtonShown() const { return m_bButtonShown; }
  void SetShowSwatch(bool show) { m_bShowSwatch = show; }
  void SetButtonIconSize(int width, int height);
  void SetButtonShown(bool shown);
  void SetButtonIcon(unsigned iconId);
  void SetButtonTooltip(const QString& text) { m_strTooltip = text; }
  void SetButtonPushed(bool pushed);
  // The latched state; false while the button has no window.
  bool IsButtonPushed() const { return m_pButton && m_bPushed; }
  bool IsButtonClicked() const { return m_bButtonClicked; }
  bool IsButtonEnabled() const { return m_bButtonEnabled; }
  void EnableButton(bool enable);
  void DestroyButton();
  QToolButton* GetButton() const { return m_pButton; }

  void SetEnabled(bool enable) override;
  void SetCheck(bool check) override;
  bool OnDrawItemValue(QPainter& dc, const QRect& rcValue) override;
  void SetVisible(bool visible) override;
  void OnIndexChanged() override;
  void OnLButtonDblClk(Qt::KeyboardModifiers flags, const QPoint& point) override;
  bool OnLButtonDown(Qt::KeyboardModifiers flags, const QPoint& point) override;

  // Called by the send button's click.
  void OnSendButtonClicked();

 private:
  int LeftOffset() const;
  // The swatch and button rectangles of a value rectangle.
  void ComputeRects(const QRect& v);
  void PlaceButton();

  QRect m_rcButton;
  QPointer<CZQMInplaceSendButton> m_pButton;
  int m_nIconWidth = 16;
  int m_nIconHeight = 16;
  unsigned m_nIconId = 0;
  QString m_strTooltip;
  bool m_bShowSwatch = true;
  bool m_bHasButton = false;
  bool m_bButtonShown = false;
  bool m_bButtonClicked = false;
  bool m_bButtonEnabled = true;
  bool m_bPushed = false;
};
