// What the Control methods read of the job thread.
#include "base/rt_exception.h"
#include "control/pde_data.h"

int32_t PDEData::job_workers() const {
  if (job) UNCLE("Control: the job thread is not part of this build");
  return 1;
}

int64_t PDEData::job_elapsed_ms() const {
  if (job) UNCLE("Control: the job thread is not part of this build");
  return 0;
}
