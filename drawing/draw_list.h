// DrawList: a picture as 32-bit operation words, held in two chains of
// 32768-word blocks. Writers (the drawing layer, the face list, the stream
// reader) append to the load chain; readers (replays, the stream writer)
// walk the display chain. Publishing swaps the load chain into the display
// chain or appends it there, so a reader never sees a half-built picture.
//
// Order of calls: put_* ... on the load list, then swap() or merge() (on the
// main thread, through the page list), then start_read() and get_* for
// each replay. write_list/read_list carry the display list through
// graphics-file streams.
//
// Word format: a short header is (count << 16) | opcode with count 0..65534;
// a count of 65535 or more is written as opcode | 0xFFFF0000 followed by the
// count word. Reading past the last word yields 0 (DLend).
//
// A list has no lock: one thread appends while the main thread replays; the
// swap and merge run on the main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/point_vectors.h"
#include "containers/svector.h"

class BFile;
class BString;
class ThreadContext;

// Opcodes. The order is the word format and the name table's order.
enum DLop : uint32_t {
  DLend = 0,
  DLpenwidthop,
  DLpenstyleop,
  DLpencolorop,
  DLbrushcolorop,
  DLcolorop,
  DLcolorop6,
  DLdot,
  DLdotp,
  DLmove,
  DLmovep,
  DLdraw,
  DLdrawp,
  DLline,
  DLlinep,
  DLrect,
  DLrectp,
  DLrectfill,
  DLrectfillp,
  DLellipse,
  DLellipsep,
  DLellipsefill,
  DLellipsefillp,
  DLarc,
  DLarcp,
  DLarcfill,
  DLarcfillp,
  DLpoly,
  DLpolyp,
  DLpolyfill,
  DLpolyfillp,
  DLflood,
  DLfloodp,
  DLgetimage,
  DLputimage,
  DLprint,
  DLclipwin,
  DLclipwinp,
  DLunclip,
  DLtxfont,
  DLtxcenter,
  DLtxcolor,
  DLstartplot,
  DLsetplotmap,
  DLglBegin,
  DLglEnd,
  DLglLineWidth,
  DLglColor4,
  DLglLineList,
  DLglBoundBox,
  DLglColorIndexedVerts,
  DLglVertIndexedCells,
  DLglVertIndexedLines,
  DLlast
};
static_assert(DLellipsefill == 21 && DLarc == 23 && DLpoly == 27 && DLprint == 35 &&
                  DLstartplot == 42 && DLglVertIndexedLines == 52 && DLlast == 53,
              "opcodes are the word format");

// The name of an opcode below DLlast ("DLend" ...); "DLlast" otherwise.
const char* dl_op_name(uint32_t op);

// The zoom state of a list: the visible window (origin, origin + size) in
// list coordinates, which a replay maps onto the list's area.
struct ZoomBox {
  float factor = 1, size = 1, origin_x = 0, origin_y = 0, center_x = 0.5f, center_y = 0.5f;

  void reset();
  void zoom_in(float x, float y);
  // Nothing when the factor is not above 1.
  void zoom_out(float x, float y);
  void pan_left();
  void pan_right();
  void pan_up();
  void pan_down();
};

// One storage block of a chain.
struct DrawBlock {
  static constexpr int kWords = 32768;
  // Bytes counted against the creating thread for each block.
  static constexpr int64_t kAccountedBytes = 131096;
  DrawBlock* next = nullptr;
  DrawBlock* prior = nullptr;
  uint16_t count = 0;       // words used (32768 fits 16 unsigned bits)
  uint16_t read_index = 0;  // display reading
  uint16_t load_index = 0;  // load reading
  uint32_t words[kWords];
};

class DrawList {
 public:
  // Polygon operations carry at most this many points each.
  static constexpr int kMaxPolyPoints = 16383;
  // Texts keep at most this many characters.
  static constexpr int kMaxText = 255;

  // Empty chains, area (0, 0)-(1, 1), zoom reset, plot-map flags 0; the
  // calling thread's context is charged for the blocks.
  DrawList();
  ~DrawList();
  DrawList(const DrawList&) = delete;
  DrawList& operator=(const DrawList&) = delete;

  // ---- whole-list operations ----
  void free_display();
  void free_load();
  void clear();
  // The load chain replaces the display chain (the former display chain is
  // freed); the load list is left empty. Main thread only.
  void swap();
  // The load words are appended to the display list and the load chain is
  // freed; nothing when the load list is empty. Main thread only.
  void merge();
  // Appends the load words from the load read cursor to the display list.
  void append_load();
  // True for a null list or one without display blocks.
  static bool is_empty(const DrawList* list);

