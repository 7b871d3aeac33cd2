// Kestrix8n writing and reading restart files end to end, each run in a
// fresh HOME and folder: the restart file a steady run leaves at its end
// carries its solution, which a second script's TRANSFER reproduces to
// round-off; an eigenvalue run leaves one file per mode with its
// eigenvalue; the script's AUTOTRANSFER selection and the preference each
// turn the file off.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "batch/tests/program_run_support.h"
#include "datafiles/table_token.h"
#include "datafiles/transfer.h"

namespace {

namespace fs = std::filesystem;
using program_run::contains;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;

std::string square(const std::string& title, const std::string& select,
                   const std::string& sections, const std::string& boundary,
                   const std::string& plots = "") {
  return "TITLE '" + title + "'\nSELECT\n" + select + "COORDINATES CARTESIAN2\n" + sections +
         "BOUNDARIES\n  REGION 'square'\n    START(0,0)\n" + boundary +
         "    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n" + plots + "END\n";
}

// u = x^2 + y^2 lies in the quadratic space, so the run's solution is
// exact; g is a global.
const std::string kFirst = square("first", "  ORDER = 2\n",
                                  "VARIABLES\n  u\nGLOBAL VARIABLES\n  g\nEQUATIONS\n"
                                  "  u: div(grad(u)) = 4\n  g: g = 1.5\n",
                                  "    VALUE(u) = x^2 + y^2\n");

std::unique_ptr<Transfer> read_transfer(const fs::path& path) {
  auto t = std::make_unique<Transfer>(nullptr);
  t->file_name.assign_cstr(path.c_str());
  t->token = new TableToken;
  const std::string text = read_file(path);
  EXPECT_FALSE(text.empty()) << path;
  t->token->text()->read_string(text.c_str());
  EXPECT_TRUE(t->check_header()) << path;
  t->load_transfer();
  return t;
}

double largest(const DVector& v) {
  double w = 0;
  for (int32_t q = 1; q <= v.size(); ++q) w = std::max(w, std::fabs(v[q]));
  return w;
}

class RestartRun : public program_run::ProgramRunTest {
 protected:
  RestartRun() : ProgramRunTest("kestrix8n_restart") {}

  void solve(const std::string& name, const std::string& text) { run_to_end(name, text); }
  fs::path output(const std::string& name, const std::string& file) {
    return work_ / (name + "_output") / file;
  }
};

}  // namespace

// The end-of-run file holds the field and the global; the second script
// takes both by TRANSFER on its own mesh of the same domain and writes
// them back: the field's coefficients equal the first run's to round-off,
// and the field, the global and a solution fixed by the transferred values
// differ from what they should be by round-off only.
TEST_F(RestartRun, RestartFileIsReproducedByTransfer) {
  solve("first", kFirst);
  const fs::path restart = output("first", "first_restart.xfr");
  ASSERT_TRUE(fs::exists(restart));
  auto first = read_transfer(restart);
  ASSERT_EQ(first->varnames.length(), 2);
  EXPECT_STREQ(first->varnames[1].c_str(), "U");
  EXPECT_EQ(first->isfieldvar[1], 1);
  EXPECT_EQ(first->isfieldvar[2], 0);
  EXPECT_EQ(first->gdata[2], 1.5);

  solve("second",
        square("second", "  ORDER = 2\n",
               "VARIABLES\n  w\nDEFINITIONS\n  TRANSFER('first_output/first_restart.xfr', u0, "
               "g0)\nEQUATIONS\n  w: div(grad(w)) = 4\n",
               "    VALUE(w) = u0\n",
               "PLOTS\n  TRANSFER(u0, u0 - (x^2 + y^2), g0 - 1.5, w - u0) FILE = 'back.xfr'\n"));
  auto back = read_transfer(output("second", "back.xfr"));
  ASSERT_EQ(back->varnames.length(), 4);
  ASSERT_EQ(back->meshdof, first->meshdof) << "the same domain meshes alike";
  const DVector& was = first->xdata[1];
  const DVector& now = back->xdata[1];
  ASSERT_EQ(now.size(), was.size());
  double worst = 0;
  for (int32_t q = 1; q <= was.size(); ++q) worst = std::max(worst, std::fabs(now[q] - was[q]));
  EXPECT_LT(worst, 1e-10);
  for (int i = 2; i <= 4; ++i) EXPECT_LT(largest(back->xdata[i]), 1e-9) << back->varnames[i].c_str();
}

