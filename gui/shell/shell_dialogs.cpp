/*
 * Puts the shell's notices and questions through one routine, message_box, converting the C
 * strings and choosing the buttons and icon for each kind of box. Answers come back as plain
 * values, except from the last function, which hands on the toolkit's own code. Apart from that
 * one, a null title is replaced by the product name from the global data.
 */
#include "gui/shell/shell_dialogs.h"

#include <wx/msgdlg.h>

#include "control/global_data.h"
#include "gui/shell/gui_text.h"
#include "gui/shell/message_box.h"

namespace {

wxString title_or_product(const char* title) {
  return to_wx(title ? title : global_data().product_name.c_str());
}

}  // namespace

void shell_halt(wxWindow* parent, const char* title, const char* text) {
  message_box(to_wx(text), title_or_product(title), wxOK | wxICON_ERROR, parent);
}

void shell_warn(wxWindow* parent, const char* title, const char* text) {
  message_box(to_wx(text), title_or_product(title), wxOK | wxICON_WARNING, parent);
}

void shell_askok(wxWindow* parent, const char* title, const char* text) {
  message_box(to_wx(text), title_or_product(title), wxOK | wxICON_INFORMATION, parent);
}

bool shell_askyesno(wxWindow* parent, const char* title, const char* text, bool yes_default) {
  // The toolkit preselects Yes in a yes/no box, so a flag is needed only when No is to be the
  // default.
  const long style = wxYES_NO | wxICON_QUESTION | wxCENTRE | (yes_default ? 0 : wxNO_DEFAULT);
  return message_box(to_wx(text), title_or_product(title), style, parent) == wxYES;
}

int shell_yesno3(wxWindow* parent, const char* title, const char* text, const char*, const char*,
                 const char*) {
  // A silent run answers 0: nothing is saved and nothing is refused.
  if (global_data().silent) return 0;
  const long style = wxYES_NO | wxCANCEL | wxICON_QUESTION | wxCENTRE;
  switch (message_box(to_wx(text), title_or_product(title), style, parent)) {
    case wxYES:
      return 1;
    case wxNO:
      return 2;
    // Cancel and any other result count as the third choice.
    default:
      return 3;
  }
}

int shell_message_box(const char* text, const char* caption, long style, wxWindow* parent) {
  return message_box(to_wx(text), to_wx(caption), style, parent);
}
