// Encapsulated PostScript output of the replayer.
#include <string>

#include "base/rt_exception.h"
#include "base/window_services.h"
#include "drawing/wplay_list.h"

namespace {

// Ends the replay by raising an error and never returns, so callers need no code after it.
[[noreturn]] void illegal(const char* format_word, const char* what) {
  char text[64];
  std::snprintf(text, sizeof text, "Illegal %s %s", format_word, what);
  TRAP(text);
}

// Messages of the operations neither picture format can express; null for
// those whose payload is skipped.
const char* unsupported_name(uint32_t op) {
  switch (op) {
    case DLmovep:
      return "movep";
    case DLdrawp:
      return "drawp";
    case DLlinep:
      return "linep";
    case DLrectp:
      return "rectp";
    case DLrectfillp:
      return "rectfillp";
    case DLellipse:
      return "ellipse";
    case DLellipsep:
      return "ellipsep";
    case DLellipsefill:
      return "ellipsefill";
    case DLellipsefillp:
      return "ellipsefillp";
    case DLarc:
      return "arc";
    case DLarcp:
      return "arcp";
    case DLarcfill:
      return "arcfill";
    case DLarcfillp:
      return "arcfillp";
    case DLpolyp:
      return "polyp";
    case DLpolyfillp:
      return "polyfillp";
    case DLflood:
      return "flood";
    case DLgetimage:
      return "getimage";
    case DLputimage:
      return "putimage";
    default:
      return nullptr;
  }
}

// The DSC comment value: a control character in a file name would start a
// new PostScript line, so each becomes a '?'.
std::string comment_safe(const char* s) {
  std::string out;
  // Read as unsigned, so that bytes from 0x80 up, as in UTF-8 names, are not negative and do not
  // count as control characters.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(s); *c; ++c)
    out += (*c < 0x20 || *c == 0x7F) ? '?' : static_cast<char>(*c);
  return out;
}

// Escapes what has a meaning inside a PostScript string: an unpaired parenthesis would end it too
// early or too late, and a backslash would swallow the next character.
std::string ps_string(const BString& s) {
  std::string out;
  for (const char* c = s.c_str(); *c; ++c) {
    if (*c == '\\' || *c == '(' || *c == ')') out += '\\';
    out += *c;
  }
  return out;
}

}  // namespace

// Skips what is left of a payload after `used` words; a damaged list that
// announces fewer words than the operation reads is "Bad Drawlist".
void skip_rest(DrawList* l, uint32_t n, uint32_t used) {
  // A count below the payload just read means the operation took the next
  // one's header as its own: the rest of the replay would be out of step.
  if (n < used) TRAP("Bad Drawlist");
  if (n > used) l->skip(n - used);
}

// Gives other source files access to the table, which is local to this one.
const char* wplay_unsupported_name(uint32_t op) {
  return unsupported_name(op);
}

