// The eleven element bases: their records, degree-of-freedom descriptors,
// nodal and mirrored tables of local coordinates, the reference-point tables,
// and the evaluation of every basis function with its local derivatives of
// order one to three.
//
// Local coordinates are four barycentric values L1..L4 (those beyond Dim + 1
// are 0); derivatives are taken with respect to the independent p, q, r
// (L1, L2, L3), the last coordinate being 1 minus the others.
//
// Order of calls: build_basis_tables once at start-up, before any job thread;
// the records and tables are read-only afterwards; free_basis_tables at exit.
// Evaluation writes only into the caller's vectors. Failures are internal
// errors (category 1): "ILLEGAL BASIS ID=%d", "Basis Table mismatch",
// "ILLEGAL BASIS SELECTOR.".
#pragma once

#include <cstdint>
#include <vector>
#include <cstdio>

#include "containers/dmatrix.h"
#include "containers/dvector.h"

enum BasisId : uint32_t {
  kNoBasis = 0,
  kLine2 = 1,
  kLine3 = 2,
  kLine4 = 3,
  kTri3 = 4,
  kTri6 = 5,
  kTri9 = 6,
  kTri10 = 7,
  kTet4 = 8,
  kTet10 = 9,
  kTet20 = 10,
};
inline constexpr int kBasisCount = 11;

// The cubic edge factor of line4, and the magnitude of every cubic edge
// factor: 1/0.096222, not 6 sqrt 3.
inline constexpr double kEdgeFactor = 10.392633701232565;

// Dof descriptor fields.
inline int dof_kind(uint16_t d) {
  return d & 7;
}
inline int dof_entity(uint16_t d) {
  return (d >> 3) & 7;
}
inline int dof_slot(uint16_t d) {
  return (d >> 6) & 3;
}
inline int dof_order(uint16_t d) {
  return (d >> 8) & 3;
}
inline bool dof_oriented(uint16_t d) {
  return (d & 0x400) != 0;
}
inline constexpr int kDofNode = 1, kDofSide = 2, kDofLeg = 3, kDofCell = 4;

// One local-coordinate record: L1..L4 and a fifth value that stays 0.
struct BasisPoint {
  double L[5];
};

// 1-based table of local-coordinate records.
class BasisTable {
 public:
  int32_t count = 0;
  int32_t capacity = 0;
  BasisPoint* records = nullptr;

  BasisTable() = default;
  BasisTable(int32_t count_, int32_t capacity_);
  BasisTable(const BasisTable&) = delete;
  BasisTable& operator=(const BasisTable&) = delete;
  ~BasisTable();
  // New zeroed storage when count exceeds the capacity (contents dropped).
  void grow(int32_t count_);
  void release();
  BasisPoint& operator[](int32_t i) { return records[i]; }
  const BasisPoint& operator[](int32_t i) const { return records[i]; }
};

struct BasisRecord {
  uint32_t id;
  uint8_t Dim, Ord, Nlin, Ndof, Nodec, Sidec, Legc, Cellc;
  const uint16_t* descriptors;  // Ndof codes, then 0
  const char* name;
  BasisTable* nodal;     // built at start-up
  BasisTable* mirrored;  // built at start-up
};

// Record of an id 0..10 (null for any other id).
BasisRecord* basis_record(uint32_t id);
// The basis of a dimension (0..3) and order (0..3); no_basis for 0 in either.
BasisRecord* basis_for(int dim, int order);
// line2, tri3, tet4 (dim 1..3; null otherwise); line3, tri6, tet10.
BasisRecord* linear_basis_of(int dim);
BasisRecord* quadratic_basis_of(int dim);

void build_basis_tables();
void free_basis_tables();

// Reference-point tables (1-based; records of five doubles).
extern BasisPoint vertex_points[5];
extern BasisPoint tri_side_midpoints[4];
extern BasisPoint tet_leg_midpoints[7];
extern BasisPoint tet_face_centroids[5];
extern BasisPoint centroid_coords[4];  // by dimension 1..3
extern const BasisPoint start_point_1d;

// ---- evaluation at four local coordinates ----
// factors: the six cubic edge factors c1..c6 (1-based array of 7), or null
// for all +C. Outputs are sized to Ndof (first derivatives: Dim x Ndof).
void basis_values_at(DVector& out, const BasisRecord* b, const double* L, const double* factors);
// The basis values and local derivatives at one point, kept for reuse: a
// quadrature point keeps its coordinates from cell to cell, so the terms of
// the basis functions are split there by the edge factor they take, once,
// and each cell only combines them with its own edge orientations (nothing
// at all while those are the ones of the last combination).
struct BasisSplit {
  const BasisRecord* basis = nullptr;
  double L[4] = {0, 0, 0, 0};
  // For function i (0-based), local derivative a (0 the value, 1..Dim) and
  // edge e (0 none, 1..6): the sum of its terms that take that edge's
  // factor, at terms[(i*(Dim+1)+a)*7+e].
  std::vector<double> terms;
  uint8_t edges = 0;      // bit e: some term takes edge e's factor
  bool combined = false;  // the outputs hold this split, combined with:
  double factors[7] = {0, 0, 0, 0, 0, 0, 0};
  // values and local as basis_values_at and basis_local_derivatives_at
  // give them. The caller clears `combined` when it reshapes the outputs.
  void evaluate(DVector& values, DMatrix& local, const BasisRecord* b, const double* at,
                const double* edge_factors);
};
void basis_local_derivatives_at(DMatrix& out, const BasisRecord* b, const double* L,
                                const double* factors);
// Second derivatives: pp (1-D); pp, pq, qq (2-D); pp, pq, pr, qq, qr, rr (3-D).
// Third: ppp (1-D); ppp, ppq, pqq, qqq (2-D); the ten sorted triples in 3-D.
// out points at dim-dependent count vectors; the basis must be of dimension
// dim or no_basis, else "ILLEGAL BASIS ID=%d".
void basis_second_local_at(DVector* const* out, int dim, const BasisRecord* b, const double* L,
                           const double* factors);
void basis_third_local_at(DVector* const* out, int dim, const BasisRecord* b, const double* L,
                          const double* factors);
// Any local derivative of one function: axes a1..a3 in 1..3 (0 none).
double basis_function_derivative(const BasisRecord* b, int dof, const double* L,
                                 const double* factors, int a1, int a2, int a3);

// One function's value; dof numbered as in the largest basis of the same
// dimension (line4, tri10, tet20); beyond it 0; no_basis gives 1.
double basis_function_value(const BasisRecord* b, int dof, const double* L);

// Derivative selectors: code from up to three axes; returns the order.
int pack_derivative_selector(int a, int b, int c, int* code);
const char* derivative_name(int code);

double coords_distance(const BasisRecord* b, const double* x, const double* y);
double coords_distance2(const BasisRecord* b, const double* x, const double* y);
