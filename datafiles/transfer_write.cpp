// The transfer writer: TRANSFER exports (kind 16), the restart and mode
// transfers (kind 19, whose items restart_transfer.cpp makes) and the
// problem control's mesh dump. The format is
// the one the transfer reader takes (datafiles/transfer_format.h).
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/bstring.h"
#include "base/bstring_format.h"
#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "containers/bit_vector.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "datafiles/data_export.h"
#include "datafiles/export_support.h"
#include "datafiles/transfer.h"
#include "datafiles/transfer_format.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "expr/modifier.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "geometry/domain_entities.h"
#include "geometry/edge.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot_base.h"
#include "plots/plot_kinds.h"
#include "solvers/basis.h"
#include "solvers/locator.h"
#include "solvers/solution_set.h"

namespace tf = transfer_format;
namespace bf = bstring_format;

namespace {

// A stdio write failure (a full disk) ends the file as "EXPORT FAILED.".
struct WriteFailure {};
// A name the format cannot carry.
struct QuoteFailure : WriteFailure {};

PDEData& problem_of(const DataExport& e) {
  PDEData* pde = e.problem ? *e.problem : nullptr;
  if (!pde) UNCLE("DataExport::transfer_export: the export has no problem");
  return *pde;
}

CompMesh& mesh_of(const PDEData& pde) {
  if (!pde.mesh) Exec_Error("Transfer export: the problem has no mesh yet");
  return *pde.mesh;
}

const Domain* domain_of(const PDEData& pde) {
  if (pde.mesh && pde.mesh->domain) return pde.mesh->domain;
  return pde.domain;
}

// Significant digits in a text of the number format of length n: the
// mantissa's digits from the first nonzero one (the text starts with its
// sign; an exponent, "e", its sign and one to three digits, ends it).
int significant_digits(const char* text, int n) {
  const char* p = text + 1;
  bool point = false;
  while (*p == '0' || *p == '.') point = *p++ == '.' || point;
  const char* end = text + n;
  for (int back = 3; back <= 5 && end - back > p; ++back)
    if (end[-back] == 'e') {
      end -= back;
      break;
    }
  int count = static_cast<int>(end - p);
  if (!point)
    for (const char* q = p; q < end; ++q) count -= *q == '.' ? 1 : 0;
  return count;
}

// value with digits significant digits (its sign position first), written
// to out (bf::kTextRoom characters); its length. The number format takes a
// character count, which the point, a leading "0." and an exponent share
// with the digits: widen it until the digits fit.
int real_chars(char* out, double value, bool trim, int digits = tf::kValueDigits) {
  // Zero (of either sign) has one text per form, and most values of a run
  // that has not solved are zero: kept once made.
  if (value == 0 && digits == tf::kValueDigits) {
    struct ZeroText {
      char text[bf::kTextRoom];
      int n;
    };
    static const ZeroText zero[2] = {
        [] {
          ZeroText z;
          z.n = bf::format_double_text(z.text, 0.0, tf::kValueDigits, false, false);
          return z;
        }(),
        [] {
          ZeroText z;
          z.n = bf::format_double_text(z.text, 0.0, tf::kValueDigits, true, false);
          return z;
        }()};
    const ZeroText& z = zero[trim ? 1 : 0];
    std::memcpy(out, z.text, static_cast<size_t>(z.n) + 1);
    return z.n;
  }
  // Zero has no digits to keep: the plain width.
  int width = value == 0 ? digits : digits + 1;
  const bool widen = value != 0 && std::isfinite(value);
  // The first widening is taken from the digit count known without the
  // text where it is; the texts take it from there.
  if (widen) {
    const int shown = bf::format_double_shown(value, width, false);
    if (shown >= 0 && shown < digits && width < 18) width = std::min(18, width + digits - shown);
  }
  int n = bf::format_double_text(out, value, width, false, false);
  if (widen) {
    for (int shown = significant_digits(out, n); shown < digits && width < 18;
         shown = significant_digits(out, n)) {
      width = std::min(18, width + digits - shown);
      n = bf::format_double_text(out, value, width, false, false);
    }
  }
  if (trim) n = bf::format_double_text(out, value, width, true, false);
  return n;
}

// The text of real_chars, for the formatted prints.
struct RealText {
  char text[bf::kTextRoom];
  const char* of(double value, bool trim, int digits = tf::kValueDigits) {
    real_chars(text, value, trim, digits);
    return text;
  }
};

// A text in the quote the format asks for, or the other one when the text
// holds it (the rule every quoted name follows, Plot::quote_for); the text
// is written unchanged. The reader has no escape, so a text holding both
// quote characters cannot be carried: the file fails rather than read back
// a changed name or lose its place.
void put_quoted(FILE* f, const char* text, char quote, const char* tail) {
  if (!text) text = "";
  if (std::strchr(text, '"') && std::strchr(text, '\'')) {
    if (FILE* debug = current_thread_context(-1)->debug_file)
      std::fprintf(debug, "Transfer export: the name %s holds both quote characters\n", text);
    throw QuoteFailure{};
  }
  quote = Plot::quote_for(text, quote);
  std::fputc(quote, f);
  std::fputs(text, f);
  std::fputc(quote, f);
  std::fputs(tail, f);
}

template <class List>
void put_list(FILE* f, const List& list) {
  std::fputs(" (", f);
  for (int32_t i = 1; i <= list.size(); ++i) std::fprintf(f, " %d", static_cast<int>(list[i]));
  std::fputs(")\n", f);
}

// The rows of the node, side, leg, cell, coefficient and border blocks,
// gathered in memory and handed to the stream in large blocks: those rows
// are most of the file. A row takes room for its longest form and is then
// put without further checks. The bytes are those of the formatted prints.
class RowWriter {
 public:
  // Room for a number of each kind.
  static constexpr size_t kNumRoom = 12, kRealRoom = bf::kTextRoom + 1;

