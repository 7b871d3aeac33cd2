// A script through the scanner, the syntax pass and the real parser. The
// input is written as the main script; includes may name the scratch
// folder's FIFO "pipe", its folder "sub", or any path. Only script errors
// (and the internal errors of an action not in this build or of one that
// needs a job, which the harness does not run) may come out;
// the scanner's numbers are never negative, and a line too long for a
// string always stops the scan.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx_fuzz::set_up();
  const std::string path = kx_fuzz::scratch_folder() + "main.pde";
  kx_fuzz::write_file(path, data, size);
  kx_fuzz::parse_script(path, kx_fuzz::has_line_too_long(data, size));
  return 0;
}
