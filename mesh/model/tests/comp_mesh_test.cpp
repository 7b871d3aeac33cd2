// The computational mesh's storage: construction, growth, creation,
// deletion and copies keeping the coefficient tables and the own
// per-entity containers consistent, the element vectors, the periodic side
// barrier, the print columns, the modification stack, the size report, node
// merging and the start-up registration with problem control.
#include "geometry/domain_spec.h"  // before the mesh: its node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <string>

#include "control/config.h"
#include "control/global_data.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "control/run_presets.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/comp_mesh_parts.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

// Builds small meshes of two triangles, a triangle grid or two tetrahedra, changes them through
// the mesh's own calls and checks that the containers kept per entity stay in step with the
// entities. A test that needs coefficients follows one order: cells, neighbours and entity lists
// first, then set_basis, then build_coefficients; entities made after that append their own
// numbers. The checks read both directions, from an entity through its layer table to a number,
// and from the number through ucofindex and ucofflags back to the entity. Two tests also swap
// process-wide settings for local ones and put them back before they end.
class CompMeshStorage : public testing::Test {
 protected:
  // GoogleTest runs this once before the first test of the suite, so the tests share one set of
  // tables.
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
};

// The coefficient numbers of an entity's layers in a table.
std::vector<int32_t> layers_of(const LVector2& table, int32_t e) {
  // A table is indexed by layer first and entity second, both from 1. A table with no layers gives
  // an empty vector, which differs from an entity whose numbers are all 0.
  std::vector<int32_t> out;
  for (int32_t k = 1; k <= table.size(); ++k) out.push_back(table[k][e]);
  return out;
}

// CompMesh::CompMesh
TEST_F(CompMeshStorage, ConstructionStartsEmpty) {
  // The second and third arguments arrive as scaled and sideimaged; the mesh built with 0, 0 at
  // the end shows that they are not constants.
  CompMesh m(nullptr, 1, 1);
  EXPECT_EQ(m.meshkind, MESHKIND_COMP);
  EXPECT_EQ(m.scaled, 1);
  EXPECT_EQ(m.sideimaged, 1);
  EXPECT_EQ(m.history, 0);
  EXPECT_EQ(m.meshdof + m.cofmax, 0);
  EXPECT_EQ(m.cofchunk, 16384);
  EXPECT_EQ(m.splitelements.length, 4);
  EXPECT_EQ(
      m.nodecoflist.size() + m.cellcoflist.size() + m.sidecoflist.size() + m.legcoflist.size(), 0);
  // Sizes cannot be negative, so the zero sum above proves that none of the four tables has a
  // layer yet.
  EXPECT_FALSE(m.cofsbuilt || m.refinedata || m.curvegrid || m.curveall || m.imaged);
  CompMesh plain(nullptr, 0, 0);
  EXPECT_EQ(plain.scaled + plain.sideimaged, 0);
}

// CompMesh::new_node, new_cell, new_side: without tables nothing is numbered.
TEST_F(CompMeshStorage, EntitiesWithoutTablesMakeNoCoefficients) {
  CompMesh m(nullptr, 1, 1);
  build_square(m);
  m.resolve_nabors2();
  m.build_side_lists(true);
  // Neither set_basis nor build_coefficients has run, so making nodes, cells and sides numbers
  // nothing. The containers checked below do not depend on tables and must still have grown with
  // their entities.
  EXPECT_EQ(m.meshdof, 0);
  EXPECT_EQ(m.ucofflags.size(), 0);
  EXPECT_EQ(m.measure.size(), m.ncells);
  EXPECT_EQ(m.splitnode.size(), m.ncells);
  EXPECT_EQ(m.sideimage.size(), m.nsides);
  EXPECT_EQ(m.nodevel.size(), 0) << "velocities only for a moving mesh";
}

