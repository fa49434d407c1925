// tabulet-cli given bad input at its edges, one table of cases per kind of harm: data that
// would be lost or changed silently, bad values or failures that would pass as success,
// filter messages that would name the wrong cause, and output other tools read. Every refusal
// has its exit code and its message, and leaves every file of the folder as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/dbf_builder.h"
#include "support/test_util.h"

using testing_util::DbfBuilder;
using testing_util::TempDir;
using testing_util::WriteText;

namespace {

using Result = testing_util::CliResult;
using Setup = std::function<void(const std::string& dir)>;

// German locale (new tables in code page 1252); a program that hangs fails instead.
constexpr const char* kEnvironment = "LC_ALL=de_DE.UTF-8 timeout 20";
// The same with standard output on a full disk (standard error still reaches the test).
constexpr const char* kFullDiskOutput =
    "LC_ALL=de_DE.UTF-8 timeout 20 sh -c 'exec \"$0\" \"$@\" >/dev/full'";

// `text` with every "{d}" replaced by the folder.
std::string InFolder(std::string text, const std::string& dir) {
  // Each search restarts where the last replacement began. A text without "{d}" comes back
  // unchanged. With the folder "/tmp/x", "info {d}/t.dbf" becomes "info /tmp/x/t.dbf".
  for (size_t at = text.find("{d}"); at != std::string::npos; at = text.find("{d}", at))
    text.replace(at, 3, dir);
  return text;
}

// The folder is put into the arguments here, so case tables can hold "{d}". The environment
// defaults to the German locale with the 20-second timeout.
Result Cli(const std::string& arguments, const std::string& dir,
           const char* environment = kEnvironment) {
  return testing_util::RunCli(InFolder(arguments, dir), environment);
}

// Every entry of the folder: a regular file with its bytes, anything else by its kind.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  namespace fs = std::filesystem;
  // Entries are keyed by file name in a sorted map, so two snapshots compare equal no matter what
  // order the directory iterator returns entries in.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::error_code error;
    const std::string name = entry.path().filename().string();
    // Links are tested first, on the link itself rather than its target. So a link is recorded by
    // the path it holds and is never followed. A dangling link or a loop of links still gets an
    // entry.
    if (fs::is_symlink(entry.symlink_status())) {
      files[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file(error)) {
      // The whole content is kept, so a change to any single byte, a header byte included, makes
      // the snapshots differ.
      const auto bytes = testing_util::ReadBytes(entry.path().string());
      files[name] = std::string(bytes.begin(), bytes.end());
    } else {
      // FIFOs and directories are recorded only by kind and never opened. Reading a FIFO with no
      // writer would block the test.
      files[name] = "not a regular file";
    }
  }
  return files;
}

// Setup steps.
Setup Commands(std::vector<std::string> commands) {
  // The commands are copied into the closure, so the Setup stays usable after the caller's vector
  // is gone.
  return [commands](const std::string& dir) {
    for (const std::string& command : commands) {
      const Result result = Cli(command, dir);
      // A failing command stops the remaining commands of this step. The failure message carries
      // the command's output.
      ASSERT_EQ(result.exitCode, 0) << command << ": " << result.out;
    }
  };
}
// A fatal assertion inside `first` only returns from `first`, so `second` still runs. RunCases
// notices the failure afterwards through HasFatalFailure.
Setup Then(Setup first, Setup second) {
  return [first, second](const std::string& dir) {
    first(dir);
    second(dir);
  };
}
// `name` is relative to the case's folder. The text is written exactly as given, with no newline
// added.
Setup Input(const std::string& name, const std::string& text) {
  return [name, text](const std::string& dir) { WriteText(dir + "/" + name, text); };
}
// The command goes through std::system after "{d}" is filled in. Any non-zero status is a fatal
// setup failure, for example when mkfifo or ln fails.
Setup Shell(const std::string& command) {
  return [command](const std::string& dir) {
    ASSERT_EQ(std::system(InFolder(command, dir).c_str()), 0) << command;
  };
}

// A level-4 table t.dbf with a text, a memo and a number field, empty or with one record.
const Setup kTable =
    Commands({"create {d}/t.dbf --level 4 --field name:C:10 --field note:M --field qty:N:6"});
