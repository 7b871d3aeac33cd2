// Initial values of a stage: the nodal coefficients of the field variables
// from the INITIAL VALUES (the boundary value where a value condition fixes
// a coefficient), the globals, the initial time derivatives, the eigenmode
// start vectors, or the values of a transfer input; for time-dependent runs
// the initial mesh is refined until the initial values are resolved.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/bstring_format.h"
#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "datafiles/transfer.h"
#include "equations/bc_table.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "equations/fit_list.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/comp_refine.h"
#include "numerics/rantable.h"
#include "solvers/basis.h"
#include "solvers/locator.h"
#include "solvers/residual.h"
#include "solvers/solution_set.h"
#include "solvers/variable_list.h"

namespace {

FILE* job_debug() {
  ThreadContext* c = current_thread_context(-1);
  return c ? c->debug_file : nullptr;
}

// Numbers start at 1. The globals follow the field variables, so global g has number nvars + g.
VariableRecord* record_of(const PDEData& p, int32_t v) {
  return p.variables && v >= 1 && v <= p.variables->count() ? p.variables->at(v) : nullptr;
}

// The initial-value (or rate) formula of variable v for region r: the
// analysed form of the region, else the script's own tree; null: 0.
const Tree* initial_tree(const PDEData& p, int32_t v, int32_t r, bool rate) {
  const Formulas* f = p.formulas;
  if (!f) return nullptr;
  const TreeVector2* analysed = rate ? f->initial_rate_formulas : f->initial_value_formulas;
  if (analysed && v >= 1 && v <= analysed->size()) {
    const TreeVector& row = (*analysed)[v];
    if (r >= 1 && r <= row.size() && row[r]) return row[r];
    // Region 0 stands for no particular region, as for globals: the first region that has a
    // formula supplies it, so a row of null, A, B gives A.
    if (r == 0)
      for (int32_t k = 1; k <= row.size(); ++k)
        if (row[k]) return row[k];
  }
  const TreeVector* given = rate ? f->initial_rates : f->initial_values;
  if (given && v >= 1 && v <= given->size()) return (*given)[v];
  return nullptr;
}

// The tree of value condition record `index` for region r.
const Tree* condition_tree(const PDEData& p, int32_t index, int32_t r) {
  const BCRecord* rec = p.formulas ? p.formulas->bcs.record(index) : nullptr;
  if (!rec) return nullptr;
  // A tree given for the region itself comes first; a region without one uses the record's common
  // tree.
  if (rec->region_trees && rec->regions.find(r) > 0) {
    const int k = rec->region_index(r);
    if (k >= 1 && k <= rec->region_trees->size() && (*rec->region_trees)[k])
      return (*rec->region_trees)[k];
  }
  return rec->tree;
}

bool active_in(const PDEData& p, int32_t v, int32_t r) {
  // An empty table, or a variable or region outside it, counts as active; inside the table only
  // the entry 1 does.
  if (p.varactive.I == 0) return true;
  if (v < 1 || v > p.varactive.I || r < 1 || r > p.varactive.J) return true;
  return p.varactive(v, r) == 1;
}

int effective_order(const PDEData& p, int32_t v) {
  // v must be at least 1. A missing or zero entry means the current order. The caps follow
  // order_selection: with current order 3 a variable of order 3 stays at 3, but at 2 if it moves a
  // coordinate; with current order 2 both get 2.
  const int o = v <= p.vorder.size() ? p.vorder[v] : 0;
  const VariableRecord* rec = record_of(p, v);
  int e = o >= 1 ? o : p.current_order;
  if (rec && rec->move_coordinate > 0 && e > 2) e = 2;
  if (p.current_order >= 1 && e > p.current_order) e = p.current_order;
  return e;
}

double evaluate(Evaluator& ev, const Tree* t) {
  return t ? ev.eval_root(t) : 0.0;
}

// The value of a formula that is a number (none is 0): such a value needs
// no evaluation point, which costs more than the rest of the pass.
bool constant_value(const Tree* t, double& x) {
  if (!t || t->op == TreeOp::realzero) {
    x = 0;
    return true;
  }
  if (t->op == TreeOp::realval) {
    x = t->val;
    return true;
  }
  return false;
}

// A nodal point of the loaded cell, placed on first need.
class NodalPoint {
 public:
  // Keeps a reference and a pointer, so it must not outlive the loaded cell or its basis table.
  NodalPoint(Locator& locator, const double* coords) : locator_(locator), coords_(coords) {}
  void place() {
    // The variables at one nodal point share this object, so the locator is set at most once for
    // all of them. No other point may be placed on the locator in between, or later formulas would
    // be evaluated there.
    if (placed_) return;
    locator_.set_local(coords_);
    placed_ = true;
  }
  // The formula's value here.
  double value(Evaluator& ev, const Tree* t) {
    double x = 0;
    if (constant_value(t, x)) return x;
    place();
    return ev.eval_root(t);
  }