// CompMesh::new_node .. new_leg with built tables: one new number per layer,
// appended, with owner and kind and layer in the flag word.
TEST_F(CompMeshStorage, NewEntitiesAppendTheirCoefficients) {
  // Each row gets a fresh mesh. If the chosen entity has no layers at that order, its table is
  // empty and the count check below then demands that creation adds no number at all.
  struct Case {
    int dim, order;
    int kind;  // the entity the case creates
  } cases[] = {{2, 3, ENTITY_NODE}, {2, 3, ENTITY_CELL}, {2, 3, ENTITY_SIDE}, {2, 2, ENTITY_CELL},
               {3, 3, ENTITY_LEG},  {3, 3, ENTITY_SIDE}, {3, 2, ENTITY_NODE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "dim " << c.dim << " order " << c.order << " kind " << c.kind);
    CompMesh m(nullptr, 1, 1);
    if (c.dim == 2) {
      build_square(m);
      m.resolve_nabors2();
    } else {
      build_two_tets(m);
      m.resolve_nabors3(0);
      m.build_leg_lists(true);
    }
    m.build_side_lists(true);
    m.set_basis(c.dim, c.order, 1);
    // The two vectors are bound before the numbering, so the checks can tell whether they grow
    // both with build_coefficients and with the entity made later.
    Unknowns u;
    u.bind(m, 2);
    m.build_coefficients(c.dim);
    // Taken after the existing entities are numbered, so any number above it belongs to the new
    // entity.
    const int32_t before = m.meshdof;
    int32_t e = 0;
    LVector2* table = nullptr;
    switch (c.kind) {
      case ENTITY_NODE:
        e = m.new_node(DPoint3{0.5, 0.5, 0}, 0);
        table = &m.nodecoflist;
        break;
      case ENTITY_CELL:
        e = m.new_cell(1);
        table = &m.cellcoflist;
        break;
      case ENTITY_SIDE:
        e = m.new_side(1, 0);
        table = &m.sidecoflist;
        break;
      // The rows name four kinds, so what falls through to here is ENTITY_LEG.
      default:
        e = m.new_leg(1, 0);
        table = &m.legcoflist;
        break;
    }
    // This must hold before the loop runs, because the loop uses the new numbers as indexes into
    // the flag and owner arrays.
    ASSERT_EQ(m.meshdof, before + table->size());
    for (int32_t k = 1; k <= table->size(); ++k) {
      const int32_t q = (*table)[k][e];
      // Numbers run on without gaps in layer order: with 20 coefficients before and two layers,
      // layer 1 gets 21 and layer 2 gets 22.
      EXPECT_EQ(q, before + k);
      EXPECT_EQ(m.ucofindex[q], e);
      EXPECT_EQ(m.ucofflags[q] & COEF_KIND_MASK, c.kind);
      // The layer sits in bits 6 and 7 of the flag word. Layer 2 is stored as 128, and 128 shifted
      // right by 6 gives 2; two bits leave room for layers up to 3.
      EXPECT_EQ((m.ucofflags[q] >> 6) & 3, k);
      EXPECT_EQ(u[1].size(), m.meshdof);
      // A bound vector must hold a defined zero at a new number, not whatever its storage held
      // before.
      EXPECT_EQ(u[2][q], 0.0);
    }
    if (c.kind == ENTITY_SIDE) {
      EXPECT_EQ(m.sideimage[e], 0);
    }
  }
}

// CompMesh::delete_node .. delete_leg: coefficients die, numbers stay.
TEST_F(CompMeshStorage, DeletionMarksCoefficientsDead) {
  CompMesh m(nullptr, 1, 1);
  build_square(m);
  m.resolve_nabors2();
  m.build_side_lists(true);
  m.set_basis(2, 3, 1);
  m.build_coefficients(2);
  // Deletion must not shrink this total, since the surviving entities keep their numbers and those
  // would otherwise fall out of range.
  const int32_t dof = m.meshdof;
  struct Case {
    int kind;
    int32_t entity;
  } cases[] = {{ENTITY_NODE, 4}, {ENTITY_SIDE, 2}, {ENTITY_CELL, 2}};
  for (const Case& c : cases) {
    LVector2& table = c.kind == ENTITY_NODE   ? m.nodecoflist
                      : c.kind == ENTITY_SIDE ? m.sidecoflist
                                              : m.cellcoflist;
    // Read just before the deletion as the reference. An empty list would let the loop below pass
    // without checking anything, hence the assertion.
    const std::vector<int32_t> numbers = layers_of(table, c.entity);
    ASSERT_FALSE(numbers.empty());
    if (c.kind == ENTITY_NODE) m.delete_node(c.entity);
    if (c.kind == ENTITY_SIDE) m.delete_side(c.entity);
    if (c.kind == ENTITY_CELL) m.delete_cell(c.entity);
    EXPECT_EQ(layers_of(table, c.entity), numbers) << "kind " << c.kind;
    for (int32_t q : numbers) {
      // A dead number has both flag word and owner 0, while the entity's table entry still names
      // it. Code that walks the tables must therefore look at the flags to know whether a number
      // is live.
      EXPECT_EQ(m.ucofflags[q], 0);
      EXPECT_EQ(m.ucofindex[q], 0);
    }
  }
  EXPECT_EQ(m.meshdof, dof);
}

