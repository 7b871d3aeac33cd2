/*
 * Runs the thread that loads a stored graphics file and shows its groups. Others store a command
 * word and post wake; run hands the word to dispatch, and finish_command sets it back to idle
 * unless an end or close must stand. loadview indexes the file and loadmesh draws the mesh beside
 * it; afterwards get_view picks a group and show_group reads its plots from the file, which
 * therefore stays open between commands. During a movie export, show_group also has write_frame
 * save the maximised pane. A close leaves kViewEnd in the word and has the main thread close the
 * job.
 */
#include "gui/shell/viewer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include <algorithm>
#include <cstdio>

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
#include "drawing/drawing.h"
#include "drawing/face_list.h"
#include "drawing/view_point.h"
#include "equations/evaluator.h"
#include "gui/panes/export_dialog.h"
#include "gui/panes/plot_pane.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot_faces.h"

// In milliseconds, and shared by the viewers of all tabs.
std::atomic<int32_t> movie_frame_delay{500};

// Returns the open log and its path, or null with an empty path. ViewThread's destructor deletes
// the file by that path.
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
    // The process id keeps two running programs apart, the counter two tabs of one program. For
    // the name "run", process 4711 first tries run_view_debug_4711_0.txt.
    std::snprintf(tail, sizeof tail, "_view_debug_%d_%d.txt", static_cast<int>(getpid()), counter.fetch_add(1));
    path.join(user_folder ? user_folder : "", name, tail);
    // O_EXCL makes open fail on a name that exists, so no existing file is truncated; the next try
    // takes the next number.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return fdopen(fd, "w");
    // Another error, such as a folder that can't be written, would only come again.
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
  // The dot is looked for after the last slash, so one in a folder's name is not taken for the
  // extension. "/data/a.b.dat" gives the folder "/data/", the name "a.b" and the extension ".dat".
  std::string p = file_path.c_str();
  const size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "" : p.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? p : p.substr(slash + 1);
  const size_t dot = file.rfind('.');
  std::string ext = dot == std::string::npos ? "" : file.substr(dot);
  if (dot != std::string::npos) file.resize(dot);
  // A bare file name gets the current directory. The folder must end in a slash, because loadmesh
  // joins it to the name with nothing between.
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
  page_ = view_page_of(owner);
  tab_window_ = owner;
  log_ = viewer_log(name, log_path_);
  // The thread's debug and trace output share this log, so the destructor must clear both pointers
  // before it closes the file.
  if (log_ && context()) {
    context()->debug_file = log_;
    context()->trace_file = log_;
  }
  command_word = kViewIdle;
  // The constructor returns only once run has begun. If the thread can't start, waiting would
  // never end, and ended_ must be set here for the page's destructor, which loops until it is.
  if (start() == 0)
    started.wait("ViewThread::constructor");
  else
    ended_ = true;  // no body will run to say so
}

