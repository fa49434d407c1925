/*
 * Tests DecodeField, which reads one field of a record's bytes into a caller buffer and returns
 * whether a value is present. The tests also cover the platform helpers that convert between
 * date-times, day numbers and millisecond timestamps. OneField builds a one-definition list and a
 * record whose field starts at byte 1. Its Decode checks that a call with a buffer and a call with
 * nullptr agree, and for text storage that FieldText agrees. It then reads the buffer as the type
 * the native type or requested kind implies. The table tests compare the result against an
 * expected Value variant and use Describe for failure messages.
 */
#include "dbf/table/dbf_decode.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>

#include <cmath>
#include <cstring>
#include <string>
#include <variant>

#include "platform/settings.h"
#include "support/dbf_builder.h"
#include "support/test_util.h"

using namespace dbf;
using testing_util::OrderedDouble;
using testing_util::OrderedInt;
using testing_util::TimeStampBytes;

namespace {

// Day number of a calendar date (1 January 0001 is day 1).
int32_t Day(int year, int month, int day) {
  // Expectations rather than assertions are used here because gtest's ASSERT macros only work in
  // functions returning void; a bad date is reported but a number is still returned.
  platform::TDateTime date = 0;
  EXPECT_TRUE(platform::TryEncodeDate(year, month, day, date));
  return platform::DateTimeToDayNumber(date);
}

// The time of day is summed in seconds and scaled by 1000.0 so the result is a double; 13:05:09
// gives (13*60+5)*60+9 = 47109 s, or 47109000 ms added to dayNumber * kMSecsPerDay.
double Ms(int32_t dayNumber, int hour = 0, int minute = 0, int second = 0) {
  return dayNumber * platform::kMSecsPerDay + ((hour * 60 + minute) * 60 + second) * 1000.0;
}

// This is the day number that date-time 0 maps to, checked in the TimeStamps test.
constexpr int32_t kZeroDate = 693594;  // 30 December 1899

using Null = std::monostate;
using Value = std::variant<Null, int16_t, int32_t, int64_t, double, std::string>;

// Doubles go through std::to_string, which prints six fixed decimals, so tests that compare
// Describe strings compare doubles only to that precision.
std::string Describe(const Value& value) {
  return std::visit(
      []<typename T>(const T& v) -> std::string {
        // if constexpr picks a branch per alternative at compile time, so std::to_string is only
        // instantiated for the numeric alternatives.
        if constexpr (std::is_same_v<T, Null>)
          return "null";
        else if constexpr (std::is_same_v<T, std::string>)
          return "\"" + v + "\"";
        else
          return std::to_string(v);
      },
      value);
}

// A record holding one field of the given native type and stored bytes at offset 1.
struct OneField {
  TDbfFieldDefs defs;
  // Byte 0 is a filler blank, so the field sits at FOffset 1 and any byte read before the field
  // would see that blank.
  std::string record;
  // `size` is the stored length; the definition may decode fewer (N: at most 20).
  OneField(char type, int32_t size, int32_t precision, const std::string& bytes) {
    TDbfFieldDef& def = defs.Add();
    // The stored size is set apart from Size because the definition may clamp Size. The record
    // below is sized from StoredSize, so a width-50 N field still gets 50 bytes while Size()
    // reports 20.
    def.FStoredSize = size;
    def.SetSize(size);
    def.SetPrecision(precision);
    def.SetNativeFieldType(type);
    def.FOffset = 1;
    record = " " + bytes;
    // Short input is padded with blanks to exactly 1 + StoredSize bytes, and longer input is cut.
    // For example, C size 8 with "  ab  " grows from 7 to 9 bytes with two trailing blanks.
    record.resize(1 + size_t(def.StoredSize()), ' ');
  }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(record.data()); }
  // Decodes into a destination of the type the kind (or native binary type) calls for.
  Value Decode(TFieldType kind) const {
    const TDbfFieldDef& def = defs.Items(0);
    // The buffer holds the widest text decoded here, 20 characters plus a terminator, and starts
    // zeroed.
    char buffer[80] = {};
    const bool present = DecodeField(def, kind, buffer, Bytes());
    // A null destination asks only whether a value is present, so both calls must give the same
    // answer.
    EXPECT_EQ(present, DecodeField(def, kind, nullptr, Bytes())) << "null test disagrees";
    if (kind == ftString && def.Storage() == TFieldStorage::Text) {
      // For text-stored fields, reading in place must match the decoded copy, or give an empty
      // string when there is no value.
      EXPECT_EQ(FieldText(def, Bytes()), present ? buffer : "") << "text in place disagrees";
    }
    if (!present) return Null{};
    // The argument is only a type tag. memcpy copies the leading sizeof(T) bytes, avoiding the
    // alignment and aliasing problems of casting the char buffer.
    auto as = [&buffer]<typename T>(T) {
      T value;
      std::memcpy(&value, buffer, sizeof value);
      return Value(value);
    };
    // Binary native types fix the destination type whatever the kind, so '+' asked as ftString
    // still yields an int32_t in the case table.
    switch (def.NativeFieldType()) {
      case 'I':
      case '+':
        return as(int32_t());
      case '@':
      case 'O':
        return as(double());
    }
    // Otherwise the kind decides: text for ftString, 16 bits for smallint and boolean, 32-bit day
    // numbers for dates, and double for float, date-time and the remaining kinds.
    switch (kind) {
      case ftString:
        return std::string(buffer);
      case ftSmallint:
      case ftBoolean:
        return as(int16_t());
      case ftInteger:
      case ftDate:
        return as(int32_t());
      case ftLargeint:
        return as(int64_t());
      default:
        return as(double());
    }
  }
};

