// SparseMatrix: debug listings to a C stream (normally the calling thread's
// debug file). The formats are fixed: other tools read these listings.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "containers/nested_vectors.h"
#include "solvers/sparse_matrix.h"

namespace {

// The end of a block listing: one newline when dots are pending.
void end_dots(FILE* file, int counter) {
  // A zero counter means the last line of dots is already closed, by dot() after a full line or by
  // start_row() before a row, so a newline here would add a blank line to the fixed format.
  if (counter != 0) std::fputc('\n', file);
}

// Whether row r holds a column in c1..c2.
bool any_in_window(const LDVector& r, int32_t c1, int32_t c2) {
  // Entries sit in slots 1..len; slot 0 is not an entry. An empty row gives false.
  for (int32_t p = 1; p <= r.len; ++p)
    if (r.index[p] >= c1 && r.index[p] <= c2) return true;
  return false;
}

// One progress dot; a newline after the 101st.
void dot(FILE* file, int& counter) {
  std::fputc('.', file);
  // The count is raised before the test, so the 101st dot makes it 101 and ends the line. Setting
  // it back to 0 tells end_dots() and start_row() that nothing is pending.
  if (++counter > 100) {
    std::fputc('\n', file);
    counter = 0;
  }
}

// The start of a row listing: a dot (and false) when row r holds no column
// in c1..c2, else the pending dots' newline and true.
bool start_row(FILE* file, const LDVector& r, int32_t c1, int32_t c2, int& counter) {
  if (!any_in_window(r, c1, c2)) {
    dot(file, counter);
    return false;
  }
  // Dots of earlier skipped rows share one open line; it must be closed before the row's own text
  // starts, and the counter cleared so that it is not closed twice.
  if (counter != 0) {
    std::fputc('\n', file);
    counter = 0;
  }
  return true;
}

// Names are numbered from 1. A number outside 1..length gives an empty string, so the listing
// keeps its shape; print_named_row() uses 0 to ask for this.
const char* text_of(const BStringVector& names, int32_t i) {
  return (i >= 1 && i <= names.length()) ? names[i].c_str() : "";
}

}  // namespace

// The fill is the sum of the row lengths, so a stored zero counts as well. Without a row array
// nothing is printed, not even the caption.
void SparseMatrix::print_fill(FILE* file, const char* caption) const {
  if (row == nullptr) return;
  int64_t fill = 0;
  for (int32_t i = 1; i <= N; ++i) fill += row[i].len;
  // 64-bit: N times M passes 2^31 for the systems of large meshes.
  std::fprintf(file, "\n%s N2=%lld Fill=%lld\n", caption, static_cast<long long>(int64_t(N) * M),
               static_cast<long long>(fill));
}

// Lists the entries of row i that lie in the w columns from c1 on. The counter belongs to the
// caller and runs across calls, so that successive rows without such entries share one line of
// dots. A row number outside 1..N prints nothing and adds no dot.
void SparseMatrix::print_row(FILE* file, int32_t i, int32_t c1, int32_t w, int& counter) const {
  if (row == nullptr || i > N || i < 1) return;
  const LDVector& r = row[i];
  // The window includes both ends: c1 = 5 and w = 3 give columns 5 to 7.
  const int32_t c2 = c1 + w - 1;
  if (!start_row(file, r, c1, c2, counter)) return;
  std::fprintf(file, "ROW %u OF %u @%p MAP @%p DATA @%p\n", static_cast<unsigned>(i),
               static_cast<unsigned>(N), static_cast<const void*>(&r),
               static_cast<const void*>(r.index), static_cast<const void*>(r.value));
  BString text;
  int on_line = 0;
  for (int32_t p = 1; p <= r.len; ++p) {
    const int32_t c = r.index[p];
    // start_row() only told that some column is in the window; the others still have to be passed
    // over here.
    if (c < c1 || c > c2) continue;
    text.format_double(r.value[p], static_cast<int>(digits), false, false);
    std::fprintf(file, "(%5d)%10s ", c, text.c_str());
    // Five entries go on a line. After exactly 5 or 10 entries the count is back at 0, and the
    // test below the loop adds no empty line.
    if (++on_line == 5) {
      std::fputc('\n', file);
      on_line = 0;
    }
  }
  if (on_line != 0) std::fputc('\n', file);
}

