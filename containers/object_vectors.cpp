/*
 * Prints vectors of object pointers, solves block-diagonal systems one block at a time, and edits
 * lists of LVector pointers. Positions start at 1, which leaves 0 free to mean "not found". The
 * prints make a label for an element and hand the rest to the element itself. The list edits move
 * pointers and delete no object; find supplies the positions for the unique pushes and for removal
 * by value. insert_sorted builds the ascending address order that locate and locate_hint rely on,
 * so a list searched by them must not be disturbed by remove_swap or unordered pushes.
 */
#include "containers/object_vectors.h"

#include <cstdint>

#include "base/bstring_vector.h"
#include "base/rt_exception.h"
#include "containers/nested_vector.h"

namespace {

// Addresses are compared as integers because < on pointers to unrelated objects has no specified
// order. The resulting order can differ from run to run.
inline uintptr_t key(const LVector* p) {
  return reinterpret_cast<uintptr_t>(p);
}

// A null string passed to %s is undefined behaviour, so null captions print as empty text.
const char* text(const char* s) {
  return s ? s : "";
}

}  // namespace

// ---- DVectorV prints ----

void DVectorV::print_header(FILE* file, const char* caption, const char* tail) const {
  std::fprintf(file, "%s DVectorV(%d,%d,%p)%s", text(caption), len, capacity(),
               static_cast<const void*>(data), text(tail));
}

void DVectorV::print_table(FILE* file, const char* caption, int a, int b) const {
  std::fprintf(file, "%s(%d)", text(caption), len);
  char label[255];
  for (int32_t i = 1; i <= len; ++i) {
    if (data[i] == nullptr) continue;
    nested_label(label, sizeof label, caption, i);
    data[i]->print_table(file, label, a, b);
  }
}

void DVectorV::print_table_named(FILE* file, const char* caption, const BStringVector& names, int a,
                                 int b) const {
  std::fprintf(file, "%s(%d)\n", text(caption), len);
  for (int32_t i = 1; i <= len; ++i)
    if (data[i] != nullptr) data[i]->print_table(file, nested_name_text(names, i), a, b);
}

void DVectorV::print_labelled(FILE* file, const char* caption, int a, int b) const {
  std::fprintf(file, "%s(%d)\n", text(caption), len);
  char label[255];
  // Set while a run of dots is open, so that the line is closed once, before the next full element
  // or after the loop. Null, empty, then a filled element 3 gives "..", a line end, and the print
  // labelled with 3.
  bool in_dots = false;
  for (int32_t i = 1; i <= len; ++i) {
    const DVector* v = data[i];
    if (v == nullptr || v->len == 0) {
      std::fputc('.', file);
      in_dots = true;
      continue;
    }
    if (in_dots) std::fputc('\n', file);
    in_dots = false;
    nested_label(label, sizeof label, caption, i);
    v->print_labelled(file, label, a, b);
  }
  if (in_dots) std::fputc('\n', file);
}

void DVectorV::print_labelled_named(FILE* file, const char* caption, const BStringVector& names,
                                    int a, int b) const {
  std::fprintf(file, "%s(%d)\n", text(caption), len);
  for (int32_t i = 1; i <= len; ++i)
    if (data[i] != nullptr) data[i]->print_labelled(file, nested_name_text(names, i), a, b);
}

void DVectorV::print_hex(FILE* file, const char* caption, int a, int b) const {
  std::fprintf(file, "%s(%d)\n", text(caption), len);
  char label[255];
  for (int32_t i = 1; i <= len; ++i) {
    if (data[i] == nullptr) continue;
    nested_label(label, sizeof label, caption, i);
    data[i]->print_hex(file, label, a, b);
  }
}

void DVectorV::print_hex_named(FILE* file, const char* caption, const BStringVector& names, int a,
                               int b) const {
  std::fprintf(file, "%s(%d)\n", text(caption), len);
  for (int32_t i = 1; i <= len; ++i)
    if (data[i] != nullptr) data[i]->print_hex(file, nested_name_text(names, i), a, b);
}

// ---- DMatrixV ----

