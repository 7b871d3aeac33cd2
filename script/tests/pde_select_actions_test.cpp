// SELECT and DEBUG: every item name of the vocabulary is known, with the
// store, list and section rules of each kind of item.
#include <gtest/gtest.h>

#include <string>

#include "containers/load_vector.h"
#include "script/script_switches.h"
#include "script/switches.h"
#include "script/tests/script_actions.h"

namespace {

// The fixture for scripts that consist of one SELECT section. Each call of select() replaces the
// whole state of the previous one, so a test can try many items in turn and none sees the settings
// of an earlier call.
class SelectActions : public ScriptActionsTest {
 protected:
  // Returns the error instead of asserting, so callers can expect either outcome. Pointers and
  // references taken from pd() or symbol() belong to the state before the call and have to be
  // fetched again after it.
  ScriptError select(const std::string& items) {
    TearDown();
    SetUp();
    return parse("SELECT " + items + "\nEND");
  }
};

// The vocabulary as the SELECT documentation lists it.
const char* const kNumericItems[] = {
    // recorded
    "DIRECTLIMIT", "DIRECT_LIMIT", "DIRECT_BLIMIT", "NEWTON", "LINUPDATE", "CHANGECLAMP",
    "CHANGELIM", "NRMINSTEP", "NRSLOPE",
    // integers
    "FONT", "FEATURE_INDUCTION", "BANDLU", "BLOCKPRECON", "CDFGRID", "CELLLIMIT", "CELL_LIMIT",
    "CONTOURGRID", "CONTOURS", "DEADTIME", "DIGITS", "ELEVATIONGRID", "ENORM", "EXPORTGRID",
    "FEATUREPLOT", "GRIDLIMIT", "HISTORYLIMIT", "HISTORY_LIMIT", "INITGRIDLIMIT", "ITERATE",
    "EIGITERATE", "EQITERATE", "LOGLIMIT", "MINTHREAD", "MODES", "NGRID", "NGRIDX", "NGRIDY", "NGRIDZ",
    "NOFEATUREPLOT", "ORDER", "PENWIDTH", "RANDOM_SEED", "RELAX2", "RELAX3", "RESOLVETYPE",
    "SCALING", "RDEBUG", "RECONNECT_PASSES", "SPLITNEST", "STAGES", "STATUS_WINDOW", "SUBSPACE",
    "SURFACEGRID", "THREADS", "TORDER", "TPOWER", "TRACKCELL", "VECTORGRID",
    // reals
    "ACTIVEDT", "ARCBREAK", "AREAWEIGHT", "ASPECT", "BEND_FRACTION", "BULGEMIN", "BULGESCALE",
    "CELLSCALE", "CONTROL2", "CUTDT", "DEADSHARE", "DEGRADECG", "DTCUTLIMIT", "EXCLUDERANGE",
    "ENDTIME", "FIXDT", "FUZZDIST", "ERROR_WEIGHT", "ERROR_THRESHOLD", "GRIDARC", "GROW2D",
    "GROW3D", "GROWDT", "HISTORY_WINDOW", "INSERTTRIGGER", "MERGEDIST", "MERGERR", "MIN_FEATURE",
    "OPTERRLIM", "OVERSHOOT", "OVERSPLIT", "PURGETRIGGER", "SWAPTRIGGER", "SPLITTRIGGER",
    "RESTART_DTCUT", "SMOOTHDIST", "STARTTIME", "SPLITBULGE", "SIDEFACTOR", "SPCUTOFF", "TGROWTH",
    "UPFACTOR", "XMERGEDIST", "YMERGEDIST", "ZMERGEDIST", "ZCURVATURE", "VOLCHANGE", "SKEWCHANGE",
};

// Several names also stand in the numeric list, such as BLOCKPRECON, FIXDT, RELAX2, FEATUREPLOT,
// SCALING and ZCURVATURE. They are accepted both with a value and as a bare flag, so they have to
// stay in both lists.
const char* const kFlagItems[] = {
    // recorded flags and choices
    "NONLINEAR", "NONSYMMETRIC", "NRUPFIT", "REMATRIX", "RENORMALIZE", "UPWIND", "SYMMETRIZE",
    "DIRECT", "MKL", "NOPRECON", "DIPRECON", "ATAPRECON", "BIPRECON", "ILUPRECON", "BLUPRECON",
    "BLOCKPRECON", "ICCG", "LINEAR_ERROR", "CURVATURE_ERROR", "CG_COPY", "CG_RANDOM", "CG_ONE",
    "ORTHOMIN", "LANCZOS", "LANCZOS2", "VANDENBERG", "BICGSTAB", "QMRCGSTAB", "FGMRES",
    "PREFER_SPEED", "PREFER_STABILITY",
    // direct flags
    "AUTOHIST", "AUTOMESH", "AUTOSTAGE", "AUTOTRANSFER", "BUSYMON", "BUSYMONITOR", "CDFDOUBLE",
    "CELLMERGE", "CHECK_SS", "CHECK_DUP_REGIONS", "CHECK_STEPERROR", "CHECK_TABLES",
    "COORD_SUFFIX", "CSE", "CURVEGRID", "CURVEALL", "DBMERGE", "DOFULLBORDER", "DOPLOTTHREADS",
    "DONTSIMPLIFY", "DODIVDIV", "DOMULMUL", "EXTRAPOLATE", "FALLBACK", "FIRSTPARTS", "FIXDT",
    "FORCE_RGG", "FRONTCOMPRESS", "FULLBMATRIX", "FULLTREES", "GHOST_BOUNDARIES", "GROUPLOAD",
    "HARDMONITOR", "INDIVIDUAL_DIDCELL", "MATRIXLABELS", "MERGECONTOURS", "MOVEJAC", "MOVING",
    "NOTIFY_DONE", "NOTAGS", "NOTIPS", "ONEINIT", "PAINTED", "PAINTGRID", "PAINTREGIONS",
    "PAUSEPLOTS", "PLOTARCS", "PLOTINTEGRATE", "POINTEQS", "PREPLOT", "PRINTMERGE", "PROXIMITY",
    "REBORDER", "REFINEOBJ", "REGULAR_MESH", "REINITIALIZE", "REJECT_FACELINK",
    "REPORT_DISCONTINUITIES", "RELAX2", "RELAX3", "SCALERANGE", "SHEETLINKS", "SMOOTHINIT",
    "SS_TIMECHECK", "STAGEGRID", "STAGGER", "STARTUPREGRID", "SURFTAGS", "THERMAL_COLORS",
    "TRIGINIT", "TMOVEJ", "TUNNELOBJ", "VTK_VECTORS",
    // the others
    "BOLD", "ITALIC", "SERIF", "SANSERIF", "EQUILIBRATE", "FEATUREPLOT", "NOMINMAX",
    "PAINTMATERIALS", "SPECTRAL_COLORS", "REGRID", "SCALING", "ZCURVATURE", "CUBIC", "QUADRATIC",
    "SIMPLEX", "MONO", "GRAY", "BLACK", "DEFAULT_LANCZOS", "DEFAULT_LANCZOS2", "DEFAULT_BICGSTAB",
    "DEFAULT_QMRCGSTAB", "KEEPDB",
};

// The length of this list is compared with the vocabulary in EveryDebugFacilitySetsItsLevel, so a
// facility added on one side has to be added on the other, and a name listed twice would upset the
// count.
const char* const kDebugFacilities[] = {
    "BCS", "BUILDEQ", "COMPRESS_HISTORY", "COUPLING", "CSE", "CUTPOLY", "DIVTRAP", "DOMAIN",
    "DRAWING", "DRAWLIST", "EDGES", "ELEMENTS", "EVALUATOR", "TREEVAL", "EXPORT", "EXPORTER",
    "EXTRA", "FACES", "FAILMODES", "FEAT", "FINDER", "FFLUSH", "FITTING", "FORMULAS", "HISTORY",
    "IMPORTER", "INIT", "JOINTS", "LOADING", "LOCALCOORD", "LOCATOR", "LAYERS", "LINKCHECK", "MAP",
    "MEASURE", "METRIC", "MMX", "MATRICES", "MODES", "MODIFIER", "TREEMODS", "MOVING", "MXMODES",
    "MXCOND", "NURBS", "PARAMS", "PARSER", "PARSERDATA", "PERIODICS", "PLOT", "PLOTBASE",
    "PLOTFRAME", "READ", "RELAX", "RESIDUAL", "RESOLVER", "FRONTVOLUME", "SIDEWALLS", "SOLVE",
    "SPARSECG", "SPARSEMX", "SPECIALTEST", "SYMTAB", "SURFACEPLOT", "TABLE", "TEXTIN",
    "THREADREPORT", "TIMEDEP", "TIMING", "TRANSFER", "XFER", "TREEADRESSES", "TREES", "UPWIND",
    "VARBLES", "VARIABLES", "VARSETS", "VOLERROR", "VARWISE",
};

TEST_F(SelectActions, EveryNumericItemIsKnown) {
  for (const char* name : kNumericItems) {
    // One value has to suit every item, and 2 fits the checked ranges: ENORM takes 0 to 4, ORDER 1
    // to 3, and ELEVATIONGRID starts at 2. An item whose range leaves out 2 would need a case of
    // its own.
    ScriptError e = select(std::string(name) + " = 2");
    EXPECT_FALSE(e.raised) << name << ": " << e.message;
  }
}

TEST_F(SelectActions, EveryFlagItemIsKnown) {
  for (const char* name : kFlagItems) {
    // Each flag is tried in both forms, bare and with OFF, because an item may know one and refuse
    // the other, as PRECONDITION shows below.
    ScriptError e = select(name);
    EXPECT_FALSE(e.raised) << name << ": " << e.message;
    e = select(std::string(name) + " OFF");
    EXPECT_FALSE(e.raised) << name << " OFF: " << e.message;
  }
  // PRECONDITION is missing from the flag list because it exists only in the OFF form; the bare
  // word is reported as undefined.
  ScriptError e = select("PRECONDITION OFF");
  EXPECT_FALSE(e.raised) << e.message;
  EXPECT_EQ(select("PRECONDITION").message, "Undefined SELECTOR");
}

TEST_F(SelectActions, EveryDebugFacilitySetsItsLevel) {
  for (const char* name : kDebugFacilities) {
    std::string n = name;
    // Keywords of the grammar cannot stand in a DEBUG list (VARBLES is the
    // written form of VARIABLES); the vocabulary still holds them.
    if (n == "LAYERS" || n == "MAP" || n == "VARIABLES") {
      // The direct call goes past the parser, so this branch shows only that the name is in the
      // vocabulary; the check of the recorded list below does not apply to it.
      Switches(data_.get()).debug_item(BString(name), 2);
      continue;
    }
    ScriptError e = select("DEBUG(" + n + " = 2)");
    EXPECT_FALSE(e.raised) << name << ": " << e.message;
    // The state is new for each name, so exactly one recorded entry is expected, not a running
    // total.
    EXPECT_EQ(pd().debug_names.length(), 1) << name;
  }
  // The vocabulary lists nothing beyond the documented names.
  int n = 0;
  // The call reports the size of the vocabulary through n. The loop above shows that each listed
  // name is known; the equal count shows that the vocabulary has no others.
  Switches::debug_names(n);
  EXPECT_EQ(n, static_cast<int>(sizeof kDebugFacilities / sizeof *kDebugFacilities));
  // Debug levels are kept outside the problem data, so they are cleared explicitly at the end. The
  // argument true includes them in the reset.
  reset_script_switches(true);
}

TEST_F(SelectActions, StoresByKind) {
  // Each item in this list stands for one way of storing a value, and they are given together to
  // show that they do not disturb one another.
  ASSERT_FALSE(select("ITERATE = 2.9 NGRID = 1e10 CELLLIMIT = 3000 CELL_LIMIT = 5000 "
                      "BANDLU = 1 PAINTMATERIALS SPECTRAL_COLORS OFF BOLD ITALIC "
                      "MODES = 2 CUBIC BLACK")
                   .raised);
  // An integer item drops the fraction, so 2.9 becomes 2 and is not rounded to 3. A value too
  // large for an integer, such as 1e10 for NGRID, is stored as 0.
  EXPECT_EQ(pd().iterate, 2);
  EXPECT_EQ(pd().ngrid, 0);
  // CELLLIMIT and CELL_LIMIT are separate items despite their names: the 5000 given later leaves
  // the 3000 in cell_limit alone.
  EXPECT_EQ(pd().cell_limit, 3000);
  // The stored number is not always the written one: BANDLU = 1 is held as 10, while BANDLU = 0
  // further down is held as 0.
  EXPECT_EQ(pd().bandlu, 10);
  EXPECT_EQ(pd().precondition, 5);
  // Some flags are stored as the opposite of another: PAINTMATERIALS clears paintregions, and
  // SPECTRAL_COLORS OFF turns thermal_colors on.
  EXPECT_EQ(pd().paintregions, 0);
  EXPECT_EQ(pd().thermal_colors, 1);
  // BOLD and ITALIC share one member, so the second must add to the first and not replace it.
  EXPECT_EQ(pd().font_style, 6);
  EXPECT_EQ(pd().modes, 2);
  // Asking for modes also turns the script into an eigenvalue problem; no separate item is needed
  // for that.
  EXPECT_EQ(pd().eigenvalue_problem, 1);
  EXPECT_EQ(pd().order, 3);
  EXPECT_EQ(pd().color_mode, 2);
  ASSERT_FALSE(select("BANDLU = 0").raised);
  EXPECT_EQ(pd().bandlu, 0);
  // The column solver's threshold is the problem's own, not the process's.
  ASSERT_FALSE(select("MINTHREAD = 7").raised);
  EXPECT_EQ(pd().minthread, 7);
  ASSERT_FALSE(select("FONT = 'times' NONLINEAR").raised);
  EXPECT_EQ(pd().font, 1);
  EXPECT_EQ(pd().nonlinear, 0);  // recorded, not stored
  EXPECT_EQ(pd().overrides[0].len, 1);
  EXPECT_EQ(pd().overrides[1].len, 1);
  // A recorded item takes effect only when its list is applied. Before this call nonlinear is
  // still 0 although the SELECT was accepted; after it the member is 1.
  pd().overrides[1].apply();
  EXPECT_EQ(pd().nonlinear, 1);
}

// The first time step has one member whichever item gives it: SELECT
// DELTAT, FIXDT with a value (which also fixes the step) or TIME .. BY.
TEST_F(SelectActions, EveryFormOfTheFirstStepSetsIt) {
  ASSERT_FALSE(select("DELTAT = 0.25").raised);
  EXPECT_DOUBLE_EQ(pd().first_deltat, 0.25);
  // DELTAT gives only the size of the step and leaves it free to change, whereas FIXDT = 0.5 below
  // sets the same member and the flag as well.
  EXPECT_EQ(pd().fixdt, 0);
  ASSERT_FALSE(select("FIXDT = 0.5").raised);
  EXPECT_DOUBLE_EQ(pd().first_deltat, 0.5);
  EXPECT_EQ(pd().fixdt, 1);
  EXPECT_DOUBLE_EQ(pd().deltat, 0) << "the step being taken belongs to the time integration";
}

TEST_F(SelectActions, InitialSelectRecordsOnly) {
  // INITIAL SELECT uses other lists than a plain SELECT: list 1, which a plain NONLINEAR fills,
  // stays empty here.
  ASSERT_FALSE(parse("INITIAL SELECT NEWTON = 5 NONLINEAR\nEND").raised);
  EXPECT_EQ(pd().overrides[2].len, 1);
  EXPECT_EQ(pd().overrides[0].len, 1);
  EXPECT_EQ(pd().overrides[1].len, 0);
  // List 2 has a single entry, and applying it sets newton to 5 but leaves nonlinear at 0, so the
  // two items of this script do not end up together in that list.
  pd().overrides[2].apply();
  EXPECT_EQ(pd().newton, 5);
  EXPECT_EQ(pd().nonlinear, 0);
}

TEST_F(SelectActions, LimitsBecomeParameters) {
  // ERRLIM may be written without the equal sign; XERRLIM may not, and ContextErrors checks that
  // it is refused. Both become symbols with a value of their own instead of plain members of the
  // problem data.
  ASSERT_FALSE(select("ERRLIM 0.01 XERRLIM = 0.02").raised);
  ASSERT_NE(symbol("ERRLIM"), nullptr);
  EXPECT_EQ(symbol("ERRLIM")->kind, SymKind::Parameter);
  EXPECT_DOUBLE_EQ(symbol("ERRLIM")->data->val, 0.01);
  EXPECT_DOUBLE_EQ(symbol("XERRLIM")->data->val, 0.02);
  // With STAGED the same name becomes a symbol of another kind, and the number of values, here
  // two, is recorded for the whole problem.
  ASSERT_FALSE(select("ERRLIM = STAGED(0.1, 0.01)").raised);
  EXPECT_EQ(symbol("ERRLIM")->kind, SymKind::StagedParameter);
  EXPECT_EQ(pd().staged_values, 2);
}

TEST_F(SelectActions, DebugListsAndLevels) {
  // A facility can be given a list of pairs, a single level, or nothing. Each pair makes its own
  // entry, so GRID[(1,3),(2,0)] gives two, GRID = 2 a third and PLOT a fourth.
  ASSERT_FALSE(select("DEBUG(GRID[(1,3),(2,0)], GRID = 2, PLOT)").raised);
  ASSERT_EQ(pd().debug_names.length(), 4);
  EXPECT_STREQ(pd().debug_names[1].c_str(), "GRID");
  // The first number of a pair is the restriction and the second the level: (1,3) is restriction 1
  // with level 3, and (2,0) is restriction 2 with level 0. An entry without a pair has restriction
  // 0, as the third one shows.
  EXPECT_EQ(pd().debug_restrictions[1], 1);
  EXPECT_EQ(pd().debug_values[1], 3);
  EXPECT_EQ(pd().debug_restrictions[2], 2);
  EXPECT_EQ(pd().debug_values[2], 0);
  EXPECT_EQ(pd().debug_restrictions[3], 0);
  EXPECT_EQ(pd().debug_values[3], 2);
  EXPECT_STREQ(pd().debug_names[4].c_str(), "PLOT");
  // A name without a level counts as level 1, and one name can raise more than one facility: PLOT
  // sets the plot lists too.
  EXPECT_EQ(debug_level(DebugFacility::Plot), 1);
  EXPECT_EQ(debug_level(DebugFacility::PlotLists), 1);
  ASSERT_FALSE(select("PRINT(MATRIX15, DOMAIN)").raised);
  EXPECT_EQ(pd().print_matrix, 1);
  // The number at the end of MATRIX15 is part of the item's name and is held as one more than
  // written, so 15 becomes 16.
  EXPECT_EQ(pd().matrix_print_format, 16);
  EXPECT_EQ(pd().print_domain, 1);
  reset_script_switches(true);
  EXPECT_EQ(debug_level(DebugFacility::Plot), 0);
}

TEST_F(SelectActions, ContextErrors) {
  // An unknown item gets one of two messages: with a value, the text names the item and ends in a
  // line break; without one, it is the plain "Undefined SELECTOR". A known item used in the wrong
  // way is reported like an unknown one, for example NGRID with a string, or ITERATE after
  // INITIAL. The column is that of the item, 8 after SELECT and 16 after INITIAL SELECT.
  const ErrorCase cases[] = {
      {"SELECT NOSUCH = 1\nEND", "Undefined Selector: NOSUCH\n", 1, 8},
      {"SELECT NOSUCH\nEND", "Undefined SELECTOR", 1, 8},
      {"INITIAL SELECT ITERATE = 5\nEND", "Undefined Selector: ITERATE\n", 1, 16},
      {"SELECT XERRLIM 0.01\nEND", "Undefined Selector: XERRLIM\n", 1, 8},
      {"SELECT TCENTER = 1\nEND", "TCENTER is no longer supported\nYour problem should run stably without it.", 1, 8},
      {"SELECT NGRID = 'x'\nEND", "Undefined Selector: NGRID\n", 1, 8},
      {"DEFINITIONS s = STAGED(1, 2)\nSELECT STAGES = 3\nEND",
       "STAGE count conflicts with earlier definition", 2, 8},
      // An elevation takes two points at least; a huge count used to wrap to 0.
      {"SELECT ELEVATIONGRID = 0\nEND", "ELEVATIONGRID out of range (2 to 1000000)", 1, 8},
      {"SELECT ELEVATIONGRID = 1\nEND", "ELEVATIONGRID out of range (2 to 1000000)", 1, 8},
      {"SELECT ELEVATIONGRID = 1e9\nEND", "ELEVATIONGRID out of range (2 to 1000000)", 1, 8},
  };
  expect_errors(cases);
}

}  // namespace

