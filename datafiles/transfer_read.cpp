// Transfer inputs: reading the domain header, the topology, mesh,
// coefficient, history and border blocks.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sys/stat.h>

#include "base/log.h"
#include "base/text_file.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "datafiles/table_token.h"
#include "datafiles/transfer.h"
#include "datafiles/transfer_format.h"
#include "datafiles/transfer_mesh.h"
#include "datafiles/transfer_rows.h"

namespace {

bool named(const BString& block, const char* name) { return block.compare_cstr(name) == 0; }

}  // namespace

// The callers carry on as if the test had passed, with no check of their own, so they count on
// transfer_error not coming back here.
void Transfer::require_name(const char* name, const char* detail) {
  if (!named(block_name, name)) transfer_error(detail);
}

// ---- domain ----

int32_t Transfer::read_domain() {
  // Reads one header ahead throughout: the return value is the number of the first block after the
  // header part, with its name left in block_name, and load_transfer hands that number to
  // read_blocks.
  KX_TRACE("Transfer::read_domain");
  skip_line();
  // get_numbered_name returns the number and leaves the word beside it in block_name, which
  // require_name then tests. Another header read between the two would make the test look at the
  // wrong word.
  int32_t n = get_numbered_name();
  require_name(transfer_format::kDimensions, "Expected DIMENSIONS");
  // Later code leans on this range: cell rows have ndims + 1 corners, and scan_cell_row keeps them
  // in arrays of four.
  if (n < 1 || n > 3) transfer_error("Wrong number of dimension names");
  ndims = n;
  coordinate_names.resize(0, 0);
  for (int32_t d = 1; d <= ndims; ++d) {
    BString name;
    if (!get_name(name)) transfer_error("Wrong number of dimension names");
    coordinate_names.push(name);
  }

  basis = get_numbered_name();
  require_name(transfer_format::kBasis, "Expected BASIS");
  const TransferBasis b = transfer_basis(basis);
  BString name;
  // The tag is compared with the name of the record that the number selects. The sizes in that
  // record decide how many coefficient numbers the rows hold, so a mismatch here would put the
  // whole mesh part out of step.
  if (!get_name(name) || name.compare_cstr(b.name) != 0) transfer_error("BASIS Tag mismatch");
  celldof = get_numbered_name();
  require_name(transfer_format::kCelldof, "Expected CELLDOF");
  if (b.dim != ndims) transfer_error("Inconsistent Basis Dimension");
  if (b.ndof != celldof) transfer_error("Inconsistent Basis designation");
  xbasis = get_numbered_name();
  require_name(transfer_format::kXbasis, "Expected XBASIS");
  // The row readers take just the order of this second basis: above 1, the side rows of a 2-D file
  // and the leg rows carry bulge values.
  const TransferBasis g = transfer_basis(xbasis);
  if (!get_name(name) || name.compare_cstr(g.name) != 0) transfer_error("XBASIS Tag mismatch");

  nmaterials = get_numbered_name();
  require_name(transfer_format::kMaterials, "Expected MATERIALS");
  // Zero materials pass here and cells may then name material 0, but a coefficient block needs a
  // material from 1 to nmaterials, so such a file cannot hold one.
  check_index(nmaterials, 0, kMaxMaterials, "Material count");
  ngrid = get_numbered_name();
  require_name(transfer_format::kNgrid, "Expected NGRID");

  // The flag block may be absent. The number is read before its name is known, so it is either the
  // flag count or already the MESHDOF value, and it is replaced by a fresh header only when the
  // flags were really there.
  n = get_numbered_name();
  nflags = 0;
  xflags.resize(0, 0);
  if (named(block_name, transfer_format::kFlags)) {
    nflags = checked_count(n, "Flag count");
    for (int32_t f = 1; f <= nflags; ++f) xflags.push(get_integer());
    n = get_numbered_name();
  }
  require_name(transfer_format::kMeshdof, "Expected MESHDOF");
  // Upper limit for the coefficient numbers in the node, side, leg, cell and coefficient rows that
  // follow.
  meshdof = checked_count(n, "MESHDOF");

  // TIME = t and DELTAT = dt, either or both.
  for (;;) {
    BString word;
    if (!get_name(word)) break;
    word.upper();
    const bool is_time = named(word, transfer_format::kTime), is_step = named(word, transfer_format::kDeltat);
    if (!is_time && !is_step) break;
    const int kind = next_token_kind();
    // A TIME or DELTAT without an equals sign is passed over: the token that came instead goes
    // back and the search continues with it.
    if (kind != BToken::kChar || token->character() != '=') {
      token->unget_token();
      continue;
    }
    const double v = get_number();
    if (is_time) {
      time = v;
      // The value is stored in any case, while the taken mark copies take_time. mark_mesh sets
      // that, so it has to be called before the file is read to have an effect.
      time_taken = take_time;
    } else {
      deltat = v;
      deltat_taken = take_time;
    }
  }

  nvars = checked_count(get_numbered_name(), "Variable count");
  require_name(transfer_format::kVariables, "Expected VARIABLES");
  gdata.resize(nvars, nvars);
  isfieldvar.resize(nvars, nvars);
  varnames.resize(0, 0);
  for (int32_t v = 1; v <= nvars; ++v) {
    if (!get_name(name)) transfer_error("Name Expected");
    varnames.push(name);
    // One token of look-ahead tells the two kinds apart. With two variables written "U V = 3", the
    // token after U is a name and goes back, so U becomes a field with gdata 0; V is followed by
    // the equals sign and becomes a constant with gdata 3.
    const int kind = next_token_kind();
    if (kind == BToken::kChar && token->character() == '=') {
      isfieldvar[v] = 0;
      gdata[v] = get_number();
    } else {
      token->unget_token();
      isfieldvar[v] = 1;
      gdata[v] = 0;
    }
  }

  n = get_numbered_name();
  // Emptied before the name is tested, so a file without mesh controls leaves both lists empty.
  meshcontrols.resize(0, 0);
  mctags.Resize(0, 0);
  if (named(block_name, transfer_format::kMeshcontrols)) {
    const int32_t controls = checked_count(n, "Mesh control count");
    const int32_t tags = get_integer();
    if (tags < 0 || tags > 16) transfer_error("Mesh control tag count out of range");
    zcurvature = get_number();
    for (int32_t c = 1; c <= controls; ++c) {
      // Row r of mctags and entry r of meshcontrols belong to the same control: its integer tags
      // come first, then its one value.
      const int32_t r = mctags.push_new();
      for (int32_t k = 1; k <= tags; ++k) mctags[r].push(get_integer());
      meshcontrols.push(get_number());
    }
    n = get_numbered_name();
  }

  static const char* const kTopology[] = {transfer_format::kJoints, transfer_format::kEdges,
                                         transfer_format::kFaces, transfer_format::kRegions};
  // A single pass in this fixed order, where any of the blocks may be missing. A topology block
  // out of order is not picked up again: its header goes back to read_blocks, which does not know
  // the name and stops there.
  for (const char* which : kTopology) {
    if (!named(block_name, which)) continue;
    read_topology(which, checked_count(n, "Topology count"));
    n = get_numbered_name();
  }
  return n;
}

