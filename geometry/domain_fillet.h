// Fillets and bevels at the corners of boundary paths: the script leaves a
// short edge between a corner joint and its copy, flagged FILLET or BEVEL
// with the size waiting in its arc record; filletize cuts the corner back
// along both neighbouring edges (lines or arcs, an arc keeping its centre)
// and reshapes the short edge as the tangent arc of that radius (FILLET) or
// the chord of that length (BEVEL).
#pragma once

#include <cstddef>
#include <cstdint>

class Domain;
class LVector;

// Applies every pending fillet and bevel of the domain. A corner joint with
// other than two edges, or neighbours too short for the cut, raises the
// parse error "fillet joint is too complex or incomplete" at the corner.
void filletize(Domain& domain);

// Domain operations of the full geometry target that the parser reaches
// through hooks (the parser links the domain records only). Null until
// register_domain_script_hooks has run; a call through a null hook is an
// internal error.
struct DomainScriptHooks {
  using SplineEdges = void (*)(Domain& domain, const LVector& joints, const LVector& edges);
  using RegionLayerLabel = void (*)(const Domain& domain, char* buffer, size_t size,
                                    int32_t region, int32_t layer);
  static SplineEdges spline_edges;
  static RegionLayerLabel region_layer_label;
  static void make_spline_edges(Domain& domain, const LVector& joints, const LVector& edges);
  static void label(const Domain& domain, char* buffer, size_t size, int32_t region,
                    int32_t layer);
};

// Installs the hooks above; defined with the domain geometry (kx_geometry).
// Call once at program start-up.
void register_domain_script_hooks();
