// What the Control methods read of the job thread.
#include "control/job_record.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"

// Without a job the problem counts as one worker.
int32_t PDEData::job_workers() const {
  return job ? usable_workers(job->thread_count) : 1;
}

JobRecord* PDEData::job_item() const {
  return job ? job->item() : nullptr;
}

int64_t PDEData::job_elapsed_ms() const {
  return job ? job->elapsed_wall_ms.load() : 0;
}

// The item's folder goes between script folder and problem name only when that item consolidates
// its output.
void PDEData::eig_write(int32_t for_stage) {
  JobRecord* item = job_item();
  static const BString kNone;
  eig_write(for_stage, item && item->consolidate_output ? item->output_folder : kNone);
}
