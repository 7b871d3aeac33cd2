// PageList: the five display lists of one page (a plot's picture). The
// lists are published, merged and freed together, always on the main
// thread: a job thread builds the next picture in the load lists while the
// main thread replays the display lists.
//
// Lists: DataList (plot area), LabelList (beside it), HeaderList (above),
// FooterList (below) and GLBoxList (published and freed with the others,
// never written or exported). Graphics files hold the first four as ids
// 4p .. 4p+3.
#pragma once

#include <cstdio>

#include "drawing/draw_list.h"

class PageList {
 public:
  // Task codes of the main thread's task loop.
  static constexpr int kSwapTask = 43;
  static constexpr int kMergeTask = 44;
  static constexpr int kDestructTask = 45;

  // Five lists, each with the area (0, 0)-(1, 1).
  PageList();
  // Frees the lists on the main thread: at once there, otherwise through
  // the window services' page task 45, returning when it has run. The
  // owner then frees the PageList itself. Never throws.
  ~PageList();
  PageList(const PageList&) = delete;
  PageList& operator=(const PageList&) = delete;

  // Main thread only (task 45): frees and deletes each list present.
  void destruct();
  // Main thread only (task 43): DrawList::swap on each list present.
  void swap_lists();
  // Main thread only (task 44): DrawList::merge on each list present.
  void merge_lists();
  // The export areas of the four written lists; GLBoxList is not touched.
  void set_page_layout();
  // The four areas back to (0, 0)-(1, 1).
  void set_full_page();
  static void outline(PageList* pages, FILE* file, const char* name);

  // The list of selector 1..5 (DataList .. GLBoxList); null otherwise.
  DrawList* list(int selector) const;

  // Fields, in order; each owned.
  DrawList* DataList = nullptr;
  DrawList* LabelList = nullptr;
  DrawList* HeaderList = nullptr;
  DrawList* FooterList = nullptr;
  DrawList* GLBoxList = nullptr;
};
