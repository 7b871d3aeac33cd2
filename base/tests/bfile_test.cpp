// BFile: line ends, end-of-file behaviour, byte order, length-prefixed
// strings, positioning, and writers that meet partial, interrupted, failing
// and stopping descriptors (through the write-function seam).
#include "base/bfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "base/tests/text_test_support.h"

namespace {

// The loop body runs before the end test, so even an empty file gives one line, and text ending in
// a line end gives a final empty one. Each line is copied with its length, which keeps NUL bytes
// brought along by an escape.
std::vector<std::string> read_lines(const std::string& path, uint8_t escape = 0) {
  BFile f;
  EXPECT_TRUE(f.open(64, path.c_str()));
  f.set_escape(escape);
  std::vector<std::string> lines;
  BString s;
  do {
    f.read_line(s);
    lines.push_back(std::string(s.c_str(), s.length()));
  } while (!f.at_eof());
  f.close_read();
  return lines;
}

// Runs f and returns a copy of the RTException it throws. When nothing is thrown the failure is
// recorded and a default exception comes back, so the caller's checks still have an object to
// read.
template <typename F>
RTException catch_rt(F&& f) {
  try {
    f();
  } catch (const RTException& e) {
    return e;
  }
  ADD_FAILURE() << "no RTException";
  return RTException();
}

// Restores the default descriptor write at the end of a test.
class WriteSeam {
 public:
  // Installs fn and keeps the function it replaced. Declare the seam before the BFile it serves:
  // locals are destroyed in reverse order, so the file's destructor then still writes through fn.
  explicit WriteSeam(BFile::WriteFunction fn) : previous_(BFile::set_write_function(fn)) {}
  ~WriteSeam() { BFile::set_write_function(previous_); }

 private:
  BFile::WriteFunction previous_;
};

// Counts the calls of dribbling_write, which never resets it; a test sets it to 0 first so that
// call 1 writes and call 2 is interrupted.
int g_calls = 0;

// At most 3 bytes per call, and every other call interrupted.
ssize_t dribbling_write(int fd, const void* data, size_t n) {
  if (++g_calls % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  return ::write(fd, data, n < 3 ? n : 3);
}

// Takes 5 bytes, then nothing more.
ssize_t stopping_write(int fd, const void* data, size_t n) {
  // The count outlives a test, so a call with null data sets it back to 0. That call returns
  // before descriptor or size is used.
  static size_t taken = 0;
  if (data == nullptr) {
    taken = 0;
    return 0;
  }
  // Returns 0 without setting errno, so the EIO that the tests expect has to come from BFile
  // itself.
  if (taken >= 5) return 0;
  // Takes only what is left of the five bytes: a first call with 16 bytes writes 5, and the next
  // call gets 0.
  size_t m = n < 5 - taken ? n : 5 - taken;
  taken += m;
  return ::write(fd, data, m);
}

// Must run before a test installs stopping_write, since an earlier test may have left the five
// bytes used up.
void reset_stopping_write() {
  stopping_write(-1, nullptr, 0);
}

}  // namespace

class BFileTest : public ::testing::Test {
 protected:
  // The test framework builds a new fixture object for each test, so the tests can reuse short
  // file names such as "t".
  ScratchDir dir;
};

TEST_F(BFileTest, ReadLineHandlesEveryLineEnd) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // A final line end leaves an empty last line, while 0x1A leaves none: "a", 0x1A, "b" gives just
  // "a". That literal is split because the hex escape would otherwise take the b as a further
  // digit. The NUL case needs an explicit length, or the string would end at "p".
  const Case cases[] = {
      {"a\r\nb\rc\n", {"a", "b", "c", ""}},
      {"a\x1a"
       "b\n",
       {"a"}},
      {"last", {"last"}},
      {"x\n\ny", {"x", "", "y"}},
      {std::string("p\0q", 3), {"p", "q"}},
  };
  for (const Case& c : cases) {
    put_file(dir.file("t"), c.bytes);
    EXPECT_EQ(read_lines(dir.file("t")), c.lines) << c.bytes;
  }
}

