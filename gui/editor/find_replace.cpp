/*
 * Builds the find-and-replace dialog and does the searching and replacing behind it. A button
 * handler reads the dialog's texts and options and passes them to the EditPage, which searches its
 * own text from the current selection. findnext records the range and text of a match, and replace
 * acts only while has_match finds that record still true of the selection. The editor holds the
 * find data, so texts and options outlast a dialog.
 */
#include "gui/editor/find_replace.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <exception>
#include <vector>

#include "base/bstring.h"
#include "base/log.h"
#include "gui/editor/edit_page.h"
#include "gui/shell/message_box.h"

namespace {

void report(const wxString& text) {
  message_box(text, "Message", wxOK | wxCENTRE);
}

// The direction has no bit here: FindText searches backward when its start lies after its end, so
// the callers set it by the order of the positions.
int stc_flags(int flags) {
  int out = 0;
  if (flags & wxFR_WHOLEWORD) out |= wxSTC_FIND_WHOLEWORD;
  if (flags & wxFR_MATCHCASE) out |= wxSTC_FIND_MATCHCASE;
  return out;
}

}  // namespace

FindReplaceDialog::FindReplaceDialog(EditPage* owner, wxFindReplaceData* find_data,
                                     const wxString& title)
    : editor(owner), data(find_data) {
  // The editor is the parent window, so wxWidgets destroys an open dialog together with its
  // editor.
  Create(owner, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
         "dialog");
  const int find_flags = data->GetFlags();

  auto* left = new wxBoxSizer(wxVERTICAL);
  auto text_row = [&](const char* label, const wxString& value) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, label, wxDefaultPosition, wxSize(75, -1)), 0, wxALL,
             5);
    auto* text = new wxTextCtrl(this, wxID_ANY, value, wxDefaultPosition, wxSize(150, -1));
    row->Add(text, 0, wxALL, 5);
    left->Add(row, 0, wxALL, 5);
    return text;
  };
  findtext = text_row("Find text :", data->GetFindString());
  replacetext = text_row("Replace with :", data->GetReplaceString());

  auto* options = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, "Options : "), wxVERTICAL);
  auto option = [&](const char* label, bool ticked) {
    auto* box = new wxCheckBox(this, wxID_ANY, label);
    box->SetValue(ticked);
    options->Add(box, 0, wxALL, 5);
    return box;
  };
  wholeword = option("Whole words only", find_flags & wxFR_WHOLEWORD);
  matchcase = option("Case sensitive", find_flags & wxFR_MATCHCASE);
  // The box is the inverse of the stored bit: wxFR_DOWN set shows it unticked, and flags() turns
  // it back the same way.
  backward = option("Search Backward", !(find_flags & wxFR_DOWN));
  left->Add(options, 0, wxALL | wxEXPAND, 25);

  auto* right = new wxBoxSizer(wxVERTICAL);
  auto button = [&](int id, const char* label) {
    auto* b = new wxButton(this, id, label, wxDefaultPosition, wxSize(100, -1));
    right->Add(b, 0, wxALL, 5);
    return b;
  };
  findnextbutton = button(kFindNext, "Find Next");
  replacebutton = button(kReplace, "Replace");
  right->Add(0, 5, 0, wxALL, 5);
  findreplacebutton = button(kFindReplace, "Find->Replace");
  replaceallbutton = button(kReplaceAll, "Replace All");
  right->Add(0, 5, 0, wxALL, 5);
  closebutton = button(wxID_CLOSE, "Close");

  auto* columns = new wxBoxSizer(wxHORIZONTAL);
  columns->Add(left, 0, 0, 0);
  columns->Add(right, 0, 0, 0);
  SetSizerAndFit(columns);
}

FindReplaceDialog::~FindReplaceDialog() {
  save();
}

int FindReplaceDialog::flags() const {
  int out = 0;
  if (matchcase->GetValue()) out |= wxFR_MATCHCASE;
  if (wholeword->GetValue()) out |= wxFR_WHOLEWORD;
  if (!backward->GetValue()) out |= wxFR_DOWN;
  return out;
}

