// Start-up registration of mesh refinement: the operations the mesh model
// and the generators below it reach through hooks (the conforming
// bisection of the side scans, the leg removal of the 3-D leg scans).
#pragma once

void register_refinement_parts();
