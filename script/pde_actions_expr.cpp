// Expression actions: operators, relations and IF, vectors, tensors and
// complex pairs, literals, names by the kind of their symbol, old-time and
// power components, the eigenvalue and special names, CONST, strings and
// number formatting.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "expr/coordinate_leaf.h"
#include "expr/modifier.h"
#include "expr/tree.h"
#include "script/pde_actions.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"
#include "solvers/variable_list.h"

namespace {

// Terminals of the relations.
constexpr int kLtn = 22, kLeq = 35, kEqual = 23, kNeq = 34, kGeq = 36, kGtr = 24;

// Empties v.tree as it hands the tree over, so that one owner remains; the actions below move
// their operands with it instead of copying them.
Tree* take(PDEParserValue& v) { return PDEParserData::take_tree(v); }

// op($1, $3) located at the operator $2.
void binary(PDEParserValue* args, int op) {
  // The node gets the operator's location, while args[0].where keeps that of the left operand.
  Tree* t = new Tree(op, args[1].where);
  // The left operand must be moved out before args[0].tree is overwritten two lines down;
  // otherwise its tree would be lost.
  t->set_leaf(1, take(args[0]));
  t->set_leaf(2, take(args[2]));
  args[0].tree = t;
}

// Makes a new leaf at each call, because a leaf belongs to one parent: vector1 needs two separate
// zeros, and sharing one would free it twice.
Tree* zero_leaf(const TextLoc& where) { return new Tree(where, 0.0); }

// The leaf carries both the symbol's number and its record. It gets the location where the name is
// used, not where it was declared.
Tree* named_leaf(int op, const IDRecord* s, const TextLoc& where) {
  Tree* t = new Tree(op, s->value, s);
  t->where = where;
  return t;
}

}  // namespace

// Moves the second value's text into the result instead of copying it, so args[1].text is not to
// be read afterwards.
void PDEParser::take_string(PDEParserValue* args) { args[0].text.move_from(args[1].text); }

// Every field is carried over by hand, so a field added to PDEParserValue that must survive this
// rule has to be added here as well.
void PDEParser::take_second(PDEParserValue* args) {
  // The second value, with its location, becomes the first.
  PDEParserValue& a = args[0];
  PDEParserValue& b = args[1];
  // Pointers are cleared in b as they move, so that the two values never hold the same tree or
  // record afterwards.
  a.tree = take(b);
  a.tree2 = b.tree2;
  b.tree2 = nullptr;
  a.id = b.id;
  b.id = nullptr;
  a.ival = b.ival;
  a.ival2 = b.ival2;
  a.rval = b.rval;
  a.symbol = b.symbol;
  a.count = b.count;
  a.x = b.x;
  a.y = b.y;
  a.z = b.z;
  a.text.move_from(b.text);
  a.trees.take(b.trees);
  a.treelists.take(b.treelists);
  a.where = b.where;
}

void PDEParser::add_op(PDEParserValue* args) { binary(args, TreeOp::addop); }
void PDEParser::sub_op(PDEParserValue* args) { binary(args, TreeOp::subop); }
void PDEParser::mul_op(PDEParserValue* args) { binary(args, TreeOp::mulop); }
void PDEParser::div_op(PDEParserValue* args) { binary(args, TreeOp::divop); }
void PDEParser::dot_op(PDEParserValue* args) { binary(args, TreeOp::muladdop); }
void PDEParser::matmul_op(PDEParserValue* args) { binary(args, TreeOp::mulmulop); }
void PDEParser::matdiv_op(PDEParserValue* args) { binary(args, TreeOp::divdivop); }
void PDEParser::power_op(PDEParserValue* args) { binary(args, TreeOp::powerop); }

// The operator is the first value and its operand the second, so the result replaces the
// operator's own slot and already has the right location.
void PDEParser::negate_op(PDEParserValue* args) {
  Tree* t = new Tree(TreeOp::negateop, args[0].where);
  t->set_leaf(1, take(args[1]));
  args[0].tree = t;
}

