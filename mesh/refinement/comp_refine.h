// CompRefine: refinement of the computational mesh. The periodic side of
// splits: the image nodes of a split leg across a periodic face and the
// linking of a split's halves to its image's (split_images.cpp).
// CompRefine_3d: the image legs of a 3-D split, reached through the mesh's
// subdivide_image3 hook. Job thread only.
#pragma once

#include <cstdint>

class CompMesh;
struct BoundarySplitList;
struct CellEnvironment;

class CompRefine {
 public:
  // The images lp, pp of nodes l and p across face f of cell a: a's
  // neighbour there must be a periodic link -c; the nodes of c's face back
  // to a that the face's periodic map (a's face forward, c's backward)
  // pairs with l and p, or without a map those within the domain's
  // matching tolerance. map and direction (1 forward, -1 backward, 0 no
  // map) receive what was used. 1 when both were found (lp, pp 0 where
  // not).
  static int find_image_nodes(CompMesh& m, int32_t l, int32_t p, int32_t& lp, int32_t& pp,
                              int32_t a, int f, int32_t& map, int& direction);
  // Links the new halves of images 1 and 2 of the list across the faces
  // of periodic map `map`: "Unmatchable Split Image" when the images hold
  // different numbers of pairs, "Btrace axis nodes disagree!" when a new
  // cell does not start at its image's axis node 2 (category 1).
  static void match_split_images(CompMesh& m, BoundarySplitList& list, int32_t map);
};

class CompRefine_3d {
 public:
  // After a 3-D subdivision: when image 1 of the mesh's split list holds
  // periodic side pairs, the image leg is split with the same environment
  // and linked, then its own image, up to the four images of a corner. An
  // image leg whose cells cannot be split is "Unmatchable Split Image"
  // (category 1).
  static void subdivide_image3(CompMesh& m, CellEnvironment& env);
};
