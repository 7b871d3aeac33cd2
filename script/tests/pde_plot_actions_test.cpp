// Plot requests in whole scripts: each command builds its plot kind with its
// domain, the qualifiers land in their fields, histories and report lines,
// the plot schedule of each time form, replication over modes, and the
// context errors with their places.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control/pde_data.h"
#include "datafiles/data_export.h"
#include "equations/fit_list.h"
#include "geometry/domain.h"
#include "drawing/plot_style.h"
#include "drawing/view_point.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_kinds.h"
#include "plots/plot_list.h"
#include "script/tests/script_actions.h"

namespace {

// Fixture of the plot tests: a test writes a short script, parses it with parse_ok() and then
// reads the finished plots and lists through pd() and plot(). Tests that need several scripts call
// TearDown() and SetUp() between them, because plot counts, plot numbers and shared domains belong
// to one problem and would otherwise carry over.
class PlotActions : public ScriptActionsTest {
 protected:
  // Hides the base class's static function of the same name, and GoogleTest calls just this one,
  // so the base set-up has to be called by hand. It comes first; the plot and export records are
  // then registered once for the whole suite, not for each test.
  static void SetUpTestSuite() {
    ScriptActionsTest::SetUpTestSuite();
    register_plot_records();
    register_data_export_records();
  }
  // A 2-D steady script with the given plot section.
  static std::string steady(const std::string& plots, const char* coords = "CARTESIAN2") {
    return std::string("COORDINATES ") + coords + "\nVARIABLES u\nEQUATIONS u: div(grad(u)) = 0\n" +
           plots + "\nEND";
  }
  // Plot numbers start at 1 and follow the order of the commands in the script, so plot(1) is the
  // first command's plot.
  Plot* plot(int n) { return pd().plots.plot(n); }
};

}  // namespace

