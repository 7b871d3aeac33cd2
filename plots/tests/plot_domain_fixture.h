// A problem with its evaluator, one plot domain and a computational grid
// built in code: the fixture of the plot-domain builder tests.
#pragma once

#include <memory>

#include "control/pde_data.h"
#include "equations/element.h"
#include "equations/tests/evaluator_fixture.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "numerics/rect.h"
#include "plots/plot_base.h"
#include "plots/plot_mesh.h"

class PlotDomainFixture : public EvaluatorFixture {
 public:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
    register_plot_mesh_parts();
  }
  void SetUp() override {
    EvaluatorFixture::SetUp();
    domain_ = std::make_unique<PlotBase>(problem_->handle);
    domain_->pbinit(0, 0, TextLoc{});
  }
  void TearDown() override {
    domain_.reset();
    problem_->mesh = nullptr;
    mesh_.reset();
    EvaluatorFixture::TearDown();
  }

  // An n x n grid over [0, n]^2 of the given order: cells with centroid
  // x < split are region (and material) 1, the rest 2; cells whose
  // centroid lies in hole are removed. The problem's mesh and the
  // domain's reference mesh.
  CompMesh& grid(int n, int order, double split = 1e9, const DRect2* hole = nullptr) {
    problem_->dimensions = 2;
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
    CompMesh& m = *mesh_;
    build_grid(m, n);
    for (int32_t c = 1; c <= m.ncells; ++c) {
      double x = 0, y = 0;
      for (int k = 1; k <= 3; ++k) {
        x += m.pos[m.nodix(c, k)].x / 3;
        y += m.pos[m.nodix(c, k)].y / 3;
      }
      m.cellreg[c] = x < split ? 1 : 2;
      m.cellmat[c] = m.cellreg[c];
      if (hole && hole->contains_xy(x, y)) m.expunge(c);
    }
    if (hole) m.mesh_compress(0, 0);
    m.resolve_nabors2();
    m.build_side_lists(false);
    m.set_basis(2, order, 1);
    m.build_coefficients(2);
    m.domain = problem_->domain;
    problem_->mesh = &m;
    domain_->refmesh = &m;
    return m;
  }

  std::unique_ptr<PlotBase> domain_;
  std::unique_ptr<CompMesh> mesh_;
};
