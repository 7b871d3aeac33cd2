// The drawing surface the domain's review and error views draw on. The
// domain geometry does not link the drawing layer: the layer (or a test)
// implements this interface over a display list, and
// DomainView::for_problem, registered at start-up, gives the job's review
// drawing.
#pragma once

#include <cstdint>
#include <memory>

#include "control/pde_data_fwd.h"

struct DPoint2;

class DomainView {
 public:
  virtual ~DomainView() = default;
  // Pen and text state.
  virtual void set_pen_color(int colour) = 0;
  virtual void set_font(double size, int style, int angle) = 0;
  virtual void set_text_align(double h, double v) = 0;
  virtual void set_text_color(int colour) = 0;
  // Strokes and texts in world coordinates.
  virtual void line_xy(double x1, double y1, double x2, double y2) = 0;
  virtual void arc_polyline(const DPoint2& start, double a, double b, double start_angle,
                            double sweep, double max_len, double rotation) = 0;
  virtual void text_xy(const char* text, double x, double y) = 0;
  // Frames: the margins set to a box, plain axes, a labelled frame.
  virtual void set_frame_margins(double x0, double y0, double x1, double y1) = 0;
  virtual void axes() = 0;
  virtual void frame(double x0, double y0, double x1, double y1, const char* xtitle,
                     const char* ytitle) = 0;
  // Page text at a page position (the review titles).
  virtual void page_text(const char* text, double x, double y) = 0;
  // Whole-view operations: maximise, choose the data list, show.
  virtual void explode() = 0;
  virtual void select_list(int n) = 0;
  virtual void swap_redraw() = 0;
  // Palette indices.
  virtual int default_colour() const = 0;
  virtual int feature_colour() const = 0;
  virtual int mark_colour() const = 0;
  // PlotStyle::level_color(style, region, region count).
  virtual int level_colour(int32_t region, int32_t regions) const = 0;

  // A view over the job's review drawing of problem (new, the caller owns
  // it), from the registered factory; null when none is registered or the
  // problem has no drawing (nothing is drawn, the pauses still happen).
  using Factory = DomainView* (*)(ProblemHandle problem);
  static Factory factory;
  static std::unique_ptr<DomainView> for_problem(ProblemHandle problem);
};
