// DEFINITIONS actions: parameters, declarations, strings, POINTs, cascades,
// user functions and STAGED values.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/rt_exception.h"
#include "base/sym_table.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "equations/formulas.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "script/pde_actions.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"

namespace {

// Does not return, so callers free any tree they own first and need no return after the call.
[[noreturn]] void already_defined(PDEParserData* data, const TextLoc& where) {
  data->raise_at(where, "Name has already been defined");
}

// The symbol of the defined name: the global one of that name, else the
// scanner's.
IDRecord* defined_symbol(PDEParserData* data, PDEParserValue& v) {
  // A scanner record that differs from the global one is given up while v still holds it. Only
  // then is v.id redirected, so later steps that work through v reach the global record.
  if (v.id) {
    if (IDRecord* g = data->global_symbol(v.id->name.c_str())) {
      if (g != v.id) data->discard_unknown(v);
      v.id = g;
    }
  }
  // Raising here means that callers can use the returned record without testing it for null.
  if (!v.id) data->raise_at(v.where, "A name is required");
  return v.id;
}

// A record still of kind Nullid has been given no meaning yet. Each defining action sets another
// kind, which is what makes a second definition detectable.
bool is_new(const IDRecord* s) { return s->kind == SymKind::Nullid; }

// Simplified and classified as a definition is. The tree is the caller's,
// taken off the value stack: when the simplifier or a classification
// refuses it, it is freed here, as nothing else holds it any more.
Tree* analyse(PDEParserData* data, Tree* tree) {
  // With no analyzer the tree comes back untouched, and a null tree stays null, so callers that
  // accept a missing value must test for it themselves.
  Modifier* m = data->analyzer;
  if (!m || !tree) return tree;
  // Binding to the current region comes first, so that the tree is judged in the region where it
  // is being defined.
  m->bind(data->problem(), data->cur_region, 0);
  try {
    m->classify_value(tree, 0);
    uint8_t changed = 0;
    m->simplify_in_place(tree, changed);
    m->classify_rhs(tree);
    // The value class is worked out a second time because simplification may have changed the tree
    // since the first pass. Callers copy this class into the parameter record.
    m->classify_value(tree, 0);
  } catch (...) {
    Free_Tree(tree);
    throw;
  }
  return tree;
}

// A new name as a parameter of the innermost scope: its record index.
int new_parameter(PDEParserData* data, PDEParserValue& v) {
  // The symbol is entered in the scope before its record is added. The returned index is the one
  // that set_definition and record take, and callers also store it in the symbol's value.
  IDRecord* s = data->enter_symbol(v, false);
  return data->parameters()->add_param(s, SymKind::Parameter);
}

// The declared-without-value list loses index. The list only ever gains
// new parameter numbers, so it ascends while every number fits its 16 bits:
// then it is searched by halves, else from the front.
void remove_declared(PDEData* pd, int index, int parameter_count) {
  // The list is indexed from 1. In a list of 3, 7, 9, looking for 7 starts with lo 1 and hi 3 and
  // hits at mid 2. An index that is not listed leaves the list as it was.
  NVector& list = pd->undefined_parameters;
  if (parameter_count <= 65535) {
    int lo = 1;
    int hi = list.size();
    while (lo <= hi) {
      const int mid = lo + (hi - lo) / 2;
      if (list[mid] < index) {
        lo = mid + 1;
      } else if (list[mid] > index) {
        hi = mid - 1;
      } else {
        list.remove_at(mid);
        return;
      }
    }
    return;
  }
  // Beyond 65535 parameters the stored numbers wrap: 65536 is kept as 0, behind larger ones. The
  // list then no longer ascends and halving could miss an entry.
  for (int i = 1; i <= list.size(); ++i)
    if (list[i] == index) {
      list.remove_at(i);
      return;
    }
}

// The node does not pass through analyse, so its value class and its class as a constant
// expression are set by hand here.
Tree* string_tree(PDEParserData* data, const BString& text, const TextLoc& where) {
  Tree* t = new Tree(TreeOp::treestring, data->keep_string(text));
  t->where = where;
  t->valclass = ValClass::String;
  t->rhsclass = RHSClass::Constex;
  return t;
}

// A name given a value on the command line (-param): its definition there
// is read before the script's, and the script's own definitions of it are
// skipped so that the command line wins.
bool overridden_on_command_line(const IDRecord* s) {
  const BStringVector& names = global_data().param_names;
  for (int i = 1; i <= names.length(); ++i) {
    // "k = 2" given as one argument names "k ".
    const char* n = names[i].c_str();
    // Trimming moves n forward and shortens len without writing to the shared list. The trimmed
    // name therefore need not end in a null byte, and only its first len characters count.
    size_t len = std::strlen(n);
    while (len > 0 && (n[0] == ' ' || n[0] == '\t')) ++n, --len;
    while (len > 0 && (n[len - 1] == ' ' || n[len - 1] == '\t')) --len;
    // The lengths are compared first because strncasecmp looks at len characters only: without
    // that test "k" would match a symbol named "kappa". Letter case is ignored.
    if (len == static_cast<size_t>(s->name.length()) && strncasecmp(n, s->name.c_str(), len) == 0)
      return true;
  }
  return false;
}

}  // namespace

