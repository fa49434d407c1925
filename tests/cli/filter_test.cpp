// tabulet-cli dump --filter and export --filter, run as a user runs them.
#include <gtest/gtest.h>

#include <string>

#include "support/cli_runner.h"
#include "support/dbf_builder.h"
#include "support/test_util.h"

using testing_util::Cli;
using testing_util::DbfBuilder;
using testing_util::ReadBytes;
using testing_util::TempDir;

namespace {

// The C locale: ANSI code page 1252, whatever the machine's locale.
constexpr const char* kCLocale = "C.UTF-8";

// The record numbers of a dump, blank-separated.
std::string RecordNumbers(const std::string& dump) {
  // Record numbers are collected in the order they appear in the dump, so each test checks their
  // order too. A dump without any record gives an empty string, which the cases compare against
  // "".
  std::string numbers;
  const std::string key = "{\"recno\":";
  // The search resumes one byte past the last match, so each {"recno": occurrence is visited
  // exactly once.
  for (size_t at = dump.find(key); at != std::string::npos; at = dump.find(key, at + 1)) {
    const size_t start = at + key.size();
    if (!numbers.empty()) numbers += ' ';
    // The number runs up to the next comma. If no comma follows, find gives npos, and substr then
    // takes the rest of the dump.
    numbers += dump.substr(start, dump.find(',', start) - start);
  }
  return numbers;
}

class FilterCommand : public ::testing::Test {
 protected:
  // The final true writes record 4 deleted, so plain dumps show records 1 to 3, and only --deleted
  // or --show-deleted brings in record 4. Record 2 differs from record 1 only by case.
  void SetUp() override {
    // Code page 850 (language byte 0x10): 0x81 is u-umlaut.
    DbfBuilder(0x03, {{"CITY", 'C', 12}, {"AMOUNT", 'N', 8, 2}, {"BOOKED", 'D', 8}}, 0x10)
        .Record({"Berlin", "150.00", "20240105"})
        .Record({"berlin", "50.00", "20240106"})
        .Record({"M\x81nchen", "300.00", "20240107"})
        .Record({"Berlin", "999.00", "20240108"}, true)
        .Write(path_);
  }
  // dir_ is declared before path_, so it is constructed first and path_ can name a file inside it.
  // Swapping the two would call File on a TempDir not yet constructed.
  TempDir dir_;
  std::string path_ = dir_.File("t.dbf");
};

}  // namespace

TEST_F(FilterCommand, DumpsOnlyTheRecordsTheExpressionAccepts) {
  // Record 4 (Berlin, 999.00) is deleted, so no case lists it, although several of these
  // expressions would accept it.
  struct Case {
    const char* filter;
    const char* records;
  } const kCases[] = {
      {"CITY = 'Berlin' AND AMOUNT > 100", "1"},
      {"CITY = 'BERLIN'", "1 2"},        // trimmed, and case is ignored
      {"CITY = 'M\xC3\xBCnchen'", "3"},  // UTF-8 text against a field in code page 850
      {"NOT CITY = 'Berlin'", "3"},
      {"DTOS(BOOKED) >= '20240106'", "2 3"},
      {"AMOUNT > 1000", ""},
  };
  for (const auto& c : kCases) {
    // The double quotes keep the expression, with its blanks and single quotes, one argument for
    // the shell that runs the command.
    const auto result = Cli("dump " + path_ + " --filter \"" + c.filter + "\"", kCLocale);
    EXPECT_EQ(result.exitCode, 0) << c.filter << "\n" << result.out;
    EXPECT_EQ(RecordNumbers(result.out), c.records) << c.filter;
  }
  // With deleted records read too, AMOUNT > 100 accepts 150.00, 300.00 and the deleted 999.00,
  // which gives 1 3 4.
  const auto withDeleted = Cli("dump --deleted " + path_ + " --filter \"AMOUNT > 100\"", kCLocale);
  EXPECT_EQ(RecordNumbers(withDeleted.out), "1 3 4");
}

