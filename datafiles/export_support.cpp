/*
 * Finds the problem, mesh and domain behind an export, writes its file so that a failed export
 * spares a regular target's old contents, evaluates items at points of mesh cells and lays out
 * regular grids. An exporter opens an OutputFile through open_output and has to finish with
 * commit; if it leaves earlier, the destructor drops what was written to a regular file. Values
 * come from PointEvaluator, which keeps the current cell and point in the evaluator's shared
 * Element, so place or a successful locate must come before value or vector_value.
 */
#include "datafiles/export_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "datafiles/data_export.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "equations/finder.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot_base.h"
#include "solvers/locator.h"

namespace export_support {

// Passing through float gives the number a single-precision variable holds for kHuge, which
// differs slightly from the double 1e37.
double huge_float() { return static_cast<double>(static_cast<float>(kHuge)); }

PDEData& problem_of(const DataExport& e) {
  // problem points to a pointer, and either of the two may be null.
  PDEData* pde = e.problem ? *e.problem : nullptr;
  if (!pde) UNCLE("DataExport: the export has no problem");
  return *pde;
}

CompMesh& mesh_of(const PDEData& pde, const char* form) {
  if (!pde.mesh) {
    char text[120];
    std::snprintf(text, sizeof text, "%s export: the problem has no mesh yet", form);
    Exec_Error(text);
  }
  return *pde.mesh;
}

const Domain& domain_of(const PDEData& pde, const char* form) {
  // The mesh's own domain comes first, so that region and material numbers are read against the
  // domain the mesh refers to.
  if (pde.mesh && pde.mesh->domain) return *pde.mesh->domain;
  if (!pde.domain) {
    char text[120];
    std::snprintf(text, sizeof text, "%s export: the problem has no domain yet", form);
    Exec_Error(text);
  }
  return *pde.domain;
}

double reference_size(const Domain& d) {
  const DRect3& b = d.limits.box;
  double size = 0;
  // An inverted axis adds nothing. A box of 2 by 5 gives 5, and the last test also turns an
  // infinite extent into 1, so the result is always positive and finite.
  if (b.x1 >= b.x0) size = std::max(size, b.x1 - b.x0);
  if (b.y1 >= b.y0) size = std::max(size, b.y1 - b.y0);
  if (b.z1 >= b.z0) size = std::max(size, b.z1 - b.z0);
  return size > 0 && size < 1e300 ? size : 1;
}

// NaN fails both comparisons and comes back unchanged, so it has to be caught separately, as
// PointEvaluator::value does.
double clamp_value(double v) {
  if (v > kHuge) return kHuge;
  if (v < -kHuge) return -kHuge;
  return v;
}

const Tree* item_tree(const DataExport& e, int32_t i, int32_t r) {
  // Region 0, a region past the list's end and an empty entry all lead to the global expression.
  if (i <= e.exprlists.size() && r >= 1 && r <= e.exprlists[i].size() && e.exprlists[i][r])
    return e.exprlists[i][r];
  const Tree* t = i <= e.expressions.size() ? e.expressions[i] : nullptr;
  if (!t) UNCLE("DataExport: an item has no expression");
  return t;
}

// ---- the output file ----

namespace {

// The umask as the kernel reports it; umask() itself would have to set it
// to read it, which other threads could see.
unsigned read_umask() {
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "Umask: %o", &mask) == 1) {
        found = true;
        break;
      }
    std::fclose(f);
    if (found) return mask & 0777;
  }
  // Without a readable Umask line the mask is set and put back at once; for that moment the
  // process runs with 022.
  const mode_t mask = umask(022);
  umask(mask);
  return static_cast<unsigned>(mask) & 0777;
}

}  // namespace

// A umask of 022 gives 0644.
unsigned ordinary_file_mode() { return 0666 & ~read_umask(); }

bool set_ordinary_mode(int fd) { return fchmod(fd, static_cast<mode_t>(ordinary_file_mode())) == 0; }

OutputFile::~OutputFile() { abandon(); }

bool replaceable(const std::string& target) {
  struct stat st;
  // lstat does not follow a link, so a link to a regular file is written through; a rename would
  // replace the link itself.
  if (lstat(target.c_str(), &st) != 0) return true;  // not there yet
  return S_ISREG(st.st_mode);
}

