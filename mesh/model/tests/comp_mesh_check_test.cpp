// The computational mesh's check, compression and copy on small meshes
// built in code: a table of corrupt coefficient tables with the exact text
// of each fault, the reporters with and without trapping, the dialog of a
// link fault, the periodic step; compressions that keep values with their
// owners, renumber the boundary lists and side images, and refuse a lost
// image; the copy; the failed-match and extra prints.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/tests/log_capture.h"
#include "base/thread_context.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/pde_thread.h"
#include "equations/element.h"
#include "mesh/model/tests/comp_mesh_grid.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

// Fixture shared by the tests below. GoogleTest builds a new one for each test, so the debug
// capture starts afresh and no test can pass on a line logged by another.
class CompMeshCheck : public testing::Test {
 protected:
  // Runs once before the first test of the suite, so the basis and quadrature tables exist by the
  // time a mesh sets its basis and builds coefficients.
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
  std::string debug_text() const { return debug_.text(); }
  static bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

 private:
  DebugCapture debug_;
};

// A grid with a basis, side lists, one value vector and its coefficients.
struct CoefGrid {
  // Records in `paused` the fault texts that the mesh would show to the user, so tests can compare
  // them and count them.
  RecordingCompMesh m;
  Grid g;
  // The mesh keeps this vector's address in ucoflist, and the length fault prints that address.
  // The vector therefore has to stay where it is while the mesh uses it.
  DVector values{"values"};
  // The order matters: neighbours and side lists come before the coefficients, since orders above
  // 1 also put coefficients on sides, and the vector is registered before build_coefficients so
  // that it is sized to meshdof. Order 1 on a 2 by 2 grid gives 9 coefficients, one per node.
  CoefGrid(int n, int order, int sideimaged = 0) : m(sideimaged) {
    g.n = n;
    g.build(m);
    m.set_basis(2, order, 1);
    m.resolve_nabors2();
    m.build_side_lists(false);
    m.ucoflist.push(&values);
    m.build_coefficients(2);
  }
};

// The dialog of the window side, recorded.
class DialogRecorder : public WindowServices {
 public:
  // A null title or message becomes an empty string, because building a std::string from null is
  // undefined. An untitled dialog is thus recorded as "|text".
  void pause_quit(JobRecord*, const char* title, const char* message) override {
    shown.push_back(std::string(title ? title : "") + "|" + (message ? message : ""));
  }
  std::vector<std::string> shown;
};

// A value that tells which entity and layer owns a coefficient: its kind,
// its layer and where the owner lies.
double owner_value(const CompMesh& m, int kind, int layer, int32_t e) {
  // Becomes the owner's position: the node itself, the midpoint of a side or the centroid of a
  // cell. It is taken from coordinates and not from numbers, so it stays the same when compression
  // renumbers the owner.
  DPoint3 p{0, 0, 0};
  auto add = [&](int32_t n, double w) {
    p.x += w * m.pos[n].x;
    p.y += w * m.pos[n].y;
  };
  if (kind == ENTITY_NODE) {
    add(e, 1);
  } else if (kind == ENTITY_SIDE) {
    int32_t a = 0, b = 0;
    m.side_nodes2(a, b, e);
    add(a, 0.5);
    add(b, 0.5);
  } else {
    for (int k = 1; k <= 3; ++k) add(m.nodix(e, k), 1.0 / 3);
  }
  // Scaling by 900 makes halves, quarters, thirds and sixths whole numbers, and rounding removes
  // the error of the 1/3 weights, so values can be compared exactly. A side midpoint at (0.25, 0)
  // adds 225 * 1000 + 0 = 225000 to the kind and layer parts.
  return kind * 1e6 + layer * 1e5 + std::round(p.x * 900) * 1e3 + std::round(p.y * 900);
}

