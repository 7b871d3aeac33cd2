// REPEAT loops and SUM expressions. A REPEAT loop unrolls while the script
// is read: ENDREPEAT moves the text back to just after the loop's header, so
// the body is parsed again with the loop name standing for its next value.
// A SUM stays one symbolic sumop node. Both names live in a scope of their
// own, opened by the header and closed at the loop's or sum's end.
#include <vector>

#include "base/rt_exception.h"
#include "base/sym_table.h"
#include "base/text_file.h"
#include "base/text_file_group.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/formulas.h"
#include "expr/tree.h"
#include "script/pde_loop_actions.h"
#include "script/pde_parser.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"
#include "script/pde_sym_table.h"
#include "script/repeat_stack.h"

namespace {

// Tree indices are 16-bit signed.
constexpr int kMaxSums = 32767;

[[noreturn]] void script_error(const TextLoc& where, const char* message) {
  Parse_Error(where, message, nullptr, nullptr);
}

// The scanner's record of a name the script has not used yet.
IDRecord* new_name(PDEParserValue& v) {
  IDRecord* record = v.id;
  if (!record || record->kind != SymKind::Nullid)
    script_error(v.where, "Name has already been defined");
  return record;
}

// Opens a scope holding only record, now of the given kind.
void open_scope(PDEParserData& data, IDRecord* record, int kind, int value, Tree* tree) {
  data.keep_symbol_tree(record->data);  // the scanner's placeholder
  record->set(kind, static_cast<uint16_t>(value), 0, 0, tree);
  data.scopes->nest()->insert(record);
  record->loose = 0;
}

void collect_nodes(SymNode* node, std::vector<SymNode*>& out) {
  if (!node) return;
  collect_nodes(node->smaller, out);
  out.push_back(node);
  collect_nodes(node->greater, out);
}

// Closes the scope that owner opened. Names the body declared in it
// (variables or definitions named with "$" inside a loop) belong to the
// enclosing scope and move there; owner itself is kept by the REPEAT stack,
// since trees built inside may still name it.
void close_scope(PDEParserData& data, IDRecord* owner) {
  symtab* scopes = data.scopes;
  const int depth = scopes->depth();
  SymTable* inner = depth >= 2 ? scopes->scope(depth) : nullptr;
  if (!inner || inner->find(owner->name, owner->hash) != owner)
    TRAP("The scope of a REPEAT or SUM name is not the innermost scope");
  std::vector<SymNode*> nodes;
  collect_nodes(inner->root, nodes);
  inner->root = nullptr;
  SymTable* outer = scopes->scope(depth - 1);
  RepeatStack& stack = repeat_stack(data.problem());
  for (SymNode* node : nodes) {
    node->smaller = node->greater = nullptr;
    node->balance = SymNode::kEven;
    if (node != owner && !outer->find(node->name, node->hash))
      outer->insert(node);
    else
      stack.keep_name(static_cast<IDRecord*>(node));
  }
  scopes->pop();
}

// Puts the text back to the character after where, so that the tokens that
// follow it are read again. The file must still be read: the current one or
// one that an include file in the body will return to.
void reread_after(PDEParserData& data, const TextLoc& where, const TextLoc& at) {
  TextFile* file = where.file;
  TextFileGroup& text = data.text;
  bool reading = file && file == text.current_file();
  for (int d = 1; !reading && d < text.depth(); ++d)
    reading = text.file(text.return_slot(d)) == file;
  if (!reading) script_error(at, "ENDREPEAT is outside the include file of its REPEAT");
  // Characters the tokenizer gave back belong to the old position.
  while (file->pushback().length() > 0) file->getc();
  file->seek(where.end_line, where.end_column + 1);
}

// Current value of a loop as its name's constant.
void stage_value(PDEParserData& data, IDRecord* record, double value) {
  if (!record->data) record->data = data.keep_symbol_tree(new Tree(0.0));
  record->data->reset(TreeOp::realval, 0);
  record->data->val = value;
}

}  // namespace

RepeatStack& repeat_stack(PDEData* problem) {
  RepeatStack* stack = problem && problem->formulas ? problem->formulas->loops : nullptr;
  if (!stack) TRAP("The problem has no REPEAT stack");
  return *stack;
}

