// Fit records: FitRecord, one non-local operator of the script (FIT, SAVE,
// LUMP, VAL, the extremes and their locations, the time extremes and the
// time integral, the integrals, the edge distance, the boundary positions,
// JACOBIAN, the cell error, RESOLVE, FRONT), and FitList, the records of a
// problem, held by Formulas. An expression keeps a leaf whose index is the
// record's number; equal operators share one record.
//
// The parser makes and finds the records; the analysis fills the regional
// trees; validation (with the equation analysis) computes their values.
// The job thread only.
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
  // Frees the trees and the lists.
  ~FitRecord();
  FitRecord(const FitRecord&) = delete;
  FitRecord& operator=(const FitRecord&) = delete;

  ProblemHandle problem = nullptr;
  int32_t index = 0;
  uint8_t argument = 0;    // the expression refers to a user-function argument
  uint8_t up_to_date = 0;
  int32_t warnings = 0;    // curved-boundary warnings given
  double value = 0;
  double time = 0, x = 0, y = 0, z = 0;  // location or time of an extreme
  int32_t mesh_stamp = 0;
  DVector result;
  BString text;
  Tree* tree = nullptr;    // owned
  Tree* tree2 = nullptr;   // owned
  TreeVector regional;
  TreeVector2 regional_derivs;
  TreeVector2 regional_global_derivs;
  NVector record_dependencies;
  NVector variable_dependencies;
  double numeric = 0;
  uint8_t selector_letter = 0;  // 'R', 'S', 'L' or 0
  int32_t selector_number = 0;
  int32_t integer = 0;
  int32_t op = 0;
  int32_t rhs_class = 0;
  uint8_t always_invalidate = 0;
  uint8_t derivatives = 0;
  int32_t last_cell = 0;
  BStringVector selector_names;
  int32_t selector_count = 0;
  BVector selector_used;
  TextLoc where;
  BitVector region_set, face_set, edge_set, halving_set;
  DVector2 deriv_accumulators;
  int32_t deriv_count = 0;
  DVector global_deriv_values;
  DVector edge_values;
  LVector edge_cells;
  LVector orientation;
  // Kept by the analysis: time dependence, node counts before and after
  // common subexpressions, a second counter.
  uint8_t time_dependent = 0;
  int32_t nodes_before = 0, nodes_after = 0;
  int32_t second_counter = 0;
};

class FitList {
 public:
  explicit FitList(ProblemHandle problem) : problem_(problem) {}
  ~FitList() { release(); }
  FitList(const FitList&) = delete;
  FitList& operator=(const FitList&) = delete;

  int32_t new_record();
  // The trees given are copied into a new record; found records keep their
  // own.
  int32_t find_or_add_valued(const Tree* tree, int32_t integer, int32_t op, double numeric);
  int32_t find_or_add_selected(const Tree* tree, int32_t selector, const BString& name, int32_t op);
  int32_t find_or_add_multi_selected(const Tree* tree, int32_t selector,
                                     const BStringVector& names, int32_t op);
  int32_t find_or_add_pair(const Tree* tree, const Tree* second, int32_t op);
  // Record number (1..count); TRAP outside.
  FitRecord* at(int32_t number) const;
  int32_t count() const { return count_; }
  void release();

 private:
  ProblemHandle problem_;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  FitRecord** records_ = nullptr;  // 1-based
};

// Registers how Formulas creates and destroys its fit list.
void register_fit_records();

// Registers the read of a record's trees that the expression analysers make
// (the main tree, a region's tree, or a region's derivative tree c);
// defined with the equation analysis (fit_lookup.cpp).
void register_fit_lookup();