void FindReplaceDialog::save() {
  if (!data) return;
  data->SetFindString(findtext->GetValue());
  data->SetReplaceString(replacetext->GetValue());
  data->SetFlags(flags());
}

void FindReplaceDialog::findnext_evt(wxCommandEvent&) {
  editor->findnext(findtext->GetValue(), flags());
}

void FindReplaceDialog::replace_evt(wxCommandEvent&) {
  editor->replace(replacetext->GetValue());
}

void FindReplaceDialog::findreplace_evt(wxCommandEvent&) {
  editor->findreplace(findtext->GetValue(), replacetext->GetValue(), flags());
}

void FindReplaceDialog::replaceall_evt(wxCommandEvent&) {
  editor->OnReplaceAll(findtext->GetValue(), replacetext->GetValue(), flags());
}

void FindReplaceDialog::close_evt(wxCommandEvent&) {
  // The window goes later, at idle, possibly after its editor: keep the
  // texts now and let nothing be written into the data afterwards.
  save();
  data = nullptr;
  editor->find_dialog_closed();
  Destroy();
}

// ---- the editor's half ----

void EditPage::findreplace_evt(wxCommandEvent&) {
  if (finddialog) {
    close_find_dialog();
    return;
  }
  try {
    if (!finddata) {
      finddata = std::make_unique<wxFindReplaceData>();
      finddata->SetFlags(wxFR_DOWN);
    }
    BString folder, name, extension;
    split_path(path, folder, name, extension, '/');
    char title[1100];
    std::snprintf(title, sizeof title, "Find and Replace <%s>", name.c_str());
    finddialog = new FindReplaceDialog(this, finddata.get(), wxString::FromUTF8(title));
    finddialog->Show(true);
    // A match from before this dialog no longer counts, so Replace does nothing until a new search
    // has succeeded.
    matched = false;
  } catch (const std::exception&) {
    if (FILE* f = debug_file()) {
      std::fprintf(f, "Find_evt failure.  FindDLG=%p FindData=%p filename=%s\n",
                   static_cast<void*>(finddialog), static_cast<void*>(finddata.get()),
                   path.c_str());
    }
    matched = false;
    finddialog = nullptr;
  }
}

void EditPage::close_find_dialog() {
  if (!finddialog) return;
  FindReplaceDialog* dialog = finddialog;
  // Cleared before the delete, so nothing run during the destruction can reach the dialog through
  // the editor. finddata must still exist here because the destructor writes into it.
  finddialog = nullptr;
  delete dialog;  // its destructor keeps the texts and options
}

void EditPage::select_match(int from, int to) {
  SetCurrentPos(to);
  SetSelection(from, to);
  EnsureCaretVisible();
}

bool EditPage::find(const wxString& text, int flags) {
  if (text.empty()) return false;
  const int from = GetSelectionStart();
  const int to = GetSelectionEnd();
  // Backward the match must end at or before the selection's start, so the
  // selected match itself is never found again.
  const int start = (flags & wxFR_DOWN) ? to : from;
  // With 10..14 selected in a text of 100 bytes, forward covers 14 to 100 and backward 10 down to
  // 0.
  const int end = (flags & wxFR_DOWN) ? GetLength() : 0;
  int found_end = -1;
  const int at = FindText(start, end, text, stc_flags(flags), &found_end);
  if (at < 0 || found_end < at) return false;
  select_match(at, found_end);
  return true;
}

bool EditPage::has_match() {
  if (!matched) return false;
  // A selection made by hand since the search, or text typed over the
  // match, is not the match.
  if (GetSelectionStart() != match_from || GetSelectionEnd() != match_to ||
      GetSelectedText() != match_text)
    matched = false;
  // Once false, it stays false until findnext succeeds again, even if the old range is selected by
  // hand later.
  return matched;
}

void EditPage::findnext(const wxString& text, int flags) {
  matched = find(text, flags);
  if (matched) {
    match_from = GetSelectionStart();
    match_to = GetSelectionEnd();
    // The text is taken from the document and not from the search string, since a search for "abc"
    // that ignores case can select "ABC".
    match_text = GetSelectedText();
  } else {
    report("No More Matches.");
  }
}

