// The boundary surface of a mesh as a face list: selection of the faces to
// show, the FaceList of their (flat or curved) triangles, and the 3-D views
// of a mesh built from it (grid plots, the status view).
#pragma once

#include <cstdint>

#include "containers/ivector.h"
#include "containers/pair_vectors.h"
#include "expr/tree_vector.h"

class BString;
class CoreMesh;
class Drawing;
class Evaluator;
class FaceList;
class Plot;
class PlotBase;
class Tree;
class ViewPoint;

// (cell, face) pairs of the faces to show, in cell order and faces 1 to 4
// within a cell: with no lists the faces without a neighbour; with a region
// or layer list (null: not given) the faces of the selected cells whose
// neighbour is missing or not selected; with both, cells whose 3-D region
// has its region number in the first and its layer in the second.
void surface_list(const CoreMesh& mesh, LBVector& out, const NVector* regions, const NVector* layers);

// The triangles of the selected faces into faces (cleared first). With
// deform the node positions are the per-region position expressions
// (positions[1..3][region]) evaluated at the nodes. With paint each face
// takes the level colour of fixed_colour (when 1 or more), else of the
// cell's region (by_region) or material, of colour_count.
void map_plot_surface(CoreMesh& mesh, Drawing& drawing, FaceList& faces, const TreeVector2* positions,
                      const LBVector& pairs, bool deform, bool paint, bool by_region, int fixed_colour,
                      int colour_count, Evaluator& ev);

// The form of the OpenGL arrays: faces coloured by region or material,
// each colour and cell region entered once into colour_list and
// region_list; x, y and z (null: the mesh position) give the node
// positions.
void map_plot_surface_values(CoreMesh& mesh, Drawing& drawing, FaceList& faces, const LBVector& pairs,
                             const Tree* x, const Tree* y, const Tree* z, bool by_region, int colour_count,
                             NVector& colour_list, NVector& region_list, Evaluator& ev);

// The triangles of a 2-D mesh, coloured as by map_plot_surface.
void mesh_faces_2d(CoreMesh& mesh, Drawing& drawing, FaceList& faces, bool paint, bool by_region,
                   int fixed_colour, int colour_count);

// A 3-D view of mesh into the drawing's DataList: its boundary surface (of
// region and layer when not 0), or a 2-D mesh flat; colour_count 0 counts
// the 3-D regions (by_region) or the materials. The standard coordinate
// names with standard_names, else the script's. one_sided hides the faces
// turned away from the eye (a 3-D mesh only: a flat mesh shows both sides).
void show_3d_mesh(CoreMesh& mesh, Drawing& drawing, ViewPoint& view, Evaluator& ev, bool standard_names,
                  bool paint, bool by_region, int32_t region, int32_t layer, int colour_count,
                  int fixed_colour, bool one_sided);

// The 3-D grid plot of plot over the domain's region and layer lists into
// the plot's kept face list; false when no face was found.
bool mesh_grid_3d(CoreMesh& mesh, Drawing& drawing, Plot& plot, PlotBase& domain, const BString& xname,
                  const BString& yname, const BString& zname, Evaluator& ev);
