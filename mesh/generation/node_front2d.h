// NodeFront2d: the 2-D advancing-front generator. Its front is one or more
// closed chains of oriented segments of the front mesh, each front node
// standing for a node of the computational mesh (its parent); the chain
// runs with the region still to be meshed on its left as seen from
// map_normal (counter-clockwise in the plain mapping). Each step consumes
// the sharpest vertex of the front: it closes a small pocket, cuts the
// vertex off with one triangle, links it to a nearby front node or fixed
// point, or advances it into the region by one or two new nodes; the
// triangles go into the computational mesh.
//
// Order of calls: construct; meshgen meshes every include region of the
// domain (assembling each front from the edge rows with activate and
// bifurcate, growing it with growfront2), then links the neighbours of the
// whole mesh, inserts the free fixed points and checks the nodes. The
// layer code of a layered domain calls activate, bifurcate and growfront2
// itself for single faces.
//
// Job thread only. Failures go through the computational mesh's pause
// point (the problem's pause box, an internal error in a batch run); the
// free fixed point outside every triangle is a script error at its joint.
//
// Spacing and vertex data: node_front2d_spacing.cpp; linking:
// node_front2d_link.cpp; growth and region meshing: node_front2d_grow.cpp;
// copying a region from the surface below: node_front2d_align.cpp.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "containers/point_vectors.h"
#include "mesh/generation/node_front.h"
#include "mesh/model/core_mesh.h"

class DomainSpec;
class Evaluator;

class NodeFront2d : public NodeFront {
 public:
  // domain may be null (a single face); the sizes are then a and b.
  NodeFront2d(PDEData* owner_, CompMesh* compmesh_, Domain* domain_, double size_a,
              double size_b);
  ~NodeFront2d() override;

  // ---- evaluation ----
  // Formulas (mesh controls, the sheet surface and its gradient) are
  // evaluated through `formulas`; `evaluator`, when set, moves new points
  // onto a curved sheet. A flat domain needs neither.
  CoreMesh::FormulaEvaluation formulas;
  Evaluator* evaluator = nullptr;

  // ---- spacing and vertex data (node_front2d_spacing.cpp) ----
  // Per-node arrays to the front mesh's node count (storage to its node
  // capacity).
  void node_resize();
  // A front node at p (on the region's surface) with region as boundary id.
  int32_t new_frontnode(const DPoint3& p, double scale);
  // The spacing wanted at p: the boundary spacing of the region, limited
  // by the surface curvature when curvlimit is on, capped at capfactor x
  // capscale. False only when the curvature limit could not be evaluated
  // (h is then the boundary spacing).
  bool fspace_feature2(double& h, const DPoint3& p);
  // Lowers h so that a cell spans at most GRIDARC degrees of the surface's
  // curvature; false (h unchanged) when the gradient cannot be evaluated.
  bool local_curvature_limit(double& h, const DPoint3& p);
  // The distance from a along unit direction t over which the integral of
  // ds / spacing reaches 1 (steps of 0.05 of the local spacing); end
  // receives the end point. A spacing that is not positive is an internal
  // error naming the point.
  // With enough given, the integration may stop once the end lies farther
  // than enough from a on a level sheet (the distance returned then exceeds
  // enough but may fall short of the full one): for callers that only
  // compare the distance with enough or cap it there. With below given, it
  // may stop as soon as the distance is sure to stay under below, and
  // returns a bound on it that is under below.
  double integrate_scale(double h, const DPoint3& a, const DPoint3& t, DPoint3& end,
                         double enough = HUGE_VAL, double below = 0);
  // vcosine, vscale, protodir, vnorm and linkable of a live front node.
  void vertex_data(int32_t P);

