/*
 * Brings the application up, runs its event loop and takes it down. OnInit sets up the logs,
 * services, task handlers, preferences and window in an order later steps lean on, then opens a
 * file named on the command line. OnRun repeats the toolkit's loop while g.running stays set and
 * turns failures into reports and exit status 1. take_down serves both OnExit and a start given up
 * on a missing file: it releases the window before the preferences, and closes the log files after
 * both. The file-level pointers are the state these steps share.
 */
#include "gui/shell/kestrix_app.h"

#include <limits.h>
#include <strings.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>
#include <wx/imagtiff.h>
#include <wx/imagxpm.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "base/log.h"
#include "base/platform.h"
#include "base/rt_exception.h"
#include "base/signal_guard.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/config.h"
#include "control/global_data.h"
#include "control/job_outcomes.h"
#include "control/pde_thread.h"
#include "control/startup.h"
#include "control/task_list.h"
#include "drawing/palette.h"
#include "gui/shell/gui_text.h"
#include "gui/editor/dialog.h"
#include "gui/editor/dialog_services.h"
#include "gui/editor/edit_page.h"
#include "gui/shell/main_thread.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_box.h"
#include "gui/shell/page_item.h"
#include "gui/shell/page_stack.h"
#include "gui/shell/shell_services.h"
#include "gui/shell/side_panel.h"
#include "gui/shell/status_plots.h"
#include "gui/editor/progress.h"
#include "gui/shell/window_probe.h"
#include "script/pde_parser_data.h"
#include "startup/engine_startup.h"

wxPrintData* print_data = nullptr;
wxPageSetupDialogData* page_setup_data = nullptr;
wxFont pane_title_font;

namespace {

constexpr uint32_t kStackLimit = 8u * 1024u * 1024u;
// How long the exit waits for jobs still alive after the loop failed.
constexpr int kCloseJobsMs = 10000;

ShellServices g_services;
ShellSolverFeedback g_solver_feedback;
Config* g_preferences = nullptr;
// Can be stdout itself when the file cannot be opened, so take_down compares before closing it.
FILE* g_main_debug = nullptr;
FILE* g_console_log = nullptr;

bool is_existing_file(const std::string& path) {
  bool writable = false, folder = false;
  int64_t size = 0;
  return Platform::file_info(path.c_str(), &writable, &folder, &size) && !folder;
}

void show_error_box(const char* text) {
  message_box(to_wx(text), "Error", wxOK | wxICON_ERROR, nullptr);
}

// The report of an RTException caught by the loop or the exit.
void report_rt(const char* format, const RTException& e) {
  // format must take two %s, the message and then the traceback; a null one prints as empty. The
  // text is copied out of the thread's message buffer before the box opens, since other code on
  // this thread may reuse that buffer while the box is up.
  char* buf = current_thread_context(0)->message_buffer;
  snprintf(buf, ThreadContext::kMessageCapacity, format, e.message() ? e.message() : "",
           e.traceback() ? e.traceback() : "");
  fputs(buf, stdout);
  write_log("%s", buf);
  char text[ThreadContext::kMessageCapacity];
  snprintf(text, sizeof text, "%s", buf);
  show_error_box(text);
}

void report_unknown(const char* who) {
  write_log("%s Caught exception!\n", who);
  printf("%s Caught exception!\n", who);
  tbtable* table = main_tbtable();
  if (table) table->dump(log_file());
  char text[ThreadContext::kMessageCapacity];
  snprintf(text, sizeof text, "Unknown exception in Kestrix Main\n%s\n",
           table && table->traceback() ? table->traceback() : "");
  show_error_box(text);
}

// Takes ownership: the handler is deleted if one of that name is registered already, else wxImage
// keeps and frees it. The caller must not use the pointer afterwards.
void add_image_handler(wxImageHandler* handler) {
  if (wxImage::FindHandler(handler->GetName())) {
    delete handler;
    return;
  }
  wxImage::AddHandler(handler);
}

}  // namespace

