/*
 * Field objects that read and write one column of the dataset's current record through its
 * GetFieldData and SetFieldData. A field with no dataset reads as null, and writing to it raises
 * "field not found". The base TField raises a field access error for every typed accessor, and
 * each kind overrides the conversions it supports. Text is produced by TextView into a per-field
 * scratch buffer, often through the dataset's Quick* shortcuts, and GetText copies it out.
 * CreateFieldOfKind maps a field type to its class, and TryTextToDateTime parses dates in the day,
 * month and year order of the short date format.
 */
#include "dataset/db_fields.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dataset/db_dataset.h"
#include "dataset/db_str.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/settings.h"

namespace db {
namespace {

// Room an integer's text needs.
constexpr size_t kIntegerTextMax = 24;

// to_chars writes no terminator; out must have kIntegerTextMax bytes, which is more than the 20
// characters of the longest int64. For example, -42 gives the view "-42" of length 3.
template <typename T>
std::string_view NumberText(char* out, T value) {
  return std::string_view(
      out, static_cast<size_t>(std::to_chars(out, out + kIntegerTextMax, value).ptr - out));
}

// Formats with the decimal separator of the current settings, so the same value can give different
// text after the settings change.
void AssignFloat(std::string& text, double value) {
  char digits[platform::kFloatTextMax];
  text.assign(digits,
              platform::FloatToStrBuf(digits, value, platform::Settings().DecimalSeparator));
}

std::string FloatText(double value) {
  std::string text;
  AssignFloat(text, value);
  return text;
}

// The message is a printf format whose one %s receives the offending text.
[[noreturn]] void ConvertError(const char* message, std::string_view text) {
  throw platform::EConvertError(fmt::sprintf(message, std::string(text)));
}

// An empty text counts as blank; only spaces are skipped, not tabs.
bool IsBlank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// Only spaces at either end are trimmed, so " 12 " gives 12. The error message shows the untrimmed
// text.
int64_t TextToInteger(std::string_view text) {
  int64_t value = 0;
  std::string_view trimmed = text;
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  if (!platform::TryStrToInt64(trimmed, value)) ConvertError(SInvalidIntegerValue, text);
  return value;
}

// No trimming here, unlike TextToInteger; the text is parsed with the settings' decimal separator.
double TextToFloat(std::string_view text) {
  double value = 0;
  if (!platform::TryStrToFloat(text, value, platform::Settings().DecimalSeparator))
    ConvertError(SInvalidFloatValue, text);
  return value;
}

// Rounds half away from zero; false when the result leaves the int64 range.
bool RoundToInteger(double value, int64_t& result) {
  // std::round rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
  const double rounded = std::round(value);
  // 9.2233720368547758e18 is the double for 2^63. The lower bound is inclusive because -2^63 fits
  // in an int64, and the upper bound is exclusive because 2^63 does not. The negated test also
  // rejects NaN, since every comparison with NaN is false.
  if (!(rounded >= -9.2233720368547758e18 && rounded < 9.2233720368547758e18)) return false;
  result = static_cast<int64_t>(rounded);
  return true;
}

// The date in the short date format, then a blank and the time in the long time format
// unless it is midnight.
std::string DateTimeText(platform::TDateTime value) {
  const platform::TPlatformSettings& settings = platform::Settings();
  std::string text = platform::FormatDateTime(settings.ShortDateFormat, value);
  const platform::TDateTimeParts parts = platform::DateTimeParts(value);
  // Only hours, minutes and seconds are checked, so a time below one second prints as the date
  // alone.
  if (parts.Hour != 0 || parts.Minute != 0 || parts.Second != 0)
    text += ' ' + platform::FormatDateTime(settings.LongTimeFormat, value);
  return text;
}

// True when text is a non-empty prefix of word, ignoring ASCII case. For example "t", "TR" and
// "true" match "True", while "", "x" and "truer" do not.
bool SameTextPrefix(std::string_view text, std::string_view word) {
  if (text.empty() || text.size() > word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    char w = word[i];
    if (w >= 'a' && w <= 'z') w = static_cast<char>(w - 'a' + 'A');
    if (c != w) return false;
  }
  return true;
}

}  // namespace

// ---- TField ----

TField::TField(std::string fieldName, TFieldType dataType, int32_t size)
    : FFieldName(std::move(fieldName)), FDataType(dataType), FSize(size) {}

TField::~TField() = default;

// Needs all three: the field is not read-only, it is attached to a dataset, and that dataset
// allows changes.
bool TField::CanModify() const {
  return !FReadOnly && FDataSet && FDataSet->CanModify();
}

// A detached field reads as null. IsNull passes nullptr as the destination, asking only whether a
// value is present.
bool TField::GetData(void* dest) const {
  return FDataSet && FDataSet->GetFieldData(*this, dest);
}

// Unlike GetData, a write to a detached field is not dropped silently; it raises "field not
// found".
void TField::SetData(const void* source) {
  if (!FDataSet) DatabaseError(fmt::sprintf(SFieldNotFound, FFieldName));
  FDataSet->SetFieldData(*this, source);
}

bool TField::IsNull() const {
  return !GetData(nullptr);
}

void TField::CheckWritable() const {
  if (!FDataSet) DatabaseError(fmt::sprintf(SFieldNotFound, FFieldName));
  FDataSet->CheckFieldWritable(*this);
}

// The Quick* calls are shortcuts the dataset may offer. False means no dataset or no shortcut, and
// callers then fall back to GetData.
bool TField::QuickFloatText(char decimalSeparator, char* out, size_t& length) const {
  return FDataSet && FDataSet->QuickFloatText(*this, decimalSeparator, out, length);
}

bool TField::QuickDateParts(platform::TDateTimeParts& parts) const {
  return FDataSet && FDataSet->QuickDateParts(*this, parts);
}

bool TField::QuickTextBytes(std::string_view& bytes) const {
  return FDataSet && FDataSet->QuickTextBytes(*this, bytes);
}

// A detached field counts as translated.
bool TField::TextTranslated() const {
  return !FDataSet || FDataSet->TextTranslated();
}

// The buffer only grows. Views returned by TextView point into it, so the next text call on the
// same field can change or move what an earlier view shows.
char* TField::TextRoom(size_t size) const {
  if (FTextRoom.size() < size) FTextRoom.resize(size);
  return FTextRoom.data();
}

// Default rendering goes through GetText into the field's own scratch buffer; the view lives only
// as long as that buffer is left alone.
std::string_view TField::TextView(bool displayText) const {
  GetText(FTextRoom, displayText);
  return FTextRoom;
}

void TField::AccessError(const char* typeName) const {
  DatabaseError(fmt::sprintf(SFieldAccessError, FFieldName, typeName));
}

void TField::RangeError(const std::string& value, const std::string& low,
                        const std::string& high) const {
  DatabaseError(fmt::sprintf(SFieldRangeError, value, FFieldName, low, high));
}

std::string TField::AsString() const {
  std::string text;
  GetText(text, false);
  return text;
}

std::string TField::DisplayText() const {
  std::string text;
  GetText(text, true);
  return text;
}

// Each base accessor raises a field access error naming the requested type; a kind overrides only
// the conversions it supports.
void TField::SetAsString(std::string_view) {
  AccessError("String");
}
int32_t TField::AsInteger() const {
  AccessError("Integer");
}
void TField::SetAsInteger(int32_t) {
  AccessError("Integer");
}
int64_t TField::AsLargeInt() const {
  AccessError("LargeInt");
}
void TField::SetAsLargeInt(int64_t) {
  AccessError("LargeInt");
}
double TField::AsFloat() const {
  AccessError("Float");
}
void TField::SetAsFloat(double) {
  AccessError("Float");
}
platform::TDateTime TField::AsDateTime() const {
  AccessError("DateTime");
}
void TField::SetAsDateTime(platform::TDateTime) {
  AccessError("DateTime");
}
bool TField::AsBoolean() const {
  AccessError("Boolean");
}
void TField::SetAsBoolean(bool) {
  AccessError("Boolean");
}

// ---- TStringField ----

TStringField::TStringField(std::string fieldName, int32_t size)
    : TField(std::move(fieldName), ftString, size) {}

// Sized Size()+1 so the terminator fits even when the data fills the whole width. Returns nullptr
// for null and translates in place only non-empty text. The pointer is into FBuffer, valid until
// the next call that resizes it.
const char* TStringField::GetValue() const {
  FBuffer.resize(static_cast<size_t>(Size()) + 1);
  char* buffer = FBuffer.data();
  if (!GetData(buffer)) return nullptr;
  buffer[Size()] = 0;
  if (Transliterate && buffer[0] != 0) DataSet()->Translate(buffer, buffer, false);
  return buffer;
}

// When no translation is needed, the dataset's raw bytes are shown directly, cut to Size (a
// negative Size gives an empty view). Otherwise the text ends at the first zero byte or at Size.
std::string_view TStringField::TextView(bool) const {
  std::string_view bytes;
  if ((!Transliterate || !TextTranslated()) && QuickTextBytes(bytes))
    return bytes.substr(0, static_cast<size_t>(std::max(Size(), 0)));
  const char* value = GetValue();
  if (!value) return {};
  return std::string_view(value, strnlen(value, static_cast<size_t>(Size())));
}

void TStringField::GetText(std::string& text, bool displayText) const {
  text.assign(TextView(displayText));
}

// CheckWritable runs first, so a read-only or detached field fails before any translation. For
// example, with Size 10, "hello" is stored as 11 bytes, five letters then zeros, while a
// 12-character text raises "value too long" naming 12 and 10.
void TStringField::SetAsString(std::string_view value) {
  CheckWritable();
  if (!Transliterate || value.empty()) {
    FBuffer.assign(value.begin(), value.end());
  } else {
    const std::string stored = DataSet()->TranslateField(*this, value, true);
    FBuffer.assign(stored.begin(), stored.end());
  }
  // Cut, the text would be stored as something the user did not write.
  if (FBuffer.size() > static_cast<size_t>(Size()))
    DatabaseError(
        fmt::sprintf(SValueTooLong, static_cast<int>(FBuffer.size()), FieldName(), Size()));
  // Stores may copy the field's whole width: the rest of the buffer is zeros.
  FBuffer.resize(std::max(FBuffer.size(), static_cast<size_t>(Size())) + 1, '\0');
  SetData(FBuffer.data());
}

// The text is parsed as int64 and only then range-checked, so "3000000000" raises an invalid
// integer error instead of wrapping.
int32_t TStringField::AsInteger() const {
  const std::string text = AsString();
  const int64_t value = TextToInteger(text);
  if (value < INT32_MIN || value > INT32_MAX) ConvertError(SInvalidIntegerValue, text);
  return static_cast<int32_t>(value);
}

void TStringField::SetAsInteger(int32_t value) {
  SetAsString(std::to_string(value));
}

int64_t TStringField::AsLargeInt() const {
  return TextToInteger(AsString());
}

void TStringField::SetAsLargeInt(int64_t value) {
  SetAsString(std::to_string(value));
}

// Parsed with the settings' decimal separator; a null value reads as empty text and fails to
// parse.
double TStringField::AsFloat() const {
  return TextToFloat(AsString());
}

// The formatted number still passes the length check, so a long float text can raise "value too
// long" on a narrow field.
void TStringField::SetAsFloat(double value) {
  SetAsString(FloatText(value));
}

// Times are allowed in the text; the day, month and year order comes from the short date format.
platform::TDateTime TStringField::AsDateTime() const {
  const std::string text = AsString();
  platform::TDateTime value = 0;
  if (!TryTextToDateTime(text, true, value)) ConvertError(SInvalidDateTime, text);
  return value;
}

void TStringField::SetAsDateTime(platform::TDateTime value) {
  SetAsString(DateTimeText(value));
}

// Only the first character decides: T, t, Y or y is true. A null value or any other text is false,
// never an error.
bool TStringField::AsBoolean() const {
  const char* value = GetValue();
  return value && (value[0] == 'T' || value[0] == 't' || value[0] == 'Y' || value[0] == 'y');
}

// Stores "T" or "F", which AsBoolean reads back as true and false.
void TStringField::SetAsBoolean(bool value) {
  SetAsString(value ? "T" : "F");
}

// ---- TIntegerField and its kin ----

TIntegerField::TIntegerField(std::string fieldName)
    : TIntegerField(std::move(fieldName), ftInteger, INT32_MIN, INT32_MAX) {}

// The bounds limit every write through SetAsLargeInt, which SetAsString, SetAsInteger and
// SetAsFloat all reach.
TIntegerField::TIntegerField(std::string fieldName, TFieldType dataType, int32_t minValue,
                             int32_t maxValue)
    : TField(std::move(fieldName), dataType), FMinValue(minValue), FMaxValue(maxValue) {
  SetAlignment(taRightJustify);
}

bool TIntegerField::GetValue(int32_t& value) const {
  return GetData(&value);
}

// Plain decimal digits with no grouping, written into TextRoom; null gives an empty view.
std::string_view TIntegerField::TextView(bool) const {
  int32_t value = 0;
  return GetValue(value) ? NumberText(TextRoom(kIntegerTextMax), value) : std::string_view();
}

void TIntegerField::GetText(std::string& text, bool displayText) const {
  text.assign(TextView(displayText));
}

// A null value reads as 0, the same as a stored 0.
int32_t TIntegerField::AsInteger() const {
  int32_t value = 0;
  return GetValue(value) ? value : 0;
}

// Blank text, empty or spaces only, clears the field. Otherwise the number goes through the int64
// range check, so "99999" on a smallint raises a range error with bounds -32768 and 32767.
void TIntegerField::SetAsString(std::string_view value) {
  if (IsBlank(value)) return Clear();
  SetAsLargeInt(TextToInteger(value));
}

void TIntegerField::SetAsInteger(int32_t value) {
  SetAsLargeInt(value);
}

// The bounds are compared in int64, so values beyond the int32 range are caught before the cast.
// StoreValue is virtual so each kind picks its storage width.
void TIntegerField::SetAsLargeInt(int64_t value) {
  if (value < FMinValue || value > FMaxValue)
    RangeError(std::to_string(value), std::to_string(FMinValue), std::to_string(FMaxValue));
  StoreValue(static_cast<int32_t>(value));
}

// Rounds half away from zero before the range check: 2.5 stores 3. NaN or a value beyond int64
// raises a range error with the field's bounds.
void TIntegerField::SetAsFloat(double value) {
  int64_t rounded = 0;
  if (!RoundToInteger(value, rounded))
    RangeError(FloatText(value), std::to_string(FMinValue), std::to_string(FMaxValue));
  SetAsLargeInt(rounded);
}

void TIntegerField::StoreValue(int32_t value) {
  SetData(&value);
}

TSmallintField::TSmallintField(std::string fieldName)
    : TIntegerField(std::move(fieldName), ftSmallint, INT16_MIN, INT16_MAX) {}

// The stored value is two bytes, widened to int32 for the shared integer code.
bool TSmallintField::GetValue(int32_t& value) const {
  int16_t small = 0;
  if (!GetData(&small)) return false;
  value = small;
  return true;
}

void TSmallintField::StoreValue(int32_t value) {
  // The cast keeps the value because SetAsLargeInt has already checked the int16 bounds.
  const int16_t small = static_cast<int16_t>(value);
  SetData(&small);
}

TAutoIncField::TAutoIncField(std::string fieldName)
    : TIntegerField(std::move(fieldName), ftAutoInc, INT32_MIN, INT32_MAX) {}

TLargeintField::TLargeintField(std::string fieldName) : TField(std::move(fieldName), ftLargeint) {
  SetAlignment(taRightJustify);
}

bool TLargeintField::GetValue(int64_t& value) const {
  return GetData(&value);
}

std::string_view TLargeintField::TextView(bool) const {
  int64_t value = 0;
  return GetValue(value) ? NumberText(TextRoom(kIntegerTextMax), value) : std::string_view();
}

void TLargeintField::GetText(std::string& text, bool displayText) const {
  text.assign(TextView(displayText));
}

void TLargeintField::SetAsString(std::string_view value) {
  if (IsBlank(value)) return Clear();
  SetAsLargeInt(TextToInteger(value));
}

// Null reads as 0; a stored value outside int32 raises a range error instead of being cut.
int32_t TLargeintField::AsInteger() const {
  const int64_t value = AsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX)
    RangeError(std::to_string(value), std::to_string(INT32_MIN), std::to_string(INT32_MAX));
  return static_cast<int32_t>(value);
}