  // ---- linking (node_front2d_link.cpp) ----
  // One sweep: vertex data of every node, then the sharpest vertices are
  // consumed until none is linkable. Returns the links made.
  int32_t linkup();
  // The linkable live node of largest vcosine (the lowest number of
  // equals; reflex vertices never); 0 and -2 when none. live receives the
  // live-node count.
  int32_t pick_vertex(double& best, int32_t& live);
  int easy_links(int32_t P);
  int link_vertex(int32_t P);
  int close_link(int32_t P, double factor);
  void pass_image(int32_t P, int32_t Q, int32_t R, int32_t QQ);
  int advance2d(int32_t P, double cosine_limit);
  // A front node in the pocket of vertex P (> 0), a free fixed point as its
  // negated computational node (< 0), or 0.
  int32_t close_node(const DPoint3& p, const DPoint3& f, const DPoint3& e, int32_t P, int32_t E,
                     int32_t F);
  // Whether segment a-b keeps its clearance ellipse free of the other live
  // front cells (the excluded ones and 0 entries apart).
  bool validate(const DPoint3& a, const DPoint3& b, int32_t x1 = 0, int32_t x2 = 0,
                int32_t x3 = 0, int32_t x4 = 0);
  // Whether every segment ends[2i]-ends[2i+1] (i < count) passes validate:
  // the front cells near them are gathered once.
  bool validate_each(const DPoint3* ends, int count, int32_t x1 = 0, int32_t x2 = 0,
                     int32_t x3 = 0, int32_t x4 = 0);
  // Distance from P along d to the first front cell ahead (cells at the
  // parents of P and of X ignored), at most limit.
  double hit_wall(int32_t P, const DPoint3& d, int32_t X, double limit);

  // ---- growth and region meshing (node_front2d_grow.cpp) ----
  // Meshes every include region of the domain; true when the mesh is
  // complete. surface is 0 for a 2-D domain.
  bool meshgen(const char* title, int32_t surface);
  // Grows the assembled front of one region; true when it vanished and no
  // stop is pending.
  bool growfront2(const char* title, int32_t region_);
  // The front cell from computational node a to b (front nodes found or
  // made within tolerance), tagged.
  void activate(int32_t a, int32_t b, int32_t tag, double tolerance);
  // Gives every front node one incoming and one outgoing cell; false (after
  // the pause) for a broken boundary or a failed pairing.
  bool bifurcate();
  // (cosine, sine) of the turn at P between cells c1 and c2.
  void legangle2(int32_t P, int32_t c1, int32_t c2, double& x, double& y) const;
  void domain_area();
  // Reports inner triangle sides without a neighbour.
  void check_nabors();

  // ---- debug drawings (node_front2d_draw.cpp) ----
  // The front (with "x" at both ends of every cell when labels is set, "o"
  // at the free fixed points, "X" at the point) and the triangles made so
  // far (round the cell's neighbourhood when a point and a cell are given,
  // else all of them numbered), each swap-redrawn.
  void show_shell(FDrawing& d, const DPoint3* point, bool labels);
  void show_mesh(FDrawing& d, const DPoint3* point, int32_t cell);
  // The problem's status drawing, null without a problem.
  FDrawing* status_drawing() const;
  // Above 1: the front is drawn after each link and before each region's
  // end (a program-wide byte, 0 unless a debugging session sets it).
  static uint8_t display_level;
  std::string title;  // of the meshing pass, printed on the drawings

  // ---- copying a region from the surface below (node_front2d_align.cpp) ----
  // Region t of surface `surface` (>= 2 of a layered domain) gets the mesh
  // of the region it copies on the surface below, node for node: the
  // matched boundary rows stand for the rows below ("Boundary Mismatch"
  // when two differ in length), the inner nodes are copied and moved onto
  // this surface by one Newton step in z (regions that keep the heights
  // below are not moved), the triangles are copied; on a curved mesh the
  // two surfaces are compared at every copied triangle. Returns 1.
  int align_sheet(int32_t surface, int32_t t);
  // Reports the crossing of surfaces lower_index and lower_index + 1 at p
  // when the lower surface stands above this one there (each function is
  // z minus its height).
  void test_crossing(const Tree* lower, const Tree* upper, const DPoint2& p, int32_t lower_index);
  // An interior node none of whose triangles has two or more frozen nodes.
  bool movable(int32_t node) const;
  // The layered domain record: the front's domain when it is one,
  // else the problem's.
  DomainSpec* domain_spec() const;
  // Improves the finished mesh: relaxes it (kind 1 stretches, 2 and 3
  // relax), then up to five passes of spacing refresh, long-side scan and
  // relaxation; compresses the mesh when a scan changed cells. Returns the
  // cells the scans changed, 0 at once on a stop request.
  int32_t relax_hooks(int kind);