  RowWriter(FILE* f, size_t row_room)
      : f_(f), room_(row_room), size_(std::max(kBlock, 2 * row_room)), buf_(new char[size_]) {}
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;
  ~RowWriter() { flush(); }
  // The place of the next row, with room for it.
  char* row() {
    if (size_ - n_ < room_) flush();
    return buf_.get() + n_;
  }
  // The row ends before end.
  void put(char* end) { n_ = static_cast<size_t>(end - buf_.get()); }
  void flush() {
    if (n_ > 0) std::fwrite(buf_.get(), 1, n_, f_);
    n_ = 0;
  }

 private:
  static constexpr size_t kBlock = size_t{1} << 18;
  FILE* f_;
  size_t room_, size_, n_ = 0;
  std::unique_ptr<char[]> buf_;
};

// The rows 1..n of one block, row(p, i) writing row i at p (at most room
// characters) and returning its end. With a pool of several workers the
// rows are made in pieces of a fixed size on the workers, a round of
// pieces at a time, and each round is written in piece order: a row's text
// depends on nothing but its row, so the file is the same for any count.
constexpr size_t kPieceBytes = size_t{1} << 18;

template <class Row>
struct RowPieces {
  const Row* row;
  int32_t n, piece_rows, first;  // first: the round's first piece, 0-based
  char* room;
  size_t piece_room;
  size_t* length;
};

template <class Row>
void row_piece_worker(void* data, int first, int last, int, int) {
  const auto& job = *static_cast<const RowPieces<Row>*>(data);
  for (int k = first; k <= last; ++k) {
    const int32_t a = (job.first + k - 1) * job.piece_rows + 1;
    const int32_t e = std::min(job.n, a + job.piece_rows - 1);
    char* const start = job.room + static_cast<size_t>(k - 1) * job.piece_room;
    char* p = start;
    for (int32_t i = a; i <= e; ++i) p = (*job.row)(p, i);
    job.length[k - 1] = static_cast<size_t>(p - start);
  }
}

template <class Row>
void write_rows(FILE* f, ServiceThreadVector* pool, int32_t n, size_t room, const Row& row) {
  if (n <= 0) return;
  const int32_t piece_rows =
      static_cast<int32_t>(std::max<size_t>(64, kPieceBytes / std::max<size_t>(room, 1)));
  const int32_t pieces = (n - 1) / piece_rows + 1;
  if (!pool || pool->count() < 2 || pieces < 2 || current_thread_index(-1) != pool->owner_slot()) {
    RowWriter out(f, room);
    for (int32_t i = 1; i <= n; ++i) out.put(row(out.row(), i));
    return;
  }
  const int32_t round = std::min(pieces, 4 * pool->count());
  const size_t piece_room = static_cast<size_t>(piece_rows) * room;
  std::unique_ptr<char[]> text(new char[static_cast<size_t>(round) * piece_room]);
  std::unique_ptr<size_t[]> length(new size_t[static_cast<size_t>(round)]);
  for (int32_t first = 0; first < pieces; first += round) {
    const int32_t count = std::min(round, pieces - first);
    RowPieces<Row> job{&row, n, piece_rows, first, text.get(), piece_room, length.get()};
    pool->parallel_service_any_cut(
        row_piece_worker<Row>, &job, count, "DataExport::write_rows",
        static_cast<int64_t>(count) * piece_rows * static_cast<int64_t>(room));
    for (int32_t k = 0; k < count; ++k)
      std::fwrite(text.get() + static_cast<size_t>(k) * piece_room, 1, length[k], f);
  }
}

// " %d"
[[gnu::always_inline]] inline char* put_num(char* p, int32_t v) {
  *p++ = ' ';
  return p + tf::decimal_text(p, v);
}

// real_chars, then c.
inline char* put_real(char* p, double v, bool trim, char c) {
  p += real_chars(p, v, trim);
  *p++ = c;
  return p;
}

// Entry k of table row n, 0 where the table holds none.
int32_t table_entry(const LVector2& table, int k, int32_t n) {
  if (k < 1 || k > table.size() || n < 1 || n > table[k].size()) return 0;
  return table[k][n];
}

const BasisRecord& basis_or_none(const BasisRecord* b) {
  return b ? *b : *basis_record(0);
}

// The geometry basis of the mesh: its curved-cell basis when the cells are
// curved, else the straight one.
const BasisRecord& geometry_basis(const CompMesh& mesh) {
  if (mesh.curved && mesh.gbasis) return *mesh.gbasis;
  if (mesh.lbasis) return *mesh.lbasis;
  const BasisRecord* linear = linear_basis_of(mesh.ndim);
  return basis_or_none(linear);
}

class ExportTiming {
 public:
  ExportTiming() : on_(ms_timing()), mark_(on_ ? GlobalData::elapsed_ms(0) : 0), start_(mark_) {}
  void line(const char* what) {
    if (!on_) return;
    const uint32_t now = GlobalData::elapsed_ms(0);
    write(what, now - mark_);
    mark_ = now;
  }
  void total() {
    if (on_) write("Total Export", GlobalData::elapsed_ms(0) - start_);
  }

