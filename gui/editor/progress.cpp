/*
 * Carries progress reports from engine threads to a panel on the main thread. The reporting
 * methods pass through send, which hands a sub-code, one integer and an optional caption to the
 * task queue; progress_task unpacks them and GUIprogress stores them under progress_lock. Storing
 * and drawing are separate: a report sets repaint_pending, check_refresh turns that into a
 * repaint, and paint_evt copies the stored values to the controls. register_progress_task has to
 * run before the first report.
 */
#include "gui/editor/progress.h"

#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <algorithm>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/task_list.h"
#include "gui/shell/main_thread.h"

namespace {

// The casts are unchecked, so the fields must match the order in which send passes its arguments:
// panel, sub-code, caption, argument.
void progress_task(TaskRecord& task) {
  static_cast<Progress*>(task.object1)
      ->GUIprogress(task.number, static_cast<const char*>(task.object2), task.extra);
}

}  // namespace

void register_progress_task() { task_list().set_task_handler(kTaskProgress, progress_task); }

Progress::Progress(wxWindow* owner, Progress** owner_slot)
    : wxPanel(owner, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      owner_slot_(owner_slot) {
  KX_TRACE("Progress Constructor");
  Show(false);
  caption_box_ = new wxStaticBox(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, "groupBox");
  wxFont bold = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  bold.SetWeight(wxFONTWEIGHT_BOLD);
  caption_box_->SetFont(bold);
  auto* box_sizer = new wxStaticBoxSizer(caption_box_, wxVERTICAL);
  gauge_control_ = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize,
                               wxGA_HORIZONTAL | wxGA_SMOOTH | wxGA_TEXT, wxDefaultValidator, "gauge");
  auto* inner = new wxBoxSizer(wxVERTICAL);
  inner->AddStretchSpacer(1);
  inner->Add(gauge_control_, 2, wxEXPAND, 3);
  box_sizer->Add(inner, 1, wxEXPAND | wxALL, 2);
  SetSizer(box_sizer, true);
  SetMinSize(wxSize(-1, 40));
  Bind(wxEVT_PAINT, &Progress::paint_evt, this);
}

Progress::~Progress() {
  // Clears the slot only while it still points here, so a newer panel stored in it is kept.
  if (owner_slot_ && *owner_slot_ == this) *owner_slot_ = nullptr;
}

void Progress::send(int sub_code, int argument, const char* caption, const char* name) {
  KX_TRACE(name);
  if (on_main_thread()) {
    // Queued and waited for, it would wait for the one thread that runs
    // the queue.
    char text[120];
    std::snprintf(text, sizeof text, "%s called on the main thread", name);
    TRAP(text);
  }
  // The const_cast is harmless because the handler casts back to const and GUIprogress copies the
  // text; the caller waits, so the caption outlives its use.
  main_thread_call(kTaskProgress, this, sub_code, const_cast<char*>(caption), argument, nullptr, name);
}

void Progress::start(const char* caption, int total, bool percent) {
  // The total travels doubled in 32 bits.
  total = std::clamp(total, 0, (1 << 30) - 1);
  // The low bit carries the percent flag: 250 steps in percent mode travel as 501, and sub-code 1
  // recovers 250 by the shift and the flag by the mask.
  send(1, total * 2 + (percent ? 1 : 0), caption, "Progress::start");
}

void Progress::update(int count) {
  // An unchanged count is dropped here to spare a wait on the main thread. After idle or busy the
  // total is 0, so counts are ignored until the next start.
  if (phase_total == 0 || count == phase_count) return;
  send(2, count, nullptr, "Progress::update");
}

void Progress::increment(int step) {
  if (phase_total == 0 || step < 1) return;
  send(3, step, nullptr, "Progress::increment");
}

void Progress::idle() { send(4, 0, nullptr, "Progress::idle"); }
void Progress::busy(const char* caption) { send(6, 0, caption, "Progress::busy"); }
void Progress::reset() { send(7, 0, nullptr, "Progress::reset"); }

void Progress::show_count() {
  // Counts past the total are shown as the total. In percent mode 50 of 200 gives 5001 / 200 =
  // 25.005, which paint_evt truncates to 25.
  shown_count = std::min(phase_total.load(), phase_count.load());
  if (percent_mode && phase_total != 0) {
    // In 64 bits: a 32-bit product overflows for counts above 21 million.
    const int64_t scaled = static_cast<int64_t>(shown_count) * 100 + 1;
    shown_percent = static_cast<float>(scaled) / static_cast<float>(phase_total);
  }
  repaint_pending = true;
}

void Progress::GUIprogress(int sub_code, const char* caption, int argument) {
  KX_TRACE("Progress::GUIprogress");
  check_gui_thread("Progress::GUIprogress");
  Locker guard(progress_lock, "Progress::GUIprogress", current_thread_index(-1));
  switch (sub_code) {
    case 1:
      caption_changed = true;
      phase_caption.assign_cstr(caption ? caption : "");
      display_frozen = false;
      shown_count = 0;
      shown_percent = 0;
      gauge_shown = true;
      repaint_pending = true;
      phase_total = argument >> 1;
      phase_count = 0;
      percent_mode = (argument & 1) != 0;
      // The range must match what paint_evt sets: a percentage or the plain count.
      gauge_control_->SetRange(percent_mode ? 100 : phase_total.load());
      Show(true);
      // Refresh only queues the paint; an Update here would run paint_evt while the lock is still
      // held.
      Refresh(true);
      break;
    case 2:
      phase_count = argument;
      show_count();
      break;
    case 3:
      phase_count += argument;
      show_count();
      break;
    case 4:
      repaint_pending = true;
      caption_changed = true;
      phase_caption.assign_cstr("");
      phase_total = 0;
      phase_count = 0;
      shown_count = 0;
      break;
    case 6:
      phase_total = 0;
      phase_count = 0;
      percent_mode = false;
      caption_changed = true;
      phase_caption.assign_cstr(caption ? caption : "");
      repaint_pending = true;
      // While frozen, paint_evt leaves the label and gauge alone; caption_changed stays set for
      // the first paint after a start or reset.
      display_frozen = true;
      break;
    case 7:
      caption_changed = true;
      repaint_pending = true;
      display_frozen = false;
      break;
    default:
      break;
  }
}

bool Progress::check_refresh() {
  if (!gauge_shown || !repaint_pending) return false;
  Refresh(true);
  // Paints immediately through paint_evt, which takes the lock itself, so none is held here.
  Update();
  repaint_pending = false;
  return true;
}

void Progress::paint_evt(wxPaintEvent&) {
  KX_TRACE("Progress::paint_evt");
  Locker guard(progress_lock, "Progress::paint_evt", current_thread_index(-1));
  // Constructed even when frozen: a paint handler without a wxPaintDC leaves the area invalid on
  // Windows, and paint events keep coming.
  wxPaintDC dc(this);
  if (display_frozen) return;
  if (caption_changed) {
    caption_box_->SetLabel(wxString(phase_caption.c_str(), wxConvLibc));
    caption_changed = false;
  }
  gauge_control_->SetValue(percent_mode ? static_cast<int>(shown_percent) : shown_count);
}