// The commands: class, kind, domain grid, labels and the lists they enter
TEST_F(PlotActions, EveryCommandBuildsItsKind) {
  // One command with what it must build. In npointx, 0 stands for a domain whose first point count
  // stays zero, while -1 stands for no domain at all. An empty title skips the name check, as for
  // TRANSFER() and EXPORT RESTART.
  struct Case {
    const char* command;
    int32_t kind;
    int32_t npointx;     // the domain's first point count (-1: no domain)
    const char* title;   // names[1]
    int list;            // 1 plot list, 2 export list, 0 neither
    int curve_kind;
  } cases[] = {
      {"CONTOUR(u)", 6, 51, "u", 1, 3},
      {"CONTOUR(u, u*2)", 6, 51, "u, u*2", 1, 3},
      {"SURFACE(u)", 7, 61, "u", 1, 3},
      {"GLSURFACE(u)", 22, 0, "u", 1, 3},
      {"GLCONTOUR(u)", 21, 0, "u", 1, 3},
      {"GRID(x)", 2, 41, "Mesh Node Count", 1, 5},
      {"GRID(x, y)", 3, 41, "x, y", 1, 3},
      {"GRID(x, y, u)", 4, 0, "x, y, u", 1, 3},
      {"GLGRID(x, y, u)", 20, 0, "x, y, u", 1, 3},
      {"VECTOR(u, -u)", 8, 31, "u, -u", 1, 3},
      {"VECTOR(grad(u))", 8, 31, "grad(u)", 1, 3},
      {"SUMMARY", 11, 0, "SUMMARY", 1, 3},
      {"SUMMARY('totals')", 11, 0, "totals", 1, 3},
      {"MODAL SUMMARY", 12, 0, "SUMMARY", 1, 3},
      {"CDF(u)", 13, 21, "u", 2, 3},
      {"TECPLOT(u)", 14, 0, "u", 2, 3},
      {"ACUMESH(u)", 14, 0, "u", 2, 3},
      {"VTK(u)", 17, 0, "u", 2, 3},
      {"VTKLIN(u)", 18, 0, "u", 2, 3},
      {"TABLE(u)", 15, 51, "u", 2, 3},
      {"TRANSFER(u)", 16, 51, "u", 2, 3},
      {"TRANSFER6(u)", 16, 51, "u", 2, 3},
      {"TRANSFER7(u)", 16, 51, "u", 2, 3},
      {"TRANSFER()", 16, 51, "", 2, 3},
      {"EXPORT RESTART", 19, -1, "", 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The framework has already run SetUp() for the test and will run TearDown() after it, so
    // calling them in this order keeps the pairs balanced. Each command then starts in an empty
    // problem, which the checks for a count and a plotindex of 1 rely on.
    TearDown();
    SetUp();
    // Each grid selector gets a different value, so the domain's npointx shows which default the
    // command took: 51 comes from CONTOURGRID, 61 from SURFACEGRID, 41 from NGRID, 31 from
    // VECTORGRID and 21 from CDFGRID. TABLE and TRANSFER also show 51, so they follow CONTOURGRID.
    parse_ok(steady(std::string("SELECT CONTOURGRID = 51 SURFACEGRID = 61 NGRID = 41 VECTORGRID = 31 "
                                "CDFGRID = 21\nPLOTS ") + c.command));
    ASSERT_EQ(pd().plots.count, 1);
    Plot* p = plot(1);
    EXPECT_EQ(p->kind, c.kind);
    EXPECT_EQ(p->plotindex, 1);
    EXPECT_EQ(p->problem, problem_->handle);
    if (c.npointx < 0) {
      EXPECT_EQ(p->plotbase, nullptr);
    } else {
      ASSERT_NE(p->plotbase, nullptr);
      EXPECT_EQ(p->plotbase->npointx, c.npointx);
    }
    if (c.title[0]) {
      ASSERT_GE(p->names.length(), 1);
      EXPECT_STREQ(p->names[1].c_str(), c.title);
    }
    // Both lists are checked for every command, so a plot that enters the wrong list, or both,
    // fails here. CONTOUR must give sizes 1 and 0, TECPLOT 0 and 1.
    EXPECT_EQ(pd().plot_numbers.size(), c.list == 1 ? 1 : 0);
    EXPECT_EQ(pd().export_list.size(), c.list == 2 ? 1 : 0);
    EXPECT_EQ(p->style->curve_kind, c.curve_kind);
    // Kinds 13 to 19 are the exports. The comparison works both ways: these kinds must be
    // DataExport objects and all other kinds must not be, so a new export kind outside this range
    // needs the test widened.
    const bool is_export = c.kind >= 13 && c.kind <= 19;
    EXPECT_EQ(dynamic_cast<DataExport*>(p) != nullptr, is_export);
  }
}

// The export words' own settings
TEST_F(PlotActions, ExportWordsSetMergeFormatAndVersion) {
  // EXPORT RESTART cannot follow another command (EXPORT would qualify it).
  pd().file_stem = BString("heat");
  // PRINTMERGE sets the default that TECPLOT inherits as merge 1 and VTK overrides with 0. TECPLOT
  // and ACUMESH differ only in the acumesh flag, and the three TRANSFER words only in
  // transferversion, where the plain word means 8.
  parse_ok(steady("SELECT PRINTMERGE\nPLOTS EXPORT RESTART TECPLOT(u) ACUMESH(u) VTK(u) TRANSFER(u) "
                  "TRANSFER6(u) TRANSFER7(u)"));
  // The name is built from the problem's file stem during the parse, so the stem has to be set
  // before parse_ok(): "heat" gives "heat_restart.xfr".
  EXPECT_STREQ(plot(1)->exportname.c_str(), "heat_restart.xfr");
  EXPECT_EQ(plot(2)->merge, 1);
  EXPECT_EQ(plot(2)->acumesh, 0);
  EXPECT_EQ(plot(3)->acumesh, 1);
  EXPECT_EQ(plot(4)->merge, 0) << "VTK clears the SELECT default";
  EXPECT_EQ(plot(5)->transferversion, 8);
  EXPECT_EQ(plot(6)->transferversion, 6);
  EXPECT_EQ(plot(7)->transferversion, 7);
}

// Arguments by value class: complex parts, vector components
TEST_F(PlotActions, ArgumentsAreExpandedByClass) {
  parse_ok(steady("PLOTS CONTOUR(u) TABLE(u, grad(u), complex(u, 1))"));
  Plot* t = plot(2);
  // Three arguments become five expressions: u stays one, grad(u) splits into its X and Y
  // components in 2-D, and the complex value into Re and Im. exprnames and expressions run in
  // parallel from index 1, so both must have five entries.
  ASSERT_EQ(t->exprnames.length(), 5);
  EXPECT_STREQ(t->exprnames[1].c_str(), "u");
  EXPECT_STREQ(t->exprnames[2].c_str(), "grad(u).X");
  EXPECT_STREQ(t->exprnames[3].c_str(), "grad(u).Y");
  EXPECT_STREQ(t->exprnames[4].c_str(), "Re(complex(u, 1))");
  EXPECT_STREQ(t->exprnames[5].c_str(), "Im(complex(u, 1))");
  EXPECT_EQ(t->expressions.size(), 5);

  TearDown();
  SetUp();
  parse_ok(steady("PLOTS CONTOUR(complex(u, 1)) CONTOUR(grad(u))"));
  EXPECT_EQ(plot(1)->expressions.size(), 2) << "real and imaginary parts";
  EXPECT_EQ(plot(2)->expressions.size(), 2) << "x and y components";
}

// Qualifiers: each keyword, setting and selector in its field
TEST_F(PlotActions, QualifiersSetTheirFields) {
  // A PLOTS text and a check on its first plot and that plot's domain. An ASSERT inside a check
  // leaves only that lambda, so the loop still goes on to the next case.
  struct Case {
    const char* plots;
    std::function<void(Plot&, PlotBase&)> check;
  } cases[] = {
      {"CONTOUR(u) INTEGRATE", [](Plot& p, PlotBase&) { EXPECT_EQ(p.dointegrate, 1); }},
      {"CONTOUR(u) SURF_INTEGRATE",
       [](Plot& p, PlotBase&) { EXPECT_EQ(p.surfaceintegral, 1); }},
      {"CONTOUR(u) VOL_INTEGRATE LINE_INTEGRATE",
       [](Plot& p, PlotBase&) { EXPECT_EQ(p.surfaceintegral, 0); }},
      {"CONTOUR(u) MONO", [](Plot& p, PlotBase&) { EXPECT_EQ(p.style->color_mode, 1); }},
      {"CONTOUR(u) BLACK", [](Plot& p, PlotBase&) { EXPECT_EQ(p.style->color_mode, 2); }},
      {"CONTOUR(u) MESH NORM DROPOUT LABELNODES LABELCELLS NOTIPS NOLINES STAGES",
       [](Plot& p, PlotBase&) {
         // The script names eight keywords and each must set its own flag to 1, which makes the
         // sum 8. A keyword added to the script needs its field in the sum and a higher total.
         EXPECT_EQ(p.meshview + p.norm + p.dropout + p.labelnodes + p.labelcells + p.notips +
                       p.nolines + p.stages,
                   8);
       }},
      {"CONTOUR(u) PAINT NOPAINT", [](Plot& p, PlotBase&) { EXPECT_EQ(p.painted, 0); }},
      {"GRID(x, y) PAINTREGIONS",
       [](Plot& p, PlotBase& b) {
         // One keyword sets three fields: two on the plot and byregion on the domain. The command
         // has to be a GRID here, since CONTOUR refuses PAINTREGIONS, as ContextErrors shows.
         EXPECT_EQ(p.painted, 1);
         EXPECT_EQ(p.paintregions, 1);
         EXPECT_EQ(b.byregion, 1);
       }},
      {"CONTOUR(u) MERGE NOHEADER NOMINMAX NOTAGS TRACE",
       [](Plot& p, PlotBase&) {
         EXPECT_EQ(p.merge, 1);
         EXPECT_EQ(p.noheader, 1);
         // NOMINMAX is the one keyword of this group that clears its field; the others set theirs
         // to 1.
         EXPECT_EQ(p.minmax, 0);
         EXPECT_EQ(p.notags, 1);
         EXPECT_EQ(p.traces, 1);
       }},
      {"CONTOUR(u) PNG EPS", [](Plot& p, PlotBase&) {
         // Without a number the bitmap formats take the size 2048. PNG and EPS keep separate
         // sizes, so one plot can ask for both.
         EXPECT_EQ(p.pngsize, 2048);
         EXPECT_EQ(p.epssize, 2048);
       }},
      {"CONTOUR(u) PNG(3000, 2) JPG(100)",
       [](Plot& p, PlotBase&) {
         EXPECT_EQ(p.pngsize, 3000);
         EXPECT_EQ(p.pngpen, 2);
         EXPECT_EQ(p.jpgsize, 100);
         // JPG(100) gives a size only, so the pen stays at its default of 1, while the second
         // number of PNG(3000, 2) sets the pen to 2.
         EXPECT_EQ(p.jpgpen, 1);
       }},
      {"CONTOUR(u) loglog", [](Plot& p, PlotBase&) { EXPECT_EQ(p.logaxes, 7); }},
      {"CONTOUR(u) LogLinLog", [](Plot& p, PlotBase&) { EXPECT_EQ(p.logaxes, 5); }},
      {"CONTOUR(u) LOG", [](Plot& p, PlotBase&) { EXPECT_EQ(p.logaxes, 4); }},
      {"CONTOUR(u) LOG(5)",
       [](Plot& p, PlotBase&) {
         // logaxes holds one bit per axis: loglog gives 7, all three bits, and LogLinLog gives 1 +
         // 4 = 5, with the middle axis linear. LOG alone sets just the 4, and its optional number
         // goes to loglimit without changing the axes.
         EXPECT_EQ(p.logaxes, 4);
         EXPECT_EQ(p.loglimit, 5);
       }},
      {"CONTOUR(u) CONTOURS = 20 FIELDLINES = 7 PENWIDTH = 3 FONT = 2",
       [](Plot& p, PlotBase&) {
         EXPECT_EQ(p.contours, 20);
         EXPECT_EQ(p.fieldlines, 7);
         EXPECT_EQ(p.penwidth, 3);
         EXPECT_EQ(p.font, 2);
       }},
      {"CONTOUR(u) FLUX_SPACING = 4", [](Plot& p, PlotBase&) { EXPECT_EQ(p.fluxspacing, 4); }},
      {"CONTOUR(u) FLUX_SPACING = OFF", [](Plot& p, PlotBase&) { EXPECT_EQ(p.fluxspacing, 0); }},
      {"CONTOUR(u) LEVELS = 0.1, 0.2, 0.5",
       [](Plot& p, PlotBase&) {
         ASSERT_EQ(p.levels.size(), 3);
         EXPECT_EQ(p.levels[3], 0.5);
       }},
      {"CONTOUR(u) POINTS = 30", [](Plot&, PlotBase& b) { EXPECT_EQ(b.npointx, 30); }},
      {"CONTOUR(u) POINTS = (30, 40)",
       [](Plot&, PlotBase& b) {
         EXPECT_EQ(b.npointx, 30);
         EXPECT_EQ(b.npointy, 40);
       }},
      {"CONTOUR(u) RANGE(0, 1)",
       [](Plot& p, PlotBase&) {
         ASSERT_NE(p.rangemax, nullptr);
         // A plain RANGE stores its limits but leaves fixedrange at 0; only the FIXED form in the
         // next case sets it. The limits are kept as trees, so a null pointer means that no range
         // was given.
         EXPECT_EQ(p.fixedrange, 0);
       }},
      {"CONTOUR(u) FIXED RANGE = (0, 1)",
       [](Plot& p, PlotBase&) {
         ASSERT_NE(p.rangemin, nullptr);
         EXPECT_EQ(p.fixedrange, 1);
       }},
      {"CONTOUR(u)", [](Plot& p, PlotBase&) {
         EXPECT_EQ(p.rangemin, nullptr);
         EXPECT_EQ(p.fixedrange, 0);
         // The default flux spacing is 1, so the cases above with 4 and OFF each show a real
         // change.
         EXPECT_EQ(p.fluxspacing, 1);
       }},
      {"CONTOUR(u) ZOOM", [](Plot&, PlotBase& b) {
         EXPECT_EQ(b.zoomed, 1);
         // ZOOM without a window sets zoomfit and still keeps the full grid. Once a window is
         // given, as in the next case, fullgrid drops to 0.
         EXPECT_EQ(b.zoomfit, 1);
         EXPECT_EQ(b.fullgrid, 1);
       }},
      {"CONTOUR(u) ZOOM(0, 0, 0.5)", [](Plot& p, PlotBase& b) {
         EXPECT_EQ(b.zoomed, 1);
         EXPECT_EQ(b.fullgrid, 0);
         ASSERT_NE(b.zdytree, nullptr);
         // With three numbers the third serves for both directions, so the y size is 0.5 although
         // no fourth number was written. With four numbers, as in the next case, the last one is
         // the y size.
         EXPECT_EQ(b.zdytree->val, 0.5);
         // The names are counted from 1, so names[names.length()] is the last one. The qualifier's
         // own text is added there, behind the plot's title.
         EXPECT_STREQ(p.names[p.names.length()].c_str(), "ZOOM(0, 0, 0.5)");
       }},
      {"CONTOUR(u) ZOOM(0, 0, 1, 2)", [](Plot&, PlotBase& b) {
         ASSERT_NE(b.zdytree, nullptr);
         EXPECT_EQ(b.zdytree->val, 2);
       }},
      {"CONTOUR(u) FRAME(0, 0, 1, 2)", [](Plot&, PlotBase& b) {
         EXPECT_EQ(b.framed, 1);
         EXPECT_EQ(b.framebox.y1, 2);
         // A 2-D frame says nothing about z, so that direction is left open with limits of plus
         // and minus 1e300.
         EXPECT_EQ(b.framebox.z0, -1e300);
         EXPECT_EQ(b.framebox.z1, 1e300);
       }},
      {"SURFACE(u) VIEWANGLE(30, 45)", [](Plot& p, PlotBase&) {
         // The expected angles come from a ViewPoint set directly with the same numbers, so the
         // test checks how the script's values are passed on and does not repeat the conversion.
         // Two numbers leave the distance factor at 3; the case with VIEWANGLE(5, 30, 45) reads
         // the first of three as the distance.
         ViewPoint v;
         v.set_view(3, 30, 45);
         EXPECT_EQ(p.view->tilt, v.tilt);
         EXPECT_EQ(p.view->azimuth, v.azimuth);
         EXPECT_EQ(p.view->distance_factor, 3);
       }},
      {"SURFACE(u) VIEWPOINT(1, 2, 30)", [](Plot& p, PlotBase&) {
         ViewPoint v;
         v.set_eye_elevation(1, 2, 30);
         EXPECT_EQ(p.view->mode, v.mode);
         EXPECT_EQ(p.view->tilt, v.tilt);
         EXPECT_EQ(p.view->eye_y, 2);
       }},
      {"SURFACE(u) VIEWANGLE(5, 30, 45)",
       [](Plot& p, PlotBase&) { EXPECT_EQ(p.view->distance_factor, 5); }},
      {"CONTOUR(u) EXPORT", [](Plot& p, PlotBase&) { EXPECT_EQ(p.export_, 1); }},
      {"CONTOUR(u) EXPORT(50)", [](Plot& p, PlotBase&) {
         // A single count applies to both directions. PRINT in the next case fills the same fields
         // as EXPORT, and there the two counts may differ.
         EXPECT_EQ(p.pointsx, 50);
         EXPECT_EQ(p.pointsy, 50);
       }},
      {"CONTOUR(u) PRINT(50, 60)", [](Plot& p, PlotBase&) {
         EXPECT_EQ(p.export_, 1);
         EXPECT_EQ(p.pointsy, 60);
       }},
      {"CONTOUR(u) PRINTONLY", [](Plot& p, PlotBase&) {
         EXPECT_EQ(p.export_, 1);
         EXPECT_EQ(p.exportonly, 1);
       }},
      {"CONTOUR(u) EXPORT FILE='u.txt' FORMAT '#x#b#1'", [](Plot& p, PlotBase&) {
         EXPECT_STREQ(p.userfile.c_str(), "u.txt");
         EXPECT_STREQ(p.format.c_str(), "#x#b#1");
         // hasformat records that a FORMAT was given, apart from the text itself. FILE follows
         // EXPORT here because a CONTOUR without an export refuses it, while CDF in the next case
         // is an export already and takes FILE directly.
         EXPECT_EQ(p.hasformat, 1);
       }},
      {"CDF(u) FILE='u.cdf'", [](Plot& p, PlotBase&) { EXPECT_STREQ(p.userfile.c_str(), "u.cdf"); }},
      {"CONTOUR(u) AS 'the field'",
       [](Plot& p, PlotBase&) { EXPECT_STREQ(p.names[1].c_str(), "the field"); }},
      {"CONTOUR(u) ON x = 0.5", [](Plot&, PlotBase& b) {
         EXPECT_EQ(b.oncutplane, 1);
         EXPECT_NE(b.cutplanetree, nullptr);
         EXPECT_EQ(b.fullgrid, 0);
       }},
      {"CONTOUR(u) ON GRID(x, y + u)", [](Plot&, PlotBase& b) {
         EXPECT_NE(b.gonxtree, nullptr);
         EXPECT_NE(b.gonytree, nullptr);
         // ON GRID with two coordinates fills the x and y trees and leaves the z tree null, which
         // tells it apart from a grid of three coordinates.
         EXPECT_EQ(b.gonztree, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plots);
    TearDown();
    SetUp();
    parse_ok(steady(std::string("PLOTS ") + c.plots));
    ASSERT_GE(pd().plots.count, 1);
    // The check receives the domain by reference, so a null pointer has to stop the test before it
    // is dereferenced.
    ASSERT_NE(plot(1)->plotbase, nullptr);
    c.check(*plot(1), *plot(1)->plotbase);
  }
}

// EXPORT ONLY: critical times once each, the plot's export times as given
TEST_F(PlotActions, ExportOnlyTimes) {
  // The repeated and unordered times show the two ways of keeping them. The problem's critical
  // times are sorted without duplicates, giving 1, 2, while the plot's own list stays 2, 1, 2, so
  // its third entry is still 2.
  parse_ok(steady("PLOTS CONTOUR(u) EXPORT ONLY(2, 1, 2)"));
  ASSERT_EQ(pd().critical_times.size(), 2);
  EXPECT_EQ(pd().critical_times[1], 1);
  EXPECT_EQ(pd().critical_times[2], 2);
  ASSERT_EQ(plot(1)->listvalues.size(), 3);
  EXPECT_EQ(plot(1)->listvalues[3], 2);
}

// Equal requests share one plot domain; differing ones keep their own
TEST_F(PlotActions, EqualRequestsShareTheirDomain) {
  parse_ok(steady("PLOTS CONTOUR(u) CONTOUR(u*2) CONTOUR(u) POINTS = 30 CONTOUR(u) ZOOM(0,0,1) "
                  "CONTOUR(u+1) ZOOM(0,0,1)"));
  EXPECT_EQ(plot(1)->plotbase, plot(2)->plotbase);
  EXPECT_NE(plot(1)->plotbase, plot(3)->plotbase);
  EXPECT_NE(plot(1)->plotbase, plot(4)->plotbase);
  EXPECT_EQ(plot(4)->plotbase, plot(5)->plotbase) << "equal zoom windows";
  // Five plots end with three domains: plots 1 and 2 share the default one, plot 3 has its own
  // because of POINTS = 30, and plots 4 and 5 share the zoomed one. The plotted expression plays
  // no part in the comparison.
  EXPECT_EQ(pd().plot_bases.count, 3);
}

// Context errors of the commands and qualifiers, with their places
TEST_F(PlotActions, ContextErrors) {
  const ErrorCase cases[] = {
      {"COORDINATES CARTESIAN2\nVARIABLES u\nPLOTS CONTOUR(u) LOGXY\nEND", "Illegal Name LOGXY", 3,
       18},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nPLOTS CONTOUR(u) FILE='u.txt'\nEND",
       "No EXPORT has been specified", 3, 22},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nPLOTS CONTOUR(u) PAINTREGIONS\nEND",
       "Illegal Name PAINTREGIONS", 3, 18},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nPLOTS CONTOUR(u) BMP(20)\nEND", "Illegal Name BMP",
       3, 18},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nPLOTS CONTOUR(u) COLOURS = 3\nEND",
       "Illegal Name COLOURS", 3, 18},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nPLOTS CONTOUR(u) PENWIDTH = ON\nEND",
       "Illegal Name PENWIDTH", 3, 18},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nPLOTS ELEVATION(u)\nEND",
       "ELEVATION has no path definition", 3, 7},
      {"COORDINATES CARTESIAN3\nVARIABLES u\nPLOTS CONTOUR(u)\nEND", "2D Localization Required", 3,
       15},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nPLOTS VTK()\nEND", "Unrecognized plot control", 3, 7},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nPLOTS GLCONTOUR(grad(u))\nEND",
       "Illegal Expression for GLContour", 3, 17},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nPLOTS CONTOUR(vector(u, u, u))\nEND",
       "Scalar or two-component Vector Argument Required", 3, 15},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nPLOTS CONTOUR(u) ON LAYER 1\nEND",
       "Illegal PLOT Qualifier", 3, 27},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nPLOTS CONTOUR(u) ON 'top'\nEND", "Unknown Name: top", 3,
       21},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nPLOTS CONTOUR(u) ON REGION 'left'\nEND",
       "Unknown REGION name.", 3, 28},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nPLOTS CONTOUR(u) ON REGION 2\nEND",
       "Bad REGION number.", 3, 28},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nPLOTS HISTORY(u)\nEND",
       "Problem is neither time dependent nor staged.", 3, 7},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nTIME 0 TO 1\nPLOTS CONTOUR(u)\nEND",
       "No Plot Time Specified", 4, 15},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nTIME 0 TO 1\nPLOTS FOR CYCLE = 5 10 CONTOUR(u)\nEND",
       "Mixed Plot Time Forms", 4, 21},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nTIME 0 TO 1\nPLOTS FOR STEP = 5 CONTOUR(u)\nEND",
       "Illegal name STEP", 4, 11},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nTIME 0 TO 1\nPLOTS FOR TIME = 0 BY 0 TO 1 "
       "CONTOUR(u)\nEND",
       "ZERO time interval", 4, 23},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nTIME 0 TO 1\nPLOTS FOR TIME = 0 BY -0.5 TO 1 "
       "CONTOUR(u)\nEND",
       "NEGATIVE time interval", 4, 23},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nTIME 0 TO 1\nPLOTS FOR CYCLE = 5 BY 1 TO 9 "
       "CONTOUR(u)\nEND",
       "Mixed Plot Time Forms", 4, 29},
  };
  expect_errors(cases);
}

