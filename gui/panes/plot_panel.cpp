/*
 * Arranges plot panes in a grid of 4:3 rectangles, shows and hides them, and maximises one at a
 * time through a single large copy that borrows the pane's picture. Window work is split in two:
 * an any-thread half packs its arguments into a task, and the handlers near the end unpack it and
 * call the matching GUI half. The direct setters skip the tasks and write only pane fields, which
 * the GUI halves apply to the windows later. The table panes_ is indexed by pane number: 0 is the
 * status pane, 1 to pane_count_ the plots, and the slot after them the copy. maximised_ holds the
 * number of the pane the copy stands for, or -1. GUIbeginpanes must size the table before
 * GUIcreatepane fills it.
 */
#include "gui/panes/plot_panel.h"

#include <wx/app.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/bfile.h"
#include "base/log.h"
#include "base/thread_context.h"
#include "containers/ivector.h"
#include "datafiles/debug_mesh.h"
#include "control/global_data.h"
#include "control/pde_thread.h"
#include "control/task_list.h"
#include "drawing/draw_list.h"
#include "drawing/drawing.h"
#include "drawing/page_list.h"
#include "drawing/view_point.h"
#include "gui/panes/gl_canvas.h"
#include "gui/panes/plot_pane.h"
#include "gui/shell/main_thread.h"
#include "plots/plot.h"

namespace {

// Kinds 20 to 22 make setpaneplot raise the pane's opengl flag. A null plot counts as not OpenGL.
bool is_gl_kind(const Plot* plot) {
  return plot && plot->kind >= 20 && plot->kind <= 22;
}

// The largest 4:3 rectangle of a panel's client size, below the caption
// allowance and between the margins.
wxSize copy_size(int w, int h) {
  int W = w - 2 * PDEPanel::kMargin;
  int H = h - PDEPanel::kCaptionAllowance;
  // Compares W/H with 4/3 in whole numbers. A free area of 800 x 300 gives 2400 > 1200, so the
  // height limits and the result is 400 x 300; for 400 x 600 the width limits and the result is
  // again 400 x 300.
  if (3 * W > 4 * H)
    W = 4 * H / 3;
  else
    H = 3 * W / 4;
  // A panel narrower than its margins has no room for the copy.
  return wxSize(std::max(W, 0), std::max(H, 0));
}

// The maximised copy and its pane hand the OpenGL view over: zoom, turns,
// pan and a running spin.
void take_view(GLCanvas& to, GLCanvas& from) {
  // The step spin_ms must be copied before the timer starts below, because Start takes its
  // interval from the receiving canvas.
  to.zoom = from.zoom;
  to.turn = from.turn;
  to.tilt = from.tilt;
  to.pan_x = from.pan_x;
  to.pan_y = from.pan_y;
  to.spin_ms = from.spin_ms;
  // The spin moves rather than being doubled: the giving canvas stops before the receiving one
  // starts. When the giver stands still, a spin left over in the receiver is stopped too.
  if (from.spin.IsRunning()) {
    from.spin.Stop();
    to.spin.Start(static_cast<int>(to.spin_ms));
  } else {
    to.spin.Stop();
  }
}

}  // namespace

PDEPanel::PDEPanel(wxWindow* page)
    : wxPanel(page, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              "panel"),
      creator_slot_(static_cast<int16_t>(current_thread_index(kGuiThreadSlot))),
      page_(page),
      debug_view_(std::make_unique<ViewPoint>()),
      debug_drawing_(std::make_unique<FDrawing>()),
      debug_mesh_(std::make_unique<DebugMesh>()) {
  debug_view_->set_default();
  // The mesh keeps plain pointers to the drawing and view point that the panel owns, so replacing
  // either object means setting these fields again.
  debug_mesh_->thread_slot = creator_slot_;
  debug_mesh_->drawing = debug_drawing_.get();
  debug_mesh_->viewpoint = debug_view_.get();
  Bind(wxEVT_SIZE, &PDEPanel::size_evt, this);
  Bind(wxEVT_KEY_DOWN, &PDEPanel::key_evt, this);
}

