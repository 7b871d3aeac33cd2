#include "drawing/wplay_list.h"

#include <algorithm>
#include <cmath>

#include "base/rt_exception.h"

namespace {

// Closes the open file when a replay ends by an error (the file stays
// incomplete, but no descriptor is left behind).
struct CloseOnError {
  FILE*& file;
  bool done = false;
  ~CloseOnError() {
    if (!done && file) {
      std::fclose(file);
      file = nullptr;
    }
  }
};

}  // namespace

WPlayList::WPlayList(int width, int height, int base_pen_width)
    : base_pen(static_cast<uint8_t>(base_pen_width)),
      page_w(width),
      page_h(height),
      palette(&program_palette()) {
  pen_unit = (static_cast<float>(std::max(width, height)) + 0.499f) / 1024;
}

WPlayList::~WPlayList() {
  if (eps) std::fclose(eps);
  if (svg) std::fclose(svg);
}

void WPlayList::replay_pages(FILE*& file, PageList* pages, void (WPlayList::*replay)(DrawList*),
                             void (WPlayList::*trailer)()) {
  CloseOnError guard{file};
  for (int i = 1; i <= 4; ++i) {
    DrawList* l = pages ? pages->list(i) : nullptr;
    if (!DrawList::is_empty(l)) (this->*replay)(l);
  }
  (this->*trailer)();
  guard.done = true;
}

void WPlayList::reset_state() {
  const int black = palette->pen(Palette::kBlack);
  pen_index = fill_index = text_index = static_cast<uint16_t>(black);
  last_color = 0;
  align_a = align_v = 0;
  text_cos = 1;
  text_sin = 0;
  rotated = 0;
  text_angle = 0;
  stroke_pending = 0;
  path_open_ = false;
  current_ = SPoint{0, 0};
  pen_width = base_pen;
  pen_style = 0;
  font = 0;
  font_style = 0;
  font_size = 1;
  font_pixels = 1;
  for (int i = 0; i < 3; ++i) pen_rgb[i] = text_rgb[i] = 0;
}

void WPlayList::set_area(DrawList* l) {
  // Single precision throughout, each int() truncating, so pictures repeat
  // pixel for pixel with the screen replay.
  const float W = static_cast<float>(page_w), H = static_cast<float>(page_h);
  const ZoomBox& z = l->zoom;
  float xspan = (l->area_x1 - l->area_x0) * W;
  float yspan = (l->area_y1 - l->area_y0) * H;
  x_scale = static_cast<int32_t>(xspan * z.factor);
  y_scale = static_cast<int32_t>(z.factor * yspan);
  area_left = static_cast<int32_t>(l->area_x0 * W);
  area_bottom = static_cast<int32_t>((1 - l->area_y0) * H);
  area_top = area_bottom - static_cast<int32_t>(yspan);
  area_right = area_left + static_cast<int32_t>(xspan);
  x_offset = area_left - static_cast<int32_t>(static_cast<float>(x_scale) * z.origin_x);
  y_bottom = area_bottom + static_cast<int32_t>(static_cast<float>(y_scale) * z.origin_y);
  win_x0 = z.origin_x;
  win_y0 = z.origin_y;
  win_x1 = z.origin_x + z.size;
  win_y1 = z.origin_y + z.size;
  l->pixel_xoffset = x_offset;
  l->pixel_ybottom = y_bottom;
  l->pixel_xscale = x_scale;
  l->pixel_yscale = y_scale;
}

LPoint WPlayList::to_pixels(float x, float y) const {
  if (!std::isfinite(x) || !std::isfinite(y)) TRAP("Bad Drawlist");
  // A finite coordinate may still overflow the product: clamped below.
  float px = static_cast<float>(x_scale) * x, py = static_cast<float>(y_scale) * y;
  // Far outside the page is as good as the page's size outside it, and the
  // integer conversions below stay defined; points on the page keep the
  // screen's truncations exactly.
  const float extent = static_cast<float>(std::max({page_w, page_h, int32_t(1)}));
  auto device = [&](float v, int32_t offset) {
    return std::clamp(v, -extent - static_cast<float>(offset),
                      2 * extent - static_cast<float>(offset));
  };
  px = device(px, x_offset);
  py = -device(-py, y_bottom);
  return LPoint{static_cast<int32_t>(px) + x_offset, y_bottom - static_cast<int32_t>(py)};
}

