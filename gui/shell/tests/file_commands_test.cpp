// The notebook's file commands, dropped files, the tabs' context menu and
// closing every job, in-process over the real engine. File dialogs and the
// program's boxes are answered through the toolkit's modal-dialog hook.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/testing.h>
#include <wx/textdlg.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/bstring.h"
#include "control/config.h"
#include "control/global_data.h"
#include "control/job_outcomes.h"
#include "control/job_stages.h"
#include "control/pde_thread.h"
#include "control/task_list.h"
#include "gui/editor/dialog.h"
#include "gui/editor/dialog_services.h"
#include "gui/editor/edit_page.h"
#include "gui/shell/button_state.h"
#include "gui/shell/gui_text.h"
#include "gui/shell/main_thread.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_box.h"
#include "gui/shell/page_item.h"
#include "gui/shell/page_stack.h"
#include "gui/shell/shell_services.h"
#include "gui/shell/tests/box_answers.h"
#include "gui/testing/gui_test_support.h"
#include "startup/engine_startup.h"

namespace fs = std::filesystem;

// One of the program's boxes (Dialog) answered by button position; its text
// is noted.
class BoxAnswer : public wxExpectModalBase<innerDialog, BoxAnswer> {
 public:
  BoxAnswer(int button, std::vector<std::string>& said) : button_(button), said_(&said) {}

 protected:
  int OnInvoked(innerDialog* box) const override {
    said_->push_back(box->record->message.c_str());
    return button_;
  }

 private:
  int button_;
  std::vector<std::string>* said_;
};

// The number question of a conversion, answered with its default; its
// title and text are noted.
class NumberAnswer : public wxExpectModalBase<wxTextEntryDialog, NumberAnswer> {
 public:
  explicit NumberAnswer(std::vector<std::string>& said) : said_(&said) {}

 protected:
  int OnInvoked(wxTextEntryDialog* box) const override {
    const std::vector<wxString> texts = static_texts(box);
    said_->push_back(box->GetTitle().ToStdString() + ": " +
                     (texts.empty() ? std::string() : texts[0].ToStdString()));
    return wxID_OK;
  }

 private:
  std::vector<std::string>* said_;
};

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

const char kTemplate[] =
    "{ Fill in the following sections (removing comment marks ! if necessary),\n"
    "  and delete those that are unused.}\n"
    "TITLE 'New Problem'     { the problem identification }\n"
    "COORDINATES cartesian2  { coordinate system, 1D,2D,3D, etc }\n"
    "VARIABLES        { system variables }\n"
    "  u              { choose your own names }\n"
    "! SELECT         { method controls }\n"
    "! DEFINITIONS    { parameter definitions }\n"
    "! INITIAL VALUES\n"
    "EQUATIONS        { PDE's, one for each variable }\n"
    "  div(grad(u))=0 { one possibility }\n"
    "! CONSTRAINTS    { Integral constraints }\n"
    "BOUNDARIES       { The domain definition }\n"
    "  REGION 1       { For each material region }\n"
    "    START(0,0)   { Walk the domain boundary }\n"
    "    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
    "! TIME 0 TO 1    { if time dependent }\n"
    "MONITORS         { show progress }\n"
    "PLOTS            { save result displays }\n"
    "  CONTOUR(u)\n"
    "END\n";

// Runs until it is closed.
const char kEndless[] =
    "TITLE 'endless'\nSELECT\n  FIXDT = ON\nVARIABLES\n  u(threshold=1)\nEQUATIONS\n"
    "  u: dt(u) = div(grad(u)) + 1\nBOUNDARIES\n  REGION 'square'\n    START(0,0) VALUE(u) = 0 "
    "LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nTIME 0 TO 1e3 BY 1e-3\nEND\n";

const char kDrawing[] = "0\nEOF\n";
// Read up to its error, and written all the same.
const char kBadDrawing[] = "0\nSECTION\n5\nx\n0\nEOF\n";
const char kMesh[] = "o part\ng side\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
const char kBadMesh[] = "v 0 0 0\n\nf 1 1 1\n";