PDEPanel::~PDEPanel() {
  // The panes are child windows and go after this destructor: none may
  // call back into the panel then. The side panel's mesh pane is not ours
  // and must not keep pointing here either.
  for (PlotPane* p : panes_)
    if (p) p->panel = nullptr;
  for (PlotPane* p : retired_) p->panel = nullptr;
  if (big_pane_) big_pane_->panel = nullptr;
  if (status_pane_ && status_pane_->panel == this) status_pane_->panel = nullptr;
  // The debug drawing goes before the panes: its pane lets go of it here,
  // without the window services, which may already be gone at exit.
  if (PlotWindow* w = debug_drawing_->window) {
    // Clears the pane's reference only while it still points to the debug drawing's slot. A pane
    // that has since been bound to another drawing keeps that binding.
    PageList** mine = &debug_drawing_->pages;
    w->picture_ref.compare_exchange_strong(mine, nullptr);
  }
  debug_drawing_->connect(nullptr, nullptr);
}

void PDEPanel::set_problem_slot(PDEData* const* slot) {
  problem_slot_ = slot;
  // The view only reads the problem through the slot.
  debug_mesh_->job = const_cast<PDEData**>(slot);
}

void PDEPanel::set_status_pane(PlotPane* pane) {
  // The old status pane is released only if it still points to this panel, since another panel may
  // have taken it over in the meantime.
  if (status_pane_ && status_pane_->panel == this) status_pane_->panel = nullptr;
  status_pane_ = pane;
  // Before the first set of panes the table is empty; the pane is then only remembered, and
  // GUIbeginpanes enters it in slot 0 and sets its panel.
  if (!panes_.empty()) {
    panes_[0] = pane;
    if (pane) pane->panel = this;
  }
}

// Drops each pointer the panel holds to the pane without deleting the pane. Table entries are
// nulled, not erased, because the position in panes_ is the pane number; loops over the table
// therefore have to test for null.
void PDEPanel::forget_pane(PlotPane* pane) {
  for (PlotPane*& p : panes_)
    if (p == pane) p = nullptr;
  retired_.erase(std::remove(retired_.begin(), retired_.end(), pane), retired_.end());
  if (big_pane_ == pane) big_pane_ = nullptr;
  if (status_pane_ == pane) status_pane_ = nullptr;
  if (maximised_ >= 0 && big_pane_ && big_pane_->source_index == pane->index) {
    // The copy must not show the page of a pane that is gone.
    big_pane_->bind_pages(nullptr);
    big_pane_->Hide();
    maximised_ = -1;
  }
}

// Accepts 0 (the status pane) up to pane_count_, and only filled slots. The copy's slot, one past
// the count, is refused, so callers going through valid or getplot cannot reach the copy as if it
// were a plot. A negative count means that no set exists yet.
bool PDEPanel::valid(int index) const {
  const int n = pane_count_.load();
  return n >= 0 && index >= 0 && index <= n && index < static_cast<int>(panes_.size()) &&
         panes_[index] != nullptr;
}

PlotPane* PDEPanel::getplot(int index, int) const {
  return valid(index) ? panes_[index] : nullptr;
}

// ---- packing ----

