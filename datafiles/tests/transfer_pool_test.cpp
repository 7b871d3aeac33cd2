// The transfer writer on the job's pool: the node, side, leg, cell and
// coefficient rows of a mesh large enough to be cut into many pieces give
// the same file on one thread and on pools of several sizes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "base/service_thread_vector.h"
#include "base/tests/text_test_support.h"
#include "control/pde_data.h"
#include "datafiles/data_export.h"
#include "datafiles/transfer.h"
#include "datafiles/tests/writer_fixture.h"
#include "geometry/domain.h"
#include "geometry/domain_entities.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/test_meshes.h"
#include "plots/plot_kinds.h"

namespace {

class TransferPool : public WriterFixture {
 public:
  void SetUp() override {
    EvaluatorFixture::SetUp();
    open_folder("xfrpool", "cube");
    problem_->ngrid = 1;
  }

  void TearDown() override {
    problem_->mesh_pool = nullptr;
    WriterFixture::TearDown();
  }

  // The unit cube of n^3 cubes, six tetrahedra each, quadratic, one region
  // of material 1.
  CompMesh& cube_mesh(int n) {
    Domain& d = *problem_->domain;
    d.dimension = 3;
    d.regions[d.regions.add_region(includereg, 0, 0)]->material = 1;
    d.materials = 1;
    d.limits.extend_xyz(0, 0, 0);
    d.limits.extend_xyz(n, n, n);
    problem_->dimensions = 3;
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
    CompMesh& m = *mesh_;
    build_cubes(m, n);
    m.resolve_nabors3(0);
    m.build_side_lists(false);
    m.build_leg_lists(false);
    m.set_basis(3, 2, 1);
    m.build_coefficients(3);
    m.domain = problem_->domain;
    problem_->mesh = &m;
    for (int32_t c = 1; c <= m.ncells; ++c) m.cellmat[c] = 1;
    return m;
  }

  // The file of an export of two field items written with pool (null: on
  // this thread).
  std::string written(ServiceThreadVector* pool) {
    problem_->mesh_pool = pool;
    auto e = std::make_unique<DataExport>(16, &slot_);
    e->transferversion = 8;
    e->noheader = 1;
    e->userfile.assign_cstr("cube.xfr");
    for (const char* item : {"X*Y - Z/3", "sin(X) + 1e-310*Y"}) {
      e->exprnames.push_cstr(item[0] == 'X' ? "u" : "v");
      Tree* tree = classified(item);
      modifier_->classify_rhs(tree);
      e->expressions.push(tree);
      owned_.pop_back();  // the export owns it now
      e->exprlists.push();
    }
    EXPECT_TRUE(e->transfer_export(&ev()));
    return get_file(e->exportname.c_str());
  }

};

}  // namespace

TEST_F(TransferPool, SameFileOnEveryWorkerCount) {
  CompMesh& m = cube_mesh(13);
  ev().bind_mesh(&m);
  // Several pieces in every row block, the last one short.
  ASSERT_GT(m.nnodes, 2000);
  ASSERT_GT(m.meshdof, 15000);
  const std::string serial = written(nullptr);
  ASSERT_NE(serial.find(" COEFFICIENTS 1\n"), std::string::npos);
  ASSERT_NE(serial.find(" LEGS "), std::string::npos);
  for (int workers : {2, 5}) {
    ServiceThreadVector pool(workers, nullptr, nullptr);
    // As on a quiet machine, so the workers take the pieces.
    pool.set_others_running(0);
    const uint64_t calls = pool.calls();
    const std::string threaded = written(&pool);
    EXPECT_GT(pool.calls(), calls) << workers;
    EXPECT_EQ(threaded.size(), serial.size()) << workers;
    EXPECT_TRUE(threaded == serial) << workers << " workers";
  }
}
