// Weak forms of the field equations: per region the basis-weighted volume
// residual with the divergence terms integrated by parts, the natural
// boundary integral, the time part, the source integral, the upwind
// vectors, the moving-mesh terms and the symbolic Jacobians.
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/equation.h"
#include "equations/formulas.h"
#include "equations/formulas_analysis.h"
#include "expr/metric.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "solvers/variable_list.h"

using namespace analysis;

namespace {

// Size a per-region list (keeping what it holds).
void size_list(TreeVector& list, int32_t n) {
  // A list that is already long enough is left alone, so this only ever grows a list and never
  // shortens it.
  if (list.size() < n) list.resize(n, n);
}

// Unlike size_list this discards the old contents: each entry goes back to -1, which then stays in
// place for a region that the analysis skips.
void size_sizes(LVector& list, int32_t n) {
  list.resize(n, n);
  for (int32_t i = 1; i <= n; ++i) list[i] = -1;
}

void size_rows(TreeVector2& list, int32_t n) {
  if (list.size() < n) list.resize(n, n);
}

// One row per region and one column per variable. A column outside the equation's group is never
// written by field_equation and keeps its -1.
void size_sizes2(LVector2& list, int32_t n, int32_t m) {
  list.Resize(n, n);
  for (int32_t i = 1; i <= n; ++i) size_sizes(list[i], m);
}

// The variables of the equation's group (all field variables when the
// equation belongs to no group).
NVector group_variables(const PDEData& pd, const Equation& e) {
  // The fallback runs from 1 to pd.nvars, so it covers the field variables and leaves out the
  // globals, which are numbered after them.
  NVector vars;
  if (pd.equation_groups != nullptr && e.group >= 1 && e.group <= pd.equation_groups->count()) {
    const EquationGroup* g = pd.equation_groups->group(e.group);
    for (int i = 1; i <= g->do_vars.size(); ++i) vars.push(g->do_vars[i]);
    return vars;
  }
  for (int32_t v = 1; v <= pd.nvars; ++v) vars.push(static_cast<int16_t>(v));
  return vars;
}

// A variable number outside the table answers false instead of being an error, so callers need no
// range check of their own.
bool is_mover(const PDEData& pd, int32_t v) {
  if (pd.variables == nullptr || v < 1 || v > pd.variables->count()) return false;
  return pd.variables->at(v)->move_coordinate > 0;
}

// Takes leaf k of node (the slot becomes null).
Tree* take_leaf(Tree* node, int k) {
  Tree* t = node->leaf(k);
  node->set_leaf(k, nullptr);
  return t;
}

// Both operands pass into the new node. It takes the source location of the left one, so errors
// raised on a combined tree still point at the user's text.
Tree* binary(int op, Tree* a, Tree* b) {
  Tree* t = new Tree(op);
  t->left = a;
  t->right = b;
  if (a != nullptr) t->where = a->where;
  return t;
}

// The coupling matrix sized to the variable count (emptied when resized).
void size_coupling(PDEData& pd, int32_t n) {
  // The matrix is rebuilt only when its size differs. With an unchanged size the marks stay, which
  // lets one equation after another add its couplings.
  if (pd.bmatrix.I != n || pd.bmatrix.J != n) {
    pd.bmatrix.Release();
    pd.bmatrix.Create(n, n, n);
  }
}

void set_coupling(PDEData& pd, int32_t row, int32_t column) {
  const int32_t n = variable_count(pd);
  size_coupling(pd, n);
  // A row or column outside 1 to n is ignored without a message.
  if (row >= 1 && row <= n && column >= 1 && column <= n) pd.bmatrix(row, column) = 1;
}

}  // namespace

