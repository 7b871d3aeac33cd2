#include "containers/nested_vector.h"

#include "base/bstring_vector.h"
#include "base/thread_context.h"

void nested_release_account(int16_t recorded_slot, int64_t bytes) {
  ThreadContext* context = thread_context_for(recorded_slot);
  if (context != nullptr) context->allocated_bytes -= bytes;
}

const char* nested_name_text(const BStringVector& names, int32_t i) {
  if (i < 1 || i > names.length()) return "";
  return names[i].c_str();
}