namespace {

TEST_F(SelectActions, ProgramWideValuesAndTheirReset) {
  // These items go to process-wide values, not to the problem data, so a new fixture alone would
  // not say what becomes of them. The test therefore sets values that differ from the defaults and
  // then checks each stage of the reset.
  ASSERT_FALSE(select("SPLITNEST = 4 EXCLUDERANGE = 0.25 FRONTCOMPRESS OFF PLOTARCS COORD_SUFFIX "
                      "DEFAULT_BICGSTAB "
                      "DEBUG(PARSER = 3, TREES, THREADREPORT = 2)")
                   .raised);
  EXPECT_EQ(ScriptSwitches::splitnest.load(), 4);
  EXPECT_DOUBLE_EQ(ScriptSwitches::excluderange.load(), 0.25);
  EXPECT_EQ(ScriptSwitches::frontcompress.load(), 0);
  EXPECT_EQ(ScriptSwitches::plotarcs.load(), 1);
  EXPECT_EQ(ScriptSwitches::default_cg_method.load(), 4);
  // PARSER is handed on to the parser object itself, so its level is read there and not through
  // debug_level().
  EXPECT_EQ(parser_->debug, 3);
  EXPECT_EQ(debug_level(DebugFacility::TreeDumps), 1);
  // A level above 1 can switch on a further facility: THREADREPORT = 2 raises this one, whose own
  // level is then 1.
  EXPECT_EQ(debug_level(DebugFacility::ThreadReportAll), 1);
  // With false the reset restores the switches but keeps the DEBUG levels; only true clears those
  // as well. The checks on Trees before and after the second call show the difference.
  reset_script_switches(false);
  EXPECT_EQ(ScriptSwitches::splitnest.load(), 0);
  // The front generators' defaults come back: clearance 0.5, compression on.
  EXPECT_DOUBLE_EQ(ScriptSwitches::excluderange.load(), 0.5);
  EXPECT_EQ(ScriptSwitches::frontcompress.load(), 1);
  EXPECT_EQ(debug_level(DebugFacility::Trees), 1);  // DEBUG levels kept
  reset_script_switches(true);
  EXPECT_EQ(debug_level(DebugFacility::Trees), 0);
}

}  // namespace

