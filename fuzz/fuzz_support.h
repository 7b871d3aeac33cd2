// Shared parts of the fuzz targets: the one-time set-up (toolkit, quiet
// log), a scratch folder for the files a target writes, the script front
// end over a file, and the oracle for what a reader may raise.
//
// A target defines LLVMFuzzerTestOneInput; the same source links either
// with libFuzzer (the fuzz build) or with replay_main.cpp, which runs
// stored inputs once each (every build, under CTest).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class RTException;

namespace kx_fuzz {

// Toolkit initialised, log and debug output off. Idempotent.
void set_up();
// A folder of this process, made once, holding a FIFO "pipe" and a folder
// "sub" for inputs that name them; ends with "/".
const std::string& scratch_folder();
// Writes the bytes to path (created or truncated).
void write_file(const std::string& path, const uint8_t* data, size_t size);
// Reads the script at path with a fresh problem each time: the scanner
// alone to the end of the text (numbers checked; with long_line, the main
// file has a line too long for a string, which must stop it), then the
// syntax pass (every reduction whose action is not built lets its first
// value up), then the real parser. Script errors end a pass; any other
// failure aborts.
void parse_script(const std::string& path, bool long_line);
// True when a line of the text (ended by NUL, LF or CR; ^Z ends the text)
// is longer than a string holds.
bool has_line_too_long(const uint8_t* data, size_t size);
// Aborts unless e is what a reader of bad input may raise: a script error
// (category 100), the internal error of an action not in this build, or
// that of an action that only a job runs (the harness parses without one).
void check_exception(const RTException& e);

}  // namespace kx_fuzz