double fold_number(PDEParserData& data, PDEParserValue& value) {
  if (!value.tree) script_error(value.where, "A Constant value is required");
  return data.constize(value, false);
}

void add_loop_actions(PDEParser::ActionRoutine* routines) {
  routines[450] = &PDEParser::sum_end;
  routines[468] = &PDEParser::sum_header;
  routines[479] = &PDEParser::repeat_to;
  routines[480] = &PDEParser::repeat_by_to;
  routines[481] = &PDEParser::repeat_to_by;
  routines[482] = &PDEParser::endrepeat;
}

namespace {

// The three REPEAT headers: name, first value, step (null: 1), last value,
// and the value read last (the body starts after it).
void open_loop(PDEParserData& data, PDEParserValue& name, PDEParserValue& first,
               PDEParserValue* step, PDEParserValue& last, const PDEParserValue& read_last) {
  IDRecord* record = new_name(name);
  const TextLoc where = read_last.where;
  double start = fold_number(data, first);
  double limit = fold_number(data, last);
  double increment = 1;
  if (step) {
    const TextLoc step_where = step->where;
    increment = fold_number(data, *step);
    if (increment == 0) script_error(step_where, "Loop Increment is ZERO");
  }
  RepeatStack& stack = repeat_stack(data.problem());
  int depth = stack.push(record->name, where, start, increment, limit);
  open_scope(data, record, SymKind::RepeatVariable, depth, nullptr);
  stage_value(data, record, start);
}

}  // namespace

void PDEParser::repeat_to(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::repeat_to", data->thread);
  open_loop(*data, args[1], args[3], nullptr, args[5], args[5]);
}

void PDEParser::repeat_by_to(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::repeat_by_to", data->thread);
  open_loop(*data, args[1], args[3], &args[5], args[7], args[7]);
}

void PDEParser::repeat_to_by(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::repeat_to_by", data->thread);
  open_loop(*data, args[1], args[3], &args[7], args[5], args[7]);
}

void PDEParser::endrepeat(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::endrepeat", data->thread);
  RepeatStack& stack = repeat_stack(data->problem());
  RepeatLoop* loop = stack.innermost();
  if (!loop) script_error(args[0].where, "ENDREPEAT has no matching REPEAT");
  loop->current += loop->step;
  const double edge = loop->limit + 1e-5 * loop->step;
  const bool finished = loop->step > 0 ? loop->current > edge : loop->current < edge;
  SymTable* inner = data->scopes->scope(data->scopes->depth());
  IDRecord* record = static_cast<IDRecord*>(inner->find(loop->name, loop->name.hash()));
  if (!record || record->kind != SymKind::RepeatVariable)
    TRAP("The REPEAT name is not in the innermost scope");
  if (finished) {
    close_scope(*data, record);
    stack.pop();
    return;
  }
  stage_value(*data, record, loop->current);
  reread_after(*data, loop->where, args[0].where);
}

void PDEParser::sum_header(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::sum_header", data->thread);
  IDRecord* record = new_name(args[2]);
  if (data->sum_count >= kMaxSums) script_error(args[0].where, "Too many SUM expressions");
  int number = ++data->sum_count;
  open_scope(*data, record, SymKind::SumVariable, number, nullptr);
  Tree* node = new Tree(TreeOp::sumop, number);
  node->where = args[0].where;
  node->set_leaf(1, args[3].tree);
  node->set_leaf(2, args[4].tree);
  args[3].tree = args[4].tree = nullptr;
  data->problem()->sum_names.push(record->name);
  args[0].tree = node;
}

void PDEParser::sum_end(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::sum_end", data->thread);
  Tree* node = args[0].tree;
  if (!node || node->op != TreeOp::sumop) TRAP("SUM without its header");
  node->set_leaf(3, args[1].tree);
  args[1].tree = nullptr;
  const BString& name = data->problem()->sum_names[node->index];
  SymTable* inner = data->scopes->scope(data->scopes->depth());
  IDRecord* record = static_cast<IDRecord*>(inner->find(name, name.hash()));
  if (!record || record->kind != SymKind::SumVariable)
    TRAP("The SUM name is not in the innermost scope");
  close_scope(*data, record);
}
