// Script tabs with the real engine behind them, in-process: the tab's page
// and status column, a run from its job thread into the column, the close
// questions of each job state, the save before a run, and a script error
// marked in the editor of the file it is in.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/bstring.h"
#include "base/window_services.h"
#include "control/config.h"
#include "control/global_data.h"
#include "control/job_outcomes.h"
#include "control/job_stages.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/task_list.h"
#include "drawing/drawing.h"
#include "gui/editor/dialog_services.h"
#include "gui/editor/edit_page.h"
#include "gui/editor/progress.h"
#include "gui/shell/button_state.h"
#include "gui/shell/main_window.h"
#include "gui/shell/page_item.h"
#include "gui/shell/page_stack.h"
#include "gui/shell/shell_services.h"
#include "gui/shell/side_panel.h"
#include "gui/shell/status_plots.h"
#include "gui/shell/tests/box_answers.h"
#include "gui/panes/plot_pane.h"
#include "gui/panes/plot_panel.h"
#include "gui/testing/gui_test_support.h"
#include "startup/engine_startup.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

const char kSquare[] =
    "BOUNDARIES\n  REGION 'square'\n    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) "
    "TO CLOSE\n";

std::string steady_script(const std::string& title) {
  return "TITLE '" + title + "'\nVARIABLES\n  u\nEQUATIONS\n  u: div(grad(u)) + 1 = 0\n" + kSquare +
         "END\n";
}

// Runs until it is closed: a million fixed steps.
std::string endless_script() {
  return std::string("TITLE 'endless'\nSELECT\n  FIXDT = ON\nVARIABLES\n  u(threshold=1)\nEQUATIONS\n"
                     "  u: dt(u) = div(grad(u)) + 1\n") +
         kSquare + "TIME 0 TO 1e3 BY 1e-3\nEND\n";
}

// The program's start-up as Kestrix::OnInit makes it, with a main window
// and its notebook.
class JobTab : public ::testing::Test {
 protected:
  void SetUp() override {
    GlobalData& g = global_data();
    set_window_services(&services);
    register_all_engine_parts();
    set_solver_feedback(&feedback);
    register_shell_tasks();
    register_dialog_tasks();
    create_main_workspace();
    preferences = new Config();
    g.preferences = preferences;
    install_engine_stages();
    reset_job_outcomes();
    wrap_outcome_stages();
    g.silent = 0;
    folder = test_home() + "/jobs_" + std::to_string(++serial) + "/";
    fs::create_directories(folder);
    frame = new MainWindow(wxRect(0, 0, 1280, 1000), "Kestrix8");
    g.main_window = frame;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    pages = new PageStack(frame);
    g.notebook = pages;
    sizer->Add(pages, 1, wxEXPAND, 0);
    frame->SetSizer(sizer);
    frame->Show();
    pump_gui_for(50);
  }

  void TearDown() override {
    GlobalData& g = global_data();
    g.silent = 0;
    while (pages->GetPageCount() > 0) {
      auto* tab = dynamic_cast<PageItem*>(pages->GetPage(0));
      const size_t before = pages->GetPageCount();
      pages->closefile(tab, true);
      EXPECT_TRUE(pump_gui_until([&] { return pages->GetPageCount() < before; }, 30000));
    }
    delete frame;
    g.main_window = nullptr;
    g.notebook = nullptr;
    g.preferences = nullptr;
    delete preferences;
    release_main_workspace();
    reset_job_stages();
    task_list().clear_task_handlers();
    set_solver_feedback(nullptr);
    set_window_services(nullptr);
  }

  std::string path(const std::string& name) const { return folder + name; }

  PageItem* script_tab(const std::string& name, const std::string& text) {
    write_text(path(name), text);
    return pages->GUIcreatejob(BString(path(name).c_str()), 1, false, false);
  }

  // Runs the tab's script and waits until the job is idle again.
  bool run_to_end(PageItem* tab, int limit_ms = 60000) {
    pages->runjob(tab, false);
    return pump_gui_until([&] { return tab->job_thread->state.load() == PDEIdle; }, limit_ms);
  }

  bool tab_open(PageItem* tab) const { return pages->tabindex(tab) >= 0; }

  static int serial;
  ShellServices services;
  ShellSolverFeedback feedback;
  Config* preferences = nullptr;
  MainWindow* frame = nullptr;
  PageStack* pages = nullptr;
  std::string folder;
};

int JobTab::serial = 0;

}  // namespace

