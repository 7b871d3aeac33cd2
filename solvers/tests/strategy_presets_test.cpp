// The solver strategy records in a run: a script's solver selections parsed
// through the real parser reach the first record at the solver stage, the
// next presets reset both records, a DEFAULT_ method item outlives them,
// and the members of a BATCH list (with and without KEEPDB) take the list's
// selections into records of their own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "control/config.h"
#include "control/control_stages.h"
#include "control/global_data.h"
#include "control/job_stages.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/run_presets.h"
#include "control/startup.h"
#include "control/tests/recording_services.h"
#include "equations/curve_function.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "expr/modifier.h"
#include "geometry/domain_fillet.h"
#include "numerics/dnurbcurve.h"
#include "numerics/rantable.h"
#include "script/script_switches.h"
#include "solvers/sparse_cg_strategy.h"
#include "solvers/strategy_presets.h"

namespace {

// What the solver stage takes from the problem, as the record holds it.
struct Selections {
  int32_t method, precon, rt, bandwidth, lublocksize;
  uint8_t direct, mkl;
  int32_t directlimit, direct_blimit;
};

void expect_record(const SparseCGStrategy& s, const Selections& e, const std::string& where) {
  EXPECT_EQ(s.method, e.method) << where;
  EXPECT_EQ(s.precon, e.precon) << where;
  EXPECT_EQ(s.rt, e.rt) << where;
  EXPECT_EQ(s.bandwidth, e.bandwidth) << where;
  EXPECT_EQ(s.lublocksize, e.lublocksize) << where;
  EXPECT_EQ(s.direct, e.direct) << where;
  EXPECT_EQ(s.mkl, e.mkl) << where;
  EXPECT_EQ(s.directlimit, e.directlimit) << where;
  EXPECT_EQ(s.direct_blimit, e.direct_blimit) << where;
}

const Selections kDefaults = {7, 7, 0, 0, 0, 0, 1, 20000, 50};

// Both records of a problem just reset: defaults, the problem's vector pool,
// the given worker-pool slot, the program-wide random table, no limits or
// names of an earlier solve.
void expect_reset(const PDEData& p, ServiceThreadVector** workers, const std::string& where) {
  for (int k = 0; k < 2; ++k) {
    const SparseCGStrategy* s = p.strategies[k];
    ASSERT_NE(s, nullptr) << where << " record " << k;
    const std::string at = where + " record " + std::to_string(k);
    expect_record(*s, kDefaults, at);
    EXPECT_EQ(s->itlimit, 1000) << at;
    EXPECT_EQ(s->relerr, 1e-6) << at;
    EXPECT_EQ(s->abserr, 0) << at;
    EXPECT_EQ(s->rabort, 1e16) << at;
    EXPECT_EQ(s->vnames.length(), 0) << at;
    EXPECT_EQ(s->work, &p.dvector_pool) << at;
    EXPECT_EQ(s->random, &global_random_table) << at;
    if (workers) {
      EXPECT_EQ(s->bv, workers) << at;
    }
  }
}

// What the run does to the records up to a solve: the grid stage stores
// the SELECT items the parse recorded (first the general list, then the
// SELECT list), the solver stage takes them over, the drivers set limits
// and names.
void solve_with(PDEData& p) {
  p.overrides[0].apply();
  p.overrides[1].apply();
  load_strategy_selectors(p);
  BStringVector names(2, 2);
  names[1].assign_cstr("u");
  names[2].assign_cstr("v");
  for (SparseCGStrategy* s : p.strategies) {
    s->set_limits(2100, 1e-4, 1e-12);
    s->set_names(names);
  }
}

// A small complete script with the given SELECT items (none: no SELECT).
std::string script(const std::string& title, const std::string& select) {
  std::string text = "TITLE '" + title + "'\nCOORDINATES CARTESIAN1\n";
  if (!select.empty()) text += "SELECT " + select + "\n";
  return text +
         "VARIABLES\n  u\nEQUATIONS\n  u: dxx(u) = 0\n"
         "BOUNDARIES\n  REGION 1\n    START(0) POINT VALUE(u) = 0\n"
         "    LINE TO (1) POINT VALUE(u) = 1\nEND\n";
}

// A script folder, the preferences and the registrations of one test; the
// program-wide method default back to its start value afterwards.
class StrategyPresets : public ::testing::Test {
 protected:
  void SetUp() override {
    // The parts a parse to the end of a script reaches.
    register_nurbs_work_hooks();
    register_expression_parts();
    register_evaluation_parts();
    register_domain_script_hooks();
    register_curve_function_setup();
    build_quadrature_tables();
    register_solver_strategy_parts();  // before the script's preset, as at start-up
    register_engine_parts();
    install_control_stages();
    saved_prefs_ = global_data().preferences;
    global_data().preferences = &prefs_;
    char pattern[] = "/tmp/kx_strategy_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = std::string(pattern) + "/";
  }
  void TearDown() override {
    global_data().preferences = saved_prefs_;
    set_default_nonsymmetric_method(SparseCGStrategy::kLanczos);
    set_default_shadow_vector(SparseCGStrategy::kCGCopy);
    reset_job_stages();
    std::system(("rm -rf " + folder_).c_str());
  }
  void write_script(const std::string& name, const std::string& text) {
    std::ofstream(folder_ + name + ".pde") << text;
  }

