/*
 * Shows a slider inside a selected, editable row and converts between thumb positions and row
 * values. OnSelect creates the slider and places its thumb from PositionOfValue; OnDeselect and
 * the destructor discard it. In the other direction, valueChanged leads to OnNewPosition, which
 * asks the row for ValueAtPosition and hands the result to the row's setter, and that notifies the
 * owner. Placement and range changes block the slider's signals, so they do not come back as
 * edits.
 */
#include "panes/ZQMSliderItems.h"

#include <QFontMetrics>
#include <cmath>

namespace {

// An absolute tolerance, far below the tables' smallest gap of 0.01, so a value cannot match two
// entries.
constexpr float kTableTolerance = 0.00001f;

// Entries must stay ascending: PositionOfValue compares neighbours and SetMaximum scans down from
// the top.
constexpr std::array<float, 23> kExposureTable = {0.032f, 0.1f, 0.2f,  0.3f,  0.5f,  1,    2,    3,
                                                  5,      10,   20,    30,    50,    100,  200,  300,
                                                  500,    1000, 2000,  3000,  5000,  10000, 20000};
constexpr std::array<float, 15> kFactorTable = {0.05f, 0.06f, 0.07f, 0.08f, 0.09f, 0.1f, 0.2f, 0.3f,
                                                0.4f,  0.5f,  0.6f,  0.7f,  0.8f,  0.9f, 1.0f};

// Where a row's slider goes: the value area right of room for the value
// text ("XXXXXXX" in the grid's font, plus 2 pixels). Empty when no room is left.
QRect SliderRect(CZQMCustomGridItem* item) {
  QWidget* window = item->GetGridWindow();
  if (!window) return QRect();
  QRect r = item->GetValueRect();
  const int textWidth = QFontMetrics(window->font()).horizontalAdvance(QStringLiteral("XXXXXXX"));
  r.setLeft(r.left() + textWidth + 2);
  // Callers test isNull, which is true only when width and height are both 0, so a rectangle
  // squeezed to a negative width has to be replaced by a null one.
  return r.width() > 0 && r.height() > 0 ? r : QRect();
}

QColor ItemBackground(CZQMCustomGridItem* item) {
  CZQMPropertyGrid* grid = item->GetGrid();
  return grid ? grid->GetPaintColors().ItemBackColor() : QColor(Qt::white);
}

void DestroySlider(QPointer<CZQMInplaceSlider>& slider) {
  if (!slider) return;
  // It may be the sender of the notification that led here.
  slider->hide();
  // Deletion waits for the event loop because the slider's own signal may still be on the call
  // stack. The pointer is cleared at once, so the next OnSelect builds a new slider.
  slider->deleteLater();
  slider = nullptr;
}

// Zero and negative values have no logarithm and are treated as 1, which gives 0.
float LogOf(float v) { return std::log(v <= 0 ? 1.0f : v); }

}  // namespace

// ---- in-place slider ----

CZQMInplaceSlider::CZQMInplaceSlider(QWidget* parent, CZQMCustomSliderItem* owner)
    : CZQMInplaceSlider(parent, owner, 0) {}

// The unnamed int only tells this constructor apart from the public one; the derived sliders use
// it to pass their own row kinds.
CZQMInplaceSlider::CZQMInplaceSlider(QWidget* parent, CZQMPropertyGridItem* owner, int)
    : QSlider(Qt::Horizontal, parent), m_pOwner(owner) {
  setTickPosition(QSlider::TicksBelow);
  // Without this the Window colour set by SetBackgroundColor would not be filled in behind the
  // slider.
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QSlider::valueChanged, this, [this](int position) {
    if (position == m_nLastPos) return;
    // Recorded before the call, so that no member of the slider is needed once the owner has been
    // notified.
    m_nLastPos = position;
    OnNewPosition(position);  // may delete the owner; nothing of it is used after
  });
}

void CZQMInplaceSlider::PlaceThumb(int position) {
  const QSignalBlocker block(this);
  setValue(position);
  // Read back because setValue clamps to the range: with 0 to 1000, a request for 1200 is
  // remembered as 1000.
  m_nLastPos = value();
}