void Transfer::read_topology(const char* which, int32_t count) {
  skip_line();
  // The first letter selects everything below: whether a row has a label, how many integers it
  // holds and which tables receive it. Whatever is not J, E or F is read as a region, and region
  // rows have no label.
  const char w = which[0];
  for (int32_t r = 1; r <= count; ++r) {
    if (w == 'J' || w == 'E' || w == 'F') {
      const int32_t label = get_integer();
      if (label != r)
        transfer_error(w == 'J' ? "JOINT Mislabelled" : w == 'E' ? "EDGE Mislabelled" : "FACE Mislabelled");
    }
    // The integers before the names and lists. An edge row gets a tenth one below, its shape.
    const int32_t fields = w == 'J' ? 4 : w == 'E' ? 9 : w == 'F' ? 8 : 5;
    LVector2& data = w == 'J' ? jointdata : w == 'E' ? edgedata : w == 'F' ? facedata : regiondata;
    const int32_t row = data.push_new();
    LVector& d = data[row];
    for (int32_t f = 1; f <= fields; ++f) d.push(get_integer());
    switch (w) {
      case 'J':
        // load_transfer clears this mark before the header is read; from then on a single nonzero
        // field in a joint, edge or face row is enough to set it.
        if (d[1] != 0) has_periodic_or_jump = 1;
        get_list(jointspace[jointspace.push_new()]);
        break;
      case 'E': {
        if (d[4] != 0 || d[9] != 0) has_periodic_or_jump = 1;
        // Files before kBorderVersion have no shape number. Storing 0 for them gives every edge
        // row ten fields, and check_node_positions skips edges with fewer.
        const int32_t shape = version >= transfer_format::kBorderVersion ? get_integer() : 0;
        d.push(shape);
        // Centres and rotations are stored for shapes 1 and 2 alone, so their index counts arcs,
        // not edges. With edge shapes 0, 1, 2, centre 1 belongs to edge 2 and centre 2 to edge 3;
        // check_node_positions counts the same way.
        if (version >= transfer_format::kBorderVersion && (shape == 1 || shape == 2)) {
          DPoint2 centre, rotation;
          centre.x = get_number();
          centre.y = get_number();
          rotation.x = get_number();
          rotation.y = get_number();
          arccentres.push(centre);
          arcrotations.push(rotation);
        }
        // An edge may have any number of names, none included; the first token that is not a name
        // ends them, and the list follows. Faces and regions have exactly one name.
        BStringVector& names = edgenames[edgenames.push(BStringVector())];
        BString name;
        while (get_name(name)) names.push(name);
        get_list(edgespace[edgespace.push_new()]);
        break;
      }
      case 'F': {
        if (d[4] != 0 || d[8] != 0) has_periodic_or_jump = 1;
        BString name;
        if (!get_name(name)) transfer_error("Name Expected");
        facenames.push(name);
        get_list(facespace[facespace.push_new()]);
        break;
      }
      default: {
        BString name;
        if (!get_name(name)) transfer_error("Name Expected");
        regionnames.push(name);
        get_list(regionspace[regionspace.push_new()]);
        break;
      }
    }
  }
}

// ---- loading ----

namespace {

// The -TM timing lines of the reader, to the thread's debug file.
class TransferTiming {
 public:
  // With timing off the clock is not read at all, and line and total return without writing.
  TransferTiming() : on_(ms_timing()), start_(on_ ? GlobalData::clock_ms() : 0), mark_(start_) {}
  // "Timing: <what> Time= %d ms" since the previous line.
  void line(const char* what) {
    if (!on_) return;
    const int64_t now = GlobalData::clock_ms();
    // Measured from the previous line, not from the start. With a start at 100 ms, lines at 130
    // and 180 report 30 and 50, and a total at 200 reports 100.
    write(what, now - mark_);
    mark_ = now;
  }
  void total() {
    if (on_) write("Total Transfer", GlobalData::clock_ms() - start_);
  }

 private:
  static void write(const char* what, int64_t ms) {
    if (FILE* debug = current_thread_context(-1)->debug_file)
      std::fprintf(debug, "Timing: %s Time= %d ms\n", what, static_cast<int>(ms));
  }
  // Declared ahead of the times because members are initialised in this order: start_ is computed
  // from on_, and mark_ from start_.
  bool on_;
  int64_t start_, mark_;
};

}  // namespace

void Transfer::progress_step() {
  // Called once after the header and once after each block read. An input without a problem, or a
  // run without window services, has no progress to show.
  if (problem && have_window_services()) window_services().progress_increment(problem->job_item(), 1);
}

// The order matters. read_domain sets the dimension, basis, variable and coefficient counts that
// the block rows are read by; the position check needs both the joints of the header and the node
// block; the mesh comes last because it is made from all of them.
void Transfer::load_transfer() {
  KX_TRACE("Transfer::load_transfer");
  TransferTiming timing;
  has_periodic_or_jump = 0;
  int32_t m = read_domain();
  progress_step();
  timing.line("Read Domain");
  // One row per variable, constants included, so that xdata can be indexed by variable number.
  // ensure_coefficient gives values to the rows of fields alone.
  xdata.Resize(nvars, nvars);
  read_blocks(m);
  check_node_positions();
  // The mesh is built from the blocks and header values already stored, so the text can be let go
  // before the mesh takes up its memory.
  if (token && token->text()) token->text()->clear();
  build_mesh();
  timing.total();
  FILE* debug = current_thread_context(-1)->debug_file;
  if (debug && log_flush_flag()) std::fflush(debug);
}

