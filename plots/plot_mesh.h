// PlotMesh: the mesh a plot is drawn on. Straight segments, triangles or
// tetrahedra in plot coordinates, copied, cut or linearised from the
// computational mesh; every node remembers its position in problem
// coordinates (refpos) and every cell the computational cell it came from
// (refcell, refsub). Nodal plot values are vectors indexed by node, so an
// element loaded on a plot mesh has its coefficients at its nodes.
//
// Order of calls: construct for the problem, dimension and owning plot
// domain; the domain's builders fill it (setting dokmap first when they want
// kmap and rmap kept); linearize once when the source cells are curved or of
// higher order; then evaluate, trace and integrate. One thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/bit_vector.h"
#include "containers/dvector.h"
#include "containers/point_vectors.h"
#include "containers/ivector.h"
#include "mesh/model/core_mesh.h"
#include "numerics/rect.h"

class Drawing;
class PlotBase;

class PlotMesh : public CoreMesh {
 public:
  PlotMesh(PDEData* problem, int dimension, PlotBase* domain);
  ~PlotMesh() override;

  // The integral over the mesh, in problem coordinates, of a nodal field,
  // times a second nodal field when weights is not empty. Segments and
  // triangles only; any other dimension gives 0.
  double integrate(const DVector& values, const DVector& weights) const;
  // Debug listing of one point pushed through cell (contour tracing).
  void report_push(int32_t cell, const DPoint3& point, int index, const DVector& values);

  // Replaces every higher-order or curved cell by the straight sub-cells of
  // a lattice, new nodes on the cell's true geometry; basis is the source
  // mesh's interpolation basis id. "BAD ORDER" for no basis or an unknown id.
  void linearize(int basis_id);
  void linearize1(int n);
  void linearize2(int n);
  void linearize3(int n);

  // Gives each material its own copies of the nodes on material interfaces;
  // the cells on the two sides of an interface become jump neighbours
  // (negative nabor entries). reference: the mesh the plot mesh was built
  // from (its problem link tells that materials matter).
  void replicate2(const CoreMesh* reference);
  // Removes the cells wholly outside box; with snap, nodes of cells that
  // cross it are moved onto it. Straight triangles only. Returns 0.
  int trimbox(const DRect2& box, bool snap);
  // The mesh's boundary sides drawn at height z (colour 255: nothing).
  void draw_3d_boundary(Drawing& d, int colour, double z);
  // Moves node onto the first corner of box inside cell (refpos with it).
  void place_box_corner(int32_t node, int32_t cell, const DRect2& box);

  // Contour and field-line tracing (plot_contours.cpp): every piece of the
  // contour of level v drawn (and written to points when given); one
  // field line from start in cell. The tracers add one curve to pts.
  void draw_contour(Drawing& d, const DVector& u, DPoint2Vector& options, const char* label,
                    FILE* points, double v);
  void start_field(Drawing& d, const DVector& u, const DPoint3& start, int32_t cell, int line,
                   FILE* points);
  void trace_contour(DPoint2Vector& pts, const DVector& u, int32_t i, int32_t j, int32_t cell,
                     double v);
  void trace_field(DPoint2Vector& pts, const DVector& u, int32_t i, int32_t j, int32_t cell,
                   DPoint2 start);
  // Sizes the cell marks to the cells and clears them.
  void prepare_marks();

  // The boundary id two (three) boundary nodes share, else 0.
  int32_t common_boundary2(int32_t a, int32_t b) const;
  int32_t common_boundary3(int32_t a, int32_t b, int32_t c) const;
  // The compressions the plot code calls after marking cells or nodes dead:
  // the mesh's own, then the plot arrays cut to the new counts.
  int plot_cell_compress();
  int plot_node_compress();

  // ---- overrides ----
  void mesh_summary(FILE* f, const char* text) override;
  void print_cell_extra(FILE* f, int32_t cell) override;
  int print_node_extra(FILE* f, int32_t node) override;
  void more_cells(int32_t count, int32_t want) override;
  int32_t new_cell(int32_t region) override;
  void copy_cell(int32_t to, int32_t from) override;
  void more_nodes(int32_t count, int32_t want) override;
  int32_t new_node(const DPoint3& p, int32_t bdid) override;
  void copy_node(int32_t to, int32_t from) override;
  void inherit_children(const LVector2& children) override;
  void fill_split1(int32_t cell, int32_t added) override;
  void fix_split2(int32_t a, int r, int32_t b, int rb, int32_t g, int32_t d) override;
  void fix_split3(int32_t cell, int a, int b, uint32_t c, int32_t added, uint32_t d,
                  int e) override;
  void load_element(Element* e, int32_t cell) override;
  void pause_quit(const char* message, int flag) override;

  // ---- fields ----
  PlotBase* plot_domain = nullptr;  // the owning plot domain (not owned)
  int source_dim = 0;               // dimension of the mesh it was built from
  BVector endflags{"endflags"};     // 1-D path meshes
  uint8_t dokmap = 0;               // kmap and rmap follow the nodes
  LVector kmap{"kmap"};             // per node: the computational cell holding it
  LVector rmap{"rmap"};             // per node: its region (0 outside)
  uint8_t dbplotmesh = 0;           // DEBUG PLOTMESH
  BitVector cellmarks;              // cells a traced curve has left

 private:
  // The plot arrays of the nodes sized to the node count (capacity cap).
  void size_node_arrays(int32_t cap);
  void size_cell_arrays(int32_t cap);
};

// Registers the destruction of a domain's plot mesh and the plot set-up of
// data exports. Call once at start-up.
void register_plot_mesh_parts();
