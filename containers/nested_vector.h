// The nested-vector protocol: a 1-based, growable vector whose elements are
// vectors of another family (the inner vectors), held inline in one slot
// array of capacity + 1 headers (slot 0 is never an element).
//
// For a nested family of your own (complex, point vectors ...): derive
//     class XVector2 : public NestedVector<XVector2, XVector, Scalar> {
//      public:
//       static constexpr NestedTexts texts = KX_NESTED_TEXTS(XVector2);
//       static constexpr unsigned nested_ops = kNestStorage | kNestFill | ...;
//       using NestedVector::NestedVector;
//       using NestedVector::operator=;
//     };
// The inner family needs the lower-case storage operations (create, resize
// or xresize, release, assign) and public fields len and name; depth 3 and 4
// come by nesting a nested family. Operations outside `nested_ops` do not
// exist for the family (their call does not compile). A family whose inner
// headers must move another way gives a static move_slot(Inner& to,
// Inner& from).
//
// Growth moves the inner headers to the new slot array; no inner element is
// copied, and inner vectors beyond the length keep their storage and
// contents. Storage operations are capitalised (Create, Resize, Release).
// A nested vector is used by one thread at a time and never locks; nothing
// here tests lengths: inner operations report what they check themselves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "containers/container_header.h"

class BStringVector;
class ServiceThreadVector;

// The texts a nested family reports: its name in print_header and the two
// trace_enter texts of Create and of a growing Resize.
struct NestedTexts {
  const char* family;
  const char* create;
  const char* resize;
};

#define KX_NESTED_TEXTS(F)           \
  NestedTexts {                      \
#F, #F "::Create", #F "::Resize" \
  }

// Operation groups a family can have (bits of Derived::nested_ops).
enum : unsigned {
  kNestStorage = 0,         // every family: Create .. push
  kNestFill = 1u << 0,      // fill
  kNestClear = 1u << 1,     // clear_each
  kNestTwosum = 1u << 2,    // twosum, twosum_ab
  kNestSerial = 1u << 3,    // negate_serial .. quot_serial
  kNestThreaded = 1u << 4,  // negate .. quot (pool)
  kNestSqrt = 1u << 5,      // vsqrt, vsqrt_of
  kNestHeader = 1u << 6,    // print_header
  kNestTable = 1u << 7,     // print_table
  kNestNamed = 1u << 8,     // print_table_named
  kNestLabelled = 1u << 9,  // print_labelled, print_labelled_named
  kNestHex = 1u << 10,      // print_hex, print_hex_named
  kNestColumns = 1u << 11,  // print_columns
  kNestPrinters = kNestTable | kNestNamed | kNestLabelled | kNestHex,
};

// ---- services (nested_vector.cpp) ----

// Subtracts `bytes` from the byte counter of the context that
// thread_context_for(recorded slot) gives: the slot's own context when the
// caller is that thread, else the caller's. No trace entry.
void nested_release_account(int16_t recorded_slot, int64_t bytes);

// Entry i of a name list, "" when the entry has no text or i is outside it.
const char* nested_name_text(const BStringVector& names, int32_t i);

// "name[i]" into buf, truncated to its size (a long name is cut, never
// overrun).
inline void nested_label(char* buf, size_t size, const char* name, int32_t i) {
  if (std::snprintf(buf, size, "%s[%d]", name ? name : "", i) < 0) buf[0] = '\0';
}
// "name[*][col]" for the column prints.
inline void nested_column_label(char* buf, size_t size, const char* name, int32_t col) {
  if (std::snprintf(buf, size, "%s[*][%d]", name ? name : "", col) < 0) buf[0] = '\0';
}

// ---- the two header layouts ----

template <class Inner>
struct NestedFields {
  Inner* data = nullptr;  // slots 0..cap; null while cap is 0
  int32_t len = 0;
  int32_t cap = 0;  // a plain count, no flag bits
  const char* name = nullptr;
  int16_t thread = -1;  // set by the first allocation
};

// The pair-row nested families keep the same fields in this order.
template <class Inner>
struct PairNestedFields {
  int32_t len = 0;
  int32_t cap = 0;
  const char* name = nullptr;
  int16_t thread = -1;
  Inner* data = nullptr;
};

