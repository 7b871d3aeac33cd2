#include "gui/shell/viewer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "base/btime.h"
#include "base/log.h"
#include "base/platform.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "gui/editor/dialog.h"
#include "gui/editor/progress.h"
#include "gui/panes/plot_panel.h"
#include "gui/shell/page_item.h"
#include "gui/shell/side_panel.h"
#include "gui/shell/main_thread.h"
#include "gui/shell/view_page.h"
#include "control/task_list.h"
#include "base/text_file.h"
#include "datafiles/table_token.h"
#include "datafiles/transfer.h"

std::atomic<int32_t> movie_frame_delay{500};
std::function<void(ViewThread&, int)> ViewThread::export_frame;

FILE* create_view_log(const char* user_folder, const char* name, BString& path) {
  static std::atomic<int> counter{0};
  // Without the user folder there is no place of the user's for it.
  if (!user_folder || !*user_folder) {
    path.assign_cstr("");
    return nullptr;
  }
  // The graphics file's own folder may hold a user's file of the log's
  // name, or another tab's log: the log is made new in the user folder.
  for (int tries = 0; tries < 100; ++tries) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "_view_debug_%d_%d.txt", static_cast<int>(getpid()), counter.fetch_add(1));
    path.join(user_folder ? user_folder : "", name, tail);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return fdopen(fd, "w");
    if (errno != EEXIST) break;
  }
  path.assign_cstr("");
  return nullptr;
}

namespace {

FILE* viewer_log(const BString& name, BString& path) {
  FILE* log = create_view_log(global_data().user_folder.c_str(), name.c_str(), path);
  return log;
}

}  // namespace

ViewThread::ViewThread(const BString& file_path, PageItem* owner)
    : BThread(nullptr, nullptr), job(owner) {
  KX_TRACE("ViewThread::constructor");
  std::string p = file_path.c_str();
  const size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "" : p.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? p : p.substr(slash + 1);
  const size_t dot = file.rfind('.');
  std::string ext = dot == std::string::npos ? "" : file.substr(dot);
  if (dot != std::string::npos) file.resize(dot);
  if (dir.empty()) {
    char here[PATH_MAX + 2] = {};
    Platform::current_dir(here, sizeof here - 1);
    dir = here;
    if (dir.empty() || dir.back() != '/') dir += '/';
  }
  folder.assign_cstr(dir.c_str());
  name.assign_cstr(file.c_str());
  extension.assign_cstr(ext.c_str());
  path.assign(file_path);
  version_digit = GraphicsIndex::extension_version(ext.c_str());
  log_ = viewer_log(name, log_path_);
  if (log_ && context()) {
    context()->debug_file = log_;
    context()->trace_file = log_;
  }
  command_word = kViewIdle;
  if (start() == 0) started.wait("ViewThread::constructor");
}

ViewThread::~ViewThread() {
  KX_TRACE("ViewThread::Destruct");
  wait();
  if (file_.state() != BFile::kClosed) file_.close_read();
  if (context()) {
    context()->debug_file = nullptr;
    context()->trace_file = nullptr;
  }
  if (log_) {
    std::fclose(log_);
    // Only the log this viewer made goes.
    if (log_path_.length() > 0) ::unlink(log_path_.c_str());
  }
}

void ViewThread::command(int32_t value, const char* label) {
  command_word.store(value);
  wake.post(label);
}

ViewPage* ViewThread::page() const { return job ? view_page_of(job) : nullptr; }
PDEPanel* ViewThread::panel() const {
  ViewPage* p = page();
  return p ? dynamic_cast<PDEPanel*>(p->plot_panel()) : nullptr;
}
SidePanel* ViewThread::side() const {
  ViewPage* p = page();
  return p ? p->side_panel() : nullptr;
}
wxWindow* ViewThread::tab_window() const { return job; }

void ViewThread::run() {
  started.post("ViewThread::run");
  for (;;) {
    wake.wait("ViewThread::run->goview");
    const int32_t c = command_word.load();
    if (c == kViewEnd) break;
    try {
      dispatch(c);
    } catch (const RTException& e) {
      write_log("ViewThread Catches RTException (%d,%p,%p) (dbf=%p)\n", e.category(),
                static_cast<const void*>(e.message()), static_cast<const void*>(e.traceback()),
                static_cast<void*>(log_));
      write_log("errmsg=%p  tracelist=%p\n", static_cast<const void*>(e.message()),
                static_cast<const void*>(e.traceback()));
      if (e.message()) write_log("errmsg: %s\n", e.message());
      if (e.traceback()) write_log("Traceback: %s\n", e.traceback());
      if (e.category() == RTException::stop_exec || e.category() == RTException::stop_parse) {
        std::string text = e.message() ? e.message() : "";
        text += "\n";
        std::string trace = e.traceback() ? e.traceback() : "";
        if (trace.size() > 1023) trace.resize(1023);
        text += trace;
        Dialog::haltdlg(tab_window(), "Error", text.c_str());
        command_word = kViewIdle;
      }
    } catch (int n) {
      char text[64];
      std::snprintf(text, sizeof text, "PDEThread Catches INT %d\n", n);
      Dialog::haltdlg(tab_window(), nullptr, text);
    } catch (...) {
      Dialog::haltdlg(tab_window(), nullptr, "PDEThread Catches ...\n");
    }
    done_count.fetch_add(1);
    if (command_word.load() == kViewEnd) break;
  }
}

