/*
 * Turns the name and value of a script item into a stored setting. A numeric or on/off item is
 * sought first among the recorded settings, then among the plain stores, then in a chain of
 * special cases, and the first match ends the search. Recorded items go to two override lists of
 * the problem; the others write the problem, its domain or the program-wide switches at once.
 * DEBUG items are noted in the problem and may also set a level shared by all jobs. The listings
 * read the same tables, but a special case must be listed by hand.
 */
#include "script/switches.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "containers/load_vector.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "expr/tree_print.h"
#include "geometry/domain.h"
#include "numerics/rantable.h"
#include "plots/plot_base.h"
#include "script/pde_parser.h"
#include "script/pde_parser_data.h"
#include "script/script_switches.h"

namespace {

// Settings that a plain store of their own name changes.
struct IntItem {
  const char* name;
  int32_t PDEData::*member;
};
// Kept apart from IntItem because a pointer to member carries the field's type: selectvalue hands
// these the full value and the integer rows its truncated form.
struct RealItem {
  const char* name;
  double PDEData::*member;
};
struct FlagItem {
  const char* name;
  uint8_t PDEData::*member;
};

// Searched before the section test in selectvalue, so these and kRecordedReals are accepted in
// either section, while a row moved to kPlainInts would be refused outside section 1.
const IntItem kRecordedInts[] = {
    {"DIRECTLIMIT", &PDEData::directlimit}, {"DIRECT_LIMIT", &PDEData::directlimit},
    {"DIRECT_BLIMIT", &PDEData::direct_blimit}, {"NEWTON", &PDEData::newton},
    {"LINUPDATE", &PDEData::linupdate},
};
const RealItem kRecordedReals[] = {
    {"CHANGECLAMP", &PDEData::changeclamp}, {"CHANGELIM", &PDEData::changelim},
    {"NRMINSTEP", &PDEData::nrminstep}, {"NRSLOPE", &PDEData::nrslope},
};

// Stored straight into the problem, cut to an integer. ELEVATIONGRID and ENORM have had their
// range checked by then. RELAX2 and RELAX3 set a number here, whereas the on/off items of the same
// names set relax2_flag and relax3_flag.
const IntItem kPlainInts[] = {
    {"CDFGRID", &PDEData::cdfgrid}, {"CONTOURGRID", &PDEData::contourgrid},
    {"CONTOURS", &PDEData::contours}, {"DEADTIME", &PDEData::deadtime},
    {"DIGITS", &PDEData::digits}, {"ELEVATIONGRID", &PDEData::elevationgrid},
    {"ENORM", &PDEData::enorm}, {"EXPORTGRID", &PDEData::exportgrid},
    {"GRIDLIMIT", &PDEData::gridlimit}, {"INITGRIDLIMIT", &PDEData::initgridlimit},
    {"ITERATE", &PDEData::iterate}, {"EIGITERATE", &PDEData::eigiterate},
    {"EQITERATE", &PDEData::eqiterate},
    {"LOGLIMIT", &PDEData::loglimit}, {"NGRID", &PDEData::ngrid}, {"NGRIDX", &PDEData::ngridx},
    {"NGRIDY", &PDEData::ngridy}, {"NGRIDZ", &PDEData::ngridz}, {"ORDER", &PDEData::order},
    {"PENWIDTH", &PDEData::penwidth}, {"RELAX2", &PDEData::relax2}, {"RELAX3", &PDEData::relax3},
    {"RESOLVETYPE", &PDEData::resolvetype}, {"STATUS_WINDOW", &PDEData::status_window},
    {"SUBSPACE", &PDEData::subspace}, {"SURFACEGRID", &PDEData::surfacegrid},
    {"TORDER", &PDEData::torder}, {"TPOWER", &PDEData::tpower},
    {"VECTORGRID", &PDEData::vectorgrid}, {"TRACKCELL", &PDEData::trackcell},
    {"THREADS", &PDEData::job_threads},
};

const RealItem kPlainReals[] = {
    {"ACTIVEDT", &PDEData::activedt}, {"ARCBREAK", &PDEData::arcbreak},
    {"AREAWEIGHT", &PDEData::areaweight}, {"ASPECT", &PDEData::aspect},
    {"BEND_FRACTION", &PDEData::bend_fraction}, {"BULGEMIN", &PDEData::bulgemin},
    {"BULGESCALE", &PDEData::bulgescale}, {"CONTROL2", &PDEData::control2},
    {"CUTDT", &PDEData::cutdt}, {"DEADSHARE", &PDEData::deadshare},
    {"DEGRADECG", &PDEData::degradecg}, {"DTCUTLIMIT", &PDEData::dtcutlimit},
    {"ERROR_WEIGHT", &PDEData::error_weight}, {"ERROR_THRESHOLD", &PDEData::error_threshold},
    {"GRIDARC", &PDEData::gridarc}, {"GROW2D", &PDEData::grow2d}, {"GROW3D", &PDEData::grow3d},
    {"GROWDT", &PDEData::growdt}, {"HISTORY_WINDOW", &PDEData::history_window},
    {"INSERTTRIGGER", &PDEData::inserttrigger}, {"MERGERR", &PDEData::mergerr},
    {"MIN_FEATURE", &PDEData::min_feature}, {"OPTERRLIM", &PDEData::opterrlim},
    {"OVERSHOOT", &PDEData::overshoot}, {"OVERSPLIT", &PDEData::oversplit},
    {"PURGETRIGGER", &PDEData::purgetrigger}, {"SWAPTRIGGER", &PDEData::swaptrigger},
    {"SPLITTRIGGER", &PDEData::splittrigger}, {"RESTART_DTCUT", &PDEData::restart_dtcut},
    {"STARTTIME", &PDEData::starttime}, {"SPLITBULGE", &PDEData::splitbulge},
    {"SIDEFACTOR", &PDEData::sidefactor}, {"SPCUTOFF", &PDEData::spcutoff},
    {"TGROWTH", &PDEData::tgrowth}, {"UPFACTOR", &PDEData::upfactor},
    {"VOLCHANGE", &PDEData::volchange}, {"SKEWCHANGE", &PDEData::skewchange},
};

// Numeric items with more than a plain store (handled in selectvalue).
const char* const kSpecialValueItems[] = {
    "FONT", "FEATURE_INDUCTION", "BANDLU", "BLOCKPRECON", "CELLLIMIT", "CELL_LIMIT",
    "FEATUREPLOT", "HISTORYLIMIT", "HISTORY_LIMIT", "MINTHREAD", "MODES", "NOFEATUREPLOT",
    "RANDOM_SEED", "SCALING", "RDEBUG", "RECONNECT_PASSES", "SPLITNEST", "STAGES", "CELLSCALE",
    "DELTAT", "ENDTIME", "EXCLUDERANGE", "FIXDT", "FUZZDIST", "MERGEDIST", "SMOOTHDIST",
    "XMERGEDIST", "YMERGEDIST", "ZMERGEDIST", "ZCURVATURE",
};

// The on/off settings that selectflag records in the override lists instead of storing; it tries
// them first, so a name repeated in kDirectFlags would never reach that table.
const FlagItem kRecordedFlags[] = {
    {"NONLINEAR", &PDEData::nonlinear}, {"NONSYMMETRIC", &PDEData::nonsymmetric},
    {"NRUPFIT", &PDEData::nrupfit}, {"REMATRIX", &PDEData::rematrix},
    {"RENORMALIZE", &PDEData::renormalize}, {"UPWIND", &PDEData::upwind},
    {"SYMMETRIZE", &PDEData::symmetrize}, {"DIRECT", &PDEData::direct}, {"MKL", &PDEData::mkl},
};

// Recorded choices: a fixed code into an integer setting, whatever on says.
struct ChoiceItem {
  const char* name;
  int32_t PDEData::*member;
  int32_t code;
};
const ChoiceItem kChoices[] = {
    {"NOPRECON", &PDEData::precondition, 0}, {"DIPRECON", &PDEData::precondition, 1},
    {"ATAPRECON", &PDEData::precondition, 2}, {"BIPRECON", &PDEData::precondition, 3},
    {"ILUPRECON", &PDEData::precondition, 4}, {"BLUPRECON", &PDEData::precondition, 5},
    {"BLOCKPRECON", &PDEData::precondition, 6}, {"LINEAR_ERROR", &PDEData::error_kind, 1},
    {"CURVATURE_ERROR", &PDEData::error_kind, 2}, {"CG_COPY", &PDEData::cg_start, 0},
    {"CG_RANDOM", &PDEData::cg_start, 1}, {"CG_ONE", &PDEData::cg_start, 2},
    {"ORTHOMIN", &PDEData::cg_method, 0}, {"LANCZOS", &PDEData::cg_method, 1},
    {"LANCZOS2", &PDEData::cg_method, 2}, {"VANDENBERG", &PDEData::cg_method, 3},
    {"BICGSTAB", &PDEData::cg_method, 4}, {"QMRCGSTAB", &PDEData::cg_method, 5},
    {"FGMRES", &PDEData::cg_method, 6},
};

// Stored at once as 0 or 1. FIXDT here only sets the flag; its numeric form in selectvalue sets
// the first time step too.
const FlagItem kDirectFlags[] = {
    {"AUTOHIST", &PDEData::autohist}, {"AUTOMESH", &PDEData::automesh},
    {"AUTOSTAGE", &PDEData::autostage}, {"AUTOTRANSFER", &PDEData::autotransfer},
    {"BUSYMON", &PDEData::busymon}, {"BUSYMONITOR", &PDEData::busymon},
    {"CDFDOUBLE", &PDEData::cdfdouble}, {"CELLMERGE", &PDEData::cellmerge},
    {"CHECK_SS", &PDEData::check_ss}, {"SS_TIMECHECK", &PDEData::check_ss},
    {"CHECK_DUP_REGIONS", &PDEData::check_dup_regions},
    {"CHECK_STEPERROR", &PDEData::check_steperror}, {"CHECK_TABLES", &PDEData::check_tables},
    {"CSE", &PDEData::cse}, {"CURVEGRID", &PDEData::curvegrid}, {"CURVEALL", &PDEData::curveall},
    {"DBMERGE", &PDEData::dbmerge}, {"DOFULLBORDER", &PDEData::dofullborder},
    {"DOPLOTTHREADS", &PDEData::doplotthreads}, {"DONTSIMPLIFY", &PDEData::dontsimplify},
    {"DODIVDIV", &PDEData::dodivdiv}, {"DOMULMUL", &PDEData::domulmul},
    {"EXTRAPOLATE", &PDEData::extrapolate}, {"FIRSTPARTS", &PDEData::firstparts},
    {"FIXDT", &PDEData::fixdt}, {"FORCE_RGG", &PDEData::force_rgg},
    {"FULLBMATRIX", &PDEData::fullbmatrix}, {"FULLTREES", &PDEData::fulltrees},
    {"GHOST_BOUNDARIES", &PDEData::ghost_boundaries}, {"GROUPLOAD", &PDEData::groupload},
    {"HARDMONITOR", &PDEData::hardmonitor}, {"INDIVIDUAL_DIDCELL", &PDEData::individual_didcell},
    {"MATRIXLABELS", &PDEData::matrixlabels}, {"MERGECONTOURS", &PDEData::mergecontours},
    {"MOVEJAC", &PDEData::movejac}, {"MOVING", &PDEData::moving},
    {"NOTIFY_DONE", &PDEData::notify_done}, {"NOTAGS", &PDEData::notags},
    {"NOTIPS", &PDEData::notips}, {"ONEINIT", &PDEData::oneinit}, {"PAINTED", &PDEData::painted},
    {"PAINTGRID", &PDEData::paintgrid}, {"PAINTREGIONS", &PDEData::paintregions},
    {"PAUSEPLOTS", &PDEData::pauseplots}, {"PLOTINTEGRATE", &PDEData::plotintegrate},
    {"POINTEQS", &PDEData::pointeqs}, {"PREPLOT", &PDEData::preplot},
    {"PRINTMERGE", &PDEData::printmerge}, {"PROXIMITY", &PDEData::proximity},
    {"REBORDER", &PDEData::reborder}, {"REFINEOBJ", &PDEData::refineobj},
    {"REGULAR_MESH", &PDEData::regular_mesh}, {"REINITIALIZE", &PDEData::reinitialize},
    {"REJECT_FACELINK", &PDEData::reject_facelink},
    {"REPORT_DISCONTINUITIES", &PDEData::report_discontinuities},
    {"RELAX2", &PDEData::relax2_flag}, {"RELAX3", &PDEData::relax3_flag},
    {"SCALERANGE", &PDEData::scalerange}, {"SHEETLINKS", &PDEData::sheetlinks},
    {"SMOOTHINIT", &PDEData::smoothinit}, {"STAGEGRID", &PDEData::stagegrid},
    {"STAGGER", &PDEData::stagger}, {"STARTUPREGRID", &PDEData::startupregrid},
    {"SURFTAGS", &PDEData::surftags}, {"THERMAL_COLORS", &PDEData::thermal_colors},
    {"TRIGINIT", &PDEData::triginit}, {"TMOVEJ", &PDEData::tmovej},
    {"TUNNELOBJ", &PDEData::tunnelobj}, {"VTK_VECTORS", &PDEData::vtk_vectors},
};

// Flag items with more than a plain store (handled in selectflag).
const char* const kSpecialFlagItems[] = {
    "ICCG", "PRECONDITION", "PREFER_SPEED", "PREFER_STABILITY", "COORD_SUFFIX", "FALLBACK",
    "FRONTCOMPRESS", "PLOTARCS", "BOLD", "ITALIC", "SERIF", "SANSERIF", "EQUILIBRATE",
    "FEATUREPLOT", "NOMINMAX", "PAINTMATERIALS", "SPECTRAL_COLORS", "REGRID", "SCALING",
    "ZCURVATURE", "CUBIC", "QUADRATIC", "SIMPLEX", "MONO", "GRAY", "BLACK", "DEFAULT_LANCZOS",
    "DEFAULT_LANCZOS2", "DEFAULT_BICGSTAB", "DEFAULT_QMRCGSTAB", "KEEPDB",
};

// The default feature plot and scaling a bare FEATUREPLOT or SCALING turns on.
constexpr int kDefaultFeaturePlot = 1;
constexpr int kDefaultScaling = 1;

bool is(const BString& item, const char* name) { return item.compare_cstr(name) == 0; }

// Drops the fraction toward zero: 12.9 gives 12 and -3.7 gives -3. Converting a double that does
// not fit an int is undefined, so a magnitude of 1e9 or more gives 0 instead; a NaN fails the
// comparison and gives 0 as well.
int integer_form(double value) {
  return std::fabs(value) < 1e9 ? static_cast<int>(value) : 0;
}

// Declared noreturn, so it depends on Parse_Error never coming back; selectvalue counts on that to
// stop at a refused item. snprintf cuts a name too long for the buffer.
[[noreturn]] void undefined_selector(const BString& item, const TextLoc& where) {
  char message[300];
  std::snprintf(message, sizeof message, "Undefined Selector: %s\n", item.c_str());
  Parse_Error(where, message, nullptr, nullptr);
}

// ---- DEBUG facilities ----

struct FacilityName {
  const char* name;
  DebugFacility first;
  DebugFacility second;  // == first when one facility
  bool flag;             // stores 1 for any level not 0
};

using DF = DebugFacility;

// debug_item stops at the first row whose name matches. Several names may lead to one facility, as
// EVALUATOR and TREEVAL do.
const FacilityName kFacilities[] = {
    {"BCS", DF::Bcs, DF::Bcs, false},
    {"BUILDEQ", DF::Buildeq, DF::Buildeq, false},
    {"COMPRESS_HISTORY", DF::CompressHistory, DF::CompressHistory, true},
    {"COUPLING", DF::Coupling, DF::Coupling, false},
    {"CSE", DF::Cse, DF::Cse, false},
    {"CUTPOLY", DF::Cutpoly, DF::Cutpoly, false},
    {"DIVTRAP", DF::Divtrap, DF::Divtrap, true},
    {"DOMAIN", DF::Domain, DF::Domain, false},
    {"DRAWING", DF::Drawing, DF::Drawing, false},
    {"DRAWLIST", DF::Drawlist, DF::Drawlist, false},
    {"EDGES", DF::Edges, DF::EdgeJoints, false},
    {"ELEMENTS", DF::Elements, DF::Elements, false},
    {"EVALUATOR", DF::Evaluator, DF::Evaluator, false},
    {"TREEVAL", DF::Evaluator, DF::Evaluator, false},
    {"EXPORT", DF::Export, DF::Export, false},
    {"EXPORTER", DF::Export, DF::Export, false},
    {"EXTRA", DF::Extra, DF::Extra, false},
    {"FACES", DF::Faces, DF::Faces, false},
    {"FAILMODES", DF::Failmodes, DF::Failmodes, false},
    {"FEAT", DF::Feat, DF::Feat, false},
    {"FINDER", DF::Finder, DF::Finder, false},
    {"FFLUSH", DF::Fflush, DF::Fflush, true},
    {"FITTING", DF::Fitting, DF::FitMatrix, false},
    {"FORMULAS", DF::Formulas, DF::FormulaTrees, false},
    {"HISTORY", DF::History, DF::History, false},
    {"IMPORTER", DF::Importer, DF::Importer, false},
    {"INIT", DF::Init, DF::Init, false},
    {"JOINTS", DF::Joints, DF::Joints, false},
    {"LOADING", DF::Loading, DF::Loading, false},
    {"LOCALCOORD", DF::Localcoord, DF::Localcoord, false},
    {"LOCATOR", DF::Locator, DF::Locator, false},
    {"LAYERS", DF::Layers, DF::Layers, false},
    {"LINKCHECK", DF::Linkcheck, DF::Linkcheck, true},
    {"MAP", DF::Map, DF::Map, false},
    {"MEASURE", DF::Measure, DF::Measure, false},
    {"METRIC", DF::Metric, DF::Metric, false},
    {"MMX", DF::Matrices, DF::Matrices, false},
    {"MATRICES", DF::Matrices, DF::Matrices, false},
    {"MODES", DF::Modes, DF::Modes, false},
    {"MODIFIER", DF::Modifier, DF::Modifier, false},
    {"TREEMODS", DF::Modifier, DF::Modifier, false},
    {"MOVING", DF::Moving, DF::Moving, false},
    {"MXMODES", DF::Mxmodes, DF::Mxmodes, false},
    {"MXCOND", DF::Mxcond, DF::Mxcond, false},
    {"NURBS", DF::Nurbs, DF::Mxcond, false},
    {"PARAMS", DF::Params, DF::ParamTable, false},
    {"PARSER", DF::Parser, DF::Parser, false},
    {"PARSERDATA", DF::Parserdata, DF::Parserdata, false},
    {"PERIODICS", DF::Periodics, DF::PeriodicMaps, false},
    {"PLOT", DF::Plot, DF::PlotLists, false},
    {"PLOTBASE", DF::Plotbase, DF::Plotbase, false},
    {"PLOTFRAME", DF::Plotframe, DF::Plotframe, false},
    {"READ", DF::Read, DF::Read, false},
    {"RELAX", DF::Relax, DF::Relax, false},
    {"RESIDUAL", DF::Residual, DF::Residual, false},
    {"RESOLVER", DF::Resolver, DF::Resolver, false},
    {"FRONTVOLUME", DF::Frontvolume, DF::Frontvolume, true},
    {"SIDEWALLS", DF::Sidewalls, DF::Sidewalls, false},
    {"SOLVE", DF::Solve, DF::Solve, false},
    {"SPARSECG", DF::Sparsecg, DF::Sparsecg, false},
    {"SPARSEMX", DF::Sparsemx, DF::Sparsemx, false},
    {"SPECIALTEST", DF::Specialtest, DF::Specialtest, true},
    {"SYMTAB", DF::Symtab, DF::Symtab, false},
    {"SURFACEPLOT", DF::Surfaceplot, DF::Surfaceplot, false},
    {"TABLE", DF::Table, DF::Table, false},
    {"TEXTIN", DF::Textin, DF::Textlines, false},
    {"THREADREPORT", DF::ThreadReport, DF::ThreadReportAll, true},
    {"TIMEDEP", DF::Timedep, DF::Timedep, false},
    {"TIMING", DF::Timing, DF::Timing, false},
    {"TRANSFER", DF::Transfer, DF::Transfer, false},
    {"XFER", DF::Transfer, DF::Transfer, false},
    {"TREEADRESSES", DF::Treeadresses, DF::Treeadresses, true},
    {"TREES", DF::Trees, DF::TreeDumps, false},
    {"UPWIND", DF::Upwind, DF::Upwind, false},
    {"VARBLES", DF::Variables, DF::Variables, false},
    {"VARIABLES", DF::Variables, DF::Variables, false},
    {"VARSETS", DF::Varsets, DF::Varsets, false},
    {"VOLERROR", DF::Volerror, DF::Volerror, true},
    {"VARWISE", DF::Varwise, DF::Varwise, false},
};

// Indexed by the enum's value, so a new facility must stand before Count. Static storage starts
// every level at 0. Each level is atomic by itself only: a reader may see one of a pair changed
// before the other.
std::atomic<uint8_t> g_levels[static_cast<int>(DebugFacility::Count)];

std::mutex g_name_lock;
std::string g_current_name;

// Both claim functions are null until a store is registered, so a caller must test the pointer
// before calling it.
NoticeFlags g_notices;

template <class T, size_t N>
constexpr int count_of(const T (&)[N]) {
  return static_cast<int>(N);
}

}  // namespace

