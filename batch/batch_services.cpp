/*
 * Answers the engine's window services on a console and runs work handed over by job threads on
 * the main thread. Such work is packed into a task record, and the handler that
 * register_batch_tasks installs under the same number unpacks it with unchecked casts, so sender
 * and handler must agree on what each slot holds. Requests sent with call wait for their handler,
 * while the close of a job is only posted. Questions and notices go to Dialog, and the pane and
 * panel services do nothing. The handlers must be in place before the first task is sent.
 */
#include "batch/batch_services.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/bfile.h"
#include "base/bstring.h"
#include "base/log.h"
#include "base/platform.h"
#include "base/rt_exception.h"
#include "base/text_file.h"
#include "base/text_loc.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "batch/console_dialog.h"
#include "batch/page_item.h"
#include "control/global_data.h"
#include "control/job_record.h"
#include "control/job_stages.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/task_list.h"
#include "drawing/drawing.h"
#include "drawing/page_list.h"
#include "script/pde_loop_actions.h"

namespace {

// ---- task handlers (main thread) ----

void task_write_lists(TaskRecord& t) {
  // The casts mirror drawing_write_task: drawing in object1, stream in object2, plot number in
  // number.
  static_cast<Drawing*>(t.object1)->write_lists(*static_cast<BFile*>(t.object2), t.number);
}

// Here object1 is the member's name and object2 the list job. A child that is still null after the
// start means that no member is running.
void task_batch_run(TaskRecord& t) {
  auto* list_job = static_cast<PDEThread*>(t.object2);
  list_job->nogui_batch_run(static_cast<const char*>(t.object1));
  // A member that could not start has been reported and skipped; the run
  // did not do all it was asked to.
  if (!list_job->child.load()) mark_program_failed();
}

// Ends a job posted by closejob. The order matters: wait for the thread, settle its outcome, free
// it, then wake the parent.
void task_destroy_job(TaskRecord& t) {
  auto* job = static_cast<PDEThread*>(t.object1);
  // Both pointers are copied now because the job may not be read once it has been deleted below.
  PDEThread* parent = job->parent;
  JobRecord* record = job->page_item;
  job->wait();
  settle_job(job);
  if (auto* item = dynamic_cast<PageItem*>(record)) {
    delete item;  // deletes the job thread too
  } else {
    // A BATCH member's record, made by the job thread's own member start.
    delete job;
    delete record;
  }
  // Posted after the deletes, so a list job woken by it finds its member already destroyed.
  if (parent) parent->idle_sem.post("TaskList::one_task::DESTRUCTPDE");
  // Only the absence of page items clears the flag: a BATCH member that ends while its list job's
  // item remains leaves the program running.
  if (!first_page_item()) global_data().running.store(0);
}

void task_key_poll(TaskRecord& t) {
  char* key = static_cast<char*>(t.object1);
  *key = 0;
  // getchar would block the main thread, so it is reached only when a key is reported. With no
  // key, or at the end of the input, the requester reads 0.
  if (Platform::key_pressed()) {
    int c = getchar();
    if (c != EOF) *key = static_cast<char>(c);
  }
}

void task_swap(TaskRecord& t) { static_cast<PageList*>(t.object1)->swap_lists(); }
void task_merge(TaskRecord& t) { static_cast<PageList*>(t.object1)->merge_lists(); }
void task_destruct(TaskRecord& t) { static_cast<PageList*>(t.object1)->destruct(); }

// A number request keeps the value its requester stored (its default).
void task_export_vector(TaskRecord& t) {
  // The name is in object2, the format in number, and extra holds both widths packed as
  // drawing_export_task describes.
  static_cast<Drawing*>(t.object1)
      ->export_vector(*static_cast<const BString*>(t.object2), t.number, (t.extra >> 8) & 0xFFFF,
                      t.extra & 0xFF);
}

}  // namespace

// Numbers 37 and 40 are written out again in closejob and console_interrupt_poll; a change here
// must be made there too, or the task reaches the wrong handler or none.
void register_batch_tasks() {
  TaskList& tasks = task_list();
  tasks.set_task_handler(kTaskWriteLists, task_write_lists);
  tasks.set_task_handler(kTaskBatchRun, task_batch_run);
  tasks.set_task_handler(37, task_destroy_job);
  tasks.set_task_handler(40, task_key_poll);
  tasks.set_task_handler(kTaskSwapLists, task_swap);
  tasks.set_task_handler(kTaskMergeLists, task_merge);
  tasks.set_task_handler(kTaskDestructLists, task_destruct);
  tasks.set_task_handler(kTaskGetDouble, askuser_batch_answer);
  tasks.set_task_handler(kTaskExportVector, task_export_vector);
  tasks.post_each_push(true);
}

