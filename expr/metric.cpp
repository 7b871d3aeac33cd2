/*
 * Sets up a problem's coordinate system: its names, its operators in the symbol table, its
 * scale-factor trees and its point conversions. select_system fixes the system code and fills the
 * problem's coordinate_names; install_names enters the names and then runs set_metric_trees and
 * build_metric_trees, the second differentiating the factors made by the first. The system code
 * drives the later choices: 1 to 3 are Cartesian, 4 to 8 cylindrical and 9 to 11 spherical. init
 * must come first, because select_system writes through problem.
 */
#include "expr/metric.h"

#include <cmath>
#include <cstring>
#include <string>

#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "expr/coordinate_systems.h"
#include "expr/modifier.h"
#include "expr/tree.h"
#include "numerics/special_functions.h"
#include "script/pde_sym_table.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The two-argument arctangent of u over v in [0, 2 pi).
double angle(double u, double v) {
  return angle_of(u, v);
}

// A slot number outside 1..length gives an empty string instead of an index error, so names can be
// joined without a check at the caller.
const char* slot_name(const BStringVector& names, int k) {
  return (k >= 1 && k <= names.length()) ? names[k].c_str() : "";
}

void set_slot(BStringVector& names, int k, const char* text) {
  names[k].assign_cstr(text);
}

// Copies the script's names into slots 1..count (a snapshot, so the list
// may be the problem's own).
void take_script_names(BStringVector& names, const std::vector<std::string>& given) {
  for (size_t i = 0; i < given.size() && static_cast<int>(i) + 1 < names.length(); ++i)
    set_slot(names, static_cast<int>(i) + 1, given[i].c_str());
}

// Turns the 1-based list into a 0-based vector: entry i of the result is slot i + 1.
std::vector<std::string> snapshot(const BStringVector& list) {
  std::vector<std::string> out;
  for (int i = 1; i <= list.length(); ++i) out.emplace_back(list[i].c_str());
  return out;
}

// The new node takes both operands as its leaves, so a tree that already belongs elsewhere must be
// passed as a copy.
Tree* binary(int op, Tree* a, Tree* b) {
  Tree* t = new Tree(op);
  t->left = a;
  t->right = b;
  return t;
}

// The derivative operator (i, j): "D" + name[i] [+ name[j]].
void add_derivative(SymTable& symbols, const BStringVector& names, int i, int j) {
  // With names X and Y, (1, 0) gives DX and (1, 2) gives DXY; j = 0 means a first derivative.
  std::string name = "D";
  name += slot_name(names, i);
  if (j != 0) name += slot_name(names, j);
  PDESymTable::add_operator(symbols, name.c_str(), TreeOp::deriv, i, j, 1, 0, 0,
                            SymKind::DifferentialOp);
}

void add_component(SymTable& symbols, const std::string& name, int op) {
  PDESymTable::add_operator(symbols, name.c_str(), op, 0, 0, 7, 1, 0, SymKind::Function);
}

}  // namespace

Metric::~Metric() {
  free_trees();
}

// Frees through owned_ and not through the fields, because several fields can point to one tree
// and would free it more than once. The fields are then nulled so that none is left pointing at
// freed memory.
void Metric::free_trees() {
  for (Tree*& t : owned_) Free_Tree(t);
  owned_.clear();
  h1 = h2 = h3 = h12 = h13 = h23 = jacobian = weight = nullptr;
  for (auto& row : unit_derivs)
    for (Tree*& t : row) t = nullptr;
}

// Hands the tree over to the record. Pass each root once, and never a tree that is a leaf of
// another kept tree, since free_trees frees each entry with its leaves.
Tree* Metric::keep(Tree* t) {
  owned_.push_back(t);
  return t;
}

void Metric::init(PDEData* owner) {
  free_trees();
  problem = owner;
  names_done = 0;
  time_names_done = 0;
  dimension = family = system = axis = 0;
  for (uint8_t& v : varies) v = 0;
}

// ---- choosing a system ----

