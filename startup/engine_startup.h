// The engine's start-up, shared by every program that runs it (Kestrix8n,
// Kestrix8, the fuzz harness, the benchmarks and the tests that run jobs).
// Main thread, before any job thread starts, in this order:
//   engine_allocator_setup    first thing, before any large block is taken
//   (window services registered by the program)
//   register_all_engine_parts the registrations and start-up tables
//   create_main_workspace     the main thread's evaluation workspace
//   (the program's preferences record made and set in GlobalData)
//   install_engine_stages     the run stages and drivers
// and at the end release_main_workspace. What differs between the programs
// (window services, solver feedback, task handlers, the forms of the plot
// passes) each program adds itself.
#pragma once

// Freed blocks stay with the process for the next ones instead of going
// back to the system. A grid stage grows its arrays many times over, and
// each block given back and taken again costs its pages' first touches once
// more (on a million triangles about two thirds of the page faults and half
// of the system time). Memory is returned when the program ends.
void engine_allocator_setup();

// The registrations through which the engine's lower subsystems reach the
// ones above them (hooks, owned-part factories, the basis and quadrature
// tables). No solver feedback is set: a solve reports nothing until the
// program sets its own.
void register_all_engine_parts();

// The stage table's parse, grid, run-end and solver stages and the plot
// driver. Needs the preferences record in GlobalData.
void install_engine_stages();

// The main thread's evaluation workspace, made by the stage table's factory
// (register_all_engine_parts sets it); replaces one already there.
void create_main_workspace();
// Frees it; nothing when there is none.
void release_main_workspace();