// Labels the coefficients through their own flags and owner index, so build_coefficients must have
// run. Computing the same label after a compression shows whether a value moved along with its
// owner.
void label_values(CoefGrid& t) {
  for (int32_t q = 1; q <= t.m.meshdof; ++q)
    t.values[q] = owner_value(t.m, t.m.ucofflags[q] & COEF_KIND_MASK,
                              (t.m.ucofflags[q] & COEF_LAYER_MASK) >> 6, t.m.ucofindex[q]);
}

}  // namespace

// CompMesh::check_mesh, the coefficient step
TEST_F(CompMeshCheck, SoundTablesPass) {
  CoefGrid t(2, 3);
  ASSERT_GT(t.m.sidecoflist.size(), 0);
  ASSERT_GT(t.m.cellcoflist.size(), 0);
  EXPECT_EQ(t.m.check_mesh("GOOD", 0x13F, 1), nullptr);
  EXPECT_TRUE(has(debug_text(), "DEAD(Cells 0, Nodes 0, Sides 0, Legs 0)\n"));
  // Has to come before the timed check: the captured text accumulates, so a timing line would
  // still be in it afterwards.
  EXPECT_FALSE(has(debug_text(), "Timing:"));
  set_ms_timing(true);
  EXPECT_EQ(t.m.check_mesh("GOOD", 0x13F), nullptr);
  // The timing switch is not part of the mesh and would carry over into later tests if left on.
  set_ms_timing(false);
  EXPECT_TRUE(has(debug_text(), "Timing: Check Compmesh ms="));
  EXPECT_TRUE(t.m.paused.empty());
}

// The mismatch text reads (live + dead)sum:meshdof. Clearing the flags of coefficient 4 gives
// (9+1)10:9, nine live and one dead against a meshdof of nine; new_coeff raises meshdof to ten
// without an owner in the tables, giving (9+0)9:10.
TEST_F(CompMeshCheck, CorruptCoefficientTablesFailWithTheirFault) {
  struct Case {
    const char* what;
    // Takes the whole CoefGrid and not just the mesh, because the first case damages the value
    // vector.
    std::function<void(CoefGrid&)> breakage;
    const char* result;              // the returned text (prefix for the address case)
    std::vector<const char*> lines;  // debug lines that name the fault
  } cases[] = {
      {"a value vector of the wrong length",
       [](CoefGrid& t) { t.values.resize(8, 0); },
       "ULIST MISMATCH (1,",
       {}},
      {"a reference to no coefficient",
       [](CoefGrid& t) { t.m.nodecoflist[1][3] = 0; },
       "BAD Node[1][3] COEFFICIENT REFERENCE 0!",
       {"BAD Node[1][3] COEFFICIENT REFERENCE 0!\n"}},
      {"a reference past meshdof",
       [](CoefGrid& t) { t.m.nodecoflist[1][3] = 10; },
       "BAD Node[1][3] COEFFICIENT REFERENCE 10!",
       {}},
      // The counts still add up here; the faulty references fail the check.
      {"two nodes sharing a coefficient",
       [](CoefGrid& t) { t.m.nodecoflist[1][3] = 2; },
       "MESHDOF MISMATCH (9+0)9:9!",
       {"MULTIPLE REFERENCES TO COEFFICIENT 2\n", "UNREFERENCED LIVE COEFFICIENT 3\n"}},
      {"a dead coefficient still referenced",
       [](CoefGrid& t) { t.m.ucofflags[4] = 0; },
       "MESHDOF MISMATCH (9+1)10:9!",
       {"DEAD COEFFICIENT 4 REFERENCED \n",
        "MISMATCH: Live coefficients(9) + dead coefficients(1) != meshdof(9)\n"}},
      {"a live coefficient nobody owns",
       [](CoefGrid& t) { t.m.new_coeff(ENTITY_NODE, 1, 9); },
       "MESHDOF MISMATCH (9+0)9:10!",
       {"UNREFERENCED LIVE COEFFICIENT 10\n"}},
  };
  for (const Case& c : cases) {
    // A capture per case, so that a line logged by an earlier case cannot satisfy this one.
    DebugCapture capture;
    CoefGrid t(2, 1);
    // The expected texts have nine coefficients written into them, so the count is confirmed
    // before the damage is done.
    ASSERT_EQ(t.m.meshdof, 9);
    c.breakage(t);
    const char* got = t.m.check_mesh("T", 0x100);
    ASSERT_NE(got, nullptr) << c.what;
    const std::string text = got;
    // rfind with position 0 can match only at the start of the text, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind(c.result, 0), 0u) << c.what << ": " << text;
    ASSERT_EQ(t.m.paused.size(), 1u) << c.what;
    EXPECT_EQ(t.m.paused[0], text) << c.what;
    const std::string log = capture.text();
    for (const char* line : c.lines) EXPECT_TRUE(has(log, line)) << c.what << ": " << line;
  }
}

