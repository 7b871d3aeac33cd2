// Kestrix8: the interactive program.
#include "base/program_entry.h"
#include "gui/shell/kestrix_app.h"

// The toolkit's factory of the application object.
wxIMPLEMENT_APP_NO_MAIN(Kestrix);

int main(int argc, char** argv) {
  const int status = program_entry(argc, argv);
  // A start-up that ends before the loop gives the toolkit's -1.
  return status < 0 ? 1 : status;
}
