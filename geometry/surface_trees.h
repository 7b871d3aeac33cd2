// The per-region trees of a surface (z - f with the region's parameter
// definitions, its gradient and the gradient's gradient), shared by the
// plane domain's surface and every surface of a layered domain.
#pragma once

#include <cstdint>

class PDEData;
class Table;
class Tree;

struct SurfaceTrees {
  Tree* value = nullptr;
  Tree* gradient = nullptr;
  Tree* curvature = nullptr;
  const Table* table = nullptr;  // the table the surface reads, if any
  bool curved = false;           // some second derivative is not a constant
  bool bent = false;             // some second derivative is not the literal zero
};

// Raises "Layer-dependent surface definition is illegal" at the tree when
// it reads a parameter with layer-dependent definitions; the parameters it
// reads count as used.
void check_surface_parameters(PDEData& pd, const Tree* surface);

// The trees of source over region (a copy is analysed; source is kept).
// With CSE on, their common subexpressions are linked into the problem's
// table. The caller owns the result.
SurfaceTrees region_surface_trees(PDEData& pd, int32_t region, const Tree* source);
