// The plots of a layered 3-D run read back from its graphics file: one
// Kestrix8n run of a two-layer box whose solution is known everywhere,
// then each plot's record checked against that solution: the contour
// levels drawn on cut planes and on a layer surface, the legend's range
// and the integrals, the elevations along a closed boundary path and a
// vertical straight path, the history's values and the 3-D grid. A plot
// that needs side faces is refused at its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/bfile.h"
#include "base/rt_exception.h"
#include "batch/tests/printed_numbers.h"
#include "batch/tests/program_run_support.h"
#include "drawing/draw_list.h"
#include "plots/graphics_index.h"

namespace {

namespace fs = std::filesystem;
using program_run::contains;
using program_run::internal_error;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;

// Two stages of u = STAGE * (x^2 + y^2 - 2 z^2), harmonic, held on the
// whole boundary of the unit box; the layers meet at z = 0.4.
const char kScript[] =
    "TITLE 'layered plots'\nCOORDINATES CARTESIAN3\nSELECT NGRID = 5 STAGES = 2\nVARIABLES u\n"
    "DEFINITIONS exact = STAGE*(x*x + y*y - 2*z*z)\nEQUATIONS div(grad(u)) = 0\n"
    "EXTRUSION\n  SURFACE 'bottom' z = 0\n    LAYER 'lower'\n  SURFACE 'middle' z = 0.4\n"
    "    LAYER 'upper'\n  SURFACE 'top' z = 1\n"
    "BOUNDARIES\n  SURFACE 'bottom' VALUE(u) = exact\n  SURFACE 'top' VALUE(u) = exact\n"
    "  REGION 1 START 'outer' (0,0) VALUE(u) = exact LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
    "PLOTS\n"
    "  CONTOUR(u) ON z = 0.7\n"
    "  CONTOUR(u) ON x = 0.25\n"
    "  SURFACE(u) ON SURFACE 'middle'\n"
    "  CONTOUR(u) ON SURFACE 'middle'\n"
    "  ELEVATION(u) ON 'outer' ON SURFACE 'middle'\n"
    "  ELEVATION(u) FROM (0.5,0.5,0) TO (0.5,0.5,1)\n"
    "  GRID(x,y,z)\n"
    "  HISTORY(u) AT (0.5,0.5,0.7)\n"
    "END\n";

double exact(int stage, double x, double y, double z) { return stage * (x * x + y * y - 2 * z * z); }

struct Op {
  uint32_t code = 0;
  std::vector<uint32_t> words;
  float f(size_t i) const {
    float v;
    std::memcpy(&v, &words.at(i), sizeof v);
    return v;
  }
  std::string text() const {
    std::string s;
    for (uint32_t w : words)
      for (int j = 0; j < 4; ++j) {
        const char c = static_cast<char>((w >> (8 * j)) & 0xFF);
        if (c == 0) return s;
        s += c;
      }
    return s;
  }
};
using List = std::vector<Op>;

struct Plot {
  int kind = 0;
  std::string title;
  List lists[4];  // data, labels, header, footer
};

// The four display lists of a record from where the index says they start.
void read_lists(const std::string& bytes, int64_t at, Plot& p) {
  size_t i = static_cast<size_t>(at);
  auto word = [&] {
    if (i + 4 > bytes.size()) throw std::runtime_error("a list past the end of the file");
    uint32_t w;
    std::memcpy(&w, bytes.data() + i, 4);
    i += 4;
    return w;
  };
  for (List& list : p.lists) {
    if (word() != 0x0001002Au) throw std::runtime_error("no list start");
    word();  // id
    for (uint32_t d = word(); d != 0; d = word()) {
      Op o;
      o.code = d & 0xFFFF;
      uint32_t n = d >> 16;
      if (n == 0xFFFF) n = word();
      for (uint32_t k = 0; k < n; ++k) o.words.push_back(word());
      list.push_back(std::move(o));
    }
  }
}

std::vector<std::string> texts(const List& list) {
  std::vector<std::string> out;
  for (const Op& o : list)
    if (o.code == DLprint) out.push_back(o.text());
  return out;
}

int count(const List& list, uint32_t code) {
  int n = 0;
  for (const Op& o : list) n += o.code == code;
  return n;
}

// The number printed after `word` in a list's texts; NaN when there is none.
double number_after(const List& list, const std::string& word) {
  return printed_numbers::number_after(texts(list), word);
}

// A curve of the data list in the world coordinates of its frame: the
// plot map turns the list's page coordinates back into them.
struct Curve {
  std::string label;  // the text printed right after it, when a label
  std::vector<std::pair<double, double>> points;
};

std::vector<Curve> curves(const List& data) {
  std::vector<Curve> out;
  double ox = 0, oy = 0, sx = 1, sy = 1;
  bool clipped = false;
  for (size_t i = 0; i < data.size(); ++i) {
    const Op& o = data[i];
    if (o.code == DLsetplotmap) {
      ox = o.f(1), oy = o.f(2), sx = o.f(3), sy = o.f(4);
    } else if (o.code == DLclipwin) {
      clipped = true;
    } else if (o.code == DLpoly && clipped) {
      Curve c;
      for (size_t k = 0; k + 1 < o.words.size(); k += 2) c.points.push_back({ox + o.f(k) * sx, oy + o.f(k + 1) * sy});
      // A label is placed and printed right after its line.
      for (size_t j = i + 1; j < data.size() && j <= i + 3 && data[j].code != DLpoly; ++j)
        if (data[j].code == DLprint) {
          c.label = data[j].text();
          break;
        }
      out.push_back(std::move(c));
    }
  }
  return out;
}

// The contour levels of a legend by label letter (the letters start
// again after "Z", so one letter may name two levels).
std::multimap<std::string, double> legend(const List& labels) {
  std::multimap<std::string, double> levels;
  const std::vector<std::string> t = texts(labels);
  for (size_t i = 0; i + 1 < t.size(); ++i)
    if (t[i].size() == 3 && t[i].compare(1, 2, " :") == 0)
      levels.insert({t[i].substr(0, 1), std::atof(t[i + 1].c_str())});
  return levels;
}

// Every point of every labelled contour line lies on the level of its
// label; lines without a label are checked against the nearest level.
// The largest misses of the two, and how many labelled points were
// checked.
struct Misses {
  double labelled = 0, unlabelled = 0;
  int checked = 0;
};

Misses contour_misses(const Plot& p, const std::function<double(double, double)>& u) {
  const std::multimap<std::string, double> levels = legend(p.lists[1]);
  Misses m;
  for (const Curve& c : curves(p.lists[0])) {
    const auto [from, to] = levels.equal_range(c.label);
    const bool labelled = from != to;
    for (const auto& [a, b] : c.points) {
      const double v = u(a, b);
      double nearest = 1e300;
      for (auto l = labelled ? from : levels.begin(); l != (labelled ? to : levels.end()); ++l)
        nearest = std::min(nearest, std::fabs(v - l->second));
      if (labelled) {
        m.labelled = std::max(m.labelled, nearest);
        ++m.checked;
      } else {
        m.unlabelled = std::max(m.unlabelled, nearest);
      }
    }
  }
  return m;
}

// The graphics file through the index, each record with its lists; the
// message of a file that does not read.
std::string read_graphics(const fs::path& pg8, std::vector<std::vector<Plot>>& groups) {
  const std::string bytes = read_file(pg8);
  BFile in;
  if (!in.open(1048576, pg8.c_str())) return "cannot open the graphics file";
  try {
    GraphicsIndex index;
    index.build(in, GraphicsIndex::extension_version(".pg8"), 8);
    for (int g = 1; g <= index.group_count(); ++g) {
      std::vector<Plot> plots;
      for (const GraphicsRecord& r : index.group(g).records) {
        Plot p;
        p.kind = r.kind;
        p.title = r.title.c_str();
        read_lists(bytes, r.lists_at, p);
        plots.push_back(std::move(p));
      }
      groups.push_back(std::move(plots));
    }
  } catch (const RTException& e) {
    return e.message() ? e.message() : "refused";
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

using Groups = std::vector<std::vector<Plot>>;

// Plot k (1-based, in script order) of the group of the stage.
const Plot& plot(const Groups& groups, int stage, int k) {
  return groups.at(static_cast<size_t>(stage - 1)).at(static_cast<size_t>(k - 1));
}

// Each stage's group holds every plot of the script, in order and of its
// kind; none is an empty page.
void check_records(const Groups& groups) {
  const int kinds[] = {6, 6, 7, 6, 1, 1, 5, 10};
  for (int stage = 1; stage <= 2; ++stage) {
    SCOPED_TRACE(stage);
    ASSERT_EQ(groups.at(static_cast<size_t>(stage - 1)).size(), std::size(kinds));
    for (int k = 1; k <= static_cast<int>(std::size(kinds)); ++k) {
      SCOPED_TRACE(k);
      const Plot& p = plot(groups, stage, k);
      EXPECT_EQ(p.kind, kinds[k - 1]);
      EXPECT_EQ(p.title, k == 7 ? "x,y,z" : "u");
      for (const std::string& t : texts(p.lists[0])) EXPECT_EQ(t.find("EMPTY"), std::string::npos) << t;
    }
  }
  // The 3-D grid is drawn: its edges, and its faces painted.
  EXPECT_GT(count(plot(groups, 2, 7).lists[0], DLline), 100);
  EXPECT_GT(count(plot(groups, 2, 7).lists[0], DLpolyfill), 10);
}

// Contours on two cut planes and on the surface between the layers: each
// drawn level lies where the solution has that value, the legend's range
// is the solution's range there and the integral is the solution's. The
// plot mesh is straight between its nodes, so the values drawn miss the
// quadratic by a little, most on the surface, whose mesh is not refined.
void check_contours(const Groups& groups) {
  const int stage = 2;
  const struct {
    int plot;
    const char* on;
    std::function<double(double, double)> u;  // of the plot's two coordinates
    double min, max, integral, integral_tolerance;
    const char* integral_word;
  } cases[] = {
      {1, "ON z = 0.7", [](double x, double y) { return exact(stage, x, y, 0.7); }, stage * -0.98,
       stage * 1.02, stage * (2.0 / 3 - 0.98), 1e-3, "Integral="},
      {2, "ON x = 0.25", [](double y, double z) { return exact(stage, 0.25, y, z); }, stage * (0.0625 - 2),
       stage * 1.0625, stage * (0.0625 + 1.0 / 3 - 2.0 / 3), 1e-3, "Integral="},
      {4, "ON SURFACE middle", [](double x, double y) { return exact(stage, x, y, 0.4); }, stage * -0.32,
       stage * 1.68, stage * (2.0 / 3 - 0.32), 5e-3, "Surf_Integral="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on);
    const Plot& p = plot(groups, stage, c.plot);
    const std::vector<std::string> labels = texts(p.lists[1]);
    EXPECT_NE(std::find(labels.begin(), labels.end(), c.on), labels.end());
    EXPECT_NEAR(number_after(p.lists[1], "max"), c.max, 2e-3);
    EXPECT_NEAR(number_after(p.lists[1], "min"), c.min, 2e-3);
    EXPECT_NEAR(number_after(p.lists[3], c.integral_word), c.integral, c.integral_tolerance);
    const Misses m = contour_misses(p, c.u);
    EXPECT_GT(m.checked, 100);
    EXPECT_LT(m.labelled, 0.01) << "levels 0.1 apart";
    EXPECT_LT(m.unlabelled, 0.01);
  }
  // The painted surface of the same values has the same range.
  const Plot& painted = plot(groups, stage, 3);
  EXPECT_GT(count(painted.lists[0], DLpolyfill), 100);
  EXPECT_NEAR(number_after(painted.lists[1], "max"), stage * 1.68, 2e-3);
  EXPECT_NEAR(number_after(painted.lists[1], "min"), stage * -0.32, 2e-3);
  EXPECT_NEAR(number_after(painted.lists[3], "Surf_Integral="), stage * (2.0 / 3 - 0.32), 5e-3);
}

// Elevations: along the boundary path's image on the middle surface (a
// closed square, its abscissa running over the path's length 4 and its
// last vertex labelled as its first) and straight up through the box (an
// open path of length 1, whose ends lie one above the other).
void check_elevations(const Groups& groups) {
  for (int stage = 1; stage <= 2; ++stage) {
    SCOPED_TRACE(stage);
    // Arc length s round the square from (0,0) by (1,0), (1,1), (0,1).
    auto around = [stage](double s) {
      const double x = s < 1 ? s : s < 2 ? 1 : s < 3 ? 3 - s : 0;
      const double y = s < 1 ? 0 : s < 2 ? s - 1 : s < 3 ? 1 : 4 - s;
      return exact(stage, x, y, 0.4);
    };
    const struct {
      int plot;
      double length;
      std::function<double(double)> u;
      const char* integral_word;
      double integral;
      bool closed;
    } cases[] = {
        {5, 4, around, "Line_Integral=", stage * (10.0 / 3 - 4 * 0.32), true},
        {6, 1, [stage](double s) { return exact(stage, 0.5, 0.5, s); }, "Integral=", stage * (0.5 - 2.0 / 3),
         false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.plot);
      const Plot& p = plot(groups, stage, c.plot);
      const std::vector<Curve> pieces = curves(p.lists[0]);
      ASSERT_FALSE(pieces.empty());
      double lo = 1e300, hi = -1e300, worst = 0;
      for (const Curve& piece : pieces)
        for (const auto& [s, v] : piece.points) {
          lo = std::min(lo, s);
          hi = std::max(hi, s);
          worst = std::max(worst, std::fabs(v - c.u(s)));
        }
      EXPECT_NEAR(lo, 0, 1e-4);
      EXPECT_NEAR(hi, c.length, 1e-4 * c.length);
      EXPECT_LT(worst, 1e-3);
      EXPECT_NEAR(number_after(p.lists[3], c.integral_word), c.integral, 1e-3);
      // The vertex labels close the data list: a closed path ends with
      // its first vertex's label, an open one with its own.
      const std::vector<std::string> t = texts(p.lists[0]);
      ASSERT_FALSE(t.empty());
      EXPECT_EQ(t.back() == "1", c.closed) << t.back();
    }
  }
}

// The history at one point over the two stages: its two values, against
// the stage, and the domain sketched with the point marked.
void check_history(const Groups& groups) {
  const Plot& p = plot(groups, 2, 8);
  const std::vector<Curve> lines = curves(p.lists[0]);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].points.size(), 2u);
  for (int stage = 1; stage <= 2; ++stage) {
    EXPECT_NEAR(lines[0].points[stage - 1].first, stage, 1e-5);
    EXPECT_NEAR(lines[0].points[stage - 1].second, exact(stage, 0.5, 0.5, 0.7), 1e-5);
  }
  EXPECT_GT(count(p.lists[1], DLline), 0) << "no domain sketch";
  const std::vector<std::string> labels = texts(p.lists[1]);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "a"), labels.end()) << "the point is not marked";
  // After one stage there is one sample: nothing to draw yet.
  EXPECT_TRUE(curves(plot(groups, 1, 8).lists[0]).empty());
}

