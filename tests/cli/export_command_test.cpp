// tabulet-cli export, run as a user runs it: the page it writes, the arguments it refuses and
// the table it leaves as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/dbf_builder.h"
#include "support/test_util.h"

using testing_util::DbfBuilder;
using testing_util::ReadBytes;
using testing_util::RunCli;
using testing_util::TempDir;

namespace {

// Turns a file's bytes into a string so the page can be searched with find.
std::string AsText(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(ExportCommand, WritesThePageBesideTheTableAndNeverChangesTheTable) {
  TempDir dir;
  // The header's record count of 7 disagrees with the single record, so any rewrite of the table
  // would show as a byte difference.
  DbfBuilder(0x03, {{"NAME", 'C', 8}, {"WERT", 'N', 5}}, 0x57)
      .Record({"a<b", "   42"})
      .HeaderRecordCount(7)  // wrong on purpose: a writer would correct it
      .Write(dir.File("t.dbf"));
  const auto before = ReadBytes(dir.File("t.dbf"));
  const auto result = RunCli("export " + dir.File("t.dbf") + " --title 'Q&A' --padding 2.9" +
                             " --border-color '#ff0000'");
  ASSERT_EQ(result.exitCode, 0) << result.out;
  // The page path is printed, and the page is written beside the table with the same name and
  // ".htm".
  EXPECT_EQ(result.out, dir.File("t.htm") + "\n");
  const std::string page = AsText(ReadBytes(dir.File("t.htm")));
  for (const char* line :
       {"<title>Q&amp;A</title>\r\n", " padding: 2px;\r\n", " border: 1px solid #FF0000;\r\n",
        "<td>a&lt;b</td>\r\n", "<td align=right>42</td>\r\n"})
    EXPECT_NE(page.find(line), std::string::npos) << line;
  // The table's bytes are unchanged, and no memo file is created.
  EXPECT_EQ(ReadBytes(dir.File("t.dbf")), before);
  EXPECT_FALSE(std::filesystem::exists(dir.File("t.dbt")));
}

TEST(ExportCommand, RefusesBadArgumentsAndReportsFailures) {
  TempDir dir;
  DbfBuilder(0x03, {{"A", 'C', 3}}).Record({"x"}).Write(dir.File("t.dbf"));
  const std::string table = dir.File("t.dbf");
  struct Case {
    std::string arguments;
    int exitCode;
    const char* says;
  } const kCases[] = {
      {table + " --border-color red", 2, "#RRGGBB"},
      {table + " --cell-color '#12345'", 2, "#RRGGBB"},
      {table + " --padding -1", 2, "padding"},
      {table + " --border-width abc", 2, "border-width"},
      {dir.File("missing.dbf"), 1, "file not found"},
      {table + " -o " + dir.File("no/such/folder.htm"), 1, "folder.htm"},
      {"", 2, "TABLE"},
  };
  for (const auto& c : kCases) {
    const auto result = RunCli("export " + c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << "\n" << result.out;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << c.arguments << "\n" << result.out;
  }
  // No case may leave a page behind.
  EXPECT_FALSE(std::filesystem::exists(dir.File("t.htm")));
}

TEST(ExportCommand, MemosAreWrittenWholeOnOneCellLine) {
  TempDir dir;
  const std::string table = dir.File("m.dbf");
  ASSERT_EQ(RunCli("create " + table + " --level 4 --field NOTE:M --field N:N:5").exitCode, 0);
  testing_util::WriteBytes(
      dir.File("rows.jsonl"),
      {'{', '"', 'N', 'O', 'T',  'E',  '"', ':', '"', 'l', '1', '\\', 'r', '\\', 'n',
       '<', 'b', '>', ' ', 0xC3, 0xA4, '"', ',', '"', 'N', '"', ':',  '3', '}',  '\n'});
  ASSERT_EQ(RunCli("append " + table + " " + dir.File("rows.jsonl")).exitCode, 0);
  ASSERT_EQ(RunCli("export " + table).exitCode, 0);
  const std::string page = AsText(ReadBytes(dir.File("m.htm")));
  // The memo stays in one cell with its CRLF intact and its markup escaped, and the number is
  // right-aligned.
  EXPECT_NE(page.find("<tr>\r\n<td>l1\r\n&lt;b&gt; \xC3\xA4</td>\r\n<td align=right>3</td>\r\n"),
            std::string::npos)
      << page;
}
