// EPS and SVG pictures of a page: the pixel mapping, every written
// operation in both formats, the clipping rules, and the faults of the
// stroke and colour state. Every picture is rendered by ghostscript (EPS)
// or rsvg-convert (SVG), so a file no reader accepts fails here.
#include "drawing/wplay_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "drawing/drawing.h"
#include "drawing/tests/drawing_test_support.h"

namespace {

// Renders the file; the reader's complaints come back as the text.
std::string render(const std::string& path) {
  // The log takes both output streams, and success means an empty text. A warning with exit status
  // 0 therefore fails a test just as a refused file does, and a silent failure still yields the
  // "exit" text.
  std::string log = path + ".log";
  std::string cmd;
  // The extension alone picks the reader: ".eps" goes to ghostscript, anything else to
  // rsvg-convert. The single quotes keep a path with a newline in it one shell word, which the
  // control character test relies on.
  if (path.size() > 4 && path.substr(path.size() - 4) == ".eps")
    cmd =
        "gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=png16m -r36 -sOutputFile=/dev/null '" +
        path + "' > '" + log + "' 2>&1";
  else
    cmd = "rsvg-convert -o '" + path + ".png' '" + path + "' > '" + log + "' 2>&1";
  int rc = std::system(cmd.c_str());
  std::string text = read_text(log);
  if (rc != 0) return "exit " + std::to_string(rc) + ": " + text;
  return text;
}

void expect_renders(const std::string& path) {
  // On failure the message carries the whole picture file, so the operator the reader stumbled on
  // can be found without running the test again.
  EXPECT_EQ(render(path), "") << path << "\n" << read_text(path);
}

// The search resumes one character after each hit, so overlapping matches count too. Callers put
// the newline into the pattern to tell an operator at a line's end from the same word elsewhere.
size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// A page drawn by the drawing layer: frame and axes, colour bands, a
// labelled curve, a legend, a header with awkward text.
void draw_sample_page(Drawing& d, PlotStyle& style) {
  d.set_style(&style);
  // A fixed seed keeps whatever draws on the label random numbers the same from run to run, so the
  // exact text checks stay stable.
  seed_label_random(7);
  d.select_list(1);
  d.frame(DRect2{0, 0, 2, 1}, 0, false, "x (m)", "y\\z");
  DVector levels;
  for (double v : {0.0, 0.5, 1.0, 1.5, 2.0}) levels.push(v);
  d.paint_contour_triangle(DPoint2{0, 0}, DPoint2{2, 0}, DPoint2{0, 1}, levels, false, 0, 2, 1);
  DVector x, y;
  for (int i = 0; i <= 20; ++i) {
    x.push(0.1 * i);
    y.push(0.5 + 0.4 * std::sin(0.3 * i));
  }
  DPoint2Vector placed;
  d.set_pen_color(program_palette().pen(Palette::kBlue));
  d.curve(x, y, placed, "A");
  d.arrow(DPoint2{0.2, 0.2}, DPoint2{0.6, 0.5}, 0.2);
  d.set_pen_width(3);
  d.polyline_3(DPoint2{1, 0.1}, DPoint2{1.5, 0.4}, DPoint2{1.9, 0.1});
  d.line_xy(1, 0.9, 1.9, 0.9);
  d.title("Title (1)");
  d.select_list(2);
  d.color_legend(levels, true, false, true, nullptr, 0, 2, 1);
  d.select_list(3);
  d.set_world_xy(false, 0, 0, 1, 1);
  d.set_font_size(2, 0);
  d.set_text_align(0, 0);
  // One string for all the escaping rules: "&" and "<" for SVG, parentheses and backslash for
  // PostScript, a lone byte E9 that is not valid UTF-8, and a proper UTF-8 pair C3 A9 that must
  // pass through unchanged.
  d.text_xy("Kestrix & <pde> \xe9 caf\xc3\xa9 (a) \\", 0.01, 0.3);
  // Drawing fills the lists first and the swap comes last; the tests that draw something swap
  // before they export.
  d.pages->swap_lists();
}

TEST(WPlayList, PixelMappingOfAreaAndZoom) {
  PageList p;
  p.set_page_layout();
  WPlayList w(1000, 750, 1);
  w.set_area(p.DataList);
  // On a 1000 x 750 page the data area starts at pixel 20, is 640 wide and has its bottom at
  // int(682.5) = 682. Pixel y grows downwards, so world (0, 0) lands on the bottom left corner
  // (20, 682).
  EXPECT_EQ(w.area_left, 20);
  EXPECT_EQ(w.area_bottom, int(0.91f * 750));
  EXPECT_EQ(w.x_scale, int(0.64f * 1000));
  EXPECT_EQ(p.DataList->pixel_xscale, w.x_scale);
  LPoint origin = w.to_pixels(0, 0);
  EXPECT_EQ(origin.x, 20);
  EXPECT_EQ(origin.y, w.area_bottom);
  // Zoomed on the centre: the window's origin lands on the area's corner.
  p.DataList->zoom.zoom_in(0.5f, 0.5f);
  // The area must be set again, since the scale and offsets held in w are worked out there.
  // Zooming on the centre doubles the scale to 1280 and leaves the window 0.25 to 0.75 visible;
  // the checks allow one pixel for truncation.
  w.set_area(p.DataList);
  EXPECT_EQ(w.x_scale, int(0.64f * 1000 * 2));
  LPoint corner = w.to_pixels(0.25f, 0.25f);
  EXPECT_NEAR(corner.x, 20, 1);
  EXPECT_NEAR(corner.y, w.area_bottom, 1);
  EXPECT_FLOAT_EQ(w.win_x1, 0.75f);
  // Pen units are 1/1024 of the page width, so 1024 units on this page are 1000 pixels. Width 0
  // still gives one pixel, which keeps the thinnest line visible.
  EXPECT_EQ(w.pen_pixels(1024), 1000);
  EXPECT_EQ(w.pen_pixels(0), 1);
}

TEST(WPlayList, SamplePageInBothFormats) {
  ServicesScope scope;
  PlotStyle style;
  Drawing d;
  draw_sample_page(d, style);
  std::string base = temp_path("sample");
  // Format 2 writes EPS and 3 writes SVG, each adding its own extension to the same base name.
  // Both calls replay the same lists, so the first export must leave them readable for the second.
  d.export_vector(BString(base.c_str()), 2, 1000, 2);
  d.export_vector(BString(base.c_str()), 3, 1000, 2);
  std::string eps = read_text(base + ".eps"), svg = read_text(base + ".svg");
  // The margin is 5 percent of the width, 50 for 1000, and shifts the 1000 x 750 page to 50..1050
  // by 50..800.
  std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Kestrix8\n%%Title: " + base +
                     ".eps\n%%BoundingBox: 50 50 1050 800\n%%EndComments\n%%BeginProlog\n"
                     "/S {gsave       % h cx (string) angle S % prints rotated string\n";
  EXPECT_EQ(eps.substr(0, head.size()), head);
  EXPECT_NE(eps.find("% to force outline: /CF {closepath gsave fill grestore stroke} bind def\n"
                     "/CS {closepath stroke} bind def\n%%EndProlog\n50 50 translate\ngsave\n"),
            std::string::npos);
  EXPECT_NE(eps.find("(x \\(m\\)) 0 S"), std::string::npos);
  EXPECT_NE(eps.find("(y\\\\z) 90 S"), std::string::npos);
  // Each replayed list writes one "gsave" on a line of its own. The newline in the pattern keeps
  // out the "gsave" inside the prolog's /S procedure and in the /CF remark.
  EXPECT_EQ(count(eps, "gsave\n"), 3u);  // header list written, footer empty
  EXPECT_EQ(eps.substr(eps.size() - 24), "grestore\nshowpage\n% END\n");
  expect_renders(base + ".eps");

  std::string svg_head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG "
      "1.1//EN\"\n"
      "  \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n\n<svg "
      "xmlns=\"http://www.w3.org/2000/svg\" "
      "version=\"1.1\"\n     xmlns:xlink=\"http://www.w3.org/1999/xlink\"\n     width=\"1000\" "
      "height=\"750\">\n";
  EXPECT_EQ(svg.substr(0, svg_head.size()), svg_head);
  // The lone E9 becomes a character reference while the UTF-8 pair stays as it is; ">" and the
  // parentheses need no escape in SVG text.
  EXPECT_NE(svg.find("Kestrix &amp; &lt;pde> &#xE9; caf\xc3\xa9 (a) \\</text>"), std::string::npos);
  // The y label turns by 90 in EPS and by -90 in SVG, because the vertical axes of the two formats
  // point in opposite directions.
  EXPECT_NE(svg.find("transform=\"rotate(-90,"), std::string::npos);
  // 3 * 1000 / 1024 = 2.93, cut to 2.
  EXPECT_NE(svg.find(" stroke-width:2; "), std::string::npos);  // 3 pen units on a 1000-pixel page
  EXPECT_NE(svg.find("<polygon stroke=\"#"), std::string::npos);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  expect_renders(base + ".svg");
  // The export layout is undone.
  EXPECT_EQ(d.pages->DataList->area_x0, 0.0f);
}

// A data list of raw operations exported as both formats.
struct RawPage {
  // Bypasses Drawing: operations go straight into the data list, so a test controls exactly which
  // ones are replayed and in what order. write() then leaves both files' text in eps and svg.
  PageList pages;
  DrawList& data() { return *pages.DataList; }
  std::string eps, svg;
  void write(const std::string& name) {
    pages.swap_lists();
    std::string base = temp_path(name);
    // Done by hand here because no Drawing is involved. The layout has to be in force for both
    // exports, and each format gets a fresh WPlayList so that no colour or path state carries
    // over.
    pages.set_page_layout();
    WPlayList(400, 300, 1).export_eps(BString(base.c_str()), &pages);
    WPlayList(400, 300, 1).export_svg(BString(base.c_str()), &pages);
    pages.set_full_page();
    eps = read_text(base + ".eps");
    svg = read_text(base + ".svg");
    expect_renders(base + ".eps");
    expect_renders(base + ".svg");
  }
};

TEST(WPlayList, LinesAfterClosedPathsStartANewPath) {
  // DLdraw after a stroked line, a rectangle and a polyline: each must open
  // its path with a moveto, or the reader has no current point.
  RawPage page;
  DrawList& l = page.data();
  l.put_pencolor(3);
  l.put_line(SPoint{0.1f, 0.1f}, SPoint{0.2f, 0.2f});
  l.put_draw(SPoint{0.3f, 0.1f});
  l.put_rect(0.1f, 0.1f, 0.4f, 0.4f, DLrect);
  l.put_draw(SPoint{0.5f, 0.5f});
  SPointVector pts;
  pts.push2(SPoint{0.6f, 0.6f}, SPoint{0.7f, 0.6f});
  l.put_poly(pts, DLpoly);
  l.put_draw(SPoint{0.8f, 0.8f});
  page.write("new_path");
  // Only DataList holds operations: one list replay between header and
  // trailer.
  EXPECT_EQ(count(page.eps, "gsave\n"), 1u);
  // Just the three put_draw calls end a line in " L". The rectangle's last L is followed by CS,
  // and the two-point polyline is one M and one LS.
  EXPECT_EQ(count(page.eps, " L\n"), 3u);
  size_t at = page.eps.find(" LS\n");
  ASSERT_NE(at, std::string::npos);
  // A stroked line writes its M in mid-line, so an " M" at a line's end after the first LS can
  // only be a path opened anew.
  EXPECT_NE(page.eps.find(" M\n", at), std::string::npos);
}

TEST(WPlayList, ColourAndTextNeverRecolourAPendingPath) {
  RawPage page;
  DrawList& l = page.data();
  l.put_pencolor(3);
  l.put_move(SPoint{0.1f, 0.1f});
  l.put_draw(SPoint{0.2f, 0.1f});
  // The new pen colour comes while the red segment is still an unstroked path. PostScript paints a
  // path in the colour in force at the stroke, so red has to be stroked before blue is written.
  l.put_pencolor(8);
  l.put_draw(SPoint{0.3f, 0.1f});
  l.put_txcolor(6, 0);
  l.put_txfont(0, 0, 0, 20);
  l.put_print("label");
  l.put_draw(SPoint{0.4f, 0.1f});
  page.write("colours");
  const std::string& e = page.eps;
  size_t red = e.find("1.00 0.00 0.00 C\n"), blue = e.find("0.00 0.00 1.00 C\n");
  ASSERT_NE(red, std::string::npos);
  ASSERT_NE(blue, std::string::npos);
  size_t stroke = e.find("stroke\n", red);
  EXPECT_LT(stroke, blue);  // the red segment is stroked before blue is set
  size_t text_colour = e.find("0.00 1.00 0.00 C\n");
  ASSERT_NE(text_colour, std::string::npos);
  EXPECT_NE(e.rfind("stroke\n", text_colour), std::string::npos);
  // rfind searches backwards from the text colour, giving the last stroke before it; lying behind
  // the blue setting, it must be the one that paints the blue segment.
  EXPECT_GT(e.rfind("stroke\n", text_colour), blue);  // blue stroked before the text
  EXPECT_NE(e.find("(label) 0 S\n"), std::string::npos);
  // The draw chain at the end is stroked before grestore.
  EXPECT_NE(e.find(" L\nstroke\ngrestore\n"), std::string::npos);
}

TEST(WPlayList, ClippingAndAreaRules) {
  RawPage page;
  DrawList& l = page.data();
  SPointVector outside;
  outside.push2(SPoint{1.5f, 1.5f}, SPoint{2.0f, 1.2f});
  l.put_poly(outside, DLpoly);                     // wholly outside: nothing in either format
  l.put_rect(0.5f, 0.5f, 1.5f, 1.5f, DLrectfill);  // beyond the area: cut in EPS only
  l.put_rect(0.4f, 0.4f, 0.2f, 0.2f, DLrect);      // inverted: still a valid SVG rectangle
  // An alignment of 0.25 matches none of SVG's start, middle and end anchors, so the picture must
  // come out without a text-anchor attribute.
  l.put_txcenter(0.25f, 0);
  l.put_move(SPoint{0.5f, 0.5f});
  l.put_print("quarter");
  l.put_move(SPoint{0.5f, 0.5f});
  l.put_draw(SPoint{1.5f, 0.5f});  // leaves the window: clipped at x = 1
  page.write("clipping");
  EXPECT_EQ(page.svg.find("<polyline"), std::string::npos);
  EXPECT_EQ(page.eps.find(" LS\n"), std::string::npos);
  // DataList in the export layout: area 8..264 x 27..282 of a 400 x 300 page.
  WPlayList w(400, 300, 1);
  // write() has put the full page back, so the export layout is set once more. set_area copies
  // what it needs into w, and the layout can be dropped right after.
  page.pages.set_page_layout();
  w.set_area(page.pages.DataList);
  page.pages.set_full_page();
  char cut[96];
  // This is the start of the filled rectangle in EPS: its upper left corner, then the upper right
  // one, with the top and right edges pulled in to the area.
  std::snprintf(cut, sizeof cut, "%d %d N %d %d L", w.to_pixels(0.5f, 0.5f).x, 300 - w.area_top,
                w.area_right, 300 - w.area_top);
  EXPECT_NE(page.eps.find(cut), std::string::npos) << cut;
  LPoint far = w.to_pixels(1.5f, 1.5f);
  char uncut[64];
  // SVG keeps the whole rectangle: one world unit from 0.5 to 1.5 is 256 pixels on this page,
  // although half of it lies beyond the area.
  std::snprintf(uncut, sizeof uncut, "width=\"%d\"", far.x - w.to_pixels(0.5f, 0.5f).x);
  EXPECT_NE(page.svg.find(uncut), std::string::npos) << uncut;
  EXPECT_EQ(page.svg.find("text-anchor"), std::string::npos);
  char end[48];
  // The segment to 1.5 has to end where world x = 1 falls, at the window's edge.
  std::snprintf(end, sizeof end, "x2=\"%d\"", w.to_pixels(1, 0.5f).x);
  EXPECT_NE(page.svg.find(end), std::string::npos) << end;
}

TEST(WPlayList, OperationsTheFormatsCannotExpress) {
  struct Case {
    uint32_t op;
    int words;
    const char* eps;
    const char* svg;
  } cases[] = {{DLellipse, 4, "Illegal EPS ellipse", "Illegal SVG ellipse"},
               {DLarcfill, 6, "Illegal EPS arcfill", "Illegal SVG arcfill"},
               {DLpolyp, 4, "Illegal EPS polyp", "Illegal SVG polyp"},
               {DLflood, 3, "Illegal EPS flood", "Illegal SVG flood"},
               {DLclipwinp, 4, "EMF clipwinp", "SVG clipwinp"}};
  for (const Case& c : cases) {
    ServicesScope scope;
    Drawing d;
    d.select_list(1);
    // The header announces as many words as follow, so the list itself is sound and the export
    // must end because of the operation, not because of its count.
    d.current()->put_header(c.op, c.words);
    for (int i = 0; i < c.words; ++i) d.current()->put_float(0.5f);
    d.pages->swap_lists();
    std::string base = temp_path("unsupported");
    expect_rt_error([&] { d.export_vector(BString(base.c_str()), 2, 400, 1); },
                    RTException::stop_exec, c.eps);
    // The same Drawing is exported again after an error, which works because a replay starts
    // reading its list from the beginning.
    expect_rt_error([&] { d.export_vector(BString(base.c_str()), 3, 400, 1); },
                    RTException::stop_exec, c.svg);
    // The export layout is gone although the replay ended by an error.
    EXPECT_EQ(d.pages->DataList->area_x0, 0.0f);
    EXPECT_EQ(d.pages->FooterList->area_y1, 1.0f);
  }
  // Skipped without output: OpenGL payloads, pen styles.
  RawPage page;
  // None of these leaves anything in the picture; write() checks that the replay passes over them
  // and that both readers accept the result.
  page.data().put_penstyle(2);
  page.data().put_glbegin(1);
  page.data().put_header(DLglEnd, 0);
  page.write("skipped");
}

// WPlayList::to_pixels: far-away finite coordinates are clamped to the
// device range (the picture still reads), a coordinate that is not finite
// and an operation whose count is below its payload or beyond the rest of
// the list are "Bad Drawlist".
TEST(WPlayList, DamagedCoordinatesAndCounts) {
  {
    RawPage page;
    DrawList& l = page.data();
    l.put_rect(-1e9f, 0.1f, 0.5f, 0.5f, DLrect);
    l.put_rect(0.1f, -3e38f, 0.5f, 3e38f, DLrectfill);
    l.put_move(SPoint{3e7f, 0.5f});
    l.put_print("far");
    l.put_line(SPoint{-1e30f, 0.2f}, SPoint{0.5f, 0.2f});
    l.put_txcenter(0.5f, 3e38f);
    l.put_move(SPoint{0.5f, 0.5f});
    l.put_print("high");
    page.write("far_away");
    EXPECT_NE(page.eps.find("(far) 0 S"), std::string::npos);
    EXPECT_NE(page.svg.find("far</text>"), std::string::npos) << page.svg;
  }
  WPlayList w(400, 300, 1);
  PageList p;
  p.set_page_layout();
  w.set_area(p.DataList);
  for (float v : {-1e9f, 3e7f, 3e38f, -3e38f}) {
    LPoint a = w.to_pixels(v, v);
    // The clamp must come before the conversion to integer, since converting a float outside the
    // integer's range is undefined in C++. The bounds lie one page width of 400 beyond each side:
    // -400 to 800.
    EXPECT_GE(a.x, -400) << v;
    EXPECT_LE(a.x, 800) << v;
    EXPECT_GE(a.y, -400) << v;
    EXPECT_LE(a.y, 800) << v;
  }
  // An ordinary coordinate must not be touched by the clamp: it is still scaled, truncated and
  // shifted, nothing more.
  EXPECT_EQ(w.to_pixels(0.5f, 0.5f).x, static_cast<int32_t>(static_cast<float>(w.x_scale) * 0.5f) + w.x_offset);

  const float nan = std::nanf(""), inf = HUGE_VALF;
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas cannot capture anything; the NaN and the infinity
    // are handed in as arguments instead.
    void (*build)(DrawList&, float, float);
  } cases[] = {
      {"NaN corner", [](DrawList& l, float n, float) { l.put_rect(0.1f, n, 0.5f, 0.5f, DLrect); }},
      {"infinite move, then text",
       [](DrawList& l, float, float i) {
         l.put_move(SPoint{i, 0.5f});
         l.put_print("t");
       }},
      {"NaN line end", [](DrawList& l, float n, float) { l.put_line(SPoint{0.1f, 0.1f}, SPoint{0.5f, n}); }},
      {"NaN text alignment",
       [](DrawList& l, float n, float) {
         l.put_txcenter(n, 0.5f);
         l.put_move(SPoint{0.5f, 0.5f});
         l.put_print("t");
       }},
      {"pen width of count 0",
       [](DrawList& l, float, float) {
         // With a count of 0 the width would be read from the next word, which is the header of
         // the rectangle that follows. The count has to be compared with what was read.
         l.put_header(DLpenwidthop, 0);
         l.put_rect(0.1f, 0.1f, 0.5f, 0.5f, DLrect);
       }},
      {"move of count 1",
       [](DrawList& l, float, float) {
         // A move reads two floats, so with a count of 1 the second would be the rectangle's
         // header.
         l.put_header(DLmove, 1);
         l.put_float(0.5f);
         l.put_rect(0.1f, 0.1f, 0.5f, 0.5f, DLrect);
       }},
      // Counts beyond the rest of the list: skipped or read, they would
      // run on past the end, up to 4 G words.
      {"pen colour of count 4 G",
       [](DrawList& l, float, float) {
         l.put_header(DLpencolorop, 0xFFFFFFFFu);
         l.put_word(3);
       }},
      {"unclip of count beyond the list",
       [](DrawList& l, float, float) {
         // The good rectangle comes first, so the damage is met when part of the picture has
         // already been written.
         l.put_rect(0.1f, 0.1f, 0.5f, 0.5f, DLrect);
         l.put_header(DLunclip, 100);
       }},
      {"polygon of count beyond the list",
       [](DrawList& l, float, float) {
         l.put_header(DLpoly, 0x7FFFFFFFu);
         l.put_float(0.1f);
         l.put_float(0.1f);
       }},
  };
  // Both formats must report the same text for each case; the trace names the case, since the
  // check itself is shared.
  for (const Case& c : cases) {
    ServicesScope scope;
    Drawing d;
    d.select_list(1);
    c.build(*d.current(), nan, inf);
    d.pages->swap_lists();
    std::string base = temp_path("damaged");
    SCOPED_TRACE(c.name);
    expect_rt_error([&] { d.export_vector(BString(base.c_str()), 2, 400, 1); },
                    RTException::stop_exec, "Bad Drawlist");
    expect_rt_error([&] { d.export_vector(BString(base.c_str()), 3, 400, 1); },
                    RTException::stop_exec, "Bad Drawlist");
  }
}

