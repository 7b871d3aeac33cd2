// Preferences: the modal dialog that edits the program-wide preferences
// (Config): default thread count and interpolation order, five options of
// the run and the window, and the script editor's font and colours. Apply
// stores the controls, gives every open editor the font and colours again
// and rewrites kestrix8.ini; Close offers to apply what differs; Cancel
// keeps nothing that was not applied.
//
// Main thread only.
#pragma once

#include <wx/colour.h>
#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/string.h>

class wxButton;
class wxCheckBox;
class wxChoice;
class wxNotebook;
class wxTextCtrl;

enum PreferenceId : int {
  kPrefCustomFont = 1361,    // the custom-font box and the font's "Set"
  kPrefCustomColors = 1362,  // the custom-colours box
  kPrefColorFirst = 1363,    // "Set" of Normal; Keyword, String, Comment, Select follow
  kPrefClose = 5001,
  kPrefApply = 5100,
  kPrefCancel = 5101,
};

// The native pickers of the font tab, behind a seam tests replace (null
// restores the toolkit's). An invalid font or colour means cancelled.
using FontPicker = wxFont (*)(wxWindow* parent, const wxFont& initial, const wxString& caption);
using ColourPicker = wxColour (*)(wxWindow* parent, const wxColour& initial,
                                  const wxString& caption);
void set_preference_pickers(FontPicker font, ColourPicker colour);

// Run by Apply so every open editor takes the font and colours again (the
// notebook sets it at start-up); nothing when unset.
void set_preferences_reinit(void (*reinit)());

// "Face[ Light| Bold][ Slant| Italic] size", the face in ASCII (other
// characters '_'), at most 127 characters.
wxString font_description(const wxFont& font);

class GeneralTab : public wxPanel {
 public:
  explicit GeneralTab(wxWindow* notebook);

  wxCheckBox* consolidate_check = nullptr;
  wxCheckBox* remember_window_check = nullptr;
  wxCheckBox* autoload_mesh_check = nullptr;
  wxCheckBox* autosave_restart_check = nullptr;
  wxCheckBox* autobackup_check = nullptr;
  wxTextCtrl* threads_text = nullptr;
  wxChoice* order_choice = nullptr;
};

class FontTab : public wxPanel {
 public:
  explicit FontTab(wxWindow* notebook);

  void select_font(wxCommandEvent& event);
  void custom_font_toggled(wxCommandEvent& event);
  void select_color(wxCommandEvent& event);
  void custom_colors_toggled(wxCommandEvent& event);

  wxCheckBox* custom_font_check = nullptr;
  wxCheckBox* custom_colors_check = nullptr;
  wxTextCtrl* font_description = nullptr;
  wxTextCtrl* style_samples[5] = {};
  wxButton* font_set_button = nullptr;
  wxButton* color_set_buttons[5] = {};
  wxFont working_font;
  wxColour working_colors[5];

 private:
  void show_working_font();
  // Colours the sample of slot k from working_colors (the Select sample:
  // Normal text on the Select colour); with a font at construction only.
  void style_sample(int k, const wxFont* font);

  wxDECLARE_EVENT_TABLE();
};

class Preferences : public wxDialog {
 public:
  // tab: the page shown first (0 General Settings, 1 Font Settings).
  Preferences(wxWindow* parent, const char* title, int tab);

  void apply(wxCommandEvent& event);
  void close(wxCommandEvent& event);
  // True when a control differs from the stored preferences.
  bool has_changes() const;

  wxNotebook* pref_notebook = nullptr;
  GeneralTab* general_tab = nullptr;
  FontTab* font_tab = nullptr;

 private:
  void apply_controls();

  wxDECLARE_EVENT_TABLE();
};
