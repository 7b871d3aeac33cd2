// MatrixStore: the record and the shape protocol shared by every dense matrix
// family (DMatrix, BMatrix, LMatrix, NMatrix and the point matrices).
//
// A family derives as `class F : public MatrixStore<F, Element, RowVector>`
// and gives
//     static constexpr MatrixTexts texts = KX_MATRIX_TEXTS(F);
//     static int header_width(int arg);        // field of the column numbers
//     static void print_element(FILE*, const Element&, int arg);
// where `arg` is the print's digit count or field width.
//
// Storage: row-major, row stride exactly J, element (i, j) at position
// (i-1)*J + (j-1) of the allocation; `data` holds the allocation itself
// (element (1, 1)) and the offset is computed on access. Rows I+1 up to the
// row capacity are spare rows: whole-matrix sweeps run over all Lim
// elements, element-wise operations over I x J only. Shrinking the shape
// clears nothing.
//
// Views (flag 1) point into storage owned by another matrix; they may not be
// reshaped, resized or released, and the code that makes one clears it with
// clear_view before it goes out of scope. A matrix is used by one thread at a
// time; the thread that allocates records its slot, and later allocations,
// releases and moves name that slot as the expected thread of the lookup.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "containers/container_header.h"

// The texts a family reports under its own name.
struct MatrixTexts {
  const char* create;
  const char* release;
  const char* resize;
  const char* move;
  const char* illegal_reshape;
  const char* illegal_resize;
  const char* illegal_release;
};

#define KX_MATRIX_TEXTS(F)                                                             \
  MatrixTexts {                                                                        \
    #F "::Create", #F "::Release", #F "::Resize", #F "::Move",                         \
        "Illegal " #F " Reference Reshape", "Illegal " #F " Reference Resize",         \
        "Illegal " #F " Reference Release"                                             \
  }

// UNCLE with the message (category 1); does not return. Defined with the
// dense matrices so that this header needs no more of the base runtime.
[[noreturn]] void matrix_uncle(const char* message);

inline constexpr const char* kMatrixDimensionError = "MATRIX DIMENSION ERROR";
inline constexpr const char* kMatrixOverwrite = "MATRIX OVERWRITE";
inline constexpr const char* kMoveReferenceIllegal = "Move(reference) is illegal.";

template <class Derived, class T, class RowVector>
class MatrixStore {
 public:
  using value_type = T;

  // Record order and widths are fixed: data, I, J, limit word
  // (Ilim << 4 | flags), Lim, name, thread.
  T* data = nullptr;
  int32_t I = 0;
  int32_t J = 0;
  int32_t limw = 0;
  int32_t Lim = 0;
  const char* name = nullptr;
  int16_t thread = -1;

  MatrixStore() = default;
  explicit MatrixStore(const char* name_text) : name(name_text) {}
  MatrixStore(int32_t rows, int32_t cols, int32_t limit = 0, const char* name_text = nullptr) : name(name_text) {
    Create(rows, cols, limit);
  }
  MatrixStore(const MatrixStore&) = delete;
  MatrixStore& operator=(const MatrixStore&) = delete;

  // Destroying a matrix releases its storage; a view that was not cleared is
  // reported with the release message and left alone (never thrown).
  ~MatrixStore() {
    if (is_view()) {
      container_report(Derived::texts.illegal_release);
      return;
    }
    if (Lim > 0) {
      container_account(thread, Derived::texts.release, -static_cast<int64_t>(Lim) * int64_t(sizeof(T)));
      delete[] data;
    }
  }

  // ---- shape ----
  // One more than the number of rows the storage holds (0 while J <= 0).
  int32_t Ilim() const { return limw >> 4; }
  int flags() const { return limw & 0xF; }
  bool is_view() const { return (limw & 0xF) != 0; }
  bool empty() const { return Lim == 0; }
  int32_t row_capacity() const { return J > 0 ? Lim / J : 0; }

  // Element (i, j), 1-based, unchecked.
  T& operator()(int32_t i, int32_t j) { return data[static_cast<int64_t>(i - 1) * J + (j - 1)]; }
  const T& operator()(int32_t i, int32_t j) const { return data[static_cast<int64_t>(i - 1) * J + (j - 1)]; }
  // First element of row i.
  T* row(int32_t i) { return data + static_cast<int64_t>(i - 1) * J; }
  const T* row(int32_t i) const { return data + static_cast<int64_t>(i - 1) * J; }

  // A zeroed rows x cols matrix with row capacity max(limit, rows). Meant
  // for an empty matrix: storage already held is not freed.
  void Create(int32_t rows, int32_t cols, int32_t limit) {
    int32_t cap = std::max(limit, rows);
    int64_t count = static_cast<int64_t>(cols) * cap;
    if (cols > 0 && cap > 0 && count > 0) {
      T* p = new T[static_cast<size_t>(count)]();
      thread = container_account(thread, Derived::texts.create, count * int64_t(sizeof(T)));
      data = p;
    } else {
      data = nullptr;
      count = 0;
    }
    I = rows;
    J = cols;
    Lim = static_cast<int32_t>(count);
    limw = cols > 0 ? (cap + 1) << 4 : 0;
  }

