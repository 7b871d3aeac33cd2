#include "base/bfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/platform.h"
#include "base/rt_exception.h"
#include "base/trace.h"

namespace {

ssize_t default_write(int fd, const void* data, size_t n) {
  return ::write(fd, data, n);
}

std::atomic<BFile::WriteFunction> g_write_function{default_write};

// The error text of a path that names neither a folder nor a regular file.
constexpr const char* kNotRegularText = "Not a regular file";

// A writer that stopped has no errno of its own: the descriptor accepted
// nothing without reporting why.
constexpr int kStoppedErrno = EIO;

// Writes n bytes, retrying interrupted and partial writes. Returns n; or
// the count written before the descriptor accepted nothing (errno set to
// kStoppedErrno); or -1 with errno from the failing write.
int64_t write_all(int fd, const uint8_t* p, int64_t n) {
  BFile::WriteFunction fn = g_write_function.load(std::memory_order_relaxed);
  int64_t done = 0;
  while (done < n) {
    ssize_t r = fn(fd, p + done, static_cast<size_t>(n - done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) {
      errno = kStoppedErrno;
      return done;
    }
    done += r;
  }
  return done;
}

ssize_t read_retry(int fd, void* dst, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, dst, n);
    if (r >= 0 || errno != EINTR) return r;
  }
}

void reverse(uint8_t* b, int n) {
  for (int i = 0, j = n - 1; i < j; ++i, --j) {
    uint8_t t = b[i];
    b[i] = b[j];
    b[j] = t;
  }
}

// A buffer of no bytes could never be refilled or flushed.
constexpr int kMinBufferSize = 1;

}  // namespace

BFile::WriteFunction BFile::set_write_function(WriteFunction fn) {
  return g_write_function.exchange(fn ? fn : default_write);
}

BFile::BFile() = default;

BFile::~BFile() {
  try {
    if (state_ == kWriting || state_ == kStopped)
      close_write();
    else if (state_ == kReading || state_ == kEndOfFile)
      close_read();
  } catch (const RTException& e) {
    e.report(nullptr, "BFile::~BFile");
  }
  name_.release();
  error_.release();
}

void BFile::reset() {
  state_ = kClosed;
  escape_ = 0;
  swap_ = 0;
  descriptor_ = 0;
  buffer_ = nullptr;
  buffer_size_ = 0;
  count_ = 0;
  position_ = 0;
  file_position_ = 0;
}

void BFile::release_storage() {
  delete[] buffer_;
  uint8_t escape = escape_;
  reset();
  escape_ = escape;
}

void BFile::move_from(BFile& other) {
  if (&other == this) return;
  if (state_ != kClosed) state_error();
  delete[] buffer_;
  state_ = other.state_;
  swap_ = other.swap_;
  descriptor_ = other.descriptor_;
  buffer_ = other.buffer_;
  buffer_size_ = other.buffer_size_;
  count_ = other.count_;
  position_ = other.position_;
  file_position_ = other.file_position_;
  name_.move_from(other.name_);
  other.state_ = kClosed;
  other.swap_ = 0;
  other.descriptor_ = 0;
  other.buffer_ = nullptr;
  other.buffer_size_ = 0;
  other.count_ = 0;
  other.position_ = 0;
  other.file_position_ = 0;
}

// ---- errors ----

void BFile::state_error() const {
  char msg[64];
  snprintf(msg, sizeof msg, "Illegal file state (%d)", static_cast<int>(state_));
  UNCLE(msg);
}

void BFile::system_error(const char* word) const {
  int saved = errno;
  char msg[1024];
  snprintf(msg, sizeof msg, "%s: %s", word, name_.c_str());
  errno = saved;
  throw RTException(msg, RTException::sys_err);
}

void BFile::require_writing() const {
  if (state_ == kWriting) return;
  if (state_ == kStopped) {
    errno = kStoppedErrno;
    system_error("Write");
  }
  state_error();
}

// ---- reading ----

bool BFile::open(int buffer_size, const BString& path) {
  return open(buffer_size, path.c_str());
}

