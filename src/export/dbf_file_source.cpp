#include "export/dbf_file_source.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "dbf/table/dbf_constants.h"
#include "dbf/table/dbf_decode.h"
#include "platform/codepage.h"
#include "platform/settings.h"
#include "platform/word_scan.h"

namespace exporter {
namespace {

// Numbers stored as decimal text (N, F); the others are binary.
bool IsText(const dbf::TDbfFieldDef& def) {
  return def.NativeFieldType() == 'N' || def.NativeFieldType() == 'F';
}

bool PlainPattern(const std::string& pattern) {
  return pattern.find_first_of("&<>\"") == std::string::npos;
}

// The data style's patterns.
constexpr char kDataDate[] = "yyyy-MM-dd";
constexpr char kDataTime[] = "HH:mm:ss";
// Day number of 31 December 9999, the last date the data style writes.
constexpr int32_t kLastDay = 3652059;

}  // namespace

bool IsNumericKind(dbf::TFieldType kind) {
  using namespace dbf;
  switch (kind) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
      return true;
    default:
      return false;
  }
}

TDbfFileSource::TDbfFileSource(dbf::TDbfFile& table, TTextStyle style, bool walks)
    : FTable(table),
      FCodePage(table.UseCodePage()),
      FDecimalSeparator(style == TTextStyle::Data ? '.' : platform::Settings().DecimalSeparator),
      FShortDate(style == TTextStyle::Data ? kDataDate : platform::Settings().ShortDateFormat),
      FLongTime(style == TTextStyle::Data ? kDataTime : platform::Settings().LongTimeFormat),
      FPlainDate(style == TTextStyle::Data || PlainPattern(platform::Settings().ShortDateFormat)),
      FPlainTime(style == TTextStyle::Data || PlainPattern(platform::Settings().LongTimeFormat)),
      FDataStyle(style == TTextStyle::Data) {
  if (walks) FScanner.emplace(table);
  const dbf::TDbfFieldDefs& defs = table.FieldDefs();
  for (int i = 0; i < defs.Count(); ++i) {
    const dbf::TDbfFieldDef& def = defs.Items(i);
    // Numbers are formatted from their whole stored width (other writers store some wider
    // than 20 characters).
    const int32_t size = IsText(def) ? def.StoredSize() : def.Size();
    // Numbers show the decimals of their definition, as the component's fields do; the data
    // style writes every digit and no more.
    const int32_t decimals =
        !FDataStyle && def.FieldType() == dbf::ftFloat ? std::max(def.Precision(), 0) : 0;
    FCells.push_back({&def, AppendOf(def), static_cast<uint32_t>(def.FOffset),
                      static_cast<uint32_t>(size), decimals, def.FNullBit >= 0});
  }
}

TDbfFileSource::TAppend TDbfFileSource::AppendOf(const dbf::TDbfFieldDef& def) {
  using namespace dbf;
  switch (def.FieldType()) {
    case ftString:
      return def.Storage() == TFieldStorage::VarText ? &TDbfFileSource::AppendVarText
                                                     : &TDbfFileSource::AppendText;
    case ftSmallint:
      return &TDbfFileSource::AppendInteger<int16_t, ftSmallint>;
    case ftInteger:
    case ftAutoInc:
      return &TDbfFileSource::AppendInteger<int32_t, ftInteger>;
    case ftLargeint:
      return &TDbfFileSource::AppendInteger<int64_t, ftLargeint>;
    case ftFloat:
    case ftCurrency:
      return IsText(def) ? &TDbfFileSource::AppendDecimalText : &TDbfFileSource::AppendFloat;
    case ftBoolean:
      return &TDbfFileSource::AppendLogical;
    case ftDate:
      return &TDbfFileSource::AppendDate;
    case ftDateTime:
      return &TDbfFileSource::AppendDateTime;
    case ftBytes:
      return &TDbfFileSource::AppendHex;
    case ftMemo:
    case ftBlob:
    case ftDBaseOle:
      return &TDbfFileSource::AppendMemo;
    default:
      return nullptr;
  }
}

void TDbfFileSource::GoFirst() {
  FRecord = nullptr;
  if (!FScanner) return;
  FScanner->Restart();
  SkipDeleted();
}

void TDbfFileSource::GoNext() {
  if (!FScanner)
    FRecord = nullptr;
  else if (FRecord != nullptr)
    SkipDeleted();
}

void TDbfFileSource::SkipDeleted() {
  const int32_t recordSize = FTable.GetRecordSize();
  while (FScanner->Next(FRecNo, FRecord)) {
    // Deleted records are not shown, nor record areas still being written (or abandoned).
    const dbf::TRecordArea area = dbf::ClassifyRecordArea(FRecord, recordSize);
    if (area == dbf::TRecordArea::Live || (FWithDeleted && area == dbf::TRecordArea::Deleted))
      return;
  }
  FRecord = nullptr;
}