bool WPlayList::eps_header(const char* path) {
  eps = std::fopen(path, "w");
  if (eps == nullptr) {
    window_services().drawing_ask_ok("Kestrix", "EPS file create failed!");
    return false;
  }
  // The same margin goes into the BoundingBox and the closing translate; if they differed, the
  // picture would be shifted against its box. A width of 400 gives 20.
  const int m = static_cast<int>(page_w * 0.05);
  std::fprintf(eps, "%%!PS-Adobe-3.0 EPSF-3.0\n");
  std::fprintf(eps, "%%%%Creator: Kestrix8\n");
  std::fprintf(eps, "%%%%Title: %s\n", comment_safe(path).c_str());
  std::fprintf(eps, "%%%%BoundingBox: %d %d %d %d\n", m, m, page_w + m, page_h + m);
  std::fprintf(eps, "%%%%EndComments\n");
  std::fprintf(eps, "%%%%BeginProlog\n");
  std::fprintf(eps, "/S {gsave       %% h cx (string) angle S %% prints rotated string\n");
  // S needs a current point and takes h, cx, the string and the angle from the stack. It moves the
  // origin to the point, turns, and starts the text at (-cx * string width, -h): with cx = 0.5 a
  // string 60 wide begins 30 to the left. Its gsave and grestore keep the caller's point and axes.
  std::fputs(
      "    currentpoint translate rotate\n"
      "    dup 4 1 roll\n"
      "    stringwidth pop\n"
      "    mul neg\n"
      "    exch neg\n"
      "    moveto\n"
      "    show\n"
      "    grestore } bind def\n",
      eps);
  // LS, CF and CS end the path and leave no current point, while L leaves it open for more;
  // path_open_ follows this difference.
  std::fputs(
      "/LS {lineto stroke} bind def\n"
      "/L {lineto} bind def\n"
      "/M {moveto} bind def\n"
      "/C {setrgbcolor} bind def\n"
      "/F {exch findfont exch scalefont setfont} bind def\n"
      "/N {newpath moveto} bind def\n"
      "/CF {closepath fill} bind def\n",
      eps);
  std::fprintf(eps, "%% to force outline: /CF {closepath gsave fill grestore stroke} bind def\n");
  std::fputs("/CS {closepath stroke} bind def\n", eps);
  std::fprintf(eps, "%%%%EndProlog\n");
  std::fprintf(eps, "%d %d translate\n", m, m);
  return true;
}

void WPlayList::eps_trailer() {
  std::fprintf(eps, "showpage\n%% END\n");
  std::fclose(eps);
  eps = nullptr;
}

void WPlayList::eps_color(int index) {
  // Writes a colour only when it changes. A caller with a path pending must flush it first,
  // because the later stroke would use the new colour for the whole path.
  if (index == last_color) return;
  int r, g, b;
  palette->get_rgb(index, r, g, b);
  std::fprintf(eps, "%4.2f %4.2f %4.2f C\n", r / 255.0, g / 255.0, b / 255.0);
  last_color = static_cast<uint16_t>(index);
}

// A path that holds only a moveto has nothing to stroke, so it stays open and path_open_ is left
// as it is.
void WPlayList::eps_flush() {
  if (stroke_pending) {
    std::fputs("stroke\n", eps);
    stroke_pending = 0;
    path_open_ = false;
  }
}

void WPlayList::eps_point(const char* format, LPoint p) {
  // Pixel y counts from the top, PostScript y from the bottom: on a page 300 high, pixel 273
  // becomes 27.
  std::fprintf(eps, format, p.x, page_h - p.y);
}

// PostScript has no current point after a stroke or a closed path: text and
// a continued line start a new one at the replay's current point.
void WPlayList::eps_move_if_needed() {
  if (!path_open_) {
    eps_point("%d %d M\n", to_pixels(current_.x, current_.y));
    path_open_ = true;
  }
}

void WPlayList::export_eps(const BString& name, PageList* pages) {
  BString path(name);
  path.append_cstr(".eps");
  if (!eps_header(path.c_str())) return;
  // The trailer is passed in, not called here, because it closes the file and must come after the
  // last list.
  replay_pages(eps, pages, &WPlayList::replay_eps, &WPlayList::eps_trailer);
}

