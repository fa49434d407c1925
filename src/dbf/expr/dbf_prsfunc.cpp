/*
 * Supplies the routines behind dBASE words of the expression engine and registers them in a
 * TExpressList. Each routine takes a TExprRecord, reads its arguments either with ArgValue or as
 * text, and writes its result with PutResult or by appending bytes to ResultWriter. Registration
 * gives each entry a name, a string of argument type letters, a result kind and, for operators, a
 * precedence. One name can have several entries that differ only in their argument types. DELETED
 * and RECNO keep a pointer to a TRecordContext, so their result depends on what that context holds
 * at the moment they are evaluated.
 */
#include "dbf/expr/dbf_prsfunc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>

#include "platform/datetime.h"
#include "platform/format.h"

namespace dbf {
namespace {

// ---- arithmetic ----

// Integer results wrap on overflow (as "+" does); a float on either side makes a float.
template <class R, class Op, class A, class B>
R Arithmetic(A a, B b) {
  // The float path converts both operands to R first. An int32 minus a double is therefore
  // computed entirely in double.
  if constexpr (std::is_floating_point_v<R>) {
    return Op{}(static_cast<R>(a), static_cast<R>(b));
  } else {
    using U = std::make_unsigned_t<R>;
    // The integer path works in unsigned arithmetic, where wrapping is defined. For example,
    // INT32_MIN minus 1 becomes 0x80000000 - 1 = 0x7FFFFFFF, which is 2147483647. A negative int32
    // widened to an unsigned int64 keeps its value modulo 2^64, so mixed int32/int64 operands
    // still give the right int64 result.
    return static_cast<R>(static_cast<U>(Op{}(static_cast<U>(a), static_cast<U>(b))));
  }
}

template <class R, class Op, class A, class B>
void Binary(TExprRecord* rec) {
  // Argument 0 is read as A and argument 1 as B. Registration pairs each instantiation with the
  // type letters that guarantee those types.
  PutResult<R>(rec, Arithmetic<R, Op>(ArgValue<A>(rec, 0), ArgValue<B>(rec, 1)));
}

// Division always gives a float; dividing by zero follows the platform's floating point
// (an infinity, or no number for 0/0).
template <class A, class B>
void Divide(TExprRecord* rec) {
  // Both operands become double before dividing, so "II" 7 / 2 gives 3.5, not 3.
  PutResult<double>(
      rec, static_cast<double>(ArgValue<A>(rec, 0)) / static_cast<double>(ArgValue<B>(rec, 1)));
}

template <class T>
void Negate(TExprRecord* rec) {
  if constexpr (std::is_floating_point_v<T>) {
    PutResult<T>(rec, -ArgValue<T>(rec, 0));
  } else {
    using U = std::make_unsigned_t<T>;
    // Subtracting from zero in unsigned arithmetic wraps, so negating INT32_MIN gives INT32_MIN
    // back.
    PutResult<T>(rec, static_cast<T>(U(0) - static_cast<U>(ArgValue<T>(rec, 0))));
  }
}

// ---- texts ----

std::string_view TextArg(const TExprRecord* rec, int i) {
  // The string_view is built from a character pointer, so the argument ends at its first NUL byte.
  return std::string_view(rec->Args[i]);
}

void Append(TExprRecord* rec, std::string_view text) {
  // Appends to any bytes already written for this result; no terminator is added.
  rec->ResultWriter.AppendBytes(text.data(), static_cast<int64_t>(text.size()));
}

// Only the blank character 0x20 is trimmed; tabs and other whitespace stay.
std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}
std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

void FuncRTrim(TExprRecord* rec) {
  Append(rec, TrimRight(TextArg(rec, 0)));
}
void FuncLTrim(TExprRecord* rec) {
  Append(rec, TrimLeft(TextArg(rec, 0)));
}
void FuncAllTrim(TExprRecord* rec) {
  Append(rec, TrimLeft(TrimRight(TextArg(rec, 0))));
}

// LEFT(text, n) and RIGHT(text, n): n characters from either end; all of a shorter text, none
// for n below 1.
size_t CountArg(const TExprRecord* rec, std::string_view text) {
  // The count is always argument 1, whether the word is LEFT or RIGHT.
  const int32_t count = ArgValue<int32_t>(rec, 1);
  // For example, "ABC" with 5 gives 3, and with -1 gives 0.
  return count <= 0 ? 0 : std::min(text.size(), static_cast<size_t>(count));
}
void FuncLeft(TExprRecord* rec) {
  const std::string_view text = TextArg(rec, 0);
  Append(rec, text.substr(0, CountArg(rec, text)));
}
void FuncRight(TExprRecord* rec) {
  const std::string_view text = TextArg(rec, 0);
  // The count never exceeds the size, so the start cannot underflow. "ABCDE" with 2 starts at 5 -
  // 2 = 3 and gives "DE".
  Append(rec, text.substr(text.size() - CountArg(rec, text)));
}

// left $ right: the left text occurs in the right one, case counting. An empty left text is
// contained in nothing.
void FuncContained(TExprRecord* rec) {
  const std::string_view needle = TextArg(rec, 0);
  // find would match an empty needle at position 0, so the explicit empty check is what makes "" $
  // x false.
  const bool found = !needle.empty() && TextArg(rec, 1).find(needle) != std::string_view::npos;
  PutResult<uint8_t>(rec, found ? 1 : 0);
}

// VAL(text): the number the text begins with after leading blanks (sign, digits, one decimal
// point); 0 when it begins with none.
void FuncVal(TExprRecord* rec) {
  const std::string_view text = TrimLeft(TextArg(rec, 0));
  size_t end = 0;
  // At most one sign is accepted.
  if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
  bool point = false;
  while (end < text.size() &&
         ((text[end] >= '0' && text[end] <= '9') || (text[end] == '.' && !point))) {
    // A second point ends the scan. For example, "  12.5.3x" keeps "12.5" and yields 12.5.
    point = point || text[end] == '.';
    ++end;
  }
  double value = 0;
  // A prefix such as "-", "." or an empty text does not parse, and the result falls back to 0.
  if (!platform::TryStrToFloat(text.substr(0, end), value, '.')) value = 0;
  PutResult<double>(rec, value);
}

// ---- dates ----
// A date is the platform date-time; 0 is what an empty date field loads.

template <class A, class B, int Sign>
void DateShift(TExprRecord* rec) {
  // Sign is +1 or -1, and fractions of a day in a float operand are kept.
  PutResult<double>(rec, static_cast<double>(ArgValue<A>(rec, 0)) +
                             Sign * static_cast<double>(ArgValue<B>(rec, 1)));
}

// The days from the right date to the left one.
void DateDifference(TExprRecord* rec) {
  // Flooring drops the time of day, so 45000.9 minus 45000.1 gives 0 days.
  PutResult<double>(rec,
                    std::floor(ArgValue<double>(rec, 0)) - std::floor(ArgValue<double>(rec, 1)));
}

bool DateParts(double value, int& year, int& month, int& day) {
  // 0 is the empty date. Non-finite values and values beyond 3e6 days are rejected before
  // DecodeDate is called.
  if (value == 0 || !std::isfinite(value) || std::fabs(value) > 3e6) return false;
  platform::DecodeDate(value, year, month, day);
  return true;
}

template <int Part>
void FuncDatePart(TExprRecord* rec) {
  int parts[3] = {};
  // For the empty date the chosen part is 0, so YEAR of an empty date is 0.
  if (!DateParts(ArgValue<double>(rec, 0), parts[0], parts[1], parts[2])) parts[Part] = 0;
  PutResult<int32_t>(rec, parts[Part]);
}

// DTOC(date): MM/DD/YY, the date form dBASE uses unless told otherwise; blanks for an empty
// date.
void FuncDtoc(TExprRecord* rec) {
  int year = 0, month = 0, day = 0;
  // Eight characters plus the terminating NUL. An empty date is returned as these blanks and
  // slashes.
  char text[9] = "  /  /  ";
  if (DateParts(ArgValue<double>(rec, 0), year, month, day)) {
    // Wraps any year into 0..99; for example, year -5 gives (-5 + 100) % 100 = 95.
    const int yy = ((year % 100) + 100) % 100;
    const int values[3] = {month, day, yy};
    for (int i = 0; i < 3; ++i) {
      // The tens digits go to positions 0, 3 and 6, the units to 1, 4 and 7. For example, 7 March
      // 2024 gives "03/07/24".
      text[i * 3] = static_cast<char>('0' + values[i] / 10);
      text[i * 3 + 1] = static_cast<char>('0' + values[i] % 10);
    }
  }
  Append(rec, std::string_view(text, 8));
}

// CTOD(text): month, day and year separated by any non-digits (MM/DD/YY or MM/DD/YYYY); a
// two-digit year lies in 1900-1999. Text that names no date gives the empty date.
void FuncCtod(TExprRecord* rec) {
  const std::string_view text = TextArg(rec, 0);
  int values[3] = {};
  int digits[3] = {};
  int part = 0;
  bool inNumber = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      if (!inNumber && part < 3 && digits[part] > 0) ++part;
      // A fourth number or a fifth digit in one part gives the empty date. For example, "1/2/3/4"
      // and "12345/1/1" both give 0.
      if (part >= 3 || digits[part] >= 4) return PutResult<double>(rec, 0.0);
      values[part] = values[part] * 10 + (c - '0');
      ++digits[part];
      inNumber = true;
    } else {
      // Each run of non-digits that follows a number closes that part; separators before the first
      // number are skipped.
      if (inNumber) ++part;
      inNumber = false;
    }
  }
  double date = 0;
  // "03/07/24" gives 1924, "03/07/2024" gives 2024, and "1/1/5" gives 1905.
  const int year = digits[2] <= 2 ? 1900 + values[2] : values[2];
  // Without a year part, or when the month or day is out of range (for example "02/30/2000"), the
  // result is the empty date.
  if (digits[2] == 0 || !platform::TryEncodeDate(year, values[0], values[1], date)) date = 0;
  PutResult<double>(rec, date);
}