  // Frees the storage and clears the shape; flags, name and thread stay.
  void Release() {
    if (is_view()) container_trap(Derived::texts.illegal_release);
    if (Lim > 0) {
      container_account(thread, Derived::texts.release, -static_cast<int64_t>(Lim) * int64_t(sizeof(T)));
      delete[] data;
    }
    data = nullptr;
    I = 0;
    J = 0;
    Lim = 0;
    limw &= 0xF;
  }

  // New storage of the new shape; the overlapping block is kept, the rest 0.
  void Reshape(int32_t rows, int32_t cols, int32_t limit) {
    if (is_view()) container_trap(Derived::texts.illegal_reshape);
    if (Lim == 0) {
      int f = flags();
      Create(rows, cols, limit);
      limw |= f;
      return;
    }
    Derived tmp;
    tmp.Create(rows, cols, limit);
    int32_t ri = std::min(rows, I), cj = std::min(cols, J);
    for (int32_t i = 1; i <= ri; i++)
      for (int32_t j = 1; j <= cj; j++) tmp(i, j) = (*this)(i, j);
    int f = flags();
    Release();
    data = tmp.data;
    Lim = tmp.Lim;
    limw = (tmp.limw & ~0xF) | f;
    thread = tmp.thread;
    I = rows;
    J = cols;
    tmp.data = nullptr;
    tmp.Lim = 0;
    tmp.limw = 0;
    tmp.I = tmp.J = 0;
  }

  // Sets the shape; with the same column count the flat storage is kept (and
  // grown when needed), so every element inside both shapes keeps its place.
  void Resize(int32_t rows, int32_t cols, int32_t limit) {
    if (is_view()) container_trap(Derived::texts.illegal_resize);
    if (Lim == 0) {
      Create(rows, cols, limit);
      return;
    }
    if (cols != J) {
      Reshape(rows, cols, limit);
      return;
    }
    int32_t need_rows = std::max(limit, rows);
    int64_t need = static_cast<int64_t>(cols) * need_rows;
    int32_t cap;
    if (Lim < need) {
      T* p = new T[static_cast<size_t>(need)];
      std::copy(data, data + Lim, p);
      std::fill(p + Lim, p + need, T());
      thread = container_account(thread, Derived::texts.resize, (need - Lim) * int64_t(sizeof(T)));
      delete[] data;
      data = p;
      Lim = static_cast<int32_t>(need);
      cap = need_rows;
    } else {
      cap = J > 0 ? Lim / J : 0;
    }
    I = rows;
    J = cols;
    limw = ((cap + 1) << 4) | flags();
  }

  // Copy assignment. An owning target takes the source's shape (row limit
  // the source's Ilim) and the source's whole allocation, spare rows
  // included. A view must have the source's shape and receives only the
  // source's I x J block: the storage past the view belongs to its owner.
  Derived& assign(const Derived& src) {
    if (static_cast<const void*>(&src) == static_cast<const void*>(this)) return self();
    if (is_view()) {
      if (I != src.I || J != src.J) matrix_uncle(kMatrixDimensionError);
      if (I > 0 && J > 0) std::copy(src.data, src.data + static_cast<int64_t>(I) * J, data);
      return self();
    }
    if (I != src.I || J != src.J || Ilim() < src.Ilim()) Resize(src.I, src.J, src.Ilim());
    if (src.Lim > 0) std::copy(src.data, src.data + std::min(src.Lim, Lim), data);
    return self();
  }

  // Takes over the source's storage; the source is left empty (its flags
  // kept). No byte counter changes for the moved storage.
  void Move(Derived& src) {
    if (static_cast<void*>(&src) == static_cast<void*>(this)) return;
    if (is_view() || src.is_view()) matrix_uncle(kMoveReferenceIllegal);
    if (Lim > 0) {
      container_account(thread, Derived::texts.move, -static_cast<int64_t>(Lim) * int64_t(sizeof(T)));
      delete[] data;
    }
    data = src.data;
    I = src.I;
    J = src.J;
    limw = (src.limw & ~0xF) | flags();
    Lim = src.Lim;
    src.data = nullptr;
    src.I = src.J = 0;
    src.Lim = 0;
    src.limw &= 0xF;
  }

  // ---- views ----
  // Makes this (empty) matrix a view of rows x cols elements starting at
  // `first`; clear_view must follow before it is destroyed.
  void set_view(T* first, int32_t rows, int32_t cols) {
    data = first;
    I = rows;
    J = cols;
    Lim = rows * cols;
    limw = (rows << 4) | 1;
    thread = -1;
  }
  void clear_view() {
    data = nullptr;
    I = J = 0;
    Lim = 0;
    limw = 0;
  }

