/*
 * Evaluates polynomial basis functions of degree one to three on segments, triangles and
 * tetrahedra, with their derivatives, from tables of monomials in barycentric coordinates. A basis
 * id picks a function list through functions_of, and function_derivative sums the terms for the
 * directions asked, none meaning the plain value. BasisSplit::evaluate and the second-derivative
 * memo keep earlier work so that repeated calls at one point are cheaper. The static records are
 * shared; build_basis_tables must run before their nodal and mirrored tables are read, and
 * free_basis_tables drops them again. Function, node and direction numbers start at 1.
 */
#include "solvers/basis.h"

#include <cmath>
#include <cstring>

#include "base/rt_exception.h"

namespace {

constexpr double kThird = 1.0 / 3.0;
constexpr double kTwoThirds = 2.0 / 3.0;

// Each list closes with a 0 after as many codes as its basis has functions.
const uint16_t kLine2Dofs[] = {0x149, 0x151, 0};
const uint16_t kLine3Dofs[] = {0x149, 0x151, 0x24C, 0};
const uint16_t kLine4Dofs[] = {0x149, 0x151, 0x24C, 0x38C, 0};
const uint16_t kTri3Dofs[] = {0x149, 0x151, 0x159, 0};
const uint16_t kTri6Dofs[] = {0x149, 0x151, 0x159, 0x24A, 0x252, 0x25A, 0};
const uint16_t kTri9Dofs[] = {0x149, 0x151, 0x159, 0x24A, 0x252, 0x25A, 0x78A, 0x792, 0x79A, 0};
const uint16_t kTri10Dofs[] = {0x149, 0x151, 0x159, 0x24A, 0x252, 0x25A,
                               0x78A, 0x792, 0x79A, 0x34C, 0};
const uint16_t kTet4Dofs[] = {0x149, 0x151, 0x159, 0x161, 0};
const uint16_t kTet10Dofs[] = {0x149, 0x151, 0x159, 0x161, 0x24B, 0x253,
                               0x25B, 0x263, 0x26B, 0x273, 0};
const uint16_t kTet20Dofs[] = {0x149, 0x151, 0x159, 0x161, 0x24B, 0x253, 0x25B,
                               0x263, 0x26B, 0x273, 0x78B, 0x793, 0x79B, 0x7A3,
                               0x7AB, 0x7B3, 0x34A, 0x352, 0x35A, 0x362, 0};
const uint16_t kNoDofs[] = {0};

// Row k must carry id k, because lookups index this array by id and the build and free passes
// raise an error on a mismatch.
BasisRecord records[kBasisCount] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, kNoDofs, "no_basis", nullptr, nullptr},
    {1, 1, 1, 1, 2, 1, 0, 0, 0, kLine2Dofs, "line2", nullptr, nullptr},
    {2, 1, 2, 2, 3, 1, 0, 0, 1, kLine3Dofs, "line3", nullptr, nullptr},
    {3, 1, 3, 3, 4, 1, 0, 0, 2, kLine4Dofs, "line4", nullptr, nullptr},
    {4, 2, 1, 1, 3, 1, 0, 0, 0, kTri3Dofs, "tri3", nullptr, nullptr},
    {5, 2, 2, 4, 6, 1, 1, 0, 0, kTri6Dofs, "tri6", nullptr, nullptr},
    {6, 2, 3, 9, 9, 1, 2, 0, 0, kTri9Dofs, "tri9", nullptr, nullptr},
    {7, 2, 3, 9, 10, 1, 2, 0, 1, kTri10Dofs, "tri10", nullptr, nullptr},
    {8, 3, 1, 1, 4, 1, 0, 0, 0, kTet4Dofs, "tet4", nullptr, nullptr},
    {9, 3, 2, 8, 10, 1, 0, 1, 0, kTet10Dofs, "tet10", nullptr, nullptr},
    {10, 3, 3, 23, 20, 1, 1, 2, 0, kTet20Dofs, "tet20", nullptr, nullptr},
};