class FileCommands : public ::testing::Test {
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
    folder = test_home() + "/files_" + std::to_string(++serial) + "/";
    fs::create_directories(folder);
    preferences->folder.assign_cstr(folder.c_str());
    frame = new MainWindow(wxRect(0, 0, 1280, 1000), "Kestrix8");
    g.main_window = frame;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    pages = new PageStack(frame);
    g.notebook = pages;
    sizer->Add(pages, 1, wxEXPAND, 0);
    frame->SetSizer(sizer);
    frame->Show();
    pump_gui_for(50);
    set_message_box_hook([this](const MessageBoxRequest& r) {
      boxes.push_back(r);
      return wxOK;
    });
  }

  void TearDown() override {
    GlobalData& g = global_data();
    set_message_box_hook(nullptr);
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
    g.running.store(0);
    delete preferences;
    release_main_workspace();
    reset_job_stages();
    task_list().clear_task_handlers();
    set_solver_feedback(nullptr);
    set_window_services(nullptr);
  }

  std::string path(const std::string& name) const { return folder + name; }
  void command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    frame->ProcessWindowEvent(event);
  }
  PageItem* open(const std::string& name, int kind) {
    return pages->GUIcreatejob(BString(path(name).c_str()), kind, false, false);
  }
  PageItem* tab(size_t i) const { return dynamic_cast<PageItem*>(pages->GetPage(i)); }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < pages->GetPageCount(); ++i)
      out.push_back(pages->GetPageText(i).ToStdString());
    return out;
  }
  bool tab_open(PageItem* t) const { return pages->tabindex(t) >= 0; }
  std::string remembered() const { return preferences->folder.c_str(); }

  static int serial;
  ShellServices services;
  ShellSolverFeedback feedback;
  Config* preferences = nullptr;
  MainWindow* frame = nullptr;
  PageStack* pages = nullptr;
  std::string folder;
  std::vector<MessageBoxRequest> boxes;
  std::vector<std::string> said;
};

int FileCommands::serial = 0;

}  // namespace

// New Script writes the template byte for byte to exactly the name given
// and opens it as a job; over a file a tab shows, the file is rewritten and
// a second tab opens while the first keeps its text; a file that cannot be
// made is reported and nothing opens.
TEST_F(FileCommands, NewScriptWritesTheTemplateToTheNameGiven) {
  fs::create_directories(path("sub"));
  wxTEST_DIALOG(command(kCmdNewScript), wxExpectModal<wxFileDialog>(path("sub/fresh")));
  EXPECT_EQ(read_text(path("sub/fresh")), kTemplate);
  EXPECT_FALSE(fs::exists(path("sub/fresh.pde")));
  ASSERT_EQ(pages->GetPageCount(), 1u);
  EXPECT_EQ(tab(0)->kind, 1);
  EXPECT_NE(tab(0)->job_thread, nullptr);
  EXPECT_EQ(from_wx(tab(0)->editor->GetText()), kTemplate);
  EXPECT_EQ(remembered(), path("sub/"));

  write_text(path("old.pde"), "TITLE 'old'\n");
  PageItem* first = open("old.pde", 1);
  wxTEST_DIALOG(command(kCmdNewScript), wxExpectModal<wxFileDialog>(path("old.pde")));
  EXPECT_EQ(read_text(path("old.pde")), kTemplate);
  ASSERT_EQ(pages->GetPageCount(), 3u);
  EXPECT_EQ(from_wx(first->editor->GetText()), "TITLE 'old'\n");
  EXPECT_EQ(from_wx(pages->selected_item()->editor->GetText()), kTemplate);

  wxTEST_DIALOG(command(kCmdNewScript), wxExpectModal<wxFileDialog>(path("nofolder/x.pde")));
  EXPECT_EQ(pages->GetPageCount(), 3u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].message, "Error");
  EXPECT_EQ(boxes[0].caption, "File Creation Failed.");

  wxTEST_DIALOG(command(kCmdNewScript), wxExpectModal<wxFileDialog>("", wxID_CANCEL));
  EXPECT_EQ(pages->GetPageCount(), 3u);
}

