// Texts between the program's byte strings and the toolkit's wide strings:
// the locale's multibyte conversion, a failed conversion giving the empty
// string. File texts for the editors: UTF-8, else Latin-1, so no file's
// text is lost to a conversion.
#pragma once

#include <wx/string.h>

#include <string>

wxString to_wx(const char* text);
std::string from_wx(const wxString& text);

wxString text_from_file_bytes(const std::string& bytes);
std::string file_bytes_from_text(const wxString& text);
