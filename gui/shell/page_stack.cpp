/*
 * Runs the notebook of job tabs: it creates tabs, switches them between editor and plot side,
 * starts runs, closes tabs singly or all together at exit, and carries out tasks queued for the
 * main thread. register_shell_tasks ties task ids to the small handlers near the end, which mostly
 * forward to the notebook's methods; OnIdle runs the queue. A tab keeps its own button_state and
 * tab_mode, and the main window gets the mask when that tab is the selected one. Closing a script
 * job takes two steps: closefile tells the job thread to close, and GUIclosejob deletes the tab
 * after the thread has ended.
 */
#include "gui/shell/page_stack.h"

#include <strings.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/filefn.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <cstdio>
#include <vector>

#include "base/bthread.h"
#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/job_outcomes.h"
#include "control/job_record.h"
#include "control/pde_thread.h"
#include "control/task_list.h"
#include "drawing/drawing.h"
#include "drawing/page_list.h"
#include "gui/editor/dialog.h"
#include "gui/panes/plot_pane.h"
#include "gui/panes/plot_panel.h"
#include "gui/panes/rotate_window.h"
#include "gui/shell/button_state.h"
#include "gui/shell/gui_text.h"
#include "gui/shell/main_thread.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_box.h"
#include "gui/shell/page_item.h"
#include "gui/shell/view_page.h"
#include "gui/shell/shell_art.h"
#include "gui/shell/side_panel.h"
#include "gui/shell/window_probe.h"
#include "gui/editor/progress.h"