TEST_F(CompMeshCheck, LengthFaultNamesTheVectorAndBothLengths) {
  CoefGrid t(2, 1);
  t.values.resize(8, 0);
  char want[96];
  // The text holds the vector's address, which differs from run to run, so it is built here with
  // the same %p conversion.
  std::snprintf(want, sizeof want, "ULIST MISMATCH (1,%p) 8::9!", static_cast<void*>(&t.values));
  ASSERT_NE(t.m.check_mesh("T", 0x100), nullptr);
  ASSERT_EQ(t.m.paused.size(), 1u);
  EXPECT_EQ(t.m.paused[0], want);
  EXPECT_TRUE(has(debug_text(), std::string(want) + "\n"));
}

// Uses the zero reference that fails in the table above. 0x1F lacks bit 0x100, which selects the
// coefficient step, and with validsides at 0 the step is passed over even when the bit is set.
TEST_F(CompMeshCheck, CoefficientStepNeedsFlagAndSides) {
  CoefGrid t(2, 1);
  t.m.nodecoflist[1][3] = 0;
  EXPECT_EQ(t.m.check_mesh("T", 0x1F), nullptr) << "without 0x100";
  t.m.validsides = 0;
  EXPECT_EQ(t.m.check_mesh("T", 0x100), nullptr) << "without side lists";
  EXPECT_TRUE(t.m.paused.empty());
}

// The reporters: the debug line always, the user text only while trapping.
TEST_F(CompMeshCheck, ImageReportersSpeakOnlyWhileTrapping) {
  CoefGrid t(2, 1);
  const int32_t s = 1, c = t.m.sidecells(s, 1);
  // The side reporter gives the centroid of the side's first cell as the place, not the midpoint
  // of the side, so the expected coordinates are computed from that cell's three nodes.
  DPoint3 centre{0, 0, 0};
  for (int k = 1; k <= 3; ++k) {
    centre.x += t.m.pos[t.m.nodix(c, k)].x / 3;
    centre.y += t.m.pos[t.m.nodix(c, k)].y / 3;
  }
  char side_text[160];
  std::snprintf(side_text, sizeof side_text,
                "Garbled Periodic Image 3 at Side 1 (%g,%g,0)\nThe Mesh Generator is confused.",
                centre.x, centre.y);
  struct Case {
    std::function<const char*(CompMesh&)> call;
    const char* line;
    std::string text;
  } cases[] = {
      {[](CompMesh& m) { return m.bad_node_image(5, 7); }, "BAD PERIODIC IMAGE FOR NODE 5(7)!\n",
       "Garbled Periodic Image at Node 5\n(0.5,0.5,0)\nThe Mesh Generator is confused."},
      {[](CompMesh& m) { return m.bad_cell_image(1, 2); }, "BAD PERIODIC IMAGE FOR CELL 1(2)!\n",
       "Garbled Periodic Image 2 at Cell 1\n(0.333333,0.166667,0)\nThe Mesh Generator is "
       "confused."},
      {[](CompMesh& m) { return m.bad_side_image(1, 3); }, "BAD PERIODIC IMAGE FOR SIDE 1(3)!\n",
       side_text},
  };
  for (const Case& k : cases) {
    for (int trapping : {1, 0}) {
      DebugCapture capture;
      // The three reporters share one mesh, so texts from the previous round are dropped to let
      // the comparison expect exactly one entry.
      t.m.paused.clear();
      t.m.trapping = static_cast<uint8_t>(trapping);
      const char* got = k.call(t.m);
      EXPECT_TRUE(has(capture.text(), k.line)) << k.line;
      if (trapping) {
        ASSERT_NE(got, nullptr) << k.line;
        EXPECT_EQ(std::string(got), k.text);
        EXPECT_EQ(t.m.paused, std::vector<std::string>{k.text});
      } else {
        // Without trapping the reporter returns null, the same result as a check that found
        // nothing, and the debug line is the only trace asserted here.
        EXPECT_EQ(got, nullptr) << k.line;
        EXPECT_TRUE(t.m.paused.empty()) << k.line;
      }
    }
  }
}

