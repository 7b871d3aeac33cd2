// CoreMesh: the abstract base of every mesh (computational, front and plot
// meshes). A simplicial mesh of dimension 1, 2 or 3 held as four families of
// numbered entities (nodes, cells, sides, legs), each property in its own
// 1-based array indexed by the entity number; number 0 means none. Deleting
// an entity clears its live bit; a compression renumbers the survivors.
//
// Order of calls: construct (through a derived class, which sets its kind and
// switches), set_cell_type, then create nodes and cells (storage), link them
// (links, neighbour resolution), build the side and leg lists, and check.
// One thread at a time; nothing locks. The mesh owns every array; domain,
// owner, debug view and the basis records are borrowed.
//
// Entity storage is in core_mesh_storage.cpp, links in core_mesh_links.cpp,
// lookups and the element bridge in core_mesh_lookup.cpp, side and leg lists
// in core_mesh_lists.cpp, prints and traps in core_mesh_print.cpp, the check
// in core_mesh_check.cpp, neighbours in core_mesh_nabors.cpp and cell
// geometry in core_mesh_geometry.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>

#include "containers/int_matrix.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "containers/pair_vectors.h"
#include "containers/point_vectors.h"
#include "containers/points.h"
#include "containers/dvector.h"
#include "mesh/model/boundary_split.h"
#include "mesh/model/box_grid.h"
#include "mesh/model/cell_environment.h"
#include "solvers/basis.h"

class Domain;
class PDEData;
class ServiceThreadVector;
class Tree;
class TreeVector;
class Evaluator;
class DebugMesh;
class Element;
class ElementVector;
class Finder;
class Locator;
class RANTABLE;
class Drawing;
class FDrawing;
struct DRect2;
struct DBounds;
class ViewPoint;
struct CellEnvironment;

enum MeshKind : int32_t {
  NO_MESHKIND = 0,
  MESHKIND_COMP = 1,
  MESHKIND_PLOT = 2,
  MESHKIND_FRONT = 3
};
inline const char* const kMeshKindNames[4] = {"NO_MESHKIND", "CompMesh", "PlotMesh", "FrontMesh"};

enum NodeKind : uint8_t {
  Interior = 0,
  Joint = 1,
  Edge = 2,
  Face = 3,
  Exterior = 4,
  Pboundary = 5
};
inline const char* const kNodeKindNames[6] = {"Interior", "Joint",    "Edge",
                                              "Face",     "Exterior", "Pboundary"};

enum EntityKind : int32_t {
  ENTITY_NULL = 0,
  ENTITY_NODE = 1,
  ENTITY_SIDE = 2,
  ENTITY_LEG = 3,
  ENTITY_CELL = 4
};
inline const char* const kEntityKindNames[5] = {"NULL", "Node", "Side", "Leg ", "Cell"};

// Flag bits. Cells (16-bit): the mesh model's, and the bits other
// subsystems set (split and merge marks of refinement, the boundary-
// condition mark of the solvers).
inline constexpr uint16_t CELL_LIVE = 0x0001;
inline constexpr uint16_t CELL_BOUND = 0x0002;
inline constexpr uint16_t CELL_SPLITTED = 0x0004;  // refinement
inline constexpr uint16_t CELL_MERGED = 0x0008;    // refinement
inline constexpr uint16_t CELL_WARP = 0x0010;
inline constexpr uint16_t CELL_CONST = 0x0020;
inline constexpr uint16_t CELL_SVAR = 0x0040;
inline constexpr uint16_t CELL_BC = 0x0080;  // solvers
inline constexpr uint16_t CELL_JUMP = 0x0100;
inline constexpr uint8_t NODE_LIVE = 0x01;
inline constexpr uint8_t NODE_FROZEN = 0x20;  // fixed by the generators: never relaxed
inline constexpr uint8_t SIDE_LIVE = 0x01;
inline constexpr uint8_t SIDE_VALUE = 0x02;
inline constexpr uint8_t SIDE_NATURAL = 0x04;
inline constexpr uint8_t SIDE_JUMP = 0x08;
inline constexpr uint8_t SIDE_PERIODIC = 0x10;
inline constexpr uint8_t SIDE_XBC = 0x20;
inline constexpr uint8_t SIDE_WARP = 0x40;
inline constexpr uint8_t SIDE_FEATURE = 0x80;  // plots
inline constexpr uint8_t LEG_LIVE = 0x01;
inline constexpr uint8_t LEG_VALUE = 0x02;
inline constexpr uint8_t LEG_NATURAL = 0x04;
inline constexpr uint8_t LEG_JUMP = 0x10;
inline constexpr uint8_t LEG_WARP = 0x40;

// Local numbering (1-based tables; row 0 unused).
inline constexpr int kSegmentSide[3] = {0, 2, 1};
inline constexpr int kTriSide[4][2] = {{0, 0}, {2, 3}, {3, 1}, {1, 2}};
inline constexpr int kTetFace[5][3] = {{0, 0, 0}, {2, 4, 3}, {1, 3, 4}, {1, 4, 2}, {1, 2, 3}};
inline constexpr int kTetLeg[7][2] = {{0, 0}, {2, 3}, {3, 1}, {1, 2}, {4, 1}, {4, 2}, {4, 3}};
inline constexpr int kTetFaceLegs[5][3] = {{0, 0, 0}, {6, 1, 5}, {6, 4, 2}, {5, 3, 4}, {1, 2, 3}};
inline constexpr int kTetLegOfPair[5][5] = {
    {0, 0, 0, 0, 0}, {0, 0, 3, 2, 4}, {0, 3, 0, 1, 5}, {0, 2, 1, 0, 6}, {0, 4, 5, 6, 0}};
inline constexpr int kTriRotation[4][11] = {{0},
                                            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                                            {0, 2, 3, 1, 5, 6, 4, 8, 9, 7, 10},
                                            {0, 3, 1, 2, 6, 4, 5, 9, 7, 8, 10}};
