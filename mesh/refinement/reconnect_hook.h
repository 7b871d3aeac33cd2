// The reconnection of a moving mesh as the time driver reaches it: a slot
// that mesh refinement fills at start-up (register_refinement_parts), null
// until then, so the driver runs without reconnection in programs that do
// not link it.
//
// A call runs the periodic repair (when the domain has periodic maps) and
// the reconnection passes on the mesh, and returns the number of changes
// applied; 0 at once when reconnection is not switched on for the problem.
// A positive result means the mesh was compressed: every per-entity table
// kept outside it is stale and the errors must be measured again. Job
// thread only.
#pragma once

#include <cstdint>

class CompMesh;
class Evaluator;
class PDEData;

using ReconnectHook = int32_t (*)(CompMesh& mesh, PDEData& pde, Evaluator& ev);

// The registered reconnection (null when none); assign to register.
ReconnectHook& reconnect_hook();
