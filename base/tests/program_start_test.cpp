// The state the static initialisers leave before main, and the entry
// steps that hand over to the toolkit.
#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/init.h>
#include <wx/log.h>

#include <string>

#include "base/locks.h"
#include "base/log.h"
#include "base/program_entry.h"
#include "base/thread_context.h"
#include "base/trace.h"

namespace {

// What a traced function sees from a static initialiser of a later unit.
struct EarlyView {
  int slot = -1;
  bool main_context = false;
  int depth_inside = -1;
  int depth_after = -1;
  int slot_count = -1;
};

EarlyView look_early() {
  EarlyView v;
  {
    KX_TRACE("Early::look");
    v.slot = current_thread_index(-1);
    v.main_context = kx_trace.context() == main_thread_context();
    v.depth_inside = kx_trace.context()->tb->depth();
  }
  v.depth_after = main_tbtable()->depth();
  v.slot_count = registry_slot_count();
  return v;
}

const EarlyView g_early = look_early();

TEST(ProgramStart, StaticInitialiserFindsTheMainThread) {
  EXPECT_EQ(g_early.slot, 0);
  EXPECT_TRUE(g_early.main_context);
  EXPECT_EQ(g_early.depth_inside, 1);  // its own name on an empty table
  EXPECT_EQ(g_early.depth_after, 0);
  EXPECT_EQ(g_early.slot_count, 1);
}

TEST(ProgramStart, RegistryMutexStartsFree) {
  EXPECT_EQ(registry_mutex().owner_name(), nullptr);
  EXPECT_EQ(registry_mutex().owner_slot(), -1);
  EXPECT_EQ(registry_mutex().request_count(), 0);
}

TEST(ProgramStart, EarlyLogLinesGoToStandardOutput) {
  ASSERT_EQ(log_file(), stdout);
  testing::internal::CaptureStdout();
  write_log("%s\n", "before start-up");
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("[T 0] ", 0), 0u) << out;
  EXPECT_NE(out.find(" before start-up\n"), std::string::npos) << out;
}

// program_entry_setup
TEST(ProgramStart, EntrySetupSilencesTheToolkit) {
  program_entry_setup();
  EXPECT_EQ(wxLog::GetLogLevel(), static_cast<wxLogLevel>(5));
  // No handler is installed: a failed toolkit assertion is ignored.
  EXPECT_EQ(wxSetAssertHandler(nullptr), nullptr);
  bool went_on = false;
  wxFAIL_MSG("deliberate toolkit assertion");
  went_on = true;
  EXPECT_TRUE(went_on);
}

int enter_toolkit() {
  char name[] = "kestrix";
  char* args[] = {name, nullptr};
  return program_entry(1, args);
}

// program_entry: with no application object registered the toolkit runs
// its own empty console application and its result comes back.
TEST(ProgramStartDeathTest, EntryHandsOverToTheToolkit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The test program's own start-up has initialised the toolkit already; the
  // entry must be the only initialisation, as in the program.
  EXPECT_EXIT(
      {
        wxUninitialize();
        exit(enter_toolkit() == 0 && wxLog::GetLogLevel() == 5 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
