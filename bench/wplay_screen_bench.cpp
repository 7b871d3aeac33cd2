// Screen replay of a display list of about 100,000 ops (painted triangles
// with their edges, lines and labels, as a contour plot writes them) onto
// a memory device context, beside the SVG write of the same list (the
// reference). An X display is needed: its test runs it under xvfb-run.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_display.h"
#include "drawing/drawing.h"
#include "drawing/wplay_list.h"
#include "gui/panes/wplay_screen.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

// The drawing's DataList, published; about 100,000 ops.
Drawing& picture() {
  static Drawing* d = [] {
    auto* p = new Drawing;
    p->select_list(1);
    p->set_world_xy(true, 0, 0, 1, 1);
    const int side = 128;
    const double h = 1.0 / side;
    for (int k = 0; k < side * side; ++k) {
      const double x = (k % side) * h, y = (k / side) * h;
      p->paint_triangle(DPoint2{x, y}, DPoint2{x + h, y}, DPoint2{x, y + h}, 14 + k % 127, 1, 7);
      if (k % 50 == 0) {
        p->set_pen_color(1);
        p->line_xy(x, y, x + h, y + h);
        p->text_xy("12.5", x, y);
      }
    }
    p->pages->swap_lists();
    return p;
  }();
  return *d;
}

int64_t op_count(DrawList* l) {
  int64_t ops = 0;
  l->start_read();
  for (;;) {
    uint32_t n;
    if (l->get_op(n) == DLend) break;
    l->skip(n);
    ++ops;
  }
  return ops;
}

void BM_ReplayMemoryDC(benchmark::State& state) {
  DrawList* list = picture().pages->DataList;
  wxBitmap bitmap(kWidth, kHeight, 24);
  wxMemoryDC dc(bitmap);
  for (auto _ : state) {
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    WPlayList s = WPlayList::screen_init(kWidth, kHeight, 1);
    s.replay(list, dc, true);
  }
  const int64_t ops = op_count(list);
  state.counters["ops"] = static_cast<double>(ops);
  state.SetItemsProcessed(state.iterations() * ops);
}
BENCHMARK(BM_ReplayMemoryDC)->Unit(benchmark::kMillisecond);

// The same replay with every shape drawn by the toolkit (as on printers).
void BM_ReplayMemoryDCToolkit(benchmark::State& state) {
  DrawList* list = picture().pages->DataList;
  wxBitmap bitmap(kWidth, kHeight, 24);
  wxMemoryDC dc(bitmap);
  for (auto _ : state) {
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    WPlayList s = WPlayList::screen_init(kWidth, kHeight, 1);
    DcReplayTarget target(dc, DcReplayTarget::Mode::kToolkit);
    s.replay_to(list, target, true);
  }
  state.SetItemsProcessed(state.iterations() * op_count(list));
}
BENCHMARK(BM_ReplayMemoryDCToolkit)->Unit(benchmark::kMillisecond);

void BM_WriteSvg(benchmark::State& state) {
  DrawList* list = picture().pages->DataList;
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp ? tmp : "/tmp") + "/kx_wplay_screen_bench_" +
                           std::to_string(::getpid()) + ".svg";
  for (auto _ : state) {
    WPlayList s(kWidth, kHeight, 1);
    if (!s.svg_header(path.c_str())) {
      state.SkipWithError("cannot write the SVG file");
      break;
    }
    s.replay_svg(list);
    s.svg_trailer();
  }
  std::remove(path.c_str());
  const int64_t ops = op_count(list);
  state.counters["ops"] = static_cast<double>(ops);
  state.SetItemsProcessed(state.iterations() * ops);
}
BENCHMARK(BM_WriteSvg)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench_display::run(argc, argv);
}