// A basis function is a sum of at most two monomials in the barycentric
// coordinates, each of at most three linear factors; a cubic edge monomial
// carries the factor of its edge.
struct Term {
  double coef;
  int8_t edge;  // 1..6: multiply by that edge factor; 0: none
  int8_t n;     // factor count
  // Only the first n are read; the rest are 0, which as a 1-based index would fall before the
  // array.
  int8_t k[3];  // 1-based coordinate indices
};
struct Function {
  int8_t nterms;
  Term t[2];
};

// A vertex function is L_a in every order, so it is still 0.5 at the middle of an edge: higher
// functions add to it rather than replace it, and a coefficient is not simply the value at a node.
constexpr Function lin(int a) {
  return {1, {{1.0, 0, 1, {int8_t(a), 0, 0}}, {}}};
}
// 4 scales the product to 1 at the edge midpoint: 4 * 0.5 * 0.5.
constexpr Function quad(int a, int b) {
  return {1, {{4.0, 0, 2, {int8_t(a), int8_t(b), 0}}, {}}};
}
// c La Lb (Lb - La) for the directed edge a -> b.
constexpr Function cubic_edge(int edge, double c, int a, int b) {
  // Expanded into La Lb Lb minus La La Lb so that each term stays a plain product. At La = 1/3, Lb
  // = 2/3 they give 4/27 - 2/27 = 2/27, and with the ends swapped -2/27, so reversing an edge
  // flips the sign.
  return {2,
          {{c, int8_t(edge), 3, {int8_t(a), int8_t(b), int8_t(b)}},
           {-c, int8_t(edge), 3, {int8_t(a), int8_t(a), int8_t(b)}}}};
}
constexpr Function bubble(int a, int b, int c) {
  return {1, {{27.0, 0, 3, {int8_t(a), int8_t(b), int8_t(c)}}, {}}};
}

// The functions of the largest basis of each dimension; smaller bases of the
// dimension use a prefix (tri9 the first nine of tri10).
const Function kLineFunctions[4] = {lin(1), lin(2), quad(1, 2), cubic_edge(0, kEdgeFactor, 1, 2)};
// Edges run 2-3, 3-1, 1-2 for both the quadratic and the cubic functions; kTriNodal, kTriMirrored
// and the edge numbers 1 to 3 follow the same order and must change with it.
const Function kTriFunctions[10] = {lin(1),
                                    lin(2),
                                    lin(3),
                                    quad(2, 3),
                                    quad(3, 1),
                                    quad(1, 2),
                                    cubic_edge(1, 1.0, 2, 3),
                                    cubic_edge(2, 1.0, 3, 1),
                                    cubic_edge(3, 1.0, 1, 2),
                                    bubble(1, 2, 3)};
// Positions matter: tet4 uses the first 4, tet10 the first 10. Edges 4 to 6 start at vertex 4,
// which fixes the sign of their cubics, and the closing bubbles sit on the faces opposite vertices
// 1, 2, 3 and 4 in turn.
const Function kTetFunctions[20] = {lin(1),
                                    lin(2),
                                    lin(3),
                                    lin(4),
                                    quad(2, 3),
                                    quad(3, 1),
                                    quad(1, 2),
                                    quad(4, 1),
                                    quad(4, 2),
                                    quad(4, 3),
                                    cubic_edge(1, 1.0, 2, 3),
                                    cubic_edge(2, 1.0, 3, 1),
                                    cubic_edge(3, 1.0, 1, 2),
                                    cubic_edge(4, 1.0, 4, 1),
                                    cubic_edge(5, 1.0, 4, 2),
                                    cubic_edge(6, 1.0, 4, 3),
                                    bubble(2, 3, 4),
                                    bubble(1, 3, 4),
                                    bubble(1, 2, 4),
                                    bubble(1, 2, 3)};

// The returned address also names the family: nodal_points_of and basis_function_value compare it
// to tell lines, triangles and tetrahedra apart. An id without functions gives null.
const Function* functions_of(uint32_t id) {
  switch (id) {
    case kLine2:
    case kLine3:
    case kLine4:
      return kLineFunctions;
    case kTri3:
    case kTri6:
    case kTri9:
    case kTri10:
      return kTriFunctions;
    case kTet4:
    case kTet10:
    case kTet20:
      return kTetFunctions;
    default:
      return nullptr;
  }
}