void Transfer::read_blocks(int32_t m) {
  // A timer of its own, so the first block's line does not include the header, which load_transfer
  // reports separately.
  TransferTiming timing;
  // A header number of 0 or less ends the file's blocks. The name picks the reader, but the order
  // is not free: references are checked against the rows read so far, so nodes must precede the
  // sides, legs and cells that name them, and sides and legs must precede the cells.
  while (m > 0) {
    const char* what = nullptr;
    if (named(block_name, transfer_format::kNodes)) {
      read_nodes(m);
      what = "Node Data";
    } else if (named(block_name, transfer_format::kSides)) {
      read_sides(m);
      what = "SIDE Data";
    } else if (named(block_name, transfer_format::kLegs)) {
      read_legs(m);
      what = "LEG Data";
    } else if (named(block_name, transfer_format::kCells)) {
      read_cells(m);
      what = "Cell Data";
    } else if (named(block_name, transfer_format::kCoefficients)) {
      read_coefficients(m);
      what = "Coefficient Data";
    } else if (named(block_name, transfer_format::kHistories)) {
      read_histories(m);
      what = "History Data";
    } else if (named(block_name, transfer_format::kBorders)) {
      read_borders(m);
      what = "Border Scale Data";
    } else {
      if (FILE* debug = current_thread_context(-1)->debug_file)
        std::fprintf(debug, "Illegal Data Block Header %s\n", block_name.c_str());
      // An unknown name ends the loop without an error of its own: it is noted in the debug file,
      // and the blocks read before it are kept and go into the mesh.
      break;
    }
    progress_step();
    timing.line(what);
    m = get_numbered_name();
  }
  checked_count(m, "Block count");
}

// An earlier mesh of this input is destroyed first. Without nodes or without cells the input is
// left with no mesh.
void Transfer::build_mesh() { build_transfer_mesh(this); }

namespace {

// How far beyond the joints' box a node may lie, in sizes of the box:
// curves between joints bulge out by a fraction of it.
constexpr double kNodeReach = 1e6;

}  // namespace

// Builds a box around the joints, widens it by the arcs and refuses nodes far outside it. With 2-D
// joints spanning 0 to 2 in x and 0 to 1 in y, the size is 2 and the reach 2000000, so x may run
// from -2000000 to 2000002 and y from -2000000 to 2000001.
void Transfer::check_node_positions() {
  const DPoint3Vector& pos = blocks.pos;
  const int axes = std::clamp(static_cast<int>(ndims), 1, 3);
  // Starting from an inverted infinite box lets the first point set both ends, with no special
  // case for it.
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  auto extend = [&](double x, double y, double z) {
    const double c[3] = {x, y, z};
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], c[a]);
      hi[a] = std::max(hi[a], c[a]);
    }
  };
  // The second field of a joint row is its node number. A joint number outside the table, a short
  // row or a node that was not read gives null, and the callers leave that joint out.
  auto joint_node = [&](int32_t j) -> const DPoint3* {
    if (j < 1 || j > jointdata.size() || jointdata[j].size() < 2) return nullptr;
    const int32_t n = jointdata[j][2];
    return n >= 1 && n <= pos.size() ? &pos[n] : nullptr;
  };
  int32_t joints = 0;
  for (int32_t j = 1; j <= jointdata.size(); ++j)
    if (const DPoint3* p = joint_node(j)) {
      extend(p->x, p->y, p->z);
      ++joints;
    }
  // Without a placed joint the box is still the infinite one, so there is nothing to compare with
  // and all positions are accepted.
  if (joints == 0) return;
  // An arc reaches its radius from its centre.
  int32_t arc = 0;
  for (int32_t e = 1; e <= edgedata.size(); ++e) {
    const LVector& d = edgedata[e];
    if (d.size() < 10 || (d[10] != 1 && d[10] != 2)) continue;
    // Counted before the joint is looked up: an arc whose joint has no node must still use up its
    // centre, or the later arcs would be paired with the wrong ones.
    if (++arc > arccentres.size()) break;
    const DPoint3* p = joint_node(d[2]);
    if (p == nullptr) continue;
    const DPoint2& c = arccentres[arc];
    // The radius is the distance from the edge's joint to the centre, and the full circle is added
    // whatever part of it the arc covers. A centre at (0, 0) with the joint at (3, 4) gives r = 5
    // and widens the box to -5..5 in x and y.
    const double r = std::hypot(p->x - c.x, p->y - c.y);
    extend(c.x - r, c.y - r, p->z);
    extend(c.x + r, c.y + r, p->z);
  }
  double size = 0;
  for (int a = 0; a < axes; ++a) size = std::max(size, hi[a] - lo[a]);
  // Joints all in one place give nothing to measure by.
  if (!(size > 0 && std::isfinite(size))) return;
  const double reach = kNodeReach * size;
  for (int32_t n = 1; n <= pos.size(); ++n) {
    const double c[3] = {pos[n].x, pos[n].y, pos[n].z};
    for (int a = 0; a < axes; ++a) {
      // Written as a test for being inside, so that a coordinate that is not a number, which fails
      // every comparison, falls through to the error.
      if (c[a] >= lo[a] - reach && c[a] <= hi[a] + reach) continue;
      char text[200];
      std::snprintf(text, sizeof text, "Node %d position out of range: far outside the domain's joints",
                    static_cast<int>(n));
      transfer_error(text);
    }
  }
}

// ---- mesh blocks ----

void Transfer::read_links(LVector& row, int32_t count, int32_t lo, int32_t hi, const char* zero_detail,
                          const char* what) {
  // The row is emptied but given room for count entries, so the pushes below need not grow it.
  row.resize(0, count);
  for (int32_t k = 1; k <= count; ++k) {
    const int32_t v = get_integer();
    // Zero is tested ahead of the range to give it its own message. Callers that allow 0, or are
    // content with the range message, pass null.
    if (v == 0 && zero_detail) transfer_error(zero_detail);
    check_index(v, lo, hi, what);
    row.push(v);
  }
}