void PDEParser::definitions(PDEParserValue*) {
  KX_TRACE_THREAD("PDEParserActions::definitions", data->thread);
  data->build_coords();
  data->cur_region = 0;
  if (data->analyzer) data->analyzer->bind(data->problem(), 0, 0);
  // stagedef_first reads this number: in section 3 a new name can be staged, while in section 1
  // only a few selectors can.
  data->section = 3;
  const BStringVector& overrides = global_data().param_texts;
  for (int i = 1; i <= overrides.length(); ++i) {
    // The text is copied because a newline has to be appended and the global list is read-only
    // here. The newline ends the definition, so that it cannot run into the text that follows it.
    BString text(overrides[i]);
    text.push('\n');
    data->text_prelude(text);
  }
}

void PDEParser::declaration(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::declaration", data->thread);
  PDEParserValue& v = args[0];
  IDRecord* s = defined_symbol(data, v);
  if (!is_new(s)) already_defined(data, v.where);
  int index = new_parameter(data, v);
  // The undef node is the mark of a name declared without a value. define_numeric looks for it to
  // tell a declared name, which may still receive a value, from one that already has its own.
  Tree* undef = new Tree(TreeOp::undef, v.where);
  Parameter* params = data->parameters();
  params->set_definition(index, 0, 0, undef);
  params->record(index)->value_class = ValClass::Unknown;
  s->kind = SymKind::Parameter;
  s->value = static_cast<uint16_t>(index);
  // The entry stays listed until define_numeric gives the name a value in the DEFINITIONS section
  // and calls remove_declared.
  data->problem()->undefined_parameters.push(static_cast<uint16_t>(index));
}