// The lines the reader must give for bytes, read one byte at a time: NUL and
// LF end a line, CR ends one and takes a following LF, 0x1A ends the file,
// the escape byte brings the next 8 bytes along.
std::vector<std::string> lines_byte_by_byte(const std::string& bytes, uint8_t escape) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  for (;;) {
    if (i >= bytes.size()) break;
    uint8_t c = static_cast<uint8_t>(bytes[i++]);
    if (c == 0 || c == 10) {
      lines.push_back(line);
      line.clear();
      continue;
    }
    if (c == 26) break;
    if (c == 13) {
      // A CR that is the very last byte ends the file along with the line, so "a\r" gives one line
      // where "a\n" and "a\r\n" give "a" and an empty one.
      if (i >= bytes.size()) break;
      lines.push_back(line);
      line.clear();
      if (bytes[i] == '\n') ++i;
      continue;
    }
    line.push_back(static_cast<char>(c));
    // The escape byte is already in the line here. The bytes after it are appended without passing
    // the stop tests above, so a LF or 0x1A among them is plain data.
    if (escape != 0 && c == escape) {
      size_t k = 0;
      while (k < 8 && i < bytes.size()) {
        line.push_back(bytes[i++]);
        ++k;
      }
      if (k < 8) break;
    }
  }
  // Whatever was collected when the input ended becomes the last line, even if empty; this matches
  // read_lines, which also returns at least one line.
  lines.push_back(line);
  return lines;
}

TEST_F(BFileTest, LinesMatchAByteByByteRead) {
  // Every stop byte and a few bytes that must not stop a line, at every
  // place around the 8-byte steps and the 64-byte buffer's refills, with no
  // escape, an escape below and above 0x20, and with the tab as escape.
  const std::string specials[] = {
      std::string(1, '\0'), "\n", "\r", "\r\n", "\x1a", "\x1b", "\t", "~",
      "\x1f", " ", "\x7f", "\x80", "\xff", "\xa0"};
  const uint8_t escapes[] = {0, 0x1b, '~', '\t'};
  std::vector<std::string> inputs;
  for (const std::string& sp : specials)
    for (int at = 0; at <= 20; ++at)
      for (int tail : {0, 1, 7, 8, 9, 70}) inputs.push_back(std::string(at, 'a') + sp + std::string(tail, 'b'));
  // These lengths bracket the 64-byte buffer. With 63 characters before "\r\n", the CR is the last
  // byte of one buffer load and the LF the first of the next, so the reader must remember the CR
  // across the refill.
  for (int at = 56; at <= 72; ++at)
    for (const char* sp : {"\n", "\r", "\r\n", "\t", "\x1b"})
      inputs.push_back(std::string(at, 'c') + sp + "dd\nee");
  uint32_t seed = 12345;
  for (int n = 0; n < 200; ++n) {
    std::string text;
    // The length counts pieces, not bytes, because "\r\n" is one piece. The fixed seed makes each
    // run use the same texts; the first has 12345 % 300 = 45 pieces.
    int length = static_cast<int>(seed % 300);
    for (int k = 0; k < length; ++k) {
      seed = seed * 1103515245u + 12345u;
      // Takes the high bits, since the low bits of such a generator repeat after a short period.
      // Values 0 to 13 pick one of the 14 specials, and 14 to 39 give the letters and signs from
      // 'O' to 'h'.
      uint32_t r = (seed >> 16) % 40;
      text += r < 14 ? specials[r] : std::string(1, static_cast<char>('A' + r));
    }
    // Steps the seed once more outside the character loop. Without this a length of 0 would leave
    // the seed unchanged and every later text would be empty too.
    seed = seed * 1103515245u + 12345u;
    inputs.push_back(text);
  }
  for (uint8_t escape : escapes) {
    for (const std::string& bytes : inputs) {
      put_file(dir.file("t"), bytes);
      ASSERT_EQ(read_lines(dir.file("t"), escape), lines_byte_by_byte(bytes, escape))
          << "escape " << int(escape) << " bytes " << ::testing::PrintToString(bytes);
    }
  }
}

