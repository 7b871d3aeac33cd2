// The operation set shared by the integer, byte, truth-value, float and
// double vectors: appending and taking, searches, sorted insertion, the
// exchange and heap index sorts, element-wise serial arithmetic and the
// prints. One generic definition over the container header; each family
// supplies its texts and three hooks:
//     static void print_value(FILE*, int width, T)   one value of a print
//     static uint32_t hex_value(T)                   the value print_hex shows
//     static int64_t abs_key(T)                      what find_abs compares
// `VectorBasic` is the small set (the truth-value vector stops there),
// `VectorOps` adds the rest; `Perm` is the family's permutation vector.
#pragma once

#include <cstring>
#include <type_traits>

#include "containers/container_header.h"
#include "containers/index_sort.h"

namespace vector_arith {

// Integer arithmetic wraps on overflow; done in unsigned arithmetic of at
// least 32 bits so that no signed overflow (undefined) ever happens.
template <class T>
using Wide = std::conditional_t<(sizeof(T) <= 4), uint32_t, uint64_t>;

template <class T>
inline T add(T a, T b) {
  if constexpr (std::is_integral_v<T>)
    return static_cast<T>(static_cast<Wide<T>>(a) + static_cast<Wide<T>>(b));
  else
    return a + b;
}
template <class T>
inline T sub(T a, T b) {
  if constexpr (std::is_integral_v<T>)
    return static_cast<T>(static_cast<Wide<T>>(a) - static_cast<Wide<T>>(b));
  else
    return a - b;
}
template <class T>
inline T mul(T a, T b) {
  if constexpr (std::is_integral_v<T>)
    return static_cast<T>(static_cast<Wide<T>>(a) * static_cast<Wide<T>>(b));
  else
    return a * b;
}
// The one overflowing quotient, the lowest value divided by -1, wraps like
// every other overflow instead of trapping.
template <class T>
inline T div(T a, T b) {
  if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    if (b == T(-1)) return static_cast<T>(Wide<T>(0) - static_cast<Wide<T>>(a));
    return static_cast<T>(a / b);
  } else {
    return a / b;
  }
}
template <class T>
inline T neg(T a) {
  if constexpr (std::is_integral_v<T>)
    return static_cast<T>(Wide<T>(0) - static_cast<Wide<T>>(a));
  else
    return -a;
}
template <class T>
inline T absval(T a) {
  if constexpr (std::is_unsigned_v<T>)
    return a;
  else
    return a < T(0) ? neg(a) : a;
}

}  // namespace vector_arith

template <class Derived, class T, int GrowthDivisor = 4, int GrowthAddend = 8>
class VectorBasic : public Vector<Derived, T, GrowthDivisor, GrowthAddend> {
  using Base = Vector<Derived, T, GrowthDivisor, GrowthAddend>;

 public:
  using Base::Base;

  void fill(T value) {
    for (int32_t i = 1; i <= this->len; ++i) this->data[i] = value;
  }

  // src is a plain 0-based array of count elements.
  void copy_from_array(const T* src, int32_t count) {
    if (count != this->len) this->resize(count, -1);
    for (int32_t i = 1; i <= count; ++i) this->data[i] = src[i - 1];
  }

  int32_t push2(T a, T b) {
    this->push(a);
    return this->push(b);
  }
  int32_t push3(T a, T b, T c) {
    push2(a, b);
    return this->push(c);
  }
  int32_t push4(T a, T b, T c, T d) {
    push3(a, b, c);
    return this->push(d);
  }
  int32_t push5(T a, T b, T c, T d, T e) {
    push4(a, b, c, d);
    return this->push(e);
  }

  void append(const Derived& x) {
    const int32_t m = x.len;  // x may be this vector
    for (int32_t i = 1; i <= m; ++i) this->push(x.data[i]);
  }

  // Empty: 0. The slot keeps its value.
  T pop() {
    if (this->len <= 0) return T(0);
    return this->data[this->len--];
  }

