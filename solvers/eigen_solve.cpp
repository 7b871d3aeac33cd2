// The eigenvalue driver: the modes of smallest magnitude of A y = lambda B y
// by subspace iteration, A the system matrix of the assembly and B what the
// residual applies to a mode with its second term off; each pass solves
// A z = B y for the subspace, projects both operators onto it, solves the
// small problem (real QZ, or complex) and expands the next subspace. The
// same error measure and regridding as the steady driver.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "base/bstring.h"
#include "base/log.h"
#include "base/rt_exception.h"
#include "base/signal_guard.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "containers/dmatrix.h"
#include "containers/lapack_bridge.h"
#include "containers/nested_vectors.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/run_drivers.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot_base.h"
#include "solvers/master_matrix.h"
#include "solvers/solution_set.h"
#include "solvers/status_rows.h"
#include "solvers/sparse_cg_strategy.h"
#include "solvers/variable_list.h"

namespace {

using Complex = std::complex<double>;

// Improves a set of q trial vectors until their eigenvalues settle, then measures the error and
// repeats on a refined mesh. eigen_driver holds both loops; within a pass it calls the solve,
// projection, small eigenproblem and expansion in that order, because each reads what the one
// before left in the shared EigenWork. The expanded vectors go back into the mode solution sets,
// from which the next pass builds its right-hand sides. The complex path packs real unknowns into
// complex vectors for the projection and unpacks them after the expansion.
FILE* debug_file() {
  ThreadContext* c = current_thread_context(-1);
  return c ? c->debug_file : nullptr;
}

// The work of one eigenvalue solve.
struct EigenWork {
  // The problem, its matrix and its mode list are only borrowed and must outlive this object.
  PDEData& p;
  MasterMatrix& m;
  SolutionSetList& modes;
  // The subspace size, set once by the driver and at least 1 from then on. It can exceed the
  // number of modes asked for; the extra vectors take part in every projection but not in the
  // convergence test.
  int32_t q = 0;
  bool complex_form = false;
  // The solutions of the current pass in the scaled unknowns of the matrix. They must stay
  // unchanged until the expansion has combined them.
  DVector2 Z{"Z"};
  // Used twice in a pass: the projection stores A times Z here, then the expansion overwrites it
  // with the new modes.
  DVector2 Y{"Y"};
  // The small problem of the pass.
  DMatrix Aq{"Aq"}, Bq{"Bq"}, vectors{"eigenvectors"};
  // Entry (i, j), counted from 1, is at (i - 1) * q + (j - 1), whereas the DMatrix members above
  // are indexed from 1 directly.
  std::vector<Complex> cAq, cBq, cvectors;  // q x q, row-major
  // This and the next two arrays have q + 1 entries with index 0 unused, in order of rising
  // magnitude.
  std::vector<Complex> evals;
  std::vector<double> emag;
  // On the real path 'R' marks a zero imaginary part, 'P' a positive and 'M' a negative one. The
  // complex path leaves every entry at 'R', so the letter says nothing there.
  std::vector<char> etype;
  // Complex maps: per complex variable its real and imaginary variables;
  // per (complex variable, mesh coefficient) the master unknowns.
  int32_t ncomplex = 0;
  int32_t meshdof = 0;
  std::vector<int32_t> re_of, im_of;            // 1-based by complex variable
  // With meshdof = 100, complex variable 2 at mesh coefficient 3 is entry 102. A zero entry means
  // that no master unknown belongs to it.
  std::vector<int32_t> re_unknown, im_unknown;  // (c - 1) * meshdof + n - 1
  std::vector<std::vector<Complex>> cY;
  DVector constraints{"constraints"};

  EigenWork(PDEData& problem, MasterMatrix& master, SolutionSetList& list)
      : p(problem), m(master), modes(list) {}