// A size of zero or less keeps the system font's own size, as make_font(700, -1) does for the
// status titles; 400 is normal weight and 700 bold.
wxFont make_font(int weight, int size) {
  wxFont font = wxSystemSettings::GetFont(wxSYS_SYSTEM_FONT);
  font.SetNumericWeight(weight);
  if (size > 0) font.SetPointSize(size);
  return font;
}

CommandLineFile resolve_command_line_file(GlobalData& g, const std::string& given,
                                          const std::string& current_dir) {
  // Drawings return first, without a test for existence, because OnDropFiles makes that test
  // itself. Otherwise a file that exists as given keeps its name, and a missing one may gain an
  // extension by mode. With file_named set and no other mode, a missing "model" becomes
  // "model.pde" and, if that exists, opens as kind 1; an existing "notes.txt" clears file_named
  // and opens as kind 3.
  CommandLineFile out;
  BString directory, base, extension;
  split_path(BString(given.c_str()), directory, base, extension, '/');
  std::string path = given;
  // The folder is put straight in front with no separator, so current_dir must end in '/':
  // "/work/" and "a.pde" give "/work/a.pde".
  if (directory.empty()) path.insert(0, current_dir);
  const char* ext = extension.c_str();
  if (strcasecmp(ext, ".obj") == 0 || strcasecmp(ext, ".dxf") == 0) {
    out.action = CommandLineFile::kDrop;
    out.path = path;
    return out;
  }
  if (is_existing_file(path)) {
    if (strcasecmp(ext, ".pde") != 0) g.file_named = 0;
  } else if (g.dxf_mode) {
    if (strcasecmp(ext, ".dxf") != 0) path += ".dxf";
  } else if (!g.view_mode) {
    if (g.file_named && strcasecmp(ext, ".pde") != 0) path += ".pde";
  } else if (g.view_version == 0) {
    path += ".pg8";
  }
  out.path = path;
  if (!is_existing_file(path)) {
    out.action = CommandLineFile::kMissing;
    return out;
  }
  out.action = CommandLineFile::kOpen;
  out.kind = g.view_mode ? 2 : (g.file_named ? 1 : 3);
  return out;
}

