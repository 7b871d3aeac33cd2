// MasterMatrix: row and column scaling of the system (L A R y = L b,
// x = R y) from the two-digit scaling selector, the iterative equilibration
// of the interior block, and the operations that apply and undo them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "base/runtime_hooks.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "solvers/master_matrix.h"

namespace {

FILE* thread_debug() {
  ThreadContext* context = current_thread_context(-1);
  return context ? context->debug_file : nullptr;
}

// The per-variable factor of one selector digit. A variable whose diagonal
// measure is 0 stays unscaled by the rules that divide by it: an infinite
// factor would carry NaN into the whole solution.
double digit_factor(int digit, double p, double d, const char* illegal) {
  switch (digit) {
    case 0: return 1.0;
    case 1: return std::sqrt(p);
    case 2: return p;
    case 3: return d != 0 ? std::sqrt(p / std::fabs(d)) : 1.0;
    case 4: return d != 0 ? p / std::fabs(d) : 1.0;
    default: Exec_Error(illegal);
  }
}

double entry_or_zero(const DVector& v, int32_t i) { return i >= 1 && i <= v.len ? v[i] : 0.0; }

// The largest log2 |left[i] a_ij right[j]| over rows first..last of the
// field block, formed as the product's exponents alone (the entry itself
// may overflow); one result per worker.
struct RangeScan {
  const SparseMatrix* system;
  const DVector* left;
  const double* log_right;
  const uint8_t* right_usable;
  int32_t field;
  int right_shift;
  // Each entry's exponent alone (ilogb, no log2): the largest comes out
  // within [found, found + 1), enough to see that no shift is due.
  bool bound;
  std::vector<std::pair<bool, double>> found;
};

// ilogb of a finite nonzero a: the exponent field itself where a is
// normal (no library call on the scan's every entry), ilogb otherwise.
inline int exponent_of(double a) {
  uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  return field != 0 ? field - 1023 : std::ilogb(a);
}

void range_scan_worker(void* data, int first, int last, int worker, int) {
  auto* job = static_cast<RangeScan*>(data);
  bool any = false;
  double largest = 0;
  for (int32_t i = first; i <= last; ++i) {
    const LDVector& r = job->system->row[i];
    const double li = std::fabs((*job->left)[i]);
    if (li == 0 || !std::isfinite(li)) continue;
    const double log_left = li == 1.0 ? 0.0 : std::log2(li);
    if (job->bound) {
      bool seen = false;
      double row_largest = 0;
      for (int32_t q = 1; q <= r.len; ++q) {
        const int32_t j = r.index[q];
        if (j < 1 || j > job->field || !job->right_usable[j]) continue;
        const double a = std::fabs(r.value[q]);
        if (a == 0 || !std::isfinite(a)) continue;
        const double e = exponent_of(a) + job->log_right[j];
        if (!seen || e > row_largest) row_largest = e;
        seen = true;
      }
      if (!seen) continue;
      const double e = row_largest + log_left + job->right_shift;
      if (!any || e > largest) largest = e;
      any = true;
      continue;
    }
    for (int32_t q = 1; q <= r.len; ++q) {
      const int32_t j = r.index[q];
      if (j < 1 || j > job->field || !job->right_usable[j]) continue;
      const double a = std::fabs(r.value[q]);
      if (a == 0 || !std::isfinite(a)) continue;
      const double e = std::log2(a) + log_left + job->log_right[j] + job->right_shift;
      if (!any || e > largest) largest = e;
      any = true;
    }
  }
  job->found[static_cast<size_t>(worker)] = {any, largest};
}

}  // namespace

void MasterMatrix::scale_factors(const DVector& p, const DVector& q, const DVector& d, int32_t s) {
  KX_TRACE("MasterMatrix::scale_factors");
  scale_p.assign(p);
  scale_q.assign(q);
  scale_d.assign(d);
  scaled = s != 0 ? 1 : 0;
  left.resize(nt, -1);
  right.resize(nt, -1);

  const int32_t magnitude = s < 0 ? -s : s;
  const int right_digit = magnitude % 10;
  const int left_digit = (magnitude / 10) % 10;
  const int32_t rows = std::max(rowmap.size(), p.len);
  DVector lsI("lsI"), rsI("rsI");
  lsI.resize(rows, -1);
  rsI.resize(rows, -1);
  lsI.fill(1.0);
  rsI.fill(1.0);
  for (int32_t v = 1; v <= p.len; ++v) {
    const double dv = entry_or_zero(d, v);
    rsI[v] = digit_factor(right_digit, p[v], dv, "Illegal right scaling selector");
    lsI[v] = digit_factor(left_digit, p[v], dv, "Illegal left scaling selector");
    if (dv < 0) lsI[v] = -lsI[v];
  }
  auto factor = [&](const DVector& f, int32_t i) {
    const int32_t v = unknown_row[i];
    return v >= 1 && v <= f.len ? f[v] : 1.0;
  };

  bool unit = true;
  for (int32_t v = 1; v <= rows && unit; ++v) unit = lsI[v] == 1.0 && rsI[v] == 1.0;
  if (s < 0) {
    LiuEquilibration();
  } else if (unit) {
    // Every variable's factors are 1: no walk of the unknowns' rows (and
    // without unknowns no offset on vectors that may have no storage).
    if (ni > 0) {
      std::fill(left.data + 1, left.data + 1 + ni, 1.0);
      std::fill(right.data + 1, right.data + 1 + ni, 1.0);
    }
  } else {
    for (int32_t i = 1; i <= ni; ++i) {
      left[i] = factor(lsI, i);
      right[i] = factor(rsI, i);
    }
  }
  for (int32_t i = ni + 1; i <= nm; ++i) {
    left[i] = right[i] = factor(rsI, i);
    if (system.get_element(i, i) < 0) left[i] = -left[i];
  }
  for (int32_t i = nm + 1; i <= nm + ng; ++i) {
    double f = 1.0;
    if (scaled) {
      const double norm = std::sqrt(system.row_sum_squares(i, 0));
      const double m = std::sqrt(norm);
      if (m != 0) f = std::pow(10.0, -std::trunc(std::log10(m)));
    }
    left[i] = right[i] = f;
  }
  for (int32_t i = nm + ng + 1; i <= nt; ++i) {
    right[i] = 1.0;
    left[i] = -1.0;
  }
  keep_in_range(p, rsI);
}

