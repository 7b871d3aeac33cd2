/*
 * Connects script-side hook pointers to Domain methods through captureless lambdas, and registers
 * under the name "DLinearTable" the delete that frees such a table. None of these connections
 * exists until register_domain_script_hooks has run.
 */
#include "geometry/domain.h"
#include "geometry/domain_fillet.h"
#include "control/owned_part.h"
#include "numerics/linear_table.h"

void register_domain_script_hooks() {
  DomainScriptHooks::spline_edges = [](Domain& domain, const LVector& joints,
                                       const LVector& edges) {
    domain.make_spline_edges(joints, edges);
  };
  DomainScriptHooks::region_layer_label = [](const Domain& domain, char* buffer, size_t size,
                                             int32_t region, int32_t layer) {
    domain.region_layer_label(buffer, size, region, layer);
  };
  // The table of a tabulated surface, made by the layered mesher.
  register_owned_part<DLinearTable>("DLinearTable", nullptr, [](DLinearTable* t) { delete t; });
}
