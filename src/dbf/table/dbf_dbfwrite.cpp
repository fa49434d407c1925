// The write side of TDbfFile: encoding values into record bytes, new records, autoincrement
// numbers, appending, editing with record locks, the lock field and creating a table.
#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "dbf/base/dbf_common.h"
#include "dbf/base/dbf_lang.h"
#include "dbf/base/dbf_str.h"
#include "dbf/table/dbf_dbffile.h"
#include "dbf/table/dbf_decode.h"
#include "dbf/table/dbf_layout.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/system.h"

namespace dbf {
namespace {

constexpr uint32_t kIntegerSignFlip = 0x80000000u;
// Types I and +: the lowest value their four bytes can hold without meaning null.
constexpr int64_t kLowestStoredInteger = int64_t(std::numeric_limits<int32_t>::min()) + 1;
constexpr uint64_t kDoubleSignBit = 0x8000000000000000ull;
// Text dates: YYYYMMDD, then hhmmss for date-time text.
constexpr int32_t kDateTextLength = 8;
constexpr int32_t kDateTimeTextLength = 14;
// Day number of 31 December 9999.
constexpr int32_t kLastDayNumber = 3652059;
// Date-time fields created as text (FCopyDateTimeAsString) hold this many characters.
constexpr int32_t kDateTimeAsStringSize = 22;
// Version bytes of new tables, and the bits a memo field adds to them.
constexpr uint8_t kNewVersionDBase = 0x03;
constexpr uint8_t kNewVersionFoxPro = 0x05;
constexpr uint8_t kNewVersionDBase7 = 0x04;
constexpr uint8_t kMemoBitsDBase3 = 0x80;
constexpr uint8_t kMemoBitsFoxPro = 0xF0;
constexpr uint8_t kMemoBitsDBase4 = 0x88;
// A number text never needs more room than this.
constexpr size_t kNumberTextCapacity = 64;

// Fields whose empty form is zero bytes rather than blanks. A type the engine does not know
// starts blank, as dBASE starts every field of a new record.
bool IsBinaryStorage(TFieldStorage storage) {
  return storage != TFieldStorage::Text && storage != TFieldStorage::Raw;
}

bool IsVarStorage(TFieldStorage storage) {
  return storage == TFieldStorage::VarText || storage == TFieldStorage::VarBytes;
}

// Visual FoxPro: Julian day number of the day before 1 January 0001, and money's scale.
constexpr int64_t kJulianDayOfDayZero = 1721425;
constexpr double kCurrencyScale = 10000.0;
constexpr int64_t kMSecsPerDayInt = 86400000;

void SetFlagBit(uint8_t* record, int32_t offset, int32_t bit, bool set) {
  if (bit < 0) return;
  uint8_t& byte = record[offset + bit / 8];
  const auto mask = static_cast<uint8_t>(1u << (bit % 8));
  byte = set ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

// The used bytes of a V or Q field, zero-padded; a value shorter than the field keeps its
// length in the last byte and says so with its length bit.
void PutVarBytes(const TDbfFieldDef& def, uint8_t* record, std::string_view bytes) {
  uint8_t* field = record + def.FOffset;
  const size_t size = static_cast<size_t>(def.Size());
  const size_t length = std::min(bytes.size(), size);
  if (length > 0) std::memcpy(field, bytes.data(), length);
  std::memset(field + length, 0, size - length);
  const bool shorter = length < size;
  if (shorter && def.FVarLengthBit >= 0) field[size - 1] = static_cast<uint8_t>(length);
  SetFlagBit(record, def.FNullFlagsOffset, def.FVarLengthBit, shorter);
}

template <typename T>
T Read(const void* source) {
  T value;
  std::memcpy(&value, source, sizeof value);
  return value;
}

// A value handed to SetFieldData, read as its kind states: a whole number, a real number, or
// none (a kind that carries no number, or text that is not one).
struct TSourceValue {
  enum { None, Integer, Real } Form = None;
  int64_t IntegerValue = 0;
  double RealValue = 0;

  double AsReal() const { return Form == Integer ? double(IntegerValue) : RealValue; }
  // The value as a whole number; false for fractions, non-numbers and what int64 cannot hold.
  bool AsInteger(int64_t& value) const {
    if (Form == Integer) {
      value = IntegerValue;
      return true;
    }
    if (Form != Real || !std::isfinite(RealValue) || std::trunc(RealValue) != RealValue ||
        std::fabs(RealValue) >= 9.2e18)
      return false;
    value = static_cast<int64_t>(RealValue);
    return true;
  }
  std::string Text() const {
    return Form == Integer ? std::to_string(IntegerValue)
           : Form == Real  ? fmt::format("{}", RealValue)
                           : std::string("(not a number)");
  }
};

TSourceValue ParseNumberText(const char* text) {
  TSourceValue result;
  const char* end = text + std::strlen(text);
  while (text < end && *text == ' ') ++text;
  while (end > text && end[-1] == ' ') --end;
  auto integer = std::from_chars(text, end, result.IntegerValue);
  if (integer.ec == std::errc() && integer.ptr == end && text != end) {
    result.Form = TSourceValue::Integer;
    return result;
  }
  auto real = std::from_chars(text, end, result.RealValue);
  if (real.ec == std::errc() && real.ptr == end && text != end) result.Form = TSourceValue::Real;
  return result;
}

TSourceValue SourceValue(TFieldType kind, const void* source) {
  TSourceValue value;
  value.Form = TSourceValue::Integer;
  switch (kind) {
    case ftSmallint:
    case ftBoolean:
      value.IntegerValue = Read<int16_t>(source);
      break;
    case ftWord:
      value.IntegerValue = Read<uint16_t>(source);
      break;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
      value.IntegerValue = Read<int32_t>(source);
      break;
    case ftLargeint:
      value.IntegerValue = Read<int64_t>(source);
      break;
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
      value.Form = TSourceValue::Real;
      value.RealValue = Read<double>(source);
      break;
    case ftString:
      return ParseNumberText(static_cast<const char*>(source));
    default:
      value.Form = TSourceValue::None;
  }
  return value;
}

void PutText(uint8_t* field, int32_t size, const char* text, size_t length) {
  const size_t count = std::min(length, static_cast<size_t>(size));
  std::memcpy(field, text, count);
  std::memset(field + count, ' ', static_cast<size_t>(size) - count);
}

}  // namespace

void TDbfFile::CheckFits(const TDbfFieldDef& def, bool fits, const std::string& valueText) const {
  if (!fits)
    throw platform::EDbfError(
        fmt::format(STRING_VALUE_DOES_NOT_FIT, valueText, def.FieldName, def.Size()));
}

void TDbfFile::SetFieldData(int32_t fieldIndex, TFieldType kind, const void* source,
                            uint8_t* record) {
  const TDbfFieldDef& def = FFieldDefs.Items(fieldIndex);
  if (def.Storage() == TFieldStorage::Raw)
    throw platform::EDbfError(
        fmt::format(STRING_UNKNOWN_TYPE_NOT_WRITTEN, def.FieldName, def.TypeText()));
  uint8_t* field = record + def.FOffset;
  const char native = def.NativeFieldType();
  // Numbers other writers store wider than 20 characters take the whole field, right-aligned.
  const int32_t size = native == 'N' || native == 'F' ? def.StoredSize() : def.Size();
  SetFlagBit(record, def.FNullFlagsOffset, def.FNullBit, !source);
  if (!source) {
    if (IsVarStorage(def.Storage())) return PutVarBytes(def, record, {});
    std::memset(field, IsBinaryStorage(def.Storage()) ? 0 : ' ', static_cast<size_t>(size));
    return;
  }
  switch (def.Storage()) {
    case TFieldStorage::Text:
      break;
    case TFieldStorage::OrderedInt:
    case TFieldStorage::OrderedDouble:
    case TFieldStorage::TimeStamp:
      return SetBinaryField(def, kind, source, field);
    case TFieldStorage::VarText:
    case TFieldStorage::VarBytes:
      if (kind != ftString) return;
      return PutVarBytes(def, record,
                         std::string_view(static_cast<const char*>(source),
                                          strnlen(static_cast<const char*>(source),
                                                  static_cast<size_t>(def.Size()))));
    default:
      return SetFoxBinaryField(def, kind, source, field);
  }

  char text[kNumberTextCapacity];
  switch (kind) {
    case ftString: {
      const char* chars = static_cast<const char*>(source);
      PutText(field, size, chars, strnlen(chars, static_cast<size_t>(size)));
      return;
    }
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint: {
      int64_t value = 0;
      SourceValue(kind, source).AsInteger(value);
      CheckFits(def, IntegerFitsWidth(value, size), std::to_string(value));
      Int64ToStrWidth(size, reinterpret_cast<char*>(field), value);
      return;
    }
    case ftBoolean:
      std::memset(field, ' ', static_cast<size_t>(size));
      field[0] = Read<int16_t>(source) != 0 ? 'T' : 'F';
      return;
    case ftFloat:
    case ftCurrency: {
      const double value = Read<double>(source);
      CheckFits(def, FloatToField(size, def.Precision(), reinterpret_cast<char*>(field), value),
                fmt::format("{}", value));
      return;
    }
    case ftDate:
    case ftDateTime: {
      const platform::TDateTime dateTime =
          kind == ftDate ? platform::DayNumberToDateTime(Read<int32_t>(source))
                         : platform::BDETimeStampToDateTime(Read<double>(source));
      // Text dates hold the years 1 to 9999.
      const bool inRange = dateTime >= platform::DayNumberToDateTime(1) &&
                           dateTime < platform::DayNumberToDateTime(kLastDayNumber + 1);
      CheckFits(def, size >= kDateTextLength && inRange, SourceValue(kind, source).Text());
      int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
      platform::DecodeDate(dateTime, year, month, day);
      platform::DecodeTime(dateTime, hour, minute, second, millisecond);
      // The time goes only into fields long enough for date-time text.
      const bool withTime = kind == ftDateTime && size >= kDateTimeTextLength;
      fmt::format_to_n(text, sizeof text, "{:04}{:02}{:02}{:02}{:02}{:02}", year, month, day, hour,
                       minute, second);
      std::memcpy(field, text, withTime ? kDateTimeTextLength : kDateTextLength);
      return;
    }
    default:
      return;  // memo kinds carry their block number as ftInteger
  }
}

// Types I and + hold a 32-bit whole number, O a double, @ timestamp milliseconds; a kind that
// carries no number writes nothing.
void TDbfFile::SetBinaryField(const TDbfFieldDef& def, TFieldType kind, const void* source,
                              uint8_t* field) {
  const TSourceValue value = SourceValue(kind, source);
  if (value.Form == TSourceValue::None && kind != ftString) return;
  CheckFits(def, value.Form != TSourceValue::None, value.Text());
  if (def.NativeFieldType() == 'I' || def.NativeFieldType() == '+') {
    int64_t integer = 0;
    CheckFits(def, value.AsInteger(integer), value.Text());
    // The lowest 32-bit number would be stored as zero bytes, which mean null.
    if (integer < kLowestStoredInteger || integer > std::numeric_limits<int32_t>::max())
      throw platform::EDbfError(fmt::format(STRING_VALUE_OUT_OF_RANGE, value.Text(), def.FieldName,
                                            kLowestStoredInteger,
                                            std::numeric_limits<int32_t>::max()));
    const auto stored = static_cast<uint32_t>(static_cast<int32_t>(integer));
    platform::PutBE32(field, stored ^ kIntegerSignFlip);
    return;
  }
  uint64_t bits = std::bit_cast<uint64_t>(value.AsReal());
  // O: positive numbers get the sign bit, negative ones all bits inverted, so that the bytes
  // sort as the numbers do.
  if (def.NativeFieldType() == 'O') bits = (bits & kDoubleSignBit) ? ~bits : bits | kDoubleSignBit;
  platform::PutBE64(field, bits);
}

std::string TDbfFile::ToFieldText(const TDbfFieldDef& def, int32_t fromCodePage,
                                  std::string_view text, int32_t toCodePage) const {
  const int32_t codePage = toCodePage != 0 ? toCodePage : FUseCodePage;
  std::string stored;
  char32_t missing = 0;
  if (!platform::ConvertCodePageExact(fromCodePage, codePage, text, stored, missing))
    throw platform::EDbfError(fmt::format(STRING_CHARACTER_NOT_IN_CODE_PAGE, def.FieldName,
                                          static_cast<uint32_t>(missing), codePage));
  return stored;
}

void TDbfFile::CheckMemoValue(const TDbfFieldDef& def, std::string_view memo) const {
  const int64_t at = FMemoFile ? FMemoFile->UnstorableAt(memo) : -1;
  if (at >= 0) throw platform::EDbfError(fmt::format(STRING_MEMO_END_MARK, def.FieldName, at));
}

void TDbfFile::StoreMemo(const TDbfFieldDef& def, int32_t& blockNo, int32_t oldSize,
                         std::string_view memo) {
  if (!FMemoFile) throw platform::EDbfError(STRING_INVALID_DBF_FILE);
  CheckMemoValue(def, memo);
  FMemoFile->StoreMemo(blockNo, oldSize, memo);
}

// Visual FoxPro's binary kinds: I, B, Y, T, and memo block numbers of 4 bytes.
void TDbfFile::SetFoxBinaryField(const TDbfFieldDef& def, TFieldType kind, const void* source,
                                 uint8_t* field) {
  const TSourceValue value = SourceValue(kind, source);
  if (value.Form == TSourceValue::None && kind != ftString) return;
  CheckFits(def, value.Form != TSourceValue::None, value.Text());
  switch (def.Storage()) {
    case TFieldStorage::LittleInt:
    case TFieldStorage::MemoBlock: {
      int64_t integer = 0;
      const int64_t lowest = def.Storage() == TFieldStorage::MemoBlock ? 0 : INT32_MIN;
      CheckFits(def, value.AsInteger(integer) && integer >= lowest && integer <= INT32_MAX,
                value.Text());
      platform::PutLE32(field, static_cast<uint32_t>(static_cast<int32_t>(integer)));
      return;
    }
    case TFieldStorage::LittleDouble:
      CheckFits(def, std::isfinite(value.AsReal()), value.Text());
      platform::PutLE64(field, std::bit_cast<uint64_t>(value.AsReal()));
      return;
    case TFieldStorage::Currency: {
      const double scaled = std::round(value.AsReal() * kCurrencyScale);
      CheckFits(def, std::isfinite(scaled) && std::fabs(scaled) < 9.2e18, value.Text());
      platform::PutLE64(field, static_cast<uint64_t>(static_cast<int64_t>(scaled)));
      return;
    }
    case TFieldStorage::FoxDateTime: {
      // A day number (ftDate) or timestamp milliseconds, to the millisecond.
      const double stamp =
          std::round(kind == ftDate ? value.AsReal() * platform::kMSecsPerDay : value.AsReal());
      const double day = std::floor(stamp / platform::kMSecsPerDay);
      CheckFits(def, std::isfinite(stamp) && day >= 1 && day <= kLastDayNumber, value.Text());
      platform::PutLE32(field, static_cast<uint32_t>(int64_t(day) + kJulianDayOfDayZero));
      platform::PutLE32(field + 4,
                        static_cast<uint32_t>(int64_t(stamp) - int64_t(day) * kMSecsPerDayInt));
      return;
    }
    default:
      return;
  }
}

void TDbfFile::WriteMemo(int32_t fieldIndex, std::string_view bytes, uint8_t* record) {
  const TDbfFieldDef& def = FFieldDefs.Items(fieldIndex);
  if (def.Storage() == TFieldStorage::VarBytes) {
    CheckFits(def, bytes.size() <= static_cast<size_t>(def.Size()),
              fmt::format("{} bytes", bytes.size()));
    SetFlagBit(record, def.FNullFlagsOffset, def.FNullBit, false);
    return PutVarBytes(def, record, bytes);
  }
  if (!FMemoFile)
    throw platform::EDbfError(
        fmt::format("Field {} cannot be written: the table has no memo file open.", def.FieldName));
  CheckMemoValue(def, bytes);
  int32_t block = 0;
  FMemoFile->StoreMemo(block, 0, bytes);
  SetFieldData(fieldIndex, ftInteger, block != 0 ? &block : nullptr, record);
}

void TDbfFile::InitRecord(uint8_t* record) {
  std::memset(record, ' ', static_cast<size_t>(FRecordSize));
  if (FNullFlagsSize > 0)
    std::memset(record + FNullFlagsOffset, 0, static_cast<size_t>(FNullFlagsSize));
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    TDbfFieldDef& def = FFieldDefs.Items(i);
    uint8_t* field = record + def.FOffset;
    if (IsVarStorage(def.Storage()))
      PutVarBytes(def, record, {});
    else if (IsBinaryStorage(def.Storage()))
      std::memset(field, 0, static_cast<size_t>(def.Size()));
    if (def.FHasDefault && def.DefaultBuf())
      std::memcpy(field, def.DefaultBuf(),
                  static_cast<size_t>(std::min(def.Size(), def.ValueBufSize())));
  }
}

void TDbfFile::ApplyAutoIncToBuffer(uint8_t* record) {
  if (!FAutoIncPresent) return;
  if (!LockPage(0, true)) throw platform::EDbfError(fmt::format(STRING_CANNOT_LOCK, FFileName));
  TPageLock headerLock(*this, 0);
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    TDbfFieldDef& def = FFieldDefs.Items(i);
    if (def.NativeFieldType() != '+' || def.FAutoIncOffset + 4 > FHeaderSize) continue;
    uint8_t* counter = FHeader.data() + def.FAutoIncOffset;
    // In shared access the file's counter is the truth; in exclusive access the value held.
    if (FNeedLocks) ReadChunk(counter, 4, def.FAutoIncOffset);
    const uint32_t next = FNeedLocks ? platform::GetLE32(counter) : def.FAutoIncValue;
    platform::PutBE32(record + def.FOffset, next ^ kIntegerSignFlip);
    def.FAutoIncValue = next + 1;
    platform::PutLE32(counter, def.FAutoIncValue);
    WriteChunk(counter, 4, def.FAutoIncOffset);
  }
}

