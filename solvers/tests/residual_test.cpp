// The residual of analysed problems on meshes of their parsed domains:
// exact solutions of the element space give a zero residual, natural,
// value and point terms match values worked out from the mesh, periodic
// rows are folded into their masters, and the failures of a worker reach
// the run as the error it must report.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "equations/bc_table.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "solvers/periodic.h"
#include "solvers/residual_support.h"
#include "solvers/tests/residual_fixture.h"

namespace {

std::string square(const std::string& select, const std::string& equation,
                   const std::string& definitions, const std::string& boundaries) {
  return "TITLE 'residual'\n"
         "SELECT " +
         select +
         "\n"
         "VARIABLES u\n"
         "DEFINITIONS\n" +
         definitions +
         "EQUATIONS\n"
         "  u: " +
         equation +
         "\n"
         "BOUNDARIES\n"
         "  REGION 1\n" +
         boundaries + "END\n";
}

const char kValueAround[] =
    "    START(0,0) VALUE(u) = exact LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";

class Residual : public ResidualFixture {
 protected:
  // The right-hand side of variable 1 at coefficient g.
  double rhs_at(int32_t g) const { return problem_->master->rhs_value(1, g); }
  // Whether coefficient g of variable 1 has a value-condition unknown.
  bool boundary_row(int32_t g) const {
    const int32_t p = problem_->master->rowmap[1][g];
    return p > problem_->master->ni;
  }
};

}  // namespace

