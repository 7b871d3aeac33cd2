// Proximity refinement of neighbouring surface meshes: where two surfaces
// of a layer come close, the spacing of each is lowered by its distance to
// the other and its coarse triangles are refined, so a thin layer is not
// spanned by cells much flatter than its thickness.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"
#include "geometry/domain_evaluation.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/core_refine.h"
#include "numerics/geometric_primitives.h"

namespace {

// Bounds the sweeps in proximity: refinement may still be going on when the last one ends, and the
// cells split so far are kept.
constexpr int kMaxSweeps = 5;

// Null when the surface has no function table or r is outside it, region 0 included.
const Tree* sheet_tree(const Domain& d, int32_t r) {
  return d.sheetreg && r >= 1 && r <= d.sheetreg->size() ? (*d.sheetreg)[r] : nullptr;
}

double distance3(const DPoint3& a, const DPoint3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double scale_of(const CompMesh& m, int32_t n) {
  return n >= 1 && n <= m.nodescale.size() ? m.nodescale[n] : 0;
}

}  // namespace

// Works through the pairs from the bottom up. Surface j + 1 belongs to pairs j and j + 1, so
// splits made for one pair can call for more in its neighbour; the sweeps repeat until none splits
// a cell. Returns the number of cells split, 0 when the meshes were fine enough already.
int32_t DomainSpec::proximity(int32_t surfaces, Evaluator& ev, double growth) {
  KX_TRACE("DomainSpec::proximity");
  int32_t total = 0;
  for (int sweep = 1; sweep <= kMaxSweeps; ++sweep) {
    int32_t refined = 0;
    for (int32_t j = 1; j <= surfaces - 1; ++j) {
      if (j + 1 > nsheetmeshes || !sheetmeshes || !sheetmeshes[j] || !sheetmeshes[j + 1]) continue;
      ThreadContext* tc = current_thread_context(-1);
      std::snprintf(tc->message_buffer, sizeof tc->message_buffer, "Surface (%d,%d) proximity", j,
                    j + 1);
      CompMesh& A = *sheetmeshes[j];
      CompMesh& B = *sheetmeshes[j + 1];
      // Taken before the pass, because refinement raises nnodes and fix_boundaries needs the
      // earlier counts.
      const int32_t na = A.nnodes, nb = B.nnodes;
      refined += proximity_pass(j, ev, growth);
      const CoreMesh::FormulaEvaluation formulas = CoreMesh::formula_evaluation(ev);
      A.fix_boundaries(na, formulas);
      B.fix_boundaries(nb, formulas);
    }
    total += refined;
    if (refined == 0) break;
  }
  return total;
}

// Unlike proximity, which skips a pair without meshes, this raises an error. Returns the number of
// cells split in both surfaces.
int32_t DomainSpec::proximity_pass(int32_t k, Evaluator& ev, double growth) {
  KX_TRACE("DomainSpec::proximity_pass");
  if (k < 1 || k + 1 > nsheetmeshes || !sheetmeshes || !sheetmeshes[k] || !sheetmeshes[k + 1] ||
      k + 1 > sheetdomains.count)
    Exec_Error("DomainSpec::proximity_pass: surfaces have no meshes");
  PDEData& pd = **owner;
  const Domain* layer = k <= layerdomains.count ? layerdomains[k] : nullptr;
  const double fuzz = limits.fuzz;
  int32_t count = 0;
  // One half: the nodes of M (surface own) against the other surface's
  // mesh N (surface other), then M's coarse triangles refined.
  auto half = [&](int32_t own, int32_t other, const char* region_label) {
    CompMesh& M = *sheetmeshes[own];
    const CompMesh& N = *sheetmeshes[other];
    const Domain& DM = *sheetdomains[own];
    const Domain& DN = *sheetdomains[other];
    const bool own_lower = own < other;
    for (int32_t i = 1; i <= M.nnodes; ++i) {
      // Edge and joint nodes keep their spacing here, though they still count as neighbours when
      // the other surface looks for its nearest node.
      if (!M.node_live(i) || M.nodekind[i] != Interior) continue;
      DPoint3& p = M.pos[i];
      bool ok = true;
      const Tree* f = sheet_tree(DM, M.nbdid[i]);
      // The surface function holds the negated height, hence the subtraction. p refers into the
      // mesh, so this moves the node onto its surface before any distance is taken.
      if (f) p.z = 0.0 - DomainEvaluation::value_at(ev, f, DPoint3{p.x, p.y, 0}, ok);
      const int32_t rn = DN.find_region(DPoint2{p.x, p.y});
      if (rn == 0) continue;
      const Tree* g = sheet_tree(DN, rn);
      const double zn = g ? 0.0 - DomainEvaluation::value_at(ev, g, DPoint3{p.x, p.y, 0}, ok) : 0;
      const double zl = own_lower ? p.z : zn, zu = own_lower ? zn : p.z;
      // A crossing within fuzz is tolerated, and so is one in a pinched region of the layer.
      if (zu < zl - fuzz && layer) {
        const int32_t lr = layer->find_region(DPoint2{p.x, p.y});
        if (lr != 0 && layer->regions[lr]->kind != pinchedreg) {
          if (FILE* db = current_thread_context(-1)->debug_file) {
            std::fprintf(db, "NODE %d (%g,%g,%g) Z2=%g DZ=%g\n", i, p.x, p.y, zl, zu, zu - zl);
            std::fprintf(db, "%s=%d DLAYER.REG=%d DLAYER.KIND=%d\n", region_label, M.nbdid[i], lr,
                         layer->regions[lr]->kind);
            std::fprintf(db, "FUZZ=%g\n", fuzz);
            print_tree(own_lower ? g : f, db, "SHEETFUN");
          }
          cross_layers(k, DPoint2{p.x, p.y}, "are crossed");
        }
      }
      // The nearest node is found by a full scan, so a half costs the product of the two node
      // counts.
      int32_t nearest = 0;
      double d = 0;
      for (int32_t j = 1; j <= N.nnodes; ++j) {
        if (!N.node_live(j)) continue;
        const double dj = distance3(p, N.pos[j]);
        if (nearest == 0 || dj < d) {
          nearest = j;
          d = dj;
        }
      }
      if (nearest != 0)
        M.set_node_scale(i, std::fmin(scale_of(M, i), d * growth + scale_of(N, nearest)));
    }
    // Fixed before the loop, so cells numbered past this by the splits wait for a later sweep.
    const int32_t cells = M.ncells;
    for (int32_t c = 1; c <= cells; ++c) {
      if (!M.cell_live(c)) continue;
      const int32_t a = M.nodix(c, 1), b = M.nodix(c, 2), q = M.nodix(c, 3);
      const double s = (scale_of(M, a) + scale_of(M, b) + scale_of(M, q)) / 3;
      // An equilateral triangle of side s has area 0.433 s * s, so a cell splits above twice that.
      // For s = 0.25 the limit is about 0.054, an equilateral side of about 0.35.
      if (triangle_area3(M.pos[a], M.pos[b], M.pos[q]) > 0.866 * s * s &&
          CoreRefine::refine_cell(M, c) > 0)
        ++count;
    }
  };
  half(k, k + 1, "D1.REG");
  // Runs second and so measures against the nodes and lowered spacings the first half left on
  // surface k.
  half(k + 1, k, "D2.REG");
  pd.check_interrupt();
  return count;
}