// The numeric definition of name $1 by the tree (taken over).
void PDEParser::define_numeric(PDEParserValue& name, Tree* tree) {
  // Three cases follow: inside a material the value is set aside for that material, inside a
  // region it is added for that region and layer, and otherwise it becomes the parameter's general
  // definition.
  KX_TRACE_THREAD("PDEParserActions::define_param", data->thread);
  PDEData* pd = data->problem();
  Parameter* params = data->parameters();
  IDRecord* s = defined_symbol(data, name);
  // The simplified tree now belongs to this method. Where a check below refuses the name outright,
  // the tree is freed before the error is raised.
  tree = analyse(data, tree);
  if (data->in_material) {
    int index;
    if (!is_new(s)) {
      if (s->kind != SymKind::Parameter) {
        Free_Tree(tree);
        already_defined(data, name.where);
      }
      index = s->value;
      // Duplicates are looked for in the current material's list only, so the same parameter may
      // have a different value in each material but not two in one.
      LVector& defined = data->material_params[data->cur_material];
      for (int i = 1; i <= defined.size(); ++i)
        if (defined[i] == index) {
          Free_Tree(tree);
          already_defined(data, name.where);
        }
    } else {
      index = new_parameter(data, name);
      // A name first met inside a material has no general value, so it is set up just as
      // declaration does it: an undef definition, an unknown class and an entry in the undefined
      // list.
      params->set_definition(index, 0, 0, new Tree(TreeOp::undef, name.where));
      params->record(index)->value_class = ValClass::Unknown;
      s->kind = SymKind::Parameter;
      s->value = static_cast<uint16_t>(index);
      pd->undefined_parameters.push(static_cast<uint16_t>(index));
    }
    // The two lists run in parallel: the parameter number at a position belongs to the tree at the
    // same position. Both pushes must stay together.
    data->material_params[data->cur_material].push(index);
    data->material_defs[data->cur_material].push(tree);
    name.ival = 0;
    return;
  }
  if (data->cur_region != 0) {
    if (is_new(s)) {
      PDEParserValue holder;
      holder.tree = tree;
      holder.where = name.where;
      // A name with no definition may still be a regional selector, so regional_select is tried
      // first. The name is reported as undefined only when that returns false.
      if (!data->regional_select(holder, s, holder.tree)) {
        holder.tree = nullptr;
        data->undefined_name(s, name.where);
      }
      return;
    }
    if (s->kind != SymKind::Parameter) {
      Free_Tree(tree);
      data->raise_at(name.where, "This name cannot be redefined");
    }
    // A non-zero result is taken to mean that this region and layer already has a definition. The
    // parameter's kind and value class are left as its general definition set them.
    if (params->set_definition(s->value, data->cur_region, data->cur_layer, tree))
      already_defined(data, name.where);
    name.ival = 0;
    return;
  }
  int index;
  if (!is_new(s)) {
    // A symbol that is not a parameter gives a null d here and so counts as not declared, which
    // leads to the refusal below.
    const Tree* d = s->kind == SymKind::Parameter ? s->data : nullptr;
    bool declared = d && d->op == TreeOp::undef;
    // With "k = 2" from the command line, k is new when that text is read and gets its value
    // below. When the script's "k = 5" arrives, k has a value and is in the list, so the tree for
    // 5 is freed and k stays 2.
    if (!declared && overridden_on_command_line(s)) {
      Free_Tree(tree);
      name.ival = 0;
      return;
    }
    if (!declared) {
      Free_Tree(tree);
      already_defined(data, name.where);
    }
    // A declared name keeps the number it got at its declaration, so uses of it read in between
    // stay valid.
    index = s->value;
    remove_declared(pd, index, params->count);
  } else {
    index = new_parameter(data, name);
  }
  int vc = tree ? static_cast<int>(tree->valclass) : static_cast<int>(ValClass::Unknown);
  params->record(index)->value_class = vc;
  // The kind follows the class of the analysed value, so arrays and matrices become names of their
  // own kinds. A null tree has the Unknown class and gives a plain parameter.
  s->kind = vc == ValClass::Array    ? SymKind::ArrayName
            : vc == ValClass::Matrix ? SymKind::MatrixName
                                     : SymKind::Parameter;
  s->value = static_cast<uint16_t>(index);
  params->set_definition(index, 0, 0, tree);
  name.ival = 0;  // cascade code: numeric
}

void PDEParser::define_param(PDEParserValue* args) {
  // take_tree removes the tree from the value stack, so that define_numeric is its only owner and
  // can free it.
  define_numeric(args[0], PDEParserData::take_tree(args[2]));
}

void PDEParser::define_onoff(PDEParserValue* args) {
  // The switch value becomes a constant node, so from here on the name is an ordinary numeric
  // parameter.
  define_numeric(args[0], new Tree(args[2].where, static_cast<double>(args[2].ival)));
}

void PDEParser::redefine_flag(PDEParserValue* args) {
  // The name stands alone with no value after it, so the constant 1.0 is supplied and placed at
  // the name's own position.
  define_numeric(args[0], new Tree(args[0].where, 1.0));
}

void PDEParser::define_string_value(PDEParserValue& name, const BString& text,
                                    const TextLoc& where) {
  KX_TRACE_THREAD("PDEParserActions::define_string", data->thread);
  // This is checked before the symbol is entered, so a refused string leaves no parameter record
  // behind.
  if (data->cur_region != 0)
    data->raise_at(name.where, "This definition must appear in the DEFINITIONS section");
  IDRecord* s = defined_symbol(data, name);
  // Only a new name is accepted. One declared earlier without a value is refused too, as its kind
  // is already Parameter; define_numeric is the one that fills in declared names.
  if (!is_new(s)) already_defined(data, name.where);
  int index = new_parameter(data, name);
  Parameter* params = data->parameters();
  params->record(index)->value_class = ValClass::String;
  s->kind = SymKind::Parameter;
  s->value = static_cast<uint16_t>(index);
  params->set_definition(index, 0, 0, string_tree(data, text, where));
  name.ival = 2;  // cascade code: string
}

