// Locator: the point evaluator bound to an Element. It holds one point of
// the element's cell as barycentric coordinates and as a global position,
// with what is derived there: the Jacobian of the geometry mapping and its
// inverse gradients, a side normal or a side or leg tangent, the values and
// local and global derivatives of the basis functions.
//
// Order of calls: bind_element (the element does it when it is bound to a
// mesh); place with set_local, set_local_and_point, to_centroid or localize;
// then evaluate. Values and gradients are computed on demand and stay valid
// until the next placing. Owned by its Element or LocatorVector; one thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/points.h"
#include "solvers/basis.h"

class Element;

class Locator {
 public:
  double L[4] = {0, 0, 0, 0};
  const double* edge_factors = nullptr;  // the element's orient (1-based)
  Element* element = nullptr;
  uint8_t side = 0;
  uint8_t leg = 0;
  // The two bytes next to side and leg: the local node index at which the
  // mesh placed the locator (CoreMesh::node_element), and a spare flag.
  uint8_t node_index = 0, flag_b = 0;
  uint8_t normal_valid = 0, tangent_valid = 0, normal_given = 0;
  uint8_t basis_evaluated = 0, gradients_evaluated = 0;
  // Set by localize when the newton refinement of a curved cell failed, or
  // the straight cell was degenerate (no coordinates could be formed).
  uint8_t localize_failed = 0;
  // The matching point on the far side of a contact boundary, in another
  // evaluator's element (not owned); set by the evaluator's partner links
  // and cleared by every placing.
  Locator* partner = nullptr;
  double x = 0, y = 0, z = 0;
  double nx = 0, ny = 0, nz = 0;
  double tx = 0, ty = 0, tz = 0;
  double radius = 0, angle = 0;
  double determinant = 0, measure = 0;
  double dxdL[3][4] = {};  // geometry derivatives: rows x, y, z
  double grad[4][3] = {};  // GradP, GradQ, GradR, GradS
  double norms[3] = {}, norms2[3] = {};
  DVector b{"b"}, bx{"bx"}, by{"by"}, bz{"bz"};
  DMatrix bprime{"bprime"};
  DVector xb{"xb"};
  DMatrix xbprime{"xbprime"};
  DVector bpp{"bpp"}, bpq{"bpq"}, bpr{"bpr"}, bqq{"bqq"}, bqr{"bqr"}, brr{"brr"};
  DVector third[10];
  DVector extra[3];

  Locator() = default;
  Locator(const Locator&) = delete;
  Locator& operator=(const Locator&) = delete;

  void bind_element(Element* e);
  void copy_coords(const Locator& other);

  void set_local(const double* coords);
  void set_local_and_point(const double* coords, const DPoint3& point);
  void to_centroid();
  // Barycentric coordinates of a global point in the loaded cell.
  void localize(const DPoint3& point);
  // localize, then the smallest coordinate plus the tolerance (into *value
  // when given); true when that is positive.
  bool inside_margin(const DPoint3& point, double tolerance, double* value = nullptr);
  // Newton refinement in a curved triangle or tetrahedron; true on success.
  bool refine_curved_2d(int iterations, double step_limit);
  bool refine_curved_3d(int iterations, double step_limit);

  // ---- geometry ----
  void jacobian(const BasisRecord* gb);
  void djacobian(DVector& dx, DVector& dy, DVector& dz);
  bool side_normal();
  bool side_tangent();
  void set_normal(const DPoint3& v);
  void set_normal_xyz(double a, double b_, double c);
  void set_tangent(const DPoint3& v);
  void set_tangent_xyz(double a, double b_, double c);

  // ---- basis ----
  void basis_values(DVector& out, const BasisRecord* basis);
  void basis_values(DVector& out, const double* coords, const BasisRecord* basis);
  void basis_local_derivatives(DMatrix& out, const BasisRecord* basis);
  void basis_second_local_1d(const BasisRecord* basis);
  void basis_second_local_2d(const BasisRecord* basis);
  void basis_second_local_3d(const BasisRecord* basis);
  void basis_third_local_1d(const BasisRecord* basis);
  void basis_third_local_2d(const BasisRecord* basis);
  void basis_third_local_3d(const BasisRecord* basis);
  void evaluate_basis();
  // b and bprime, xb and xbprime as last evaluated, for reuse at the same
  // point.
  BasisSplit basis_split, geometry_split;
  void basis_global_derivative(DVector& out, int count, const DMatrix& local, int axis);
  void basis_gradients();
  void basis_second_derivative(DVector& out, int selector);
  void basis_third_derivative(DVector& out);

  // ---- fields ----
  double interpolate(const DVector& coefficients);
  double interpolate_global(const DVector& global);
  double interpolate_entity(const DVector& coefficients, int order);
  DPoint2 interpolate_point2(const DPoint2* points);
  double geometry_dot(const DVector& a, const DVector& b_) const;
  double gather_dot(const DVector& cell_values, const DVector& global) const;
  double first_derivative(const DVector& coefficients, int axis);
  double second_derivative(const DVector& coefficients, int selector);
  double third_derivative(const DVector& coefficients, int selector);
  double derivative(int a, int b_, int c, const DVector& coefficients);
  void gradient(const DVector& coefficients, DPoint3& out);

  // ---- listings ----
  void print_coords(FILE* f, int dim, const char* prefix, const char* suffix) const;
  void print_gradients() const;
  void print(FILE* f, const char* title) const;
  // The element's listing, installed by the element workspace (which sits
  // above this target) when its first element is made.
  static void (*element_printer)(FILE*, const Element*);

 private:
  void clear_placement_flags();
  void place_point_from_geometry();
  void set_cylindrical();
  const BasisRecord* placing_basis() const;
  int dim() const;
  double combine_second(const DVector* const* pairs, int i, int s1, int s2) const;
  double combine_third(int i, int s1, int s2, int s3) const;
};

// Counted array of owned locators (1-based).
class LocatorVector {
 public:
  int32_t length = 0;
  int32_t capacity = 0;
  Locator** slots = nullptr;

  LocatorVector() = default;
  LocatorVector(const LocatorVector&) = delete;
  LocatorVector& operator=(const LocatorVector&) = delete;
  ~LocatorVector() { release(); }
  void resize(int32_t length_, int32_t capacity_);
  void release();
  Locator* operator[](int32_t i) const { return slots[i]; }
};
