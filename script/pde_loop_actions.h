// The REPEAT and SUM actions (pde_repeat.cpp), the BATCH list and IMPORT
// actions (pde_batch_list.cpp) and the MINIMIZE/MAXIMIZE and ASK USER
// actions (pde_optimize.cpp): how the dispatcher reaches them, and the few
// services they share. Internal to script/, except the hooks below, which
// the programs and higher subsystems register at start-up.
#pragma once

#include "script/pde_parser.h"

class BString;
class PDEData;
class PDEParserData;
class PDEParserValue;
class RepeatStack;
class TextLoc;
struct TaskRecord;

// Fill their entries of the dispatcher's table (action code -> routine).
void add_loop_actions(PDEParser::ActionRoutine* routines);
void add_batch_actions(PDEParser::ActionRoutine* routines);
void add_optimize_actions(PDEParser::ActionRoutine* routines);

// The number a header or list value stands for (the value's tree is
// folded and freed). A value that is no constant is a parse error at it.
double fold_number(PDEParserData& data, PDEParserValue& value);

// The problem's REPEAT stack; an internal error when the problem has none.
RepeatStack& repeat_stack(PDEData* problem);

// ---- IMPORT OBJ ----
// Reads the Wavefront OBJ surface mesh at path into the problem's import
// record (where is the script place for messages); false when it could not
// be read. Registered by the data-file subsystem at start-up.
using ObjReader = bool (*)(PDEData* problem, const BString& path, const TextLoc& where);
void set_obj_reader(ObjReader reader);

// ---- BATCH ----
// How many BATCH lists may run inside one another (a list, its member
// list, that list's member list, ...).
constexpr int kMaxBatchNesting = 16;

// ---- ASK USER ----
// The batch program's main-thread half of task 48: there is nobody to ask,
// so the number keeps the value the script gave as its default. The batch
// program registers it for kTaskGetDouble.
void askuser_batch_answer(TaskRecord& task);
