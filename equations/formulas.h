// Formulas: the equation analysis of one problem. It holds what the parser
// fills (parameter table, equations, initial values, boundary conditions,
// fit and integral records, REPEAT stack) and the problem's long-lived
// expression analyser. The analysis itself (analyze_eq and the parameter
// locking) comes with the equation-analysis subsystem.
//
// Created by the PDEData constructor with the problem handle and deleted by
// its destructor. Members whose types are not part of these records are
// owned pointers made and destroyed through the functions their owners
// register (control/owned_part.h); a member stays null while its owner has
// registered no create function.
#pragma once

#include <cstdint>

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
};