void EditPage::replace(const wxString& text) {
  if (!has_match() || GetReadOnly()) return;
  const int from = GetSelectionStart();
  ReplaceSelection(text);
  // ReplaceSelection leaves the caret after the new text, so this selects the replacement. The
  // next search then starts beyond it, in either direction, and does not look inside it.
  SetSelection(from, GetCurrentPos());
  matched = false;
}

void EditPage::findreplace(const wxString& find_text, const wxString& replacement, int flags) {
  // The current selection is passed over: the next match is found and replaced in one step. When
  // there is none, findnext has cleared matched and replace does nothing.
  findnext(find_text, flags);
  replace(replacement);
}

int EditPage::OnReplaceAll(const wxString& find_text, const wxString& replacement, int flags) {
  // The matches are collected before anything changes: a replacement that
  // holds the find text can then never be found again, in either direction.
  std::vector<std::pair<int, int>> matches;
  // A read-only text takes no replacement; none is counted.
  if (!find_text.empty() && !GetReadOnly()) {
    const bool forward = flags & wxFR_DOWN;
    const int options = stc_flags(flags);
    const int from = GetSelectionStart();
    const int to = GetSelectionEnd();
    // The scan below starts beyond the selection, so a match already selected has to be added
    // first or it would be left out.
    if (has_match()) matches.emplace_back(from, to);
    int pos = forward ? to : from;
    const int length = GetLength();
    for (;;) {
      int found_end = -1;
      const int at = FindText(pos, forward ? length : 0, find_text, options, &found_end);
      // A negative position means no further match, and an empty match would not move pos on.
      if (at < 0 || found_end <= at) break;
      // Each search must move on; anything else would repeat for ever.
      if (forward ? at < pos : found_end > pos) break;
      matches.emplace_back(at, found_end);
      pos = forward ? found_end : at;
    }
  }
  const int count = static_cast<int>(matches.size());
  if (count > 0) {
    // Backward the matches come last first, so every position still holds
    // when its turn comes; forward they are done from the end for the same
    // reason, and the caret is left after the last one, as a search
    // replacing one by one would leave it.
    const bool forward = flags & wxFR_DOWN;
    // Positions in the control are byte offsets, so the length is counted in UTF-8 bytes and not
    // in characters.
    const int replacement_length = static_cast<int>(replacement.utf8_str().length());
    // shift sums the growth of the text over the replacements. Replacing "ab" by "xyz" in "ab ab"
    // from position 0 collects (0,2) and (3,5), does the second first, and ends with shift 2 and
    // the caret at 5 + 2 = 7, the end of "xyz xyz".
    int shift = 0;
    for (int i = count - 1; i >= 0; --i) {
      const auto& m = forward ? matches[i] : matches[count - 1 - i];
      SetTargetRange(m.first, m.second);
      ReplaceTarget(replacement);
      if (forward) shift += replacement_length - (m.second - m.first);
    }
    const auto& last = matches.back();
    // Backward, the last match is the lowest in the text and the changes above it do not move it,
    // so it needs no shift.
    const int caret = forward ? last.second + shift : last.first + replacement_length;
    SetSelection(caret, caret);
  }
  matched = false;
  char text[64];
  std::snprintf(text, sizeof text, "%d Matches replaced.", count);
  report(text);
  return count;
}

// clang-format off
wxBEGIN_EVENT_TABLE(FindReplaceDialog, wxDialog)
  EVT_BUTTON(kFindNext, FindReplaceDialog::findnext_evt)
  EVT_BUTTON(kReplace, FindReplaceDialog::replace_evt)
  EVT_BUTTON(kFindReplace, FindReplaceDialog::findreplace_evt)
  EVT_BUTTON(kReplaceAll, FindReplaceDialog::replaceall_evt)
  EVT_BUTTON(wxID_CLOSE, FindReplaceDialog::close_evt)
wxEND_EVENT_TABLE()
// clang-format on
