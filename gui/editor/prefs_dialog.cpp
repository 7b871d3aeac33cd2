/*
 * Builds the preferences dialog and carries its choices into the program's Config and the editor
 * font. The two tabs are filled from the Config and the current editor font when they are made;
 * after that the user changes only the controls and the font tab's working font and colours.
 * apply_controls copies these into the Config and the editor globals, runs the reinit hook and
 * writes the configuration. close first asks has_changes whether controls and Config differ, and
 * offers to apply. The font and colour choosers are called through replaceable function pointers.
 */
#include "gui/editor/prefs_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/colordlg.h>
#include <wx/fontdlg.h>
#include <wx/notebook.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>

#include "control/config.h"
#include "control/global_data.h"
#include "gui/editor/dialog.h"
#include "gui/editor/edit_page.h"

namespace {

wxFont toolkit_font_picker(wxWindow* parent, const wxFont& initial, const wxString& caption) {
  return wxGetFontFromUser(parent, initial, caption);
}

wxColour toolkit_colour_picker(wxWindow* parent, const wxColour& initial, const wxString& caption) {
  return wxGetColourFromUser(parent, initial, caption, nullptr);
}

FontPicker g_font_picker = toolkit_font_picker;
ColourPicker g_colour_picker = toolkit_colour_picker;
void (*g_reinit)() = nullptr;

Config& prefs() {
  // The pointer is not tested, so the preferences must exist before a tab is built or anything is
  // applied.
  return *global_data().preferences;
}

wxFont system_font(int weight, int points) {
  wxFont font = wxSystemSettings::GetFont(wxSYS_SYSTEM_FONT);
  font.SetNumericWeight(weight);
  font.SetPointSize(points);
  return font;
}

const char* const kThreadsTip =
    "Enter the default number of computation threads to use in a script (when not specified in the "
    "script)";
const char* const kOrderTip =
    "Enter the default FEA interpolation order to use in a script (when not specified in the "
    "script)";
const char* const kCheckTips[5] = {
    "Choose whether or not Kestrix will consolidate input/output in a sub-directory named "
    "\"<pdename>_output\"",
    "Choose whether or not Kestrix will start up with the previous window size and position",
    "Choose whether or not Kestrix will automatically load the previously generated initial mesh "
    "(file \"<pdename>_initalmesh.xfr\")",
    "Choose whether or not Kestrix will automatically save a RESTART file \n with final mesh and "
    "primary variables in the file \"<pdename>_restart.xfr\"",
    "Choose whether or not Kestrix will automatically save a backup copy\n of the initial PDE "
    "script file with name \"<pdename>.pde.bak\"",
};
const char* const kCheckLabels[5] = {
    "   Consolidate Kestrix output into subdirectory",
    "   Remember last window size and position",
    "   Auto-load initial mesh file when possible",
    "   Auto-save final RESTART transfer file",
    "   Auto-save a backup copy of the initial PDE script",
};
// In the order of working_colors: 0 text, 1 keyword, 2 string, 3 comment, 4 selection. Each text
// begins with a blank, which style_sample leaves unstyled.
const char* const kSampleTexts[5] = {"   Normal", "  Keyword", "   String", " Comment",
                                     "    Select   "};

// The thread text as an unsigned decimal; strtoul's wrap of "-3" to a huge
// count is refused.
bool parse_threads(const wxString& text, unsigned long* out) {
  // Blanks are stripped before the test, so " -3" is refused as well. Text such as "4x" fails in
  // ToULong, which accepts only a whole number.
  if (text.Strip(wxString::both).StartsWith("-")) return false;
  return text.ToULong(out, 10);
}

// The index order, 0 to 4, is shared with kCheckLabels, kCheckTips and the checks arrays of
// GeneralTab and Preferences. A new option or a change of order has to be made in all of them, or
// a box would show and store another option's value. k is not range-checked.
uint8_t* option_fields(Config& c, int k) {
  uint8_t* fields[5] = {&c.consolidate_output, &c.remember_window, &c.auto_load_mesh,
                        &c.auto_transfer, &c.auto_backup};
  return fields[k];
}

}  // namespace

void set_preference_pickers(FontPicker font, ColourPicker colour) {
  // Null puts the toolkit's own chooser back.
  g_font_picker = font ? font : toolkit_font_picker;
  g_colour_picker = colour ? colour : toolkit_colour_picker;
}

void set_preferences_reinit(void (*reinit)()) {
  g_reinit = reinit;
}

