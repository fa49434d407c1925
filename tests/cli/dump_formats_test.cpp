// tabulet-cli dump --format csv|sql: the output loaded into real databases (PostgreSQL through
// a throw-away cluster, SQLite) and read back value for value against the JSON Lines dump of
// the same table; the CSV's exact bytes; names PostgreSQL needs quoted; bad options.
#include "cli/dump_formats.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/value_text.h"
#include "support/cli_runner.h"
#include "support/dbf_builder.h"
#include "support/foreign_readers.h"
#include "support/source_dir.h"
#include "support/test_util.h"

using nlohmann::json;
using testing_util::CliResult;
using testing_util::DbfBuilder;
using testing_util::OrderedDouble;
using testing_util::OrderedInt;
using testing_util::RunCli;
using testing_util::TempDir;
using testing_util::TimeStampBytes;
using testing_util::WriteText;

namespace {

// "t<i><extension>", built by appending (g++ 12 at -O3 warns falsely on "t" + to_string(i)).
std::string ScratchName(size_t i, const char* extension) {
  // ScratchName(3, ".sql") gives "t3.sql"; the Postgres test uses the same index for a table's SQL
  // script and for its psql output, so the two stay paired.
  std::string name = "t";
  name += std::to_string(i);
  name += extension;
  return name;
}

// 12 May 2023 13:45:30 in timestamp milliseconds.
constexpr double kStamp = (738652.0 * 86400 + 13 * 3600 + 45 * 60 + 30) * 1000;

// The texts that are hard to carry: CSV's and COPY's special characters, a line break of each
// kind, and Cyrillic (code page 1251).
const std::vector<std::string> kHardTexts = {
    "say \"hi\", then go",
    "tab\there",
    "back\\slash \\N",
    "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0",
    "x;y|z",
};
const std::string kHardMemo = "line 1\r\nline 2\n\"quoted\", \\. end\ttab \xC4\xE0";

// Binary mode keeps CRLF line ends in CSV output and logs exactly as written, so byte comparisons
// see them unchanged.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A dBASE IV memo file of 512-byte blocks holding each of `memos` as a counted memo, the
// first at block 1.
std::vector<uint8_t> MemoFile(const std::vector<std::string>& memos) {
  // Block 0 is the header block, so the first memo lands in block 1.
  std::vector<uint8_t> bytes(512, 0);
  bytes[21] = 2;  // block size 512, little-endian at offset 20
  for (const std::string& memo : memos) {
    std::vector<uint8_t> block(512, ' ');
    // The counted length covers the 8-byte head plus the memo text. A 10-byte memo gives 18,
    // written as bytes 18 and 0 at head offsets 4 and 5; only the low 16 bits are set.
    const uint32_t length = static_cast<uint32_t>(memo.size() + 8);
    const uint8_t head[8] = {0xFF, 0xFF, 0x08, 0x00, uint8_t(length), uint8_t(length >> 8), 0, 0};
    std::copy(head, head + 8, block.begin());
    std::copy(memo.begin(), memo.end(), block.begin() + 8);
    // Each memo takes exactly one 512-byte block, so memo i sits at block i + 1, which is the
    // block number that the tables' memo fields point at.
    bytes.insert(bytes.end(), block.begin(), block.end());
  }
  // The next free block is the header block plus one block per memo; with two memos it is 3.
  bytes[0] = static_cast<uint8_t>(1 + memos.size());  // next free block
  return bytes;
}

// A 10-wide memo field holds its block number right-aligned in blanks: MemoRef(1) is nine blanks
// and then "1".
std::string MemoRef(int block) {
  return std::string(9, ' ') + std::to_string(block);
}

// Tables with every field kind between them; returns their paths.
std::vector<std::string> MakeTables(const TempDir& dir) {
  // The texts table holds the character, numeric, float, date, logical and memo kinds.
  const std::string text = dir.File("texts.dbf");
  // Code page 1251 (language byte 0xC9).
  DbfBuilder texts(0x8B,
                   {{"NAME", 'C', 30},
                    {"ORDER", 'N', 5},
                    {"PRICE", 'N', 10, 2},
                    {"RATIO", 'F', 12, 4},
                    {"DAY", 'D', 8},
                    {"OK", 'L', 1},
                    {"NOTE", 'M', 10},
                    {"PIC", 'G', 10}},
                   0xC9);
  // Each hard text gets its own record. ORDER is i*1000+7 (i = 3 gives "3007"), logicals alternate
  // between "f" and "T", and every record points NOTE at memo block 1 and PIC at block 2.
  for (size_t i = 0; i < kHardTexts.size(); ++i)
    texts.Record({kHardTexts[i], std::to_string(i * 1000 + 7), "  -1234.50", "    0.0625",
                  "20240229", i % 2 ? "T" : "f", MemoRef(1), MemoRef(2)});
  // An all-empty record with an unset logical "?" carries the empty case of each kind through
  // every format.
  texts.Record({"", "", "", "", "", "?", "", ""});
  // A deleted record, which the default dumps of every format leave out, so the row counts still
  // match.
  texts.Record({"deleted", "1"}, true);
  texts.Write(text);
  // The second memo holds a zero byte and 0xFF; it is built with an explicit length of 6 because
  // the literal's zero would otherwise end the string.
  testing_util::WriteBytes(dir.File("texts.dbt"),
                           MemoFile({kHardMemo, std::string("\x00\x01\xFF\"\t\\", 6)}));

  // The blank in this file name makes every command line in these tests quote its paths.
  const std::string binary = dir.File("Binary Kinds.dbf");
  // The second record is zero-filled in its binary fields and has an empty date-time. The third
  // holds the largest 32-bit integer, a double near the range's edge and a stamp 999 ms later,
  // which tests the millisecond part.
  DbfBuilder(
      0x04,
      {{"ID", '+', 4}, {"COUNT", 'I', 4}, {"RATE", 'O', 8}, {"AT", '@', 8}, {"WHEN", 'T', 14}})
      .LanguageName("DBWINUS0")
      .Record({OrderedInt(1), OrderedInt(-7), OrderedDouble(0.1), TimeStampBytes(kStamp),
               "20230512134530"})
      .Record({OrderedInt(2), std::string(4, '\0'), std::string(8, '\0'), std::string(8, '\0'), ""})
      .Record({OrderedInt(3), OrderedInt(2147483647), OrderedDouble(-1.5e300),
               TimeStampBytes(kStamp + 999), "19991231235959"})
      .Write(binary);

  const std::string fox = dir.File("fox.dbf");
  // PRICE stores the 64-bit integer 123456789. N stores -5 as its 32-bit two's complement, and AT
  // is zero-filled.
  DbfBuilder(0x30, {{"PRICE", 'Y', 8}, {"SCORE", 'B', 8}, {"N", 'I', 4}, {"AT", 'T', 8}})
      .Record({testing_util::LittleEndian64(123456789),
               std::string("\x9a\x99\x99\x99\x99\x99\xb9\x3f", 8),
               testing_util::LittleEndian32(static_cast<uint32_t>(-5)), std::string(8, '\0')})
      .Write(fox);
  // The paths come back in the order texts, binary, fox; both database tests append a sample table
  // after them.
  return {text, binary, fox};
}

// The "values" arrays of the JSON Lines dump, one per record.
std::vector<json> JsonlValues(const std::string& path) {
  // With no --format the dump is JSON Lines. The first line is a header, and every later line is
  // one record whose "values" array follows the field order.
  const CliResult result = RunCli("dump '" + path + "'");
  EXPECT_EQ(result.exitCode, 0) << result.out;
  std::vector<json> rows;
  std::istringstream lines(result.out);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) rows.push_back(json::parse(line)["values"]);
  return rows;
}