TEST(WPlayList, ExportPageSizeAndFailures) {
  ServicesScope scope;
  Drawing d;
  d.select_list(1);
  d.set_world_xy(false, 0, 0, 1, 1);
  d.line_xy(0, 0, 1, 1);
  d.pages->swap_lists();
  struct Case {
    int width, height;
  } cases[] = {{1000, 750}, {1001, 750}};
  // The height is three quarters of the width, cut to whole pixels: 1001 * 0.75 = 750.75 gives
  // 750.
  for (const Case& c : cases) {
    std::string base = temp_path("size" + std::to_string(c.width));
    d.export_vector(BString(base.c_str()), 3, c.width, 1);
    std::string want =
        "width=\"" + std::to_string(c.width) + "\" height=\"" + std::to_string(c.height) + "\"";
    EXPECT_NE(read_text(base + ".svg").find(want), std::string::npos) << want;
    expect_renders(base + ".svg");
  }
  std::string none = temp_path("type1");
  // Format 1 makes neither an EPS nor an SVG file, and the layout is back to the full page
  // afterwards all the same.
  d.export_vector(BString(none.c_str()), 1, 400, 1);
  EXPECT_EQ(std::fopen((none + ".eps").c_str(), "r"), nullptr);
  EXPECT_EQ(std::fopen((none + ".svg").c_str(), "r"), nullptr);
  EXPECT_EQ(d.pages->DataList->area_x0, 0.0f);

  d.export_vector(BString("/no/such/folder/pic"), 2, 400, 1);
  d.export_vector(BString("/no/such/folder/pic"), 3, 400, 1);
  // A file that cannot be created is reported by a message box and not by an exception. Comparing
  // the whole call list also proves that the successful exports above asked nothing.
  EXPECT_EQ(scope.services.calls,
            (std::vector<std::string>{"ask_ok Kestrix: EPS file create failed!",
                                      "ask_ok Kestrix: SVG file create failed!"}));
}

