// tabulet-cli index, and appends keeping the production index current, run as a user runs
// them; several appenders at once; Perl XBase walking an index we built.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/foreign_readers.h"
#include "support/test_util.h"

using testing_util::Cli;
using testing_util::ReadBytes;
using testing_util::TempDir;

namespace {

using Result = testing_util::CliResult;

// Splits on newline only, so a carriage return stays at a line's end. An empty text gives no
// lines, and a last line without a newline still counts.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A table of NAME C(12), AMOUNT N(8,2) with `count` records, their names out of order.
std::string MakeTable(TempDir& dir, int count) {
  // The exit codes are checked with EXPECT because this helper returns a value, where ASSERT
  // cannot be used. A failed step is reported and the caller goes on.
  const std::string path = dir.File("t.dbf");
  EXPECT_EQ(Cli("create " + path + " --level 4 --field name:C:12 --field amount:N:8:2").exitCode,
            0);
  std::string lines;
  // Record i gets the name n(i × 7919 mod 1009): record 1 gets n856 and record 3 gets n550. Since
  // 1009 is prime and 7919 is no multiple of it, the names stay distinct while count is below
  // 1009. Amounts repeat every 97 records, so records 1 and 98 both hold 1.25.
  for (int i = 1; i <= count; ++i)
    lines += "{\"name\":\"n" + std::to_string(i * 7919 % 1009) +
             "\",\"amount\":" + std::to_string(i % 97) + ".25}\n";
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before append reads it.
  std::ofstream(dir.File("in.jsonl")) << lines;
  EXPECT_EQ(Cli("append " + path + " " + dir.File("in.jsonl")).exitCode, 0);
  return path;
}

}  // namespace

TEST(IndexCommand, SeekDashLooksUpEveryLineOfInputInOrder) {
  TempDir dir;
  const std::string path = MakeTable(dir, 500);  // record i: n(i × 7919 mod 1009), i mod 97 + .25
  ASSERT_EQ(Cli("index " + path + " --create byname --expr 'UPPER(NAME)'").exitCode, 0);
  ASSERT_EQ(Cli("index " + path + " --create amt --expr AMOUNT --descending").exitCode, 0);
  struct Case {
    std::string value;
    nlohmann::json rec;  // null: not found
  };
  // UPPER(NAME) turns record 1's n856 into N856 and record 3's n550 into N550. The cases mix hits,
  // misses, and one input longer than the 12-byte key.
  const std::vector<Case> names = {
      {"N856", 1},
      {"N550\r", 3},      // a CRLF line end
      {"n856", nullptr},  // the keys are upper case
      {"N", nullptr},     // the start of every key, but no key
      {"N856 and more than the key holds", nullptr},
      {"", nullptr},
      {"N550", 3},  // again, after misses
  };
  std::string input;
  for (const Case& c : names) input += c.value + "\n";
  // Binary mode writes the \r of the second case unchanged, so the input really holds a CRLF line
  // end.
  std::ofstream(dir.File("names.txt"), std::ios::binary) << input;
  const Result byName = Cli("index " + path + " --tag byname --seek - <" + dir.File("names.txt"));
  ASSERT_EQ(byName.exitCode, 0) << byName.out;
  const std::vector<std::string> lines = Lines(byName.out);
  // Each input line yields exactly one output line, misses included, so lines[i] answers names[i].
  ASSERT_EQ(lines.size(), names.size()) << byName.out;
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(nlohmann::json::parse(lines[i])["rec"], names[i].rec) << names[i].value;

  // A numeric tag: equal keys give the first entry (record 1 of the records holding 1.25);
  // what is no number is found nowhere.
  std::ofstream(dir.File("amounts.txt")) << "1.25\nabc\n96.25\n1.5\n";
  const Result byAmount = Cli("index " + path + " --tag amt --seek - <" + dir.File("amounts.txt"));
  ASSERT_EQ(byAmount.exitCode, 0) << byAmount.out;
  const std::vector<std::string> amounts = Lines(byAmount.out);
  ASSERT_EQ(amounts.size(), 4u) << byAmount.out;
  // Records 1, 98, 195 and more hold 1.25, and the first entry is expected to be record 1.
  EXPECT_EQ(nlohmann::json::parse(amounts[0])["rec"], 1);
  EXPECT_TRUE(nlohmann::json::parse(amounts[1])["rec"].is_null());
  // Records 96, 193, 290, 387 and 484 hold 96.25, and record 96 is expected as the first. 1.5
  // matches no stored amount, because every amount ends in .25, so it gives null.
  EXPECT_EQ(nlohmann::json::parse(amounts[2])["rec"], 96);
  EXPECT_TRUE(nlohmann::json::parse(amounts[3])["rec"].is_null());
}