// Maps the terminal number in the operator's symbol field to a tree operator, then builds the node
// as the arithmetic actions do. The kLtn group must match the numbers the scanner delivers.
void PDEParser::relation(PDEParserValue* args) {
  int op;
  switch (args[1].symbol) {
    case kLtn: op = TreeOp::ltnop; break;
    case kLeq: op = TreeOp::leqop; break;
    case kEqual: op = TreeOp::equop; break;
    case kNeq: op = TreeOp::neqop; break;
    case kGeq: op = TreeOp::geqop; break;
    case kGtr: op = TreeOp::gtrop; break;
    // op has no value on this path, so the code relies on raise_at not returning.
    default: data->raise_at(args[1].where, "Illegal relational operator");
  }
  binary(args, op);
}

void PDEParser::and_op(PDEParserValue* args) { binary(args, TreeOp::logand); }
void PDEParser::or_op(PDEParserValue* args) { binary(args, TreeOp::logor); }

void PDEParser::not_op(PDEParserValue* args) {
  Tree* t = new Tree(TreeOp::lognot, args[0].where);
  t->set_leaf(1, take(args[1]));
  args[0].tree = t;
}

// Starts the conditional with its condition in leaf 3. Leaves 1 and 2 stay open until if_else or
// if_else_strings fills them, so one of those must run on the same value next.
void PDEParser::if_expr(PDEParserValue* args) {
  Tree* t = new Tree(TreeOp::ifthen, args[0].where);
  t->set_leaf(3, take(args[1]));
  args[0].tree = t;
}

// An IF without ELSE is refused at the third value, since the node would have no result for a
// false condition.
void PDEParser::if_no_else(PDEParserValue* args) {
  data->raise_at(args[2].where, "'ELSE' Clause Required.");
}

// Completes the node that if_expr left in args[0]: the third value becomes leaf 1, taken when the
// condition holds, and the fifth becomes leaf 2.
void PDEParser::if_else(PDEParserValue* args) {
  Tree* t = args[0].tree;
  t->set_leaf(1, take(args[2]));
  t->set_leaf(2, take(args[4]));
}

void PDEParser::if_else_strings(PDEParserValue* args) {
  Tree* t = args[0].tree;
  // The two strings sit at args[2] and args[4], which 2 * k reaches for k = 1 and 2; they fill the
  // same leaves as the branches in if_else.
  for (int k = 1; k <= 2; ++k) {
    PDEParserValue& s = args[2 * k];
    // The text goes through keep_string, and the leaf refers to what that returns rather than to
    // the parser value's own text.
    Tree* leaf = new Tree(TreeOp::treestring, data->keep_string(s.text));
    leaf->where = s.where;
    leaf->valclass = ValClass::String;
    t->set_leaf(k, leaf);
  }
}

// One component is padded to three with zeros, so later code always finds a full vector. The
// components follow each other at args[2], args[3] and args[4] in the three vector actions, with
// no separator slots between them.
void PDEParser::vector1(PDEParserValue* args) {
  args[0].tree = new Tree(take(args[2]), zero_leaf(args[0].where), zero_leaf(args[0].where));
  args[0].tree->where = args[0].where;
}

void PDEParser::vector2(PDEParserValue* args) {
  args[0].tree = new Tree(take(args[2]), take(args[3]), zero_leaf(args[0].where));
  args[0].tree->where = args[0].where;
}

void PDEParser::vector3(PDEParserValue* args) {
  args[0].tree = new Tree(take(args[2]), take(args[3]), take(args[4]));
  args[0].tree->where = args[0].where;
}

namespace {

// A point tree turned into a vector node (its leaves kept).
Tree* point_as_vector(Tree* t) {
  // Points and vectors both hold three coordinates in leaves 1 to 3, so changing the operator is
  // enough. Other trees, and null, pass through unchanged.
  if (t && t->op == TreeOp::pointval) t->set_op(TreeOp::vector);
  return t;
}

// Takes ownership of a, b and c, which become the rows of the tensor in leaves 1 to 3.
Tree* tensor_of(Tree* a, Tree* b, Tree* c, const TextLoc& where) {
  Tree* t = new Tree(TreeOp::tensor, where);
  t->set_leaf(1, a);
  t->set_leaf(2, b);
  t->set_leaf(3, c);
  return t;
}

}  // namespace

