// The picture kinds of Plot, as the parser constructs them with (kind code,
// problem handle). Each builds the base, its extra members, then runs
// Plot_init. Their do_plot goes through plot_hooks().do_plot, which the
// plots subsystem fills.
#pragma once

#include <cstdint>
#include <memory>

#include "containers/dvector.h"
#include "containers/nested_vectors.h"
#include "containers/point_vectors.h"
#include "plots/plot.h"

class FaceList;

// A plot kind whose drawing is reached through the hook table.
class HookedPlot : public Plot {
 public:
  void do_plot(bool count, Evaluator* evaluator, Evaluator* evaluator2) override;

 protected:
  HookedPlot() = default;
};

// Kind 1: a value along a path.
class ElevationPlot : public HookedPlot {
 public:
  ElevationPlot(int32_t kind, ProblemHandle problem) { Plot_init(kind, problem); }
  DVector2 values;  // curve values
};

// Kinds 2-5: mesh and grid plots.
class MeshPlot : public HookedPlot {
 public:
  MeshPlot(int32_t kind, ProblemHandle problem) { Plot_init(kind, problem); }
  DVector2 values;
  // The surface of a 3-D grid, kept for rotation redraws (made on first use).
  std::shared_ptr<FaceList> faces;
};

// Kind 6.
class ContourPlot : public HookedPlot {
 public:
  ContourPlot(int32_t kind, ProblemHandle problem) { Plot_init(kind, problem); }
};

// Kind 7: painted 3-D surface of a 2-D field.
class SurfacePlot : public HookedPlot {
 public:
  SurfacePlot(int32_t kind, ProblemHandle problem) { Plot_init(kind, problem); }
};

// Kind 8: arrows.
class VectorPlot : public HookedPlot {
 public:
  VectorPlot(int32_t kind, ProblemHandle problem) { Plot_init(kind, problem); }
  DPoint2Vector vectorvalues;  // vector values at the plot-mesh nodes
};

// Kind 10: values against time or stage.
class HistoryPlot : public HookedPlot {
 public:
  HistoryPlot(int32_t kind, ProblemHandle problem) { Plot_init(kind, problem); }

  uint8_t sampling = 'X';    // 'T' time, 'S' stage once parsed
  DVector abscissa;          // per sample
  DVector3 samples;          // per item, per AT point or mode
  DVector2 curveintegrals;
  double rangestart = static_cast<double>(-1e37f);
  double window = 0;
  double interval[2] = {0, 0};
  int32_t nsamples = 0;      // samples appended so far (kept in transfer files)
  uint8_t faultnoted = 0;    // the log has said that a faulty sample was stored as 0
};

// Kinds 11, 12: summary pages.
class SummaryPlot : public HookedPlot {
 public:
  SummaryPlot(int32_t kind, ProblemHandle problem) { Plot_init(kind, problem); }
};

// Kinds 20-22: OpenGL views.
class GLMeshPlot : public HookedPlot {
 public:
  GLMeshPlot(int32_t kind, ProblemHandle problem) { Plot_init(kind, problem); }
};

class GLContourPlot : public HookedPlot {
 public:
  GLContourPlot(int32_t kind, ProblemHandle problem) { Plot_init(kind, problem); }
};

class GLSurfacePlot : public HookedPlot {
 public:
  GLSurfacePlot(int32_t kind, ProblemHandle problem) { Plot_init(kind, problem); }
};
