/*
 * Sets up a four-column grid with one heading row, a numbering column at the side and a "#" label
 * over the corner where they meet. OnSetup builds all of this, and updateGeometries keeps the
 * label in place whenever the layout changes. Editing starts from a double click in the first
 * column.
 */
#include "framelib/UGBehavGrid.h"

#include <QHeaderView>
#include <QLabel>

namespace {
// Only two weights result: 700 and above gives bold, anything lower, such as the 2 used for the
// cells, gives thin.
QFont Tahoma(int weight) {
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(13);
  f.setWeight(weight >= 700 ? QFont::Bold : QFont::Thin);
  return f;
}
}  // namespace

void UGBehavGrid::OnSetup() {
  SetNumberCols(4);
  SetNumberRows(0);
  SetMultiSelectMode(false);
  SetDoubleBufferMode(true);
  SetTH_NumberRows(1);
  SetTH_Height(20);
  SetSH_NumberCols(1);
  SetSH_Width(20);
  CUGCell head = GetHeadingDefault();
  head.SetFont(Tahoma(700));
  head.SetBackColor(HeadingColor());
  SetHeadingDefault(head);
  ApplyHeadingDefault();
  if (!m_pCorner) m_pCorner = new QLabel(this);
  m_pCorner->setText(QStringLiteral("#"));
  m_pCorner->setAlignment(Qt::AlignCenter);
  m_pCorner->setFont(Tahoma(700));
  m_pCorner->setAutoFillBackground(true);
  QPalette p = m_pCorner->palette();
  p.setColor(QPalette::Window, HeadingColor());
  m_pCorner->setPalette(p);
  m_pCorner->show();
  // The label has just been created, so it is placed now instead of at the next layout change.
  updateGeometries();
  const char* titles[] = {"Name", "Color", "Code", "Button"};
  for (int c = 0; c < 4; ++c) QuickSetText(c, -1, QString::fromLatin1(titles[c]));
  CUGCell def = GetGridDefault();
  def.SetFont(Tahoma(2));
  SetGridDefault(def);
  // The grid base draws button cells itself: the registered type is its own.
  m_nButtonIndex = UGCellType::kButton;
}

void UGBehavGrid::OnDClicked(int col, int row, const QPoint&, bool) {
  if (col == 0 && row >= 0) StartEdit(0, row, 0);
}

int UGBehavGrid::OnCellTypeNotify(int, int, int, int, long) { return 1; }

int UGBehavGrid::OnEditFinish(int, int, CUGEdit*, const QString&, bool) { return 1; }

QString UGBehavGrid::CornerText() const { return m_pCorner ? m_pCorner->text() : QString(); }

void UGBehavGrid::updateGeometries() {
  CUGCtrl::updateGeometries();
  // The base class may lay itself out before OnSetup has made the label.
  if (!m_pCorner) return;
  const int f = frameWidth();
  // A hidden header counts as zero, which collapses the label.
  m_pCorner->setGeometry(f, f, verticalHeader()->isVisible() ? verticalHeader()->width() : 0,
                         horizontalHeader()->isVisible() ? horizontalHeader()->height() : 0);
  m_pCorner->raise();
}
