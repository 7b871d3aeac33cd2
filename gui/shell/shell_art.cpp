// Pictures of the main window, its tools and the notebook's tab icons, as
// XPM data: each tool has a coloured picture and a grey one for its
// disabled state.
#include "gui/shell/shell_art.h"

// One picture row a line.
// clang-format off
namespace {
// The strings of an XPM picture have a fixed order: a header with width, height, number of colours
// and characters per pixel, then one line per colour, then one string per pixel row. Here "18 18 3
// 1" calls for 3 colour lines and 18 rows of 18 characters, 22 strings in all. The array carries
// no length once it is returned as a pointer, so a reader trusts the header: adding a colour or a
// row without changing it makes the reader take strings wrongly or run past the end.
const char* const k_new_script[] = {
    "18 18 3 1",
    "  c None",
    "k c #000000",
    "w c #FFFFFF",
    "                  ",
    "   kkkkkkkkk      ",
    "   kwwwwwwwkk     ",
    "   kwwwwwwwkwk    ",
    "   kwwwwwwwkkkk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kkkkkkkkkkkk   ",
    "                  "
};

// Same pixels as the coloured sheet; only the colour lines differ, so a change to the drawing must
// be made in both tables. The greys of this and the other grey tables fit one rule: take the
// brightness L = 0.299 R + 0.587 G + 0.114 B, rounded, and squeeze it into the upper half as 128 +
// L * 127 / 255, cut to a whole number. Black has L = 0 and becomes 128, #808080; white has L =
// 255 and stays #FFFFFF.
const char* const k_new_script_grey[] = {
    "18 18 3 1",
    "  c None",
    "k c #808080",
    "w c #FFFFFF",
    "                  ",
    "   kkkkkkkkk      ",
    "   kwwwwwwwkk     ",
    "   kwwwwwwwkwk    ",
    "   kwwwwwwwkkkk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kkkkkkkkkkkk   ",
    "                  "
};

// Four colours make 23 strings. The front flap in the darker "o" reaches one column beyond the
// black outline in its top row, which gives the folder its open look. The space character is
// declared as None, so the button's own background shows around the shape.
const char* const k_open_folder[] = {
    "18 18 4 1",
    "  c None",
    "k c #000000",
    "o c #E0A020",
    "y c #FFD800",
    "                  ",
    "                  ",
    "                  ",
    "                  ",
    " yyyyyyy          ",
    " yyyyyyy          ",
    " kkkkkkkkkkkkkkk  ",
    " kyyyyyyyyyyyyyk  ",
    " kyyyyyyyyyyyyyk  ",
    " kyyooooooooooooo ",
    " kyooooooooooooo  ",
    " kyooooooooooooo  ",
    " koooooooooooook  ",
    " koooooooooooook  ",
    " oooooooooooooyk  ",
    " kkkkkkkkkkkkkkk  ",
    "                  ",
    "                  "
};

// The two yellows stay apart in grey, so the flap can still be told from the back: #E0A020 has L =
// 165 and gives 128 + 82 = 210, #D2D2D2, while #FFD800 has L = 203 and gives 128 + 101 = 229,
// #E5E5E5.
const char* const k_open_folder_grey[] = {
    "18 18 4 1",
    "  c None",
    "k c #808080",
    "o c #D2D2D2",
    "y c #E5E5E5",
    "                  ",
    "                  ",
    "                  ",
    "                  ",
    " yyyyyyy          ",
    " yyyyyyy          ",
    " kkkkkkkkkkkkkkk  ",
    " kyyyyyyyyyyyyyk  ",
    " kyyyyyyyyyyyyyk  ",
    " kyyooooooooooooo ",
    " kyooooooooooooo  ",
    " kyooooooooooooo  ",
    " koooooooooooook  ",
    " koooooooooooook  ",
    " oooooooooooooyk  ",
    " kkkkkkkkkkkkkkk  ",
    "                  ",
    "                  "
};

// The white shutter and label are painted pixels, not None; with spaces in their place the toolbar
// would show through the disk.
const char* const k_floppy[] = {
    "18 18 4 1",
    "  c None",
    "b c #2050C0",
    "k c #000000",
    "w c #FFFFFF",
    "                  ",
    "                  ",
    "  kkkkkkkkkkkkkk  ",
    "  kbbwwwwwbbwbbk  ",
    "  kbbwwwwwbbwbbk  ",
    "  kbbwwwwwbbwbbk  ",
    "  kbbwwwwwbbwbbk  ",
    "  kbbwwwwwwwwbbk  ",
    "  kbbbbbbbbbbbbk  ",
    "  kbbbbbbbbbbbbk  ",
    "  kbwwwwwwwwwwbk  ",
    "  kbwwwwwwwwwwbk  ",
    "  kbwwwwwwwwwwbk  ",
    "  kbwwwwwwwwwwbk  ",
    "  kbwwwwwwwwwwbk  ",
    "  kkkkkkkkkkkkkk  ",
    "                  ",
    "                  "
};

// The blue body #2050C0 has L = 78, so it becomes 128 + 38 = 166, #A6A6A6, which still stands out
// from the #808080 outline and the white label.
const char* const k_floppy_grey[] = {
    "18 18 4 1",
    "  c None",
    "b c #A6A6A6",
    "k c #808080",
    "w c #FFFFFF",
    "                  ",
    "                  ",
    "  kkkkkkkkkkkkkk  ",
    "  kbbwwwwwbbwbbk  ",
    "  kbbwwwwwbbwbbk  ",
    "  kbbwwwwwbbwbbk  ",
    "  kbbwwwwwbbwbbk  ",
    "  kbbwwwwwwwwbbk  ",
    "  kbbbbbbbbbbbbk  ",
    "  kbbbbbbbbbbbbk  ",
    "  kbwwwwwwwwwwbk  ",
    "  kbwwwwwwwwwwbk  ",
    "  kbwwwwwwwwwwbk  ",
    "  kbwwwwwwwwwwbk  ",
    "  kbwwwwwwwwwwbk  ",
    "  kkkkkkkkkkkkkk  ",
    "                  ",
    "                  "
};

// Five colours make 24 strings, the longest of the 18 by 18 tables. Red is spent on a single
// pixel, the lamp at the right of the body.
const char* const k_printer[] = {
    "18 18 5 1",
    "  c None",
    "g c #808080",
    "k c #000000",
    "r c #D02020",
    "w c #FFFFFF",
    "                  ",
    "     kkkkkkkk     ",
    "     kwwwwwwk     ",
    "     kwwwwwwk     ",
    "     kwwwwwwk     ",
    "     kwwwwwwk     ",
    " kkkkkkkkkkkkkkkk ",
    " kggggggggggggggk ",
    " kggggggggggggrgk ",
    " kggggggggggggggk ",
    " kggggggggggggggk ",
    " kggkkkkkkkkkkggk ",
    " kkkkwwwwwwwwkkkk ",
    "    kwwwwwwwwk    ",
    "    kwwwwwwwwk    ",
    "    kwwwwwwwwk    ",
    "    kkkkkkkkkk    ",
    "                  "
};

// The body is already grey in the coloured picture, yet it is lightened too: #808080 has L = 128
// and gives 128 + 63 = 191, #BFBFBF. Left alone it would be the same as the new outline colour,
// and the body would merge with its edge.
const char* const k_printer_grey[] = {
    "18 18 5 1",
    "  c None",
    "g c #BFBFBF",
    "k c #808080",
    "r c #AAAAAA",
    "w c #FFFFFF",
    "                  ",
    "     kkkkkkkk     ",
    "     kwwwwwwk     ",
    "     kwwwwwwk     ",
    "     kwwwwwwk     ",
    "     kwwwwwwk     ",
    " kkkkkkkkkkkkkkkk ",
    " kggggggggggggggk ",
    " kggggggggggggrgk ",
    " kggggggggggggggk ",
    " kggggggggggggggk ",
    " kggkkkkkkkkkkggk ",
    " kkkkwwwwwwwwkkkk ",
    "    kwwwwwwwwk    ",
    "    kwwwwwwwwk    ",
    "    kwwwwwwwwk    ",
    "    kkkkkkkkkk    ",
    "                  "
};

// Only the edges are drawn. The faces are None, so the box takes on whatever background lies
// behind it, and two colours make 21 strings.
const char* const k_wire_box[] = {
    "18 18 2 1",
    "  c None",
    "b c #2050C0",
    "                  ",
    "                  ",
    "      bbbbbbbbbb  ",
    "     bb       bb  ",
    "    b b      b b  ",
    "   b  b     b  b  ",
    "  bbbbbbbbbb   b  ",
    "  b   b    b   b  ",
    "  b   b    b   b  ",
    "  b   b    b   b  ",
    "  b   b    b   b  ",
    "  b   bbbbbbbbbb  ",
    "  b  b     b  b   ",
    "  b b      b b    ",
    "  bb       bb     ",
    "  bbbbbbbbbb      ",
    "                  ",
    "                  "
};

// With a single painted colour, the blue edge as #A6A6A6 is all that marks the disabled state; the
// shape is the same.
const char* const k_wire_box_grey[] = {
    "18 18 2 1",
    "  c None",
    "b c #A6A6A6",
    "                  ",
    "                  ",
    "      bbbbbbbbbb  ",
    "     bb       bb  ",
    "    b b      b b  ",
    "   b  b     b  b  ",
    "  bbbbbbbbbb   b  ",
    "  b   b    b   b  ",
    "  b   b    b   b  ",
    "  b   b    b   b  ",
    "  b   b    b   b  ",
    "  b   bbbbbbbbbb  ",
    "  b  b     b  b   ",
    "  b b      b b    ",
    "  bb       bb     ",
    "  bbbbbbbbbb      ",
    "                  ",
    "                  "
};

// Serves twice: as a tool and as the tab icon for index 1, so a change here shows in both places.
// The bolt has no dark outline and relies on the yellow alone to stand out from the background.
const char* const k_bolt[] = {
    "18 18 2 1",
    "  c None",
    "y c #FFD800",
    "          yyy     ",
    "         yyy      ",
    "        yyyy      ",
    "        yyy       ",
    "       yyyy       ",
    "      yyyy        ",
    "     yyyyyyyyyy   ",
    "     yyyyyyyyy    ",
    "    yyyyyyyyy     ",
    "   yyyyyyyyy      ",
    "        yyy       ",
    "        yy        ",
    "       yyy        ",
    "       yy         ",
    "       y          ",
    "      y           ",
    "                  ",
    "                  "
};

// Yellow is bright, so its grey #E5E5E5 is a light one, and with no outline the disabled bolt is
// faint on a pale toolbar. The tab icon does not use this table.
const char* const k_bolt_grey[] = {
    "18 18 2 1",
    "  c None",
    "y c #E5E5E5",
    "          yyy     ",
    "         yyy      ",
    "        yyyy      ",
    "        yyy       ",
    "       yyyy       ",
    "      yyyy        ",
    "     yyyyyyyyyy   ",
    "     yyyyyyyyy    ",
    "    yyyyyyyyy     ",
    "   yyyyyyyyy      ",
    "        yyy       ",
    "        yy        ",
    "       yyy        ",
    "       yy         ",
    "       y          ",
    "      y           ",
    "                  ",
    "                  "
};

// The cross is painted white on the disc rather than cut out of it, so it stays white on a dark
// toolbar as well.
const char* const k_stop_disc[] = {
    "18 18 3 1",
    "  c None",
    "r c #D02020",
    "w c #FFFFFF",
    "                  ",
    "      rrrrrr      ",
    "    rrrrrrrrrr    ",
    "   rrrrrrrrrrrr   ",
    "  rrrwrrrrrrwrrr  ",
    "  rrrwwrrrrwwrrr  ",
    " rrrrrwwrrwwrrrrr ",
    " rrrrrrwwwwrrrrrr ",
    " rrrrrrrwwrrrrrrr ",
    " rrrrrrwwwwrrrrrr ",
    " rrrrrwwrrwwrrrrr ",
    " rrrrwwrrrrwwrrrr ",
    "  rrrwrrrrrrwrrr  ",
    "  rrrrrrrrrrrrrr  ",
    "   rrrrrrrrrrrr   ",
    "    rrrrrrrrrr    ",
    "      rrrrrr      ",
    "                  "
};

// Red #D02020 has L = 85 and becomes 128 + 42 = 170, #AAAAAA. The white cross keeps its colour and
// so stays readable on the paler disc.
const char* const k_stop_disc_grey[] = {
    "18 18 3 1",
    "  c None",
    "r c #AAAAAA",
    "w c #FFFFFF",
    "                  ",
    "      rrrrrr      ",
    "    rrrrrrrrrr    ",
    "   rrrrrrrrrrrr   ",
    "  rrrwrrrrrrwrrr  ",
    "  rrrwwrrrrwwrrr  ",
    " rrrrrwwrrwwrrrrr ",
    " rrrrrrwwwwrrrrrr ",
    " rrrrrrrwwrrrrrrr ",
    " rrrrrrwwwwrrrrrr ",
    " rrrrrwwrrwwrrrrr ",
    " rrrrwwrrrrwwrrrr ",
    "  rrrwrrrrrrwrrr  ",
    "  rrrrrrrrrrrrrr  ",
    "   rrrrrrrrrrrr   ",
    "    rrrrrrrrrr    ",
    "      rrrrrr      ",
    "                  "
};

// Also the tab icon for index 0. The pencil runs over the sheet's right edge and its tip breaks
// the bottom line, so sheet and pencil share rows and cannot be edited as separate layers.
const char* const k_pencil_sheet[] = {
    "18 18 5 1",
    "  c None",
    "g c #808080",
    "k c #000000",
    "w c #FFFFFF",
    "y c #FFD800",
    "                  ",
    "  kkkkkkkkkkk     ",
    "  kwwwwwwwwwk     ",
    "  kwwwwwwwwwk     ",
    "  kwgggggggwk     ",
    "  kwwwwwwwwwk     ",
    "  kwwwwwwwwwk     ",
    "  kwgggggggwk     ",
    "  kwwwwwwwwwk   y ",
    "  kwwwwwwwwwk  yy ",
    "  kwgggggggwk yyy ",
    "  kwwwwwwwwwkyyy  ",
    "  kwwwwwwwwwyyy   ",
    "  kwgggggggyyy    ",
    "  kwwwwwwwyyy     ",
    "  kwwwwwwyyyk     ",
    "  kkkkkkkyykk     ",
    "       k          "
};

// Text lines, outline and pencil end as three different greys, #BFBFBF, #808080 and #E5E5E5, so
// the parts can still be told apart without colour.
const char* const k_pencil_sheet_grey[] = {
    "18 18 5 1",
    "  c None",
    "g c #BFBFBF",
    "k c #808080",
    "w c #FFFFFF",
    "y c #E5E5E5",
    "                  ",
    "  kkkkkkkkkkk     ",
    "  kwwwwwwwwwk     ",
    "  kwwwwwwwwwk     ",
    "  kwgggggggwk     ",
    "  kwwwwwwwwwk     ",
    "  kwwwwwwwwwk     ",
    "  kwgggggggwk     ",
    "  kwwwwwwwwwk   y ",
    "  kwwwwwwwwwk  yy ",
    "  kwgggggggwk yyy ",
    "  kwwwwwwwwwkyyy  ",
    "  kwwwwwwwwwyyy   ",
    "  kwgggggggyyy    ",
    "  kwwwwwwwyyy     ",
    "  kwwwwwwyyyk     ",
    "  kkkkkkkyykk     ",
    "       k          "
};

// The red curve lies on a white screen, and the stand below it is the mid grey "g". The curve's
// pixels sit inside the rows of the screen, so moving one means swapping an "r" with a "w" in
// place to keep the row at 18 characters.
const char* const k_plot_screen[] = {
    "18 18 5 1",
    "  c None",
    "g c #808080",
    "k c #000000",
    "r c #D02020",
    "w c #FFFFFF",
    "                  ",
    " kkkkkkkkkkkkkkkk ",
    " kwwwwwwwwwwwwwwk ",
    " kwwwwwwwwwwwwrwk ",
    " kwwwwwwwwwwwrwwk ",
    " kwwwwwwwrwwrwwwk ",
    " kwwwwwwrwrrwwwwk ",
    " kwwwwwwrwwwwwwwk ",
    " kwwwrrwrwwwwwwwk ",
    " kwwrwwrwwwwwwwwk ",
    " kwwrwwwwwwwwwwwk ",
    " kwrwwwwwwwwwwwwk ",
    " kwwwwwwwwwwwwwwk ",
    " kkkkkkkkkkkkkkkk ",
    "      gggggg      ",
    "      gggggg      ",
    "      gggggg      ",
    "                  "
};

// The curve turns #AAAAAA, darker than the stand's #BFBFBF, and so remains visible against the
// white screen.
const char* const k_plot_screen_grey[] = {
    "18 18 5 1",
    "  c None",
    "g c #BFBFBF",
    "k c #808080",
    "r c #AAAAAA",
    "w c #FFFFFF",
    "                  ",
    " kkkkkkkkkkkkkkkk ",
    " kwwwwwwwwwwwwwwk ",
    " kwwwwwwwwwwwwrwk ",
    " kwwwwwwwwwwwrwwk ",
    " kwwwwwwwrwwrwwwk ",
    " kwwwwwwrwrrwwwwk ",
    " kwwwwwwrwwwwwwwk ",
    " kwwwrrwrwwwwwwwk ",
    " kwwrwwrwwwwwwwwk ",
    " kwwrwwwwwwwwwwwk ",
    " kwrwwwwwwwwwwwwk ",
    " kwwwwwwwwwwwwwwk ",
    " kkkkkkkkkkkkkkkk ",
    "      gggggg      ",
    "      gggggg      ",
    "      gggggg      ",
    "                  "
};

// The question mark is made of white pixels within the blue disc; the row of plain blue between
// its stem and its dot is what separates the two.
const char* const k_help_badge[] = {
    "18 18 3 1",
    "  c None",
    "b c #2050C0",
    "w c #FFFFFF",
    "                  ",
    "      bbbbbb      ",
    "    bbbbbbbbbb    ",
    "   bbbbbbbbbbbb   ",
    "  bbbbbwwwwbbbbb  ",
    "  bbbbwbbbbwbbbb  ",
    " bbbbbbbbbbwbbbbb ",
    " bbbbbbbbbwbbbbbb ",
    " bbbbbbbwwbbbbbbb ",
    " bbbbbbbwwbbbbbbb ",
    " bbbbbbbwwbbbbbbb ",
    " bbbbbbbbbbbbbbbb ",
    "  bbbbbbwwbbbbbb  ",
    "  bbbbbbwwbbbbbb  ",
    "   bbbbbbbbbbbb   ",
    "    bbbbbbbbbb    ",
    "      bbbbbb      ",
    "                  "
};

// Disc in #A6A6A6 with the mark left white, by the same rule as the other blue pictures.
const char* const k_help_badge_grey[] = {
    "18 18 3 1",
    "  c None",
    "b c #A6A6A6",
    "w c #FFFFFF",
    "                  ",
    "      bbbbbb      ",
    "    bbbbbbbbbb    ",
    "   bbbbbbbbbbbb   ",
    "  bbbbbwwwwbbbbb  ",
    "  bbbbwbbbbwbbbb  ",
    " bbbbbbbbbbwbbbbb ",
    " bbbbbbbbbwbbbbbb ",
    " bbbbbbbwwbbbbbbb ",
    " bbbbbbbwwbbbbbbb ",
    " bbbbbbbwwbbbbbbb ",
    " bbbbbbbbbbbbbbbb ",
    "  bbbbbbwwbbbbbb  ",
    "  bbbbbbwwbbbbbb  ",
    "   bbbbbbbbbbbb   ",
    "    bbbbbbbbbb    ",
    "      bbbbbb      ",
    "                  "
};

// Used for tabs only, as the icon for an index that has no case of its own. It has no grey
// partner, since tab icons are not drawn in a disabled state through tool_picture.
const char* const k_monitor[] = {
    "18 18 4 1",
    "  c None",
    "b c #2050C0",
    "g c #808080",
    "k c #000000",
    "                  ",
    " kkkkkkkkkkkkkkkk ",
    " kbbbbbbbbbbbbbbk ",
    " kbbbbbbbbbbbbbbk ",
    " kbbbbbbbbbbbbbbk ",
    " kbbbbbbbbbbbbbbk ",
    " kbbbbbbbbbbbbbbk ",
    " kbbbbbbbbbbbbbbk ",
    " kbbbbbbbbbbbbbbk ",
    " kbbbbbbbbbbbbbbk ",
    " kbbbbbbbbbbbbbbk ",
    " kbbbbbbbbbbbbbbk ",
    " kkkkkkkkkkkkkkkk ",
    "       gggg       ",
    "       gggg       ",
    "    gggggggggg    ",
    "    gggggggggg    ",
    "                  "
};

// The tab icon for index 2. It fills the same columns and rows as the new-script sheet but has no
// folded corner, which is the only thing that tells the two apart. It has no grey partner.
const char* const k_plain_sheet[] = {
    "18 18 3 1",
    "  c None",
    "k c #000000",
    "w c #FFFFFF",
    "                  ",
    "   kkkkkkkkkkkk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kwwwwwwwwwwk   ",
    "   kkkkkkkkkkkk   ",
    "                  "
};

// Larger than the tools: "32 32 3 1" means 3 colour lines and 32 rows of 32 characters, 36 strings
// in all. Each pixel is painted blue or yellow, so the icon is a full square with no transparent
// border, whatever the desktop behind it.
const char* const k_window_icon[] = {
    "32 32 3 1",
    "  c None",
    "b c #2050C0",
    "y c #FFD800",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbybbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbybybbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbybybbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbybbbybbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbybbbybbbbbbbbbbbbb",
    "bbbbbbbbbbbbbybbbbbybbbbbbbbbbbb",
    "bbbbbbbbbbbbbybbbbbybbbbbbbbbbbb",
    "bbbbbbbbbbbbybbbbbbbybbbbbbbbbbb",
    "bbbbbbbbbbbbybbbbbbbybbbbbbbbbbb",
    "bbbbbbbbbbbybbbbbbbbbybbbbbbbbbb",
    "bbbbbbbbbbbybbbbbbbbbybbbbbbbbbb",
    "bbbbbbbbbbyyyyyyyyyyyyybbbbbbbbb",
    "bbbbbbbbbbybbbbbbbbbbbybbbbbbbbb",
    "bbbbbbbbbybybbbbbbbbbybybbbbbbbb",
    "bbbbbbbbbybbybbbbbbbybbybbbbbbbb",
    "bbbbbbbbybbbybbbbbbbybbbybbbbbbb",
    "bbbbbbbbybbbybbbbbbbybbbybbbbbbb",
    "bbbbbbbybbbbbybbbbbybbbbbybbbbbb",
    "bbbbbbbybbbbbbybbbybbbbbbybbbbbb",
    "bbbbbbybbbbbbbybbbybbbbbbbybbbbb",
    "bbbbbbybbbbbbbybbbybbbbbbbybbbbb",
    "bbbbbybbbbbbbbbybybbbbbbbbbybbbb",
    "bbbbbybbbbbbbbbbybbbbbbbbbbybbbb",
    "bbbbyyyyyyyyyyyyyyyyyyyyyyyyybbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
};


}  // namespace
// clang-format on

