// Wavefront OBJ surface meshes: the starter script written from a file's
// object and group names, and the reader of the script's IMPORT OBJ, which
// keeps the surfaces in the problem's OBJData record for mesh generation.
//
// OBJ text: lines of at most kMaxLine characters, words split at blanks.
// "v x y z" a vertex; "f a b c [d]" a triangle or quadrilateral (a word
// such as 3/5/7 counts by its leading integer); "o name" an object (all
// following words joined); "g name" a group (first word). Other lines are
// ignored. Faces are collected into face groups closed by the next o or g
// line and by the end of the file; closing a group clears both names.
//
// Names from the file go into scripts, so only identifier characters are
// kept (others become '_'), the same way when the starter script is written
// and when the file is read for a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bstring_vector.h"
#include "base/text_loc.h"
#include "containers/points.h"

class FrontMesh;
class PDEData;
class JobRecord;

class OBJData {
 public:
  explicit OBJData(PDEData* problem_);
  ~OBJData();
  OBJData(const OBJData&) = delete;
  OBJData& operator=(const OBJData&) = delete;

  // All lists are 1-based (entry 0 unused).
  std::vector<DPoint3> vertices{DPoint3{0, 0, 0}};        // quad centres appended
  std::vector<std::vector<LPoint3>> facelists{{}};        // triangles per face group
  std::vector<std::string> objnames{""}, groupnames{""};  // per face group
  std::vector<std::string> groups{""}, objects{""};       // distinct, first occurrence
  // Names that had characters other than identifier ones: "original" -> kept.
  std::vector<std::pair<std::string, std::string>> renamed;
  TextLoc location;
  PDEData* problem = nullptr;
  int32_t nregions = 0;
  int16_t thread = -1;

  // ---- mesh generation state (filled by the OBJ road) ----
  // The surface front mesh of each region (owned), its triangles' domain
  // faces, and per front node the domain faces it lies on.
  std::vector<FrontMesh*> fronts{nullptr};
  std::vector<std::vector<int32_t>> cellfaces{{}};
  std::vector<std::vector<std::vector<int32_t>>> nodefaces{{}};
  std::vector<double> largest_scale{0};  // per front
  // matches[i][j][k]: the cell of front j matching cell k of front i, or 0.
  std::vector<std::vector<std::vector<int32_t>>> matches;
  // Per node of the volume mesh the domain faces it lies on.
  std::vector<std::vector<int32_t>> meshfaces{{}};

  // The domain face count of the distinct group names and the region count
  // of the distinct object names.
  int32_t group_count() const { return static_cast<int32_t>(groups.size()) - 1; }
  int32_t object_count() const { return static_cast<int32_t>(objects.size()) - 1; }
  int32_t face_group_count() const { return static_cast<int32_t>(facelists.size()) - 1; }

  // Frees the front meshes and their lists.
  void clear_fronts();
};

namespace ReadOBJ {

constexpr int kMaxLine = 1024;
constexpr int kMaxName = 127;

// The distinct object and group names of the file, added to the lists (a
// changed name is reported in an information box); 0 on success, 1 when the
// file cannot be opened or read (a line without a word, a g line without a
// name, an overlong line or name). An o line without a name ends the scan
// with 0 before anything is added.
int scan_names(const BString& path, BStringVector& objects, BStringVector& groups);

// The starter script for base.obj; 0 on success, 1 when the script cannot
// be written or the base name holds a quote or a control character (no
// file is then touched).
int write_script(const BString& script_path, const BString& base, const BStringVector& objects,
                 const BStringVector& groups);

// Reads the file into data (which must be empty); false when it cannot be
// opened or a line is unreadable. A face number outside the vertices, a
// line over kMaxLine characters or a name over kMaxName characters end the
// run (category 1).
bool read(OBJData& data, const BString& path, JobRecord* progress, const TextLoc& where);

// Every leg of each face group lies on at most two of the group's
// triangles; legs on more are written to the thread's debug file and the
// import is refused (false).
bool validate_import(OBJData& data);

}  // namespace ReadOBJ

// The OBJData record's create and destroy functions and the script's
// IMPORT OBJ reader; once at start-up.
void register_obj_import_parts();