// Makes a one-line ASCII description from face, weight, slant and size, as in "Courier New Bold
// Italic 10". An invalid font gives an empty string.
wxString font_description(const wxFont& font) {
  if (!font.IsOk()) return wxString();
  std::string face;
  for (wxUniChar c : font.GetFaceName()) {
    const wxUint32 v = c.GetValue();
    // A character outside printable ASCII becomes one underscore, so the narrow string holds no
    // byte that depends on an encoding.
    face.push_back(v >= 0x20 && v < 0x7f ? static_cast<char>(v) : '_');
  }
  const int weight = font.GetNumericWeight();
  const wxFontStyle style = font.GetStyle();
  char buf[128];
  // Only the weights 300 and 700 are named; 600, for one, shows no word. snprintf cuts a text
  // longer than 127 characters, and the size at its end goes first.
  std::snprintf(buf, sizeof buf, "%s%s%s %d", face.c_str(),
                weight == 300   ? " Light"
                : weight == 700 ? " Bold"
                                : "",
                style == wxFONTSTYLE_SLANT    ? " Slant"
                : style == wxFONTSTYLE_ITALIC ? " Italic"
                                              : "",
                font.GetPointSize());
  return wxString(buf);
}

// ---- General Settings ----

GeneralTab::GeneralTab(wxWindow* notebook) {
  Create(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
         "panel");
  const Config& c = prefs();
  auto* column = new wxBoxSizer(wxVERTICAL);

  auto* threads_label =
      new wxStaticText(this, wxID_ANY, "Default computation thread count : ", wxDefaultPosition,
                       wxDefaultSize, 0, "staticText");
  threads_text = new wxTextCtrl(this, wxID_ANY, wxString::Format("%d", c.threads),
                                wxDefaultPosition, wxSize(30, -1), 0, wxDefaultValidator, "text");
  auto* threads_row = new wxBoxSizer(wxHORIZONTAL);
  threads_row->Add(threads_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 0);
  threads_row->Add(threads_text, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  auto* order_label =
      new wxStaticText(this, wxID_ANY, "Default FEA interpolation order : ", wxDefaultPosition,
                       wxDefaultSize, 0, "staticText");
  // The entries stand in order from 1, so the selection index plus 1 is the stored order: index 1,
  // "Quadratic (2)", is 2.
  const wxString orders[3] = {"Linear (1)", "Quadratic (2)", "Cubic (3)"};
  order_choice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxSize(100, -1), 3, orders, 0,
                              wxDefaultValidator, "choice");
  // An order outside 1..3 in the file shows as no selection; Apply then stores 0 + 1.
  if (c.default_order >= 1 && c.default_order <= 3) order_choice->SetSelection(c.default_order - 1);
  auto* order_row = new wxBoxSizer(wxHORIZONTAL);
  order_row->Add(order_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 0);
  order_row->Add(order_choice, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  wxCheckBox** checks[5] = {&consolidate_check, &remember_window_check, &autoload_mesh_check,
                            &autosave_restart_check, &autobackup_check};
  for (int k = 0; k < 5; ++k) {
    *checks[k] = new wxCheckBox(this, wxID_ANY, kCheckLabels[k], wxDefaultPosition, wxDefaultSize,
                                0, wxDefaultValidator, "check");
    (*checks[k])->SetValue(*option_fields(const_cast<Config&>(c), k) != 0);
  }

  column->AddSpacer(10);
  column->Add(threads_row, 0, wxLEFT, 20);
  column->AddSpacer(10);
  column->Add(order_row, 0, wxLEFT, 20);
  for (int k = 0; k < 5; ++k) {
    column->AddSpacer(10);
    column->Add(*checks[k], 0, wxLEFT, 20);
  }
  column->AddSpacer(10);
  SetSizer(column);
  column->SetSizeHints(this);

  threads_label->SetToolTip(kThreadsTip);
  order_label->SetToolTip(kOrderTip);
  for (int k = 0; k < 5; ++k) (*checks[k])->SetToolTip(kCheckTips[k]);
}

// ---- Font Settings ----

wxBEGIN_EVENT_TABLE(FontTab, wxPanel) EVT_CHECKBOX(kPrefCustomFont, FontTab::custom_font_toggled)
    EVT_CHECKBOX(kPrefCustomColors, FontTab::custom_colors_toggled)
        EVT_BUTTON(kPrefCustomFont, FontTab::select_font)
            EVT_BUTTON(kPrefColorFirst, FontTab::select_color)
                EVT_BUTTON(kPrefColorFirst + 1, FontTab::select_color)
                    EVT_BUTTON(kPrefColorFirst + 2, FontTab::select_color)
                        EVT_BUTTON(kPrefColorFirst + 3, FontTab::select_color)
                            EVT_BUTTON(kPrefColorFirst + 4, FontTab::select_color)
                                wxEND_EVENT_TABLE()

                                    FontTab::FontTab(wxWindow* notebook) {
  Create(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
         "panel");
  const Config& c = prefs();
  // The tab edits copies. Choosing a font or colour changes only these until apply_controls runs,
  // so closing without applying leaves the editor font and the Config's colours as they were.
  working_font = editor_font;
  if (c.custom_colors) {
    // Colours are stored flat as red, green, blue: colour 2 takes colors[6], colors[7] and
    // colors[8].
    for (int k = 0; k < 5; ++k)
      working_colors[k] = wxColour(c.colors[3 * k], c.colors[3 * k + 1], c.colors[3 * k + 2]);
  } else {
    default_editor_colours(working_colors);
  }
  auto* column = new wxBoxSizer(wxVERTICAL);

  custom_font_check =
      new wxCheckBox(this, kPrefCustomFont, "   Use custom editor font", wxDefaultPosition,
                     wxDefaultSize, 0, wxDefaultValidator, "check");
  custom_font_check->SetValue(c.custom_font != 0);
  column->Add(custom_font_check, 0, wxLEFT | wxRIGHT | wxTOP, 20);

  auto* font_box = new wxStaticBox(this, wxID_ANY, "Editor Font : ", wxDefaultPosition,
                                   wxDefaultSize, 0, "groupBox");
  auto* font_row = new wxStaticBoxSizer(font_box, wxHORIZONTAL);
  font_description =
      new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                     wxBORDER_NONE | wxTE_RICH | wxTE_READONLY, wxDefaultValidator, "text");
  show_working_font();
  font_row->Add(font_description, 90, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  font_row->Add(10, 10, 10, wxEXPAND | wxALL, 0);
  // Shares its id with the check box above; the event table tells them apart by event type, button
  // or check box.
  font_set_button = new wxButton(this, kPrefCustomFont, "Set");
  font_row->Add(font_set_button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  column->Add(font_row, 0, wxEXPAND | wxALL, 10);

  custom_colors_check =
      new wxCheckBox(this, kPrefCustomColors, "   Use custom editor colors", wxDefaultPosition,
                     wxDefaultSize, 0, wxDefaultValidator, "check");
  custom_colors_check->SetValue(c.custom_colors != 0);
  column->Add(custom_colors_check, 0, wxLEFT | wxRIGHT | wxTOP, 20);

  auto* colour_box = new wxStaticBox(this, wxID_ANY, "Editor Colors : ");
  auto* colour_row = new wxStaticBoxSizer(colour_box, wxHORIZONTAL);
  // Five columns: the five samples added first fill the top row and the five buttons the second,
  // so button k stands under sample k.
  auto* grid = new wxGridSizer(5, 0, 5);
  for (int k = 0; k < 5; ++k) {
    style_samples[k] =
        new wxTextCtrl(this, wxID_ANY, kSampleTexts[k], wxDefaultPosition, wxSize(80, 20),
                       wxBORDER_NONE | wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text");
    grid->Add(style_samples[k], 0, 0, 0);
  }
  for (int k = 0; k < 5; ++k) {
    color_set_buttons[k] =
        new wxButton(this, kPrefColorFirst + k, "Set", wxDefaultPosition, wxSize(80, 20));
    grid->Add(color_set_buttons[k], 0, 0, 0);
  }
  colour_row->Add(grid, 0, wxALIGN_CENTER | wxALL, 15);
  column->Add(colour_row, 0, wxALL, 10);

  // The samples get their bold 10-point font once, here. Later calls pass a null font and change
  // colours only.
  const wxFont sample_font = system_font(700, 10);
  for (int k = 0; k < 5; ++k) style_sample(k, &sample_font);
  SetSizer(column);
  column->SetSizeHints(this);
}

void FontTab::show_working_font() {
  font_description->SetFont(working_font.IsOk() ? working_font : *wxNORMAL_FONT);
  // The leading :: picks the free function; plain font_description is this class's text control.
  font_description->SetValue(::font_description(working_font));
}

void FontTab::style_sample(int k, const wxFont* font) {
  // The selection sample, 4, has a background colour and no text colour of its own, so it takes
  // colour 0 for its letters.
  wxTextAttr attr(k == 4 ? working_colors[0] : working_colors[k]);
  if (k == 4) attr.SetBackgroundColour(working_colors[4]);
  if (font) attr.SetFont(*font);
  wxTextCtrl* sample = style_samples[k];
  // Starts after the first character and runs to the end of the only line: for " Comment" the
  // range is 1 to 8.
  sample->SetStyle(1, sample->GetLineLength(0), attr);
}

void FontTab::select_font(wxCommandEvent&) {
  const wxFont chosen = g_font_picker(this, working_font, "Select a new Editor Font");
  // The toolkit's chooser gives an invalid font when cancelled; nothing changes then.
  if (!chosen.IsOk()) return;
  working_font = chosen;
  show_working_font();
  // SetValue sends no event, so ticking the box here does not open the chooser again through
  // custom_font_toggled.
  custom_font_check->SetValue(true);
}

// By now the box already has its new state. Ticking goes straight to the chooser; clearing puts
// back the system face at weight 400 and 10 points, again only in the working copy.
void FontTab::custom_font_toggled(wxCommandEvent& event) {
  if (custom_font_check->GetValue()) {
    select_font(event);
    return;
  }
  working_font = system_font(400, 10);
  show_working_font();
}

void FontTab::select_color(wxCommandEvent& event) {
  // Button ids run on from kPrefColorFirst, so kPrefColorFirst + 2 gives k = 2, the string colour.
  // The range test keeps an unexpected id from indexing outside working_colors.
  const int k = event.GetId() - kPrefColorFirst;
  if (k < 0 || k > 4) return;
  const wxColour chosen = g_colour_picker(this, working_colors[k], "Select a new Editor Color");
  if (!chosen.IsOk()) return;
  working_colors[k] = chosen;
  style_sample(k, nullptr);
  // Sample 4 draws its letters in colour 0, so it has to be restyled as well.
  if (k == 0) style_sample(4, nullptr);
  custom_colors_check->SetValue(true);
}

void FontTab::custom_colors_toggled(wxCommandEvent&) {
  // Ticking alone changes no colour; the user picks them afterwards. Clearing loads the defaults
  // and drops the colours picked so far.
  if (custom_colors_check->GetValue()) return;
  default_editor_colours(working_colors);
  for (int k = 0; k < 5; ++k) style_sample(k, nullptr);
}

// ---- the dialog ----

wxBEGIN_EVENT_TABLE(Preferences, wxDialog) EVT_BUTTON(kPrefApply, Preferences::apply)
    EVT_BUTTON(kPrefClose, Preferences::close) wxEND_EVENT_TABLE()

        Preferences::Preferences(wxWindow* parent, const char* title, int tab) {
  Create(parent, wxID_ANY, wxString(title, wxConvLibc), wxDefaultPosition, wxDefaultSize,
         wxDEFAULT_DIALOG_STYLE, "dialog");
  auto* column = new wxBoxSizer(wxVERTICAL);
  pref_notebook = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "notebook");
  general_tab = new GeneralTab(pref_notebook);
  font_tab = new FontTab(pref_notebook);
  pref_notebook->AddPage(general_tab, "General Settings", false);
  pref_notebook->AddPage(font_tab, "Font Settings", false);
  // An index with no page is ignored. ChangeSelection, unlike SetSelection, sends no page-change
  // events.
  if (tab >= 0 && tab < static_cast<int>(pref_notebook->GetPageCount()))
    pref_notebook->ChangeSelection(tab);
  column->Add(pref_notebook, 0, wxALIGN_CENTER, 5);

  auto* cancel = new wxButton(this, kPrefCancel, "Cancel", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button");
  auto* close_button = new wxButton(this, kPrefClose, "Close", wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, "button");
  auto* apply_button = new wxButton(this, kPrefApply, "Apply", wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, "button");
  cancel->SetDefault();
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(cancel, 0, wxLEFT, 25);
  buttons->Add(50, 20, 50, wxEXPAND | wxALL, 0);
  buttons->Add(apply_button, 0, wxALL, 0);
  buttons->Add(50, 20, 50, 0, 0);
  buttons->Add(close_button, 0, wxRIGHT, 25);
  column->Add(buttons, 0, wxEXPAND | wxALL, 5);
  SetSizer(column);
  column->SetSizeHints(this);
}

// Order matters here: the Config fields and editor globals are filled before the reinit hook runs,
// so it finds the new values, and the configuration is written last.
void Preferences::apply_controls() {
  Config& c = prefs();
  const GeneralTab& g = *general_tab;
  FontTab& f = *font_tab;
  unsigned long threads = 0;
  // Text that is no number keeps the old count. A number is held to 1..128: 0 becomes 1 and 500
  // becomes 128.
  if (parse_threads(g.threads_text->GetValue(), &threads)) {
    if (threads == 0) threads = 1;
    if (threads > 128) threads = 128;
    c.threads = static_cast<int32_t>(threads);
  }
  c.default_order = g.order_choice->GetSelection() + 1;
  const wxCheckBox* checks[5] = {g.consolidate_check, g.remember_window_check,
                                 g.autoload_mesh_check, g.autosave_restart_check,
                                 g.autobackup_check};
  for (int k = 0; k < 5; ++k) *option_fields(c, k) = checks[k]->GetValue() ? 1 : 0;

  // With custom colours off only the flag changes; the colours stored earlier stay in the Config.
  if (f.custom_colors_check->GetValue()) {
    c.custom_colors = 1;
    for (int k = 0; k < 5; ++k) {
      c.colors[3 * k] = f.working_colors[k].Red();
      c.colors[3 * k + 1] = f.working_colors[k].Green();
      c.colors[3 * k + 2] = f.working_colors[k].Blue();
    }
  } else {
    c.custom_colors = 0;
  }
  c.custom_font = f.custom_font_check->GetValue() ? 1 : 0;
  if (f.working_font.IsOk()) {
    editor_font_desc = f.working_font.GetNativeFontInfoDesc();
    // get_editor_font is passed only the fields to fill, so the globals have to be set before it
    // is called.
    editor_font = f.working_font;
    // The stored EDITFONT fields follow, so the file is right whether or
    // not window services answer for the font.
    get_editor_font(c.font_face, c.font_size, c.font_weight, c.font_italic);
  }
  if (g_reinit) g_reinit();
  c.write_config();
}

void Preferences::apply(wxCommandEvent&) {
  apply_controls();
}

// Compares the controls with the Config field by field. A setting added to apply_controls belongs
// here too, or Close would drop its change without asking.
bool Preferences::has_changes() const {
  const Config& c = prefs();
  const GeneralTab& g = *general_tab;
  const FontTab& f = *font_tab;
  unsigned long threads = 0;
  // Text that does not parse leaves THREADS alone on Apply, so it is no change.
  if (parse_threads(g.threads_text->GetValue(), &threads) &&
      threads != static_cast<unsigned long>(c.threads))
    return true;
  // A stored order of 0 shows no selection, which is -1, and -1 + 1 is 0 again, so it is no
  // change; a stored 7 does count as one.
  if (c.default_order != g.order_choice->GetSelection() + 1) return true;
  const wxCheckBox* checks[5] = {g.consolidate_check, g.remember_window_check,
                                 g.autoload_mesh_check, g.autosave_restart_check,
                                 g.autobackup_check};
  for (int k = 0; k < 5; ++k)
    if ((*option_fields(const_cast<Config&>(c), k) != 0) != checks[k]->GetValue()) return true;
  if ((c.custom_colors != 0) != f.custom_colors_check->GetValue()) return true;
  // The flags are equal at this point, so the colours are compared only when custom colours are on
  // both in the Config and in the tab.
  if (c.custom_colors) {
    for (int k = 0; k < 5; ++k) {
      if (c.colors[3 * k] != f.working_colors[k].Red() ||
          c.colors[3 * k + 1] != f.working_colors[k].Green() ||
          c.colors[3 * k + 2] != f.working_colors[k].Blue())
        return true;
    }
  }
  if ((c.custom_font != 0) != f.custom_font_check->GetValue()) return true;
  if (c.custom_font && editor_font != f.working_font) return true;
  return false;
}

void Preferences::close(wxCommandEvent&) {
  // The question is asked only when something differs. Its parent is the main window, or this
  // dialog when there is none. Declining skips apply_controls, and the dialog still closes.
  if (has_changes() &&
      Dialog::askyesno(
          global_data().main_window ? static_cast<wxWindow*>(global_data().main_window) : this,
          global_data().product_name.c_str(),
          "There are unsaved changes.\n Do you want to apply them?", true, 3, true)) {
    apply_controls();
  }
  prefs().last_tab = pref_notebook->GetSelection();
  // EndModal needs a dialog shown by ShowModal; the 1 becomes that call's result.
  EndModal(1);
}
