// Kestrix8n through the EPS and SVG clauses of every plot kind, in a fresh
// HOME and folder: each page is written for each stage and read by the
// outside readers (ghostscript for EPS, rsvg-convert for SVG) without a
// complaint (without a reader, only its render check is left out); the
// header and footer texts are of a readable size and every legend carries
// its plot's titles; every kind of a 2-D, a 1-D and an axisymmetric problem
// holds data in its record and pictures that render, and an OpenGL view,
// which has no EPS or SVG form, says so in the run log instead of leaving
// empty pages; the eigenvalue page exports with its page plot's clauses;
// the pages of a time run name the time of their pass; a painted mesh
// surface seen from above shows its upper side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "batch/tests/graphics_file_reader.h"
#include "batch/tests/program_run_support.h"
#include "plots/tests/rendered_picture.h"

namespace {

using program_run::contains;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;

// A staged problem with one plot of every kind the batch program draws
// into pictures, each asking for both formats.
const char kPages[] =
    "TITLE 'every page'\n"
    "SELECT\n  STAGES = 2\n"
    "VARIABLES\n  u\n"
    "DEFINITIONS\n  s = STAGE\n  xs = ARRAY(0, 0.25, 0.5, 0.75, 1)\n  ys = xs^2\n"
    "EQUATIONS\n  div(grad(u)) + 4*s = 0\n"
    "BOUNDARIES\n  REGION 1\n"
    "    START(0,0) VALUE(u)=0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
    "PLOTS\n"
    "  CONTOUR(u) EPS SVG\n"
    "  CONTOUR(u) PAINTED EPS SVG\n"
    "  ELEVATION(u) FROM (0,0.5) TO (1,0.5) EPS SVG\n"
    "  SURFACE(u) EPS SVG\n"
    "  VECTOR(u*(y-0.5), u*(0.5-x)) EPS SVG\n"
    "  GRID(x, y) EPS SVG\n"
    "  SUMMARY('results') EPS SVG\n    REPORT(integral(u))\n"
    "  STAGE_HISTORY(integral(u)) EPS SVG\n"
    "  ELEVATION(ys) VERSUS xs EPS SVG\n"
    "END\n";
constexpr int kPagePlots = 9;

// An eigenvalue problem whose eigenvalue page is a summary page.
const char kModes[] =
    "TITLE 'square modes'\n"
    "SELECT\n  MODES = 2\n"
    "VARIABLES\n  w\n"
    "EQUATIONS\n  w: div(grad(w)) + LAMBDA*w = 0\n"
    "BOUNDARIES\n  REGION 1\n"
    "    START(0,0) VALUE(w) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
    "PLOTS\n"
    "  CONTOUR(w) EPS SVG\n"
    "  SUMMARY('modes') EPS SVG\n    REPORT(LAMBDA)\n"
    "END\n";

// u = x^2 + y^2 exactly: a bowl, as a white mesh with black edges on the
// side facing the eye, gray90 with gray60 edges on the side turned away.
const char kBowl[] =
    "TITLE 'bowl'\n"
    "VARIABLES\n  u\n"
    "EQUATIONS\n  div(grad(u)) = 4\n"
    "BOUNDARIES\n  REGION 1\n"
    "    START(-1,-1) VALUE(u)=x^2+y^2 LINE TO (1,-1) TO (1,1) TO (-1,1) TO CLOSE\n"
    "PLOTS\n"
    "  SURFACE(u) MESH VIEWPOINT(0.5, -0.5, 80) EPS\n"
    "  SURFACE(u) MESH VIEWPOINT(0.5, -0.5, -60) EPS\n"
    "END\n";

// A time run: the footer and a WINDOW history read the time of the pass.
const char kDecay[] =
    "TITLE 'decay'\n"
    "VARIABLES\n  u (THRESHOLD = 0.1)\n"
    "INITIAL VALUES\n  u = 1\n"
    "EQUATIONS\n  u: dt(u) = div(grad(u)) - u\n"
    "BOUNDARIES\n  REGION 1\n"
    "    START(0,0) NATURAL(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
    "TIME FROM 0 TO 2\n"
    "PLOTS\n  FOR TIME = 2\n    CONTOUR(u) SVG\n"
    "HISTORIES\n"
    "  HISTORY(u) AT (0.5,0.5) SVG\n"
    "  HISTORY(u) AT (0.5,0.5) WINDOW = 0.5 SVG\n"
    "END\n";

class PictureExportsRun : public program_run::ProgramRunTest {
 protected:
  PictureExportsRun() : ProgramRunTest("kestrix8n_pictures") {}