namespace nested_detail {

template <class V>
concept IsNested = requires(V& v) {
  v.Create(0, 0);
};

// Moves an inner header (storage, length, capacity, name, thread index) into
// an empty slot and leaves the source empty; element values stay in place.
template <class V>
inline void move_header(V& to, V& from) {
  if constexpr (requires { to.take_header(from); }) {
    to.take_header(from);
  } else if constexpr (requires {
                         from.capw;
                         from.data;
                         from.thread;
                       }) {
    to.data = from.data;
    to.len = from.len;
    to.capw = from.capw;
    to.name = from.name;
    to.thread = from.thread;
    from.data = nullptr;
    from.len = 0;
    from.capw = 0;
  } else {
    to.move_assign(from);
  }
}

template <class V>
inline void resize_inner(V& v, int32_t n, int32_t lim) {
  if constexpr (requires { v.xresize(n, lim); })
    v.xresize(n, lim);
  else
    v.resize(n, lim);
}

template <class V>
inline void release_inner(V& v) {
  if constexpr (IsNested<V>)
    v.Release(true);
  else
    v.release();
}

}  // namespace nested_detail

template <class Derived, class Inner, class Scalar, class Fields = NestedFields<Inner>>
class NestedVector : public Fields {
 public:
  using inner_type = Inner;
  using scalar_type = Scalar;
  static constexpr int32_t base_index = 1;
  static constexpr int32_t growth_divisor = 4;
  static constexpr int32_t growth_addend = 8;
  static constexpr bool inner_is_nested = nested_detail::IsNested<Inner>;
  static constexpr int depth = [] {
    if constexpr (requires { Inner::depth; })
      return Inner::depth + 1;
    else
      return 2;
  }();

  // Empty, as by Create(0, 0).
  NestedVector() = default;
  explicit NestedVector(const char* name_text) { this->name = name_text; }
  NestedVector(const NestedVector&) = delete;
  // Copy assignment is `assign`.
  NestedVector& operator=(const NestedVector& x) {
    assign(static_cast<const Derived&>(x));
    return *this;
  }
  // Release(true); a refused inner release has been reported where it was
  // raised, and the rest is freed without throwing.
  ~NestedVector() {
    try {
      Release(true);
    } catch (...) {
      Release(false);
    }
  }

  int32_t size() const { return this->len; }
  int32_t capacity() const { return this->cap; }
  Inner& operator[](int32_t i) { return this->data[i]; }
  const Inner& operator[](int32_t i) const { return this->data[i]; }

  // Moves the whole header of x into this empty vector and leaves x empty
  // (used when an outer level grows); nothing below it moves.
  void take_header(Derived& x) {
    this->data = x.data;
    this->len = x.len;
    this->cap = x.cap;
    this->name = x.name;
    this->thread = x.thread;
    x.data = nullptr;
    x.len = 0;
    x.cap = 0;
  }

  // ---- storage group ----

  // An empty slot array of max(n, lim) + 1 empty inner vectors; length n.
  // Expects an empty vector: what it held is not freed.
  void Create(int32_t n, int32_t lim) {
    lim = std::max(n, lim);
    if (lim > 0) {
      Inner* p = new Inner[static_cast<size_t>(lim) + 1]();
      this->thread = container_account(-1, Derived::texts.create, slot_bytes(lim));
      this->data = p;
      this->cap = lim;
    } else {
      this->data = nullptr;
      this->cap = 0;
    }
    this->len = n;
  }

  // Sets the length; grows the slot array to exactly max(n, lim) when it is
  // smaller, moving the inner headers. Never shrinks.
  void Resize(int32_t n, int32_t lim) {
    lim = std::max(n, lim);
    if (this->cap == 0) {
      Create(n, lim);
      return;
    }
    if (this->cap < lim) {
      Inner* p = new Inner[static_cast<size_t>(lim) + 1]();
      // One lookup: the new array is counted and the old one given back.
      this->thread = container_account(this->thread, Derived::texts.resize,
                                       slot_bytes(lim) - slot_bytes(this->cap));
      for (int32_t i = 0; i <= this->cap; ++i) {
        if constexpr (requires { Derived::move_slot(p[i], this->data[i]); })
          Derived::move_slot(p[i], this->data[i]);
        else
          nested_detail::move_header(p[i], this->data[i]);
      }
      delete[] this->data;
      this->data = p;
      this->cap = lim;
    }
    this->len = n;
  }