// Built from byte values, so embedded zero bytes survive where a string literal would end at them.
std::string Bits(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// Each case gives native type, stored size, precision, stored bytes, requested kind and the
// expected Value. Many of the cases pin down which stored forms read as null.
TEST(DecodeField, StoredFormsByRequestedKind) {
  struct Case {
    const char* what;
    char type;
    int32_t size, precision;
    std::string bytes;
    TFieldType kind;
    Value expected;
  } const kCases[] = {
      {"I zero bytes are null", 'I', 4, 0, Bits({0, 0, 0, 0}), ftInteger, Null{}},
      {"I 80000000 is 0", 'I', 4, 0, Bits({0x80, 0, 0, 0}), ftInteger, int32_t(0)},
      {"I 80000001 is 1", 'I', 4, 0, Bits({0x80, 0, 0, 1}), ftInteger, int32_t(1)},
      {"I 7FFFFFFF is -1", 'I', 4, 0, Bits({0x7F, 0xFF, 0xFF, 0xFF}), ftInteger, int32_t(-1)},
      {"I extremes", 'I', 4, 0, OrderedInt(INT32_MIN + 1), ftInteger, int32_t(INT32_MIN + 1)},
      {"+ any kind", '+', 4, 0, OrderedInt(2147483647), ftString, int32_t(2147483647)},
      {"O zero bytes are null", 'O', 8, 0, std::string(8, '\0'), ftFloat, Null{}},
      {"O 0.0 is not null", 'O', 8, 0, Bits({0x80, 0, 0, 0, 0, 0, 0, 0}), ftFloat, 0.0},
      {"O 1.0", 'O', 8, 0, Bits({0xBF, 0xF0, 0, 0, 0, 0, 0, 0}), ftFloat, 1.0},
      {"O -1.0", 'O', 8, 0, Bits({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), ftFloat, -1.0},
      {"O -1234.5", 'O', 8, 0, OrderedDouble(-1234.5), ftFloat, -1234.5},
      {"@ zero bytes are null", '@', 8, 0, std::string(8, '\0'), ftDateTime, Null{}},
      {"@ timestamp", '@', 8, 0, TimeStampBytes(Ms(Day(2024, 2, 29), 13, 5, 9)), ftDateTime,
       Ms(Day(2024, 2, 29), 13, 5, 9)},
      {"C keeps leading blanks", 'C', 8, 0, "  ab  ", ftString, std::string("  ab")},
      {"C stops at a zero byte", 'C', 6, 0, std::string("ab\0cd", 5), ftString, std::string("ab")},
      {"C blanks before zero padding", 'C', 8, 0, std::string("ab  \0\0\0\0", 8), ftString,
       std::string("ab")},
      {"C zero-filled is null", 'C', 4, 0, std::string(4, '\0'), ftString, Null{}},
      {"C blank is null", 'C', 4, 0, "    ", ftString, Null{}},
      {"C as integer drops leading blanks", 'C', 6, 0, "  12  ", ftInteger, int32_t(12)},
      {"N smallint", 'N', 4, 0, "  42", ftSmallint, int16_t(42)},
      {"N negative smallint", 'N', 4, 0, " -42", ftSmallint, int16_t(-42)},
      {"N smallint out of range is null", 'N', 6, 0, " 70000", ftSmallint, Null{}},
      {"N text that is no number is null", 'N', 5, 0, "  abc", ftInteger, Null{}},
      {"N overflow mark is null", 'N', 5, 0, "*****", ftInteger, Null{}},
      {"N hex is no decimal integer", 'N', 5, 0, "  $1F", ftInteger, Null{}},
      {"N largeint minimum", 'N', 20, 0, "-9223372036854775808", ftLargeint, INT64_MIN},
      {"N largeint overflow is null", 'N', 20, 0, " 9223372036854775808", ftLargeint, Null{}},
      {"N float", 'N', 8, 2, "   -3.50", ftFloat, -3.5},
      {"N float garbage is null", 'N', 8, 2, "   3.5x0", ftFloat, Null{}},
      {"N float overflow mark is null", 'F', 8, 2, "********", ftFloat, Null{}},
      {"N blank is null", 'N', 8, 2, "        ", ftFloat, Null{}},
      {"N zero bytes end the number", 'N', 19, 9, std::string("143986.61\0\0\0\0\0\0\0\0\0\0", 19),
       ftFloat, 143986.61},
      {"N zeros after blanks", 'N', 10, 0, std::string("  42 \0\0\0\0\0", 10), ftInteger,
       int32_t(42)},
      {"N zero-filled is null", 'N', 10, 0, std::string(10, '\0'), ftInteger, Null{}},
      {"L ? is null", 'L', 1, 0, "?", ftBoolean, Null{}},
      {"L Y is true", 'L', 1, 0, "Y", ftBoolean, int16_t(1)},
      {"L y is true", 'L', 1, 0, "y", ftBoolean, int16_t(1)},
      {"L n is false", 'L', 1, 0, "n", ftBoolean, int16_t(0)},
      {"L t is true", 'L', 1, 0, "t", ftBoolean, int16_t(1)},
      {"L blank is null", 'L', 1, 0, " ", ftBoolean, Null{}},
      {"L zero byte is null", 'L', 1, 0, std::string(1, '\0'), ftBoolean, Null{}},
      {"D blank is null", 'D', 8, 0, "        ", ftDate, Null{}},
      {"D valid", 'D', 8, 0, "20240229", ftDate, Day(2024, 2, 29)},
      {"D first day", 'D', 8, 0, "00010101", ftDate, int32_t(1)},
      {"D impossible date is null", 'D', 8, 0, "20230229", ftDate, Null{}},
      {"D year 0 is null", 'D', 8, 0, "00000101", ftDate, Null{}},
      {"D zeros text is null", 'D', 8, 0, "00000000", ftDate, Null{}},
      {"D zero-filled is null", 'D', 8, 0, std::string(8, '\0'), ftDate, Null{}},
      {"D letters are null", 'D', 8, 0, "2024AB01", ftDate, Null{}},
      {"D short text is null", 'D', 8, 0, "2024022 ", ftDate, Null{}},
      {"D shifted text is null", 'D', 8, 0, " 2024031", ftDate, Null{}},
      {"D as date-time has no time", 'D', 8, 0, "20240229", ftDateTime, Ms(Day(2024, 2, 29))},
      {"T with time", 'T', 14, 0, "20240229130509", ftDateTime, Ms(Day(2024, 2, 29), 13, 5, 9)},
      {"T as date", 'T', 14, 0, "20240229130509", ftDate, Day(2024, 2, 29)},
      {"T date alone is midnight", 'T', 14, 0, "20240229", ftDateTime, Ms(Day(2024, 2, 29))},
      {"T impossible time is null", 'T', 14, 0, "20240229240000", ftDateTime, Null{}},
      {"T impossible date is null", 'T', 14, 0, "20241301100000", ftDateTime, Null{}},
      {"T cut time is null", 'T', 14, 0, "2024022913", ftDateTime, Null{}},
      {"T zero-padded date", 'T', 14, 0, std::string("20240229\0\0\0\0\0\0", 14), ftDateTime,
       Ms(Day(2024, 2, 29))},
      {"M block number", 'M', 10, 0, "        17", ftInteger, int32_t(17)},
      {"M blank has no memo", 'M', 10, 0, "          ", ftInteger, Null{}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const OneField field(c.type, c.size, c.precision, c.bytes);
    const Value value = field.Decode(c.kind);
    // Comparing variants also compares the alternative, so int16_t(42) would not match an expected
    // int32_t(42).
    EXPECT_TRUE(value == c.expected) << Describe(value) << " instead of " << Describe(c.expected);
  }
}

// GIS tools and other libraries store numbers wider than 20 characters, right-aligned; the
// definition keeps the size 20, the value is read from the whole field.
TEST(DecodeField, WideNumbersAreReadFromTheirWholeWidth) {
  // Each width pads the text with blanks on the left to fill the whole field.
  for (const int width : {20, 24, 33, 50}) {
    SCOPED_TRACE(width);
    auto rightAligned = [width](const std::string& text) {
      return std::string(size_t(width) - text.size(), ' ') + text;
    };
    const OneField decimals('N', width, 3, rightAligned("-143986.610"));
    // The definition's Size stays 20 however wide the stored field is.
    EXPECT_EQ(decimals.defs.Items(0).Size(), 20);
    EXPECT_EQ(Describe(decimals.Decode(ftFloat)), Describe(-143986.61));
    const OneField whole('N', width, 0, rightAligned("1234567890123"));
    EXPECT_EQ(Describe(whole.Decode(ftLargeint)), Describe(int64_t(1234567890123)));
    // Asked as text, the rightmost Size characters: the value as a field of 20 would hold it.
    EXPECT_EQ(Describe(whole.Decode(ftString)), Describe("       1234567890123"));
    // An all-blank field of any width still reads as null.
    EXPECT_EQ(Describe(OneField('F', width, 2, std::string(size_t(width), ' ')).Decode(ftFloat)),
              "null");
  }
}

// Visual FoxPro's binary kinds, and what damaged bytes give: never a read outside the field.
TEST(DecodeField, VisualFoxProKinds) {
  struct Case {
    const char* what;
    char type;
    int32_t size;
    std::string bytes;
    uint8_t nullFlags;  // the record's _NullFlags byte, after the field
    TFieldType kind;
    Value expected;
  } const kCases[] = {
      {"I little-endian", 'I', 4, Bits({1, 0, 0, 0}), 0, ftInteger, int32_t(1)},
      {"I zeros are 0", 'I', 4, Bits({0, 0, 0, 0}), 0, ftInteger, int32_t(0)},
      {"I null by its bit", 'I', 4, Bits({1, 0, 0, 0}), 0x01, ftInteger, Null{}},
      {"Y currency", 'Y', 8, Bits({0xC0, 0x1D, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0, ftCurrency,
       -12.3456},
      {"B double", 'B', 8, Bits({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}), 0, ftFloat, 1.0},
      {"T date and time", 'T', 8, Bits({0xD2, 0x8A, 0x25, 0, 0xE8, 0x03, 0, 0}), 0, ftDateTime,
       Ms(Day(2024, 2, 29), 0, 0, 1)},
      {"T as date", 'T', 8, Bits({0xD2, 0x8A, 0x25, 0, 0xE8, 0x03, 0, 0}), 0, ftDate,
       Day(2024, 2, 29)},
      {"T zeros are empty", 'T', 8, std::string(8, '\0'), 0, ftDateTime, Null{}},
      {"T blanks are empty", 'T', 8, std::string(8, ' '), 0, ftDateTime, Null{}},
      {"T past 9999 is empty", 'T', 8, Bits({0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}), 0, ftDateTime,
       Null{}},
      {"T milliseconds past the day are empty", 'T', 8,
       Bits({0xD2, 0x8A, 0x25, 0, 0xFF, 0xFF, 0xFF, 0xFF}), 0, ftDateTime, Null{}},
      {"M block number", 'M', 4, Bits({8, 0, 0, 0}), 0, ftInteger, int32_t(8)},
      {"M zeros: no memo", 'M', 4, std::string(4, '\0'), 0, ftInteger, Null{}},
      {"M blanks: no memo", 'M', 4, "    ", 0, ftInteger, Null{}},
      {"M past 2^31: no memo", 'M', 4, Bits({0, 0, 0, 0x80}), 0, ftInteger, Null{}},
      {"V full", 'V', 4, "abcd", 0, ftString, std::string("abcd")},
      {"V shorter, trailing blank kept", 'V', 6, std::string("ab \0\0\x03", 6), 0x02, ftString,
       std::string("ab ")},
      {"V length past the field is cut", 'V', 4, std::string("abc\xC8", 4), 0x02, ftString,
       std::string("abc")},
      {"V empty", 'V', 4, std::string("\0\0\0\0", 4), 0x02, ftString, Null{}},
      {"V null", 'V', 4, "abcd", 0x01, ftString, Null{}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TDbfFieldDefs defs;
    // The version and Visual FoxPro flag select the binary layouts tested by these cases.
    defs.SetDbfVersion(5);
    defs.SetVisualFoxPro(true);
    TDbfFieldDef& def = defs.Add();
    def.SetSize(c.size);
    def.SetNativeFieldType(c.type);
    def.FOffset = 1;
    def.FNullable = true;
    // The null-flags byte is placed directly after the field, matching the record built below.
    def.FNullFlagsOffset = 1 + c.size;
    def.FNullBit = 0;
    // V fields also use bit 1. In the cases, flag 0x02 marks a value shorter than the field, and
    // the field's last byte then gives its length, cut to the field when larger.
    if (c.type == 'V') def.FVarLengthBit = 1;
    const std::string record = " " + c.bytes + char(c.nullFlags);
    const auto* bytes = reinterpret_cast<const uint8_t*>(record.data());
    // The buffer has room for 8-byte binary values and for V texts up to 4 characters plus a
    // terminator.
    char buffer[16] = {};
    const bool present = DecodeField(def, c.kind, buffer, bytes);
    EXPECT_EQ(present, DecodeField(def, c.kind, nullptr, bytes)) << "null test disagrees";
    if (c.kind == ftString && def.Storage() == TFieldStorage::VarText) {
      EXPECT_EQ(FieldText(def, bytes), present ? buffer : "") << "text in place disagrees";
    }
    // The destination type follows the kind alone: text for ftString, int32_t for integers and
    // dates, and double for float, currency and date-time.
    Value value = Null{};
    if (present) {
      if (c.kind == ftString) {
        value = std::string(buffer);
      } else if (c.kind == ftInteger || c.kind == ftDate) {
        int32_t v;
        std::memcpy(&v, buffer, sizeof v);
        value = v;
      } else {
        double v;
        std::memcpy(&v, buffer, sizeof v);
        value = v;
      }
    }
    EXPECT_TRUE(value == c.expected) << Describe(value) << " instead of " << Describe(c.expected);
  }
}

TEST(DecodeField, FloatTextUsesAPeriodWhateverTheSeparator) {
  const testing_util::ScopedSettings comma([](platform::TPlatformSettings& settings) {
    settings = platform::TPlatformSettings();
    settings.DecimalSeparator = ',';
  });
  // With a comma as the separator, stored text with a period still reads as -3.5, and text with a
  // comma also reads, as 1.5.
  EXPECT_EQ(Describe(OneField('N', 8, 2, "   -3.50").Decode(ftFloat)), Describe(-3.5));
  EXPECT_EQ(Describe(OneField('N', 8, 2, "    1,5").Decode(ftFloat)), Describe(1.5));
}

// Stored decimal texts read as exactly the double the standard library's correctly rounded
// parser gives (bit for bit, the sign of zero included), or as no value where it finds none.
TEST(DecodeField, DecimalTextsReadAsTheNearestDouble) {
  // Which of these texts must read as null is not listed here. It is settled by whether
  // std::from_chars parses the whole text, as in "1.2.3", "-" or "12 34".
  const char* const kTexts[] = {"0.1",
                                "-0.00",
                                "123456789012345",
                                "1234567890123456",
                                "0.000000000000001",
                                "99999.99",
                                "-1234.50",
                                "3.14159265358979",
                                "0.30000000000004",
                                "5.",
                                ".5",
                                "-.5",
                                "1.2.3",
                                "1e5",
                                "+7.25",
                                "-",
                                "12 34",
                                "9007199254740993",
                                "4.35",
                                "1.015"};
  for (const char* text : kTexts) {
    // The texts are left-aligned in a 20-wide field, so the decoder must ignore the trailing
    // blanks that OneField adds.
    const Value value = OneField('N', 20, 2, text).Decode(ftFloat);
    double expected = 0;
    // from_chars rejects a leading '+', so the expectation is parsed without it and "+7.25" must
    // still read as 7.25.
    const std::string_view plain = text[0] == '+' ? text + 1 : text;
    const auto parsed = std::from_chars(plain.data(), plain.data() + plain.size(), expected);
    // A partial parse, such as "12 34" stopping at the blank, counts as no value.
    if (parsed.ec != std::errc() || parsed.ptr != plain.data() + plain.size()) {
      EXPECT_EQ(Describe(value), "null") << text;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<double>(value)) << text;
    // Comparing the bits rather than using == makes "-0.00" require a negative zero, which ==
    // would treat as equal to +0.0.
    EXPECT_EQ(std::bit_cast<uint64_t>(std::get<double>(value)), std::bit_cast<uint64_t>(expected))
        << text;
  }
}

TEST(DecodeField, AbsentRecordAndOtherKinds) {
  const OneField field('C', 4, 0, "ab");
  // With no record there is no value.
  EXPECT_FALSE(DecodeField(field.defs.Items(0), ftString, nullptr, nullptr));
  char untouched = 'x';
  // ftBytes is reported present but nothing is written to the destination.
  EXPECT_TRUE(DecodeField(field.defs.Items(0), ftBytes, &untouched, field.Bytes()));
  EXPECT_EQ(untouched, 'x');
  char text[8] = "zzzz";
  const OneField blank('C', 4, 0, "");
  // A blank C field is absent, yet the buffer is still left holding an empty string.
  EXPECT_FALSE(DecodeField(blank.defs.Items(0), ftString, text, blank.Bytes()));
  EXPECT_STREQ(text, "");
}

TEST(TimeStamps, DayNumbersAndMillisecondsRoundTrip) {
  // Date-time 0 is day kZeroDate, and date-time 2.0 is two days later.
  EXPECT_EQ(platform::DateTimeToDayNumber(0), kZeroDate);
  EXPECT_EQ(Day(1, 1, 1), 1);
  EXPECT_EQ(platform::DayNumberToDateTime(kZeroDate + 2), 2.0);
  EXPECT_EQ(platform::DateTimeToBDETimeStamp(0), Ms(kZeroDate));
  // The fraction counts as a time of day: 1.5 is the next day at 12:00.
  EXPECT_EQ(platform::DateTimeToBDETimeStamp(1.5), Ms(kZeroDate + 1, 12));
  // Before 30 December 1899 the fraction still counts forward from the day's midnight.
  EXPECT_EQ(platform::DateTimeToBDETimeStamp(-1.25), Ms(kZeroDate - 1, 6));
  // The round trips must hold within 1e-8 of a day, covering negative values and a value late in
  // year 9999.
  for (const double value : {0.0, 1.5, -1.25, 45351.5434375, -36522.75, 2958465.99998843})
    EXPECT_NEAR(platform::BDETimeStampToDateTime(platform::DateTimeToBDETimeStamp(value)), value,
                1e-8)
        << value;
  // 0.6 ms past 06:00 comes back as exactly one whole millisecond past 0.25.
  EXPECT_EQ(platform::BDETimeStampToDateTime(Ms(kZeroDate, 6) + 0.6),
            0.25 + 1.0 / platform::kMSecsPerDay);
}