int TDbfFileSource::FieldCount() {
  return static_cast<int>(FCells.size());
}

bool TDbfFileSource::IsRightAligned(int field) {
  return IsNumericKind(FCells[static_cast<size_t>(field)].Def->FieldType());
}

bool TDbfFileSource::IsBinary(int field) {
  const dbf::TFieldType kind = FCells[static_cast<size_t>(field)].Def->FieldType();
  return kind == dbf::ftBlob || kind == dbf::ftDBaseOle;
}

bool TDbfFileSource::IsPlainText(int field) {
  using namespace dbf;
  switch (const TFieldType kind = FCells[static_cast<size_t>(field)].Def->FieldType()) {
    case ftDate:
      return FPlainDate;
    case ftDateTime:
      return FPlainDate && FPlainTime;
    case ftBoolean:
    case ftBytes:
      return true;
    default:
      return IsNumericKind(kind);
  }
}

// The characters as the decoder gives them (up to a zero byte, trailing blanks cut), converted
// in place into the buffer.
void TDbfFileSource::AppendText(const TCellPlan& cell, TTextBuffer& text) {
  const char* field = reinterpret_cast<const char*>(FRecord + cell.Offset);
  const size_t length = platform::TrimmedLength(field, platform::FindByte(field, cell.Size, 0));
  char* out = text.Reserve(length * platform::kUtf8Growth);
  text.Commit(platform::ToUtf8Buf(FCodePage, std::string_view(field, length), out));
}

// Visual FoxPro's V: the text as the decoder gives it (its used length, trailing blanks kept).
void TDbfFileSource::AppendVarText(const TCellPlan& cell, TTextBuffer& text) {
  const std::string_view bytes = dbf::VarFieldBytes(*cell.Def, FRecord);
  const size_t length = platform::FindByte(bytes.data(), bytes.size(), 0);
  char* out = text.Reserve(length * platform::kUtf8Growth);
  text.Commit(platform::ToUtf8Buf(FCodePage, bytes.substr(0, length), out));
}

// Most stored numbers format straight from their digits; the rest go through a double.
void TDbfFileSource::AppendDecimalText(const TCellPlan& cell, TTextBuffer& text) {
  // The text keeps at most the stored digits, a sign, a separator and a leading zero.
  char* out = text.Reserve(std::max<size_t>(cell.Size + 2, platform::kFloatTextMax) +
                           static_cast<size_t>(cell.Decimals) + 1);
  const std::string_view digits(reinterpret_cast<const char*>(FRecord + cell.Offset), cell.Size);
  const size_t length =
      platform::DecimalTextToStrBuf(digits, FDecimalSeparator, out, cell.Decimals);
  // The data style keeps the sign of a negative zero, as the double the text reads as has it
  // (its numbers have no decimals to pad).
  if (length != 0 && !(FDataStyle && length == 1 && out[0] == '0')) return text.Commit(length);
  AppendFloat(cell, text);
}

void TDbfFileSource::AppendFloat(const TCellPlan& cell, TTextBuffer& text) {
  double value = 0;
  if (!FTable.GetFieldDataFromDef(*cell.Def, dbf::ftFloat, &value, FRecord)) return;
  char* out = text.Reserve(platform::kFloatTextMax + static_cast<size_t>(cell.Decimals) + 1);
  if (!FDataStyle)
    return text.Commit(platform::PadDecimals(out,
                                             platform::FloatToStrBuf(out, value, FDecimalSeparator),
                                             cell.Decimals, FDecimalSeparator));
  if (!std::isfinite(value)) return;
  // Every digit the double holds: whole numbers without an exponent below 1e21, the others
  // in the shortest form that reads back as the same double.
  const auto result =
      std::trunc(value) == value && std::fabs(value) < 1e21
          ? std::to_chars(out, out + platform::kFloatTextMax, value, std::chars_format::fixed)
          : std::to_chars(out, out + platform::kFloatTextMax, value);
  text.Commit(static_cast<size_t>(result.ptr - out));
}

template <typename T, dbf::TFieldType Kind>
void TDbfFileSource::AppendInteger(const TCellPlan& cell, TTextBuffer& text) {
  T value = 0;
  if (!FTable.GetFieldDataFromDef(*cell.Def, Kind, &value, FRecord)) return;
  constexpr size_t kDigits = 24;
  char* out = text.Reserve(kDigits);
  text.Commit(static_cast<size_t>(std::to_chars(out, out + kDigits, value).ptr - out));
}

