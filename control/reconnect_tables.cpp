// The reconnection permissions of a run: from the regions' own switches,
// one table per kind and their union, and each kind's switch on when some
// region allows it.
#include "geometry/domain.h"
#include "geometry/domain_entities.h"
#include "control/pde_data.h"
#include "mesh/model/comp_mesh.h"

void PDEData::build_reconnect_tables() {
  if (mesh) mesh->refinedata = reconnect_given;
  reconnect_insert = reconnect_purge = reconnect_split = reconnect_swap = reconnect_recenter = 0;
  BVector* tables[6] = {&swaplegs, &splitlegs, &insertnodes, &purgenodes, &recenternodes,
                        &anyreconnect};
  const int32_t n = reconnect_given && domain ? domain->regions.count : 0;
  for (BVector* t : tables) {
    t->resize(n, n);
    for (int32_t r = 1; r <= n; ++r) (*t)[r] = 0;
  }
  uint8_t* switches[5] = {&reconnect_swap, &reconnect_split, &reconnect_insert, &reconnect_purge,
                          &reconnect_recenter};
  for (int32_t r = 1; r <= n; ++r) {
    const Region* g = domain->regions[r];
    if (!g) continue;
    const uint8_t allowed[5] = {g->swap, g->split, g->insert, g->purge, g->recenter};
    for (int k = 0; k < 5; ++k) {
      if (!allowed[k]) continue;
      (*tables[k])[r] = 1;
      anyreconnect[r] = 1;
      *switches[k] = 1;
    }
  }
}
