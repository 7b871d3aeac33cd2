// Side lists over a domain: the boundary tags and warp bits that new sides
// take from the domain's edges and faces, and the boundary queries on nodes
// (shared edge, shared face, the face of three nodes of a cell, the face of
// a node list), on small hand-built meshes and domains.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/thread_context.h"
#include "equations/element.h"
#include "geometry/domain_spec.h"
#include "base/tests/log_capture.h"
#include "mesh/model/tests/square_domain.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

// The table builders run once for the suite, while debug_ is a member and is made anew with the
// fixture of each test, so captured reports do not pass from one test to the next.
class CoreMeshLists : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
  // The ambiguity reports go to the thread's debug file, not the test log.
  DebugCapture debug_;
};

// The square mesh of test_meshes.h with its corner nodes on the joints.
void put_on_joints(CoreMesh& m) {
  // Node n takes joint n, so the square domain must number its corner joints in the order in which
  // build_square numbers its nodes; the expected edge numbers in the tests rest on this.
  for (int32_t n = 1; n <= 4; ++n) {
    m.nodekind[n] = Joint;
    m.nbdid[n] = n;
  }
}

}  // namespace

TEST_F(CoreMeshLists, SharedEdgeOfTwoNodes) {
  SquareDomain sq;
  // The pair (ka, a) tags node 1 and (kb, b) tags node 2. The number is read by its kind: a joint,
  // edge or face number of the domain, so the same 2 means different things in {Joint, 2} and
  // {Edge, 2}. A want of 0 means no shared edge.
  struct Case {
    bool with_domain;
    NodeKind ka;
    int32_t a;
    NodeKind kb;
    int32_t b;
    int32_t want;
    const char* what;
  } cases[] = {
      {true, Joint, 1, Joint, 2, 1, "two joints of the bottom edge"},
      {true, Joint, 1, Joint, 3, 0, "opposite corners share no edge"},
      {true, Joint, 2, Edge, 1, 1, "a joint on the edge"},
      {true, Joint, 3, Edge, 1, 0, "a joint off the edge"},
      {true, Edge, 2, Edge, 2, 2, "one edge"},
      {true, Edge, 1, Edge, 2, 0, "two edges"},
      {true, Interior, 0, Joint, 2, 0, "an interior node"},
      {true, Face, 1, Joint, 2, 0, "a face node has no edge in 2-D"},
      {true, Joint, 9, Joint, 2, 0, "a joint the domain does not hold"},
      {true, Edge, 0, Edge, 0, 0, "edge number 0"},
      {false, Edge, 3, Edge, 3, 3, "no domain: two nodes of one edge"},
      {false, Edge, 3, Edge, 4, 0, "no domain: two edges"},
      {false, Joint, 1, Joint, 2, 0, "no domain: joints never share"},
      {false, Joint, 2, Edge, 1, 0, "no domain: a joint and an edge"},
  };
  for (const Case& c : cases) {
    TestMesh m;
    build_square(m);
    m.domain = c.with_domain ? &sq.d : nullptr;
    m.nodekind[1] = c.ka;
    m.nbdid[1] = c.a;
    m.nodekind[2] = c.kb;
    m.nbdid[2] = c.b;
    EXPECT_EQ(m.common_edge(1, 2), c.want) << c.what;
    // The answer must not depend on argument order, which matters for the mixed joint and edge
    // rows, where the two nodes are looked up in different ways.
    EXPECT_EQ(m.common_edge(2, 1), c.want) << c.what << " (reversed)";
  }
}

