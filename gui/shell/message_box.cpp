#include "gui/shell/message_box.h"

#include <wx/msgdlg.h>

#include "base/log.h"
#include "base/thread_context.h"
#include "control/global_data.h"

namespace {

MessageBoxHook& hook() {
  static MessageBoxHook h;
  return h;
}

}  // namespace

void set_message_box_hook(MessageBoxHook h) { hook() = std::move(h); }

int message_box_default_answer(long style) {
  if ((style & wxCANCEL) && (style & wxCANCEL_DEFAULT)) return wxCANCEL;
  if (style & wxYES_NO) return (style & wxNO_DEFAULT) ? wxNO : wxYES;
  return wxOK;
}

int message_box(const wxString& message, const wxString& caption, long style, wxWindow* parent) {
  check_gui_thread("message_box");
  if (hook()) {
    MessageBoxRequest request{message, caption, style, parent};
    if (int answer = hook()(request)) return answer;
  }
  if (global_data().silent) {
    // Nobody would see the box: the run goes on with its default, and the
    // text is kept in the log.
    write_log("%s: %s\n", static_cast<const char*>(caption.utf8_str()),
              static_cast<const char*>(message.utf8_str()));
    return message_box_default_answer(style);
  }
  return wxMessageBox(message, caption, style, parent);
}
