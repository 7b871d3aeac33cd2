// Kestrix: the application object of the interactive program Kestrix8.
// OnInit builds the program-wide objects (debug files, preferences, engine
// start-up, main window with its notebook, printing set-up, fonts), reads
// the command line and opens the file named there; OnRun runs the event
// loop (entered again while the run flag stays set); OnExit saves the
// preferences and takes everything down. Main thread only.
//
// An exception that escapes an event handler is caught at that event: it
// is logged and shown in an "Error" box, and the program goes on with the
// next event, so that one failing command never takes the unsaved work of
// every tab with it.
#pragma once

#include <wx/app.h>
#include <wx/cmndata.h>
#include <wx/font.h>

#include <string>

#include "base/bstring.h"

class GlobalData;

class Kestrix : public wxApp {
 public:
  bool OnInit() override;
  int OnRun() override;
  int OnExit() override;
  // Logs and shows what escaped an event handler; the loop goes on.
  bool OnExceptionInMainLoop() override;
  void OnUnhandledException() override;

 private:
  // The exit steps; save: the preferences are written.
  int take_down(bool save);
};

// Inside a catch: logs the exception in flight ("Kestrix::OnRun Caught
// RTException: ..." or "... Caught exception!") and shows it in an "Error"
// box.
void report_current_exception();

// Printing set-up shared by script and plot printing.
extern wxPrintData* print_data;
extern wxPageSetupDialogData* page_setup_data;

// Program-wide fonts (the editor's are in gui/editor/edit_page.h, the
// status plots' in status_plots.h).
extern wxFont pane_title_font;

// The system font with the weight and, when size > 0, the point size.
wxFont make_font(int weight, int size);

// What the command line's file becomes at start-up.
struct CommandLineFile {
  enum Action { kNone, kDrop, kOpen, kMissing };
  Action action = kNone;
  std::string path;  // completed
  int kind = 0;      // for kOpen: 1 script, 2 view, 3 text
};

// Completes the command line's name (the current folder in front of a bare
// name; ".pde" for a missing script, ".pg8" for a missing graphics file
// without a version digit) and decides what to do with it: a drawing or
// mesh (".dxf", ".obj", any case) goes the way of a dropped file. Clears
// the named-file flag for an existing file that is not a script.
CommandLineFile resolve_command_line_file(GlobalData& g, const std::string& name,
                                          const std::string& current_dir);