  T pop_front() {
    if (this->len <= 0) return T(0);
    T first = this->data[1];
    for (int32_t i = 2; i <= this->len; ++i) this->data[i - 1] = this->data[i];
    --this->len;
    return first;
  }

  // ---- prints (per_row >= 1 is the caller's duty) ----

  void print_table(FILE* file, const char* caption, int width, int per_row) const {
    std::fprintf(file, "\n        %s\n", caption ? caption : "");
    const int32_t n = this->len;
    for (int32_t k = 1; k <= n; k += per_row) {
      std::fprintf(file, "%5u | ", static_cast<unsigned>(k));
      const int32_t last = std::min<int64_t>(int64_t(k) + per_row - 1, n);
      for (int32_t i = k; i <= last; ++i) Derived::print_value(file, width, this->data[i]);
      std::fputc('\n', file);
    }
  }

  void print_range_table(FILE* file, int32_t from, int32_t to, const char* caption, int width,
                         int per_row) const {
    std::fprintf(file, "\n        %s\n", caption ? caption : "");
    int count = 0;
    for (int32_t i = from; i <= to; ++i) {
      if (count % per_row == 0) std::fprintf(file, "%5u | ", static_cast<unsigned>(i));
      Derived::print_value(file, width, this->data[i]);
      if (++count % per_row == 0) std::fputc('\n', file);
    }
  }

  void print_labelled(FILE* file, const char* label, int width, int per_row) const {
    print_labelled_with(file, label, per_row,
                        [&](T value) { Derived::print_value(file, width, value); });
  }

  void print_range_labelled(FILE* file, int32_t from, int32_t to, const char* label, int width,
                            int per_row) const {
    if (to < from) return;
    const char* text = label ? label : "";
    std::fputs(text, file);
    const int indent = static_cast<int>(std::strlen(text));
    int count = 0;
    for (int32_t i = from; i <= to; ++i) {
      if (count % per_row == 0) std::fprintf(file, "%*s| ", indent, " ");
      Derived::print_value(file, width, this->data[i]);
      if (++count % per_row == 0) std::fputc('\n', file);
    }
  }

  void print_hex(FILE* file, const char* label, int width, int per_row) const {
    print_labelled_with(file, label, per_row, [&](T value) {
      std::fprintf(file, "%*xh", width, static_cast<unsigned>(Derived::hex_value(value)));
    });
  }

  void print_rows(FILE* file, int width, int per_row) const {
    const int32_t n = this->len;
    for (int32_t k = 1; k <= n; k += per_row) {
      const int32_t last = std::min<int64_t>(int64_t(k) + per_row - 1, n);
      for (int32_t i = k; i <= last; ++i) Derived::print_value(file, width, this->data[i]);
      std::fputc('\n', file);
    }
  }

 protected:
  template <class Put>
  void print_labelled_with(FILE* file, const char* label, int per_row, Put put) const {
    const char* text = label ? label : "";
    std::fputs(text, file);
    const int32_t n = this->len;
    if (n <= 0) {
      std::fputc('\n', file);
      return;
    }
    const int indent = static_cast<int>(std::strlen(text));
    for (int32_t k = 1; k <= n; k += per_row) {
      if (k > 1) std::fprintf(file, "%*s| ", indent, " ");
      const int32_t last = std::min<int64_t>(int64_t(k) + per_row - 1, n);
      for (int32_t i = k; i <= last; ++i) put(this->data[i]);
      std::fputc('\n', file);
    }
  }
};

template <class Derived, class T, class Perm, int GrowthDivisor = 4, int GrowthAddend = 8>
class VectorOps : public VectorBasic<Derived, T, GrowthDivisor, GrowthAddend> {
  using Base = VectorBasic<Derived, T, GrowthDivisor, GrowthAddend>;

 public:
  using Base::Base;

  // ---- unique appending ----

