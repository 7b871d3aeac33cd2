/*
 * Keeps the working state of one script parse: symbols, scopes, value stack, pushed-back text and
 * trees still waiting for an owner. Names nobody declared get a loose record from unknown_record;
 * discard_record_of returns it to a bounded spare list or frees it, unless a table holds it. The
 * checks at the end of the script raise parse errors, and the destructor frees whatever an
 * interrupted parse left behind. Registration at the bottom ties this object and its parser to the
 * problem, data first.
 */
#include "script/pde_parser_data.h"

#include "base/rt_exception.h"
#include "base/sym_table.h"
#include "base/trace.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "expr/tree.h"
#include "script/pde_parser.h"
#include "script/pde_problem_link.h"
#include "script/repeat_stack.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

PDEParserData::PDEParserData(PDEData* const* slot) : problem_slot(slot) {
  PDEData* pd = problem();
  thread = static_cast<int16_t>(pde_problem::thread_index(pd));
  KX_TRACE_THREAD("PDEParserData::PDEParserData", thread);
  component_ops[1] = 167;
  component_ops[2] = 168;
  component_ops[3] = 169;
  analyzer = create_owned_part<Modifier>(slot);
  scopes = pde_problem::scopes(pd);
  symbols.clear();
  symbols.install_builtins();
  symbols.install_constants();
}

PDEParserData::~PDEParserData() {
  KX_TRACE_THREAD_DTOR("PDEParserData::~PDEParserData", thread);
  try {
    plot_args.release(true);
    free_pending_trees();
    symbol_trees.release(true);
    bc_block_trees.release(true);
    material_defs.release(true);
    close_table_reader();
    text.destruct();
    // Must come before values.release(), since it reads the ids in the slots, and before the loop
    // over spare_records, since it can add records to that list.
    discard_stack_unknowns();
    values.release();
    for (IDRecord* record : spare_records) {
      Free_Tree(record->data);
      delete record;
    }
    spare_records.clear();
  } catch (const RTException& e) {
    // An exception leaving a destructor would end the program, so it is reported here. The
    // analyzer and the parser link are still dealt with afterwards.
    e.report(nullptr, "PDEParserData::~PDEParserData");
  }
  destroy_owned_part<Modifier>(analyzer);
  if (parser && parser->data == this) parser->data = nullptr;
}

void PDEParserData::text_prelude(const BString& prelude) {
  KX_TRACE_THREAD("PDEParserData::text_prelude", thread);
  // Pushback is last in, first out, so the text goes in from its end: for "ab", b is pushed first
  // and a is read first. Positions count from 1.
  for (int i = prelude.length(); i >= 1; --i)
    token.ungetc(static_cast<unsigned char>(prelude.at(i)));
}

void PDEParserData::undefined_name(const PDEParserValue& value) {
  KX_TRACE_THREAD("PDEParserData::undefined_name", thread);
  char message[256];
  // The text is cut to 255 characters; with the 16 of the prefix and the newline, names up to 238
  // fit whole.
  std::snprintf(message, sizeof message, "Undefined Name: %s\n", value.text.c_str());
  Parse_Error(value.where, message, nullptr, nullptr);
}

void PDEParserData::undefined_name(const IDRecord* symbol, const TextLoc& where) {
  KX_TRACE_THREAD("PDEParserData::undefined_name", thread);
  char message[256];
  std::snprintf(message, sizeof message, "Undefined Name: %s\n",
                symbol ? symbol->name.c_str() : "");
  Parse_Error(where, message, nullptr, nullptr);
}

bool PDEParserData::held_by_table(const IDRecord* record) const {
  // Compares addresses, because a table may hold a different record under the same name.
  if (symbols.find(record->name, record->hash) == record) return true;
  if (scopes)
    for (int i = 1; i <= scopes->depth(); ++i)
      if (scopes->scope(i)->find(record->name, record->hash) == record) return true;
  return false;
}

namespace {

// Spare records kept at most; beyond, dropped ones are deleted.
constexpr size_t kMaxSpareRecords = 256;

// The scanner's placeholder, as it made it: a realzero leaf.
bool is_placeholder(const Tree* tree) {
  return tree && tree->op == TreeOp::realzero && tree->nleaf == 0;
}

}  // namespace