int DMatrixV::block_solve(DVector& b, const LVectorV& pivots, char trans) const {
  // A window onto b that moves from block to block, so each solve writes its solution straight
  // into b. With blocks of 3 and 2 rows the windows start at b.data + 1 and b.data + 4, since slot
  // 0 of b is not part of the system.
  DVector view;
  int result = 0;
  int32_t offset = 0;
  for (int32_t i = 1; i <= len; ++i) {
    const DMatrix* block = data[i];
    LVector* piv = i <= pivots.len ? pivots.data[i] : nullptr;
    if (block == nullptr || piv == nullptr) {
      // The view is detached from b's storage before raising, as it is before the normal return.
      // Blocks ahead of the missing one have already been solved, so b is then partly overwritten.
      view.clear_view();
      char message[96];
      std::snprintf(message, sizeof message, "DMatrixV::block_solve: block %d of %d missing", i,
                    len);
      UNCLE(message);
    }
    view.set_view(b.data + offset + 1, block->I);
    // A nonzero code does not stop the loop: the later blocks are still solved, and the largest
    // code is reported at the end.
    result = std::max(result, block->lapack_solve(trans, *piv, view));
    offset += block->I;
  }
  view.clear_view();
  return result;
}

void DMatrixV::print_blocks(FILE* file, const char* caption) const {
  std::fprintf(file, "%s\n", text(caption));
  char label[40];
  for (int32_t i = 1; i <= len; ++i) {
    if (data[i] == nullptr) continue;
    // The number is the slot number, so skipped null slots leave gaps in the numbering.
    std::snprintf(label, sizeof label, "Block %d", i);
    data[i]->print_table(file, label, 10, 10);
  }
}

// ---- LVectorV list operations ----

int32_t LVectorV::push2(P a, P b) {
  push(a);
  return push(b);
}
int32_t LVectorV::push3(P a, P b, P c) {
  push2(a, b);
  return push(c);
}
int32_t LVectorV::push4(P a, P b, P c, P d) {
  push3(a, b, c);
  return push(d);
}
int32_t LVectorV::push5(P a, P b, P c, P d, P e) {
  push4(a, b, c, d);
  return push(e);
}

void LVectorV::append(const LVectorV& x) {
  // The count is fixed before the loop because push lengthens x when x is this vector. Reading
  // x.data afresh in each round also keeps self-append valid after the array has been reallocated.
  const int32_t m = x.len;  // x may be this vector
  for (int32_t i = 1; i <= m; ++i) push(x.data[i]);
}

LVectorV::P LVectorV::pop() {
  if (len <= 0) return nullptr;
  return data[len--];
}

LVectorV::P LVectorV::pop_front() {
  if (len <= 0) return nullptr;
  P first = data[1];
  for (int32_t i = 2; i <= len; ++i) data[i - 1] = data[i];
  --len;
  return first;
}

int32_t LVectorV::push_unique_nonnull(P p) {
  if (p == nullptr) return 0;
  const int32_t i = find(p);
  return i != 0 ? i : push(p);
}
void LVectorV::push_unique_nonnull2(P a, P b) {
  push_unique_nonnull(a);
  push_unique_nonnull(b);
}
void LVectorV::push_unique_nonnull3(P a, P b, P c) {
  push_unique_nonnull(a);
  push_unique_nonnull(b);
  push_unique_nonnull(c);
}
void LVectorV::append_unique_nonnull(const LVectorV& x) {
  const int32_t m = x.len;
  for (int32_t i = 1; i <= m; ++i) push_unique_nonnull(x.data[i]);
}

int32_t LVectorV::find(P p) const {
  return find_from(p, 1);
}
int32_t LVectorV::find_from(P p, int32_t start) const {
  // Starting at 1 or later keeps the null in slot 0 from matching, so a search for null finds only
  // real null elements.
  for (int32_t i = std::max(start, int32_t(1)); i <= len; ++i)
    if (data[i] == p) return i;
  return 0;
}