// Two rows are given and the third is a zero vector. Unlike the vector components, the rows are
// two slots apart, at args[2] and args[4], because the separators take slots too.
void PDEParser::tensor_points2(PDEParserValue* args) {
  Tree* zero = new Tree(0.0, 0.0, 0.0);
  args[0].tree = tensor_of(point_as_vector(take(args[2])), point_as_vector(take(args[4])), zero,
                           args[0].where);
}

void PDEParser::tensor_points3(PDEParserValue* args) {
  args[0].tree = tensor_of(point_as_vector(take(args[2])), point_as_vector(take(args[4])),
                           point_as_vector(take(args[6])), args[0].where);
}

// The rows arrive as vectors here, so they need no conversion by point_as_vector.
void PDEParser::tensor_vectors2(PDEParserValue* args) {
  args[0].tree = tensor_of(take(args[2]), take(args[4]), new Tree(0.0, 0.0, 0.0), args[0].where);
}

void PDEParser::tensor_vectors3(PDEParserValue* args) {
  args[0].tree = tensor_of(take(args[2]), take(args[4]), take(args[6]), args[0].where);
}

void PDEParser::unormal(PDEParserValue* args) {
  // w refers to args[0].where, which stays valid because only args[0].tree is assigned below.
  const TextLoc& w = args[0].where;
  args[0].tree = new Tree(new Tree(TreeOp::unormx, w), new Tree(TreeOp::unormy, w),
                          new Tree(TreeOp::unormz, w));
  args[0].tree->where = w;
}

// Leaf 1 is the real part and leaf 2 the imaginary part, the same layout that identifier_value
// builds for a complex variable.
void PDEParser::complex_pair(PDEParserValue* args) {
  Tree* t = new Tree(TreeOp::complexval, args[0].where);
  t->set_leaf(1, take(args[2]));
  t->set_leaf(2, take(args[3]));
  args[0].tree = t;
}

// Copies the integer into rval, so that literal_value and the selector checks can read a single
// field for both kinds of number.
void PDEParser::integer_literal(PDEParserValue* args) { args[0].rval = args[0].ival; }

// Nothing to do: the number is read from rval, the field integer_literal has to fill for integers.
void PDEParser::float_literal(PDEParserValue*) {}

void PDEParser::literal_value(PDEParserValue* args) {
  args[0].tree = new Tree(args[0].where, args[0].rval);
}