// For each field equation and region the definition is copied, rewritten, split into source, time
// and steady parts, and handed to build_timedep and field_equation. Those methods take over the
// trees they receive, so a tree must be copied beforehand if it is needed afterwards.
void Formulas::build_equations() {
  KX_TRACE("Formulas::build_equations");
  PDEData& pd = **problem;
  Modifier m(&pd, 0, 0);
  const uint32_t mark = clock_mark();
  const int32_t nreg = region_count(pd);
  const int32_t nv = variable_count(pd);
  progress_start(pd, "Analyze Equations", equations->count() * nreg);
  size_coupling(pd, nv);
  int32_t with_time = 0;
  pd.point_equations = 0;
  for (int32_t n = 1; n <= equations->count(); ++n) {
    Equation& e = *equations->at(n);
    // Kind 1 is a field equation. Kinds 2 and 3 are handled by build_globals and
    // build_constraints.
    if (e.kind != 1) continue;
    e.problem = problem;
    // This is a starting value: field_equation clears it as soon as one region shows a spatial
    // derivative, and the count at the end of the loop depends on that.
    e.point_equation = pd.pointeqs;
    // An equation whose own variable moves a coordinate gets no mesh correction.
    const bool lagrangian = pd.moving && !pd.lagrangian_off && !is_mover(pd, e.variable);
    // Per-region lists.
    for (TreeVector* list :
         {&e.steady_trees, &e.source_integrals, &e.volume_galerkin, &e.surface_galerkin,
          &e.time_galerkin, &e.diffusion_vector, &e.flow_vector})
      size_list(*list, nreg);
    for (TreeVector2* list : {&e.volume_jacobian, &e.surface_jacobian, &e.time_jacobian})
      size_rows(*list, nreg);
    if (pd.moving) {
      size_list(e.moving_mesh_term, nreg);
      size_rows(e.moving_mesh_jacobian, nreg);
      size_rows(e.moving_mesh_time_jacobian, nreg);
    }
    // These lists must be sized before the region loop, since the steps below assign by region
    // number without growing them.
    for (LVector* list : {&e.steady_sizes, &e.source_sizes, &e.volume_sizes, &e.surface_sizes})
      size_sizes(*list, nreg);
    size_sizes2(e.volume_jacobian_sizes, nreg, nv);
    size_sizes2(e.surface_jacobian_sizes, nreg, nv);
    // The coupling lists are filled through add_unique during the region loop, so they have to
    // start empty or couplings from an earlier analysis would remain.
    e.coupled_variables.resize(0, 0);
    e.time_coupled_variables.resize(0, 0);
    e.parameters_used.resize(0, 0);
    // Parameters are collected from the untouched definition, because copy_params puts their
    // values in place of their names in the working copy.
    parameters->collect_params(e.definition, e.parameters_used);
    add_all(parameters->used, e.parameters_used);
    bool has_time = false;
    for (int32_t r = 1; r <= nreg; ++r) {
      progress_step(pd);
      if (!region_analysed(pd, r)) continue;
      m.bind(&pd, r, 0);
      // 1.-2. Parameters substituted for the region.
      Tree* t = copy_tree(e.definition);
      try {
        m.classify_value(t, 0);
        if (pd.metric != nullptr && pd.metric->family != 1 && pd.metric->weight != nullptr) {
          // The weight multiplies the whole equation before it is split, so source, time and
          // steady parts all carry it.
          t = binary(TreeOp::mulop, t, copy_tree(pd.metric->weight));
          simplify(m, t);
        }
        t = m.copy_params(t);
        if (pd.moving) m.motion_convert(t, pd.movevar, pd.variable_names);
        simplify(m, t);
        t = m.complex_branch(t);
        m.classify_value(t, 0);
        m.find_fits(pd.main_fits, t);
        m.classify_rhs(t);
        if (pd.eigenvalue_problem) {
          simplify(m, t);
          m.classify_rhs(t);
        }
        // 3. Split by right-hand class.
        t = m.segregate_rhs(t);
        simplify(m, t);
      } catch (...) {
        Free_Tree(t);
        throw;
      }
      Tree* lhs = nullptr;
      Tree* rhs = nullptr;
      if (t->op == TreeOp::kkkrhs) {
        // Leaf 1 holds the terms with variables and leaf 2 the rest. The equation reads leaf 1 +
        // leaf 2 = 0, so the source is negated when it moves to the right: dxx(u) + 4 = 0 gives
        // lhs dxx(u) and rhs -4.
        lhs = take_leaf(t, 1);
        Tree* b = take_leaf(t, 2);
        Tree::delete_node(t);
        rhs = new_unop(b, TreeOp::negateop);
      } else if (m.classify_rhs(t) == RHSClass::Varex) {
        lhs = t;
        rhs = zero_at(t);
      } else {
        const Region* region = pd.domain->regions[r];
        const bool active = e.variable >= 1 && e.variable <= region->varactive.size() &&
                            region->varactive[e.variable] == 1;
        // No variable is left in this region. That is an error only where the equation's variable
        // is active; elsewhere both sides become zero and the analysis goes on.
        if (active) {
          char label[200];
          pd.domain->region_label(label, sizeof label, r);
          char text[300];
          std::snprintf(text, sizeof text, "Equation is Empty in %s", label);
          Free_Tree(t);
          // The error is placed at e.definition because the working tree has just been freed.
          Parse_Error_at_tree(e.definition, text, nullptr, nullptr);
        }
        lhs = zero_at(t);
        rhs = zero_at(t);
        Free_Tree(t);
      }
      // 4. The source integral.
      try {
        rhs = m.expand_vecops(rhs);
        m.classify_rhs(rhs);
        m.differ_in_place(rhs);
        if (pd.eigenvalue_problem) {
          // For an eigenvalue problem the source is built with the eigenvalue fixed at 1 + 0i: a
          // term 2*Lambda becomes 2 and a term 2*Ilambda becomes 0.
          rhs = m.substitute(rhs, TreeOp::Lambda, 1.0);
          rhs = m.substitute(rhs, TreeOp::Rlambda, 1.0);
          rhs = m.substitute(rhs, TreeOp::Ilambda, 0.0);
        }
        simplify(m, rhs);
        m.classify_value(rhs, 0);
      } catch (...) {
        // Neither side belongs to the equation yet, so both must be freed here. Once the source is
        // stored, the next handler has only lhs to free.
        Free_Tree(rhs);
        Free_Tree(lhs);
        throw;
      }
      // The size is that of the integrand alone, taken before the integral node is put around it.
      e.source_sizes[r] = tree_size(rhs);
      link_common(pd, rhs);
      Tree* source = new_unop_indexed(rhs, TreeOp::integral, 3);
      e.source_integrals.replace(r, source);
      // 5. The left-hand tree, split by time order.
      try {
        simplify(m, lhs);
        lhs = m.expand_vecops(lhs);
        if (pd.moving) m.motion_convert(lhs, pd.movevar, pd.variable_names);
        simplify(m, lhs);
        m.classify_rhs(lhs);
        simplify(m, lhs);
        if (pd.axis_letter == 'x' || pd.axis_letter == 'y') axialize_deriv(lhs);
        lhs = m.dimensionalize(lhs, pd.dimensions);
        m.classify_torder(lhs);
        lhs = m.segregate_torder(lhs);
        simplify(m, lhs);
      } catch (...) {
        Free_Tree(lhs);
        throw;
      }
      // 6. Time part and steady part.
      Tree* steady = nullptr;
      Tree* time = nullptr;
      if (lhs->op == TreeOp::kkktime) {
        // The time terms sit in leaf 1 and the steady terms in leaf 2. Both slots are emptied
        // first, so deleting the node leaves the two subtrees alive.
        time = take_leaf(lhs, 1);
        steady = take_leaf(lhs, 2);
        Tree::delete_node(lhs);
      } else if (m.classify_torder(lhs) != 0) {
        time = lhs;
        // An equation made of time terms only still gets a zero steady tree, so that
        // field_equation runs and fills the region's lists.
        steady = zero_at(lhs);
      } else {
        steady = lhs;
      }
      if (time != nullptr) {
        // This has to come before build_timedep and field_equation, since both look for the mesh
        // terms it stores. It only reads the time tree, which build_timedep then takes over.
        if (lagrangian) lagrangianize(e, time, r);
        has_time = true;
        build_timedep(e, time, r);
      } else if (pd.time_dependent) {
        // In a time-dependent problem a region without time terms gets a zero time tree. Its time
        // lists are thereby filled and its time diagonal is flagged as zero.
        build_timedep(e, zero_at(steady), r);
      }
      // 7. The steady tree and its weak form.
      m.classify_torder(steady);
      e.steady_sizes[r] = tree_size(steady);
      // field_equation consumes the steady tree, so the one kept for the equation must be a copy.
      e.steady_trees.replace(r, copy_tree(steady));
      field_equation(e, steady, r);
      // 8. Without upwinding the upwind factors go.
      if (!e.upwind_active) {
        Modifier& a = m;
        // The flag was set by field_equation for this region alone, so one region can keep its
        // upwind factors while another loses them.
        e.source_integrals[r] = a.strip_upwind(e.source_integrals[r]);
        e.volume_galerkin[r] = a.strip_upwind(e.volume_galerkin[r]);
        for (int32_t i = 1; i <= e.volume_jacobian[r].size(); ++i)
          e.volume_jacobian[r][i] = a.strip_upwind(e.volume_jacobian[r][i]);
        if (has_time) {
          e.time_galerkin[r] = a.strip_upwind(e.time_galerkin[r]);
          for (int32_t i = 1; i <= e.time_jacobian[r].size(); ++i)
            e.time_jacobian[r][i] = a.strip_upwind(e.time_jacobian[r][i]);
        }
      }
    }
    if (has_time) ++with_time;
    // In a time-dependent problem the diagonal counts as zero only if both parts are. For dt(u) =
    // v the steady diagonal is zero but the time diagonal is not, so the flag ends up clear.
    if (pd.time_dependent) e.zero_diagonal = e.zero_diagonal && e.zero_time_diagonal;
    if (e.point_equation) ++pd.point_equations;
  }
  pd.time_equations = with_time;
  timing_line(pd, "Timing: Analyze EQUATIONS Total = %d ms\n",
              static_cast<int>(elapsed_since(mark)));
}

