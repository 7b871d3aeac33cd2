// Parameter and ParameterRecord: the parameter table of a problem. Every
// DEFINITIONS name (parameter, STAGED parameter, string, POINT, user
// function, ARRAY, MATRIX) and every MINIMIZE/MAXIMIZE variable owns one
// record: its default definition, its redefinitions per region, layer and
// layer-and-region, the element trees of arrays and matrices, the locked
// (analysed) trees per compartment, and its dependency set.
//
// Order of use: the script parser adds records and sets definitions; the
// equation analysis calls param_dependencies once (ordering and recursion
// check), then locks the trees per compartment; evaluators read get_param.
// The table lives in the problem's Formulas and belongs to the job thread;
// worker threads only read it while nothing changes it. No locks.
//
// Ownership: every tree a record holds is its own and is freed with it; a
// tree handed to set_definition or set_locked is taken.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/ivector.h"
#include "datafiles/table.h"
#include "expr/tree_vector.h"

class IDRecord;
class PDEData;
class Modifier;
class Tree;

class ParameterRecord {
 public:
  // Everything empty, value_class 9 (Unknown).
  ParameterRecord();
  // Frees the definition, the locked tree and every tree list.
  ~ParameterRecord();
  ParameterRecord(const ParameterRecord&) = delete;
  ParameterRecord& operator=(const ParameterRecord&) = delete;

  // The tree for compartment k: locked_trees[k], else region_trees[k],
  // else the fallback (the locked tree when present, else the definition).
  Tree* get_tree(int32_t k) const;
  // The definition that applies in region and layer: layer-and-region
  // beats layer, layer beats region, region beats the default.
  Tree* get_item(int32_t region, int32_t layer) const;
  // One line of the parameter listing (with details, the elements).
  void print(FILE* file, int width, bool details) const;

  Tree* definition = nullptr;  // the (GLOBAL) value
  Tree* locked = nullptr;      // analysed form of the definition
  int32_t value_class = 9;
  uint8_t regional = 0;
  uint8_t layered = 0;
  uint8_t elementwise = 0;
  uint8_t constant = 0;
  uint8_t optimized = 0;
  uint8_t movable = 0;
  int32_t index = 0;
  NVector dependencies;        // ascending parameter indices
  IDRecord* symbol = nullptr;  // not owned
  TreeVector region_trees;
  TreeVector layer_trees;
  TreeVector2 layer_region_trees;  // [layer][region]
  TreeVector locked_trees;         // [compartment]
  TreeVector elements;
  TreeVector2 locked_elements;  // [compartment][element]
  TreeVector2 matrix;           // [row][column]
  TreeVector3 locked_matrix;    // [compartment][row][column]
  // Written by the equation analysis when it fixes array and matrix
  // elements: how many regions are fixed, and whether the non-regional
  // elements are.
  int32_t regions_locked = 0;
  uint8_t elements_locked = 0;
  // Set by parameter substitution for each record it substitutes.
  uint8_t excluded = 0;
  // The mesh node a movable point stands on, placed by the equation
  // analysis (0: evaluate the definition).
  int32_t movable_node = 0;
};

class Parameter {
 public:
  Parameter() = default;
  // release().
  ~Parameter();
  Parameter(const Parameter&) = delete;
  Parameter& operator=(const Parameter&) = delete;

  // Appends a record for symbol (kind has no effect) and returns its
  // index (= count).
  int32_t add_param(IDRecord* symbol, int kind);
  // Frees every record, the order and used sets, the table list and the
  // modifier.
  void release();
  // Stores tree as the definition at (region, layer); whether it replaced
  // a tree at that place (region 0 and layer 0 always give false). The
  // default definition is also the symbol's data (a view, never owned).
  bool set_definition(int32_t index, int32_t region, int32_t layer, Tree* tree);
  // Replaces the locked tree of compartment k (0: the uniform one).
  void set_locked(int32_t index, int32_t compartment, Tree* tree);
  Tree* get_definition(int32_t index, int32_t region, int32_t layer) const;
  // The tree evaluators use for index in compartment k.
  Tree* get_param(int32_t index, int32_t k) const;
  // 1 when index <= count and the record has no regional definitions.
  int is_uniform(int32_t index) const;
  // The table's analyser (mode 0, stage 0), made on first use.
  Modifier* get_modifier();
  // The record at index (1..count), or null.
  ParameterRecord* record(int32_t index) const {
    return index >= 1 && index <= count ? records[index] : nullptr;
  }

  // Dependency scan of one definition tree of parameter param (row and
  // column select an array or matrix element; region is reported with a
  // self-reference).
  void scan_dependencies(const Tree* tree, NVector& set, int32_t region, int32_t param, int32_t row,
                         int32_t column);
  // Adds to set every parameter tree refers to, with its dependency set.
  void collect_params(const Tree* tree, NVector& set) const;
  // Dependency sets, their closure, the recursion check and the order;
  // selfref_region * 65536 + selfref_param (0 without a self-reference).
  int32_t param_dependencies();

  // The definition of integral or global-value record `record` for a region
  // and a column, read from the problem's integral list through the lookup
  // the equation analysis registers (AnalysisHooks); an internal error
  // while none is registered.
  static Tree* regional_tree(PDEData* problem, int record, int region, int column);

  // ---- listings ----
  void print_dependencies(FILE* file, int32_t index, bool details) const;
  void summarize(FILE* file, bool details) const;
  void print_name(FILE* file, int32_t index, int width, int& column) const;
  void dump_trees(FILE* file) const;
  void summarize_sizes(FILE* file) const;

  // The problem the table's analyser binds to.
  PDEData* problem = nullptr;  // not owned
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t selfref_region = 0;
  int32_t selfref_param = 0;
  int32_t longest_name = 0;
  ParameterRecord** records = nullptr;  // capacity + 1 slots; slot 0 unused
  TableList tables;
  NVector order;                 // evaluation order
  NVector used;                  // parameters analysed formulas refer to
  Modifier* modifier = nullptr;  // owned

 private:
  ParameterRecord* checked(int32_t index) const;
  const char* name_of(int32_t index) const;
  void insert_dependency(NVector& set, int32_t value) const;
  void self_reference(int32_t region, int32_t param);
};

// A set of 16-bit numbers kept ascending: inserts value unless present.
void insert_ascending(NVector& set, int32_t value);