namespace {

using transfer_rows::RowScan;

// Most numbers a row's coefficient or link list may have for the scan.
constexpr int kMaxScanLinks = 32;

// The line of the next row when the reader stands at its start with
// nothing given back, as every row begins (each ends with skip_line).
bool row_line(const Transfer& t, const char*& text, int& length) {
  // The quick path for well-formed rows starts here. The scan functions take a whole line, check
  // all of it and change nothing until it has passed; when they return false, the token reader
  // goes over the same row again and either accepts it or reports the exact fault.
  const TextFile* f = t.token ? t.token->text() : nullptr;
  return f && f->column() == 1 && f->current_line(text, length);
}

// n numbers of a link list, each within lo..hi (and, as the row's reader
// needs, not 0 when lo is 1).
bool scan_links(RowScan& s, int32_t* out, int n, int32_t lo, int32_t hi) {
  // The callers' arrays hold kMaxScanLinks numbers, so a longer list must not be scanned; such
  // rows take the token path, which has no such limit.
  if (n > kMaxScanLinks) return false;
  for (int k = 0; k < n; ++k)
    if (!s.integer(out[k]) || out[k] < lo || out[k] > hi) return false;
  return true;
}

void push_links(LVector& row, const int32_t* v, int n) {
  row.resize(0, n);
  for (int k = 0; k < n; ++k) row.push(v[k]);
}

// Room for the rows still to come of a block of `total` rows: the tables
// double (from a small start) rather than grow by a quarter, up to the
// count the block states, so that a damaged count costs no more than
// twice what the file really holds.
int32_t next_room(int32_t size, int32_t total) {
  // Computed in 64 bits so that doubling a large size cannot overflow. For a block of 5000 rows,
  // an empty table gets 1024, one of 1024 gets 2048, and one of 4096 gets 5000 instead of 8192.
  // The result is at least size + 1, so there is room for the next row.
  const int64_t twice = std::max<int64_t>(int64_t(size) * 2, 1024);
  return static_cast<int32_t>(std::max<int64_t>(size + 1, std::min<int64_t>(twice, total)));
}
// Changes the capacity and keeps the size. Some table types spell the call Resize and others
// resize, so the one that exists is chosen at compile time.
template <class... V>
void grow_tables(int32_t room, V&... tables) {
  auto grow = [room](auto& v) {
    if constexpr (requires { v.Resize(0, 0); })
      v.Resize(v.size(), room);
    else
      v.resize(v.size(), room);
  };
  (grow(tables), ...);
}
// Size and capacity are those of one table, yet all the tables passed grow together. This holds as
// long as a block's tables get one entry per row, which is why rows without a value still push an
// empty or zero one.
template <class... V>
void make_room(int32_t size, int32_t capacity, int32_t total, V&... tables) {
  if (size < capacity) return;
  grow_tables(next_room(size, total), tables...);
}

// The most rows of `fields` numbers the text still holds: each row takes
// a line of at least two characters per number, in the lines held or, when
// the file goes on past them, in the file. 0 when it cannot be told.
int32_t rows_possible(const Transfer& t, int fields) {
  const TextFile* f = t.token ? t.token->text() : nullptr;
  if (!f) return 0;
  // With the whole text in memory, the lines left bound the rows. Otherwise the size of the whole
  // file does: 6000 bytes and rows of 5 numbers give at most 6000 / (2 * 5) = 600 rows, whatever
  // count the header states.
  if (!f->more()) return std::max(0, f->last_line() - f->line() + 1);
  struct stat st;
  if (::stat(t.file_name.c_str(), &st) != 0 || st.st_size <= 0) return 0;
  return static_cast<int32_t>(
      std::min<int64_t>(st.st_size / (2 * std::max(fields, 1)), Transfer::kMaxCount));
}

// The tables of a block sized once for its rows, as many as it states and
// the text can hold.
template <class... V>
void reserve_rows(const Transfer& t, int32_t count, int fields, V&... tables) {
  // A result of 0 means no estimate; nothing is reserved then, and make_room grows the tables as
  // rows arrive.
  const int32_t rows = std::min(count, rows_possible(t, fields));
  if (rows > 0) grow_tables(rows, tables...);
}

}  // namespace

// A row holds its number, ndims coordinates, the kind, an id and nodec coefficient numbers, then
// the line ends. With two dimensions and one coefficient per node that is 3 + 2 + 1 = 6 numbers,
// the figure given to reserve_rows.
void Transfer::read_nodes(int32_t count) {
  KX_TRACE("Transfer::read_nodes");
  checked_count(count, "Node count");
  skip_line();
  TransferMeshBlocks& b = blocks;
  const TransferBasis basis_record = transfer_basis(basis);
  // Rows are added to those of an earlier node block and the numbering runs on: after 10 nodes,
  // the next block must begin with node 11.
  const int32_t total = b.pos.size() + count;
  reserve_rows(*this, count, 3 + ndims + basis_record.nodec, b.pos, b.nodekind, b.nbdid,
               b.nodecofs);
  for (int32_t r = 1; r <= count; ++r) {
    make_room(b.pos.size(), b.pos.capacity(), total, b.pos, b.nodekind, b.nbdid, b.nodecofs);
    if (scan_node_row(basis_record.nodec)) continue;
    if (get_integer() != b.pos.size() + 1) transfer_error("Node Misnumbered");
    DPoint3 p{0, 0, 0};
    // Coordinates beyond the file's dimension stay 0, so the position check and the mesh can use
    // three of them everywhere.
    p.x = get_number();
    if (ndims >= 2) p.y = get_number();
    if (ndims >= 3) p.z = get_number();
    b.pos.push(p);
    const int32_t kind = get_integer();
    check_index(kind, 0, 255, "Node kind");
    b.nodekind.push(static_cast<uint8_t>(kind));
    b.nbdid.push(get_integer());
    // 0 is accepted here as a coefficient number. It becomes an error in take_file_numbers if the
    // mesh has a coefficient at that place.
    read_links(b.nodecofs[b.nodecofs.push_new()], basis_record.nodec, 0, meshdof, nullptr, "Coefficient number");
    // Leaves the reader at the start of the next line, which row_line requires before it lets that
    // row be scanned.
    skip_line();
  }
}