// factors is indexed by edge number 1..6; null puts kEdgeFactor on every edge.
double term_coef(const Term& t, const double* factors) {
  if (t.edge == 0) return t.coef;
  return t.coef * (factors ? factors[t.edge] : kEdgeFactor);
}

// d L_k / d x_a for the independent coordinate a (1..dim).
double dcoord(int k, int a, int dim) {
  if (k == a) return 1.0;
  // The last coordinate is 1 minus the others, so it falls as one of them grows: in a triangle d
  // L_3 / d x_1 = -1.
  if (k == dim + 1) return -1.0;
  return 0.0;
}

// Derivative of the factor product along dirs[0..N): every factor is
// linear, so each direction falls on a different factor. The direction
// count is a template argument so that the whole walk is inlined: the error
// estimate asks for the second derivatives of every basis function at
// every point it samples.
template <int N>
double product_derivative(const Term& t, const double* L, int dim, const int* dirs, unsigned used) {
  // Bit i of used marks factor i as already differentiated; the unmarked ones multiply up.
  if constexpr (N == 0) {
    double v = 1.0;
    for (int i = 0; i < t.n; ++i)
      if ((used & (1u << i)) == 0) v *= L[t.k[i] - 1];
    return v;
  } else {
    double s = 0.0;
    // A repeated factor counts once per occurrence, which yields the power rule. For L1 L2 L2
    // along direction 2 the first factor gives 0 and each L2 leaves L1 L2, in total 2 L1 L2. With
    // more directions than factors, none is left unmarked and the sum stays 0.
    for (int i = 0; i < t.n; ++i) {
      if (used & (1u << i)) continue;
      const double d = dcoord(t.k[i], dirs[0], dim);
      if (d == 0.0) continue;
      s += d * product_derivative<N - 1>(t, L, dim, dirs + 1, used | (1u << i));
    }
    return s;
  }
}

// Turns the run-time count into the template argument. dirs may be null when n is 0, since no
// direction is read then.
double product_derivative(const Term& t, const double* L, int dim, const int* dirs, int n,
                          unsigned used) {
  switch (n) {
    case 0:
      return product_derivative<0>(t, L, dim, dirs, used);
    case 1:
      return product_derivative<1>(t, L, dim, dirs, used);
    case 2:
      return product_derivative<2>(t, L, dim, dirs, used);
    case 3:
      return product_derivative<3>(t, L, dim, dirs, used);
    default:
      // More directions than a term has factors: nothing is left.
      return 0.0;
  }
}

double function_derivative(const Function& f, const double* L, const double* factors, int dim,
                           const int* dirs, int n) {
  double s = 0.0;
  for (int i = 0; i < f.nterms; ++i)
    s += term_coef(f.t[i], factors) * product_derivative(f.t[i], L, dim, dirs, n, 0u);
  return s;
}

// Entries are not cleared when the size already fits, so callers must write all n of them.
void size_vector(DVector& v, int32_t n) {
  if (v.size() != n) v.resize(n, n);
}

[[noreturn]] void illegal_basis(uint32_t id) {
  char text[64];
  std::snprintf(text, sizeof text, "ILLEGAL BASIS ID=%d", static_cast<int>(id));
  Exec_Error(text);
}

void set_point(BasisPoint& p, double a, double b, double c, double d) {
  p.L[0] = a;
  p.L[1] = b;
  p.L[2] = c;
  p.L[3] = d;
  p.L[4] = 0.0;
}

// Nodal points of the largest basis of each dimension, in function order,
// and the mirrored positions of the cubic edge functions.
const double kLineNodal[4][4] = {
    {1, 0, 0, 0}, {0, 1, 0, 0}, {0.5, 0.5, 0, 0}, {kThird, kTwoThirds, 0, 0}};
