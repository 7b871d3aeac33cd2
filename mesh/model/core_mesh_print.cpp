// CoreMesh reports (node, cell, side and leg tables, flag and kind words,
// the links of a cell) and the integrity traps that report broken links.
#include <cmath>
#include <cstring>
#include <string>

#include "base/bstring.h"
#include "base/log.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/element.h"
#include "mesh/model/core_mesh.h"
#include "solvers/bary_coords.h"

namespace {

// Indexed from position 4 by kind_letter, so kinds 0 to 5 read i, j, e, f, x, p. That order must
// match the word table in print_kind: kind 3 gives index 7, 'f', and the word Face.
const char kKindLetters[] = "-XYZijefxp";

// A kind outside 0 to 5 becomes '?', which keeps the table columns aligned and stops a bad value
// from indexing past the letters.
char kind_letter(int kind) {
  return kind >= 0 && kind <= 5 ? kKindLetters[4 + kind] : '?';
}

// The returned text belongs to s and lasts only until s is set again. One BString can serve
// successive fprintf calls, but two numbers in the same call need two of them, as in print_side
// and print_leg.
const char* number_text(BString& s, double v) {
  s.set_double(v);
  return s.c_str();
}

// The clamp matters because a negative width cast to size_t would ask for an enormous string.
void dash_line(FILE* f, int width) {
  std::string d(static_cast<size_t>(std::max(width, 0)), '-');
  std::fprintf(f, "%s\n", d.c_str());
}

// Bit b selects words[b], from the lowest bit up, so a table must hold eight entries in flag bit
// order. A word that starts with the terminator is skipped. The words carry their own leading
// space and are written without a separator.
void print_words(FILE* f, unsigned flags, const char* const* words) {
  for (int b = 0; b < 8; ++b)
    if ((flags & (1u << b)) && words[b][0] != '\0') std::fputs(words[b], f);
}

}  // namespace

// ---- the whole report ----

void CoreMesh::print_mesh(FILE* f, const char* title, int32_t region) {
  KX_TRACE_THREAD("CoreMesh::print_mesh", thread_slot);
  std::fprintf(f, " %s %dD GRID REPORT(%p)   u%s x%s %s Cycle=%d\n", title ? title : "", ndim,
               static_cast<void*>(this), basis ? basis->name : "", gbasis ? gbasis->name : "",
               coordsys ? "Axial" : "Linear", owner ? owner->cycle : 0);
  std::fprintf(f, " %d NODES   %d CELLS   %d SIDES   %d LEGS\n", nnodes, ncells, nsides, nlegs);
  print_nodes(f, region);
  print_cells(f, region);
  if (validsides) print_sides(f);
  if (validlegs) print_legs(f);
  if (region == 0) print_extra(f, title);
}

// ---- cells ----

int CoreMesh::print_cell_header(FILE* f) {
  std::string h = " cell  | *bwcj |      nodes     ";
  // The base text fits two columns of 7 characters, and each further corner adds 7. With nvert 3
  // the nodes field is 16 + 7 = 23 wide, which is the three 7-wide numbers of a row plus a space
  // on either side.
  h.append(static_cast<size_t>(7 * std::max(nvert - 2, 0)), ' ');
  h += "|    neighbors  ";
  h.append(static_cast<size_t>(7 * std::max(nvert - 2, 0)), ' ');
  if (validsides) {
    h += "|     sides     ";
    h.append(static_cast<size_t>(7 * std::max(nvert - 2, 0)), ' ');
  }
  if (validlegs) {
    h += "|      legs     ";
    // There are six leg columns whatever nvert is, so four beyond the two in the base text: 4 * 7
    // = 28.
    h.append(28, ' ');
  }
  std::fputs(h.c_str(), f);
  // Cell 0 asks the hook for its heading. The heading collected so far has to be written first,
  // because the hook prints straight to f.
  print_cell_extra(f, 0);  // the hook's heading
  std::string t = "| reg mat | xo ";
  if (tagged && sbdid_tags.I > 0) t += " |  tags         ";
  t += "| area";
  std::fprintf(f, "%s\n", t.c_str());
  return static_cast<int>(h.size() + t.size());
}

