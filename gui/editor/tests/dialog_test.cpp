// The message and number dialogs: modal boxes on the main thread, modeless
// ones for job threads, the answers of buttons and frame closes, silent
// runs that never wait, and the number entry.
#include "gui/editor/dialog.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/testing.h>
#include <wx/textdlg.h>
#include <wx/uiaction.h>

#include <atomic>
#include <functional>
#include <string>

#include "base/rt_exception.h"
#include "base/tests/thread_test_support.h"
#include "base/thread_context.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/task_list.h"
#include "gui/editor/dialog_services.h"
#include "gui/shell/main_thread.h"
#include "gui/testing/gui_test_support.h"

namespace {

innerDialog* open_box() {
  for (wxWindow* w : top_level_windows()) {
    auto* box = dynamic_cast<innerDialog*>(w);
    if (box && box->IsShown() && !box->IsBeingDeleted()) return box;
  }
  return nullptr;
}

int live_boxes() {
  int n = 0;
  for (wxWindow* w : top_level_windows()) {
    if (dynamic_cast<innerDialog*>(w) && !w->IsBeingDeleted()) ++n;
  }
  return n;
}

// Acts on the next box to show, from inside the loop that shows it.
void when_box_shows(std::function<void(innerDialog*)> act) {
  wxTheApp->CallAfter([act] {
    if (innerDialog* box = open_box()) {
      act(box);
    } else {
      when_box_shows(act);
    }
  });
}

enum class Act { First, Second, Third, Close };

void act_on(innerDialog* box, Act act) {
  if (act == Act::Close) {
    box->Close();
    return;
  }
  const BString& label =
      act == Act::First ? box->record->label1 : act == Act::Second ? box->record->label2 : box->record->label3;
  wxButton* button = find_button(box, label.c_str());
  ASSERT_NE(button, nullptr) << label.c_str();
  press_button(button);
}

// What a box operation gave: its answer, or -255 when it raised
// category 255.
using BoxCall = std::function<int()>;

int guarded(const BoxCall& call) {
  try {
    return call();
  } catch (RTException& e) {
    return -e.category();
  }
}

const BoxCall kYesNo = [] { return Dialog::askyesno(nullptr, "Question", "Go on?", false) ? 1 : 0; };
const BoxCall kThreeWay = [] {
  return Dialog::yesnodlg(nullptr, "Save", "Save changes?", "Yes", "No", "Cancel");
};
const BoxCall kPause = [] {
  Dialog::pause_quit(nullptr, "Pause", "Plots ready");
  return 1;
};

struct AnswerCase {
  const char* name;
  const BoxCall* call;
  Act act;
  int expected;
};

// The same answers whichever thread asks: modal on the main thread,
// modeless for a job thread, where a frame close counts as the abort
// answer and so releases the job as the modal path would answer.
const AnswerCase kAnswers[] = {
    {"askyesno YES", &kYesNo, Act::First, 1},
    {"askyesno NO", &kYesNo, Act::Second, 0},
    {"askyesno close", &kYesNo, Act::Close, 0},
    {"yesnodlg No", &kThreeWay, Act::Second, 2},
    {"yesnodlg Cancel", &kThreeWay, Act::Third, 3},
    {"yesnodlg close", &kThreeWay, Act::Close, 3},
    {"pause_quit Continue", &kPause, Act::First, 1},
    {"pause_quit close", &kPause, Act::Close, 1},
    {"pause_quit Edit", &kPause, Act::Second, -RTException::stop_quit},
};

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    global_data().silent = 0;
    register_dialog_tasks();
  }
  void TearDown() override {
    global_data().silent = 0;
    pump_gui_for(20);
    EXPECT_EQ(live_boxes(), 0);
  }
};

}  // namespace

