// Boundary spacing: the full scan over a border list, the boxed form and
// its border boxes, the mesh controls (constant, evaluated, refused) and
// the spacing the controls ask for at a boundary node.
#include "geometry/domain_spec.h"  // before the mesh: its node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <memory>
#include <string>

#include "base/rt_exception.h"
#include "base/tests/log_capture.h"
#include "control/pde_data.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"
#include "mesh/model/tests/comp_mesh_grid.h"

namespace {

// A problem with the growth factors and a control table, and a mesh of
// border nodes on it. Controls: 1 constant 0.5; 2 the expression (its
// value the x of the point halved); 3 constant 0 without expression.
class CoreMeshSpacing : public testing::Test {
 protected:
  void SetUp() override {
    problem_ = std::make_unique<PDEData>(nullptr, nullptr, "spacing", "", 1, 0);
    PDEData& p = *problem_;
    p.grow2d = 0.5;
    p.grow3d = 0.5;
    TextLoc at;
    at.start_line = 7;
    trees_.push(new Tree(at, 0.5));
    trees_.push(new Tree(at, 0.0));
    trees_.push(nullptr);
    p.mesh_control_trees = &trees_;
    for (double v : {0.5, 0.0, 0.0}) p.mesh_control_values.push(v);
    mesh_ = std::make_unique<RecordingCompMesh>();
    m().owner = problem_.get();
    m().set_cell_type(3, 1, 1);
    m().gspace = 1.0;
  }
  void TearDown() override {
    problem_->mesh_control_trees = nullptr;
    trees_.release(true);
    mesh_.reset();
    problem_.reset();
  }
  RecordingCompMesh& m() { return *mesh_; }
  int32_t border_node(LDVector& border, double x, double y, double z, double scale) {
    const int32_t n = m().new_node(DPoint3{x, y, z}, 0);
    border.push(n, scale);
    return n;
  }
  // Control 2's expression: x / 2 at the point.
  CoreMesh::FormulaEvaluation half_x = [](const Tree*, const DPoint3& at, int) {
    return at.x / 2;
  };
  std::unique_ptr<PDEData> problem_;
  std::unique_ptr<RecordingCompMesh> mesh_;
  TreeVector trees_;
  DebugCapture debug_;
};

NVector controls(std::initializer_list<uint16_t> list) {
  NVector v;
  for (uint16_t k : list) v.push(k);
  return v;
}

}  // namespace

// CoreMesh::bspace_feature
TEST_F(CoreMeshSpacing, FullScanGrowsFromTheBorder) {
  LDVector border;
  EXPECT_DOUBLE_EQ(m().bspace_feature(DPoint3{0, 0, 0}, border, controls({}), half_x), 1.0)
      << "no border, no control: gspace";
  border_node(border, 0, 0, 0, 0.1);
  border_node(border, 1, 0, 0, 0.2);
  border.push(0, 1e-6);  // a pair without node is ignored
  double mean = 0;
  EXPECT_DOUBLE_EQ(m().bspace_feature(DPoint3{0, 0, 0}, border, controls({}), half_x, &mean), 0.1);
  EXPECT_DOUBLE_EQ(mean, 0.5);
  // min(0.1 + 0.5 x 0.7, 0.2 + 0.5 x 0.3) at x = 0.7.
  EXPECT_DOUBLE_EQ(m().bspace_feature(DPoint3{0.7, 0, 0}, border, controls({}), half_x), 0.35);
  EXPECT_DOUBLE_EQ(m().bspace_feature(DPoint3{0.7, 0, 0}, border, controls({1}), half_x), 0.35);
  EXPECT_DOUBLE_EQ(m().bspace_feature(DPoint3{0.3, 0, 3}, border, controls({1}), half_x), 0.5)
      << "control 1 caps at 0.5";
  EXPECT_DOUBLE_EQ(m().bspace_feature(DPoint3{0.3, 0, 3}, border, controls({2}), half_x), 0.15)
      << "control 2 evaluated at the point";
  // One border node: the mean includes the starting distance.
  LDVector one;
  border_node(one, 0, 0, 0, 0.1);
  m().bspace_feature(DPoint3{1, 0, 0}, one, controls({}), half_x, &mean);
  EXPECT_DOUBLE_EQ(mean, (1.0 + static_cast<double>(1e37f)) / 2);
}

// A control size that is 0 or negative (or a constant 0 without an
// expression) is the script error, at the control's expression when it
// has one.
TEST_F(CoreMeshSpacing, ControlSizeTooSmallIsRefused) {
  LDVector border;
  const struct {
    uint16_t control;
    double x;
    bool located;
  } cases[] = {{3, 1.0, false}, {2, 0.0, true}, {2, -1.0, true}};
  for (const auto& c : cases) {
    try {
      m().bspace_feature(DPoint3{c.x, 0, 0}, border, controls({c.control}), half_x);
      ADD_FAILURE() << c.control << " at " << c.x;
    } catch (const RTException& e) {
      EXPECT_EQ(e.category(), RTException::stop_parse);
      EXPECT_STREQ(e.message(), "Mesh Control Size is too small!");
      if (c.located) {
        ASSERT_NE(e.location(), nullptr);
        EXPECT_EQ(e.location()->start_line, 7);
      }
    }
  }
}