// CompMesh::copy_cell, copy_node, copy_side: references move, the source is 0.
TEST_F(CompMeshStorage, CopiesMoveCoefficientReferences) {
  CompMesh m(nullptr, 1, 1);
  build_grid(m, 2);  // 8 cells
  m.resolve_nabors2();
  m.build_side_lists(true);
  m.set_basis(2, 3, 1);
  m.build_coefficients(2);
  // Saved first, because the copy zeroes the source's entries.
  const std::vector<int32_t> cell7 = layers_of(m.cellcoflist, 7);
  m.measure[7] = 2.5;
  m.splitnode[7].resize(2, 2);
  m.splitnode[7][1] = 11;
  m.splitnode[7][2] = 12;
  // The target comes first and the source second. Cell 3 takes over cell 7's numbers and cell 7 is
  // left with zeros, so no number is referenced by two cells.
  m.copy_cell(3, 7);
  EXPECT_EQ(layers_of(m.cellcoflist, 3), cell7);
  EXPECT_EQ(layers_of(m.cellcoflist, 7), std::vector<int32_t>(cell7.size(), 0));
  EXPECT_EQ(m.measure[3], 2.5);
  ASSERT_EQ(m.splitnode[3].size(), 2);
  EXPECT_EQ(m.splitnode[3][2], 12);

  const std::vector<int32_t> node9 = layers_of(m.nodecoflist, 9);
  // A 2 x 2 grid has 3 x 3 = 9 nodes, so this moves the last node into a lower slot.
  m.copy_node(2, 9);
  EXPECT_EQ(layers_of(m.nodecoflist, 2), node9);
  EXPECT_EQ(m.nodecoflist[1][9], 0);

  const std::vector<int32_t> side5 = layers_of(m.sidecoflist, 5);
  // A value other than the initial 0, so that the check on side 1 proves the image was carried
  // along.
  m.sideimage[5] = 4;
  m.copy_side(1, 5);
  EXPECT_EQ(layers_of(m.sidecoflist, 1), side5);
  EXPECT_EQ(layers_of(m.sidecoflist, 5), std::vector<int32_t>(side5.size(), 0));
  EXPECT_EQ(m.sideimage[1], 4);
}

// CompMesh::more_cells, new_cell, new_node, new_leg with refinedata: the
// records of the mesh's dimension only.
TEST_F(CompMeshStorage, RefinementRecordsFollowTheDimension) {
  CompMesh flat(nullptr, 1, 1);
  // Set before the first cell is made, so that the records have to grow through the creation calls
  // themselves.
  flat.refinedata = 1;
  build_square(flat);
  EXPECT_EQ(flat.refarea.size(), 2);
  EXPECT_EQ(flat.circles.length, 2);
  EXPECT_EQ(flat.xcircles.length, 2);
  EXPECT_EQ(flat.spheres.length, 0);
  EXPECT_EQ(flat.revalcells.size(), 2);
  EXPECT_EQ(flat.relinkedcells.size(), 2);
  // The node lists stay empty in 2-D; the solid mesh below is the one that fills them.
  EXPECT_EQ(flat.revalnodes.size() + flat.relinkednodes.size(), 0);
  flat.refarea[2] = 0.75;
  flat.circles[2].area = 0.5;
  flat.copy_cell(1, 2);
  EXPECT_EQ(flat.refarea[1], 0.75);
  // The source's reference area goes back to 0 once it has moved, as its coefficient numbers do in
  // a copy.
  EXPECT_EQ(flat.refarea[2], 0.0);
  EXPECT_EQ(flat.circles[1].area, 0.5);

  CompMesh solid(nullptr, 1, 1);
  solid.refinedata = 1;
  build_two_tets(solid);
  solid.resolve_nabors3(0);
  solid.build_leg_lists(true);
  EXPECT_EQ(solid.spheres.length, 2);
  EXPECT_EQ(solid.circles.length + solid.xcircles.length + solid.refarea.size(), 0);
  // Two tetrahedra sharing a face have 4 + 1 = 5 nodes. The node lists follow that count, and the
  // link and leg lists follow the number of legs.
  EXPECT_EQ(solid.revalnodes.size(), 5);
  EXPECT_EQ(solid.relinkednodes.size(), 5);
  EXPECT_EQ(solid.revallinks.size(), solid.nlegs);
  EXPECT_EQ(solid.relinkedlegs.size(), solid.nlegs);
}

