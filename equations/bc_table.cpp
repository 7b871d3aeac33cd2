/*
 * Stores boundary conditions as numbered records and groups them into sets, whose rows hold one
 * record index per variable. Records and set tags are numbered from 1, and 0 stands for no
 * condition or an empty set. The find-or-add methods look for an equal record or row first, so
 * that equal ones share a number. Combining two tags merges into a copy and looks up the result,
 * which leaves the stored sets unchanged.
 */
#include "equations/bc_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "solvers/variable_list.h"
#include "expr/tree.h"

BCRecord::~BCRecord() {
  Free_Tree(tree);
  destroy_owned_part(region_trees);
  destroy_owned_part(region_forms);
  destroy_owned_part(region_time_forms);
  destroy_owned_part(region_jacobians);
  destroy_owned_part(region_motion_jacobians);
}

// Returns the 1-based position in regions, not the region number: with regions 4 and 7, region 7
// gives 2.
int BCRecord::region_index(int32_t region) const {
  for (int32_t i = 1; i <= regions.size(); ++i)
    if (regions[i] == region) return i;
  ThreadContext* context = current_thread_context(-1);
  FILE* debug = context ? context->debug_file : nullptr;
  if (debug) {
    std::fprintf(debug, "UNLISTED REGION %d OF %d:", region, regions.size());
    for (int32_t i = 1; i <= regions.size(); ++i) std::fprintf(debug, " %d", regions[i]);
    std::fprintf(debug, "\n");
  }
  throw RTException("Look Up BC in Unlisted Region", 1);
}

int32_t BCTable::new_record() {
  KX_TRACE("BCTable::new_record");
  // Sets name records by 16-bit entries: a record past the largest one
  // they hold would alias another.
  if (count + 1 > kMaxRecords) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Too many boundary conditions: %d records, a condition set holds at most %d",
                  count + 1, kMaxRecords);
    throw RTException(text, 1);
  }
  // Slot 0 stays unused, so a capacity of 8 takes 9 pointers, and the ninth record raises it to
  // 16. Only the pointer array moves; a BCRecord pointer held elsewhere stays valid.
  if (count + 1 > capacity) {
    BCRecord** fresh = new BCRecord*[capacity + 9]();
    for (int32_t i = 0; i <= capacity; ++i) fresh[i] = records ? records[i] : nullptr;
    delete[] records;
    records = fresh;
    capacity += 8;
  }
  records[++count] = new BCRecord;
  return count;
}

// Rewrites a record in place, so a set naming this index changes with it. The record takes over
// tree and frees its old one, unless both are the same pointer.
void BCTable::set_record(int32_t index, Tree* tree, int32_t kind, int32_t variable,
                         int32_t level) {
  if (index < 1 || index > count) raise_index_error(index, count, "BCTable::set_record", "BCTable");
  BCRecord* r = records[index];
  if (r->tree != tree) Free_Tree(r->tree);
  r->tree = tree;
  r->kind = kind;
  r->variable = variable;
  r->level = level;
}

// The table takes over tree only when it adds a record; for bc_none or a match, the tree passed in
// is neither stored nor freed.
int32_t BCTable::find_or_add_record(Tree* tree, int32_t kind, int32_t variable, int32_t level) {
  if (kind == bc_none) return 0;
  for (int32_t i = 1; i <= count; ++i) {
    const BCRecord* r = records[i];
    if (r->kind == kind && r->variable == variable && r->level == level &&
        equal_trees(r->tree, tree))
      return i;
  }
  const int32_t index = new_record();
  BCRecord* r = records[index];
  r->tree = tree;
  r->kind = kind;
  r->variable = variable;
  r->level = level;
  return index;
}

int32_t BCTable::find_or_add_set(const NVector& row) {
  const int32_t n = row.size();
  bool any = false;
  for (int32_t v = 1; v <= n && !any; ++v) any = row[v] != 0;
  if (!any) return 0;
  // Rows of different length never match, even if they differ only by trailing zeros. A row that
  // is itself a stored set returns from this loop, before the resize below could move it.
  for (int32_t tag = 1; tag <= sets.size(); ++tag) {
    const NVector& s = sets[tag];
    if (s.size() != n) continue;
    bool same = true;
    for (int32_t v = 1; v <= n && same; ++v) same = s[v] == row[v];
    if (same) return tag;
  }
  const int32_t tag = sets.size() + 1;
  if (tag > sets.capacity()) {
    sets.Resize(tag, sets.capacity() + 8);
  } else {
    sets.Resize(tag, sets.capacity());
  }
  sets[tag].resize(n, n);
  for (int32_t v = 1; v <= n; ++v) sets[tag][v] = row[v];
  return tag;
}

namespace {

bool is_value_kind(int32_t kind) {
  return kind == bc_val || kind == bc_vel || kind == bc_expl || kind == bc_vpt ||
         kind == bc_velpt || kind == bc_fix;
}

}  // namespace