// CompMesh::dead_cell_trap
TEST_F(CompMeshCheck, DeadCellTrapStopsWhateverTrapping) {
  for (int trapping : {0, 1}) {
    CoefGrid t(1, 1);
    t.m.trapping = static_cast<uint8_t>(trapping);
    // Caught by hand and not with EXPECT_THROW, because both the category and the start of the
    // message are examined.
    try {
      t.m.dead_cell_trap("KLIST", 3, 7);
      ADD_FAILURE() << "no exception";
    } catch (const RTException& e) {
      EXPECT_EQ(e.category(), RTException::stop_exec);
      EXPECT_EQ(std::string(e.message()).rfind("Error: KLIST 3 References DEAD Cell 7\n", 0), 0u)
          << e.message();
    }
    // The stop is raised as an exception and does not go through the pause path, even with
    // trapping on.
    EXPECT_TRUE(t.m.paused.empty());
  }
  EXPECT_TRUE(has(debug_text(), "KLIST 3 References DEAD Cell 7\n"));
}

// CompMesh::check_mesh, the CoreMesh step: the grid report, then the dialog
// unless dialogs are suppressed.
TEST_F(CompMeshCheck, LinkFaultIsReportedAndShown) {
  DialogRecorder dialogs;
  // The services pointer refers to a local object, so it is set back to null before the test ends
  // and `dialogs` is destroyed.
  set_window_services(&dialogs);
  // The silent flag belongs to the global data and is altered in both rounds, so the value found
  // here is put back at the end.
  const uint8_t silent = global_data().silent;
  for (uint8_t quiet : {0, 1}) {
    DebugCapture capture;
    global_data().silent = quiet;
    CoefGrid t(2, 1);
    // Clears cell 2's link back while cell 1 still names cell 2. The fault is therefore reported
    // for cell 1, although the changed entry belongs to cell 2.
    t.m.nabor(2, 3) = 0;
    const char* got = t.m.check_mesh("T", 0x10);
    ASSERT_NE(got, nullptr);
    const std::string text = got;
    EXPECT_EQ(text.rfind("Cell 1 Nabor 2 Nonreciprocal!", 0), 0u) << text;
    EXPECT_TRUE(has(capture.text(), " " + text + " 2D GRID REPORT("));
    if (quiet)
      EXPECT_TRUE(dialogs.shown.empty());
    else
      EXPECT_EQ(dialogs.shown, std::vector<std::string>{"|" + text});
    dialogs.shown.clear();
  }
  global_data().silent = silent;
  set_window_services(nullptr);
}

TEST_F(CompMeshCheck, ExceptionThroughTheCheckIsLogged) {
  CoefGrid t(2, 1);
  // Makes the mesh throw at the moment the fault would be shown. check_mesh must log the exception
  // and let it travel on to the caller.
  t.m.throw_at_pause = true;
  t.m.nodecoflist[1][2] = 0;
  EXPECT_THROW(t.m.check_mesh("T", 0x100), RTException);
  EXPECT_TRUE(has(debug_text(), "CHECK_MESH CATCHES EXCEPTION\n"));
}