// Open goes by the chosen file's extension whatever the filter list; a file
// a tab already shows is selected and not read again.
TEST_F(FileCommands, OpenGoesByTheExtension) {
  const struct {
    const char* name;
    int command;
    int kind;
    const char* label;
  } cases[] = {
      {"notes.PDE", kCmdOpenFile, 1, "notes"},
      {"run.pg7", kCmdViewFile, 2, "run"},
      {"run.PGX", kCmdOpenFile, 2, "run"},
      {"script.pde.bak", kCmdOpenFile, 3, "script.pde.bak"},
      {"README", kCmdOpenFile, 3, "README"},
      {"chosen.pde", kCmdImportDxf, 1, "chosen"},
  };
  // The two view jobs' viewers find no graphics file there and say so.
  BoxAnswers refusals;
  refusals.labels = {"OK", "OK"};
  refusals.arm();
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(path(c.name), "TITLE 'x'\n");
    wxTEST_DIALOG(command(c.command), wxExpectModal<wxFileDialog>(path(c.name)));
    ASSERT_EQ(pages->GetPageCount(), ++n);
    PageItem* t = pages->selected_item();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, c.kind);
    EXPECT_EQ(pages->GetPageText(pages->tabindex(t)), c.label);
  }

  EXPECT_TRUE(pump_gui_until([&] { return refusals.messages.size() == 2; }, 10000));

  // The first tab again: selected, its text not read anew, the folder kept.
  write_text(path("notes.PDE"), "changed on disk\n");
  preferences->folder.assign_cstr("/elsewhere/");
  wxTEST_DIALOG(command(kCmdOpenFile), wxExpectModal<wxFileDialog>(path("notes.PDE")));
  EXPECT_EQ(pages->GetPageCount(), n);
  EXPECT_EQ(pages->GetSelection(), 0);
  EXPECT_EQ(from_wx(tab(0)->editor->GetText()), "TITLE 'x'\n");
  EXPECT_EQ(remembered(), "/elsewhere/");
}

// Import through Open: the overwrite question (NO: nothing converted or
// opened), a drawing with an error (reported, its script opened), and an
// input that cannot be read at all (reported, the stale script left closed).
TEST_F(FileCommands, ImportAsksReportsAndOpensOnlyWhatItWrote) {
  write_text(path("part.dxf"), kDrawing);
  write_text(path("part.pde"), "mine\n");
  wxTEST_DIALOG(command(kCmdImportDxf), wxExpectModal<wxFileDialog>(path("part.dxf")),
                BoxAnswer(2, said));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "Target PDE file exists.  Overwrite?");
  EXPECT_EQ(read_text(path("part.pde")), "mine\n");
  EXPECT_EQ(pages->GetPageCount(), 0u);

  said.clear();
  write_text(path("bad.dxf"), kBadDrawing);
  wxTEST_DIALOG(command(kCmdImportDxf), wxExpectModal<wxFileDialog>(path("bad.dxf")),
                BoxAnswer(1, said), NumberAnswer(said), BoxAnswer(1, said));
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[0].rfind("Illegal Group ID", 0), 0u) << said[0];
  EXPECT_EQ(said[1], "Input: Enter a minimum separation for merging points:");
  EXPECT_EQ(said[2], "DXF Conversion Failed!");
  ASSERT_EQ(pages->GetPageCount(), 1u);
  EXPECT_EQ(pages->GetPageText(0), "bad");
  EXPECT_TRUE(fs::exists(path("bad.pde")));

  // A folder of that name cannot be read: the old script there is not what
  // the user asked to convert.
  said.clear();
  fs::create_directories(path("gone.dxf"));
  write_text(path("gone.pde"), "stale\n");
  wxTEST_DIALOG(command(kCmdImportDxf), wxExpectModal<wxFileDialog>(path("gone.dxf")),
                BoxAnswer(1, said), BoxAnswer(1, said), BoxAnswer(1, said));
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[1], path("gone.dxf"));
  EXPECT_EQ(said[2], "DXF Conversion Failed!");
  EXPECT_EQ(pages->GetPageCount(), 1u);
  EXPECT_EQ(read_text(path("gone.pde")), "stale\n");

  said.clear();
  write_text(path("broken.obj"), kBadMesh);
  wxTEST_DIALOG(command(kCmdImportObj), wxExpectModal<wxFileDialog>(path("broken.obj")),
                BoxAnswer(1, said));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "Open file failed!");
  EXPECT_FALSE(fs::exists(path("broken.pde")));

  said.clear();
  write_text(path("shape.obj"), kMesh);
  write_text(path("shape.pde"), "mine\n");
  wxTEST_DIALOG(command(kCmdImportObj), wxExpectModal<wxFileDialog>(path("shape.obj")),
                BoxAnswer(2, said));
  EXPECT_EQ(read_text(path("shape.pde")), "mine\n");
  wxTEST_DIALOG(command(kCmdImportObj), wxExpectModal<wxFileDialog>(path("shape.obj")),
                BoxAnswer(1, said));
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[1], "Target PDE file exists.  Overwrite?");
  EXPECT_NE(read_text(path("shape.pde")).find("shape.obj"), std::string::npos);
  EXPECT_EQ(pages->GetPageText(pages->GetSelection()), "shape");
  EXPECT_EQ(pages->GetPageCount(), 2u);

  // A quote in the file's name would change the script it writes.
  said.clear();
  write_text(path("it's.obj"), kMesh);
  wxTEST_DIALOG(command(kCmdImportObj), wxExpectModal<wxFileDialog>(path("it's.obj")),
                BoxAnswer(1, said));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "Automatic OBJ script generator failed!");
  EXPECT_FALSE(fs::exists(path("it's.pde")));
  EXPECT_EQ(pages->GetPageCount(), 2u);
}

