// PageItem: one tab of the notebook, one job. A script job has an editor,
// a script page and a job thread; a view job its view page; a text tab an
// editor only. Every tab is linked into one chain in creation order (the
// page chain), guarded by page_chain_lock where tabs are linked and
// unlinked; only the main thread links and unlinks.
//
#pragma once

#include <wx/panel.h>

#include <cstdint>

#include "base/bstring.h"
#include "control/job_record.h"
#include "gui/editor/edit_page.h"

class PageItem;
class TextLoc;

class SidePanel;

// The plot side of a job's tab: the status column on the left, the plot
// panel on the right. A script page (PDEPage) is kind 1, a view page 0.
class GUIPage : public wxPanel {
 public:
  GUIPage(PageItem* tab, int kind, const wxPoint& position, const wxSize& size);
  ~GUIPage() override;

  // A script error at where; nothing but on a script page. Main thread.
  virtual void GUIcatch_parserror(const TextLoc* where, const char* message);

  SidePanel* side_panel() const { return side_panel_; }
  // The plot panel of the page. Until the panes give the page its panel it
  // is an empty stand-in window named "PDEPanel" holding the place;
  // set_plot_panel puts the real one there (the stand-in goes).
  wxWindow* plot_panel() const { return plot_panel_; }
  void set_plot_panel(wxWindow* panel);

  int32_t page_kind;
  PageItem* tab;

 private:
  SidePanel* side_panel_ = nullptr;
  wxWindow* plot_panel_ = nullptr;
};

// The plot side of a script job's tab.
class PDEPage : public GUIPage {
 public:
  PDEPage(PageItem* tab, const wxPoint& position, const wxSize& size);
  ~PDEPage() override;

  // Starts a run of the job (review: up to the domain review only).
  void runjob(bool review);
  // False only when the user cancels the save question.
  bool check_save();
  // True when the tab may close. An idle job asks to save its changes; a
  // running one (or a BATCH parent) asks first whether to stop, then to
  // save; a refusal of either keeps the tab and the job as they are. A tab
  // never closes while one of the program's modal dialogs is open.
  bool oktoclose();
  // Tells the job thread to close.
  void force_close();
  // A script error of the job (task 33): the line in the run log, then,
  // unless the job is a BATCH member or the run silent, the job back to
  // idle, the editor of the file shown with the item selected in red and
  // the message in a box.
  void GUIcatch_parserror(const TextLoc* where, const char* message) override;

  EditPage* editor = nullptr;
  int16_t thread_slot = 0;
};

// True while one of the program's modal dialogs is open (counted from
// watch_modal_dialogs on, which start-up calls once). Main thread.
bool modal_dialog_open();
void watch_modal_dialogs();

class PageItem : public wxPanel, public JobRecord {
 public:
  // Appends the tab to the page chain. Main thread.
  PageItem(wxWindow* notebook, const BString& file_path);
  // Unlinks the tab; its windows go with the panel, its job thread (which
  // has ended) is deleted.
  ~PageItem() override;

  // Unlinks the tab from the chain; null when the links are broken.
  PageItem* remove();

  int16_t thread_slot = 0;
  BString path;
  BString directory;
  BString name;
  BString extension;
  int32_t kind = 0;  // 1 script job, 2 view job, 3 text tab
  uint32_t button_state = 0;
  int32_t tab_mode = 0;
  uint8_t hidden = 0;
  PDEPage* script_page = nullptr;
  wxWindow* view_page = nullptr;
  EditPage* editor = nullptr;
  PageItem* next = nullptr;
  PageItem* prior = nullptr;
};

// The head of the page chain (oldest tab); null when there is none.
PageItem* first_page_item();