TEST(IndexCommand, CreateListWalkSeekAndCheckTags) {
  TempDir dir;
  const std::string path = MakeTable(dir, 500);
  ASSERT_EQ(Cli("index " + path + " --create byname --expr 'UPPER(NAME)'").exitCode, 0);
  ASSERT_EQ(Cli("index " + path + " --create amt --expr AMOUNT --descending").exitCode, 0);
  EXPECT_EQ(ReadBytes(path)[28], 1);  // the table now has a production index

  // With no option, index prints one JSON line per tag. BYNAME, created first, is expected on the
  // first line and AMT on the second.
  const Result list = Cli("index " + path);
  ASSERT_EQ(list.exitCode, 0) << list.out;
  const std::vector<std::string> tags = Lines(list.out);
  ASSERT_EQ(tags.size(), 2u);
  const auto first = nlohmann::json::parse(tags[0]);
  EXPECT_EQ(first["tag"], "BYNAME");
  EXPECT_EQ(first["expression"], "UPPER(NAME)");
  EXPECT_EQ(first["type"], "C");
  // The key length equals NAME's width of 12, and keys counts all 500 records.
  EXPECT_EQ(first["key_length"], 12);
  EXPECT_EQ(first["keys"], 500);
  EXPECT_EQ(nlohmann::json::parse(tags[1])["descending"], true);

  const Result keys = Cli("index " + path + " --tag amt --keys");
  ASSERT_EQ(keys.exitCode, 0) << keys.out;
  // 1e9 lies above every amount (the largest is 96.25), so the first key passes. Each later key
  // may not exceed the one before it, as the descending tag requires.
  double previous = 1e9;
  int count = 0;
  for (const std::string& line : Lines(keys.out)) {
    const double key = nlohmann::json::parse(line)["key"];
    EXPECT_LE(key, previous);
    previous = key;
    ++count;
  }
  EXPECT_EQ(count, 500);

  const Result seek = Cli("index " + path + " --tag byname --seek N10");
  ASSERT_EQ(seek.exitCode, 0) << seek.out;
  // rfind at position 0 tests that the found key begins with N10. ZZZ sorts after every N key and
  // finds nothing, giving exit 1; an unknown tag is a usage error, giving exit 2.
  EXPECT_EQ(nlohmann::json::parse(seek.out)["key"].get<std::string>().rfind("N10", 0), 0u);
  EXPECT_EQ(Cli("index " + path + " --tag byname --seek ZZZ").exitCode, 1);
  EXPECT_EQ(Cli("index " + path + " --tag nosuch --keys").exitCode, 2);

  // Appends keep every tag current; the check agrees.
  std::ofstream(dir.File("more.jsonl")) << "{\"name\":\"aaa\",\"amount\":1}\n"
                                           "{\"name\":\"zzz\",\"amount\":99999}\n";
  // The two new records are 501 (aaa) and 502 (zzz). Under UPPER(NAME), AAA sorts before every N
  // key, so the first byname entry must be record 501.
  ASSERT_EQ(Cli("append " + path + " " + dir.File("more.jsonl")).exitCode, 0);
  const Result check = Cli("index " + path + " --check");
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_EQ(
      nlohmann::json::parse(Lines(Cli("index " + path + " --tag byname --keys").out)[0])["rec"],
      501);

  // An index another program left stale is reported, a unique tag too; a rebuild mends it.
  ASSERT_EQ(Cli("index " + path + " --delete-tag amt").exitCode, 0);
  // After amt is deleted and uname created, the index file holds BYNAME and UNAME. The snapshot
  // taken before record 503 (mmm) is appended gets written back, so neither tag holds that record.
  ASSERT_EQ(Cli("index " + path + " --create uname --expr NAME --unique").exitCode, 0);
  const std::vector<uint8_t> before = ReadBytes(dir.File("t.mdx"));
  std::ofstream(dir.File("late.jsonl")) << "{\"name\":\"mmm\",\"amount\":5}\n";
  ASSERT_EQ(Cli("append " + path + " " + dir.File("late.jsonl")).exitCode, 0);
  testing_util::WriteBytes(dir.File("t.mdx"), before);  // as if the append had not seen it
  const Result stale = Cli("index " + path + " --check");
  EXPECT_EQ(stale.exitCode, 1);
  EXPECT_NE(stale.out.find("BYNAME: record 503 has no entry"), std::string::npos) << stale.out;
  EXPECT_NE(stale.out.find("UNAME: the key of record 503 is in no entry"), std::string::npos)
      << stale.out;
  // A rebuild reads every record again, so the check then passes and both tags remain listed.
  ASSERT_EQ(Cli("index " + path + " --rebuild").exitCode, 0);
  EXPECT_EQ(Cli("index " + path + " --check").exitCode, 0);
  EXPECT_EQ(Lines(Cli("index " + path).out).size(), 2u);
}

