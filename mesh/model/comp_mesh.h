// CompMesh: the mesh a run computes on. A CoreMesh that also numbers the
// unknowns: every live node, side, leg and cell owns a fixed number of
// coefficients (layers) set by the element basis, and the coefficient
// numbers 1..meshdof index the value vectors of the problem's unknowns.
// Besides the coefficient tables it keeps node velocities, periodic side
// images, per-cell measures, the lists of mesh entities on every domain
// joint, edge and face, and the records refinement works with.
//
// Order of calls: construct (owner, scaled, sideimaged); generation or
// import fills the CoreMesh part; set_basis; the joint and edge lists; the
// unknown-slot tables (filled by problem control); build_coefficients. From
// then on every creation, deletion and copy of an entity keeps the tables
// consistent (new coefficients are appended, deleted ones marked dead) and
// compression renumbers them.
//
// Job thread only; nothing locks. The mesh owns every container except the
// value vectors behind ucoflist, which belong to the problem's solution
// sets (only the pointer array is the mesh's). owner and domain are
// borrowed.
//
// Construction, storage overrides, element vectors, prints and the
// modification stack are in comp_mesh.cpp; the coefficient numbering in
// comp_mesh_coefficients.cpp; the start-up registration in comp_mesh_parts.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/bstring_vector.h"
#include "containers/bit_vector.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "containers/object_vectors.h"
#include "containers/point_vectors.h"
#include "equations/element.h"
#include "mesh/model/core_mesh.h"
#include "numerics/geometric_primitives.h"
#include "solvers/basis.h"

class PairList;
class ServiceThreadVector;
class Evaluator;
// Coefficient flag word (ucofflags): bits 0-2 the owner's EntityKind, bits
// 6-7 the layer, bits 8-9 the level of the basis function. The other bits
// belong to the code that sets them (0x1000 marks a duplicated coefficient
// for the transfer files). A word of 0 marks a dead coefficient.
inline constexpr int16_t COEF_KIND_MASK = 0x0007;
inline constexpr int16_t COEF_LAYER_MASK = 0x00C0;
inline constexpr int16_t COEF_LEVEL_MASK = 0x0300;
inline constexpr int16_t COEF_DUPLICATE = 0x1000;

// Basis-function selection masks (select_dofs): bits 0-3 vertices 1-4,
// bits 4-7 sides 1-4, bits 8-13 legs 1-6, bit 14 the cell interior.
inline constexpr uint32_t DOF_MASK_INTERIOR = 0x4000;

// The orientation constant of the side and leg functions (the cubic edge
// factor of the bases).
inline constexpr double kOrientFactor = kEdgeFactor;

class CompMesh : public CoreMesh {
 public:
  // ---- data model, in declaration order ----
  uint8_t dbcompmesh = 0;      // DEBUG "COMPMESH": verbosity of check_mesh
  uint8_t dbrefine = 0;        // DEBUG "REFINE" (read by refinement)
  uint8_t dbcoefficients = 0;  // DEBUG "COEFFICIENTS" (power-basis conversion)
  // [k][n]: coefficient number of layer k of node n; outer length = node
  // layers of the basis (0 until the tables are built).
  LVector2 nodecoflist{"nodecoflist"};
  DPoint3Vector nodevel{"nodevel"};  // node velocities, kept while `moving`
  LVector2 cellcoflist{"cellcoflist"};
  DVector measure{"measure"};  // one value per cell (refinement, error measures)
  // Refinement records, kept while `refinedata`: two circles per cell in
  // 2-D, one sphere per cell in 3-D, a reference area per cell in 2-D.
  DCircleVector circles, xcircles;
  DSphereVector spheres;
  DVector refarea{"refarea"};
  LVector2 sidecoflist{"sidecoflist"};
  LVector sideimage{"sideimage"};  // periodic image side (0 none), kept while `sideimaged`
  LVector2 legcoflist{"legcoflist"};
  int32_t meshdof = 0;       // coefficients live and dead (the highest number)
  int32_t cofmax = 0;        // capacity of the per-coefficient arrays
  int32_t cofchunk = 16384;  // their growth chunk
  // One pointer per unknown slot to the vector of that unknown's
  // coefficient values (borrowed: the solution sets own them).
  DVectorV ucoflist{"ucoflist"};
  IVector ucofflags{"ucofflags"};  // flag word per coefficient, 0 = dead
  LVector ucofindex{"ucofindex"};  // owning entity per coefficient, 0 = dead
  // Unknown-slot tables filled by problem control (Control::ulinks): slot
  // names, per-slot count of active degrees of freedom, first slot of
  // every variable, variable of every slot, one value per variable.
  BStringVector ucofid;
  BVector ucofnum{"ucofnum"};
  NVector firstu{"firstu"};
  NVector varno{"varno"};
  DVector uav{"uav"};
  // Mesh nodes on every domain joint, edge and face; mesh sides on every
  // edge and face, legs on every face (the list builders).
  LVector2 jnodelist{"jnodelist"};
  LVector2 enodelist{"enodelist"};
  // A surface mesh's node to the final 3-D mesh's node (-1 for none).
  LVector nodeassign{"nodeassign"};
  LVector2 fnodelist{"fnodelist"};
  LVector2 esidelist{"esidelist"};
  LVector2 fsidelist{"fsidelist"};
  LVector2 fleglist{"fleglist"};
  // Per region, the domain edges bounding it (written by the 2-D generator).
  LVector2 borderedges{"borderedges"};
  uint8_t cofsbuilt = 0;                   // the coefficient tables are built
  uint8_t refinedata = 0;                  // keep the refinement records
  DVector2 vslices{"vslices"};             // interpolated values per unknown slot
  LVector klist{"klist"}, flist{"flist"};  // refinement work lists
  // Marks of the reconnection passes of refinement; the link marks are
  // per side in 2-D and per leg in 3-D (grown by new entities in 3-D,
  // by the marking in 2-D).
  BitVector revalcells, revalnodes, revallinks, relinkedcells, relinkednodes, relinkedlegs;
  // Reconnection candidates of the last scan (weights, kinds, entities,
  // and the order sorting the weights ascending) and the link count of
  // the call (sides in 2-D, legs in 3-D).
  DVector recweights{"recweights"};
  LVector reckinds{"reckinds"}, recentities{"recentities"}, recorder{"recorder"};
  int32_t nlinks = 0;
  // Modification stack of the jump-boundary splitting: cell, two nodes and
  // local side of every record.
  LVector modcells{"modcells"};
  LVector modnodes1{"modnodes1"};
  LVector modnodes2{"modnodes2"};
  BVector modsides{"modsides"};

