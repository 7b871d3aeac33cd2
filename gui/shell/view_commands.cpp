/*
 * Turns the main window's Stop and View menu events into words that the job and viewer threads
 * read. install_view_commands binds the events; a handler finds the selected tab, then sets a
 * control word or stop code on its job, or posts a command to its viewer. While a Stop menu is
 * open, g_held names the job whose close_mutex this thread holds: menu_opened takes the lock and
 * menu_closed gives it back. The two static pointers have no lock of their own, so the menu
 * functions must stay on the main thread.
 */
#include "gui/shell/view_commands.h"

#include <wx/menu.h>
#include <wx/textdlg.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "base/log.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "gui/editor/dialog.h"
#include "gui/panes/export_dialog.h"
#include "gui/panes/plot_pane.h"
#include "gui/panes/plot_panel.h"
#include "gui/shell/main_window.h"
#include "gui/shell/page_item.h"
#include "gui/shell/page_stack.h"
#include "gui/shell/view_page.h"
#include "gui/shell/viewer.h"

namespace {

// The picture export dialog, then the file for the frames; the viewer's
// export settings only once both were answered.
bool ask_movie_export(ViewThread& view, PlotPane* pane) {
  if (!pane) return false;
  ExportDialog dialog(static_cast<wxWindow*>(global_data().main_window), wxString(), 1.3333333333333333);
  // While the pane uses GL, the SVG and EPS choices are disabled; the dialog may lack a button, so
  // each lookup is tested.
  if (pane->gl_in_use()) {
    if (wxWindow* b = dialog.FindWindow(ExportDialog::kSvg)) b->Disable();
    if (wxWindow* b = dialog.FindWindow(ExportDialog::kEps)) b->Disable();
  }
  if (run_export_dialog(dialog) <= 0) return false;
  const ExportSettings& s = export_settings();
  BString folder, base;
  if (!getexportfile(pane, folder, base, s.extension)) return false;
  view.export_base.assign(base);
  view.export_format = s.format;
  view.export_size = s.width;
  view.export_pen = s.pen;
  return true;
}

}  // namespace

// A replaceable hook: exportmovie treats an empty function like a cancelled dialog.
std::function<bool(ViewThread&, PlotPane*)> movie_export_dialogs = ask_movie_export;

