// The main-thread bridge: a window half runs on the main thread whoever
// calls, the caller waits for it, and a push from a job thread wakes the
// toolkit's idle processing.
#include "gui/shell/main_thread.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <atomic>
#include <thread>

#include "base/tests/thread_test_support.h"
#include "control/task_list.h"
#include "gui/testing/gui_test_support.h"

namespace {

std::atomic<int> g_runs{0};
std::atomic<bool> g_on_main{false};
wxFrame* g_frame = nullptr;

// A window half: touches a window, which only the main thread may.
void retitle(TaskRecord& task) {
  g_on_main = on_main_thread();
  g_frame->SetTitle(wxString::Format("title %d", task.number));
  ++g_runs;
}

class MainThreadBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    g_runs = 0;
    g_on_main = false;
    g_frame = new wxFrame(nullptr, wxID_ANY, "bridge");
    task_list().set_task_handler(kTaskSetCaption, retitle);
    install_main_thread_bridge();
  }
  void TearDown() override {
    task_list().set_task_handler(kTaskSetCaption, nullptr);
    g_frame->Destroy();
    pump_gui_for(20);
  }
};

}  // namespace

TEST_F(MainThreadBridge, MainThreadCallRunsAtOnce) {
  EXPECT_TRUE(on_main_thread());
  main_thread_call(kTaskSetCaption, nullptr, 3);
  EXPECT_EQ(g_runs.load(), 1);
  EXPECT_TRUE(g_on_main.load());
  EXPECT_EQ(g_frame->GetTitle(), "title 3");
  EXPECT_EQ(task_list().count(), 0);
}

// Job threads (in the registry) and threads outside it both have the half
// run on the main thread, and return only once it has run.
TEST_F(MainThreadBridge, OtherThreadsWaitForTheMainThread) {
  std::atomic<bool> done{false};
  std::atomic<int> runs_seen{-1};
  std::atomic<bool> caller_main{true};
  LambdaThread job([&] {
    caller_main = on_main_thread();
    main_thread_call(kTaskSetCaption, nullptr, 7, nullptr, 0, nullptr, "bridge test");
    runs_seen = g_runs.load();
    done = true;
  });
  job.start();
  ASSERT_TRUE(pump_gui_until([&] { return done.load(); }));
  job.wait();
  EXPECT_FALSE(caller_main.load());
  EXPECT_EQ(runs_seen.load(), 1);
  EXPECT_TRUE(g_on_main.load());
  EXPECT_EQ(g_frame->GetTitle(), "title 7");

  done = false;
  g_on_main = false;
  std::thread outside([&] {
    main_thread_call(kTaskSetCaption, nullptr, 8);
    done = true;
  });
  ASSERT_TRUE(pump_gui_until([&] { return done.load(); }));
  outside.join();
  EXPECT_TRUE(g_on_main.load());
  EXPECT_EQ(g_frame->GetTitle(), "title 8");
}

wxEventLoopBase* g_idle_loop = nullptr;

void drain_on_idle(wxIdleEvent&) {
  run_main_thread_tasks();
  if (g_runs.load() > 0 && g_idle_loop) g_idle_loop->Exit(0);
}

void give_up(wxTimerEvent&) {
  if (g_idle_loop) g_idle_loop->Exit(1);
}

// A post returns at once; its half runs when the main thread drains the
// queue from idle. The loop here has gone to sleep with nothing to do: only
// the push's wake-up brings the idle event that drains it.
TEST_F(MainThreadBridge, PostFromAJobThreadWakesASleepingLoop) {
  wxGUIEventLoop loop;
  g_idle_loop = &loop;
  wxTheApp->Bind(wxEVT_IDLE, drain_on_idle);
  wxTimer guard;
  guard.Bind(wxEVT_TIMER, give_up);
  guard.StartOnce(10000);
  std::atomic<bool> posted{false};
  LambdaThread job([&] {
    wxMilliSleep(300);
    main_thread_post(kTaskSetCaption, nullptr, 9);
    posted = true;
  });
  job.start();
  int status = loop.Run();
  job.wait();
  wxTheApp->Unbind(wxEVT_IDLE, drain_on_idle);
  g_idle_loop = nullptr;
  EXPECT_TRUE(posted.load());
  EXPECT_EQ(status, 0) << "the post did not wake the loop";
  EXPECT_EQ(g_runs.load(), 1);
  EXPECT_TRUE(g_on_main.load());
}