// Save, Save As and Save Copy As: a failed save leaves the editor modified;
// Save As of a text tab keeps it beside the new one and of a script job
// closes the old tab; Save Copy As writes the copy and changes nothing else,
// not even the modified state; a view tab has nothing to save.
TEST_F(FileCommands, SavesKeepTheTabsAndTheirStateRight) {
  fs::create_directories(path("doomed"));
  write_text(path("doomed/a.txt"), "a\n");
  PageItem* doomed = open("doomed/a.txt", 3);
  doomed->editor->AppendText("b\n");
  fs::remove_all(path("doomed"));
  command(kCmdSaveScript);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].message, "Kestrix was unable to write the script file.");
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_TRUE(doomed->editor->ismodified());
  pages->closefile(doomed, true);

  write_text(path("text.txt"), "t\n");
  PageItem* text = open("text.txt", 3);
  text->editor->AppendText("more\n");
  wxTEST_DIALOG(command(kCmdSaveCopyAs), wxExpectModal<wxFileDialog>(path("copy.txt")));
  EXPECT_EQ(read_text(path("copy.txt")), "t\nmore\n");
  EXPECT_EQ(read_text(path("text.txt")), "t\n");
  EXPECT_TRUE(text->editor->ismodified());
  EXPECT_STREQ(text->path.c_str(), path("text.txt").c_str());
  EXPECT_EQ(pages->GetPageCount(), 1u);
  EXPECT_EQ(remembered(), folder);

  boxes.clear();
  wxTEST_DIALOG(command(kCmdSaveCopyAs), wxExpectModal<wxFileDialog>(path("no/copy.txt")));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].message, "Kestrix was unable to write the file.");

  fs::create_directories(path("as"));
  wxTEST_DIALOG(command(kCmdSaveAs), wxExpectModal<wxFileDialog>(path("as/renamed.txt")));
  EXPECT_EQ(read_text(path("as/renamed.txt")), "t\nmore\n");
  EXPECT_EQ(labels(), (std::vector<std::string>{"text.txt", "renamed.txt"}));
  EXPECT_EQ(remembered(), path("as/"));

  write_text(path("job.pde"), "TITLE 'job'\n");
  PageItem* job = open("job.pde", 1);
  job->editor->AppendText("! more\n");
  wxTEST_DIALOG(command(kCmdSaveAs), wxExpectModal<wxFileDialog>(path("job2.pde")));
  EXPECT_EQ(read_text(path("job2.pde")), "TITLE 'job'\n! more\n");
  ASSERT_TRUE(pump_gui_until([&] { return !tab_open(job); }, 30000));
  EXPECT_EQ(labels(), (std::vector<std::string>{"text.txt", "renamed.txt", "job2"}));

  write_text(path("run.pg8"), "");
  open("run.pg8", 2);
  {
    NoModalDialogs none;
    command(kCmdSaveAs);
    command(kCmdSaveCopyAs);
    command(kCmdSaveScript);
  }
  EXPECT_EQ(pages->GetPageCount(), 4u);
}