  Config prefs_;
  Config* saved_prefs_ = nullptr;
  std::string folder_;
};

}  // namespace

// A parse, the solver stage, then the next presets: the selections reach
// the first record only, and every record is back to its defaults after.
TEST_F(StrategyPresets, ParsedSelectionsAndTheNextReset) {
  struct Case {
    const char* select;
    Selections record;
    int32_t nonsymmetric;
  } cases[] = {
      {"", kDefaults, 1},
      {"BICGSTAB CG_RANDOM BANDLU = 4 DIRECT MKL OFF DIRECTLIMIT = 500 DIRECT_BLIMIT = 7",
       {4, 5, 1, 4, 0, 1, 0, 500, 7}, 1},
      {"ORTHOMIN BLOCKPRECON = 3 CG_ONE DEFAULT_QMRCGSTAB", {0, 6, 2, 0, 3, 0, 1, 20000, 50}, 5},
      {"LANCZOS2 BANDLU = 1 ICCG OFF DEFAULT_BICGSTAB", {2, 3, 0, 10, 0, 0, 1, 20000, 50}, 4},
      {"PRECONDITION OFF VANDENBERG", {3, 0, 0, 0, 0, 0, 1, 20000, 50}, 4},
  };
  for (const Case& c : cases) {
    PDEData* slot = nullptr;
    PDEData p(nullptr, &slot, "select", folder_.c_str(), 1, 0);
    write_script("select", script("strategy", c.select));
    ASSERT_EQ(p.parse_file(), PDEParsed) << c.select;
    expect_reset(p, nullptr, std::string("after parsing ") + c.select);
    solve_with(p);
    expect_record(*p.strategies[0], c.record, c.select);
    expect_record(*p.strategies[1], kDefaults, c.select);
    EXPECT_EQ(default_nonsymmetric_method(), c.nonsymmetric)
        << c.select << ": a DEFAULT_ item holds for the later scripts";
    EXPECT_EQ(p.strategies[0]->itlimit, 2100);
    EXPECT_EQ(p.strategies[1]->vnames.length(), 2);
    p.preset();
    expect_reset(p, nullptr, std::string("the presets after ") + c.select);
    EXPECT_EQ(p.strategies[0]->worker_pool()->count(), 0) << "no job: serial";
  }
}

// The problem's shadow-vector selection starts from the program-wide
// kind at every preset; a CG_ item of the script still wins.
TEST_F(StrategyPresets, ShadowVectorKindFromTheProgramWideDefault) {
  set_default_shadow_vector(SparseCGStrategy::kCGOne);
  struct Case {
    const char* select;
    int32_t rt;
  } cases[] = {{"", SparseCGStrategy::kCGOne}, {"CG_COPY", SparseCGStrategy::kCGCopy}};
  for (const Case& c : cases) {
    PDEData* slot = nullptr;
    PDEData p(nullptr, &slot, "shadow", folder_.c_str(), 1, 0);
    p.cg_start = SparseCGStrategy::kCGRandom;
    write_script("shadow", script("shadow", c.select));
    ASSERT_EQ(p.parse_file(), PDEParsed) << c.select;
    for (const SparseCGStrategy* s : p.strategies) EXPECT_EQ(s->rt, SparseCGStrategy::kCGOne);
    solve_with(p);
    EXPECT_EQ(p.strategies[0]->rt, c.rt) << c.select;
  }
}