// Must read the same fields in the same order and with the same limits as the token version in
// read_nodes, since either may handle any row. All values wait in locals until the last check, so
// a rejected row leaves no half-filled tables.
bool Transfer::scan_node_row(int nodec) {
  const char* text;
  int length;
  if (!row_line(*this, text, length)) return false;
  TransferMeshBlocks& b = blocks;
  RowScan s(text, length);
  int32_t label = 0, kind = 0, id = 0, cofs[kMaxScanLinks];
  DPoint3 p{0, 0, 0};
  if (!s.integer(label) || label != b.pos.size() + 1 || !s.number(p.x)) return false;
  if (ndims >= 2 && !s.number(p.y)) return false;
  if (ndims >= 3 && !s.number(p.z)) return false;
  if (!s.integer(kind) || kind < 0 || kind > 255 || !s.integer(id)) return false;
  if (!scan_links(s, cofs, nodec, 0, meshdof)) return false;
  b.pos.push(p);
  b.nodekind.push(static_cast<uint8_t>(kind));
  b.nbdid.push(id);
  push_links(b.nodecofs[b.nodecofs.push_new()], cofs, nodec);
  skip_line();
  return true;
}

// Two switches on the header line say whether the rows carry a reference node and an image; they
// change the row's layout and the tables that are filled. The nodes must have been read before, as
// reference nodes are checked against them.
void Transfer::read_sides(int32_t count) {
  KX_TRACE("Transfer::read_sides");
  checked_count(count, "Side count");
  TransferMeshBlocks& b = blocks;
  b.has_siderefs = get_integer() > 0;
  b.has_sideimages = get_integer() > 0;
  b.has_sides = 1;
  skip_line();
  const TransferBasis basis_record = transfer_basis(basis);
  const bool curved = transfer_basis(xbasis).order > 1;
  const int32_t total = b.sbdid.size() + count;
  reserve_rows(*this, count, 3 + basis_record.sidec, b.sbdid, b.sideflags, b.sidekind, b.sidebulge,
               b.sidecofs);
  if (b.has_siderefs) reserve_rows(*this, count, 3 + basis_record.sidec, b.srefnode);
  if (b.has_sideimages) reserve_rows(*this, count, 3 + basis_record.sidec, b.sideimage);
  for (int32_t r = 1; r <= count; ++r) {
    make_room(b.sbdid.size(), b.sbdid.capacity(), total, b.sbdid, b.sideflags, b.sidekind,
              b.sidebulge, b.sidecofs);
    if (b.has_siderefs) make_room(b.srefnode.size(), b.srefnode.capacity(), total, b.srefnode);
    if (b.has_sideimages) make_room(b.sideimage.size(), b.sideimage.capacity(), total, b.sideimage);
    if (scan_side_row(count, basis_record.sidec, curved)) continue;
    if (get_integer() != b.sbdid.size() + 1) transfer_error("Side Misnumbered");
    const int32_t flags = get_integer();
    b.sideflags.push(side_flag_bits(flags));
    // The low bits of the word are flags and the kind sits above them. A negative word stays
    // negative after the shift, so the range test refuses it, and what passes fits the byte it is
    // stored in.
    check_index(flags >> transfer_format::kKindShift, 0, 255, "Side kind");
    b.sidekind.push(static_cast<uint8_t>(flags >> transfer_format::kKindShift));
    b.sbdid.push(get_integer());
    DPoint3 bulge{0, 0, 0};
    // Side rows have a bulge in 2-D files with a curved basis alone. A zero bulge is stored
    // otherwise, which keeps sidebulge in step with the other side tables.
    if (ndims == 2 && curved) {
      bulge.x = get_number();
      bulge.y = get_number();
    }
    b.sidebulge.push(bulge);
    if (b.has_siderefs) {
      const int32_t ref = get_integer();
      check_index(ref, 0, b.pos.size(), "Side reference node");
      b.srefnode.push(ref);
    }
    if (b.has_sideimages) {
      const int32_t image = get_integer();
      // An image may be a side further down the block, so it is checked against the stated count,
      // not the rows read so far; 0 passes too.
      check_index(image, 0, count, "Side image");
      b.sideimage.push(image);
    }
    read_links(b.sidecofs[b.sidecofs.push_new()], basis_record.sidec, 0, meshdof, nullptr, "Coefficient number");
    skip_line();
  }
}

// Translates the file's flag bits into those the mesh uses and drops the rest; warp with jump
// gives 0x48. build_transfer_mesh masks the byte with SIDE_WARP, SIDE_JUMP and SIDE_PERIODIC, so
// the values here must agree with those constants.
uint8_t Transfer::side_flag_bits(int32_t flags) {
  return static_cast<uint8_t>(((flags & transfer_format::kSideWarp) ? 0x40 : 0) |
                              ((flags & transfer_format::kSidePeriodic) ? 0x10 : 0) |
                              ((flags & transfer_format::kSideJump) ? 0x08 : 0));
}

// The one-line counterpart of the token code in read_sides: a field added to one has to be added
// to the other at the same place. The optional fields are tested and pushed under the same
// switches.
bool Transfer::scan_side_row(int32_t count, int sidec, bool curved) {
  const char* text;
  int length;
  if (!row_line(*this, text, length)) return false;
  TransferMeshBlocks& b = blocks;
  RowScan s(text, length);
  int32_t label = 0, flags = 0, id = 0, ref = 0, image = 0, cofs[kMaxScanLinks];
  DPoint3 bulge{0, 0, 0};
  if (!s.integer(label) || label != b.sbdid.size() + 1 || !s.integer(flags)) return false;
  const int32_t kind = flags >> transfer_format::kKindShift;
  if (kind < 0 || kind > 255 || !s.integer(id)) return false;
  if (ndims == 2 && curved && !(s.number(bulge.x) && s.number(bulge.y))) return false;
  if (b.has_siderefs && !(s.integer(ref) && ref >= 0 && ref <= b.pos.size())) return false;
  if (b.has_sideimages && !(s.integer(image) && image >= 0 && image <= count)) return false;
  if (!scan_links(s, cofs, sidec, 0, meshdof)) return false;
  b.sideflags.push(side_flag_bits(flags));
  b.sidekind.push(static_cast<uint8_t>(kind));
  b.sbdid.push(id);
  b.sidebulge.push(bulge);
  if (b.has_siderefs) b.srefnode.push(ref);
  if (b.has_sideimages) b.sideimage.push(image);
  push_links(b.sidecofs[b.sidecofs.push_new()], cofs, sidec);
  skip_line();
  return true;
}