  SolutionSet& mode(int32_t k) { return modes[k]; }
};

// Numbers the complex variables, then turns the master's numbering of unknowns around so that a
// variable and coefficient lead to their unknowns. A variable that is no complex half counts as a
// complex one without imaginary part. For example, with variable 1 plain and variables 2 and 3 the
// halves of a pair, re_of holds 1 2 and im_of holds 0 3 from index 1, and ncomplex is 2.
void complex_remap(EigenWork& w) {
  PDEData& p = w.p;
  FILE* f = debug_file();
  const int32_t nv = p.nvars;
  std::vector<int32_t> real_to_complex(nv + 1, 0), imag_to_complex(nv + 1, 0);
  w.re_of.assign(1, 0);
  w.im_of.assign(1, 0);
  for (int32_t v = 1; v <= nv; ++v) {
    const VariableRecord* r =
        p.variables && v <= p.variables->count() ? p.variables->at(v) : nullptr;
    const char* name = v <= p.variable_names.length() ? p.variable_names[v].c_str() : "";
    if (f) std::fprintf(f, "Var %d %s ", v, name);
    if (!r || !r->complex_half) {
      if (f) std::fprintf(f, "Real\n");
      w.re_of.push_back(v);
      w.im_of.push_back(0);
      real_to_complex[v] = static_cast<int32_t>(w.re_of.size()) - 1;
      continue;
    }
    if (f) std::fprintf(f, "Complex RePart=%d ImPart=%d\n", r->real_half, r->imaginary_half);
    // Only the real half opens an entry. The imaginary half would otherwise count the same pair
    // twice.
    if (r->imaginary_half > 0) {
      w.re_of.push_back(v);
      w.im_of.push_back(r->imaginary_half);
      const int32_t c = static_cast<int32_t>(w.re_of.size()) - 1;
      real_to_complex[v] = c;
      if (r->imaginary_half <= nv) imag_to_complex[r->imaginary_half] = c;
    }
  }
  w.ncomplex = static_cast<int32_t>(w.re_of.size()) - 1;
  if (f) {
    auto list = [&](const char* title, const std::vector<int32_t>& v, size_t from) {
      std::fprintf(f, "%s:", title);
      for (size_t i = from; i < v.size(); ++i) std::fprintf(f, " %d", v[i]);
      std::fprintf(f, "\n");
    };
    list("Map Real var to Complex", real_to_complex, 1);
    list("Map Imag var to Complex", imag_to_complex, 1);
    list("Map Complex var to Real", w.re_of, 1);
    list("Map Complex var to Imag", w.im_of, 1);
  }
  w.meshdof = p.mesh ? p.mesh->meshdof : 0;
  if (f) std::fprintf(f, "Meshdof=%d, ncomplex=%d, nreal=%d\n", w.meshdof, w.ncomplex, 0);
  const size_t cells = static_cast<size_t>(w.ncomplex) * std::max(w.meshdof, 0);
  w.re_unknown.assign(cells, 0);
  w.im_unknown.assign(cells, 0);
  // The tables must be rebuilt for each mesh, since they hold positions in the current numbering
  // of the matrix. Unknowns outside the field variables or the mesh coefficients are passed over.
  for (int32_t u = 1; u <= w.m.offset_g; ++u) {
    int32_t v = 0, n = 0;
    w.m.unknown_of(u, v, n);
    if (v < 1 || v > nv || n < 1 || n > w.meshdof) continue;
    const VariableRecord* r =
        p.variables && v <= p.variables->count() ? p.variables->at(v) : nullptr;
    // Plain variables and real halves share the real table; what remains are imaginary halves,
    // found through the pair they belong to.
    if (!r || !r->complex_half || r->imaginary_half > 0) {
      const int32_t c = real_to_complex[v];
      if (c > 0) w.re_unknown[static_cast<size_t>(c - 1) * w.meshdof + n - 1] = u;
    } else if (r->real_half > 0) {
      const int32_t c = imag_to_complex[v];
      if (c > 0) w.im_unknown[static_cast<size_t>(c - 1) * w.meshdof + n - 1] = u;
    }
  }
}

// The output runs over the complex variables within each mesh coefficient, the lookup tables the
// other way round. With meshdof = 100 and ncomplex = 2, variable 2 at coefficient 3 is table entry
// 102 but output entry 5. complex_scatter relies on the same order.
void complex_extract(const EigenWork& w, std::vector<Complex>& out, const DVector& in) {
  out.assign(static_cast<size_t>(w.meshdof) * w.ncomplex, Complex(0, 0));
  for (int32_t n = 1; n <= w.meshdof; ++n) {
    for (int32_t c = 1; c <= w.ncomplex; ++c) {
      const size_t at = static_cast<size_t>(c - 1) * w.meshdof + n - 1;
      const int32_t ru = w.re_unknown[at];
      if (ru == 0) continue;
      const int32_t iu = w.im_unknown[at];
      out[static_cast<size_t>(n - 1) * w.ncomplex + c - 1] = Complex(in[ru], iu > 0 ? in[iu] : 0.0);
    }
  }
}

void complex_scatter(const EigenWork& w, DVector& out, const std::vector<Complex>& in) {
  out.resize(w.m.nt, -1);
  // On entry the vector may still hold the product A Z of this pass. Unknowns that the tables do
  // not reach, such as those above offset_g, must come out as zero.
  for (int32_t t = 1; t <= out.len; ++t) out[t] = 0;
  for (int32_t n = 1; n <= w.meshdof; ++n) {
    for (int32_t c = 1; c <= w.ncomplex; ++c) {
      const size_t at = static_cast<size_t>(c - 1) * w.meshdof + n - 1;
      const Complex z = in[static_cast<size_t>(n - 1) * w.ncomplex + c - 1];
      if (const int32_t ru = w.re_unknown[at]) out[ru] = z.real();
      if (const int32_t iu = w.im_unknown[at]) out[iu] = z.imag();
    }
  }
}

// Neither factor is conjugated, so the product of (i) with itself is -1, not 1. Both projected
// matrices are formed with this same product and have to stay consistent. The sum is kept in long
// double to lose less to rounding.
Complex cdot(const std::vector<Complex>& a, const std::vector<Complex>& b) {
  std::complex<long double> s = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    s += std::complex<long double>(a[i]) * std::complex<long double>(b[i]);
  return Complex(static_cast<double>(s.real()), static_cast<double>(s.imag()));
}

// Summed in long double, because the projected entries can come from long sums with much
// cancellation.
double rdot(const DVector& a, const DVector& b) {
  long double s = 0;
  for (int32_t i = 1; i <= std::min(a.len, b.len); ++i) s += static_cast<long double>(a[i]) * b[i];
  return static_cast<double>(s);
}

// One inverse-iteration step for every subspace vector.
void e_solve(EigenWork& w, Evaluator& ev) {
  PDEData& p = w.p;
  KX_TRACE_THREAD("Eigensol::e_solve", p.thread_slot);
  MasterMatrix& m = w.m;
  // Without a limit from the user it grows with the root of the system size: 10000 unknowns give
  // 100 + 2000 = 2100 iterations.
  const int32_t limit =
      p.iterate > 0 ? p.iterate : static_cast<int32_t>(std::sqrt(static_cast<double>(m.nt))) + 2000;
  if (p.strategies[0]) p.strategies[0]->set_limits(limit, p.overshoot * p.xerrlim, 0);
  // With this off, the residual built from a mode is B applied to it, which is the right-hand side
  // wanted here. The projection sets it again for the same reason.
  p.fullResidual = 0;
  LVector counts;
  for (int32_t k = 1; k <= w.q; ++k) {
    p.current_mode = k;
    SolutionSet& set = w.mode(k);
    // The evaluator and the fits must follow the mode: values fitted to the previous mode would
    // otherwise enter this one's right-hand side.
    ev.set_solution(&set, 0);
    if (p.formulas && p.formulas->fits) Fit::invalidate_fits(*p.formulas->fits, nullptr, 3);
    Fit::validate_fits(p.main_fits, ev, false);
    p.get_urange(set.values);
    // A nonlinear problem needs the matrix rebuilt for each mode; for a linear one the driver has
    // built it once for the mesh.
    if (p.nonlinear) p.build_matrix(&set, 0);
    p.build_residual(&set, true, true, 0);
    double rhs_norm = 0;
    for (int32_t i = 1; i <= std::min(m.nt, m.rhs.len); ++i) rhs_norm += m.rhs[i] * m.rhs[i];
    const int code = m.solve(false, 10);
    p.last_method = m.method;
    p.last_precon = m.precon;
    counts.push(m.last_iterations);
    {
      // Inside this block w is the product vector and hides the EigenWork. The residual is
      // recomputed as rhs - A u rather than taken from the solver's own estimate.
      DVector& w = m.product;
      m.system.mv(w, m.u);
      double r2 = 0;
      for (int32_t i = 1; i <= std::min(m.nt, std::min(w.len, m.rhs.len)); ++i)
        r2 += (m.rhs[i] - w[i]) * (m.rhs[i] - w[i]);
      // A failed mode solve ends the passes: the subspace holds garbage.
      if (p.judge_solve(m, code, std::sqrt(rhs_norm), std::sqrt(r2)) ==
          PDEData::SolveVerdict::failed) {
        p.set_failed = 1;
        // This leaves the loop over the modes, not the function: the iteration counts so far are
        // still recorded, and the driver tests set_failed before it projects anything.
        break;
      }
    }
    // The copy has to come before unscale_solution, because the projection multiplies Z by the
    // scaled matrix. The mode itself receives the unscaled values.
    w.Z[k].assign(m.u);
    m.unscale_solution();
    m.scatter_solution(set.values, set.gvalues, w.constraints, m.u);
    if (p.debug_count > 0 && p.getdbflag("PRINT") >= 2) {
      if (FILE* f = debug_file()) {
        std::fprintf(f, "SOLVED EIGU[%d]\n", k);
        set.print_values(f, "EIGU", 10);
      }
    }
    if (p.interrupt_code.load() > 104) break;
  }
  p.cg_counts.push(counts);
}

// Projects both operators: Aq(i, j) is Z_i times A Z_j, and Bq(i, j) is Z_i times B Z_j. The B
// part comes from a fresh residual of the mode that e_solve has just stored, so e_solve must have
// run first.
void real_subspace(EigenWork& w) {
  PDEData& p = w.p;
  MasterMatrix& m = w.m;
  p.fullResidual = 0;
  DVector r{"r"};
  for (int32_t j = 1; j <= w.q; ++j) {
    p.current_mode = j;
    p.build_residual(&w.mode(j), true, true, 0);
    r.assign(m.rhs);
    m.system.mv(w.Y[j], w.Z[j]);
    for (int32_t i = 1; i <= w.q; ++i) {
      w.Aq(i, j) = rdot(w.Z[i], w.Y[j]);
      w.Bq(i, j) = rdot(w.Z[i], r);
    }
  }
}

void complex_subspace(EigenWork& w) {
  PDEData& p = w.p;
  MasterMatrix& m = w.m;
  w.cY.assign(w.q + 1, {});
  // All vectors are packed before the main loop, since each column j needs every row vector i. The
  // packed copies are used again by complex_eigexpand.
  for (int32_t i = 1; i <= w.q; ++i) complex_extract(w, w.cY[i], w.Z[i]);
  p.fullResidual = 0;
  std::vector<Complex> ay, by;
  const size_t q = static_cast<size_t>(w.q);
  w.cAq.assign(q * q, Complex(0, 0));
  w.cBq.assign(q * q, Complex(0, 0));
  for (int32_t j = 1; j <= w.q; ++j) {
    p.current_mode = j;
    p.build_residual(&w.mode(j), true, true, 0);
    m.system.mv(w.Y[j], w.Z[j]);
    complex_extract(w, ay, w.Y[j]);
    complex_extract(w, by, m.rhs);
    for (int32_t i = 1; i <= w.q; ++i) {
      w.cAq[(i - 1) * q + (j - 1)] = cdot(w.cY[i], ay);
      w.cBq[(i - 1) * q + (j - 1)] = cdot(w.cY[i], by);
    }
  }
}

void swap_columns(DMatrix& v, int32_t a, int32_t b, int32_t rows) {
  for (int32_t r = 1; r <= rows; ++r) std::swap(v(r, a), v(r, b));
}

bool real_subeigs(EigenWork& w) {
  const int32_t q = w.q;
  DVector wr{"wr"}, wi{"wi"}, wd{"wd"};
  wr.resize(q, -1);
  wi.resize(q, -1);
  wd.resize(q, -1);
  int ierr = 0;
  w.Aq.rgg(w.Bq, wr, wi, wd, 1, w.vectors, ierr);
  if (ierr > 0) Exec_Error("RGG failure");
  w.emag.assign(q + 1, 0);
  w.etype.assign(q + 1, 'R');
  for (int32_t k = 1; k <= q; ++k) {
    // The solver returns each eigenvalue as a numerator and a denominator. A zero denominator has
    // no finite quotient, so the numerator is left as it is.
    if (wd[k] != 0) {
      wr[k] /= wd[k];
      wi[k] /= wd[k];
    }
    w.emag[k] = std::sqrt(wr[k] * wr[k] + wi[k] * wi[k]);
    w.etype[k] = wi[k] == 0 ? 'R' : wi[k] > 0 ? 'P' : 'M';
  }
  auto exchange = [&](int32_t i, int32_t j) {
    std::swap(wr[i], wr[j]);
    std::swap(wi[i], wi[j]);
    std::swap(w.emag[i], w.emag[j]);
    std::swap(w.etype[i], w.etype[j]);
    swap_columns(w.vectors, i, j, q);
  };
  // Smallest magnitude first, since the driver takes the leading entries as the wanted modes. The
  // vector columns move with their values.
  for (int32_t i = 1; i < q; ++i)
    for (int32_t j = i + 1; j <= q; ++j)
      if (w.emag[i] > w.emag[j]) exchange(i, j);
  // The sort can turn a conjugate pair around: magnitudes 5 (plus), 5 (minus), 3 become 3, 5
  // (minus), 5 (plus) when the first and last change places. This step puts the positive imaginary
  // part first again, with real parts compared to a relative 1e-9.
  for (int32_t i = 1; i < q; ++i) {
    if (wi[i] < 0 && wi[i + 1] > 0 && std::fabs(wr[i] - wr[i + 1]) < 1e-9 * std::fabs(wr[i]))
      exchange(i, i + 1);
  }
  w.evals.assign(q + 1, Complex(0, 0));
  for (int32_t k = 1; k <= q; ++k) w.evals[k] = Complex(wr[k], wi[k]);
  return true;
}

bool subeigs(EigenWork& w) {
  const int32_t q = w.q;
  std::vector<Complex> alpha(q), beta(q);
  w.cvectors.assign(static_cast<size_t>(q) * q, Complex(0, 0));
  // std::complex<double> is laid out as two adjacent doubles, which allows the casts. LAPACK
  // overwrites both input matrices, so complex_subspace has to fill them anew in each pass.
  const int info = lapack_zggev(
      kLapackRowMajor, q, reinterpret_cast<double*>(w.cAq.data()), q,
      reinterpret_cast<double*>(w.cBq.data()), q, reinterpret_cast<double*>(alpha.data()),
      reinterpret_cast<double*>(beta.data()), reinterpret_cast<double*>(w.cvectors.data()), q);
  if (info != 0) Exec_Error("ZGGEV failure");
  w.evals.assign(q + 1, Complex(0, 0));
  w.emag.assign(q + 1, 0);
  w.etype.assign(q + 1, 'R');
  for (int32_t k = 1; k <= q; ++k) {
    const Complex b = beta[k - 1];
    w.evals[k] = b == Complex(0, 0) ? alpha[k - 1] : alpha[k - 1] / b;
  }
  for (int32_t i = 1; i < q; ++i)
    for (int32_t j = i + 1; j <= q; ++j)
      if (std::abs(w.evals[j]) < std::abs(w.evals[i])) {
        std::swap(w.evals[i], w.evals[j]);
        // Eigenvector j is column j of a row-major array, so exchanging two vectors touches every
        // row.
        for (int32_t r = 0; r < q; ++r)
          std::swap(w.cvectors[static_cast<size_t>(r) * q + (i - 1)],
                    w.cvectors[static_cast<size_t>(r) * q + (j - 1)]);
      }
  for (int32_t k = 1; k <= q; ++k) w.emag[k] = std::abs(w.evals[k]);
  return true;
}

// The scaling back to the unknowns, the renormalisation and the store.
void finish_vector(EigenWork& w, int32_t j) {
  PDEData& p = w.p;
  MasterMatrix& m = w.m;
  DVector& y = w.Y[j];
  // The combination was formed from scaled solutions, so the column scaling is applied here,
  // before the size of the vector is measured.
  for (int32_t t = 1; t <= std::min(y.len, m.right.len); ++t) y[t] *= m.right[t];
  // Scales the vector so that its largest entry among the first ni unknowns equals the number of
  // field variables. With 3 fields and a largest entry of 0.5 the factor is 6 and the entry
  // becomes 3. The factor applies to the whole vector, which keeps its proportions; a zero vector
  // is left alone.
  if (p.renormalize) {
    double largest = 0;
    for (int32_t t = 1; t <= std::min(m.ni, y.len); ++t)
      largest = std::max(largest, std::fabs(y[t]));
    int32_t fields = 0;
    for (int32_t v = 1; v <= p.nvars; ++v) {
      const VariableRecord* r =
          p.variables && v <= p.variables->count() ? p.variables->at(v) : nullptr;
      if (!r || !r->global) ++fields;
    }
    if (largest > 0) {
      const double f = static_cast<double>(fields) / largest;
      for (int32_t t = 1; t <= y.len; ++t) y[t] *= f;
    }
  }
  SolutionSet& set = w.mode(j);
  m.scatter_solution(set.values, set.gvalues, w.constraints, y);
}

// New vector j is the sum of Z_i times vectors(i, j): a column (0.6, 0.8) gives 0.6 Z_1 + 0.8 Z_2.
// Z is only read, since every j needs all of it.
void real_eigexpand(EigenWork& w) {
  const int32_t T = w.m.nt;
  for (int32_t j = 1; j <= w.q; ++j) {
    DVector& y = w.Y[j];
    y.resize(T, -1);
    for (int32_t t = 1; t <= T; ++t) {
      long double s = 0;
      for (int32_t i = 1; i <= w.q; ++i) s += static_cast<long double>(w.Z[i][t]) * w.vectors(i, j);
      y[t] = static_cast<double>(s);
    }
  }
  for (int32_t j = 1; j <= w.q; ++j) finish_vector(w, j);
}

// The same combination as on the real path, made from the packed copies in cY and spread back over
// the real unknowns before the common finish.
void complex_eigexpand(EigenWork& w) {
  const size_t q = static_cast<size_t>(w.q);
  std::vector<Complex> x;
  for (int32_t j = 1; j <= w.q; ++j) {
    x.assign(w.cY[1].size(), Complex(0, 0));
    for (int32_t i = 1; i <= w.q; ++i) {
      const Complex c = w.cvectors[(i - 1) * q + (j - 1)];
      const std::vector<Complex>& yi = w.cY[i];
      for (size_t t = 0; t < x.size(); ++t) x[t] += yi[t] * c;
    }
    complex_scatter(w, w.Y[j], x);
  }
  for (int32_t j = 1; j <= w.q; ++j) finish_vector(w, j);
}

int32_t eigen_driver(PDEData& p, bool complex_form) {
  const char* who = complex_form ? "Eigensol::complex_eigen" : "Eigensol::real_eigen";
  KX_TRACE_THREAD(who, p.thread_slot);
  if (!p.master || !p.mesh || !p.eigenmodes || !p.equation_groups || !p.strategies[0])
    TRAP("Eigensol: the problem is not set up");
  // Not changed below. A failed solve or missing convergence is reported through set_failed, other
  // errors by exception.
  int32_t result = PDESolved;
  signal_guard(who, [&] {
    MasterMatrix& m = *p.master;
    SolutionSetList& list = *p.eigenmodes;
    EigenWork w(p, m, list);
    // With a subspace of 8 but only 6 solution sets, q is 6, and the number of tested modes is
    // capped at 6 as well.
    w.q = std::min(p.subspace, list.count);
    w.complex_form = complex_form;
    const int32_t modes = std::min(p.modes, w.q);
    if (w.q < 1 || modes < 1) TRAP("Eigensol: no subspace");
    w.Aq.Create(w.q, w.q, 0);
    w.Bq.Create(w.q, w.q, 0);
    w.vectors.Create(w.q, w.q, 0);
    ScopedEvaluator ev(p.mesh, &list[1], p.thread_slot, 0);
    try {
      p.strategies[0]->set_names(p.variable_names);
      p.grid_number = 0;
      p.grid_limit_now = p.gridlimit;
      int64_t interval = std::max(p.monitor_interval[0], p.monitor_interval[1]);
      int64_t last_monitors = GlobalData::clock_ms();
      if (p.eigenvalues_real.len < w.q) p.eigenvalues_real.resize(w.q, -1);
      if (p.eigenvalues_imag.len < w.q) p.eigenvalues_imag.resize(w.q, -1);
      int32_t r = 0;
      p.set_failed = 0;
      WindowServices& ws = window_services();
      JobRecord* const item = p.job ? p.job->item() : nullptr;
      const double target = p.errlim * p.overshoot;
      if (item) {
        ws.conv_status_start(item, 2, target);
        ws.error_status_start(item, 2, p.errlim, target);
      }
      do {
        ++p.grid_number;
        run_calls::eig_status(p);
        if (item) {
          ws.node_status_push(item, 0, p.mesh_nodes());
          ws.node_status_push(item, 1, p.mesh_cells());
          ws.node_status_sync(item);
          ws.conv_status_start(item, 2, target);
        }
        NVector vars, eqs;
        bool nonlinear_set = false;
        const int32_t first = p.field_groups.size() > 0 ? p.field_groups[1] : 1;
        if (first >= 1 && first <= p.equation_groups->count())
          p.equation_groups->group(first)->get_sets(vars, eqs, nonlinear_set);
        p.select_variables(vars, eqs);
        m.set_strategy(p.strategies[0]);
        p.map_active_coefficients();
        p.map_master();
        // Sizes from the matrix are read after the maps for this mesh are made, and again for each
        // mesh, as refinement changes the number of unknowns.
        w.constraints.resize(m.nk, -1);
        for (int32_t k = 1; k <= w.constraints.len; ++k) w.constraints[k] = 0;
        p.current_mode = 0;
        // A linear matrix does not depend on the mode, so one build serves all passes on this
        // mesh.
        if (!p.nonlinear) p.build_matrix(&list[1], 0);
        w.Z.Resize(w.q, -1);
        w.Y.Resize(w.q, -1);
        for (int32_t k = 1; k <= w.q; ++k) {
          w.Z[k].resize(m.nt, -1);
          w.Y[k].resize(m.nt, -1);
        }
        // Needs the numbering that map_master has just set up.
        if (complex_form) complex_remap(w);
        double err = 0;
        for (int32_t pass = 1;; ++pass) {
          p.cg_counts.Resize(0, -1);
          run_calls::eig_status(p);
          if (item && pass >= 2) {
            char title[40];
            std::snprintf(title, sizeof title, "log Convergence(%d)", pass);
            ws.status_plot_rename(item, WindowServices::kConvergencePlot, title);
          }
          p.console_tick();
          e_solve(w, *ev);
          // The projection must not run on a failed solve; the eigenvalues of the last good pass
          // stay as they are.
          if (p.set_failed) break;
          if (complex_form) {
            complex_subspace(w);
            subeigs(w);
            complex_eigexpand(w);
          } else {
            real_subspace(w);
            real_subeigs(w);
            real_eigexpand(w);
          }
          long double sum = 0;
          // Sums the squared relative change of each wanted eigenvalue since the previous pass. A
          // single mode going from 2.0 to 2.1 gives 0.01 / 4.41, an error of about 0.048; a
          // second, unchanged mode would bring the mean down to about 0.034.
          for (int32_t k = 1; k <= modes; ++k) {
            const Complex l = w.evals[k];
            const double dr = l.real() - p.eigenvalues_real[k];
            const double di = l.imag() - p.eigenvalues_imag[k];
            double d = dr * dr;
            if (complex_form || w.etype[k] != 'R') d += di * di;
            const double mag = complex_form ? std::abs(l) : w.emag[k];
            // An eigenvalue of zero magnitude is judged by its absolute change instead of dividing
            // by zero.
            if (mag != 0) d /= mag * mag;
            sum += d;
          }
          err = std::sqrt(static_cast<double>(sum / modes));
          if (item) {
            ws.status_plot_push(item, WindowServices::kConvergencePlot, 1, err);
            ws.status_plot_sync(item, WindowServices::kConvergencePlot);
          }
          p.show_times(p.elapsed_row, false);
          p.log_elapsed_time("");
          char line[96];
          std::snprintf(line, sizeof line, " Pass %d Lambda Err=%g ", pass, err);
          if (p.job && p.job->log_file) std::fputs(line, p.job->log_file);
          if (FILE* f = debug_file()) std::fprintf(f, " Pass %d Lambda Err=%g \n", pass, err);
          p.log_cg_counts("CG", p.cg_counts);
          if (p.job && p.job->log_file) {
            std::fputs("\n", p.job->log_file);
            if (log_flush_flag()) std::fflush(p.job->log_file);
          }
          // These become the old values of the next pass, so they may be replaced only after the
          // change has been measured.
          for (int32_t k = 1; k <= w.q; ++k) {
            p.eigenvalues_real[k] = w.evals[k].real();
            p.eigenvalues_imag[k] = !complex_form && w.etype[k] == 'R' ? 0.0 : w.evals[k].imag();
          }
          // The monitors wait ten times their own running time between
          // runs, unless BUSYMON asks for them after every pass.
          const int64_t now = GlobalData::clock_ms();
          if (p.busymon || now - last_monitors > interval) {
            run_calls::show_eig_monitors(p, p.monitor_list);
            const int64_t took = GlobalData::clock_ms() - now;
            // The interval never shrinks: a run of 300 ms makes it at least 3000 ms, and a quicker
            // one later leaves it there.
            interval = std::max(interval, 10 * took);
            last_monitors = GlobalData::clock_ms();
          }
          // Written as a negated condition so that an error that is not a number also ends the
          // loop, and the test below then reports it as not converged. With xerrlim = 0.001 the
          // passes stop below 0.0001. With eigiterate = 20, pass 21 is the last.
          if (!(err >= 0.1 * p.xerrlim && pass <= p.eigiterate && p.interrupt_code.load() < 104)) {
            if (!(err < 0.1 * p.xerrlim) && p.interrupt_code.load() < 104) {
              BString etext;
              etext.set_double(err);
              char text[200];
              std::snprintf(text, sizeof text,
                            "Eigenvalues did not converge: Lambda Err=%s after %d passes "
                            "(EIGITERATE)",
                            etext.c_str(), pass);
              p.report_solve_fault(text);
              p.set_failed = 1;
            }
            break;
          }
        }
        run_calls::show_eig_monitors(p, p.monitor_list);

        // A pass whose solves failed left no eigenvalues to measure by.
        const bool measured = static_cast<int32_t>(w.evals.size()) >= modes + 1;
        double e = 0;
        if (complex_form) p.complex_eigenvalues = 0;
        for (int32_t k = 1; measured && k <= modes; ++k) {
          p.current_mode = k;
          // Fits and plot grids kept from the previous mode are dropped before this one is
          // measured.
          if (p.formulas && p.formulas->fits) Fit::invalidate_fits(*p.formulas->fits, nullptr, 3);
          PlotBase::invalidate_ongrids(p.plot_bases);
          const double lambda = complex_form ? std::abs(w.evals[k]) : w.evals[k].real();
          // e is overwritten each time, so the result of the last mode is the one divided by the
          // root of the mode count below.
          e = p.measure_ss(list[k], k > 1, 0, lambda);
          // An imaginary part within rounding of zero does not count: for a real part of 5 it must
          // exceed 5e-9.
          if (complex_form && std::fabs(w.evals[k].imag()) > 1e-9 * std::fabs(w.evals[k].real()))
            p.complex_eigenvalues = 1;
        }
        CompMesh& mesh = *p.mesh;
        if (measured) {
          const double root = std::sqrt(static_cast<double>(modes));
          p.rms_error = e / root;
          // The cell measures are divided by the same root as the total, and before max_measure is
          // called, so that both errors are on one scale.
          for (int32_t c = 1; c <= mesh.ncells && c <= mesh.measure.len; ++c)
            if (mesh.cell_live(c)) mesh.measure[c] /= root;
          p.max_error = p.max_measure(mesh);
          if (p.resolve_list.size() > 0) p.resolve_error = p.resolve(*ev);
        }
        run_calls::eig_status(p);
        if (item) {
          ws.status_plot_push(item, WindowServices::kErrorPlot, 0, p.max_error);
          ws.status_plot_push(item, WindowServices::kErrorPlot, 1, p.rms_error);
          ws.status_plot_sync(item, WindowServices::kErrorPlot);
        }
        p.log_gridstep(p.mesh_nodes(), p.mesh_cells(), mesh.meshdof);
        // Zero ends the mesh loop unless split_check changes it. An interrupt code of 103 already
        // prevents a new mesh, while the passes on the current one go on until 104.
        r = 0;
        // The measure of modes that did not converge is no guide to refine by.
        if (p.regrid_allowed && !p.set_failed && p.interrupt_code.load() < 103) {
          r = p.split_check(*ev);
          // A new mesh needs new condition tables and coefficient maps.
          if (r > 0) {
            p.bcs_tabulated = 0;
            p.maps_built = 0;
          }
        }
        p.test_interrupt(p.thread_slot);
      } while (r > 0 && p.grid_number < p.grid_limit_now && p.interrupt_code.load() < 103);
      run_calls::eig_status(p);
      p.current_mode = 0;
      if (!complex_form) p.complex_eigenvalues = 0;
    } catch (...) {
      // The mode number must not stay set when an error leaves the driver, just as it is cleared
      // on the normal way out.
      p.current_mode = 0;
      throw;
    }
  });
  return result;
}

}  // namespace

int32_t PDEData::real_eigen() {
  return eigen_driver(*this, false);
}
int32_t PDEData::complex_eigen() {
  return eigen_driver(*this, true);
}

void PDEData::eig_status() {
  KX_TRACE_THREAD("Eigensol::eig_status", thread_slot);
  WindowServices& ws = window_services();
  // There are no status rows to draw in a batch run or without a job.
  if (ws.is_batch() || !job) return;
  StatusRows rows(*this);
  rows.real("RMS Error", rms_error);
  rows.real("Max Error", max_error);
  if (table_error_pending) rows.text("TABLE RANGE Error", "");
}
