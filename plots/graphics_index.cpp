/*
 * Scans a graphics file from front to back and records where each group's plots lie, without
 * keeping any display list data. build reads the header first, because it fixes the byte order and
 * the plot count that later checks depend on, then calls read_group until one fails, progress
 * declines or the stream ends. Damage is handled in two ways: data that runs short ends the scan
 * and keeps the groups already found, while contradictory numbers raise an error.
 */
#include "plots/graphics_index.h"

#include <cstdio>
#include <cstring>

#include "base/bfile.h"
#include "base/rt_exception.h"
#include "base/trace.h"

namespace {

constexpr uint32_t kListStart = 42;  // the display lists' start op
constexpr const char* kCorrupted = "CORRUPTED PLOTFILE";

// Bytes the stream still holds after its position.
int64_t left_in(BFile& in) {
  // A position beyond the end counts as nothing left, so the callers' size checks need not handle
  // negative values.
  const int64_t left = in.file_size() - in.tell();
  return left < 0 ? 0 : left;
}

// n 16-bit words the stream must still hold, skipped.
bool skip_words(BFile& in, int64_t n) {
  // The room is checked before the first read, so on failure the position has not moved; a count
  // of 0 succeeds and reads nothing.
  if (n * 2 > left_in(in)) return false;
  for (int64_t i = 0; i < n; ++i) in.read_short();
  return true;
}

}  // namespace

bool GraphicsGroup::has_plot(int32_t plot) const {
  for (const GraphicsRecord& r : records)
    if (r.number == plot) return true;
  return false;
}

int GraphicsIndex::extension_version(const char* extension) {
  if (!extension || std::strlen(extension) < 4) return -1;
  // The character is not checked to be a digit: ".pgx" gives 'x' - '0' = 72, which then fails the
  // comparison with the file's version tag.
  return extension[3] - '0';
}

void GraphicsIndex::read_header(BFile& in, int extension_digit, int program_version) {
  KX_TRACE("GraphicsIndex::read_header");
  in.seek(0);
  const uint16_t first = in.read_short();
  if (in.at_eof()) Parse_Error_noloc("Empty View File.", nullptr, nullptr);
  // The version text is short: a larger length was written the other way round.
  swapped = first > 255;
  // The flag must be set before the text is read again from offset 0. A length of 9 in the other
  // byte order first reads as 0x0900 = 2304, above 255, and reads as 9 once swapped.
  in.set_swap_flag(swapped ? 1 : 0);
  in.seek(0);
  in.read_bstring(version_text);
  // The version digit is the ninth character of the text; a shorter text counts as version 0.
  const int tag = version_text.length() > 8 ? version_text.c_str()[8] - '0' : 0;
  if (tag != extension_digit) {
    char text[120];
    std::snprintf(text, sizeof text, "Internal version tag (%d) does not match file extension (%d).", tag,
                  extension_digit);
    Parse_Error_noloc(text, nullptr, nullptr);
  }
  if (program_version > extension_digit)
    Parse_Error_noloc(
        "Kestrix version 8 cannot display graphic files from other versions.\nUse Kestrix version 7 to view "
        "this file.\n",
        nullptr, nullptr);
  in.read_bstring(header_text);
  plot_count = in.read_short();
  mode_count = in.read_short();
  time_dependent = in.read_short() != 0;
  stage_count = in.read_short();
  staged = stage_count > 0;
  const int extra = in.read_short();
  if (in.at_eof() || !skip_words(in, extra)) Parse_Error_noloc("Empty View File.", nullptr, nullptr);
}

bool GraphicsIndex::skip_list(BFile& in, int64_t id) {
  // The shortest list is 12 bytes: the start word, the id and the closing zero word.
  if (left_in(in) < 12) return false;
  const uint32_t head = static_cast<uint32_t>(in.read_int());
  if ((head & 0xFFFF) != kListStart) Exec_Error(kCorrupted);
  if (in.read_int() != id) Exec_Error(kCorrupted);
  for (;;) {
    if (left_in(in) < 4) return false;
    const uint32_t d = static_cast<uint32_t>(in.read_int());
    if (d == 0) return true;
    // The high half of an operation word is the number of 4-byte words that follow: 0x00030005
    // skips 12 bytes. The value 0xFFFF means that the real count is in the next word.
    uint32_t count = d >> 16;
    if (count == 0xFFFF) {
      if (left_in(in) < 4) return false;
      count = static_cast<uint32_t>(in.read_int());
    }
    // Widened before multiplying, since a count of 0x40000000 times 4 would wrap to 0 in 32 bits
    // and pass the check.
    if (static_cast<int64_t>(count) * 4 > left_in(in)) return false;
    for (uint32_t i = 0; i < count; ++i) in.read_int();
  }
}