  // The index of the first element equal to value, appending it when absent.
  int32_t push_unique(T value) {
    int32_t i = find(value);
    return i != 0 ? i : this->push(value);
  }
  int32_t push_unique_nonzero(T value) {
    if (value == T(0)) return 0;
    return push_unique(value);
  }
  void push_unique_nonzero2(T a, T b) {
    push_unique_nonzero(a);
    push_unique_nonzero(b);
  }
  void push_unique_nonzero3(T a, T b, T c) {
    push_unique_nonzero(a);
    push_unique_nonzero(b);
    push_unique_nonzero(c);
  }
  void append_unique_nonzero(const Derived& x) {
    const int32_t m = x.len;
    for (int32_t i = 1; i <= m; ++i)
      if (x.data[i] != T(0)) push_unique(x.data[i]);
  }

  // ---- element-wise arithmetic, serial, over v's length ----

  Derived& negate_serial() {
    for (int32_t i = 1; i <= this->len; ++i) this->data[i] = vector_arith::neg(this->data[i]);
    return this->self();
  }
  Derived& abs_serial() {
    for (int32_t i = 1; i <= this->len; ++i) this->data[i] = vector_arith::absval(this->data[i]);
    return this->self();
  }
  Derived& abs_of(const Derived& x) {
    if (this->len != x.len) this->resize(x.len, -1);
    for (int32_t i = 1; i <= this->len; ++i) this->data[i] = vector_arith::absval(x.data[i]);
    return this->self();
  }
  Derived& add_serial(const Derived& x) {
    for (int32_t i = 1; i <= this->len; ++i)
      this->data[i] = vector_arith::add(this->data[i], x.data[i]);
    return this->self();
  }
  Derived& sub_serial(const Derived& x) {
    for (int32_t i = 1; i <= this->len; ++i)
      this->data[i] = vector_arith::sub(this->data[i], x.data[i]);
    return this->self();
  }
  Derived& mul_serial(const Derived& x) {
    for (int32_t i = 1; i <= this->len; ++i)
      this->data[i] = vector_arith::mul(this->data[i], x.data[i]);
    return this->self();
  }
  Derived& div_serial(const Derived& x) {
    for (int32_t i = 1; i <= this->len; ++i)
      this->data[i] = vector_arith::div(this->data[i], x.data[i]);
    return this->self();
  }
  Derived& addw_serial(T w, const Derived& x) {
    for (int32_t i = 1; i <= this->len; ++i)
      this->data[i] = vector_arith::add(this->data[i], vector_arith::mul(w, x.data[i]));
    return this->self();
  }
  Derived& subw_serial(T w, const Derived& x) {
    for (int32_t i = 1; i <= this->len; ++i)
      this->data[i] = vector_arith::sub(this->data[i], vector_arith::mul(w, x.data[i]));
    return this->self();
  }
  Derived& addc_serial(T k) {
    for (int32_t i = 1; i <= this->len; ++i) this->data[i] = vector_arith::add(this->data[i], k);
    return this->self();
  }
  Derived& subc_serial(T k) {
    for (int32_t i = 1; i <= this->len; ++i) this->data[i] = vector_arith::sub(this->data[i], k);
    return this->self();
  }
  Derived& mulc_serial(T k) {
    for (int32_t i = 1; i <= this->len; ++i) this->data[i] = vector_arith::mul(this->data[i], k);
    return this->self();
  }
  Derived& divc_serial(T k) {
    for (int32_t i = 1; i <= this->len; ++i) this->data[i] = vector_arith::div(this->data[i], k);
    return this->self();
  }
  Derived& rsubc(T k) {
    for (int32_t i = 1; i <= this->len; ++i) this->data[i] = vector_arith::sub(k, this->data[i]);
    return this->self();
  }
  Derived& mulc_of(T k, const Derived& x) {
    for (int32_t i = 1; i <= this->len; ++i) this->data[i] = vector_arith::mul(k, x.data[i]);
    return this->self();
  }
  Derived& sum_serial(const Derived& x, const Derived& y) {
    return combine_of(x, y, [](T a, T b) { return vector_arith::add(a, b); });
  }
  Derived& diff_serial(const Derived& x, const Derived& y) {
    return combine_of(x, y, [](T a, T b) { return vector_arith::sub(a, b); });
  }
  Derived& prod_serial(const Derived& x, const Derived& y) {
    return combine_of(x, y, [](T a, T b) { return vector_arith::mul(a, b); });
  }
  Derived& quot_serial(const Derived& x, const Derived& y) {
    return combine_of(x, y, [](T a, T b) { return vector_arith::div(a, b); });
  }