 private:
  static void write(const char* what, uint32_t ms) {
    if (FILE* debug = current_thread_context(-1)->debug_file)
      std::fprintf(debug, "Timing: %s Time= %d ms\n", what, static_cast<int>(ms));
  }
  bool on_;
  uint32_t mark_, start_;
};

// A value the reader would refuse ends the export before the file is
// kept, naming the item.
[[noreturn]] void not_finite(const char* label) {
  char text[300];
  std::snprintf(text, sizeof text, "Transfer export: the value of %s is not finite",
                label ? label : "");
  // The script's item, not the program, is at fault: a run error.
  Fatal_Error(text);
}

// The expression of item i for a cell of region r.
const Tree* item_tree(const DataExport& e, int32_t i, int32_t r) {
  if (i <= e.exprlists.size() && r >= 1 && r <= e.exprlists[i].size() && e.exprlists[i][r])
    return e.exprlists[i][r];
  return i <= e.expressions.size() ? e.expressions[i] : nullptr;
}

// Whether every field item is, in the loaded cell of region r, the value
// of a variable whose coefficients there are all zero: each nodal value is
// then 0 without placing the point (a restart file of a run that has not
// solved yet is all such cells).
bool zero_field_cell(const DataExport& e, Evaluator& ev, const BVector& fielditems, int32_t r) {
  const SolutionSet* u = ev.solution;
  if (!u) return false;
  bool loaded = false;
  for (int32_t i = 1; i <= fielditems.size(); ++i) {
    if (!fielditems[i]) continue;
    const Tree* t = item_tree(e, i, r);
    if (!t || t->op != TreeOp::varble || t->dc1 != 0 || t->dc2 != 0 || t->dc3 != 0) return false;
    const int v = t->index;
    if (v < 1 || v > u->values.size()) return false;
    // The slices the evaluation would interpolate.
    if (!loaded) ev.load_slices();
    loaded = true;
    const Element& cell = *ev.element;
    if (v > cell.CSLICES.size()) return false;
    const DVector& slice = cell.CSLICES[v];
    if (slice.size() < cell.NCOF) return false;
    for (int32_t k = 1; k <= cell.NCOF; ++k)
      if (slice[k] != 0) return false;
  }
  return true;
}

// Whether every field item is, in every region, the plain value of a
// variable: its nodal values then depend on the cell and the point alone,
// and may be taken on any worker's evaluator.
bool plain_field_items(const DataExport& e, const BVector& fielditems) {
  auto plain = [](const Tree* t) {
    return t && t->op == TreeOp::varble && t->dc1 == 0 && t->dc2 == 0 && t->dc3 == 0;
  };
  for (int32_t i = 1; i <= fielditems.size(); ++i) {
    if (!fielditems[i]) continue;
    if (i > e.expressions.size() || !plain(e.expressions[i])) return false;
    if (i <= e.exprlists.size())
      for (int32_t r = 1; r <= e.exprlists[i].size(); ++r)
        if (e.exprlists[i][r] && !plain(e.exprlists[i][r])) return false;
  }
  return true;
}

// Fewer cells are not worth the pool.
constexpr int32_t kPooledNodalCells = 2000;
// A point's key: its cell, then its place in the cell. The first cell
// (and place) holding a coefficient gives its value, as the serial pass.
constexpr int64_t kPlaceKeys = 4096;
constexpr int64_t kNoKey = INT64_MAX;

// The nodal values of one material on the pool: pass 1 finds each
// coefficient's first point, pass 2 evaluates at it. A value that is not
// finite is kept as the first key of its worker and reported after.
struct NodalPass {
  const DataExport* e;
  CompMesh* m;
  const BVector* fielditems;
  DVector2* tnodal;
  const BasisRecord* b;
  PDEData* problem;
  SolutionSet* set;
  double time;
  int32_t material;
  int pass;
  std::atomic<int64_t>* owner;  // [q], 1-based
  int64_t* bad_key;             // [worker], 1-based
  int32_t* bad_item;
};

void nodal_worker(void* data, int first, int last, int worker, int slot) {
  const auto& job = *static_cast<const NodalPass*>(data);
  ScopedEvaluator ev(job.m, job.set, slot, job.time, job.problem);
  CompMesh& m = *job.m;
  Element* e = ev->element;
  const BVector& fielditems = *job.fielditems;
  const int32_t items = fielditems.size();
  for (int32_t c = first; c <= last; ++c) {
    if (!(m.cellflags[c] & CELL_LIVE) || m.cellmat[c] != job.material) continue;
    m.load_element(e, c);
    const int32_t places = std::min<int32_t>(e->ecofix.size(), job.b->Ndof);
    const int64_t base = static_cast<int64_t>(c) * kPlaceKeys;
    if (job.pass == 1) {
      for (int32_t j = 1; j <= places; ++j) {
        const int32_t q = e->ecofix[j];
        if (q < 1 || q > m.meshdof) continue;
        std::atomic<int64_t>& o = job.owner[q];
        int64_t seen = o.load(std::memory_order_relaxed);
        while (base + j < seen && !o.compare_exchange_weak(seen, base + j)) {
        }
      }
      continue;
    }
    const int32_t region = m.cellreg[c];
    int zero = -1;  // not known yet
    for (int32_t j = 1; j <= places; ++j) {
      const int32_t q = e->ecofix[j];
      if (q < 1 || q > m.meshdof || job.owner[q].load(std::memory_order_relaxed) != base + j)
        continue;
      if (zero < 0) zero = zero_field_cell(*job.e, *ev, fielditems, region) ? 1 : 0;
      if (zero == 1) {
        for (int32_t i = 1; i <= items; ++i)
          if (fielditems[i]) (*job.tnodal)[i][q] = 0;
        continue;
      }
      e->locator.set_local((*job.b->nodal)[j].L);
      for (int32_t i = 1; i <= items; ++i) {
        if (!fielditems[i]) continue;
        double v = ev->eval_root(item_tree(*job.e, i, region));
        if (!std::isfinite(v)) {
          if (base + j < job.bad_key[worker]) {
            job.bad_key[worker] = base + j;
            job.bad_item[worker] = i;
          }
          break;
        }
        if (std::fabs(v) < 1e-300) v = 0;
        (*job.tnodal)[i][q] = v;
      }
    }
  }
}

}  // namespace

// ---- the file ----

