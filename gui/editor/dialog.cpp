/*
 * Shows message boxes and brings back the number of the button pressed, whichever thread asks. On
 * the main thread RunDialog runs a modal innerDialog from its own stack; on another thread it
 * queues a task to show the box, sleeps on the record's semaphore, and queues a second task to
 * remove it once answer_with has posted. Both threads share the Dialog record, which must
 * therefore outlive its window. The static helpers check for a silent run first, then build a
 * record and narrow the answer to what their caller expects.
 */
#include "gui/editor/dialog.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>

#include <cstdio>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/task_list.h"
#include "gui/shell/main_thread.h"

namespace {

bool silent() { return global_data().silent != 0; }

void set_text(BString& field, const char* text) { field.assign_cstr(text ? text : ""); }

// Engine texts are in the C library's encoding; one that does not convert
// shows empty rather than garbled.
wxString to_wx(const BString& text) { return wxString(text.c_str(), wxConvLibc); }

wxArtID art_for(int kind) {
  switch (kind) {
    case 2: return wxART_WARNING;
    case 3: return wxART_QUESTION;
    case 4: return wxART_ERROR;
    default: return wxART_INFORMATION;
  }
}

}  // namespace

wxBEGIN_EVENT_TABLE(innerDialog, wxDialog)
  EVT_BUTTON(wxID_YES, innerDialog::yes)
  EVT_BUTTON(wxID_NO, innerDialog::no)
  EVT_BUTTON(wxID_CANCEL, innerDialog::cancel)
  EVT_CLOSE(innerDialog::on_close)
wxEND_EVENT_TABLE()

Dialog::Dialog(wxWindow* parent_window, const char* title_text, const char* message_text, int kind_code,
               const char* first, const char* second, const char* third, bool centred)
    : centre(centred ? 1 : 0), kind(kind_code), parent(parent_window) {
  set_text(title, title_text ? title_text : "Kestrix");
  set_text(message, message_text);
  set_text(label1, first);
  set_text(label2, second);
  set_text(label3, third);
}

Dialog::~Dialog() {
  // The window goes while the record's fields are still alive, because its destructor may store an
  // answer, post the semaphore and clear inner.
  delete inner;
  inner = nullptr;
}

int Dialog::RunDialog(Dialog& d) {
  KX_TRACE("Dialog::RunDialog");
  // Sleeping on the semaphore here would stop the very event loop that has to deliver the click,
  // so the main thread runs the box modally.
  if (on_main_thread()) {
    innerDialog box(&d, true);
    d.answer = box.ShowModal();
    return d.answer;
  }
  // A thread outside the registry has no context of its own to mark.
  int slot = current_thread_index(-1);
  // Set before the box is shown, since abort_boxes_of finds boxes by this number. Slot 0 and
  // unregistered threads both become 0, which it ignores.
  d.owner_slot = slot > 0 ? slot : 0;
  main_thread_call(kTaskInnerDialog, &d, 0, nullptr, 0, nullptr, "Dialog::RunDialog show");
  ThreadContext* self = slot > 0 ? thread_context_at(slot) : nullptr;
  if (self) self->in_dialog = 1;
  d.wait.wait("Dialog::RunDialog");
  // The handler deletes the window on the main thread and clears inner, so a record on this
  // thread's stack has no window left to delete when it goes.
  main_thread_call(kTaskEndInnerDialog, &d, 0, nullptr, 0, nullptr, "Dialog::RunDialog end");
  if (self) self->in_dialog = 0;
  return d.answer;
}

void Dialog::abort() {
  // Reaches modeless boxes only: a modal one is not stored in inner.
  if (inner) inner->abort();
}

void Dialog::askok(wxWindow* parent, const char* title, const char* message, int kind, bool centre) {
  if (silent()) return;
  Dialog d(parent, title, message, kind, "OK", "", "", centre);
  RunDialog(d);
}

void Dialog::warndlg(wxWindow* parent, const char* title, const char* message, bool centre) {
  askok(parent, title, message, 2, centre);
}

void Dialog::haltdlg(wxWindow* parent, const char* title, const char* message, bool centre) {
  askok(parent, title, message, 4, centre);
}

bool Dialog::askyesno(wxWindow* parent, const char* title, const char* message, bool yes_default,
                      int kind, bool centre) {
  if (silent()) return yes_default;
  Dialog d(parent, title, message, kind, "YES", "NO", "", centre);
  // Anything but the first button counts as no, including a box closed by its frame.
  return RunDialog(d) == 1;
}

int Dialog::yesnodlg(wxWindow* parent, const char* title, const char* message, const char* label1,
                     const char* label2, const char* label3, bool centre) {
  if (silent()) return 0;
  Dialog d(parent, title, message, 3, label1, label2, label3, centre);
  int answer = RunDialog(d);
  // A modal box closed without a third button returns wxID_CANCEL, which becomes 3 here. The 0 of
  // a silent run stays distinct from every button, so callers must allow for it.
  return (answer == 1 || answer == 2) ? answer : 3;
}

void Dialog::pause_quit(wxWindow* parent, const char* title, const char* message, bool centre) {
  // Unattended: nobody could press either button, so the run goes on.
  if (silent()) return;
  Dialog d(parent, title, message, 3, "Continue", "Edit", "", centre);
  // Thrown after RunDialog has taken the box down, so nothing stays on the screen while the stack
  // unwinds.
  if (RunDialog(d) == 2) throw RTException(RTException::stop_quit, message, nullptr);
}

Dialog* Dialog::reportdlg(wxWindow* parent, const char* title, const char* text) {
  // On the heap, as the window goes on using the record after this returns. Its owner_slot stays
  // 0, so abort_boxes_of passes it by.
  auto* d = new Dialog(parent, title, text, 1, "", "", "", true);
  if (on_main_thread()) {
    show_modeless_box(d);
  } else {
    main_thread_call(kTaskInnerDialog, d, 0, nullptr, 0, nullptr, "Dialog::reportdlg");
  }
  return d;
}

