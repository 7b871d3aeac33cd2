// Page lists: five lists published, merged and freed together on the main
// thread; a job thread's request is served by the main thread before it
// returns; the export layout and its reset.
#include "drawing/page_list.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/thread_context.h"
#include "drawing/tests/drawing_test_support.h"

namespace {

void fill_all(PageList& p) {
  for (int i = 1; i <= 5; ++i) p.list(i)->put_word(DLunclip + 0 * i);
}

TEST(PageList, SwapAndMergeAllFiveLists) {
  PageList p;
  p.swap_lists();
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(DrawList::is_empty(p.list(i)));
  fill_all(p);
  p.swap_lists();
  fill_all(p);
  p.merge_lists();
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(display_words(*p.list(i)).size(), 2u) << i;
    EXPECT_EQ(p.list(i)->load_blocks(), 0);
  }
  EXPECT_EQ(p.list(0), nullptr);
  EXPECT_EQ(p.list(6), nullptr);
}

TEST(PageList, ExportLayoutAndFullPage) {
  PageList p;
  p.GLBoxList->set_area(0.5f, 0.5f, 0.6f, 0.6f);
  p.set_page_layout();
  EXPECT_EQ(p.DataList->area_x0, 0.02f);
  EXPECT_EQ(p.DataList->area_y1, 0.94f);
  EXPECT_EQ(p.LabelList->area_x0, 0.66f);
  EXPECT_EQ(p.HeaderList->area_y0, 0.94f);
  EXPECT_EQ(p.FooterList->area_y1, 0.09f);
  p.set_full_page();
  for (int i = 1; i <= 4; ++i) {
    DrawList* l = p.list(i);
    EXPECT_EQ(l->area_x0, 0.0f);
    EXPECT_EQ(l->area_y0, 0.0f);
    EXPECT_EQ(l->area_x1, 1.0f);
    EXPECT_EQ(l->area_y1, 1.0f);
  }
  EXPECT_EQ(p.GLBoxList->area_x0, 0.5f);
}

TEST(PageList, DestructionFromAJobThreadRunsOnTheMainThread) {
  ServicesScope scope;
  PageList* p = new PageList;
  fill_all(*p);
  p->swap_lists();
  std::thread::id freed_on;
  std::thread job([&] {
    delete p;  // returns only after the main thread has freed the lists
    freed_on = std::this_thread::get_id();
  });
  scope.services.serve(1);
  job.join();
  ASSERT_EQ(scope.services.calls.size(), 1u);
  EXPECT_EQ(scope.services.calls[0], "page_task 45 PageList::destruct");

  // On the main thread no task is handed over.
  PageList* q = new PageList;
  delete q;
  EXPECT_EQ(scope.services.calls.size(), 1u);
}

TEST(PageList, DestructionWithoutServicesStillFreesTheLists) {
  // No implementation registered: the failed hand-over is reported and the
  // lists are freed where the owner is. Each list's blocks are charged to
  // the making thread's byte count, which the freeing brings back.
  int64_t before = 0, filled = 0, after = 0;
  std::thread job([&] {
    ThreadContext* context = current_thread_context(-1);
    before = context->allocated_bytes;
    auto* p = new PageList;
    fill_all(*p);
    filled = context->allocated_bytes;
    delete p;
    after = context->allocated_bytes;
  });
  job.join();
  EXPECT_EQ(filled - before, 5 * DrawBlock::kAccountedBytes) << "one block in each list";
  EXPECT_EQ(after, before) << "every block freed";
}

TEST(PageList, OutlineNamesEachList) {
  PageList p;
  std::string path = temp_path("page_outline.txt");
  FILE* f = std::fopen(path.c_str(), "w");
  PageList::outline(&p, f, "pane");
  std::fclose(f);
  std::string text = read_text(path);
  EXPECT_EQ(text.rfind("pane PageList Outline ", 0), 0u);
  for (const char* n : {"DataList", "LabelList", "HeaderList", "FooterList", "GLBoxList"})
    EXPECT_NE(text.find(std::string("DrawList::outline ") + n), std::string::npos) << n;
}

}  // namespace
