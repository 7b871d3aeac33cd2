// The entry of a benchmark program that needs an X display (its test runs
// it under xvfb-run): the toolkit started without a window of its own,
// the benchmarks run, then before_exit, while the toolkit is still up.
#pragma once

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>

namespace bench_display {

class App : public wxApp {
 public:
  bool OnInit() override { return true; }
};

inline int run(int argc, char** argv, void (*before_exit)() = nullptr) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  wxApp::SetInstance(new App);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fputs("This benchmark needs an X display (run it under xvfb-run).\n", stderr);
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  if (before_exit) before_exit();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_display