  // Frees the slot array; with release_inner the inner vectors that own
  // storage are released first in ascending order (otherwise their
  // destructors free the same). Name and thread index stay.
  void Release(bool release_inner) {
    if (this->cap > 0) {
      if (release_inner)
        for (int32_t i = 1; i <= this->cap; ++i)
          if (this->data[i].capacity() > 0) nested_detail::release_inner(this->data[i]);
      delete[] this->data;
      nested_release_account(this->thread, slot_bytes(this->cap));
    }
    this->data = nullptr;
    this->len = 0;
    this->cap = 0;
  }

  // The shape of x: same outer length and capacity, every slot 1..capacity
  // created with x's inner length and capacity. Expects an empty vector.
  void create_like(const Derived& x) {
    Create(x.len, x.cap);
    for (int32_t i = 1; i <= this->cap; ++i) {
      if constexpr (inner_is_nested)
        this->data[i].create_like(x.data[i]);
      else
        this->data[i].create(x.data[i].len, x.data[i].capacity());
    }
  }

  // Resize to x's outer shape; inner vectors 1..length take the outer name
  // and x's inner shapes.
  void resize_like(const Derived& x) {
    Resize(x.len, x.cap);
    for (int32_t i = 1; i <= this->len; ++i) {
      Inner& v = this->data[i];
      const Inner& s = x.data[i];
      v.name = this->name;
      if constexpr (inner_is_nested) {
        v.resize_like(s);
      } else if (v.len != s.len || s.capacity() > v.capacity()) {
        nested_detail::resize_inner(v, s.len, s.capacity());
      }
    }
  }

  // Length n, each inner vector 1..n given the outer name and length m.
  void resize_each(int32_t n, int32_t m) {
    Resize(n, 0);
    for (int32_t i = 1; i <= this->len; ++i) {
      Inner& v = this->data[i];
      v.name = this->name;
      if constexpr (inner_is_nested) {
        v.thread = -1;
        v.Resize(m, 0);
      } else if (v.len != m) {
        nested_detail::resize_inner(v, m, -1);
      }
    }
  }

  // Copy of x's elements 1..length; inner vectors beyond x's length stay.
  Derived& assign(const Derived& x) {
    if (static_cast<const void*>(&x) == static_cast<const void*>(this)) return self();
    if (this->cap < x.len) Resize(x.len, x.cap);
    for (int32_t i = 1; i <= x.len; ++i) this->data[i].assign(x.data[i]);
    this->len = x.len;
    return self();
  }

  // One more element; the slot coming into use keeps what it held.
  int32_t push_new() {
    ++this->len;
    if (this->len > this->cap) Resize(this->len, grown_capacity());
    return this->len;
  }

  // Appends a copy of v; returns the new length.
  // v may be one of this vector's own inner vectors: growth moves it, so it
  // is found again by its slot.
  int32_t push(const Inner& v) {
    const int32_t n = this->len + 1;
    const Inner* source = &v;
    if (this->len >= this->cap) {
      const auto at = reinterpret_cast<uintptr_t>(source);
      const auto first = reinterpret_cast<uintptr_t>(this->data);
      const bool own = this->data != nullptr && at >= first &&
                       at <= first + static_cast<uintptr_t>(this->cap) * sizeof(Inner);
      const int32_t slot = own ? static_cast<int32_t>((at - first) / sizeof(Inner)) : 0;
      Resize(n, grown_capacity());
      if (own) source = this->data + slot;
    }
    this->len = n;
    this->data[n].assign(*source);
    return this->len;
  }

  // ---- element groups ----

  Scalar fill(Scalar value) requires((Derived::nested_ops & kNestFill) != 0) {
    for (int32_t i = 1; i <= this->len; ++i) this->data[i].fill(value);
    return value;
  }

  // Inner lengths 1..capacity become 0; no storage is freed.
  void clear_each() requires((Derived::nested_ops & kNestClear) != 0) {
    for (int32_t i = 1; i <= this->cap; ++i) this->data[i].len = 0;
  }

