// CompMesh services over the whole mesh: the consistency check (the CoreMesh
// check, the periodic images and the coefficient tables) with its
// reporters, compression of dead entities and dead coefficients, copying of
// another computational mesh, the dead-cell trap of refinement, the print
// of a failed 3-D face match and the extra part of the grid report.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/element.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"

namespace {

char* message_buffer() {
  return current_thread_context(-1)->message_buffer;
}

// The chain is printed only when the thread context carries a trace record; without one the log
// just lacks it.
void trace_chain(FILE* log) {
  ThreadContext* c = current_thread_context(-1);
  if (c->tb) c->tb->print_chain(log, 10);
}

void flush_if_asked(FILE* f) {
  if (log_flush_flag()) std::fflush(f);
}

// The reporters' pattern: the debug line with the trace chain; while the
// mesh traps, the user text (already in the message buffer) goes to the
// pause point and is the result.
const char* report_fault(CompMesh& m, const char* line) {
  FILE* log = m.debug();
  std::fprintf(log, "%s\n", line);
  trace_chain(log);
  flush_if_asked(log);
  if (!m.trapping) return nullptr;
  char* text = message_buffer();
  m.pause_quit(text, 0);
  return text;
}

// Drops the line end of a debug line so that it can title the grid report.
std::string title_of(const char* line) {
  // Works on a copy, so the caller's line keeps its line end for the log.
  std::string t = line;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

// Per-entity records are cut to the entity count after a compression; a
// record family that is not kept (length 0) stays empty.
template <class V>
void cut_to(V& v, int32_t n) {
  // Only ever shrinks: a shorter vector is left as it is, so an empty family does not grow zero
  // entries here.
  if (v.size() > n) v.resize(n, 0);
}

template <class R>
void cut_records(R& v, int32_t n) {
  if (v.length > n) v.resize(n, 0);
}

void cut_layers(LVector2& table, int32_t n) {
  // Unlike cut_to this sets the exact length: a short layer is padded with 0, which is no valid
  // coefficient number.
  for (int32_t k = 1; k <= table.size(); ++k) table[k].resize(n, 0);
}

}  // namespace

// ---- reporters ----

const char* CompMesh::bad_node_image(int32_t node, int32_t image) {
  KX_TRACE_THREAD("CompMesh::bad_node_image", thread_slot);
  char line[128];
  std::snprintf(line, sizeof line, "BAD PERIODIC IMAGE FOR NODE %d(%d)!", node, image);
  // The reported node may itself be the garbage value, so its position is read only when the
  // number is in range; otherwise the origin is shown.
  const DPoint3 p = node >= 1 && node <= pos.size() ? pos[node] : DPoint3{0, 0, 0};
  std::snprintf(message_buffer(), ThreadContext::kMessageCapacity,
                "Garbled Periodic Image at Node %d\n(%g,%g,%g)\nThe Mesh Generator is confused.",
                node, p.x, p.y, p.z);
  return report_fault(*this, line);
}

// Does the work of report_fault itself because the two cells are printed between the debug line
// and the trace chain. The location given to the user is the mean of the cell's vertices.
const char* CompMesh::bad_cell_image(int32_t cell, int32_t image) {
  KX_TRACE_THREAD("CompMesh::bad_cell_image", thread_slot);
  char line[128];
  std::snprintf(line, sizeof line, "BAD PERIODIC IMAGE FOR CELL %d(%d)!", cell, image);
  FILE* log = debug();
  std::fprintf(log, "%s\n", line);
  // The image can arrive with a minus sign; its magnitude is the cell number to print.
  const int32_t other = image < 0 ? -image : image;
  const bool cell_known = cell >= 1 && cell <= ncells;
  if (cell_known) print_cell(log, cell);
  if (other >= 1 && other <= ncells) print_cell(log, other);
  DPoint3 at{0, 0, 0};
  int n = 0;
  // Sums only vertices with a valid node number and counts them in n, so a damaged cell still gets
  // a usable location. Vertices (0,0,0), (3,0,0) and (0,3,0) give (1,1,0); with no valid vertex
  // the point stays at the origin and the division is skipped.
  for (int k = 1; cell_known && k <= nvert; ++k) {
    const int32_t v = nodix(cell, k);
    if (v < 1 || v > nnodes) continue;
    at.x += pos[v].x;
    at.y += pos[v].y;
    at.z += pos[v].z;
    ++n;
  }
  if (n > 0) at = DPoint3{at.x / n, at.y / n, at.z / n};
  std::snprintf(message_buffer(), ThreadContext::kMessageCapacity,
                "Garbled Periodic Image %d at Cell %d\n(%g,%g,%g)\nThe Mesh Generator is confused.",
                image, cell, at.x, at.y, at.z);
  trace_chain(log);
  flush_if_asked(log);
  if (!trapping) return nullptr;
  char* text = message_buffer();
  pause_quit(text, 0);
  return text;
}

const char* CompMesh::bad_side_image(int32_t side, int32_t image) {
  KX_TRACE_THREAD("CompMesh::bad_side_image", thread_slot);
  char line[128];
  std::snprintf(line, sizeof line, "BAD PERIODIC IMAGE FOR SIDE %d(%d)!", side, image);
  DPoint3 at{0, 0, 0};
  // A side has no position of its own here, so its first cell supplies one through the reference
  // point in element. A bad side number, a bad cell or an absent element leaves the origin.
  const int32_t cell = side >= 1 && side <= nsides ? sidecells(side, 1) : 0;
  if (cell >= 1 && cell <= ncells && element) at = local_to_global(cell, element);
  std::snprintf(message_buffer(), ThreadContext::kMessageCapacity,
                "Garbled Periodic Image %d at Side %d (%g,%g,%g)\nThe Mesh Generator is confused.",
                image, side, at.x, at.y, at.z);
  return report_fault(*this, line);
}

// Called by check_mesh when a coefficient vector's length differs from meshdof. A null vector is
// reported with length 0, matching how the check counts it.
const char* CompMesh::ulist_mismatch(int32_t slot) {
  KX_TRACE_THREAD("CompMesh::ulist_mismatch", thread_slot);
  const DVector* v = slot >= 1 && slot <= ucoflist.size() ? ucoflist[slot] : nullptr;
  char* text = message_buffer();
  std::snprintf(text, ThreadContext::kMessageCapacity, "ULIST MISMATCH (%d,%p) %d::%d!", slot,
                static_cast<const void*>(v), v ? v->size() : 0, meshdof);
  // The same text serves as debug line and user text; the copy keeps the debug line apart from the
  // buffer that report_fault hands on.
  const std::string line = text;
  return report_fault(*this, line.c_str());
}

const char* CompMesh::bad_coef_reference(const char* kind, int layer, int32_t entity,
                                         int32_t value) {
  KX_TRACE_THREAD("CompMesh::bad_coef_reference", thread_slot);
  char* text = message_buffer();
  std::snprintf(text, ThreadContext::kMessageCapacity, "BAD %s[%d][%d] COEFFICIENT REFERENCE %d!",
                kind ? kind : "", layer, entity, value);
  const std::string line = text;
  return report_fault(*this, line.c_str());
}

// Prints both counts, their sum and meshdof. The sum can equal meshdof, because check_mesh also
// ends here when only individual references are faulty.
const char* CompMesh::meshdof_mismatch(int32_t live, int32_t dead) {
  KX_TRACE_THREAD("CompMesh::meshdof_mismatch", thread_slot);
  char* text = message_buffer();
  std::snprintf(text, ThreadContext::kMessageCapacity, "MESHDOF MISMATCH (%d+%d)%d:%d!", live, dead,
                live + dead, meshdof);
  const std::string line = text;
  return report_fault(*this, line.c_str());
}

// Does not look at trapping and returns no text: after logging, the message goes straight to
// Exec_Error.
void CompMesh::dead_cell_trap(const char* name, int32_t row, int32_t cell) {
  KX_TRACE_THREAD("CompMesh::dead_cell_trap", thread_slot);
  char* text = message_buffer();
  std::snprintf(text, ThreadContext::kMessageCapacity, "%s %d References DEAD Cell %d",
                name ? name : "", row, cell);
  FILE* log = debug();
  std::fprintf(log, "%s\n", text);
  trace_chain(log);
  flush_if_asked(log);
  // Exec_Error gets a private copy, so the message stays intact even if the shared buffer is
  // written again while the error is handled.
  const std::string message = text;
  Exec_Error(message.c_str());
}

// Writes to the debug log only; it neither pauses nor fills the message buffer. Each stage prints
// only what the previous range tests allow, so bad side numbers still produce a partial report.
void CompMesh::bad_match3(int32_t side1, int32_t side2, int periodic, int reversed) {
  KX_TRACE_THREAD("CompMesh::bad_match3", thread_slot);
  FILE* log = debug();
  std::fprintf(log, "MATCH_3D_IMAGES FAILED! Sides(%d%s%d) Periodic %d\n", side1,
               reversed ? "<-" : "->", side2, periodic);
  const bool known1 = side1 >= 1 && side1 <= nsides, known2 = side2 >= 1 && side2 <= nsides;
  if (known1 && known2) print_sides_of(log, {side1, side2});
  const int32_t c1 = known1 ? sidecells(side1, 1) : 0;
  const int32_t c2 = known2 ? sidecells(side2, 1) : 0;
  const bool cells = c1 >= 1 && c1 <= ncells && c2 >= 1 && c2 <= ncells;
  if (cells) print_cells_of(log, {c1, c2});
  // The partner cell is searched for by its negated number, in both directions, to find which
  // local face of each cell is the image face. Slot 0 stands for not found.
  const int k1 = cells ? find_nabor_slot(c1, -c2) : 0;
  const int k2 = cells ? find_nabor_slot(c2, -c1) : 0;
  std::fprintf(log, "Local image sides (%d,%d)\n", k1, k2);
  // A slot outside 1 to 4 falls back to row 0 so the table is never read out of bounds. The legs
  // themselves are printed further down only when both slots are positive.
  const int* l1 = kTetFaceLegs[k1 >= 1 && k1 <= 4 ? k1 : 0];
  const int* l2 = kTetFaceLegs[k2 >= 1 && k2 <= 4 ? k2 : 0];
  std::fprintf(log, "LLegs (%d,%d,%d) LLegsI (%d,%d,%d)\n", l1[0], l1[1], l1[2], l2[0], l2[1],
               l2[2]);
  if (cells && validlegs && k1 > 0 && k2 > 0)
    print_legs_of(log, {legix(c1, l1[0]), legix(c1, l1[1]), legix(c1, l1[2]), legix(c2, l2[0]),
                        legix(c2, l2[1]), legix(c2, l2[2])});
}

// ---- check ----

const char* CompMesh::check_mesh(const char* label, int options) {
  return check_mesh(label, options, 0);
}

// Runs the stages in order and stops at the first one that returns a fault text: core links, then
// periodic images, then coefficient tables. The later stages index through entity counts and
// links, so they rely on the core check having passed. Options 0x300 asks for both optional
// stages.
const char* CompMesh::check_mesh(const char* label, int options, int level) {
  KX_TRACE_THREAD("CompMesh::check_mesh", thread_slot);
  FILE* log = debug();
  try {
    int verbosity = std::max(level, static_cast<int>(dbcompmesh));
    if (owner) verbosity = std::max(verbosity, static_cast<int>(owner->getdbflag("PERIODICS")));
    const bool timing = ms_timing();
    const uint32_t mark = timing ? GlobalData::elapsed_ms(0) : 0;

    // 1. The links of the CoreMesh part.
    if (const char* fault = CoreMesh::check_mesh(label, options)) {
      // The fault text may lie in the very message buffer that is refilled below. Copying it first
      // keeps it through print_mesh and avoids formatting the buffer into itself.
      const std::string text = fault;
      print_mesh(log, text.c_str(), 0);
      // An owner's own dialog setting decides when there is one; the global silent flag counts
      // only for a mesh without an owner.
      if (!(owner ? owner->dialogs_suppressed() : global_data().silent))
        window_services().pause_quit(owner && owner->job ? owner->job->item() : nullptr,
                                     owner ? owner->problem_name.c_str() : "", text.c_str());
      char* out = message_buffer();
      std::snprintf(out, ThreadContext::kMessageCapacity, "%s", text.c_str());
      return out;
    }

    // 2. Periodic images.
    if ((options & 0x200) && sideimaged && validsides && domain && domain->periodics.count > 0)
      if (const char* fault = check_periodics()) {
        flush_if_asked(log);
        return fault;
      }

    // 3. Coefficient tables.
    if ((options & 0x100) && validsides) {
      for (int32_t s = 1; s <= ucoflist.size(); ++s) {
        // A null vector counts as length 0, so it passes only while meshdof is 0.
        const DVector* v = ucoflist[s];
        if ((v ? v->size() : 0) != meshdof) return ulist_mismatch(s);
      }
      // A coefficient is dead when its flag is not positive or when the flag array is too short to
      // hold it.
      int32_t dead = 0;
      for (int32_t q = 1; q <= meshdof; ++q)
        if (q > ucofflags.size() || ucofflags[q] <= 0) ++dead;
      // One byte per coefficient; a count stops at 255, which is already
      // a multiple reference.
      std::vector<uint8_t> refs(static_cast<size_t>(std::max(meshdof, 0)) + 1, 0);
      int32_t live = 0;
      // One row per entity kind, pairing its table with its count and its liveness test, so that a
      // single loop covers all four.
      struct Table {
        const LVector2& table;
        const char* name;
        int32_t count;
        bool (CoreMesh::*is_live)(int32_t) const;
      };
      const Table tables[] = {{cellcoflist, "Cell", ncells, &CoreMesh::cell_live},
                              {nodecoflist, "Node", nnodes, &CoreMesh::node_live},
                              {sidecoflist, "Side", nsides, &CoreMesh::side_live},
                              {legcoflist, "Leg", nlegs, &CoreMesh::leg_live}};
      for (const Table& t : tables)
        for (int32_t k = 1; k <= t.table.size(); ++k) {
          const LVector& layer = t.table[k];
          for (int32_t e = 1; e <= t.count; ++e) {
            // Dead entities are skipped, so whatever number they still hold is neither checked nor
            // counted.
            if (!(this->*t.is_live)(e)) continue;
            // A layer shorter than the entity count reads as 0 for the missing entries, and the
            // next test reports that as a bad reference. The range test must also come before refs
            // is indexed.
            const int32_t q = e <= layer.size() ? layer[e] : 0;
            if (q < 1 || q > meshdof) return bad_coef_reference(t.name, k, e, q);
            // Without the stop, 256 references would wrap the byte to 0 and the coefficient would
            // look unreferenced.
            if (refs[q] < 255) ++refs[q];
            // Counts references, not distinct coefficients, so a number used twice adds two.
            ++live;
          }
        }
      // Example with meshdof 4, coefficient 4 dead and references 1, 2, 2: live 3 plus dead 1
      // equals 4, yet coefficient 2 is multiple and 3 is unreferenced, giving two faults. Every
      // such coefficient is logged before the check fails, whereas an out-of-range number stops at
      // once.
      int32_t faults = 0;
      for (int32_t q = 1; q <= meshdof; ++q) {
        const bool is_live = q <= ucofflags.size() && ucofflags[q] > 0;
        if (is_live && refs[q] == 0) {
          std::fprintf(log, "UNREFERENCED LIVE COEFFICIENT %d\n", q);
          ++faults;
        } else if (is_live && refs[q] > 1) {
          std::fprintf(log, "MULTIPLE REFERENCES TO COEFFICIENT %d\n", q);
          ++faults;
        } else if (!is_live && refs[q] != 0) {
          std::fprintf(log, "DEAD COEFFICIENT %d REFERENCED \n", q);
          ++faults;
        }
      }
      // The counts alone can agree while the table is corrupt (one number
      // referenced twice, another never), so any faulty reference fails too.
      if (live + dead != meshdof || faults > 0) {
        char line[200];
        if (live + dead != meshdof)
          std::snprintf(line, sizeof line,
                        "MISMATCH: Live coefficients(%d) + dead coefficients(%d) != meshdof(%d)\n",
                        live, dead, meshdof);
        else
          std::snprintf(line, sizeof line,
                        "MISMATCH: %d faulty coefficient references, Live coefficients(%d) + "
                        "dead coefficients(%d) == meshdof(%d)\n",
                        faults, live, dead, meshdof);
        std::fputs(line, log);
        print_mesh(log, title_of(line).c_str(), 0);
        return meshdof_mismatch(live, dead);
      }
    }

    // 4. Passed.
    if (verbosity)
      std::fprintf(log, "DEAD(Cells %d, Nodes %d, Sides %d, Legs %d)\n", deadcells, deadnodes,
                   deadsides, deadlegs);
    if (timing)
      std::fprintf(log, "Timing: Check Compmesh ms=%d\n",
                   static_cast<int>(GlobalData::elapsed_ms(mark)));
    return nullptr;
  } catch (const RTException&) {
    std::fprintf(log, "CHECK_MESH CATCHES EXCEPTION\n");
    // Flushed regardless of the log flag, since the exception may end the run; the rethrow passes
    // the same exception on to the caller.
    std::fflush(log);
    throw;
  }
}

// ---- compression ----

int CompMesh::mesh_compress(int mask, int report) {
  KX_TRACE_THREAD("CompMesh::mesh_compress", thread_slot);
  // Must come first: the renumbering below walks the entity counts and liveness that this call
  // leaves behind.
  const int changed = CoreMesh::mesh_compress(mask, report);

  // Live coefficients move down in their old order; xmap takes every old
  // number to its new one (0 for a dead coefficient).
  LVector xmap("xmap");
  xmap.resize(meshdof, meshdof);
  int32_t i = 0;
  for (int32_t j = 1; j <= meshdof; ++j) {
    xmap[j] = 0;
    // A coefficient counts as dead here when it has no positive entry in ucofindex. With meshdof 5
    // and entries 2 and 4 at zero, xmap becomes 1, 0, 2, 0, 3 and meshdof becomes 3.
    if (j > ucofindex.size() || ucofindex[j] <= 0) continue;
    xmap[j] = ++i;
    if (i == j) continue;
    // Since i is never above j, copying upwards through j never overwrites a value still to be
    // read. Every coefficient vector moves in step, so one number keeps meaning the same
    // coefficient in all of them.
    for (int32_t s = 1; s <= ucoflist.size(); ++s) {
      DVector* v = ucoflist[s];
      if (v && j <= v->size()) (*v)[i] = (*v)[j];
    }
    ucofflags[i] = ucofflags[j];
    ucofindex[i] = ucofindex[j];
  }
  // The tables still hold old numbers, so the old count is kept to range-check them before
  // indexing xmap.
  const int32_t old = meshdof;
  meshdof = i;

  auto renumber = [&](LVector2& table, int32_t count, bool (CoreMesh::*is_live)(int32_t) const) {
    for (int32_t k = 1; k <= table.size(); ++k) {
      LVector& layer = table[k];
      layer.resize(count, 0);
      for (int32_t e = 1; e <= count; ++e) {
        if (!(this->*is_live)(e)) continue;
        const int32_t q = layer[e];
        const int32_t n = q >= 1 && q <= old ? xmap[q] : 0;
        layer[e] = n;
        // The entity may have a new number after compression, so the back reference from
        // coefficient to entity is written afresh.
        if (n > 0) ucofindex[n] = e;
      }
    }
  };
  renumber(cellcoflist, ncells, &CoreMesh::cell_live);
  renumber(nodecoflist, nnodes, &CoreMesh::node_live);
  renumber(sidecoflist, nsides, &CoreMesh::side_live);
  renumber(legcoflist, nlegs, &CoreMesh::leg_live);

  ucofflags.resize(meshdof, 0);
  ucofindex.resize(meshdof, 0);
  // Brings each vector back to length meshdof, which check_mesh demands. Cutting earlier would
  // drop live values: in the example above, coefficient 5 must first reach place 3.
  for (int32_t s = 1; s <= ucoflist.size(); ++s)
    if (DVector* v = ucoflist[s]) v->resize(meshdof, 0);
  if (report) std::fprintf(debug(), "MESH COMPRESS\n");
  return changed;
}

int CompMesh::cell_compress(int mask, int report) {
  KX_TRACE_THREAD("CompMesh::cell_compress", thread_slot);
  const int changed = CoreMesh::cell_compress(mask, report);
  // Entries past the new cell count give up their storage before the outer list is shortened.
  for (int32_t c = ncells + 1; c <= splitnode.size(); ++c)
    if (splitnode[c].capacity() > 0) splitnode[c].release();
  splitnode.Resize(ncells, 0);
  measure.resize(ncells, 0);
  cut_layers(cellcoflist, ncells);
  // The refinement records are touched only while refinement data is kept.
  if (refinedata) {
    cut_records(circles, ncells);
    cut_records(xcircles, ncells);
    cut_records(spheres, ncells);
    cut_to(refarea, ncells);
    cut_to(revalcells, ncells);
    cut_to(relinkedcells, ncells);
  }
  return changed;
}

int CompMesh::node_compress(int mask, int report) {
  KX_TRACE_THREAD("CompMesh::node_compress", thread_slot);
  // Taken before the core call changes nnodes, because noderemap is indexed by old node numbers.
  const int32_t old = nnodes;
  const int changed = CoreMesh::node_compress(mask, report);
  // Gives 0 for a number outside the old range; the border loop below treats that as a node to
  // drop.
  auto remap = [&](int32_t n) { return n >= 1 && n <= old ? noderemap[n] : 0; };
  if (moving) nodevel.resize(nnodes, 0);
  cut_to(nodevel, nnodes);
  for (int32_t j = 1; j <= jnodelist.size(); ++j) {
    // Zero and negative entries stay as they are; only positive ones are node numbers to
    // translate.
    LVector& list = jnodelist[j];
    for (int32_t i = 1; i <= list.size(); ++i)
      if (list[i] > 0) list[i] = remap(list[i]);
  }
  for (LVector2* nested : {&enodelist, &fnodelist})
    for (int32_t e = 1; e <= nested->size(); ++e) {
      // Here every entry goes through remap, so a vanished node leaves a 0 in its place and the
      // list keeps its length.
      LVector& list = (*nested)[e];
      for (int32_t i = 1; i <= list.size(); ++i) list[i] = remap(list[i]);
    }
  cut_layers(nodecoflist, nnodes);
  if (refinedata) {
    cut_to(revalnodes, nnodes);
    cut_to(relinkednodes, nnodes);
  }
  // Border lists keep their surviving nodes in order, renumbered.
  for (int32_t r = 1; r <= borders.size(); ++r) {
    LDVector& list = borders[r];
    int32_t kept = 0;
    // Compacts in place, moving each value with its node. If nodes 4, 7, 9 map to 4, 0, 6, the
    // list becomes 4, 6 with the first and third values and length 2.
    for (int32_t i = 1; i <= list.size(); ++i) {
      const int32_t n = remap(list.index[i]);
      if (n <= 0) continue;
      ++kept;
      list.index[kept] = n;
      list.value[kept] = list.value[i];
    }
    list.len = kept;
  }
  return changed;
}

int CompMesh::side_compress(int mask, int report) {
  KX_TRACE_THREAD("CompMesh::side_compress", thread_slot);
  if (nsides == 0) return 0;
  // Image entries are old side numbers, so the old count is needed to test them against sideremap
  // after nsides has changed.
  const int32_t old = nsides;
  const int changed = CoreMesh::side_compress(mask, report);
  if (sideimaged) {
    cut_to(sideimage, nsides);
    for (int32_t s = 1; s <= sideimage.size(); ++s) {
      const int32_t image = sideimage[s];
      if (image <= 0) continue;
      // A surviving side must have a surviving image. An image that is out of range or maps to 0
      // means the pairing is broken, so it is logged and raised as an error; entries of 0 or below
      // are left alone.
      const int32_t now = image <= old ? sideremap[image] : 0;
      if (now == 0) {
        std::fprintf(debug(), "COMPRESSED SIDE %d IMAGE WAS %d IS %d\n", s, image, 0);
        Exec_Error("Corrupt Periodic Image  Map");
      }
      sideimage[s] = now;
    }
  }
  cut_layers(sidecoflist, nsides);
  // These lists are emptied, not renumbered, so code that needs them after a compression has to
  // fill them again.
  esidelist.Resize(0, 0);
  fsidelist.Resize(0, 0);
  return changed;
}

int CompMesh::leg_compress(int mask, int report) {
  // With no legs nothing is touched, not even the leg lists emptied at the end.
  if (nlegs == 0) return 0;
  const int changed = CoreMesh::leg_compress(mask, report);
  cut_layers(legcoflist, nlegs);
  if (refinedata) {
    cut_to(revallinks, nlegs);
    cut_to(relinkedlegs, nlegs);
  }
  // Emptied like the side lists in side_compress; their contents do not survive a leg compression.
  fleglist.Resize(0, 0);
  worklegs2.Resize(0, 0);
  return changed;
}

// ---- copy ----

void CompMesh::copy_mesh(const CompMesh& source, int flags) {
  KX_TRACE_THREAD("CompMesh::copy_mesh", thread_slot);
  copy_core(source);
  gbasis = source.gbasis;
  domain = source.domain;
  nodescale.assign(source.nodescale);
  nodevel.assign(source.nodevel);
  splitnode.assign(source.splitnode);
  measure.assign(source.measure);
  sideimage.assign(source.sideimage);
  jnodelist.assign(source.jnodelist);
  curved = source.curved;
  curveall = source.curveall;
  scaled = source.scaled;
  imaged = source.imaged;
  sideimaged = source.sideimaged;
  moving = source.moving;
  // The flags are the check options, and 0 skips the check. Its result is not passed on, so a
  // caller that needs the fault text must call check_mesh itself.
  if (flags) check_mesh("MESH COPY", flags, dbcompmesh);
}

// ---- extra print ----

void CompMesh::print_extra(FILE* f, const char* title) {
  KX_TRACE_THREAD("CompMesh::print_extra", thread_slot);
  if (domain) {
    domain->print_domain(f, title, nullptr);
    for (int32_t e = 1; e <= enodelist.size(); ++e) print_edgenodes(f, e, title);
    if (domain->periodics.count > 0) domain->periodics.print(f, "PERIODIC RECORDS");
  }
  flush_if_asked(f);
}