int32_t TDbfFile::LockFreeRecordNo() {
  int32_t recNo = GetRecordCount() + 1;
  for (;;) {
    if (LockPage(recNo, false)) {
      if (!FNeedLocks || !RecordWritten(recNo)) return recNo;
      UnlockPage(recNo);
    } else if (!FStream || FStream->LastError() != platform::kErrorLockViolation) {
      throw platform::EDbfError(fmt::format(STRING_CANNOT_LOCK, FFileName));
    } else if (std::find(FSkippedRecNos.begin(), FSkippedRecNos.end(), recNo) ==
               FSkippedRecNos.end()) {
      // Its appender may die before writing it; checked again after this append.
      FSkippedRecNos.push_back(recNo);
    }
    // A number another process is appending under is locked: take the next one.
    ++recNo;
  }
}

// The count read before the lock may be stale: another appender can have written this number
// and let go of it since. A number skipped by a concurrent appender is a gap of zero bytes (or
// the end-of-file byte and zeros); past the count an area starting with the end-of-file byte is
// the mark or what follows it, and an area the file does not hold whole is no record either.
bool TDbfFile::RecordWritten(int32_t recNo) {
  std::vector<uint8_t> area(static_cast<size_t>(std::max(FRecordSize, 1)));
  return ReadChunk(area.data(), FRecordSize, CalcPageOffset(recNo)) == FRecordSize &&
         area[0] != kEndOfFile && IsRecordArea(area.data(), FRecordSize);
}