// Three modes: three files, each with the field and its eigenvalue, the
// eigenvalues those of the eigenvalue list and rising.
TEST_F(RestartRun, EigenRunWritesOneFilePerMode) {
  solve("modes", square("modes", "  MODES = 3\n  ORDER = 2\n",
                        "VARIABLES\n  u\nEQUATIONS\n  u: div(grad(u)) + LAMBDA*u = 0\n",
                        "    VALUE(u) = 0\n"));
  EXPECT_FALSE(fs::exists(output("modes", "modes_restart.xfr")));
  double last = 0;
  for (int m = 1; m <= 3; ++m) {
    SCOPED_TRACE(m);
    auto t = read_transfer(output("modes", "modes_mode" + std::to_string(m) + "_restart.xfr"));
    ASSERT_EQ(t->varnames.length(), 2);
    EXPECT_STREQ(t->varnames[2].c_str(), "lambda");
    EXPECT_EQ(t->isfieldvar[1], 1);
    EXPECT_GT(largest(t->xdata[1]), 0.0);
    const double lambda = t->gdata[2];
    EXPECT_GE(lambda, last);
    last = lambda;
    if (m == 1) {
      EXPECT_NEAR(lambda / (2 * M_PI * M_PI), 1.0, 2e-3);
    }
  }
}

// The script's selection and the preference each keep the file from being
// written; a parse-only run has no solution to write.
TEST_F(RestartRun, AutotransferOffWritesNoRestart) {
  const struct {
    const char* name;
    const char* select;
    const char* preferences;
    const char* mode;
  } cases[] = {
      {"selected", "  ORDER = 2\n  AUTOTRANSFER = OFF\n", "", "-S"},
      {"preferred", "  ORDER = 2\n", "[AUTOTRANSFER] 0\n", "-S"},
      {"parsed", "  ORDER = 2\n", "", "-P"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path ini = home_ / "Kestrix8user" / "kestrix8.ini";
    std::error_code ignored;
    fs::remove(ini, ignored);
    if (*c.preferences) {
      fs::create_directories(ini.parent_path());
      write_file(ini, c.preferences);
    }
    write_file(work_ / (std::string(c.name) + ".pde"),
               square(c.name, c.select, "VARIABLES\n  u\nEQUATIONS\n  u: div(grad(u)) = 4\n",
                      "    VALUE(u) = x^2 + y^2\n"));
    Result r = run({c.mode, std::string(c.name) + ".pde"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(output(c.name, std::string(c.name) + "_log.txt")));
    EXPECT_FALSE(fs::exists(output(c.name, std::string(c.name) + "_restart.xfr")));
  }
}

namespace {

// u = e^-t sin(pi x) sin(pi y) on the unit square, exported on a 5 x 5 grid
// at t = 0.25, 0.5, ... up to the end.
std::string cooling(const std::string& title, const std::string& initial, const std::string& end) {
  return square(title, "  ORDER = 2\n",
                "VARIABLES\n  u\nINITIAL VALUES\n" + initial +
                    "EQUATIONS\n  u: dt(u) = div(grad(u))/(2*pi^2)\n",
                "    VALUE(u) = 0\n",
                "TIME 0 TO " + end + "\nPLOTS\n  FOR t = 0.25 BY 0.25 TO " + end +
                    "\n    TABLE(u) POINTS = (5, 5) FILE 'u.tbl'\n");
}

// The TABLE files of a run by the time in their header: the 25 values.
std::map<double, std::vector<double>> tables(const fs::path& folder) {
  std::map<double, std::vector<double>> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".tbl") continue;
    const std::string text = read_file(entry.path());
    const size_t time = text.find("\n Time ");
    const size_t data = text.find("DATA {");
    EXPECT_NE(time, std::string::npos) << text;
    EXPECT_NE(data, std::string::npos) << text;
    if (time == std::string::npos || data == std::string::npos) continue;
    std::istringstream in(text.substr(text.find('\n', data)));
    std::vector<double> values;
    double v;
    while (in >> v) values.push_back(v);
    EXPECT_EQ(values.size(), 25u) << entry.path();
    out[std::stod(text.substr(time + 7))] = values;
  }
  return out;
}

double worst_difference(const std::vector<double>& a, const std::vector<double>& b) {
  double w = a.size() == b.size() ? 0 : INFINITY;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) w = std::max(w, std::fabs(a[i] - b[i]));
  return w;
}

}  // namespace

