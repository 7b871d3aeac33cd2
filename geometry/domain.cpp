/*
 * Sets up and tears down a domain, looks up its names, bounds its regions and manages the 1-based
 * list that owns domains. Name lookups share one linear search in which 0 means not found, so slot
 * 0 is never a result. Bounding follows region to loop to edge and reads the edge boxes, which
 * must already be set.
 */
#include "geometry/domain.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>

#include "base/thread_context.h"
#include "base/trace.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "expr/tree.h"

namespace {

int32_t find_name_nocase(const BStringVector& names, const char* name) {
  if (!name) return 0;
  for (int i = 1; i <= names.length(); ++i)
    if (strcasecmp(names[i].c_str(), name) == 0) return i;
  return 0;
}

}  // namespace

// The handle may be null or point to a null problem; either way the thread index comes from the
// calling thread. The joint and edge lists keep pointers into this object, so it must stay at its
// address.
Domain::Domain(ProblemHandle problem, const char* domain_name) : owner(problem) {
  thread = problem && *problem ? (*problem)->thread_slot
                               : static_cast<int16_t>(current_thread_index(-1));
  if (domain_name) name.assign_cstr(domain_name);
  joints.owner = this;
  edges.joints = &joints;
}

Domain::~Domain() {
  Free_Tree(surface_function);
  destroy_owned_part(sheetreg);
  destroy_owned_part(gradsheet);
  destroy_owned_part(curvsheet);
  destroy_owned_part(sheetfuns);
  destroy_owned_part(tab_linear);
}

int32_t Domain::find_region_name(const char* n) const {
  return find_name_nocase(regionnames, n);
}
int32_t Domain::find_layer_name(const char* n) const {
  return find_name_nocase(layernames, n);
}
int32_t Domain::find_sheet_name(const char* n) const {
  return find_name_nocase(sheetnames, n);
}

// Growing the count leaves null slots that clear can still delete. With count 5, reserve(3, 2)
// allocates 4 slots, keeps domains 1 to 3 and deletes 4 and 5.
void DomainList::reserve(int32_t n, int32_t want) {
  const int32_t size = n > want ? n : want;
  Domain** fresh = new Domain*[size + 1]();
  // Domains past the new count would be out of reach of clear: delete them.
  for (int32_t i = 1; i <= count; ++i) {
    if (i <= n)
      fresh[i] = items[i];
    else
      delete items[i];
  }
  delete[] items;
  items = fresh;
  capacity = size;
  count = n;
}

int32_t DomainList::add_domain(ProblemHandle owner) {
  if (count + 1 > capacity) reserve(count, capacity + 32);
  items[++count] = new Domain(owner, nullptr);
  return count;
}

void DomainList::clear() {
  if (items)
    for (int32_t i = 1; i <= count; ++i) delete items[i];
  delete[] items;
  items = nullptr;
  count = capacity = 0;
}

// With the records rather than the queries: the parser bounds the regions
// read so far when PLOTS or MONITORS begins (ON REGION zooms to the box).
void Domain::bound_regions() {
  KX_TRACE_THREAD("Domain::bound_regions", thread);
  for (int32_t r = 1; r <= regions.count; ++r) {
    Region& reg = *regions[r];
    // Inverted limits let the first edge replace them; a region without loops keeps them as its
    // box.
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int32_t l = 1; l <= reg.loops.size(); ++l) {
      const Loop& loop = *loops[reg.loops[l]];
      for (int32_t i = 1; i <= loop.edges.size(); ++i) {
        // Loop entries are signed edge numbers, so the sign is dropped for indexing.
        const DRect3& b = edges[std::abs(loop.edges[i])]->box;
        const double bl[3] = {b.x0, b.y0, b.z0}, bh[3] = {b.x1, b.y1, b.z1};
        for (int k = 0; k < 3; ++k) {
          lo[k] = std::fmin(lo[k], bl[k]);
          hi[k] = std::fmax(hi[k], bh[k]);
        }
      }
    }
    for (int k = 0; k < 3; ++k) {
      if (reg.loops.size() > 0) {
        // Taken before either limit moves: 0 to 10 becomes -0.01 to 10.01, while a zero extent
        // stays zero.
        const double w = 0.001 * (hi[k] - lo[k]);
        lo[k] -= w;
        hi[k] += w;
      }
      reg.box[k] = lo[k];
      reg.box[k + 3] = hi[k];
    }
  }
}