// ---- program-wide values ----

uint8_t debug_level(DebugFacility f) { return g_levels[static_cast<int>(f)].load(); }
void set_debug_level(DebugFacility f, uint8_t level) { g_levels[static_cast<int>(f)].store(level); }

// The values repeat the initializers in ScriptSwitches and must be changed together with them, or
// a reset run would start differently from a fresh program.
void reset_script_switches(bool clear_debug) {
  ScriptSwitches::splitnest = 0;
  ScriptSwitches::rdebug = 0;
  ScriptSwitches::excluderange = 0.5;
  ScriptSwitches::fallback = 0;
  ScriptSwitches::frontcompress = 1;
  ScriptSwitches::plotarcs = 0;
  ScriptSwitches::default_cg_method = 0;
  TreePrintSwitches::set_coord_suffix(false);
  // ScriptSwitches::bcs and the two tree printing switches mirror DEBUG levels, so they are
  // cleared along with the levels. A parser's own debug value and the names kept in a problem are
  // left alone.
  if (clear_debug) {
    for (auto& level : g_levels) level = 0;
    ScriptSwitches::bcs = 0;
    TreePrintSwitches::set_debug_trees(false);
    TreePrintSwitches::set_tree_addresses(false);
  }
}

void set_notice_flags(const NoticeFlags& flags) { g_notices = flags; }
const NoticeFlags& notice_flags() { return g_notices; }

