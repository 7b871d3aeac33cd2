// PlotBase: a plot domain, where a plot is drawn (regions, layers, surface,
// boundary path, straight path or cut plane, zoom and frame windows, sample
// density, axes), with the plot mesh built for it and the builders' maps
// and work vectors.
//
// Order of calls: the parser makes a domain per plot command
// (`new PlotBase(handle)`, PlotBaseList::push, pbinit), fills the
// qualifier fields, and the domain list owns it from then on. Domains are
// filled on the job thread; later one worker at a time builds a domain's
// plot mesh.
//
// The plot mesh is an owned pointer destroyed through the function the
// plots subsystem registers for PlotMesh (control/owned_part.h).
#pragma once

#include <cstdint>

#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "base/text_loc.h"
#include "containers/bit_vector.h"
#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "containers/pair_vectors.h"
#include "containers/point_vectors.h"
#include "containers/points.h"
#include "control/pde_data_fwd.h"
#include "expr/tree_vector.h"
#include "numerics/bounds.h"
#include "numerics/rect.h"

class CompMesh;
class Drawing;
class CoreMesh;
class Evaluator;
class ExprEvaluator;
class Locator;
class Plot;
class PlotBaseList;
class PlotMesh;
class Tree;

class PlotBase {
 public:
  // A domain of the problem reached through pdelink; all fields zero, null
  // or empty until pbinit.
  explicit PlotBase(ProblemHandle pdelink);
  PlotBase(const PlotBase&) = delete;
  PlotBase& operator=(const PlotBase&) = delete;
  // Deletes the plot mesh and frees the owned trees (cutplanetree and
  // cutplanenormal, xtree, ytree, the ON GRID trees, fromtree, totree); the
  // zoom trees are not owned.
  ~PlotBase();

  // Initialises a freshly pushed domain: npoints sample points along the
  // first axis, whole domain shown, empty zoom box, the script location of
  // the plot command.
  void pbinit(int32_t npoints, uint8_t splittable, const TextLoc& location);

  // The domain the newest domain of `list` (its last entry) is to use: the
  // first earlier domain equal to it in every plotted respect, in which
  // case the newest one is destroyed and the list shortened, or the newest
  // one itself. The caller stores the result in its plot.
  static PlotBase* assign_plotbase(PlotBaseList& list);
  // True when this domain and `other` describe the same plot place (the
  // sharing test of assign_plotbase; `other` is the older domain).
  bool same_domain(const PlotBase& other) const;
  // Clears pvalid of every domain of the list (the mesh may have changed).
  static void invalidate_plotmeshes(PlotBaseList& list);
  // Clears pvalid of every domain drawn ON GRID (it moves with the
  // solution).
  static void invalidate_ongrids(PlotBaseList& list);
  // Fills zoombox from the ZOOM expressions (nothing unless zoomed and not
  // zoomfit), evaluated by `evaluator`; `dimension` is the problem's and
  // `domain_box` the domain's bounding box. In one and two dimensions a
  // window outside the box is the script error "Empty ZOOM Box(X)" or
  // "Empty ZOOM Box(Y)" at zoomloc (the box keeps its computed values).
  void get_zoombox(ExprEvaluator& evaluator, int dimension, const DBounds& domain_box);
  // Sets axlabel and aylabel from the coordinate names (1-based, at least
  // two), or for a cut plane outside 2-D from the plot axes in pmatrix.
  // Paths keep their own labels.
  void fix_labels(int dimension, const BStringVector& coordinate_names);