TEST_F(BFileTest, EveryLineReadHasStorage) {
  put_file(dir.file("t"), "\nabc\n" + std::string(40, 'x') + "\n");
  BFile f;
  ASSERT_TRUE(f.open(64, dir.file("t").c_str()));
  // Storage limits for lines of 0, 3, 40 and 0 characters; 40 needs two full sixteens plus 15,
  // hence 47. The fourth line is the empty one after the last LF.
  const int limits[] = {15, 15, 47, 15};
  for (int expected : limits) {
    // A new string for each line, because storage never shrinks: a reused one would still show 47
    // for the last line.
    BString s;
    f.read_line(s);
    ASSERT_NE(s.data(), nullptr);
    EXPECT_EQ(s.limit(), expected);
  }
  EXPECT_TRUE(f.at_eof());
  f.close_read();
}

TEST_F(BFileTest, LineLongerThanTheBufferIsReadWhole) {
  // A thousand characters need about sixteen loads of the 64-byte buffer, so the line has to be
  // joined from many pieces.
  std::string line(1000, 'k');
  put_file(dir.file("t"), line + "\nz");
  EXPECT_EQ(read_lines(dir.file("t")), (std::vector<std::string>{line, "z"}));
}

TEST_F(BFileTest, EscapeCarriesEightRawBytes) {
  // The escape byte and its eight followers, among them LF, NUL, CR and 0x1A, which would each end
  // a line or the file if read normally. The explicit length 9 carries the text past the NUL.
  std::string raw("\x1b\x01\n\x00\r\x1a\x02\x03\x04", 9);
  put_file(dir.file("t"), "v" + raw + "w\nnext");
  std::vector<std::string> lines = read_lines(dir.file("t"), 0x1b);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "v" + raw + "w");
  EXPECT_EQ(lines[1], "next");
}