PDEPanel::Grid PDEPanel::pack(int count, int width, int height) {
  // Tries each column count from 1 to count and keeps the one that gives the panes the largest
  // total area. When nothing fits, the grid is returned as constructed, and GUIlayout tests its
  // columns before dividing by them.
  Grid g;
  if (count < 1) return g;
  float best = 0;
  for (int j = 1; j <= count; ++j) {
    // Rows needed for count panes in j columns, rounded up: 5 panes in 2 columns give 4 / 2 + 1 =
    // 3 rows.
    const int r = (count - 1) / j + 1;
    // A pane is 4u wide and 3u high; across and down are the largest u that width and height
    // allow, and the smaller one wins. With width 810 and 2 columns, across is (405 - 5) / 4 =
    // 100, so a pane limited by width is 400 x 300.
    const float across = (static_cast<float>(width) / static_cast<float>(j) - 5.0f) * 0.25f;
    const float down =
        (static_cast<float>(height) / static_cast<float>(r) - 5.0f - kCaptionAllowance) / 3.0f;
    const float u = std::min(across, down);
    // Multiplying u by its absolute value keeps the sign: a negative u, meaning no room, gives a
    // negative area that cannot beat the starting 0. A plain square would make it look like a good
    // fit.
    const float area = 12.0f * u * std::fabs(u) * static_cast<float>(count);
    // The strict comparison lets the smaller column count win a tie.
    if (area > best) {
      best = area;
      g.columns = j;
      g.rows = r;
      g.pane_width = static_cast<int>(4.0f * u);
      g.pane_height = static_cast<int>(3.0f * u);
      g.column_step = g.pane_width + kMargin;
      g.row_step = kCaptionAllowance + g.pane_height + kMargin;
    }
  }
  return g;
}

void PDEPanel::packpanes(int count, int width, int height) {
  // With nothing to place, the previous grid stays as it was.
  if (count < 1) return;
  grid_ = pack(count, width, height);
}

void PDEPanel::size_copy(int width, int height) {
  if (!big_pane_) return;
  const wxSize s = copy_size(width, height);
  big_pane_->SetSize(kMargin, kMargin + kCaptionAllowance, s.x, s.y);
  big_pane_->SetMinSize(s);
  big_pane_->Layout();
  // Tells GUIexplode that the copy already fits the panel; size_evt clears the flag when the panel
  // changes size while a pane is maximised.
  geometry_valid_ = true;
}

void PDEPanel::GUIlayout(int width, int height) {
  // Sizes the copy as well, although it is hidden at once, so that a later GUIexplode finds it
  // ready. Laying out the grid always ends a maximised state.
  size_copy(width, height);
  if (big_pane_) big_pane_->Hide();
  maximised_ = -1;
  const int n = pane_count_.load();
  if (shown_count_ > 0) {
    packpanes(shown_count_, width, height);
    // A panel too small for any pane leaves 0 columns: place none.
    if (grid_.columns > 0) {
      // k counts placed panes, not pane numbers, so hidden panes leave no gap. With 3 columns the
      // fifth shown pane has k = 4 and lands in the second column of the second row.
      int k = 0;
      for (int i = 1; i <= n; ++i) {
        PlotPane* p = panes_[i];
        if (!p || !p->shown) continue;
        const int x = kMargin + (k % grid_.columns) * grid_.column_step;
        const int y = kMargin + kCaptionAllowance + (k / grid_.columns) * grid_.row_step;
        p->SetSize(x, y, grid_.pane_width, grid_.pane_height, wxSIZE_AUTO);
        p->Layout();
        ++k;
      }
    }
  }
  Layout();
}

// ---- panes ----

void PDEPanel::createplotpanel(int n, int version) {
  // Remembers the calling thread's slot, which explode and implode later pass along with the tasks
  // they queue.
  creator_slot_ = static_cast<int16_t>(current_thread_index(-1));
  if (n < 0) n = 0;
  // Index -1 selects GUIbeginpanes, and the pane count travels in the extra field. It has to come
  // first, because GUIcreatepane refuses indices that do not match the new table. For n = 3 the
  // panes become Plot1, Plot2 and Debug, with the copy in slot 4.
  main_thread_call(kTaskNewPlotPane, this, -1, nullptr, n, nullptr, "PDEPanel::createplotpanel");
  char caption[32];
  for (int i = 1; i <= n; ++i) {
    if (i == n)
      std::snprintf(caption, sizeof caption, "Debug");
    else
      std::snprintf(caption, sizeof caption, "Plot%d", i);
    createpane(i, caption, version);
  }
  // The copy outlives a change of set: GUIbeginpanes moves it to the new last slot, so it is made
  // only when there is none.
  if (!big_pane_) createpane(n + 1, "BigPane", version);
}