// The caption comes before the checks, so an empty block still leaves its heading. Rows of
// first..first+count-1 that fall outside 1..N are passed over by print_row().
void SparseMatrix::print_block(FILE* file, int32_t first, int32_t c1, int32_t count, int32_t w,
                               const char* caption) const {
  std::fprintf(file, "\n%s\n", caption);
  if (row == nullptr || count == 0 || w == 0) return;
  int counter = 0;
  for (int32_t i = first; i <= first + count - 1; ++i) print_row(file, i, c1, w, counter);
  end_dots(file, counter);
}

// No end_dots() here: the caller keeps the counter over several calls and has to close the last
// line of dots itself.
void SparseMatrix::print_one_row(FILE* file, int32_t i, int& counter) const {
  print_row(file, i, 1, N, counter);
}

void SparseMatrix::print(FILE* file, const char* caption) const {
  std::fprintf(file, "\n%s\n", caption);
  int counter = 0;
  // A missing row array needs no test of its own, as print_row() returns at once for it.
  for (int32_t i = 1; i <= N; ++i) print_row(file, i, 1, N, counter);
  end_dots(file, counter);
}

// Lists one block for every ordered pair of index lists, so 3 lists give 9 blocks. Each block is
// gathered into a small matrix numbered by list position and printed by print(); the row and
// column numbers shown are therefore places in the lists, not those of this matrix.
void SparseMatrix::print_blocks(FILE* file, const LVector2& lists, const char* caption) const {
  std::fprintf(file, "\n%s\n", caption);
  if (row == nullptr || N < 1) return;
  SparseMatrix block;
  for (int32_t a = 1; a <= lists.len; ++a) {
    const LVector& la = lists[a];
    for (int32_t b = 1; b <= lists.len; ++b) {
      const LVector& lb = lists[b];
      block.resize1(la.len, lb.len);
      // The one block matrix serves all pairs. resize1() keeps the old entries when the slots
      // suffice, so without this call the pushes below would go behind those of the previous pair.
      block.clear_rows();
      for (int32_t p = 1; p <= la.len; ++p) {
        // An index below 1 stands for no row. Position p is still used up, so the block's row p
        // stays empty and shows as a dot.
        if (la[p] < 1) continue;
        for (int32_t q = 1; q <= lb.len; ++q) {
          if (lb[q] < 1) continue;
          double v;
          // The test is on the position, not the value, so stored zeros are copied too. As q only
          // rises, the pushed columns are in ascending order whatever the order of the list.
          if (find_element(la[p], lb[q], v) > 0) block.row[p].push(q, v);
        }
      }
      char title[120];
      // The title is cut at 119 characters when the caption is long.
      std::snprintf(title, sizeof title, "%s[%d][%d]", caption, a, b);
      block.print(file, title);
    }
  }
  // Released here and not left to the destructor, which swallows whatever release() throws.
  block.release();
}

// Works like print_row(), but shows names in place of numbers and leaves out zero values.
// start_row() does count stored zeros, so a row with nothing else in the window gets its heading
// and no entries instead of a dot.
void SparseMatrix::print_named_row(FILE* file, int32_t i, int32_t c1, int32_t w,
                                   const NVector& variables, const LVector& positions,
                                   const BStringVector& names, int& counter) const {
  if (row == nullptr || i > N || i < 1) return;
  const LDVector& r = row[i];
  const int32_t c2 = c1 + w - 1;
  if (!start_row(file, r, c1, c2, counter)) return;
  // Two steps lead to a name: the row or column number k picks variables[k], and that picks the
  // name. A k beyond the variables becomes 0, for which text_of() gives an empty string.
  auto name_of = [&](int32_t k) {
    return text_of(names, (k >= 1 && k <= variables.len) ? variables[k] : 0);
  };
  std::fprintf(file, "ROW %d", i);
  // The position is shown only where the positions vector reaches the row; a shorter or empty
  // vector gives the name alone.
  if (positions.len < i)
    std::fprintf(file, " (%s): \n", name_of(i));
  else
    std::fprintf(file, " (%s.%d): \n", name_of(i), positions[i]);
  BString text;
  int on_line = 0;
  for (int32_t p = 1; p <= r.len; ++p) {
    const int32_t c = r.index[p];
    if (c < c1 || c > c2 || r.value[p] == 0.0) continue;
    text.set_double(r.value[p]);
    // Both ends are tested because c is a stored column number, and positions may be shorter than
    // the matrix is wide.
    if (c <= positions.len && c >= 1)
      std::fprintf(file, "%8s(%s.%d) ", text.c_str(), name_of(c), positions[c]);
    else
      std::fprintf(file, "%8s(%s) ", text.c_str(), name_of(c));
    if (++on_line == 5) {
      std::fputc('\n', file);
      on_line = 0;
    }
  }
  if (on_line != 0) std::fputc('\n', file);
}

