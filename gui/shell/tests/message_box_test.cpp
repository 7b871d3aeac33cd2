// The message-box funnel: the texts reach the box unchanged, a silent run
// is answered by the default button without a box, and a test hook answers
// first.
#include "gui/shell/message_box.h"

#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "control/global_data.h"
#include "gui/testing/gui_test_support.h"

namespace {

class MessageBoxFunnel : public ::testing::Test {
 protected:
  void TearDown() override {
    global_data().silent = 0;
    set_message_box_hook(nullptr);
  }
};

}  // namespace

TEST_F(MessageBoxFunnel, ShowsTheTextAndCaptionAsGiven) {
  wxString seen_text, seen_caption;
  class Expect : public wxExpectModal<wxMessageDialog> {
   public:
    Expect(wxString& text, wxString& caption)
        : wxExpectModal<wxMessageDialog>(wxYES), text_(text), caption_(caption) {}

   protected:
    // Although const, this can assign to the members, because they are references to the test's
    // own strings. It answers with the dialog id wxID_YES, while the test expects the flag wxYES
    // back from message_box.
    int OnInvoked(wxMessageDialog* dlg) const override {
      text_ = dlg->GetMessage();
      caption_ = dlg->GetTitle();
      return wxID_YES;
    }

   private:
    wxString& text_;
    wxString& caption_;
  };
  int answer = 0;
  wxTEST_DIALOG(answer = message_box("Kestrix was unable to write the script file.", "Error",
                                     wxYES_NO | wxICON_ERROR),
                Expect(seen_text, seen_caption));
  EXPECT_EQ(answer, wxYES);
  EXPECT_EQ(seen_text, "Kestrix was unable to write the script file.");
  EXPECT_EQ(seen_caption, "Error");
}

// Silent: no box at all (the testing hook fails on any dialog shown), and
// the default button answers.
TEST_F(MessageBoxFunnel, SilentRunTakesTheDefaultButton) {
  global_data().silent = 1;
  struct Case {
    long style;
    int answer;
  };
  // With no default flag the answer is Yes even when Cancel is offered: wxYES_NO | wxCANCEL gives
  // wxYES, and adding wxCANCEL_DEFAULT gives wxCANCEL.
  const Case cases[] = {
      {wxOK | wxICON_ERROR, wxOK},
      {wxYES_NO, wxYES},
      {wxYES_NO | wxNO_DEFAULT, wxNO},
      {wxYES_NO | wxCANCEL | wxCANCEL_DEFAULT, wxCANCEL},
      {wxYES_NO | wxCANCEL, wxYES},
  };
  for (const Case& c : cases) {
    NoModalDialogs none;
    EXPECT_EQ(message_box("text", "Notice", c.style), c.answer) << c.style;
  }
}

TEST_F(MessageBoxFunnel, HookAnswersFirstOrLetsTheBoxShow) {
  std::vector<wxString> captions;
  set_message_box_hook([&](const MessageBoxRequest& r) {
    captions.push_back(r.caption);
    // Zero declines, so the second call goes on to a real box; a nonzero answer settles the first
    // without one.
    return r.caption == "Browser Error" ? wxOK : 0;
  });
  int first = 0, second = 0;
  {
    NoModalDialogs none;
    first = message_box("no browser", "Browser Error", wxOK);
  }
  wxTEST_DIALOG(second = message_box("Overwrite?", "Notice", wxYES_NO),
                wxExpectModal<wxMessageDialog>(wxNO));
  EXPECT_EQ(first, wxOK);
  EXPECT_EQ(second, wxNO);
  // The hook is asked about the call it declines too, so both captions are recorded, in call
  // order.
  EXPECT_EQ(captions, (std::vector<wxString>{"Browser Error", "Notice"}));
}
