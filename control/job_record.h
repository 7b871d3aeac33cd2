// JobRecord: the part of a job's page item that the engine reads and writes.
// Each program's PageItem derives from it (the interactive one is a tab, the
// batch one a plain record); the engine holds JobRecord pointers only.
#pragma once

#include <cstdint>

#include "base/bstring.h"

class PDEThread;

class JobRecord {
 public:
  JobRecord() = default;
  JobRecord(const JobRecord&) = delete;
  JobRecord& operator=(const JobRecord&) = delete;
  virtual ~JobRecord() = default;

  PDEThread* job_thread = nullptr;  // set by the job thread's constructor
  uint8_t consolidate_output = 0;   // CONSOLIDATE_OUTPUT, copied at job creation
  BString output_folder;            // "<script name>_output/" when consolidated
};
