#include "equations/equation.h"

#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/owned_part.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"

Equation::Equation(ProblemHandle handle, int32_t n, int32_t k)
    : problem(handle), number(n), kind(k) {
  flag_vregions.name = "flag_vregions";
  flag_sregions.name = "flag_sregions";
  flag_faces.name = "flag_faces";
  flag_edges.name = "flag_edges";
}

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

int32_t EquationList::new_equation(int32_t kind) {
  KX_TRACE("EquationList::new_equation");
  int32_t n = count_ + 1;
  if (n > capacity_) {
    int32_t grown = capacity_ + 8;
    Equation** records = new Equation*[grown + 1]();
    for (int32_t i = 1; i <= count_; ++i) records[i] = records_[i];
    delete[] records_;
    records_ = records;
    capacity_ = grown;
  }
  records_[n] = new Equation(problem_, n, kind);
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

void EquationGroupList::init(ProblemHandle handle) {
  problem_ = handle;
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

void register_equation_records() {
  // Tree lists the records own (initial values and rates).
  register_owned_part<TreeVector>("TreeVector", nullptr, [](TreeVector* v) {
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