// Exact equality comes first because for expected 0 the relative bound is 0. Otherwise the
// difference may be up to 1e-15 of the expected value: for 0.1 that allows about 1e-16.
bool SameNumber(double expected, double actual) {
  return expected == actual || std::fabs(expected - actual) <= std::fabs(expected) * 1e-15;
}

// A value as PostgreSQL gives it in row_to_json, against the JSON Lines value. Binary memos
// come as "\x…" hex there and as base64 here.
void ExpectPostgresValue(const json& expected, const json& actual, const std::string& where) {
  // PostgreSQL keeps a column's declared scale (for example -1234.50), so numbers are compared by
  // value, not by their text.
  if (expected.is_number()) {
    ASSERT_TRUE(actual.is_number()) << where << ": " << actual;
    EXPECT_TRUE(SameNumber(expected.get<double>(), actual.get<double>()))
        << where << ": " << expected << " != " << actual;
  } else if (actual.is_string() && actual.get<std::string>().rfind("\\x", 0) == 0) {
    const std::string hex = actual.get<std::string>().substr(2);
    std::string bytes;
    // The i + 1 bound drops an odd trailing hex digit instead of reading past the end.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    EXPECT_EQ(expected, cli::Base64Encode(bytes)) << where;
  } else {
    EXPECT_EQ(expected, actual) << where;
  }
}