int Metric::select_system(const char* name, const BStringVector& script_names) {
  KX_TRACE("Metric::select_system");
  // Copied before anything is written: script_names may be the problem's own coordinate_names,
  // which the next lines resize and overwrite.
  std::vector<std::string> given = snapshot(script_names);
  BStringVector& names = problem->coordinate_names;
  names.resize(10, 10);
  set_slot(names, 6, "T");
  set_slot(names, 1, "X");
  set_slot(names, 2, "Y");
  set_slot(names, 3, "Z");
  set_slot(names, 4, "R");
  set_slot(names, 5, "PHI");
  const CoordinateSystem* s = find_coordinate_system(name);
  // An unknown name returns after the default names are in place; family, system and axis keep the
  // values they had.
  if (s == nullptr) {
    dimension = 0;
    return 0;
  }
  dimension = s->dimension;
  // The family methods take a BStringVector, so the saved names go into a separate list that their
  // writes to coordinate_names cannot disturb.
  BStringVector list;
  list.resize(static_cast<int>(given.size()), static_cast<int>(given.size()));
  for (size_t i = 0; i < given.size(); ++i)
    list[static_cast<int>(i) + 1].assign_cstr(given[i].c_str());
  // The three-dimensional cylindrical systems keep X, Y, Z in slots 1 to 3 and use slots 4 and 5,
  // R and PHI, as additional coordinates.
  if (s->code == 7 || s->code == 8) {
    family = 2;
    system = s->code;
    axis = s->axis;
  } else if (s->family == 1) {
    cartesian(list);
  } else if (s->family == 2) {
    cylinder(s->axis, list);
  } else {
    sphere(list);
  }
  list.release();
  return dimension;
}

void Metric::cartesian(const BStringVector& script_names) {
  std::vector<std::string> given = snapshot(script_names);
  BStringVector& names = problem->coordinate_names;
  family = 1;
  // The system code equals the dimension here, so dimension must be set before the call; outside
  // 1..3 the code is left as it was.
  if (dimension >= 1 && dimension <= 3) system = dimension;
  set_slot(names, 1, "X");
  set_slot(names, 2, "Y");
  set_slot(names, 3, "Z");
  take_script_names(names, given);
}

// Picks the code from dimension and axis. In two dimensions the order of the names follows the
// axis: axis 1 gives (Z, R) as system 5, axis 2 gives (R, Z) as system 6, and PHI is third in
// both. Script names are taken last so that they replace these defaults.
void Metric::cylinder(int axis_number, const BStringVector& script_names) {
  std::vector<std::string> given = snapshot(script_names);
  BStringVector& names = problem->coordinate_names;
  family = 2;
  axis = axis_number;
  if (dimension == 1) {
    system = 4;
    set_slot(names, 1, "R");
    set_slot(names, 2, "PHI");
    set_slot(names, 3, "Z");
  } else if (dimension == 2) {
    system = axis_number == 1 ? 5 : 6;
    set_slot(names, 1, axis_number == 1 ? "Z" : "R");
    set_slot(names, 2, axis_number == 1 ? "R" : "Z");
    set_slot(names, 3, "PHI");
  } else {
    system = axis_number == 1 ? 7 : 8;
    return;
  }
  take_script_names(names, given);
}

void Metric::sphere(const BStringVector& script_names) {
  std::vector<std::string> given = snapshot(script_names);
  BStringVector& names = problem->coordinate_names;
  family = 3;
  // Dimensions 1, 2 and 3 give systems 9, 10 and 11.
  system = 8 + dimension;
  set_slot(names, 1, "R");
  set_slot(names, 2, "THETA");
  set_slot(names, 3, "PHI");
  take_script_names(names, given);
}

// ---- names into the symbol table ----

