/*
 * Sets up plot domains, merges equal ones, and works out their zoom window and axis labels. A
 * domain starts from pbinit and has its qualifier fields filled. Only then can assign_plotbase
 * compare it through same_domain with the earlier entries of the list and drop it in favour of a
 * match. The list is indexed from 1 to count, and its slots may be null. The invalidate functions
 * only clear pvalid and leave the mesh allocated.
 */
#include "plots/plot_base.h"

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/owned_part.h"
#include "expr/expr_evaluator.h"
#include "expr/tree.h"
#include "plots/plot_list.h"

#include <cmath>
#include <cstdio>

PlotBase::PlotBase(ProblemHandle link)
    : pdelink(link), thread_slot(static_cast<int16_t>(current_thread_index(-1))) {}

PlotBase::~PlotBase() {
  destroy_owned_part(pmesh);
  // The six zoom pointers name trees held in this vector, so freeing them one by one as well would
  // free them twice.
  zoomtrees.release(true);
  Free_Tree(cutplanetree);
  Free_Tree(cutplanenormal);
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
  // Lower limits above the upper ones mark the box as empty until get_zoombox fills it.
  zoombox = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
}

// With three entries where the third equals the first, the third is destroyed, count becomes 2 and
// the first is returned. Pointers to the newest domain are then dangling, so callers must go on
// with the result.
PlotBase* PlotBase::assign_plotbase(PlotBaseList& list) {
  KX_TRACE("PlotBase::assign_plotbase");
  PlotBase* newest = list.base(list.count);
  if (list.count < 2 || !newest) return newest;
  for (int32_t i = 1; i < list.count; ++i) {
    PlotBase* earlier = list.items[i];
    if (!earlier || !newest->same_domain(*earlier)) continue;
    // Expressions shared through the VS or matrix axes stay with the
    // earlier domain.
    if (newest->xtree == earlier->xtree) newest->xtree = nullptr;
    if (newest->ytree == earlier->ytree) newest->ytree = nullptr;
    // The shared trees had to be detached first, because the destructor frees whatever xtree and
    // ytree still hold.
    destroy_owned_part(newest);
    list.items[list.count] = nullptr;
    --list.count;
    return earlier;
  }
  return newest;
}

namespace {

// Two nulls match, and a null never matches a tree, so equal_trees only receives real trees.
bool same_trees(const Tree* a, const Tree* b) {
  if (!a || !b) return a == b;
  return equal_trees(a, b);
}

}  // namespace

// Zoom, frame, path and cut details count only while their flag is set, so a leftover value under
// a cleared flag does not prevent sharing.
bool PlotBase::same_domain(const PlotBase& e) const {
  if (npointx != e.npointx || npointy != e.npointy || npointz != e.npointz || onloop != e.onloop)
    return false;
  if (!OnRegion.same_elements(e.OnRegion) || !OnLayer.same_elements(e.OnLayer) ||
      onsurface != e.onsurface)
    return false;
  if (arraygrid != e.arraygrid || matrixgrid != e.matrixgrid) return false;
  // Grid axes must be the very same tree object; a structurally equal copy does not match, nor do
  // two nulls.
  if (arraygrid && (!e.xtree || e.xtree != xtree)) return false;
  if (matrixgrid && (!e.xtree || !e.ytree || e.xtree != xtree || e.ytree != ytree)) return false;
  if (splittable != e.splittable || gridform != e.gridform || zoomed != e.zoomed ||
      zoomfit != e.zoomfit)
    return false;
  if (zoomed && !(same_trees(zxtree, e.zxtree) && same_trees(zdxtree, e.zdxtree) &&
                  same_trees(zytree, e.zytree) && same_trees(zdytree, e.zdytree) &&
                  same_trees(zztree, e.zztree) && same_trees(zdztree, e.zdztree)))
    return false;
  if (framed != e.framed) return false;
  if (framed && !(framebox.x0 == e.framebox.x0 && framebox.y0 == e.framebox.y0 &&
                  framebox.z0 == e.framebox.z0 && framebox.x1 == e.framebox.x1 &&
                  framebox.y1 == e.framebox.y1 && framebox.z1 == e.framebox.z1))
    return false;
  if (vectors != e.vectors || fromto != e.fromto) return false;
  if (fromto && !(same_trees(fromtree, e.fromtree) && same_trees(totree, e.totree))) return false;
  if (oncutplane != e.oncutplane) return false;
  if (oncutplane && !same_trees(cutplanetree, e.cutplanetree)) return false;
  if (byregion != e.byregion) return false;
  // ON GRID has no flag of its own: the trees act as the switch, and two domains without them
  // match.
  return same_trees(gonxtree, e.gonxtree) && same_trees(gonytree, e.gonytree) &&
         same_trees(gonztree, e.gonztree);
}