namespace {

TEST_F(SelectActions, StagedSelectors) {
  ASSERT_FALSE(select("ORDER = STAGED(2, 3) REGRID = STAGED(ON, OFF)").raised);
  // The default order is taken from the first stage, here 2; the 3 belongs to the second.
  EXPECT_EQ(pd().default_order, 2);
  IDRecord* regrid = symbol("REGRID");
  ASSERT_NE(regrid, nullptr);
  EXPECT_EQ(regrid->kind, SymKind::StagedParameter);
  // A zero constant may be stored as a node of its own kind, realzero, instead of a number node
  // with value 0. Both are accepted here, and val is read only when the node is not realzero.
  EXPECT_DOUBLE_EQ(params().record(regrid->value + 1)->definition->op == TreeOp::realzero
                       ? 0.0
                       : params().record(regrid->value + 1)->definition->val,
                   0.0);
  // The symbol's value is the record number of the first stage, and later stages follow it
  // directly: ON is found at value as 1.0 and OFF at value + 1 as zero.
  EXPECT_DOUBLE_EQ(params().record(regrid->value)->definition->val, 1.0);
  EXPECT_EQ(pd().staged_values, 2);
}

}  // namespace

namespace {

// A polynomial order outside 1..3, from SELECT, a staged ORDER or a
// variable's ORDER, is refused at the value; orders inside are taken.
TEST_F(SelectActions, IllegalPolynomialOrder) {
  // The error points at the value and not at the item. In SELECT ORDER = 4 the value is at column
  // 16; in STAGED(2, 9) only the second value is wrong, so the column is 26 and not 23. 1e30 does
  // not fit an integer and must still be refused, and so must the fraction 0.5.
  const ErrorCase cases[] = {
      {"SELECT ORDER = 4\nEND", "Illegal Polynomial Order", 1, 16},
      {"SELECT ORDER = 0\nEND", "Illegal Polynomial Order", 1, 16},
      {"SELECT ORDER = -1\nEND", "Illegal Polynomial Order", 1, 16},
      {"SELECT ORDER 7\nEND", "Illegal Polynomial Order", 1, 14},
      {"SELECT ORDER = 1e30\nEND", "Illegal Polynomial Order", 1, 16},
      {"SELECT ORDER = STAGED(5, 2)\nEND", "Illegal Polynomial Order", 1, 23},
      {"SELECT ORDER = STAGED(2, 9)\nEND", "Illegal Polynomial Order", 1, 26},
      {"VARIABLES\n  u (ORDER = 4)\nEND", "Illegal Polynomial Order", 2, 14},
      {"VARIABLES\n  u (ORDER = 0.5)\nEND", "Illegal Polynomial Order", 2, 14},
  };
  expect_errors(cases);
  // Both ends of the range are included, so a limit that is off by one would show here.
  for (const char* order : {"1", "2", "3"}) {
    ASSERT_FALSE(select(std::string("ORDER = ") + order).raised) << order;
    EXPECT_EQ(pd().order, std::stoi(order));
  }
  // The script below has no SELECT and goes through parse() directly, so the state has to be
  // renewed here, as select() would otherwise do.
  TearDown();
  SetUp();
  ASSERT_FALSE(parse("VARIABLES\n  u (ORDER = 3)\nEND").raised);
}

}  // namespace

namespace {

// ENORM names a p-norm of order 2^ENORM; beyond the orders the norm holds
// the value is refused at the SELECT, not met later as an internal error.
TEST_F(SelectActions, ErrorNormOrderOutsideItsRangeIsRefused) {
  // Unlike ORDER, the error points at the item: column 8 after SELECT, and column 2 in the last
  // case, where ENORM follows one space on the second line. ENORM = 4 means order 2^4 = 16, while
  // 5 would mean 32 and is refused. 1e12 checks that a value beyond the integers is refused too.
  const ErrorCase cases[] = {
      {"SELECT ENORM = 5\nEND", "ENORM must be between 0 and 4", 1, 8},
      {"SELECT ENORM = -1\nEND", "ENORM must be between 0 and 4", 1, 8},
      {"SELECT ERRLIM = 0.01\n ENORM = 1e12\nEND", "ENORM must be between 0 and 4", 2, 2},
  };
  expect_errors(cases);
  // 0 and 4 are the two ends of the accepted range, orders 1 and 16; 1 lies inside it and gives
  // order 2.
  for (const char* ok : {"ENORM = 0", "ENORM = 4", "ENORM = 1"}) {
    ASSERT_FALSE(select(ok).raised) << ok;
  }
}

}  // namespace