TEST_F(CoreMeshLists, SidesTakeTheDomainEdgesTheyLieOn) {
  SquareDomain sq;
  TestMesh m;
  build_square(m);
  m.domain = &sq.d;
  // Domain and node tags must be in place before build_side_lists, because the new sides take
  // their kind and edge number from them at that moment.
  put_on_joints(m);
  m.resolve_nabors2();
  m.build_side_lists(false);
  // Two triangles have six side slots, and the diagonal fills two of them, which leaves five
  // sides.
  ASSERT_EQ(m.nsides, 5);
  // Cell 1 (1,2,3): right, diagonal, bottom; cell 2 (1,3,4): top, left.
  struct Side {
    // Slot k is the side opposite corner k. In cell 1 with corners (1,2,3), slot 1 is (2,3), slot
    // 2 is (3,1) and slot 3 is (1,2).
    int32_t cell;
    int slot;
    int kind;
    int32_t edge;
  } sides[] = {{1, 1, Edge, 2}, {1, 2, Interior, 0}, {1, 3, Edge, 1},
               {2, 1, Edge, 3}, {2, 2, Edge, 4},     {2, 3, Interior, 0}};
  for (const Side& s : sides) {
    const int32_t side = m.sidix(s.cell, s.slot);
    EXPECT_EQ(m.sidekind[side], s.kind) << s.cell << "," << s.slot;
    EXPECT_EQ(m.sbdid[side], s.edge) << s.cell << "," << s.slot;
    EXPECT_EQ(m.sideflags[side] & SIDE_WARP, 0) << "straight cells";
  }
  EXPECT_EQ(m.sidix(2, 3), m.sidix(1, 2)) << "the diagonal is one side";
  EXPECT_NE(m.cellflags[1] & CELL_BOUND, 0);
  EXPECT_NE(m.cellflags[2] & CELL_BOUND, 0);

  // An edge node halfway along the bottom: both halves of the bottom side
  // lie on edge 1, the side to the far corner on none.
  TestMesh h;
  h.set_cell_type(2, 1, 1);
  add_node(h, 0, 0);
  add_node(h, 1, 0);
  add_node(h, 0.5, 0);
  add_node(h, 0.5, 1);
  h.make_triangle(1, 3, 4, 1);
  h.make_triangle(3, 2, 4, 1);
  h.domain = &sq.d;
  h.nodekind[1] = Joint, h.nbdid[1] = 1;
  h.nodekind[2] = Joint, h.nbdid[2] = 2;
  h.nodekind[3] = Edge, h.nbdid[3] = 1;
  // Node 4 lies on the top edge, number 3. Side (3,4) therefore joins nodes of edges 1 and 3 and
  // gets no edge, although both of its ends are boundary nodes.
  h.nodekind[4] = Edge, h.nbdid[4] = 3;
  h.resolve_nabors2();
  h.build_side_lists(false);
  EXPECT_EQ(h.sbdid[h.sidix(1, 3)], 1) << "(1,3)";
  EXPECT_EQ(h.sbdid[h.sidix(2, 3)], 1) << "(3,2)";
  EXPECT_EQ(h.sbdid[h.sidix(1, 1)], 0) << "(3,4) crosses the square";
  // This side has no neighbour cell and still gets 0: being on the rim of the mesh does not give a
  // side an edge number, its end nodes must share a domain edge. Joint 1 is not on edge 3.
  EXPECT_EQ(h.sbdid[h.sidix(1, 2)], 0) << "(4,1): a top-edge node and a bottom joint";
}

