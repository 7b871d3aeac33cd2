// The script editor's restyle of a 20,000-line script in a real editor
// control (an X display is needed), beside reading the same text out of
// the control, the least any whole-text restyle must do.
#include <benchmark/benchmark.h>
#include <wx/frame.h>

#include <string>

#include "bench/bench_display.h"
#include "gui/editor/edit_page.h"

namespace {

constexpr int kLines = 20000;

// A script of kLines lines mixing the token kinds the colouring meets.
std::string sample_script() {
  static const char* const block[] = {
      "TITLE 'Heat flow in a square'  { the problem }\n",
      "SELECT errlim = 1e-4  ngrid = 20\n",
      "VARIABLES u  temp_2\n",
      "DEFINITIONS\n",
      "  k = 1.5e3 * x_1 + 0.25   ! conductivity\n",
      "  source = sin(pi*x) * cos(pi*y) /* nested /* comment */ here */\n",
      "EQUATIONS\n",
      "  u: div(k*grad(u)) + source = 0\n",
      "BOUNDARIES REGION 1 START(0,0) VALUE(u)=0 LINE TO (1,0) TO (1,1) TO CLOSE\n",
      "PLOTS CONTOUR(u) \"temperature\" VECTOR(-k*grad(u)) ELEVATION(u) FROM (0,0.5) TO (1,0.5)\n",
  };
  const int n = static_cast<int>(sizeof block / sizeof block[0]);
  std::string text;
  for (int i = 0; i < kLines; ++i) text += block[i % n];
  return text;
}

wxFrame* g_frame = nullptr;
EditPage* g_page = nullptr;

EditPage& page() {
  if (!g_page) {
    g_frame = new wxFrame(nullptr, wxID_ANY, "restyle", wxPoint(0, 0), wxSize(800, 600));
    g_page = new EditPage(g_frame);
    g_frame->Show();
    g_page->SetText(wxString::FromUTF8(sample_script().c_str()));
  }
  return *g_page;
}

void BM_Restyle(benchmark::State& state) {
  EditPage& p = page();
  for (auto _ : state) {
    p.restyle();
    benchmark::DoNotOptimize(p.GetEndStyled());
  }
  state.counters["lines"] = p.GetLineCount();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * p.GetLength());
}
BENCHMARK(BM_Restyle)->Unit(benchmark::kMillisecond);

void BM_ReadText(benchmark::State& state) {
  EditPage& p = page();
  for (auto _ : state) {
    wxCharBuffer text = p.GetTextRaw();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * p.GetLength());
}
BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench_display::run(argc, argv, [] {
    if (g_frame) g_frame->Destroy();
  });
}