// Prints one row and returns the cell's area, or 0 for an illegal number. It also updates the
// shared counters and extremes, so calls from lists and traps change them too; print_cells resets
// them before its own loop.
double CoreMesh::print_cell(FILE* f, int32_t cell) {
  // A negative number is shown with its sign but looked up by its absolute value, so signed
  // neighbour links can be passed in directly.
  const int32_t c = cell < 0 ? -cell : cell;
  if (c == 0 || c > ncells) {
    std::fprintf(f, "%6d | ILLEGAL\n", cell);
    return 0.0;
  }
  const double measure = cell_area(c, element);
  const bool live = cell_live(c);
  const uint16_t fl = cellflags[c];
  std::fprintf(f, "%6d | ", cell);
  if (live)
    ++print_live;
  else
    ++deadcells;
  std::fprintf(f, "%c%c%c%c%c | ", live ? ' ' : '*', (fl & CELL_BOUND) ? 'b' : ' ',
               (fl & CELL_WARP) ? 'w' : ' ', (fl & CELL_CONST) ? 'c' : ' ',
               (fl & CELL_JUMP) ? 'j' : ' ');
  for (int k = 1; k <= nvert; ++k) std::fprintf(f, "%7d", nodix(c, k));
  std::fputs(" |", f);
  for (int k = 1; k <= nvert; ++k) std::fprintf(f, "%7d", nabor(c, k));
  if (validsides) {
    std::fputs(" |", f);
    for (int k = 1; k <= nvert; ++k) std::fprintf(f, "%7d", sidix(c, k));
  }
  if (validlegs) {
    std::fputs(" |", f);
    for (int k = 1; k <= 6; ++k) std::fprintf(f, "%7d", legix(c, k));
  }
  print_cell_extra(f, c);
  std::fprintf(f, " | %3d %3d", cellreg[c], cellmat[c]);
  // The order shown is that of the basis in use: warped cells take gbasis, the others lbasis. A
  // null basis prints as 0.
  const BasisRecord* b = (fl & CELL_WARP) ? gbasis : lbasis;
  std::fprintf(f, " | x%1d", b ? b->Ord : 0);
  // The tag table may have fewer rows than there are cells, so the row is checked before it is
  // read.
  if (tagged && sbdid_tags.I >= c) {
    std::fputs(" |", f);
    for (int k = 1; k <= sbdid_tags.J; ++k) std::fprintf(f, " %3d", sbdid_tags(c, k));
  }
  BString s;
  std::fprintf(f, " | %10s", number_text(s, measure));
  // Dead cells get a row but stay out of the minimum, maximum and sum of squares, which keeps the
  // sum of squares consistent with print_live as its divisor.
  if (live) {
    if (measure < print_min) {
      print_min = measure;
      print_mincell = c;
    }
    if (measure > print_max) {
      print_max = measure;
      print_maxcell = c;
    }
    print_sumsq += measure * measure;
    std::fprintf(f, " (S*%s)", number_text(s, cell_scale(c, measure)));
  }
  if (history && cell_history.size() >= c) {
    std::fputs(" |", f);
    const LVector& h = cell_history[c];
    for (int32_t i = 1; i < h.size(); ++i) std::fprintf(f, "%7d", h[i]);
  }
  std::fputc('\n', f);
  return measure;
}

void CoreMesh::print_cells(FILE* f, int32_t region) {
  KX_TRACE_THREAD("CoreMesh::print_cells", thread_slot);
  std::fprintf(f, "\n\n %d x%s CELLS  (b=boundary, w=warped, c=constraint, j=jump)\n\n", ncells,
               gbasis ? gbasis->name : "");
  const int width = print_cell_header(f);
  dash_line(f, width);
  // The statistics are members that print_cell updates, so values left by an earlier list or trap
  // must be cleared here. The extremes start at opposite far ends so that the first live cell
  // replaces both.
  print_sum = print_sumsq = 0.0;
  print_min = 1.0e300;
  print_max = -1.0e300;
  print_mincell = print_maxcell = 0;
  print_live = 0;
  deadcells = 0;
  for (int32_t c = 1; c <= ncells; ++c) {
    if (region == 0 || cellreg[c] == region) print_sum += print_cell(f, c);
    // The check runs on every 4096th cell number, printed or not, so a long scan that matches few
    // cells of a region can still be interrupted.
    if (c % 4096 == 0) test_interrupt();
  }
  dash_line(f, width);
  // Dead counts and area statistics go to the debug log; the report in f receives only the area
  // total.
  FILE* log = debug();
  std::fprintf(log, "%6d DEAD CELLS\n", deadcells);
  BString s;
  std::fprintf(f, "%*s | %10s\n", std::max(width - 23, 1), " ", number_text(s, print_sum));
  // Root mean square over live cells: areas 3 and 4 give sqrt(25 / 2), about 3.54. With no live
  // cell it is 0 instead of a division by zero.
  const double rms = print_live > 0 ? std::sqrt(print_sumsq / print_live) : 0.0;
  std::fprintf(log, "AREA MIN(%d)=%g MAX(%d)=%g RMS(%d)=%g\n", print_mincell, print_min,
               print_maxcell, print_max, print_live, rms);
  std::fputs("\n\n", f);
}

// ---- nodes ----

int CoreMesh::print_node_header(FILE* f) {
  std::string h = " node  |";
  const char axes[3] = {'X', 'Y', 'Z'};
  char buf[32];
  for (int a = 0; a < std::max(maxdim, 1) && a < 3; ++a) {
    std::snprintf(buf, sizeof buf, "     %c     ", axes[a]);
    h += buf;
  }
  if (coordsys) h += " |     R           PHI  ";
  h += " | bdry ";
  if (scaled) h += "|  scale     ";
  std::fputs(h.c_str(), f);
  // The hook is called inside this sum and prints its heading as it returns the width, so this
  // statement has to stay between the two fputs calls.
  const int width = static_cast<int>(h.size()) + print_node_extra(f, 0) + 12;
  std::fputs("| ( #)  cells\n", f);
  dash_line(f, width + 49);
  return width;
}