void PlotBase::invalidate_plotmeshes(PlotBaseList& list) {
  for (int32_t i = 1; i <= list.count; ++i)
    if (list.items[i]) list.items[i]->pvalid = 0;
}

void PlotBase::invalidate_ongrids(PlotBaseList& list) {
  for (int32_t i = 1; i <= list.count; ++i) {
    PlotBase* b = list.items[i];
    if (b && (b->gonxtree || b->gonytree || b->gonztree)) b->pvalid = 0;
  }
}

void PlotBase::get_zoombox(ExprEvaluator& evaluator, int dimension, const DBounds& box) {
  KX_TRACE("PlotBase::get_zoombox");
  if (!zoomed || zoomfit) return;
  // The second expression is a width, not an end point: a start of 2 and a width of 3 give 2 to 5.
  zoombox.x0 = evaluator.eval(zxtree);
  zoombox.x1 = zoombox.x0 + evaluator.eval(zdxtree);
  if (dimension > 1 && zytree) {
    zoombox.y0 = evaluator.eval(zytree);
    zoombox.y1 = zoombox.y0 + evaluator.eval(zdytree);
  }
  if (dimension > 2) {
    if (zztree) {
      zoombox.z0 = evaluator.eval(zztree);
      zoombox.z1 = zoombox.z0 + evaluator.eval(zdztree);
    }
    return;
  }
  // The comparisons are strict, so a window that merely touches the domain box is accepted.
  if (zoombox.x0 > box.box.x1 || box.box.x0 > zoombox.x1)
    Parse_Error(zoomloc, "Empty ZOOM Box(X)", nullptr, nullptr);
  if (dimension == 2 && (zoombox.y0 > box.box.y1 || box.box.y0 > zoombox.y1))
    Parse_Error(zoomloc, "Empty ZOOM Box(Y)", nullptr, nullptr);
}

namespace {

// One plot axis of a cut plane as a sum of coordinate terms.
void axis_label(BString& label, const double* c, const BStringVector& names) {
  label = BString();
  for (int k = 0; k < 3; ++k) {
    // Coefficients of 1, 0 and 0.5 over x, y and z give "x+0.5*z"; a negative one keeps its sign
    // after the plus, as in "x+-1*y".
    if (std::fabs(c[k]) <= 1e-5) continue;
    if (label.length() > 0) label.append_cstr("+");
    if (std::fabs(c[k] - 1) > 1e-5) {
      char number[40];
      std::snprintf(number, sizeof number, "%.15g", c[k]);
      label.append_cstr(number);
      label.append_cstr("*");
    }
    label.append(names[k + 1]);
  }
}

}  // namespace

void PlotBase::fix_labels(int dimension, const BStringVector& names) {
  if (fromto || onloop > 0) return;
  if (dimension != 2 && oncutplane) {
    // pmatrix is 1-based, so the x axis starts at element 1 and the y axis at element 4.
    axis_label(axlabel, &pmatrix[1], names);
    axis_label(aylabel, &pmatrix[4], names);
    return;
  }
  axlabel = names[1];
  aylabel = names[2];
}