void set_current_debug_name(const BString& name) {
  std::lock_guard<std::mutex> hold(g_name_lock);
  g_current_name = name.c_str();
}

BString current_debug_name() {
  std::lock_guard<std::mutex> hold(g_name_lock);
  return BString(g_current_name.c_str());
}

// ---- setters ----

bool Switches::set_char(const BString& item, const char* option, uint8_t& target, int value) {
  // False means only that the name differs, and target is then untouched; the callers go on to the
  // next row. A match keeps the low eight bits of value, so 257 would store 1.
  if (!is(item, option)) return false;
  target = static_cast<uint8_t>(value);
  return true;
}

bool Switches::set_bool(const BString& item, const char* option, uint8_t& target, int value) {
  if (!is(item, option)) return false;
  // Any nonzero value gives 1. A plain cast to a byte would turn 256 into 0.
  target = value != 0 ? 1 : 0;
  return true;
}

bool Switches::set_short(const BString& item, const char* option, uint16_t& target, int value) {
  if (!is(item, option)) return false;
  target = static_cast<uint16_t>(value);
  return true;
}

bool Switches::set_int(const BString& item, const char* option, int32_t& target, int value) {
  if (!is(item, option)) return false;
  target = value;
  return true;
}

bool Switches::set_double(const BString& item, const char* option, double& target,
                          double value) {
  if (!is(item, option)) return false;
  target = value;
  return true;
}

