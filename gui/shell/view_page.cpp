#include "gui/shell/view_page.h"

#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstdio>
#include <string>

#include "base/bthread.h"
#include "base/log.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/task_list.h"
#include "gui/editor/dialog.h"
#include "gui/panes/plot_pane.h"
#include "gui/panes/plot_panel.h"
#include "gui/shell/main_thread.h"
#include "gui/shell/side_panel.h"
#include "gui/shell/viewer.h"

// ---- SelectList ----

wxBEGIN_EVENT_TABLE(SelectList, wxDialog)
  EVT_LISTBOX_DCLICK(SelectList::kListId, SelectList::OnSelect)
  EVT_BUTTON(wxID_CANCEL, SelectList::OnCancel)
  EVT_CLOSE(SelectList::OnClose)
wxEND_EVENT_TABLE()

SelectList::SelectList(ViewPage* page)
    : wxDialog(page, wxID_ANY, "Plot Group Selector", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog"),
      page_(page) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* text = new wxStaticText(this, wxID_ANY, "Double-click to Select Time", wxDefaultPosition,
                                wxDefaultSize, 0, "staticText");
  list_ = new wxListBox(this, kListId, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE,
                        wxDefaultValidator, "listBox");
  sizer->Add(text, 0, wxALL, 15);
  sizer->Add(list_, 0, wxALL, 15);
  SetSizer(sizer);
  if (ViewThread* v = page ? page->viewer : nullptr) {
    const GraphicsIndex& index = v->index();
    for (int k = 1; k <= index.group_count(); ++k) {
      char entry[256];
      std::snprintf(entry, sizeof entry, "(%d)%s", static_cast<int>(index.group(k).step),
                    index.group(k).label.c_str());
      entry[kMaxEntry] = '\0';
      list_->Append(entry);
    }
  }
  sizer->SetSizeHints(this);
  SetSize(GetBestSize());
}

void SelectList::OnSelect(wxCommandEvent&) {
  const int s = list_->GetSelection();
  write_log("SelectGroup %d\n", s);
  if (page_) page_->selected_group = s + 1;
  EndModal(1);
}

void SelectList::OnCancel(wxCommandEvent&) {
  write_log("Cancel Select\n");
  EndModal(0);
}

void SelectList::OnClose(wxCloseEvent&) {
  // The toolkit's own close ends the dialog with wxID_CANCEL, which the
  // caller would take for a choice; the list has no Cancel button to
  // route it here.
  write_log("Cancel Select\n");
  if (IsModal())
    EndModal(0);
  else
    Hide();
}

// ---- ViewPage ----

ViewPage::ViewPage(PageItem* owner, const wxPoint& position, const wxSize& size)
    : GUIPage(owner, 0, position, size) {
  KX_TRACE("ViewPage constructor");
  SetName("ViewPage");
  Show(true);
}

ViewPage::~ViewPage() {
  KX_TRACE("ViewPage::destruct");
  // The close waited for the thread; a page that goes without a close
  // (the program's end, the notebook deleting it) ends it here.
  if (viewer) {
    going_ = true;
    viewer->page_going = true;
    if (viewer->command_word.load() != kViewEnd) viewer->command(kViewEnd, "ViewPage::destruct");
    // The viewer may be waiting for this thread (a movie's frame, the
    // load's panel or selector, a box): its tasks run here until it ends,
    // while the page's panes still exist.
    while (!viewer->ended()) {
      abort_boxes_of(viewer->slot());
      run_main_thread_tasks();
      sleep_ms(2);
    }
  }
  auto* panel = dynamic_cast<PDEPanel*>(plot_panel());
  if (panel)
    if (PlotPane* big = panel->maximised_copy()) big->bind_pages(nullptr);
  if (viewer) {
    // The panes' lists were made in the viewer's store, which goes with
    // it; a close has let them go already.
    if (panel) panel->deletepagelists();
    delete viewer;
    viewer = nullptr;
  }
}

void ViewPage::build_selector() {
  // A selector made now would outlive the page it lists.
  if (!going_) selector = new SelectList(this);
  select_sem.post("ViewPage::build_selector");
}

void ViewPage::force_close(bool exiting) {
  if (!viewer) return;
  if (exiting) viewer->close_after_movie = 1;
  // A box the viewer waits on would hold the close until answered.
  abort_boxes_of(viewer->slot());
  viewer->command(kViewClose, "ViewPage::force_close");
}

void ViewPage::show_mesh_message(const wxString& text) {
  mesh_message = text;
  SidePanel* side = side_panel();
  wxWindow* pane = side ? side->mesh_pane() : nullptr;
  if (!pane) return;
  if (!text.empty() && !mesh_painter_) {
    mesh_painter_ = true;
    pane->Bind(wxEVT_PAINT, [this, pane](wxPaintEvent&) {
      wxPaintDC dc(pane);
      if (mesh_message.empty()) return;
      dc.SetFont(wxFont(wxFontInfo(20)));
      dc.SetTextForeground(*wxBLACK);
      const wxSize box = pane->GetClientSize();
      const wxSize text = dc.GetTextExtent(mesh_message);
      dc.DrawText(mesh_message, (box.x - text.x) / 2, (box.y - text.y) / 2);
    });
  }
  // The message or the mesh takes the place the load gave the view pane.
  side->mesh_choice = true;
  if (wxWindow* view = side->view_pane()) view->Hide();
  pane->Show();
  pane->GetParent()->Layout();
  pane->Refresh();
}

ViewPage* view_page_of(PageItem* tab) {
  return tab && tab->kind == 2 ? dynamic_cast<ViewPage*>(tab->view_page) : nullptr;
}

bool make_view_job(PageItem* tab, const wxPoint& origin, const wxSize& size) {
  auto* page = new ViewPage(tab, origin, size);
  tab->view_page = page;
  try {
    page->viewer = new ViewThread(tab->path, tab);
  } catch (const RTException& e) {
    Dialog::haltdlg(tab, "Error", e.message() ? e.message() : "Can't start the viewer");
    return false;
  }
  page->viewer->command(kViewFirstLoad, "PageStack::GUIcreatejob->goview");
  return true;
}

namespace {

void task_build_selector(TaskRecord& task) {
  if (auto* page = static_cast<ViewPage*>(task.object1)) page->build_selector();
}

}  // namespace

void install_view_tasks() {
  task_list().set_task_handler(kTaskBuildSelector, task_build_selector);
}
