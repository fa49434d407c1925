#include "dbf/table/dbf_decode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/byte_order.h"
#include "platform/format.h"
#include "platform/settings.h"
#include "platform/word_scan.h"

namespace dbf {
namespace {

constexpr uint32_t kInt32SignBit = 0x80000000u;
constexpr uint64_t kInt64SignBit = uint64_t(1) << 63;
constexpr int64_t kMSecsPerDayInt = 86400000;
// Longest number text the float conversion accepts.
constexpr size_t kMaxFloatText = 350;
// Date texts: YYYYMMDD, and hhmmss after it for a date-time.
constexpr std::ptrdiff_t kDateText = 8;
constexpr std::ptrdiff_t kDateTimeText = 14;
// Currency is stored in ten-thousandths.
constexpr double kCurrencyScale = 10000.0;
// Julian day number of the day before 1 January 0001 (day number 0), and day 31 December 9999.
constexpr uint32_t kJulianDayOfDayZero = 1721425;
constexpr int64_t kLastDayNumber = 3652059;
// Four blanks read as one little-endian word.
constexpr uint32_t kBlankWord = 0x20202020;

bool AllZero(const uint8_t* p, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (p[i] != 0) return false;
  return true;
}

// The ordered integer of types I and +: big-endian with the sign bit flipped.
bool DecodeOrderedInt(const uint8_t* field, void* dest) {
  if (AllZero(field, 4)) return false;
  if (dest) {
    const int32_t value = static_cast<int32_t>(platform::GetBE32(field) ^ kInt32SignBit);
    std::memcpy(dest, &value, sizeof value);
  }
  return true;
}

// Type @: a big-endian IEEE double of timestamp milliseconds.
bool DecodeTimeStamp(const uint8_t* field, void* dest) {
  if (AllZero(field, 8)) return false;
  if (dest) {
    const double value = std::bit_cast<double>(platform::GetBE64(field));
    std::memcpy(dest, &value, sizeof value);
  }
  return true;
}

// Type O: a big-endian double stored so that the bytes sort as unsigned bytes: positive
// numbers with the sign bit set, negative numbers with every bit inverted.
bool DecodeOrderedDouble(const uint8_t* field, void* dest) {
  if (AllZero(field, 8)) return false;
  if (dest) {
    uint64_t bits = platform::GetBE64(field);
    bits = static_cast<int64_t>(bits) > 0 ? ~bits : bits ^ kInt64SignBit;
    const double value = std::bit_cast<double>(bits);
    std::memcpy(dest, &value, sizeof value);
  }
  return true;
}

// A decimal integer: optional sign, then digits only, within [min, max].
bool ParseInteger(const char* begin, const char* end, int64_t min, int64_t max, int64_t& result) {
  bool negative = false;
  if (begin < end && (*begin == '-' || *begin == '+')) negative = *begin++ == '-';
  if (begin == end) return false;
  const uint64_t limit =
      negative ? uint64_t(0) - static_cast<uint64_t>(min) : static_cast<uint64_t>(max);
  uint64_t magnitude = 0;
  for (; begin < end; ++begin) {
    if (*begin < '0' || *begin > '9') return false;
    const unsigned digit = static_cast<unsigned>(*begin - '0');
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  result = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// The text as an integer of type T; false when it is not one or T cannot hold it.
template <typename T>
bool StoreInteger(const char* begin, const char* end, void* dest) {
  int64_t value = 0;
  if (!ParseInteger(begin, end, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                    value))
    return false;
  const T stored = static_cast<T>(value);
  std::memcpy(dest, &stored, sizeof stored);
  return true;
}

// The text as a number, with a period as decimal point whatever the user's separator; false
// when it is not one (dBASE writes "*****" for a number too wide for its field).
// The common stored number, blanks, an optional minus, at most 15 digits with one period
// between two of them, blanks: exactly the double the general parser gives, as both the digits
// and the power of ten are exact doubles and one division rounds correctly. False for any
// other text, which the general parser then reads.
bool ParsePlainDecimal(const char* begin, const char* end, double& value) {
  while (begin < end && *begin == ' ') ++begin;
  while (end > begin && end[-1] == ' ') --end;
  const bool negative = begin < end && *begin == '-';
  if (negative) ++begin;
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  if (begin == end || end - begin > 16) return false;
  int64_t digits = 0;
  int count = 0;
  const char* point = nullptr;
  for (const char* p = begin; p < end; ++p) {
    if (*p >= '0' && *p <= '9') {
      digits = digits * 10 + (*p - '0');
      ++count;
    } else if (*p == '.' && point == nullptr && p > begin && p + 1 < end) {
      point = p;
    } else {
      return false;
    }
  }
  if (count > 15) return false;
  const double magnitude = point == nullptr
                               ? static_cast<double>(digits)
                               : static_cast<double>(digits) / kPowersOfTen[end - point - 1];
  value = negative ? -magnitude : magnitude;
  return true;
}

bool ParseFloat(const char* begin, const char* end, double& value) {
  if (ParsePlainDecimal(begin, end, value)) return true;
  const size_t length = static_cast<size_t>(end - begin);
  const char separator = platform::Settings().DecimalSeparator;
  if (separator == '.' || length > kMaxFloatText)
    return platform::TryStrToFloat(std::string_view(begin, length), value, separator);
  char text[kMaxFloatText];
  std::memcpy(text, begin, length);
  if (char* period = static_cast<char*>(std::memchr(text, '.', length))) *period = separator;
  return platform::TryStrToFloat(std::string_view(text, length), value, separator);
}

// `width` digits at `text`, as a number; -1 when any of them is not a digit.
int Digits(const char* text, int width) {
  int value = 0;
  for (int i = 0; i < width; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Day number of a YYYYMMDD text (its first 8 characters); false for anything that is no date:
// too short, not digits, or no such day (year 0, 29 February of a common year, 00000000).
bool ParseDayNumber(const char* begin, const char* end, int32_t& dayNumber) {
  platform::TDateTime date = 0;
  if (end - begin < kDateText ||
      !platform::TryEncodeDate(Digits(begin, 4), Digits(begin + 4, 2), Digits(begin + 6, 2), date))
    return false;
  dayNumber = platform::DateTimeToDayNumber(date);
  return true;
}

// Timestamp milliseconds of a YYYYMMDD[hhmmss] text; the time only when `withTime`. The text
// is a date of 8 digits or a date and a time of 14; false for anything else.
bool ParseTimeStamp(const char* begin, const char* end, bool withTime, double& timeStamp) {
  int32_t dayNumber = 0;
  if (!ParseDayNumber(begin, end, dayNumber)) return false;
  int64_t milliseconds = int64_t(dayNumber) * kMSecsPerDayInt;
  if (withTime && end - begin > kDateText) {
    if (end - begin < kDateTimeText) return false;
    const int hour = Digits(begin + 8, 2);
    const int minute = Digits(begin + 10, 2);
    const int second = Digits(begin + 12, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
      return false;
    milliseconds += ((hour * 60 + minute) * 60 + second) * 1000;
  }
  timeStamp = static_cast<double>(milliseconds);
  return true;
}

template <typename T>
bool Store(void* dest, T value) {
  std::memcpy(dest, &value, sizeof value);
  return true;
}

// dBASE's logical letters; anything else (? and the like) is no value.
bool StoreLogical(char letter, void* dest) {
  switch (letter) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
      return Store<int16_t>(dest, 1);
    case 'F':
    case 'f':
    case 'N':
    case 'n':
      return Store<int16_t>(dest, 0);
    default:
      return false;
  }
}

// `end` moved back over trailing blanks and zero bytes.
const char* TrimEnd(const char* begin, const char* end) {
  while (end > begin && (end[-1] == ' ' || end[-1] == 0)) --end;
  return end;
}

// The text [begin, end), blanks trimmed, as a value of a kind other than ftString.
bool DecodeValue(const TDbfFieldDef& def, TFieldType kind, const char* begin, const char* end,
                 void* dest) {
  switch (kind) {
    case ftSmallint:
      return StoreInteger<int16_t>(begin, end, dest);
    case ftInteger:
      return StoreInteger<int32_t>(begin, end, dest);
    case ftLargeint:
      return StoreInteger<int64_t>(begin, end, dest);
    case ftBoolean:
      return StoreLogical(*begin, dest);
    case ftFloat:
    case ftCurrency: {
      double value = 0;
      return ParseFloat(begin, end, value) && Store<double>(dest, value);
    }
    case ftDate: {
      int32_t dayNumber = 0;
      return ParseDayNumber(begin, end, dayNumber) && Store<int32_t>(dest, dayNumber);
    }
    case ftDateTime: {
      double timeStamp = 0;
      return ParseTimeStamp(begin, end, def.FieldType() == ftDateTime, timeStamp) &&
             Store<double>(dest, timeStamp);
    }
    default:
      return true;
  }
}

// The text of a Text field: leading blanks kept, trailing blanks and zero padding cut, up to
// a zero byte. A number stored wider than its kind holds sits at the right end of the field.
std::string_view PlainText(const TDbfFieldDef& def, const char* field) {
  const int32_t width = def.Size();
  if (const int32_t stored = def.StoredSize(); stored > width) field += stored - width;
  const char* end = TrimEnd(field, field + platform::FindByte(field, size_t(width), 0));
  return std::string_view(field, static_cast<size_t>(end - field));
}

// The text of a V field as stored, trailing blanks included, up to a zero byte.
std::string_view VarText(const TDbfFieldDef& def, const uint8_t* record);

// The value form of ftString: the text, zero-terminated.
bool CopyText(std::string_view text, void* dest) {
  if (dest) {
    std::memcpy(dest, text.data(), text.size());
    static_cast<char*>(dest)[text.size()] = 0;
  }
  return !text.empty();
}

// A zero byte ends the text as the end of the field does: writers pad values, or fill a whole
// empty field, with zeros. Such padding is trimmed with the blanks; a zero inside the text is
// looked for only when the text does not decode as it stands.
bool DecodeText(const TDbfFieldDef& def, TFieldType kind, const char* field, void* dest) {
  if (kind == ftString) return CopyText(PlainText(def, field), dest);
  const int32_t width = std::max(def.Size(), def.StoredSize());
  const char* begin = field;
  const char* end = TrimEnd(begin, field + width);
  while (begin < end && *begin == ' ') ++begin;
  if (begin == end) return false;
  // Whether the text decodes decides between a value and null, also for the null test.
  alignas(8) char scratch[8];
  if (!dest) dest = scratch;
  if (DecodeValue(def, kind, begin, end, dest)) return true;
  const void* zero = std::memchr(begin, 0, static_cast<size_t>(end - begin));
  if (zero == nullptr) return false;
  end = TrimEnd(begin, static_cast<const char*>(zero));
  return begin != end && DecodeValue(def, kind, begin, end, dest);
}

// Bit `bit` of the _NullFlags field at record offset `offset` (bit 0 is the lowest of its
// first byte).
bool FlagBit(const uint8_t* record, int32_t offset, int32_t bit) {
  return (record[offset + bit / 8] >> (bit % 8)) & 1;
}

// The used length of a V or Q field: the whole field, or the count in its last byte when its
// length bit is set (never more than the bytes before that count).
int32_t VarLength(const TDbfFieldDef& def, const uint8_t* record) {
  if (def.FVarLengthBit < 0 || !FlagBit(record, def.FNullFlagsOffset, def.FVarLengthBit))
    return def.Size();
  return std::min<int32_t>(record[def.FOffset + def.Size() - 1], def.Size() - 1);
}

std::string_view VarText(const TDbfFieldDef& def, const uint8_t* record) {
  const auto length = static_cast<size_t>(VarLength(def, record));
  const char* begin = reinterpret_cast<const char*>(record + def.FOffset);
  const void* zero = std::memchr(begin, 0, length);
  return std::string_view(
      begin, zero ? static_cast<size_t>(static_cast<const char*>(zero) - begin) : length);
}

bool DecodeVarText(const TDbfFieldDef& def, TFieldType kind, const uint8_t* record, void* dest) {
  const int32_t length = VarLength(def, record);
  const char* begin = reinterpret_cast<const char*>(record + def.FOffset);
  if (def.Storage() == TFieldStorage::VarBytes) return length > 0;
  if (kind == ftString) return CopyText(VarText(def, record), dest);
  const char* end = TrimEnd(begin, begin + length);
  while (begin < end && *begin == ' ') ++begin;
  alignas(8) char scratch[8];
  return begin != end && DecodeValue(def, kind, begin, end, dest ? dest : scratch);
}

// T of Visual FoxPro: Julian day number and milliseconds since midnight; day 0 is empty, and
// so is anything outside the years 1 to 9999 (a blank field among them).
bool DecodeFoxDateTime(const uint8_t* field, TFieldType kind, void* dest) {
  const uint32_t julianDay = platform::GetLE32(field);
  const uint32_t milliseconds = platform::GetLE32(field + 4);
  if (julianDay <= kJulianDayOfDayZero || milliseconds >= kMSecsPerDayInt) return false;
  const int64_t dayNumber = int64_t(julianDay) - kJulianDayOfDayZero;
  if (dayNumber > kLastDayNumber) return false;
  if (!dest) return true;
  if (kind == ftDate) return Store<int32_t>(dest, static_cast<int32_t>(dayNumber));
  return Store<double>(dest, static_cast<double>(dayNumber * kMSecsPerDayInt + milliseconds));
}

// A binary memo block number; 0 (and a blank field) is no memo.
bool DecodeMemoBlock(const uint8_t* field, void* dest) {
  const uint32_t block = platform::GetLE32(field);
  if (block == 0 || block == kBlankWord || block > uint32_t(INT32_MAX)) return false;
  return !dest || Store<int32_t>(dest, static_cast<int32_t>(block));
}

}  // namespace

bool IsNullFlagged(const TDbfFieldDef& def, const uint8_t* record) {
  return def.FNullBit >= 0 && FlagBit(record, def.FNullFlagsOffset, def.FNullBit);
}

bool DecodeField(const TDbfFieldDef& def, TFieldType kind, void* dest, const uint8_t* record) {
  if (!record) return false;
  if (IsNullFlagged(def, record)) {
    if (kind == ftString && dest) *static_cast<char*>(dest) = 0;
    return false;
  }
  const uint8_t* field = record + def.FOffset;
  switch (def.Storage()) {
    case TFieldStorage::Text:
      return DecodeText(def, kind, reinterpret_cast<const char*>(field), dest);
    case TFieldStorage::OrderedInt:
      return DecodeOrderedInt(field, dest);
    case TFieldStorage::TimeStamp:
      return DecodeTimeStamp(field, dest);
    case TFieldStorage::OrderedDouble:
      return DecodeOrderedDouble(field, dest);
    case TFieldStorage::LittleInt:
      return !dest || Store<int32_t>(dest, static_cast<int32_t>(platform::GetLE32(field)));
    case TFieldStorage::LittleDouble:
      return !dest || Store<double>(dest, std::bit_cast<double>(platform::GetLE64(field)));
    case TFieldStorage::Currency:
      return !dest || Store<double>(dest, static_cast<double>(
                                              static_cast<int64_t>(platform::GetLE64(field))) /
                                              kCurrencyScale);
    case TFieldStorage::FoxDateTime:
      return DecodeFoxDateTime(field, kind, dest);
    case TFieldStorage::MemoBlock:
      return DecodeMemoBlock(field, dest);
    case TFieldStorage::VarText:
    case TFieldStorage::VarBytes:
      return DecodeVarText(def, kind, record, dest);
    case TFieldStorage::Raw:
      if (kind != ftBytes) return false;
      if (dest) std::memcpy(dest, field, static_cast<size_t>(def.Size()));
      return true;
  }
  return false;
}

std::string_view FieldText(const TDbfFieldDef& def, const uint8_t* record) {
  if (IsNullFlagged(def, record)) return {};
  if (def.Storage() == TFieldStorage::VarText) return VarText(def, record);
  return PlainText(def, reinterpret_cast<const char*>(record + def.FOffset));
}

std::string_view VarFieldBytes(const TDbfFieldDef& def, const uint8_t* record) {
  const auto* field = reinterpret_cast<const char*>(record + def.FOffset);
  return std::string_view(field, static_cast<size_t>(VarLength(def, record)));
}

bool PlainDateParts(const uint8_t* field, platform::TDateTimeParts& parts) {
  using platform::kEveryByte;
  const uint64_t word = platform::LoadWord(reinterpret_cast<const char*>(field));
  // Digits are the bytes 0x30..0x39: high nibble 3, and still 3 after adding 6.
  constexpr uint64_t kHighNibbles = kEveryByte * 0xF0;
  if ((word & kHighNibbles) != kEveryByte * 0x30 ||
      ((word + kEveryByte * 6) & kHighNibbles) != kEveryByte * 0x30)
    return false;
  const uint64_t digits = word - kEveryByte * '0';
  auto digit = [digits](int i) { return static_cast<int>((digits >> (8 * i)) & 0xFF); };
  parts.Year = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
  parts.Month = digit(4) * 10 + digit(5);
  parts.Day = digit(6) * 10 + digit(7);
  return parts.Year >= 1 && parts.Day >= 1 &&
         parts.Day <= platform::DaysInMonth(parts.Year, parts.Month);
}

}  // namespace dbf