// The presets give the records the job's worker-pool slot: the pool the
// job starts after the parse is the one the solvers run on.
TEST_F(StrategyPresets, RecordsFindTheJobsWorkers) {
  RecordingServices services;
  auto* item = new JobRecord;
  PDEThread* job = PDEThread::create((folder_ + "pool.pde").c_str(), 0, item);
  ASSERT_NE(job, nullptr);
  {
    PDEData* slot = nullptr;
    PDEData p(job, &slot, "pool", folder_.c_str(), 1, 0);
    p.preset();
    expect_reset(p, &job->workers, "with a job");
    ServiceThreadVector pool(2, nullptr, nullptr);
    job->workers = &pool;
    for (SparseCGStrategy* s : p.strategies) EXPECT_EQ(s->worker_pool(), &pool);
    job->workers = nullptr;
  }
  job->control.store(3);
  job->idle_sem.post("test");
  EXPECT_TRUE(pump_until([&] { return services.closed_jobs() > 0; }));
}

// The presets of a BATCH member, with and without KEEPDB: the list's
// BLOCKPRECON with its block size reaches the member's own record (with
// the member's pools), and the list's DEFAULT_ item the program-wide
// default, though the list itself never reaches a solver stage.
TEST_F(StrategyPresets, BatchMembersTakeTheListsSelections) {
  RecordingServices services;
  auto* list_item = new JobRecord;
  auto* member_item = new JobRecord;
  PDEThread* list_job = PDEThread::create((folder_ + "list.pde").c_str(), 0, list_item);
  ASSERT_NE(list_job, nullptr);
  PDEThread* member_job = PDEThread::create((folder_ + "member.pde").c_str(), 0, member_item);
  ASSERT_NE(member_job, nullptr);
  member_job->parent = list_job;

  for (const char* keepdb : {"", " KEEPDB"}) {
    write_script("list", script("list", std::string("BLOCKPRECON = 5 DEFAULT_LANCZOS2") + keepdb));
    set_default_nonsymmetric_method(SparseCGStrategy::kLanczos);
    write_script("member", script("member", ""));
    PDEData* list_slot = nullptr;
    PDEData list(list_job, &list_slot, "list", folder_.c_str(), 1, 0);
    list_job->problem = &list;
    ASSERT_EQ(list.parse_file(), PDEParsed) << keepdb;
    EXPECT_EQ(list.keepdb, keepdb[0] ? 1 : 0);

    PDEData* member_slot = nullptr;
    PDEData member(member_job, &member_slot, "member", folder_.c_str(), 1, 1);
    ASSERT_EQ(member.parse_file(), PDEParsed) << keepdb;
    expect_reset(member, &member_job->workers, std::string("member") + keepdb);
    EXPECT_EQ(default_nonsymmetric_method(), SparseCGStrategy::kLanczos2)
        << "the list's DEFAULT_ item holds for its members" << keepdb;
    solve_with(member);
    expect_record(*member.strategies[0], {7, 6, 0, 0, 5, 0, 1, 20000, 50},
                  std::string("member") + keepdb);
    expect_record(*member.strategies[1], kDefaults, std::string("member") + keepdb);
    EXPECT_EQ(member.strategies[0]->work, &member.dvector_pool) << "not the list's pool";
    expect_reset(list, &list_job->workers, std::string("list") + keepdb);
    list_job->problem = nullptr;
  }
  member_job->parent = nullptr;
  for (PDEThread* job : {member_job, list_job}) {
    const int closed = services.closed_jobs();
    job->control.store(3);
    job->idle_sem.post("test");
    EXPECT_TRUE(pump_until([&] { return services.closed_jobs() > closed; }));
  }
}

// SELECT FGMRES: the solver stage refuses the selection with a script
// error (its solver has no iteration and would report x = 0 as success).
TEST_F(StrategyPresets, FgmresSelectionIsRefused) {
  PDEData* slot = nullptr;
  PDEData p(nullptr, &slot, "fgmres", folder_.c_str(), 1, 0);
  write_script("fgmres", script("fgmres", "FGMRES"));
  ASSERT_EQ(p.parse_file(), PDEParsed);
  try {
    solve_with(p);
    ADD_FAILURE() << "FGMRES taken over";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_parse);
    EXPECT_STREQ(e.message(), kFgmresRefused);
  }
}