TEST_F(FilterCommand, AFilterThatDoesNotCompileOrIsNotLogicalIsAUsageError) {
  struct Case {
    const char* filter;
    const char* message;
  } const kCases[] = {
      {"CITY = ", "Function or operand has too few arguments"},
      {"TOWN = 'x'", "Unknown field \"TOWN\"."},
      {"AMOUNT ^ 2 > 0", "Unknown operator \"^\""},
      {"BOOKED - 1", "the expression is not logical"},
      {"CITY", "the expression is not logical"},
      {"AMOUNT + 1", "the expression is not logical"},
      {"(CITY = 'x'", "Unequal brackets"},
  };
  // Each bad filter must give exit code 2, the "invalid filter" text with the case's own message,
  // and no line starting {"file". The command thus stops before any dump output begins.
  for (const auto& c : kCases) {
    const auto result = Cli("dump " + path_ + " --filter \"" + c.filter + "\"", kCLocale);
    EXPECT_EQ(result.exitCode, 2) << c.filter;
    EXPECT_NE(result.out.find("invalid filter"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("{\"file\""), std::string::npos) << "nothing is dumped";
  }
}

TEST_F(FilterCommand, ExportWritesOnlyTheAcceptedRecords) {
  const std::string page = dir_.File("t.htm");
  // AMOUNT > 100 keeps records 1 and 3. Record 2 (50.00) and the deleted record 4 must not reach
  // the page.
  const auto result =
      Cli("export " + path_ + " -o " + page + " --filter \"AMOUNT > 100\"", kCLocale);
  ASSERT_EQ(result.exitCode, 0) << result.out;
  const std::vector<uint8_t> bytes = ReadBytes(page);
  const std::string html(bytes.begin(), bytes.end());
  EXPECT_NE(html.find(">Berlin<"), std::string::npos) << html;
  EXPECT_NE(html.find(">M\xC3\xBCnchen<"), std::string::npos) << html;
  EXPECT_EQ(html.find(">berlin<"), std::string::npos) << html;
  EXPECT_EQ(html.find("999"), std::string::npos) << "a deleted record stays out";

  // UPPER(CITY) yields text, not a logical value, so export refuses it with the same usage code as
  // dump.
  const auto refused =
      Cli("export " + path_ + " -o " + dir_.File("u.htm") + " --filter \"UPPER(CITY)\"", kCLocale);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.out.find("the expression is not logical"), std::string::npos);
}

TEST_F(FilterCommand, ExportKeepsCharactersTheLocalesAnsiCodePageLacks) {
  // Code page 1251 (language byte 0xC9) under the C locale, whose ANSI page is 1252.
  const std::string table = dir_.File("ru.dbf"), page = dir_.File("ru.htm");
  // NAME = NAME accepts every record, so what is tested here is only the text conversion from the
  // table's code page into the page's UTF-8.
  DbfBuilder(0x03, {{"NAME", 'C', 10}}, 0xC9).Record({"\xcf\xf0\xe8\xe2\xe5\xf2"}).Write(table);
  const auto result =
      Cli("export " + table + " -o " + page + " --filter \"NAME = NAME\"", kCLocale);
  ASSERT_EQ(result.exitCode, 0) << result.out;
  const std::vector<uint8_t> bytes = ReadBytes(page);
  const std::string html(bytes.begin(), bytes.end());
  EXPECT_NE(html.find(">\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82<"), std::string::npos)
      << html;
}

TEST_F(FilterCommand, ShowDeletedReadsThroughTheComponentWithOrWithoutAFilter) {
  const auto plain = Cli("dump " + path_, kCLocale);
  const auto shown = Cli("dump --show-deleted " + path_, kCLocale);
  ASSERT_EQ(shown.exitCode, 0) << shown.out;
  EXPECT_EQ(RecordNumbers(plain.out), "1 2 3");
  EXPECT_EQ(RecordNumbers(shown.out), "1 2 3 4");
  // The same lines as the direct reader writes with --deleted.
  EXPECT_EQ(shown.out, Cli("dump --deleted " + path_, kCLocale).out);
  EXPECT_EQ(RecordNumbers(
                Cli("dump --show-deleted " + path_ + " --filter \"AMOUNT > 100\"", kCLocale).out),
            "1 3 4");

  const std::string page = dir_.File("p.htm");
  // The same page is written twice, once without a filter and once with a filter every record
  // passes. Both times the deleted record's 999.00 and record 3's city must appear.
  for (const char* options : {"", " --filter \"AMOUNT > 0\""}) {
    ASSERT_EQ(
        Cli("export " + path_ + " -o " + page + " --show-deleted" + options, kCLocale).exitCode, 0);
    const auto bytes = testing_util::ReadBytes(page);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("<td align=right>999.00</td>"), std::string::npos) << options;
    EXPECT_NE(text.find("<td>München</td>"), std::string::npos) << options;
  }
}
