// The boundary conditions of the master matrix, added on the job thread
// after the cell loop: natural and jump conditions on sides and legs
// (surface integrals on the interior rows), value conditions on sides and
// legs (collocation rows of the value block), point conditions at joints,
// periodic rows and the links across non-contact boundaries.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/bc_table.h"
#include "equations/element.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "equations/formulas.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "solvers/coupling.h"
#include "solvers/coupling_support.h"
#include "solvers/master_matrix.h"
#include "solvers/periodic.h"
#include "solvers/residual.h"
#include "solvers/residual_support.h"
#include "solvers/variable_list.h"

using coupling::absent;
using coupling::thread_log;

namespace {

// A map code: the variable in the upper 16 bits, the record in the low 12.
int32_t code_variable(int32_t code) { return static_cast<int32_t>(static_cast<uint32_t>(code) >> 16); }
// Bits 12 to 15 belong to neither half: the code 0x00030007 gives variable 3 and record 7.
int32_t code_record(int32_t code) { return code & 0xFFF; }

// The work of one boundary routine: the formula being evaluated, for the
// failure report.
struct BoundaryWork {
  // Set just before a tree is evaluated, so that a throw from the evaluator leaves here the tree
  // that failed. Neither pointer is owned.
  const Tree* form = nullptr;
  const Tree* context = nullptr;
};

// The failure report of a boundary routine: the failing-tree record and
// the dump under the routine's caption; the caller rethrows.
void report_failure(PDEData& pd, const BoundaryWork& w, const char* caption, const RTException& x) {
  residual_support::record_failure(pd, caption, x, w.form, w.context);
}

// Whether a condition on variable v may enter: v has an active equation
// that is not a point equation, and v lives in region r.
bool usable_variable(PDEData& pd, int32_t v, int32_t r) {
  // An index below 1 means that v has no active equation, so there is no row to put the condition
  // in; this test must come before the index is used on the next lines.
  const int32_t e = pd.active_var_index(v);
  if (e < 1 || !coupling::active_in(pd, v, r)) return false;
  return !pd.formulas->equations->at(e)->point_equation;
}

// Field variable u is a column in region r.
bool field_column(PDEData& pd, int32_t u, int32_t r) {
  // Both tests are needed: a variable can hold a position in the system and still not live in this
  // cell's region.
  return coupling::active_position(pd, u) != 0 && coupling::active_in(pd, u, r);
}

// The record's Jacobian tree for column variable u in region r, or null.
const Tree* record_tree(const BCRecord& rec, int32_t r, int32_t u) {
  // A record without Jacobian trees adds nothing to the matrix; callers treat null as a zero block
  // and go on to the next column.
  if (!rec.region_jacobians) return nullptr;
  const int k = rec.region_index(r);
  // The trees are stored by the record's own index of the region, not by r itself. u may run past
  // the field variables: the callers pass nvars + g for global g.
  const Tree* t = coupling::tree_at(*rec.region_jacobians, k, u);
  return absent(t) ? nullptr : t;
}

// Finds the 1-based local slot of a side or leg in a cell, or 0 when the cell does not have it.
// With the row (14, 9, 22, 5), value 22 gives 3. The search also stops at the table's width, so
// callers may pass the 3D slot count for a narrower table.
int find_slot(const LMatrix& table, int32_t cell, int32_t value, int slots) {
  for (int k = 1; k <= slots && k <= table.J; ++k)
    if (table(cell, k) == value) return k;
  return 0;
}

// Refreshes the time display and tests for an interrupt at every 256th list entry. The lists are
// counted from 1, so one shorter than 256 never gets past this test.
void poll(PDEData& pd, int32_t i) {
  if (i % 256 != 0) return;
  pd.show_times(pd.elapsed_row, false);
  pd.test_interrupt(pd.thread_slot);
}

// Entries below 1e-10 of the vector's root mean square are dropped.
void drop_small(DVector& v) {
  // An empty vector would divide by zero in the mean below.
  if (v.len < 1) return;
  long double sum = 0;
  for (int32_t i = 1; i <= v.len; ++i) sum += static_cast<long double>(v[i]) * v[i];
  // The limit is relative to the vector itself, so a common scale on the entries does not change
  // which ones go. For (1, 1e-12) the root mean square is about 0.707 and the limit about 7.1e-11:
  // the second entry becomes 0. An all-zero vector has limit 0 and stays as it is.
  const double limit = 1e-10 * std::sqrt(static_cast<double>(sum / v.len));
  for (int32_t i = 1; i <= v.len; ++i)
    if (std::fabs(v[i]) < limit) v[i] = 0;
}

// The value rows of the cell loaded in ev on side or leg slot k (mask: the
// slot's basis functions), for the codes of one list entry.
void value_rows(PDEData& pd, Evaluator& ev, int32_t h, uint32_t mask, bool side, int k,
                const LVector& codes, bool cleanup, BoundaryWork& w) {
  // The caller must have loaded cell h and its slices into ev. Each selected basis function gives
  // one collocation row per usable code: the condition's Jacobian is evaluated at that function's
  // point, scaled, and loaded in the value block.
  CompMesh& m = *pd.mesh;
  MasterMatrix& mx = *pd.master;
  Element& el = *ev.element;
  const int32_t r = m.cellreg[h];
  LVector select("select");
  DVector cv("cv");
  m.select_dofs(select, mask, 3);
  for (int32_t i = 1; i <= select.len; ++i) {
    const int p = select[i];
    // p is the local number within the cell, y the coefficient's number in the system, which is
    // the row being filled.
    const int32_t y = el.ecofix[p];
    Locator& loc = el.locator;
    loc.set_local(m.coef_descriptor(p, h).L);
    // One of the two slots is set and the other cleared, so nothing is left in the locator from an
    // earlier side or leg.
    loc.side = static_cast<uint8_t>(side ? k : 0);
    loc.leg = static_cast<uint8_t>(side ? 0 : k);
    ev.current = &loc;
    for (int32_t c = 1; c <= codes.len; ++c) {
      const int32_t v = code_variable(codes[c]);
      BCRecord* rec = pd.formulas->bcs.record(code_record(codes[c]));
      if (!rec || !bc_value_type(rec->kind) || !usable_variable(pd, v, r)) continue;
      // Value rows carry the scale of their variable's equation, so "bige" must be filled before
      // this runs. A variable past its end gets scale 0, which makes its entries 0.
      const double scale = v <= pd.bige.len ? pd.bige[v] : 0.0;
      if (rec->kind == bc_fix) {
        // The row keeps the coefficient at its value: a unit step row.
        mx.load_element("BM", y, v, v, scale, pd.thread_slot);
        continue;
      }
      // Field columns come first, then the globals: with nvars = 3 and nglobals = 2, u = 4 and 5
      // are global columns 1 and 2.
      for (int32_t u = 1; u <= pd.nvars + pd.nglobals; ++u) {
        const bool global = coupling::is_global(pd, u);
        if (!global && !field_column(pd, u, r)) continue;
        if (global && coupling::active_position(pd, u) == 0) continue;
        const Tree* t = record_tree(*rec, r, u);
        if (!t) continue;
        // The row is taken at a point, not integrated, so the integrand under the integral node is
        // what gets evaluated.
        if (t->op == TreeOp::bintegral) t = t->leaf(1);
        w.form = t;
        w.context = rec->tree;
        ev.eval_ba(cv, t);
        for (int32_t j = 1; j <= cv.len; ++j) cv[j] *= scale;
        // A global has a single coefficient, so just the first entry of the vector counts.
        if (global) {
          if (cv.len >= 1) mx.load_element("BG", y, v, u - pd.nvars, cv[1], pd.thread_slot);
          continue;
        }
        // Sides ask for this and legs do not. It drops round-off from basis functions that should
        // vanish at the point, before it enters the matrix.
        if (cleanup) drop_small(cv);
        mx.load_subvector("BM", y, el.ecofix, cv, v, u, pd.thread_slot);
      }
    }
  }
}

}  // namespace

