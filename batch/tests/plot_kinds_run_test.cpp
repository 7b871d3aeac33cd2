// Kestrix8n through the plots of a steady script, in a fresh HOME and
// folder: contour and elevation plots are drawn, the run ends normally and
// the graphics file holds one record per plot in the group of the pass;
// bitmap picture clauses, which the batch program does not write, are
// reported in the run log.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "batch/tests/program_run_support.h"

namespace {

using program_run::contains;
using program_run::count_of;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;

const char kScript[] =
    "TITLE 'contour and elevation'\n"
    "VARIABLES\n  u\n"
    "EQUATIONS\n  div(grad(u)) + 4 = 0\n"
    "BOUNDARIES\n  REGION 1\n"
    "    START(0,0) VALUE(u)=0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
    "PLOTS\n"
    "  CONTOUR(u)\n"
    "  ELEVATION(u) FROM (0,0.5) TO (1,0.5)\n"
    "END\n";

std::string ushort_bytes(int v) { return std::string{static_cast<char>(v & 255), static_cast<char>(v >> 8)}; }

// The head of a plot record: number, index, mode 0, frame 1, the title as a
// counted string, 1, the kind.
std::string record_head(int number, const std::string& title, int kind) {
  return ushort_bytes(number) + ushort_bytes(number) + ushort_bytes(0) + ushort_bytes(1) +
         ushort_bytes(static_cast<int>(title.size())) + title + ushort_bytes(1) + ushort_bytes(kind);
}


class PlotKindsRun : public program_run::ProgramRunTest {
 protected:
  PlotKindsRun() : ProgramRunTest("kestrix8n_plots") {}
};

}  // namespace

TEST_F(PlotKindsRun, ContourAndElevationRunToTheEnd) {
  write_file(work_ / "plate.pde", kScript);
  Result r = run({"-S", "plate.pde"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
  const std::string pg8 = read_file(work_ / "plate_output" / "plate.pg8");
  const std::string contour = record_head(1, "u", 6);
  const std::string elevation = record_head(2, "u", 1);
  EXPECT_EQ(count_of(pg8, contour), 1);
  EXPECT_EQ(count_of(pg8, elevation), 1);
  // The group of the final pass announces both records (then a 0).
  const size_t first = pg8.find(contour);
  ASSERT_NE(first, std::string::npos);
  ASSERT_GE(first, 4u);
  EXPECT_EQ(pg8.substr(first - 4, 4), ushort_bytes(2) + ushort_bytes(0));
  EXPECT_LT(first, pg8.find(elevation));
}

// PNG and JPG clauses: no bitmap is written, the run log says so once for
// each, naming the picture, and the EPS clause of the same plot is written.
TEST_F(PlotKindsRun, BitmapPicturesAreReportedNotSilentlyDropped) {
  std::string script = kScript;
  script.replace(script.find("  CONTOUR(u)\n"), 13, "  CONTOUR(u) PNG JPG(600) EPS\n");
  write_file(work_ / "plate.pde", script);
  Result r = run({"-S", "plate.pde"});
  ASSERT_EQ(r.status, 0) << r.output;
  const auto out = work_ / "plate_output";
  const std::string log = read_file(out / "plate_log.txt");
  const std::string base = (out / "plate_01").string();
  EXPECT_EQ(count_of(log, "the batch program does not write PNG pictures: " + base + ".png"), 1) << log;
  EXPECT_EQ(count_of(log, "the batch program does not write JPEG pictures: " + base + ".jpg"), 1) << log;
  EXPECT_TRUE(program_run::fs::exists(out / "plate_01.eps"));
  for (const auto& f : program_run::fs::directory_iterator(out)) {
    EXPECT_NE(f.path().extension(), ".png") << f.path();
    EXPECT_NE(f.path().extension(), ".jpg") << f.path();
  }
}

// An elevation whose path leaves the 1-D mesh (from 1e37) or takes too few
// points lends the evaluator to a scratch copy of the mesh; the summary
// after it must read the problem's mesh again, so its integral is the one
// of a run with an ordinary elevation (a freed mesh was read before).
TEST_F(PlotKindsRun, OddElevationLeavesTheSummaryItsMesh) {
  auto script = [](const char* elevation) {
    return std::string(
               "TITLE 'rod'\nCOORDINATES CARTESIAN1\nVARIABLES\n  c\n"
               "EQUATIONS\n  c: 1e-3*dxx(c) - 0.2*c = 0\n"
               "BOUNDARIES\n  REGION 1\n    START(0) POINT VALUE(c) = 1 LINE TO (1)\n"
               "PLOTS\n  ") +
           elevation + "\n  SUMMARY EXPORT FILE 'page.txt'\n    REPORT INTEGRAL(c) AS 'total'\nEND\n";
  };
  auto total = [&](const char* name, const char* elevation) {
    write_file(work_ / (std::string(name) + ".pde"), script(elevation));
    const Result r = run({"-S", std::string(name) + ".pde"});
    EXPECT_EQ(r.status, 0) << name << "\n" << r.output;
    EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << name << "\n" << r.output;
    const std::string page = read_file(work_ / (std::string(name) + "_output") / "page.txt");
    const size_t at = page.find("total=");
    EXPECT_NE(at, std::string::npos) << name << "\n" << page;
    return at == std::string::npos ? -1.0 : std::strtod(page.c_str() + at + 6, nullptr);
  };
  const double plain = total("plain", "ELEVATION(c) FROM (0) TO (1)");
  EXPECT_GT(plain, 0.01);
  EXPECT_LT(plain, 0.1);
  EXPECT_DOUBLE_EQ(total("far", "ELEVATION(c) FROM (1e37) TO (1)"), plain);
  EXPECT_DOUBLE_EQ(total("few", "ELEVATION(c) FROM (0) TO (1) POINTS = 1"), plain);
}