namespace {

// The menu last reported open; menu_closed decides by it.
wxMenu* g_open_menu = nullptr;
// Non-null exactly while this thread holds that job's close_mutex. The job itself is kept, so the
// unlock reaches the right one even if another tab has been selected since.
PDEThread* g_held = nullptr;

PageItem* selected_tab() {
  PageStack* pages = global_data().notebook;
  return pages ? pages->selected_item() : nullptr;
}

bool is_stop_menu(MainWindow* frame, wxMenu* menu) {
  return frame && menu && (menu == frame->stop_menu || menu == frame->popup_stop_menu);
}

// The Stop menu's items stay in step with the job while the menu is open.
void showstopmenu(MainWindow* frame, wxMenu* menu) {
  PageItem* tab = selected_tab();
  PDEThread* job = tab ? tab->job_thread : nullptr;
  // With a lock already held, a second opening must not take another: exitstopmenu unlocks once
  // only.
  if (!job || g_held) return;
  // The job thread holds this lock while it closes, and may then wait for
  // the main thread: waiting for it here could never end.
  if (!job->close_mutex.try_lock("MainWindow::buildstopmenu", frame->thread_slot)) {
    // The job is closing, so no stop or pause can be chosen. The two Stop menus need not hold the
    // same items, hence the FindItem before each Enable.
    for (int id = kCmdStopNow; id <= kCmdPause; ++id)
      if (menu->FindItem(id)) menu->Enable(id, false);
    if (menu->FindItem(kCmdStopBatch)) menu->Enable(kCmdStopBatch, false);
    return;
  }
  // Recorded before the problem is looked at: a job without one keeps its item states, but closing
  // the menu must still release the lock.
  g_held = job;
  if (!job->problem) return;
  const bool batch = job->batch_list != 0 || job->batch_member != 0;
  for (const auto& [id, on] : stop_item_states(*job->problem, batch))
    if (menu->FindItem(id)) menu->Enable(id, on);
}

void exitstopmenu() {
  if (!g_held) return;
  g_held->close_mutex.unlock("MainWindow::exitstopmenu");
  g_held = nullptr;
}

// On a job tab only kCmdStopNow asks first and sets the control word; the other ids just leave
// their code in the problem. On a view tab every stop id means the same, to stop reading the file.
void stopbutton(int id) {
  KX_TRACE("PageStack::stopbutton");
  PageItem* tab = selected_tab();
  if (!tab) return;
  if (PDEThread* job = tab->job_thread) {
    if (id == kCmdStopNow) {
      const int32_t s = job->state.load();
      if (s == PDEIdle || s == PDEDone || s == PDEClose) return;
      char text[600];
      std::snprintf(text, sizeof text, "Halt %s?", tab->name.c_str());
      if (!Dialog::askyesno(tab, "Interrupt", text, true, 3, true)) return;
      // The code goes in before the control word, so that the halt finds its reason in place.
      if (job->problem) job->problem->interrupt_code = stop_code_for(id);
      // The child is loaded once, so the pointer tested is the pointer used. When there is one, it
      // gets the halt in place of the job.
      PDEThread* child = job->child.load();
      (child ? child : job)->control = 4;
      return;
    }
    if (job->problem) job->problem->interrupt_code = stop_code_for(id);
    return;
  }
  if (ViewPage* page = view_page_of(tab)) {
    ViewThread* v = page->viewer;
    // The first load reads the file as a load does.
    const int32_t c = v ? v->command_word.load() : -1;
    if (c != kViewLoad && c != kViewFirstLoad) return;
    char text[600];
    std::snprintf(text, sizeof text, "Stop Reading %s?", tab->name.c_str());
    // The loader's callback looks for 4 at each group and then returns false. An answer given
    // after the load has ended leaves the 4 behind, which loadview clears when it next starts.
    if (Dialog::askyesno(tab, "Interrupt", text, true, 3, true)) v->stop_word = 4;
  }
}

void pausebutton() {
  KX_TRACE("PageStack::pausebutton");
  PageItem* tab = selected_tab();
  if (!tab) return;
  if (PDEThread* job = tab->job_thread) {
    const int32_t s = job->state.load();
    if (s == PDEIdle || s == PDEDone || s == PDEClose) return;
    // Set before the question is shown, so the pause is requested while the user decides.
    // Afterwards 0 lets the job go on, and any answer but 1 halts it.
    job->control = 1;
    char text[700];
    std::snprintf(text, sizeof text,
                  "Pause:  %s\n\nDo you want to Continue running\nor stop and return to the Editor?",
                  tab->name.c_str());
    const int answer = Dialog::yesnodlg(tab, "Pause", text, "Continue", "Edit", nullptr);
    job->control = answer == 1 ? 0 : 4;
    return;
  }
  if (ViewPage* page = view_page_of(tab)) {
    ViewThread* v = page->viewer;
    const int32_t c = v ? v->command_word.load() : -1;
    if (c != kViewLoad && c != kViewLast) return;
    v->stop_word = 1;
    char text[600];
    std::snprintf(text, sizeof text, "Pause %s\nContinue?", tab->name.c_str());
    const int answer = Dialog::yesnodlg(tab, "Pause", text, "Continue", "Halt", nullptr);
    v->stop_word = answer == 1 ? 0 : 4;
  }
}

void post_view(int32_t value, const char* label) {
  if (ViewThread* v = activeview()) v->command(value, label);
}

void exportmovie(MainWindow* frame) {
  ViewThread* v = activeview();
  if (!v) return;
  ViewPage* page = view_page_of(v->job);
  auto* panel = page ? dynamic_cast<PDEPanel*>(page->plot_panel()) : nullptr;
  const int pane = panel ? panel->maximised() : -1;
  if (!panel || pane < 0) {
    Dialog::warndlg(frame, nullptr, "Explode a single plot pane\nbefore exporting a movie.");
    return;
  }
  // The frames are the viewer's to write while it plays: not over a
  // movie or a load that is under way.
  if (v->command_word.load() != kViewIdle) return;
  if (!movie_export_dialogs || !movie_export_dialogs(*v, panel->maximised_copy())) return;
  // Order matters. The records of an earlier export are cleared first, and export_frames must be
  // set before write_frame, which refuses without it.
  v->begin_frame_export();
  v->export_frames = 1;
  v->command_word = kViewMovie;
  v->export_start = GlobalData::elapsed_ms(0);
  // The movie loop begins with the group after the current one, so this one is written here: from
  // group 3, the loop starts its search at 4. If writing fails, export_frames is cleared and the
  // movie plays without files.
  v->write_frame(v->current_group());
  // The viewer is woken last, because write_frame fills its frame sets from this thread without a
  // lock.
  v->wake.post("MainWindow::exportmovie");
}

// The movie loop loads the delay before each pause, so a new value also reaches a movie already
// playing. Text without a number stores 0, which means no pause.
void framedelay(MainWindow* frame) {
  if (!activeview()) return;
  wxTextEntryDialog dialog(frame, "Enter Delay in Milliseconds:", "Movie Frame Delay",
                           wxString::Format("%d", static_cast<int>(movie_frame_delay.load())),
                           wxOK | wxCANCEL | wxCENTRE, wxDefaultPosition);
  // Cancel keeps the delay as it was.
  if (dialog.ShowModal() == wxID_OK) movie_frame_delay = parse_frame_delay(dialog.GetValue());
}

void selectframe() {
  ViewThread* v = activeview();
  ViewPage* page = v ? view_page_of(v->job) : nullptr;
  if (!page || !page->selector) return;
  // SelectList ends with 1 after storing the group and with 0 on cancel or close, so the group is
  // in place before the command that reads it.
  if (page->selector->ShowModal() > 0) v->command(kViewSelected, "MainWindow::selectframe->goview");
}

}  // namespace