// Dropped files: each name by its kind, a folder and a missing name
// skipped, a file a tab shows selected; a DXF whose script exists asks
// with the path (NO: the rest still handled); the tab on that script
// closes with its own questions, and Cancel there skips the name; an
// unreadable mesh is reported with its path.
TEST_F(FileCommands, DroppedFilesOpenConvertOrAreSkipped) {
  write_text(path("a.pde"), "TITLE 'a'\n");
  write_text(path("notes.txt"), "n\n");
  fs::create_directories(path("folder.pde"));
  wxArrayString names;
  for (const char* n : {"a.pde", "folder.pde", "missing.txt", "notes.txt"}) names.Add(path(n));
  {
    NoModalDialogs none;
    EXPECT_TRUE(pages->OnDropFiles(10, 10, names));
  }
  EXPECT_EQ(labels(), (std::vector<std::string>{"a", "notes.txt"}));
  EXPECT_EQ(tab(0)->kind, 1);
  EXPECT_EQ(tab(1)->kind, 3);
  wxArrayString again;
  again.Add(path("a.pde"));
  EXPECT_TRUE(pages->OnDropFiles(10, 10, again));
  EXPECT_EQ(pages->GetPageCount(), 2u);
  EXPECT_EQ(pages->GetSelection(), 0);

  // part.pde is open in a tab with edits.
  write_text(path("part.dxf"), kDrawing);
  write_text(path("part.pde"), "TITLE 'part'\n");
  write_text(path("b.txt"), "b\n");
  PageItem* part = open("part.pde", 1);
  part->editor->AppendText("! edit\n");
  wxArrayString drop;
  drop.Add(path("part.dxf"));
  drop.Add(path("b.txt"));
  wxTEST_DIALOG(EXPECT_FALSE(pages->OnDropFiles(10, 10, drop)), BoxAnswer(2, said));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "Target PDE file exists :\n" + path("part.pde") + "\nOverwrite?");
  EXPECT_EQ(labels(), (std::vector<std::string>{"a", "notes.txt", "part", "b.txt"}));

  said.clear();
  drop.RemoveAt(1);
  wxTEST_DIALOG(EXPECT_FALSE(pages->OnDropFiles(10, 10, drop)), BoxAnswer(1, said),
                BoxAnswer(3, said));
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[1], "part has been modified.\nDo you want to save the changes?");
  EXPECT_TRUE(tab_open(part));
  EXPECT_EQ(read_text(path("part.pde")), "TITLE 'part'\n");

  said.clear();
  wxTEST_DIALOG(EXPECT_TRUE(pages->OnDropFiles(10, 10, drop)), BoxAnswer(1, said),
                BoxAnswer(2, said), NumberAnswer(said));
  ASSERT_TRUE(pump_gui_until([&] { return !tab_open(part); }, 30000));
  EXPECT_NE(read_text(path("part.pde")), "TITLE 'part'\n");
  EXPECT_EQ(labels(), (std::vector<std::string>{"a", "notes.txt", "b.txt", "part"}));

  said.clear();
  write_text(path("bad.dxf"), kBadDrawing);
  write_text(path("broken.obj"), kBadMesh);
  wxArrayString bad;
  bad.Add(path("bad.dxf"));
  bad.Add(path("broken.obj"));
  wxTEST_DIALOG(EXPECT_FALSE(pages->OnDropFiles(10, 10, bad)), BoxAnswer(1, said),
                NumberAnswer(said), BoxAnswer(1, said), BoxAnswer(1, said));
  ASSERT_EQ(said.size(), 4u);
  EXPECT_EQ(said[2], "DXF conversion failed :\n" + path("bad.dxf"));
  EXPECT_EQ(said[3], "Open file failed :\n" + path("broken.obj"));
  EXPECT_EQ(pages->GetPageCount(), 4u);
}

