// TRANSFER, TRANSFERMESH, TRANSFERMESHTIME and RESTART through the real
// parser, reading transfer files written into the script's folder.
#include <filesystem>
#include <string>

#include "base/thread_context.h"
#include "control/config.h"
#include "control/global_data.h"
#include "datafiles/transfer.h"
#include "script/script_switches.h"
#include "script/tests/script_actions.h"

namespace {

// A line of two cells with the given VARIABLES entries (each a name, or a
// name "=" value) and one value per field item at each of its three
// coefficients.
std::string line_file(const std::string& variables, int fields, const char* version = "v800") {
  std::string t = std::string(" Kestrix ") + version + " Transfer File\n" +
                  " 1 DIMENSIONS\n x\n 1 BASIS line2\n 2 CELLDOF\n 1 XBASIS line2\n 1 MATERIALS\n 0 NGRID\n"
                  " 3 MESHDOF\n" + variables +
                  " 3 NODES\n 1 0.0 2 1 1\n 2 0.5 0 0 2\n 3 1.0 2 2 3\n"
                  " 2 CELLS\n 1 0 1 2 1 1\n 2 0 2 3 1 1\n"
                  " 3 COEFFICIENTS 1\n";
  for (int q = 1; q <= 3; ++q) {
    t += " " + std::to_string(q);
    for (int f = 1; f <= fields; ++f) t += " " + std::to_string(q * f);
    t += "\n";
  }
  return t + "0 ENDFILE\n";
}

const std::string kOneField = line_file(" 1 VARIABLES\n u\n", 1);
const std::string kTwoFields = line_file(" 2 VARIABLES\n u\n 'c' = 2.5\n", 1);

std::string definitions(const std::string& body) {
  return "TITLE 'transfer'\nCOORDINATES CARTESIAN1\nVARIABLES w\nDEFINITIONS\n" + body +
         "\nEQUATIONS\n w: div(grad(w)) = 0\nEND\n";
}

// The one-time notice store of a test: a flag in memory.
bool g_mesh_time_shown = false;

class TransferScript : public ScriptActionsTest {
 protected:
  static void SetUpTestSuite() {
    ScriptActionsTest::SetUpTestSuite();
    register_transfer_parts();
  }

  std::string path(const std::string& name) { return (folder_ / name).string(); }
  // The definition tree of a parameter.
  Tree* definition(const char* name) {
    IDRecord* s = symbol(name);
    return s ? params().get_param(s->value, 0) : nullptr;
  }
  Transfer* input(int n) { return pd().transfers ? pd().transfers->transfer(n) : nullptr; }
  // A fresh problem in a fresh folder holding the files of the statement
  // tests.
  void fresh() {
    TearDown();
    SetUp();
    write("one.xfr", kOneField);
    write("v9.xfr", line_file(" 1 VARIABLES\n u\n", 1, "v900"));
    write("cut.xfr", kOneField.substr(0, kOneField.find(" 2 CELLS") + 12));
    std::filesystem::create_directories(folder_ / "folder.xfr");
  }
};

}  // namespace

// Names after the file bind the file's data fields in order, as parameters
// whose value is the transfer value of that field.
TEST_F(TransferScript, NamesBindTheFieldsInOrder) {
  write("two.xfr", kTwoFields);
  parse_ok(definitions("TRANSFER('two.xfr', u1, c1)"));
  ASSERT_NE(input(1), nullptr);
  EXPECT_EQ(pd().transfers->count, 1);
  EXPECT_EQ(input(1)->bound_names, 2);
  EXPECT_STREQ(input(1)->file_name.c_str(), path("two.xfr").c_str());
  EXPECT_EQ(input(1)->supplies_mesh, 0);
  EXPECT_EQ(pd().mesh_transfer, nullptr);
  for (int field : {1, 2}) {
    Tree* t = definition(field == 1 ? "U1" : "C1");
    ASSERT_NE(t, nullptr) << field;
    EXPECT_EQ(t->op, TreeOp::xferval);
    EXPECT_EQ(t->index, 1);
    EXPECT_EQ(t->idat, field);
  }
  // The field read from the mesh varies; the header's value is a constant.
  EXPECT_EQ(definition("U1")->rhsclass, RHSClass::Coordex);
  EXPECT_EQ(definition("C1")->rhsclass, RHSClass::Constex);
}