LRect WPlayList::rect_to_pixels(const float r[4]) const {
  LPoint a = to_pixels(r[0], r[1]), b = to_pixels(r[2], r[3]);
  LRect out;
  out.x0 = a.x;  // left
  out.y0 = b.y;  // top
  out.x1 = b.x;  // right
  out.y1 = a.y;  // bottom
  return out;
}

int WPlayList::clip(SPoint& ca, SPoint& cb, SPoint a, SPoint b) const {
  // A segment with a coordinate that is not finite would be dropped as
  // outside by one test and kept by another: refused like any such point.
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
    TRAP("Bad Drawlist");
  SRect2 window{win_x0, win_y0, win_x1, win_y1};
  return window.clip_segment(ca, cb, a, b);
}

void WPlayList::points_to_pixels(const SPointVector& pts) {
  // Segment by segment into one pixel polyline: a segment's (clipped) start
  // is taken when it moved, or for the first segment unless the segment is
  // wholly outside; its (clipped) end unless the segment is wholly outside.
  pixel_points.resize(0, pts.len + 2);
  if (pts.len == 1) {
    const SPoint& p = pts.data[1];
    if (p.x >= win_x0 && p.x <= win_x1 && p.y >= win_y0 && p.y <= win_y1)
      pixel_points.push(to_pixels(p.x, p.y));
    return;
  }
  for (int i = 2; i <= pts.len; ++i) {
    SPoint ca, cb;
    int code = clip(ca, cb, pts.data[i - 1], pts.data[i]);
    if (code == 4) continue;
    bool start_moved = code == 1 || code == 3;
    if (start_moved || i == 2) pixel_points.push(to_pixels(ca.x, ca.y));
    pixel_points.push(to_pixels(cb.x, cb.y));
  }
}

int WPlayList::pen_pixels(int w) const {
  int px = static_cast<int>(static_cast<float>(w) * pen_unit);
  return px < 1 ? 1 : px;
}

uint32_t WPlayList::rgb(int index) const {
  return palette->color(index) & 0xFFFFFFu;
}

void WPlayList::check_alignment() {
  if (!std::isfinite(align_a) || !std::isfinite(align_v)) TRAP("Bad Drawlist");
  align_a = std::clamp(align_a, -16.0f, 16.0f);
  align_v = std::clamp(align_v, -16.0f, 16.0f);
}

void WPlayList::set_font_word(uint32_t w) {
  font = static_cast<uint16_t>(w >> 24);
  float size = static_cast<float>((w >> 16) & 0xFF);
  if (w & 0x8000u) size *= 0.125f;
  font_size = size;
  font_style = static_cast<uint16_t>((w >> 12) & 7);
  text_angle = static_cast<uint16_t>(w & 0xFFF);
  rotated = text_angle != 0;
  const double rad = text_angle * 0.017453292519943295;
  text_cos = static_cast<float>(std::cos(rad));
  text_sin = static_cast<float>(std::sin(rad));
  int px =
      size > 0 ? static_cast<int>(static_cast<float>(area_bottom - area_top) / size + 0.499f) : 1;
  font_pixels = static_cast<uint16_t>(px < 1 ? 1 : px);
}

bool WPlayList::colour_op(uint32_t op, DrawList* l, uint32_t n, int& width) {
  width = -1;
  switch (op) {
    case DLpenwidthop:
      width = static_cast<int>(l->get_word() & 0xFFFF);
      break;
    case DLpencolorop:
      pen_index = static_cast<uint16_t>(l->get_word());
      break;
    case DLbrushcolorop:
      fill_index = static_cast<uint16_t>(l->get_word());
      break;
    case DLcolorop: {
      uint32_t w = l->get_word();
      pen_index = static_cast<uint16_t>(w >> 16);
      fill_index = static_cast<uint16_t>(w & 0xFFFF);
      break;
    }
    case DLcolorop6: {
      uint32_t w = l->get_word();
      pen_index = fill_index = static_cast<uint16_t>(w & 0xFFFF);
      const int wd = static_cast<int>(w >> 24);
      width = wd == 0 ? 1 : wd;
      break;
    }
    default:
      return false;
  }
  skip_rest(l, n, 1);
  return true;
}
