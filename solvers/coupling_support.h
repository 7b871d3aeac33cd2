// Small helpers the assembly files share (solvers/coupling*.cpp only).
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/thread_context.h"
#include "control/pde_data.h"
#include "expr/tree.h"
#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "expr/tree_vector.h"
#include "solvers/variable_list.h"

class Equation;
class Evaluator;
struct CouplingWork;

namespace coupling {

// The calling thread's debug file, or null.
inline FILE* thread_log() {
  ThreadContext* context = current_thread_context(-1);
  return context != nullptr ? context->debug_file : nullptr;
}

// A Jacobian tree that is absent or the literal zero couples nothing.
inline bool absent(const Tree* t) { return t == nullptr || t->op == TreeOp::realzero; }

// Tree [r][u] of a per-region table, null outside it.
inline const Tree* tree_at(const TreeVector2& table, int32_t r, int32_t u) {
  if (r < 1 || r > table.size()) return nullptr;
  const TreeVector& row = table[r];
  return u >= 1 && u <= row.size() ? row[u] : nullptr;
}

inline const Tree* tree_at(const TreeVector& list, int32_t u) {
  return u >= 1 && u <= list.size() ? list[u] : nullptr;
}

// Variable numbers above the field variables are the globals.
inline bool is_global(const PDEData& pd, int32_t v) {
  if (pd.variables && v >= 1 && v <= pd.variables->count()) return pd.variables->at(v)->global != 0;
  return v > pd.nvars;
}

// The 1-based position of v in the active-variable list, 0 when absent.
inline int32_t active_position(const PDEData& pd, int32_t v) {
  const int32_t a = pd.nactive < pd.active_vars.size() ? pd.nactive : pd.active_vars.size();
  for (int32_t j = 1; j <= a; ++j)
    if (pd.active_vars[j] == v) return j;
  return 0;
}

// Whether field variable v lives in region r; every variable lives
// everywhere while the activity table is not filled.
inline bool active_in(const PDEData& pd, int32_t v, int32_t r) {
  if (v < 1 || r < 1 || v > pd.varactive.I || r > pd.varactive.J) return pd.varactive.I == 0;
  return pd.varactive(v, r) == 1;
}

// Keeps an "IM" element block in the task's work (a copy of the block and
// its system rows and columns) for its load.
void defer_block(PDEData& pd, CouplingWork& work, const LVector& cofs, const DMatrix& block,
                 int32_t row, int32_t column, int slot);

// Keeps a "GM", "IG" or "KM" load (MasterMatrix::load_subvector with these
// arguments) in the task's work, replayed on the job thread after the
// cell loop.
void defer_vector(CouplingWork& work, const char* code, const LVector& cofs, const DVector& v,
                  int32_t first, int32_t second);

// The dominant eigenvalue of a square element block by power iteration:
// the value DMatrix::power_iteration gives with a zero random range and a
// unit start (alternating signs), bit for bit, without its calls and
// vector resizes on each step.
double dominant_eigenvalue(const DMatrix& m, double tol);

// The mesh-motion blocks of field equation q (variable v) in cell h, after
// its ordinary blocks (coupling_motion.cpp).
void motion_terms(PDEData& pd, int32_t h, int32_t v, const Equation& q, Evaluator& ev,
                  CouplingWork& work);

}  // namespace coupling
