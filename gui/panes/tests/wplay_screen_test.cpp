// The screen replay of display lists: op by op through a recording target
// (pixels, pens, clips, text corners, OpenGL calls), the faults a damaged
// list must end in, the bounding-box scan, and the device context's target
// on a real memory DC.
#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "control/pde_thread.h"
#include "drawing/drawing.h"
#include "drawing/tests/drawing_test_support.h"
#include "drawing/wplay_list.h"
#include "gui/panes/replay_target.h"
#include "gui/panes/wplay_screen.h"
#include "numerics/bounds.h"

namespace {

// Gives the form "255,0,0", which the expected lines below spell out literally.
std::string colour_text(ReplayColour c) {
  return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

// Solid and any value without a name of its own share the default.
const char* dash_text(ReplayDash d) {
  switch (d) {
    case ReplayDash::kLongDash:
      return "long";
    case ReplayDash::kShortDash:
      return "short";
    case ReplayDash::kDotDash:
      return "dotdash";
    default:
      return "solid";
  }
}

// Every call as one line. Texts measure 8 pixels a character by the font's
// pixel height.
class RecordingTarget : public ReplayTarget {
 public:
  std::vector<std::string> calls;
  // Holds the height of the last font set, so text_extent measures with the font the replay chose;
  // 12 applies until a font arrives.
  int font_height = 12;

  void set_pen(const ReplayPen& p) override {
    add("pen " + std::to_string(p.width) + " " + dash_text(p.dash) + " " + colour_text(p.colour));
  }
  void set_brush(const ReplayBrush& b) override {
    // A transparent brush is recorded without its colour, which has no effect on what is drawn.
    add(b.transparent ? std::string("brush none") : "brush " + colour_text(b.colour));
  }
  void set_font(const ReplayFont& f) override {
    font_height = f.pixel_height;
    add("font " + std::to_string(static_cast<int>(f.family)) + (f.italic ? " italic" : "") +
        (f.bold ? " bold" : "") + " " + std::to_string(f.pixel_height));
  }
  void set_text_colour(ReplayColour c, bool opaque) override {
    add("textcolour " + colour_text(c) + (opaque ? " opaque" : " transparent"));
  }
  void line(int x0, int y0, int x1, int y1) override { add("line " + ints({x0, y0, x1, y1})); }
  void rectangle(int x, int y, int w, int h) override { add("rect " + ints({x, y, w, h})); }
  void polyline(const LPointVector& p) override { add("polyline " + points(p)); }
  void polygon(const LPointVector& p) override { add("polygon " + points(p)); }
  // A fixed measure keeps text corners independent of the machine's fonts: "abcd" is 32 wide.
  void text_extent(const char* t, int& w, int& h) override {
    w = 8 * static_cast<int>(std::strlen(t));
    h = font_height;
  }
  void text(const char* t, int x, int y) override {
    add(std::string("text '") + t + "' " + ints({x, y}));
  }
  // The angle is cut to whole degrees to keep the line free of float digits.
  void rotated_text(const char* t, int x, int y, double deg) override {
    add(std::string("rtext '") + t + "' " + ints({x, y, static_cast<int>(deg)}));
  }
  void clip(int x, int y, int w, int h) override { add("clip " + ints({x, y, w, h})); }
  void unclip() override { add("unclip"); }
  // The primitive is recorded as OpenGL's number: 1 is GL_LINES, 4 is GL_TRIANGLES.
  void gl_begin(uint32_t p) override { add("glBegin " + std::to_string(p)); }
  void gl_end() override { add("glEnd"); }
  void gl_line_width(int w) override { add("glLineWidth " + std::to_string(w)); }
  void gl_color4(float r, float g, float b, float a) override {
    add("glColor4 " + floats({r, g, b, a}));
  }
  void gl_color3(ReplayColour c) override { add("glColor3 " + colour_text(c)); }
  void gl_vertex(float x, float y, float z) override { add("glVertex " + floats({x, y, z})); }

  // The calls whose line starts with prefix.
  std::vector<std::string> with(const std::string& prefix) const {
    std::vector<std::string> out;
    // Matching is by the start of the line, so a prefix must be long enough to tell calls apart:
    // "pol" would take in polylines and polygons alike.
    for (const std::string& c : calls)
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
  }

 private:
  void add(std::string s) { calls.push_back(std::move(s)); }
  static std::string ints(std::initializer_list<int> v) {
    std::string s;
    for (int i : v) s += (s.empty() ? "" : " ") + std::to_string(i);
    return s;
  }
  // The %g format drops trailing zeros, so -1 is written "-1" and 0.75 stays "0.75".
  static std::string floats(std::initializer_list<float> v) {
    std::string s;
    char buf[32];
    for (float f : v) {
      std::snprintf(buf, sizeof buf, "%g", f);
      s += (s.empty() ? "" : " ") + std::string(buf);
    }
    return s;
  }
  static std::string points(const LPointVector& p) {
    std::string s;
    // These vectors count from 1: the elements are data[1] to data[len].
    for (int i = 1; i <= p.len; ++i)
      s += (i > 1 ? " " : "") + std::to_string(p.data[i].x) + "," + std::to_string(p.data[i].y);
    return s;
  }
};

// The search resumes one character further on, so overlapping matches count too: "aa" is found
// twice in "aaa".
int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

const Palette& pal() {
  return program_palette();
}
// A pen index into the palette, as the list ops carry it, not an RGB value.
int red() {
  return pal().pen(Palette::kRed);
}
int blue() {
  return pal().pen(Palette::kBlue);
}

// A published list, filled by the list writers in fill.
struct Fixture {
  // The list lives inside the fixture, so the fixture must stay in scope while the list is
  // replayed.
  DrawList list;
  template <class F>
  explicit Fixture(F&& fill) {
    fill(list);
    // Without the swap the words stay in the half being written and a replay would find an empty
    // list.
    list.swap();
  }
};

// Makes a fresh state and target for each call, so no pen, font or vertex table carries over from
// one replay to the next. pen is the base width in steps.
std::vector<std::string> replay(DrawList& l, int w, int h, int pen, bool clip = false) {
  WPlayList s = WPlayList::screen_init(w, h, pen);
  RecordingTarget t;
  s.replay_to(&l, t, clip);
  return t.calls;
}

TEST(ScreenReplay, EmptyOrAbsentListDrawsNothing) {
  DrawList empty;
  WPlayList s = WPlayList::screen_init(640, 480, 1);
  RecordingTarget t;
  // With clipping on, a list that has content would begin with clip calls; an empty one must not
  // reach the target even for those.
  s.replay_to(&empty, t, true);
  s.replay_to(nullptr, t, true);
  EXPECT_TRUE(t.calls.empty());
}

TEST(ScreenReplay, PenWidthsFollowStepsStylesAndTargetSize) {
  struct Case {
    const char* what;
    // The target's size in pixels and the base pen width in steps, handed to screen_init.
    int w, h, base;
    std::function<void(DrawList&)> ops;
    std::vector<std::string> pens;
  };
  // The case lambdas capture r by reference and run in the loop below, so it has to live as long
  // as the table.
  const int r = red();
  const std::string rgb = " 255,0,0";
  std::vector<Case> cases = {
      {"width 0 is one pixel",
       1024,
       768,
       0,
       [&](DrawList& l) { l.put_pencolor(r); },
       {"pen 1 solid" + rgb}},
      {"one step one pixel on 1024",
       1024,
       768,
       1,
       [&](DrawList& l) { l.put_pencolor(r); },
       {"pen 1 solid" + rgb}},
      {"one step two pixels on 2048 x 1536",
       2048,
       1536,
       1,
       [&](DrawList& l) { l.put_pencolor(r); },
       {"pen 2 solid" + rgb}},
      {"width ops on 2048",
       2048,
       1536,
       1,
       [&](DrawList& l) {
         // Three steps of two pixels each on this size give 6. The 0 that follows does not scale
         // to nothing but to one pixel.
         l.put_penwidth(3);
         l.put_pencolor(r);
         l.put_penwidth(0);
         l.put_pencolor(r);
       },
       {"pen 6 solid" + rgb, "pen 1 solid" + rgb}},
      {"a dashed style is one pixel until a different width",
       1024,
       768,
       3,
       [&](DrawList& l) {
         l.put_pencolor(r);
         l.put_penwidth(3);  // the current width: the pen stays
         l.put_pencolor(r);
         // Taking up a dashed style thins the pen to one pixel, although the width stays at 3
         // steps.
         l.put_penstyle(1);
         l.put_pencolor(r);
         l.put_penwidth(3);  // same steps again: still one pixel
         l.put_pencolor(r);
         l.put_penstyle(2);
         l.put_pencolor(r);
         l.put_penstyle(3);
         l.put_pencolor(r);
         // The thin pen outlasts the return to solid, because the pixel width is worked out again
         // when a width op changes the steps.
         l.put_penstyle(0);  // solid again, width untouched
         l.put_pencolor(r);
         // Two differs from the 3 steps in force, so the width is worked out anew and becomes 2
         // pixels.
         l.put_penwidth(2);
         l.put_pencolor(r);
       },
       {"pen 3 solid" + rgb, "pen 3 solid" + rgb, "pen 1 long" + rgb, "pen 1 long" + rgb,
        "pen 1 short" + rgb, "pen 1 dotdash" + rgb, "pen 1 solid" + rgb, "pen 2 solid" + rgb}},
  };
  // The packed colour op of older files: index, style, width in steps.
  auto colour6 = [](DrawList& l, uint32_t index, uint32_t style, uint32_t width) {
    l.put_header(DLcolorop6, 1);
    // Index in the low 16 bits, style in the next 8, width in the top 8: style 2 and width 4 with
    // index 1 make 0x04020001.
    l.put_word(index | style << 16 | width << 24);
  };
  cases.push_back(
      {"packed colour ops",
       1024,
       768,
       1,
       [&](DrawList& l) {
         colour6(l, r, 0, 3);
         colour6(l, r, 0, 0);  // width 0 counts as 1
         // The width is settled by the style in force before this op, so the first short-dash pen
         // is still 4 wide and the next one, with a dash already in force, is 1.
         colour6(l, r, 2, 4);  // the style before was solid
         colour6(l, r, 2, 4);  // dashed: thin
       },
       {"pen 3 solid" + rgb, "pen 1 solid" + rgb, "pen 4 short" + rgb, "pen 1 short" + rgb}});
  for (const Case& c : cases) {
    Fixture f(c.ops);
    WPlayList s = WPlayList::screen_init(c.w, c.h, c.base);
    RecordingTarget t;
    s.replay_to(&f.list, t, false);
    // Just the pen lines are compared, which leaves out the brush that the packed op may set as
    // well.
    EXPECT_EQ(t.with("pen"), c.pens) << c.what;
  }
}

TEST(ScreenReplay, PenReachesTheTargetOnlyThroughColourOps) {
  Fixture f([](DrawList& l) {
    l.put_penwidth(4);
    l.put_penstyle(1);
    l.put_line(SPoint{0, 0}, SPoint{1, 1});
    // Sets pen and brush together; this is where the width and style stored by the earlier ops are
    // first sent.
    l.put_color(red(), blue());
  });
  const std::vector<std::string> calls = replay(f.list, 1024, 1024, 1);
  // The line comes first because width and style ops send nothing on their own. Page y runs
  // upwards and pixel y downwards, so (0, 0) is drawn at (0, 1024).
  const std::vector<std::string> want = {"line 0 1024 1024 0", "pen 1 long 255,0,0",
                                         "brush 0,0,255"};
  EXPECT_EQ(calls, want);
}

TEST(ScreenReplay, RectanglesClipsAndLinesInPixels) {
  // 1000 x 1000 maps page fractions to whole pixels.
  Fixture f([](DrawList& l) {
    // Corners (0.1, 0.2) and (0.3, 0.5) give left 100 and top (1 - 0.5) * 1000 = 500, with a size
    // of 200 x 300. The plain rectangle needs a transparent brush; the filled one puts the black
    // starting brush back.
    l.put_rect(0.1f, 0.2f, 0.3f, 0.5f, DLrect);
    l.put_rect(0.1f, 0.2f, 0.3f, 0.5f, DLrectfill);
    // The clip window is one pixel larger each way than the rectangle with the same corners: 201 x
    // 301.
    l.put_clipwin(0.1f, 0.2f, 0.3f, 0.5f);
    l.put_unclip();
    l.put_move(SPoint{0.25f, 0.75f});
    // Draws from the current point left by the move, (250, 250), to (500, 500).
    l.put_draw(SPoint{0.5f, 0.5f});
    l.put_line(SPoint{0, 0}, SPoint{0.125f, 0.25f});
    // A line op leaves the current point at its end, so this stroke starts at (125, 750).
    l.put_draw(SPoint{1, 1});
  });
  const std::vector<std::string> want = {
      "brush none",           "rect 100 500 200 300", "brush 0,0,0",
      "rect 100 500 200 300", "clip 100 500 201 301", "unclip",
      "line 250 250 500 500", "line 0 1000 125 750",  "line 125 750 1000 0"};
  EXPECT_EQ(replay(f.list, 1000, 1000, 1), want);
}

TEST(ScreenReplay, AreaClipAndUnclipWithClippingOn) {
  // The footer strip of the export layout on 1000 x 800: (0, 0)-(1, 0.09).
  Fixture f([](DrawList& l) {
    l.put_line(SPoint{0, 0}, SPoint{1, 1});
    l.put_unclip();
    l.put_line(SPoint{0, 0}, SPoint{1, 1});
  });
  // Page coordinates are fitted into the area: y 0 lies at 800 and y 1 at (1 - 0.09) * 800 = 728,
  // a strip 72 high.
  f.list.set_area(0, 0, 1, 0.09f);
  // Any clip left over is removed before the area's own is set. The list's unclip op then lifts
  // the area's clip as well, and it is not set again for the second line.
  const std::vector<std::string> want = {"unclip", "clip 0 728 1000 72", "line 0 800 1000 728",
                                         "unclip", "line 0 800 1000 728"};
  EXPECT_EQ(replay(f.list, 1000, 800, 1, true), want);
  // Without clipping the area is not clipped at all.
  EXPECT_EQ(replay(f.list, 1000, 800, 1, false).front(), "line 0 800 1000 728");
}

TEST(ScreenReplay, PolygonsAndTheFillSwitch) {
  Fixture f([](DrawList& l) {
    l.put_brushcolor(red());
    l.put_header(DLpoly, 0);  // no points: nothing drawn, the next op still read
    SPointVector pts;
    pts.resize(0, 3);
    for (SPoint p : {SPoint{0, 0}, SPoint{0.5f, 1}, SPoint{1, 0}}) pts.push(p);
    // The outline op passes the three points on as they are; no closing point is added.
    l.put_poly(pts, DLpoly);
    l.put_poly(pts, DLpolyfill);
  });
  // The second brush line belongs to the fill op, which sends the stored brush again before its
  // polygon.
  const std::vector<std::string> want = {"brush 255,0,0", "polyline 0,100 50,0 100,100",
                                         "brush 255,0,0", "polygon 0,100 50,0 100,100"};
  EXPECT_EQ(replay(f.list, 100, 100, 1), want);
  // A state not made for the screen leaves polygons unfilled.
  WPlayList plain(100, 100, 1);
  RecordingTarget t;
  plain.replay_to(&f.list, t, false);
  EXPECT_TRUE(t.with("polygon").empty());
  // The one polyline is the outline op's: the fill op draws nothing at all here rather than
  // falling back to an outline.
  EXPECT_EQ(t.with("polyline").size(), 1u);
}

TEST(ScreenReplay, TextCornersFromAlignmentAndRotation) {
  // Texts are 8 pixels a character wide and, with size 40 on a 400 high
  // area, 10 pixels high; the current point is (100, 200).
  struct Case {
    const char* what;
    float hx, hy;
    int angle;
    std::string drawn;
  };
  // "abcd" measures 32 x 10. Left and top shares of 0 give (100, 200 - 10); centred gives 100 - 16
  // = 84 and 190 + 5 = 195; right end gives 100 - 32 = 68. Turned by 90 with the right end at the
  // point, the width goes into y, 200 + 32 = 232, and the height into x, 100 - 10 = 90.
  const std::vector<Case> cases = {
      {"top-left one height above the point", 0, 0, 0, "text 'abcd' 100 190"},
      {"rotated text too", 0, 0, 90, "rtext 'abcd' 100 190 90"},
      {"centred", 0.5f, 0.5f, 0, "text 'abcd' 84 195"},
      {"right end, top", 1, 1, 0, "text 'abcd' 68 200"},
      // cos 90 is a tiny positive float: its products truncate to 0.
      {"rotated, right end", 1, 0, 90, "rtext 'abcd' 90 232 90"},
  };
  for (const Case& c : cases) {
    Fixture f([&](DrawList& l) {
      // Font and alignment are state for the print op, so they must come before it in the list.
      l.put_txfont(0, 0, c.angle, 40);
      l.put_txcenter(c.hx, c.hy);
      l.put_move(SPoint{0.25f, 0.5f});
      l.put_print("abcd");
    });
    const std::vector<std::string> calls = replay(f.list, 400, 400, 1);
    // Stops here on an empty record, since back() on an empty vector is undefined.
    ASSERT_FALSE(calls.empty()) << c.what;
    EXPECT_EQ(calls.back(), c.drawn) << c.what;
  }
}

TEST(ScreenReplay, FontsFromTheFontWord) {
  struct Case {
    const char* what;
    std::function<void(DrawList&)> op;
    std::string font;
  };
  // The pixel height is the area's height divided by the size: 400 / 40 = 10, 400 / 12.5 = 32, 400
  // / 20 = 20. In the second argument 2 means italic and 4 means bold.
  const std::vector<Case> cases = {
      {"size 40 on 400 is 10 pixels", [](DrawList& l) { l.put_txfont(0, 0, 0, 40); }, "font 0 10"},
      {"sizes below 16 in eighths", [](DrawList& l) { l.put_txfont(1, 2, 0, 12.5f); },
       "font 1 italic 32"},
      {"a size field of 200 with bit 15 is 25",
       [](DrawList& l) {
         l.put_header(DLtxfont, 1);
         // The word is written raw to reach the size field directly: 200 above bit 16, with bit 15
         // marking eighths, is 200 / 8 = 25, and 400 / 25 = 16 pixels.
         l.put_word((200u << 16) | 0x8000u);
       },
       "font 0 16"},
      {"teletype bold", [](DrawList& l) { l.put_txfont(2, 4, 0, 20); }, "font 2 bold 20"},
      {"unknown font numbers are sans-serif", [](DrawList& l) { l.put_txfont(7, 0, 0, 20); },
       "font 0 20"},
      {"size 0 is one pixel",
       [](DrawList& l) {
         l.put_header(DLtxfont, 1);
         // A size of 0 must not be divided by; the height falls back to one pixel.
         l.put_word(0);
       },
       "font 0 1"},
  };
  for (const Case& c : cases) {
    Fixture f(c.op);
    // The whole record is compared, so a font op may cause one call and no more.
    EXPECT_EQ(replay(f.list, 400, 400, 1), std::vector<std::string>{c.font}) << c.what;
  }
}

TEST(ScreenReplay, TextColourAndPlotMap) {
  Fixture f([](DrawList& l) {
    l.put_txcolor(blue(), 1);
    l.put_txcolor(red(), 0);
    l.put_setplotmap(3, -1, -2, 4, 8);
    l.put_print("");  // writes nothing
  });
  // A stale flag is planted to show that it does not survive the replay.
  f.list.map_flags = 0x40;
  // The plot map op changes fields of the list and sends nothing to the target.
  const std::vector<std::string> want = {"textcolour 0,0,255 opaque",
                                         "textcolour 255,0,0 transparent"};
  EXPECT_EQ(replay(f.list, 400, 400, 1), want);
  // The op's flags 3 come back with bit 8 added by the replay, and the planted 0x40 is gone.
  EXPECT_EQ(f.list.map_flags, 3 | 8);
  EXPECT_EQ(f.list.map_xmin, -1);
  EXPECT_EQ(f.list.map_yrange, 8);
  // The map is cleared at the start of every replay.
  Fixture bare([](DrawList& l) { l.put_unclip(); });
  bare.list.map_flags = 5;
  replay(bare.list, 10, 10, 1);
  EXPECT_EQ(bare.list.map_flags, 0);
}

TEST(ScreenReplay, OpsNotDrawnAreSkippedWithTheirPayload) {
  // Without skipping, the payload words would be read as ops: the floats
  // below are not opcodes, and 31 would be DLflood.
  Fixture f([](DrawList& l) {
    // The unfinished shapes carry real float payloads, so skipping has to go by the count in the
    // header.
    l.put_rect(0.1f, 0.1f, 0.2f, 0.2f, DLellipse);
    l.put_arc(0.1f, 0.1f, 0.2f, 0.2f, DLarcfill, 0, 90);
    l.put_header(DLdotp, 2);
    l.put_word(DLflood);
    l.put_word(DLflood);
    l.put_header(DLstartplot, 1);
    l.put_word(DLgetimage);
    // The number is unknown to the replay, yet the header's count of 3 is enough to step over it.
    // The words inside are an opcode that would raise an error if read as one.
    l.put_header(60, 3);  // an op of a later version
    for (int i = 0; i < 3; ++i) l.put_word(DLputimage);
    l.put_line(SPoint{0, 0}, SPoint{1, 1});
  });
  // The line at the end arrives intact only if each op before it was skipped by its exact length.
  EXPECT_EQ(replay(f.list, 100, 100, 1), std::vector<std::string>{"line 0 100 100 0"});
}

TEST(ScreenReplay, IndexedCellsUseTheLatestVertices) {
  Drawing d;
  d.select_list(1);
  SPoint4Vector first, second;
  first.resize(0, 3);
  second.resize(0, 3);
  // A vertex carries its colour index as the fourth float, hence the conversion.
  const float r = static_cast<float>(red()), b = static_cast<float>(blue());
  for (SPoint4 v : {SPoint4{0, 0, 0, r}, SPoint4{1, 0, 0, r}, SPoint4{0, 1, 0, r}}) first.push(v);
  for (SPoint4 v : {SPoint4{5, 5, 5, b}, SPoint4{6, 5, 5, b}, SPoint4{5, 6, 5, b}}) second.push(v);
  LPoint3Vector cells;
  cells.resize(0, 1);
  // Cell corners count from 1, and the order 3, 1, 2 shows that they are looked up and not just
  // taken in sequence.
  cells.push(LPoint3{3, 1, 2});
  LPointVector pairs;
  pairs.resize(0, 1);
  pairs.push(LPoint{2, 3});
  d.gl_triangles(first, cells);
  // The same cell again: its corners must now come from the second table, which has replaced the
  // first.
  d.gl_triangles(second, cells);
  // The pair 2, 3 also refers to the second table, giving (6, 5, 5) and (5, 6, 5).
  d.gl_indexed_lines(pairs);
  d.pages->swap_lists();
  WPlayList s = WPlayList::screen_init(200, 200, 1);
  RecordingTarget t;
  s.replay_to(d.pages->DataList, t, false);
  // The colour is sent before each corner of a cell, while the indexed lines get one colour ahead
  // of their glBegin.
  const std::vector<std::string> want = {"glBegin 4",
                                         "glColor3 255,0,0",
                                         "glVertex 0 1 0",
                                         "glColor3 255,0,0",
                                         "glVertex 0 0 0",
                                         "glColor3 255,0,0",
                                         "glVertex 1 0 0",
                                         "glEnd",
                                         "glBegin 4",
                                         "glColor3 0,0,255",
                                         "glVertex 5 6 5",
                                         "glColor3 0,0,255",
                                         "glVertex 5 5 5",
                                         "glColor3 0,0,255",
                                         "glVertex 6 5 5",
                                         "glEnd",
                                         "glColor4 0 0 0 0",
                                         "glBegin 1",
                                         "glVertex 6 5 5",
                                         "glVertex 5 6 5",
                                         "glEnd"};
  EXPECT_EQ(t.calls, want);
  // The table persists in the state: a later list's cells address it.
  DrawList later;
  later.put_glbegin(4);
  // Cells are written with no vertices before them, so the corners can come only from the table
  // kept in s. Corner 3 of the second table is (5, 6, 5).
  later.put_header(DLglVertIndexedCells, 3);
  later.put_cells3(cells);
  later.swap();
  RecordingTarget t2;
  s.replay_to(&later, t2, false);
  EXPECT_EQ(t2.with("glVertex").front(), "glVertex 5 6 5");
}

TEST(ScreenReplay, BoxAndLineListOfASurfaceView) {
  Drawing d;
  d.select_list(1);
  // The order is x0, y0, z0, x1, y1, z1, so the extents are 10, 20 and 30.
  DRect3 box{0, 0, 0, 10, 20, 30};
  d.gl_bound_box(box);  // the box op, then its frame as a line list
  d.pages->swap_lists();
  WPlayList s = WPlayList::screen_init(200, 200, 1);
  RecordingTarget t;
  s.replay_to(d.pages->DataList, t, false);
  ASSERT_GE(t.calls.size(), 4u);
  // The box op itself causes no call; the record starts with the colour of the frame.
  EXPECT_EQ(t.calls[0], "glColor4 0.75 0.75 0.75 0.75");
  EXPECT_EQ(t.calls[1], "glBegin 1");
  // Each side is moved out by a tenth of its extent: 10 / 10, 20 / 10 and 30 / 10 give -1, -2 and
  // -3.
  EXPECT_EQ(t.calls[2], "glVertex -1 -2 -3");  // the widened box's first corner
  EXPECT_EQ(t.calls.back(), "glEnd");
  // Line lists take vertices in pairs, so these are 20 segments.
  EXPECT_EQ(t.with("glVertex").size(), 40u);
}

TEST(ScreenReplay, DamagedListsEndInBadDrawlist) {
  const int r = red();
  struct Case {
    const char* what;
    std::function<void(DrawList&)> ops;
  };
  // Writes a table of one vertex and a cell whose first two corners are that vertex. The third
  // corner is the index under test, so 1 is the one valid value.
  auto triangle = [](DrawList& l, float colour, int32_t index) {
    SPoint4Vector v;
    v.resize(0, 1);
    v.push(SPoint4{0, 0, 0, colour});
    l.put_header(DLglColorIndexedVerts, 4);
    l.put_vertices4(v);
    l.put_header(DLglVertIndexedCells, 3);
    for (int i = 0; i < 3; ++i) l.put_word(static_cast<uint32_t>(i == 2 ? index : 1));
  };
  const std::vector<Case> cases = {
      {"cell index past the vertex table", [&](DrawList& l) { triangle(l, float(r), 2); }},
      {"cell index 0", [&](DrawList& l) { triangle(l, float(r), 0); }},
      {"cells before any vertices",
       [&](DrawList& l) {
         l.put_header(DLglVertIndexedCells, 3);
         for (int i = 0; i < 3; ++i) l.put_word(1);
       }},
      {"line index past the table",
       [&](DrawList& l) {
         // A sound cell first, so that the failure can be put down to the line pair, whose second
         // index 9 runs past a table of one.
         triangle(l, float(r), 1);
         l.put_header(DLglVertIndexedLines, 2);
         l.put_word(1);
         l.put_word(9);
       }},
      {"vertex colour not a number", [&](DrawList& l) { triangle(l, std::nanf(""), 1); }},
      {"payload count beyond the list",
       [](DrawList& l) {
         // The header promises 100000 words and one follows, so the count must be checked against
         // the list's end before anything is read.
         l.put_header(DLpoly, 100000);
         l.put_float(0);
       }},
      {"payload shorter than the op",
       [](DrawList& l) {
         // A line needs four floats. The intact line after it supplies further words, so reading
         // on would stay inside the list; the header's count has to give the fault away.
         l.put_header(DLline, 2);
         l.put_float(0);
         l.put_float(0);
         l.put_line(SPoint{0, 0}, SPoint{1, 1});
       }},
      {"coordinate not finite",
       [](DrawList& l) {
         l.put_move(SPoint{INFINITY, 0});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(c.ops);
    // Each case is replayed with a fresh state. With a shared one the case without vertices would
    // find the table of an earlier case.
    expect_rt_error([&] { replay(f.list, 100, 100, 1); }, 1, "Bad Drawlist");
  }
}

TEST(ScreenReplay, ColoursOutsideThePaletteAreBlack) {
  // The plots write index 0 for black; the palette's own lookup gives any
  // index outside it as black.
  SPoint4Vector v;
  v.resize(0, 1);
  // The index 5000 lies outside the palette and arrives as a float, like the other vertex colours.
  v.push(SPoint4{0, 0, 0, 5000});
  LPoint3Vector cells;
  cells.resize(0, 1);
  cells.push(LPoint3{1, 1, 1});
  Fixture f([&](DrawList& l) {
    // Pen index 0 and brush index 60000 are tested in one op.
    l.put_color(0, 60000);
    l.put_txcolor(999, 0);
    l.put_glbegin(4);
    l.put_header(DLglColorIndexedVerts, 4);
    l.put_vertices4(v);
    l.put_header(DLglVertIndexedCells, 3);
    l.put_cells3(cells);
  });
  const std::vector<std::string> calls = replay(f.list, 100, 100, 1);
  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(calls[0], "pen 1 solid 0,0,0");
  EXPECT_EQ(calls[1], "brush 0,0,0");
  EXPECT_EQ(calls[2], "textcolour 0,0,0 transparent");
  // Entry 3 is the glBegin, so the first vertex colour is entry 4.
  EXPECT_EQ(calls[4], "glColor3 0,0,0");
}

TEST(ScreenReplay, ImageOpsAreRefused) {
  struct Case {
    std::function<void(DrawList&)> op;
    const char* message;
  };
  const std::vector<Case> cases = {
      {[](DrawList& l) {
         l.put_flood(SPoint{0.5f, 0.5f}, 1);
       },
       "FLOOD NOT SUPPORTED"},
      {[](DrawList& l) { l.put_header(DLgetimage, 0); }, "GETIMAGE NOT SUPPORTED"},
      {[](DrawList& l) { l.put_header(DLputimage, 0); }, "PUTIMAGE NOT SUPPORTED"},
  };
  for (const Case& c : cases) {
    Fixture f(c.op);
    expect_rt_error([&] { replay(f.list, 100, 100, 1); }, 1, c.message);
  }
}

TEST(ScreenReplay, TimingLogWithTheTimingSwitch) {
  Fixture f([](DrawList& l) {
    l.put_line(SPoint{0, 0}, SPoint{1, 1});
    l.put_unclip();
  });
  const std::string path = temp_path("replay_timing.txt");
  FILE* log = std::fopen(path.c_str(), "w");
  ASSERT_NE(log, nullptr);
  // Log file, flush flag and timing switch are shared by the whole program, so the old log
  // settings are kept for restoring.
  FILE* before = log_file();
  const bool flush = log_flush_flag();
  set_log_file(log, true);
  // The same list is replayed with the switch off and then on; the counts of 1 below show that the
  // first pass wrote nothing.
  replay(f.list, 100, 100, 1);  // switch off: no lines
  set_ms_timing(true);
  replay(f.list, 100, 100, 1);
  set_ms_timing(false);
  // The old log goes back before the file is closed, so that the logger is not left with a closed
  // file. Closing also writes out the buffer before the text is read.
  set_log_file(before, flush);
  std::fclose(log);
  const std::string text = read_text(path);
  EXPECT_EQ(count_of(text, "FIRST REPLAY = "), 1) << text;
  // The number counts the ops replayed: the line and the unclip.
  EXPECT_EQ(count_of(text, "REPLAY 2 OPS = "), 1) << text;
}

TEST(BoundBoxScan, BoxOfTheListOrTheCallersBox) {
  Drawing d;
  d.select_list(1);
  DRect3 box{-1, -2, -3, 4, 5, 6};
  d.gl_bound_box(box);
  d.pages->swap_lists();
  DBounds b;
  // The box starts out empty, so the values checked below must come from the list.
  b.init();
  WPlayList::get_bound_box(d.pages->DataList, b);
  EXPECT_EQ(b.box.x0, -1);
  EXPECT_EQ(b.box.x1, 4);
  EXPECT_EQ(b.box.y0, -2);
  EXPECT_EQ(b.box.y1, 5);
  EXPECT_EQ(b.box.z0, -3);
  EXPECT_EQ(b.box.z1, 6);
  // The read cursor is back at the start: a replay after the scan sees
  // the whole list.
  WPlayList s = WPlayList::screen_init(100, 100, 1);
  RecordingTarget t;
  s.replay_to(d.pages->DataList, t, false);
  // The frame's colour is the first call a full replay of this list makes.
  EXPECT_EQ(t.calls.front(), "glColor4 0.75 0.75 0.75 0.75");

  // No box op: the caller's box stays.
  Fixture plain([](DrawList& l) { l.put_line(SPoint{0, 0}, SPoint{1, 1}); });
  DBounds unit;
  unit.init();
  // Extending by two corners makes the box 0..1 each way, a value that any write by the scan would
  // disturb.
  unit.extend_xyz(0, 0, 0);
  unit.extend_xyz(1, 1, 1);
  const DBounds before = unit;
  WPlayList::get_bound_box(&plain.list, unit);
  WPlayList::get_bound_box(nullptr, unit);
  // A byte comparison shows that neither a list without a box op nor a null list touched the box.
  EXPECT_EQ(std::memcmp(&unit.box, &before.box, sizeof unit.box), 0);
}

TEST(BoundBoxScan, MalformedBoxes) {
  Fixture five([](DrawList& l) {
    // A box needs six floats. A wrong count is reported with the op's name, unlike the general
    // message for a bad number below.
    l.put_header(DLglBoundBox, 5);
    for (int i = 0; i < 5; ++i) l.put_float(1);
  });
  DBounds b;
  b.init();
  expect_rt_error_containing([&] { WPlayList::get_bound_box(&five.list, b); }, 1,
                             "Drawlist DLglBoundBox Inconsistency!");
  Fixture nan([](DrawList& l) {
    l.put_header(DLglBoundBox, 6);
    // Position 3 is x1: the count is right and a single coordinate is not a number.
    for (int i = 0; i < 6; ++i) l.put_float(i == 3 ? std::nanf("") : 1.0f);
  });
  expect_rt_error([&] { WPlayList::get_bound_box(&nan.list, b); }, 1, "Bad Drawlist");
}

// ---- the device context's target on a real memory DC ----

struct MemoryPicture {
  // Declared before the device context, so it is built first and destroyed last, after the context
  // that has it selected.
  wxBitmap bitmap;
  wxMemoryDC dc;
  MemoryPicture(int w, int h) : bitmap(w, h, 24) {
    dc.SelectObject(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
  }
  // The bitmap is taken out of the context while it is read and then selected again, so a test can
  // take a picture, go on drawing and take another.
  wxImage image() {
    dc.SelectObject(wxNullBitmap);
    wxImage img = bitmap.ConvertToImage();
    dc.SelectObject(bitmap);
    return img;
  }
};

bool is_rgb(const wxImage& img, int x, int y, int r, int g, int b) {
  return img.GetRed(x, y) == r && img.GetGreen(x, y) == g && img.GetBlue(x, y) == b;
}

TEST(DcReplay, FilledRectangleAndClipInExactPixels) {
  // A red filled rectangle 100..199 x 100..199 (the pen draws its outline
  // inside the same size), then a blue one clipped to 150..250 each way
  // (the clip is one larger than its rectangle: 150..250 inclusive).
  Fixture f([](DrawList& l) {
    l.put_color(red(), red());
    // With y counted downwards on 400 pixels this covers columns 100..199 and rows 200..299, which
    // is where the red probes lie.
    l.put_rect(0.25f, 0.25f, 0.5f, 0.5f, DLrectfill);
    l.put_color(blue(), blue());
    l.put_clipwin(0.375f, 0.375f, 0.625f, 0.625f);
    // The fill covers the whole page, so the edges of the blue area are those of the clip and not
    // of the rectangle.
    l.put_rect(0, 0, 1, 1, DLrectfill);
  });
  MemoryPicture pic(400, 400);
  WPlayList s = WPlayList::screen_init(400, 400, 1);
  s.replay(&f.list, pic.dc, true);
  const wxImage img = pic.image();
  EXPECT_TRUE(is_rgb(img, 100, 201, 255, 0, 0));
  // Column 149 is the last one left of the clip, so red survives there in the rectangle's bottom
  // row.
  EXPECT_TRUE(is_rgb(img, 149, 299, 255, 0, 0));
  EXPECT_TRUE(is_rgb(img, 99, 250, 255, 255, 255));
  EXPECT_TRUE(is_rgb(img, 150, 150, 0, 0, 255));
  EXPECT_TRUE(is_rgb(img, 250, 250, 0, 0, 255));
  // Column 251 is the first one beyond the clip and lies outside the red rectangle too, hence
  // still white.
  EXPECT_TRUE(is_rgb(img, 251, 200, 255, 255, 255));
  EXPECT_TRUE(is_rgb(img, 200, 251, 255, 255, 255));
  EXPECT_TRUE(is_rgb(img, 200, 149, 255, 255, 255));
}

TEST(DcReplay, LinesOnWholePixelsInTheirOrder) {
  // Red lines on rows 100 and 300, a blue rectangle (red outline, the same
  // pen) over their middle, a green line across it: what is drawn later
  // covers what came before.
  const int green = pal().pen(Palette::kGreen);
  Fixture f([&](DrawList& l) {
    l.put_pencolor(red());
    // Height 0.75 falls on row 100 and 0.25 on row 300; both lines run from column 40 to 360.
    l.put_line(SPoint{0.1f, 0.75f}, SPoint{0.9f, 0.75f});
    l.put_line(SPoint{0.1f, 0.25f}, SPoint{0.9f, 0.25f});
    l.put_brushcolor(blue());
    // Covers columns 160..240, so column 200 is under it while column 50 shows the bare lines.
    l.put_rect(0.4f, 0.1f, 0.6f, 0.9f, DLrectfill);
    l.put_pencolor(green);
    l.put_move(SPoint{0, 0.5f});
    l.put_draw(SPoint{1, 0.5f});
  });
  MemoryPicture pic(400, 400);
  WPlayList s = WPlayList::screen_init(400, 400, 1);
  s.replay(&f.list, pic.dc, true);
  const wxImage img = pic.image();
  for (int y : {100, 300}) {
    EXPECT_TRUE(is_rgb(img, 50, y, 255, 0, 0)) << y;
    // White rows right above and below show that the line is one pixel thick and not smeared over
    // two rows.
    EXPECT_TRUE(is_rgb(img, 50, y - 1, 255, 255, 255)) << y;
    EXPECT_TRUE(is_rgb(img, 50, y + 1, 255, 255, 255)) << y;
    EXPECT_TRUE(is_rgb(img, 200, y, 0, 0, 255)) << y;  // under the rectangle
  }
  EXPECT_TRUE(is_rgb(img, 200, 200, 0, 255, 0));
  EXPECT_TRUE(is_rgb(img, 200, 199, 0, 0, 255));
  EXPECT_TRUE(is_rgb(img, 10, 200, 0, 255, 0));
}

TEST(DcReplay, EmptyListLeavesTheDcUntouchedAndTextIsDrawn) {
  MemoryPicture pic(200, 100);
  WPlayList s = WPlayList::screen_init(200, 100, 1);
  DrawList empty;
  s.replay(&empty, pic.dc, true);
  wxImage img = pic.image();
  // A grid of samples every 7 pixels is enough to notice a stray fill or frame.
  for (int y = 0; y < 100; y += 7)
    for (int x = 0; x < 200; x += 7) ASSERT_TRUE(is_rgb(img, x, y, 255, 255, 255));
  // The text's box lies above the current point (50, 80), 20 pixels high.
  Fixture f([](DrawList& l) {
    // Size 5 on a height of 100 gives 100 / 5 = 20 pixels, so with the point at row 80 the text
    // takes rows 60 to 79.
    l.put_txfont(0, 4, 0, 5);
    l.put_txcolor(red(), 0);
    l.put_move(SPoint{0.25f, 0.2f});
    l.put_print("HHHH");
  });
  s.replay(&f.list, pic.dc, true);
  img = pic.image();
  int red_above = 0, red_below = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      if (img.GetRed(x, y) > 200 && img.GetGreen(x, y) < 80) ++(y < 80 ? red_above : red_below);
  EXPECT_GT(red_above, 20);
  EXPECT_EQ(red_below, 0);
}

// ---- the target's own pixels against the toolkit's drawing ----

// Draws with both modes of the target onto white pictures of one size and
// describes the pixels that differ (the first few and their number).
template <class F>
std::string own_pixel_differences(int w, int h, F&& draw) {
  // Calls draw twice, once for each mode, so draw must produce the same calls both times: it may
  // not advance a random sequence or keep state between runs.
  MemoryPicture own(w, h), toolkit(w, h);
  {
    DcReplayTarget t(own.dc, DcReplayTarget::Mode::kOwnPixels);
    draw(t);
    // Flushed and destroyed before the pictures are read, so that nothing the target still holds
    // is missing from the image.
    t.flush();
  }
  {
    DcReplayTarget t(toolkit.dc, DcReplayTarget::Mode::kToolkit);
    draw(t);
    t.flush();
  }
  const wxImage a = own.image(), b = toolkit.image();
  const unsigned char* pa = a.GetData();
  const unsigned char* pb = b.GetData();
  std::string out;
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Images are stored row by row with three bytes to a pixel, red, green, blue.
      const size_t k = 3 * (static_cast<size_t>(y) * w + x);
      if (pa[k] == pb[k] && pa[k + 1] == pb[k + 1] && pa[k + 2] == pb[k + 2]) continue;
      // All differing pixels are counted, but the text lists the first eight, which keeps a
      // failure readable.
      if (++n <= 8)
        out += "(" + std::to_string(x) + "," + std::to_string(y) + ") own " +
               std::to_string(pa[k]) + "," + std::to_string(pa[k + 1]) + "," +
               std::to_string(pa[k + 2]) + " toolkit " + std::to_string(pb[k]) + "," +
               std::to_string(pb[k + 1]) + "," + std::to_string(pb[k + 2]) + "; ";
    }
  if (n != 0) return std::to_string(n) + " pixels differ: " + out;
  // Two blank pictures are equal as well, so success needs at least one byte that is not white;
  // otherwise the callers' comparison with an empty string fails.
  for (size_t k = 0; k < 3 * static_cast<size_t>(w) * h; ++k)
    if (pa[k] != 255) return std::string();
  return "nothing drawn";
}

// Only the colour is set; width and dash keep the defaults of ReplayPen.
ReplayPen thin(uint8_t r, uint8_t g, uint8_t b) {
  ReplayPen p;
  p.colour = ReplayColour{r, g, b};
  return p;
}

LPointVector lpoints(std::initializer_list<LPoint> pts) {
  LPointVector v;
  v.resize(0, static_cast<int32_t>(pts.size()));
  for (const LPoint& p : pts) v.push(p);
  return v;
}

TEST(OwnPixels, ThinLinesOfEverySlopeAsTheToolkitDrawsThem) {
  // Every direction up to 24 pixels each way, each line in a cell of its
  // own, both ends in the cell.
  constexpr int kReach = 24, kCell = kReach + 2, kSide = (2 * kReach + 1) * kCell;
  EXPECT_EQ(own_pixel_differences(kSide, kSide,
                                  [](DcReplayTarget& t) {
                                    t.set_pen(thin(0, 0, 0));
                                    for (int dy = -kReach; dy <= kReach; ++dy)
                                      for (int dx = -kReach; dx <= kReach; ++dx) {
                                        // A negative offset starts at the far side of its cell so
                                        // the end stays inside: dx -24 runs from column 24 to
                                        // column 0.
                                        const int x = (dx + kReach) * kCell + (dx < 0 ? kReach : 0);
                                        const int y = (dy + kReach) * kCell + (dy < 0 ? kReach : 0);
                                        t.line(x, y, x + dx, y + dy);
                                      }
                                  }),
            "");
  // Long lines, where the rounded offsets decide near ties; one at a time,
  // crossing lines would hide each other's pixels.
  uint32_t seed = 12345;
  // A small generator in unsigned 32-bit arithmetic, where overflow wraps by definition, gives the
  // same lines in every run. The low 8 bits are dropped, and results lie in 0..m-1.
  auto next = [&](int m) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(m));
  };
  for (int k = 0; k < 40; ++k) {
    // The end points are fixed here, outside the lambda, so both modes draw the same line.
    const int x0 = next(600), y0 = next(600), x1 = next(600), y1 = next(600);
    EXPECT_EQ(own_pixel_differences(600, 600,
                                    [&](DcReplayTarget& t) {
                                      t.set_pen(thin(0, 0, 0));
                                      t.line(x0, y0, x1, y1);
                                    }),
              "")
        << x0 << "," << y0 << " to " << x1 << "," << y1;
  }
}

TEST(OwnPixels, ShapesCutByTheClipAndThePictureEdge) {
  // Lines, frames and cells running out of a clip window and off the
  // picture, then the same after the clip is removed.
  // The second time 7 pixels further right, so that it does not cover the
  // first.
  auto shapes = [](DcReplayTarget& t, uint8_t v, int s) {
    t.set_pen(thin(v, 0, 0));
    t.set_brush(ReplayBrush{ReplayColour{v, 0, 0}, false});
    for (int k = -5; k <= 5; ++k) t.line(s - 40, 150 + 37 * k, s + 640, 150 - 23 * k);
    // Both ends lie far outside the 400 x 300 picture, so the visible part has to come out right
    // although neither end is drawn.
    t.line(s - 1000, -700, s + 1500, 900);
    t.rectangle(s - 20, -20, 150, 130);
    // Runs past the right and bottom edges: 250 + 400 = 650 and 150 + 300 = 450.
    t.rectangle(s + 250, 150, 400, 300);
    t.polygon(lpoints({{s - 30, 200}, {s + 90, 150}, {s + 60, 330}, {s - 30, 200}}));
    t.polygon(lpoints({{s + 280, 40}, {s + 460, 120}, {s + 330, 260}, {s + 280, 40}}));
  };
  EXPECT_EQ(own_pixel_differences(400, 300,
                                  [&](DcReplayTarget& t) {
                                    // The window covers columns 50..249 and rows 40..189, so it
                                    // cuts shapes well inside the picture.
                                    t.clip(50, 40, 200, 150);
                                    shapes(t, 200, 0);
                                    t.unclip();
                                    shapes(t, 90, 7);
                                  }),
            "");
}

TEST(OwnPixels, RectanglesAndPolygonsAsTheToolkitDrawsThem) {
  // Rectangles of the small sizes where outline and fill meet, filled in
  // another colour than the pen and as outlines only.
  EXPECT_EQ(own_pixel_differences(200, 100,
                                  [](DcReplayTarget& t) {
                                    t.set_pen(thin(200, 0, 0));
                                    ReplayBrush fill{ReplayColour{0, 0, 200}, false};
                                    ReplayBrush outline{ReplayColour{}, true};
                                    // With the outline inside the given size, widths of 1 and 2
                                    // leave no room for the fill; 3 x 3 is the first with a single
                                    // inner pixel.
                                    for (int w = 1; w <= 6; ++w)
                                      for (int h = 1; h <= 6; ++h) {
                                        t.set_brush(fill);
                                        // Steps of 10 pixels keep rectangles of up to 6 apart; the
                                        // outlined ones stand 100 pixels to the right.
                                        t.rectangle(10 * w, 10 * h, w, h);
                                        t.set_brush(outline);
                                        t.rectangle(100 + 10 * w, 10 * h, w, h);
                                      }
                                  }),
            "");
  // Triangles closed as the painted cells are (first point repeated), thin
  // and wide ones, pen and fill of one colour, overlapping in turn; then
  // polygons the toolkit keeps: concave, self-crossing, another pen.
  uint32_t seed = 777;
  auto next = [&](int m) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(m));
  };
  // The cells are made beforehand because the drawing lambda runs twice; random numbers drawn
  // inside it would give the two modes different shapes.
  std::vector<LPointVector> cells;
  for (int k = 0; k < 200; ++k) {  // right-angled cells of a plot grid
    // Legs are 1 to 30 pixels long and point either way, so all four orientations occur and some
    // cells run off the left or top edge.
    const int x = next(380), y = next(380), a = next(30) + 1, sx = next(2) ? 1 : -1,
              sy = next(2) ? 1 : -1;
    cells.push_back(lpoints({{x, y}, {x + sx * a, y}, {x, y + sy * a}, {x, y}}));
  }
  for (int k = 0; k < 1500; ++k) {  // of any shape
    const int x = next(380), y = next(380);
    // The corners may fall on one line or coincide, which brings in slivers and single points.
    const LPoint a{x, y}, b{x + next(40) - 20, y + next(40) - 20},
        c{x + next(12) - 6, y + next(60) - 30};
    cells.push_back(lpoints({a, b, c, a}));
  }
  EXPECT_EQ(
      own_pixel_differences(
          420, 420,
          [&](DcReplayTarget& t) {
            // Counted from 0 inside the lambda, so the colours repeat exactly in the second run.
            int k = 0;
            for (const LPointVector& cell : cells) {
              // Seven shades from 40 to 220, so a cell differs from the one it was drawn after and
              // overlaps stay visible.
              const uint8_t v = static_cast<uint8_t>(40 + (k++ % 7) * 30);
              t.set_pen(thin(v, 255 - v, 90));
              t.set_brush(ReplayBrush{ReplayColour{v, static_cast<uint8_t>(255 - v), 90}, false});
              t.polygon(cell);
            }
            // The brush stays that of the last cell, so pen and fill now differ in colour.
            t.set_pen(thin(0, 0, 0));
            t.polygon(lpoints({{10, 10}, {100, 10}, {100, 100}, {55, 30}, {10, 100}}));
            // The second and fourth sides cross, and the first point is not repeated at the end.
            t.polygon(lpoints({{200, 10}, {260, 90}, {200, 90}, {260, 10}}));
            t.polygon(lpoints({{300, 300}, {400, 320}, {330, 400}}));
          }),
      "");
}