void SparseMatrix::print_named_block(FILE* file, int32_t first, int32_t c1, int32_t count,
                                     int32_t w, const NVector& variables, const LVector& positions,
                                     const BStringVector& names, const char* caption) const {
  std::fprintf(file, "\n%s\n", caption);
  if (row == nullptr || count == 0 || w == 0) return;
  int counter = 0;
  // The counter is shared by all rows of the block, so a run of rows outside the window makes one
  // run of dots.
  for (int32_t i = first; i <= first + count - 1; ++i)
    print_named_row(file, i, c1, w, variables, positions, names, counter);
  end_dots(file, counter);
}

// As with print_one_row(), the caller owns the counter and ends the dots.
void SparseMatrix::print_named_one_row(FILE* file, int32_t i, const NVector& variables,
                                       const LVector& positions, const BStringVector& names,
                                       int& counter) const {
  print_named_row(file, i, 1, N, variables, positions, names, counter);
}

void SparseMatrix::print_named(FILE* file, const NVector& variables, const LVector& positions,
                               const BStringVector& names, const char* caption) const {
  std::fprintf(file, "\n%s\n", caption);
  int counter = 0;
  for (int32_t i = 1; i <= N; ++i)
    print_named_row(file, i, 1, N, variables, positions, names, counter);
  end_dots(file, counter);
}

// Prints every place of columns c1..c2, stored or not; an absent entry reads as zero. Each place
// costs a search in its row, so this suits small windows.
void SparseMatrix::print_dense(FILE* file, int32_t c1, int32_t c2, const char* caption) const {
  std::fprintf(file, "\n%s\n", caption);
  std::fprintf(file, "%12s", "");
  for (int32_t c = c1; c <= c2; ++c) std::fprintf(file, "%6d    ", c);
  std::fputc('\n', file);
  // One group of ten dashes per column and one more for the row label: columns 1 to 3 give 4
  // groups, 40 dashes.
  for (int32_t g = 0; g < c2 - c1 + 2; ++g) std::fputs("----------", file);
  std::fputc('\n', file);
  if (row == nullptr || N < 1) return;
  BString text;
  for (int32_t i = 1; i <= N; ++i) {
    std::fprintf(file, "%6d | ", i);
    for (int32_t c = c1; c <= c2; ++c) {
      text.set_double(get_element(i, c));
      std::fprintf(file, "%10s ", text.c_str());
    }
    std::fputc('\n', file);
  }
}

void SparseMatrix::print_pattern(FILE* file, const char* caption) const {
  std::fprintf(file, "\n%s\n", caption);
  for (int32_t i = 1; i <= N; ++i) {
    std::fprintf(file, "ROW %u\n", static_cast<unsigned>(i));
    const LDVector& r = row[i];
    for (int32_t p = 1; p <= r.len; ++p) {
      std::fprintf(file, "%5d ", r.index[p]);
      // The line ends after each tenth entry or at the row's last one. Joining both in one test
      // gives a row of 20 entries two lines and no empty third; an empty row shows only its
      // heading.
      if (p % 10 == 0 || p == r.len) std::fputc('\n', file);
    }
  }
}

void SparseMatrix::print_map(FILE* file, const char* caption) const {
  std::fprintf(file, "\n%s\n", caption);
  if (N < 1) return;
  // The map is at most 120 characters wide, and each character covers e by e elements. N = 120
  // gives e = 1 and w = 120; N = 121 gives e = 2 and w = 61; N = 300 gives e = 3 and w = 100.
  const int32_t e = (N + 119) / 120;
  const int32_t w = (N + e - 1) / e;
  std::fprintf(file, "(Each X represents %d elements)\n", e);
  std::string line(static_cast<size_t>(w), ' ');
  for (int32_t i = 1; i <= N; ++i) {
    const LDVector& r = row[i];
    for (int32_t p = 1; p <= r.len; ++p) {
      // Rounding up puts columns 1..e in cell 1: with e = 3, column 7 goes to cell 3. A column
      // beyond the line's width is left out.
      const int32_t k = (r.index[p] + e - 1) / e;
      // A cell shows the last entry that fell in it, X for a nonzero and 0 for a stored zero. A
      // blank means nothing is stored there.
      if (k >= 1 && k <= w) line[static_cast<size_t>(k - 1)] = r.value[p] != 0.0 ? 'X' : '0';
    }
    // One line stands for e rows; the last line may cover fewer, which is why i == N also prints
    // it.
    if (i % e == 0 || i == N) {
      std::fprintf(file, "%s\n", line.c_str());
      line.assign(static_cast<size_t>(w), ' ');
    }
  }
}