TEST_F(CoreMeshLists, CurvedDomainEdgesWarpTheirSides) {
  // In these rows a side warps only when gorder and order are both 2, and then either through
  // curveall, which also bends straight edges, or through curved together with an edge that is
  // flagged or is not a line. The sixth row has every other condition met, but gorder 1 keeps it
  // straight.
  struct Case {
    bool curveall, curved;
    int edge;  // the bottom edge: 0 a line, 1 flagged curved, 2 a spline piece (no flag)
    int gorder, order;
    bool bottom_warps, top_warps;
    const char* what;
  } cases[] = {
      {false, true, 1, 2, 2, true, false, "a curved edge under curved cells"},
      {false, true, 2, 2, 2, true, false, "a spline piece is curved by its shape"},
      {false, true, 0, 2, 2, false, false, "a straight edge"},
      {false, false, 1, 2, 2, false, false, "the mesh is not curved"},
      {true, false, 0, 2, 2, true, true, "CURVEALL warps every boundary side"},
      {true, true, 1, 1, 2, false, false, "straight tri3 cells never warp"},
      {false, true, 1, 2, 1, false, false, "linear interpolation"},
  };
  for (const Case& c : cases) {
    // The domain is built inside the loop because the case alters edge 1; a shared one would carry
    // the flag or the cubic shape into later rows.
    SquareDomain sq;
    if (c.edge == 1) sq.d.edges[1]->flags |= edge_curve;
    if (c.edge == 2) sq.d.edges[1]->shape = edge_cubic;
    TestMesh m;
    build_square(m);
    m.domain = &sq.d;
    put_on_joints(m);
    m.curveall = c.curveall;
    m.curved = c.curved;
    m.order = c.order;
    m.gbasis = basis_for(2, c.gorder);
    m.resolve_nabors2();
    m.build_side_lists(false);
    const int32_t bottom = m.sidix(1, 3), top = m.sidix(2, 1), diagonal = m.sidix(1, 2);
    EXPECT_EQ((m.sideflags[bottom] & SIDE_WARP) != 0, c.bottom_warps) << c.what;
    EXPECT_EQ((m.sideflags[top] & SIDE_WARP) != 0, c.top_warps) << c.what;
    // The diagonal lies on no domain edge, so it stays straight even in the curveall rows.
    EXPECT_EQ(m.sideflags[diagonal] & SIDE_WARP, 0) << c.what;
    // One warped side is enough to mark the cell: in the first row cell 1 has a curved bottom and
    // a straight right side, and is flagged, while cell 2 is not.
    EXPECT_EQ((m.cellflags[1] & CELL_WARP) != 0, c.bottom_warps) << c.what;
    EXPECT_EQ((m.cellflags[2] & CELL_WARP) != 0, c.top_warps) << c.what;
  }
}

namespace {

// Two tetrahedra of build_two_tets sharing the face (1,2,3) at z = 0, in a
// layered domain: domain regions 1..3; faces 1 (a surface face between
// regions 1 and 2, over base region 1 of surface 1), 2 (a surface face of
// region 1 over base region 2 of surface 1) and 3 (a side wall of region
// 3); joints 1..3 at the three nodes, edges 1 (faces 1, 2) and 2 (face 3).
// Surface 1's own domain: base region 1 = x < 0.25, base region 2 = x >
// 0.25.
struct LayeredTets {
  // Declared before the mesh, and so destroyed after it, since m.domain points at this member.
  DomainSpec spec{nullptr};
  TestMesh m;
  int32_t f1 = 0, f2 = 0, f3 = 0;