void PDEPanel::createpane(int index, const char* caption, int version) {
  // The caption may sit in the caller's stack buffer, so this relies on main_thread_call returning
  // only after the pane has been made.
  main_thread_call(kTaskNewPlotPane, this, index, const_cast<char*>(caption), version, nullptr,
                   "PDEPanel::createpane");
}

void PDEPanel::GUIbeginpanes(int n) {
  check_gui_thread("PDEPanel::createplotpanel");
  if (global_data().about_box) static_cast<wxWindow*>(global_data().about_box)->Hide();
  // The copy must not go on showing a page of the set being retired.
  if (big_pane_) {
    big_pane_->Hide();
    big_pane_->bind_pages(nullptr);
    big_pane_->plot = nullptr;
  }
  maximised_ = -1;
  const int old = pane_count_.load();
  for (int i = 1; i <= old && i < static_cast<int>(panes_.size()); ++i) {
    PlotPane* p = panes_[i];
    // The copy is carried over to the new table and must not be retired with the plots.
    if (!p || p == big_pane_) continue;
    p->Hide();
    p->shown = false;
    // A retired pane can live on for a while, but it no longer belongs to the table and must not
    // call back into the panel.
    p->panel = nullptr;
    retired_.push_back(p);
  }
  // Slots for the status pane, n plots and the copy: n = 3 gives 5. Slots 1 to n stay null until
  // GUIcreatepane fills them.
  panes_.assign(static_cast<size_t>(n) + 2, nullptr);
  panes_[n + 1] = big_pane_;
  pane_count_ = n;
  release_retired();
  panes_[0] = status_pane_;
  if (status_pane_) status_pane_->panel = this;
}

void PDEPanel::release_retired() {
  // A drawing of a plot refers to its pane until its problem is deleted,
  // which the job thread does before it makes the next problem. Panes
  // bound by no drawing, or by a problem that is no longer the job's, are
  // free to go.
  const void* live = problem();
  // The predicate also destroys the pane it lets go. That works because remove_if applies it
  // exactly once to each element; the erase afterwards drops the leftover tail.
  auto keep = std::remove_if(retired_.begin(), retired_.end(), [&](PlotPane* p) {
    const void* bound = p->bound_problem.load();
    if (bound != nullptr && bound == live) return false;
    p->Destroy();
    return true;
  });
  retired_.erase(keep, retired_.end());
}

void PDEPanel::GUIcreatepane(int index, const char* caption, int version) {
  const int n = pane_count_.load();
  // Refuses an index outside the current set, or a table whose size does not match the count. A
  // slot already filled is left alone, so a repeated request cannot replace a pane.
  if (index < 1 || index > n + 1 || static_cast<int>(panes_.size()) != n + 2) return;
  if (panes_[index]) return;
  auto* pane = new PlotPane(this, index, caption, version);
  pane->Hide();
  pane->panel = this;
  panes_[index] = pane;
  // The copy stays hidden with its shown and available flags untouched; GUIexplode takes both from
  // the pane it maximises.
  if (index == n + 1) {
    big_pane_ = pane;
    return;
  }
  // shown is what the layout should display, not the window's present state: the pane remains
  // hidden until GUIshowlayout acts on the flag.
  pane->shown = true;
  pane->available = true;
  // The debug views show in the newest debug pane until a plot takes it.
  if (index == n) debug_drawing_->connect(pane, this);
}

void PDEPanel::createpagelist(PlotPane* pane) {
  if (pane) pane->make_own_pages();
}

void PDEPanel::createpagelists() {
  const int n = pane_count_.load();
  // Covers the status pane too, but not the copy, which getplot refuses: it shows pages through
  // the reference of the pane it stands for.
  for (int i = 0; i <= n; ++i) createpagelist(getplot(i));
}

