/*
 * Tests the dBASE expression parser in two parts. The first evaluates free-standing expressions
 * through TTestParser under a fixed German locale, and formats each result as a kind letter, a
 * colon and the value. The second builds two small tables with DbfBuilder, opens them as TDbfFile
 * and binds a TDbfParser to one of them. SetDbfFile or the constructor names the table, Compile
 * resolves field names against it, and EvaluateRecord reads one record's raw bytes. Whether a
 * parser compiles an index key or a filter (SetForFilter) changes its error messages, its length
 * limit and how it reads logical fields.
 */
#include "dbf/expr/dbf_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "dbf/table/dbf_dbffile.h"
#include "expr_test_parser.h"
#include "platform/exceptions.h"
#include "platform/settings.h"
#include "support/dbf_builder.h"
#include "support/locale_test.h"
#include "support/test_util.h"

using namespace dbf;
using expr_test::TTestParser;

namespace {

// German locale, ANSI code page 1252: collation by ICU, fixed whatever the machine's locale.
class Vocabulary : public testing_util::LocaleTest {
 protected:
  // LocaleTest receives the settings as a lambda. The expected results below still print '.' as
  // the decimal point, despite the ',' set here.
  Vocabulary()
      : LocaleTest([](platform::TPlatformSettings& settings) {
          settings.UserLCID = 0x0407;
          settings.AnsiCodePage = 1252;
          settings.DecimalSeparator = ',';
        }) {}
  void SetUp() override {
    // Every case reads these values unless its test sets others; a() writes ints[0].
    parser_.a() = 3;
    parser_.x = 3.5;
    parser_.y = -2.5;
    parser_.when = 45000.75;  // 15 March 2023, 18:00
    parser_.s = "Hello";
  }

  // a() and b() name ints[0] and ints[1]. ints[2] has no accessor: StrBothForms sets it directly,
  // and expressions read it as c.
  struct TParser : TTestParser {
    int32_t& a() { return ints[0]; }
    int32_t& b() { return ints[1]; }
  } parser_;
};

struct Case {
  const char* text;
  std::string result;
};

// Each case runs on its own. An exception becomes a failure that names the expression text, and
// the remaining cases still run.
void ExpectResults(TTestParser& parser, std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(parser.Evaluate(c.text), c.result) << c.text;
    } catch (const std::exception& error) {
      ADD_FAILURE() << c.text << ": " << error.what();
    }
  }
}

}  // namespace

TEST_F(Vocabulary, AdditionPicksTheOverloadByArgumentKinds) {
  parser_.big = 5;
  ExpectResults(parser_, {
                             {"1 + 2", "I:3"},
                             {"a + 1", "I:4"},
                             {"x + 1", "F:4.5"},
                             {"1 + x", "F:4.5"},
                             {"x + y", "F:1"},
                             {"x + big", "F:8.5"},
                             {"big + x", "F:8.5"},
                             {"a + big", "L:8"},
                             {"big + a", "L:8"},
                             {"big + big", "L:10"},
                             {"'ab' + 'cd' + s", "S:abcdHello"},
                             {"2147483647 + 1", "I:-2147483648"},  // wraps
                         });
  // 64-bit sums wrap as well: the int64 maximum plus 1 gives the int64 minimum.
  parser_.big = std::numeric_limits<int64_t>::max();
  ExpectResults(parser_, {{"big + 1", "L:-9223372036854775808"}});
}

TEST_F(Vocabulary, Comparisons) {
  // 2^53 + 1 = 9007199254740993. As a double it would round to 9007199254740992.0 and compare
  // equal, so the B:F and B:T results below show that the comparison is exact.
  parser_.big = (int64_t(1) << 53) + 1;  // not representable as a double
  ExpectResults(parser_, {
                             {"'abc' = 'ABC'", "B:T"},   // case ignored at creation
                             {"'abc' = 'abc '", "B:F"},  // trailing blanks count
                             {"'abc' < 'abd'", "B:T"},
                             {"'b' > 'a'", "B:T"},
                             {"'a' <= 'a'", "B:T"},
                             {"'a' >= 'b'", "B:F"},
                             {"'a' < 'B'", "B:T"},     // collation, not byte order
                             {"'\xE4' < 'b'", "B:T"},  // ä sorts with a
                             {"1 = 1.0", "B:T"},
                             {"1.5 > 1", "B:T"},
                             {"a < x", "B:T"},
                             {"x <= a", "B:F"},
                             {"a >= 3", "B:T"},
                             {"big = 9007199254740992.0", "B:F"},  // exact, not via double
                             {"big > 9007199254740992.0", "B:T"},
                             {"9007199254740992.0 < big", "B:T"},
                             {"big = big", "B:T"},
                             {"big > a", "B:T"},
                             {"a < big", "B:T"},
                             {"NOT 1 = 1", "B:F"},
                             {"1 = 1 AND 1 = 2", "B:F"},
                             {"1 = 1 AND 2 = 2", "B:T"},
                             {"1 = 1 OR 1 = 2", "B:T"},
                             {"1 = 2 OR 1 = 2", "B:F"},
                         });
}

