// Equation records: Equation (one equation of the script with the formulas
// its analysis builds), EquationList (owns the records of a problem, inside
// Formulas), EquationGroup (one equation set: the variables solved together
// with their equations) and EquationGroupList (the ten sets of a problem,
// inside PDEData).
//
// The parser fills them (new_equation, set_tree, add_group, add); the
// equation analysis fills the formula lists; the solvers read the sets.
// All on the job thread; assembly workers only read after the analysis.
#pragma once

#include <cstdint>

#include "base/bstring.h"
#include "containers/bit_vector.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "control/pde_data_fwd.h"
#include "expr/tree_vector.h"

class Tree;

class Equation {
 public:
  Equation(ProblemHandle problem, int32_t number, int32_t kind);
  // Frees the definition and every formula list.
  ~Equation();
  Equation(const Equation&) = delete;

  // After the analysis of a global equation or constraint: the regions,
  // faces and edges its integrals run over, from the definition (through
  // parameter definitions; a staged parameter at the current stage).
  void flag_regions();
  // While Jacobians are formed: the first IF whose condition depends on a
  // variable (marked for the evaluator), else the first unit step of a
  // variable, is reported once per equation to the run log and the debug
  // file; with REPORT_DISCONTINUITIES the user may stop (a script error at
  // the tree). True when such a conditional exists. `what` names the
  // Jacobian ("the Jacobian Matrix", "the Time Jacobian"). Defined with the
  // equation analysis (equation_checks.cpp).
  bool block_conditionals(Tree* tree, const char* what);
  Equation& operator=(const Equation&) = delete;

  ProblemHandle problem = nullptr;
  int32_t number = 0;
  int32_t variable = 0;
  int32_t group = 0;
  BString label;
  int32_t kind = 0;  // 1 field, 2 global, 3 constraint
  uint8_t nonlinear = 0;
  uint8_t time_dependent = 0;
  uint8_t point_equation = 0;
  uint8_t upwind_active = 0;
  uint8_t zero_diagonal = 0;
  uint8_t zero_time_diagonal = 0;
  uint8_t conditional_warned = 0;
  // Set once by the residual's sign pass: 0 until known, then +1 or -1.
  double sign = 0;
  Tree* definition = nullptr;  // owned
  Tree* global_time_galerkin = nullptr;
  Tree* global_residual = nullptr;
  TreeVector global_jacobian;
  TreeVector global_time_jacobian;
  TreeVector steady_trees;
  TreeVector source_integrals;
  TreeVector volume_galerkin;
  TreeVector surface_galerkin;
  TreeVector time_galerkin;
  TreeVector moving_mesh_term;
  TreeVector diffusion_vector;
  TreeVector flow_vector;
  TreeVector2 volume_jacobian;
  TreeVector2 surface_jacobian;
  TreeVector2 time_jacobian;
  TreeVector2 moving_mesh_jacobian;
  TreeVector2 moving_mesh_time_jacobian;
  NVector parameters_used;
  NVector coupled_variables;
  NVector time_coupled_variables;
  LVector steady_sizes, source_sizes, volume_sizes, surface_sizes;
  LVector2 volume_jacobian_sizes, surface_jacobian_sizes;
  BitVector flag_vregions;  // named "flag_vregions" and so on
  BitVector flag_sregions;
  BitVector flag_faces;
  BitVector flag_edges;
};

class EquationList {
 public:
  explicit EquationList(ProblemHandle problem) : problem_(problem) {}
  ~EquationList() { release(); }
  EquationList(const EquationList&) = delete;
  EquationList& operator=(const EquationList&) = delete;

  // Appends a new empty equation of the kind; returns its number.
  int32_t new_equation(int32_t kind);
  // Frees the old definition of equation number and stores tree.
  void set_tree(int32_t number, Tree* tree);
  // Equation number (1..count); TRAP outside.
  Equation* at(int32_t number) const;
  int32_t count() const { return count_; }
  // Deletes every record.
  void release();

 private:
  ProblemHandle problem_;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
  Equation** records_ = nullptr;  // 1-based
};

class EquationGroup {
 public:
  EquationGroup() = default;
  EquationGroup(const EquationGroup&) = delete;
  EquationGroup& operator=(const EquationGroup&) = delete;

  // Appends one (variable, equation, time mark) entry.
  void add(int32_t variable, int32_t equation, uint8_t mark);
  int32_t size() const { return do_vars.size(); }
  // The OR of the entries' time marks.
  bool time_dependent() const;
  // DoVars and DoEqs into vars and eqs, sorted together by variable;
  // nonlinear is the problem's NONLINEAR selector, or true when a listed
  // equation is nonlinear. False for an empty group.
  bool get_sets(NVector& vars, NVector& eqs, bool& nonlinear) const;

  int32_t type = 0;  // 1 EQUATIONS, 2 THEN, 4 FINALLY, 8 INITIAL EQUATIONS
  BString name;
  NVector do_vars{"DoVars"};
  NVector do_eqs{"DoEqs"};
  BVector tdep{"Tdep"};
  ProblemHandle problem = nullptr;
};

class EquationGroupList {
 public:
  static constexpr int kGroups = 10;

  explicit EquationGroupList(ProblemHandle problem) { init(problem); }
  EquationGroupList(const EquationGroupList&) = delete;
  EquationGroupList& operator=(const EquationGroupList&) = delete;

  // Binds the list to its problem and empties it.
  void init(ProblemHandle problem);
  // Takes the next group with the type; its number, or 0 when all ten are
  // in use.
  int32_t add_group(int32_t type);
  // Group number (1..count); TRAP outside.
  EquationGroup* group(int32_t number);
  int32_t count() const { return count_; }
  // get_sets of the first listed group of type 4 (final); false when none.
  bool first_group_sets(NVector& vars, NVector& eqs, bool& nonlinear, const NVector& groups);
  // Every (variable, equation) pair of the listed groups, a variable listed
  // once with the equation of the later group, sorted by variable; nonlinear
  // is the OR of the equations' flags. The number of variables.
  int32_t union_sets(NVector& vars, NVector& eqs, bool& nonlinear, const NVector& groups);

 private:
  int32_t count_ = 0;
  EquationGroup groups_[kGroups + 1];  // 1-based
  ProblemHandle problem_ = nullptr;
};

// Registers how Formulas creates its equation list and PDEData its group
// list. Call once at start-up.
void register_equation_records();
