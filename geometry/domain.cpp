#include "geometry/domain.h"

#include <strings.h>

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
