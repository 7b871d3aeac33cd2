// Forward declarations of the problem-control records and the problem handle.
// Includes nothing, so any subsystem may include it.
#pragma once

class PDEData;
class PDEThread;
class GlobalData;
class Config;
class TaskList;
class PageItem;
class JobRecord;

// The problem handle: the address of the job thread's current-problem slot.
// Sub-objects of a problem keep the handle, not the problem's own address, so
// they always reach the thread's current problem.
using ProblemHandle = PDEData* const*;
