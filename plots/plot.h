// Plot: one plot or export request of a problem (a line of the script's
// PLOTS, MONITORS or HISTORIES section). The record holds the request's
// kind, qualifier settings, expression trees, names, ranges, sizes and
// links; the kinds derive from it and each overrides do_plot.
//
// Order of calls: a kind's constructor (kind, problem handle) runs
// Plot::Plot and then Plot::Plot_init; the parser fills the fields; the
// problem's PlotList owns the plot and deletes it through the function
// register_plot_records registers.
//
// The drawing, style and view are the drawing subsystem's records, owned
// by the plot and made with it. Built and filled on the job thread.
#pragma once

#include <cstdint>

#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "base/text_loc.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "containers/point_vectors.h"
#include "control/pde_data_fwd.h"
#include "expr/tree_vector.h"
#include "numerics/bounds.h"
#include "numerics/rect.h"

class Evaluator;
class FDrawing;
class PlotBase;
class PlotStyle;
class Tree;
class ViewPoint;

class Plot;

// Behaviour reached from the records: the plots subsystem fills this table
// once at start-up, before other threads run.
struct PlotHooks {
  // The drawing of every picture kind (1-12, 20-22); while it is unset,
  // HookedPlot::do_plot fails with "plotting is not available in this build".
  void (*do_plot)(Plot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2) = nullptr;
  // Constructs the export kinds 13-19 (the data files subsystem registers
  // it); Plot::replicate of an export fails while it is unset.
  Plot* (*make_export)(int32_t kind, ProblemHandle problem) = nullptr;
};

PlotHooks& plot_hooks();

// Registers the destroy functions of Plot and PlotBase, so that the plot
// lists free their entries, and the make and destroy functions of the
// problem's ViewPoint. Call once at start-up.
void register_plot_records();

class Plot {
 public:
  Plot(const Plot&) = delete;
  Plot& operator=(const Plot&) = delete;
  virtual ~Plot();

  // Computes and draws (or writes) the plot; count: this drawing is a new
  // frame of the plot.
  virtual void do_plot(bool count, Evaluator* evaluator, Evaluator* evaluator2) = 0;

  // Stores the problem and the kind and copies the plot settings of the
  // problem's SELECT section (a null handle or problem keeps the defaults),
  // then sets up the style from the problem's colour and font settings and
  // points the drawing at it.
  void Plot_init(int32_t kind, ProblemHandle problem);

  // A new plot of the same kind and problem carrying this plot's settings
  // (trees deep-copied), for eigenmode `mode`; its source is this plot.
  // Not copied: stages, fluxspacing, labelcells, labelnodes, nolines,
  // fieldlines1/2, modelayout, fieldlines, penwidth, font, framecount,
  // plotnumber, exprlists and atnames. The caller owns the result. An
  // unknown kind is an internal error.
  Plot* replicate(uint16_t mode) const;

  // True for the data-export kinds 13-18 (the restart export 19 is not
  // one of them).
  static bool is_data_export(int32_t kind) { return kind >= 13 && kind <= 18; }