// Counts no run could use are refused at their values: a plot-time list
// past its bound (also when the step is lost in the times' rounding, so that
// the laying could not end) and point counts past theirs or not numbers.
TEST_F(PlotActions, CountsBeyondAnyRunAreRefused) {
  // The second case cannot advance: near 1e16 neighbouring doubles are 2 apart, so adding 0.1
  // gives 1e16 again and the end is never reached. The count therefore has to be judged before or
  // during the laying, not by waiting for the end. A huge negative POINTS value gets the same
  // message, placed at the number itself.
  const ErrorCase cases[] = {
      {"COORDINATES CARTESIAN2\nVARIABLES u\nTIME 0 TO 1\nPLOTS FOR t = 0.1 BY 0.1 TO 2147483648 "
       "CONTOUR(u)\nEND",
       "Too many plot times (at most 1000000 in one list)", 4, 29},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nTIME 0 TO 1\nPLOTS FOR t = 1e16 BY 0.1 TO 1.0000000000000002e16 "
       "CONTOUR(u)\nEND",
       "Too many plot times (at most 1000000 in one list)", 4, 30},
      {"COORDINATES CARTESIAN1\nVARIABLES u\nPLOTS ELEVATION(u) FROM (0) TO (1) POINTS = 1e9\nEND",
       "Too many POINTS (at most 1000000 along an axis)", 3, 45},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nPLOTS TABLE(u) POINTS = 1e37\nEND",
       "Too many POINTS (at most 1000000 along an axis)", 3, 25},
      {"COORDINATES CARTESIAN2\nVARIABLES u\nPLOTS CONTOUR(u) POINTS = (40, -1e300)\nEND",
       "Too many POINTS (at most 1000000 along an axis)", 3, 32},
  };
  expect_errors(cases);
  // The bounds themselves are accepted.
  TearDown();
  SetUp();
  parse_ok("COORDINATES CARTESIAN2\nVARIABLES u\nTIME 0 TO 1\nPLOTS FOR t = 0 BY 1e-6 TO 1 "
           "TABLE(u) POINTS = 1000000\nEND");
  // A million steps of 1e-6 lead from 0 to 1, and the start is stored as well, hence 1000001
  // entries. An off-by-one change in the limit check would show here.
  EXPECT_EQ(pd().plot_times[1].times.size(), 1000001);
  EXPECT_EQ(plot(1)->plotbase->npointx, 1000000);
}