// CompMesh::more_cells: the own containers follow the chunked capacity.
TEST_F(CompMeshStorage, GrowthKeepsOwnContainersInStep) {
  CompMesh m(nullptr, 1, 1);
  // Set before any node exists, because node velocities are kept for a moving mesh and the size
  // check below needs one per node.
  m.moving = 1;
  m.set_basis(2, 1, 1);
  Unknowns u;
  u.bind(m, 1);
  m.build_coefficients(2);  // empty mesh: one node layer of length 0
  // One node more than 16384, which forces a second step of growth: the capacity becomes 2 x 16384
  // = 32768 while the sizes stay at 16385.
  for (int i = 1; i <= 16385; ++i) m.new_node(DPoint3{double(i), 0, 0}, 0);
  EXPECT_EQ(m.maxnodes, 32768);
  EXPECT_EQ(m.nodevel.size(), 16385);
  EXPECT_GE(m.nodevel.capacity(), 32768);
  EXPECT_EQ(m.nodecoflist[1].size(), 16385);
  EXPECT_GE(m.nodecoflist[1].capacity(), 32768);
  // The linear basis gives a node one number and the mesh started empty, so node n holds
  // coefficient n, even across the growth step.
  EXPECT_EQ(m.nodecoflist[1][16385], 16385);
  EXPECT_EQ(m.ucofindex[16385], 16385);
}

// CompMesh::load_element1, load_element2, load_elements, add_elements.
TEST_F(CompMeshStorage, ElementVectorsHoldLoadedCellsWithValues) {
  CompMesh m(nullptr, 1, 1);
  build_square(m);
  m.set_basis(2, 1, 1);
  Unknowns u;
  u.bind(m, 1);
  m.build_coefficients(2);
  // Each value tells its coefficient: 30 can only come from number 3. With the linear basis the
  // coefficient has the node's number, so a loaded element must show 10 times its node numbers.
  for (int32_t q = 1; q <= m.meshdof; ++q) u[1][q] = 10.0 * q;
  ElementVector v;
  // The elements keep the order of the arguments, not the order of the cell numbers.
  m.load_element2(2, 1, v);
  ASSERT_EQ(v.length, 2);
  EXPECT_EQ(v[1]->CELL, 2);
  EXPECT_EQ(v[2]->CELL, 1);
  EXPECT_EQ(v[1]->mesh, &m);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(v[1]->CSLICES[1][i], 10.0 * m.nodix(2, i));
  // Loading replaces what the vector held, so its length drops from 2 to 1.
  m.load_element1(1, v);
  EXPECT_EQ(v.length, 1);
  LVector cells;
  // Cell 2 is listed twice on purpose: duplicates are kept, and the three entries give three
  // elements.
  cells.push(2);
  cells.push(1);
  cells.push(2);
  m.load_elements(cells, v);
  EXPECT_EQ(v.length, 3);
  // Adding appends instead of replacing: 3 + 3 = 6, and the sixth element is the third list entry,
  // cell 2.
  m.add_elements(cells, v);
  EXPECT_EQ(v.length, 6);
  EXPECT_EQ(v[6]->CELL, 2);
}