TEST_F(Vocabulary, CaseSensitiveComparisonsAfterTheSwitch) {
  // The expression is compiled while case is ignored and the flag is switched afterwards. The flag
  // counts at compile time, so the switch must discard the compiled chain.
  parser_.CompileText("'abc' = 'ABC'");
  parser_.SetCaseInsensitive(false);
  EXPECT_FALSE(parser_.IsCompiled());  // the switch drops what was compiled
  ExpectResults(parser_, {{"'abc' = 'ABC'", "B:F"}, {"'abc' < 'ABC'", "B:T"}});
  parser_.SetCaseInsensitive(true);
  ExpectResults(parser_, {{"'abc' = 'ABC'", "B:T"}});
}

TEST_F(Vocabulary, StrBothForms) {
  // Worked cases. STR(3.14159, 8, 2) pads "3.14" with four blanks to width 8. STR(123456.0, 4)
  // keeps the leftmost four digits. In integer form, STR(123456, 3) keeps the lowest three digits,
  // and STR(2147483647 + 1, 4) keeps the sign and then the lowest three digits of the wrapped
  // value, giving "-648".
  parser_.x = 1e20;
  ExpectResults(parser_, {
                             // float form: blanks on the left, cut on the right
                             {"STR(3.7)", "S:4"},
                             {"STR(3.7, 6)", "S:     4"},
                             {"STR(3.14159, 8, 2)", "S:    3.14"},
                             {"STR(123456.0, 4)", "S:1234"},
                             {"STR(2.5, 6, 1)", "S:   2.5"},
                             {"STR(2.5)", "S:3"},  // halves round away from zero
                             {"STR(y)", "S:-3"},
                             {"STR(y, 6, 2)", "S: -2.50"},
                             {"STR(0.125, 5, 2)", "S: 0.13"},
                             {"STR(x)", "S:1E20"},  // beyond 18 digits: exponent form
                             {"STR(1.5, 0)", "S:"},
                             {"STR(1.5, 1 + $7FFFFFFF)",
                              "S:"},  // negative width
                                      // integer form: zeros on the left, lowest digits kept
                             {"STR(42)", "S:42"},
                             {"STR(a)", "S:3"},
                             {"STR(42, 5)", "S:00042"},
                             {"STR(42, 5, 2)", "S:00042.00"},
                             {"STR(123456, 3)", "S:456"},
                             {"STR(2147483647 + 1)", "S:-2147483648"},
                             {"STR(2147483647 + 1, 4)", "S:-648"},
                         });
  // For negative values the sign takes one place of the width: STR(b, 5) is "-" plus four digits,
  // and a width of 1 leaves only "-".
  parser_.ints[1] = -42;
  parser_.ints[2] = -5;
  ExpectResults(parser_, {{"STR(b)", "S:-42"},
                          {"STR(b, 5)", "S:-0042"},
                          {"STR(c)", "S:-5"},
                          {"STR(c, 3)", "S:-05"},
                          {"STR(c, 1)", "S:-"}});
  // Widths are capped, so a text cannot make one evaluation allocate without bound.
  EXPECT_EQ(parser_.Evaluate("STR(1, 100000)").size(), 2 + 255);
  // The result is "S:" plus 255 characters, so the decimals are capped as well as the width.
  EXPECT_EQ(parser_.Evaluate("STR(1.5, 100000, 100000)").size(), 2 + 255);
}