void PDEParser::identifier_value(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::identifier_value", data->thread);
  PDEParserValue& v = args[0];
  IDRecord* s = v.id;
  // A value without a symbol record cannot be sorted by kind, so it is refused before the switch
  // reads s.
  if (!s) data->raise_at(v.where, "Bad Identifier Class");
  const TextLoc& w = v.where;
  switch (s->kind) {
    case SymKind::Nullid:
      // default_names gets the first chance to give an unknown name a meaning, filling v itself;
      // only when it returns false is the name reported as undefined.
      if (!data->default_names(v, s, w)) data->undefined_name(s, w);
      break;
    case SymKind::Literal:
      // The symbol keeps its own tree, so each use gets a copy, relocated to this use so that
      // errors point here and not at the definition.
      v.tree = copy_tree(s->data);
      if (v.tree) v.tree->where = w;
      break;
    case SymKind::Coordinate: {
      PDEData* pd = data->problem();
      int n = s->value;
      v.tree = coordinate_leaf(pd, n, w);
      v.tree->where = w;
      if (n == 6) data->set_timedep(w);
      break;
    }
    case SymKind::Variable: v.tree = named_leaf(TreeOp::varble, s, w); break;
    case SymKind::Global: v.tree = named_leaf(TreeOp::globalvar, s, w); break;
    case SymKind::Parameter: v.tree = named_leaf(TreeOp::param, s, w); break;
    case SymKind::StagedParameter: v.tree = named_leaf(TreeOp::stageparam, s, w); break;
    case SymKind::FunctionArgument: v.tree = named_leaf(TreeOp::fargop, s, w); break;
    case SymKind::ArrayName: v.tree = named_leaf(TreeOp::arrayref, s, w); break;
    case SymKind::MatrixName: v.tree = named_leaf(TreeOp::matrixref, s, w); break;
    case SymKind::SumVariable: v.tree = named_leaf(TreeOp::sumvar, s, w); break;
    case SymKind::RepeatVariable: {
      // The loop keeps its current value as the name's constant tree.
      const Tree* d = s->data;
      if (!d || (d->op != TreeOp::realval && d->op != TreeOp::realzero))
        TRAP("A REPEAT name without its current value");
      // A realzero node stands for zero by its operator alone, so 0.0 is supplied instead of
      // reading its val.
      v.tree = new Tree(w, d->op == TreeOp::realval ? d->val : 0.0);
      // The leaf is a plain number but remembers the loop name it came from.
      v.tree->refname = s;
      break;
    }
    case SymKind::VariableArray:
    case SymKind::GlobalArray:
      v.tree = named_leaf(s->kind == SymKind::VariableArray ? TreeOp::varrayref : TreeOp::garrayref,
                          s, w);
      // jdat records the array's declared size next to its number, so the leaf can be used without
      // looking the symbol up again.
      v.tree->jdat = s->size;
      break;
    case SymKind::ComplexVariable: {
      PDEData* pd = data->problem();
      // A complex variable occupies two consecutive variable numbers starting at s->value: with
      // value 5 the leaves are variables 5 and 6.
      int n = s->value;
      Tree* t = new Tree(TreeOp::complexval, w);
      for (int k = 0; k < 2; ++k) {
        Tree* leaf = new Tree(TreeOp::varble, n + k);
        // Without a variable list the leaf still has its number, and just its name record is null.
        leaf->refname = pd->variables ? pd->variables->at(n + k)->symbol : nullptr;
        leaf->where = w;
        t->set_leaf(k + 1, leaf);
      }
      v.tree = t;
      break;
    }
    case SymKind::VectorVariable: {
      PDEData* pd = data->problem();
      Tree* t = new Tree(TreeOp::vector, w);
      for (int k = 1; k <= 3; ++k) {
        int c = s->comp[k - 1];
        // Component number 0 means that this direction has no variable, and its leaf is not set
        // here. With comp = {4, 0, 5}, leaf 1 is variable 4 and leaf 3 is variable 5.
        if (c == 0) continue;
        Tree* leaf = new Tree(TreeOp::varble, c);
        leaf->refname = pd->variables ? pd->variables->at(c)->symbol : nullptr;
        leaf->where = w;
        t->set_leaf(k, leaf);
      }
      v.tree = t;
      break;
    }
    default:
      data->raise_at(w, "Bad Identifier Class");
  }
  // The result is now in v.tree, so no number from an earlier use of the slot is left in rval.
  v.rval = 0;
}

namespace {

// identifier # n and identifier % n: a variable leaf with a selector 0-3.
void indexed_variable(PDEParserData* data, PDEParserValue* args, int op, const char* message) {
  IDRecord* s = args[0].id;
  // Only a plain Variable is accepted; arrays, complex and vector variables have other kinds and
  // are refused.
  if (!s || s->kind != SymKind::Variable)
    data->raise_at(args[0].where, "The name of a VARIABLE is required");
  double k = args[2].rval;
  // The check comes before the cast to an integer: 2 passes, while -1, 4 and 2.5 are refused. NaN
  // is refused as well, because it never equals its own floor.
  if (k < 0 || k > 3 || k != std::floor(k)) data->raise_at(args[2].where, message);
  Tree* t = named_leaf(op, s, args[0].where);
  t->idat = static_cast<int32_t>(k);
  args[0].tree = t;
}

}  // namespace

void PDEParser::old_value(PDEParserValue* args) {
  indexed_variable(data, args, TreeOp::oldvarble, "Illegal time index");
}

void PDEParser::power_component(PDEParserValue* args) {
  indexed_variable(data, args, TreeOp::varpower, "Illegal power selector");
}