// Takes ownership of steady. build_galerkins turns it into volume and surface integrals, which are
// then differentiated by each variable of the group to give the Jacobian rows of this region.
void Formulas::field_equation(Equation& e, Tree* steady, int32_t r) {
  KX_TRACE("Formulas::field_equation");
  PDEData& pd = **problem;
  Modifier m(&pd, r, 0);
  const uint32_t mark = clock_mark();
  const bool moving_region =
      pd.moving && e.moving_mesh_term.size() >= r && e.moving_mesh_term[r] != nullptr;
  // The mesh term is a product of a mover's velocity and a gradient of the solution, thus of two
  // unknowns, which makes the equation nonlinear whatever its own terms are.
  if (moving_region) set_nonlinear(e, "MOVING MESH");
  Tree *volume = nullptr, *surface = nullptr, *upwind = nullptr;
  Tree *zero = nullptr, *first = nullptr, *second = nullptr;
  const int order = build_galerkins(steady, volume, surface, upwind, zero, first, second, m);
  // A derivative in one region is enough to end the equation's status as a point equation, and
  // later regions do not restore it.
  if (order > 0) e.point_equation = 0;
  const int32_t nv = variable_count(pd);
  e.volume_jacobian[r].resize(nv, nv);
  e.surface_jacobian[r].resize(nv, nv);
  NVector vars = group_variables(pd, e);
  try {
    for (int k = 1; k <= vars.size(); ++k) {
      const int32_t i = vars[k];
      if (i < 1 || i > nv) continue;
      // A negative number asks for the derivative by the variable with that index. The derivative
      // is taken of a copy, as volume is needed again for the next variable.
      Tree* j = m.differentiate(copy_tree(volume), -i);
      simplify(m, j);
      if (moving_region && e.moving_mesh_jacobian.size() >= r &&
          e.moving_mesh_jacobian[r].size() >= i && e.moving_mesh_jacobian[r][i] != nullptr) {
        // The mesh contribution is subtracted before the zero test, so a coupling that comes only
        // from the mesh motion is still marked.
        j = binary(TreeOp::subop, j, copy_tree(e.moving_mesh_jacobian[r][i]));
        simplify(m, j);
      }
      const bool nonzero = !is_zero(j);
      if (nonzero) set_coupling(pd, e.variable, i);
      if (m.classify_rhs(j) == RHSClass::Varex) set_nonlinear(e, "FIELD_VOLJ");
      m.classify_value(j, 0);
      e.volume_jacobian_sizes[r][i] = tree_size(j);
      if (!pd.discontinuity_warned.load()) e.block_conditionals(j, "the Jacobian Matrix");
      link_common(pd, j);
      e.volume_jacobian[r].replace(i, j);
      if (nonzero) add_unique(e.coupled_variables, i);
      // Set when the equation's own variable has no volume derivative in some region; other
      // regions do not clear it.
      if (!nonzero && i == e.variable) e.zero_diagonal = 1;
      Tree* s = m.differentiate(copy_tree(surface), -i);
      simplify(m, s);
      if (m.classify_rhs(s) == RHSClass::Varex) set_nonlinear(e, "FIELD_SURFJ");
      m.classify_value(s, 0);
      e.surface_jacobian_sizes[r][i] = tree_size(s);
      link_common(pd, s);
      e.surface_jacobian[r].replace(i, s);
    }
    if (moving_region) {
      // The mesh term may join the volume tree only after the loop. Inside the loop its
      // derivatives are subtracted separately, so joining earlier would subtract them twice.
      volume = binary(TreeOp::subop, volume, copy_tree(e.moving_mesh_term[r]));
      simplify(m, volume);
    }
  } catch (...) {
    Free_Tree(volume);
    Free_Tree(surface);
    Free_Tree(zero);
    Free_Tree(first);
    Free_Tree(second);
    throw;
  }
  m.classify_value(volume, 0);
  link_common(pd, volume);
  e.volume_sizes[r] = tree_size(volume);
  e.volume_galerkin.replace(r, volume);
  m.classify_value(surface, 0);
  link_common(pd, surface);
  e.surface_sizes[r] = tree_size(surface);
  e.surface_galerkin.replace(r, surface);
  e.upwind_active = 0;
  try {
    // build_upwind works on copies, so the three parts remain owned here and are freed below
    // whether or not it runs. With a moving mesh it is skipped and the flag stays 0.
    if (pd.upwind && !pd.moving) build_upwind(e, zero, first, second, r);
  } catch (...) {
    Free_Tree(zero);
    Free_Tree(first);
    Free_Tree(second);
    throw;
  }
  Free_Tree(zero);
  Free_Tree(first);
  Free_Tree(second);
  timing_line(pd, "Timing: Analyze FIELD EQUATION %d in REGION %d = %d ms\n", e.number, r,
              static_cast<int>(elapsed_since(mark)));
}

