// PDEPanel: the plot side of a job page. It owns the job's plot panes,
// lays the shown ones out in a grid of equal 4:3 panes, maximises one over
// the whole panel on request ("BigPane", a copy that shows the pane's page)
// and gives the job thread and the viewer thread what they need: create
// the panes, choose the shown group, set captions, attach plots, fill panes
// from a graphics file, repaint.
//
// Pane slots: 0 the side panel's mesh pane (owned by the side panel),
// 1..n-1 the plot panes ("Plot%d"), n the debug pane ("Debug"), n+1 the
// maximised copy (hidden while the grid shows).
//
// Every operation another thread may call is a pair: the any-thread method
// runs its GUI half at once on the main thread, and otherwise queues it and
// waits; maximise and restore are queued without waiting. The direct
// setters (setmodemap, setplotseq, setpaneplot, setrotatable, getplot)
// touch only atomic pane members and run on the calling thread.
#pragma once

#include <wx/panel.h>

#include <atomic>
#include <memory>
#include <vector>

class BFile;
class BMutex;
class DebugMesh;
class FDrawing;
class ViewPoint;
class NVector;
class PDEData;
class Plot;
class PlotPane;

class PDEPanel : public wxPanel {
 public:
  static constexpr int kMargin = 5;
  static constexpr int kCaptionAllowance = 4;

  // The grid packpanes chose.
  struct Grid {
    int rows = 0, columns = 0;
    int pane_width = 0, pane_height = 0;
    int column_step = 0, row_step = 0;
  };

  explicit PDEPanel(wxWindow* page);
  ~PDEPanel() override;

  // The side panel's mesh pane, adopted as pane 0 by createplotpanel.
  void set_status_pane(PlotPane* pane);
  // A pane that goes before the panel: no slot keeps it.
  void forget_pane(PlotPane* pane);
  // The job thread's current-problem slot (null: none); the debug mesh
  // view draws through whatever problem it holds.
  void set_problem_slot(PDEData* const* slot);
  PDEData* problem() const { return problem_slot_ ? *problem_slot_ : nullptr; }

  // ---- panes ----
  // n panes 1..n (n the debug pane) and the maximised copy; the calling
  // thread becomes the creator. The panes of an earlier call are hidden
  // and released once no drawing of a live problem can refer to them.
  void createplotpanel(int n, int version);
  // Pane index with caption; task 14.
  void createpane(int index, const char* caption, int version);
  void createpagelists();
  void createpagelist(PlotPane* pane);
  void deletepagelists();

  // ---- layout (any thread, waiting) ----
  void clearplotpanel(int relayout);
  void displayplotgroup(const uint16_t* panes, int count);
  void displayplotgroup(const NVector& group);
  void displayall();
  void redraw_pane(int index);
  void showlayout();
  void setcaption(int index, const char* text);
  // Reads one plot's four display lists into pane index; false when the
  // index names no pane (nothing is read then).
  bool readplot(BFile* stream, int index, bool refresh, bool gl);
  // Maximise and restore: queued without waiting off the main thread.
  void explode(int index);
  void implode(int index);

  // ---- GUI halves (main thread) ----
  void GUIclearplotpanel(int relayout);
  void GUIdisplayplotgroup(const std::vector<int>& group);
  void GUIdisplayall();
  void GUIredraw(int index);
  void GUIshowlayout();
  void GUIsetcaption(int index, const char* text);
  bool GUIreadplot(BFile* stream, int index, bool refresh, bool gl);
  void GUIexplode(int index);
  void GUIimplode(int index);
  void GUIlayout(int width, int height);
  void GUIcreatepane(int index, const char* caption, int version);
  // A fresh pane array of n + 2 slots; the panes of the old set are
  // retired (hidden) and released when no live drawing can refer to them.
  void GUIbeginpanes(int n);

  // ---- direct setters and getters (any thread) ----
  PlotPane* getplot(int index, int ignored = 0) const;
  void setmodemap(int index, int file_number, int mode, int sequence);
  void setplotseq(int index, int sequence);
  void setpaneplot(int index, Plot* plot);
  void setrotatable(int index, int flag);

  // The grid for count panes in a width x height panel (count < 1 leaves
  // the grid as it was).
  void packpanes(int count, int width, int height);
  static Grid pack(int count, int width, int height);

  // ---- state ----
  int pane_count() const { return pane_count_.load(); }
  int shown_count() const { return shown_count_; }
  int maximised() const { return maximised_.load(); }
  const Grid& grid() const { return grid_; }
  PlotPane* maximised_copy() const { return big_pane_; }
  int creator_slot() const { return creator_slot_; }
  // Panes of earlier sets not yet released.
  int retired_count() const { return static_cast<int>(retired_.size()); }
  // True while a pane is in rotation mode (the rotation controls say so).
  bool rotating() const { return rotating_.load(); }
  void set_rotating(bool on) { rotating_.store(on); }
  // The plot lock a pane menu or rotation mode holds (null: none).
  BMutex* held_plot_lock = nullptr;

  // The debug mesh view of the job's meshers (owned, never null). Its own
  // drawing shows in the "Debug" pane, pane n.
  DebugMesh* debug_mesh() const { return debug_mesh_.get(); }
  FDrawing* debug_drawing() const { return debug_drawing_.get(); }

 private:
  void release_retired();
  void size_evt(wxSizeEvent& event);
  void key_evt(wxKeyEvent& event) { event.Skip(false); }
  void size_copy(int width, int height);
  bool valid(int index) const;

  int16_t creator_slot_ = 0;
  std::atomic<int> pane_count_{-1};
  int shown_count_ = 0;
  std::atomic<int> maximised_{-1};
  Grid grid_;
  wxWindow* page_ = nullptr;
  PlotPane* big_pane_ = nullptr;
  // Written on the main thread only, under the bridge's wait when the job
  // thread creates the panes; the array stays until the panel goes.
  std::vector<PlotPane*> panes_;
  std::vector<PlotPane*> retired_;
  PlotPane* status_pane_ = nullptr;
  PDEData* const* problem_slot_ = nullptr;
  bool geometry_valid_ = false;
  std::atomic<bool> rotating_{false};
  // Declared last: their destructors unbind the debug pane, which must
  // still be there.
  std::unique_ptr<ViewPoint> debug_view_;
  std::unique_ptr<FDrawing> debug_drawing_;
  std::unique_ptr<DebugMesh> debug_mesh_;
};

// Program start-up (main thread): the handlers of the panel's tasks (12,
// 13, 14, 17, 18, 20, 21, 22 for a panel, 23, 36).
void install_plot_panel_tasks();