void MasterMatrix::keep_in_range(const DVector& p, const DVector& rsI) {
  // The factors above follow the variables' ranges, so a legal range far
  // from 1 (1e-300, 1e299, a subnormal) gives a scaled system whose entries,
  // right side or solution leave the floating-point range. One power of two
  // on every right factor brings the largest scaled unknown near 1, and one
  // on every left factor the largest scaled entry: powers of two are exact,
  // so a system inside the window below is left as it was.
  constexpr int kWindow = 64;
  double largest_unknown = 0;
  for (int32_t v = 1; v <= p.len && v <= rsI.len; ++v) {
    const double r = rsI[v];
    if (r != 0 && std::isfinite(r) && p[v] > 0) largest_unknown = std::max(largest_unknown, p[v] / std::fabs(r));
  }
  int right_shift = 0;
  if (largest_unknown > 0 && std::isfinite(largest_unknown)) {
    const int e = std::ilogb(largest_unknown);
    if (e > kWindow || e < -kWindow) right_shift = e;
  }
  // Of the field block: the global and constraint rows follow rules of
  // their own, not the ranges. The logarithms of the factors once each, the
  // rows' largest on the pool (a maximum: the same whatever the split).
  const int32_t field = nm > 0 ? std::min(nm, nt) : nt;
  const int32_t rows = std::min(system.N, field);
  std::vector<double> log_right(static_cast<size_t>(std::max(field, 0)) + 1, 0.0);
  std::vector<uint8_t> right_usable(log_right.size(), 0);
  for (int32_t j = 1; j <= field && j <= right.len; ++j) {
    const double rj = std::fabs(right[j]);
    if (rj == 0 || !std::isfinite(rj)) continue;
    // Unit factors, the usual case, need no logarithm.
    log_right[static_cast<size_t>(j)] = rj == 1.0 ? 0.0 : std::log2(rj);
    right_usable[static_cast<size_t>(j)] = 1;
  }
  RangeScan scan{&system, &left, log_right.data(), right_usable.data(), field, right_shift,
                 true, {}};
  ServiceThreadVector* workers = pool ? *pool : nullptr;
  const bool pooled = workers && workers->count() >= 2 && rows >= kSparseThreadMinRows;
  bool any_entry = false;
  double largest_entry = 0;  // log2 of the largest scaled entry
  auto run_scan = [&] {
    scan.found.assign(static_cast<size_t>(pooled ? workers->count() : 0) + 1, {false, 0.0});
    if (pooled)
      workers->parallel_service(range_scan_worker, &scan, rows, "MasterMatrix::keep_in_range");
    else
      range_scan_worker(&scan, 1, rows, 0, 0);
    any_entry = false;
    largest_entry = 0;
    for (const auto& f : scan.found) {
      if (!f.first) continue;
      if (!any_entry || f.second > largest_entry) largest_entry = f.second;
      any_entry = true;
    }
  };
  run_scan();
  // A log2 of every entry costs more than the rest of the scaling: the
  // exponents' bound settles the usual case, where the largest scaled
  // entry is well inside the window (the margin covers the sums' rounding).
  constexpr double kMargin = 0.01;
  if (any_entry &&
      !(largest_entry > -kWindow - 0.5 + kMargin && largest_entry + 1 < kWindow + 0.5 - kMargin)) {
    scan.bound = false;
    run_scan();
  }
  int left_shift = 0;
  if (any_entry && !scan.bound) {
    const long e = std::lround(largest_entry);
    if (e > kWindow || e < -kWindow) left_shift = static_cast<int>(-e);
  }
  // No factor itself may leave the normal range (a subnormal range would
  // want a right factor below it and a left factor beyond the largest
  // double): the shifts stop short, leaving the scaled values small but
  // normal.
  auto clamp_shift = [&](const DVector& f, int shift) {
    // The exponent grows with the magnitude: those of the smallest and the
    // largest magnitude are the extremes.
    double smallest = 0, largest = 0;
    bool any = false;
    for (int32_t i = 1; i <= nt && i <= f.len; ++i) {
      const double a = std::fabs(f[i]);
      if (a == 0 || !std::isfinite(a)) continue;
      smallest = any ? std::min(smallest, a) : a;
      largest = any ? std::max(largest, a) : a;
      any = true;
    }
    if (!any) return 0;
    const int lo = std::ilogb(smallest), hi = std::ilogb(largest);
    constexpr int kLimit = 1000;
    return std::max(-kLimit - lo, std::min(kLimit - hi, shift));
  };
  right_shift = clamp_shift(right, right_shift);
  left_shift = clamp_shift(left, left_shift);
  if (right_shift == 0 && left_shift == 0) return;
  for (int32_t i = 1; i <= nt; ++i) {
    right[i] = std::ldexp(right[i], right_shift);
    left[i] = std::ldexp(left[i], left_shift);
  }
}

