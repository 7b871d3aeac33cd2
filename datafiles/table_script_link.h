// The script builder's way to the table-file reader and the tables'
// evaluation forms (script/pde_table_hooks.h).
#pragma once

// Registers the hooks; called once by each program's start-up, before any
// job thread runs.
void register_table_file_parts();