// Next vertex around a triangle, indexed 1..9.
inline constexpr int kTriNext[10] = {0, 2, 3, 1, 1, 2, 3, 1, 2, 3};
// Tetrahedron rotations, indexed by the local numbers (i, j) of a leg's end
// nodes: i, j, then the two other vertices in the orientation of the cell,
// then the six leg points. The face opposite entry 3 is the cell's right
// face around the leg, the face opposite entry 4 its left face.
inline constexpr int kTetRotation[5][5][11] = {
    {{0}, {0}, {0}, {0}, {0}},
    {{0}, {0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 1, 3, 4, 2, 10, 8, 6, 7, 5, 9},
     {0, 1, 4, 2, 3, 9, 7, 8, 6, 10, 5}},
    {{0}, {0, 2, 1, 4, 3, 8, 9, 7, 5, 6, 10}, {0}, {0, 2, 3, 1, 4, 6, 7, 5, 9, 10, 8},
     {0, 2, 4, 3, 1, 10, 5, 9, 7, 8, 6}},
    {{0}, {0, 3, 1, 2, 4, 7, 5, 6, 10, 8, 9}, {0, 3, 2, 4, 1, 9, 10, 5, 6, 7, 8}, {0},
     {0, 3, 4, 1, 2, 8, 6, 10, 5, 9, 7}},
    {{0}, {0, 4, 1, 3, 2, 6, 10, 8, 9, 7, 5}, {0, 4, 2, 1, 3, 7, 8, 9, 10, 5, 6},
     {0, 4, 3, 2, 1, 5, 9, 10, 8, 6, 7}, {0}}};
// The local legs of a cell in the order of the canonical legs 1-6 under the
// rotation (i, j).
inline constexpr int kTetLegRotation[5][5][7] = {
    {{0}, {0}, {0}, {0}, {0}},
    {{0}, {0}, {0, 1, 2, 3, 4, 5, 6}, {0, 6, 4, 2, 3, 1, 5}, {0, 5, 3, 4, 2, 6, 1}},
    {{0}, {0, 4, 5, 3, 1, 2, 6}, {0}, {0, 2, 3, 1, 5, 6, 4}, {0, 6, 1, 5, 3, 4, 2}},
    {{0}, {0, 3, 1, 2, 6, 4, 5}, {0, 5, 6, 1, 2, 3, 4}, {0}, {0, 4, 2, 6, 1, 5, 3}},
    {{0}, {0, 2, 6, 4, 5, 3, 1}, {0, 3, 4, 5, 6, 1, 2}, {0, 1, 5, 6, 4, 2, 3}, {0}}};
// The split hooks pass a rotation (i, j) as the one number 10 i + j.
inline constexpr int tet_rotation_code(int i, int j) { return 10 * i + j; }

// The data of a mesh: header fields, per-entity arrays and further members,
// in declaration order. A plain base of CoreMesh, so that code below the mesh
// model that only reads the arrays (the element workspace) needs none of the
// mesh's virtual operations.
struct CoreMeshData {
  // ---- header ----
  Domain* domain = nullptr;
  PDEData* owner = nullptr;
  DebugMesh* debugmesh = nullptr;
  int16_t thread_slot = -1;
  MeshKind meshkind = NO_MESHKIND;
  BasisRecord* basis = nullptr;
  BasisRecord* gbasis = nullptr;
  BasisRecord* lbasis = nullptr;
  int32_t nnodes = 0, ncells = 0, nsides = 0, nlegs = 0;
  int32_t nvert = 0, nbasis = 0, ngbasis = 0, ndim = 0, maxdim = 0, legspercell = 0;
  int32_t order = 0, gorder = 0;
  int32_t maxnodes = 0, maxcells = 0, maxsides = 0, maxlegs = 0;
  int32_t nodechunk = 16384, cellchunk = 16384, sidechunk = 16384, legchunk = 16384;
  int32_t deadcells = 0, deadnodes = 0, deadsides = 0, deadlegs = 0;
  double bounds[6] = {0, 0, 0, 0, 0, 0};
  uint8_t curvegrid = 0, curved = 0, curveall = 0, moving = 0, scaled = 0, history = 0;
  uint8_t validnabors = 0, validsides = 0, validsiderefs = 0, validlegs = 0, validlegrefs = 0;
  uint8_t tagged = 0, imaged = 0, sideimaged = 0;
  uint8_t coordsys = 0;
  // Refinement: split codes are appended to splitnode while splithistory
  // is on; splitnest counts the nested splits in progress.
  uint8_t splithistory = 0;
  int32_t splitnest = 0;
  // ---- 3-D splitting and periodic split images (refinement) ----
  // The split-nest stack: one CellEnvironment per nesting level 1..20,
  // made on first use (CoreRefine::push_splitnest); the work lists of the
  // gathering of a leg's cells; the side pairs one split leaves on periodic
  // boundaries, per image; the nesting of the 3-D image splits.
  std::unique_ptr<CellEnvironment[]> splitstack;
  LVector gklegs{"gklegs"}, leftix{"leftix"}, rightix{"rightix"}, lnab{"lnab"}, rnab{"rnab"},
      noleft{"noleft"}, noright{"noright"};
  BoundarySplitList splitimages;
  int32_t imagenest = 0;