bool BFile::open(int buffer_size, const char* path) {
  KX_TRACE("BFile::open");
  if (state_ != kClosed) state_error();
  if (buffer_) UNCLE("Duplicate buffer allocation");
  name_.assign_cstr(path);
  bool writable = false;
  bool folder = false;
  int64_t size = 0;
  if (!Platform::file_info(path, &writable, &folder, &size)) {
    error_.assign_cstr(strerror(errno));
    return false;
  }
  // A folder, a FIFO or a device is no text or data file: opening a FIFO
  // blocks until a writer comes, and /dev/zero never ends. The check is made
  // again on the open descriptor (opened without blocking) in case the path
  // changed in between.
  struct stat st = {};
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    error_.assign_cstr(folder ? strerror(EISDIR) : kNotRegularText);
    return false;
  }
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error_.assign_cstr(strerror(errno));
    return false;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error_.assign_cstr(S_ISDIR(st.st_mode) ? strerror(EISDIR) : kNotRegularText);
    return false;
  }
  file_size_ = size;
  if (buffer_size < kMinBufferSize) buffer_size = kMinBufferSize;
  buffer_ = new uint8_t[buffer_size]();
  buffer_size_ = buffer_size;
  descriptor_ = fd;
  swap_ = 0;
  state_ = kReading;
  count_ = 0;
  position_ = 0;
  file_position_ = 0;
  ssize_t r = read_retry(fd, buffer_, static_cast<size_t>(buffer_size_));
  if (r < 0) system_error("Open");
  count_ = static_cast<int32_t>(r);
  file_position_ = r;
  return true;
}

void BFile::close_read() {
  KX_TRACE("BFile::close_read");
  if (state_ == kClosed) return;
  if (state_ != kReading && state_ != kEndOfFile) state_error();
  ::close(descriptor_);
  release_storage();
}

bool BFile::refill(const char* word) {
  ssize_t r = read_retry(descriptor_, buffer_, static_cast<size_t>(buffer_size_));
  if (r < 0) system_error(word);
  if (r == 0) {
    state_ = kEndOfFile;
    return false;
  }
  count_ = static_cast<int32_t>(r);
  position_ = 0;
  file_position_ += r;
  return true;
}

int BFile::getc_refill() {
  if (state_ == kEndOfFile) return 26;
  if (state_ != kReading) state_error();
  if (position_ < count_) return buffer_[position_++];
  if (!refill("Read")) return 0;
  return buffer_[position_++];
}

int BFile::read(void* dst, int n) {
  if (state_ == kEndOfFile) {
    if (n > 0) memset(dst, 0, static_cast<size_t>(n));
    return 0;
  }
  if (state_ != kReading) state_error();
  uint8_t* out = static_cast<uint8_t*>(dst);
  int copied = 0;
  while (copied < n) {
    if (position_ >= count_ && !refill("Read")) return copied;
    int m = count_ - position_;
    if (m > n - copied) m = n - copied;
    memcpy(out + copied, buffer_ + position_, static_cast<size_t>(m));
    position_ += m;
    copied += m;
  }
  return copied;
}

void BFile::read_swapped(void* dst, int n) {
  uint8_t bytes[8] = {};
  read(bytes, n);
  if (swap_) reverse(bytes, n);
  memcpy(dst, bytes, static_cast<size_t>(n));
}

uint16_t BFile::read_short() {
  uint16_t v;
  read_swapped(&v, 2);
  return v;
}

int32_t BFile::read_int() {
  int32_t v;
  read_swapped(&v, 4);
  return v;
}

float BFile::read_float() {
  float v;
  read_swapped(&v, 4);
  return v;
}

double BFile::read_double() {
  double v;
  read_swapped(&v, 8);
  return v;
}

int BFile::read_string(char* buf, int size) {
  int length = read_short();
  int keep = length < size ? length : size;
  if (keep > 0) read(buf, keep);
  uint8_t skip[256];
  for (int rest = length - keep; rest > 0;) {
    int m = rest < static_cast<int>(sizeof skip) ? rest : static_cast<int>(sizeof skip);
    if (read(skip, m) == 0) break;
    rest -= m;
  }
  return length;
}

void BFile::read_bstring(BString& s) {
  int length = read_short();
  s.resize(length, length);
  if (length > 0) {
    // Bytes past the end stay zero, as every read after the end does.
    memset(s.data(), 0, static_cast<size_t>(length));
    read(s.data(), length);
  }
}

int BFile::read_text_line(char* buf, int size) {
  if (state_ == kEndOfFile) return 0;
  int kept = 0;
  for (;;) {
    int c = getc();
    if (c == 0 || c == 10) break;
    if (c == 26) {
      state_ = kEndOfFile;
      break;
    }
    if (c == 13) {
      int d = getc();
      if (d != 10 && state_ == kReading) --position_;
      break;
    }
    if (size <= 0) continue;
    if (kept < size)
      buf[kept++] = static_cast<char>(c);
    else
      buf[size - 1] = static_cast<char>(c);
  }
  return kept;
}

