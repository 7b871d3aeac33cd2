// Finder: the box tree a mesh keeps over the centroids of its live cells, so
// that the cell holding any point is found with a short descent and a short
// walk. A binary tree in 1-D, a quadtree in 2-D, an octree in 3-D.
//
// Order of calls: the mesh constructs its finder and marks it unbuilt when
// its cells are compressed; the first find_cell (or build_finder) builds the
// tree, which is then only read. Several threads may call find_cell on one
// mesh at once: building is serialised by the finder's mutex, and each
// caller passes a Locator of its own.
//
// The record, its prints and the descent live in the element target, which
// the mesh model links (the mesh owns a finder); building and lookup walk the
// mesh, so they are defined in the kx_equations_finder target, and only that
// target and those above it may call them.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/bstring.h"
#include "base/locks.h"
#include "containers/int_matrix.h"
#include "containers/ivector.h"
#include "containers/point_vectors.h"
#include "containers/points.h"

class CoreMesh;
class Locator;
class ServiceThreadVector;

class Finder {
 public:
  Finder();
  Finder(const Finder&) = delete;
  Finder& operator=(const Finder&) = delete;
  ~Finder();

  // Frees the tree and marks it unbuilt.
  void clear();
  // Marks the tree stale without freeing it (the mesh renumbered its cells).
  void mark_unbuilt() { built.store(0, std::memory_order_release); }
  bool is_built() const { return built.load(std::memory_order_acquire) != 0; }

  // The leaf box holding the point, descending from box start (1 = root);
  // 0 when the finder has no dimension.
  int32_t box_of_point(const DPoint3& p, int32_t start) const;
  int32_t descend_1d(const DPoint3& p, int32_t box) const;
  int32_t descend_2d(const DPoint3& p, int32_t box) const;
  int32_t descend_3d(const DPoint3& p, int32_t box) const;

  void print(FILE* f, const char* label) const;

  // ---- defined in finder.cpp (kx_equations_finder) ----
  // Builds the tree over mesh's live cells unless it is built; a non-null
  // name replaces the finder's name. Any thread.
  void build_finder(CoreMesh* mesh_, const char* name_text);
  // The same on the given workers (null: serial), called from the thread
  // that owns them; the tree is the serial build's, box for box.
  void build_finder(CoreMesh* mesh_, const char* name_text, ServiceThreadVector* workers);
  // The cell holding p: positive when found, the negated nearest cell when
  // p lies outside by more than tolerance (barycentric units). A walk that
  // stops at a wall of the mesh is followed by a search of the boxes near p,
  // so a point past a void or a concave corner is still found. With scan set
  // a miss is followed by a scan of every live cell for the nearest. A preferred region
  // region > 0 picks the neighbour of that region when p lies on a side
  // between regions. loc is left at p in the returned cell.
  int32_t find_cell(Locator* loc, const DPoint3& p, int scan, int debug, int32_t region,
                    double tolerance);
  // The mesh's neighbour search from start first, the tree when it fails.
  int32_t find_cell_near(Locator* loc, const DPoint3& p, int32_t start, int scan, int debug,
                         double tolerance);

  // ---- data ----
  std::atomic<uint8_t> built{0};
  int32_t dimension = 0;
  int32_t nsub = 0;  // sub-boxes per split box: 2, 4 or 8
  CoreMesh* mesh = nullptr;
  BMutex mutex;
  BString name;
  DPoint3Vector boxctr{"boxctr"};
  DPoint3Vector boxdelta{"boxdelta"};
  LVector kbox{"kbox"};      // -1 split, else the cell the box holds (0 none)
  LMatrix subbox{"subbox"};  // per box, its sub-boxes
  DPoint3Vector ctroid{"ctroid"};
  // Per box, how far the cells filed under it reach from their centroids
  // (-1 for a box none is filed under); cells the tree could not file.
  // They bound the search that follows a walk stopped at a wall.
  std::vector<double> reach;
  std::vector<int32_t> unfiled;
  int32_t nboxes = 0;  // boxes made so far by a build
  // Levels of splitting below the root at most; a cell that would need more
  // stays out of the tree and is found by the walk from its box's cell.
  static constexpr int kMaxDepth = 64;

 private:
  // While building: each box's parent, so that a cell goes in from the
  // last cell's box, climbed until the box surely holds its centroid.
  std::vector<int32_t> parent;
  int32_t climb(const DPoint3& p, int32_t box) const;
  void grow_build_room(int32_t room);
  int32_t insert_cell(int32_t cell, int32_t start);
  struct FillJob;
  static void fill_worker(void* data, int first, int last, int worker, int slot);
  static void centroid_worker(void* data, int first, int last, int worker, int slot);
  static void reach_worker(void* data, int first, int last, int worker, int slot);
  void fill_empty_boxes(int32_t box, int32_t& at, int32_t* cells, DPoint3* points,
                        const uint8_t* done, const int32_t* filed);
  void fill_all_empty_boxes(ServiceThreadVector* workers, FillJob& job);
  void split_box(int32_t box);
  bool same_nodes(int32_t a, int32_t d) const;
  double cell_reach(int32_t c) const;
  void set_reach(ServiceThreadVector* workers, std::vector<int32_t>& filed);
  int32_t search_boxes(Locator* loc, const DPoint3& p, double tolerance);
  int32_t walk_to_cell(Locator* loc, const DPoint3& p, int32_t start, int scan, double tolerance);
};