TEST_F(Vocabulary, DtosSubstrAndCase) {
  // SUBSTR gives empty text unless the whole span fits: ('abc', 2, 3) would need a fourth
  // character, start 0 lies outside the text, and a length of 2147483647 also gives empty text.
  // UPPER and LOWER change only the ASCII letters and leave ß, ä, ö and Ä alone. Function names
  // match in any case, and UPPERCASE and LOWERCASE are accepted as well.
  ExpectResults(parser_, {
                             {"DTOS(when)", "S:20230315"},
                             {"SUBSTR('abcdef', 2, 3)", "S:bcd"},
                             {"SUBSTR('abc', 2, 3)", "S:"},
                             {"SUBSTR('abc', 3, 1)", "S:c"},
                             {"SUBSTR('abc', 4, 0)", "S:"},
                             {"SUBSTR('abc', 0, 2)", "S:"},
                             {"SUBSTR('abc', 2, 2147483647)", "S:"},
                             {"SUBSTR(s, a, 2)", "S:ll"},
                             {"UPPER('stra\xDF"
                              "e \xE4\xF6 x')",
                              "S:STRA\xDF"
                              "E \xE4\xF6 X"},
                             {"LOWER('ABC \xC4')", "S:abc \xC4"},
                             {"UPPERCASE(s)", "S:HELLO"},
                             {"lowercase(s)", "S:hello"},
                             {"Upper(s) + lower(s)", "S:HELLOhello"},
                         });
  parser_.when = 0;  // an empty date reads as 0
  // Day 0 is 30 December 1899.
  ExpectResults(parser_, {{"DTOS(when)", "S:18991230"}});
}

TEST_F(Vocabulary, DBaseOperatorsAndFunctions) {
  // Worked cases. With b = 7, b / 2 gives F:3.5, so division yields a float even for two ints. 1 /
  // 0 gives a value above 1000 rather than an error. Date minus date is a day count: 15 March
  // minus 1 March is 14. VAL reads leading number text, so 12.5 - 3 + 0 = 9.5. LEFT past the end
  // returns the whole text, and RIGHT with a negative count returns nothing. # and != mean <>, and
  // TRIM acts as RTRIM.
  parser_.b() = 7;
  parser_.t = "  pad me  ";
  ExpectResults(parser_, {
                             {"a - 1", "I:2"},
                             {"x - a", "F:0.5"},
                             {"a * 4 + 1", "I:13"},  // * binds tighter than +
                             {"x * 2", "F:7"},
                             {"b / 2", "F:3.5"},
                             {"1 / 0 > 1000", "B:T"},
                             {"-a + 10", "I:7"},
                             {"x > -3", "B:T"},
                             {"a <> 3", "B:F"},
                             {"a # 4", "B:T"},
                             {"'a' != 'b'", "B:T"},
                             {"s <> 'HELLO'", "B:F"},  // case ignored, as = does
                             {"'ell' $ s", "B:T"},
                             {"'ELL' $ s", "B:F"},  // $ counts case
                             {"'' $ s", "B:F"},
                             {"when = when", "B:T"},
                             {"when + 1 > when", "B:T"},
                             {"DTOS(when + 17)", "S:20230401"},
                             {"DTOS(when - 15)", "S:20230228"},
                             {"when - CTOD('03/01/2023')", "F:14"},
                             {"DTOC(when)", "S:03/15/23"},
                             {"DTOS(CTOD('12/31/1999'))", "S:19991231"},
                             {"DTOS(CTOD('2/29/24'))", "S:19240229"},  // two digits: 19xx
                             {"CTOD('02/30/24') = CTOD('')", "B:T"},   // no such date: empty
                             {"YEAR(when) * 10000 + MONTH(when) * 100 + DAY(when)", "I:20230315"},
                             {"IIF(a > 2, 'big', 'small')", "S:big"},
                             {"IIF(a > 5, 1, 2)", "I:2"},
                             {"IIF(.T., x, y)", "F:3.5"},
                             {".T. AND NOT .F.", "B:T"},
                             {".t. = .Y.", "B:T"},
                             {"'[' + TRIM(t) + ']'", "S:[  pad me]"},
                             {"'[' + RTRIM(t) + LTRIM(t) + ']'", "S:[  pad mepad me  ]"},
                             {"'[' + ALLTRIM(t) + ']'", "S:[pad me]"},
                             {"LEFT(s, 2) + RIGHT(s, 3)", "S:Hello"},
                             {"LEFT(s, 99) + RIGHT(s, -1)", "S:Hello"},
                             {"VAL(' 12.5xyz') + VAL('-3') + VAL('abc')", "F:9.5"},
                         });
  parser_.when = 0;  // an empty date
  // An empty date formats as blanks around the slashes, and its YEAR is 0.
  ExpectResults(parser_, {{"DTOC(when)", "S:  /  /  "}, {"YEAR(when)", "I:0"}});
}

