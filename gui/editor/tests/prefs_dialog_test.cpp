// The preferences dialog in process: what Apply stores and writes, the font
// and colour tabs with the pickers replaced, and how Close, Cancel and the
// unsaved-changes question end the dialog.
#include "gui/editor/prefs_dialog.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/modalhook.h>
#include <wx/notebook.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "control/config.h"
#include "control/global_data.h"
#include "gui/editor/dialog.h"
#include "gui/editor/edit_page.h"
#include "gui/testing/gui_test_support.h"

namespace {

// Runs the Preferences dialog on a Config whose path is a scratch ini file, and follows each
// setting from its control into the Config, the global editor font and the rewritten file. Stub
// pickers return whatever the test put in g_next_colour and g_next_font, so no system picker
// opens. Tests of Close and Cancel queue their button presses first and then enter the modal loop,
// which runs them. The file is read back whole, and one that is absent reads as an empty string.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A default-constructed colour is not valid, which is how a cancelled picker is played.
wxColour g_next_colour;
wxFont g_next_font;
int g_font_picks = 0;
wxColour stub_colour(wxWindow*, const wxColour&, const wxString&) {
  return g_next_colour;
}
wxFont stub_font(wxWindow*, const wxFont&, const wxString&) {
  ++g_font_picks;
  return g_next_font;
}
// Notes the modal dialogs that open, and lets them run.
class ModalSeen : public wxModalDialogHook {
 public:
  // Registering here and unregistering in the destructor ties the hook to the scope of the object,
  // so a test declares it before the dialog it watches.
  ModalSeen() { Register(); }
  ~ModalSeen() override { Unregister(); }
  // Returning wxID_NONE lets the dialog run; another value would become the result of ShowModal
  // without showing it. Counting only innerDialog leaves out the Preferences dialog, which passes
  // through here as well.
  int Enter(wxDialog* dialog) override {
    if (dynamic_cast<innerDialog*>(dialog)) ++boxes;
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}
  int boxes = 0;
};

int g_reinits = 0;
void count_reinit() {
  ++g_reinits;
}

class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs = std::make_unique<Config>();
    ini = test_home() + "/prefs_test_kestrix8.ini";
    // Starting without the file lets a test tell from its existence whether anything was written.
    std::remove(ini.c_str());
    prefs->path.assign_cstr(ini.c_str());
    prefs->threads = 7;
    global_data().preferences = prefs.get();
    global_data().silent = 0;
    editor_font = wxFont(wxFontInfo(12).Family(wxFONTFAMILY_TELETYPE));
    set_preference_pickers(stub_font, stub_colour);
    set_preferences_reinit(count_reinit);
    g_reinits = 0;
    g_font_picks = 0;
    g_next_colour = wxColour();
    g_next_font = wxFont();
  }
  void TearDown() override {
    // The pickers, the reinit callback and the preferences pointer are globals that outlive the
    // fixture, so they are put back here, before prefs is freed.
    set_preference_pickers(nullptr, nullptr);
    set_preferences_reinit(nullptr);
    global_data().silent = 0;
    global_data().preferences = nullptr;
    editor_font = wxFont();
    std::remove(ini.c_str());
  }
  // Returns void because ASSERT_NE needs that. A failed lookup leaves only this helper, and the
  // calling test goes on.
  static void press(wxWindow* root, const char* label) {
    wxButton* b = find_button(root, label);
    ASSERT_NE(b, nullptr) << label;
    press_button(b);
  }
  static void toggle(wxCheckBox* box, bool value) {
    box->SetValue(value);
    // SetValue() sends no event, so the click's event is built and sent by hand; without it the
    // dialog's handler would not run.
    wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
    e.SetEventObject(box);
    e.SetInt(value ? 1 : 0);
    box->GetEventHandler()->ProcessEvent(e);
  }
  // Runs the dialog modally; act runs from inside its loop.
  static int run_modal(Preferences& d, std::function<void()> act) {
    // Queued before ShowModal() so that it runs once the modal loop is going. act has to end the
    // dialog, or ShowModal() does not return.
    wxTheApp->CallAfter([act] { act(); });
    return d.ShowModal();
  }

  std::unique_ptr<Config> prefs;
  std::string ini;
};