FILE* OutputFile::open(const char* target, bool append) {
  // Settles an earlier uncommitted output while target_ still names its file.
  abandon();
  target_ = target ? target : "";
  if (!replaceable(target_)) {
    // A device, pipe or link is written through, never replaced.
    file_ = std::fopen(target_.c_str(), append ? "a" : "w");
    if (!file_) fail();
    return file_;
  }
  struct stat st;
  if (append && stat(target_.c_str(), &st) == 0) {
    // A production is added at the end of the file as it stands, in time
    // linear in what is added; a write that fails cuts the file back to
    // what it held. A production appended to a missing file starts it
    // afresh below.
    file_ = std::fopen(target_.c_str(), "a");
    if (!file_) {
      fail();
      return nullptr;
    }
    // Set only once the file is open, so a failed open never leads to a cut.
    append_size_ = static_cast<long long>(st.st_size);
    appending_ = true;
    return file_;
  }
  // The temporary file lies in the target's folder because rename cannot cross file systems.
  std::string pattern = target_ + ".XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    fail();
    return nullptr;
  }
  temp_ = pattern;
  set_ordinary_mode(fd);
  file_ = fdopen(fd, "w");
  if (!file_) {
    // Saves errno before close can change it.
    fail();
    close(fd);
    abandon();
    return nullptr;
  }
  return file_;
}

bool OutputFile::commit() {
  if (!file_) return false;
  // Keeps an old errno from being reported as the reason; 0 reads as "write error".
  errno = 0;
  // A full disk often shows only when the buffer is flushed.
  const bool failed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
  if (failed) fail();
  // Closed even after a failed flush, to release the stream; the first error is the one kept.
  const bool closed = std::fclose(file_) == 0;
  if (!closed && !failed) fail();
  file_ = nullptr;
  if (appending_) {
    // Cleared first, so that the destructor does not cut the file a second time.
    appending_ = false;
    if (failed || !closed) {
      cut_back();
      return false;
    }
    return true;
  }
  if (temp_.empty()) return !failed && closed;
  // rename runs only after a clean flush and close, so a damaged file never reaches the target.
  if (failed || !closed || std::rename(temp_.c_str(), target_.c_str()) != 0) {
    if (!failed && closed) fail();
    std::remove(temp_.c_str());
    temp_.clear();
    return false;
  }
  temp_.clear();
  return true;
}

void OutputFile::fail() { error_ = errno; }

const char* OutputFile::reason() const {
  return error_ != 0 ? std::strerror(error_) : "write error";
}

void OutputFile::cut_back() {
  if (truncate(target_.c_str(), static_cast<off_t>(append_size_)) != 0 && error_ == 0) error_ = errno;
}

void OutputFile::abandon() {
  // Closing flushes the buffer, so it must come before cut_back; otherwise the text would land
  // after the cut.
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (appending_) {
    appending_ = false;
    cut_back();
  }
  if (!temp_.empty()) std::remove(temp_.c_str());
  temp_.clear();
}

FILE* open_output(DataExport& e, OutputFile& out, bool append, const char* message) {
  FILE* f = out.open(e.exportname.c_str(), append);
  if (!f) {
    PDEData& pde = problem_of(e);
    pde.report_unwritable(e.exportname.c_str(), out.reason());
    if (FILE* debug = current_thread_context(-1)->debug_file)
      std::fprintf(debug, "%s: %s\n", message, e.exportname.c_str());
    pde.pause_quit(message, true);
  }
  return f;
}

void report_failed(PDEData& pde, const char* file, const char* reason) {
  pde.report_unwritable(file, reason);
  if (FILE* debug = current_thread_context(-1)->debug_file)
    std::fprintf(debug, "EXPORT FAILED: %s\n", file ? file : "");
  window_services().askok(pde.job_item(), nullptr, "EXPORT FAILED.", 1);
}

void not_a_number(const DataExport& e, int32_t item) {
  char text[300];
  const char* label = item <= e.exprnames.length() ? e.exprnames[item].c_str() : "";
  std::snprintf(text, sizeof text, "Export of %s: a value is not a number", label);
  // The script's item, not the program, is at fault: a run error.
  Fatal_Error(text);
}