void PDEParserData::discard_record_of(PDEParserValue& v) {
  IDRecord* record = v.id;
  // Cleared before any test, so the slot also lets go of declared symbols, which are not freed
  // here.
  v.id = nullptr;
  if (!record || record->kind != SymKind::Nullid) return;
  if (record->loose) {
#ifndef NDEBUG
    // A path that enters scanner records in a table without clearing the
    // mark would hand a held record out again.
    if (held_by_table(record)) TRAP("A table holds a record marked as held by none");
#endif
    if (spare_records.size() < kMaxSpareRecords) {
      // A placeholder leaf stays with the spare record so that unknown_record can rebuild it
      // without allocating.
      if (!is_placeholder(record->data)) Free_Tree(record->data);
      spare_records.push_back(record);
      return;
    }
  } else if (held_by_table(record)) {
    return;
  }
  Free_Tree(record->data);
  delete record;
}

IDRecord* PDEParserData::unknown_record(const BString& name, uint32_t hash,
                                        const TextLoc& where) {
  if (spare_records.empty()) {
    IDRecord* record = new IDRecord(name, hash);
    record->set(SymKind::Nullid, 0, 0, 0, new Tree(TreeOp::realzero, where));
    record->loose = 1;
    return record;
  }
  IDRecord* record = spare_records.back();
  spare_records.pop_back();
  // Picked up before clear() resets the record; the tree links are reset too, since the record may
  // later enter a table.
  Tree* tree = is_placeholder(record->data) ? record->data : nullptr;
  record->greater = nullptr;
  record->smaller = nullptr;
  record->balance = SymNode::kEven;
  record->name.assign(name);
  record->hash = hash;
  record->clear();
  if (tree) {
    // Made again in place, as new would make it.
    tree->~Tree();
    new (tree) Tree(TreeOp::realzero, where);
  } else {
    tree = new Tree(TreeOp::realzero, where);
  }
  record->set(SymKind::Nullid, 0, 0, 0, tree);
  record->loose = 1;
  return record;
}

void PDEParserData::discard_stack_unknowns() {
  // A parse ended by an error leaves its pending values on the stack; the
  // records the scanner made for names nobody declared are only theirs.
  // The same record may sit in two slots, so each is freed once.
  if (!values.allocated()) return;
  std::vector<IDRecord*> seen;
  // The capacity itself is a valid index, hence the inclusive bound.
  for (int i = 0; i <= values.capacity(); ++i) {
    IDRecord* record = values[i].id;
    if (!record) continue;
    if (std::find(seen.begin(), seen.end(), record) != seen.end()) {
      values[i].id = nullptr;
      continue;
    }
    seen.push_back(record);
    discard_unknown(values[i]);
  }
}

void PDEParserData::tcheck(const TextLoc& where) {
  KX_TRACE_THREAD("PDEParserData::tcheck", thread);
  if (pde_problem::time_dependent(problem()) && time_range_seen == 0)
    Parse_Error(where, "No Time Range Has been Specified", nullptr, nullptr);
}

void PDEParserData::endup(const PDEParserValue& end_value) {
  KX_TRACE_THREAD("PDEParserData::endup", thread);
  tcheck(end_value.where);
  if (boundaries_seen == 0)
    Parse_Error(end_value.where, "No BOUNDARIES Specified", nullptr, nullptr);
  // Checked last, so a missing time range or missing BOUNDARIES is raised ahead of an open loop.
  if (pde_problem::repeat_depth(problem()) > 0)
    Parse_Error(pde_problem::innermost_repeat_location(problem()), "Unclosed REPEAT loop",
                nullptr, nullptr);
}

void register_script_parts() {
  register_repeat_stack();
  register_owned_part<PDEParserData>(
      "PDEParserData", [](ProblemHandle handle) { return new PDEParserData(handle); },
      [](PDEParserData* data) { delete data; });
  register_owned_part<PDEParser>(
      "PDEParser",
      [](ProblemHandle handle) -> PDEParser* {
        PDEData* problem = handle ? *handle : nullptr;
        // A null result means there is no parser yet; the constructor needs existing data to link
        // to.
        if (!problem || !problem->parser_data) return nullptr;
        return new PDEParser(problem->parser_data);
      },
      [](PDEParser* parser) { delete parser; });
}
