// The run presets: every selector default, the values the preferences and
// switches give, the settings a BATCH list passes on, the run header and
// the axis aliases. Selectors are scrambled first, so a default the
// presets forget shows up as the scrambled value.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "control/config.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/run_presets.h"
#include "control/tests/member_values.h"
#include "geometry/domain_spec.h"

namespace {

using IntDefault = MemberValue<PDEData, int32_t>;
using RealDefault = MemberValue<PDEData, double>;
using FlagDefault = MemberValue<PDEData, uint8_t>;

// One row drives two steps: scramble writes 987 through the member pointer, then the test expects
// the value given here. A new default therefore needs only a new row. No expected value in this
// table may be 987, or a default that the presets skip would go unnoticed.
const IntDefault kInts[] = {
    {"INITGRIDLIMIT", &PDEData::initgridlimit, 5},
    {"GRIDLIMIT", &PDEData::gridlimit, 10},
    {"NGRID", &PDEData::ngrid, 0},
    {"HISTORYLIMIT", &PDEData::historylimit, 100000},
    {"DIGITS", &PDEData::digits, 8},
    {"ENORM", &PDEData::enorm, 3},
    {"RELAX2", &PDEData::relax2, 3},
    {"RELAX3", &PDEData::relax3, 6},
    {"RESOLVETYPE", &PDEData::resolvetype, 0},
    {"STATUS_WINDOW", &PDEData::status_window, -1},
    {"DEADTIME", &PDEData::deadtime, 30000},
    {"REGRID", &PDEData::regrid, 1},
    {"CONTOURGRID", &PDEData::contourgrid, 101},
    {"SURFACEGRID", &PDEData::surfacegrid, 101},
    {"VECTORGRID", &PDEData::vectorgrid, 71},
    {"ELEVATIONGRID", &PDEData::elevationgrid, 401},
    {"CDFGRID", &PDEData::cdfgrid, 101},
    {"CONTOURS", &PDEData::contours, 32},
    {"LOGLIMIT", &PDEData::loglimit, 15},
    {"colour mode", &PDEData::color_mode, 0},
    {"ITERATE", &PDEData::iterate, 0},
    {"LINUPDATE", &PDEData::linupdate, 5},
    {"NEWTON", &PDEData::newton, 40},
    {"EIGITERATE", &PDEData::eigiterate, 20},
    {"EQITERATE", &PDEData::eqiterate, 20},
    {"TORDER", &PDEData::torder, 2},
    {"DIRECTLIMIT", &PDEData::directlimit, 20000},
    {"SCALING", &PDEData::scaling, 11},
    {"TPOWER", &PDEData::tpower, 4},
    {"error kind", &PDEData::error_kind, 0},
    {"BANDLU", &PDEData::bandlu, 0},
    {"DIRECT_BLIMIT", &PDEData::direct_blimit, 50},
    {"MODES", &PDEData::modes, 0},
    {"SUBSPACE", &PDEData::subspace, 0},
    {"stages", &PDEData::stages, 0},
    {"cycle", &PDEData::cycle, 0},
    {"dimensions", &PDEData::dimensions, 0},
    {"variables", &PDEData::nvars, 0},
    {"mesh size limit", &PDEData::mesh_size_limit, 40000000},
    {"mesh size count", &PDEData::mesh_size_count, 10},
};

// The same scheme for the double members, with 987.5 as the scrambled value. Many limits have -1
// as their default, so the rows tell a limit reset to -1 from one merely cleared to 0.
const RealDefault kReals[] = {
    {"RECONNECT_PASSES", &PDEData::reconnect_passes, 3},
    {"ERRLIM", &PDEData::errlim, 0.002},
    {"XERRLIM", &PDEData::xerrlim, -1},
    {"TERRLIM", &PDEData::terrlim, -1},
    {"fourth error limit", &PDEData::fourth_errlim, -1},
    {"STARTTIME", &PDEData::starttime, 0},
    {"ENDTIME", &PDEData::endtime, 0},
    {"DELTAT", &PDEData::first_deltat, 0},
    {"DTCUTLIMIT", &PDEData::dtcutlimit, 1e-9},
    {"RESTART_DTCUT", &PDEData::restart_dtcut, 0.01},
    {"CUTDT", &PDEData::cutdt, 0.98},
    {"GROWDT", &PDEData::growdt, 1.02},
    {"ACTIVEDT", &PDEData::activedt, 0.2},
    {"ARCBREAK", &PDEData::arcbreak, 0.6},
    {"AREAWEIGHT", &PDEData::areaweight, 1},
    {"SPCUTOFF", &PDEData::spcutoff, 1e-15},
    {"DEADSHARE", &PDEData::deadshare, 0},
    {"GRIDARC", &PDEData::gridarc, 0},
    {"ASPECT", &PDEData::aspect, 0},
    {"GROW2D", &PDEData::grow2d, 0},
    {"GROW3D", &PDEData::grow3d, 0},
    {"SIDEFACTOR", &PDEData::sidefactor, 1.25},
    {"ERROR_WEIGHT", &PDEData::error_weight, 1},
    {"ERROR_THRESHOLD", &PDEData::error_threshold, 0.3},
    {"TGROWTH", &PDEData::tgrowth, 1.1220184543019633},
    {"OVERSPLIT", &PDEData::oversplit, 0.2},
    {"VOLCHANGE", &PDEData::volchange, 0.3},
    {"SKEWCHANGE", &PDEData::skewchange, 1},
    {"CONTROL2", &PDEData::control2, 1.4142135623730951},
    {"ZCURVATURE", &PDEData::zcurvature, 1},
    {"BEND_FRACTION", &PDEData::bend_fraction, 0.25},
    {"CELLSCALE", &PDEData::cellscale, 1},
    {"PURGETRIGGER", &PDEData::purgetrigger, 1},
    {"INSERTTRIGGER", &PDEData::inserttrigger, 1},
    {"SPLITTRIGGER", &PDEData::splittrigger, 1},
    {"SWAPTRIGGER", &PDEData::swaptrigger, 1},
    {"BULGESCALE", &PDEData::bulgescale, 0.1},
    {"BULGEMIN", &PDEData::bulgemin, 1e-6},
    {"SPLITBULGE", &PDEData::splitbulge, 0.05},
    {"SMOOTHDIST", &PDEData::smoothdist, -1},
    {"HISTORY_WINDOW", &PDEData::history_window, 0},
    {"OVERSHOOT", &PDEData::overshoot, -1},
    {"DEGRADECG", &PDEData::degradecg, -1},
    {"UPFACTOR", &PDEData::upfactor, 1},
    {"CHANGELIM", &PDEData::changelim, -1},
    {"CHANGECLAMP", &PDEData::changeclamp, 10},
    {"MERGERR", &PDEData::mergerr, -1},
    {"NRSLOPE", &PDEData::nrslope, 0.01},
    {"NRMINSTEP", &PDEData::nrminstep, 0.019},
    {"RMS error", &PDEData::rms_error, 1},
    {"maximum error", &PDEData::max_error, 1},
};

// The rows fall into flags that start at 1 and flags that start at 0. Scrambling writes 7 to them,
// which is neither, so a forgotten reset shows up in both groups. With 1 as the scrambled value,
// the whole first group would pass without being reset.
const FlagDefault kFlags[] = {
    {"AUTOHIST", &PDEData::autohist, 1},
    {"AUTOSTAGE", &PDEData::autostage, 1},
    {"CSE", &PDEData::cse, 1},
    {"CURVEGRID", &PDEData::curvegrid, 1},
    {"CHECK_DUP_REGIONS", &PDEData::check_dup_regions, 1},
    {"CHECK_TABLES", &PDEData::check_tables, 1},
    {"CHECK_STEPERROR", &PDEData::check_steperror, 1},
    {"CHECK_SS", &PDEData::check_ss, 1},
    {"EXTRAPOLATE", &PDEData::extrapolate, 1},
    {"DOPLOTTHREADS", &PDEData::doplotthreads, 1},
    {"AUTOTRANSFER", &PDEData::autotransfer, 1},
    {"REJECT_FACELINK", &PDEData::reject_facelink, 1},
    {"RENORMALIZE", &PDEData::renormalize, 1},
    {"THERMAL_COLORS", &PDEData::thermal_colors, 1},
    {"MATRIXLABELS", &PDEData::matrixlabels, 1},
    {"CELLMERGE", &PDEData::cellmerge, 1},
    {"PAINTGRID", &PDEData::paintgrid, 1},
    {"PLOTINTEGRATE", &PDEData::plotintegrate, 1},
    {"SHEETLINKS", &PDEData::sheetlinks, 1},
    {"STAGGER", &PDEData::stagger, 1},
    {"SURFTAGS", &PDEData::surftags, 1},
    {"UPWIND", &PDEData::upwind, 1},
    {"RELAX2 flag", &PDEData::relax2_flag, 1},
    {"RELAX3 flag", &PDEData::relax3_flag, 1},
    {"DOMULMUL", &PDEData::domulmul, 1},
    {"VTK_VECTORS", &PDEData::vtk_vectors, 1},
    {"MOVEJAC", &PDEData::movejac, 1},
    {"PREFER_SPEED", &PDEData::prefer_speed, 1},
    {"SCALERANGE", &PDEData::scalerange, 1},
    {"GROUPLOAD", &PDEData::groupload, 1},
    {"PROXIMITY", &PDEData::proximity, 1},
    {"PREPLOT", &PDEData::preplot, 1},
    {"forward matrix", &PDEData::forward_matrix, 1},
    {"MKL", &PDEData::mkl, 1},
    {"NOMINMAX", &PDEData::nominmax, 0},
    {"BUSYMON", &PDEData::busymon, 0},
    {"CDFDOUBLE", &PDEData::cdfdouble, 0},
    {"DBMERGE", &PDEData::dbmerge, 0},
    {"CURVEALL", &PDEData::curveall, 0},
    {"FULLBMATRIX", &PDEData::fullbmatrix, 0},
    {"INDIVIDUAL_DIDCELL", &PDEData::individual_didcell, 0},
    {"MOVING", &PDEData::moving, 0},
    {"HARDMONITOR", &PDEData::hardmonitor, 0},
    {"EQUILIBRATE", &PDEData::equilibrate, 0},
    {"FIRSTPARTS", &PDEData::firstparts, 0},
    {"FIXDT", &PDEData::fixdt, 0},
    {"NONLINEAR", &PDEData::nonlinear, 0},
    {"NONSYMMETRIC", &PDEData::nonsymmetric, 0},
    {"FORCE_RGG", &PDEData::force_rgg, 0},
    {"NOTIFY_DONE", &PDEData::notify_done, 0},
    {"NOTIPS", &PDEData::notips, 0},
    {"PAINTED", &PDEData::painted, 0},
    {"PAUSEPLOTS", &PDEData::pauseplots, 0},
    {"PRINTMERGE", &PDEData::printmerge, 0},
    {"STAGEGRID", &PDEData::stagegrid, 0},
    {"STARTUPREGRID", &PDEData::startupregrid, 0},
    {"TRIGINIT", &PDEData::triginit, 0},
    {"PAINTREGIONS", &PDEData::paintregions, 0},
    {"SMOOTHINIT", &PDEData::smoothinit, 0},
    {"TMOVEJ", &PDEData::tmovej, 0},
    {"GHOST_BOUNDARIES", &PDEData::ghost_boundaries, 0},
    {"REINITIALIZE", &PDEData::reinitialize, 0},
    {"DODIVDIV", &PDEData::dodivdiv, 0},
    {"POINTEQS", &PDEData::pointeqs, 0},
    {"REMATRIX", &PDEData::rematrix, 0},
    {"NRUPFIT", &PDEData::nrupfit, 0},
    {"PREFER_STABILITY", &PDEData::prefer_stability, 0},
    {"DIRECT", &PDEData::direct, 0},
    {"time dependent", &PDEData::time_dependent, 0},
    {"eigenvalue problem", &PDEData::eigenvalue_problem, 0},
};

// Gives the listed members values that differ from their defaults: 987, 987.5 and 7 for the
// tables, 9 for featureplot (default 255) and run_flags (default 0), 7 for automesh (default 1)
// and "q" for the empty axis labels. Whoever changes a default must keep it different from the
// value written here.
void scramble(PDEData& p) {
  set_members(p, kInts, 987);
  set_members(p, kReals, 987.5);
  set_members(p, kFlags, uint8_t{7});
  p.featureplot = 9;
  p.run_flags = 9;
  p.automesh = 7;
  for (BString& label : p.axis_labels) label.assign_cstr("q");
}

// A problem with its own preferences record, restored afterwards.
class Presets : public ::testing::Test {
 protected:
  // The preferences pointer and the -N switch field are global, so both are set before each test.
  // A no_mesh_load left at 1 by something else would turn automesh off and fail the default test.
  void SetUp() override {
    saved_ = global_data().preferences;
    global_data().preferences = &prefs_;
    global_data().no_mesh_load = 0;
  }
  // The global pointer must be put back before the fixture goes away, because prefs_ is destroyed
  // with it and the pointer would dangle. The registered hooks are global too; left in place,
  // record_hook would run again in the preset calls of later tests.
  void TearDown() override {
    global_data().preferences = saved_;
    global_data().no_mesh_load = 0;
    clear_preset_hooks();
  }
  // Stays as constructed unless a test writes to it. The default test relies on that: from this
  // untouched record it expects order 3 and automesh 1.
  Config prefs_;
  Config* saved_ = nullptr;
  // Must be declared before problem_, whose initialiser takes its address. Members are built in
  // declaration order and destroyed in reverse, so the slot also outlives the problem.
  PDEData* slot_ = nullptr;
  // The name "heat" reappears in expected texts: "heat clear" from the hook and "heat.pde" in the
  // run header.
  PDEData problem_{nullptr, &slot_, "heat", "/models/", 1, 0};
};

// Lives outside the fixture because record_hook is a free function with no test object to write
// to. It keeps its entries between tests, so a test that reads it has to clear it first.
std::vector<std::string> g_hook_calls;
// Records which problem was reset and the bool that came with the call. The argument of
// preset_selectors thus becomes visible: true gives "heat clear", false gives "heat keep".
void record_hook(PDEData& p, bool clear_debug) {
  g_hook_calls.push_back(std::string(p.problem_name.c_str()) + (clear_debug ? " clear" : " keep"));
}

}  // namespace

