// Display lists from arbitrary words (little-endian, four bytes each) as the
// data list of a page: the text dump, then the EPS and SVG replays. The dump
// ends and prints no more words than the list holds; a replay either
// completes or stops with a category-1 error ("Bad Drawlist", an operation
// the format cannot express); no coordinate reaches an integer conversion
// out of range (UndefinedBehaviorSanitizer in the fuzz build).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/bstring.h"
#include "base/log.h"
#include "base/rt_exception.h"
#include "drawing/draw_list.h"
#include "drawing/page_list.h"
#include "drawing/wplay_list.h"

namespace {

// Never freed: the exit handler that removes the folder runs after the
// static destructors.
const std::string* g_scratch = nullptr;

void remove_scratch() {
  std::error_code ec;
  if (g_scratch) std::filesystem::remove_all(*g_scratch, ec);
}

const std::string& scratch() {
  if (g_scratch) return *g_scratch;
  char pattern[] = "/tmp/kx_draw_fuzz_XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) std::abort();
  g_scratch = new std::string(std::string(made) + "/");
  std::atexit(remove_scratch);
  return *g_scratch;
}

// The dump's size: the outline, then at most one line per word, each word
// printed in at most nine characters, each name in at most 40.
void check_dump(DrawList& list, int64_t words) {
  FILE* f = std::tmpfile();
  if (f == nullptr) return;
  DrawList::write(&list, f, "fuzz");
  const long size = std::ftell(f);
  std::fclose(f);
  if (size > 4096 + 64 * words) std::abort();
}

void replay(PageList& pages, bool eps) {
  const BString name((scratch() + "page").c_str());
  try {
    WPlayList player(400, 300, 1);
    if (eps)
      player.export_eps(name, &pages);
    else
      player.export_svg(name, &pages);
  } catch (const RTException& e) {
    if (e.category() != RTException::stop_exec) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    set_log_file(nullptr, false);
    return true;
  }();
  (void)ready;
  PageList pages;
  DrawList& list = *pages.DataList;
  int64_t words = 0;
  for (size_t i = 0; i + 4 <= size; i += 4, ++words) {
    uint32_t w;
    std::memcpy(&w, data + i, 4);
    list.put_word(w);
  }
  pages.swap_lists();
  check_dump(list, words);
  pages.set_page_layout();
  replay(pages, true);
  replay(pages, false);
  pages.set_full_page();
  return 0;
}