  // ---- per-entity arrays ----
  LMatrix nodix{"nodix"};
  LMatrix nabor{"nabor"};
  NVector cellflags{"cellflags"};
  LVector cellreg{"cellreg"};
  LVector cellmat{"cellmat"};
  NVector2 splitnode{"splitnode"};
  LMatrix sidix{"sidix"};
  LMatrix legix{"legix"};
  NMatrix sbdid_tags{"sbdid_tags"};
  LVector2 cell_history{"cell_history"};
  DPoint3Vector pos{"pos"};
  BVector nodeflags{"nodeflags"};
  BVector nodekind{"nodekind"};
  LVector nbdid{"nbdid"};
  LVector2 nodecells{"nodecells"};
  DVector nodescale{"nodescale"};
  LVector nodeimage{"nodeimage"};
  LVector2 node_history{"node_history"};
  LMatrix sidecells{"sidecells"};
  BVector sideflags{"sideflags"};
  BVector sidekind{"sidekind"};
  LVector sbdid{"sbdid"};
  LVector srefnode{"srefnode"};
  LVector2 legcells{"legcells"};
  BVector legflags{"legflags"};
  BVector legkind{"legkind"};
  LVector lbdid{"lbdid"};
  LVector lrefnode{"lrefnode"};
  DPoint3Vector bulge{"bulge"};
  LVector cellremap{"cellremap"}, noderemap{"noderemap"}, sideremap{"sideremap"},
      legremap{"legremap"};
  // Plot meshes only (sized and filled there): per node its position in
  // problem coordinates, per cell the computational-mesh cell it lies in and
  // the local side of that cell it lies on (0: through its inside).
  DPoint3Vector refpos{"refpos"};
  LVector refcell{"refcell"};
  BVector refsub{"refsub"};

  // ---- further members ----
  double gspace = 0;
  // Per region, (border node, border scale) pairs: the spacing realised at
  // each boundary node of the region. Node numbers of 0 or below are
  // ignored.
  LDVector2 borders{"borders"};
  BoxGridList borderboxes;
  uint8_t validborders = 0;
  Finder* finder = nullptr;    // the point finder over the live cells (owned)
  Element* element = nullptr;  // the mesh's own element (owned)
  LLVector facingpairs;
  LVector orderlcells{"orderlcells"};
  double madearea = 0;
  // The area the 2-D generator expects to make (the progress report's
  // 100 percent).
  double targetarea = 0;
  int32_t nodecell_limit = 0;
  int32_t overfull_node = 0;
  uint8_t trapping = 0;
  uint8_t areatrap = 1;
  // Bumped by every creation, deletion and compression and by set_cell_type,
  // so caches over the mesh can tell that it changed.
  uint32_t changestamp = 0;
  // Print statistics of the cell table.
  double print_sum = 0, print_sumsq = 0, print_min = 0, print_max = 0;
  int32_t print_mincell = 0, print_maxcell = 0, print_live = 0;
};

class CoreMesh : public CoreMeshData {
 public:
  // ---- construction (core_mesh.cpp) ----
  explicit CoreMesh(PDEData* owner_);
  CoreMesh(const CoreMesh&) = delete;
  CoreMesh& operator=(const CoreMesh&) = delete;
  virtual ~CoreMesh();
  void set_cell_type(int ndim_, int order_, int gorder_);
  const char* tangle_error(const char* text, const DPoint3& point);

