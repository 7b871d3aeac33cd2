// The screen replay of display lists: the op loop onto a ReplayTarget, the
// device context's target, and the bounding-box scan.
#include "gui/panes/wplay_screen.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "control/global_data.h"
#include "control/pde_thread.h"
#include "drawing/draw_list.h"
#include "drawing/wplay_list.h"
#include "numerics/bounds.h"

namespace {

// A colour index outside the palette is drawn black, as the palette's own
// lookup and the file writers give it (sound lists use 0 for black).
ReplayColour palette_colour(const Palette& p, uint32_t index) {
  if (index < 1 || index > static_cast<uint32_t>(p.size())) return ReplayColour{};
  const uint32_t c = static_cast<uint32_t>(p.swapped.data[index]);  // red lowest
  return ReplayColour{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                      static_cast<uint8_t>(c >> 16)};
}

ReplayDash dash_of(uint32_t style) {
  switch (style) {
    case 1:
      return ReplayDash::kLongDash;
    case 2:
      return ReplayDash::kShortDash;
    case 3:
      return ReplayDash::kDotDash;
    default:
      return ReplayDash::kSolid;
  }
}

// b - a (+ extra) of two pixel coordinates, kept in range for pixel ops
// taken straight from a file.
int span(int32_t a, int32_t b, int extra = 0) {
  const int64_t d = static_cast<int64_t>(b) - a + extra;
  return static_cast<int>(std::clamp<int64_t>(d, INT_MIN, INT_MAX));
}

int32_t word_int(uint32_t w) {
  return static_cast<int32_t>(w);
}

}  // namespace

WPlayList::WPlayList(int width, int height, int pen_width, ScreenState)
    : WPlayList(width, height, pen_width) {
  fill_polygons = 1;
}

WPlayList WPlayList::screen_init(int width, int height, int pen_width) {
  return WPlayList(width, height, pen_width, ScreenState{});
}

void WPlayList::replay(DrawList* l, wxDC& dc, bool clip_area) {
  if (DrawList::is_empty(l)) return;
  replay1(l, dc, clip_area);
}

void WPlayList::replay1(DrawList* l, wxDC& dc, bool clip_area) {
  check_gui_thread("WPlayList::replay1");
  DcReplayTarget target(dc);
  replay_to(l, target, clip_area);
}