// Constant work after the search, but the last element takes the freed place and the order is
// lost. remove_value keeps the order by shifting.
void LVectorV::remove_swap(P p) {
  const int32_t i = find(p);
  if (i == 0) return;
  data[i] = data[len];
  --len;
}
void LVectorV::remove_value(P p) {
  const int32_t i = find(p);
  if (i != 0) remove_at(i);
}
void LVectorV::remove_at(int32_t index) {
  if (index < 1 || index > len) return;
  for (int32_t j = index; j < len; ++j) data[j] = data[j + 1];
  --len;
}
// Element index becomes the first one. With 5 elements and index 3, slots 3..5 move to 1..3 and
// the length becomes 3; index 1 changes nothing.
void LVectorV::drop_front(int32_t index) {
  if (index < 1 || index > len) return;
  for (int32_t j = index; j <= len; ++j) data[j - index + 1] = data[j];
  len = len - index + 1;
}
void LVectorV::remove_nulls() {
  int32_t m = 0;
  // The write position m never passes the read position i, so compacting in place overwrites only
  // slots already read.
  for (int32_t i = 1; i <= len; ++i)
    if (data[i] != nullptr) data[++m] = data[i];
  len = m;
}

int32_t LVectorV::intersect(const LVectorV& x, const LVectorV& y) {
  // The length is cleared before x and y are read, so neither may be this vector. The result
  // follows the order of x, without nulls or repeats.
  len = 0;
  for (int32_t i = 1; i <= x.len; ++i) {
    P e = x.data[i];
    if (e != nullptr && y.find(e) != 0) push_unique_nonnull(e);
  }
  return len;
}

// Expects ascending addresses; a pointer already present is left alone, and the first larger
// address marks the place.
void LVectorV::insert_sorted(P p) {
  for (int32_t i = 1; i <= len; ++i) {
    if (data[i] == p) return;
    if (key(data[i]) > key(p)) {
      insert_at(i, p);
      return;
    }
  }
  push(p);
}
void LVectorV::insert_sorted_all(const LVectorV& x) {
  const int32_t m = x.len;
  for (int32_t i = 1; i <= m; ++i) insert_sorted(x.data[i]);
}
void LVectorV::insert_at(int32_t index, P p) {
  const int32_t n = len;
  if (index > n) {
    push(p);
    return;
  }
  // Pushing the last element again makes room and lets push handle growth. Inserting X at 2 into
  // A,B,C gives A,B,C,C, then A,B,B,C, then A,X,B,C. An empty list never gets here, as any index
  // from 1 up exceeds its length; index must be at least 1.
  push(data[n]);
  for (int32_t j = n - 1; j >= index; --j) data[j + 1] = data[j];
  data[index] = p;
}

int32_t LVectorV::locate(P p, int32_t lo, int32_t hi) const {
  const int32_t n = len;
  const uintptr_t value = key(p);
  // Zero bounds stand for the whole list, which must not be empty. The answer is the lower end of
  // an interval: among addresses 10,20,30,40 the value 30 narrows 1..4 to 2..4 to 3..4 and gives
  // 3, while 40 is caught by the upper test and gives 3 as well.
  if (lo == 0) lo = 1;
  if (hi == 0) hi = n;
  if (key(data[lo]) >= value) return std::max(lo - 1, int32_t(1));
  if (key(data[hi]) <= value) return std::min(n - 1, hi);
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (key(data[mid]) > value)
      hi = mid;
    else
      lo = mid;
  }
  return lo;
}

int32_t LVectorV::locate_hint(P p, int32_t* hint) const {
  if (hint == nullptr) return locate(p, 0, 0);
  // With two or more elements locate returns at most len - 1, so h + 1 is still an element as long
  // as the list has not shrunk since the hint was stored. A failed hint still halves the work: it
  // becomes one bound of the new search.
  const int32_t h = *hint;
  const uintptr_t value = key(p);
  int32_t r;
  if (h <= 0)
    r = locate(p, 0, 0);
  else if (key(data[h]) > value)
    r = locate(p, 1, h);
  else if (key(data[h + 1]) >= value)
    r = h;
  else
    r = locate(p, h, 0);
  *hint = r;
  return r;
}

void LVectorV::print_blocks(FILE* file, const char* caption) const {
  std::fprintf(file, "%s\n", text(caption));
  char label[40];
  for (int32_t i = 1; i <= len; ++i) {
    if (data[i] == nullptr) continue;
    std::snprintf(label, sizeof label, "Block %d", i);
    data[i]->print_table(file, label, 7, 20);
  }
}
