#include "gui/shell/page_item.h"

#include <wx/modalhook.h>
#include <wx/sizer.h>

#include <cstdio>

#include "base/locks.h"
#include "base/log.h"
#include "base/rt_exception.h"
#include "base/text_file.h"
#include "base/text_loc.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_thread.h"
#include "gui/shell/gui_text.h"
#include "gui/editor/dialog.h"
#include "gui/panes/plot_panel.h"
#include "gui/shell/button_state.h"
#include "gui/shell/page_stack.h"
#include "gui/shell/side_panel.h"
#include "gui/shell/window_probe.h"

namespace {

BMutex& page_chain_lock() {
  static BMutex lock;
  return lock;
}

PageItem* g_chain_head = nullptr;

}  // namespace

PageItem* first_page_item() {
  return g_chain_head;
}

// ---- modal dialogs ----

namespace {

// Counts the program's modal dialogs as the toolkit opens and closes them
// (native ones too). Main thread.
class ModalCount : public wxModalDialogHook {
 public:
  int open = 0;

 protected:
  int Enter(wxDialog*) override {
    ++open;
    probe_windows("box");
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {
    if (open > 0) --open;
  }
};

ModalCount& modal_count() {
  static ModalCount count;
  return count;
}

}  // namespace

void watch_modal_dialogs() {
  static bool registered = false;
  if (registered) return;
  modal_count().Register();
  registered = true;
}

bool modal_dialog_open() {
  return modal_count().open > 0;
}

// ---- GUIPage ----

GUIPage::GUIPage(PageItem* owner, int kind, const wxPoint& position, const wxSize& size)
    : wxPanel(owner, wxID_ANY, position, size, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel"),
      page_kind(kind),
      tab(owner) {
  KX_TRACE("GUIPage constructor");
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  side_panel_ = new SidePanel(this, wxPoint(0, 0), wxSize(SidePanel::kWidth, GetClientSize().y));
  // The plot panel's place; the panes put the panel itself here.
  plot_panel_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxTAB_TRAVERSAL | wxBORDER_NONE, "PDEPanel");
  sizer->Add(side_panel_, 0, wxEXPAND, 2);
  sizer->Add(plot_panel_, 5, wxEXPAND, 2);
  SetSizer(sizer);
  sizer->SetSizeHints(this);
  // The job's plot panel takes the place.
  auto* panel = new PDEPanel(this);
  set_plot_panel(panel);
  // The column's mesh pane becomes pane 0 of the panel.
  panel->set_status_pane(side_panel_->mesh_pane());
  Layout();
}

GUIPage::~GUIPage() {
  // The side panel is an earlier child and goes first: the plot panel must
  // not keep its mesh pane past it.
  if (auto* panel = dynamic_cast<PDEPanel*>(plot_panel_)) panel->set_status_pane(nullptr);
}

void GUIPage::set_plot_panel(wxWindow* panel) {
  if (!panel || panel == plot_panel_) return;
  wxWindow* old = plot_panel_;
  GetSizer()->Replace(old, panel);
  plot_panel_ = panel;
  old->Destroy();
  Layout();
}

void GUIPage::GUIcatch_parserror(const TextLoc*, const char*) {}

// ---- PDEPage ----

PDEPage::PDEPage(PageItem* owner, const wxPoint& position, const wxSize& size)
    : GUIPage(owner, 1, position, size) {
  thread_slot = static_cast<int16_t>(current_thread_index(-1));
  SetName("PDEPage");
  // A resize shows the job's worker count.
  side_panel()->worker_count = [owner] {
    return owner && owner->job_thread ? owner->job_thread->thread_count : 0;
  };
  Show(true);
}

PDEPage::~PDEPage() {
  check_gui_thread("PDEPage::destruct");
}

void PDEPage::runjob(bool review) {
  KX_TRACE("PDEPage::runjob");
  thread_slot = static_cast<int16_t>(current_thread_index(-1));
  PDEThread* job = tab ? tab->job_thread : nullptr;
  if (!job) return;
  job->domain_review = review ? 1 : 0;
  job->state.store(PDENamed);
  job->control.store(kControlRun);
  job->idle_sem.post("PDEPage::runjob");
}

bool PDEPage::check_save() {
  KX_TRACE("PDEPage::check_save");
  if (!editor || !editor->ismodified()) return true;
  char* text = current_thread_context(-1)->message_buffer;
  snprintf(text, ThreadContext::kMessageCapacity,
           "%s has been modified.\nDo you want to save the changes?", tab->name.c_str());
  const int answer =
      Dialog::yesnodlg(tab, global_data().product_name.c_str(), text, "Yes", "No", "Cancel", true);
  if (answer == 3) return false;
  if (answer == 1) return editor->save();
  return true;
}

bool PDEPage::oktoclose() {
  KX_TRACE("PDEPage::oktoclose");
  PDEThread* job = tab ? tab->job_thread : nullptr;
  if (!job) return true;
  // A close that comes while a modal box waits for its answer (a job's
  // request, a second close) would take the box's tab away under it.
  if (modal_dialog_open()) return false;
  const int32_t state = job->state.load();
  char text[ThreadContext::kMessageCapacity];
  switch (state) {
    case PDEStart:
    case PDEIdle:
    case PDEDone:
    case PDEClose:
    case PDEExit:
      return check_save();
    case PDEBatchrun:
      snprintf(text, sizeof text, "Do you want to terminate BATCH run\n %s?", tab->name.c_str());
      break;
    default:
      snprintf(text, sizeof text, "Do you want to interrupt\n %s?", tab->name.c_str());
      break;
  }
  if (!Dialog::askyesno(tab, global_data().product_name.c_str(), text, true, 3, true)) return false;
  // The stop is agreed; the script's edits are not to be lost with it.
  // Cancel here keeps the tab, and the job runs on.
  return check_save();
}

void PDEPage::force_close() {
  KX_TRACE("PDEPage::force_close");
  PDEThread* job = tab ? tab->job_thread : nullptr;
  if (!job) {
    // No thread to end the tab: it goes at once.
    if (tab && global_data().notebook) global_data().notebook->GUIclosejob(tab);
    return;
  }
  job->control.store(kControlClose);
  const int32_t state = job->state.load();
  if (state == PDEStart || state == PDEIdle) job->idle_sem.post("PDEPage::force_close");
}

void PDEPage::GUIcatch_parserror(const TextLoc* where, const char* message) {
  KX_TRACE("PDEPage::GUIcatch_parserror");
  PDEThread* job = tab ? tab->job_thread : nullptr;
  if (!job) return;
  const int line_number = where ? where->start_line : 0;
  char* text = current_thread_context(-1)->message_buffer;
  snprintf(text, ThreadContext::kMessageCapacity, "***** Line %d ERROR: %s", line_number,
           message ? message : "");
  job->log_line(text);
  GlobalData& g = global_data();
  if (job->batch_member || g.silent) {
    job->control.store(kControlClose);
    return;
  }
  const int line = line_number - 1;
  const int first = where ? where->start_column - 1 : -1;
  const int last = where ? where->end_column : -1;
  job->state.store(PDEIdle);
  PageStack* pages = g.notebook;
  // The job is idle from here on: its editor takes edits again.
  if (pages) pages->GUIeditmode(tab, kModeEdit | kModeIdle);
  EditPage* marked = editor;
  if (where && where->file && where->file->name().compare(tab->path) != 0 && pages) {
    const BString& file = where->file->name();
    if (PageItem* other = pages->findtab(file)) {
      const int idx = pages->tabindex(other);
      if (idx >= 0) pages->ChangeSelection(static_cast<size_t>(idx));
      marked = other->editor;
    } else if (PageItem* opened = pages->GUIcreatejob(file, 3, false, false)) {
      marked = opened->editor;
    }
  }
  if (!marked) return;
  if (!g.silent) marked->SetFocus();
  auto position = [&](int column) -> long {
    if (line < 0 || line >= marked->GetLineCount() || column < 0 ||
        column > marked->GetLineLength(line)) {
      return -1;
    }
    return marked->PositionFromLine(line) + column;
  };
  long start = position(first);
  long end = position(last);
  if (start < 0 && end < 0) {
    start = 0;
    end = marked->GetLength();
  } else if (end < 0) {
    // An item running past its line's end is marked to the end of the line.
    end = marked->GetLineEndPosition(line);
  } else if (start < 0) {
    start = marked->PositionFromLine(line);
  }
  marked->SetCurrentPos(end);
  marked->mark_error_selection(static_cast<int>(start), static_cast<int>(end));
  marked->EnsureCaretVisible();
  char box[ThreadContext::kMessageCapacity];
  snprintf(box, sizeof box, "%s\n\n(see highlighted item)", message ? message : "");
  Dialog::warndlg(marked, "Error", box);
}

// ---- PageItem ----

PageItem::PageItem(wxWindow* notebook, const BString& file_path)
    : wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
              "PageItem") {
  KX_TRACE("PageItem::PageItem");
  thread_slot = static_cast<int16_t>(current_thread_index(-1));
  Locker locker(page_chain_lock(), "PageItem", thread_slot);
  SetName("PageItem");
  path.assign(file_path);
  split_path(path, directory, name, extension, '/');
  SetLabel(to_wx(name.c_str()));
  if (!g_chain_head) {
    g_chain_head = this;
  } else {
    PageItem* last = g_chain_head;
    while (last->next) last = last->next;
    last->next = this;
    prior = last;
  }
  Show(true);
}

PageItem::~PageItem() {
  remove();
  // The notebook destroys the page's child windows with it; the job
  // thread has ended before its tab is deleted.
  delete job_thread;
  job_thread = nullptr;
}

PageItem* PageItem::remove() {
  KX_TRACE("PageItem::remove");
  Locker locker(page_chain_lock(), "PageItem::remove", thread_slot);
  try {
    check_gui_thread("PageItem::remove");
    if (prior) {
      if (prior->next != this) Exec_Error("PageItem link error prior->next != this\n");
      prior->next = next;
    } else if (g_chain_head == this) {
      g_chain_head = next;
    }
    if (next) {
      if (next->prior != this) Exec_Error("PageItem link error next->prior != this\n");
      next->prior = prior;
    }
    next = prior = nullptr;
  } catch (...) {
    write_log("Exception in PageItem remove \n");
    return nullptr;
  }
  return this;
}
