/*
 * Files item numbers in boxes by position and finds the boxes near a point. A point is turned into
 * three clamped indices, which are packed into one integer key; insert hands that key back so that
 * the caller can pass it to move later. gather stores pointers to boxes in found, which is why
 * size_for and release empty found whenever they rebuild or free the boxes.
 */
#include "mesh/model/box_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Must stay below 256, since a key keeps each index in eight bits.
constexpr int32_t kMaxBoxes = 50;

}  // namespace

BoxGrid::BoxGrid(BoxGrid&& o) noexcept
    : reach(o.reach), nx(o.nx), ny(o.ny), nz(o.nz), delta(o.delta), found(std::move(o.found)),
      blocks_(std::move(o.blocks_)) {
  origin[0] = o.origin[0];
  origin[1] = o.origin[1];
  origin[2] = o.origin[2];
  boxes.take_header(o.boxes);
  // Zero counts make the source report empty() once its boxes are gone.
  o.nx = o.ny = o.nz = 0;
}

BoxGrid& BoxGrid::operator=(BoxGrid&& o) noexcept {
  // Without this test a self-move would release the very boxes it is about to take.
  if (this == &o) return *this;
  release();
  reach = o.reach;
  nx = o.nx;
  ny = o.ny;
  nz = o.nz;
  delta = o.delta;
  for (int a = 0; a < 3; ++a) origin[a] = o.origin[a];
  found = std::move(o.found);
  blocks_ = std::move(o.blocks_);
  boxes.take_header(o.boxes);
  o.nx = o.ny = o.nz = 0;
  return *this;
}

double BoxGrid::size_for(const double* b, int32_t reach_, double d) {
  const double extent = std::max({b[3] - b[0], b[4] - b[1], b[5] - b[2], 0.0});
  // An edge that is not positive (or not finite) would never grow past the
  // cap: take the edge that gives the full 50 boxes on the longest axis, or
  // 1 for a bounding box without extent.
  if (!(d > 0.0) || !std::isfinite(d)) d = extent > 0.0 ? extent / (kMaxBoxes - 1) : 1.0;
  int32_t n[3];
  for (;;) {
    int32_t m = 0;
    for (int a = 0; a < 3; ++a) {
      // The 0.002 d covers the origin's shift of 0.001 d and leaves a margin at the upper face. An
      // extent of 10 with d = 1 gives trunc(10.002) + 1 = 11 boxes, and a point at the maximum
      // falls in box 11.
      const double c = std::trunc((b[a + 3] - b[a] + 0.002 * d) / d) + 1.0;
      // Capped before the cast, because a quotient beyond the int32_t range cannot be converted.
      n[a] = c > 1e9 ? 1000000000 : static_cast<int32_t>(std::max(c, 1.0));
      m = std::max(m, n[a]);
    }
    if (m <= kMaxBoxes) break;
    // m is at least 51 here, so the ratio exceeds 1 and d grows on each pass. Extent 100 with d =
    // 1 gives 101 boxes, so d becomes 2.02 and the next pass counts 50.
    const float ratio = static_cast<float>(m) / static_cast<float>(kMaxBoxes);
    d = d * static_cast<double>(ratio);
  }
  nx = n[0];
  ny = n[1];
  nz = n[2];
  delta = d;
  for (int a = 0; a < 3; ++a) origin[a] = b[a] - 0.001 * d;
  boxes.Release(true);
  boxes.Resize(nx, 0);
  for (int32_t i = 1; i <= nx; ++i) {
    boxes[i].Resize(ny, 0);
    for (int32_t j = 1; j <= ny; ++j) {
      boxes[i][j].Resize(nz, 0);
      for (int32_t k = 1; k <= nz; ++k) boxes[i][j][k].resize(0, 0);
    }
  }
  found.clear();
  blocks_.clear();
  reach = reach_;
  return d;
}

void BoxGrid::indices(const DPoint3& p, int32_t* ijk) const {
  const double c[3] = {p.x, p.y, p.z};
  const int32_t n[3] = {nx, ny, nz};
  for (int a = 0; a < 3; ++a) {
    const double t = std::trunc((c[a] - origin[a]) / delta) + 1.0;
    // Clamped, so a point outside the grid (or NaN) names a border box.
    int32_t v = 1;
    if (t >= 1.0) v = t > n[a] ? n[a] : static_cast<int32_t>(t);
    ijk[a] = std::max(v, int32_t(1));
  }
}

// Undoes pack: i sits in the low byte, j in the next, k above. Box (3,2,1) has key 3 + 512 + 65536
// = 66051.
LVector& BoxGrid::box_of_key(int32_t key) {
  return boxes[key & 0xFF][(key >> 8) & 0xFF][(key >> 16) & 0xFF];
}

int32_t BoxGrid::key_of(const DPoint3& p) const {
  int32_t ijk[3];
  indices(p, ijk);
  return pack(ijk);
}

// Does not look for duplicates; insert_unique does.
int32_t BoxGrid::insert(int32_t item, const DPoint3& p) {
  const int32_t key = key_of(p);
  box_of_key(key).push(item);
  return key;
}

int32_t BoxGrid::insert_unique(int32_t item, const DPoint3& p) {
  const int32_t key = key_of(p);
  // Item 0 is not filed, but its key is still returned.
  if (item != 0) {
    LVector& v = box_of_key(key);
    if (v.find(item) == 0) v.push(item);
  }
  return key;
}

