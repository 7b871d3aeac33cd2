#include "script/pde_parser.h"

#include <cstdio>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "expr/tree.h"
#include "script/pde_actions.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"
#include "script/pde_problem_link.h"
#include "script/pde_tables.h"

// REPEAT, BATCH and optimisation actions.
#include "script/pde_loop_actions.h"

namespace {

// Action code -> routine; the codes whose actions are not built yet stay null
// and raise an internal error when reduced.
struct ActionTable {
  PDEParser::ActionRoutine routines[PDEParser::kLastAction + 1] = {};
  ActionTable() {
    add_loop_actions(routines);
    add_batch_actions(routines);
    add_optimize_actions(routines);
    routines[1] = &PDEParser::descriptor_end;
    routines[2] = &PDEParser::descriptor_end;
    routines[3] = &PDEParser::descriptor_eof;
    routines[5] = &PDEParser::end_key;
    routines[6] = &PDEParser::end_key_number;
    add_section_actions(routines);
    add_expression_actions(routines);
    add_select_actions(routines);
    add_definition_actions(routines);
    add_array_actions(routines);
    add_call_actions(routines);
    add_plot_actions(routines);
    add_point_actions(routines);
    add_boundary_actions(routines);
    add_condition_actions(routines);
    add_extrusion_actions(routines);
    add_table_actions(routines);
    add_transfer_actions(routines);
  }
};

const ActionTable& action_table() {
  static const ActionTable table;
  return table;
}

// Appends one formatted line of at most 255 characters.
void append_line(BString& out, const char* format, const char* text) {
  char line[256];
  std::snprintf(line, sizeof line, format, text);
  out.append_cstr(line);
}

void append_line(BString& out, const char* format, int number) {
  char line[256];
  std::snprintf(line, sizeof line, format, number);
  out.append_cstr(line);
}

}  // namespace

PDEParser::PDEParser(PDEParserData* owner) : data(owner) {
  install_tables(pde_parser_tables);
  // Code 0 over one symbol passes its only value up: the dispatcher has
  // nothing to call, extend, reset or drop.
  static const std::vector<uint8_t> silent =
      production_flags([](int action, int length) { return action == 0 && length == 1; });
  set_silent_productions(silent.data());
  data->parser = this;
}

std::vector<uint8_t> PDEParser::production_flags(bool (*quiet)(int action, int length)) {
  const int n = pde_parser_tables.counts[kParserProductions];
  std::vector<uint8_t> flags(static_cast<size_t>(n) + 1, 0);
  for (int p = 1; p <= n; ++p) {
    const ParserProduction& rule = pde_parser_tables.productions[p - 1];
    flags[p] = quiet(rule.action, rule.length) ? 1 : 0;
  }
  return flags;
}

PDEParser::~PDEParser() {
  if (data && data->parser == this) data->parser = nullptr;
}

PDEParser::ActionRoutine PDEParser::action_routine(int action) {
  if (action <= 0 || action > kLastAction) return nullptr;
  return action_table().routines[action];
}

// A refused script leaves its half-built values on the stack; the
// interactive program parses again and again in one process, so whatever
// trees they hold are freed as the error leaves.
int PDEParser::next_token(int i) {
  try {
    return data->readsymbol(i, false);
  } catch (...) {
    data->free_pending_trees();
    throw;
  }
}

int PDEParser::reread_symbol(int i) {
  if (data->values[i].symbol != 2) return 0;
  try {
    return data->readsymbol(i, true);
  } catch (...) {
    data->free_pending_trees();
    throw;
  }
}

void PDEParser::grow_values(int new_capacity) { data->values.resize(new_capacity); }

void PDEParser::free_values() {
  // Trees no action took over (an accepted script's last values) go with
  // the stack.
  data->free_pending_trees();
  data->values.release();
}

void PDEParser::move_value(int to, int from) { data->values[to].move(data->values[from]); }