void SparseMatrix::print_block_map(FILE* file, const char* caption, const NVector& sizes) const {
  static const char kCounts[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr int kLast = static_cast<int>(sizeof kCounts) - 2;  // 61, 'Z'
  std::fprintf(file, "\n%s\n", caption);
  const int32_t blocks = sizes.len;
  LVector base(blocks + 1);
  // Running sums: base[k] is the last index before block k. With base[1] at zero, sizes 2 and 3
  // give 0, 2, 5, so block 2 holds indices 3 to 5.
  for (int32_t k = 1; k <= blocks; ++k) base[k + 1] = base[k] + sizes[k];
  base.print_table(file, "Base indices", 7, 20);
  std::fputs("Matrix Block Map (Showing number of nonzero entries in each block)\n", file);
  std::vector<int64_t> count(static_cast<size_t>(blocks) + 1);
  for (int32_t b = 1; b <= blocks; ++b) {
    std::fprintf(file, "(%2d) ", sizes[b]);
    std::fill(count.begin(), count.end(), 0);
    // The limit N matters when the sizes add up to more than the matrix has rows.
    for (int32_t i = base[b] + 1; i <= base[b] + sizes[b] && i <= N; ++i) {
      const LDVector& r = row[i];
      for (int32_t p = 1; p <= r.len; ++p) {
        const int32_t c = r.index[p];
        // The block column k with base[k] < c <= base[k + 1].
        int32_t lo = 1, hi = blocks;
        // The search below always ends on some block, so a column outside all blocks must be
        // dropped first or it would be counted in the first or last one.
        if (c <= base[1] || c > base[blocks + 1]) continue;
        // Finds the first k with c <= base[k + 1]. For sizes 2, 0, 3 the bases are 0, 2, 2, 5;
        // column 3 passes mid = 2 and ends at k = 3, so a block of size zero is never chosen.
        while (lo < hi) {
          const int32_t mid = (lo + hi) / 2;
          if (c > base[mid + 1])
            lo = mid + 1;
          else
            hi = mid;
        }
        ++count[static_cast<size_t>(lo)];
      }
    }
    for (int32_t k = 1; k <= blocks; ++k) {
      const int64_t n = count[static_cast<size_t>(k)];
      // Past the table's last character a block shows '+'.
      std::fputc(n == 0 ? '.' : (n > kLast ? '+' : kCounts[n]), file);
    }
    std::fputc('\n', file);
  }
}

void SparseMatrix::print_band(FILE* file, const char* caption) const {
  // A first pass over all rows finds the largest distance a of an entry from the diagonal. It
  // fixes the scale and width for every row, so that the diagonals line up in the picture.
  int32_t a = 0;
  for (int32_t i = 1; i <= N; ++i) {
    const LDVector& r = row[i];
    for (int32_t p = 1; p <= r.len; ++p) a = std::max(a, std::abs(r.index[p] - i));
  }
  // Scales the 2a+1 diagonals to about 120 characters. With a = 100, e is 2 and the width 102; the
  // diagonal falls in cell 50 and the farthest entry to the right in cell 100.
  const int32_t e = (2 * a + 1) / 120 + 1;
  const int32_t width = N == 0 ? 3 : (2 * a + 1) / e + 2;
  std::fprintf(file, "\n%s\n", caption);
  std::fprintf(file, "(%d elements per column)\n", e);
  std::string picture;
  for (int32_t i = 1; i <= N; ++i) {
    picture.assign(static_cast<size_t>(width), ' ');
    // The diagonal is marked even when the row does not store it. Later entries write only to
    // blanks, so a neighbour sharing this cell does not hide the mark.
    picture[static_cast<size_t>(a / e)] = 'O';
    int32_t left = 0, right = 0;
    const LDVector& r = row[i];
    for (int32_t p = 1; p <= r.len; ++p) {
      const int32_t c = r.index[p];
      if (c < i - a || c > i + a) continue;
      left = std::max(left, i - c);
      right = std::max(right, c - i);
      char& at = picture[static_cast<size_t>((c - i + a) / e)];
      if (c == i)
        at = 'O';
      else if (at == ' ')
        at = 'X';
    }
    // The numbers on the two sides are the row's own reach: entries from i-3 to i+2 show as -3 and
    // +2.
    std::fprintf(file, "%5d|%5d %s +%d\n", i, -left, picture.c_str(), right);
  }
}
