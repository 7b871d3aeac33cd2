// Joint, Region and Face records of a domain and their 1-based lists.
// Lists own their records; a record's number equals its index; records are
// never removed (a record no longer in the domain is marked dead). Every
// number in a record that names another entity is 1-based in the same
// domain; 0 means none. Lists grow by 32 slots.
#pragma once

#include <cstdint>

#include "base/bstring.h"
#include "base/text_loc.h"
#include "containers/bit_vector.h"
#include "containers/dvector.h"
#include "containers/ivector.h"

class Tree;
class TreeVector;
class CoreMesh;
class Domain;
class DomainLimits;
class Metric;
class Edge;
class Modifier;

// Joint flag bits.
enum JointFlag : uint32_t {
  joint_fillet = 1,
  joint_bevel = 2,
  joint_fixpoint = 4,
  joint_fixpoint3 = 8,
  joint_spline = 16,
  joint_jump = 64,
};

class Joint {
 public:
  Joint() = default;
  Joint(const Joint&) = delete;
  Joint& operator=(const Joint&) = delete;

  // The periodic map in slot i (1..3), else 0.
  int32_t periodic_map(int i) const { return i >= 1 && i <= 3 ? maps[i - 1] : 0; }
  // Records map in the first free slot (0 ignored, repeats not added); a
  // fourth distinct map is the parse error "Too Many Periodic Images" at
  // the joint's location.
  void add_periodic_image(int32_t map);
  // e when e is in the edge list, else 0; has_face likewise.
  int32_t has_edge(int32_t e) const;
  int32_t has_face(int32_t f) const;
  // |x - px| <= dx and so on for all three axes.
  bool in_box(const double point[3], const double half_sizes[3]) const;
  // When the letter is set, the position becomes the metric's Cartesian
  // form of the input triple.
  void apply_projection(const Metric& metric);
  // Debug line: numbers, position, base, then (live joints only) the BC
  // set, periodic slots, flags and the edge, face and region lists.
  void print_joint(FILE* file, const Domain& domain) const;

  uint8_t live = 1;
  char letter = 0;  // coordinate form of the input; 0 Cartesian
  int32_t number = 0;
  int32_t bcset = 0;
  double pos[3] = {0, 0, 0};
  double input[3] = {0, 0, 0};
  int32_t base = 0;
  int32_t surface_region = 0;
  uint32_t flags = 0;
  int32_t maps[3] = {0, 0, 0};  // periodic maps under which this joint is master
  int32_t pimage = 0;           // periodic master joint
  int32_t pimage_map = 0;
  LVector edges;
  LVector faces;
  LVector regions;
  NVector surfaces;
  NVector surfaces2;
  double spacing = 0;
  TextLoc location;
};

class JointList {
 public:
  JointList() = default;
  JointList(const JointList&) = delete;
  JointList& operator=(const JointList&) = delete;
  ~JointList() { release(); }

  // Appends a live joint numbered count + 1 at position with the letter;
  // input = position, base = its own number.
  int32_t add_joint(const double position[3], char letter);
  // The first joint (lowest number, dead ones included) in the box, or 0.
  int32_t find_joint_near(const double point[3], const double half_sizes[3]) const;
  // An existing joint within the per-axis merge distances when the owning
  // domain's feature-induction level is above 0; otherwise a new joint,
  // after extending the limits' bounds by the point, and the limits'
  // tolerances re-derived from the new extent. The owner must be set.
  int32_t find_or_add_joint(const double point[3], DomainLimits& limits, char letter);
  // Appends a copy of a joint of another domain (lists, surface region and
  // spacing are not copied).
  int32_t copy_joint(const Joint& source);
  // Deletes every joint and the array.
  void release();

  Joint* operator[](int32_t n) const { return items[n]; }

  int32_t count = 0;
  int32_t capacity = 0;
  Joint** items = nullptr;  // slot 0 unused
  Domain* owner = nullptr;  // not owned

 private:
  int32_t append(Joint* joint);
};

// Region kinds.
enum RegionKind : int32_t {
  includereg = 0,
  excludereg = 1,
  featurereg = 2,
  voidreg = 3,
  pinchedreg = 4,
};