void Metric::install_names(SymTable& symbols, int given, BStringVector& names) {
  KX_TRACE("Metric::install_names");
  // Names already in the list survive this fallback, because select_system takes them as script
  // names and puts them over its defaults.
  if (system == 0) select_system("CARTESIAN2", names);
  // A default name that repeats a name the script gave is renamed before
  // anything is entered, so each coordinate and operator name is entered
  // once.
  for (int k = given + 1; k <= 3; ++k) {
    // Slot 1 has no earlier slot to clash with. As an example, if the script gave only the name Y,
    // slot 2 still holds the default Y, matches slot 1 and becomes C2.
    if (k <= 1) continue;
    for (int j = 1; j < k; ++j)
      if (std::strcmp(slot_name(names, k), slot_name(names, j)) == 0) {
        std::string renamed = "C" + std::to_string(k);
        set_slot(names, k, renamed.c_str());
        break;
      }
  }
  PDESymTable::add_coordinate(symbols, slot_name(names, 1), 1);
  add_derivative(symbols, names, 1, 0);
  add_derivative(symbols, names, 1, 1);
  // Mixed derivatives are entered in both orders, so DXY and DYX are both known to the script.
  // Coordinates beyond the dimension get no coordinate or derivative entry here.
  if (dimension >= 2) {
    PDESymTable::add_coordinate(symbols, slot_name(names, 2), 2);
    add_derivative(symbols, names, 2, 0);
    add_derivative(symbols, names, 1, 2);
    add_derivative(symbols, names, 2, 1);
    add_derivative(symbols, names, 2, 2);
    PDESymTable::add_operator(symbols, "@DL", TreeOp::deriv, 7, 0, 1, 0, 0,
                              SymKind::DifferentialOp);
    PDESymTable::add_operator(symbols, "@DLL", TreeOp::deriv, 7, 7, 1, 0, 0,
                              SymKind::DifferentialOp);
  }
  if (dimension == 3) {
    PDESymTable::add_coordinate(symbols, slot_name(names, 3), 3);
    add_derivative(symbols, names, 3, 0);
    add_derivative(symbols, names, 1, 3);
    add_derivative(symbols, names, 3, 1);
    add_derivative(symbols, names, 2, 3);
    add_derivative(symbols, names, 3, 2);
    add_derivative(symbols, names, 3, 3);
  }
  if (system == 7 || system == 8) {
    int a = axis;
    PDESymTable::add_coordinate(symbols, slot_name(names, 4), 4);
    PDESymTable::add_coordinate(symbols, slot_name(names, 5), 5);
    // Slot 4 is the radius, 5 the angle and a the axis coordinate. With default names and a = 1
    // this enters DR, DPHI, DRR, DRX, DXR, DRPHI, DPHIR, DXPHI, DPHIX and DPHIPHI.
    const int pairs[][2] = {{4, 0}, {5, 0}, {4, 4}, {4, a}, {a, 4},
                            {4, 5}, {5, 4}, {a, 5}, {5, a}, {5, 5}};
    for (const auto& p : pairs) add_derivative(symbols, names, p[0], p[1]);
  }
  time_names_done = 0;
  // The operator codes are computed by offset, so the three vector codes and the nine tensor codes
  // must stay consecutive, the tensor ones row by row: m = 2, k = 3 gives txxcomp + 5. All three
  // directions are entered whatever the dimension.
  for (int m = 1; m <= 3; ++m)
    add_component(symbols, std::string(slot_name(names, m)) + "COMP", TreeOp::vxcomp + m - 1);
  for (int m = 1; m <= 3; ++m)
    for (int k = 1; k <= 3; ++k)
      add_component(symbols, std::string(slot_name(names, m)) + slot_name(names, k) + "COMP",
                    TreeOp::txxcomp + (m - 1) * 3 + (k - 1));
  // XCOMP, YCOMP and ZCOMP are added only where the name is still free. In system 6 with names R,
  // Z, PHI, ZCOMP already means component 2 and must keep that meaning, while XCOMP and YCOMP are
  // added for components 1 and 2.
  const char* plain[] = {"XCOMP", "YCOMP", "ZCOMP"};
  for (int m = 0; m < 3; ++m)
    if (PDESymTable::lookup(symbols, BString(plain[m])) == nullptr)
      add_component(symbols, plain[m], TreeOp::vxcomp + m);
  // With the default time name this enters DT, which is why install_time_names adds no derivative
  // for the name T.
  add_derivative(symbols, names, 6, 0);
  names_done = 1;
  // Runs after the renaming above, since the coordinate leaves are made from the name slots. The
  // order of the two calls matters: the second reads h1 to h3.
  set_metric_trees(names);
  build_metric_trees(names);
}