TEST_F(TransferScript, StatementErrors) {
  struct Case {
    const char* body;
    const char* message;  // "@" stands for the script's folder
    int line, column;
  } cases[] = {
      {"TRANSFER('one.xfr', u, v)", "No Data For This Name", 5, 24},
      {"TRANSFER('none.xfr', u)", "Missing Transfer File: @none.xfr\n", 5, 1},
      {"TRANSFERMESH('none.xfr')", "Missing Transfer File: @none.xfr\n", 5, 1},
      {"TRANSFER('folder.xfr')", "Error Opening Transfer File", 5, 1},
      {"TRANSFERMESH('one.xfr')\nTRANSFERMESH('one.xfr')", "Conflicting Mesh Transfers", 6, 1},
      {"RESTART('one.xfr')\nTRANSFERMESH('one.xfr')", "Conflicting Mesh Transfers", 6, 1},
      {"k = 3\nTRANSFER(k)", "A String value is required", 6, 10},
  };
  for (const Case& c : cases) {
    fresh();
    std::string message = c.message;
    if (message.find('@') != std::string::npos) message.replace(message.find('@'), 1, path(""));
    ScriptError e = parse(definitions(c.body));
    EXPECT_EQ(e.message, message) << c.body;
    EXPECT_EQ(e.line, c.line) << c.body;
    EXPECT_EQ(e.start_column, c.column) << c.body;
  }
  // A file that is not there, cannot be read or is damaged leaves the mesh
  // slot empty.
  for (const char* body : {"TRANSFERMESH('none.xfr')", "TRANSFERMESH('folder.xfr')", "TRANSFERMESH('cut.xfr')"}) {
    fresh();
    ASSERT_TRUE(parse(definitions(body)).raised) << body;
    EXPECT_EQ(pd().mesh_transfer, nullptr) << body;
  }
  // Faults of the file itself are located in the file.
  struct FileCase {
    const char* file;
    const char* detail;
    int line;
  } file_cases[] = {
      {"v9.xfr", "Version Error", 1},
      {"cut.xfr", "Integer expected", 17},
  };
  for (const FileCase& c : file_cases) {
    fresh();
    ScriptError e = parse(definitions(std::string("TRANSFER('") + c.file + "', u)"));
    EXPECT_EQ(e.message, "Invalid Transfer File\n '" + path(c.file) + "':\n " + c.detail) << c.file;
    EXPECT_EQ(e.file, path(c.file)) << c.file;
    EXPECT_EQ(e.line, c.line) << c.file;
  }
}

// File names from string parameters; a staged one reads the current stage's
// name and puts the transferred mesh into every stage.
TEST_F(TransferScript, NamedAndStagedFileNames) {
  auto staged_files = [&] {
    for (const char* name : {"a.xfr", "b.xfr", "c.xfr"}) write(name, kOneField);
  };
  staged_files();
  parse_ok(definitions("f = 'b.xfr'\nTRANSFER(f, u)"));
  EXPECT_STREQ(input(1)->file_name.c_str(), path("b.xfr").c_str());
  EXPECT_EQ(pd().stagegrid, 0);

  for (int stage : {0, 1, 2, 3}) {
    TearDown();
    SetUp();
    staged_files();
    problem_->stage = stage;
    parse_ok(definitions("f = STAGED('a.xfr', 'b.xfr', 'c.xfr')\nTRANSFER(f, u)"));
    ASSERT_NE(input(1), nullptr) << stage;
    const char* expected = stage <= 1 ? "a.xfr" : stage == 2 ? "b.xfr" : "c.xfr";
    EXPECT_STREQ(input(1)->file_name.c_str(), path(expected).c_str()) << stage;
    EXPECT_EQ(pd().stagegrid, 1) << stage;
  }
  TearDown();
  SetUp();
  staged_files();
  problem_->stage = 4;
  ScriptError e = parse(definitions("f = STAGED('a.xfr', 'b.xfr', 'c.xfr')\ng = 1\nTRANSFER(f, u)"));
  EXPECT_EQ(e.message, "Not Enough STAGE Values.") << "stage 4 of three names";
  EXPECT_EQ(e.line, 7);
}

TEST_F(TransferScript, MeshFormsTakeTheSlotAndTheTime) {
  write("one.xfr", kOneField);
  pd().automesh = 1;
  parse_ok(definitions("TRANSFERMESH('one.xfr', u)"));
  ASSERT_NE(pd().mesh_transfer, nullptr);
  EXPECT_EQ(pd().mesh_transfer, input(1));
  EXPECT_EQ(input(1)->supplies_mesh, 1);
  EXPECT_EQ(input(1)->take_time, 0);
  EXPECT_EQ(pd().automesh, 0);
  EXPECT_EQ(pd().mesh_import, nullptr);
}

