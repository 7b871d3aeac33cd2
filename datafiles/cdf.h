// CDF: a small writer of netCDF classic files (version byte 1, 32-bit
// offsets), big-endian throughout. The header is kept in memory, written
// once before the data and rewritten in place after every record so that
// the record count and the attributes stay current.
//
// Order of calls: create; add_dimension, add_variable and the attributes
// (define mode); write_header(0) lays the data out and writes the header;
// then the non-record data in definition order, then per record the
// record variables' values in definition order; after each record
// set_record_mode, the attribute updates and write_header(count); close.
// The file is made beside its target and takes the target's name when the
// header is first rewritten after a record (or at a close without failed
// writes), so a write that fails before then leaves the target as it was.
// One thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "datafiles/export_support.h"

class CDF {
 public:
  enum Type : int32_t { kByte = 1, kChar = 2, kShort = 3, kInt = 4, kFloat = 5, kDouble = 6 };
  enum Mode : int32_t { kDefine = 1, kRecord = 2, kWritten = 3 };

  CDF() = default;
  CDF(const CDF&) = delete;
  CDF& operator=(const CDF&) = delete;
  ~CDF() { close(); }

  // Opens the file with a stream buffer of buffer_size bytes; define mode.
  bool create(const char* file_name, int buffer_size);
  // Dimension id (1-based); length 0 defines the record dimension.
  int32_t add_dimension(const char* name, int32_t length);
  // Variable number (1-based) over the dimension ids (1-based, in order).
  int32_t add_variable(const char* name, int32_t type, const std::vector<int16_t>& dimensions);
  int32_t add_variable1(const char* name, int32_t type, int16_t d1) {
    return add_variable(name, type, {d1});
  }
  // Attributes of variable number var, or global ones for 0. In define
  // mode a new attribute is added; in record mode the existing one of the
  // same name, type and count takes the values; else nothing happens.
  void put_text_attribute(int32_t var, const char* name, const char* text);
  void put_short_attribute(int32_t var, const char* name, int16_t value);
  void put_int_attribute(int32_t var, const char* name, int32_t value);
  void put_float_attribute(int32_t var, const char* name, float value);
  void put_double_attribute(int32_t var, const char* name, double value);
  void put_int_pair_attribute(int32_t var, const char* name, int32_t a, int32_t b);
  void put_float_pair_attribute(int32_t var, const char* name, float a, float b);
  void put_range_attribute(int32_t var, const char* name, double a, double b);

  // Writes the header with record count records (define and record modes
  // only): at the first write the data are laid out and the file takes
  // its name; in record mode the header is rewritten in place and the
  // stream returns to where it was. False when it could not be written.
  bool write_header(int32_t records);
  void set_record_mode() {
    if (mode == kWritten) mode = kRecord;
  }
  // Values in the variable type: doubles for kDouble, else floats.
  void put_vector(int32_t type, const double* values, int32_t count);
  void put_double(double v);
  void put_float(float v);
  void put_int(int32_t v);
  void put_short(int16_t v);
  bool flush();
  // Closes the file and frees the lists; true when every write succeeded.
  bool close();

  // The header's size in bytes (the data start once laid out).
  int32_t header_size() const;

  int32_t open = 0;
  int32_t mode = 0;
  int32_t data_start = 0;
  int32_t record_count = 0;
  bool failed = false;

  // For the CDF export: the variable of each item, the running value
  // range of each item and the grid of the first call.
  std::vector<int32_t> vmap;
  std::vector<double> vmin, vmax;
  export_support::Grid grid;
  int32_t value_type = kFloat;
  bool has_record = false;

 private:
  struct Attribute {
    int32_t type = 0;
    std::string name;
    int32_t count = 0;
    std::string text;
    double values[2] = {0, 0};
  };
  struct Variable {
    int32_t type = 0;
    bool record = false;
    int32_t size = 0;
    int32_t offset = 0;
    std::string name;
    std::vector<int16_t> dimensions;
    std::vector<Attribute> attributes;
  };
  void put_attribute(int32_t var, const char* name, int32_t type, int32_t count, const char* text,
                     double a, double b);
  void encode(std::vector<uint8_t>& out) const;
  void lay_out();
  bool put_bytes(const void* data, size_t n);

  FILE* file_ = nullptr;
  // Renames the temporary file to the target (failed on an error).
  void take_name();
  std::string target_, temp_;
  std::vector<std::string> dim_names_;
  std::vector<int32_t> dim_lengths_;
  std::vector<Attribute> globals_;
  std::vector<Variable> variables_;
};
