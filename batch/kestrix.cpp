/*
 * Carries the batch program from its command line to its exit status. kestrix_main prepares the
 * allocator and the toolkit, then calls OnInit, the task loop if a job was created, and OnExit,
 * which also runs after a failed OnInit. OnInit opens the logs, registers the engine, applies the
 * command line over the saved preferences, resolves the script path and starts the first job. The
 * loop serves tasks on the main thread until the run flag is cleared. Logs, preferences and
 * services are shared through file-level variables that OnInit sets up and OnExit detaches.
 */
#include "batch/kestrix.h"

#include <limits.h>
#include <strings.h>
#include <wx/init.h>
#include <wx/strconv.h>
#include <wx/string.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/log.h"
#include "base/platform.h"
#include "base/rt_exception.h"
#include "base/signal_guard.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "batch/batch_plots.h"
#include "batch/batch_services.h"
#include "batch/console_dialog.h"
#include "batch/page_item.h"
#include "control/config.h"
#include "control/global_data.h"
#include "control/pde_thread.h"
#include "control/startup.h"
#include "control/task_list.h"
#include "drawing/palette.h"
#include "solvers/fsparse_matrix.h"
#include "startup/engine_startup.h"

namespace {

constexpr uint32_t kStackLimit = 8u * 1024u * 1024u;
// How long the exit waits for jobs still alive after a failed loop.
constexpr int kCloseJobsMs = 10000;

BatchServices g_services;
Config* g_preferences = nullptr;
// May be stdout itself when the file cannot be opened, so OnExit compares it with stdout before
// closing it.
FILE* g_main_debug = nullptr;
FILE* g_console_log = nullptr;

// The batch program has no progress display, status pad or status plot: a
// sparse solve reports nothing (its interrupt checks still run).
class ConsoleSolverFeedback : public SolverFeedback {
 public:
  void progress_start(PDEData&, const char*, int32_t) override {}
  void progress_update(PDEData&, int32_t) override {}
  void residual_point(PDEData&, double) override {}
  int32_t status_line(PDEData&, const char*) override { return 0; }
  void clear_status_from(PDEData&, int32_t) override {}
};
ConsoleSolverFeedback g_console_feedback;

bool same_ext(const std::string& ext, const char* wanted) {
  return strcasecmp(ext.c_str(), wanted) == 0;
}

// The extension (with its dot) of the last part of a path.
std::string extension_of(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  // The last dot counts only inside the last part: in "/a.b/model" the dot is at 2 and the part
  // starts at 5, so the result is empty.
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < start) return "";
  return path.substr(dot);
}

bool is_script_file(const std::string& path) {
  bool writable = false, folder = false;
  int64_t size = 0;
  return Platform::file_info(path.c_str(), &writable, &folder, &size) && !folder;
}

// Shows a caught exception's text with the console question, on the main
// thread's message buffer.
void report_exception(const char* format, const RTException& e, bool also_stdout) {
  char* buf = current_thread_context(0)->message_buffer;
  snprintf(buf, ThreadContext::kMessageCapacity, format, e.message() ? e.message() : "",
           e.traceback() ? e.traceback() : "");
  if (also_stdout) fputs(buf, stdout);
  // The text goes through "%s" because a script's message may itself contain percent signs.
  write_log("%s", buf);
  Dialog::askok("Error", buf);
}

// For exceptions that carry no RTException text: the main thread's trace table, when there is one,
// supplies the traceback for the log and the question.
void report_unknown(const char* caught) {
  write_log("%s", caught);
  tbtable* table = main_tbtable();
  if (table) table->dump(log_file());
  char text[ThreadContext::kMessageCapacity];
  snprintf(text, sizeof text, "Unknown exception in Kestrix Main\n%s\n",
           table && table->traceback() ? table->traceback() : "");
  Dialog::askok("Error", text);
}

// An override through the wide form and back; empty when the conversion
// cannot carry it.
std::string wide_round_trip(const char* text) {
  wxString wide(text, *wxConvCurrent);
  wxScopedCharBuffer back = wide.mb_str(*wxConvCurrent);
  return back.data() ? std::string(back.data(), back.length()) : std::string();
}

}  // namespace

int get_batch_params(GlobalData& g, BString& script, int argc, const char* const* argv) {
  // The batch program always runs the named script at once and closes every
  // job after its run.
  g.exit_when_done = g.run_at_start = g.minimized = 1;
  const int first = g.param_texts.length();
  const int length = g.get_params(script, argc, argv);
  // param_texts counts from 1 and may already hold entries, so the loop visits just those
  // get_params added: with 2 before and 5 after, it converts 3 to 5.
  for (int i = first + 1; i <= g.param_texts.length(); ++i) {
    BString& text = g.param_texts[i];
    std::string converted = wide_round_trip(text.c_str());
    // Skipping leaves both the text and the name as get_params stored them.
    if (converted.empty() || converted.find('=') == std::string::npos) continue;
    text.assign_cstr(converted.c_str());
    BString name(text);
    // The name is cut again from the converted text, so that the two agree: "N=5" gives the name
    // "N".
    name.erase(name.find_cstr("="), name.length());
    g.param_names[i].assign(name);
  }
  return length;
}