TEST(WPlayList, ControlCharactersStayOutOfTheComments) {
  ServicesScope scope;
  PageList p;
  // The file name really contains the newline. Copied as it is into the title comment, "showpage"
  // would start a line of its own and run as PostScript.
  std::string base = temp_path("name\nshowpage");
  WPlayList(200, 150, 1).export_eps(BString(base.c_str()), &p);
  std::string eps = read_text(base + ".eps");
  EXPECT_NE(eps.find("%%Title: " + temp_path("name?showpage") + ".eps\n"), std::string::npos);
  expect_renders(base + ".eps");
}

TEST(FDrawing, BatchExportRunsOnTheCallingThread) {
  ServicesScope scope;
  scope.services.batch = true;
  // The packed argument carries the width above the low byte and the last argument in it: 640 and
  // 2 travel as 640 * 256 + 2 = 163842 and are taken apart again here.
  scope.services.export_runner = [](Drawing* d, int format, const BString& name, int packed) {
    d->export_vector(name, format, packed >> 8, packed & 0xFF);
  };
  FDrawing d;
  d.select_list(1);
  d.set_world_xy(false, 0, 0, 1, 1);
  d.line_xy(0, 0, 1, 1);
  d.swap_redraw();
  std::string base = temp_path("batch_export");
  d.exportplot(BString(base.c_str()), 2, 640, 2);
  d.exportplot(BString(base.c_str()), 1, 640, 2);
  expect_renders(base + ".eps");
  // The width arrived intact: the margin is 640 * 0.05 = 32, and the page of 640 x 480 ends at 672
  // and 512.
  EXPECT_NE(read_text(base + ".eps").find("%%BoundingBox: 32 32 672 512"), std::string::npos);
}

}  // namespace
