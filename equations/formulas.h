// Formulas: the equation analysis of one problem. It holds what the parser
// fills (parameter table, equations, initial values, boundary conditions,
// fit and integral records, REPEAT stack) and the problem's long-lived
// expression analyser. analyze_eq turns them into evaluable formulas on the
// job thread (formulas_analysis.cpp and the themed files beside it, in the
// kx_equations_analysis target; callable from that target and above).
//
// Created by the PDEData constructor with the problem handle and deleted by
// its destructor. Members whose types are not part of these records are
// owned pointers made and destroyed through the functions their owners
// register (control/owned_part.h); a member stays null while its owner has
// registered no create function.
#pragma once

#include <cstdint>
#include <cstdio>

#include "control/pde_data_fwd.h"
#include "equations/bc_table.h"

class Tree;
class TreeVector;
class TreeVector2;
class Parameter;
class EquationList;
class FitList;
class RepeatStack;
class Modifier;
class Equation;
class ParameterRecord;
class NVector;
struct FitSystem;
class LVector;

class Formulas {
 public:
  // Empty table and lists; creates the parameter table, equation list, fit
  // list, REPEAT stack and the analyser (region 0, stage 0) through their
  // registered functions; records the problem's thread slot.
  explicit Formulas(ProblemHandle problem);
  Formulas(const Formulas&) = delete;
  Formulas& operator=(const Formulas&) = delete;
  ~Formulas() { destruct(); }

  // Deletes the analyser, then releases the loop records, the fit list, the
  // boundary-condition table, the initial-value lists and initial
  // eigenvalue tree, the equation list and the parameter table. Safe to call
  // twice.
  void destruct();

  // Stores tree as the initial value of variable (or, with is_rate, its
  // initial time derivative, kept apart), freeing a tree stored there
  // before; a rate also marks the variable record.
  void define_initial_value(int32_t variable, Tree* tree, bool is_rate);

  // ---- the analysis (kx_equations_analysis; job thread only) ----
  // The fixed sequence of analysis steps: parameter order and locking,
  // field equations, boundary conditions, the listings and the unused
  // parameters. True; failures are RTExceptions (script errors at the
  // offending tree, internal errors).
  bool analyze_eq();
  // Fixes every parameter definition per region (arrays and matrices
  // element by element) in dependency order.
  void lock_params();
  void lock_array_param(ParameterRecord& record);
  void lock_matrix_param(ParameterRecord& record);
  // A new fixed tree of a parameter definition at the analyser's region
  // (tree is copied, not taken).
  Tree* expand_param(int32_t parameter, const Tree* tree);
  // Whether tree (simplified in place) is constant; its value in value.
  bool if_constant(Tree*& tree, double& value);
  // Marks the equation nonlinear; reason is a label that is not kept.
  void set_nonlinear(Equation& equation, const char* reason);
  // Marks every equation of variable nonlinear.
  void set_nonlinear(int32_t variable);

  // Weak forms of the field equations (formulas_equations.cpp).
  void build_equations();
  void field_equation(Equation& equation, Tree* steady, int32_t region);
  // The weak form of tree (taken): volume and surface trees, the upwind
  // tree (null), and copies of the zero-, first- and second-order parts
  // (null when empty). The spatial order.
  int build_galerkins(Tree* tree, Tree*& volume, Tree*& surface, Tree*& upwind, Tree*& zero,
                      Tree*& first, Tree*& second, Modifier& analyser);
  void build_upwind(Equation& equation, Tree* zero, Tree* first, Tree* second, int32_t region);
  void build_timedep(Equation& equation, Tree* time, int32_t region);
  void lagrangianize(Equation& equation, const Tree* time, int32_t region);
  Tree* find_time_derivatives(Tree* tree);
  Tree* mesh_advection(const Tree* node);

  // Boundary-condition formulas (formulas_bcs.cpp).
  void build_bcs();

  // Global equations and constraints (formulas_globals.cpp). Per global
  // equation: global_residual and global_time_galerkin, global_jacobian and
  // global_time_jacobian [global] (one set for every region), and
  // volume_jacobian [region][field variable], the derivatives inside
  // integrals kept as integral nodes; per constraint volume_jacobian
  // [region][variable]. listing: the DEBUG FORMULAS lines.
  void build_globals(bool listing);
  // The time part of a global equation (taken): its time Galerkin and its
  // time Jacobians by global.
  void global_timedep(Equation& equation, Tree* time, int32_t global, bool listing);
  void build_constraints(bool listing);

  // Initial values (formulas_init.cpp): results[variable][region] from
  // sources[variable] (field variables, then globals; a missing one is the
  // zero constant), made when null and sized to the variables and regions;
  // the fit records they use, with what those depend on, join fit_list.
  void build_init(TreeVector*& sources, TreeVector2*& results, NVector& fit_list);

  // Plot formulas, movable points and the fit formulas' common
  // subexpressions (formulas_plots.cpp). build_plots fills each plot's
  // exprlists [item][region] with nodecounts, paramset, regionalparams,
  // fits and reportforms, and places its movable AT points.
  void build_plots();
  void cse_fits();
  // Movable point parameters on the mesh node at their joint.
  void tag_movable_points();
  // AT points marked movable (node number positive): the node number
  // becomes the last mesh node at the point's joint, 0 when none.
  void tag_movable_atpoints(const TreeVector& points, LVector& nodes);

  // R and PHI derivatives of the 3-D cylindrical systems rewritten into
  // Cartesian ones (formulas_axial.cpp); the number of nodes rewritten.
  int axialize_deriv(Tree*& tree);

  // Listings to the job's debug file (formulas_listings.cpp).
  void print_formula(FILE* file, const Tree* tree);
  void dbeqn(int32_t variable, int32_t region, int32_t second, const Tree* tree,
             const char* caption);
  void summarize_equations(FILE* file);
  void summarize_bcs(FILE* file);
  void summarize_plots(FILE* file);
  void summarize_fits(FILE* file);
  // The "==UNUSED==" list of parameters no analysed formula used.
  void list_unused(FILE* file);

  ProblemHandle problem = nullptr;
  int16_t thread_index = -1;
  Parameter* parameters = nullptr;
  EquationList* equations = nullptr;
  TreeVector* initial_values = nullptr;   // by variable
  TreeVector* initial_rates = nullptr;    // by variable
  Tree* initial_lambda = nullptr;         // owned; LAMBDA = expression
  TreeVector2* initial_value_formulas = nullptr;  // [variable][region]
  TreeVector2* initial_rate_formulas = nullptr;   // [variable][region]
  BCTable bcs;
  FitList* fits = nullptr;
  RepeatStack* loops = nullptr;
  Modifier* analyser = nullptr;
  // The problem's fit system (Fit::fit_matrix_eval builds it, fit_eval
  // solves with it); owned, made on first use.
  FitSystem* fit_system = nullptr;
};

// Installs the analysis as the job's analysis stage (Control::do_analyze).
// Call once at start-up, before the control stages are installed.
void register_analysis_parts();
