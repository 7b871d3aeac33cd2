// Start-up pieces of the batch program: how a script name on the command
// line becomes a path, and the chain of job records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "base/bstring.h"
#include "base/tests/text_test_support.h"
#include "batch/kestrix.h"
#include "control/global_data.h"
#include "batch/page_item.h"

namespace {

void touch(const std::string& path) {
  if (FILE* f = fopen(path.c_str(), "w")) fclose(f);
}

}  // namespace

// resolve_script_path: the folder in front of a bare name, the default
// extensions, the file-named flag for other extensions, folders.
TEST(Kestrix, ScriptPathResolution) {
  ScratchDir scratch("batch_start");
  ASSERT_TRUE(scratch.made());
  std::string dir = scratch.path() + "/";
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

namespace {

struct ParamCase {
  const char* locale;
  std::vector<std::string> args;
  std::vector<std::string> texts, names;
  std::string script;
  uint8_t silent;
};

}  // namespace

// get_batch_params: the presets before the arguments, the overrides up to
// the first switch or text without '=', and each override through the wide
// form and back. Non-ASCII values survive the round trip where the locale
// holds them, and are kept as given where it does not.
TEST(Kestrix, ParameterOverrides) {
  const std::string saved = setlocale(LC_CTYPE, nullptr);
  const ParamCase cases[] = {
      {"C.UTF-8",
       {"-param", "k=1.5", "title=Wärme €", "-S", "model.pde"},
       {"k=1.5", "title=Wärme €"},
       {"k", "title"},
       "model.pde",
       1},
      {"C.UTF-8",
       {"-param", "Größe=2", "pair=a=b", "plain", "-param", "x=\xff"},
       {"Größe=2", "pair=a=b", "x=\xff"},
       {"Größe", "pair", "x"},
       "plain",
       0},
      {"C", {"model", "-param", "name=Zürich", "/x=1"}, {"name=Zürich"}, {"name"}, "/x=1", 0},
      {"C", {"-param", "-E", "m"}, {}, {}, "m", 0},
  };
  for (const ParamCase& c : cases) {
    SCOPED_TRACE(c.locale + std::string(" ") + c.args[1]);
    if (!setlocale(LC_CTYPE, c.locale)) GTEST_SKIP() << "no locale " << c.locale;
    std::vector<const char*> argv{"Kestrix8n"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    GlobalData g;
    BString script;
    get_batch_params(g, script, static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(g.param_texts.length(), static_cast<int>(c.texts.size()));
    ASSERT_EQ(g.param_names.length(), static_cast<int>(c.names.size()));
    for (size_t i = 0; i < c.texts.size(); ++i) {
      EXPECT_EQ(std::string(g.param_texts[static_cast<int>(i) + 1].c_str()), c.texts[i]);
      EXPECT_EQ(std::string(g.param_names[static_cast<int>(i) + 1].c_str()), c.names[i]);
    }
    EXPECT_EQ(std::string(script.c_str()), c.script);
    EXPECT_EQ(g.silent, c.silent);
    EXPECT_EQ(g.exit_when_done, 1);
    EXPECT_EQ(g.minimized, 1);
  }
  setlocale(LC_CTYPE, saved.c_str());
}
