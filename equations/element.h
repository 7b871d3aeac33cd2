// Element: the finite element the engine is working on: one cell of a mesh,
// bound to the mesh's bases, with the global numbers of its nodes, sides,
// legs, neighbours and coefficients, its geometry coefficients and the
// coefficient slices of the fields evaluated on it.
//
// Order of calls: construct; bind_mesh (the mesh does so in set_cell_type and
// load_element); the mesh's load_element fills the index lists and calls
// load_geometry and straight_measure; then geometry (cell_area, centroid,
// local_to_global, contains_point), slices and power-basis conversion. The
// element owns its vectors and its locator, not its mesh or bases. One thread
// at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "containers/dcomplex_vector.h"
#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "containers/object_vectors.h"
#include "containers/points.h"
#include "containers/point_vectors.h"
#include "solvers/basis.h"
#include "solvers/locator.h"
#include "solvers/quad_rule.h"

class CoreMesh;

class Element {
 public:
  uint8_t CURVED = 0;
  uint8_t centroid_valid = 0;
  uint8_t bound = 0;
  BasisRecord* basis = nullptr;
  BasisRecord* egbasis = nullptr;
  BasisRecord* linear_basis = nullptr;
  CoreMesh* mesh = nullptr;
  Locator locator;
  uint8_t NCOF = 0;
  uint8_t XDOF = 0;
  uint8_t NDIM = 0;
  uint8_t nbulge = 0;
  int32_t REGION = 0;
  int32_t CELL = 0;
  // The data-model field `centroid`; the name is taken by the method.
  DPoint3 centroid_xyz{0, 0, 0};
  LVector enabor;
  LVector enodix;
  LVector esidix;
  LVector elegix;
  LVector ecofix;
  DPoint3Vector pos;
  DPoint3Vector bulge;
  DVector xslice, yslice, zslice;
  double SAREA = 0;
  double area = 0;
  char AXIAL = 0;
  DVector gvals;
  DMatrix newton_matrix;
  // Orientation factors of the cubic side and leg functions (1-based, six);
  // +C until a computational mesh sets their signs.
  DVector orient;
  DVector2 CSLICES;
  const void* cslices_source = nullptr;
  DVector tslice;
  const DVector* tslice_source = nullptr;
  DVector rhs;
  DVector pb_solution;

  Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  ~Element();

  // Binds to a mesh (its bases, dimension and axis); returns AXIAL.
  char bind_mesh(CoreMesh* m);
  // Vertex positions and bulges of the loaded cell into pos, bulge and the
  // geometry slices; called by the mesh's load_element.
  void load_geometry();
  double straight_measure();
  // Length, area or volume by the geometry basis; hint 3 asks for the
  // unsigned area of a straight triangle in space.
  double cell_area(int hint);
  const DPoint3& centroid();
  void local_to_global(DPoint3& point, const double* local);
  bool contains_point(const DPoint3& point, double tolerance);

  // ---- slices (all through ecofix) ----
  void load_tslice(const DVector& global, int n);
  void cache_tslice(const DVector& global, int n);
  void store_tslice(DVector& global, int n) const;
  // One slice per variable vector; counts[v] is variable v's active count.
  void load_var_slices(const DVector2& set, const BVector& counts);
  void load_var_slices_v(const DVectorV& vectors, const BVector& counts);
  void cache_var_slices(const DVector2& set, const BVector& counts);
  void cache_var_slices_v(const DVectorV& vectors, const BVector& counts);
  void store_var_slices(DVector2& set, const BVector& counts) const;
  void gather_cslice(DVector& target, const DVector& global) const;
  void gather_complex_cslice(DVector& target, const DComplexVector& global, int part) const;
  void clear_slices(DVector2& slices, int n) const;
  void gather_slices(DVector2& slices, const DVector2& vectors) const;
  void gather_slices_v(DVector2& slices, const DVectorV& vectors) const;

  // ---- power-basis conversion ----
  // A singular conversion matrix raises "Power basis conversion matrix is
  // singular" (category 1).
  void power_basis_slices(const DVector2& values, const LVector& dofs);
  void power_basis_subset(const DVector& values, const LVector& dofs);
  DVector& power_basis_slice(const DVector& values);

  void print(FILE* f, const char* label, bool with_slices) const;

 private:
  // What a conversion matrix depends on: the basis, the listed dofs (bit
  // i-1 for dof i of a rising list) and the edge factors, as bits.
  struct ConversionKey {
    const BasisRecord* basis = nullptr;
    uint32_t dofs = 0;
    bool oriented = false;
    uint64_t orient[6] = {0, 0, 0, 0, 0, 0};
    bool operator==(const ConversionKey&) const = default;
  };
  struct ConversionKeyHash {
    size_t operator()(const ConversionKey& k) const;
  };
  // One conversion matrix, factored: the values of all NCOF functions at
  // the nodal points of the listed dofs, and the LU of the listed columns.
  struct Conversion {
    LVector list;
    DVector2 values;
    DMatrix lu;
    LVector pivots;
  };

  void node_values(int dof, DVector& out);
  void build_conversion(Conversion& c);
  // The factored conversion of the listed dofs (all NCOF when dofs is
  // null) under the cell's basis and edge factors. Each distinct matrix is
  // built and factored once and kept: a mesh's cells repeat a small set.
  const Conversion& prepare_conversion(const LVector* dofs);

  std::unordered_map<ConversionKey, std::unique_ptr<Conversion>, ConversionKeyHash> pb_table;
  int64_t pb_stored = 0;  // doubles held by pb_table
  ConversionKey pb_last_key;
  const Conversion* pb_last = nullptr;
  // A list that is not rising, or too long for the mask, is built here
  // each time.
  Conversion pb_scratch;
};

// Counted array of owned elements (slot 0 unused).
class ElementVector {
 public:
  int32_t length = 0;
  int32_t capacity = 0;
  Element** slots = nullptr;

  ElementVector() = default;
  ElementVector(const ElementVector&) = delete;
  ElementVector& operator=(const ElementVector&) = delete;
  ~ElementVector() { release(); }
  void resize(int32_t length_, int32_t capacity_);
  void release();
  Element* operator[](int32_t i) const { return slots[i]; }
};

// The program-wide default rules: row 0 by basis id (11 x 11 rules), built
// once on the first call of either function, from any thread; read-only
// after that.
void build_quadrature_tables();
QuadRule& quadrature_table(int row, int id);

// The descriptor and basis listings.
void print_dof_descriptor(FILE* f, uint16_t d);
void print_basis(FILE* f, const char* label, const BasisRecord* b);