ViewThread::~ViewThread() {
  KX_TRACE("ViewThread::Destruct");
  // The thread must be over first: the file, drawings and log below are taken down without a lock.
  wait();
  if (file_.state() != BFile::kClosed) file_.close_read();
  // The panes the drawings show in are still there (the page deletes the
  // viewer first); they let go of the drawings' lists here.
  if (drawings_side_) {
    // The side panel holds plain pointers to drawings owned here, so they are cleared before the
    // drawings are destroyed.
    drawings_side_->mesh_drawing = nullptr;
    drawings_side_->view_drawing = nullptr;
  }
  mesh_drawing_.reset();
  view_drawing_.reset();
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

// The word is stored before the post, so the woken thread finds it. It is one word and not a
// queue: a second command given before the first is taken replaces it.
void ViewThread::command(int32_t value, const char* label) {
  command_word.store(value);
  wake.post(label);
}

// Once the page's destructor has set page_going, this and the three functions below return null
// though the stored pointers remain. Callers must therefore test the result every time.
ViewPage* ViewThread::page() const { return page_going.load() ? nullptr : page_; }
PDEPanel* ViewThread::panel() const {
  ViewPage* p = page();
  return p ? dynamic_cast<PDEPanel*>(p->plot_panel()) : nullptr;
}
SidePanel* ViewThread::side() const {
  ViewPage* p = page();
  return p ? p->side_panel() : nullptr;
}
wxWindow* ViewThread::tab_window() const { return page_going.load() ? nullptr : tab_window_; }

void ViewThread::run() {
  started.post("ViewThread::run");
  for (;;) {
    wake.wait("ViewThread::run->goview");
    const int32_t c = command_word.load();
    // Tested before dispatch, so that a viewer whose page is going starts no further work.
    if (c == kViewEnd || page_going.load()) break;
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
        // A long traceback is cut to 1023 characters for the box; the log has it whole.
        if (trace.size() > 1023) trace.resize(1023);
        text += trace;
        Dialog::haltdlg(tab_window(), "Error", text.c_str());
        finish_command();
      }
    } catch (int n) {
      char text[64];
      std::snprintf(text, sizeof text, "PDEThread Catches INT %d\n", n);
      Dialog::haltdlg(tab_window(), nullptr, text);
    } catch (...) {
      Dialog::haltdlg(tab_window(), nullptr, "PDEThread Catches ...\n");
    }
    // Counts commands that ended in an exception too.
    done_count.fetch_add(1);
    // A close handled in dispatch leaves kViewEnd without posting wake. Without this second test
    // the loop would wait for a post that need not come.
    if (command_word.load() == kViewEnd || page_going.load()) break;
  }
  // Set last: the page's destructor runs main-thread tasks until it sees this, and then deletes
  // the viewer.
  ended_ = true;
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
      // get_view returns false when the group did not change, which here means there is none
      // further that way.
      if (!get_view(c == kViewBack ? 1 : 2)) Dialog::askok(tab_window(), nullptr, "No More Plot Data", 1);
      finish_command();
      break;
    case kViewFirst:
      get_view(0);
      finish_command();
      break;
    case kViewMovie: {
      Progress* progress = side() ? side()->progress() : nullptr;
      if (progress) progress->start("Movie...", group_count());
      for (;;) {
        const uint32_t asked = GlobalData::elapsed_ms(0);
        // Stepping on fails at the last group, which ends the movie. The word is tested both after
        // the showing and after the pause, so a stop takes effect within one frame and its delay.
        if (!get_view(2) || command_word.load() != kViewMovie) break;
        if (progress) progress->update(current_group());
        // The frame's time in the viewer's own log, for whoever checks the
        // movie's pace: the pause between frames is what the showing leaves.
        if (log_) {
          const uint32_t now = GlobalData::elapsed_ms(0);
          std::fprintf(log_, "Movie frame %d at %u ms, shown in %u ms\n", current_group(), now, now - asked);
          std::fflush(log_);
        }
        // A negative delay typed into the dialog means no pause.
        const int32_t delay = movie_frame_delay.load();
        sleep_ms(delay > 0 ? delay : 0);
        if (command_word.load() != kViewMovie) break;
      }
      if (log_) {
        std::fprintf(log_, "Movie ends at group %d\n", current_group());
        std::fflush(log_);
      }
      // Cleared however the movie ended, so that the next plain movie writes no files.
      export_frames = 0;
      if (progress) progress->idle();
      // With false, a close that arrived during the movie is also reset to idle, and the tab stays
      // open. Only close_after_movie, set when the program is exiting, closes it in the next step.
      finish_command(false);
      if (close_after_movie.load()) dispatch(kViewClose);
      break;
    }
    case kViewClose: {
      if (file_.state() != BFile::kClosed) file_.close_read();
      // The panes' lists live in this viewer's store, so they are let go before the job's close is
      // asked for.
      if (PDEPanel* p = panel()) p->deletepagelists();
      command_word = kViewEnd;
      // A page going on its own deletes the tab: a close would name it.
      if (page_going.load()) break;
      // The queue takes the tab as its job record.
      main_thread_post(kTaskCloseJob, static_cast<JobRecord*>(job), 0, static_cast<BThread*>(this), 0, nullptr);
      break;
    }
    case kViewLast:
      get_view(3);
      finish_command();
      break;
    case kViewSelected:
      get_view(4);
      finish_command();
      break;
    default:
      break;
  }
}