bool Kestrix::OnInit() {
  KX_TRACE("Kestrix::OnInit");
  ThreadContext* main = current_thread_context(0);
  set_log_start_time(GlobalData::clock_ms());
  GlobalData& g = global_data();

  std::vector<char> folder(PATH_MAX + 64);
  Platform::make_home_subdir(folder.data(), "Kestrix8user");
  g.user_folder.assign_cstr(folder.data());
  const std::string user = folder.data();
  g_main_debug = open_or_stdout((user + "Kestrix8_debug.txt").c_str());
  set_debug_file(g_main_debug);
  main->debug_file = g_main_debug;

  // Before any job thread can start.
  set_window_services(&g_services);
  register_all_engine_parts();
  set_solver_feedback(&g_solver_feedback);
  register_shell_tasks();
  register_dialog_tasks();
  PDEParserData::set_editor_save_hook([](const BString& path) { PageStack::check_save(path); });
  create_main_workspace();

  g_console_log = fopen((user + "K8console_debug.txt").c_str(), "w");
  set_log_file(g_console_log ? g_console_log : g_main_debug, true);

  g_preferences = new Config();
  g.preferences = g_preferences;
  install_engine_stages();
  // Outcomes of the runs: an unattended (-S) run's exit status.
  reset_job_outcomes();
  wrap_outcome_stages();

  std::vector<char> exe(PATH_MAX + 2);
  Platform::exe_dir(exe.data(), exe.size());
  g.install_folder.assign_cstr(exe.data());
  g.os_text.assign_cstr(Platform::os_version());
  program_palette().init(7);
  platform::set_signals();

  srand(static_cast<unsigned>(time(nullptr)));
  // The seed changes once a second; the generator is then moved on by 0 to 127 steps taken from
  // its own first value. A first value of 300 gives 300 & 127 = 44 discarded draws.
  const int skip = rand() & 127;
  for (int i = 0; i < skip; ++i) rand();

  g_preferences->read_config();
  Platform::raise_stack_limit(kStackLimit);

  // The switches are read before the window is made: -S and -M decide
  // whether it is shown.
  BString name;
  {
    // args points into the strings of wide, so both are sized before the loop and neither grows.
    // The pointers end with this block, so get_params must not leave them in g.
    std::vector<std::wstring> wide(static_cast<size_t>(argc));
    std::vector<const wchar_t*> args(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) {
      wide[static_cast<size_t>(i)] = argv[i].ToStdWstring();
      args[static_cast<size_t>(i)] = wide[static_cast<size_t>(i)].c_str();
    }
    g.get_params(name, argc, args.data());
  }
  wxDisplay display(0u);
  auto* frame = new MainWindow(display.GetClientArea(), "Kestrix8");
  g.main_window = frame;
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* pages = new PageStack(frame);
  g.notebook = pages;
  sizer->Add(pages, 1, wxEXPAND, 0);
  frame->SetSizer(sizer);

  if (!g.silent) {
    // Iconized before Show, so that the window does not first appear opened. A silent run skips
    // both calls, but the window and notebook still exist for its jobs.
    if (g.minimized) frame->Iconize(true);
    frame->Show(true);
  }

  add_image_handler(new wxPNGHandler());
  add_image_handler(new wxJPEGHandler());
  add_image_handler(new wxTIFFHandler());
  add_image_handler(new wxXPMHandler());

  print_data = new wxPrintData();
  print_data->SetPaperId(wxPAPER_LETTER);
  // Copies print_data, so the paper size has to be set before this line. The margins are in
  // millimetres.
  page_setup_data = new wxPageSetupDialogData(*print_data);
  page_setup_data->SetMarginTopLeft(wxPoint(15, 15));
  page_setup_data->SetMarginBottomRight(wxPoint(15, 15));

  if (!g_preferences->custom_font) editor_font = make_font(400, 10);
  editor_font_desc = editor_font.IsOk() ? editor_font.GetNativeFontInfoDesc() : wxString();
  pane_title_font = make_font(700, 8);
  status_title_font() = make_font(700, -1);
  status_label_font() = make_font(400, 6);

  g_preferences->apply_command_line(g);

  if (g.file_named || g.run_at_start || g.view_mode) {
    hide_about_box();
    std::vector<char> cwd(PATH_MAX + 2);
    Platform::current_dir(cwd.data(), cwd.size());
    const CommandLineFile file = resolve_command_line_file(g, name.c_str(), cwd.data());
    if (file.action == CommandLineFile::kDrop) {
      wxArrayString names;
      names.Add(to_wx(file.path.c_str()));
      pages->OnDropFiles(10, 10, names);
    } else if (file.action == CommandLineFile::kOpen) {
      PageItem* tab = pages->GUIcreatejob(BString(file.path.c_str()), file.kind, false, false);
      if (tab && file.kind == 1 && g.run_at_start) pages->runjob(tab, false);
    } else if (file.action == CommandLineFile::kMissing) {
      char* buf = main->message_buffer;
      snprintf(buf, ThreadContext::kMessageCapacity, "File %s Does not exist!", file.path.c_str());
      write_log("ERROR: %s\n", buf);
      char text[ThreadContext::kMessageCapacity];
      snprintf(text, sizeof text, "%s", buf);
      Dialog::haltdlg(frame, "Error", text);
      if (g.silent || g.minimized) {
        // No loop and no exit step follow: nothing is saved, the windows
        // and files go now.
        take_down(false);
        return false;
      }
    }
  }
  pages->install_drop_target(frame);
  empty_hook();
  probe_windows("started");
  return true;
}