int32_t BoxGrid::move(int32_t item, int32_t old_key, const DPoint3& p) {
  const int32_t key = key_of(p);
  // Within the same box the list is left alone, and the item is not looked up in it.
  if (key == old_key) return key;
  const int32_t oi = old_key & 0xFF, oj = (old_key >> 8) & 0xFF, ok = (old_key >> 16) & 0xFF;
  // An old key that names no box of this grid, such as 0, skips the removal, so the item is simply
  // added.
  if (oi >= 1 && oi <= nx && oj >= 1 && oj <= ny && ok >= 1 && ok <= nz)
    box_of_key(old_key).remove_value(item);
  box_of_key(key).push(item);
  return key;
}

// With clear false the new boxes are added to those of earlier calls, so the neighbourhoods of
// several points can be joined without repeats. Returns the key of the centre box.
int32_t BoxGrid::gather(const DPoint3& p, bool clear) {
  int32_t ijk[3];
  indices(p, ijk);
  if (clear) {
    found.clear();
    blocks_.clear();
  }
  const std::array<int32_t, 6> block = {
      std::max(1, ijk[0] - reach), std::min(nx, ijk[0] + reach), std::max(1, ijk[1] - reach),
      std::min(ny, ijk[1] + reach), std::max(1, ijk[2] - reach), std::min(nz, ijk[2] + reach)};
  auto seen = [this](int32_t i, int32_t j, int32_t k) {
    for (const std::array<int32_t, 6>& b : blocks_)
      if (i >= b[0] && i <= b[1] && j >= b[2] && j <= b[3] && k >= b[4] && k <= b[5]) return true;
    return false;
  };
  // The centre box first, then the block in order, each box once.
  if (!seen(ijk[0], ijk[1], ijk[2])) found.push_back(&box(ijk[0], ijk[1], ijk[2]));
  for (int32_t i = block[0]; i <= block[1]; ++i)
    for (int32_t j = block[2]; j <= block[3]; ++j)
      for (int32_t k = block[4]; k <= block[5]; ++k)
        if ((i != ijk[0] || j != ijk[1] || k != ijk[2]) && !seen(i, j, k))
          found.push_back(&box(i, j, k));
  // Recorded last: seen would otherwise reject every box of this block before it was collected.
  blocks_.push_back(block);
  return pack(ijk);
}

void BoxGrid::renumber(const LVector& map) {
  for (int32_t i = 1; i <= nx; ++i)
    for (int32_t j = 1; j <= ny; ++j)
      for (int32_t k = 1; k <= nz; ++k) {
        LVector& v = box(i, j, k);
        int32_t m = 0;
        // Compacts in place; m never passes e, so no unread entry is overwritten. A list 4, 7, 9
        // with map 4 to 2, 7 to 0 and 9 to 5 becomes 2, 5. Items beyond the map are dropped as
        // well.
        for (int32_t e = 1; e <= v.size(); ++e) {
          const int32_t item = v[e];
          const int32_t to = item >= 1 && item <= map.size() ? map[item] : 0;
          if (to > 0) v[++m] = to;
        }
        v.len = m;
      }
}

void BoxGrid::release() {
  boxes.Release(true);
  found.clear();
  found.shrink_to_fit();
  blocks_.clear();
  nx = 0;
}

void BoxGrid::print(FILE* f, const char* title) const {
  std::fprintf(f, "%s (%d,%d,%d) DELTA=%g\n", title ? title : "", nx, ny, nz, delta);
  boxes.print_labelled(f, "BOXES", 7, 10);
}

void BoxGrid::print_locations(const BVector& loc, FILE* f, const char* title) {
  std::fputs(title ? title : "", f);
  const int32_t n = loc.size() / 3;
  for (int32_t t = 0; t < n; ++t) {
    if (t % 10 == 0) std::fprintf(f, "\n %d|", t + 1);
    std::fprintf(f, " (%d,%d,%d)", loc[3 * t + 1], loc[3 * t + 2], loc[3 * t + 3]);
  }
  std::fputc('\n', f);
}

const char* BoxGrid::format_location(uint8_t i, uint8_t j, uint8_t k) {
  // The next call on the same thread overwrites the text, so use or copy it first.
  thread_local char buffer[80];
  std::snprintf(buffer, sizeof buffer, "(%d,%d,%d)", i, j, k);
  return buffer;
}

// Storage only grows. A smaller count keeps the grids beyond it with their contents, and growing
// moves the old records across, which invalidates references to them.
void BoxGridList::resize(int count_, int capacity_) {
  const int cap = std::max(capacity_, count_);
  if (cap > capacity || grids == nullptr) {
    BoxGrid* g = new BoxGrid[static_cast<size_t>(cap) + 1];
    if (grids)
      for (int i = 0; i <= capacity; ++i) g[i] = std::move(grids[i]);
    delete[] grids;
    grids = g;
    capacity = static_cast<uint16_t>(cap);
  }
  count = static_cast<uint16_t>(count_);
}

void BoxGridList::release() {
  if (grids)
    for (int i = 0; i <= capacity; ++i) grids[i].release();
  delete[] grids;
  grids = nullptr;
  count = capacity = 0;
}