 private:
  Locator& locator_;
  const double* coords_;
  bool placed_ = false;
};

// One nodal pass: every live cell's selected basis functions evaluated at
// their nodal points, turned into basis coefficients and averaged over the
// cells sharing each coefficient into target. value(l, cell region, local
// dof, coefficient, ev, point, x) gives the nodal value, or false to leave
// it 0; it places the point (point.place) only when the value needs it.
template <class Value>
void nodal_pass(PDEData& p, Evaluator& ev, DVector2& target, Value value) {
  CompMesh& m = *p.mesh;
  const int32_t nv = p.nvars;
  const int32_t ncof = m.meshdof;
  // Sums and counts per variable and coefficient. Both indices start at 1, so slot 0 stays unused.
  std::vector<std::vector<double>> ctemp(nv + 1, std::vector<double>(ncof + 1, 0.0));
  std::vector<std::vector<uint16_t>> ntemp(nv + 1, std::vector<uint16_t>(ncof + 1, 0));
  LVector select{"select"};
  m.select_dofs(select, 0xffff, 3);
  Element& e = *ev.element;
  DVector2 ucell{"ucell"};
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    m.load_element(&e, c);
    // Formulas are evaluated at the evaluator's current locator, so it has to point to this
    // element before any value is asked for.
    ev.current = &e.locator;
    (void)e.centroid();
    const int32_t n = e.NCOF;
    ucell.resize_each(nv, n);
    ucell.fill(0.0);
    const int32_t region = m.cellreg[c];
    const BasisTable& nodal = *e.basis->nodal;
    bool nonzero = false;
    for (int32_t i = 1; i <= select.size(); ++i) {
      const int32_t k = select[i];
      NodalPoint point(e.locator, nodal[k].L);
      for (int32_t l = 1; l <= nv; ++l) {
        double x = 0;
        // When value returns false, x is dropped and the entry keeps the 0 from the fill above.
        if (value(l, region, k, e.ecofix[k], ev, point, x)) ucell[l][k] = x;
        nonzero = nonzero || ucell[l][k] != 0;
      }
    }
    // Zero nodal values have zero coefficients: the conversion is left out.
    if (nonzero) e.power_basis_slices(ucell, select);
    // The slices now hold these coefficients, not the solution's.
    e.cslices_source = nullptr;
    // The descriptors count from 0 while the local dof numbers count from 1, hence codes[k - 1]
    // below.
    const uint16_t* codes = e.basis->descriptors;
    for (int32_t l = 1; l <= nv; ++l) {
      const int order = effective_order(p, l);
      for (int32_t i = 1; i <= select.size(); ++i) {
        const int32_t k = select[i];
        const int32_t q = e.ecofix[k];
        if (q < 1 || q > ncof) continue;
        // A basis function above the variable's order must not contribute: with order 2 in a cubic
        // mesh the cubic coefficients become 0. The count of 1 makes the final loop write that 0
        // instead of leaving an old value in place.
        if (dof_order(codes[k - 1]) > order) {
          ctemp[l][q] = 0;
          ntemp[l][q] = 1;
          continue;
        }
        // Without the conversion CSLICES still holds an earlier cell's numbers, so it must not be
        // read. The cell is counted all the same, as its zeros belong in the average: 6 from one
        // cell and 0 from its neighbour give 3.
        if (nonzero) ctemp[l][q] += e.CSLICES[l][k];
        // The count stops at 65535, since a wrap to 0 would look like a coefficient that no cell
        // touched.
        if (ntemp[l][q] < 0xffff) ++ntemp[l][q];
      }
    }
  }
  for (int32_t l = 1; l <= nv; ++l) {
    DVector& u = target[l];
    // A vector that is too short is extended with zeros; one that is long enough keeps its size
    // and contents.
    if (u.size() < ncof) {
      const int32_t old = u.size();
      u.resize(ncof, std::max(ncof, m.cofmax));
      for (int32_t q = old + 1; q <= ncof; ++q) u[q] = 0;
    }
    // Coefficients that no cell touched keep the value they had in target.
    for (int32_t q = 1; q <= ncof; ++q)
      if (ntemp[l][q] > 0) u[q] = ctemp[l][q] / ntemp[l][q];
  }
}