// ---- logical values ----

template <class Relation>
void CompareLogical(TExprRecord* rec, bool left, bool right) {
  PutResult<uint8_t>(rec, Relation{}(left, right) ? 1 : 0);
}
template <class Relation>
void CompareBB(TExprRecord* rec) {
  // A logical argument is true when its first byte is nonzero.
  CompareLogical<Relation>(rec, *rec->Args[0] != 0, *rec->Args[1] != 0);
}
template <class Relation>
void CompareBS(TExprRecord* rec) {
  // The text operand's first character is read as a logical field letter.
  CompareLogical<Relation>(rec, *rec->Args[0] != 0, LogicalLetterIsTrue(*rec->Args[1]));
}
template <class Relation>
void CompareSB(TExprRecord* rec) {
  CompareLogical<Relation>(rec, LogicalLetterIsTrue(*rec->Args[0]), *rec->Args[1] != 0);
}

// IIF(condition, then, else): both branches are evaluated; the condition picks one.
template <class T>
void FuncIif(TExprRecord* rec) {
  // The condition picks argument 1 or argument 2; the unchosen branch has already been computed.
  PutResult<T>(rec, ArgValue<T>(rec, *rec->Args[0] != 0 ? 1 : 2));
}
void FuncIifText(TExprRecord* rec) {
  Append(rec, TextArg(rec, *rec->Args[0] != 0 ? 1 : 2));
}

