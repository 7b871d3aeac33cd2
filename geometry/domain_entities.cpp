/*
 * Stores a domain's joints, regions and faces in 1-based arrays that own their records. Each add
 * method makes room, creates the record, puts it at the next index and stores that index as its
 * number, so number and index agree. The copy methods go through the matching add method and then
 * overwrite the fields it preset. Release deletes the records and leaves an empty list that can be
 * filled again.
 */
#include "geometry/domain_entities.h"

#include <cmath>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/owned_part.h"
#include "equations/domain_limits.h"
#include "expr/tree.h"
#include "geometry/domain.h"

namespace {

// Grows a 1-based owned-pointer array by 32 slots when count + 1 does not fit.
template <class T>
void grow_for_append(T**& items, int32_t count, int32_t& capacity) {
  // Index count + 1 is the next slot used. With count 31 and capacity 32 it fits; with count 32
  // the array grows to capacity 64.
  if (count + 1 <= capacity) return;
  // One slot beyond the new capacity, because slot 0 is unused: capacity 0 gives 33 slots, indices
  // 0 to 32. The parentheses set the new slots to null.
  T** fresh = new T*[capacity + 33]();
  for (int32_t i = 1; i <= count; ++i) fresh[i] = items[i];
  delete[] items;
  items = fresh;
  capacity += 32;
}

// Deletes the records before the array that points to them. Clearing the pointer and both counts
// makes a second call harmless, such as the destructor's after an explicit release.
template <class T>
void release_items(T**& items, int32_t& count, int32_t& capacity) {
  if (items)
    for (int32_t i = 1; i <= count; ++i) delete items[i];
  delete[] items;
  items = nullptr;
  count = capacity = 0;
}

void copy_lvector(LVector& to, const LVector& from) {
  to.resize(from.size(), from.size());
  for (int32_t i = 1; i <= from.size(); ++i) to[i] = from[i];
}

void copy_nvector(NVector& to, const NVector& from) {
  to.resize(from.size(), from.size());
  for (int32_t i = 1; i <= from.size(); ++i) to[i] = from[i];
}

}  // namespace

// ---- Joint ----

void Joint::add_periodic_image(int32_t map) {
  if (map == 0) return;
  // All three slots are checked for a repeat before one is filled. From 3, 0, 0, adding 3 changes
  // nothing and adding 5 gives 3, 5, 0.
  for (int32_t m : maps)
    if (m == map) return;
  for (int32_t& m : maps) {
    if (m == 0) {
      m = map;
      return;
    }
  }
  Parse_Error(location, "Too Many Periodic Images", nullptr, nullptr);
}

int32_t Joint::has_edge(int32_t e) const {
  for (int32_t i = 1; i <= edges.size(); ++i)
    if (edges[i] == e) return e;
  return 0;
}

int32_t Joint::has_face(int32_t f) const {
  for (int32_t i = 1; i <= faces.size(); ++i)
    if (faces[i] == f) return f;
  return 0;
}

// The bounds are inclusive, so a half size of 0 still matches an equal coordinate.
bool Joint::in_box(const double point[3], const double half[3]) const {
  return std::fabs(pos[0] - point[0]) <= half[0] && std::fabs(pos[1] - point[1]) <= half[1] &&
         std::fabs(pos[2] - point[2]) <= half[2];
}

// ---- JointList ----

int32_t JointList::append(Joint* joint) {
  grow_for_append(items, count, capacity);
  items[++count] = joint;
  joint->number = count;
  return count;
}

int32_t JointList::add_joint(const double position[3], char letter) {
  KX_TRACE("JointList::add_joint");
  Joint* j = new Joint;
  for (int k = 0; k < 3; ++k) j->pos[k] = j->input[k] = position[k];
  j->letter = letter;
  const int32_t n = append(j);
  // The base is the joint's own number, known only after append has assigned it.
  j->base = n;
  return n;
}

int32_t JointList::find_joint_near(const double point[3], const double half[3]) const {
  for (int32_t i = 1; i <= count; ++i)
    if (items[i]->in_box(point, half)) return i;
  return 0;
}