// A value as SQLite holds it after importing the CSV (always text), against the JSON Lines
// value.
void ExpectCsvValue(const json& expected, const json& actual, const std::string& where) {
  // SQLite's CSV import stores every column as text, so each expected value is turned into the
  // text the CSV should carry.
  ASSERT_TRUE(actual.is_string()) << where << ": " << actual;
  const std::string text = actual.get<std::string>();
  // A null is written as an empty field.
  if (expected.is_null()) {
    EXPECT_EQ(text, "") << where;
  } else if (expected.is_number()) {
    EXPECT_TRUE(SameNumber(expected.get<double>(), std::strtod(text.c_str(), nullptr)))
        << where << ": " << expected << " != " << text;
  } else if (expected.is_boolean()) {
    // Logicals are written as the words true and false.
    EXPECT_EQ(text, expected.get<bool>() ? "true" : "false") << where;
  } else {
    const std::string value = expected.get<std::string>();
    // Date-times: "T" in JSON Lines, a blank in CSV.
    if (value.size() == 19 && value[10] == 'T')
      EXPECT_EQ(text, value.substr(0, 10) + " " + value.substr(11)) << where;
    else
      EXPECT_EQ(text, value) << where;
  }
}

}  // namespace

TEST(DumpFormats, SqlLoadsIntoPostgresValueForValue) {
  testing_util::ExpectNamedForProgram("Postgres");
  // The test is skipped, not failed, when either pg_virtualenv or psql is missing.
  if (std::system("command -v pg_virtualenv >/dev/null && command -v psql >/dev/null") != 0)
    GTEST_SKIP() << "PostgreSQL is not installed (Debian packages postgresql and "
                    "postgresql-common; scripts/install-deps.sh installs them)";
  TempDir dir;
  std::vector<std::string> tables = MakeTables(dir);
  // A shipped sample table runs alongside the built ones.
  tables.push_back(std::string(TABULET_SOURCE_DIR) + "/samples/buchungen.dbf");
  // One cluster for every table: each script loads twice (--drop replaces the first load),
  // then each table's rows come back as JSON in load order.
  std::string script = "set -e\n";
  for (size_t i = 0; i < tables.size(); ++i) {
    const std::string sql = dir.File(ScratchName(i, ".sql"));
    // The table name "T i" holds a blank, so the SQL must quote it, and the quoted form must
    // survive both the shell and psql.
    std::string arguments = "dump --format sql --drop --table 'T ";
    arguments += std::to_string(i);
    arguments += "' '";
    arguments += tables[i];
    arguments += "'";
    const CliResult dump = RunCli(arguments);
    ASSERT_EQ(dump.exitCode, 0) << dump.out;
    WriteText(sql, dump.out);
    // The first load's stderr is discarded, and the second load proves that --drop lets the script
    // run again over an existing table. Under set -e and ON_ERROR_STOP, a failing statement in
    // either load stops the script.
    script += "psql -q -X -v ON_ERROR_STOP=1 -f '" + sql + "' 2>/dev/null\n";
    script += "psql -q -X -v ON_ERROR_STOP=1 -f '" + sql + "'\n";
    const std::string number = std::to_string(i);
    const std::string out = dir.File(ScratchName(i, ".out"));
    // With -At, psql prints one bare JSON object per row, without headers or alignment, so each
    // output line parses on its own.
    script += "psql -X -At -v ON_ERROR_STOP=1 -c 'SELECT row_to_json(t) FROM \"T ";
    script += number;
    script += "\" t' > '";
    script += out;
    script += "'\n";
  }
  WriteText(dir.File("load.sh"), script);
  const std::string log = dir.File("load.log");
  // pg_virtualenv runs the whole script against a temporary cluster. All output goes to the log,
  // which is shown when the exit status is non-zero.
  ASSERT_EQ(
      std::system(("pg_virtualenv sh '" + dir.File("load.sh") + "' >'" + log + "' 2>&1").c_str()),
      0)
      << ReadText(log);

  for (size_t i = 0; i < tables.size(); ++i) {
    const std::vector<json> expected = JsonlValues(tables[i]);
    std::istringstream lines(ReadText(dir.File(ScratchName(i, ".out"))));
    // ordered_json keeps PostgreSQL's column order, so the n-th item lines up with the n-th JSON
    // Lines value.
    std::vector<nlohmann::ordered_json> actual;
    for (std::string line; std::getline(lines, line);)
      actual.push_back(nlohmann::ordered_json::parse(line));
    ASSERT_EQ(actual.size(), expected.size()) << tables[i];
    for (size_t row = 0; row < actual.size(); ++row) {
      size_t column = 0;
      ASSERT_EQ(actual[row].size(), expected[row].size());
      for (const auto& item : actual[row].items())
        ExpectPostgresValue(expected[row][column++], json::parse(item.value().dump()),
                            tables[i] + " row " + std::to_string(row) + " " + item.key());
    }
  }
}