  // ---- file names, opening and headers of the plot and data files
  // (plot_files.cpp, target kx_plots: callable from the plots subsystem
  // and above only) ----
  // The quote a text is written in wherever names are quoted (headers,
  // text exports, transfer files): `preferred`, or the other quote when the
  // text holds the preferred one and not the other. The readers end a text
  // at its opening quote and know no escape, so a text holding both kinds
  // keeps `preferred` and its text unchanged (it then reads back split).
  static char quote_for(const char* text, char preferred);
  // The name as a data file carries it: unchanged when it is a plain name
  // (a letter or underscore, then letters, digits and underscores), else
  // quoted by quote_for with the double quote preferred; the text itself is
  // never changed. Built in the calling thread's message buffer: valid
  // until that buffer is used again. Null gives "".
  static const char* quoted_name(const char* name);
  // Builds exportname: the script folder, then the FILE name of the
  // request (an absolute folder replaces the script folder) or the
  // output folder, the problem name and the list number; unless single,
  // the mode, stage or time suffix with sequence number n; then the
  // extension (ext, or the FILE name's). form 1 puts the list number into
  // the extension, form 2 and up after an underscore, form 0 nowhere.
  void print_file_name(const char* ext, bool single, int form, int32_t n);
  // print_file_name(".p", merge or kind 10, 1, n), then opens exportname for
  // appending (frame count above 1 with merge) or writing. On failure
  // "Can't open Export FILE %s\n" goes to the debug file and to the
  // problem's pause, and the result is null. The caller closes the file.
  FILE* get_print_file(int32_t n);
  // "Writing:" and the file's name and extension on the job's status pad;
  // returns the first row, for clear_report. Nothing in the batch program
  // (returns 0).
  int report_filename() const;
  // Drops the status rows report_filename added from row on.
  void clear_report(int row) const;
  // The brace comment that opens a data file (product line, file, title,
  // the output names, the mode, stage or time, and with a FORMAT its
  // column line, width as for print_prototype); nothing when file is null
  // or noheader is set.
  void print_header(FILE* file, int width) const;
  // print_file_name(".tbl", merge, 2, n) and the opening of get_print_file.
  FILE* get_table_file(int32_t n);

  // ---- the FORMAT language of text exports (plot_format.cpp, target
  // kx_plots). "#" and one character form a code: "," a comma, 1..99 value
  // k, I the repeat count as value number, R ... E a group repeated once
  // per value, B tab, N newline, P Q the plot point, X Y Z the problem
  // point, D distance, T time. A value number beyond the values is the
  // script error "Illegal Argument Index" at `location`. ----
  // The column line of a FORMAT: names and, with AT points, their
  // positions; width above 0 counts two columns per value.
  void print_prototype(FILE* file, const BString& fmt, const TextLoc& where, int width);
  // One line of a FORMAT for one point; exterior wraps it in
  // "{ exterior: " ... " }".
  void print_point(FILE* file, const DPoint3& point, const DPoint3& point2, const DVector& values,
                   const BString& fmt, const TextLoc& where, double distance, double time,
                   bool exterior);

  // ---- the common frame of do_plot (plot_frame.cpp, target kx_plots) ----
  // Widens a range record (requested minimum, data minimum, requested
  // maximum, data maximum) to cover the data and to a resolvable width;
  // returns the level count to use. Nothing changes with fixedrange.
  int ranger(double* rangerecord, int count) const;
  // The page "EMPTY PLOT DOMAIN" into the DataList, published.
  void empty_plot(FDrawing& page);
  // The page "ARITHMETIC ERROR" into the current list, published; the
  // drawing debug level becomes 2.
  void plot_crash(FDrawing& page);
  // The picture exports of a counted drawing (EPS, SVG, PNG, JPEG, each
  // when its size is not 0), named by print_file_name("", false, 2,
  // framecount).
  void check_bmp();
  // The graphics-file record of the plot (identity, title, kind, the four
  // display lists) appended to its problem's graphics file; nothing when
  // the run keeps none.
  void write_pgx();

  // ---- set-up, labels and the text exports over plot meshes
  // (plot_setup.cpp, plot_text_exports.cpp, target kx_plots_mesh) ----
  // The first steps of every do_plot: mode, frame count, fits, domain and
  // frame flags, the requested range, the pane and pen width.
  void plot_setup(bool count, Evaluator* evaluator, Evaluator* evaluator2);
  // The header (title, time stamp, version) and footer (status, REPORT and
  // integral lines) areas of the page.
  void plot_labels(bool withreports, Evaluator* evaluator);
  // The grid export of 2-D data over box: count values per node in data
  // (count 2: real and imaginary part), or with vectorflag 2 the two
  // components in vectors. At least two points per axis.
  void print_2dplotx(const DRect2& box, const DVector2& data, int count, const DPoint2Vector& vectors,
                     int vectorflag, Evaluator& evaluator);
  void print_2dplot(const DRect2& box, const DVector2& data, int count, Evaluator& evaluator);
  // The path export: per function its node values along the path mesh,
  // resampled at pointsx positions when that is set (at least two).
  void print_lineout(const DVector2& values, const DVector& plot_integrals);

