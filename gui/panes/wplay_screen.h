// DcReplayTarget: a replay drawn on a toolkit device context (a paint,
// memory or printer DC). Pens, brushes and fonts are built here from the
// replay's descriptions; OpenGL ops go to the current OpenGL context.
//
// WPlayList::replay and replay1 (declared with the record in
// drawing/wplay_list.h) draw through this target.
#pragma once

#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/pen.h>

#include <string>
#include <vector>

#include "gui/panes/wplay_gl.h"

class DcReplayTarget : public GlReplayTarget {
 public:
  // kToolkit draws every shape through the device context, one call each.
  // kOwnPixels (taken only on screen and memory DCs without a transform)
  // sets the pixels of thin solid lines, rectangles and convex polygons
  // filled in the pen's colour itself, the pixels the toolkit's unsmoothed
  // drawing of each gives, and hands them over in few blits; the rest goes
  // to the toolkit.
  enum class Mode { kOwnPixels, kToolkit };
  explicit DcReplayTarget(wxDC& dc, Mode mode = Mode::kOwnPixels);
  ~DcReplayTarget() override;
  DcReplayTarget(const DcReplayTarget&) = delete;
  DcReplayTarget& operator=(const DcReplayTarget&) = delete;

  void set_pen(const ReplayPen& pen) override;
  void set_brush(const ReplayBrush& brush) override;
  void set_font(const ReplayFont& font) override;
  void set_text_colour(ReplayColour colour, bool opaque_background) override;
  void line(int x0, int y0, int x1, int y1) override;
  void rectangle(int x, int y, int width, int height) override;
  void polyline(const LPointVector& points) override;
  void polygon(const LPointVector& points) override;
  void text_extent(const char* text, int& width, int& height) override;
  void text(const char* text, int x, int y) override;
  void rotated_text(const char* text, int x, int y, double degrees) override;
  void clip(int x, int y, int width, int height) override;
  void unclip() override;
  void flush() override;

 private:
  wxDC& dc_;
  wxGraphicsContext* gc_ = nullptr;
  wxAntialiasMode antialias_ = wxANTIALIAS_DEFAULT;
  bool has_pen_ = false, has_brush_ = false;
  ReplayPen last_pen_;
  ReplayBrush last_brush_;
  wxPen pen_;
  wxBrush fill_{*wxBLACK, wxBRUSHSTYLE_SOLID};
  wxBrush outline_{*wxBLACK, wxBRUSHSTYLE_TRANSPARENT};
  wxFont font_;
  std::vector<wxPoint> points_;
  // Texts are converted once per call; the last one is kept, since a print
  // measures and then draws the same text.
  std::string last_text_;
  wxString last_string_;
  bool extent_known_ = false;
  int extent_w_ = 0, extent_h_ = 0;
  const wxString& convert(const char* text);
  void take_points(const LPointVector& points);

  // ---- own pixels ----
  // A layer over the DC: 0 is untouched, else 0xFFrrggbb. What is in it
  // is later than what the DC holds, so it goes to the DC before anything
  // the toolkit draws over it (settle) and at the end.
  bool own_ = false;
  // Once the toolkit draws the rest of a list (settle_shape), the lines of
  // one pen go to it together: one stroke costs about as much as a hundred
  // segments in it. Not before: the toolkit fills a one-pixel gap between
  // the lines of one stroke, so the picture would depend on the batching.
  bool batch_ = false;
  std::vector<wxPoint2DDouble> line_from_, line_to_;
  int width_ = 0, height_ = 0;
  int clip_x0_ = 0, clip_y0_ = 0, clip_x1_ = 0, clip_y1_ = 0;  // inclusive
  int dirty_x0_ = 0, dirty_y0_ = 0, dirty_x1_ = -1, dirty_y1_ = -1;
  std::vector<uint32_t> layer_;
  bool borrowed_ = false;
  void take_layer();
  bool dc_pen_set_ = false, dc_brush_set_ = false;  // the DC holds last_pen_/last_brush_
  bool thin_pen() const;
  void use_pen_on_dc();
  void use_brush_on_dc();
  void stroke_batch();
  void settle(int x0, int y0, int x1, int y1);
  void settle_all();
  void settle_shape(int x0, int y0, int x1, int y1);
  int shape_settles_ = 0, own_shapes_ = 0;
  void mark(int x0, int y0, int x1, int y1);
  void put(int x, int y, uint32_t c);
  void own_segment(int x0, int y0, int x1, int y1, uint32_t c);
  struct Crossing {    // of a polygon's edge with a row
    int64_t num, den;  // x = num / den, den > 0
    double x;
  };
  std::vector<Crossing> crossings_;
  template <class F>
  void scan_segment(int x0, int y0, int x1, int y1, F&& f);
  bool outline_near_bound();
  void own_fill(const std::vector<wxPoint>& pts, uint32_t c);
  void points_box(int& x0, int& y0, int& x1, int& y1) const;
};
