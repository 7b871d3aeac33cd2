/*
 * Forwards the drawing calls of the DomainView interface to an FDrawing, so that code in geometry
 * can draw without knowing the drawing classes. Registration stores make_view as the factory; each
 * call of the factory wraps the problem's status drawing in a new view. The view keeps no state
 * beyond its reference to that drawing.
 */
#include "plots/domain_drawing_view.h"

#include "containers/points.h"
#include "control/pde_data.h"
#include "drawing/drawing.h"
#include "drawing/palette.h"
#include "drawing/plot_style.h"
#include "geometry/domain_view.h"
#include "numerics/rect.h"

namespace {

class DrawingDomainView : public DomainView {
 public:
  explicit DrawingDomainView(FDrawing& drawing) : d(drawing) {}
  void set_pen_color(int c) override { d.set_pen_color(c); }
  void set_font(double size, int style, int angle) override { d.set_font(size, style, angle); }
  void set_text_align(double h, double v) override { d.set_text_align(h, v); }
  void set_text_color(int c) override { d.set_text_color(c, 0); }
  void line_xy(double x1, double y1, double x2, double y2) override { d.line_xy(x1, y1, x2, y2); }
  void arc_polyline(const DPoint2& start, double a, double b, double start_angle, double sweep,
                    double max_len, double rotation) override {
    d.arc_polyline(start, a, b, start_angle, sweep, max_len, rotation);
  }
  void text_xy(const char* t, double x, double y) override { d.text_xy(t, x, y); }
  void set_frame_margins(double x0, double y0, double x1, double y1) override {
    d.set_frame_margins(DRect2{x0, y0, x1, y1}, 0, true);
  }
  void axes() override { d.axes(nullptr, nullptr); }
  void frame(double x0, double y0, double x1, double y1, const char* xtitle,
             const char* ytitle) override {
    d.frame(DRect2{x0, y0, x1, y1}, 0, true, xtitle, ytitle);
  }
  // The review captions go in the title place of the page.
  void page_text(const char* t, double, double) override { d.title(t); }
  void explode() override { d.explode(); }
  void select_list(int n) override { d.select_list(n); }
  void swap_redraw() override { d.swap_redraw(); }
  // The colour roles are looked up in the program palette at each call, so nothing is cached here
  // that a palette change would leave stale.
  int default_colour() const override { return program_palette().pen(Palette::kBlue); }
  int feature_colour() const override { return program_palette().pen(Palette::kGreen); }
  int mark_colour() const override { return program_palette().pen(Palette::kRed); }
  int level_colour(int32_t region, int32_t regions) const override {
    return PlotStyle::level_color(d.style, region, regions);
  }

 private:
  // Borrowed: the drawing must outlive the view, and deleting the view leaves it alone.
  FDrawing& d;
};

// A null handle, a handle to no problem and a problem without a status drawing all give null, so
// the result must be tested before use.
DomainView* make_view(ProblemHandle problem) {
  PDEData* p = problem ? *problem : nullptr;
  if (!p || !p->status_drawing) return nullptr;
  return new DrawingDomainView(*p->status_drawing);
}

}  // namespace

void register_domain_drawing_view() { DomainView::factory = make_view; }
