// A shown grid with an owner that records every notification and, for each,
// what the handler saw of the item at that moment.
#pragma once

#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "framelib/ZQMPropertyGrid.h"

namespace test {

struct GridNote {
  int code;
  intptr_t lParam;
  QString seen;  // what the probe read in the handler
};

class RecordingOwner : public CZQMPropertyGridNotifyTarget {
 public:
  void OnGridNotify(int code, intptr_t lParam) override {
    notes.push_back({code, lParam, probe ? probe() : QString()});
    if (onNotify) onNotify(code, lParam);
  }
  int Count(int code) const {
    int n = 0;
    for (const GridNote& g : notes) n += g.code == code;
    return n;
  }
  std::vector<QString> Seen(int code) const {
    std::vector<QString> out;
    for (const GridNote& g : notes)
      if (g.code == code) out.push_back(g.seen);
    return out;
  }
  std::vector<GridNote> notes;
  std::function<QString()> probe;
  std::function<void(int, intptr_t)> onNotify;
};

// A grid 400 x 300 on the offscreen screen with one expanded category.
struct ShownGrid {
  ShownGrid() {
    grid = std::make_unique<CZQMPropertyGrid>();
    grid->SetOwner(&owner);
    grid->resize(400, 300);
    grid->show();
    category = grid->AddCategory(QStringLiteral("Settings"));
    category->Expand();
  }
  template <class T>
  T* Add(T* item, uint32_t id = 0) {
    item->SetID(id);
    category->AddChildItem(item);
    return item;
  }
  QWidget* Viewport() const { return grid->GetView()->viewport(); }
  // Draws the grid now, so that rows place their in-place controls.
  void Paint() const {
    QApplication::processEvents();
    Viewport()->repaint();
  }
  void Click(const QPoint& p) const { QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, p); }
  void Press(const QPoint& p) const { QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, p); }
  void Release(const QPoint& p) const { QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, p); }
  void DoubleClickOnly(const QPoint& p) const {
    QMouseEvent e(QEvent::MouseButtonDblClick, p, Viewport()->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(Viewport(), &e);
  }
  void Key(int key) const { QTest::keyClick(grid->GetView(), Qt::Key(key)); }

  RecordingOwner owner;
  std::unique_ptr<CZQMPropertyGrid> grid;
  CZQMPropertyGridCategory* category = nullptr;
};

}  // namespace test