// Adds the surface integrals of natural and jump conditions, visiting a side once from each cell
// that has it, with the Jacobians of that cell's region. e1 holds the cell being integrated; e2
// holds the cell across a contact side, so that e1's formulas can read values there.
void PDEData::sideNBC_matrix(Evaluator& e1, Evaluator& e2) {
  KX_TRACE("Coupling::sideNBC_matrix");
  CompMesh& m = *mesh;
  MasterMatrix& mx = *master;
  BoundaryWork w;
  DMatrix jm("jm"), cm("cm");
  DVector cv("cv");
  LVector jcofix("jcofix");
  PairList images;
  // A simplex has one side more than its dimensions: 3 for a triangle, 4 for a tetrahedron.
  const int slots = dimensions + 1;
  try {
    for (int32_t i = 1; i <= nbcsides.len; ++i) {
      poll(*this, i);
      const int32_t s = nbcsides[i];
      for (int c = 1; c <= 2; ++c) {
        const int32_t h = m.sidecells(s, c);
        if (h <= 0) continue;
        // The order matters: the slices and surface weights belong to the element just loaded, and
        // surf_jacobian below uses them for side k.
        m.load_element(e1.element, h);
        e1.load_slices();
        e1.surface_weights();
        Element& el = *e1.element;
        const int32_t r = m.cellreg[h];
        const int k = find_slot(m.sidix, h, s, slots);
        if (k == 0) continue;
        el.locator.side = static_cast<uint8_t>(k);
        // The sign tells the kind of side: negative is a contact side with cell -g across it, 0
        // has no cell across, positive is an ordinary neighbour.
        const int32_t g = m.nabor(h, k);
        bool linked = false;
        if ((m.sideflags[s] & SIDE_JUMP) && g < 0) {
          const int32_t partner = -g;
          // The partner may record this cell with either sign, so both are tried.
          int kp = m.nabor_slot(partner, -h);
          if (kp == 0) kp = m.nabor_slot(partner, h);
          if (kp > 0) {
            const int32_t other = m.sidix(partner, kp);
            // Indexed like el.ecofix: the coefficient across the side for each local coefficient,
            // 0 where there is none. The clearing is needed since the vector is reused from side
            // to side. With ecofix (10, 11, 12) and pairs 11-40 and 12-41 it becomes (0, 40, 41).
            jcofix.resize(el.NCOF, -1);
            jcofix.fill(0);
            m.load_element(e2.element, partner);
            e2.load_slices();
            e2.surface_weights();
            // Must come before the Jacobians are evaluated, since a jump condition's tree may read
            // values from the far cell.
            e1.link_side_partners(e2, k, kp);
            images.clear();
            m.find_images(images, s, other, 0);
            for (int32_t q = 1; q <= images.count; ++q)
              for (int32_t a = 1; a <= el.ecofix.len; ++a)
                if (el.ecofix[a] == images[q].first) jcofix[a] = images[q].second;
            // Stays false when no partner slot was found; the jump block then goes to this cell's
            // own rows alone, and the stale jcofix is not used.
            linked = true;
          }
        }
        const LVector& codes = nbcsidemap[i];
        for (int32_t q = 1; q <= codes.len; ++q) {
          const int32_t v = code_variable(codes[q]);
          BCRecord* rec = formulas->bcs.record(code_record(codes[q]));
          if (!rec || (rec->kind != bc_nat && rec->kind != bc_jmp) || !usable_variable(*this, v, r))
            continue;
          w.context = rec->tree;
          for (int32_t u = 1; u <= nvars; ++u) {
            if (!field_column(*this, u, r)) continue;
            const Tree* t = record_tree(*rec, r, u);
            if (!t) continue;
            w.form = t;
            e1.surf_jacobian(jm, t, k);
            if (rec->kind == bc_nat) {
              const int32_t other = g < 0 ? -g : g;
              // When v is active on both sides, the passes c = 1 and c = 2 both load the
              // condition, so each takes half: blocks with entry 6 from each cell load 3 + 3. On
              // an outer boundary, or where v is not active across, the single load keeps its full
              // weight.
              if (g != 0 && coupling::active_in(*this, v, m.cellreg[other])) jm.mulc(0.5);
              mx.load_submatrix("IM", el.ecofix, jm, v, u, thread_slot);
            } else {
              // A jump is a flux from one side to the other: the same block is loaded with
              // opposite signs, here on this cell's coefficients and then through jcofix to the
              // partner's.
              mx.load_submatrix("IM-", el.ecofix, jm, v, u, thread_slot);
              if (linked) mx.mixed_load_submatrix("IM+", el.ecofix, jcofix, jm, v, u, thread_slot);
            }
          }
          for (int32_t u = nvars + 1; u <= nvars + nglobals; ++u) {
            if (coupling::active_position(*this, u) == 0) continue;
            const Tree* t = record_tree(*rec, r, u);
            if (!t) continue;
            w.form = t;
            // For a global the surface integral has one column, which is copied to a vector
            // because load_subvector takes one.
            e1.surf_jacobian(cm, t, k);
            cv.resize(cm.I, -1);
            for (int32_t a = 1; a <= cm.I; ++a) cv[a] = cm(a, 1);
            mx.load_subvector("MG", el.ecofix, cv, v, u - nvars, thread_slot);
          }
        }
      }
    }
  } catch (const RTException& x) {
    report_failure(*this, w, "SIDENBC_MATRIX", x);
    throw;
  }
}