// Takes ownership of tree and returns the highest spatial derivative order found. The parts for
// each order are copied out before weighting, because build_upwind needs their coefficients
// without basis factors. On an exception all trees still held are freed.
int Formulas::build_galerkins(Tree* tree, Tree*& volume, Tree*& surface, Tree*& upwind, Tree*& zero,
                              Tree*& first, Tree*& second, Modifier& m) {
  KX_TRACE("Formulas::build_galerkins");
  PDEData& pd = **problem;
  volume = surface = upwind = zero = first = second = nullptr;
  // 1. Split by spatial order.
  Tree* t = tree;
  int order = 0;
  try {
    t = m.pullup(t);
    m.classify_rhs(t);
    order = m.classify_xorder(t);
    t = m.segregate_xorder(t);
    // One integration by parts takes one derivative off a term, so order 2 is the highest that
    // leaves first derivatives on both the basis and the solution.
    if (order > 2) {
      char text[120];
      std::snprintf(text, sizeof text, "Kestrix cannot model equations of order %d", order);
      Parse_Error_at_tree(t, text, nullptr, nullptr);
    }
    // 2.
    simplify(m, t);
  } catch (...) {
    Free_Tree(t);
    throw;
  }
  Tree* parts[3] = {nullptr, nullptr, nullptr};  // zero, first, second order
  if (t->op == TreeOp::kkkord) {
    // The node lists its leaves from the highest order down, while parts is indexed by the order
    // itself; hence the reversed numbers.
    parts[2] = take_leaf(t, 1);
    parts[1] = take_leaf(t, 2);
    parts[0] = take_leaf(t, 3);
    Tree::delete_node(t);
  } else {
    // The order is classified anew because simplify may have cancelled terms since the first
    // count. A tree of a single order goes whole into its own slot.
    const int x = m.classify_xorder(t);
    parts[x >= 2 ? 2 : x] = t;
  }
  // 3. Accumulators, located at the tree.
  Tree* g = new Tree(TreeOp::integral, 3);
  for (Tree* p : parts)
    if (p != nullptr) {
      g->where = p->where;
      break;
    }
  Tree* collect[3];
  for (Tree*& c : collect) {
    // Each collector has one slot per coordinate for the fluxes that galerkinize moves out of the
    // volume integral, with one collector for each derivative order.
    c = new Tree(TreeOp::kkkxyz);
    c->nleaf = 3;
    c->where = g->where;
  }
  Tree* u = nullptr;
  if (pd.upwind) {
    u = new Tree(TreeOp::integral, 2);
    u->where = g->where;
  }
  Tree** outs[3] = {&zero, &first, &second};
  // Pointers are set to null once their tree has been handed on, so this frees just what is still
  // held here.
  auto release = [&]() {
    for (Tree*& p : parts) Free_Tree(p);
    Free_Tree(g);
    Free_Tree(u);
    for (Tree*& c : collect) Free_Tree(c);
    Free_Tree(zero);
    Free_Tree(first);
    Free_Tree(second);
  };
  try {
    // 4. Galerkinize each part, zero order first.
    for (int k = 0; k < 3; ++k) {
      Tree* p = parts[k];
      // The slot is cleared before galerkinize takes the part; otherwise release would free the
      // same tree again after an exception.
      parts[k] = nullptr;
      if (p == nullptr) continue;
      if (is_zero(p)) {
        Free_Tree(p);
        continue;
      }
      *outs[k] = copy_tree(p);
      m.galerkinize(p, g, collect[k], u, pd.firstparts != 0);
    }
    // 5.
    for (int c = 1; c <= 3; ++c)
      if (collect[0]->leaf(c) != nullptr) Exec_Error("ZERO-ORDER BODY TERMS!");
    // 6.
    simplify(m, g);
    for (int k = 1; k <= 2; ++k)
      for (int c = 1; c <= 3; ++c)
        if (collect[k]->leaf(c) != nullptr) {
          Tree* leaf = take_leaf(collect[k], c);
          simplify(m, leaf);
          collect[k]->set_leaf(c, leaf);
        }
    Tree* v = g;
    g = nullptr;
    if (u != nullptr) {
      simplify(m, u);
      v = binary(TreeOp::addop, v, u);
      u = nullptr;
    }
    // 7. Volume tree minus the basis-derivative-weighted fluxes.
    Tree* flux = m.combine_xyz(collect[1], collect[2], TreeOp::integral, 1);
    // Integration by parts gives the flux its minus sign: dxx(u) has the flux dx(u) in the x slot
    // and adds minus the integral of dx(basis)*dx(u) to the volume.
    if (flux != nullptr) v = binary(TreeOp::subop, v, flux);
    volume = v;
    simplify(m, volume);
    m.differ_in_place(volume);
    simplify(m, volume);
    Tree::select_dt_basis_terms(volume);
    // 8. The natural integral.
    surface = m.combine_xyz(collect[1], collect[2], TreeOp::bintegral, 0);
    // With no flux there is still a zero tree, because field_equation differentiates the surface
    // for every variable without testing for null.
    if (surface == nullptr) surface = zero_at(volume);
    simplify(m, surface);
    m.differ_in_place(surface);
    simplify(m, surface);
    Tree::select_dt_basis_terms(surface);
  } catch (...) {
    release();
    Free_Tree(volume);
    Free_Tree(surface);
    throw;
  }
  // 9.
  for (Tree*& c : collect) Free_Tree(c);
  return order;
}