  // ---- virtual operations ----
  virtual void mesh_summary(FILE* f, const char* text);
  virtual void print_extra(FILE*, const char*) {}
  virtual void print_cell_extra(FILE*, int32_t) {}
  virtual int print_node_extra(FILE*, int32_t) { return 0; }
  virtual void print_nodes_extra(FILE*) {}
  virtual void print_side_extra(FILE*, int32_t) {}
  virtual void print_leg_extra(FILE*, int32_t) {}
  virtual void more_cells(int32_t count, int32_t want);
  virtual int32_t new_cell(int32_t region);
  // Clears the cell's row, links and flags but leaves its vertices'
  // nodecells lists: a caller takes the cell out of them first (expunge
  // does), or compression keeps the stale entries.
  virtual void delete_cell(int32_t cell);
  // Removes a cell with the nodes, sides and legs that only it used.
  virtual void expunge(int32_t cell);
  virtual void copy_cell(int32_t to, int32_t from);
  virtual double cell_scale(int32_t cell, double measure);
  virtual void more_nodes(int32_t count, int32_t want);
  virtual int32_t new_node(const DPoint3& p, int32_t bdid);
  virtual int32_t make_node(const DPoint3& p, int32_t count, double tolerance);
  virtual void delete_node(int32_t node);
  virtual void copy_node(int32_t to, int32_t from);
  virtual void more_sides(int32_t count, int32_t want);
  virtual int32_t new_side(int32_t first, int32_t second);
  // What a derived mesh adds to side s, made by new_side or by a whole
  // side table at once.
  virtual void new_side_data(int32_t) {}
  // Room for sides 1..count at once: the capacity and chunk end where
  // count calls of new_side from none would leave them.
  void size_side_rows(int32_t count);
  // Side s's row as a fresh side between cells first and second: live,
  // interior, no bulge or reference node (rows already sized).
  void clear_side_row(int32_t s, int32_t first, int32_t second);
  virtual void delete_side(int32_t side);
  virtual void copy_side(int32_t to, int32_t from);
  virtual void more_legs(int32_t count, int32_t want);
  virtual int32_t new_leg(int32_t first, int32_t second);
  virtual void delete_leg(int32_t leg);
  virtual void copy_leg(int32_t to, int32_t from);
  virtual double side_barrier(int32_t, int) { return 0.0; }
  // Refinement hooks: the computational mesh saves the cells a split or a
  // merge changes and fills the values of the new entities; the base forms
  // do nothing. Rotation rows are the rows 1..3 of the triangle rotation
  // table (or of the tetrahedron's), masks the basis-function bit sets.
  virtual void load_elements(const LVector&, ElementVector&) {}
  virtual void load_element1(int32_t, ElementVector&) {}
  virtual void load_element2(int32_t, int32_t, ElementVector&) {}
  virtual void save_split1(int32_t) {}
  virtual void fill_split1(int32_t, int32_t) {}
  virtual void save_split2(int32_t, int32_t) {}
  virtual void fill_split2(int32_t, int32_t) {}
  virtual int32_t make_triangle(int32_t a, int32_t b, int32_t c, int32_t region);
  virtual void fix_split2(int32_t, int, int32_t, int, int32_t, int32_t) {}
  virtual void fill_image_split2() {}
  virtual void save_reconnect(int32_t, int32_t, int32_t, int32_t) {}
  virtual void fill_reconnect(int32_t, int32_t, int, int32_t, int, int32_t, int32_t) {}
  virtual int32_t make_tetrahedron(int32_t a, int32_t b, int32_t c, int32_t d, int32_t region);
  virtual double jacobian_ratio(int32_t) { return 0.0; }
  // The longest of the six legs of tetrahedron k (straight length, plus the
  // bulge's length for a warped leg; ties keep the lower number). A leg
  // joining the preferred nodes a and b (a > 0) wins when longer than 0.8 of
  // the longest. Returns its local number with its end nodes and length.
  virtual int longest_leg3(int32_t k, int32_t& n1, int32_t& n2, double& length, int32_t a,
                           int32_t b);
  // After each old/new cell pair of a 3-D split: (old cell u, its
  // rotation (N1, N2) as tet_rotation_code, the same code for the leg
  // rotation, the DOF mask of u, new cell W, its mask, the pair's index in
  // the environment (the saved element of u)).
  virtual void fix_split3(int32_t, int, int, uint32_t, int32_t, uint32_t, int) {}
  // After a 3-D subdivision asked with images: the image legs split too.
  virtual void subdivide_image3(CellEnvironment&) {}
  // After a mesh's cells were replaced by children (row p of children: the
  // cells made from cell p): what the children take from their parent. The
  // base form does nothing.
  virtual void inherit_children(const LVector2&) {}
  virtual void save_split3(const LVector&, const LVector&) {}
  virtual void fill_split3(int32_t, uint32_t, int32_t, int) {}
  // The compressions take the entity mask and the report switch of their
  // callers; the base forms pass both on and otherwise ignore them.
  virtual int mesh_compress(int mask, int report);
  virtual int cell_compress(int mask, int report);
  virtual int node_compress(int mask, int report);
  virtual int side_compress(int mask, int report);
  virtual int leg_compress(int mask, int report);
  virtual void load_element(Element* e, int32_t cell);
  // Places the locator on a node of a cell (cell 0: the node's cell of the
  // highest region); returns the cell, 0 when no cell of region above 0 has
  // the node. The computational mesh's; defined here, where its parts are.
  int32_t node_element(Locator* loc, int32_t node, int32_t cell);
  virtual DPoint3 local_to_global(int32_t cell, Element* e);
  // The image of the reference centroid (bulges of curved cells included),
  // with values as the basis work vector; reads the mesh only.
  DPoint3 cell_centroid(int32_t cell, DVector& values) const;
  // The two halves of cell_centroid, for a caller that takes the centroid
  // of many cells: the geometry basis at the centroid (the same for every
  // cell), then one cell's centroid from those values.
  void centroid_values(DVector& values) const;
  DPoint3 centroid_from_values(int32_t cell, const DVector& values) const;
  virtual double cell_area(int32_t cell, Element* e);
  virtual void copy_core(const CoreMesh& other);
  virtual const char* check_mesh(const char* label, int options);
  virtual void test_interrupt() {}
  // The one way mesh code reports a failure to the user; every derived
  // class supplies it.
  virtual void pause_quit(const char* message, int flag) = 0;
  // What the compressions need of the owner problem: its history selection
  // (0 when histories are off) and the clearing of its mesh-state word.
  // The computational mesh answers for its owner.
  virtual int owner_history_selection() const { return 0; }
  virtual void clear_owner_mesh_state() {}

  // ---- boundary spacing (core_mesh_spacing.cpp) ----
  // A formula (a mesh control's expression, a sheet's surface formula)
  // evaluated at a point without a cell: component 0 for a scalar formula,
  // 1..3 for a component of a vector formula (a gradient). The evaluator
  // lives above the mesh model: mesh generation and refinement pass one
  // that evaluates through their thread's evaluator.
  using FormulaEvaluation =
      std::function<double(const Tree* formula, const DPoint3& at, int component)>;
  // The evaluation through a thread's evaluator and the domain's registered
  // point evaluation (a vector component that cannot be evaluated is NaN).
  // The evaluator must outlive the returned callable.
  static FormulaEvaluation formula_evaluation(Evaluator& ev);
  // The spacing wanted at p: gspace, capped by scale + GROW2D x distance of
  // every border node of the list and by the listed mesh controls. The
  // mean of the two smallest border distances goes to mean_distance when
  // given. A control size not above 1e-6 gspace (or a constant 0 without
  // an expression) is the script error "Mesh Control Size is too small!".
  double bspace_feature(const DPoint3& p, const LDVector& border, const NVector& controls,
                        const FormulaEvaluation& ev, double* mean_distance = nullptr);
  // The two smallest border distances seen (d1 <= d2, both "far" until
  // seen), whose mean bspace_feature gives; the border index keeps them the
  // same way so that the two agree.
  struct NearestTwo {
    double d1 = static_cast<double>(1e37f), d2 = static_cast<double>(1e37f);
    void see(double d) {
      if (!(d < d2)) return;
      if (d < d1) {
        d2 = d1;
        d1 = d;
      } else {
        d2 = d;
      }
    }
    double mean() const { return (d1 + d2) / 2; }
  };
  // The same through the region's border boxes with GROW3D; the full scan
  // (with GROW2D) when the grid is empty or DOFULLBORDER is set.
  double boxed_bspace_feature(const DPoint3& p, const LDVector& border, BoxGrid& grid,
                              const NVector& controls, const FormulaEvaluation& ev);
  // boxed_bspace_feature's border part over the grid's box of p, before the
  // controls; reads only, so the workers may call it (a grid of reach 0).
  double boxed_border_spacing(const DPoint3& p, const LDVector& border, const LVector& box) const;
  // Builds the border boxes of a region from borders[region], writing the
  // region's bounding box in the domain; the box edge, 0 (nothing changed)
  // when the region has no border node.
  double build_border_boxes(int32_t region);
  // The spacing the mesh controls of a boundary node's domain entities ask
  // for there (capped by gspace).
  double border_feature(int32_t node, const FormulaEvaluation& ev);
  // The size of mesh control k at p (its constant, else its expression).
  double control_size(int32_t k, const DPoint3& p, const FormulaEvaluation& ev) const;
  // Records a and b as periodic images of each other (the node image array
  // is made on first use); is_nodeimage asks it in either order.
  void set_nodeimage(int32_t a, int32_t b);
  bool is_nodeimage(int32_t a, int32_t b) const;

