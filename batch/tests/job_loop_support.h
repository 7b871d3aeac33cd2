// The in-process job loop of the batch program, for tests that run
// scripted stages through it instead of a child program.
#pragma once

#include "batch/batch_services.h"
#include "control/global_data.h"
#include "control/job_stages.h"

namespace job_loop {

// Installs the stages as the program runs them (wrapped, the outcomes of
// earlier jobs cleared) and makes the loop end with the last job.
inline void install(const JobStages& stages, bool silent) {
  install_job_stages(stages);
  wrap_outcome_stages();
  reset_job_outcomes();
  GlobalData& g = global_data();
  g.exit_when_done = 1;
  g.silent = silent ? 1 : 0;
}

}  // namespace job_loop