// Prints one row and counts dead nodes. For a number below 1 it writes only the number and leaves
// the line open; print_cell_links and trapnodix add the newline themselves in that case.
void CoreMesh::print_node(FILE* f, int32_t node) {
  if (node < 1) {
    std::fprintf(f, "%6d |", node);
    return;
  }
  // Adds up the characters written before the cell list, using the return values of fprintf and
  // the hook. Wrapped lines are indented by this amount, so any new column must be added to it as
  // well.
  int w = 0;
  if (node_live(node)) {
    w += std::fprintf(f, "%6d |", node);
  } else {
    w += std::fprintf(f, "%6d*|", node);
    ++deadnodes;
  }
  BString s;
  const DPoint3& p = pos[node];
  const double xyz[3] = {p.x, p.y, p.z};
  const int shown = std::max(maxdim, 1);
  w += std::fprintf(f, " %10s ", number_text(s, xyz[0]));
  for (int a = 1; a < shown && a < 3; ++a) w += std::fprintf(f, "%10s ", number_text(s, xyz[a]));
  if (coordsys) {
    double rc[2];
    cylinder_coords(rc, p, coordsys == 7 ? 'x' : 'y');
    w += std::fprintf(f, "|");
    w += std::fprintf(f, " %10s ", number_text(s, rc[0]));
    if (maxdim > 1) w += std::fprintf(f, "%10s ", number_text(s, rc[1]));
  }
  w += std::fprintf(f, "| %c%3d%c", kind_letter(nodekind[node]), nbdid[node], ' ');
  if (scaled && nodescale.size() >= node)
    w += std::fprintf(f, "| %10s ", number_text(s, nodescale[node]));
  w += print_node_extra(f, node);
  const LVector& cells = nodecells[node];
  w += std::fprintf(f, "| (%2d)", cells.size());
  for (int32_t i = 1; i <= cells.size(); ++i) {
    std::fprintf(f, "%7d", cells[i]);
    // Wraps after every tenth cell, but not after the last one. 23 cells break after 10 and 20;
    // exactly 20 cells break only after 10, so no empty continuation line appears.
    if (i % 10 == 0 && i < cells.size()) std::fprintf(f, "\n%*s", w, " ");
  }
  if (history && node_history.size() >= node) {
    std::fprintf(f, "%*s |", 70 - 7 * (cells.size() % 10), " ");
    const LVector& h = node_history[node];
    for (int32_t i = 1; i < h.size(); ++i) std::fprintf(f, "%7d", h[i]);
  }
  std::fputc('\n', f);
}

// With a region given, a node is shown if at least one of its cells lies in that region. A node on
// the border between two regions therefore appears in the report of either, and a node without
// cells appears only for region 0.
void CoreMesh::print_nodes(FILE* f, int32_t region) {
  KX_TRACE_THREAD("CoreMesh::print_nodes", thread_slot);
  const int width = print_node_header(f);
  deadnodes = 0;
  for (int32_t n = 1; n <= nnodes; ++n) {
    bool show = region == 0;
    for (int32_t i = 1; !show && i <= nodecells[n].size(); ++i) {
      const int32_t c = nodecells[n][i];
      // The range test comes first because the report may be run on a mesh with broken links,
      // where a listed cell number could index outside cellreg.
      show = c >= 1 && c <= ncells && cellreg[c] == region;
    }
    if (show) print_node(f, n);
    if (n % 256 == 0) test_interrupt();
  }
  dash_line(f, width + 49);
  std::fprintf(debug(), "%6d DEAD NODES\n", deadnodes);
  print_nodes_extra(f);
}

// ---- sides ----

int CoreMesh::print_side_header(FILE* f) {
  std::fprintf(
      f, " %d SIDES  (b=boundary, w=warped, v=value, n=natural, p=periodic, j=jump, *=dead)\n",
      nsides);
  std::string h = "  side | bwvnpj | bdry |     cells     ";
  if (validsiderefs) h += "| refnode ";
  if (ndim == 2 && bulge.size() > 0) h += "|   bulge                         ";
  std::fprintf(f, "%s", h.c_str());
  print_side_extra(f, 0);
  std::fputc('\n', f);
  dash_line(f, static_cast<int>(h.size()));
  return static_cast<int>(h.size());
}

