// The size check of the whole-matrix operations and the debug file it
// writes to (internal to the solvers' sparse files).
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "solvers/sparse_matrix.h"

namespace sparse_checks {

// The calling thread's debug file, or null.
inline FILE* thread_debug_file() {
  ThreadContext* context = current_thread_context(-1);
  return context != nullptr ? context->debug_file : nullptr;
}

// The row count check of the whole-matrix sums: the operation's line (a
// format taking dest and src) to the debug file, then "MATRIX SIZE
// MISMATCH".
inline void check_rows(const char* line, int32_t dest, int32_t src) {
  if (dest == src) return;
  if (FILE* f = thread_debug_file()) {
    std::fprintf(f, line, dest, src);
    std::fflush(f);
  }
  throw RTException(kMatrixSizeMismatch, RTException::stop_exec);
}

}  // namespace sparse_checks