int64_t TLargeintField::AsLargeInt() const {
  int64_t value = 0;
  return GetValue(value) ? value : 0;
}

void TLargeintField::SetAsLargeInt(int64_t value) {
  SetData(&value);
}

void TLargeintField::SetAsFloat(double value) {
  int64_t rounded = 0;
  // Out of int64 range, or NaN, raises a range error with rounded bound texts.
  if (!RoundToInteger(value, rounded)) RangeError(FloatText(value), "-9.2E18", "9.2E18");
  SetAsLargeInt(rounded);
}

// ---- TFloatField ----

TFloatField::TFloatField(std::string fieldName) : TFloatField(std::move(fieldName), ftFloat) {}

TFloatField::TFloatField(std::string fieldName, TFieldType dataType)
    : TField(std::move(fieldName), dataType) {
  SetAlignment(taRightJustify);
}

bool TFloatField::GetValue(double& value) const {
  return GetData(&value);
}

std::string_view TFloatField::TextView(bool displayText) const {
  const char separator = platform::Settings().DecimalSeparator;
  const bool padded = displayText && FDisplayDecimals > 0;
  // Room for the plain number, plus FDisplayDecimals+1 characters when display text is padded with
  // decimals.
  char* const out = TextRoom(platform::kFloatTextMax + (padded ? size_t(FDisplayDecimals) + 1 : 0));
  size_t length = 0;
  double value = 0;
  // The dataset's shortcut formats straight into out; otherwise the double is read and formatted.
  // Null gives an empty view, and empty text is never padded.
  if (!QuickFloatText(separator, out, length)) {
    if (!GetValue(value)) return {};
    length = platform::FloatToStrBuf(out, value, separator);
  }
  if (padded && length != 0)
    length = platform::PadDecimals(out, length, FDisplayDecimals, separator);
  return std::string_view(out, length);
}

