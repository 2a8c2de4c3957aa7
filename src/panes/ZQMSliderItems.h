// Rows whose value text is followed, while the row is selected and
// editable, by an in-place horizontal slider: a continuous value (optionally
// on a natural-logarithm scale), an exposure time from a fixed table, and a
// factor from a fixed table. Each new slider position sets the value and
// notifies the owner (code 3) once.
#pragma once

#include <QColor>
#include <QPointer>
#include <QSlider>
#include <QString>
#include <array>

#include "panes/ZQMCustomGridItem.h"

class CZQMCustomSliderItem;
class CZQMCustomShutterSliderItem;
class CZQMCustomFloatValueSliderItem;

// The in-place slider of a slider row. It turns each new position into a
// value through its owner; positions set by the placement are not changes.
class CZQMInplaceSlider : public QSlider {
  Q_OBJECT
 public:
  CZQMInplaceSlider(QWidget* parent, CZQMCustomSliderItem* owner);
  CZQMPropertyGridItem* GetOwner() const { return m_pOwner; }
  // Moves the thumb and remembers the position as already read.
  void PlaceThumb(int position);
  // The brush behind the slider: the grid theme's item background.
  void SetBackgroundColor(const QColor& color);
  QColor GetBackgroundColor() const { return m_backColor; }

 protected:
  CZQMInplaceSlider(QWidget* parent, CZQMPropertyGridItem* owner, int);
  // The value of a new position goes to the owner's setter (code 3).
  virtual void OnNewPosition(int position);

 private:
  CZQMPropertyGridItem* m_pOwner;
  QColor m_backColor;
  int m_nLastPos = -1;
};

class CZQMCustomSliderItem : public CZQMCustomGridItem {
 public:
  // The camera shutter row whose value is a power-of-two exponent.
  static constexpr uint32_t kShutterExponentId = 503;

  CZQMCustomSliderItem(const QString& caption, float minimum, float maximum, bool logarithmic);
  ~CZQMCustomSliderItem() override;

  void SetRange(int minimum, int maximum);
  void SetPageSize(int page);
  void SetFloatRange(float minimum, float maximum);
  // Stores the value, sets the value text and notifies the owner (code 3).
  void SetFloatValue(float value);
  float GetFloatValue() const;
  float GetFloatSpan() const { return m_fSpan; }
  void SetIntegerDisplay(bool on) { m_bIntegerDisplay = on; }
  // Moves the thumb of an existing slider; the move is read as a new position.
  void SetPos(int position);

  // The scale between slider positions and values.
  float ValueAtPosition(int position) const;
  int PositionOfValue() const;
  int GetRangeMax() const { return m_nMax; }

  void OnSelect() override;
  void OnDeselect() override;
  void SetVisible(bool visible) override;
  void OnIndexChanged() override;
  CZQMInplaceSlider* GetSlider() const { return m_pSlider; }

 private:
  float Scaled(float value) const;
  QPointer<CZQMInplaceSlider> m_pSlider;
  int m_nMin = 0;
  int m_nMax = 1000;
  int m_nPage = 100;
  float m_fMin;
  float m_fMax;
  float m_fSpan;
  float m_fValue = 0;
  bool m_bIntegerDisplay = true;
  bool m_bLog;
};

// A value chosen from an ascending table; the highest position gives the
// item's maximum.
template <int N>
class CZQMTableSliderItem : public CZQMCustomGridItem {
 public:
  CZQMTableSliderItem(const QString& caption, const std::array<float, N>& table);
  ~CZQMTableSliderItem() override;
  // Stores the value, sets the value text and notifies the owner (code 3).
  void SetValue(float value);
  float GetValue() const { return m_fValue; }
  int GetHighestPosition() const { return m_nHighest; }
  float ValueAtPosition(int position) const;
  // The thumb position of the current value.
  int PositionOfValue() const;

  void OnSelect() override;
  void OnDeselect() override;
  void SetVisible(bool visible) override;
  void OnIndexChanged() override;
  CZQMInplaceSlider* GetSlider() const { return m_pSlider; }

 protected:
  virtual QString FormatValue(float value) const = 0;
  std::array<float, N> m_table;
  int m_nHighest = N - 1;
  float m_fMax;
  float m_fValue = 0;
  QPointer<CZQMInplaceSlider> m_pSlider;

 private:
  using CZQMPropertyGridItem::SetValue;
};

class CZQMCustomShutterSliderItem : public CZQMTableSliderItem<23> {
 public:
  explicit CZQMCustomShutterSliderItem(const QString& caption);
  // The largest selectable exposure: it becomes the value given by the
  // highest position, which is the first table entry above it.
  void SetMaximum(float value);

 protected:
  QString FormatValue(float value) const override;
};

class CZQMCustomFloatValueSliderItem : public CZQMTableSliderItem<15> {
 public:
  explicit CZQMCustomFloatValueSliderItem(const QString& caption);

 protected:
  QString FormatValue(float value) const override;
};

// The slider classes of the three kinds.
class CZQMInplaceShutterSlider : public CZQMInplaceSlider {
  Q_OBJECT
 public:
  CZQMInplaceShutterSlider(QWidget* parent, CZQMCustomShutterSliderItem* owner);

 protected:
  void OnNewPosition(int position) override;
};

class CZQMInplaceFloatSlider : public CZQMInplaceSlider {
  Q_OBJECT
 public:
  CZQMInplaceFloatSlider(QWidget* parent, CZQMCustomFloatValueSliderItem* owner);

 protected:
  void OnNewPosition(int position) override;
};
