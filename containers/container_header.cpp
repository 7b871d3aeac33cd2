/*
 * Out-of-line half of the vector protocol: the templates in the header call these plain functions
 * for byte accounting, logging and failure messages. Create, resize and release each hand over a
 * byte delta, while the failure functions put their message together and end in TRAP or a raise.
 * The reporting function writes its text and returns instead, which is what lets a destructor use
 * it.
 */
#include "containers/container_header.h"

#include <cstdio>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/text_loc.h"
#include "base/thread_context.h"

int16_t container_account(int16_t expected_slot, const char* text, int64_t delta) {
  ThreadContext* context = trace_enter(expected_slot, text);
  // Deltas count element 0 too: ten doubles add 88 bytes on create and -88 on release.
  context->allocated_bytes += delta;
  return static_cast<int16_t>(context->index);
}

void container_trap(const char* message) {
  TRAP(message);
}

void container_size_error(const char* operation, int64_t requested, int32_t largest) {
  char text[200];
  std::snprintf(text, sizeof text, "%s: %lld elements are more than a vector holds (%d)",
                operation ? operation : "", static_cast<long long>(requested), largest);
  TRAP(text);
}

void container_resize_view_error(const void* self, const char* name, int32_t length, int32_t limit,
                                 int32_t old_length, int32_t old_capacity, const void* data,
                                 int ref, const char* message) {
  write_log("RESIZE %p %s(%d,%d) was (%d,%d,%p) REF=%d\n", self, name ? name : "(null)", length,
            limit, old_length, old_capacity, data, ref);
  TRAP(message);
}

void container_report(const char* message, bool uncle) {
  const char* kind = uncle ? "UNCLE" : "TRAP";
  write_log("%s: %s\n", kind, message);
  // The log line is already out by now, so a thread with no context or no debug file still leaves
  // a trace.
  ThreadContext* context = current_thread_context(-1);
  if (context != nullptr && context->debug_file != nullptr) {
    std::fprintf(context->debug_file, "%s: %s\n", kind, message);
    if (context->tb != nullptr) context->tb->print_chain(context->debug_file, 10);
  }
}

void container_index_error(int32_t index, int32_t size, const char* where, const char* what) {
  raise_index_error(index, size, where, what);
}

void container_length_error(int32_t first, int32_t second, const char* where) {
  raise_length_error(first, second, where);
}

void container_print_header(FILE* file, const char* name_text, int32_t length, int32_t capacity,
                            const void* data, int ref, const char* suffix) {
  // REF is signed, so a negative one takes the plain form although is_view() holds for it.
  std::fprintf(file, ref > 0 ? "%s/Ref/(%d,%d,%p)%s" : "%s(%d,%d,%p)%s", name_text ? name_text : "",
               length, capacity, data, suffix ? suffix : "");
}

void size_mismatch_error(int32_t first, int32_t second, const TextLoc& location) {
  char text[1024];
  std::snprintf(text, sizeof text, "Size Mismatch (%d : %d)", first, second);
  Parse_Error(location, text, nullptr, nullptr);
}
