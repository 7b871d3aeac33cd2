// An axial extrusion turns its surfaces about an axis: the surfaces are
// meshed in the extrusion's own coordinates (radius, axial position,
// angle), then the nodes are moved to Cartesian positions and the surface
// trees rewritten in the radius and angle the evaluator gives for a
// Cartesian point.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include "base/trace.h"
#include "control/pde_data.h"
#include "expr/metric.h"
#include "expr/modifier.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"
#include "mesh/model/comp_mesh.h"

void DomainSpec::rotate_surface_nodes(CompMesh& mesh) {
  KX_TRACE("DomainSpec::rotate_surface_nodes");
  const Metric* metric = mesh.owner ? mesh.owner->metric : nullptr;
  if (metric)
    for (int32_t i = 1; i <= mesh.nnodes; ++i) mesh.pos[i] = metric->to_cartesian(mesh.pos[i]);
  mesh.coordsys = 0;
}

void DomainSpec::rotate_sheetfuns(Domain& base) {
  KX_TRACE("DomainSpec::rotate_sheetfuns");
  PDEData* pd = owner ? *owner : nullptr;
  Modifier m(pd, 0, 0);
  Tree* radius = Tree::CoordTag(4);
  Tree* angle = Tree::CoordTag(5);
  const int a = pd && pd->metric && pd->metric->system == 8 ? 1 : 2;
  auto rotate = [&](Tree* tree) {
    m.replace_opix(tree, TreeOp::coordop, a, radius);
    m.replace_opix(tree, TreeOp::coordop, 3, angle);
  };
  const int32_t n = sheetfuns ? sheetfuns->size() : 0;
  for (int32_t i = 1; i <= n - 1 && base.sheetfuns && i <= base.sheetfuns->size(); ++i)
    rotate((*base.sheetfuns)[i]);
  for (int32_t k = 1; k <= base.faces.count; ++k) {
    class Face& f = *base.faces[k];
    if (f.kind != face_surface || !f.function) continue;
    rotate(f.function);
    Tree* taken = f.function;
    f.function = nullptr;
    Free_Tree(f.gradient);
    f.gradient = nullptr;
    m.surface_gradient(f.function, f.gradient, taken);
  }
  Free_Tree(radius);
  Free_Tree(angle);
}