// Like the side rows, but with one switch on the header line, the warp flag alone, and a bulge of
// three components that depends on the curved basis and not on the dimension.
void Transfer::read_legs(int32_t count) {
  KX_TRACE("Transfer::read_legs");
  checked_count(count, "Leg count");
  TransferMeshBlocks& b = blocks;
  b.has_legrefs = get_integer() > 0;
  b.has_legs = 1;
  skip_line();
  const TransferBasis basis_record = transfer_basis(basis);
  const bool curved = transfer_basis(xbasis).order > 1;
  const int32_t total = b.lbdid.size() + count;
  reserve_rows(*this, count, 3 + basis_record.legc, b.lbdid, b.legflags, b.legkind, b.legbulge,
               b.legcofs);
  if (b.has_legrefs) reserve_rows(*this, count, 3 + basis_record.legc, b.lrefnode);
  for (int32_t r = 1; r <= count; ++r) {
    make_room(b.lbdid.size(), b.lbdid.capacity(), total, b.lbdid, b.legflags, b.legkind, b.legbulge,
              b.legcofs);
    if (b.has_legrefs) make_room(b.lrefnode.size(), b.lrefnode.capacity(), total, b.lrefnode);
    if (scan_leg_row(basis_record.legc, curved)) continue;
    if (get_integer() != b.lbdid.size() + 1) transfer_error("Leg Misnumbered");
    const int32_t flags = get_integer();
    b.legflags.push(static_cast<uint8_t>((flags & transfer_format::kLegWarp) ? 0x40 : 0));
    check_index(flags >> transfer_format::kKindShift, 0, 255, "Leg kind");
    b.legkind.push(static_cast<uint8_t>(flags >> transfer_format::kKindShift));
    b.lbdid.push(get_integer());
    DPoint3 bulge{0, 0, 0};
    if (curved) {
      bulge.x = get_number();
      bulge.y = get_number();
      bulge.z = get_number();
    }
    b.legbulge.push(bulge);
    if (b.has_legrefs) {
      const int32_t ref = get_integer();
      check_index(ref, 0, b.pos.size(), "Leg reference node");
      b.lrefnode.push(ref);
    }
    read_links(b.legcofs[b.legcofs.push_new()], basis_record.legc, 0, meshdof, nullptr, "Coefficient number");
    skip_line();
  }
}

// Gives the tables the same entries as the token code in read_legs. The reference node is pushed
// under the same switch as there, so lrefnode stays empty when the file has none.
bool Transfer::scan_leg_row(int legc, bool curved) {
  const char* text;
  int length;
  if (!row_line(*this, text, length)) return false;
  TransferMeshBlocks& b = blocks;
  RowScan s(text, length);
  int32_t label = 0, flags = 0, id = 0, ref = 0, cofs[kMaxScanLinks];
  DPoint3 bulge{0, 0, 0};
  if (!s.integer(label) || label != b.lbdid.size() + 1 || !s.integer(flags)) return false;
  const int32_t kind = flags >> transfer_format::kKindShift;
  if (kind < 0 || kind > 255 || !s.integer(id)) return false;
  if (curved && !(s.number(bulge.x) && s.number(bulge.y) && s.number(bulge.z))) return false;
  if (b.has_legrefs && !(s.integer(ref) && ref >= 0 && ref <= b.pos.size())) return false;
  if (!scan_links(s, cofs, legc, 0, meshdof)) return false;
  b.legflags.push(static_cast<uint8_t>((flags & transfer_format::kLegWarp) ? 0x40 : 0));
  b.legkind.push(static_cast<uint8_t>(kind));
  b.lbdid.push(id);
  b.legbulge.push(bulge);
  if (b.has_legrefs) b.lrefnode.push(ref);
  push_links(b.legcofs[b.legcofs.push_new()], cofs, legc);
  skip_line();
  return true;
}

void Transfer::read_cells(int32_t count) {
  KX_TRACE("Transfer::read_cells");
  checked_count(count, "Cell count");
  skip_line();
  TransferMeshBlocks& b = blocks;
  const TransferBasis basis_record = transfer_basis(basis);
  // Cell numbers continue from an earlier block. With 10 cells present and 5 to come, rows are
  // labelled 11 to 15 and a neighbour may be any cell up to 15, including ones not read yet.
  const int32_t first = b.cellreg.size();
  const int32_t total = first + count;
  // The side, leg and neighbour links are not counted in the row length. That can only make the
  // estimate of possible rows larger, never too small.
  reserve_rows(*this, count, 4 + (ndims + 1) + basis_record.cellc, b.cellreg, b.cellflags,
               b.cellnodes, b.cellsides, b.celllegs, b.cellnabors, b.cellmat, b.cellcofs);
  for (int32_t r = 1; r <= count; ++r) {
    make_room(b.cellreg.size(), b.cellreg.capacity(), total, b.cellreg, b.cellflags, b.cellnodes,
              b.cellsides, b.celllegs, b.cellnabors, b.cellmat, b.cellcofs);
    if (scan_cell_row(first + count, basis_record.cellc)) continue;
    if (get_integer() != b.cellreg.size() + 1) transfer_error("Cell Misnumbered");
    const int32_t flags = get_integer();
    b.cellflags.push(cell_flag_bits(flags));
    // Corner, side and leg links must name existing rows: build_transfer_mesh uses them as indices
    // without testing them again.
    read_links(b.cellnodes[b.cellnodes.push_new()], ndims + 1, 1, b.pos.size(), "Illegal Zero node link",
               "Node number");
    // A row is added even when the dimension has no sides, legs or neighbours to read. It stays
    // empty, and row i of each table still belongs to cell i; the mesh builder looks at the row's
    // size before using it.
    const int32_t sr = b.cellsides.push_new();
    if (ndims >= 2)
      read_links(b.cellsides[sr], ndims + 1, 1, b.sbdid.size(), "Illegal Zero side link", "Side number");
    const int32_t lr = b.celllegs.push_new();
    if (ndims == 3) read_links(b.celllegs[lr], 6, 1, b.lbdid.size(), "Illegal Zero leg link", "Leg number");
    const int32_t nr = b.cellnabors.push_new();
    // Zero and negative numbers pass, as they name no cell: the mesh builder skips them when it
    // checks that neighbours name each other back.
    if (ndims >= 2) read_links(b.cellnabors[nr], ndims + 1, -kMaxCount, first + count, nullptr, "Neighbour cell");
    b.cellreg.push(get_integer());
    const int32_t material = get_integer();
    check_index(material, 0, nmaterials, "Material number");
    b.cellmat.push(material);
    read_links(b.cellcofs[b.cellcofs.push_new()], basis_record.cellc, 0, meshdof, nullptr, "Coefficient number");
    skip_line();
  }
}

