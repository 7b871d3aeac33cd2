// ViewThread: the viewer of a stored graphics file, the job thread of a
// view tab. It indexes the file once, then shows one plot group at a time
// in the tab's plot panel on command (first, back, next, last, a group
// chosen in the selector, or all groups as a movie), and writes the shown
// group's status lines. The main window and the notebook drive it by
// storing a command and posting the wake-up semaphore; every window
// operation goes through the any-thread halves of the panel, status column
// and dialogs.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/bfile.h"
#include "base/bstring.h"
#include "base/bthread.h"
#include "base/locks.h"
#include "drawing/plot_style.h"
#include "plots/graphics_index.h"

class FDrawing;
class Transfer;

class PageItem;
class PDEPanel;
class SidePanel;
class ViewPage;
class wxWindow;

// Commands of the view thread.
enum ViewCommand : int32_t {
  kViewFirstLoad = 0,
  kViewIdle = 1,
  kViewLoad = 2,
  kViewBack = 3,
  kViewNext = 4,
  kViewFirst = 5,
  kViewMovie = 6,
  kViewClose = 7,
  kViewEnd = 8,
  kViewLast = 9,
  kViewSelected = 10,
};

// Pause between movie frames, ms (View > Frame Delay); 500 at start.
extern std::atomic<int32_t> movie_frame_delay;

class ViewThread : public BThread {
 public:
  // Splits the path, creates the viewer's log in the per-user folder and
  // starts the thread; returns once the thread body runs. The creator then
  // stores the job and posts command 0. Main thread.
  ViewThread(const BString& path, PageItem* job);
  ~ViewThread() override;

  void run() override;

  // Stores the command and wakes the thread.
  void command(int32_t value, const char* label);

  // The group shown (0 before the first), the number of groups indexed.
  int current_group() const { return current_.load(); }
  int group_count() const { return group_count_.load(); }
  // Main thread, after the index is built (the selector's entries).
  const GraphicsIndex& index() const { return index_; }
  const BString& log_path() const { return log_path_; }

  std::atomic<int32_t> command_word{kViewIdle};
  // Commands carried out so far (each wake-up counts once).
  std::atomic<int> done_count{0};
  std::atomic<int32_t> stop_word{0};
  std::atomic<uint8_t> export_frames{0};
  // Set when the program exits: a close that ends a movie still closes.
  std::atomic<uint8_t> close_after_movie{0};
  // Set by a page that goes without a close: the viewer ends after its
  // command and posts no close for the tab being deleted.
  std::atomic<bool> page_going{false};
  // The thread body has returned (it waits on nothing more).
  bool ended() const { return ended_.load(); }
  // Recorded by Export Movie.
  int32_t export_format = 0;
  int32_t export_size = 0;
  int32_t export_pen = 0;
  int64_t export_start = 0;
  BString export_base;
  BString frame_name;

  PageItem* job = nullptr;
  BSemaphore started;
  BSemaphore wake;

  BString folder, name, extension, path;
  int32_t version_digit = 0;

  // While export_frames is set: writes the maximised pane's picture of
  // group k as the next frame file, once per group, under a name no other
  // frame of this export has. The file appears whole (written under a
  // temporary name, then renamed) or not at all; the first failure is
  // reported and ends the export. False when nothing was written.
  bool write_frame(int k);
  // Export Movie, main thread, while the viewer is idle: a new export
  // starts (no frame written yet).
  void begin_frame_export();
  // The frame files written by the current or last export, in order.
  std::vector<std::string> frame_files() const { return frame_files_; }

 private:
  ViewPage* page() const;
  PDEPanel* panel() const;
  SidePanel* side() const;
  wxWindow* tab_window() const;

  void dispatch(int32_t c);
  // Back to idle once a command is done. A close or an end stored while
  // it ran stays (its wake-up is still pending): dropped, the tab and the
  // program's exit would wait for it for ever. A movie takes a close as
  // its stop (keep_close false) and keeps only the end.
  void finish_command(bool keep_close = true);
  void loadview();
  void loadmesh();
  bool get_view(int mode);
  void show_group(int k, int pane);
  void viewstatus();
  void message_in_mesh_pane(const char* text);
  // The column's mesh and view drawings, made on first use.
  void make_status_drawings();
  void draw_mesh(Transfer& reader);

  std::atomic<bool> ended_{false};
  // Taken while the tab is whole: the tab is partly destroyed by the time
  // its page goes, and then the viewer reaches neither.
  ViewPage* page_ = nullptr;
  wxWindow* tab_window_ = nullptr;
  FILE* log_ = nullptr;
  BString log_path_;
  BFile file_;
  GraphicsIndex index_;
  std::atomic<int> current_{0};
  std::atomic<int> group_count_{0};
  int shown_ = 0;  // the group whose values the status lines show

  // The mesh and view panes' drawings; deleted on the main thread with the
  // viewer, while the panes still exist.
  PlotStyle mesh_style_, view_style_;
  std::unique_ptr<FDrawing> mesh_drawing_, view_drawing_;
  // The column they were given to (the tab may be going when they go).
  SidePanel* drawings_side_ = nullptr;

  // The frames of the current export: groups and names taken.
  std::set<int> frame_groups_;
  std::set<std::string> frame_names_;
  std::vector<std::string> frame_files_;
  bool frame_failed_ = false;
};

// The per-user log of a viewer: "<folder><name>_view_debug_<pid>_<n>.txt",
// created new (never an existing file); null when it cannot be made.
FILE* create_view_log(const char* user_folder, const char* name, BString& path);
