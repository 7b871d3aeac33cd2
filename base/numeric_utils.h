// Numeric and byte utilities: exact powers of two and ten from tables, the
// guarded integer power, linear searches in plain arrays, in-place byte order
// reversal, and the hooks of a heap debugger this build does not contain.
#pragma once

#include <cstdint>
#include <cstdio>

// 2^n for n <= 31; larger n raises UNCLE "BAD POWER OF 2".
uint32_t power_of_2(uint16_t n);
// 65536^(n div 16) * 2^(n mod 16); exact while finite.
double pow2(uint16_t n);
// 10^n from the table, split in halves above 9; 1 / pow10(-n) for n < 0.
double pow10(int16_t n);
// x^n by squaring; for n < 0 a vanishing power gives +-1e300 instead of an
// infinity.
double int_power(int n, double x);

// The first i in 0..last with values[i] == value; 0 when none or last < 0
// (so a match at 0 and no match both give 0).
int index_of_char(const char* values, char value, int last);
int index_of_short(const int16_t* values, int16_t value, int last);
int index_of_ushort(const uint16_t* values, uint16_t value, int last);
int index_of_int(const int32_t* values, int32_t value, int last);

// Reverses the first n bytes of buffer in place.
void reverse_bytes(void* buffer, uint16_t n);
// Reverses the byte order of each of count 4-byte words.
void swap_bytes4(void* data, uint16_t count);
// Swaps the two bytes of each of count 2-byte words.
void swap_bytes2(void* data, uint16_t count);

// Heap-debugger hooks (no heap debugger in this build). gHeapDump writes the
// calling thread's call chain (depth 10) to the log file; heap_check always
// reports a sound heap. Main thread only.
void gHeapDump(FILE* file, const char* title, bool detailed);
bool heap_check(FILE* file, const char* title);