// The number is written before the range check, so a zero or bad link still gives a complete line
// showing what the link held. Live sides show letters; dead ones show a star and are counted.
void CoreMesh::print_side(FILE* f, int32_t side) {
  std::fprintf(f, "%6d | ", side);
  if (side <= 0 || side > nsides) {
    std::fputc('\n', f);
    return;
  }
  const uint8_t fl = sideflags[side];
  if (fl & SIDE_LIVE) {
    // The boundary letter comes from a positive boundary identifier in sbdid; the other five come
    // from flag bits.
    std::fprintf(f, "%c%c%c%c%c%c", sbdid[side] > 0 ? 'b' : ' ', (fl & SIDE_WARP) ? 'w' : ' ',
                 (fl & SIDE_VALUE) ? 'v' : ' ', (fl & SIDE_NATURAL) ? 'n' : ' ',
                 (fl & SIDE_PERIODIC) ? 'p' : ' ', (fl & SIDE_JUMP) ? 'j' : ' ');
  } else {
    // Six characters, the width of the six letters of a live side, so the later columns stay
    // aligned.
    std::fputs("  *   ", f);
    ++deadsides;
  }
  std::fprintf(f, " | %c%3d | %6d %6d ", kind_letter(sidekind[side]), sbdid[side],
               sidecells(side, 1), sidecells(side, 2));
  if (validsiderefs && srefnode.size() >= side) std::fprintf(f, "| %6d  ", srefnode[side]);
  if (ndim == 2 && bulge.size() >= side) {
    // Three separate strings, because all three texts must still be valid when the single fprintf
    // reads them.
    BString a, b, c;
    std::fprintf(f, "| %10s %10s %10s", number_text(a, bulge[side].x),
                 number_text(b, bulge[side].y), number_text(c, bulge[side].z));
  }
  print_side_extra(f, side);
  std::fputc('\n', f);
}

void CoreMesh::print_sides(FILE* f) {
  KX_TRACE_THREAD("CoreMesh::print_sides", thread_slot);
  const int width = print_side_header(f);
  deadsides = 0;
  for (int32_t s = 1; s <= nsides; ++s) print_side(f, s);
  dash_line(f, width);
  std::fprintf(debug(), "%6d DEAD SIDES\n", deadsides);
}

// ---- legs ----

int CoreMesh::print_leg_header(FILE* f) {
  std::fprintf(f, " %d LEGS  (b=boundary, w=warped, v=value, n=natural, p=periodic, j=jump)\n",
               nlegs);
  std::string h = "   leg | bwvnj | bdry |       nodes     ";
  if (ndim == 3 && bulge.size() > 0) {
    h += "|             bulge                 ";
    if (coordsys) h += "|       axibulge        ";
  }
  std::fprintf(f, "%s", h.c_str());
  print_leg_extra(f, 0);
  std::fputs("|     cells     \n", f);
  dash_line(f, static_cast<int>(h.size()) + 36);
  return static_cast<int>(h.size());
}

// A nonzero cell makes the two end nodes appear as that cell sees them; 0 takes the first cell in
// the leg's own list. A dead leg gets a short row without nodes or cells and is counted.
void CoreMesh::print_leg(FILE* f, int32_t leg, int32_t cell) {
  if (leg <= 0 || leg > nlegs) {
    std::fprintf(f, "%6d |\n", leg);
    return;
  }
  const uint8_t fl = legflags[leg];
  if (!(fl & LEG_LIVE)) {
    std::fprintf(f, "%6d |   *   | %c%3d | \n", leg, kind_letter(legkind[leg]), lbdid[leg]);
    ++deadlegs;
    return;
  }
  std::fprintf(f, "%6d | %c%c%c%c%c | %c%3d | ", leg, lbdid[leg] > 0 ? 'b' : ' ',
               (fl & LEG_WARP) ? 'w' : ' ', (fl & LEG_VALUE) ? 'v' : ' ',
               (fl & LEG_NATURAL) ? 'n' : ' ', (fl & LEG_JUMP) ? 'j' : ' ',
               kind_letter(legkind[leg]), lbdid[leg]);
  const LVector& cells = legcells[leg];
  const int32_t c = cell != 0 ? cell : (cells.size() > 0 ? cells[1] : 0);
  int32_t a = 0, b = 0;
  char ma = ' ', mb = ' ';
  // End nodes are not stored with the leg here. They are found by searching the cell's six leg
  // links for this leg and asking cell_leg_nodes3 for the ends of that slot. If the cell does not
  // link back to the leg, both ends print as 0.
  if (c > 0) {
    int slot = 0;
    for (int k = 1; k <= 6; ++k)
      if (legix(c, k) == leg) slot = k;
    if (slot > 0) cell_leg_nodes3(a, b, c, slot);
  }
  // A leg that no cell lists has its ends shown as 0 with a star, even if a cell was passed in and
  // ends were found through it.
  if (cells.size() == 0) {
    a = b = 0;
    ma = mb = '*';
  } else if (validlegrefs && lrefnode.size() >= leg) {
    // Marks which end is the reference node. With ends 12 and 40 and reference 40, the second
    // number gets the 'r'. A reference that matches neither end is printed in parentheses before
    // them, which exposes the mismatch.
    const int32_t r = lrefnode[leg];
    if (r == a)
      ma = 'r';
    else if (r == b)
      mb = 'r';
    else
      std::fprintf(f, "(%d)", r);
  }
  std::fprintf(f, "%6d%c %6d%c ", a, ma, b, mb);
  if (ndim == 3 && bulge.size() >= leg) {
    BString x, y, z;
    std::fprintf(f, "| %10s %10s %10s  ", number_text(x, bulge[leg].x),
                 number_text(y, bulge[leg].y), number_text(z, bulge[leg].z));
  }
  print_leg_extra(f, leg);
  std::fputc('|', f);
  for (int32_t i = 1; i <= cells.size(); ++i) std::fprintf(f, "%6d ", cells[i]);
  std::fputc('\n', f);
}