bool DataExport::transfer_export(Evaluator* evaluator) {
  KX_TRACE("DataExport::transfer_export");
  PDEData& pde = problem_of(*this);
  CompMesh& mesh = mesh_of(pde);
  const Domain* domain = domain_of(pde);
  if (!domain) Exec_Error("Transfer export: the problem has no domain yet");
  // Rows are numbered by position and a deleted entity leaves zero links,
  // which no reader takes: such a mesh is compressed before it is written.
  if (mesh.deadnodes > 0 || mesh.deadcells > 0 || mesh.deadsides > 0 || mesh.deadlegs > 0) {
    char text[200];
    std::snprintf(
        text, sizeof text,
        "Transfer export: the mesh holds deleted entities (%d nodes, %d cells, %d sides, %d legs); "
        "it must be compressed first",
        static_cast<int>(mesh.deadnodes), static_cast<int>(mesh.deadcells),
        static_cast<int>(mesh.deadsides), static_cast<int>(mesh.deadlegs));
    Exec_Error(text);
  }
  if (plotbase) {
    if (!evaluator) UNCLE("DataExport::transfer_export: a plot domain needs an evaluator");
    plotbase->get_zoombox(*evaluator, pde.dimensions, domain->limits);
    if (plotbase->zoombox.x1 - plotbase->zoombox.x0 <= 0) plotbase->zoombox = domain->limits.box;
  }
  ExportTiming timing;
  // Kind-19 names already carry their mode or counter.
  print_file_name(".xfr", kind == 19, 0, framecount);
  const int status_row = report_filename();
  // Written beside the target and renamed when whole, so a failed write
  // never replaces a good file.
  export_support::OutputFile out;
  stream = out.open(exportname.c_str(), false);
  if (!stream) {
    ThreadContext* context = current_thread_context(-1);
    std::snprintf(context->message_buffer, ThreadContext::kMessageCapacity,
                  "Can't Open TRANSFER Output File %s (fex=%p)\n", exportname.c_str(),
                  static_cast<void*>(nullptr));
    if (context->debug_file) std::fputs(context->message_buffer, context->debug_file);
    clear_report(status_row);
    pde.report_unwritable(exportname.c_str(), out.reason());
    pde.pause_quit(context->message_buffer, true);
    return false;
  }
  FILE* f = stream;
  auto close_file = [&] {
    stream = nullptr;
    return out.commit();
  };
  bool failed = false;
  const char* reason = nullptr;
  try {
    print_header(f, 0);
    // The mesh's own dimension: the reader checks the basis against it and
    // reads that many coordinates per node.
    const int32_t ndim = mesh.ndim >= 1 && mesh.ndim <= 3 ? mesh.ndim : pde.dimensions;
    const BasisRecord& basis = basis_or_none(mesh.basis);
    const BasisRecord& xbasis = geometry_basis(mesh);
    std::fputs(transferversion >= 8   ? tf::kHeader8
               : transferversion == 7 ? tf::kHeader7
                                      : tf::kHeader6,
               f);
    std::fprintf(f, " %d %s\n", static_cast<int>(ndim), tf::kDimensions);
    for (int d = 1; d <= ndim; ++d) {
      const BString* name = pde.coordinate_name(d);
      std::fprintf(f, " %s\n", name ? name->c_str() : "");
    }
    std::fprintf(f, " %d %s %s\n", static_cast<int>(basis.id), tf::kBasis, basis.name);
    std::fprintf(f, " %d %s\n", static_cast<int>(basis.Ndof), tf::kCelldof);
    std::fprintf(f, " %d %s %s\n", static_cast<int>(xbasis.id), tf::kXbasis, xbasis.name);
    std::fprintf(f, " %d %s\n", static_cast<int>(domain->materials), tf::kMaterials);
    std::fprintf(f, " %d %s\n", static_cast<int>(pde.ngrid), tf::kNgrid);
    std::fprintf(f, " 5 %s %d %d %d %d %d\n", tf::kFlags, pde.curvegrid, pde.curveall,
                 static_cast<int>(pde.grow2d * tf::kGridScale),
                 static_cast<int>(pde.grow3d * tf::kGridScale), domain->axial);
    std::fprintf(f, " %d %s\n", static_cast<int>(mesh.meshdof), tf::kMeshdof);
    if (pde.time_dependent) {
      // Exact: a restart goes on from this clock.
      char number[64];
      exact_number_text(pde.time, number, sizeof number);
      std::fprintf(f, " %s = %s\n", tf::kTime, number);
      exact_number_text(pde.deltat, number, sizeof number);
      std::fprintf(f, " %s = %s\n", tf::kDeltat, number);
    }
    // Items: a field item carries coefficient values, any other its value.
    const int32_t items = exprnames.length();
    BVector fielditems{"fielditems"};
    fielditems.resize(items, items);
    std::fprintf(f, " %d %s\n", static_cast<int>(items), tf::kVariables);
    RealText text;
    if (items > 0) {
      Modifier classifier(&pde, 0, pde.stage);
      for (int32_t i = 1; i <= items; ++i) {
        const Tree* tree = i <= expressions.size() ? expressions[i] : nullptr;
        if (!tree) UNCLE("DataExport::transfer_export: an item has no expression");
        std::fprintf(f, " %s", quoted_name(exprnames[i].c_str()));
        fielditems[i] = classifier.is_field_value(tree) ? 1 : 0;
        if (!fielditems[i]) {
          if (!evaluator) UNCLE("DataExport::transfer_export: a valued item needs an evaluator");
          const double v = evaluator->eval_root(tree);
          if (!std::isfinite(v)) not_finite(exprnames[i].c_str());
          std::fprintf(f, " = %s ", text.of(v, true));
        }
        std::fputc('\n', f);
      }
    }
    const int32_t controls = pde.mesh_control_values.size();
    std::fprintf(f, " %d %s 4 %g\n", static_cast<int>(controls), tf::kMeshcontrols, pde.zcurvature);
    auto tag = [](const NVector& v, int32_t c) {
      return c <= v.size() ? static_cast<int>(v[c]) : 0;
    };
    for (int32_t c = 1; c <= controls; ++c)
      std::fprintf(f, " %d %d %d %d %s\n", tag(pde.mesh_control_regions, c),
                   tag(pde.mesh_control_loops, c), tag(pde.mesh_control_layers, c),
                   tag(pde.mesh_control_surfaces, c), text.of(pde.mesh_control_values[c], true));
    write_topology();
    timing.line("Domain Data");
    write_transfer(fielditems, evaluator);
    if (std::ferror(f)) throw WriteFailure{};
  } catch (const RTException&) {
    stream = nullptr;
    out.abandon();
    clear_report(status_row);
    throw;
  } catch (const QuoteFailure&) {
    failed = true;
    reason = "a name holds both quote characters";
  } catch (...) {
    failed = true;
  }
  if (failed) {
    if (!reason) reason = std::ferror(f) ? "write error" : "the file could not be completed";
    stream = nullptr;
    out.abandon();
  } else if (!close_file()) {
    failed = true;
    reason = out.reason();
  }
  if (failed) {
    // The target keeps what it held before; the run goes on.
    export_support::report_failed(pde, exportname.c_str(), reason);
  }
  timing.total();
  clear_report(status_row);
  return !failed;
}

