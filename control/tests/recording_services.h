// Window services for the problem-control tests: every call is recorded as
// one line of text, window operations travel through the task queue to the
// test's main thread as they do in the programs, and dialogs answer from a
// script. The test's main thread pumps the queue (pump_until) as the batch
// program's main loop does.
#ifndef KX_CONTROL_TESTS_RECORDING_SERVICES_H
#define KX_CONTROL_TESTS_RECORDING_SERVICES_H

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/bthread.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/window_services.h"
#include "control/job_record.h"
#include "control/pde_thread.h"
#include "control/task_list.h"

class RecordingServices : public WindowServices {
 public:
  RecordingServices() {
    instance() = this;
    set_window_services(this);
    TaskList& tasks = task_list();
    tasks.clear_task_handlers();
    for (int code : {kTaskEditMode, kTaskActiveTab, kTaskSetButtonState, kTaskClearPlotPanel,
                     kTaskCatchParseError, kTaskProgress}) {
      tasks.set_task_handler(code, record_task);
    }
    tasks.set_task_handler(kTaskCloseJob, close_job);
    tasks.set_task_handler(kTaskBatchRun, batch_run_task);
  }
  ~RecordingServices() override {
    task_list().run_all(0);
    task_list().clear_task_handlers();
    set_window_services(nullptr);
    instance() = nullptr;
  }

  bool is_batch() const override { return batch; }
  void console_interrupt_poll(PDEData*) override { add("console_interrupt_poll"); }

  void editmode(JobRecord* item, int mode) override {
    route(kTaskEditMode, item, mode, "editmode " + std::to_string(mode));
  }
  void activetab(JobRecord* item, bool active) override {
    route(kTaskActiveTab, item, active, std::string("activetab ") + (active ? "1" : "0"));
  }
  void setbuttonstate(int command, int state) override {
    route(kTaskSetButtonState, nullptr, command,
          "setbuttonstate " + std::to_string(command) + " " + std::to_string(state));
  }
  void clearplotpanel(JobRecord* item, int flag) override {
    route(kTaskClearPlotPanel, item, flag, "clearplotpanel " + std::to_string(flag));
  }
  void catch_parserror(JobRecord* item, const TextLoc*, const char* message) override {
    route(kTaskCatchParseError, item, 0, std::string("catch_parserror ") + message);
  }
  void closejob(JobRecord* item, PDEThread* job) override {
    task_list().post(kTaskCloseJob, item, 0, job, 0, nullptr);
  }
  void autoquit() override { add("autoquit"); }
  void batch_run(const char* member, PDEThread* list_job) override {
    add(std::string("batch_run ") + member);
    task_list().call(kTaskBatchRun, const_cast<char*>(member), 0, list_job, 0, nullptr,
                     "batch_run");
  }
  void askok(JobRecord*, const char* title, const char* text, int kind) override {
    add("askok " + std::to_string(kind) + " [" + (title ? title : "(product)") + "] " + text);
  }
  bool askyesno(JobRecord*, const char* title, const char* text, bool yes_default, int) override {
    add(std::string("askyesno [") + title + "] " + text);
    std::lock_guard<std::mutex> lock(mutex_);
    if (answers_.empty()) return yes_default;
    bool a = answers_.front();
    answers_.pop_front();
    return a;
  }
  void pause_quit(JobRecord*, const char* title, const char* message) override {
    add(std::string("pause_quit [") + title + "] " + message);
    if (edit_on_pause) throw RTException(RTException::stop_quit, nullptr, nullptr);
  }
  void progress_start(JobRecord*, const char* caption, int total) override {
    add(std::string("progress_start ") + caption + " " + std::to_string(total));
  }
  void progress_increment(JobRecord*, int n) override {
    add("progress_increment " + std::to_string(n));
  }
  int report_text(JobRecord*, int row, const char* label, const char* text, bool) override {
    add("report " + std::to_string(row) + " " + (label ? label : "(kept)") + " " + text);
    std::lock_guard<std::mutex> lock(mutex_);
    return row == 0 ? ++rows_ : row;
  }
  void attach_problem(JobRecord*, PDEData*) override { add("attach_problem"); }
  void clear_report(JobRecord*, int row, bool) override {
    add("clear_report " + std::to_string(row));
  }

  // Scripted answers of the yes/no boxes, in order; the default after them.
  void answer(bool yes) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(yes);
  }

  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  bool has(const std::string& line) {
    for (const std::string& l : lines()) {
      if (l == line) return true;
    }
    return false;
  }
  bool has_prefix(const std::string& prefix) {
    for (const std::string& l : lines()) {
      if (l.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }
  int count(const std::string& line) {
    int n = 0;
    for (const std::string& l : lines()) n += (l == line);
    return n;
  }

  // Jobs whose close the main thread has carried out.
  int closed_jobs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }

  bool edit_on_pause = false;
  // Answers as the batch program (parse errors close the job, no member
  // delay, the console's interrupt poll).
  bool batch = false;
  // Whether closed jobs are deleted with their page items.
  bool delete_closed = true;

  static RecordingServices*& instance() {
    static RecordingServices* services = nullptr;
    return services;
  }

 private:
  // On the main thread the operation is recorded at once; elsewhere it goes
  // through the queue and is recorded by the main thread.
  void route(int code, JobRecord* item, int number, const std::string& text) {
    auto* line = new std::string(text);
    task_list().call(code, item, number, line, 0, nullptr, "RecordingServices");
  }
  static void record_task(TaskRecord& task) {
    auto* line = static_cast<std::string*>(task.object2);
    if (current_thread_index(-1) != kGuiThreadSlot) *line += " OFF-MAIN";
    instance()->add(*line);
    delete line;
  }
  static void close_job(TaskRecord& task) {
    auto* job = static_cast<PDEThread*>(task.object2);
    RecordingServices* self = instance();
    self->add("closejob");
    PDEThread* parent = job->parent;
    if (self->delete_closed) {
      JobRecord* item = job->item();
      delete job;
      delete item;
    }
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      ++self->closed_;
    }
    if (parent) parent->idle_sem.post("close_job");
  }
  static void batch_run_task(TaskRecord& task) {
    static_cast<PDEThread*>(task.object2)->nogui_batch_run(static_cast<const char*>(task.object1));
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::deque<bool> answers_;
  int rows_ = 0;
  int closed_ = 0;
};

// Runs the queue on the calling (main) thread until done() holds; false
// after the time limit.
inline bool pump_until(const std::function<bool()>& done, int limit_ms = 20000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    task_list().run_all(0);
    sleep_ms(1);
  }
  task_list().run_all(0);
  return true;
}

// Runs the queue on the calling (main) thread for ms milliseconds.
inline void pump_for(int ms) {
  pump_until([] { return false; }, ms);
}

#endif  // KX_CONTROL_TESTS_RECORDING_SERVICES_H