void WPlayList::replay_eps(DrawList* l) {
  l->start_read();
  reset_state();
  set_area(l);
  // Paired with the grestore at the end, so that line width, clipping and colour of one list do
  // not reach the next.
  std::fprintf(eps, "gsave\n");
  std::fprintf(eps, "%d setlinewidth\n", pen_pixels(base_pen));
  pen_width = base_pen;
  auto set_width = [&](int wd) {
    if (wd == pen_width) return;
    eps_flush();  // a new width would restyle the pending path
    std::fprintf(eps, "%d setlinewidth\n", pen_pixels(wd));
    pen_width = static_cast<uint16_t>(wd);
  };
  for (;;) {
    uint32_t n;
    uint32_t op = l->get_op(n);
    // An operation number above the last known one ends the replay quietly, just as DLend does.
    if (op == DLend || op > DLglVertIndexedLines) break;
    // A count beyond the rest of the list can only be damage (past the end
    // the list reads zeros without end).
    if (!l->holds(n)) TRAP("Bad Drawlist");
    int width;
    // colour_op consumes the operations it handles; a width of 0 or more means that the pen width
    // is to change, which is done here because of the pending path.
    if (colour_op(op, l, n, width)) {
      if (width >= 0) set_width(width);
      continue;
    }
    switch (op) {
      case DLmove: {
        eps_flush();
        // Braces matter here: the elements of a braced list are evaluated from left to right, so x
        // is read before y. The arguments of an ordinary call have no such order.
        SPoint p{l->get_float(), l->get_float()};
        skip_rest(l, n, 2);
        eps_point("%d %d M\n", to_pixels(p.x, p.y));
        path_open_ = true;
        current_ = p;
        break;
      }
      case DLdraw: {
        SPoint p{l->get_float(), l->get_float()};
        skip_rest(l, n, 2);
        SPoint ca, cb;
        // Code 4 means nothing to draw. Codes 1 and 3 need a moveto to ca even on an open path, or
        // the line would run on from the path's last point.
        int code = clip(ca, cb, current_, p);
        if (code != 4) {
          if (pen_index != last_color) eps_flush();  // keep the pending path its own colour
          eps_color(pen_index);
          if (code == 1 || code == 3 || !path_open_) {
            eps_point("%d %d M\n", to_pixels(ca.x, ca.y));
            path_open_ = true;
          }
          eps_point("%d %d L\n", to_pixels(cb.x, cb.y));
          // The stroke is put off so that a chain of draws becomes a single path with joined
          // corners.
          stroke_pending = 1;
        }
        // The unclipped end is kept, even if nothing was drawn, so the next segment is clipped
        // against its true start.
        current_ = p;
        break;
      }
      case DLline: {
        eps_flush();
        SPoint a{l->get_float(), l->get_float()}, b{l->get_float(), l->get_float()};
        skip_rest(l, n, 4);
        SPoint ca, cb;
        if (clip(ca, cb, a, b) != 4) {
          eps_color(pen_index);
          LPoint pa = to_pixels(ca.x, ca.y), pb = to_pixels(cb.x, cb.y);
          std::fprintf(eps, "%d %d M %d %d LS\n", pa.x, page_h - pa.y, pb.x, page_h - pb.y);
        }
        path_open_ = false;
        current_ = b;
        break;
      }
      case DLrect:
      case DLrectfill: {
        eps_flush();
        float r[4];
        l->get_rect(r);
        skip_rest(l, n, 4);
        LRect p = rect_to_pixels(r);
        // Cuts the rectangle to the plot area; y0 is the upper edge, as pixel y grows downwards.
        // One wholly outside ends up with its edges crossed and is dropped by the test below.
        p.x0 = std::max(p.x0, area_left);
        p.y0 = std::max(p.y0, area_top);
        p.x1 = std::min(p.x1, area_right);
        p.y1 = std::min(p.y1, area_bottom);
        if (p.x1 < p.x0 || p.y1 < p.y0) break;
        const char* format;
        if (op == DLrect) {
          eps_color(pen_index);
          format = "%d %d N %d %d L %d %d L %d %d L CS\n";
        } else {
          eps_color(fill_index);
          format = "%d %d N %d %d L %d %d L %d %d L CF\n";
        }
        std::fprintf(eps, format, p.x0, page_h - p.y0, p.x1, page_h - p.y0, p.x1, page_h - p.y1,
                     p.x0, page_h - p.y1);
        path_open_ = false;
        break;
      }
      case DLpoly:
      case DLpolyfill: {
        eps_flush();
        // Reads the payload by its count n, so no skip_rest follows.
        l->get_points(n, list_points);
        points_to_pixels(list_points);
        const int k = pixel_points.len;
        if (k > 0) {
          if (op == DLpoly) {
            eps_color(pen_index);
            // pixel_points counts from 1. The outline leaves its last point to LS, which also
            // strokes; the fill adds every point with L and lets CF close the shape.
            eps_point("%d %d M\n", pixel_points.data[1]);
            for (int i = 2; i < k; ++i) eps_point("%d %d L\n", pixel_points.data[i]);
            eps_point("%d %d LS\n", pixel_points.data[k]);
          } else {
            eps_color(fill_index);
            eps_point("%d %d N\n", pixel_points.data[1]);
            for (int i = 2; i <= k; ++i) eps_point("%d %d L\n", pixel_points.data[i]);
            std::fputs("CF\n", eps);
          }
        }
        path_open_ = false;
        break;
      }
      case DLprint: {
        l->get_text(n, text);
        eps_flush();  // the text colour must not recolour a pending path
        // S begins with currentpoint, which fails without a current point, and the flush above may
        // just have removed it.
        eps_move_if_needed();
        if (text_index != last_color) {
          std::fprintf(eps, "%4.2f %4.2f %4.2f C\n", text_rgb[0], text_rgb[1], text_rgb[2]);
          // Pen and text share last_color, so the next line writes its own colour again after the
          // text.
          last_color = text_index;
        }
        // The vertical shift is 0.8 of the font size times align_v: 20 pixels at 0.5 give 8.
        std::fprintf(eps, "%d %4.2f (%s) %d S\n", static_cast<int>(font_pixels * align_v * 0.8f),
                     align_a, ps_string(text).c_str(), static_cast<int>(text_angle));
        break;
      }
      case DLclipwin: {
        eps_flush();
        float r[4];
        l->get_rect(r);
        skip_rest(l, n, 4);
        LRect p = rect_to_pixels(r);
        // clip leaves the rectangle as the current path, so newpath has to drop it before anything
        // else is drawn.
        std::fprintf(eps, "%d %d N %d %d L %d %d L %d %d L closepath clip newpath\n", p.x0,
                     page_h - p.y0, p.x1, page_h - p.y0, p.x1, page_h - p.y1, p.x0, page_h - p.y1);
        path_open_ = false;
        break;
      }
      case DLunclip:
        eps_flush();
        l->skip(n);
        break;
      case DLtxfont:
        set_font_word(l->get_word());
        skip_rest(l, n, 1);
        std::fprintf(eps, "%s%d F\n", font == 0 ? "/Helvetica " : "/Times-Roman ", font_pixels);
        break;
      case DLtxcenter:
        align_a = l->get_float();
        align_v = l->get_float();
        skip_rest(l, n, 2);
        check_alignment();
        break;
      case DLtxcolor: {
        uint16_t idx = static_cast<uint16_t>(l->get_word() & 0xFFFF);
        skip_rest(l, n, 1);
        // Only remembers the colour; it is written when text is printed, after the pending path
        // has been stroked.
        if (idx != text_index) {
          text_index = idx;
          int r, g, b;
          palette->get_rgb(idx, r, g, b);
          text_rgb[0] = r / 255.0f;
          text_rgb[1] = g / 255.0f;
          text_rgb[2] = b / 255.0f;
        }
        break;
      }
      case DLsetplotmap:
        // Writes nothing to the picture: the map is stored in the list object itself.
        l->map_flags = static_cast<uint16_t>(l->get_word());
        l->map_xmin = l->get_float();
        l->map_ymin = l->get_float();
        l->map_xrange = l->get_float();
        l->map_yrange = l->get_float();
        skip_rest(l, n, 5);
        break;
      case DLclipwinp:
        TRAP("EMF clipwinp");
      default:
        if (const char* what = unsupported_name(op)) illegal("EPS", what);
        l->skip(n);
        break;
    }
  }
  // Has to precede grestore, which brings back the path saved by gsave and would lose the
  // unstroked lines.
  eps_flush();
  std::fprintf(eps, "grestore\n");
}