TEST(OwnPixels, AVariedPlotAsTheToolkitDrawsIt) {
  // A plot as the drawing writes it: painted cells with edges, lines of
  // several pens, widths and dashes, polylines, frames, texts upright and
  // turned, a clip window. Texts are drawn by the toolkit in both, over
  // the same pixels, so the pictures are equal to the pixel.
  Drawing d;
  d.select_list(1);
  d.set_world_xy(true, 0, 0, 1, 1);
  const int side = 24;
  const double h = 1.0 / side;
  // Walks a 24 x 24 grid, with the remainder as column and the whole quotient as row; two
  // triangles fill each square.
  for (int k = 0; k < side * side; ++k) {
    const double x = (k % side) * h, y = (k / side) * h;
    d.paint_triangle(DPoint2{x, y}, DPoint2{x + h, y}, DPoint2{x, y + h}, 14 + k % 100, 1, 7);
    d.paint_triangle(DPoint2{x + h, y + h}, DPoint2{x, y + h}, DPoint2{x + h, y}, 20 + k % 90, 1,
                     k % 8);
    // Every 29th square gets a text, 20 in all, which the cells painted after it may partly cover.
    // The order of texts and shapes must therefore be kept by both modes.
    if (k % 29 == 0) d.text_xy("0.25", x, y);
  }
  for (int w = 1; w <= 4; ++w) {
    d.set_pen_width(w);
    // The third line is dashed and the others are solid, so wide solid and dashed pens are mixed
    // with the thin ones.
    d.set_pen_style(w == 3 ? 1 : 0);
    d.set_pen_color(w + 2);
    d.line_xy(0.05, 0.1 * w, 0.95, 0.1 * w + 0.37);
    DPoint2Vector pts;
    for (int i = 0; i < 12; ++i)
      pts.push(DPoint2{0.05 + 0.07 * i, 0.5 + 0.04 * w + (i % 2) * 0.03});
    d.polyline(pts);
  }
  d.set_pen_width(1);
  d.set_pen_style(0);
  d.rect(DRect2{0.1, 0.1, 0.9, 0.9});
  d.set_label_font(90);
  d.text_xy("turned 90", 0.5, 0.3);
  d.set_label_font(30);
  d.text_xy("turned 30", 0.2, 0.6);
  d.set_label_font(0);
  d.text_xy("upright", 0.6, 0.8);
  // Cells drawn over the texts cover them.
  d.paint_triangle(DPoint2{0.55, 0.75}, DPoint2{0.75, 0.75}, DPoint2{0.55, 0.9}, 30, 1, 7);
  d.pages->swap_lists();
  DrawList* list = d.pages->DataList;
  EXPECT_EQ(own_pixel_differences(640, 480,
                                  [&](DcReplayTarget& t) {
                                    // The state is made inside the lambda, so the second mode
                                    // starts from the same pen, font and clip as the first.
                                    WPlayList s = WPlayList::screen_init(640, 480, 1);
                                    s.replay_to(list, t, true);
                                  }),
            "");
}

