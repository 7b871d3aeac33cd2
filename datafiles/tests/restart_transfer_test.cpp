// The restart and mode transfers over parsed scripts and a square mesh
// built in code: the job's final restart file carries every field's
// coefficients and every global's value exactly as the solution holds
// them; a running problem numbers its files; an eigenvalue problem writes
// one file per mode with its eigenvalue, and leaves the problem's mode and
// the evaluator as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/service_thread_vector.h"
#include "base/tests/text_test_support.h"
#include "control/job_stages.h"
#include "control/pde_data.h"
#include "datafiles/data_export.h"
#include "datafiles/table_token.h"
#include "datafiles/transfer.h"
#include "equations/evaluator.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "script/tests/script_actions.h"
#include "solvers/basis.h"
#include "solvers/quad_rule.h"
#include "solvers/solution_set.h"

namespace {

namespace fs = std::filesystem;

const char kSquare[] =
    "BOUNDARIES\n  REGION 1\n    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n";

class RestartTransfer : public ScriptActionsTest {
 protected:
  static void SetUpTestSuite() {
    ScriptActionsTest::SetUpTestSuite();
    register_fit_operations();
    build_basis_tables();
    build_quadrature_tables();
  }
  void SetUp() override {
    ScriptActionsTest::SetUp();
    thread_workspace(-1).bind(problem_->handle);
    register_transfer_writers();
    saved_stages_ = job_stages();
    register_restart_stage();
    char pattern[] = "/tmp/kx_restart_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = std::string(pattern) + "/";
  }
  void TearDown() override {
    PDEData& p = pd();
    p.mesh = nullptr;
    p.solutions[0] = nullptr;
    p.eigenmodes = nullptr;
    for (auto*& q : p.quadratures) q = nullptr;
    mesh_.reset();
    set_.reset();
    modes_.reset();
    for (auto& r : rules_) r.reset();
    install_job_stages(saved_stages_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    ScriptActionsTest::TearDown();
  }

  // Parses the script, meshes the unit square n x n at the script's order
  // and fills the current solution set from its initial values.
  void problem(const std::string& script, int n) {
    PDEData& d = pd();
    d.error_weight = 1;
    d.error_threshold = 0.3;
    d.areaweight = 1;
    d.enorm = 3;
    d.initgridlimit = 5;
    d.smoothdist = -1;
    d.ngrid = 20;
    parse_ok(script);
    PDEData& p = pd();
    p.overrides[0].apply();
    p.overrides[1].apply();
    p.check_select_override();
    p.current_order = p.order_selection();
    p.script_folder.assign_cstr(folder_.c_str());
    p.problem_name.assign_cstr("sq");
    Domain& dom = *p.domain;
    if (dom.dimension == 0) dom.dimension = 2;
    p.nregions = dom.regions.count;
    for (int32_t r = 1; r <= dom.regions.count; ++r) dom.regions[r]->material = 1;
    dom.materials = 1;
    dom.limits.extend_xyz(0, 0, 0);
    dom.limits.extend_xyz(1, 1, 0);
    p.varactive.Create(p.nvars, dom.regions.count, p.nvars);
    for (int32_t r = 1; r <= dom.regions.count; ++r) {
      dom.regions[r]->varactive.resize(p.nvars, p.nvars);
      for (int32_t v = 1; v <= p.nvars; ++v) {
        p.varactive(v, r) = 1;
        dom.regions[r]->varactive[v] = 1;
      }
    }
    p.dimensions = 2;
    grid(n);
    set_ = std::make_unique<SolutionSet>();
    set_->resize_named(p.nvars, p.nglobals, p.time_dependent != 0, &p.vcofnum, "uset");
    p.solutions[0] = set_.get();
    const int o = p.current_order;
    rules_[0] = std::make_unique<QuadRule>(2, o == 1 ? 4 : o == 2 ? 7 : 13);
    rules_[1] = std::make_unique<QuadRule>(1, o == 3 ? 4 : 3);
    rules_[2] = std::make_unique<QuadRule>(1, 3);
    for (int k = 0; k < 3; ++k) p.quadratures[k] = rules_[k].get();
    if (p.error_kind == 0) p.error_kind = o >= 3 ? 2 : 1;
    Formulas& f = *p.formulas;
    f.build_init(f.initial_values, f.initial_value_formulas, p.initial_value_fits);
    p.initial_val(0);
  }

  void grid(int n) {
    PDEData& p = pd();
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 1, 1);
    CompMesh& m = *mesh_;
    m.domain = p.domain;
    m.set_cell_type(2, 1, 1);
    const double h = 1.0 / n;
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) m.new_node(DPoint3{i * h, j * h, 0}, 0);
    auto at = [n](int i, int j) { return 1 + i + (n + 1) * j; };
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        m.make_triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1), 1);
        m.make_triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1), 1);
      }
    m.resolve_nabors2();
    m.build_side_lists(true);
    for (int32_t c = 1; c <= m.ncells; ++c) m.cellmat[c] = 1;
    m.set_basis(2, p.current_order, 1);
    m.build_coefficients(2);
    m.compute_bounds();
    p.mesh = &m;
  }

  // The file read back by the transfer reader.
  static std::unique_ptr<Transfer> read_back(const fs::path& path) {
    const std::string text = get_file(path);
    EXPECT_FALSE(text.empty()) << path;
    auto t = std::make_unique<Transfer>(nullptr);
    t->file_name.assign_cstr(path.c_str());
    t->token = new TableToken;
    t->token->text()->read_string(text.c_str());
    EXPECT_TRUE(t->check_header());
    t->load_transfer();
    return t;
  }

  // The largest difference between field item i of the file and the
  // coefficients of a set's variable v, over every coefficient.
  static double worst(const Transfer& t, int32_t i, const DVector& coefficients) {
    double w = 0;
    EXPECT_EQ(t.xdata[i].size(), coefficients.size());
    for (int32_t q = 1; q <= coefficients.size() && q <= t.xdata[i].size(); ++q)
      w = std::max(w, std::fabs(t.xdata[i][q] - coefficients[q]));
    return w;
  }

  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder_))
      out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string folder_;
  JobStages saved_stages_;
  std::unique_ptr<CompMesh> mesh_;
  std::unique_ptr<SolutionSet> set_;
  std::unique_ptr<SolutionSetList> modes_;
  std::unique_ptr<QuadRule> rules_[3];
};