int32_t JointList::find_or_add_joint(const double point[3], DomainLimits& limits, char letter) {
  KX_TRACE("JointList::find_or_add_joint");
  if (!owner) UNCLE("JointList::find_or_add_joint: joint list has no domain");
  if (owner->feature_induction > 0) {
    // The search uses the tolerances as they stand before this point extends the limits.
    const double half[3] = {limits.xtol, limits.ytol, limits.ztol};
    const int32_t found = find_joint_near(point, half);
    if (found) return found;
  }
  // The bounds must take in the point before adjust_fuzz runs, since the tolerances follow from
  // the extent.
  limits.extend_xyz(point[0], point[1], point[2]);
  const int32_t n = add_joint(point, letter);
  limits.adjust_fuzz();
  return n;
}

int32_t JointList::copy_joint(const Joint& s) {
  const int32_t n = add_joint(s.pos, s.letter);
  Joint* j = items[n];
  for (int k = 0; k < 3; ++k) j->input[k] = s.input[k];
  j->bcset = s.bcset;
  // Replaces the base set by add_joint. Base and pimage are copied as plain numbers, so they name
  // the right joints only if the copies keep the source numbering.
  j->base = s.base;
  j->flags = s.flags;
  for (int k = 0; k < 3; ++k) j->maps[k] = s.maps[k];
  j->pimage = s.pimage;
  j->pimage_map = s.pimage_map;
  j->location = s.location;
  j->live = s.live;
  return n;
}

void JointList::release() {
  release_items(items, count, capacity);
}

// ---- Region ----

Region::~Region() {
  destroy_owned_part(explicit_trees);
}

int32_t RegionList::add_region(int32_t kind, int32_t base, int32_t layer) {
  KX_TRACE("RegionList::add_region");
  grow_for_append(items, count, capacity);
  Region* r = new Region;
  items[++count] = r;
  r->number = count;
  // A base of 0 or less makes the region its own base: the fourth region added with base 0 gets
  // base 4.
  r->base = base > 0 ? base : count;
  r->layer = layer;
  r->kind = kind;
  return count;
}

int32_t RegionList::copy_region(const Region& s) {
  const int32_t n = add_region(s.kind, s.base, s.layer);
  Region* r = items[n];
  r->tag = s.tag;
  for (int k = 0; k < 6; ++k) r->box[k] = s.box[k];
  copy_lvector(r->loops, s.loops);
  copy_lvector(r->faces, s.faces);
  copy_nvector(r->spaces, s.spaces);
  r->varactive.resize(s.varactive.size(), s.varactive.size());
  for (int32_t i = 1; i <= s.varactive.size(); ++i) r->varactive[i] = s.varactive[i];
  r->location = s.location;
  return n;
}

void RegionList::release() {
  release_items(items, count, capacity);
}

// ---- Face ----

Face::~Face() {
  Free_Tree(function);
  Free_Tree(gradient);
  destroy_owned_part(mesh);
}

int Face::add_region(int32_t r) {
  // Known regions are looked up before a free side is taken, so a repeat is not recorded twice. On
  // an empty face, 5 goes left (-1), 7 goes right (1), 5 again gives -1 and 9 gives 0.
  if (left == r) return -1;
  if (right == r) return 1;
  if (left == 0) {
    left = r;
    return -1;
  }
  if (right == 0) {
    right = r;
    return 1;
  }
  return 0;
}

int32_t DomainFaceList::add_face(int32_t kind) {
  KX_TRACE("DomainFaceList::add_face");
  grow_for_append(items, count, capacity);
  Face* f = new Face;
  items[++count] = f;
  f->number = count;
  f->kind = kind;
  return count;
}

int32_t DomainFaceList::copy_face(const Face& s) {
  const int32_t n = add_face(s.kind);
  Face* f = items[n];
  f->bcset = s.bcset;
  f->left = s.left;
  f->right = s.right;
  f->curved = s.curved;
  f->jump = s.jump;
  for (int k = 0; k < 6; ++k) f->values[k] = s.values[k];
  f->name = s.name;
  f->pimage = s.pimage;
  f->pmaster = s.pmaster;
  f->base = s.base;
  f->position = s.position;
  return n;
}

void DomainFaceList::release() {
  release_items(items, count, capacity);
}
