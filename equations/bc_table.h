// BCTable and BCRecord: the boundary-condition table of a problem. A record
// is one condition (kind, variable, level, expression); a set is one row of
// record indices, one per variable, named by its 1-based tag. Joints, edges,
// faces and surfaces store only set tags.
//
// The parser makes records (find_or_add_record, or new_record + set_record
// for point conditions) and sets (find_or_add_set, merge_sets); the domain
// build combines tags; the analysis fills the per-region members.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/bstring.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"

class PDEData;
class Tree;
class TreeVector;
class TreeVector2;

// Condition kinds.
enum BCKind : int32_t {
  bc_none = 0,
  bc_nat = 1,
  bc_val = 2,
  bc_jmp = 3,
  bc_vel = 4,
  bc_expl = 5,
  bc_vpt = 6,
  bc_lpt = 7,
  bc_velpt = 8,
  bc_equ = 9,
  bc_nrm = 10,
  bc_tan = 11,
  bc_fix = 12,
};

// Qualification levels: a higher level takes precedence in a merge.
enum BCLevel : int32_t {
  bc_level_path = 0,
  bc_level_layer = 1,
  bc_level_surface = 2,
  bc_level_point = 3,
};

class BCRecord {
 public:
  BCRecord() = default;
  BCRecord(const BCRecord&) = delete;
  BCRecord& operator=(const BCRecord&) = delete;
  // Frees the tree and every per-region member.
  ~BCRecord();

  // 1-based position of region in regions. An unlisted region writes the
  // list to the thread's debug file and raises "Look Up BC in Unlisted
  // Region" (category 1).
  int region_index(int32_t region) const;

  BString text1;
  BString text2;
  Tree* tree = nullptr;  // owned
  LVector regions;       // regions with analysed forms
  int32_t kind = bc_none;
  int32_t variable = 0;  // 1-based variable number
  int32_t level = bc_level_path;
  // Per region (position in regions); filled by the analysis, owned.
  TreeVector* region_trees = nullptr;
  TreeVector* region_forms = nullptr;
  TreeVector* region_time_forms = nullptr;
  TreeVector2* region_jacobians = nullptr;
  TreeVector2* region_motion_jacobians = nullptr;
  NVector params;        // sorted parameter indices of the expression
};

class BCTable {
 public:
  BCTable() = default;
  BCTable(const BCTable&) = delete;
  BCTable& operator=(const BCTable&) = delete;
  ~BCTable() { release_records(); }

  // The largest record number a set entry (16-bit) holds.
  static constexpr int32_t kMaxRecords = 32767;
  // Appends an empty record (storage grows by 8) and returns its index;
  // past kMaxRecords an internal error.
  int32_t new_record();
  // Frees record index's tree and stores tree (owned from now on), kind,
  // variable and level. index must be 1..count.
  void set_record(int32_t index, Tree* tree, int32_t kind, int32_t variable, int32_t level);
  // 0 when kind is 0; else the index of a record with the same kind,
  // variable and level and an equal tree, or of a new record holding tree.
  // tree is stored only when a record is made: when the result is not above
  // the count before the call, the caller still owns tree.
  int32_t find_or_add_record(Tree* tree, int32_t kind, int32_t variable, int32_t level);
  // The tag of a set equal to row (entries 1..length), a new tag, or 0 for
  // an empty or all-zero row.
  int32_t find_or_add_set(const NVector& row);
  // Merges source into target by kind precedence and level; target grows to
  // source's length. Returns the last variable whose value conditions
  // conflict, 0 when none.
  int32_t merge_sets(NVector& target, const NVector& source) const;
  // The tag of set a with set b merged into it (conflicts not reported).
  int32_t combine_tags(int32_t a, int32_t b);
  // "BC SET %3d: " and one "BC(name)= kind(index)" entry per variable of
  // the problem; a record standing for another variable stops the run
  // with "BC variable mismatch" (category 1).
  void print_set(FILE* file, int32_t tag, const PDEData& problem) const;
  // Every set, under "BOUNDARY CONDITION TAGS with associated BC INDEX".
  void print(FILE* file, const PDEData& problem) const;
  // Destroys every record, frees the array and releases the sets.
  void release_records();

  // Record index (1..count), or null.
  BCRecord* record(int32_t index) const {
    return index >= 1 && index <= count ? records[index] : nullptr;
  }
  // Set tag (1..sets.size()); the empty set for tag 0.
  int32_t set_count() const { return sets.size(); }

  int32_t count = 0;
  int32_t capacity = 0;
  BCRecord** records = nullptr;  // capacity + 1 slots; slot 0 unused
  NVector2 sets;
};