void WPlayList::replay_to(DrawList* l, ReplayTarget& t, bool clip_area) {
  if (DrawList::is_empty(l)) return;
  const bool timing = ms_timing();
  const uint32_t start = timing ? GlobalData::elapsed_ms(0) : 0;

  l->start_read();
  l->map_flags = 0;
  pen_style = 0xFFFF;  // -1: no style yet
  align_a = align_v = 0;
  text_cos = 1;
  text_sin = 0;
  rotated = 0;
  pen_index = text_index = 0xFFFF;
  set_area(l);
  pen_width = base_pen;
  pen_unit = static_cast<float>((std::max(page_w, page_h) + 0.499) / 1024);

  ReplayPen pen;
  pen.width = pen_pixels(base_pen);
  ReplayBrush fill;
  ReplayBrush outline;
  outline.transparent = true;
  if (clip_area) {
    t.unclip();
    t.clip(area_left, area_top, area_right - area_left, area_bottom - area_top);
  }
  int32_t cx = 0, cy = 0;
  auto map_rect = [&](LRect& p) {
    float r[4];
    l->get_rect(r);
    p = rect_to_pixels(r);
  };
  auto pixel_rect = [&](LRect& p) {
    uint32_t w[4];
    l->get_words4(w);
    p.x0 = word_int(w[0]);
    p.y0 = word_int(w[1]);
    p.x1 = word_int(w[2]);
    p.y1 = word_int(w[3]);
  };
  auto map_points = [&](uint32_t n) {
    l->get_points(n, list_points);
    pixel_points.resize(0, list_points.len);
    for (int32_t i = 1; i <= list_points.len; ++i)
      pixel_points.push(to_pixels(list_points.data[i].x, list_points.data[i].y));
  };
  auto vertex_colour = [&](float w) {
    // The palette index stored as a float; one that is not finite is damage.
    if (!std::isfinite(w)) TRAP("Bad Drawlist");
    if (!(w >= 1 && w < static_cast<float>(palette->size()) + 1)) return ReplayColour{};
    return palette_colour(*palette, static_cast<uint32_t>(w));
  };
  auto vertex_at = [&](uint32_t k) -> const SPoint4& {
    if (k < 1 || k > static_cast<uint32_t>(vertices.len)) TRAP("Bad Drawlist");
    return vertices.data[k];
  };

  uint32_t ops = 0, slow_count = 0, slow_sum = 0;
  for (;;) {
    const uint32_t op_start = timing ? GlobalData::elapsed_ms(0) : 0;
    uint32_t n;
    const uint32_t op = l->get_op(n);
    if (timing && ops == 0) write_log("FIRST REPLAY = %d ms\n", int(GlobalData::elapsed_ms(start)));
    if (op == DLend) break;
    ++ops;
    // Past the end the list reads zeros for ever: a count beyond what is
    // left can only be damage.
    if (!l->holds(n)) TRAP("Bad Drawlist");
    switch (op) {
      case DLpenwidthop: {
        const uint32_t w = l->get_word() & 0xFFFF;
        skip_rest(l, n, 1);
        if (w != pen_width) {
          pen.width = pen_pixels(static_cast<int>(w));
          pen_width = static_cast<uint16_t>(w);
        }
        break;
      }
      case DLpenstyleop: {
        const uint32_t s = l->get_word() & 0xFF;
        skip_rest(l, n, 1);
        if (s != 0) pen.width = 1;
        pen.dash = dash_of(s);
        pen_style = static_cast<uint16_t>(s);
        break;
      }
      case DLpencolorop: {
        const uint32_t k = l->get_word() & 0xFFFF;
        skip_rest(l, n, 1);
        pen.colour = palette_colour(*palette, k);
        pen_index = static_cast<uint16_t>(k);
        t.set_pen(pen);
        break;
      }
      case DLbrushcolorop: {
        const uint32_t k = l->get_word() & 0xFFFF;
        skip_rest(l, n, 1);
        fill.colour = palette_colour(*palette, k);
        fill_index = static_cast<uint16_t>(k);
        t.set_brush(fill);
        break;
      }
      case DLcolorop: {
        const uint32_t w = l->get_word();
        skip_rest(l, n, 1);
        pen.colour = palette_colour(*palette, w >> 16);
        fill.colour = palette_colour(*palette, w & 0xFFFF);
        pen_index = static_cast<uint16_t>(w >> 16);
        fill_index = static_cast<uint16_t>(w & 0xFFFF);
        t.set_pen(pen);
        t.set_brush(fill);
        break;
      }
      case DLcolorop6: {
        const uint32_t w = l->get_word();
        skip_rest(l, n, 1);
        const uint32_t k = w & 0xFFFF, s = (w >> 16) & 0xFF;
        uint32_t wd = w >> 24;
        if (wd == 0) wd = 1;
        // A dashed pen stays thin; the reset value (no style yet) is none.
        if (pen_style != 0 && pen_style != 0xFFFF) wd = 0;
        if (k != pen_index) {
          pen.colour = palette_colour(*palette, k);
          pen_index = static_cast<uint16_t>(k);
        }
        if (wd != pen_width) {
          pen.width = pen_pixels(static_cast<int>(wd));
          pen_width = static_cast<uint16_t>(wd);
        }
        if (s != pen_style) {
          pen.dash = dash_of(s);
          pen_style = static_cast<uint16_t>(s);
        }
        t.set_pen(pen);
        if (k != fill_index) {
          fill.colour = palette_colour(*palette, k);
          fill_index = static_cast<uint16_t>(k);
        }
        t.set_brush(fill);
        break;
      }
      case DLmove: {
        const float x = l->get_float(), y = l->get_float();
        skip_rest(l, n, 2);
        const LPoint p = to_pixels(x, y);
        cx = p.x;
        cy = p.y;
        break;
      }
      case DLmovep:
        cx = word_int(l->get_word());
        cy = word_int(l->get_word());
        skip_rest(l, n, 2);
        break;
      case DLdraw:
      case DLdrawp: {
        LPoint p;
        if (op == DLdraw) {
          const float x = l->get_float(), y = l->get_float();
          p = to_pixels(x, y);
        } else {
          p.x = word_int(l->get_word());
          p.y = word_int(l->get_word());
        }
        skip_rest(l, n, 2);
        t.line(cx, cy, p.x, p.y);
        cx = p.x;
        cy = p.y;
        break;
      }
      case DLline:
      case DLlinep: {
        LRect p;
        if (op == DLline) {
          float r[4];
          l->get_rect(r);
          const LPoint a = to_pixels(r[0], r[1]), b = to_pixels(r[2], r[3]);
          p = LRect{a.x, a.y, b.x, b.y};
        } else {
          pixel_rect(p);
        }
        skip_rest(l, n, 4);
        t.line(p.x0, p.y0, p.x1, p.y1);
        cx = p.x1;
        cy = p.y1;
        break;
      }
      case DLrect:
      case DLrectp:
      case DLrectfill:
      case DLrectfillp: {
        LRect p;
        if (op == DLrect || op == DLrectfill)
          map_rect(p);
        else
          pixel_rect(p);
        skip_rest(l, n, 4);
        t.set_brush(op == DLrect || op == DLrectp ? outline : fill);
        t.rectangle(p.x0, p.y0, span(p.x0, p.x1), span(p.y0, p.y1));
        break;
      }
      case DLpoly:
        map_points(n);
        if (pixel_points.len > 0) t.polyline(pixel_points);
        break;
      case DLpolyp:
        l->get_ipoints(n, pixel_points);
        if (pixel_points.len > 0) t.polyline(pixel_points);
        break;
      case DLpolyfill:
      case DLpolyfillp:
        if (!fill_polygons) {
          l->skip(n);
          break;
        }
        if (op == DLpolyfill)
          map_points(n);
        else
          l->get_ipoints(n, pixel_points);
        if (pixel_points.len > 0) {
          t.set_brush(fill);
          t.polygon(pixel_points);
        }
        break;
      case DLflood:
        TRAP("FLOOD NOT SUPPORTED");
      case DLgetimage:
        TRAP("GETIMAGE NOT SUPPORTED");
      case DLputimage:
        TRAP("PUTIMAGE NOT SUPPORTED");
      case DLprint: {
        if (n == 0) break;
        l->get_text(n, text);
        int w = 0, h = 0;
        t.text_extent(text.c_str(), w, h);
        int32_t x = cx, y = cy - h;
        if (align_a != 0 || align_v != 0) {
          const float fw = static_cast<float>(w), fh = static_cast<float>(h);
          const float lift = align_v * fh - fh;
          x = cx - static_cast<int32_t>(text_cos * align_a * fw) +
              static_cast<int32_t>(text_sin * lift);
          y = cy + static_cast<int32_t>(text_sin * align_a * fw) +
              static_cast<int32_t>(text_cos * lift);
        }
        if (rotated)
          t.rotated_text(text.c_str(), x, y, static_cast<double>(text_angle));
        else
          t.text(text.c_str(), x, y);
        break;
      }
      case DLclipwin:
      case DLclipwinp: {
        LRect p;
        if (op == DLclipwin)
          map_rect(p);
        else
          pixel_rect(p);
        skip_rest(l, n, 4);
        t.clip(p.x0, p.y0, span(p.x0, p.x1, 1), span(p.y0, p.y1, 1));
        break;
      }
      case DLunclip:
        l->skip(n);
        t.unclip();
        break;
      case DLtxfont: {
        const uint32_t w = l->get_word();
        skip_rest(l, n, 1);
        set_font_word(w);
        if (rotated) {
          const float rad = static_cast<float>(text_angle) * 0.017453292f;
          text_cos = std::cos(rad);
          text_sin = std::sin(rad);
        }
        ReplayFont f;
        f.family = font == 1 ? ReplayFamily::kRoman
                             : font == 2 ? ReplayFamily::kTeletype : ReplayFamily::kSwiss;
        f.italic = (font_style & 2) != 0;
        f.bold = (font_style & 4) != 0;
        f.pixel_height = font_pixels;
        t.set_font(f);
        break;
      }
      case DLtxcenter:
        align_a = l->get_float();
        align_v = l->get_float();
        skip_rest(l, n, 2);
        check_alignment();
        break;
      case DLtxcolor: {
        const uint32_t w = l->get_word();
        skip_rest(l, n, 1);
        const uint32_t k = w & 0xFFFF;
        t.set_text_colour(palette_colour(*palette, k), (w & 0x10000u) != 0);
        text_index = static_cast<uint16_t>(k);
        break;
      }
      case DLsetplotmap:
        l->map_flags = static_cast<uint16_t>(l->get_word());
        l->map_xmin = l->get_float();
        l->map_ymin = l->get_float();
        l->map_xrange = l->get_float();
        l->map_yrange = l->get_float();
        skip_rest(l, n, 5);
        break;
      case DLglBegin: {
        const uint32_t p = l->get_word();
        skip_rest(l, n, 1);
        t.gl_begin(p);
        break;
      }
      case DLglEnd:
        l->skip(n);
        t.gl_end();
        break;
      case DLglLineWidth: {
        const int32_t w = word_int(l->get_word());
        skip_rest(l, n, 1);
        t.gl_line_width(w);
        break;
      }
      case DLglColor4: {
        float c[4];
        l->get_rect(c);
        skip_rest(l, n, 4);
        t.gl_color4(c[0], c[1], c[2], c[3]);
        break;
      }
      case DLglLineList: {
        const uint32_t m = n / 3;
        for (uint32_t i = 0; i < m; ++i) {
          const float x = l->get_float(), y = l->get_float(), z = l->get_float();
          t.gl_vertex(x, y, z);
        }
        skip_rest(l, n, 3 * m);
        break;
      }
      case DLglColorIndexedVerts: {
        const uint32_t m = n / 4;
        l->get_vertices4(m, vertices);
        skip_rest(l, n, 4 * m);
        break;
      }
      case DLglVertIndexedCells: {
        const uint32_t m = n / 3;
        for (uint32_t i = 0; i < 3 * m; ++i) {
          const SPoint4& v = vertex_at(l->get_word());
          t.gl_color3(vertex_colour(v.w));
          t.gl_vertex(v.x, v.y, v.z);
        }
        skip_rest(l, n, 3 * m);
        break;
      }
      case DLglVertIndexedLines: {
        const uint32_t m = n / 2;
        for (uint32_t i = 0; i < 2 * m; ++i) {
          const SPoint4& v = vertex_at(l->get_word());
          t.gl_vertex(v.x, v.y, v.z);
        }
        skip_rest(l, n, 2 * m);
        break;
      }
      default:
        // Not drawn here (the box, the ops the drawing layer never sends to
        // the screen, opcodes of later versions): their payload is passed
        // over, or its words would be read as ops.
        l->skip(n);
        break;
    }
    if (timing) {
      const uint32_t d = GlobalData::elapsed_ms(op_start);
      if (d > 0) {
        char line[128];
        int at = std::snprintf(line, sizeof line, "#%d %s(%d) = %d ms ", int(ops), dl_op_name(op),
                               int(n), int(d));
        if (d > 10) {
          at += std::snprintf(line + at, sizeof line - at, "*");
          ++slow_count;
          slow_sum += d;
        }
        if (d > 100) at += std::snprintf(line + at, sizeof line - at, "*");
        write_log("%s\n", line);
      }
    }
  }
  t.flush();
  if (timing) {
    write_log("REPLAY %d OPS = %d MS\n", int(ops), int(GlobalData::elapsed_ms(start)));
    if (slow_sum != 0) write_log("main sum(%d) = %d\n", int(slow_count), int(slow_sum));
  }
}

