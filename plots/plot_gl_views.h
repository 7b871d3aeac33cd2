// The OpenGL contour view (kind 21) and mesh view (kind 20): indexed
// vertex, triangle and line arrays over the surface faces of a mesh, handed
// to the drawing layer for the pane's own renderer. A 3-D mesh shows its
// boundary faces (by the domain's region and layer lists); a 2-D mesh shows
// its cells as flat faces. Target kx_plots_mesh; reached through the
// plot-kind dispatcher.
#pragma once

#include <cstdint>

#include "containers/pair_vectors.h"

class CoreMesh;
class DVector;
class Evaluator;
class NVector;
class Plot;

// The faces a GL view shows: (cell, face) pairs of a 3-D mesh as
// surface_list gives them, or (cell, 0) for every live cell of a 2-D mesh
// whose region is in regions (null: every cell). Cleared first.
void gl_face_list(const CoreMesh& mesh, LBVector& out, const NVector* regions,
                  const NVector* layers);

// GL colour bands of the plot's first item on faces (Plot::glcontour_plot).
// With count above 0 levels receives count ticks over the value range;
// otherwise levels are used as given and fix the range. Positions are the
// domain's distorted-grid expressions when it has them.
void glcontour_plot(Plot& plot, CoreMesh& mesh, const LBVector& faces, Evaluator& ev,
                    DVector& levels, int count);

// GL faces coloured by region (paintregions) or material, placed at the
// plot's three coordinate expressions (GLMeshPlot::glmesh_plot).
void glmesh_plot(Plot& plot, CoreMesh& mesh, const LBVector& faces, Evaluator& ev);

// GLContourPlot::do_plot and GLMeshPlot::do_plot.
void draw_glcontour_plot(Plot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2);
void draw_glmesh_plot(Plot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2);