// As with the sides, these bits must agree with the constants build_transfer_mesh masks with, here
// CELL_WARP and CELL_BOUND. File flags other than these two are dropped.
uint16_t Transfer::cell_flag_bits(int32_t flags) {
  return static_cast<uint16_t>(((flags & transfer_format::kCellBound) ? 0x02 : 0) |
                               ((flags & transfer_format::kCellWarp) ? 0x10 : 0));
}

// last_cell is the number of the block's final cell, the upper limit for neighbours. The link
// arrays are filled, and later pushed, under the same tests on ndims, so an array that was not
// read is not used.
bool Transfer::scan_cell_row(int32_t last_cell, int cellc) {
  const char* text;
  int length;
  if (!row_line(*this, text, length)) return false;
  TransferMeshBlocks& b = blocks;
  RowScan s(text, length);
  const int nv = ndims + 1;
  int32_t label = 0, flags = 0, reg = 0, material = 0;
  int32_t nodes[4], sides[4], legs[6], nabors[4], cofs[kMaxScanLinks];
  if (nv > 4) return false;
  if (!s.integer(label) || label != b.cellreg.size() + 1 || !s.integer(flags)) return false;
  if (!scan_links(s, nodes, nv, 1, b.pos.size())) return false;
  if (ndims >= 2 && !scan_links(s, sides, nv, 1, b.sbdid.size())) return false;
  if (ndims == 3 && !scan_links(s, legs, 6, 1, b.lbdid.size())) return false;
  if (ndims >= 2 && !scan_links(s, nabors, nv, -kMaxCount, last_cell)) return false;
  if (!s.integer(reg) || !s.integer(material) || material < 0 || material > nmaterials)
    return false;
  if (!scan_links(s, cofs, cellc, 0, meshdof)) return false;
  b.cellflags.push(cell_flag_bits(flags));
  push_links(b.cellnodes[b.cellnodes.push_new()], nodes, nv);
  const int32_t sr = b.cellsides.push_new();
  if (ndims >= 2) push_links(b.cellsides[sr], sides, nv);
  const int32_t lr = b.celllegs.push_new();
  if (ndims == 3) push_links(b.celllegs[lr], legs, 6);
  const int32_t nr = b.cellnabors.push_new();
  if (ndims >= 2) push_links(b.cellnabors[nr], nabors, nv);
  b.cellreg.push(reg);
  b.cellmat.push(material);
  push_links(b.cellcofs[b.cellcofs.push_new()], cofs, cellc);
  skip_line();
  return true;
}

// ---- coefficients ----

void Transfer::ensure_coefficient(int32_t q) {
  // Grows by doubling, but not beyond meshdof. With 100 entries, q = 101 and meshdof = 150, the
  // larger of 101 and 200 is cut to 150. The caller has checked q against meshdof, so the result
  // always covers q.
  auto grow = [&](auto& v) {
    if (v.size() >= q) return;
    const int32_t want = std::min<int64_t>(meshdof, std::max<int64_t>(q, int64_t(v.size()) * 2));
    v.resize(want, want);
  };
  // Constants get no coefficient values: their xdata row is left alone and their value stays in
  // gdata.
  for (int32_t v = 1; v <= nvars; ++v)
    if (isfieldvar[v]) grow(xdata[v]);
  grow(ucofflags);
  grow(dupindex);
  grow(didcof);
}

void Transfer::read_coefficients(int32_t count) {
  // The block belongs to one material k, and its rows give a coefficient number and one value per
  // field variable. A coefficient first met goes to xdata; met again, as on the border of two
  // materials, it gets a table with a row per material.
  KX_TRACE("Transfer::read_coefficients");
  checked_count(count, "Coefficient count");
  const int32_t k = get_integer();
  check_index(k, 1, nmaterials, "Material number");
  int64_t fields = 0;
  for (int32_t v = 1; v <= nvars; ++v) fields += isfieldvar[v];
  // Tested in 64 bits and before any table grows, so a damaged count is refused before it costs
  // memory.
  if (fields * meshdof > kMaxValues) transfer_error("Coefficient values out of range: too many values");
  for (int32_t r = 1; r <= count; ++r) {
    const int32_t q = get_integer();
    check_index(q, 1, meshdof, "Coefficient number");
    ensure_coefficient(q);
    if (didcof[q] == 0) {
      for (int32_t v = 1; v <= nvars; ++v)
        if (isfieldvar[v]) xdata[v][q] = get_number();
      // Remembers which material gave the value in xdata; 0 means none has been read yet. The
      // duplicate table needs this to put the first value in the right row.
      didcof[q] = k;
      continue;
    }
    if (!(ucofflags[q] & kDuplicated)) {
      // Counts the table about to be added, so the limits are applied before it is allocated.
      const int64_t tables = int64_t(duplicates.size()) + 1;
      if (tables * nmaterials * nvars > kMaxValues || tables * nmaterials > kMaxRows)
        transfer_error("Duplicated coefficients out of range: too many values");
      duplicates.push(q);
      const int32_t h = xdupdata.push_new();
      xdupdata[h].Resize(nmaterials, nmaterials);
      for (int32_t m = 1; m <= nmaterials; ++m) {
        xdupdata[h][m].resize(nvars, nvars);
        for (int32_t v = 1; v <= nvars; ++v) xdupdata[h][m][v] = 0;
      }
      ucofflags[q] |= kDuplicated;
      dupindex[q] = h;
      // The first value is copied to its own material's row. If coefficient 7 has 2.5 under
      // material 1 and 4.0 under material 3, xdata keeps 2.5, row 1 gets 2.5, row 3 gets 4.0
      // below, and the other rows stay 0.
      for (int32_t v = 1; v <= nvars; ++v)
        if (isfieldvar[v]) xdupdata[h][didcof[q]][v] = xdata[v][q];
    }
    DVector& row = xdupdata[dupindex[q]][k];
    for (int32_t v = 1; v <= nvars; ++v)
      if (isfieldvar[v]) row[v] = get_number();
  }
}

