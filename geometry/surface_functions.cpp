// Surface functions made symbolically: the implicit function of a sidewall
// face over its base edge, its axisymmetric form, and the flat surfaces a
// 2-D domain gets so that code written for layered surfaces runs on it.
#include <cmath>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "containers/pvector.h"
#include "control/pde_data.h"
#include "equations/formulas.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"
#include "geometry/domain.h"
#include "geometry/domain_spec.h"
#include "geometry/domain_entities.h"
#include "geometry/edge.h"
#include "geometry/surface_trees.h"

namespace {

Tree* num(double v) { return new Tree(v); }

// Hangs a and b under the new node without copying them, so a subtree may be passed to one parent
// only.
Tree* binop(int op, Tree* a, Tree* b) {
  Tree* t = new Tree(op);
  t->left = a;
  t->right = b;
  return t;
}

// nx x + ny y + c: 0 on the line.
Tree* line_function(const Edge& e) {
  Tree* nx = binop(TreeOp::mulop, num(e.line[0]), Tree::CoordTag(1));
  Tree* ny = binop(TreeOp::mulop, num(e.line[1]), Tree::CoordTag(2));
  return binop(TreeOp::addop, binop(TreeOp::addop, nx, ny), num(e.line[2]));
}

// (r2/r1/2) u^2 + (r1/r2/2) v^2 - r1 r2/2, with (u, v) the point in the
// arc's own frame: 0 on the ellipse. An untilted arc has u = x - x0 and
// v = y - y0; a tilted ellipse is turned back first, or its wall would be
// the untilted ellipse.
Tree* arc_function(const EdgeArc& a) {
  Tree* u = binop(TreeOp::subop, Tree::CoordTag(1), num(a.cx));
  Tree* v = binop(TreeOp::subop, Tree::CoordTag(2), num(a.cy));
  // A sine of 0 means no tilt or half a turn; the half turn only changes the signs of u and v,
  // which the squares below remove.
  if (a.tilted && a.tilt_sin != 0) {
    const double c = a.tilt_cos, s = a.tilt_sin;
    Tree* ut = binop(TreeOp::addop, binop(TreeOp::mulop, num(c), u),
                     binop(TreeOp::mulop, num(s), v));
    // The first sum already holds u and v, so this one needs copies; sharing them would have two
    // parents free the same nodes.
    Tree* vt = binop(TreeOp::subop, binop(TreeOp::mulop, num(c), copy_tree(v)),
                     binop(TreeOp::mulop, num(s), copy_tree(u)));
    u = ut;
    v = vt;
  }
  // With r1 = 2 and r2 = 1 this is 0.25 u^2 + v^2 - 1: 0 at (2, 0) and (0, 1), and -1 at the
  // centre. The function is therefore negative inside the ellipse.
  Tree* pu = binop(TreeOp::mulop, num(a.r2 / a.r1 * 0.5), new_unop(u, TreeOp::square));
  Tree* pv = binop(TreeOp::mulop, num(a.r1 / a.r2 * 0.5), new_unop(v, TreeOp::square));
  return binop(TreeOp::subop, binop(TreeOp::addop, pu, pv), num(a.r1 * a.r2 * 0.5));
}

}  // namespace