namespace {

// The key steps of one record change over every index file of the table: begun together
// (each holding its upkeep lock in shared access, taken in `lockOrder`, the same files in
// their lock order), and taken back together on every path that does not commit them,
// exceptions included.
class TKeyChange {
 public:
  TKeyChange(const std::vector<std::unique_ptr<TIndexFileBase>>& files,
             const std::vector<TIndexFileBase*>& lockOrder)
      : FFiles(files) {
    size_t begun = 0;
    try {
      for (; begun < lockOrder.size(); ++begun) lockOrder[begun]->BeginChange();
    } catch (...) {
      // The files begun so far, unchanged yet, let go of their locks again.
      for (size_t i = 0; i < begun; ++i) lockOrder[i]->EndChange();
      throw;
    }
  }
  ~TKeyChange() {
    if (!FDone) RollBack();
  }
  TKeyChange(const TKeyChange&) = delete;
  TKeyChange& operator=(const TKeyChange&) = delete;

  bool Failed() const {
    return std::any_of(FFiles.begin(), FFiles.end(),
                       [](const auto& file) { return file->GetWriteError(); });
  }
  void RollBack() {
    if (FDone) return;
    for (const auto& file : FFiles) file->RollBackChange();
    FDone = true;
  }
  // Writes what the files hold in memory; false (everything taken back) when a store failed.
  bool Commit() {
    bool written = true;
    for (const auto& file : FFiles) written = file->FlushChange() && written;
    if (!written) {
      RollBack();
      return false;
    }
    for (const auto& file : FFiles) file->EndChange();
    FDone = true;
    return true;
  }

