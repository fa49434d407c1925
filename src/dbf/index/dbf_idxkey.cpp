// Keys of a tag: building them from records, their stored numeric forms, and how two keys
// compare.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "dbf/base/dbf_common.h"
#include "dbf/base/dbf_lang.h"
#include "dbf/index/dbf_idxfile.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/settings.h"
#include "platform/word_scan.h"

namespace dbf {

namespace {

// Packed-decimal key: byte 0 the exponent + 0x34, byte 1 digits × 8 + 1 (bit 7: negative),
// then the digits two to a byte.
constexpr int kBcdExponent = 0;
constexpr int kBcdDigits = 1;
constexpr int kBcdFirstDigit = 2;
constexpr int kBcdSize = kPackedKeySize;
constexpr int kBcdMaxDigits = 20;
// The most digits the length byte can name below its sign bit.
constexpr int kBcdMaxLengthDigits = 15;
constexpr uint8_t kBcdExponentBias = 0x34;
constexpr uint8_t kBcdNegative = 0x80;
// Bytes 2-9: the sixteen digits that take part in comparisons.
constexpr int kBcdComparedEnd = 10;
// Julian day number of 30 December 1899, day 0 of the platform date-time.
constexpr double kJulianDayOfDateZero = 2415019.0;

// `width` is the digits the length byte names: dBASE names the width of the field the key
// comes from there, not the digits the number has; 0 names the number's own digits.
void PutBcd(uint8_t* key, const char* digits, int count, int exponent, bool negative, int width) {
  std::memset(key, 0, kBcdSize);
  count = std::min(count, kBcdMaxDigits);
  const int named = std::clamp(width > 0 ? width : count, 0, kBcdMaxLengthDigits);
  if (count == 0) {
    key[kBcdExponent] = kBcdExponentBias;
    key[kBcdDigits] = static_cast<uint8_t>(named * 8 + 1);
    return;
  }
  key[kBcdExponent] = static_cast<uint8_t>((exponent + kBcdExponentBias) & 0xFF);
  key[kBcdDigits] = static_cast<uint8_t>(named * 8 + 1) | (negative ? kBcdNegative : 0);
  for (int i = 0; i < count; ++i) {
    const auto digit = static_cast<uint8_t>(digits[i] - '0');
    key[kBcdFirstDigit + i / 2] |= i % 2 == 0 ? static_cast<uint8_t>(digit << 4) : digit;
  }
}

void BcdOfInteger(uint8_t* key, int64_t value, int width) {
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : uint64_t(value);
  char digits[24];
  const int count =
      value == 0 ? 0 : static_cast<int>(std::to_chars(digits, digits + 24, magnitude).ptr - digits);
  PutBcd(key, digits, count, count, value < 0, width);
}

// 15 significant digits, trailing zeros removed; no number counts as zero, infinities as the
// largest magnitude a double has.
void BcdOfDouble(uint8_t* key, double value, int width) {
  if (std::isnan(value) || value == 0) return PutBcd(key, "", 0, 0, false, width);
  if (std::isinf(value)) value = std::copysign(1.79769313486231e308, value);
  char text[32];
  // d.dddddddddddddde+XX, rounded to 15 significant digits
  const char* end =
      std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, 14)
          .ptr;
  char digits[16];
  digits[0] = text[0];
  std::memcpy(digits + 1, text + 2, 14);
  int count = 15;
  while (count > 0 && digits[count - 1] == '0') --count;
  int exponent = 0;
  std::from_chars(text + 17 + (text[17] == '+' ? 1 : 0), end, exponent);
  ++exponent;
  PutBcd(key, digits, count, exponent, value < 0, width);
}

// Zero has no digits, whatever its length byte says (dBASE gives it the field's width).
bool BcdIsZero(const uint8_t* key) {
  for (int i = kBcdFirstDigit; i < kBcdSize; ++i)
    if (key[i] != 0) return false;
  return true;
}

int32_t CompareBcd(const uint8_t* a, const uint8_t* b) {
  const bool negativeA = (a[kBcdDigits] & kBcdNegative) != 0;
  const bool negativeB = (b[kBcdDigits] & kBcdNegative) != 0;
  if (negativeA != negativeB) return negativeA ? -1 : 1;
  int32_t r = 0;
  if (a[kBcdExponent] == b[kBcdExponent]) {
    for (int i = kBcdFirstDigit; i < kBcdComparedEnd && r == 0; ++i) r = int32_t(a[i]) - b[i];
  } else if (BcdIsZero(a)) {
    r = -1;
  } else if (BcdIsZero(b)) {
    r = 1;
  } else {
    r = int32_t(a[kBcdExponent]) - b[kBcdExponent];
  }
  return negativeA ? -r : r;
}

double DoubleOfKey(const uint8_t* key) {
  const uint64_t bits = platform::GetLE64(key);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

int32_t CompareDouble(const uint8_t* a, const uint8_t* b) {
  const double x = DoubleOfKey(a);
  const double y = DoubleOfKey(b);
  return x > y ? 1 : x < y ? -1 : 0;
}

template <class T>
T Read(const char* value) {
  T result;
  std::memcpy(&result, value, sizeof result);
  return result;
}

}  // namespace

double BcdKeyToDouble(const uint8_t* key) {
  // The digits after the stored ones are zeros: read all that fit the key.
  const int count = kBcdMaxDigits;
  if (BcdIsZero(key)) return 0;
  std::string text = "0.";
  for (int i = 0; i < count; ++i) {
    const uint8_t pair = key[kBcdFirstDigit + i / 2];
    text += static_cast<char>('0' + ((i % 2 == 0 ? pair >> 4 : pair & 0x0F) % 10));
  }
  text += fmt::format("e{}", int(key[kBcdExponent]) - kBcdExponentBias);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return (key[kBcdDigits] & kBcdNegative) ? -value : value;
}

std::string KeyText(const uint8_t* key, int32_t keyLength) {
  size_t length = strnlen(reinterpret_cast<const char*>(key), static_cast<size_t>(keyLength));
  while (length > 0 && key[length - 1] <= ' ') --length;
  return std::string(reinterpret_cast<const char*>(key), length);
}

const uint8_t* TIndexTag::ExtractKey(const uint8_t* record) {
  if (!FParser) FParser = std::make_unique<TDbfParser>(FDbfFile);
  FParser->SetRecNo(0);
  const char* result = FParser->EvaluateRecord(record);
  const TExprResultKind kind = FParser->ResultType();
  if (FKeyKind != TKeyKind::Char)
    return ConvertNumericKey(reinterpret_cast<const uint8_t*>(result), kind);
  // A text shorter than the key (TRIM, a shorter branch of IIF) is padded with blanks, as
  // dBASE pads its keys; a longer one is cut.
  const auto keyLength = static_cast<size_t>(KeyLength());
  size_t length = 0;
  if (kind == rkString) {
    // A single field's bytes end with the field, not at a NUL.
    const size_t available =
        FParser->IsSingleField()
            ? std::min(keyLength, static_cast<size_t>(std::max(FParser->ResultLength(), 0)))
            : keyLength;
    length = strnlen(result, available);
    std::memcpy(FKeyBuffer.data(), result, length);
  }
  std::memset(FKeyBuffer.data() + length, kind == rkString ? ' ' : 0, keyLength - length);
  FKeyBuffer[keyLength] = 0;
  return FKeyBuffer.data();
}

const uint8_t* TIndexTag::ConvertNumericKey(const uint8_t* value, TExprResultKind kind) {
  const char* raw = reinterpret_cast<const char*>(value);
  double number = 0;
  bool integral = false;
  int64_t whole = 0;
  switch (kind) {
    case rkInteger:
      whole = Read<int32_t>(raw);
      integral = true;
      break;
    case rkLargeInt:
      whole = Read<int64_t>(raw);
      integral = true;
      break;
    case rkFloat:
      number = Read<double>(raw);
      break;
    case rkDateTime:
      // Date keys hold the Julian day number, in NDX and MDX files alike.
      number = Read<double>(raw);
      number = number == 0 ? 0 : std::floor(number) + kJulianDayOfDateZero;
      break;
    default:
      // A kind no numeric key is made of: the key of zero.
      break;
  }
  if (FKeyKind == TKeyKind::Double) {
    const double stored = integral ? static_cast<double>(whole) : number;
    uint64_t bits;
    std::memcpy(&bits, &stored, sizeof bits);
    platform::PutLE64(FDoubleKey.data(), bits);
    return FDoubleKey.data();
  }
  const int width = FNumberWidth;
  if (integral) {
    BcdOfInteger(FNumericKey.data(), whole, width);
  } else {
    BcdOfDouble(FNumericKey.data(), number, width);
  }
  return FNumericKey.data();
}

int32_t TIndexTag::CompareRaw(const uint8_t* a, const uint8_t* b, bool translateA) const {
  switch (FKeyKind) {
    case TKeyKind::Bcd:
      return CompareBcd(a, b);
    case TKeyKind::Double:
      return CompareDouble(a, b);
    case TKeyKind::Char:
      break;
  }
  if (ByteOrdered()) return CompareBytes(a, b);
  return CompareLocale(a, b, translateA);
}

int32_t TIndexTag::CompareBytes(const uint8_t* a, const uint8_t* b) const {
  const int32_t keyLength = KeyLength();
  // Eight bytes at a time while they are equal and hold no NUL.
  int32_t i = 0;
  for (; i + 8 <= keyLength; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y || platform::ZeroBytes(y) != 0) break;
  }
  for (; i < keyLength; ++i) {
    if (a[i] != b[i]) return int32_t(a[i]) - b[i];
    if (b[i] == 0) break;
  }
  return 0;
}