// CoreMesh::build_border_boxes, boxed_bspace_feature
TEST_F(CoreMeshSpacing, BorderBoxes) {
  SquareDomain sq;
  m().domain = &sq.d;
  m().borders.Resize(1, 1);
  double* box = sq.d.regions[1]->box;
  const double before[6] = {box[0], box[1], box[2], box[3], box[4], box[5]};
  m().validborders = 1;
  EXPECT_EQ(m().build_border_boxes(1), 0.0) << "no border node";
  EXPECT_EQ(m().validborders, 1);
  for (int a = 0; a < 6; ++a) EXPECT_EQ(box[a], before[a]);

  // One border node: one box on each axis.
  border_node(m().borders[1], 0.5, 0.5, 0.5, 0.1);
  EXPECT_GT(m().build_border_boxes(1), 0.0);
  BoxGrid& one = m().borderboxes[1];
  EXPECT_EQ(one.nx, 1);
  EXPECT_EQ(one.ny, 1);
  EXPECT_EQ(one.nz, 1);
  EXPECT_EQ(m().validborders, 1);

  // A cloud of border nodes: the boxed spacing lies between the full
  // scan and gspace.
  for (int i = 0; i <= 10; ++i)
    for (int j = 0; j <= 10; ++j)
      border_node(m().borders[1], i / 10.0, j / 10.0, (i + j) % 3 / 10.0, 0.02 + 0.01 * ((i * j) % 5));
  const double d = m().build_border_boxes(1);
  EXPECT_GT(d, 0);
  EXPECT_DOUBLE_EQ(box[0], 0.0);
  EXPECT_DOUBLE_EQ(box[4], 1.0);
  BoxGrid& grid = m().borderboxes[1];
  EXPECT_GT(grid.nx, 1);
  for (int i = 0; i <= 8; ++i) {
    const DPoint3 p{0.13 * i - 0.05, 0.11 * i, 0.4};
    const double full = m().bspace_feature(p, m().borders[1], controls({}), half_x);
    const double boxed = m().boxed_bspace_feature(p, m().borders[1], grid, controls({}), half_x);
    EXPECT_GE(boxed, full - 1e-15) << i;
    EXPECT_LE(boxed, m().gspace) << i;
  }
  // DOFULLBORDER: the full scan with GROW2D.
  problem_->dofullborder = 1;
  problem_->grow2d = 0.25;
  const DPoint3 p{0.55, 0.45, 0.9};
  EXPECT_DOUBLE_EQ(m().boxed_bspace_feature(p, m().borders[1], grid, controls({}), half_x),
                   m().bspace_feature(p, m().borders[1], controls({}), half_x));
}

