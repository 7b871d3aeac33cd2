/*
 * Sends each line to the registered writer, or to the program log when there is no writer or no
 * problem.
 */
#include "equations/job_log.h"

#include <atomic>
#include <cstring>

#include "base/log.h"

namespace {
std::atomic<JobLogWriter> g_writer{nullptr};
}

void set_job_log_writer(JobLogWriter writer) {
  g_writer.store(writer);
}

void job_log_line(PDEData* problem, const char* line) {
  JobLogWriter w = g_writer.load();
  if (w != nullptr && problem != nullptr) {
    w(problem, line);
    return;
  }
  size_t n = std::strlen(line);
  write_log(n > 0 && line[n - 1] == '\n' ? "%s" : "%s\n", line);
}
