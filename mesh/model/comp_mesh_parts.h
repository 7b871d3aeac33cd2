// Start-up registration of the computational mesh with problem control:
// the problem's owned CompMesh (created scaled and with side images), the
// node and cell counts the run presets read, and the reset of the mesh's
// refinement settings before every parse; and the destroy of a mesh held
// by its base class (a face's mesh). Call once at program start-up,
// before any job thread runs.
#pragma once

void register_comp_mesh_parts();