int Kestrix::OnRun() {
  KX_TRACE("Kestrix::OnRun");
  GlobalData& g = global_data();
  int result = 0;
  try {
    do {
      // Set again before each pass: the repetition ends only when running was cleared while the
      // toolkit's loop ran; otherwise that loop starts afresh. A guarded failure is thrown on from
      // here so that the handlers below report it.
      g.running.store(1);
      RTException failure;
      if (run_guarded("Kestrix::OnRun", failure, [&] { result = wxApp::OnRun(); }) != 0) {
        throw failure;
      }
    } while (g.running.load());
  } catch (RTException& e) {
    report_rt("Kestrix::OnRun Caught RTException: %s\n%s\n", e);
    return 1;
  } catch (...) {
    report_unknown("Kestrix::OnRun");
    return 1;
  }
  // An unattended run says whether its jobs reached their ends, as the
  // batch program does; a user at the window has seen each outcome.
  if (g.silent && !all_jobs_succeeded()) return 1;
  return result;
}

void report_current_exception() {
  try {
    // Rethrows the exception being handled to sort it by type. There must be one: outside a
    // handler this would end the program through std::terminate.
    throw;
  } catch (RTException& e) {
    report_rt("Kestrix::OnRun Caught RTException: %s\n%s\n", e);
  } catch (...) {
    report_unknown("Kestrix::OnRun");
  }
}

bool Kestrix::OnExceptionInMainLoop() {
  report_current_exception();
  return true;
}

void Kestrix::OnUnhandledException() {
  report_current_exception();
}

int Kestrix::OnExit() {
  KX_TRACE("Kestrix::OnExit");
  return take_down(true);
}

// save is false only when OnInit gives up on a missing file, so a run that did not start leaves
// the stored preferences alone. A failure in the guarded part makes the result 1, but the clean-up
// after the handlers still runs.
int Kestrix::take_down(bool save) {
  GlobalData& g = global_data();
  int result = 0;
  probe_windows("exit");
  try {
    RTException failure;
    if (run_guarded("Kestrix::OnExit", failure, [&] {
          delete print_data;
          print_data = nullptr;
          delete page_setup_data;
          page_setup_data = nullptr;
          if (save && g_preferences) g_preferences->write_config();
          // Jobs still alive (the loop ended on an error) end before
          // their tabs go.
          if (live_jobs() > 0) close_all_jobs(kCloseJobsMs);
          write_log("Final WMEM=%d\n", static_cast<int>(Platform::peak_memory_mb()));
          if (auto* about = static_cast<wxWindow*>(g.about_box)) about->Destroy();
          g.about_box = nullptr;
          // Deleted directly, not with Destroy(), which would leave a top-level window to an event
          // loop that no longer runs. The notebook is its child and goes with it, so g.notebook is
          // only cleared.
          delete main_window;
          g.main_window = nullptr;
          g.notebook = nullptr;
        }) != 0) {
      throw failure;
    }
  } catch (RTException& e) {
    report_rt("Kestrix::OnExit Caught RTException: %s\n%s\n", e);
    result = 1;
  } catch (...) {
    report_unknown("Kestrix::OnExit");
    result = 1;
  }
  // The shared pointer is cleared before the object goes, and after the window, whose notebook
  // reads folders through it.
  g.preferences = nullptr;
  delete g_preferences;
  g_preferences = nullptr;
  release_main_workspace();
  PDEParserData::set_editor_save_hook(nullptr);
  task_list().set_idle_wake(nullptr);
  task_list().clear_task_handlers();
  fflush(stdout);
  // Each log is turned to stdout before its file closes, so later writes do not reach a closed
  // stream. The debug file is held in two places, the global setting and the main thread's
  // context, and both must change.
  set_log_file(stdout, false);
  if (g_console_log) fclose(g_console_log);
  g_console_log = nullptr;
  set_debug_file(stdout);
  current_thread_context(0)->debug_file = stdout;
  if (g_main_debug && g_main_debug != stdout) fclose(g_main_debug);
  g_main_debug = nullptr;
  set_solver_feedback(nullptr);
  set_window_services(nullptr);
  return result;
}