void Metric::install_time_names(SymTable& symbols, BStringVector& names) {
  KX_TRACE("Metric::install_time_names");
  if (time_names_done) return;
  time_names_done = 1;
  PDESymTable::add_coordinate(symbols, slot_name(names, 6), 6);
  if (std::strcmp(slot_name(names, 6), "T") != 0) add_derivative(symbols, names, 6, 0);
}

// ---- metric trees ----

void Metric::set_metric_trees(BStringVector& names) {
  free_trees();
  auto coord = [&](int n) { return new Tree(TreeOp::coordop, n, &names[n]); };
  Tree* one = keep(new Tree(1.0));
  // Every field starts as the shared constant 1, so each case below sets only the factors that
  // differ; systems 1 to 3, 7 and 8 keep 1 throughout.
  h1 = h2 = h3 = h12 = h13 = h23 = jacobian = weight = one;
  switch (system) {
    case 4: {
      Tree* r = keep(coord(1));
      h2 = h12 = h23 = jacobian = weight = r;
      break;
    }
    case 5:
    case 6: {
      // The radius is the second coordinate in system 5 and the first in system 6. The angle is
      // the third direction, so h3 = r, and the weight 2 pi r covers the full turn around the
      // axis.
      Tree* r = keep(coord(system == 5 ? 2 : 1));
      h3 = h13 = h23 = jacobian = r;
      weight = keep(binary(TreeOp::mulop, new Tree(kTwoPi), copy_tree(r)));
      break;
    }
    case 9: {
      Tree* r2 = keep(new_unop(coord(1), TreeOp::square));
      h2 = h12 = h23 = jacobian = weight = r2;
      break;
    }
    case 10:
    case 11: {
      Tree* r = keep(coord(1));
      Tree* sin_theta = new_unop(coord(2), TreeOp::sinop);
      Tree* rs = keep(binary(TreeOp::mulop, coord(1), sin_theta));
      // rs already owns sin_theta as a leaf, so the second product takes a copy; sharing the node
      // would free it twice.
      Tree* r2s =
          keep(binary(TreeOp::mulop, new_unop(coord(1), TreeOp::square), copy_tree(sin_theta)));
      h2 = h12 = r;
      h3 = h13 = rs;
      h23 = jacobian = weight = r2s;
      break;
    }
    default:
      for (uint8_t& v : varies) v = 0;
      break;
  }
}