const char* const* tool_picture(ToolPicture which, bool grey) {
  // There is no default case, so a compiler that checks switches over enums can point out a new
  // ToolPicture that has no picture yet. A new tool needs its coloured and its grey table
  // together, as each case chooses between the two. The result points at static data: it stays
  // valid for the whole run and must not be freed.
  switch (which) {
    case ToolPicture::NewScript:
      return grey ? k_new_script_grey : k_new_script;
    case ToolPicture::OpenFolder:
      return grey ? k_open_folder_grey : k_open_folder;
    case ToolPicture::Floppy:
      return grey ? k_floppy_grey : k_floppy;
    case ToolPicture::Printer:
      return grey ? k_printer_grey : k_printer;
    case ToolPicture::WireBox:
      return grey ? k_wire_box_grey : k_wire_box;
    case ToolPicture::Bolt:
      return grey ? k_bolt_grey : k_bolt;
    case ToolPicture::StopDisc:
      return grey ? k_stop_disc_grey : k_stop_disc;
    case ToolPicture::PencilSheet:
      return grey ? k_pencil_sheet_grey : k_pencil_sheet;
    case ToolPicture::PlotScreen:
      return grey ? k_plot_screen_grey : k_plot_screen;
    case ToolPicture::HelpBadge:
      return grey ? k_help_badge_grey : k_help_badge;
  }
  // Reached only with a value outside the listed cases, such as a number cast to ToolPicture. The
  // caller then still gets a valid picture instead of null, though the coloured one even when grey
  // was asked for.
  return k_new_script;
}

const char* const* tab_icon_picture(int index) {
  // The index is a plain int, so the cases must keep step with the numbers the callers use. The
  // pictures for 0 and 1 are the coloured tool tables, not copies.
  switch (index) {
    case 0:
      return k_pencil_sheet;
    case 1:
      return k_bolt;
    case 2:
      return k_plain_sheet;
    // Takes 3 as well as anything out of range: both 7 and -1 give the monitor, so the result is
    // never null.
    default:
      return k_monitor;
  }
}

// Gives out the table itself, which stays in this unnamed namespace; as with the other two
// functions, the pointer is to static data and needs no release.
const char* const* window_icon_picture() {
  return k_window_icon;
}