// Perl XBase walks an NDX and a tag of a production MDX that we built in the order we do.
TEST(IndexCommand, PerlXBaseWalksIndexesWeBuiltInOurOrder) {
  TempDir dir;
  const std::string path = MakeTable(dir, 700);
  const std::string ndx = dir.File("names.ndx");
  // --file writes this tag into its own NDX file. The next command puts BYNAME into the production
  // index t.mdx instead.
  ASSERT_EQ(Cli("index " + path + " --create names --expr NAME --file " + ndx).exitCode, 0);
  ASSERT_EQ(Cli("index " + path + " --create byname --expr NAME").exitCode, 0);
  struct Case {
    std::string file, tag, arguments;
  } const kCases[] = {{ndx, "", ndx + " --keys"},
                      {dir.File("t.mdx"), "BYNAME", "--tag byname --keys"}};
  // Perl XBase gives one line per entry, with the key before a tab. Only that key part is
  // compared, position by position, with our --keys output.
  for (const Case& c : kCases) {
    std::vector<std::string> ours;
    for (const std::string& line : Lines(Cli("index " + path + " " + c.arguments).out))
      ours.push_back(nlohmann::json::parse(line)["key"]);
    const std::vector<std::string> theirs = testing_util::ReadWithXBaseIndex(path, c.file, c.tag);
    ASSERT_EQ(theirs.size(), ours.size()) << c.file << ": " << theirs.front();
    for (size_t i = 0; i < ours.size(); ++i)
      EXPECT_EQ(theirs[i].substr(0, theirs[i].find('\t')), ours[i]) << c.file << " " << i;
  }
}

TEST(IndexCommand, SeveralAppendersKeepOneIndexedTableWhole) {
  TempDir dir;
  const std::string path = MakeTable(dir, 10);
  ASSERT_EQ(Cli("index " + path + " --create byname --expr NAME").exitCode, 0);
  ASSERT_EQ(Cli("index " + path + " --create amt --expr AMOUNT").exitCode, 0);
  // Four background append processes each add 300 records to the 10-record table, while both tags
  // must stay current.
  const int kWriters = 4, kEach = 300;
  std::string command = "sh -c '";
  for (int w = 0; w < kWriters; ++w) {
    std::string lines;
    for (int i = 0; i < kEach; ++i)
      lines += "{\"name\":\"w" + std::to_string(w) + "-" + std::to_string(i) +
               "\",\"amount\":" + std::to_string((i * 13 + w) % 500) + "}\n";
    const std::string input = dir.File("w" + std::to_string(w) + ".jsonl");
    std::ofstream(input) << lines;
    // $TABULET_CLI sits inside the single quotes, so the inner shell expands it. A failing writer
    // prints "writer failed", which the output check below catches.
    command += "(\"$TABULET_CLI\" append " + path + " " + input + " || echo writer failed) & ";
  }
  command += "wait'";
  // After the CLI's own --version run and the semicolon, the same shell runs the sh line. That
  // line starts every writer and waits for all of them.
  const Result run = Cli("--version >/dev/null; " + command);
  EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;
  const Result check = Cli("index " + path + " --check");
  EXPECT_EQ(check.exitCode, 0) << check.out;
  const std::vector<std::string> keys = Lines(Cli("index " + path + " --tag byname --keys").out);
  // 10 + 4 × 300 = 1210 entries are expected. A set of their record numbers of the same size shows
  // that no record appears twice.
  EXPECT_EQ(keys.size(), size_t(10 + kWriters * kEach));
  std::set<int> records;
  for (const std::string& line : keys)
    records.insert(nlohmann::json::parse(line)["rec"].get<int>());
  EXPECT_EQ(records.size(), keys.size());
}