  // ---- curves, integrals and the contour and elevation drawing
  // (plot_curves.cpp, plot_kinds_2d.cpp, target kx_plots_mesh) ----
  // The integral of the curve through (x(i), y(i)): Simpson's rule on
  // uneven steps, the trapezoid on a last odd interval; 0 below two points.
  static double simpsint(const DVector& x, const DVector& y);
  // One path integral per function of an elevation plot (2 pi r weights in
  // the axisymmetric systems with surfaceintegral).
  void integrate_1dplot(DVector& plot_integrals, const DVector2& values);
  // The integral of nodal values over the plot mesh.
  double integrate_2dplot(const DVector& values, const DVector& surface_weights);
  // One point per AT clause appended to points.
  void get_atpoints(Evaluator& evaluator);
  // Drops the log bits of the first `dimensions` axes whose minimum is not
  // positive, with a warning.
  void check_logs(int dimensions, double xmin, double ymin, double zmin);
  // Frames the data list over box (x min, y min, x max, y max) and draws the
  // first set of curves against abscissa; add_line_plot draws more.
  void line_plot(const double* box, const DVector& abscissa, const DVector2& curve_set,
                 const char* xtitle, int position, int scheme, int colors);
  void add_line_plot(const DVector& abscissa, const DVector2& curve_set, int label, int position,
                     int scheme, int offset, int colors);
  void contour_plot(const double* frame, double* rangerecord, const DVector& values, DVector& lv,
                    int n, int second, Evaluator& evaluator);
  void add_contour_plot(const double* frame, double* rangerecord, const DVector& values, DVector& lv,
                        int n);
  void elevation(double* rangerecord, DVector2& curve_set);
  // An ARRAY plot: each expression's array against the domain's abscissa
  // array (or the index), with its DATA blocks when exported.
  void array_plot(double* rangerecord, Evaluator& evaluator);
  void lineout_labeling(PlotBase& domain);

  // ---- history plots and field-line start points (plot_history_kind.cpp,
  // plot_loop_points.cpp, target kx_plots_mesh) ----
  // A HISTORY plot (kind 10 only): the shown samples of every curve and AT
  // point (or mode) against time, stage or its own abscissa, with their
  // DATA blocks when exported; fewer than two shown samples draw nothing.
  void time_plot(double* rangerecord, Evaluator& evaluator);
  // Appends about count field-line start points, spread by arc length or,
  // with fluxspacing, by the flux of curve 1 across boundary loop `loop`
  // of the computational mesh's domain.
  void get_loop_points(int32_t loop, int32_t count, Evaluator& evaluator);

  // ---- the pages of summary, vector and mesh plots (plot_summary.cpp,
  // plot_vector.cpp, plot_grid.cpp, target kx_plots_mesh) ----
  // The REPORT lines of the plot as a text page (and its export).
  void summary_plot(Evaluator& evaluator);
  // Arrows of the sample-grid vectors over box, coloured by magnitude;
  // levels receives the magnitude ticks (count asked for).
  void vector_plot(const DRect2& box, const double* range, const DPoint2Vector& vectors,
                   DVector& levels, int count);
  // The cells of the 2-D plot mesh at the given node positions.
  void mesh_plot(const DRect2& box, const DVector2& positions, const double* xrange,
                 const double* yrange);