// CompMesh::side_barrier
TEST_F(CompMeshStorage, SideBarrierReportsThePeriodicMap) {
  CompMesh m(nullptr, 1, 1);
  build_square(m);
  m.resolve_nabors2();
  m.build_side_lists(false);
  // Asked before a domain is attached; the mesh must answer 0 without looking up an edge.
  EXPECT_EQ(m.side_barrier(1, 1), 0.0) << "no domain";
  Domain d(nullptr, nullptr);
  auto joint = [&d](double x, double y) {
    const double p[3] = {x, y, 0};
    return d.joints.find_or_add_joint(p, d.limits, 0);
  };
  const int32_t a = joint(0, 0), b = joint(1, 0), c = joint(1, 1);
  const int32_t plain = d.edges.make_line_edge(a, b, d.limits, nullptr);
  const int32_t periodic = d.edges.make_line_edge(b, c, d.limits, nullptr);
  // The image and its map get different values, so the expected barrier of 3 shows that the map is
  // what is returned.
  d.edges[periodic]->pimage = 9;
  d.edges[periodic]->pimage_map = 3;
  m.domain = &d;
  // Cell 1 is (1,2,3): side 3 runs along y = 0, side 1 along x = 1.
  const int32_t bottom = m.sidix(1, 3), right = m.sidix(1, 1), inner = m.sidix(1, 2);
  // For a side, sbdid names the domain edge it lies on, and 0 means that it lies on none.
  m.sbdid[bottom] = plain;
  m.sbdid[right] = periodic;
  m.sbdid[inner] = 0;
  EXPECT_EQ(m.side_barrier(1, 1), 3.0);
  EXPECT_EQ(m.side_barrier(1, 3), 0.0) << "no periodic image";
  EXPECT_EQ(m.side_barrier(1, 2), 0.0) << "interior side";
  // The domain is declared after the mesh and is therefore destroyed first; clearing the pointer
  // keeps the mesh from holding a dangling one during its own destruction.
  m.domain = nullptr;
}

// CompMesh::print_cell_extra .. print_leg_extra, through the mesh report.
TEST_F(CompMeshStorage, PrintsShowCoefficientColumns) {
  CompMesh m(nullptr, 1, 1);
  build_square(m);
  m.resolve_nabors2();
  m.build_side_lists(true);
  m.set_basis(2, 3, 1);
  m.build_coefficients(2);
  // An image number that is easy to find in the row built below.
  m.sideimage[1] = 7;
  const std::string cells = printed([&](FILE* f) { m.print_cells(f, 0); });
  EXPECT_NE(cells.find("| Coef "), std::string::npos);
  char row[32];
  std::snprintf(row, sizeof row, "|%7d", m.cellcoflist[1][2]);
  EXPECT_NE(cells.find(row), std::string::npos) << cells;
  const std::string sides = printed([&](FILE* f) { m.print_sides(f); });
  EXPECT_NE(sides.find("| image | Coef "), std::string::npos) << sides;
  // At order 3 a side has two layers, so two coefficient columns follow the image column.
  std::snprintf(row, sizeof row, "|     7 |%7d%7d", m.sidecoflist[1][1], m.sidecoflist[2][1]);
  EXPECT_NE(sides.find(row), std::string::npos) << sides;
  // Entity 0 stands for the heading row.
  EXPECT_EQ(printed([&](FILE* f) { m.print_node_extra(f, 0); }), "| Coef ");
  std::string node_row;
  int width = 0;
  node_row = printed([&](FILE* f) { width = m.print_node_extra(f, 3); });
  std::snprintf(row, sizeof row, "|%7d", m.nodecoflist[1][3]);
  EXPECT_EQ(node_row, row);
  // The returned width counts the characters printed: one bar and a seven-wide number make 8.
  EXPECT_EQ(width, 8);

  CompMesh solid(nullptr, 1, 1);
  build_two_tets(solid);
  solid.resolve_nabors3(0);
  solid.build_leg_lists(true);
  solid.set_basis(3, 2, 1);
  solid.build_coefficients(3);
  std::snprintf(row, sizeof row, "|%7d ", solid.legcoflist[1][2]);
  EXPECT_EQ(printed([&](FILE* f) { solid.print_leg_extra(f, 2); }), row);
}

