// A graphics file read back whole, for the end-to-end tests: the file
// header, then groups of a header, the records it announces (each with the
// operation counts of its four display lists) and the end word, nothing
// after. A file that does not read so throws std::runtime_error.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace graphics_file {

// A reader over the little-endian words of a graphics file.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : b_(bytes) {}
  bool at_end() const { return at_ == b_.size(); }
  template <class T>
  T get() {
    if (at_ + sizeof(T) > b_.size()) throw std::runtime_error("past the end at byte " + std::to_string(at_));
    T v;
    std::memcpy(&v, b_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return v;
  }
  std::string text() {
    const uint16_t n = get<uint16_t>();
    if (at_ + n > b_.size()) throw std::runtime_error("a text past the end");
    std::string s = b_.substr(at_, n);
    at_ += n;
    return s;
  }

 private:
  const std::string& b_;
  size_t at_ = 0;
};

struct Record {
  int number = 0, mode = 0, kind = 0;
  std::string title;
  int ops[4] = {0, 0, 0, 0};  // operations of the data, label, header and footer lists
};

struct GraphicsFile {
  int plots = 0;  // the file header's plot count
  bool time_dependent = false;
  int stages = 0;  // the file header's stage count
  std::vector<std::vector<Record>> groups;
  std::vector<double> times;  // of each group
  std::vector<int> group_stages;
};

// One display list: its start word and id, operations up to the 0 word;
// the number of operations.
inline int skip_list(Reader& in, uint32_t id) {
  if (in.get<uint32_t>() != 0x0001002Au) throw std::runtime_error("no list start");
  if (in.get<uint32_t>() != id) throw std::runtime_error("list id is not " + std::to_string(id));
  int ops = 0;
  for (;;) {
    const uint32_t d = in.get<uint32_t>();
    if (d == 0) return ops;
    ++ops;
    uint32_t n = d >> 16;
    if (n == 0xFFFF) n = in.get<uint32_t>();
    for (uint32_t k = 0; k < n; ++k) in.get<uint32_t>();
  }
}

inline GraphicsFile read_graphics_file(const std::string& bytes) {
  GraphicsFile file;
  Reader in(bytes);
  in.text();  // program
  in.text();  // script and time stamp
  file.plots = in.get<uint16_t>();
  in.get<uint16_t>();  // modes
  file.time_dependent = in.get<uint16_t>() != 0;
  file.stages = in.get<uint16_t>();
  in.get<uint16_t>();  // 0
  while (!in.at_end()) {
    in.get<int32_t>();  // nodes
    in.get<int32_t>();  // cells
    in.get<double>();   // RMS error
    file.times.push_back(in.get<double>());
    in.get<int32_t>();  // cycle
    in.get<int32_t>();  // elapsed
    file.group_stages.push_back(in.get<uint16_t>());
    in.get<uint16_t>();  // grid
    const int n = in.get<uint16_t>();
    if (in.get<uint16_t>() != 0) throw std::runtime_error("extra words in a group header");
    std::vector<Record> group;
    for (int i = 0; i < n; ++i) {
      Record r;
      r.number = in.get<uint16_t>();
      in.get<uint16_t>();  // index
      r.mode = in.get<uint16_t>();
      in.get<uint16_t>();  // frame
      r.title = in.text();
      const int words = in.get<uint16_t>();
      if (words != 0 && words != 1) throw std::runtime_error("a record with " + std::to_string(words) + " words");
      if (words == 1) r.kind = in.get<uint16_t>();
      for (uint32_t k = 0; k < 4; ++k) r.ops[k] = skip_list(in, 4u * static_cast<uint32_t>(r.number) + k);
      group.push_back(r);
    }
    if (in.get<uint16_t>() != 0) throw std::runtime_error("no end word after the announced records");
    file.groups.push_back(std::move(group));
  }
  return file;
}

}  // namespace graphics_file
