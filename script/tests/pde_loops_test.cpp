// REPEAT loops, BATCH lists, IMPORT and ASK USER through real scripts parsed
// by a real job thread: what the unrolled loops and the checked lists leave
// in the job, and the script errors with their places. Also the REPEAT
// stack's growth.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "base/text_loc.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/task_list.h"
#include "control/tests/job_test_support.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "equations/formulas.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "script/pde_loop_actions.h"
#include "script/pde_parser.h"
#include "script/pde_parser_data.h"
#include "script/repeat_stack.h"
#include "solvers/variable_list.h"

namespace {

// What one parse left behind.
struct Parsed {
  bool done = false;
  bool raised = false;
  int category = 0;
  std::string message;
  int line = 0;
  int column = 0;
  std::vector<std::string> members;
  int delay = 0;
  int batch_list = 0;
  int repeat_depth = 0;
  int boundaries_seen = -1;
  int obj_imported = -1;
  int automesh = -1;
  // The optimisation record as the parse left it.
  int optimize = 0;
  int maximise = 0;
  int stages = 0;
  int objective_op = -1;
  int objective_leaf_op = -1;
  std::vector<int> parameter_ids;
  std::vector<double> start_values, scales, lower_bounds, upper_bounds, definitions;
  std::vector<int> bounded;
  std::vector<int> undefined_parameters;
};

// The answer of the number dialog (task 48) and what it was asked.
struct AskRecord {
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static bool& answers() {
    static bool a = false;
    return a;
  }
  static double& answer() {
    static double v = 0;
    return v;
  }
  static std::vector<std::string>& asked() {
    static std::vector<std::string> v;
    return v;
  }
  static void task(TaskRecord& t) {
    std::lock_guard<std::mutex> g(lock());
    double* value = static_cast<double*>(t.object1);
    char line[200];
    std::snprintf(line, sizeof line, "%s|%s|%g", static_cast<const char*>(t.object2),
                  static_cast<const char*>(t.data), *value);
    asked().push_back(line);
    if (answers()) *value = answer();
  }
};

class ScriptJobTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    register_script_parts();
    register_expression_parts();
    register_evaluation_parts();
    register_equation_records();
    register_variable_records();
    task_list().set_task_handler(kTaskGetDouble, AskRecord::task);
    AskRecord::answers() = false;
    AskRecord::asked().clear();
    stages.parse = [this](PDEData& p) { return parse(p); };
  }
  void TearDown() override {
    set_obj_reader(nullptr);
    JobTest::TearDown();
  }

  // The job's parse stage: the real parser over the job's script. Scripts
  // whose names start with "m" are plain members and are not read.
  int parse(PDEData& p) {
    std::string name = p.problem_name.c_str();
    if (!name.empty() && name[0] == 'm') return PDEDone;
    Parsed out;
    if (p.scopes.depth() == 0) p.scopes.nest();
    if (before_parse) before_parse(*p.job);
    {
      PDEParserData data(p.handle);
      PDEParser parser(&data);
      data.boundaries_seen = 1;
      if (!data.initialize(p.job->script_path, nullptr)) {
        out.raised = true;
        out.message = "cannot open";
      } else {
        data.eof_check = 1;
        try {
          parser.parse();
        } catch (const RTException& e) {
          out.raised = true;
          out.category = e.category();
          out.message = e.message() ? e.message() : "";
          if (const TextLoc* loc = e.location()) {
            out.line = loc->start_line;
            out.column = loc->start_column;
          }
        }
      }
      out.repeat_depth = repeat_stack(&p).depth();
      out.boundaries_seen = data.boundaries_seen;
      out.obj_imported = p.obj_imported;
      out.automesh = p.automesh;
      const OptimizerRecord& o = p.job->optimizer;
      out.optimize = p.job->optimize;
      out.maximise = o.maximise;
      out.stages = p.stages;
      if (o.objective) {
        out.objective_op = o.objective->op;
        if (o.objective->nleaf > 0 && o.objective->leaf(1))
          out.objective_leaf_op = o.objective->leaf(1)->op;
      }
      for (int i = 1; i <= o.parameter_ids.size(); ++i) {
        out.parameter_ids.push_back(o.parameter_ids[i]);
        Tree* d = p.formulas->parameters->get_definition(o.parameter_ids[i], 0, 0);
        out.definitions.push_back(d && d->op == TreeOp::realval ? d->val : -1);
      }
      for (int i = 1; i <= o.start_values.size(); ++i)
        out.start_values.push_back(o.start_values[i]);
      for (int i = 1; i <= o.scales.size(); ++i) out.scales.push_back(o.scales[i]);
      for (int i = 1; i <= o.lower_bounds.size(); ++i)
        out.lower_bounds.push_back(o.lower_bounds[i]);
      for (int i = 1; i <= o.upper_bounds.size(); ++i)
        out.upper_bounds.push_back(o.upper_bounds[i]);
      for (int i = 1; i <= o.bounded.size(); ++i) out.bounded.push_back(o.bounded[i]);
      for (int i = 1; i <= p.undefined_parameters.size(); ++i)
        out.undefined_parameters.push_back(p.undefined_parameters[i]);
    }
    PDEThread* job = p.job;
    for (int i = 1; i <= job->batch_members.length(); ++i)
      out.members.push_back(relative(job->batch_members[i].c_str()));
    out.delay = job->batch_delay;
    out.batch_list = job->batch_list;
    out.done = true;
    int next = run_members && job->batch_list && !out.raised ? PDEBatchrun : PDEDone;
    if (!run_members) job->batch_list = 0;
    std::lock_guard<std::mutex> g(results_lock);
    results[name] = out;
    return next;
  }

  // A path inside the test folder without the folder.
  std::string relative(const std::string& path) {
    return path.compare(0, folder_.size(), folder_) == 0 ? path.substr(folder_.size()) : path;
  }

  void write(const std::string& name, const std::string& text) {
    std::filesystem::path path = folder_ + name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // Writes name.pde and runs it as a job to its end.
  Parsed run_script(const std::string& name, const std::string& text) {
    write(name + ".pde", text);
    PDEThread* job = start_job(name.c_str());
    if (!job) return Parsed();
    int idles = services.count("activetab 0");
    int lists = services.count("askok 1 [Kestrix] Batch Done.");
    run(job);
    if (run_members)
      EXPECT_TRUE(pump_until([&] {
        return services.count("askok 1 [Kestrix] Batch Done.") > lists;
      })) << name;
    else
      EXPECT_TRUE(pump_to_idle(idles + 1)) << name;
    EXPECT_TRUE(close_idle(job));
    std::lock_guard<std::mutex> g(results_lock);
    return results[name];
  }

  bool run_members = false;
  std::function<void(PDEThread&)> before_parse;
  std::mutex results_lock;
  std::map<std::string, Parsed> results;
};

