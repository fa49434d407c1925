// dump and export in a tag's order (--index), within a key range (--from, --to) and with a
// filter, checked against the plain dump sorted by the same key.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/test_util.h"

using testing_util::Cli;
using testing_util::TempDir;

namespace {

struct Row {
  int rec;
  std::string name;
  double amount;
  std::string day;
};

std::vector<Row> Rows(const std::string& dumpOutput) {
  std::vector<Row> rows;
  std::istringstream in(dumpOutput);
  std::string line;
  std::getline(in, line);  // the header line
  while (std::getline(in, line)) {
    const auto record = nlohmann::json::parse(line);
    rows.push_back({record["recno"], record["values"][0], record["values"][1],
                    record["values"][2]});
  }
  return rows;
}

std::vector<int> Recs(const std::vector<Row>& rows) {
  std::vector<int> recs;
  for (const Row& row : rows) recs.push_back(row.rec);
  return recs;
}

}  // namespace

TEST(OrderOptions, DumpAndExportInATagsOrderWithinAKeyRange) {
  TempDir dir;
  const std::string table = dir.File("t.dbf");
  ASSERT_EQ(Cli("create " + table +
                " --level 4 --field name:C:12 --field amount:N:8:2 --field day:D")
                .exitCode,
            0);
  std::string lines;
  for (int i = 1; i <= 400; ++i)
    lines += "{\"name\":\"n" + std::to_string(i) + "x\",\"amount\":" +
             std::to_string(i * 7919 % 211) + ".5,\"day\":\"2024-" +
             (i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "-1" + std::to_string(i % 9) +
             "\"}\n";
  std::ofstream(dir.File("in.jsonl")) << lines;
  ASSERT_EQ(Cli("append " + table + " " + dir.File("in.jsonl")).exitCode, 0);
  ASSERT_EQ(Cli("index " + table + " --create amt --expr AMOUNT --descending").exitCode, 0);
  ASSERT_EQ(Cli("index " + table + " --create day --expr DAY").exitCode, 0);
  const std::vector<Row> plain = Rows(Cli("dump " + table).out);
  ASSERT_EQ(plain.size(), 400u);

  // A descending numeric tag: by amount, largest first (equal amounts by record number).
  std::vector<Row> byAmount = plain;
  std::stable_sort(byAmount.begin(), byAmount.end(),
                   [](const Row& a, const Row& b) { return a.amount > b.amount; });
  const testing_util::CliResult dumped = Cli("dump " + table + " --index amt");
  ASSERT_EQ(dumped.exitCode, 0) << dumped.out;
  std::vector<Row> got = Rows(dumped.out);
  ASSERT_EQ(got.size(), byAmount.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].amount, byAmount[i].amount) << i;

  // The page shows the same order: each name after the one before it.
  const std::string page = dir.File("t.htm");
  ASSERT_EQ(Cli("export " + table + " --index amt -o " + page).exitCode, 0);
  const std::vector<uint8_t> bytes = testing_util::ReadBytes(page);
  const std::string html(bytes.begin(), bytes.end());
  size_t at = 0;
  for (const Row& row : got) {
    const size_t found = html.find(">" + row.name + "<", at);
    ASSERT_NE(found, std::string::npos) << row.name;
    at = found;
  }

  // A date range with a filter: what the sorted dump holds between the dates.
  std::vector<Row> byDay = plain;
  std::stable_sort(byDay.begin(), byDay.end(),
                   [](const Row& a, const Row& b) { return a.day < b.day; });
  std::vector<Row> wanted;
  for (const Row& row : byDay)
    if (row.day >= "2024-03-12" && row.day <= "2024-06-15" && row.amount > 100)
      wanted.push_back(row);
  ASSERT_FALSE(wanted.empty());
  got = Rows(Cli("dump " + table +
                 " --index day --from 2024-03-12 --to 2024-06-15 --filter 'AMOUNT > 100'")
                 .out);
  std::vector<std::string> gotDays, wantedDays;
  for (const Row& row : got) gotDays.push_back(row.day);
  for (const Row& row : wanted) wantedDays.push_back(row.day);
  EXPECT_EQ(gotDays, wantedDays);
  // One open end: everything from a key on, in the tag's order (descending: the smaller ones).
  got = Rows(Cli("dump " + table + " --index amt --from 200").out);
  EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](const Row& r) { return r.amount <= 200; }));
  EXPECT_EQ(got.size(), static_cast<size_t>(std::count_if(
                            plain.begin(), plain.end(), [](const Row& r) { return r.amount <= 200; })));

  // Errors: an unknown tag, a range without an index, a key that is no number.
  const testing_util::CliResult unknown = Cli("dump " + table + " --index nosuch");
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.out.find("Index \"nosuch\" does not exist."), std::string::npos)
      << unknown.out;
  EXPECT_EQ(Cli("export " + table + " --index nosuch -o " + page).exitCode, 2);
  EXPECT_EQ(Cli("dump " + table + " --from 3").exitCode, 2);
  EXPECT_EQ(Cli("dump " + table + " --index amt --from abc").exitCode, 2);
  EXPECT_EQ(Recs(Rows(Cli("dump " + table + " --index amt --filter 'RECNO() = 7'").out)),
            std::vector<int>{7});
}