// Returns the last variable in conflict, or 0: conflicts at 2 and 5 give 5. The order of the
// arguments matters, since bc_lpt replaces bc_val and bc_val replaces bc_lpt, so the source wins
// either way.
int32_t BCTable::merge_sets(NVector& target, const NVector& source) const {
  if (target.size() < source.size()) {
    const int32_t old = target.size();
    target.resize(source.size(), source.size());
    for (int32_t v = old + 1; v <= target.size(); ++v) target[v] = 0;
  }
  int32_t conflict = 0;
  for (int32_t v = 1; v <= source.size(); ++v) {
    const int32_t t = target[v];
    const int32_t s = source[v];
    if (s == 0 || s == t) continue;
    const BCRecord* S = record(s);
    const BCRecord* T = record(t);
    if (!S) continue;
    const int32_t skind = S->kind;
    const int32_t tkind = T ? T->kind : 0;
    const int32_t tlevel = T ? T->level : 0;
    if (skind > bc_fix) continue;
    bool take = false;
    switch (skind) {
      case bc_jmp:
      case bc_lpt:
        take = true;
        break;
      case bc_nat:
        // bc_nat fills an empty entry or replaces a bc_nat of lower level; it does not displace
        // another kind.
        take = t == 0 || (tkind == bc_nat && tlevel < S->level);
        break;
      case bc_val:
      case bc_vel:
      case bc_expl:
      case bc_vpt:
      case bc_velpt:
      case bc_fix:
        if (tkind > bc_fix) {
          take = true;
        } else if (is_value_kind(tkind)) {
          // With target level 2, a source of level 3 wins. At level 2 or below the target stays,
          // and a differing tree counts as a conflict.
          if (S->level > tlevel) {
            take = true;
          } else if (!equal_trees(S->tree, T->tree)) {
            conflict = v;
          }
        } else {
          // An empty entry or a kind such as bc_nat or bc_lpt gives way here; bc_jmp stays.
          take = tkind != bc_jmp;
        }
        break;
      default:  // none, EQU, NRM, TAN never enter the target
        break;
    }
    if (take) target[v] = static_cast<uint16_t>(s);
  }
  return conflict;
}

// Tag 0 is neutral. a is the target, so its condition stays in a conflict. Rows {3, 0} and {0, 5},
// with record 5 a bc_val, give {3, 5}.
int32_t BCTable::combine_tags(int32_t a, int32_t b) {
  if (a == 0) return b;
  if (b == 0 || b == a) return a;
  if (a > sets.size() || b > sets.size()) raise_index_error(a > sets.size() ? a : b, sets.size(), "BCTable::combine_tags", "BC set");
  NVector merged;
  const NVector& sa = sets[a];
  merged.resize(sa.size(), sa.size());
  for (int32_t v = 1; v <= sa.size(); ++v) merged[v] = sa[v];
  merge_sets(merged, sets[b]);
  return find_or_add_set(merged);
}

// The sets go with the records they name, so tags and indices handed out earlier lose their
// meaning. The zeroed fields let new_record start again from nothing.
void BCTable::release_records() {
  if (records) {
    for (int32_t i = 1; i <= count; ++i) delete records[i];
    delete[] records;
  }
  records = nullptr;
  count = capacity = 0;
  sets.Release(true);
}

namespace {

// Indexed by kind, so the order must follow the kind numbers; entry 0 serves kinds outside 1 to
// 12. The backslashes keep the question marks and parenthesis from forming a trigraph.
const char* const kSetForms[] = {" ?\?\?(", " nat(", " val(", " jmp(", " vel(", " expl(", " vpt(",
                                 " lpt(", " velpt(", " equ(", " nrm(", " tan(", " fix("};

const char* set_form(int32_t kind) { return kind >= 1 && kind <= 12 ? kSetForms[kind] : kSetForms[0]; }

}  // namespace

void BCTable::print_set(FILE* f, int32_t tag, const PDEData& pd) const {
  const int32_t nv = pd.variables != nullptr ? pd.variables->count() : pd.variable_names.length();
  auto name = [&](int32_t v) -> const char* {
    if (pd.variables != nullptr && v >= 1 && v <= pd.variables->count())
      return pd.variables->at(v)->name.c_str();
    return "";
  };
  int width = 3;
  for (int32_t v = 1; v <= nv; ++v) width = std::max<int>(width, static_cast<int>(std::strlen(name(v))));
  std::fprintf(f, "BC SET %3d: ", tag);
  const NVector* set = tag >= 1 && tag <= sets.size() ? &sets[tag] : nullptr;
  for (int32_t v = 1; v <= nv; ++v) {
    std::fprintf(f, "BC(%*s)=", width, name(v));
    // A tag out of range or a row shorter than nv reads as 0 and prints as nat, such as BC(  u)=
    // nat(0) for a variable u.
    const int32_t r = set != nullptr && v <= set->size() ? static_cast<uint16_t>((*set)[v]) : 0;
    if (r != 0) {
      const BCRecord* rec = record(r);
      if (rec == nullptr || rec->variable != v) throw RTException("BC variable mismatch", 1);
      std::fputs(set_form(rec->kind), f);
    } else {
      std::fputs(" nat(", f);
    }
    std::fprintf(f, "%d)\n            ", r);
  }
}

void BCTable::print(FILE* f, const PDEData& pd) const {
  std::fputs("\nBOUNDARY CONDITION TAGS with associated BC INDEX\n", f);
  for (int32_t tag = 1; tag <= sets.size(); ++tag) {
    print_set(f, tag, pd);
    std::fputc('\n', f);
  }
}