  // this[i] = Q[i] + a P[i].
  void twosum(const Derived& P, const Derived& Q,
              Scalar a) requires((Derived::nested_ops & kNestTwosum) != 0) {
    Resize(P.len, std::min(P.cap, Q.cap));
    for (int32_t i = 1; i <= this->len; ++i) {
      if constexpr (inner_is_nested)
        this->data[i].twosum(P.data[i], Q.data[i], a);
      else
        this->data[i].twosum(Q.data[i], a, P.data[i]);
    }
  }

  // this[i] = a P[i] + b Q[i].
  void twosum_ab(const Derived& P, const Derived& Q, Scalar a,
                 Scalar b) requires((Derived::nested_ops & kNestTwosum) != 0) {
    Resize(P.len, std::min(P.cap, Q.cap));
    for (int32_t i = 1; i <= this->len; ++i) {
      if constexpr (inner_is_nested)
        this->data[i].twosum_ab(P.data[i], Q.data[i], a, b);
      else
        this->data[i].twosum(a, P.data[i], b, Q.data[i]);
    }
  }

  // ---- serial group (inner operations over 1..length, no resize) ----

#define KX_NEST_EACH(body)                                     \
  for (int32_t i = 1; i <= this->len; ++i) this->data[i].body; \
  return self()

  Derived& negate_serial() requires((Derived::nested_ops & kNestSerial) != 0) {
    KX_NEST_EACH(negate_serial());
  }
  Derived& add_serial(const Derived& x) requires((Derived::nested_ops & kNestSerial) != 0) {
    KX_NEST_EACH(add_serial(x.data[i]));
  }
  Derived& sub_serial(const Derived& x) requires((Derived::nested_ops & kNestSerial) != 0) {
    KX_NEST_EACH(sub_serial(x.data[i]));
  }
  Derived& mul_serial(const Derived& x) requires((Derived::nested_ops & kNestSerial) != 0) {
    KX_NEST_EACH(mul_serial(x.data[i]));
  }
  Derived& div_serial(const Derived& x) requires((Derived::nested_ops & kNestSerial) != 0) {
    KX_NEST_EACH(div_serial(x.data[i]));
  }
  Derived& addc_serial(Scalar s) requires((Derived::nested_ops & kNestSerial) != 0) {
    KX_NEST_EACH(addc_serial(s));
  }
  Derived& subc_serial(Scalar s) requires((Derived::nested_ops & kNestSerial) != 0) {
    KX_NEST_EACH(subc_serial(s));
  }
  Derived& mulc_serial(Scalar s) requires((Derived::nested_ops & kNestSerial) != 0) {
    KX_NEST_EACH(mulc_serial(s));
  }
  Derived& divc_serial(Scalar s) requires((Derived::nested_ops & kNestSerial) != 0) {
    KX_NEST_EACH(divc_serial(s));
  }
  Derived& sum_serial(const Derived& x,
                      const Derived& y) requires((Derived::nested_ops & kNestSerial) != 0) {
    shape_for(x, y);
    KX_NEST_EACH(sum_serial(x.data[i], y.data[i]));
  }
  Derived& diff_serial(const Derived& x,
                       const Derived& y) requires((Derived::nested_ops & kNestSerial) != 0) {
    shape_for(x, y);
    KX_NEST_EACH(diff_serial(x.data[i], y.data[i]));
  }
  Derived& prod_serial(const Derived& x,
                       const Derived& y) requires((Derived::nested_ops & kNestSerial) != 0) {
    shape_for(x, y);
    KX_NEST_EACH(prod_serial(x.data[i], y.data[i]));
  }
  Derived& quot_serial(const Derived& x,
                       const Derived& y) requires((Derived::nested_ops & kNestSerial) != 0) {
    shape_for(x, y);
    KX_NEST_EACH(quot_serial(x.data[i], y.data[i]));
  }

  // ---- threaded group: each inner vector in turn on the pool ----

