/*
 * Builds and owns a problem's equation records and collects the equation sets that are solved
 * together. Records are numbered from 1 in an EquationList; an EquationGroup holds only numbers,
 * as parallel lists of variable, equation and time mark, and looks up the records through the
 * problem handle when it has to know whether an equation is nonlinear. The set queries turn one or
 * more groups into variable and equation lists sorted by variable. Region flagging is separate: it
 * walks an equation's definition and needs the problem's domain, parameters and fit records to be
 * in place first.
 */
#include "equations/equation.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "equations/fit_list.h"
#include "equations/formulas.h"
#include "expr/parameter.h"
#include "geometry/domain.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"

Equation::Equation(ProblemHandle handle, int32_t n, int32_t k)
    : problem(handle), number(n), kind(k) {
  flag_vregions.name = "flag_vregions";
  flag_sregions.name = "flag_sregions";
  flag_faces.name = "flag_faces";
  flag_edges.name = "flag_edges";
}

// The equation owns its trees, so a tree stored in one of these members must not be freed or
// stored as owned elsewhere.
Equation::~Equation() {
  Free_Tree(definition);
  Free_Tree(global_time_galerkin);
  Free_Tree(global_residual);
  for (TreeVector* v : {&global_jacobian, &global_time_jacobian, &steady_trees,
                        &source_integrals, &volume_galerkin, &surface_galerkin, &time_galerkin,
                        &moving_mesh_term, &diffusion_vector, &flow_vector})
    v->release(true);
  for (TreeVector2* v : {&volume_jacobian, &surface_jacobian, &time_jacobian,
                         &moving_mesh_jacobian, &moving_mesh_time_jacobian})
    v->release(true);
}

namespace {

// ORs only the positions both vectors have; bits of from beyond the size of to are dropped. The
// target must therefore be sized before anything is merged into it.
void or_into(BitVector& to, const BitVector& from) {
  for (int32_t i = 1; i <= from.size() && i <= to.size(); ++i)
    if (from.test(i)) to.set(i);
}

void size_clear(BitVector& v, int32_t n) {
  v.release();
  v.create(n, n);
}

// Walks a definition tree and ORs the regions, faces and edges of each integral it meets into the
// equation's flags. A missing parameter table or fit list is allowed: those nodes then add
// nothing.
struct RegionFlags {
  Equation* eq;
  const Parameter* params;
  const FitList* fits;
  int stage;

  void walk(const Tree* t, int depth) {
    // depth counts parameter expansions, not tree levels, since children are walked at the same
    // depth. The limit of 64 ends the walk when parameter definitions refer to each other in a
    // circle.
    if (!t || depth > 64) return;
    switch (t->op) {
      case TreeOp::param:
      case TreeOp::stageparam: {
        // The stages of a staged parameter lie in consecutive records, starting at t->index. With
        // index 5, stage 3 gives record 7, while stage 0 or 1 gives record 5.
        int index = t->index + (t->op == TreeOp::stageparam && stage > 1 ? stage - 1 : 0);
        if (params && index >= 1 && index <= params->count)
          walk(params->record(index)->definition, depth + 1);
        return;
      }
      // The fit record already holds the domain of the integral, so the integrand is not walked.
      // An integral nested inside it adds nothing here.
      case TreeOp::volint:
        if (const FitRecord* r = fits ? fits->record(t->index) : nullptr) or_into(eq->flag_vregions, r->regions);
        return;
      case TreeOp::surfint:
      case TreeOp::bdryint:
        if (const FitRecord* r = fits ? fits->record(t->index) : nullptr) {
          or_into(eq->flag_sregions, r->regions);
          or_into(eq->flag_faces, r->faces);
          or_into(eq->flag_edges, r->edges);
        }
        return;
      // A time integral sets no flags, and its operand is not searched.
      case TreeOp::timeint:
        return;
      default:
        break;
    }
    if (t->group == TreeGroup::leafops) return;
    for (int k = 1; k <= t->nleaf && k <= 3; ++k) walk(t->leaf(k), depth);
  }
};

}  // namespace