  // A sheet whose height is a constant or the plain z coordinate, with a
  // constant gradient: its height is the same at every mapped point, so
  // the curvature limit never lowers a spacing and the normal is the
  // constant gradient. Worked out for the sheet trees it was asked of.
  struct FlatSheet {
    const Tree* fun = nullptr;
    const Tree* grad = nullptr;
    bool flat = false;
    DPoint3 gradient{0, 0, 0};
  };
  FlatSheet flatsheet;
  bool flat_sheet();

  // The front node at p within tolerance in each coordinate (the lowest
  // numbered, as FrontMesh::make_node finds it), else a new one. While
  // meshgen activates a region's edge rows the nodes are found through a
  // hash of cells of the tolerance's size; elsewhere by make_node's scan.
  int32_t front_node_at(const DPoint3& p, double tolerance);
  struct NodeHash {
    bool on = false;
    double cell = 0;
    int32_t filed = 0;  // nodes 1..filed are in the table
    // Open addressing on the cell keys: a slot holds a key and the last
    // node filed under it (0: empty), next (by node) the one filed before
    // it there; keys keeps each node's key for a regrowth.
    std::vector<uint64_t> slotkeys;
    std::vector<int32_t> heads, next;
    std::vector<uint64_t> keys;
    int64_t klo = 0, khi = -1;  // the z cells the filed nodes lie in
    void clear() {
      filed = 0;
      slotkeys.clear();
      heads.clear();
      next.clear();
      keys.clear();
      klo = 0;
      khi = -1;
    }
  };
  NodeHash nodehash;

