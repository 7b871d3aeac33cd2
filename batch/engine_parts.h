// The registrations through which the engine's lower subsystems reach the
// ones above them (hooks, owned-part factories, start-up tables). Every
// program and harness that runs the engine calls it once at start-up,
// before any job thread runs, after its window services are registered.
#pragma once

void register_all_engine_parts();
