// Start-up registration of mesh refinement: the operations the mesh model
// and the generators below it reach through hooks (the conforming
// bisection of the side scans, the leg removal of the 3-D leg scans, the
// split of a leg's cells for self-linked periodic cells, the image legs of
// a 3-D split).
#pragma once

void register_refinement_parts();
