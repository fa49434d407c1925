/*
 * Exercises the expression parser core through TTestParser, checking one of three things per text:
 * the postfix chain the compiler built (Chain), the message the compile raises (through
 * CompileError), or the typed result of running the chain (Evaluate and ResultText, written as a
 * kind letter, a colon and the value). The tests cover precedence and runs of NOT,
 * locale-independent literals, constant folding checked against a parser built with false,
 * repeated compilation on one parser, variables redefined under a compiled chain, and texts large
 * or deep enough to reach the compiler's bounds. Loops that call CompileText directly clear the
 * parser first, so each chain holds only the current text.
 */
#include "dbf/expr/dbf_prscore.h"

#include <gtest/gtest.h>

#include <string>

#include "expr_test_parser.h"
#include "platform/exceptions.h"
#include "platform/settings.h"
#include "support/test_util.h"

using namespace dbf;
using expr_test::TTestParser;

namespace {

// The message of the EParserException compiling `text` raises, or what went wrong instead.
std::string CompileError(TTestParser& parser, const std::string& text) {
  // Clears any earlier chain first, so the IsCompiled check after a failure reflects only this
  // text.
  parser.ClearCompiled();
  try {
    parser.CompileText(text);
  } catch (const platform::EParserException& error) {
    // A failed compile must leave no chain behind; the text is streamed so a failing case names
    // itself.
    EXPECT_FALSE(parser.IsCompiled()) << text;
    return error.what();
  } catch (const std::exception& error) {
    // Any other exception becomes a message with this prefix, so it fails the equality check in
    // the caller instead of escaping the test.
    return std::string("other exception: ") + error.what();
  }
  // A text that compiles yields this word, which matches no expected error message.
  return "compiled";
}

}  // namespace

// The chain lists the words in evaluation order, so it shows how the text was grouped.
TEST(ParserCore, PrecedenceGroupingAndNotRuns) {
  // Each case pairs a text with its chain of postfix words; for example "a = 1 OR b = 1 AND c = 1"
  // gives "a 1 = b 1 = c 1 = and or", so AND binds tighter than OR, and pairs of NOT cancel,
  // leaving one not for an odd run.
  struct Case {
    const char* text;
    const char* chain;
  } const kCases[] = {
      {"a + b + c", "a b + c +"},
      {"a + (b + c)", "a b c + +"},
      {"(a + b) + (c + d)", "a b + c d + +"},
      {"((a))", "a"},
      {"a = b AND c = d", "a b = c d = and"},
      {"a = 1 OR b = 1 AND c = 1", "a 1 = b 1 = c 1 = and or"},
      {"a = b AND c = d OR a = c", "a b = c d = and a c = or"},
      {"NOT a = b", "a b = not"},
      {"NOT NOT a = b", "a b ="},
      {"NOT NOT NOT a = b", "a b = not"},
      {"a = b AND NOT NOT c = d", "a b = c d = and"},
      {"a = b AND (NOT c = d)", "a b = c d = not and"},
      {"NOT a = b AND c = d", "a b = not c d = and"},
      {"a + b = c AND d = 1", "a b + c = d 1 = and"},
      {"STR(a + b, 5)", "a b + 5 str"},
      {"SUBSTR(s, a, (b + c)) = t", "s a b c + substr t ="},
      {"UPPER(s) + t", "s upper t"},  // the concatenation itself has no record
      {"  a\t+\tb  ", "a b +"},
      {"A + B", "a b +"},
  };
  TTestParser parser;
  for (const auto& c : kCases) {
    // Cleared each round so the chain holds only this case's words.
    parser.ClearCompiled();
    parser.CompileText(c.text);
    EXPECT_EQ(parser.Chain(), c.chain) << c.text;
  }
}