void PDEParser::reset_value(int slot) { data->values[slot].reset(); }

void PDEParser::copy_location(int, int first, int last) {
  if (last != first) data->values[first].where.extend_to(data->values[last].where);
}

void PDEParser::missing_action(int action) {
  char text[160];
  std::snprintf(text, sizeof text,
                "Script action %d (production %d) is not available in this build", action,
                current_production());
  TRAP(text);
}

void PDEParser::do_action(int action, int first, int extra) {
  // Names the scanner made records for and nobody took over are dropped
  // with the values that held them.
  if (action == 0) {
    // Only $1 goes up; a tree the others hold has no other owner (the
    // curve of a PERIODIC CURVE segment).
    for (int k = first + extra; k > first; --k) {
      PDEParserValue& v = data->values[k];
      data->discard_unknown(v);
      Free_Tree(v.tree);
      Free_Tree(v.tree2);
    }
    return;
  }
  ActionRoutine routine = action_routine(action);
  if (!routine) missing_action(action);
  try {
    (this->*routine)(&data->values[first]);
  } catch (...) {
    data->free_pending_trees();
    throw;
  }
  copy_location(action, first, first + extra);
  for (int k = first + extra; k > first; --k) {
    data->discard_unknown(data->values[k]);
    reset_value(k);
  }
}

void PDEParser::rpterror(int state_number, int symbol, const uint16_t* expected, int n,
                         int terminals) {
  KX_TRACE_THREAD("PDEParserActions::rpterror", data->thread);
  int wanted = n > 0 ? expected[0] : 0;
  FILE* debug_file = kx_trace.context() ? kx_trace.context()->debug_file : nullptr;
  if (debug_file) {
    std::fprintf(debug_file, "ERROR in state %d: GOT: %d(%s) WANTED: %d(%s)\n", state_number,
                 symbol, symbol_name(symbol), wanted, symbol_name(wanted));
  }
  BString message;
  if (symbol == 40) {
    append_line(message, "The built-in function %s cannot be used here.",
                data->token.name().c_str());
  } else if (symbol == 41) {
    append_line(message, "The user-defined function %s cannot be used here.",
                data->token.name().c_str());
  } else if (symbol == 27 || symbol == 29) {
    append_line(message,
                "Illegal symbol encountered in input:  %s\nVersion 6 and later do not "
                "allow brackets in place of parens.",
                symbol_name(symbol));
  } else {
    append_line(message, "Kestrix grammar does not allow '%s' in this location.\n",
                symbol_name(symbol));
    if (n <= 5)
      message.append_cstr("Allowable symbols are:\n");
    else
      append_line(message, "Some of the %d allowable symbols are:\n", n);
    for (int k = 0; k < n && k < 5; ++k) {
      if (expected[k] <= terminals) append_line(message, "%s\n", symbol_name(expected[k]));
    }
  }
  // The offending token is the lookahead the engine set aside.
  TextLoc where = reread > 0 ? data->values[reread].where : data->token.where;
  data->free_pending_trees();
  Parse_Error(where, message.c_str(), nullptr, nullptr);
}

// ---- script end ----

void PDEParser::descriptor_end(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::descriptor_end", data->thread);
  // Production 2 ends with one junk token, a name nobody declares among
  // them.
  if (current_production() == 2) data->discard_unknown(args[2]);
  data->endup(args[1]);
}

void PDEParser::descriptor_eof(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::descriptor_eof", data->thread);
  if (data->eof_check) Parse_Error(args[1].where, "Unexpected End of File", nullptr, nullptr);
}

void PDEParser::end_key(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::end_key", data->thread);
  pde_problem::set_end_location(data->problem(), args[0].where);
  args[0].ival = 0;
}

void PDEParser::end_key_number(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::end_key_number", data->thread);
  pde_problem::set_end_location(data->problem(), args[0].where);
  args[0].ival = args[1].ival;
}