// Takes ownership of time and weights it in the same way as the steady part. Only the volume
// integral is kept from the result; the other trees are freed at once.
void Formulas::build_timedep(Equation& e, Tree* time, int32_t r) {
  KX_TRACE("Formulas::build_timedep");
  PDEData& pd = **problem;
  Modifier m(&pd, r, 0);
  const bool correction = pd.moving && !pd.lagrangian_off && e.moving_mesh_term.size() >= r &&
                          e.moving_mesh_term[r] != nullptr;
  const int32_t nreg = region_count(pd);
  const int32_t nv = variable_count(pd);
  size_list(e.time_galerkin, nreg);
  size_rows(e.time_jacobian, nreg);
  e.time_jacobian[r].resize(nv, nv);
  Tree *volume = nullptr, *surface = nullptr, *upwind = nullptr;
  Tree *zero = nullptr, *first = nullptr, *second = nullptr;
  build_galerkins(time, volume, surface, upwind, zero, first, second, m);
  Free_Tree(surface);
  Free_Tree(upwind);
  Free_Tree(zero);
  Free_Tree(first);
  Free_Tree(second);
  NVector vars = group_variables(pd, e);
  try {
    for (int k = 1; k <= vars.size(); ++k) {
      const int32_t i = vars[k];
      if (i < 1 || i > pd.nvars) continue;
      Tree* j = m.differentiate(copy_tree(volume), -i);
      simplify(m, j);
      if (correction && e.moving_mesh_time_jacobian.size() >= r &&
          e.moving_mesh_time_jacobian[r].size() >= i &&
          e.moving_mesh_time_jacobian[r][i] != nullptr) {
        // lagrangianize fills this list for mover variables only, so other columns pass unchanged.
        // The mesh term itself is not subtracted here, since field_equation does that once in the
        // steady volume tree.
        j = binary(TreeOp::subop, j, copy_tree(e.moving_mesh_time_jacobian[r][i]));
      }
      simplify(m, j);
      const int rhs = m.classify_rhs(j);
      if (!pd.discontinuity_warned.load()) e.block_conditionals(j, "the Time Jacobian");
      if (rhs == RHSClass::Varex) set_nonlinear(e, "BUILD_TIMEDEP");
      m.classify_value(j, 0);
      link_common(pd, j);
      // The test has to come before replace, which hands j over to the list.
      const bool nonzero = !is_zero(j);
      e.time_jacobian[r].replace(i, j);
      if (nonzero) {
        add_unique(e.time_coupled_variables, i);
        set_coupling(pd, e.variable, i);
      } else if (i == e.variable) {
        e.zero_time_diagonal = 1;
      }
    }
    Tree::select_dt_basis_terms(volume);
    simplify(m, volume);
  } catch (...) {
    Free_Tree(volume);
    throw;
  }
  m.classify_value(volume, 0);
  link_common(pd, volume);
  e.time_galerkin.replace(r, volume);
}