TEST(ParserCore, SyntaxAndArgumentErrors) {
  // Each text must fail with exactly this message; constants are named as the parser names them,
  // lower-cased and quoted, so $1F is reported as '31', its decimal value, and 'AB' as ''ab''.
  struct Case {
    const char* text;
    const char* message;
  } const kCases[] = {
      {"(a", "Unequal brackets"},
      {")a(", "Missing operator between ) and constant/variable"},
      {"()", "Empty brackets ()"},
      {"a + (", "Unequal brackets"},
      {"(a)(b)", "Missing operator between )("},
      {"(a) b", "Missing operator between ) and constant/variable"},
      {"a (b)", "Missing operator between constant/variable and ("},
      {"'AB' 'cd'", "Missing operator between ''ab'' and ''cd''"},
      {"$1F 2", "Missing operator between '31' and '2'"},
      {"a b", "Missing operator between 'a' and 'b'"},
      // Overloads are tried newest first; the oldest one's complaint is reported.
      {"s +", "Function or operand has too few arguments"},
      {"a +", "Argument type mismatch"},
      {"s = NOT t", "Function or operand has too few arguments"},
      {"SUBSTR(s, 1)", "Function or operand has too few arguments"},
      {"STR(s)", "Argument type mismatch"},
      {"STR(big)", "Argument type mismatch"},
      {"STR(when)", "Argument type mismatch"},
      {"a + s", "Argument type mismatch"},
      {"UPPER(s, t)", "Function or operand has too many arguments"},
      {"STR(a, a, a, a, a, a, a)", "Function or operand has too many arguments"},
      {"STR(a) STR(b)", "Argument type mismatch"},  // STR(STR(a), b)
      {"zz = 1", "Unknown variable 'zz' found."},
      {"a >< b", "Unknown variable '><' found."},
      {"a ^ b", "Unknown variable '^' found."},
      // Cases the language leaves open get messages of their own.
      {"STR(a, , b)", "Missing argument"},
      {"STR(a,)", "Missing argument"},
      {"UPPER s", "Missing ( after function 'upper'"},
      {"s UPPER(t)", "Missing operator between 's' and 'upper'"},
      {"a = b AND NOT NOT", "Operand missing after NOT"},
      {"NOT NOT", "Operand missing after NOT"},
      {",", "Expression has no value"},
      {"   ", "Operand/function missing"},
      {"a , b", "Operand/function missing"},
  };
  TTestParser parser;
  // CompileError clears the parser first, so one parser serves every case.
  for (const auto& c : kCases) EXPECT_EQ(CompileError(parser, c.text), c.message) << c.text;
}

TEST(ParserCore, EmptyTextCompilesNothing) {
  TTestParser parser;
  // An empty text raises no error, unlike a blank one, which reports "Operand/function missing";
  // nothing is compiled and the result kind stays rkUnknown.
  parser.CompileText("");
  EXPECT_FALSE(parser.IsCompiled());
  EXPECT_EQ(parser.GetResultType(), rkUnknown);
}

TEST(ParserCore, NumberAndTextLiterals) {
  // Number tokens use '.' whatever the locale.
  const testing_util::ScopedSettings comma(
      [](platform::TPlatformSettings& settings) { settings.DecimalSeparator = ','; });
  struct Case {
    const char* text;
    const char* result;
  } const kCases[] = {
      {"$1F", "I:31"},      {"$ff + 1", "I:256"}, {"1.5", "F:1.5"},     {"2.5e2", "F:250"},
      {"1.5e-1", "F:0.15"}, {".5", "F:0.5"},      {"7", "I:7"},         {"'abc'", "S:abc"},
      {"\"abc\"", "S:abc"}, {"'abc", "S:'abc"},   {"'a\"b'", "S:a\"b"}, {"'x' + 'y'", "S:xy"},
  };
  TTestParser parser;
  for (const auto& c : kCases) EXPECT_EQ(parser.Evaluate(c.text), c.result) << c.text;
  // None of these reaches a result; each raises EConvertError, not a parser exception.
  for (const char* bad : {"1e5", "99999999999", "$FFFFFFFFF", "."})
    EXPECT_THROW(parser.Evaluate(bad), platform::EConvertError) << bad;
}

