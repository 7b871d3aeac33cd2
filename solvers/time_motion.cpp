// Moving meshes in the time driver: the mesh follows the mesh-position
// variables, the geometric change of a step limits its size, and a step
// that turns a cell over is refused. Also the re-evaluation of explicitly
// defined coefficients at the new time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "control/run_drivers.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "equations/finder.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "expr/tree.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/reconnect_hook.h"
#include "numerics/geometric_primitives.h"
#include "numerics/pnorm.h"
#include "plots/plot_base.h"
#include "solvers/basis.h"
#include "solvers/locator.h"
#include "solvers/solution_set.h"

namespace {

// Null when the thread has no context or its context has no debug file; the users here test the
// result before they write.
FILE* thread_debug() {
  ThreadContext* c = current_thread_context(-1);
  return c ? c->debug_file : nullptr;
}

// Returns a reference so that callers can assign through it. Any axis other than 1 or 2 means z.
double& coordinate(DPoint3& p, int axis) { return axis == 1 ? p.x : axis == 2 ? p.y : p.z; }

// The mover variable of coordinate axis (1-3), 0 for a fixed coordinate.
int32_t mover_of(const PDEData& p, int axis) {
  // An axis beyond the end of movevar counts as fixed, so the list may be shorter than three.
  return axis <= p.movevar.size() ? p.movevar[axis] : 0;
}

// Both indexes start at 1. A variable or coefficient outside its vector reads as 0.0, so callers
// need no range tests of their own.
double value_at(const DVector2& vectors, int32_t v, int32_t c) {
  if (v < 1 || v > vectors.size() || c < 1 || c > vectors[v].size()) return 0.0;
  return vectors[v][c];
}

// Doubled signed area of a triangle, six-fold signed volume of a
// tetrahedron, signed length of a segment.
double signed_measure(const CoreMesh& m, const DPoint3Vector& pos, int32_t cell) {
  // The sign follows the order of the corners, which is what turned_cell relies on. Corners (0,0),
  // (1,0), (0,1) give 1, twice the area 0.5; with the last two exchanged the result is -1. For a
  // tetrahedron it is the triple product of the three edges that leave corner 1.
  const DPoint3& a = pos[m.nodix(cell, 1)];
  const DPoint3& b = pos[m.nodix(cell, 2)];
  if (m.ndim == 1) return b.x - a.x;
  const DPoint3& c = pos[m.nodix(cell, 3)];
  if (m.ndim == 2) return (c.y - a.y) * (b.x - a.x) - (c.x - a.x) * (b.y - a.y);
  const DPoint3& d = pos[m.nodix(cell, 4)];
  const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
  const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
  const double wx = d.x - a.x, wy = d.y - a.y, wz = d.z - a.z;
  return ux * (vy * wz - vz * wy) - uy * (vx * wz - vz * wx) + uz * (vx * wy - vy * wx);
}

// The radius ratio of a cell's corners (circumradius over inradius).
double shape_ratio(const CoreMesh& m, const DPoint3Vector& pos, int32_t cell) {
  // Whatever is not 2D is taken as a tetrahedron with four corners, so 1D must not come here;
  // vol_change returns before it would.
  if (m.ndim == 2) {
    DCircle c;
    const DPoint3& a = pos[m.nodix(cell, 1)];
    const DPoint3& b = pos[m.nodix(cell, 2)];
    const DPoint3& d = pos[m.nodix(cell, 3)];
    c.compute2(DPoint2{a.x, a.y}, DPoint2{b.x, b.y}, DPoint2{d.x, d.y});
    return c.ratio;
  }
  DSphere s;
  s.compute(pos[m.nodix(cell, 1)], pos[m.nodix(cell, 2)], pos[m.nodix(cell, 3)],
            pos[m.nodix(cell, 4)]);
  return s.ratio;
}

// |sqrt(q) - 1|, or 1 (a turned cell) when q is not a positive number.
double root_change(double q) {
  // Written as !(q > 0) so that a NaN is caught too. Both 1.21 and 0.81 give 0.1; an infinite q,
  // as from a cell shrunk to nothing, gives 1.
  if (!(q > 0) || !std::isfinite(q)) return 1.0;
  return std::fabs(std::sqrt(q) - 1.0);
}

}  // namespace

