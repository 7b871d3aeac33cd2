// NodeFront: the common base of the node-front generators. A node front
// builds its mesh into a computational mesh it does not own, while the
// front itself (the moving boundary of the part still to be meshed) lives
// in a FrontMesh that the node front creates and owns. The base holds the
// links to the problem, the domain and the two meshes, the region being
// meshed with its surface functions and mesh controls, the mapping frame
// that turns positions on a sheet into 2-D coordinates, and the progress
// report.
//
// Built for one meshing pass on the job thread and destroyed; the
// destructor frees the front mesh, never the computational mesh or the
// domain.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/ivector.h"
#include "containers/points.h"
#include "numerics/point_math.h"

class CompMesh;
class Drawing;
class FDrawing;
class Domain;
class FrontMesh;
class PDEData;
class Tree;

class NodeFront {
 public:
  // Fields as the base constructor fills them: the sizes come from the
  // domain when there is one, else from a and b; the front mesh is made
  // with the box-grid switch. `ignored` is carried for the 3-D front's
  // callers.
  NodeFront(PDEData* owner_, CompMesh* compmesh_, Domain* domain_, int ignored, uint8_t boxed,
            double size_a, double size_b);
  NodeFront(const NodeFront&) = delete;
  NodeFront& operator=(const NodeFront&) = delete;
  virtual ~NodeFront();

  // Normalises n and u (a zero vector is left as it is) into map_normal
  // and map_yaxis; map_xaxis = u x n.
  void set_mapping(const DPoint3& n, const DPoint3& u);
  // Inline: the front's searches map several points per step.
  DPoint2 mapped_point(const DPoint3& p) const {
    return DPoint2{pm::dot(map_xaxis, p), pm::dot(map_yaxis, p)};
  }
  // mapped_insect: whether segments p1-p2 and p3-p4 cross in the mapped
  // plane, each extended by t at both ends; the crossing into out.
  bool mapped_insect(const DPoint3& p1, const DPoint3& p2, const DPoint3& p3, const DPoint3& p4,
                     double t, DPoint2* out = nullptr) const;
  // The segment p-q, and the filled triangle p, q, r with all three edges,
  // in the mapped plane.
  void mapped_line(Drawing& d, const DPoint3& p, const DPoint3& q) const;
  void mapped_cell(Drawing& d, const DPoint3& p, const DPoint3& q, const DPoint3& r, int fill,
                   int pen) const;
  // A framed plot area ("X", "Y") over the mapped border nodes of region k
  // (every region for k < 1) in list 1; nothing without border nodes.
  void plot_frame(FDrawing& d, int32_t k) const;
  // "NODE_DISTANCES(%d)" and a "DIST(%d,%d)=%g" line per neighbour pair of
  // the front mesh, to the calling thread's debug file.
  void print_node_distances() const;
  // A node of the computational mesh at p (an existing one within 0.05 s);
  // a new one gets region as boundary id and s as scale.
  int32_t new_layout_node(const DPoint3& p, double s);
  // After each link: the made share of the target area in percent; every
  // step of a whole percent polls the owner's interrupt and is stored.
  void show_progress();

  int32_t region = 0;
  int16_t thread_slot = -1;
  PDEData* owner = nullptr;
  Domain* domain = nullptr;
  CompMesh* compmesh = nullptr;
  FrontMesh* frontmesh = nullptr;  // owned
  double panelvalue = 0;
  void* panel = nullptr;
  double globalspacing = 0;
  double domainsize = 0;
  DPoint3 map_normal{0, 0, 0}, map_xaxis{0, 0, 0}, map_yaxis{0, 0, 0};
  NVector spaces{"spaces"};
  const Tree* sheetfun = nullptr;
  const Tree* sheetgrad = nullptr;
  const Tree* sheetcurv = nullptr;
  int32_t shownpercent = 0;
};