// Numbers outside 1..128 are moved to the nearest limit: 0 becomes 1 and 500 becomes 128. Text not
// taken as a number, which includes "-3", keeps the stored value.
TEST_F(PrefsTest, ApplyClampsThreadsStoresOrderAndRewritesTheFile) {
  struct Case {
    const char* text;
    int stored;
  } cases[] = {{"0", 1}, {"500", 128}, {"12", 12}, {"many", 7}, {"-3", 7}};
  for (const Case& c : cases) {
    // Reset for each row, so that 7 afterwards means the stored value was kept and not left over
    // from the row before.
    prefs->threads = 7;
    Preferences d(nullptr, "Kestrix Preferences Dialog", 0);
    d.general_tab->threads_text->SetValue(c.text);
    d.general_tab->order_choice->SetStringSelection("Quadratic (2)");
    d.general_tab->autobackup_check->SetValue(false);
    press(&d, "Apply");
    EXPECT_EQ(prefs->threads, c.stored) << c.text;
    EXPECT_EQ(prefs->default_order, 2);
    EXPECT_EQ(prefs->auto_backup, 0);
    const std::string file = read_text(ini);
    EXPECT_NE(file.find("[THREADS] " + std::to_string(c.stored) + "\n"), std::string::npos) << file;
    EXPECT_NE(file.find("[DEFAULTORDER] 2\n"), std::string::npos);
    EXPECT_NE(file.find("[AUTOBACKUP] 0\n"), std::string::npos);
  }
  // One call for each Apply, including the two rows whose thread count was not accepted.
  EXPECT_EQ(g_reinits, 5);
}

TEST_F(PrefsTest, DialogShowsTheStoredPreferences) {
  prefs->threads = 9;
  prefs->default_order = 1;
  prefs->remember_window = 0;
  Preferences d(nullptr, "Kestrix Preferences Dialog", 1);
  EXPECT_EQ(d.GetTitle(), "Kestrix Preferences Dialog");
  EXPECT_EQ(d.pref_notebook->GetSelection(), 1);
  EXPECT_EQ(d.pref_notebook->GetPageText(0), "General Settings");
  EXPECT_EQ(d.pref_notebook->GetPageText(1), "Font Settings");
  EXPECT_EQ(d.general_tab->threads_text->GetValue(), "9");
  EXPECT_EQ(d.general_tab->order_choice->GetStringSelection(), "Linear (1)");
  EXPECT_FALSE(d.general_tab->remember_window_check->GetValue());
  EXPECT_TRUE(d.general_tab->consolidate_check->GetValue());
  EXPECT_NE(d.general_tab->autoload_mesh_check->GetToolTipText().Find("<pdename>_initalmesh.xfr"),
            wxNOT_FOUND);
  // Filling the controls from the Config must not count as a change, or Close would ask about a
  // dialog nobody touched.
  EXPECT_FALSE(d.has_changes());
}