void CZQMInplaceSlider::SetBackgroundColor(const QColor& color) {
  if (color == m_backColor) return;
  m_backColor = color;
  QPalette p = palette();
  p.setColor(QPalette::Window, color);
  setPalette(p);
}

void CZQMInplaceSlider::OnNewPosition(int position) {
  auto* item = static_cast<CZQMCustomSliderItem*>(m_pOwner);
  // Fetched before the setter runs, since the notification may delete the item.
  QWidget* window = item->GetGridWindow();
  item->SetFloatValue(item->ValueAtPosition(position));
  if (window) window->update();
}

CZQMInplaceShutterSlider::CZQMInplaceShutterSlider(QWidget* parent, CZQMCustomShutterSliderItem* owner)
    : CZQMInplaceSlider(parent, owner, 0) {}

void CZQMInplaceShutterSlider::OnNewPosition(int position) {
  auto* item = static_cast<CZQMCustomShutterSliderItem*>(GetOwner());
  QWidget* window = item->GetGridWindow();
  item->SetValue(item->ValueAtPosition(position));
  if (window) window->update();
}

CZQMInplaceFloatSlider::CZQMInplaceFloatSlider(QWidget* parent, CZQMCustomFloatValueSliderItem* owner)
    : CZQMInplaceSlider(parent, owner, 0) {}

void CZQMInplaceFloatSlider::OnNewPosition(int position) {
  auto* item = static_cast<CZQMCustomFloatValueSliderItem*>(GetOwner());
  QWidget* window = item->GetGridWindow();
  item->SetValue(item->ValueAtPosition(position));
  if (window) window->update();
}

// ---- continuous slider row ----

CZQMCustomSliderItem::CZQMCustomSliderItem(const QString& caption, float minimum, float maximum, bool logarithmic)
    : CZQMCustomGridItem(caption), m_bLog(logarithmic) {
  SetFlags(0);
  SetFloatRange(minimum, maximum);
}

CZQMCustomSliderItem::~CZQMCustomSliderItem() { DestroySlider(m_pSlider); }

void CZQMCustomSliderItem::SetRange(int minimum, int maximum) {
  m_nMin = minimum;
  m_nMax = maximum;
  if (m_pSlider) {
    // A narrower range can clamp the current position and emit valueChanged, which would be taken
    // for a user's move.
    const QSignalBlocker block(m_pSlider.data());
    m_pSlider->setRange(minimum, maximum);
  }
}

void CZQMCustomSliderItem::SetPageSize(int page) {
  m_nPage = page;
  if (m_pSlider) {
    m_pSlider->setPageStep(page);
    m_pSlider->setTickInterval(page);
  }
}

// Keeps the limits on the internal scale: a logarithmic 1 to 1000 is stored as 0 to about 6.908.
// The current value and an existing thumb are left as they are.
void CZQMCustomSliderItem::SetFloatRange(float minimum, float maximum) {
  m_fMin = m_bLog ? LogOf(minimum) : minimum;
  m_fMax = m_bLog ? LogOf(maximum) : maximum;
  m_fSpan = m_fMax - m_fMin;
}

float CZQMCustomSliderItem::Scaled(float value) const { return m_bLog ? LogOf(value) : value; }

// Stores the value on the internal scale and does not move the thumb. For the shutter row the
// value is an exponent: 7 gives "1/128 s", as does -7, and the cap of 30 keeps the shift within an
// int. A logarithmic row prints the value passed in, not its logarithm. Notification comes last,
// when the state is complete.
void CZQMCustomSliderItem::SetFloatValue(float value) {
  m_fValue = Scaled(value);
  QString text;
  if (GetID() == kShutterExponentId)
    text = QString::asprintf("1/%d s", 1 << std::min(30, int(std::fabs(m_fValue))));
  else if (m_bLog)
    text = QString::asprintf("%.0f", double(value));
  else if (m_bIntegerDisplay)
    text = QString::asprintf("%.0f", double(m_fValue));
  else
    text = QString::asprintf("%.1f", double(m_fValue));
  OnValueChanged(text);
}