using Members = std::vector<std::string>;

// Each name is tried in the script folder, then as written, always with the
// script extension; a missing one is shown in the pause box and left out.
TEST_F(ScriptJobTest, BatchListChecksItsFiles) {
  write("a.pde", "");
  write("sub/b.pde", "");
  std::string elsewhere = std::filesystem::temp_directory_path() / "kx_batch_elsewhere.pde";
  std::ofstream(elsewhere) << "";
  Parsed r = run_script("list", "BATCH 'a', 'sub\\b.txt'; 'gone'\n  '" + elsewhere + "'\nEND\n");
  std::filesystem::remove(elsewhere);
  EXPECT_FALSE(r.raised) << r.message;
  EXPECT_EQ(r.members, (Members{"a.pde", "sub/b.pde", elsewhere}));
  EXPECT_EQ(r.batch_list, 1);
  EXPECT_EQ(r.delay, 1);
  EXPECT_TRUE(services.has("pause_quit [list] Missing File:\ngone.pde"));
  // The status pad: the caption, the line that shows each name, then both go.
  EXPECT_TRUE(services.has("report 0 Check File: "));
  EXPECT_TRUE(services.has("report 2 (kept) sub/b.pde"));
  EXPECT_TRUE(services.has("clear_report 1"));
}

TEST_F(ScriptJobTest, BatchListWithOnlyAMissingFile) {
  Parsed r = run_script("list", "BATCH 'gone' DELAY = 0\n");
  EXPECT_FALSE(r.raised) << r.message;
  EXPECT_TRUE(r.members.empty());
  EXPECT_EQ(r.delay, 1);
  EXPECT_TRUE(services.has("pause_quit [list] Missing File:\ngone.pde"));
}