// Row i belongs to function i. Rows 7 to 9 sit nearer the end vertex of the directed edge, where
// Lb - La is positive.
const double kTriNodal[10][4] = {{1, 0, 0, 0},
                                 {0, 1, 0, 0},
                                 {0, 0, 1, 0},
                                 {0, 0.5, 0.5, 0},
                                 {0.5, 0, 0.5, 0},
                                 {0.5, 0.5, 0, 0},
                                 {0, kThird, kTwoThirds, 0},
                                 {kTwoThirds, 0, kThird, 0},
                                 {kThird, kTwoThirds, 0, 0},
                                 {kThird, kThird, kThird, 0}};
// The same three points with the two edge ends exchanged, where the cubic has the opposite sign.
const double kTriMirrored[3][4] = {
    {0, kTwoThirds, kThird, 0}, {kThird, 0, kTwoThirds, 0}, {kTwoThirds, kThird, 0, 0}};
const double kTetNodal[20][4] = {{1, 0, 0, 0},
                                 {0, 1, 0, 0},
                                 {0, 0, 1, 0},
                                 {0, 0, 0, 1},
                                 {0, 0.5, 0.5, 0},
                                 {0.5, 0, 0.5, 0},
                                 {0.5, 0.5, 0, 0},
                                 {0.5, 0, 0, 0.5},
                                 {0, 0.5, 0, 0.5},
                                 {0, 0, 0.5, 0.5},
                                 {0, kThird, kTwoThirds, 0},
                                 {kTwoThirds, 0, kThird, 0},
                                 {kThird, kTwoThirds, 0, 0},
                                 {kTwoThirds, 0, 0, kThird},
                                 {0, kTwoThirds, 0, kThird},
                                 {0, 0, kTwoThirds, kThird},
                                 {0, kThird, kThird, kThird},
                                 {kThird, 0, kThird, kThird},
                                 {kThird, kThird, 0, kThird},
                                 {kThird, kThird, kThird, 0}};
const double kTetMirrored[6][4] = {{0, kTwoThirds, kThird, 0}, {kThird, 0, kTwoThirds, 0},
                                   {kTwoThirds, kThird, 0, 0}, {kThird, 0, 0, kTwoThirds},
                                   {0, kThird, 0, kTwoThirds}, {0, 0, kThird, kTwoThirds}};

const double (*nodal_points_of(uint32_t id))[4] {
  const Function* f = functions_of(id);
  if (f == kLineFunctions) return kLineNodal;
  if (f == kTriFunctions) return kTriNodal;
  if (f == kTetFunctions) return kTetNodal;
  return nullptr;
}

}  // namespace

// ---- tables ----

BasisPoint vertex_points[5] = {
    {{0, 0, 0, 0, 0}}, {{1, 0, 0, 0, 0}}, {{0, 1, 0, 0, 0}}, {{0, 0, 1, 0, 0}}, {{0, 0, 0, 1, 0}}};
// Entry 0 is a zero filler so that side k, the one opposite vertex k, sits at index k.
BasisPoint tri_side_midpoints[4] = {
    {{0, 0, 0, 0, 0}}, {{0, 0.5, 0.5, 0, 0}}, {{0.5, 0, 0.5, 0, 0}}, {{0.5, 0.5, 0, 0, 0}}};
// Same edge order as functions 5 to 10 of kTetFunctions.
BasisPoint tet_leg_midpoints[7] = {
    {{0, 0, 0, 0, 0}},     {{0, 0.5, 0.5, 0, 0}}, {{0.5, 0, 0.5, 0, 0}}, {{0.5, 0.5, 0, 0, 0}},
    {{0.5, 0, 0, 0.5, 0}}, {{0, 0.5, 0, 0.5, 0}}, {{0, 0, 0.5, 0.5, 0}}};
BasisPoint tet_face_centroids[5] = {{{0, 0, 0, 0, 0}},
                                    {{0, kThird, kThird, kThird, 0}},
                                    {{kThird, 0, kThird, kThird, 0}},
                                    {{kThird, kThird, 0, kThird, 0}},
                                    {{kThird, kThird, kThird, 0, 0}}};
// Indexed by dimension: for 1 to 3 the leading dim + 1 entries are 1 / (dim + 1).
BasisPoint centroid_coords[4] = {{{0, 0, 0, 0, 0}},
                                 {{0.5, 0.5, 0, 0, 0}},
                                 {{kThird, kThird, kThird, 0, 0}},
                                 {{0.25, 0.25, 0.25, 0.25, 0}}};