// A script tab: the job's record is the tab; its page has the status
// column on the left of the plot panel's place; a run on the job thread
// fills the column's lines, plots and gauge and writes its files into the
// consolidated output folder.
TEST_F(JobTab, RunFillsTheStatusColumnAndTheOutputFolder) {
  PageItem* tab = script_tab("quick.pde", steady_script("quick"));
  ASSERT_TRUE(tab && tab->job_thread && tab->script_page);
  EXPECT_EQ(tab->job_thread->item(), static_cast<JobRecord*>(tab));
  PDEPage* page = tab->script_page;
  SidePanel* side = page->side_panel();
  ASSERT_TRUE(side && side->progress());
  EXPECT_EQ(side->GetParent(), page);
  EXPECT_NE(dynamic_cast<PDEPanel*>(page->plot_panel()), nullptr);
  EXPECT_EQ(page->editor, tab->editor);

  ASSERT_TRUE(run_to_end(tab));
  EXPECT_TRUE(tab->consolidate_output);
  EXPECT_STREQ(tab->output_folder.c_str(), "quick_output/");
  EXPECT_NE(read_text(path("quick_output/quick_log.txt")).find("--DONE--"), std::string::npos);
  EXPECT_FALSE(fs::exists(path("quick_log.txt")));

  // Plots shown: the column sits left of the plot panel, 180 wide.
  pump_gui_for(100);
  EXPECT_TRUE(page->IsShown());
  EXPECT_EQ(side->GetSize().x, SidePanel::kWidth);
  EXPECT_LT(side->GetPosition().x, page->plot_panel()->GetPosition().x);

  std::vector<std::string> labels;
  {
    Locker guard(side->pad().lock, "test", -1);
    labels = side->pad().labels;
  }
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels[0], "quick");
  for (const char* wanted : {"Nodes", "Cells", "RMS Xerr", "--DONE--"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), wanted), labels.end()) << wanted;
  // The mesh front's growth and the final mesh on the nodes/cells plot.
  const StatusPlot::Snapshot nodes = side->nodes_plot()->snapshot();
  EXPECT_EQ(nodes.traces, 2);
  EXPECT_GE(nodes.x[0].size(), 2u);
  EXPECT_EQ(nodes.x[0].size(), nodes.x[1].size());
  const StatusPlot::Snapshot errors = side->error_plot()->snapshot();
  EXPECT_EQ(errors.traces, 2);
  EXPECT_GE(errors.x[0].size(), 2u);  // the start point and a measure
  EXPECT_TRUE(errors.bar1_on);
  const StatusPlot::Snapshot conv = side->conv_plot()->snapshot();
  EXPECT_GE(conv.x[0].size(), 2u);  // the linear solver's convergence
  EXPECT_EQ(conv.title.rfind("log Convergence", 0), 0u) << conv.title;
  EXPECT_TRUE(side->progress()->gauge_shown);
  EXPECT_TRUE(side->nodes_plot()->IsShown());
  EXPECT_TRUE(side->conv_plot()->IsShown());
  EXPECT_TRUE(side->error_plot()->IsShown());
  EXPECT_TRUE(side->thread_icon()->IsShown());

  // The status refresh of the selected tab repaints what changed.
  side->pad().changed = true;
  pages->last_status_update = 0;
  EXPECT_TRUE(pages->status_tick(GlobalData::clock_ms()));
  EXPECT_FALSE(side->pad().changed.load());

  pages->closefile(tab, false);
  ASSERT_TRUE(pump_gui_until([&] { return !tab_open(tab); }));
  EXPECT_TRUE(all_jobs_succeeded());
}