// A newline is added so the appended file holds one complete JSON line. That line becomes the
// table's first record.
Setup TableWith(const std::string& firstLine) {
  return Then(kTable, Then(Input("first.jsonl", firstLine + "\n"),
                           Commands({"append {d}/t.dbf {d}/first.jsonl"})));
}
// Gives all three fields a value, so the table also has a memo file t.dbt beside it.
const Setup kTableWithRecord = TableWith(R"({"name":"eins","note":"Notiz","qty":1})");

struct Case {
  const char* what;
  Setup setup;
  std::string command;  // arguments of tabulet-cli, {d} the folder
  int exitCode;
  // Matched as a substring after "{d}" is filled in. An empty message matches any output, which is
  // why succeeding cases leave it "".
  std::string message;  // in what the command prints
  // For commands that succeed: what a second command prints about the result.
  std::string check = "";
  // Found by substring in the check's output. It is ignored when `check` is empty.
  std::string checkShows = "";
  // Used only for `command`; the check always runs with kEnvironment.
  const char* environment = kEnvironment;
};

// Runs each case in a folder of its own. A refusal, and any dump or info, must leave every file
// as it was; a command that succeeds is judged by its check.
void RunCases(const std::vector<Case>& cases) {
  // Each case gets a fresh temporary folder, so no case sees files left by another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.setup(dir.Path());
    // `return` rather than `continue`: once a setup fails, the remaining cases of the table are
    // skipped.
    if (testing::Test::HasFatalFailure()) return;
    // Taken after setup, so only changes made by the command under test can show.
    const auto before = Snapshot(dir.Path());
    const Result result = Cli(c.command, dir.Path(), c.environment);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out;
    EXPECT_NE(result.out.find(InFolder(c.message, dir.Path())), std::string::npos) << result.out;
    // An ESC byte in the output could move the cursor or clear the screen. Control characters in
    // field names must come out escaped, as in "X\\x1B[2JY".
    EXPECT_EQ(result.out.find('\x1B'), std::string::npos) << "nothing steers the terminal";
    // rfind with position 0 is a prefix test. "dump --format sql …" and "info …" count as
    // read-only; "export …", "append …" and "--help" do not.
    const bool readsOnly = c.command.rfind("dump", 0) == 0 || c.command.rfind("info", 0) == 0;
    // Successful appends, creates and exports are not compared here, since they are meant to
    // write. Their result is judged by the check.
    if (c.exitCode != 0 || readsOnly) {
      EXPECT_EQ(Snapshot(dir.Path()), before) << "refusals and readers change nothing";
    }
    if (c.check.empty()) continue;
    // Runs after the snapshot comparison, so a check that creates files, like the copy c.dbf,
    // cannot break that comparison.
    const Result check = Cli(c.check, dir.Path());
    EXPECT_NE(check.out.find(c.checkShows), std::string::npos) << check.out;
    // Guards the zero-byte memo case: the page must show a replacement character, not pass the
    // zero byte through.
    EXPECT_EQ(check.out.find('\0'), std::string::npos) << "no zero byte";
  }
}

// A dBASE 7 table r.dbf whose field NAME is required.
void RequiredTable(const std::string& dir) {
  // A 16-byte block header followed by one 15-byte descriptor, 31 bytes in all. The meaning of
  // each set byte is given by the comments beside it.
  std::vector<uint8_t> properties(16, 0);
  properties[0] = 1;   // one property descriptor
  properties[2] = 16;  // right after the block's own header
  std::vector<uint8_t> required(15, 0);
  required[2] = 1;  // field 1
  required[4] = 1;  // is required
  // The descriptor starts right after the 16-byte header, which is the offset stored in
  // properties[2].
  properties.insert(properties.end(), required.begin(), required.end());
  DbfBuilder(0x04, {{"NAME", 'C', 10}, {"QTY", 'I', 4}})
      .LanguageName("DBWINUS0")
      .ExtraHeader(properties)
      .Write(dir + "/r.dbf");
}

// A table c.dbf whose field names hold control characters.
void ControlNames(const std::string& dir) {
  // The names hold ESC "[2J", DEL and 0x01. The info cases expect these printed as \x escapes,
  // never raw.
  DbfBuilder(0x03, {{"X\x1B[2JY", 'C', 4}, {"Z\x7F\x01", 'C', 2}}, 0x57).Write(dir + "/c.dbf");
}

}  // namespace

