// Transfer and TransferList: one transfer file read back into a run (the
// TRANSFER and TRANSFERMESH statements, the viewer's mesh), and the
// problem's list of them.
//
// Order of calls: TransferList::new_transfer (or a standalone Transfer);
// set file_name; give token a TableToken whose text holds the file (with
// '#' as escape character for scripts); check_header, refusing the file
// with "Version Error" when it returns false; load_transfer; then the
// caller builds its cell finder and binds the element; delete the token.
//
// Every fault of the file raises the transfer error: the text "Invalid
// Transfer File\n '%s':\n %s" (file name, detail) is kept in error_text,
// the position in error_position, and an RTException of category 1 with
// that text is thrown. Every count and index of the file is checked against
// the size it refers to before it is used, so a damaged or truncated file
// gives the error and nothing else. After loading the record is only read
// (fill_tslice may run on worker threads then).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "base/text_loc.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "containers/point_vectors.h"

class CompMesh;
class Element;
class PDEData;
class TableToken;
class TransferList;

// The mesh blocks of a transfer file as read, before they become the
// input's mesh: per entity the columns of its block (1-based, in file order).
struct TransferMeshBlocks {
  // NODES
  DPoint3Vector pos{"pos"};
  BVector nodekind{"nodekind"};
  LVector nbdid{"nbdid"};
  LVector2 nodecofs{"nodecofs"};
  // SIDES
  uint8_t has_sides = 0, has_siderefs = 0, has_sideimages = 0;
  BVector sideflags{"sideflags"};  // mesh side flag bits (0x08, 0x10, 0x40)
  BVector sidekind{"sidekind"};
  LVector sbdid{"sbdid"};
  DPoint3Vector sidebulge{"sidebulge"};  // z = 0
  LVector srefnode{"srefnode"};
  LVector sideimage{"sideimage"};
  LVector2 sidecofs{"sidecofs"};
  // LEGS
  uint8_t has_legs = 0, has_legrefs = 0;
  BVector legflags{"legflags"};  // mesh leg flag bit 0x40
  BVector legkind{"legkind"};
  LVector lbdid{"lbdid"};
  DPoint3Vector legbulge{"legbulge"};
  LVector lrefnode{"lrefnode"};
  LVector2 legcofs{"legcofs"};
  // CELLS
  NVector cellflags{"cellflags"};  // mesh cell flag bits (0x02, 0x10)
  LVector2 cellnodes{"cellnodes"}, cellsides{"cellsides"}, celllegs{"celllegs"}, cellnabors{"cellnabors"};
  LVector cellreg{"cellreg"};
  LVector cellmat{"cellmat"};
  LVector2 cellcofs{"cellcofs"};
  // BORDERS
  LVector2 bordernodes{"bordernodes"};
  DVector2 borderscales{"borderscales"};
};

// The text of v that the reader's number rules turn back into v exactly
// (its arithmetic is not the C library's, so "%.17g" alone may miss by an
// ulp), written to out (at least 40 characters). Used for the TIME and
// DELTAT lines, where a rounded value would move a restart's clock.
void exact_number_text(double v, char* out, size_t room);

class Transfer {
 public:
  // Largest count or index a file may announce, and the most values of
  // one kind (field items times coefficients, history values).
  static constexpr int32_t kMaxCount = 1 << 26;
  static constexpr int64_t kMaxValues = int64_t(1) << 26;
  // Most materials (they are numbered in 16 bits), and most rows of values
  // the duplicated coefficients and the history groups may hold.
  static constexpr int32_t kMaxMaterials = 65535;
  static constexpr int64_t kMaxRows = int64_t(1) << 22;
  // Flag of a duplicated coefficient in ucofflags.
  static constexpr uint16_t kDuplicated = 0x1000;

