// Small master-matrix fixtures of the solver tests: a mapped system with
// its unknowns given as (block, map row, coefficient), and dense reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "base/tests/log_capture.h"
#include "solvers/master_matrix.h"

struct Unknown {
  char block;
  int32_t row;
  int32_t col;
};

// Maps the unknowns in the order given (the mapping pass gives interior,
// boundary, globals, constraints) into field_rows x ncof plus extra rows.
inline void map_system(MasterMatrix& m, int32_t field_rows, int32_t ncof, int32_t extra_rows,
                       const std::vector<Unknown>& unknowns) {
  m.clear_map();
  m.size_map(field_rows, ncof, extra_rows);
  for (const Unknown& u : unknowns) {
    const char name[2] = {u.block, '\0'};
    m.map_unknown(name, u.row, u.col);
  }
  m.map_matrix();
}

// One variable with n interior coefficients 1..n.
inline void map_interior(MasterMatrix& m, int32_t n) {
  std::vector<Unknown> u;
  for (int32_t c = 1; c <= n; ++c) u.push_back({'I', 1, c});
  map_system(m, 1, n, 0, u);
}

inline std::vector<std::vector<double>> dense_of(const SparseMatrix& A) {
  std::vector<std::vector<double>> d(static_cast<size_t>(A.N), std::vector<double>(A.M, 0.0));
  for (int32_t i = 1; i <= A.N; ++i)
    for (int32_t p = 1; p <= A.row[i].len; ++p) {
      const int32_t j = A.row[i].index[p];
      if (j >= 1 && j <= A.M) d[i - 1][j - 1] = A.row[i].value[p];
    }
  return d;
}

inline int32_t stored_entries(const SparseMatrix& A) {
  int32_t n = 0;
  for (int32_t i = 1; i <= A.N; ++i) n += A.row[i].len;
  return n;
}

// The listing with the addresses of the row records blanked, which differ
// from run to run.
inline std::string without_addresses(const std::string& text) {
  return std::regex_replace(text, std::regex("@0x[0-9a-f]+|@\\(nil\\)"), "@");
}

// Runs body and returns the category and message of the RTException it
// raises (category 0 when none).
template <class F>
std::pair<int, std::string> raised(F&& body) {
  try {
    body();
  } catch (const RTException& e) {
    return {e.category(), e.message() ? e.message() : ""};
  }
  return {0, ""};
}

// The message of an execution error (category 1) starts with its text.
inline bool exec_error_is(const std::pair<int, std::string>& r, const std::string& text) {
  return r.first == RTException::stop_exec && r.second.rfind("Error: " + text + "\n", 0) == 0;
}