// The periodic step checks the side images: mutual images pass, a side
// whose image points elsewhere is garbled.
TEST_F(CompMeshCheck, PeriodicImagesAreChecked) {
  SquareDomain sq;
  sq.d.periodics.one_more();
  CoefGrid t(2, 1, 1);
  t.m.domain = &sq.d;
  EXPECT_EQ(t.m.check_mesh("T", 0x200), nullptr);
  // Sides 1 and 2 are picked by number alone. The pair passes because 1 leads to 2 and 2 leads
  // back to 1; once side 2 names side 3, the way back from side 1 is broken.
  t.m.sideimage[1] = 2;
  t.m.sideimage[2] = 1;
  EXPECT_EQ(t.m.check_mesh("T", 0x200), nullptr);
  t.m.sideimage[2] = 3;
  const char* got = t.m.check_mesh("T", 0x200);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(got).rfind("Garbled Periodic Image 2 at Side 1 ", 0), 0u) << got;
  EXPECT_TRUE(has(debug_text(), "BAD PERIODIC IMAGE FOR SIDE 1(2)!"));
  EXPECT_EQ(t.m.check_mesh("T", 0x100), nullptr) << "without 0x200";
}

// ---- compression ----

// CompMesh::mesh_compress
TEST_F(CompMeshCheck, CompressionWithoutDeadKeepsEveryNumber) {
  CoefGrid t(2, 3);
  label_values(t);
  const int32_t dof = t.m.meshdof;
  std::vector<double> before(t.values.begin(), t.values.end());
  // The rows of the node, cell and side tables are flattened in that order. The comparison after
  // the compression walks the tables in the same order with one running index.
  std::vector<std::vector<int32_t>> tables;
  for (LVector2* table : {&t.m.nodecoflist, &t.m.cellcoflist, &t.m.sidecoflist})
    for (int32_t k = 1; k <= table->size(); ++k) tables.push_back(values_of((*table)[k]));
  t.m.mesh_compress(0x13F, 1);
  EXPECT_EQ(t.m.meshdof, dof);
  EXPECT_EQ(std::vector<double>(t.values.begin(), t.values.end()), before);
  size_t i = 0;
  for (LVector2* table : {&t.m.nodecoflist, &t.m.cellcoflist, &t.m.sidecoflist})
    for (int32_t k = 1; k <= table->size(); ++k) EXPECT_EQ(values_of((*table)[k]), tables[i++]);
  EXPECT_TRUE(has(debug_text(), "MESH COMPRESS\n"));
}

TEST_F(CompMeshCheck, DeletedNodeShiftsLaterCoefficientsDown) {
  RecordingCompMesh m;
  DVector values{"values"};
  build_line(m, 8);
  m.set_basis(1, 1, 1);
  m.ucoflist.push(&values);
  m.build_coefficients(1);
  ASSERT_EQ(m.meshdof, 9);
  for (int32_t q = 1; q <= 9; ++q) values[q] = 10.0 * q;
  // Cells 4 and 5 are the two that meet at node 5, so removing both leaves it without a cell. Its
  // value 50 disappears, and coefficients 6 to 9 move down to 5 to 8.
  m.expunge(4);
  m.expunge(5);  // node 5 has no cell left
  ASSERT_FALSE(m.node_live(5));
  ASSERT_GT(m.deadnodes, 0);
  m.mesh_compress(0x13F, 0);
  ASSERT_EQ(m.nnodes, 8);
  // Nothing dead is left, and the counts say so (the mesh writers refuse
  // a mesh whose counts report deleted entities).
  EXPECT_EQ(m.deadnodes + m.deadcells + m.deadsides + m.deadlegs, 0);
  EXPECT_EQ(m.meshdof, 8);
  EXPECT_EQ(values.size(), 8);
  EXPECT_EQ(std::vector<double>(values.begin(), values.end()),
            (std::vector<double>{10, 20, 30, 40, 60, 70, 80, 90}));
  // With a linear basis in one dimension the coefficients are the nodes' own, so after the shift
  // both the table and its inverse must again be the identity.
  for (int32_t n = 1; n <= 8; ++n) {
    EXPECT_EQ(m.nodecoflist[1][n], n);
    EXPECT_EQ(m.ucofindex[n], n);
  }
  // The second argument of mesh_compress was 0 here; with 1 the heading is logged, as the previous
  // test expects.
  EXPECT_FALSE(has(debug_text(), "MESH COMPRESS"));
}

