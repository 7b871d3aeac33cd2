// The main window's printing commands over stand-in dialogs: Print Script
// and Print Preview reach the selected tab's editor and do nothing without
// one; Print Setup keeps the dialog's choices in the program's print data.
#include <gtest/gtest.h>
#include <wx/cmndata.h>
#include <wx/sizer.h>

#include <fstream>
#include <string>

#include "base/bstring.h"
#include "control/config.h"
#include "control/global_data.h"
#include "gui/editor/dialog_services.h"
#include "gui/editor/script_print.h"
#include "gui/shell/kestrix_app.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_box.h"
#include "gui/shell/page_item.h"
#include "gui/shell/page_stack.h"
#include "gui/shell/shell_services.h"
#include "gui/shell/tests/box_answers.h"
#include "gui/testing/gui_test_support.h"

namespace {

// Replaces the real print dialogs with a recorder and sends menu events through a live main window
// and notebook. The fixture installs the recorder, builds fresh print data, the frame and the
// notebook, and takes them down again after each test. A test opens tabs, sends a command, then
// reads the recorder's counters, editor and rectangle, or the program-wide print data. Counters
// start at zero for each test because the recorder is a fixture member.
struct FakeDialogs : PrintDialogs {
  int prints = 0, previews = 0, setups = 0;
  wxStyledTextCtrl* editor = nullptr;
  wxRect rect;

  // Leaves the printout undeleted, unlike preview(), which deletes both of its own. editor keeps
  // its former value when the printout is not an EditPrint.
  bool print(wxWindow*, wxPrintout* printout, wxPrintDialogData&, wxPrinterError& error) override {
    ++prints;
    if (auto* p = dynamic_cast<EditPrint*>(printout)) editor = p->edit;
    error = wxPRINTER_NO_ERROR;
    return true;
  }
  bool preview(wxWindow*, wxPrintout* shown, wxPrintout* printed, wxPrintDialogData&,
               const wxRect& at) override {
    ++previews;
    if (auto* p = dynamic_cast<EditPrint*>(shown)) editor = p->edit;
    rect = at;
    delete shown;
    delete printed;
    return true;
  }
  void page_setup(wxWindow*, wxPageSetupDialogData& data) override {
    ++setups;
    // Alters only the print data held inside the dialog data, so the program's own print_data
    // changes only if the command copies it back.
    data.GetPrintData().SetPaperId(wxPAPER_A4);
    data.SetMarginTopLeft(wxPoint(20, 25));
  }
};

class ShellPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    set_window_services(&services);
    register_shell_tasks();
    global_data().preferences = &preferences;
    global_data().silent = 0;
    print_data = new wxPrintData();
    print_data->SetPaperId(wxPAPER_LETTER);
    // Copies print_data, so the two objects hold separate paper settings from here on.
    page_setup_data = new wxPageSetupDialogData(*print_data);
    page_setup_data->SetMarginTopLeft(wxPoint(15, 15));
    page_setup_data->SetMarginBottomRight(wxPoint(15, 15));
    set_print_dialogs(&fake);
    frame = new MainWindow(wxRect(0, 0, 800, 600), "Kestrix8");
    global_data().main_window = frame;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    pages = new PageStack(frame);
    global_data().notebook = pages;
    sizer->Add(pages, 1, wxEXPAND, 0);
    frame->SetSizer(sizer);
    frame->Show();
    pump_gui_for(50);
  }
  void TearDown() override {
    // Runs while the frame still exists, since deleting it destroys the notebook too. Page 0 is
    // taken each time because the rest move down, and a page that fails to go ends the loop
    // instead of hanging it.
    while (pages->GetPageCount() > 0) {
      const size_t before = pages->GetPageCount();
      pages->closefile(dynamic_cast<PageItem*>(pages->GetPage(0)), true);
      // A view tab closes once its viewer has ended.
      if (!pump_gui_until([&] { return pages->GetPageCount() < before; }, 10000)) break;
    }
    delete frame;
    global_data().main_window = nullptr;
    global_data().notebook = nullptr;
    global_data().preferences = nullptr;
    // The recorder dies with the fixture, so the program must not keep a pointer to it.
    set_print_dialogs(nullptr);
    delete print_data;
    print_data = nullptr;
    delete page_setup_data;
    page_setup_data = nullptr;
    set_window_services(nullptr);
  }
  // The handler runs before this returns, so the recorder can be checked at once.
  void command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    frame->ProcessWindowEvent(event);
  }

  ShellServices services;
  Config preferences;
  FakeDialogs fake;
  MainWindow* frame = nullptr;
  PageStack* pages = nullptr;
};

}  // namespace

TEST_F(ShellPrint, PrintCommandsReachTheSelectedEditor) {
  NoModalDialogs no_boxes;
  command(kCmdPrintScript);
  command(wxID_PREVIEW);
  command(kCmdFind);
  EXPECT_EQ(fake.prints + fake.previews, 0);

  const std::string file = test_home() + "/notes.txt";
  // The temporary stream closes at the end of the statement, so the text is on disk before the tab
  // opens the file.
  std::ofstream(file) << "some text\n";
  PageItem* tab = pages->GUIcreatejob(BString(file.c_str()), 3, false, false);
  ASSERT_NE(tab, nullptr);
  ASSERT_NE(tab->editor, nullptr);
  command(kCmdPrintScript);
  EXPECT_EQ(fake.prints, 1);
  EXPECT_EQ(fake.editor, tab->editor);
  // Cleared so that the preview check cannot pass on the pointer left by Print Script.
  fake.editor = nullptr;
  command(wxID_PREVIEW);
  EXPECT_EQ(fake.previews, 1);
  EXPECT_EQ(fake.editor, tab->editor);
  // Beside the notebook, its size, on the screen.
  EXPECT_EQ(fake.rect.GetSize(), pages->GetSize());
  // With the notebook at (100, 50) on the screen, the preview belongs at (116, 66).
  EXPECT_EQ(fake.rect.GetPosition(), pages->GetScreenPosition() + wxPoint(16, 16));

  // A view tab has no script to print.
  const std::string view = test_home() + "/run.pg8";
  std::ofstream(view) << "";
  {
    // Its viewer finds the file empty and says so in a box of its own.
    register_dialog_tasks();
    BoxAnswers empty;
    empty.labels = {"OK"};
    empty.arm();
    ASSERT_NE(pages->GUIcreatejob(BString(view.c_str()), 2, false, false), nullptr);
    // The box appears only while events are pumped, so its answer must stay armed until then.
    EXPECT_TRUE(pump_gui_until([&] { return empty.messages.size() == 1; }, 10000));
  }
  command(kCmdPrintScript);
  command(wxID_PREVIEW);
  // Still the one call made for the text tab.
  EXPECT_EQ(fake.prints, 1);
  EXPECT_EQ(fake.previews, 1);
  EXPECT_TRUE(no_boxes.seen().empty());
}

TEST_F(ShellPrint, PrintSetupKeepsTheChoices) {
  command(wxID_PRINT_SETUP);
  EXPECT_EQ(fake.setups, 1);
  EXPECT_EQ(print_data->GetPaperId(), wxPAPER_A4);
  EXPECT_EQ(page_setup_data->GetMarginTopLeft(), wxPoint(20, 25));
  EXPECT_EQ(page_setup_data->GetMarginBottomRight(), wxPoint(15, 15));
}
