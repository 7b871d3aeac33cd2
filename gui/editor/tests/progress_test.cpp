// The progress panel: phases sent from worker threads through the main
// thread's queue, the calls that send nothing, the count and percentage
// the gauge shows after the refresh check, and a call made on the main
// thread itself.
#include "gui/editor/progress.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/statbox.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <chrono>
#include <functional>
#include <thread>

#include "base/rt_exception.h"
#include "base/tests/thread_test_support.h"
#include "control/task_list.h"
#include "gui/shell/main_thread.h"
#include "gui/testing/gui_test_support.h"

namespace {

class ProgressPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    register_progress_task();
    install_main_thread_bridge();
    frame = new wxFrame(nullptr, wxID_ANY, "progress test", wxPoint(20, 20), wxSize(300, 200));
    panel = new Progress(frame, &panel);
    frame->Show();
    pump_gui_for(30);
  }
  void TearDown() override {
    frame->Destroy();
    pump_gui_for(20);
    task_list().set_task_handler(kTaskProgress, nullptr);
  }
  // Runs body on a job thread while the main thread serves its calls.
  void on_worker(std::function<void()> body) {
    std::atomic<bool> done{false};
    LambdaThread job([&] {
      body();
      done = true;
    });
    job.start();
    ASSERT_TRUE(pump_gui_until([&] { return done.load(); }));
    job.wait();
  }
  // After the side panel's refresh check: the label and gauge value shown.
  void expect_shown(const char* label, int value) {
    panel->check_refresh();
    pump_gui_until([&] {
      return panel->caption_box()->GetLabel() == label && panel->gauge_control()->GetValue() == value;
    }, 2000);
    EXPECT_EQ(panel->caption_box()->GetLabel(), label);
    EXPECT_EQ(panel->gauge_control()->GetValue(), value);
  }

  wxFrame* frame = nullptr;
  Progress* panel = nullptr;
};

}  // namespace

TEST_F(ProgressPanel, CountPhaseFromAWorkerThread) {
  on_worker([&] {
    panel->start("Refine Mesh", 50);
    for (int i = 0; i < 10; ++i) panel->increment(1);
  });
  EXPECT_TRUE(panel->IsShown());
  EXPECT_EQ(panel->gauge_control()->GetRange(), 50);
  expect_shown("Refine Mesh", 10);

  // Past the total the count goes on while the gauge stays full.
  on_worker([&] { panel->increment(45); });
  EXPECT_EQ(panel->phase_count.load(), 55);
  expect_shown("Refine Mesh", 50);

  on_worker([&] { panel->idle(); });
  expect_shown("", 0);
  EXPECT_TRUE(panel->IsShown());
}

TEST_F(ProgressPanel, CallsThatChangeNothingQueueNothing) {
  // The main thread does not serve the queue here: a call that queued
  // would keep the worker waiting.
  const auto without_serving = [&](std::function<void()> body) {
    std::atomic<bool> done{false};
    LambdaThread job([&] {
      body();
      done = true;
    });
    job.start();
    for (int i = 0; i < 200 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(done.load());
    EXPECT_EQ(task_list().count(), 0);
    pump_gui_until([&] { return done.load(); });
    job.wait();
  };
  // No phase runs.
  without_serving([&] {
    panel->update(5);
    panel->increment(1);
  });
  on_worker([&] { panel->start("Build Matrix", 20); });
  without_serving([&] {
    panel->update(0);  // the count already reached
    panel->increment(0);
    panel->increment(-3);
  });
  on_worker([&] { panel->idle(); });
  without_serving([&] { panel->increment(1); });
  EXPECT_EQ(panel->phase_count.load(), 0);
}

TEST_F(ProgressPanel, PercentMode) {
  on_worker([&] { panel->start("Residual", 3, true); });
  EXPECT_EQ(panel->gauge_control()->GetRange(), 100);
  const int shown[] = {33, 67, 100};
  for (int count = 1; count <= 3; ++count) {
    on_worker([&] { panel->update(count); });
    expect_shown("Residual", shown[count - 1]);
  }
  // The end of a percent phase keeps the last percentage.
  on_worker([&] { panel->idle(); });
  expect_shown("", 100);
}

TEST_F(ProgressPanel, NeverStartedStaysHidden) {
  EXPECT_FALSE(panel->IsShown());
  EXPECT_FALSE(panel->check_refresh());
  panel->Refresh();
  pump_gui_for(30);
  EXPECT_EQ(panel->caption_box()->GetLabel(), "");
  EXPECT_EQ(panel->gauge_control()->GetValue(), 0);
  EXPECT_FALSE(panel->IsShown());

  // A start shows the panel the side panel had hidden.
  on_worker([&] { panel->start("Fitting", 4); });
  panel->Hide();
  on_worker([&] { panel->start("Fitting", 4); });
  EXPECT_TRUE(panel->IsShown());
}

// Totals outside what the doubled 32-bit argument carries.
TEST_F(ProgressPanel, TotalsOutOfRange) {
  const struct {
    int total;
    int32_t kept;
  } cases[] = {{-5, 0}, {(1 << 30) - 1, (1 << 30) - 1}, {1 << 30, (1 << 30) - 1}, {INT32_MAX, (1 << 30) - 1}};
  for (const auto& c : cases) {
    on_worker([&] { panel->start("Mesh Generation", c.total); });
    EXPECT_EQ(panel->phase_total.load(), c.kept) << c.total;
    EXPECT_FALSE(panel->percent_mode) << c.total;
  }
}

TEST_F(ProgressPanel, WorkerThreadsCountInOneQueue) {
  on_worker([&] { panel->start("Build Matrix", 1000); });
  std::atomic<int> finished{0};
  LambdaThread a([&] {
    for (int i = 0; i < 100; ++i) panel->increment(1);
    ++finished;
  });
  LambdaThread b([&] {
    for (int i = 0; i < 100; ++i) panel->increment(2);
    ++finished;
  });
  a.start();
  b.start();
  ASSERT_TRUE(pump_gui_until([&] { return finished.load() == 2; }));
  a.wait();
  b.wait();
  EXPECT_EQ(panel->phase_count.load(), 300);
  expect_shown("Build Matrix", 300);
}

TEST_F(ProgressPanel, MainThreadCallIsAnInternalError) {
  EXPECT_THROW(panel->start("Analyze Plots", 5), RTException);
  EXPECT_THROW(panel->idle(), RTException);
  EXPECT_EQ(task_list().count(), 0);
  EXPECT_FALSE(panel->IsShown());
  EXPECT_EQ(panel->phase_total.load(), 0);
}

TEST_F(ProgressPanel, DestroyedPanelClearsItsOwnersPointer) {
  panel->Destroy();
  pump_gui_for(20);
  EXPECT_EQ(panel, nullptr);
}