  LayeredTets() {
    spec.dimension = 3;
    for (int k = 0; k < 3; ++k) spec.regions.add_region(includereg, 0, 0);
    f1 = spec.faces.add_face(face_surface);
    f2 = spec.faces.add_face(face_surface);
    f3 = spec.faces.add_face(face_sidewall);
    set_face(f1, 1, 2, 1);
    set_face(f2, 1, 0, 2);
    set_face(f3, 3, 0, 0);
    // Region lists hold signed face numbers: region 1 holds 1 and -2, region 2 holds -1. A search
    // of them for a face has to compare magnitudes.
    spec.regions[1]->faces.push(f1);
    spec.regions[1]->faces.push(-f2);
    spec.regions[2]->faces.push(-f1);
    spec.regions[3]->faces.push(f3);
    const double at[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (const auto& p : at) spec.joints.add_joint(p, 0);
    // All three joints lie on both surface faces, so joints alone cannot tell face 1 from face 2.
    // Only joint 1 is also on face 3, which is what separates the joint 1 and joint 2 rows of the
    // pair cases.
    for (int32_t j = 1; j <= 3; ++j) {
      spec.joints[j]->faces.push(f1);
      spec.joints[j]->faces.push(f2);
    }
    spec.joints[1]->faces.push(f3);
    spec.edges.new_edge(1, 2, nullptr);
    spec.edges.new_edge(1, 3, nullptr);
    spec.edges[1]->faces.push(f1);
    spec.edges[1]->faces.push(f2);
    // Edge 2 is on face 3 alone, so a node on it together with joint 1 leaves face 3 as the only
    // candidate, and that face bounds region 3, not region 1.
    spec.edges[2]->faces.push(f3);

    Domain& plane = *spec.sheetdomains[spec.sheetdomains.add_domain(nullptr)];
    plane.dimension = 2;
    // The split at x = 0.25 decides between faces 1 and 2. With nodes at (0,0), (1,0) and (0,1),
    // the midpoint of nodes 2 and 3 is (0.5,0.5), over base region 2 and so face 2; the midpoint
    // of nodes 3 and 1 is (0,0.5), over base region 1 and so face 1. The boxes reach beyond the
    // triangle, so neither point falls on an outer border.
    plane_box(plane, -1, 0.25);
    plane_box(plane, 0.25, 2);
    plane.bound_regions();
    plane.edges.joinings();

    build_two_tets(m);
    m.domain = &spec;
    m.resolve_nabors3(0);
    // These lists are made before any set_node call. A test that changes tags, order or basis and
    // then reads side data has to build them again.
    m.build_side_lists(false);
  }
  // A region of 0 means none on that side. Position is 1 for all three faces, so the two surface
  // faces differ only in their regions and base.
  void set_face(int32_t f, int32_t left, int32_t right, int32_t base) {
    spec.faces[f]->left = left;
    spec.faces[f]->right = right;
    spec.faces[f]->base = base;
    spec.faces[f]->position = 1;
  }
  static void plane_box(Domain& d, double x0, double x1) {
    const double corners[4][3] = {{x0, -1, 0}, {x1, -1, 0}, {x1, 2, 0}, {x0, 2, 0}};
    int32_t j[4];
    // Joints are looked up before being added, so the second box reuses the two corners at x =
    // 0.25 and the boxes meet along one line.
    for (int k = 0; k < 4; ++k) j[k] = d.joints.find_or_add_joint(corners[k], d.limits, 0);
    const int32_t l = d.loops.new_loop();
    // The modulo closes the loop: k = 3 joins the last corner back to the first.
    for (int k = 0; k < 4; ++k)
      d.loops.add_edge(l, d.edges.make_line_edge(j[k], j[(k + 1) % 4], d.limits, nullptr));
    // Regions are numbered in order of creation, so the box added first becomes base region 1.
    d.regions[d.regions.add_region(includereg, 0, 0)]->loops.push(l);
  }
  void set_node(int32_t n, NodeKind kind, int32_t number) {
    m.nodekind[n] = kind;
    m.nbdid[n] = number;
  }
};

// The number is a joint, edge or face number according to kind; the cases give 0 for interior and
// exterior nodes.
struct NodeTag {
  NodeKind kind;
  int32_t number;
};

}  // namespace

TEST_F(CoreMeshLists, FaceOfThreeNodesOfACell) {
  struct Case {
    NodeTag nodes[3];
    int32_t region2;     // region of the tetrahedron across the face
    int32_t f2_kind;     // kind of face 2
    bool reversed;       // ask with the nodes as (3,2,1)
    // The expected face number, 0 when no face fits, or -1 when several fit and nothing decides
    // between them.
    int32_t want;
    const char* what;
  } cases[] = {
      {{{Joint, 1}, {Joint, 2}, {Joint, 3}}, 2, face_surface, false, 1,
       "across two regions: their one common face"},
      {{{Joint, 1}, {Joint, 2}, {Joint, 3}}, 2, face_surface, true, 1,
       "the cell's face found in the other orientation"},
      {{{Joint, 1}, {Edge, 1}, {Face, 1}}, 1, face_surface, false, 1,
       "a face node narrows the joints' and edge's faces"},
      {{{Joint, 1}, {Joint, 2}, {Face, 3}}, 1, face_surface, false, 0,
       "a face node off the others' faces"},
      {{{Joint, 1}, {Edge, 2}, {Edge, 2}}, 1, face_surface, false, 0,
       "the only common face does not bound the cell's region"},
      {{{Joint, 1}, {Interior, 0}, {Joint, 3}}, 2, face_surface, false, 0, "an interior node"},
      {{{Joint, 1}, {Joint, 2}, {Joint, 3}}, 1, face_surface, false, 2,
       "two surface faces: node 1 is a joint, the midpoint of nodes 2 and 3 lies over base "
       "region 2"},
      {{{Edge, 1}, {Joint, 2}, {Joint, 3}}, 1, face_surface, false, 1,
       "node 2 is the first joint: the midpoint of nodes 3 and 1 lies over base region 1"},
      {{{Edge, 1}, {Edge, 1}, {Edge, 1}}, 1, face_surface, false, -1,
       "two surface faces and no joint to look from"},
      {{{Joint, 1}, {Joint, 2}, {Joint, 3}}, 1, face_sidewall, false, -1,
       "two faces, not both on one surface"},
  };
  for (const Case& c : cases) {
    DebugCapture debug;  // this case's report alone
    LayeredTets t;
    // The tags change after the side lists were built, and those are not rebuilt here, so the
    // answers follow the current node tags.
    for (int i = 0; i < 3; ++i) t.set_node(i + 1, c.nodes[i].kind, c.nodes[i].number);
    // Cell 2 lies across the face (1,2,3). Region 2 there leaves only face 1, which separates
    // regions 1 and 2. Region 1 on both sides keeps faces 1 and 2 in play and brings in the choice
    // by base region.
    t.m.cellreg[2] = c.region2;
    // Making face 2 a side wall rules out the choice by base region, which needs both candidates
    // to be surface faces.
    t.spec.faces[t.f2]->kind = c.f2_kind;
    const int32_t got =
        c.reversed ? t.m.common_face3(3, 2, 1, 1) : t.m.common_face3(1, 2, 3, 1);
    EXPECT_EQ(got, c.want) << c.what;
    const std::string text = debug.text();
    // The exact comparison also requires the -1 rows to report once, and the other rows, including
    // those that give 0, to report nothing.
    if (c.want == -1)
      EXPECT_EQ(text, "Ambiguous Common_Face (1,2,3)") << c.what;
    else
      EXPECT_EQ(text, "") << c.what;
  }
  LayeredTets t;
  t.m.domain = nullptr;
  EXPECT_EQ(t.m.common_face3(1, 2, 3, 1), 0) << "no domain";
}

TEST_F(CoreMeshLists, FaceOfANodeListAndOfTwoNodes) {
  // A face node supplies the candidate, and the other examined nodes must lie on it. Three joints
  // give 0 although they share faces 1 and 2, because no node names a face.
  struct ListCase {
    NodeTag nodes[3];
    int32_t want;
    const char* what;
  } lists[] = {
      {{{Joint, 1}, {Edge, 1}, {Face, 1}}, 1, "every node on face 1"},
      {{{Joint, 1}, {Joint, 2}, {Joint, 3}}, 0, "no face node gives no candidate"},
      {{{Joint, 1}, {Face, 3}, {Joint, 2}}, 0, "joint 2 is not on face 3"},
      {{{Face, 1}, {Edge, 1}, {Face, 2}}, 0, "two face nodes of different faces"},
      {{{Face, 1}, {Edge, 1}, {Face, 1}}, 1, "two face nodes of one face"},
      {{{Exterior, 0}, {Face, 1}, {Joint, 1}}, 1, "an exterior node is not examined"},
      {{{Interior, 0}, {Face, 1}, {Joint, 1}}, 0, "an interior node"},
      {{{Edge, 7}, {Face, 1}, {Joint, 1}}, 0, "an edge the domain does not hold"},
  };
  for (const ListCase& c : lists) {
    LayeredTets t;
    LVector nodes;
    for (int i = 0; i < 3; ++i) {
      t.set_node(i + 1, c.nodes[i].kind, c.nodes[i].number);
      nodes.push(i + 1);
    }
    EXPECT_EQ(t.m.common_face_of_list(nodes), c.want) << c.what;
  }

  // With two faces in common the first one wins, without the -1 that common_face3 gives: edge 1
  // and joint 2 share faces 1 and 2, and the answer is 1.
  struct PairCase {
    NodeTag a, b;
    int32_t want;
    const char* what;
  } pairs[] = {
      {{Joint, 1}, {Face, 3}, 3, "a joint on the face"},
      {{Joint, 2}, {Face, 3}, 0, "a joint off the face"},
      {{Edge, 1}, {Joint, 2}, 1, "the first of the edge's faces that the joint has"},
      {{Face, 2}, {Face, 2}, 2, "one face"},
      {{Interior, 0}, {Joint, 2}, 0, "an interior node"},
      {{Joint, 0}, {Joint, 2}, 0, "joint number 0"},
  };
  for (const PairCase& c : pairs) {
    LayeredTets t;
    t.set_node(1, c.a.kind, c.a.number);
    t.set_node(2, c.b.kind, c.b.number);
    EXPECT_EQ(t.m.common_face(1, 2), c.want) << c.what;
  }
  LayeredTets t;
  // These tags are the pair that gives 3 in the table above, so the 0 below comes from the missing
  // domain alone.
  t.set_node(1, Joint, 1);
  t.set_node(2, Face, 3);
  LVector nodes;
  nodes.push(2);
  t.m.domain = nullptr;
  EXPECT_EQ(t.m.common_face(1, 2), 0) << "no domain";
  EXPECT_EQ(t.m.common_face_of_list(nodes), 0) << "no domain";
}

TEST_F(CoreMeshLists, TaggedFacesTakeTheDomainFaceAndItsCurve) {
  // In these rows the face must be curved and order must be 2, together with either curveall or
  // curved cells of gorder 2. This differs from the 2-D sides: curveall does not bend a straight
  // face, yet it does warp a curved one at gorder 1.
  struct Case {
    bool curveall, curved;
    int gorder, order;
    bool face_curved, warps;
    const char* what;
  } cases[] = {
      {false, true, 2, 2, true, true, "a curved face under curved cells"},
      {false, true, 2, 2, false, false, "a straight face"},
      {true, false, 1, 2, true, true, "CURVEALL on a curved face"},
      {true, false, 2, 2, false, false, "CURVEALL on a straight face"},
      {false, true, 1, 2, true, false, "straight tet4 cells"},
      {false, true, 2, 1, true, false, "linear interpolation"},
  };
  for (const Case& c : cases) {
    DebugCapture debug;  // this case's report alone
    LayeredTets t;
    t.spec.faces[t.f1]->curved = c.face_curved;
    TestMesh& m = t.m;
    m.curveall = c.curveall;
    m.curved = c.curved;
    m.order = c.order;
    m.gbasis = basis_for(3, c.gorder);
    m.sbdid_tags.Resize(2, 4, 2);
    // The table is indexed by cell and face slot, and slot 4 is the face opposite corner 4. Both
    // cells carry the tag because both hold the shared face. Entries are 16 bits wide, so a face
    // number must fit in them.
    m.sbdid_tags(1, 4) = static_cast<uint16_t>(t.f1);  // face (1,2,3) of each cell
    m.sbdid_tags(2, 4) = static_cast<uint16_t>(t.f1);
    // This second build is needed because the constructor ran before the tags, order and basis
    // were set. No node is given a boundary tag in this test, so the face number comes from
    // sbdid_tags.
    m.build_side_lists(false);
    const int32_t shared = m.sidix(1, 4);
    EXPECT_EQ(m.sidix(2, 4), shared) << c.what;
    EXPECT_EQ(m.sidekind[shared], Face) << c.what;
    EXPECT_EQ(m.sbdid[shared], t.f1) << c.what;
    EXPECT_EQ((m.sideflags[shared] & SIDE_WARP) != 0, c.warps) << c.what;
    for (int32_t cell = 1; cell <= 2; ++cell) {
      EXPECT_NE(m.cellflags[cell] & CELL_BOUND, 0) << c.what;
      EXPECT_EQ((m.cellflags[cell] & CELL_WARP) != 0, c.warps) << c.what;
      for (int k = 1; k <= 3; ++k) {
        // Slots 1 to 3 are the outer faces of the pair. Without a tag they stay interior, even
        // though no cell lies beyond them.
        EXPECT_EQ(m.sidekind[m.sidix(cell, k)], Interior) << c.what;
        EXPECT_EQ(m.sbdid[m.sidix(cell, k)], 0) << c.what;
      }
    }
  }
}