 private:
  const std::vector<std::unique_ptr<TIndexFileBase>>& FFiles;
  bool FDone = false;
};

}  // namespace

int32_t TDbfFile::Insert(uint8_t* record) {
  RepairStaleCount();
  TKeyChange change(FIndexFiles, FIndexLockOrder);
  ApplyAutoIncToBuffer(record);
  // Refused before a number is taken: a refused append leaves no trace in the table. The
  // upkeep locks held since keep another process from taking the key meanwhile.
  for (auto& index : FIndexFiles)
    if (index->CheckKeyViolation(record)) index->RaiseKeyViolation(0, record);
  const int32_t recNo = LockFreeRecordNo();
  TPageLock recordLock(*this, recNo);
  AppendNumberLocked(recNo);
  const bool keysWritten = AppendUnderHeaderLock(recNo, record, [&] {
    for (auto& index : FIndexFiles) index->InsertKeys(recNo, record);
    return !change.Failed() && change.Commit();
  });
  if (!keysWritten) {
    change.RollBack();
    RollBackAppend(true);
  }
  recordLock.Release();
  if (FNeedLocks && (FFirstSharedAppend == 0 || recNo < FFirstSharedAppend))
    FFirstSharedAppend = recNo;
  if (!FSkippedRecNos.empty()) RepairAbandonedAreas();
  return recNo;
}