// The status entries as the engine calls them from worker threads: the
// lines and plots change without the main thread doing anything; the gauge
// and the re-layout are done by the main thread while the caller waits.
TEST_F(JobTab, StatusEntriesFromWorkerThreads) {
  PageItem* tab = script_tab("entries.pde", steady_script("entries"));
  ASSERT_TRUE(tab);
  SidePanel* side = tab->script_page->side_panel();
  JobRecord* item = tab;
  WindowServices& ws = services;
  // The new job's own first requests are done.
  ASSERT_TRUE(pump_gui_until([&] { return task_list().count() == 0 && tab->tab_mode != 0; }));
  pump_gui_for(50);

  // Without the main thread: four workers write lines and plot points.
  std::vector<std::thread> workers;
  ws.clear_report(item, 1, false);
  ws.conv_status_start(item, 2, 1e-6);
  ws.error_status_start(item, 3, 1e-3, 1e-4);
  ws.node_status_reset(item, 2);
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      for (int k = 0; k < 25; ++k) {
        ws.report_text(item, 0, "w", std::to_string(w).c_str(), false);
        ws.status_plot_push(item, WindowServices::kConvergencePlot, w % 2, 0.5);
        ws.node_status_push(item, w % 2, 100 + k);
      }
      ws.status_plot_sync(item, WindowServices::kConvergencePlot);
      ws.node_status_sync(item);
      ws.status_plot_rename(item, WindowServices::kConvergencePlot, "log Convergence(3)");
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(side->pad().line_count(), 100);
  const StatusPlot::Snapshot conv = side->conv_plot()->snapshot();
  EXPECT_EQ(conv.traces, 2);
  EXPECT_EQ(conv.x[0].size(), 51u);  // the start point and 50 pushes
  EXPECT_EQ(conv.x[1].size(), 51u);
  EXPECT_EQ(conv.title, "log Convergence(3)");
  EXPECT_EQ(side->nodes_plot()->snapshot().x[0].size(), 50u);
  EXPECT_EQ(side->error_plot()->legend_line(3), "--- RMS Front or Resolve error");
  ws.clear_report(item, 3, false);
  EXPECT_EQ(side->pad().line_count(), 2);
  EXPECT_EQ(task_list().count(), 0);

  // The gauge and the re-layout wait for the main thread.
  std::atomic<int> step{0};
  std::thread job([&] {
    ws.progress_start(item, "Refine Mesh", 50);
    for (int i = 0; i < 10; ++i) ws.progress_increment(item, 1);
    step = 1;
    side->resizesidepanel(SidePanel::kWantProgress | SidePanel::kWantError, 12);
    step = 2;
  });
  wxMilliSleep(150);
  EXPECT_EQ(step.load(), 0);
  ASSERT_TRUE(pump_gui_until([&] { return step.load() == 2; }));
  job.join();
  Progress* gauge = side->progress();
  EXPECT_STREQ(gauge->phase_caption.c_str(), "Refine Mesh");
  EXPECT_EQ(gauge->phase_total.load(), 50);
  EXPECT_EQ(gauge->shown_count, 10);
  EXPECT_TRUE(gauge->IsShown());
  EXPECT_TRUE(side->error_plot()->IsShown());
  EXPECT_FALSE(side->conv_plot()->IsShown());
  EXPECT_TRUE(side->thread_icon()->IsShown());
}

