// PageItem: one tab of the notebook, one job. A script job has an editor,
// a script page and a job thread; a view job its view page; a text tab an
// editor only. Every tab is linked into one chain in creation order (the
// page chain), guarded by page_chain_lock where tabs are linked and
// unlinked; only the main thread links and unlinks.
//
// The script page here is the frame of the plot side (status column and
// plot panel come with the panes); the editor holds the file's text.
#pragma once

#include <wx/panel.h>
#include <wx/stc/stc.h>

#include <cstdint>

#include "base/bstring.h"
#include "control/job_record.h"

class PageItem;
class TextLoc;

// The editor of a tab: the file's text.
class EditPage : public wxStyledTextCtrl {
 public:
  EditPage(wxWindow* parent, PageItem* tab);

  // Reads the file into the editor and marks it saved; false when it
  // cannot be read (the editor stays empty).
  bool loadfile(const BString& path);
  // Writes the text to the tab's file through a temporary file renamed
  // into place, so a failed write leaves the file as it was; marks it
  // saved on success.
  bool save();
  bool is_modified() { return GetModify(); }
  // Before unsaved changes are lost: 0 when the user cancels; otherwise 1,
  // or the result of saving.
  int check_save();

  PageItem* tab;
};

// The plot side of a script job's tab.
class PDEPage : public wxPanel {
 public:
  PDEPage(PageItem* tab, const wxPoint& position, const wxSize& size);
  ~PDEPage() override;

  // Starts a run of the job (review: up to the domain review only).
  void runjob(bool review);
  // False only when the user cancels the save question.
  bool check_save();
  // True when the tab may close (asks before interrupting a run).
  bool oktoclose();
  // Tells the job thread to close.
  void force_close();
  // A script error of the job (task 33): the line in the run log, then,
  // unless the job is a BATCH member or the run silent, the job back to
  // idle, the editor of the file shown with the item selected in red and
  // the message in a box.
  void GUIcatch_parserror(const TextLoc* where, const char* message);

  PageItem* tab;
  EditPage* editor = nullptr;
  int16_t thread_slot = 0;
};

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