// The plain form is the default and the two prefixed words override it. The text comes from the
// scanner, so any other word reaching this rule is treated as plain LAMBDA.
void PDEParser::lambda(PDEParserValue* args) {
  if (!data->problem()->eigenvalue_problem)
    data->raise_at(args[0].where, "LAMBDA is reserved for eigenvalue problems");
  const BString& word = args[0].text;
  int op = TreeOp::Lambda;
  if (word.compare_cstr("RLAMBDA") == 0) op = TreeOp::Rlambda;
  if (word.compare_cstr("ILAMBDA") == 0) op = TreeOp::Ilambda;
  args[0].tree = new Tree(op, args[0].where);
}

namespace {

// Any word not tested above the last line becomes scalesize, without an error. A new special name
// therefore needs its own test here, or it would silently turn into that operator.
int special_op(const BString& word) {
  if (word.compare_cstr("MODE") == 0) return TreeOp::mode;
  if (word.compare_cstr("STAGE") == 0) return TreeOp::stageval;
  if (word.compare_cstr("DELTAT") == 0) return TreeOp::deltat;
  if (word.compare_cstr("VOLJAC") == 0) return TreeOp::voljac;
  if (word.compare_cstr("CELL_SIZE") == 0) return TreeOp::cellsize;
  return TreeOp::scalesize;
}

}  // namespace

void PDEParser::special_value(PDEParserValue* args) {
  args[0].tree = new Tree(special_op(args[0].text), args[0].where);
}

void PDEParser::deltat_index(PDEParserValue* args) {
  // The grammar lets any special name carry an index; just DELTAT has a meaning with one, so the
  // others are refused here.
  if (special_op(args[0].text) != TreeOp::deltat) data->raise_at(args[0].where, "Illegal Form");
  double k = args[2].rval;
  // The same range as for old variable values: whole numbers from 0 to 3, tested before the cast.
  if (k < 0 || k > 3 || k != std::floor(k)) data->raise_at(args[2].where, "Illegal time index");
  args[0].tree = new Tree(TreeOp::deltat, static_cast<int>(k));
  args[0].tree->where = args[0].where;
}

void PDEParser::jump(PDEParserValue* args) {
  const Tree* a = args[2].tree;
  // The operand must be a bare variable leaf. An expression such as a sum has another operator at
  // its root and is refused.
  if (!a || a->op != TreeOp::varble) data->raise_at(args[2].where, "Variable Name Required");
  // The new node copies the variable's number and name record, so it has to be built before the
  // operand is freed; a must not be used after that.
  Tree* t = new Tree(TreeOp::jump, a->index, a->refname);
  t->where = args[0].where;
  t->rhsclass = RHSClass::Varex;
  t->valclass = ValClass::Scalar;
  Free_Tree(args[2].tree);
  args[0].tree = t;
}

void PDEParser::const_value(PDEParserValue* args) {
  // constize reduces the expression to a number now, so the tree holds a plain constant located at
  // the fourth value.
  double v = data->constize(args[2], false);
  args[0].tree = new Tree(args[3].where, v);
}

void PDEParser::string_concat(PDEParserValue* args) { args[0].text.append(args[2].text); }

void PDEParser::current_directory(PDEParserValue* args) {
  char path[4096];
  // getcwd fails when the path and its terminating null do not fit in the buffer, and that ends
  // here as a script error instead of a cut-off path.
  if (!getcwd(path, sizeof path)) data->raise_at(args[0].where, "The current directory cannot be read");
  args[0].text.assign_cstr(path);
  // Positions in the string count from 1, so at(length()) is the last character. The slash lets a
  // file name be appended directly, and the root directory stays "/" rather than becoming "//".
  if (args[0].text.empty() || args[0].text.at(args[0].text.length()) != '/') args[0].text.push('/');
}

void PDEParser::string_parameter(PDEParserValue* args) {
  const IDRecord* s = args[0].id;
  const Tree* t = s ? s->data : nullptr;
  // A name without a definition, a definition that is not a string, and a string node without text
  // all give the same error.
  if (!t || t->op != TreeOp::treestring || !t->ref_string())
    data->raise_at(args[0].where, "A String value is required");
  // The text is copied because the original belongs to the parameter's definition, which other
  // uses still need.
  args[0].text.assign(*t->ref_string());
  args[0].id = nullptr;  // the parameter's record stays in its table
}