class LayeredPlotsRun : public program_run::ProgramRunTest {
 protected:
  LayeredPlotsRun() : ProgramRunTest("kestrix8n_layered_plots") {}
};

// One run for every check: each run is slow under the sanitizers, and each
// test case of a program runs in a process of its own.
TEST_F(LayeredPlotsRun, EveryPlotReadsBackWithTheSolution) {
  const Result r = run_to_end("box", kScript);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(internal_error(r.output), "") << r.output;
  EXPECT_EQ(internal_error(read_file(work_ / "box_output" / "box_debug.txt")), "");
  Groups groups;
  ASSERT_EQ(read_graphics(work_ / "box_output" / "box.pg8", groups), "");
  ASSERT_EQ(groups.size(), 2u) << "one group per stage";
  {
    SCOPED_TRACE("records");
    check_records(groups);
  }
  {
    SCOPED_TRACE("contours");
    check_contours(groups);
  }
  {
    SCOPED_TRACE("elevations");
    check_elevations(groups);
  }
  {
    SCOPED_TRACE("history");
    check_history(groups);
  }
}

// A plot over the side faces standing on a base boundary has no flat form:
// the script is refused at the plot, before any meshing.
class SideFacePlotRun : public program_run::ProgramRunTest {
 protected:
  SideFacePlotRun() : ProgramRunTest("kestrix8n_side_faces") {}
};

TEST_F(SideFacePlotRun, IsRefusedAtThePlot) {
  const std::string head =
      "TITLE 'sides'\nCOORDINATES CARTESIAN3\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n"
      "EXTRUSION z = 0, 0.5, 1\nBOUNDARIES\n"
      "  REGION 1 START 'outer' (0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nPLOTS\n";
  for (const char* form : {"CONTOUR(u) ON 'outer'", "SURFACE(u) ON 'outer'", "CONTOUR(u) ON 'outer' ON LAYER 1"}) {
    SCOPED_TRACE(form);
    write_file(work_ / "sides.pde", head + "  " + form + "\nEND\n");
    const Result r = run({"-S", "sides.pde"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "***** Line 9 Col ")) << r.output;
    EXPECT_TRUE(contains(r.output, "2D Localization Required")) << r.output;
    EXPECT_EQ(internal_error(r.output), "") << r.output;
    EXPECT_FALSE(contains(r.output, "--DONE--")) << r.output;
  }
}

}  // namespace
