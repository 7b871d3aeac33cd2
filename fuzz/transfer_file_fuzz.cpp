// The transfer-file reader on arbitrary text. The first byte picks the
// entry: even, the whole file (header check, then loading); odd, the data
// blocks alone after a header of two variables (a field item and a value),
// meshdof 1 to 64 and 1 to 4 materials taken from the byte. The only
// failure a file may cause is the transfer error (category 1, "Invalid
// Transfer File"); what is read must then be within its announced sizes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/log.h"
#include "base/rt_exception.h"
#include "datafiles/table_token.h"
#include "datafiles/transfer.h"

namespace {

bool allowed(const RTException& e) {
  if (e.category() != RTException::stop_exec || !e.message()) return false;
  return std::strncmp(e.message(), "Invalid Transfer File\n", 22) == 0;
}

void check(const Transfer& t) {
  if (t.nvars < 0 || t.meshdof < 0 || t.nmaterials < 0) std::abort();
  for (int32_t h = 1; h <= t.duplicates.size(); ++h) {
    const int32_t q = t.duplicates[h];
    if (q < 1 || q > t.meshdof) std::abort();
  }
  for (int32_t v = 1; v <= t.nvars; ++v)
    if (t.xdata.size() >= v && t.xdata[v].size() > t.meshdof) std::abort();
  const DVector2& scales = t.blocks.borderscales;
  if (scales.size() > t.blocks.bordernodes.size()) std::abort();
  for (int32_t q = 1; q <= t.meshdof && q <= 8; ++q)
    for (int32_t k = 0; k <= t.nmaterials && k <= 4; ++k) t.coefficient_value(1, q, k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    set_log_file(nullptr, false);
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto t = std::make_unique<Transfer>(nullptr);
  t->file_name.assign_cstr("fuzz.xfr");
  t->token = new TableToken;
  t->token->set_escape('#');
  t->token->text()->read_string(text.c_str());
  try {
    if ((mode & 1) == 0) {
      if (t->check_header()) t->load_transfer();
    } else {
      t->nvars = 2;
      t->isfieldvar.resize(2, 2);
      t->isfieldvar[1] = 1;
      t->gdata.resize(2, 2);
      t->xdata.Resize(2, 2);
      t->meshdof = 1 + (mode >> 1) % 64;
      t->nmaterials = 1 + (mode >> 7) * 3;
      t->read_blocks(t->get_numbered_name());
    }
  } catch (const RTException& e) {
    if (!allowed(e)) std::abort();
    return 0;
  }
  check(*t);
  return 0;
}
