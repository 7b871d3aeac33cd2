// The job loop: one pass per state, each inside one failure guard, and the
// table that turns every failure into the next state and a message.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "base/log.h"
#include "base/platform.h"
#include "base/rt_exception.h"
#include "base/signal_guard.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/job_record.h"
#include "control/job_stages.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/task_list.h"

namespace {

[[noreturn]] void stage_missing(const char* name) {
  char text[160];
  snprintf(text, sizeof text, "Run stage %s is not available in this build", name);
  throw RTException(text, RTException::stop_exec);
}

PDEData& problem_of(PDEData* problem, int32_t state) {
  if (!problem) {
    char text[120];
    snprintf(text, sizeof text, "No problem object in job state %s",
             job_state_name(state) ? job_state_name(state) : "?");
    UNCLE(text);
  }
  return *problem;
}

// A stage entry of the table, or the not-available error.
template <class Fn>
Fn stage_entry(Fn entry, const char* name) {
  if (!entry) stage_missing(name);
  return entry;
}

// Runs a step of the close; true when it failed, with the failure in
// failure (a C++ exception of any kind becomes a run error).
template <class Work>
bool close_guarded(const char* who, RTException& failure, Work&& work) {
  try {
    return run_guarded(who, failure, std::forward<Work>(work)) != 0;
  } catch (RTException& e) {
    failure = e;
  } catch (int value) {
    char text[120];
    snprintf(text, sizeof text, "PDEThread has caught an INT=%d exception.", value);
    failure = RTException(text, RTException::sys_err);
  } catch (...) {
    failure = RTException("PDEThread has caught an unknown exception.", RTException::sys_err);
  }
  return true;
}

}  // namespace

void PDEThread::state_machine() {
  FILE* main_debug = ::debug_file();
  const char* member_text = batch_member ? "BATCHSLAVE" : "";
  if (main_debug) {
    fprintf(main_debug, "START THREAD %d %s %s\n", slot(), script_name.c_str(), member_text);
  }
  if (debug_file && debug_file != main_debug) {
    fprintf(debug_file, "START THREAD %d %s %s\n", slot(), script_name.c_str(), member_text);
  }
  platform::set_signals();
  srand(static_cast<unsigned>(time(nullptr)));

  while (state.load() != PDEExit) {
    if (!one_pass()) return;
  }
}

bool PDEThread::one_pass() {
  try {
    int word = poll_control(control);
    if (word == kControlClose) state.store(PDEClose);
    if (word == kControlDone) state.store(PDEDone);
    // Only the value acted on is cleared: a request the main thread stores
    // after the poll stays for the next pass instead of being lost.
    if (word != kControlRun) control.compare_exchange_strong(word, kControlRun);
    RTException failure;
    if (run_guarded("PDEThread::state_machine", failure, [&] { dispatch_state(); }) != 0) {
      throw failure;
    }
  } catch (RTException& e) {
    caught_rtexception(e);
  } catch (int value) {
    caught_int(value);
  } catch (...) {
    caught_unknown();
    return false;
  }
  return true;
}

