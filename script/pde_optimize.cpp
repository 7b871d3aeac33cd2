// MINIMIZE and MAXIMIZE record the objective and the optimisation
// parameters in the job's optimisation record (it outlives the problem
// objects of the repeated solves); ASK USER asks the main thread for a
// number while the script is read.
#include "base/rt_exception.h"
#include "base/sym_table.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/task_list.h"
#include "equations/formulas.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "script/pde_loop_actions.h"
#include "script/pde_parser.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"
#include "script/pde_sym_table.h"

namespace {

// Stands for no limit: a parameter read without bounds gets -1e300 and 1e300.
constexpr double kHuge = 1e300;
// These numbers are compared with current_production(), so they must follow the grammar tables if
// productions are renumbered.
constexpr int kMaximizeProduction = 821;
constexpr int kMinimizeProduction = 822;
constexpr int kAskWithDefaultProduction = 774;

[[noreturn]] void script_error(const TextLoc& where, const char* message) {
  Parse_Error(where, message, nullptr, nullptr);
}

PDEThread& optimizing_job(PDEParserData& data) {
  PDEData* problem = data.problem();
  if (!problem || !problem->job) TRAP("MINIMIZE and MAXIMIZE are read by a job only");
  return *problem->job;
}

Parameter& parameter_table(PDEParserData& data) {
  PDEData* problem = data.problem();
  Parameter* table = problem && problem->formulas ? problem->formulas->parameters : nullptr;
  if (!table) TRAP("The problem has no parameter table");
  return *table;
}

// One optimisation parameter: the name with its two values. Returns the
// parameter's position in the record's parameter list.
int optimization_parameter(PDEParserData& data, PDEParserValue& name, PDEParserValue& first,
                           PDEParserValue& second) {
  PDEData* problem = data.problem();
  OptimizerRecord& record = optimizing_job(data).optimizer;
  Parameter& table = parameter_table(data);
  IDRecord* symbol = name.id;
  if (!symbol) TRAP("An optimisation parameter without a symbol record");
  // A name not yet declared is declared here: it enters the scope at the current depth and gets a
  // place in the parameter table. A name already known as a parameter skips this step, and any
  // other kind is refused below.
  if (symbol->kind == SymKind::Nullid) {
    data.scopes->scope(data.scopes->depth())->insert(symbol);
    symbol->loose = 0;
    data.keep_symbol_tree(symbol->data);  // the scanner's placeholder
    int32_t index = table.add_param(symbol, SymKind::Parameter);
    symbol->set(SymKind::Parameter, static_cast<uint16_t>(index), 0, 0, nullptr);
  }
  if (symbol->kind != SymKind::Parameter) script_error(name.where, "Bad Identifier Class");
  const int32_t index = symbol->value;
  // The optimiser gives the value, so regions need not define it.
  problem->undefined_parameters.remove_value(static_cast<uint16_t>(index));
  const TextLoc where = first.where;
  const double a = fold_number(data, first);
  const double b = fold_number(data, second);
  int position = record.parameter_ids.find(index);
  double value = a;
  // While the optimiser runs, a script read again must use the point being tried, not its own
  // number: with a start of 2 and a current point of 2.5 the parameter is defined as 2.5.
  // Positions count from 1, and a find result below 1 means absent.
  if (record.running != 0 && position >= 1 && position <= record.current_point.size()) {
    value = record.current_point[position];
  } else if (position < 1) {
    // The five lists run parallel and the returned position indexes each of them, so a new
    // parameter must be pushed to all of them together. Bounds start open, and optvar_bounded
    // narrows them afterwards.
    position = record.parameter_ids.push(index);
    record.start_values.push(a);
    record.scales.push(b);
    record.lower_bounds.push(-kHuge);
    record.upper_bounds.push(kHuge);
  }
  table.set_definition(index, 0, 0, new Tree(where, value));
  return position;
}

}  // namespace

void add_optimize_actions(PDEParser::ActionRoutine* routines) {
  routines[454] = &PDEParser::askuser;
  // Both codes share one routine, which tells the two forms apart by the production number.
  routines[455] = &PDEParser::askuser;
  routines[483] = &PDEParser::optexpr;
  routines[484] = &PDEParser::optvar;
  routines[485] = &PDEParser::optvar_bounded;
}

void askuser_batch_answer(TaskRecord&) {}

void PDEParser::optexpr(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::optexpr", data->thread);
  const int production = current_production();
  if (production != kMaximizeProduction && production != kMinimizeProduction)
    script_error(args[0].where, "Illegal optimization");
  PDEThread& job = optimizing_job(*data);
  Tree* objective = args[1].tree;
  args[1].tree = nullptr;
  // Maximising is done by recording the negative: an objective of 5 counts as -5. The maximise
  // flag below remembers that the sign was turned.
  if (production == kMaximizeProduction) {
    Tree* negated = new Tree(TreeOp::negateop);
    negated->where = args[0].where;
    negated->set_leaf(1, objective);
    objective = negated;
  }
  job.optimize = 1;
  job.optimizer.maximise = production == kMaximizeProduction ? 1 : 0;
  // The record only names the tree; the builder keeps it for the run.
  job.optimizer.objective = data->keep_symbol_tree(objective);
  data->problem()->stages = 268435455;
}

void PDEParser::optvar(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::optvar", data->thread);
  optimization_parameter(*data, args[0], args[2], args[4]);
}

void PDEParser::optvar_bounded(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::optvar_bounded", data->thread);
  // The parameter is registered first, because its position says where the bounds go.
  int position = optimization_parameter(*data, args[0], args[2], args[4]);
  OptimizerRecord& record = optimizing_job(*data).optimizer;
  // Both bounds are folded before either is stored, so an error in the second leaves the old pair
  // in place.
  const double lo = fold_number(*data, args[6]);
  const double hi = fold_number(*data, args[8]);
  record.lower_bounds[position] = lo;
  record.upper_bounds[position] = hi;
  // The record outlives a single reading of the script, so the position is added only if it is not
  // there yet.
  if (record.bounded.find(position) < 1) record.bounded.push(position);
}

void PDEParser::askuser(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::askuser", data->thread);
  const bool with_default = current_production() == kAskWithDefaultProduction;
  // Without a default the number starts at 0, and that is what comes back if the task leaves it
  // alone.
  double value = with_default ? fold_number(*data, args[5]) : 0.0;
  static const char kTitle[] = "Enter a numeric value";
  BString prompt(args[3].text);
  // The answer comes back through &value, so the result tree can be built only after the call.
  task_list().call(kTaskGetDouble, &value, 0, const_cast<char*>(kTitle), 0,
                   const_cast<char*>(prompt.c_str()), "askuser");
  args[0].tree = new Tree(args[with_default ? 6 : 4].where, value);
}
