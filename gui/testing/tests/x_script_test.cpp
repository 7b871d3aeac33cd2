// The black-box X script against a real window: it finds the window by its
// title, reads its pixels and types into it.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "gui/testing/gui_test_support.h"

namespace {

// status is the wait status from pclose, not a plain exit code: 0 means success, and -1 remains
// when popen fails.
struct ScriptRun {
  int status = -1;
  std::string out;
};

// Runs the script with args on a thread of its own while the toolkit's
// events go on here.
ScriptRun run_script(const std::string& args) {
  ScriptRun run;
  std::atomic<bool> done{false};
  // Reading the pipe blocks until the script ends. On the main thread that would stop the window
  // from painting or taking keys while the script works on it.
  std::thread worker([&] {
    // The shell parses args, so callers quote titles with spaces themselves. Error output joins
    // the captured text and shows up in the failure messages.
    std::string command = "python3 " KX_X_SCRIPT " " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (p) {
      char buf[256];
      while (fgets(buf, sizeof buf, p)) run.out += buf;
      run.status = pclose(p);
    }
    done = true;
  });
  // A timeout here does not abandon the script: join still waits for it, and only after join may
  // run be read.
  pump_gui_until([&] { return done.load(); }, 30000);
  worker.join();
  return run;
}

// The script's output ends in a newline. Left in the window id, it would end the shell command
// before the arguments that follow.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

TEST(XScript, FindsShootsAndTypesIntoAWindow) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "kx script probe", wxPoint(40, 40), wxSize(300, 200));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* text = new wxTextCtrl(frame, wxID_ANY);
  auto* red = new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(300, 120));
  red->SetBackgroundColour(*wxRED);
  sizer->Add(text, 0, wxEXPAND);
  sizer->Add(red, 1, wxEXPAND);
  frame->SetSizer(sizer);
  frame->Show();
  text->SetFocus();
  ASSERT_TRUE(pump_gui_until([&] { return frame->IsShownOnScreen(); }));
  // Being shown does not mean being painted, so the events run a little longer before the pixels
  // are read.
  pump_gui_for(300);

  ScriptRun found = run_script("find 'kx script probe'");
  ASSERT_EQ(found.status, 0) << found.out;
  std::string id = trimmed(found.out);
  ASSERT_EQ(id.rfind("0x", 0), 0u) << id;
  EXPECT_NE(run_script("find 'no such window'").status, 0);

  std::string png = test_home() + "/probe.png";
  ScriptRun shot = run_script("shot " + id + " " + png);
  ASSERT_EQ(shot.status, 0) << shot.out;
  std::ifstream in(png, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A PNG has 8 signature bytes, then the header chunk's length and type, 4 bytes each. Width
  // therefore starts at byte 16 and height at 20, ending at byte 24.
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  // PNG integers are big-endian: bytes 0, 0, 1, 44 give 1 * 256 + 44 = 300.
  auto be32 = [&bytes](size_t from) {
    uint32_t v = 0;
    for (size_t i = from; i < from + 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<int>(v);
  };
  EXPECT_EQ(be32(16), frame->GetSize().x);
  EXPECT_EQ(be32(20), frame->GetSize().y);

  // The red panel is one colour; the whole frame (text field and panel) is not.
  wxPoint at = red->GetPosition();
  // Starting 10 pixels inside the panel's corner keeps the 50 by 50 sample off the text field
  // above.
  ScriptRun panel = run_script("colours " + id + " " + std::to_string(at.x + 10) + " " +
                         std::to_string(at.y + 10) + " 50 50");
  EXPECT_EQ(trimmed(panel.out), "1");
  ScriptRun whole = run_script("colours " + id);
  EXPECT_GT(std::stoi(whole.out), 1);

  ScriptRun typed = run_script("keys " + id + " text:ab shift+c");
  ASSERT_EQ(typed.status, 0) << typed.out;
  // The keys arrive as X events, possibly after the script has exited, so the text is waited for.
  // The capital C shows that the shift modifier took effect.
  EXPECT_TRUE(pump_gui_until([&] { return text->GetValue() == "abC"; }, 5000)) << text->GetValue();
  frame->Destroy();
  // Destroy only schedules the deletion; these passes carry it out.
  pump_gui_for(50);
}
