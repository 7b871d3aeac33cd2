// What the residual's files share besides the problem object's methods:
// the variable test of the boundary terms, the failing-expression record
// and the turning of a worker's failure into the error the run reports,
// the progress calls of an assembly and the value-condition weight.
// Callable from kx_solvers_residual and above.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "base/rt_exception.h"

class BCRecord;
class CoreMesh;
class PDEData;
class Tree;

namespace residual_support {

// Whether a term of variable v belongs to a cell of region: v is in the
// active-variable list, its activity code there is exactly 1 and its
// equation is not a point (nodal) equation.
bool variable_applies(const PDEData& pd, int32_t v, int32_t region);

// The condition record's form for region (its residual form); null when
// the record has no form there. An unlisted region is the record's own
// internal error.
const Tree* region_form(const BCRecord& record, int32_t region);

// The slot (1..dimension + 1) of side among the cell's sides; 0 when the
// cell does not hold it.
int side_slot(const CoreMesh& mesh, int32_t cell, int32_t side);

// The weight of variable v's value-condition rows: bige[v] once the
// matrix assembly has set it, 1 before.
double value_weight(const PDEData& pd, int32_t v);

// The first of the trees that has a script location; the first non-null
// one when none has.
const Tree* located(std::initializer_list<const Tree*> trees);

// An evaluation of tree (inside the formula context) failed with e: the
// title "<title>: <message>\nEVALUATING" and the tree, then the context
// under "IN CONTEXT", go to the calling thread's debug file, and the
// problem's failing-expression record takes the tree, the context and the
// message unless an earlier failure of the same assembly holds it. Any
// thread.
void record_failure(PDEData& pd, const char* title, const RTException& e, const Tree* tree,
                    const Tree* context);

// Empties the failing-expression record (job thread, no worker running).
void clear_failure(PDEData& pd);

// What the assembly raises for the failure e that came back from its
// workers: an evaluation error (category 1 or 100) with a recorded
// failing expression becomes a script error at that expression with the
// recorded message; every other failure (a stop or close request, a
// user interrupt, a system error) and an error without a record is
// rethrown as it came.
[[noreturn]] void raise_worker_failure(PDEData& pd, const RTException& e);

// A failing worker stops the others after their current cell: the job's
// control word becomes 5 unless a stop or close request is pending there
// (which the others then meet at their next interrupt test). Nothing
// without a job.
void stop_other_workers(PDEData& pd);

// The job's progress panel (nothing without a job or window services):
// a new phase, and an advance by n from any thread.
void progress_start(PDEData& pd, const char* caption, int total);
void progress_increment(PDEData& pd, int n);

}  // namespace residual_support