TEST_F(Dialogs, ModalAnswersOnTheMainThread) {
  for (const AnswerCase& c : kAnswers) {
    bool modal = false;
    when_box_shows([&](innerDialog* box) {
      modal = box->IsModal();
      act_on(box, c.act);
    });
    EXPECT_EQ(guarded(*c.call), c.expected) << c.name;
    EXPECT_TRUE(modal) << c.name;
  }
}

TEST_F(Dialogs, ModelessAnswersForAJobThread) {
  for (const AnswerCase& c : kAnswers) {
    std::atomic<int> result{-1000};
    std::atomic<bool> done{false};
    LambdaThread job([&] {
      result = guarded(*c.call);
      done = true;
    });
    job.start();
    ASSERT_TRUE(pump_gui_until([] { return open_box() != nullptr; })) << c.name;
    innerDialog* box = open_box();
    EXPECT_FALSE(box->IsModal()) << c.name;
    EXPECT_EQ(box->record->inner, box);
    // Marked once the box shows, while the job waits for its answer.
    EXPECT_TRUE(pump_gui_until([&] { return job.context()->in_dialog.load() == 1; }))
        << c.name;
    Dialog* record = box->record;
    act_on(box, c.act);
    bool released = pump_gui_until([&] { return done.load(); }, 5000);
    EXPECT_TRUE(released) << c.name << ": the job is still waiting";
    if (!released) {
      // Frees the job, so that the test fails rather than hangs.
      record->abort();
      pump_gui_until([&] { return done.load(); });
      continue;
    }
    job.wait();
    EXPECT_EQ(job.context()->in_dialog.load(), 0) << c.name;
    EXPECT_EQ(result.load(), c.expected) << c.name;
    pump_gui_for(10);
    EXPECT_EQ(live_boxes(), 0) << c.name;
  }
}

// The box as built: the product name for a null title, the message beside
// the icon, one button per label in order.
TEST_F(Dialogs, BoxShowsTitleTextAndButtons) {
  wxString title;
  std::vector<wxString> texts;
  std::vector<wxString> buttons;
  when_box_shows([&](innerDialog* box) {
    title = box->GetTitle();
    texts = static_texts(box);
    for (const char* l : {"YES", "NO", "OK", "Yes", "No", "Cancel"}) {
      if (find_button(box, l)) buttons.push_back(l);
    }
    box->Close();
  });
  Dialog::askok(nullptr, nullptr, "File x.pde Does not exist!", 4);
  EXPECT_EQ(title, "Kestrix");
  EXPECT_EQ(texts, (std::vector<wxString>{"File x.pde Does not exist!"}));
  EXPECT_EQ(buttons, (std::vector<wxString>{"OK"}));
}

// Placement: centred over the parent; otherwise centred on the screen,
// then moved by a third of the parent's width and up a fifth of its height.
TEST_F(Dialogs, BoxPlacement) {
  auto* parent = new wxFrame(nullptr, wxID_ANY, "parent", wxPoint(100, 150), wxSize(600, 500));
  parent->Show();
  ASSERT_TRUE(pump_gui_until([&] { return parent->IsShownOnScreen(); }));
  pump_gui_for(50);
  const wxRect screen = wxDisplay(parent).GetClientArea();
  for (bool centre : {true, false}) {
    Dialog record(parent, "Place", "Where am I?", 1, "OK", "", "", centre);
    auto* box = new innerDialog(&record, false);
    wxRect at = box->GetRect();
    wxRect over = parent->GetRect();
    if (centre) {
      EXPECT_EQ(at.x, over.x + (over.width - at.width) / 2);
      EXPECT_EQ(at.y, over.y + (over.height - at.height) / 2);
    } else {
      EXPECT_EQ(at.x, screen.x + (screen.width - at.width) / 2 + 600 / 3);
      EXPECT_EQ(at.y, screen.y + (screen.height - at.height) / 2 - 500 / 5);
    }
    delete box;
    EXPECT_EQ(record.inner, nullptr);
  }
  parent->Destroy();
}

