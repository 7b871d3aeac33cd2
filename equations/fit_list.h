// FitRecord and FitList: the integral list of a problem. Every distinct
// non-local operator of a script (FIT, SAVE, LUMP, VAL, the global and time
// extremes, the integrals, TIME_INTEGRAL, EDGE_DISTANCE, the boundary
// positions, JACOBIAN, RESOLVE, FRONT) is one record; the expression tree
// keeps a leaf whose index is the record's number.
//
// Order of use: the parser finds or adds records (find_or_add_*), the
// analysis fills their regional trees, evaluators read their results and
// bring stale ones up to date. Records are 1-based and never removed until
// release. The list belongs to the problem's Formulas; the job thread
// builds it, workers only read it (and refresh records on demand).
//
// Ownership: a record owns every tree it holds; find_or_add_* store a copy
// of the trees they are given when they make a record, so the caller keeps
// its own.
#pragma once

#include <cstdint>
#include <mutex>

#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "base/text_loc.h"
#include "containers/bit_vector.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "expr/tree_vector.h"

class PDEData;
class Tree;

class FitRecord {
 public:
  FitRecord() = default;
  // Frees the trees and containers.
  ~FitRecord();
  FitRecord(const FitRecord&) = delete;
  FitRecord& operator=(const FitRecord&) = delete;

  // The selector names, equal in count and order.
  bool same_names(const BStringVector& names) const;

  PDEData* const* problem = nullptr;
  int32_t index = 0;
  uint8_t argument_flag = 0;  // the expression uses a user-function argument
  uint8_t up_to_date = 0;
  int32_t warnings = 0;
  double value = 0;
  double extreme[4] = {0, 0, 0, 0};  // x, y, z, time (or previous integrand, its time)
  int32_t mesh_stamp = 0;
  DVector result;
  BString text;
  Tree* main = nullptr;
  Tree* second = nullptr;
  TreeVector regional;                      // [region]
  TreeVector2 regional_derivatives;         // [region][unknown]
  TreeVector2 regional_global_derivatives;  // [region][direction]
  NVector record_dependencies;
  NVector variable_dependencies;
  double numeric_parameter = 0;
  uint8_t selector_letter = 0;  // 'R', 'S', 'L' or 0
  int32_t selector = 0;
  int32_t integer_parameter = 0;
  int32_t op = 0;
  int32_t rhs_class = 0;
  uint8_t always_invalidate = 0;
  uint8_t derivative_flag = 0;
  int32_t last_cell = 0;
  BStringVector names;
  BVector names_used;
  TextLoc where;
  BitVector regions, faces, edges, halvings;
  DVector2 derivative_values;
  DVector global_derivative_values;
  DVector edge_values;
  LVector edge_keys;  // cell * 256 + side
  LVector orientation;
  // Fields the analysis keeps: time dependence, the node counts of the last
  // formula before and after linking, and a second counter.
  uint8_t time_dependent = 0;
  int32_t nodes_before = 0, nodes_after = 0;
  int32_t counter2 = 0;
  // Serialises the validations of this record: an evaluation on any thread
  // may refresh a stale record (recursive: a validation may meet the
  // record again through its dependencies).
  std::recursive_mutex lock;
};

class FitList {
 public:
  FitList() = default;
  ~FitList() { release(); }
  FitList(const FitList&) = delete;
  FitList& operator=(const FitList&) = delete;

  // Appends an empty record (its index set) and returns the index.
  int32_t new_record();
  // A record of op with that integer and numeric parameter, no second tree
  // and a tree equal to tree; else a new one.
  int32_t find_or_add_valued(const Tree* tree, int32_t integer, int32_t op, double numeric);
  // A record of op with that selector number, exactly the one name given,
  // no second tree and an equal tree; else a new one.
  int32_t find_or_add_selected(const Tree* tree, int32_t selector, const BString& name, int32_t op);
  // The same with a list of names (same count, equal in order).
  int32_t find_or_add_multi_selected(const Tree* tree, int32_t selector, const BStringVector& names,
                                     int32_t op);
  // A record of op with both trees equal; else a new one.
  int32_t find_or_add_pair(const Tree* tree, const Tree* second, int32_t op);
  // Destroys every record and frees the array.
  void release();

  // The record at i (1..count), or null.
  FitRecord* record(int32_t i) const { return i >= 1 && i <= count ? records[i] : nullptr; }

  // The definition of record for a region (0: the main tree) and a column
  // (0: none): the region's tree when it has one; with a column, the
  // region's derivative tree of that column when the list is long enough;
  // otherwise the main tree. Null for a record that does not exist.
  Tree* regional_tree(int32_t record, int32_t region, int32_t column) const;

  int32_t count = 0;
  int32_t capacity = 0;
  FitRecord** records = nullptr;  // slots 1..capacity

 private:
  FitRecord& add(int32_t op, const Tree* tree, const Tree* second);
};

// Registers how a problem's Formulas make their FitList. Called by
// register_evaluation_parts, which also registers the list's lookup for
// the expression analyser (Parameter::regional_tree).
void register_fit_list();