void WPlayList::get_bound_box(DrawList* l, DBounds& box) {
  if (DrawList::is_empty(l)) return;
  struct Rewind {
    DrawList* l;
    ~Rewind() { l->start_read(); }
  } rewind{l};
  l->start_read();
  for (;;) {
    uint32_t n;
    const uint32_t op = l->get_op(n);
    if (op == DLend) break;
    if (op != DLglBoundBox) {
      l->skip(n);
      continue;
    }
    if (n != 6) Exec_Error("Drawlist DLglBoundBox Inconsistency!");
    if (!l->holds(6)) TRAP("Bad Drawlist");
    float v[6];
    for (float& f : v) {
      f = l->get_float();
      // The camera is placed from these: a box that is not finite is damage.
      if (!std::isfinite(f)) TRAP("Bad Drawlist");
    }
    box.box.x0 = v[0];
    box.box.x1 = v[1];
    box.box.y0 = v[2];
    box.box.y1 = v[3];
    box.box.z0 = v[4];
    box.box.z1 = v[5];
  }
}

// ---- the device context's target ----

namespace {

wxColour to_wx(ReplayColour c) {
  return wxColour(c.red, c.green, c.blue, wxALPHA_OPAQUE);
}

wxPenStyle to_wx(ReplayDash d) {
  switch (d) {
    case ReplayDash::kLongDash:
      return wxPENSTYLE_LONG_DASH;
    case ReplayDash::kShortDash:
      return wxPENSTYLE_SHORT_DASH;
    case ReplayDash::kDotDash:
      return wxPENSTYLE_DOT_DASH;
    default:
      return wxPENSTYLE_SOLID;
  }
}

}  // namespace

