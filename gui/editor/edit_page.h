// EditPage: the text editor of a notebook tab (a script or any text file).
// It colours the script itself (edit_token.h), inserts a real Tab for the
// Tab key, carries the indentation on after Enter, and loads, saves and
// backs up its file without ever leaving a script half written.
#pragma once

#include <wx/colour.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/font.h>
#include <wx/stc/stc.h>
#include <wx/string.h>

#include <memory>
#include <vector>

#include "base/bstring.h"
#include "gui/editor/edit_token.h"

class FindReplaceDialog;
class wxFindReplaceData;

// The font of every editor (set at start-up or from the preferences) and
// its native description.
extern wxFont editor_font;
extern wxString editor_font_desc;
// The selection background that marks the item of a script error.
extern const wxColour errorcolour;

void get_editor_font(BString& face, int& points, int& weight, int& italic);

// What the program gives every editor: its popup menu (the main window's
// Edit menu, made anew for each popup and deleted after it) and its file
// drop target (files dropped on an editor open as dropped on the notebook).
// Set once at start-up; without them an editor has neither.
void set_editor_popup_menu(wxMenu* (*build)());
void set_editor_drop_target(wxDropTarget* (*make)());
void set_editor_font(const BString& face, int points, int weight, int italic);

class EditPage : public wxStyledTextCtrl {
 public:
  EditPage(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
           const wxSize& size = wxDefaultSize, long style = wxVSCROLL | wxBORDER_SUNKEN);
  ~EditPage() override;

  // Font, colours and settings (again after the preferences change).
  void initialize();
  // Loads the file (expanding its tabs on disk first under -U); false when
  // it could not be read, the editor then empty.
  bool loadfile(const BString& file);
  // Writes the whole text through a temporary file renamed over the path,
  // so a failed write leaves the old file as it was; marks the text saved
  // on success.
  bool savefile(const BString& file);
  bool save() { return savefile(path); }
  // file + ".bak" when AUTOBACKUP is on and the last load succeeded.
  bool backup(const BString& file);
  // 0: the user cancelled; else 1, or the result of saving.
  int check_save();
  bool ismodified() { return GetModify(); }
  // Selections shown in errorcolour until the next key or left click.
  void mark_error_selection(int from, int to);
  bool iskeyword(const char* name, int length) const { return keywords->iskeyword(name, length); }
  // Restyles the whole text.
  void restyle();

  const BString& file_path() const { return path; }
  const wxColour& selection_colour() const { return shown_selectcolour; }

  wxColour textcolour, keywordcolour, stringcolour, commentcolour, selectcolour;

  // ---- find and replace (find_replace.cpp) ----
  // Command 1015: opens this editor's find dialog, or closes it when open.
  void findreplace_evt(wxCommandEvent& event);
  // Searches from the selection (forward from its end, backward before
  // its start) with wxFR_* flags, and selects the match.
  bool find(const wxString& text, int flags);
  // find, remembering the match; "No More Matches." when there is none.
  void findnext(const wxString& text, int flags);
  // Replaces the selection only while it is still the last match.
  void replace(const wxString& text);
  void findreplace(const wxString& find_text, const wxString& replacement, int flags);
  // Replaces the selected match and every match after it (before it when
  // searching backward) that was in the text when the command began;
  // reports and returns their number.
  int OnReplaceAll(const wxString& find_text, const wxString& replacement, int flags);
  // The selection is still the match the last search found.
  bool has_match();
  FindReplaceDialog* find_dialog() const { return finddialog; }
  wxFindReplaceData* find_data() const { return finddata.get(); }
  // The dialog is going by itself (its Close button).
  void find_dialog_closed() { finddialog = nullptr; }
  // ---- end of find and replace ----

 private:
  void contextmenu_evt(wxContextMenuEvent& event);
  void style_evt(wxStyledTextEvent& event);
  void charadded_evt(wxStyledTextEvent& event);
  void key_evt(wxKeyEvent& event);
  void leftdown_evt(wxMouseEvent& event);
  void size_evt(wxSizeEvent& event);
  void clear_evt(wxCommandEvent& event);
  void cut_evt(wxCommandEvent& event);
  void copy_evt(wxCommandEvent& event);
  void paste_evt(wxCommandEvent& event);
  void selectall_evt(wxCommandEvent& event);
  void redo_evt(wxCommandEvent& event);
  void undo_evt(wxCommandEvent& event);
  void set_selection_colour(const wxColour& colour);

  BString path;
  EditToken tokenizer;
  const EditKeywords* keywords;
  std::vector<char> styles_;
  wxColour shown_selectcolour;
  bool load_failed_ = false;

  // ---- find and replace ----
  void close_find_dialog();
  void select_match(int from, int to);
  bool matched = false;
  int match_from = 0, match_to = 0;
  wxString match_text;
  FindReplaceDialog* finddialog = nullptr;
  std::unique_ptr<wxFindReplaceData> finddata;
};

// Expands the Tabs of the file on disk to spaces up to the next multiple of
// width. The new text goes to a work file made in the same folder and is
// renamed over the file in one step; on any failure the file is left as it
// was and false returned.
bool expand_file_tabs(const char* file, int width);
