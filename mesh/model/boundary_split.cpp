/*
 * Records the side pairs a split makes on a periodic boundary and shifts those records between
 * images. add_side fills one record, while the list copies whole records by value. Nimage tells
 * how many records count; it starts at 1 even though image 1 is still empty, and it bounds what
 * the list's print methods read.
 */
#include "mesh/model/boundary_split.h"

#include "base/rt_exception.h"
#include "containers/ivector.h"
#include "mesh/model/core_mesh.h"

int BoundarySplit::add_side(int32_t cell_a, int side_a, int32_t cell_b, int side_b) {
  // The arrays hold two pairs; a third would write past them.
  if (count >= kMaxPairs) Exec_Error("BoundarySplit Overflow");
  // Raised before the writes because slot 0 stays unused: the first pair lands at index 1, the
  // second at 2.
  ++count;
  cellA[count] = cell_a;
  sideA[count] = static_cast<uint8_t>(side_a);
  cellB[count] = cell_b;
  sideB[count] = static_cast<uint8_t>(side_b);
  return count;
}

void BoundarySplit::print_sides(FILE* f, CoreMesh& mesh) const {
  LVector sides;
  for (int k = 1; k <= count; ++k) {
    // sidix is read only while validsides holds; otherwise the side counts as 0 and is skipped.
    const int32_t a =
        cellA[k] > 0 && sideA[k] > 0 && mesh.validsides ? mesh.sidix(cellA[k], sideA[k]) : 0;
    const int32_t b =
        cellB[k] > 0 && sideB[k] > 0 && mesh.validsides ? mesh.sidix(cellB[k], sideB[k]) : 0;
    if (a > 0) sides.push_unique(a);
    if (b > 0) sides.push_unique(b);
  }
  mesh.print_side_list(f, sides);
}

void BoundarySplitList::init() {
  for (BoundarySplit& b : image) b.clear();
  Nimage = 1;
}

void BoundarySplitList::reset(int from, int to) {
  for (int k = from; k <= to && k < kRecords; ++k) image[k].clear();
  Nimage = 1;
}

void BoundarySplitList::insert_first(int n) {
  const int top = n < Nimage ? n : Nimage;
  // Runs from the top down so each record is copied before its slot is overwritten: with Nimage 3
  // and n 5, 3 goes to 4, 2 to 3, 1 to 2. With five images the fifth has no slot to move to and is
  // dropped.
  for (int j = top; j >= 1; --j)
    if (j + 1 < kRecords) image[j + 1] = image[j];
  image[1].clear();
  if (Nimage < kRecords - 1) ++Nimage;
}

void BoundarySplitList::drop_first() {
  insert_first(5);
  image[1] = image[5];
  --Nimage;
}

void BoundarySplitList::print(FILE* f, int count, const char* title) const {
  std::fprintf(f, "%s BoundarySplitList %p Nimage=%d\n", title ? title : "",
               static_cast<const void*>(this), Nimage);
  const int last = count > 0 && count < Nimage ? count : Nimage;
  for (int j = 1; j <= last && j < kRecords; ++j) {
    const BoundarySplit& b = image[j];
    std::fprintf(f, "Image %d Sides=%d Axis Nodes(%d,%d) Pindex=%d\n", j, b.count, b.axis1, b.axis2,
                 b.Pindex);
    for (int k = 1; k <= b.count; ++k)
      std::fprintf(f, " Cell and side A(%d,%d) B(%d,%d)\n", b.cellA[k], b.sideA[k], b.cellB[k],
                   b.sideB[k]);
  }
}

void BoundarySplitList::print_cells(FILE* f, CoreMesh& mesh) const {
  LVector cells;
  for (int j = 1; j <= Nimage && j < kRecords; ++j)
    for (int k = 1; k <= image[j].count; ++k) {
      if (image[j].cellA[k] > 0) cells.push_unique(image[j].cellA[k]);
      if (image[j].cellB[k] > 0) cells.push_unique(image[j].cellB[k]);
    }
  mesh.print_cell_list(f, cells);
}