TEST(DumpFormats, CsvImportsIntoSqliteValueForValue) {
  testing_util::ExpectNamedForProgram("Sqlite");
  if (std::system("command -v sqlite3 >/dev/null") != 0)
    GTEST_SKIP() << "sqlite3 is not installed (Debian package sqlite3; scripts/install-deps.sh "
                    "installs it)";
  TempDir dir;
  std::vector<std::string> tables = MakeTables(dir);
  tables.push_back(std::string(TABULET_SOURCE_DIR) + "/samples/buchungen.dbf");
  // Every table is dumped with each of the three delimiters, and SQLite is given the same
  // separator with CRLF as its row separator.
  for (const char* delimiter : {",", ";", "|"}) {
    for (const std::string& table : tables) {
      const std::string where = table + " delimited by " + delimiter;
      const CliResult dump =
          RunCli(std::string("dump --format csv --delimiter '") + delimiter + "' '" + table + "'");
      ASSERT_EQ(dump.exitCode, 0) << dump.out;
      WriteText(dir.File("t.csv"), dump.out);
      // The old database is removed so that .import creates a fresh table t, taking its column
      // names from the CSV's first line.
      std::remove(dir.File("t.db").c_str());
      const std::string command = "sqlite3 '" + dir.File("t.db") + "' '.mode csv' '.separator \"" +
                                  delimiter + "\" \"\\r\\n\"' '.import " + dir.File("t.csv") +
                                  " t' '.mode json' 'SELECT * FROM t' > '" + dir.File("t.json") +
                                  "' 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(dir.File("t.json"));
      const std::string out = ReadText(dir.File("t.json"));
      // In JSON mode SQLite prints nothing for an empty result, so empty output stands for no
      // rows.
      const auto actual =
          out.empty() ? nlohmann::ordered_json::array() : nlohmann::ordered_json::parse(out);
      const std::vector<json> expected = JsonlValues(table);
      ASSERT_EQ(actual.size(), expected.size()) << where;
      for (size_t row = 0; row < actual.size(); ++row) {
        size_t column = 0;
        for (const auto& item : actual[row].items())
          ExpectCsvValue(expected[row][column++], json::parse(item.value().dump()),
                         where + " row " + std::to_string(row) + " " + item.key());
      }
    }
  }
}

TEST(DumpFormats, CsvQuotesOnlyWhatNeedsIt) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  DbfBuilder(0x03, {{"A B", 'C', 12}, {"N", 'N', 6, 1}, {"D", 'D', 8}, {"L", 'L', 1}})
      .Record({"plain", "  -2.5", "20240101", "T"})
      .Record({"a,b", "", "", ""})
      .Record({"say \"x\"", "1", "", "n"})
      .Record({"two\r\nlines", "", "", ""})
      .Write(path);
  const CliResult comma = RunCli("dump --format csv " + path);
  EXPECT_EQ(comma.exitCode, 0);
  // Only the fields holding a comma, a quote or a line break are quoted, and inner quotes are
  // doubled. The stored "  -2.5" loses its blanks, and the logical "n" comes out as false.
  EXPECT_EQ(comma.out,
            "A B,N,D,L\r\n"
            "plain,-2.5,2024-01-01,true\r\n"
            "\"a,b\",,,\r\n"
            "\"say \"\"x\"\"\",1,,false\r\n"
            "\"two\r\nlines\",,,\r\n");
  // A delimiter that numbers and dates use puts those in quotes.
  const CliResult dash = RunCli("dump --format csv --delimiter - " + path);
  // The header "A B-N-D-L" ends with CRLF at offset 9, so searching from 11 finds the end of the
  // first data row; the compared text is the header plus that row.
  EXPECT_EQ(dash.out.substr(0, dash.out.find("\r\n", 11) + 2),
            "A B-N-D-L\r\nplain-\"-2.5\"-\"2024-01-01\"-true\r\n");
}

