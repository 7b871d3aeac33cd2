// Metric: the coordinate system of a problem. It holds the system a
// COORDINATES section chose (dimension, family, system code, axis), the
// scale factors as expression trees with their products, the volume
// weight and the derivatives of the unit vectors; it enters the coordinate
// names, their derivative operators and the component operators into the
// script's symbol table, and converts points to and from Cartesian form.
//
// Order of use: init with the problem; select_system when COORDINATES is
// read; install_names once, when the first section that needs the
// coordinates begins (it also builds the metric trees); install_time_names
// when a time name is needed. The record belongs to the problem's job
// thread.
//
// Trees: one tree may be held by several fields (a shared constant 1, for
// example); users copy a metric tree before changing or embedding it. The
// record frees each of its trees once when it is destroyed.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/points.h"

class BStringVector;
class PDEData;
class SymTable;
class Tree;

class Metric {
 public:
  Metric() = default;
  ~Metric();
  Metric(const Metric&) = delete;
  Metric& operator=(const Metric&) = delete;

  // Every field zero or empty; problem stored.
  void init(PDEData* owner);
  // Chooses the system named name (exact, upper case) and returns its
  // dimension; 0 (dimension 0) for an unknown name. Sets the default names
  // first: 1 "X", 2 "Y", 3 "Z", 4 "R", 5 "PHI", 6 "T".
  int select_system(const char* name, const BStringVector& script_names);
  void cartesian(const BStringVector& script_names);
  void cylinder(int axis_number, const BStringVector& script_names);
  void sphere(const BStringVector& script_names);
  // Enters the coordinate names and the derivative and component operators
  // into symbols (scope 1 of the problem); given is the number of names the
  // script gave. Chooses CARTESIAN2 when no system was chosen. Conflicts
  // are reported by the symbol table.
  void install_names(SymTable& symbols, int given, BStringVector& names);
  // Once per problem: name slot 6 as coordinate 6, and "D" + that name as
  // the time derivative unless the name is exactly "T".
  void install_time_names(SymTable& symbols, BStringVector& names);
  // unit_derivs and varies from h1-h3 (each vector simplified).
  void build_metric_trees(BStringVector& names);
  // out = prefix, the names of slots a, b, c while non-zero, then slot d of
  // extra when d is non-zero.
  static void deriv_name(char* out, int size, const char* prefix, int a, int b, int c, int d,
                         const BStringVector& names, const BStringVector* extra);
  DPoint3 from_cartesian(const DPoint3& point) const;
  DPoint3 to_cartesian(const DPoint3& point) const;

  PDEData* problem = nullptr;  // the owning problem
  uint8_t names_done = 0;
  uint8_t time_names_done = 0;
  int32_t dimension = 0;
  int32_t family = 0;  // 1 Cartesian, 2 cylindrical, 3 spherical
  int32_t system = 0;  // 1-11
  int32_t axis = 0;    // cylindrical: 1 X, 2 Y
  Tree* h1 = nullptr;
  Tree* h2 = nullptr;
  Tree* h3 = nullptr;
  Tree* h12 = nullptr;
  Tree* h13 = nullptr;
  Tree* h23 = nullptr;
  Tree* jacobian = nullptr;
  Tree* weight = nullptr;
  Tree* unit_derivs[4][4] = {};  // [i][j], 1-based: d(unit vector i)/d(coordinate j)
  uint8_t varies[4] = {};        // [j], 1-based

 private:
  void set_metric_trees(BStringVector& names);
  Tree* keep(Tree* t);
  void free_trees();
  std::vector<Tree*> owned_;  // each tree the fields hold, once
};
