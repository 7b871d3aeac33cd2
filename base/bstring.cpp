/*
 * Manages the heap storage behind BString: allocation, growth, release, copying and ownership
 * transfer. Lengths are clamped before storage is sized, so text, terminator and the 16-bit fields
 * always agree. Growth goes through resize_storage, which carries the old bytes over, while the
 * assign functions overwrite the text and set the final length last. Storage and a nonzero limit
 * go together, and release and move_from rely on that pairing.
 */
#include "base/bstring.h"

#include <cstring>

#include "base/log.h"

namespace {

constexpr int kMaxStorage = BString::kMaxLength + 1;  // 65520 bytes

int clamp_length(long n) {
  if (n < 0) return 0;
  return n > BString::kMaxLength ? BString::kMaxLength : static_cast<int>(n);
}

// The smallest multiple of 16 strictly greater than n, at most 65520.
int storage_for(int n) {
  // Leaves room for the terminator: 15 gives 31 / 16 * 16 = 16 bytes, 16 gives 32, and 65519 gives
  // exactly 65520.
  int storage = (clamp_length(n) + 16) / 16 * 16;
  return storage > kMaxStorage ? kMaxStorage : storage;
}

}  // namespace

BString::BString(int length, int limit) { allocate(length, limit); }

BString::BString(const char* text) {
  allocate(text != nullptr ? clamp_length(static_cast<long>(strlen(text))) : 0, 0);
  assign_cstr(text);
}

BString::BString(const BString& other) {
  // Passing the limit gives the copy the source's capacity, not just its length; a source without
  // storage still yields 16 bytes.
  allocate(other.length_, other.limit_);
  assign(other);
}

void BString::allocate(int length, int limit) {
  release();
  int n = clamp_length(length > limit ? length : limit);
  int storage = storage_for(n);
  text_ = new char[storage]();
  limit_ = static_cast<uint16_t>(storage - 1);
  length_ = static_cast<uint16_t>(clamp_length(length));
  text_[length_] = 0;
}

BString& BString::resize_storage(int length, int want) {
  length = clamp_length(length);
  want = clamp_length(want > length ? want : length);
  if (text_ == nullptr || limit_ <= want) {
    // At the largest storage the text can only be cut, not grown.
    if (!(text_ != nullptr && limit_ == kMaxLength)) {
      int storage = storage_for(want);
      char* fresh = new char[storage]();
      // Copies the whole old storage, not just length_ bytes. It fits because want is at least
      // limit_ here and the new storage is strictly larger than want.
      if (text_ != nullptr) memcpy(fresh, text_, static_cast<size_t>(limit_) + 1);
      delete[] text_;
      text_ = fresh;
      limit_ = static_cast<uint16_t>(storage - 1);
    }
  }
  length_ = static_cast<uint16_t>(length);
  text_[length_] = 0;
  return *this;
}

void BString::ensure_limit(int want) {
  if (text_ == nullptr || limit_ < want) resize(length_, want);
}

void BString::release() noexcept {
  if (text_ != nullptr) {
    delete[] text_;
  } else if (limit_ != 0) {
    write_log("BAD RELEASE BString(%p) LIMIT=%d ACCESS=%p\n", static_cast<void*>(this), limit_,
              static_cast<void*>(text_));
  }
  text_ = nullptr;
  length_ = 0;
  limit_ = 0;
}

void BString::assign(const BString& other) {
  if (this == &other) return;
  int n = other.length_;
  if (text_ == nullptr || limit_ <= n) resize(n, n);
  if (n > 0) memcpy(text_, other.text_, static_cast<size_t>(n));
  text_[n] = 0;
  length_ = static_cast<uint16_t>(n);
}

void BString::assign_cstr(const char* text) {
  if (text == nullptr) {
    length_ = 0;
    if (text_ != nullptr) text_[0] = 0;
    return;
  }
  int n = clamp_length(static_cast<long>(strlen(text)));
  // Must come before any resize, which could free the bytes text points to; memmove is needed
  // because the ranges can overlap.
  if (text_ != nullptr && text >= text_ && text <= text_ + limit_) {
    // Part of our own storage: move it down in place.
    memmove(text_, text, static_cast<size_t>(n));
  } else {
    if (text_ == nullptr || limit_ <= n) resize(0, n);
    memcpy(text_, text, static_cast<size_t>(n));
  }
  text_[n] = 0;
  length_ = static_cast<uint16_t>(n);
}

void BString::move_from(BString& other) {
  if (this == &other) return;
  if (limit_ != 0) release();
  length_ = other.length_;
  limit_ = other.limit_;
  text_ = other.text_;
  other.length_ = 0;
  other.limit_ = 0;
  other.text_ = nullptr;
}