// The plot schedule of each time form
TEST_F(PlotActions, PlotTimesOfEachForm) {
  // A CYCLE selector sets every and lays no times; the TIME forms do the opposite. 0 BY 0.3 TO 1
  // lays 0, 0.3, 0.6 and 0.9 and then adds the end 1, while 0 BY 0.25 TO 1 reaches 1 by itself and
  // must not hold it twice. A start past the end, 2 BY 0.25 TO 1, keeps just the two given values.
  struct Case {
    const char* selector;
    int every;
    std::vector<double> times;
  } cases[] = {
      {"FOR CYCLE = 5", 5, {}},
      {"FOR TIME = 0.5", 0, {0.5}},
      {"FOR T = 0.5 0.7, 0.9", 0, {0.5, 0.7, 0.9}},
      {"FOR TIME = 0 BY 0.3 TO 1", 0, {0, 0.3, 0.3 + 0.3, 0.3 + 0.3 + 0.3, 1}},
      {"FOR TIME = 0 BY 0.25 TO 1", 0, {0, 0.25, 0.5, 0.75, 1}},
      {"FOR TIME = 2 BY 0.25 TO 1", 0, {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    TearDown();
    SetUp();
    // One plot and one export follow the same selector, so the schedule must file number 1 under
    // plots and number 2 under exports.
    parse_ok(std::string("COORDINATES CARTESIAN2\nVARIABLES u\nTIME 0 TO 3\nPLOTS ") + c.selector +
             " CONTOUR(u) TABLE(u)\nEND");
    ASSERT_EQ(pd().plot_times.count, 1);
    const PlotTime& t = pd().plot_times[1];
    EXPECT_EQ(t.every, c.every);
    ASSERT_EQ(t.times.size(), static_cast<int32_t>(c.times.size()));
    // The expected vector counts from 0 and the schedule's list from 1, hence i + 1. The tolerance
    // allows for rounding in the repeated addition of the step.
    for (size_t i = 0; i < c.times.size(); ++i) EXPECT_NEAR(t.times[i + 1], c.times[i], 1e-12) << i;
    ASSERT_EQ(t.plots.size(), 1);
    EXPECT_EQ(t.plots[1], 1);
    ASSERT_EQ(t.exports.size(), 1);
    EXPECT_EQ(t.exports[1], 2);
    EXPECT_EQ(t.monitors, 0);
  }
  TearDown();
  SetUp();
  // Each section opens its own schedule record, the first marked as monitors and the second not.
  // The cycle form has no times, so the latest plot time comes from the 2.5 of the PLOTS section.
  parse_ok("COORDINATES CARTESIAN2\nVARIABLES u\nTIME 0 TO 3\nMONITORS FOR CYCLE = 2 CONTOUR(u)\n"
           "PLOTS FOR TIME = 2.5 CONTOUR(u)\nEND");
  EXPECT_EQ(pd().plot_times[1].monitors, 1);
  EXPECT_EQ(plot(1)->monitor, 1);
  EXPECT_EQ(pd().monitor_list.size(), 1);
  EXPECT_EQ(pd().plot_times[2].monitors, 0);
  EXPECT_EQ(pd().latest_plot_time, 2.5);
}

// Histories: type, axis title, lists, window, data shape, report lines
TEST_F(PlotActions, HistoriesAndReports) {
  parse_ok("COORDINATES CARTESIAN2\nVARIABLES u\nTIME 0 TO 3\nHISTORIES HISTORY(u, u*2) WINDOW = "
           "0.5 START = 0.1 REPORT(u) REPORT u AS 'value' REPORT('note')\nEND");
  // The three REPORT clauses belong to the HISTORY before them and make no plots of their own, so
  // the count stays 1.
  ASSERT_EQ(pd().plots.count, 1);
  auto* h = dynamic_cast<HistoryPlot*>(plot(1));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->sampling, 'T');
  EXPECT_STREQ(h->axistitle.c_str(), "Time");
  EXPECT_EQ(h->window, 0.5);
  EXPECT_EQ(h->rangestart, 0.1);
  EXPECT_EQ(h->style->curve_kind, 5);
  EXPECT_EQ(h->modelayout, 0);
  // One row per function, so HISTORY(u, u*2) gives two rows. Without modes or AT points each row
  // holds a single value.
  ASSERT_EQ(h->samples.size(), 2);
  EXPECT_EQ(h->samples[1].size(), 1);
  EXPECT_EQ(pd().history_list.size(), 1);
  ASSERT_EQ(pd().plot_times.count, 1) << "HISTORIES opens a record at the end time";
  EXPECT_EQ(pd().plot_times[1].times[1], 3);
  ASSERT_EQ(h->reportnames.length(), 3);
  EXPECT_STREQ(h->reportnames[1].c_str(), "u") << "REPORT(u) loses its parentheses";
  EXPECT_STREQ(h->reportnames[2].c_str(), "value");
  EXPECT_STREQ(h->reportnames[3].c_str(), "note");
  // A report of an expression has one entry in its list, while a plain text such as 'note' has a
  // name and an empty list. The two arrays keep the same index, so the text still takes up place
  // 3.
  EXPECT_EQ(h->reportlists[1].size(), 1);
  EXPECT_EQ(h->reportlists[3].size(), 0);

  TearDown();
  SetUp();
  // The same HISTORY command in a staged problem without TIME samples by stage: the type, the axis
  // title and the list it enters all change with the problem, not with the command.
  parse_ok("COORDINATES CARTESIAN2\nSELECT STAGES = 3\nVARIABLES u\nPLOTS HISTORY(u)\nEND");
  auto* s = dynamic_cast<HistoryPlot*>(plot(1));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->sampling, 'S');
  EXPECT_STREQ(s->axistitle.c_str(), "Stage");
  EXPECT_EQ(pd().stage_history_list.size(), 1);
}

