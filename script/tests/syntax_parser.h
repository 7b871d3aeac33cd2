// SyntaxParser: the script parser over the real tables, scanner and
// dispatcher, for a pass over the syntax alone. Only the end-of-script
// actions run; any other reduction covers the production's range with its
// first value and passes that value up, as code 0 does. Names the scanner made records for
// and no action took over are freed when their values are reset.
//
// Shared by the parser tests and the parse benchmark.
#pragma once

#include "script/pde_parser.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"

class SyntaxParser : public PDEParser {
 public:
  explicit SyntaxParser(PDEParserData* data) : PDEParser(data) {
    // Over one symbol nothing is covered, reset or dropped: only the
    // actions that really run need the call.
    static const std::vector<uint8_t> silent = production_flags(
        [](int action, int length) { return length == 1 && !runs_action(action); });
    set_silent_productions(silent.data());
  }

  // Small enough to need no frame: most reductions pass one value up.
  void do_action(int action, int first, int extra) override {
    if (action != 0) {
      run_or_cover(action, first, extra);
    } else if (extra > 0) {
      drop_unknowns(first, extra);
    }
  }

 private:
  // The end-of-script actions, the only ones the pass runs.
  static bool runs_action(int action) {
    return (action == 1 || action == 2 || action == 3 || action == 5 || action == 6) &&
           action_routine(action);
  }

  [[gnu::noinline]] void drop_unknowns(int first, int extra) {
    for (int k = first + extra; k > first; --k) data->discard_unknown(data->values[k]);
  }

  [[gnu::noinline]] void run_or_cover(int action, int first, int extra) {
    if (runs_action(action)) {
      PDEParser::do_action(action, first, extra);
      return;
    }
    if (extra > 0) data->values[first].where.extend_to(data->values[first + extra].where);
    for (int k = first + extra; k > first; --k) {
      PDEParserValue& v = data->values[k];
      data->discard_unknown(v);
      v.reset();
    }
  }
};