  // ---- data ----
  bool reporting = false;
  bool curvlimit = false;
  double clearance = 1.0;
  double capfactor = 100;
  double capscale = static_cast<double>(1.0e37f);
  BVector linkable{"linkable"};
  LVector2 nearcells{"nearcells"};
  DVector vcosine{"vcosine"};
  DVector vscale{"vscale"};
  DPoint3Vector protodir{"protodir"};
  DPoint3Vector vnorm{"vnorm"};
  // Where a walk of a border index started (0 the root): outside that node
  // every entry's term at c, under GROW2D grow, is at least low.
  struct IndexCut {
    int32_t node = 0;
    DPoint3 c{0, 0, 0};
    double low = 0, grow = 0;
  };
  // A tree of one region's border list for the spacing queries: the same
  // spacing (and mean of the two nearest border distances) as the full scan
  // of bspace_feature, with subtrees skipped whose least border scale plus
  // GROW2D times their distance cannot lower the spacing nor come nearer
  // than the second distance. Built by meshgen for each region once its
  // scales are refreshed; without it (region 0) the full scan runs.
  struct BorderIndex {
    int32_t region = 0;
    struct Node {
      double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
      double vmin = 1e300;   // least border scale below the node
      int32_t first = 0;     // children first and first + 1; 0 for a leaf
      int32_t lo = 0, hi = 0;  // a leaf's items
      int32_t quad = 0;        // a leaf's first four in quads
    };
    std::vector<Node> nodes;    // the root first
    std::vector<int32_t> items; // border list entries
    // By item, the entry's node position and scale as the index was built
    // from them (the searches read these rather than the lists).
    struct Entry {
      double x, y, z, value;
    };
    std::vector<Entry> entries;
    // The same by leaf, in fours laid out as a ball's entries, a leaf's
    // last four not filled repeating its own first entry: the searches
    // take a leaf four entries at a time.
    std::vector<double> quads;
    bool level = false;  // every entry at height z
    double z = 0;
    mutable int32_t hint = -1;  // the item that gave the last spacing
    mutable IndexCut cut;       // of the last search without the nearest distances
    uint64_t build = 0;         // tells one filling of an index from another
  };
  BorderIndex borderindex;
  void build_border_index();
  // mean_distance, when given, receives what bspace_feature gives there.
  double indexed_border_spacing(const DPoint3& p, double* mean_distance = nullptr);
  // Once meshgen has meshed every region their border lists stay as they
  // are, so the spacing queries of the passes after it (the refresh of
  // relax_hooks, region by region) use an index of each region's list,
  // made on first use. Cleared when meshgen starts.
  bool borders_settled = false;
  std::vector<BorderIndex> settledindex;  // by region
  const BorderIndex* settled_border_index(int32_t region_);
  double indexed_border_spacing(const BorderIndex& index, const DPoint3& p, double* mean_distance);
  // The border entries that can give the spacing anywhere within radius r
  // of a centre c, for the many close queries of integrate_scale's steps:
  // an entry whose term at c exceeds the least one there by more than the
  // most the two can move apart within r (fill_spacing_ball) never gives
  // the spacing in the ball. base is the global spacing with the controls
  // of constant size; the others are evaluated at every query. The same
  // spacing as indexed_border_spacing.
  struct SpacingBall {
    bool on = false;  // while integrate_scale runs
    double radius = 0;  // of the next ball
    DPoint3 ahead{0, 0, 0};  // the direction of the steps
    // What the balls were gathered under: they serve later integrations
    // and queries while these stay the same.
    const BorderIndex* index = nullptr;
    uint64_t build = 0;
    double gspace = 0, grow = 0;
    int32_t controls = 0;
    double base = 0;
    std::vector<int32_t> varying;  // controls of evaluated size
    // The last few balls: the front's next vertex is often near one of the
    // paths just taken. The count entries (a border node's position and
    // scale) in fours, x x x x y y y y z z z z value value value value, for
    // four at a time; a last four not filled repeats entries of its own.
    // quads keeps the room of a full ball.
    struct Gathered {
      DPoint3 c{0, 0, 0};
      double r = -1;
      int32_t count = 0;
      int32_t star = -1;  // the index item of the least term at c
      bool level = false;  // every entry at height z
      double z = 0;
      std::vector<double> quads;
    };
    static constexpr int kKept = 4;
    std::array<Gathered, kKept> kept;
    int current = 0;  // the ball of the last query
    int next = 0;     // the slot of the next gathering
    IndexCut cut;     // of the last gathering
    const Gathered& ball() const { return kept[current]; }
  };
  SpacingBall spaceball;
  // Work lists of fill_spacing_ball: controls, index leaves.
  std::vector<int32_t> ballvarying, ballleaves;
  double ball_border_spacing(const BorderIndex& index, const DPoint3& p);
  // The spacing at p from the current ball.
  double ball_scan(const DPoint3& p) const;
  // Whether a kept ball was gathered from x as it stands, under the present
  // settings, and holds p; that ball becomes the current one.
  bool ball_holds(const BorderIndex& x, const DPoint3& p);
  // The index the spacing queries use (null: the full scan) and whether the
  // curvature limit applies.
  const BorderIndex* spacing_plan(bool& limit);
  // False when the ball would be too small to serve a few steps.
  bool fill_spacing_ball(const BorderIndex& index, const DPoint3& p, double r);

