// Point values, angle units, DISTANCE, point components and the VAL, EVAL
// and LOOKUP forms at a point.
#include <cmath>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "containers/points.h"
#include "control/pde_data.h"
#include "equations/fit_list.h"
#include "equations/formulas.h"
#include "expr/expr_evaluator.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "script/pde_actions.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"
#include "script/pde_sym_table.h"

namespace {

void drop(Tree* t) { Free_Tree(t); }

// Productions of the parenthesised point forms (the bare ones share the codes).
bool parenthesised(int production) { return production >= 469 && production <= 471; }

Tree* take(PDEParserValue& v) {
  Tree* t = v.tree;
  v.tree = nullptr;
  return t;
}

// A pointval over x, y, z (null leaves become realzero) at where.
Tree* point_tree(Tree* x, Tree* y, Tree* z, const TextLoc& where) {
  Tree* p = new Tree(TreeOp::pointval, where);
  p->set_leaf(1, x ? x : new Tree(TreeOp::realzero, where));
  p->set_leaf(2, y ? y : new Tree(TreeOp::realzero, where));
  p->set_leaf(3, z ? z : new Tree(TreeOp::realzero, where));
  p->valclass = ValClass::Point;
  return p;
}

// The definition of a named point, copied; its parameter number.
Tree* named_point(PDEParserData* data, const PDEParserValue& v, int& index) {
  // A name that is not a parameter gives index 0 and a null result. A parameter without a
  // definition also gives null but with a positive index, so callers have to test the pointer. The
  // returned copy belongs to the caller.
  index = v.id && v.id->kind == SymKind::Parameter ? v.id->value : 0;
  ParameterRecord* r = index > 0 ? data->parameters()->record(index) : nullptr;
  if (r == nullptr || r->definition == nullptr) return nullptr;
  Tree* t = copy_tree(r->definition);
  if (r->movable) {
    // A movable point keeps its parameter number in the node, so it can still be followed to its
    // current position; a fixed one is just its copied coordinates.
    t->set_op_indexed(TreeOp::movepoint, index);
    // The coordinates stay the node's own leaves: off the mesh the point is
    // evaluated from them, and copies and frees must take them along.
    t->nleaf = 3;
  }
  return t;
}

// The three coordinates of a point tree folded to numbers (staged values
// allowed); the tree stays.
void fold_point(PDEParserData* data, PDEParserValue& v) {
  Tree* p = v.tree;
  if (p == nullptr) data->raise_at(v.where, "A Constant value is required");
  double c[3] = {0, 0, 0};
  for (int k = 1; k <= 3; ++k) {
    Tree* leaf = p->leaf(k);
    // An absent coordinate counts as 0.
    if (leaf == nullptr) continue;
    // stageize consumes the tree it is given, so it gets a copy and the point keeps its own leaf.
    c[k - 1] = data->stageize(copy_tree(leaf), leaf->where);
  }
  // The results are stored after all three have folded, so an error in one coordinate leaves x, y
  // and z as they were.
  v.x = c[0];
  v.y = c[1];
  v.z = c[2];
}

void set_unit(Tree* t, uint8_t unit) {
  if (t == nullptr) return;
  // Both unit bits are cleared before the new one is set, so a tree never carries degrees and
  // radians together: marking a radian tree as degrees replaces the mark.
  t->bitflags = static_cast<uint8_t>((t->bitflags & ~(Tree::DEGREES | Tree::RADIANS)) | unit);
}

}  // namespace

// Shared by the one, two and three coordinate forms. In the parenthesised forms the coordinates
// start at args[1], in the bare ones at args[0]: for two coordinates that means args[1] and
// args[2], or args[0] and args[1].
void PDEParser::point_made(PDEParserValue* args, int count) {
  int p = current_production();
  int first = parenthesised(p) ? 1 : 0;
  if (count == 1 && data->problem()->dimensions > 1)
    data->raise_at(args[first].where, "Geometry is not 1D");
  if (count == 2 && data->problem()->dimensions < 2)
    data->raise_at(args[first].where, "Geometry is only 1D");
  // All coordinates are moved out before args[0] is reset or overwritten, because in the bare
  // forms args[0] is itself the first coordinate.
  Tree* x = take(args[first]);
  Tree* y = count >= 2 ? take(args[first + 1]) : nullptr;
  Tree* z = count >= 3 ? take(args[first + 2]) : nullptr;
  // The point's tree is located at its last coordinate, while the value's own location is that of
  // the first.
  TextLoc last = args[first + count - 1].where;
  Tree* t = point_tree(x, y, z, last);
  if (first) {
    args[0].reset();
    args[0].where = args[1].where;
  }
  args[0].tree = t;
  args[0].count = static_cast<uint8_t>(count);
  // ival 0 marks a point written out in coordinates; point_name stores the positive parameter
  // number in the same field.
  args[0].ival = 0;
}