  // ---- work containers ----
  // Only refinement and mesh import read and write these, except where
  // noted; all are empty at construction.
  DPoint3Vector workpoints{"workpoints"};
  DVector workvalues1{"workvalues1"}, workvalues2{"workvalues2"}, workvalues3{"workvalues3"},
      workvalues4{"workvalues4"};
  LVector2 worknodes2{"worknodes2"};
  LVector2 worklegs2{"worklegs2"};  // cleared with fleglist by leg compression
  NVector workflags1{"workflags1"}, workflags2{"workflags2"}, workflags3{"workflags3"};
  LVector selectlist{"selectlist"};    // selected functions of interpolate_split
  LVector coefnodes{"coefnodes"};      // nodes of side_coefficients
  LVector coeflegs{"coeflegs"};        // legs of side_coefficients
  LVector keptnodes{"keptnodes"};      // jump splitting: kept nodes
  LVector copiednodes{"copiednodes"};  // jump splitting: their copies
  LVector worklist1{"worklist1"}, worklist2{"worklist2"}, worklist3{"worklist3"},
      worklist4{"worklist4"};
  int64_t workcount1 = 0, workcount2 = 0;
  void* workpointer = nullptr;
  int32_t workint1 = 0, workint2 = 0;
  uint8_t workbyte1 = 0, workbyte2 = 0;
  // The elements the split and reconnection hooks of refinement load;
  // four at construction.
  ElementVector splitelements;
  // The factor of the error measure of each half of a split cell;
  // refinement passes set it while they run.
  double splitfactor = 0.25;

  // ---- construction (comp_mesh.cpp) ----
  // The CoreMesh part with the owner (may be null), every container empty;
  // history from the owner's COMPRESS_HISTORY flag. A failure while
  // building a member releases what was built.
  CompMesh(PDEData* owner_, int scaled_, int sideimaged_);
  ~CompMesh() override;

