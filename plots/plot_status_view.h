// The status view of a job (pane 0 of its plot panel): the mesh while it is
// generated and after each regrid, or the domain with an optional marker,
// and a caption. What it showed is remembered in the problem, so that a
// rotation of the pane (main thread) or a regrid (job thread) draws it
// again. A problem without a status drawing (the batch program) shows
// nothing and remembers nothing. Target kx_plots_mesh.
#pragma once

#include <cstdint>

#include "containers/points.h"

class CoreMesh;
class Domain;
class DomainSpec;
class FDrawing;
class PDEData;
class ViewPoint;

// DoPlot::status_mesh: kind 0 is the mesh's dimension, 1 shows nothing, 3
// the 3-D face view (of region and layer when not 0; colour count 0 counts
// them), any other kind the 2-D drawing with the domain's boundaries. Job
// thread; holds the problem's plot lock.
void status_mesh(PDEData& pde, CoreMesh& mesh, int kind, const char* caption, int32_t region,
                 int32_t layer, int colour_count, int fixed_colour, bool draw_flag);

// DoPlot::draw_status_domain: a 2-D domain over its box, or a layered
// domain's surfaces (draw_spec_domain), the text "X" at the marker when
// one is given (null: none).
void draw_status_domain(PDEData& pde, Domain& domain, const char* caption, int32_t value1,
                        int32_t value2, const DPoint3* marker);

// DoPlot::draw_spec_domain: the box frame, each surface's live edges in
// its level colour labelled "e%d", and the vertical edges of each layer
// (once the 3-D domain has them) with "e%d" and the joint numbers "j%d".
void draw_spec_domain(PDEData& pde, DomainSpec& spec, FDrawing& drawing, ViewPoint& view);

// DoPlot::redraw_status_mesh: the last status view again; nothing when none
// was shown. On the main thread it is skipped while the job holds the plot
// lock (the job's next view follows).
void redraw_status_mesh(PDEData& pde);

// Puts status_mesh and redraw_status_mesh into the run drivers' table,
// and the surfaces' view into the layered domain.
// Main thread, at start-up.
void install_status_view();