// The record, the header's count and the end-of-file byte are written under one hold of the
// header lock: the count is then taken from the records really on disk (gaps of numbers other
// appenders still hold included), and the byte never lands on a record another appender has
// just written. The header follows the record, so it never counts a record not yet written;
// the keys follow both, so that no entry ever names a record that is not there.
bool TDbfFile::AppendUnderHeaderLock(int32_t recNo, uint8_t* record,
                                     const std::function<bool()>& insertKeys) {
  if (!LockPage(0, true)) throw platform::EDbfError(fmt::format(STRING_CANNOT_LOCK, FFileName));
  TPageLock headerLock(*this, 0);
  // In exclusive access the buffer is the header; others may have changed the file's.
  if (FNeedLocks) ReadHeader();
  // A failure an earlier operation left unreported fails this append.
  const bool memoFailed = FMemoFile && FMemoFile->GetWriteError();
  if (FWriteError || memoFailed) {
    if (FMemoFile) FMemoFile->ResetError();
    RollBackAppend(false);
  }
  const uint32_t countBefore = HeaderRecordCount();
  // Exact: ReadHeader has just looked (shared), or this object is the only writer.
  const int64_t sizeBefore = FCachedSize;
  if (FHasLockField) UpdateLockField(record);
  // A record that reaches the end of the file takes the end mark after it in the same store.
  const int64_t recordStart = CalcPageOffset(recNo);
  const bool atEnd = recordStart >= FHeaderOffset + FHeaderSize && FRecordSize > 0 &&
                     sizeBefore <= recordStart + FRecordSize;
  if (atEnd) {
    FAppendChunk.resize(static_cast<size_t>(FRecordSize) + 1);
    std::memcpy(FAppendChunk.data(), record, static_cast<size_t>(FRecordSize));
    FAppendChunk.back() = kEndOfFile;
    FRecordsWritten = true;
    WriteChunk(FAppendChunk.data(), FRecordSize + 1, recordStart);
  } else {
    WriteRecord(recNo, record);
  }
  if (!FWriteError) {
    FKnownLastRecord = recNo;
    // A record that filled a gap or padding inside the file did not grow it.
    if (recordStart < sizeBefore) RecountPages();
    const int32_t count = std::max(TrackedRecordCount(), recNo);
    platform::PutLE32(FHeader.data() + header::kRecordCount, static_cast<uint32_t>(count));
    StampHeader();
    if (!atEnd) WriteEndMark();
  }
  if (FWriteError) {
    UndoAppendedRecord(recNo, countBefore, sizeBefore);
    RollBackAppend(false);
  }
  bool keysWritten = false;
  try {
    keysWritten = insertKeys();
  } catch (...) {
    UndoAppendedRecord(recNo, countBefore, sizeBefore);
    throw;
  }
  if (!keysWritten) UndoAppendedRecord(recNo, countBefore, sizeBefore);
  return keysWritten;
}

void TDbfFile::UndoAppendedRecord(int32_t recNo, uint32_t countBefore, int64_t sizeBefore) {
  FWriteError = false;
  FKnownLastRecord = 0;
  const int64_t recordStart = CalcPageOffset(recNo);
  if (FStream && sizeBefore >= 0 && FStream->Size() > sizeBefore) FStream->SetSize(sizeBefore);
  // A record written into a gap or over padding cannot be cut off: zeros throughout make its
  // area no record again (as far as the file held it before; the end mark follows).
  if (recordStart < sizeBefore) {
    const auto inFile =
        static_cast<int32_t>(std::min<int64_t>(FRecordSize, sizeBefore - recordStart));
    const std::vector<uint8_t> noRecord(static_cast<size_t>(inFile), 0);
    WriteChunk(noRecord.data(), inFile, recordStart);
  }
  FCachedSize = FStream ? std::max<int64_t>(FStream->Size(), 0) : 0;
  RecountPages();
  platform::PutLE32(FHeader.data() + header::kRecordCount, countBefore);
  StampHeader();
  WriteEndMark();
  // What failed again while undoing has nothing left to undo; the append's error is raised.
  FWriteError = false;
}

