// Kestrix8n end to end, each run in a fresh HOME and folder: plot formulas
// with derivatives and vector products (read back from an elevation's
// exported path integrals and a summary page), equation sets solved one
// after another, iterated or last, whose variables are zero until a set
// drives them, and the shipped design sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "batch/tests/program_run_support.h"

namespace fs = std::filesystem;

namespace {

using program_run::contains;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;

// The number after `key` at the first place it occurs after `from`.
double number_after(const std::string& text, const std::string& key, size_t from = 0) {
  const size_t at = text.find(key, from);
  if (at == std::string::npos) return NAN;
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// The path integral that an elevation export gives for a plotted item.
double path_integral(const std::string& exported, const std::string& item) {
  const size_t at = exported.find("DATA { " + item + " }");
  if (at == std::string::npos) return NAN;
  return number_after(exported, "Integral=", at);
}

class FormulaSetsRun : public program_run::ProgramRunTest {
 protected:
  FormulaSetsRun() : ProgramRunTest("kestrix8n_formulas") {}

  Result solve(const std::string& name, const std::string& text) {
    write_file(work_ / (name + ".pde"), text);
    return run({"-S", name + ".pde"});
  }
  std::string output(const std::string& name, const std::string& file) {
    return read_file(work_ / (name + "_output") / file);
  }
};

// u = x^2 + y^2 is held exactly by quadratic elements, so every formula of
// it along y = 0.5 from x = 0 to 1 has a known integral. Derivatives,
// gradients, divergences and curls in a plotted or reported formula reach
// the evaluator resolved, and vector dot and cross products of them give
// their scalars.
TEST_F(FormulaSetsRun, PlotFormulasWithDerivativesAndVectorProducts) {
  struct Case {
    const char* formula;
    double integral;
  };
  const Case cases[] = {
      {"dx(u)", 1.0},                   // 2x
      {"XCOMP(grad(u))", 1.0},          // 2x
      {"DOT(a, grad(u))", 3.0},         // 2x + 4y
      {"CROSS(a, grad(u))", -1.0},      // 2y - 4x
      {"NORMAL(grad(u))", -1.0},        // the path's normal is -y
      {"MAGNITUDE(grad(u))", 0.5 * std::sqrt(5.0) + 0.25 * std::asinh(2.0)},
      {"div(grad(u))", 4.0},
      {"dxx(u) + dyy(u)", 4.0},
      {"div(a*u)", 3.0},                // 2x + 4y
      {"ZCOMP(curl(a*u))", 1.0},        // 4x - 2y
      {"flux", 3.0},                    // a definition holding DOT(a, grad(u))
  };
  std::string items;
  for (const Case& c : cases) items += std::string(items.empty() ? "" : ", ") + c.formula;
  const std::string script =
      "TITLE 'formulas'\nSELECT\n  ORDER = 2\n  NGRID = 4\n  REGRID OFF\nCOORDINATES CARTESIAN2\n"
      "VARIABLES\n  u\nDEFINITIONS\n  a = vector(1, 2)\n  flux = DOT(a, grad(u))\n"
      "  sensor = EVAL(u, 0.5, 0.25)\nEQUATIONS\n  u: div(grad(u)) = 4\nBOUNDARIES\n  REGION 1\n"
      "    START(0,0) VALUE(u) = x^2 + y^2 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nPLOTS\n"
      "  ELEVATION(" + items + ") FROM (0,0.5) TO (1,0.5) EXPORT FILE 'path.txt'\n"
      "  SUMMARY EXPORT FILE 'page.txt'\n    REPORT(div(grad(u))) REPORT(EVAL(u, 0.5, 0.25))\n"
      "    REPORT(EVAL(dx(u), 0.5, 0.25)) REPORT(sensor)\nEND\n";
  const Result r = solve("formulas", script);
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
  const std::string path = output("formulas", "path.txt");
  for (const Case& c : cases)
    EXPECT_NEAR(path_integral(path, c.formula), c.integral, 1e-4) << c.formula << "\n" << path;
  const std::string page = output("formulas", "page.txt");
  EXPECT_NEAR(number_after(page, "div(grad(u))="), 4.0, 1e-6) << page;
  EXPECT_NEAR(number_after(page, "EVAL(u, 0.5, 0.25)="), 0.3125, 1e-6) << page;
  EXPECT_NEAR(number_after(page, "EVAL(dx(u), 0.5, 0.25)="), 1.0, 1e-6) << page;
  EXPECT_NEAR(number_after(page, "sensor="), 0.3125, 1e-6) << page;
}

// A product of two vectors is their outer product: a tensor, which no
// scalar plot shows.
TEST_F(FormulaSetsRun, TensorPlotFormulaIsRefused) {
  const Result r = solve(
      "tensor",
      "TITLE 'tensor'\nSELECT\n  ORDER = 2\n  NGRID = 4\n  REGRID OFF\nCOORDINATES CARTESIAN2\n"
      "VARIABLES\n  u\nDEFINITIONS\n  t = UNORMAL*grad(u)\nEQUATIONS\n  u: div(grad(u)) = 4\n"
      "BOUNDARIES\n  REGION 1\n    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO "
      "CLOSE\nPLOTS\n  ELEVATION(t) FROM (0,0.5) TO (1,0.5)\nEND\n");
  EXPECT_FALSE(contains(r.output, "--DONE--")) << r.output;
  EXPECT_TRUE(contains(r.output, "ILLEGAL OPERATOR")) << r.output;
}

// Sets solved in order: each set may find the variables of the sets after
// it still zero (they have not run yet), a set of an iterated cycle may
// stay zero until a later set of the cycle drives it, and the final set's
// variable is zero while the grid passes measure the others. Only a
// variable that stays zero once it is solved stops the run.
TEST_F(FormulaSetsRun, VariablesWaitingForTheirSet) {
  struct Case {
    const char* name;
    const char* variables;
    const char* equations;
    const char* values;
    const char* reports;  // integrals that must be positive; "" when the run stops
    const char* stop;     // the message of a run that stops
  };
  const Case cases[] = {
      {"later_first", "  a\n  temp\n",
       "  temp: div(grad(temp)) = 0\n  THEN\n  a: div(grad(a)) + temp = 0\n",
       "VALUE(a) = 0 VALUE(temp) = x", "integral(temp) integral(a)", nullptr},
      {"cycle", "  a\n  b\n",
       "  START_ITERATION\n  a: div(grad(a)) + b = 0\n  THEN\n  b: div(grad(b)) + 1 = 0\n"
       "  END_ITERATION\n",
       "VALUE(a) = 0 VALUE(b) = 0", "integral(a) integral(b)", nullptr},
      {"final", "  a\n  c\n", "  a: div(grad(a)) + 1 = 0\n  FINALLY\n  c: div(grad(c)) + a = 0\n",
       "VALUE(a) = 0 VALUE(c) = 0", "integral(a) integral(c)", nullptr},
      {"zero", "  a\n", "  a: div(grad(a)) = 0\n", "VALUE(a) = 0", "",
       "Variable A has unknown range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reports;
    std::string list = c.reports;
    for (size_t at = 0; at < list.size();) {
      size_t end = list.find(' ', at);
      if (end == std::string::npos) end = list.size();
      reports += " REPORT(" + list.substr(at, end - at) + ")";
      at = end + 1;
    }
    const std::string script =
        std::string("TITLE 'sets'\nSELECT\n  ORDER = 2\n  NGRID = 6\n  REGRID OFF\n"
                    "COORDINATES CARTESIAN2\nVARIABLES\n") +
        c.variables + "EQUATIONS\n" + c.equations + "BOUNDARIES\n  REGION 1\n    START(0,0) " +
        c.values + " LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n" +
        (reports.empty() ? "" : "PLOTS\n  SUMMARY EXPORT FILE 'page.txt'\n   " + reports + "\n") +
        "END\n";
    const Result r = solve(c.name, script);
    if (c.stop != nullptr) {
      EXPECT_TRUE(contains(r.output, c.stop)) << r.output;
      EXPECT_FALSE(contains(r.output, "--DONE--")) << r.output;
      continue;
    }
    ASSERT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
    const std::string page = output(c.name, "page.txt");
    for (size_t at = 0; at < list.size();) {
      size_t end = list.find(' ', at);
      if (end == std::string::npos) end = list.size();
      const std::string item = list.substr(at, end - at);
      EXPECT_GT(number_after(page, item + "="), 1e-3) << item << "\n" << page;
      at = end + 1;
    }
    if (std::string(c.name) == "cycle") {
      const std::string log = output(c.name, std::string(c.name) + "_log.txt");
      EXPECT_TRUE(contains(log, "EQUATION ITERATION 2\n")) << log;
    }
  }
}

// The heat-sink sample: its REPORT values read back from the graphics file
// (the layout sums, the diagonal, the angle and the sensor's temperature,
// above the 20 degrees around the plate) and its normal-flux elevation.
TEST_F(FormulaSetsRun, DesignSampleRunsToItsEnd) {
  fs::copy_file(fs::path(KX_BATCH_SAMPLES) / "design_calcs.pde", work_ / "design_calcs.pde");
  const Result r = run({"-S", "design_calcs.pde"});
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
  const std::string log = output("design_calcs", "design_calcs_log.txt");
  EXPECT_TRUE(contains(log, "GRID 1 ")) << log;
  const std::string pictures = output("design_calcs", "design_calcs.pg8");
  EXPECT_NEAR(number_after(pictures, "total_height="), 0.06, 1e-9);
  EXPECT_NEAR(number_after(pictures, "span="), std::sqrt(1.01), 1e-6);
  EXPECT_NEAR(number_after(pictures, "back="), 15.0, 1e-9);
  const double centre = number_after(pictures, "centre=");
  EXPECT_GT(centre, 20.0);
  EXPECT_LT(centre, 30.0);
  EXPECT_TRUE(contains(pictures, "normal_flux"));
}

}  // namespace
