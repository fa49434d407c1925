// tabulet-cli create and append, run as a user runs them; several appenders at once.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dbf/table/dbf_dbffile.h"
#include "support/cli_runner.h"
#include "support/dbf_builder.h"
#include "support/foreign_readers.h"
#include "support/source_dir.h"
#include "support/test_util.h"

using testing_util::Cli;
using testing_util::ReadBytes;
using testing_util::TempDir;
using testing_util::WriteText;

namespace {

using Result = testing_util::CliResult;

// The dump's record lines (the header line names the file and is left out).
std::string Records(const std::string& dump) {
  // When the text holds no line break, find gives npos and npos + 1 wraps to 0, so the whole text
  // comes back rather than an empty one.
  return dump.substr(dump.find('\n') + 1);
}

}  // namespace

// Each bad definition must exit with 2 and name its fault, and none of them may leave a file
// behind; an existing file is only replaced when --force is given.
TEST(CreateCommand, RefusesBadDefinitions) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  // The old file holds four text bytes, so a refused create leaves it as it was and a forced one
  // must overwrite its first byte with a table header's.
  WriteText(dir.File("old.dbf"), "keep");
  struct Case {
    std::string arguments;
    int exitCode;
    std::string message;
  } const kCases[] = {
      {"--level 4 --field NAME", 2, "bad field definition \"NAME\""},
      {"--level 4 --field NAME:C", 2, "field NAME: type C needs a length"},
      {"--level 4 --field NAME:X:5", 2, "field NAME: type X is not one of CNFLDMBG"},
      {"--level 4 --field ID:I", 2, "field ID: type I is not one of CNFLDMBG at this level"},
      {"--level 3 --field ELEVENCHARS:C:5", 2, "field ELEVENCHARS: the name is longer than 10"},
      {"--level 7 --field " + std::string(32, 'A') + ":C:5", 2, "longer than 31 characters"},
      {"--level 4 --field N:N:21", 2, "field N: type N takes a length from 1 to 20"},
      {"--level 4 --field N:N:5:4", 2, "field N: 4 decimals need a length of at least 6"},
      {"--level 4 --field D:D:9", 2, "field D: type D has the fixed length 8"},
      {"--level 4 --field A:C:3 --field a:N", 2, "field A is defined twice"},
      {"--level 5 --field A:C:3", 2, "bad level 5"},
      {"--level 4 --vfp --field A:C:3", 2,
       "--vfp makes a Visual FoxPro table: it needs --level 25"},
      {"--level 25 --field A:C:3 --nullable A", 2, "--nullable needs --vfp"},
      {"--level 25 --field Y:Y", 2, "field Y: type Y is not one of CNFLDMBG"},
      {"--level 25 --vfp --field V:V", 2, "field V: type V needs a length from 1 to 254"},
      {"--level 25 --vfp --field M:M:10", 2, "field M: type M has the fixed length 4"},
      {"--level 25 --vfp --field A:C:3 --nullable B", 2, "--nullable B: the table has no such"},
  };
  // Every case uses the same path, so a case that wrongly made the file would also show at the
  // check after the loop.
  for (const Case& c : kCases) {
    const Result result = Cli("create " + path + " " + c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments;
    EXPECT_NE(result.out.find(c.message), std::string::npos) << c.arguments << ": " << result.out;
  }
  // A refused definition is caught before anything is written, so the path must still be missing
  // after all the cases.
  EXPECT_FALSE(std::filesystem::exists(path));

  const Result exists = Cli("create " + dir.File("old.dbf") + " --level 4 --field A:C:3");
  EXPECT_EQ(exists.exitCode, 2);
  EXPECT_NE(exists.out.find("exists (--force replaces it)"), std::string::npos);
  // With --force the same definition succeeds over the existing file, and its first byte is then
  // 0x03 rather than the 'k' of the old text.
  EXPECT_EQ(Cli("create " + dir.File("old.dbf") + " --level 4 --field A:C:3 --force").exitCode, 0);
  EXPECT_EQ(ReadBytes(dir.File("old.dbf"))[0], 0x03);
}