namespace {

// Bytes that end the plain run of a line: NUL, LF, CR and the end-of-file
// mark, all below 0x20; the escape byte is tested apart.
constexpr uint32_t kLineStops = (1u << 0) | (1u << 10) | (1u << 13) | (1u << 26);

inline bool line_stop(uint8_t b, uint8_t escape) {
  return (b < 32 && ((kLineStops >> b) & 1u) != 0) || (escape != 0 && b == escape);
}

// True when some byte of w is below 0x20.
inline bool has_control_byte(uint64_t w) {
  return ((w - 0x2020202020202020ull) & ~w & 0x8080808080808080ull) != 0;
}

// The end of the plain run of buffer[start, count): the first line stop.
// Eight bytes at a time while none of them is a control byte or could be
// the escape.
int plain_run_end(const uint8_t* buffer, int start, int count, uint8_t escape) {
  int end = start;
  const bool wide = escape == 0 || escape < 32;
  while (end < count) {
    if (wide) {
      while (count - end >= 8) {
        uint64_t w;
        memcpy(&w, buffer + end, 8);
        if (has_control_byte(w)) break;
        end += 8;
      }
      if (end >= count) break;
    }
    if (line_stop(buffer[end], escape)) break;
    ++end;
  }
  return end;
}

}  // namespace

void BFile::read_line(BString& s) {
  // The string gets its storage once, sized for the line's first run (an
  // empty string without storage would otherwise be given 16 bytes first
  // and then grown).
  if (s.data() != nullptr) s.resize(0, 0);
  line_cut_ = false;
  if (state_ == kEndOfFile) {
    if (s.data() == nullptr) s.resize(0, 0);
    return;
  }
  for (;;) {
    // Copy the plain run of the buffer in one step; the line ends, the
    // escape and the refills go through getc below.
    if (state_ == kReading && position_ < count_) {
      int start = position_;
      int end = plain_run_end(buffer_, start, count_, escape_);
      if (end > start) {
        int old = s.length();
        int want = old + (end - start);
        if (want > BString::kMaxLength) {
          want = BString::kMaxLength;
          line_cut_ = true;
        }
        s.resize(want, want);
        if (want > old) memcpy(s.data() + old, buffer_ + start, static_cast<size_t>(want - old));
        position_ = end;
      }
    }
    if (s.data() == nullptr) s.resize(0, 0);
    int c = getc();
    if (c == 0 || c == 10) return;
    if (c == 26) {
      state_ = kEndOfFile;
      return;
    }
    if (c == 13) {
      int d = getc();
      if (d != 10 && state_ == kReading) --position_;
      return;
    }
    push_kept(s, c);
    if (escape_ != 0 && c == escape_) {
      for (int k = 0; k < 8; ++k) {
        int b = getc();
        if (state_ == kEndOfFile) return;
        push_kept(s, b);
      }
    }
  }
}

void BFile::push_kept(BString& s, int c) {
  if (s.length() >= BString::kMaxLength) {
    line_cut_ = true;
    return;
  }
  s.push(static_cast<char>(c));
}

int64_t BFile::size() {
  if (state_ != kReading) state_error();
  struct stat st;
  if (fstat(descriptor_, &st) != 0) system_error("Read");
  return static_cast<int64_t>(st.st_size);
}

int BFile::discard_buffer() {
  if (state_ != kReading) state_error();
  int dropped = count_ - position_;
  position_ = count_;
  return -dropped;
}

// ---- writing ----

bool BFile::create(int buffer_size, const BString& path) {
  return create(buffer_size, path.c_str());
}

bool BFile::create(int buffer_size, const char* path) {
  KX_TRACE("BFile::create");
  if (state_ != kClosed) state_error();
  if (buffer_) UNCLE("Duplicate buffer allocation");
  name_.assign_cstr(path);
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) system_error("Create");
  if (buffer_size < kMinBufferSize) buffer_size = kMinBufferSize;
  buffer_ = new uint8_t[buffer_size]();
  buffer_size_ = buffer_size;
  count_ = buffer_size;
  descriptor_ = fd;
  swap_ = 0;
  position_ = 0;
  file_position_ = 0;
  state_ = kWriting;
  return true;
}

bool BFile::write_pending(const char* word) {
  if (position_ == 0) return true;
  int64_t pending = position_;
  int64_t r = write_all(descriptor_, buffer_, pending);
  if (r < 0) system_error(word);
  file_position_ += r;
  position_ = 0;
  if (r < pending) {
    state_ = kStopped;
    return false;
  }
  return true;
}