const BasisPoint start_point_1d = {{0.5, 0.5, 0, 0, 0}};

BasisTable::BasisTable(int32_t count_, int32_t capacity_) {
  const int32_t n = std::max(count_, capacity_);
  count = count_;
  capacity = n;
  // One extra record lets entries be numbered from 1; the trailing parentheses zero them.
  if (n > 0) records = new BasisPoint[static_cast<size_t>(n) + 1]();
}

BasisTable::~BasisTable() {
  release();
}

// Growing past the capacity drops the old records and starts from zeroed ones, whereas a count
// within it keeps the block and its contents. Pointers into the table go stale in the first case
// only.
void BasisTable::grow(int32_t count_) {
  if (count_ > capacity) {
    delete[] records;
    records = new BasisPoint[static_cast<size_t>(count_) + 1]();
    capacity = count_;
  }
  count = count_;
}

// Leaves an empty table that grow can fill again; a second call finds capacity 0 and deletes
// nothing.
void BasisTable::release() {
  if (capacity > 0) delete[] records;
  records = nullptr;
  count = 0;
  capacity = 0;
}

// A negative number turned into uint32_t is huge, so it too fails the test and gives null.
BasisRecord* basis_record(uint32_t id) {
  return id < kBasisCount ? &records[id] : nullptr;
}

BasisRecord* basis_for(int dim, int order) {
  // The row is the dimension, the column the order. A triangle of order 3 gets record 7, tri10;
  // tri9 is not chosen here. Out-of-range input yields the empty record 0 rather than null.
  static const uint32_t table[4][4] = {{0, 0, 0, 0}, {0, 1, 2, 3}, {0, 4, 5, 7}, {0, 8, 9, 10}};
  if (dim < 0 || dim > 3 || order < 0 || order > 3) return &records[0];
  return &records[table[dim][order]];
}

BasisRecord* linear_basis_of(int dim) {
  static const uint32_t ids[4] = {0, kLine2, kTri3, kTet4};
  // Unlike basis_for, a bad dim gives null, so callers must test the result.
  return dim >= 1 && dim <= 3 ? &records[ids[dim]] : nullptr;
}

BasisRecord* quadratic_basis_of(int dim) {
  static const uint32_t ids[4] = {0, kLine3, kTri6, kTet10};
  return dim >= 1 && dim <= 3 ? &records[ids[dim]] : nullptr;
}

void build_basis_tables() {
  for (uint32_t k = 1; k < kBasisCount; ++k) {
    BasisRecord& r = records[k];
    if (r.id != k) Exec_Error("Basis Table mismatch");
    if (r.id > 10) Exec_Error("ILLEGAL BASIS SELECTOR.");
    // Deleting first lets the build run again, and on the first run the pointers are null, which
    // delete ignores. Pointers kept to the old tables do not survive a rebuild.
    delete r.nodal;
    delete r.mirrored;
    r.nodal = new BasisTable(r.Ndof, 0);
    r.mirrored = new BasisTable(r.Ndof, 0);
    const double(*pts)[4] = nodal_points_of(k);
    for (int i = 1; i <= r.Ndof; ++i) {
      const double* p = pts[i - 1];
      set_point((*r.nodal)[i], p[0], p[1], p[2], p[3]);
      // Both tables start equal; only the cubic edge points below are then replaced, so the other
      // bases have mirrored identical to nodal.
      set_point((*r.mirrored)[i], p[0], p[1], p[2], p[3]);
    }
    if (k == kTri9 || k == kTri10)
      for (int i = 0; i < 3; ++i) {
        const double* p = kTriMirrored[i];
        // Functions 7 to 9 are the cubic edges of a triangle; for the tetrahedron below they are
        // 11 to 16.
        set_point((*r.mirrored)[7 + i], p[0], p[1], p[2], p[3]);
      }
    if (k == kTet20)
      for (int i = 0; i < 6; ++i) {
        const double* p = kTetMirrored[i];
        set_point((*r.mirrored)[11 + i], p[0], p[1], p[2], p[3]);
      }
  }
}