// ---- topology ----

void DataExport::write_topology() {
  KX_TRACE("DataExport::write_topology");
  PDEData& pde = problem_of(*this);
  const CompMesh& mesh = mesh_of(pde);
  const Domain& d = *domain_of(pde);
  FILE* f = stream;
  const bool shapes = transferversion >= tf::kBorderVersion;

  std::fprintf(f, " %d %s {#,image,node,sheet,alive,(spaces)}\n", static_cast<int>(d.joints.count),
               tf::kJoints);
  for (int32_t j = 1; j <= d.joints.count; ++j) {
    const class Joint& joint = *d.joints[j];  // "class": the mesh names a node kind Joint
    const int sheet = joint.surfaces.size() > 0 ? static_cast<int>(joint.surfaces[1]) : 0;
    const int32_t node =
        j <= mesh.jnodelist.size() && mesh.jnodelist[j].size() > 0 ? mesh.jnodelist[j][1] : 0;
    std::fprintf(f, " %d %d %d %d %d", static_cast<int>(j), static_cast<int>(joint.pimage),
                 static_cast<int>(node), sheet, joint.live ? 1 : 0);
    // Joints carry no mesh controls of their own.
    std::fputs(" ()\n", f);
  }

  std::fprintf(f, " %d %s {#,base,j1,j2,image,sheet,layer,alive,feature,jump,%snames,(spaces)}\n",
               static_cast<int>(d.edges.count), tf::kEdges,
               shapes ? "[shape,[ctrx,ctry,rotx,roty]]," : "");
  for (int32_t i = 1; i <= d.edges.count; ++i) {
    const class Edge& e = *d.edges[i];
    const int32_t base = e.base.size() > 0 ? e.base[1] : e.number;
    std::fprintf(f, " %d %d %d %d %d %d %d %d %d %d ", static_cast<int>(i), static_cast<int>(base),
                 static_cast<int>(e.joint1), static_cast<int>(e.joint2), static_cast<int>(e.pimage),
                 static_cast<int>(e.sheet), static_cast<int>(e.layer), (e.flags & 0x01) ? 1 : 0,
                 (e.flags & 0x02) ? 1 : 0, (e.flags & 0x08) ? 1 : 0);
    if (shapes) {
      std::fprintf(f, "%d ", static_cast<int>(e.shape));
      if (e.shape == 1 || e.shape == 2)
        std::fprintf(f, "%g %g %g %g ", e.arc.cx, e.arc.cy, e.arc.tilt_cos, e.arc.tilt_sin);
    }
    for (int32_t n = 1; n <= e.names.length(); ++n) put_quoted(f, e.names[n].c_str(), '"', " ");
    put_list(f, e.spaces);
  }

  if (d.dimension == 3 || pde.dimensions == 3) {
    std::fprintf(f, " %d %s {#,base,lreg,rreg,image,shape,layer,alive,jump,name,(spaces)}\n",
                 static_cast<int>(d.faces.count), tf::kFaces);
    for (int32_t i = 1; i <= d.faces.count; ++i) {
      const class Face& face = *d.faces[i];
      std::fprintf(f, " %d %d %d %d %d %d %d %d %d ", static_cast<int>(i),
                   static_cast<int>(face.base), static_cast<int>(face.left),
                   static_cast<int>(face.right), static_cast<int>(face.pimage),
                   static_cast<int>(face.kind), static_cast<int>(face.position), face.live ? 1 : 0,
                   face.jump ? 1 : 0);
      put_quoted(f, face.name.c_str(), '"', "");
      put_list(f, face.fspaces);
    }
  }

  std::fprintf(f, " %d %s {#,base,layer,mat,alive,name,(spaces)}\n",
               static_cast<int>(d.regions.count), tf::kRegions);
  for (int32_t i = 1; i <= d.regions.count; ++i) {
    const Region& r = *d.regions[i];
    const int32_t label = r.tag >= 1 ? r.tag : r.base > 0 ? r.base : i;
    const int alive = r.kind == includereg && r.void_flag == 0 ? 1 : 0;
    std::fprintf(f, " %d %d %d %d %d ", static_cast<int>(label), static_cast<int>(r.base),
                 static_cast<int>(r.layer), static_cast<int>(r.material), alive);
    put_quoted(f, r.name.c_str(), '"', "");
    put_list(f, r.spaces);
  }
}

// ---- mesh, values, histories, borders ----