  // ---- building the plot mesh (defined with the plot mesh, target
  // kx_plots_mesh) ----
  // A new plot mesh (owned by the caller) holding the live entities of
  // source marked in the plot map (all of them with all), renumbered, with
  // refcell and refpos of every copy; pcorners from ccorners.
  PlotMesh* copy_pmesh(CoreMesh& source, bool all);
  // The sample points of a vector plot over mesh (vecpoints, veccells,
  // vxspace, vyspace) and their cells and nodes in the plot map.
  void vector_plot_mesh(PlotMesh& mesh, Evaluator& ev);
  // The cut plane and its in-plane axes from the cut expression; a cut of
  // zero gradient is the script error "ZERO GRADIENT".
  void infer_cutplane(Evaluator& ev);
  // Plot coordinates of a problem point, and the point of the cut plane
  // for plot coordinates (the identity in x and y below 3-D).
  void project(DPoint3& out, const DPoint3& p) const;
  void unproject(DPoint3& out, const DPoint3& p) const;
  void project_corner(double x, double y, double z);
  void project_box(const DRect3& box);
  // One value per plot-mesh node of the per-region expression list, each
  // node evaluated just inside the first plot cell that holds it; the data
  // box's y range widened by them (started afresh unless keep_range).
  // Matrix plots build their own grid. False when nothing was produced.
  bool build_contour_data(DVector& values, DRect2& data_box, const TreeVector& expressions,
                          Evaluator& ev, bool surface_weights, bool keep_range);
  // The plot position of point p of cell for a GRID plot (its x and y
  // coordinate expression lists).
  void gridmap(DPoint3& out, const DPoint3& p, int32_t cell, const TreeVector& xlist,
               const TreeVector& ylist, Evaluator& ev);
  // The regular plot mesh of a matrix plot over its two index axes.
  void build_matrixgrid(CoreMesh& mesh, int32_t rows, int32_t columns, Evaluator& ev);
  // The region plot mesh of a 2-D problem: cell selection, copy, size
  // refinement, linearisation, trimming, material copies.
  void map_2dplot_cells(CoreMesh& mesh, Evaluator& ev);
  void include_cell(CoreMesh& mesh, int32_t cell);
  void include_box(CoreMesh& mesh, Locator* loc, int32_t* corners, const DRect2& box);
  void pmesh_from_cmesh(CoreMesh& mesh, Evaluator& ev);
  void refine_2d_plotmesh(PlotMesh& mesh, double h);
  // ---- cut-plane and surface plot meshes of 3-D problems
  // (plot_cut_mesh.cpp, plot_surface_mesh.cpp; target kx_plots_mesh) ----
  // The cells the cut plane crosses (within the zoomed keep box, growing
  // it until enough cells are found) into the plot maps and meshbox.
  void map_3dcut_cells(CoreMesh& mesh, Evaluator& ev);
  // Cuts every live tetrahedron of mesh by the plane into a new 2-D plot
  // mesh in plot coordinates, which also becomes pmesh; nodes within
  // 0.001 h of the plane are moved onto it first.
  PlotMesh* flatten_3dcut(PlotMesh& mesh, double h);
  // Adds the triangle (n1, n2, n3) of existing nodes, turned to face the
  // plot's viewer: 0 for two equal nodes or a triangle already made, else
  // the cell, negated when n2 and n3 were exchanged.
  int32_t flat_cell(PlotMesh& mesh, int32_t n1, int32_t n2, int32_t n3, int32_t region);
  // The plot mesh of a cut plane: selection, copy, curvature refinement,
  // linearisation, trimming, the cut, its refinement and material copies.
  void pmesh_from_cut(CoreMesh& mesh, Evaluator& ev);
  // Keeps the cells of a 3-D plot mesh that cross the plane (or touch the
  // selected surface faces) and, zoomed, reach into the keep box;
  // compresses the rest away.
  void trim_3d_plotmesh(PlotMesh& mesh, Evaluator& ev);
  // Splits cells larger than size (size > 0) and cells with a leg bulging
  // more than bulge x its length (bulge > 0); at most 10 passes.
  void refine_3d_plotmesh(PlotMesh& mesh, Evaluator& ev, double size, double bulge);
  // The domain faces of the selected extrusion surface (or the side faces
  // over boundary onloop) into plotfaces, the region-layer records beside
  // them into plotregions, the cells touching them into the plot maps.
  void map_3dsurface_cells(CoreMesh& mesh);
  // The selected faces of the tetrahedra of mesh as a 2-D plot mesh.
  PlotMesh* flatten_3dsurface(PlotMesh& mesh);
  void pmesh_from_surface(CoreMesh& mesh, Evaluator& ev);
  // Moves plot nodes off the symmetry axis of coordinate system code.
  void off_axis2(int code);
  // Moves the plot nodes to the ON GRID positions; the zoom and keep boxes
  // follow the nodes that were inside the zoom box.
  void deform_plot_mesh(CoreMesh& mesh, Evaluator& ev);
  // Builds the plot mesh for mesh unless it is valid (or a matrix grid):
  // the zoom and keep boxes, the build by dimension, the ON GRID move, the
  // axis labels and fit box. True when the plot mesh has a node. A failure
  // is written to the debug file and the log and passed on.
  bool validate_plotmesh(CompMesh& mesh, Evaluator& ev);
  // One step of the job's progress gauge.
  void progress_step();