// Copies the mover variables into the mesh: the value at a node becomes its coordinate and the
// time derivative its velocity. nodecoflist[1] leads from the node to its coefficient. Axes
// without a mover, and nodes without a coefficient, keep what they have. Bounds, finder and plot
// meshes are left to move_mesh_to.
void PDEData::move_nodes(const DVector2& values, const DVector2& derivatives) {
  KX_TRACE_THREAD("TimeSolve::move_nodes", thread_slot);
  if (!mesh) return;
  CompMesh& m = *mesh;
  if (m.nodecoflist.size() < 1) return;
  const LVector& cofs = m.nodecoflist[1];
  if (m.nodevel.size() < m.nnodes) m.nodevel.resize(m.nnodes, std::max(m.nnodes, m.maxnodes));
  for (int32_t n = 1; n <= std::min(m.nnodes, cofs.size()); ++n) {
    const int32_t c = cofs[n];
    if (c < 1) continue;
    for (int axis = 1; axis <= 3; ++axis) {
      const int32_t v = mover_of(*this, axis);
      if (v == 0) continue;
      coordinate(m.pos[n], axis) = value_at(values, v, c);
      coordinate(m.nodevel[n], axis) = value_at(derivatives, v, c);
    }
  }
  // Curved-cell data: the midpoint displacement of curved sides (legs).
  if (m.ndim >= 2 && m.bulge.size() > 0) {
    // In 2D the bulge belongs to sides, otherwise to legs; the count, coefficient table and flags
    // must all come from the same kind, since e indexes all of them.
    const bool sides = m.ndim == 2;
    const int32_t count = std::min(sides ? m.nsides : m.nlegs, m.bulge.size());
    const LVector2& table = sides ? m.sidecoflist : m.legcoflist;
    const BVector& flags = sides ? m.sideflags : m.legflags;
    for (int32_t e = 1; e <= count; ++e) {
      const int32_t c = table.size() >= 1 && e <= table[1].size() ? table[1][e] : 0;
      const bool curved = e <= flags.size() && (flags[e] & 0x40) != 0;
      for (int axis = 1; axis <= 3; ++axis) {
        const int32_t v = mover_of(*this, axis);
        if (v == 0) continue;
        // Writing 0.0 for a side that is not curved or has no coefficient clears a displacement
        // left from an earlier position.
        coordinate(m.bulge[e], axis) = curved && c >= 1 ? value_at(values, v, c) : 0.0;
      }
    }
  }
  // Raised after positions, velocities and bulges are all written, so the new stamp stands for the
  // complete move.
  ++m.changestamp;
}

// Puts the mesh at the positions held in one time level. The nodes go first because the bounds are
// computed from them; the finder and the plot meshes are then dropped, as they were built on the
// old positions. controlstep and startup use it to bring the mesh back before a step is repeated.
void PDEData::move_mesh_to(const SolutionSet& set) {
  if (!mesh) return;
  move_nodes(set.values, set.derivatives);
  mesh->compute_bounds();
  if (mesh->finder) mesh->finder->clear();
  PlotBase::invalidate_plotmeshes(plot_bases);
}

