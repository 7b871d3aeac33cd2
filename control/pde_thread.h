// PDEThread: the job thread. One per job (a notebook tab, or one script of a
// batch run). It waits idle until the main thread tells it to run, then takes
// the script through the run stages (parse, grid, analyse, solve, final
// plots, next stage, done) under its state machine, owns the problem object
// of the run and the run's worker pool, and turns every failure into the
// next state and a message.
//
// Order of calls (main thread): PDEThread::create (or the constructor, then
// test start_failed); to run, store domain_review, set state to PDENamed,
// clear control and post idle_sem; to pause store 1 into control, to close
// store 3 (and post idle_sem when the job is idle), to stop store the stop
// category into the problem's interrupt code and 4 into control. The job
// ends through PDEClose, which queues the close of its tab: the main thread
// then waits for the thread and deletes it (on the main thread).
//
// The stages themselves are reached through the stage table
// (control/job_stages.h). Window operations go through the window services
// (base/window_services.h), which carry them to the main thread.
//
// Never copied or moved: the problem handle is the address of `problem`.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/bfile.h"
#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "base/bthread.h"
#include "base/btime.h"
#include "base/locks.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "control/pde_data_fwd.h"
#include "control/optimizer_record.h"
#include "numerics/rantable.h"

class JobRecord;
class ServiceThreadVector;

// Job states (the state word).
enum JobState : int32_t {
  PDEStart = 0,
  PDEIdle = 1,
  PDENamed = 2,
  PDEDefined = 4,
  PDEParsed = 5,
  PDEGridded = 6,
  PDEAnalyzed = 7,
  PDESolved = 8,
  PDEEndStage = 9,
  PDEDone = 10,
  PDEStop = 11,
  PDEClose = 12,
  PDEExit = 13,
  PDEBatchrun = 14,
};

// The name of a state ("PDEStart" .. "PDEBatchrun"); null for 3 and values
// above 14.
const char* job_state_name(int32_t state);

// Control word values.
enum JobControl : int32_t {
  kControlRun = 0,
  kControlPause = 1,
  kControlStop = 2,
  kControlClose = 3,
  kControlDone = 4,
  kControlTaken = 5,  // the interrupt poll turned a close or done into an exception
};

// The job's four work vectors (the history-plot store of the plots).
struct ThreadVectorSet {
  DVector2 samples;
  DVector2 abscissas;
  LVector keys;
  LVector framecounts;
  // The times of the time-sampled histories, which share them.
  DVector history_times{"historytimes"};
  ~ThreadVectorSet();
};

class PDEThread : public BThread {
 public:
  // The window command that stops a BATCH list.
  static constexpr int kStopBatchCommand = 1041;
  static constexpr int kMaxWorkers = 128;

  // Takes a registry slot (throws the registry's category-1 error when none
  // is free: PDEThread::create reports that case), opens the job's debug
  // file and starts the thread; returns when the job is idle. When the
  // debug file cannot be opened, shows the warning, sets start_failed and
  // starts nothing. Main thread.
  PDEThread(const char* script_name, uint8_t batch_flag, JobRecord* item);
  // Main thread only ("PDEThread::Destruct"): the thread has ended. Flushes
  // and closes the debug file (deleted when empty), unlinks from the BATCH
  // parent, frees the evaluation workspace.
  ~PDEThread() override;
  PDEThread(const PDEThread&) = delete;
  PDEThread& operator=(const PDEThread&) = delete;

  // The creator's form: a started job, or null after the user was told why
  // it could not start ("Too Many Threads.  Close some jobs." when no
  // registry slot is free; the debug-file warning). Main thread.
  static PDEThread* create(const char* script_name, uint8_t batch_flag, JobRecord* item);

  // Thread entry: runs the state machine.
  void run() override;
  // The job loop; returns in PDEExit (or at once after an unknown exception).
  void state_machine();

  // Starts one BATCH member job without windows: on the main thread it
  // creates the member's page item and thread (parent this, child the
  // member, same thread count, state PDENamed) and wakes it; off the main
  // thread it asks the main thread to do so and waits.
  void nogui_batch_run(const char* script_name);

  // Worker-pool callbacks, run once on every worker (data = &problem).
  static void servicestartup(void* data, int first, int last, int worker, int slot);
  static void serviceshutdown(void* data, int first, int last, int worker, int slot);

  // ---- job file names and run log (control/job_files.cpp) ----
  // Fills the file names from the script path.
  void setpdename(const char* path);
  // Opens (a batch member borrows its parent's) the run log and writes its
  // header; category-1 error when it cannot be created.
  void open_logfile();
  // One run-log line: " +" wall "| " CPU "| " text. Returns 0.
  int log_elapsed_time(const char* text);
  // The text as one run-log line (line breaks become blanks).
  void log_line(const char* text);
  // "\n %s Time:%s  Elapsed Time:%s\n".
  void log_summary(const char* word);
  // True when the file exists; its full path in result.
  bool find_file(const char* name, BString& result);
  // Bytes counted for the job (and its workers), in KiB; fold moves the
  // workers' counts into the job's.
  int64_t memory_kib(bool fold);
  int64_t memory_peak_mib();

