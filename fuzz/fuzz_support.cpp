#include "fuzz/fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/log.h"
#include "base/rt_exception.h"
#include "control/pde_data.h"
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
  if (verbose) std::fprintf(stderr, "  raised %d: %s\n", e.category(), message);
  if (e.category() == RTException::stop_parse) return;
  if (e.category() == RTException::stop_exec &&
      std::strstr(message, "not available in this build") != nullptr)
    return;
  std::fprintf(stderr, "Unexpected RTException category %d: %s\n", e.category(), message);
  std::abort();
}

namespace {

// One parse of the script at path with a fresh problem object.
void parse_once(const std::string& path, bool syntax_only) {
  PDEData problem(nullptr, nullptr, "fuzz", scratch_folder().c_str(), 0, 0);
  problem.scopes.nest();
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

}  // namespace

void parse_script(const std::string& path) {
  parse_once(path, true);
  parse_once(path, false);
}

}  // namespace kx_fuzz
