// A fault while a batch job's close frees its problem object: the job still
// ends, the program's loop returns, and the program's outcome is a failure
// even though the run itself had reached its end. Raises a real signal:
// label "signals" (left out of the sanitizer run).
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "batch/batch_services.h"
#include "batch/console_dialog.h"
#include "batch/kestrix.h"
#include "batch/page_item.h"
#include "batch/tests/job_loop_support.h"
#include "control/global_data.h"
#include "control/job_stages.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/task_list.h"

namespace {

// The registered destroy function of one part takes a signal after it has
// freed the part, as a heap fault in a destructor does.
Evaluator* make_part(ProblemHandle) { return reinterpret_cast<Evaluator*>(new int(1)); }
void faulting_free(Evaluator* part) {
  delete reinterpret_cast<int*>(part);
  raise(SIGSEGV);
}

// The run ends after its parse (as with -P), so it counts as finished.
int parse_to_end(PDEData&) { return PDEDone; }

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(BatchCloseFault, FaultWhileFreeingTheProblemEndsTheProgramAsFailed) {
  std::string folder = testing::TempDir() + "batch_close_XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  folder += "/";
  FILE* out = tmpfile();
  set_console_streams(nullptr, out);
  BatchServices services;
  set_window_services(&services);
  register_batch_tasks();
  JobStages stages;
  stages.do_parse = parse_to_end;
  job_loop::install(stages, true);
  register_owned_part<Evaluator>("Evaluator", make_part, faulting_free);

  ASSERT_TRUE(start_first_job(folder + "fault.pde"));
  EXPECT_EQ(run_task_loop(), 0);
  EXPECT_EQ(live_jobs(), 0);
  EXPECT_EQ(first_page_item(), nullptr);
  EXPECT_FALSE(all_jobs_succeeded());
  const std::string debug = read_file(folder + "fault_debug.txt");
  EXPECT_NE(debug.find(" SIGNAL " + std::to_string(SIGSEGV) + " Thread "), std::string::npos)
      << debug;

  register_owned_part<Evaluator>("Evaluator", nullptr, nullptr);
  global_data().silent = 0;
  reset_job_stages();
  task_list().clear_task_handlers();
  task_list().post_each_push(false);
  set_window_services(nullptr);
  set_console_streams(nullptr, nullptr);
  fclose(out);
  if (std::system(("rm -rf '" + folder + "'").c_str()) != 0) ADD_FAILURE() << "could not remove " << folder;
}

}  // namespace