void PDEPanel::deletepagelists() {
  const int n = pane_count_.load();
  for (int i = 0; i <= n; ++i)
    if (PlotPane* p = getplot(i)) p->delete_own_pages();
}

// ---- direct setters ----

void PDEPanel::setmodemap(int index, int file_number, int mode, int sequence) {
  if (index < 1 || !valid(index)) return;
  // While the pane is maximised, the copy holds its own set of these values, taken in GUIexplode,
  // so both have to be written.
  for (PlotPane* p : {panes_[index], maximised_ == index ? big_pane_ : nullptr}) {
    if (!p) continue;
    p->file_number = file_number;
    p->mode = mode;
    p->sequence = sequence;
  }
}

void PDEPanel::setplotseq(int index, int sequence) {
  if (index < 1 || !valid(index)) return;
  panes_[index]->sequence = sequence;
  if (maximised_ == index && big_pane_) big_pane_->sequence = sequence;
}

void PDEPanel::setpaneplot(int index, Plot* plot) {
  if (index < 1 || !valid(index)) return;
  panes_[index]->plot = plot;
  // A copy standing for this pane must follow at once, or it would keep pointing to the previous
  // plot.
  if (maximised_ == index && big_pane_) big_pane_->plot = plot;
  // The data place follows the flag on the main thread (showlayout,
  // redraw): windows are not touched from here.
  if (is_gl_kind(plot)) panes_[index]->opengl = true;
}

void PDEPanel::setrotatable(int index, int flag) {
  if (!valid(index)) return;
  panes_[index]->rotatable = flag != 0;
  if (maximised_ == index && big_pane_) big_pane_->rotatable = flag != 0;
}

// ---- any-thread halves ----

void PDEPanel::clearplotpanel(int relayout) {
  // relayout travels in the task's number field, which task_clear hands back as the argument.
  main_thread_call(kTaskClearPlotPanel, this, relayout, nullptr, 0, nullptr,
                   "PDEPanel::clearplotpanel");
}

void PDEPanel::displayplotgroup(const uint16_t* panes, int count) {
  std::vector<int> group;
  // A null array gives an empty group, which hides all the plots. The task receives the address of
  // this local vector, so the call has to finish before it goes out of scope.
  for (int i = 0; panes && i < count; ++i) group.push_back(panes[i]);
  main_thread_call(kTaskDisplayPlotGroup, this, 0, &group, 0, nullptr,
                   "PDEPanel::displayplotgroup");
}

void PDEPanel::displayplotgroup(const NVector& group) {
  // The vector's elements start at data[1], hence the offset.
  displayplotgroup(group.size() > 0 ? group.data + 1 : nullptr, group.size());
}

void PDEPanel::displayall() {
  main_thread_call(kTaskDisplayAll, this, 0, nullptr, 0, nullptr, "PDEPanel::displayall");
}

void PDEPanel::redraw_pane(int index) {
  main_thread_call(kTaskRedraw, this, index, nullptr, 0, nullptr, "PDEPanel::redraw_pane");
}

void PDEPanel::showlayout() {
  main_thread_call(kTaskShowLayout, this, 0, nullptr, 0, nullptr, "PDEPanel::showlayout");
}

void PDEPanel::setcaption(int index, const char* text) {
  main_thread_call(kTaskSetCaption, this, index, const_cast<char*>(text), 0, nullptr,
                   "PDEPanel::setcaption");
}

bool PDEPanel::readplot(BFile* stream, int index, bool refresh, bool gl) {
  bool read = false;
  // Two flags share the extra field: bit 0 is gl, bit 1 is refresh, so both together give 3. The
  // result comes back through the address of read, which stays false if nothing is read.
  main_thread_call(kTaskReadPlot, this, index, stream, (gl ? 1 : 0) + 2 * (refresh ? 1 : 0), &read,
                   "PDEPanel::readplot");
  return read;
}

