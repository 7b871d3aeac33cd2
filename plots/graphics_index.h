// GraphicsIndex: the table of contents of a stored graphics file. The
// header (version texts, plot, mode and stage counts, byte order), then per
// group its offset, header values and the plot records it holds, each with
// the offset of its four display lists. Building the index reads the whole
// file once and checks every count against what the file still holds, so a
// damaged file ends the index or is refused; it is never read past its end.
//
// One thread at a time; the stream belongs to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/bstring.h"

class BFile;

struct GraphicsRecord {
  int32_t number = 0;  // the plot's number in the file (1 .. plot count)
  int32_t mode_map = 0;
  int32_t mode = 0;
  int32_t value = 0;
  int32_t kind = 0;  // first word of the record's words (0 without words)
  BString title;
  int64_t lists_at = 0;  // where its four display lists start
};

struct GraphicsGroup {
  int64_t offset = 0;  // of the group header
  int32_t nodes = 0, cells = 0, step = 0, elapsed = 0, stage = 0, grid = 0;
  double rms_error = 0, time = 0;
  std::vector<GraphicsRecord> records;
  BString label;
  bool has_plot(int32_t plot) const;
};

class GraphicsIndex {
 public:
  // The version digit of an extension: its fourth character less '0'
  // (".pg8" gives 8); -1 when it has none.
  static int extension_version(const char* extension);

  // Reads the header from offset 0 of an open stream, setting the stream's
  // byte-swap flag when the file was written in the other byte order (the
  // first length word above 255). Raises the parse errors of a file that is
  // empty or of another version; program_version is the program's major
  // version.
  void read_header(BFile& in, int extension_digit, int program_version);

  // One group at the stream's position. False at the end of the groups: a
  // node count below 1, a nonzero closing word, or a group cut short. A
  // group announcing more plots than the header, a plot number outside the
  // header's range or a display list that does not belong to its record
  // raises "CORRUPTED PLOTFILE". The display lists are skipped.
  bool read_group(BFile& in, GraphicsGroup& group);

  // The header, then every group; each group is labelled and handed to
  // progress (may be empty), which returns false to end the index there.
  // The number of groups.
  int build(BFile& in, int extension_digit, int program_version,
            const std::function<bool(const GraphicsGroup&)>& progress = {});

  // Group k (1-based; k in 1..group_count()).
  const GraphicsGroup& group(int k) const { return groups[static_cast<size_t>(k - 1)]; }
  int group_count() const { return static_cast<int>(groups.size()); }

  // The group's label: "stage: time" for a staged time-dependent file, the
  // time, "Stage n", or the group number k.
  BString label_for(const GraphicsGroup& g, int k) const;

  // The first group from start (clamped to 1..n) in direction (+1 or -1)
  // that holds plot; current when none does.
  int find_group(int32_t plot, int start, int direction, int current) const;

  BString version_text;
  BString header_text;
  int32_t plot_count = 0;
  int32_t mode_count = 0;
  int32_t stage_count = 0;
  bool time_dependent = false;
  bool staged = false;
  bool swapped = false;
  std::vector<GraphicsGroup> groups;

 private:
  bool skip_list(BFile& in, int64_t id);
};
