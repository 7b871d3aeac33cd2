// The program-wide settings the SELECT and DEBUG items of a script write:
// a few run options and the debug level of each facility. They are shared
// by every job: a value a script writes holds for every later reader until
// it is written again. The run presets reset them (reset_script_switches).
//
// Also the one-time notices the parser shows (ATAN2, TRANSFERMESHTIME):
// whether a notice was shown is a preference of the user, kept by whoever
// registers a NoticeFlags store (the preferences file at start-up).
#pragma once

#include <atomic>
#include <cstdint>

#include "base/bstring.h"

struct ScriptSwitches {
  static inline std::atomic<int32_t> splitnest{0};
  static inline std::atomic<uint8_t> rdebug{0};
  // The 3-D front's starting clearance and the 2-D front's compression.
  static inline std::atomic<double> excluderange{0.5};
  static inline std::atomic<uint8_t> fallback{0};
  static inline std::atomic<uint8_t> frontcompress{1};
  static inline std::atomic<uint8_t> plotarcs{0};
  // Iterative method used when a script selects none (DEFAULT_LANCZOS ...).
  static inline std::atomic<int32_t> default_cg_method{0};
  // The BCS facility's program-wide copy.
  static inline std::atomic<uint8_t> bcs{0};
};

// Facilities with a DEBUG level; each name of the DEBUG list that names a
// facility sets its level. Names joined by '=' in the list share one.
enum class DebugFacility : int {
  Bcs, Buildeq, CompressHistory, Coupling, Cse, Cutpoly, Divtrap, Domain, Drawing, Drawlist,
  Edges, EdgeJoints, Elements, Evaluator, Export, Extra, Faces, Failmodes, Feat, Finder, Fflush,
  Fitting, FitMatrix, Formulas, FormulaTrees, History, Importer, Init, Joints, Loading,
  Localcoord, Locator, Layers, Linkcheck, Map, Measure, Metric, Matrices, Modes, Modifier, Moving,
  Mxmodes, Mxcond, Nurbs, Params, ParamTable, Parser, Parserdata, Periodics, PeriodicMaps, Plot,
  PlotLists, Plotbase, Plotframe, Read, Relax, Residual, Resolver, Frontvolume, Sidewalls, Solve,
  Sparsecg, Sparsemx, Specialtest, Symtab, Surfaceplot, Table, Textin, Textlines, ThreadReport,
  ThreadReportAll, Timedep, Timing, Transfer, Treeadresses, Trees, TreeDumps, Upwind, Variables,
  Varsets, Volerror, Varwise,
  Count
};

// The level of a facility (0 when no DEBUG item set it).
uint8_t debug_level(DebugFacility f);
void set_debug_level(DebugFacility f, uint8_t level);

// Back to the defaults; with clear_debug also every DEBUG level.
void reset_script_switches(bool clear_debug);

// Where the one-time notices record that they were shown.
// Each claim tests and sets its flag (writing it out) in one step and
// returns true only to the caller that set it, which then shows the notice:
// jobs parsing at once show it once between them.
struct NoticeFlags {
  bool (*claim_atan2_notice)() = nullptr;
  bool (*claim_transfer_mesh_time_notice)() = nullptr;
};
// Registers the store (at start-up, before any job runs). With none
// registered a notice is never shown: it could not be kept from showing
// again on every run.
void set_notice_flags(const NoticeFlags& flags);
const NoticeFlags& notice_flags();
