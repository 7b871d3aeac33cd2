// SVG output of the replayer.
#include <cstring>
#include <string>

#include "base/rt_exception.h"
#include "base/window_services.h"
#include "drawing/wplay_list.h"

namespace {

// The font number comes from the top byte of a font word and can reach 255; the range test keeps
// the lookup inside the table.
const char* svg_family(int font) {
  static constexpr const char* kFamilies[8] = {"Arial", "Times", "Courier", "Arial",
                                               "Times", "Arial", "Arial",   "Helvetica"};
  return font >= 0 && font < 8 ? kFamilies[font] : "Arial";
}

// Length of the valid UTF-8 sequence at s (0 when it is not one).
int utf8_length(const unsigned char* s) {
  // The lead byte gives the length (0xC3 means 2, 0xE2 means 3), and 0x80 to 0xC1 give 0. The
  // terminating zero is no continuation byte, so a sequence cut off by the end of the string
  // returns 0 before anything past it is read.
  int n = s[0] >= 0xF0 && s[0] <= 0xF4 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC2 && s[0] < 0xE0 ? 2 : 0;
  for (int i = 1; i < n; ++i)
    if ((s[i] & 0xC0) != 0x80) return 0;
  return n;
}

// Text content: '&' and '<' as entities. Labels come from scripts in any
// byte encoding; a byte that is not part of valid UTF-8 is written as the
// Latin-1 character it stands for, and control characters (which XML does
// not allow) as blanks, so every reader accepts the picture.
std::string xml_text(const char* t) {
  std::string out;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(t);
  while (*s) {
    unsigned char c = *s;
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c < 0x20 && c != '\t')
      out += ' ';
    else if (c < 0x80)
      out += static_cast<char>(c);
    else {
      int n = utf8_length(s);
      if (n > 0) {
        out.append(reinterpret_cast<const char*>(s), n);
        s += n;
        continue;
      }
      char ref[16];
      // A byte 0xE9 followed by 't' fails the UTF-8 test and becomes &#xE9; the scan then goes on
      // at the 't'.
      std::snprintf(ref, sizeof ref, "&#x%X;", c);
      out += ref;
    }
    ++s;
  }
  return out;
}

}  // namespace

bool WPlayList::svg_header(const char* path) {
  svg = std::fopen(path, "w");
  if (svg == nullptr) {
    window_services().drawing_ask_ok("Kestrix", "SVG file create failed!");
    return false;
  }
  std::fputs(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"\n"
      "  \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
      "\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"\n"
      "     xmlns:xlink=\"http://www.w3.org/1999/xlink\"\n",
      svg);
  std::fprintf(svg, "     width=\"%d\" height=\"%d\">\n", page_w, page_h);
  return true;
}

void WPlayList::svg_trailer() {
  std::fputs("</svg>\n", svg);
  std::fclose(svg);
  // Cleared so that neither the error guard in replay_pages nor the destructor closes the file
  // again.
  svg = nullptr;
}

void WPlayList::export_svg(const BString& name, PageList* pages) {
  BString path(name);
  path.append_cstr(".svg");
  if (!svg_header(path.c_str())) return;
  replay_pages(svg, pages, &WPlayList::replay_svg, &WPlayList::svg_trailer);
}