TEST_F(CompMeshCheck, ValuesFollowTheirOwnersThroughCompression) {
  CoefGrid t(2, 3);
  label_values(t);
  t.m.expunge(1);  // a corner cell with its boundary side
  t.m.mesh_compress(0x13F, 0);
  EXPECT_EQ(t.m.ncells, 7);
  // Order 3 carries one coefficient per node, one per cell and two per side, so the total has to
  // match the counts left after the deletion.
  EXPECT_EQ(t.m.meshdof, t.m.nnodes + t.m.ncells + 2 * t.m.nsides);
  EXPECT_EQ(t.values.size(), t.m.meshdof);
  for (int32_t q = 1; q <= t.m.meshdof; ++q)
    EXPECT_EQ(t.values[q], owner_value(t.m, t.m.ucofflags[q] & COEF_KIND_MASK,
                                       (t.m.ucofflags[q] & COEF_LAYER_MASK) >> 6, t.m.ucofindex[q]))
        << q;
  EXPECT_EQ(t.m.check_mesh("AFTER", 0x13F), nullptr);
  EXPECT_EQ(t.m.measure.size(), t.m.ncells);
  for (int32_t k = 1; k <= t.m.sidecoflist.size(); ++k)
    EXPECT_EQ(t.m.sidecoflist[k].size(), t.m.nsides);
}

// CompMesh::node_compress and side_compress on the boundary lists.
TEST_F(CompMeshCheck, CompressionRenumbersNodeListsAndDropsSideLists) {
  SquareDomain sq;
  RecordingCompMesh m;
  // The offset 3 makes room for the detached triangle's nodes 1 to 3, so grid numbers start three
  // higher. Once the triangle is gone, they must equal those of a grid with offset 0: node(1,1)
  // goes from 8 to 5 and node(2,2) from 12 to 9.
  Grid shifted{2, 3};
  shifted.build(m, true);
  shifted.tag_boundary(m);
  m.nodekind[1] = Joint;  // a second node of joint 4, in the detached triangle
  m.nbdid[1] = 4;
  m.domain = &sq.d;
  m.resolve_nabors2();
  m.build_side_lists(false);
  m.build_jnodelist();
  m.build_enodelist();
  m.build_esidelist(0);
  m.build_fsidelist();
  m.borders.Resize(1, 1);
  double scale = 0.1;
  // Nodes 2 and 3 belong to the triangle and alternate with two surviving grid nodes. The scales
  // 0.1 to 0.4 show which entries remain: 0.2 and 0.4, still attached to their own nodes.
  for (int32_t v : {2, shifted.node(1, 1), 3, shifted.node(2, 2)}) {
    m.borders[1].push(v, scale);
    scale += 0.1;
  }
  m.expunge(1);  // the detached triangle and its three nodes
  m.mesh_compress(0x13F, 0);
  const Grid plain{2, 0};
  for (int e = 1; e <= 4; ++e) EXPECT_EQ(values_of(m.enodelist[e]), plain.chain(e)) << e;
  EXPECT_EQ(m.jnodelist[3][1], plain.node(2, 2));
  // A lost joint node leaves a 0 in its place and the list keeps its length, unlike the border
  // list below, which closes up.
  EXPECT_EQ(values_of(m.jnodelist[4]), (std::vector<int32_t>{0, plain.node(0, 2)}));
  // The survivors keep their order and their own scales.
  ASSERT_EQ(m.borders[1].size(), 2);
  EXPECT_EQ(m.borders[1].index[1], plain.node(1, 1));
  EXPECT_EQ(m.borders[1].index[2], plain.node(2, 2));
  EXPECT_DOUBLE_EQ(m.borders[1].value[1], 0.2);
  EXPECT_DOUBLE_EQ(m.borders[1].value[2], 0.4);
  // The side lists of edges and faces come out empty instead of renumbered, so code that needs
  // them after a compression has to build them again.
  EXPECT_EQ(m.esidelist.size(), 0);
  EXPECT_EQ(m.fsidelist.size(), 0);
  // The chains can be rebuilt from the renumbered joint list.
  m.build_enodelist();
  for (int e = 1; e <= 4; ++e) EXPECT_EQ(values_of(m.enodelist[e]), plain.chain(e)) << e;
}

