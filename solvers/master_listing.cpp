// MasterMatrix: debug listings of the system by blocks, of the right-hand
// side and the solution by blocks, and of the block dimensions.
//
// Listing codes: the first character selects row blocks, the second column
// blocks (right-hand sides and solutions use the first only): I, B, G, K,
// M = I and B, * = all four; a first 'T' lists the whole matrix at once.
#include <cstdio>

#include "solvers/master_matrix.h"

namespace {

constexpr char kLetters[4] = {'I', 'B', 'G', 'K'};
constexpr const char* kBlockNames[4] = {"Interior", "Boundary", "Global", "Constraint"};

bool selects(char code, int block) {
  switch (code) {
    case '*': return true;
    case 'M': return block <= 1;
    default: return code == kLetters[block];
  }
}

char code_char(const char* code, int k) {
  if (!code || code[0] == '\0') return '\0';
  return k == 0 ? code[0] : code[1];
}

}  // namespace

// Block b's first index and size (0 I, 1 B, 2 G, 3 K).
static void block_range(const MasterMatrix& m, int b, int32_t& first, int32_t& count) {
  switch (b) {
    case 0: first = 1; count = m.ni; break;
    case 1: first = m.ni + 1; count = m.nb; break;
    case 2: first = m.nm + 1; count = m.ng; break;
    default: first = m.nm + m.ng + 1; count = m.nk; break;
  }
}

// Calls print(first row, first column, rows, columns, caption) for each
// block pair the two code characters select, row blocks outermost.
template <class Print>
static void for_each_block(const MasterMatrix& m, char c0, char c1, Print print) {
  for (int x = 0; x < 4; ++x) {
    if (!selects(c0, x)) continue;
    for (int y = 0; y < 4; ++y) {
      if (!selects(c1, y)) continue;
      int32_t r0, nr, col0, nc;
      block_range(m, x, r0, nr);
      block_range(m, y, col0, nc);
      char caption[128];
      std::snprintf(caption, sizeof caption, "== %c%c matrix ==\n== %s to %s Couplings ==",
                    kLetters[x], kLetters[y], kBlockNames[x], kBlockNames[y]);
      print(r0, col0, nr, nc, caption);
    }
  }
}

void MasterMatrix::print_matrix(FILE* file, const char* title, const char* code) const {
  if (!file) return;
  if (labelled) {
    print_blocks_labelled(file, title, code);
  } else if (symmetrized) {
    print_blocks(file, system, "SYMMETRIZED ", title, code);
    print_blocks(file, nonsymmetric, "NONSYMMETRIC ", title, code);
  } else {
    print_blocks(file, system, "", title, code);
  }
}

void MasterMatrix::print_blocks(FILE* file, const SparseMatrix& A, const char* prefix,
                                const char* title, const char* code) const {
  if (!file) return;
  const char c0 = code_char(code, 0), c1 = code_char(code, 1);
  std::fprintf(file, "\n%s %s MATRIX %c%c length=%d\n", prefix ? prefix : "", title ? title : "",
               c0, c1, A.N);
  std::fprintf(file, "I=%d B=%d M=%d G=%d K=%d T=%d\n", ni, nb, nm, ng, nk, nt);
  if (c0 == 'T') {
    A.print(file, "== T matrix ==");
    return;
  }
  for_each_block(*this, c0, c1,
                 [&](int32_t r0, int32_t col0, int32_t nr, int32_t nc, const char* caption) {
                   A.print_block(file, r0, col0, nr, nc, caption);
                 });
}

void MasterMatrix::print_blocks_labelled(FILE* file, const char* title, const char* code) const {
  if (!file) return;
  const char c0 = code_char(code, 0), c1 = code_char(code, 1);
  std::fprintf(file, "\n%s MATRIX %c%c length=%d\n", title ? title : "", c0, c1, system.N);
  std::fprintf(file, "I=%d B=%d M=%d G=%d K=%d T=%d\n", ni, nb, nm, ng, nk, nt);
  if (c0 == 'T') {
    system.print_named(file, unknown_row, unknown_column, names, "== T matrix ==");
    return;
  }
  for_each_block(*this, c0, c1,
                 [&](int32_t r0, int32_t col0, int32_t nr, int32_t nc, const char* caption) {
                   system.print_named_block(file, r0, col0, nr, nc, unknown_row, unknown_column,
                                            names, caption);
                 });
}

