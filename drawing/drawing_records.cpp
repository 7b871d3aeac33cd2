// Construction, binding, publishing and writing of drawings: what the plot
// records and the run control need before the drawing layer itself.
#include "base/bfile.h"
#include "base/bstring.h"
#include "base/locks.h"
#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "drawing/drawing.h"

Drawing::Drawing() {
  KX_TRACE("Drawing::Drawing");
  init();
}

Drawing::Drawing(PlotWindow* w, const PlotStyle* s) {
  KX_TRACE("Drawing::Drawing");
  construct_for_window(w, s);
}

Drawing::~Drawing() {
  // An RTException leaving a destructor would end the program, so a failed unbinding is only
  // reported to the log and pages is still freed.
  try {
    // connect gave the window the address of the pages member, so the window is unbound before
    // that member goes away.
    if (window != nullptr) window_services().drawing_bind_window(window, nullptr);
  } catch (const RTException& e) {
    e.report(log_file(), "Drawing::~Drawing");
  }
  delete pages;  // freed on the main thread
  pages = nullptr;
}

void Drawing::init() {
  list = nullptr;
  window = nullptr;
  style = nullptr;
  selector = 1;
  log_x = log_y = log3_x = log3_y = log3_z = equal_z = 0;
  log_flags = 0;
  // The FDrawing constructors run init twice, first through Drawing() and again through
  // construct_for_window. The test keeps the PageList of the first run instead of leaking it;
  // pages must be null before that first run.
  if (pages == nullptr) pages = new PageList;
}

// init comes first because it clears window and style and provides the pages that connect reads. A
// style set before it would be lost.
void Drawing::construct_for_window(PlotWindow* w, const PlotStyle* s) {
  init();
  connect(w);
  style = s;
}

void Drawing::connect(PlotWindow* w) {
  KX_TRACE("Drawing::connect");
  selector = 1;
  window = w;
  if (w != nullptr) {
    window_services().drawing_bind_window(w, &pages);
    list = pages->DataList;
  }
}

// A number outside 1 to 4 is remembered in selector but leaves list alone: after select_list(2),
// select_list(7) keeps list 2 current.
void Drawing::select_list(int n) {
  selector = n;
  if (n >= 1 && n <= 4) list = pages->list(n);
}

void Drawing::set_window_mode(int kind) {
  if (window != nullptr) window_services().drawing_set_window_mode(window, kind);
}

void Drawing::redraw() {
  if (window != nullptr) window_services().drawing_update_window(window);
}

void Drawing::warning(const char*) {}

const PlotStyle& Drawing::st() const {
  static const PlotStyle kDefault;
  return style != nullptr ? *style : kDefault;
}

DrawList& Drawing::cur() {
  if (list == nullptr)
    UNCLE("Drawing has no current list: select a list or connect a window first");
  return *list;
}

// Each plot owns four consecutive list numbers, so plot 3 writes its lists as 12, 13, 14 and 15
// and does not collide with plot 4.
void Drawing::write_lists(BFile& stream, int plot_number) {
  if (pages == nullptr) return;
  DrawList::write_list(pages->DataList, stream, 4 * plot_number + 0);
  DrawList::write_list(pages->LabelList, stream, 4 * plot_number + 1);
  DrawList::write_list(pages->HeaderList, stream, 4 * plot_number + 2);
  DrawList::write_list(pages->FooterList, stream, 4 * plot_number + 3);
}

// Other threads than the GUI thread hand over just the addresses of the drawing and the stream, so
// both must stay alive until the task is finished with them.
void Drawing::writeplot(BFile& stream, int plot_number) {
  KX_TRACE("Drawing::writeplot");
  if (is_current_thread(kGuiThreadSlot)) {
    write_lists(stream, plot_number);
  } else {
    window_services().drawing_write_task(this, &stream, plot_number);
  }
}

// ---- FDrawing ----

FDrawing::FDrawing() : thread_slot(static_cast<int16_t>(current_thread_index(-1))) {
  KX_TRACE("FDrawing::FDrawing1");
  construct_for_window(nullptr, nullptr);
}

FDrawing::FDrawing(PlotWindow* w, const PlotStyle* s, PDEPanel* owner)
    : panel(owner), thread_slot(static_cast<int16_t>(current_thread_index(-1))) {
  KX_TRACE("FDrawing::FDrawing2");
  construct_for_window(w, s);
}

void FDrawing::redraw() {
  if (panel != nullptr) {
    int pane = window != nullptr ? window_services().drawing_window_pane(window) : 0;
    window_services().drawing_redraw_pane(panel, pane);
  }
}

void FDrawing::connect(PlotWindow* w, PDEPanel* owner) {
  KX_TRACE("FDrawing::connect");
  Drawing::connect(w);
  panel = owner;
}

void FDrawing::setrotatable(int flag) {
  KX_TRACE("FDrawing::setrotatable");
  if (panel != nullptr) window_services().drawing_set_rotatable(panel, 0, flag & 0xFF);
}

void FDrawing::explode() {
  KX_TRACE("FDrawing::explode");
  if (panel != nullptr) {
    int pane = window != nullptr ? window_services().drawing_window_pane(window) : 0;
    window_services().drawing_explode(panel, pane);
  }
}

void FDrawing::swap_redraw() {
  KX_TRACE_THREAD("FDrawing::swap_redraw", thread_slot);
  if (is_current_thread(kGuiThreadSlot)) {
    pages->swap_lists();
  } else {
    window_services().drawing_page_task(PageList::kSwapTask, pages, "FDrawing::swap_redraw");
  }
  redraw();
}

void FDrawing::merge_redraw() {
  KX_TRACE_THREAD("FDrawing::merge_redraw", thread_slot);
  window_services().drawing_page_task(PageList::kMergeTask, pages, "FDrawing::merge_redraw");
  redraw();
}

// Formats 1 to 3 go to the export task; another format needs a window and passes both widths
// unpacked. The result is 0 even if nothing was exported.
int FDrawing::exportplot(const BString& name, int format, int width, int pen_width) {
  KX_TRACE("FDrawing::exportplot");
  if (format >= 1 && format <= 3) {
    // The task carries width * 256 + pen width in one integer: keep both
    // inside their fields rather than let a large width spill into others.
    int wfit = width < 0 ? 0 : (width > 0xFFFF ? 0xFFFF : width);
    // Width 640 and pen 2 pack to 640 * 256 + 2 = 163842. An unclamped pen of -1 would borrow from
    // the width and unpack as 639 and 255.
    int pfit = pen_width < 0 ? 0 : (pen_width > 0xFF ? 0xFF : pen_width);
    window_services().drawing_export_task(this, format, name, wfit * 256 + pfit);
  } else if (window != nullptr) {
    window_services().drawing_export_window(window, name, format, width, pen_width);
  }
  return 0;
}