// CompMesh::side_compress on the periodic side images.
TEST_F(CompMeshCheck, SideImagesAreRenumberedOrRefused) {
  {
    CoefGrid t(2, 1, 1);
    // The last two sides are used because removing cell 1 takes away a side with a lower number.
    // Both the places in sideimage and the numbers stored there must then change.
    const int32_t a = t.m.nsides - 1, b = t.m.nsides;
    t.m.sideimage[a] = b;
    t.m.sideimage[b] = a;
    t.m.expunge(1);
    t.m.mesh_compress(0x13F, 0);
    // sideremap is indexed by the old side number and gives the new one, with 0 for a side that is
    // gone.
    const int32_t na = t.m.sideremap[a], nb = t.m.sideremap[b];
    ASSERT_GT(na, 0);
    ASSERT_GT(nb, 0);
    EXPECT_LT(nb, b);
    EXPECT_EQ(t.m.sideimage[na], nb);
    EXPECT_EQ(t.m.sideimage[nb], na);
    EXPECT_EQ(t.m.sideimage.size(), t.m.nsides);
  }
  {
    CoefGrid t(2, 1, 1);
    const int32_t a = 2, b = t.m.nsides;
    // One direction is enough here: side 2 still names the deleted side, whose new number is 0, so
    // the compression must stop instead of storing an image that no longer exists.
    t.m.sideimage[a] = b;
    t.m.delete_side(b);
    try {
      t.m.mesh_compress(0x13F, 0);
      ADD_FAILURE() << "no exception";
    } catch (const RTException& e) {
      EXPECT_EQ(e.category(), RTException::stop_exec);
      EXPECT_EQ(std::string(e.message()).rfind("Error: Corrupt Periodic Image  Map\n", 0), 0u)
          << e.message();
    }
    char line[80];
    std::snprintf(line, sizeof line, "COMPRESSED SIDE %d IMAGE WAS %d IS 0\n", a, b);
    EXPECT_TRUE(has(debug_text(), line));
  }
}

// ---- copy ----

// CompMesh::copy_mesh
TEST_F(CompMeshCheck, CopyTakesTheMeshButNotTheCoefficients) {
  SquareDomain sq;
  CoefGrid source(2, 3, 1);
  source.g.tag_boundary(source.m);
  source.m.domain = &sq.d;
  source.m.build_jnodelist();
  source.m.sideimage[1] = 4;
  source.m.measure[2] = 0.25;
  source.m.curveall = 1;
  // A smaller grid with a lower order, so that sizes or coefficients left over from the target can
  // be told apart from the source's.
  CoefGrid target(1, 1);
  const int32_t dof = target.m.meshdof;
  const std::vector<int32_t> nodecof = values_of(target.m.nodecoflist[1]);
  target.m.copy_mesh(source.m, 0);
  EXPECT_EQ(target.m.nnodes, source.m.nnodes);
  EXPECT_EQ(target.m.ncells, source.m.ncells);
  EXPECT_EQ(target.m.nsides, source.m.nsides);
  EXPECT_EQ(target.m.domain, &sq.d);
  EXPECT_EQ(target.m.gbasis, source.m.gbasis);
  EXPECT_EQ(target.m.pos[9].x, 1.0);
  EXPECT_EQ(target.m.sideimage[1], 4);
  EXPECT_EQ(target.m.measure[2], 0.25);
  EXPECT_EQ(target.m.sideimaged, 1);
  EXPECT_EQ(target.m.curveall, 1);
  ASSERT_EQ(target.m.jnodelist.size(), 4);
  EXPECT_EQ(target.m.jnodelist[3][1], 9);
  // The coefficient count and the node table are still those of the target's former mesh and do
  // not describe the copied one, which has more nodes.
  EXPECT_EQ(target.m.meshdof, dof);
  EXPECT_EQ(values_of(target.m.nodecoflist[1]), nodecof);
  EXPECT_EQ(target.m.enodelist.size(), 0);
}