// Builds the function and gradient for the base edge's shape in locals, simplifies and classifies
// them, and only then replaces the face's own trees.
void Face::wall_function(Edge& e, Modifier& m) {
  KX_TRACE("Face::wall_function");
  Tree* f = nullptr;
  Tree* g = nullptr;
  switch (e.shape) {
    case edge_line:
      f = line_function(e);
      g = m.gradient3(f);
      break;
    case edge_arc:
    case edge_erc:
      // arc_function divides by both radii, so a zero one has to be refused first.
      if (e.arc.r1 == 0 || e.arc.r2 == 0) Exec_Error("Illegal Boundary Shape");
      f = arc_function(e.arc);
      g = m.gradient3(f);
      // A negative sweep runs the arc the other way round, so the sign of the wall follows the
      // edge's direction. The gradient was taken before the negation and must be turned as well.
      if (e.arc.sweep < 0) {
        f = new_unop(f, TreeOp::negateop);
        g = new_unop(g, TreeOp::negateop);
      }
      break;
    case edge_cubic:
      f = new Tree(TreeOp::cubicf);
      // The tree points at the edge's own spline, so the edge must outlive the face's trees.
      f->cubicp = &e.spline;
      g = new Tree(TreeOp::cubicg);
      g->cubicp = &e.spline;
      break;
    case edge_implicit:
      // A curve traced from a callable has no trees to give.
      if (!e.implicit.f || !e.implicit.fx || !e.implicit.fy) Exec_Error("Illegal Boundary Shape");
      // Copies, because the face frees its trees independently of the edge. The third component is
      // 0 since the wall does not vary with z.
      f = copy_tree(e.implicit.f);
      g = new Tree(copy_tree(e.implicit.fx), copy_tree(e.implicit.fy), num(0));
      break;
    default:
      Exec_Error("Illegal Boundary Shape");
  }
  uint8_t changed = 0;
  int rhs;
  try {
    m.simplify_in_place(f, changed);
    m.simplify_in_place(g, changed);
    m.classify_value(f, 0);
    m.classify_value(g, 0);
    rhs = m.classify_rhs(g);
  } catch (...) {
    // A refused wall leaves the face its old trees.
    Free_Tree(f);
    Free_Tree(g);
    throw;
  }
  // The old trees go only after the last step that can raise an error.
  Free_Tree(function);
  Free_Tree(gradient);
  function = f;
  gradient = g;
  if (rhs == RHSClass::Coordex) curved = 1;
}

// Needs the function that wall_function made and does nothing without one. Axis 1 replaces
// coordinate 2 by coordinate 4, the radius, and axis 2 replaces coordinate 1; another value
// substitutes nothing.
void Face::axiface_function(int axis, Modifier& m) {
  KX_TRACE("Face::axiface_function");
  if (!function) return;
  Tree* radius = Tree::CoordTag(4);
  if (axis == 1)
    m.replace_opix(function, TreeOp::coordop, 2, radius);
  else if (axis == 2)
    m.replace_opix(function, TreeOp::coordop, 1, radius);
  Free_Tree(radius);
  uint8_t changed = 0;
  // The face owns whatever the simplifier leaves of a refused function.
  m.simplify_in_place(function, changed);
  m.classify_value(function, 0);
  // Derived again from the substituted function, as the gradient the face still holds was taken in
  // the plane coordinates.
  Tree* g = m.gradient3(function);
  int rhs;
  try {
    m.simplify_in_place(g, changed);
    m.classify_value(g, 0);
    rhs = m.classify_rhs(g);
  } catch (...) {
    Free_Tree(g);
    throw;
  }
  if (rhs == RHSClass::Coordex) curved = 1;
  // This table is local: the numbering covers this one gradient and is separate from the problem's
  // subexpressions.
  PVector table;
  Tree::find_common(g, g);
  Tree::link_common(g, table);
  Free_Tree(gradient);
  gradient = g;
}

// Gives each region the bare coordinate z as its surface function, with the gradient and second
// gradient derived from it. It can be called again, since the old trees are released first. Unlike
// sheet_fun_2d it accepts a domain without a problem.
void Domain::phoney_sheets() {
  KX_TRACE_THREAD("Domain::phoney_sheets", thread);
  Modifier m(owner ? *owner : nullptr, 0, 0);
  TreeVector** lists[3] = {&sheetreg, &gradsheet, &curvsheet};
  for (TreeVector** l : lists) {
    if (!*l) *l = new TreeVector;
    (*l)->release(true);
    (*l)->create(regions.count, regions.count);
  }
  for (int32_t r = 1; r <= regions.count; ++r) {
    // A new node for each region, because each list entry is released on its own.
    Tree* z = Tree::CoordTag(3);
    m.classify_value(z, 0);
    (*sheetreg)[r] = z;
    (*gradsheet)[r] = m.gradient3(z);
    (*curvsheet)[r] = m.gradient3_of_gradient((*gradsheet)[r]);
  }
}

namespace {

bool constant_node(const Tree* t) {
  return t && (t->op == TreeOp::realzero || t->op == TreeOp::realval);
}

}  // namespace

// Collects into a local list first and adds to params.used only after no layered parameter was
// found, so a refused surface marks nothing as used.
void check_surface_parameters(PDEData& pd, const Tree* surface) {
  if (!surface || !pd.formulas || !pd.formulas->parameters) return;
  Parameter& params = *pd.formulas->parameters;
  NVector used;
  params.collect_params(surface, used);
  for (int32_t i = 1; i <= used.size(); ++i) {
    const ParameterRecord* rec = params.record(used[i]);
    if (rec && rec->layered)
      Parse_Error_at_tree(surface, "Layer-dependent surface definition is illegal", nullptr,
                          nullptr);
  }
  // The surface's parameters count as used by the analysed formulas.
  params.collect_params(surface, params.used);
}

