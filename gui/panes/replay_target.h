// ReplayTarget: what a display-list replay draws on. The replay
// (WPlayList::replay_to, wplay_screen.cpp) reads the ops, keeps the pen,
// brush, font and text state and hands the results here already in
// pixels; the targets only draw. DcReplayTarget draws on a toolkit device
// context, GlReplayTarget issues the OpenGL ops into the current context;
// tests record the calls.
//
// All calls come from the GUI thread.
#pragma once

#include <cstdint>

#include "containers/point_vectors.h"

struct ReplayColour {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const ReplayColour& o) const {
    return red == o.red && green == o.green && blue == o.blue;
  }
};

enum class ReplayDash : uint8_t { kSolid, kLongDash, kShortDash, kDotDash };

struct ReplayPen {
  int width = 1;  // pixels
  ReplayDash dash = ReplayDash::kSolid;
  ReplayColour colour;
};

struct ReplayBrush {
  ReplayColour colour;
  bool transparent = false;  // the outline brush of unfilled rectangles
};

enum class ReplayFamily : uint8_t { kSwiss, kRoman, kTeletype };

struct ReplayFont {
  ReplayFamily family = ReplayFamily::kSwiss;
  bool italic = false;
  bool bold = false;
  int pixel_height = 1;
};

class ReplayTarget {
 public:
  virtual ~ReplayTarget() = default;

  // ---- 2-D ----
  virtual void set_pen(const ReplayPen& pen) = 0;
  virtual void set_brush(const ReplayBrush& brush) = 0;
  virtual void set_font(const ReplayFont& font) = 0;
  virtual void set_text_colour(ReplayColour colour, bool opaque_background) = 0;
  virtual void line(int x0, int y0, int x1, int y1) = 0;
  virtual void rectangle(int x, int y, int width, int height) = 0;
  // 1-based points; never called with none.
  virtual void polyline(const LPointVector& points) = 0;
  virtual void polygon(const LPointVector& points) = 0;
  // text in the locale's multibyte encoding.
  virtual void text_extent(const char* text, int& width, int& height) = 0;
  virtual void text(const char* text, int x, int y) = 0;
  virtual void rotated_text(const char* text, int x, int y, double degrees) = 0;
  // Intersects the clip with the rectangle, as device contexts do.
  virtual void clip(int x, int y, int width, int height) = 0;
  virtual void unclip() = 0;
  // The end of a list: whatever the target holds back is drawn.
  virtual void flush() {}

  // ---- OpenGL ----
  virtual void gl_begin(uint32_t primitive) = 0;
  virtual void gl_end() = 0;
  virtual void gl_line_width(int width) = 0;
  virtual void gl_color4(float r, float g, float b, float a) = 0;
  virtual void gl_color3(ReplayColour colour) = 0;
  virtual void gl_vertex(float x, float y, float z) = 0;
};
