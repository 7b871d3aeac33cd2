// FindReplaceDialog: the modeless find-and-replace dialog of one editor.
// The searching itself is the editor's (EditPage::find and its friends,
// in find_replace.cpp); the dialog only hands over its texts and options
// and keeps them in the editor's find data when it goes.
#pragma once

#include <wx/dialog.h>
#include <wx/fdrepdlg.h>

class EditPage;
class wxButton;
class wxCheckBox;
class wxTextCtrl;

// Button ids of the dialog ("Close" is wxID_CLOSE).
enum FindReplaceCommand : int {
  kFindNext = 1352,
  kFindReplace = 1383,
  kReplace = 1381,
  kReplaceAll = 1382,
};

class FindReplaceDialog : public wxDialog {
 public:
  FindReplaceDialog(EditPage* editor, wxFindReplaceData* data, const wxString& title);
  ~FindReplaceDialog() override;

  // The options as wxFR_DOWN | wxFR_WHOLEWORD | wxFR_MATCHCASE bits.
  int flags() const;
  // Copies the texts and options into the find data.
  void save();

  EditPage* editor;
  wxFindReplaceData* data;
  wxTextCtrl* findtext = nullptr;
  wxTextCtrl* replacetext = nullptr;
  wxCheckBox* wholeword = nullptr;
  wxCheckBox* matchcase = nullptr;
  wxCheckBox* backward = nullptr;
  wxButton* findnextbutton = nullptr;
  wxButton* replacebutton = nullptr;
  wxButton* findreplacebutton = nullptr;
  wxButton* replaceallbutton = nullptr;
  wxButton* closebutton = nullptr;

 private:
  void findnext_evt(wxCommandEvent& event);
  void replace_evt(wxCommandEvent& event);
  void findreplace_evt(wxCommandEvent& event);
  void replaceall_evt(wxCommandEvent& event);
  void close_evt(wxCommandEvent& event);

  wxDECLARE_EVENT_TABLE();
};