// Picks the value of coefficient q as seen from material k. With 2.5 read first under material 1
// and 4.0 under material 3, k = 3 gives 4.0, k = 2 gives the table's 0, and k = 0, which
// fill_tslice passes when a cell's material is unknown, gives 2.5.
double Transfer::coefficient_value(int32_t v, int32_t q, int32_t k) const {
  if (v < 1 || v > nvars || q < 1) return 0.0;
  if (k >= 1 && q <= ucofflags.size() && (ucofflags[q] & kDuplicated)) {
    const int32_t h = dupindex[q];
    if (h >= 1 && h <= xdupdata.size() && k <= xdupdata[h].size()) return xdupdata[h][k][v];
  }
  // Constants and coefficients that were not read lie beyond the end of their row and give 0.
  return q <= xdata[v].size() ? xdata[v][q] : 0.0;
}

// ---- histories ----

void Transfer::read_histories(int32_t count) {
  KX_TRACE("Transfer::read_histories");
  checked_count(count, "History count");
  // The times are read once and shared: every curve of every history in the block then has this
  // many values per group.
  const int32_t times = checked_count(get_integer(), "History time count");
  skip_line();
  for (int32_t t = 1; t <= times; ++t) histtimes.push(get_number());
  BString text;
  for (int32_t h = 1; h <= count; ++h) {
    const int32_t curves = checked_count(get_numbered_name(), "History curve count");
    require_name(transfer_format::kHistory, "Expected HISTORY");
    const int32_t points = checked_count(get_integer(), "History point count");
    // A history without points still has one group of values per curve. Three curves at two points
    // make 6 groups, three curves without points make 3. The sum runs over all histories and is
    // tested before their tables are filled.
    history_groups += int64_t(curves) * std::max(points, 1);
    if (history_groups > kMaxRows) transfer_error("History data out of range: too many curves and points");
    histparam1.push(get_number());
    histparam2.push(get_number());
    histparam3.push(get_number());
    histparam4.push(get_number());
    histstates.push(get_integer());
    const int32_t versus = checked_count(get_integer(), "History versus count");
    const int32_t row = histaxis.push_new();
    // The same string is used for all names, so it is emptied here; a history without an axis
    // would otherwise keep the last curve's name as its axis text.
    text.resize(0, 0);
    if (versus > 0) {
      if (!get_name(text)) transfer_error("Name Expected");
      for (int32_t a = 1; a <= versus; ++a) histaxis[row].push(get_number());
    }
    vstext.push(text);
    BStringVector& at = attext[attext.push(BStringVector())];
    for (int32_t p = 1; p <= points; ++p) {
      if (!get_name(text)) transfer_error("Name Expected");
      at.push(text);
    }
    BStringVector& fun = funtext[funtext.push(BStringVector())];
    // Indexed by curve, then point group, then time, in the order the numbers stand in the file.
    DVector3& data = histdat[histdat.push_new()];
    for (int32_t c = 1; c <= curves; ++c) {
      if (!get_name(text)) transfer_error("Name Expected");
      fun.push(text);
      DVector2& groups = data[data.push_new()];
      for (int32_t g = 1; g <= std::max(points, 1); ++g) {
        DVector& values = groups[groups.push_new()];
        for (int32_t t = 1; t <= times; ++t) values.push(get_number());
      }
    }
  }
}

// ---- borders ----

void Transfer::read_borders(int32_t count) {
  KX_TRACE("Transfer::read_borders");
  checked_count(count, "Border count");
  TransferMeshBlocks& b = blocks;
  for (int32_t r = 1; r <= count; ++r) {
    // Both rows are added before the header is known, so region r has an entry in each table even
    // when its node list is left out.
    LVector& nodes = b.bordernodes[b.bordernodes.push_new()];
    DVector& scales = b.borderscales[b.borderscales.push_new()];
    int32_t n = get_numbered_name();
    if (named(block_name, transfer_format::kBnodes)) {
      checked_count(n, "Border node count");
      // The region number is repeated in both lists and must match the loop, which catches a list
      // that is missing or out of order.
      if (get_integer() != r) transfer_error("Bad Border Region Number");
      skip_line();
      read_links(nodes, n, 1, b.pos.size(), nullptr, "Border node number");
      n = get_numbered_name();
    }
    if (!named(block_name, transfer_format::kBscale)) {
      // Not a scale list: the header belongs to what follows.
      pending_header = 1;
      // The number has already been taken from the text, so it is kept together with the name in
      // block_name for whoever reads the next header.
      pending_count = n;
      return;
    }
    checked_count(n, "Border scale count");
    if (get_integer() != r) transfer_error("Bad Border Region Number");
    skip_line();
    scales.resize(n, n);
    // Positions that no entry names keep the scale 0.
    for (int32_t p = 1; p <= n; ++p) scales[p] = 0;
    // Entries "-a e v" (positions a..e) and "a v" (position a), read while
    // the next position to fill is n or less. A writer that leaves out a
    // final single position is met by the next block's header, which is
    // kept for the block loop.
    int32_t next = 1;
    while (next <= n) {
      const int32_t a = get_integer();
      // A plain number may be a position or the count of the next header, and the token after it
      // decides. The break leaves just this list, so when more regions are expected the kept
      // header is there for the next one.
      if (a >= 0) {
        const int kind = next_token_kind();
        if (kind == BToken::kName) {
          block_name.assign(token->name());
          block_name.upper();
          pending_header = 1;
          pending_count = a;
          break;
        }
        token->unget_token();
        check_index(a, 1, n, "Border scale position");
        scales[a] = get_number();
        // With n = 5, the entries "-1 3 0.5", "4 2" and "5 1" set positions 1 to 3 to 0.5,
        // position 4 to 2 and position 5 to 1; next goes through 4 and 5 to 6, which ends the
        // list.
        next = a + 1;
      } else {
        const int32_t e = get_integer();
        const double v = get_number();
        // Negated in 64 bits, since the smallest 32-bit number has no positive counterpart. Once
        // this has passed, the plain -a below cannot overflow.
        check_index(-int64_t(a), 1, n, "Border scale position");
        if (e >= -a) {
          check_index(e, 1, n, "Border scale position");
          for (int32_t p = -a; p <= e; ++p) scales[p] = v;
        }
        // Goes past the larger end even when the range is reversed: "-4 2 v" sets nothing and
        // continues at 5.
        next = std::max(-a, e) + 1;
      }
    }
  }
}