TEST_F(BFileTest, ReadTextLineKeepsAtMostSizeCharacters) {
  put_file(dir.file("t"), "abcdef\nxy");
  BFile f;
  ASSERT_TRUE(f.open(64, dir.file("t").c_str()));
  char buf[8] = {};
  EXPECT_EQ(f.read_text_line(buf, 3), 3);
  // The whole line is consumed although only three characters fit. Those past the size overwrite
  // the last slot, so "abcdef" leaves "ab" and the final "f", and the next call starts at "xy". No
  // terminator is counted on, hence the explicit lengths.
  EXPECT_EQ(std::string(buf, 3), "abf");
  EXPECT_EQ(f.read_text_line(buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "xy");
  EXPECT_TRUE(f.at_eof());
  EXPECT_EQ(f.read_text_line(buf, 8), 0);
  f.close_read();
}

TEST_F(BFileTest, GetcAndReadPastTheEnd) {
  put_file(dir.file("t"), "ab");
  BFile f;
  ASSERT_TRUE(f.open(64, dir.file("t").c_str()));
  EXPECT_EQ(f.getc(), 'a');
  EXPECT_EQ(f.getc(), 'b');
  // The first read beyond the data returns 0 and sets the end state; from then on getc returns 26,
  // the end-of-file character.
  EXPECT_EQ(f.getc(), 0);
  EXPECT_TRUE(f.at_eof());
  EXPECT_EQ(f.getc(), 26);
  EXPECT_EQ(f.getc(), 26);
  // Filled with 'x' so that the check below can tell that a read begun at the end writes zeros
  // over the whole destination while returning 0.
  char dst[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(f.read(dst, 4), 0);
  EXPECT_EQ(std::string(dst, 4), std::string(4, '\0'));
  EXPECT_EQ(f.read_int(), 0);
  f.close_read();
  EXPECT_EQ(f.state(), BFile::kClosed);
}

TEST_F(BFileTest, ReadStopsAtTheEndAcrossRefills) {
  std::string data;
  for (int i = 0; i < 100; ++i) data.push_back(static_cast<char>(i));
  put_file(dir.file("t"), data);
  BFile f;
  ASSERT_TRUE(f.open(16, dir.file("t").c_str()));
  std::vector<char> dst(150, 'z');
  EXPECT_EQ(f.read(dst.data(), 150), 100);
  EXPECT_EQ(std::string(dst.data(), 100), data);
  // A read that gets part of its data leaves the rest of the destination as it was, unlike a read
  // that begins at the end, which fills it with zeros.
  EXPECT_EQ(dst[100], 'z');
  EXPECT_TRUE(f.at_eof());
  f.close_read();
}

TEST_F(BFileTest, NumbersInBothByteOrders) {
  const std::string path = dir.file("n");
  for (int swap = 0; swap <= 1; ++swap) {
    {
      BFile w;
      ASSERT_TRUE(w.create(32, path.c_str()));
      w.set_swap(swap);
      w.write_short(0x0102);
      w.write_int(0x01020304);
      w.write_double(1.0);
      w.write_float(2.5f);
      w.close_write();
    }
    std::string bytes = get_file(path);
    // 2 + 4 + 8 + 4 bytes: the values follow each other without padding, which fixes the offsets
    // 0, 2 and 6 used below.
    ASSERT_EQ(bytes.size(), 18u);
    const std::string big_short("\x01\x02", 2), big_int("\x01\x02\x03\x04", 4);
    // 1.0 as an IEEE double, highest byte first. Without swap the bytes are expected lowest first,
    // so these expectations hold on a little-endian machine.
    const std::string big_one("\x3f\xf0\0\0\0\0\0\0", 8);
    std::string little_short(big_short.rbegin(), big_short.rend());
    std::string little_int(big_int.rbegin(), big_int.rend());
    std::string little_one(big_one.rbegin(), big_one.rend());
    EXPECT_EQ(bytes.substr(0, 2), swap ? big_short : little_short);
    EXPECT_EQ(bytes.substr(2, 4), swap ? big_int : little_int);
    EXPECT_EQ(bytes.substr(6, 8), swap ? big_one : little_one);

    BFile r;
    ASSERT_TRUE(r.open(32, path.c_str()));
    // The file holds no mark of its byte order, so the reader must be given the same swap setting
    // as the writer.
    r.set_swap(swap);
    EXPECT_EQ(r.read_short(), 0x0102);
    EXPECT_EQ(r.read_int(), 0x01020304);
    EXPECT_EQ(r.read_double(), 1.0);
    EXPECT_EQ(r.read_float(), 2.5f);
    r.close_read();
  }
}

TEST_F(BFileTest, LengthPrefixedStringsRoundTrip) {
  const std::string path = dir.file("s");
  {
    BFile w;
    ASSERT_TRUE(w.create(16, path.c_str()));
    w.write_string("hello world");
    w.write_bstring(BString("counted"));
    w.write_string("");
    w.write_text(BString("raw"));
    w.close_write();
  }
  BFile r;
  ASSERT_TRUE(r.open(16, path.c_str()));
  char buf[5];
  // Returns the stored length, 11, not the 5 characters copied. The other six are passed over so
  // that the next prefix is read from the right place, and the buffer gets no terminator.
  EXPECT_EQ(r.read_string(buf, 5), 11);  // the rest of the text is skipped
  EXPECT_EQ(std::string(buf, 5), "hello");
  BString s;
  r.read_bstring(s);
  EXPECT_STREQ(s.c_str(), "counted");
  EXPECT_EQ(s.length(), 7);
  // Reads back what write_string("") wrote: both string writers use the same prefixed form, and an
  // empty string is just a zero length.
  r.read_bstring(s);
  EXPECT_EQ(s.length(), 0);
  char tail[3];
  // write_text stores no length, so the reader has to know the count.
  EXPECT_EQ(r.read(tail, 3), 3);
  EXPECT_EQ(std::string(tail, 3), "raw");
  r.close_read();
}

TEST_F(BFileTest, TellAndSeekWhileReading) {
  put_file(dir.file("t"), "0123456789");
  BFile f;
  ASSERT_TRUE(f.open(64, dir.file("t").c_str()));
  EXPECT_EQ(f.size(), 10);
  char b[3];
  f.read(b, 3);
  EXPECT_EQ(f.tell(), 3);
  char all[16];
  EXPECT_EQ(f.read(all, 16), 7);
  ASSERT_TRUE(f.at_eof());
  // Seeking to the size itself counts as being at the end; seeking back before it puts the stream
  // into the reading state again.
  f.seek(10);
  EXPECT_TRUE(f.at_eof());
  f.seek(0);
  EXPECT_EQ(f.state(), BFile::kReading);
  EXPECT_EQ(f.getc(), '0');
  f.seek(8);
  EXPECT_EQ(f.tell(), 8);
  EXPECT_EQ(f.getc(), '8');
  // The '9' is still unread in the buffer. Discarding drops it and reports -1, and the next getc
  // then finds the end of the file.
  EXPECT_EQ(f.discard_buffer(), -1);
  EXPECT_EQ(f.getc(), 0);
  f.close_read();
}

TEST_F(BFileTest, TellAndSeekWhileWriting) {
  const std::string path = dir.file("w");
  BFile w;
  ASSERT_TRUE(w.create(16, path.c_str()));
  w.write("abcdef", 6);
  // The six bytes still fit in the 16-byte buffer, so tell has to count pending bytes as well as
  // written ones.
  EXPECT_EQ(w.tell(), 6);
  w.seek(2);
  // Overwrites offsets 2 and 3 only; the "ef" behind them survives, as seeking back does not
  // shorten the file.
  w.write("XY", 2);
  EXPECT_EQ(w.tell(), 4);
  w.close_write();
  EXPECT_EQ(get_file(path), "abXYef");
}

TEST_F(BFileTest, PatchLeavesLaterWritesAtTheEnd) {
  const std::string path = dir.file("p");
  BFile w;
  ASSERT_TRUE(w.create(4, path.c_str()));
  w.write("0123456789", 10);
  // Ten bytes have already overflowed the 4-byte buffer. The patch changes offsets 0 and 1 and
  // then returns to offset 10, or "tail" would land right behind "AB".
  w.patch(0, "AB", 2);
  w.write("tail", 4);
  w.close_write();
  EXPECT_EQ(get_file(path), "AB23456789tail");
}

TEST_F(BFileTest, MoveFromTakesTheOpenStream) {
  put_file(dir.file("t"), "xyz");
  BFile a;
  ASSERT_TRUE(a.open(64, dir.file("t").c_str()));
  EXPECT_EQ(a.getc(), 'x');
  BFile b;
  b.move_from(a);
  EXPECT_EQ(a.state(), BFile::kClosed);
  EXPECT_EQ(a.descriptor(), 0);
  // The unread part of the buffer moves along with the descriptor, so reading goes on at 'y' with
  // nothing lost or repeated.
  EXPECT_EQ(b.getc(), 'y');
  EXPECT_STREQ(b.name().c_str(), dir.file("t").c_str());
  b.close_read();
}

TEST_F(BFileTest, MisuseRaisesInternalErrors) {
  put_file(dir.file("t"), "x");
  BFile f;
  ASSERT_TRUE(f.open(64, dir.file("t").c_str()));
  // The number in the message is the state the stream was in: 1 while reading, 0 once closed. A
  // refused call changes nothing, so the stream can still be closed normally below.
  RTException e = catch_rt([&] { f.open(64, dir.file("t").c_str()); });
  EXPECT_EQ(e.category(), RTException::stop_exec);
  EXPECT_STREQ(e.message(), "Illegal file state (1)");
  e = catch_rt([&] { f.write("a", 1); });
  EXPECT_STREQ(e.message(), "Illegal file state (1)");
  e = catch_rt([&] { f.close_write(); });
  EXPECT_STREQ(e.message(), "Illegal file state (1)");
  f.close_read();
  e = catch_rt([&] { f.getc(); });
  EXPECT_STREQ(e.message(), "Illegal file state (0)");
}

TEST_F(BFileTest, MissingFileReturnsFalseWithTheSystemText) {
  BFile f;
  EXPECT_FALSE(f.open(64, dir.file("absent").c_str()));
  EXPECT_STREQ(f.error_text().c_str(), strerror(ENOENT));
  EXPECT_EQ(f.state(), BFile::kClosed);
}

// A folder once failed with a system error on the first read, a FIFO
// blocked in open(2) and /dev/zero was read for ever.
TEST_F(BFileTest, OnlyRegularFilesAreOpenedForReading) {
  std::filesystem::create_directory(dir.file("sub"));
  // Nobody opens the other end of this pipe, so an open that waited for a writer would hang the
  // test.
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      {dir.file("sub"), strerror(EISDIR)},
      {dir.file("pipe"), "Not a regular file"},
      {"/dev/zero", "Not a regular file"},
  };
  for (const Case& c : cases) {
    BFile f;
    EXPECT_FALSE(f.open(64, c.path.c_str())) << c.path;
    EXPECT_EQ(f.error_text().c_str(), c.text) << c.path;
    EXPECT_EQ(f.state(), BFile::kClosed);
  }
}

// Characters past the string limit are dropped, and the cut is told.
TEST_F(BFileTest, ReadLineTellsALineWasCut) {
  const int limit = BString::kMaxLength;
  put_file(dir.file("t"), std::string(limit, 'a') + "\n" + std::string(limit + 3, 'b') +
                              "\n" + std::string(limit + 1, 'c'));
  BFile f;
  ASSERT_TRUE(f.open(4096, dir.file("t").c_str()));
  BString line;
  // A line of exactly the limit is not cut. The second loses three characters, which are consumed
  // all the same, or they would show up as a third line of length 3. The last one is cut although
  // no line end follows it.
  const bool cut[] = {false, true, true};
  for (bool expected : cut) {
    f.read_line(line);
    EXPECT_EQ(line.length(), limit);
    EXPECT_EQ(f.line_cut(), expected);
  }
  f.close_read();
}

TEST_F(BFileTest, CreateFailureIsASystemError) {
  const std::string path = dir.file("no/such/dir");
  BFile f;
  // Unlike open, which returns false for a missing file, create throws, with the errno value kept
  // beside the text.
  RTException e = catch_rt([&] { f.create(64, path.c_str()); });
  EXPECT_EQ(e.category(), RTException::sys_err);
  EXPECT_EQ(e.system_error(), ENOENT);
  EXPECT_EQ(std::string(e.message()), "Create: " + path + "\n" + strerror(ENOENT));
}

TEST_F(BFileTest, FailingWriteIsASystemError) {
  BFile f;
  ASSERT_TRUE(f.create(16, "/dev/full"));
  // Three bytes fit in the buffer, so the full device is noticed only at the flush.
  f.write("abc", 3);
  RTException e = catch_rt([&] { f.flush(); });
  EXPECT_EQ(e.category(), RTException::sys_err);
  EXPECT_EQ(std::string(e.message()), std::string("Write: /dev/full\n") + strerror(ENOSPC));
  // Closing after the failed flush raises again, now with the "Close" text, but the stream still
  // ends up closed.
  e = catch_rt([&] { f.close_write(); });
  EXPECT_EQ(std::string(e.message()), std::string("Close: /dev/full\n") + strerror(ENOSPC));
  EXPECT_EQ(f.state(), BFile::kClosed);
}

TEST_F(BFileTest, PartialAndInterruptedWritesAreRetried) {
  g_calls = 0;
  WriteSeam seam(dribbling_write);
  const std::string path = dir.file("d");
  std::string expected;
  {
    BFile w;
    ASSERT_TRUE(w.create(16, path.c_str()));
    for (int i = 0; i < 50; ++i) {
      std::string line = "line " + std::to_string(i);
      w.write_line(line.c_str());
      expected += line + "\n";
    }
    w.close_write();
  }
  EXPECT_EQ(get_file(path), expected);
  // The text has 390 bytes, so at 3 bytes a call at least 130 calls write, with an interrupted one
  // between each two. A count above 100 shows that the seam was really used.
  EXPECT_GT(g_calls, 100);
}

TEST_F(BFileTest, StoppedWriterReportsTheWriteErrorEverywhere) {
  reset_stopping_write();
  WriteSeam seam(stopping_write);
  const std::string path = dir.file("s");
  const std::string write_error = "Write: " + path + "\n" + strerror(EIO);
  BFile w;
  ASSERT_TRUE(w.create(16, path.c_str()));
  std::string data(40, 'q');
  // Forty bytes do not fit in the 16-byte buffer, so the stop is met inside write, which reports
  // it by a short count instead of throwing. The calls after it raise the error.
  EXPECT_LT(w.write(data.data(), 40), 40);
  EXPECT_EQ(w.state(), BFile::kStopped);
  RTException e = catch_rt([&] { w.flush(); });
  EXPECT_EQ(e.category(), RTException::sys_err);
  EXPECT_EQ(std::string(e.message()), write_error);
  e = catch_rt([&] { w.putc('x'); });
  EXPECT_EQ(std::string(e.message()), write_error);
  e = catch_rt([&] { w.close_write(); });
  EXPECT_EQ(e.category(), RTException::sys_err);
  EXPECT_EQ(std::string(e.message()), write_error);
  EXPECT_EQ(w.state(), BFile::kClosed);
  EXPECT_EQ(get_file(path), "qqqqq");
}

TEST_F(BFileTest, StoppedWriterInTheDestructorDoesNotThrow) {
  reset_stopping_write();
  WriteSeam seam(stopping_write);
  {
    BFile w;
    // The stream is left unclosed on purpose: its destructor meets the stopped state while the
    // seam is still installed. An exception leaving a destructor would end the whole program, so
    // reaching the last line is the check.
    ASSERT_TRUE(w.create(16, dir.file("s").c_str()));
    std::string data(40, 'q');
    w.write(data.data(), 40);
  }
  SUCCEED();
}

TEST_F(BFileTest, WriteLineTakesTheFullLength) {
  const std::string path = dir.file("long");
  // Longer than 32767, the largest signed 16-bit value; the 'E' at the end shows that the last
  // character arrives too.
  std::string line(40000, 'L');
  line[39999] = 'E';
  {
    BFile w;
    ASSERT_TRUE(w.create(4096, path.c_str()));
    w.write_line(line.c_str());
    w.write_line("after");
    w.close_write();
  }
  EXPECT_EQ(get_file(path), line + "\nafter\n");
}

TEST_F(BFileTest, OverlongStringKeepsPrefixAndCharactersInStep) {
  const std::string path = dir.file("big");
  std::string text(70000, 's');
  {
    BFile w;
    ASSERT_TRUE(w.create(4096, path.c_str()));
    w.write_string(text.c_str());
    w.write_int(42);
    w.close_write();
  }
  BFile r;
  ASSERT_TRUE(r.open(4096, path.c_str()));
  std::vector<char> buf(70000);
  // 65535 is the most a 16-bit count can hold; a wrapped one would be 70000 - 65536 = 4464. The 42
  // read next shows that as many characters were written as the prefix says, since any extra would
  // be taken for the number.
  EXPECT_EQ(r.read_string(buf.data(), 70000), 65535);
  EXPECT_EQ(r.read_int(), 42);
  r.close_read();
}