PDEData* Switches::problem() const { return data_->problem(); }

// Section 2 records into overrides[2] and any other section into overrides[1]. Together with
// general_list() this makes three lists, and the record methods below write two of them for each
// item.
LoadVector& Switches::section_list() const {
  return problem()->overrides[data_->section == 2 ? 2 : 1];
}

LoadVector& Switches::general_list() const { return problem()->overrides[0]; }

bool Switches::record_char(const BString& item, const char* option, uint8_t& target, int value) {
  if (!is(item, option)) return false;
  // The target's address and the value go to both lists, and nothing is assigned to target here.
  // The caller must therefore pass the setting itself, as pd->*member does, and not a local copy.
  section_list().push_byte(&target, value);
  general_list().push_byte(&target, value);
  return true;
}

bool Switches::record_short(const BString& item, const char* option, uint16_t& target,
                            int value) {
  if (!is(item, option)) return false;
  section_list().push_short(&target, value);
  general_list().push_short(&target, value);
  return true;
}

bool Switches::record_int(const BString& item, const char* option, int32_t& target, int value) {
  if (!is(item, option)) return false;
  section_list().push_int(&target, value);
  general_list().push_int(&target, value);
  return true;
}

bool Switches::record_bool(const BString& item, const char* option, uint8_t& target, int value) {
  if (!is(item, option)) return false;
  section_list().push_flag(&target, value != 0 ? 1 : 0);
  general_list().push_flag(&target, value != 0 ? 1 : 0);
  return true;
}