// Each level's lines are appended to one table, dumped with --deleted, and that dump is appended
// to a second table made with the same fields; the second dump must match the first record for
// record.
TEST(AppendCommand, DumpAndAppendRoundTripAtEveryLevel) {
  struct Case {
    const char* level;
    const char* fields;
    std::string lines;
  } const kCases[] = {
      {"3",
       "--field name:C:12 --field qty:N:6 --field price:N:10:2 --field ok:L --field day:D "
       "--field note:M",
       R"({"NAME":"Müßig","qty":-42,"price":1234.5,"ok":true,"day":"2024-02-29","note":"a\nb"}
{"name":"leer","qty":null,"note":null}
{"name":"x","note":")" +
           std::string(511, 'b') + "\"}\n"},
      {"4", "--field name:C:12 --field qty:N:4 --field f:F --field pic:B --field ole:G",
       R"({"name":"Ä","qty":9999,"f":0.125,"pic":"AAEC/w==","ole":"T0xF"}
{"recno":7,"deleted":true,"values":["gelöscht",1,2.5,null,null]}
)"},
      {"25", "--field name:C:300 --field note:M --field d:D",
       R"({"name":")" + std::string(300, 'z') + R"(","note":"fox","d":"0001-01-01"}
)"},
      {"7",
       "--field name:C:40 --field id:+ --field count:I --field rate:O --field at:@ "
       "--field note:M",
       R"({"name":"sieben","count":-2147483647,"rate":-0.25,"at":"2023-05-12T13:45:30","note":"ß"}
{"name":"zwei","count":2147483647,"rate":1e300,"at":"9999-12-31"}
)"},
  };
  // The level-3 case's note "a\nb" is a backslash and an n inside the raw string, not a line
  // break, so the line count at the end still holds.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.level);
    TempDir dir;
    const std::string source = dir.File("a.dbf"), copy = dir.File("b.dbf");
    // Both tables get the same definition, so every value in the source's dump fits the copy's
    // fields.
    for (const std::string& table : {source, copy})
      ASSERT_EQ(Cli("create " + table + " --level " + c.level + " " + c.fields).exitCode, 0);
    WriteText(dir.File("in.jsonl"), c.lines);
    Result appended = Cli("append " + source + " " + dir.File("in.jsonl"));
    ASSERT_EQ(appended.exitCode, 0) << appended.out;
    // --deleted keeps the record that the level-4 case marks deleted, so the deleted flag is
    // carried over to the copy as well.
    const Result first = Cli("dump --deleted " + source);
    ASSERT_EQ(first.exitCode, 0) << first.out;
    WriteText(dir.File("dump.jsonl"), first.out);
    // "-" makes append read standard input, which the shell fills from the saved dump, header line
    // included.
    appended = Cli("append " + copy + " - < " + dir.File("dump.jsonl"));
    ASSERT_EQ(appended.exitCode, 0) << appended.out;
    const Result second = Cli("dump --deleted " + copy);
    // Only the record lines are compared, because the header line names the file, and that differs
    // between a.dbf and b.dbf.
    EXPECT_EQ(Records(second.out), Records(first.out));
    // One header line plus one record per input line, e.g. the level-4 case's two lines give
    // three.
    EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'),
              1 + std::count(c.lines.begin(), c.lines.end(), '\n'));
  }
}

// Runs a shell command and returns what it prints; an empty text when it fails.
std::string ShellOutput(const std::string& command) {
  // The text stays empty when popen fails, so the caller's comparison fails visibly instead of
  // crashing.
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  // pclose gives the command's exit status; any status other than 0 throws away what was printed,
  // so a failing reader never counts as a result.
  return pclose(pipe) == 0 ? out : std::string();
}

// Python's dbfread (Debian's python3-dbfread, hence /usr/bin/python3), a reader written apart
// from ours, prints each record as a JSON object.
// It knows neither W nor Q nor _NullFlags: W is read as the memo it is, Q not at all, a null
// reads as the bytes under it, and a V shorter than its field shows its zero padding and the
// length byte at its end.
constexpr const char* kDbfreadScript = R"(import sys, json, datetime, decimal
from dbfread import DBF
from dbfread.field_parser import FieldParser
class Parser(FieldParser):
    def parseW(self, field, data): return self.parseM(field, data)
    def parseQ(self, field, data): return None
def plain(value):
    if isinstance(value, (datetime.date, datetime.datetime)): return value.isoformat()
    if isinstance(value, decimal.Decimal): return str(value)
    if isinstance(value, bytes): return value.hex()
    return value
for record in DBF(sys.argv[1], encoding='cp1252', parserclass=Parser):
    print(json.dumps({k: plain(v) for k, v in record.items() if k != '_NullFlags'},
                     ensure_ascii=False))
)";

