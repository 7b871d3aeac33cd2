// The solution listings of the debug file, end to end: with PRINT(MATRIX)
// each linear step lists the solved correction by blocks ("Final uT") and
// the variable values ("UCOF"); without it neither appears.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "batch/tests/program_run_support.h"

namespace {

using program_run::contains;
using program_run::count_of;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;

std::string square(const std::string& title, const std::string& select,
                   const std::string& equation) {
  return "TITLE '" + title + "'\nSELECT\n  NGRID = 2\n  REGRID OFF\n" + select +
         "COORDINATES CARTESIAN2\nVARIABLES\n  u\nEQUATIONS\n  u: " + equation +
         "\nBOUNDARIES\n  REGION 1\n    START(0,0)\n    VALUE(u) = 0\n"
         "    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n";
}

class DebugListings : public program_run::ProgramRunTest {
 protected:
  DebugListings() : ProgramRunTest("kestrix8n_listings") {}

  // Runs the script silently to its end; returns its debug file.
  std::string debug_of(const std::string& name, const std::string& text) {
    run_to_end(name, text);
    return read_file(work_ / (name + "_output") / (name + "_debug.txt"));
  }
};

TEST_F(DebugListings, LinearStepsListTheCorrectionAndTheValues) {
  const std::string listed =
      debug_of("listed", square("listed", "  PRINT(MATRIX)\n", "div(grad(u)) = -4"));
  // One "Linear Step k Error=" line per step (the step's RHS line is
  // listed beside it).
  int steps = 0;
  for (size_t at = listed.find("\nLinear Step "); at != std::string::npos;
       at = listed.find("\nLinear Step ", at + 1)) {
    const size_t end = listed.find('\n', at + 1);
    if (listed.substr(at, end - at).find(" Error=") != std::string::npos) ++steps;
  }
  ASSERT_GE(steps, 1) << listed;
  EXPECT_EQ(count_of(listed, "\nFinal uT *\n"), steps) << listed;
  EXPECT_EQ(count_of(listed, "== uI =="), steps);
  EXPECT_EQ(count_of(listed, "\nUCOF\n"), steps);
  EXPECT_EQ(count_of(listed, "UCOF[1]"), steps);
  // The listing follows the solve and comes before the step's log line.
  EXPECT_LT(listed.find("Final uT"), listed.find("Linear Step 1 "));

  const std::string plain = debug_of("plain", square("plain", "", "div(grad(u)) = -4"));
  EXPECT_FALSE(contains(plain, "Final uT"));
  EXPECT_FALSE(contains(plain, "UCOF"));
}

}  // namespace