  // ---- virtual operations, in the order of the CoreMesh interface ----
  // Print columns: called once with entity 0 for the header part, then per row.
  void print_cell_extra(FILE* f, int32_t cell) override;
  int print_node_extra(FILE* f, int32_t node) override;
  void print_nodes_extra(FILE*) override {}
  void print_side_extra(FILE* f, int32_t side) override;
  void print_leg_extra(FILE* f, int32_t leg) override;
  // Growth: the base arrays, then the own per-entity containers.
  void more_cells(int32_t count, int32_t want) override;
  // Creation: the base entity, then one new coefficient per layer.
  int32_t new_cell(int32_t region) override;
  // Deletion: the base deletion, then the entity's coefficients are dead
  // (owner and flag 0); the numbers stay in the tables until compression.
  void delete_cell(int32_t cell) override;
  // Copy (compression moves an entity down): the coefficient references
  // move, the source entries become 0.
  void copy_cell(int32_t to, int32_t from) override;
  void more_nodes(int32_t count, int32_t want) override;
  int32_t new_node(const DPoint3& p, int32_t bdid) override;
  void delete_node(int32_t node) override;
  void copy_node(int32_t to, int32_t from) override;
  void more_sides(int32_t count, int32_t want) override;
  int32_t new_side(int32_t first, int32_t second) override;
  void new_side_data(int32_t s) override;
  void delete_side(int32_t side) override;
  void copy_side(int32_t to, int32_t from) override;
  void more_legs(int32_t count, int32_t want) override;
  int32_t new_leg(int32_t first, int32_t second) override;
  void delete_leg(int32_t leg) override;
  void copy_leg(int32_t to, int32_t from) override;
  // The periodic tag of the domain boundary under side k of the cell: the
  // second image value of the edge (2-D), face (3-D) or joint (1-D) when it
  // has a periodic image, else 0; 0 without a domain.
  double side_barrier(int32_t cell, int k) override;
  // Empty the vector, then add the element of each cell in order.
  void load_elements(const LVector& cells, ElementVector& elements) override;
  void load_element1(int32_t cell, ElementVector& elements) override;
  void load_element2(int32_t cell1, int32_t cell2, ElementVector& elements) override;
  // Split hooks (comp_mesh_split.cpp). Before a split the old cells go
  // into splitelements; after it the new node, sides and cells take the
  // old field's values (interpolate_split), the measures are divided by
  // splitfactor and, while splithistory is on, the split codes recorded:
  // (position in the split group) x 16 + (local index of the new node).
  void save_split1(int32_t cell) override;
  void fill_split1(int32_t cell, int32_t added) override;
  void save_split2(int32_t cell, int32_t other) override;
  void fix_split2(int32_t a, int r, int32_t b, int rb, int32_t g, int32_t d) override;
  // fix_split2's move of the new node onto a curved domain edge.
  void place_split_node2(int32_t a, const int* R, int32_t b, int32_t g, int32_t d);
  // After a 3-D split of leg n1-n2 at P (the ring and its new cells in
  // env): P onto its curved domain edge or face, and the bulges of the
  // curved boundary legs from P taken from it afresh; not made when it
  // would fold a cell (comp_mesh_split.cpp).
  void place_split_node3(int32_t n1, int32_t n2, int32_t P, const CellEnvironment& env);
  // Merge hooks (comp_mesh_merge.cpp). 1-D: save_split2 (left, right)
  // before, fill_split2 (survivor, removed) after. 2-D: save_reconnect
  // loads the listed cells (0 skipped); fill_reconnect re-interpolates the
  // survivors' restored side and interiors. 3-D: save_split3 loads the
  // survivors and partners pairwise, fill_split3 re-interpolates survivor
  // s from pair i. Each adds the removed cells' measures to the survivors;
  // the 1-D and 2-D ones also pop the split code and mark them MERGED.
  void fill_split2(int32_t survivor, int32_t removed) override;
  void save_reconnect(int32_t c1, int32_t c2, int32_t c3, int32_t c4) override;
  void fill_reconnect(int32_t node, int32_t c1, int r1, int32_t c2, int r2, int32_t c3,
                      int32_t c4) override;
  void save_split3(const LVector& survivors, const LVector& partners) override;
  void fill_split3(int32_t s, uint32_t mask, int32_t q, int pair) override;
  // After a 2-D periodic bisection and its image bisection (images 1 and 2
  // of splitimages): the halves linked across, their sides paired, and a
  // badly shaped image half bisected once more (comp_mesh_split.cpp).
  void fill_image_split2() override;
  // After each cell pair of a 3-D split: the DOFs of the masks from the
  // pair's saved old cell, the measures divided, the periodic faces of the
  // pair recorded in image 1 of splitimages, the split codes kept
  // (comp_mesh_split3.cpp).
  void fix_split3(int32_t u, int r, int lr, uint32_t mask_u, int32_t w, uint32_t mask_w,
                  int i) override;
  // The image legs of a 3-D split through subdivide_image3_hook (nothing
  // while mesh refinement has not registered it).
  void subdivide_image3(CellEnvironment& env) override;
  using ImageSplit3 = void (*)(CompMesh& mesh, CellEnvironment& env);
  static ImageSplit3 subdivide_image3_hook;
  // Loads a cell with its coefficient list and orientation factors
  // (comp_mesh_coefficients.cpp). "Coefficient list mismatch" (category 1)
  // when the basis does not fill the element's coefficient count.
  void load_element(Element* e, int32_t cell) override;
  void test_interrupt() override;
  void pause_quit(const char* message, int flag) override;
  // The owner's COMPRESS_HISTORY setting (0 without an owner).
  int owner_history_selection() const override;

  // ---- element vectors (comp_mesh.cpp) ----
  // Grows the vector by one element, binds it to this mesh, loads the cell
  // and the current values of every unknown slot into its slices.
  void add_element(int32_t cell, ElementVector& elements);
  // add_element for every cell of the list, without emptying the vector.
  void add_elements(const LVector& cells, ElementVector& elements);

  // ---- modification stack (comp_mesh.cpp) ----
  void push_mod(int32_t cell, int side, int32_t node1, int32_t node2);
  // Removes the last record; the stack must not be empty.
  void pop_mod(int32_t& cell, int& side, int32_t& node1, int32_t& node2);
  // Pops when the stack is not empty; returns the count it found (0: nothing popped).
  int32_t next_mod(int32_t& cell, int& side, int32_t& node1, int32_t& node2);
  void clear_modlist();
  // "\nMODLIST\n" and one line per record, oldest first, to the debug file.
  void print_modlist();

  // ---- reports and settings (comp_mesh.cpp) ----
  // Counts and array lengths in three lines to the thread's debug file.
  void print_sizes(const char* title);
  // The refinement settings that every parse starts from: refinedata and
  // dbrefine 0, the refinement work lists and the modification stack
  // empty. Called through the run presets of problem control.
  void reset_refinement_settings();