void PDEParser::point1(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::point1", data->thread);
  point_made(args, 1);
}

void PDEParser::point2(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::point2", data->thread);
  point_made(args, 2);
}

void PDEParser::point3(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::point3", data->thread);
  point_made(args, 3);
}

void PDEParser::point_name(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::point_name", data->thread);
  // Production 474 has something in front of the name, which moves it to the second slot.
  int slot = current_production() == 474 ? 1 : 0;
  PDEParserValue& v = args[slot];
  int index = 0;
  Tree* t = named_point(data, v, index);
  if (t == nullptr) data->raise_at(v.where, "Unlabeled point name");
  // v can be args[0] itself, so the size and location are read before the result is written.
  int size = v.id ? v.id->size : 3;
  TextLoc where = slot ? args[1].where : v.where;
  args[0].tree = t;
  args[0].ival = index;
  args[0].count = static_cast<uint8_t>(size);
  args[0].where = where;
}

void PDEParser::const_point(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::const_point", data->thread);
  // The value keeps its tree and gains the numbers in x, y and z, the fields that plane, sphere
  // and cylinder read.
  fold_point(data, args[0]);
}

void PDEParser::center(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::center", data->thread);
  int slot = current_production() == 466 ? 2 : 1;  // CENTER = x, y
  PDEParserValue& v = args[slot];
  fold_point(data, v);
  // The result carries both forms of the point: the folded numbers and, moved from v, the tree
  // they came from.
  args[0].x = v.x;
  args[0].y = v.y;
  args[0].z = v.z;
  args[0].tree = take(v);
  args[0].count = v.count;
  args[0].where = v.where;
}

void PDEParser::center_name(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::center_name", data->thread);
  int slot = current_production() == 468 ? 2 : 1;
  PDEParserValue& v = args[slot];
  int index = 0;
  Tree* t = named_point(data, v, index);
  if (t == nullptr) data->raise_at(v.where, "Unlabeled point name");
  // fold_point reads the point from the value, so the copied definition is placed there first and
  // moved to the result afterwards.
  v.tree = t;
  fold_point(data, v);
  args[0].x = v.x;
  args[0].y = v.y;
  args[0].z = v.z;
  args[0].tree = take(v);
  args[0].ival = index;
  args[0].where = v.where;
}

void PDEParser::radius(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::radius", data->thread);
  PDEParserValue& v = args[1];
  // The location is read before take empties v.tree; a value without a tree falls back to its own.
  TextLoc where = v.tree ? v.tree->where : v.where;
  args[0].rval = data->constize(take(v), where, false);
  args[0].where = where;
}

// Only labels the expression with its unit; the conversion itself is done where a particular unit
// is needed, as in toradians.
void PDEParser::mark_degrees(PDEParserValue* args) { set_unit(args[0].tree, Tree::DEGREES); }

void PDEParser::mark_radians(PDEParserValue* args) { set_unit(args[0].tree, Tree::RADIANS); }

void PDEParser::toradians(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::toradians", data->thread);
  // convert_angle works on the value's tree in place, so the argument has to be moved into the
  // result first. The target unit comes before the source unit.
  args[0].tree = take(args[2]);
  data->convert_angle(args[0], Tree::RADIANS, Tree::DEGREES);
}

void PDEParser::todegrees(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::todegrees", data->thread);
  args[0].tree = take(args[2]);
  data->convert_angle(args[0], Tree::DEGREES, Tree::RADIANS);
}

// Builds the length of the difference of the two points; for (0,0) and (3,4) it is 5. The flag on
// the length node asks for it to be left out of simplification.
void PDEParser::distance(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::distance", data->thread);
  Tree* d = new Tree(TreeOp::subop, args[0].where);
  d->set_leaf(1, take(args[2]));
  d->set_leaf(2, take(args[4]));
  Tree* length = new Tree(TreeOp::vecleng, args[0].where);
  length->set_leaf(1, d);
  length->bitflags |= Tree::DONTSIMPLIFY;
  args[0].tree = length;
}