  // A box index of the live front cells (mapped boxes) for the clearance,
  // wall and nearby-node searches of a sweep: each search visits the cells
  // whose boxes meet its reach and gives what the full scan gives. Rebuilt
  // at the start of every sweep and when the front has coarsened; a cell is
  // filed again whenever the vertex data of one of its nodes is recomputed,
  // which every change of the front is followed by. Off outside linkup (the searches then scan every cell).
  struct SegmentIndex {
    bool on = false;
    int32_t nx = 0, ny = 0;
    double x0 = 0, y0 = 0, dx = 1, dy = 1;
    double xinv = 1, yinv = 1;  // 1 / dx, 1 / dy
    // A cell in a box, with its mapped box as it was filed: a search passes
    // over the cells whose boxes miss its own without reading them.
    struct BoxEntry {
      double x0, y0, x1, y1;
      int32_t cell;
    };
    std::vector<std::vector<BoxEntry>> boxes;
    std::vector<uint32_t> cellmark, nodemark;
    // By cell: the boxes it was last filed over, and its end nodes with
    // their positions then (the same ends in the same places give the same
    // boxes). One cache line each (the grid is at most 1024 boxes a side).
    struct alignas(64) Filed {
      std::array<int16_t, 4> boxes{-1, -1, -1, -1};
      int32_t a = 0, b = 0;
      DPoint3 pa{0, 0, 0}, pb{0, 0, 0};
    };
    std::vector<Filed> filed;
    size_t filedupto = 0;  // the highest cell filed since the records were cleared
    uint32_t mark = 0;
    double cell = 0;  // the mean mapped cell length it was built for
    int32_t since = 0, check = 64;  // links since the last look at the cell length
    std::vector<size_t> used;  // the boxes filed into since they were cleared
    std::vector<std::vector<BoxEntry>> spare;  // storage of boxes that emptied
    // The live cells in number order as of cell liveupto: a cell once dead
    // stays dead and new cells come after, until the front is compressed
    // (which empties the list).
    std::vector<int32_t> live;
    int32_t liveupto = 0;
  };
  SegmentIndex segindex;
  // The live front cells in number order (the order of a full scan).
  const std::vector<int32_t>& live_front_cells();
  void forget_live_cells() {
    segindex.live.clear();
    segindex.liveupto = 0;
  }
  // The linkable vertices by cosine (largest first, the lowest number of
  // equals) for pick_vertex during a sweep: an entry stands while its
  // node is live and linkable and its data are those it was filed with.
  struct VertexEntry {
    double cosine;
    int32_t node;
    uint32_t version;
  };
  std::vector<VertexEntry> vertexheap;
  std::vector<uint32_t> vertexversion;
  void file_vertex(int32_t P);
  std::vector<int32_t> nearnodes;  // work list of close_node
  // Switch for comparing the indexed searches with the full scans.
  static std::atomic<bool> use_segment_index;
  void build_segment_index();
  // Rebuilds the index once the front's mean cell length is more than twice
  // that it was built for (looked at every half front of links).
  void refresh_segment_index();
  void file_node_cells(int32_t node);
  // The live front cells whose mapped boxes meet the box, each once.
  template <class Visit>
  void for_cells_near(double x0, double y0, double x1, double y1, Visit&& visit);

  // The stop code of the pass: raised to at least 103 ("Finish Grid") when
  // a region's growth fails, and with it the problem's requested stop
  // category; stop_code is the larger of the two.
  int32_t stopcode = 0;
  // The mapped area enclosed by the front when its growth began, the
  // mapped area of the triangles made since, and whether the growth was
  // stopped for running past twice the enclosed area.
  double enclosedarea = 0;
  double mappedarea = 0;
  bool runaway = false;
  double front_area() const;
  int32_t stop_code() const;
  void raise_stop();

 private:
  // The chain around P: E, P, F with the incoming cell w = (E, P) and the
  // outgoing cell v = (P, F).
  void around(int32_t P, int32_t& E, int32_t& F, int32_t& w, int32_t& v) const;
  int32_t tri(int32_t a, int32_t b, int32_t c);
  const DPoint3& fp(int32_t n) const;
  void move_to_surface(DPoint3& p, double scale);
  bool insert_fixed_point(int32_t K);
  void report(const char* message);
};