TEST_F(PrefsTest, CustomColoursAreCheckedByAPickAndClearedByUnchecking) {
  Preferences d(nullptr, "Kestrix Preferences Dialog", 1);
  FontTab& f = *d.font_tab;
  ASSERT_FALSE(f.custom_colors_check->GetValue());
  // A cancelled picker changes nothing.
  g_next_colour = wxColour();
  // The invalid colour returned here must neither check the box nor mark the dialog as changed.
  press_button(f.color_set_buttons[1]);
  EXPECT_FALSE(f.custom_colors_check->GetValue());
  EXPECT_FALSE(d.has_changes());

  g_next_colour = wxColour(10, 20, 30);
  press_button(f.color_set_buttons[1]);
  EXPECT_TRUE(f.custom_colors_check->GetValue());
  EXPECT_EQ(f.working_colors[1], wxColour(10, 20, 30));
  wxTextAttr style;
  // Reads the style at a character inside the sample, which shows that the pick recoloured the
  // sample text as well as the working colour.
  ASSERT_TRUE(f.style_samples[1]->GetStyle(2, style));
  EXPECT_EQ(style.GetTextColour(), wxColour(10, 20, 30));
  EXPECT_TRUE(d.has_changes());
  press(&d, "Apply");
  EXPECT_EQ(prefs->custom_colors, 1);
  // The colours lie in one flat array, three numbers each, so colour 1 takes indexes 3 to 5 as
  // red, green and blue.
  EXPECT_EQ(prefs->colors[3], 10);
  EXPECT_EQ(prefs->colors[5], 30);
  std::string file = read_text(ini);
  EXPECT_NE(file.find("[EDITCOLORS]\n  0 0 0\n  10 20 30\n"), std::string::npos) << file;
  // After Apply the stored values are the new basis for comparison.
  EXPECT_FALSE(d.has_changes());

  toggle(f.custom_colors_check, false);
  wxColour defaults[5];
  default_editor_colours(defaults);
  // Unchecking puts the defaults back in the working colours. These differ from the pick just
  // applied, so the dialog counts as changed again.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(f.working_colors[k], defaults[k]) << k;
  EXPECT_TRUE(d.has_changes());
  press(&d, "Apply");
  EXPECT_EQ(prefs->custom_colors, 0);
  file = read_text(ini);
  // With the option off the whole section is left out of the file; the defaults are not written in
  // its place.
  EXPECT_EQ(file.find("[EDITCOLORS]"), std::string::npos) << file;
}

TEST_F(PrefsTest, CustomFontBoxPicksOrFallsBackToTheSystemFont) {
  Preferences d(nullptr, "Kestrix Preferences Dialog", 1);
  FontTab& f = *d.font_tab;
  // Checking the box opens the picker; a pick checks it and shows the font.
  g_next_font = wxFont(wxFontInfo(15).Family(wxFONTFAMILY_SWISS).Bold());
  toggle(f.custom_font_check, true);
  EXPECT_EQ(g_font_picks, 1);
  EXPECT_EQ(f.working_font.GetPointSize(), 15);
  EXPECT_EQ(f.font_description->GetValue(), font_description(g_next_font));
  press(&d, "Apply");
  EXPECT_EQ(prefs->custom_font, 1);
  EXPECT_EQ(editor_font.GetPointSize(), 15);
  EXPECT_EQ(prefs->font_size, 15);
  // 700 is the numeric weight of bold. The comparison stops before the rest of the line.
  EXPECT_NE(read_text(ini).find("[EDITFONT] 15 700 0 "), std::string::npos) << read_text(ini);

  toggle(f.custom_font_check, false);
  // Unchecking does not call the picker again: it takes the face of the system font at 10 points
  // and normal weight.
  EXPECT_EQ(f.working_font.GetPointSize(), 10);
  EXPECT_EQ(f.working_font.GetNumericWeight(), 400);
  EXPECT_EQ(f.working_font.GetFaceName(),
            wxSystemSettings::GetFont(wxSYS_SYSTEM_FONT).GetFaceName());
  EXPECT_TRUE(d.has_changes());
  press(&d, "Apply");
  EXPECT_EQ(prefs->custom_font, 0);
  EXPECT_EQ(editor_font.GetPointSize(), 10);
  EXPECT_EQ(read_text(ini).find("[EDITFONT]"), std::string::npos);
}