// "Edit" in the pause box stops the parse (back to the editor).
TEST_F(ScriptJobTest, EditInTheMissingFileBoxStopsTheParse) {
  services.edit_on_pause = true;
  Parsed r = run_script("list", "BATCH 'gone', 'more'\nEND\n");
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.category, RTException::stop_quit);
  EXPECT_TRUE(r.members.empty());
}

// The loops of a BATCH list unroll into its members.
TEST_F(ScriptJobTest, RepeatUnrollsTheList) {
  write("a.pde", "");
  struct Case {
    const char* body;
    size_t members;
  } cases[] = {
      {"REPEAT i = 1 TO 3 'a' ENDREPEAT", 3},
      {"REPEAT i = 1 TO 2 BY 0.5 'a' ENDREPEAT", 3},
      {"REPEAT i = 5 TO 1 'a' ENDREPEAT", 1},  // the body is read once
      {"REPEAT x = 0 BY 0.1 TO 1 'a' ENDREPEAT", 11},
      {"REPEAT i = 1 TO 2\n  REPEAT j = 1 TO 3 'a' ENDREPEAT\n  'a'\nENDREPEAT", 8},
      // The name is free again after its loop.
      {"REPEAT i = 1 TO 2 'a' ENDREPEAT REPEAT i = 1 TO 2 'a' ENDREPEAT", 4},
      // A body that includes a file reads it again in every pass.
      {"REPEAT i = 1 TO 3\n#include 'names.inc'\nENDREPEAT", 6},
      // ENDREPEAT in an included file: the rest of that file is read, then
      // the body again; the text after the include follows the last pass.
      {"REPEAT i = 1 TO 3\n#include 'tail.inc'\n'a'", 4},
  };
  write("names.inc", "'a'\n  'a'\n");
  write("tail.inc", "'a' ENDREPEAT\n");
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "list" + std::to_string(n++);
    Parsed r = run_script(name, std::string("BATCH\n") + c.body + "\nEND\n");
    EXPECT_FALSE(r.raised) << c.body << ": " << r.message;
    EXPECT_EQ(r.members.size(), c.members) << c.body;
    EXPECT_EQ(r.repeat_depth, 0) << c.body;
  }
}

