/*
 * Edits a script in a text control whose colours are computed here: the control asks through
 * style_evt, and restyle runs the tokenizer over the text and hands back one style per byte.
 * Loading replaces the text, clears the undo history and sets the save point, so that only later
 * edits count as changes. Files are written through a temporary file, so a failed write leaves the
 * old one in place. The font, popup menu and drop target maker are shared by all pages, and a page
 * takes its drop target when it is built.
 */
#include "gui/editor/edit_page.h"

#include <wx/convauto.h>
#include <wx/fdrepdlg.h>
#include <wx/file.h>
#include <wx/log.h>

#include <cstdio>
#include <string>

#include "base/log.h"
#include "base/trace.h"
#include "control/config.h"
#include "control/global_data.h"
#include "datafiles/export_support.h"
#include "gui/editor/dialog.h"

wxFont editor_font;
wxString editor_font_desc;
const wxColour errorcolour(255, 0, 0);

namespace {

wxMenu* (*g_popup_menu)() = nullptr;
wxDropTarget* (*g_drop_target)() = nullptr;

// The X11 colour of that name, as the toolkit knows it; its values when
// the toolkit's table lacks the name.
wxColour named_colour(const char* name, unsigned char r, unsigned char g, unsigned char b) {
  wxColour c(name);
  return c.IsOk() ? c : wxColour(r, g, b);
}

// Writes size bytes through a temporary file renamed over file.
bool write_replacing(const char* file, const char* data, size_t size) {
  export_support::OutputFile out;
  FILE* f = out.open(file, false);
  if (!f) return false;
  // A short write drops the temporary file, and the target keeps its old content.
  if (size > 0 && std::fwrite(data, 1, size, f) != size) {
    out.abandon();
    return false;
  }
  return out.commit();
}

}  // namespace

void get_editor_font(BString& face, int& points, int& weight, int& italic) {
  points = editor_font.GetPointSize();
  weight = editor_font.GetNumericWeight();
  italic = editor_font.GetStyle() == wxFONTSTYLE_ITALIC ? 1 : 0;
  face.assign_cstr(editor_font.GetFaceName().utf8_str());
}