  // ---- basis and coefficients (comp_mesh_coefficients.cpp) ----
  // order 0: the DEFAULTORDER preference; gorder <= 0: the order when
  // below 3, else 2. Rebinds the split elements and the mesh's element.
  void set_basis(int dim, int order_, int gorder_);
  // A new coefficient number for layer `layer` of entity `owner_entity` of
  // the kind; grows the per-coefficient arrays by whole chunks.
  int32_t new_coeff(int kind, int layer, int32_t owner_entity);
  // Numbers every coefficient of the mesh once (nodes, cells, sides, legs;
  // entities and layers in increasing order); nothing when cofsbuilt.
  void build_coefficients(int dim);
  // Renumbers after set_basis installed `new_basis`, carrying the values of
  // the degrees of freedom both bases share (same entity and layer); new
  // ones start at 0, dropped ones are lost.
  void convert_coefficients(const BasisRecord* old_basis, const BasisRecord* new_basis);
  // The local-coordinate record of basis function a (1-based) of the cell,
  // the alternate one when the function's side or leg is reversed there
  // (reversed, when given, receives 1 then, else 0). basis null: the mesh's.
  const BasisPoint& coef_descriptor(int a, int32_t cell, const BasisRecord* b = nullptr,
                                    int* reversed = nullptr) const;
  // Empties the list and appends the basis functions whose carriers are in
  // the mask and whose level is at most `level`; returns how many.
  int select_dofs(LVector& list, uint32_t mask, int level) const;
  // Coefficient numbers on side (face) k or leg k of a cell.
  void side_coefficients(LVector& list, int32_t cell, int k);
  void leg_coefficients(LVector& list, int32_t cell, int k);
  // Fills the selected coefficients of new cells from saved old elements
  // (which: the one old element to use, 0 = all). measures receives the
  // straight measure of each new cell. 1 when every point was found inside
  // an old element (or within the -0.1 margin), else 0.
  int interpolate_split(const LVector& cells, const LVector& masks, DVector& measures,
                        ElementVector& elements, int which);
  // Entry q of every value vector from values[slot].
  void store_coef_values(DVectorV& vectors, int32_t q, const DVector& values) const;
  void print_coefficients(FILE* f);
  void print_dof_mask(FILE* f, uint32_t mask, int level) const;
  void print_cell_dof_masks(FILE* f, const LVector& cells, const LVector& masks, int level) const;
  void dof_mask_names(BStringVector& names, uint32_t mask, int level) const;
  // Owner and flag word of coefficient q set to 0.
  void kill_coeff(int32_t q);

  // ==== joint, edge and face lists (comp_mesh_lists.cpp) ====
  // Built from the node, side and leg kinds and boundary ids after meshing
  // and rebuilt on demand; entity creation and deletion do not keep them.
  // Each outer list is sized to the domain's joint, edge or face count; a
  // build empties every inner list first and keeps the storage. Without a
  // domain the builders leave the lists empty.
  //
  // jnodelist[j]: the live Joint nodes of joint j, in increasing number.
  void build_jnodelist();
  // enodelist[e]: the chain of nodes along edge e from a node of its first
  // joint to a node of its second, both included. Needs jnodelist; does
  // nothing while jnodelist is empty. Each node of the first joint is tried
  // as the start in turn; when none reaches the second joint the failure
  // goes to the debug file (nothing is thrown) and the list keeps the
  // partial chain of the last attempt.
  void one_enodelist(int32_t edge);
  // one_enodelist for every live edge; dead edges keep empty lists.
  void build_enodelist();
  // fnodelist[f]: the nodes of the chains of the face's bounding edges,
  // then the Face nodes of f reachable from them through neighbours.
  // Builds enodelist first when it is empty. Merged faces stay empty.
  void build_fnodelist();
  // esidelist[e]: the sides between consecutive nodes of the edge's chain
  // (2-D). edge 0 rebuilds every edge, edge > 0 only that one.
  void build_esidelist(int32_t edge);
  // fsidelist[f]: the live sides of kind Face on face f.
  void build_fsidelist();
  // fleglist[f]: the live legs of kind Face on f and the live legs of kind
  // Edge on every edge that bounds f.
  void build_fleglist();
  // enodelist, fnodelist and esidelist become empty (outer length 0), so
  // the next builders start afresh (after a regrid).
  void clear_edge_lists();
  // Diagnostic print of one edge's chain: position, kind, boundary id and
  // boundary-condition set of every node.
  void print_edgenodes(FILE* f, int32_t edge, const char* title);