int32_t TIndexTag::CompareLocale(const uint8_t* a, const uint8_t* b, bool translateA) const {
  const int32_t keyLength = KeyLength();
  uint8_t workA[kKeyBufferSize];
  uint8_t workB[kKeyBufferSize];
  // Keys of the collation's own code page are compared as they are stored.
  const bool asStored = SingleByteMapKeepsBytes();
  if (translateA && !asStored) {
    TranslateKey(a, workA);
    a = workA;
  }
  if (!asStored) {
    TranslateKey(b, workB);
    b = workB;
  }
  const auto length = static_cast<size_t>(keyLength);
  const int result =
      platform::CompareStringA(FCollation.Locale, 0, FCollation.LocaleCodePage,
                               std::string_view(reinterpret_cast<const char*>(a), length),
                               std::string_view(reinterpret_cast<const char*>(b), length));
  return result == 0 ? 0 : result - platform::CSTR_EQUAL;
}

void TIndexTag::AppendSortKey(const uint8_t* key, bool translate, std::vector<uint8_t>& out) const {
  uint8_t work[kKeyBufferSize];
  if (translate) {
    TranslateKey(key, work);
    key = work;
  }
  platform::AppendSortKeyA(
      FCollation.Locale, 0, FCollation.LocaleCodePage,
      std::string_view(reinterpret_cast<const char*>(key), static_cast<size_t>(KeyLength())), out);
}

