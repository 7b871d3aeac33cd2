// The console dialogs and the interrupt questions, over in-memory streams:
// the exact prompts, what an answer means, silent runs, the end of input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/rt_exception.h"
#include "base/tests/log_capture.h"
#include "batch/batch_services.h"
#include "batch/console_dialog.h"
#include "control/global_data.h"
#include "control/pde_data.h"

namespace {

// Console streams for one test: input from a text, output collected.
class ConsoleScope {
 public:
  explicit ConsoleScope(const std::string& input, bool silent = false) {
    in_ = tmpfile();
    out_ = tmpfile();
    fputs(input.c_str(), in_);
    rewind(in_);
    set_console_streams(in_, out_);
    saved_silent_ = global_data().silent;
    global_data().silent = silent ? 1 : 0;
  }
  ~ConsoleScope() {
    set_console_streams(nullptr, nullptr);
    global_data().silent = saved_silent_;
    fclose(in_);
    fclose(out_);
  }
  FILE* in() { return in_; }
  FILE* out() { return out_; }
  std::string output() { return read_whole(out_); }
  // What is left of the input.
  std::string rest() {
    std::string s;
    int c;
    while ((c = fgetc(in_)) != EOF) s += static_cast<char>(c);
    return s;
  }

 private:
  FILE* in_;
  FILE* out_;
  uint8_t saved_silent_;
};

}  // namespace

// Dialog::askyesno: the prompt, and the first character of the word read.
TEST(Dialog, AskYesNoAnswers) {
  struct Case {
    const char* input;
    bool yes_default;
    bool expected;
  } cases[] = {
      {"yes\n", false, true}, {"Y\n", false, true},   {"y...\n", false, true},
      {"n\n", true, false},   {"x\n", true, false},   {"  \n  yes", false, true},
      {"", true, false},  // the input ended: no answer is a no
  };
  for (const Case& c : cases) {
    ConsoleScope console(c.input);
    EXPECT_EQ(Dialog::askyesno("job", "Go on", c.yes_default), c.expected) << c.input;
    EXPECT_EQ(console.output(), "job: Go on:\nContinue(y/n)? ");
  }
}

// Only the first word is taken, whatever its length; the next stays.
TEST(Dialog, OneWordPerAnswer) {
  ConsoleScope console(std::string(5000, 'y') + " n\n");
  EXPECT_TRUE(Dialog::askyesno("t", "m", false));
  EXPECT_FALSE(Dialog::askyesno("t", "m", true));
}

// With -S nothing is read: askyesno takes the default, askok prints a
// newline after its question.
TEST(Dialog, SilentRunReadsNothing) {
  ConsoleScope console("n\n", true);
  EXPECT_TRUE(Dialog::askyesno("t", "m", true));
  EXPECT_FALSE(Dialog::askyesno("t", "m", false));
  Dialog::askok("Error", "Illegal Task");
  EXPECT_EQ(console.output(),
            "t: m:\nContinue(y/n)? t: m:\nContinue(y/n)? Error: Illegal Task: OK to continue? \n");
  EXPECT_EQ(console.rest(), "n\n");
}

// askok reads and ignores one word; warndlg and haltdlg read nothing.
TEST(Dialog, MessageLines) {
  ConsoleScope console("anything next\n");
  Dialog::askok("Error", "Illegal Task");
  Dialog::warndlg("Interrupt", "Program Stopped by User!");
  Dialog::warndlg(nullptr, "alone");
  Dialog::haltdlg("Error", "File /x.pde Does not exist!");
  EXPECT_EQ(console.output(),
            "Error: Illegal Task: OK to continue? "
            "Warning: Interrupt: Program Stopped by User!\n"
            "Warning: alone\n"
            "Halt: Error: File /x.pde Does not exist!\n");
  EXPECT_EQ(console.rest(), "next\n");
}

// pause_quit: yes goes on, no ends the run as a user interrupt.
TEST(Dialog, PauseQuit) {
  ConsoleScope console("y n");
  EXPECT_NO_THROW(Dialog::pause_quit("job", "PAUSE"));
  try {
    Dialog::pause_quit("job", "PAUSE");
    ADD_FAILURE() << "no interrupt";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_quit);
  }
  EXPECT_EQ(Dialog::yesnodlg("No Evaluation Regions Found for u", "Continue"), 1);
}

// The window services' boxes: kind 4 is the halt line, kind 2 the warning,
// others the question; a null title is the product name.
TEST(BatchServices, BoxKinds) {
  ConsoleScope console("ok\n");
  BatchServices services;
  services.askok(nullptr, nullptr, "Invalid Switch", 4);
  services.askok(nullptr, "Interrupt", "Program Stopped by User!", 2);
  services.askok(nullptr, "Error", "Illegal Task", 1);
  EXPECT_EQ(console.output(),
            "Halt: Kestrix: Invalid Switch\n"
            "Warning: Interrupt: Program Stopped by User!\n"
            "Error: Illegal Task: OK to continue? ");
}

// After q: the questions until Y or N, line ends skipped, other keys asking
// again; the end of the input answers N instead of asking for ever.
TEST(Dialog, TerminateQuestions) {
  struct Case {
    const char* input;
    bool member;
    bool ends;
    bool stop_list;
    const char* prompts;
  } cases[] = {
      {"n", false, false, false, "\nTerminate run (Y/N)?"},
      {"\r\nx y", false, true, false,
       "\nTerminate run (Y/N)?\nTerminate run (Y/N)?\nTerminate run (Y/N)?"},
      {"Y\nY\n", true, true, true, "\nTerminate run (Y/N)?\nTerminate Batch run (Y/N)?"},
      {"y\nn\n", true, true, false, "\nTerminate run (Y/N)?\nTerminate Batch run (Y/N)?"},
      {"", false, false, false, "\nTerminate run (Y/N)?"},
      {"y", true, true, false, "\nTerminate run (Y/N)?\nTerminate Batch run (Y/N)?"},
  };
  for (const Case& c : cases) {
    ConsoleScope console(c.input);
    bool stop_list = true;
    EXPECT_EQ(ask_terminate(console.in(), console.out(), "run", c.member, stop_list), c.ends)
        << c.input;
    EXPECT_EQ(stop_list, c.stop_list) << c.input;
    EXPECT_EQ(console.output(), c.prompts) << c.input;
  }
}

// PDEData::console_tick: a dot per tick, the count after every 50th.
TEST(Dialog, ConsoleTick) {
  ConsoleScope console("");
  BatchServices services;
  set_window_services(&services);
  PDEData problem(nullptr, nullptr, "tick", "/tmp/", 1, 0);
  for (int i = 0; i < 49; ++i) problem.console_tick();
  EXPECT_EQ(console.output(), std::string(49, '.'));
  problem.console_tick();
  EXPECT_EQ(console.output(), std::string(50, '.') + "\n(50)");
  EXPECT_EQ(problem.console_ticks, 50);
  set_window_services(nullptr);
}
