/*
 * Records typed values with their target addresses in a growing array and later copies each
 * value's bytes to its target. The push functions share one append step, then write the value into
 * the new entry; the type code stored there decides how many bytes a replay copies and how a print
 * reads them. Storage changes are reported to the byte accounting, with slot 0 counted, so
 * creation, growth and release must add up to zero.
 */
#include "containers/load_vector.h"

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "containers/container_header.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr const char* kZeroStore = "LoadVector zero store!";
// Signed on purpose: the release paths multiply it by a negative count, which an unsigned size
// would turn into a huge positive number.
constexpr int64_t kEntryBytes = static_cast<int64_t>(sizeof(LoadEntry));

// What UNCLE writes (the log line and the thread's debug file), without the
// throw: a destructor reports a corrupt slot 0 this way and goes on.
void report_uncle(const char* message) {
  write_log("UNCLE: %s\n", message);
  ThreadContext* context = current_thread_context(-1);
  if (context != nullptr && context->debug_file != nullptr) {
    std::fprintf(context->debug_file, "UNCLE: %s\n", message);
    std::fflush(context->debug_file);
  }
}
}  // namespace

LoadVector::~LoadVector() {
  if (capacity() > 0) {
    if (data != nullptr && data[0].target != nullptr) report_uncle(kZeroStore);
    container_account(thread, "LoadVector::release", -(capacity() + 1) * kEntryBytes);
    delete[] data;
  }
}

void LoadVector::Create(int32_t length, int32_t limit) {
  int32_t cap = std::max(length, limit);
  if (cap > 0) {
    // Allocating before accounting means that a throwing new leaves both the byte count and this
    // list unchanged.
    LoadEntry* p = new LoadEntry[static_cast<size_t>(cap) + 1]();
    thread = container_account(-1, "LoadVector::Create", (cap + 1) * kEntryBytes);
    data = p;
  } else {
    thread = container_account(-1, "LoadVector::Create", 0);
    data = nullptr;
    cap = 0;
  }
  len = length;
  capw = (cap << 4) | (capw & 0xF);
}

void LoadVector::Resize(int32_t length, int32_t limit) {
  limit = std::max(length, limit);
  int32_t cap = capacity();
  if (cap == 0) {
    Create(length, limit);
    return;
  }
  if (cap < limit) {
    LoadEntry* p = new LoadEntry[static_cast<size_t>(limit) + 1]();
    // Slot 0 is copied along with the entries, so a target wrongly stored there is still found at
    // release.
    std::copy(data, data + cap + 1, p);
    delete[] data;
    data = p;
    // Only the added entries are counted, since slot 0 was counted at creation: capacity 8 counts
    // 9, growth to 17 adds 9, and release takes back 18.
    thread = container_account(thread, "LoadVector::Resize", (limit - cap) * kEntryBytes);
    capw = (limit << 4) | (capw & 0xF);
  }
  len = length;
}

void LoadVector::release() {
  if (capacity() > 0) {
    // The check precedes the accounting and the delete, so when UNCLE throws, the list is still
    // whole.
    if (data != nullptr && data[0].target != nullptr) UNCLE(kZeroStore);
    container_account(thread, "LoadVector::release", -(capacity() + 1) * kEntryBytes);
    delete[] data;
  }
  data = nullptr;
  len = 0;
  capw &= 0xF;
}

LoadVector& LoadVector::assign(const LoadVector& other) {
  if (&other == this) return *this;
  // Capacity is compared with the other list's length, so storage that is already large enough is
  // reused; the length is then set below. Slot 0 is not copied.
  if (capacity() < other.len) Resize(other.len, other.capacity());
  if (other.len > 0) std::copy(other.data + 1, other.data + 1 + other.len, data + 1);
  len = other.len;
  return *this;
}

int32_t LoadVector::push_entry(void* target, int32_t type) {
  if (len >= capacity())
    Resize(len, capacity() * (growth_divisor + 1) / growth_divisor + growth_addend);
  ++len;
  data[len].target = target;
  data[len].type = type;
  return len;
}

int32_t LoadVector::push_byte(void* target, int32_t value) {
  int32_t n = push_entry(target, 0);
  data[n].value[0] = static_cast<unsigned char>(value);
  return n;
}

int32_t LoadVector::push_short(void* target, int32_t value) {
  int32_t n = push_entry(target, 1);
  // Narrowing first makes the copied bytes the low 16 bits whatever the machine's byte order;
  // 70000 is stored as 4464.
  uint16_t v = static_cast<uint16_t>(value);
  std::memcpy(data[n].value, &v, sizeof v);
  return n;
}

int32_t LoadVector::push_int(void* target, int32_t value) {
  int32_t n = push_entry(target, 2);
  std::memcpy(data[n].value, &value, sizeof value);
  return n;
}

int32_t LoadVector::push_flag(void* target, int32_t value) {
  int32_t n = push_entry(target, 3);
  data[n].value[0] = static_cast<unsigned char>(value);
  return n;
}

int32_t LoadVector::push_double(void* target, double value) {
  int32_t n = push_entry(target, 4);
  std::memcpy(data[n].value, &value, sizeof value);
  return n;
}

void LoadVector::apply() const {
  for (int32_t i = 1; i <= len; ++i) {
    const LoadEntry& e = data[i];
    // The copied width must match what the push function for that type wrote, because the
    // remaining value bytes may be left over from an earlier use of the entry. Using memcpy also
    // puts no alignment demand on the target.
    switch (e.type) {
      case 0:
      case 3:
        std::memcpy(e.target, e.value, 1);
        break;
      case 1:
        std::memcpy(e.target, e.value, 2);
        break;
      case 2:
        std::memcpy(e.target, e.value, 4);
        break;
      case 4:
        std::memcpy(e.target, e.value, 8);
        break;
      default:
        break;
    }
  }
}

void LoadVector::print(FILE* file, const char* caption) const {
  std::fprintf(file, "\n        %s\n", caption ? caption : "");
  for (int32_t i = 1; i <= len; ++i) {
    const LoadEntry& e = data[i];
    std::fprintf(file, "%5u | %8p ", static_cast<unsigned>(i), e.target);
    switch (e.type) {
      case 0:
      case 3:
        std::fprintf(file, "%8d ", static_cast<int>(e.value[0]));
        break;
      case 1: {
        // Read back unsigned, so a pushed -1 prints as 65535; bytes and flags likewise print as 0
        // to 255.
        uint16_t v;
        std::memcpy(&v, e.value, sizeof v);
        std::fprintf(file, "%8d ", static_cast<int>(v));
        break;
      }
      case 2: {
        int32_t v;
        std::memcpy(&v, e.value, sizeof v);
        std::fprintf(file, "%8d ", v);
        break;
      }
      case 4: {
        double v;
        std::memcpy(&v, e.value, sizeof v);
        std::fprintf(file, "%8g ", v);
        break;
      }
      default:
        break;
    }
    std::fputc('\n', file);
  }
}