// Undoes Scaled, except that a logarithmic row given zero or less returns 1.
float CZQMCustomSliderItem::GetFloatValue() const { return m_bLog ? std::exp(m_fValue) : m_fValue; }

// With positions 0 to 1000 and values 0 to 50, position 500 gives 25. On a logarithmic 1 to 1000
// scale it gives exp(3.454), about 31.6.
float CZQMCustomSliderItem::ValueAtPosition(int position) const {
  const int span = m_nMax - m_nMin;
  // A zero span has one position: the minimum.
  const float scaled = span == 0 ? m_fMin : float(position) * m_fSpan / float(span);
  return m_bLog ? std::exp(scaled) : scaled;
}

// Fractions are dropped: with positions 0 to 1000 and values 0 to 3, the value 1 stands at 333.
// The zero-span test prevents a division by zero.
int CZQMCustomSliderItem::PositionOfValue() const {
  if (m_fSpan == 0) return m_nMin;
  return int(std::trunc(m_fValue * float(m_nMax - m_nMin) / m_fSpan));
}

void CZQMCustomSliderItem::SetPos(int position) {
  if (m_pSlider) m_pSlider->setValue(position);
}

void CZQMCustomSliderItem::OnSelect() {
  CZQMCustomGridItem::OnSelect();
  if (m_bReadOnly) return;
  const QRect r = SliderRect(this);
  if (r.isNull()) return;
  if (!m_pSlider) {
    m_pSlider = new CZQMInplaceSlider(GetGridWindow(), this);
    m_pSlider->hide();
    const QSignalBlocker block(m_pSlider.data());
    m_pSlider->setRange(m_nMin, m_nMax);
    m_pSlider->setPageStep(m_nPage);
    m_pSlider->setTickInterval(m_nPage);
  }
  m_pSlider->SetBackgroundColor(ItemBackground(this));
  // Must follow the range setup, because setValue clamps to the range in force.
  m_pSlider->PlaceThumb(PositionOfValue());
  m_pSlider->setGeometry(r);
  m_pSlider->show();
}

void CZQMCustomSliderItem::OnDeselect() {
  CZQMCustomGridItem::OnDeselect();
  DestroySlider(m_pSlider);
}

void CZQMCustomSliderItem::SetVisible(bool visible) {
  CZQMCustomGridItem::SetVisible(visible);
  if (!visible && m_pSlider) m_pSlider->hide();
  if (visible && m_pSlider) OnIndexChanged();
}

void CZQMCustomSliderItem::OnIndexChanged() {
  if (!m_pSlider) return;
  const QRect r = SliderRect(this);
  if (r.isNull()) {
    // Hidden rather than destroyed, so a later call can show it again once there is room.
    m_pSlider->hide();
    return;
  }
  m_pSlider->setGeometry(r);
  m_pSlider->show();
}

// ---- table rows ----

template <int N>
CZQMTableSliderItem<N>::CZQMTableSliderItem(const QString& caption, const std::array<float, N>& table)
    : CZQMCustomGridItem(caption), m_table(table), m_fMax(table[N - 1]) {
  SetFlags(0);
}

template <int N>
CZQMTableSliderItem<N>::~CZQMTableSliderItem() {
  DestroySlider(m_pSlider);
}

// Keeps the value exactly as given, without snapping it to a table entry.
template <int N>
void CZQMTableSliderItem<N>::SetValue(float value) {
  m_fValue = value;
  OnValueChanged(FormatValue(value));
}

template <int N>
float CZQMTableSliderItem<N>::ValueAtPosition(int position) const {
  // The top position yields the maximum, not the table entry there; with a maximum of 400,
  // position 16 gives 400 although the entry is 500.
  if (position >= m_nHighest) return m_fMax;
  return m_table[size_t(std::max(0, position))];
}