// The close questions by the job's state (the state word as the main
// thread reads it), and what each answer does: the tab closes or stays, the
// script is saved or left, a running job keeps running unless the close
// was agreed to.
TEST_F(JobTab, CloseAsksByTheJobState) {
  struct Case {
    const char* tag;
    int32_t state;
    bool modified;
    std::vector<std::string> answers;
    std::vector<std::string> questions;  // %s: the job's name
    bool closes, saved;
  } cases[] = {
      {"idle, unchanged", PDEIdle, false, {}, {}, true, false},
      {"idle, No", PDEIdle, true, {"No"}, {"%s has been modified.\nDo you want to save the changes?"},
       true, false},
      {"idle, Yes", PDEIdle, true, {"Yes"},
       {"%s has been modified.\nDo you want to save the changes?"}, true, true},
      {"idle, Cancel", PDEIdle, true, {"Cancel"},
       {"%s has been modified.\nDo you want to save the changes?"}, false, false},
      {"done, No", PDEDone, true, {"No"},
       {"%s has been modified.\nDo you want to save the changes?"}, true, false},
      {"running, NO", PDEGridded, false, {"NO"}, {"Do you want to interrupt\n %s?"}, false, false},
      {"running, YES", PDEGridded, false, {"YES"}, {"Do you want to interrupt\n %s?"}, true, false},
      {"running, YES then Cancel", PDEAnalyzed, true, {"YES", "Cancel"},
       {"Do you want to interrupt\n %s?", "%s has been modified.\nDo you want to save the changes?"},
       false, false},
      {"running, YES then Yes", PDEAnalyzed, true, {"YES", "Yes"},
       {"Do you want to interrupt\n %s?", "%s has been modified.\nDo you want to save the changes?"},
       true, true},
      {"BATCH parent, NO", PDEBatchrun, false, {"NO"},
       {"Do you want to terminate BATCH run\n %s?"}, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::string name = "close" + std::to_string(++n);
    PageItem* tab = script_tab(name + ".pde", steady_script(name));
    ASSERT_TRUE(tab);
    PDEThread* job = tab->job_thread;
    if (c.modified) tab->editor->AppendText("! edited\n");
    // The thread waits idle whatever the word says; the word is put back
    // before the close goes on, so the waiting thread is woken.
    job->state.store(c.state);
    BoxAnswers boxes;
    boxes.labels = c.answers;
    boxes.seen = [&] {
      if (boxes.messages.size() == c.answers.size()) job->state.store(PDEIdle);
    };
    boxes.arm();
    pages->closefile(tab, false);
    pump_gui_until([&] { return !tab_open(tab); }, c.closes ? 10000 : 200);
    ASSERT_EQ(boxes.messages.size(), c.questions.size());
    for (size_t i = 0; i < c.questions.size(); ++i) {
      char text[400];
      snprintf(text, sizeof text, c.questions[i].c_str(), name.c_str());
      EXPECT_EQ(boxes.messages[i], text);
      EXPECT_EQ(boxes.titles[i], "Kestrix");
    }
    EXPECT_EQ(!tab_open(tab), c.closes);
    EXPECT_EQ(read_text(path(name + ".pde")).find("! edited") != std::string::npos, c.saved);
    if (!c.closes) {
      // A refused close leaves the job as it was: not told to close.
      EXPECT_NE(job->control.load(), kControlClose);
      job->state.store(PDEIdle);
      pages->closefile(tab, true);
      ASSERT_TRUE(pump_gui_until([&] { return !tab_open(tab); }));
    }
  }
}

// Unattended (-S): a modified script closes without a question and is not
// saved.
TEST_F(JobTab, SilentCloseAsksNothing) {
  PageItem* tab = script_tab("quiet.pde", steady_script("quiet"));
  ASSERT_TRUE(tab);
  tab->editor->AppendText("! edited\n");
  global_data().silent = 1;
  NoModalDialogs none;
  pages->closefile(tab, false);
  ASSERT_TRUE(pump_gui_until([&] { return !tab_open(tab); }));
  EXPECT_TRUE(none.seen().empty());
  EXPECT_EQ(read_text(path("quiet.pde")).find("! edited"), std::string::npos);
}

// While one of the program's modal dialogs is open, a script tab does not
// close and asks nothing; once it is closed, the tab closes.
TEST_F(JobTab, NoCloseWhileAModalDialogIsOpen) {
  PageItem* tab = script_tab("modal.pde", steady_script("modal"));
  ASSERT_TRUE(tab);
  tab->editor->AppendText("! edited\n");
  bool open_during = false;
  size_t boxes_during = 0;
  wxDialog dialog(frame, wxID_ANY, "Some dialog");
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    pages->closefile(tab, false);
    pump_gui_for(50);
    open_during = tab_open(tab);
    for (wxWindow* w : top_level_windows()) boxes_during += dynamic_cast<innerDialog*>(w) ? 1 : 0;
    dialog.EndModal(wxID_OK);
  });
  timer.StartOnce(100);
  dialog.ShowModal();
  EXPECT_TRUE(open_during);
  EXPECT_EQ(boxes_during, 0u);
  EXPECT_FALSE(modal_dialog_open());

  BoxAnswers boxes;
  boxes.labels = {"No"};
  boxes.arm();
  pages->closefile(tab, false);
  ASSERT_TRUE(pump_gui_until([&] { return !tab_open(tab); }));
  EXPECT_EQ(boxes.messages.size(), 1u);
}

// A job really running: its editor takes no edits; closing asks to
// interrupt, and on YES the job ends and its tab goes.
TEST_F(JobTab, ClosingARunningJobInterruptsIt) {
  PageItem* tab = script_tab("endless.pde", endless_script());
  ASSERT_TRUE(tab);
  pages->runjob(tab, false);
  PDEThread* job = tab->job_thread;
  ASSERT_TRUE(pump_gui_until([&] { return (tab->tab_mode & kModeRun) && job->problem; }, 30000));
  pump_gui_for(200);
  EXPECT_TRUE(tab->editor->GetReadOnly());
  const int32_t state = job->state.load();
  EXPECT_TRUE(state != PDEIdle && state != PDEDone) << state;
  BoxAnswers boxes;
  boxes.labels = {"YES"};
  boxes.arm();
  pages->closefile(tab, false);
  ASSERT_TRUE(pump_gui_until([&] { return !tab_open(tab); }, 30000));
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0], "Do you want to interrupt\n endless?");
}

