/*
 * Keeps the process-wide stage table and timing flag behind accessors; only the flag is atomic.
 */
#include "control/job_stages.h"

#include <atomic>

#include "control/pde_thread.h"

namespace {
JobStages g_stages;
std::atomic<bool> g_ms_timing{false};
}  // namespace

// A pause is read afresh, so the caller gets the word held now.
int poll_control(ControlWord& control) {
  int word = test_stop(&control);
  return word == kControlPause ? control.load() : word;
}

void set_ms_timing(bool on) {
  g_ms_timing.store(on);
}
bool ms_timing() {
  return g_ms_timing.load();
}

const JobStages& job_stages() {
  return g_stages;
}

void install_job_stages(const JobStages& stages) {
  g_stages = stages;
}

void reset_job_stages() {
  g_stages = JobStages();
}