namespace {

constexpr int kKeepaliveTimerId = 1201;
constexpr int kCloseTabCommand = 1203;

// Tab icons.
constexpr int kIconScript = 0;
// The icon values are positions in the image list, which the constructor fills from
// tab_icon_picture(0) to tab_icon_picture(3) in that order.
constexpr int kIconRunning = 1;
constexpr int kIconText = 2;
constexpr int kIconView = 3;

// The destructor clears this pointer, so a task that arrives after the notebook is gone finds null
// here; the handlers test for it.
PageStack* stack() {
  return global_data().notebook;
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(PageStack, wxNotebook)
  EVT_TIMER(kKeepaliveTimerId, PageStack::timer_evt)
  EVT_IDLE(PageStack::OnIdle)
  EVT_MENU(kCloseTabCommand, PageStack::closetab)
  EVT_NOTEBOOK_PAGE_CHANGED(wxID_ANY, PageStack::picktab)
wxEND_EVENT_TABLE()
    // clang-format on

    bool PageStackDrop::OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) {
  return pages_->OnDropFiles(x, y, names);
}

// Sets up the tab icons, the idle processing that drives the task queue, and the drop target,
// which waits for install_drop_target to give it a window.
PageStack::PageStack(MainWindow* frame)
    : wxNotebook(frame, wxID_ANY, wxDefaultPosition, frame->GetClientSize(), 0, "notebook") {
  KX_TRACE("PageStack::PageStack");
  thread_slot = static_cast<int16_t>(current_thread_index(-1));
  // Loaded once just for its dimensions: an image list holds pictures of one size.
  wxBitmap first(tab_icon_picture(0));
  auto* icons = new wxImageList(first.GetWidth(), first.GetHeight(), true);
  for (int i = 0; i < 4; ++i) icons->Add(wxBitmap(tab_icon_picture(i)));
  // AssignImageList, unlike SetImageList, hands the list to the notebook, which deletes it.
  AssignImageList(icons);
  keepalive_timer = new wxTimer(this, kKeepaliveTimerId);
  // The toolkit sends idle events only after other events. This tick provides one every half
  // second, so OnIdle still runs when the user does nothing.
  keepalive_timer->Start(500, wxTIMER_CONTINUOUS);
  SetExtraStyle(GetExtraStyle() | wxWS_EX_PROCESS_IDLE);
  // From here on the toolkit sends idle events only to windows carrying wxWS_EX_PROCESS_IDLE. This
  // setting is program-wide; without the style set above, OnIdle would not be called.
  wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
  last_status_update = GlobalData::clock_ms();
  drop_ = new PageStackDrop(this);
  Bind(wxEVT_CONTEXT_MENU, &PageStack::contextmenu, this);
}

PageStack::~PageStack() {
  if (keepalive_timer) {
    keepalive_timer->Stop();
    delete keepalive_timer;
    keepalive_timer = nullptr;
  }
  // A window that was given the drop target owns and deletes it, so it is deleted here only if
  // install_drop_target never handed it over.
  if (!drop_installed_) delete drop_;
  drop_ = nullptr;
  if (global_data().notebook == this) global_data().notebook = nullptr;
}

// Works once: a drop target can belong to one window only, so later calls do nothing.
void PageStack::install_drop_target(wxWindow* window) {
  if (drop_installed_ || !drop_) return;
  window->SetDropTarget(drop_);
  drop_installed_ = true;
}

// Empty on purpose: the event's arrival is enough to make the loop go idle again, and OnIdle does
// the work.
void PageStack::timer_evt(wxTimerEvent&) {}

// Null when nothing is selected or the page is not a PageItem.
PageItem* PageStack::selected_item() const {
  const int sel = GetSelection();
  if (sel == wxNOT_FOUND) return nullptr;
  return dynamic_cast<PageItem*>(GetPage(static_cast<size_t>(sel)));
}

int PageStack::tabindex(const PageItem* tab) const {
  if (!tab) return -1;
  const int n = static_cast<int>(GetPageCount());
  for (int i = 0; i < n; ++i) {
    if (GetPage(static_cast<size_t>(i)) == tab) return i;
  }
  return -1;
}

// Walks the page chain, not the notebook's pages, so if two tabs hold the same path the one
// earlier in the chain is returned.
PageItem* PageStack::findtab(const BString& path) const {
  for (PageItem* t = first_page_item(); t; t = t->next) {
    if (t->path.compare(path) == 0) return t;
  }
  return nullptr;
}

// Passes the tab's mask to the menus only while the tab is selected. The mask of a background tab
// waits in button_state until picktab applies it.
void PageStack::apply_mask(PageItem* tab) {
  if (tab && selected_item() == tab && main_window) main_window->setbuttonstate(tab->button_state);
}

// Makes a tab with the windows its kind needs: 1 a script job, 2 a view job, 3 a text tab. The new
// page is added as the selected one. Returns null when the job thread or the view job cannot be
// made; the tab has not been added to the notebook by then, and destroying it also unlinks it from
// the page chain.
PageItem* PageStack::GUIcreatejob(const BString& path, int kind, bool plotmode, bool batchmember) {
  KX_TRACE("PageStack::GUIcreatejob");
  check_gui_thread("PageStack::GUIcreatejob");
  // Members of a BATCH list are opened by the program, not the user, and stay out of the recent
  // files.
  if (!batchmember && main_window) main_window->addrecentfile(path);
  auto* tab = new PageItem(this, path);
  tab->SetWindowStyleFlag(tab->GetWindowStyleFlag() | wxFULL_REPAINT_ON_RESIZE);
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  tab->SetSizer(sizer);
  tab->kind = kind;
  const wxPoint origin = GetClientAreaOrigin();
  const wxSize size = GetClientSize();
  switch (kind) {
    case 1: {
      PDEThread* job = PDEThread::create(path.c_str(), batchmember ? 1 : 0, tab);
      if (!job) {
        tab->Destroy();
        return nullptr;
      }
      tab->job_thread = job;
      tab->script_page = new PDEPage(tab, origin, size);
      tab->editor = new EditPage(tab);
      tab->script_page->editor = tab->editor;
      // Editor and script page share the sizer with equal weight. GUIeditmode hides one of them,
      // and since a sizer gives hidden windows no room, the other fills the tab.
      sizer->Add(tab->editor, 1, wxEXPAND);
      sizer->Add(tab->script_page, 1, wxEXPAND);
      AddPage(tab, to_wx(tab->name.c_str()), true, kIconScript);
      if (tab->editor->loadfile(path)) tab->editor->backup(path);
      // Comes after AddPage: the tab must already be the selected page for apply_mask to pass its
      // mask to the menus.
      GUIeditmode(tab, plotmode ? (kModePlot | kModeIdle) : (kModeEdit | kModeIdle));
      break;
    }
    case 2:
      // ---- view job (view_page.h) ----
      if (!make_view_job(tab, origin, size)) {
        tab->Destroy();
        return nullptr;
      }
      sizer->Add(tab->view_page, 1, wxEXPAND);
      AddPage(tab, to_wx(tab->name.c_str()), true, kIconView);
      tab->button_state = kMaskViewJob;
      break;
    case 3: {
      tab->editor = new EditPage(tab);
      sizer->Add(tab->editor, 1, wxEXPAND);
      tab->editor->loadfile(path);
      tab->button_state = kMaskTextTab;
      tab->tab_mode = kModeEdit;
      // A text tab shows name and extension; script and view tabs show the name alone.
      BString label(tab->name);
      label.append(tab->extension);
      AddPage(tab, to_wx(label.c_str()), true, kIconText);
      break;
    }
    default:
      Dialog::haltdlg(main_window, nullptr, "Illegal Job Type");
      break;
  }
  tab->Layout();
  // A view job gets its mask only after AddPage has selected the tab, so the mask is applied here
  // and does not depend on the page change.
  if (main_window) main_window->setbuttonstate(tab->button_state);
  return tab;
}

// Merges mode into the tab's current mode, then brings windows, read-only state and menus in line
// with the result. Edit is tested first, so it wins if both the edit and plot bits are set. For
// example, a script tab whose merged mode is kModePlot | kModeRun shows its script page, and its
// editor is hidden and read-only.
void PageStack::GUIeditmode(PageItem* tab, int32_t mode) {
  if (!tab) return;
  const int32_t merged = merged_tab_mode(tab->tab_mode, mode);
  const bool silent = global_data().silent != 0;
  const uint32_t mask = mask_for_mode(merged, tab->script_page != nullptr);
  if (tab->script_page) {
    if (merged & kModeEdit) {
      tab->script_page->Hide();
      if (tab->editor) {
        // A silent run changes no keyboard focus.
        if (!silent) {
          tab->editor->Show();
          tab->editor->SetFocus();
        }
      }
    } else if (merged & kModePlot) {
      // A silent run skips the Show and SetFocus calls only; hiding, the read-only state and the
      // mask are handled as usual.
      if (!silent) tab->script_page->Show();
      if (tab->editor) tab->editor->Hide();
    }
  } else if (tab->editor) {
    if (merged & kModeEdit) {
      if (!silent) {
        tab->editor->Show();
        tab->editor->SetFocus();
      }
    } else if (merged & kModePlot) {
      tab->editor->Hide();
    }
  }
  // A running job's script is what the job reads: it is not edited under it.
  if (tab->script_page && tab->editor) tab->editor->SetReadOnly((merged & kModeRun) != 0);
  // Must be stored before apply_mask, which reads it from the tab.
  tab->button_state = mask;
  tab->tab_mode = merged;
  apply_mask(tab);
  // Windows were shown or hidden above, and the sizer shares out the room again only on a new
  // layout.
  tab->Layout();
  tab->Refresh();
}

// Saves a changed script, clears the plot panel, switches the tab to its plot side and only then
// wakes the job thread. Tabs without a script page are ignored.
void PageStack::runjob(PageItem* tab, bool review) {
  KX_TRACE("PageStack::runjob");
  if (!tab || !tab->script_page) return;
  // A failed save ends the attempt here, before the old plots are cleared or the job is touched.
  if (tab->editor && tab->editor->ismodified() && !tab->editor->save()) {
    Dialog::haltdlg(
        tab, "Error",
        "Kestrix was not able to automatically save the script file.\nRun aborted.Please "
        "save the script to a new name.");
    return;
  }
  if (auto* panel = dynamic_cast<PDEPanel*>(tab->script_page->plot_panel())) {
    // ---- rotation mode ends before any run ----
    RotateWindow::leave(panel);
    // ---- end of rotation mode ----
    panel->GUIclearplotpanel(0);
  }
  if (tab->editor) tab->editor->Hide();
  tab->script_page->Show();
  if (wxWindow* mesh = tab->script_page->side_panel()->mesh_pane()) mesh->Show();
  tab->Layout();
  // Last, because it posts the semaphore the job thread waits on: the job may start drawing at
  // once, so the panel must be cleared and shown by then.
  tab->script_page->runjob(review);
}

// Returns true when the close is under way, which need not mean that the tab is gone: script and
// view jobs may still have to wind down. False means the user refused, or tab is null. With force,
// script and text tabs close without asking.
bool PageStack::closefile(PageItem* tab, bool force) {
  KX_TRACE("PageStack::closefile");
  if (!tab) return false;
  const int n = static_cast<int>(GetPageCount());
  const int sel = GetSelection();
  const int idx = tabindex(tab);
  // The state the menus had, put back when the close is refused.
  const uint32_t kept = tab->button_state;
  // The only tab leaves nothing to select, so the menus get an empty mask; otherwise the selection
  // moves to the chosen neighbour before the tab goes.
  if (n == 1) {
    if (main_window) main_window->setbuttonstate(0);
  } else {
    const int neighbour = neighbour_before_close(n, sel, idx);
    if (neighbour >= 0) SetSelection(static_cast<size_t>(neighbour));
  }
  hide_about_box();
  // The selection is restored before the mask, because GUIsetbuttonstate reaches the menus only
  // for the selected tab.
  auto refused = [&] {
    if (sel != wxNOT_FOUND) SetSelection(static_cast<size_t>(sel));
    GUIsetbuttonstate(tab, kept);
  };
  switch (tab->kind) {
    case 2:
      // The viewer closes the job once it has ended its command.
      if (ViewPage* page = view_page_of(tab))
        page->force_close();
      else
        GUIclosejob(tab);
      return true;
    case 3:
      // The editor's check_save answers 0 when the close is refused. A text tab has no job thread
      // to wait for, so it is deleted right here.
      if (force || !tab->editor || tab->editor->check_save() != 0) {
        GUIclosejob(tab);
        return true;
      }
      refused();
      return false;
    case 1:
      if (force || tab->script_page->oktoclose()) {
        // Sets the job's control to close; the tab itself goes later, when the close task reaches
        // GUIclosejob. Without a job thread, force_close calls GUIclosejob directly.
        tab->script_page->force_close();
        return true;
      }
      refused();
      return false;
    default:
      GUIclosejob(tab);
      return true;
  }
}

// Deletes a tab whose job thread, if it had one, has ended. Afterwards it wakes the BATCH parent,
// if there is one. An error is logged with its traceback and thrown on to the caller.
void PageStack::GUIclosejob(PageItem* tab) {
  KX_TRACE("PageStack::GUIclosejob");
  try {
    // Read before DeletePage, because the tab's destructor deletes the job thread that holds the
    // pointer.
    PDEThread* parent = tab && tab->job_thread ? tab->job_thread->parent : nullptr;
    // The thread has ended: its outcome counts for the program's status.
    if (tab && tab->job_thread) settle_job(tab->job_thread);
    const int idx = tabindex(tab);
    if (idx < 0) Exec_Error("TAB NOT FOUND");
    if (!DeletePage(static_cast<size_t>(idx))) Exec_Error("DeletePage FAILED!");
    // The destructor has already unlinked the tab, so an empty chain means this was the last one.
    // The quit is posted, not run here, so that this close finishes first.
    if (global_data().exit_when_done && !first_page_item()) {
      main_thread_post(kTaskQuit);
    }
    // The parent was recorded by GUIbatchrun; the post tells it that this member is finished and
    // the list can go on.
    if (parent) parent->idle_sem.post("PageStack::GUIclosejob->gopde");
  } catch (RTException& e) {
    write_log("Caught RTException in GUIclosejob (dbf=%p): %s\nItem=%p\n",
              static_cast<void*>(debug_file()), e.message() ? e.message() : "",
              static_cast<void*>(tab));
    write_log("%s\n", e.traceback() ? e.traceback() : "");
    throw;
  }
}

void PageStack::GUIsetbuttonstate(PageItem* tab, uint32_t mask) {
  if (!tab) return;
  tab->button_state = mask;
  apply_mask(tab);
}

void PageStack::GUIactivetab(PageItem* tab, bool running) {
  const int idx = tabindex(tab);
  if (idx >= 0) SetPageImage(static_cast<size_t>(idx), running ? kIconRunning : kIconScript);
}

void PageStack::GUIhidetab(PageItem* tab) {
  KX_TRACE("PageStack::GUIhidetab");
  if (!tab) return;
  // Taken before the hide: the toolkit moves the selection off a page it
  // hides.
  const bool selected = selected_item() == tab;
  tab->Hide();
  if (!selected) return;
  PageItem* other = nullptr;
  // Prefers the tab before this one in the chain, then the one after it. Only these direct
  // neighbours are tried; if neither will do, other stays null, tabindex gives -1 and the
  // selection is left alone.
  if (tab->prior && !tab->prior->hidden) {
    other = tab->prior;
  } else if (tab->next && !tab->next->hidden) {
    other = tab->next;
  }
  const int idx = tabindex(other);
  if (idx >= 0) ChangeSelection(static_cast<size_t>(idx));
  tab->hidden = 1;
}

// Opens one member of a BATCH list on its plot side, links it with its parent and starts it.
void PageStack::GUIbatchrun(const BString& path, PDEThread* parent) {
  KX_TRACE("PageStack::GUIbatchrun");
  PageItem* tab = GUIcreatejob(path, 1, true, true);
  if (!tab || !tab->job_thread) {
    // A member that could not start: the list did not run all it named.
    mark_program_failed();
    // No member to wait for: the list goes on with its next member.
    if (parent) parent->idle_sem.post("PageStack::GUIbatchrun->gopde");
    return;
  }
  PDEThread* member = tab->job_thread;
  member->batch_member = 1;
  if (parent) member->batch_delay = parent->batch_delay;
  member->state.store(PDENamed);
  member->parent = parent;
  if (parent) parent->child.store(member);
  // Posted last: the member's thread may run as soon as it wakes, so its state, delay and links to
  // the parent must be in place before.
  member->idle_sem.post("PageStack::GUIbatchrun->gopde");
}

void PageStack::check_save(const BString& path) {
  PageStack* pages = stack();
  if (!pages) return;
  // The record carries the address of the caller's string, not a copy, so path must stay alive
  // until the task has run. The const_cast only fits the record's pointer type; task_check_save
  // reads it as const again.
  main_thread_call(kTaskCheckSave, pages, 0, const_cast<BString*>(&path), 0, nullptr,
                   "PageStack::check_save");
}

// Saves without asking the user, and only if a tab with this path is open and its editor holds
// changes.
void PageStack::GUIcheck_save(const BString& path) {
  KX_TRACE("PageStack::check_save");
  PageItem* tab = findtab(path);
  if (tab && tab->editor && tab->editor->ismodified()) tab->editor->save();
}

// Moves the selected tab to the end of the page chain, so that GUIexitall deals with it last. With
// A, B, C and B selected the chain becomes A, C, B. A tab that is already last stays put.
void PageStack::reorder_itemlist() {
  KX_TRACE("PageStack::reorder_itemlist");
  PageItem* tab = selected_item();
  if (!tab || !tab->next) return;
  // Unlinking comes first: it clears the tab's own links and moves the head on if needed, so the
  // walk below ends at the last of the other tabs.
  tab->remove();
  PageItem* last = first_page_item();
  if (!last) return;
  while (last->next) last = last->next;
  last->next = tab;
  tab->prior = last;
}

// Tries to close every tab and returns true only when none is left. Jobs are paused first, then
// each tab is asked in chain order, and at the end the loop waits for the jobs told to close. On
// false the program keeps running.
bool PageStack::GUIexitall() {
  // The wait below dispatches window events and tasks, and a quit task among them would enter here
  // a second time.
  if (exitall_active_) return false;
  exitall_active_ = true;
  for (PageItem* t = first_page_item(); t; t = t->next) {
    if (t->kind == 1 && t->job_thread) {
      // The jobs are held while the user answers questions; the saved control is put back if the
      // user keeps the tab.
      t->job_thread->savedcontrol.store(t->job_thread->control.load());
      t->job_thread->control.store(kControlPause);
    }
  }
  reorder_itemlist();
  int refusals = 0;
  std::vector<PageItem*> closing;
  PageItem* t = first_page_item();
  while (t) {
    // Taken now, because closing the tab can delete it together with its links.
    PageItem* following = t->next;
    switch (t->kind) {
      case 1:
        if (t->script_page->oktoclose()) {
          t->script_page->force_close();
          closing.push_back(t);
        } else {
          ++refusals;
          if (t->job_thread) t->job_thread->control.store(t->job_thread->savedcontrol.load());
        }
        break;
      case 2:
        // A running movie ends at its frame, then the viewer closes.
        if (ViewPage* page = view_page_of(t)) page->force_close(true);
        else GUIclosejob(t);
        break;
      case 3:
        if (!t->editor || t->editor->check_save() != 0) {
          GUIclosejob(t);
        } else {
          ++refusals;
        }
        break;
      default:
        GUIclosejob(t);
        break;
    }
    t = following;
  }
  // Window events go on meanwhile: a closing job may still put up a box,
  // and its close tasks come through the queue.
  const int64_t start = GlobalData::clock_ms();
  bool late = false;
  // Each refused tab stays open, so the wait ends when only those remain: with five tabs and one
  // refusal, when the count falls to one.
  while (static_cast<int>(GetPageCount()) > refusals) {
    // A closing job sitting in one of its boxes would never see the close;
    // it may put one up while it winds down.
    for (PageItem* job : closing) {
      // Tabs in closing may have been deleted meanwhile. tabindex only compares pointers, so a
      // deleted one is dropped before anything in it is read.
      if (tabindex(job) >= 0 && job->job_thread) abort_boxes_of(job->job_thread->slot());
    }
    if (GlobalData::clock_ms() - start > exit_wait_limit_ms) {
      late = true;
      break;
    }
    wxMilliSleep(50);
    if (wxTheApp) wxTheApp->Yield(true);
    // This is where the close tasks of ended jobs reach GUIclosejob; without it the page count
    // would not fall and the wait would run to its limit.
    run_main_thread_tasks();
  }
  exitall_active_ = false;
  // Tested before the refusals, so at most one of the two notices appears.
  if (late) {
    message_box("Some Jobs did not close in time", "Notice", wxCENTRE, main_window);
    return false;
  }
  if (refusals > 0) {
    message_box("Some Jobs need user attention before closing", "Notice", wxCENTRE, main_window);
    return false;
  }
  return true;
}

// On a change of tab, applies the new tab's mask and shows or hides the extra child windows along
// with their tab. The script page, view page and editor are left out: which of a job's main
// windows shows follows the tab's mode, not the selection.
void PageStack::picktab(wxBookCtrlEvent& event) {
  KX_TRACE_THREAD("PageStack::picktab", thread_slot);
  const int sel = event.GetSelection();
  auto* now = sel >= 0 ? dynamic_cast<PageItem*>(GetPage(static_cast<size_t>(sel))) : nullptr;
  if (now) {
    if (main_window) main_window->setbuttonstate(now->button_state);
    for (wxWindow* child : now->GetChildren()) {
      if (child != now->script_page && child != now->view_page && child != now->editor) {
        child->Show();
      }
    }
  }
  const int old = event.GetOldSelection();
  // The old index can lie past the end when the change comes from a deleted page.
  auto* before = old >= 0 && old < static_cast<int>(GetPageCount())
                     ? dynamic_cast<PageItem*>(GetPage(static_cast<size_t>(old)))
                     : nullptr;
  if (before && before != now) {
    for (wxWindow* child : before->GetChildren()) {
      if (child != before->script_page && child != before->view_page && child != before->editor) {
        child->Hide();
      }
    }
  }
  // Lets the event pass on to other handlers, the toolkit's own included.
  event.Skip();
}

void PageStack::closetab(wxCommandEvent&) {
  closefile(contextpage, false);
  // The tab may be deleted by now or soon after, so the pointer is not kept.
  contextpage = nullptr;
}

// Refreshes the status column at most once in 200 ms and says whether it did. A gap of 199 returns
// false; 200 refreshes quietly; 260 refreshes and, with timing on, also logs "Tick delay=260".
bool PageStack::status_tick(int64_t now) {
  const int64_t gap = now - last_status_update;
  if (gap <= 199) return false;
  if (ms_timing() && gap > 201) write_log("Tick delay=%d\n", static_cast<int>(gap));
  StatusUpdate(thread_slot);
  // Set to the time the tick began, so the refresh's own duration counts towards the next gap.
  last_status_update = now;
  return true;
}

void PageStack::StatusUpdate(int slot) {
  KX_TRACE_THREAD("PageStack::StatusUpdate", slot);
  PageItem* tab = selected_item();
  // No refresh while a pane's menu is open; register_shell_tasks installs the callback that sets
  // the flag.
  if (!tab || menu_active) return;
  // The status column belongs to the plot side, so a script tab showing its editor needs no
  // refresh.
  if (tab->kind == 1 && tab->script_page && (tab->tab_mode & kModePlot)) {
    tab->script_page->side_panel()->check_refresh();
  }
  if (ViewPage* page = view_page_of(tab)) page->side_panel()->check_refresh();
}

void PageStack::OnIdle(wxIdleEvent&) {
  KX_TRACE_THREAD("PageStack::OnIdle", thread_slot);
  run_main_thread_tasks();
  // task_quit may have cleared this in the call above; after that the status is left alone.
  if (!global_data().running.load()) return;
  const int64_t now = GlobalData::clock_ms();
  const bool refreshed = status_tick(now);
  // Also serves as a flag: it is nonzero only when a refresh took place and timing is on. It is
  // read after the refresh, so the logged time covers just the second run of the tasks.
  const int64_t mark = refreshed && ms_timing() ? GlobalData::clock_ms() : 0;
  run_main_thread_tasks();
  if (mark != 0) {
    const int64_t spent = GlobalData::clock_ms() - mark;
    if (spent != 0) write_log("Task_Loop time = %d ms\n", static_cast<int>(spent));
  }
}

// ---- task handlers ----

namespace {

// A tab in a task record is the engine's job record, as the engine holds
// it; the tab is the object it is part of.
PageItem* tab_of(const TaskRecord& task) {
  // The cast must go through JobRecord. PageItem derives from wxPanel first, so its JobRecord part
  // sits at a different address, and casting the untyped pointer straight to PageItem would give a
  // wrong one. A null object gives a null tab.
  return dynamic_cast<PageItem*>(static_cast<JobRecord*>(task.object1));
}

void task_closefile(TaskRecord& task) {
  if (stack()) stack()->closefile(tab_of(task), false);
}

void task_runjob(TaskRecord& task) {
  // A number of 1 or more asks for the domain review only, 0 for a full run.
  if (stack()) stack()->runjob(tab_of(task), task.number >= 1);
}

void task_closejob(TaskRecord& task) {
  // The queue has waited for the thread's end.
  if (stack()) stack()->GUIclosejob(tab_of(task));
}

void task_editmode(TaskRecord& task) {
  if (stack()) stack()->GUIeditmode(tab_of(task), task.number);
}

void task_setbuttonstate(TaskRecord& task) {
  if (task.object1) {
    if (stack()) stack()->GUIsetbuttonstate(tab_of(task), static_cast<uint32_t>(task.number));
    return;
  }
  // The engine's form: one command of the main window on or off.
  if (main_window && main_window->GetMenuBar()) {
    // Here number is a menu command id and extra the switch: number 1026 with extra 0 disables
    // kCmdStopNow.
    main_window->GetMenuBar()->Enable(task.number, task.extra != 0);
  }
}

void task_quit(TaskRecord&) {
  GlobalData& g = global_data();
  // The order matters: once running is cleared, a further quit task asks nothing. If GUIexitall
  // returns false, running stays set and the main loop goes on.
  if (g.running.load() && stack() && stack()->GUIexitall()) {
    g.running.store(0);
    if (wxTheApp) wxTheApp->ExitMainLoop();
  }
}

void task_hidetab(TaskRecord& task) {
  if (stack()) stack()->GUIhidetab(tab_of(task));
}

void task_batchrun(TaskRecord& task) {
  if (!stack() || !task.object1) return;
  // object1 is a plain C string with the member's path, not a tab as in most handlers here;
  // object2 is the parent job, which may be null.
  stack()->GUIbatchrun(BString(static_cast<const char*>(task.object1)),
                       static_cast<PDEThread*>(task.object2));
}

void task_activetab(TaskRecord& task) {
  if (stack()) stack()->GUIactivetab(tab_of(task), task.number >= 1);
}

void task_catch_parserror(TaskRecord& task) {
  PageItem* tab = tab_of(task);
  // Only script jobs have a page that can show the error; for other tabs the task does nothing.
  if (tab && tab->script_page) {
    tab->script_page->GUIcatch_parserror(static_cast<const TextLoc*>(task.object2),
                                         static_cast<const char*>(task.data));
  }
}

// The record must carry a Drawing in object1 and a BFile in object2, as both are used directly.
// The page-list handlers below likewise need a PageList in object1.
void task_write_lists(TaskRecord& t) {
  static_cast<Drawing*>(t.object1)->write_lists(*static_cast<BFile*>(t.object2), t.number);
}
void task_swap(TaskRecord& t) {
  static_cast<PageList*>(t.object1)->swap_lists();
}
void task_merge(TaskRecord& t) {
  static_cast<PageList*>(t.object1)->merge_lists();
}
void task_destruct(TaskRecord& t) {
  static_cast<PageList*>(t.object1)->destruct();
}
void task_export_vector(TaskRecord& t) {
  // extra packs two values: bits 8 to 23 and the low eight bits. For example, 0x012C02 gives 300
  // and 2.
  static_cast<Drawing*>(t.object1)->export_vector(*static_cast<const BString*>(t.object2), t.number,
                                                  (t.extra >> 8) & 0xFFFF, t.extra & 0xFF);
}

// The file commands a task record can ask for (1, 2, 3, 4, 6).
void task_newfile(TaskRecord&) {
  if (stack()) stack()->newfile();
}
void task_openfile(TaskRecord& task) {
  if (stack()) stack()->openfile(task.number);
}
void task_savefile(TaskRecord& task) {
  if (stack()) stack()->savefile(tab_of(task));
}
void task_saveasfile(TaskRecord& task) {
  if (stack()) stack()->saveasfile(tab_of(task));
}
void task_viewfile(TaskRecord&) {
  if (stack()) stack()->viewfile();
}

void task_check_save(TaskRecord& task) {
  // This record brings its notebook along in object1, put there by PageStack::check_save, so
  // stack() is not consulted.
  auto* pages = static_cast<PageStack*>(task.object1);
  if (pages && task.object2) pages->GUIcheck_save(*static_cast<const BString*>(task.object2));
}

}  // namespace

// Installs the handlers and hooks through which other parts reach the shell. A task id without a
// handler has nothing here to carry it out, so a new task needs its line in this list.
void register_shell_tasks() {
  TaskList& tasks = task_list();
  tasks.set_task_handler(kTaskNewFile, task_newfile);
  tasks.set_task_handler(kTaskOpenFile, task_openfile);
  tasks.set_task_handler(kTaskSaveFile, task_savefile);
  tasks.set_task_handler(kTaskSaveAsFile, task_saveasfile);
  tasks.set_task_handler(kTaskViewFile, task_viewfile);
  tasks.set_task_handler(kTaskCloseFile, task_closefile);
  tasks.set_task_handler(kTaskRunJob, task_runjob);
  tasks.set_task_handler(kTaskCloseJob, task_closejob);
  tasks.set_task_handler(kTaskEditMode, task_editmode);
  tasks.set_task_handler(kTaskSetButtonState, task_setbuttonstate);
  tasks.set_task_handler(kTaskQuit, task_quit);
  tasks.set_task_handler(kTaskHideTab, task_hidetab);
  tasks.set_task_handler(kTaskBatchRun, task_batchrun);
  tasks.set_task_handler(kTaskActiveTab, task_activetab);
  tasks.set_task_handler(kTaskCheckSave, task_check_save);
  tasks.set_task_handler(kTaskCatchParseError, task_catch_parserror);
  tasks.set_task_handler(kTaskWriteLists, task_write_lists);
  tasks.set_task_handler(kTaskSwapLists, task_swap);
  tasks.set_task_handler(kTaskMergeLists, task_merge);
  tasks.set_task_handler(kTaskDestructLists, task_destruct);
  tasks.set_task_handler(kTaskExportVector, task_export_vector);
  install_plot_panel_tasks();
  install_view_tasks();
  // Pauses StatusUpdate for as long as a pane's menu is open.
  set_pane_menu_flag([](bool open) {
    if (stack()) stack()->menu_active = open ? 1 : 0;
  });
  // The status column's halves: its re-layout (35) and the progress
  // gauge (41).
  install_side_panel_tasks();
  set_side_panel_relayout_hook([] { probe_windows("resizesidepanel"); });
  register_progress_task();
  watch_modal_dialogs();
  // Every editor: the Edit menu as its popup, the notebook's drop target.
  set_editor_popup_menu([]() -> wxMenu* { return main_window ? main_window->buildeditmenu() : nullptr; });
  // Each call makes a new target, because a window deletes the drop target it was given; all of
  // them forward to the one notebook.
  set_editor_drop_target([]() -> wxDropTarget* {
    return stack() ? new PageStackDrop(stack()) : nullptr;
  });
  install_main_thread_bridge();
}