// The exchange succeeds only on the value just examined, so an end or close stored by another
// thread in between is not overwritten; on failure c holds the new value and is tested again.
// Other commands are not kept: a kViewNext given while a group is being shown becomes idle, and
// its wake then does nothing.
void ViewThread::finish_command(bool keep_close) {
  int32_t c = command_word.load();
  while (c != kViewEnd && !(keep_close && c == kViewClose) &&
         !command_word.compare_exchange_weak(c, kViewIdle)) {
  }
}

void ViewThread::loadview() {
  KX_TRACE("ViewThread::loadview");
  GlobalData& g = global_data();
  BString stamp;
  BTime().stamp_text(stamp);
  const std::string rule(64, '=');
  // The banner opens the viewer's own log (the program's log without one).
  if (log_) {
    std::fprintf(log_, "\n%s\n===  %s  %s\n===  %s%s%s %s\n%s\n", rule.c_str(), g.title.c_str(),
                 g.notice.c_str(), folder.c_str(), name.c_str(), extension.c_str(), stamp.c_str(),
                 rule.c_str());
    std::fflush(log_);
  } else {
    write_log("\n%s\n===  %s  %s\n===  %s%s%s %s\n%s\n", rule.c_str(), g.title.c_str(), g.notice.c_str(),
              folder.c_str(), name.c_str(), extension.c_str(), stamp.c_str(), rule.c_str());
  }
  // A reload comes here with the file still open from the load before.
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
  // 0 means no group shown yet, so the first get_view(0) counts as a move.
  current_ = 0;
  group_count_ = 0;
  stop_word = 0;
  PDEPanel* p = panel();
  SidePanel* s = side();
  Progress* progress = s ? s->progress() : nullptr;
  const int64_t size = file_.file_size();
  // Tells whether the callback has run at all, since the panel is made on its first call.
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
    // The newest group becomes the shown one, so the status column follows the reading.
    shown_ = index_.group_count();
    // The position in the file as a percentage: 3 MB into a 12 MB file gives 25.
    if (progress && size > 0) progress->update(static_cast<int>(file_.tell() * 100 / size));
    (void)group;
    viewstatus();
    // stopbutton sets 4 when the user confirms the stop. The code below then goes on with whatever
    // groups index_ holds.
    return stop_word.load() != 4;
  });
  // No group was found, so the callback never made the panel; it is made here all the same.
  if (!begun) {
    if (p) {
      p->createplotpanel(index_.plot_count, version_digit);
      p->createpagelists();
    }
    if (s) s->resizesidepanel(1, 0);
  }
  group_count_ = index_.group_count();
  if (ViewPage* vp = page()) {
    // The selector is a window and must be made on the main thread. It reads index_ without a
    // lock, which holds because this thread waits until it is built. If the page is going, its
    // destructor still runs the task, so the wait ends.
    main_thread_post(kTaskBuildSelector, vp);
    vp->select_sem.wait("ViewThread::run->selectsem");
  }
  if (progress && begun) progress->idle();
  if (index_.group_count() > 0 && index_.plot_count != 0) {
    // The word goes idle before the first group is shown, and no finish_command follows. A command
    // given during that drawing keeps its word for the next wake.
    finish_command();
    get_view(0);
  } else {
    command_word = kViewClose;
    Dialog::askok(static_cast<wxWindow*>(g.main_window), nullptr, "Empty Plot File", 1);
  }
}

// May be called from the viewer's thread: CallAfter queues the change for the main thread. The
// text is copied into the lambda, which runs after this function has returned. Empty text removes
// the message and lets the mesh show.
void ViewThread::message_in_mesh_pane(const char* text) {
  write_log("ViewThread::loadmesh: %s\n", text);
  ViewPage* p = page();
  if (!p) return;
  const wxString message = wxString::FromUTF8(text);
  p->CallAfter([p, message] { p->show_mesh_message(message); });
}