// On false, g may be partly filled and the stream stays where reading stopped, so the caller has
// to discard the group.
bool GraphicsIndex::read_group(BFile& in, GraphicsGroup& g) {
  g = GraphicsGroup();
  g.offset = in.tell();
  // The fixed part of a group header is 40 bytes.
  if (left_in(in) < 40) return false;
  g.nodes = in.read_int();
  if (g.nodes < 1) return false;
  g.cells = in.read_int();
  g.rms_error = in.read_double();
  g.time = in.read_double();
  g.step = in.read_int();
  g.elapsed = in.read_int();
  g.stage = in.read_short();
  g.grid = in.read_short();
  const int plots = in.read_short();
  if (plots > plot_count) Exec_Error(kCorrupted);
  if (!skip_words(in, in.read_short())) return false;
  for (int i = 0; i < plots; ++i) {
    GraphicsRecord r;
    // Five 16-bit words: the number, three values and the title length.
    if (left_in(in) < 10) return false;
    r.number = in.read_short();
    if (r.number < 1 || r.number > plot_count) Exec_Error(kCorrupted);
    r.mode_map = in.read_short();
    r.mode = in.read_short();
    r.value = in.read_short();
    const int title = in.read_short();
    // The length is tested before the buffer is sized or filled; the extra byte keeps the buffer
    // non-empty for an empty title.
    if (title > left_in(in)) return false;
    std::vector<char> text(static_cast<size_t>(title) + 1, '\0');
    in.read(text.data(), title);
    r.title.append_bytes(text.data(), title);
    if (left_in(in) < 2) return false;
    const int words = in.read_short();
    if (words > 0) {
      if (left_in(in) < 2) return false;
      r.kind = in.read_short();
      if (!skip_words(in, words - 1)) return false;
    }
    r.lists_at = in.tell();
    // The list ids tie each list to its plot: plot 3 must be followed by lists 12, 13, 14 and 15.
    for (int k = 0; k < 4; ++k)
      if (!skip_list(in, 4 * static_cast<int64_t>(r.number) + k)) return false;
    g.records.push_back(std::move(r));
  }
  if (left_in(in) < 2) return false;
  return in.read_short() == 0;
}

BString GraphicsIndex::label_for(const GraphicsGroup& g, int k) const {
  BString label, number;
  if (time_dependent) {
    number.set_double_trimmed(g.time);
    // The number format leads with a sign place.
    const char* t = number.c_str();
    while (*t == ' ') ++t;
    if (staged) {
      char head[24];
      std::snprintf(head, sizeof head, "%d: ", static_cast<int>(g.stage));
      label.join(head, t, "");
    } else {
      label.assign_cstr(t);
    }
  } else if (staged) {
    char text[24];
    std::snprintf(text, sizeof text, "Stage %d", static_cast<int>(g.stage));
    label.assign_cstr(text);
  } else {
    label.set_int(k);
  }
  return label;
}

int GraphicsIndex::build(BFile& in, int extension_digit, int program_version,
                         const std::function<bool(const GraphicsGroup&)>& progress) {
  KX_TRACE("GraphicsIndex::build");
  groups.clear();
  read_header(in, extension_digit, program_version);
  for (int k = 1;; ++k) {
    GraphicsGroup g;
    if (!read_group(in, g)) break;
    g.label = label_for(g, k);
    groups.push_back(std::move(g));
    // The group is stored before progress sees it, so it stays in the index even when progress
    // ends the scan. The reference handed over is good only until the next push_back, which may
    // move the groups.
    if (progress && !progress(groups.back())) break;
    if (in.at_eof()) break;
  }
  return group_count();
}

int GraphicsIndex::find_group(int32_t plot, int start, int direction, int current) const {
  const int n = group_count();
  if (n < 1 || (direction != 1 && direction != -1)) return current;
  int s = start < 1 ? 1 : start;
  if (s > n) s = n;
  // The search runs one way without wrapping: from 3 of 5 with direction -1 it tries 3, 2 and 1.
  for (int k = s; k >= 1 && k <= n; k += direction)
    if (group(k).has_plot(plot)) return k;
  return current;
}
