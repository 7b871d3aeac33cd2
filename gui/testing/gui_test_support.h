// Helpers of the in-process tests of the window parts. The test main has
// started the toolkit (wxEntryStart) on an X display and made an event loop
// active, so windows can be created, shown and driven; these helpers run
// what a real event loop would run while a test waits.
#pragma once

#include <wx/modalhook.h>
#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

class wxButton;

// Runs the toolkit's pending events, idle processing and the main thread's
// task queue until done() holds; false after limit_ms.
bool pump_gui_until(const std::function<bool()>& done, int limit_ms = 10000);
// The same for ms milliseconds.
void pump_gui_for(int ms);

// The top-level windows now alive (shown or not), oldest first.
std::vector<wxWindow*> top_level_windows();
// The first top-level window with this title, or null.
wxWindow* find_top_level(const wxString& title);
// The first button below root with this label, or null.
wxButton* find_button(wxWindow* root, const wxString& label);
// The label texts of the static texts below root, in creation order.
std::vector<wxString> static_texts(wxWindow* root);
// Sends the button's click event, as a press would.
void press_button(wxButton* button);

// While alive, any modal dialog is a test failure: it is answered with
// wxID_CANCEL at once, without being shown, and its title noted.
class NoModalDialogs : public wxModalDialogHook {
 public:
  NoModalDialogs() { Register(); }
  ~NoModalDialogs() override { Unregister(); }
  const std::vector<wxString>& seen() const { return seen_; }

 protected:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog*) override {}

 private:
  std::vector<wxString> seen_;
};

// The fresh HOME the test main made for this process.
const std::string& test_home();
