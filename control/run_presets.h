// Hooks through which the run presets and the graphics-file records reach
// subsystems above problem control.
//
// Resets that other subsystems add to the run presets (PDEData::preset):
// their program-wide switches and DEBUG levels (script language), the
// solver strategy records (solvers), the refinement settings of the mesh
// (mesh model). Each registers one function at program start-up, before
// any job thread runs; the presets call them in registration order after
// the problem's own selectors are reset.
#pragma once

#include <cstdint>

class PDEData;

// clear_debug: also clear the subsystem's DEBUG switches (false for the
// members of a BATCH list whose list keeps them, KEEPDB).
using PresetHook = void (*)(PDEData& problem, bool clear_debug);

// Adds a reset; a function registered twice runs once.
void register_preset_hook(PresetHook hook);
// Removes every registered reset (for tests).
void clear_preset_hooks();

// The node and cell counts of a computational mesh, registered by the mesh
// model at start-up; while none is registered a problem with a mesh raises
// an internal error when it needs them.
class CompMesh;
using MeshCountHook = void (*)(const CompMesh& mesh, int32_t& nodes, int32_t& cells);
void set_mesh_count_hook(MeshCountHook hook);
MeshCountHook mesh_count_hook();