DcReplayTarget::DcReplayTarget(wxDC& dc) : dc_(dc) {
  // The lists hold whole pixels: drawn without smoothing, lines stay one
  // pixel wide and the filled cells of a plot meet without seams.
  gc_ = dc_.GetGraphicsContext();
  if (gc_) {
    antialias_ = gc_->GetAntialiasMode();
    gc_->SetAntialiasMode(wxANTIALIAS_NONE);
  }
}

DcReplayTarget::~DcReplayTarget() {
  if (gc_) gc_->SetAntialiasMode(antialias_);
}

void DcReplayTarget::flush() {
  if (line_from_.empty()) return;
  gc_->StrokeLines(line_from_.size(), line_from_.data(), line_to_.data());
  line_from_.clear();
  line_to_.clear();
}

void DcReplayTarget::set_pen(const ReplayPen& p) {
  // The toolkit rebuilds its own pen on every SetPen: a repeat is dropped.
  if (has_pen_ && p.width == last_pen_.width && p.dash == last_pen_.dash &&
      p.colour == last_pen_.colour)
    return;
  flush();
  has_pen_ = true;
  last_pen_ = p;
  pen_ = wxPen(to_wx(p.colour), p.width, to_wx(p.dash));
  dc_.SetPen(pen_);
}

void DcReplayTarget::set_brush(const ReplayBrush& b) {
  if (has_brush_ && b.transparent == last_brush_.transparent &&
      (b.transparent || b.colour == last_brush_.colour))
    return;
  has_brush_ = true;
  last_brush_ = b;
  wxBrush& brush = b.transparent ? outline_ : fill_;
  if (!b.transparent) brush.SetColour(to_wx(b.colour));
  dc_.SetBrush(brush);
}

