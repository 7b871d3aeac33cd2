// Domain: the geometry description of a problem (joints, edges, loops,
// regions, faces, periodic definitions, limits and the per-region and
// per-surface lists). The script parser fills it; the builds then settle
// the topology, and meshing, assembly and plots ask the queries.
//
// Order: bound_regions after the loops exist and before any point
// location; find_reglist after the edges carry their regions; joint_bcs
// and the jump maps after the topology; periodic pairing after
// get_periodic_transforms. The queries (kx_geometry) keep no state in the
// domain except common_face's list. Reaches its problem only through the
// problem handle. Owns everything it holds; copies duplicate. One job
// thread builds and reads it; no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "base/text_loc.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "control/pde_data_fwd.h"
#include "equations/domain_limits.h"
#include "geometry/domain_entities.h"
#include "geometry/edge.h"
#include "geometry/loop.h"
#include "solvers/periodic.h"

class Tree;
class TreeVector;
class Formulas;
class Evaluator;
struct DPoint2;
struct DPoint3;
class Table;
class DLinearTable;
class DomainView;

class Domain {
 public:
  // Empty lists, limits at their defaults, feature-induction level 2,
  // dimension 0, thread index from the owner's problem; the name when given.
  Domain(ProblemHandle owner, const char* name);
  Domain(const Domain&) = delete;
  Domain& operator=(const Domain&) = delete;
  virtual ~Domain();

  // Number of the region, layer or surface of that name (ignoring case), 0
  // when none.
  int32_t find_region_name(const char* name) const;
  int32_t find_layer_name(const char* name) const;
  int32_t find_sheet_name(const char* name) const;

  // ---- defined in kx_geometry: callable from the domain builds and above ----
  // Appends copies of every entity, the exclusion list, feature joints,
  // material map and the scalars and limits (not periodics, names, trees).
  void copy(const Domain& source);
  // Only the scalars and the limits; the surface count from this domain's
  // own surface names.
  void short_copy(const Domain& source);
  void print_domain(FILE* file, const char* title, const char* subtitle) const;
  void print_titled(FILE* file, const char* title) const { print_domain(file, title, ""); }

  // Point location: 1 inside region r, 0 on its boundary, -1 outside.
  int test_region(const DPoint2& p, int32_t r) const;
  int exclude_point(const DPoint2& p) const;
  // The highest include region holding p (not strictly inside an
  // exclusion), else 0.
  int32_t find_region(const DPoint2& p) const;
  int32_t find_region_xy(double x, double y) const;
  // p itself, then offset by +dx, +dy, -dx, -dy.
  int32_t find_region(const DPoint2& p, double dx, double dy) const;
  // Every region's box from its loops' edges, widened by 0.1 %.
  void bound_regions();
  // Nearest crossing (plan distance from p) of segment p-q with an edge
  // that shares no joint with edge k; 1e37 when none.
  double near_edge(int32_t k, const DPoint2& p, const DPoint2& q, double tolerance);
  // Lowers edge k's table spacings where the surface on either side curves
  // across the edge (T the GRIDARC angle in radians).
  void surface_curvature(int32_t k, double T);

  int32_t find_region_tag(int32_t n) const;
  // The BC record index of variable on the entity (joint in 1-D, edge in
  // 2-D, face in 3-D); 0 without a set.
  int32_t find_surf_bc(int32_t entity, int32_t variable, const Formulas* analysis) const;
  int32_t find_face_bc(int32_t face, int32_t variable, const Formulas* analysis) const;
  int32_t find_edge_bc(int32_t edge, int32_t variable, const Formulas* analysis) const;
  int32_t find_joint_bc(int32_t joint, int32_t variable, const Formulas* analysis) const;
  // Some live edge is not a straight segment (Edge::curved_in_plane).
  bool has_curved_edges() const;
  // Adjacency by (kind, number): 1 joint, 2 edge (and 3 face in 3-D).
  int32_t shared_edge(int ka, int32_t a, int kb, int32_t b) const;
  int32_t shared_face(int ka, int32_t a, int kb, int32_t b) const;
  // Number of faces common to three entities, left in common_faces.
  int32_t common_face(int k1, int32_t n1, int k2, int32_t n2, int k3, int32_t n3);
  int32_t get_face_reference(int32_t f) const;
  // " Region 3('core')" and the like; the buffer gets at most size - 1
  // characters.
  void region_layer_label(char* buffer, size_t size, int32_t region, int32_t layer) const;
  void region_label(char* buffer, size_t size, int32_t region) const;

  // Material numbers: include regions with equal activity and parameter
  // definitions share one.
  void sort_materials(const Formulas& analysis);
  void find_reglist();
  // Edge i of edges joins joints[i] and joints[i + 1]; they become one
  // smooth spline path.
  void make_spline_edges(const LVector& joint_list, const LVector& edge_list);
  // A 2-D domain's flat surface z for every region, with its gradient and
  // the gradient's gradient, so that code written for layered surfaces runs
  // on it.
  void phoney_sheets();
  [[noreturn]] void bc_conflict_error(int32_t variable, const TextLoc& location) const;

