// Start-up registration of the cavity refills of 3-D reconnection (swap,
// purge, insertion), which need the front mesh of the generators.
#pragma once

void register_reconnection3d();