void DataExport::write_transfer(const BVector& fielditems, Evaluator* evaluator) {
  KX_TRACE("DataExport::write_transfer");
  PDEData& pde = problem_of(*this);
  CompMesh& m = mesh_of(pde);
  const Domain& domain = *domain_of(pde);
  FILE* f = stream;
  ExportTiming timing;
  const int32_t ndim = m.ndim;
  const BasisRecord& b = basis_or_none(m.basis);
  const bool curved = geometry_basis(m).Ord > 1;
  constexpr size_t kNum = RowWriter::kNumRoom, kReal = RowWriter::kRealRoom;

  std::fprintf(f, " %d %s {#,%dpos,kind,nbdid,%dcofs}\n", static_cast<int>(m.nnodes), tf::kNodes,
               static_cast<int>(ndim), static_cast<int>(b.Nodec));
  ServiceThreadVector* pool = m.mesh_workers();
  write_rows(f, pool, m.nnodes, kNum * (3 + b.Nodec) + 1 + kReal * 3 + 1, [&](char* p, int32_t n) {
    const DPoint3& at = m.pos[n];
    p = put_num(p, n);
    *p++ = ' ';
    p = put_real(p, at.x, false, ' ');
    if (ndim >= 2) p = put_real(p, at.y, false, ' ');
    if (ndim >= 3) p = put_real(p, at.z, false, ' ');
    p = put_num(p, m.nodekind[n]);
    p = put_num(p, m.nbdid[n]);
    for (int k = 1; k <= b.Nodec; ++k) p = put_num(p, table_entry(m.nodecoflist, k, n));
    *p++ = '\n';
    return p;
  });
  timing.line("Node Data");

  if (m.validsides && ndim >= 2) {
    const bool refs = m.validsiderefs != 0, images = m.sideimaged != 0;
    std::fprintf(
        f, " %d %s %d %d {#,flags(kind,jbc,pbc,warp),sbdid,[%dbulge],[sref],[image],%dcofs}\n",
        static_cast<int>(m.nsides), tf::kSides, refs ? 1 : 0, images ? 1 : 0, ndim == 2 ? 2 : 0,
        static_cast<int>(b.Sidec));
    write_rows(f, pool, m.nsides, kNum * (5 + b.Sidec) + kReal * 2 + 1, [&](char* p, int32_t s) {
      const uint8_t bits = m.sideflags[s];
      const int flags = (m.sidekind[s] << tf::kKindShift) |
                        ((bits & SIDE_JUMP) ? tf::kSideJump : 0) |
                        ((bits & SIDE_PERIODIC) ? tf::kSidePeriodic : 0) |
                        ((bits & SIDE_WARP) ? tf::kSideWarp : 0);
      p = put_num(p, s);
      p = put_num(p, flags);
      p = put_num(p, m.sbdid[s]);
      if (ndim == 2 && curved) {
        const DPoint3& g = s <= m.bulge.size() ? m.bulge[s] : DPoint3{0, 0, 0};
        p = put_real(p, g.x, true, ' ');
        p = put_real(p, g.y, true, ' ');
      }
      if (refs) p = put_num(p, m.srefnode[s]);
      if (images) p = put_num(p, s <= m.sideimage.size() ? m.sideimage[s] : 0);
      for (int k = 1; k <= b.Sidec; ++k) p = put_num(p, table_entry(m.sidecoflist, k, s));
      *p++ = '\n';
      return p;
    });
    timing.line("Side Data");
  }

  if (ndim == 3 && m.validlegs) {
    const bool refs = m.validlegrefs != 0;
    std::fprintf(f, " %d %s %d {#,flags(kind,warp),lbdid,[3bulge],[lref],%dcofs}\n",
                 static_cast<int>(m.nlegs), tf::kLegs, refs ? 1 : 0, static_cast<int>(b.Legc));
    write_rows(f, pool, m.nlegs, kNum * (4 + b.Legc) + kReal * 3 + 1, [&](char* p, int32_t l) {
      const int flags =
          (m.legkind[l] << tf::kKindShift) | ((m.legflags[l] & LEG_WARP) ? tf::kLegWarp : 0);
      p = put_num(p, l);
      p = put_num(p, flags);
      p = put_num(p, m.lbdid[l]);
      if (curved) {
        const DPoint3& g = l <= m.bulge.size() ? m.bulge[l] : DPoint3{0, 0, 0};
        for (double v : {g.x, g.y, g.z}) p = put_real(p, v, true, ' ');
      }
      if (refs) p = put_num(p, m.lrefnode[l]);
      for (int k = 1; k <= b.Legc; ++k) p = put_num(p, table_entry(m.legcoflist, k, l));
      *p++ = '\n';
      return p;
    });
    timing.line("Leg Data");
  }

  const int nodes = ndim + 1, sides = ndim >= 2 ? ndim + 1 : 0, legs = ndim == 3 ? 6 : 0;
  std::fprintf(f, " %d %s {#,flags(warp,bound),%dnodes,%dsides,%dlegs,%dnabors,reg,mat,%dcof}\n",
               static_cast<int>(m.ncells), tf::kCells, nodes, sides, legs, sides,
               static_cast<int>(b.Cellc));
  write_rows(f, pool, m.ncells, kNum * (4 + nodes + 2 * sides + legs + b.Cellc) + 1,
             [&](char* p, int32_t c) {
               const uint16_t bits = m.cellflags[c];
               const int flags = ((bits & CELL_WARP) ? tf::kCellWarp : 0) |
                                 ((bits & CELL_BOUND) ? tf::kCellBound : 0);
               p = put_num(p, c);
               p = put_num(p, flags);
               for (int k = 1; k <= nodes; ++k) p = put_num(p, m.nodix(c, k));
               for (int k = 1; k <= sides; ++k) p = put_num(p, m.sidix(c, k));
               for (int k = 1; k <= legs; ++k) p = put_num(p, m.legix(c, k));
               for (int k = 1; k <= sides; ++k) p = put_num(p, m.nabor(c, k));
               p = put_num(p, m.cellreg[c]);
               p = put_num(p, m.cellmat[c]);
               for (int k = 1; k <= b.Cellc; ++k) p = put_num(p, table_entry(m.cellcoflist, k, c));
               *p++ = '\n';
               return p;
             });
  timing.line("Cell Data");

  pde.check_interrupt();

  const int32_t items = fielditems.size();
  int32_t fields = 0;
  for (int32_t i = 1; i <= items; ++i) fields += fielditems[i] ? 1 : 0;
  if (fields > 0) {
    DVector2 tcof{"tcof"}, tnodal{"tnodal"};
    tcof.Resize(items, items);
    tnodal.Resize(items, items);
    for (int32_t i = 1; i <= items; ++i) {
      if (!fielditems[i]) continue;
      tcof[i].resize(m.meshdof, m.meshdof);
      tnodal[i].resize(m.meshdof, m.meshdof);
    }
    BitVector didcof;
    didcof.create(m.meshdof, m.meshdof);
    for (int32_t k = 1; k <= domain.materials; ++k) {
      const int32_t n = build_transfer_data(k, didcof, tcof, tnodal, fielditems, evaluator);
      if (n <= 0) continue;
      std::fprintf(f, " %d %s %d\n", static_cast<int>(n), tf::kCoefficients, static_cast<int>(k));
      write_rows(f, pool, m.meshdof, kNum + 1 + kReal * static_cast<size_t>(fields) + 1,
                 [&](char* p, int32_t q) {
                   if (!didcof.test(q)) return p;
                   p = put_num(p, q);
                   *p++ = ' ';
                   for (int32_t i = 1; i <= items; ++i)
                     if (fielditems[i]) p = put_real(p, tcof[i][q], false, ' ');
                   *p++ = '\n';
                   return p;
                 });
    }
  }

  if (pde.history_list.size() > 0) transfer_histories(pde, f);

  if (transferversion >= tf::kBorderVersion) {
    const double threshold = domain.limits.max_range * cutoff;
    std::fprintf(f, " %d %s\n", static_cast<int>(m.borders.size()), tf::kBorders);
    DVector scales{"scales"};
    for (int32_t r = 1; r <= m.borders.size(); ++r) {
      const LDVector& border = m.borders[r];
      const int32_t n = border.size();
      std::fprintf(f, " %d %s %d\n", static_cast<int>(n), tf::kBnodes, static_cast<int>(r));
      {
        RowWriter row(f, kNum * tf::kBorderNodesPerLine + 1);
        for (int32_t i = 1; i <= n; i += tf::kBorderNodesPerLine) {
          const int32_t last = std::min(n, i + tf::kBorderNodesPerLine - 1);
          char* p = row.row();
          for (int32_t j = i; j <= last; ++j) p = put_num(p, border.index[j]);
          *p++ = '\n';
          row.put(p);
        }
      }
      std::fprintf(f, " %d %s %d\n", static_cast<int>(n), tf::kBscale, static_cast<int>(r));
      scales.resize(n, n);
      for (int32_t i = 1; i <= n; ++i) scales[i] = border.value[i];
      write_border_scales(f, scales, threshold);
    }
  }
  std::fprintf(f, "0 %s\n", tf::kEndfile);
}

