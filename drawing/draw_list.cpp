/*
 * Stores drawing commands as a stream of 32-bit words in two linked chains of fixed-size blocks,
 * both owned by the list, and keeps a zoom window over a 0 to 1 range. Drawing calls append to the
 * load chain, each command being a header word with the op and payload length, then that many
 * words. swap replaces the display chain with the load chain, while merge copies the loaded words
 * onto the display chain's end. Playback starts with start_read, then takes a header with get_op
 * and the payload with the reader that matches how it was written. Reader and writer must agree on
 * the word count, or the next header is read from the wrong place.
 */
#include "drawing/draw_list.h"

#include <cstring>

#include "base/bstring.h"
#include "base/thread_context.h"

namespace {

// dl_op_name indexes this table by op value, so the order must follow the op numbering. A missing
// string would leave a null pointer at the end, while an extra one would not compile.
constexpr const char* kOpNames[DLlast + 1] = {"DLend",
                                              "DLpenwidthop",
                                              "DLpenstyleop",
                                              "DLpencolorop",
                                              "DLbrushcolorop",
                                              "DLcolorop",
                                              "DLcolorop6",
                                              "DLdot",
                                              "DLdotp",
                                              "DLmove",
                                              "DLmovep",
                                              "DLdraw",
                                              "DLdrawp",
                                              "DLline",
                                              "DLlinep",
                                              "DLrect",
                                              "DLrectp",
                                              "DLrectfill",
                                              "DLrectfillp",
                                              "DLellipse",
                                              "DLellipsep",
                                              "DLellipsefill",
                                              "DLellipsefillp",
                                              "DLarc",
                                              "DLarcp",
                                              "DLarcfill",
                                              "DLarcfillp",
                                              "DLpoly",
                                              "DLpolyp",
                                              "DLpolyfill",
                                              "DLpolyfillp",
                                              "DLflood",
                                              "DLfloodp",
                                              "DLgetimage",
                                              "DLputimage",
                                              "DLprint",
                                              "DLclipwin",
                                              "DLclipwinp",
                                              "DLunclip",
                                              "DLtxfont",
                                              "DLtxcenter",
                                              "DLtxcolor",
                                              "DLstartplot",
                                              "DLsetplotmap",
                                              "DLglBegin",
                                              "DLglEnd",
                                              "DLglLineWidth",
                                              "DLglColor4",
                                              "DLglLineList",
                                              "DLglBoundBox",
                                              "DLglColorIndexedVerts",
                                              "DLglVertIndexedCells",
                                              "DLglVertIndexedLines",
                                              "DLlast"};

// Copies the bit pattern instead of converting the number, so 1.0f is stored as 0x3F800000 and
// word_float gets back exactly the same value. memcpy avoids the undefined behaviour of reading a
// float through an integer pointer.
uint32_t float_word(float f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

float word_float(uint32_t w) {
  float f;
  std::memcpy(&f, &w, sizeof f);
  return f;
}

}  // namespace

// Any value at or beyond DLlast maps to the final table entry, so an arbitrary word read from a
// list can be passed in without indexing out of range.
const char* dl_op_name(uint32_t op) {
  return op < DLlast ? kOpNames[op] : kOpNames[DLlast];
}

// ---- ZoomBox ----

void ZoomBox::reset() {
  *this = ZoomBox{};
}

void ZoomBox::zoom_in(float x, float y) {
  center_x = x;
  center_y = y;
  factor *= 2;
  size *= 0.5f;
  origin_x = center_x - size / 2;
  origin_y = center_y - size / 2;
}

void ZoomBox::zoom_out(float x, float y) {
  // Zooming out stops once factor is down to 1. The negated test also returns for a NaN factor.
  if (!(factor > 1)) return;
  factor *= 0.5f;
  size *= 2;
  // Places a window of the new size around c and pushes it back inside 0 to 1. With size 0.5, c =
  // 0.1 gives a start of -0.15, raised to 0; c = 0.9 gives an end of 1.15, cut to 1, so the origin
  // becomes 0.5.
  auto place = [this](float c) {
    float o = c - size / 2;
    if (o < 0) o = 0;
    o += size;
    if (o > 1) o = 1;
    return o - size;
  };
  origin_x = place(x);
  origin_y = place(y);
  // The centre is recomputed from the clamped origin, because near an edge it differs from the
  // requested point: for c = 0.9 above it ends up at 0.75.
  center_x = origin_x + size / 2;
  center_y = origin_y + size / 2;
}

// The distance from origin to centre is half the window, so one step is 5% of its width: 0.025 for
// size 0.5. When less than a step is left, the window snaps to 0 instead of going negative.
void ZoomBox::pan_left() {
  float step = 0.1f * (center_x - origin_x);
  if (origin_x > step) {
    origin_x -= step;
    center_x -= step;
  } else {
    origin_x = 0;
    center_x = size / 2;
  }
}

void ZoomBox::pan_right() {
  float step = 0.1f * (center_x - origin_x);
  // The space left between the window's far edge and 1. With centre 0.74 and size 0.5 it is 0.01,
  // which shortens the normal step of 0.025 so the window ends exactly at the edge.
  float room = 1 - (center_x + size / 2);
  if (step > room) step = room;
  origin_x += step;
  center_x += step;
}

void ZoomBox::pan_down() {
  float step = 0.1f * (center_y - origin_y);
  if (origin_y > step) {
    origin_y -= step;
    center_y -= step;
  } else {
    origin_y = 0;
    center_y = size / 2;
  }
}

// Moves towards larger y, so y grows upwards here; the step is limited at 1 in the same way as in
// pan_right.
void ZoomBox::pan_up() {
  float step = 0.1f * (center_y - origin_y);
  float room = 1 - (center_y + size / 2);
  if (step > room) step = room;
  origin_y += step;
  center_y += step;
}

// ---- construction and chains ----

DrawList::DrawList() : context(current_thread_context(-1)) {
  zoom.reset();
}

DrawList::~DrawList() {
  clear();
}

// Charges the block to the context's byte count, which free_chain reduces by the same constant.
// Blocks should therefore be created and deleted only through this pair. With a null context no
// accounting is done.
DrawBlock* DrawList::new_block() {
  DrawBlock* b = new DrawBlock;
  if (context) context->allocated_bytes += DrawBlock::kAccountedBytes;
  return b;
}

// The parameters are references to the list's own members, so the chain is left empty and a second
// call does nothing. Cursors into the chain are not known here; free_display and free_load clear
// them so they don't point at deleted blocks.
void DrawList::free_chain(DrawBlock*& first, DrawBlock*& last, uint16_t& count) {
  DrawBlock* b = first;
  while (b) {
    DrawBlock* next = b->next;
    delete b;
    if (context) context->allocated_bytes -= DrawBlock::kAccountedBytes;
    b = next;
  }
  first = last = nullptr;
  count = 0;
}

void DrawList::free_display() {
  free_chain(display_first, display_last, display_count);
  read_cursor = nullptr;
}

void DrawList::free_load() {
  free_chain(load_first, load_last, load_count);
  load_cursor = nullptr;
}

void DrawList::clear() {
  free_display();
  free_load();
}

// Hands the blocks over without copying words. The old display content is freed first, even when
// the load chain is empty, in which case the display ends up empty too. The read cursor is null
// afterwards, so start_read is needed before reading.
void DrawList::swap() {
  free_display();
  display_first = load_first;
  display_last = load_last;
  display_count = load_count;
  // The blocks now belong to the display chain. Leaving these pointers set would free the blocks
  // twice, and a leftover load_cursor would let append_load walk the display chain.
  load_first = load_last = nullptr;
  load_count = 0;
  load_cursor = nullptr;
}

// Unlike swap, this keeps the existing display words and leaves the read cursor alone. The words
// are copied, so the load blocks can be freed afterwards.
void DrawList::merge() {
  if (load_first == nullptr) return;
  start_load_read();
  append_load();
  free_load();
}

// Copies from load_cursor onwards, which start_load_read sets, and advances load_index past what
// was copied. The load chain stays in place, and the cursor rests on its last block, so a later
// call picks up only the words added since.
void DrawList::append_load() {
  for (DrawBlock* b = load_cursor; b; b = b->next) {
    for (uint32_t i = b->load_index; i < b->count; ++i) put_display_word(b->words[i]);
    b->load_index = b->count;
  }
  load_cursor = load_last;
}

// Counting blocks is enough, because put_display_word creates a block only when it has a word to
// put in it. A null list counts as empty.
bool DrawList::is_empty(const DrawList* list) {
  return list == nullptr || list->display_count == 0;
}

int64_t DrawList::display_words() const {
  int64_t n = 0;
  for (DrawBlock* b = display_first; b; b = b->next) n += b->count;
  return n;
}

int64_t DrawList::load_words() const {
  int64_t n = 0;
  for (DrawBlock* b = load_first; b; b = b->next) n += b->count;
  return n;
}

// ---- appenders ----

void DrawList::put_word(uint32_t word) {
  // The first block is allocated on the first word, and another only when the last one is full.
  // Readers follow the next links, so a command may be split across two blocks at any word.
  if (load_last == nullptr) {
    load_first = load_last = new_block();
    load_count = 1;
  } else if (load_last->count >= DrawBlock::kWords) {
    DrawBlock* b = new_block();
    b->prior = load_last;
    load_last->next = b;
    load_last = b;
    ++load_count;
  }
  load_last->words[load_last->count++] = word;
}

// Same growth rule as put_word, but on the display chain; append_load uses it, so copied words
// fill the free space in the last display block first.
void DrawList::put_display_word(uint32_t word) {
  if (display_last == nullptr) {
    display_first = display_last = new_block();
    display_count = 1;
  } else if (display_last->count >= DrawBlock::kWords) {
    DrawBlock* b = new_block();
    b->prior = display_last;
    display_last->next = b;
    display_last = b;
    ++display_count;
  }
  display_last->words[display_last->count++] = word;
}

void DrawList::put_float(float value) {
  put_word(float_word(value));
}

// Packs the op into the low 16 bits and the payload length in words into the high 16. A length of
// 4 adds 0x00040000. The value 0xFFFF in the high half is reserved to say that the real length
// follows in a word of its own, so a length of 65535 already takes the long form. get_op undoes
// this.
void DrawList::put_header(uint32_t op, uint32_t count) {
  if (count < 0xFFFF) {
    put_word(op | (count << 16));
  } else {
    put_word(op | 0xFFFF0000u);
    put_word(count);
  }
}

void DrawList::put_penwidth(unsigned width) {
  put_header(DLpenwidthop, 1);
  put_word(width & 0xFFFF);
}

// The style keeps all 32 bits, so a negative value survives as its two's complement pattern,
// whereas the width and colour indexes are cut to 16 bits.
void DrawList::put_penstyle(int style) {
  put_header(DLpenstyleop, 1);
  put_word(static_cast<uint32_t>(style));
}

void DrawList::put_pencolor(unsigned index) {
  put_header(DLpencolorop, 1);
  put_word(index & 0xFFFF);
}

void DrawList::put_brushcolor(unsigned index) {
  put_header(DLbrushcolorop, 1);
  put_word(index & 0xFFFF);
}

// Both indexes share one word, pen in the high half and fill in the low half: pen 2 and fill 5
// give 0x00020005.
void DrawList::put_color(unsigned pen, unsigned fill) {
  put_header(DLcolorop, 1);
  put_word((pen << 16) | (fill & 0xFFFF));
}

void DrawList::put_move(SPoint p) {
  put_header(DLmove, 2);
  put_float(p.x);
  put_float(p.y);
}

void DrawList::put_draw(SPoint p) {
  put_header(DLdraw, 2);
  put_float(p.x);
  put_float(p.y);
}

void DrawList::put_line(SPoint a, SPoint b) {
  put_header(DLline, 4);
  put_float(a.x);
  put_float(a.y);
  put_float(b.x);
  put_float(b.y);
}

// The caller chooses the op, so any command with a payload of four floats can use this layout.
void DrawList::put_rect(float x0, float y0, float x1, float y1, uint32_t op) {
  put_header(op, 4);
  put_float(x0);
  put_float(y0);
  put_float(x1);
  put_float(y1);
}

void DrawList::put_arc(float x0, float y0, float x1, float y1, uint32_t op, float a1, float a2) {
  put_header(op, 6);
  put_float(x0);
  put_float(y0);
  put_float(x1);
  put_float(y1);
  put_float(a1);
  put_float(a2);
}

// Splits long point lists into several commands of at most kMaxPolyPoints points. The header
// counts words, not points, so 3 points give a length of 6. The vector is read from index 1, and
// an empty one writes nothing.
void DrawList::put_poly(const SPointVector& points, uint32_t op) {
  int32_t k = points.len;
  int32_t at = 1;
  while (k > 0) {
    int32_t m = k < kMaxPolyPoints ? k : kMaxPolyPoints;
    put_header(op, static_cast<uint32_t>(2 * m));
    for (int32_t i = 0; i < m; ++i) {
      put_float(points.data[at + i].x);
      put_float(points.data[at + i].y);
    }
    at += m;
    k -= m;
  }
}

void DrawList::put_flood(SPoint p, unsigned index) {
  put_header(DLflood, 3);
  put_word(index & 0xFFFF);
  put_float(p.x);
  put_float(p.y);
}

void DrawList::put_unclip() {
  put_header(DLunclip, 0);
}

// Packs the font into bits 24-31, the size into 16-23, the style into 12-14 and the angle into
// 0-11. Bit 15 tells how to read the size: when set, it is in eighths, so 10.5 is stored as 84;
// when clear, it is a whole number, so 20.7 becomes 20. Below 16 the eighths stay under 128 and
// fit the byte.
void DrawList::put_txfont(int font, int style, int angle, float size) {
  uint32_t w = (static_cast<uint32_t>(font) & 0xFF) << 24;
  if (size < 16) {
    w |= ((static_cast<uint32_t>(static_cast<int>(size * 8)) & 0xFF) << 16) | 0x8000u;
  } else {
    w |= (static_cast<uint32_t>(static_cast<int>(size)) & 0xFF) << 16;
  }
  w |= (static_cast<uint32_t>(style) & 7) << 12;
  w |= static_cast<uint32_t>(angle) & 0xFFF;
  put_header(DLtxfont, 1);
  put_word(w);
}

void DrawList::put_txcenter(float a, float v) {
  put_header(DLtxcenter, 2);
  put_float(a);
  put_float(v);
}

void DrawList::put_txcolor(unsigned index, int opaque) {
  put_header(DLtxcolor, 1);
  put_word((index & 0xFFFF) | ((opaque & 0xFF) != 0 ? 0x10000u : 0u));
}

// Null or empty text adds no command at all, and longer text is cut to kMaxText bytes.
void DrawList::put_print(const char* text) {
  if (text == nullptr) return;
  size_t len = std::strlen(text);
  if (len == 0) return;
  if (len > kMaxText) len = kMaxText;
  // Rounds up with room for at least one zero byte, which get_text needs to find the end: 3
  // characters take one word, 4 take two.
  uint32_t words = static_cast<uint32_t>((len + 4) / 4);
  put_header(DLprint, words);
  for (uint32_t i = 0; i < words; ++i) {
    uint32_t w = 0;
    for (uint32_t j = 0; j < 4; ++j) {
      size_t at = 4 * i + j;
      // The first character goes into the lowest byte by shifting, so the layout does not depend
      // on the machine's byte order. Positions past the text stay zero.
      if (at < len) w |= static_cast<uint32_t>(static_cast<unsigned char>(text[at])) << (8 * j);
    }
    if (i + 1 == words) w &= 0x00FFFFFFu;
    put_word(w);
  }
}

void DrawList::put_setplotmap(unsigned flags, float xmin, float ymin, float xrange, float yrange) {
  put_header(DLsetplotmap, 5);
  put_word(flags | 8u);
  put_float(xmin);
  put_float(ymin);
  put_float(xrange);
  put_float(yrange);
}

void DrawList::put_glbegin(unsigned primitive) {
  put_header(DLglBegin, 1);
  put_word(primitive);
}

// Writes payload only, as do the vertex, cell and pair writers below. The header has to be put
// beforehand, with a length that covers all of these words.
void DrawList::put_color4(float r, float g, float b, float a) {
  put_float(r);
  put_float(g);
  put_float(b);
  put_float(a);
}

void DrawList::put_vertices3(const SPoint3Vector& v) {
  for (int32_t i = 1; i <= v.len; ++i) {
    put_float(v.data[i].x);
    put_float(v.data[i].y);
    put_float(v.data[i].z);
  }
}

void DrawList::put_vertices4(const SPoint4Vector& v) {
  for (int32_t i = 1; i <= v.len; ++i) {
    put_float(v.data[i].x);
    put_float(v.data[i].y);
    put_float(v.data[i].z);
    put_float(v.data[i].w);
  }
}

void DrawList::put_cells3(const LPoint3Vector& v) {
  for (int32_t i = 1; i <= v.len; ++i) {
    put_word(static_cast<uint32_t>(v.data[i].x));
    put_word(static_cast<uint32_t>(v.data[i].y));
    put_word(static_cast<uint32_t>(v.data[i].z));
  }
}

void DrawList::put_pairs(const LPointVector& v) {
  for (int32_t i = 1; i <= v.len; ++i) {
    put_word(static_cast<uint32_t>(v.data[i].x));
    put_word(static_cast<uint32_t>(v.data[i].y));
  }
}

// ---- readers ----

void DrawList::start_read() {
  read_cursor = display_first;
  if (read_cursor) read_cursor->read_index = 0;
}

// Returns 0 at the end of the list, which cannot be told apart from a stored 0; holds can check
// beforehand. At the end the cursor stays on the last block, so words appended later can still be
// read.
uint32_t DrawList::get_word() {
  while (read_cursor) {
    if (read_cursor->read_index < read_cursor->count)
      return read_cursor->words[read_cursor->read_index++];
    if (read_cursor->next == nullptr) return 0;
    read_cursor = read_cursor->next;
    read_cursor->read_index = 0;
  }
  return 0;
}

float DrawList::get_float() {
  return word_float(get_word());
}

// Past the end this gives op 0 with a length of 0, which dl_op_name reports as DLend, so a
// playback loop can stop on it.
uint32_t DrawList::get_op(uint32_t& count) {
  uint32_t w = get_word();
  count = w >> 16;
  if (count == 0xFFFF) count = get_word();
  return w & 0xFFFF;
}

void DrawList::get_words4(uint32_t w[4]) {
  for (int i = 0; i < 4; ++i) w[i] = get_word();
}

void DrawList::get_rect(float r[4]) {
  for (int i = 0; i < 4; ++i) r[i] = get_float();
}

void DrawList::get_rect2(SPoint& a, SPoint& b) {
  a.x = get_float();
  a.y = get_float();
  b.x = get_float();
  b.y = get_float();
}

// The output is filled from index 1 and sized from n before any word is read. Words beyond the end
// of the list come back as 0.
void DrawList::get_floats(uint32_t n, SVector& out) {
  out.resize(static_cast<int32_t>(n), static_cast<int32_t>(n));
  for (uint32_t i = 1; i <= n; ++i) out.data[i] = get_float();
}

// Here n counts vertices, so 3n words are consumed, unlike get_points, where n is the payload
// length in words.
void DrawList::get_vertices3(uint32_t n, SPoint3Vector& out) {
  out.resize(static_cast<int32_t>(n), static_cast<int32_t>(n));
  for (uint32_t i = 1; i <= n; ++i) {
    out.data[i].x = get_float();
    out.data[i].y = get_float();
    out.data[i].z = get_float();
  }
}

void DrawList::get_vertices4(uint32_t n, SPoint4Vector& out) {
  out.resize(static_cast<int32_t>(n), static_cast<int32_t>(n));
  for (uint32_t i = 1; i <= n; ++i) {
    out.data[i].x = get_float();
    out.data[i].y = get_float();
    out.data[i].z = get_float();
    out.data[i].w = get_float();
  }
}

void DrawList::get_cells3(uint32_t n, LPoint3Vector& out) {
  out.resize(static_cast<int32_t>(n), static_cast<int32_t>(n));
  for (uint32_t i = 1; i <= n; ++i) {
    out.data[i].x = static_cast<int32_t>(get_word());
    out.data[i].y = static_cast<int32_t>(get_word());
    out.data[i].z = static_cast<int32_t>(get_word());
  }
}

void DrawList::get_pairs(uint32_t n, LPointVector& out) {
  out.resize(static_cast<int32_t>(n), static_cast<int32_t>(n));
  for (uint32_t i = 1; i <= n; ++i) {
    out.data[i].x = static_cast<int32_t>(get_word());
    out.data[i].y = static_cast<int32_t>(get_word());
  }
}

void DrawList::get_points(uint32_t n, SPointVector& out) {
  out.resize(0, static_cast<int32_t>(n));
  for (uint32_t i = 0; i + 1 < n; i += 2) {
    SPoint p;
    p.x = get_float();
    p.y = get_float();
    out.push(p);
  }
  // An odd length leaves one word without a partner. It is consumed so that the cursor reaches the
  // next header: n = 5 gives two points and drops one word.
  if (n % 2) get_word();
}

void DrawList::get_ipoints(uint32_t n, LPointVector& out) {
  out.resize(0, static_cast<int32_t>(n));
  for (uint32_t i = 0; i + 1 < n; i += 2) {
    LPoint p;
    p.x = static_cast<int32_t>(get_word());
    p.y = static_cast<int32_t>(get_word());
    out.push(p);
  }
  if (n % 2) get_word();
}

void DrawList::get_text(uint32_t n, BString& out) {
  // The text ends at its first zero byte (inside the last word for a sound
  // list); a damaged payload never yields more than it holds, nor more
  // than the buffer.
  char buf[4 * 64 + 1];
  uint32_t kept = 0;
  bool ended = false;
  for (uint32_t i = 0; i < n && !ended; ++i) {
    uint32_t w = get_word();
    for (uint32_t j = 0; j < 4 && !ended; ++j) {
      char c = static_cast<char>((w >> (8 * j)) & 0xFF);
      if (c == 0)
        ended = true;
      else if (kept < sizeof buf - 1)
        buf[kept++] = c;
    }
    // The words after the one that ends the text are the payload's rest.
    if (ended) skip(n - i - 1);
  }
  buf[kept] = 0;
  out.assign_cstr(buf);
}

// Passes over n words with the same effect on the cursor as n calls to get_word.
void DrawList::skip(uint32_t n) {
  // Block by block, stopping at the end: a damaged count of up to 4 G words
  // costs no more than the list holds.
  while (n > 0 && read_cursor) {
    // Unread words in this block. If n equals this number, the cursor stays here with the block
    // used up, and the next get_word moves on.
    const uint32_t here = static_cast<uint32_t>(read_cursor->count - read_cursor->read_index);
    if (n <= here) {
      read_cursor->read_index = static_cast<uint16_t>(read_cursor->read_index + n);
      return;
    }
    n -= here;
    read_cursor->read_index = read_cursor->count;
    if (read_cursor->next == nullptr) return;
    read_cursor = read_cursor->next;
    read_cursor->read_index = 0;
  }
}

// Tells whether n more words can be read, without moving the cursor. Blocks after the current one
// count in full, because their read_index is reset on entry. The sum is 64-bit so that it cannot
// wrap, and it stops as soon as n is reached. With no cursor only n = 0 holds.
bool DrawList::holds(uint32_t n) const {
  const DrawBlock* b = read_cursor;
  if (b == nullptr) return n == 0;
  uint64_t left = static_cast<uint64_t>(b->count - b->read_index);
  for (b = b->next; left < n && b != nullptr; b = b->next) left += b->count;
  return left >= n;
}

void DrawList::start_load_read() {
  load_cursor = load_first;
  if (load_cursor) load_cursor->load_index = 0;
}

// Works like get_word on the load chain. It shares load_cursor and load_index with append_load, so
// words read here count as already taken.
uint32_t DrawList::get_load_word() {
  while (load_cursor) {
    if (load_cursor->load_index < load_cursor->count)
      return load_cursor->words[load_cursor->load_index++];
    if (load_cursor->next == nullptr) return 0;
    load_cursor = load_cursor->next;
    load_cursor->load_index = 0;
  }
  return 0;
}