void PDEData::sideVBC_matrix(Evaluator& ev) {
  KX_TRACE("Coupling::sideVBC_matrix");
  CompMesh& m = *mesh;
  BoundaryWork w;
  const int slots = dimensions + 1;
  try {
    for (int32_t i = 1; i <= vbcsides.len; ++i) {
      poll(*this, i);
      const int32_t s = vbcsides[i];
      for (int c = 1; c <= 2; ++c) {
        const int32_t h = m.sidecells(s, c);
        if (h <= 0) continue;
        m.load_element(ev.element, h);
        // No surface weights here: value rows are collocated at points, so nothing is integrated
        // over the side.
        ev.load_slices();
        const int k = find_slot(m.sidix, h, s, slots);
        if (k == 0) continue;
        value_rows(*this, ev, h, m.side_dof_mask(k), true, k, vbcsidemap[i], true, w);
      }
    }
  } catch (const RTException& x) {
    report_failure(*this, w, "SIDEVBC_MATRIX", x);
    throw;
  }
}

void PDEData::legNBC_matrix(Evaluator& ev) {
  KX_TRACE("Coupling::legNBC_matrix");
  CompMesh& m = *mesh;
  MasterMatrix& mx = *master;
  BoundaryWork w;
  DMatrix jm("jm");
  try {
    for (int32_t i = 1; i <= nbclegs.len; ++i) {
      poll(*this, i);
      const int32_t l = nbclegs[i];
      const LVector& cells = m.legcells[l];
      int32_t h = 0;
      // One cell is enough, the first valid one. Several cells share a leg, and integrating from
      // each would count the condition once per cell.
      for (int32_t c = 1; c <= cells.len && h == 0; ++c)
        if (cells[c] > 0) h = cells[c];
      if (h == 0) continue;
      m.load_element(ev.element, h);
      ev.load_slices();
      // 6 is the number of legs of a tetrahedron.
      const int k = find_slot(m.legix, h, l, 6);
      if (k == 0) continue;
      ev.leg_weights(k);
      const int32_t r = m.cellreg[h];
      const LVector& codes = nbclegmap[i];
      for (int32_t q = 1; q <= codes.len; ++q) {
        const int32_t v = code_variable(codes[q]);
        if (!usable_variable(*this, v, r)) continue;
        // Just the variable half of the code is used here; the record is looked up from the leg's
        // boundary id, and index 0 means there is no condition for v.
        const int32_t index = domain ? domain->find_edge_bc(m.lbdid[l], v, formulas) : 0;
        BCRecord* rec = index > 0 ? formulas->bcs.record(index) : nullptr;
        if (!rec || rec->kind != bc_nat) continue;
        w.context = rec->tree;
        // Only the field columns: the master stores no global columns of
        // a leg condition.
        for (int32_t u = 1; u <= nvars; ++u) {
          if (!field_column(*this, u, r)) continue;
          const Tree* t = record_tree(*rec, r, u);
          if (!t) continue;
          w.form = t;
          ev.leg_jacobian(jm, t, k);
          mx.load_submatrix("II", ev.element->ecofix, jm, v, u, thread_slot);
        }
      }
    }
  } catch (const RTException& x) {
    report_failure(*this, w, "LEGNBC_MATRIX", x);
    throw;
  }
}