  // An empty input of owner (null for the viewer).
  explicit Transfer(PDEData* owner);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // True for versions 5 to 8; false for a file that is no transfer file or
  // of a later version; raises for versions 4 and below.
  bool check_header();
  // Reads everything after the header into the record.
  void load_transfer();
  // The parts of load_transfer. read_domain returns the count of the block
  // that follows the header (block_name holds its name).
  int32_t read_domain();
  // The block loop from the block of count m (block_name its name) to the
  // end line or the first unknown block.
  void read_blocks(int32_t m);
  void read_nodes(int32_t count);
  void read_sides(int32_t count);
  void read_legs(int32_t count);
  void read_cells(int32_t count);
  void read_coefficients(int32_t count);
  void read_histories(int32_t count);
  void read_borders(int32_t count);
  // Refuses a node far outside the box of the domain's joints (and arcs),
  // the bounds the file gives itself: one corrupt number would otherwise
  // stretch every later search over the mesh.
  void check_node_positions();
  // Ends the reading of the mesh blocks (the input keeps them; the mesh
  // is made from them when the input is bound to one).
  void build_mesh();

  // ---- token readers ----
  int32_t get_integer();
  double get_number();
  bool get_name(BString& out);
  void get_list(LVector& out);
  int32_t get_numbered_name();
  // Skips what is left of the current line.
  void skip_line();
  // The kind of the next token that is not a comment (BToken kinds).
  int next_token_kind();

  // Formats and keeps the transfer error, then throws it.
  [[noreturn]] void transfer_error(const char* detail);

  // tslice[i] of element (sized to its NCOF) = the value of variable v at
  // the coefficient number ecofix[i] of the element loaded for cell (the
  // cell's material's value for a duplicated coefficient).
  void fill_tslice(Element* element, int32_t v, int32_t cell);
  // The value of field variable v at coefficient q for material k (k <= 0
  // or a coefficient that is not duplicated: the plain value); 0 for a q
  // never given a value.
  double coefficient_value(int32_t v, int32_t q, int32_t k) const;

  // ---- fields ----
  TableToken* token = nullptr;  // the reader's tokenizer, owned while reading
  int32_t list_number = 0;      // position in the problem's list
  int32_t ndims = 0, nvars = 0, celldof = 0;
  int32_t version = 0;
  int32_t meshdof = 0, nmaterials = 0, ngrid = 0, nflags = 0;
  double time = 0, deltat = 0;
  uint8_t supplies_mesh = 0, take_time = 0, has_periodic_or_jump = 0, time_taken = 0, deltat_taken = 0;
  int32_t basis = 0, xbasis = 0;
  BString file_name;
  BString block_name;
  BStringVector coordinate_names;
  PDEData* problem;
  CompMesh* mesh = nullptr;  // owned; none until the input is bound to a mesh
  BVector isfieldvar{"isfieldvar"};
  DVector2 xdata{"xdata"};  // per variable, coefficient values (grown to the largest number read)
  DVector gdata{"gdata"};
  Element* element = nullptr;  // bound by the caller after reading
  // Topology records; node numbers and list entries are kept in 32 bits.
  LVector2 jointdata{"jointdata"}, edgedata{"edgedata"}, facedata{"facedata"}, regiondata{"regiondata"};
  DPoint2Vector arccentres{"arccentres"}, arcrotations{"arcrotations"};
  LVector2 jointspace{"jointspace"}, edgespace{"edgespace"}, facespace{"facespace"}, regionspace{"regionspace"};
  BStringVector2 edgenames;
  BStringVector facenames, regionnames, varnames;
  TextLoc location;  // the TRANSFER statement
  LVector xflags{"xflags"};
  LVector duplicates{"duplicates"};  // duplicated coefficients, in order found
  DVector3 xdupdata{"xdupdata"};     // [duplicate][material][variable]
  DVector meshcontrols{"meshcontrols"};
  LVector2 mctags{"mctags"};
  double zcurvature = 0;
  // Histories.
  BStringVector2 funtext, attext;
  DVector histtimes{"histtimes"};
  DVector histparam1{"histparam1"}, histparam2{"histparam2"}, histparam3{"histparam3"},
      histparam4{"histparam4"};
  DVector4 histdat{"histdat"};  // [history][curve][at-point][time point]
  BStringVector vstext;
  DVector2 histaxis{"histaxis"};
  LVector histstates{"histstates"};
  TextLoc error_position;  // where reading stopped
  BString error_text;
  // Script-side fields: names bound to this input, and the RESTART mark.
  int32_t bound_names = 0;
  uint8_t restart = 0;
  // Per coefficient: the duplicated flag and the duplicate's number.
  NVector ucofflags{"ucofflags"};
  LVector dupindex{"dupindex"};
  LVector didcof{"didcof"};  // material under which a coefficient was first read
  TransferMeshBlocks blocks;
  // A block header read ahead by the border reader (count and block_name).
  uint8_t pending_header = 0;
  int32_t pending_count = 0;
  int64_t history_groups = 0;  // value rows of the histories read
  // Per cell of the problem mesh it was made for (that mesh and its change
  // stamp), the transfer cell found for the cell's centroid: 0 not searched
  // or none. Evaluating threads fill it as they go; an entry is written
  // whole, so a race only repeats a search.
  struct CellCache {
    std::mutex lock;  // taken only to make the cache for another mesh
    std::atomic<const void*> mesh{nullptr};
    std::atomic<uint32_t> stamp{0};
    std::unique_ptr<std::atomic<int32_t>[]> cells;
    int32_t count = 0;
  } cell_cache;