  // ---- contours, field lines, boundary, vectors (plot_contours.cpp) ----
  // The boundary sides of the plot mesh (feature sides in the feature
  // colour, none when it is 255).
  void show_boundary(Drawing& d);
  // Every level's contour with its colour and label ("%d%c" with a
  // positive label number, the level's character with 0, none below 0).
  void show_contours(Drawing& d, const DVector& values, const DVector& levels,
                     DPoint2Vector& options, int label_number, FILE* export_file);
  void show_field(Drawing& d, const DVector& values, const DPoint3Vector& starts, FILE* export_file,
                  Evaluator& ev);
  void paint_contours(Drawing& d, const DVector& values, const DVector& levels, bool painting);
  void merge_paint_contours(Drawing& d, const DVector& values, const DVector& levels, LVector& cells);
  // The plot-plane components of a vector expression at every plot node
  // and the magnitude range (as build_lineout_data's range record).
  bool build_vector_data(CoreMesh& mesh, DPoint2Vector& vectors, double* range,
                         const TreeVector& expression, Evaluator& ev);

  // ---- path domains (plot_path_build.cpp, target kx_plots_mesh) ----
  // The straight path's direction, length, axis and the planes through it;
  // "ZERO Length Plot Axis" at where when FROM and TO coincide.
  void fromtopoints(Tree* from, Tree* to, const TextLoc& where, Evaluator& ev);
  double elevation_project(const DPoint3& p) const;
  bool cut_cell(const CoreMesh& mesh, int32_t cell, double tolerance) const;
  // The abscissa of plot node (its logarithm with logarithmic);
  // "Illegal Axis Tag" for a tag other than 0, 1, 2, 3, 8.
  double plot_spot(int32_t node, bool logarithmic) const;
  void boxer1(const DPoint3& p, double distance);
  void map_lineplot_cells(CoreMesh& mesh);
  void skewer_cells_overlay(CoreMesh& mesh, Evaluator& ev);
  void overlay_1d(PlotMesh& path, PlotMesh& copy, Evaluator& ev);
  bool bracket_1d_boundary(double& v, DPoint3& p, int32_t& cell, PlotMesh& path, CoreMesh& copy,
                           int32_t a, int32_t b, Evaluator& ev);
  void pull_boundaries_1d(PlotMesh& path, CoreMesh& copy, Evaluator& ev);
  int order_pnodes(PlotMesh& path, bool attributes);
  void plotgrid_1d(CoreMesh& mesh);
  // The cells along the boundary path onloop (at least one, else the
  // script error "Plot path selects no cells!...").
  int32_t map_loop_cells(CoreMesh& mesh);
  void refine_loop(PlotMesh& copy, double h);
  void loop_mesh(PlotMesh& copy, CoreMesh& mesh);
  int32_t trace_loop(CoreMesh& mesh);
  // The plotted expressions at every path node (curves, one per item) and
  // range: x min, value min, x max, value max, the plot positions of the
  // value minimum and maximum (0-based, eight doubles). ev2 serves the cell
  // beyond a jump side.
  int build_lineout_data(CoreMesh& source, DVector2& curves, double* range,
                         const TreeVector2& expressions, Evaluator& ev, Evaluator& ev2);
  int build_meshplot1(CoreMesh& source, DVector& ordinates, double* range,
                      const TreeVector& expression, Evaluator& ev);
  // The path counterpart of validate_plotmesh: true with at least two nodes.
  bool validate_1d_plotmesh(CompMesh& mesh, Evaluator& ev);
  void off_axis1();
  // The curves of an elevation plot with their labels and the carets at
  // the path breaks.
  void show_lineout(Drawing& d, DVector2& curves, const BVector& mask, bool no_label,
                    double floor, double mark_height);

  // The plane of a cut-plane domain.
  struct CutPlane {
    double normal[3];  // unit normal (zero when degenerate)
    double d0;         // normal . p = d0 on the plane
    double twice_area;
    uint8_t valid;     // 0: degenerate
  };