// Uses the same node-to-coefficient path as move_nodes but writes to out and leaves the mesh
// alone. The copy of the present positions comes first, so fixed axes and nodes without a
// coefficient have a value as well. The mesh must exist: it is dereferenced without a test.
void PDEData::positions_of(const SolutionSet& set, DPoint3Vector& out) const {
  const CompMesh& m = *mesh;
  out.resize(m.nnodes, m.nnodes);
  for (int32_t n = 1; n <= m.nnodes; ++n) out[n] = m.pos[n];
  if (m.nodecoflist.size() < 1) return;
  const LVector& cofs = m.nodecoflist[1];
  for (int32_t n = 1; n <= std::min(m.nnodes, cofs.size()); ++n) {
    const int32_t c = cofs[n];
    if (c < 1) continue;
    for (int axis = 1; axis <= 3; ++axis) {
      const int32_t v = mover_of(*this, axis);
      if (v != 0) coordinate(out[n], axis) = value_at(set.values, v, c);
    }
  }
}

// Returns the first live cell whose measure changed sign or collapsed between the two sets of
// positions, and 0 when there is none or when either set is shorter than the node count.
int32_t PDEData::turned_cell(const DPoint3Vector& before, const DPoint3Vector& after) const {
  if (!mesh) return 0;
  const CompMesh& m = *mesh;
  if (before.size() < m.nnodes || after.size() < m.nnodes) return 0;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    const double a = signed_measure(m, before, c), b = signed_measure(m, after, c);
    // A cell flat before the step cannot be judged by its sign.
    if (a == 0) continue;
    // A product that is not positive covers a changed sign, a cell that became flat and a NaN.
    // Measures 1 and -0.2 give -0.2, so the cell is returned; 1 and 0.2 pass.
    if (!(a * b > 0)) return c;
  }
  return 0;
}

// Predicts the mesh after another deltat at the given velocities and compares each live cell
// before and after. The result is scaled so that a change equal to its limit gives errlim, which
// lets the caller treat it like any other time error. cell and kind tell where it arose: 'x' for
// volume, 's' for skew.
double PDEData::vol_change(const DPoint3Vector& positions, const DPoint3Vector& velocities,
                           int32_t& cell, char& kind) {
  KX_TRACE_THREAD("TimeSolve::vol_change", thread_slot);
  cell = 0;
  kind = 'x';
  if (!mesh) return 0;
  const CompMesh& m = *mesh;
  const double dt = deltat;
  // A limit that is zero or negative counts as not given and takes the default, which also keeps
  // the divisions below away from zero.
  const double vchange = volchange > 0 ? volchange : 0.3;
  const double schange = skewchange > 0 ? skewchange : 1.0;
  DPoint3Vector moved;
  moved.resize(m.nnodes, m.nnodes);
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    const DPoint3& p = positions[n];
    const DPoint3 v = n <= velocities.size() ? velocities[n] : DPoint3{0, 0, 0};
    moved[n] = DPoint3{p.x + dt * v.x, p.y + dt * v.y, p.z + dt * v.z};
  }
  if (m.ndim == 1) {
    // enorm is clamped to 0-4, so the exponent of the norm is 1, 2, 4, 8 or 16.
    PNorm norm(1 << std::max(0, std::min(enorm, 4)));
    for (int32_t c = 1; c <= m.ncells; ++c) {
      if (!m.cell_live(c)) continue;
      const double L = signed_measure(m, positions, c), Ln = signed_measure(m, moved, c);
      // Shrinking weighs more than growing. A length going from 1 to 0.8 gives max(1.5, 0.8) and a
      // change of 0.5, while 1 to 1.2 gives max(0.667, 1.2) and a change of 0.2.
      const double r = std::max(2 * L / Ln - 1, Ln / L);
      const double e = std::fabs(1 - r);
      if (e > 1e-6) norm.add(c, 0, e);
    }
    cell = norm.where_i;
    return norm.result() * errlim / vchange;
  }
  double Uv = 0, Us = 0;
  int32_t cv = 0, cs = 0;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    const double Ao = signed_measure(m, positions, c), An = signed_measure(m, moved, c);
    // For a cell halved from 1 to 0.5 the triangle form gives max(2.2, 0.5), a change of about
    // 0.48, and the tetrahedron form max(3, 0.5), a change of about 0.73. In a cell that turns
    // over both terms are negative, and the change is set to 1.
    const double r = m.ndim == 2 ? std::max(1.1 * Ao / An, An / Ao)
                                 : std::max(2 * Ao / An - 1, An / Ao);
    const double u = r < 0 ? 1.0 : root_change(r);
    const double so = shape_ratio(m, positions, c), sn = shape_ratio(m, moved, c);
    const double k = m.ndim == 2 ? root_change(sn / so) : root_change(so / sn);
    // Ties keep the first cell.
    if (cv == 0 || u > Uv) {
      Uv = u;
      cv = c;
    }
    if (cs == 0 || k > Us) {
      Us = k;
      cs = c;
    }
  }
  // With the default limit 0.3, a largest volume change of 0.15 gives half of errlim.
  const double X = Uv / vchange * errlim;
  const double S = Us / schange * errlim;
  // Skew is reported if it is strictly the larger; on a tie the volume change is named.
  if (S > X) {
    cell = cs;
    kind = 's';
    return S;
  }
  cell = cv;
  return X;
}

