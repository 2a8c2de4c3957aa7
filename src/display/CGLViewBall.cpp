// The arcball's OpenGL side: its rotation onto the current matrix, and its
// outline or constraint circles drawn over the 3-D view.
#include <GL/gl.h>
#include <GL/glu.h>

#include "calib3d/CBallController.h"

// The rotation is multiplied on the right of the current matrix, so vertices are turned first and
// the transforms already there apply afterwards.
void CBallController::ApplyRotation() const {
  const matrix4 r = GetRotationMatrix();
  glMultMatrixf(r.m);
}

void CBallController::Draw() {
  glMatrixMode(GL_PROJECTION);
  // With both matrices at identity the outline is drawn straight in the -1 to 1 range of the
  // viewport, whatever camera the view has set.
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  if (ballList == 0) {
    ballList = glGenLists(1);
    if (ballList) {
      GLUquadric* q = gluNewQuadric();
      glNewList(ballList, GL_COMPILE);
      if (q) {
        gluQuadricDrawStyle(q, GLU_LINE);
        gluQuadricNormals(q, GLU_NONE);
        // Equal inner and outer radii collapse the disk into a plain circle of 24 segments.
        gluDisk(q, radius, radius, 24, 1);
      }
      glEndList();
      if (q) gluDeleteQuadric(q);
    }
  }
  glPushAttrib(GL_CURRENT_BIT | GL_POLYGON_STIPPLE_BIT | GL_PIXEL_MODE_BIT | GL_LIGHTING_BIT |
               GL_DEPTH_BUFFER_BIT | GL_ACCUM_BUFFER_BIT | GL_VIEWPORT_BIT | GL_ENABLE_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  if (drawConstraints && constraintSet != 0) {
    glColor3f(0.0f, 0.75f, 0.0f);
    if (constraintSet == 1) {
      glCallList(ballList);
      glBegin(GL_LINES);
      glVertex3f(-radius, 0.0f, 0.0f), glVertex3f(radius, 0.0f, 0.0f);
      glVertex3f(0.0f, -radius, 0.0f), glVertex3f(0.0f, radius, 0.0f);
      glEnd();
    } else {
      glMultMatrixf(bodyOrientation.m);
      glCallList(ballList);
      // The turns add up: the circle lies first in the body's xy plane, then in xz, then in yz.
      glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
      glCallList(ballList);
      glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
      glCallList(ballList);
    }
  } else if (showBallWhileDragging) {
    glColor3fv(ballColour);
    glCallList(ballList);
  }
  glPopAttrib();
  // The attribute stack does not hold the matrix mode, so GL_MODELVIEW is what the caller finds
  // selected afterwards.
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}
