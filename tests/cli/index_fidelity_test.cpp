// tabulet-cli index on index files other programs wrote (tests/fixtures/foreign, origins in its
// README): every tag walks, checks and seeks as a sorted list of its table's records does; and
// upkeep on a byte-ordered tag another program wrote keeps that order, as Perl XBase reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/cli_runner.h"
#include "support/foreign_readers.h"
#include "support/source_dir.h"
#include "support/test_util.h"

using testing_util::Cli;
using testing_util::TempDir;

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// (value, record number) of every record, sorted by value and then by record as an index
// keeps equal keys; texts compare padded to `width` bytes, as their keys do.
using SortedList = std::vector<std::pair<std::string, int>>;

SortedList SortedRecords(const std::string& table, size_t width) {
  SortedList list;
  const std::vector<std::string> lines = Lines(Cli("dump " + table).out);
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto record = nlohmann::json::parse(lines[i]);
    std::string value = record["values"][0];
    value.resize(width, ' ');
    list.emplace_back(value, record["recno"].get<int>());
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return list;
}

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

TEST(IndexFidelity, ForeignNdxFilesWalkCheckAndSeekAsASortedListOfTheirRecords) {
  struct Case {
    std::string name;
    size_t width;                    // of the indexed field
    std::vector<std::string> seeks;  // besides the first and the middle key
  } const kCases[] = {
      // Character keys (Perl XBase): below, between ("1A" after "19"), above every key.
      {"ndx-char", 78, {"0", "1A", "A"}},
      // Date keys as Julian days (Perl XBase), searched by date.
      {"ndx-date", 10, {"1990-01-01", "1997-10-01", "1998-01-01"}},
      // A character key over digits (xBaseJ), every key equal.
      {"testupdidx", 2, {"10", "12"}},
  };
  TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string source = std::string(TABULET_SOURCE_DIR) + "/tests/fixtures/foreign/";
    for (const char* extension : {".dbf", ".ndx"})
      std::filesystem::copy_file(source + c.name + extension, dir.File(c.name + extension),
                                 std::filesystem::copy_options::overwrite_existing);
    const std::string table = dir.File(c.name + ".dbf");
    const std::string index = table + " " + dir.File(c.name + ".ndx");
    const SortedList sorted = SortedRecords(table, c.width);

    const testing_util::CliResult check = Cli("index " + index + " --check");
    EXPECT_EQ(check.out, "ok\n");  // no warning either
    // Every record once, in key order; records with equal keys in the order the program chose.
    std::map<int, std::string> valueOf;
    for (const auto& entry : sorted) valueOf[entry.second] = entry.first;
    std::vector<int> walked;
    std::vector<std::string> walkedValues;
    for (const std::string& line : Lines(Cli("index " + index + " --keys").out)) {
      walked.push_back(nlohmann::json::parse(line)["rec"]);
      walkedValues.push_back(valueOf[walked.back()]);
    }
    std::vector<std::string> expectedValues;
    for (const auto& entry : sorted) expectedValues.push_back(entry.first);
    EXPECT_EQ(walkedValues, expectedValues);
    std::sort(walked.begin(), walked.end());
    EXPECT_EQ(walked.size(), sorted.size());
    EXPECT_EQ(std::adjacent_find(walked.begin(), walked.end()), walked.end());

    std::vector<std::string> seeks = c.seeks;
    seeks.push_back(Trimmed(sorted.front().first));
    seeks.push_back(Trimmed(sorted[sorted.size() / 2].first));
    for (const std::string& value : seeks) {
      std::string padded = value;
      padded.resize(c.width, ' ');
      const auto found = std::find_if(sorted.begin(), sorted.end(),
                                      [&](const auto& entry) { return entry.first >= padded; });
      const testing_util::CliResult seek = Cli("index " + index + " --seek " + value);
      if (found == sorted.end()) {
        EXPECT_EQ(seek.exitCode, 1) << value << ": " << seek.out;
        continue;
      }
      ASSERT_EQ(seek.exitCode, 0) << value << ": " << seek.out;
      EXPECT_EQ(valueOf[nlohmann::json::parse(seek.out)["rec"].get<int>()], found->first) << value;
    }
  }
}