const char kTwoFields[] =
    "SELECT ORDER=2\nVARIABLES\n  u\n  v\nGLOBAL VARIABLES\n  g\nINITIAL VALUES\n"
    "  u = x^2 + x*y - y^2\n  v = 3*x - y + 1\n  g = 2.5\nEQUATIONS\n  u: div(grad(u)) = 0\n"
    "  v: div(grad(v)) = 0\n  g: g = 1\n";

}  // namespace

// The job's final restart (the write_restart stage) names its file as it is
// told and carries the fields, then the global, each field's coefficients
// equal to the solution's to round-off and the global's value exact.
TEST_F(RestartTransfer, FinalRestartCarriesTheSolution) {
  problem(std::string(kTwoFields) + kSquare, 3);
  PDEData& p = pd();
  ASSERT_NE(job_stages().write_restart, nullptr);
  job_stages().write_restart(p, "sq_restart.xfr");
  EXPECT_EQ(files(), std::vector<std::string>{"sq_restart.xfr"});
  const std::string text = get_file(folder_ + "sq_restart.xfr");
  EXPECT_NE(text.find("\n 3 VARIABLES\n U\n V\n G =  2.5 \n"), std::string::npos) << text;
  auto t = read_back(folder_ + "sq_restart.xfr");
  ASSERT_EQ(t->varnames.length(), 3);
  EXPECT_EQ(t->isfieldvar[1], 1);
  EXPECT_EQ(t->isfieldvar[2], 1);
  EXPECT_EQ(t->isfieldvar[3], 0);
  EXPECT_EQ(t->gdata[3], 2.5);
  EXPECT_LT(worst(*t, 1, set_->values[1]), 1e-11);
  EXPECT_LT(worst(*t, 2, set_->values[2]), 1e-11);
  EXPECT_EQ(t->meshdof, mesh_->meshdof);
}