int BFile::write(const void* src, int n) {
  require_writing();
  const uint8_t* in = static_cast<const uint8_t*>(src);
  int taken = 0;
  while (taken < n) {
    if (position_ >= count_ && !write_pending("Write")) return taken;
    int m = count_ - position_;
    if (m > n - taken) m = n - taken;
    memcpy(buffer_ + position_, in + taken, static_cast<size_t>(m));
    position_ += m;
    taken += m;
  }
  return taken;
}

void BFile::putc(int byte) {
  require_writing();
  if (position_ >= count_) write_pending("Write");
  buffer_[position_++] = static_cast<uint8_t>(byte);
}

void BFile::write_swapped(const void* src, int n) {
  uint8_t bytes[8];
  memcpy(bytes, src, static_cast<size_t>(n));
  if (swap_) reverse(bytes, n);
  write(bytes, n);
}

void BFile::write_short(uint16_t v) {
  write_swapped(&v, 2);
}
void BFile::write_int(int32_t v) {
  write_swapped(&v, 4);
}
void BFile::write_float(float v) {
  write_swapped(&v, 4);
}
void BFile::write_double(double v) {
  write_swapped(&v, 8);
}

void BFile::write_string(const char* text) {
  size_t n = text ? strlen(text) : 0;
  // The prefix holds 16 bits: a longer text is cut so prefix and
  // characters always agree.
  if (n > 0xFFFF) n = 0xFFFF;
  write_short(static_cast<uint16_t>(n));
  if (n > 0) write(text, static_cast<int>(n));
}

void BFile::write_bstring(const BString& s) {
  write_short(static_cast<uint16_t>(s.length()));
  if (s.length() > 0) write(s.c_str(), s.length());
}

void BFile::write_text(const BString& s) {
  if (s.length() > 0) write(s.c_str(), s.length());
}

void BFile::write_line(const char* text) {
  size_t n = text ? strlen(text) : 0;
  const char* p = text;
  // write takes an int count: long texts go in slices.
  while (n > 0) {
    int m = n > (1u << 30) ? (1 << 30) : static_cast<int>(n);
    int w = write(p, m);
    if (w < m) return;
    p += m;
    n -= static_cast<size_t>(m);
  }
  putc(10);
}

void BFile::write_line_bstring(const BString& s) {
  write_text(s);
  if (state_ == kWriting) putc(10);
}

void BFile::flush() {
  KX_TRACE("BFile::flush");
  if (state_ == kClosed) return;
  require_writing();
  if (!write_pending("Write")) {
    errno = kStoppedErrno;
    system_error("Write");
  }
}

void BFile::close_write() {
  KX_TRACE("BFile::close_write");
  if (state_ == kClosed) return;
  if (state_ == kStopped) {
    ::close(descriptor_);
    release_storage();
    errno = kStoppedErrno;
    system_error("Write");
  }
  if (state_ != kWriting) state_error();
  bool failed = false;
  int error = 0;
  if (position_ > 0) {
    int64_t pending = position_;
    int64_t r = write_all(descriptor_, buffer_, pending);
    if (r > 0) file_position_ += r;
    if (r < pending) {
      failed = true;
      error = errno;
    }
  }
  if (::close(descriptor_) != 0 && !failed) {
    failed = true;
    error = errno;
  }
  release_storage();
  if (failed) {
    errno = error;
    system_error("Close");
  }
}

void BFile::patch(int64_t offset, const void* bytes, uint16_t count) {
  KX_TRACE("BFile::patch");
  require_writing();
  if (lseek(descriptor_, offset, SEEK_SET) < 0) system_error("Seek");
  int64_t r = write_all(descriptor_, static_cast<const uint8_t*>(bytes), count);
  if (r < count) system_error("Write");
  // Back to where the stream writes next, so the buffer lands after what
  // was written before, not over the patched bytes.
  if (lseek(descriptor_, file_position_, SEEK_SET) < 0) system_error("Seek");
}

// ---- positioning ----

int64_t BFile::tell() const {
  if (state_ == kReading || state_ == kEndOfFile) return file_position_ - count_ + position_;
  if (state_ == kWriting) return file_position_ + position_;
  state_error();
}

void BFile::seek(int64_t offset) {
  KX_TRACE("BFile::seek");
  switch (state_) {
    case kWriting:
      if (!write_pending("Seek")) {
        errno = kStoppedErrno;
        system_error("Seek");
      }
      break;
    case kReading:
      count_ = 0;
      break;
    case kEndOfFile:
      if (offset < file_position_) state_ = kReading;
      count_ = 0;
      break;
    case kStopped:
      require_writing();
      break;
    default:
      state_error();
  }
  position_ = 0;
  file_position_ = offset;
  if (lseek(descriptor_, offset, SEEK_SET) < 0) system_error("Seek");
}