// Each list starts from reset_state, so colours, font and position do not carry over from the list
// before. set_area has to run before the loop: to_pixels, clip and set_font_word all use the
// scales, window or area it computes.
void WPlayList::replay_svg(DrawList* l) {
  if (DrawList::is_empty(l)) return;
  l->start_read();
  reset_state();
  set_area(l);
  // On a 2048 x 1000 page pen_unit is about 2.0005, so pen width 3 gives 6 pixels; on 800 x 600 it
  // is about 0.78, and width 1 is raised to 1 pixel.
  int stroke_width = pen_pixels(base_pen);
  auto line_element = [&](SPoint a, SPoint b) {
    LPoint pa = to_pixels(a.x, a.y), pb = to_pixels(b.x, b.y);
    std::fprintf(svg, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" ", pa.x, pa.y, pb.x, pb.y);
    std::fprintf(svg, "style=\"stroke:#%06x; ", rgb(pen_index));
    if (stroke_width > 1) std::fprintf(svg, " stroke-width:%d; ", stroke_width);
    std::fputs("\" />\n", svg);
  };
  for (;;) {
    uint32_t n;
    uint32_t op = l->get_op(n);
    if (op == DLend || op > DLglVertIndexedLines) break;
    // A count beyond the rest of the list can only be damage (past the end
    // the list reads zeros without end).
    if (!l->holds(n)) TRAP("Bad Drawlist");
    int width;
    // When colour_op returns true it has already read the payload to its end, so the switch must
    // not see the operation.
    if (colour_op(op, l, n, width)) {
      if (width >= 0) stroke_width = pen_pixels(width);
      continue;
    }
    switch (op) {
      case DLmove:
        // The braces matter: a braced list is evaluated left to right, so x is read before y.
        // Function arguments would not promise that order.
        current_ = SPoint{l->get_float(), l->get_float()};
        skip_rest(l, n, 2);
        break;
      case DLdraw: {
        SPoint p{l->get_float(), l->get_float()};
        skip_rest(l, n, 2);
        SPoint ca, cb;
        if (clip(ca, cb, current_, p) != 4) line_element(ca, cb);
        // The unclipped end is kept, so the next DLdraw starts from the true point even when that
        // lies outside the window.
        current_ = p;
        break;
      }
      case DLline: {
        SPoint a{l->get_float(), l->get_float()}, b{l->get_float(), l->get_float()};
        skip_rest(l, n, 4);
        SPoint ca, cb;
        if (clip(ca, cb, a, b) != 4) {
          line_element(ca, cb);
          // Here the position becomes the clipped end, and it stays as it was when the line is
          // wholly outside.
          current_ = cb;
        }
        break;
      }
      case DLrect:
      case DLrectfill: {
        float r[4];
        l->get_rect(r);
        skip_rest(l, n, 4);
        LRect p = rect_to_pixels(r);
        // SVG refuses negative sizes: an inverted rectangle is drawn from
        // its smaller corner.
        int x = std::min(p.x0, p.x1), y = std::min(p.y0, p.y1);
        int wd = std::abs(p.x1 - p.x0), ht = std::abs(p.y1 - p.y0);
        if (op == DLrect)
          std::fprintf(svg,
                       "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" stroke=\"#%06x\" "
                       "fill=\"none\" />\n",
                       x, y, wd, ht, rgb(pen_index));
        else
          std::fprintf(svg,
                       "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" stroke=\"#%06x\" "
                       "fill=\"#%06x\" />\n",
                       x, y, wd, ht, rgb(pen_index), rgb(fill_index));
        break;
      }
      case DLpoly:
      case DLpolyfill: {
        l->get_points(n, list_points);
        points_to_pixels(list_points);
        if (pixel_points.len == 0) break;
        if (op == DLpoly)
          std::fprintf(svg, "<polyline stroke=\"#%06x\" fill=\"none\" points=\"", rgb(pen_index));
        else
          std::fprintf(svg, "<polygon stroke=\"#%06x\" fill=\"#%06x\" points=\"", rgb(pen_index),
                       rgb(fill_index));
        for (int i = 1; i <= pixel_points.len; ++i)
          std::fprintf(svg, "%d,%d \n", pixel_points.data[i].x, pixel_points.data[i].y);
        std::fputs(op == DLpoly ? "\"  />\n" : "\" />\n", svg);
        break;
      }
      case DLprint: {
        l->get_text(n, text);
        LPoint p = to_pixels(current_.x, current_.y);
        int y = p.y;
        // Pixel y grows downwards, so a positive align_v lowers the text: font_pixels 20 and
        // align_v 0.5 move it 10 pixels down.
        if (align_v > 0) y = static_cast<int>(static_cast<float>(p.y) + font_pixels * align_v);
        std::fprintf(svg, "<text x=\"%d\" y=\"%d\" ", p.x, y);
        // SVG turns clockwise for positive angles, hence the minus sign: text_angle 90 makes the
        // text run upwards. The pivot is the anchor after the vertical shift.
        if (rotated)
          std::fprintf(svg, "transform=\"rotate(%d,%d,%d)\" ", -static_cast<int>(text_angle), p.x,
                       y);
        std::fprintf(svg, "style=\"fill:#%06x; ", rgb(text_index));
        // Only exactly 0.5 and 1 choose an anchor; with other values the text starts at x, the SVG
        // default.
        if (align_a == 0.5f)
          std::fputs("text-anchor:middle; ", svg);
        else if (align_a == 1.0f)
          std::fputs("text-anchor:end; ", svg);
        std::fprintf(svg, "font-family:%s; ", svg_family(font));
        std::fprintf(svg, "font-size:%dpx; ", font_pixels);
        std::fputs("\">\n", svg);
        std::fprintf(svg, "%s</text>\n", xml_text(text.c_str()).c_str());
        break;
      }
      case DLtxfont:
        // The size divides the area height: in an area 600 pixels high, a size byte of 30 gives
        // font_pixels 20. With bit 0x8000 set the size is 30 / 8 = 3.75, which gives 160.
        set_font_word(l->get_word());
        skip_rest(l, n, 1);
        break;
      case DLtxcenter:
        align_a = l->get_float();
        align_v = l->get_float();
        skip_rest(l, n, 2);
        check_alignment();
        break;
      case DLtxcolor:
        text_index = static_cast<uint16_t>(l->get_word() & 0xFFFF);
        skip_rest(l, n, 1);
        break;
      case DLsetplotmap:
        l->map_flags = static_cast<uint16_t>(l->get_word());
        l->map_xmin = l->get_float();
        l->map_ymin = l->get_float();
        l->map_xrange = l->get_float();
        l->map_yrange = l->get_float();
        skip_rest(l, n, 5);
        break;
      case DLclipwinp:
        TRAP("SVG clipwinp");
      default:
        // A named operation ends the whole export, not just this list. One without a name is
        // skipped by its word count, which leaves the reader at the next operation.
        if (const char* what = wplay_unsupported_name(op)) {
          char msg[64];
          std::snprintf(msg, sizeof msg, "Illegal SVG %s", what);
          TRAP(msg);
        }
        l->skip(n);
        break;
    }
  }
}
