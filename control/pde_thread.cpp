// The job thread's life outside its state machine: construction and the
// debug file, destruction on the main thread, BATCH members without
// windows, and the worker pool of a run.
#include "control/pde_thread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/eval_workspace_head.h"
#include "base/log.h"
#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/job_record.h"
#include "control/job_stages.h"
#include "control/pde_data.h"
#include "control/task_list.h"

namespace {

// Creates job threads, keeps a list of the live ones, runs batch members without windows and
// manages a run's worker pool. PDEThread::create checks for a free registry slot, constructs the
// job and hands back null if it could not start. The constructor enters the job in g_jobs, opens
// its debug file and starts the thread; the destructor waits for that thread before releasing
// anything. Workers are bound to the address of the job's problem slot, so they follow a change of
// problem. They must be stopped through stop_workers to free their per-thread workspaces.
const char* const kStateNames[] = {
    "PDEStart",  "PDEIdle",    "PDENamed",    nullptr,     "PDEDefined",
    "PDEParsed", "PDEGridded", "PDEAnalyzed", "PDESolved", "PDEEndStage",
    "PDEDone",   "PDEStop",    "PDEClose",    "PDEExit",   "PDEBatchrun",
};

// The stage table may supply its own kind of workspace; without that hook a plain head is made.
// The caller owns the result.
EvalWorkspaceHead* new_workspace() {
  const JobStages& stages = job_stages();
  return stages.make_workspace ? stages.make_workspace() : new EvalWorkspaceHead();
}

// A plain record of the batch program's member jobs made without windows.
class MemberRecord : public JobRecord {};

// Guards g_jobs, which is changed by constructors and destructors and read by live_jobs and
// close_all_jobs. The list holds plain pointers and owns none of the jobs.
std::mutex g_jobs_mutex;
std::vector<PDEThread*> g_jobs;

void add_job(PDEThread* job) {
  std::lock_guard<std::mutex> lock(g_jobs_mutex);
  g_jobs.push_back(job);
}

void remove_job(PDEThread* job) {
  std::lock_guard<std::mutex> lock(g_jobs_mutex);
  g_jobs.erase(std::remove(g_jobs.begin(), g_jobs.end(), job), g_jobs.end());
}

}  // namespace

const char* job_state_name(int32_t state) {
  if (state < 0 || state > PDEBatchrun) return nullptr;
  // The table is indexed by the state number, so its order and length must follow the state values
  // up to PDEBatchrun. State 3 has no name and gives null just like a number out of range; callers
  // have to test for it.
  return kStateNames[state];
}

int live_jobs() {
  std::lock_guard<std::mutex> lock(g_jobs_mutex);
  return static_cast<int>(g_jobs.size());
}