  ProblemHandle problem = nullptr;
  int16_t threadindex = 0;
  uint8_t surfacedomain = 0;
  uint8_t fitframe = 0;
  uint8_t acumesh = 0;
  uint8_t stages = 0;
  uint8_t versusarray = 0;
  uint8_t traces = 0;
  uint8_t minmax = 0;
  uint8_t transferversion = 0;
  uint8_t dropout = 0;
  uint8_t fieldlines1 = 0;
  uint8_t fieldlines2 = 0;
  uint8_t fixedrange = 0;
  uint8_t fluxspacing = 1;
  uint8_t hasformat = 0;
  uint8_t dointegrate = 0;
  uint8_t monitor = 0;
  uint8_t labelcells = 0;
  uint8_t labelnodes = 0;
  uint8_t matrixplot = 0;
  uint8_t merge = 0;
  uint8_t noheader = 0;
  uint8_t nolines = 0;
  uint8_t norm = 0;
  uint8_t notags = 0;
  uint8_t notips = 0;
  uint8_t painted = 0;
  uint8_t paintregions = 0;
  uint8_t export_ = 0;  // the export qualifier ("export" is a keyword)
  uint8_t exportonly = 0;
  uint8_t meshview = 0;
  uint8_t versus = 0;
  uint8_t surfaceintegral = 0;
  uint8_t modelayout = 0;
  int16_t loglimit = 0;
  int16_t fieldlines = 0;
  int16_t contours = 0;
  uint16_t pointsx = 0, pointsy = 0, pointsz = 0;
  int16_t plotindex = 0;
  uint16_t mode = 0;
  int16_t listindex = 0;
  uint16_t pane = 0;
  uint16_t penwidth = 0;
  int16_t font = 0;
  uint16_t pngsize = 0, svgsize = 0, jpgsize = 0, emfsize = 0, epssize = 0;
  uint16_t pngpen = 0, svgpen = 0, jpgpen = 0, emfpen = 0, epspen = 0;
  int32_t framecount = 0;
  int32_t plotnumber = 0;
  // What the run log has already said of this plot: the picture formats
  // not written, bit 0 PNG, bit 1 JPEG (the batch program has no bitmap
  // writer), bit 2 EPS, bit 3 SVG (an OpenGL view has no such form); the
  // message pages drawn in its place, bit 4 EMPTY PLOT DOMAIN, bit 5
  // ARITHMETIC ERROR.
  uint8_t bitmapnoted = 0;
  PlotBase* plotbase = nullptr;  // not owned (the problem's domain list)
  FDrawing* drawing = nullptr;   // owned
  int32_t kind = 0;
  PlotStyle* style = nullptr;    // owned
  uint8_t logaxes = 0;           // bit 0 log x, bit 1 log y, bit 2 log z or value
  double plotframe[4] = {0, 0, 0, 0};
  TextLoc location;
  TextLoc formatloc;
  BString exportname;
  BString userfile;
  BString format;
  BString numbertext;
  BStringVector names;
  DVector levels;
  ViewPoint* view = nullptr;     // owned
  // Per record: requested minimum, data minimum, requested maximum, data
  // maximum.
  double range[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
  Tree* rangemin = nullptr;
  Tree* rangemax = nullptr;
  double workrange[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  double workarea[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  BStringVector reportnames;
  TreeVector2 reportforms;   // per REPORT item its analysed forms
  TreeVector2 reportlists;   // per REPORT item its value expressions
  // A REPORT value is evaluated from its analysed form once the analysis
  // has built it (derivatives and vector operators resolved), else from
  // the script's expression.
  const Tree* report_tree(int32_t item, int32_t k) const;
  TreeVector expressions;
  TreeVector2 exprlists;     // per item one analysed formula per region
  BStringVector exprnames;
  TreeVector atpoints;
  BStringVector atnames;
  LVector atindex;  // mesh node numbers: 32-bit
  BString axistitle;
  Tree* extratree = nullptr;
  DVector listvalues;
  DPoint3Vector points;
  NVector fits;
  DVector2 curves;
  DVector integrals;
  DVector scratch;
  Plot* source = nullptr;    // not owned
  LVector2 nodecounts;       // per item and region the node count (-1 not built)
  NVector paramset;
  uint8_t regionalparams = 0;
  DPoint2Vector outline;
  // The value box of the OpenGL kinds; empty (minima 1e300, maxima -1e300)
  // at construction.
  DBounds databox;

 protected:
  // Builds the base part with its defaults; the kind's constructor then
  // runs Plot_init.
  Plot();
};
