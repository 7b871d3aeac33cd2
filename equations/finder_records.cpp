// Finder: the record, its release, the descent through the boxes and the
// listing. The build and the lookups are in finder.cpp.
#include <algorithm>

#include "equations/finder.h"

namespace {
// Sub-box k of a box lies on the + side of axis a when bit a of k - 1 is
// set. Constant tables rather than ones each construction writes: finders of
// several meshes are made on several threads.
constexpr double kMinus = -1.0, kPlus = 1.0;
constexpr double kSign[9][3] = {{0, 0, 0},
                                {kMinus, kMinus, kMinus},
                                {kPlus, kMinus, kMinus},
                                {kMinus, kPlus, kMinus},
                                {kPlus, kPlus, kMinus},
                                {kMinus, kMinus, kPlus},
                                {kPlus, kMinus, kPlus},
                                {kMinus, kPlus, kPlus},
                                {kPlus, kPlus, kPlus}};
}  // namespace

Finder::Finder() : name("Nameless") {}

Finder::~Finder() {
  clear();
}

void Finder::clear() {
  boxctr.release();
  boxdelta.release();
  kbox.release();
  subbox.Release();
  ctroid.release();
  std::vector<double>().swap(reach);
  std::vector<int32_t>().swap(unfiled);
  built.store(0, std::memory_order_release);
}

int32_t Finder::box_of_point(const DPoint3& p, int32_t start) const {
  switch (dimension) {
    case 1:
      return descend_1d(p, start);
    case 2:
      return descend_2d(p, start);
    case 3:
      return descend_3d(p, start);
    default:
      return 0;
  }
}

// A point on a centre plane goes to the lower side (strict comparisons).
int32_t Finder::descend_1d(const DPoint3& p, int32_t box) const {
  while (box > 0 && kbox[box] < 0) {
    const DPoint3& c = boxctr[box];
    box = subbox(box, 1 + (p.x > c.x ? 1 : 0));
  }
  return box;
}

int32_t Finder::descend_2d(const DPoint3& p, int32_t box) const {
  while (box > 0 && kbox[box] < 0) {
    const DPoint3& c = boxctr[box];
    box = subbox(box, 1 + (p.x > c.x ? 1 : 0) + (p.y > c.y ? 2 : 0));
  }
  return box;
}

int32_t Finder::descend_3d(const DPoint3& p, int32_t box) const {
  while (box > 0 && kbox[box] < 0) {
    const DPoint3& c = boxctr[box];
    box = subbox(box, 1 + (p.x > c.x ? 1 : 0) + (p.y > c.y ? 2 : 0) + (p.z > c.z ? 4 : 0));
  }
  return box;
}

void Finder::grow_build_room(int32_t room) {
  parent.resize(static_cast<size_t>(room) + 1, 0);
}

// The build sizes the box arrays ahead (build_finder); a split that runs out
// of room doubles them all at once rather than growing each per push.
void Finder::split_box(int32_t box) {
  const int32_t first = nboxes + 1, last = nboxes + nsub;
  if (last > kbox.size()) {
    const int32_t room = 2 * last;
    boxctr.resize(room, room);
    boxdelta.resize(room, room);
    kbox.resize(room, room);
    subbox.Resize(room, nsub, room);
    grow_build_room(room);
  }
  nboxes = last;
  const DPoint3 c = boxctr[box], d = boxdelta[box];
  const double q[3] = {d.x / 4, d.y / 4, d.z / 4};
  const DPoint3 half{d.x / 2, d.y / 2, d.z / 2};
  DPoint3* ctr = &boxctr[first];
  DPoint3* delta = &boxdelta[first];
  int32_t* held = &kbox[first];
  int32_t* kids = subbox.row(box);
  // The new boxes' rows are contiguous.
  std::fill(subbox.row(first), subbox.row(first) + nsub * nsub, 0);
  if (dimension == 2) {
    for (int k = 0; k < 4; ++k) {
      ctr[k] = DPoint3{c.x + (k & 1 ? q[0] : -q[0]), c.y + (k & 2 ? q[1] : -q[1]), c.z};
      delta[k] = half;
      held[k] = 0;
      kids[k] = first + k;
      parent[first + k] = box;
    }
    kbox[box] = -1;
    return;
  }
  for (int k = 0; k < nsub; ++k) {
    DPoint3 ck = c;
    double* coords[3] = {&ck.x, &ck.y, &ck.z};
    for (int a = 0; a < dimension; ++a) *coords[a] += kSign[k + 1][a] * q[a];
    ctr[k] = ck;
    delta[k] = half;
    held[k] = 0;
    kids[k] = first + k;
    parent[first + k] = box;
  }
  kbox[box] = -1;
}

void Finder::print(FILE* f, const char* label) const {
  std::fprintf(f, "\n%s FINDER LIST (%% = split box)\n", label ? label : "");
  std::fprintf(f, " box  | cell |       center       |       delta     |    Tree\n");
  for (int32_t b = 1; b <= kbox.size(); ++b) {
    const bool split = kbox[b] < 0;
    std::fprintf(f, "%6d%c| %6d |", b, split ? '%' : ' ', split ? 0 : kbox[b]);
    DPoint3::print(boxctr[b], f, "", "", 10, dimension);
    DPoint3::print(boxdelta[b], f, "", "", 10, dimension);
    for (int k = 1; k <= nsub && b <= subbox.I; ++k) std::fprintf(f, " %5d", subbox(b, k));
    std::fprintf(f, "\n");
  }
}
