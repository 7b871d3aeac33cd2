// Numbers read back from the texts a plot printed (legends, footers).
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace printed_numbers {

// The number printed after `word` ("max", "Integral=" ...) in the texts, in
// the same text or the next one; NaN when there is none.
inline double number_after(const std::vector<std::string>& t, const std::string& word) {
  for (size_t i = 0; i < t.size(); ++i) {
    const size_t at = t[i].find(word);
    if (at == std::string::npos) continue;
    std::string rest = t[i].substr(at + word.size());
    if (rest.find_first_not_of(' ') == std::string::npos && i + 1 < t.size()) rest = t[i + 1];
    char* end = nullptr;
    const double v = std::strtod(rest.c_str(), &end);
    if (end != rest.c_str()) return v;
  }
  return std::nan("");
}

}  // namespace printed_numbers
