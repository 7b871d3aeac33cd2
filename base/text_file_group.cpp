#include "base/text_file_group.h"

#include <memory>

#include "base/rt_exception.h"
#include "base/trace.h"

TextFileGroup::TextFileGroup() = default;

TextFileGroup::~TextFileGroup() {
  try {
    destruct();
  } catch (const RTException& e) {
    e.report(nullptr, "TextFileGroup::~TextFileGroup");
  }
}

void TextFileGroup::destruct() {
  KX_TRACE("TextFileGroup::destruct");
  for (int i = count_; i >= 1; --i) {
    delete files_[i];
    files_[i] = nullptr;
  }
  count_ = 0;
  includes_ = 0;
  // No file is left to read or return to.
  depth_ = 0;
  current_index_ = 0;
  current_file_ = nullptr;
}

bool TextFileGroup::is_being_read(int slot) const {
  if (depth_ < 1) return false;
  if (slot == current_index_) return true;
  for (int d = 1; d < depth_; ++d)
    if (return_stack_[d] == slot) return true;
  return false;
}

void TextFileGroup::enter(int slot) {
  if (depth_ >= 1) ++includes_;
  return_stack_[depth_] = current_index_;
  ++depth_;
  current_index_ = slot;
  current_file_ = files_[slot];
}

bool TextFileGroup::nest_file(const BString& name, const BStringVector* lines) {
  KX_TRACE("TextFileGroup::nest_file");
  refusal_ = kNone;
  int found = 0;
  for (int i = 1; i <= count_; ++i)
    if (files_[i]->name().compare(name) == 0) found = i;
  // The fixed arrays hold 100 levels and 100 files; a file that is being
  // read would include itself again without end.
  if (found != 0 && is_being_read(found)) {
    refusal_ = kCycle;
    return false;
  }
  if (depth_ >= kMaxDepth) {
    refusal_ = kTooDeep;
    return false;
  }
  if (depth_ >= 1 && includes_ >= kMaxIncludes) {
    refusal_ = kTooManyFiles;
    return false;
  }
  if (found != 0) {
    enter(found);
    files_[found]->rewind();
    return true;
  }
  if (count_ >= kMaxFiles) {
    refusal_ = kTooManyFiles;
    return false;
  }
  auto file = std::make_unique<TextFile>();
  bool ok;
  if (lines) {
    ok = file->load_lines(name, *lines);
    // Positioned on its first line, like a text read from its file.
    if (ok) file->rewind();
  } else {
    ok = file->read(name, TextFile::kScriptLineLimit);
  }
  if (!ok) {
    refusal_ = kMissing;
    return false;
  }
  files_[++count_] = file.release();
  enter(count_);
  return true;
}

bool TextFileGroup::pop_file() {
  KX_TRACE("TextFileGroup::pop_file");
  if (depth_ <= 0) return false;
  --depth_;
  if (depth_ > 0) {
    current_index_ = return_stack_[depth_];
    current_file_ = files_[current_index_];
    return true;
  }
  return false;
}

void TextFileGroup::reset(FILE* listing) {
  KX_TRACE("TextFileGroup::reset");
  if (count_ < 1) UNCLE("TextFileGroup::reset of an empty group");
  // The listing is set first, so that the rewind echoes line 1 as well.
  files_[1]->set_listing(listing);
  for (int i = 1; i <= count_; ++i) files_[i]->rewind();
  depth_ = 1;
  includes_ = 0;
  current_index_ = 1;
  current_file_ = files_[1];
}

void TextFileGroup::refusal_message(BString& out, const BString& name) const {
  const char* head = "Missing Include File\n";
  switch (refusal_) {
    case kTooManyFiles:
      head = "Too Many Include Files\n";
      break;
    case kTooDeep:
      head = "Include Files Nested Too Deeply\n";
      break;
    case kCycle:
      head = "Recursive Include File\n";
      break;
    default:
      break;
  }
  out.join(head, name.c_str());
}