TEST(DumpFormats, SqlNamesAreQuotedWhereNeeded) {
  struct Case {
    const char* name;
    const char* written;
  };
  // Plain lowercase ASCII names stay bare, "text" included. Reserved words, capitals, a leading
  // digit, blanks, quotes (doubled), non-ASCII bytes and the empty name all get double quotes.
  const Case kCases[] = {
      {"amount", "amount"},
      {"_x1", "_x1"},
      {"order", "\"order\""},
      {"user", "\"user\""},
      {"text", "text"},
      {"Amount", "\"Amount\""},
      {"1st", "\"1st\""},
      {"a b", "\"a b\""},
      {"say\"x", "\"say\"\"x\""},
      {"gr\xC3\xB6\xC3\x9F"
       "e",
       "\"gr\xC3\xB6\xC3\x9F"
       "e\""},
      {"", "\"\""},
  };
  for (const Case& c : kCases) EXPECT_EQ(cli::QuotePostgresName(c.name), c.written) << c.name;
}

TEST(DumpFormats, BadOptionsAreUsageErrors) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  DbfBuilder(0x03, {{"A", 'C', 2}}).Record({"x"}).Write(path);
  struct Case {
    const char* options;
    const char* message;
  };
  const Case kCases[] = {
      {"--format xml", "unknown format \"xml\": use jsonl, csv or sql"},
      {"--format csv --delimiter ';;'",
       "bad delimiter \";;\": use one character other than a quote or a line break"},
      {"--format csv --delimiter '\"'",
       "bad delimiter \"\"\": use one character other than a quote or a line break"},
      {"--format sql --delimiter ';'", "--delimiter needs --format csv"},
      {"--delimiter ';'", "--delimiter needs --format csv"},
      {"--format csv --drop", "--table and --drop need --format sql"},
      {"--table x", "--table and --drop need --format sql"},
  };
  for (const Case& c : kCases) {
    const CliResult result = RunCli("dump " + std::string(c.options) + " " + path);
    // Exit code 2 marks a usage error, and every case must also print its message.
    EXPECT_EQ(result.exitCode, 2) << c.options;
    EXPECT_NE(result.out.find(c.message), std::string::npos) << c.options << ": " << result.out;
  }
}

TEST(DumpFormats, FilterAndDeletedRecordsApplyToEveryFormat) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  DbfBuilder(0x03, {{"A", 'C', 4}, {"N", 'N', 3}})
      .Record({"one", "1"})
      .Record({"two", "2"}, true)
      .Record({"three", "3"})
      .Write(path);
  struct Case {
    const char* options;
    const char* rows;
  };
  // Field A is 4 wide, so "three" is stored as "thre". Record "two" is deleted and shows only with
  // --deleted or --show-deleted. The SQL rows are COPY text: tab-separated, ending with the line
  // "\.".
  const Case kCases[] = {
      {"--format csv", "A,N\r\none,1\r\nthre,3\r\n"},
      {"--format csv --deleted", "A,N\r\none,1\r\ntwo,2\r\nthre,3\r\n"},
      {"--format csv --filter 'N > 1'", "A,N\r\nthre,3\r\n"},
      {"--format csv --show-deleted --filter 'N < 3'", "A,N\r\none,1\r\ntwo,2\r\n"},
      {"--format sql --filter \"A = 'one'\"", "one\t1\n\\.\n"},
      {"--format sql --deleted", "one\t1\ntwo\t2\nthre\t3\n\\.\n"},
  };
  for (const Case& c : kCases) {
    const CliResult result = RunCli("dump " + std::string(c.options) + " " + path);
    EXPECT_EQ(result.exitCode, 0) << c.options << ": " << result.out;
    const std::string& out = result.out;
    // For SQL only the COPY rows are compared: the text between "FROM stdin;\n" (12 characters)
    // and "COMMIT;". CSV output has no such marker and is compared whole.
    const size_t from = out.rfind("FROM stdin;\n");
    const std::string rows =
        from == std::string::npos ? out : out.substr(from + 12, out.rfind("COMMIT;") - from - 12);
    EXPECT_EQ(rows, c.rows) << c.options;
  }
}