// TRANSFERMESHTIME stops the first parse with its notice, recorded in the
// preferences; later parses read the file with the time mark.
TEST_F(TransferScript, TransferMeshTimeNoticeOnce) {
  write("one.xfr", kOneField);
  g_mesh_time_shown = false;
  NoticeFlags flags;
  flags.claim_transfer_mesh_time_notice = [] {
    if (g_mesh_time_shown) return false;
    g_mesh_time_shown = true;
    return true;
  };
  set_notice_flags(flags);
  ScriptError e = parse(definitions("TRANSFERMESHTIME('one.xfr')"));
  EXPECT_EQ(e.message,
            "\"TRANSFERMESHTIME\" is deprecated. \nConsider using the RESTART facility instead.\n"
            "TRANSFERMESHTIME will continue to be accepted for compatibility.\n(this warning will not be repeated)");
  EXPECT_EQ(e.line, 5);
  EXPECT_TRUE(g_mesh_time_shown);
  EXPECT_EQ(pd().transfers, nullptr) << "stopped before reading";
  fresh();
  parse_ok(definitions("TRANSFERMESHTIME('one.xfr')"));
  set_notice_flags(NoticeFlags{});
  ASSERT_NE(pd().mesh_transfer, nullptr);
  EXPECT_EQ(pd().mesh_transfer->take_time, 1);
  EXPECT_EQ(pd().automesh, 0);
}

// RESTART reads the job's own restart file (in the output folder when
// output is consolidated), or the named one, as the mesh with its time.
TEST_F(TransferScript, RestartFiles) {
  Config prefs;
  Config* saved = global_data().preferences;
  global_data().preferences = &prefs;
  struct Case {
    int consolidate;
    const char* statement;
    const char* file;
  } cases[] = {
      {0, "RESTART", "test_restart.xfr"},
      {1, "RESTART", "test_output/test_restart.xfr"},
      {1, "RESTART('other.xfr')", "other.xfr"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    prefs.consolidate_output = static_cast<uint8_t>(c.consolidate);
    ScriptError e = parse(definitions(c.statement));
    EXPECT_EQ(e.message, "Missing Transfer File: " + path(c.file) + "\n") << c.statement;
    EXPECT_EQ(pd().mesh_transfer, nullptr);
    TearDown();
    SetUp();
    const std::string expected = path(c.file);
    std::filesystem::create_directories(std::filesystem::path(expected).parent_path());
    write(c.file, kOneField);
    prefs.consolidate_output = static_cast<uint8_t>(c.consolidate);
    parse_ok(definitions(c.statement));
    ASSERT_NE(pd().mesh_transfer, nullptr) << c.statement;
    EXPECT_STREQ(pd().mesh_transfer->file_name.c_str(), expected.c_str()) << c.statement;
    EXPECT_EQ(pd().mesh_transfer->restart, 1);
    EXPECT_EQ(pd().mesh_transfer->take_time, 1);
    EXPECT_EQ(pd().mesh_import_restart, 1);
    EXPECT_EQ(pd().automesh, 0);
  }
  global_data().preferences = saved;
}

// The grid stage's reuse of a mesh file may fail: a damaged file is noted
// in the debug file and skipped, leaving its slot empty.
TEST_F(TransferScript, TolerantReadingSkipsADamagedFile) {
  write("cut.xfr", kOneField.substr(0, kOneField.find(" 2 CELLS") + 12));
  write("one.xfr", kOneField);
  open("END\n");
  ThreadContext* context = current_thread_context(-1);
  FILE* saved = context->debug_file;
  FILE* debug = std::tmpfile();
  context->debug_file = debug;
  PDEParserValue v;
  const bool cut = data_->transferer(v, BString(path("cut.xfr").c_str()), &pd().mesh_import, 0, true);
  const bool good = data_->transferer(v, BString(path("one.xfr").c_str()), &pd().mesh_import, 0, true);
  context->debug_file = saved;
  std::rewind(debug);
  char line[512] = {};
  std::string text;
  while (std::fgets(line, sizeof line, debug)) text += line;
  std::fclose(debug);
  EXPECT_FALSE(cut);
  EXPECT_EQ(text, "Abort Transfer: Invalid Transfer File\n '" + path("cut.xfr") + "':\n Integer expected\n");
  EXPECT_TRUE(good);
  EXPECT_EQ(v.ival, 2);
  EXPECT_EQ(pd().mesh_import, input(2));
}
