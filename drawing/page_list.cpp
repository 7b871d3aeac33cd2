/*
 * Creates, publishes and frees the display lists of a page as one unit. Most operations walk the
 * selectors of list() and pass over null entries, so they remain valid after destruct has emptied
 * the fields. The destructor hands the freeing to the main thread when it runs elsewhere, then
 * calls destruct itself for anything left over.
 */
#include "drawing/page_list.h"

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/window_services.h"

PageList::PageList()
    : DataList(new DrawList),
      LabelList(new DrawList),
      HeaderList(new DrawList),
      FooterList(new DrawList),
      GLBoxList(new DrawList) {}

PageList::~PageList() {
  if (is_current_thread(kGuiThreadSlot)) {
    destruct();
    return;
  }
  try {
    window_services().drawing_page_task(kDestructTask, this, "PageList::destruct");
  } catch (const RTException& e) {
    e.report(log_file(), "PageList::~PageList");
  }
  // Whatever the main thread did not free (the task could not run) is freed
  // here, so the lists are never leaked.
  destruct();
}

void PageList::destruct() {
  // The addresses of the fields are collected, not their values, so that each field can be set to
  // null after its delete. This makes a second call harmless, which the destructor relies on.
  DrawList** lists[5] = {&DataList, &LabelList, &HeaderList, &FooterList, &GLBoxList};
  for (DrawList** l : lists) {
    if (*l == nullptr) continue;
    (*l)->free_display();
    (*l)->free_load();
    delete *l;
    *l = nullptr;
  }
}

void PageList::swap_lists() {
  for (int i = 1; i <= 5; ++i)
    if (DrawList* l = list(i)) l->swap();
}

void PageList::merge_lists() {
  for (int i = 1; i <= 5; ++i)
    if (DrawList* l = list(i)) l->merge();
}

void PageList::set_page_layout() {
  // The four areas meet without overlap: data and labels join at x = 0.66, the footer ends at y =
  // 0.09 and the header starts at 0.94.
  if (DataList) DataList->set_area(0.02f, 0.09f, 0.66f, 0.94f);
  if (LabelList) LabelList->set_area(0.66f, 0.09f, 1, 0.94f);
  if (HeaderList) HeaderList->set_area(0, 0.94f, 1, 1);
  if (FooterList) FooterList->set_area(0, 0, 1, 0.09f);
}

void PageList::set_full_page() {
  // Stops at 4 because set_page_layout leaves the area of GLBoxList alone.
  for (int i = 1; i <= 4; ++i)
    if (DrawList* l = list(i)) l->set_area(0, 0, 1, 1);
}

DrawList* PageList::list(int selector) const {
  switch (selector) {
    case 1:
      return DataList;
    case 2:
      return LabelList;
    case 3:
      return HeaderList;
    case 4:
      return FooterList;
    case 5:
      return GLBoxList;
    default:
      return nullptr;
  }
}

void PageList::outline(PageList* pages, FILE* file, const char* name) {
  std::fprintf(file, "%s PageList Outline %p\n", name ? name : "", static_cast<void*>(pages));
  // The heading is printed for a null page too, so the dump shows that it was asked for.
  if (pages == nullptr) return;
  static constexpr const char* kNames[5] = {"DataList", "LabelList", "HeaderList", "FooterList",
                                            "GLBoxList"};
  for (int i = 1; i <= 5; ++i)
    if (DrawList* l = pages->list(i)) DrawList::outline(l, file, kNames[i - 1]);
}