void TFloatField::GetText(std::string& text, bool displayText) const {
  text.assign(TextView(displayText));
}

void TFloatField::SetAsString(std::string_view value) {
  if (IsBlank(value)) return Clear();
  SetAsFloat(TextToFloat(value));
}

int32_t TFloatField::AsInteger() const {
  int64_t rounded = 0;
  const double value = AsFloat();
  // Null reads as 0.0. The value is rounded half away from zero and then checked: 2147483647.6
  // rounds to 2147483648 and raises a range error.
  if (!RoundToInteger(value, rounded) || rounded < INT32_MIN || rounded > INT32_MAX)
    RangeError(FloatText(value), std::to_string(INT32_MIN), std::to_string(INT32_MAX));
  return static_cast<int32_t>(rounded);
}

int64_t TFloatField::AsLargeInt() const {
  int64_t rounded = 0;
  const double value = AsFloat();
  if (!RoundToInteger(value, rounded)) RangeError(FloatText(value), "-9.2E18", "9.2E18");
  return rounded;
}

double TFloatField::AsFloat() const {
  double value = 0;
  return GetValue(value) ? value : 0;
}

void TFloatField::SetAsFloat(double value) {
  SetData(&value);
}

// Same storage and text as a float field; only the field type differs.
TCurrencyField::TCurrencyField(std::string fieldName)
    : TFloatField(std::move(fieldName), ftCurrency) {}