void CoreMesh::print_legs(FILE* f) {
  KX_TRACE_THREAD("CoreMesh::print_legs", thread_slot);
  const int width = print_leg_header(f);
  deadlegs = 0;
  for (int32_t l = 1; l <= nlegs; ++l) print_leg(f, l, 0);
  dash_line(f, width + 36);
  std::fprintf(debug(), "%6d DEAD LEGS\n", deadlegs);
}

// ---- lists ----

void CoreMesh::print_cell_list(FILE* f, const LVector& list) {
  print_cell_header(f);
  for (int32_t i = 1; i <= list.size(); ++i) print_cell(f, list[i]);
  std::fflush(f);
}

void CoreMesh::print_node_vector(FILE* f, const LVector& list) {
  print_node_header(f);
  for (int32_t i = 1; i <= list.size(); ++i) print_node(f, list[i]);
}

void CoreMesh::print_side_list(FILE* f, const LVector& list) {
  print_side_header(f);
  for (int32_t i = 1; i <= list.size(); ++i) print_side(f, list[i]);
}

void CoreMesh::print_leg_list(FILE* f, const LVector& list, int32_t cell) {
  print_leg_header(f);
  for (int32_t i = 1; i <= list.size(); ++i) print_leg(f, list[i], cell);
}

void CoreMesh::print_cells_of(FILE* f, std::initializer_list<int32_t> cells) {
  print_cell_header(f);
  for (int32_t c : cells) print_cell(f, c);
}

void CoreMesh::print_node_list(FILE* f, std::initializer_list<int32_t> nodes) {
  print_node_header(f);
  for (int32_t n : nodes) print_node(f, n);
}

void CoreMesh::print_sides_of(FILE* f, std::initializer_list<int32_t> sides) {
  print_side_header(f);
  for (int32_t s : sides) print_side(f, s);
}

void CoreMesh::print_legs_of(FILE* f, std::initializer_list<int32_t> legs) {
  print_leg_header(f);
  for (int32_t l : legs) print_leg(f, l, 0);
}

// Prints the sides in one row of a link matrix and returns the number of columns, not the number
// of valid sides.
int CoreMesh::print_side_row(FILE* f, const LMatrix& m, int32_t row) {
  print_side_header(f);
  for (int k = 1; k <= m.J; ++k) print_side(f, m(row, k));
  return m.J;
}

// The row number is also passed to print_leg as the cell, so m must be indexed by cell for the end
// nodes to come out in the right view.
int CoreMesh::print_leg_row(FILE* f, const LMatrix& m, int32_t row) {
  print_leg_header(f);
  for (int k = 1; k <= m.J; ++k) print_leg(f, m(row, k), row);
  return m.J;
}

void CoreMesh::print_cell_links(FILE* f, int32_t cell) {
  std::fputs("=========================================\nCELL ", f);
  print_cell(f, cell);
  const int32_t c = cell < 0 ? -cell : cell;
  // The cell row is printed before this test, so a bad number still leaves an ILLEGAL line in the
  // report, while the link tables are not read with it.
  if (c == 0 || c > ncells) return;
  for (int k = 1; k <= nvert; ++k) {
    std::fputs("Node ", f);
    print_node(f, nodix(c, k));
    if (nodix(c, k) < 1) std::fputc('\n', f);
  }
  if (validnabors)
    for (int k = 1; k <= nvert; ++k) {
      std::fputs("Nabor ", f);
      print_cell(f, nabor(c, k));
    }
  if (validsides)
    for (int k = 1; k <= nvert; ++k) {
      std::fputs("Side ", f);
      print_side(f, sidix(c, k));
    }
  if (validlegs)
    for (int k = 1; k <= 6; ++k) {
      std::fputs("Leg ", f);
      // Passing the cell shows each leg's ends from this cell's side and not from that of the
      // first cell in the leg's list.
      print_leg(f, legix(c, k), c);
    }
}