int32_t MasterMatrix::LiuEquilibration() {
  KX_TRACE("MasterMatrix::LiuEquilibration");
  equilibrated = 1;
  const int64_t start = clock_ms();
  system.ensure_column_map();
  if (left.len < nt) left.resize(nt, -1);
  if (right.len < nt) right.resize(nt, -1);
  for (int32_t j = 1; j <= ni; ++j) left[j] = right[j] = 1.0;

  FILE* log = thread_debug();
  int pass = 0;
  double dmx = 0;
  do {
    ++pass;
    dmx = 0;
    for (int32_t j = 1; j <= ni; ++j) {
      const double row_largest = system.row_max(j, 0, 1, ni);
      const double column_largest = system.column_max(j, 0, 1, ni);
      // An empty row or column stays unscaled: an infinite factor would
      // carry NaN into the whole solution, while the solve reports a
      // singular row.
      const double a = row_largest > 0 ? 1.0 / std::sqrt(row_largest) : 1.0;
      const double b = column_largest > 0 ? 1.0 / std::sqrt(column_largest) : 1.0;
      left[j] *= a;
      right[j] *= b;
      system.scale_row_range(j, 1, ni, a);
      system.scale_column_range(j, 1, ni, b);
      dmx = std::max(dmx, std::max(std::fabs(1 - a), std::fabs(1 - b)));
    }
    if (log)
      std::fprintf(log, "pass %d Dmx=%g  %d MS\n", pass, dmx, static_cast<int>(clock_ms() - start));
    system.progress_step(0, pass);
  } while (dmx > 0.001 && pass < 100);
  if (log) std::fprintf(log, "Equilibration Done %d Passes\n", pass);

  // The factors are applied by scale_matrix; the block gets its values back.
  for (int32_t j = 1; j <= ni; ++j) system.divide_row_range(j, 1, ni, left[j]);
  for (int32_t j = 1; j <= ni; ++j) system.divide_column_range(j, 1, ni, right[j]);
  for (int32_t j = 1; j <= ni; ++j) {
    const int32_t v = unknown_row[j];
    if (entry_or_zero(scale_d, v) < 0) left[j] = -left[j];
  }
  return ni;
}

namespace {

void require_factors(const DVector& f, int32_t nt) {
  if (f.len < nt) raise_vector_length_error(f.len, nt);
}

}  // namespace

void MasterMatrix::scale_matrix() {
  require_factors(left, nt);
  require_factors(right, nt);
  SparseMatrix::twosidedscalethread(system, left, right, nt, pool ? *pool : nullptr);
}

void MasterMatrix::rescale_matrix() {
  require_factors(left, nt);
  require_factors(right, nt);
  DVector inverse_left, inverse_right;
  inverse_left.reciprocal_of(left);
  inverse_right.reciprocal_of(right);
  for (int32_t i = 1; i <= system.N; ++i) {
    LDVector& r = system.row[i];
    for (int32_t p = 1; p <= r.len; ++p) {
      const int32_t j = r.index[p];
      if (j >= 1 && j <= nt) r.value[p] *= inverse_right[j];
    }
    for (int32_t p = 1; p <= r.len; ++p) r.value[p] *= inverse_left[i];
  }
}

void MasterMatrix::scale_rhs() {
  require_factors(left, nt);
  for (int32_t i = 1; i <= nt && i <= rhs.len; ++i) rhs[i] *= left[i];
}

void MasterMatrix::unscale_rhs() {
  require_factors(left, nt);
  for (int32_t i = 1; i <= nt && i <= rhs.len; ++i) rhs[i] /= left[i];
}

void MasterMatrix::unscale_solution() {
  require_factors(right, nt);
  for (int32_t i = 1; i <= nt && i <= u.len; ++i) u[i] *= right[i];
}