  // ---- relaxation (node_relaxer.cpp, core_mesh_stretch.cpp) ----
  // Barrier relaxation of the live Interior nodes (region 0: all, else
  // those whose nbdid is the region): up to 20 passes, ending when the RMS
  // scaled move of a pass is at most tolerance. scale (may be null) is the
  // node spacing. Returns the passes made.
  int relax2(int32_t region, const DVector* scale, double tolerance);
  // Surfaces of curved 2-D meshes: per region (1-based) the surface
  // formula and its gradient, as the domain keeps them (sheetreg,
  // gradsheet); a null or empty table is a flat mesh.
  using SurfaceTable = const TreeVector*;
  // Type 1 stretch_mesh, 2 relax_mesh, 3 relax2 (region 0); any other type
  // does nothing. Returns what the method returns (0 for none).
  int relax_select(int type, const DVector* scale, SurfaceTable surfaces,
                   SurfaceTable gradients, double tolerance, Evaluator* ev,
                   const LVector& excluded);
  // Centroid stretching of a triangle mesh: each free Interior node moves
  // halfway to the mean of its cells' centroids weighted by the squared
  // distances, at most 40 iterations; cells of excluded regions do not
  // take part. Returns the iterations.
  int stretch_mesh(const DVector* scale, SurfaceTable surfaces,
                   SurfaceTable gradients, Evaluator* ev, const LVector& excluded,
                   double tolerance);
  // Apex relaxation of a triangle mesh on its surfaces (needs ev): every
  // Interior vertex moves halfway to the mean ideal apex over its opposite
  // sides, at most 40 iterations. Returns the iterations.
  int relax_mesh(const DVector* scale, SurfaceTable surfaces,
                 SurfaceTable gradients, Evaluator& ev, RANTABLE& random,
                 double tolerance);
  // Adds weight x the ideal apex over side (a, b) on the surface to acc;
  // returns the weight (0, nothing added, for a side of length 0).
  double ortho2(DPoint3& acc, const DPoint3& a, const DPoint3& b, const Tree* surface,
                const Tree* gradient, double spacing, Evaluator& ev, RANTABLE& random);
  // Centroid stretching of a tetrahedral mesh (region < 1: all), at most
  // 101 iterations; a move that would leave a cell of the node without
  // positive volume is halved up to five times, else dropped.
  int stretch_mesh3(int32_t region, const DVector& scale, double tolerance);
  // Points along a length L: sizes (start, largest, end), growing from the
  // ends at the rate; at least `least` cells. dist and scal receive the
  // positions and the sizes there (one point at 0 for L <= 0).
  static void spreadout(DVector& dist, DVector& scal, double h_a, double h_m, double h_b,
                        int32_t least, double length, double rate);

  // ---- side scans (core_mesh_scans.cpp) ----
  // Subdivides triangles with a side longer than twice their mean node
  // spacing and re-diagonalises pairs of triangles where that evens their
  // areas (cells of excluded regions are left alone). Returns the cells
  // changed. Subdivision goes through refine_cell2_hook, which mesh
  // refinement registers; without it no cell is subdivided.
  int32_t scan_legs2(const LVector& excluded);
  // Replaces the side shared by a (its side j) and b (its side k) by the
  // other diagonal of their quadrilateral; nodix, nabor and nodecells only.
  void swap_diagonal2(int32_t a, int j, int32_t b, int k);
  using RefineCell2 = int32_t (*)(CoreMesh& mesh, int32_t cell, bool allow_boundary);
  static RefineCell2 refine_cell2_hook;

  // ---- drawing (drawing/mesh_drawing.cpp) ----
  // Defined with the drawing layer: callable from subsystem 14 and above
  // only. Pictures of 2-D meshes into the drawing's current list (3-D
  // meshes contribute their bounding box to the outline only). numbers is
  // the per-cell colour list (cellreg for region colours); "ZERO REGION"
  // (category 1) when a filled drawing meets a live cell of region 0.
  //
  // The live cells (of one region when region is not 0), with the given
  // node positions: filled, each in its level colour with black edges;
  // else outlined, each interior side once (from its higher-numbered cell,
  // every side with a region selected), curved sides as four segments.
  void draw_mesh(Drawing& d, const DPoint3Vector& positions, const LVector& numbers,
                 int32_t region, bool filled, int levels);
  // The whole mesh framed on world with the labels; nothing without nodes.
  void show_mesh(Drawing& d, const DRect2& world, const char* title, const char* xlabel,
                 const char* ylabel, const LVector& numbers, bool filled);
  // One domain region, framed on its bounding box; nothing for an empty
  // position list. Returns 0.
  int show_region_mesh(Drawing& d, int32_t region, const DPoint3Vector& positions,
                       const char* title, const char* xlabel, const char* ylabel,
                       const LVector& numbers, bool filled);
  // The debugging picture in the data list: the mesh, the world rectangle
  // in box_color (when positive), the cell numbers when asked; then shown.
  void show_dbmesh(FDrawing& d, const DRect2& world, const char* title, const char* xlabel,
                   const char* ylabel, const LVector& numbers, bool filled, int box_color,
                   bool number_cells);
  // The domain outline of a 1-D or 2-D mesh: the segments, or the sides on
  // the boundary and between regions, framed on the mesh bounds. A 3-D
  // mesh draws its bounding box: box3 (when given) is extended by the mesh
  // bounds and framed with the three labels, seen from view (the default
  // view when null).
  void draw_boundaries(Drawing& d);
  void draw_boundaries(Drawing& d, DBounds* box3, ViewPoint* view, const char* xlabel,
                       const char* ylabel, const char* zlabel);
  // Side k of a triangle, through its midpoint when the cell is curved.
  void draw_side(Drawing& d, int32_t cell, int k);
  // A square of edge `size` around every live node.
  void draw_node_boxes(Drawing& d, double size);