template <int N>
int CZQMTableSliderItem<N>::PositionOfValue() const {
  const float v = m_fValue;
  // At or above the maximum: the highest position, also when the maximum
  // lies above the last entry.
  if (v >= m_fMax - kTableTolerance) return m_nHighest;
  if (std::fabs(v - m_table[size_t(m_nHighest)]) < kTableTolerance) return m_nHighest;
  for (int i = 0; i < m_nHighest; ++i) {
    // An entry itself stands at its own position.
    if (std::fabs(v - m_table[size_t(i)]) < kTableTolerance) return i;
    // A value between two entries takes the upper one's position: 250 lies between 200 (14) and
    // 300 (15) and stands at 15.
    if (m_table[size_t(i)] < v && v < m_table[size_t(i) + 1]) return std::min(i + 1, m_nHighest);
  }
  // Reached by values below the first entry, such as the initial 0.
  return 0;
}

template <int N>
void CZQMTableSliderItem<N>::OnSelect() {
  CZQMCustomGridItem::OnSelect();
  if (m_bReadOnly) return;
  const QRect r = SliderRect(this);
  if (r.isNull()) return;
  if (!m_pSlider) {
    // The table size selects the row kind, and the discarded branch is not instantiated, so its
    // cast need not compile. Another table size would need its own branch.
    if constexpr (N == 23)
      m_pSlider = new CZQMInplaceShutterSlider(GetGridWindow(), static_cast<CZQMCustomShutterSliderItem*>(this));
    else
      m_pSlider = new CZQMInplaceFloatSlider(GetGridWindow(), static_cast<CZQMCustomFloatValueSliderItem*>(this));
    m_pSlider->hide();
    m_pSlider->setTickInterval(1);
  }
  {
    const QSignalBlocker block(m_pSlider.data());
    // Repeated on each selection because SetMaximum changes m_nHighest without touching an
    // existing slider.
    m_pSlider->setRange(0, m_nHighest);
    m_pSlider->setPageStep(1);
  }
  m_pSlider->SetBackgroundColor(ItemBackground(this));
  m_pSlider->PlaceThumb(PositionOfValue());
  m_pSlider->setGeometry(r);
  m_pSlider->show();
}

template <int N>
void CZQMTableSliderItem<N>::OnDeselect() {
  CZQMCustomGridItem::OnDeselect();
  DestroySlider(m_pSlider);
}

template <int N>
void CZQMTableSliderItem<N>::SetVisible(bool visible) {
  CZQMCustomGridItem::SetVisible(visible);
  if (!visible && m_pSlider) m_pSlider->hide();
  if (visible && m_pSlider) OnIndexChanged();
}

template <int N>
void CZQMTableSliderItem<N>::OnIndexChanged() {
  if (!m_pSlider) return;
  const QRect r = SliderRect(this);
  if (r.isNull()) {
    m_pSlider->hide();
    return;
  }
  m_pSlider->setGeometry(r);
  m_pSlider->show();
}

// The member definitions live here, so each table size in use must be instantiated here to link.
template class CZQMTableSliderItem<23>;
template class CZQMTableSliderItem<15>;

// ---- shutter and factor rows ----

CZQMCustomShutterSliderItem::CZQMCustomShutterSliderItem(const QString& caption)
    : CZQMTableSliderItem<23>(caption, kExposureTable) {}

// Finds the last entry not above the maximum and makes the next position the highest: 400 stops at
// 300 (15), so the highest is 16. A maximum above the whole table keeps position 22, and one below
// the first entry leaves only position 0.
void CZQMCustomShutterSliderItem::SetMaximum(float value) {
  m_fMax = value;
  int i = int(m_table.size()) - 1;
  while (i >= 0 && m_table[size_t(i)] > value) --i;
  m_nHighest = std::clamp(i + 1, 0, int(m_table.size()) - 1);
}

QString CZQMCustomShutterSliderItem::FormatValue(float value) const { return QString::asprintf("%.3f", double(value)); }

CZQMCustomFloatValueSliderItem::CZQMCustomFloatValueSliderItem(const QString& caption)
    : CZQMTableSliderItem<15>(caption, kFactorTable) {}

QString CZQMCustomFloatValueSliderItem::FormatValue(float value) const {
  return QString::asprintf("%.2f", double(value));
}
