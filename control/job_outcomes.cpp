#include "control/job_outcomes.h"

#include <map>
#include <mutex>

#include "base/rt_exception.h"
#include "control/job_stages.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"

namespace {

// ---- job outcomes ----

struct Outcome {
  bool finished = false;
  bool failed = false;
};

std::mutex g_outcome_mutex;
std::map<const PDEThread*, Outcome> g_outcomes;
bool g_program_failed = false;

// Categories that end a run before its end.
bool is_failure(int category) {
  switch (category) {
    case RTException::stop_exec:
    case RTException::sys_err:
    case RTException::stop_parse:
    case RTException::stop_close:
    case RTException::stop_now:
    case RTException::stop_quit:
      return true;
    default:
      return false;
  }
}

// ---- stage wrappers ----

JobStages g_inner;

template <class Work>
auto guarded(PDEData& problem, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (RTException& e) {
    if (is_failure(e.category())) mark_job_failed(problem.job);
    throw;
  } catch (...) {
    mark_job_failed(problem.job);
    throw;
  }
}

int wrapped_parse(PDEData& p) {
  int next = guarded(p, [&] { return g_inner.do_parse(p); });
  // With -P the run ends after its parse; a BATCH list runs its members,
  // and one that left a missing member out did not run all it named.
  if (next == PDEDone || next == PDEBatchrun) mark_job_finished(p.job);
  if (next == PDEBatchrun && p.job && p.job->batch_missing > 0) mark_job_failed(p.job);
  return next;
}
int wrapped_gridgen(PDEData& p) { return guarded(p, [&] { return g_inner.do_gridgen(p); }); }
int wrapped_optimize(PDEData& p) { return guarded(p, [&] { return g_inner.do_optimize(p); }); }
int wrapped_analyze(PDEData& p) { return guarded(p, [&] { return g_inner.do_analyze(p); }); }
int wrapped_runjob(PDEData& p) {
  int next = guarded(p, [&] { return g_inner.do_runjob(p); });
  // DEBUG INIT above 2 ends the run after the initial values, as asked.
  if (next == PDEDone) mark_job_finished(p.job);
  return next;
}
int wrapped_finalplots(PDEData& p) {
  return guarded(p, [&] { return g_inner.do_finalplots(p); });
}
int wrapped_nextstage(PDEData& p) {
  int next = guarded(p, [&] { return g_inner.do_nextstage(p); });
  if (next == PDEDone) mark_job_finished(p.job);
  // A run that ended on a result its solver did not reach has not succeeded.
  if (next == PDEDone && p.run_solve_faults() > 0) mark_job_failed(p.job);
  return next;
}
int wrapped_stop(PDEData& p, int32_t state) {
  return guarded(p, [&] { return g_inner.do_stop(p, state); });
}
int wrapped_close(PDEData& p) { return guarded(p, [&] { return g_inner.do_close(p); }); }
void wrapped_restart(PDEData& p, const char* name) {
  guarded(p, [&] { g_inner.write_restart(p, name); });
}

}  // namespace

void mark_job_failed(const PDEThread* job) {
  std::lock_guard<std::mutex> lock(g_outcome_mutex);
  g_outcomes[job].failed = true;
}

void mark_job_finished(const PDEThread* job) {
  std::lock_guard<std::mutex> lock(g_outcome_mutex);
  g_outcomes[job].finished = true;
}

void settle_job(const PDEThread* job) {
  std::lock_guard<std::mutex> lock(g_outcome_mutex);
  auto it = g_outcomes.find(job);
  bool ok = it != g_outcomes.end() && it->second.finished && !it->second.failed;
  // A run that finished but whose close failed did not end cleanly.
  if (job && job->close_failed) ok = false;
  // So did one with an export that could not be written.
  if (job && job->export_failed.load()) ok = false;
  if (!ok) g_program_failed = true;
  if (it != g_outcomes.end()) g_outcomes.erase(it);
}

bool all_jobs_succeeded() {
  std::lock_guard<std::mutex> lock(g_outcome_mutex);
  return !g_program_failed;
}

void mark_program_failed() {
  std::lock_guard<std::mutex> lock(g_outcome_mutex);
  g_program_failed = true;
}

void reset_job_outcomes() {
  std::lock_guard<std::mutex> lock(g_outcome_mutex);
  g_outcomes.clear();
  g_program_failed = false;
}

void wrap_outcome_stages() {
  // Wrapped once: wrapping the wrappers would make each call itself.
  if (job_stages().do_parse == wrapped_parse) return;
  g_inner = job_stages();
  JobStages s = g_inner;
  if (s.do_parse) s.do_parse = wrapped_parse;
  if (s.do_gridgen) s.do_gridgen = wrapped_gridgen;
  if (s.do_optimize) s.do_optimize = wrapped_optimize;
  if (s.do_analyze) s.do_analyze = wrapped_analyze;
  if (s.do_runjob) s.do_runjob = wrapped_runjob;
  if (s.do_finalplots) s.do_finalplots = wrapped_finalplots;
  if (s.do_nextstage) s.do_nextstage = wrapped_nextstage;
  if (s.do_stop) s.do_stop = wrapped_stop;
  if (s.do_close) s.do_close = wrapped_close;
  if (s.write_restart) s.write_restart = wrapped_restart;
  install_job_stages(s);
}