void PDEThread::dispatch_state() {
  const JobStages& stages = job_stages();
  int32_t s = state.load();
  log_state_name(s);
  WindowServices& ws = window_services();
  TaskList& tasks = task_list();
  switch (s) {
    case PDEStart:
      // The state is idle before the creator wakes: a run command it stores
      // right after the constructor returns must not be overwritten. The
      // thread then waits here, so that the post of that command is taken
      // even when it came first: left over, it would wake a later wait (a
      // BATCH list's wait for its member) before its time.
      state.store(PDEIdle);
      started_sem.post("PDEThread::run");
      // The idle action follows at once. A run command the creator stores
      // as soon as the constructor returns is then taken by this wait; a
      // later pass would see PDENamed, skip the wait and leave the
      // creator's post behind, to wake the job's next wait too early (a
      // BATCH list would start its second member while the first runs).
      [[fallthrough]];
    case PDEIdle:
      tab_mode(8);
      ws.activetab(page_item, false);
      idle_sem.wait("PDEThread::run::pdeidle");
      if (ms_timing()) log_line("PDEIdle Resumes\n");
      break;
    case PDENamed:
      state_named();
      state.store(PDEDefined);
      break;
    case PDEDefined:
      state_defined();
      break;
    case PDEParsed: {
      if (batch_list) ws.setbuttonstate(kStopBatchCommand, 1);
      tab_mode(2);
      PDEData& p = problem_of(problem, s);
      if (domain_review) p.automesh = 0;
      int next = stage_entry(stages.do_gridgen, "Control::do_gridgen")(p);
      tasks.sync("PDEThread::state_machine", slot());
      state.store(next);
      break;
    }
    case PDEGridded: {
      PDEData& p = problem_of(problem, s);
      p.busy.store(1);
      if (optimize && !optimizer.running) {
        stage_entry(stages.do_optimize, "Control::do_optimize")(p);
      }
      int next = stage_entry(stages.do_analyze, "Control::do_analyze")(p);
      p.busy.store(0);
      state.store(next);
      break;
    }
    case PDEAnalyzed:
      state.store(stage_entry(stages.do_runjob, "Control::do_runjob")(problem_of(problem, s)));
      break;
    case PDESolved:
      state.store(
          stage_entry(stages.do_finalplots, "Control::do_finalplots")(problem_of(problem, s)));
      break;
    case PDEEndStage: {
      tasks.sync("PDEThread::run:pdeendstage", slot());
      PDEData& p = problem_of(problem, s);
      int next = stage_entry(stages.do_nextstage, "Control::do_nextstage")(p);
      stage = p.stage;
      state.store(next);
      break;
    }
    case PDEDone:
      state_done();
      break;
    case PDEStop: {
      tasks.sync("PDEThread::run:pdestop", slot());
      int next = stage_entry(stages.do_stop, "Control::do_stop")(problem_of(problem, s), PDEStop);
      tab_mode(8);
      state.store(next);
      break;
    }
    case PDEClose:
      state_close();
      break;
    case PDEBatchrun:
      state_batchrun();
      break;
    default:
      // 3 and values above 14: nothing to do.
      break;
  }
}

void PDEThread::state_named() {
  elapsed_wall_ms.store(0);
  elapsed_cpu_ms.store(0);
  wall_start_ms = GlobalData::clock_ms();
  set_log_start_time(wall_start_ms);
  cpu_start_ms = Platform::cpu_ms();
  open_logfile();
  context()->allocated_bytes = 0;
  stage = 1;
  optimizer.clear();
  window_services().clearplotpanel(page_item, 1);
  int32_t gs = graphics_file.state();
  if (gs == 2 || gs == 4) graphics_file.close_write();
  graphics_file.create(32768, graphics_name);
  write_banner();
}

void PDEThread::state_defined() {
  tab_mode(4);
  window_services().activetab(page_item, true);
  if (problem) delete_problem();
  memory_kib(true);
  context()->allocated_bytes = 0;
  new PDEData(this, &problem, script_name.c_str(), script_folder.c_str(), stage, batch_member);
  problem->domain_review = domain_review;
  problem->stage = stage;
  run_mark_ms = GlobalData::elapsed_ms(0);
  problem->graphics_file = &graphics_file;
  problem->busy.store(1);
  int next = stage_entry(job_stages().do_parse, "Control::do_parse")(*problem);
  start_workers();
  state.store(next);
}

void PDEThread::state_done() {
  task_list().sync("PDEThread::run:pdedone", slot());
  tab_mode(8);
  if (!batch_member && problem && problem->interrupt_code.load() > 0) log_line(" User Interrupt\n");
  const JobStages& stages = job_stages();
  // The script's AUTOTRANSFER selection asks for the file; a failed run
  // has cleared it.
  if (problem && (problem->restart_request || problem->autotransfer) && stages.auto_transfer &&
      stages.auto_transfer()) {
    BString name;
    name.assign(script_name);
    name.append(global_data().restart_suffix);
    stage_entry(stages.write_restart, "Control::mesh_dump")(*problem, name.c_str());
  }
  stop_workers("PDEThread::pdedone");
  if (exit_when_done() || batch_member) {
    state.store(PDEClose);
  } else {
    log_summary("Problem");
    state.store(PDEIdle);
  }
}

