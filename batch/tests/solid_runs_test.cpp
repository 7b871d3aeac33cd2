// Kestrix8n end to end on solid (3-D) problems meshed from OBJ boxes, in a
// fresh HOME and folder: a field written by a TRANSFER export of one run
// and read by the TRANSFER definition of another, on another mesh of the
// same solid; and a history plot's sketch of the solid domain in the
// graphics file.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "batch/tests/program_run_support.h"
#include "datafiles/tests/obj_fixtures.h"

namespace {

using program_run::contains;
using program_run::internal_error;
using program_run::read_file;
using program_run::Result;
using program_run::table_rows;
using program_run::write_file;

class SolidRun : public program_run::ProgramRunTest {
 protected:
  SolidRun() : ProgramRunTest("kestrix8n_solid") {}
};

// The script of a solid imported from `obj` with the face groups `held`
// at the linear field exact and the groups `inner` free; its objects are
// A (and B), its Plots section `plots`.
std::string solid_script(const char* name, const char* obj, const std::vector<const char*>& held,
                         const std::vector<const char*>& inner, const std::string& definitions,
                         const std::string& plots) {
  std::string s = std::string("Title '") + name + "'\nCoordinates Cartesian3\nVariables u\nDefinitions\n" +
                  definitions + "  exact = 1 + 2*x - 3*y + 0.5*z\n" +
                  "Materials\n  'A' : k = 1\n  'B' : k = 1\n  'Default' : k = 1\nBoundary Conditions\n";
  for (const char* g : held) s += std::string("  '") + g + "' : value(u) = exact\n";
  for (const char* g : inner) s += std::string("  '") + g + "' : nobc(u)\n";
  s += std::string("  'Default' : nobc(u)\nEquations\n  u: div(k*grad(u)) = 0\nBoundaries\n  Import OBJ '") +
       obj + "'\nPlots\n" + plots + "End\n";
  return s;
}

// The node count of a transfer file's NODES block.
int node_count(const std::string& xfr) {
  const size_t at = xfr.find(" NODES ");
  if (at == std::string::npos) return 0;
  const size_t line = xfr.rfind('\n', at);
  return std::stoi(xfr.substr(line + 1, at - line - 1));
}

// A linear field solved on two boxes [0,1] and [1,3] (in x) is written by
// a TRANSFER export and read back by a second run whose single box [0,3]
// is meshed otherwise: at 4 x 4 x 4 points over the box the transferred
// value is the field to rounding, its x derivative 2.
TEST_F(SolidRun, TransferredFieldOnAnotherMesh) {
  write_file(work_ / "boxes.obj", obj_fixtures::two_boxes());
  obj_fixtures::ObjWriter one;
  one.faces("A", "outer", 0, 3, {"-x", "+x", "-y", "+y", "-z", "+z"});
  write_file(work_ / "bar.obj", one.text());
  write_file(work_ / "first.pde",
             solid_script("first", "boxes.obj", {"outer_a", "outer_b"}, {"Shared"}, "",
                          "  transfer(u) file = 'field.xfr'\n"));
  write_file(work_ / "second.pde",
             solid_script("second", "bar.obj", {"outer"}, {}, "  transfer('first_output/field.xfr', w)\n",
                          "  table(w, exact, w - exact, dx(w)) points=(4,4,4) file = 'w.tbl'\n"
                          "    format \"#x #y #z #1 #2 #3 #4\"\n"));
  const Result first = run({"-S", "first.pde"});
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_TRUE(contains(first.output, "\n--DONE-- ")) << first.output;
  const std::string xfr = read_file(work_ / "first_output" / "field.xfr");
  ASSERT_TRUE(contains(xfr, " 3 DIMENSIONS")) << xfr.substr(0, 400);

  const Result second = run({"-S", "second.pde"});
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_TRUE(contains(second.output, "\n--DONE-- ")) << second.output;
  EXPECT_EQ(internal_error(second.output), "") << second.output;
  EXPECT_NE(node_count(read_file(work_ / "second_output" / "second_initialmesh.xfr")), node_count(xfr))
      << "the second mesh is another";
  const auto rows = table_rows(read_file(work_ / "second_output" / "w.tbl"), 7);
  ASSERT_EQ(rows.size(), 64u);
  for (const auto& p : rows) {
    SCOPED_TRACE("at (" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")");
    EXPECT_NEAR(p[3], 1 + 2 * p[0] - 3 * p[1] + 0.5 * p[2], 1e-9);
    EXPECT_NEAR(p[5], 0, 1e-12);
    EXPECT_NEAR(p[6], 2, 1e-9);
  }
}

// A staged history of a solid problem: from the second stage on, the
// history record's sketch of the domain is its box framed with the
// script's coordinate names.
TEST_F(SolidRun, HistorySketchesTheSolidDomain) {
  obj_fixtures::ObjWriter box;
  box.faces("A", "outer", 0, 1, {"-x", "+x", "-y", "+y", "-z", "+z"});
  write_file(work_ / "box.obj", box.text());
  write_file(work_ / "hist.pde",
             "Title 'hist'\nCoordinates Cartesian3('east', 'north', 'up')\nSelect\n  stages = 3\n"
             "Variables u\nDefinitions\n  s = staged(1, 2, 3)\nMaterials\n  'A' : k = 1\n"
             "  'Default' : k = 1\nBoundary Conditions\n  'outer' : value(u) = s*(1 + east)\n"
             "  'Default' : nobc(u)\nEquations\n  u: div(k*grad(u)) = 0\nBoundaries\n"
             "  Import OBJ 'box.obj'\nHistories\n  history(u) at (0.5, 0.5, 0.5) as 'centre'\nEnd\n");
  const Result r = run({"-S", "hist.pde"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
  EXPECT_EQ(internal_error(r.output), "") << r.output;
  const std::string pg8 = read_file(work_ / "hist_output" / "hist.pg8");
  // Each stage's group holds the history record; the first has one sample
  // and draws nothing.
  // A record's head ends with its title as a counted string, one word and
  // the kind (10, a history).
  const std::string head("\x06\x00" "centre" "\x01\x00\x0a\x00", 12);
  std::vector<size_t> records;
  for (size_t at = pg8.find(head); at != std::string::npos; at = pg8.find(head, at + 1))
    records.push_back(at);
  ASSERT_EQ(records.size(), 3u);
  for (size_t k = 0; k < records.size(); ++k) {
    SCOPED_TRACE("stage " + std::to_string(k + 1));
    const size_t end = k + 1 < records.size() ? records[k + 1] : pg8.size();
    const std::string record = pg8.substr(records[k], end - records[k]);
    for (const char* name : {"EAST", "NORTH", "UP"})
      EXPECT_EQ(contains(record, name), k > 0) << name;
  }
}

}  // namespace
