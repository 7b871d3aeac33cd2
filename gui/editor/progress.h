// Progress: the progress gauge of a job's status column, a group box whose
// label is the caption of the running phase over a horizontal gauge.
//
// The engine calls it from job, worker and viewer threads; windows are the
// main thread's, so every call goes to the main thread as task 41 and
// waits there. Only the start of a phase repaints at once; the others
// change the values and mark the panel, and the side panel's refresh check
// repaints it (check_refresh), at most a few times a second however often
// the engine reports. A call made on the main thread itself would wait for
// a queue only that thread runs: it is an internal error instead.
#pragma once

#include <wx/panel.h>

#include <atomic>
#include <cstdint>

#include "base/bstring.h"
#include "base/locks.h"

class wxGauge;
class wxStaticBox;

class Progress : public wxPanel {
 public:
  // A hidden panel on owner. *owner_slot, when given, is the owner's
  // pointer to the panel, cleared when the panel goes.
  explicit Progress(wxWindow* owner, Progress** owner_slot = nullptr);
  ~Progress() override;

  // ---- any thread but the main one ----
  // A phase of total steps (totals stay below 2^30); percent shows the
  // count as a percentage of the total.
  void start(const char* caption, int total, bool percent = false);
  void update(int count);
  void increment(int step);
  // The end of a phase.
  void idle();
  void busy(const char* caption);
  void reset();

  // ---- main thread ----
  // Task 41: sub-code 1 start, 2 set, 3 add, 4 idle, 6 busy, 7 reset.
  void GUIprogress(int sub_code, const char* caption, int argument);
  // The side panel's refresh check: repaints a shown panel whose values
  // changed; true when it did.
  bool check_refresh();

  wxStaticBox* caption_box() const { return caption_box_; }
  wxGauge* gauge_control() const { return gauge_control_; }

  bool gauge_shown = false;
  bool repaint_pending = false;
  bool percent_mode = false;
  bool display_frozen = true;
  int32_t shown_count = 0;
  float shown_percent = 0;
  BString phase_caption;
  bool caption_changed = false;
  // Read by the calling threads without the lock, written by the main
  // thread only.
  std::atomic<int32_t> phase_total{0};
  std::atomic<int32_t> phase_count{0};

 private:
  void send(int sub_code, int argument, const char* caption, const char* name);
  void show_count();
  void paint_evt(wxPaintEvent& event);

  BMutex progress_lock;
  wxStaticBox* caption_box_ = nullptr;
  wxGauge* gauge_control_ = nullptr;
  Progress** owner_slot_ = nullptr;
};

// Program start-up, main thread: the main-thread half of task 41.
void register_progress_task();
