// CGLPane: the docking pane "3D View", host of the one CGLView that the main
// frame, the settings and the 3-D property pane reach through GetGLView().
#pragma once

#include "display/CGLView.h"
#include "framelib/ZorvPane.h"

class CGLPane : public CZorvPane {
  Q_OBJECT

 public:
  static constexpr unsigned kPaneId = 33244;
  CGLPane() : CZorvPane(kPaneId) { setWindowTitle(GetTitle()); }
  ~CGLPane() override;

  void OnPaneNotify(CZorvPane*, int, intptr_t) override {}
  QString GetTitle() const override { return QStringLiteral("3D View"); }
  QSize GetDefaultSize() const override { return QSize(500, 420); }
  void SetView(QWidget* view) override;
  QWidget* CreateClientWnd(QWidget* parent) override;
  CGLView* View() const { return m_view; }

 private:
  CGLView* m_view = nullptr;
};
