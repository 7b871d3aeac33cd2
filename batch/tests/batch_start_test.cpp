// Start-up pieces of the batch program: how a script name on the command
// line becomes a path, and the chain of job records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "batch/kestrix.h"
#include "batch/page_item.h"

namespace {

std::string make_folder() {
  std::string base = testing::TempDir() + "batch_start_XXXXXX";
  char* made = mkdtemp(base.data());
  return std::string(made ? made : "/tmp") + "/";
}

void touch(const std::string& path) {
  if (FILE* f = fopen(path.c_str(), "w")) fclose(f);
}

}  // namespace

// resolve_script_path: the folder in front of a bare name, the default
// extensions, the file-named flag for other extensions, folders.
TEST(Kestrix, ScriptPathResolution) {
  std::string dir = make_folder();
  touch(dir + "heat.pde");
  touch(dir + "notes.txt");
  touch(dir + "part.dxf");
  touch(dir + "run.pg8");
  mkdir((dir + "folder.pde").c_str(), 0755);
  struct Case {
    std::string name;
    bool dxf, graphics;
    bool exists;
    std::string path;
    int named_after;
  } cases[] = {
      {"heat", false, false, true, dir + "heat.pde", 1},
      {"heat.pde", false, false, true, dir + "heat.pde", 1},
      {"HEAT.PDE", false, false, false, dir + "HEAT.PDE", 1},
      {"notes.txt", false, false, true, dir + "notes.txt", 0},
      {"missing", false, false, false, dir + "missing.pde", 1},
      {"part", true, false, true, dir + "part.dxf", 1},
      {"part.dxf", true, false, true, dir + "part.dxf", 0},
      {"run", false, true, true, dir + "run.pg8", 1},
      {"run.pg8", false, true, true, dir + "run.pg8", 0},
      {"run.pg7", false, true, false, dir + "run.pg7", 1},
      {dir + "heat", false, false, true, dir + "heat.pde", 1},
      {"folder", false, false, false, dir + "folder.pde", 1},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    uint8_t named = 1;
    EXPECT_EQ(resolve_script_path(name, dir, c.dxf, c.graphics, named), c.exists) << c.name;
    EXPECT_EQ(name, c.path) << c.name;
    EXPECT_EQ(named, c.named_after) << c.name;
  }
  // No name at all: only the folder, which is no script.
  std::string none;
  uint8_t named = 0;
  EXPECT_FALSE(resolve_script_path(none, dir, false, false, named));
  EXPECT_EQ(none, dir);
}

// PageItem: appended at the end of the chain, split at '/', unlinked from
// any place.
TEST(PageItem, Chain) {
  ASSERT_EQ(first_page_item(), nullptr);
  auto* a = new PageItem("/data/run:1/model.pde");
  auto* b = new PageItem("second");
  auto* c = new PageItem("/x/third.v2.pde");
  EXPECT_EQ(first_page_item(), a);
  EXPECT_EQ(a->directory.c_str(), std::string("/data/run:1/"));
  EXPECT_EQ(a->name.c_str(), std::string("model"));
  EXPECT_EQ(a->extension.c_str(), std::string(".pde"));
  EXPECT_EQ(b->directory.c_str(), std::string(""));
  EXPECT_EQ(b->extension.c_str(), std::string(""));
  EXPECT_EQ(c->name.c_str(), std::string("third.v2"));
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(c->prior, b);

  delete b;
  EXPECT_EQ(a->next, c);
  EXPECT_EQ(c->prior, a);
  delete a;
  EXPECT_EQ(first_page_item(), c);
  EXPECT_EQ(c->prior, nullptr);

  // A broken link is reported and leaves the chain as it was.
  auto* d = new PageItem("d");
  auto* stray = new PageItem("stray");
  d->next = nullptr;  // stray still names d as its prior
  EXPECT_EQ(stray->remove(), nullptr);
  EXPECT_EQ(stray->prior, d);
  EXPECT_EQ(c->next, d);
  d->next = stray;
  delete stray;
  delete d;
  delete c;
  EXPECT_EQ(first_page_item(), nullptr);
}