TEST(ParserCore, ConstantPartsFoldAndGiveTheSameValue) {
  TTestParser folding;
  folding.CompileText("'ab' + 'cd'");
  // Both operands are constants, so the whole chain collapses to one constant word, shown with a
  // leading #.
  EXPECT_EQ(folding.Chain(), "#abcd");
  folding.ClearCompiled();
  folding.CompileText("1.5 = 1.5");
  // A comparison of constants folds to the boolean constant T.
  EXPECT_EQ(folding.Chain(), "#T");
  folding.ClearCompiled();
  folding.CompileText("a + (1 + 2)");
  // Only the bracketed part is constant: 1 + 2 becomes 3, while a stays a variable.
  EXPECT_EQ(folding.Chain(), "a 3 +");

  const char* const kTexts[] = {
      "'ab' + 'cd' + s",
      "STR(2.5, 6, 1) + s",
      "a + 1 + 2",
      "1.5 + 2 = x",
      "NOT 1 = 2 AND a = 3",
      "UPPER('mixed Case') + SUBSTR(s, 2, 2)",
      "STR(42, 5, 2) = STR(a)",
      "big + 2 + 3",
      "DTOS(when) + 'x'",
  };
  // Constructed with false, this parser serves as the unfolded reference each folded result must
  // match.
  TTestParser plain(false);
  // Both parsers get the same variable values, so only folding could make their results differ.
  for (TTestParser* parser : {&folding, &plain}) {
    parser->ints[0] = 3;
    parser->x = 3.5;
    parser->s = "hello";
    parser->big = 1;
    parser->when = 45000;
  }
  for (const char* text : kTexts) {
    const std::string unfolded = plain.Evaluate(text);
    EXPECT_EQ(folding.Evaluate(text), unfolded) << text;
    // Folding may only shorten the chain, never lengthen it.
    EXPECT_LE(folding.ChainLength(), plain.ChainLength()) << text;
  }
}

TEST(ParserCore, CompilingAgainDoesNotPileUpConstants) {
  TTestParser parser;
  for (int round = 0; round < 100; ++round) {
    // a cycles through 0, 1 and 2; AND binds first and 'x' + 'y' = 'xy' always holds, so the OR is
    // true for 1 and 2 and false for 0.
    parser.ints[0] = round % 3;
    EXPECT_EQ(parser.Evaluate("a = 1 OR a = 2 AND 'x' + 'y' = 'xy'"),
              round % 3 != 0 ? "B:T" : "B:F");
    // Evaluate compiles again each round; over 100 rounds the count stays bounded, so constants of
    // earlier compilations do not accumulate.
    EXPECT_LE(parser.ConstantCount(), 6);
  }
  parser.ClearCompiled();
  // Clearing the chain releases every constant.
  EXPECT_EQ(parser.ConstantCount(), 0);
}

TEST(ParserCore, EvaluatingAgainRewritesTheResult) {
  TTestParser parser;
  parser.s = "abc";
  parser.CompileText("s + 'x' + UPPER(s)");
  // RunChain evaluates the chain compiled above and leaves its value for ResultText.
  parser.RunChain();
  EXPECT_EQ(parser.ResultText(), "S:abcxABC");
  parser.RunChain();
  EXPECT_EQ(parser.ResultText(), "S:abcxABC");
  // A value longer than the first buffers were sized for must still give the whole result.
  parser.s = "a much longer text that outgrows the first buffers";
  parser.RunChain();
  EXPECT_EQ(parser.ResultText(),
            "S:a much longer text that outgrows the first buffersxA MUCH LONGER TEXT THAT "
            "OUTGROWS THE FIRST BUFFERS");
  // A shorter value after a longer one must leave no tail of the old result.
  parser.s = "z";
  parser.RunChain();
  EXPECT_EQ(parser.ResultText(), "S:zxZ");
}

TEST(ParserCore, FixedLengthTextKeepsBlanksAndEmbeddedNuls) {
  TTestParser parser;
  const char bytes[] = {'a', 'b', ' ', ' ', ' ', 'Z'};
  parser.fixed = bytes;
  // Only five bytes are read: the three blanks survive, and the sixth byte, Z, never appears.
  EXPECT_EQ(parser.Evaluate("fixed + '|'"), "S:ab   |");
  const char withNul[] = {'o', 'a', 'k', '\0', 'x'};
  parser.fixed = withNul;
  parser.CompileText("fixed = 'OAK'");  // functions and comparisons read up to the NUL
  parser.RunChain();
  // The lower-case oak before the NUL equals 'OAK' and the x after it is ignored, so the
  // comparison is true.
  EXPECT_EQ(parser.ResultText(), "B:T");
}