// Silent: no window on any thread, defaults at once. The job thread's calls
// return although nothing runs the main thread's queue meanwhile.
TEST_F(Dialogs, SilentRunNeverWaits) {
  global_data().silent = 1;
  NoModalDialogs none;
  Dialog::askok(nullptr, "Error", "text", 4);
  EXPECT_TRUE(Dialog::askyesno(nullptr, "Q", "text", true));
  EXPECT_FALSE(Dialog::askyesno(nullptr, "Q", "text", false));
  EXPECT_EQ(Dialog::yesnodlg(nullptr, "Q", "text", "Yes", "No", "Cancel"), 0);
  Dialog::pause_quit(nullptr, "Pause", "text");
  double value = 0.25;
  EXPECT_TRUE(Get_Double(nullptr, &value, "Enter a numeric value", "k ?"));
  EXPECT_EQ(value, 0.25);

  std::atomic<int> answers{0};
  LambdaThread job([&] {
    Dialog::askok(nullptr, "Error", "text", 4);
    answers += Dialog::askyesno(nullptr, "Q", "text", true) ? 1 : 0;
    answers += Dialog::yesnodlg(nullptr, "Q", "text", "Yes", "No", "") == 0 ? 1 : 0;
    Dialog::pause_quit(nullptr, "Pause", "text");
    answers += 1;
  });
  job.start();
  job.wait();
  EXPECT_EQ(answers.load(), 3);
  EXPECT_EQ(task_list().count(), 0);
  EXPECT_EQ(live_boxes(), 0);
}

namespace {

// Answers the number dialog with a text, noting the text it was shown with.
class EnterText : public wxExpectModalBase<wxTextEntryDialog, EnterText> {
 public:
  EnterText(const char* text, wxString* shown) : text_(text), shown_(shown) {}

 protected:
  int OnInvoked(wxTextEntryDialog* dlg) const override {
    *shown_ = dlg->GetValue();
    dlg->SetValue(text_);
    return wxID_OK;
  }

 private:
  const char* text_;
  wxString* shown_;
};

}  // namespace

TEST_F(Dialogs, GetDoubleShowsTheDefaultAndAsksUntilANumber) {
  double value = 0.5;
  wxString first, second;
  wxTEST_DIALOG(EXPECT_TRUE(Get_Double(nullptr, &value, "Enter a numeric value", "k ?")),
                EnterText("2e3", &first));
  EXPECT_EQ(first, "0.5");
  EXPECT_EQ(value, 2000.0);

  wxTEST_DIALOG(Get_Double(nullptr, &value, "Enter a numeric value", "k ?"),
                EnterText("seven", &first), EnterText("7", &second));
  EXPECT_EQ(first, "2000");
  EXPECT_EQ(second, "seven");
  EXPECT_EQ(value, 7.0);
}

// Task 48, the script's number question from a job thread, is answered by
// the number dialog on the main thread.
TEST_F(Dialogs, NumberQuestionFromAJobThread) {
  double value = 1.5;
  wxString shown;
  std::atomic<bool> done{false};
  LambdaThread job([&] {
    task_list().call(kTaskGetDouble, &value, 0, const_cast<char*>("Enter a numeric value"), 0,
                     const_cast<char*>("k ?"), "test number");
    done = true;
  });
  wxTEST_DIALOG(
      {
        job.start();
        ASSERT_TRUE(pump_gui_until([&] { return done.load(); }));
        job.wait();
      },
      EnterText("-3.25", &shown));
  EXPECT_EQ(shown, "1.5");
  EXPECT_EQ(value, -3.25);
}

