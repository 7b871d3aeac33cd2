#include "fuzz/fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <wx/init.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/text_loc.h"
#include "base/thread_context.h"
#include "base/window_services.h"
#include "batch/batch_services.h"
#include "startup/engine_startup.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "equations/evaluator.h"
#include "expr/tree.h"
#include "script/pde_parser.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"
#include "script/pde_sym_table.h"
#include "script/tests/syntax_parser.h"

namespace kx_fuzz {

void set_up() {
  static bool done = false;
  if (done) return;
  done = true;
  static int argc = 1;
  static char name[] = "kx_fuzz";
  static char* argv[] = {name, nullptr};
  // Kept for the whole process, as in the test programs.
  static wxInitializer* toolkit = new wxInitializer(argc, argv);
  if (!toolkit->IsOk()) {
    std::fputs("The toolkit's base library could not be initialised.\n", stderr);
    std::abort();
  }
  set_log_file(nullptr, false);
  set_debug_file(nullptr);
  // The batch program's start-up registrations, so that the actions of a
  // parse meet the same engine as in a run; silent, so that no dialog waits
  // for an answer.
  static BatchServices services;
  set_window_services(&services);
  global_data().silent = 1;
  register_all_engine_parts();
}

namespace {

// Never freed: the exit handler that removes the folder runs after the
// static destructors.
const std::string* g_scratch = nullptr;

void remove_scratch_folder() {
  std::error_code ec;
  if (g_scratch) std::filesystem::remove_all(*g_scratch, ec);
}

}  // namespace

const std::string& scratch_folder() {
  if (g_scratch) return *g_scratch;
  char pattern[] = "/tmp/kx_fuzz_XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) std::abort();
  std::string f = std::string(made) + "/";
  mkfifo((f + "pipe").c_str(), 0600);
  mkdir((f + "sub").c_str(), 0700);
  g_scratch = new std::string(f);
  std::atexit(remove_scratch_folder);
  return *g_scratch;
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
}

void check_exception(const RTException& e) {
  const char* message = e.message() ? e.message() : "";
  // For triage: KX_FUZZ_VERBOSE=1 shows what each input raised.
  static const bool verbose = std::getenv("KX_FUZZ_VERBOSE") != nullptr;
  if (verbose) {
    const TextLoc* at = e.location();
    std::fprintf(stderr, "  raised %d: %s", e.category(), message);
    if (at)
      std::fprintf(stderr, " at %d:%d-%d:%d", at->start_line, at->start_column, at->end_line,
                   at->end_column);
    std::fputc('\n', stderr);
  }
  if (e.category() == RTException::stop_parse) return;
  if (e.category() == RTException::stop_exec &&
      std::strstr(message, "not available in this build") != nullptr)
    return;
  // BATCH lists and MINIMIZE/MAXIMIZE need the job that runs the script;
  // the harness parses without one.
  if (e.category() == RTException::stop_exec && std::strstr(message, "read by a job only") != nullptr)
    return;
  std::fprintf(stderr, "Unexpected RTException category %d: %s\n", e.category(), message);
  std::abort();
}

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "Scanner check failed: %s\n", what);
  std::abort();
}

// One parse of the script at path with a fresh problem object.
void parse_once(const std::string& path, bool syntax_only) {
  PDEData problem(nullptr, nullptr, "fuzz", scratch_folder().c_str(), 0, 0);
  problem.scopes.nest();
  // Implicit curves are traced through the problem's evaluator.
  BoundWorkspace bound(problem.handle);
  if (syntax_only) {
    // What the actions a syntax pass skips would have done: boundaries
    // seen, and the derivative operators the coordinate set-up enters, so
    // that whole scripts get past their first sections.
    for (const char* name : {"DX", "DY", "DZ", "DR", "DXX", "DYY", "DZZ", "DRR", "DT"})
      PDESymTable::add_operator(*problem.scopes.scope(1), name, TreeOp::deriv, 1, 0, 1, 0, 0,
                                SymKind::DifferentialOp);
  }
  auto data = std::make_unique<PDEParserData>(problem.handle);
  auto parser = std::make_unique<PDEParser>(data.get());
  SyntaxParser syntax(data.get());
  PDEParser* p = syntax_only ? static_cast<PDEParser*>(&syntax) : parser.get();
  data->parser = parser.get();
  try {
    if (data->initialize(BString(path.c_str()), nullptr)) {
      data->eof_check = 1;
      if (syntax_only) data->boundaries_seen = 1;
      p->parse();
    }
  } catch (const RTException& e) {
    check_exception(e);
  }
  // The records the scanner made for names no action took over.
  if (data->values.capacity() > 0)
    for (int i = 0; i <= data->values.capacity(); ++i) data->discard_unknown(data->values[i]);
}

// The scanner alone to the end of the text: numbers are never negative
// (the text has no signed literals) nor infinite, and a text whose main
// file has a line too long for a string is never read to its end without
// a word.
void scan_once(const std::string& path, bool long_line) {
  PDEData problem(nullptr, nullptr, "fuzz", scratch_folder().c_str(), 0, 0);
  problem.scopes.nest();
  auto data = std::make_unique<PDEParserData>(problem.handle);
  bool raised = false;
  try {
    if (data->initialize(BString(path.c_str()), nullptr)) {
      data->eof_check = 1;
      data->values.resize(4);
      for (;;) {
        data->discard_unknown(data->values[1]);
        const int terminal = data->readsymbol(1, false);
        const PDEParserValue& v = data->values[1];
        if (terminal == 3 && v.ival < 0) fail("a negative <integer>");
        if (terminal == 6 && !(std::isfinite(v.rval) && v.rval >= 0))
          fail("a negative or infinite <float>");
        if (terminal == 1) break;
      }
    }
  } catch (const RTException& e) {
    check_exception(e);
    raised = true;
  }
  if (data->values.capacity() > 0) data->discard_unknown(data->values[1]);
  if (long_line && !raised) fail("a line too long for a string was read without a word");
}

}  // namespace

bool has_line_too_long(const uint8_t* data, size_t size) {
  size_t run = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (b == 26) break;  // ^Z ends the text
    if (b == 0 || b == 10 || b == 13) {
      run = 0;
    } else if (++run > static_cast<size_t>(BString::kMaxLength)) {
      return true;
    }
  }
  return false;
}

void parse_script(const std::string& path, bool long_line) {
  scan_once(path, long_line);
  parse_once(path, true);
  parse_once(path, false);
}

}  // namespace kx_fuzz