// Derives the flow and diffusion vectors of one region from the coefficients of u's first and
// second derivatives. A first-order part 3*dx(u) + 2*dy(u) in two dimensions gives the flow vector
// (3, 2).
void Formulas::build_upwind(Equation& e, Tree* /*zero*/, Tree* first, Tree* second, int32_t r) {
  KX_TRACE("Formulas::build_upwind");
  PDEData& pd = **problem;
  Modifier m(&pd, r, 0);
  e.upwind_active = 0;
  const int32_t nreg = region_count(pd);
  const int dim = pd.dimensions >= 1 && pd.dimensions <= 3 ? pd.dimensions : 3;
  const int u = e.variable;
  // The part split by derivative coordinate, each operand reduced to the
  // coefficient of u's derivative (twice along c for the second order).
  auto split = [&](Tree* part, bool twice) -> Tree* {
    Tree* t = m.pullup(copy_tree(part));
    m.classify_xorder(t);
    Tree* node = new Tree(TreeOp::kkkxyz);
    node->nleaf = 3;
    node->where = t->where;
    m.segregate_coord(t, node, u, false);
    for (int c = 1; c <= 3; ++c) {
      Tree* leaf = take_leaf(node, c);
      if (leaf == nullptr) {
        // Empty slots are filled with zero so that the test for a vanishing flow and the vector
        // built later find a tree in each component.
        node->set_leaf(c, zero_at(node));
        continue;
      }
      simplify(m, leaf);
      m.differ_in_place(leaf);
      simplify(m, leaf);
      // For the second order the coordinate is given twice, asking for the factor of the second
      // derivative along c. A first-order leaf without a derivative of u becomes zero.
      if (Tree::extract_coefficient(leaf, u, c, twice ? c : 0) == 0 && !twice) {
        Free_Tree(leaf);
        leaf = zero_at(node);
      }
      simplify(m, leaf);
      node->set_leaf(c, leaf);
    }
    return node;
  };
  auto as_vector = [&](Tree* node) {
    for (int c = dim + 1; c <= 3; ++c) {
      // Components beyond the problem's dimension are freed before nleaf shrinks, since afterwards
      // they would no longer count as leaves of the node.
      Tree* extra = take_leaf(node, c);
      Free_Tree(extra);
    }
    node->set_op(TreeOp::vector);
    node->nleaf = static_cast<uint8_t>(dim);
    m.classify_value(node, 0);
    link_common(pd, node);
    return node;
  };
  if (first != nullptr) {
    Tree* node = split(first, false);
    if (is_zero(node->leaf(1)) && is_zero(node->leaf(2)) && is_zero(node->leaf(3))) {
      // Without a flow the flag stays 0, which makes build_equations strip the upwind factors from
      // this region's trees.
      Free_Tree(node);
    } else {
      size_list(e.flow_vector, nreg);
      // The diffusion list is sized here too, so that it has an entry for the region even when
      // there is no second-order part.
      size_list(e.diffusion_vector, nreg);
      e.flow_vector.replace(r, as_vector(node));
      e.upwind_active = 1;
    }
  }
  if (second != nullptr) {
    Tree* node = split(second, true);
    size_list(e.diffusion_vector, nreg);
    e.diffusion_vector.replace(r, as_vector(node));
  }
}

