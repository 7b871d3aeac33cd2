// ShellServices: the interactive program's window services. The job-tab
// services carry the engine's requests to the notebook on the main thread
// through the task queue (waiting where the engine expects it); the
// dialogs are the program's message boxes. Registered by the application
// object before any job thread starts.
#pragma once

#include <mutex>

#include "base/bstring.h"
#include "base/window_services.h"

class ShellServices : public WindowServices {
 public:
  // ---- problem control ----
  // Task 9, waits; nothing without a tab.
  void editmode(JobRecord* item, int mode) override;
  // Task 31, waits; nothing without a tab.
  void activetab(JobRecord* item, bool active) override;
  // Task 10 with no tab: one main-window command on or off; waits.
  void setbuttonstate(int command, int state) override;
  // Task 8 without waiting: the main thread waits for the thread's end.
  void closejob(JobRecord* item, PDEThread* job) override;
  // Task 11 without waiting.
  void autoquit() override;
  // Task 30, waits.
  void batch_run(const char* member, PDEThread* list_job) override;
  void askok(JobRecord* parent, const char* title, const char* text, int kind) override;
  bool askyesno(JobRecord* parent, const char* title, const char* text, bool yes_default,
                int kind) override;
  void pause_quit(JobRecord* parent, const char* title, const char* message) override;

  // ---- preferences ----
  // The editor font of the preferences file, kept until the editors take
  // it over, so that writing the file keeps it.
  void set_editor_font(const char* face, int size, int weight, int italic) override;
  bool get_editor_font(int& size, int& weight, int& italic, BString& face) override;

 private:
  std::mutex font_lock_;
  bool font_known_ = false;
  BString font_face_;
  int font_size_ = 0, font_weight_ = 0, font_italic_ = 0;
};
