// DXFConverter: turns an ASCII DXF drawing into a starter script with one
// REGION per layer, boundary paths chained from the drawing's lines, arcs,
// circles, ellipses and polylines, and the drawing's texts placed as script
// lines or as conditions along the paths.
//
// One converter per drawing: set_file_names, convert once, discard. It
// knows nothing of the engine; its warnings go through the window
// services. The script is written to a temporary file beside its target
// and renamed into place when complete, so a conversion that fails early
// never destroys a script that already exists.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/bstring.h"

class DXFConverter {
 public:
  static constexpr int kMaxLabels = 8000;
  static constexpr int kMaxSegments = 8000;

  enum Kind : int32_t { kLine = 0, kArc = 1, kEllipse = 2 };

  struct Label {
    double x = 0, y = 0, z = 0;
    double height = 0;
    std::string text;
    int32_t layer = 0;
    int32_t segment = 0;  // attached segment, 0 none
    uint8_t condition = 0;
    uint8_t point = 0;
  };

  struct Segment {
    double start[3] = {0, 0, 0};
    double end[3] = {0, 0, 0};
    double centre[3] = {0, 0, 0};
    // Arcs: radius and sweep in degrees (0 for polyline arcs); ellipse
    // pieces: major radius and the major axis angle in degrees.
    double arc1 = 0, arc2 = 0;
    int32_t ellipse = 0;  // first piece of the ellipse, else 0
    int32_t layer = 0;
    int32_t pred = 0, succ = 0;
    int32_t kind = kLine;
    uint8_t closing = 0;
    uint8_t written = 0;
    double ratio = 1;
  };

  // input = folder + name + input_extension; output = folder + name, then
  // "." unless the extension has one, then the extension. The input's own
  // spelling of ".dxf" (part.DXF) is what names it on a case-sensitive disk.
  void set_file_names(const BString& name, const BString& folder, const BString& extension,
                      const char* input_extension = ".dxf");
  // 0 when the script was written from a drawing read without error; else
  // nonzero: the input could not be opened or the script not written (no
  // file is touched), or the drawing had an error (what was read before it
  // is still written). More than kMaxLabels texts throw category 1.
  int convert();
  // The last convert wrote its script (a drawing error still writes what
  // was read; a file failure writes nothing).
  bool script_written() const { return written_; }

  // Asked for the merge distance with the computed one; false keeps it.
  // Without a question (the batch program) the computed one is used.
  std::function<bool(double& distance)> ask_merge_distance;

  const std::string& input_path() const { return input_path_; }
  const std::string& output_path() const { return output_path_; }

  // What was read (1-based lists with an unused entry 0), for inspection.
  const std::vector<Label>& labels() const { return labels_; }
  const std::vector<Segment>& segments() const { return segs_; }
  const std::vector<std::string>& layers() const { return layers_; }
  double merge_distance() const { return merge_dist_; }
  double extent() const { return extent_; }

 private:
  struct Group {
    int32_t code = 0;
    double real = 0;
    int32_t integer = 0;
    std::string text;
  };

  bool read_line(std::string& line);
  bool read_group();
  void push_back() { pushed_ = true; }
  bool is_zero(const char* name) const;
  bool read_point(double* p);
  void grow_extent(double x, double y);
  bool find_section();
  void skip_section();
  void read_tables();
  void read_layer_table();
  void add_layer(const std::string& name);
  int32_t layer_index(const std::string& name) const;
  void read_entities();
  void skip_entity();
  void read_text(bool mtext);
  void read_line_entity();
  void read_polyline();
  void read_lwpolyline();
  void read_arc();
  void read_ellipse();
  void add_label(const std::string& text, double x, double y, double z, double height,
                 int32_t layer);
  int32_t new_segment(int32_t layer);
  int32_t add_line(const double* a, const double* b, int32_t layer);
  int32_t add_bulge_segment(const double* a, const double* b, double bulge, int32_t layer);
  void chain_polyline(const std::vector<double>& pts, const std::vector<double>& bulges,
                      bool closed, int32_t layer, bool lw);
  void link_earlier(int32_t first, int32_t layer, bool clear_closing);
  void place_labels();
  double segment_distance(const Segment& s, double x, double y) const;
  void merge_points();
  std::string number(double v) const;
  void write_header(std::string& out);
  void write_regions(std::string& out);
  void write_path(std::string& out, int32_t first);
  void write_trailer(std::string& out);
  void dxf_error(const char* message);

  std::string input_path_, output_path_;
  std::FILE* in_ = nullptr;
  Group group_;
  bool pushed_ = false;
  int32_t line_ = 0;
  int32_t error_ = 0;
  bool written_ = false;
  double minx_ = 0, miny_ = 0, maxx_ = 0, maxy_ = 0;
  double width_ = 0, height_ = 0, extent_ = 0, merge_dist_ = 0;
  std::vector<std::string> layers_;
  std::vector<Label> labels_;
  std::vector<Segment> segs_;
  int32_t layer0_segments_ = 0;
  int32_t stop_label_ = 0;  // first label of the trailer, 0 none
};