void PDEPanel::explode(int index) {
  // The main thread acts at once. Another thread queues a record with only the panel and the pane
  // number, so it holds no address of a local.
  if (on_main_thread())
    GUIexplode(index);
  else
    task_list().push(kTaskExplode, this, index, nullptr, 0, nullptr, nullptr, creator_slot_);
}

void PDEPanel::implode(int index) {
  if (on_main_thread())
    GUIimplode(index);
  else
    task_list().push(kTaskImplode, this, index, nullptr, 0, nullptr, nullptr, creator_slot_);
}

// ---- GUI halves ----

void PDEPanel::GUIclearplotpanel(int relayout) {
  const int n = pane_count_.load();
  for (int i = 1; i <= n; ++i) {
    if (!panes_[i]) continue;
    panes_[i]->Hide();
    // available is left alone, so GUIdisplayall can bring the same panes back.
    panes_[i]->shown = false;
  }
  shown_count_ = 0;
  if (relayout) GUIshowlayout();
}

void PDEPanel::GUIdisplayplotgroup(const std::vector<int>& group) {
  const int n = pane_count_.load();
  if (n < 0) return;
  for (int i = 1; i <= n; ++i) {
    PlotPane* p = panes_[i];
    if (!p) continue;
    // Only panes leaving the group are hidden here; those that stay remain on screen while they
    // are moved.
    if (p->shown && std::find(group.begin(), group.end(), i) == group.end()) p->Hide();
    p->shown = false;
  }
  const int take = std::min(static_cast<int>(group.size()), n);
  for (int e = 0; e < take; ++e) {
    const int k = group[e];
    // Numbers out of range are skipped, and a pane not available stays hidden. They still count in
    // shown_count_: with 4 panes the group {2, 7} shows pane 2 in a grid worked out for two.
    if (k >= 1 && k <= n && panes_[k]) panes_[k]->shown = panes_[k]->available.load();
  }
  shown_count_ = take;
  const wxSize s = GetClientSize();
  // Places the panes by their flags first; GUIshowlayout then makes them visible at their new
  // positions.
  GUIlayout(s.x, s.y);
  GUIshowlayout();
}

void PDEPanel::GUIdisplayall() {
  const int n = pane_count_.load();
  if (n < 0) return;
  for (int i = 1; i <= n; ++i)
    if (panes_[i]) panes_[i]->shown = panes_[i]->available.load();
  shown_count_ = n;
  const wxSize s = GetClientSize();
  GUIlayout(s.x, s.y);
  GUIshowlayout();
}

void PDEPanel::GUIshowlayout() {
  check_gui_thread("PDEPanel::showlayout");
  const int n = pane_count_.load();
  if (n < 0) return;
  if (big_pane_) big_pane_->Hide();
  for (int i = 1; i <= n; ++i) {
    PlotPane* p = panes_[i];
    if (!p) continue;
    if (p->shown) {
      // Switches the data place before Layout, so that the window now in use is the one that gets
      // sized.
      p->usegl(p->opengl);
      p->Layout();
      p->Show();
      p->Update();
    } else {
      p->Hide();
    }
  }
  maximised_ = -1;
  if (panes_[0]) panes_[0]->Show(panes_[0]->shown.load());
  Show();
  Refresh(true);
}

void PDEPanel::GUIsetcaption(int index, const char* text) {
  const int n = pane_count_.load();
  if (index < 1 || index > n || !panes_[index]) return;
  panes_[index]->setcaption(text);
}