void TDbfFile::RepairAbandonedAreas() {
  const std::vector<uint8_t> blank = [this] {
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(FRecordSize, 1)), ' ');
    bytes[0] = kRecordDeleted;
    return bytes;
  }();
  std::vector<uint8_t> area(blank.size());
  std::erase_if(FSkippedRecNos, [&](int32_t recNo) {
    // Still held: its appender is alive and will write it (or give it up).
    if (!LockPage(recNo, false)) return false;
    TPageLock lock(*this, recNo);
    // Gone from the file (cut by an appender's rollback), or written meanwhile: nothing to do.
    const int32_t got = ReadChunk(area.data(), FRecordSize, CalcPageOffset(recNo));
    if (got < 1 || (got == FRecordSize && IsRecordArea(area.data(), FRecordSize))) return true;
    WriteChunk(blank.data(), FRecordSize, CalcPageOffset(recNo));
    const bool failed = FWriteError;
    FWriteError = false;
    return !failed;
  });
}

void TDbfFile::RepairAreasSinceFirstAppend() {
  if (FFirstSharedAppend <= 0 || FRecordSize <= 0) return;
  constexpr int32_t kChunkRecords = 256;
  std::vector<uint8_t> chunk(static_cast<size_t>(FRecordSize) * kChunkRecords);
  const int32_t count = GetRecordCount();
  for (int32_t first = FFirstSharedAppend; first <= count; first += kChunkRecords) {
    const int32_t records = std::min(kChunkRecords, count - first + 1);
    const int32_t got =
        ReadChunk(chunk.data(), records * FRecordSize, CalcPageOffset(first)) / FRecordSize;
    for (int32_t i = 0; i < got; ++i)
      if (!IsRecordArea(&chunk[static_cast<size_t>(i) * FRecordSize], FRecordSize) &&
          std::find(FSkippedRecNos.begin(), FSkippedRecNos.end(), first + i) ==
              FSkippedRecNos.end())
        FSkippedRecNos.push_back(first + i);
  }
  FFirstSharedAppend = 0;
  RepairAbandonedAreas();
}

void TDbfFile::RollBackAppend(bool indexFailed) {
  ResetError();
  // The record-number lock (and the header lock) are released as the error unwinds.
  throw platform::EDbfWriteError(indexFailed ? STRING_WRITE_INDEX_ERROR : STRING_WRITE_ERROR);
}

void TDbfFile::LockRecord(int32_t recNo, uint8_t* record) {
  if (!LockPage(recNo, false)) throw platform::EDbfError(STRING_RECORD_LOCKED);
  TPageLock recordLock(*this, recNo);
  if (ReadRecord(recNo, record) < FRecordSize)
    throw platform::EDbfError(fmt::format(STRING_RECORD_UNREADABLE, recNo, FFileName));
  std::memcpy(FPrevBuffer.get(), record, static_cast<size_t>(FRecordSize));
  if (FHasLockField) {
    // Other users see at once who holds the record.
    UpdateLockField(record);
    WriteRecord(recNo, record);
  }
  recordLock.Dismiss();  // held until UnlockRecord
}

void TDbfFile::UnlockRecord(int32_t recNo, const uint8_t* record) {
  RepairStaleCount();
  const uint8_t* before = FPrevBuffer.get();
  TKeyChange change(FIndexFiles, FIndexLockOrder);
  try {
    for (auto& index : FIndexFiles) index->CheckUpdate(recNo, before, record);
  } catch (...) {
    // Refused: the record is as it was, its lock field included.
    if (FHasLockField) RestoreLockedRecord(recNo);
    throw;
  }
  // The record first, then its keys: a process that dies between leaves a record whose
  // entries `index --check` finds stale, never an entry naming a record that is not there.
  WriteRecord(recNo, record);
  bool indexFailed = false;
  if (!FWriteError) {
    try {
      for (auto& index : FIndexFiles) index->UpdateKeys(recNo, before, record);
    } catch (...) {
      change.RollBack();
      RestoreLockedRecord(recNo);
      throw;
    }
    indexFailed = change.Failed() || !change.Commit();
  }
  // Reported at this post, not at some later append; the record stays locked for another try.
  if (FWriteError || indexFailed) {
    change.RollBack();
    RestoreLockedRecord(recNo);
    throw platform::EDbfWriteError(indexFailed ? STRING_WRITE_INDEX_ERROR : STRING_WRITE_ERROR);
  }
  UnlockPage(recNo);
}

void TDbfFile::RestoreLockedRecord(int32_t recNo) {
  ResetError();
  WriteRecord(recNo, FPrevBuffer.get());
  ResetError();
}

void TDbfFile::RecordDeleted(int32_t recNo, const uint8_t* record) {
  for (auto& index : FIndexFiles) index->RecordDeleted(recNo, record);
}

void TDbfFile::UpdateLockField(uint8_t* record) {
  if (!FHasLockField) return;
  uint8_t* field = record + FLockField;
  platform::PutLE16(field, static_cast<uint16_t>(platform::GetLE16(field) + 1));
  const platform::TSystemTime now = platform::LocalTime();
  field[2] = static_cast<uint8_t>(now.Hour);
  field[3] = static_cast<uint8_t>(now.Minute);
  field[4] = static_cast<uint8_t>(now.Second);
  field[5] = static_cast<uint8_t>((now.Year - 1900) & 0xFF);
  field[6] = static_cast<uint8_t>(now.Month);
  field[7] = static_cast<uint8_t>(now.Day);
  std::memset(field + kLockFieldInfoSize, ' ',
              static_cast<size_t>(FLockFieldLen - kLockFieldInfoSize));
  std::memcpy(field + kLockFieldInfoSize, DbfGlobals().ComputerName().data(),
              static_cast<size_t>(FLockUserLen));
}

