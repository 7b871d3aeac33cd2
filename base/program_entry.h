// The steps of the interactive program's entry point before the toolkit
// takes over. The program's main is one line:
//
//   int main(int argc, char** argv) { return program_entry(argc, argv); }
//
// The application object is registered by the program itself (its static
// initialiser); the toolkit's entry function creates it and runs its
// OnInit, OnRun and OnExit. The batch program has an entry of its own.
#ifndef KX_BASE_PROGRAM_ENTRY_H
#define KX_BASE_PROGRAM_ENTRY_H

// Switches the toolkit's assertion handler off (failed toolkit assertions
// are ignored, no dialog) and sets the toolkit's log level to 5
// (informational: no debug or trace messages of the toolkit).
void program_entry_setup();

// program_entry_setup, then the toolkit's entry function with the
// arguments; returns its result.
int program_entry(int argc, char** argv);

#endif  // KX_BASE_PROGRAM_ENTRY_H