// One table of every Visual FoxPro kind, with three nullable fields, is filled, dumped, copied
// through its dump into a second table, and finally read by dbfread.
TEST(AppendCommand, VisualFoxProKindsRoundTripAndAreSeenByPython) {
  TempDir dir;
  const std::string source = dir.File("FOX.DBF"), copy = dir.File("copy.dbf");
  const std::string fields =
      " --level 25 --vfp --field id:I --field price:Y --field rate:B:8:2 --field at:T "
      "--field name:V:12 --field note:M --field pic:W --field bits:Q:6 --field code:C:5 "
      "--field d:D --field ok:L --field qty:N:6 --nullable name --nullable at --nullable code";
  for (const std::string& table : {source, copy})
    ASSERT_EQ(Cli("create " + table + fields).exitCode, 0);
  // The .FPT memo file takes its base name from FOX.DBF and is made by create itself, before any
  // record is written.
  EXPECT_TRUE(std::filesystem::exists(dir.File("FOX.FPT")));
  const auto header = ReadBytes(source);
  // The first header byte the test expects of a table made with --vfp.
  EXPECT_EQ(header[0], 0x30);
  EXPECT_EQ(header[28], 0x02);  // has a memo file
  // Record 1 sets every field, record 2 nulls the nullable fields and the memo, and record 3 sets
  // only name and bits, so the rest is left to the defaults.
  WriteText(dir.File("in.jsonl"),
            R"({"id":-2147483648,"price":12.3456,"rate":-0.25,"at":"2024-02-29T13:05:09",)"
            R"("name":"Müßig ","note":"Notiz\nzwei","pic":"AAEC/w==","bits":"AP8=","code":"ab",)"
            R"("d":"2024-02-29","ok":true,"qty":-42})"
            "\n"
            R"({"id":7,"price":-0.5,"rate":1e300,"at":null,"name":null,"code":null,"note":null})"
            "\n"
            R"({"name":"zwölf Zeiche","bits":"AAECAwQF"})"
            "\n");
  Result appended = Cli("append " + source + " " + dir.File("in.jsonl"));
  ASSERT_EQ(appended.exitCode, 0) << appended.out;
  const Result first = Cli("dump " + source);
  ASSERT_EQ(first.exitCode, 0) << first.out;
  // Fields a line leaves out come back as 0 for I, Y and B and as null otherwise; the V field
  // keeps its trailing blank, and 1e300 is written back as 1e+300.
  EXPECT_EQ(Records(first.out),
            R"({"recno":1,"deleted":false,"values":[-2147483648,12.3456,-0.25,)"
            R"("2024-02-29T13:05:09","Müßig ","Notiz\nzwei","AAEC/w==","AP8=","ab",)"
            R"("2024-02-29",true,-42]})"
            "\n"
            R"({"recno":2,"deleted":false,"values":[7,-0.5,1e+300,null,null,null,null,null,)"
            R"(null,null,null,null]})"
            "\n"
            R"({"recno":3,"deleted":false,"values":[0,0,0,null,"zwölf Zeiche",null,null,)"
            R"("AAECAwQF",null,null,null,null]})"
            "\n");
  // The dump appended to a second table reads back the same.
  WriteText(dir.File("dump.jsonl"), first.out);
  // The whole dump goes in, header line included, so append has to accept the line the dump starts
  // with.
  appended = Cli("append " + copy + " " + dir.File("dump.jsonl"));
  ASSERT_EQ(appended.exitCode, 0) << appended.out;
  EXPECT_EQ(Records(Cli("dump " + copy).out), Records(first.out));

  WriteText(dir.File("read.py"), kDbfreadScript);
  testing_util::ExpectNamedForProgram("Python");
  // PRICE prints as a decimal string; a null C or V field reads as empty text, not null, because
  // dbfread ignores _NullFlags.
  EXPECT_EQ(
      ShellOutput("/usr/bin/python3 " + dir.File("read.py") + " " + source),
      R"({"ID": -2147483648, "PRICE": "12.3456", "RATE": -0.25, "AT": "2024-02-29T13:05:09", )"
      R"("NAME": "Müßig \u0000\u0000\u0000\u0000\u0000\u0006", "NOTE": "Notiz\nzwei", "PIC": "\u0000\u0001\u0002ÿ", )"
      R"("BITS": null, "CODE": "ab", "D": "2024-02-29", "OK": true, "QTY": -42})"
      "\n"
      R"({"ID": 7, "PRICE": "-0.5", "RATE": 1e+300, "AT": null, "NAME": "", "NOTE": null, )"
      R"("PIC": null, "BITS": null, "CODE": "", "D": null, "OK": null, "QTY": null})"
      "\n"
      R"({"ID": 0, "PRICE": "0", "RATE": 0.0, "AT": null, "NAME": "zwölf Zeiche", )"
      R"("NOTE": null, "PIC": null, "BITS": null, "CODE": "", "D": null, "OK": null, )"
      R"("QTY": null})"
      "\n");
}

// Texts with every byte JSON escapes, at every offset within eight bytes and in runs longer
// than eight, come back from the dump as they went in.
TEST(DumpCommand, EscapesWhereverTheyFallReadBackAsTheTextsTheyWere) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  ASSERT_EQ(Cli("create " + path + " --level 4 --field name:C:40 --field note:M").exitCode, 0);
  // Quote and backslash, then every control byte from 1 to 0x1F except 0x1A: 32 bytes that JSON
  // escapes.
  std::string specials = "\"\\";
  for (char c = 1; c < 0x20; ++c)
    if (c != 0x1A) specials += c;  // 0x1A ends a memo's text in some readers
  std::vector<std::string> texts;
  std::string lines;
  // Offsets 0 to 16 push the escapes through every position within eight bytes twice and one step
  // further.
  for (size_t offset = 0; offset < 17; ++offset) {
    // The text is the offset's x's, all the escapes, the UTF-8 bytes of a German word with two
    // non-ASCII letters, eight digits, the escapes again from a shifted start, and "tail".
    const std::string text = std::string(offset, 'x') + specials +
                             "Gr\xC3\xBC\xC3\x9F"
                             "e 12345678" +
                             specials.substr(offset % specials.size()) + "tail";
    texts.push_back(text);
    // The name takes the first offset escapes, at most 16 bytes, which fits the C:40 field.
    lines += nlohmann::json{{"name", specials.substr(0, offset)}, {"note", text}}.dump() + "\n";
  }
  WriteText(dir.File("in.jsonl"), lines);
  ASSERT_EQ(Cli("append " + path + " " + dir.File("in.jsonl")).exitCode, 0);
  const Result dumped = Cli("dump " + path);
  ASSERT_EQ(dumped.exitCode, 0);
  std::istringstream records(Records(dumped.out));
  std::string line;
  for (size_t offset = 0; offset < texts.size(); ++offset) {
    ASSERT_TRUE(std::getline(records, line));
    const auto values = nlohmann::json::parse(line)["values"];
    // At offset 0 the name was empty, and that record's name is not checked.
    if (offset > 0) {
      EXPECT_EQ(values[0].get<std::string>(), specials.substr(0, offset));
    }
    EXPECT_EQ(values[1].get<std::string>(), texts[offset]);
  }
}