  // ---- boundary-condition sets, jumps and point checks ----
  void joint_bcs(Formulas& analysis, int32_t variables);
  void edge_bcs(Formulas& analysis, int32_t variables);
  void map_jumps1(const Formulas& analysis);
  void map_jumps2(const Formulas& analysis);
  void map_jumps3(const Formulas& analysis);
  void qualify_joints();
  // Each point (x, y) passes when it lies in a region (or t above or
  // below it) or within 0.01 of the extent from an edge; otherwise the
  // parse error at location.
  void check_history_point(double x, double y, double t, const TextLoc& location) const;
  // Every AT point of every history plot (kind 10) of the problem, in
  // request order, evaluated as a coordinate point by eval_point (the
  // evaluator supplies it), checked at the plot's location with the fuzz
  // as the probe offset.
  using PointEvaluation = std::function<void(const Tree* point, DPoint3& out)>;
  void check_history_points(const PointEvaluation& eval_point) const;

  // ---- periodic boundaries ----
  // The forward and backward transforms of every definition from its
  // map: map(definition, point, out image) evaluates the map (parameters
  // substituted) and returns its number of components. A singular
  // transform is the parse error at the map.
  using PeriodicMap = std::function<int(int32_t, const DPoint3&, DPoint3&)>;
  void get_periodic_transforms(int dimension, const PeriodicMap& map);
  int32_t periodic_joint(int32_t j, int32_t definition, DPoint3& image) const;
  void periodic_joints();
  void periodic_edges();
  void periodic_faces();
  void mix_periodics();

  // ---- the 1-D and 2-D domain build (domain_build.cpp) ----
  // Turns the parsed joints, edges, loops and regions into a consistent
  // topology: edges split at joints and crossings, duplicates merged, every
  // edge tagged with its left and right regions, condition sets, jumps,
  // periodic pairs and the activity map. The owner must be set; its
  // Formulas give the condition table. Return 1; failures raise.
  // Periodic maps and history points are evaluated through the registered
  // DomainEvaluation.
  int build_1d_domain();
  int build_2d_domain();
  // The topological analysis shared by 2-D and each surface of a 3-D domain.
  void domain_analysis2();
  // Splits edges at the joints lying on them and at crossings; an edge is
  // never split at one of its own end joints.
  void split_edges();
  // e cut at joint j: the new edge (returned) runs from e's first joint to
  // j; loops, condition set and periodic map follow.
  int32_t split_edge(int32_t e, int32_t j);
  // Duplicate edges (same joints and curve) become one; with
  // CHECK_DUP_REGIONS duplicate regions are the script error.
  void merge_edges(Formulas& analysis, int32_t variables);
  // Removes edge removed in favour of kept (+k same direction, -k reversed);
  // later edges move down one number.
  void replace_edge(int32_t removed, int32_t kept, Formulas& analysis, int32_t variables);
  // Left and right regions of every edge from probe points; edges with one
  // region on both sides are dropped or kept as ghost feature edges.
  void tag_edges();
  // The surface of a 2-D domain for every region (its first surface with
  // the region's parameters, its gradient and the gradient's gradient),
  // the curved-surface and table flags; mesh generation calls it before
  // the features when the domain has a surface definition. A
  // layer-dependent surface is the script error "Layer-dependent surface
  // definition is illegal". Defined in surface_functions.cpp.
  void sheet_fun_2d();

  // ---- mesh-spacing features (domain_features.cpp) ----
  // Each joint's `spacing` and each live edge's feature table
  // (feature_distances "fdist", feature_spacings "fscale", feature_points
  // "fpoint", 1-based, 16..2000 samples) from NGRID, GRIDARC, ASPECT,
  // GROW2D, MIN_FEATURE, curvature, proximity and the mesh controls, then
  // smoothed. Surface is 0 for a 2-D domain. Needs the owner.
  void build_features(int32_t ngrid, int32_t surface);
  void resolve_features(int32_t surface);
  // Spacing at a boundary point limited by the other edges: owner +k for a
  // point of edge k, -k for joint k.
  double bdry_feature(const DPoint3& p, int32_t owner_entity, double spacing, double growth) const;
  // Spacing at an interior point from the line and arc edges and the
  // feature joints.
  double space_feature(const DPoint3& p, double growth) const;
  // Smallest mesh-control size at p (edge 0 for none); 1e300 without
  // controls. A size below 1e-6 of the nominal spacing is the script error
  // "Mesh Control Size is too small!".
  double user_feature(const DPoint3& p, int32_t region, int32_t edge);
  double gspace_feature(const DPoint3& p, int32_t region, double growth);
  // Slope factor in [0.01, 1] of region's surface along direction; 1 for
  // region 0 or a flat domain.
  double threed_feature(const DPoint3& p, const DPoint3& direction, int32_t region);
  // Drops interior samples that interpolation already gives.
  void shrink_features();
  void save_joint_positions(DPoint3Vector& points) const;
  void restore_joint_positions(const DPoint3Vector& points);

