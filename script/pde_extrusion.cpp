// Builder methods of the EXTRUSION section: surfaces, layers, the
// intermediate surfaces of a rotation, and angle conversion.
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "expr/coordinate_leaf.h"
#include "expr/modifier.h"
#include "expr/tree.h"
#include "geometry/domain_spec.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"
#include "solvers/periodic.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kToRadians = kPi / 180.0;
const double kToDegrees = 180.0 / kPi;

// Looks at the tree as written: a parameter whose definition uses the stage is not followed here,
// whereas stage_dependent in the folding code goes through definitions.
bool has_staged(const Tree* t) {
  if (t == nullptr) return false;
  if (t->op == TreeOp::stageval || t->op == TreeOp::stageparam) return true;
  if (t->group == TreeGroup::leafops) return false;
  for (int k = 1; k <= t->nleaf && k <= 3; ++k)
    if (has_staged(t->leaf(k))) return true;
  return false;
}

// z - e, z the coordinate leaf of the third coordinate; takes e, and frees
// it when the coordinates are missing.
Tree* z_minus(PDEData* pd, Tree* e, const TextLoc& where) {
  Tree* z;
  try {
    z = coordinate_leaf(pd, 3, where);
  } catch (...) {
    Free_Tree(e);
    throw;
  }
  Tree* t = new Tree(TreeOp::subop, where);
  t->set_leaf(1, z);
  t->set_leaf(2, e);
  return t;
}

}  // namespace

void PDEParserData::extrux(int periodicity, const PDEParserValue& value) {
  KX_TRACE_THREAD("PDEParserData::extrux", thread);
  PDEData* pd = problem();
  if (pd->dimensions != 3) raise_at(value.where, "Illegal in 2D Geometry");
  // The periodic images need the coordinates; asked for before anything
  // changes.
  Tree* images[3] = {nullptr, nullptr, nullptr};
  if (periodicity != 0) {
    try {
      for (int k = 0; k < 3; ++k) images[k] = coordinate_leaf(pd, k + 1, value.where);
    } catch (...) {
      for (Tree*& t : images) Free_Tree(t);
      throw;
    }
  }
  DomainSpec& d = domain_spec();
  // Everything an earlier extrusion left is emptied together. The surface functions, names and
  // places run parallel, one entry for each surface, and a leftover entry would shift the
  // numbering.
  if (d.sheetfuns == nullptr) d.sheetfuns = new TreeVector();
  d.sheetfuns->release(true);
  d.sheetnames.resize(0, 0);
  d.sheetlocs.release();
  d.layernames.resize(0, 0);
  d.layervoid.Resize(0, 0);
  d.layeralign.Resize(0, 0);
  d.layermerge.Resize(0, 0);
  d.dimension = 3;
  if (periodicity != 0) {
    // The third image is written as z - 0, a tree of its own above the coordinate leaf, while the
    // first two coordinates are passed as they are.
    Tree* zimage = new Tree(TreeOp::subop, value.where);
    zimage->set_leaf(1, images[2]);
    zimage->set_leaf(2, new Tree(TreeOp::realzero));
    int n = new_periodic(images[0], images[1], zimage, value.where, periodicity);
    cur_periodic = n;
    d.periodics[n]->mixing = 0;
    d.zperiodic = n;
  }
}

void PDEParserData::addlayer(const BString& name) {
  DomainSpec& d = domain_spec();
  d.layernames.push(name);
  problem()->nlayers = d.layernames.length();
}

int PDEParserData::addsheet(Tree* tree, const BString& name, const TextLoc& where) {
  KX_TRACE_THREAD("PDEParserData::addsheet", thread);
  DomainSpec& d = domain_spec();
  if (d.sheetfuns == nullptr) d.sheetfuns = new TreeVector();
  // Surfaces and layers alternate, so a surface that follows another with no layer between them
  // first gets an unnamed one. With one surface and no layer recorded, the second call pushes an
  // empty name, and layer 1 lies between surfaces 1 and 2.
  if (d.layernames.length() < d.sheetnames.length()) addlayer(BString());
  d.sheetnames.push(name);
  d.sheetfuns->push(tree);
  d.sheetlocs.push(where);
  if (has_staged(tree)) problem()->staged_geometry = 1;
  d.has_sheets = 1;
  d.surfaces = d.sheetfuns->size();
  return d.sheetfuns->size();
}

