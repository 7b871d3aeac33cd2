// Small helpers shared by the files of the layered domain build.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/bit_vector.h"
#include "containers/nested_vectors.h"
#include "control/pde_data_fwd.h"

class Domain;

namespace layered {

PDEData& problem_of(const Domain& d);
// The job's debug file (null when none).
FILE* debug_file();
// value is listed in table[layer] (false for a layer the table lacks).
bool listed(const LVector2& table, int32_t layer, int32_t value);
// Bit k of map[region] (false outside the map).
bool bit(const BitVector2& map, int32_t region, int32_t k);
// The height f of surface domain s over region at (x, y) (0 without a tree).
double height(const Domain& s, int32_t region, double x, double y);

}  // namespace layered