void PDEParser::define_string(PDEParserValue* args) {
  define_string_value(args[0], args[2].text, args[2].where);
}

// A name that is a string parameter already, defined again: the -param
// value stands and the script's own is skipped; any other is refused.
void PDEParser::redefine_string(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::define_string", data->thread);
  PDEParserValue& name = args[0];
  // The command line wins only in the general definitions, outside regions and materials. The new
  // text is not used, and the symbol keeps its earlier definition, so an outer name in a cascade
  // copies the command line value.
  if (data->cur_region != 0 || data->in_material || !name.id ||
      !overridden_on_command_line(name.id))
    already_defined(data, name.where);
  name.ival = 2;  // cascade code: string
}

void PDEParser::define_string_expr(PDEParserValue* args) {
  define_string_value(args[0], args[3].text, args[3].where);
}

void PDEParser::define_current_directory(PDEParserValue* args) {
  char path[4096];
  // getcwd also fails when the path does not fit the buffer, and the definition is then refused
  // instead of using a cut-off path.
  if (!getcwd(path, sizeof path)) data->raise_at(args[2].where, "The current directory cannot be read");
  BString text(path);
  // BString counts characters from 1, so at(length()) is the last one. "/tmp" becomes "/tmp/",
  // while "/" already ends in a slash and is left alone. A file name can then be appended
  // directly.
  if (text.empty() || text.at(text.length()) != '/') text.push('/');
  define_string_value(args[0], text, args[2].where);
}

void PDEParser::define_point_value(PDEParserValue& name, PDEParserValue& point, bool movable) {
  KX_TRACE_THREAD("PDEParserActions::define_point", data->thread);
  IDRecord* s = defined_symbol(data, name);
  if (!is_new(s)) already_defined(data, name.where);
  int index = new_parameter(data, name);
  Parameter* params = data->parameters();
  // The tree is taken only after the name has been accepted, so until then it remains with the
  // value stack. It is not passed through analyse, hence the class set by hand on the next line.
  Tree* tree = PDEParserData::take_tree(point);
  if (tree) tree->valclass = ValClass::Point;
  params->record(index)->value_class = ValClass::Point;
  s->kind = SymKind::Parameter;
  s->value = static_cast<uint16_t>(index);
  // The count is kept in the symbol because define_cascade needs it to rebuild the point for
  // another name.
  s->size = point.count;
  params->set_definition(index, 0, 0, tree);
  if (movable) params->record(index)->movable = 1;
  name.ival = 1;  // cascade code: point
  name.ival2 = index;
}

void PDEParser::define_point(PDEParserValue* args) { define_point_value(args[0], args[3], false); }

void PDEParser::define_movable_point(PDEParserValue* args) {
  define_point_value(args[0], args[4], true);
}

void PDEParser::define_cascade(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::define_cascade", data->thread);
  // name1 = name2 = ...: the outer name gets a copy of the inner definition.
  const IDRecord* inner = args[2].id;
  const Tree* d = inner ? inner->data : nullptr;
  switch (args[2].ival) {
    case 0:
      // Each name needs a tree of its own, as define_numeric simplifies its tree in place and may
      // free it.
      define_numeric(args[0], copy_tree(d));
      break;
    case 1: {
      PDEParserValue point;
      point.tree = copy_tree(d);
      point.count = static_cast<uint8_t>(inner->size);
      // The copy is passed as not movable, even when the inner point is a movable one.
      define_point_value(args[0], point, false);
      break;
    }
    case 2:
      // When the inner definition holds no string, the outer name is given an empty text.
      define_string_value(args[0], d && d->ref_string() ? *d->ref_string() : BString(),
                          args[2].where);
      break;
    default:
      data->raise_at(args[0].where, "This definition cannot be cascaded.");
  }
}

void PDEParser::redefine_builtin(PDEParserValue* args) {
  data->raise_at(args[0].where, "Attempting to redefine a built-in function name.");
}

// ---- user functions ----

