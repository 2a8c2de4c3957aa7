// CVideoPane: the docking pane "Video %d" of one source, hosting its
// CVideoView. With at least two sources and more than one camera of the
// configured kind it has the per-source recording toolbar (shown only
// while the program works from cameras).
#pragma once

#include <QSize>

#include "framelib/ZorvPane.h"

class CVideoView;
class ZQD3DSurface;

class CVideoPane : public CZorvPane {
  Q_OBJECT
 public:
  CVideoPane(unsigned paneId, int slot);
  ~CVideoPane() override;
  QString GetTitle() const override;
  QSize GetDefaultSize() const override { return QSize(500, 420); }
  QWidget* CreateClientWnd(QWidget* parent) override;
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;

  CVideoView* View() const { return m_view; }
  ZQD3DSurface* Surface() const;
  int GetSlot() const { return m_slot; }
  // Whether a pane of this program gets the recording toolbar.
  static bool WantsToolBar();
  // The toolbar follows the source mode (cameras only).
  void UpdateToolBarVisibility();

 private:
  int m_slot;
  CVideoView* m_view = nullptr;
};