  // ==== boundary gridding (comp_mesh_gridding.cpp) ====
  // One node per live domain joint (kind Joint, the joint's spacing as its
  // scale) into jnodelist; the domain's unattached joint-node list
  // (feature_joints, ascending node numbers) receives them all.
  void assign_joint_nodes();
  // The node row of every live edge into enodelist, from its first joint's
  // node to its last: copied from edge `aligned_below` of the sheet below
  // (sheet >= 2 of a layered domain), made by copy_periodics for a periodic
  // image edge, else placed by edge_layout. Sheet 0 for a 1-D or 2-D
  // domain. ev evaluates the sheet surfaces (unused on a flat domain).
  void grid_edges(int32_t sheet, const FormulaEvaluation& ev);
  // Nodes of edge e from its spacing profile (feature table): the edge gets
  // max(N, 1) segments, N the nearest integer to the integral T of
  // ds / (slope factor x spacing), and its interior nodes sit where that
  // integral reaches the multiples of T / max(N, 1). A spacing that is not
  // positive, or so small that the edge would pass 1e7 segments, is the
  // script error at the edge.
  void edge_layout(int32_t e, const FormulaEvaluation& ev);
  // Nodes of edge e on a tabulated surface (the domain's regular-mesh
  // switch with its table): at the crossings of the edge with the table's
  // grid lines (two crossings beside a grid point become that point), the
  // table height as z; crossings at the end joints are the joints' nodes.
  void edge_table(int32_t e);
  // Row of edge e copied from row `from` of the sheet mesh below, each
  // interior node moved onto this sheet's surface by one Newton step.
  void copy_enodelist(int32_t e, const CompMesh& below, int32_t from, const FormulaEvaluation& ev);
  // Rows of the periodic image edges: the source edge's interior nodes
  // mapped by the definition's forward transform (in reverse order when
  // the pairing maps the source's last joint onto the image's first), each
  // pair recorded as node images.
  void copy_periodics();
  // The cells of a 1-D mesh along every edge row; neighbours, side lists
  // and, with contact conditions, the jump split.
  void oned_cells();
  // Sorts nodes lying on edge e along it (distance from its first joint;
  // the angle about the axis for a 3-D arc); the second form every list.
  void order_bnodes(int32_t e, LVector& nodes);
  void order_bnodes(LVector2& lists);
  // nodescale sized to the nodes and set at node.
  void set_node_scale(int32_t node, double scale);
  // Every Edge node numbered above `first` back onto its curve and sheet.
  void fix_boundaries(int32_t first, const FormulaEvaluation& ev);

  // ==== mesh on a table surface (comp_mesh_table.cpp) ====
  // The nodes and triangles of the domain's surface table laid into a mesh
  // that already holds the boundary nodes: every table point inside a
  // region becomes a node (a boundary node within 0.001 of the local cell
  // diagonal is reused), every table cell two triangles.
  void tablemesh(const char* title, int32_t surface);

  // ==== generation entries (mesh/generation/grid_driver.cpp) ====
  // 1-D gridding of the domain: features, joint nodes, edge rows, cells.
  // Returns the gridded state.
  int grid1d();
  // The triangles of every region from the boundary rows (node front or
  // table), then basis, side lists, midsides, periodic images, jumps and the
  // joint and edge lists. False only when the node front failed.
  bool newmesh2(const char* caption, int32_t relax_kind, char relax_flag, int32_t surface);
  // Meshes surface domain `surface` (stretch relaxation), widens its bounds
  // by the new nodes and shows it; "Mesh Generation Failed" when the front
  // cannot close.
  void grid_surface(int32_t surface);
  // 3-D volume mesh of an OBJ import: regions, faces and surface fronts,
  // one volume mesh per region grown from its front, then edges, basis and
  // side and leg lists ("Mesh Generation Failed" when a front cannot close).
  int build_obj_mesh();
  // Collapses the shortest leg of every live tetrahedron without positive
  // volume when that leg is below a tenth of the cell's longest, then
  // compresses when anything merged (defined with the 3-D node front in
  // mesh/generation/node_front3d_cleanup.cpp; mesh generation and above).
  void merge_check();

  // ==== cell groups and contact boundaries (comp_mesh_jumps.cpp) ====
  // cells := one list per entry of regions, the node's cells of that
  // region in node-cell order (cells of other regions are ignored).
  void group(int32_t node, LVector2& cells, const LVector& regions);
  // Numbers the regions into groups (groupix, 1-based, group 1 holding the
  // first region): a region joins the lowest group holding an earlier
  // region it shares a pair (first[m], second[m]) with, else opens a new
  // group; groups never merge. Returns the number of groups.
  int assign_groups(const LVector& regions, LVector& groupix, const int32_t* first,
                    const int32_t* second, int npairs);
  // The groups of cells around a boundary node (regions, their cells and
  // their group numbers filled); 0 when the node is not to be split. A
  // joint (an edge or joint in 3-D) is split only where two or more outer
  // or jump boundaries meet, so a crack tip keeps its node.
  int group_cells1d(int32_t node, LVector2& cells, LVector& regions, LVector& groupix);
  int group_cells2d(int32_t node, LVector2& cells, LVector& regions, LVector& groupix);
  int group_cells3d(int32_t node, LVector2& cells, LVector& regions, LVector& groupix);
  int group_cells(int32_t node, LVector2& cells, LVector& regions, LVector& groupix);
  // Duplicates every boundary node whose cells fall into two groups (the
  // copy takes the cells of group 2), negates the neighbour links across
  // the jump and splits the jump sides (fix_jumps). More than two groups
  // is the script error "Intersecting Contact boundaries are not
  // supported." (at the joint for a joint node).
  void split_jumps();
  void fix_jumps();
  void fix_jumps1d();
  void fix_jumps2d();
  void fix_jumps3d();
  // A copy of leg (ends q1, q2 on the kept side) for the cells around the
  // node pair p1, p2 (work receives them); returns the new leg.
  int32_t clone_leg(int32_t p1, int32_t p2, int32_t q1, int32_t q2, int32_t leg, LVector& work);

