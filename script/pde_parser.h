// PDEParser: the descriptor-script parser, the LALR(1) engine Parser with
// the grammar tables of pde.grammar, the builder's value stack, the scanner
// as token source, the syntax-error report and the dispatcher that maps each
// reduction to one semantic action.
//
// One PDEParser exists per PDEParserData: the constructor links the two.
// Run Parser::parse() after PDEParserData::initialize opened the script.
// Every syntax, scanner and action error is raised as a parse error
// (RTException category 100); an action whose routine is not part of this
// build raises an internal error naming its code.
//
// The semantic actions are members named under PDEParserActions (their
// trace names); they receive the right side's values by position, $1 first,
// and leave their result in $1. Used by the parsing thread only.
#ifndef KX_SCRIPT_PDE_PARSER_H
#define KX_SCRIPT_PDE_PARSER_H

#include <cstdint>

#include "base/parser.h"

class PDEParserData;
class PDEParserValue;

class PDEParser : public Parser {
 public:
  // Installs the tables and links data->parser to this parser.
  explicit PDEParser(PDEParserData* data);
  ~PDEParser() override;

  // The highest action code of the grammar.
  static constexpr int kLastAction = 485;
  // Stack growth, in entries.
  static constexpr int kStackIncrement = 200;

  // An action routine: $1 is args[0], $2 args[1], ...
  using ActionRoutine = void (PDEParser::*)(PDEParserValue* args);
  // The routine serving an action code in this build; null when its
  // routine is not built (code 0 and codes beyond the grammar as well).
  static ActionRoutine action_routine(int action);

  PDEParserData* data;
  uint8_t debug = 0;  // set by the DEBUG item PARSER; not read by the driver

  // ---- REPEAT, SUM, BATCH, IMPORT, MINIMIZE/MAXIMIZE, ASK USER ----
  // (pde_repeat.cpp, pde_batch_list.cpp, pde_optimize.cpp)
  void repeat_to(PDEParserValue* args);
  void repeat_by_to(PDEParserValue* args);
  void repeat_to_by(PDEParserValue* args);
  void endrepeat(PDEParserValue* args);
  void sum_header(PDEParserValue* args);
  void sum_end(PDEParserValue* args);
  void batch_begin(PDEParserValue* args);
  void batch_name(PDEParserValue* args);
  void batch_file(PDEParserValue* args);
  void batch_file_sep(PDEParserValue* args);
  void batch_delay(PDEParserValue* args);
  void batch_end(PDEParserValue* args);
  void import_obj(PDEParserValue* args);
  void import_file(PDEParserValue* args);
  void optexpr(PDEParserValue* args);
  void optvar(PDEParserValue* args);
  void optvar_bounded(PDEParserValue* args);
  void askuser(PDEParserValue* args);

  // ---- semantic actions built so far ----
  // 1, 2: <paragraphs> END [junk]: the end-of-script checks.
  void descriptor_end(PDEParserValue* args);
  // 3: <paragraphs> <eof>: "Unexpected End of File" while eof_check is set.
  void descriptor_eof(PDEParserValue* args);
  // 5: END; 6: END <integer>: the problem records where END is.
  void end_key(PDEParserValue* args);
  void end_key_number(PDEParserValue* args);

 protected:
  int next_token(int i) override;
  // Reports the syntax error as a parse error at the last token; never
  // returns.
  void rpterror(int state, int symbol, const uint16_t* expected, int n,
                int terminals) override;
  void grow_values(int new_capacity) override;
  void free_values() override;
  void move_value(int to, int from) override;
  void reset_value(int slot) override;
  void copy_location(int action, int first, int last) override;
  int stack_increment() override { return kStackIncrement; }
  int reread_symbol(int i) override;
  void do_action(int action, int first, int extra) override;

 private:
  [[noreturn]] void missing_action(int action);
};

#endif  // KX_SCRIPT_PDE_PARSER_H
