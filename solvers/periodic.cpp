/*
 * Stores pairs of matching entity numbers, the periodic definitions that use them and the list
 * that owns the definitions. Numbering starts at 1, so arrays have one slot more than their
 * capacity and 0 can mean no partner. PeriodicList creates a definition in one_more and deletes it
 * in destruct; copy_plist goes through both to rebuild a list, sending the pairs through add_pair
 * under their new numbers.
 */
#include "solvers/periodic.h"

#include <cmath>

#include "base/thread_context.h"
#include "base/trace.h"
#include "expr/tree.h"

// ---- PairList ----

PairList::PairList(int32_t n, int32_t m) {
  grow(n > m ? n : m);
  count = n;
}

void PairList::grow(int32_t want) {
  if (want <= capacity) return;
  // The trailing () zeroes the new slots. Just the first count pairs are carried over, so count
  // must not be raised before this runs.
  Pair* fresh = new Pair[want + 1]();
  for (int32_t i = 1; i <= count; ++i) fresh[i] = pairs[i];
  delete[] pairs;
  pairs = fresh;
  capacity = want;
}

// Two passes are needed, because an exact match further down must win over an open pair nearer the
// front. With (5,0),(5,7) in the list, adding (5,7) returns 2 and leaves (5,0) open; adding (5,8)
// then turns the first pair into (5,8) and returns 1.
int32_t PairList::add_pair(int32_t f, int32_t s) {
  for (int32_t i = 1; i <= count; ++i)
    if (pairs[i].first == f && pairs[i].second == s) return i;
  for (int32_t i = 1; i <= count; ++i) {
    if (pairs[i].first == f && pairs[i].second == 0) {
      pairs[i].second = s;
      return i;
    }
  }
  if (count + 1 > capacity) grow(capacity * 5 / 4 + 100);
  pairs[++count] = {f, s};
  return count;
}

int32_t PairList::find_second(int32_t f) const {
  for (int32_t i = 1; i <= count; ++i)
    if (pairs[i].first == f) return pairs[i].second;
  return 0;
}

int32_t PairList::find_first(int32_t s) const {
  for (int32_t i = 1; i <= count; ++i)
    if (pairs[i].second == s) return pairs[i].first;
  return 0;
}

void PairList::release() {
  delete[] pairs;
  pairs = nullptr;
  count = capacity = 0;
}

void PairList::print(FILE* file, const char* caption) const {
  if (caption) std::fprintf(file, "%s ", caption);
  for (int32_t i = 1; i <= count; ++i) {
    std::fprintf(file, "(%d,%d)", pairs[i].first, pairs[i].second);
    if (i % 10 == 0) std::fputc('\n', file);
  }
  if (caption && !(count > 0 && count % 10 == 0)) std::fputc('\n', file);
}

// ---- Periodic ----

Periodic::Periodic() {
  thread = static_cast<int16_t>(current_thread_index(-1));
}

Periodic::~Periodic() {
  KX_TRACE_THREAD_DTOR("Periodic::destructor", thread);
  Free_Tree(map);
}

// The limit applies to the distance itself, while dist2 gets its square and is written on a miss
// too.
bool Periodic::image_match(const DPoint3& p, const DPoint3& q, bool back, double* dist2) const {
  KX_TRACE_THREAD("Periodic::image_match", thread);
  DPoint3 r;
  (back ? backward : forward).apply(r, p);
  const double dx = r.x - q.x, dy = r.y - q.y, dz = r.z - q.z;
  const double d2 = dx * dx + dy * dy + dz * dz;
  if (dist2) *dist2 = d2;
  return std::sqrt(d2) <= tolerance;
}

void Periodic::print(FILE* file, const char* title) const {
  KX_TRACE_THREAD("Periodic::print", thread);
  std::fprintf(file, "%s\n", title ? title : "");
  joint_pairs.print(file, "Jointpairs ");
  edge_pairs.print(file, "Edgepairs ");
  face_pairs.print(file, "Facepairs ");
}