// The position in the table is the id's distance from kCmdStopNow: the third item, 1028, gives
// 105.
int stop_code_for(int id) {
  static const int codes[] = {108, 107, 105, 104, 103, 102, 106};
  return id >= kCmdStopNow && id < kCmdStopNow + 7 ? codes[id - kCmdStopNow] : 0;
}

std::vector<std::pair<int, bool>> stop_item_states(const PDEData& problem, bool batch) {
  // Items 1030 and 1032 exclude each other. A problem that is not time dependent, with no modes,
  // one stage and no batch, gets 1030 enabled and 1028, 1031, 1032 and 1041 disabled.
  const bool timed = problem.time_dependent != 0;
  return {
      {1026, true},        {1027, true},           {1028, problem.modes > 0}, {1029, true},
      {1030, !timed},      {1031, problem.stages > 1}, {1032, timed},          {1041, batch},
      {1033, true},
  };
}

int32_t parse_frame_delay(const wxString& text) {
  // The buffer must stay a named object: s and end point into it.
  const wxScopedCharBuffer bytes = text.utf8_str();
  const char* s = bytes.data();
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s, &end, 10);
  // The sign is tested before the overflow, so a hugely negative number gives 0 and not INT32_MAX.
  // "250 ms" gives 250, "abc" and "-5" give 0, and 99999999999 gives 2147483647.
  if (end == s || v < 0) return 0;
  if (errno == ERANGE || v > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

ViewThread* activeview() {
  hide_about_box();
  ViewPage* page = view_page_of(selected_tab());
  return page ? page->viewer : nullptr;
}

PDEThread* held_control_lock() { return g_held; }

void menu_opened(MainWindow* frame, wxMenu* menu) {
  g_open_menu = menu;
  if (is_stop_menu(frame, menu)) showstopmenu(frame, menu);
}

void menu_closed(MainWindow* frame) {
  // The last menu opened decides, not the event's own. exitstopmenu does nothing when no lock is
  // held.
  if (frame && g_open_menu &&
      (g_open_menu == frame->stop_menu || g_open_menu == frame->popup_stop_menu ||
       g_open_menu == frame->view_menu))
    exitstopmenu();
  g_open_menu = nullptr;
}

void install_view_commands(MainWindow* frame) {
  frame->Bind(wxEVT_MENU_OPEN, [frame](wxMenuEvent& e) {
    menu_opened(frame, e.GetMenu());
    // Skip lets the event go on to other handlers.
    e.Skip();
  });
  frame->Bind(wxEVT_MENU_CLOSE, [frame](wxMenuEvent& e) {
    menu_closed(frame);
    e.Skip();
  });
  frame->Bind(wxEVT_MENU, [frame](wxCommandEvent&) {
    hide_about_box();
    // The pop-up opens and closes as the menu bar's does.
    frame->PopupMenu(frame->popup_stop_menu, wxDefaultPosition);
  }, kCmdStopTool);
  // One handler serves the seven consecutive stop ids; the event's id tells stopbutton which was
  // chosen.
  frame->Bind(wxEVT_MENU, [](wxCommandEvent& e) {
    hide_about_box();
    stopbutton(e.GetId());
  }, kCmdStopNow, kCmdStopNow + 6);
  frame->Bind(wxEVT_MENU, [](wxCommandEvent&) {
    hide_about_box();
    pausebutton();
  }, kCmdPause);
  frame->Bind(wxEVT_MENU, [](wxCommandEvent&) { global_data().stop_batch = 1; }, kCmdStopBatch);
  frame->Bind(wxEVT_MENU, [](wxCommandEvent&) { post_view(kViewNext, "MainWindow::nextframe->goview"); },
              1016);
  frame->Bind(wxEVT_MENU, [](wxCommandEvent&) { post_view(kViewBack, "MainWindow::backframe->goview"); },
              1017);
  frame->Bind(wxEVT_MENU, [](wxCommandEvent&) {
    ViewThread* v = activeview();
    if (!v) return;
    // 0 names no group: until the selector stores a new choice, kViewSelected leaves the view
    // where it is.
    if (ViewPage* page = view_page_of(v->job)) page->selected_group = 0;
    v->command(kViewFirst, "MainWindow::firstframe->goview");
  }, 1018);
  frame->Bind(wxEVT_MENU, [](wxCommandEvent&) { post_view(kViewLast, "MainWindow::lastframe->goview"); },
              1019);
  frame->Bind(wxEVT_MENU, [](wxCommandEvent&) { selectframe(); }, 1020);
  frame->Bind(wxEVT_MENU, [](wxCommandEvent&) { post_view(kViewMovie, "MainWindow::movie->goview"); }, 1021);
  frame->Bind(wxEVT_MENU, [frame](wxCommandEvent&) { exportmovie(frame); }, 1022);
  frame->Bind(wxEVT_MENU, [frame](wxCommandEvent&) { framedelay(frame); }, 1023);
  frame->Bind(wxEVT_MENU, [](wxCommandEvent&) {
    // Ends a running movie after its frame; no wake-up.
    if (ViewThread* v = activeview()) v->command_word = kViewIdle;
  }, kCmdStopMovie);
}
