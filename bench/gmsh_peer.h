// The Gmsh peer of the 3-D meshing benchmarks: the shared peer input
// cube.geo meshed by Gmsh at spacing 1/n (one thread), its own 3-D wall
// time, and its tetrahedra read back and measured by the same code as ours.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "containers/points.h"

// Tetrahedron quality: dihedral angles, the radius ratio 3 r_in / r_out (1
// for the regular tetrahedron) and its distribution, slivers (smallest
// dihedral below 10 degrees).
struct TetQuality {
  static constexpr int kBins = 6;
  static constexpr double kEdges[kBins] = {0.0, 0.1, 0.3, 0.5, 0.7, 0.9};
  int64_t cells = 0;
  double least = 180, most = 0;  // dihedral angles, degrees
  double rr_least = 1, rr_mean = 0;
  int64_t rr_bins[kBins] = {};
  int64_t slivers = 0;
  int64_t below_03 = 0;

  void add(const DPoint3 (&p)[4]);
  // The mean from the sum, once after the last add.
  void finish();
};

// One Gmsh run of the cube at n cells along the edge.
struct GmshCubeRun {
  int64_t n = 0;
  double seconds = 0;  // its 3-D meshing, start-up and file output left out when it says
  TetQuality q;
};

// Registers "peer/Gmsh_cube" over the sizes, each run handed to done (the
// benchmark's table). A quick pass (quick_env set) or a missing Gmsh or
// cube.geo registers nothing and adds the reason to notes instead.
void register_gmsh_cube(const std::vector<int64_t>& sizes, const char* quick_env,
                        std::filesystem::path (*scratch)(), void (*done)(const GmshCubeRun&),
                        std::vector<std::string>& notes);