// ---- TBooleanField ----

TBooleanField::TBooleanField(std::string fieldName) : TField(std::move(fieldName), ftBoolean) {}

// Stored as a 16-bit integer; any nonzero value reads as true.
bool TBooleanField::GetValue(bool& value) const {
  int16_t stored = 0;
  if (!GetData(&stored)) return false;
  value = stored != 0;
  return true;
}

// Returns fixed literals, so the view does not depend on TextRoom.
std::string_view TBooleanField::TextView(bool) const {
  bool value = false;
  if (!GetValue(value)) return {};
  return value ? std::string_view("True") : std::string_view("False");
}

void TBooleanField::GetText(std::string& text, bool displayText) const {
  text.assign(TextView(displayText));
}

// Only the empty text clears; a text of spaces matches neither prefix and raises an invalid
// boolean error. "f" or "FAL" gives false, "t" gives true.
void TBooleanField::SetAsString(std::string_view value) {
  if (value.empty()) return Clear();
  if (SameTextPrefix(value, "False")) return SetAsBoolean(false);
  if (SameTextPrefix(value, "True")) return SetAsBoolean(true);
  ConvertError(SInvalidBoolValue, value);
}

bool TBooleanField::AsBoolean() const {
  bool value = false;
  // A null value reads as false.
  return GetValue(value) && value;
}