bool Switches::record_double(const BString& item, const char* option, double& target,
                             double value) {
  if (!is(item, option)) return false;
  section_list().push_double(&target, value);
  general_list().push_double(&target, value);
  return true;
}

// ---- numeric items ----

void Switches::selectvalue(const BString& item, const TextLoc& where, double value) {
  KX_TRACE_THREAD("Switches::selectvalue", data_->thread);
  PDEData* pd = problem();
  // An elevation takes at least two points, and its count times the basis
  // order must stay a count.
  if (is(item, "ELEVATIONGRID") && !(value >= 2 && value <= PlotBase::kMaxPoints)) {
    char message[120];
    std::snprintf(message, sizeof message, "ELEVATIONGRID out of range (2 to %d)", PlotBase::kMaxPoints);
    Parse_Error(where, message, nullptr, nullptr);
  }
  // The range tests look at value and not at n, so a NaN is refused and an ENORM of -0.5 does not
  // slip through as 0. ENORM at 4.7 passes and is then cut to 4, which is order 16, the highest
  // allowed.
  int n = integer_form(value);
  // The error norms are p-norms of order 2^ENORM, and the accumulator holds
  // orders up to 16.
  if (is(item, "ENORM") && !(value >= 0 && value < 5))
    Parse_Error(where, "ENORM must be between 0 and 4", nullptr, nullptr);
  for (const IntItem& r : kRecordedInts)
    if (record_int(item, r.name, pd->*r.member, n)) return;
  for (const RealItem& r : kRecordedReals)
    if (record_double(item, r.name, pd->*r.member, value)) return;
  // Everything below writes directly and keeps no list per section, so outside section 1 the item
  // is refused here. Testing earlier would also refuse NEWTON or CHANGELIM in section 2, which the
  // two loops above accept.
  if (data_->section != 1) undefined_selector(item, where);
  for (const IntItem& r : kPlainInts)
    if (set_int(item, r.name, pd->*r.member, n)) return;
  for (const RealItem& r : kPlainReals)
    if (set_double(item, r.name, pd->*r.member, value)) return;
  // May be null; the distance items and FEATURE_INDUCTION are then passed over without an error.
  Domain* domain = pd->domain;
  if (is(item, "FONT")) {
    // Scripts count fonts from 1: FONT at 1 stores 0, the same as SANSERIF, and 2 stores 1, the
    // same as SERIF.
    pd->font = n - 1;
  } else if (is(item, "FEATURE_INDUCTION")) {
    if (domain) domain->feature_induction = n;
  } else if (is(item, "BANDLU")) {
    // Zero or less changes nothing. One acts as a plain "on" and gives 10; a larger number is used
    // as it is, so 25 stores 25. The code 5 is that of BLUPRECON in kChoices.
    if (n > 0) {
      pd->precondition = 5;
      pd->bandlu = n == 1 ? 10 : n;
    }
  } else if (is(item, "BLOCKPRECON")) {
    pd->precondition = 6;
    pd->blockprecon = n;
  } else if (is(item, "CELLLIMIT") || is(item, "CELL_LIMIT")) {
    // The smaller limit wins, with 0 standing for none yet: 500 and then 800 leaves 500, while 500
    // and then 300 leaves 300.
    if (pd->cell_limit == 0 || n < pd->cell_limit) pd->cell_limit = n;
  } else if (is(item, "HISTORYLIMIT") || is(item, "HISTORY_LIMIT")) {
    pd->historylimit = n;
  } else if (is(item, "MODES")) {
    pd->modes = n;
    pd->eigenvalue_problem = n > 0 ? 1 : 0;
  } else if (is(item, "NOFEATUREPLOT")) {
    pd->featureplot = 255;
  } else if (is(item, "FEATUREPLOT")) {
    pd->featureplot = static_cast<uint16_t>(n);
  } else if (is(item, "RANDOM_SEED")) {
    // The job's table gives the eigenvalue start vectors; the program's
    // table keeps taking the seed as well.
    if (pd->job) pd->job->random.seed(static_cast<uint32_t>(n));
    global_random_table.seed(static_cast<uint32_t>(n));
  } else if (is(item, "MINTHREAD")) {
    pd->minthread = n;
  } else if (is(item, "SPLITNEST")) {
    ScriptSwitches::splitnest = n;
  } else if (is(item, "RDEBUG")) {
    ScriptSwitches::rdebug = static_cast<uint8_t>(n);
  } else if (is(item, "SCALING")) {
    pd->scaling = n;
    if (n < 0) pd->equilibrate = 1;
  } else if (is(item, "RECONNECT_PASSES")) {
    pd->reconnect_passes = n;
  } else if (is(item, "STAGES")) {
    // A staged_values above 0 limits the count: with 4, STAGES at 3 or 4 is accepted and 5 is
    // refused. At 0 there is nothing to conflict with and any count is taken.
    if (pd->staged_values > 0 && pd->staged_values < n)
      Parse_Error(where, "STAGE count conflicts with earlier definition", nullptr, nullptr);
    pd->stages = n;
  } else if (is(item, "CELLSCALE")) {
    pd->cellscale = value;
    pd->cellscale_given = 1;
  } else if (is(item, "DELTAT") || is(item, "FIXDT")) {
    // Both names give the first step, but only FIXDT also raises the flag that its on/off form
    // sets alone.
    pd->first_deltat = value;
    if (is(item, "FIXDT")) pd->fixdt = 1;
  } else if (is(item, "ENDTIME")) {
    pd->endtime = value;
    data_->time_range_seen = 1;
  } else if (is(item, "SMOOTHDIST")) {
    pd->smoothdist = value;
    pd->smoothinit = 1;
  } else if (is(item, "MERGEDIST")) {
    // Writes all three axes, so order matters: XMERGEDIST after MERGEDIST changes x alone, while
    // MERGEDIST after XMERGEDIST overwrites it.
    if (domain) domain->limits.given_xtol = domain->limits.given_ytol = domain->limits.given_ztol = value;
  } else if (is(item, "XMERGEDIST")) {
    if (domain) domain->limits.given_xtol = value;
  } else if (is(item, "YMERGEDIST")) {
    if (domain) domain->limits.given_ytol = value;
  } else if (is(item, "ZMERGEDIST")) {
    if (domain) domain->limits.given_ztol = value;
  } else if (is(item, "FUZZDIST")) {
    if (domain) domain->limits.min_fuzz = value;
  } else if (is(item, "EXCLUDERANGE")) {
    ScriptSwitches::excluderange = value;
  } else if (is(item, "ZCURVATURE")) {
    pd->zcurvature = value;
  } else if (is(item, "TCENTER")) {
    // Tested by name to give a fuller message than an undefined item gets; it is left out of
    // kSpecialValueItems, so the listing does not offer it.
    Parse_Error(where, "TCENTER is no longer supported\nYour problem should run stably without it.",
                nullptr, nullptr);
  } else {
    undefined_selector(item, where);
  }
}