// The stored bytes of one appended record are checked against a fixed layout.
TEST(AppendCommand, StoredFormsOfAppendedValues) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  ASSERT_EQ(Cli("create " + path +
                " --level 4 --field name:C:6 --field qty:N:5 --field price:N:8:2 --field d:D")
                .exitCode,
            0);
  WriteText(dir.File("in.jsonl"),
            "{\"name\":\"Maß\",\"qty\":42,\"price\":3.5,\"d\":\"2024-02-29\"}\n");
  ASSERT_EQ(Cli("append " + path + " " + dir.File("in.jsonl")).exitCode, 0);
  const auto bytes = ReadBytes(path);
  // The header length is the little-endian 16-bit value in bytes 8 and 9; the records start right
  // after it.
  const size_t header = bytes[8] | (bytes[9] << 8);
  // Code page 1252 (language byte 0x57): sharp s is 0xDF.
  EXPECT_EQ(bytes[29], 0x57);
  // A blank delete flag, "Maß" as three code-page bytes padded with blanks to 6, qty as "00042" in
  // 5, price right-aligned as "    3.50" in 8, the date as 8 digits, then the end-of-file byte: 1
  // + 6 + 5 + 8 + 8 = 28 bytes for the record.
  EXPECT_EQ(std::string(bytes.begin() + long(header), bytes.end()),
            " Ma\xDF   00042    3.5020240229\x1A");
}

TEST(AppendCommand, ABadLineStopsWithItsNumberAndKeepsTheRecordsBefore) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  ASSERT_EQ(
      Cli("create " + path + " --level 4 --field name:C:4 --field qty:N:3 --field d:D").exitCode,
      0);
  struct Case {
    std::string line;
    std::string reason;
  } const kCases[] = {
      {"{\"qty\":1000}", "line 3: Value 1000 does not fit field \"QTY\" (3 characters)."},
      {"{\"name\":\"zulang\"}", "line 3: field NAME: the text needs 6 bytes, the field holds 4"},
      {"{\"price\":1}", "line 3: the table has no field \"price\""},
      {"{\"d\":\"2024-02-30\"}", "line 3: field D: expected a date \"YYYY-MM-DD\""},
      {"{\"qty\":\"7\"}", "line 3: field QTY: expected a number"},
      {"[1]", "line 3: a line must be a JSON object"},
      {"{\"name\":", "line 3: not JSON"},
  };
  int expected = 0;
  for (const Case& c : kCases) {
    WriteText(dir.File("in.jsonl"), "{\"name\":\"a\"}\n\n" + c.line + "\n{\"name\":\"b\"}\n");
    const Result result = Cli("append " + path + " " + dir.File("in.jsonl"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find(c.reason), std::string::npos) << result.out;
    expected += 1;
    const Result dump = Cli("dump " + path);
    EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), 1 + expected) << c.line;
  }
}

// Four processes append 2500 records each into one level-7 table at the same time; no record may
// be lost, doubled or mixed with another's fields or memo.
TEST(AppendCommand, FourProcessesAppendIntoOneSharedTable) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  ASSERT_EQ(Cli("create " + path +
                " --level 7 --field writer:I --field seq:I --field id:+ --field text:C:20 "
                "--field note:M")
                .exitCode,
            0);
  // 4 × 2500 = 10000 records in all.
  constexpr int kWriters = 4, kEach = 2500;
  std::string command = "sh -c '";
  for (int w = 0; w < kWriters; ++w) {
    std::string lines;
    for (int seq = 0; seq < kEach; ++seq)
      lines += "{\"writer\":" + std::to_string(w) + ",\"seq\":" + std::to_string(seq) +
               ",\"text\":\"w" + std::to_string(w) + "-" + std::to_string(seq) +
               "\",\"note\":\"memo " + std::to_string(w * kEach + seq) + "\"}\n";
    const std::string input = dir.File("in" + std::to_string(w) + ".jsonl");
    WriteText(input, lines);
    // Each writer runs in a background subshell and prints "writer failed" when append exits with
    // a status other than 0, so a failure shows up in the output.
    command += std::string("(\"$TABULET_CLI\" append ") + path + " " + input +
               " || echo writer failed) & ";
  }
  // wait holds the shell until all four writers have ended.
  command += "wait'";
  // The writers' shell script follows the semicolon; the program's own --version run before it has
  // its output thrown away, so run.out holds only the writers' failure notes.
  const Result run = Cli("--version >/dev/null; " + command);
  EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;

  const Result dump = Cli("dump " + path);
  ASSERT_EQ(dump.exitCode, 0);
  std::set<int> records, pairs, ids;
  size_t lines = 0;
  // The scan starts after the header line and counts one record per line.
  for (size_t at = dump.out.find('\n') + 1; at < dump.out.size(); ++lines) {
    const size_t end = dump.out.find('\n', at);
    const auto line = nlohmann::json::parse(dump.out.substr(at, end - at));
    at = end + 1;
    const auto& values = line["values"];
    // writer * 2500 + seq makes a unique key from 0 to 9999; writer 2, seq 10 gives 5010.
    const int writer = values[0], seq = values[1], id = values[2];
    const int key = writer * kEach + seq;
    // The text and the memo must belong to the same writer and seq as the numbers, so no record
    // got another record's fields or memo block.
    EXPECT_EQ(values[3], "w" + std::to_string(writer) + "-" + std::to_string(seq));
    EXPECT_EQ(values[4], "memo " + std::to_string(key));
    records.insert(line["recno"].get<int>());
    pairs.insert(key);
    ids.insert(id);
  }
  // Equal counts of lines, record numbers, keys and autoincrement ids show every record arrived
  // once, in its own slot, with its own id.
  EXPECT_EQ(lines, size_t(kWriters * kEach));
  EXPECT_EQ(records.size(), size_t(kWriters * kEach));
  EXPECT_EQ(pairs.size(), size_t(kWriters * kEach));
  EXPECT_EQ(ids.size(), size_t(kWriters * kEach));
  // With 10000 distinct ids the largest being 9999, and the first record numbered 0 as the edit
  // test's dump shows, the ids leave no gap.
  EXPECT_EQ(*ids.rbegin(), kWriters * kEach - 1);
}

