// Display lists: writing a large list (a mesh of many thousand painted
// triangles) into a graphics-file stream and reading it back, and building
// it through the drawing layer, sizes swept in triangles.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "base/bfile.h"
#include "drawing/drawing.h"

namespace {

// A drawing whose DataList holds n painted triangles with their edges.
void paint(Drawing& d, int64_t n) {
  d.select_list(1);
  d.set_world_xy(true, 0, 0, 1, 1);
  const int side = 1 + static_cast<int>(std::sqrt(static_cast<double>(n)));
  const double h = 1.0 / side;
  for (int64_t k = 0; k < n; ++k) {
    double x = (k % side) * h, y = (k / side) * h;
    d.paint_triangle(DPoint2{x, y}, DPoint2{x + h, y}, DPoint2{x, y + h}, 14 + int(k % 127), 1, 7);
  }
}

// One file per process, so that runs at the same time never share it.
std::string stream_path() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp ? tmp : "/tmp") + "/kx_draw_list_bench_" + std::to_string(::getpid()) + ".pg8";
}

void BM_BuildList(benchmark::State& state) {
  for (auto _ : state) {
    Drawing d;
    paint(d, state.range(0));
    benchmark::DoNotOptimize(d.current()->load_words());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildList)->RangeMultiplier(8)->Range(64, 1 << 18);

void BM_WriteAndReadBack(benchmark::State& state) {
  Drawing d;
  paint(d, state.range(0));
  d.pages->swap_lists();
  const std::string path = stream_path();
  int64_t words = d.pages->DataList->display_words();
  for (auto _ : state) {
    {
      BFile out;
      out.create(1 << 16, path.c_str());
      out.set_swap(1);  // big-endian files cost the byte swap both ways
      d.write_lists(out, 1);
      out.close_write();
    }
    BFile in;
    in.open(1 << 16, path.c_str());
    in.set_swap(1);
    PageList back;
    for (int i = 1; i <= 4; ++i) DrawList::read_list(back.list(i), in, 4 + i - 1);
    in.close_read();
    back.swap_lists();
    benchmark::DoNotOptimize(back.DataList->display_words());
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * words * 4 * 2);
}
BENCHMARK(BM_WriteAndReadBack)->RangeMultiplier(8)->Range(64, 1 << 18);

}  // namespace