void Periodic::print_map(FILE* file, const BStringVector* names) const {
  KX_TRACE_THREAD("Periodic::print_map", thread);
  auto name = [&](int32_t i) -> const char* {
    return names && i >= 1 && i <= names->length() ? (*names)[i].c_str() : "";
  };
  for (int32_t i = 1; i <= image_vars.size(); ++i) {
    const int32_t a = image_vars[i];
    if (a == i) continue;
    const double w = i <= weights.size() ? weights[i] : 1;
    std::fprintf(file, w > 0 ? " %s:%s" : " %s:-%s", name(i), name(a));
  }
}

// ---- PeriodicList ----

PeriodicList::PeriodicList() {
  KX_TRACE("Periodic::init_list");
  thread = static_cast<int16_t>(current_thread_index(-1));
}

void PeriodicList::resize(int32_t n, int32_t m) {
  KX_TRACE_THREAD("Periodic::resize", thread);
  const int32_t want = n > m ? n : m;
  if (capacity < want) {
    Periodic** fresh = new Periodic*[want + 1]();
    // The test on items covers the first allocation, when there is no old array. Just pointers
    // move, so a Periodic* taken earlier stays valid.
    for (int32_t i = 0; i <= capacity && items; ++i) fresh[i] = items[i];
    delete[] items;
    items = fresh;
    capacity = want;
  }
  count = n;
}

int32_t PeriodicList::one_more() {
  KX_TRACE_THREAD("Periodic::one_more", thread);
  const int32_t n = count;
  // resize already changes count here, hence the saved n. From empty, the capacity goes 0, 4, 8,
  // 13.
  if (count >= capacity) resize(count + 1, capacity * 6 / 5 + 4);
  count = n + 1;
  items[count] = new Periodic;
  return count;
}

void PeriodicList::destruct() {
  KX_TRACE_THREAD_DTOR("Periodic::destruct", thread);
  if (items)
    for (int32_t i = 1; i <= count; ++i) delete items[i];
  delete[] items;
  items = nullptr;
  count = capacity = 0;
}

namespace {

// With the map 3,1,2 the number 2 becomes 1, while 0 and 4 lie outside the map and come back
// unchanged.
int32_t renumber(const NVector& map, int32_t n) {
  if (map.size() == 0 || n <= 0 || n > map.size()) return n;
  return map[n];
}

// Using add_pair merges pairs that the renumbering makes equal: if 2 and 3 both map to 1 and 6
// stays 6, then (2,6) and (3,6) end as a single (1,6).
void copy_pairs(PairList& to, const PairList& from, const NVector& map) {
  for (int32_t i = 1; i <= from.count; ++i)
    to.add_pair(renumber(map, from[i].first), renumber(map, from[i].second));
}

}  // namespace

int32_t PeriodicList::copy_plist(const PeriodicList& source, bool skip, const NVector& joints,
                                 const NVector& edges, const NVector& faces) {
  KX_TRACE_THREAD("Periodic::copy_plist", thread);
  // The list is emptied before source is read, so source must be a different list.
  destruct();
  resize(0, source.count);
  for (int32_t i = 1; i <= source.count; ++i) {
    const Periodic& s = *source[i];
    Periodic& d = *items[one_more()];
    d.state = s.state;
    d.kind = s.kind;
    d.weights.assign(s.weights);
    d.image_vars.assign(s.image_vars);
    // A definition frees its own tree, so the copy needs a separate one. Tolerance, transforms,
    // flags, mixing, coefficient pairs and value links are not carried over and keep their initial
    // values.
    d.map = copy_tree(s.map);
    if (!skip) {
      copy_pairs(d.edge_pairs, s.edge_pairs, edges);
      copy_pairs(d.joint_pairs, s.joint_pairs, joints);
      copy_pairs(d.face_pairs, s.face_pairs, faces);
    }
  }
  return count;
}

void PeriodicList::print(FILE* file, const char* caption) const {
  KX_TRACE_THREAD("Periodic::print", thread);
  std::fprintf(file, "\n        %s\n", caption ? caption : "");
  char title[32];
  for (int32_t i = 1; i <= count; ++i) {
    std::snprintf(title, sizeof title, "PERIODIC %d", i);
    items[i]->print(file, title);
  }
}

const NVector& empty_renumbering() {
  static const NVector empty;
  return empty;
}