namespace {

// The four parts of a right-hand side or solution vector, plain or labelled.
void print_parts(const MasterMatrix& m, FILE* file, const DVector& v, const char* title,
                 const char* code, const char* const captions[4], bool labelled) {
  const char c0 = code_char(code, 0);
  std::fprintf(file, "\n%s %c\n", title ? title : "", c0);
  for (int b = 0; b < 4; ++b) {
    if (!selects(c0, b)) continue;
    int32_t first, count;
    block_range(m, b, first, count);
    const int32_t last = first + count - 1;
    if (!labelled) {
      v.print_range_table(file, first, last, captions[b], static_cast<int>(m.system.digits), 10);
      continue;
    }
    if (count == 0) {
      // The vector prints read a last index of 0 as "to the end".
      std::fprintf(file, "%s\n", captions[b]);
    } else if (b <= 1) {
      v.print_named(file, first, last, m.unknown_row, m.unknown_column, m.names, captions[b]);
    } else {
      v.print_indexed(file, first, last, b == 2 ? "Global " : "Constr", captions[b]);
    }
  }
  std::fputc('\n', file);
}

constexpr const char* kRhsCaptions[4] = {"== I rhs ==", "== B rhs ==", "== G rhs ==",
                                         "== K rhs =="};
constexpr const char* kSolutionCaptions[4] = {"== uI ==", "== uB ==", "== uG ==", "== uK =="};

}  // namespace

void MasterMatrix::print_rhs(FILE* file, const char* title, const char* code) const {
  if (!file) return;
  if (labelled) {
    print_rhs_labelled(file, title, code);
    return;
  }
  print_parts(*this, file, rhs, title, code, kRhsCaptions, false);
}

void MasterMatrix::print_rhs_labelled(FILE* file, const char* title, const char* code) const {
  if (!file) return;
  print_parts(*this, file, rhs, title, code, kRhsCaptions, true);
}

void MasterMatrix::print_solution(FILE* file, const char* title, const char* code) const {
  if (!file) return;
  if (labelled) {
    print_solution_labelled(file, title, code);
    return;
  }
  print_parts(*this, file, u, title, code, kSolutionCaptions, false);
}

void MasterMatrix::print_solution_labelled(FILE* file, const char* title, const char* code) const {
  if (!file) return;
  print_parts(*this, file, u, title, code, kSolutionCaptions, true);
}

void MasterMatrix::print_summary(FILE* file, const char* title) const {
  if (!file) return;
  std::fprintf(file, "%s SUMMARY\n", title ? title : "");
  const int32_t counts[4] = {ni, nb, ng, nk};
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 4; ++y)
      std::fprintf(file, "%c%c[%d][%d] ", kLetters[x], kLetters[y], counts[x], counts[y]);
    std::fputc('\n', file);
  }
  // The solver keeps its tolerance and limit to itself; the strategy it
  // takes them from holds the same values.
  const double relerr = strategy ? strategy->relerr : 1e-6;
  const int32_t itlimit = strategy ? strategy->itlimit : 1000;
  std::fprintf(file, "Imethod=%s Iprecon=%s Irelerr=%g Ilimit=%d\n",
               SparseCG::method_name(solver.method()), SparseCG::precon_name(solver.precon()),
               relerr, itlimit);
}

void MasterMatrix::print_row(FILE* file, int32_t coefficient, int32_t row) const {
  if (!file) return;
  int counter = 0;
  system.print_one_row(file, map_at(row, coefficient), counter);
  if (counter != 0) std::fputc('\n', file);
}

void MasterMatrix::print_rows(FILE* file, const LVector& coefficients, int32_t row) const {
  if (!file) return;
  int counter = 0;
  for (int32_t i = 1; i <= coefficients.len; ++i)
    system.print_one_row(file, map_at(row, coefficients[i]), counter);
  if (counter != 0) std::fputc('\n', file);
}
