// Dialog: the program's message boxes and questions, callable from any
// thread. The window (innerDialog) lives on the main thread only: there the
// box is modal; a job thread has it shown modeless through the task queue
// (task 46 shows it, task 47 removes it) and sleeps on the record's
// semaphore until a button is pressed. Answers go by button position: 1
// first, 2 second, 3 third.
//
// Silent runs (-S), where the main window is never shown and nobody could
// answer: askok returns at once, askyesno gives its default, yesnodlg 0,
// pause_quit continues, and Get_Double keeps the value it was given; none
// makes a window.
#pragma once

#include <wx/dialog.h>

#include <atomic>
#include <cstdint>

#include "base/bstring.h"
#include "base/locks.h"

class innerDialog;
class wxWindow;

class Dialog {
 public:
  // A null title shows "Kestrix"; an empty label makes no button.
  Dialog(wxWindow* parent, const char* title, const char* message, int kind, const char* label1,
         const char* label2, const char* label3, bool centre);
  // Deletes the window still showing the record (main thread then).
  ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // One "OK" button; kind 1 information, 2 warning, 3 question, 4 error.
  static void askok(wxWindow* parent, const char* title, const char* message, int kind = 1,
                    bool centre = false);
  static void warndlg(wxWindow* parent, const char* title, const char* message, bool centre = false);
  static void haltdlg(wxWindow* parent, const char* title, const char* message, bool centre = false);
  // "YES", "NO": true for YES.
  static bool askyesno(wxWindow* parent, const char* title, const char* message, bool yes_default,
                       int kind = 3, bool centre = false);
  // The caller's labels, kind 3: 1 or 2, otherwise 3.
  static int yesnodlg(wxWindow* parent, const char* title, const char* message, const char* label1,
                      const char* label2, const char* label3, bool centre = false);
  // "Continue" returns (so does a frame close); "Edit" throws category 255
  // in the calling thread.
  static void pause_quit(wxWindow* parent, const char* title, const char* message,
                         bool centre = false);
  // Modeless boxes owned by the caller, who deletes the record on the main
  // thread to close them. reportdlg has no button; waitdlg has "Cancel"
  // and is null on the main thread (no box is made there).
  static Dialog* reportdlg(wxWindow* parent, const char* title, const char* text);
  static Dialog* waitdlg(wxWindow* parent, const char* title, const char* text);
  // Shows the record as the calling thread requires and returns the answer.
  static int RunDialog(Dialog& dialog);
  // Answers 3 for the box showing this record (a forced close). Main
  // thread.
  void abort();

  BString title;
  BString message;
  BString label1;
  BString label2;
  BString label3;
  uint8_t centre = 0;
  int32_t kind = 1;
  wxWindow* parent = nullptr;
  innerDialog* inner = nullptr;
  // 0 until answered; a modal box closed by its frame without a Cancel
  // button keeps wxID_CANCEL.
  std::atomic<int32_t> answer{0};
  BSemaphore wait;
  // Registry slot of the job thread waiting on the box (0 on the main
  // thread), so that closing that job can release it.
  int32_t owner_slot = 0;
};

// The window of a Dialog record.
class innerDialog : public wxDialog {
 public:
  innerDialog(Dialog* record, bool modal);
  ~innerDialog() override;

  void yes(wxCommandEvent&);
  void no(wxCommandEvent&);
  void cancel(wxCommandEvent&);
  void abort();

  Dialog* record;
  uint8_t modal;

 private:
  void answer_with(int32_t value);
  void on_close(wxCloseEvent&);
  wxDECLARE_EVENT_TABLE();
};

// Task 46's half (and reportdlg's on the main thread): a modeless box for
// the record, shown. Main thread.
void show_modeless_box(Dialog* record);
// Answers 3 for every unanswered modeless box a thread in slot waits on.
// Main thread.
void abort_boxes_of(int slot);

// The number dialog: the value's "%g" text as the default, asked again
// until the text is a number, which is stored. Main thread. Always true.
bool Get_Double(wxWindow* parent, double* value, const char* caption, const char* message);
