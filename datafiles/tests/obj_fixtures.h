// OBJ files of axis-aligned boxes for the import tests.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace obj_fixtures {

// An OBJ file of axis-aligned boxes: each face a quadrilateral in outward
// counter-clockwise order, the vertices shared.
class ObjWriter {
 public:
  // Object o, group g: the faces of box [x0,x1]x[0,y1]x[z0,z1] that
  // `which` names ("-x", "+x", "-y", "+y", "-z", "+z").
  ObjWriter& faces(const char* o, const char* g, double x0, double x1,
                   std::vector<std::string> which, double z0 = 0, double z1 = 1, double y1 = 1) {
    body_ += std::string("o ") + o + "\ng " + g + "\n";
    for (const std::string& w : which) {
      const double c[2][3] = {{x0, 0, z0}, {x1, y1, z1}};
      const int axis = w[1] - 'x';
      const int side = w[0] == '+' ? 1 : 0;
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      int corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      std::string f = "f";
      for (int k = 0; k < 4; ++k) {
        // The minus side runs the other way round to face outward.
        const int kk = side ? k : 3 - k;
        double p[3];
        p[axis] = c[side][axis];
        p[u] = c[corners[kk][0]][u];
        p[v] = c[corners[kk][1]][v];
        f += " " + std::to_string(vertex(p[0], p[1], p[2])) + "/1/1";
      }
      body_ += f + "\n";
    }
    return *this;
  }
  std::string text() const { return head_ + body_; }

 private:
  int vertex(double x, double y, double z) {
    auto key = std::make_tuple(x, y, z);
    auto it = index_.find(key);
    if (it != index_.end()) return it->second;
    std::ostringstream s;
    s << "v " << x << " " << y << " " << z << "\n";
    head_ += s.str();
    const int n = static_cast<int>(index_.size()) + 1;
    index_[key] = n;
    return n;
  }
  std::map<std::tuple<double, double, double>, int> index_;
  std::string head_ = "# boxes\n", body_;
};

// Box A = [0,1] and box B = [1,3] (in x) share the face x = 1.
inline std::string two_boxes(const char* shared = "Shared") {
  ObjWriter w;
  w.faces("A", "outer_a", 0, 1, {"-x", "-y", "+y", "-z", "+z"});
  w.faces("A", shared, 0, 1, {"+x"});
  w.faces("B", shared, 1, 3, {"-x"});
  w.faces("B", "outer_b", 1, 3, {"+x", "-y", "+y", "-z", "+z"});
  return w.text();
}

}  // namespace obj_fixtures
