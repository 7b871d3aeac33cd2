/*
 * Sets assertion and log behaviour first, so that it already holds while wxEntry starts up.
 */
#include "base/program_entry.h"

#include <wx/debug.h>
#include <wx/init.h>
#include <wx/log.h>

void program_entry_setup() {
  wxSetAssertHandler(nullptr);
  wxLog::SetLogLevel(wxLOG_Info);
}

int program_entry(int argc, char** argv) {
  program_entry_setup();
  return wxEntry(argc, argv);
}