  // ==== periodic and jump images (comp_mesh_images.cpp) ====
  // Map 0 (a jump): |p - q| < fuzz; map m: |T(p) - q| < 10 fuzz with T the
  // definition's forward transform. The tolerance used when asked.
  bool image_match(const DPoint3& p, const DPoint3& q, int32_t map,
                   double* tolerance = nullptr) const;
  bool image_match(int32_t a, int32_t b, int32_t map) const;
  // out := (coefficient on side, coefficient on the corresponding entity
  // of other) pairs; other is carried onto side by the map.
  // "Failed Periodic/Jump Image Match" when the vertices do not match.
  void find_images(PairList& out, int32_t side, int32_t other, int32_t map);
  // Links the boundary cells and sides of every 2-D periodic edge pair
  // (definitions whose skip flag is clear): "IMAGE LIST MISMATCH" when the
  // rows differ in length or a node pair does not match.
  void map_2d_periodics();
  // Whether two boundary triangles correspond under map m; with link set
  // the links are written (and leg reference nodes set once per leg, done
  // marking them).
  bool match_3d_images(int32_t source, int32_t image, int32_t map, bool link, BitVector* done);
  bool match_3d_side(int32_t side, int32_t other);
  void map_3d_periodics();
  // Checks every side image and every negative neighbour link (arming the
  // traps); the reporter's text of the first fault, null when all hold.
  const char* check_periodics();

  // ==== curved midsides and Jacobian ratios (comp_mesh_midsides.cpp) ====
  // The bulge of every boundary side on a curved domain edge: the edge
  // point nearest the side's midpoint less that midpoint (2-D).
  void midsides2();
  // Curved cells on a straight mesh (2-D): every boundary side on a curved
  // domain edge gets its warp flag, its cells theirs, and its bulge
  // (midsides2). For a mesh read from a file written with straight cells.
  void curve_boundary_sides2();
  // The bulge of every curved leg of a curved 3-D mesh (quadratic
  // geometry): along the traced path of a common domain edge, else onto a
  // common domain face (comp_mesh_midsides3.cpp).
  void midsides3(Evaluator& ev);
  // The 8-point path from node p to q with its interior points lifted
  // onto edge e, and its cumulative lengths; push_to_edge_3d gives the
  // point halfway along it ("call to push_to_edge_3d is not 3D!" unless
  // the mesh is 3-D).
  void trace_path(int32_t p, int32_t q, int32_t e, DVector& dist, DPoint3Vector& px,
                  Evaluator& ev);
  DPoint3 push_to_edge_3d(int32_t p, int32_t q, int32_t e, DVector& dist, DPoint3Vector& px,
                          Evaluator& ev);
  // One point onto domain edge e as the paths are lifted: onto its curve
  // at its surface's height, or onto the walls of a 3-D arc.
  void put_on_edge3(int32_t e, DPoint3& at, double scale, Evaluator& ev);
  // The point halfway along leg p-q on the domain: on the path of their
  // common edge, else on their common face, else the chord midpoint; and
  // its offset from the chord midpoint (the leg's bulge).
  DPoint3 leg_midside3(int32_t p, int32_t q, DVector& dist, DPoint3Vector& px, Evaluator& ev);
  DPoint3 leg_bulge3(int32_t p, int32_t q, DVector& dist, DPoint3Vector& px, Evaluator& ev);
  // The Jacobian of tetrahedron c at vertex t (1..4), corrected by its leg
  // bulges, or of its straight form (t = 0).
  double nodal_jacobian(int32_t c, int t) const;
  // 1 for a straight cell; else the straight Jacobian over the least
  // vertex Jacobian, 100 when that is not positive.
  double jacobian_ratio(int32_t c) override;
  // The largest ratio of the curved cells around leg (ends a and b).
  double leg_jacobian_ratio(int32_t a, int32_t b, int32_t leg);
  // The largest ratio over the listed cells; false when none is curved.
  bool max_jacobian_ratio(const LVector& cells, double& ratio);
  // The split of the cells around the leg joining nodes p and q at its
  // midpoint, registered by mesh refinement at start-up; true when done.
  using LegSplit = bool (*)(CompMesh& mesh, int32_t p, int32_t q);
  static LegSplit split_around_leg;
  // Splits every cell linked to itself across two faces (a domain one cell
  // thick in a periodic direction) along the leg joining the vertices
  // opposite those faces, until none is left; a refused split leaves its
  // cell as it is. Returns the number of splits.
  int32_t split_doubly_bounded_cells();

  // ==== saved face and leg tables (comp_mesh_saved_faces.cpp) ====
  // Rows of sbdidsave: three face nodes (in the cell's face order), the
  // face value (side number or boundary tag), the neighbour beyond, a
  // flag; rows of lbdidsave: two leg nodes, the leg, a flag. A caller
  // resets them before a reconnection; an append into a full table
  // doubles its room. removedlegs1/2 list the end nodes of every leg
  // removed by leg removal.
  LMatrix sbdidsave{"sbdidsave"};
  LMatrix lbdidsave{"lbdidsave"};
  LVector removedlegs1{"removedlegs1"}, removedlegs2{"removedlegs2"};
  // The first row holding face (a, b, c) in one of its rotations (the same
  // orientation), 0 when none.
  int32_t find_saved_face(int32_t a, int32_t b, int32_t c) const;
  // Appends a face row unless it is there (0 then); the new row number.
  int32_t save_face3(int32_t a, int32_t b, int32_t c, int32_t value, int32_t nabor_value,
                     int32_t flag);
  // Appends a leg row unless the pair is there in either order (0 then).
  int32_t save_lbdid(int32_t a, int32_t b, int32_t leg, int32_t flag);
  int32_t find_saved_leg(int32_t a, int32_t b) const;
  // Resets sbdidsave and records every face of a listed cell whose
  // neighbour is not listed: its nodes, its sbdid_tags entry and the
  // neighbour. Entries <= 0 are skipped.
  void save_faces3(const LVector& cells);
  // Gives the listed new cells the saved tags and outside neighbours of
  // their faces found in sbdidsave, and links those neighbours back
  // (trapnabor when a neighbour lacks the face); faces not found keep
  // their neighbour entries.
  void restore_faces3(const LVector& cells);

