// DComplexVector2: the nested vector of DComplexVector inner vectors.
//
// The outer vector owns its slot array (slots 0..capacity, slot 0 never an
// element) and every inner vector owns its storage; inner vectors are never
// views. Outer growth moves the inner headers to the new array without
// copying their elements, and lowering the length keeps the inner vectors
// beyond it intact. Real scalars given to fill, twosum and the constant
// operations are used as (value, 0). Used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/dcomplex_vector.h"

class BStringVector;
class ServiceThreadVector;

class DComplexVector2 {
 public:
  DComplexVector* data = nullptr;
  int32_t len = 0;
  int32_t capacity = 0;  // plain number, no flag bits
  const char* name = nullptr;
  int16_t thread = -1;

  DComplexVector2() = default;
  explicit DComplexVector2(const char* name_text) : name(name_text) {}
  ~DComplexVector2() { Release(true); }
  DComplexVector2(const DComplexVector2&) = delete;
  DComplexVector2& operator=(const DComplexVector2&) = delete;

  DComplexVector& operator[](int32_t i) { return data[i]; }
  const DComplexVector& operator[](int32_t i) const { return data[i]; }

  // ---- storage ----
  // An empty slot array of max(n, lim) slots; expects an empty vector.
  void Create(int32_t n, int32_t lim);
  // Create(X's length, X's capacity), then each inner vector created with
  // X[i]'s length and capacity.
  void create_like(const DComplexVector2& X);
  // Sets the length, growing the slot array to max(n, lim) when smaller.
  void Resize(int32_t n, int32_t lim);
  // Resize to X's shape, inner vectors named after this one and sized like
  // X's where their length differs or X's capacity is larger.
  void resize_like(const DComplexVector2& X);
  // Resize(n, 0); every inner vector named after this one and of length m.
  void resize_each(int32_t n, int32_t m);
  // Frees the slot array (and with release_inner first the inner storage;
  // the same bytes are freed either way).
  void Release(bool release_inner);
  // Copies X's inner vectors 1..X.length; inner vectors beyond stay.
  DComplexVector2& assign(const DComplexVector2& X);
  // Raises the length by one (growth capacity*5/4 + 8); the slot keeps what
  // it held. Returns the new length.
  int32_t push_new();
  // Appends a copy of v; returns the new length.
  int32_t push(const DComplexVector& v);

  // ---- filling ----
  // Every inner vector filled with (v, 0); returns v.
  double fill(double v);
  // Inner lengths 1..capacity set to 0; storage stays.
  void clear_each();
  // this[i] = B[i] + a*A[i], resized to (A.length, min(A.cap, B.cap)).
  void twosum(const DComplexVector2& A, const DComplexVector2& B, double a);
  // this[i] = a*A[i] + b*B[i].
  void twosum_ab(const DComplexVector2& A, const DComplexVector2& B, double a, double b);

  // ---- serial element-wise, over the outer length ----
  DComplexVector2& negate_serial();
  DComplexVector2& add_serial(const DComplexVector2& X);
  DComplexVector2& sub_serial(const DComplexVector2& X);
  DComplexVector2& mul_serial(const DComplexVector2& X);
  DComplexVector2& div_serial(const DComplexVector2& X);
  DComplexVector2& addc_serial(double c);
  DComplexVector2& subc_serial(double c);
  DComplexVector2& mulc_serial(double c);
  DComplexVector2& divc_serial(double c);
  DComplexVector2& sum_serial(const DComplexVector2& X, const DComplexVector2& Y);
  DComplexVector2& diff_serial(const DComplexVector2& X, const DComplexVector2& Y);
  DComplexVector2& prod_serial(const DComplexVector2& X, const DComplexVector2& Y);
  DComplexVector2& quot_serial(const DComplexVector2& X, const DComplexVector2& Y);

  // ---- threaded: each inner vector in turn through its threaded form ----
  DComplexVector2& negate(ServiceThreadVector* pool);
  DComplexVector2& copy(const DComplexVector2& X, ServiceThreadVector* pool);
  DComplexVector2& add(const DComplexVector2& X, ServiceThreadVector* pool);
  DComplexVector2& sub(const DComplexVector2& X, ServiceThreadVector* pool);
  DComplexVector2& mul(const DComplexVector2& X, ServiceThreadVector* pool);
  DComplexVector2& div(const DComplexVector2& X, ServiceThreadVector* pool);
  DComplexVector2& addc(ServiceThreadVector* pool, double c);
  DComplexVector2& subc(ServiceThreadVector* pool, double c);
  DComplexVector2& mulc(ServiceThreadVector* pool, double c);
  DComplexVector2& divc(ServiceThreadVector* pool, double c);
  DComplexVector2& sum(const DComplexVector2& X, const DComplexVector2& Y,
                       ServiceThreadVector* pool);
  DComplexVector2& diff(const DComplexVector2& X, const DComplexVector2& Y,
                        ServiceThreadVector* pool);
  DComplexVector2& prod(const DComplexVector2& X, const DComplexVector2& Y,
                        ServiceThreadVector* pool);
  DComplexVector2& quot(const DComplexVector2& X, const DComplexVector2& Y,
                        ServiceThreadVector* pool);

  // Resizes to X's shape, then, when the outer length is positive, raises
  // TRAP "DComplexVector::vsqrt" (there is no complex square root).
  DComplexVector2& vsqrt_of(const DComplexVector2& X);

  // ---- prints ----
  // "%s DComplexVector2(%d,%d,%p)%s".
  void print_header(FILE* file, const char* prefix, const char* suffix) const;
  // "%s(%d)", then each inner vector's table under "%s[%d]".
  void print_table(FILE* file, const char* name_text, int digits, int per_row) const;
  // "%s(%d)\n", then each inner vector's table under entry i of names.
  void print_table_named(FILE* file, const char* caption, const BStringVector& names, int digits,
                         int per_row) const;
  // "%s(%d)\n"; an empty inner vector prints ".", a run of dots ends with a
  // line end; the others print labelled "%s[%d]".
  void print_labelled(FILE* file, const char* name_text, int digits, int per_row) const;
  void print_labelled_named(FILE* file, const char* caption, const BStringVector& names, int digits,
                            int per_row) const;
  // "%s(%d)\n", then for each inner index the real parts across the inner
  // vectors (0 where one is shorter) under "%s[*][%d]".
  void print_columns(FILE* file, const char* name_text, int digits, int per_row) const;

 private:
  DComplexVector* new_slots(int32_t count);
};