void PDEData::legVBC_matrix(Evaluator& ev) {
  KX_TRACE("Coupling::legVBC_matrix");
  CompMesh& m = *mesh;
  BoundaryWork w;
  try {
    for (int32_t i = 1; i <= vbclegs.len; ++i) {
      poll(*this, i);
      const int32_t l = vbclegs[i];
      const LVector& cells = m.legcells[l];
      // Unlike the natural conditions, this visits all the valid cells of the leg, since a cell's
      // rows hold just the columns of its own coefficients.
      for (int32_t c = 1; c <= cells.len; ++c) {
        const int32_t h = cells[c];
        if (h <= 0) continue;
        m.load_element(ev.element, h);
        ev.load_slices();
        const int k = find_slot(m.legix, h, l, 6);
        if (k == 0) continue;
        value_rows(*this, ev, h, m.leg_dof_mask(k), false, k, vbclegmap[i], false, w);
      }
    }
  } catch (const RTException& x) {
    report_failure(*this, w, "LEGVBC_MATRIX", x);
    throw;
  }
}

// Loads single values at joints: a point condition couples the joint's coefficient with itself and
// with the globals, with no integration. There is no failure report here, so an exception goes
// straight to the caller.
void PDEData::pointBC_matrix(Evaluator& e1, Evaluator& e2) {
  KX_TRACE("Coupling::pointBC_matrix");
  CompMesh& m = *mesh;
  MasterMatrix& mx = *master;
  for (int32_t i = 1; i <= pointbcnodes.len; ++i) {
    const int32_t n = pointbcnodes[i];
    if (m.nodekind[n] != 1) Parse_Error_noloc("Point BC Node is not a Joint", nullptr, nullptr);
    Element& el = *e1.element;
    // Places the locator at node n in a cell that has it; 0 names no particular cell, while the
    // call for the far side below asks for one.
    const int32_t a = m.node_element(&el.locator, n, 0);
    if (a <= 0) continue;
    e1.load_slices();
    e1.current = &el.locator;
    // The coefficient of node n in the loaded cell.
    int32_t y = 0;
    // Relies on enodix and ecofix running in parallel: the local position of the node is also that
    // of its coefficient.
    for (int32_t k = 1; k <= el.enodix.len && y == 0; ++k)
      if (el.enodix[k] == n) y = el.ecofix[k];
    if (y == 0) continue;
    const int32_t r = m.cellreg[a];
    const int32_t count = std::min<int32_t>(nactive, active_vars.size());
    for (int32_t j = 1; j <= count; ++j) {
      const int32_t v = active_vars[j];
      if (coupling::is_global(*this, v)) continue;
      const int32_t index = domain ? domain->find_joint_bc(m.nbdid[n], v, formulas) : 0;
      BCRecord* rec = index > 0 ? formulas->bcs.record(index) : nullptr;
      if (!rec || rec->kind == bc_jmp) continue;
      if (m.cellflags[a] & CELL_JUMP) {
        // A node on a contact boundary: the far cell of each contact side
        // of this cell, for conditions that read the other side.
        for (int k = 1; k <= m.ndim + 1; ++k) {
          const int32_t across = m.nabor(a, k);
          if (across >= 0) continue;
          el.locator.side = static_cast<uint8_t>(k);
          m.node_element(&e2.element->locator, n, -across);
          e2.load_slices();
          // The partner's slot that faces back to this cell, looked up with the negative sign that
          // contact neighbours carry.
          e2.element->locator.side = static_cast<uint8_t>(m.nabor_slot(-across, -a));
          e1.link_point_partner(e2);
        }
      }
      // Value conditions go to the value block ("BM", "BG"), the others to the interior rows
      // ("IM", "IG").
      const bool value = rec->kind == bc_vpt;
      for (int32_t u = 1; u <= nvars; ++u) {
        const Tree* t = record_tree(*rec, r, u);
        if (t) mx.load_element(value ? "BM" : "IM", y, v, u, e1.eval_root(t), thread_slot);
      }
      for (int32_t g = 1; g <= nglobals; ++g) {
        const Tree* t = record_tree(*rec, r, nvars + g);
        if (t) mx.load_element(value ? "BG" : "IG", y, v, g, e1.eval_root(t), thread_slot);
      }
    }
  }
}

