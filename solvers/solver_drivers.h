// The steady-state and eigenvalue drivers in the run stages' table
// (control/run_drivers.h). Call once at start-up, on the main thread
// before any job runs.
#pragma once

void install_solver_drivers();
