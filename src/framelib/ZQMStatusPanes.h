// Status-bar panes: a text pane that draws its own text and, when not plain,
// its own background; a pane showing one bitmap centred; and a text pane with
// a progress bar in a state colour behind its text.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

class ZQMStatusTextPane : public QWidget {
  Q_OBJECT
 public:
  explicit ZQMStatusTextPane(QWidget* parent = nullptr);

  void SetText(const QString& text);
  QString GetText() const { return m_strText; }
  void SetPlain(bool plain) { m_bPlain = plain; }
  void SetTextColor(const QColor& c) { m_textColor = c; }
  QColor GetTextColor() const { return m_textColor; }
  void SetBackgroundColor(const QColor& c) { m_backColor = c; }
  QColor GetBackgroundColor() const { return m_backColor; }
  // 1 centred (the value of DT_CENTER); anything else left-aligned, 4 px in.
  void SetAlignment(int alignment) { m_nAlignment = alignment; }
  int GetAlignment() const { return m_nAlignment; }
  void SetPaneFont(const QFont& f) { m_font = f; }
  QFont GetPaneFont() const { return m_font; }
  // The pane's width in the status bar (0: from the text).
  void SetWidth(int width);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void DrawText(class QPainter& p, const QRect& r, const QColor& color, bool centred) const;

  QString m_strText;
  bool m_bPlain = true;
  QColor m_textColor;
  QColor m_backColor;
  int m_nAlignment = 1;
  QFont m_font;
  int m_nWidth = 0;
};

// Bitmaps the panes load by resource id or by name. The program registers
// its pictures at start-up; tests register their own.
void RegisterStatusBitmap(unsigned id, const QPixmap& pixmap);
void RegisterStatusBitmap(const QString& name, const QPixmap& pixmap);

class ZQMStatusBitmapPane : public QWidget {
  Q_OBJECT
 public:
  explicit ZQMStatusBitmapPane(QWidget* parent = nullptr);
  // Replaces the bitmap; false (no bitmap) when the resource is unknown.
  bool SetBitmap(unsigned resourceId);
  bool SetBitmap(const QString& resourceName);
  int BitmapWidth() const { return m_nBitmapWidth; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool Take(const QPixmap* pm);
  int m_nBitmapWidth = 0;
  int m_nBitmapHeight = 0;
  QPixmap m_bitmap;
};

class ZQMRecordingProgressPane : public ZQMStatusTextPane {
  Q_OBJECT
 public:
  explicit ZQMRecordingProgressPane(QWidget* parent = nullptr);
  void SetPercent(int percent) { m_nPercent = percent; }
  int GetPercent() const { return m_nPercent; }
  void ShowProgress(bool show) { m_bShowProgress = show; }
  bool IsProgressShown() const { return m_bShowProgress; }
  void UseLightGreenState() { m_stateColor = kLightGreen; }
  void UseYellowState() { m_stateColor = kYellow; }
  void UseGreyState() { m_stateColor = kGrey; }

  static const QColor kLightGreen, kYellow, kGrey, kGreen, kBevelDark, kBevelLight;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int m_nPercent = 0;
  bool m_bShowProgress = false;
  QColor m_stateColor = kGrey;
};
