// The grid stage of problem control in the job thread's stage table.
// Defined above mesh generation and the transfer reader (kx_control_stages);
// the programs call it once at start-up after install_control_stages, on the
// main thread before any job runs. It also sends the evaluator's log lines
// to the job's run log.
#pragma once

void install_grid_stages();

// The final-plot, next-stage, stop, close and optimisation stages
// (run_end.cpp); install_grid_stages installs them too.
void install_run_end_stages();