// ---- services ----

bool BatchServices::is_batch() const { return true; }

void BatchServices::drawing_page_task(int code, PageList* pages, const char* wait_name) {
  task_list().call(code, pages, 0, nullptr, 0, nullptr, wait_name);
}

// The stream is passed by pointer, not handed over: the call waits for the handler, so the caller
// must keep it open only until this returns.
void BatchServices::drawing_write_task(Drawing* drawing, BFile* stream, int plot_number) {
  task_list().call(kTaskWriteLists, drawing, plot_number, stream, 0, nullptr,
                   "Drawing::writeplot");
}

void BatchServices::drawing_export_task(Drawing* drawing, int format, const BString& name,
                                        int packed_width) {
  // Undoes width * 256 + pen width. A width of 1024 with pen 2 arrives as 262146: shifted right by
  // 8 it gives 1024, and the low byte gives 2. A pen width above 255 would spill into the width.
  drawing->export_vector(name, format, (packed_width >> 8) & 0xFFFF, packed_width & 0xFF);
}

void BatchServices::drawing_redraw_pane(PDEPanel*, int) {}
void BatchServices::drawing_set_rotatable(PDEPanel*, int, int) {}
void BatchServices::drawing_explode(PDEPanel*, int) {}
int BatchServices::drawing_window_pane(PlotWindow*) { return 0; }
void BatchServices::drawing_bind_window(PlotWindow*, PageList**) {}
void BatchServices::drawing_update_window(PlotWindow*) {}
void BatchServices::drawing_set_window_mode(PlotWindow*, int) {}
void BatchServices::drawing_export_window(PlotWindow*, const BString&, int, int, int) {}
void BatchServices::drawing_ask_ok(const char* title, const char* message) {
  Dialog::askok(title, message);
}

void BatchServices::editmode(JobRecord*, int) {}
void BatchServices::activetab(JobRecord*, bool) {}
void BatchServices::setbuttonstate(int, int) {}
void BatchServices::clearplotpanel(JobRecord*, int) {}

// Marks the job failed before printing, whether or not a location is known. A null item, or one
// without a job thread, still gets its message printed.
void BatchServices::catch_parserror(JobRecord* item, const TextLoc* where, const char* message) {
  if (item && item->job_thread) mark_job_failed(item->job_thread);
  FILE* out = console_out();
  if (where && where->file) {
    // The place goes with the message: the console line, the console log
    // and the job's debug file all name it.
    // An error in an include or table file names that file; the script's
    // own errors keep the short form.
    const BString& file = where->file->name();
    const bool elsewhere = item && item->job_thread && !file.empty() &&
                           file.compare(item->job_thread->script_path) != 0;
    // Two 32-bit numbers of at most 11 characters and the fixed words need 33 bytes with the
    // terminator, so nothing is cut.
    char numbers[64];
    snprintf(numbers, sizeof numbers, "Line %d Col %d", where->start_line, where->start_column);
    std::string text(numbers);
    if (elsewhere) text.append(" in file ").append(file.c_str());
    text.append(": ");
    // Points into text, which must not change while place is in use.
    const char* place = text.c_str();
    fprintf(out, "***** %s%s\n", place, message ? message : "");
    write_log("%s%s\n", place, message ? message : "");
    // The debug file belongs to the calling thread's context, not to item.
    FILE* debug = current_thread_context(-1)->debug_file;
    if (debug) fprintf(debug, "%s%s\n", place, message ? message : "");
  } else {
    fprintf(out, "***** %s\n", message ? message : "");
  }
  fflush(out);
}

// Must not wait: a job closing itself would block here while task_destroy_job waits for that same
// thread to end.
void BatchServices::closejob(JobRecord*, PDEThread* job) {
  task_list().post(37, job, 0, nullptr, 0, nullptr);
}

// Nothing to do, since task_destroy_job clears the running flag with the last page item.
void BatchServices::autoquit() {}

void BatchServices::batch_run(const char* member, PDEThread* list_job) {
  FILE* out = console_out();
  fprintf(out, "--START-- %s\n", member ? member : "");
  // Flushed before the member starts, so this line comes ahead of the member's own output.
  fflush(out);
  list_job->nogui_batch_run(member);
}