void Equation::flag_regions() {
  KX_TRACE("Equation::flag_regions");
  PDEData* pd = problem ? *problem : nullptr;
  const Domain* domain = pd ? pd->domain : nullptr;
  // All four vectors are cleared and sized before the walk because or_into never enlarges its
  // target. Without a domain they have size 0 and stay empty, and calling again starts from clean
  // flags.
  size_clear(flag_vregions, domain ? domain->regions.count : 0);
  size_clear(flag_sregions, domain ? domain->regions.count : 0);
  size_clear(flag_faces, domain ? domain->faces.count : 0);
  size_clear(flag_edges, domain ? domain->edges.count : 0);
  const Formulas* f = pd ? pd->formulas : nullptr;
  RegionFlags walker{this, f ? f->parameters : nullptr, f ? f->fits : nullptr, pd ? pd->stage : 0};
  walker.walk(definition, 0);
}

int32_t EquationList::new_equation(int32_t kind) {
  KX_TRACE("EquationList::new_equation");
  int32_t n = count_ + 1;
  if (n > capacity_) {
    // The pointer array grows by 8, with one extra slot because numbering starts at 1: the first
    // call allocates 9 pointers for records 1 to 8. Only pointers move, so an Equation pointer
    // obtained earlier remains good after growth.
    int32_t grown = capacity_ + 8;
    Equation** records = new Equation*[grown + 1]();
    for (int32_t i = 1; i <= count_; ++i) records[i] = records_[i];
    delete[] records_;
    records_ = records;
    capacity_ = grown;
  }
  records_[n] = new Equation(problem_, n, kind);
  // The count rises only once the record exists, so a failed construction leaves the list as it
  // was.
  count_ = n;
  return n;
}

Equation* EquationList::at(int32_t number) const {
  if (number < 1 || number > count_) {
    char text[80];
    std::snprintf(text, sizeof text, "Equation %d of %d", number, count_);
    TRAP(text);
  }
  return records_[number];
}

// Takes ownership of tree. It must not be the definition already stored, because that one is freed
// first.
void EquationList::set_tree(int32_t number, Tree* tree) {
  Equation* e = at(number);
  Free_Tree(e->definition);
  e->definition = tree;
}

void EquationList::release() {
  for (int32_t i = 1; i <= count_; ++i) delete records_[i];
  delete[] records_;
  records_ = nullptr;
  count_ = capacity_ = 0;
}

// The three lists share one index, so they must only grow together. Variable and equation numbers
// are stored in 16 bits and must not exceed 65535.
void EquationGroup::add(int32_t variable, int32_t equation, uint8_t mark) {
  do_vars.push(static_cast<uint16_t>(variable));
  do_eqs.push(static_cast<uint16_t>(equation));
  tdep.push(mark);
}

bool EquationGroup::time_dependent() const {
  for (int32_t i = 1; i <= tdep.size(); ++i)
    if (tdep[i]) return true;
  return false;
}

namespace {

// The equation list of the problem behind a handle, or null.
const EquationList* equations_of(ProblemHandle handle) {
  if (!handle || !*handle || !(*handle)->formulas) return nullptr;
  return (*handle)->formulas->equations;
}

// The range is tested before at(), so number 0 or one past the end counts as not nonlinear instead
// of trapping.
bool equation_nonlinear(const EquationList* list, int e) {
  return list && e >= 1 && e <= list->count() && list->at(e)->nonlinear;
}

// Sorted together by variable number (a stable order among equal ones).
void sort_pairs(NVector& vars, NVector& eqs) {
  // Sorting pairs keeps each equation with its variable. Variables 3, 1, 3 with equations 7, 8, 9
  // become 1, 3, 3 with 8, 7, 9. The pairs count from 0, the vectors from 1.
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  for (int i = 1; i <= vars.size(); ++i) pairs.emplace_back(vars[i], eqs[i]);
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (int i = 1; i <= vars.size(); ++i) {
    vars[i] = pairs[i - 1].first;
    eqs[i] = pairs[i - 1].second;
  }
}

}  // namespace

