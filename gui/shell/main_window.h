// MainWindow: the program's single frame. It holds the menu bar, the
// vertical toolbar and a pop-up copy of the Stop menu; the notebook of jobs
// fills its client area. Which commands are enabled follows the selected
// tab's button-state mask (setbuttonstate). The frame's rectangle and the
// recent files live in the preferences and carry over between runs.
//
// Everything here runs on the main thread.
#pragma once

#include <wx/frame.h>
#include <wx/gdicmn.h>

#include <cstdint>

class BString;
class Config;
class wxMenu;
class wxMenuBar;
class wxToolBar;

// Command ids of the main window.
enum MainCommand : int {
  kCmdRunScript = 1001,
  kCmdDomainReview = 1002,
  kCmdShowEditor = 1004,
  kCmdShowPlots = 1005,
  kCmdImportDxf = 1006,
  kCmdImportObj = 1007,
  kCmdNewScript = 1008,
  kCmdOpenFile = 1009,
  kCmdSaveScript = 1010,
  kCmdSaveAs = 1011,
  kCmdSaveCopyAs = 1012,
  kCmdClose = 1013,
  kCmdPrintScript = 1014,
  kCmdFind = 1015,
  kCmdNextFrame = 1016,
  kCmdStopMovie = 1024,
  kCmdViewFile = 1025,
  kCmdStopNow = 1026,
  kCmdPause = 1033,
  kCmdStopTool = 1034,
  kCmdHelp = 1035,
  kCmdPreferences = 1037,
  kCmdAbout = 1038,
  kCmdStopBatch = 1041,
  kCmdFont = 1361,
  kCmdRecentFirst = 1401,
  kCmdRecentLast = 1420,
};

class MainWindow : public wxFrame {
 public:
  // Builds the frame on the display's work area (see window_rect), its
  // menus and its toolbar, and sets main_window.
  MainWindow(const wxRect& area, const wxString& title);
  ~MainWindow() override;

  // Applies a tab's button-state mask to the menus and tools; a mask equal
  // to the last one applied only refreshes the menu bar.
  void setbuttonstate(uint32_t mask);
  // Makes path the newest recent file and rebuilds "Open &Recent".
  void addrecentfile(const BString& path);
  // Appends one item per recent file (newest first, ids from 1401).
  wxMenu* fillrecentmenu(wxMenu* menu);
  wxMenu* buildstopmenu();
  wxMenu* buildeditmenu();

  // The command a shared accelerator reaches: of the two commands bound
  // to Ctrl+Shift+P (Print Preview, Preferences) and to Ctrl+Shift+S (Save
  // As, Stop Movie) the first that is enabled; 0 when neither is, or for
  // any other key.
  int shared_accelerator_target(int key_code, bool control, bool shift) const;

  int stop_menu_pos = -1;
  int edit_menu_pos = -1;
  int16_t thread_slot = 0;
  wxMenuBar* menu_bar = nullptr;
  wxMenu* recent_menu = nullptr;
  wxMenu* import_menu = nullptr;
  wxMenu* file_menu = nullptr;
  wxMenu* edit_menu = nullptr;
  wxMenu* stop_menu = nullptr;
  wxMenu* controls_menu = nullptr;
  wxMenu* view_menu = nullptr;
  wxMenu* help_menu = nullptr;
  wxMenu* popup_stop_menu = nullptr;
  wxToolBar* tool_bar = nullptr;

 private:
  void openrecent(wxCommandEvent& event);
  void closetab(wxCommandEvent& event);
  void printsetup(wxCommandEvent& event);
  void exitmenu(wxCommandEvent& event);
  void exitbutton(wxCloseEvent& event);
  void runscript(wxCommandEvent& event);
  void domainreview(wxCommandEvent& event);
  void showeditor(wxCommandEvent& event);
  void showplots(wxCommandEvent& event);
  void editcommand(wxCommandEvent& event);
  // Print Script and Print Preview of the selected tab's editor.
  void printscript(wxCommandEvent& event);
  void printpreview(wxCommandEvent& event);
  // New, Open, View, Import and the saves: the notebook's file commands.
  void filecommand(wxCommandEvent& event);
  void help(wxCommandEvent& event);
  void size_evt(wxSizeEvent& event);
  void move_evt(wxMoveEvent& event);
  void charhook_evt(wxKeyEvent& event);

  wxDECLARE_EVENT_TABLE();
};

// The frame rectangle at start-up: the remembered one when the preferences
// say to remember it and its width is above 100, else the work area less
// 30 on the left and top, 60 in width and 70 in height.
wxRect window_rect(const Config& preferences, const wxRect& area);

// The program's frame (set by the constructor, cleared by the destructor).
extern MainWindow* main_window;
// The mask setbuttonstate applied last; all bits set before the first call.
extern uint32_t last_button_state;

// The browser launch of the Help command; tests replace it (null restores
// the toolkit's). Returns whether the browser was started.
using BrowserLauncher = bool (*)(const wxString& url);
void set_browser_launcher(BrowserLauncher launcher);

// Hides the About box when there is one.
void hide_about_box();
