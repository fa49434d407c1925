/*
 * Tests the expression word types directly, without compiling: result-kind letters, string and
 * float constants, the argument bounds that functions and operators derive from their argument
 * letters, and which words count as values. It also covers fixed-length string variables, the
 * sorted word list that matches names without regard to ASCII case, and TDynamicType, which grows
 * a result buffer through pointers to buffer, position and size that the caller owns.
 */
#include "dbf/expr/dbf_prsdef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/exceptions.h"
#include "platform/settings.h"
#include "support/test_util.h"

using namespace dbf;

TEST(ExprWords, KindOfLetter) {
  EXPECT_EQ(KindOfLetter('B'), rkBoolean);
  EXPECT_EQ(KindOfLetter('I'), rkInteger);
  EXPECT_EQ(KindOfLetter('L'), rkLargeInt);
  EXPECT_EQ(KindOfLetter('F'), rkFloat);
  EXPECT_EQ(KindOfLetter('D'), rkDateTime);
  EXPECT_EQ(KindOfLetter('S'), rkString);
  // Only upper-case letters map; a lower-case s is not S.
  EXPECT_EQ(KindOfLetter('s'), rkUnknown);
  EXPECT_EQ(KindOfLetter('X'), rkUnknown);
}

TEST(ExprWords, StringConstantStripsOnePairOfEqualQuotes) {
  // Only a matching pair of quotes at both ends is stripped; mismatched quotes and unquoted text
  // stay as they are, a lone quote gives the empty value, and doubled quotes inside are not
  // collapsed, so 'it''s' keeps both.
  struct Case {
    const char* text;
    const char* value;
  } const kCases
      [] =
          {
              {"'abc'", "abc"}, {"\"abc\"", "abc"}, {"'abc\"", "'abc\""}, {"'", ""},
              {"", ""},         {"''", ""},         {"'it''s'", "it''s"}, {"abc", "abc"},
              {"'ABC'", "ABC"},  // the value keeps its case; only the name is lower-cased
          };
  for (const auto& c : kCases) {
    TStringConstant constant(c.text);
    EXPECT_EQ(constant.StringValue(), c.value) << c.text;
    // ValueAddress gives the same bytes as a NUL-terminated text.
    EXPECT_STREQ(constant.ValueAddress(), c.value) << c.text;
  }
  // The name is the quoted text lower-cased.
  EXPECT_EQ(TStringConstant("'ABC'").Name(), "'abc'");
}

TEST(ExprWords, FloatConstantReadsTheLocaleDecimalSeparator) {
  const testing_util::ScopedSettings comma(
      [](platform::TPlatformSettings& settings) { settings.DecimalSeparator = ','; });
  double value = 0;
  // ValueAddress exposes the stored double's bytes, copied out here to read the value.
  std::memcpy(&value, TFloatConstant("x", "1,5").ValueAddress(), sizeof value);
  EXPECT_EQ(value, 1.5);
  // An empty text gives 0.
  std::memcpy(&value, TFloatConstant("x", "").ValueAddress(), sizeof value);
  EXPECT_EQ(value, 0.0);
  // With ',' as the separator, a text using '.' is a conversion error.
  EXPECT_THROW(TFloatConstant("x", "1.5"), platform::EConvertError);
}

TEST(ExprWords, FunctionArgumentBounds) {
  // The argument letters FII allow at most 3 arguments, the 1 passed is the minimum, and the name
  // is lower-cased.
  auto function = TFunction::CreateFunction("F", "", "FII", 1, rkString, nullptr);
  EXPECT_EQ(function->Name(), "f");
  EXPECT_EQ(function->MinArgCount(), 1);
  EXPECT_EQ(function->MaxFunctionArg(), 3);
  EXPECT_FALSE(function->IsOperatorWord());
  // A minimum of -1 makes every listed argument required: SS gives 2.
  auto all = TFunction::CreateFunction("G", "", "SS", -1, rkString, nullptr);
  EXPECT_EQ(all->MinArgCount(), 2);
  // An operator takes exactly as many arguments as it has letters and keeps the precedence it is
  // given.
  auto op = TFunction::CreateOperator("=", "SS", rkBoolean, nullptr, 80);
  EXPECT_EQ(op->MinArgCount(), 2);
  EXPECT_EQ(op->MaxFunctionArg(), 2);
  EXPECT_TRUE(op->IsOperatorWord());
  EXPECT_EQ(op->Precedence(), 80);

  try {
    // Seven argument letters are refused when the function is created.
    TFunction::CreateFunction("H", "", "SSSSSSS", 1, rkString, nullptr);
    FAIL() << "seven argument letters accepted";
  } catch (const platform::EParserException& error) {
    EXPECT_STREQ(error.what(), "Too many arguments");
  }
}