  // ---- projection onto boundaries and surfaces (domain_projection.cpp) ----
  // Moves p onto F = 0 (G its gradient tree, a vector or a spline-surface
  // gradient; else "Bad Gradient"). scale is the local length. Result: 0
  // when p lies on the surface, the tolerance 1e-7 scale after bisection
  // (or without moving p when it lies that near already), or the residual
  // of the vertical fallback step.
  static double push_to_surface(DPoint3& p, const Tree* f, const Tree* g, Evaluator& evaluator,
                                double scale);
  // Moves p onto edge k's base curve and its surface; true when moved.
  bool lift_to_edge(int32_t k, DPoint3& p, Evaluator& evaluator);

  // ---- display and warping (domain_view.cpp) ----
  // The drawing operations go through a DomainView (geometry/domain_view.h).
  void show_edge(DomainView& view, int32_t edge, int colour, bool marks) const;
  void show_domain(DomainView& view, int colour, bool marks) const;
  void show_region(DomainView& view, int32_t region, bool marks) const;
  // The domain with text mark at p, then the pause with message; turns
  // AUTOTRANSFER off. Returns 0.
  int show_error_view(const DPoint2& p, const char* mark, const char* message);
  // Moving meshes: the curve bit on each edge (face) whose condition moves
  // with the mesh.
  void warp_edges();
  void warp_faces();

  ProblemHandle owner = nullptr;
  uint8_t dimension = 0;
  int16_t thread = -1;
  BString name;
  double min_spacing = 0, nominal_spacing = 0, spacing3 = 0, proximity = 0;
  double top_z = 0;
  uint8_t layered_flag = 0;
  uint8_t curved_surfaces = 0;
  uint8_t axial = 0;
  int32_t materials = 0;
  int32_t surfaces = 0;
  int32_t feature_induction = 2;
  int32_t zperiodic = 0;
  uint8_t surface_nodes_copied = 0;
  uint8_t align_mesh = 0;  // SELECT ALIGN_MESH on the problem's domain
  // Set by the script for a boundary or surface that is not straight or
  // flat (arcs, splines, implicit curves, fillets, sphere and cylinder
  // surfaces, a rotation).
  uint8_t changed = 0;
  JointList joints;
  EdgeList edges;
  LoopList loops;
  RegionList regions;
  DomainFaceList faces;
  PeriodicList periodics;  // definitions and the ordered joint and edge lists
  DomainLimits limits;
  LVector exclusions;
  LVector matmap{"matmap"};
  LVector jump_joints, jump_edges, jump_faces;
  LVector common_faces, common_scratch;
  LVector vedge{"vedge"};
  LVector vface{"vface"};
  LVector work1, work2, work3, work4, work5;
  LVector2 work_nested;
  LVector feature_joints;  // ascending
  int32_t surface_number = 0;
  uint16_t surface_value = 0;
  BString surface_name;
  BString layer_name;
  Tree* surface_function = nullptr;  // owned
  int32_t mesh_control = 0;
  TreeVector* sheetreg = nullptr;   // owned
  TreeVector* gradsheet = nullptr;  // owned
  TreeVector* curvsheet = nullptr;  // owned
  BVector tablesurface{"tablesurface"};
  TextLoc location;
  BStringVector regionnames;
  BStringVector layernames;
  BStringVector sheetnames;
  TreeVector* sheetfuns = nullptr;  // owned
  DVector axiangle{"axiangle"};     // rotation angle of each surface
  Table* surface_table = nullptr;   // not owned: an entry of the table list
  // Tabulated-surface data.
  DLinearTable* tab_linear = nullptr;  // owned
  int32_t tab_count = 0;
  double tab_values[3] = {0, 0, 0};
  DVector tab_vectors[4];
  DVector2 f2{"f2"};
  DVector3 tab_data3;
  // Selection lists of surface and layer domains.
  LVector selected_joints, selected_edges, selected_loops;
  LVector align_regions, merge_regions;
  uint8_t regular_mesh = 0;
};

// A 1-based list of owned domains.
class DomainList {
 public:
  DomainList() = default;
  DomainList(const DomainList&) = delete;
  DomainList& operator=(const DomainList&) = delete;
  ~DomainList() { clear(); }

  // An array of max(count, capacity) + 1 slots with the old domains moved
  // over and the rest empty; capacity and count set.
  void reserve(int32_t count, int32_t capacity);
  // Appends a new empty domain of owner (capacity grows by 32); returns its
  // index.
  int32_t add_domain(ProblemHandle owner);
  // Deletes every domain and the array.
  void clear();

  Domain* operator[](int32_t n) const { return items[n]; }

  int32_t count = 0;
  int32_t capacity = 0;
  Domain** items = nullptr;
};