// Builds the correction for a mesh that moves with its nodes and stores it with its derivatives.
// The time tree itself stays unchanged; the correction is subtracted later in field_equation and
// build_timedep.
void Formulas::lagrangianize(Equation& e, const Tree* time, int32_t r) {
  KX_TRACE("Formulas::lagrangianize");
  PDEData& pd = **problem;
  Modifier m(&pd, r, 0);
  Tree* t = find_time_derivatives(copy_tree(time));
  t = m.expand_vecops(t);
  m.classify_rhs(t);
  simplify(m, t);
  // The advected form: the mesh-frame derivative of u less the mesh
  // velocity along grad(u) is the fixed-frame one.
  Tree* term = m.floatdt(copy_tree(t), e.variable, t);
  Free_Tree(t);
  term = new_unop_indexed(term, TreeOp::integral, 3);
  simplify(m, term);
  m.differ_in_place(term);
  // The mesh velocity is read as the mover's time derivative.
  Tree::select_dt_basis_terms(term);
  const int32_t nreg = region_count(pd);
  const int32_t nv = variable_count(pd);
  size_list(e.moving_mesh_term, nreg);
  size_rows(e.moving_mesh_jacobian, nreg);
  size_rows(e.moving_mesh_time_jacobian, nreg);
  e.moving_mesh_jacobian[r].resize(nv, nv);
  e.moving_mesh_time_jacobian[r].resize(nv, nv);
  for (int32_t i = 1; i <= nv; ++i) {
    Tree* c = copy_tree(term);
    if (is_mover(pd, i)) {
      // The term contains a mover as its time derivative. Stripping that leaves the plain
      // variable, so differentiating dt(X)*dx(u) by X yields the factor dx(u), which belongs in
      // the time Jacobian.
      if (Tree::strip_time_derivatives(c) > 1) {
        Free_Tree(c);
        Parse_Error_at_tree(term, "Illegal Second Time Derivative", nullptr, nullptr);
      }
      c = m.differentiate(c, -i);
      simplify(m, c);
      e.moving_mesh_time_jacobian[r].replace(i, c);
    } else {
      // For any other variable the mover's velocity is just a factor, so the derivative goes to
      // the steady mesh Jacobian.
      c = m.differentiate(c, -i);
      simplify(m, c);
      e.moving_mesh_jacobian[r].replace(i, c);
    }
  }
  e.moving_mesh_term.replace(r, term);
}

