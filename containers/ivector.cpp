#include "containers/ivector.h"

#include <atomic>

#include "base/rt_exception.h"

namespace {
// Set once by the equation analysis at start-up, read by any thread.
std::atomic<DofPrinter> registered_dof_printer{nullptr};
}  // namespace

void set_dof_printer(DofPrinter printer) {
  registered_dof_printer.store(printer);
}

DofPrinter dof_printer() {
  return registered_dof_printer.load();
}

void IVector::print_packed(FILE* file, const char* caption, int /*width*/, int per_row) const {
  // Decimal fields in place of the codes would read as valid output.
  DofPrinter printer = dof_printer();
  if (printer == nullptr)
    UNCLE("IVector::print_packed: no degree-of-freedom printer registered (set_dof_printer)");
  std::fprintf(file, "\n        %s\n", caption ? caption : "");
  for (int32_t k = 1; k <= len; k += per_row) {
    std::fprintf(file, "%5u | ", static_cast<unsigned>(k));
    const int32_t last = std::min<int64_t>(int64_t(k) + per_row - 1, len);
    for (int32_t i = k; i <= last; ++i) printer(file, static_cast<int>(data[i]));
    std::fputc('\n', file);
  }
}

int NVector::same_elements(const NVector& x) const {
  if (x.len != len) return 0;
  for (int32_t i = 1; i <= x.len; ++i)
    if (find(x.data[i]) == 0) return 0;
  return 1;
}

void BVector::and_mask(uint8_t m) {
  for (int32_t i = 1; i <= len; ++i) data[i] = static_cast<uint8_t>(data[i] & m);
}

void BVector::clear_mask(uint8_t m) {
  for (int32_t i = 1; i <= len; ++i) data[i] = static_cast<uint8_t>(data[i] & ~m);
}

void BVector::print_chars(FILE* file, const char* caption) const {
  std::fprintf(file, "\n        %s\n", caption ? caption : "");
  for (int32_t i = 1; i <= len; ++i) std::fputc(data[i], file);
  std::fputc('\n', file);
}

NVector face_list_nvectors[2];
LVector face_list_lvectors[2];

void static_vectors_cleanup() {
  face_list_lvectors[1].release();
  face_list_lvectors[0].release();
  face_list_nvectors[1].release();
  face_list_nvectors[0].release();
}

namespace {
// Defined after the vectors, so destroyed before them: the release happens
// through static_vectors_cleanup, in its order.
struct StaticVectorsAtExit {
  ~StaticVectorsAtExit() {
    try {
      static_vectors_cleanup();
    } catch (const RTException&) {
      // A refused release was already reported where it was raised.
    }
  }
} static_vectors_at_exit;
}  // namespace
