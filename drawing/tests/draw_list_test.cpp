// Display lists: the word format (headers, packing, polygon pieces), block
// chains with payloads across blocks, publishing, the stream form with byte
// swapping and the errors of damaged streams, the zoom state and the dump.
#include "drawing/draw_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/bfile.h"
#include "base/thread_context.h"
#include "drawing/tests/drawing_test_support.h"

namespace {

// Reads the bits of a word as a float; memcpy does this without breaking the aliasing rules.
float as_float(uint32_t w) {
  float f;
  std::memcpy(&f, &w, sizeof f);
  return f;
}

// The low half of a header holds the opcode and the high half the count. A high half of 0xFFFF
// means that the count follows in a word of its own, so 65534 is the largest short count and 65535
// already needs the long form.
TEST(DrawList, HeaderFormsAtTheLongThreshold) {
  struct Case {
    uint32_t count;
    std::vector<uint32_t> words;
  } cases[] = {{0, {DLunclip}},
               {65534, {DLpoly | (65534u << 16)}},
               {65535, {DLpoly | 0xFFFF0000u, 65535}},
               {100000, {DLpoly | 0xFFFF0000u, 100000}}};
  for (const Case& c : cases) {
    DrawList l;
    l.put_header(c.words[0] & 0xFFFF, c.count);
    EXPECT_EQ(load_words(l), c.words) << c.count;
    // Reading works on the display list, so the words written to the load list must be published
    // first.
    l.swap();
    l.start_read();
    uint32_t n;
    EXPECT_EQ(l.get_op(n), c.words[0] & 0xFFFF);
    EXPECT_EQ(n, c.count);
  }
}

TEST(DrawList, PayloadAcrossABlockBoundaryReadsBackAndCountsMemory) {
  ThreadContext* ctx = current_thread_context(-1);
  // The thread may already hold memory, so the checks below compare with this starting value. The
  // inner scope destroys the list before the last check.
  int64_t before = ctx->allocated_bytes;
  {
    DrawList l;
    // Leaves two words free in the first block. The line needs five, a header and four floats, and
    // so has to cross into a second block.
    for (int i = 0; i < DrawBlock::kWords - 2; ++i) l.put_word(DLunclip);
    EXPECT_EQ(l.load_blocks(), 1);
    l.put_line(SPoint{1.5f, 2.5f},
               SPoint{3.5f, 4.5f});  // header + 2 words in block 1, 2 in block 2
    EXPECT_EQ(l.load_blocks(), 2);
    EXPECT_EQ(l.load_first->count, DrawBlock::kWords);
    EXPECT_EQ(ctx->allocated_bytes - before, 2 * DrawBlock::kAccountedBytes);
    l.swap();
    l.start_read();
    for (int i = 0; i < DrawBlock::kWords - 2; ++i) {
      uint32_t n;
      ASSERT_EQ(l.get_op(n), DLunclip);
    }
    uint32_t n;
    ASSERT_EQ(l.get_op(n), DLline);
    ASSERT_EQ(n, 4u);
    SPoint a, b;
    l.get_rect2(a, b);
    EXPECT_EQ(a.x, 1.5f);
    EXPECT_EQ(a.y, 2.5f);
    EXPECT_EQ(b.x, 3.5f);
    EXPECT_EQ(b.y, 4.5f);
    // Reading past the end yields DLend and zero words instead of failing, so a reader needs no
    // length check to stop.
    EXPECT_EQ(l.get_op(n), DLend);  // past the end
    EXPECT_EQ(l.get_word(), 0u);
  }
  EXPECT_EQ(ctx->allocated_bytes, before);
}

TEST(DrawList, PolygonsSplitIntoPiecesThatShareNoPoint) {
  SPointVector pts;
  // The values count from 0 while the vector counts from 1, so point 16383 has x = 16382.
  for (int i = 0; i < 16384; ++i) pts.push(SPoint{float(i), float(-i)});
  DrawList l;
  l.put_poly(pts, DLpoly);
  l.swap();
  l.start_read();
  uint32_t n;
  ASSERT_EQ(l.get_op(n), DLpoly);
  // A piece holds at most 16383 points, or 32766 words. The one point left over becomes a piece of
  // its own.
  ASSERT_EQ(n, 2u * 16383);
  SPointVector got;
  l.get_points(n, got);
  ASSERT_EQ(got.len, 16383);
  EXPECT_EQ(got[16383].x, 16382.0f);
  ASSERT_EQ(l.get_op(n), DLpoly);
  ASSERT_EQ(n, 2u);
  l.get_points(n, got);
  // The second piece starts at the next point; the last point of the first piece is not repeated.
  EXPECT_EQ(got[1].x, 16383.0f);
  EXPECT_EQ(l.get_op(n), DLend);

  DrawList empty;
  // A polygon without points writes no header and allocates no block.
  empty.put_poly(SPointVector(), DLpolyfill);
  EXPECT_EQ(empty.load_blocks(), 0);
}

// Four characters share a word and a zero must follow the text. Three characters fit in one word,
// four need a second word for the zero, and 300 are cut to 255, which with the zero fill 256 bytes
// or 64 words.
TEST(DrawList, TextPackingKeepsATerminatingZero) {
  std::string long_text(300, 'x');
  for (int i = 0; i < 300; ++i) long_text[i] = char('a' + i % 26);
  struct Case {
    std::string text;
    uint32_t words;
    std::string back;
  } cases[] = {{"abc", 1, "abc"}, {"abcd", 2, "abcd"}, {long_text, 64, long_text.substr(0, 255)}};
  for (const Case& c : cases) {
    DrawList l;
    l.put_print(c.text.c_str());
    std::vector<uint32_t> w = load_words(l);
    ASSERT_EQ(w.size(), c.words + 1) << c.text;
    EXPECT_EQ(w[0], DLprint | (c.words << 16));
    // The last character of a word sits in its top byte, so this byte must be the terminating
    // zero.
    EXPECT_EQ(w.back() >> 24, 0u);
    if (c.text == "abc") {
      // The first character goes into the lowest byte: 0x61 is 'a'.
      EXPECT_EQ(w[1], 0x00636261u);
    }
    if (c.text == "abcd") {
      EXPECT_EQ(w[2], 0u);
    }
    l.swap();
    l.start_read();
    uint32_t n;
    ASSERT_EQ(l.get_op(n), DLprint);
    BString s;
    l.get_text(n, s);
    EXPECT_EQ(std::string(s.c_str()), c.back);
  }
  DrawList l;
  // Neither an empty nor a null text leaves a trace in the list.
  l.put_print("");
  l.put_print(nullptr);
  EXPECT_EQ(l.load_blocks(), 0);
}

// Each case packs its arguments into one word. Size 7.5 is stored in eighths as 60 with the flag
// 0x8000, while 16 and 35 are stored whole. Values wider than their field lose the upper bits:
// angle 5000 becomes 904, and colour 0x12345 becomes 0x2345.
TEST(DrawList, PackedPayloadWords) {
  struct Case {
    const char* what;
    void (*put)(DrawList&);
    uint32_t word;
  } cases[] = {
      {"font small size in eighths", [](DrawList& l) { l.put_txfont(1, 2, 90, 7.5f); },
       (1u << 24) | (60u << 16) | 0x8000u | (2u << 12) | 90u},
      {"font large size", [](DrawList& l) { l.put_txfont(0, 4, 0, 35.0f); },
       (35u << 16) | (4u << 12)},
      {"font angle masked", [](DrawList& l) { l.put_txfont(2, 0, 5000, 16.0f); },
       (2u << 24) | (16u << 16) | (5000u & 0xFFF)},
      {"colour pair", [](DrawList& l) { l.put_color(7, 0x12345); }, (7u << 16) | 0x2345u},
      {"opaque text colour", [](DrawList& l) { l.put_txcolor(9, 0x100 | 1); }, 9u | 0x10000u},
      {"transparent text colour", [](DrawList& l) { l.put_txcolor(9, 0x100); }, 9u},
      {"pen width low bits", [](DrawList& l) { l.put_penwidth(0x12345); }, 0x2345u},
  };
  for (const Case& c : cases) {
    DrawList l;
    c.put(l);
    std::vector<uint32_t> w = load_words(l);
    // One header and one payload word.
    ASSERT_EQ(w.size(), 2u) << c.what;
    EXPECT_EQ(w[1], c.word) << c.what;
  }
  DrawList l;
  l.put_setplotmap(3, 1, 2, 3, 4);
  std::vector<uint32_t> w = load_words(l);
  ASSERT_EQ(w.size(), 6u);
  // One packed word and four floats make the count of 5.
  EXPECT_EQ(w[0], DLsetplotmap | (5u << 16));
  EXPECT_EQ(w[1], 11u);
  EXPECT_EQ(as_float(w[5]), 4.0f);
}

TEST(DrawList, SwapAndMergePublishTheLoadList) {
  DrawList l;
  // Publishing an empty load list is allowed and leaves the list empty.
  l.swap();
  EXPECT_TRUE(DrawList::is_empty(&l));
  EXPECT_TRUE(DrawList::is_empty(nullptr));

  l.put_move(SPoint{0.1f, 0.2f});
  l.swap();
  std::vector<uint32_t> first = display_words(l);
  // A move takes three words: the header, x and y.
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(l.load_blocks(), 0);

  l.merge();  // empty load list: nothing changes
  EXPECT_EQ(display_words(l), first);

  l.put_draw(SPoint{0.3f, 0.4f});
  l.merge();
  std::vector<uint32_t> both = display_words(l);
  // merge appends to what is displayed, so the draw follows the move. The swap further down
  // replaces all six words.
  ASSERT_EQ(both.size(), 6u);
  EXPECT_EQ(both[3], DLdraw | (2u << 16));
  EXPECT_EQ(l.load_blocks(), 0);

  l.put_unclip();
  l.swap();
  EXPECT_EQ(display_words(l), std::vector<uint32_t>{DLunclip});
}

TEST(DrawList, MergeAcrossBlocksKeepsEveryWord) {
  DrawList l;
  l.put_word(1);
  l.swap();
  // One word is already on display and kWords + 10 are added. The values continue the count from
  // 1, so a lost, repeated or misplaced word shows up in the loop at the end.
  for (uint32_t i = 0; i < DrawBlock::kWords + 10; ++i) l.put_word(i + 2);
  l.merge();
  std::vector<uint32_t> w = display_words(l);
  ASSERT_EQ(w.size(), size_t(DrawBlock::kWords) + 11);
  // The display list held one block and the load list two. Two blocks after the merge mean that
  // the partly filled block was used up, not merely linked in front of the others.
  EXPECT_EQ(l.display_blocks(), 2);
  for (size_t i = 0; i < w.size(); ++i) ASSERT_EQ(w[i], i + 1);
}

// Writes a list with one operation of every kind the system writes, plus a
// long one, into a stream of the given byte order and reads it back.
TEST(DrawList, StreamRoundTripInBothByteOrders) {
  for (int swap : {0, 1}) {
    DrawList l;
    l.put_penwidth(3);
    l.put_pencolor(4);
    l.put_color(5, 6);
    l.put_move(SPoint{0.25f, 0.5f});
    l.put_draw(SPoint{0.75f, 0.5f});
    l.put_line(SPoint{0, 0}, SPoint{1, 1});
    l.put_rect(0.1f, 0.2f, 0.3f, 0.4f, DLrectfill);
    l.put_txfont(0, 0, 0, 45);
    l.put_txcenter(0.5f, 0.5f);
    l.put_txcolor(1, 0);
    l.put_print("label (a)");
    l.put_clipwin(0, 0, 1, 1);
    l.put_unclip();
    l.put_setplotmap(1, 0, 0, 1, 1);
    l.put_glbegin(1);
    // Here the header and its payload are written separately; the count of 4 must match the four
    // floats that put_color4 adds.
    l.put_header(DLglColor4, 4);
    l.put_color4(0.75f, 0.75f, 0.75f, 0.75f);
    l.put_header(DLglEnd, 0);
    SPointVector big;
    for (int i = 0; i < 40000; ++i) big.push(SPoint{float(i), 1});
    // The header is written by hand because put_poly would split 40000 points into short pieces.
    // The 80000 words exceed the short limit and force the long form.
    l.put_header(DLpoly, 2 * 40000);  // long form
    for (int i = 1; i <= big.len; ++i) {
      l.put_float(big[i].x);
      l.put_float(big[i].y);
    }
    l.swap();
    std::vector<uint32_t> original = display_words(l);

    std::string path = temp_path("round_trip_" + std::to_string(swap) + ".bin");
    {
      BFile out;
      out.create(4096, path.c_str());
      out.set_swap(swap);
      DrawList::write_list(&l, out, 13);
      // A null list is written as an empty one, so it can be read back under its own id.
      DrawList::write_list(nullptr, out, 14);
      out.close_write();
    }
    BFile in;
    ASSERT_TRUE(in.open(4096, path.c_str()));
    // The reader must be told the same byte order as the writer; the file is opened without it.
    in.set_swap(swap);
    DrawList back, none;
    DrawList::read_list(&back, in, 13);
    DrawList::read_list(&none, in, 14);
    in.close_read();
    // read_list fills the load list, and display_words sees it only after a swap.
    back.swap();
    none.swap();
    std::vector<uint32_t> got = display_words(back);
    ASSERT_EQ(got.size(), original.size() + 1);
    got.pop_back();  // the closing DLend is part of the loaded list
    EXPECT_EQ(got, original);
    EXPECT_EQ(display_words(none), std::vector<uint32_t>{DLend});

    // Byte order on disk: the first word reads as 0x0001002A only in the
    // order it was written in.
    std::string bytes = read_text(path);
    ASSERT_GE(bytes.size(), 4u);
    uint32_t first;
    std::memcpy(&first, bytes.data(), 4);
    // Reversing the four bytes of 0x0001002A gives 0x2A000100.
    EXPECT_EQ(first, swap ? 0x2A000100u : 0x0001002Au);
  }
}

TEST(DrawList, EmptyListStreamIsThreeWords) {
  std::string path = temp_path("empty_list.bin");
  DrawList l;
  {
    BFile out;
    out.create(4096, path.c_str());
    DrawList::write_list(&l, out, 7);
    out.close_write();
  }
  std::string bytes = read_text(path);
  // Three words of four bytes: the head, the id and a closing zero.
  ASSERT_EQ(bytes.size(), 12u);
  uint32_t w[3];
  std::memcpy(w, bytes.data(), 12);
  EXPECT_EQ(w[0], 0x0001002Au);
  EXPECT_EQ(w[1], 7u);
  EXPECT_EQ(w[2], 0u);
}

// Streams written word by word, as a damaged or foreign file would be.
std::string write_words(const std::string& name, const std::vector<uint32_t>& words) {
  std::string path = temp_path(name);
  BFile out;
  out.create(4096, path.c_str());
  for (uint32_t w : words) out.write_int(static_cast<int32_t>(w));
  out.close_write();
  return path;
}

TEST(DrawList, DamagedStreamsGiveTheirErrors) {
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    bool null_list;
    const char* message;  // null: accepted
  } cases[] = {
      {"upper half of the head not tested", {0x0002002Au, 5, DLunclip, 0}, false, nullptr},
      {"wrong head opcode", {0x0001002Bu, 5, 0}, false, "Bad View Header : Op not DLstartplot"},
      {"wrong id", {0x0001002Au, 6, 0}, false, "Bad View Header : u != xid"},
      {"null list", {0x0001002Au, 5, 0}, true, "Bad Drawlist"},
      {"long count of 4 G words",
       {0x0001002Au, 5, DLunclip, DLpoly | 0xFFFF0000u, 0xFFFFFFFFu},
       false,
       "Bad Drawlist"},
      {"short count beyond the end",
       {0x0001002Au, 5, DLpoly | (100u << 16), 1, 2},
       false,
       "Bad Drawlist"},
      {"truncated after a whole operation reads as closed",
       {0x0001002Au, 5, DLmove | (2u << 16), 1, 2},
       false,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = write_words("damaged.bin", c.words);
    BFile in;
    ASSERT_TRUE(in.open(4096, path.c_str()));
    DrawList l;
    // The null case replaces the target, not the stream, so the stream itself has a correct head
    // and id.
    DrawList* target = c.null_list ? nullptr : &l;
    if (c.message == nullptr) {
      DrawList::read_list(target, in, 5);
      // Whether the stream closed itself or simply stopped after a whole operation, the loaded
      // list ends with DLend.
      EXPECT_EQ(load_words(l).back(), uint32_t(DLend));
    } else {
      expect_rt_error([&] { DrawList::read_list(target, in, 5); }, RTException::stop_exec,
                      c.message);
    }
    in.close_read();
  }
  // The load list keeps what was appended before the damage.
  std::string path =
      write_words("damaged_keep.bin", {0x0001002Au, 5, DLunclip, DLpoly | (100u << 16), 1});
  BFile in;
  ASSERT_TRUE(in.open(4096, path.c_str()));
  DrawList l;
  // One word is in the list before the read. The stream adds its own DLunclip, then claims 100
  // words for a polygon but holds 1.
  l.put_word(DLunclip);
  expect_rt_error([&] { DrawList::read_list(&l, in, 5); }, RTException::stop_exec, "Bad Drawlist");
  // Two words remain: the earlier one and the one read. The header of the refused polygon was not
  // appended.
  EXPECT_EQ(load_words(l), (std::vector<uint32_t>{DLunclip, DLunclip}));
  in.close_read();
}

// Every truncation and every single-word corruption of a sound stream is
// either read (the missing rest reads as the end) or refused with one of the
// stream errors; none crashes or asks for more memory than the file holds.
TEST(DrawList, CutAndCorruptedStreamsNeverCrash) {
  DrawList l;
  l.put_color(3, 4);
  l.put_line(SPoint{0, 0}, SPoint{1, 1});
  l.put_print("cut here");
  SPointVector pts;
  for (int i = 0; i < 20; ++i) pts.push(SPoint{float(i), 0});
  l.put_poly(pts, DLpolyfill);
  l.swap();
  std::string path = temp_path("sound.bin");
  {
    BFile out;
    out.create(4096, path.c_str());
    DrawList::write_list(&l, out, 9);
    out.close_write();
  }
  std::string bytes = read_text(path);
  // A refusal must carry one of these messages; any other text counts as a failure.
  const std::vector<std::string> errors = {"Bad View Header : Op not DLstartplot",
                                           "Bad View Header : u != xid", "Bad Drawlist"};
  auto try_read = [&](const std::string& data) {
    std::string p = temp_path("cut.bin");
    // Plain file calls are used because a cut may leave a size that is not a multiple of four
    // bytes.
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    BFile in;
    ASSERT_TRUE(in.open(4096, p.c_str()));
    DrawList back;
    try {
      DrawList::read_list(&back, in, 9);
      // The list may hold no more than the whole words of the file and two extra, so a damaged
      // count cannot inflate it.
      EXPECT_LE(back.load_words(), int64_t(data.size() / 4) + 2);
    } catch (const RTException& e) {
      EXPECT_NE(std::find(errors.begin(), errors.end(), std::string(e.message())), errors.end())
          << e.message();
    }
    in.close_read();
  };
  // Cuts at each byte length from 0 up, including those inside a word.
  for (size_t n = 0; n < bytes.size(); ++n) try_read(bytes.substr(0, n));
  for (size_t w = 0; w + 4 <= bytes.size(); w += 4) {
    // The three values stand for different kinds of damage: a head that announces a long count, a
    // polygon with a short count of 32767 words, and a zero word.
    for (uint32_t bad : {0xFFFFFFFFu, 0x7FFF0000u | DLpoly, 0u}) {
      std::string damaged = bytes;
      std::memcpy(&damaged[w], &bad, 4);
      try_read(damaged);
    }
  }
}

TEST(DrawList, WritingAnIllegalOpcodeFails) {
  DrawList l;
  // put_header accepts any opcode; the test expects the refusal when the list is written.
  l.put_header(60, 0);
  l.swap();
  std::string path = temp_path("illegal.bin");
  BFile out;
  out.create(4096, path.c_str());
  expect_rt_error_containing([&] { DrawList::write_list(&l, out, 1); }, RTException::stop_exec,
                             "Illegal Drawlist OP");
  out.close_write();
}

// A damaged payload count reaches no further than the list: skipping and
// text reading stop at its end, across blocks, and writing the list refuses
// the count instead of writing zeros for it.
TEST(DrawList, DamagedCountsStopAtTheEndOfTheList) {
  DrawList l;
  // Leaves room for the header alone, so the whole payload of the line lands in the second block.
  for (int i = 0; i < DrawBlock::kWords - 1; ++i) l.put_word(DLunclip);
  l.put_line(SPoint{1, 2}, SPoint{3, 4});  // header in block 1, payload in block 2
  l.put_word(DLunclip);
  l.swap();
  l.start_read();
  // Each DLunclip is a single word, so skipping this many words stops exactly at the header of the
  // line.
  l.skip(DrawBlock::kWords - 1);
  uint32_t n;
  ASSERT_EQ(l.get_op(n), DLline);
  EXPECT_TRUE(l.holds(4));
  // Five words follow the header: four floats and the DLunclip. A request for 6 is refused, and so
  // is the largest 32-bit count, which must not wrap round in the sum.
  EXPECT_TRUE(l.holds(5));
  EXPECT_FALSE(l.holds(6));
  EXPECT_FALSE(l.holds(0xFFFFFFFFu));
  // Passes over 1, 2 and 3, so the next float is 4.
  l.skip(3);
  EXPECT_EQ(l.get_float(), 4.0f);
  // Skipping too far stops at the end, where a request for 0 words still succeeds and 1 does not.
  l.skip(0xFFFFFFFFu);
  EXPECT_TRUE(l.holds(0));
  EXPECT_FALSE(l.holds(1));
  EXPECT_EQ(l.get_op(n), DLend);

  DrawList t;
  t.put_header(DLprint, 0xFFFFFFFFu);
  // The bytes are 'a', 'b' and two zeros, so the text ends inside the first word although the
  // count claims far more.
  t.put_word(0x00006261u);
  t.put_line(SPoint{1, 2}, SPoint{3, 4});
  t.swap();
  t.start_read();
  ASSERT_EQ(t.get_op(n), DLprint);
  BString s;
  t.get_text(n, s);
  EXPECT_EQ(std::string(s.c_str()), "ab");
  // get_text uses up the words its count claims, as far as the list goes. The line behind the text
  // is therefore consumed as payload and not found as an operation.
  EXPECT_EQ(t.get_op(n), DLend);

  DrawList w;
  w.put_header(DLunclip, 0);
  // Claims 100 words where 2 follow, after one sound operation.
  w.put_header(DLpoly, 100);
  w.put_float(1);
  w.put_float(2);
  w.swap();
  std::string path = temp_path("damaged_count.bin");
  BFile out;
  out.create(4096, path.c_str());
  expect_rt_error([&] { DrawList::write_list(&w, out, 1); }, RTException::stop_exec,
                  "Bad Drawlist");
  out.close_write();
}

TEST(DrawList, TextDumpNamesOperations) {
  DrawList l;
  l.put_move(SPoint{1, 1});
  // An illegal opcode between two legal ones shows that the dump carries on after it.
  l.put_header(60, 0);
  l.put_unclip();
  l.swap();
  std::string path = temp_path("dump.txt");
  FILE* f = std::fopen(path.c_str(), "w");
  DrawList::write(&l, f, "data");
  DrawList::write(nullptr, f, "none");
  std::fclose(f);
  std::string text = read_text(path);
  EXPECT_NE(text.find("DrawList::outline data("), std::string::npos);
  EXPECT_NE(text.find("DISPLAY LIST (1 Buffers):"), std::string::npos);
  // Payload words are printed as raw hexadecimal, where 3f800000 is the float 1.0; the number in
  // front is the opcode.
  EXPECT_NE(text.find("9 DLmove(2) 3f800000 3f800000 \n"), std::string::npos);
  EXPECT_NE(text.find("Illegal Drawlist OP 60\n38 DLunclip(0) \nDLend\nEnd Drawlist\n"),
            std::string::npos);
  // "(nil)" is how glibc prints a null pointer with %p.
  EXPECT_NE(text.find("DrawList::outline none((nil))\nEnd Drawlist\n"), std::string::npos);
}

// DrawList::write on damaged lists: an illegal opcode's payload is skipped
// whole (its words are not read as headers), and a count beyond the list
// prints only the words it holds.
TEST(DrawList, TextDumpOfDamagedListsStaysInStep) {
  // The words are placed directly, without put_header, so that count and payload can disagree. In
  // the last case 0x40000000 is the long count, printed as 1073741824, and a single payload word
  // follows.
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    const char* tail;
  } cases[] = {
      {"illegal opcode whose payload looks like a long header",
       {53u | (2u << 16), 0xFFFF0002u, 0x40000000u},
       "Illegal Drawlist OP 53\nDLend\nEnd Drawlist\n"},
      {"illegal opcode, then a real operation",
       {60u | (1u << 16), 0xFFFF0009u, DLunclip},
       "Illegal Drawlist OP 60\n38 DLunclip(0) \nDLend\nEnd Drawlist\n"},
      {"count beyond the list", {DLmove | (5u << 16), 0x3f800000u, 0x3f800000u},
       "9 DLmove(5) 3f800000 3f800000 \nDLend\nEnd Drawlist\n"},
      {"long count beyond the list", {DLmove | 0xFFFF0000u, 0x40000000u, 7u},
       "9 DLmove(1073741824) 7 \nDLend\nEnd Drawlist\n"},
  };
  for (const Case& c : cases) {
    DrawList l;
    for (uint32_t w : c.words) l.put_word(w);
    l.swap();
    std::string path = temp_path("damaged_dump.txt");
    FILE* f = std::fopen(path.c_str(), "w");
    DrawList::write(&l, f, "data");
    std::fclose(f);
    std::string text = read_text(path);
    // Guards the subtraction below, which would wrap round for a text shorter than the tail.
    ASSERT_GE(text.size(), std::strlen(c.tail)) << c.name;
    // Only the end is compared, because the heading contains an address that changes from run to
    // run.
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.tail)), c.tail) << c.name << "\n" << text;
  }
}