  // ---- storage (core_mesh_storage.cpp) ----
  void prune_mesh(int32_t cells, int32_t sides, int32_t legs);

  // ---- links (core_mesh_links.cpp) ----
  void new_nodecell(int32_t node, int32_t cell);
  void new_nodecells(int32_t node, std::initializer_list<int32_t> cells);
  void remove_nodecell(int32_t node, int32_t cell);
  void patch_nodecell(int32_t node, int32_t old_cell, int32_t new_cell);
  void get_nodecells(LVector& list, int32_t node) const;
  void add_nodecells(LVector& list, int32_t node) const;
  void set_nodecells(int32_t node, const LVector& list);
  void print_nodecells(FILE* f, int32_t node) const;
  void set_sidecell(int32_t side, int32_t first, int32_t second);
  void add_sidecell(int32_t side, int32_t cell);
  int fix_sidecell(int32_t side, int32_t old_cell, int32_t new_cell);
  void add_legcell(int32_t leg, int32_t cell);
  void remove_legcell(int32_t leg, int32_t cell);
  void fix_legcell(int32_t leg, int32_t old_cell, int32_t new_cell);
  void set_cell_nodes1(int32_t cell, int32_t a, int32_t b);
  void set_cell_nodes2(int32_t cell, int32_t a, int32_t b, int32_t c);
  void set_cell_nodes3(int32_t cell, int32_t a, int32_t b, int32_t c, int32_t d);
  int replace_cell_node(int32_t cell, int32_t old_node, int32_t new_node);
  int replace_cell_leg(int32_t cell, int32_t old_leg, int32_t new_leg);
  void set_nabors(int32_t cell, int32_t a, int32_t b, int32_t c, int32_t d);
  void set_nabors3(int32_t cell, int32_t a, int32_t b, int32_t c, int32_t d);
  void try_patch_nabor(int32_t cell, int32_t old_nabor, int32_t new_nabor);
  void patch_nabor(int32_t cell, int32_t old_nabor, int32_t new_nabor);
  void dbfix(int32_t cell, int32_t old_nabor, int32_t new_nabor);
  int32_t cell_side_bdid(int32_t cell, int slot) const;
  void set_cell_side_bdid(int32_t cell, int slot, int32_t number);
  void set_cell_leg_bdid(int32_t cell, int slot, int kind, int32_t number);
  void print_cell_nodes(FILE* f, int32_t cell, const char* text) const;
  int32_t find_or_make_joint_node(const DPoint3& p, int32_t id, const DPoint3& box, int32_t count);
  int32_t find_or_make_edge_node(const DPoint3& p, int32_t id, const DPoint3& box, int32_t count);
  int32_t find_or_make_face_node(const DPoint3& p, int32_t id, const DPoint3& box, int32_t count);
  void collapse_node2(int32_t keep, int32_t gone, int32_t first, int32_t second, LVector& list);
  // Splits triangle cell into three around node (inside it, with no cells
  // yet): cell keeps (N1, N2, node), the new cells (N2, N3, node) and
  // (N3, N1, node) follow; neighbours and node-cell lists are relinked.
  // Sides, flags and hooks are not touched (core_mesh_split.cpp).
  void split_cell_at_node2(int32_t cell, int32_t node);
  // Splits tetrahedron cell = (N1, N2, N3, N4) into four around node
  // (inside it, with no cells yet): cell keeps (N1, N2, N3, node), the new
  // cells (N2, N4, N3, node), (N3, N4, N1, node), (N1, N4, N2, node);
  // neighbours and node-cell lists relinked. Faces, legs, flags and hooks
  // are not touched (core_mesh_split.cpp).
  void split_cell_at_node3(int32_t cell, int32_t node);
  void compute_bounds();

  // ---- point location (core_mesh_locate.cpp) ----
  // The cell holding p, walking through neighbour links from start: the
  // cell when p lies in it within tolerance (barycentric units), else the
  // negated last cell reached; 0 only for a mesh without live cells. The
  // locator is left loaded with the last cell tested. Reads the mesh only.
  int32_t locate_point(const DPoint3& p, int32_t start, Locator* loc, double tolerance);
  // Up to four rings of neighbours round start: the first cell holding p
  // within tolerance, else the negated start.
  int32_t locate_point_nearby(const DPoint3& p, int32_t start, Locator* loc, double tolerance);
  // Loads cell into the locator's element and places p in it (without an
  // element, the straight-cell coordinates only); the smallest barycentric
  // coordinate.
  double place_point(int32_t cell, const DPoint3& p, Locator* loc);