  // ---- appenders (load list) ----
  void put_word(uint32_t word);
  void put_float(float value);
  void put_header(uint32_t op, uint32_t count);
  void put_penwidth(unsigned width);
  void put_penstyle(int style);
  void put_pencolor(unsigned index);
  void put_brushcolor(unsigned index);
  void put_color(unsigned pen, unsigned fill);
  void put_move(SPoint p);
  void put_draw(SPoint p);
  void put_line(SPoint a, SPoint b);
  // op: DLrect, DLrectfill, DLellipse, DLellipsefill or DLclipwin.
  void put_rect(float x0, float y0, float x1, float y1, uint32_t op);
  // op: DLarc or DLarcfill; the two angles are passed through.
  void put_arc(float x0, float y0, float x1, float y1, uint32_t op, float a1, float a2);
  // DLpoly or DLpolyfill, split into pieces of at most kMaxPolyPoints points
  // that share no point; nothing for an empty vector.
  void put_poly(const SPointVector& points, uint32_t op);
  void put_flood(SPoint p, unsigned index);
  void put_clipwin(float x0, float y0, float x1, float y1) { put_rect(x0, y0, x1, y1, DLclipwin); }
  void put_unclip();
  // Font 0 sans-serif, 1 serif, 2 fixed; style bits 12-14; angle degrees
  // 0..4095; sizes below 16 are kept in eighths.
  void put_txfont(int font, int style, int angle, float size);
  void put_txcenter(float a, float v);
  void put_txcolor(unsigned index, int opaque);
  // DLprint; nothing for a null or empty text; at most 255 characters kept.
  void put_print(const char* text);
  void put_setplotmap(unsigned flags, float xmin, float ymin, float xrange, float yrange);
  void put_glbegin(unsigned primitive);
  // Payload appenders: the caller writes the header first.
  void put_color4(float r, float g, float b, float a);
  void put_vertices3(const SPoint3Vector& v);
  void put_vertices4(const SPoint4Vector& v);
  void put_cells3(const LPoint3Vector& v);
  void put_pairs(const LPointVector& v);

  // ---- readers (display list) ----
  // Cursor to the first display block, its read index to 0.
  void start_read();
  // The next word; 0 after the last.
  uint32_t get_word();
  float get_float();
  // The opcode; its payload count in count (long form resolved).
  uint32_t get_op(uint32_t& count);
  void get_words4(uint32_t w[4]);
  void get_rect(float r[4]);
  void get_rect2(SPoint& a, SPoint& b);
  void get_floats(uint32_t n, SVector& out);
  void get_vertices3(uint32_t n, SPoint3Vector& out);
  void get_vertices4(uint32_t n, SPoint4Vector& out);
  void get_cells3(uint32_t n, LPoint3Vector& out);
  void get_pairs(uint32_t n, LPointVector& out);
  // n payload words as n/2 points; the vector is emptied and given room for
  // n elements first.
  void get_points(uint32_t n, SPointVector& out);
  void get_ipoints(uint32_t n, LPointVector& out);
  // A DLprint payload of n words.
  void get_text(uint32_t n, BString& out);
  // Skips n words, or what is left when fewer.
  void skip(uint32_t n);
  // Whether n more words are left to read; a payload count beyond them can
  // only come from a damaged list.
  bool holds(uint32_t n) const;
  // Load-list reading: cursor to the first load block.
  void start_load_read();
  uint32_t get_load_word();

  // ---- streams and dumps ----
  // 0x0001002A, the id, the display list's operations, 0. "Illegal Drawlist
  // OP" (Exec_Error) for an opcode above 52, TRAP "Bad Drawlist" for a count
  // beyond what is left of the list; the stream is then incomplete.
  static void write_list(DrawList* list, BFile& stream, int32_t id);
  // Appends one stream form to the load list; the caller publishes it. TRAP
  // "Bad View Header : Op not DLstartplot", "Bad View Header : u != xid",
  // "Bad Drawlist" (also for a count larger than what is left of the file);
  // the load list keeps what was appended before.
  static void read_list(DrawList* list, BFile& stream, int32_t expected_id);
  // The text dump: the outline, then each operation with its payload words
  // in hex. An illegal opcode is named and its payload skipped; no count
  // prints more words than the list holds.
  static void write(DrawList* list, FILE* file, const char* name);
  static void outline(DrawList* list, FILE* file, const char* name);

  // ---- sizes ----
  int display_blocks() const { return display_count; }
  int load_blocks() const { return load_count; }
  // Words held in the display or load chain.
  int64_t display_words() const;
  int64_t load_words() const;

  // Fields, in the order of the record.
  DrawBlock* display_first = nullptr;
  DrawBlock* display_last = nullptr;
  DrawBlock* read_cursor = nullptr;
  DrawBlock* load_first = nullptr;
  DrawBlock* load_last = nullptr;
  ThreadContext* context = nullptr;
  DrawBlock* load_cursor = nullptr;
  uint16_t display_count = 0;
  uint16_t load_count = 0;
  float area_x0 = 0, area_y0 = 0, area_x1 = 1, area_y1 = 1;
  ZoomBox zoom;
  uint16_t map_flags = 0;
  float map_xmin = 0, map_ymin = 0, map_xrange = 0, map_yrange = 0;
  int32_t pixel_xoffset = 0, pixel_ybottom = 0, pixel_xscale = 0, pixel_yscale = 0;

  void set_area(float x0, float y0, float x1, float y1) {
    area_x0 = x0;
    area_y0 = y0;
    area_x1 = x1;
    area_y1 = y1;
  }

 private:
  DrawBlock* new_block();
  void free_chain(DrawBlock*& first, DrawBlock*& last, uint16_t& count);
  // Appends to the display chain (merging).
  void put_display_word(uint32_t word);
};