TNewTableLanguage NewTableLanguage(uint8_t dbfVersion, int32_t codePage) {
  const bool dBase7 = dbfVersion == kDbfVersionDBase7;
  const bool fox = dbfVersion == kDbfVersionFoxPro;
  const uint32_t locale = DbfGlobals().DefaultCreateLocale();
  TNewTableLanguage language;
  const int32_t wanted = codePage != 0 ? codePage : DbfGlobals().DefaultCreateCodePage();
  language.LangId = LangIdForNewTable(wanted, locale, fox);
  if (language.LangId == 0) return language;
  language.CodePage = wanted;
  if (!dBase7) return language;
  // dBASE 7 reads the code page from the name, which only some code pages have.
  language.Name = LanguageDriverName(wanted, locale);
  const auto named = [&] {
    return CodePageFromLanguageName(reinterpret_cast<const uint8_t*>(language.Name.data()),
                                    language.Name.size()) == wanted;
  };
  if (!named()) language.Name = LanguageDriverNameOf(wanted, language.LangId);
  if (!named()) language = TNewTableLanguage();
  return language;
}

namespace {

// Visual FoxPro: bytes of the _NullFlags field the definitions need (0: none).
int32_t NullFlagsBytes(const TDbfFieldDefs& fieldDefs) {
  if (!fieldDefs.VisualFoxPro()) return 0;
  int32_t bits = 0;
  for (int32_t i = 0; i < fieldDefs.Count(); ++i) {
    const TDbfFieldDef& def = fieldDefs.Items(i);
    bits += (def.FNullable ? 1 : 0) + (IsVarStorage(def.Storage()) ? 1 : 0);
  }
  return (bits + 7) / 8;
}

}  // namespace

void TDbfFile::CheckNewLayout(const TDbfFieldDefs& fieldDefs) const {
  const int32_t count = fieldDefs.Count();
  if (count < 1 || count > kMaxFieldCount)
    throw platform::EDbfError(fmt::sprintf(STRING_INVALID_FIELD_COUNT, count));
  const bool dBase7 = FDbfVersion == kDbfVersionDBase7;
  const int32_t nullFlags = NullFlagsBytes(fieldDefs);
  const int32_t descriptors = count + (nullFlags > 0 ? 1 : 0);
  const int64_t headerLength =
      int64_t(descriptors) * (dBase7 ? descriptor7::kSize : descriptor::kSize) +
      (dBase7 ? header::kSizeDBase7 : header::kSize) + 1 +
      (fieldDefs.VisualFoxPro() ? kBacklinkSize : 0);
  int64_t recordLength = 1 + nullFlags;
  for (int32_t i = 0; i < count; ++i) recordLength += fieldDefs.Items(i).Size();
  // Both lengths are 16-bit header fields; a longer layout could never be read back.
  if (headerLength > UINT16_MAX || recordLength > UINT16_MAX)
    throw platform::EDbfError(fmt::format(STRING_LAYOUT_TOO_LONG, recordLength, headerLength));
}