int32_t TIndexTag::CompareKeys(const uint8_t* a, const uint8_t* b) const {
  const int32_t r = CompareRaw(a, b, true);
  return FDescending ? -r : r;
}

bool TIndexTag::SameKey(const uint8_t* a, const uint8_t* b) const {
  if (FKeyKind != TKeyKind::Char) return CompareRaw(a, b, true) == 0;
  return std::memcmp(a, b, static_cast<size_t>(KeyLength())) == 0;
}

int32_t TIndexTag::CompareByCollation(const uint8_t* a, const uint8_t* b) const {
  if (FCollation.Locale == kByteWiseLocale) return CompareBytes(a, b);
  return CompareLocale(a, b, true);
}

int32_t TIndexTag::SortableLength() const {
  return ByteOrdered() ? KeyLength() : 0;
}

uint64_t TIndexTag::SortPrefix(const uint8_t* key, int32_t skip) const {
  if (FKeyKind == TKeyKind::Double) {
    const double value = DoubleOfKey(key);
    // -0 and 0 compare equal and get one number. A NaN compares equal to every key, which no
    // order can honour; it sorts after all numbers.
    if (std::isnan(value)) return UINT64_MAX;
    uint64_t bits;
    const double canonical = value == 0 ? 0.0 : value;
    std::memcpy(&bits, &canonical, sizeof bits);
    return (bits >> 63) != 0 ? ~bits : bits | (uint64_t(1) << 63);
  }
  if (!ByteOrdered()) return 0;
  // The bytes up to the first NUL, as the comparison reads them.
  const int32_t length = std::min(KeyLength() - skip, 8);
  uint64_t prefix = 0;
  for (int32_t i = 0; i < 8; ++i) {
    const uint8_t byte = i < length ? key[skip + i] : 0;
    prefix = prefix << 8 | byte;
    if (byte == 0) {
      prefix <<= 8 * (7 - i);
      break;
    }
  }
  return prefix;
}

int32_t TIndexTag::CompareSearchKey(const uint8_t* searchKey, const uint8_t* entryKey) const {
  const int32_t r = CompareRaw(searchKey, entryKey, false);
  return FDescending ? -r : r;
}

const char* TIndexTag::SingleByteMap() const {
  if (FByteMapFrom != FCollation.TableCodePage || FByteMapTo != FCollation.LocaleCodePage) {
    FByteMapFrom = FCollation.TableCodePage;
    FByteMapTo = FCollation.LocaleCodePage;
    std::array<char, 256> bytes;
    for (size_t byte = 0; byte < 256; ++byte) bytes[byte] = static_cast<char>(byte);
    FByteMapUsable =
        TranslateString(FByteMapFrom, FByteMapTo, bytes.data(), 256, FByteMap.data()) == 256;
    FByteMapKeepsBytes = FByteMap == bytes;
    // Byte by byte as in one run: no byte begins a character of several (a lead byte alone
    // gives no character, or another one).
    for (size_t byte = 0; byte < 256 && FByteMapUsable; ++byte) {
      char one = 0;
      FByteMapUsable = TranslateString(FByteMapFrom, FByteMapTo, &bytes[byte], 1, &one) == 1 &&
                       one == FByteMap[byte];
    }
  }
  return FByteMapUsable ? FByteMap.data() : nullptr;
}