// ---- evaluation ----

PointEvaluator::PointEvaluator(DataExport& e, CompMesh& m, Evaluator* ev)
    : evaluator(*ev), e_(e), m_(m) {
  if (!ev || !ev->element) UNCLE("DataExport: no evaluator with an element");
  const PlotBase* d = e.plotbase;
  normal_ = d && d->normaltag && d->cutplane.valid;
  if (normal_)
    normal_vector_ = DPoint3{d->cutplane.normal[0], d->cutplane.normal[1], d->cutplane.normal[2]};
  // Built once per mesh and reused by later exports.
  if (m.finder && !m.finder->is_built()) m.finder->build_finder(&m, "DataExport");
}

int32_t PointEvaluator::locate(const DPoint3& p, double tolerance) {
  if (!m_.finder) return 0;
  const int32_t c = m_.finder->find_cell(&evaluator.element->locator, p, 0, e_.debug, 0, tolerance);
  // For 0 or a negative answer the element keeps its former cell, so callers must test the sign
  // before asking for values.
  if (c > 0) place(c, p);
  return c;
}

void PointEvaluator::place(int32_t cell, const DPoint3& p) {
  Element* el = evaluator.element;
  // The cell is loaded first because the locator places p within the loaded cell.
  m_.load_element(el, cell);
  el->locator.localize(p);
  if (normal_) el->locator.set_normal(normal_vector_);
}

double PointEvaluator::value(int32_t i, int32_t r) {
  // r only selects the expression; the point is the one placed last.
  const double v = evaluator.eval_root(item_tree(e_, i, r));
  if (std::isnan(v)) not_a_number(e_, i);
  return v;
}

bool PointEvaluator::vector_value(int32_t i, int32_t r, DPoint3& v) {
  const Tree* t = item_tree(e_, i, r);
  if (t->valclass != ValClass::Vector) return false;
  evaluator.eval_vec_root(v, t);
  if (std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z)) not_a_number(e_, i);
  return true;
}

}  // namespace export_support

namespace export_support {

bool surface_domain(const DataExport& e) {
  return e.plotbase && (e.plotbase->onsurface > 0 || e.plotbase->normaltag);
}

Grid lay_grid(DataExport& e, PDEData& pde, const Domain& d, Evaluator* evaluator, const char* form) {
  Grid g;
  g.dimension = pde.dimensions >= 1 && pde.dimensions <= 3 ? pde.dimensions : 1;
  DRect3 box = d.limits.box;
  if (e.plotbase) {
    if (evaluator) e.plotbase->get_zoombox(*evaluator, pde.dimensions, d.limits);
    if (e.plotbase->zoombox.x1 - e.plotbase->zoombox.x0 <= 0) e.plotbase->zoombox = d.limits.box;
    box = e.plotbase->zoombox;
  }
  const int32_t requested[3] = {e.pointsx, e.pointsy, e.pointsz};
  const int32_t defaults[3] = {e.plotbase ? e.plotbase->npointx : 0,
                               e.plotbase ? e.plotbase->npointy : 0,
                               e.plotbase ? e.plotbase->npointz : 0};
  const double lo[3] = {box.x0, box.y0, box.z0}, hi[3] = {box.x1, box.y1, box.z1};
  for (int a = 0; a < g.dimension; ++a) {
    int32_t n = requested[a] > 0 ? requested[a] : defaults[a];
    // count[0] is settled by now: a request for 50 in x alone gives 50 on each axis. Only x can
    // end up without a count.
    if (n <= 0 && a > 0) n = g.count[0];
    if (n <= 0) {
      char text[120];
      std::snprintf(text, sizeof text, "%s export: no point count for the grid", form);
      Exec_Error(text);
    }
    // Five points over 0 to 2 have step 0.5, so point 5 lies at 0 + 4 * 0.5 = 2, the upper end.
    g.count[a] = n;
    g.first[a] = lo[a];
    // A single point sits at the minimum: no step to divide by.
    g.step[a] = n > 1 ? (hi[a] - lo[a]) / (n - 1) : 0;
  }
  return g;
}

}  // namespace export_support