// dBASE 5 keeps the keys of its files with driver 0x1B (US) in plain byte order. Appends, an
// update and a deletion through us keep such a tag in that order; Perl XBase walks it so.
TEST(IndexFidelity, UpkeepKeepsAByteOrderedTagInItsOrderForPerlXBase) {
  TempDir dir;
  const std::string table = dir.File("t.dbf");
  ASSERT_EQ(Cli("create " + table + " --level 4 --field name:C:10").exitCode, 0);
  std::string lines;
  static const char* const kNames[] = {"Dean", "DeBello", "dean", "DEAN", "de Vries",
                                       "Able", "able",    "Zorn", "zorn", "D'Arcy"};
  for (int round = 0; round < 30; ++round)
    for (const char* name : kNames)
      lines += "{\"name\":\"" + std::string(name).substr(0, 7) + std::to_string(round) + "\"}\n";
  std::ofstream(dir.File("in.jsonl")) << lines;
  ASSERT_EQ(Cli("append " + table + " " + dir.File("in.jsonl")).exitCode, 0);
  // Written in byte order (no driver), then both files name 0x1B as the other program's did.
  std::vector<uint8_t> bytes = testing_util::ReadBytes(table);
  bytes[29] = 0;
  testing_util::WriteBytes(table, bytes);
  ASSERT_EQ(Cli("index " + table + " --create byname --expr NAME").exitCode, 0);
  bytes = testing_util::ReadBytes(table);
  bytes[29] = 0x1B;
  testing_util::WriteBytes(table, bytes);
  std::vector<uint8_t> mdx = testing_util::ReadBytes(dir.File("t.mdx"));
  mdx[31] = 0x1B;
  testing_util::WriteBytes(dir.File("t.mdx"), mdx);

  std::ofstream(dir.File("more.jsonl")) << "{\"name\":\"DeCarlo\"}\n{\"name\":\"deacon\"}\n";
  ASSERT_EQ(Cli("append " + table + " " + dir.File("more.jsonl")).exitCode, 0);
  ASSERT_EQ(Cli("update " + table + " --rec 5 name=DEbbie").exitCode, 0);
  ASSERT_EQ(Cli("update " + table + " --rec 17 name=Dab").exitCode, 0);
  const testing_util::CliResult check = Cli("index " + table + " --check");
  EXPECT_EQ(check.exitCode, 0) << check.out;

  const SortedList sorted = SortedRecords(table, 10);
  std::vector<std::string> expected;
  for (const auto& entry : sorted) expected.push_back(Trimmed(entry.first));
  std::vector<std::string> ours;
  for (const std::string& line : Lines(Cli("index " + table + " --tag byname --keys").out))
    ours.push_back(nlohmann::json::parse(line)["key"]);
  EXPECT_EQ(ours, expected);
  std::vector<std::string> theirs;
  for (const std::string& line :
       testing_util::ReadWithXBaseIndex(table, dir.File("t.mdx"), "BYNAME"))
    theirs.push_back(Trimmed(line.substr(0, line.find('\t'))));
  EXPECT_EQ(theirs, expected);

  // A seek answers the first key not below the value in that order.
  const testing_util::CliResult seek = Cli("index " + table + " --tag byname --seek DeC");
  ASSERT_EQ(seek.exitCode, 0) << seek.out;
  EXPECT_EQ(nlohmann::json::parse(seek.out)["key"], "DeCarlo");
}

// A tag under a locale's collation (ANSI, driver 0x57) kept by appends in no order and by
// updates, of names that differ by umlauts, ß, accents, case and blanks: the tree stays one
// that Perl XBase walks in the order we give its keys, and the check finds nothing.
TEST(IndexFidelity, UpkeepOfACollatedTagLeavesATreePerlXBaseWalksInOurOrder) {
  TempDir dir;
  const std::string table = dir.File("t.dbf");
  ASSERT_EQ(Cli("create " + table + " --level 4 --codepage 1252 --field name:C:20 --field id:N:5")
                .exitCode,
            0);
  ASSERT_EQ(Cli("index " + table + " --create byname --expr NAME").exitCode, 0);
  static const char* const kNames[] = {"Größer",  "Grösser", "GROSSER", "Äbel",   "Abel",
                                       "abel",    "Éclair",  "eclair",  "Eclair", "de Vries",
                                       "DeVries", "Müller",  "Muller",  "MÜLLER", "Zoë"};
  std::string lines;
  int id = 0;
  for (int round = 0; round < 40; ++round)
    for (size_t i = 0; i < std::size(kNames); ++i) {
      const char* name = kNames[(i * 7 + static_cast<size_t>(round)) % std::size(kNames)];
      lines += "{\"name\":\"" + std::string(name) + " " + std::to_string((round * 37) % 41) +
               "\",\"id\":" + std::to_string(++id) + "}\n";
    }
  std::ofstream(dir.File("in.jsonl")) << lines;
  ASSERT_EQ(Cli("append " + table + " " + dir.File("in.jsonl")).exitCode, 0);
  ASSERT_EQ(Cli("update " + table + " --rec 5 name=Ärger").exitCode, 0);
  ASSERT_EQ(Cli("update " + table + " --rec 300 name=aerger").exitCode, 0);
  const testing_util::CliResult check = Cli("index " + table + " --check");
  EXPECT_EQ(check.exitCode, 0) << check.out;

  std::vector<std::string> ours;
  for (const std::string& line : Lines(Cli("index " + table + " --tag byname --keys").out))
    ours.push_back(std::to_string(nlohmann::json::parse(line)["rec"].get<int>()));
  ASSERT_EQ(ours.size(), static_cast<size_t>(id));
  std::vector<std::string> theirs;
  for (const std::string& line :
       testing_util::ReadWithXBaseIndex(table, dir.File("t.mdx"), "BYNAME"))
    theirs.push_back(Trimmed(line.substr(line.find('\t') + 1)));
  EXPECT_EQ(theirs, ours);
}
