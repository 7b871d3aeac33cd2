// The engine of a benchmark program that runs scripts in-process, set up
// once as the batch program sets itself up: no log or debug file, the
// console services, silent, the defaults rather than the user's file.
#pragma once

#include "base/log.h"
#include "base/window_services.h"
#include "batch/batch_services.h"
#include "control/config.h"
#include "control/global_data.h"
#include "startup/engine_startup.h"

inline void bench_engine_set_up() {
  static bool done = false;
  if (done) return;
  done = true;
  engine_allocator_setup();
  set_log_file(nullptr, false);
  set_debug_file(nullptr);
  static BatchServices services;
  set_window_services(&services);
  global_data().silent = 1;
  register_all_engine_parts();
  static Config preferences;
  global_data().preferences = &preferences;
}