void PDEParser::point_component(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::point_component", data->thread);
  const IDRecord* f = args[0].id;
  int op = f ? f->value : 0;
  // The component function's own operator number selects the axis, 1 to 3; any other function
  // gives 0 and is refused.
  int axis = op == TreeOp::vxcomp ? 1 : op == TreeOp::vycomp ? 2 : op == TreeOp::vzcomp ? 3 : 0;
  if (axis == 0) data->raise_at(args[2].where, "Illegal Argument");
  int index = 0;
  Tree* p = named_point(data, args[2], index);
  // A component needs a named point, because the node refers to it by parameter number.
  if (p == nullptr || index <= 0) {
    Free_Tree(p);
    data->raise_at(args[2].where, "Unlabeled point name");
  }
  // The node stores the axis as its number, the point's parameter in kdat, and a copy of the
  // point's definition as leaf 1.
  Tree* t = new Tree(TreeOp::nodexyz, axis, f);
  t->where = args[0].where;
  t->kdat = index;
  t->set_leaf(1, p);
  args[0].tree = t;
}

namespace {

// e simplified in place (taken: when the simplifier refuses it, e is freed).
void simplified(PDEParserData* data, Tree*& e) {
  // Without an analyzer the expression is left as it is.
  if (data->analyzer == nullptr) return;
  uint8_t changed = 0;
  try {
    data->analyzer->simplify_in_place(e, changed);
  } catch (...) {
    // The caller's pointer is passed by reference, so the tree is freed here on failure and
    // callers must not free it again.
    Free_Tree(e);
    throw;
  }
}

// e with its parameters and function arguments substituted (takes e; on an
// error e is freed).
Tree* substituted(PDEParserData* data, Tree* e) {
  Modifier* m = data->analyzer;
  if (m == nullptr || e == nullptr) return e;
  m->mode = 0;
  // The analyzer is shared, so its settings are saved and put back on success and failure alike;
  // left changed, they would affect the next expression it handles.
  uint8_t expand = m->expandfuncs;
  int level = m->calllevel;
  m->expandfuncs = 1;
  try {
    e = m->copy_params(e);
  } catch (...) {
    m->expandfuncs = expand;
    // An exception can cut copy_params short at a deeper level, so the level is restored on this
    // path.
    m->calllevel = level;
    Free_Tree(e);
    throw;
  }
  m->expandfuncs = expand;
  return e;
}

// VAL of expression at the folded point: the shared integral-list leaf.
Tree* val_leaf(PDEParserData* data, Tree* e, PDEParserValue& point) {
  // Function arguments are looked for through parameter definitions too.
  if (data->analyzer && data->analyzer->find_op(e, TreeOp::fargop)) {
    // The location is copied out before the tree holding it is freed.
    TextLoc where = e->where;
    Free_Tree(e);
    data->raise_at(where, "Use EVAL here");
  }
  // A coordinate that changes with the stage (or the optimiser) stays a
  // formula, evaluated each time the value is brought up to date; folded,
  // every later stage would read the first stage's point.
  Tree* staged[3] = {nullptr, nullptr, nullptr};
  if (const Tree* q = point.tree)
    for (int k = 1; k <= 3; ++k)
      if (q->leaf(k) && data->stage_dependent(q->leaf(k))) staged[k - 1] = copy_tree(q->leaf(k));
  try {
    fold_point(data, point);
  } catch (...) {
    // On failure everything this function owns is released: the copied formulas and e. The point's
    // tree still belongs to the point value.
    for (Tree*& t : staged) Free_Tree(t);
    Free_Tree(e);
    throw;
  }
  drop(take(point));
  Tree* p = new Tree(DPoint3{point.x, point.y, point.z}, point.where);
  for (int k = 1; k <= 3; ++k) {
    // Puts the saved formulas back over the folded numbers. For a point (s, 2) where s is staged
    // and now 0.5, p starts as (0.5, 2, 0) and leaf 1 becomes the formula s again, while 2 stays a
    // number.
    if (staged[k - 1] == nullptr) continue;
    Tree* folded = p->leaf(k);
    Free_Tree(folded);
    p->set_leaf(k, staged[k - 1]);
  }
  FitList* fits = data->formulas()->fits;
  int n = fits->find_or_add_pair(e, p, TreeOp::valop);
  FitRecord* r = fits->record(n);
  r->where = e->where;
  Tree* leaf = new Tree(TreeOp::valop, e->where);
  // The leaf refers to the list entry by number and does not hold the expression.
  leaf->index = static_cast<int16_t>(n);
  if (data->analyzer) {
    // The classes are taken from e, since the leaf itself no longer shows what kind of value it
    // stands for. This is why e is freed last.
    leaf->valclass = static_cast<uint8_t>(data->analyzer->classify_value(e, 0));
    leaf->rhsclass = static_cast<uint8_t>(data->analyzer->classify_rhs(e));
  }
  Free_Tree(e);
  Free_Tree(p);
  return leaf;
}

}  // namespace

