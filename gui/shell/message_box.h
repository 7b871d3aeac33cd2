// The message-box funnel: every box the window parts show with the
// toolkit's message box (a text, a caption, a style of buttons and icon)
// goes through message_box, never wxMessageBox itself. Texts and captions
// pass unchanged. Two things can answer in place of the user:
// - a silent run (-S): nothing is shown (the main window never is); the
//   box's default button answers and the caption and text go to the log;
// - a hook set by a test, which sees every box first.
// Main thread only.
#pragma once

#include <wx/string.h>

#include <functional>

class wxWindow;

struct MessageBoxRequest {
  wxString message;
  wxString caption;
  long style = 0;
  wxWindow* parent = nullptr;
};

// Shows the box and returns the toolkit's answer (wxOK, wxYES, wxNO,
// wxCANCEL), or the silent or hooked answer.
int message_box(const wxString& message, const wxString& caption, long style, wxWindow* parent = nullptr);

// What the box answers when it is not shown: its default button (wxYES for
// yes/no unless wxNO_DEFAULT, wxCANCEL with wxCANCEL_DEFAULT, else wxOK).
int message_box_default_answer(long style);

// A hook returns the answer, or 0 to let the box be shown. Null removes
// it.
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
void set_message_box_hook(MessageBoxHook hook);
