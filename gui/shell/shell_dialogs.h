// The boxes the shell asks and tells with, on the main thread: each goes
// through the program's message boxes, which keep the texts and captions
// and follow the silent switch.
#pragma once

class wxWindow;

// Error box with OK.
void shell_halt(wxWindow* parent, const char* title, const char* text);
// Warning box with OK.
void shell_warn(wxWindow* parent, const char* title, const char* text);
// Information box with OK.
void shell_askok(wxWindow* parent, const char* title, const char* text);
// Yes/no question; the default in a silent run.
bool shell_askyesno(wxWindow* parent, const char* title, const char* text, bool yes_default);
// Three buttons: 1, 2 or 3 for the button chosen; 0 in a silent run.
int shell_yesno3(wxWindow* parent, const char* title, const char* text, const char* first,
                 const char* second, const char* third);
// The toolkit's message box with caption and style.
int shell_message_box(const char* text, const char* caption, long style, wxWindow* parent);