// ---- field binding ----

namespace {

using testing_util::DbfBuilder;
using testing_util::FieldSpec;
using testing_util::TempDir;

// Two tables: a dBASE III table in code page 850 with the text kinds, and a dBASE 7 table with
// the binary kinds. Numbers without decimals are read as integers (no float fields).
class FieldBinding : public testing_util::LocaleTest {
 protected:
  // Unlike Vocabulary, no decimal separator is set here.
  FieldBinding()
      : LocaleTest([](platform::TPlatformSettings& settings) {
          settings.UserLCID = 0x0407;
          settings.AnsiCodePage = 1252;
        }) {}
  void SetUp() override {
    // Record 1 fills every field except NOTES. Record 2 leaves all fields but NAME, CITY and FLAG
    // blank, so each case also shows how an empty value reads. TOTAL holds 2^53 + 1, which only an
    // integer reading keeps exact.
    DbfBuilder(0x03,
               {{"NAME", 'C', 10},
                {"CITY", 'C', 20},
                {"AMOUNT", 'N', 10, 2},
                {"QTY", 'N', 4},
                {"COUNT", 'N', 9},
                {"TOTAL", 'N', 18},
                {"FLAG", 'L', 1},
                {"BOOKED", 'D', 8},
                {"NOTES", 'M', 10}},
               0x10)
        .Record({"OAK", "M\x81nchen", "1234.50", "-5", "123456789", "9007199254740993", "T",
                 "20240229", ""})
        .Record({"AB", "Berlin", "", "", "", "", "F", "", ""})
        .Write(dir_.File("text.dbf"));
    // NOTES is a memo field, so the table needs this .dbt file beside it, written here as 512 zero
    // bytes.
    testing_util::WriteBytes(dir_.File("text.dbt"), std::vector<uint8_t>(512, 0));  // NOTES
    // Record 2 is all zero bytes, which every one of these kinds reads as 0. STAMP holds day
    // 739000 in milliseconds plus 43200000, which is half a day.
    DbfBuilder(0x04, {{"ID", 'I', 4}, {"SEQ", '+', 4}, {"STAMP", '@', 8}, {"RATE", 'O', 8}})
        .Record({testing_util::OrderedInt(-7), testing_util::OrderedInt(12),
                 testing_util::TimeStampBytes((739000.0 * 86400000.0) + 43200000.0),
                 testing_util::OrderedDouble(-0.25)})
        .Record({std::string(4, '\0'), std::string(4, '\0'), std::string(8, '\0'),
                 std::string(8, '\0')})
        .Write(dir_.File("binary.dbf"));
    // The tables are opened only after both files are written.
    text_ = Open("text.dbf");
    binary_ = Open("binary.dbf");
  }