// PDEData::preset_selectors: every listed default.
TEST_F(Presets, EverySelectorTakesItsDefault) {
  // Has to come before the presets. On a freshly built problem a member could already hold its
  // default, and the check would prove nothing.
  scramble(problem_);
  problem_.preset_selectors(true);
  expect_members(problem_, kInts);
  expect_members(problem_, kReals);
  expect_members(problem_, kFlags);
  EXPECT_EQ(problem_.featureplot, 255);
  EXPECT_EQ(problem_.run_flags, 0);
  // Not a fixed default: it follows the auto-load preference and the no_mesh_load switch. It is 1
  // here because the preferences are untouched and SetUp cleared the switch.
  EXPECT_EQ(problem_.automesh, 1);
  EXPECT_EQ(problem_.cg_method, 7) << "Krylov method undefined: the solvers choose";
  EXPECT_EQ(problem_.precondition, 7);
  for (const BString& label : problem_.axis_labels) EXPECT_STREQ(label.c_str(), "");
  EXPECT_STREQ(problem_.movevar.name, "movevar");
  // The size is asserted first because the loop below indexes the array, which counts from 1 to 3.
  ASSERT_EQ(problem_.movevar.size(), 3);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(problem_.movevar[i], 0);
  EXPECT_EQ(problem_.order, 3);
  EXPECT_EQ(problem_.default_order, 3);
  // An ASSERT, not an EXPECT, since the next two checks read through this pointer and would crash
  // on null.
  ASSERT_NE(problem_.domain, nullptr);
  EXPECT_EQ(problem_.domain->feature_induction, 5);
  EXPECT_EQ(problem_.domain->limits.afuzz, 0.001);
  EXPECT_EQ(problem_.scopes.depth(), 0);
}

