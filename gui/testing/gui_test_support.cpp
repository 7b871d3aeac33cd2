/*
 * Lets a test drive windows without a running main loop. Both waiting helpers work by repeating
 * run_events_once, and the button and text lookups share the recursive walk in collect.
 */
#include "gui/testing/gui_test_support.h"

#include <wx/app.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <chrono>

#include "control/task_list.h"

namespace {

void run_events_once() {
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
    while (loop->Pending()) loop->Dispatch();
  }
  wxTheApp->ProcessPendingEvents();
  wxTheApp->ProcessIdle();
  task_list().run_all(0);
}

template <class T>
void collect(wxWindow* root, std::vector<T*>& out) {
  // Depth first, parent before its children; root itself is not tested. This order decides which
  // of two buttons with the same label find_button returns.
  for (wxWindow* child : root->GetChildren()) {
    if (T* t = dynamic_cast<T*>(child)) out.push_back(t);
    collect(child, out);
  }
}

}  // namespace

bool pump_gui_until(const std::function<bool()>& done, int limit_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  // The condition is tested before the clock, so a result reached in the last pass still counts.
  // The limit is checked between passes and cannot interrupt a slow handler.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    run_events_once();
    wxMilliSleep(1);
  }
  // One more pass handles what was queued as the condition came true.
  run_events_once();
  return true;
}

void pump_gui_for(int ms) {
  pump_gui_until([] { return false; }, ms);
}

std::vector<wxWindow*> top_level_windows() {
  std::vector<wxWindow*> out;
  for (wxWindow* w : wxTopLevelWindows) out.push_back(w);
  return out;
}

wxWindow* find_top_level(const wxString& title) {
  for (wxWindow* w : wxTopLevelWindows) {
    auto* top = dynamic_cast<wxTopLevelWindow*>(w);
    // A destroyed top-level window stays listed until idle processing deletes it.
    if (top && !w->IsBeingDeleted() && top->GetTitle() == title) return w;
  }
  return nullptr;
}

wxButton* find_button(wxWindow* root, const wxString& label) {
  std::vector<wxButton*> buttons;
  collect(root, buttons);
  for (wxButton* b : buttons) {
    if (b->GetLabel() == label) return b;
  }
  return nullptr;
}

std::vector<wxString> static_texts(wxWindow* root) {
  std::vector<wxStaticText*> texts;
  collect(root, texts);
  std::vector<wxString> out;
  for (wxStaticText* t : texts) out.push_back(t->GetLabel());
  return out;
}

void press_button(wxButton* button) {
  // Handlers run before this returns. The button's enabled state is not consulted.
  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

int NoModalDialogs::Enter(wxDialog* dialog) {
  seen_.push_back(dialog->GetTitle());
  // Non-fatal: the test continues with the cancel answer.
  ADD_FAILURE() << "a modal dialog was shown: \"" << dialog->GetTitle().utf8_string() << "\"";
  return wxID_CANCEL;
}