  std::unique_ptr<TDbfFile> Open(const std::string& name) {
    auto table = std::make_unique<TDbfFile>(dir_.File(name));
    table->SetUseFloatFields(false);
    table->Open();
    return table;
  }
  // Returns the whole record, deletion flag byte included; a short read fails the test.
  std::vector<uint8_t> Record(TDbfFile& table, int32_t recNo) {
    std::vector<uint8_t> record(size_t(table.GetRecordSize()));
    EXPECT_EQ(table.ReadRecord(recNo, record.data()), table.GetRecordSize());
    return record;
  }
  // Compiles on `table` and evaluates record `recNo`, as "<kind>:<value>".
  std::string Evaluate(TDbfParser& parser, TDbfFile& table, const std::string& text,
                       int32_t recNo) {
    // Binding must come before Compile, because field names are resolved against the bound table.
    // One parser can serve both tables since each call binds again.
    parser.SetDbfFile(&table);
    parser.Compile(text);
    const std::vector<uint8_t> record = Record(table, recNo);
    return TTestParser::Format(parser.ResultType(), parser.EvaluateRecord(record.data()));
  }
  // Returns the exception text, or "compiled" when nothing is thrown, so a case can expect either.
  std::string CompileError(TDbfParser& parser, const std::string& text) {
    try {
      parser.Compile(text);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "compiled";
  }

  // Declared first, dir_ is destroyed last, after text_ and binary_.
  TempDir dir_;
  std::unique_ptr<TDbfFile> text_;
  std::unique_ptr<TDbfFile> binary_;
};

}  // namespace

TEST_F(FieldBinding, EveryFieldKindOnARecordWithValuesAndOnAnEmptyOne) {
  struct Case {
    const char* text;
    const char* first;   // record 1
    const char* second;  // record 2: no values
  } const kTextTable[] = {
      {"AMOUNT", "F:1234.5", "F:0"},
      {"AMOUNT + 1", "F:1235.5", "F:1"},
      {"QTY", "I:-5", "I:0"},  // a smallint keeps its sign
      {"QTY + 1", "I:-4", "I:1"},
      {"COUNT + 1", "I:123456790", "I:1"},
      {"TOTAL", "L:9007199254740993", "L:0"},
      {"TOTAL + 1", "L:9007199254740994", "L:1"},
      {"FLAG = 'T'", "B:T", "B:F"},
      {"BOOKED", "D:45351", "D:0"},
      {"DTOS(BOOKED)", "S:20240229", "S:18991230"},
      {"STR(AMOUNT, 8, 1) + STR(QTY, 3)", "S:  1234.5-05", "S:     0.0000"},
      {"Name = 'oak' OR AMOUNT > 1000", "B:T", "B:F"},
  };
  // Worked: on record 1, STR(AMOUNT, 8, 1) + STR(QTY, 3) is "  1234.5" + "-05". On record 2 both
  // fields are blank and read as 0, giving "     0.0" + "000". Name shows that field names match
  // in any case. BOOKED reads as day 45351, which DTOS turns into 29 February 2024, and as 0 when
  // blank.
  TDbfParser parser;
  for (const auto& c : kTextTable) {
    EXPECT_EQ(Evaluate(parser, *text_, c.text, 1), c.first) << c.text;
    EXPECT_EQ(Evaluate(parser, *text_, c.text, 2), c.second) << c.text;
  }
  // SEQ + ID = 12 + (-7) = 5.
  const Case kBinaryTable[] = {
      {"ID", "I:-7", "I:0"},
      {"SEQ + ID", "I:5", "I:0"},
      {"RATE", "F:-0.25", "F:0"},
      {"STAMP", "D:45406.5", "D:0"},  // day number 739000 (24 April 2024), noon
      {"DTOS(STAMP)", "S:20240424", "S:18991230"},
  };
  for (const auto& c : kBinaryTable) {
    EXPECT_EQ(Evaluate(parser, *binary_, c.text, 1), c.first) << c.text;
    EXPECT_EQ(Evaluate(parser, *binary_, c.text, 2), c.second) << c.text;
  }
}

TEST_F(FieldBinding, ASingleRawFieldPointsIntoTheRecord) {
  // A lone field compiles to no chain. EvaluateRecord then returns a pointer into the record
  // itself, one byte past the deletion flag at offset 0, and ResultLength is the field width.
  TDbfParser parser(text_.get());
  parser.Compile("name");
  EXPECT_EQ(parser.ResultType(), rkString);
  EXPECT_EQ(parser.ResultLength(), 10);
  EXPECT_EQ(parser.ExpressionText(), "name");
  EXPECT_FALSE(parser.IsCompiled());  // no chain: the field variable is the value
  const std::vector<uint8_t> record = Record(*text_, 1);
  EXPECT_EQ(parser.EvaluateRecord(record.data()), reinterpret_cast<const char*>(record.data()) + 1);

  // A numeric field with decimals reads as an 8-byte float, while a logical field read as an index
  // key stays one character of text.
  parser.Compile("AMOUNT");
  EXPECT_EQ(parser.ResultType(), rkFloat);
  EXPECT_EQ(parser.ResultLength(), 8);
  parser.Compile("FLAG");
  EXPECT_EQ(parser.ResultType(), rkString);
  EXPECT_EQ(parser.ResultLength(), 1);
}

TEST_F(FieldBinding, RawAndTranslatedTextWithAndWithoutCase) {
  struct Case {
    bool raw;
    bool ignoreCase;
    const char* text;
    const char* result;
  } const kCases[] = {
      {true, true, "NAME = 'oak'", "B:F"},  // the raw value keeps its blanks
      {true, true, "NAME = 'OAK       '", "B:T"},
      {false, true, "NAME = 'oak'", "B:T"},
      {false, false, "NAME = 'oak'", "B:F"},
      {false, false, "NAME = 'OAK'", "B:T"},
      {true, true, "NAME + 'X'", "S:OAK       X"},
      {false, true, "NAME + 'X'", "S:OAKX"},        // the copy's NUL ends what readers see
      {false, true, "CITY = 'M\xFCnchen'", "B:T"},  // 850 in the file, 1252 in the text
      {true, true, "CITY = 'M\xFCnchen'", "B:F"},
      {false, true, "UPPER(CITY)", "S:M\xFCNCHEN"},
      {false, true, "NAME + CITY", "S:OAKM\xFCnchen"},
      {false, true, "CITY", "S:M\xFCnchen"},
  };
  // Each case gets a fresh parser, so the raw and case flags are set before its only Compile. Raw
  // text keeps its trailing blanks and the file's code page; translated text loses the blanks and
  // becomes 1252 text.
  for (const auto& c : kCases) {
    TDbfParser parser;
    parser.SetRawStringFields(c.raw);
    parser.SetCaseInsensitive(c.ignoreCase);
    EXPECT_EQ(Evaluate(parser, *text_, c.text, 1), c.result)
        << c.text << " raw=" << c.raw << " ignoreCase=" << c.ignoreCase;
  }
  // An all-blank field reads as one blank when translated.
  TDbfParser parser;
  parser.SetRawStringFields(false);
  DbfBuilder(0x03, {{"NAME", 'C', 5}}, 0x03).Record({""}).Write(dir_.File("blank.dbf"));
  auto blank = Open("blank.dbf");
  EXPECT_EQ(Evaluate(parser, *blank, "NAME + '|'", 1), "S: |");
}

TEST_F(FieldBinding, ResultLengthIsMeasuredOnAnEmptyRecord) {
  // Each length comes from evaluating on an empty record. STR(AMOUNT) gives "0", so 1; NAME + CITY
  // gives 10 + 20 = 30; an int result takes 4 bytes, a float 8, and a comparison 1.
  TDbfParser parser(text_.get());
  struct Case {
    const char* text;
    int32_t length;
  } const kCases[] = {
      {"UPPER(NAME)", 10}, {"STR(AMOUNT)", 1}, {"NAME + CITY", 30},
      {"DTOS(BOOKED)", 8}, {"QTY = 1", 1},     {"QTY + 1", 4},
      {"AMOUNT + 1", 8},   {"BOOKED", 8},      {"SUBSTR(NAME, 2, 3)", 3},
  };
  for (const auto& c : kCases) {
    parser.Compile(c.text);
    EXPECT_EQ(parser.ResultLength(), c.length) << c.text;
    EXPECT_EQ(parser.ExpressionText(), c.text);
  }

  // Six CITY fields make 6 × 20 = 120 characters, over the 100 allowed for an index key, and the
  // failed compile clears ExpressionText. Five fields make exactly 100, which is accepted.
  EXPECT_EQ(CompileError(parser, "CITY + CITY + CITY + CITY + CITY + CITY"),
            "Index result for \"CITY + CITY + CITY + CITY + CITY + CITY\" too long, >100 "
            "characters (120).");
  EXPECT_EQ(parser.ExpressionText(), "");
  parser.Compile("CITY + CITY + CITY + CITY + CITY");
  EXPECT_EQ(parser.ResultLength(), 100);
}

TEST_F(FieldBinding, FilterMessagesNameTheCauseWhereIndexKeysKeepTheirOwn) {
  const std::string longName(300, 'N');
  struct Case {
    std::string text;
    std::string indexKey;  // the message while compiling an index key
    std::string filter;    // and while compiling a filter
  } const kCases[] = {
      {"UNKNOWNFN(1)", "Index based on unknown field \"UNKNOWNFN\".",
       "Unknown function \"UNKNOWNFN\"."},
      {"upper (NAMEX) = 'A'", "Index based on unknown field \"NAMEX\".",
       "Unknown field \"NAMEX\"."},
      {"NAMEX = 'a'", "Index based on unknown field \"NAMEX\".", "Unknown field \"NAMEX\"."},
      {"^", "Index based on unknown field \"^\".",
       "Unknown operator \"^\": the expression language has no such operator."},
      {"QTY % COUNT > 1", "Index based on unknown field \"%\".",
       "Unknown operator \"%\": the expression language has no such operator."},
      {"QTY == COUNT", "Index based on unknown field \"==\".",
       "Unknown operator \"==\": the expression language has no such operator."},
      {"NAME = 'abc", "compiled",
       "Unterminated text 'abc: no closing ' before the end of the expression."},
      {"NAME(1)", "Missing operator between constant/variable and (",
       "Missing operator between constant/variable and ("},
      {longName, "Index based on unknown field \"" + std::string(200, 'N') + "...\".",
       "Unknown field \"" + std::string(200, 'N') + "...\"."},
  };
  // An index-key parser reports any unresolved token as an unknown field. A filter parser names
  // whether the function, the field or the operator is unknown. Names over 200 characters are cut
  // to 200, followed by "...".
  TDbfParser indexKey(text_.get());
  TDbfParser filter(text_.get());
  filter.SetForFilter(true);
  for (const Case& c : kCases) {
    EXPECT_EQ(CompileError(indexKey, c.text), c.indexKey) << c.text;
    EXPECT_EQ(CompileError(filter, c.text), c.filter) << c.text;
  }
  // A filter is not held to the length of an index key.
  filter.Compile("CITY + CITY + CITY + CITY + CITY + CITY = 'x'");
  EXPECT_EQ(filter.ResultType(), rkBoolean);
}

TEST_F(FieldBinding, FiltersReadLogicalFieldsAsTruthAndKnowTheRecord) {
  struct Case {
    const char* text;
    const char* first;   // record 1: FLAG T, BOOKED 2024-02-29
    const char* second;  // record 2: FLAG F, no date
  } const kCases[] = {
      {"FLAG", "B:T", "B:F"},
      {"NOT FLAG", "B:F", "B:T"},
      {"FLAG AND AMOUNT > 1000", "B:T", "B:F"},
      {"FLAG = 'T'", "B:T", "B:F"},
      {"FLAG = .F.", "B:F", "B:T"},
      {"BOOKED = BOOKED", "B:T", "B:T"},
      {"BOOKED > CTOD('01/01/2024')", "B:T", "B:F"},
      {"BOOKED - 60 < CTOD('01/01/2024')", "B:T", "B:T"},
      {"'ER' $ UPPER(CITY)", "B:F", "B:T"},
      {"DELETED()", "B:F", "B:F"},
      {"RECNO() = 7", "B:T", "B:T"},
      {"QTY * 2 <> -10", "B:F", "B:T"},
  };
  // SetRecNo(7) fixes what RECNO() returns, whatever record is evaluated. DELETED() reads the flag
  // byte, and it is false for both records as built. 'ER' is found in BERLIN but not in the
  // upper-cased München. The blank BOOKED of record 2 reads as 0, so BOOKED - 60 is still before 1
  // January 2024.
  TDbfParser filter;
  filter.SetRawStringFields(false);
  filter.SetForFilter(true);
  filter.SetRecNo(7);
  for (const auto& c : kCases) {
    EXPECT_EQ(Evaluate(filter, *text_, c.text, 1), c.first) << c.text;
    EXPECT_EQ(Evaluate(filter, *text_, c.text, 2), c.second) << c.text;
  }
  std::vector<uint8_t> record = Record(*text_, 1);
  // Setting byte 0 to '*' marks this copy as deleted; since FLAG is T on record 1, the result byte
  // is 1.
  record[0] = '*';
  filter.Compile("DELETED() AND FLAG");
  EXPECT_EQ(*filter.EvaluateRecord(record.data()), 1);
  // A field named like a function is the field unless "(" follows.
  TempDir dir;
  // The fields are named DAY and LEFT. Worked: DAY(DAY) + YEAR(DAY) is 1 + 2024 = 2025.
  DbfBuilder(0x03, {{"DAY", 'D', 8}, {"LEFT", 'C', 3}})
      .Record({"20240301", "abc"})
      .Write(dir.File("f.dbf"));
  TDbfFile named(dir.File("f.dbf"));
  named.Open();
  TDbfParser both(&named);
  EXPECT_EQ(Evaluate(both, named, "DTOS(DAY) + LEFT(LEFT, 2)", 1), "S:20240301ab");
  EXPECT_EQ(Evaluate(both, named, "DAY(DAY) + YEAR(DAY)", 1), "I:2025");
  EXPECT_EQ(Evaluate(both, named, "DAY(DAY)", 1), "I:1");
  // An index key reads the logical field's letter, as before.
  TDbfParser key(text_.get());
  // Outside a filter, FLAG is again one character of text.
  key.Compile("FLAG");
  EXPECT_EQ(key.ResultType(), rkString);
  EXPECT_EQ(key.ResultLength(), 1);
  key.Compile("DTOC(BOOKED) + TRIM(NAME)");
  EXPECT_EQ(key.ResultLength(), 8);  // measured on an empty record: "  /  /  " and nothing
}

// AND and OR leave out an operand that cannot change their result, and fields are read only
// when reached: one compiled filter over alternating records must never see a field's value
// from an earlier record.
TEST_F(FieldBinding, OneCompiledFilterOverAlternatingRecordsSeesEachRecordsFields) {
  struct Case {
    const char* text;
    uint8_t first;   // record 1: OAK, München, 1234.50, -5, FLAG T
    uint8_t second;  // record 2: AB, Berlin, no numbers, FLAG F
  } const kCases[] = {
      {"FLAG AND AMOUNT > 1000", 1, 0},
      {"NOT FLAG AND CITY = 'Berlin'", 0, 1},
      {"FLAG OR CITY = 'Berlin'", 1, 1},
      {"NOT FLAG OR AMOUNT > 1000", 1, 1},
      {"(FLAG OR QTY < 0) AND (NAME = 'ab' OR AMOUNT > 1)", 1, 0},
      {"AMOUNT > 1000 AND AMOUNT < 2000 AND QTY = -5", 1, 0},
      {"CITY = 'Berlin' OR (QTY < 0 AND NAME = 'oak')", 1, 1},
  };
  for (const auto& c : kCases) {
    TDbfParser filter(text_.get());
    filter.SetRawStringFields(false);
    filter.SetCaseInsensitive(true);
    filter.SetForFilter(true);
    filter.Compile(c.text);
    const std::vector<uint8_t> first = Record(*text_, 1);
    const std::vector<uint8_t> second = Record(*text_, 2);
    // Each round reads record 2 and then record 1, twice over. A value left over from the other
    // record, through a skipped operand or an unread field, would show as a wrong result.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(*filter.EvaluateRecord(second.data()), c.second) << c.text;
      EXPECT_EQ(*filter.EvaluateRecord(first.data()), c.first) << c.text;
    }
  }
}