// ---- on/off items ----

int Switches::selectflag(const BString& item, const TextLoc& where, int on) {
  KX_TRACE_THREAD("Switches::selectflag", data_->thread);
  // The only way to get 0: the item was not taken and nothing changed. It also means that the
  // record calls below always write overrides[1] and overrides[0].
  if (data_->section == 2) return 0;
  PDEData* pd = problem();
  int v = on != 0 ? 1 : 0;
  for (const FlagItem& r : kRecordedFlags)
    if (record_bool(item, r.name, pd->*r.member, v)) return 1;
  for (const ChoiceItem& r : kChoices)
    if (record_int(item, r.name, pd->*r.member, r.code)) return 1;
  // On records the ILUPRECON code 4, and off falls back to BIPRECON's 3, not to NOPRECON's 0.
  if (record_int(item, "ICCG", pd->precondition, v ? 4 : 3)) return 1;
  // Only the off form is accepted, and it records 0 as NOPRECON does. The name has already
  // matched, so the result of record_int needs no test.
  if (is(item, "PRECONDITION")) {
    if (v) Parse_Error(where, "Undefined SELECTOR", nullptr, nullptr);
    record_int(item, "PRECONDITION", pd->precondition, 0);
    return 1;
  }
  if (is(item, "PREFER_SPEED") || is(item, "PREFER_STABILITY")) {
    bool speed = is(item, "PREFER_SPEED");
    // The two lists get different values. The select list gets the whole preset: speed clears
    // rematrix, stagger and nrupfit and takes strategy 1, stability sets the three and takes
    // strategy 3. The general list gets the chosen preference as 1 but the present values of the
    // other fields.
    LoadVector& select = pd->overrides[1];
    LoadVector& general = pd->overrides[0];
    uint8_t& own = speed ? pd->prefer_speed : pd->prefer_stability;
    uint8_t& other = speed ? pd->prefer_stability : pd->prefer_speed;
    int f = speed ? 0 : 1;
    select.push_flag(&own, 1);
    general.push_flag(&own, 1);
    select.push_flag(&other, 0);
    select.push_flag(&pd->rematrix, f);
    select.push_flag(&pd->stagger, f);
    select.push_flag(&pd->nrupfit, f);
    select.push_int(&pd->solution_strategy, speed ? 1 : 3);
    general.push_flag(&other, other);
    general.push_flag(&pd->rematrix, pd->rematrix);
    general.push_flag(&pd->stagger, pd->stagger);
    general.push_flag(&pd->nrupfit, pd->nrupfit);
    general.push_int(&pd->solution_strategy, pd->solution_strategy);
    return 1;
  }
  for (const FlagItem& r : kDirectFlags)
    if (set_bool(item, r.name, pd->*r.member, v)) return 1;
  if (is(item, "COORD_SUFFIX")) {
    TreePrintSwitches::set_coord_suffix(v != 0);
  } else if (is(item, "FALLBACK")) {
    ScriptSwitches::fallback = static_cast<uint8_t>(v);
  } else if (is(item, "FRONTCOMPRESS")) {
    ScriptSwitches::frontcompress = static_cast<uint8_t>(v);
  } else if (is(item, "PLOTARCS")) {
    ScriptSwitches::plotarcs = static_cast<uint8_t>(v);
  } else if (is(item, "BOLD")) {
    // Bit 4 is bold and bit 2 italic, each cleared before v is shifted in, so the other style
    // survives: style 2 with BOLD on gives 6, and BOLD off gives 2 again.
    pd->font_style = (pd->font_style & ~4) | (v << 2);
  } else if (is(item, "ITALIC")) {
    pd->font_style = (pd->font_style & ~2) | (v << 1);
  } else if (is(item, "SERIF")) {
    pd->font = 1;
  } else if (is(item, "SANSERIF")) {
    pd->font = 0;
  } else if (is(item, "EQUILIBRATE")) {
    pd->scaling = -11;
    pd->equilibrate = static_cast<uint8_t>(v);
  } else if (is(item, "FEATUREPLOT")) {
    pd->featureplot = static_cast<uint16_t>(v ? kDefaultFeaturePlot : 255);
  } else if (is(item, "NOMINMAX")) {
    pd->nominmax = static_cast<uint8_t>(!v);
  } else if (is(item, "PAINTMATERIALS")) {
    // The opposite of the PAINTREGIONS item on the same field, so whichever comes later in the
    // script decides. SPECTRAL_COLORS and THERMAL_COLORS are tied together in the same way.
    pd->paintregions = static_cast<uint8_t>(!v);
  } else if (is(item, "SPECTRAL_COLORS")) {
    pd->thermal_colors = static_cast<uint8_t>(!v);
  } else if (is(item, "REGRID")) {
    pd->regrid = v;
    // Without regridding the initial grid limit is cleared too, and switching REGRID on later does
    // not bring it back; the script has to give INITGRIDLIMIT again.
    if (!v) pd->initgridlimit = 0;
  } else if (is(item, "SCALING")) {
    pd->scaling = v ? kDefaultScaling : 0;
  } else if (is(item, "ZCURVATURE")) {
    pd->zcurvature = v ? 1.0 : 0.0;
  } else if (is(item, "CUBIC")) {
    // CUBIC, QUADRATIC and SIMPLEX stand for ORDER at 3, 2 and 1: they write the same field, the
    // last one given holds, and v is not read.
    pd->order = 3;
  } else if (is(item, "QUADRATIC")) {
    pd->order = 2;
  } else if (is(item, "SIMPLEX")) {
    pd->order = 1;
  } else if (is(item, "MONO") || is(item, "GRAY")) {
    pd->color_mode = 1;
  } else if (is(item, "BLACK")) {
    // Off returns color_mode to 0, which also undoes an earlier MONO or GRAY; those two store 1
    // whatever v is.
    pd->color_mode = v ? 2 : 0;
  } else if (is(item, "DEFAULT_LANCZOS")) {
    // The numbers of the DEFAULT_ items are the cg_method codes in kChoices, for instance 4 for
    // BICGSTAB, and have to stay equal to them.
    ScriptSwitches::default_cg_method = 1;
  } else if (is(item, "DEFAULT_LANCZOS2")) {
    ScriptSwitches::default_cg_method = 2;
  } else if (is(item, "DEFAULT_BICGSTAB")) {
    ScriptSwitches::default_cg_method = 4;
  } else if (is(item, "DEFAULT_QMRCGSTAB")) {
    ScriptSwitches::default_cg_method = 5;
  } else if (is(item, "KEEPDB")) {
    pd->keepdb = 1;
  } else {
    Parse_Error(where, "Undefined SELECTOR", nullptr, nullptr);
  }
  return 1;
}

