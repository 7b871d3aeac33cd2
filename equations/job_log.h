// The job's run log as the evaluator writes to it. The problem-control
// subsystem registers its writer (the job thread's run log) at start-up;
// until then, and for a problem without a job, lines go to the program log.
#pragma once

class PDEData;

using JobLogWriter = void (*)(PDEData* problem, const char* line);
void set_job_log_writer(JobLogWriter writer);
// Writes one line (the text as given, a line end added when missing).
void job_log_line(PDEData* problem, const char* line);
