// Stream form of display lists (graphics files) and the text dumps.
#include "base/bfile.h"
#include "base/rt_exception.h"
#include "drawing/draw_list.h"

#include <algorithm>

namespace {
constexpr uint32_t kStartWord = DLstartplot | (1u << 16);
}  // namespace

void DrawList::write_list(DrawList* list, BFile& stream, int32_t id) {
  stream.write_int(static_cast<int32_t>(kStartWord));
  stream.write_int(id);
  if (list != nullptr && list->display_first != nullptr) {
    list->start_read();
    for (;;) {
      uint32_t count;
      uint32_t op = list->get_op(count);
      if (op == DLend) break;
      if (op > DLglVertIndexedLines) Exec_Error("Illegal Drawlist OP");
      // A damaged count would write up to 4 G words of zeros.
      if (!list->holds(count)) TRAP("Bad Drawlist");
      if (count < 0xFFFF) {
        stream.write_int(static_cast<int32_t>(op | (count << 16)));
      } else {
        stream.write_int(static_cast<int32_t>(op | 0xFFFF0000u));
        stream.write_int(static_cast<int32_t>(count));
      }
      for (uint32_t i = 0; i < count; ++i) stream.write_int(static_cast<int32_t>(list->get_word()));
    }
  }
  stream.write_int(0);
}

void DrawList::read_list(DrawList* list, BFile& stream, int32_t expected_id) {
  uint32_t head = static_cast<uint32_t>(stream.read_int());
  if ((head & 0xFFFF) != DLstartplot) TRAP("Bad View Header : Op not DLstartplot");
  int32_t id = stream.read_int();
  if (id != expected_id) TRAP("Bad View Header : u != xid");
  if (list == nullptr) TRAP("Bad Drawlist");
  for (;;) {
    uint32_t d = static_cast<uint32_t>(stream.read_int());
    uint32_t op = d & 0xFFFF;
    uint32_t count = d >> 16;
    if (count == 0xFFFF) count = static_cast<uint32_t>(stream.read_int());
    // A damaged file can announce up to 4 G words; past the end the stream
    // reads zeros, so a count beyond what is left can only be damage.
    if (count > 0) {
      int64_t left = (stream.file_size() - stream.tell()) / 4;
      if (left < 0) left = 0;
      if (static_cast<int64_t>(count) > left) TRAP("Bad Drawlist");
    }
    list->put_header(op, count);
    for (uint32_t i = 0; i < count; ++i) list->put_word(static_cast<uint32_t>(stream.read_int()));
    if (op == DLend) break;
  }
}

void DrawList::outline(DrawList* list, FILE* file, const char* name) {
  std::fprintf(file, "DrawList::outline %s(%p)\n", name ? name : "", static_cast<void*>(list));
  if (list == nullptr) return;
  std::fprintf(file, "LOAD LIST (%d Buffers) uflag=%x:\n", list->load_count, list->map_flags);
  for (DrawBlock* b = list->load_first; b; b = b->next)
    std::fprintf(file, "  LBLOCK(%p) Prior=%p Next=%p windex=%d rindex=%d\n", static_cast<void*>(b),
                 static_cast<void*>(b->prior), static_cast<void*>(b->next), b->count,
                 b->read_index);
  std::fprintf(file, "DISPLAY LIST (%d Buffers):\n", list->display_count);
  for (DrawBlock* b = list->display_first; b; b = b->next)
    std::fprintf(file, "  DBLOCK(%p) Prior=%p Next=%p windex=%d rindex=%d\n", static_cast<void*>(b),
                 static_cast<void*>(b->prior), static_cast<void*>(b->next), b->count,
                 b->read_index);
}

void DrawList::write(DrawList* list, FILE* file, const char* name) {
  outline(list, file, name);
  if (list != nullptr && list->display_first != nullptr) {
    list->start_read();
    // Words not yet read: a damaged count never prints more than the list
    // holds (reading past the end would give zeros without end).
    int64_t left = list->display_words();
    for (;;) {
      if (left <= 0) break;
      // The header as get_op reads it, counting the words it takes.
      const uint32_t head = list->get_word();
      --left;
      const uint32_t op = head & 0xFFFF;
      uint32_t count = head >> 16;
      if (count == 0xFFFF) {
        count = left > 0 ? list->get_word() : 0;
        --left;
      }
      if (op == DLend) break;
      const uint32_t shown = static_cast<uint32_t>(std::min<int64_t>(count, std::max<int64_t>(left, 0)));
      left -= shown;
      if (op >= DLlast) {
        // Its payload is skipped whole: read as headers, its words would
        // send the dump out of step.
        std::fprintf(file, "Illegal Drawlist OP %u\n", op);
        list->skip(shown);
        continue;
      }
      std::fprintf(file, "%u %s(%u) ", op, dl_op_name(op), count);
      for (uint32_t i = 0; i < shown; ++i) std::fprintf(file, "%x ", list->get_word());
      std::fprintf(file, "\n");
    }
    std::fprintf(file, "%s\n", "DLend");
  }
  std::fprintf(file, "End Drawlist\n");
}