// Eigenvalue problems: every plot but the summary page is made per mode
TEST_F(PlotActions, ModesReplicatePlotsAndLayOutHistories) {
  parse_ok(steady("SELECT MODES = 4\nPLOTS CONTOUR(u) SUMMARY CDF(u)"));
  // Four contours, one summary and four CDF exports make nine. Numbers run through all modes of
  // one command before the next command starts, so the summary is plot 5 and the CDF plots are 6
  // to 9.
  ASSERT_EQ(pd().plots.count, 9);
  for (int m = 1; m <= 4; ++m) {
    EXPECT_EQ(plot(m)->kind, 6);
    EXPECT_EQ(plot(m)->mode, m);
  }
  // The copies for later modes point back to the plot of mode 1 through source.
  EXPECT_EQ(plot(2)->source, plot(1));
  EXPECT_EQ(plot(5)->kind, 11);
  EXPECT_EQ(pd().summary_plot, plot(5));
  EXPECT_EQ(pd().plot_numbers.size(), 4) << "the summary page is not listed";
  EXPECT_EQ(pd().export_list.size(), 4);

  TearDown();
  SetUp();
  parse_ok(steady("SELECT MODES = 3 STAGES = 2\nPLOTS HISTORY(u, u*2)"));
  auto* h = static_cast<HistoryPlot*>(plot(1));
  // A history is not copied per mode; the modes become its inner dimension instead. Two functions
  // and three modes give layout 2, with two rows of three values.
  EXPECT_EQ(h->modelayout, 2);
  ASSERT_EQ(h->samples.size(), 2);
  EXPECT_EQ(h->samples[1].size(), 3);
}

namespace {

// Values laid out as the grammar hands them to an action, for the forms
// whose point values come from actions built elsewhere.
struct Values {
  // Entry 0 is the first symbol of the production and the rest follow in order. For a path, v[1]
  // is FROM, v[2] the start point, v[3] TO and v[4] the end point; entries that a test leaves
  // alone keep their constructed state.
  PDEParserValue v[10];
  PDEParserValue* args() { return v; }
};

TextLoc at_column(int column) {
  TextLoc where;
  where.start_line = where.end_line = 3;
  where.start_column = where.end_column = column;
  return where;
}

}  // namespace

