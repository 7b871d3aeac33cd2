// The dialog group of the window services in the interactive program: the
// engine's boxes shown as Dialog boxes, and the main-thread halves of the
// dialog tasks. The program's window services derive from DialogServices;
// at start-up it calls register_dialog_tasks before any job thread runs.
#pragma once

#include "base/window_services.h"

class wxWindow;

class DialogServices : public WindowServices {
 public:
  void askok(JobRecord* parent, const char* title, const char* text, int kind) override;
  bool askyesno(JobRecord* parent, const char* title, const char* text, bool yes_default,
                int kind) override;
  void pause_quit(JobRecord* parent, const char* title, const char* message) override;
  void drawing_ask_ok(const char* title, const char* message) override;

 protected:
  // The window a job's boxes stand over; none here (centred on the
  // screen). The program's services give the job's window.
  virtual wxWindow* dialog_parent(JobRecord* item);
};

// Tasks 46 (show a modeless box for a job thread), 47 (remove it) and 48
// (the script's number question, through Get_Double over the main window).
void register_dialog_tasks();