// A time run continues from its restart file: the first run stops at 0.5
// and leaves its file with that time; a second run RESTARTs from it and
// goes on to 1, starting at the file's time (it has nothing to export at
// 0.25) with the file's values, and its tables at 0.75 and 1 are those of
// one run from 0 to 1 and of the exact decay.
TEST_F(RestartRun, TimeRunContinuesFromItsFile) {
  solve("first", cooling("first", "  u = sin(pi*x)*sin(pi*y)\n", "0.5"));
  auto file = read_transfer(output("first", "first_restart.xfr"));
  EXPECT_EQ(file->time, 0.5);
  solve("again", cooling("again", "  RESTART('first_output/first_restart.xfr')\n", "1"));
  solve("whole", cooling("whole", "  u = sin(pi*x)*sin(pi*y)\n", "1"));

  const auto again = tables(work_ / "again_output");
  const auto whole = tables(work_ / "whole_output");
  EXPECT_EQ(whole.size(), 4u);
  EXPECT_EQ(again.count(0.25), 0u) << "the restart starts at the file's time";
  for (double t : {0.75, 1.0}) {
    SCOPED_TRACE(t);
    ASSERT_EQ(again.count(t), 1u);
    ASSERT_EQ(whole.count(t), 1u);
    std::vector<double> exact;
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 5; ++i)
        exact.push_back(std::exp(-t) * std::sin(M_PI * i / 4) * std::sin(M_PI * j / 4));
    const double peak = std::exp(-t);
    EXPECT_LT(worst_difference(again.at(t), whole.at(t)), 0.01 * peak);
    EXPECT_LT(worst_difference(again.at(t), exact), 0.01 * peak);
    EXPECT_LT(worst_difference(whole.at(t), exact), 0.01 * peak);
  }
}

namespace {

// The cooling square under one name, with numbered tables every 0.05 and
// numbered restart files every 0.2 up to 0.6; the run ends at end.
std::string numbered(const std::string& definitions, const std::string& initial,
                     const std::string& end) {
  return square("heat", "  ORDER = 2\n",
                "VARIABLES\n  u\n" + definitions + "INITIAL VALUES\n" + initial +
                    "EQUATIONS\n  u: dt(u) = div(grad(u))/(2*pi^2)\n",
                "    VALUE(u) = 0\n",
                "TIME 0 TO " + end +
                    "\nPLOTS\n  FOR t = 0.05 BY 0.05 TO 0.6\n    TABLE(u) POINTS = (5, 5) FILE "
                    "'u.tbl'\n  FOR t = 0.2 BY 0.2 TO 0.6\n    EXPORT RESTART\n");
}

// The time in a TABLE file's header.
double table_time(const fs::path& path) {
  const std::string text = read_file(path);
  const size_t at = text.find("\n Time ");
  EXPECT_NE(at, std::string::npos) << path;
  return at == std::string::npos ? NAN : std::stod(text.substr(at + 7));
}

}  // namespace