// FROM ... TO on an ELEVATION, and the ON/FROM exclusion
TEST_F(PlotActions, ElevationPathsAndTheOnExclusion) {
  // No script runs here, so the test sets the problem and parser state that the actions read. The
  // calls then follow the grammar's order: elevation() opens the plot and its domain,
  // elevation_path() fills the domain and plot_done() completes the plot.
  pd().dimensions = 2;
  data_->plot_list_kind = 2;
  Values head;
  head.v[0].where = at_column(7);
  parser_->elevation(head.args());
  Values path;
  path.v[1].where = at_column(20);
  path.v[2].tree = new Tree(DPoint3{0, 0, 0});
  path.v[4].tree = new Tree(DPoint3{1, 0, 0});
  parser_->elevation_path(path.args());
  PlotBase* b = data_->cur_plotbase;
  EXPECT_EQ(b->fromto, 1);
  EXPECT_NE(b->fromtree, nullptr);
  EXPECT_EQ(path.v[2].tree, nullptr) << "the domain took the tree";
  Values done;
  parser_->plot_done(done.args());
  EXPECT_EQ(plot(1)->kind, 1);
  EXPECT_EQ(plot(1)->style->curve_kind, 5);

  // A domain already restricted to regions refuses a path, at FROM.
  parser_->elevation(head.args());
  // The region is entered by hand, in place of an ON clause. The path action must then refuse and
  // report the column of FROM, 30, not that of the command, 7.
  data_->cur_plotbase->OnRegion.push(1);
  Values again;
  again.v[1].where = at_column(30);
  again.v[2].tree = new Tree(DPoint3{0, 0, 0});
  again.v[4].tree = new Tree(DPoint3{1, 1, 0});
  ScriptError e = capture([&] { parser_->elevation_path(again.args()); });
  EXPECT_EQ(e.message, "FROM and ON are mutually exclusive");
  EXPECT_EQ(e.start_column, 30);
  // The refused path leaves both trees with the caller, unlike the accepted one above, where the
  // domain took them and the pointer became null. The test therefore has to free them itself.
  Free_Tree(again.v[2].tree);
  Free_Tree(again.v[4].tree);
}

// AT points and the mode layouts of histories
TEST_F(PlotActions, HistoryAtPointsAndModeLayouts) {
  pd().time_dependent = 1;
  pd().modes = 3;
  data_->plot_list_kind = 2;
  // In a time-dependent problem a plot needs a schedule record to attach to. A script gets it from
  // its FOR clause or its HISTORIES section; here it is opened by hand before the first history.
  data_->new_plottime();
  // Builds one history through the actions in grammar order: the first function, further functions
  // from number 2 on, the AT points, then the end. It returns the error of the last step, since
  // the combination of modes, functions and points can be judged only when all of them are known.
  auto history = [&](int functions, int points) {
    Values first;
    first.v[0].ch = 'X';
    first.v[0].where = at_column(7);
    first.v[2].tree = new Tree(1.0);
    parser_->history_first(first.args());
    for (int f = 2; f <= functions; ++f) {
      Values next;
      next.v[2].tree = new Tree(double(f));
      parser_->history_next(next.args());
    }
    for (int k = 1; k <= points; ++k) {
      Values at;
      at.v[1].tree = new Tree(DPoint3{double(k), 0, 0});
      parser_->history_at(at.args());
    }
    Values done;
    return capture([&] { parser_->history_done(done.args()); });
  };
  // One function, two points and three modes: with a single function, the modes take its place as
  // rows, so there are three rows of two points each and the layout is 1.
  ScriptError ok = history(1, 2);
  EXPECT_FALSE(ok.raised) << ok.message;
  auto* h = static_cast<HistoryPlot*>(data_->cur_plot);
  EXPECT_EQ(h->sampling, 'T');
  EXPECT_EQ(h->modelayout, 1);
  EXPECT_EQ(h->atpoints.size(), 2);
  EXPECT_EQ(h->atnames.length(), 2);
  ASSERT_EQ(h->samples.size(), 3) << "the modes along the functions";
  EXPECT_EQ(h->samples[1].size(), 2);

  // Three modes, two functions and an AT point would need three dimensions, but the samples have
  // only rows and columns, so history_done() refuses the plot.
  ScriptError e = history(2, 1);
  EXPECT_EQ(e.message,
            "Plot is too complex.\nEither Modes, Functions and ATs must have one or zero selections.");
}

// Histories that continue across stages keep curve and point numbers in one
// byte each: more than 255 is refused while parsing
TEST_F(PlotActions, StagedHistoriesAreLimitedTo255PointsPerCurve) {
  pd().stages = 2;
  data_->plot_list_kind = 2;
  // The two sides of the limit: 255 is the largest number that fits in one byte, and 256 is the
  // first that is refused.
  for (int points : {255, 256}) {
    SCOPED_TRACE(points);
    Values first;
    first.v[0].ch = 'S';
    first.v[0].where = at_column(7);
    first.v[2].tree = new Tree(1.0);
    parser_->history_first(first.args());
    for (int k = 1; k <= points; ++k) {
      Values at;
      at.v[1].tree = new Tree(DPoint3{double(k), 0, 0});
      parser_->history_at(at.args());
    }
    Values done;
    ScriptError e = capture([&] { parser_->history_done(done.args()); });
    if (points == 255) {
      EXPECT_FALSE(e.raised) << e.message;
    } else {
      EXPECT_EQ(e.category, RTException::stop_parse);
      EXPECT_EQ(e.message,
                "Too many curves or AT points in a HISTORY of a staged problem (at most 255 each)");
      // The error is placed at the HISTORY command, whose column 7 was set in first.v[0], not at
      // one of the AT points.
      EXPECT_EQ(e.start_column, 7);
    }
  }
}

// The 2000th plot is refused, after it has been listed; exports do not count
TEST_F(PlotActions, TooManyPlotPanes) {
  data_->plot_list_kind = 2;
  // Of the 2001 plots listed in this test, 1999 contours and one export pass; the last contour is
  // the 2000th pane and raises the error. It is in the list by then, so the count is 1999 + 1 + 1
  // = 2001.
  for (int i = 1; i <= 1999; ++i) data_->list_plot(new ContourPlot(6, problem_->handle), TextLoc());
  data_->list_plot(new DataExport(15, problem_->handle), TextLoc());
  ScriptError e =
      capture([&] { data_->list_plot(new ContourPlot(6, problem_->handle), at_column(9)); });
  EXPECT_EQ(e.message, "Too many plot panes.\nTry using non-GUI version Kestrix8n.");
  EXPECT_EQ(pd().plots.count, 2001) << "listed before the message";
}

// Plot numbers are 16-bit: the first plot, history or export past 32767 is
// refused at its own command (the number once wrapped to a negative index)
TEST_F(PlotActions, TooManyPlotsAndHistories) {
  data_->plot_list_kind = 2;
  // Exports fill the list because they are not counted as panes; contours would meet the pane
  // limit at 2000 long before. The 32768th entry is then a history, which shows that the limit
  // holds for all kinds together.
  for (int i = 1; i <= 32767; ++i) data_->list_plot(new DataExport(15, problem_->handle), TextLoc());
  EXPECT_EQ(data_->problem()->plots.plot(32767)->plotindex, 32767);
  ScriptError e = capture(
      [&] { data_->list_history(new HistoryPlot(10, problem_->handle), at_column(9)); });
  EXPECT_EQ(e.category, RTException::stop_parse);
  EXPECT_EQ(e.message, "Too many plots, histories and exports (at most 32767 in one script)");
  EXPECT_EQ(e.start_column, 9);
}

