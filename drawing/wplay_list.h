// WPlayList: replays display lists onto a page of W x H pixels. It maps
// list coordinates to pixels (with each list's area and zoom window),
// keeps the replay state (current point, colours, pen, font, alignment)
// and writes the operations as Encapsulated PostScript or SVG.
//
// Use: construct with the page size and base pen width, then export_eps or
// export_svg with a page list whose areas the caller has laid out
// (PageList::set_page_layout) and restores afterwards. An operation the
// format cannot express raises a TRAP (category 1); the file is closed and
// left incomplete. A file that cannot be created is reported through the
// window services ("EPS file create failed!", "SVG file create failed!")
// and nothing is written.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/bstring.h"
#include "containers/point_vectors.h"
#include "containers/svector.h"
#include "drawing/page_list.h"
#include "drawing/palette.h"
#include "numerics/rect.h"

// The screen replay's types live with the window parts.
class wxDC;
class ReplayTarget;
struct DBounds;

class WPlayList {
 public:
  WPlayList(int width, int height, int base_pen_width);
  ~WPlayList();
  WPlayList(const WPlayList&) = delete;
  WPlayList& operator=(const WPlayList&) = delete;

  // name + ".eps" / name + ".svg": the header, the replay of each of the
  // four written lists that has display blocks, the trailer.
  void export_eps(const BString& name, PageList* pages);
  void export_svg(const BString& name, PageList* pages);

  // The pixel mapping of the list's area and zoom window for this page;
  // stored in the replayer and in the list.
  void set_area(DrawList* list);
  // A list point in pixels (y downwards), clamped to the device range (the
  // page and its size again on every side); a coordinate that is not finite
  // is TRAP "Bad Drawlist".
  LPoint to_pixels(float x, float y) const;
  // A list rectangle (x0, y0, x1, y1) as left, top, right, bottom pixels.
  LRect rect_to_pixels(const float r[4]) const;
  // The list points clipped to the visible window, in pixels, into the
  // pixel work vector (see the clipping rule in the .cpp).
  void points_to_pixels(const SPointVector& pts);
  // Pen units to pixels: max(1, int(w * unit)).
  int pen_pixels(int width) const;
  // The text alignment just read: TRAP "Bad Drawlist" when not finite,
  // else limited to a few text sizes, so the pixel offsets stay integers.
  void check_alignment();

  bool eps_header(const char* path);
  void eps_trailer();
  void eps_color(int index);
  void replay_eps(DrawList* list);
  bool svg_header(const char* path);
  void svg_trailer();
  void replay_svg(DrawList* list);

  // Fields, in order.
  uint8_t base_pen = 1;
  int32_t page_w = 0, page_h = 0;
  int32_t x_offset = 0, y_bottom = 0, x_scale = 0, y_scale = 0;
  float win_x0 = 0, win_y0 = 0, win_x1 = 1, win_y1 = 1;
  int32_t area_left = 0, area_top = 0, area_right = 0, area_bottom = 0;
  SPointVector list_points;
  LPointVector pixel_points;
  SVector floats;
  SPoint4Vector vertices;
  BString text;
  float align_a = 0, align_v = 0, text_cos = 1, text_sin = 0;
  uint16_t pen_index = 0, text_index = 0, fill_index = 0, last_color = 0;
  uint16_t pen_width = 1, pen_style = 0;
  uint16_t font = 0, text_angle = 0, font_pixels = 1, font_style = 0;
  uint8_t rotated = 0;
  float pen_rgb[3] = {0, 0, 0}, text_rgb[3] = {0, 0, 0};
  float pen_unit = 1, font_size = 1;
  const Palette* palette = nullptr;
  FILE* eps = nullptr;
  FILE* svg = nullptr;
  uint8_t stroke_pending = 0;

  // ---- screen replay (gui/panes/wplay_screen.cpp, kx_gui_replay) ----
  struct ScreenState {};
  WPlayList(int width, int height, int pen_width, ScreenState);
  // The state of one screen, print or bitmap picture: polygons filled.
  static WPlayList screen_init(int width, int height, int pen_width);
  // Nothing for an absent or empty list; otherwise replay1.
  void replay(DrawList* list, wxDC& dc, bool clip);
  // One list onto dc, GUI thread only; with clip nothing is drawn outside
  // the list's area. Damaged lists end in TRAP "Bad Drawlist".
  void replay1(DrawList* list, wxDC& dc, bool clip);
  // The same onto any target (the device context's, OpenGL, tests').
  void replay_to(DrawList* list, ReplayTarget& target, bool clip);
  // The box of the list's DLglBoundBox op; box untouched without one.
  static void get_bound_box(DrawList* list, DBounds& box);
  uint8_t fill_polygons = 0;
  // ---- end of the screen replay block ----

 private:
  void reset_state();
  // The four written lists of pages replayed into the open file, then the
  // trailer; an error on the way closes the file.
  void replay_pages(FILE*& file, PageList* pages, void (WPlayList::*replay)(DrawList*),
                    void (WPlayList::*trailer)());
  // EPS path state: a path with a current point is open (after M or L).
  bool path_open_ = false;
  SPoint current_{0, 0};
  void eps_flush();
  void eps_point(const char* format, LPoint p);
  void eps_move_if_needed();
  void set_font_word(uint32_t w);
  // The pen, brush and colour operations both writers read alike: updates
  // the pen and fill indices and returns true for one of them; width
  // receives a new pen width in pen units, or -1 when the operation sets
  // none.
  bool colour_op(uint32_t op, DrawList* l, uint32_t n, int& width);
  // Clips a-b to the visible window: 0 inside, 1 start moved, 2 end moved,
  // 3 both, 4 wholly outside.
  int clip(SPoint& ca, SPoint& cb, SPoint a, SPoint b) const;
  uint32_t rgb(int index) const;
};

// Shared by the two writers: skips what is left of a payload of n words
// after `used` (TRAP "Bad Drawlist" when n < used); the name in the "Illegal EPS ..." and "Illegal SVG ..."
// messages of an operation the formats cannot express (null for one whose
// payload is skipped).
void skip_rest(DrawList* l, uint32_t n, uint32_t used);
const char* wplay_unsupported_name(uint32_t op);
