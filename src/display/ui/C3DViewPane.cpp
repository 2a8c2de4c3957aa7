/*
 * Publishes the pane's CGLView through SetGLView and, on destruction, withdraws it only if it is
 * still the registered one.
 */
#include "display/ui/C3DViewPane.h"

CGLPane::~CGLPane() {
  if (m_view && GetGLView() == m_view) SetGLView(nullptr);
}

void CGLPane::SetView(QWidget* view) {
  CZorvPane::SetView(view);
  // A widget of another type casts to null, which then becomes the registered view.
  m_view = qobject_cast<CGLView*>(view);
  SetGLView(m_view);
}

QWidget* CGLPane::CreateClientWnd(QWidget* parent) {
  auto* view = new CGLView(parent);
  SetView(view);
  return view;
}
