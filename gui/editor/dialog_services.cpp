/*
 * Joins the engine's dialog calls to the Dialog class from both ends. DialogServices passes calls
 * on to Dialog's static helpers, and the task handlers do the window work on the main thread for
 * job threads. The handlers cast untyped task fields, so sender and handler must agree on what
 * each field holds.
 */
#include "gui/editor/dialog_services.h"

#include <wx/app.h>

#include "control/task_list.h"
#include "gui/editor/dialog.h"

namespace {

void show_inner_dialog(TaskRecord& task) { show_modeless_box(static_cast<Dialog*>(task.object1)); }

void end_inner_dialog(TaskRecord& task) {
  auto* record = static_cast<Dialog*>(task.object1);
  // Deletes the window alone: the record belongs to the thread that asked, which still reads its
  // answer.
  delete record->inner;
  record->inner = nullptr;
}

void get_double(TaskRecord& task) {
  // The task carries the number in object1, the caption in object2 and the message in data.
  Get_Double(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, static_cast<double*>(task.object1),
             static_cast<const char*>(task.object2), static_cast<const char*>(task.data));
}

}  // namespace

void DialogServices::askok(JobRecord* parent, const char* title, const char* text, int kind) {
  Dialog::askok(dialog_parent(parent), title, text, kind);
}

bool DialogServices::askyesno(JobRecord* parent, const char* title, const char* text, bool yes_default,
                              int kind) {
  return Dialog::askyesno(dialog_parent(parent), title, text, yes_default, kind);
}

void DialogServices::pause_quit(JobRecord* parent, const char* title, const char* message) {
  Dialog::pause_quit(dialog_parent(parent), title, message);
}

void DialogServices::drawing_ask_ok(const char* title, const char* message) {
  Dialog::askok(nullptr, title, message, 1);
}

wxWindow* DialogServices::dialog_parent(JobRecord*) { return nullptr; }

void register_dialog_tasks() {
  TaskList& tasks = task_list();
  tasks.set_task_handler(kTaskInnerDialog, show_inner_dialog);
  tasks.set_task_handler(kTaskEndInnerDialog, end_inner_dialog);
  tasks.set_task_handler(kTaskGetDouble, get_double);
}
