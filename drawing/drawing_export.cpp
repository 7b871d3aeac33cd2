// Exporting a drawing's page as an EPS or SVG picture.
#include "base/bstring.h"
#include "drawing/drawing.h"
#include "drawing/wplay_list.h"

void Drawing::export_vector(const BString& file, int type, int width, int pen_width) {
  if (pages == nullptr) return;
  // The export layout is for this export only: whatever ends it (an
  // operation the format cannot express, a failing file), the full-page
  // areas are back before the screen replays the lists again.
  struct FullPageOnExit {
    PageList* pages;
    ~FullPageOnExit() { pages->set_full_page(); }
  } restore{pages};
  pages->set_page_layout();
  if (type != 2 && type != 3) return;
  if (width < 1) width = 1;
  WPlayList player(width, (3 * width) / 4, pen_width);
  if (type == 2)
    player.export_eps(file, pages);
  else
    player.export_svg(file, pages);
}
