// SELECT and DEBUG actions: items by name, DEBUG, PRINT and RECONNECT
// lists, ON and OFF.
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "script/pde_actions.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"
#include "script/switches.h"

namespace {

// The item's name: its symbol's (the scanner gives every name one).
const BString& item_name(const PDEParserValue& v) {
  // An item without a symbol is an internal error, not a mistake in the script. The reference
  // returned points into the symbol record, so callers that go on to change the parser values take
  // a copy.
  if (!v.id) Exec_Error("BAD SELECT ITEM");
  return v.id->name;
}

// A polynomial order from the script: outside 1..3 it would index the
// basis tables out of range.
void check_script_order(const BString& name, double value, const TextLoc& where) {
  if (name.compare_cstr("ORDER") != 0) return;
  PDEData::check_order(value, where);
}

// Settings the plots and exports use as counts and widths: a value they
// cannot use is refused here rather than met while drawing. No grid of a
// real model comes near the bound on a point count per axis.
constexpr double kMaxGridPoints = 100000;

// Refuses a count or width outside its range and lets every other name through. For the two grid
// settings 1 and 100000 are both accepted and 0 is not; a pen width may be 0.
void check_script_count(const BString& name, double value, const TextLoc& where) {
  char text[96];
  if (name.compare_cstr("CDFGRID") == 0 || name.compare_cstr("CONTOURGRID") == 0) {
    // The range is tested for acceptance, so a value that is not a number fails both comparisons
    // and ends in the error.
    if (value >= 1 && value <= kMaxGridPoints) return;
    std::snprintf(text, sizeof text, "%s must be from 1 to %.0f", name.c_str(), kMaxGridPoints);
  } else if (name.compare_cstr("PENWIDTH") == 0) {
    if (value >= 0 && value <= 65535) return;
    std::snprintf(text, sizeof text, "PENWIDTH must be from 0 to 65535");
  } else {
    return;
  }
  Parse_Error(where, text, nullptr, nullptr);
}

bool is_limit_item(const BString& name) {
  return name.compare_cstr("ERRLIM") == 0 || name.compare_cstr("XERRLIM") == 0 ||
         name.compare_cstr("TERRLIM") == 0;
}

}  // namespace

// Sections 1 and 2 keep the ordinary and the initial SELECT apart for the code that stores the
// settings.
void PDEParser::select_begin(PDEParserValue*) { data->section = 1; }

void PDEParser::initial_select_begin(PDEParserValue*) { data->section = 2; }

void PDEParser::select_flag(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::select_flag", data->thread);
  // A name standing alone means that the switch is turned on, the same as an explicit ON in
  // select_onoff().
  Switches(data).selectflag(item_name(args[1]), args[1].where, 1);
}

void PDEParser::select_onoff(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::select_onoff", data->thread);
  // The state was left in args[2].ival by onoff_on() or onoff_off(), which are reduced before this
  // action.
  Switches(data).selectflag(item_name(args[1]), args[1].where, args[2].ival);
}

void PDEParser::select_value(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::select_value", data->thread);
  BString name(item_name(args[1]));
  if (is_limit_item(name)) {
    // name = expression: the limit becomes a parameter of the problem.
    define_param(&args[1]);
    return;
  }
  TextLoc where = args[1].where;
  double value = data->constize(args[3], false);
  // Both checks run before the setting is stored, so a refused value never reaches the switches.
  // Each one ignores names it does not know.
  check_script_order(name, value, args[3].where);
  check_script_count(name, value, args[3].where);
  Switches(data).selectvalue(name, where, value);
}

void PDEParser::select_literal(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::select_literal", data->thread);
  BString name(item_name(args[1]));
  if (name.compare_cstr("ERRLIM") == 0) {
    // ERRLIM 0.01: the definition ERRLIM = 0.01, laid out as the
    // definition action reads it.
    args[3].reset();
    // A literal has no equals sign and so fills one slot fewer than a definition. Its number is
    // wrapped in a constant leaf at args[3], where define_param expects the expression when it
    // starts at args[1].
    args[3].tree = new Tree(args[2].where, args[2].rval);
    args[3].where = args[2].where;
    define_param(&args[1]);
    return;
  }
  check_script_order(name, args[2].rval, args[2].where);
  check_script_count(name, args[2].rval, args[2].where);
  Switches(data).selectvalue(name, args[1].where, args[2].rval);
}

void PDEParser::select_string(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::select_string", data->thread);
  const PDEParserValue& item = args[1];
  if (item.id && item.id->name.compare_cstr("FONT") == 0) {
    // The plot font by family name; other names leave it as it is.
    static const char* const kFamilies[] = {"Arial", "Times", "Courier"};
    // The font is stored as the position in the list, so Times gives 1. Case is ignored.
    for (int i = 0; i < 3; ++i)
      if (args[2].text.compare_nocase_cstr(kFamilies[i]) == 0) data->problem()->font = i;
    return;
  }
  // A string for any other item is a mistake in the script.
  char message[300];
  // The selector is named from its symbol when it has one and otherwise from the raw text.
  std::snprintf(message, sizeof message, "Undefined Selector: %s\n",
                item.id ? item.id->name.c_str() : item.text.c_str());
  data->raise_at(item.where, message);
}