// Gathers the listed cells, their direct neighbours, and the nodes, sides and legs of the listed
// cells, each once, then prints a table for each kind. Empty side and leg lists get no table.
void CoreMesh::print_cell_neighbourhood(FILE* f, const LVector& list) {
  LVector cells, nodes, sides, legs;
  cells.assign(list);
  // The count is fixed before the loop because neighbours are appended to the same list. From list
  // {5} with neighbours 4 and 6, the cell table shows 5, 4, 6, but only 5 is expanded; looping to
  // the current size would spread through the connected mesh.
  const int32_t first = cells.size();
  for (int32_t i = 1; i <= first; ++i) {
    const int32_t c = cells[i];
    if (c <= 0 || c > ncells) continue;
    for (int k = 1; k <= nvert; ++k) {
      nodes.push_unique_nonzero(nodix(c, k));
      if (validsides) sides.push_unique_nonzero(sidix(c, k));
      if (validnabors) {
        const int32_t n = nabor(c, k);
        // The sign is dropped so that a neighbour reached through a negative link is stored under
        // its plain number and not listed a second time.
        cells.push_unique_nonzero(n < 0 ? -n : n);
      }
    }
    if (validlegs)
      for (int k = 1; k <= 6; ++k) legs.push_unique_nonzero(legix(c, k));
  }
  print_cell_list(f, cells);
  print_node_vector(f, nodes);
  if (sides.size() > 0) print_side_list(f, sides);
  if (legs.size() > 0) print_leg_list(f, legs, 0);
}

// ---- flag and kind words ----

void CoreMesh::print_node_flags(FILE* f, int32_t node) const {
  // Word positions are flag bit numbers, and each entity has its own layout: bit 3 is JBC for
  // nodes and sides, but DBC for legs, where JBC is bit 4. The tables cannot be shared.
  static const char* const w[8] = {" LIVE", " VBC", " NBC", " JBC", " PBC", " FROZEN", "", ""};
  print_words(f, nodeflags[node], w);
}

void CoreMesh::print_cell_flags(FILE* f, int32_t cell) const {
  // Flags with bits 0 and 4 set, value 17, print as " LIVE WARPED".
  static const char* const w[8] = {" LIVE",   " BOUNDING", " SPLITTED", " MERGED",
                                   " WARPED", " CONST",    " SVAR",     " BC"};
  print_words(f, cellflags[cell], w);
}

void CoreMesh::print_side_flags(FILE* f, int32_t side) const {
  static const char* const w[8] = {" LIVE", " VBC", " NBC",    " JBC",
                                   " PBC",  " XBC", " WARPED", " FEATURE"};
  print_words(f, sideflags[side], w);
}

void CoreMesh::print_leg_flags(FILE* f, int32_t leg) const {
  static const char* const w[8] = {" LIVE", " VBC", " NBC", " DBC", " JBC", " PBC", " WARPED", ""};
  print_words(f, legflags[leg], w);
}

// Prints nothing for a kind outside 0 to 5, whereas kind_letter shows '?' for the same value.
void CoreMesh::print_kind(FILE* f, int kind) const {
  static const char* const w[6] = {" Interior ", " Joint ",    " Edge ",
                                   " Face ",     " External ", " Pboundary "};
  if (kind >= 0 && kind <= 5) std::fputs(w[kind], f);
}

void CoreMesh::print_node_kind(FILE* f, int32_t node) const {
  if (node == 0) {
    std::fputs(" =0= ", f);
    return;
  }
  print_kind(f, nodekind[node]);
  std::fprintf(f, "%d ", nbdid[node]);
}

void CoreMesh::print_side_kind(FILE* f, int32_t side) const {
  if (side == 0) {
    std::fputs(" =0= ", f);
    return;
  }
  print_kind(f, sidekind[side]);
  std::fprintf(f, "%d ", sbdid[side]);
}

void CoreMesh::print_leg_kind(FILE* f, int32_t leg) const {
  if (leg == 0) {
    std::fputs(" =0= ", f);
    return;
  }
  print_kind(f, legkind[leg]);
  // Interior legs omit the boundary identifier; the node and side versions print it for every
  // kind.
  if (legkind[leg] != Interior) std::fprintf(f, "%d ", lbdid[leg]);
}

// ---- traps ----

void CoreMesh::trap_header(const char* message) {
  FILE* log = debug();
  std::fprintf(log, "%s\n", message);
  ThreadContext* c = current_thread_context(-1);
  if (c->tb) c->tb->print_chain(log, 10);
}

// Common ending of the traps that have a location. The note is written and the log flushed before
// tangle_error takes over, so the report has already left the stream's buffer whatever happens
// next.
const char* CoreMesh::tangle_trap(const char* message, const DPoint3& at, const char* note) {
  FILE* log = debug();
  if (note) std::fprintf(log, "%s\n", note);
  std::fflush(log);
  return tangle_error(message, at);
}