bool EquationGroup::get_sets(NVector& vars, NVector& eqs, bool& nonlinear) const {
  const PDEData* pd = problem ? *problem : nullptr;
  nonlinear = pd && pd->nonlinear;
  // Earlier contents of the output vectors are discarded. A variable entered twice in the group is
  // kept twice, unlike in union_sets.
  vars.resize(0, 0);
  eqs.resize(0, 0);
  const EquationList* list = equations_of(problem);
  for (int i = 1; i <= do_vars.size(); ++i) {
    vars.push(do_vars[i]);
    eqs.push(do_eqs[i]);
    if (equation_nonlinear(list, do_eqs[i])) nonlinear = true;
  }
  sort_pairs(vars, eqs);
  return vars.size() > 0;
}

// The order of the numbers in groups decides which group is first. Numbers outside 1..count are
// skipped, and when no group qualifies the three outputs are left untouched.
bool EquationGroupList::first_group_sets(NVector& vars, NVector& eqs, bool& nonlinear,
                                         const NVector& groups) {
  for (int i = 1; i <= groups.size(); ++i) {
    int g = groups[i];
    if (g >= 1 && g <= count_ && groups_[g].type == 4) return groups_[g].get_sets(vars, eqs, nonlinear);
  }
  return false;
}

int32_t EquationGroupList::union_sets(NVector& vars, NVector& eqs, bool& nonlinear,
                                      const NVector& groups) {
  vars.resize(0, 0);
  eqs.resize(0, 0);
  nonlinear = false;
  const EquationList* list = equations_of(problem_);
  for (int i = 1; i <= groups.size(); ++i) {
    int g = groups[i];
    if (g < 1 || g > count_) continue;
    const EquationGroup& group = groups_[g];
    for (int k = 1; k <= group.do_vars.size(); ++k) {
      uint16_t v = group.do_vars[k], e = group.do_eqs[k];
      // vars and eqs are filled in step, so the position of a variable is also that of its
      // equation. If one group holds (2,5) and (1,4) and a later one (2,9), the lists become 2, 1
      // and 9, 4, then 1, 2 and 4, 9 after sorting.
      int at = vars.find(v);
      if (at > 0) {
        eqs[at] = e;
      } else {
        vars.push(v);
        eqs.push(e);
      }
    }
  }
  // Tested after merging, so an equation replaced by a later group has no influence on the flag.
  for (int i = 1; i <= eqs.size(); ++i)
    if (equation_nonlinear(list, eqs[i])) nonlinear = true;
  sort_pairs(vars, eqs);
  return vars.size();
}

void EquationGroupList::init(ProblemHandle handle) {
  problem_ = handle;
  // Every slot is emptied, not just those in use, because add_group sets only the type and problem
  // and relies on the name and lists being empty.
  for (int i = 1; i <= kGroups; ++i) {
    EquationGroup& g = groups_[i];
    g.type = 0;
    g.name.release();
    g.do_vars.release();
    g.do_eqs.release();
    g.tdep.release();
    g.problem = handle;
  }
  count_ = 0;
}

int32_t EquationGroupList::add_group(int32_t type) {
  if (count_ >= kGroups) return 0;
  EquationGroup& g = groups_[++count_];
  g.type = type;
  g.problem = problem_;
  return count_;
}

EquationGroup* EquationGroupList::group(int32_t number) {
  if (number < 1 || number > count_) {
    char text[80];
    std::snprintf(text, sizeof text, "Equation group %d of %d", number, count_);
    TRAP(text);
  }
  return &groups_[number];
}

// The part types TreeVector and TreeVector2 get no creator, only a deleter, which releases the
// contents before the vector itself.
void register_equation_records() {
  // Tree lists the records own (initial values and rates).
  register_owned_part<TreeVector>("TreeVector", nullptr, [](TreeVector* v) {
    v->release(true);
    delete v;
  });
  // The boundary-condition records' per-region Jacobian lists.
  register_owned_part<TreeVector2>("TreeVector2", nullptr, [](TreeVector2* v) {
    v->release(true);
    delete v;
  });
  register_owned_part<EquationList>(
      "EquationList", [](ProblemHandle h) { return new EquationList(h); },
      [](EquationList* l) { delete l; });
  register_owned_part<EquationGroupList>(
      "EquationGroupList", [](ProblemHandle h) { return new EquationGroupList(h); },
      [](EquationGroupList* l) { delete l; });
}
