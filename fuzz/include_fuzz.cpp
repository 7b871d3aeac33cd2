// Include layouts cut from one input: the pieces between lines that hold
// only "%%" become the files f0.pde, f1.pde, ... (at most 24) of the
// scratch folder, and f0.pde is parsed as the main script. Files that were
// not cut from this input are removed first, so each input stands alone.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

constexpr int kMaxPieces = 24;

std::string piece_path(int k) {
  return kx_fuzz::scratch_folder() + "f" + std::to_string(k) + ".pde";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx_fuzz::set_up();
  static const char kCut[] = "\n%%\n";
  const size_t cut_length = std::strlen(kCut);
  std::vector<std::pair<size_t, size_t>> pieces;  // start, length
  size_t start = 0;
  for (size_t i = 0; i + cut_length <= size && pieces.size() + 1 < kMaxPieces;) {
    if (std::memcmp(data + i, kCut, cut_length) == 0) {
      pieces.emplace_back(start, i - start);
      i += cut_length;
      start = i;
    } else {
      ++i;
    }
  }
  pieces.emplace_back(start, size - start);
  for (int k = 0; k < kMaxPieces; ++k) {
    const std::string path = piece_path(k);
    if (k < static_cast<int>(pieces.size()))
      kx_fuzz::write_file(path, data + pieces[k].first, pieces[k].second);
    else
      std::remove(path.c_str());
  }
  const size_t main_size = pieces[0].second;
  kx_fuzz::parse_script(piece_path(0), kx_fuzz::has_line_too_long(data, main_size));
  return 0;
}