// Logs both cells of a one-sided neighbour link and raises the error at the centre of the first
// cell. As in the other traps, a null return with trapping off means nothing was reported.
const char* CoreMesh::trapnabor(int32_t cell, int32_t value, const char* note) {
  KX_TRACE_THREAD("CoreMesh::trapnabor", thread_slot);
  if (!trapping) return nullptr;
  char msg[80];
  std::snprintf(msg, sizeof msg, "Cell %d Nabor %d Nonreciprocal!", cell, value);
  trap_header(msg);
  FILE* log = debug();
  print_cell(log, cell);
  print_cell(log, value < 0 ? -value : value);
  // Averages the corners with a positive node number, so a broken corner link neither indexes pos
  // nor shifts the centre. Corners at x 0, 3 and 6 give x 3. With no usable corner the point stays
  // at the origin and the division is skipped.
  DPoint3 at{0, 0, 0};
  int n = 0;
  for (int k = 1; k <= nvert; ++k) {
    const int32_t v = nodix(cell, k);
    if (v <= 0) continue;
    at.x += pos[v].x;
    at.y += pos[v].y;
    at.z += pos[v].z;
    ++n;
  }
  if (n > 0) at = DPoint3{at.x / n, at.y / n, at.z / n};
  return tangle_trap(msg, at, note);
}

const char* CoreMesh::trapnodix(int32_t cell, int32_t node, bool dead_vertex, const char* note) {
  KX_TRACE_THREAD("CoreMesh::trapnodix", thread_slot);
  if (!trapping) return nullptr;
  char msg[80];
  std::snprintf(msg, sizeof msg,
                dead_vertex ? "Cell %d Live, Vertex %d Dead!" : "Cell %d Vertex %d Nonreciprocal!",
                cell, node);
  trap_header(msg);
  FILE* log = debug();
  print_cell(log, cell);
  print_node(log, node);
  if (node < 1) std::fputc('\n', log);
  // The reported node may itself be 0 or negative and then has no position, so the first usable
  // corner of the cell stands in. With node 0 and corners 0, 17, 18 the error is placed at node
  // 17.
  int32_t at = node;
  for (int k = 1; k <= nvert && at <= 0; ++k)
    if (nodix(cell, k) > 0) at = nodix(cell, k);
  // With no usable corner there is no point to give tangle_error. The report is in the log, but
  // the caller gets the same null as when trapping is off.
  if (at <= 0) {
    if (note) std::fprintf(log, "%s\n", note);
    std::fflush(log);
    return nullptr;
  }
  return tangle_trap(msg, pos[at], note);
}

const char* CoreMesh::trapnodecell(int32_t node, int32_t cell, const char* note) {
  KX_TRACE_THREAD("CoreMesh::trapnodecell", thread_slot);
  return node_cell_trap("Node %d Cell %d Nonreciprocal!\n", node, cell, note);
}

const char* CoreMesh::trapdupnodecell(int32_t node, int32_t cell, const char* note) {
  KX_TRACE_THREAD("CoreMesh::trapdupnodecell", thread_slot);
  return node_cell_trap("Node %d Cell %d Listed Twice!\n", node, cell, note);
}

// Shared body of trapnodecell and trapdupnodecell. The format must take exactly two integers, node
// then cell. The node has to be a valid index, because its position is read without the fallback
// that trapnodix has.
const char* CoreMesh::node_cell_trap(const char* format, int32_t node, int32_t cell,
                                     const char* note) {
  if (!trapping) return nullptr;
  char msg[80];
  std::snprintf(msg, sizeof msg, format, node, cell);
  trap_header(msg);
  FILE* log = debug();
  print_cell(log, cell);
  print_node(log, node);
  return tangle_trap(msg, pos[node], note);
}

const char* CoreMesh::trapmidnode(int32_t node, bool midnode, const char* note) {
  KX_TRACE_THREAD("CoreMesh::trapmidnode", thread_slot);
  if (!trapping) return nullptr;
  char msg[80];
  std::snprintf(msg, sizeof msg,
                midnode ? "Node %d is mislabeled as midnode!" : "Node %d is mislabeled as vertex!",
                node);
  trap_header(msg);
  print_node(debug(), node);
  return tangle_trap(msg, pos[node], note);
}

const char* CoreMesh::trapskewnode(int32_t cell, int32_t a, int32_t b, const char* note) {
  KX_TRACE_THREAD("CoreMesh::trapskewnode", thread_slot);
  if (!trapping) return nullptr;
  char msg[80];
  std::snprintf(msg, sizeof msg, "Cell %d Node (%d,%d) Segment is Unbalanced!", cell, a, b);
  trap_header(msg);
  FILE* log = debug();
  // The note is written here, ahead of the long link report, and the message is repeated after it.
  // That is why this trap calls tangle_error directly; tangle_trap would put the note last.
  if (note) std::fprintf(log, "%s\n", note);
  print_cell_links(log, cell);
  std::fprintf(log, "%s\n", msg);
  std::fflush(log);
  return tangle_error(msg, pos[a]);
}