  // ---- lookups (core_mesh_lookup.cpp; the first two inline: the checks
  // and scans call them per cell) ----
  int node_slot(int32_t cell, int32_t node) const {
    if (cell <= 0) return 0;
    for (int k = 1; k <= nvert; ++k)
      if (nodix(cell, k) == node) return k;
    return 0;
  }
  int find_nabor_slot(int32_t cell, int32_t nabor_value) const {
    for (int k = 1; k <= nvert; ++k)
      if (nabor(cell, k) == nabor_value) return k;
    return 0;
  }
  int nabor_slot(int32_t cell, int32_t nabor_value) const;
  int find_side_slot2(int32_t cell, int32_t a, int32_t b) const;
  int side_slot2(int32_t cell, int32_t a, int32_t b) const;
  int any_side_slot2(int32_t cell, int32_t a, int32_t b) const;
  int32_t find_cell_side2(int32_t cell, int32_t a, int32_t b) const;
  int32_t cell_side2(int32_t cell, int32_t a, int32_t b) const;
  int find_face_slot3(int32_t cell, int32_t a, int32_t b, int32_t c) const;
  int any_face_slot3(int32_t cell, int32_t a, int32_t b, int32_t c) const;
  int32_t cell_face3(int32_t cell, int32_t a, int32_t b, int32_t c) const;
  int leg_slot3(int32_t cell, int32_t leg) const;
  int32_t nabor_side(int32_t cell, int32_t nabor_value) const;
  int32_t side_cell_nodes2(int32_t side, int32_t& a, int32_t& b) const;
  int match_cell_side2(int32_t cell, const DPoint3& p, const DPoint3& q, double tol) const;
  int32_t find_common_cell(int32_t a, int32_t b) const;
  int32_t find_last_common_cell(int32_t a, int32_t b) const;
  int32_t common_cell(int32_t a, int32_t b) const;
  int32_t last_common_cell(int32_t a, int32_t b) const;
  int32_t find_common_cells(LVector& list, int32_t a, int32_t b) const;
  int32_t common_cells(LVector& list, int32_t a, int32_t b) const;
  int32_t common_cell3(int32_t a, int32_t b, int32_t c) const;
  int32_t last_common_cell3(int32_t a, int32_t b, int32_t c) const;
  int32_t common_cells3(LVector& list, int32_t a, int32_t b, int32_t c) const;
  // The same two lookups for check_mesh once its link groups passed
  // (core_mesh_check.cpp): the cells' corners spare most list searches.
  int32_t linked_common_cells3(LVector& list, int32_t a, int32_t b, int32_t c) const;
  // The workers mesh generation may use: the owner's mesh pool, else its
  // run's workers; null without an owner.
  ServiceThreadVector* mesh_workers() const;
  int32_t linked_common_cells(LVector& list, int32_t a, int32_t b) const;
  bool corner_of(int32_t cell, int32_t node) const {
    for (int k = 1; k <= ndim + 1; ++k)
      if (nodix(cell, k) == node) return true;
    return false;
  }
  void node_nabors(LVector& list, int32_t node) const;
  void node_sides2(LVector& list, int32_t node, const LVector* nabors) const;
  void incident_sides2(LVector& list, int32_t node) const;
  int32_t next_edge_side(int32_t node, int32_t edge, LVector& list, int32_t excluded) const;
  int32_t opposite_faces3(LVector& faces, LVector& slots, int32_t node) const;
  // The neighbour node of a 2-D boundary node along domain edge `edge`,
  // other than `previous`: joined to the node by a side of that edge (by
  // the shared edge of the two nodes while the sides are not built). The
  // list receives the node's neighbours. -1 when there is none.
  int32_t next_edge_node(int32_t node, int32_t edge, LVector& nabors, int32_t previous) const;

  // ---- side and leg lists (core_mesh_lists.cpp) ----
  void build_side_lists(bool refs);
  void build_leg_lists(bool refs);
  void infer_sbdid(int32_t cell);
  bool cell_in_region(int32_t cell, int32_t id) const;
  // Boundary queries on nodes through their kind and nbdid. Without a
  // domain only common_edge answers (two Edge nodes of one edge).
  int32_t common_edge(int32_t a, int32_t b) const;
  int32_t common_face(int32_t a, int32_t b) const;
  // The boundary face of cell made of its nodes a, b, c: 0 when none, -1
  // (logged) when several remain. Uses the domain's two scratch lists.
  int32_t common_face3(int32_t a, int32_t b, int32_t c, int32_t cell) const;
  // The one boundary face that every node of the list lies on, else 0.
  int32_t common_face_of_list(const LVector& nodes) const;

  // ---- prints and traps (core_mesh_print.cpp) ----
  void print_mesh(FILE* f, const char* title, int32_t region);
  void print_cells(FILE* f, int32_t region);
  void print_nodes(FILE* f, int32_t region);
  void print_sides(FILE* f);
  void print_legs(FILE* f);
  int print_cell_header(FILE* f);
  int print_node_header(FILE* f);
  int print_side_header(FILE* f);
  int print_leg_header(FILE* f);
  double print_cell(FILE* f, int32_t cell);
  void print_node(FILE* f, int32_t node);
  void print_side(FILE* f, int32_t side);
  void print_leg(FILE* f, int32_t leg, int32_t cell);
  void print_cell_list(FILE* f, const LVector& list);
  void print_node_vector(FILE* f, const LVector& list);
  void print_side_list(FILE* f, const LVector& list);
  void print_leg_list(FILE* f, const LVector& list, int32_t cell);
  void print_cells_of(FILE* f, std::initializer_list<int32_t> cells);
  void print_node_list(FILE* f, std::initializer_list<int32_t> nodes);
  void print_sides_of(FILE* f, std::initializer_list<int32_t> sides);
  void print_legs_of(FILE* f, std::initializer_list<int32_t> legs);
  int print_side_row(FILE* f, const LMatrix& m, int32_t row);
  int print_leg_row(FILE* f, const LMatrix& m, int32_t row);
  void print_cell_links(FILE* f, int32_t cell);
  void print_cell_neighbourhood(FILE* f, const LVector& cells);
  void print_node_flags(FILE* f, int32_t node) const;
  void print_cell_flags(FILE* f, int32_t cell) const;
  void print_side_flags(FILE* f, int32_t side) const;
  void print_leg_flags(FILE* f, int32_t leg) const;
  void print_kind(FILE* f, int kind) const;
  void print_node_kind(FILE* f, int32_t node) const;
  void print_side_kind(FILE* f, int32_t side) const;
  void print_leg_kind(FILE* f, int32_t leg) const;
  const char* trapnabor(int32_t cell, int32_t nabor_value, const char* note);
  const char* trapnodix(int32_t cell, int32_t node, bool dead_vertex, const char* note);
  const char* trapnodecell(int32_t node, int32_t cell, const char* note);
  const char* trapdupnodecell(int32_t node, int32_t cell, const char* note);
  const char* trapmidnode(int32_t node, bool midnode, const char* note);
  const char* trapskewnode(int32_t cell, int32_t a, int32_t b, const char* note);
  const char* trapdupnode(int32_t a, int32_t b);
  const char* trapbdid(const LVector& cells, const char* note);
  const char* traparea(const LVector& cells, const char* note);
  const char* trapbadside(const LVector& cells, const char* note);
  const char* trapbowtie(const LVector& cells, const char* note);
  const char* trapbadleg(const LVector& legs, const char* text, const char* note);

