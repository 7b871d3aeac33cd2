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
  explicit DcReplayTarget(wxDC& dc);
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
  // Lines of one pen are drawn together: one stroke costs the toolkit about
  // as much as a hundred segments in it.
  wxGraphicsContext* gc_ = nullptr;
  std::vector<wxPoint2DDouble> line_from_, line_to_;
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
  const wxString& convert(const char* text);
  void take_points(const LPointVector& points);
};