int PDEParserData::axial_sheet(Tree* tree, Tree* angle, const BString& name,
                               const TextLoc& where) {
  KX_TRACE_THREAD("PDEParserData::axial_sheet", thread);
  PDEData* pd = problem();
  uint8_t changed = 0;
  double a;
  try {
    if (analyzer) {
      analyzer->simplify_in_place(tree, changed);
      analyzer->simplify_in_place(angle, changed);
    }
    // The angle is folded on a copy because constize frees what it is given, while the expression
    // itself is still needed for the intermediate surfaces.
    a = constize(copy_tree(angle), where, false);
  } catch (...) {
    // Both trees were handed over.
    Free_Tree(tree);
    Free_Tree(angle);
    throw;
  }
  // The limit is a full turn plus 0.1 per cent for rounding, about 6.29, so a 90 that arrives
  // unconverted is refused.
  if (a > 1.001 * 2 * kPi) {
    Free_Tree(tree);
    Free_Tree(angle);
    raise_at(where, "Angle too large.\nProvide angle in radians or use a RADIANS conversion.");
  }
  DomainSpec& d = domain_spec();
  double prev = d.axiangle.size() > 0 ? d.axiangle[d.axiangle.size()] : 0;
  double delta = a - prev;
  if (delta >= kPi) {
    // A step of half a turn or more is cut so that every piece stays below 0.9 pi. From 0 to 2 pi
    // the quotient is 2.22, so n is 2 and surfaces go in at 2 pi/3 and 4 pi/3; a step of exactly
    // pi gives one surface at pi/2.
    int n = static_cast<int>(delta / (0.9 * kPi));
    for (int i = 1; i <= n; ++i) {
      double mid = prev + delta * i / (n + 1);
      d.axiangle.push(mid);
      char fake[8] = "fake0";
      fake[4] = static_cast<char>('0' + i % 10);
      Tree* e;
      // Measured from 0, the intermediate angle is a plain fraction of the given one and stays an
      // expression, the angle times i / (n + 1). From any other start the number computed at parse
      // time is used.
      if (prev == 0) {
        e = new Tree(TreeOp::mulop, where);
        e->set_leaf(1, copy_tree(angle));
        e->set_leaf(2, new Tree(static_cast<double>(i) / (n + 1)));
      } else {
        e = new Tree(where, mid);
      }
      addsheet(z_minus(pd, e, where), BString(fake), where);
      BString last;
      // The added surface splits one layer in two, so the next piece repeats the name of the piece
      // before it.
      if (d.layernames.length() > 0) last.assign(d.layernames[d.layernames.length()]);
      addlayer(last);
    }
  }
  Free_Tree(angle);
  d.axiangle.push(a);
  int s = addsheet(tree, name, where);
  if (a > 0.999 * 2 * kPi) pd->rotation_close_surface = s;
  return s;
}

void PDEParserData::valued_sheet(const BString& name, PDEParserValue& value) {
  KX_TRACE_THREAD("PDEParserData::valued_sheet", thread);
  if (axis) convert_angle(value, Tree::RADIANS, Tree::DEGREES);
  Tree* f = value.tree;
  // Detached first: z_minus takes f over and frees it if it fails, so the value must not still
  // point to it.
  value.tree = nullptr;
  Tree* tree = z_minus(problem(), f, value.where);
  Tree* copy = axis ? copy_tree(f) : nullptr;
  if (axis)
    axial_sheet(tree, copy, name, value.where);
  else
    addsheet(tree, name, value.where);
  addlayer(name);
}

void PDEParserData::convert_angle(PDEParserValue& value, int wanted, int fallback) {
  KX_TRACE_THREAD("PDEParserData::convert_angle", thread);
  Tree* t = value.tree;
  if (t == nullptr) return;
  uint8_t unit = t->propagate_angle_flags() & (Tree::DEGREES | Tree::RADIANS);
  if (analyzer) {
    // The unit of a named angle is its definition's: read on a copy with
    // parameters and function arguments substituted. The tree itself keeps
    // its references, so that regional and staged definitions still apply
    // where it is evaluated.
    analyzer->mode = 0;
    // expandfuncs is put back on both ways out; calllevel only after an exception, which can leave
    // copy_params in the middle of its work.
    uint8_t expand = analyzer->expandfuncs;
    int level = analyzer->calllevel;
    analyzer->expandfuncs = 1;
    Tree* copy = copy_tree(t);
    try {
      copy = analyzer->copy_params(copy);
    } catch (...) {
      analyzer->expandfuncs = expand;
      analyzer->calllevel = level;
      Free_Tree(copy);
      throw;
    }
    analyzer->expandfuncs = expand;
    unit = copy->propagate_angle_flags() & (Tree::DEGREES | Tree::RADIANS);
    Free_Tree(copy);
  }
  // The fallback applies only to an angle with no unit at all. For valued_sheet a bare 90 counts
  // as degrees and becomes 90 * 0.0174533, about 1.5708; an angle already marked as radians passes
  // unchanged.
  if (unit == 0) unit = static_cast<uint8_t>(fallback);
  t->bitflags |= unit;
  if (wanted == Tree::RADIANS && !(unit & Tree::RADIANS)) {
    Tree* m = new Tree(TreeOp::mulop, t->where);
    m->set_leaf(1, t);
    m->set_leaf(2, new Tree(kToRadians));
    m->bitflags = Tree::RADIANS;
    value.tree = m;
  } else if (wanted == Tree::DEGREES && !(unit & Tree::DEGREES)) {
    Tree* m = new Tree(TreeOp::mulop, t->where);
    m->set_leaf(1, t);
    m->set_leaf(2, new Tree(kToDegrees));
    m->bitflags = Tree::DEGREES;
    value.tree = m;
  }
}