void PDEThread::state_close() {
  TaskList& tasks = task_list();
  WindowServices& ws = window_services();
  tasks.sync("PDEThread::run:pdeclose", slot());
  Locker closing(close_mutex, "PdeClose", slot());
  // A failure inside the close (a fault in a destructor comes back here as
  // a run error) must not leave the job in this state: a second pass would
  // find the lock taken and the main thread would wait for ever for the
  // job's end. The failure is reported and the close goes on to its end.
  RTException failure;
  if (close_guarded("PDEThread::pdeclose", failure, [&] { close_run(); })) {
    close_failure(failure);
    // An object whose close stage failed is still whole: it is freed. One
    // that failed while it was being freed has already left its slot and is
    // not touched again.
    if (problem && close_guarded("PDEThread::pdeclose", failure, [&] { delete_problem(); })) {
      close_failure(failure);
    }
  }
  state.store(PDEExit);
  tasks.sync("PDEThread::run:pdeclose", slot());
  if (exit_when_done() && !batch_member) ws.autoquit();
  ws.closejob(page_item, this);
}

void PDEThread::close_failure(const RTException& e) {
  close_failed = 1;
  caught_rtexception(e);
}

void PDEThread::close_run() {
  TaskList& tasks = task_list();
  WindowServices& ws = window_services();
  stop_workers("serviceshutdown");
  context()->release_matrix_work();

  if (batch_member) {
    if (problem && problem->interrupt_code.load() > 0) {
      stop_batch.store(1);
      if (parent) parent->stop_batch.store(global_data().stop_batch.load());
      box("Interrupt", "Program Stopped by User!", 2);
      log_line(" User Interrupt\n");
      BString question;
      question.join("Do you want to terminate BATCH run\n ",
                    parent ? parent->script_name.c_str() : "", "?");
      if (ws.askyesno(page_item, "Interrupt", question.c_str(), true, 3) && parent) {
        parent->stop_batch.store(1);
      }
    }
    // The batch program runs its members without a delay.
    if (!stop_batch.load() && !ws.is_batch()) {
      ws.progress_start(page_item, "Delay", batch_delay);
      tasks.sync("PDEThread::run:batchdelay", slot());
      for (int i = 1; i <= batch_delay; ++i) {
        ws.progress_increment(page_item, 1);
        tasks.sync("PDEThread::run:batchdelay", slot());
        if (!stop_batch.load()) sleep_ms(1000);
      }
    }
  } else if (log_file) {
    log_summary("Stop");
    if (owns_log_) fclose(log_file);
    owns_log_ = false;
    log_file = nullptr;
    context()->trace_file = debug_file;
  }

  if (problem) {
    const JobStages& stages = job_stages();
    if (stages.do_close) {
      stages.do_close(*problem);
    } else {
      int32_t gs = graphics_file.state();
      if (gs == 2 || gs == 4) graphics_file.close_write();
    }
    tasks.sync("PDEThread::run:pdeclose", slot());
    delete_problem();
  }
}

void PDEThread::state_batchrun() {
  GlobalData& g = global_data();
  if (g.parse_only) batch_delay = 0;
  if (batch_members.length() > 0 && !stop_batch.load() && !g.stop_batch.load()) {
    const char* member = batch_members[1].c_str();
    if (debug_file) {
      fprintf(debug_file, "Batch_Run %s\n", member);
      fflush(debug_file);
    }
    WindowServices& ws = window_services();
    ws.batch_run(member, this);
    ws.setbuttonstate(kStopBatchCommand, 1);
    idle_sem.wait("PDEThread::run:pdebatchrun");
    task_list().sync("PDEThread::run:pdebatchrun", slot());
    if (log_flush_flag() && debug_file) fflush(debug_file);
    child.store(nullptr);
    batch_members.erase_at(1);
    return;
  }
  state.store(PDEClose);
  log_summary("Batch");
  if (!exit_when_done() && !batch_member) {
    box(g.product_name.c_str(), "Batch Done.", 1);
    tab_mode(1);
    state.store(PDEIdle);
  }
}

// ---- failure table ----

