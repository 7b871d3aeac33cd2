// Domain: the geometry description of a problem (joints, edges, loops,
// regions, faces, periodic definitions, limits and the per-region and
// per-surface lists). The script parser fills it; the domain builds, point
// location and queries come with the domain subsystem.
//
// Reaches its problem only through the problem handle. Owns everything it
// holds; copies duplicate.
#pragma once

#include <cstdint>

#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "base/text_loc.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "control/pde_data_fwd.h"
#include "equations/domain_limits.h"
#include "geometry/domain_entities.h"
#include "geometry/edge.h"
#include "geometry/loop.h"
#include "solvers/periodic.h"

class Tree;
class TreeVector;
class Table;
class DLinearTable;

class Domain {
 public:
  // Empty lists, limits at their defaults, feature-induction level 2,
  // dimension 0, thread index from the owner's problem; the name when given.
  Domain(ProblemHandle owner, const char* name);
  Domain(const Domain&) = delete;
  Domain& operator=(const Domain&) = delete;
  virtual ~Domain();

  // Number of the region, layer or surface of that name (ignoring case), 0
  // when none.
  int32_t find_region_name(const char* name) const;
  int32_t find_layer_name(const char* name) const;
  int32_t find_sheet_name(const char* name) const;

  ProblemHandle owner = nullptr;
  uint8_t dimension = 0;
  int16_t thread = -1;
  BString name;
  double min_spacing = 0, nominal_spacing = 0, spacing3 = 0, proximity = 0;
  double top_z = 0;
  uint8_t layered_flag = 0;
  uint8_t curved_surfaces = 0;
  uint8_t axial = 0;
  int32_t materials = 0;
  int32_t surfaces = 0;
  int32_t feature_induction = 2;
  int32_t zperiodic = 0;
  uint8_t surface_nodes_copied = 0;
  uint8_t align_mesh = 0;         // SELECT ALIGN_MESH on the problem's domain
  JointList joints;
  EdgeList edges;
  LoopList loops;
  RegionList regions;
  DomainFaceList faces;
  PeriodicList periodics;          // definitions and the ordered joint and edge lists
  DomainLimits limits;
  LVector exclusions;
  LVector matmap{"matmap"};
  LVector jump_joints, jump_edges, jump_faces;
  LVector common_faces, common_scratch;
  LVector vedge{"vedge"};
  LVector vface{"vface"};
  LVector work1, work2, work3, work4, work5;
  LVector2 work_nested;
  LVector feature_joints;          // ascending
  int32_t surface_number = 0;
  uint16_t surface_value = 0;
  BString surface_name;
  BString layer_name;
  Tree* surface_function = nullptr;  // owned
  int32_t mesh_control = 0;
  TreeVector* sheetreg = nullptr;    // owned
  TreeVector* gradsheet = nullptr;   // owned
  TreeVector* curvsheet = nullptr;   // owned
  BVector tablesurface{"tablesurface"};
  TextLoc location;
  BStringVector regionnames;
  BStringVector layernames;
  BStringVector sheetnames;
  TreeVector* sheetfuns = nullptr;   // owned
  DVector axiangle{"axiangle"};      // rotation angle of each surface
  Table* surface_table = nullptr;    // not owned: an entry of the table list
  // Tabulated-surface data.
  DLinearTable* tab_linear = nullptr;  // owned
  int32_t tab_count = 0;
  double tab_values[3] = {0, 0, 0};
  DVector tab_vectors[4];
  DVector2 f2{"f2"};
  DVector3 tab_data3;
  // Selection lists of surface and layer domains.
  LVector selected_joints, selected_edges, selected_loops;
  LVector align_regions, merge_regions;
  uint8_t regular_mesh = 0;
};

// A 1-based list of owned domains.
class DomainList {
 public:
  DomainList() = default;
  DomainList(const DomainList&) = delete;
  DomainList& operator=(const DomainList&) = delete;
  ~DomainList() { clear(); }

  // Capacity at least capacity; existing domains kept; count unchanged
  // unless it exceeds the capacity.
  void reserve(int32_t capacity);
  // Appends a new empty domain of owner; returns its index.
  int32_t add_domain(ProblemHandle owner);
  // Deletes every domain and the array.
  void clear();

  Domain* operator[](int32_t n) const { return items[n]; }

  int32_t count = 0;
  int32_t capacity = 0;
  Domain** items = nullptr;
};
