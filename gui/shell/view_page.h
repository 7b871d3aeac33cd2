// ViewPage: the page of a view tab (a stored graphics file shown by its
// ViewThread): the status column beside the plot panel, the "Plot Group
// Selector" of the groups indexed, and the forced close of its viewer.
// SelectList: that selector, a list of "(step)label" entries; a
// double-click chooses a group.
//
// Main thread, except where said.
#pragma once

#include <wx/dialog.h>

#include <atomic>

#include "base/bstring.h"
#include "base/locks.h"
#include "gui/shell/page_item.h"

class PageStack;
class ViewPage;
class ViewThread;
class wxListBox;

class SelectList : public wxDialog {
 public:
  static constexpr int kListId = 1322;
  static constexpr int kMaxEntry = 29;

  explicit SelectList(ViewPage* page);
  wxListBox* list() const { return list_; }

  // Stores the double-clicked entry (1-based) as the page's group; ends
  // with 1.
  void OnSelect(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  // The frame's close button cancels too.
  void OnClose(wxCloseEvent& event);

 private:
  ViewPage* page_;
  wxListBox* list_ = nullptr;

  wxDECLARE_EVENT_TABLE();
};

class ViewPage : public GUIPage {
 public:
  ViewPage(PageItem* tab, const wxPoint& position, const wxSize& size);
  ~ViewPage() override;

  // Task 34's main-thread half: a new selector for the groups indexed,
  // then the select semaphore is posted.
  void build_selector();
  // Tells the viewer to close the job (command 7). A movie ends at its
  // frame and leaves the tab open, unless the program is exiting.
  void force_close(bool exiting = false);
  // Shows the mesh pane with its message (centred; empty: none, the mesh
  // drawing shows). Main thread.
  void show_mesh_message(const wxString& text);
  wxString mesh_message;

  // The group chosen in the selector (1-based); 0 at first and after
  // Restart. Read by the viewer once the command is posted.
  std::atomic<int32_t> selected_group{0};
  SelectList* selector = nullptr;
  BSemaphore select_sem;
  // Owned; ended before the page goes (the close waits for it). A page
  // that goes without a close ends it itself, running the main thread's
  // tasks until it has ended.
  ViewThread* viewer = nullptr;

 private:
  bool mesh_painter_ = false;
  bool going_ = false;  // the destructor has begun
};

// The view tab's page and viewer for tab (a view job of the notebook):
// creates both and starts the first load. False when the viewer could not
// be made (reported).
bool make_view_job(PageItem* tab, const wxPoint& origin, const wxSize& size);

// The view page of a tab, null when it is not a view job.
ViewPage* view_page_of(PageItem* tab);

// Program start-up: the handler of task 34.
void install_view_tasks();