void ViewThread::make_status_drawings() {
  SidePanel* s = side();
  // A reload keeps the drawings made by the first load.
  if (!s || mesh_drawing_) return;
  PDEPanel* p = panel();
  mesh_style_.init(0, 1, 0, 0);
  view_style_.init(0, 1, 0, 0);
  mesh_drawing_ = std::make_unique<FDrawing>(s->mesh_pane(), &mesh_style_, p);
  view_drawing_ = std::make_unique<FDrawing>(s->view_pane(), &view_style_, p);
  s->mesh_drawing = mesh_drawing_.get();
  s->view_drawing = view_drawing_.get();
  // Remembered for the destructor, where side() already gives null if the page is going.
  drawings_side_ = s;
}

namespace {

// k counts from 1; a reader with two names gives an empty one for k = 3.
BString coordinate_name(const Transfer& reader, int k) {
  return reader.coordinate_names.length() >= k ? reader.coordinate_names[k] : BString();
}

}  // namespace

void ViewThread::draw_mesh(Transfer& reader) {
  FDrawing* d = mesh_drawing_.get();
  CompMesh* mesh = reader.mesh;
  if (!d || !mesh) return;
  d->select_list(1);
  if (reader.ndims == 2) {
    mesh->compute_bounds();
    const DRect2 world{mesh->bounds[0], mesh->bounds[1], mesh->bounds[3], mesh->bounds[4]};
    mesh->show_mesh(*d, world, nullptr, coordinate_name(reader, 1).c_str(), coordinate_name(reader, 2).c_str(),
                    mesh->cellreg, true);
    return;
  }
  // 3-D: the mesh's outer surface, by region, from the default eye.
  Evaluator ev;
  ViewPoint view;
  view.set_default();
  FaceList faces;
  faces.set_axis_names(coordinate_name(reader, 1), coordinate_name(reader, 2), coordinate_name(reader, 3));
  faces.reserve(mesh->nnodes / 10, mesh->ncells / 10, mesh->nlegs / 10);
  // The highest region number among the live cells, at least 1: live cells in regions 1, 3 and 3
  // give 3. Numbers of dead cells don't count.
  int32_t regions = 1;
  for (int32_t c = 1; c <= mesh->ncells; ++c)
    if (mesh->cell_live(c)) regions = std::max(regions, mesh->cellreg[c]);
  LBVector pairs;
  surface_list(*mesh, pairs, nullptr, nullptr);
  map_plot_surface(*mesh, *d, faces, nullptr, pairs, false, true, true, 0, regions, ev);
  // Fewer than three nodes make no face, and there would be nothing to fit the box to.
  if (faces.nodes.size() < 3) return;
  faces.box.update();
  d->set_box3(faces.box, 0, true, true, 1.1);
  faces.draw(*d, view, true);
  // Only a 3-D surface that was really drawn gets here; loadmesh turns rotation off beforehand.
  if (PDEPanel* p = panel()) p->setrotatable(0, 1);
}

void ViewThread::loadmesh() {
  KX_TRACE("ViewThread::loadmesh");
  make_status_drawings();
  BString mesh;
  // The mesh is looked for beside the graphics file under its name without the extension:
  // /data/run.dat goes with /data/run_initialmesh.xfr.
  mesh.join(folder.c_str(), name.c_str(), "_initialmesh.xfr");
  struct stat st;
  // A missing mesh file is no failure of the load: the pane says so and the plots stay usable.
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
  draw_mesh(reader);
  if (mesh_drawing_) mesh_drawing_->swap_redraw();
  // Also replaces a message left by an earlier load.
  message_in_mesh_pane("");
}

// Mode 0 is the first group, 1 back, 2 forward, 3 the last and 4 the selector's choice. The result
// says whether the current group changed: at group 5 of 5, mode 2 shows 5 again and returns false,
// which ends a movie. Without a maximised pane the steps are single groups; with one, find_group
// looks for a group in the given direction that suits that pane.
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
    // Before anything was shown, the fallback is itself 0, so a can still be outside the groups;
    // hence the tests for a >= 1 that follow.
    if (a < 1 || a > n) a = before;
    // The chosen group has no plot for the maximised pane. The choice still counts: the whole
    // group is shown and the pane goes back to its normal size.
    if (mode == 4 && a >= 1 && !index_.group(a).has_plot(p)) {
      show_group(a, 0);
      if (pp) pp->implode(p);
    } else {
      show_group(a, p);
    }
  }
  if (a >= 1 && a <= n) shown_ = a;
  viewstatus();
  // Stored last, so an exception while showing leaves the current group as it was.
  current_ = a;
  return a != before;
}