// ---- DEBUG items ----

void Switches::debug_pair(const BString& name, int stage, int level) {
  // The three lists run in parallel, entry i of each describing one DEBUG item, so they must grow
  // together. Nothing here looks for an earlier entry of the same name.
  PDEData* pd = problem();
  pd->debug_names.push(name);
  pd->debug_restrictions.push(stage);
  pd->debug_values.push(level);
  pd->debug_count = pd->debug_names.length();
}

void Switches::debug_item(const BString& name, int level) {
  KX_TRACE_THREAD("Switches::debug_item", data_->thread);
  // Done before the search, so a name that is no facility is still recorded, with restriction 0;
  // it then changes no level and raises no error.
  debug_pair(name, 0, level);
  for (const FacilityName& f : kFacilities) {
    if (!is(name, f.name)) continue;
    uint8_t stored = f.flag ? (level != 0 ? 1 : 0) : static_cast<uint8_t>(level);
    // Two thresholds instead of one shared value: level 1 sets ThreadReport alone, level 2 or more
    // sets ThreadReportAll as well, and 0 or less clears both. The early return keeps the pair of
    // stores below from overwriting them.
    if (f.first == DebugFacility::ThreadReport) {
      set_debug_level(DebugFacility::ThreadReport, level > 0 ? 1 : 0);
      set_debug_level(DebugFacility::ThreadReportAll, level > 1 ? 1 : 0);
      return;
    }
    set_debug_level(f.first, stored);
    set_debug_level(f.second, stored);
    // Some facilities keep a second copy outside g_levels, which must follow the level or the two
    // would disagree. The parser may be absent; its level is then held in g_levels alone.
    if (f.first == DebugFacility::Bcs) ScriptSwitches::bcs = stored;
    if (f.first == DebugFacility::Parser && data_->parser) data_->parser->debug = stored;
    if (f.first == DebugFacility::Trees) TreePrintSwitches::set_debug_trees(stored != 0);
    if (f.first == DebugFacility::Treeadresses) TreePrintSwitches::set_tree_addresses(stored != 0);
    return;
  }
}

