#include "base/text_loc.h"

#include <algorithm>

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "base/text_file.h"
#include "base/trace.h"

namespace {

uint16_t clamp16(int v) {
  return static_cast<uint16_t>(std::clamp(v, 0, 65535));
}

}  // namespace

// ---- TextLoc ----

void TextLoc::clear() {
  *this = TextLoc();
}

void TextLoc::set(TextFile* f, int sl, int sc, int el, int ec) {
  file = f;
  start_line = clamp16(sl);
  start_column = clamp16(sc);
  end_line = clamp16(el);
  end_column = clamp16(ec);
}

void TextLoc::set_start(const TextLoc& other) {
  file = other.file;
  start_column = other.start_column;
  start_line = other.start_line;
}

void TextLoc::extend_to(const TextLoc& other) {
  if (other.file != file) return;
  end_column = other.end_column;
  end_line = other.end_line;
}

void TextLoc::mark_start() {
  start_column = clamp16(file->column() - file->pushback().length() - 1);
  start_line = clamp16(file->line());
}

void TextLoc::mark_end() {
  end_column = clamp16(file->column() - file->pushback().length() - 1);
  end_line = clamp16(file->line());
}

void TextLoc::text(BString& out) {
  if (!file) {
    out.resize(0, 0);
    return;
  }
  file->extract_range(out, *this);
}

// ---- TextLocVector ----

TextLocVector::~TextLocVector() {
  release();
}

void TextLocVector::create(int count, int capacity) {
  KX_TRACE("TextLocVector::create");
  if (capacity_ > 0) UNCLE("VECTOR NOT EMPTY");
  int cap = std::max(std::max(count, capacity), 0);
  items_ = new TextLoc[cap + 1]();
  count_ = std::max(count, 0);
  capacity_ = cap;
}

void TextLocVector::resize(int count, int capacity) {
  KX_TRACE("TextLocVector::resize");
  if (capacity_ <= 0) {
    create(count, capacity);
    return;
  }
  int want = std::max(count, capacity);
  if (want > capacity_) {
    TextLoc* a = new TextLoc[want + 1]();
    std::copy(items_, items_ + capacity_ + 1, a);
    delete[] items_;
    items_ = a;
    capacity_ = want;
  }
  count_ = std::max(count, 0);
}

void TextLocVector::release() {
  if (capacity_ > 0) delete[] items_;
  items_ = nullptr;
  count_ = 0;
  capacity_ = 0;
}

int TextLocVector::push(const TextLoc& loc) {
  const int n = count_ + 1;
  if (count_ >= capacity_) resize(n, capacity_ + 8);
  items_[n] = loc;
  count_ = n;
  return n;
}

void TextLocVector::report(const TextLoc& loc, FILE* out) {
  KX_TRACE("TextLocVector::report");
  if (!loc.file) {
    fprintf(out, "TextFile=%p\n", static_cast<void*>(nullptr));
    return;
  }
  fprintf(out, "TextFile=%p (L%d,C%d) to (L%d,C%d) %s\n", static_cast<void*>(loc.file),
          loc.start_line, loc.start_column, loc.end_line, loc.end_column, loc.file->name().c_str());
}