// The record numbers of JSON Lines follow the records shown, across gaps and carries (the
// dump counts the digits of the next number up from the last one's).
TEST(DumpFormats, JsonLinesRecordNumbersAcrossGapsAndCarries) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  DbfBuilder builder(0x03, {{"N", 'N', 4}});
  // The deleted numbers sit on digit-count boundaries, so every skip crosses or borders a carry,
  // such as from 999 to 1001.
  const std::vector<int> deleted = {9, 10, 99, 100, 999, 1000, 1002};
  for (int i = 1; i <= 1010; ++i)
    builder.Record({std::to_string(i)},
                   std::find(deleted.begin(), deleted.end(), i) != deleted.end());
  builder.Write(path);
  for (const bool withDeleted : {false, true}) {
    const CliResult result = RunCli(std::string("dump ") + (withDeleted ? "--deleted " : "") + path);
    ASSERT_EQ(result.exitCode, 0) << result.out;
    std::istringstream lines(result.out);
    std::string line;
    std::getline(lines, line);  // the header
    int expected = 0;
    while (std::getline(lines, line)) {
      // While deleted records are hidden, this moves past them: after record 8 the next expected
      // number is 11.
      do ++expected;
      while (!withDeleted && std::find(deleted.begin(), deleted.end(), expected) != deleted.end());
      const json record = json::parse(line);
      ASSERT_EQ(record["recno"], expected) << line;
      ASSERT_EQ(record["values"][0], expected) << line;
    }
    // Record 1010 is never deleted, so both runs must end on it.
    EXPECT_EQ(expected, 1010);
  }
}

// Stored decimal texts as JSON numbers: the double each reads as, in its shortest form.
TEST(DumpFormats, JsonLinesNumbersFromDecimalTexts) {
  struct Case {
    const char* stored;
    const char* json;
  };
  const Case kCases[] = {
      {"-0.00", "-0"},
      {"0.00", "0"},
      {"  .50", "0.5"},
      {"1.5E+03", "1500"},
      {"00012.50", "12.5"},
      {"+3.25", "3.25"},
      {" 1 2", "null"},
      {"-1234567890123456", "-1234567890123456"},
      {"123456789012.34", "123456789012.34"},
  };
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  DbfBuilder table(0x03, {{"N", 'N', 20, 2}});
  for (const Case& c : kCases)
    table.Record({std::string(20 - std::strlen(c.stored), ' ') + c.stored});
  table.Write(path);
  // The raw lines: a JSON parser reads -0 back as 0.
  const CliResult result = RunCli("dump " + path);
  std::istringstream lines(result.out);
  std::string line;
  std::getline(lines, line);  // the header
  for (const Case& c : kCases) {
    ASSERT_TRUE(std::getline(lines, line)) << c.stored;
    // The raw line text is compared so that "-0" stays distinguishable from "0".
    EXPECT_EQ(line.substr(line.find("\"values\":[")), "\"values\":[" + std::string(c.json) + "]}")
        << c.stored;
  }
}