// The sizes of the set's vectors for the mesh.
void size_set(PDEData& p, SolutionSet& set, bool derivatives) {
  CompMesh& m = *p.mesh;
  // New vectors start with length 0 and get their real length from resize_vectors at the end,
  // which therefore has to come last. The lists themselves grow but are not shortened here.
  if (set.values.size() < p.nvars) set.values.resize_each(p.nvars, 0);
  if (derivatives && set.derivatives.size() < p.nvars) set.derivatives.resize_each(p.nvars, 0);
  if (set.gvalues.size() < p.nglobals) set.gvalues.resize(p.nglobals, p.nglobals);
  if (derivatives && set.gderivatives.size() < p.nglobals)
    set.gderivatives.resize(p.nglobals, p.nglobals);
  set.resize_vectors(m.meshdof, std::max(m.meshdof, m.cofmax));
}

}  // namespace

void PDEData::initial_val(double t) {
  KX_TRACE_THREAD("InitialVal::initial_val", thread_slot);
  if (!mesh || !solutions[0]) TRAP("InitialVal::initial_val: the problem has no mesh or solution");
  // RESTART reads its file into the script's mesh slot: the file's values
  // start the run, at the file's time when it carries one.
  Transfer* restart = mesh_import_restart ? (mesh_transfer ? mesh_transfer : mesh_import) : nullptr;
  // TRANSFERMESHTIME takes the mesh file's clock; the script gives the values.
  Transfer* timed = restart ? restart : mesh_transfer;
  // The file's time counts only if the script asked for it and the file supplied one. It replaces
  // t before the evaluator is built, so formulas that contain the time see the file's time.
  starts_at_file_time = timed && timed->take_time && timed->time_taken ? 1 : 0;
  if (starts_at_file_time) t = timed->time;
  ScopedEvaluator ev(mesh, solutions[0], thread_slot, t);
  // A restart takes its values from the file and skips the formulas. Otherwise they are computed
  // on the first stage, or later when the grid is staged or values are to be set again. In the
  // remaining case the former stage's solution and time stay as they are.
  if (restart) {
    importvars(*restart);
    time = t;
  } else if (stage <= 1 || stagegrid || staged_time_dependence || reinitialize) {
    time = t;
    if (modes > 0) {
      init_eigen(*ev);
    } else {
      // init_ss may refine the mesh, so the time derivatives are computed after it, on the final
      // coefficients.
      init_ss(*ev);
      if (time_dependent) init_dt(*ev);
    }
    cofvbc.Release(true);
  }
  if (formulas && formulas->fits) {
    // The fits may depend on the values just set, so they are all marked invalid and computed
    // again from the new solution.
    FitList& fits = *formulas->fits;
    Fit::invalidate_fits(fits, nullptr, 3);
    NVector all;
    for (int32_t i = 1; i <= fits.count; ++i) all.push(static_cast<uint16_t>(i));
    if (all.size() > 0) Fit::validate_fits(all, *ev, false);
  }
  if (getdbflag("INIT") > 2) {
    if (FILE* f = job_debug()) {
      SolutionSet& u = *solutions[0];
      std::fprintf(f, "INITIAL VALUES at time %g\n  node (x, y, z)", t);
      for (int32_t v = 1; v <= nvars; ++v) {
        const VariableRecord* rec = record_of(*this, v);
        std::fprintf(f, " %s", rec ? rec->name.c_str() : "?");
      }
      std::fputs("\n", f);
      // One line per live node: its position and each variable's value,
      // the text of "%6d (%g, %g, %g)" and " %g" per value, gathered in
      // blocks (printf would take longer than the values themselves).
      const CompMesh& m = *mesh;
      std::string block;
      char number[bstring_format::kTextRoom];
      auto put = [&](double v, const char* before) {
        // The appended length is the one printf_g_text returns, so the buffer shared by all
        // numbers needs no clearing.
        block += before;
        block.append(number, static_cast<size_t>(bstring_format::printf_g_text(number, v)));
      };
      for (int32_t n = 1; n <= m.nnodes; ++n) {
        if (!m.node_live(n) || m.nodecoflist.size() < 1) continue;
        const DPoint3& q = m.pos[n];
        std::snprintf(number, sizeof number, "%6d", n);
        block += number;
        put(q.x, " (");
        put(q.y, ", ");
        put(q.z, ", ");
        block += ')';
        // The first coefficient list of the node gives the index whose coefficient is printed as
        // the value at the node; an index outside the vector prints 0.
        const int32_t k = m.nodecoflist[1][n];
        for (int32_t v = 1; v <= nvars && v <= u.values.size(); ++v)
          put(k >= 1 && k <= u.values[v].size() ? u.values[v][k] : 0.0, " ");
        block += '\n';
        // A block is written once it reaches 65536 bytes; the write after the loop takes the rest.
        if (block.size() >= (1u << 16)) {
          std::fwrite(block.data(), 1, block.size(), f);
          block.clear();
        }
      }
      std::fwrite(block.data(), 1, block.size(), f);
      for (int32_t g = 1; g <= nglobals && g <= u.gvalues.size(); ++g) {
        const VariableRecord* rec = record_of(*this, nvars + g);
        std::fprintf(f, "%s: %g\n", rec ? rec->name.c_str() : "?", u.gvalues[g]);
      }
    }
  }
}