  Derived& negate(ServiceThreadVector* pool) requires((Derived::nested_ops & kNestThreaded) != 0) {
    KX_NEST_EACH(negate(pool));
  }
  Derived& copy(const Derived& x,
                ServiceThreadVector* pool) requires((Derived::nested_ops & kNestThreaded) != 0) {
    if (this->cap < x.len) Resize(x.len, x.cap);
    this->len = x.len;
    KX_NEST_EACH(copy(x.data[i], pool));
  }
  Derived& add(const Derived& x,
               ServiceThreadVector* pool) requires((Derived::nested_ops & kNestThreaded) != 0) {
    KX_NEST_EACH(add(x.data[i], pool));
  }
  Derived& sub(const Derived& x,
               ServiceThreadVector* pool) requires((Derived::nested_ops & kNestThreaded) != 0) {
    KX_NEST_EACH(sub(x.data[i], pool));
  }
  Derived& mul(const Derived& x,
               ServiceThreadVector* pool) requires((Derived::nested_ops & kNestThreaded) != 0) {
    KX_NEST_EACH(mul(x.data[i], pool));
  }
  Derived& div(const Derived& x,
               ServiceThreadVector* pool) requires((Derived::nested_ops & kNestThreaded) != 0) {
    KX_NEST_EACH(div(x.data[i], pool));
  }
  Derived& addc(ServiceThreadVector* pool,
                Scalar s) requires((Derived::nested_ops & kNestThreaded) != 0) {
    KX_NEST_EACH(addc(s, pool));
  }
  Derived& subc(ServiceThreadVector* pool,
                Scalar s) requires((Derived::nested_ops & kNestThreaded) != 0) {
    KX_NEST_EACH(subc(s, pool));
  }
  Derived& mulc(ServiceThreadVector* pool,
                Scalar s) requires((Derived::nested_ops & kNestThreaded) != 0) {
    KX_NEST_EACH(mulc(s, pool));
  }
  Derived& divc(ServiceThreadVector* pool,
                Scalar s) requires((Derived::nested_ops & kNestThreaded) != 0) {
    KX_NEST_EACH(divc(s, pool));
  }
  Derived& sum(const Derived& x, const Derived& y,
               ServiceThreadVector* pool) requires((Derived::nested_ops & kNestThreaded) != 0) {
    shape_for(x, y);
    KX_NEST_EACH(sum(x.data[i], y.data[i], pool));
  }
  Derived& diff(const Derived& x, const Derived& y,
                ServiceThreadVector* pool) requires((Derived::nested_ops & kNestThreaded) != 0) {
    shape_for(x, y);
    KX_NEST_EACH(diff(x.data[i], y.data[i], pool));
  }
  Derived& prod(const Derived& x, const Derived& y,
                ServiceThreadVector* pool) requires((Derived::nested_ops & kNestThreaded) != 0) {
    shape_for(x, y);
    KX_NEST_EACH(prod(x.data[i], y.data[i], pool));
  }
  Derived& quot(const Derived& x, const Derived& y,
                ServiceThreadVector* pool) requires((Derived::nested_ops & kNestThreaded) != 0) {
    shape_for(x, y);
    KX_NEST_EACH(quot(x.data[i], y.data[i], pool));
  }

  // Square roots in place; the inner operation raises at a negative element.
  Derived& vsqrt() requires((Derived::nested_ops & kNestSqrt) != 0) {
    KX_NEST_EACH(vsqrt());
  }
  Derived& vsqrt_of(const Derived& x) requires((Derived::nested_ops & kNestSqrt) != 0) {
    Resize(x.len, x.cap);
    KX_NEST_EACH(vsqrt_of(x.data[i]));
  }

#undef KX_NEST_EACH

  // ---- prints ----

  // "%s <Family>(%d,%d,%p)%s"; any line end comes from the suffix.
  void print_header(FILE* file, const char* prefix, const char* suffix) const
      requires((Derived::nested_ops & kNestHeader) != 0) {
    std::fprintf(file, "%s %s(%d,%d,%p)%s", text(prefix), Derived::texts.family, this->len,
                 this->cap, static_cast<const void*>(this->data), text(suffix));
  }

  // "%s(%d)" without a line end, then each inner vector's table under
  // "name[i]" (at depth 3 and 4 the labels nest).
  void print_table(FILE* file, const char* name_text, int width, int per_row) const
      requires((Derived::nested_ops & kNestTable) != 0) {
    std::fprintf(file, "%s(%d)", text(name_text), this->len);
    char label[255];
    for (int32_t i = 1; i <= this->len; ++i) {
      nested_label(label, sizeof label, name_text, i);
      this->data[i].print_table(file, label, width, per_row);
    }
  }