void DcReplayTarget::set_font(const ReplayFont& f) {
  const wxFontFamily family = f.family == ReplayFamily::kRoman      ? wxFONTFAMILY_ROMAN
                              : f.family == ReplayFamily::kTeletype ? wxFONTFAMILY_TELETYPE
                                                                    : wxFONTFAMILY_SWISS;
  font_ = wxFont(10, family, f.italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL,
                 f.bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL, false, wxEmptyString,
                 wxFONTENCODING_DEFAULT);
  font_.SetPixelSize(wxSize(0, f.pixel_height));
  dc_.SetFont(font_);
}

void DcReplayTarget::set_text_colour(ReplayColour c, bool opaque_background) {
  dc_.SetTextForeground(to_wx(c));
  dc_.SetBackgroundMode(opaque_background ? wxSOLID : wxTRANSPARENT);
}

void DcReplayTarget::line(int x0, int y0, int x1, int y1) {
  if (gc_ == nullptr) {
    dc_.DrawLine(x0, y0, x1, y1);
    return;
  }
  line_from_.emplace_back(x0, y0);
  line_to_.emplace_back(x1, y1);
  dc_.CalcBoundingBox(x0, y0);
  dc_.CalcBoundingBox(x1, y1);
}

void DcReplayTarget::rectangle(int x, int y, int width, int height) {
  flush();
  dc_.DrawRectangle(x, y, width, height);
}

void DcReplayTarget::take_points(const LPointVector& pts) {
  points_.resize(static_cast<size_t>(pts.len));
  for (int32_t i = 1; i <= pts.len; ++i) points_[i - 1] = wxPoint(pts.data[i].x, pts.data[i].y);
}

void DcReplayTarget::polyline(const LPointVector& pts) {
  flush();
  take_points(pts);
  dc_.DrawLines(static_cast<int>(points_.size()), points_.data(), 0, 0);
}

void DcReplayTarget::polygon(const LPointVector& pts) {
  flush();
  take_points(pts);
  dc_.DrawPolygon(static_cast<int>(points_.size()), points_.data(), 0, 0, wxODDEVEN_RULE);
}

const wxString& DcReplayTarget::convert(const char* text) {
  if (last_text_ != text) {
    last_text_ = text;
    last_string_ = wxString(text, wxConvLibc);
  }
  return last_string_;
}

void DcReplayTarget::text_extent(const char* text, int& width, int& height) {
  wxCoord w = 0, h = 0;
  dc_.GetTextExtent(convert(text), &w, &h);
  width = w;
  height = h;
}

void DcReplayTarget::text(const char* text, int x, int y) {
  flush();
  dc_.DrawText(convert(text), x, y);
}

void DcReplayTarget::rotated_text(const char* text, int x, int y, double degrees) {
  flush();
  dc_.DrawRotatedText(convert(text), x, y, degrees);
}

void DcReplayTarget::clip(int x, int y, int width, int height) {
  flush();
  dc_.SetClippingRegion(x, y, width, height);
}

void DcReplayTarget::unclip() {
  flush();
  dc_.DestroyClippingRegion();
}