void TBooleanField::SetAsBoolean(bool value) {
  const int16_t stored = value ? 1 : 0;
  SetData(&stored);
}

// ---- TDateTimeField and TDateField ----

struct TDateTimeField::TPatterns {
  // The format texts are kept beside their parsed patterns so Patterns can tell when the settings
  // changed.
  std::string DateText;
  std::string TimeText;
  platform::TDateTimePattern Date;
  platform::TDateTimePattern Time;
  TPatterns(const std::string& date, const std::string& time)
      : DateText(date), TimeText(time), Date(date), Time(time) {}
};

TDateTimeField::TDateTimeField(std::string fieldName)
    : TDateTimeField(std::move(fieldName), ftDateTime) {}

TDateTimeField::TDateTimeField(std::string fieldName, TFieldType dataType)
    : TField(std::move(fieldName), dataType) {}

TDateTimeField::~TDateTimeField() = default;

const TDateTimeField::TPatterns& TDateTimeField::Patterns() const {
  const platform::TPlatformSettings& settings = platform::Settings();
  // Rebuilds when there is no cache or when the short date or long time format differs from the
  // one the patterns were built from; a settings change shows on the next call.
  if (!FPatterns || FPatterns->DateText != settings.ShortDateFormat ||
      FPatterns->TimeText != settings.LongTimeFormat)
    FPatterns = std::make_unique<TPatterns>(settings.ShortDateFormat, settings.LongTimeFormat);
  return *FPatterns;
}

