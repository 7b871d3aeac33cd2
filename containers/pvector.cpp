/*
 * Implements a growable pointer list whose entries sit in slots 1..len, with slot 0 kept null as a
 * sentinel. Growth runs from push and assign through resize, which hands over to create while the
 * capacity is still 0. The destructor and release test slot 0 before freeing the array. Lookups
 * scan linearly, and the stored pointers are never dereferenced.
 */
#include "containers/pvector.h"

#include <algorithm>
#include <cstring>

#include "base/rt_exception.h"
#include "containers/container_header.h"

PVector::PVector(PVector&& x) noexcept
    : data(x.data), len(x.len), capw(x.capw), name(x.name), thread(x.thread) {
  // With data null, the destructor of x returns at once, so the array is freed by its new owner
  // only.
  x.data = nullptr;
  x.len = 0;
  x.capw = 0;
}

PVector::~PVector() {
  if (data == nullptr) return;
  if (data[0] != nullptr) {
    container_report("PVector zero store!", true);
    return;
  }
  delete[] data;
}

// Storage a capacity-0 vector may still hold (create(0, 0) gives one
// slot) is freed first, so that nothing leaks.
void PVector::create(int32_t length, int32_t limit) {
  const int32_t cap = std::max(std::max(length, limit), 0);
  // One slot more than the capacity, all null, so slot 0 starts out valid: create(3, 10) allocates
  // 11 slots and sets len to 3.
  void** p = new void*[static_cast<size_t>(cap) + 1]();
  if (data != nullptr && capacity() == 0 && data[0] == nullptr) delete[] data;
  data = p;
  len = length;
  capw = (cap << 4) | (capw & 0xF);
}

void PVector::resize(int32_t length, int32_t limit) {
  const int32_t lim = std::max(length, limit);
  const int32_t cap = capacity();
  if (cap == 0) {
    create(length, lim);
    return;
  }
  if (cap < lim) {
    void** p = new void*[static_cast<size_t>(lim) + 1]();
    std::copy(data, data + cap + 1, p);
    delete[] data;
    data = p;
    capw = (lim << 4) | (capw & 0xF);
  }
  len = length;
}

void PVector::release() {
  if (data != nullptr) {
    if (data[0] != nullptr) UNCLE("PVector zero store!");
    delete[] data;
  }
  data = nullptr;
  len = 0;
  capw &= 0xF;
}

void PVector::fill(void* p) {
  for (int32_t i = 1; i <= len; ++i) data[i] = p;
}

PVector& PVector::assign(const PVector& x) {
  if (&x == this) return *this;
  if (capacity() < x.len) resize(x.len, x.capacity());
  for (int32_t i = 1; i <= x.len; ++i) data[i] = x.data[i];
  len = x.len;
  return *this;
}

int32_t PVector::push(void* p) {
  if (len >= capacity()) {
    // resize has already raised len, so data[len] is the new slot. Repeated pushes take the
    // capacity from 0 to 8, 18, then 30.
    resize(len + 1, capacity() * 5 / 4 + 8);
    data[len] = p;
  } else {
    data[++len] = p;
  }
  return len;
}

int32_t PVector::push_unique(void* p) {
  if (p == nullptr) return 0;
  // Searching before filling a gap keeps p from being stored twice: with A, null, B, pushing B
  // returns 3 and pushing C fills slot 2.
  const int32_t i = find(p);
  if (i != -1) return i;
  for (int32_t k = 1; k <= len; ++k)
    if (data[k] == nullptr) {
      data[k] = p;
      return k;
    }
  return push(p);
}

void* PVector::pop() {
  if (len <= 0) return nullptr;
  return data[len--];
}

int32_t PVector::find(const void* p) const {
  for (int32_t i = 1; i <= len; ++i)
    if (data[i] == p) return i;
  return -1;
}

int32_t PVector::remove_value(const void* p) {
  const int32_t i = find(p);
  if (i == -1) return -1;
  for (int32_t k = i; k < len; ++k) data[k] = data[k + 1];
  data[len] = nullptr;
  --len;
  return i;
}

int32_t PVector::remove_at(int32_t index) {
  if (index < 1 || index > len) return -1;
  // Unlike in remove_value, the old last slot keeps its pointer, now beyond len.
  for (int32_t k = index; k < len; ++k) data[k] = data[k + 1];
  return --len;
}

void PVector::print_table(FILE* file, const char* caption, int per_row) const {
  std::fprintf(file, "\n        %s\n", caption ? caption : "");
  for (int32_t k = 1; k <= len; k += per_row) {
    std::fprintf(file, "%5u | ", static_cast<unsigned>(k));
    // The 64-bit sum cannot overflow when k is near the int32_t maximum. With len 10 and per_row
    // 4, the rows start at 1, 5 and 9; per_row must be positive for k to advance.
    const int32_t last = std::min<int64_t>(int64_t(k) + per_row - 1, len);
    for (int32_t i = k; i <= last; ++i) std::fprintf(file, "%8p ", data[i]);
    std::fputc('\n', file);
  }
}

void PVector::print_labelled(FILE* file, const char* label, int per_row) const {
  const char* text = label ? label : "";
  const size_t n = std::strlen(text);
  if (len <= 0) {
    if (n > 0 && text[n - 1] != ']') std::fprintf(file, "%s\n", text);
    return;
  }
  std::fputs(text, file);
  for (int32_t k = 1; k <= len; k += per_row) {
    if (k > 1) std::fprintf(file, "%*s| ", static_cast<int>(n), " ");
    const int32_t last = std::min<int64_t>(int64_t(k) + per_row - 1, len);
    for (int32_t i = k; i <= last; ++i) std::fprintf(file, "%8p ", data[i]);
    std::fputc('\n', file);
  }
}