class Region {
 public:
  Region() = default;
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  ~Region();

  BString name;
  TextLoc location;
  int32_t number = 0;
  int32_t tag = 0;
  int32_t base = 0;
  int32_t layer = 0;
  int32_t material = 0;
  int32_t below = 0;  // matching region of the surface below
  int32_t kind = includereg;
  uint8_t void_flag = 0;
  uint8_t split = 0, swap = 0, insert = 0, purge = 0, recenter = 0;
  double box[6] = {0, 0, 0, 0, 0, 0};  // min x, y, z, max x, y, z
  LVector loops;
  LVector faces;  // signed
  NVector spaces;
  BVector varactive{"varactive"};
  TreeVector* explicit_trees = nullptr;  // owned

  void print_region(FILE* file, const Domain& domain) const;
};

class RegionList {
 public:
  RegionList() = default;
  RegionList(const RegionList&) = delete;
  RegionList& operator=(const RegionList&) = delete;
  ~RegionList() { release(); }

  // Appends a region numbered count + 1; base is its own number unless the
  // given base is positive.
  int32_t add_region(int32_t kind, int32_t base, int32_t layer);
  // Appends a copy (name, material and explicit trees are not copied).
  int32_t copy_region(const Region& source);
  void release();

  Region* operator[](int32_t n) const { return items[n]; }

  int32_t count = 0;
  int32_t capacity = 0;
  Region** items = nullptr;
};

// Face kinds.
enum FaceKind : int32_t {
  face_surface = 1,
  face_sidewall = 2,
  face_named = 3,
};

class Face {
 public:
  Face() = default;
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  // Frees the trees and the face mesh.
  ~Face();

  // The side on which region r lies, recording it on a free side: -1 left,
  // +1 right, 0 when both sides hold other regions.
  int add_region(int32_t r);
  void print_face(FILE* file, const Domain& domain) const;

  // ---- defined in kx_geometry (they need the analyser) ----
  // F (0 on the wall) and its gradient for a sidewall over edge, replacing
  // the face's trees; the curve flag when the gradient depends on the
  // coordinates. "Illegal Boundary Shape" for a vertical line or an unknown
  // shape.
  void wall_function(Edge& edge, Modifier& analyser);
  // The face function of an axisymmetric problem: for axis 1 coordinate 2,
  // for axis 2 coordinate 1 becomes the radius (coordinate 4); then the
  // gradient again, with its common subexpressions linked.
  void axiface_function(int axis, Modifier& analyser);

  int32_t number = 0;
  int32_t bcset = 0;
  int32_t base = 0;      // base face (surface) or base edge (sidewall)
  int32_t position = 0;  // surface number or layer number
  int32_t association = 0;
  int32_t merge = 0;
  int32_t pmaster = 0;  // periodic map under which this face is master
  int32_t pimage = 0;
  int32_t pimage_map = 0;
  int32_t left = 0;
  int32_t right = 0;
  uint8_t live = 1;
  uint8_t curved = 0;
  uint8_t jump = 0;
  int32_t kind = 0;
  Tree* function = nullptr;  // owned F (F = 0 on the surface)
  Tree* gradient = nullptr;  // owned 3-component gradient of F
  NVector fspaces;
  double values[6] = {0, 0, 0, 0, 0, 0};
  BString name;
  LVector loops;
  LVector bloops;
  CoreMesh* mesh = nullptr;  // owned face mesh
};

class DomainFaceList {
 public:
  DomainFaceList() = default;
  DomainFaceList(const DomainFaceList&) = delete;
  DomainFaceList& operator=(const DomainFaceList&) = delete;
  ~DomainFaceList() { release(); }

  // Appends a live face numbered count + 1 of the kind.
  int32_t add_face(int32_t kind);
  // Appends a copy (trees, loops, fspaces and mesh are not copied).
  int32_t copy_face(const Face& source);
  void release();

  Face* operator[](int32_t n) const { return items[n]; }

  int32_t count = 0;
  int32_t capacity = 0;
  Face** items = nullptr;
};
