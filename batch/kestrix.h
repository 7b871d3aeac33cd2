// Kestrix: the batch program's application record. The entry point builds
// it from the command line and calls, in this order, OnInit (services,
// preferences, command line, the first job), OnRun (the main thread's task
// loop, while jobs are left) and OnExit (preferences written, files
// closed); kestrix_main is that entry point.
//
// Exit status: 1 without an argument, when start-up fails (the script does
// not exist, the first job cannot start), when the loop or the shutdown
// reports an exception, or when any job (any member of a BATCH list) did
// not run to its end; otherwise 0.
#pragma once

#include <cstdint>
#include <string>

struct Kestrix {
  int32_t argc = 0;
  char** argv = nullptr;

  // True when the task loop is to run; false when start-up failed.
  bool OnInit();
  // The task loop: 0 when the last job was destroyed, 1 after a reported
  // exception.
  int OnRun();
  // 0, or 1 when an exception was reported.
  int OnExit();

  // Set by OnInit: a job was created (no job with -E).
  bool job_created = false;
};

// The resolved path of a script name: the current folder in front of a
// name without a folder, and the default extension when the name as given
// does not exist (".dxf" with -D, ".pg8" for a graphics file without a
// version digit, ".pde" for a named file). file_named is cleared when the
// existing file's extension is not ".pde". Returns whether the file exists
// (a folder does not count).
bool resolve_script_path(std::string& name, const std::string& current_dir, bool dxf_mode,
                         bool graphics, uint8_t& file_named);

class BString;
class GlobalData;

// The command line as the batch program reads it: the run-at-once presets
// first (-E still clears the run), then the switches and the script name
// from the narrow arguments, then each -param override through the
// toolkit's wide strings and back with its current conversion. An override
// that conversion cannot carry (non-ASCII text in a locale that does not
// hold it) is kept as given rather than stored empty. Returns the length of
// the script name.
int get_batch_params(GlobalData& g, BString& script, int argc, const char* const* argv);

// Creates the first job (its record and thread) for the resolved path and
// starts its run; false when the job thread could not start (reported).
// Main thread.
bool start_first_job(const std::string& path);

// The main thread's task loop while the run flag is set (task 37 clears it
// when the last job record is gone): 0, or 1 after a reported exception.
int run_task_loop();

// The entry point of Kestrix8n.
int kestrix_main(int argc, char** argv);