bool resolve_script_path(std::string& name, const std::string& current_dir, bool dxf_mode,
                         bool graphics, uint8_t& file_named) {
  // current_dir is put in front without a separator, so it must end in '/'. The name as given is
  // tried before any extension is added, so an existing "model.txt" is taken as it is.
  if (name.find('/') == std::string::npos) name.insert(0, current_dir);
  if (is_script_file(name)) {
    if (!same_ext(extension_of(name), ".pde")) file_named = 0;
    return true;
  }
  std::string ext = extension_of(name);
  if (dxf_mode) {
    if (!same_ext(ext, ".dxf")) name += ".dxf";
  } else if (graphics) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    size_t at = lower.find(".pg");
    bool digit = at != std::string::npos && at + 3 < lower.size() &&
                 isdigit(static_cast<unsigned char>(lower[at + 3]));
    // With "plot" the result is "plot.pg8", while "plot.PG7" keeps its own version digit, since
    // the search runs on a lower-case copy.
    if (!digit) name += ".pg8";
  } else if (file_named) {
    if (!same_ext(ext, ".pde")) name += ".pde";
  }
  // name keeps the added folder and extension even when the result is false; OnInit prints it in
  // its message.
  return is_script_file(name);
}

bool start_first_job(const std::string& path) {
  auto* item = new PageItem(path.c_str());
  PDEThread* job = PDEThread::create(path.c_str(), 0, item);
  if (!job) {
    // No thread took the record over, so it is freed here; its destructor also takes it off the
    // chain, which its constructor had joined.
    delete item;
    return false;
  }
  // The state is stored before the post, so that a thread released by the semaphore already finds
  // PDENamed.
  job->state.store(PDENamed);
  job->idle_sem.post("OnInit");
  return true;
}

int run_task_loop() {
  GlobalData& g = global_data();
  g.running.store(1);
  TaskList& tasks = task_list();
  try {
    // The flag is tested between passes, so a task that clears it still lets the current run_all
    // finish.
    while (g.running.load()) {
      RTException failure;
      if (run_guarded("Kestrix::OnRun", failure, [&] {
            tasks.wait_for_task("OnRun");
            tasks.run_all(0);
          }) != 0) {
        // Thrown again outside the guard, so a guarded failure reaches the same handler as an
        // ordinary RTException. The loop then ends with jobs possibly alive, and OnExit closes
        // those.
        throw failure;
      }
    }
  } catch (RTException& e) {
    report_exception("Kestrix::OnRun Caught RTException: %s\n%s\n", e, true);
    return 1;
  } catch (...) {
    fputs("Kestrix::OnRun Caught exception!\n", stdout);
    report_unknown("Kestrix::OnRun Caught exception!\n");
    return 1;
  }
  return 0;
}