// CoreMesh::boxed_border_spacing: the least of gspace and value + growth x
// distance over the box's live entries, bit for bit, whatever the order of
// the values and the sign of the growth; dead, zero and out-of-range
// entries count for nothing.
TEST_F(CoreMeshSpacing, BoxedBorderSpacingIsTheLeastOverTheBox) {
  LDVector border;
  const double values[] = {0.3, 0.05, 0.2, 0.04, 0.5, 0.045, 0.01};
  for (int i = 0; i < 7; ++i) border_node(border, 0.1 * i, 0.07 * (i % 3), 0.02 * i, values[i]);
  border.push(0, 1e-6);  // no node
  LVector box{"box"};
  for (int32_t q : {1, 2, 3, 4, 5, 6, 8, 0, 99}) box.push(q);  // entry 7 not in this box
  const DPoint3 p{-1, 0, 0};
  for (const double grow : {0.0, 0.25, 3.0, -0.5}) {
    problem_->grow3d = grow;
    double want = m().gspace;
    for (int32_t q = 1; q <= 6; ++q) {
      const DPoint3& at = m().pos[border.index[q]];
      const double dx = p.x - at.x, dy = p.y - at.y, dz = p.z - at.z;
      want = std::min(want, border.value[q] + grow * std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    const double got = m().boxed_border_spacing(p, border, box);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "grow " << grow << ": " << got << " " << want;
  }
}

// The border boxes hold what a scan of the whole list per box gives: the
// nodes inside the box or below its value plus GROW3D times the edge, the
// first node of least value and the one least before it in list order.
// Clouds with tied scales, a dead entry and nodes spread or clustered, at
// no growth, the usual growth and a steep one.
TEST_F(CoreMeshSpacing, BorderBoxesHoldWhatAFullScanFinds) {
  struct Case {
    double grow;
    int cloud;  // 0 spread over the unit cube, 1 two clusters far apart, 2 the cube's faces
                // in order of x (boxes inside far from every node, the best late in the list)
  };
  for (const Case c : {Case{0.0, 0}, Case{0.25, 0}, Case{2.0, 0}, Case{0.25, 1}, Case{0.0, 1},
                       Case{0.25, 2}, Case{2.0, 2}}) {
    SCOPED_TRACE(testing::Message() << "grow " << c.grow << " cloud " << c.cloud);
    mesh_ = std::make_unique<RecordingCompMesh>();
    m().owner = problem_.get();
    m().set_cell_type(3, 1, 1);
    m().gspace = 0.3;
    problem_->grow3d = c.grow;
    m().borders.Resize(1, 1);
    LDVector& list = m().borders[1];
    list.len = 0;
    uint32_t seed = 12345;
    auto next = [&] {
      seed = seed * 1103515245u + 12345u;
      return ((seed >> 8) & 0xffff) / 65536.0;
    };
    for (int q = 0; q < 400; ++q) {
      double x = next(), y = next(), z = next();
      if (c.cloud == 1) {
        x = 0.05 * x + (q % 2 ? 3.0 : 0.0);
        y *= 0.05;
        z *= 0.05;
      }
      if (c.cloud == 2) {
        // On a face chosen by q, x rising with q.
        x = q / 400.0;
        const int face = q % 4;
        if (face == 0) y = 0;
        if (face == 1) y = 1;
        if (face == 2) z = 0;
        if (face == 3) z = 1;
      }
      border_node(list, x, y, z, 0.01 + 0.01 * (q % 7));  // scales tie in sevens
    }
    list.push(0, 0.001);  // a dead entry takes no part
    const double d = m().build_border_boxes(1);
    ASSERT_GT(d, 0);
    BoxGrid& grid = m().borderboxes[1];
    const double grow = c.grow;
    auto dist = [](const DPoint3& a, const DPoint3& b) {
      return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                       (a.z - b.z) * (a.z - b.z));
    };
    int compared = 0;
    for (int32_t i = 1; i <= grid.nx; ++i)
      for (int32_t j = 1; j <= grid.ny; ++j)
        for (int32_t k = 1; k <= grid.nz; ++k) {
          const DPoint3 mid{grid.origin[0] + (i - 0.5) * d, grid.origin[1] + (j - 0.5) * d,
                            grid.origin[2] + (k - 0.5) * d};
          double v = m().gspace;
          for (int32_t q = 1; q <= list.size(); ++q)
            if (list.index[q] > 0)
              v = std::min(v, list.value[q] + grow * dist(mid, m().pos[list.index[q]]));
          std::vector<int32_t> expected;
          double best_value = static_cast<double>(1e37f);
          int32_t best = 0, second = 0;
          std::vector<bool> marked(list.size() + 1, false);
          for (int32_t q = 1; q <= list.size(); ++q) {
            if (list.index[q] <= 0) continue;
            const DPoint3& n = m().pos[list.index[q]];
            const double w = list.value[q] + grow * dist(mid, n);
            const bool inside = std::fabs(n.x - mid.x) <= d / 2 &&
                                std::fabs(n.y - mid.y) <= d / 2 && std::fabs(n.z - mid.z) <= d / 2;
            if (inside || w < v + grow * d) marked[q] = true;
            if (w < best_value) {
              best_value = w;
              second = best;
              best = q;
            }
          }
          if (best) marked[best] = true;
          if (second) marked[second] = true;
          for (int32_t q = 1; q <= list.size(); ++q)
            if (marked[q]) expected.push_back(q);
          const LVector& items = grid.box(i, j, k);
          ASSERT_EQ(values_of(items), expected) << i << " " << j << " " << k;
          ++compared;
        }
    EXPECT_GT(compared, 8);
  }
}

// CoreMesh::border_feature: the controls of the node's edge and regions.
TEST_F(CoreMeshSpacing, BorderFeatureCollectsTheControlsAround) {
  SquareDomain sq;
  m().domain = &sq.d;
  sq.d.edges[1]->regions.push(1);
  const int32_t n = m().new_node(DPoint3{0.8, 0, 0}, 0);
  m().nodekind[n] = Edge;
  m().nbdid[n] = 1;
  EXPECT_DOUBLE_EQ(m().border_feature(n, half_x), 1.0);
  sq.d.edges[1]->spaces.push(2);
  EXPECT_DOUBLE_EQ(m().border_feature(n, half_x), 0.4);
  sq.d.regions[1]->spaces.push(1);
  EXPECT_DOUBLE_EQ(m().border_feature(n, half_x), 0.4);
  m().pos[n].x = 1.6;
  EXPECT_DOUBLE_EQ(m().border_feature(n, half_x), 0.5) << "the region's control";
  m().nodekind[n] = Interior;
  EXPECT_THROW(m().border_feature(n, half_x), RTException);
}