// Kinds 2 and 4 only print and return; the others, 1 and 3 included, wait for an answer unless the
// run is silent.
void BatchServices::askok(JobRecord*, const char* title, const char* text, int kind) {
  if (!title) title = global_data().product_name.c_str();
  switch (kind) {
    case 4:
      Dialog::haltdlg(title, text);
      break;
    case 2:
      Dialog::warndlg(title, text);
      break;
    default:
      Dialog::askok(title, text);
      break;
  }
}

bool BatchServices::askyesno(JobRecord*, const char* title, const char* text, bool yes_default,
                             int) {
  if (!title) title = global_data().product_name.c_str();
  return Dialog::askyesno(title, text, yes_default);
}

void BatchServices::pause_quit(JobRecord*, const char* title, const char* message) {
  Dialog::pause_quit(title, message);
}

void BatchServices::progress_start(JobRecord*, const char*, int) {}
void BatchServices::progress_increment(JobRecord*, int) {}
void BatchServices::progress_start_percent(JobRecord*, const char*, int) {}
void BatchServices::progress_idle(JobRecord*) {}
// Returns 0 for every row, so a caller that keeps the result as its row number just asks for a new
// row again, which does nothing here.
int BatchServices::report_text(JobRecord*, int, const char*, const char*, bool) { return 0; }
void BatchServices::node_status_reset(JobRecord*, int) {}
void BatchServices::node_status_push(JobRecord*, int, double) {}
void BatchServices::node_status_sync(JobRecord*) {}
void BatchServices::conv_status_start(JobRecord*, int, double) {}
void BatchServices::error_status_start(JobRecord*, int, double, double) {}
void BatchServices::error_status_start_timed(JobRecord*, int, double, double, double, double) {}
void BatchServices::time_status_start(JobRecord*, int) {}
void BatchServices::status_plot_push(JobRecord*, int, int, double) {}
void BatchServices::status_plot_sync(JobRecord*, int) {}
void BatchServices::status_plot_rename(JobRecord*, int, const char*) {}

// Runs on the job thread and has the main thread read at most one key per poll. A key other than q
// or Q is consumed and dropped.
void BatchServices::console_interrupt_poll(PDEData* problem) {
  KX_TRACE("PDEData::test_interrupt");
  if (!problem || !problem->job) return;
  if (global_data().silent || !isatty(STDIN_FILENO)) return;
  PDEThread* job = problem->job;
  char key = 0;
  // The handler writes through the address of a local, so this has to be a waiting call; a posted
  // task could write after the function had returned.
  task_list().call(40, &key, 0, nullptr, 0, nullptr, "test_interrupt");
  if (key != 'q' && key != 'Q') return;
  bool stop_list = false;
  if (!ask_terminate(console_in(), console_out(), job->script_name.c_str(), job->batch_member,
                     stop_list)) {
    return;
  }
  // Set before the throw, which leaves this function at once; the list job then has its stop mark
  // when the member ends.
  if (stop_list && job->parent) job->parent->stop_batch.store(1);
  job->log_line("User Interrupt");
  throw RTException(RTException::stop_close, nullptr, nullptr);
}

// The leading :: picks the free function; without it the method would call itself.
void BatchServices::console_tick(PDEData& problem) { ::console_tick(problem); }
void BatchServices::console_text(const char* text) {
  FILE* out = console_out();
  // fputs rather than a printf call, so percent signs in the text are printed as they stand.
  std::fputs(text ? text : "", out);
  std::fflush(out);
}
void BatchServices::attach_problem(JobRecord*, PDEData*) {}

void BatchServices::set_editor_font(const char*, int, int, int) {}
// False tells the caller to ignore the arguments, which are left unchanged.
bool BatchServices::get_editor_font(int&, int&, int&, BString&) { return false; }
void BatchServices::create_plot_panel(PDEData&, int, int) {}
void BatchServices::set_pane_plot(PDEData&, int, Plot*) {}
void BatchServices::display_panes(PDEData&, const uint16_t*, int) {}
void BatchServices::set_pane_caption(PDEData&, int, const char*) {}
void BatchServices::create_status_drawings(PDEData&) {}
void BatchServices::resize_side_panel(PDEData&, int, int) {}

void BatchServices::clear_report(JobRecord*, int, bool) {}