void free_basis_tables() {
  for (uint32_t k = 1; k < kBasisCount; ++k) {
    BasisRecord& r = records[k];
    if (r.id != k) Exec_Error("Basis Table mismatch");
    delete r.nodal;
    delete r.mirrored;
    // Nulled so that a later build or a second free does not delete the tables twice.
    r.nodal = nullptr;
    r.mirrored = nullptr;
  }
}

// ---- evaluation ----

void basis_values_at(DVector& out, const BasisRecord* b, const double* L, const double* factors) {
  // With no basis Ndof is 0, so the null function list is not touched.
  size_vector(out, b->Ndof);
  const Function* f = functions_of(b->id);
  for (int i = 1; i <= b->Ndof; ++i)
    out[i] = function_derivative(f[i - 1], L, factors, b->Dim, nullptr, 0);
}

// Works in two stages. At a new basis or point it stores each function's value and derivatives
// split by edge, seven slots apiece; then it combines the slots with the current edge factors. A
// call that changes only the factors repeats just the second stage.
void BasisSplit::evaluate(DVector& values, DMatrix& local, const BasisRecord* b, const double* at,
                          const double* edge_factors) {
  const int dim = b->Dim, n = b->Ndof;
  bool same = b == basis;
  for (int i = 0; i < 4 && same; ++i) same = at[i] == L[i];
  if (!same) {
    basis = b;
    for (int i = 0; i < 4; ++i) L[i] = at[i];
    terms.assign(static_cast<size_t>(n) * (dim + 1) * 7, 0.0);
    edges = 0;
    const Function* f = functions_of(b->id);
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < f[i].nterms; ++k) {
        const Term& t = f[i].t[k];
        if (t.edge != 0) edges = static_cast<uint8_t>(edges | (1u << t.edge));
        for (int a = 0; a <= dim; ++a) {
          const double d = a == 0 ? product_derivative(t, at, dim, nullptr, 0, 0u)
                                  : product_derivative(t, at, dim, &a, 1, 0u);
          // Slot 0 collects terms without an edge factor, slot e those waiting for factor e. For
          // function 7 of tri9 (i = 6, dim 2, edge 1) the value lands at (6 * 3 + 0) * 7 + 1 =
          // 127, where both monomials of the cubic add up.
          terms[static_cast<size_t>((i * (dim + 1) + a) * 7 + t.edge)] += t.coef * d;
        }
      }
    combined = false;
  }
  double factor[7] = {1.0, 0, 0, 0, 0, 0, 0};
  for (int e = 1; e <= 6; ++e) factor[e] = edge_factors ? edge_factors[e] : kEdgeFactor;
  // Only edges the basis uses count, so a changed factor elsewhere does not force a new
  // combination. Lines and bases below cubic use none.
  for (int e = 1; e <= 6 && combined; ++e)
    if ((edges & (1u << e)) && factor[e] != factors[e]) combined = false;
  // The outputs are left as they are, so the caller must pass the same values and local as in the
  // last call, unmodified; other objects of the right size would keep their own contents.
  if (combined && values.size() == n && local.I == dim && local.J == n) return;
  size_vector(values, n);
  if (local.I != dim || local.J != n) local.Reshape(dim, n, dim);
  // p walks terms in the order they were laid down, by function and then by value and directions,
  // so these loops must stay in step with the index above.
  const double* p = terms.data();
  for (int i = 1; i <= n; ++i)
    for (int a = 0; a <= dim; ++a, p += 7) {
      double s = p[0];
      if (edges != 0)
        for (int e = 1; e <= 6; ++e)
          if (edges & (1u << e)) s += factor[e] * p[e];
      if (a == 0)
        values[i] = s;
      else
        local(a, i) = s;
    }
  for (int e = 0; e < 7; ++e) factors[e] = factor[e];
  combined = true;
}

void basis_local_derivatives_at(DMatrix& out, const BasisRecord* b, const double* L,
                                const double* factors) {
  const int dim = b->Dim, n = b->Ndof;
  if (out.I != dim || out.J != n) out.Reshape(dim, n, dim);
  const Function* f = functions_of(b->id);
  // Rows are directions and columns are functions.
  for (int a = 1; a <= dim; ++a)
    for (int i = 1; i <= n; ++i) out(a, i) = function_derivative(f[i - 1], L, factors, dim, &a, 1);
}