// SELECT VIEWPOINT and VIEWANGLE set the problem's default view
TEST_F(PlotActions, SelectViewsSetTheDefaultView) {
  parse_ok(steady("SELECT VIEWANGLE(4, 20, 60)\nPLOTS CONTOUR(u)"));
  ASSERT_NE(pd().default_view, nullptr);
  EXPECT_EQ(pd().default_view->distance_factor, 4);
  ViewPoint v;
  v.set_view(4, 20, 60);
  EXPECT_EQ(pd().default_view->azimuth, v.azimuth);
}

// VS with an ARRAY value: the abscissa of the plot; scalars change nothing
TEST_F(PlotActions, VersusArraysGiveTheAbscissa) {
  // The ELEVATION has neither FROM nor ON and would be refused for having no path; the ARRAY after
  // VS takes that role and supplies the grid. The second plot uses VS with the scalar x, which
  // must leave its domain and its flag unchanged.
  parse_ok(steady("DEFINITIONS xs = ARRAY(0, 0.5, 1)\nPLOTS ELEVATION(xs*2) VS xs "
                  "CONTOUR(u) VS x"));
  Plot* e = plot(1);
  EXPECT_EQ(e->versusarray, 1);
  ASSERT_NE(e->plotbase, nullptr);
  EXPECT_EQ(e->plotbase->arraygrid, 1);
  EXPECT_NE(e->plotbase->xtree, nullptr);
  EXPECT_STREQ(e->plotbase->axlabel.c_str(), "xs");
  EXPECT_EQ(plot(2)->versusarray, 0);
  EXPECT_EQ(plot(2)->plotbase->xtree, nullptr);

  TearDown();
  SetUp();
  ScriptError err = parse(steady("DEFINITIONS xs = ARRAY(0, 0.5, 1)\nPLOTS ELEVATION(xs) VS xs VS "
                                 "xs VS xs"));
  EXPECT_EQ(err.message, "Too many VS clauses");
}

// ON REGION and ON 'name' against the regions of the script's BOUNDARIES:
// the zoom box is the region's box, which PLOTS and MONITORS compute (it
// was once all zero)
TEST_F(PlotActions, OnSelectorsFindRegionsAndPaths) {
  const std::string boundaries =
      "BOUNDARIES\n"
      "  REGION 1 START(0,0) LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE\n"
      "  REGION 'right' START(2,0) LINE TO (5,0) TO (5,1) TO (2,1) TO CLOSE\n";
  for (const char* section : {"PLOTS", "MONITORS"}) {
    TearDown();
    SetUp();
    parse_ok(steady(boundaries + section +
                    " CONTOUR(u) ON REGION 2 CONTOUR(u) ON 'right' CONTOUR(u) ON REGION 'right', 1"));
    PlotBase* b1 = plot(1)->plotbase;
    ASSERT_EQ(b1->OnRegion.size(), 1);
    EXPECT_EQ(b1->OnRegion[1], 2);
    // The edges' box, widened by 0.001 of its extent on each side.
    const double want[6] = {2 - 0.003, -0.001, 0, 5 + 0.003, 1.001, 0};
    // Region 2 runs from x = 2 to 5 and y = 0 to 1, so the margins are 0.001 * 3 = 0.003 in x and
    // 0.001 in y. In z the extent is zero and so is the margin.
    const double got[6] = {b1->zoombox.x0, b1->zoombox.y0, b1->zoombox.z0,
                           b1->zoombox.x1, b1->zoombox.y1, b1->zoombox.z1};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], want[k], 1e-12) << section << " " << k;
    EXPECT_STREQ(plot(1)->names[2].c_str(), "ON REGION 2");
    // The number and the name lead to the same region, so the two requests count as equal and
    // share one domain. The third plot lists two regions and must have its own.
    EXPECT_EQ(plot(2)->plotbase, b1) << "the same region by name";
    EXPECT_EQ(plot(3)->plotbase->OnRegion.size(), 2);
  }
}

// An array of variables plots as one argument per element variable
TEST_F(PlotActions, VariableArraysExpandToTheirElements) {
  parse_ok("COORDINATES CARTESIAN2\nVARIABLES a = ARRAY[3]\nPLOTS TABLE(a)\nEND");
  Plot* t = plot(1);
  ASSERT_EQ(t->expressions.size(), 3);
  ASSERT_EQ(t->exprnames.length(), 3);
  EXPECT_STREQ(t->exprnames[1].c_str(), "a(1)");
  EXPECT_STREQ(t->exprnames[3].c_str(), "a(3)");
  // The elements' variables are numbered one after another, so the test takes the first index as
  // found and expects first + 1 and first + 2 for the others. It does not depend on where the
  // numbering starts.
  const int32_t first = t->expressions[1]->index;
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(t->expressions[i]->op, TreeOp::varble);
    EXPECT_EQ(t->expressions[i]->index, first + i - 1);
    ASSERT_NE(t->expressions[i]->refname, nullptr);
  }
}

// In 3-D a plane or a surface localises a plot; exports, grids of three
// coordinates and summaries need none
TEST_F(PlotActions, ThreeDimensionalLocalisation) {
  // Only the CONTOUR needs its ON clause here; without one it would be refused in 3-D with "2D
  // Localization Required". GRID(x, y, z) becomes kind 5, whereas three coordinates in a 2-D
  // problem give kind 4.
  parse_ok(steady("PLOTS CONTOUR(u) ON z = 0.5 CDF(u) GRID(x, y, z) SUMMARY",
                  "CARTESIAN3"));
  EXPECT_EQ(pd().plots.count, 4);
  EXPECT_EQ(plot(1)->plotbase->oncutplane, 1);
  EXPECT_EQ(plot(3)->kind, 5) << "GRID of three coordinates outside 2-D";
}

// An edge distance plotted after a path was named measures along that path
TEST_F(PlotActions, EdgeDistanceTakesTheLastPathName) {
  auto* domain = new Domain(problem_->handle, "d");
  pd().domain = domain;
  // The region and its name are added as a pair so that both have index 1, the number the lookup
  // of 'core' has to find.
  domain->regions.add_region(includereg, 0, 0);
  domain->regionnames.push_cstr("core");
  parse_ok(steady("PLOTS CONTOUR(u) ON 'core' TABLE(EDGE_DISTANCE())"));
  const Tree* e = plot(2)->expressions[1];
  ASSERT_EQ(e->op, TreeOp::Edgedistop);
  // The tree's index is the number of a fit record, and that record holds the names of the paths
  // to measure along. The name comes from the ON clause of the previous plot, since
  // EDGE_DISTANCE() itself gives none.
  FitRecord* r = pd().formulas->fits->record(e->index);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->names.length(), 1);
  EXPECT_STREQ(r->names[1].c_str(), "core");
  // The pointer in the problem is cleared before the domain is deleted, so that the later
  // TearDown() cannot reach freed memory.
  pd().domain = nullptr;
  delete domain;
}