void TDbfFile::CreateTable(TDbfFieldDefs& fieldDefs, int32_t memoBlockSize) {
  const bool dBase7 = FDbfVersion == kDbfVersionDBase7;
  const bool foxPro = FDbfVersion == kDbfVersionFoxPro;
  const bool visualFoxPro = foxPro && fieldDefs.VisualFoxPro();
  FFieldDefs.SetVisualFoxPro(visualFoxPro);
  for (int32_t i = 0; i < fieldDefs.Count(); ++i) {
    TDbfFieldDef& given = fieldDefs.Items(i);
    if (FCopyDateTimeAsString && given.FieldType() == ftDateTime) {
      given.SetFieldType(ftString);
      given.SetSize(kDateTimeAsStringSize);
    }
  }
  CheckNewLayout(fieldDefs);
  const int32_t mainSize = dBase7 ? header::kSizeDBase7 : header::kSize;
  const int32_t descriptorSize = dBase7 ? descriptor7::kSize : descriptor::kSize;
  SetRecordCount(0);
  // The descriptors are written as records of the main header's paged layout.
  SetHeaderSize(mainSize);
  SetRecordSize(descriptorSize);
  std::fill(FHeader.begin(), FHeader.end(), 0);
  const TNewTableLanguage language = NewTableLanguage(FDbfVersion, FNewTableCodePage);
  if (FNewTableCodePage != 0 && language.CodePage != FNewTableCodePage)
    throw platform::EDbfError(fmt::format(STRING_CODE_PAGE_UNNAMED, FNewTableCodePage));
  FHeader[header::kLanguageId] = language.LangId;
  if (dBase7) {
    FHeader[header::kVersion] = kNewVersionDBase7;
    std::memcpy(FHeader.data() + header::kLanguageName, language.Name.data(),
                std::min<size_t>(language.Name.size(), header::kLanguageNameLength - 1));
  } else {
    FHeader[header::kVersion] = visualFoxPro ? kVersionVisualFoxPro
                                : foxPro     ? kNewVersionFoxPro
                                             : kNewVersionDBase;
  }
  FFieldDefs.Clear();
  FHasLockField = false;
  FAutoIncPresent = false;
  int32_t offset = 1;
  std::vector<uint8_t> descriptorBytes(static_cast<size_t>(descriptorSize));
  for (int32_t i = 0; i < fieldDefs.Count(); ++i) {
    TDbfFieldDef& given = fieldDefs.Items(i);
    for (char& c : given.FieldName)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    given.FOffset = offset;
    given.FAutoIncOffset =
        dBase7 && given.NativeFieldType() == '+'
            ? header::kSizeDBase7 + i * descriptor7::kSize + descriptor7::kNextAutoInc
            : 0;
    BuildDescriptor(given, descriptorBytes.data());
    TDbfFieldDef& copy = FFieldDefs.Add();
    copy.CopyFrom(given);
    // The counter written to the descriptor is the one appends start from.
    copy.FAutoIncValue = dBase7 ? given.FAutoIncValue : 0;
    NoteSpecialField(copy, i, given.Size());
    WriteRecord(i + 1, descriptorBytes.data());
    offset += given.Size();
  }
  int32_t descriptors = fieldDefs.Count();
  FNullFlagsSize = NullFlagsBytes(fieldDefs);
  FNullFlagsOffset = FNullFlagsSize > 0 ? offset : 0;
  if (FNullFlagsSize > 0) {
    // Visual FoxPro's hidden field of null and length bits goes last.
    std::fill(descriptorBytes.begin(), descriptorBytes.end(), 0);
    std::memcpy(descriptorBytes.data(), kNullFlagsName, std::strlen(kNullFlagsName));
    descriptorBytes[descriptor::kType] = kNullFlagsType;
    platform::PutLE32(descriptorBytes.data() + descriptor::kRecordOffset,
                      static_cast<uint32_t>(offset));
    descriptorBytes[descriptor::kLength] = static_cast<uint8_t>(FNullFlagsSize);
    descriptorBytes[descriptor::kFlags] = descriptor::kFlagSystem | descriptor::kFlagBinary;
    WriteRecord(++descriptors, descriptorBytes.data());
    offset += FNullFlagsSize;
  }
  AssignNullFlagBits();
  const uint8_t terminator = kDescriptorTerminator;
  WriteChunk(&terminator, 1, CalcPageOffset(descriptors + 1));
  int32_t headerLength = descriptors * descriptorSize + mainSize + 1;
  if (visualFoxPro) {
    // The area for the path of a database the table belongs to: none.
    const std::vector<uint8_t> backlink(kBacklinkSize, 0);
    WriteChunk(backlink.data(), kBacklinkSize, headerLength);
    headerLength += kBacklinkSize;
  }
  if (visualFoxPro && HasBlob())
    FHeader[header::kMdxFlag] |= kTableFlagMemo;
  else if (HasBlob())
    FHeader[header::kVersion] |= FDbfVersion == kDbfVersionDBase3 ? kMemoBitsDBase3
                                 : foxPro                         ? kMemoBitsFoxPro
                                                                  : kMemoBitsDBase4;
  platform::PutLE16(FHeader.data() + header::kRecordLength, static_cast<uint16_t>(offset));
  platform::PutLE16(FHeader.data() + header::kHeaderLength, static_cast<uint16_t>(headerLength));
  TPagedFile::WriteHeader();
  // The whole new header is written and read back.
  SetRecordSize(offset);
  SetHeaderSize(platform::GetLE16(FHeader.data() + header::kHeaderLength));
  WriteHeader();
  DetermineCodePage();
  if (HasBlob() && !FMemoFile) {
    CreateMemoFile(FAutoCreate, memoBlockSize);
    FMemoFile->Open();
  }
}

void TDbfFile::BuildDescriptor(const TDbfFieldDef& def, uint8_t* bytes) const {
  const bool dBase7 = FDbfVersion == kDbfVersionDBase7;
  std::memset(bytes, 0, dBase7 ? descriptor7::kSize : descriptor::kSize);
  const size_t nameRoom = (dBase7 ? descriptor7::kNameLength : descriptor::kNameLength) - 1;
  std::memcpy(bytes, def.FieldName.data(), std::min(def.FieldName.size(), nameRoom));
  const bool text = def.NativeFieldType() == 'C';
  const auto length = static_cast<uint8_t>(text ? def.Size() % 256 : def.Size());
  const auto decimals = static_cast<uint8_t>(text ? def.Size() / 256 : def.Precision());
  if (dBase7) {
    bytes[descriptor7::kType] = static_cast<uint8_t>(def.NativeFieldType());
    bytes[descriptor7::kLength] = length;
    bytes[descriptor7::kDecimals] = decimals;
    platform::PutLE32(bytes + descriptor7::kNextAutoInc, def.FAutoIncValue);
  } else {
    bytes[descriptor::kType] = static_cast<uint8_t>(def.NativeFieldType());
    bytes[descriptor::kLength] = length;
    bytes[descriptor::kDecimals] = decimals;
    if (FFieldDefs.VisualFoxPro()) {
      platform::PutLE32(bytes + descriptor::kRecordOffset, static_cast<uint32_t>(def.FOffset));
      if (def.FNullable) bytes[descriptor::kFlags] |= descriptor::kFlagNullable;
    }
  }
}

}  // namespace dbf
