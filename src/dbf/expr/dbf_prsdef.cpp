/*
 * Builds and runs the word and record layer of the expression language. Constants and variables
 * each get one of the eight value routines. Their records copy a fixed-size value to the result
 * position, or append text through TDynamicType, which grows a buffer owned by another record and
 * updates that owner's start, position and size variables. Records free only the argument buffers
 * that they own. Word names are folded to lower case when stored, and CompareWordNames orders the
 * vocabulary without regard to ASCII case.
 */
#include "dbf/expr/dbf_prsdef.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/settings.h"

namespace dbf {

// Maps the type letters of a function signature (e.g. "SI" for a text and an integer) to result
// kinds.
TExprResultKind KindOfLetter(char letter) {
  switch (letter) {
    case 'B':
      return rkBoolean;
    case 'I':
      return rkInteger;
    case 'L':
      return rkLargeInt;
    case 'F':
      return rkFloat;
    case 'D':
      return rkDateTime;
    case 'S':
      return rkString;
    default:
      return rkUnknown;
  }
}

// ---- TDynamicType ----

namespace {

// Buffers are addressed with int32 sizes; a text that would outgrow them is refused.
constexpr int64_t kMaxBufferSize = std::numeric_limits<int32_t>::max() - 64;

}  // namespace

// The bytes already written (position minus start) plus `n` are compared with the allocated size,
// so the buffer grows only when that total would overflow it.
void TDynamicType::EnsureRoom(int64_t n) {
  const int64_t needed = (*FPositionVar - *FBufferVar) + n;
  if (needed > *FSizeVar) Resize(needed);
}

// The limit is checked before anything is allocated or changed, so a refused size leaves the
// buffer as it was.
void TDynamicType::Resize(int64_t newSize) {
  if (newSize < 0 || newSize > kMaxBufferSize)
    throw platform::EParserException("Expression result too long");
  // Rounds to whole 32-byte blocks with at least one spare block: 70 becomes 64 + 32 = 96, and 64
  // becomes 96.
  const int32_t size = static_cast<int32_t>(newSize / 32 * 32 + 32);
  char* buffer = new char[size];
  const int64_t offset = *FPositionVar - *FBufferVar;
  // Copies the old contents, bounded by both sizes; the position is then rebuilt from its saved
  // offset into the new buffer.
  std::memcpy(buffer, *FBufferVar, std::min<int64_t>(size, *FSizeVar));
  delete[] * FBufferVar;
  *FBufferVar = buffer;
  *FSizeVar = size;
  *FPositionVar = buffer + offset;
}

void TDynamicType::AppendBytes(const char* source, int64_t length) {
  // Reserves a few bytes beyond `length`, so the NUL written after the text always fits.
  EnsureRoom(length + 4);
  std::memcpy(*FPositionVar, source, length);
  *FPositionVar += length;
  **FPositionVar = '\0';
}

// Does not grow the buffer: the caller must already have room for `n` bytes plus the NUL.
void TDynamicType::Advance(int64_t n) {
  *FPositionVar += n;
  **FPositionVar = '\0';
}

// ---- TExprRecord ----

TExprRecord::TExprRecord() {
  for (auto& kind : ArgType) kind = rkUnknown;
}

// Only a record with a child in slot i owns Args[i]; a value record's Args point into word storage
// and must not be freed.
TExprRecord::~TExprRecord() {
  for (int i = 0; i < kMaxArgs; ++i)
    if (ArgRec[i] != nullptr) delete[] Args[i];
}

// The leading NUL makes a buffer that has not been written yet read as empty text.
char* NewExprBuffer(int32_t size) {
  char* buffer = new char[size];
  buffer[0] = '\0';
  return buffer;
}

// ---- value routines ----

void CopyFloatValue(TExprRecord* rec) {
  // Fixed-size copies write at the position without moving it, unlike the text routines, which
  // advance it.
  std::memcpy(rec->ResultWriter.Position(), rec->Args[0], sizeof(double));
}

void CopyDateTimeValue(TExprRecord* rec) {
  std::memcpy(rec->ResultWriter.Position(), rec->Args[0], sizeof(double));
}

void CopyLargeIntValue(TExprRecord* rec) {
  std::memcpy(rec->ResultWriter.Position(), rec->Args[0], sizeof(int64_t));
}

void CopyIntegerValue(TExprRecord* rec) {
  std::memcpy(rec->ResultWriter.Position(), rec->Args[0], sizeof(int32_t));
}

void CopyBooleanValue(TExprRecord* rec) {
  *rec->ResultWriter.Position() = *rec->Args[0];
}

namespace {

// memcpy reads the int32 length without requiring Args[1] to be aligned.
int32_t KeptLength(const TExprRecord* rec) {
  int32_t length;
  std::memcpy(&length, rec->Args[1], sizeof length);
  return length;
}

}  // namespace

void AppendConstantText(TExprRecord* rec) {
  const char* text = rec->Args[0];
  // When a kept length exists, it spares a strlen over the constant on every evaluation.
  rec->ResultWriter.AppendBytes(text, rec->Args[1] ? KeptLength(rec) : std::strlen(text));
}

namespace {

// Args[0] is the address of the caller's text pointer, so the text read here is the one current at
// evaluation time.
const char* HeldText(const TExprRecord* rec) {
  const char* text;
  std::memcpy(&text, rec->Args[0], sizeof text);
  return text;
}

}  // namespace

void AppendVariableText(TExprRecord* rec) {
  const char* text = HeldText(rec);
  // A null text pointer still appends nothing and writes the terminating NUL, giving empty text.
  if (text == nullptr) return rec->ResultWriter.AppendBytes("", 0);
  rec->ResultWriter.AppendBytes(text, rec->Args[1] ? KeptLength(rec) : std::strlen(text));
}

// Appends exactly `length` bytes, including any embedded NULs or blanks.
void AppendFixedText(TExprRecord* rec) {
  const char* text = HeldText(rec);
  int32_t length;
  std::memcpy(&length, rec->Args[1], sizeof length);
  if (text == nullptr) return rec->ResultWriter.AppendBytes("", 0);
  rec->ResultWriter.AppendBytes(text, length);
}

// Recognises a value word by its routine pointer alone, whatever the word's class.
bool IsValueWord(const TExprWord* word) {
  const TExprRoutine routine = word->Routine();
  return routine == CopyFloatValue || routine == CopyDateTimeValue ||
         routine == CopyLargeIntValue || routine == CopyIntegerValue ||
         routine == CopyBooleanValue || routine == AppendConstantText ||
         routine == AppendVariableText || routine == AppendFixedText;
}

// ---- words ----

TExprWord::TExprWord(std::string_view name, TExprRoutine routine) : FName(name), FRoutine(routine) {
  // Only ASCII letters are lowered; other bytes are kept as they are.
  for (char& c : FName)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

namespace {

double FloatOfText(std::string_view text) {
  // Reads with the locale's decimal separator, so "1,5" is a number only where the separator is
  // ','.
  if (text.empty()) return 0.0;
  return platform::StrToFloat(text, platform::Settings().DecimalSeparator);
}

}  // namespace

TFloatConstant::TFloatConstant(std::string_view name, std::string_view valueText)
    : TFloatConstant(name, FloatOfText(valueText)) {}

TFloatConstant::TFloatConstant(std::string_view name, double value)
    : TConstant(name, CopyFloatValue, rkFloat), FValue(value) {}

std::unique_ptr<TFloatConstant> TFloatConstant::CreateRaw(std::string_view name, double value) {
  return std::unique_ptr<TFloatConstant>(new TFloatConstant(name, value));
}

namespace {

std::string_view Unquoted(std::string_view text) {
  // "'abc'" gives abc, and a lone "'" gives empty text. "'ab\"" is kept whole, because its ends
  // differ.
  if (!text.empty() && text.front() == text.back() && (text[0] == '\'' || text[0] == '"'))
    return text.size() == 1 ? std::string_view() : text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

// FLength stops at the first NUL of the unquoted value, matching what strlen would find.
TStringConstant::TStringConstant(std::string_view text)
    : TConstant(text, AppendConstantText, rkString),
      FValue(Unquoted(text)),
      FLength(static_cast<int32_t>(std::strlen(FValue.c_str()))) {}

// The value is kept as given, without unquoting, under an empty name.
std::unique_ptr<TStringConstant> TStringConstant::CreateValue(std::string_view value) {
  auto constant = std::make_unique<TStringConstant>("");
  constant->FValue = value;
  constant->FLength = static_cast<int32_t>(std::strlen(constant->FValue.c_str()));
  return constant;
}

// 42 is named "42".
TIntegerConstant::TIntegerConstant(int32_t value)
    : TConstant(std::to_string(value), CopyIntegerValue, rkInteger), FValue(value) {}

TBooleanConstant::TBooleanConstant(std::string_view name, bool value)
    : TConstant(name, CopyBooleanValue, rkBoolean), FValue(value ? 1 : 0) {}

TFloatVariable::TFloatVariable(std::string_view name, double* valueAddress)
    : TVariable(name, CopyFloatValue, rkFloat), FValueAddress(valueAddress) {}

// A fixed length selects AppendFixedText and drops `lengthAddress`; -1 selects AppendVariableText,
// which may use it.
TStringVariable::TStringVariable(std::string_view name, int32_t fixedLength,
                                 const char** valueAddress, const int32_t* lengthAddress)
    : TVariable(name, fixedLength < 0 ? AppendVariableText : AppendFixedText, rkString),
      FValueAddress(valueAddress),
      FFixedLength(fixedLength),
      FLengthAddress(fixedLength < 0 ? lengthAddress : nullptr) {}

std::string TStringVariable::StringValue() const {
  const char* text = *FValueAddress;
  if (text == nullptr) return {};
  // A fixed-length text need not be NUL-terminated: never read past its length.
  const size_t length =
      FFixedLength < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(FFixedLength));
  return std::string(text, length);
}

TBooleanVariable::TBooleanVariable(std::string_view name, uint8_t* valueAddress)
    : TVariable(name, CopyBooleanValue, rkBoolean), FValueAddress(valueAddress) {}

TDateTimeVariable::TDateTimeVariable(std::string_view name, double* valueAddress)
    : TVariable(name, CopyDateTimeValue, rkDateTime), FValueAddress(valueAddress) {}

TIntegerVariable::TIntegerVariable(std::string_view name, int32_t* valueAddress)
    : TVariable(name, CopyIntegerValue, rkInteger), FValueAddress(valueAddress) {}

TLargeIntVariable::TLargeIntVariable(std::string_view name, int64_t* valueAddress)
    : TVariable(name, CopyLargeIntValue, rkLargeInt), FValueAddress(valueAddress) {}

TFunction::TFunction(std::string_view name, std::string_view helpText, std::string_view argTypes,
                     int32_t minArgs, TExprResultKind kind, TExprRoutine routine, bool isOperator,
                     int32_t precedence)
    : TExprWord(name, routine),
      FIsOperator(isOperator),
      FPrecedence(precedence),
      FMinArgs(0),
      FMaxArgs(static_cast<int32_t>(argTypes.size())),
      FHelpText(helpText),
      FArgTypes(argTypes),
      FResultType(kind) {
  if (FMaxArgs > kMaxArgs) throw platform::EParserException("Too many arguments");
  // The constructor checks the signature length before FMinArgs is set. With argTypes "SI" and
  // minArgs -1, the minimum and maximum are both 2.
  FMinArgs = minArgs == -1 ? FMaxArgs : minArgs;
}

std::unique_ptr<TFunction> TFunction::CreateFunction(std::string_view name,
                                                     std::string_view helpText,
                                                     std::string_view argTypes, int32_t minArgs,
                                                     TExprResultKind kind, TExprRoutine routine) {
  return std::unique_ptr<TFunction>(
      new TFunction(name, helpText, argTypes, minArgs, kind, routine, false, 0));
}

// Passing -1 as the minimum makes every operand of an operator required.
std::unique_ptr<TFunction> TFunction::CreateOperator(std::string_view name,
                                                     std::string_view argTypes,
                                                     TExprResultKind kind, TExprRoutine routine,
                                                     int32_t precedence) {
  return std::unique_ptr<TFunction>(
      new TFunction(name, {}, argTypes, -1, kind, routine, true, precedence));
}

// Lower-case letters are raised to upper case and every other byte is compared unsigned. "abc"
// against "ABD" gives 'C'-'D' = -1.
int32_t CompareWordNames(std::string_view a, std::string_view b) {
  auto upper = [](char c) -> int32_t {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte;
  };
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const int32_t diff = upper(a[i]) - upper(b[i]);
    if (diff != 0) return diff;
  }
  // With a common prefix equal, the shorter name sorts first: "ab" before "abc".
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace dbf