std::string_view TDateTimeField::FormatParts(const platform::TDateTimeParts& parts,
                                             bool withTime) const {
  const TPatterns& patterns = Patterns();
  constexpr size_t kRoom = 128;  // the most a date and a time show
  char* const out = TextRoom(kRoom);
  size_t length = patterns.Date.Format(out, kRoom, parts);
  // The time is added only when asked for, when it is not midnight and when room is left. It
  // follows a blank, and its text is given the room that remains.
  if (withTime && (parts.Hour != 0 || parts.Minute != 0 || parts.Second != 0) && length < kRoom) {
    out[length++] = ' ';
    length += patterns.Time.Format(out + length, kRoom - length, parts);
  }
  return std::string_view(out, length);
}

bool TDateTimeField::GetValue(platform::TDateTime& value) const {
  double stamp = 0;
  if (!GetData(&stamp)) return false;
  // The dataset holds a BDE timestamp double, converted here to a TDateTime.
  value = platform::BDETimeStampToDateTime(stamp);
  return true;
}

std::string_view TDateTimeField::TextView(bool) const {
  platform::TDateTime value = 0;
  return GetValue(value) ? FormatParts(platform::DateTimeParts(value), true) : std::string_view();
}

void TDateTimeField::GetText(std::string& text, bool displayText) const {
  text.assign(TextView(displayText));
}

void TDateTimeField::SetAsString(std::string_view value) {
  // Blank text clears; otherwise the text must parse with an optional time, or an invalid
  // date-time error is raised.
  if (IsBlank(value)) return Clear();
  platform::TDateTime dateTime = 0;
  if (!TryTextToDateTime(value, true, dateTime)) ConvertError(SInvalidDateTime, value);
  SetAsDateTime(dateTime);
}

platform::TDateTime TDateTimeField::AsDateTime() const {
  platform::TDateTime value = 0;
  // A null value reads as 0, the same as a stored 0.
  return GetValue(value) ? value : 0;
}

void TDateTimeField::SetAsDateTime(platform::TDateTime value) {
  const double stamp = platform::DateTimeToBDETimeStamp(value);
  SetData(&stamp);
}

TDateField::TDateField(std::string fieldName) : TDateTimeField(std::move(fieldName), ftDate) {}