bool PDEPanel::GUIreadplot(BFile* stream, int index, bool refresh, bool gl) {
  if (!stream || !valid(index)) return false;
  PlotPane* p = panes_[index];
  // A pane that shows no page yet gets a page list of its own to read into.
  if (!p->pages()) createpagelist(p);
  PageList* page = p->pages();
  try {
    // Reads the four lists in order; pane 2 passes the numbers 8 to 11. swap_lists is reached only
    // when all four succeed, so a failed read never swaps.
    for (int k = 0; k < 4; ++k) DrawList::read_list(page->list(k + 1), *stream, 4 * index + k);
  } catch (...) {
    // A damaged plot must not stay half-loaded for the next read to
    // publish.
    for (int k = 1; k <= 4; ++k)
      if (DrawList* l = page->list(k)) l->free_load();
    throw;
  }
  page->swap_lists();
  if (gl) {
    p->opengl = true;
    p->usegl(true);
  }
  if (refresh) p->Refresh();
  return true;
}

void PDEPanel::GUIexplode(int index) {
  if (global_data().about_box) static_cast<wxWindow*>(global_data().about_box)->Hide();
  if (!valid(index) || !big_pane_) return;
  PlotPane* p = panes_[index];
  if (!p->shown) return;
  const int n = pane_count_.load();
  // A resize maximises the same pane again: its copy keeps its own view.
  const bool again = maximised_ == index;
  // When another pane is already maximised the plots are hidden already. Their shown flags stay
  // set, which is how GUIimplode finds the panes to bring back.
  if (maximised_ < 0 && n > 0)
    for (int i = 1; i <= n; ++i)
      if (panes_[i]) panes_[i]->Hide();
  PlotPane* c = big_pane_;
  c->available = p->available.load();
  c->shown = p->shown.load();
  // The copy is given the same page-list slot, not a page of its own, so it shows whatever page
  // the pane's slot holds.
  c->bind_pages(p->picture_ref.load());
  c->screen_pen_width = p->screen_pen_width.load();
  c->copycaption(p);
  c->file_number = p->file_number.load();
  c->plot = p->plot.load();
  c->mode = p->mode.load();
  c->sequence = p->sequence.load();
  c->rotatable = p->rotatable.load();
  c->opengl = p->opengl.load();
  c->rotation_selector = p->rotation_selector.load();
  c->view = p->view;
  c->source_index = index;
  if (!geometry_valid_) {
    const wxSize s = GetClientSize();
    size_copy(s.x, s.y);
  }
  c->usegl(p->opengl);
  if (!again && p->opengl && p->gl_canvas && c->gl_canvas) take_view(*c->gl_canvas, *p->gl_canvas);
  c->Show();
  c->Update();
  maximised_ = index;
  if (!global_data().silent) c->current_data->SetFocus();
}

void PDEPanel::GUIimplode(int index) {
  const int n = pane_count_.load();
  if (n < 0 || index < 0 || index > n) return;
  if (global_data().about_box) static_cast<wxWindow*>(global_data().about_box)->Hide();
  // Only the pane now maximised can be restored; a late or repeated request for another one does
  // nothing.
  if (index != maximised_) return;
  maximised_ = -1;
  if (big_pane_) {
    PlotPane* p = valid(index) ? panes_[index] : nullptr;
    // Hands zoom, turns and spin back before the copy is hidden, so the small pane continues with
    // the view the user left.
    if (p && p->opengl && p->gl_canvas && big_pane_->gl_canvas)
      take_view(*p->gl_canvas, *big_pane_->gl_canvas);
    big_pane_->usegl(false);
    big_pane_->Hide();
  }
  GUIshowlayout();
  if (!global_data().silent && valid(index)) panes_[index]->current_data->SetFocus();
}

void PDEPanel::GUIredraw(int index) {
  const bool timing = ms_timing();
  const uint32_t start = timing ? GlobalData::elapsed_ms(0) : 0;
  const int k = maximised_.load();
  // The maximised pane itself is hidden, so its copy is refreshed instead. Pane 0 is the
  // exception: GUIexplode hides only panes 1 and up, so both are refreshed.
  if (k >= 0 && index == k) {
    if (big_pane_) big_pane_->Refresh();
    if (index == 0 && valid(0)) panes_[0]->Refresh();
  } else if (valid(index)) {
    PlotPane* p = panes_[index];
    // setpaneplot may have raised the flag from another thread; this is where the window catches
    // up with it.
    if (p->shown && p->opengl != p->gl_in_use()) p->usegl(p->opengl);
    p->Refresh(true);
  }
  if (timing) write_log("GUIredraw = %d ms\n", static_cast<int>(GlobalData::elapsed_ms(start)));
}

