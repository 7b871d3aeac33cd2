// The engine's start-up registrations, made once by each program's start-up
// (main thread, before any job thread starts): the problem record's parts of
// the script subsystem, the plot records, the coordinate-name and DEBUG-flag
// hooks of the lower subsystems, and the program-wide task queue.
#pragma once

void register_engine_parts();

// Called once by each program's start-up after everything else; does
// nothing.
void empty_hook();