// Four appenders of different sizes run beside a process that keeps the CPU busy; the header's
// record count and the file's length must both match the 7800 records, as two foreign readers also
// see.
TEST(AppendCommand,
     AppendersOnABusyMachineLeaveTheHeaderCountingExactlyTheirRecordsSeenByPythonAndPerl) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  ASSERT_EQ(Cli("create " + path + " --level 4 --field name:C:20 --field note:M").exitCode, 0);
  const int kCounts[] = {1500, 2500, 2000, 1800};
  // A sibling spinning on the CPU preempts the appenders inside their steps.
  std::string command = "sh -c 'while :; do :; done & spinner=$!; ";
  int total = 0;
  for (int w = 0; w < 4; ++w) {
    std::string lines;
    for (int seq = 0; seq < kCounts[w]; ++seq)
      lines += "{\"name\":\"w" + std::to_string(w) + "-" + std::to_string(seq) +
               "\",\"note\":\"memo " + std::to_string(seq) + "\"}\n";
    total += kCounts[w];
    const std::string input = dir.File("in" + std::to_string(w) + ".jsonl");
    WriteText(input, lines);
    command += std::string("(\"$TABULET_CLI\" append ") + path + " " + input +
               " || echo writer failed) & ";
  }
  // A plain wait would also wait for the endless spinner, so only jobs 2 to 5 are waited for, and
  // the spinner is killed afterwards.
  command += "wait %2 %3 %4 %5; kill $spinner'";
  const Result run = Cli("--version >/dev/null; " + command);
  EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;

  const auto bytes = ReadBytes(path);
  // Bytes 4 to 7 are the little-endian record count; byte 7 is widened to uint32_t first, so
  // shifting it by 24 never lands in an int's sign bit.
  const uint32_t headerCount = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24;
  const size_t headerLength = bytes[8] | bytes[9] << 8, recordLength = bytes[10] | bytes[11] << 8;
  EXPECT_EQ(headerCount, uint32_t(total));
  // Integer division drops the single end-of-file byte after the records, so e.g. a header of 97
  // bytes, 7800 records of 31 bytes and that byte gives (97 + 241800 + 1 - 97) / 31 = 7800.
  EXPECT_EQ((bytes.size() - headerLength) / recordLength, size_t(total));
  // Both readers give one line per record: the name, a tab, then the memo.
  for (const auto& lines :
       {testing_util::ReadWithDbfread(path), testing_util::ReadWithXBase(path)}) {
    ASSERT_EQ(lines.size(), size_t(total)) << lines.front();
    std::set<std::string> distinct(lines.begin(), lines.end());
    EXPECT_EQ(distinct.size(), size_t(total));
    for (const std::string& line : lines) {
      // For "w2-15\tmemo 15", dash points before "15" and tab after it, so the memo must read
      // "memo 15".
      const size_t dash = line.find('-'), tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos) << line;
      // dbfread takes a dBASE IV memo's length without its 8 head bytes and so reads 8 bytes
      // of the block's blank fill too.
      const std::string memo = line.substr(tab + 1, line.find_last_not_of(' ') - tab);
      EXPECT_EQ(memo, "memo " + line.substr(dash + 1, tab - dash - 1)) << line;
    }
  }
}

// Date-times on both sides of the end of 1899, and one in year 1, must come back from the dump
// exactly as appended.
TEST(AppendCommand, DateTimesRoundTripOnBothSidesOf1900) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  ASSERT_EQ(Cli("create " + path + " --level 7 --field at:@").exitCode, 0);
  // Each time is one record, so record i + 1 must show kTimes[i].
  const std::vector<std::string> kTimes = {"1850-06-15T12:00:00", "1899-12-29T06:00:00",
                                           "1899-12-30T00:00:00", "2024-02-29T23:59:59",
                                           "0001-01-01T00:00:01"};
  std::string lines;
  for (const std::string& time : kTimes) lines += "{\"at\":\"" + time + "\"}\n";
  WriteText(dir.File("in.jsonl"), lines);
  ASSERT_EQ(Cli("append " + path + " " + dir.File("in.jsonl")).exitCode, 0);
  const Result dump = Cli("dump " + path);
  std::string expected;
  for (size_t i = 0; i < kTimes.size(); ++i)
    expected += "{\"recno\":" + std::to_string(i + 1) + ",\"deleted\":false,\"values\":[\"" +
                kTimes[i] + "\"]}\n";
  EXPECT_EQ(Records(dump.out), expected);
}