// Polynomials of the element space solve the discretised problem exactly:
// interior rows vanish through the exact quadrature of the weak form with
// its natural fluxes, value rows through the interpolation; the zero field
// does not. The flux and time cases fix the signs of those terms against
// the cell terms.
TEST_F(Residual, ExactSolutionsOfTheElementSpaceLeaveNoResidual) {
  const char* natural_right =
      "    START(0,0) NATURAL(u) = 0 LINE TO (1,0) NATURAL(u) = 2 LINE TO (1,1)\n"
      "    VALUE(u) = exact LINE TO (0,1) TO CLOSE\n";
  const struct {
    const char* name;
    const char* select;
    const char* equation;
    const char* exact;
    const char* boundaries;
    double (*u)(double, double);
    double rate;  // du/dt of a time-dependent case
  } cases[] = {
      {"P2", "order=2", "div(grad(u)) = 4", "x^2 + y^2", kValueAround,
       [](double x, double y) { return x * x + y * y; }, 0},
      {"P3", "order=3", "div(grad(u)) = 6*x + 6*y", "x^3 + y^3", kValueAround,
       [](double x, double y) { return x * x * x + y * y * y; }, 0},
      {"P3 with a zero-order term", "order=3", "div(grad(u)) + 2*u = 6*x + 6*y + 2*(x^3 + y^3)",
       "x^3 + y^3", kValueAround, [](double x, double y) { return x * x * x + y * y * y; }, 0},
      {"P2 with natural fluxes", "order=2", "div(grad(u)) = 4", "x^2 + y^2", natural_right,
       [](double x, double y) { return x * x + y * y; }, 0},
      {"P2 with a time term", "order=2", "div(grad(u)) = dt(u)", "x^2 + y^2 + 4*t", kValueAround,
       [](double x, double y) { return x * x + y * y; }, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::string script = square(std::string("ngrid=4 ") + c.select, c.equation,
                                std::string("  exact = ") + c.exact + "\n", c.boundaries);
    if (c.rate != 0) script.insert(script.find("BOUNDARIES"), "TIME 0 TO 1\n");
    prepare(script);
    if (HasFatalFailure()) return;
    if (c.rate != 0) {
      pd().timeResidual = 1;
      pd().solutions[0]->derivatives[1].fill(0);
    }
    residual(0);
    EXPECT_GT(rhs_max(), 0.01);
    interpolate(1, c.u);
    if (c.rate != 0) {
      const double rate = c.rate;
      interpolate_into(pd().solutions[0]->derivatives[1], [rate](double, double) { return rate; });
    }
    residual(0);
    EXPECT_LT(rhs_max(), 1e-11);
  }
}

// A natural condition on the line x = 1: at u = 0 the interior row of each
// node on it holds the flux 2 integrated against its basis function (half
// the length of each segment at the node, times 2), negated as the whole
// right-hand side is; every other interior row is 0. Between two regions
// where the variable lives on both sides each cell gives half, so the
// interface carries the flux once. A contact condition enters each side's
// own coefficients whole, with the opposite sign.
TEST_F(Residual, NaturalConditionGivesItsFlux) {
  const struct {
    const char* name;
    const char* boundaries;
    double sign;
  } cases[] = {
      {"outer side",
       "  REGION 1\n"
       "    START(0,0) VALUE(u) = 0 LINE TO (1,0) NATURAL(u) = 2 LINE TO (1,1)\n"
       "    VALUE(u) = 0 LINE TO (0,1) TO CLOSE\n",
       -1},
      {"interface of two regions",
       "  REGION 1\n"
       "    START(0,0) VALUE(u) = 0 LINE TO (1,0) NATURAL(u) = 2 LINE TO (1,1)\n"
       "    VALUE(u) = 0 LINE TO (0,1) TO CLOSE\n"
       "  REGION 2\n"
       "    START(1,0) VALUE(u) = 0 LINE TO (2,0) TO (2,1) TO (1,1)\n"
       "    NATURAL(u) = 2 LINE TO CLOSE\n",
       -1},
      {"contact between two regions",
       "  REGION 1\n"
       "    START(0,0) VALUE(u) = 0 LINE TO (1,0) CONTACT(u) = 2 LINE TO (1,1)\n"
       "    VALUE(u) = 0 LINE TO (0,1) TO CLOSE\n"
       "  REGION 2\n"
       "    START(1,0) VALUE(u) = 0 LINE TO (2,0) TO (2,1) TO (1,1)\n"
       "    CONTACT(u) = 2 LINE TO CLOSE\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::string script = square("ngrid=6 order=1", "div(grad(u)) = 0", "  exact = 0\n", "");
    script.replace(script.find("  REGION 1\n"), std::string("  REGION 1\n").size(), c.boundaries);
    prepare(script);
    if (HasFatalFailure()) return;
    residual(0);
    CompMesh& m = *pd().mesh;
    std::map<int32_t, double> flux;  // node -> the row's value without its sign
    for (int32_t s = 1; s <= m.nsides; ++s) {
      if (!m.side_live(s)) continue;
      int32_t a = 0, b = 0;
      m.side_nodes2(a, b, s);
      if (std::fabs(m.pos[a].x - 1) > 1e-12 || std::fabs(m.pos[b].x - 1) > 1e-12) continue;
      const double h = std::fabs(m.pos[a].y - m.pos[b].y);
      flux[a] += h;
      flux[b] += h;
    }
    ASSERT_GE(flux.size(), 3u);
    if (c.sign > 0) {
      // The contact splits the nodes of x = 1: each side has its own copy.
      int jumps = 0;
      for (int32_t i = 1; i <= pd().nbcsides.size(); ++i)
        for (int32_t q = 1; q <= pd().nbcsidemap[i].size(); ++q)
          jumps += pd().formulas->bcs.record(pd().nbcsidemap[i][q] & 0xFFF)->kind == bc_jmp;
      EXPECT_GT(jumps, 0);
    }
    int checked = 0;
    for (int32_t n = 1; n <= m.nnodes; ++n) {
      if (!m.node_live(n)) continue;
      const int32_t g = m.nodecoflist[1][n];
      if (boundary_row(g)) continue;
      const double want = flux.count(n) ? c.sign * flux[n] : 0.0;
      EXPECT_NEAR(rhs_at(g), want, 1e-12)
          << "node " << n << " at " << m.pos[n].x << "," << m.pos[n].y;
      if (flux.count(n)) ++checked;
    }
    EXPECT_GE(checked, 1);
  }
}

// Value rows: each occurrence of a coefficient on a listed side with a
// cell adds bige (u - g) once. On a closed loop of value sides a vertex
// lies on two sides, a mid-side coefficient of P2 on one.
TEST_F(Residual, ValueRowsCountEachOccurrenceWithTheWeight) {
  prepare(square("ngrid=3 order=2", "div(grad(u)) = 0", "  exact = 1\n", kValueAround));
  if (HasFatalFailure()) return;
  pd().bige.resize(1, 1);
  pd().bige[1] = 3;
  residual(0);
  CompMesh& m = *pd().mesh;
  int vertices = 0, midsides = 0;
  for (int32_t g = 1; g <= m.meshdof; ++g) {
    if (!boundary_row(g)) continue;
    const int kind = m.ucofflags[g] & COEF_KIND_MASK;
    // -(u - 1) * 3 per occurrence at u = 0.
    if (kind == ENTITY_NODE) {
      EXPECT_NEAR(rhs_at(g), 6.0, 1e-12) << g;
      ++vertices;
    } else if (kind == ENTITY_SIDE) {
      EXPECT_NEAR(rhs_at(g), 3.0, 1e-12) << g;
      ++midsides;
    }
  }
  EXPECT_GE(vertices, 4);
  EXPECT_GE(midsides, 4);
}

// Eigenvalue solution (second term off): the source alone, which holds the
// eigenvalue term, is loaded (B y). At u = 0 the space form vanishes, so
// the interior rows are those of the full residual.
TEST_F(Residual, WithoutTheFullResidualOnlyTheSourceIsLoaded) {
  prepare(square("ngrid=3", "div(grad(u)) = 4", "  exact = 1\n", kValueAround));
  if (HasFatalFailure()) return;
  residual(0);
  EXPECT_GT(rhs_max(), 0.01);
  CompMesh& m = *pd().mesh;
  std::vector<double> full;
  for (int32_t n = 1; n <= m.nnodes; ++n)
    full.push_back(m.node_live(n) && !boundary_row(m.nodecoflist[1][n]) ? rhs_at(m.nodecoflist[1][n]) : 0);
  pd().fullResidual = 0;
  residual(0);
  EXPECT_GT(rhs_max(), 0.01);
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    if (!m.node_live(n) || boundary_row(m.nodecoflist[1][n])) continue;
    EXPECT_NEAR(rhs_at(m.nodecoflist[1][n]), full[n - 1], 1e-12);
  }
}

// Point conditions of a 1-D rod at u = 0: the value point's row holds
// -(u - 1) without the value weight, the load point's interior row the
// load subtracted.
TEST_F(Residual, PointConditionsAtTheJoints) {
  prepare(
      "TITLE 'rod'\nCOORDINATES CARTESIAN1\nSELECT ngrid=4\nVARIABLES u\nEQUATIONS\n"
      "  u: dxx(u) = 0\nBOUNDARIES\n  REGION 1\n    START(0) POINT VALUE(u) = 1\n"
      "    LINE TO (2) POINT LOAD(u) = 3\nEND\n");
  if (HasFatalFailure()) return;
  pd().bige.resize(1, 1);
  pd().bige[1] = 7;
  residual(0);
  CompMesh& m = *pd().mesh;
  int seen = 0;
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    if (!m.node_live(n)) continue;
    const int32_t g = m.nodecoflist[1][n];
    if (std::fabs(m.pos[n].x) < 1e-12) {
      EXPECT_TRUE(boundary_row(g));
      EXPECT_NEAR(rhs_at(g), 1.0, 1e-12);
      ++seen;
    } else if (std::fabs(m.pos[n].x - 2) < 1e-12) {
      EXPECT_FALSE(boundary_row(g));
      EXPECT_NEAR(rhs_at(g), -3.0, 1e-12);
      ++seen;
    } else {
      EXPECT_NEAR(rhs_at(g), 0.0, 1e-12);
    }
  }
  EXPECT_EQ(seen, 2);
}