void PDEData::importvars(Transfer& input) {
  KX_TRACE_THREAD("InitialVal::importvars", thread_slot);
  if (have_window_services()) window_services().progress_start(job_item(), "Import Variables", 10);
  const int32_t total = nvars + nglobals;
  // The input must list the same variables in the same order, with the same split into fields and
  // globals. Names are compared exactly, including case. This is settled before anything is
  // copied.
  bool match = input.varnames.length() == total;
  for (int32_t v = 1; match && v <= total; ++v) {
    const VariableRecord* rec = record_of(*this, v);
    if (!rec || std::strcmp(rec->name.c_str(), input.varnames[v].c_str()) != 0) match = false;
    const bool field = v <= nvars;
    const bool input_field = v <= input.isfieldvar.size() && input.isfieldvar[v] != 0;
    if (field != input_field) match = false;
  }
  if (!match) Parse_Error(input.location, "Variable lists don't match.", nullptr, nullptr);
  SolutionSet& u = *solutions[0];
  size_set(*this, u, false);
  int32_t g = 0;
  for (int32_t v = 1; v <= total; ++v) {
    if (v <= nvars) {
      if (v <= input.xdata.size()) u.values[v].assign(input.xdata[v]);
    } else {
      // Globals are numbered on their own: with 3 fields, entry 5 of the common list is global 2.
      ++g;
      if (g <= u.gvalues.size() && g <= input.gdata.size()) u.gvalues[g] = input.gdata[g];
    }
  }
  // The imported coefficients are numbered by the input's mesh, so its index lists have to come
  // along. With the old lists a node would pick up another node's coefficient.
  if (input.mesh && mesh) {
    mesh->nodecoflist.assign(input.mesh->nodecoflist);
    mesh->sidecoflist.assign(input.mesh->sidecoflist);
    mesh->legcoflist.assign(input.mesh->legcoflist);
    mesh->cellcoflist.assign(input.mesh->cellcoflist);
  }
}

