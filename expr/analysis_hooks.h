// What the expression analyser asks of the subsystems above it (the
// equation analysis and the data files), as functions those subsystems
// register at start-up. While a hook is not registered, an operation that
// needs it reports an internal error naming what is missing.
#pragma once

class PDEData;
class Tree;

struct AnalysisHooks {
  // The definition of integral or global-value record `record` for a
  // region (0: the default definition) and a column (0: the main tree), as
  // the integral list keeps it.
  using RegionalTree = Tree* (*)(PDEData* problem, int record, int region, int column);
  // The value of a scalar index expression at no location: no_location is
  // set when the expression met a field value (the index then counts as 1).
  using EvalIndex = double (*)(PDEData* problem, const Tree* tree, bool& no_location);
  // Whether transfer input `transfer` loads its field number `field`.
  using TransferLoads = bool (*)(PDEData* problem, int transfer, int field);

  static void set_regional_tree(RegionalTree hook);
  static void set_eval_index(EvalIndex hook);
  static void set_transfer_loads(TransferLoads hook);
  static RegionalTree regional_tree();
  static EvalIndex eval_index();
  static TransferLoads transfer_loads();
};