void PDEPanel::size_evt(wxSizeEvent& event) {
  event.Skip();
  if (pane_count_.load() < 0) return;
  const wxSize s = GetClientSize();
  const int k = maximised_.load();
  if (k >= 0) {
    // Forces GUIexplode to size the copy anew. Calling it with the same number keeps the copy's
    // own view.
    geometry_valid_ = false;
    GUIexplode(k);
  } else {
    GUIlayout(s.x, s.y);
    GUIshowlayout();
  }
}

// ---- the task handlers ----

namespace {

PDEPanel* panel_of(TaskRecord& t) {
  return static_cast<PDEPanel*>(t.object1);
}

void task_explode(TaskRecord& t) {
  panel_of(t)->GUIexplode(t.number);
}
void task_implode(TaskRecord& t) {
  panel_of(t)->GUIimplode(t.number);
}
void task_newpane(TaskRecord& t) {
  // Index -1 opens a new set of extra panes before its panes are made.
  if (t.number < 0) return panel_of(t)->GUIbeginpanes(t.extra);
  panel_of(t)->GUIcreatepane(t.number, static_cast<const char*>(t.object2), t.extra);
}
void task_group(TaskRecord& t) {
  panel_of(t)->GUIdisplayplotgroup(*static_cast<const std::vector<int>*>(t.object2));
}
void task_all(TaskRecord& t) {
  panel_of(t)->GUIdisplayall();
}
void task_redraw(TaskRecord& t) {
  panel_of(t)->GUIredraw(t.number);
}
void task_showlayout(TaskRecord& t) {
  panel_of(t)->GUIshowlayout();
}
void task_clear(TaskRecord& t) {
  panel_of(t)->GUIclearplotpanel(t.number);
}
void task_readplot(TaskRecord& t) {
  bool read = panel_of(t)->GUIreadplot(static_cast<BFile*>(t.object2), t.number, (t.extra & 2) != 0,
                                       (t.extra & 1) != 0);
  // The result address is optional; when given, it points to the local variable in readplot.
  if (t.data) *static_cast<bool*>(t.data) = read;
}
void task_caption(TaskRecord& t) {
  panel_of(t)->GUIsetcaption(t.number, static_cast<const char*>(t.object2));
}

}  // namespace

// ---- rotation ----
namespace {
void task_rotate(TaskRecord& t) {
  // getplot gives null when the number no longer names a pane, and the request is then dropped.
  if (PlotPane* pane = panel_of(t)->getplot(t.number)) pane->rotate();
}
}  // namespace
// ---- end of rotation ----

void install_plot_panel_tasks() {
  // The handlers above are reached only through this table, so a new task kind needs its
  // any-thread half, its handler and a line here.
  TaskList& tasks = task_list();
  tasks.set_task_handler(kTaskRotate, task_rotate);
  tasks.set_task_handler(kTaskExplode, task_explode);
  tasks.set_task_handler(kTaskImplode, task_implode);
  tasks.set_task_handler(kTaskNewPlotPane, task_newpane);
  tasks.set_task_handler(kTaskDisplayPlotGroup, task_group);
  tasks.set_task_handler(kTaskDisplayAll, task_all);
  tasks.set_task_handler(kTaskRedraw, task_redraw);
  tasks.set_task_handler(kTaskShowLayout, task_showlayout);
  tasks.set_task_handler(kTaskClearPlotPanel, task_clear);
  tasks.set_task_handler(kTaskReadPlot, task_readplot);
  tasks.set_task_handler(kTaskSetCaption, task_caption);
}