 private:
  // One step of the job's progress bar (none without a problem).
  void progress_step();
  // A count that is negative or beyond kMaxCount raises "<what> out of range".
  int32_t checked_count(int32_t n, const char* what);
  // An index outside lo..hi raises "<what> out of range".
  void check_index(int64_t n, int64_t lo, int64_t hi, const char* what);
  void require_name(const char* name, const char* detail);
  // Reads a row's numbers into row (count entries) checking each.
  void read_links(LVector& row, int32_t count, int32_t lo, int32_t hi, const char* zero_detail,
                  const char* what);
  void ensure_coefficient(int32_t q);
  void read_topology(const char* which, int32_t count);

  // One row of a mesh block taken straight from its line when it has the
  // plain form and passes every check its reader makes (then the line is
  // done); false leaves the row, untouched, to the token readers.
  bool scan_node_row(int nodec);
  bool scan_side_row(int32_t count, int sidec, bool curved);
  bool scan_leg_row(int legc, bool curved);
  bool scan_cell_row(int32_t last_cell, int cellc);
  // The mesh flag bits of a side or cell row's flag word.
  static uint8_t side_flag_bits(int32_t flags);
  static uint16_t cell_flag_bits(int32_t flags);
};

// The problem's transfer inputs, 1-based; owns them.
class TransferList {
 public:
  TransferList() = default;
  ~TransferList() { release(); }
  TransferList(const TransferList&) = delete;
  TransferList& operator=(const TransferList&) = delete;

  // A new input of owner appended (the array grows by 8 slots when full).
  Transfer* new_transfer(PDEData* owner);
  // New array of max(count, capacity) + 1 slots, entries kept, new slots
  // empty; count set.
  void resize_list(int32_t count, int32_t capacity);
  // Deletes every input and the array.
  void release();
  Transfer* transfer(int32_t n) const { return n >= 1 && n <= count ? items[n] : nullptr; }

  int32_t count = 0;
  int32_t capacity = 0;
  Transfer** items = nullptr;
};

// Registers the create and destroy functions of the problem's TransferList
// (the problem record holds it as an owned part), and the transfer inputs
// as the script and the expression analyser reach them. Program start-up
// calls it.
void register_transfer_parts();

// The value of a transferred item at the evaluator's current point: a
// non-field item's stored value, or the field (or its derivative along the
// node's axes) found in the input's own mesh. With nudge the cell search
// starts slightly inside the problem cell, so a point on a shared side
// falls in a definite cell. Installed as Evaluator::transfer_hook by
// register_transfer_parts.
class Evaluator;
class Tree;
double transfer_value(Evaluator& ev, const Tree* node, bool nudge);
void register_transfer_script_hooks();
// The TRANSFER and kind-19 writers into data_export_hooks() (called by
// register_transfer_parts).
void register_transfer_writers();
// The job's final restart transfer as the job thread's write_restart
// stage (called by register_transfer_parts).
void register_restart_stage();
// The grid, mesh and netCDF writers (declared with the export record).
void register_export_writers();
