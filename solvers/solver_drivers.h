// The steady-state, eigenvalue and time-dependent drivers in the run stages' table
// (control/run_drivers.h). Call once at start-up, on the main thread
// before any job runs.
#pragma once

void install_solver_drivers();
