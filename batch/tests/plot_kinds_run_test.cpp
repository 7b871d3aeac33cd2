// Kestrix8n through the plots of a steady script, in a fresh HOME and
// folder: contour and elevation plots are drawn, the run ends normally and
// the graphics file holds one record per plot in the group of the pass;
// bitmap picture clauses, which the batch program does not write, are
// reported in the run log; plots and settings that cannot be used are
// refused at their line, a message page in place of a plot is told in the
// run log; pen widths and summary exports reach their pictures and files in
// every kind of run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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

// Plots and settings that cannot be drawn or used are refused at their
// script line with a script error (exit status 1), never met later as an
// internal error, a crash or an empty page.
TEST_F(PlotKindsRun, UnusablePlotsAndSettingsAreRefusedAtTheirLine) {
  const char kSquare[] =
      "TITLE 'refused'\nSELECT\n  NGRID = 4\n%s"
      "VARIABLES\n  u\nEQUATIONS\n  div(grad(u)) + 4 = 0\n"
      "BOUNDARIES\n  REGION 1\n"
      "    START 'outer' (0,0) VALUE(u)=0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
      "PLOTS\n  %s\nEND\n";
  const char kRod[] =
      "TITLE 'refused'\nCOORDINATES CARTESIAN1\nSELECT\n  NGRID = 4\n%s"
      "VARIABLES\n  u\nEQUATIONS\n  dxx(u) + 4 = 0\n"
      "BOUNDARIES\n  REGION 1\n    START(0) POINT VALUE(u) = 0\n    LINE TO (1) POINT VALUE(u) = 0\n"
      "PLOTS\n  %s\nEND\n";
  struct Case {
    const char* form;    // the script
    const char* select;  // more SELECT lines
    const char* plot;    // the one plot
    int line;            // where the refusal points
    const char* message;
  };
  const Case cases[] = {
      // Faces and areas of a mesh have nothing to show on a line.
      {kRod, "", "GRID(x, u, u)", 14, "This Plot Form is not supported in 1D"},
      {kRod, "", "GLGRID(x, u, u) EPS", 14, "This Plot Form is not supported in 1D"},
      {kRod, "", "GLCONTOUR(u)", 14, "This Plot Form is not supported in 1D"},
      // Field lines start along a boundary only.
      {kSquare, "", "FIELDMAP(u)", 12, "FIELDMAP has no start points: draw it ON a boundary"},
      // Counts and widths the plots and exports cannot use.
      {kSquare, "", "TABLE(u) POINTS = 0", 12, "POINTS must be at least 1"},
      {kSquare, "", "ELEVATION(u) FROM (0,0.5) TO (1,0.5) POINTS = 0", 12, "POINTS must be at least 1"},
      {kSquare, "  CDFGRID = -1\n", "CDF(u) FILE 'u.cdf'", 4, "CDFGRID must be from 1 to 100000"},
      {kSquare, "  CDFGRID = 1e12\n", "CDF(u) FILE 'u.cdf'", 4, "CDFGRID must be from 1 to 100000"},
      {kSquare, "  CONTOURGRID = 0\n", "TABLE(u)", 4, "CONTOURGRID must be from 1 to 100000"},
      {kSquare, "  PENWIDTH = -1\n", "CONTOUR(u)", 4, "PENWIDTH must be from 0 to 65535"},
      {kSquare, "", "CONTOUR(u) PENWIDTH = 70000", 12, "PENWIDTH must be from 0 to 65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.select) + c.plot);
    char script[1024];
    std::snprintf(script, sizeof script, c.form, c.select, c.plot);
    write_file(work_ / "refused.pde", script);
    const Result r = run({"-S", "refused.pde"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "***** Line " + std::to_string(c.line) + " Col ")) << r.output;
    EXPECT_TRUE(contains(r.output, c.message)) << r.output;
    EXPECT_EQ(program_run::internal_error(r.output), "");
    EXPECT_EQ(program_run::internal_error(read_file(work_ / "refused_output" / "refused_debug.txt")), "");
    EXPECT_FALSE(contains(r.output, "--DONE--")) << r.output;
  }
}

// A pen width the plots can use reaches every picture kind without a pane
// to bind (it used to stop the batch program at the first plot).
TEST_F(PlotKindsRun, PenWidthsDrawWithoutAPane) {
  std::string script = kScript;
  script.replace(script.find("VARIABLES"), 0, "SELECT\n  PENWIDTH = 3\n");
  script.replace(script.find("  CONTOUR(u)\n"), 13, "  CONTOUR(u) PENWIDTH = 5 EPS\n");
  write_file(work_ / "plate.pde", script);
  const Result r = run({"-S", "plate.pde"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
  EXPECT_GT(program_run::fs::file_size(work_ / "plate_output" / "plate_01.eps"), 0u);
}

// A SUMMARY whose only output is its export writes the file in every kind
// of run; in a modes problem the summary is the eigenvalue page and has no
// entry of its own in the plot list.
TEST_F(PlotKindsRun, SummaryExportIsWrittenInEveryKindOfRun) {
  const struct {
    const char* name;
    const char* head;      // SELECT lines
    const char* equation;  // of u
    const char* after;     // between the boundaries and the plots
    const char* when;      // the plot time
    const char* file;      // the file written last
    const char* item;      // the reported value
    const char* report;    // what the file holds
  } runs[] = {
      {"steady", "", "div(grad(u)) + 4 = 0", "", "", "name.txt", "integral(u)", "integral(u)="},
      {"staged", "  STAGES = 2\n", "div(grad(u)) + 4*stage = 0", "", "", "name_2.txt", "integral(u)",
       "integral(u)="},
      {"time", "", "dt(u) = div(grad(u)) + 4", "TIME 0 TO 0.1\n", "  FOR TIME = 0.1\n", "name_1.txt",
       "integral(u)", "integral(u)="},
      {"modes", "  MODES = 3\n", "div(grad(u)) + LAMBDA*u = 0", "", "", "name.txt", "LAMBDA",
       "Mode   3: LAMBDA="},
  };
  for (const auto& c : runs) {
    SCOPED_TRACE(c.name);
    const std::string script = std::string("TITLE 'summary'\nSELECT\n  NGRID = 6\n") + c.head +
                               "VARIABLES\n  u (THRESHOLD = 0.1)\nEQUATIONS\n  u: " + c.equation +
                               "\nBOUNDARIES\n  REGION 1\n"
                               "    START(0,0) VALUE(u)=0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n" +
                               c.after + "PLOTS\n" + c.when + "  SUMMARY EXPORT FILE = 'name.txt'\n    REPORT(" + c.item + ")\nEND\n";
    const std::string file = std::string(c.name) + ".pde";
    write_file(work_ / file, script);
    const Result r = run({"-S", file});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string text = read_file(work_ / (std::string(c.name) + "_output") / c.file);
    EXPECT_TRUE(contains(text, c.report)) << text;
  }
}

// A plot with nothing of the mesh on its path gets the message page, and
// the run log says so once, naming the plot, instead of leaving its
// picture out in silence.
TEST_F(PlotKindsRun, MessagePageIsToldInTheRunLog) {
  std::string script = kScript;
  script.replace(script.find("FROM (0,0.5) TO (1,0.5)"), 23, "FROM (2,2) TO (3,3) EPS");
  write_file(work_ / "plate.pde", script);
  const Result r = run({"-S", "plate.pde"});
  ASSERT_EQ(r.status, 0) << r.output;
  const auto out = work_ / "plate_output";
  const std::string log = read_file(out / "plate_log.txt");
  EXPECT_EQ(count_of(log, "WARNING: PLOT 2 'u': EMPTY PLOT DOMAIN: no part of the mesh lies on its path or in "
                          "its domain; its pictures are left out"),
            1)
      << log;
  EXPECT_FALSE(program_run::fs::exists(out / "plate_02.eps"));
}