// CompMesh::push_mod, pop_mod, next_mod, clear_modlist, print_modlist.
TEST_F(CompMeshStorage, ModificationStackIsLastInFirstOut) {
  CompMesh m(nullptr, 1, 1);
  m.push_mod(5, 2, 10, 11);
  m.push_mod(6, 3, 12, 13);
  // The print runs from the oldest entry to the newest, the reverse of the order in which entries
  // are popped.
  EXPECT_EQ(debug_text([&] { m.print_modlist(); }),
            "\nMODLIST\nCELL 5 SIDE 2 NODES (10,11)\nCELL 6 SIDE 3 NODES (12,13)\n");
  int32_t cell = 0, n1 = 0, n2 = 0;
  int side = 0;
  // The return value is the depth before the pop, so 2 here, and 0 means that nothing was there.
  // That lets a caller loop on it until the stack is empty.
  EXPECT_EQ(m.next_mod(cell, side, n1, n2), 2);
  EXPECT_EQ(cell, 6);
  EXPECT_EQ(side, 3);
  EXPECT_EQ(n1, 12);
  EXPECT_EQ(n2, 13);
  m.pop_mod(cell, side, n1, n2);
  EXPECT_EQ(cell, 5);
  // A marker value that shows whether a call on the empty stack writes to its outputs.
  cell = -1;
  EXPECT_EQ(m.next_mod(cell, side, n1, n2), 0);
  EXPECT_EQ(cell, -1) << "nothing popped";
  // Unlike next_mod, pop_mod treats an empty stack as an error, so its caller must know that an
  // entry is there.
  expect_rt_error([&] { m.pop_mod(cell, side, n1, n2); }, 1,
                  "CompMesh::pop_mod: the modification stack is empty");
  m.push_mod(1, 1, 1, 1);
  m.clear_modlist();
  // An entry is spread over four parallel lists, and all of them must be emptied together or later
  // entries would no longer line up.
  EXPECT_EQ(m.modcells.size() + m.modsides.size() + m.modnodes1.size() + m.modnodes2.size(), 0);
}

// CompMesh::print_sizes
TEST_F(CompMeshStorage, SizeReport) {
  CompMesh m(nullptr, 1, 1);
  build_square(m);
  m.resolve_nabors2();
  m.build_side_lists(false);
  const std::string text = debug_text([&] { m.print_sizes("AFTER"); });
  char expected[512];
  // The capacities are read from the mesh because they depend on its growth steps. The 5 sides are
  // 2 x 3 less the shared one, and a flat mesh has no leg table.
  std::snprintf(expected, sizeof expected,
                "SIZES(AFTER): NODES(4,%d) NCELLS(2,%d) POS(4) NODEFLAGS(4) NODEKIND(4) "
                "KINDEX(4) CELLFLAGS(2) CELLREG(2) \n"
                "      NODIX(2) NABOR(2) SIDIX(2) LEGIX(0)\n"
                "      sideimage(5) SCALE(4) CELLMAT(2) SPLITNODE(2) MEASURE(2) \n",
                m.maxnodes, m.maxcells);
  EXPECT_EQ(text, expected);
}

// CoreMesh::merge_nodes: a boundary node survives.
TEST_F(CompMeshStorage, MergingKeepsTheBoundaryNode) {
  // With one boundary node, that node survives whichever argument it is; with two interior nodes
  // the first survives; with two boundary nodes the merge is refused and returns 0.
  struct Case {
    NodeKind a_kind, b_kind;
    int32_t survivor;  // 0: nothing merged
  } cases[] = {{Interior, Interior, 2}, {Interior, Edge, 3}, {Joint, Interior, 2}, {Edge, Face, 0}};
  for (const Case& c : cases) {
    // A successful merge alters the mesh, so each case starts from a new one.
    CompMesh m(nullptr, 1, 1);
    build_grid(m, 2);
    m.resolve_nabors2();
    m.nodekind[2] = c.a_kind;
    m.nodekind[3] = c.b_kind;
    LVector cells, shared;
    EXPECT_EQ(m.merge_nodes(2, 3, cells, shared), c.survivor) << c.a_kind << " " << c.b_kind;
  }
}

// CompMesh::reset_refinement_settings
TEST_F(CompMeshStorage, RefinementResetClearsSettingsAndWorkLists) {
  // Every setting and list checked below is first given a value, so that a reset that does nothing
  // would fail.
  CompMesh m(nullptr, 1, 1);
  m.refinedata = 1;
  m.dbrefine = 2;
  m.dbcompmesh = 3;
  m.klist.push(4);
  m.flist.push(5);
  m.push_mod(1, 2, 3, 4);
  m.reset_refinement_settings();
  EXPECT_EQ(m.refinedata + m.dbrefine, 0);
  EXPECT_EQ(m.klist.size() + m.flist.size() + m.modcells.size(), 0);
  EXPECT_EQ(m.dbcompmesh, 3) << "not a refinement setting";
}

