// Kestrix8n solving contact-resistance problems end to end, each run in a
// fresh HOME and folder: two materials joined by CONTACT(u) = JUMP(u)/R,
// whose exact solutions lie in the element space, are reproduced at the
// points of a TABLE export to the digits the export prints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "batch/tests/program_run_support.h"

namespace {

using program_run::contains;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;

// Two unit squares side by side, region 1 on the left with k = 1, region 2
// on the right with its own k; the shared side is a contact boundary.
std::string contact_script(const std::string& select, const std::string& k2,
                           const std::string& bottom1, const std::string& top1,
                           const std::string& bottom2, const std::string& right2,
                           const std::string& top2) {
  return "TITLE 'contact'\n"
         "SELECT " + select + "\n"
         "COORDINATES CARTESIAN2\n"
         "VARIABLES u\n"
         "DEFINITIONS k = 1  Rc = 0.5\n"
         "MATERIALS 'second' : k = " + k2 + "\n"
         "EQUATIONS u: div(k*grad(u)) = 0\n"
         "BOUNDARIES\n"
         "  REGION 1\n"
         "    START(0,0) NATURAL(u) = " + bottom1 + " LINE TO (1,0)\n"
         "    CONTACT(u) = JUMP(u)/Rc LINE TO (1,1)\n"
         "    NATURAL(u) = " + top1 + " LINE TO (0,1)\n"
         "    VALUE(u) = 0 LINE TO CLOSE\n"
         "  REGION 2 USE MATERIAL 'second'\n"
         "    START(1,0) NATURAL(u) = " + bottom2 + " LINE TO (2,0)\n"
         "    VALUE(u) = " + right2 + " LINE TO (2,1)\n"
         "    NATURAL(u) = " + top2 + " LINE TO (1,1)\n"
         "    CONTACT(u) = JUMP(u)/Rc LINE TO CLOSE\n"
         "PLOTS\n"
         "  TABLE(u) POINTS=(8,5) FILE='u.tbl' FORMAT \"#x #y #1\"\n"
         "END\n";
}

class ContactRun : public program_run::ProgramRunTest {
 protected:
  ContactRun() : ProgramRunTest("kestrix8n_contact") {}
};

}  // namespace

// Piecewise linear: with k = 4 on the right the flux q = 1/(R + 1 + 1/4)
// crosses the contact and the temperature drops by q*R there. Piecewise
// quadratic (order 2, k = 1 on both sides): u = x*y and x*y + R*y, whose
// jump grows along the interface. The grid of the export misses x = 1, so
// every point lies in one region.
TEST_F(ContactRun, ContactResistanceSolutionsAreReproduced) {
  const double R = 0.5;
  const double q = 1 / (R + 1.25);
  const struct {
    const char* name;
    std::string script;
    std::function<double(double, double)> exact;
  } cases[] = {
      {"linear", contact_script("ORDER=1 REGRID OFF", "4", "0", "0", "0", "1", "0"),
       [q](double x, double) { return x < 1 ? q * x : 1 - q / 4 * (2 - x); }},
      {"quadratic", contact_script("ORDER=2 REGRID OFF", "1", "-x", "x", "-(x + Rc)", "(2 + Rc)*y", "x + Rc"),
       [R](double x, double y) { return x < 1 ? x * y : x * y + R * y; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("contact_") + c.name;
    write_file(work_ / (name + ".pde"), c.script);
    Result r = run({"-S", name + ".pde"});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
    const std::string table = read_file(work_ / (name + "_output") / "u.tbl");
    const size_t head = table.find("}\n");
    ASSERT_NE(head, std::string::npos) << table;
    std::istringstream rows(table.substr(head + 2));
    double x = 0, y = 0, u = 0;
    int points = 0;
    while (rows >> x >> y >> u) {
      EXPECT_NEAR(u, c.exact(x, y), 2e-9) << "at (" << x << ", " << y << ")";
      ++points;
    }
    EXPECT_EQ(points, 40) << table;
  }
}