TEST(DumpCommand, SkipsRecordAreasBeingWrittenAndNamesCutMemos) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  ASSERT_EQ(Cli("create " + path + " --level 4 --field name:C:4 --field note:M").exitCode, 0);
  WriteText(dir.File("in.jsonl"), R"({"name":"a","note":"first"}
{"name":"b","note":"second"}
{"name":"c","note":"third"}
)");
  ASSERT_EQ(Cli("append " + path + " " + dir.File("in.jsonl")).exitCode, 0);
  // Record 2 as an appender leaves it before writing (zeros); the last memo claims 1 MB.
  auto table = ReadBytes(path);
  const size_t headerLength = table[8] | table[9] << 8, recordLength = table[10] | table[11] << 8;
  // Record 1 starts at headerLength, so record 2 starts one record length later.
  std::fill_n(table.begin() + long(headerLength + recordLength), recordLength, 0);
  testing_util::WriteBytes(path, table);
  auto memo = ReadBytes(dir.File("t.dbt"));
  // The third memo starts at block 3 of 512 bytes; the assert makes sure it begins with 0xFF
  // before its length byte is changed.
  const size_t third = 3 * 512;
  ASSERT_EQ(memo[third], 0xFF);
  memo[third + 6] = 0x10;  // length 0x100008 + 8
  testing_util::WriteBytes(dir.File("t.dbt"), memo);

  const Result dump = Cli("dump " + path);
  ASSERT_EQ(dump.exitCode, 0) << dump.out;
  const std::string records = Records(dump.out);
  // Record 1 reads as it was, record 2 is skipped, and record 3 comes last.
  EXPECT_EQ(records.substr(0, records.find('\n') + 1),
            "{\"recno\":1,\"deleted\":false,\"values\":[\"a\",\"first\"]}\n");
  const auto last = nlohmann::json::parse(records.substr(records.find('\n') + 1));
  EXPECT_EQ(last["recno"], 3);
  // The cut memo still shows the start of its text and names NOTE under "damaged".
  EXPECT_EQ(last["values"][1].get<std::string>().substr(0, 5), "third");
  EXPECT_EQ(last["damaged"], nlohmann::json::array({"NOTE"}));
  // Only two record lines: the zeroed record gives no line at all.
  EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 2);
}

// The sample table in the source tree must read back with its header values, all 50 records, both
// deleted ones, and German text in fields and memos.
TEST(Samples, BookkeepingTableReadsBackWithItsMemos) {
  const Result dump =
      Cli(std::string("dump --deleted ") + TABULET_SOURCE_DIR + "/samples/buchungen.dbf");
  ASSERT_EQ(dump.exitCode, 0) << dump.out;
  EXPECT_NE(dump.out.find("\"level\":4,\"version\":139,\"language_driver\":97,"
                          "\"code_page\":1252,\"records\":50"),
            std::string::npos);
  // The header line plus 50 record lines.
  EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), 51);
  size_t deleted = 0;
  for (size_t at = dump.out.find("\"deleted\":true"); at != std::string::npos;
       at = dump.out.find("\"deleted\":true", at + 1))
    ++deleted;
  EXPECT_EQ(deleted, 2u);
  EXPECT_NE(dump.out.find("\"Büromaterial Müller & Söhne\""), std::string::npos);
  EXPECT_NE(dump.out.find("Rückfrage bei Frau Weiß"), std::string::npos);
  EXPECT_NE(dump.out.find("Position 20: Leistung gemäß Angebot"), std::string::npos);
}

// At each level record 2 is updated, with a longer memo than before, and record 3 is deleted; the
// dump must show both, and at levels other than 7 dbfread and XBase must see only records 1 and 2.
TEST(EditCommands, UpdateAndDeleteAtEveryLevelReadBackSeenByPythonAndPerl) {
  const char* const kLevels[] = {"3", "4", "25", "7"};
  for (const char* level : kLevels) {
    SCOPED_TRACE(level);
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    ASSERT_EQ(Cli("create " + path + " --level " + level +
                  " --field name:C:12 --field qty:N:6 --field ok:L --field day:D --field note:M")
                  .exitCode,
              0);
    WriteText(dir.File("in.jsonl"),
              R"({"name":"Erster","qty":1,"ok":true,"day":"2024-01-01","note":"eins"}
{"name":"Zweiter","qty":2,"ok":true,"day":"2024-01-02","note":"zwei"}
{"name":"Dritter","qty":3,"ok":true,"day":"2024-01-03","note":"drei"}
)");
    ASSERT_EQ(Cli("append " + path + " " + dir.File("in.jsonl")).exitCode, 0);
    // FIELD=VALUE pairs; the memo text has blanks, so the shell quotes it whole.
    Result run = Cli("update " + path +
                     " --rec 2 name=Größer qty=77 ok=false day=2025-01-31 'note=ein laengerer Text "
                     "als zuvor' ");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    run = Cli("delete " + path + " --rec 3");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const Result dump = Cli("dump --deleted " + path);
    EXPECT_NE(
        dump.out.find(
            R"({"recno":2,"deleted":false,"values":["Größer",77,false,"2025-01-31","ein laengerer Text als zuvor"]})"),
        std::string::npos)
        << dump.out;
    EXPECT_NE(dump.out.find(R"({"recno":3,"deleted":true,"values":["Dritter")"), std::string::npos);
    // Neither reader knows dBASE 7's 48-byte field descriptors.
    if (std::string(level) == "7") continue;
    // The readers leave out the deleted record 3, so each gives two lines.
    for (const auto& lines :
         {testing_util::ReadWithDbfread(path), testing_util::ReadWithXBase(path)}) {
      ASSERT_EQ(lines.size(), 2u) << lines.front();
      EXPECT_EQ(lines[0].substr(0, 7), "Erster\t") << lines[0];
      // The readers take the text as Latin-1 bytes of the table's code page.
      EXPECT_NE(lines[1].find("\t77\t"), std::string::npos) << lines[1];
      EXPECT_NE(lines[1].find("ein laengerer Text als zuvor"), std::string::npos) << lines[1];
    }
  }
}