TEST(BadInput, NothingIsLostOrChangedSilently) {
  const std::string bigMemo(100000, 'm');
  RunCases({
      {"a page over its own table", kTableWithRecord, "export {d}/t.dbf -o {d}/t.dbf", 2,
       "names {d}/t.dbf, a file of the table"},
      {"a page over the memo file, by a link",
       Then(kTableWithRecord, Shell("ln -s t.dbt {d}/p.htm")), "export {d}/t.dbf -o {d}/p.htm", 2,
       "names {d}/t.dbt"},
      {"a page over the table, by a hard link",
       Then(kTableWithRecord, Shell("ln {d}/t.dbf {d}/p.htm")), "export {d}/t.dbf -o {d}/p.htm", 2,
       "names {d}/t.dbf"},
      {"a page named like a companion in other case", kTableWithRecord,
       "export {d}/t.dbf -o {d}/../$(basename {d})/T.MDX", 2, "a file of the table"},
      {"a table named like its default page",
       Then(kTableWithRecord, Shell("mv {d}/t.dbf {d}/data.htm && mv {d}/t.dbt {d}/data.dbt")),
       "export {d}/data.htm", 2, "names {d}/data.htm"},
      {"text the code page lacks", Then(kTable, Input("in.jsonl", R"({"name":"中文"})")),
       "append {d}/t.dbf {d}/in.jsonl", 1,
       "line 1: Field \"NAME\" cannot hold the character U+4E2D: code page 1252 has no such "
       "character."},
      {"a memo the code page lacks", Then(kTable, Input("in.jsonl", R"({"note":"a\u0100"})")),
       "append {d}/t.dbf {d}/in.jsonl", 1, "Field \"NOTE\" cannot hold the character U+0100"},
      {"the euro in code page 850",
       Then(
           [](const std::string& dir) {
             // Built directly with DbfBuilder, because tables made by `create` here get code page
             // 1252.
             DbfBuilder(0x03, {{"NAME", 'C', 10}}, 0x10).Write(dir + "/cp850.dbf");
           },
           Input("in.jsonl", R"({"name":"€"})")),
       "append {d}/cp850.dbf {d}/in.jsonl", 1,
       "Field \"NAME\" cannot hold the character U+20AC: code page 850"},
      {"a dBASE III memo holding its end mark",
       Then(Commands({"create {d}/m.dbf --level 3 --field note:M"}),
            Input("in.jsonl", R"({"note":"abc\u001a\u001adef"})")),
       "append {d}/m.dbf {d}/in.jsonl", 1,
       "line 1: Field \"NOTE\" cannot hold this memo: a dBASE III memo ends at the bytes 1A 1A"},
      {"a dBASE III memo that begins like a counted one",
       Then(Commands({"create {d}/m.dbf --level 3 --field note:M"}),
            Input("in.jsonl", R"({"note":"\u00ff\u00ff\b\u0000abc"})")),
       "append {d}/m.dbf {d}/in.jsonl", 1,
       "begin with FF FF 08 00, which marks a counted memo (found at offset 0)"},
      {"the integer whose stored form means null",
       Then(Commands({"create {d}/i.dbf --level 7 --field n:I"}),
            Input("in.jsonl", R"({"n":-2147483648})")),
       "append {d}/i.dbf {d}/in.jsonl", 1,
       "Value -2147483648 is out of range for field \"N\" (-2147483647 to 2147483647)."},
      {"a required field given null",
       Then(RequiredTable, Input("in.jsonl", R"({"name":null,"qty":1})")),
       "append {d}/r.dbf {d}/in.jsonl", 1, "line 1: field NAME: a value is required"},
      {"a required field left out", Then(RequiredTable, Input("in.jsonl", R"({"qty":1})")),
       "append {d}/r.dbf {d}/in.jsonl", 1, "field NAME: a value is required"},
      {"a new table over another table's memo file", Input("x.dbt", "someone else's memos"),
       "create {d}/x.dbf --level 3 --field m:M", 2, "{d}/x.dbt exists (--force replaces it)"},
      {"a memo before an unknown field",
       Then(kTable, Input("in.jsonl", "{\"note\":\"" + bigMemo + "\",\"nosuch\":1}")),
       "append {d}/t.dbf {d}/in.jsonl", 1, "line 1: the table has no field \"nosuch\""},
      {"a record whose fields are named like dump's header",
       Then(Commands({"create {d}/h.dbf --level 7 --field level:I --field records:I --field "
                      "fields:C:10"}),
            Input("in.jsonl", R"({"level":3,"records":120,"fields":"forest"})")),
       "append {d}/h.dbf {d}/in.jsonl", 0, "", "dump {d}/h.dbf", R"("values":[3,120,"forest"]})"},
      {"a zero byte in a memo on the page", TableWith(R"({"note":"a\u0000b"})"),
       "export {d}/t.dbf -o {d}/p.htm", 0, "", "dump {d}/t.dbf; cat {d}/p.htm",
       "<td>a\xEF\xBF\xBD"
       "b</td>"},
  });
}