// ---- prints ----

// CompMesh::bad_match3
TEST_F(CompMeshCheck, FailedFaceMatchPrint) {
  RecordingCompMesh m;
  build_two_tets(m);
  m.resolve_nabors3(0);
  m.build_side_lists(false);
  m.build_leg_lists(false);
  // Finds the slot in which each tetrahedron lists the other, that is, the face they share.
  const int k1 = m.find_nabor_slot(1, 2), k2 = m.find_nabor_slot(2, 1);
  ASSERT_GT(k1, 0);
  ASSERT_GT(k2, 0);
  // Replaces the shared link by negated cell numbers on both sides. The print is then expected to
  // name slots k1 and k2 as the local image sides.
  m.nabor(1, k1) = -2;
  m.nabor(2, k2) = -1;
  const int32_t s1 = m.sidix(1, 1), s2 = m.sidix(2, 2);
  m.bad_match3(s1, s2, 2, 1);
  const std::string out = debug_text();
  char line[120];
  std::snprintf(line, sizeof line, "MATCH_3D_IMAGES FAILED! Sides(%d<-%d) Periodic 2\n", s1, s2);
  EXPECT_TRUE(has(out, line));
  std::snprintf(line, sizeof line,
                "Local image sides (%d,%d)\nLLegs (%d,%d,%d) LLegsI (%d,%d,%d)\n", k1, k2,
                kTetFaceLegs[k1][0], kTetFaceLegs[k1][1], kTetFaceLegs[k1][2], kTetFaceLegs[k2][0],
                kTetFaceLegs[k2][1], kTetFaceLegs[k2][2]);
  EXPECT_TRUE(has(out, line)) << out;
  // The last argument sets the arrow: 1 printed "<-" above and 0 prints "->". The capture still
  // holds the first print, but the arrow and the periodic number keep the two lines distinct.
  m.bad_match3(s1, s2, 0, 0);
  std::snprintf(line, sizeof line, "Sides(%d->%d) Periodic 0\n", s1, s2);
  EXPECT_TRUE(has(debug_text(), line));
}

// CompMesh::print_extra
TEST_F(CompMeshCheck, ExtraPrintShowsDomainChainsAndPeriodics) {
  SquareDomain sq;
  CoefGrid t(2, 1);
  std::string out;
  {
    DebugCapture capture;
    t.m.print_extra(t.m.debug(), "REPORT");
    EXPECT_EQ(capture.text(), "") << "nothing without a domain";
  }
  t.g.tag_boundary(t.m);
  t.m.domain = &sq.d;
  t.m.build_jnodelist();
  t.m.build_enodelist();
  // Added after the grid is tagged and before the second print, so that the periodic section has a
  // record to show.
  sq.d.periodics.one_more();
  {
    DebugCapture capture;
    t.m.print_extra(t.m.debug(), "REPORT");
    out = capture.text();
  }
  EXPECT_EQ(out.rfind("REPORT  2D DOMAIN @", 0), 0u) << out.substr(0, 80);
  // Edge e runs from joint e to the next, and e % 4 + 1 closes the square: edge 4 goes from joint
  // 4 back to joint 1. Two cells along an edge give three boundary nodes.
  for (int e = 1; e <= 4; ++e) {
    char head[64];
    std::snprintf(head, sizeof head, "\nREPORT Edge%5d joints(%d,%d), 3 Boundary Nodes\n", e, e,
                  e % 4 + 1);
    EXPECT_TRUE(has(out, head)) << head;
  }
  EXPECT_TRUE(has(out, "PERIODIC RECORDS"));
}
