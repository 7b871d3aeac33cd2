// Entry of every test program. Thread objects need the toolkit's base
// library initialised (no display), so it is set up before any test runs.
#include <gtest/gtest.h>
#include <wx/init.h>

#include <cstdio>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Never cleaned up: the toolkit's clean-up stops the threads still alive
  // by waiting for them to poll for it, and pools that tests keep for the
  // whole program never do; their threads simply end with the process.
  static wxInitializer* toolkit = new wxInitializer(argc, argv);
  if (!toolkit->IsOk()) {
    fputs("The toolkit's base library could not be initialised.\n", stderr);
    return 1;
  }
  return RUN_ALL_TESTS();
}