void PDEData::init_ss(Evaluator& ev) {
  KX_TRACE_THREAD("InitialVal::init_ss", thread_slot);
  SolutionSet& u = ev.solution ? *ev.solution : *solutions[0];
  // The vectors are sized before the first formula is evaluated, because formulas may read the
  // solution they help to set.
  size_set(*this, u, time_dependent != 0);
  for (int32_t g = 1; g <= nglobals; ++g)
    u.gvalues[g] = evaluate(ev, initial_tree(*this, nvars + g, 0, false));
  if (nvars <= 0) return;
  CompMesh& m = *mesh;

  // The numbers of all fields and globals, used to find formulas that refer to the solution
  // itself.
  NVector allvars;
  for (int32_t v = 1; v <= nvars + nglobals; ++v) allvars.push(static_cast<uint16_t>(v));
  // Set when a formula reads variables. Such a formula sees unset or old values on the first pass,
  // so the loop below runs at least twice. Value conditions can set it too, during the nodal pass.
  bool refers = false;
  const int32_t nreg = std::max<int32_t>(1, domain ? domain->regions.count : nregions);
  for (int32_t v = 1; v <= nvars && !refers; ++v)
    for (int32_t r = 0; r <= nreg && !refers; ++r)
      if (const Tree* t = initial_tree(*this, v, r, false))
        refers = const_cast<Tree*>(t)->find_var_in_set(allvars) != nullptr;

  // The error integrals of the initial refinement: the squares of the
  // interpolated variable, of its initial value and of its threshold.
  Tree field(TreeOp::varble, 1);
  // These trees are reused for every cell and variable: the loop below changes the index, the leaf
  // and the threshold value instead of building new ones.
  Tree field_square(TreeOp::square);
  field_square.set_leaf(1, &field);
  Tree initial_square(TreeOp::square);
  Tree threshold(0.0);
  Tree threshold_square(TreeOp::square);
  threshold_square.set_leaf(1, &threshold);
  // The leaves are local trees or belong to the formulas, so the parent nodes must not keep them
  // when they are destroyed. Declared after the trees, unlink is destroyed first, also when an
  // exception leaves the method.
  struct Unlink {
    Tree* nodes[3];
    ~Unlink() {
      for (Tree* t : nodes) t->set_leaf(1, nullptr);
    }
  } unlink{{&field_square, &initial_square, &threshold_square}};

  // Live cells at the start. Refinement stops being tried once there are ten times as many: from
  // 50 cells, at 500.
  const int32_t start_cells = m.ncells - m.deadcells;
  for (int32_t pass = 1;; ++pass) {
    // Tabulated anew on each pass, since a refinement in the pass before has changed the
    // coefficients that the conditions are attached to.
    bcs_tabulated = 0;
    tabulate_bcs(true);
    // Fits used by the initial values or conditions have to be ready before the nodal pass
    // evaluates those formulas.
    if (formulas && formulas->fits) {
      if (initial_value_fits.size() > 0) Fit::validate_fits(initial_value_fits, ev, false);
      if (bc_fits.size() > 0) Fit::validate_fits(bc_fits, ev, false);
    }
    nodal_pass(*this, ev, u.values,
               [&](int32_t l, int32_t region, int32_t, int32_t q, Evaluator& e, NodalPoint& point,
                   double& x) {
                 const VariableRecord* rec = record_of(*this, l);
                 const int mover = rec ? rec->move_coordinate : 0;
                 // A variable that moves coordinate 1, 2 or 3 starts as the x, y or z of the nodal
                 // point, so the mesh begins where it is. This goes before any condition or
                 // formula.
                 if (mover >= 1 && mover <= 3) {
                   point.place();
                   const Locator& loc = e.element->locator;
                   x = mover == 1 ? loc.x : mover == 2 ? loc.y : loc.z;
                   return true;
                 }
                 const int32_t bc =
                     l <= cofvbc.size() && q >= 1 && q <= cofvbc[l].size() ? cofvbc[l][q] : 0;
                 // A positive entry is the number of the value condition that fixes this
                 // coefficient. The condition wins over the initial formula, so the start values
                 // agree with the boundary.
                 if (bc > 0) {
                   const Tree* t = condition_tree(*this, bc, region);
                   if (t && const_cast<Tree*>(t)->find_var_in_set(allvars)) refers = true;
                   x = point.value(e, t);
                 } else {
                   x = point.value(e, initial_tree(*this, l, region, false));
                 }
                 return true;
               });

    const int32_t cells = m.ncells - m.deadcells;
    if (time_dependent && regrid_allowed && pass <= initgridlimit &&
        (cell_limit <= 0 || cells < cell_limit) && cells < 10 * start_cells &&
        interrupt_code.load() == 0) {
      // How far the interpolated values miss the initial values, per cell
      // relative to each variable's size.
      std::vector<double> pnorm(nvars + 1, 0.0), qnorm(nvars + 1, 0.0);
      std::vector<std::vector<double>> err(nvars + 1, std::vector<double>(m.ncells + 1, 0.0));
      Element& e = *ev.element;
      int32_t seen = 0;
      for (int32_t c = 1; c <= m.ncells; ++c) {
        if (!m.cell_live(c)) continue;
        // Looks for an interrupt once per 100 live cells, so a long loop can still be stopped.
        if (++seen % 100 == 0) test_interrupt(thread_slot);
        m.load_element(&e, c);
        ev.current = &e.locator;
        ev.volume_weights();
        const int32_t region = m.cellreg[c];
        for (int32_t l = 1; l <= nvars; ++l) {
          const VariableRecord* rec = record_of(*this, l);
          // Skipped variables keep an error of 0 in this cell and do not call for refinement.
          if ((rec && rec->move_coordinate > 0) || !active_in(*this, l, region)) continue;
          field.index = l;
          initial_square.set_leaf(1, const_cast<Tree*>(initial_tree(*this, l, region, false)));
          threshold.val = rec && rec->has_threshold ? rec->threshold : 0.0;
          const double F = initial_square.leaf(1) ? ev.vol_integrate(&initial_square, true) : 0.0;
          const double H = ev.vol_integrate(&field_square, true);
          const double I = ev.vol_integrate(&threshold_square, true);
          // The measure is the difference of two integrated squares, the formula's and the
          // interpolated field's, not the integral of a squared difference.
          err[l][c] = F - H;
          // The threshold sets a lower limit to the scale, so noise in a variable that is nearly
          // zero does not drive refinement.
          qnorm[l] += std::max(I, F) * std::max(I, F);
          pnorm[l] += (F - H) * (F - H);
        }
      }
      double sum = 0;
      for (int32_t l = 1; l <= nvars; ++l) {
        // The scale is at least the error, so each ratio is at most 1: an error sum of 4 over a
        // scale sum of 1 counts as 4 / 4. The ratios are taken before the square roots, which turn
        // the sums into root mean squares per cell.
        qnorm[l] = std::max(pnorm[l], qnorm[l]);
        if (qnorm[l] != 0) sum += pnorm[l] / qnorm[l];
        qnorm[l] = std::sqrt(qnorm[l] / cells);
        pnorm[l] = std::sqrt(pnorm[l] / cells);
      }
      // The root mean square over the variables: ratios of 0.01 and 0.03 give sqrt(0.04 / 2),
      // about 0.14.
      const double v = std::sqrt(sum / nvars);
      m.measure.resize(m.ncells, m.ncells);
      for (int32_t c = 1; c <= m.ncells; ++c) {
        double s = 0;
        if (m.cell_live(c))
          for (int32_t l = 1; l <= nvars; ++l)
            if (qnorm[l] > 0) s += (err[l][c] / qnorm[l]) * (err[l][c] / qnorm[l]);
        // Combines the variables' relative errors, so 3 and 4 give 5. Dead cells get 0.
        m.measure[c] = std::sqrt(s);
      }
      int changes = 0;
      if (v > xerrlim) {
        changes = CompRefine::refine(m, cell_limit, false, xerrlim, xerrlim);
        // Fits made on the former mesh no longer match after a refinement, so they are marked
        // invalid before the next pass uses them.
        if (changes > 0 && formulas && formulas->fits)
          Fit::invalidate_fits(*formulas->fits, nullptr, 1);
      }
      test_interrupt(thread_slot);
      // The refined mesh has new coefficients, so conditions, fits and nodal values are all done
      // again from the top of the loop.
      if (changes > 0 && pass < initgridlimit && interrupt_code.load() <= 102) continue;
    }
    test_interrupt(thread_slot);
    // A second pass lets values that refer to variables (or to the moved
    // coordinates) see the first.
    if (pass == 1 && (moving || refers)) continue;
    break;
  }
  if (time_dependent && smoothinit) initialval_smoothinit(ev);
}