SurfaceTrees region_surface_trees(PDEData& pd, int32_t r, const Tree* source) {
  Modifier mr(&pd, r, 0);
  SurfaceTrees out;
  // The modifier is made for region r, so one source can give different trees where a parameter is
  // defined by region. Working on a copy keeps the source intact for the next region.
  Tree* t = mr.copy_params(copy_tree(source));
  uint8_t changed = 0;
  Tree* g = nullptr;
  Tree* c = nullptr;
  try {
    mr.simplify_in_place(t, changed);
    mr.classify_value(t, 0);
    mr.classify_rhs(t);
    out.table = mr.find_table(t);
    g = mr.gradient3(t);
    c = mr.gradient3_of_gradient(g);
  } catch (...) {
    Free_Tree(t);
    Free_Tree(g);
    Free_Tree(c);
    throw;
  }
  // A second derivative 6x, from x^3, sets both flags; the constant 2, from x^2, sets bent only; a
  // literal zero sets neither. An absent component counts as curved and bent.
  for (int k = 1; k <= 3; ++k) {
    const Tree* part = c && c->nleaf >= k ? c->leaf(k) : nullptr;
    if (!constant_node(part)) out.curved = true;
    if (!part || part->op != TreeOp::realzero) out.bent = true;
  }
  if (pd.cse) {
    // Linking into the problem's one table keeps subexpression numbers distinct between regions.
    for (Tree* x : {t, g, c}) {
      Tree::find_common(x, x);
      Tree::link_common(x, pd.subexpressions);
    }
  }
  out.value = t;
  out.gradient = g;
  out.curvature = c;
  return out;
}

// Uses the first sheet function only, and turns it into one set of trees for each region. The
// names and the surface count are set even when there is no such function; the trees are then left
// as they were.
void Domain::sheet_fun_2d() {
  KX_TRACE_THREAD("Domain::sheet_fun_2d", thread);
  PDEData* pd = owner ? *owner : nullptr;
  if (!pd) Exec_Error("Domain::sheet_fun_2d: the domain has no problem");
  surfaces = 1;
  if (sheetnames.length() >= 1) surface_name.assign_cstr(sheetnames[1].c_str());
  if (layernames.length() >= 1) layer_name.assign_cstr(layernames[1].c_str());
  const Tree* first = sheetfuns && sheetfuns->size() >= 1 ? (*sheetfuns)[1] : nullptr;
  if (!first) return;
  Free_Tree(surface_function);
  surface_function = copy_tree(first);
  TreeVector** lists[3] = {&sheetreg, &gradsheet, &curvsheet};
  for (TreeVector** l : lists) {
    if (!*l) *l = new TreeVector;
    (*l)->release(true);
    (*l)->create(regions.count, regions.count);
  }
  tablesurface.resize(regions.count, regions.count);
  // Cleared so that a repeated call does not keep table marks from an earlier surface.
  tablesurface.fill(0);
  if (const DomainSpec* spec = dynamic_cast<const DomainSpec*>(this))
    if (spec->sheetlocs.count() >= 1) location = spec->sheetlocs[1];
  // Checked once on the shared source, before the regions' parameter definitions are put in.
  check_surface_parameters(*pd, surface_function);
  int32_t tables = 0;
  for (int32_t r = 1; r <= regions.count; ++r) {
    SurfaceTrees st = region_surface_trees(*pd, r, surface_function);
    if (st.table) {
      tablesurface[r] = 1;
      // When several regions read tables, the last one's stays here.
      surface_table = const_cast<Table*>(st.table);
      ++tables;
    }
    if (st.curved) curved_surfaces = 1;
    (*sheetreg)[r] = st.value;
    (*gradsheet)[r] = st.gradient;
    (*curvsheet)[r] = st.curvature;
  }
  // The problem's setting is taken over only if every region reads a table: one table among two
  // regions leaves regular_mesh alone. The first test keeps a domain with no regions from passing
  // as 0 == 0.
  if (regions.count > 0 && tables == regions.count) regular_mesh = pd->regular_mesh;
}