const char* CoreMesh::trapdupnode(int32_t a, int32_t b) {
  KX_TRACE_THREAD("CoreMesh::trapdupnode", thread_slot);
  if (!trapping) return nullptr;
  char msg[80];
  std::snprintf(msg, sizeof msg, "Node %d Duplicates Node %d!", a, b);
  trap_header(msg);
  FILE* log = debug();
  // Dumps the whole mesh into the log, so the message is written again afterwards to be readable
  // at the end. The dump also resets the print counters.
  print_mesh(log, "DUPLICATE NODE", 0);
  std::fprintf(log, "%s\n", msg);
  std::fflush(log);
  return tangle_error(msg, pos[a]);
}

// Shared body of the traps that report a list of cells. It raises no located error: it logs the
// list, the call chain, the table and each cell's links, then returns the message pointer itself,
// so that text must outlive the call.
const char* CoreMesh::list_trap(const char* message, const LVector& cells, const char* note,
                                bool clear_trapping) {
  FILE* log = debug();
  std::fprintf(log, "%s\n", message);
  cells.print_labelled(log, "", 7, 20);
  ThreadContext* c = current_thread_context(-1);
  if (c->tb) c->tb->print_chain(log, 10);
  print_cell_list(log, cells);
  for (int32_t i = 1; i <= cells.size(); ++i) print_cell_links(log, cells[i]);
  if (note) std::fprintf(log, "%s\n", note);
  std::fflush(log);
  // The message is passed as an argument and not as the format, so a percent sign in it is printed
  // literally.
  write_log("%s", message);
  // Turns off this mesh's later traps as well, since they test the same flag, until something sets
  // it again.
  if (clear_trapping) trapping = 0;
  return message;
}

namespace {

// The text lives in the thread context because list_trap and trapbadleg hand the pointer back to
// their caller; a local array as in trapnabor would be gone by then. The next trap using the same
// context overwrites it.
char* message_buffer() {
  return current_thread_context(-1)->message_buffer;
}

}  // namespace

const char* CoreMesh::trapbdid(const LVector& cells, const char* note) {
  KX_TRACE_THREAD("CoreMesh::trapbdid", thread_slot);
  if (!trapping) return nullptr;
  char* msg = message_buffer();
  std::snprintf(
      msg, ThreadContext::kMessageCapacity,
      "%d Cells have Inconsistent Boundary Identifiers!\nBoundary Conditions may be mis-applied.",
      cells.size());
  return list_trap(msg, cells, note, false);
}

const char* CoreMesh::traparea(const LVector& cells, const char* note) {
  KX_TRACE_THREAD("CoreMesh::traparea", thread_slot);
  // Written before the flags are tested, so the count of inverted cells reaches the log even when
  // the trap is disabled.
  std::fprintf(debug(), " %d Cells Are Inverted! trapping=%d areatrap=%d\n", cells.size(), trapping,
               areatrap);
  if (!trapping || !areatrap) return nullptr;
  char* msg = message_buffer();
  std::snprintf(msg, ThreadContext::kMessageCapacity, " %d Cells Are Inverted!\n", cells.size());
  // The only list trap here that passes true, so the first full report of inverted cells also
  // switches trapping off and later calls log just the count line.
  return list_trap(msg, cells, note, true);
}

const char* CoreMesh::trapbadside(const LVector& cells, const char* note) {
  KX_TRACE_THREAD("CoreMesh::trapbadside", thread_slot);
  if (!trapping) return nullptr;
  char* msg = message_buffer();
  std::snprintf(msg, ThreadContext::kMessageCapacity, "%d Cells With Inconsistent Side Links!",
                cells.size());
  return list_trap(msg, cells, note, false);
}

const char* CoreMesh::trapbowtie(const LVector& cells, const char* note) {
  KX_TRACE_THREAD("CoreMesh::trapbowtie", thread_slot);
  if (!trapping) return nullptr;
  char* msg = message_buffer();
  std::snprintf(msg, ThreadContext::kMessageCapacity, "%d BOWTIE LEG LINK CELLS!", cells.size());
  return list_trap(msg, cells, note, false);
}

// Follows the same sequence as list_trap, but the numbers are legs, so they go to print_leg_list,
// where cell 0 lets each leg use its own first cell. Trapping stays as it was.
const char* CoreMesh::trapbadleg(const LVector& legs, const char* text, const char* note) {
  KX_TRACE_THREAD("CoreMesh::trapbadleg", thread_slot);
  if (!trapping) return nullptr;
  char* msg = message_buffer();
  std::snprintf(msg, ThreadContext::kMessageCapacity, "%d %s!", legs.size(), text ? text : "");
  FILE* log = debug();
  std::fprintf(log, "%s\n", msg);
  legs.print_labelled(log, "", 7, 20);
  ThreadContext* c = current_thread_context(-1);
  if (c->tb) c->tb->print_chain(log, 10);
  print_leg_list(log, legs, 0);
  if (note) std::fprintf(log, "%s\n", note);
  std::fflush(log);
  write_log("%s", msg);
  return msg;
}
