// How a problem's two solver strategy records meet the run: their reset by
// the run presets and the take-over of the script's solver selections.
//
// The SELECT items of the solver (method, preconditioner, BANDLU,
// BLOCKPRECON, the shadow-vector kind, DIRECT, MKL, DIRECTLIMIT,
// DIRECT_BLIMIT) land in the problem's own selector members (stored by the
// parser, or by the grid stage from the lists the parse recorded), which
// the presets reset and a BATCH list passes on to its members; the DEFAULT_
// method items in the script's program-wide switch. The solver stage
// copies them into the first record with load_strategy_selectors before
// the first solve.
#pragma once

class PDEData;

// Registers the records' create and destroy functions and the preset
// below. Program start-up, before any job thread runs, and before the
// script language registers its preset, which clears the DEFAULT_ switch
// this preset reads first.
void register_solver_strategy_parts();

// The run preset: a DEFAULT_ method item of the script parsed last (a
// BATCH list, or another job's script) into the program-wide default;
// both records of the problem (made when missing) back to their defaults
// with the problem's vector pool, the job's worker pool (the program-wide
// empty pool for a problem without a job) and the program-wide random
// table; the problem's shadow-vector selection from the first record's
// default. Job thread.
void reset_solver_strategies(PDEData& problem, bool clear_debug);

// The solver stage: the problem's solver selections into its first record,
// and a DEFAULT_ method item of the script into the program-wide default
// non-symmetric method. Job thread, after the parse.
void load_strategy_selectors(PDEData& problem);