void PDEParser::select_deltat(PDEParserValue* args) {
  data->problem()->first_deltat = data->constize(args[3], false);
}

void PDEParser::select_alias(PDEParserValue* args) {
  const BString& name = item_name(args[3]);
  static const char* const kAxes[] = {"X", "Y", "Z", "T"};
  // The position in the list is the label's index: X sets label 0 and T sets label 3. A name that
  // is none of the four changes nothing.
  for (int i = 0; i < 4; ++i)
    if (name.compare_cstr(kAxes[i]) == 0) data->problem()->axis_labels[i].assign(args[5].text);
}

void PDEParser::select_align_mesh(PDEParserValue*) {
  PDEData* pd = data->problem();
  // The setting lives in the domain, so it is made only when the problem already has one.
  if (pd->domain) pd->domain->align_mesh = 1;
}

void PDEParser::debug_name(PDEParserValue* args) {
  BString name(args[0].id ? args[0].id->name.c_str() : args[0].text.c_str());
  // The name is put in capitals and remembered, because the debug and print actions that follow
  // receive only numbers or nothing and ask for it through current_debug_name(). This action must
  // therefore run before them.
  name.upper();
  set_current_debug_name(name);
}

void PDEParser::debug_flag(PDEParserValue*) {
  // A bare name means level 1; debug_level() passes the level written in the script instead.
  Switches(data).debug_item(current_debug_name(), 1);
}

void PDEParser::debug_level(PDEParserValue* args) {
  Switches(data).debug_item(current_debug_name(), args[3].ival);
}

void PDEParser::debug_cycles(PDEParserValue* args) {
  Switches(data).debug_pair(current_debug_name(), args[1].ival, args[3].ival);
}

void PDEParser::print_item(PDEParserValue*) {
  PDEData* pd = data->problem();
  // PRINT shares the remembered name with DEBUG. MATRIX and MATRIX15 set the same flag and differ
  // only in the format value, while a name not listed here has no effect.
  BString name = current_debug_name();
  if (name.compare_cstr("MATRIX") == 0) {
    pd->print_matrix = 1;
    pd->matrix_print_format = 10;
  } else if (name.compare_cstr("MATRIX15") == 0) {
    pd->print_matrix = 1;
    pd->matrix_print_format = 16;
  } else if (name.compare_cstr("GRID") == 0 || name.compare_cstr("MESH") == 0) {
    pd->print_grid = 1;
  } else if (name.compare_cstr("DOMAIN") == 0) {
    pd->print_domain = 1;
  }
}

void PDEParser::reconnect_begin(PDEParserValue*) {
  PDEData* pd = data->problem();
  pd->reconnect_given = 1;
  pd->regrid = 0;
  // Outside any region the separate reconnect settings are cleared, so that only the ones named
  // afterwards are turned on. Within a region the earlier settings stay as they are.
  if (data->cur_region == 0)
    pd->reconnect_insert = pd->reconnect_purge = pd->reconnect_split = pd->reconnect_swap =
        pd->reconnect_recenter = 0;
}

void PDEParser::reconnect_name(PDEParserValue* args) {
  BString name(args[1].id ? args[1].id->name.c_str() : args[1].text.c_str());
  name.upper();
  data->reconnect(name, args[1].where);
}

void PDEParser::reconnect_onoff(PDEParserValue* args) {
  // The state is turned back into the word ON or OFF, so that data->reconnect handles it in the
  // same way as a named setting.
  data->reconnect(BString(args[1].ival ? "ON" : "OFF"), args[1].where);
}

void PDEParser::onoff_on(PDEParserValue* args) { args[0].ival = 1; }

void PDEParser::onoff_off(PDEParserValue* args) { args[0].ival = 0; }

void PDEParser::onoff_tree(PDEParserValue* args) {
  // Where ON or OFF is used as an expression, it becomes the constant 1 or 0. The state must
  // already be in args[0].ival, put there by onoff_on() or onoff_off().
  args[0].tree = new Tree(args[0].where, static_cast<double>(args[0].ival));
}

// Fills only the SELECT, DEBUG, PRINT and RECONNECT entries of the shared action table. Numbers
// not assigned here, such as 28 and 42, are left untouched.
void add_select_actions(PDEParser::ActionRoutine* r) {
  r[20] = &PDEParser::select_begin;
  r[21] = &PDEParser::initial_select_begin;
  r[22] = &PDEParser::select_flag;
  r[23] = &PDEParser::select_onoff;
  r[24] = &PDEParser::select_value;
  r[25] = &PDEParser::select_string;
  r[26] = &PDEParser::select_deltat;
  r[27] = &PDEParser::select_literal;
  r[29] = &PDEParser::select_alias;
  r[33] = &PDEParser::select_align_mesh;
  r[34] = &PDEParser::debug_flag;
  r[35] = &PDEParser::debug_level;
  r[36] = &PDEParser::debug_name;
  r[37] = &PDEParser::debug_cycles;
  r[38] = &PDEParser::print_item;
  r[39] = &PDEParser::reconnect_begin;
  r[40] = &PDEParser::reconnect_name;
  r[41] = &PDEParser::reconnect_onoff;
  r[43] = &PDEParser::onoff_on;
  r[44] = &PDEParser::onoff_off;
  r[46] = &PDEParser::onoff_tree;
}