  // Each element of x with its bytes in reverse order.
  Derived& byteswap_of(const Derived& x) {
    if (this->len != x.len || this->capacity() < x.capacity()) this->resize(x.len, x.capacity());
    for (int32_t i = 1; i <= x.len; ++i) this->data[i] = byteswapped(x.data[i]);
    return this->self();
  }

  // lo = min(lo, e), hi = max(hi, e) over the elements; the caller seeds them.
  void range_update(T& lo, T& hi) const {
    for (int32_t i = 1; i <= this->len; ++i) {
      const T e = this->data[i];
      if (e < lo) lo = e;
      if (hi < e) hi = e;
    }
  }

  // ---- searching ----

  int32_t find(T value) const { return find_from(value, 1); }
  int32_t find_from(T value, int32_t start) const {
    for (int32_t i = std::max(start, int32_t(1)); i <= this->len; ++i)
      if (this->data[i] == value) return i;
    return 0;
  }
  int32_t find_abs(T value) const {
    const int64_t key = Derived::abs_key(value);
    for (int32_t i = 1; i <= this->len; ++i)
      if (Derived::abs_key(this->data[i]) == key) return i;
    return 0;
  }

  // The distinct nonzero elements of x that occur in y, in the order of
  // their first occurrence in x; returns their number.
  int32_t intersect(const Derived& x, const Derived& y) {
    this->len = 0;
    for (int32_t i = 1; i <= x.len; ++i) {
      const T e = x.data[i];
      if (e != T(0) && y.find(e) != 0) push_unique(e);
    }
    return this->len;
  }

  // The interval i of an ascending vector (n >= 2) with v[i] <= value <
  // v[i + 1], clamped to 1..n - 1; lo = 0 stands for 1, hi = 0 for n.
  int32_t locate(T value, int32_t lo, int32_t hi) const {
    const T* v = this->data;
    const int32_t n = this->len;
    if (lo == 0) lo = 1;
    if (hi == 0) hi = n;
    if (v[lo] >= value) return std::max(lo - 1, int32_t(1));
    if (v[hi] <= value) return std::min(n - 1, hi);
    while (hi - lo > 1) {
      const int32_t mid = (lo + hi) / 2;
      if (v[mid] > value)
        hi = mid;
      else
        lo = mid;
    }
    return lo;
  }

  // locate, starting from the caller's remembered interval (null: none);
  // the hint must be 0 or an earlier result on this vector.
  int32_t locate_hint(T value, int32_t* hint) const {
    if (hint == nullptr) return locate(value, 0, 0);
    const int32_t h = *hint;
    int32_t r;
    if (h <= 0)
      r = locate(value, 0, 0);
    else if (this->data[h] > value)
      r = locate(value, 1, h);
    else if (this->data[h + 1] >= value)
      r = h;
    else
      r = locate(value, h, 0);
    *hint = r;
    return r;
  }

  // ---- inserting and removing ----

  void insert_sorted(T value) {
    for (int32_t i = 1; i <= this->len; ++i) {
      if (this->data[i] == value) return;
      if (this->data[i] > value) {
        insert_at(i, value);
        return;
      }
    }
    this->push(value);
  }
  void insert_sorted_all(const Derived& x) {
    const int32_t m = x.len;
    for (int32_t i = 1; i <= m; ++i) insert_sorted(x.data[i]);
  }
  // index >= 1 is the caller's duty; beyond the end it appends.
  void insert_at(int32_t index, T value) {
    const int32_t n = this->len;
    if (index > n) {
      this->push(value);
      return;
    }
    this->push(this->data[n]);
    for (int32_t j = n - 1; j >= index; --j) this->data[j + 1] = this->data[j];
    this->data[index] = value;
  }
  void remove_value(T value) {
    const int32_t i = find(value);
    if (i != 0) remove_at(i);
  }
  void remove_at(int32_t index) {
    if (index < 1 || index > this->len) return;
    for (int32_t j = index; j < this->len; ++j) this->data[j] = this->data[j + 1];
    --this->len;
  }
  void remove_swap(T value) {
    const int32_t i = find(value);
    if (i == 0) return;
    this->data[i] = this->data[this->len];
    --this->len;
  }
  void drop_front(int32_t index) {
    if (index < 1 || index > this->len) return;
    for (int32_t j = index; j <= this->len; ++j) this->data[j - index + 1] = this->data[j];
    this->len = this->len - index + 1;
  }
  void remove_zeros() {
    int32_t m = 0;
    for (int32_t i = 1; i <= this->len; ++i)
      if (this->data[i] != T(0)) this->data[++m] = this->data[i];
    this->len = m;
  }