// Takes ownership of t and returns the tree to use in its place, which may be a different node.
Tree* Formulas::find_time_derivatives(Tree* t) {
  if (t == nullptr) return nullptr;
  // Code 6 marks a derivative by time. The search stops at such a node, because mesh_advection
  // copies the whole operand into the new tree.
  if (t->op == TreeOp::deriv && t->dc1 == 6) {
    Tree* a = mesh_advection(t);
    Free_Tree(t);
    return a;
  }
  for (int k = 1; k <= t->nleaf && k <= 3; ++k)
    if (t->leaf(k) != nullptr) t->set_leaf(k, find_time_derivatives(t->leaf(k)));
  return t;
}

// Returns v.grad(x) for a node dt(x), with v the mesh velocity, and leaves the node to the caller.
// If only the first coordinate has a mover X, v is (dt(X), 0) in two dimensions and the result
// amounts to dt(X)*dx(x).
Tree* Formulas::mesh_advection(const Tree* node) {
  PDEData& pd = **problem;
  const int dim = pd.dimensions >= 1 && pd.dimensions <= 3 ? pd.dimensions : 1;
  Tree* v = new Tree(TreeOp::vector);
  v->where = node->where;
  for (int k = 1; k <= dim; ++k) {
    const int32_t mover = k <= pd.movevar.size() ? pd.movevar[k] : 0;
    Tree* c = nullptr;
    if (mover >= 1) {
      // The mesh velocity: the time derivative of the coordinate's mover.
      c = new Tree(TreeOp::varble, mover);
      if (pd.variables != nullptr && mover <= pd.variables->count())
        c->refname = pd.variables->at(mover)->symbol;
      c->dc1 = 6;
    } else {
      // A coordinate without a mover stands still, so its velocity component is an explicit zero
      // and the vector keeps its full length.
      c = new Tree(TreeOp::realzero);
    }
    c->where = node->where;
    v->set_leaf(k, c);
  }
  Tree* g = new_unop(copy_tree(node->left), TreeOp::grad);
  g->where = node->where;
  return binary(TreeOp::vdot, v, g);
}