// Full-disk cases swap only the command's standard output for /dev/full. The refusal text still
// arrives on standard error, and exit code 1 rather than 0 shows the write failure was noticed.
TEST(BadInput, BadValuesAndFailuresAreNeverSuccess) {
  RunCases({
      {"padding beyond any page", kTableWithRecord, "export {d}/t.dbf --padding 1e20", 2,
       "--padding: 1e+20 is not a number from 0 to 1000"},
      {"padding that is no number", kTableWithRecord, "export {d}/t.dbf --padding nan", 2,
       "--padding: nan is not a number from 0 to 1000"},
      {"a negative border", kTableWithRecord, "export {d}/t.dbf --border-width -1", 2,
       "--border-width: -1 is not a number from 0 to 1000"},
      {"a border just too wide", kTableWithRecord, "export {d}/t.dbf --border-width 1000.5", 2,
       "--border-width: 1000.5 is not a number from 0 to 1000"},
      {"info on a full disk", kTableWithRecord, "info {d}/t.dbf", 1,
       "cannot write the output: No space left on device", "", "", kFullDiskOutput},
      {"dump on a full disk", kTableWithRecord, "dump {d}/t.dbf", 1,
       "cannot write the output: No space left on device", "", "", kFullDiskOutput},
      {"dump as SQL on a full disk", kTableWithRecord, "dump --format sql {d}/t.dbf", 1,
       "cannot write the output: No space left on device", "", "", kFullDiskOutput},
      {"export naming its page on a full disk", kTableWithRecord, "export {d}/t.dbf -o /dev/null",
       1, "cannot write the output", "", "", kFullDiskOutput},
      {"help on a full disk", kTableWithRecord, "--help", 1, "cannot write the output", "", "",
       kFullDiskOutput},
      {"a FIFO as the table", Shell("mkfifo {d}/f.dbf"), "info {d}/f.dbf", 1,
       "Cannot open file \"{d}/f.dbf\". It is a FIFO (named pipe), not a regular file."},
      {"a FIFO to append to", Then(Shell("mkfifo {d}/f.dbf"), Input("in.jsonl", "{}")),
       "append {d}/f.dbf {d}/in.jsonl", 1, "It is a FIFO (named pipe)"},
      {"a FIFO as the memo file", Then(kTableWithRecord, Shell("rm {d}/t.dbt; mkfifo {d}/t.dbt")),
       "dump {d}/t.dbf", 1, "Cannot open file \"{d}/t.dbt\". It is a FIFO (named pipe)"},
      {"a directory as the table", Shell("mkdir {d}/d.dbf"), "dump {d}/d.dbf", 1,
       "Cannot open file \"{d}/d.dbf\". It is a directory, not a regular file."},
      {"a loop of symbolic links", Shell("ln -s a.dbf {d}/b.dbf && ln -s b.dbf {d}/a.dbf"),
       "export {d}/a.dbf -o {d}/a.htm", 1,
       "Cannot open file \"{d}/a.dbf\". It is a loop of symbolic links."},
      {"an escape sequence in a field name", ControlNames, "info {d}/c.dbf", 0, "X\\x1B[2JY"},
      {"other control characters in a field name", ControlNames, "info {d}/c.dbf", 0,
       "Z\\x7F\\x01"},
  });
}

