/*
 * Prints LMatrix tables in hexadecimal; the unsigned cast shows -1 as ffffffff.
 */
#include "containers/int_matrix.h"

void LMatrix::print_table_hex(FILE* f, const char* caption, int width, int block) const {
  print_table_with(f, caption, width + 1, block, [&](int32_t i, int32_t j) {
    std::fprintf(f, " %*x", width, static_cast<unsigned>((*this)(i, j)));
  });
}
