// Job outcomes, for a program's exit status: 0 only when every job ran to
// its end. The stage wrappers (wrap_outcome_stages) mark a job that reached
// the end of its run and a job whose stage failed; a reported script error
// marks its job failed (the program's catch_parserror); the program folds a
// job's outcome into its own when it destroys the job (settle_job). Both
// programs use it: the batch program always, the interactive one for its
// unattended (-S) runs.
#pragma once

class PDEThread;

// Wraps every stage of the job-stage table that is installed, so that
// outcomes are recorded. Call once, after the stages are installed.
void wrap_outcome_stages();

void mark_job_failed(const PDEThread* job);
void mark_job_finished(const PDEThread* job);
// Folds the job's outcome, a failed close and a failed export into the
// program's and forgets the job. Call after the job's thread has ended.
void settle_job(const PDEThread* job);
// True when every settled job ran to its end.
bool all_jobs_succeeded();
// Marks the program failed (a job that could not start).
void mark_program_failed();
// Forgets every outcome (a new program run, and tests).
void reset_job_outcomes();