// Periodic and antiperiodic walls: the image row is added, with the
// definition's factor, into its master's row and then cleared; the other
// rows are those of the unfolded residual.
TEST_F(Residual, PeriodicImageRowsAreFoldedIntoTheirMasters) {
  const struct {
    const char* name;
    const char* kind;
    double factor;
  } cases[] = {{"periodic", "PERIODIC", 1.0}, {"antiperiodic", "ANTIPERIODIC", -1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    prepare(square("ngrid=4 order=2", "div(grad(u)) = 1", "  exact = 0\n",
                   std::string("    START(0,0) VALUE(u) = 0 LINE TO (1,0)\n    ") + c.kind +
                       "(x - 1, y) LINE TO (1,1)\n"
                       "    VALUE(u) = 0 LINE TO (0,1) NATURAL(u) = 0 LINE TO CLOSE\n"));
    if (HasFatalFailure()) return;
    interpolate(1, [](double x, double y) { return std::sin(3 * x) * y * (1 - y) + x; });
    PDEData& p = pd();
    ASSERT_GT(p.pbcsides.size(), 0);
    // The unfolded residual: the same build without the periodic sides.
    LVector kept{"kept"};
    for (int32_t i = 1; i <= p.pbcsides.size(); ++i) kept.push(p.pbcsides[i]);
    p.pbcsides.resize(0, kept.size());
    residual(0);
    DVector unfolded{"unfolded"};
    unfolded.resize(p.master->rhs.size(), p.master->rhs.size());
    for (int32_t i = 1; i <= unfolded.size(); ++i) unfolded[i] = p.master->rhs[i];
    for (int32_t i = 1; i <= kept.size(); ++i) p.pbcsides.push(kept[i]);
    residual(0);
    const Periodic& def = *p.domain->periodics[1];
    ASSERT_GT(def.coefficient_pairs.count, 0);
    std::vector<double> want(unfolded.size() + 1);
    for (int32_t i = 1; i <= unfolded.size(); ++i) want[i] = unfolded[i];
    int folded = 0;
    for (int32_t i = 1; i <= def.coefficient_pairs.count; ++i) {
      const int32_t a = p.master->rowmap[1][def.coefficient_pairs[i].first];
      const int32_t b = p.master->rowmap[1][def.coefficient_pairs[i].second];
      if (a < 1 || b < 1 || a > p.master->ni || b > p.master->ni || a == b) continue;
      want[a] += c.factor * want[b];
      want[b] = 0;
      ++folded;
    }
    EXPECT_GT(folded, 0);
    for (int32_t i = 1; i <= unfolded.size(); ++i)
      EXPECT_NEAR(p.master->rhs[i], want[i], 1e-12) << i;
  }
}

// The terms every mode keeps: a rigid (variable, coefficient) has its row
// and its value cleared; a coefficient on a contact side without a jump
// condition takes its far coefficient's row, and the far row becomes the
// weighted difference of the two values. Other rows are left as they were.
TEST_F(Residual, RigidAndContactRowsAreRewritten) {
  prepare(square("ngrid=4 order=1", "div(grad(u)) = 1", "  exact = 0\n", kValueAround));
  if (HasFatalFailure()) return;
  PDEData& p = pd();
  interpolate(1, [](double x, double y) { return 1 + x + 2 * y; });
  residual(0);
  const MasterMatrix& mm = *p.master;
  std::vector<double> plain(mm.rhs.size() + 1);
  for (int32_t i = 1; i <= mm.rhs.size(); ++i) plain[i] = mm.rhs[i];
  // Three interior coefficients with nonzero rows: one rigid, a contact pair.
  std::vector<int32_t> picked;
  for (int32_t g = 1; g <= p.mesh->meshdof && picked.size() < 3; ++g)
    if (mm.rowmap[1][g] >= 1 && !boundary_row(g) && std::fabs(plain[mm.rowmap[1][g]]) > 1e-6)
      picked.push_back(g);
  ASSERT_EQ(picked.size(), 3u);
  const int32_t rigid = picked[0], a = picked[1], b = picked[2];
  const DVector& u = p.solutions[0]->values[1];
  const double ua = u[a], ub = u[b];
  delete p.rigidcofs;
  p.rigidcofs = new VariableSetList(0, p.nvars, 4);
  p.rigidcofs->set(p.rigidcofs->add_row(rigid), 1);
  p.rigid_coefficients = 1;
  delete p.nonjumpcofs;  // the tables' own set, replaced by the test's
  p.nonjumpcofs = new VariableSetList(0, p.nvars, 4);
  p.nonjumpcofs->set(p.nonjumpcofs->add_row(a), 1);
  p.nonjumpimages.push(b);
  p.nonjumpwate.resize_each(1, p.nvars);
  p.nonjumpwate[1][1] = 0.25;
  p.contact_conditions = 1;
  residual(0);
  EXPECT_EQ(rhs_at(rigid), 0.0);
  EXPECT_EQ(p.solutions[0]->values[1][rigid], 0.0);
  const int32_t ra = mm.rowmap[1][a], rb = mm.rowmap[1][b];
  // The rigid value changed the cell terms of its neighbours: compare the
  // contact rows with a build that has only the rigid clearing.
  std::vector<double> after(mm.rhs.size() + 1);
  p.contact_conditions = 0;
  residual(0);
  for (int32_t i = 1; i <= mm.rhs.size(); ++i) after[i] = mm.rhs[i];
  p.contact_conditions = 1;
  residual(0);
  EXPECT_NEAR(mm.rhs[ra], after[ra] + after[rb], 1e-13);
  EXPECT_NEAR(mm.rhs[rb], (ua - ub) * 0.25, 1e-13);
  for (int32_t i = 1; i <= mm.rhs.size(); ++i) {
    if (i == ra || i == rb) continue;
    EXPECT_EQ(mm.rhs[i], after[i]) << i;
  }
}

// Each block of cells keeps its rows and the job thread loads them in block
// order, the order of the cells, whichever worker took a block: any number
// of workers gives the serial residual to the bit, run after run (a load in
// the order the workers reach the lock rounds the shared rows differently
// from run to run).
TEST_F(Residual, WorkerCountsGiveTheSerialResidualToTheBit) {
  prepare(square("ngrid=24 order=2", "div((1 + u^2)*grad(u)) + x*u = 1", "  exact = 0\n",
                 "    START(0,0) VALUE(u) = x LINE TO (1,0) NATURAL(u) = u^2 LINE TO (1,1)\n"
                 "    VALUE(u) = 0 LINE TO (0,1) TO CLOSE\n"));
  if (HasFatalFailure()) return;
  ASSERT_GT(pd().mesh->ncells, 3 * kResidualBlock);
  interpolate(1, [](double x, double y) { return std::cos(2 * x) * std::exp(y); });
  residual(0);
  const DVector& r = pd().master->rhs;
  std::vector<double> serial(r.size() + 1);
  for (int32_t i = 1; i <= r.size(); ++i) serial[i] = r[i];
  for (int workers : {1, 2, 8}) {
    for (int run = 1; run <= 3; ++run) {
      SCOPED_TRACE(testing::Message() << workers << " workers, run " << run);
      residual(workers);
      ASSERT_EQ(pd().master->rhs.size(), static_cast<int32_t>(serial.size()) - 1);
      for (int32_t i = 1; i <= r.size(); ++i) EXPECT_EQ(pd().master->rhs[i], serial[i]) << i;
    }
  }
}

// A failing expression inside a worker: the run gets a script error at the
// equation with the evaluator's message, from any worker count.
TEST_F(Residual, AWorkersEvaluationErrorIsAScriptErrorAtItsExpression) {
  const std::string script =
      square("ngrid=6", "div(grad(u)) = arcsin(u + 2)", "  exact = 0\n", kValueAround);
  for (int workers : {0, 2, 8}) {
    SCOPED_TRACE(workers);
    TearDown();
    SetUp();
    prepare(script);
    if (HasFatalFailure()) return;
    ScriptError e = capture([&] { residual(workers); });
    ASSERT_TRUE(e.raised);
    EXPECT_EQ(e.category, RTException::stop_parse);
    EXPECT_EQ(e.message, "ASIN Argument Out of Range (2)");
    EXPECT_EQ(e.line, 7);
  }
}

// What the assembly raises for a worker's failure: evaluation errors
// (categories 1 and 100) with a recorded expression become a script error
// there; stop, close and interrupt requests and system errors pass as
// they came, and so does any error without a record.
TEST_F(Residual, OnlyEvaluationErrorsBecomeScriptErrors) {
  prepare(square("ngrid=2", "div(grad(u)) = 0", "  exact = 0\n", kValueAround));
  if (HasFatalFailure()) return;
  const Tree* at = pd().formulas->equations->at(1)->definition;
  ASSERT_NE(at, nullptr);
  ASSERT_NE(at->where.file, nullptr);
  const struct {
    int category;
    bool converted;
  } cases[] = {{RTException::stop_exec, true},   {RTException::stop_parse, true},
               {RTException::stop_close, false}, {RTException::stop_now, false},
               {RTException::stop_quit, false},  {RTException::sys_err, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.category);
    for (bool recorded : {true, false}) {
      residual_support::clear_failure(pd());
      if (recorded) {
        pd().failing_tree = at;
        pd().failing_message.assign_cstr("Recorded message");
      }
      ScriptError e = capture([&] {
        residual_support::raise_worker_failure(pd(), RTException(c.category, "Worker said", ""));
      });
      ASSERT_TRUE(e.raised);
      if (c.converted && recorded) {
        EXPECT_EQ(e.category, RTException::stop_parse);
        EXPECT_EQ(e.message, "Recorded message");
        EXPECT_EQ(e.line, at->where.start_line);
      } else {
        EXPECT_EQ(e.category, c.category);
        EXPECT_EQ(e.message, "Worker said");
      }
    }
  }
  residual_support::clear_failure(pd());
}
