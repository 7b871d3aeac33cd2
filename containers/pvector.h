// PVector: a growable, 1-based list of untyped object pointers. It never
// owns or frees the objects it points to. A lighter family than the
// integer vectors: no trace, no byte accounting, no view checks; its one
// check guards slot 0, which must stay null for the vector's whole life.
// An absent pointer is reported as -1.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/container_header.h"

class PVector {
 public:
  void** data = nullptr;
  int32_t len = 0;
  int32_t capw = 0;  // capacity << 4 with the flags, carried unchanged
  const char* name = nullptr;
  int16_t thread = -1;

  PVector() = default;
  explicit PVector(int32_t length) { create(length, length); }
  PVector(int32_t length, int32_t limit) { create(length, limit); }
  explicit PVector(const char* name_text) : name(name_text) {}
  PVector(int32_t length, const char* name_text) : name(name_text) { create(length, length); }
  explicit PVector(ThreadIndex t) : thread(t.slot) {}
  PVector(const char* name_text, ThreadIndex t) : name(name_text), thread(t.slot) {}
  PVector(int32_t length, ThreadIndex t) : thread(t.slot) { create(length, length); }
  // As in every family, this form takes no separate limit.
  PVector(int32_t length, int32_t /*limit*/, const char* name_text, ThreadIndex t)
      : name(name_text), thread(t.slot) {
    create(length, length);
  }
  PVector(const PVector&) = delete;
  PVector& operator=(const PVector&) = delete;
  PVector(PVector&& x) noexcept;
  // Frees the slots; a pointer stored in slot 0 is reported, not thrown,
  // and the slots are then left alone.
  ~PVector();

  int32_t size() const { return len; }
  int32_t capacity() const { return capw >> 4; }
  void*& operator[](int32_t i) { return data[i]; }
  void* operator[](int32_t i) const { return data[i]; }

  // A fresh array of max(length, limit) + 1 null slots.
  void create(int32_t length, int32_t limit);
  void resize(int32_t length, int32_t limit);
  // UNCLE "PVector zero store!" when slot 0 holds a pointer; nothing freed.
  void release();
  void fill(void* p);
  PVector& assign(const PVector& x);
  int32_t push(void* p);
  // Null: 0. The index of p, or the first null slot takes it, or appended.
  int32_t push_unique(void* p);
  // Empty: null. The slot keeps its pointer.
  void* pop();
  int32_t find(const void* p) const;
  // Removes the first slot equal to p (the old last slot becomes null);
  // returns the index p had, -1 when absent.
  int32_t remove_value(const void* p);
  // Returns the new length; -1 (and no change) outside 1..n.
  int32_t remove_at(int32_t index);
  void print_table(FILE* file, const char* caption, int per_row) const;
  void print_labelled(FILE* file, const char* label, int per_row) const;
};