// register_comp_mesh_parts: the problem owns a mesh bound to it, counts it,
// and resets the mesh's refinement settings with every preset.
TEST_F(CompMeshStorage, RegisteredMeshBelongsToTheProblem) {
  Config prefs;
  Config* saved = global_data().preferences;
  // The global pointer refers to a local object from here on, so it has to be restored before this
  // function returns.
  global_data().preferences = &prefs;
  // Registered before the problem is constructed, since the problem receives its mesh during
  // construction.
  register_comp_mesh_parts();
  {
    PDEData* slot = nullptr;
    PDEData problem(nullptr, &slot, "box", "/models/", 1, 0);
    ASSERT_NE(problem.mesh, nullptr);
    CompMesh& m = *problem.mesh;
    EXPECT_EQ(m.owner, &problem);
    EXPECT_EQ(m.meshkind, MESHKIND_COMP);
    EXPECT_EQ(m.scaled + m.sideimaged, 2);
    build_square(m);
    // The counts are asked of the problem, not of the mesh, so they show that the registered count
    // hook reaches this mesh.
    EXPECT_EQ(problem.mesh_nodes(), 4);
    EXPECT_EQ(problem.mesh_cells(), 2);
    m.refinedata = 1;
    m.dbrefine = 1;
    m.klist.push(1);
    m.push_mod(1, 1, 1, 2);
    // The preset reaches the mesh through the registered hook; nothing here calls the mesh's own
    // reset.
    problem.preset();
    EXPECT_EQ(m.refinedata + m.dbrefine, 0);
    EXPECT_EQ(m.klist.size() + m.modcells.size(), 0);
  }
  // The registrations are undone after the inner block has destroyed the problem, so its mesh
  // lived entirely under them. Left in place, they would also act on problems made by later tests.
  register_owned_part<CompMesh>("CompMesh", nullptr, nullptr);
  set_mesh_count_hook(nullptr);
  clear_preset_hooks();
  global_data().preferences = saved;
}

// CompMesh::CompMesh, owner_history_selection: the problem's COMPRESS_HISTORY.
TEST_F(CompMeshStorage, HistoryFollowsTheProblemsSetting) {
  Config prefs;
  Config* saved = global_data().preferences;
  global_data().preferences = &prefs;
  {
    PDEData* slot = nullptr;
    PDEData problem(nullptr, &slot, "box", "/models/", 1, 0);
    CompMesh before(&problem, 1, 1);
    EXPECT_EQ(before.history, 0);
    EXPECT_EQ(before.owner_history_selection(), 0);
    // One setting takes an entry in each of three parallel lists plus the count; the entry's value
    // is what history takes over.
    problem.debug_names.push_cstr("COMPRESS_HISTORY");
    problem.debug_restrictions.push(0);
    problem.debug_values.push(1);
    problem.debug_count = 1;
    // The constructor reads the setting, so a second mesh is made once the entry exists.
    CompMesh m(&problem, 1, 1);
    EXPECT_EQ(m.history, 1);
    EXPECT_EQ(m.owner_history_selection(), 1);
    build_grid(m, 1);
    m.expunge(1);  // cell 1 with node 2, which only it used
    m.node_compress(319, 0);
    // The grid of one square has 4 nodes. Removing node 2 and closing the gap leaves 3, with old
    // nodes 3 and 4 moved down to 2 and 3.
    ASSERT_EQ(m.nnodes, 3);
    ASSERT_EQ(m.node_history[2].size(), 1);
    EXPECT_EQ(m.node_history[2][1], 3) << "node 2 is the old node 3";
  }
  global_data().preferences = saved;
}

// CompMesh::pause_quit without a problem: a stop is an internal error.
TEST_F(CompMeshStorage, PauseWithoutProblemStops) {
  CompMesh m(nullptr, 1, 1);
  // The second argument says whether the run may go on: 0 turns the message into an internal
  // error, while 1 returns to the caller even though there is no problem to ask.
  expect_internal_error([&] { m.pause_quit("Mesh is tangled", 0); }, "Mesh is tangled");
  m.pause_quit("may go on", 1);
  m.test_interrupt();
}

}  // namespace