  // ==== cavity fill guard (comp_mesh_saved_faces.cpp) ====
  // While fill_limit is positive, a tetrahedron that would be cell
  // fill_limit + 1 or more, repeat a node or have no positive volume is not
  // made: FillRefused is thrown instead, from before any change, so that a
  // cavity fill whose front keeps closing bad tetrahedra ends and is
  // rolled back.
  struct FillRefused {};
  int32_t fill_limit = 0;
  int32_t make_tetrahedron(int32_t a, int32_t b, int32_t c, int32_t d, int32_t region) override;

  // ==== cavity relinking (comp_mesh_relink3.cpp) ====
  // Records face k of a cell with save_face3 (its nodes, side, neighbour,
  // flag 0) and, when the mesh keeps legs, its three legs with save_lbdid.
  void refresh_face3(int32_t cell, int k);
  // Links the listed cells' faces found in sbdidsave to the saved side and
  // neighbour (the neighbour linked back, trapnabor when it lacks the
  // face) and their legs found in lbdidsave to the saved legs; a saved
  // warped side or leg makes the cell warped. With flags (one mask per
  // listed cell), a row flagged above 0 sets the face bit j + 3 or the leg
  // bit j + 7 of the cell's mask.
  void relink_cells3(const LVector& cells, LVector* flags);

  // ==== refinement pass helpers (defined in mesh/refinement/) ====
  // The live cells whose error is above split_level, plus the remaining
  // live cells below merge_level (refine_pass.cpp; subsystem 10 and above
  // only).
  int32_t count_refine_candidates(const DVector& errors, double split_level,
                                  double merge_level) const;

  // ==== reconnection records (defined in mesh/refinement/reconnect.cpp;
  // subsystem 10 and above only) ====
  // Circle records (present and moved positions), reference area and node
  // scales of one live triangle of a region that reconnects; nothing
  // unless the mesh keeps refinement records. ev may be null (the owner's
  // evaluator is used).
  void update_circles(int32_t cell, Evaluator* ev);
  // Sizes circles, xcircles and refarea to the cell count and refreshes
  // every live triangle.
  void build_circles(Evaluator* ev);
  // The refresh the split and merge hooks make, registered by mesh
  // refinement (nothing until then).
  using CircleUpdate = void (*)(CompMesh& mesh, int32_t cell);
  static CircleUpdate update_circles_hook;
  // Sizes spheres to the cell count and refreshes the sphere record of
  // every live tetrahedron (mesh/refinement/reconnect3d.cpp).
  void build_spheres(Evaluator* ev);

  // ==== relaxation (node_relaxer.cpp) ====
  // Barrier relaxation of the live Interior nodes of a tetrahedral mesh
  // (region 0: all, else nbdid = region) with nodescale x factor as the
  // spacing: up to 20 passes, ending when the RMS scaled move of a pass is
  // at most tolerance. Returns the passes made.
  int relax3(int32_t region, double tolerance, double factor);
  // relax3 for relaxation type 6; any other type does nothing (0).
  int do_relax3(int type, int32_t region, double tolerance, double factor);
  // relax3's passes over the planned nodes on the pool, every position
  // ending as in the sequential passes.
  int relax3_parallel(ServiceThreadVector& pool, const std::vector<int32_t>& nodes,
                      double tolerance, double factor);

  // ==== 3-D leg scans (comp_mesh_scans3.cpp) ====
  // Removal of the leg joining nodes a and b (ratio and limit passed on),
  // registered by mesh refinement; true when the leg was removed. Without
  // it the scans find their legs but remove none.
  using RemoveLeg = bool (*)(CompMesh& mesh, int32_t a, int32_t b, double ratio, double limit);
  static RemoveLeg remove_leg_hook;
  // For every live Interior node (of nbdid = region; any for region 0), its
  // longest leg in spacing units (length^2 / (S(n) S(i))) not on a common
  // boundary face is removed when it exceeds ratio^2. Returns the removals.
  int32_t scan_legs_3d(int32_t region, double ratio);
  // Every live tetrahedron (of cellreg = region; any for region 0) that is
  // inverted or flat (0.4 x shortest leg above the least distance between
  // opposite legs) loses one of its longest legs not on a boundary face, at
  // most six tries. Returns the cells resolved.
  int32_t scan_flat_cells(int32_t region);