// A run resumed from its restart file under the same name goes on where
// the first one stopped: no plot time before the file's time is replayed,
// the files the first run wrote keep their contents, and the numbering
// goes on after the last one written. TRANSFERMESHTIME starts at the
// file's time too; a restart at ENDTIME ends at once with its plots.
TEST_F(RestartRun, ResumedRunContinuesTheScheduleAndNumbering) {
  const fs::path folder = work_ / "heat_output";
  solve("heat", numbered("", "  u = sin(pi*x)*sin(pi*y)\n", "0.35"));
  std::map<std::string, std::string> first;
  for (const auto& entry : fs::directory_iterator(folder))
    first[entry.path().filename().string()] = read_file(entry.path());
  for (int n = 1; n <= 7; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(first.count("u_" + std::to_string(n) + ".tbl"), 1u);
    EXPECT_NEAR(table_time(folder / ("u_" + std::to_string(n) + ".tbl")), 0.05 * n, 1e-9);
  }
  EXPECT_EQ(first.count("u_8.tbl"), 0u);
  ASSERT_EQ(first.count("heat_restart_1.xfr"), 1u);
  EXPECT_EQ(first.count("heat_restart_2.xfr"), 0u);
  const double file_time = read_transfer(folder / "heat_restart.xfr")->time;
  EXPECT_NEAR(file_time, 0.35, 1e-12);
  fs::copy_file(folder / "heat_restart.xfr", work_ / "at_035.xfr");

  solve("heat", numbered("", "  RESTART('at_035.xfr')\n", "0.6"));
  for (const auto& [name, text] : first) {
    if (name.rfind("u_", 0) == 0 || name == "heat_restart_1.xfr") {
      EXPECT_EQ(read_file(folder / name), text) << name << " was written again";
    }
  }
  for (int n = 8; n <= 12; ++n) {
    SCOPED_TRACE(n);
    const fs::path table = folder / ("u_" + std::to_string(n) + ".tbl");
    ASSERT_TRUE(fs::exists(table));
    EXPECT_NEAR(table_time(table), 0.05 * n, 1e-9);
  }
  EXPECT_FALSE(fs::exists(folder / "u_13.tbl"));
  ASSERT_TRUE(fs::exists(folder / "heat_restart_2.xfr"));
  ASSERT_TRUE(fs::exists(folder / "heat_restart_3.xfr"));
  EXPECT_NEAR(read_transfer(folder / "heat_restart_2.xfr")->time, 0.4, 1e-9);
  EXPECT_NEAR(read_transfer(folder / "heat_restart_3.xfr")->time, 0.6, 1e-9);
  EXPECT_FALSE(fs::exists(folder / "heat_restart_4.xfr"));

  // TRANSFERMESHTIME: the mesh's clock, the script's values.
  solve("clock", square("clock", "  ORDER = 2\n",
                        "VARIABLES\n  u\nDEFINITIONS\n  TRANSFERMESHTIME('at_035.xfr')\n"
                        "INITIAL VALUES\n  u = exp(-t)*sin(pi*x)*sin(pi*y)\n"
                        "EQUATIONS\n  u: dt(u) = div(grad(u))/(2*pi^2)\n",
                        "    VALUE(u) = 0\n",
                        "TIME 0 TO 0.5\nPLOTS\n  FOR t = 0.1 BY 0.1 TO 0.5\n"
                        "    TABLE(u) POINTS = (5, 5) FILE 'u.tbl'\n"));
  const auto clock = tables(work_ / "clock_output");
  ASSERT_EQ(clock.size(), 2u) << "only 0.4 and 0.5 come after the file's time";
  EXPECT_NEAR(clock.begin()->first, 0.4, 1e-9);
  EXPECT_NEAR(clock.rbegin()->first, 0.5, 1e-9);
  EXPECT_NEAR(clock.rbegin()->second[12], std::exp(-0.5), 0.01) << "u = e^-t from the file's time";

  // A restart at ENDTIME: no step, the plots once at the file's time.
  fs::remove_all(folder);
  solve("heat", numbered("", "  RESTART('at_035.xfr')\n", "0.35"));
  const std::string log = read_file(folder / "heat_log.txt");
  EXPECT_FALSE(contains(log, " TIME ERR(")) << log;
  std::vector<std::string> tbl;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".tbl") tbl.push_back(entry.path().filename().string());
  ASSERT_EQ(tbl.size(), 1u);
  EXPECT_EQ(tbl[0], "u_8.tbl");
  EXPECT_NEAR(table_time(folder / tbl[0]), 0.35, 1e-9);
}