// A field that is zero in some cells or everywhere (a run that has not
// solved yet) is written from the cells' coefficients without evaluating
// them: it reads back as the solution, zero exactly where the solution is,
// beside the nonzero cells of the same field, at each order.
TEST_F(RestartTransfer, ZeroCellsCarryTheSolution) {
  for (const char* order : {"1", "2", "3"}) {
    SCOPED_TRACE(order);
    TearDown();
    SetUp();
    problem(std::string("SELECT ORDER=") + order +
                "\nVARIABLES\n  u\n  v\nINITIAL VALUES\n  v = max(0, x - 0.5)*y\nEQUATIONS\n"
                "  u: div(grad(u)) = 0\n  v: div(grad(v)) = 0\n" + kSquare,
            4);
    int zero = 0, nonzero = 0;
    for (int32_t q = 1; q <= mesh_->meshdof; ++q) {
      EXPECT_EQ(set_->values[1][q], 0.0) << q;
      (set_->values[2][q] == 0 ? zero : nonzero) += 1;
    }
    EXPECT_GT(zero, 0);
    EXPECT_GT(nonzero, 0);
    job_stages().write_restart(pd(), "sq_restart.xfr");
    auto t = read_back(folder_ + "sq_restart.xfr");
    ASSERT_EQ(t->varnames.length(), 2);
    EXPECT_EQ(worst(*t, 1, set_->values[1]), 0.0);
    EXPECT_LT(worst(*t, 2, set_->values[2]), 1e-11);
    // Cells left of x = 0.25 share their entities only with zero cells.
    CompMesh& m = *mesh_;
    Element& e = *m.element;
    int left = 0;
    for (int32_t c = 1; c <= m.ncells; ++c) {
      bool inside = true;
      for (int k = 1; k <= 3; ++k) inside = inside && m.pos[m.nodix(c, k)].x <= 0.25;
      if (!inside) continue;
      ++left;
      m.load_element(&e, c);
      for (int32_t j = 1; j <= e.NCOF; ++j) EXPECT_EQ(t->xdata[2][e.ecofix[j]], 0.0) << c;
    }
    EXPECT_GT(left, 0);
  }
}

// On the job's pool the restart file is the one a single thread writes,
// for a field that is zero in part of the mesh too; a value that is not
// finite names the item the single thread meets first in cell order.
TEST_F(RestartTransfer, PoolWritesTheSameFile) {
  problem(std::string("SELECT ORDER=2\nVARIABLES\n  u\n  v\nINITIAL VALUES\n"
                      "  u = x^2 + x*y - y^2\n  v = max(0, x - 0.5)*y\nEQUATIONS\n"
                      "  u: div(grad(u)) = 0\n  v: div(grad(v)) = 0\n") +
              kSquare,
          40);
  PDEData& p = pd();
  // The body after the header, whose stamp holds the time of day.
  auto body = [&] {
    job_stages().write_restart(p, "sq_restart.xfr");
    const std::string text = get_file(folder_ + "sq_restart.xfr");
    const size_t end = text.find("}\n");
    return end == std::string::npos ? text : text.substr(end);
  };
  auto failure = [&] {
    try {
      job_stages().write_restart(p, "bad.xfr");
    } catch (const RTException& e) {
      return std::string(e.message() ? e.message() : "");
    }
    return std::string("no failure");
  };
  // A v coefficient of the first cell and a u coefficient of the last.
  CompMesh& m = *mesh_;
  m.load_element(m.element, 1);
  const int32_t early = m.element->ecofix[1];
  m.load_element(m.element, m.ncells);
  const int32_t late = m.element->ecofix[1];
  ASSERT_NE(early, late);
  auto spoil = [&](bool on) {
    static double saved[2];
    if (on) {
      saved[0] = set_->values[2][early];
      saved[1] = set_->values[1][late];
      set_->values[2][early] = std::nan("");
      set_->values[1][late] = std::nan("");
    } else {
      set_->values[2][early] = saved[0];
      set_->values[1][late] = saved[1];
    }
  };
  p.mesh_pool = nullptr;
  const std::string serial = body();
  ASSERT_NE(serial.find("COEFFICIENTS"), std::string::npos);
  spoil(true);
  const std::string serial_failure = failure();
  spoil(false);
  EXPECT_NE(serial_failure.find("V is not finite"), std::string::npos) << serial_failure;
  EXPECT_EQ(thread_workspace(-1).stack.top, 0) << "the evaluator is given back";
  for (int workers : {2, 5}) {
    ServiceThreadVector pool(workers, nullptr, nullptr);
    pool.set_others_running(0);  // as on a quiet machine
    p.mesh_pool = &pool;
    const uint64_t calls = pool.calls();
    EXPECT_TRUE(body() == serial) << workers << " workers";
    EXPECT_GT(pool.calls(), calls);
    spoil(true);
    EXPECT_EQ(failure(), serial_failure) << workers << " workers";
    spoil(false);
    p.mesh_pool = nullptr;
  }
}