// Editors changing their own records while others append: every record keeps exactly one
// entry per tag, each holding the record's key as it now is.
TEST(IndexCommand, EditorsAndAppendersAtOnceLeaveEveryKeyOnceAndCurrent) {
  TempDir dir;
  // Editor e rewrites records e×12+1 to e×12+12, so editor 1 owns records 13 to 24. The table
  // starts with exactly these 36 records, so editors never touch appended ones.
  const int kEditors = 3, kEdits = 12, kAppenders = 2, kEach = 150;
  const std::string path = MakeTable(dir, kEditors * kEdits);
  ASSERT_EQ(Cli("index " + path + " --create byname --expr NAME").exitCode, 0);
  ASSERT_EQ(Cli("index " + path + " --create amt --expr AMOUNT").exitCode, 0);
  std::string command = "sh -c '";
  for (int e = 0; e < kEditors; ++e) {
    // Shell arithmetic gives record r the name e$r and the amount r×3, so record 24 gets e24 and
    // 72. After its edits, each editor deletes its first record: 1, 13 or 25.
    command += "(for i in $(seq 1 " + std::to_string(kEdits) + "); do r=$((i + " +
               std::to_string(e * kEdits) + ")); \"$TABULET_CLI\" update " + path +
               " --rec $r NAME=e$r AMOUNT=$((r * 3)) || echo editor failed; done; " +
               "\"$TABULET_CLI\" delete " + path + " --rec " + std::to_string(e * kEdits + 1) +
               " || echo delete failed) & ";
  }
  for (int a = 0; a < kAppenders; ++a) {
    std::string lines;
    for (int i = 0; i < kEach; ++i)
      lines += "{\"name\":\"a" + std::to_string(a) + "-" + std::to_string(i) +
               "\",\"amount\":" + std::to_string(i % 50) + "}\n";
    const std::string input = dir.File("a" + std::to_string(a) + ".jsonl");
    std::ofstream(input) << lines;
    command += "(\"$TABULET_CLI\" append " + path + " " + input + " || echo appender failed) & ";
  }
  command += "wait'";
  const Result run = Cli("--version >/dev/null; " + command);
  EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;
  const Result check = Cli("index " + path + " --check");
  EXPECT_EQ(check.exitCode, 0) << check.out;

  // 36 edited records plus 2 × 150 appended give 336 entries. The deleted records 1, 13 and 25
  // still count, because each keeps its entry.
  const size_t total = size_t(kEditors * kEdits + kAppenders * kEach);
  std::map<int, std::string> names;
  for (const std::string& line : Lines(Cli("index " + path + " --tag byname --keys").out)) {
    const auto entry = nlohmann::json::parse(line);
    // emplace fails for a record number already seen, so a second entry for one record fails the
    // test.
    EXPECT_TRUE(names.emplace(entry["rec"].get<int>(), entry["key"].get<std::string>()).second)
        << line;
  }
  ASSERT_EQ(names.size(), total);
  for (int r = 1; r <= kEditors * kEdits; ++r) {
    std::string name = names[r];
    // Keys come padded with blanks to the field width, so they are trimmed before comparing.
    name.erase(name.find_last_not_of(' ') + 1);
    EXPECT_EQ(name, "e" + std::to_string(r));
  }
  std::map<int, double> amounts;
  for (const std::string& line : Lines(Cli("index " + path + " --tag amt --keys").out)) {
    const auto entry = nlohmann::json::parse(line);
    amounts[entry["rec"].get<int>()] = entry["key"].get<double>();
  }
  ASSERT_EQ(amounts.size(), total);
  // Every edited record's amount key must equal its last written value, for example 39 for record
  // 13.
  for (int r = 1; r <= kEditors * kEdits; ++r) EXPECT_EQ(amounts[r], r * 3) << r;
}