// Each format's escapes, written a word at a time up to the next byte that needs one: every
// hard byte at every offset of a text and of a memo (code page 1252), next to another and
// beside a plain stretch, against a byte-by-byte reference of each format's rules.
TEST(DumpFormats, EscapesAtEveryOffsetInEachFormat) {
  // Code page 1252 keeps ASCII and has U+00C0..U+00FF at 0xC0..0xFF.
  const auto utf8 = [](unsigned char c) {
    // Only ASCII and bytes 0xC0..0xFF occur in these texts; 0xE4 becomes the two bytes C3 A4.
    return c >= 0xC0 ? std::string{'\xC3', static_cast<char>(c - 0x40)}
                     : std::string(1, static_cast<char>(c));
  };
  const auto json = [&](const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      static constexpr char kHex[] = "0123456789abcdef";
      out += c == '"'    ? "\\\""
             : c == '\\' ? "\\\\"
             : c == '\n' ? "\\n"
             : c == '\r' ? "\\r"
             : c == '\t' ? "\\t"
             : c < 0x20  ? std::string("\\u00") + kHex[c >> 4] + kHex[c & 15]
                         : utf8(c);
    }
    return out + "\"";
  };
  const auto csv = [&](const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '"' ? "\"\"" : utf8(static_cast<unsigned char>(c));
    // The whole field is quoted only when it holds a quote, the comma delimiter, CR or LF.
    return text.find_first_of("\",\r\n") == std::string::npos ? out : "\"" + out + "\"";
  };
  const auto copy = [&](const std::string& text) {
    std::string out;
    for (const char c : text)
      out += c == '\\'   ? "\\\\"
             : c == '\t' ? "\\t"
             : c == '\r' ? "\\r"
             : c == '\n' ? "\\n"
             : c == '\0' ? "\xEF\xBF\xBD"
                         : utf8(static_cast<unsigned char>(c));
    return out;
  };
  // The zero byte ends a character field's text; memos keep it.
  const std::string kHard = std::string("\"\\\n\r\t\x01\x1F\xE4,") + '\0';
  std::vector<std::string> texts;
  std::vector<std::string> memos;
  for (const char hard : kHard)
    for (size_t at = 0; at < 19; ++at) {
      std::string text(19, 'a');
      text[at] = hard;
      // The byte after the hard one (wrapping round) is a quote, or a backslash when the hard byte
      // is the quote, so two escaped bytes always sit side by side.
      text[(at + 1) % 19] = hard == '"' ? '\\' : '"';
      // A neighbour of the hard byte in the byte order (no blank: the field's trailing blanks
      // are cut).
      text[(at + 9) % 19] = hard == '\x1F' ? '!' : static_cast<char>(hard + 1);
      // Each memo is its text twice (38 bytes). That makes 190 memos but only 171 texts, since the
      // 19 zero-byte rows have an empty text field.
      memos.push_back(text + text);
      if (hard != '\0') texts.push_back(text);
    }
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  DbfBuilder table(0x8B, {{"T", 'C', 19}, {"M", 'M', 10}}, 0x57);
  for (size_t i = 0; i < memos.size(); ++i)
    table.Record({i < texts.size() ? texts[i] : "", fmt::format("{:>10}", i + 1)});
  table.Write(path);
  testing_util::WriteBytes(dir.File("t.dbt"), MemoFile(memos));

  std::istringstream jsonLines(RunCli("dump " + path).out);
  std::istringstream csvLines(RunCli("dump --format csv " + path).out);
  std::istringstream sqlLines(RunCli("dump --format sql " + path).out);
  std::string line;
  std::getline(jsonLines, line);
  std::getline(csvLines, line, '\n');
  // Lines before the COPY statement are skipped, so the next line read is the first data row.
  while (std::getline(sqlLines, line) && line.rfind("COPY ", 0) != 0) {
  }
  // Lines are cut at LF, which the escaped texts never hold; CSV quotes its line breaks, so
  // its records are read up to their CRLF.
  const std::string csvRest((std::istreambuf_iterator<char>(csvLines)), {});
  size_t csvAt = 0;
  for (size_t i = 0; i < memos.size(); ++i) {
    const std::string text = i < texts.size() ? texts[i] : "";
    ASSERT_TRUE(std::getline(jsonLines, line)) << i;
    EXPECT_EQ(line.substr(line.find("\"values\":[")),
              "\"values\":[" + (text.empty() ? "null" : json(text)) + "," + json(memos[i]) + "]}")
        << i;
    const std::string csvRecord = csv(text) + "," + csv(memos[i]) + "\r\n";
    EXPECT_EQ(csvRest.substr(csvAt, csvRecord.size()), csvRecord) << i;
    csvAt += csvRecord.size();
    ASSERT_TRUE(std::getline(sqlLines, line)) << i;
    EXPECT_EQ(line, (text.empty() ? "\\N" : copy(text)) + "\t" + copy(memos[i])) << i;
  }
}