  // Runs the script to its end; the output folder.
  program_run::fs::path run_script(const std::string& name, const char* text) {
    write_file(work_ / (name + ".pde"), text);
    Result r = run({"-S", name + ".pde"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
    return work_ / (name + "_output");
  }

  // The graphics file of the script, read back whole.
  graphics_file::GraphicsFile graphics(const program_run::fs::path& out, const std::string& name) {
    graphics_file::GraphicsFile file;
    try {
      file = graphics_file::read_graphics_file(read_file(out / (name + ".pg8")));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the graphics file does not read back: " << e.what();
    }
    return file;
  }

  // Every record of the last group holds data in its data list.
  void expect_records_hold_data(const graphics_file::GraphicsFile& file) {
    ASSERT_FALSE(file.groups.empty());
    for (const graphics_file::Record& rec : file.groups.back())
      EXPECT_GT(rec.ops[0], 0) << "plot " << rec.number << " '" << rec.title << "' (kind " << rec.kind << ")";
  }

  // The picture is there, holds something, and its reader (when it is
  // installed: scripts/install-deps.sh) renders it without a complaint.
  void expect_read(const program_run::fs::path& file) {
    ASSERT_TRUE(program_run::fs::exists(file)) << file;
    EXPECT_GT(program_run::fs::file_size(file), 0u) << file;
    const bool eps = file.extension() == ".eps";
    if (!rendered::have_tool(eps ? "gs" : "rsvg-convert")) return;
    EXPECT_EQ(rendered::render_errors(file.string()), "") << file;
  }
};

// The pixel size of the SVG text that starts with the given words, 0 when
// there is none.
int svg_text_size(const std::string& svg, const std::string& start) {
  const size_t at = svg.find(">\n" + start);
  if (at == std::string::npos) return 0;
  const size_t open = svg.rfind("<text ", at);
  std::smatch m;
  const std::string tag = svg.substr(open, at - open);
  if (!std::regex_search(tag, m, std::regex("font-size:([0-9]+)px"))) return 0;
  return std::stoi(m[1].str());
}

}  // namespace

TEST_F(PictureExportsRun, EveryPlotKindExportsPicturesTheReadersAccept) {
  const auto out = run_script("pages", kPages);
  for (int stage = 1; stage <= 2; ++stage)
    for (int plot = 1; plot <= kPagePlots; ++plot) {
      char base[32];
      std::snprintf(base, sizeof base, "pages_%02d_%d", plot, stage);
      SCOPED_TRACE(base);
      expect_read(out / (std::string(base) + ".eps"));
      expect_read(out / (std::string(base) + ".svg"));
    }
  // The header (two lines in its band) and the footer (three) are sized
  // for their bands: on a 2048-pixel page, well above 20 pixels.
  const std::string svg = read_file(out / "pages_01_2.svg");
  EXPECT_GE(svg_text_size(svg, "every page"), 30) << "the problem title in the header";
  EXPECT_GE(svg_text_size(svg, "pages:  Grid#"), 20) << "the footer's status line";
  // Legends head with the plot's titles whatever the plot's place in the
  // list; the vector levels are labelled by letter alone.
  const std::string vector = read_file(out / "pages_05_2.svg");
  const std::string grid = read_file(out / "pages_06_2.svg");
  EXPECT_TRUE(contains(vector, ">\nu*(y-0.5), u*(0.5-x)</text>"));
  EXPECT_TRUE(contains(vector, ">\na :</text>"));
  EXPECT_FALSE(contains(vector, ">\n5a :</text>"));
  EXPECT_TRUE(contains(grid, ">\nx, y</text>"));
  expect_records_hold_data(graphics(out, "pages"));
}

TEST_F(PictureExportsRun, EigenvaluePageExportsWithItsPagePlot) {
  const auto out = run_script("modes", kModes);
  for (const char* base : {"modes_00", "modes_01_mode1", "modes_02_mode2"}) {
    SCOPED_TRACE(base);
    expect_read(out / (std::string(base) + ".eps"));
    expect_read(out / (std::string(base) + ".svg"));
  }
  // The page lists the modes in order: 2 pi^2 and 5 pi^2.
  const std::string svg = read_file(out / "modes_00.svg");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(svg, m, std::regex("Mode +1: LAMBDA= 19\\.7[0-9]*  </text>[^]*"
                                                   "Mode +2: LAMBDA= 49\\.3[0-9]*  </text>")))
      << svg.substr(svg.size() > 2000 ? svg.size() - 2000 : 0);
}

// The painted mesh of the bowl: from above every cell turns its upper side
// to the eye (black edges, no gray60); from below its lower side (gray60).
TEST_F(PictureExportsRun, MeshSurfaceShowsTheSideFacingTheEye) {
  if (!rendered::have_tool("gs")) GTEST_SKIP() << "ghostscript is not installed (scripts/install-deps.sh)";
  const auto out = run_script("bowl", kBowl);
  const rendered::Pixels above = rendered::eps_pixels((out / "bowl_01.eps").string());
  const rendered::Pixels below = rendered::eps_pixels((out / "bowl_02.eps").string());
  ASSERT_GT(above.width, 0);
  ASSERT_GT(below.width, 0);
  const int black_above = above.count(0, 0, 0), gray_above = above.count(153, 153, 153);
  const int black_below = below.count(0, 0, 0), gray_below = below.count(153, 153, 153);
  EXPECT_GT(black_above, 10000);
  EXPECT_LT(gray_above, black_above / 100);
  EXPECT_GT(gray_below, 10000);
  EXPECT_GT(gray_below, black_below);
}

// The pages of a time run name the time of their pass, and a WINDOW
// history shows the last half unit of time only (no tick at 0), where the
// full history starts at 0.
TEST_F(PictureExportsRun, TimeRunPagesShowTheTimeOfTheirPass) {
  const auto out = run_script("decay", kDecay);
  const std::string contour = read_file(out / "decay_01_1.svg");
  EXPECT_TRUE(contains(contour, "Time= 2.0000")) << contour.substr(contour.size() > 600 ? contour.size() - 600 : 0);
  const std::string full = read_file(out / "decay_02_1.svg"), window = read_file(out / "decay_03_1.svg");
  EXPECT_TRUE(contains(full, ">\n0</text>"));
  EXPECT_FALSE(contains(window, ">\n0</text>"));
  EXPECT_TRUE(contains(window, ">\n2</text>"));
  for (const char* base : {"decay_01_1", "decay_02_1", "decay_03_1"}) expect_read(out / (std::string(base) + ".svg"));
}

namespace {

// The kinds the page script above leaves out, in a 2-D problem, and every
// kind of a 1-D and an axisymmetric problem; two stages so that the
// stage history has a curve. A wider pen (SELECT and qualifier) reaches
// the pictures too.
const char kMore2D[] =
    "TITLE 'grids and views'\n"
    "SELECT\n  STAGES = 2\n  PENWIDTH = 2\n"
    "VARIABLES\n  u\n"
    "DEFINITIONS\n  s = STAGE\n  mm = MATRIX((1,2),(3,4))\n"
    "EQUATIONS\n  div(grad(u)) + 4*s = 0\n"
    "BOUNDARIES\n  REGION 1\n"
    "    START 'outer' (0,0) VALUE(u)=0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
    "PLOTS\n"
    "  GRID(x) EPS SVG\n"
    "  GRID(x, y, u) EPS SVG\n"
    "  FIELDMAP(u) ON 'outer' EPS SVG\n"
    "  CONTOUR FIELDMAP(u) ON 'outer' EPS SVG\n"
    "  CONTOUR(mm) EPS SVG\n"
    "  ELEVATION(u) ON 'outer' EPS SVG\n"
    "  CONTOUR(u) PENWIDTH = 3 EPS SVG\n"
    "  GLCONTOUR(u) EPS SVG\n"
    "  GLSURFACE(u) EPS SVG\n"
    "  GLGRID(x, y, u) EPS SVG\n"
    "END\n";

const char kLine[] =
    "TITLE 'every kind on a line'\n"
    "COORDINATES CARTESIAN1\n"
    "SELECT\n  STAGES = 2\n"
    "VARIABLES\n  c\n"
    "DEFINITIONS\n  s = STAGE\n  xs = ARRAY(0, 0.25, 0.5, 0.75, 1)\n  ys = xs^2\n"
    "EQUATIONS\n  c: dxx(c) + 4*s = 0\n"
    "BOUNDARIES\n  REGION 1\n"
    "    START(0) POINT VALUE(c) = 0\n"
    "    LINE TO (1) POINT VALUE(c) = 0\n"
    "PLOTS\n"
    "  ELEVATION(c) FROM (0) TO (1) EPS SVG\n"
    "  GRID(x) EPS SVG\n"
    "  SUMMARY('results') EPS SVG\n    REPORT(integral(c))\n"
    "  STAGE_HISTORY(integral(c)) EPS SVG\n"
    "  ELEVATION(ys) VERSUS xs EPS SVG\n"
    "END\n";

const char kAxial[] =
    "TITLE 'every kind about an axis'\n"
    "COORDINATES YCYLINDER('R','Z')\n"
    "SELECT\n  STAGES = 2\n"
    "VARIABLES\n  u\n"
    "DEFINITIONS\n  s = STAGE\n"
    "EQUATIONS\n  div(grad(u)) + 4*s = 0\n"
    "BOUNDARIES\n  REGION 1\n"
    "    START 'outer' (0,0) NATURAL(u)=0 LINE TO (1,0) VALUE(u)=0 LINE TO (1,1) TO (0,1)\n"
    "    NATURAL(u)=0 LINE TO CLOSE\n"
    "PLOTS\n"
    "  ELEVATION(u) FROM (0,0.5) TO (1,0.5) EPS SVG\n"
    "  GRID(r) EPS SVG\n"
    "  GRID(r, z) EPS SVG\n"
    "  GRID(r, z, u) EPS SVG\n"
    "  CONTOUR(u) PAINTED EPS SVG\n"
    "  FIELDMAP(u) ON 'outer' EPS SVG\n"
    "  SURFACE(u) EPS SVG\n"
    "  VECTOR(grad(u)) EPS SVG\n"
    "  SUMMARY('results') EPS SVG\n    REPORT(integral(u))\n"
    "  STAGE_HISTORY(integral(u)) EPS SVG\n"
    "  ELEVATION(u) ON 'outer' EPS SVG\n"
    "END\n";

struct Problem {
  const char* name;
  const char* script;
  std::vector<int> kinds;   // of the records of the last group, in plot order
  std::vector<int> opengl;  // plot numbers of the OpenGL views
};

const Problem kProblems[] = {
    {"more_2d", kMore2D, {2, 4, 6, 6, 6, 1, 6, 21, 22, 20}, {8, 9, 10}},
    {"line", kLine, {1, 2, 11, 10, 1}, {}},
    {"axial", kAxial, {1, 2, 3, 4, 6, 6, 7, 8, 11, 10, 1}, {}},
};

class EveryKindRun : public PictureExportsRun, public testing::WithParamInterface<Problem> {};

void PrintTo(const Problem& p, std::ostream* os) { *os << p.name; }

}  // namespace

TEST_P(EveryKindRun, RecordsHoldDataAndPicturesRender) {
  const Problem& p = GetParam();
  const auto out = run_script(p.name, p.script);
  const graphics_file::GraphicsFile file = graphics(out, p.name);
  ASSERT_EQ(file.groups.size(), 2u);
  std::vector<int> kinds;
  for (const auto& rec : file.groups.back()) kinds.push_back(rec.kind);
  EXPECT_EQ(kinds, p.kinds);
  expect_records_hold_data(file);
  const std::string log = read_file(out / (std::string(p.name) + "_log.txt"));
  for (int plot = 1; plot <= static_cast<int>(p.kinds.size()); ++plot) {
    char base[64];
    std::snprintf(base, sizeof base, "%s_%02d_2", p.name, plot);
    SCOPED_TRACE(base);
    const bool opengl = std::find(p.opengl.begin(), p.opengl.end(), plot) != p.opengl.end();
    for (const char* format : {"eps", "svg"}) {
      const auto picture = out / (std::string(base) + "." + format);
      if (!opengl) {
        expect_read(picture);
        continue;
      }
      // No empty page: the run log says once why the picture is missing.
      EXPECT_FALSE(program_run::fs::exists(picture)) << picture;
      char first[64];
      std::snprintf(first, sizeof first, "%s_%02d_1.%s", p.name, plot, format);
      const std::string upper = format[0] == 'e' ? "EPS" : "SVG";
      EXPECT_EQ(program_run::count_of(log, "WARNING: PLOT " + std::to_string(plot) + " "), 2) << log;
      EXPECT_TRUE(contains(log, "an OpenGL view has no " + upper + " form: " + (out / first).string() +
                                    " and this plot's later " + upper + " pictures are left out"))
          << log;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Problems, EveryKindRun, testing::ValuesIn(kProblems),
                         [](const testing::TestParamInfo<Problem>& info) { return std::string(info.param.name); });