void PDEParser::func_name(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::func_name", data->thread);
  PDEParserValue& v = args[0];
  IDRecord* s = defined_symbol(data, v);
  if (!is_new(s)) already_defined(data, v.where);
  int index = new_parameter(data, v);
  // An argument is numbered as function index times 16 plus its position, in 16 bits. The largest
  // index gives 4095 * 16 + 10 = 65530, which fits, while 4096 * 16 is already 65536.
  if (index > 4095) data->raise_at(v.where, "Too many functions");
  s->kind = SymKind::FunctionParameter;
  s->value = static_cast<uint16_t>(index);
  s->data = nullptr;
  // add_argument reads the function's number back from here, both to number the arguments and to
  // find the function's entry in the lists.
  v.ival = index;
  PDEData* pd = data->problem();
  // The scope for the arguments is opened after the function's own name has been entered, so the
  // name stays in the outer scope when define_function closes this one.
  data->scopes->nest();
  data->search_outermost = data->scopes->depth();
  // The three lists grow together, so one position describes one function. The empty argument list
  // is pushed at once and keeps them aligned even for a function without arguments.
  pd->function_names.push(s->name);
  pd->function_arguments.push(BStringVector());
  pd->function_parameters.push(static_cast<uint16_t>(index));
  data->local_count = 0;
  data->in_function = 1;
}

namespace {

void add_argument(PDEParserData* data, PDEParserValue& fn, PDEParserValue& arg) {
  IDRecord* a = arg.id;
  if (!a || a->kind != SymKind::Nullid) data->raise_at(arg.where, "Name has already been defined");
  // Ten is the size the argument tables are used with, in slots 1 to 10, and it also keeps the
  // position within the low four bits of the argument's number.
  if (data->local_count >= 10) data->raise_at(arg.where, "Too many Function arguments");
  int k = ++data->local_count;
  data->enter_symbol(arg, false);
  a->kind = SymKind::FunctionArgument;
  // The second argument of function 5 gets 5 * 16 + 2 = 82. Dividing by 16 gives the function back
  // and the remainder gives the position.
  a->value = static_cast<uint16_t>(fn.ival * 16 + k);
  data->table_locals[k] = a;
  PDEData* pd = data->problem();
  // Each function number is listed once, and the function being read is
  // usually the last one.
  for (int i = pd->function_parameters.size(); i >= 1; --i)
    if (pd->function_parameters[i] == fn.ival) {
      pd->function_arguments[i].push(a->name);
      break;
    }
}

// References to the arguments are kept by the body after the argument scope
// is gone: they are pointed at lasting copies of the argument records.
void keep_argument_names(PDEParserData* data, Tree* t, IDRecord* const* args, IDRecord** kept,
                         int n) {
  if (!t) return;
  // Arguments are matched by record address, not by name, so references to other symbols are left
  // alone. This has to run while args still holds the addresses that the body refers to.
  if (t->op == TreeOp::fargop)
    for (int k = 1; k <= n; ++k)
      if (t->refname == args[k]) t->refname = kept[k];
  // Leaf nodes have no operands, so the walk ends here instead of going into leaf().
  if (t->group == TreeGroup::leafops) return;
  for (int k = 1; k <= t->nleaf && k <= 3; ++k) keep_argument_names(data, t->leaf(k), args, kept, n);
}

}  // namespace

void PDEParser::func_first_arg(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::func_first_arg", data->thread);
  data->local_count = 0;
  add_argument(data, args[0], args[1]);
}

void PDEParser::func_next_arg(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::func_next_arg", data->thread);
  add_argument(data, args[0], args[2]);
}

void PDEParser::func_header(PDEParserValue* args) {
  if (args[0].id) args[0].id->dc1 = static_cast<uint8_t>(data->local_count);
  // Sets the search depth back to the outermost scope once the argument list is complete.
  // func_name had moved it to the argument scope.
  data->search_outermost = 1;
}

