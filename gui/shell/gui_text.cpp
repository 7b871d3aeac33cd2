/*
 * Converts between byte strings and toolkit strings: by the locale for to_wx and from_wx, as UTF-8
 * for editor texts, with Latin-1 as the fallback on reading only.
 */
#include "gui/shell/gui_text.h"

#include <wx/strconv.h>

wxString to_wx(const char* text) {
  if (!text || !*text) return wxString();
  wxString wide(text, wxConvLibc);
  return wide;
}

std::string from_wx(const wxString& text) {
  if (text.empty()) return std::string();
  wxScopedCharBuffer bytes = text.mb_str(wxConvLibc);
  if (!bytes.data()) return std::string();
  return std::string(bytes.data(), bytes.length());
}

wxString text_from_file_bytes(const std::string& bytes) {
  if (bytes.empty()) return wxString();
  wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
  // The lone byte 0xE9 is not valid UTF-8, so FromUTF8 gives an empty string and Latin-1 reads it;
  // file_bytes_from_text writes it back as two bytes.
  if (text.empty()) text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
  return text;
}

std::string file_bytes_from_text(const wxString& text) {
  wxScopedCharBuffer bytes = text.utf8_str();
  return bytes.data() ? std::string(bytes.data(), bytes.length()) : std::string();
}