// Script errors of REPEAT and BATCH: message, line and column.
TEST_F(ScriptJobTest, ScriptErrors) {
  write("a.pde", "");
  write("open.inc", "REPEAT i = 1 TO 2 'a'\n");
  struct Case {
    const char* text;
    const char* message;
    int line;
    int column;
  } cases[] = {
      {"BATCH\nREPEAT i = 0 BY 0 TO 1 'a' ENDREPEAT\nEND", "Loop Increment is ZERO", 2, 17},
      {"BATCH 'a'\n ENDREPEAT\nEND", "ENDREPEAT has no matching REPEAT", 2, 2},
      {"BATCH\nREPEAT i = 1 TO 2\n REPEAT i = 1 TO 2 'a' ENDREPEAT\nENDREPEAT",
       "Name has already been defined", 3, 9},
      {"BATCH\nREPEAT i = 1 TO 2\n 'a'\nEND", "Unclosed REPEAT loop", 2, 17},
      {"BATCH a\nEND", "Batch file name must be a string", 1, 7},
      // The loop's text is gone once its include file has ended.
      {"BATCH\n#include 'open.inc'\nENDREPEAT\nEND",
       "ENDREPEAT is outside the include file of its REPEAT", 3, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "bad" + std::to_string(n++);
    Parsed r = run_script(name, c.text);
    EXPECT_TRUE(r.raised) << c.text;
    EXPECT_EQ(r.category, RTException::stop_parse) << c.text;
    EXPECT_EQ(r.message, c.message) << c.text;
    EXPECT_EQ(r.line, c.line) << c.text;
    EXPECT_EQ(r.column, c.column) << c.text;
  }
}

// A list naming itself is refused at the name; so is one that comes back
// to itself through its member lists, when that member list is read.
TEST_F(ScriptJobTest, BatchListThatRunsItselfIsRefused) {
  Parsed self = run_script("self", "BATCH 'a'\n 'self'\nEND\n");
  EXPECT_EQ(self.message, "Recursive BATCH File\n" + folder_ + "self.pde");
  EXPECT_EQ(self.line, 2);
  EXPECT_EQ(self.column, 2);

  run_members = true;
  global_data().parse_only = 1;  // no delay between members
  write("lb.pde", "BATCH 'mx' 'la'\nEND\n");
  write("mx.pde", "");
  Parsed outer = run_script("la", "BATCH 'lb'\nEND\n");
  global_data().parse_only = 0;
  EXPECT_FALSE(outer.raised) << outer.message;
  std::lock_guard<std::mutex> g(results_lock);
  const Parsed& inner = results["lb"];
  EXPECT_TRUE(inner.done);
  EXPECT_EQ(inner.message, "Recursive BATCH File\n" + folder_ + "la.pde");
  EXPECT_EQ(inner.line, 1);
  EXPECT_EQ(inner.column, 12);
  EXPECT_EQ(inner.members, (Members{"mx.pde"}));
}

// A member that is itself a list runs its own members.
TEST_F(ScriptJobTest, ListOfListsRunsEveryMember) {
  run_members = true;
  global_data().parse_only = 1;
  write("inner.pde", "BATCH 'mb'\nEND\n");
  write("ma.pde", "");
  write("mb.pde", "");
  Parsed outer = run_script("outer", "BATCH 'ma' 'inner'\nEND\n");
  global_data().parse_only = 0;
  EXPECT_FALSE(outer.raised) << outer.message;
  std::lock_guard<std::mutex> g(results_lock);
  EXPECT_EQ(results["inner"].members, (Members{"mb.pde"}));
}

// A list is read inside at most kMaxBatchNesting lists: the jobs it would
// run inside are stood in for by idle jobs linked as its parents.
TEST_F(ScriptJobTest, BatchNestingIsLimited) {
  write("mx.pde", "");
  for (int outer : {kMaxBatchNesting - 1, kMaxBatchNesting}) {
    std::vector<PDEThread*> chain;
    for (int i = 0; i < outer; ++i) {
      chain.push_back(start_job(("p" + std::to_string(i)).c_str()));
      ASSERT_NE(chain.back(), nullptr);
      if (i > 0) chain[i]->parent = chain[i - 1];
    }
    std::string name = "l" + std::to_string(outer);
    write(name + ".pde", "BATCH 'mx'\nEND\n");
    PDEThread* job = start_job(name.c_str());
    ASSERT_NE(job, nullptr);
    job->parent = chain.back();
    int idles = services.count("activetab 0");
    run(job);
    EXPECT_TRUE(pump_to_idle(idles + 1));
    job->parent = nullptr;
    EXPECT_TRUE(close_idle(job));
    for (PDEThread* j : chain) j->parent = nullptr;
    for (PDEThread* j : chain) EXPECT_TRUE(close_idle(j));
    std::lock_guard<std::mutex> g(results_lock);
    const Parsed& r = results[name];
    if (outer < kMaxBatchNesting) {
      EXPECT_FALSE(r.raised) << r.message;
      EXPECT_EQ(r.members, (Members{"mx.pde"}));
    } else {
      EXPECT_EQ(r.message, "BATCH Lists Nested Too Deeply\n" + folder_ + name + ".pde");
      EXPECT_EQ(r.line, 1);
      EXPECT_EQ(r.column, 1);
    }
  }
}

// IMPORT OBJ goes through the registered reader: the name first, then the
// job's folder and the name; without a reader the script cannot run.
TEST_F(ScriptJobTest, ImportObj) {
  static std::vector<std::string> tried;
  tried.clear();
  Parsed none = run_script("obj0", "BOUNDARIES IMPORT OBJ 'part.obj'\nEND\n");
  EXPECT_EQ(none.message, "BOUNDARIES IMPORT OBJ is not available in this build");
  EXPECT_EQ(none.line, 1);
  EXPECT_EQ(none.column, 1);

  set_obj_reader([](PDEData*, const BString& path, const TextLoc&) {
    tried.push_back(path.c_str());
    return std::filesystem::exists(path.c_str());
  });
  write("part.obj", "v 0 0 0\n");
  Parsed found = run_script("obj1", "BOUNDARIES IMPORT OBJ 'part.obj'\nEND\n");
  EXPECT_EQ(tried, (Members{"part.obj", folder_ + "part.obj"}));
  EXPECT_EQ(found.obj_imported, 1);
  EXPECT_EQ(found.boundaries_seen, 1);
  EXPECT_EQ(found.automesh, 0);
  EXPECT_FALSE(services.has_prefix("askok 2 [Read Error]"));

  tried.clear();
  Parsed failed = run_script("obj2", "BOUNDARIES IMPORT OBJ 'none.obj'\nEND\n");
  EXPECT_EQ(tried.size(), 2u);
  EXPECT_EQ(failed.obj_imported, 0);
  EXPECT_EQ(failed.boundaries_seen, 0);
  EXPECT_TRUE(services.has("askok 2 [Read Error] Error reading OBJ file : none.obj"));

  run_script("objf", "BOUNDARIES IMPORT FILE 'part.dxf'\nEND\n");
  EXPECT_TRUE(services.has("askok 1 [(product)] ImportFile not implemented"));
}

// The loop name stands for the value of each pass, here in the names of
// the members ("$" formats it).
TEST_F(ScriptJobTest, LoopValuesNameTheMembers) {
  for (const char* m : {"m1", "m2", "m3", "m4"}) write(std::string(m) + ".pde", "");
  Parsed down = run_script("down", "BATCH\nREPEAT i = 3 BY -1 TO 1 'm' + $i ENDREPEAT\nEND\n");
  EXPECT_FALSE(down.raised) << down.message;
  EXPECT_EQ(down.members, (Members{"m3.pde", "m2.pde", "m1.pde"}));
  Parsed half = run_script("half", "BATCH\nREPEAT i = 1 TO 2 BY 0.5 'm' + $(2*i) ENDREPEAT\nEND\n");
  EXPECT_EQ(half.members, (Members{"m2.pde", "m3.pde", "m4.pde"}));
  // A SUM folds to its value where a number is needed.
  Parsed sum = run_script("sum", "BATCH 'm1' DELAY = SUM(k, 1, 3, k)\nEND\n");
  EXPECT_FALSE(sum.raised) << sum.message;
  EXPECT_EQ(sum.delay, 6);
}

// ASK USER asks the main thread through task 48 with the default as the
// first answer; the batch program's answer keeps the default.
TEST_F(ScriptJobTest, AskUser) {
  write("m1.pde", "");
  AskRecord::answers() = true;
  AskRecord::answer() = 5;
  Parsed asked = run_script("ask", "BATCH 'm1' DELAY = ASK USER('Seconds between runs', 2)\nEND\n");
  EXPECT_FALSE(asked.raised) << asked.message;
  EXPECT_EQ(asked.delay, 5);
  Parsed zero = run_script("ask0", "BATCH 'm1' DELAY = ASK USER('Seconds')\nEND\n");
  EXPECT_EQ(zero.delay, 5);
  EXPECT_EQ(AskRecord::asked(), (Members{"Enter a numeric value|Seconds between runs|2",
                                         "Enter a numeric value|Seconds|0"}));

  task_list().set_task_handler(kTaskGetDouble, askuser_batch_answer);
  Parsed batch = run_script("ask1", "BATCH 'm1' DELAY = ASK USER('Seconds', 3)\nEND\n");
  EXPECT_EQ(batch.delay, 3);
  Parsed none = run_script("ask2", "BATCH 'm1' DELAY = ASK USER('Seconds')\nEND\n");
  EXPECT_EQ(none.delay, 1);  // 0 is no delay: 1
}

// MINIMIZE and MAXIMIZE: the objective, the parameters with their values
// and bounds, and the stage count that lets the optimiser repeat the run.
TEST_F(ScriptJobTest, OptimisationRecord) {
  Parsed lo = run_script("lowest",
                         "DEFINITIONS\n  w\n  c = 2\n"
                         "MINIMIZE c*w VERSUS w(1, 2), v(3, 4, 0, 5)\nEND\n");
  EXPECT_FALSE(lo.raised) << lo.message;
  EXPECT_EQ(lo.optimize, 1);
  EXPECT_EQ(lo.maximise, 0);
  EXPECT_EQ(lo.stages, 268435455);
  EXPECT_NE(lo.objective_op, TreeOp::negateop);
  ASSERT_EQ(lo.parameter_ids.size(), 2u);
  EXPECT_EQ(lo.start_values, (std::vector<double>{1, 3}));
  EXPECT_EQ(lo.scales, (std::vector<double>{2, 4}));
  EXPECT_EQ(lo.lower_bounds, (std::vector<double>{-1e300, 0}));
  EXPECT_EQ(lo.upper_bounds, (std::vector<double>{1e300, 5}));
  EXPECT_EQ(lo.bounded, (std::vector<int>{2}));
  EXPECT_EQ(lo.definitions, (std::vector<double>{1, 3}));
  // w was declared without a value: the optimiser gives it one.
  EXPECT_TRUE(lo.undefined_parameters.empty());

  Parsed hi = run_script("highest", "MAXIMIZE 2 + 1 VERSUS w(1, 2)\nEND\n");
  EXPECT_FALSE(hi.raised) << hi.message;
  EXPECT_EQ(hi.maximise, 1);
  EXPECT_EQ(hi.objective_op, TreeOp::negateop);

  // A repeated parse of a running optimisation takes the optimiser's value.
  before_parse = [](PDEThread& job) {
    OptimizerRecord& o = job.optimizer;
    o.running = 1;
    o.parameter_ids.push(1);
    o.current_point.push(7.5);
    o.start_values.push(1);
    o.scales.push(2);
    o.lower_bounds.push(-1e300);
    o.upper_bounds.push(1e300);
  };
  Parsed again = run_script("again", "MINIMIZE 1 VERSUS w(1, 2, -1, 9)\nEND\n");
  before_parse = nullptr;
  EXPECT_FALSE(again.raised) << again.message;
  EXPECT_EQ(again.parameter_ids, (std::vector<int>{1}));
  EXPECT_EQ(again.definitions, (std::vector<double>{7.5}));
  EXPECT_EQ(again.lower_bounds, (std::vector<double>{-1}));
  EXPECT_EQ(again.upper_bounds, (std::vector<double>{9}));

  Parsed bad = run_script("bad", "VARIABLES u\nMINIMIZE 1 VERSUS u(1, 2)\nEND\n");
  EXPECT_EQ(bad.message, "Bad Identifier Class");
  EXPECT_EQ(bad.line, 2);
  EXPECT_EQ(bad.column, 19);
}

// The first REPEAT makes room for 32 loops; the 33rd grows the stack by 32
// and the open loops stay where they are.
TEST(RepeatStack, GrowsKeepingItsLoops) {
  RepeatStack stack;
  TextLoc where;
  EXPECT_EQ(stack.push(BString("I"), where, 1, 1, 3), 1);
  EXPECT_EQ(stack.capacity(), 32);
  RepeatLoop* first = stack.entry(1);
  for (int i = 2; i <= 32; ++i) stack.push(BString("J"), where, i, 1, 3);
  EXPECT_EQ(stack.capacity(), 32);
  EXPECT_EQ(stack.push(BString("K"), where, 33, -1, 0), 33);
  EXPECT_EQ(stack.capacity(), 64);
  EXPECT_EQ(stack.entry(1), first);
  EXPECT_EQ(first->current, 1);
  EXPECT_EQ(stack.innermost()->step, -1);
  stack.pop();
  EXPECT_EQ(stack.depth(), 32);
  EXPECT_EQ(stack.entry(33), nullptr);
  stack.release();
  EXPECT_EQ(stack.capacity(), 0);
  stack.pop();  // an empty stack stays empty
  EXPECT_EQ(stack.depth(), 0);
}

}  // namespace
