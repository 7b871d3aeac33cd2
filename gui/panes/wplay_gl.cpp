/*
 * Forwards replayed drawing calls to immediate-mode OpenGL, remembering whether a glBegin is still
 * open so that finish() can close it.
 */
#include "gui/panes/wplay_gl.h"

#include <GL/gl.h>

void GlReplayTarget::gl_begin(uint32_t primitive) {
  glBegin(static_cast<GLenum>(primitive));
  open_ = true;
}

void GlReplayTarget::gl_end() {
  glEnd();
  open_ = false;
}

void GlReplayTarget::gl_line_width(int width) {
  glLineWidth(static_cast<GLfloat>(width));
}

void GlReplayTarget::gl_color4(float r, float g, float b, float a) {
  glColor4f(r, g, b, a);
}

void GlReplayTarget::gl_color3(ReplayColour c) {
  // Also resets the current alpha to 1, replacing whatever gl_color4 set.
  glColor3ub(c.red, c.green, c.blue);
}

void GlReplayTarget::gl_vertex(float x, float y, float z) {
  glVertex3f(x, y, z);
}

void GlReplayTarget::finish() {
  // A replay ending mid-primitive would otherwise leave the context inside glBegin, where calls
  // such as glLineWidth raise GL_INVALID_OPERATION.
  if (open_) gl_end();
}