bool close_all_jobs(int time_limit_ms) {
  std::vector<PDEThread*> jobs;
  {
    std::lock_guard<std::mutex> lock(g_jobs_mutex);
    // Working on a copy lets the lock go before the jobs are signalled, since a job that ends
    // needs the same mutex to leave the list.
    jobs = g_jobs;
  }
  for (PDEThread* job : jobs) {
    // The request is stored before the semaphore is posted, so an idle job that wakes finds it
    // already there.
    job->control.store(kControlClose);
    if (job->state.load() == PDEIdle) job->idle_sem.post("close_all_jobs");
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(time_limit_ms);
  TaskList& tasks = task_list();
  while (live_jobs() > 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Queued tasks have to run while waiting: jobs are destroyed on the main thread, and a job
    // leaves the list in its destructor. Sleeping without this could wait for jobs that cannot
    // finish. When the time limit passes, false is returned with jobs still alive.
    tasks.run_all(0);
    sleep_ms(1);
  }
  tasks.run_all(0);
  return true;
}

int free_registry_slots() {
  Locker lock(registry_mutex(), "free_registry_slots", -1);
  int count = registry_slot_count();
  // Slots beyond the count are free, and so are those below it whose thread id is 0. With 10
  // slots, a count of 6 and two empty ones among 1 to 5, the result is 4 + 2 = 6. Slot 0 is never
  // counted as free.
  int free = kRegistrySlots - count;
  for (int s = 1; s < count; ++s) {
    if (registry_thread_id(s) == 0) ++free;
  }
  return free;
}

ThreadVectorSet::~ThreadVectorSet() {
  history_times.release();
  framecounts.release();
  keys.release();
  abscissas.Release(true);
  samples.Release(true);
}

PDEThread::PDEThread(const char* name, uint8_t batch_flag, JobRecord* item)
    : BThread(::debug_file(), ::debug_file()) {
  domain_review = 0;
  batch_member = batch_flag;
  batch_delay = 1;
  stage = 0;
  error_count = 0;
  solve_faults = 0;
  solve_fault_texts.clear();
  thread_count = 1;
  state.store(PDEStart);
  page_item = item;
  if (item) item->job_thread = this;

  context()->eval_workspace = new_workspace();
  // Listed before the debug file is opened, so a job that fails to start is also taken out by its
  // destructor.
  add_job(this);

  const JobStages& stages = job_stages();
  if (item) item->consolidate_output = stages.consolidate_output && stages.consolidate_output();
  setpdename(name ? name : "");

  // The name is built in a growing string: a long script path must not
  // overflow a fixed buffer.
  BString path;
  path.assign(script_folder);
  if (item && item->consolidate_output) path.append(item->output_folder);
  path.append(script_name);
  path.append_cstr("_debug.txt");
  debug_file = fopen(path.c_str(), "w");
  if (!debug_file) {
    BString text;
    text.join("Failed to open file ", path.c_str(), "!");
    text.append_cstr("\n\nFolder is not writable or file is locked. Exiting.");
    box("Error", text.c_str(), 2);
    // Failure is reported by a flag, not an exception, so that create can delete the finished
    // object and its destructor does the clean-up.
    start_failed = 1;
    return;
  }
  debug_name.assign(path);
  context()->debug_file = debug_file;
  context()->trace_file = debug_file;
  fprintf(debug_file, "START JOB %s\n", script_name.c_str());
  if (!batch_member) {
    printf("START  %s\n", script_name.c_str());
    fflush(stdout);
  }

  set_log_start_time(GlobalData::clock_ms());
  // Starting comes last because run enters the state machine at once and relies on the members set
  // above.
  if (start() != 0) {
    start_failed = 1;
    return;
  }
  started_sem.wait("PDEThread::constructor");
}

PDEThread* PDEThread::create(const char* name, uint8_t batch_flag, JobRecord* item) {
  auto too_many = [&] {
    try {
      window_services().askok(item, nullptr, "Too Many Threads.  Close some jobs.", 1);
    } catch (RTException& e) {
      e.report(::log_file(), "PDEThread::create");
    }
    return static_cast<PDEThread*>(nullptr);
  };
  if (free_registry_slots() == 0) return too_many();
  PDEThread* job = nullptr;
  try {
    job = new PDEThread(name, batch_flag, item);
  } catch (RTException&) {
    // A second look at the registry separates two causes: if the last slot was taken since the
    // first check, the user gets the message and null is returned; any other failure is passed on.
    if (free_registry_slots() == 0) return too_many();
    throw;
  }
  if (job->start_failed) {
    if (item) item->job_thread = nullptr;
    delete job;
    return nullptr;
  }
  return job;
}

PDEThread::~PDEThread() {
  KX_TRACE_DTOR("PDEThread::Destruct");
  if (current_thread_index(-1) != kGuiThreadSlot) {
    write_log("Call PDEThread::Destruct from wrong thread!\n");
  }
  // The loop uses the members: it must have ended before they go.
  wait();
  remove_job(this);

  if (workers) {
    // The pool goes before the problem, because its workers' workspaces are bound to the problem
    // slot.
    delete workers;
    workers = nullptr;
  }
  if (problem) delete_problem();
  if (graphics_file.state() == 2 || graphics_file.state() == 4) {
    // An exception must not leave a destructor, so a failed close is written to the log and the
    // clean-up goes on.
    try {
      graphics_file.close_write();
    } catch (RTException& e) {
      e.report(::log_file(), "PDEThread::Destruct");
    }
  }

  if (log_file && owns_log_) fclose(log_file);
  log_file = nullptr;
  if (debug_file) {
    if (fflush(debug_file) != 0) {
      BString text;
      text.join("Flush(dbf) failed: ", strerror(errno), "");
      box(nullptr, text.c_str(), 1);
    } else {
      long length = ftell(debug_file);
      fclose(debug_file);
      if (length == 0) remove(debug_name.c_str());
    }
    debug_file = nullptr;
    // The context held the same file pointer as debug_file, so it is turned back to the program's
    // debug file for any output that follows.
    context()->debug_file = ::debug_file();
    context()->trace_file = ::debug_file();
  }
  // Cleared only if it still names this job, since the parent may have moved on to another member.
  if (parent && parent->child.load() == this) parent->child.store(nullptr);
  if (page_item && page_item->job_thread == this) page_item->job_thread = nullptr;

  delete context()->eval_workspace;
  context()->eval_workspace = nullptr;
}

void PDEThread::run() {
  KX_TRACE_THREAD("PDEThread::run", slot());
  state_machine();
}

bool PDEThread::exit_when_done() {
  return global_data().exit_when_done != 0;
}

void PDEThread::nogui_batch_run(const char* name) {
  KX_TRACE("PDEThread::nogui_batch_run");
  // Members are created on the main thread; a call from another thread is handed over through the
  // task list and returns here.
  if (current_thread_index(-1) != kGuiThreadSlot) {
    task_list().call(kTaskBatchRun, const_cast<char*>(name), 0, this, 0, nullptr,
                     "PDEThread::nogui_batch_run");
    return;
  }
  auto* record = new MemberRecord();
  PDEThread* member = nullptr;
  try {
    member = PDEThread::create(name, 1, record);
  } catch (...) {
    delete record;
    throw;
  }
  if (!member) {
    // The user has been told why; the list waits for this member's close,
    // which will never come, so it is woken to go on with the next one.
    delete record;
    idle_sem.post("PDEThread::nogui_batch_run");
    return;
  }
  member->parent = this;
  member->batch_delay = batch_delay;
  child.store(member);
  member->thread_count = thread_count;
  // State and settings are in place before the post, so the member wakes with its parent, thread
  // count and name stage ready. child is stored earlier for the same reason.
  member->state.store(PDENamed);
  member->idle_sem.post("PDEThread::nogui_batch_run");
}

// ---- worker pool ----

void PDEThread::start_workers() {
  if (workers) {
    // Every share ends above 0: each worker keeps its workspace and rebinds.
    workers->parallel_service(servicestartup, &problem, 100, "PDEThread::servicestartup");
    return;
  }
  // At least one worker (a pool of none would silently skip every parallel
  // job), at most the partial-sum slots of the threaded kernels, and never
  // more than the registry has room for.
  int n = std::clamp(thread_count, 1, kMaxWorkers);
  // A thread_count of 0 gives 1 worker, and 4 with two free slots gives 2. With no free slot the
  // result is still 1.
  n = std::max(1, std::min(n, free_registry_slots()));
  workers = new ServiceThreadVector(n, debug_file, log_file ? log_file : debug_file);
  // A share that ends at 0 tells servicestartup to make a new workspace, where the 100 used above
  // keeps the old one.
  workers->parallel_service(servicestartup, &problem, 0, "PDEThread::servicestartup");
}

void PDEThread::stop_workers(const char* label) {
  if (!workers) return;
  try {
    // Runs on the workers because each workspace hangs on its own thread's context. If it throws,
    // the pool is deleted all the same and the exception passed on; the null pointer lets
    // start_workers build a new pool.
    workers->parallel_service(serviceshutdown, &problem, workers->count(), label);
  } catch (...) {
    delete workers;
    workers = nullptr;
    throw;
  }
  delete workers;
  workers = nullptr;
}

void PDEThread::servicestartup(void* data, int, int last, int, int slot) {
  KX_TRACE_THREAD("PDEThread::servicestartup", slot);
  ThreadContext* context = current_thread_context(slot);
  if (last == 0 || !context->eval_workspace) {
    delete context->eval_workspace;
    context->eval_workspace = new_workspace();
  }
  context->allocated_bytes = 0;
  // data is the address of the job's problem slot, not of a problem, so the workspace reads
  // whatever problem the slot holds at the time.
  context->eval_workspace->bind(static_cast<PDEData* const*>(data));
}

void PDEThread::serviceshutdown(void*, int, int, int, int slot) {
  KX_TRACE_THREAD("PDEThread::serviceshutdown", slot);
  ThreadContext* context = current_thread_context(slot);
  delete context->eval_workspace;
  context->eval_workspace = nullptr;
  context->release_matrix_work();
  context->release_complex_matrix_work();
  if (context->nurbs_workspace) context->release_nurbs_work();
}

// ---- helpers ----

void PDEThread::delete_problem() {
  PDEData* old = problem;
  // Emptied before the delete, so anything reading the slot through the handle during destruction
  // finds null and not a half-destroyed problem.
  problem = nullptr;
  // The job's workspace must not keep reaching a problem that is gone; the
  // slot stays its handle.
  delete old;
}

void PDEThread::clear_restart() {
  if (problem) problem->restart_request = problem->autotransfer = 0;
}

// A dialog that throws is written to a log instead, which lets the constructor and destructor call
// this without an exception escaping from it.
void PDEThread::box(const char* title, const char* text, int kind) {
  try {
    window_services().askok(page_item, title, text, kind);
  } catch (RTException& e) {
    e.report(debug_file ? debug_file : ::log_file(), "PDEThread");
  }
}

void PDEThread::tab_mode(int mode) {
  window_services().editmode(page_item, mode);
}

void PDEThread::log_state_name(int32_t s) {
  const char* name = job_state_name(s);
  if (!name || !ms_timing()) return;
  char line[32];
  snprintf(line, sizeof line, "%s\n", name);
  log_line(line);
}

void PDEThread::write_banner() {
  if (!debug_file) return;
  static const char kRule[] = "================================================================";
  BTime now(0);
  BString stamp;
  now.stamp_text(stamp);
  GlobalData& g = global_data();
  fprintf(debug_file, "\n%s\n", kRule);
  fprintf(debug_file, "===  %s  %s\n", g.title.c_str(), g.notice.c_str());
  fprintf(debug_file, "===  %s%s%s %s\n", script_folder.c_str(), script_name.c_str(),
          script_ext.c_str(), stamp.c_str());
  fprintf(debug_file, "%s\n", kRule);
}
