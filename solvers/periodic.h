// Periodic boundary definitions: PairList (ordered pairs of entity numbers),
// Periodic (one definition: mapping tree, forward and backward transforms,
// per-variable weights and image variables, joint, edge, face and
// coefficient pairs) and PeriodicList, the 1-based owning list a domain
// holds.
//
// The parser appends definitions (PeriodicList::one_more) and sets the map
// tree and weights; the domain build fills the transforms and the pairs;
// the mesh tests node images with image_match. Plain records: no locks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/bstring_vector.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "numerics/transform.h"

class Tree;

// A growable 1-based list of (first, second) pairs.
class PairList {
 public:
  struct Pair {
    int32_t first = 0;
    int32_t second = 0;
  };

  PairList() = default;
  // count n, capacity max(n, m), pairs zeroed.
  PairList(int32_t n, int32_t m);
  PairList(const PairList&) = delete;
  PairList& operator=(const PairList&) = delete;
  ~PairList() { release(); }

  // The index of pair (f, s) when present; else the first pair (f, 0) takes
  // s; else (f, s) is appended (capacity grows to capacity * 5 / 4 + 100).
  int32_t add_pair(int32_t f, int32_t s);
  // Second member of the first pair whose first member is f; 0 when none.
  int32_t find_second(int32_t f) const;
  // First member of the first pair whose second member is s; 0 when none.
  int32_t find_first(int32_t s) const;
  // Count 0, storage kept.
  void clear() { count = 0; }
  void release();
  // "%s " with a caption, then "(%d,%d)" per pair, a line break after every
  // 10th; with a caption a final line break unless the count is a positive
  // multiple of 10.
  void print(FILE* file, const char* caption) const;

  const Pair& operator[](int32_t i) const { return pairs[i]; }

  int32_t count = 0;
  int32_t capacity = 0;
  Pair* pairs = nullptr;  // capacity + 1 slots; slot 0 unused

 private:
  void grow(int32_t want);
};

class Periodic {
 public:
  Periodic();
  Periodic(const Periodic&) = delete;
  Periodic& operator=(const Periodic&) = delete;
  // Frees the map tree, the pair lists and the vectors.
  ~Periodic();

  // Maps p forward (backward when set) and compares with q: true when the
  // distance is not above the matching tolerance; the squared distance in
  // *dist2 when given.
  bool image_match(const DPoint3& p, const DPoint3& q, bool backward,
                   double* dist2 = nullptr) const;
  // "%s\n" with the title, then the joint, edge and face pairs captioned
  // "Jointpairs ", "Edgepairs " and "Facepairs ".
  void print(FILE* file, const char* title) const;
  // " %s:%s" (or " %s:-%s" for a weight that is not positive) for every
  // variable whose image variable differs; names are the problem's
  // variable names (1-based; missing ones print empty).
  void print_map(FILE* file, const BStringVector* names) const;

  int16_t thread = -1;
  uint8_t state = 0;                 // set: the 2-D mesh matching skips this one
  uint8_t mixing = 0;                // set: no spacing exchange across its edges
  int32_t kind = 0;                  // 256: a point pairing (one joint's image); 0 otherwise
  BVector flags{"pflags"};           // per variable
  DVector weights{"pweights"};       // per variable: +1 periodic, -1 antiperiodic
  NVector image_vars{"pimagevars"};  // per variable: the variable on the image side
  double tolerance = 1e-9;
  Tree* map = nullptr;  // owned mapping tree ("Pmap")
  DTransform forward;   // "Warp To"
  DTransform backward;  // "Warp From"
  PairList joint_pairs;
  PairList edge_pairs;
  PairList face_pairs;
  PairList coefficient_pairs;
  // An unknown of a coefficient pair that a value condition holds on the
  // other side only: it follows its partner, u(coef, var) = factor *
  // u(held_coef, held_var), instead of keeping an equation of its own.
  // Filled with the coefficient pairs.
  struct ValueLink {
    int32_t coef, var, held_coef, held_var;
    double factor;
  };
  std::vector<ValueLink> value_links;
};

// The 1-based list of definitions a domain owns, with the domain's ordered
// joint and edge lists.
class PeriodicList {
 public:
  PeriodicList();
  PeriodicList(const PeriodicList&) = delete;
  PeriodicList& operator=(const PeriodicList&) = delete;
  ~PeriodicList() { destruct(); }

  // Count n; the array grows to max(n, m) slots when smaller.
  void resize(int32_t n, int32_t m);
  // Appends a new empty definition; returns its number.
  int32_t one_more();
  // Deletes every definition and the array; count and capacity 0.
  void destruct();
  // Empties this list and rebuilds it from source: state byte, weights,
  // image map and a copy of the map tree per definition; unless skip, the
  // joint, edge and face pairs through the renumberings (an empty vector
  // keeps numbers; 0 stays 0). Returns the count.
  int32_t copy_plist(const PeriodicList& source, bool skip, const NVector& joints,
                     const NVector& edges, const NVector& faces);
  // "\n        %s\n", then each definition titled "PERIODIC %d".
  void print(FILE* file, const char* caption) const;

  Periodic* operator[](int32_t n) const { return items[n]; }

  int32_t count = 0;
  int32_t capacity = 0;
  Periodic** items = nullptr;  // capacity + 1 slots; slot 0 unused
  int16_t thread = -1;
  NVector joint_order{"pjoints"};  // joints, each image after its master
  NVector edge_order{"pedges"};    // edges likewise
  NVector extra{"plist3"};
};

// The empty renumbering for copy_plist.
const NVector& empty_renumbering();