// Debug print for one tetrahedron, with its nodes and the volume before (VN) and after (VP)
// another deltat. The formula repeats the 3D one in vol_change, so a change to either belongs in
// both.
void PDEData::dberrvol3(int32_t cell) {
  FILE* f = thread_debug();
  if (!f || !mesh || mesh->ndim != 3 || cell < 1 || cell > mesh->ncells) return;
  CompMesh& m = *mesh;
  std::fprintf(f, "VOL CHANGE CELL %d REGION %d\n", cell, m.cellreg[cell]);
  m.print_cell(f, cell);
  std::fputs("NODES \n", f);
  for (int k = 1; k <= 4; ++k) m.print_node(f, m.nodix(cell, k));
  DPoint3Vector moved;
  moved.resize(m.nnodes, m.nnodes);
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    const DPoint3& p = m.pos[n];
    const DPoint3 v = n <= m.nodevel.size() ? m.nodevel[n] : DPoint3{0, 0, 0};
    moved[n] = DPoint3{p.x + deltat * v.x, p.y + deltat * v.y, p.z + deltat * v.z};
  }
  const double VN = signed_measure(m, m.pos, cell), VP = signed_measure(m, moved, cell);
  double ERRV1 = std::max(2 * VN / VP - 1, VP / VN);
  double ERRV;
  // A turned cell is printed with fixed marks. VN=1 and VP=-0.5 give max(-5, -0.5), which is
  // negative, so ERRV1=4 and ERRV=1 appear; the 1 agrees with the change vol_change assigns.
  if (ERRV1 < 0) {
    ERRV1 = 4;
    ERRV = 1;
  } else {
    ERRV = std::fabs(std::sqrt(ERRV1) - 1);
  }
  std::fprintf(f, "VN=%g VP=%g ERRV1=%g ERRV=%g\n", VN, VP, ERRV1, ERRV);
  if (log_flush_flag()) std::fflush(f);
}