TEST(OwnPixels, ADamagedListKeepsWhatWasDrawnBeforeTheFault) {
  // A red cell, then an op whose count runs past the end of the list.
  Fixture f([](DrawList& l) {
    l.put_color(red(), red());
    l.put_rect(0.25f, 0.25f, 0.5f, 0.5f, DLrectfill);
    // The header announces 100 words where the list ends, so the error comes after the rectangle
    // has been replayed.
    l.put_header(DLlinep, 100);
  });
  MemoryPicture pic(400, 400);
  WPlayList s = WPlayList::screen_init(400, 400, 1);
  expect_rt_error([&] { s.replay(&f.list, pic.dc, true); }, 1, "Bad Drawlist");
  const wxImage img = pic.image();
  // The exception has left the replay, yet the cell over columns 100..199 and rows 200..299 must
  // be in the picture.
  EXPECT_TRUE(is_rgb(img, 150, 250, 255, 0, 0));
  EXPECT_TRUE(is_rgb(img, 50, 50, 255, 255, 255));
}

TEST(DcReplay, OnlyOnTheGuiThread) {
  Fixture f([](DrawList& l) { l.put_unclip(); });
  MemoryPicture pic(10, 10);
  WPlayList s = WPlayList::screen_init(10, 10, 1);
  std::string message;
  std::thread other([&] {
    // The exception is caught inside the thread, since one that escapes a std::thread's function
    // ends the program.
    try {
      s.replay1(&f.list, pic.dc, false);
    } catch (const RTException& e) {
      message = e.message() ? e.message() : "";
    }
  });
  // Joined before message is read, so the two threads do not touch the string at once. Had nothing
  // been thrown, it would still be empty and the comparison would fail.
  other.join();
  EXPECT_EQ(message, "Call WPlayList::replay1 from wrong thread!");
}

}  // namespace