  void print_table_named(FILE* file, const char* caption, const BStringVector& names, int width,
                         int per_row) const requires((Derived::nested_ops & kNestNamed) != 0) {
    std::fprintf(file, "%s(%d)\n", text(caption), this->len);
    for (int32_t i = 1; i <= this->len; ++i)
      this->data[i].print_table(file, nested_name_text(names, i), width, per_row);
  }

  // Empty inner vectors print as a run of dots closed by a line end.
  void print_labelled(FILE* file, const char* name_text, int width, int per_row) const
      requires((Derived::nested_ops & kNestLabelled) != 0) {
    std::fprintf(file, "%s(%d)\n", text(name_text), this->len);
    char label[255];
    bool in_dots = false;
    for (int32_t i = 1; i <= this->len; ++i) {
      const Inner& v = this->data[i];
      if (v.len == 0) {
        std::fputc('.', file);
        in_dots = true;
        continue;
      }
      if (in_dots) std::fputc('\n', file);
      in_dots = false;
      nested_label(label, sizeof label, name_text, i);
      v.print_labelled(file, label, width, per_row);
    }
    if (in_dots) std::fputc('\n', file);
  }

  void print_labelled_named(FILE* file, const char* caption, const BStringVector& names, int width,
                            int per_row) const
      requires((Derived::nested_ops & kNestLabelled) != 0) {
    std::fprintf(file, "%s(%d)\n", text(caption), this->len);
    for (int32_t i = 1; i <= this->len; ++i)
      this->data[i].print_labelled(file, nested_name_text(names, i), width, per_row);
  }

  void print_hex(FILE* file, const char* name_text, int width, int per_row) const
      requires((Derived::nested_ops & kNestHex) != 0) {
    std::fprintf(file, "%s(%d)\n", text(name_text), this->len);
    char label[255];
    for (int32_t i = 1; i <= this->len; ++i) {
      nested_label(label, sizeof label, name_text, i);
      this->data[i].print_hex(file, label, width, per_row);
    }
  }

  void print_hex_named(FILE* file, const char* caption, const BStringVector& names, int width,
                       int per_row) const requires((Derived::nested_ops & kNestHex) != 0) {
    std::fprintf(file, "%s(%d)\n", text(caption), this->len);
    for (int32_t i = 1; i <= this->len; ++i)
      this->data[i].print_hex(file, nested_name_text(names, i), width, per_row);
  }

  // Column col of the table (element col of each inner vector, 0 where an
  // inner vector is shorter), each printed labelled "name[*][col]".
  void print_columns(FILE* file, const char* name_text, int width, int per_row) const
      requires((Derived::nested_ops & kNestColumns) != 0) {
    using E = typename Inner::value_type;
    const int32_t rows = this->len;
    Inner work(rows);
    int32_t widest = 0;
    for (int32_t j = 1; j <= rows; ++j) widest = std::max(widest, this->data[j].len);
    std::fprintf(file, "%s(%d)\n", text(name_text), rows);
    char label[255];
    for (int32_t col = 1; col <= widest; ++col) {
      for (int32_t j = 1; j <= rows; ++j)
        work.data[j] = this->data[j].len >= col ? this->data[j].data[col] : E{};
      nested_column_label(label, sizeof label, name_text, col);
      work.print_labelled(file, label, width, per_row);
    }
    work.release();
  }

 protected:
  static constexpr int64_t slot_bytes(int32_t capacity) {
    return (static_cast<int64_t>(capacity) + 1) * static_cast<int64_t>(sizeof(Inner));
  }
  static const char* text(const char* s) {
    return s ? s : "";
  }
  int32_t grown_capacity() const {
    return container_grown_capacity(this->cap, growth_divisor, growth_addend, INT32_MAX,
                                    Derived::texts.resize);
  }
  void shape_for(const Derived& x, const Derived& y) {
    if (this->cap < x.len) Resize(x.len, std::min(x.cap, y.cap));
    this->len = x.len;
  }
  Derived& self() {
    return static_cast<Derived&>(*this);
  }
};