  // ---- element access and placement ----
  // Every allocated element, spare rows included.
  void fill(const T& x) { std::fill(data, data + Lim, x); }
  void fill_row(int32_t i, const T& x) { std::fill(row(i), row(i) + J, x); }
  // Square only: every element a, the diagonal d.
  void fill_diagonal(const T& a, const T& d) {
    if (I != J) matrix_uncle(kMatrixDimensionError);
    for (int32_t i = 1; i <= I; i++)
      for (int32_t j = 1; j <= J; j++) (*this)(i, j) = (i == j) ? d : a;
  }

  // v[offset+i] = (i, j), i = 1..I; v grows (never shrinks) to offset+I.
  void get_column(RowVector& v, int32_t j, int32_t offset) const {
    if (v.len < offset + I) v.resize(offset + I, -1);
    for (int32_t i = 1; i <= I; i++) v[offset + i] = (*this)(i, j);
  }
  // v[offset+j] = (i, j), j = 1..J; v grows (never shrinks) to offset+J.
  void get_row(RowVector& v, int32_t i, int32_t offset) const {
    if (v.len < offset + J) v.resize(offset + J, -1);
    const T* r = row(i);
    for (int32_t j = 1; j <= J; j++) v[offset + j] = r[j - 1];
  }
  // (i, j) = v[offset+i] while offset+i <= length of v; the other rows 0.
  void set_column(const RowVector& v, int32_t j, int32_t offset) {
    for (int32_t i = 1; i <= I; i++) (*this)(i, j) = (offset + i <= v.len) ? v[offset + i] : T();
  }
  // (i, j) = v[offset+j] for j <= min(J, length of v - offset); the rest 0.
  void set_row(const RowVector& v, int32_t i, int32_t offset) {
    T* r = row(i);
    for (int32_t j = 1; j <= J; j++) r[j - 1] = (offset + j <= v.len) ? v[offset + j] : T();
  }

  // ---- prints ----
  // "%s(I %d,J %d,Ilim %d,Lim %d,%p)%s", with /Ref/ after the caption for a view.
  void print_header(FILE* f, const char* caption, const char* tail) const {
    std::fprintf(f, is_view() ? "%s/Ref/(I %d,J %d,Ilim %d,Lim %d,%p)%s" : "%s(I %d,J %d,Ilim %d,Lim %d,%p)%s",
                 caption, I, J, Ilim(), Lim, static_cast<const void*>(data), tail);
  }

  // The caption, then per block of at most `block` columns: the column
  // numbers, a rule, and the rows "%6d|" with their elements. `arg` is the
  // digit count (double) or field width (integers).
  void print_table(FILE* f, const char* caption, int arg, int block) const {
    print_table_with(f, caption, Derived::header_width(arg), block,
                     [&](int32_t i, int32_t j) { Derived::print_element(f, (*this)(i, j), arg); });
  }

  // The table layout with the column numbers in `width` characters and
  // each cell written by cell(i, j).
  template <class Cell>
  void print_table_with(FILE* f, const char* caption, int width, int block, Cell cell) const {
    std::fprintf(f, "%s\n", caption);
    if (J <= 0) return;
    if (block <= 0) block = J;
    for (int32_t c0 = 1; c0 <= J; c0 += block) {
      int32_t c1 = std::min<int32_t>(J, c0 + block - 1);
      std::fputs("       ", f);
      for (int32_t c = c0; c <= c1; c++) std::fprintf(f, "%*d", width, c);
      std::fputc('\n', f);
      std::fputs("       ", f);
      for (int32_t c = c0; c <= c1; c++)
        for (int k = 0; k < width; k++) std::fputc('=', f);
      std::fputc('\n', f);
      for (int32_t i = 1; i <= I; i++) {
        std::fprintf(f, "%6d|", i);
        for (int32_t c = c0; c <= c1; c++) cell(i, c);
        std::fputc('\n', f);
      }
    }
  }

  // "%s\n" with the caption, then each row's elements and a newline.
  void print_rows(FILE* f, const char* caption, int arg) const {
    std::fprintf(f, "%s\n", caption);
    for (int32_t i = 1; i <= I; i++) {
      for (int32_t j = 1; j <= J; j++) Derived::print_element(f, (*this)(i, j), arg);
      std::fputc('\n', f);
    }
  }

  // "\n        %s[%d]\n", then lines "%6d|" (first column of the line) with
  // at most `per_line` elements each.
  void print_row(FILE* f, int32_t i, const char* caption, int arg, int per_line) const {
    std::fprintf(f, "\n        %s[%d]\n", caption, i);
    if (per_line <= 0) per_line = std::max<int32_t>(J, 1);
    for (int32_t c0 = 1; c0 <= J; c0 += per_line) {
      std::fprintf(f, "%6d|", c0);
      int32_t c1 = std::min<int32_t>(J, c0 + per_line - 1);
      for (int32_t c = c0; c <= c1; c++) Derived::print_element(f, (*this)(i, c), arg);
      std::fputc('\n', f);
    }
  }

 protected:
  Derived& self() { return static_cast<Derived&>(*this); }
};