void set_editor_font(const BString& face, int points, int weight, int italic) {
  // The setters need a valid font to start from. Fonts copy on write, so the toolkit's normal font
  // is not altered. A page takes up the new font when initialize next runs, as in loadfile.
  if (!editor_font.IsOk()) editor_font = *wxNORMAL_FONT;
  editor_font.SetPointSize(points);
  editor_font.SetNumericWeight(weight);
  editor_font.SetStyle(italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
  editor_font.SetFaceName(wxString::FromUTF8(face.c_str()));
}

void set_editor_popup_menu(wxMenu* (*build)()) { g_popup_menu = build; }
void set_editor_drop_target(wxDropTarget* (*make)()) { g_drop_target = make; }

bool expand_file_tabs(const char* file, int width) {
  if (width <= 0) return false;
  FILE* in = std::fopen(file, "rb");
  if (!in) return false;
  std::string out;
  bool ok = true;
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t n;
  while ((n = getline(&line, &capacity, in)) >= 0) {
    size_t length = static_cast<size_t>(n);
    // The newline is cut here and added again below, so a last line without one gains it.
    if (length > 0 && line[length - 1] == '\n') --length;
    size_t column = 0;
    for (size_t i = 0; i < length; ++i) {
      if (line[i] == '\t') {
        // Fills up to the next multiple of width, counted in bytes: with width 4, a tab at column
        // 2 becomes 2 spaces and one at column 4 becomes 4.
        const size_t spaces = static_cast<size_t>(width) - column % static_cast<size_t>(width);
        out.append(spaces, ' ');
        column += spaces;
      } else {
        out.push_back(line[i]);
        ++column;
      }
    }
    out.push_back('\n');
  }
  // getline returns -1 for a read error as well as at the end. Without this test a half-read text
  // would replace the whole file.
  if (std::ferror(in)) ok = false;
  std::free(line);
  std::fclose(in);
  return ok && write_replacing(file, out.data(), out.size());
}

EditPage::EditPage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxStyledTextCtrl(parent, id, pos, size, style, "stcwindow"), keywords(&edit_keywords()) {
  tokenizer.set_script_forms();
  initialize();
  // The window takes ownership of its drop target, so each page needs a new one from the maker.
  if (g_drop_target) SetDropTarget(g_drop_target());
  SetScrollWidthTracking(true);
  Bind(wxEVT_CONTEXT_MENU, &EditPage::contextmenu_evt, this);
  Bind(wxEVT_STC_STYLENEEDED, &EditPage::style_evt, this);
  Bind(wxEVT_STC_CHARADDED, &EditPage::charadded_evt, this);
  Bind(wxEVT_KEY_DOWN, &EditPage::key_evt, this);
  Bind(wxEVT_LEFT_DOWN, &EditPage::leftdown_evt, this);
  Bind(wxEVT_SIZE, &EditPage::size_evt, this);
  Bind(wxEVT_MENU, &EditPage::clear_evt, this, wxID_CLEAR);
  Bind(wxEVT_MENU, &EditPage::cut_evt, this, wxID_CUT);
  Bind(wxEVT_MENU, &EditPage::copy_evt, this, wxID_COPY);
  Bind(wxEVT_MENU, &EditPage::paste_evt, this, wxID_PASTE);
  Bind(wxEVT_MENU, &EditPage::selectall_evt, this, wxID_SELECTALL);
  Bind(wxEVT_MENU, &EditPage::redo_evt, this, wxID_REDO);
  Bind(wxEVT_MENU, &EditPage::undo_evt, this, wxID_UNDO);
  Bind(wxEVT_MENU, &EditPage::findreplace_evt, this, 1015);
}

EditPage::~EditPage() {
  KX_TRACE("~EditPage");
  close_find_dialog();
  SetDropTarget(nullptr);
}

void EditPage::contextmenu_evt(wxContextMenuEvent&) {
  if (!g_popup_menu) return;
  // Built afresh for each click and deleted below, once PopupMenu has returned with the menu
  // closed. The builder must therefore hand over a menu nobody else owns.
  wxMenu* menu = g_popup_menu();
  if (!menu) return;
  PopupMenu(menu, wxDefaultPosition);
  delete menu;
}

// Sets the control's whole appearance and runs again after every load, so changed preferences or a
// changed font take effect then.
void EditPage::initialize() {
  StyleClearAll();
  // The control has no lexer of its own in this mode and sends the style-needed event instead,
  // which style_evt answers.
  SetLexer(wxSTC_LEX_CONTAINER);
  const Config* prefs = global_data().preferences;
  if (prefs && prefs->custom_colors) {
    // The preferences hold red, green and blue for each target in this order, 15 values in all;
    // the keyword colour is at 3 to 5.
    wxColour* targets[5] = {&textcolour, &keywordcolour, &stringcolour, &commentcolour, &selectcolour};
    for (int i = 0; i < 5; ++i)
      *targets[i] = wxColour(prefs->colors[3 * i], prefs->colors[3 * i + 1], prefs->colors[3 * i + 2]);
  } else {
    textcolour = named_colour("black", 0, 0, 0);
    keywordcolour = named_colour("red3", 205, 0, 0);
    stringcolour = named_colour("mediumblue", 0, 0, 205);
    commentcolour = named_colour("darkgreen", 0, 100, 0);
    selectcolour = named_colour("grey75", 191, 191, 191);
  }
  SetViewEOL(false);
  SetIndentationGuides(0);
  SetEdgeMode(wxSTC_EDGE_NONE);
  SetViewWhiteSpace(wxSTC_WS_INVISIBLE);
  SetOvertype(false);
  SetReadOnly(false);
  SetWrapMode(wxSTC_WRAP_NONE);

  const wxFont font = editor_font.IsOk() ? editor_font : *wxNORMAL_FONT;
  StyleSetFont(wxSTC_STYLE_DEFAULT, font);
  StyleSetCharacterSet(wxSTC_STYLE_DEFAULT, 48);
  StyleSetForeground(wxSTC_STYLE_DEFAULT, *wxBLACK);
  StyleSetBackground(wxSTC_STYLE_DEFAULT, *wxWHITE);
  const wxColour dark_grey("DARK GREY");
  StyleSetForeground(wxSTC_STYLE_LINENUMBER, dark_grey);
  StyleSetBackground(wxSTC_STYLE_LINENUMBER, *wxWHITE);
  StyleSetForeground(wxSTC_STYLE_INDENTGUIDE, dark_grey);
  // StyleClearAll ran before the default style was set, so that style's font and background do not
  // spread by themselves and each text style is given them here.
  for (int s = 0; s <= 9; ++s) {
    StyleSetFont(s, font);
    StyleSetBackground(s, *wxWHITE);
  }
  StyleSetForeground(kStyleDefault, textcolour);
  StyleSetForeground(kStyleString, stringcolour);
  StyleSetForeground(kStyleKeyword, keywordcolour);
  for (int s = kStyleComment; s <= 9; ++s) StyleSetForeground(s, commentcolour);
  // Also ends a red error selection left from before.
  set_selection_colour(selectcolour);

  SetTabWidth(4);
  SetUseTabs(false);
  SetTabIndents(true);
  SetBackSpaceUnIndents(true);
  SetIndent(4);
  SetVisiblePolicy(wxSTC_VISIBLE_STRICT | wxSTC_VISIBLE_SLOP, 1);
  SetXCaretPolicy(wxSTC_CARET_SLOP | wxSTC_CARET_STRICT | wxSTC_CARET_EVEN, 1);
  SetYCaretPolicy(wxSTC_CARET_SLOP | wxSTC_CARET_STRICT | wxSTC_CARET_EVEN, 1);
  // Takes the Tab key from the control's own commands; key_evt inserts the tab itself.
  CmdKeyClear(WXK_TAB, 0);
  SetLayoutCache(wxSTC_CACHE_PAGE);
}

bool EditPage::loadfile(const BString& file) {
  // Rewrites the file on disk before it is read, so with a tab width set, opening a script can
  // change it. A failure here does not stop the load.
  if (global_data().tab_width > 0) expand_file_tabs(file.c_str(), global_data().tab_width);
  path = file;
  wxString text;
  bool read = false;
  {
    // The toolkit's own report would be a box that a silent run waits on;
    // the failure goes to the log and the callers report it.
    wxLogNull quiet;
    wxFile f;
    if (f.Open(wxString::FromUTF8(file.c_str()), wxFile::read)) read = f.ReadAll(&text, wxConvAuto());
  }
  if (!read) write_log("Cannot read %s\n", file.c_str());
  // A failed read empties the page rather than leaving the previous file's text under the new
  // path.
  SetText(read ? text : wxString());
  // Must follow SetText, or undo could bring back the text of the file shown before.
  EmptyUndoBuffer();
  initialize();
  SetSavePoint();
  load_failed_ = !read;
  return read;
}

bool EditPage::savefile(const BString& file) {
  const wxCharBuffer text = GetTextRaw();
  const bool written = write_replacing(file.c_str(), text.data(), text.length());
  // Set after a successful write only, so the text still counts as modified when saving fails.
  if (written) SetSavePoint();
  return written;
}

bool EditPage::backup(const BString& file) {
  const Config* prefs = global_data().preferences;
  if (!prefs || !prefs->auto_backup) return false;
  // The backup keeps the text as it was opened; an editor left empty by a
  // failed load has nothing to keep.
  if (load_failed_) return false;
  BString name;
  name.join(file.c_str(), ".bak");
  // Takes the text in the editor, not the file on disk, so this has to run before the first edit
  // for the backup to hold the opened text.
  const wxCharBuffer text = GetTextRaw();
  return write_replacing(name.c_str(), text.data(), text.length());
}

int EditPage::check_save() {
  if (!ismodified()) return 1;
  char message[1200];
  std::snprintf(message, sizeof message, "%s has been modified.\nDo you want to save the changes?",
                path.c_str());
  const int answer =
      Dialog::yesnodlg(this, global_data().product_name.c_str(), message, "Yes", "No", "Cancel", true);
  // Returns 1 to go on and 0 to stay. Cancel or closing the box stays, and so does a failed save,
  // which keeps the edits on screen. In a silent run yesnodlg gives 0, which falls through to 1
  // without saving.
  if (answer == 3) return 0;
  if (answer == 1) return savefile(path) ? 1 : 0;
  return 1;
}

void EditPage::mark_error_selection(int from, int to) {
  // The red lasts until the next key press or left click, whose handlers put the normal selection
  // colour back.
  set_selection_colour(errorcolour);
  SetSelection(from, to);
}

void EditPage::set_selection_colour(const wxColour& colour) {
  SetSelBackground(true, colour);
  shown_selectcolour = colour;
}

void EditPage::restyle() {
  const int length = GetLength();
  // An empty text has no bytes to style. The length counts bytes, as GetTextRaw does, so styles
  // and text line up one to one.
  if (length <= 0) return;
  const wxCharBuffer text = GetTextRaw();
  style_script_text(text.data(), length, tokenizer, *keywords, styles_);
  StartStyling(0);
  SetStyleBytes(length, styles_.data());
}

void EditPage::style_evt(wxStyledTextEvent&) { restyle(); }

void EditPage::charadded_evt(wxStyledTextEvent& event) {
  if (event.GetKey() != '\n') return;
  const int line = GetCurrentLine();
  if (line <= 0) return;
  // The newline is already in the text, so the line just left is the one above; its indentation is
  // copied to the new line.
  const int indent = GetLineIndentation(line - 1);
  if (indent == 0) return;
  SetLineIndentation(line, indent);
  // Moves the caret behind the indentation just inserted, where typing goes on.
  GotoPos(GetLineIndentPosition(line));
}

void EditPage::key_evt(wxKeyEvent& event) {
  set_selection_colour(selectcolour);
  if (event.GetKeyCode() != WXK_TAB) {
    // Skip hands the key on to the control; without it nothing could be typed.
    event.Skip();
    return;
  }
  long from = 0, to = 0;
  GetSelection(&from, &to);
  // A tab replaces the selection instead of indenting it: with 10 to 14 selected, those characters
  // go, the tab lands at 10 and the caret at 11.
  if (from != to) Remove(from, to);
  InsertText(from, "\t");
  SetSelection(from + 1, from + 1);
}

void EditPage::leftdown_evt(wxMouseEvent& event) {
  set_selection_colour(selectcolour);
  event.Skip();
}

void EditPage::size_evt(wxSizeEvent& event) {
  const int width = GetClientSize().GetWidth();
  // Brings the scroll range back to the visible width; width tracking, switched on in the
  // constructor, widens it again for longer lines.
  if (width > 0) SetScrollWidth(width);
  event.Skip();
}

void EditPage::clear_evt(wxCommandEvent&) {
  if (!GetReadOnly()) Clear();
}

void EditPage::cut_evt(wxCommandEvent&) {
  if (!GetReadOnly() && GetSelectionStart() != GetSelectionEnd()) Cut();
}

void EditPage::copy_evt(wxCommandEvent&) {
  if (GetSelectionStart() != GetSelectionEnd()) Copy();
}

void EditPage::paste_evt(wxCommandEvent&) {
  if (CanPaste()) Paste();
}

void EditPage::selectall_evt(wxCommandEvent&) { SetSelection(0, GetLength()); }

void EditPage::redo_evt(wxCommandEvent&) {
  if (CanRedo()) Redo();
}

void EditPage::undo_evt(wxCommandEvent&) {
  // Undo stops at the text as loaded, because loadfile empties the undo buffer.
  if (CanUndo()) Undo();
}