// Not reset by the presets: REFINEOBJ, TUNNELOBJ and the unlisted ones.
TEST_F(Presets, SelectorsTheScriptKeepsAreLeftAlone) {
  // These three get their values before the presets run and must still have them afterwards.
  // tunnelobj is not assigned here, so the 1 expected below is the value it had from construction.
  problem_.refineobj = 0;
  problem_.exportgrid = 4;
  problem_.font = 2;
  problem_.preset_selectors(true);
  EXPECT_EQ(problem_.refineobj, 0);
  EXPECT_EQ(problem_.tunnelobj, 1);
  EXPECT_EQ(problem_.exportgrid, 4);
  EXPECT_EQ(problem_.font, 2);
}

// ORDER from DEFAULTORDER (outside 1..3: 3); AUTOMESH from AUTOLOADMESH
// unless -N / -NM.
TEST_F(Presets, PreferencesAndSwitches) {
  // automesh is 1 only when auto_load is 1 and no_mesh_load is 0, and the rows cover all four
  // combinations. Row {0, 3, 1, 1, 0}: a preference of 0 lies outside 1..3 and gives order 3, and
  // the switch overrides auto-loading, so automesh is 0. Out-of-range orders are not clamped to
  // the nearest end: -7 gives 3, not 1.
  struct Case {
    int32_t default_order, order;
    uint8_t auto_load, no_mesh_load, automesh;
  } cases[] = {
      {2, 2, 1, 0, 1}, {1, 1, 0, 0, 0}, {0, 3, 1, 1, 0}, {4, 3, 1, 0, 1}, {-7, 3, 0, 1, 0},
  };
  // The same problem serves all rows, so each preset call must replace what the row before left.
  // Row two leaves order 1, for example, and row three expects 3.
  for (const Case& c : cases) {
    prefs_.default_order = c.default_order;
    prefs_.auto_load_mesh = c.auto_load;
    global_data().no_mesh_load = c.no_mesh_load;
    problem_.preset_selectors(true);
    EXPECT_EQ(problem_.order, c.order) << c.default_order;
    EXPECT_EQ(problem_.default_order, c.order) << c.default_order;
    // The casts make the failure message show digits; a uint8_t would be streamed as a character.
    EXPECT_EQ(problem_.automesh, c.automesh) << int(c.auto_load) << int(c.no_mesh_load);
  }
  // The last row wrote -7. The presets correct the value only in the problem and do not write the
  // usable order back to the preferences.
  EXPECT_EQ(prefs_.default_order, -7) << "the preference keeps what the file holds";
}