namespace {

// Mixed derivatives do not depend on the order of differentiation, so just pairs with a <= b are
// listed. out must supply one vector per pair in this sequence, for a triangle 11, 12, 22.
const int kPairs[4][6][2] = {
    {}, {{1, 1}}, {{1, 1}, {1, 2}, {2, 2}}, {{1, 1}, {1, 2}, {1, 3}, {2, 2}, {2, 3}, {3, 3}}};
const int kPairCount[4] = {0, 1, 3, 6};
// Directions do not descend within a triple; the position of a triple sets which out vector
// receives it.
const int kTriples[4][10][3] = {{},
                                {{1, 1, 1}},
                                {{1, 1, 1}, {1, 1, 2}, {1, 2, 2}, {2, 2, 2}},
                                {{1, 1, 1},
                                 {1, 1, 2},
                                 {1, 1, 3},
                                 {1, 2, 2},
                                 {1, 2, 3},
                                 {1, 3, 3},
                                 {2, 2, 2},
                                 {2, 2, 3},
                                 {2, 3, 3},
                                 {3, 3, 3}}};
const int kTripleCount[4] = {0, 1, 4, 10};

}  // namespace

namespace {

// The last second derivatives a thread made, by basis, coordinates and edge
// factors (compared bit for bit): a pass over cells asks at the same local
// point (a centroid) cell after cell.
struct SecondMemo {
  // Matches the largest basis, tet20; the first index of values covers the six pairs in space.
  static constexpr int kMost = 20;
  const BasisRecord* basis = nullptr;
  int dim = 0;
  double L[4] = {0, 0, 0, 0};
  bool factored = false;
  double factors[6] = {0, 0, 0, 0, 0, 0};
  double values[6][kMost] = {};

  bool holds(const BasisRecord* b, int d, const double* at, const double* f) const {
    if (b != basis || d != dim || (f != nullptr) != factored) return false;
    // Bitwise comparison makes 0.0 and -0.0 differ, which costs a recomputation but does not
    // change the result.
    if (std::memcmp(at, L, sizeof L) != 0) return false;
    return f == nullptr || std::memcmp(f + 1, factors, sizeof factors) == 0;
  }
  // Stores only the key; the caller must fill values right after, or holds would vouch for old
  // numbers. f + 1 skips entry 0, as edges count from 1.
  void keep(const BasisRecord* b, int d, const double* at, const double* f) {
    basis = b;
    dim = d;
    std::memcpy(L, at, sizeof L);
    factored = f != nullptr;
    if (f != nullptr) std::memcpy(factors, f + 1, sizeof factors);
  }
};

}  // namespace

void basis_second_local_at(DVector* const* out, int dim, const BasisRecord* b, const double* L,
                           const double* factors) {
  if (b->id != kNoBasis && (b->Dim != dim || dim < 1 || dim > 3)) illegal_basis(b->id);
  const int n = b->Ndof;
  const int pairs = kPairCount[dim];
  // One memo per thread, so no lock is needed.
  thread_local SecondMemo memo;
  const bool kept = n <= SecondMemo::kMost;
  if (kept && memo.holds(b, dim, L, factors)) {
    for (int p = 0; p < pairs; ++p) {
      size_vector(*out[p], n);
      for (int i = 1; i <= n; ++i) (*out[p])[i] = memo.values[p][i - 1];
    }
    return;
  }
  const Function* f = functions_of(b->id);
  for (int p = 0; p < pairs; ++p) {
    size_vector(*out[p], n);
    for (int i = 1; i <= n; ++i)
      (*out[p])[i] = function_derivative(f[i - 1], L, factors, dim, kPairs[dim][p], 2);
  }
  if (!kept) return;
  memo.keep(b, dim, L, factors);
  for (int p = 0; p < pairs; ++p)
    for (int i = 1; i <= n; ++i) memo.values[p][i - 1] = (*out[p])[i];
}