// A problem without a solution on its mesh (no set, or a set the solve
// never sized, as a parse-only run leaves it) writes nothing at its end.
TEST_F(RestartTransfer, NoSolutionNoFile) {
  problem(std::string(kTwoFields) + kSquare, 2);
  PDEData& p = pd();
  SolutionSet empty;
  for (SolutionSet* set : {static_cast<SolutionSet*>(nullptr), &empty}) {
    p.solutions[0] = set;
    job_stages().write_restart(p, "sq_restart.xfr");
    EXPECT_TRUE(files().empty());
  }
}

// Kind 19 in a running problem: each production numbers its file from 1.
TEST_F(RestartTransfer, RunningRestartsAreNumbered) {
  problem(std::string(kTwoFields) + kSquare, 2);
  PDEData& p = pd();
  DataExport e(19, p.handle);
  Evaluator* ev = Evaluator::get_mesh_evaluator(p.mesh, p.solutions[0], p.thread_slot, 0);
  e.do_plot(true, ev, nullptr);
  set_->values[1][1] += 1;
  e.do_plot(true, ev, nullptr);
  Evaluator::release_evaluator(ev);
  EXPECT_EQ(files(), (std::vector<std::string>{"sq_restart_1.xfr", "sq_restart_2.xfr"}));
  auto first = read_back(folder_ + "sq_restart_1.xfr");
  auto second = read_back(folder_ + "sq_restart_2.xfr");
  EXPECT_NEAR(second->xdata[1][1] - first->xdata[1][1], 1.0, 1e-11);
}

// An eigenvalue problem of three modes writes three files, each with its
// mode's field and eigenvalue; the problem's mode and the evaluator's set
// come back as they were; the parser's per-mode copies write nothing
// more.
TEST_F(RestartTransfer, EigenModesWriteOneFileEach) {
  problem(
      "SELECT ORDER=2\nVARIABLES\n  u\nINITIAL VALUES\n  u = x*y\nEQUATIONS\n"
      "  u: div(grad(u)) = 0\n" +
          std::string(kSquare),
      2);
  // The modes as the eigenvalue solver leaves them.
  PDEData& p = pd();
  p.modes = 3;
  modes_ = std::make_unique<SolutionSetList>();
  modes_->create(3);
  modes_->resize_all_named(p.nvars, p.nglobals, false, &p.vcofnum, "eigu");
  p.eigenmodes = modes_.get();
  p.eigenvalues_real.resize(3, 3);
  for (int m = 1; m <= 3; ++m) {
    (*modes_)[m].values[1].assign(set_->values[1]);
    for (int32_t q = 1; q <= (*modes_)[m].values[1].size(); ++q) (*modes_)[m].values[1][q] *= m;
    p.eigenvalues_real[m] = 10.0 * m + 0.5;
  }
  p.current_mode = 2;
  DataExport e(19, p.handle);
  Plot* copy = e.replicate(2);
  Evaluator* ev = Evaluator::get_mesh_evaluator(p.mesh, p.solutions[0], p.thread_slot, 0);
  e.mode_transfer(ev);
  static_cast<DataExport*>(copy)->mode_transfer(ev);
  EXPECT_EQ(ev->solution, p.solutions[0]);
  Evaluator::release_evaluator(ev);
  delete copy;
  EXPECT_EQ(p.current_mode, 2);
  EXPECT_EQ(files(), (std::vector<std::string>{"sq_mode1_restart.xfr", "sq_mode2_restart.xfr",
                                               "sq_mode3_restart.xfr"}));
  for (int m = 1; m <= 3; ++m) {
    SCOPED_TRACE(m);
    const std::string name = folder_ + "sq_mode" + std::to_string(m) + "_restart.xfr";
    EXPECT_NE(get_file(name).find("\n Mode " + std::to_string(m) + "\n}"), std::string::npos);
    auto t = read_back(name);
    ASSERT_EQ(t->varnames.length(), 2);
    EXPECT_STREQ(t->varnames[2].c_str(), "lambda");
    EXPECT_EQ(t->isfieldvar[2], 0);
    EXPECT_EQ(t->gdata[2], 10.0 * m + 0.5);
    EXPECT_LT(worst(*t, 1, (*modes_)[m].values[1]), 1e-11);
  }
}