// Evaluates the explicit expressions at time0 and stores the results in set, first for the marked
// coefficients cell by cell, then for globals. The caller must have set time0 to the wanted time
// beforehand. The evaluator reads the same set that is being changed.
void PDEData::explicit_extrapolation(SolutionSet& set) {
  KX_TRACE_THREAD("TimeSolve::explicit_extrapolation", thread_slot);
  if (!mesh) return;
  CompMesh& m = *mesh;
  const int32_t nv = std::min(nvars, set.values.size());
  ScopedEvaluator ev(&m, &set, thread_slot, time0);
  if (nv > 0 && explicit_cell.size() > 0 && explicit_coefficients.size() >= nv &&
      explicit_eq.size() >= nv) {
    Element& e = *ev->element;
    DVector2 ucell{"ucell"};
    LVector2 vselect{"vselect"};
    vselect.resize_each(nv, 0);
    DVector nodal{"nodal"};
    for (int32_t c = 1; c <= std::min(m.ncells, explicit_cell.size()); ++c) {
      if (!explicit_cell.test(c) || !m.cell_live(c)) continue;
      // The mask limits the interrupt test to cell numbers that are multiples of 4096.
      if ((c & 4095) == 0) test_interrupt(thread_slot);
      m.load_element(&e, c);
      ev->current = &e.locator;
      (void)e.centroid();
      ev->load_slices();
      const int32_t n = e.NCOF;
      ucell.resize_each(nv, n);
      ucell.fill(0.0);
      for (int32_t v = 1; v <= nv; ++v) vselect[v].resize(0, n);
      const BasisTable& points = *e.basis->nodal;
      for (int32_t j = 1; j <= n; ++j) {
        const int32_t q = e.ecofix[j];
        bool placed = false;
        for (int32_t v = 1; v <= nv; ++v) {
          const BitVector& marks = explicit_coefficients[v];
          if (q < 1 || q > marks.size() || !marks.test(q)) continue;
          // A marked coefficient must have an expression; without one the run traps instead of
          // keeping an old value.
          const Tree* t = q <= explicit_eq[v].size() ? explicit_eq[v][q] : nullptr;
          if (!t) TRAP("Bad Tree pointer");
          // The locator is moved to node j once, at the first variable marked there, and the other
          // variables of the node share it. Nodes with nothing marked cost no move.
          if (!placed) {
            e.locator.set_local(points[j].L);
            placed = true;
          }
          // The values are collected here and stored after the node loop, so the evaluation of one
          // variable does not see another one half updated within the same cell.
          ucell[v][j] = ev->eval_root(t);
          vselect[v].push(j);
        }
      }
      for (int32_t v = 1; v <= nv; ++v) {
        const LVector& chosen = vselect[v];
        if (chosen.size() == 0) continue;
        DVector& target = set.values[v];
        // The cell's coefficients of v, with the chosen nodes' values in
        // place, become the basis coefficients of those nodes.
        nodal.resize(n, n);
        for (int32_t k = 1; k <= n; ++k) {
          const int32_t q = e.ecofix[k];
          nodal[k] = q >= 1 && q <= target.size() ? target[q] : 0.0;
        }
        for (int32_t i = 1; i <= chosen.size(); ++i) nodal[chosen[i]] = ucell[v][chosen[i]];
        // The slice is loaded with the present coefficients before the chosen ones are recomputed
        // in it. Just the chosen entries go back to target, so the cell's other coefficients keep
        // their values.
        e.load_tslice(target, n);
        e.power_basis_subset(nodal, chosen);
        for (int32_t i = 1; i <= chosen.size(); ++i) {
          const int32_t k = chosen[i];
          const int32_t q = e.ecofix[k];
          if (q >= 1 && q <= target.size()) target[q] = e.tslice[k];
        }
      }
    }
  }
  if (gexpliciteq) {
    for (int32_t g = 1; g <= std::min(nglobals, set.gvalues.size()); ++g) {
      // Globals in a state other than 2 are passed over and keep their value; those in state 2
      // must have an expression.
      if (g > gvaractive.size() || gvaractive[g] != 2) continue;
      const Tree* t = g <= gexpliciteq->size() ? (*gexpliciteq)[g] : nullptr;
      if (!t) TRAP("Bad Tree pointer");
      set.gvalues[g] = ev->eval_root(t);
    }
  }
}

namespace {

// The centroid of a cell, through the evaluator's element.
DPoint3 cell_centroid(CompMesh& m, Evaluator& ev, int32_t cell) {
  // A cell number that is out of range or not live gives the origin, so reports can pass cell 0.
  // Otherwise the evaluator's element is loaded with this cell, and a caller in the middle of
  // another cell has to load that one again.
  if (cell < 1 || cell > m.ncells || !m.cell_live(cell)) return DPoint3{0, 0, 0};
  Element& e = *ev.element;
  m.load_element(&e, cell);
  e.locator.to_centroid();
  return DPoint3{e.locator.x, e.locator.y, e.locator.z};
}

}  // namespace