// ---- listings ----

const char* const* Switches::value_items(int& count) {
  // The lambda runs once, on the first call; C++ makes other threads wait while a static local is
  // being initialized. The array is static as well, so the pointer handed out stays good for the
  // whole program and must not be freed.
  static const char* const* list = [] {
    // Room for 255 names and the closing null, a limit that rows added to the tables must respect.
    static const char* names[256];
    int n = 0;
    for (const IntItem& r : kRecordedInts) names[n++] = r.name;
    for (const RealItem& r : kRecordedReals) names[n++] = r.name;
    for (const IntItem& r : kPlainInts) names[n++] = r.name;
    for (const RealItem& r : kPlainReals) names[n++] = r.name;
    for (const char* s : kSpecialValueItems) names[n++] = s;
    names[n] = nullptr;
    return names;
  }();
  // Computed on each call because the lambda that filled the list runs only once. It leaves out
  // the closing null and must add up the same tables as the loops above.
  count = count_of(kRecordedInts) + count_of(kRecordedReals) + count_of(kPlainInts) +
          count_of(kPlainReals) + count_of(kSpecialValueItems);
  return list;
}

const char* const* Switches::flag_items(int& count) {
  // Built like value_items, in the order selectflag tries the tables. A name may stand in both
  // listings, as RELAX2 and SCALING do, since its number and its on/off form are separate items.
  static const char* const* list = [] {
    static const char* names[256];
    int n = 0;
    for (const FlagItem& r : kRecordedFlags) names[n++] = r.name;
    for (const ChoiceItem& r : kChoices) names[n++] = r.name;
    for (const FlagItem& r : kDirectFlags) names[n++] = r.name;
    for (const char* s : kSpecialFlagItems) names[n++] = s;
    names[n] = nullptr;
    return names;
  }();
  count = count_of(kRecordedFlags) + count_of(kChoices) + count_of(kDirectFlags) +
          count_of(kSpecialFlagItems);
  return list;
}

const char* const* Switches::debug_names(int& count) {
  static const char* const* list = [] {
    // Room for 127 names and the null. Synonyms are listed separately, so MMX and MATRICES both
    // appear though they share a level.
    static const char* names[128];
    int n = 0;
    for (const FacilityName& f : kFacilities) names[n++] = f.name;
    names[n] = nullptr;
    return names;
  }();
  count = count_of(kFacilities);
  return list;
}