  // first, first + step, first + 2 step, ... closed by last (step != 0).
  void fill_range(T first, T step, T last) {
    const double c =
        (static_cast<double>(last) - static_cast<double>(first)) / static_cast<double>(step) +
        1.99999;
    const int32_t count = static_cast<int32_t>(c);
    if (this->len != 0 || this->capacity() < count) this->resize(0, count);
    for (int32_t k = 0; k < count - 1; ++k)
      this->push(vector_arith::add(first, vector_arith::mul(static_cast<T>(k), step)));
    this->push(last);
  }

  // ---- sorting ----

  // Ascending exchange sort; equal elements are never exchanged, yet the
  // sort is not stable.
  void sort() {
    T* v = this->data;
    exchange_sort(
        this->len, [v](int32_t i, int32_t j) { return v[i] > v[j]; },
        [v](int32_t i, int32_t j) { std::swap(v[i], v[j]); });
  }
  template <class Companion>
  void sort_with(Companion& x) {
    T* v = this->data;
    exchange_sort(
        this->len, [v](int32_t i, int32_t j) { return v[i] > v[j]; },
        [v, &x](int32_t i, int32_t j) {
          std::swap(v[i], v[j]);
          std::swap(x.data[i], x.data[j]);
        });
  }

  // perm becomes 1..n ordered by ascending value (heap sort; v unchanged).
  void sort_index(Perm& perm) const {
    const T* v = this->data;
    heap_sort_index(perm, this->len, [v](int64_t a, int64_t b) { return v[a] < v[b]; });
  }
  // Equal values ordered by s.
  template <class Tie>
  void sort_index2(Perm& perm, const Tie& s) const {
    const T* v = this->data;
    heap_sort_index(perm, this->len, [v, &s](int64_t a, int64_t b) {
      if (v[a] < v[b]) return true;
      if (v[b] < v[a]) return false;
      return s.data[a] < s.data[b];
    });
  }
  // Equal values ordered by s, then by t.
  template <class Tie>
  void sort_index3(Perm& perm, const Tie& s, const Tie& t) const {
    const T* v = this->data;
    heap_sort_index(perm, this->len, [v, &s, &t](int64_t a, int64_t b) {
      if (v[a] < v[b]) return true;
      if (v[b] < v[a]) return false;
      if (s.data[a] < s.data[b]) return true;
      if (s.data[b] < s.data[a]) return false;
      return t.data[a] < t.data[b];
    });
  }

 protected:
  // 1 when x has the same length and the same elements in order.
  int equal_elements(const Derived& x) const {
    if (x.len != this->len) return 0;
    for (int32_t i = 1; i <= this->len; ++i)
      if (!(this->data[i] == x.data[i])) return 0;
    return 1;
  }

  template <class Op>
  Derived& combine_of(const Derived& x, const Derived& y, Op op) {
    if (this->capacity() < std::max(x.len, y.len))
      this->resize(x.len, std::min(x.capacity(), y.capacity()));
    this->len = x.len;
    for (int32_t i = 1; i <= this->len; ++i) this->data[i] = op(x.data[i], y.data[i]);
    return this->self();
  }

  static T byteswapped(T value) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
    T out;
    std::memcpy(&out, b, sizeof(T));
    return out;
  }
};
