// The screen replay of display lists: the op loop onto a ReplayTarget, the
// device context's target, and the bounding-box scan.
#include "gui/panes/wplay_screen.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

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
        f.family = font == 1   ? ReplayFamily::kRoman
                   : font == 2 ? ReplayFamily::kTeletype
                               : ReplayFamily::kSwiss;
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

uint32_t packed(ReplayColour c) {
  return 0xFF000000u | (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue;
}

// Floor of a / b for b > 0.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Beyond this the exact side tests below could overflow; such shapes go to
// the toolkit, as before.
constexpr int kOwnLimit = 1 << 20;

bool within_limit(int v) {
  return v > -kOwnLimit && v < kOwnLimit;
}

// Every turn of the closed outline the same way (straight runs allowed),
// going round once: x turns back at most twice.
bool convex(const std::vector<wxPoint>& p) {
  const size_t n = p.size();
  int sign = 0, x_turns = 0, x_dir = 0;
  for (size_t k = 0; k < n; ++k) {
    const int d = p[(k + 1) % n].x - p[k].x;
    if (d == 0) continue;
    const int s = d > 0 ? 1 : -1;
    if (x_dir != 0 && s != x_dir) ++x_turns;
    x_dir = s;
  }
  for (size_t k = 0; k < n && x_dir != 0; ++k) {  // the turn back to the first run
    const int d = p[(k + 1) % n].x - p[k].x;
    if (d == 0) continue;
    if ((d > 0 ? 1 : -1) != x_dir) ++x_turns;
    break;
  }
  if (x_turns > 2) return false;
  for (size_t k = 0; k < n; ++k) {
    const wxPoint& a = p[k];
    const wxPoint& b = p[(k + 1) % n];
    const wxPoint& c = p[(k + 2) % n];
    const int64_t cross = static_cast<int64_t>(b.x - a.x) * (c.y - b.y) -
                          static_cast<int64_t>(b.y - a.y) * (c.x - b.x);
    if (cross == 0) continue;
    const int s = cross > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  return true;
}

// The toolkit offsets a thin line by half a pixel and strokes it with a
// half-pixel offset either side, rounded to 1/256 pixel; a pixel is drawn
// when its sample point lies inside. This is that offset, to the left of the
// line's direction, in 1/256 pixel.
void stroke_offset(int64_t dx, int64_t dy, int64_t& ox, int64_t& oy) {
  double sx = static_cast<double>(dx), sy = static_cast<double>(dy);
  // Normalised twice, as the toolkit does under its half-pixel shift.
  for (int pass = 0; pass < 2; ++pass) {
    const double m = std::hypot(sx, sy);
    sx /= m;
    sy /= m;
  }
  ox = std::llrint(-sy * 0.5 * 256);
  oy = std::llrint(sx * 0.5 * 256);
}

// The layer's memory, kept between replays (all zero when not lent) up to
// kLayerKept pixels: a new layer of a pane's size costs more in page faults
// than its drawing.
constexpr int64_t kLayerMost = int64_t{1} << 24, kLayerKept = int64_t{1} << 22;

struct LayerStore {
  std::vector<uint32_t> pixels;
  bool lent = false;
};

LayerStore& layer_store() {
  static LayerStore store;
  return store;
}

}  // namespace

void DcReplayTarget::take_layer() {
  const size_t n = static_cast<size_t>(width_) * height_;
  LayerStore& store = layer_store();
  if (!store.lent) {
    store.lent = true;
    borrowed_ = true;
    layer_.swap(store.pixels);
  }
  if (layer_.size() != n) layer_.assign(n, 0);
}

DcReplayTarget::DcReplayTarget(wxDC& dc, Mode mode) : dc_(dc) {
  // The lists hold whole pixels: drawn without smoothing, lines stay one
  // pixel wide and the filled cells of a plot meet without seams.
  gc_ = dc_.GetGraphicsContext();
  if (gc_) {
    antialias_ = gc_->GetAntialiasMode();
    gc_->SetAntialiasMode(wxANTIALIAS_NONE);
  }
  if (mode != Mode::kOwnPixels || gc_ == nullptr) return;
  // Printers and transformed DCs keep the toolkit's drawing.
  if (dynamic_cast<wxMemoryDC*>(&dc) == nullptr && dynamic_cast<wxWindowDC*>(&dc) == nullptr)
    return;
  double ux = 0, uy = 0, lx = 0, ly = 0;
  dc.GetUserScale(&ux, &uy);
  dc.GetLogicalScale(&lx, &ly);
  if (ux != 1 || uy != 1 || lx != 1 || ly != 1 || dc.GetLogicalOrigin() != wxPoint(0, 0) ||
      dc.GetDeviceOrigin() != wxPoint(0, 0) || dc.GetLogicalFunction() != wxCOPY ||
      dc.GetContentScaleFactor() != 1 || dc.GetLayoutDirection() == wxLayout_RightToLeft)
    return;
  if (dc.CanUseTransformMatrix() && !dc.GetTransformMatrix().IsIdentity()) return;
  dc.GetSize(&width_, &height_);
  // Past this a layer costs more memory than the picture is worth.
  if (width_ <= 0 || height_ <= 0 || static_cast<int64_t>(width_) * height_ > kLayerMost) return;
  own_ = true;
  clip_x0_ = clip_y0_ = 0;
  clip_x1_ = width_ - 1;
  clip_y1_ = height_ - 1;
  wxRect r;
  if (dc.GetClippingBox(r)) {
    clip_x0_ = std::max(clip_x0_, r.x);
    clip_y0_ = std::max(clip_y0_, r.y);
    clip_x1_ = std::min(clip_x1_, r.x + r.width - 1);
    clip_y1_ = std::min(clip_y1_, r.y + r.height - 1);
  }
}

DcReplayTarget::~DcReplayTarget() {
  // A replay that ended in an error keeps what it drew, as the toolkit's
  // drawing did; the layer goes back empty.
  flush();
  if (gc_) gc_->SetAntialiasMode(antialias_);
  if (!borrowed_) return;
  if (static_cast<int64_t>(layer_.size()) > kLayerKept) std::vector<uint32_t>().swap(layer_);
  layer_.swap(layer_store().pixels);
  layer_store().lent = false;
}

void DcReplayTarget::flush() {
  stroke_batch();
  settle_all();
}

void DcReplayTarget::stroke_batch() {
  if (line_from_.empty()) return;
  gc_->StrokeLines(line_from_.size(), line_from_.data(), line_to_.data());
  line_from_.clear();
  line_to_.clear();
}

bool DcReplayTarget::thin_pen() const {
  return own_ && has_pen_ && last_pen_.width <= 1 && last_pen_.dash == ReplayDash::kSolid;
}

void DcReplayTarget::use_pen_on_dc() {
  if (dc_pen_set_ || !has_pen_) return;
  pen_ = wxPen(to_wx(last_pen_.colour), last_pen_.width, to_wx(last_pen_.dash));
  dc_.SetPen(pen_);
  dc_pen_set_ = true;
}

void DcReplayTarget::use_brush_on_dc() {
  if (dc_brush_set_ || !has_brush_) return;
  wxBrush& brush = last_brush_.transparent ? outline_ : fill_;
  if (!last_brush_.transparent) brush.SetColour(to_wx(last_brush_.colour));
  dc_.SetBrush(brush);
  dc_brush_set_ = true;
}

void DcReplayTarget::mark(int x0, int y0, int x1, int y1) {
  if (layer_.empty()) take_layer();
  x0 = std::max(x0, clip_x0_);
  y0 = std::max(y0, clip_y0_);
  x1 = std::min(x1, clip_x1_);
  y1 = std::min(y1, clip_y1_);
  if (x1 < x0 || y1 < y0) return;
  if (dirty_x1_ < dirty_x0_) {
    dirty_x0_ = x0;
    dirty_y0_ = y0;
    dirty_x1_ = x1;
    dirty_y1_ = y1;
    return;
  }
  dirty_x0_ = std::min(dirty_x0_, x0);
  dirty_y0_ = std::min(dirty_y0_, y0);
  dirty_x1_ = std::max(dirty_x1_, x1);
  dirty_y1_ = std::max(dirty_y1_, y1);
}

inline void DcReplayTarget::put(int x, int y, uint32_t c) {
  if (x < clip_x0_ || x > clip_x1_ || y < clip_y0_ || y > clip_y1_) return;
  layer_[static_cast<size_t>(y) * width_ + x] = c;
}

// Before a shape the toolkit draws. Lists that mix such shapes with our
// own all through would cost a blit each: once they are many, the toolkit
// draws the rest, with the lines of one pen stroked together.
void DcReplayTarget::settle_shape(int x0, int y0, int x1, int y1) {
  if (dirty_x1_ < dirty_x0_) return;
  if (x1 < dirty_x0_ || x0 > dirty_x1_ || y1 < dirty_y0_ || y0 > dirty_y1_) return;
  if (++shape_settles_ > 64 && 4 * shape_settles_ > own_shapes_) {
    settle_all();
    own_ = false;
    batch_ = true;
    return;
  }
  settle(x0, y0, x1, y1);
}

void DcReplayTarget::settle_all() {
  settle(dirty_x0_, dirty_y0_, dirty_x1_, dirty_y1_);
}

// Hands the layer's pixels inside the box to the DC in one blit.
void DcReplayTarget::settle(int x0, int y0, int x1, int y1) {
  if (dirty_x1_ < dirty_x0_) return;
  const bool whole = x0 <= dirty_x0_ && y0 <= dirty_y0_ && x1 >= dirty_x1_ && y1 >= dirty_y1_;
  x0 = std::max(x0, dirty_x0_);
  y0 = std::max(y0, dirty_y0_);
  x1 = std::min(x1, dirty_x1_);
  y1 = std::min(y1, dirty_y1_);
  if (whole) dirty_x1_ = dirty_x0_ - 1;
  if (x1 < x0 || y1 < y0) return;
  const int w = x1 - x0 + 1, h = y1 - y0 + 1;
  wxImage img(w, h, false);
  img.SetAlpha();
  unsigned char* rgb = img.GetData();
  unsigned char* alpha = img.GetAlpha();
  bool any = false;
  for (int y = y0; y <= y1; ++y) {
    uint32_t* row = layer_.data() + static_cast<size_t>(y) * width_;
    for (int x = x0; x <= x1; ++x, rgb += 3, ++alpha) {
      const uint32_t c = row[x];
      if (c == 0) {
        *alpha = 0;
        rgb[0] = rgb[1] = rgb[2] = 0;
        continue;
      }
      row[x] = 0;
      any = true;
      *alpha = 255;
      rgb[0] = static_cast<unsigned char>(c >> 16);
      rgb[1] = static_cast<unsigned char>(c >> 8);
      rgb[2] = static_cast<unsigned char>(c);
    }
  }
  if (!any) return;
  const wxGraphicsBitmap bitmap = gc_->CreateBitmapFromImage(img);
  gc_->DrawBitmap(bitmap, x0, y0, w, h);
  dc_.CalcBoundingBox(x0, y0);
  dc_.CalcBoundingBox(x1 + 1, y1 + 1);
}

// One thin line with its end pixels, as the toolkit strokes it: the pixels
// sampled between the two rounded offset lines, from the first end to the
// second.
void DcReplayTarget::own_segment(int x0, int y0, int x1, int y1, uint32_t c) {
  ++own_shapes_;
  mark(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
  if (x0 == x1 || y0 == y1) {
    if (y0 == y1) {
      const int a = std::max(std::min(x0, x1), clip_x0_), b = std::min(std::max(x0, x1), clip_x1_);
      if (y0 < clip_y0_ || y0 > clip_y1_) return;
      uint32_t* row = layer_.data() + static_cast<size_t>(y0) * width_;
      for (int x = a; x <= b; ++x) row[x] = c;
    } else {
      const int a = std::max(std::min(y0, y1), clip_y0_), b = std::min(std::max(y0, y1), clip_y1_);
      for (int y = a; y <= b; ++y) put(x0, y, c);
    }
    return;
  }
  put(x0, y0, c);
  put(x1, y1, c);
  scan_segment(x0, y0, x1, y1, [&](uint32_t* pixel, int64_t, int64_t) {
    if (pixel) *pixel = c;
  });
}

// Calls f(pixel, left, right) for the pixels inside the clip near a
// diagonal line, pixel null for those whose sample is not between the side
// lines; left and right are the side tests, each the sample's distance
// from its side line times the line's length, in 1/256 pixel.
template <class F>
void DcReplayTarget::scan_segment(int x0, int y0, int x1, int y1, F&& f) {
  const int64_t dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  int64_t ox = 0, oy = 0;
  stroke_offset(dx, dy, ox, oy);
  const int64_t ady = dy < 0 ? -dy : dy;
  const double half = std::sqrt(static_cast<double>(len2)) / (2.0 * static_cast<double>(ady)) + 1;
  const int64_t b0 = std::max<int64_t>(std::min<int64_t>(0, dy), clip_y0_ - y0);
  const int64_t b1 = std::min<int64_t>(std::max<int64_t>(0, dy), clip_y1_ - y0);
  for (int64_t b = b0; b <= b1; ++b) {
    const double centre =
        static_cast<double>(b) * static_cast<double>(dx) / static_cast<double>(dy);
    const int64_t a0 = std::max({static_cast<int64_t>(std::floor(centre - half)),
                                 int64_t{clip_x0_} - x0, std::min<int64_t>(0, dx)});
    const int64_t a1 = std::min({static_cast<int64_t>(std::ceil(centre + half)),
                                 int64_t{clip_x1_} - x0, std::max<int64_t>(0, dx)});
    uint32_t* row = layer_.data() + static_cast<size_t>(y0 + b) * width_;
    for (int64_t a = a0; a <= a1; ++a) {
      const int64_t along = a * dx + b * dy;
      if (along < 0 || along > len2) continue;
      // The toolkit samples a pixel 1/256 right of and above its centre;
      // a sample on a side line counts when that line bounds it on the
      // right.
      const int64_t qx = 256 * a + 1, qy = 256 * b - 1;
      const int64_t left = dx * (qy - oy) - dy * (qx - ox);
      const int64_t right = dx * (qy + oy) - dy * (qx + ox);
      const bool in = (left < 0 || (left == 0 && dy < 0)) && (right > 0 || (right == 0 && dy > 0));
      f(in ? row + (x0 + a) : nullptr, left, right);
    }
  }
}

// Whether a sample near the first or the last edge of the outline of
// points_ lies within 4/256 pixel of a side line: there the toolkit's
// closed outline may differ from its single lines (the edges between keep
// to them).
bool DcReplayTarget::outline_near_bound() {
  if (layer_.empty()) take_layer();
  const size_t n = points_.size();
  const bool closed = points_[n - 1] == points_[0];
  const wxPoint* ends[2][2] = {
      {&points_[0], &points_[1]},
      {closed ? &points_[n - 2] : &points_[n - 1], &points_[closed ? n - 1 : 0]}};
  bool near = false;
  for (const auto& e : ends) {
    const wxPoint& p = *e[0];
    const wxPoint& q = *e[1];
    if (p.x == q.x || p.y == q.y) continue;
    const int64_t dx = q.x - p.x, dy = q.y - p.y;
    const int64_t bound = 4 * static_cast<int64_t>(std::ceil(std::hypot(double(dx), double(dy))));
    scan_segment(p.x, p.y, q.x, q.y, [&](uint32_t*, int64_t left, int64_t right) {
      if ((left < 0 ? -left : left) <= bound || (right < 0 ? -right : right) <= bound) near = true;
    });
    if (near) return true;
  }
  return false;
}

// The fill of a polygon by the even-odd rule: the pixels whose centres lie
// strictly inside. Centres on an edge are left to the outline drawn next.
void DcReplayTarget::own_fill(const std::vector<wxPoint>& pts, uint32_t c) {
  int x0, y0, x1, y1;
  points_box(x0, y0, x1, y1);
  mark(x0, y0, x1, y1);
  const int r0 = std::max(y0 + 1, clip_y0_), r1 = std::min(y1 - 1, clip_y1_);
  std::vector<Crossing>& xs = crossings_;
  const size_t n = pts.size();
  for (int j = r0; j <= r1; ++j) {
    xs.clear();
    for (size_t k = 0; k < n; ++k) {
      const wxPoint& p = pts[k];
      const wxPoint& q = pts[k + 1 == n ? 0 : k + 1];
      if ((p.y <= j) == (q.y <= j)) continue;
      int64_t num =
          static_cast<int64_t>(p.x) * (q.y - p.y) + static_cast<int64_t>(j - p.y) * (q.x - p.x);
      int64_t den = q.y - p.y;
      if (den < 0) {
        num = -num;
        den = -den;
      }
      xs.push_back({num, den, static_cast<double>(num) / static_cast<double>(den)});
    }
    std::sort(xs.begin(), xs.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    uint32_t* row = layer_.data() + static_cast<size_t>(j) * width_;
    for (size_t k = 0; k + 1 < xs.size(); k += 2) {
      // First centre right of the one crossing, last left of the other.
      const int64_t a = floor_div(xs[k].num, xs[k].den) + 1;
      const int64_t b = -floor_div(-xs[k + 1].num, xs[k + 1].den) - 1;
      const int64_t from = std::max<int64_t>(a, clip_x0_), to = std::min<int64_t>(b, clip_x1_);
      for (int64_t x = from; x <= to; ++x) row[x] = c;
    }
  }
}

void DcReplayTarget::points_box(int& x0, int& y0, int& x1, int& y1) const {
  x0 = x1 = points_[0].x;
  y0 = y1 = points_[0].y;
  for (const wxPoint& p : points_) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
}

void DcReplayTarget::set_pen(const ReplayPen& p) {
  // The toolkit rebuilds its own pen on every SetPen: a repeat is dropped,
  // and the DC gets the pen only when the toolkit draws with it.
  if (has_pen_ && p.width == last_pen_.width && p.dash == last_pen_.dash &&
      p.colour == last_pen_.colour)
    return;
  stroke_batch();
  has_pen_ = true;
  last_pen_ = p;
  dc_pen_set_ = false;
}

void DcReplayTarget::set_brush(const ReplayBrush& b) {
  if (has_brush_ && b.transparent == last_brush_.transparent &&
      (b.transparent || b.colour == last_brush_.colour))
    return;
  has_brush_ = true;
  last_brush_ = b;
  dc_brush_set_ = false;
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
  extent_known_ = false;
}

void DcReplayTarget::set_text_colour(ReplayColour c, bool opaque_background) {
  dc_.SetTextForeground(to_wx(c));
  dc_.SetBackgroundMode(opaque_background ? wxSOLID : wxTRANSPARENT);
}

void DcReplayTarget::line(int x0, int y0, int x1, int y1) {
  if (thin_pen() && within_limit(x0) && within_limit(y0) && within_limit(x1) && within_limit(y1)) {
    stroke_batch();
    own_segment(x0, y0, x1, y1, packed(last_pen_.colour));
    return;
  }
  const int m = last_pen_.width + 2;
  settle_shape(std::min(x0, x1) - m, std::min(y0, y1) - m, std::max(x0, x1) + m,
               std::max(y0, y1) + m);
  use_pen_on_dc();
  if (!batch_) {
    dc_.DrawLine(x0, y0, x1, y1);
    return;
  }
  line_from_.emplace_back(x0, y0);
  line_to_.emplace_back(x1, y1);
  dc_.CalcBoundingBox(x0, y0);
  dc_.CalcBoundingBox(x1, y1);
}

void DcReplayTarget::rectangle(int x, int y, int width, int height) {
  stroke_batch();
  if (thin_pen() && has_brush_ && width >= 2 && height >= 2 && within_limit(x) && within_limit(y) &&
      within_limit(x + width) && within_limit(y + height)) {
    // The outline on the outer pixels, the fill inside.
    const int x1 = x + width - 1, y1 = y + height - 1;
    const uint32_t pen = packed(last_pen_.colour);
    if (!last_brush_.transparent) {
      const uint32_t fill = packed(last_brush_.colour);
      mark(x + 1, y + 1, x1 - 1, y1 - 1);
      const int a = std::max(x + 1, clip_x0_), b = std::min(x1 - 1, clip_x1_);
      for (int j = std::max(y + 1, clip_y0_); j <= std::min(y1 - 1, clip_y1_); ++j) {
        uint32_t* row = layer_.data() + static_cast<size_t>(j) * width_;
        for (int i = a; i <= b; ++i) row[i] = fill;
      }
    }
    // Two outline pixels one apart in a row are joined by the toolkit.
    if (width == 3) own_segment(x + 1, y, x + 1, y1, pen);
    own_segment(x, y, x1, y, pen);
    own_segment(x, y1, x1, y1, pen);
    own_segment(x, y, x, y1, pen);
    own_segment(x1, y, x1, y1, pen);
    return;
  }
  const int m = last_pen_.width + 2;
  settle_shape(x - m, y - m, x + std::max(width, 0) + m, y + std::max(height, 0) + m);
  use_pen_on_dc();
  use_brush_on_dc();
  dc_.DrawRectangle(x, y, width, height);
}

void DcReplayTarget::take_points(const LPointVector& pts) {
  points_.resize(static_cast<size_t>(pts.len));
  for (int32_t i = 1; i <= pts.len; ++i) points_[i - 1] = wxPoint(pts.data[i].x, pts.data[i].y);
}

void DcReplayTarget::polyline(const LPointVector& pts) {
  stroke_batch();
  take_points(pts);
  int x0, y0, x1, y1;
  points_box(x0, y0, x1, y1);
  // Only a single segment: the toolkit joins the runs of a longer one
  // that lie one pixel apart in a row.
  if (thin_pen() && points_.size() == 2 && (x0 < x1 || y0 < y1) && within_limit(x0) &&
      within_limit(y0) && within_limit(x1) && within_limit(y1)) {
    own_segment(points_[0].x, points_[0].y, points_[1].x, points_[1].y, packed(last_pen_.colour));
    return;
  }
  const int m = last_pen_.width + 2;
  settle_shape(x0 - m, y0 - m, x1 + m, y1 + m);
  use_pen_on_dc();
  dc_.DrawLines(static_cast<int>(points_.size()), points_.data(), 0, 0);
}

void DcReplayTarget::polygon(const LPointVector& pts) {
  stroke_batch();
  take_points(pts);
  int x0, y0, x1, y1;
  points_box(x0, y0, x1, y1);
  // The toolkit joins the runs of one outline that lie one pixel apart in
  // a row: inside a convex polygon filled in the pen's colour that changes
  // nothing. Other polygons go to the toolkit.
  if (thin_pen() && has_brush_ && !last_brush_.transparent &&
      last_brush_.colour == last_pen_.colour && points_.size() >= 3 && (x0 < x1 || y0 < y1) &&
      within_limit(x0) && within_limit(y0) && within_limit(x1) && within_limit(y1) &&
      convex(points_) && !outline_near_bound()) {
    own_fill(points_, packed(last_brush_.colour));
    // The outline is the open path of the points, closed back to the first.
    const uint32_t pen = packed(last_pen_.colour);
    const size_t n = points_.size();
    for (size_t k = 0; k + 1 < n; ++k)
      own_segment(points_[k].x, points_[k].y, points_[k + 1].x, points_[k + 1].y, pen);
    if (points_[n - 1] != points_[0])
      own_segment(points_[n - 1].x, points_[n - 1].y, points_[0].x, points_[0].y, pen);
    return;
  }
  const int m = last_pen_.width + 2;
  settle_shape(x0 - m, y0 - m, x1 + m, y1 + m);
  use_pen_on_dc();
  use_brush_on_dc();
  dc_.DrawPolygon(static_cast<int>(points_.size()), points_.data(), 0, 0, wxODDEVEN_RULE);
}

const wxString& DcReplayTarget::convert(const char* text) {
  if (last_text_ != text) {
    last_text_ = text;
    extent_known_ = false;
    last_string_ = wxString(text, wxConvLibc);
  }
  return last_string_;
}

void DcReplayTarget::text_extent(const char* text, int& width, int& height) {
  // A print measures its text and then draws it, measuring again here.
  if (!extent_known_ || last_text_ != text) {
    wxCoord w = 0, h = 0;
    dc_.GetTextExtent(convert(text), &w, &h);
    extent_w_ = w;
    extent_h_ = h;
    extent_known_ = true;
  }
  width = extent_w_;
  height = extent_h_;
}

void DcReplayTarget::text(const char* text, int x, int y) {
  stroke_batch();
  if (dirty_x0_ <= dirty_x1_) {
    // Glyphs may reach a little past the text's box (italics, accents).
    int w = 0, h = 0;
    text_extent(text, w, h);
    settle(x - h, y - h, x + w + h, y + 2 * h);
  }
  dc_.DrawText(convert(text), x, y);
}

void DcReplayTarget::rotated_text(const char* text, int x, int y, double degrees) {
  stroke_batch();
  if (dirty_x0_ <= dirty_x1_) {
    int w = 0, h = 0;
    text_extent(text, w, h);
    const int r = w + 2 * h;
    settle(x - r, y - r, x + r, y + r);
  }
  dc_.DrawRotatedText(convert(text), x, y, degrees);
}

void DcReplayTarget::clip(int x, int y, int width, int height) {
  stroke_batch();
  settle_all();
  dc_.SetClippingRegion(x, y, width, height);
  // The DC intersects the clip with the one it has.
  const int64_t x1 = static_cast<int64_t>(x) + width - 1, y1 = static_cast<int64_t>(y) + height - 1;
  clip_x0_ = std::max(clip_x0_, x);
  clip_y0_ = std::max(clip_y0_, y);
  clip_x1_ = static_cast<int>(std::min<int64_t>(clip_x1_, x1));
  clip_y1_ = static_cast<int>(std::min<int64_t>(clip_y1_, y1));
}

void DcReplayTarget::unclip() {
  stroke_batch();
  settle_all();
  dc_.DestroyClippingRegion();
  clip_x0_ = clip_y0_ = 0;
  clip_x1_ = width_ - 1;
  clip_y1_ = height_ - 1;
}