bool Kestrix::OnInit() {
  KX_TRACE("Kestrix::OnInit");
  ThreadContext* main = current_thread_context(0);
  main->allocated_bytes = 0;
  set_log_start_time(GlobalData::clock_ms());
  GlobalData& g = global_data();
  g.set_version("8.01n");

  std::vector<char> folder(PATH_MAX + 64);
  Platform::make_home_subdir(folder.data(), "Kestrix8user");
  g.user_folder.assign_cstr(folder.data());

  std::string user = folder.data();
  g_main_debug = open_or_stdout((user + "Kestrix8_debug.txt").c_str());
  set_debug_file(g_main_debug);

  set_window_services(&g_services);
  register_all_engine_parts();
  // Must follow register_all_engine_parts, which installs a feedback object of its own; this call
  // replaces it.
  set_solver_feedback(&g_console_feedback);
  register_batch_tasks();
  create_main_workspace();

  g_console_log = fopen((user + "K8console_debug.txt").c_str(), "w");
  // Without a console log file, log output shares the main debug file.
  FILE* console = g_console_log ? g_console_log : g_main_debug;
  if (console) set_log_file(console, true);

  g_preferences = new Config();
  g.preferences = g_preferences;
  install_engine_stages();
  install_batch_plot_driver();
  wrap_outcome_stages();

  std::vector<char> exe(PATH_MAX + 2);
  Platform::exe_dir(exe.data(), exe.size());
  g.install_folder.assign_cstr(exe.data());
  g.os_text.assign_cstr(Platform::os_version());
  program_palette().init(7);
  platform::set_signals();
  GlobalData::startup_hook();

  // Seeds from the clock in seconds, then discards 0 to 127 values. Two starts within the same
  // second get the same sequence.
  srand(static_cast<unsigned>(time(nullptr)));
  int r = rand() % 128;
  for (int i = 0; i < r; ++i) rand();

  g_preferences->read_config();
  Platform::raise_stack_limit(kStackLimit);
  GlobalData::startup_hook();

  BString script;
  get_batch_params(g, script, argc, argv);
  // Applied after read_config, so switches given for this run win over the saved preferences.
  g_preferences->apply_command_line(g);

  // get_batch_params presets run_at_start, so this is skipped only if a switch cleared it and
  // neither a file nor the view mode was given.
  if (g.file_named || g.run_at_start || g.view_mode) {
    std::vector<char> cwd(PATH_MAX + 2);
    Platform::current_dir(cwd.data(), cwd.size());
    std::string name = script.c_str();
    if (!resolve_script_path(name, cwd.data(), g.dxf_mode, g.view_mode, g.file_named)) {
      char* buf = main->message_buffer;
      snprintf(buf, ThreadContext::kMessageCapacity, "File %s Does not exist!", name.c_str());
      write_log("ERROR: %s\n", buf);
      Dialog::haltdlg("Error", buf);
      return false;
    }
    if (g.run_at_start) {
      // A job that cannot start has been reported; nothing would ever end
      // the loop, so start-up fails.
      if (!start_first_job(name)) return false;
      job_created = true;
    }
  }
  empty_hook();
  return true;
}

int Kestrix::OnRun() {
  KX_TRACE("Kestrix::OnRun");
  return run_task_loop();
}

// Must cope with an OnInit that stopped early, hence the null tests. The clean-up after the
// handlers runs whether or not an exception was reported.
int Kestrix::OnExit() {
  KX_TRACE("Kestrix::OnExit");
  int result = 0;
  try {
    RTException failure;
    if (run_guarded("Kestrix::OnExit", failure, [&] {
          // Jobs still alive (the loop ended on an error) end before the
          // toolkit goes down.
          if (live_jobs() > 0) close_all_jobs(kCloseJobsMs);
          if (g_preferences) g_preferences->write_config();
          // The shared pointer is cleared before the delete, so global_data never refers to a
          // freed object; the preferences are written before both.
          global_data().preferences = nullptr;
          delete g_preferences;
          g_preferences = nullptr;
          write_log("Final WMEM=%d\n", static_cast<int>(Platform::peak_memory_mb()));
        }) != 0) {
      throw failure;
    }
  } catch (RTException& e) {
    char* buf = current_thread_context(0)->message_buffer;
    printf("Kestrix::OnRun Caught RTException: %s\n%s\n", e.message() ? e.message() : "",
           e.traceback() ? e.traceback() : "");
    snprintf(buf, ThreadContext::kMessageCapacity, "Kestrix::OnExit Caught RTException: %s\n%s\n",
             e.message() ? e.message() : "", e.traceback() ? e.traceback() : "");
    write_log("%s", buf);
    Dialog::askok("Error", buf);
    result = 1;
  } catch (...) {
    report_unknown("Kestrix::OnExit Caught exception!\n");
    result = 1;
  }
  release_main_workspace();
  fflush(stdout);
  // The console log and the main debug file go back to standard output
  // before they are closed.
  set_log_file(stdout, false);
  if (g_console_log) fclose(g_console_log);
  g_console_log = nullptr;
  set_debug_file(stdout);
  if (g_main_debug && g_main_debug != stdout) fclose(g_main_debug);
  g_main_debug = nullptr;
  // The engine drops its pointers to this file's static objects before those are destroyed at
  // program end.
  set_solver_feedback(nullptr);
  set_window_services(nullptr);
  return result;
}

// The two early returns come before OnInit, so they need no OnExit. After that a failure sets
// status to 1 and nothing resets it.
int kestrix_main(int argc, char** argv) {
  engine_allocator_setup();
  if (argc < 2) return 1;
  if (!wxInitialize()) return 1;
  Kestrix app;
  app.argc = argc;
  app.argv = argv;
  bool started = app.OnInit();
  int status = started ? 0 : 1;
  // Without a job nothing would ever end the loop: -E ends at once.
  if (started && app.job_created && app.OnRun() != 0) status = 1;
  if (app.OnExit() != 0) status = 1;
  // Asked after OnExit, which may still have closed jobs: a loop and a shutdown that both return 0
  // still give 1 if one BATCH member failed.
  if (!all_jobs_succeeded()) status = 1;
  wxUninitialize();
  return status;
}
