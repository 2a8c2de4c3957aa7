// Small helpers the source and global panes build their rows with.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>

#include "framelib/ZQMPropertyGrid.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMCustomGridItem.h"
#include "panes/ZQMSliderItems.h"

namespace paneitems {

// The source pane's highlighted rows, and where its window keeps its state.
inline const QColor kHighlight(198, 238, 255);
inline constexpr const char* kSourcePaneLocation = "PropWndRec";

// Appends item under parent with its id and description; highlighted rows
// are black on the pane's highlight colour.
template <class T>
T* Add(CZQMPropertyGridItem* parent, T* item, uint32_t id, const char* help, QColor highlight = QColor()) {
  item->SetID(id);
  item->SetDescription(QString::fromUtf8(help));
  if (highlight.isValid()) {
    item->SetTextColor(Qt::black);
    item->SetBackColor(highlight);
  }
  parent->AddChildItem(item);
  return item;
}

// A slider over positions lo..hi for the float range flo..fhi.
inline CZQMCustomSliderItem* Slider(const char* caption, int lo, int hi, float flo, float fhi, int page,
                                    bool integer = true) {
  auto* s = new CZQMCustomSliderItem(QString::fromUtf8(caption), flo, fhi, false);
  s->SetRange(lo, hi);
  s->SetPageSize(page);
  s->SetIntegerDisplay(integer);
  return s;
}

// A display-only row (no edit box, no buttons).
inline CZQMCustomGridItem* Plain(const char* caption) {
  auto* p = new CZQMCustomGridItem(QString::fromUtf8(caption));
  p->SetFlags(0);
  p->SetReadOnly(true);
  return p;
}

inline CZQMCustomEnumItem* Enum(const char* caption, std::initializer_list<const char*> choices) {
  auto* e = new CZQMCustomEnumItem(QString::fromUtf8(caption), 1);
  int v = 1;
  for (const char* c : choices) e->AddConstraint(QString::fromUtf8(c), v++);
  return e;
}

// Enabled or disabled by the row kind's own operation.
inline void EnableRow(CZQMPropertyGridItem* item, bool enable) {
  if (!item) return;
  if (auto* c = dynamic_cast<CZQMCustomGridItem*>(item))
    c->SetEnabled(enable);
  else if (auto* e = dynamic_cast<CZQMCustomEnumItem*>(item))
    e->SetEnabled(enable);
  else
    item->SetReadOnly(!enable);
}

inline void ShowRow(CZQMPropertyGridItem* item, bool show) {
  if (item) item->SetHidden(!show);
}

}  // namespace paneitems
