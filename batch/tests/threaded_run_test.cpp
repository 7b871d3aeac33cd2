// Kestrix8n on eight workers through a steady nonlinear solve, an eigenvalue
// solve and a time run, each in a fresh HOME and folder. Under the
// ThreadSanitizer build the program itself is instrumented, so a race
// anywhere on the workers' paths (assembly, residual, the interrupt checks
// and progress reports they make) ends the run with the sanitizer's report.
#include <gtest/gtest.h>

#include <string>

#include "batch/tests/program_run_support.h"

namespace {

using program_run::contains;
using program_run::Result;
using program_run::write_file;

class ThreadedRun : public program_run::ProgramRunTest {
 protected:
  ThreadedRun() : ProgramRunTest("threaded_run") {}
};

struct Case {
  const char* name;
  const char* script;
};

const Case kCases[] = {
    {"steady",
     "TITLE 'steady'\nVARIABLES u\nDEFINITIONS\n  k = 1 + 0.1*u^2\nEQUATIONS\n"
     "  u: div(k*grad(u)) + 1 + x = 0\nBOUNDARIES\n  REGION 1\n"
     "    START(1,0) VALUE(u) = 0 ARC(CENTER=0,0) ANGLE=360\n"
     "  MESH_SPACING = 0.02\nEND\n"},
    {"modes",
     "TITLE 'modes'\nSELECT\n  MODES = 4\n  ORDER = 3\n  NGRID = 4\n  ERRLIM = 2e-4\n"
     "COORDINATES CARTESIAN2\nVARIABLES\n  w\nEQUATIONS\n  w: div(grad(w)) + LAMBDA*w = 0\n"
     "BOUNDARIES\n  REGION 'square'\n"
     "    START(0,0) VALUE(w) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n"},
    {"heat",
     "TITLE 'heat'\nSELECT\n  TERRLIM = 1e-3\n  NGRID = 6\nCOORDINATES CARTESIAN2\n"
     "VARIABLES\n  u\nINITIAL VALUES\n  u = sin(pi*x)*sin(pi*y)\nEQUATIONS\n"
     "  u: dt(u) = div(grad(u))\nBOUNDARIES\n  REGION 1\n    START(0,0) VALUE(u) = 0\n"
     "    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nTIME 0 TO 0.05\nEND\n"},
};

TEST_F(ThreadedRun, EightWorkersRunEachKindOfProblemToItsEnd) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".pde";
    write_file(work_ / file, c.script);
    const Result r = run({"-S", "-T8", file});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(contains(r.output, "ThreadSanitizer")) << r.output;
  }
}

}  // namespace