void DataExport::write_border_scales(FILE* f, const DVector& scales, double threshold) {
  const int32_t n = scales.size();
  if (n < 1) return;
  const float cap = 1e37f;
  auto normal = [&](double v) -> double {
    if (v > cap) v = cap;
    if (v < -cap) v = -cap;
    if (std::fabs(v) < threshold) return 0.0;
    return static_cast<float>(v);
  };
  RealText text;
  auto put_run = [&](int32_t a, int32_t e, double v) {
    if (e > a)
      std::fprintf(f, " %d %d %s\n", static_cast<int>(-a), static_cast<int>(e),
                   text.of(v, false, tf::kScaleDigits));
    else
      std::fprintf(f, " %d %s\n", static_cast<int>(a), text.of(v, false, tf::kScaleDigits));
  };
  int32_t a = 1;
  double run = normal(scales[1]);
  for (int32_t i = 2; i <= n; ++i) {
    const double v = normal(scales[i]);
    if (v == run) continue;
    put_run(a, i - 1, run);
    a = i;
    run = v;
  }
  // The last run is written whatever its length, so every position reads
  // back (a single last position, or a border of one node, included).
  put_run(a, n, run);
}

int32_t DataExport::build_transfer_data(int32_t k, BitVector& didcof, DVector2& tcof,
                                        DVector2& tnodal, const BVector& fielditems,
                                        Evaluator* evaluator) {
  KX_TRACE("DataExport::build_transfer_data");
  PDEData& pde = problem_of(*this);
  CompMesh& m = mesh_of(pde);
  if (!evaluator || !evaluator->element)
    UNCLE("DataExport::build_transfer_data: no evaluator with an element");
  Element* e = evaluator->element;
  const BasisRecord& b = basis_or_none(m.basis);
  if (!b.nodal) UNCLE("DataExport::build_transfer_data: the basis tables are not built");
  didcof.clear_all();
  const int32_t items = fielditems.size();
  for (int32_t i = 1; i <= items; ++i)
    if (fielditems[i])
      for (int32_t q = 1; q <= tnodal[i].size(); ++q) tnodal[i][q] = 0;
  // A plot domain with its normal flag gives its plane's normal to every
  // evaluation point (items such as the normal flux need it).
  const bool normal = plotbase && plotbase->normaltag && plotbase->cutplane.valid;
  const DPoint3 normal_vector =
      normal ? DPoint3{plotbase->cutplane.normal[0], plotbase->cutplane.normal[1],
                       plotbase->cutplane.normal[2]}
             : DPoint3{0, 0, 0};
  int32_t n = 0;
  ServiceThreadVector* pool = m.mesh_workers();
  // Two passes over the cells: worth it only where the workers run now.
  const int64_t work = static_cast<int64_t>(m.ncells) * b.Ndof * 64;
  if (!normal && pool && pool->count() >= 2 && m.ncells >= kPooledNodalCells &&
      current_thread_index(-1) == pool->owner_slot() && plain_field_items(*this, fielditems) &&
      pool->pays(work)) {
    const int workers = pool->count();
    std::unique_ptr<std::atomic<int64_t>[]> owner(new std::atomic<int64_t>[m.meshdof + 1]);
    for (int32_t q = 0; q <= m.meshdof; ++q) owner[q].store(kNoKey, std::memory_order_relaxed);
    std::unique_ptr<int64_t[]> bad_key(new int64_t[workers + 1]);
    std::unique_ptr<int32_t[]> bad_item(new int32_t[workers + 1]);
    for (int w = 0; w <= workers; ++w) {
      bad_key[w] = kNoKey;
      bad_item[w] = 0;
    }
    NodalPass job{this,
                  &m,
                  &fielditems,
                  &tnodal,
                  &b,
                  &pde,
                  evaluator->solution,
                  evaluator->time,
                  k,
                  1,
                  owner.get(),
                  bad_key.get(),
                  bad_item.get()};
    pool->parallel_service_any_cut(nodal_worker, &job, m.ncells, "DataExport::build_transfer_data",
                                   work);
    job.pass = 2;
    pool->parallel_service_any_cut(nodal_worker, &job, m.ncells, "DataExport::build_transfer_data",
                                   work);
    int bad = 0;
    for (int w = 1; w <= workers; ++w)
      if (bad_key[w] < kNoKey && (bad == 0 || bad_key[w] < bad_key[bad])) bad = w;
    if (bad > 0) not_finite(exprnames[bad_item[bad]].c_str());
    for (int32_t q = 1; q <= m.meshdof; ++q)
      if (owner[q].load(std::memory_order_relaxed) != kNoKey) {
        didcof.set(q);
        ++n;
      }
    m.convert_to_power_basis(e, tcof, tnodal, k);
    return n;
  }
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!(m.cellflags[c] & CELL_LIVE) || m.cellmat[c] != k) continue;
    m.load_element(e, c);
    const int32_t region = m.cellreg[c];
    const bool zero = zero_field_cell(*this, *evaluator, fielditems, region);
    for (int32_t j = 1; j <= e->ecofix.size() && j <= b.Ndof; ++j) {
      const int32_t q = e->ecofix[j];
      if (q < 1 || q > m.meshdof || didcof.test(q)) continue;
      if (zero) {
        for (int32_t i = 1; i <= items; ++i)
          if (fielditems[i]) tnodal[i][q] = 0;
        didcof.set(q);
        ++n;
        continue;
      }
      e->locator.set_local((*b.nodal)[j].L);
      if (normal) e->locator.set_normal(normal_vector);
      for (int32_t i = 1; i <= items; ++i) {
        if (!fielditems[i]) continue;
        double v = evaluator->eval_root(item_tree(*this, i, region));
        if (!std::isfinite(v)) not_finite(exprnames[i].c_str());
        if (std::fabs(v) < 1e-300) v = 0;
        tnodal[i][q] = v;
      }
      didcof.set(q);
      ++n;
    }
  }
  m.convert_to_power_basis(e, tcof, tnodal, k);
  return n;
}

