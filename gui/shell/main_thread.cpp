#include "gui/shell/main_thread.h"

#include <wx/app.h>

#include "base/thread_context.h"
#include "control/task_list.h"

namespace {

// Under the queue's lock: the toolkit's wake-up only adds an idle source,
// which any thread may do.
void wake_idle() {
  if (wxTheApp) wxWakeUpIdle();
}

}  // namespace

bool on_main_thread() { return is_current_thread(kGuiThreadSlot); }

void main_thread_call(int32_t code, void* object1, int32_t number, void* object2, int32_t extra,
                      void* data, const char* label) {
  task_list().call(code, object1, number, object2, extra, data, label);
}

void main_thread_post(int32_t code, void* object1, int32_t number, void* object2, int32_t extra,
                      void* data) {
  task_list().post(code, object1, number, object2, extra, data);
}

void install_main_thread_bridge() { task_list().set_idle_wake(wake_idle); }

void run_main_thread_tasks() {
  check_gui_thread("run_main_thread_tasks");
  task_list().run_all(kGuiThreadSlot);
}