// Tries the dataset's date parts shortcut first, then the stored int32 day number. No time is ever
// shown.
std::string_view TDateField::TextView(bool) const {
  platform::TDateTimeParts parts;
  int32_t dayNumber = 0;
  if (QuickDateParts(parts)) return FormatParts(parts, false);
  if (GetData(&dayNumber))
    return FormatParts(platform::DateTimeParts(platform::DayNumberToDateTime(dayNumber)), false);
  return {};
}

void TDateField::GetText(std::string& text, bool displayText) const {
  text.assign(TextView(displayText));
}

void TDateField::SetAsString(std::string_view value) {
  if (IsBlank(value)) return Clear();
  platform::TDateTime date = 0;
  // withTime is false, so more than three numbers fail: "1.2.2024 10:00" raises an invalid date
  // error.
  if (!TryTextToDateTime(value, false, date)) ConvertError(SInvalidDate, value);
  SetAsDateTime(date);
}

platform::TDateTime TDateField::AsDateTime() const {
  int32_t dayNumber = 0;
  // Stored as an int32 day number; null reads as 0.
  return GetData(&dayNumber) ? platform::DayNumberToDateTime(dayNumber) : 0;
}

void TDateField::SetAsDateTime(platform::TDateTime value) {
  // Only the day number from DateTimeToDayNumber is stored.
  const int32_t dayNumber = platform::DateTimeToDayNumber(value);
  SetData(&dayNumber);
}

// ---- TBlobField ----

TBlobField::TBlobField(std::string fieldName, TFieldType dataType)
    : TField(std::move(fieldName), dataType) {}

void TBlobField::GetText(std::string& text, bool) const {
  text.clear();
  // Empty text for a detached field, an inactive dataset or a dataset that gives no stream. The
  // display flag is ignored.
  if (!DataSet() || !DataSet()->Active()) return;
  std::unique_ptr<TStream> stream =
      DataSet()->CreateBlobStream(const_cast<TBlobField&>(*this), bmRead);
  if (!stream) return;
  // Reads the whole stream from its start; the text is cut to the bytes actually read if there are
  // fewer than Size reported.
  text.resize(static_cast<size_t>(stream->Size()));
  stream->SetPosition(0);
  text.resize(static_cast<size_t>(stream->Read(text.data(), static_cast<int64_t>(text.size()))));
}

void TBlobField::SetAsString(std::string_view value) {
  // CheckWritable raises for a detached field, so DataSet() is not null below.
  CheckWritable();
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(*this, bmWrite);
  stream->Assign(value);
}

TMemoField::TMemoField(std::string fieldName) : TBlobField(std::move(fieldName), ftMemo) {
  // Memos translate text by default; other blob kinds keep Transliterate off.
  Transliterate = true;
}

// ---- TBytesField ----

TBytesField::TBytesField(std::string fieldName, int32_t size)
    : TField(std::move(fieldName), ftBytes, size) {}

void TBytesField::GetText(std::string& text, bool) const {
  // Two lowercase hex digits per byte with no separator, over all Size bytes: bytes 0x0A 0xFF give
  // "0aff". Null gives empty text.
  static constexpr char kHex[] = "0123456789abcdef";
  text.clear();
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(Size(), 0)));
  if (!GetData(bytes.data())) return;
  text.reserve(2 * bytes.size());
  for (const uint8_t byte : bytes) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
}

// ---- creation by kind ----

std::unique_ptr<TField> CreateFieldOfKind(TFieldType dataType, const std::string& name,
                                          int32_t size) {
  // Size is used only for string and bytes fields. Several binary kinds share TBlobField and keep
  // their own type, and any other kind gives nullptr.
  switch (dataType) {
    case ftString:
      return std::make_unique<TStringField>(name, size);
    case ftSmallint:
      return std::make_unique<TSmallintField>(name);
    case ftInteger:
      return std::make_unique<TIntegerField>(name);
    case ftAutoInc:
      return std::make_unique<TAutoIncField>(name);
    case ftLargeint:
      return std::make_unique<TLargeintField>(name);
    case ftFloat:
      return std::make_unique<TFloatField>(name);
    case ftCurrency:
      return std::make_unique<TCurrencyField>(name);
    case ftBoolean:
      return std::make_unique<TBooleanField>(name);
    case ftDate:
      return std::make_unique<TDateField>(name);
    case ftDateTime:
      return std::make_unique<TDateTimeField>(name);
    case ftMemo:
      return std::make_unique<TMemoField>(name);
    case ftBlob:
    case ftGraphic:
    case ftDBaseOle:
    case ftTypedBinary:
      return std::make_unique<TBlobField>(name, dataType);
    case ftBytes:
      return std::make_unique<TBytesField>(name, size);
    default:
      return nullptr;
  }
}