void PDEData::init_dt(Evaluator& ev) {
  KX_TRACE_THREAD("InitialVal::init_dt", thread_slot);
  SolutionSet& u = ev.solution ? *ev.solution : *solutions[0];
  size_set(*this, u, true);
  for (int32_t g = 1; g <= nglobals; ++g) {
    const VariableRecord* rec = record_of(*this, nvars + g);
    // A global without a rate formula is left as it is.
    if (rec && rec->initial_rate && g <= u.gderivatives.size())
      u.gderivatives[g] = evaluate(ev, initial_tree(*this, nvars + g, 0, true));
  }
  if (nvars <= 0) return;
  nodal_pass(*this, ev, u.derivatives,
             [&](int32_t l, int32_t region, int32_t, int32_t, Evaluator& e, NodalPoint& point,
                 double& x) {
               const VariableRecord* rec = record_of(*this, l);
               // A field without a rate, or one inactive in this region, returns false and so
               // contributes a derivative of 0.
               if (!rec || !rec->initial_rate || !active_in(*this, l, region)) return false;
               x = point.value(e, initial_tree(*this, l, region, true));
               return true;
             });
}

void PDEData::init_eigen(Evaluator& ev) {
  KX_TRACE_THREAD("InitialVal::init_eigen", thread_slot);
  CompMesh& m = *mesh;
  double x0 = m.bounds[0], y0 = m.bounds[1], z0 = m.bounds[2];
  double lx = m.bounds[3] - x0, ly = m.bounds[4] - y0, lz = m.bounds[5] - z0;
  // The domain's own limits, where known, replace the mesh bounds taken above.
  if (domain && domain->limits.max_range > 0) {
    const DBounds& b = domain->limits;
    x0 = b.box.x0;
    y0 = b.box.y0;
    z0 = b.box.z0;
    lx = b.range.x;
    ly = b.range.y;
    lz = b.range.z;
  }
  // A flat axis of the box keeps the sines finite.
  if (!(lx > 0)) lx = 1;
  if (!(ly > 0)) ly = 1;
  if (!(lz > 0)) lz = 1;
  // Half of pi. Mode 1 rises from 0 at the low end of the box to 1 at the far end, while mode 2 is
  // back to 0 there, so the start vectors differ in shape.
  const double k = 1.5707963267948966;
  // sizes() sets subspace to the smaller of 2 * modes and modes + 8 if the script gave none: 6
  // modes make 12 vectors, 20 make 28.
  const int32_t size = subspace > 0 ? subspace : modes;
  eigenvalues_real.resize(size, size);
  eigenvalues_imag.resize(size, size);
  if (!eigenmodes) TRAP("InitialVal::init_eigen: the problem has no eigenmode sets");
  if (eigenmodes->count < size) eigenmodes->create(size);
  RANTABLE own;
  // The job's own generator is used by reference, so its sequence moves on; a problem without a
  // job draws from a local one.
  RANTABLE& random = job ? job->random : own;
  const Tree* lambda = formulas ? formulas->initial_lambda : nullptr;
  const int32_t saved_mode = current_mode;
  for (int32_t mode = 1; mode <= size; ++mode) {
    // Set before the formula is evaluated, so that an initial eigenvalue which depends on the mode
    // sees the right one; the former mode is put back after the loop.
    current_mode = mode;
    eigenvalues_real[mode] = lambda ? ev.eval_root(lambda) : 1.0;
    eigenvalues_imag[mode] = 0;
    SolutionSet& s = (*eigenmodes)[mode];
    if (s.values.size() < nvars) s.values.resize_each(nvars, 0);
    for (int32_t v = 1; v <= nvars; ++v) {
      DVector& c = s.values[v];
      c.resize(m.meshdof, std::max(m.meshdof, m.cofmax));
      // Only coefficients found through the nodes are filled further down, so the others must be 0
      // from here on.
      c.fill(0.0);
    }
  }
  current_mode = saved_mode;
  if (m.nodecoflist.size() < 1) return;
  for (int32_t v = 1; v <= nvars; ++v)
    for (int32_t mode = 1; mode <= size; ++mode) {
      // Variables are the outer loop and modes the inner one. Random starts are drawn in this
      // order, so swapping the loops would give other start vectors.
      DVector& c = (*eigenmodes)[mode].values[v];
      for (int32_t n = 1; n <= m.nnodes; ++n) {
        if (!m.node_live(n)) continue;
        const int32_t q = m.nodecoflist[1][n];
        if (q < 1 || q > c.size()) continue;
        const DPoint3& p = m.pos[n];
        double x;
        if (triginit) {
          x = std::sin(mode * k * (p.x - x0) / lx);
          if (dimensions >= 2) x *= std::sin(mode * k * (p.y - y0) / ly);
          if (dimensions >= 3) x *= std::sin(mode * k * (p.z - z0) / lz);
        } else if (oneinit) {
          x = size;
        } else {
          x = random.next();
        }
        c[q] = x;
      }
    }
}