void ViewThread::show_group(int k, int pane) {
  if (k < 1 || k > index_.group_count()) return;
  PDEPanel* p = panel();
  if (!p) return;
  const GraphicsGroup& g = index_.group(k);
  std::vector<uint16_t> numbers;
  // Every record of the group is read, even when only one pane will be redrawn. The index keeps
  // just positions, so the plots come from the file anew each time.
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
    // Comes after the reading, so the frame shows group k and not the one before it.
    if (export_frames.load()) write_frame(k);
    p->redraw_pane(pane);
  }
}

// Must run before a new export: a group left in the set would be skipped, and an old failure would
// block every frame.
void ViewThread::begin_frame_export() {
  frame_groups_.clear();
  frame_names_.clear();
  frame_files_.clear();
  frame_failed_ = false;
}

namespace {

const char* export_extension(int format) {
  switch (format) {
    case kExportEps: return ".eps";
    case kExportSvg: return ".svg";
    case kExportJpeg: return ".jpg";
    default: return ".png";
  }
}

}  // namespace

// Runs on the main thread for a movie's first frame and on the viewer's for the rest. The sets
// have no lock, so the two must not overlap.
bool ViewThread::write_frame(int k) {
  if (!export_frames.load() || frame_failed_) return false;
  // The last group is drawn again when the movie finds no later one.
  if (frame_groups_.count(k)) return false;
  PDEPanel* p = panel();
  PlotPane* pane = p ? p->maximised_copy() : nullptr;
  if (!pane) return false;
  BString frame = frame_file_name(export_base, pane->mode.load(), pane->sequence.load());
  // Groups of one mode or sequence number (or of none) would write over
  // each other's frame: the group number tells them apart.
  if (frame_names_.count(frame.c_str())) frame = frame_file_name(frame, 0, k);
  frame_name.assign(frame);
  const char* ext = export_extension(export_format);
  BString file, part, written;
  // With a .png format, the frame /out/run is written as /out/run.part.png and then renamed to
  // /out/run.png.
  file.join(frame.c_str(), ext);
  part.join(frame.c_str(), ".part");
  written.join(part.c_str(), ext);
  // A reader never meets a half-written frame: it gets its name once whole.
  bool ok = export_pane(pane, part, export_format, export_size, export_pen) &&
            std::rename(written.c_str(), file.c_str()) == 0;
  // The first failure ends the export, so the user gets one warning and not one for each frame.
  // The movie itself plays on.
  if (!ok) {
    std::remove(written.c_str());
    frame_failed_ = true;
    export_frames = 0;
    write_log("Movie frame %s could not be written\n", file.c_str());
    BString text;
    text.join("The export file could not be written:\n", file.c_str());
    Dialog::warndlg(tab_window(), nullptr, text.c_str());
    return false;
  }
  // Recorded only after success, so both sets and the list name whole files only.
  frame_groups_.insert(k);
  frame_names_.insert(frame.c_str());
  frame_files_.push_back(file.c_str());
  return true;
}

void ViewThread::viewstatus() {
  SidePanel* s = side();
  // shown_ can be outside the groups before any has been read.
  if (!s || shown_ < 1 || shown_ > index_.group_count()) return;
  const GraphicsGroup& g = index_.group(shown_);
  // Held from the clearing to the last line, so that whoever takes this lock next finds the status
  // complete.
  Locker guard(s->pad().lock, "ViewThread::viewstatus", slot());
  s->clear_report(0, true);
  s->report(0, name.c_str(), "", true);
  // A stage or grid number of 0 is left out, and the step and time appear only for a
  // time-dependent problem.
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