TEST_F(Dialogs, ReportAndWaitBoxes) {
  NoModalDialogs none;
  EXPECT_EQ(Dialog::waitdlg(nullptr, "Wait", "Working"), nullptr);
  EXPECT_EQ(live_boxes(), 0);

  Dialog* report = Dialog::reportdlg(nullptr, "Report", "Reading file");
  ASSERT_NE(report->inner, nullptr);
  EXPECT_FALSE(report->inner->IsModal());
  EXPECT_EQ(find_button(report->inner, "OK"), nullptr);
  delete report;
  EXPECT_EQ(live_boxes(), 0);

  // From a job thread: the box shows at once, its Cancel is seen through
  // the answer and the semaphore, and the owner deletes it on the main
  // thread.
  Dialog* wait = nullptr;
  std::atomic<bool> cancelled{false};
  LambdaThread job([&] {
    wait = Dialog::waitdlg(nullptr, "Wait", "Working");
    wait->wait.wait("test waitdlg");
    cancelled = wait->answer.load() == 3;
  });
  job.start();
  ASSERT_TRUE(pump_gui_until([] { return open_box() != nullptr; }));
  press_button(find_button(open_box(), "Cancel"));
  ASSERT_TRUE(pump_gui_until([&] { return cancelled.load(); }));
  job.wait();
  delete wait;
}

// A real click through the X server's input on a job thread's box.
TEST_F(Dialogs, SimulatedClickAnswersAJobThreadBox) {
  std::atomic<int> result{-1};
  LambdaThread job([&] { result = Dialog::askyesno(nullptr, "Question", "Go on?", true) ? 1 : 0; });
  job.start();
  ASSERT_TRUE(pump_gui_until([] { return open_box() && open_box()->IsShownOnScreen(); }));
  pump_gui_for(200);
  wxButton* no = find_button(open_box(), "NO");
  ASSERT_NE(no, nullptr);
  wxUIActionSimulator sim;
  sim.MouseMove(no->GetScreenRect().GetPosition() + no->GetSize() / 2);
  pump_gui_for(50);
  sim.MouseClick();
  ASSERT_TRUE(pump_gui_until([&] { return result.load() >= 0; }));
  job.wait();
  EXPECT_EQ(result.load(), 0);
}

// A job's box that goes with its parent window releases the job as a close
// does.
TEST_F(Dialogs, BoxDestroyedWithItsParentReleasesTheJob) {
  auto* parent = new wxFrame(nullptr, wxID_ANY, "parent");
  parent->Show();
  std::atomic<int> result{-1};
  LambdaThread job([&] { result = Dialog::yesnodlg(parent, "Save", "Save changes?", "Yes", "No", ""); });
  job.start();
  ASSERT_TRUE(pump_gui_until([] { return open_box() != nullptr; }));
  Dialog* record = open_box()->record;
  parent->Destroy();
  bool released = pump_gui_until([&] { return result.load() >= 0; }, 5000);
  EXPECT_TRUE(released);
  if (!released) {
    // Frees the job, so that the test fails rather than hangs.
    record->wait.post("test");
    pump_gui_until([&] { return result.load() >= 0; });
  }
  job.wait();
  EXPECT_EQ(result.load(), 3);
}

// The engine's boxes through the registered window services: the same
// boxes, and the script's pause raises its category in the job.
TEST_F(Dialogs, EngineBoxesThroughTheWindowServices) {
  DialogServices services;
  set_window_services(&services);
  std::atomic<int> answers{0};
  std::atomic<bool> done{false};
  LambdaThread job([&] {
    WindowServices& w = window_services();
    if (w.askyesno(nullptr, "Question", "Go on?", false, 3)) answers += 1;
    w.askok(nullptr, "Notice", "Plots written", 1);
    answers += 10;
    try {
      w.pause_quit(nullptr, "Pause", "Plots ready");
    } catch (RTException& e) {
      if (e.category() == RTException::stop_quit) answers += 100;
    }
    done = true;
  });
  job.start();
  for (const char* press : {"YES", "OK", "Edit"}) {
    ASSERT_TRUE(pump_gui_until([&] { return open_box() && find_button(open_box(), press); })) << press;
    press_button(find_button(open_box(), press));
  }
  ASSERT_TRUE(pump_gui_until([&] { return done.load(); }));
  job.wait();
  set_window_services(nullptr);
  EXPECT_EQ(answers.load(), 111);
}