// ON SURFACE and ON LAYER in 3-D, with their number and name checks
TEST_F(PlotActions, SurfacesAndLayersIn3D) {
  // Installs a small domain by hand, as these scripts have no BOUNDARIES. Its three surfaces
  // enclose two layers, so SURFACE 4 and LAYER 3 in the error cases below are each one past the
  // end. It has to run after SetUp() and before the parse, which looks names up in it.
  auto setup = [&] {
    auto* domain = new Domain(problem_->handle, "d");
    pd().domain = domain;
    domain->surfaces = 3;
    domain->sheetnames.push_cstr("bottom");
    domain->sheetnames.push_cstr("middle");
    domain->layernames.push_cstr("lower");
    return domain;
  };
  Domain* domain = setup();
  parse_ok(steady("PLOTS CONTOUR(u) ON SURFACE 2 CONTOUR(u) ON SURFACE 'middle' "
                  "CONTOUR(u) ON z = 1 ON LAYER 1 CONTOUR(u) ON 'bottom' CONTOUR(u) ON SURFACE z = 2",
                  "CARTESIAN3"));
  EXPECT_EQ(plot(1)->plotbase->onsurface, 2);
  EXPECT_STREQ(plot(1)->names[2].c_str(), "ON SURFACE 2");
  EXPECT_EQ(plot(2)->plotbase, plot(1)->plotbase) << "the same surface by name";
  ASSERT_EQ(plot(3)->plotbase->OnLayer.size(), 1);
  EXPECT_EQ(plot(4)->plotbase->onsurface, 1);
  EXPECT_EQ(plot(4)->plotbase->pmatrix[1], 1) << "made the flat plane";
  EXPECT_EQ(plot(4)->plotbase->pmatrix[5], 1);
  EXPECT_EQ(plot(5)->plotbase->oncutplane, 1) << "ON SURFACE z = 2 is a cut plane";
  ASSERT_NE(plot(5)->plotbase->cutplanetree, nullptr);
  // The equation z = 2 is kept as the difference of its two sides, a value that is zero on the
  // plane.
  EXPECT_EQ(plot(5)->plotbase->cutplanetree->op, TreeOp::subop);
  pd().domain = nullptr;
  delete domain;

  const ErrorCase cases[] = {
      {"COORDINATES CARTESIAN3\nVARIABLES u\nPLOTS CONTOUR(u) ON SURFACE 4\nEND",
       "Bad SURFACE number.", 3, 29},
      {"COORDINATES CARTESIAN3\nVARIABLES u\nPLOTS CONTOUR(u) ON SURFACE 'top'\nEND",
       "Unknown SURFACE name.", 3, 29},
      {"COORDINATES CARTESIAN3\nVARIABLES u\nPLOTS CONTOUR(u) ON z = 1 ON LAYER 3\nEND",
       "Bad LAYER number.", 3, 36},
      {"COORDINATES CARTESIAN3\nVARIABLES u\nPLOTS CONTOUR(u) ON z = 1 ON LAYER 'upper'\nEND",
       "Unknown LAYER name.", 3, 36},
  };
  // Written out as a loop because each case needs its domain installed between SetUp() and the
  // parse, and taken out again before the next TearDown().
  for (const ErrorCase& c : cases) {
    TearDown();
    SetUp();
    Domain* d = setup();
    ScriptError e = parse(c.script);
    EXPECT_EQ(e.message, c.message) << c.script;
    EXPECT_EQ(e.line, c.line) << c.script;
    EXPECT_EQ(e.start_column, c.column) << c.script;
    pd().domain = nullptr;
    delete d;
  }
}

// HISTORY clauses: VS, WINDOW range, in MONITORS
TEST_F(PlotActions, HistoryClauses) {
  parse_ok("COORDINATES CARTESIAN2\nVARIABLES u\nTIME 0 TO 3\nMONITORS FOR CYCLE = 1 "
           "TIME_HISTORY(u) VS u*2 WINDOW(0, 2)\nEND");
  auto* h = static_cast<HistoryPlot*>(plot(1));
  EXPECT_EQ(h->monitor, 1);
  // VS stores the abscissa's tree in extratree and makes its text the axis title, in place of
  // "Time". WINDOW with two numbers fills the interval, unlike WINDOW = 0.5 in
  // HistoriesAndReports, which sets a length.
  EXPECT_EQ(h->versus, 1);
  EXPECT_NE(h->extratree, nullptr);
  EXPECT_STREQ(h->axistitle.c_str(), "u*2");
  EXPECT_EQ(h->interval[1], 2);
  EXPECT_EQ(pd().plot_times[1].plots[1], 1);
}

// ON 'name' looks for a boundary path first; a name two paths share is refused
TEST_F(PlotActions, OnNameFindsPathsFirst) {
  // A region and a path get the same name, so the order of the search decides the result. With
  // twice set, a second path takes the name too, and the lookup can no longer choose.
  auto setup = [&](bool twice) {
    auto* domain = new Domain(problem_->handle, "d");
    pd().domain = domain;
    domain->regions.add_region(includereg, 0, 0);
    domain->regionnames.push_cstr("outer");
    for (int i = 0; i < (twice ? 2 : 1); ++i) {
      const int32_t n = domain->loops.new_loop();
      domain->loops[n]->name = BString("outer");
    }
    return domain;
  };
  Domain* d = setup(false);
  parse_ok(steady("PLOTS ELEVATION(u) ON 'outer'"));
  // The path wins: onloop holds its number and the region list stays empty, although a region
  // called "outer" exists.
  EXPECT_EQ(plot(1)->plotbase->onloop, 1);
  EXPECT_EQ(plot(1)->plotbase->OnRegion.size(), 0);
  EXPECT_STREQ(data_->path_name.c_str(), "outer") << "the last path named";
  pd().domain = nullptr;
  delete d;

  TearDown();
  SetUp();
  d = setup(true);
  ScriptError e = parse(steady("PLOTS CONTOUR(u) ON 'outer'"));
  EXPECT_EQ(e.message, "Conflicting Boundary Names");
  pd().domain = nullptr;
  delete d;
}

namespace {

// ON x = x0 hands the cut to the analyser: the plane's level-set tree and
// its gradient are kept with the domain; in a 3-D cylinder system ON PHI is
// the plane through the axis and ON R = r is no plane. The cut and its
// normal were once the raw difference and null.
TEST_F(PlotActions, CutPlanesKeepTheirNormal) {
  // The expected gradients are not scaled to unit length: x + 2*y = 1 gives (1, 2, 0). For an
  // angle the larger coefficient is 1: at 30 degrees the plane is z - x*tan(30) = 0, with tan(30)
  // = 0.577, and at 60 degrees it is y - z/tan(60) = 0, with the same 0.577.
  struct Case {
    const char* coords;
    const char* cut;
    double normal[3];  // the gradient's components
  } cases[] = {
      {"CARTESIAN3", "z = 0.5", {0, 0, 1}},
      {"CARTESIAN3", "x + 2*y = 1", {1, 2, 0}},
      {"YCYLINDER3", "PHI = 30 DEGREES", {-0.57735026918962573, 0, 1}},
      {"XCYLINDER3", "PHI = 60 DEGREES", {0, 1, -0.57735026918962573}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    parse_ok(steady(std::string("PLOTS CONTOUR(u) ON ") + c.cut, c.coords));
    PlotBase* b = plot(1)->plotbase;
    ASSERT_EQ(b->oncutplane, 1) << c.cut;
    ASSERT_NE(b->cutplanetree, nullptr) << c.cut;
    ASSERT_NE(b->cutplanenormal, nullptr) << c.cut;
    ASSERT_EQ(b->cutplanenormal->op, TreeOp::vector) << c.cut;
    ExprEvaluator& ev = ExprEvaluator::for_problem(&pd());
    // The normal is a vector tree whose left, right and extra branches are the x, y and z
    // components. Each is an expression of its own, so it is evaluated before it is compared.
    const Tree* parts[3] = {b->cutplanenormal->left, b->cutplanenormal->right,
                            b->cutplanenormal->extra};
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(ev.eval(parts[k]), c.normal[k], 1e-12) << c.coords << " " << c.cut << " " << k;
  }
  TearDown();
  SetUp();
  expect_error(parse(steady("PLOTS CONTOUR(u) ON R = 2", "YCYLINDER3")),
               {"", "Planar face required", 4, 25});
}

}  // namespace