void PDEParser::define_function(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::define_function", data->thread);
  IDRecord* s = args[0].id;
  Tree* body = analyse(data, PDEParserData::take_tree(args[2]));
  data->discard_unknown(args[2]);  // an argument is left to its scope
  int n = data->local_count;
  IDRecord* kept[11] = {};
  // The lasting copies must be made and put into the body before pop_local_scope, because
  // table_locals points at records of the scope that is closed there.
  for (int k = 1; k <= n; ++k) kept[k] = data->keep_symbol(data->table_locals[k]);
  keep_argument_names(data, body, data->table_locals, kept, n);
  s->argmask = static_cast<uint8_t>(n >= 1 ? 1 << (n - 1) : ArgMask::Empty);
  data->parameters()->set_definition(s->value, data->cur_region, data->cur_layer, body);
  s->data = body;
  s->kind = SymKind::FunctionParameter;
  data->pop_local_scope();
  data->local_count = 0;
  // The argument records went with their scope, so the pointers are cleared to keep the next
  // function from picking up old ones.
  for (int k = 1; k <= 10; ++k) data->table_locals[k] = nullptr;
  data->search_outermost = 1;
  data->in_function = 0;
}

// ---- STAGED values ----

namespace {

bool stageable_selector(const BString& name) {
  for (const char* item : {"ERRLIM", "XERRLIM", "TERRLIM", "REGRID", "CELL_LIMIT", "ORDER"})
    if (name.compare_cstr(item) == 0) return true;
  return false;
}

// The tree of one staged value: a string gives a string node.
Tree* stage_tree(PDEParserData* data, PDEParserValue& v, bool& is_string) {
  // An empty text can still be a string: the symbol number alone decides it then. A value that
  // carries a tree is never treated as a string.
  is_string = v.tree == nullptr && (v.symbol == 5 || !v.text.empty());
  if (is_string) return string_tree(data, v.text, v.where);
  return analyse(data, PDEParserData::take_tree(v));
}

// Appends one more record for the staged symbol.
void add_stage(PDEParserData* data, IDRecord* s, Tree* tree, bool is_string) {
  Parameter* params = data->parameters();
  // The first value's tree is remembered before set_definition, since adding a record for the same
  // symbol may replace what the symbol points at.
  Tree* first = s->data;
  // Stages are expected in consecutive records: stagedef_range finds the latest one by counting on
  // from the symbol's value. No other parameter may be added while a staged list is being read.
  int index = params->add_param(s, SymKind::StagedParameter);
  params->record(index)->value_class = is_string ? static_cast<int>(ValClass::String) : static_cast<int>(tree->valclass);
  params->set_definition(index, 0, 0, tree);
  if (first) s->data = first;  // the symbol keeps the first value's tree
  ++data->stage_count;
}

}  // namespace

void PDEParser::stagedef_first(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::stagedef_first", data->thread);
  PDEData* pd = data->problem();
  PDEParserValue& name = args[0];
  const TextLoc& at = args[2].where;
  if (pd->time_dependent) data->raise_at(at, "Time Dependent Problems Cannot Be Staged.");
  if (data->section != 1 && data->section != 3) data->raise_at(at, "This Construct is not allowed here.");
  IDRecord* s = defined_symbol(data, name);
  if (!is_new(s)) already_defined(data, name.where);
  if (data->section == 1 && !stageable_selector(s->name))
    data->raise_at(name.where, "This Selector cannot be staged");
  if (data->section == 1 && s->name.compare_cstr("ORDER") == 0) {
    // The first ORDER value also serves as the default order, so it must be a constant. It is
    // evaluated before stage_tree, which takes the tree away from args[4].
    const double first = data->constize(args[4], true);
    PDEData::check_order(first, args[4].where);
    pd->default_order = static_cast<int32_t>(first);
  }
  bool is_string = false;
  Tree* tree = stage_tree(data, args[4], is_string);
  int index = new_parameter(data, name);
  Parameter* params = data->parameters();
  params->record(index)->value_class = is_string ? static_cast<int>(ValClass::String) : static_cast<int>(tree->valclass);
  s->kind = SymKind::StagedParameter;
  // The symbol keeps the index of its first stage for good. Later stages add records but do not
  // change this value.
  s->value = static_cast<uint16_t>(index);
  params->set_definition(index, 0, 0, tree);
  data->stage_count = 1;
  name.ival = index;
}