// ---- the record functions ----

// A function without arguments that reads the record being evaluated: never folded into a
// constant.
class TRecordFunction : public TFunction {
 public:
  TRecordFunction(std::string_view name, TExprResultKind kind, TExprRoutine routine,
                  const TRecordContext* context)
      : TFunction(name, {}, {}, 0, kind, routine, false, 0), FContext(context) {}
  bool IsVarying() const override { return true; }
  const TRecordContext* Context() const { return FContext; }

 private:
  const TRecordContext* FContext;
};

const TRecordContext& ContextOf(const TExprRecord* rec) {
  // The cast is valid because FuncDeleted and FuncRecNo are registered only through
  // TRecordFunction, so rec->Word is always one.
  return *static_cast<const TRecordFunction*>(rec->Word)->Context();
}

void FuncDeleted(TExprRecord* rec) {
  const uint8_t* record = ContextOf(rec).Record;
  // True only when a record is present and its flag byte is '*'; with no record the answer is
  // false.
  PutResult<uint8_t>(rec, record != nullptr && record[0] == '*' ? 1 : 0);
}

void FuncRecNo(TExprRecord* rec) {
  // Returns whatever number the context holds, 0 when it is unknown.
  PutResult<int32_t>(rec, ContextOf(rec).RecNo);
}