// ---- reading dates ----

namespace {

// The order of day, month and year in a date pattern, as the indexes 0, 1, 2 of the numbers
// a text gives: e.g. "dd.MM.yyyy" -> day 0, month 1, year 2.
struct TDateOrder {
  // Used when the pattern lacks one of d, M or y: day first, then month, then year.
  int Day = 0, Month = 1, Year = 2;
};

// Only the first d, M and y count. Each rank is how many of the three first positions come before
// it: "yyyy-MM-dd" has y at 0, M at 5 and d at 8, giving year 0, month 1, day 2.
TDateOrder DateOrderOf(const std::string& pattern) {
  const size_t day = pattern.find('d');
  const size_t month = pattern.find('M');
  const size_t year = pattern.find('y');
  if (day == std::string::npos || month == std::string::npos || year == std::string::npos)
    return {};
  auto rank = [&](size_t position) {
    return int(position > day) + int(position > month) + int(position > year);
  };
  return {rank(day), rank(month), rank(year)};
}

}  // namespace

// Digit runs become numbers, at most six, and any other non-letter character only separates them.
// The day order of the short date format applies to the first three numbers, and the rest are
// hour, minute and second, 0 when absent.
bool TryTextToDateTime(std::string_view text, bool withTime, platform::TDateTime& value) {
  constexpr int kMostNumbers = 6;  // day, month, year, hours, minutes, seconds
  int numbers[kMostNumbers] = {0, 0, 0, 0, 0, 0};
  int digitCounts[kMostNumbers] = {0, 0, 0, 0, 0, 0};
  int count = 0;
  bool afternoon = false, morning = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (count == kMostNumbers) return false;
      int number = 0, digits = 0;
      for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        // The check comes before the sixth digit is added, so a number has at most five digits
        // (99999) and cannot overflow int.
        if (digits == 5) return false;
        number = number * 10 + (text[i] - '0');
      }
      digitCounts[count] = digits;
      numbers[count++] = number;
      continue;
    }
    const bool marker = i + 1 < text.size() && (text[i + 1] == 'M' || text[i + 1] == 'm');
    // AM and PM are recognised only after more than three numbers, that is once an hour has been
    // read: "1/2/2024 3 pm" has four numbers. Any other letter pair falls through to the letter
    // check.
    if (marker && count > 3 && (c == 'A' || c == 'a' || c == 'P' || c == 'p')) {
      (c == 'P' || c == 'p' ? afternoon : morning) = true;
      i += 2;
      continue;
    }
    // Any other letter, such as a month name, makes the text invalid.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return false;
    ++i;
  }
  // Needs day, month and year; a date-only parse rejects any fourth number.
  if (count < 3 || (!withTime && count > 3)) return false;
  const TDateOrder order = DateOrderOf(platform::Settings().ShortDateFormat);
  int year = numbers[order.Year];
  // Two-digit years: 00-49 are 2000-2049, 50-99 are 1950-1999.
  if (digitCounts[order.Year] <= 2) year += year < 50 ? 2000 : 1900;
  platform::TDateTime date = 0;
  if (!platform::TryEncodeDate(year, numbers[order.Month], numbers[order.Day], date)) return false;
  int hour = numbers[3];
  // Twelve-hour times: 3 PM gives 15, 12 AM gives 0, and 12 PM stays 12.
  if (afternoon && hour < 12) hour += 12;
  if (morning && hour == 12) hour = 0;
  platform::TDateTime time = 0;
  // Out-of-range parts such as 25:00 or 10:60 fail here rather than rolling over.
  if (!platform::TryEncodeTime(hour, numbers[4], numbers[5], 0, time)) return false;
  // Below zero the time is subtracted, so the time's fraction moves away from zero together with
  // the date's sign.
  value = date < 0 ? date - time : date + time;
  return true;
}

}  // namespace db