// Run saves the script first; when it cannot, the run does not start and
// the user is told.
TEST_F(JobTab, RunSavesTheScriptOrRefuses) {
  PageItem* tab = script_tab("saved.pde", steady_script("saved"));
  ASSERT_TRUE(tab);
  tab->editor->AppendText("! saved before the run\n");
  ASSERT_TRUE(run_to_end(tab));
  EXPECT_NE(read_text(path("saved.pde")).find("! saved before the run"), std::string::npos);
  EXPECT_FALSE(tab->editor->ismodified());
  EXPECT_FALSE(tab->editor->GetReadOnly());
  pages->closefile(tab, true);
  ASSERT_TRUE(pump_gui_until([&] { return !tab_open(tab); }));

  // The script's folder is gone: nothing can be written there.
  const std::string sub = folder + "gone/";
  fs::create_directories(sub);
  write_text(sub + "lost.pde", steady_script("lost"));
  PageItem* lost = pages->GUIcreatejob(BString((sub + "lost.pde").c_str()), 1, false, false);
  ASSERT_TRUE(lost);
  fs::remove_all(sub);
  lost->editor->AppendText("! edit\n");
  BoxAnswers boxes;
  boxes.labels = {"OK"};
  boxes.arm();
  pages->runjob(lost, false);
  pump_gui_for(100);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.titles[0], "Error");
  EXPECT_EQ(boxes.messages[0],
            "Kestrix was not able to automatically save the script file.\nRun aborted.Please save "
            "the script to a new name.");
  EXPECT_EQ(lost->job_thread->state.load(), PDEIdle);
  EXPECT_TRUE(lost->editor->IsShown());
  EXPECT_TRUE(lost->editor->ismodified());
}