// ---- registration ----

constexpr int32_t kPrecedenceMultiply = 20;
constexpr int32_t kPrecedenceAdd = 40;
constexpr int32_t kPrecedenceCompare = 80;

}  // namespace

void RegisterDbaseWords(TExpressList& list, const TRecordContext* context) {
  // release passes the raw pointer to the list, and the unique_ptr gives up ownership.
  auto insert = [&](std::unique_ptr<TExprWord> word) { list.InsertSorted(word.release()); };
  auto op = [&](std::string_view name, std::string_view types, TExprResultKind kind,
                TExprRoutine routine, int32_t precedence) {
    insert(TFunction::CreateOperator(name, types, kind, routine, precedence));
  };
  auto function = [&](std::string_view name, std::string_view types, TExprResultKind kind,
                      TExprRoutine routine) {
    insert(TFunction::CreateFunction(name, "", types, -1, kind, routine));
  };

  // Unary minus first: the two-operand forms are tried before it.
  op("-", "I", rkInteger, Negate<int32_t>, kPrecedenceAdd);
  op("-", "L", rkLargeInt, Negate<int64_t>, kPrecedenceAdd);
  op("-", "F", rkFloat, Negate<double>, kPrecedenceAdd);
  using Minus = std::minus<>;
  using Times = std::multiplies<>;
  op("-", "FF", rkFloat, Binary<double, Minus, double, double>, kPrecedenceAdd);
  op("-", "FI", rkFloat, Binary<double, Minus, double, int32_t>, kPrecedenceAdd);
  op("-", "IF", rkFloat, Binary<double, Minus, int32_t, double>, kPrecedenceAdd);
  op("-", "II", rkInteger, Binary<int32_t, Minus, int32_t, int32_t>, kPrecedenceAdd);
  op("-", "FL", rkFloat, Binary<double, Minus, double, int64_t>, kPrecedenceAdd);
  op("-", "LF", rkFloat, Binary<double, Minus, int64_t, double>, kPrecedenceAdd);
  op("-", "IL", rkLargeInt, Binary<int64_t, Minus, int32_t, int64_t>, kPrecedenceAdd);
  op("-", "LI", rkLargeInt, Binary<int64_t, Minus, int64_t, int32_t>, kPrecedenceAdd);
  op("-", "LL", rkLargeInt, Binary<int64_t, Minus, int64_t, int64_t>, kPrecedenceAdd);
  op("*", "FF", rkFloat, Binary<double, Times, double, double>, kPrecedenceMultiply);
  op("*", "FI", rkFloat, Binary<double, Times, double, int32_t>, kPrecedenceMultiply);
  op("*", "IF", rkFloat, Binary<double, Times, int32_t, double>, kPrecedenceMultiply);
  op("*", "II", rkInteger, Binary<int32_t, Times, int32_t, int32_t>, kPrecedenceMultiply);
  op("*", "FL", rkFloat, Binary<double, Times, double, int64_t>, kPrecedenceMultiply);
  op("*", "LF", rkFloat, Binary<double, Times, int64_t, double>, kPrecedenceMultiply);
  op("*", "IL", rkLargeInt, Binary<int64_t, Times, int32_t, int64_t>, kPrecedenceMultiply);
  op("*", "LI", rkLargeInt, Binary<int64_t, Times, int64_t, int32_t>, kPrecedenceMultiply);
  op("*", "LL", rkLargeInt, Binary<int64_t, Times, int64_t, int64_t>, kPrecedenceMultiply);
  op("/", "FF", rkFloat, Divide<double, double>, kPrecedenceMultiply);
  op("/", "FI", rkFloat, Divide<double, int32_t>, kPrecedenceMultiply);
  op("/", "IF", rkFloat, Divide<int32_t, double>, kPrecedenceMultiply);
  // Even two integers divide to a float.
  op("/", "II", rkFloat, Divide<int32_t, int32_t>, kPrecedenceMultiply);
  op("/", "FL", rkFloat, Divide<double, int64_t>, kPrecedenceMultiply);
  op("/", "LF", rkFloat, Divide<int64_t, double>, kPrecedenceMultiply);
  op("/", "LL", rkFloat, Divide<int64_t, int64_t>, kPrecedenceMultiply);
  op("/", "IL", rkFloat, Divide<int32_t, int64_t>, kPrecedenceMultiply);
  op("/", "LI", rkFloat, Divide<int64_t, int32_t>, kPrecedenceMultiply);

  // Dates: plus or minus days, and the days between two dates.
  op("+", "DI", rkDateTime, DateShift<double, int32_t, 1>, kPrecedenceAdd);
  op("+", "DF", rkDateTime, DateShift<double, double, 1>, kPrecedenceAdd);
  op("+", "ID", rkDateTime, DateShift<double, int32_t, 1>, kPrecedenceAdd);
  op("-", "DI", rkDateTime, DateShift<double, int32_t, -1>, kPrecedenceAdd);
  op("-", "DF", rkDateTime, DateShift<double, double, -1>, kPrecedenceAdd);
  // The difference of two dates is a float count of days, not a date.
  op("-", "DD", rkFloat, DateDifference, kPrecedenceAdd);

  op("$", "SS", rkBoolean, FuncContained, kPrecedenceCompare);

  // Logical values against each other and against a logical field's letter.
  for (const auto& [name, equal] :
       {std::pair<std::string_view, bool>{"=", true}, {"<>", false}, {"#", false}, {"!=", false}}) {
    // "<>", "#" and "!=" share the not-equal routines; the bool in each pair selects the relation.
    op(name, "BB", rkBoolean, equal ? CompareBB<std::equal_to<>> : CompareBB<std::not_equal_to<>>,
       kPrecedenceCompare);
    op(name, "BS", rkBoolean, equal ? CompareBS<std::equal_to<>> : CompareBS<std::not_equal_to<>>,
       kPrecedenceCompare);
    op(name, "SB", rkBoolean, equal ? CompareSB<std::equal_to<>> : CompareSB<std::not_equal_to<>>,
       kPrecedenceCompare);
  }

  function("IIF", "BSS", rkString, FuncIifText);
  function("IIF", "BFF", rkFloat, FuncIif<double>);
  function("IIF", "BII", rkInteger, FuncIif<int32_t>);
  function("IIF", "BLL", rkLargeInt, FuncIif<int64_t>);
  // A date is held as a double, so IIF on dates uses the double routine.
  function("IIF", "BDD", rkDateTime, FuncIif<double>);
  function("IIF", "BBB", rkBoolean, FuncIif<uint8_t>);
  function("TRIM", "S", rkString, FuncRTrim);
  // TRIM and RTRIM are the same routine.
  function("RTRIM", "S", rkString, FuncRTrim);
  function("LTRIM", "S", rkString, FuncLTrim);
  function("ALLTRIM", "S", rkString, FuncAllTrim);
  function("LEFT", "SI", rkString, FuncLeft);
  function("RIGHT", "SI", rkString, FuncRight);
  function("VAL", "S", rkFloat, FuncVal);
  function("DTOC", "D", rkString, FuncDtoc);
  function("CTOD", "S", rkDateTime, FuncCtod);
  function("YEAR", "D", rkInteger, FuncDatePart<0>);
  function("MONTH", "D", rkInteger, FuncDatePart<1>);
  function("DAY", "D", rkInteger, FuncDatePart<2>);
  // Each record function stores the context pointer, so the context must outlive the list's words.
  insert(std::make_unique<TRecordFunction>("DELETED", rkBoolean, FuncDeleted, context));
  insert(std::make_unique<TRecordFunction>("RECNO", rkInteger, FuncRecNo, context));
}

}  // namespace dbf