void PDEParser::stagedef_next(PDEParserValue* args) {
  IDRecord* s = args[0].id;
  // Later values are skipped when the name is not a staged parameter, so they cannot add records
  // to a symbol of another kind.
  if (!s || s->kind != SymKind::StagedParameter) return;
  bool is_string = false;
  Tree* tree = stage_tree(data, args[2], is_string);
  add_stage(data, s, tree, is_string);
  double order = 0;
  // Only constant ORDER values can be checked here; one that does not reduce to a constant is
  // stored without this check.
  if (data->section == 1 && s->name.compare_cstr("ORDER") == 0 && !is_string &&
      data->if_constant(tree, order))
    PDEData::check_order(order, args[2].where);
}

void PDEParser::stagedef_range(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::stagedef_range", data->thread);
  IDRecord* s = args[0].id;
  if (!s || s->kind != SymKind::StagedParameter) return;
  Parameter* params = data->parameters();
  // With a first index of 20 and three values so far, this is record 22. The range continues from
  // that value, which is itself already stored as a stage.
  const Tree* last = params->record(s->value + data->stage_count - 1)->definition;
  double v = 0;
  if (!data->if_constant(last, v)) data->raise_at(args[0].where, "A Constant value is required");
  double step = data->constize(args[2], false);
  double limit = data->constize(args[4], false);
  // A zero step would never approach the limit and would fill the list with equal values, so
  // nothing is added.
  if (step == 0) return;
  for (int k = 1; k <= 10000; ++k) {
    // Each value is computed from the start and not from the one before it, so rounding errors do
    // not add up along the range.
    double next = v + k * step;
    // A tenth of a step is allowed past the limit so that rounding does not drop the last value.
    // From 0 by 0.1 to 0.3, the third value comes out slightly above 0.3 but below 0.31 and is
    // kept, while 0.4 ends the loop. A step that leads away from the limit adds nothing.
    if (step > 0 ? next > limit + 0.1 * step : next < limit - 0.1 * -step) break;
    add_stage(data, s, new Tree(args[4].where, next), false);
  }
}

void PDEParser::close_stagedef(PDEParserValue& def, const TextLoc& close) {
  PDEData* pd = data->problem();
  if (!def.id || def.id->kind != SymKind::StagedParameter) return;
  // When the number of stages has been set, each staged name needs at least that many values.
  // Extra values are accepted.
  if (pd->stages > 0 && data->stage_count < pd->stages) data->raise_at(close, "Not Enough STAGE Values.");
  // The smallest count over all staged names is kept, with 0 meaning none yet. Counts of 5, 3 and
  // 4 in turn leave 5, 3 and 3, so every staged name has a value for each counted stage.
  if (pd->staged_values == 0 || pd->staged_values > data->stage_count)
    pd->staged_values = data->stage_count;
}

void PDEParser::end_stagedef(PDEParserValue* args) { close_stagedef(args[0], args[1].where); }

// Here the staged definition is the second item and the closing position the third, one place
// later than in end_stagedef.
void PDEParser::select_stagedef(PDEParserValue* args) { close_stagedef(args[1], args[2].where); }

// Fills only the slots named here and leaves the rest of the table alone. The table needs at least
// 209 entries, as 208 is the highest index written.
void add_definition_actions(PDEParser::ActionRoutine* r) {
  r[28] = &PDEParser::select_stagedef;
  r[66] = &PDEParser::definitions;
  r[70] = &PDEParser::declaration;
  r[71] = &PDEParser::define_function;
  r[72] = &PDEParser::end_stagedef;
  r[74] = &PDEParser::redefine_builtin;
  r[76] = &PDEParser::define_point;
  r[77] = &PDEParser::define_movable_point;
  r[78] = &PDEParser::define_param;
  r[7] = &PDEParser::redefine_string;
  r[79] = &PDEParser::define_string;
  r[80] = &PDEParser::define_onoff;
  r[81] = &PDEParser::define_current_directory;
  r[82] = &PDEParser::define_string_expr;
  r[91] = &PDEParser::define_cascade;
  r[93] = &PDEParser::func_header;
  r[94] = &PDEParser::func_first_arg;
  r[95] = &PDEParser::func_next_arg;
  r[96] = &PDEParser::func_name;
  r[97] = &PDEParser::stagedef_first;
  r[98] = &PDEParser::stagedef_next;
  r[99] = &PDEParser::stagedef_range;
  r[208] = &PDEParser::redefine_flag;
}
