// What the grid, mesh and netCDF exports share (internal to kx_datafiles):
// the output file written beside its target and renamed into place, the
// evaluation of an item at a point or a mesh node, and the value clamps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "containers/points.h"

class CompMesh;
class DataExport;
class Domain;
class Evaluator;
class PDEData;
class Tree;

namespace export_support {

// Exported values are held to the single-precision range.
constexpr double kHuge = 1e37;
// 1e37 as the nearest single-precision value.
double huge_float();

PDEData& problem_of(const DataExport& e);
CompMesh& mesh_of(const PDEData& pde, const char* form);
const Domain& domain_of(const PDEData& pde, const char* form);

// The largest extent of the domain's bounding box (the size cut-offs are
// relative to it); 1 for an empty box.
double reference_size(const Domain& d);

// v clamped to -kHuge..kHuge (an infinity included).
double clamp_value(double v);

// The expression of item i (1-based) for a cell of region r: the item's
// expression for that region when it has one, else its global one.
const Tree* item_tree(const DataExport& e, int32_t i, int32_t r);

// True when target is absent or a regular file: only such a target is
// replaced by a renamed temporary file.
bool replaceable(const std::string& target);

// The mode an ordinary new file gets from the process's umask (0666 less
// the mask): the temporary files that become exports take it, not
// mkstemp's 0600.
unsigned ordinary_file_mode();

// Gives the temporary file fd the ordinary mode; false when it cannot.
bool set_ordinary_mode(int fd);

// The output file of an export. The text goes to a temporary file beside
// the target, which replaces the target only when commit() succeeds, so a
// failed write never leaves a half-written file in place of a good one.
// With append an existing target is written at its end, and a failed
// commit (or an abandon) cuts it back to the length it had. A target that
// is not a regular file (a device, a pipe, a link) is written directly.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file when it was not committed.
  ~OutputFile();

  // Null when the temporary file cannot be made in the target's folder
  // (or the target to append to cannot be opened).
  FILE* open(const char* target, bool append);
  FILE* file() const { return file_; }
  // Closes and renames into place; false (temporary file removed) after
  // any write error.
  bool commit();
  // Closes and removes the temporary file.
  void abandon();
  // The system's reason for the last failure of open or commit.
  const char* reason() const;

 private:
  void fail();
  void cut_back();
  int error_ = 0;
  bool appending_ = false;
  long long append_size_ = 0;
  FILE* file_ = nullptr;
  std::string target_;
  std::string temp_;
};

// Opens out for e.exportname; on failure the file and the reason are
// reported (PDEData::report_unwritable), message goes to the problem's pause, and
// the result is null.
FILE* open_output(DataExport& e, OutputFile& out, bool append, const char* message);

// A file that could not be completed: reported as PDEData::report_unwritable does,
// then "EXPORT FAILED." for the problem's job.
void report_failed(PDEData& pde, const char* file, const char* reason);

// Raises the run error for a value of item that is not a number, naming
// the item (a file of such values reads back nowhere).
[[noreturn]] void not_a_number(const DataExport& e, int32_t item);

// Evaluation of the export's items in cells of the computational mesh.
class PointEvaluator {
 public:
  PointEvaluator(DataExport& e, CompMesh& m, Evaluator* evaluator);
  // The cell holding p (the finder's answer: positive found, negative the
  // nearest cell outside, 0 none). A found cell is loaded with p placed in
  // it.
  int32_t locate(const DPoint3& p, double tolerance);
  // Loads cell and places p in it.
  void place(int32_t cell, const DPoint3& p);
  // Item i at the placed point for region r; NaN is refused.
  double value(int32_t i, int32_t r);
  // The vector value of item i, when it is vector-valued (else false).
  bool vector_value(int32_t i, int32_t r, DPoint3& v);

  Evaluator& evaluator;

 private:
  DataExport& e_;
  CompMesh& m_;
  bool normal_ = false;
  DPoint3 normal_vector_{0, 0, 0};
};

}  // namespace export_support

namespace export_support {

// The regular grid of the TABLE and CDF exports over the plot domain's
// zoom box (the domain's bounding box when that is empty): per axis the
// point count, the first position and the step; missing axes have one
// point at 0. Counts: the request's, else the plot domain's, else (y, z)
// the x count. One point per axis has step 0.
struct Grid {
  int dimension = 1;
  int32_t count[3] = {1, 1, 1};
  double first[3] = {0, 0, 0};
  double step[3] = {0, 0, 0};
  double at(int axis, int32_t i) const { return first[axis] + (i - 1) * step[axis]; }
};
Grid lay_grid(DataExport& e, PDEData& pde, const Domain& d, Evaluator* evaluator, const char* form);

// The plot domain is a surface of a 3-D problem.
bool surface_domain(const DataExport& e);

}  // namespace export_support
