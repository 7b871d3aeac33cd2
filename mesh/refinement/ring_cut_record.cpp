// The RingCut record: its lists and the program-wide empty forbidden list.
#include "mesh/refinement/ring_cut.h"

namespace {
constexpr int kListSize = 21;
}

LVector& RingCut::no_forbidden() {
  // One list serves every caller, so a pair pushed here would be forbidden in all their later
  // cuts.
  static LVector empty{"noforbidden"};
  return empty;
}

void RingCut::init() {
  quality = 1e300;
  longest = 0;
  // The row count ends at 0, meaning no triangles; the lists below start at length 21, and
  // cut_ring empties linked before pushing.
  cutnodes.Resize(kListSize, 3, kListSize);
  cutnodes.Resize(0, 3, kListSize);
  cutvol.resize(kListSize, kListSize);
  cutdist.resize(kListSize, kListSize);
  for (LVector* v : {&linked, &comcells, &nlink1, &nlink2, &klink1, &klink2})
    v->resize(kListSize, kListSize);
  gotlink.resize(kListSize, kListSize);
}

void RingCut::release() {
  cutnodes.Release();
  cutvol.release();
  cutdist.release();
  gotlink.release();
  for (LVector* v : {&linked, &comcells, &nlink1, &nlink2, &klink1, &klink2}) v->release();
}
