// GlReplayTarget: the OpenGL ops of a replay as immediate-mode calls into
// the OpenGL context that is current; the 2-D ops draw nothing. The device
// context's target (wplay_screen.h) draws its 2-D ops itself and sends the
// OpenGL ops here, so one list may hold both.
#pragma once

#include "gui/panes/replay_target.h"

class GlReplayTarget : public ReplayTarget {
 public:
  void set_pen(const ReplayPen&) override {}
  void set_brush(const ReplayBrush&) override {}
  void set_font(const ReplayFont&) override {}
  void set_text_colour(ReplayColour, bool) override {}
  void line(int, int, int, int) override {}
  void rectangle(int, int, int, int) override {}
  void polyline(const LPointVector&) override {}
  void polygon(const LPointVector&) override {}
  void text_extent(const char*, int& width, int& height) override { width = height = 0; }
  void text(const char*, int, int) override {}
  void rotated_text(const char*, int, int, double) override {}
  void clip(int, int, int, int) override {}
  void unclip() override {}

  void gl_begin(uint32_t primitive) override;
  void gl_end() override;
  void gl_line_width(int width) override;
  void gl_color4(float r, float g, float b, float a) override;
  void gl_color3(ReplayColour colour) override;
  void gl_vertex(float x, float y, float z) override;

  // Closes a glBegin that a failed replay left open, so the context takes
  // the next picture's calls.
  void finish();

 private:
  bool open_ = false;
};
