// The netCDF classic writer and the CDF export (kind 13), and the
// registration of the grid, mesh and netCDF writers.
#include "datafiles/cdf.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "datafiles/data_export.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot_base.h"

namespace es = export_support;

namespace {

// Builds netCDF classic files: dimensions, variables and attributes are collected in memory,
// encode turns them into a big-endian header, and the put functions append data behind it.
// cdf_export evaluates a record, has cdf_init open the file at the first one, then appends the
// record and rewrites the header in place. The mode field orders this: kDefine takes declarations,
// write_header ends in kWritten, and attributes can change again only in kRecord. Unless the
// target is written directly, output goes to a temporary file that is renamed later.
int32_t type_size(int32_t type) {
  switch (type) {
    case CDF::kByte:
    case CDF::kChar: return 1;
    case CDF::kShort: return 2;
    case CDF::kInt:
    case CDF::kFloat: return 4;
    case CDF::kDouble: return 8;
    default: return 0;
  }
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
// Pads by the length of the whole buffer, which is right because the header starts with four bytes
// and each later entry ends on a multiple of four. The name "title" takes 4 + 5 + 3 = 12 bytes.
void pad4(std::vector<uint8_t>& out) {
  while (out.size() % 4) out.push_back(0);
}
void put_name(std::vector<uint8_t>& out, const std::string& name) {
  put32(out, static_cast<uint32_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  pad4(out);
}

constexpr uint32_t kDimensionTag = 10, kVariableTag = 11, kAttributeTag = 12;

}  // namespace

// Drops whatever file was open before, so ids start again from 1. The temporary file sits beside
// the target, which keeps the later rename within one directory. On false, open stays 0, since
// close has cleared it.
bool CDF::create(const char* file_name, int buffer_size) {
  close();
  target_ = file_name ? file_name : "";
  if (!export_support::replaceable(target_)) {
    // A device, pipe or link is written through, never replaced.
    file_ = std::fopen(target_.c_str(), "wb");
    if (!file_) return false;
    if (buffer_size > 0) std::setvbuf(file_, nullptr, _IOFBF, static_cast<size_t>(buffer_size));
    open = 1;
    mode = kDefine;
    failed = false;
    return true;
  }
  std::string pattern = target_ + ".XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return false;
  export_support::set_ordinary_mode(fd);
  file_ = fdopen(fd, "w+b");
  if (!file_) {
    ::close(fd);
    std::remove(pattern.c_str());
    return false;
  }
  temp_ = pattern;
  if (buffer_size > 0) std::setvbuf(file_, nullptr, _IOFBF, static_cast<size_t>(buffer_size));
  open = 1;
  mode = kDefine;
  failed = false;
  return true;
}

// A length of 0 declares the record dimension. Ids count from 1, so 0 can report a call outside
// define mode.
int32_t CDF::add_dimension(const char* name, int32_t length) {
  if (mode != kDefine) return 0;
  dim_names_.emplace_back(name ? name : "");
  dim_lengths_.push_back(length);
  return static_cast<int32_t>(dim_names_.size());
}

// The dimensions are ids from add_dimension, slowest axis first. One dimension of length 0 makes
// this a record variable, which lay_out then places after the fixed ones.
int32_t CDF::add_variable(const char* name, int32_t type, const std::vector<int16_t>& dimensions) {
  if (mode != kDefine) return 0;
  Variable v;
  v.type = type;
  v.name = name ? name : "";
  v.dimensions = dimensions;
  for (int16_t d : dimensions) {
    if (d < 1 || d > static_cast<int32_t>(dim_lengths_.size()))
      UNCLE("CDF::add_variable: no such dimension");
    if (dim_lengths_[d - 1] == 0) v.record = true;
  }
  variables_.push_back(std::move(v));
  return static_cast<int32_t>(variables_.size());
}

// An id of 0 or less means the file's own attributes. Define mode appends an entry without a look
// for duplicates. Record mode only replaces the values of an entry with equal type, name and
// count, which keeps the header's length; without a match, or in another mode, nothing changes.
void CDF::put_attribute(int32_t var, const char* name, int32_t type, int32_t count,
                        const char* text, double a, double b) {
  if (var > static_cast<int32_t>(variables_.size())) UNCLE("CDF: no such variable");
  std::vector<Attribute>& list = var <= 0 ? globals_ : variables_[var - 1].attributes;
  if (mode == kDefine) {
    Attribute at;
    at.type = type;
    at.name = name ? name : "";
    at.count = count;
    if (text) at.text = text;
    at.values[0] = a;
    at.values[1] = b;
    list.push_back(std::move(at));
    return;
  }
  if (mode != kRecord) return;
  for (Attribute& at : list)
    if (at.type == type && at.name == name && at.count == count) {
      if (text) at.text = text;
      at.values[0] = a;
      at.values[1] = b;
      return;
    }
}

void CDF::put_text_attribute(int32_t var, const char* name, const char* text) {
  const char* t = text ? text : "";
  put_attribute(var, name, kChar, static_cast<int32_t>(std::strlen(t)), t, 0, 0);
}
void CDF::put_short_attribute(int32_t var, const char* name, int16_t value) {
  put_attribute(var, name, kShort, 1, nullptr, value, 0);
}
void CDF::put_int_attribute(int32_t var, const char* name, int32_t value) {
  put_attribute(var, name, kInt, 1, nullptr, value, 0);
}
void CDF::put_float_attribute(int32_t var, const char* name, float value) {
  put_attribute(var, name, kFloat, 1, nullptr, value, 0);
}
void CDF::put_double_attribute(int32_t var, const char* name, double value) {
  put_attribute(var, name, kDouble, 1, nullptr, value, 0);
}
void CDF::put_int_pair_attribute(int32_t var, const char* name, int32_t a, int32_t b) {
  put_attribute(var, name, kInt, 2, nullptr, a, b);
}
void CDF::put_float_pair_attribute(int32_t var, const char* name, float a, float b) {
  put_attribute(var, name, kFloat, 2, nullptr, a, b);
}
void CDF::put_range_attribute(int32_t var, const char* name, double a, double b) {
  put_attribute(var, name, kDouble, 2, nullptr, a, b);
}

// Counts, sizes and offsets are 32-bit words, so the header's length depends on names, list
// lengths and attribute types and counts, but not on the numbers themselves. header_size can
// therefore run before offsets are known, and write_header can later overwrite the header in
// place.
void CDF::encode(std::vector<uint8_t>& out) const {
  out.clear();
  for (const char c : {'C', 'D', 'F', '\x01'}) out.push_back(static_cast<uint8_t>(c));
  put32(out, static_cast<uint32_t>(record_count));
  if (dim_names_.empty()) {
    put32(out, 0);
    put32(out, 0);
  } else {
    put32(out, kDimensionTag);
    put32(out, static_cast<uint32_t>(dim_names_.size()));
    for (size_t d = 0; d < dim_names_.size(); ++d) {
      put_name(out, dim_names_[d]);
      put32(out, static_cast<uint32_t>(dim_lengths_[d]));
    }
  }
  auto attributes = [&](const std::vector<Attribute>& list) {
    if (list.empty()) {
      put32(out, 0);
      put32(out, 0);
      return;
    }
    put32(out, kAttributeTag);
    put32(out, static_cast<uint32_t>(list.size()));
    for (const Attribute& at : list) {
      put_name(out, at.name);
      put32(out, static_cast<uint32_t>(at.type));
      put32(out, static_cast<uint32_t>(at.count));
      for (int32_t i = 0; i < at.count; ++i) {
        const double v = at.type == kChar ? 0 : at.values[i < 2 ? i : 1];
        switch (at.type) {
          case kChar: out.push_back(static_cast<uint8_t>(at.text[static_cast<size_t>(i)])); break;
          case kShort: {
            const auto s = static_cast<uint16_t>(static_cast<int16_t>(v));
            out.push_back(static_cast<uint8_t>(s >> 8));
            out.push_back(static_cast<uint8_t>(s));
            break;
          }
          case kInt: put32(out, static_cast<uint32_t>(static_cast<int32_t>(v))); break;
          case kFloat: {
            const float f = static_cast<float>(v);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put32(out, bits);
            break;
          }
          case kDouble: {
            uint64_t bits;
            std::memcpy(&bits, &v, 8);
            put64(out, bits);
            break;
          }
          default: UNCLE("Unimplemented attribute type");
        }
      }
      pad4(out);
    }
  };
  attributes(globals_);
  if (variables_.empty()) {
    put32(out, 0);
    put32(out, 0);
    return;
  }
  put32(out, kVariableTag);
  put32(out, static_cast<uint32_t>(variables_.size()));
  for (const Variable& v : variables_) {
    put_name(out, v.name);
    put32(out, static_cast<uint32_t>(v.dimensions.size()));
    // Ids count from 1 in memory and from 0 in the file.
    for (int16_t d : v.dimensions) put32(out, static_cast<uint32_t>(d - 1));
    attributes(v.attributes);
    put32(out, static_cast<uint32_t>(v.type));
    put32(out, static_cast<uint32_t>(v.size));
    put32(out, static_cast<uint32_t>(v.offset));
  }
}

int32_t CDF::header_size() const {
  std::vector<uint8_t> bytes;
  encode(bytes);
  return static_cast<int32_t>(bytes.size());
}

// Places fixed variables first and record variables after them, each group in declaration order;
// data must be written in that same order. With float variables t (record), x of 20, y of 30 and u
// over all three, and a header of H bytes, x starts at H, y at H + 80, t at H + 200 and u at H +
// 204. A record then takes 4 + 2400 bytes.
void CDF::lay_out() {
  data_start = header_size();
  int64_t at = data_start;
  for (int pass = 0; pass < 2; ++pass)
    for (Variable& v : variables_) {
      if (v.record != (pass == 1)) continue;
      int64_t size = type_size(v.type);
      for (int16_t d : v.dimensions)
        if (dim_lengths_[d - 1] > 0) size *= dim_lengths_[d - 1];
      if (size > INT32_MAX || at > INT32_MAX) Exec_Error("CDF export: the file is too large");
      v.size = static_cast<int32_t>(size);
      v.offset = static_cast<int32_t>(at);
      at += size;
    }
}

// A failed write sets failed for good: later calls also return false, even when their own bytes
// went out, until create opens a new file. Callers can therefore write many values and check once.
bool CDF::put_bytes(const void* data, size_t n) {
  if (!file_) return false;
  if (std::fwrite(data, 1, n, file_) != n) failed = true;
  return !failed;
}

// In define mode this fixes all offsets and leaves the position where the fixed data begins. In
// record mode it overwrites the header and returns to the end of the data, so the next record is
// appended. Either way the mode becomes kWritten, even on failure, and a further call needs record
// mode again.
bool CDF::write_header(int32_t records) {
  if (!file_ || (mode != kDefine && mode != kRecord)) return false;
  record_count = records;
  long back = 0;
  if (mode == kDefine) {
    lay_out();
  } else {
    if (std::fflush(file_) != 0) failed = true;
    back = std::ftell(file_);
    if (back < 0 || std::fseek(file_, 0, SEEK_SET) != 0) failed = true;
  }
  std::vector<uint8_t> bytes;
  encode(bytes);
  put_bytes(bytes.data(), bytes.size());
  if (mode == kRecord) {
    if (std::fseek(file_, back, SEEK_SET) != 0) failed = true;
    // The file takes its name once a record and its header are whole.
    if (!failed) take_name();
  } else if (std::fflush(file_) != 0) {
    // A header that cannot be written fails here, not at the first record.
    failed = true;
  }
  mode = kWritten;
  return !failed;
}

// An empty temp_ means direct output or a name already taken, so repeated calls do nothing. The
// stream stays open on the renamed file, and later records go straight into it. After a failed
// rename temp_ keeps its value, and close removes the temporary file.
void CDF::take_name() {
  if (temp_.empty() || !file_) return;
  if (std::fflush(file_) != 0 || std::rename(temp_.c_str(), target_.c_str()) != 0)
    failed = true;
  else
    temp_.clear();
}

void CDF::put_vector(int32_t type, const double* values, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (type == kDouble)
      put_double(values[i]);
    else
      put_float(static_cast<float>(values[i]));
  }
}

void CDF::put_double(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  put_bytes(b, 8);
}
void CDF::put_float(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  put_int(static_cast<int32_t>(bits));
}
void CDF::put_int(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  const uint8_t b[4] = {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
                        static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
  put_bytes(b, 4);
}
void CDF::put_short(int16_t v) {
  const auto u = static_cast<uint16_t>(v);
  const uint8_t b[2] = {static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
  put_bytes(b, 2);
}

bool CDF::flush() {
  if (file_ && std::fflush(file_) != 0) failed = true;
  return !failed;
}

// Also works with no file open, as at the first create. A file still under its temporary name is
// renamed if its header was written and nothing failed; otherwise it is deleted and the target
// stays as it was. The result covers errors from earlier writes too.
bool CDF::close() {
  if (file_) {
    if (std::fflush(file_) != 0) failed = true;
    if (!failed && mode == kWritten) take_name();
    if (std::fclose(file_) != 0) failed = true;
    file_ = nullptr;
  }
  if (!temp_.empty()) std::remove(temp_.c_str());
  temp_.clear();
  dim_names_.clear();
  dim_lengths_.clear();
  globals_.clear();
  variables_.clear();
  open = 0;
  return !failed;
}

// ---- the CDF export ----

namespace {

// Null means the file has no record dimension. The order of the tests, time before stages before
// modes, must match the choice of the record's coordinate value in cdf_export, or name and value
// would disagree.
const char* record_name(const PDEData& pde) {
  if (pde.time_dependent) {
    const BString* t = pde.coordinate_name(6);
    return t && t->length() > 0 ? t->c_str() : "t";
  }
  if (pde.stages >= 2) return "Stage";
  if (pde.eigenvalue_problem) return "Mode";
  return nullptr;
}

}  // namespace

// Declaration order matters here, because lay_out assigns offsets by it and the data is written
// without seeking. On false the error has been reported and cdf_export writes no record.
bool DataExport::cdf_init(Evaluator* evaluator) {
  KX_TRACE("DataExport::cdf_init");
  PDEData& pde = es::problem_of(*this);
  const Domain& domain = es::domain_of(pde, "CDF");
  CDF& w = *cdf;
  w.grid = es::lay_grid(*this, pde, domain, evaluator, "CDF");
  if (w.grid.dimension == 3 && es::surface_domain(*this)) UNCLE("UNDER CONSTRUCTION");
  // One file holds every record of the request.
  print_file_name(".cdf", true, 0, framecount);
  if (!w.create(exportname.c_str(), 65536)) {
    pde.report_unwritable(exportname.c_str(), std::strerror(errno));
    pde.pause_quit("Can't open CDF output file", true);
    return false;
  }
  w.put_text_attribute(0, "title", pde.title.c_str());
  w.value_type = pde.cdfdouble ? CDF::kDouble : CDF::kFloat;
  std::vector<int16_t> dims;
  const char* rec = record_name(pde);
  w.has_record = rec != nullptr;
  if (rec) {
    const int32_t d = w.add_dimension(rec, 0);
    w.add_variable1(rec, w.value_type, static_cast<int16_t>(d));
    dims.push_back(static_cast<int16_t>(d));
  }
  for (int a = 0; a < w.grid.dimension; ++a) {
    const BString* name = pde.coordinate_name(a + 1);
    const char* text = name && name->length() > 0 ? name->c_str() : a == 0 ? "x" : a == 1 ? "y" : "z";
    const int32_t d = w.add_dimension(text, w.grid.count[a]);
    w.add_variable1(text, w.value_type, static_cast<int16_t>(d));
    dims.push_back(static_cast<int16_t>(d));
  }
  const int32_t items = exprnames.length();
  const double huge = es::huge_float();
  w.vmap.assign(static_cast<size_t>(items) + 1, 0);
  w.vmin.assign(static_cast<size_t>(items) + 1, huge);
  w.vmax.assign(static_cast<size_t>(items) + 1, -huge);
  for (int32_t i = 1; i <= items; ++i) {
    const int32_t v = w.add_variable(exprnames[i].c_str(), w.value_type, dims);
    w.vmap[static_cast<size_t>(i)] = v;
    // This range reserves room, since record mode can replace attribute values but not add
    // attributes. It also leaves out huge, the mark of points outside the mesh.
    w.put_range_attribute(v, "valid_range", -0.99 * huge, 0.99 * huge);
    w.put_double_attribute(v, "missing_value", huge);
  }
  if (!w.write_header(0)) {
    pde.report_unwritable(exportname.c_str(), "the header could not be written");
    pde.pause_quit("CDF Initialization Failure", true);
    return false;
  }
  std::vector<double> axis;
  for (int a = 0; a < w.grid.dimension; ++a) {
    axis.resize(static_cast<size_t>(w.grid.count[a]));
    for (int32_t i = 1; i <= w.grid.count[a]; ++i) axis[static_cast<size_t>(i - 1)] = w.grid.at(a, i);
    // These values land at the offsets lay_out gave the axes: fixed variables come first, in the
    // order x, y, z, right behind the header.
    w.put_vector(w.value_type, axis.data(), w.grid.count[a]);
  }
  return true;
}

// A framecount of 1 or a missing cdf starts a new file; later calls append to the one already
// open. If create failed, cdf stays with open at 0 and the next record ends in Exec_Error rather
// than in a second attempt.
void DataExport::cdf_export(Evaluator* evaluator) {
  KX_TRACE("DataExport::cdf_export");
  PDEData& pde = es::problem_of(*this);
  CompMesh& mesh = es::mesh_of(pde, "CDF");
  const bool first = framecount <= 1 || !cdf;
  if (!first && !cdf->open) Exec_Error("CDF export: the file of this export could not be opened");
  es::Grid g;
  if (first) {
    g = es::lay_grid(*this, pde, es::domain_of(pde, "CDF"), evaluator, "CDF");
    if (g.dimension == 3 && es::surface_domain(*this)) UNCLE("UNDER CONSTRUCTION");
  } else {
    // Later records reuse the first grid, because the variable sizes in the header are fixed by
    // its counts.
    g = cdf->grid;
  }
  // The record is evaluated whole before any of it is written: a value
  // that is not a number ends the export with the file as it was (or with
  // none, at the first record).
  const double huge = es::huge_float();
  const int32_t items = exprnames.length();
  const int last = g.dimension - 1;
  // valid_range holds the values as stored: in a float file the single
  // precision ones, so that no stored value lies outside it and readers
  // can take it in the variable's type.
  const bool as_float = first ? !pde.cdfdouble : cdf->value_type != CDF::kDouble;
  const size_t points_per_item =
      static_cast<size_t>(g.count[0]) * static_cast<size_t>(g.count[1]) * static_cast<size_t>(g.count[2]);
  std::vector<double> values(points_per_item * static_cast<size_t>(items));
  std::vector<double> lo(static_cast<size_t>(items) + 1, huge), hi(static_cast<size_t>(items) + 1, -huge);
  {
    es::PointEvaluator points(*this, mesh, evaluator);
    size_t at = 0;
    // A 2D grid of 3 by 4 fills values as (1,1), (1,2), (1,3), (1,4), (2,1) and so on, 12 per
    // expression; the unused loop over iy runs once.
    for (int32_t i = 1; i <= items; ++i) {
      const int32_t outer_y = g.dimension >= 3 ? g.count[1] : 1;
      const int32_t outer_x = g.dimension >= 2 ? g.count[0] : 1;
      for (int32_t ix = 1; ix <= outer_x; ++ix) {
        for (int32_t iy = 1; iy <= outer_y; ++iy) {
          // The fastest axis is the last dimension's.
          for (int32_t n = 1; n <= g.count[last]; ++n) {
            DPoint3 p{0, 0, 0};
            if (g.dimension == 1) p = DPoint3{g.at(0, n), 0, 0};
            if (g.dimension == 2) p = DPoint3{g.at(0, ix), g.at(1, n), 0};
            if (g.dimension == 3) p = DPoint3{g.at(0, ix), g.at(1, iy), g.at(2, n)};
            const int32_t c = points.locate(p, 0.01);
            // A point that locate finds in no cell keeps huge, the missing_value, and does not
            // widen the range.
            double v = huge;
            if (c > 0) {
              v = es::clamp_value(points.value(i, mesh.cellreg[c]));
              if (as_float) v = static_cast<float>(v);
              lo[static_cast<size_t>(i)] = std::min(lo[static_cast<size_t>(i)], v);
              hi[static_cast<size_t>(i)] = std::max(hi[static_cast<size_t>(i)], v);
            }
            values[at++] = v;
          }
        }
        if (g.dimension >= 2) pde.check_interrupt();
      }
    }
  }
  if (first) {
    if (cdf) destroy_owned_part(cdf);
    cdf = new CDF;
    if (!cdf_init(evaluator)) return;
  }
  CDF& w = *cdf;
  const int status_row = report_filename();
  int32_t records = 0;
  // The record's own coordinate was declared first among the record variables, so its value is
  // written first. Without a record dimension the count in the header stays 0.
  if (w.has_record) {
    double at = pde.time_dependent ? pde.time
                : pde.stages >= 2  ? pde.stage
                                   : (mode > 0 ? mode : pde.current_mode);
    w.put_vector(w.value_type, &at, 1);
    records = framecount;
  }
  // In runs of the last axis, as the dimension order record, x, y, z needs.
  for (size_t at = 0; at < values.size(); at += static_cast<size_t>(g.count[last]))
    w.put_vector(w.value_type, values.data() + at, g.count[last]);
  // The range covers all records so far: 2 to 5 followed by 1 to 4 gives 1 to 5.
  for (int32_t i = 1; i <= items; ++i) {
    const size_t k = static_cast<size_t>(i);
    w.vmin[k] = std::min(w.vmin[k], lo[k]);
    w.vmax[k] = std::max(w.vmax[k], hi[k]);
  }
  w.flush();
  // Needed before the ranges are set: after cdf_init or an earlier record the mode is kWritten, in
  // which put_attribute drops them and write_header refuses.
  w.set_record_mode();
  for (int32_t i = 1; i <= items; ++i)
    w.put_range_attribute(w.vmap[static_cast<size_t>(i)], "valid_range",
                          w.vmin[static_cast<size_t>(i)], w.vmax[static_cast<size_t>(i)]);
  if (!w.write_header(records)) {
    clear_report(status_row);
    pde.report_unwritable(exportname.c_str(), "the header could not be written");
    pde.pause_quit("CDF Header Error", true);
    return;
  }
  clear_report(status_row);
}

// ---- registration ----

namespace {

void cdf_writer(DataExport& e, Evaluator* ev) { e.cdf_export(ev); }
void tecp_writer(DataExport& e, Evaluator* ev) { e.tecp_export(ev); }
void table_writer(DataExport& e, Evaluator* ev) { e.table_export(ev); }
void vtk_writer(DataExport& e, Evaluator* ev) { e.vtk_export(ev); }
void vtklin_writer(DataExport& e, Evaluator* ev) { e.vtklin_export(ev); }
// Returns false just when the file was open and unfailed before and closing it failed; a file that
// had already failed or is not open gives true. The state is read first because close sets open to
// 0.
bool close_cdf(CDF& w) {
  const bool sound = w.open && !w.failed;
  return w.close() || !sound;
}
void free_cdf(CDF* w) { delete w; }

}  // namespace

void register_export_writers() {
  DataExportHooks& hooks = data_export_hooks();
  hooks.writers[13] = cdf_writer;
  hooks.writers[14] = tecp_writer;
  hooks.writers[15] = table_writer;
  hooks.writers[17] = vtk_writer;
  hooks.writers[18] = vtklin_writer;
  hooks.close_cdf = close_cdf;
  register_owned_part<CDF>("CDF", nullptr, free_cdf);
}