void PDEData::initialval_smoothinit(Evaluator& ev) {
  KX_TRACE_THREAD("InitialVal::smoothinit", thread_slot);
  if (!time_dependent || !mesh) return;
  CompMesh& m = *mesh;
  // A negative distance means none was given. The result is kept in the member, so a later call
  // uses it again.
  if (smoothinit && smoothdist < 0) {
    double s = 0;
    int32_t cells = 0;
    for (int32_t c = 1; c <= m.ncells; ++c) {
      if (!m.cell_live(c)) continue;
      ++cells;
      // Walks along consecutive corners, giving ndim edges per cell: corners 1-2 and 2-3 for a
      // triangle.
      for (int i = 1; i <= m.ndim && i + 1 <= m.nodix.J; ++i) {
        const DPoint3& a = m.pos[m.nodix(c, i)];
        const DPoint3& b = m.pos[m.nodix(c, i + 1)];
        const double d2 =
            (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
        if (d2 > 0) s += 1 / d2;
      }
    }
    // A tenth of a typical edge length, in which short edges weigh most. In one dimension, cells
    // of length 0.5 add 4 each, so the distance is 0.1 * sqrt(1 / 4) = 0.05.
    if (s > 0) smoothdist = 0.1 * std::sqrt(cells / s);
  }
  SolutionSet& u = ev.solution ? *ev.solution : *solutions[0];
  Tree smoothing(smoothdist);
  const int debug = std::max(getdbflag("FITTING"), getdbflag("INIT"));
  for (int32_t v = 1; v <= nvars; ++v) {
    const VariableRecord* rec = record_of(*this, v);
    // Variables that move a coordinate hold node positions, and smoothing them would shift the
    // mesh.
    if (rec && rec->move_coordinate > 0) continue;
    // The least-squares fit of the variable itself with the smoothing
    // distance; value-condition coefficients keep their values.
    Tree reference(TreeOp::varble, v);
    TreeVector trees;
    trees.push(&reference);
    // reference is a local object, so the vector lets go of it before either is destroyed, also
    // when the fit throws.
    struct Unhold {
      TreeVector& t;
      ~Unhold() { t.release(false); }
    } unhold{trees};
    // The matrix is set up for this variable first; fit_eval then solves with it and writes the
    // result over the variable's own coefficients.
    Fit::fit_matrix_eval(*this, 0, &smoothing, v, dimensions >= 2, debug);
    Fit::fit_eval(*this, u.values[v], 0, trees, v, true, debug);
  }
}