// A script error: the box, the item selected in red in the editor of the
// file it is in (the script's own, an include file's open tab, or the
// include file opened as a text tab), the job idle again; under -S the
// job closes without a box.
TEST_F(JobTab, ScriptErrorSelectsItsItem) {
  struct Case {
    const char* tag;
    bool include;
    bool include_open;
  } cases[] = {{"in the script", false, false},
               {"in an open include file", true, true},
               {"in an include file not open", true, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::string name = "bad" + std::to_string(++n);
    const std::string inc = name + ".inc";
    std::string text = "TITLE 'bad'\nVARIABLES\n  u\nDEFINITIONS\n";
    text += c.include ? "#include '" + inc + "'\n" : "  k = 1 + undefined_thing\n";
    text += std::string("EQUATIONS\n  u: div(grad(u)) + k = 0\n") + kSquare + "END\n";
    write_text(path(inc), "  k = 1 + undefined_thing\n");
    PageItem* other = nullptr;
    if (c.include_open) {
      other = pages->GUIcreatejob(BString(path(inc).c_str()), 3, false, false);
      ASSERT_TRUE(other);
    }
    PageItem* tab = script_tab(name + ".pde", text);
    ASSERT_TRUE(tab);
    const size_t tabs_before = pages->GetPageCount();
    BoxAnswers boxes;
    boxes.labels = {"OK"};
    boxes.arm();
    pages->runjob(tab, false);
    ASSERT_TRUE(pump_gui_until([&] { return boxes.messages.size() == 1; }, 30000));
    ASSERT_TRUE(pump_gui_until([&] { return tab->job_thread->state.load() == PDEIdle; }));
    EXPECT_EQ(boxes.titles[0], "Error");
    const std::string& said = boxes.messages[0];
    EXPECT_NE(said.find("\n\n(see highlighted item)"), std::string::npos) << said;

    EditPage* marked = tab->editor;
    if (c.include) {
      PageItem* shown = pages->findtab(BString(path(inc).c_str()));
      ASSERT_TRUE(shown);
      if (c.include_open) {
        EXPECT_EQ(shown, other);
        EXPECT_EQ(pages->GetPageCount(), tabs_before);
      } else {
        EXPECT_EQ(shown->kind, 3);
        EXPECT_EQ(pages->GetPageCount(), tabs_before + 1);
      }
      EXPECT_EQ(pages->selected_item(), shown);
      marked = shown->editor;
    }
    EXPECT_EQ(marked->GetSelectedText(), "undefined_thing");
    EXPECT_EQ(marked->selection_colour(), errorcolour);
    EXPECT_TRUE(tab->tab_mode & kModeEdit);
    EXPECT_FALSE(tab->editor->GetReadOnly());
    // The next key gives selections their own colour back.
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_RIGHT;
    marked->ProcessWindowEvent(key);
    EXPECT_EQ(marked->selection_colour(), marked->selectcolour);
    while (pages->GetPageCount() > 0) {
      auto* t = dynamic_cast<PageItem*>(pages->GetPage(0));
      pages->closefile(t, true);
      ASSERT_TRUE(pump_gui_until([&] { return !tab_open(t); }));
    }
  }
  EXPECT_FALSE(all_jobs_succeeded());

  // A BATCH member with an error closes without a box; the list goes on to
  // its end.
  write_text(path("member.pde"), "TITLE 'm'\nVARIABLES\n  u\nDEFINITIONS\n  k = 1 + undefined_thing\n"
                                 "EQUATIONS\n  u: div(grad(u)) + k = 0\n" +
                                     std::string(kSquare) + "END\n");
  PageItem* list = script_tab("list.pde", "BATCH\n  'member'\nEND\n");
  ASSERT_TRUE(list);
  BoxAnswers done;
  done.labels = {"OK"};
  done.arm();
  pages->runjob(list, false);
  ASSERT_TRUE(pump_gui_until([&] { return done.messages.size() == 1; }, 30000));
  EXPECT_EQ(done.messages[0], "Batch Done.");
  EXPECT_TRUE(pump_gui_until([&] { return pages->GetPageCount() == 1; }));
  EXPECT_EQ(pages->findtab(BString(path("member.pde").c_str())), nullptr);
  pages->closefile(list, true);
  ASSERT_TRUE(pump_gui_until([&] { return !tab_open(list); }));

  // Unattended: the job closes, nothing is shown.
  global_data().silent = 1;
  write_text(path("quiet.pde"), "TITLE 'q'\nVARIABLES\n  u\nDEFINITIONS\n  k = 1 + undefined_thing\n"
                                "EQUATIONS\n  u: div(grad(u)) + k = 0\n" +
                                    std::string(kSquare) + "END\n");
  PageItem* quiet = pages->GUIcreatejob(BString(path("quiet.pde").c_str()), 1, false, false);
  ASSERT_TRUE(quiet);
  NoModalDialogs none;
  pages->runjob(quiet, false);
  ASSERT_TRUE(pump_gui_until([&] { return !tab_open(quiet); }, 30000));
  EXPECT_TRUE(none.seen().empty());
  EXPECT_EQ(pages->GetPageCount(), 0u);
}

// The column's mesh pane is pane 0 of the plot panel: the status view of
// a run (its mesh) is drawn there, and the pane paints it.
TEST_F(JobTab, TheRunsMeshShowsInTheMeshPane) {
  PageItem* tab = script_tab("meshpane.pde", steady_script("meshpane"));
  ASSERT_TRUE(tab && tab->script_page);
  SidePanel* side = tab->script_page->side_panel();
  auto* plots = dynamic_cast<PDEPanel*>(tab->script_page->plot_panel());
  ASSERT_TRUE(plots);
  PlotPane* mesh = side->mesh_pane();
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->index, 0);
  EXPECT_EQ(mesh->caption_label(), "Mesh");
  // The column keeps the data area only.
  EXPECT_EQ(mesh->label_win, nullptr);
  EXPECT_EQ(mesh->header_win, nullptr);
  EXPECT_EQ(mesh->footer_win, nullptr);
  EXPECT_GE(mesh->GetMinSize().y, 180);

  ASSERT_TRUE(run_to_end(tab));
  pump_gui_for(100);
  EXPECT_EQ(plots->getplot(0), mesh);
  EXPECT_EQ(mesh->panel, plots);
  EXPECT_TRUE(mesh->IsShown());
  ASSERT_NE(mesh->data_list(), nullptr);
  EXPECT_EQ(side->mesh_drawing.load()->window, mesh);
  // The job's problem reaches the panel's debug mesh view.
  ASSERT_TRUE(tab->job_thread->problem);
  EXPECT_EQ(tab->job_thread->problem->debug_mesh, plots->debug_mesh());

  // Replayed as the pane paints it: mesh lines, not a blank square.
  wxBitmap picture(180, 180, 24);
  int inked = 0;
  {
    wxMemoryDC dc(picture);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    mesh->replay_kind(InnerPlotwin::kData, dc, 180, 180);
  }
  const wxImage image = picture.ConvertToImage();
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 180; ++x)
      if (image.GetRed(x, y) < 200 || image.GetGreen(x, y) < 200 || image.GetBlue(x, y) < 200) ++inked;
  EXPECT_GT(inked, 500);
}
