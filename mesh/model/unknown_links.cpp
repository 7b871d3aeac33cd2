// Control::ulinks: the unknown-slot tables of the computational mesh.
//
// A problem-control operation kept with the mesh model: it writes the
// mesh's tables and points them at the problem's solution sets, and
// problem control may not see the mesh. The mesh model sits above the
// problem records and links the solution-set records, so here both are in
// view and the layering holds; the grid stage that calls it lies above.
#include <cstdio>
#include <string>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "mesh/model/comp_mesh.h"
#include "solvers/solution_set.h"

namespace {

// firstu and varno hold 16-bit numbers.
constexpr int32_t kMaxLinkNumber = 65535;

// The slots a link points at must exist before it is taken: a set the run
// has not sized for every variable would leave the link dangling.
// The set is named by the run's sizing; before that by its role.
void check_slots(const DVector2& nested, int32_t nvars, const char* set_name, const char* role,
                 const char* part) {
  if (nested.size() >= nvars) return;
  char text[160];
  std::snprintf(text, sizeof text, "Control::ulinks: %s of %s hold %d of %d variables", part,
                set_name ? set_name : role, nested.size(), nvars);
  TRAP(text);
}

SolutionSet& level(SolutionSet* set, int index) {
  if (set == nullptr) {
    char text[80];
    std::snprintf(text, sizeof text, "Control::ulinks: solution set %d missing", index + 1);
    TRAP(text);
  }
  return *set;
}

}  // namespace

void PDEData::ulinks() {
  KX_TRACE("Control::ulinks");
  if (mesh == nullptr) TRAP("Control::ulinks: no computational mesh");
  CompMesh& m = *mesh;
  const int32_t n = nvars;
  if (vcofnum.size() < n || variable_names.length() < n) {
    char text[120];
    std::snprintf(text, sizeof text,
                  "Control::ulinks: %d coefficient counts and %d names for %d variables",
                  vcofnum.size(), variable_names.length(), n);
    TRAP(text);
  }

  // Check everything a link will point at before any table changes.
  static const char* const kLevelSuffix[6] = {".P", ".N", ".M", ".L", ".T", ".TN"};
  static const char* const kLevelRole[4] = {"uset", "usetn", "usetm", "usetl"};
  int32_t links = n;
  if (time_dependent) {
    for (int l = 0; l < 4; ++l) {
      SolutionSet& s = level(solutions[l], l);
      check_slots(s.values, n, s.name, kLevelRole[l], "values");
      if (l < 2) check_slots(s.derivatives, n, s.name, kLevelRole[l], "derivatives");
    }
    links = 6 * n;
  } else if (modes > 0) {
    if (eigenmodes == nullptr || eigenmodes->count < 1) TRAP("Control::ulinks: no eigenmode sets");
    for (int32_t mode = 1; mode <= eigenmodes->count; ++mode) {
      const SolutionSet& s = (*eigenmodes)[mode];
      check_slots(s.values, n, s.name, "eigu", "values");
    }
    links = eigenmodes->count * n;
  } else {
    SolutionSet& s = level(solutions[0], 0);
    check_slots(s.values, n, s.name, kLevelRole[0], "values");
  }
  if (links > kMaxLinkNumber) {
    char text[80];
    std::snprintf(text, sizeof text, "Control::ulinks: %d unknown links", links);
    TRAP(text);
  }

  m.ucoflist.resize(links, links);
  m.ucofid.resize(links, links);
  m.ucofnum.resize(links, links);
  m.varno.resize(links, links);
  m.firstu.resize(n, n);

  int32_t slot = 0;
  auto link = [&](int32_t v, DVector& values, const std::string& id) {
    ++slot;
    m.ucoflist[slot] = &values;
    m.ucofid[slot].assign_cstr(id.c_str());
    m.ucofnum[slot] = vcofnum[v];
    m.varno[slot] = static_cast<uint16_t>(v);
  };

  if (time_dependent) {
    for (int32_t v = 1; v <= n; ++v) {
      const std::string base = variable_names[v].c_str();
      m.firstu[v] = static_cast<uint16_t>(slot + 1);
      for (int l = 0; l < 4; ++l) link(v, solutions[l]->values[v], base + kLevelSuffix[l]);
      for (int l = 0; l < 2; ++l) link(v, solutions[l]->derivatives[v], base + kLevelSuffix[4 + l]);
    }
    m.uav.resize(n, n);
    for (int32_t v = 1; v <= n; ++v) m.uav[v] = 0;
  } else if (modes > 0) {
    for (int32_t mode = 1; mode <= eigenmodes->count; ++mode) {
      for (int32_t v = 1; v <= n; ++v) {
        if (mode == 1) m.firstu[v] = static_cast<uint16_t>(slot + 1);
        link(v, (*eigenmodes)[mode].values[v],
             std::string(variable_names[v].c_str()) + "#" + std::to_string(mode));
      }
    }
  } else {
    for (int32_t v = 1; v <= n; ++v) {
      m.firstu[v] = static_cast<uint16_t>(slot + 1);
      link(v, solutions[0]->values[v], variable_names[v].c_str());
    }
  }
}