  ProblemHandle pdelink = nullptr;
  int16_t thread_slot = 0;
  int32_t pbasenum = 0;
  int32_t npointx = 0, npointy = 0, npointz = 0;
  // The most points a script may ask along one axis (POINTS, ELEVATIONGRID):
  // far beyond any picture or table, and small enough that the counts
  // worked out from it (times the basis order, per axis) stay in range.
  static constexpr int32_t kMaxPoints = 1000000;
  int32_t onloop = 0;
  int32_t onsurface = 0;
  int32_t numgroup = 0;
  NVector OnRegion;
  NVector OnLayer;
  LVector loopedges;
  uint8_t pvalid = 0;
  uint8_t oncutplane = 0;
  uint8_t zoomed = 0;
  uint8_t zoomfit = 0;
  uint8_t framed = 0;
  uint8_t frameclip = 0;
  uint8_t fromto = 0;
  uint8_t vectors = 0;
  uint8_t splittable = 0;
  uint8_t fullgrid = 0;
  uint8_t closed = 0;
  uint8_t byregion = 0;
  uint8_t arraygrid = 0;
  uint8_t matrixgrid = 0;
  uint8_t rightnormal = 0;
  uint8_t gridform = 0;
  int32_t normaltag = 0;
  int32_t axistag = 0;
  int32_t cbasis = 0, pbasis = 0;
  Tree* zxtree = nullptr;   // the zoom trees are not owned
  Tree* zytree = nullptr;
  Tree* zztree = nullptr;
  Tree* zdxtree = nullptr;
  Tree* zdytree = nullptr;
  Tree* zdztree = nullptr;
  // The trees the zoom pointers name, kept here so they live as long as
  // the domain (freed with it).
  TreeVector zoomtrees;
  DRect3 zoombox = {0, 0, 0, 0, 0, 0};
  DRect3 framebox = {0, 0, 0, 0, 0, 0};
  DRect2 keepbox = {0, 0, 0, 0};
  DRect2 fitbox = {0, 0, 0, 0};
  DRect2 plotbox = {0, 0, 0, 0};
  DPoint3 cfdelta = {0, 0, 0};
  double vxspace = 0, vyspace = 0;
  BString filename;
  BString axlabel, aylabel;
  CoreMesh* refmesh = nullptr;   // not owned
  PlotMesh* pmesh = nullptr;     // owned
  Plot* plotlink = nullptr;      // not owned
  DVector surfweight;
  CutPlane cutplane = {{0, 0, 0}, 0, 0, 0};
  Tree* cutplanetree = nullptr;  // owned
  Tree* cutplanenormal = nullptr;  // owned: the cut's gradient, made with it
  Tree* xtree = nullptr;         // owned
  Tree* ytree = nullptr;         // owned
  Tree* gonxtree = nullptr;      // owned
  Tree* gonytree = nullptr;      // owned
  Tree* gonztree = nullptr;      // owned
  double pcoef[5] = {0, 0, 0, 0, 0};  // 1-based a, b, c, d
  double qcoef[5] = {0, 0, 0, 0, 0};
  double eleng = 0;
  double emin = 0, emax = 0, edist = 0;
  DPoint3 epoint1 = {0, 0, 0};
  DPoint3 epoint2 = {0, 0, 0};
  DPoint3 edir = {0, 0, 0};
  DRect3 meshbox = {0, 0, 0, 0, 0, 0};
  Tree* fromtree = nullptr;      // owned
  Tree* totree = nullptr;        // owned
  TextLoc textloc;
  TextLoc zoomloc;
  NVector plotfaces;
  NVector plotregions;
  double pmatrix[7] = {0, 0, 0, 0, 0, 0, 0};  // 1-3 plot x axis, 4-6 plot y axis
  double bmatrix[7] = {0, 0, 0, 0, 0, 0, 0};
  // Work containers no operation uses yet.
  DMatrix work_matrix{4, 4};
  DVector work_vector1{4, 4};
  DVector work_vector2{4, 4};
  LVector work_list{4, 4};
  BitVector cellmap;
  BitVector nodemap;
  BitVector sidemap;
  BitVector legmap;
  LVector marknodes;
  LVector breaknodes;
  DPoint3Vector vecpoints;
  DVector abscissae;
  LVector veccells;
  BVector work_bytes1;
  BVector work_bytes2;
  int32_t ccorners[5] = {0, 0, 0, 0, 0};  // 1-based 1..4
  int32_t pcorners[5] = {0, 0, 0, 0, 0};
  LVector work_list2;
  DVector gridindex1;
  DVector gridindex2;
  LLVector work_pairs;
  LVector work_list3;
  DPoint3Vector work_points1;
  DPoint3Vector work_points2;
  BitVector work_bits1;
  BitVector work_bits2;
  LVector2 work_lists;
  LLVector looptrace;
};