// The worker count and order a preference or SELECT value stands for.
TEST(RunPresets, UsableWorkersAndOrders) {
  // One input is read in two ways. As a worker count it is clamped to 1..128; as an order,
  // anything outside 1..3 becomes 3. So 0 gives 1 worker but order 3, 4 gives 4 workers and order
  // 3, and 129 gives 128 workers and order 3.
  struct Case {
    int32_t requested, workers, order;
  } cases[] = {{-3, 1, 3}, {0, 1, 3},     {1, 1, 1},     {3, 3, 3},
               {4, 4, 3},  {128, 128, 3}, {129, 128, 3}, {100000, 128, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(PDEData::usable_workers(c.requested), c.workers) << c.requested;
    EXPECT_EQ(PDEData::usable_order(c.requested), c.order) << c.requested;
  }
}

// The registered resets of other subsystems run once each, after the
// problem's own.
TEST_F(Presets, RegisteredResetsRun) {
  g_hook_calls.clear();
  // Registering the same function twice must leave one entry. The two preset calls below then
  // record two texts; if the duplicate were kept, there would be four.
  register_preset_hook(record_hook);
  register_preset_hook(record_hook);
  problem_.preset_selectors(true);
  problem_.preset_selectors(false);
  EXPECT_EQ(g_hook_calls, (std::vector<std::string>{"heat clear", "heat keep"}));
}

// PDEData::preset_selectors without a preferences record.
TEST_F(Presets, MissingPreferencesIsAnInternalError) {
  // Only the pointer is cleared, and TearDown puts the saved record back even though this test
  // replaced it. The presets have to report the missing record as an RTException instead of
  // reading through null.
  global_data().preferences = nullptr;
  EXPECT_THROW(problem_.preset_selectors(true), RTException);
}

// PDEData::batch_presets: what a BATCH list passes on, and what it keeps.
TEST_F(Presets, BatchListSettingsReachTheMembers) {
  // A slot of its own for the second problem, declared first so that it exists before its address
  // is taken and outlives the list.
  PDEData* list_slot = nullptr;
  PDEData list(nullptr, &list_slot, "list", "/models/", 1, 0);
  list.preset_selectors(true);
  // Both problems start from the same presets, so a later difference can only come from the
  // assignments below or from batch_presets. The presets must run before batch_presets: run
  // afterwards, they would reset errlim, order and the others to their defaults.
  problem_.preset_selectors(true);
  // Each value differs from its preset, so a setting that was not passed on is noticed: errlim
  // 0.002 becomes 1e-4, newton 40 becomes 7, contours 32 becomes 12. The two flags move in
  // opposite directions, direct from 0 to 1 and paintgrid from 1 to 0.
  list.errlim = 1e-4;
  list.order = 2;
  list.newton = 7;
  list.linupdate = 9;
  list.contours = 12;
  list.direct = 1;
  list.paintgrid = 0;
  list.digits = 3;    // not passed on
  list.deadtime = 5;  // not passed on
  problem_.batch_presets(list);
  EXPECT_EQ(problem_.errlim, 1e-4);
  EXPECT_EQ(problem_.order, 2);
  EXPECT_EQ(problem_.newton, 7);
  EXPECT_EQ(problem_.linupdate, 9);
  EXPECT_EQ(problem_.contours, 12);
  EXPECT_EQ(problem_.direct, 1);
  EXPECT_EQ(problem_.paintgrid, 0);
  // Still the presets' own 8 and 30000, although the list holds 3 and 5.
  EXPECT_EQ(problem_.digits, 8);
  EXPECT_EQ(problem_.deadtime, 30000);
}

// PDEData::build_header and PDEData::aliases.
TEST_F(Presets, RunHeaderAndAxisAliases) {
  problem_.build_header();
  // The clock value is unknown, so only the form is checked, over the whole text: two digits each
  // for hours, minutes, seconds and year, and one or two digits for the two date parts before the
  // year.
  EXPECT_TRUE(std::regex_match(problem_.time_text.c_str(),
                               std::regex(R"(\d\d:\d\d:\d\d \d{1,2}/\d{1,2}/\d\d)")))
      << problem_.time_text.c_str();
  // Compared with the stored time_text rather than a new clock reading, which could be a second
  // later. Two spaces separate the script name from the time.
  EXPECT_EQ(std::string(problem_.run_header.c_str()),
            std::string("heat.pde  ") + problem_.time_text.c_str());

  problem_.coordinate_names.resize(9, 9);
  // Entry 0 is a filler, because coordinate_names counts from 1. "TAU" is therefore coordinate
  // name 6.
  const char* names[10] = {"", "R", "Z", "", "", "", "TAU", "", "", ""};
  for (int i = 1; i <= 9; ++i) problem_.coordinate_names[i].assign_cstr(names[i]);
  for (BString& label : problem_.axis_labels) label.assign_cstr("");
  // A label that is already set must survive: aliases fills only empty ones, so coordinate name 2,
  // "Z", does not replace "height".
  problem_.axis_labels[1].assign_cstr("height");
  problem_.aliases();
  EXPECT_STREQ(problem_.axis_labels[0].c_str(), "R");
  EXPECT_STREQ(problem_.axis_labels[1].c_str(), "height");
  // Coordinate name 3 is empty, so this label stays empty.
  EXPECT_STREQ(problem_.axis_labels[2].c_str(), "");
  // The fourth label comes from coordinate name 6, not 4, so the label index plus one does not
  // give the name index throughout.
  EXPECT_STREQ(problem_.axis_labels[3].c_str(), "TAU");
}
