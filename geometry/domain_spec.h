// DomainSpec: the problem's domain, with the tables of a layered 3-D domain
// (layers, surfaces, per-layer and per-surface region and edge settings).
// Constructed by the problem object for every problem, 2-D ones included.
#pragma once

#include <cstdint>

#include "base/text_loc.h"
#include "containers/nested_vectors.h"
#include "geometry/domain.h"

class CompMesh;
class Evaluator;
class Modifier;
struct DPoint3;

class DomainSpec : public Domain {
 public:
  explicit DomainSpec(ProblemHandle owner);
  ~DomainSpec() override;

  // Reports that surfaces k and k + 1 meet wrongly at p (word: "are
  // crossed", ...; hint, when given, on a line of its own): the layer
  // domain k (this layered domain itself while the layers are not built) shown
  // with "X" at p, then the problem's pause.
  void cross_layers(int32_t k, const DPoint2& p, const char* word, const char* hint = nullptr);

  // ---- the layered build (domain3d_layers.cpp, domain3d_build.cpp,
  // domain3d_walls.cpp); calling order: sheet_funs, domain_inclusions(k)
  // for every surface, mix_domains up and down, domain_surface(k), the
  // bounds update, sheet_continuity, build_3d_domain ----
  // One surface domain per surface and one layer domain per layer, with
  // each region's surface trees (z - f, its gradient and their gradient).
  void sheet_funs();
  // The new 3-D base domain t takes this domain's records, names, axis
  // and mesh controls (before sheet_funs).
  void start_base_domain(Domain& t);
  // The surface steps between sheet_funs and build_3d_domain, in order.
  void layer_surfaces();
  void domain_inclusions(int32_t k);
  // Kept for its place in the calling order; changes nothing.
  void mix_domains(int32_t k);
  void domain_surface(int32_t k);
  int sheet_continuity();
  void build_3d_domain(Domain& t);
  // Just before surface k is meshed: its live entities rechecked and its
  // aligned and merged edges matched with the surface below.
  void surface_domain(int32_t k);

  // ---- mesh spacing across surfaces (domain3d_spacing.cpp; the vertical
  // edges in the mesh generation library) ----
  // Gives surface domain s its mesh controls; the number of its regions
  // that bound an include region (0: the surface needs no mesh).
  int32_t surface_density(int32_t s);
  // Lowers a's feature table from b's at the growth rate.
  static int32_t infer_edge_scale(class Edge& a, const class Edge& b, double growth);
  // Makes the edge tables of surfaces s and s + 1 agree.
  int32_t mix_edge_scale(int32_t s);
  // The table of vertical edge e of the mesh's domain from its end nodes'
  // spacings, the edge's controls and cap.
  void vedge_scale(CompMesh& mesh, int32_t e, double cap);
  // Lowers e's table from the related edges; the largest change relative
  // to e's length.
  double mix_vedge_scale(CompMesh& mesh, int32_t e);
  // The interior nodes of vertical edge e, from its table.
  void grid_vedge(CompMesh& mesh, int32_t e);
  // Sidewall face f of layer k meshed as vertical columns from the node
  // rows of its edges in mesh; returns 1.
  int32_t table_face(class Face& f, CompMesh& mesh, int32_t k);
  // The nodes of surface j's mesh moved into the final mesh: each shares a
  // node of an earlier surface within 0.001 of its shortest cell edge on
  // every axis, else is new; then the surface's edge tables to the 3-D
  // edges.
  void copy_surface_nodes(CompMesh& final_mesh, int32_t j);

  // ---- the 3-D mesh driver and the layer mesher (mesh/generation/
  // newmesh3.cpp, layer_mesh.cpp) ----
  // The final mesh (the problem's) from the surfaces and layers: surface
  // meshes, their nodes moved into it, every layer filled; returns 1 or
  // throws.
  int newmesh3(CompMesh& final_mesh);
  // Layer k into the final mesh: its vertical edges gridded, its sidewall
  // faces meshed, every region filled inside its bounding shell.
  void grid_layer(CompMesh& final_mesh, int32_t k);
  // The gridded vertical edges of layer k placed node for node on their
  // periodic partners; partners of different node counts stop the run
  // ("Periodic vertical edge mismatch!").
  void match_periodic_vedges(CompMesh& final_mesh, int32_t k);
  // The surface mesh above layer k: surface k + 1, or surface 1 for the
  // layer that closes a revolution.
  CompMesh* upper_sheet_mesh(int32_t k) const;
  // Per surface: the regions that need a mesh (0: none), from
  // surface_density.
  NVector regioncount{"regioncount"};