TEST_F(FieldBinding, NamesThatAreNoUsableFields) {
  // Memo fields are refused, even inside a function. For an index key, every unknown token,
  // including the operators ^ and ><, is reported as an unknown field.
  TDbfParser parser(text_.get());
  EXPECT_EQ(CompileError(parser, "NOTES"),
            "Field \"NOTES\" is an invalid field type to base index on.");
  EXPECT_EQ(CompileError(parser, "UPPER(NOTES)"),
            "Field \"NOTES\" is an invalid field type to base index on.");
  EXPECT_EQ(CompileError(parser, "NAMEX = 'a'"), "Index based on unknown field \"NAMEX\".");
  EXPECT_EQ(CompileError(parser, "QTY ^ COUNT"), "Index based on unknown field \"^\".");
  EXPECT_EQ(CompileError(parser, "QTY >< COUNT"), "Index based on unknown field \"><\".");
  // After a failed compile the parser holds no expression: the text is empty, the kind is
  // rkUnknown, and EvaluateRecord throws EParserException.
  EXPECT_EQ(parser.ExpressionText(), "");
  EXPECT_EQ(parser.ResultType(), rkUnknown);
  EXPECT_THROW(parser.EvaluateRecord(Record(*text_, 1).data()), platform::EParserException);
  parser.Compile("NAME");
  EXPECT_EQ(CompileError(parser, "NOTES"),
            "Field \"NOTES\" is an invalid field type to base index on.");
  EXPECT_EQ(parser.ResultType(), rkUnknown);  // not the kind of the field bound before

  // Variables of an earlier expression are gone after the next Compile.
  parser.Compile("QTY + 1");
  parser.Compile("COUNT + 1");
  const std::vector<uint8_t> record = Record(*text_, 1);
  EXPECT_EQ(TTestParser::Format(parser.ResultType(), parser.EvaluateRecord(record.data())),
            "I:123456790");
}