  // ---- neighbours (core_mesh_nabors.cpp) ----
  void resolve_nabors1();
  void naborize2(int32_t node);
  int32_t resolve_nabors2();
  void resolve_cell_nabors3(int32_t cell, LVector& work);
  void resolve_nodecell_nabors3(int32_t node, LVector& work);
  void resolve_node_nabors3(int32_t node);
  void resolve_nabors3(int32_t region);
  int32_t order_nodecells(int32_t node);
  void rotate_nodecells(int32_t node, const LVector& values);
  int regions_contiguous_at(int32_t node, const LVector& values);
  bool chain_nodes(LVector& list, int32_t second);
  int32_t collapse_node(int32_t keep, int32_t drop, LVector& cells, LVector& shared);
  // Merge two nodes so that a boundary node survives: nothing (0) when both
  // are boundary nodes; a and b exchanged when only b is one; then b is
  // collapsed into a (collapse_node; collapse_node2 in 2-D for the second
  // form) and the survivor returned. Defined in comp_mesh.cpp.
  int32_t merge_nodes(int32_t a, int32_t b, LVector& cells, LVector& shared);
  int32_t merge_nodes2(int32_t a, int32_t b, int32_t first, int32_t second, LVector& list);

  // ---- cell geometry (core_mesh_geometry.cpp) ----
  void side_nodes(LVector& list, int32_t cell, int k) const;
  void side_legs(LVector& list, int32_t cell, int k) const;
  void cell_side_nodes2(int32_t& a, int32_t& b, int32_t cell, int k) const {
    a = nodix(cell, kTriSide[k][0]);
    b = nodix(cell, kTriSide[k][1]);
  }
  void face_nodes3(int32_t& a, int32_t& b, int32_t& c, int32_t cell, int k) const;
  void face_legs3(int32_t& a, int32_t& b, int32_t& c, int32_t cell, int k) const;
  void cell_leg_nodes3(int32_t& a, int32_t& b, int32_t cell, int k) const;
  int side_nodes2(int32_t& a, int32_t& b, int32_t side) const;
  int leg_nodes(int32_t& a, int32_t& b, int32_t leg) const;
  double side_length2(int32_t cell, int k) const;
  double leg_length3(int32_t cell, int k) const;
  double in_line2(int32_t cell, Locator* loc) const;
  double cell_coords2(int32_t cell, Locator* loc) const;
  double cell_coords3(int32_t cell, Locator* loc) const;
  double curved_cell_coords2(int32_t cell, Locator* loc);
  double curved_cell_coords3(int32_t cell, Locator* loc);
  double cell_coords(int32_t cell, Locator* loc);
  // The masks of the basis functions on side (or face) k and on leg k: bit
  // v-1 vertex v, bit k+3 side k, bit l+7 leg l. They are the computational
  // mesh's, defined with the cell geometry so they exist before it.
  uint32_t side_dof_mask(int k) const;
  uint32_t leg_dof_mask(int k) const;
  double tet_volume(int32_t a, int32_t b, int32_t c, int32_t d) const;
  double cell_volume3(int32_t cell) const;
  int32_t make_segment(int32_t a, int32_t b, int32_t region);

  // ---- small helpers ----
  bool cell_live(int32_t c) const { return (cellflags[c] & CELL_LIVE) != 0; }
  bool node_live(int32_t n) const { return (nodeflags[n] & NODE_LIVE) != 0; }
  bool side_live(int32_t s) const { return (sideflags[s] & SIDE_LIVE) != 0; }
  bool leg_live(int32_t l) const { return (legflags[l] & LEG_LIVE) != 0; }
  FILE* debug() const;

 private:
  int32_t find_or_make_boundary_node(const DPoint3& p, int32_t id, const DPoint3& box,
                                     int32_t count, NodeKind kind);
  const char* list_trap(const char* message, const LVector& cells, const char* note,
                        bool clear_trapping);
  const char* tangle_trap(const char* message, const DPoint3& at, const char* note);
  void trap_header(const char* message);
  // The trap of a node and a cell that disagree; format takes node, then cell.
  const char* node_cell_trap(const char* format, int32_t node, int32_t cell, const char* note);
};

// Signed volume ((b - a) x (c - a)) . (d - a) / 6; positive when d lies on
// the side of the right-hand normal of (a, b, c).
double signed_tet_volume(const DPoint3& a, const DPoint3& b, const DPoint3& c, const DPoint3& d);

// The whole number of segments nearest a summed count (total >= 0), halves
// going up. A count summed from spacing samples misses an exact half by
// round-off (2.4999999999999991 for 2.5), so a total within 1e-9 of its
// size below a half counts as the half.
int32_t nearest_segment_count(double total);

struct DPlane;
// Whether q lies in the infinite prism swept by the triangle (p0, p1, p2)
// along its normal, widened by tol; plane is the triangle's plane.
bool point_in_prism(const DPoint3& p0, const DPoint3& p1, const DPoint3& p2, const DPoint3& q,
                    const DPlane& plane, double tol);
// The least over the four face planes of a tetrahedron of the distance of q
// times the face's area value.
double min_face_clearance(const DPoint3& P1, const DPoint3& P2, const DPoint3& P3,
                          const DPoint3& P4, const DPoint3& q);

// FNV-1a over the live nodes' coordinate bits and the live cells' corners,
// with their numbers: equal for two meshes built the same way, bit for bit.
uint64_t mesh_digest(const CoreMesh& m);