  // ---- sidewall faces and axial extrusions (mesh generation library) ----
  // Adds the gradient tree's vector at p to sum; sum's z.
  static double avg_normal(DPoint3& sum, const class Tree* gradient, const DPoint3& p,
                           Evaluator& evaluator);
  // Sidewall face f meshed by the 2-D node front from the node rows of its
  // loop edges in final_mesh, on the face's own surface; nonzero when the
  // front closed.
  int32_t mesh_face(class Face& f, CompMesh& final_mesh, Evaluator& evaluator);
  // f's mesh as its periodic partner's, mapped onto f; "Periodic faces
  // don't match!" when a mapped node misses f's surface.
  void mirror_face_mesh(class Face& f, Domain& base, CompMesh& final_mesh, Evaluator& evaluator);
  // Surface mesh nodes from the extrusion's coordinates to Cartesian.
  void rotate_surface_nodes(CompMesh& mesh);
  // The surface trees of base (and of its surface faces) rewritten in the
  // radius and angle about the extrusion axis.
  void rotate_sheetfuns(Domain& base);

  // ---- surface alignment, proximity, pinch-outs and bend-adapted
  // surfaces (the mesh generation library; table_sheets here,
  // domain3d_tables.cpp) ----
  // Volume of layer k summed over the cells of its upper surface mesh.
  double layer_volume(int32_t k, Evaluator& ev);
  // Node rows of the edges surfaces k and k + 1 share made equal before
  // meshing: the shorter row takes the longer one's places (and the
  // missing nodes); equal rows copy upward or downward.
  void align_edges(int32_t k, bool upward);
  // The same rows after meshing: the surface with the coarser row is
  // refined at the first place the rows differ, to the end of the shorter.
  void align_edges(int32_t k);
  // Up to five sweeps of proximity_pass over every surface pair; the
  // triangles refined.
  int32_t proximity(int32_t surfaces, Evaluator& ev, double growth);
  // Spacings of surfaces k and k + 1 lowered by their distance to each
  // other, then their coarse triangles refined; the triangles refined.
  int32_t proximity_pass(int32_t k, Evaluator& ev, double growth);
  // sheet_pinchout for every include region of layer k; pinched ones
  // become pinchedreg.
  void check_pinchouts(int32_t k, Evaluator& ev);
  // 1 when layer region r has zero thickness: surface k + 1 then carries
  // surface k's mesh of it and the two faces are one; 0 leaves cells,
  // faces and maps as they were (boundary partners close against their
  // spacing may have been moved together).
  int32_t sheet_pinchout(int32_t k, int32_t r, Evaluator& ev);
  // ---- pinched faces (mergefaces) ----
  // The face records of a pinched-out region r of layer k (lower patch of
  // surface region e, upper of u): the upper patch merges into the lower.
  void merge_pinched_faces(int32_t k, int32_t e, int32_t u, int32_t r);
  // After a mesh import: every material brick the mesh gives no cells was
  // pinched out when the mesh was made; its faces are merged again.
  void rejoin_pinched_faces(const CompMesh& M);
  // ---- end of pinched faces ----
  // Every surface as a linear table on one grid shared by all surfaces.
  void table_sheets(Evaluator& ev);
  // Surface 1's mesh refined where the surfaces bend against the layer
  // thickness; its edge rows then stand for every surface's.
  void broken_sheets(Evaluator& ev);

  void mark_edge_joints(Domain& d, int32_t base_edge);
  void domain_copy(Domain& d, int32_t layer, int32_t surface);
  void discontinuous(int32_t k, const DPoint3& p, double z);
  void align_error(const class Edge& e, int32_t layer);