void basis_third_local_at(DVector* const* out, int dim, const BasisRecord* b, const double* L,
                          const double* factors) {
  if (b->id != kNoBasis && (b->Dim != dim || dim < 1 || dim > 3)) illegal_basis(b->id);
  const int n = b->Ndof;
  const Function* f = functions_of(b->id);
  // With at most three factors per term, three derivatives leave only constants, so L does not
  // affect the result; the edge factors still do.
  for (int p = 0; p < kTripleCount[dim]; ++p) {
    size_vector(*out[p], n);
    for (int i = 1; i <= n; ++i)
      (*out[p])[i] = function_derivative(f[i - 1], L, factors, dim, kTriples[dim][p], 3);
  }
}

double basis_function_derivative(const BasisRecord* b, int dof, const double* L,
                                 const double* factors, int a1, int a2, int a3) {
  const Function* f = functions_of(b->id);
  if (f == nullptr || dof < 1 || dof > b->Ndof) return 0.0;
  int dirs[3];
  int n = 0;
  // Zero directions are skipped wherever they stand, so (0, 2, 0) is the first derivative along 2
  // and (0, 0, 0) the plain value.
  for (int a : {a1, a2, a3})
    if (a != 0) dirs[n++] = a;
  return function_derivative(f[dof - 1], L, factors, b->Dim, dirs, n);
}

double basis_function_value(const BasisRecord* b, int dof, const double* L) {
  const Function* f = functions_of(b->id);
  if (f == nullptr) return 1.0;
  // The limit is that of the largest basis, not b->Ndof: with tri3, dof 4 still gives 4 L2 L3.
  const int largest = f == kLineFunctions ? 4 : f == kTriFunctions ? 10 : 20;
  if (dof < 1 || dof > largest) return 0.0;
  return function_derivative(f[dof - 1], L, nullptr, b->Dim, nullptr, 0);
}

// ---- selectors and distances ----

int pack_derivative_selector(int a, int b, int c, int* code) {
  // Three bits per direction: a = 1, b = 2 gives 1 * 8 + 2 = 10, which derivative_name reads as
  // UXY. A zero is dropped without a shift, so (1, 0, 2) packs to 10 as well.
  int v = a;
  int order = a != 0 ? 1 : 0;
  if (b != 0) {
    v = (v << 3) | b;
    ++order;
  }
  if (c != 0) {
    v = (v << 3) | c;
    ++order;
  }
  *code = v;
  return order;
}

// Reads the codes of pack_derivative_selector. Mixed second derivatives are named in either order,
// third ones only with directions that do not descend: 1, 1, 2 is 74 and UXXY, whereas 1, 2, 1 is
// 81 and illegal.
const char* derivative_name(int code) {
  switch (code) {
    case 0:
      return "U";
    case 1:
      return "UX";
    case 2:
      return "UY";
    case 3:
      return "UZ";
    case 9:
      return "UXX";
    case 10:
      return "UXY";
    case 11:
      return "UXZ";
    case 17:
      return "UYX";
    case 18:
      return "UYY";
    case 19:
      return "UYZ";
    case 25:
      return "UZX";
    case 26:
      return "UZY";
    case 27:
      return "UZZ";
    case 73:
      return "UXXX";
    case 74:
      return "UXXY";
    case 75:
      return "UXXZ";
    case 82:
      return "UXYY";
    case 83:
      return "UXYZ";
    case 91:
      return "UXZZ";
    case 146:
      return "UYYY";
    case 147:
      return "UYYZ";
    case 155:
      return "UYZZ";
    case 219:
      return "UZZZ";
    default:
      return "illegal";
  }
}

// Measured in the Dim + 1 barycentric coordinates, not in space: two vertices of a triangle give 2
// here, and sqrt(2) from coords_distance, whatever the cell's size.
double coords_distance2(const BasisRecord* b, const double* x, const double* y) {
  double s = 0.0;
  for (int i = 0; i <= b->Dim; ++i) s += (x[i] - y[i]) * (x[i] - y[i]);
  return s;
}

double coords_distance(const BasisRecord* b, const double* x, const double* y) {
  return std::sqrt(coords_distance2(b, x, y));
}
