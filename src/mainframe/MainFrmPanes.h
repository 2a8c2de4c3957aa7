// The panes the main frame's factory makes itself: the video pane of a
// source and the stand-in pane of a pane whose own class is not built yet,
// with its id, title and default size, so that layouts stay whole.
#pragma once

#include <QSize>
#include <QString>

#include "display/ui/CVideoPane.h"
#include "framelib/ZorvPane.h"

// The video pane of a source is the display's CVideoPane (its CVideoView
// on the source's surface of the shared video window).
using CVideoSurfacePane = CVideoPane;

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
