// Pictures rendered by the outside readers: an EPS file by ghostscript, an
// SVG file by rsvg-convert; the EPS can come back as pixels (PPM) for tests
// that look at what a page shows. Tests skip when a reader is missing.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rendered {

inline bool have_tool(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " > /dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Renders the file with its reader; empty when the reader accepted it, else
// the exit status and what the reader said.
inline std::string render_errors(const std::string& path) {
  const std::string log = path + ".log";
  std::string cmd;
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".eps") == 0)
    cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=png16m -r36 -sOutputFile='" + path +
          ".png' '" + path + "' > '" + log + "' 2>&1";
  else
    cmd = "rsvg-convert -o '" + path + ".png' '" + path + "' > '" + log + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  std::string text = slurp(log);
  std::remove(log.c_str());
  std::remove((path + ".png").c_str());
  if (rc != 0) return "exit " + std::to_string(rc) + ": " + text;
  return text;
}

struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  // Pixels within tol of (r, g, b) in every channel.
  int count(int r, int g, int b, int tol = 6) const {
    int n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      if (std::abs(rgb[i] - r) <= tol && std::abs(rgb[i + 1] - g) <= tol && std::abs(rgb[i + 2] - b) <= tol)
        ++n;
    return n;
  }
};

// The EPS page as pixels at 72 dpi; an empty picture when it fails.
inline Pixels eps_pixels(const std::string& eps) {
  Pixels p;
  const std::string ppm = eps + ".ppm";
  const std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=ppmraw -r72 -sOutputFile='" +
                          ppm + "' '" + eps + "' > /dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return p;
  const std::string bytes = slurp(ppm);
  std::remove(ppm.c_str());
  std::istringstream in(bytes);
  // The header's fields, past the comment lines the writer puts between.
  auto field = [&](std::string& out) {
    for (;;) {
      in >> std::ws;
      if (in.peek() != '#') break;
      std::string comment;
      std::getline(in, comment);
    }
    in >> out;
  };
  std::string magic, w, h, m;
  field(magic);
  field(w);
  field(h);
  field(m);
  p.width = std::atoi(w.c_str());
  p.height = std::atoi(h.c_str());
  const int maxval = std::atoi(m.c_str());
  if (magic != "P6" || maxval != 255 || p.width <= 0 || p.height <= 0) return Pixels{};
  in.get();
  const size_t n = static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 3;
  p.rgb.resize(n);
  in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(n));
  if (static_cast<size_t>(in.gcount()) != n) return Pixels{};
  return p;
}

}  // namespace rendered
