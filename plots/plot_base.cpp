#include "plots/plot_base.h"

#include "base/thread_context.h"
#include "control/owned_part.h"
#include "expr/tree.h"

PlotBase::PlotBase(ProblemHandle link)
    : pdelink(link), thread_slot(static_cast<int16_t>(current_thread_index(-1))) {}

PlotBase::~PlotBase() {
  destroy_owned_part(pmesh);
  Free_Tree(cutplanetree);
  Free_Tree(xtree);
  Free_Tree(ytree);
  Free_Tree(gonxtree);
  Free_Tree(gonytree);
  Free_Tree(gonztree);
  Free_Tree(fromtree);
  Free_Tree(totree);
}

void PlotBase::pbinit(int32_t npoints, uint8_t split, const TextLoc& location) {
  npointx = npoints;
  npointy = npointz = 0;
  onloop = onsurface = 0;
  axistag = 0;
  OnRegion.release();
  OnLayer.release();
  pvalid = oncutplane = zoomed = fromto = byregion = 0;
  splittable = split;
  fullgrid = 1;
  // The zoom trees are borrowed; the others are owned, so a domain set up
  // twice does not leak them.
  zxtree = zytree = zztree = zdxtree = zdytree = zdztree = nullptr;
  Free_Tree(xtree);
  Free_Tree(ytree);
  Free_Tree(fromtree);
  Free_Tree(totree);
  for (int i = 0; i < 5; ++i) ccorners[i] = pcorners[i] = 0;
  textloc = location;
  zoombox = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
}