TEST(ParserCore, ReplacingAVariableRedirectsTheChain) {
  TTestParser parser;
  double other = 10;
  parser.x = 1;
  parser.CompileText("x + 1");
  // Redefining x after compiling points the existing chain at other without compiling again, so
  // RunChain reads 10, not 1.
  parser.DefineFloatVariable("x", &other);
  parser.RunChain();
  EXPECT_EQ(parser.ResultText(), "F:11");

  int32_t wrongKind = 0;
  // A redefinition must keep the kind: an integer variable cannot replace the float one.
  EXPECT_THROW(parser.DefineIntegerVariable("x", &wrongKind), platform::Exception);
  try {
    // A function word under the same name is refused as well; the message names the MaxFunctionArg
    // mismatch.
    parser.AddOrReplaceWord(TFunction::CreateFunction("x", "", "S", 1, rkFloat, nullptr));
    FAIL() << "a function replaced a variable";
  } catch (const platform::Exception& error) {
    EXPECT_STREQ(error.what(), "Cannot replace variable/function MaxFunctionArg doesn't match");
  }
  try {
    // Removing a word is refused while a compiled expression exists.
    parser.RemoveOrReplaceWord("x", nullptr);
    FAIL() << "a variable removed under a compiled expression";
  } catch (const platform::Exception& error) {
    EXPECT_STREQ(error.what(), "Cannot undefine function/variable while expression present");
  }
  parser.ClearCompiled();
  // After clearing, removal works, and the name matches without regard to case, since X removes x.
  parser.RemoveOrReplaceWord("X", nullptr);
  parser.ResolveUnknownName("x");  // defines it afresh on demand
  parser.x = 2;
  EXPECT_EQ(parser.Evaluate("x + 1"), "F:3");
}

// Hostile texts end in a result or an error, never in a crash or an exhausted stack.
TEST(ParserCore, HostileTextsGiveAnErrorOrAResult) {
  TTestParser parser;
  const std::string deepBrackets = std::string(100000, '(') + "a" + std::string(100000, ')');
  // A hundred thousand redundant brackets still compile and give the value of a, 0.
  EXPECT_EQ(parser.Evaluate(deepBrackets), "I:0");

  std::string nested = "a";
  for (int i = 0; i < 990; ++i) nested = "1 + (" + nested + ")";
  EXPECT_EQ(parser.Evaluate(nested), "I:990");  // just below the depth bound: compiles
  // Adding 5000 more levels around the 990 passes the depth bound.
  for (int i = 0; i < 5000; ++i) nested = "a + (" + nested + ")";
  EXPECT_EQ(CompileError(parser, nested), "Expression too complex");

  std::string chain = "a";
  for (int i = 0; i < 20000; ++i) chain += " + a";
  // A flat sum of 20001 operands is refused too, so the bound does not concern nesting alone.
  EXPECT_EQ(CompileError(parser, chain), "Expression too complex");
  std::string longChain = "a";
  for (int i = 0; i < 500; ++i) longChain += " + 1";
  // 500 additions of 1 to a, which is 0, stay under the bound and give 500.
  EXPECT_EQ(parser.Evaluate(longChain), "I:500");

  std::string calls = "s";
  for (int i = 0; i < 3000; ++i) calls = "UPPER(" + calls + ")";
  // 3000 nested calls exceed the bound as well.
  EXPECT_EQ(CompileError(parser, calls), "Expression too complex");

  std::string nots;
  for (int i = 0; i < 100001; ++i) nots += "NOT ";
  // 100001 NOTs, an odd run, reduce to one NOT; with a at 0, a = 1 is false, so the result is
  // true.
  EXPECT_EQ(parser.Evaluate(nots + "a = 1"), "B:T");

  const std::string hugeText(1 << 20, 'q');
  // The result text is "S:", the megabyte of q and the r, hence the text's size plus 3.
  EXPECT_EQ(parser.Evaluate("'" + hugeText + "' + 'r'").size(), hugeText.size() + 3);
  // A 5000-digit integer and a 5000-digit fraction both raise a conversion error instead of giving
  // a result.
  EXPECT_THROW(parser.Evaluate(std::string(5000, '9')), platform::EConvertError);
  EXPECT_THROW(parser.Evaluate("1." + std::string(5000, '1')), platform::EConvertError);
}