// ---- histories ----

namespace {

// values[1..times] as rows of ten, missing values written as 0.
void put_rows(FILE* f, const DVector* values, int32_t times) {
  RealText text;
  for (int32_t t = 1; t <= times; ++t) {
    const double v = values && t <= values->size() ? (*values)[t] : 0.0;
    std::fprintf(f, " %s", text.of(v, false));
    if (t % tf::kRowValues == 0 || t == times) std::fputc('\n', f);
  }
}

const HistoryPlot* history_plot(PDEData& pde, int32_t i) {
  Plot* p = pde.plots.plot(pde.history_list[i]);
  return p && p->kind == 10 ? static_cast<const HistoryPlot*>(p) : nullptr;
}

}  // namespace

void DataExport::transfer_histories(PDEData& pde, FILE* f) {
  KX_TRACE("DataExport::transfer_histories");
  // The time points are the problem's: a time history keeps no abscissa
  // of its own.
  const DVector& points = pde.history_times;
  const int32_t times = points.size();
  if (times <= 0) return;
  int32_t count = 0;
  for (int32_t i = 1; i <= pde.history_list.size(); ++i)
    if (history_plot(pde, i)) ++count;
  std::fprintf(f, " %d %s %d\n", static_cast<int>(count), tf::kHistories, static_cast<int>(times));
  put_rows(f, &points, times);
  for (int32_t i = 1; i <= pde.history_list.size(); ++i)
    if (const HistoryPlot* h = history_plot(pde, i)) write_history(*h, f, times);
}

void DataExport::write_history(const HistoryPlot& h, FILE* f, int32_t times) {
  KX_TRACE("DataExport::write_history");
  const int32_t curves = h.exprnames.length();
  const int32_t points = h.atnames.length();
  // A VERSUS history's axis values are its per-sample abscissae.
  const int32_t versus = h.versus ? h.abscissa.size() : 0;
  std::fprintf(f, " %d %s %d %g %g %g %g %d %d\n", static_cast<int>(curves), tf::kHistory,
               static_cast<int>(points), h.rangestart, h.window, h.interval[0], h.interval[1],
               static_cast<int>(h.nsamples), static_cast<int>(versus));
  if (versus > 0) {
    put_quoted(f, h.axistitle.c_str(), '\'', "\n");
    put_rows(f, &h.abscissa, versus);
  }
  for (int32_t p = 1; p <= points; ++p) put_quoted(f, h.atnames[p].c_str(), '\'', "\n");
  const int32_t groups = points > 0 ? points : 1;
  for (int32_t c = 1; c <= curves; ++c) {
    put_quoted(f, h.exprnames[c].c_str(), '\'', "\n");
    for (int32_t g = 1; g <= groups; ++g) {
      const DVector* values =
          c <= h.samples.size() && g <= h.samples[c].size() ? &h.samples[c][g] : nullptr;
      put_rows(f, values, times);
    }
  }
}

// ---- registration ----

namespace {

void transfer_writer(DataExport& e, Evaluator* evaluator) {
  e.transfer_export(evaluator);
}
bool transfer_file(DataExport& e, Evaluator* evaluator) {
  return e.transfer_export(evaluator);
}
void mode_writer(DataExport& e, Evaluator* evaluator) {
  e.mode_transfer(evaluator);
}

}  // namespace

void register_transfer_writers() {
  DataExportHooks& hooks = data_export_hooks();
  hooks.writers[16] = transfer_writer;
  hooks.writers[19] = mode_writer;
  hooks.transfer_export = transfer_file;
}