  // The job's page item.
  JobRecord* item() const { return page_item; }
  // Whether the -X, -Q or -S switch asked the program to exit when done.
  static bool exit_when_done();

  // ---- fields ----
  uint8_t domain_review = 0;
  uint8_t batch_member = 0;
  uint8_t batch_list = 0;
  // Members of this job's BATCH list that were missing and left out: the
  // list did not run all it named. Written and read by the job thread.
  int32_t batch_missing = 0;
  std::atomic<uint8_t> stop_batch{0};
  uint8_t optimize = 0;
  uint8_t start_failed = 0;
  int32_t batch_delay = 1;
  ControlWord control{0};
  std::atomic<int32_t> savedcontrol{0};  // kept by the main thread while it closes all jobs
  int32_t stage = 0;
  int32_t error_count = 0;
  // Solve faults of the run (every stage's problem object adds to it) and
  // the texts already shown, each shown once. Job thread only.
  int32_t solve_faults = 0;
  std::vector<std::string> solve_fault_texts;
  // Set when the close itself failed (its close stage, or a fault while
  // the problem object was freed): the run did not end cleanly. Written by
  // the job thread in its close, read by the main thread after joining it.
  uint8_t close_failed = 0;
  // Set when an export could not write its file: the run did not give
  // everything it was asked for. Written by the job thread, read by the
  // main thread after joining it.
  std::atomic<uint8_t> export_failed{0};
  int32_t thread_count = 1;
  int64_t run_mark_ms = 0;
  int64_t wall_start_ms = 0;
  int64_t cpu_start_ms = 0;
  std::atomic<int64_t> elapsed_wall_ms{0};
  std::atomic<int64_t> elapsed_cpu_ms{0};
  BTime log_start_time;
  BTime summary_time;
  std::atomic<int32_t> state{PDEStart};
  PDEThread* parent = nullptr;
  std::atomic<PDEThread*> child{nullptr};
  JobRecord* page_item = nullptr;
  PDEData* problem = nullptr;              // owned
  FILE* log_file = nullptr;                // the run log; a member borrows its parent's
  ServiceThreadVector* workers = nullptr;  // owned, one run
  BTime header_time;
  BString script_path;
  BString script_folder;  // ends in "/"
  BString script_name;
  BString script_ext;
  BString graphics_name;
  BString log_name;
  BString debug_name;
  BFile graphics_file;
  BSemaphore started_sem;
  BSemaphore idle_sem;
  BStringVector batch_members;
  ThreadVectorSet vectors;
  BMutex close_mutex;
  BMutex log_mutex;
  RANTABLE random;
  OptimizerRecord optimizer;

  // The job's debug file (null when it could not be opened).
  FILE* debug_file = nullptr;

 private:
  // The run log was opened by this job (not borrowed from a BATCH parent).
  bool owns_log_ = false;

  // One pass of the loop: the control poll, then the state's handler, all
  // inside the failure guard. Returns false when the loop must end at once.
  bool one_pass();
  void dispatch_state();
  // Handlers of the states that do more than call a stage.
  void state_named();
  void state_defined();
  void state_done();
  void state_close();
  // The close's own work (workers, run log, close stage, problem object).
  void close_run();
  // Reports a failure inside the close and marks the job failed.
  void close_failure(const class RTException& e);
  void state_batchrun();
  // The failure table.
  void caught_rtexception(const class RTException& e);
  void caught_int(int value);
  void caught_unknown();
  // Worker pool of the run.
  void start_workers();
  void stop_workers(const char* label);
  // Clears the problem's restart request and its AUTOTRANSFER selection,
  // when there is a problem.
  void clear_restart();
  // Deletes the problem object: the slot is cleared before the object goes.
  void delete_problem();
  void write_banner();
  // The job's page item as the window services' parent.
  void box(const char* title, const char* text, int kind);
  void tab_mode(int mode);
  void log_state_name(int32_t s);
};

// The control poll of the job: test_stop, then the value in force (after a
// pause has ended the word may already hold a close or done request).
int poll_control(ControlWord& control);

// Jobs whose thread object exists.
int live_jobs();
// Program exit, main thread, before the toolkit shuts down: asks every live
// job to close (an idle job is woken; a running one sees the request at its
// next poll) and runs the task queue until every job has been deleted by its
// close, which also ends its worker pool. False when jobs are left after
// time_limit_ms.
bool close_all_jobs(int time_limit_ms);

// Registry slots not taken by any thread object.
int free_registry_slots();

// The millisecond-timing switch (-TM): state names and timing lines in the
// run log. Set by the command line.
void set_ms_timing(bool on);
bool ms_timing();