  // The first joint of list within the point tolerance of j in the plane
  // (axial: the first two input components), else 0.
  int32_t match_joint(const JointList& list, const class Joint& j) const;
  // The first edge of list running the same way as e between matching
  // joints, else 0; list_joints is list's joint list, edge_joints e's.
  int32_t match_edge(const EdgeList& list, const JointList& list_joints, const class Edge& e,
                     const JointList& edge_joints) const;
  // The first region of list with r's base number, else 0.
  static int32_t match_region(const RegionList& list, const class Region& r);
  // Edges a->b of bottom and c->d of top exist and carry the same positive
  // merge target.
  static bool same_edge(const Domain& bottom, int32_t a, int32_t b, const Domain& top, int32_t c,
                        int32_t d);

  int32_t test_merge_joint(int32_t k, const class Joint& j);
  int32_t find_edge_replica(int32_t k, class Edge& e);
  bool test_reglist(const Domain& d, const LVector& list, const char* word, int32_t number,
                    const TextLoc& location) const;
  void domain_zperiodicity(Domain& t);
  // z of the top surface's first joint less z of the bottom's.
  double zperiodic_shift() const;

  void sidewalls(int32_t layer, Modifier& analyser);
  void find_bricks(int32_t layer);
  void face_patches(int32_t surface, int32_t layer);
  bool list_fragments(LVector& chain, const Domain& s, const Domain& layer, int32_t edge) const;
  bool wander(LVector& chain, int32_t from, int32_t to, const Domain& s, const LVector& candidates,
              int64_t& budget) const;
  void face_tags(Domain& t, const LVector& chain, const NVector& map, int32_t face);
  [[noreturn]] void sidewall_trace_error(int32_t layer, int32_t surface, int32_t segment);

  // Debug views: the domain in the review drawing titled "%s %d '%s'
  // Domain"; the surfaces in the status view with a marker.
  void show_dbdomain(Domain& d, const char* word, int32_t number, const char* name, bool pause);
  void show_sheets(const DPoint3& p);
  // The status view of the surfaces (the plots layer registers it; without
  // it nothing is drawn).
  using SheetsView = void (*)(DomainSpec& spec, const DPoint3& marker);
  static SheetsView sheets_view;

  Domain* built = nullptr;  // the 3-D domain being built (not owned)

  uint8_t bendadapted = 0;
  uint8_t has_merges = 0;
  uint8_t has_sheets = 0;
  LVector2 layervoid;
  LVector2 layeralign;
  LVector2 layermerge;
  DomainList sheetdomains;
  DomainList layerdomains;
  TextLocVector sheetlocs;
  // Per-surface meshes (owned), filled by the 3-D mesh driver.
  int32_t nsheetmeshes = 0;
  CompMesh** sheetmeshes = nullptr;  // slot 0 unused
  NVector2 sheetjointmap{"sheetjointmap"};
  NVector2 sheetedgemap{"sheetedgemap"};
  NVector2 sheetloopmap{"sheetloopmap"};
  NVector2 sheetfacemap{"sheetfacemap"};
  NVector2 layeregmap{"layeregmap"};
  NVector2 edgefacemap{"edgefacemap"};
  BitVector2 layermap;
  BitVector2 sheetmap;
  NVector2 regspaces{"regspaces"};
  NVector2 layerspaces{"layerspaces"};
  NVector2 sheetspaces{"sheetspaces"};
  NVector3 layerregspaces{"layerregspaces"};
  NVector3 sheetregspaces{"sheetregspaces"};
  NVector3 layeredgespaces{"layeredgespaces"};
  NVector3 sheetedgespaces{"sheetedgespaces"};
  NVector sheetbc{"sheetbc"};
  NVector2 sheetregbc{"sheetregbc"};
  NVector2 layeredgebc{"layeredgebc"};
  NVector2 sheetedgebc{"sheetedgebc"};
  NVector2 bmerge{"bmerge"};
  NVector2 reginactive{"reginactive"};
  NVector2 regexplicit{"regexplicit"};
  NVector3 layerreginactive{"layerreginactive"};
  NVector3 layerregexplicit{"layerregexplicit"};
  BVector2 layerregpurge{"layerregpurge"};
  BVector2 layerreginsert{"layerreginsert"};
  BVector2 layerregsplit{"layerregsplit"};
  BVector2 layerregswap{"layerregswap"};
  BVector2 layerregrecenter{"layerregrecenter"};
};