// The keyword text decides what becomes of the same expression and point: VAL registers an entry
// in the fit list, EVAL keeps both as trees in a node, and LOOKUP computes a constant at once.
void PDEParser::val_at_point(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::val_at_point", data->thread);
  Tree* e = take(args[2]);
  simplified(data, e);
  const BString& key = args[0].text;
  if (key.compare_cstr("VAL") == 0) {
    args[0].tree = val_leaf(data, e, args[4]);
  } else if (key.compare_cstr("EVAL") == 0) {
    Tree* t = new Tree(TreeOp::evalop, args[0].where);
    t->set_leaf(1, e);
    // The point goes in unfolded, so it can still depend on function arguments, which VAL refuses.
    t->set_leaf(2, take(args[4]));
    args[0].tree = t;
  } else if (key.compare_cstr("LOOKUP") == 0) {
    // substituted takes e over, so the location for the error message has to be saved first.
    TextLoc where = e ? e->where : args[2].where;
    // The table may be hidden behind a parameter or a function argument; substitution brings it to
    // the root, where the operator test can see it.
    Tree* table = substituted(data, e);
    if (table == nullptr || table->op != TreeOp::tableval) {
      Free_Tree(table);
      data->raise_at(where, "LOOKUP must reference a TABLE");
    }
    // The table is looked up once, at the folded point.
    try {
      fold_point(data, args[4]);
    } catch (...) {
      // The table belongs to no parser value at this stage, so each step that can throw has to
      // free it here before passing the error on.
      Free_Tree(table);
      throw;
    }
    drop(take(args[4]));
    const double at[3] = {args[4].x, args[4].y, args[4].z};
    double value;
    try {
      value = ExprEvaluator::for_problem(data->problem()).eval_table(table, at);
    } catch (...) {
      Free_Tree(table);
      throw;
    }
    Free_Tree(table);
    args[0].tree = new Tree(args[0].where, value);
  } else {
    // With any other keyword the expression is released and args[0].tree is not assigned.
    Free_Tree(e);
  }
}

void PDEParser::val_at_named_point(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::val_at_named_point", data->thread);
  int index = 0;
  // The point is looked up before the expression is taken, so an unknown name raises its error
  // while args[2] still owns its tree.
  Tree* p = named_point(data, args[4], index);
  if (p == nullptr) data->raise_at(args[4].where, "Unlabeled point name");
  Tree* e = take(args[2]);
  if (args[0].text.compare_cstr("VAL") == 0) {
    try {
      simplified(data, e);
    } catch (...) {
      // simplified has already freed e when it throws, which leaves just the copied point to
      // release.
      Free_Tree(p);
      throw;
    }
    // val_leaf folds and then empties a parser value, so the point is handed over through args[4].
    args[4].tree = p;
    args[0].tree = val_leaf(data, e, args[4]);
    return;
  }
  // Every keyword other than VAL gives an evalop node here, and its expression is not simplified
  // first as it is in val_at_point.
  Tree* t = new Tree(TreeOp::evalop, args[0].where);
  t->set_leaf(1, e);
  t->set_leaf(2, p);
  args[0].tree = t;
}

// Several codes share one routine, which is why point_made, point_name and the centre actions ask
// for the current production. The two numberings are separate: production 474 in point_name has
// nothing to do with table index 474, which is the IF action.
void add_point_actions(PDEParser::ActionRoutine* r) {
  r[270] = r[271] = &PDEParser::radius;
  r[276] = r[277] = &PDEParser::center;
  r[278] = r[279] = &PDEParser::center_name;
  r[280] = r[287] = &PDEParser::point2;
  r[281] = r[286] = &PDEParser::point3;
  r[282] = r[288] = &PDEParser::point1;
  r[283] = r[284] = &PDEParser::point_name;
  r[285] = &PDEParser::const_point;
  r[400] = &PDEParser::mark_degrees;
  r[401] = &PDEParser::mark_radians;
  r[438] = &PDEParser::point_component;
  r[452] = &PDEParser::val_at_point;
  r[453] = &PDEParser::val_at_named_point;
  r[456] = &PDEParser::distance;
  r[458] = &PDEParser::toradians;
  r[459] = &PDEParser::todegrees;
}
