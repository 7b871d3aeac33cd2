// The shared start-up leaves the engine as a run needs it: every stage and
// driver a job calls is installed, and the main thread evaluates with the
// evaluator's workspace, not the bare head.
#include "startup/engine_startup.h"

#include <gtest/gtest.h>

#include "base/thread_context.h"
#include "control/config.h"
#include "control/global_data.h"
#include "control/job_stages.h"
#include "control/run_drivers.h"
#include "equations/evaluator.h"
#include "solvers/fsparse_matrix.h"

TEST(EngineStartup, InstallsWhatARunCalls) {
  reset_job_stages();
  reset_run_drivers();
  register_all_engine_parts();
  create_main_workspace();
  Config preferences;
  global_data().preferences = &preferences;
  install_engine_stages();

  const JobStages& s = job_stages();
  EXPECT_NE(s.do_parse, nullptr);
  EXPECT_NE(s.do_gridgen, nullptr);
  EXPECT_NE(s.do_analyze, nullptr);
  EXPECT_NE(s.do_runjob, nullptr);
  EXPECT_NE(s.do_finalplots, nullptr);
  EXPECT_NE(s.do_nextstage, nullptr);
  EXPECT_NE(s.make_workspace, nullptr);
  const RunDrivers& d = run_drivers();
  EXPECT_NE(d.ss_shell, nullptr);
  EXPECT_NE(d.real_eigen, nullptr);
  EXPECT_NE(d.evolve, nullptr);
  EXPECT_NE(d.show_plots, nullptr);
  // The program chooses its feedback; the shared start-up sets none.
  EXPECT_EQ(solver_feedback(), nullptr);

  ThreadContext* main = current_thread_context(0);
  EvalWorkspaceHead* first = main->eval_workspace;
  EXPECT_NE(dynamic_cast<EvalWorkspace*>(first), nullptr);
  // A second start-up in the same process replaces the workspace (the
  // sanitizer build sees a leak otherwise).
  create_main_workspace();
  EXPECT_NE(dynamic_cast<EvalWorkspace*>(main->eval_workspace), nullptr);
  release_main_workspace();
  EXPECT_EQ(main->eval_workspace, nullptr);
  release_main_workspace();
  global_data().preferences = nullptr;
}
