// RTException and the raisers: categories, exact messages, the log and
// debug-file reports, the saved exception, and copies that outlive their
// original.
#include "base/rt_exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/bstring.h"
#include "base/eval_workspace_head.h"
#include "base/runtime_hooks.h"
#include "base/tests/log_capture.h"
#include "base/text_file.h"
#include "base/text_loc.h"
#include "base/thread_context.h"
#include "base/trace.h"

namespace {

// Runs raise and returns a copy of the RTException it throws, so a test can go on inspecting the
// exception after the handler has ended. If nothing is thrown, the test is marked failed but keeps
// running on a default RTException. An exception of another type passes straight through.
template <class F>
RTException catch_rt(F&& raise) {
  try {
    raise();
  } catch (RTException& e) {
    return e;
  }
  ADD_FAILURE() << "no RTException thrown";
  return RTException();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// The first three rows hold codes 1, 2 and 255. The sampled codes from 100 to 108 sit at code -
// 97, so 104 gives row 7. The unlisted codes 0 and 42 both end in row 12, "no_more".
TEST(RTException, CategoryTableRowsAndNames) {
  struct Case {
    int code;
    int row;
    const char* name;
  } cases[] = {
      {1, 0, "stop_exec"},    {2, 1, "sys_err"},      {255, 2, "stop_quit"},
      {100, 3, "stop_parse"}, {101, 4, "stop_close"}, {104, 7, "stop_resits"},
      {108, 11, "stop_now"},  {0, 12, "no_more"},     {42, 12, "no_more"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RTException::category_index(c.code), c.row) << c.code;
    EXPECT_STREQ(RTException::category_name(c.code), c.name) << c.code;
  }
  EXPECT_EQ(RTException::stop_parse, 100);
  EXPECT_EQ(RTException::stop_quit, 255);
}

TEST(RTException, SystemErrorAppendsSystemText) {
  LogCapture log;
  // The constructor takes the error number from errno, so errno is set directly before it; a
  // library call in between could change the value.
  errno = 2;
  RTException e("Open: run.pde", RTException::sys_err);
  EXPECT_EQ(e.category(), 2);
  EXPECT_EQ(e.system_error(), 2);
  EXPECT_EQ(std::string(e.message()), std::string("Open: run.pde\n") + strerror(2));
  EXPECT_TRUE(contains(log.text(), "Construct RTException sys_err 2 Thread 0\n"));
}

// With a category alone, message and traceback stay null pointers unless the category is sys_err,
// which fills both from errno. Code that prints them must allow for null.
TEST(RTException, CategoryOnlyConstructor) {
  LogCapture log;
  RTException plain(RTException::stop_now);
  EXPECT_EQ(plain.message(), nullptr);
  EXPECT_EQ(plain.traceback(), nullptr);
  EXPECT_TRUE(contains(log.text(), "Construct RTException (Cat 108) Thread 0\n"));

  errno = 13;
  RTException sys(RTException::sys_err);
  EXPECT_EQ(sys.system_error(), 13);
  EXPECT_STREQ(sys.message(), strerror(13));
  EXPECT_NE(sys.traceback(), nullptr);
}

// A null message passed explicitly becomes an empty string, not a null pointer, unlike in the
// category-only constructor.
TEST(RTException, NullMessageGivesEmptyText) {
  LogCapture log;
  RTException first(1, nullptr, nullptr);
  EXPECT_STREQ(first.message(), "");
  EXPECT_STREQ(first.traceback(), "");
  RTException main(nullptr, 1);
  EXPECT_STREQ(main.message(), "");
  EXPECT_EQ(main.system_error(), 0);
  EXPECT_EQ(main.location(), nullptr);
  EXPECT_TRUE(contains(log.text(), "Construct RTException (1)\nFrom \n"));
}

TEST(RTException, MainConstructorTakesTheThreadTrace) {
  LogCapture log;
  // The exception leaves the traced scope before it is examined, so the trace must have been
  // stored in it at construction; by then the frame is no longer on the stack.
  RTException e = [] {
    KX_TRACE("RTExceptionTest::raiser");
    return RTException("boom", 1);
  }();
  EXPECT_TRUE(contains(e.traceback(), "-----Called from RTExceptionTest::raiser\n"));
  EXPECT_TRUE(contains(log.text(), "  Trace -----Called from RTExceptionTest::raiser\n"));
}

TEST(RTException, MessageFromTheTraceBufferSurvives) {
  LogCapture log;
  DebugCapture debug;
  KX_TRACE("RTExceptionTest::outer");
  TraceScope inner("RTExceptionTest::inner", -1);
  // The constructor's own chain print (depth 5) renders a longer text.
  tbtable* table = current_thread_context(-1)->tb;
  // Keeps its own copy for the comparison, because the table renders into a buffer that later
  // renderings overwrite.
  std::string chain = table->chain_text(1);
  // The message argument points into that same buffer, so the constructor has to copy it before it
  // renders its own trace.
  RTException e(table->chain_text(1), 1);
  EXPECT_EQ(e.message(), chain);
  RTException t = catch_rt([&] { TRAP(table->chain_text(1)); });
  EXPECT_EQ(t.message(), chain);
}

TEST(RTException, CopiesOutliveTheOriginal) {
  LogCapture log;
  RTException copy;
  {
    RTException original("shared text", 1);
    original.set_text("extra");
    // Covers both ways of copying: this line is copy construction, the next copy assignment onto
    // an existing object.
    RTException second = original;
    copy = second;
    // Both sides are char pointers, so EXPECT_EQ compares addresses, not characters. After the
    // block, copy is the last holder of the text and must still keep it alive.
    EXPECT_EQ(copy.message(), original.message());  // one shared text
  }
  EXPECT_STREQ(copy.message(), "shared text");
  EXPECT_STREQ(copy.text(), "extra");
  copy.clear();
  EXPECT_EQ(copy.category(), 0);
  EXPECT_EQ(copy.message(), nullptr);
  EXPECT_EQ(copy.text(), nullptr);
}

TEST(RTException, ReportNamesTheCategory) {
  LogCapture log;
  struct Case {
    int category;
    const char* name;
  } cases[] = {{1, "stop_exec"}, {42, "no_more"}};
  for (const Case& c : cases) {
    RTException e(c.category, "msg", "trace");
    FILE* out = tmpfile();
    e.report(out, "Catcher");
    std::string text = read_whole(out);
    fclose(out);
    char head[160];
    // The heading prints the addresses of the message and traceback, so the expected line has to
    // be built from the very exception that was reported.
    snprintf(head, sizeof head, "Catcher Catches RTException %s(%d,%p,%p)\n", c.name, c.category,
             static_cast<const void*>(e.message()), static_cast<const void*>(e.traceback()));
    EXPECT_EQ(text, std::string(head) + "errmsg: msg\nTraceback:\ntrace\n");
    EXPECT_TRUE(contains(log.text(), head));
  }
}

TEST(RTException, TrapAndUncleRaiseCategoryOne) {
  LogCapture log;
  DebugCapture debug;
  RTException t = catch_rt([] { TRAP("trap text %s"); });
  EXPECT_EQ(t.category(), 1);
  EXPECT_STREQ(t.message(), "trap text %s");  // the text is never a format
  RTException u = catch_rt([] { UNCLE("uncle text"); });
  EXPECT_EQ(u.category(), 1);
  EXPECT_STREQ(u.message(), "uncle text");
  std::string logged = log.text();
  EXPECT_TRUE(contains(logged, "TRAP: trap text %s\n"));
  size_t uncle = logged.find(" UNCLE: uncle text\n");  // a log line, with prefix
  ASSERT_NE(uncle, std::string::npos);
  // Checks that the thread prefix starts the line holding the UNCLE text. If that is the first
  // line, rfind finds no newline and returns npos, and npos + 1 wraps to 0, the start of the log.
  EXPECT_EQ(logged.rfind("[T 0] ", uncle), logged.rfind('\n', uncle) + 1);
  std::string debugged = debug.text();
  EXPECT_TRUE(contains(debugged, "TRAP: trap text %s\n"));
  EXPECT_TRUE(contains(debugged, "UNCLE: uncle text\n"));
}

TEST(RTException, IndexAndLengthErrorMessages) {
  LogCapture log;
  // A null what is printed as "(null)", but a null where drops the whole " in ..." part, and what
  // with it, as the third row shows.
  struct Case {
    int index, size;
    const char* where;
    const char* what;
    const char* message;
  } cases[] = {
      {7, 5, "DVector::get", "u", "Index Error [7] of 5 in DVector::get (u)"},
      {0, 3, "IVector::set", nullptr, "Index Error [0] of 3 in IVector::set (null)"},
      {-1, 2, nullptr, "x", "Index Error [-1] of 2"},
  };
  for (const Case& c : cases) {
    RTException e = catch_rt([&] { raise_index_error(c.index, c.size, c.where, c.what); });
    EXPECT_EQ(e.category(), 1);
    EXPECT_STREQ(e.message(), c.message);
  }
  RTException e = catch_rt([] { raise_length_error(3, 4, "DVector::twosum"); });
  EXPECT_EQ(e.category(), 1);
  EXPECT_STREQ(e.message(), "Length Error 3:4 in DVector::twosum");
  RTException u = catch_rt([] { under_construction(); });
  EXPECT_STREQ(u.message(), "UNDER CONSTRUCTION");
}

TEST(RTException, ParseErrorAtLocation) {
  LogCapture log;
  DebugCapture debug;
  TextFile script;
  script.set_name(BString("/tmp/run.pde"));
  TextLoc where;
  where.set(&script, 12, 5, 12, 9);
  // The pieces are joined as plain text: the "%n" must come out unchanged, since as a format
  // directive it would make printf write to memory.
  RTException e = catch_rt([&] { Parse_Error(where, "Unknown name ", "alpha", "%n"); });
  EXPECT_EQ(e.category(), 100);
  EXPECT_STREQ(e.message(), "Unknown name alpha%n");
  ASSERT_NE(e.location(), nullptr);
  EXPECT_EQ(e.location()->start_line, 12);
  EXPECT_EQ(e.location()->start_column, 5);
  EXPECT_EQ(e.location()->end_column, 9);
  // The location refers to the TextFile by pointer, so script has to outlive any use of that
  // pointer.
  EXPECT_EQ(e.location()->file, &script);
  // The log gives only the start column, while the debug file gives the range 5-9.
  EXPECT_TRUE(contains(log.text(), "Parse_Error at Line 12 Col 5\n in file /tmp/run.pde\n"));
  EXPECT_TRUE(contains(debug.text(), "Parse_Error at Line 12 Cols 5-9\n in file /tmp/run.pde\n"));
  EXPECT_TRUE(contains(log.text(), "Parse_Error Catches RTException stop_parse(100,"));

  // The raiser also leaves the error in the thread's context, where it can be read after the
  // thrown object has been handled.
  const RTException& saved = current_thread_context(-1)->saved_exception;
  EXPECT_EQ(saved.category(), 100);
  EXPECT_STREQ(saved.message(), "Unknown name alpha%n");
}

TEST(RTException, ParseErrorWithoutLocation) {
  LogCapture log;
  RTException e = catch_rt([] { Parse_Error_noloc("Bad ", nullptr, "tail"); });
  EXPECT_EQ(e.category(), 100);
  EXPECT_STREQ(e.message(), "Bad tail");
  ASSERT_NE(e.location(), nullptr);
  EXPECT_EQ(e.location()->file, nullptr);
  EXPECT_EQ(e.location()->start_line, 0);
  EXPECT_TRUE(contains(log.text(), "Parse_Error at Line 0 Col 0\n in file \n"));
}

TEST(RTException, FatalAndExecErrorTexts) {
  LogCapture log;
  DebugCapture debug;
  RTException f = catch_rt([] { Fatal_Error("Mesh failed"); });
  EXPECT_EQ(f.category(), 1);
  EXPECT_STREQ(f.message(), "Error: \nMesh failed\nRun Halted.");
  EXPECT_TRUE(contains(log.text(), "Error: \nMesh failed\nRun Halted.\n"));
  EXPECT_TRUE(contains(log.text(), "Fatal_Error Catches RTException stop_exec(1,"));

  // Marks where the log stood, so the check below sees only what Exec_Error added.
  std::string before = log.text();
  RTException x = catch_rt([] { Exec_Error("bad state"); });
  EXPECT_EQ(x.category(), 1);
  const char* expected =
      "Error: bad state\nAn internal processing error has occurred.\n       Please contact "
      "Tallory Inc.";
  EXPECT_STREQ(x.message(), expected);
  EXPECT_TRUE(contains(debug.text(), std::string(expected) + "\n"));
  // The text itself is not a log line.
  EXPECT_FALSE(contains(log.text().substr(before.size()), std::string("] ") + expected));
  EXPECT_STREQ(current_thread_context(-1)->saved_exception.message(), expected);
}

TEST(RTException, FatalErrorCutsLongMessages) {
  LogCapture log;
  std::string longer(2000, 'x');
  RTException f = catch_rt([&] { Fatal_Error(longer.c_str()); });
  // The 511 characters include the text Fatal_Error puts around the message; with the terminator
  // that makes 512 bytes.
  EXPECT_EQ(strlen(f.message()), 511u);
}

TEST(RTException, CstringDupAndAppend) {
  // A null source still gives an allocated empty string, which the caller must free.
  char* a = cstring_dup(nullptr);
  EXPECT_STREQ(a, "");
  // The returned pointer replaces the old one, since appending may move the block. A null suffix
  // leaves the text as it is, and a null first argument starts a new string.
  a = cstring_append(a, "abc");
  a = cstring_append(a, nullptr);
  a = cstring_append(a, "def");
  EXPECT_STREQ(a, "abcdef");
  free(a);
  char* b = cstring_append(nullptr, "xy");
  EXPECT_STREQ(b, "xy");
  free(b);
}

namespace {
// An address that is only compared and never dereferenced.
PDEData* const kFakeProblem = reinterpret_cast<PDEData*>(0x1000);
// Gives 3 only for this problem and this flag name, so a 3 proves that both reached the hook.
int fake_dbflag(PDEData* problem, const char* name) {
  return problem == kFakeProblem && strcmp(name, "THREADREPORT") == 0 ? 3 : 0;
}
}  // namespace

TEST(RTException, ThreadDbflagThroughTheWorkspace) {
  register_test_main_thread();
  ThreadContext* context = current_thread_context(-1);
  set_dbflag_hook(nullptr);
  EXPECT_EQ(thread_dbflag("THREADREPORT"), 0);  // no hook, no workspace

  PDEData* problem = kFakeProblem;
  auto* workspace = new EvalWorkspaceHead;
  // The workspace holds the address of the local pointer, not the problem itself, so problem must
  // stay in scope while the workspace is in use.
  workspace->problem = &problem;
  context->eval_workspace = workspace;
  EXPECT_EQ(thread_dbflag("THREADREPORT"), 0);  // still no hook
  set_dbflag_hook(fake_dbflag);
  EXPECT_EQ(thread_dbflag("THREADREPORT"), 3);
  EXPECT_EQ(thread_dbflag("OTHER"), 0);
  // The hook and the context's pointer are cleared before the workspace is deleted; otherwise
  // later tests on this thread would find a dangling workspace.
  set_dbflag_hook(nullptr);
  context->eval_workspace = nullptr;
  delete workspace;
}

// RTException::RTException(message, category) on a thread outside the registry
TEST(RTException, OutsideThreadRendersACopyOfTheMainTrace) {
  LogCapture log;
  KX_TRACE("Main::holds");
  tbtable* tb = main_thread_context()->tb;
  // Rendering fills the main thread's text buffer, and the copy records what it held before the
  // other thread raises.
  const std::string before = tb->chain_text(3);
  std::string traceback;
  std::thread outsider([&] {
    RTException e = catch_rt([] { UNCLE("raised outside"); });
    // The exception dies with the lambda, so its trace is copied out as a string.
    traceback = e.traceback() != nullptr ? e.traceback() : "";
  });
  // Joining first makes the read of traceback below free of a race with the thread's write.
  outsider.join();
  // It is served the main thread's trace, and leaves that thread's text as
  // the main thread rendered it.
  EXPECT_NE(traceback.find("Called from Main::holds\n"), std::string::npos) << traceback;
  // Reads the buffer without calling chain_text again, which would render anew and hide a change
  // made by the other thread.
  EXPECT_EQ(tb->text_buffer(), before);
}