void PDEThread::caught_rtexception(const RTException& e) {
  e.report(debug_file, "PDEThread");
  int category = e.category();
  const char* message = e.message() ? e.message() : "";
  const char* trace = e.traceback() ? e.traceback() : "";
  bool quiet = batch_member || global_data().silent;
  switch (category) {
    case RTException::stop_exec:
    case RTException::sys_err:
    case RTException::stop_parse:
    case RTException::stop_now:
    case RTException::stop_quit:
      clear_restart();
      break;
    default:
      break;
  }
  // The next state is settled before any box: a box that fails must not
  // leave the job in the state that failed.
  try {
    switch (category) {
      case RTException::stop_exec: {
        write_log("STOP_EXEC %s\n", trace);
        BString text;
        text.join("***** ", message, "\n");
        log_line(text.c_str());
        text.append_cstr(trace);
        write_log("%s", text.c_str());
        if (debug_file) fputs(text.c_str(), debug_file);
        // The batch program also prints it, so that a BATCH member or a
        // silent run, which show no halt line, still say why they ended.
        if (window_services().is_batch()) {
          printf("%s\n", text.c_str());
          fflush(stdout);
        }
        if (quiet) {
          state.store(PDEClose);
        } else {
          state.store(PDEDone);
          box(script_name.c_str(), text.c_str(), 4);
          tab_mode(1);
        }
        break;
      }
      case RTException::sys_err: {
        ++error_count;
        BString text;
        text.join(message, "\n", "");
        log_line(text.c_str());
        text.append_cstr(trace);
        if (debug_file) fprintf(debug_file, "Catch System Error %d\n", e.system_error());
        if (!quiet && error_count == 1) {
          state.store(PDEDone);
          box(script_name.c_str(), text.c_str(), 4);
          tab_mode(1);
        } else {
          state.store(PDEClose);
        }
        break;
      }
      case RTException::stop_parse:
        // The interactive program shows the error in the editor and waits;
        // the batch program reports it and closes the job. The report comes
        // first, so whoever sees the new state finds the error already shown.
        window_services().catch_parserror(page_item, e.location(), message);
        state.store(window_services().is_batch() ? PDEClose : PDEIdle);
        break;
      case RTException::stop_close:
        state.store(PDEClose);
        break;
      case RTException::stop_now:
      case RTException::stop_quit:
        state.store(batch_member ? PDEClose : PDEDone);
        if (category == RTException::stop_now) box("Interrupt", "Program Stopped by User!", 2);
        tab_mode(1);
        log_line(" User Interrupt\n");
        if (batch_member) {
          stop_batch.store(1);
          BString question;
          // A blank in the batch program's console question, a line break in
          // the interactive box.
          question.join(window_services().is_batch() ? "Do you want to terminate BATCH run "
                                                     : "Do you want to terminate BATCH run\n",
                        parent ? parent->script_name.c_str() : "", "?");
          if (window_services().askyesno(page_item, "Interrupt", question.c_str(), true, 3) &&
              parent) {
            parent->stop_batch.store(1);
          }
        }
        break;
      default:
        break;
    }
  } catch (RTException& again) {
    again.report(debug_file, "PDEThread");
  } catch (...) {
    write_log("PDEThread: a failure while reporting a failure\n");
  }
}

void PDEThread::caught_int(int value) {
  char text[120];
  snprintf(text, sizeof text, "PDEThread has caught an INT=%d exception.\nProblem will terminate.",
           value);
  if (debug_file) fprintf(debug_file, "%s\n", text);
  state.store(PDEDone);
  box("Exception", text, 4);
}

void PDEThread::caught_unknown() {
  static const char kText[] = "PDEThread has caught an unknown exception.\nProblem will terminate.";
  write_log("%s\n", kText);
  state.store(PDEClose);
  clear_restart();
  box("Exception", kText, 4);
  if (problem) problem->log_elapsed_time(kText);
  // The loop ends here without its close, but the main thread must still
  // learn that the thread is gone, or the job (and a batch program waiting
  // for its last job) would wait for ever.
  try {
    window_services().closejob(page_item, this);
  } catch (RTException& e) {
    e.report(debug_file, "PDEThread");
  }
}