void ViewThread::dispatch(int32_t c) {
  switch (c) {
    case kViewFirstLoad:
      if (SidePanel* s = side()) {
        s->progress_wanted = 1;
        s->mesh_choice = false;
      }
      [[fallthrough]];
    case kViewLoad:
      loadview();
      loadmesh();
      break;
    case kViewBack:
    case kViewNext:
      if (!get_view(c == kViewBack ? 1 : 2)) Dialog::askok(tab_window(), nullptr, "No More Plot Data", 1);
      command_word = kViewIdle;
      break;
    case kViewFirst:
      get_view(0);
      command_word = kViewIdle;
      break;
    case kViewMovie: {
      Progress* progress = side() ? side()->progress() : nullptr;
      if (progress) progress->start("Movie...", group_count());
      for (;;) {
        if (!get_view(2) || command_word.load() != kViewMovie) break;
        if (progress) progress->update(current_group());
        // A negative delay typed into the dialog means no pause.
        const int32_t delay = movie_frame_delay.load();
        sleep_ms(delay > 0 ? delay : 0);
        if (command_word.load() != kViewMovie) break;
      }
      export_frames = 0;
      if (progress) progress->idle();
      command_word = kViewIdle;
      if (close_after_movie.load()) dispatch(kViewClose);
      break;
    }
    case kViewClose: {
      if (file_.state() != BFile::kClosed) file_.close_read();
      if (PDEPanel* p = panel()) p->deletepagelists();
      command_word = kViewEnd;
      // The queue takes the tab as its job record.
      main_thread_post(kTaskCloseJob, static_cast<JobRecord*>(job), 0, static_cast<BThread*>(this), 0, nullptr);
      break;
    }
    case kViewLast:
      get_view(3);
      command_word = kViewIdle;
      break;
    case kViewSelected:
      get_view(4);
      command_word = kViewIdle;
      break;
    default:
      break;
  }
}

void ViewThread::loadview() {
  KX_TRACE("ViewThread::loadview");
  GlobalData& g = global_data();
  BString stamp;
  BTime().stamp_text(stamp);
  const std::string rule(64, '=');
  write_log("\n%s\n===  %s  %s\n===  %s%s%s %s\n%s\n", rule.c_str(), g.title.c_str(), g.notice.c_str(),
            folder.c_str(), name.c_str(), extension.c_str(), stamp.c_str(), rule.c_str());
  if (file_.state() != BFile::kClosed) file_.close_read();
  if (!file_.open(1048576, path)) {
    BString text;
    text.join("Can't open file ", path.c_str());
    Dialog::warndlg(tab_window(), nullptr, text.c_str());
    command_word = kViewClose;
    return;
  }
  if (file_.file_size() == 0) {
    command_word = kViewClose;
    Dialog::askok(static_cast<wxWindow*>(g.main_window), nullptr, "Empty Plot File", 1);
    return;
  }
  current_ = 0;
  group_count_ = 0;
  stop_word = 0;
  PDEPanel* p = panel();
  SidePanel* s = side();
  Progress* progress = s ? s->progress() : nullptr;
  const int64_t size = file_.file_size();
  bool begun = false;
  index_.build(file_, version_digit, g.major_version, [&](const GraphicsGroup& group) {
    if (!begun) {
      // The header has been read: the panel can be made.
      begun = true;
      if (p) {
        p->createplotpanel(index_.plot_count, version_digit);
        p->createpagelists();
      }
      if (s) s->resizesidepanel(1, 0);
      if (progress) progress->start("Reading...", 100, true);
    }
    group_count_ = index_.group_count();
    shown_ = index_.group_count();
    if (progress && size > 0) progress->update(static_cast<int>(file_.tell() * 100 / size));
    (void)group;
    viewstatus();
    return stop_word.load() != 4;
  });
  if (!begun) {
    if (p) {
      p->createplotpanel(index_.plot_count, version_digit);
      p->createpagelists();
    }
    if (s) s->resizesidepanel(1, 0);
  }
  group_count_ = index_.group_count();
  if (ViewPage* vp = page()) {
    main_thread_post(kTaskBuildSelector, vp);
    vp->select_sem.wait("ViewThread::run->selectsem");
  }
  if (progress && begun) progress->idle();
  if (index_.group_count() > 0 && index_.plot_count != 0) {
    command_word = kViewIdle;
    get_view(0);
  } else {
    command_word = kViewClose;
    Dialog::askok(static_cast<wxWindow*>(g.main_window), nullptr, "Empty Plot File", 1);
  }
}