TEST(EditCommands, ARecordAnotherProcessHoldsChangesNothingSeenByPython) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  ASSERT_EQ(Cli("create " + path + " --level 4 --field name:C:8 --field note:M").exitCode, 0);
  WriteText(dir.File("in.jsonl"), "{\"name\":\"eins\",\"note\":\"a\"}\n{\"name\":\"zwei\"}\n");
  ASSERT_EQ(Cli("append " + path + " " + dir.File("in.jsonl")).exitCode, 0);
  const auto tableBefore = ReadBytes(path);
  const auto memoBefore = ReadBytes(dir.File("t.dbt"));
  // The child opens the table read-write, locks record 1, signals, and keeps the lock until it is
  // released.
  testing_util::Child holder([&](testing_util::Child& self) {
    dbf::TDbfFile file(path);
    file.SetMode(dbf::pfReadWriteOpen);
    file.Open();
    std::vector<uint8_t> record(static_cast<size_t>(file.GetRecordSize()));
    file.LockRecord(1, record.data());
    self.Signal();
    self.WaitRelease();
    return 0;
  });
  // The commands must only run once the lock is really held.
  holder.WaitReady();
  // The delete names record 2, which is not locked, before record 1, and still leaves the table
  // unchanged, so a delete of several records changes either all of them or none.
  for (const std::string& command :
       {"update " + path + " --rec 1 name=neu note=neu", "delete " + path + " --rec 2 --rec 1"}) {
    const Result run = Cli(command);
    EXPECT_EQ(run.exitCode, 1) << command;
    EXPECT_NE(run.out.find("Record locked."), std::string::npos) << run.out;
    // Neither the table nor the memo file may change by a single byte while the lock is held.
    EXPECT_EQ(ReadBytes(path), tableBefore) << command;
    EXPECT_EQ(ReadBytes(dir.File("t.dbt")), memoBefore) << command;
  }
  holder.Release();
  EXPECT_EQ(holder.Join(), 0);
  // Once the holder has ended, the same delete succeeds and dbfread sees no records left.
  ASSERT_EQ(Cli("delete " + path + " --rec 2 --rec 1").exitCode, 0);
  EXPECT_EQ(testing_util::ReadWithDbfread(path).size(), 0u);
}

// Usage errors exit with 2 and value errors with 1; in either case the table stays the same, byte
// for byte.
TEST(EditCommands, BadArgumentsChangeNothing) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  ASSERT_EQ(
      Cli("create " + path + " --level 7 --field name:C:4 --field n:N:3 --field id:+").exitCode, 0);
  WriteText(dir.File("in.jsonl"), "{\"name\":\"eins\",\"n\":1}\n");
  ASSERT_EQ(Cli("append " + path + " " + dir.File("in.jsonl")).exitCode, 0);
  const auto before = ReadBytes(path);
  struct Case {
    std::string arguments;
    int exitCode;
    std::string message;
  } const kCases[] = {
      {"update " + path + " --rec 1", 2, "nothing to update"},
      {"update " + path + " --rec 1 name", 2, "\"name\" is not FIELD=VALUE"},
      {"update " + path + " --rec 1 size=3", 1, "the table has no field \"size\""},
      {"update " + path + " --rec 1 n=viele", 1, "field n: expected a number"},
      {"update " + path + " --rec 1 n=1000", 1, "does not fit field \"N\""},
      {"update " + path + " --rec 1 name=fünfe", 1, "field name: the text needs 5 bytes"},
      {"update " + path + " --rec 1 name=Ω", 1, "cannot hold the character U+03A9"},
      {"update " + path + " --rec 1 id=5", 1, "the table numbers autoincrement fields"},
      {"update " + path + " --rec 2 name=x", 1, "record 2 does not exist: the table holds 1"},
      {"delete " + path + " --rec 0", 1, "record 0 does not exist"},
      {"delete " + path, 2, "--rec is required"},
  };
  // Each case checks the exit code, the message, and that the table's bytes are unchanged.
  for (const Case& c : kCases) {
    const Result run = Cli(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << ": " << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.arguments << ": " << run.out;
    EXPECT_EQ(ReadBytes(path), before) << c.arguments;
  }
  // Numbers and true/false written into a text field are its text; JSON text is unquoted.
  ASSERT_EQ(Cli("update " + path + " --rec 1 name=12 n='\"7\"'").exitCode, 1);
  // true in a text field is stored as the text "true".
  ASSERT_EQ(Cli("update " + path + " --rec 1 name=true n=7").exitCode, 0);
  // The third value is the autoincrement id the first record got.
  EXPECT_NE(Cli("dump " + path).out.find(R"("values":["true",7,0])"), std::string::npos);
  // The quoted JSON text "12" is stored without its quotes, and null clears n.
  ASSERT_EQ(Cli("update " + path + " --rec 1 name='\"12\"' n=null").exitCode, 0);
  EXPECT_NE(Cli("dump " + path).out.find(R"("values":["12",null,0])"), std::string::npos);
}