// Measures the change at the mesh's present positions and velocities and enters it in tmaxerr
// under the kind vol_change chose. startup takes the larger of this result and its own error, so
// cell distortion can limit the step as well.
double PDEData::geometric_change(Evaluator& ev) {
  if (!mesh) return 0;
  CompMesh& m = *mesh;
  int32_t cell = 0;
  char kind = 'x';
  const double q = vol_change(m.pos, m.nodevel, cell, kind);
  if (q > 0) {
    tmaxerr.update(kind, 0, cell, false, q);
    if (FILE* f = thread_debug()) {
      const DPoint3 at = cell_centroid(m, ev, cell);
      std::fprintf(f, "Volume Change=%g (%g,%g,%g) cell %d\n", q, at.x, at.y, at.z, cell);
      if (log_flush_flag()) std::fflush(f);
    }
  }
  return q;
}

// Takes the cell from tmaxerr.b, so it has to run before tmaxerr is reset. The detailed print
// needs a 3D mesh, a volume error as the largest one and the VOLERROR flag.
void PDEData::geometry_report(FILE* f, Evaluator& ev) {
  const int32_t cell = tmaxerr.b;
  const DPoint3 at = mesh ? cell_centroid(*mesh, ev, cell) : DPoint3{0, 0, 0};
  std::fprintf(f, "Geometry Cell %d (%g,%g,%g)\n", cell, at.x, at.y, at.z);
  if (mesh && mesh->ndim == 3 && tmaxerr.kind == 'x' && getdbflag("VOLERROR")) dberrvol3(cell);
}

// Compares the positions held in level with where the mesh stands now, so the mesh must already be
// at the end of the step. The result is the turned cell, on which the caller repeats the step. A
// fixed step has no smaller step to fall back on, so there the cell is reported through
// Exec_Error.
int32_t PDEData::turned_by_step(const SolutionSet& level, bool fixed_step) {
  if (!mesh) return 0;
  DPoint3Vector before;
  positions_of(level, before);
  const int32_t cell = turned_cell(before, mesh->pos);
  if (cell == 0) return 0;
  char line[200];
  std::snprintf(line, sizeof line, "Cell %d turned over in the step to time %g (Dt=%g)", cell,
                time0, deltat);
  if (fixed_step) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "%s.\nThe moving mesh is tangled: a smaller BY step, or step control "
                  "(FIXDT off), may avoid it.",
                  line);
    Exec_Error(text);
  }
  if (FILE* f = thread_debug()) {
    std::fprintf(f, "%s\n", line);
    if (log_flush_flag()) std::fflush(f);
  }
  return cell;
}

bool PDEData::reconnect_moving_mesh(Evaluator& ev) {
  KX_TRACE_THREAD("TimeSolve::reconnect_moving_mesh", thread_slot);
  bool changed = false;
  ReconnectHook hook = reconnect_hook();
  if (hook && mesh && hook(*mesh, *this, ev) > 0) {
    changed = true;
    // The levels are sized to the new meshdof first, since set_solution and tmeasure below work on
    // them. Everything else built on the old mesh is dropped between: fits, plot meshes, edge
    // lists, finder, maps and tabulated boundary conditions.
    size_time();
    if (formulas && formulas->fits) Fit::invalidate_fits(*formulas->fits, nullptr, 1);
    PlotBase::invalidate_plotmeshes(plot_bases);
    mesh->clear_edge_lists();
    if (mesh->finder) mesh->finder->clear();
    maps_built = 0;
    bcs_tabulated = 0;
    ev.set_solution(solutions[0], time0);
    tmeasure(ev);
    tr_status();
  }
  run_calls::redraw_status_mesh(*this);
  // True tells evolve to ask for a new matrix in the next cycle.
  return changed;
}