void PDEData::periodicBC_matrix() {
  KX_TRACE("Coupling::periodicBC_matrix");
  if (!domain) return;
  MasterMatrix& mx = *master;
  const PeriodicList& list = domain->periodics;
  for (int32_t d = 1; d <= list.count; ++d) {
    const Periodic& p = *list[d];
    for (int32_t i = 1; i <= p.coefficient_pairs.count; ++i) {
      const int32_t a = p.coefficient_pairs[i].first;
      const int32_t b = p.coefficient_pairs[i].second;
      if (a == b || a <= 0 || b <= 0) continue;
      for (int32_t v = 1; v <= nvars; ++v) {
        // Variables that move the mesh coordinates are not tied by the periodic weights.
        if (variables && v <= variables->count() && variables->at(v)->move_coordinate != 0) continue;
        // A variable missing from the image list is its own image, but one missing from the
        // weights gets 0 and is skipped: a tie needs a stored weight.
        const int32_t w = v <= p.image_vars.size() ? p.image_vars[v] : v;
        const double x = v <= p.weights.len ? p.weights[v] : 0.0;
        if (x == 0.0 || coupling::active_position(*this, v) == 0 ||
            coupling::active_position(*this, w) == 0)
          continue;
        mx.combine_rows(a, b, v, w, x, thread_slot);
      }
    }
    // Images held through their partner's value: u(coef) - factor * u(held) = 0.
    for (const Periodic::ValueLink& link : p.value_links) {
      if (coupling::active_position(*this, link.var) == 0 ||
          coupling::active_position(*this, link.held_var) == 0)
        continue;
      // Writes the link as one row of the value block. With coef 7, held_coef 3 and factor 2, row
      // 7 gets 1 in column 7 and -2 in column 3.
      mx.load_element("BM", link.coef, link.var, link.var, 1.0, thread_slot);
      LVector held{"held"};
      // load_element takes one coefficient for both row and column; the held coefficient is a
      // different column, hence the one-entry lists for load_subvector.
      held.push(link.held_coef);
      DVector factor{"factor"};
      factor.push(-link.factor);
      mx.load_subvector("BM", link.coef, held, factor, link.var, link.held_var, thread_slot);
    }
  }
}

void PDEData::link_noncontacts() {
  KX_TRACE("Coupling::link_noncontacts");
  if (!nonjumpcofs) return;
  MasterMatrix& mx = *master;
  const VariableSetList& table = *nonjumpcofs;
  // Sized to one row per table entry and one column per field variable before the loop, which
  // stores there what combine_rows returns for each tied pair.
  nonjumpwate.resize_each(table.rows, nvars);
  for (int32_t i = 1; i <= table.rows; ++i) {
    const int32_t y = table.keys[i];
    // An entry past the end of the image list counts as having no image and is left alone.
    const int32_t z = i <= nonjumpimages.len ? nonjumpimages[i] : 0;
    if (z == 0) continue;
    // Walks the variables in the entry's set: next_member starts from 0 and returns 0 at the end.
    // Members past nvars are not field variables and end the walk.
    for (int32_t v = table.next_member(i, 0); v != 0 && v <= nvars; v = table.next_member(i, v))
      nonjumpwate[i][v] = mx.combine_rows(y, z, v, 1.0, thread_slot);
  }
}
