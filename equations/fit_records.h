// FitRecord and FitList: the records of operators whose value is not local
// to the evaluation point (FIT, SAVE, LUMP, VAL, the extremes, the time
// records, the integrals, the edge distance, the boundary positions, the
// Jacobian element, the cell error, RESOLVE and FRONT).
//
// The parser makes one record per distinct operator use through the
// find_or_add_* operations; the tree keeps a leaf whose index is the
// record's number (1-based). The equation analysis fills the regional
// trees and the derivative lists; validation (the fitting itself) is done
// by the equation analysis and reads and writes the plain fields here.
//
// Ownership: a record owns its trees, its tree lists and its vectors; the
// list owns its records. Used by the job thread that builds and analyses
// the problem; evaluators only read a validated record.
#pragma once

#include <cstdint>

#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "base/text_loc.h"
#include "containers/bit_vector.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "control/pde_data_fwd.h"
#include "expr/tree_vector.h"

class Tree;

class FitRecord {
 public:
  FitRecord() = default;
  ~FitRecord();
  FitRecord(const FitRecord&) = delete;
  FitRecord& operator=(const FitRecord&) = delete;

  // The tree for a region (field 12) when region >= 1 has one; with
  // column c != 0 and a long enough list, the region's derivative tree c
  // (field 13); otherwise the main tree. Not owned by the caller.
  Tree* regional_tree(int region, int column) const;

  // Whether the record covers region (a regional tree exists for it, or
  // the record has no regional trees at all and region is 0).
  bool covers(int region) const;

  ProblemHandle problem = nullptr;  // job's slot of the current problem
  int32_t index = 0;                // position in the list
  uint8_t argument = 0;             // refers to a user-function argument
  uint8_t up_to_date = 0;
  int32_t warnings = 0;             // curved-boundary warnings given
  double value = 0;                 // result of scalar records
  // Extremes: x, y, z of the location (time unused); TIMEMIN/TIMEMAX: the
  // time; TIME_INTEGRAL: previous integrand value and its time.
  double x = 0, y = 0, z = 0, time = 0;
  int32_t mesh_stamp = 0;           // mesh change counter at the last validation
  DVector result;                   // FIT/SAVE coefficients, LUMP values
  BString text;
  Tree* tree = nullptr;             // main tree (owned)
  Tree* second = nullptr;           // smoothing, point, condition or second argument (owned)
  TreeVector regional;              // [region]: the main tree for that region
  TreeVector2 derivatives;          // [region][unknown]: Jacobian terms ("fitjterms")
  TreeVector2 global_derivatives;   // [region][direction 1-6]: ("fitdterms")
  NVector record_dependencies;
  NVector variable_dependencies;
  double numeric = 0;               // numeric parameter
  uint8_t selector_letter = 0;      // 'R', 'S', 'L' or 0
  int32_t selector = 0;             // selector number
  int32_t integer = 0;              // integer parameter
  int32_t op = 0;                   // operator code of the record
  int32_t rhsclass = 0;             // dependency class of its formulas
  uint8_t always_invalidate = 0;    // TIMEMIN and TIMEMAX
  uint8_t derivative_flag = 0;      // derivatives are computed (Jacobian terms exist)
  int32_t last_cell = 0;            // cell of the last VAL point
  BStringVector selector_names;
  int32_t selector_count = 0;
  BVector used;                     // per selector name
  TextLoc where;                    // script location for errors
  BitVector region_set, face_set, edge_set, halving_set;
  DVector2 accumulators;            // one vector per unknown ("jvalues")
  int32_t accumulator_count = 0;
  DVector global_derivative_values; // directions 1-6 (direction 0 is value)
  DVector edge_values;              // cumulative edge values
  LVector edge_list;                // cell * 256 + side
  LVector orientation;              // signed boundary-segment list
  uint8_t time_dependent = 0;
  int32_t nodes_before = 0;         // node counts around common-subexpression linking
  int32_t nodes_after = 0;
  int32_t counter = 0;              // cleared at each analysis
};

class FitList {
 public:
  FitList() = default;
  ~FitList() { release(); }
  FitList(const FitList&) = delete;
  FitList& operator=(const FitList&) = delete;

  // Appends a new empty record (its index set); returns the index.
  int32_t new_record();
  // Record i (1-based); null outside 1..count.
  FitRecord* record(int32_t i) const {
    return i >= 1 && i <= count ? records[i] : nullptr;
  }

  // The record with that operator, integer and numeric parameter, no
  // second tree and a tree equal to tree; else a new record holding them.
  // The tree is taken in either case (freed when an equal record exists).
  int32_t find_or_add_valued(Tree* tree, int32_t integer, int32_t op, double numeric);
  // The record with that operator and selector number, exactly one
  // selector name equal to name, no second tree and an equal tree; else a
  // new one with the single name. The tree is taken.
  int32_t find_or_add_selected(Tree* tree, int32_t selector, const char* name, int32_t op);
  // The same with a list of names (same count, equal in order).
  int32_t find_or_add_multi_selected(Tree* tree, int32_t selector, const BStringVector& names,
                                     int32_t op);
  // The record with that operator and both trees equal; else a new one.
  // Both trees are taken.
  int32_t find_or_add_pair(Tree* tree, Tree* second, int32_t op);

  // Destroys every record and frees the array.
  void release();

  int32_t count = 0;
  int32_t capacity = 0;
  FitRecord** records = nullptr;  // 1-based; owned records
};

// The owned-part functions of the Formulas' fit list; call once at
// start-up (and in tests) before problems are made.
void register_fit_records();
