// BoundarySplitList: the side pairs that one split leaves on a periodic
// boundary, kept per image so the image split can be linked to it. Image 1
// is the split being made; the image steps shift it to image 2 before they
// split the image. Rewritten by every split; it carries nothing between
// splits. Owned by the mesh (CoreMesh::splitimages); one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

class CoreMesh;

// One image of a split: up to two (old cell, local side; new cell, local
// side) pairs on the boundary, the split leg's end nodes in 3-D, and the
// periodic map relating it to the previous image. The pair arrays are used
// from index 1.
struct BoundarySplit {
  static constexpr int kMaxPairs = 2;
  uint8_t count = 0;
  uint8_t Pindex = 0;
  int32_t axis1 = 0, axis2 = 0;
  int32_t cellA[kMaxPairs + 1] = {0, 0, 0};
  int32_t cellB[kMaxPairs + 1] = {0, 0, 0};
  uint8_t sideA[kMaxPairs + 1] = {0, 0, 0};
  uint8_t sideB[kMaxPairs + 1] = {0, 0, 0};

  void clear() { *this = BoundarySplit{}; }
  // Appends one side pair; returns the new count. A third pair on one image
  // is an internal error ("BoundarySplit Overflow"): the record is left as
  // it was.
  int add_side(int32_t cell_a, int side_a, int32_t cell_b, int side_b);
  void set_axis(int32_t node1, int32_t node2) {
    axis1 = node1;
    axis2 = node2;
  }
  // The mesh's side lists of the cells A and B of this image (zeros and
  // repeats skipped). Diagnostic.
  void print_sides(FILE* f, CoreMesh& mesh) const;
};

struct BoundarySplitList {
  static constexpr int kRecords = 6;  // record 0 unused, images 1..5
  uint8_t Nimage = 1;
  BoundarySplit image[kRecords];

  // All records cleared, Nimage 1.
  void init();
  // Clears images `from`..`to` (0..5) and sets Nimage to 1.
  void reset(int from, int to);
  // Images 1..min(n, Nimage) move up one place, image 1 is cleared and
  // Nimage grows by one (at most 5).
  void insert_first(int n);
  // insert_first(5), then image 5 back to the front: with four images the
  // fourth comes first and the other three move down; Nimage unchanged.
  void drop_first();
  // "%s BoundarySplitList %p Nimage=%d", then each image (count 0: all)
  // with its side pairs. Diagnostic.
  void print(FILE* f, int count, const char* title) const;
  // The mesh's cell rows of every cell A and B of the images (zeros and
  // repeats skipped). Diagnostic.
  void print_cells(FILE* f, CoreMesh& mesh) const;
};