// Width 0 tells dollar_format that none was given; dollar_width stores an explicit one in the same
// field.
void PDEParser::dollar(PDEParserValue* args) { args[0].ival = 0; }

void PDEParser::dollar_width(PDEParserValue* args) {
  // The width may be any constant expression; the cast drops a fraction, so 3.7 gives 3.
  args[0].ival = static_cast<int32_t>(data->constize(args[2], false));
}

void PDEParser::dollar_format(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::dollar_format", data->thread);
  // The width must be read first, since it comes from the earlier dollar or dollar_width action on
  // this slot.
  int width = args[0].ival;
  double v = data->constize(args[1], false);
  BString out;
  // Whole numbers within int range print as integers; everything else uses %g. With no width, 3.0
  // gives "3" and 2.5 gives "2.5". NaN and infinity take this branch too, which keeps them away
  // from the cast to int.
  if (v != std::floor(v) || std::fabs(v) >= 2147483647.0) {
    // width significant digits, trailing zeros dropped
    char text[64];
    // For non-integers the width counts significant digits: 6 by default and at most 17, which is
    // enough to tell any two doubles apart.
    int digits = width <= 0 ? 6 : (width > 17 ? 17 : width);
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    out.assign_cstr(text);
  } else {
    char text[64];
    int w = width == 0 ? 1 : width;
    // The cap keeps a padded number within the 64 character buffer.
    if (w > 40) w = 40;
    std::snprintf(text, sizeof text, "%*d", w, static_cast<int>(v));
    out.assign_cstr(text);
  }
  out.trim();
  args[0].text.move_from(out);
  args[0].symbol = 5;
}

// Fills the slots of the action table that this group handles and leaves the others alone. The
// caller's table must reach at least index 478, and each number must agree with the action code in
// the grammar tables.
void add_expression_actions(PDEParser::ActionRoutine* r) {
  r[42] = &PDEParser::take_string;
  r[45] = r[402] = r[410] = r[411] = r[420] = &PDEParser::take_second;
  r[149] = &PDEParser::take_second;
  r[398] = &PDEParser::add_op;
  r[399] = &PDEParser::sub_op;
  r[403] = &PDEParser::negate_op;
  r[404] = &PDEParser::mul_op;
  r[405] = &PDEParser::div_op;
  r[406] = &PDEParser::dot_op;
  r[407] = &PDEParser::matmul_op;
  r[408] = &PDEParser::matdiv_op;
  r[409] = &PDEParser::power_op;
  r[412] = &PDEParser::vector1;
  r[413] = &PDEParser::vector2;
  r[414] = &PDEParser::vector3;
  r[415] = &PDEParser::tensor_points2;
  r[416] = &PDEParser::tensor_points3;
  r[417] = &PDEParser::tensor_vectors2;
  r[418] = &PDEParser::tensor_vectors3;
  r[419] = &PDEParser::unormal;
  r[421] = &PDEParser::identifier_value;
  r[422] = &PDEParser::old_value;
  r[423] = &PDEParser::power_component;
  r[424] = &PDEParser::literal_value;
  r[429] = &PDEParser::lambda;
  r[430] = &PDEParser::special_value;
  r[431] = &PDEParser::deltat_index;
  r[432] = &PDEParser::jump;
  r[434] = &PDEParser::const_value;
  r[457] = &PDEParser::complex_pair;
  r[462] = &PDEParser::string_concat;
  r[463] = &PDEParser::current_directory;
  r[464] = &PDEParser::string_parameter;
  r[465] = &PDEParser::dollar_format;
  r[466] = &PDEParser::dollar;
  r[467] = &PDEParser::dollar_width;
  r[469] = &PDEParser::integer_literal;
  r[470] = &PDEParser::float_literal;
  r[471] = &PDEParser::if_no_else;
  r[472] = &PDEParser::if_else;
  r[473] = &PDEParser::if_else_strings;
  r[474] = &PDEParser::if_expr;
  r[475] = &PDEParser::and_op;
  r[476] = &PDEParser::or_op;
  r[477] = &PDEParser::relation;
  r[478] = &PDEParser::not_op;
}