// Fills unit_derivs by the rule for orthogonal coordinates: along its own coordinate a unit vector
// changes by minus the slopes of its scale factor, and along another coordinate j by the slope of
// h[j]. In system 6, h3 = r gives d(e1)/d3 = (0, 0, 1) and d(e3)/d3 = (-1, 0, 0), so varies[3] is
// set.
void Metric::build_metric_trees(BStringVector& /*names*/) {
  KX_TRACE("Metric::build_metric_trees");
  Modifier analyser(problem, 0, 0);
  Tree* h[4] = {nullptr, h1, h2, h3};
  auto d = [&](int k, int i) {  // d_k(h_i)
    Tree* t = new_unop(copy_tree(h[i]), TreeOp::deriv);
    t->dc1 = static_cast<uint8_t>(k);
    return t;
  };
  // d_k(h_i) / h_j, built from fresh copies because h1 to h3 stay in the record and may be one
  // shared tree.
  auto q = [&](int k, int i, int j) { return binary(TreeOp::divop, d(k, i), copy_tree(h[j])); };
  auto neg = [](Tree* t) { return new_unop(t, TreeOp::negateop); };
  auto zero = [] { return new Tree(0.0); };
  Tree* raw[4][4] = {};
  raw[1][1] = new Tree(zero(), neg(q(2, 1, 2)), neg(q(3, 1, 3)));
  raw[1][2] = new Tree(zero(), q(1, 2, 1), zero());
  raw[1][3] = new Tree(zero(), zero(), q(1, 3, 1));
  raw[2][1] = new Tree(q(2, 1, 2), zero(), zero());
  raw[2][2] = new Tree(neg(q(1, 2, 1)), zero(), neg(q(3, 2, 3)));
  raw[2][3] = new Tree(zero(), zero(), q(2, 3, 2));
  raw[3][1] = new Tree(q(3, 1, 3), zero(), zero());
  raw[3][2] = new Tree(zero(), q(3, 2, 3), zero());
  raw[3][3] = new Tree(neg(q(1, 3, 1)), neg(q(2, 3, 2)), zero());
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      // The analyser requires this flag, but its value is not used here.
      uint8_t changed = 0;
      // The scale factors' derivatives are taken symbolically, so that a
      // unit vector that does not turn gives a null vector.
      Tree* t = analyser.simplify(raw[i][j], changed);
      // Each pass takes its argument and returns the replacement, so only the final tree is handed
      // to keep.
      t = analyser.simplify(analyser.differ_tree(t), changed);
      unit_derivs[i][j] = keep(t);
    }
  // varies[j] tells whether at least one unit vector turns along coordinate j; it relies on
  // simplify having reduced zero vectors to nullvector.
  for (int j = 1; j <= 3; ++j) {
    varies[j] = 0;
    for (int i = 1; i <= 3; ++i)
      if (unit_derivs[i][j]->op != TreeOp::nullvector) varies[j] = 1;
  }
}

void Metric::deriv_name(char* out, int size, const char* prefix, int a, int b, int c, int d,
                        const BStringVector& names, const BStringVector* extra) {
  // The first zero among a, b and c ends the chain, so c is ignored when b is 0. Prefix D with
  // slots 1 and 2 named X and Y gives DXY; a text longer than size - 1 is cut.
  std::string s = prefix != nullptr ? prefix : "";
  if (a != 0) {
    s += slot_name(names, a);
    if (b != 0) {
      s += slot_name(names, b);
      if (c != 0) s += slot_name(names, c);
    }
  }
  if (d != 0 && extra != nullptr) s += slot_name(*extra, d);
  if (out != nullptr && size > 0) std::snprintf(out, static_cast<size_t>(size), "%s", s.c_str());
}

// ---- point conversions ----

DPoint3 Metric::from_cartesian(const DPoint3& p) const {
  // Axis X gives (x, radius, angle), axis Y gives (radius, y, angle). In system 5 the point (2, 3,
  // 4) becomes (2, 5, 0.927), the angle running from Y towards Z; to_cartesian gives back 5 cos =
  // 3 and 5 sin = 4. The one-dimensional systems 4 and 9 return the point unchanged, as the
  // Cartesian ones do.
  switch (system) {
    case 5:
    case 7:
      return {p.x, std::sqrt(p.y * p.y + p.z * p.z), angle(p.z, p.y)};
    case 6:
    case 8:
      return {std::sqrt(p.x * p.x + p.z * p.z), p.y, angle(p.z, p.x)};
    case 10:
    case 11:
      return {std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z),
              angle(std::sqrt(p.x * p.x + p.z * p.z), p.y), angle(p.z, p.x)};
    default:
      return p;
  }
}

DPoint3 Metric::to_cartesian(const DPoint3& p) const {
  switch (system) {
    case 5:
    case 7:
      return {p.x, p.y * std::cos(p.z), p.y * std::sin(p.z)};
    case 6:
    case 8:
      return {p.x * std::cos(p.z), p.y, p.x * std::sin(p.z)};
    case 10:
    case 11: {
      // (r, theta, phi) with theta measured from the Y axis, as the
      // conversion from Cartesian reads it.
      double r = p.x, theta = p.y, phi = p.z;
      return {r * std::sin(theta) * std::cos(phi), r * std::cos(theta),
              r * std::sin(theta) * std::sin(phi)};
    }
    default:
      return p;
  }
}