TEST(ExprWords, ValueWordsAreConstantsAndVariables) {
  double number = 0;
  int32_t integer = 0;
  const char* text = nullptr;
  // Constants and variables count as value words; the bracket and the operator below do not.
  EXPECT_TRUE(IsValueWord(std::make_unique<TIntegerConstant>(5).get()));
  EXPECT_TRUE(IsValueWord(std::make_unique<TBooleanConstant>("", true).get()));
  EXPECT_TRUE(IsValueWord(std::make_unique<TFloatVariable>("n", &number).get()));
  EXPECT_TRUE(IsValueWord(std::make_unique<TIntegerVariable>("i", &integer).get()));
  EXPECT_TRUE(IsValueWord(std::make_unique<TStringVariable>("t", 3, &text).get()));
  EXPECT_FALSE(IsValueWord(std::make_unique<TLeftBracket>("(", nullptr).get()));
  EXPECT_FALSE(IsValueWord(TFunction::CreateOperator("+", "SS", rkString, nullptr, 40).get()));
}

TEST(ExprWords, FixedLengthStringVariableNeverReadsPastItsLength) {
  const char bytes[3] = {'a', 'b', 'c'};  // no NUL
  const char* text = bytes;
  // The length 3 bounds every read, so the bytes without a NUL give exactly abc.
  TStringVariable variable("t", 3, &text);
  EXPECT_EQ(variable.StringValue(), "abc");
  EXPECT_TRUE(variable.IsVarying());
  // FixedLengthAddress points at the length the variable was given.
  EXPECT_EQ(*variable.FixedLengthAddress(), 3);
  const char* null = nullptr;
  // A null text pointer reads as the empty string, here with length -1.
  EXPECT_EQ(TStringVariable("u", -1, &null).StringValue(), "");
}

TEST(ExprWords, ExpressListFindsNamesWithoutRegardToAsciiCase) {
  TExpressList list;
  // InsertSorted keeps the list in CompareWordNames order, which the searches rely on.
  list.InsertSorted(TFunction::CreateOperator("and", "BB", rkBoolean, nullptr, 90).release());
  list.InsertSorted(TFunction::CreateOperator("Or", "BB", rkBoolean, nullptr, 100).release());
  int32_t index = -1;
  ASSERT_TRUE(list.SearchSorted("AND", index));
  EXPECT_EQ(list[index]->Name(), "and");
  EXPECT_TRUE(list.SearchSorted("oR", index));
  // A prefix of a name is no match.
  EXPECT_FALSE(list.SearchSorted("an", index));

  EXPECT_LT(CompareWordNames("ab", "abc"), 0);     // a prefix sorts first
  EXPECT_LT(CompareWordNames("z", "_"), 0);        // 'z' folds to 'Z' (0x5A), before '_' (0x5F)
  EXPECT_GT(CompareWordNames("\xE4", "z"), 0);     // bytes compare unsigned
  EXPECT_NE(CompareWordNames("\xE4", "\xC4"), 0);  // no folding beyond ASCII
}

TEST(ExprWords, DynamicTypeGrowsInStepsOf32AndKeepsThePosition) {
  // Starts with a 32-byte buffer; the writer changes buffer, position and size through the
  // pointers it holds.
  char* buffer = NewExprBuffer(32);
  char* position = buffer;
  int32_t size = 32;
  TDynamicType writer(&buffer, &position, &size);

  const std::string thirty(30, 'x');
  writer.AppendBytes(thirty.data(), 30);
  EXPECT_EQ(size, 64);  // 30 + 4 exceeds 32
  EXPECT_EQ(position - buffer, 30);
  EXPECT_EQ(std::string(buffer), thirty);  // NUL after the text

  // Resize(64) on the 64-byte buffer gives 96; the text and the write position survive the
  // reallocation.
  writer.Resize(64);
  EXPECT_EQ(size, 96);
  EXPECT_EQ(position - buffer, 30);
  EXPECT_EQ(std::string(buffer), thirty);

  writer.EnsureRoom(66);  // exactly fits: no growth
  EXPECT_EQ(size, 96);
  // With 30 bytes written, 30 + 66 = 96 fits exactly, while 30 + 67 = 97 needs the next step of
  // 32, giving 128.
  writer.EnsureRoom(67);
  EXPECT_EQ(size, 128);
  delete[] buffer;
}