Dialog* Dialog::waitdlg(wxWindow* parent, const char* title, const char* text) {
  if (on_main_thread()) return nullptr;
  // The caller is not put to sleep: Cancel stores 3 in the record's answer, which the caller can
  // look at while it works.
  auto* d = new Dialog(parent, title, text, 1, "", "", "Cancel", true);
  main_thread_call(kTaskInnerDialog, d, 0, nullptr, 0, nullptr, "Dialog::waitdlg");
  return d;
}

innerDialog::innerDialog(Dialog* rec, bool is_modal) : record(rec), modal(is_modal ? 1 : 0) {
  wxDialog::Create(rec->parent, wxID_ANY, to_wx(rec->title), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE, "dialog");
  // A modeless window is deleted through this pointer. A modal one lives on RunDialog's stack and
  // must not be deleted, so it is left out.
  if (!modal) rec->inner = this;

  auto* outer = new wxBoxSizer(wxVERTICAL);
  auto* row1 = new wxBoxSizer(wxHORIZONTAL);
  auto* row2 = new wxBoxSizer(wxHORIZONTAL);
  row1->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(art_for(rec->kind), wxART_MESSAGE_BOX)),
            0, wxLEFT | wxRIGHT | wxTOP, 10);
  row1->Add(new wxStaticText(this, wxID_ANY, to_wx(rec->message)), 0, wxALL | wxALIGN_CENTER, 5);
  const BString* labels[] = {&rec->label1, &rec->label2, &rec->label3};
  const int ids[] = {wxID_YES, wxID_NO, wxID_CANCEL};
  for (int i = 0; i < 3; ++i) {
    // Ids go by position, not by the number of buttons made: the lone Cancel of waitdlg is still
    // the third and answers 3.
    if (labels[i]->empty()) continue;
    row2->Add(new wxButton(this, ids[i], to_wx(*labels[i])), 0, wxALL | wxALIGN_CENTER, 5);
  }
  outer->Add(row1, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  outer->Add(row2, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  SetSizer(outer);
  // Sized before it is placed, so that centring uses the real size.
  outer->SetSizeHints(this);
  Fit();

  if (rec->centre) {
    Centre(wxBOTH);
  } else {
    CentreOnScreen(wxBOTH);
    if (rec->parent) {
      wxPoint at = GetPosition();
      wxSize size = rec->parent->GetSize();
      // Off the screen's centre by a part of the parent's size: for a parent of 900 by 600, 300 to
      // the right and 120 up.
      Move(at.x + size.x / 3, at.y - size.y / 5);
    }
  }
}

innerDialog::~innerDialog() {
  if (!record) return;
  // A modeless box destroyed unanswered (with its parent window) must not
  // leave its job thread waiting.
  if (!modal) answer_with(3);
  record->inner = nullptr;
}

void innerDialog::answer_with(int32_t value) {
  if (modal) {
    record->answer = value;
    EndModal(value);
    return;
  }
  // Once: the job thread reads the answer after one post, and the box stays
  // until task 47 removes it.
  int32_t unanswered = 0;
  // Only the change from 0 succeeds and posts. After a click on the first button the answer stays
  // 1, and the 3 sent later by the destructor changes nothing and posts nothing.
  if (record->answer.compare_exchange_strong(unanswered, value)) record->wait.post("innerDialog");
}

void innerDialog::yes(wxCommandEvent&) { answer_with(1); }
void innerDialog::no(wxCommandEvent&) { answer_with(2); }
void innerDialog::cancel(wxCommandEvent&) { answer_with(3); }
void innerDialog::abort() { answer_with(3); }

void innerDialog::on_close(wxCloseEvent&) {
  if (modal) {
    if (!record->label3.empty()) {
      answer_with(3);
    } else {
      // Without a third button there is no answer 3 to give; RunDialog stores wxID_CANCEL, which
      // the helpers treat as neither 1 nor 2.
      EndModal(wxID_CANCEL);
    }
    return;
  }
  // A modeless box only hides on its frame's close: its job thread is
  // released as by the last button (the abort answer), never left waiting.
  Hide();
  answer_with(3);
}

void show_modeless_box(Dialog* record) {
  // Not lost on return: the constructor stores the window in the record's inner, through which it
  // is later deleted.
  auto* box = new innerDialog(record, false);
  box->Show(true);
}

void abort_boxes_of(int slot) {
  if (slot <= 0) return;
  for (wxWindow* w : wxTopLevelWindows) {
    auto* box = dynamic_cast<innerDialog*>(w);
    // Aborting answers the box but does not destroy it, so the window list is not changed while it
    // is walked.
    if (box && !box->modal && box->record && box->record->owner_slot == slot) box->abort();
  }
}

bool Get_Double(wxWindow*, double* value, const char* caption, const char* message) {
  check_gui_thread("Get_Double");
  // Unattended: the script's default stands.
  if (silent()) return true;
  char text[80];
  // The accepted default is read back from this text, with six significant digits: 3.14159265 is
  // offered as 3.14159.
  snprintf(text, sizeof text, "%g", *value);
  wxTextEntryDialog entry(nullptr, wxString(message ? message : "", wxConvLibc),
                          wxString(caption ? caption : "", wxConvLibc), text, wxOK);
  for (;;) {
    // The result is not looked at: OK is the only button, and the text alone decides whether to
    // ask again.
    entry.ShowModal();
    double number = 0;
    if (entry.GetValue().ToDouble(&number)) {
      *value = number;
      return true;
    }
  }
}
