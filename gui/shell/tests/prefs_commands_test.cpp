// The main window's Preferences, Font and About commands: which tab the
// dialog opens on, the splash shown again by About, and Apply reaching the
// editors of open tabs.
#include "gui/shell/prefs_commands.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/sizer.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "base/window_services.h"
#include "control/config.h"
#include "control/global_data.h"
#include "gui/editor/about_box.h"
#include "gui/editor/edit_page.h"
#include "gui/editor/prefs_dialog.h"
#include "gui/shell/main_window.h"
#include "gui/shell/page_item.h"
#include "gui/shell/page_stack.h"
#include "gui/shell/shell_services.h"
#include "gui/testing/gui_test_support.h"

namespace {

// Sends menu commands to a real MainWindow as wxEVT_MENU events and answers the modal dialog they
// open from a callback queued beforehand. The fixture shares its Config, frame and page stack
// through global_data, so SetUp fills those pointers before it installs the commands. TearDown
// closes the pages and deletes the frame while the Config still exists, and deletes the Config
// last.
class PrefsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    set_window_services(&services);
    register_shell_tasks();
    preferences = new Config();
    ini = test_home() + "/commands_kestrix8.ini";
    preferences->path.assign_cstr(ini.c_str());
    global_data().preferences = preferences;
    global_data().silent = 0;
    frame = new MainWindow(wxRect(0, 0, 1000, 800), "Kestrix8");
    global_data().main_window = frame;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    pages = new PageStack(frame);
    global_data().notebook = pages;
    sizer->Add(pages, 1, wxEXPAND, 0);
    frame->SetSizer(sizer);
    frame->Show();
    install_preference_commands(frame);
    pump_gui_for(50);
  }
  void TearDown() override {
    set_preferences_reinit(nullptr);
    // Closing a page moves the next one to index 0, so the loop ends only if each close really
    // removes its page.
    while (pages->GetPageCount() > 0)
      pages->closefile(dynamic_cast<PageItem*>(pages->GetPage(0)), true);
    if (auto* about = static_cast<wxWindow*>(global_data().about_box)) about->Destroy();
    global_data().about_box = nullptr;
    delete frame;
    global_data().main_window = nullptr;
    global_data().notebook = nullptr;
    global_data().preferences = nullptr;
    delete preferences;
    set_window_services(nullptr);
  }
  // Sends the command; from inside the dialog's loop reads its tab and
  // presses the button.
  int open_and_press(int command, const char* button) {
    // Stays -1 if the callback finds no Preferences dialog, so a test expecting tab 0 or 1 fails
    // then too.
    int tab = -1;
    // Has to be queued before the command is sent: ProcessEvent does not return until the dialog
    // closes, and the dialog's own event loop runs the callback. The local tab is therefore still
    // alive when the callback writes to it.
    wxTheApp->CallAfter([&tab, button] {
      for (wxWindow* w : top_level_windows()) {
        auto* d = dynamic_cast<Preferences*>(w);
        if (!d) continue;
        tab = d->pref_notebook->GetSelection();
        press_button(find_button(d, button));
      }
    });
    wxCommandEvent e(wxEVT_MENU, command);
    frame->GetEventHandler()->ProcessEvent(e);
    return tab;
  }

  ShellServices services;
  Config* preferences = nullptr;
  MainWindow* frame = nullptr;
  PageStack* pages = nullptr;
  std::string ini;
};

TEST_F(PrefsCommands, PreferencesOpensOnTheTabClosedLastAndFontOnTheFontTab) {
  EXPECT_EQ(open_and_press(kCmdPreferences, "Close"), 0);
  EXPECT_EQ(open_and_press(kCmdFont, "Close"), 1);
  EXPECT_EQ(preferences->last_tab, 1);
  // Closing the dialog on the Font tab left last_tab at 1, so the plain command opens there now.
  // Setting the field to 0 by hand then moves the next opening to tab 0.
  EXPECT_EQ(open_and_press(kCmdPreferences, "Cancel"), 1);
  preferences->last_tab = 0;
  EXPECT_EQ(open_and_press(kCmdPreferences, "Cancel"), 0);
}

TEST_F(PrefsCommands, AboutShowsTheSplashAgainAndCommandsHideIt) {
  create_about_box(frame, false);
  pump_gui_for(100);
  auto* about = static_cast<About*>(static_cast<wxWindow*>(global_data().about_box));
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->IsShown());
  EXPECT_EQ(open_and_press(kCmdPreferences, "Cancel"), 0);
  EXPECT_FALSE(about->IsShown());
  wxCommandEvent e(wxEVT_MENU, kCmdAbout);
  frame->GetEventHandler()->ProcessEvent(e);
  // The same pointer shows that the command brings back the existing window instead of creating a
  // second one.
  EXPECT_EQ(static_cast<wxWindow*>(global_data().about_box), static_cast<wxWindow*>(about));
  EXPECT_TRUE(about->IsShown());
}

TEST_F(PrefsCommands, ApplyRecoloursTheOpenEditors) {
  const std::string path = test_home() + "/recolour.txt";
  std::ofstream(path) << "some text\n";
  PageItem* tab = pages->GUIcreatejob(BString(path.c_str()), 3, false, false);
  ASSERT_TRUE(tab && tab->editor);
  preferences->custom_colors = 1;
  // Entry k holds 10 * k, at most 140, so it fits a byte. The keyword colour is the second triple,
  // entries 3, 4 and 5, which gives 30, 40, 50; defaults[1] below is the same slot.
  for (int k = 0; k < 15; ++k) preferences->colors[k] = static_cast<uint8_t>(10 * k);
  // The tab was opened before the colours were set, so its editor is expected to pick them up
  // through this call.
  pages->reinit_editors();
  EXPECT_EQ(tab->editor->keywordcolour, wxColour(30, 40, 50));
  // Through the dialog: unchecking the colours and Apply gives the defaults.
  wxTheApp->CallAfter([] {
    for (wxWindow* w : top_level_windows()) {
      auto* d = dynamic_cast<Preferences*>(w);
      if (!d) continue;
      d->font_tab->custom_colors_check->SetValue(false);
      // SetValue changes the box without sending an event, so the one a user's click would cause
      // is sent by hand.
      wxCommandEvent t(wxEVT_CHECKBOX, kPrefCustomColors);
      d->font_tab->GetEventHandler()->ProcessEvent(t);
      press_button(find_button(d, "Apply"));
      // Apply leaves the dialog open, so Cancel is needed to end its loop and let ProcessEvent
      // return. The checks below also show that Cancel does not undo what Apply has already
      // stored.
      press_button(find_button(d, "Cancel"));
    }
  });
  wxCommandEvent e(wxEVT_MENU, kCmdPreferences);
  frame->GetEventHandler()->ProcessEvent(e);
  wxColour defaults[5];
  default_editor_colours(defaults);
  EXPECT_EQ(tab->editor->keywordcolour, defaults[1]);
  EXPECT_EQ(preferences->custom_colors, 0);
}

}  // namespace
