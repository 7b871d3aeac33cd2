// BoxGrid: a uniform spatial hash. An axis-aligned grid of equal cubic boxes
// over a bounding box (at most 50 boxes per axis), each box a list of 32-bit
// item numbers; gather collects the boxes within a fixed reach of a point.
// BoxGridList: the counted array of grids a mesh keeps, one per region.
//
// Order of calls: size_for, then insert / move / gather; release when done.
// Every index is clamped into the grid, so a point outside the bounding box
// files its item in the nearest border box. One thread (the grid's owner).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "containers/points.h"

class BoxGrid {
 public:
  int32_t reach = 0;
  int32_t nx = 0, ny = 0, nz = 0;
  double delta = 0;
  double origin[3] = {0, 0, 0};
  std::vector<LVector*> found;
  LVector4 boxes{"BOXES"};

  BoxGrid() = default;
  BoxGrid(const BoxGrid&) = delete;
  BoxGrid& operator=(const BoxGrid&) = delete;
  BoxGrid(BoxGrid&& other) noexcept;
  BoxGrid& operator=(BoxGrid&& other) noexcept;

  // Sizes the grid over (xmin, ymin, zmin, xmax, ymax, zmax) with box edge d
  // (grown until no axis has more than 50 boxes; an edge that is not
  // positive, or a bounding box with no extent, is replaced by the smallest
  // edge that fits); empties every box; returns the final edge.
  double size_for(const double* bounds, int32_t reach_, double d);
  int32_t key_of(const DPoint3& p) const;
  int32_t insert(int32_t item, const DPoint3& p);
  int32_t insert_unique(int32_t item, const DPoint3& p);
  int32_t move(int32_t item, int32_t old_key, const DPoint3& p);
  int32_t gather(const DPoint3& p, bool clear);
  // map is 1-based over item numbers; items whose entry is <= 0 are dropped.
  void renumber(const LVector& map);
  void release();
  void print(FILE* f, const char* title) const;
  static void print_locations(const BVector& locations, FILE* f, const char* title);
  // "(%d,%d,%d)" in the calling thread's own 80-character buffer.
  static const char* format_location(uint8_t i, uint8_t j, uint8_t k);

  LVector& box(int32_t i, int32_t j, int32_t k) { return boxes[i][j][k]; }
  // The box p falls in, read only: what gather(p, true) finds first, for
  // readers on other threads (gather writes `found`).
  const LVector& box_at(const DPoint3& p) const {
    int32_t ijk[3];
    indices(p, ijk);
    return boxes[ijk[0]][ijk[1]][ijk[2]];
  }
  bool empty() const { return nx == 0; }

 private:
  void indices(const DPoint3& p, int32_t* ijk) const;
  // The index blocks gathered into `found` since it was last cleared
  // (i0, i1, j0, j1, k0, k1): a later gather skips their boxes without a
  // search of `found`.
  std::vector<std::array<int32_t, 6>> blocks_;
  static int32_t pack(const int32_t* ijk) { return ijk[0] + 256 * ijk[1] + 65536 * ijk[2]; }
  LVector& box_of_key(int32_t key);
};

class BoxGridList {
 public:
  uint16_t count = 0;
  uint16_t capacity = 0;
  BoxGrid* grids = nullptr;  // capacity + 1 records, indexed from 0

  BoxGridList() = default;
  BoxGridList(const BoxGridList&) = delete;
  BoxGridList& operator=(const BoxGridList&) = delete;
  ~BoxGridList() { release(); }
  void resize(int count_, int capacity_);
  void release();
  BoxGrid& operator[](int i) { return grids[i]; }
};