// As the decoder reads a logical: its first character that is not blank says T, t, Y or y for
// true, F, f, N or n for false; anything else (blank, ?, a zero byte) is no value. The word
// is picked by table, not by branches: a column of logicals is true and false at random.
void TDbfFileSource::AppendLogical(const TCellPlan& cell, TTextBuffer& text) {
  // 1 for true, 2 for false, 0 for no value.
  static constexpr auto kVerdicts = [] {
    std::array<uint8_t, 256> verdicts{};
    for (const char c : {'T', 't', 'Y', 'y'}) verdicts[static_cast<uint8_t>(c)] = 1;
    for (const char c : {'F', 'f', 'N', 'n'}) verdicts[static_cast<uint8_t>(c)] = 2;
    return verdicts;
  }();
  static constexpr char kWords[2][2][8] = {{"True", "False"}, {"true", "false"}};
  const char* field = reinterpret_cast<const char*>(FRecord + cell.Offset);
  size_t i = 0;
  while (i < cell.Size && field[i] == ' ') ++i;
  if (i == cell.Size) return;
  const unsigned verdict = kVerdicts[static_cast<uint8_t>(field[i])];
  if (verdict == 0) return;
  text.AppendBlock(kWords[FDataStyle][verdict - 1], 3 + verdict);
}

void TDbfFileSource::AppendDate(const TCellPlan& cell, TTextBuffer& text) {
  platform::TDateTimeParts parts;
  int32_t dayNumber = 0;
  if (cell.Def->NativeFieldType() == 'D' && cell.Size == 8 &&
      dbf::PlainDateParts(FRecord + cell.Offset, parts)) {
    // A plain stored date formats from its digits; in the data style they are the text.
    if (FDataStyle) {
      const uint8_t* digits = FRecord + cell.Offset;
      char* out = text.Reserve(10);
      std::memcpy(out, digits, 4);
      out[4] = '-';
      std::memcpy(out + 5, digits + 4, 2);
      out[7] = '-';
      std::memcpy(out + 8, digits + 6, 2);
      return text.Commit(10);
    }
  } else if (FTable.GetFieldDataFromDef(*cell.Def, dbf::ftDate, &dayNumber, FRecord)) {
    parts = platform::DateTimeParts(platform::DayNumberToDateTime(dayNumber));
  } else {
    return;
  }
  char* out = text.Reserve(FShortDate.MaxLength());
  text.Commit(FShortDate.Format(out, FShortDate.MaxLength(), parts));
}

// The date, and a blank and the time unless it is midnight.
void TDbfFileSource::AppendDateTime(const TCellPlan& cell, TTextBuffer& text) {
  double stamp = 0;
  if (!FTable.GetFieldDataFromDef(*cell.Def, dbf::ftDateTime, &stamp, FRecord)) return;
  if (FDataStyle) {
    // Whole seconds below, as the stamp's milliseconds are cut; only years 1 to 9999.
    const double dayNumber = std::floor(std::round(stamp) / platform::kMSecsPerDay);
    if (!std::isfinite(dayNumber) || dayNumber < 1 || dayNumber > kLastDay) return;
  }
  const platform::TDateTimeParts parts =
      platform::DateTimeParts(platform::BDETimeStampToDateTime(stamp));
  const size_t most = FShortDate.MaxLength() + 1 + FLongTime.MaxLength();
  char* const out = text.Reserve(most);
  size_t length = FShortDate.Format(out, most, parts);
  if (FDataStyle || parts.Hour != 0 || parts.Minute != 0 || parts.Second != 0) {
    out[length++] = ' ';
    length += FLongTime.Format(out + length, most - length, parts);
  }
  text.Commit(length);
}

void TDbfFileSource::AppendMemo(const TCellPlan& cell, TTextBuffer& text) {
  if (!FTable.ReadMemo(*cell.Def, FRecord, FMemo)) return;
  if (FDataStyle && cell.Def->FieldType() != dbf::ftMemo) return text.Append(FMemo);
  char* out = text.Reserve(FMemo.size() * platform::kUtf8Growth);
  text.Commit(platform::ToUtf8Buf(FCodePage, FMemo, out));
}

void TDbfFileSource::AppendHex(const TCellPlan& cell, TTextBuffer& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  char* out = text.Reserve(2 * size_t(cell.Size));
  for (uint32_t i = 0; i < cell.Size; ++i) {
    const uint8_t byte = FRecord[cell.Offset + i];
    out[2 * i] = kHex[byte >> 4];
    out[2 * i + 1] = kHex[byte & 15];
  }
  text.Commit(2 * size_t(cell.Size));
}

}  // namespace exporter
