// The evaluation workspaces of the program's own start-up: after the engine
// parts are registered, the main thread, a job thread and every worker of
// the job's pool evaluate on the job's mesh with evaluators of their own
// workspace, bound to the job's problem.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "base/tests/text_test_support.h"
#include "base/thread_context.h"
#include "batch/batch_services.h"
#include "batch/console_dialog.h"
#include "startup/engine_startup.h"
#include "batch/kestrix.h"
#include "batch/page_item.h"
#include "batch/tests/job_loop_support.h"
#include "base/service_thread_vector.h"
#include "control/global_data.h"
#include "control/job_stages.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/task_list.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "expr/tree.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

constexpr int kWorkers = 3;

struct Seen {
  std::mutex lock;
  std::vector<std::string> failures;
  double job_value = -1;
  double worker_values[kWorkers + 1] = {};
  int worker_calls = 0;
  bool job_bound = false;
  bool workers_bound[kWorkers + 1] = {};
};
Seen g_seen;

Tree* binary(int op, Tree* l, Tree* r) {
  Tree* t = new Tree(op);
  t->set_leaf(1, l);
  t->set_leaf(2, r);
  return t;
}

// 10*X + Y at a point of cell 2 of the problem's unit square, with an
// evaluator of the calling thread's workspace.
double evaluate_on_mesh(PDEData& p, int slot, double x, double y, bool& bound) {
  Evaluator* ev = Evaluator::get_mesh_evaluator(p.mesh, p.solutions[0], slot, 0);
  bound = ev->problem() == &p && thread_workspace(slot).problem == p.handle;
  p.mesh->load_element(ev->element, 2);
  Tree* f = binary(TreeOp::addop,
                   binary(TreeOp::mulop, new Tree(10.0), new Tree(int(TreeOp::coordop), 1)),
                   new Tree(int(TreeOp::coordop), 2));
  double v = ev->eval_root_p3(f, {x, y, 0});
  Free_Tree(f);
  Evaluator::release_evaluator(ev);
  return v;
}

void worker_job(void* data, int, int, int worker, int slot) {
  PDEData& p = *static_cast<PDEData*>(data);
  bool bound = false;
  double v = 0;
  try {
    v = evaluate_on_mesh(p, slot, 0.1 * worker, 0.5 + 0.1 * worker, bound);
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> l(g_seen.lock);
    g_seen.failures.push_back(std::string("worker: ") + e.what());
    return;
  }
  std::lock_guard<std::mutex> l(g_seen.lock);
  ++g_seen.worker_calls;
  if (worker >= 1 && worker <= kWorkers) {
    g_seen.worker_values[worker] = v;
    g_seen.workers_bound[worker] = bound;
  }
}

int parse_stage(PDEData& p) {
  build_square(*p.mesh);
  p.job->thread_count = kWorkers;
  try {
    g_seen.job_value = evaluate_on_mesh(p, -1, 0.25, 0.6, g_seen.job_bound);
  } catch (const std::exception& e) {
    g_seen.failures.push_back(std::string("job: ") + e.what());
  }
  return PDEParsed;
}

// The pool is running once the parse stage is over.
int gridgen_stage(PDEData& p) {
  if (p.job->workers == nullptr) {
    g_seen.failures.push_back("no worker pool");
    return PDEDone;
  }
  p.job->workers->parallel_service(worker_job, &p, kWorkers, "workspace test");
  return PDEEndStage;
}

int nextstage_stage(PDEData&) { return PDEDone; }

}  // namespace

TEST(EngineStartUp, EveryThreadKindEvaluates) {
  ScratchDir scratch("batch_workspace");
  ASSERT_TRUE(scratch.made());
  const std::string folder = scratch.path();
  FILE* out = tmpfile();
  set_console_streams(nullptr, out);
  BatchServices services;
  set_window_services(&services);

  // As the program's start-up: the engine parts, then the main thread's
  // workspace from the stage table.
  register_all_engine_parts();
  register_batch_tasks();
  ASSERT_NE(job_stages().make_workspace, nullptr);
  ThreadContext* main = current_thread_context(0);
  delete main->eval_workspace;
  main->eval_workspace = job_stages().make_workspace();

  JobStages stages = job_stages();
  stages.do_parse = parse_stage;
  stages.do_gridgen = gridgen_stage;
  stages.do_nextstage = nextstage_stage;
  job_loop::install(stages, true);

  EXPECT_TRUE(start_first_job(folder + "/model.pde"));
  EXPECT_EQ(run_task_loop(), 0);
  EXPECT_TRUE(all_jobs_succeeded());

  EXPECT_TRUE(g_seen.failures.empty()) << g_seen.failures.front();
  EXPECT_TRUE(g_seen.job_bound);
  EXPECT_DOUBLE_EQ(g_seen.job_value, 3.1);
  EXPECT_EQ(g_seen.worker_calls, kWorkers);
  for (int w = 1; w <= kWorkers; ++w) {
    EXPECT_TRUE(g_seen.workers_bound[w]) << w;
    EXPECT_NEAR(g_seen.worker_values[w], 10 * 0.1 * w + 0.5 + 0.1 * w, 1e-12) << w;
  }

  // The main thread: its workspace is of the evaluator's kind and
  // evaluates once bound to a problem.
  PDEData own(nullptr, nullptr, "main", "", 0, 0);
  build_square(*own.mesh);
  thread_workspace(0).bind(own.handle);
  bool bound = false;
  EXPECT_DOUBLE_EQ(evaluate_on_mesh(own, 0, 0.2, 0.7, bound), 2.7);
  EXPECT_TRUE(bound);
  thread_workspace(0).bind(nullptr);

  global_data().silent = 0;
  reset_job_stages();
  task_list().clear_task_handlers();
  task_list().post_each_push(false);
  set_window_services(nullptr);
  set_console_streams(nullptr, nullptr);
  fclose(out);
}