// Normal weight and style add no word to the description, and neither does semibold; the size
// comes last in each case.
TEST(FontDescription, NamesWeightStyleAndSize) {
  struct Case {
    wxFontWeight weight;
    wxFontStyle style;
    int points;
    const char* tail;
  } cases[] = {
      {wxFONTWEIGHT_NORMAL, wxFONTSTYLE_NORMAL, 10, " 10"},
      {wxFONTWEIGHT_BOLD, wxFONTSTYLE_ITALIC, 12, " Bold Italic 12"},
      {wxFONTWEIGHT_LIGHT, wxFONTSTYLE_SLANT, 9, " Light Slant 9"},
      {wxFONTWEIGHT_SEMIBOLD, wxFONTSTYLE_NORMAL, 11, " 11"},
  };
  for (const Case& c : cases) {
    wxFont font(wxFontInfo(c.points).FaceName("DejaVu Sans"));
    font.SetWeight(c.weight);
    font.SetStyle(c.style);
    // Asks the font for its face, since the system may substitute another when the requested one
    // is not installed.
    EXPECT_EQ(font_description(font), font.GetFaceName() + c.tail);
  }
  wxFont odd(wxFontInfo(10));
  odd.SetFaceName(wxString::FromUTF8("Caf\xc3\xa9"));
  // A face name with an accented letter must still give a description of plain ASCII characters.
  EXPECT_TRUE(font_description(odd).IsAscii());
  // An invalid font gives an empty text.
  EXPECT_EQ(font_description(wxFont()), "");
}

TEST_F(PrefsTest, CloseAsksOnlyWhenSomethingDiffers) {
  // No change: no question, the tab is remembered.
  {
    ModalSeen seen;
    Preferences d(nullptr, "Kestrix Preferences Dialog", 1);
    EXPECT_EQ(run_modal(d, [&d] { press(&d, "Close"); }), 1);
    EXPECT_EQ(seen.boxes, 0);
    EXPECT_EQ(prefs->last_tab, 1);
    EXPECT_FALSE(std::ifstream(ini).good());  // nothing written
  }
  // Cancel keeps nothing and does not remember the tab.
  {
    Preferences d(nullptr, "Kestrix Preferences Dialog", 0);
    d.general_tab->threads_text->SetValue("3");
    run_modal(d, [&d] { press(&d, "Cancel"); });
    EXPECT_EQ(prefs->threads, 7);
    // Still 1 from the block above, although this dialog was opened on tab 0.
    EXPECT_EQ(prefs->last_tab, 1);
  }
  // A change and NO: closes without storing.
  for (bool yes : {false, true}) {
    // NO runs before YES on purpose of order: the stored 7 and the absent file it expects would
    // both be gone once YES had applied the change.
    Preferences d(nullptr, "Kestrix Preferences Dialog", 0);
    d.general_tab->threads_text->SetValue("3");
    wxString asked;
    run_modal(d, [&d, &asked, yes] {
      // Pressing Close stays inside the question's own modal loop until it is answered, so the
      // answer has to be queued before the press. It then runs in that inner loop, finds the shown
      // box and presses its button.
      wxTheApp->CallAfter([&asked, yes] {
        for (wxWindow* w : top_level_windows()) {
          auto* box = dynamic_cast<innerDialog*>(w);
          if (!box || !box->IsShown()) continue;
          for (const wxString& t : static_texts(box)) asked += t;
          press(box, yes ? "YES" : "NO");
          return;
        }
      });
      press(&d, "Close");
    });
    EXPECT_NE(asked.Find("There are unsaved changes."), wxNOT_FOUND) << asked;
    EXPECT_EQ(prefs->threads, yes ? 3 : 7);
    EXPECT_EQ(prefs->last_tab, 0);
    EXPECT_EQ(std::ifstream(ini).good(), yes);
  }
}

// In silent mode Close stores and writes the changes as YES would, without opening the question.
TEST_F(PrefsTest, SilentCloseAppliesTheChanges) {
  global_data().silent = 1;
  ModalSeen seen;
  Preferences d(nullptr, "Kestrix Preferences Dialog", 0);
  // Index 0 is the linear entry, stored as order 1.
  d.general_tab->order_choice->SetSelection(0);
  run_modal(d, [&d] { press(&d, "Close"); });
  EXPECT_EQ(seen.boxes, 0);
  EXPECT_EQ(prefs->default_order, 1);
  EXPECT_NE(read_text(ini).find("[DEFAULTORDER] 1\n"), std::string::npos);
}

}  // namespace
