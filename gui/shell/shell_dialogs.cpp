#include "gui/shell/shell_dialogs.h"

#include <wx/msgdlg.h>

#include "control/global_data.h"
#include "gui/shell/gui_text.h"

namespace {

const char* title_or_product(const char* title) {
  return title ? title : global_data().product_name.c_str();
}

bool silent() { return global_data().silent != 0; }

void ok_box(wxWindow* parent, const char* title, const char* text, long icon) {
  if (silent()) return;
  wxMessageDialog box(parent, to_wx(text), to_wx(title_or_product(title)), wxOK | icon);
  box.ShowModal();
}

}  // namespace

void shell_halt(wxWindow* parent, const char* title, const char* text) {
  ok_box(parent, title, text, wxICON_ERROR);
}

void shell_warn(wxWindow* parent, const char* title, const char* text) {
  ok_box(parent, title, text, wxICON_WARNING);
}

void shell_askok(wxWindow* parent, const char* title, const char* text) {
  ok_box(parent, title, text, wxICON_INFORMATION);
}

bool shell_askyesno(wxWindow* parent, const char* title, const char* text, bool yes_default) {
  if (silent()) return yes_default;
  wxMessageDialog box(parent, to_wx(text), to_wx(title_or_product(title)),
                      wxYES_NO | wxICON_QUESTION | (yes_default ? wxYES_DEFAULT : wxNO_DEFAULT));
  return box.ShowModal() == wxID_YES;
}

int shell_yesno3(wxWindow* parent, const char* title, const char* text, const char* first,
                 const char* second, const char* third) {
  if (silent()) return 0;
  wxMessageDialog box(parent, to_wx(text), to_wx(title_or_product(title)),
                      wxYES_NO | wxCANCEL | wxICON_QUESTION);
  box.SetYesNoCancelLabels(to_wx(first), to_wx(second), to_wx(third));
  switch (box.ShowModal()) {
    case wxID_YES: return 1;
    case wxID_NO: return 2;
    default: return 3;
  }
}

int shell_message_box(const char* text, const char* caption, long style, wxWindow* parent) {
  if (silent()) return wxOK;
  return wxMessageBox(to_wx(text), to_wx(caption), style, parent);
}