TEST(BadInput, FilterMessagesNameTheirCause) {
  // 300 characters: longer than the 200 a message may quote, so the expected text ends in "...".
  const std::string longName(300, 'N');
  struct Filter {
    std::string text;
    std::string message;
  } const kFilters[] = {
      {"UNKNOWNFN(1)", "Unknown function \"UNKNOWNFN\"."},
      {"^", "Unknown operator \"^\""},
      {"%", "Unknown operator \"%\""},
      {"QTY ^ 2 > 1", "Unknown operator \"^\""},
      {"-", "Function or operand has too few arguments"},
      {"'abc", "Unterminated text 'abc: no closing ' before the end of the expression."},
      {"NAMEX = 'a'", "Unknown field \"NAMEX\"."},
      {longName, "invalid filter \"" + std::string(200, 'N') + "...\": Unknown field \"" +
                     std::string(200, 'N') + "...\"."},
  };
  // Each of the 8 filters runs under both dump and export, giving 16 cases that must all exit 2.
  // The command template is the trace label, so a failure shows which of the two commands failed.
  std::vector<Case> cases;
  for (const Filter& filter : kFilters) {
    for (const char* command : {"dump {d}/t.dbf", "export {d}/t.dbf -o {d}/p.htm"}) {
      const std::string arguments = std::string(command) + " --filter \"" + filter.text + "\"";
      cases.push_back({command, kTableWithRecord, arguments, 2, filter.message});
    }
  }
  RunCases(cases);
  // No message quotes more than 200 characters of the expression.
  TempDir dir;
  // Built outside RunCases, in a folder of its own, so the raw output can be searched directly.
  kTableWithRecord(dir.Path());
  const Result result = Cli("dump {d}/t.dbf --filter \"" + longName + "\"", dir.Path());
  // A run of 201 'N's appears only if more than 200 characters were quoted. The expected message
  // holds exactly 200 followed by "...", so it passes.
  EXPECT_EQ(result.out.find(std::string(201, 'N')), std::string::npos) << result.out;
}

TEST(BadInput, DumpWritesNumbersOtherToolsReadBackExactly) {
  struct Number {
    std::string field;
    std::string given;
    std::string dumped;
  } const kNumbers[] = {
      {"n", "100000", "100000"},
      {"n", "200000", "200000"},
      {"n", "-123456789012345", "-123456789012345"},
      {"f", "100000", "100000"},
      {"f", "2.5", "2.5"},
      {"f", "0.1", "0.1"},
      {"o", "1e20", "100000000000000000000"},
      {"o", "0.1", "0.1"},
      {"o", "1.5e-9", "1.5e-09"},
      {"o", "-7", "-7"},
  };
  // Each number goes into a fresh table with fields in the order n, f, o. Its position in "values"
  // follows from its field: {"o":1e20} dumps as [null,null,100000000000000000000].
  std::vector<Case> cases;
  for (const Number& number : kNumbers) {
    const std::string line = "{\"" + number.field + "\":" + number.given + "}";
    const std::string dumped = number.field == "n"   ? "[" + number.dumped + ",null,null]"
                               : number.field == "f" ? "[null," + number.dumped + ",null]"
                                                     : "[null,null," + number.dumped + "]";
    // The label points into kNumbers, which lives until the test ends, so it outlives RunCases.
    // Since the command is a dump, the snapshot comparison also proves dumping changed no file.
    cases.push_back({number.given.c_str(),
                     Then(Input("in.jsonl", line + "\n"),
                          Commands({"create {d}/t.dbf --level 7 --field n:N:20 --field f:F:20:4 "
                                    "--field o:O",
                                    "append {d}/t.dbf {d}/in.jsonl"})),
                     "dump {d}/t.dbf", 0, "\"values\":" + dumped,
                     // What dump wrote appends back into a copy as the same value.
                     "create {d}/c.dbf --level 7 --field n:N:20 --field f:F:20:4 --field o:O && "
                     "\"$TABULET_CLI\" dump {d}/t.dbf | \"$TABULET_CLI\" append {d}/c.dbf - && "
                     "\"$TABULET_CLI\" dump {d}/c.dbf",
                     "\"values\":" + dumped});
  }
  // The check pipes t.dbf's dump into a fresh copy through "-" and dumps that copy. It must show
  // the same values, so dump's text reads back exactly.
  RunCases(cases);
}