  // ==== check, compression and copy (comp_mesh_check.cpp) ====
  // The extra part of the grid report: the domain, every edge chain and
  // the periodic records.
  void print_extra(FILE* f, const char* title) override;
  // The CoreMesh compression (nodes, cells, sides, legs through the
  // overrides below), then the coefficients: dead ones removed, the live
  // ones renumbered in their old order, the value vectors moved in place
  // and every table renumbered. report writes "MESH COMPRESS". Returns
  // what the base returns.
  int mesh_compress(int mask, int report) override;
  // Each after its CoreMesh form: the own per-entity containers cut to the
  // new count; node compression renumbers the joint, edge, face and border
  // node lists; side compression renumbers the periodic side images
  // ("Corrupt Periodic Image  Map", category 1, when an image side did not
  // survive) and empties the side lists; leg compression empties the leg
  // lists.
  int cell_compress(int mask, int report) override;
  int node_compress(int mask, int report) override;
  int side_compress(int mask, int report) override;
  int leg_compress(int mask, int report) override;
  // The CoreMesh check, then (0x200) the periodic images and (0x100) the
  // coefficient tables. Returns null when the mesh passed, else the text
  // of the first fault (a core fault is also shown in a dialog unless
  // dialogs are suppressed). level raises the verbosity of the report
  // lines. Changes nothing but the trapping switch.
  const char* check_mesh(const char* label, int options) override;
  const char* check_mesh(const char* label, int options, int level);
  // Copies the CoreMesh part, the geometric basis, the domain, node scales
  // and velocities, split lists, measures, side images, jnodelist and the
  // curve, scale, image and motion switches of another mesh. Coefficient
  // tables, value links and the edge and face lists stay as they were.
  // flags nonzero: the copy is checked with them ("MESH COPY").
  void copy_mesh(const CompMesh& source, int flags);
  // Reporters: the fault goes to the debug file with the trace chain; while
  // `trapping` is on the user text goes to pause_quit (flag 0) and is
  // returned (it lives in the thread's message buffer), otherwise null.
  const char* bad_node_image(int32_t node, int32_t image);
  const char* bad_cell_image(int32_t cell, int32_t image);
  const char* bad_side_image(int32_t side, int32_t image);
  const char* ulist_mismatch(int32_t slot);
  const char* bad_coef_reference(const char* kind, int layer, int32_t entity, int32_t value);
  const char* meshdof_mismatch(int32_t live, int32_t dead);
  // A refinement list names a dead cell: logged, then the internal error
  // "%s %d References DEAD Cell %d" (category 1) whatever `trapping` is.
  [[noreturn]] void dead_cell_trap(const char* name, int32_t row, int32_t cell);
  // Debug print of a failed 3-D periodic face match: the two sides, their
  // first cells, the local image faces, their legs.
  void bad_match3(int32_t side1, int32_t side2, int periodic, int reversed);

 private:
  // Gridding helpers: nodescale sized and set; the region an edge bounds
  // ("No Region Attached to Edge" when none); a region's sheet formula
  // (null on a flat domain) and its height at (x, y); the slope factor
  // of spacing along a sheet; the angle of a point about the axis of
  // revolution.
  int32_t edge_region(int32_t e) const;
  const Tree* surface_formula(int32_t r) const;
  double surface_height(int32_t r, double x, double y, const FormulaEvaluation& ev) const;
  double slope_factor(const DPoint3& m, const DPoint3& d, int32_t r) const;
  double arc3_angle(const DPoint3& p) const;
  int nabor_side_slot(int32_t cell, int32_t side) const;
  bool split_jump_side(int32_t x, int k, int32_t& c, int& kc, int32_t& s, int32_t& t);
  // The coefficient table of an entity kind (1 node, 2 side, 3 leg, 4 cell).
  LVector2& coef_table(int kind);
  // Names and sizes one own per-entity container after the base growth.
  template <class V>
  void grow_own(V& v, const char* name_text, int32_t count, int32_t capacity);
  void grow_layers(LVector2& table, int32_t count, int32_t capacity);
  // Steps 2 and 4 of creation for entity e of the kind.
  void new_entity_coefficients(int kind, int32_t e);
  void kill_entity_coefficients(int kind, int32_t e);
  void move_entity_coefficients(int kind, int32_t to, int32_t from);
  // Grows every per-coefficient array to hold n coefficients.
  void grow_coefficient_arrays(int32_t n);
  // The level of the first descriptor code of that kind and layer.
  int descriptor_level(int kind, int layer) const;
  // Renumbers one table under the new layer count, copying the values of
  // the layers both bases share from the saved copies.
  void convert_table(int kind, int new_layers, const LVector2& saved, const DVectorV& old_values,
                     int32_t count);
  // Whether the function of descriptor code d is reversed in the cell.
  bool code_reversed(uint16_t d, int32_t cell) const;
  // The name of basis function code d ("N1a", "S2b", ...).
  static void dof_name(char* out, size_t size, uint16_t d);

 public:
  // ==== power-basis conversion (comp_mesh_power_basis.cpp) ====
  // upower := values (one vector per variable, indexed by coefficient
  // number) as power-basis coefficients of the elements, through element
  // (the calling thread's). Each node, side and leg is converted in the
  // first live cell holding it, each cell's interior in the cell; with
  // material > 0 only the cells of that material. Vectors of fewer than 2
  // values keep their shape and are not converted.
  void convert_to_power_basis(Element* element, DVector2& upower, const DVector2& values,
                              int32_t material);
  // The same per whole cell: tables[k][cell] is the coefficient number of
  // the cell's basis function k.
  void element_to_power_basis(Element* element, DVector2& upower, const DVector2& values,
                              const LVector2& tables);
};