// A field of a type this program does not know is never written: update refuses it (null
// too) and changes nothing, append takes only null there and the new record's field is blank,
// and changing the other fields keeps its bytes.
TEST(EditCommands, FieldsOfAnUnknownTypeAreNeverWritten) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  // The record's PIC bytes are 01, AB and 00, which the dump shows as the hex text "01ab00".
  testing_util::DbfBuilder(0x03, {{"NAME", 'C', 4}, {"PIC", 'P', 3}}, 0x57)
      .Record({"Anna", std::string("\x01\xAB\x00", 3)})
      .Write(path);
  const auto before = ReadBytes(path);
  const std::string refused = "field PIC: its type P is unknown to this program";
  // Both a value and null for PIC are refused, and the table stays as it was.
  for (const char* value : {"01ab01", "null"}) {
    const Result run = Cli("update " + path + " --rec 1 PIC=" + std::string(value));
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find(refused), std::string::npos) << run.out;
    EXPECT_EQ(ReadBytes(path), before);
  }
  WriteText(dir.File("bad.jsonl"), "{\"NAME\":\"Bert\",\"PIC\":\"01ab00\"}\n");
  const Result bad = Cli("append " + path + " " + dir.File("bad.jsonl"));
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.out.find("line 1: " + refused), std::string::npos) << bad.out;
  EXPECT_EQ(ReadBytes(path), before);

  // Changing only NAME must keep PIC's three bytes.
  ASSERT_EQ(Cli("update " + path + " --rec 1 NAME=Anne").exitCode, 0);
  WriteText(dir.File("in.jsonl"), "{\"NAME\":\"Bert\",\"PIC\":null}\n");
  // Append takes null for PIC, and the new record's field is left blank.
  ASSERT_EQ(Cli("append " + path + " " + dir.File("in.jsonl")).exitCode, 0);
  const Result dump = Cli("dump " + path);
  // Record 1 keeps "01ab00"; record 2's three blank bytes show as "202020".
  EXPECT_EQ(Records(dump.out),
            "{\"recno\":1,\"deleted\":false,\"values\":[\"Anne\",\"01ab00\"]}\n"
            "{\"recno\":2,\"deleted\":false,\"values\":[\"Bert\",\"202020\"]}\n");
}

// A table created at any level, in the locale's code page or the one --codepage names, names
// that code page in its language byte: Python's dbfread, taking its codec from that byte, reads
// the text and the memos as they were appended.
TEST(CreateCommand, TablesOfEveryLevelAndCodePageAreReadRightByPython) {
  struct Text {
    const char* codePage;  // --codepage, or none: the German locale's 1252
    const char* codec;     // dbfread's name of the code page
    std::string name, note;
  } const kTexts[] = {
      {"", "cp1252", "Größe Äpfel", "Maß ½"},
      {"850", "cp850", "Größe Äpfel", "Maß ü"},
      {"1250", "cp1250", "Łódź Größe", "Žluťoučký"},
      {"866", "cp866", "Привет мир", "Ёлка"},
  };
  // Five level settings times four texts give 20 tables, each made in a fresh directory.
  for (const char* level : {"3", "4", "25", "25 --vfp", "7"}) {
    for (const Text& text : kTexts) {
      SCOPED_TRACE(testing::Message() << "level " << level << " code page " << text.codec);
      TempDir dir;
      const std::string path = dir.File("t.dbf");
      // An empty codePage adds no option, so the table takes the locale's code page.
      const std::string codePage =
          *text.codePage ? std::string(" --codepage ") + text.codePage : std::string();
      const Result created = Cli("create " + path + " --level " + level +
                                 " --field name:C:20 --field note:M" + codePage);
      ASSERT_EQ(created.exitCode, 0) << created.out;
      WriteText(dir.File("in.jsonl"),
                nlohmann::json({{"name", text.name}, {"note", text.note}}).dump() + "\n");
      const Result appended = Cli("append " + path + " " + dir.File("in.jsonl"));
      ASSERT_EQ(appended.exitCode, 0) << appended.out;
      // The first line is the codec dbfread chose from the language byte, and the second is the
      // record.
      auto lines = testing_util::ReadWithDbfreadInItsCodePage(path);
      ASSERT_EQ(lines.size(), 2u) << lines.front();
      EXPECT_EQ(lines[0], text.codec);
      // dbfread takes a dBASE IV memo's length as counting its text alone (dBASE counts the
      // 8-byte head too) and shows blanks of the block after it.
      while (!lines[1].empty() && lines[1].back() == ' ') lines[1].pop_back();
      EXPECT_EQ(lines[1], text.name + "\t" + text.note);
    }
  }
  // A code page no language byte of the level names is refused before anything is made.
  for (const char* arguments :
       {"--level 7 --field a:C:1 --codepage 10000", "--level 4 --field a:C:1 --codepage 65001",
        "--level 4 --field a:C:1 --codepage 4711"}) {
    TempDir dir;
    const Result run = Cli("create " + dir.File("t.dbf") + " " + arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments;
    EXPECT_NE(run.out.find("--codepage"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(dir.File("t.dbf"))) << arguments;
  }
}
