// Container header shared by every vector family, and its storage protocol.
//
// For the other container families: derive your family from
// `Vector<YourFamily, Element>` (CRTP) and give it
//     static constexpr VectorTexts texts = KX_VECTOR_TEXTS(YourFamily);
//     using Vector::Vector;           // the constructor forms
// The header fields (data, len, capw, name, thread), create/resize/release,
// assign/move_assign, push with the 5/4 + 8 growth, print_header, the view
// helpers and the per-thread byte accounting then come from here. Families
// with another growth rule pass the divisor and addend as template arguments
// (the deferred-store vector: Vector<F, T, 8, 8>).
//
// The index and length check helpers (`container_check_index`,
// `container_check_length`) raise the base runtime's index and length errors.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>

class TextLoc;

// A thread slot given to a constructor: a type of its own, so that it never
// reads as a length.
struct ThreadIndex {
  int16_t slot;
  constexpr explicit ThreadIndex(int s) : slot(static_cast<int16_t>(s)) {}
};

// The five texts every family reports under its own name.
struct VectorTexts {
  const char* family;
  const char* create;
  const char* resize;
  const char* release;
  const char* illegal_resize;
  const char* illegal_release;
};

// clang-format off
#define KX_VECTOR_TEXTS(F)                                       \
  VectorTexts{#F, #F "::create", #F "::resize", #F "::release", \
              "Illegal " #F " Reference Resize", "Illegal " #F " Reference Release"}
// clang-format on

// ---- services of the protocol (container_header.cpp) ----

// Looks up the calling thread's context through trace_enter with the
// expected slot and the operation's text (nothing is pushed), adds `delta`
// bytes to its allocated-bytes counter and returns the context's slot.
int16_t container_account(int16_t expected_slot, const char* text, int64_t delta);

// TRAP with the message (category 1); does not return.
[[noreturn]] void container_trap(const char* message);

// The view-resize failure: the log line
// "RESIZE %p %s(%d,%d) was (%d,%d,%p) REF=%d\n", then TRAP with the message.
[[noreturn]] void container_resize_view_error(const void* self, const char* name, int32_t length,
                                              int32_t limit, int32_t old_length,
                                              int32_t old_capacity, const void* data, int ref,
                                              const char* message);

// What TRAP (or, with `uncle`, UNCLE) writes to the log file and the
// thread's debug file, without throwing: destructors report a refused
// release this way and go on.
void container_report(const char* message, bool uncle = false);

// "Index Error [%d] of %d in %s (%s)" / "Length Error %d:%d in %s" (TRAP).
[[noreturn]] void container_index_error(int32_t index, int32_t size, const char* where,
                                        const char* what);
[[noreturn]] void container_length_error(int32_t first, int32_t second, const char* where);

inline void container_check_index(int32_t index, int32_t size, const char* where,
                                  const char* what) {
  if (index < 1 || index > size) container_index_error(index, size, where, what);
}
inline void container_check_length(int32_t first, int32_t second, const char* where) {
  if (first != second) container_length_error(first, second, where);
}

// The size failure of a storage operation: "<operation>: <requested>
// elements are more than a vector holds (<largest>)" (TRAP). Storage asked
// beyond what the header can count fails here rather than wrapping round.
[[noreturn]] void container_size_error(const char* operation, int64_t requested, int32_t largest);

// Growth on append from a full capacity cap: cap * (d + 1) / d + a, held to
// largest; past largest, the size failure of the operation.
inline int32_t container_grown_capacity(int32_t cap, int32_t divisor, int32_t addend,
                                        int32_t largest, const char* operation) {
  if (cap >= largest) container_size_error(operation, int64_t(cap) + 1, largest);
  const int64_t grown = int64_t(cap) * (divisor + 1) / divisor + addend;
  return grown < largest ? static_cast<int32_t>(grown) : largest;
}

// "%s(%d,%d,%p)%s", or "%s/Ref/(%d,%d,%p)%s" for a positive REF.
void container_print_header(FILE* file, const char* name_text, int32_t length, int32_t capacity,
                            const void* data, int ref, const char* suffix);

// Raises the script error "Size Mismatch (%d : %d)" at the location (category
// 100). Used by the array evaluator when two operands disagree in size.
[[noreturn]] void size_mismatch_error(int32_t first, int32_t second, const TextLoc& location);

// ---- the header and its protocol ----

template <class Derived, class T, int GrowthDivisor = 4, int GrowthAddend = 8>
class Vector {
 public:
  using value_type = T;
  static constexpr int32_t base_index = 1;
  static constexpr int32_t growth_divisor = GrowthDivisor;
  static constexpr int32_t growth_addend = GrowthAddend;
  // The largest capacity the capacity word holds beside REF.
  static constexpr int32_t max_capacity = INT32_MAX >> 4;

  // Field order and widths are fixed: data (element 0), length, capacity
  // word (capacity << 4 | REF), name, creating thread.
  T* data = nullptr;
  int32_t len = 0;
  int32_t capw = 0;
  const char* name = nullptr;
  int16_t thread = -1;

  Vector() = default;
  explicit Vector(int32_t length) { create(length, length); }
  Vector(int32_t length, int32_t limit) { create(length, limit); }
  explicit Vector(const char* name_text) : name(name_text) {}
  Vector(int32_t length, const char* name_text) : name(name_text) { create(length, length); }
  explicit Vector(ThreadIndex t) : thread(t.slot) {}
  Vector(const char* name_text, ThreadIndex t) : name(name_text), thread(t.slot) {}
  Vector(int32_t length, ThreadIndex t) : thread(t.slot) { create(length, length); }
  // This form takes no separate limit: the capacity is the length.
  Vector(int32_t length, int32_t /*limit*/, const char* name_text, ThreadIndex t)
      : name(name_text), thread(t.slot) {
    create(length, length);
  }

  Vector(const Vector&) = delete;
  Vector& operator=(const Vector&) = delete;
  Vector(Vector&& x) noexcept
      : data(x.data), len(x.len), capw(x.capw), name(x.name), thread(x.thread) {
    x.data = nullptr;
    x.len = 0;
    x.capw = 0;
  }
  // As move_assign: a view target refuses (its storage is not its own).
  Vector& operator=(Vector&& x) {
    move_assign(static_cast<Derived&>(x));
    return *this;
  }

  // Destroying a vector is release; a view that was not emptied first is
  // reported with the release message and left alone (never thrown).
  ~Vector() {
    if (ref() != 0) {
      container_report(Derived::texts.illegal_release);
      return;
    }
    if (capacity() > 0) {
      container_account(thread, Derived::texts.release,
                        -static_cast<int64_t>(capacity() + 1) * int64_t(sizeof(T)));
      delete[] data;
    }
  }

  int32_t size() const { return len; }
  int32_t capacity() const { return capw >> 4; }
  // REF as a signed 4-bit number; nonzero marks a view.
  int ref() const {
    int r = capw & 0xF;
    return r >= 8 ? r - 16 : r;
  }
  bool is_view() const { return ref() != 0; }
  bool empty() const { return len == 0; }

  T& operator[](int32_t i) { return data[i]; }
  const T& operator[](int32_t i) const { return data[i]; }
  T* begin() { return data ? data + 1 : nullptr; }
  T* end() { return data ? data + 1 + len : nullptr; }
  const T* begin() const { return data ? data + 1 : nullptr; }
  const T* end() const { return data ? data + 1 + len : nullptr; }

  // Storage for max(length, limit) elements, all zeroed (element 0 too).
  // Expects a header without storage: nothing is freed.
  void create(int32_t length, int32_t limit) {
    int32_t cap = std::max(length, limit);
    if (cap > max_capacity) container_size_error(Derived::texts.create, cap, max_capacity);
    if (cap > 0) {
      T* p = new T[static_cast<size_t>(cap) + 1]();
      thread = container_account(thread, Derived::texts.create,
                                 static_cast<int64_t>(cap + 1) * int64_t(sizeof(T)));
      data = p;
    } else {
      data = nullptr;
    }
    len = length;
    capw = std::max(cap, 0) << 4;
  }

  // Sets the length; grows to exactly max(length, limit) when the storage is
  // smaller, never shrinks. A view refuses, even within its capacity.
  void resize(int32_t length, int32_t limit) {
    if (ref() != 0)
      container_resize_view_error(this, name, length, limit, len, capacity(), data, ref(),
                                  Derived::texts.illegal_resize);
    limit = std::max(length, limit);
    if (limit > max_capacity) container_size_error(Derived::texts.resize, limit, max_capacity);
    int32_t cap = capacity();
    if (cap == 0) {
      create(length, limit);
      return;
    }
    if (cap < limit) {
      T* p = new T[static_cast<size_t>(limit) + 1];
      std::copy(data, data + cap + 1, p);
      std::fill(p + cap + 1, p + limit + 1, T());
      delete[] data;
      data = p;
      thread = container_account(thread, Derived::texts.resize,
                                 static_cast<int64_t>(limit - cap) * int64_t(sizeof(T)));
      capw = (limit << 4) | (capw & 0xF);
    }
    len = length;
  }

  void release() {
    if (ref() != 0) container_trap(Derived::texts.illegal_release);
    if (capacity() > 0) {
      container_account(thread, Derived::texts.release,
                        -static_cast<int64_t>(capacity() + 1) * int64_t(sizeof(T)));
      delete[] data;
    }
    data = nullptr;
    len = 0;
    capw &= 0xF;
  }

  void set_thread_index(int slot) { thread = static_cast<int16_t>(slot); }

  // Copy of x's contents; grows to at least x's capacity when too small. A
  // view whose capacity suffices is written through.
  Derived& assign(const Derived& x) {
    if (static_cast<const void*>(&x) == static_cast<const void*>(this)) return self();
    if (capacity() < x.len) resize(x.len, x.capacity());
    if (x.len > 0) std::copy(x.data + 1, x.data + 1 + x.len, data + 1);
    len = x.len;
    return self();
  }

  // Takes over x's storage and REF; x is left empty. Names and thread
  // indices stay where they are.
  Derived& move_assign(Derived& x) {
    if (static_cast<void*>(&x) == static_cast<void*>(this)) return self();
    if (capacity() > 0) release();
    data = x.data;
    len = x.len;
    capw = x.capw;
    x.data = nullptr;
    x.len = 0;
    x.capw = 0;
    return self();
  }

  // Appends; a full vector first grows to capacity * (d + 1) / d + a.
  // Returns the new length, the new element's index.
  int32_t push(T value) {
    if (len >= capacity()) {
      resize(len + 1, container_grown_capacity(capacity(), GrowthDivisor, GrowthAddend,
                                               max_capacity, Derived::texts.resize));
      data[len] = value;
    } else {
      data[++len] = value;
    }
    return len;
  }

  void print_header(FILE* file, const char* name_text, const char* suffix) const {
    container_print_header(file, name_text, len, capacity(), data, ref(), suffix);
  }

  // A view over foreign storage: `first` is the first element shown. Views
  // refuse resize and release; call clear_view before the view is destroyed.
  void set_view(T* first, int32_t count) {
    // One element before `first`, so that index 1 reaches it; formed on the
    // address because it lies outside the foreign array.
    data = reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(first) - sizeof(T));
    len = count;
    capw = (count << 4) | 1;
  }
  void clear_view() {
    data = nullptr;
    len = 0;
    capw = 0;
  }

 protected:
  Derived& self() { return static_cast<Derived&>(*this); }
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};