void ViewThread::message_in_mesh_pane(const char* text) {
  write_log("ViewThread::loadmesh: %s\n", text);
  ViewPage* p = page();
  if (!p) return;
  const wxString message = wxString::FromUTF8(text);
  p->CallAfter([p, message] { p->show_mesh_message(message); });
}

void ViewThread::loadmesh() {
  KX_TRACE("ViewThread::loadmesh");
  BString mesh;
  mesh.join(folder.c_str(), name.c_str(), "_initialmesh.xfr");
  struct stat st;
  if (::stat(mesh.c_str(), &st) != 0) {
    message_in_mesh_pane("No Mesh File Found");
    return;
  }
  Transfer reader(nullptr);
  reader.file_name.assign(mesh);
  reader.token = new TableToken;
  if (!reader.token->text()->read(mesh, 10000)) {
    message_in_mesh_pane("Mesh File Read Error");
    return;
  }
  if (!reader.check_header()) reader.transfer_error("Version Error");
  reader.load_transfer();
  if (PDEPanel* p = panel()) p->setrotatable(0, 0);
  if (reader.ndims == 1) {
    message_in_mesh_pane("1D Mesh Not Shown");
    return;
  }
  // Drawing the 2-D and 3-D meshes needs the status column's mesh drawing
  // on a plot pane; until the column has one the pane stays empty.
  message_in_mesh_pane("");
}

bool ViewThread::get_view(int mode) {
  const int n = index_.group_count();
  if (n < 1) return false;
  const int before = current_.load();
  int a = before;
  PDEPanel* pp = panel();
  const int p = pp ? pp->maximised() : -1;
  ViewPage* vp = page();
  if (p < 1) {
    switch (mode) {
      case 0: a = 1; break;
      case 1: if (a > 1) a = a - 1; break;
      case 2: if (a < n) a = a + 1; break;
      case 3: a = n; break;
      case 4: a = vp ? vp->selected_group.load() : a; break;
      default: break;
    }
    // A choice outside the groups leaves the view where it is.
    if (a < 1 || a > n) a = before;
    show_group(a, 0);
  } else {
    switch (mode) {
      case 0: a = index_.find_group(p, 1, 1, before); break;
      case 1: if (a > 1) a = index_.find_group(p, a - 1, -1, before); break;
      case 2: if (a < n) a = index_.find_group(p, a + 1, 1, before); break;
      case 3: a = index_.find_group(p, n, -1, before); break;
      case 4: a = vp ? vp->selected_group.load() : a; break;
      default: break;
    }
    if (a < 1 || a > n) a = before;
    if (mode == 4 && a >= 1 && !index_.group(a).has_plot(p)) {
      show_group(a, 0);
      if (pp) pp->implode(p);
    } else {
      show_group(a, p);
    }
  }
  if (a >= 1 && a <= n) shown_ = a;
  viewstatus();
  current_ = a;
  return a != before;
}

void ViewThread::show_group(int k, int pane) {
  if (k < 1 || k > index_.group_count()) return;
  PDEPanel* p = panel();
  if (!p) return;
  const GraphicsGroup& g = index_.group(k);
  std::vector<uint16_t> numbers;
  for (const GraphicsRecord& r : g.records) {
    numbers.push_back(static_cast<uint16_t>(r.number));
    p->setmodemap(r.number, r.mode_map, r.mode, r.value);
    p->setcaption(r.number, r.title.c_str());
    file_.seek(r.lists_at);
    const bool gl = r.kind >= 20 && r.kind <= 22;
    if (!p->readplot(&file_, r.number, true, gl)) Exec_Error("CORRUPTED PLOTFILE");
  }
  if (pane < 1) {
    p->displayplotgroup(numbers.data(), static_cast<int>(numbers.size()));
  } else {
    if (export_frames.load() && export_frame) export_frame(*this, pane);
    p->redraw_pane(pane);
  }
}

void ViewThread::viewstatus() {
  SidePanel* s = side();
  if (!s || shown_ < 1 || shown_ > index_.group_count()) return;
  const GraphicsGroup& g = index_.group(shown_);
  Locker guard(s->pad().lock, "ViewThread::viewstatus", slot());
  s->clear_report(0, true);
  s->report(0, name.c_str(), "", true);
  if (g.stage > 0) s->report_int(0, "STAGE", g.stage, true);
  if (g.grid > 0) s->report_int(0, "GRID", g.grid, true);
  if (index_.mode_count > 0) s->report_int(0, "MODES", index_.mode_count, true);
  if (index_.time_dependent) {
    s->report_int(0, "STEP", g.step, true);
    s->report_real(0, "TIME", g.time, true);
  }
  s->report_int(0, "NODES", g.nodes, true);
  s->report_int(0, "CELLS", g.cells, true);
  s->report_real(0, "RMS Error", g.rms_error, true);
}
