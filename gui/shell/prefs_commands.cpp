/*
 * Ties the frame's menu commands to the preferences dialog and the About box, and hands the export
 * and print code its callbacks. A preferences change comes back through reinit_notebook_editors,
 * which walks the open tabs and restyles their editors. The callbacks read the global objects when
 * they run, not when they are installed, so each one copes with a null pointer itself.
 */
#include "gui/shell/prefs_commands.h"

#include "control/config.h"
#include "control/global_data.h"
#include "gui/editor/about_box.h"
#include "gui/editor/edit_page.h"
#include "gui/editor/prefs_dialog.h"
#include "gui/panes/export_dialog.h"
#include "gui/panes/plot_pane.h"
#include "gui/panes/plot_print.h"
#include "gui/shell/kestrix_app.h"
#include "gui/shell/main_window.h"
#include "gui/shell/page_item.h"
#include "gui/shell/page_stack.h"

namespace {

void reinit_notebook_editors() {
  if (PageStack* pages = global_data().notebook) pages->reinit_editors();
}

// Hides the About box first, so the splash does not stay up over the modal dialog; returns only
// when the dialog is closed.
void run_preferences(MainWindow* frame, int tab) {
  hide_about_box();
  Preferences dialog(frame, "Kestrix Preferences Dialog", tab);
  dialog.ShowModal();
}

}  // namespace

void PageStack::reinit_editors() {
  for (PageItem* t = first_page_item(); t; t = t->next) {
    // A tab may have no editor; it is passed over and the walk goes on.
    if (!t->editor) continue;
    t->editor->initialize();
    t->editor->restyle();
  }
}

void install_preference_commands(MainWindow* frame) {
  set_preferences_reinit(reinit_notebook_editors);
  frame->Bind(
      wxEVT_MENU,
      [frame](wxCommandEvent&) {
        // Read at each click, so the dialog opens on the tab last recorded; without preferences it
        // opens on tab 0.
        const Config* prefs = global_data().preferences;
        run_preferences(frame, prefs ? prefs->last_tab : 0);
      },
      kCmdPreferences);
  frame->Bind(
      wxEVT_MENU, [frame](wxCommandEvent&) { run_preferences(frame, 1); }, kCmdFont);
  frame->Bind(
      wxEVT_MENU,
      [](wxCommandEvent&) {
        if (auto* box = static_cast<wxWindow*>(global_data().about_box)) box->Show(true);
      },
      kCmdAbout);
}

void create_about_box(MainWindow* frame, bool iconized) {
  auto* about = new About(frame);
  // Stored as a wxWindow pointer because the About command casts it back to exactly that type.
  global_data().about_box = static_cast<wxWindow*>(about);
  if (iconized) {
    about->Show(false);
  } else {
    about->Show(true);
    about->Raise();
  }
}

void install_pane_export() {
  install_export_task();
  set_pane_print_command([](PlotPane* pane, bool preview) {
    // Without print data both Print and Preview do nothing.
    if (!print_data) return;
    if (!preview) {
      print_pane(pane, *print_data);
      return;
    }
    const wxRect rect = main_window ? main_window->GetRect() : wxRect(0, 0, 800, 600);
    preview_pane(pane, *print_data, rect);
  });
  // Climbs from the pane through its parents to the nearest PageItem. The output folder is
  // appended as it stands, with no separator added here. On false, folder and name are left
  // untouched.
  set_export_job_lookup([](wxWindow* pane, BString& folder, BString& name) {
    for (wxWindow* w = pane; w; w = w->GetParent()) {
      auto* tab = dynamic_cast<PageItem*>(w);
      if (!tab) continue;
      folder.assign(tab->directory);
      if (tab->consolidate_output) folder.append(tab->output_folder);
      name.assign(tab->name);
      return true;
    }
    return false;
  });
}
