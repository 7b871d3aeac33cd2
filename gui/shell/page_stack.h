// PageStack: the notebook of jobs, the main window's only child. It creates
// and deletes the tabs (PageItem), switches a tab between its editor and
// its plots, starts runs, closes tabs with their questions and keeps the
// menus in line with the selected tab's button-state mask. Its idle handler
// is where the main thread runs the task queue (only the notebook receives
// idle events; a 500 ms timer keeps them coming).
//
// Main thread, except where said.
#pragma once

#include <wx/dnd.h>
#include <wx/notebook.h>
#include <wx/timer.h>

#include <cstdint>

#include "base/bstring.h"

class MainWindow;
class PageItem;
class PDEThread;

class PageStack;

// The main window's drop target: files dropped anywhere on the frame.
class PageStackDrop : public wxFileDropTarget {
 public:
  explicit PageStackDrop(PageStack* pages) : pages_(pages) {}
  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;

 private:
  PageStack* pages_;
};

class PageStack : public wxNotebook {
 public:
  explicit PageStack(MainWindow* frame);
  ~PageStack() override;

  // A new tab for the file: kind 1 script job, 2 view job, 3 text tab.
  // Null when the job thread cannot be made (reported).
  PageItem* GUIcreatejob(const BString& path, int kind, bool plotmode, bool batchmember);
  // Switches the tab to its editor (EDIT) or plots (PLOT) and records the
  // run state (RUN, IDLE); a pair the mode leaves out keeps its value.
  void GUIeditmode(PageItem* tab, int32_t mode);
  // Run Script (review false) and Domain Review (review true).
  void runjob(PageItem* tab, bool review);
  // Closes the tab, asking first unless force.
  void closefile(PageItem* tab, bool force);
  // Deletes the tab (task 8).
  void GUIclosejob(PageItem* tab);
  // Stores the mask; applies it when the tab is selected (task 10).
  void GUIsetbuttonstate(PageItem* tab, uint32_t mask);
  // The tab icon: running or idle (task 31).
  void GUIactivetab(PageItem* tab, bool running);
  // Hides the tab window (task 19).
  void GUIhidetab(PageItem* tab);
  // Starts a BATCH member for the list job parent (task 30).
  void GUIbatchrun(const BString& path, PDEThread* parent);
  // Saves the editor of the oldest tab on path when it is modified; from
  // a job thread through task 49. Any thread.
  static void check_save(const BString& path);
  void GUIcheck_save(const BString& path);
  // Closes every job before the program ends; true when all closed.
  bool GUIexitall();

  // Opens the files as the drop target does (by kind); true unless a
  // drawing or mesh conversion failed or was refused.
  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names);

  // The selected tab, or null.
  PageItem* selected_item() const;
  PageItem* findtab(const BString& path) const;
  int tabindex(const PageItem* tab) const;
  // Moves the selected tab to the end of the page chain.
  void reorder_itemlist();

  // The idle handler's status step at time now (ms): refreshes the status
  // column at most every 200 ms; with -TM a gap above 201 ms is logged
  // ("Tick delay"). Returns whether it refreshed.
  bool status_tick(int64_t now);
  void StatusUpdate(int slot);

  // Hands the drop target to the window (which then owns it).
  void install_drop_target(wxWindow* window);
  int64_t last_status_update = 0;
  PageItem* contextpage = nullptr;
  uint8_t menu_active = 0;
  int16_t thread_slot = 0;

 private:
  void timer_evt(wxTimerEvent& event);
  void OnIdle(wxIdleEvent& event);
  void picktab(wxBookCtrlEvent& event);
  void closetab(wxCommandEvent& event);
  void apply_mask(PageItem* tab);

  wxTimer* keepalive_timer = nullptr;
  PageStackDrop* drop_ = nullptr;
  bool drop_installed_ = false;
  bool exitall_active_ = false;

  wxDECLARE_EVENT_TABLE();
};

// The task handlers of the notebook and the main window (codes 5, 7, 8, 9,
// 10, 11, 19, 30, 31, 33, 49), of the status column (35, 41) and of the
// drawing layer's main-thread work (24, 43, 44, 45, 50) on the program's
// queue, and the main-thread bridge.
void register_shell_tasks();