void TIndexTag::TranslateKey(const uint8_t* source, uint8_t* dest) const {
  const int32_t keyLength = KeyLength();
  // Keys kept in byte order are compared as the table's bytes.
  if (ByteOrdered()) {
    if (source != dest) std::memmove(dest, source, static_cast<size_t>(keyLength));
    return;
  }
  if (const char* map = SingleByteMap()) {
    if (FByteMapKeepsBytes) {
      if (source != dest) std::memmove(dest, source, static_cast<size_t>(keyLength));
      return;
    }
    for (int32_t i = 0; i < keyLength; ++i) dest[i] = static_cast<uint8_t>(map[source[i]]);
    return;
  }
  if (source != dest) std::memmove(dest, source, static_cast<size_t>(keyLength));
  const int32_t length = TranslateString(FCollation.TableCodePage, FCollation.LocaleCodePage,
                                         reinterpret_cast<const char*>(dest), keyLength,
                                         reinterpret_cast<char*>(dest));
  if (length < keyLength) std::memset(dest + length, ' ', static_cast<size_t>(keyLength - length));
}

const platform::TCollationTransform* TIndexTag::StandIn() const {
  if (!CollatesByLocale()) return nullptr;
  if (!FStandInMade || FStandInLocale != FCollation.Locale ||
      FStandInCodePage != FCollation.LocaleCodePage) {
    FStandInMade = true;
    FStandInLocale = FCollation.Locale;
    FStandInCodePage = FCollation.LocaleCodePage;
    FStandIn = std::make_unique<platform::TCollationTransform>(FCollation.Locale, 0,
                                                               FCollation.LocaleCodePage);
  }
  return FStandIn->Valid() && SingleByteMap() != nullptr ? FStandIn.get() : nullptr;
}

uint8_t* TIndexTag::WriteStandInKey(const uint8_t* key, uint8_t* out) const {
  uint8_t translated[kKeyBufferSize];
  TranslateKey(key, translated);
  const auto* text = reinterpret_cast<const char*>(translated);
  return FStandIn->WriteKey(
      std::string_view(text, platform::TrimmedLength(text, static_cast<size_t>(KeyLength()))), out);
}

bool TSearchKey::MakeQuick() {
  FTransform = FTag.StandIn();
  if (FTransform == nullptr) return false;
  FSameBytes = FTag.SingleByteMapKeepsBytes();
  FMap = FSameBytes ? nullptr : FTag.SingleByteMap();
  FKeyLength = static_cast<size_t>(FTag.KeyLength());
  // Most comparisons end on the first level: the others are written when one goes on.
  WriteStandIn(1, FPrimaryEnd.data());
  FWeighsAlone =
      FTransform->WeighsAlone(std::string_view(reinterpret_cast<const char*>(FKey), FKeyLength));
  FQuick = true;
  return true;
}

void TSearchKey::WriteStandIn(size_t levels, uint16_t* primaryEnds) const {
  FLevels = levels;
  FStandInLength = static_cast<size_t>(
      FTransform->WriteKey(std::string_view(reinterpret_cast<const char*>(FKey), FKeyLength),
                           FStandIn.data(), levels, primaryEnds) -
      FStandIn.data());
}

size_t TSearchKey::SharedPrefix(const uint8_t* a, const uint8_t* b, size_t length) {
  const auto* x = reinterpret_cast<const char*>(a);
  const auto* y = reinterpret_cast<const char*>(b);
  size_t i = 0;
  for (; i + 8 <= length; i += 8)
    if (const uint64_t differ = platform::LoadWord(x + i) ^ platform::LoadWord(y + i))
      return i + platform::FirstMatch(differ);
  while (i < length && a[i] == b[i]) ++i;
  return i;
}

const uint8_t* TIndexTag::CollationKey(const uint8_t* key) {
  if (FKeyKind != TKeyKind::Char || ByteOrdered()) return key;
  TranslateKey(key, FTranslated.data());
  return FTranslated.data();
}

std::string TIndexTag::KeyDisplayText(const uint8_t* key) const {
  if (FKeyKind == TKeyKind::Char) return KeyText(key, KeyLength());
  const double value = FKeyKind == TKeyKind::Bcd ? BcdKeyToDouble(key) : DoubleOfKey(key);
  return platform::FloatToStr(value, '.');
}

}  // namespace dbf
