// The panes the main frame's factory makes itself: the video pane of a
// source (the surface of the shared video window) and the stand-in pane of a
// pane whose own class is not built yet, with its id, title and default
// size, so that layouts stay whole.
#pragma once

#include <QSize>
#include <QString>

#include "framelib/ZorvPane.h"

class ZQD3DSurface;

class CVideoSurfacePane : public CZorvPane {
 public:
  CVideoSurfacePane(unsigned paneId, int slot);
  ~CVideoSurfacePane() override;
  QString GetTitle() const override;
  QSize GetDefaultSize() const override { return QSize(500, 420); }
  QWidget* CreateClientWnd(QWidget* parent) override;
  ZQD3DSurface* Surface() const { return m_surface; }
  int GetSlot() const { return m_slot; }

 private:
  int m_slot;
  ZQD3DSurface* m_surface = nullptr;
};

// Holds a pane's place until its own class replaces it; it hosts no window
// the open-pane queries know of, so they answer "no window".
class CStandInPane : public CZorvPane {
 public:
  CStandInPane(unsigned paneId, const QString& title, QSize defaultSize)
      : CZorvPane(paneId), m_title(title), m_size(defaultSize) {}
  QString GetTitle() const override { return m_title; }
  QSize GetDefaultSize() const override { return m_size; }
  QWidget* CreateClientWnd(QWidget* parent) override;

 private:
  QString m_title;
  QSize m_size;
};