// The Close menu comes only over a tab's label or icon.
TEST_F(FileCommands, ContextMenuOnlyOverATab) {
  write_text(path("one.txt"), "1\n");
  PageItem* one = open("one.txt", 3);
  pump_gui_for(100);
  // The label's place as the notebook itself finds it.
  wxPoint label(-1, -1);
  for (int y = 0; y < 60 && label.x < 0; y += 2) {
    for (int x = 0; x < 300 && label.x < 0; x += 2) {
      long flags = 0;
      if (pages->HitTest(wxPoint(x, y), &flags) == 0 && (flags & wxBK_HITTEST_ONLABEL)) {
        label = wxPoint(x, y);
      }
    }
  }
  ASSERT_GE(label.x, 0);
  EXPECT_EQ(pages->tab_at(pages->ClientToScreen(label)), one);
  const wxPoint beside(pages->GetClientSize().x - 10, label.y);
  EXPECT_EQ(pages->tab_at(pages->ClientToScreen(beside)), nullptr);
  EXPECT_EQ(pages->tab_at(pages->ClientToScreen(wxPoint(200, 300))), nullptr);
  NoModalDialogs none;
  wxContextMenuEvent event(wxEVT_CONTEXT_MENU, pages->GetId(), pages->ClientToScreen(beside));
  pages->ProcessWindowEvent(event);
  EXPECT_EQ(pages->contextpage, nullptr);
}

// Exit: a running job whose interruption is declined runs on with its
// former control word; the others close; an exit task that comes while
// the jobs close does nothing; a closing job's open box is released.
TEST_F(FileCommands, ClosingAllKeepsADeclinedJobRunning) {
  write_text(path("endless.pde"), kEndless);
  PageItem* running = open("endless.pde", 1);
  pages->runjob(running, false);
  PDEThread* job = running->job_thread;
  ASSERT_TRUE(
      pump_gui_until([&] { return (running->tab_mode & kModeRun) && job->problem; }, 30000));
  write_text(path("idle.pde"), "TITLE 'idle'\n");
  PageItem* idle = open("idle.pde", 1);
  // A box the idle job waits on, as its thread would have put it up.
  Dialog waiting(nullptr, nullptr, "waiting", 1, "OK", "", "", true);
  waiting.owner_slot = idle->job_thread->slot();
  show_modeless_box(&waiting);

  // The exit task of a second Exit, run while the jobs close.
  global_data().running.store(1);
  main_thread_post(kTaskQuit);
  wxTEST_DIALOG(EXPECT_FALSE(pages->GUIexitall()), BoxAnswer(2, said));
  EXPECT_EQ(waiting.answer.load(), 3);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "Do you want to interrupt\n endless?");
  EXPECT_EQ(global_data().running.load(), 1);
  EXPECT_FALSE(tab_open(idle));
  ASSERT_TRUE(tab_open(running));
  EXPECT_EQ(job->control.load(), kControlRun);
  // The exit task has run already: nothing asks or tells anything more.
  {
    NoModalDialogs none;
    run_main_thread_tasks();
  }
  EXPECT_EQ(global_data().running.load(), 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].message, "Some Jobs need user attention before closing");
  EXPECT_EQ(boxes[0].caption, "Notice");
  pump_gui_for(300);
  const int32_t state = job->state.load();
  EXPECT_TRUE(state != PDEIdle && state != PDEDone) << state;
}

// A job that does not end when told: the wait gives up at its limit and
// says so; the program keeps running.
TEST_F(FileCommands, ClosingAllGivesUpAtItsLimit) {
  write_text(path("stuck.pde"), "TITLE 'stuck'\n");
  PageItem* stuck = open("stuck.pde", 1);
  PDEThread* job = stuck->job_thread;
  // The thread waits idle while the page thinks it busy: no close reaches it.
  job->state.store(PDEGridded);
  pages->exit_wait_limit_ms = 500;
  BoxAnswers answers;
  answers.labels = {"YES"};
  answers.arm();
  EXPECT_FALSE(pages->GUIexitall());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].message, "Some Jobs did not close in time");
  EXPECT_EQ(boxes[0].caption, "Notice");
  EXPECT_TRUE(tab_open(stuck));
  job->state.store(PDEIdle);
  job->idle_sem.post("test");
  ASSERT_TRUE(pump_gui_until([&] { return !tab_open(stuck); }, 30000));
}