TEST(ZoomBox, ZoomAndPanMoveTheWindow) {
  ZoomBox z;
  z.zoom_out(0.5f, 0.5f);  // factor 1: nothing
  EXPECT_EQ(z.factor, 1.0f);
  // At factor 2 the window is 0.5 wide. Centred on (0.9, 0.2), it starts 0.25 lower in each
  // direction, at (0.65, -0.05).
  z.zoom_in(0.9f, 0.2f);
  EXPECT_EQ(z.factor, 2.0f);
  EXPECT_EQ(z.size, 0.5f);
  EXPECT_FLOAT_EQ(z.origin_x, 0.65f);  // not kept inside the page
  EXPECT_FLOAT_EQ(z.origin_y, -0.05f);
  // The limit is 1 - (0.9 + 0.25) = -0.15, which takes the origin from 0.65 to 0.5 and puts the
  // right edge at 1.
  z.pan_right();  // limited to 1 - (centre + half size) < 0: moves back
  EXPECT_FLOAT_EQ(z.origin_x, 0.5f);
  z.pan_down();  // origin not above the step: to the edge
  EXPECT_FLOAT_EQ(z.origin_y, 0.0f);
  EXPECT_FLOAT_EQ(z.center_y, 0.25f);
  // From 0 the origin rises by 0.025, a twentieth of the window size 0.5.
  z.pan_up();
  EXPECT_FLOAT_EQ(z.origin_y, 0.025f);
  // Back at factor 1 the window is as large as the page, so the one place left is origin 0 and
  // centre 0.5, whatever point was given.
  z.zoom_out(0.9f, 0.9f);  // window kept inside the page
  EXPECT_EQ(z.factor, 1.0f);
  EXPECT_FLOAT_EQ(z.origin_x, 0.0f);
  EXPECT_FLOAT_EQ(z.center_x, 0.5f);
  z.reset();
  EXPECT_EQ(z.center_x, 0.5f);
}

}  // namespace
