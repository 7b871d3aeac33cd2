// Kestrix8n -S on a layered unit cube with a void in its middle layer, in a
// fresh HOME and folder, meshed with and without REGULAR_MESH. Every
// surface and wall holds a linear field, so the solution is that field:
// exports and reports that locate points must give it exactly wherever
// there is material, on the void's walls, floor and roof and on the layer
// interfaces included, and the TABLE export 0 inside the void; a cut plane
// through the void, to its plot's own accuracy. A point the
// point walk could not reach across the void used to come out as 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch/tests/program_run_support.h"

namespace {

using program_run::contains;
using program_run::internal_error;
using program_run::table_rows;

class LayeredTableRun : public program_run::ProgramRunTest {
 protected:
  LayeredTableRun() : ProgramRunTest("kestrix8n_layered_table") {}
};

const char kExact[] = "x + 2*y + 3*z";
double exact(double x, double y, double z) { return x + 2 * y + 3 * z; }

// The void [0.25, 0.75]^2 x [0.25, 0.75]: the grids' points at multiples
// of 0.125 lie on its walls, on the layer interfaces and, with
// REGULAR_MESH, on the mesh's nodes, edges and faces.
bool in_void(double x, double y, double z) {
  auto within = [](double v) { return v > 0.25 + 1e-9 && v < 0.75 - 1e-9; };
  return within(x) && within(y) && within(z);
}

std::string script(bool regular) {
  const std::string held = std::string(" VALUE(u) = ") + kExact;
  return std::string("TITLE 'void table'\nCOORDINATES CARTESIAN3\nSELECT NGRID = 4") +
         (regular ? " REGULAR_MESH" : "") +
         "\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nEXTRUSION\n"
         "  SURFACE 's1' z = 0\n  LAYER 'l1'\n  SURFACE 's2' z = 0.25\n  LAYER 'l2'\n"
         "  SURFACE 's3' z = 0.75\n  LAYER 'l3'\n  SURFACE 's4' z = 1\nBOUNDARIES\n"
         "  SURFACE 1" + held + "\n  SURFACE 2" + held + "\n  SURFACE 3" + held +
         "\n  SURFACE 4" + held + "\n  REGION 1 START(0,0)" + held +
         " LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
         "  REGION 2 LAYER 'l2' VOID START(0.25,0.25)" + held +
         " LINE TO (0.75,0.25) TO (0.75,0.75) TO (0.25,0.75) TO CLOSE\n"
         "PLOTS\n"
         "  TABLE(u) POINTS = (5,5,5) FILE = 'grid.tbl'\n"
         "  TABLE(u) POINTS = (9,9,9) FILE = 'list.tbl' FORMAT \"#x #y #z #1\"\n"
         "  ELEVATION(u) FROM (0,0.5,0.5) TO (1,0.5,0.5) EXPORT FILE 'line.txt'\n"
         "  CONTOUR(u) ON z = 0.5 POINTS = 9 EXPORT FILE 'plane.txt' FORMAT \"#x #y #z #1\"\n"
         "  SUMMARY EXPORT FILE 'report.txt'\n"
         "    REPORT VAL(u, 0.125, 0.5, 0.5) AS 'beside'\n"
         "    REPORT VAL(u, 0.5, 0.5, 0.25) AS 'floor'\n"
         "    REPORT VAL(u, 0.5, 0.75, 0.5) AS 'wall'\n"
         "END\n";
}

// The numbers of text from `from` on, up to the first word that is not one.
std::vector<double> numbers_after(const std::string& text, size_t from) {
  std::vector<double> values;
  const char* at = text.c_str() + from;
  for (;;) {
    char* end = nullptr;
    const double v = std::strtod(at, &end);
    if (end == at) return values;
    values.push_back(v);
    at = end;
  }
}

// A grid-form export's axis `name` (its count, then its values) and the
// values after the first "DATA { item }" line.
std::vector<double> axis(const std::string& text, const std::string& name) {
  const size_t at = text.find("\n " + name + " ");
  if (at == std::string::npos) return {};
  std::vector<double> v = numbers_after(text, at + name.size() + 2);
  if (v.empty()) return v;
  v.erase(v.begin());
  return v;
}

std::vector<double> data(const std::string& text, const std::string& item) {
  const std::string head = "DATA { " + item + " }";
  const size_t at = text.find(head);
  return at == std::string::npos ? std::vector<double>{} : numbers_after(text, at + head.size());
}

TEST_F(LayeredTableRun, PointsOnAndBesideAVoidGiveTheField) {
  for (bool regular : {true, false}) {
    const std::string name = regular ? "regular" : "front";
    SCOPED_TRACE(name);
    const program_run::Result r = run_to_end(name, script(regular));
    EXPECT_FALSE(contains(r.output, "*****")) << r.output;
    EXPECT_EQ(internal_error(r.output), "") << r.output;

    // The grid form, z outermost and x innermost.
    const std::string grid = output_file(name, "grid.tbl");
    const std::vector<double> xs = axis(grid, "X"), ys = axis(grid, "Y"), zs = axis(grid, "Z");
    const std::vector<double> u = data(grid, "u");
    ASSERT_EQ(xs.size(), 5u);
    ASSERT_EQ(ys.size(), 5u);
    ASSERT_EQ(zs.size(), 5u);
    ASSERT_EQ(u.size(), 125u) << grid;
    size_t n = 0;
    for (double z : zs)
      for (double y : ys)
        for (double x : xs) {
          const double want = in_void(x, y, z) ? 0 : exact(x, y, z);
          EXPECT_NEAR(u[n++], want, 1e-9) << "grid at (" << x << ", " << y << ", " << z << ")";
        }

    // The point-list form.
    const auto rows = table_rows(output_file(name, "list.tbl"), 4);
    EXPECT_EQ(rows.size(), 729u);
    int hollow = 0;
    for (const auto& p : rows) {
      const bool inside_void = in_void(p[0], p[1], p[2]);
      hollow += inside_void;
      EXPECT_NEAR(p[3], inside_void ? 0 : exact(p[0], p[1], p[2]), 1e-9)
          << "list at (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
    }
    EXPECT_EQ(hollow, 27);

    // The elevation through the void: the field on both sides of it, no
    // point inside it.
    const std::string line = output_file(name, "line.txt");
    const std::vector<double> s = axis(line, "X");
    ASSERT_GT(s.size(), 10u) << line;
    // The values follow the integral's braces.
    const size_t head = line.find("DATA { u }");
    const size_t brace = head == std::string::npos ? head : line.find('}', head + 10);
    const std::vector<double> along =
        brace == std::string::npos ? std::vector<double>{} : numbers_after(line, brace + 1);
    ASSERT_EQ(along.size(), s.size()) << line;
    bool before = false, after = false;
    for (size_t k = 0; k < s.size(); ++k) {
      EXPECT_NEAR(along[k], exact(s[k], 0.5, 0.5), 1e-9) << "line at x = " << s[k];
      EXPECT_FALSE(s[k] > 0.26 && s[k] < 0.74) << "line at x = " << s[k];
      before = before || s[k] < 0.25;
      after = after || s[k] > 0.75;
    }
    EXPECT_TRUE(before && after) << line;

    // The cut plane through the void: every point of its grid written, the
    // field beside the void. Its nodes take their values a little way in
    // from each cell's corners, so they hold it to 1e-3 only.
    const auto plane = table_rows(output_file(name, "plane.txt"), 4);
    EXPECT_EQ(plane.size(), 81u);
    for (const auto& p : plane) {
      EXPECT_NEAR(p[2], 0.5, 1e-9);
      if (!in_void(p[0], p[1], p[2])) {
        EXPECT_NEAR(p[3], exact(p[0], p[1], p[2]), 1e-3)
            << "plane at (" << p[0] << ", " << p[1] << ")";
      }
    }

    const std::string report = output_file(name, "report.txt");
    const struct {
      const char* label;
      double x, y, z;
    } points[] = {{"beside", 0.125, 0.5, 0.5}, {"floor", 0.5, 0.5, 0.25}, {"wall", 0.5, 0.75, 0.5}};
    for (const auto& p : points) {
      const size_t at = report.find(std::string(" ") + p.label + "=");
      ASSERT_NE(at, std::string::npos) << report;
      // Printed to seven digits.
      EXPECT_NEAR(std::strtod(report.c_str() + at + std::strlen(p.label) + 2, nullptr),
                  exact(p.x, p.y, p.z), 1e-6)
          << p.label;
    }
  }
}

}  // namespace
