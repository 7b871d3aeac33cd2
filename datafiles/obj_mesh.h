// The mesh-generation steps of an OBJ import, called by
// CompMesh::build_obj_mesh in this order: build_regions, validate_import
// (obj_import.h), init_nodefronts, build_frontmeshes, refine_frontmeshes
// (when REFINEOBJ is on), build_compmeshes, then build_edges.
//
// Each region (object) gets a closed surface front mesh of triangles: the
// OBJ triangles of every face group of the object, turned so that they
// face into the region, with their domain faces per cell and per node.
// Fronts of two regions that share a face are refined together, so the
// shared triangles stay the same on both sides.
//
// Job thread only; the fronts live in the problem's OBJData record.
#pragma once

#include <cstdint>

class CompMesh;
class OBJData;

namespace ReadOBJ {

// Regions per distinct object name (with the material set of that name),
// domain faces per distinct group name (with the BC set of that name), the
// domain's box widened by every vertex; false when a region or face cannot
// be made or the user declines to go on without a set.
bool build_regions(OBJData& data, CompMesh& mesh);
// One empty front mesh per region.
void init_nodefronts(OBJData& data, CompMesh& mesh);
// Fills each region's front from its face groups; a face that would get a
// third region ends the run ("\nToo many regions on face!\n").
void build_frontmeshes(OBJData& data, CompMesh& mesh);
// Cell matches between fronts, induced scales and the splitting of legs
// longer than 1.5 times the mean scale of their cell's corners.
void refine_frontmeshes(OBJData& data, CompMesh& mesh);

// The volume mesh of every region, in order, grown by a 3-D node front
// from the region's surface front into the main mesh. False when a front
// could not be closed (the problem's grid failure is set; the mesh has
// holes).
bool build_compmeshes(OBJData& data, CompMesh& mesh);
// Region k of the above.
bool build_compmesh(OBJData& data, CompMesh& mesh, int32_t region);
// Nodes on two or more faces become edge nodes of the domain edge with
// exactly that face set (found or added).
void build_edges(OBJData& data, CompMesh& mesh);

// The node scales: the root mean square of each node's leg lengths; the
// largest one.
double set_initial_scales(OBJData& data, int32_t region);

}  // namespace ReadOBJ
