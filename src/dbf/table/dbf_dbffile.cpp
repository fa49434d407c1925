#include "dbf/table/dbf_dbffile.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <cstring>

#include "dbf/base/dbf_common.h"
#include "dbf/base/dbf_lang.h"
#include "dbf/base/dbf_str.h"
#include "dbf/table/dbf_decode.h"
#include "dbf/table/dbf_layout.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/system.h"

namespace dbf {
namespace {

constexpr const char* kLockFieldName = "_DBASELOCK";
// Padding after the last record is looked for in at most this many trailing bytes: DOS
// transfers leave less than a block of it, and a longer run is not worth reading at every
// count.
constexpr int64_t kMaxPaddingBytes = 64 * 1024;

[[noreturn]] void InvalidFile(std::string reason) {
  throw platform::EDbfInvalidFile(STRING_INVALID_DBF_FILE, std::move(reason));
}

void UpperCaseAscii(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// `fileName` with its extension (if any) replaced by `extension` (".dbt"), in the case of the
// extension it replaces, letter by letter: FDATA.DBF gives FDATA.DBT, buch.dbf buch.dbt.
std::string ChangeFileExt(const std::string& fileName, const char* extension) {
  const size_t slash = fileName.find_last_of('/');
  const size_t dot = fileName.find_last_of('.');
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  std::string result = (hasExt ? fileName.substr(0, dot) : fileName) + extension;
  if (!hasExt) return result;
  for (size_t i = 1; dot + i < result.size() && dot + i < fileName.size(); ++i) {
    const char model = fileName[dot + i];
    char& c = result[dot + i];
    if (model >= 'A' && model <= 'Z' && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

// The companion file (memo, production index) of a table: the file of that name when it
// exists, whatever the case of its letters; otherwise the name a new one gets.
std::string CompanionFileName(const std::string& tableName, const char* extension) {
  const std::string name = ChangeFileExt(tableName, extension);
  const std::string found = platform::File::FindIgnoringCase(name);
  return found.empty() ? name : found;
}

// The text of a zero-terminated name field of at most `length` bytes.
std::string NameOf(const uint8_t* name, int32_t length) {
  const void* zero = std::memchr(name, 0, static_cast<size_t>(length));
  const size_t size = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - name)
                           : static_cast<size_t>(length);
  return std::string(reinterpret_cast<const char*>(name), size);
}

}  // namespace

bool IsVisualFoxProVersion(uint8_t versionByte) {
  return versionByte >= kVersionVisualFoxPro && versionByte <= kVersionVisualFoxProVar;
}

uint8_t DbfVersionFromHeader(uint8_t versionByte, uint8_t languageId) {
  switch (versionByte & 0x07) {
    case 2:
    case 5:
      return kDbfVersionFoxPro;
    case 3:
      // 0x83 is dBASE III's mark of a table with memos (dBASE IV's is 0x8B), whatever the
      // language byte: programs that write dBASE III tables name their code page there too.
      if (versionByte == kVersionDBase3Memo) return kDbfVersionDBase3;
      return languageId != 0 ? kDbfVersionDBase4 : kDbfVersionDBase3;
    case 4:
      return kDbfVersionDBase7;
    default:
      return (versionByte & 0x70) == 0x30 ? kDbfVersionFoxPro : 0;
  }
}

int TableLevelOfVersion(uint8_t dbfVersion) {
  switch (dbfVersion) {
    case kDbfVersionDBase3:
      return 3;
    case kDbfVersionDBase4:
      return 4;
    case kDbfVersionFoxPro:
      return 25;
    case kDbfVersionDBase7:
      return 7;
    default:
      return 0;
  }
}

uint8_t VersionOfTableLevel(int tableLevel) {
  switch (tableLevel) {
    case 3:
      return kDbfVersionDBase3;
    case 4:
      return kDbfVersionDBase4;
    case 25:
      return kDbfVersionFoxPro;
    case 7:
      return kDbfVersionDBase7;
    default:
      return 0;
  }
}

TDbfFile::TDbfFile(const std::string& fileName) : TPagedFile(fileName) {}

TDbfFile::~TDbfFile() {
  Close();
}

void TDbfFile::SetDbfVersion(uint8_t version) {
  FDbfVersion = version;
  FFieldDefs.SetDbfVersion(version);
}

void TDbfFile::Open() {
  if (FOpened) return;
  OpenFile();
  if (!IsCreateMode()) {
    SetHeaderSize(header::kSize);
    SetDbfVersion(DbfVersionFromHeader(FHeader[header::kVersion], FHeader[header::kLanguageId]));
    if (FDbfVersion == 0) InvalidFile(UnknownVersionReason());
    FFieldDefs.SetVisualFoxPro(IsVisualFoxProVersion(FHeader[header::kVersion]));
    const int32_t recordLength = platform::GetLE16(FHeader.data() + header::kRecordLength);
    const int32_t headerLength = platform::GetLE16(FHeader.data() + header::kHeaderLength);
    SetRecordSize(recordLength);
    SetHeaderSize(headerLength);
    if (headerLength == 0 || recordLength == 0) {
      SetHeaderSize(0);
      SetRecordSize(0);
      FForceClose = true;
      return;
    }
    CheckHeaderLengths();
    FCountsPadding = true;
    RecountPages();
    CorrectRecordCount();
    DetermineCodePage();
    ReadFieldDefs();
    UpdateMemoFlag();
    // Visual FoxPro's byte 28 holds table flags (structural index, memo, database), not a
    // link to a production index of ours.
    if (!FFieldDefs.VisualFoxPro()) CheckProductionIndex();
  }
  // Index files other than the production index are added (and opened here) by the index
  // list once indexes are supported; the list is empty until then.
  FOpened = true;
}

std::string TDbfFile::ShortFileReason(int32_t headerSize) {
  const int64_t size = GetCachedSize();
  if (size == 0) return STRING_REASON_EMPTY_FILE;
  return fmt::format(STRING_REASON_SHORT_FILE, size, headerSize);
}

std::string TDbfFile::UnknownVersionReason() {
  if (GetCachedSize() < header::kSize) return ShortFileReason(header::kSize);
  return fmt::format(STRING_REASON_UNKNOWN_VERSION, FHeader[header::kVersion]);
}

// The header must hold the main header of its level and lie inside the file.
void TDbfFile::CheckHeaderLengths() {
  const int32_t mainSize = FDbfVersion == kDbfVersionDBase7 ? header::kSizeDBase7 : header::kSize;
  if (GetCachedSize() < mainSize) InvalidFile(ShortFileReason(mainSize));
  if (FHeaderSize < mainSize || FHeaderSize > GetCachedSize())
    InvalidFile(fmt::format(STRING_REASON_HEADER_LENGTH, FHeaderSize, mainSize, GetCachedSize()));
}

// Opening only looks: a stale count is corrected in memory and reaches the file with the
// next header this process writes after changing a record (appends take the count from the
// records on disk under the header lock anyway).
void TDbfFile::CorrectRecordCount() {
  FStoredRecordCount = HeaderRecordCount();
  const int32_t count = GetRecordCount();
  FStaleCount = static_cast<uint32_t>(count) != FStoredRecordCount;
  if (FStaleCount)
    platform::PutLE32(FHeader.data() + header::kRecordCount, static_cast<uint32_t>(count));
}

void TDbfFile::RepairStaleCount() {
  if (!FStaleCount || FMode == pfReadOnly) return;
  FStaleCount = false;
  if (!LockPage(0, true)) throw platform::EDbfError(fmt::format(STRING_CANNOT_LOCK, FFileName));
  TPageLock headerLock(*this, 0);
  if (FNeedLocks) ReadHeader();
  const int32_t count = GetRecordCount();
  if (static_cast<uint32_t>(count) == HeaderRecordCount()) return;
  platform::PutLE32(FHeader.data() + header::kRecordCount, static_cast<uint32_t>(count));
  WriteHeaderLocked();
}

void TDbfFile::DetermineCodePage() {
  if (FDbfVersion == kDbfVersionDBase7)
    FFileCodePage = CodePageFromLanguageName(FHeader.data() + header::kLanguageName,
                                             header::kLanguageNameLength);
  else
    FFileCodePage = CodePageOfLangId(FHeader[header::kLanguageId]);
  FUseCodePage = FCodePageOverride != 0 ? FCodePageOverride
                 : FFileCodePage != 0   ? FFileCodePage
                                        : DbfGlobals().DefaultOpenCodePage();
}

void TDbfFile::UpdateMemoFlag() {
  if (HasBlob() && !FSkipMemoFile && FOnMemoMissing && !platform::File::Exists(MemoFileName())) {
    bool openWithout = false;
    FOnMemoMissing(openWithout);
    FSkipMemoFile = openWithout;
  }
  if (HasBlob() && !FSkipMemoFile) {
    CreateMemoFile(false, 0);
    FMemoFile->Open();
  }
  // The changed flag reaches the file only with the next header write. Visual FoxPro's
  // version bytes carry no memo flag.
  if (FFieldDefs.VisualFoxPro()) return;
  if (HasBlob())
    FHeader[header::kVersion] |= header::kMemoFlag;
  else
    FHeader[header::kVersion] &= static_cast<uint8_t>(~header::kMemoFlag);
}

void TDbfFile::CreateMemoFile(bool autoCreate, int32_t blockSize) {
  if (FDbfVersion == kDbfVersionFoxPro)
    FMemoFile = std::make_unique<TFoxProMemoFile>(MemoFileName());
  else
    FMemoFile = std::make_unique<TDbaseMemoFile>(MemoFileName());
  FMemoFile->SetMode(FMode);
  FMemoFile->SetAutoCreate(autoCreate);
  FMemoFile->SetRequestedBlockSize(blockSize);
  FMemoFile->SetDbfVersion(FDbfVersion);
}

void TDbfFile::CheckProductionIndex() {
  if (FHeader[header::kMdxFlag] == 0) return;
  if (platform::File::Exists(ProductionIndexName())) return OpenProductionIndex();
  bool deleteLink = true;
  if (FOnIndexMissing) FOnIndexMissing(deleteLink);
  if (deleteLink)
    FHeader[header::kMdxFlag] = 0;
  else
    FForceClose = true;
}

void TDbfFile::Close() {
  if (!FOpened) return;
  if (FStream && FMode != pfReadOnly) {
    RepairAbandonedAreas();
    RepairAreasSinceFirstAppend();
  }
  FSkippedRecNos.clear();
  FFirstSharedAppend = 0;
  FRecordsWritten = false;
  FCountsPadding = false;
  for (auto& index : FIndexFiles) index->CloseFile();
  FIndexFiles.clear();
  FIndexLockOrder.clear();
  FIndexNames.clear();
  if (FMemoFile) FMemoFile->Close();
  FMemoFile.reset();
  CloseFile();
  FPrevBuffer.reset();
  FOpened = false;
}

void TDbfFile::ReadFieldDefs() {
  FFieldDefs.Clear();
  FHasLockField = false;
  FAutoIncPresent = false;
  const bool dBase7 = FDbfVersion == kDbfVersionDBase7;
  const int32_t first = dBase7 ? header::kSizeDBase7 : header::kSize;
  const int32_t size = dBase7 ? descriptor7::kSize : descriptor::kSize;
  const int32_t headerLength =
      FHeaderSize >= header::kSize
          ? std::min<int32_t>(platform::GetLE16(FHeader.data() + header::kHeaderLength),
                              FHeaderSize)
          : 0;
  // Descriptors are read only where they lie wholly inside the header.
  const int32_t slots = headerLength > first ? (headerLength - first) / size : 0;
  if (slots < 1) throw platform::EDbfError(fmt::sprintf(STRING_INVALID_FIELD_COUNT, 0));

  // The descriptors before the terminator (or all slots when there is none).
  std::vector<const uint8_t*> descriptors;
  int32_t position = first;
  for (int32_t i = 0;; ++i) {
    descriptors.push_back(FHeader.data() + first + i * size);
    position = first + (i + 1) * size;
    // The terminator may also follow the last descriptor that fits (a properties block
    // shorter than a descriptor comes after it).
    if (position < headerLength &&
        FHeader[static_cast<size_t>(position)] == kDescriptorTerminator) {
      ++position;
      break;
    }
    if (i + 1 >= slots) break;
  }
  if (descriptors.size() > static_cast<size_t>(kMaxFieldCount))
    throw platform::EDbfError(
        fmt::sprintf(STRING_INVALID_FIELD_COUNT, static_cast<int>(descriptors.size())));
  const bool plainCharLengths = CharLengthsArePlain(descriptors);
  FNullFlagsOffset = FNullFlagsSize = 0;
  int32_t offset = 1;
  for (size_t i = 0; i < descriptors.size(); ++i) {
    const uint8_t* descriptor = descriptors[i];
    if (FDbfVersion == kDbfVersionFoxPro && descriptor[descriptor::kType] == kNullFlagsType) {
      // Visual FoxPro's hidden field of null and length bits: no field of the table.
      FNullFlagsOffset = offset;
      FNullFlagsSize = DescriptorLength(descriptor, false);
      offset += FNullFlagsSize;
      continue;
    }
    offset += AddFieldDef(descriptor, FFieldDefs.Count(), offset, plainCharLengths);
  }
  CheckRecordLayout(offset);
  AssignNullFlagBits();
  if (dBase7) ReadFieldProperties(position, headerLength);
}

// Bits of _NullFlags, from bit 0 of its first byte on, in field order as Visual FoxPro gives
// them: a V or Q field takes a length bit (set when the value is shorter than the field), a
// nullable field a null bit, and a field that is both takes its length bit first and its null
// bit next. Bits the field cannot hold are not used: such fields are never null and always full.
void TDbfFile::AssignNullFlagBits() {
  int32_t bit = 0;
  const int32_t bits = 8 * FNullFlagsSize;
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    TDbfFieldDef& def = FFieldDefs.Items(i);
    const TFieldStorage storage = def.Storage();
    const bool varLength = storage == TFieldStorage::VarText || storage == TFieldStorage::VarBytes;
    def.FNullFlagsOffset = FNullFlagsOffset;
    def.FVarLengthBit = varLength && bit < bits ? bit++ : -1;
    def.FNullBit = def.FNullable && bit < bits ? bit++ : -1;
  }
}

// The length a descriptor gives its field: for C the length byte plus 256 x the decimal byte,
// unless `plainCharLength`.
int32_t TDbfFile::DescriptorLength(const uint8_t* descriptor, bool plainCharLength) const {
  const bool dBase7 = FDbfVersion == kDbfVersionDBase7;
  const char type = static_cast<char>(descriptor[dBase7 ? descriptor7::kType : descriptor::kType]);
  const int32_t length = descriptor[dBase7 ? descriptor7::kLength : descriptor::kLength];
  const int32_t decimals = descriptor[dBase7 ? descriptor7::kDecimals : descriptor::kDecimals];
  return (type == 'C' || type == 'c') && !plainCharLength ? length + 256 * decimals : length;
}

// Some writers (Excel among them) put a decimal count on C fields. When combining it into the
// length would carry the fields past the record, while the plain lengths fill the record
// exactly, the plain lengths are meant.
bool TDbfFile::CharLengthsArePlain(const std::vector<const uint8_t*>& descriptors) const {
  int64_t combined = 1, plain = 1;
  for (const uint8_t* descriptor : descriptors) {
    combined += DescriptorLength(descriptor, false);
    plain += DescriptorLength(descriptor, true);
  }
  return combined > FRecordSize && plain == FRecordSize;
}

int32_t TDbfFile::AddFieldDef(const uint8_t* descriptor, int32_t index, int32_t offset,
                              bool plainCharLength) {
  const bool dBase7 = FDbfVersion == kDbfVersionDBase7;
  const char type = static_cast<char>(descriptor[dBase7 ? descriptor7::kType : descriptor::kType]);
  const int32_t decimals = descriptor[dBase7 ? descriptor7::kDecimals : descriptor::kDecimals];
  const bool text = type == 'C' || type == 'c';
  const int32_t stored = DescriptorLength(descriptor, plainCharLength);

  TDbfFieldDef& def = FFieldDefs.Add();
  def.FieldName = NameOf(descriptor, dBase7 ? descriptor7::kNameLength : descriptor::kNameLength);
  UpperCaseAscii(def.FieldName);
  def.FOffset = offset;
  def.FStoredSize = stored;
  def.SetSize(stored);
  def.SetPrecision(text ? 0 : decimals);
  if (dBase7) def.FAutoIncValue = platform::GetLE32(descriptor + descriptor7::kNextAutoInc);
  def.SetNativeFieldType(type);
  def.FNullable = FFieldDefs.VisualFoxPro() &&
                  (descriptor[descriptor::kFlags] & descriptor::kFlagNullable) != 0;
  if (def.FieldName.empty()) InvalidFile(fmt::format(STRING_REASON_FIELD_WITHOUT_NAME, index + 1));

  NoteSpecialField(def, index, stored);
  return stored;
}

void TDbfFile::NoteSpecialField(TDbfFieldDef& def, int32_t index, int32_t storedLength) {
  if (FDbfVersion == kDbfVersionDBase7 && def.NativeFieldType() == '+') {
    FAutoIncPresent = true;
    def.FAutoIncOffset =
        header::kSizeDBase7 + index * descriptor7::kSize + descriptor7::kNextAutoInc;
  }
  if (def.FieldName == kLockFieldName && storedLength >= kLockFieldInfoSize) {
    def.FIsLockField = true;
    FHasLockField = true;
    FLockField = def.FOffset;
    FLockFieldLen = storedLength;
    FLockUserLen = std::min<int32_t>(storedLength - kLockFieldInfoSize,
                                     static_cast<int32_t>(DbfGlobals().ComputerName().size()));
  }
}

// Every field, as stored and as decoded, must lie inside the record.
void TDbfFile::CheckRecordLayout(int32_t fieldsEnd) const {
  const auto beyond = [&](int32_t end) {
    InvalidFile(fmt::format(STRING_REASON_FIELDS_BEYOND_RECORD, end, FRecordSize));
  };
  if (fieldsEnd > FRecordSize) beyond(fieldsEnd);
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    const TDbfFieldDef& def = FFieldDefs.Items(i);
    if (def.FOffset + def.Size() > FRecordSize) beyond(def.FOffset + def.Size());
  }
}

void TDbfFile::ReadFieldProperties(int32_t position, int32_t headerLength) {
  if (position + properties::kHeaderSize >= headerLength) return;
  const uint8_t* block = FHeader.data() + position;
  const int32_t count = platform::GetLE16(block + properties::kCount);
  const int32_t firstOffset = platform::GetLE16(block + properties::kFirst);
  for (int32_t i = 0; i < count; ++i) {
    const int64_t at = int64_t(position) + firstOffset + int64_t(i) * properties::kDescriptorSize;
    if (at + properties::kDescriptorSize > headerLength) break;
    const uint8_t* property = FHeader.data() + at;
    const int32_t fieldNo = platform::GetLE16(property + properties::kFieldNo);
    if (fieldNo == 0 || fieldNo > FFieldDefs.Count()) continue;
    TDbfFieldDef& def = FFieldDefs.Items(fieldNo - 1);
    def.AllocValueBuffers();
    const uint8_t kind = property[properties::kKind];
    if (kind == properties::kRequired) {
      def.Required = true;
      continue;
    }
    uint8_t* buffer = kind == properties::kMinimum   ? def.MinBuf()
                      : kind == properties::kMaximum ? def.MaxBuf()
                      : kind == properties::kDefault ? def.DefaultBuf()
                                                     : nullptr;
    if (!buffer) continue;
    // A value longer than its field is cut to the field; one outside the header is ignored.
    const int64_t valueAt =
        int64_t(position) + platform::GetLE16(property + properties::kValueOffset);
    const int32_t length = std::min<int32_t>(platform::GetLE16(property + properties::kValueLength),
                                             def.ValueBufSize());
    if (valueAt + length > headerLength) continue;
    std::memcpy(buffer, FHeader.data() + valueAt, static_cast<size_t>(length));
    (kind == properties::kMinimum   ? def.FHasMin
     : kind == properties::kMaximum ? def.FHasMax
                                    : def.FHasDefault) = true;
  }
}

bool TDbfFile::HasBlob() const {
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i)
    if (FFieldDefs.Items(i).IsBlob()) return true;
  return false;
}

std::string TDbfFile::GetMemoExt() const {
  return FDbfVersion == kDbfVersionFoxPro ? ".fpt" : ".dbt";
}

std::string TDbfFile::ProductionIndexName() const {
  return CompanionFileName(FFileName, ".mdx");
}

std::string TDbfFile::MemoFileName() const {
  return CompanionFileName(FFileName, GetMemoExt().c_str());
}

uint8_t TDbfFile::GetLanguageId() const {
  return FHeaderSize > header::kLanguageId ? FHeader[header::kLanguageId] : 0;
}

std::string TDbfFile::GetLanguageStr() const {
  if (FDbfVersion != kDbfVersionDBase7 ||
      FHeaderSize < header::kLanguageName + header::kLanguageNameLength)
    return std::string();
  return std::string(reinterpret_cast<const char*>(FHeader.data() + header::kLanguageName),
                     header::kLanguageNameLength);
}

uint32_t TDbfFile::FileRecordCount() {
  uint8_t stored[4];
  return ReadChunk(stored, 4, header::kRecordCount) == 4 ? platform::GetLE32(stored) : 0;
}

uint32_t TDbfFile::HeaderRecordCount() {
  return FHeaderSize >= header::kRecordCount + 4
             ? platform::GetLE32(FHeader.data() + header::kRecordCount)
             : 0;
}

TDbfFieldDef* TDbfFile::GetFieldInfo(std::string_view name) {
  std::string upper(name);
  UpperCaseAscii(upper);
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i)
    if (FFieldDefs.Items(i).FieldName == upper) return &FFieldDefs.Items(i);
  return nullptr;
}

bool TDbfFile::GetFieldDataFromDef(const TDbfFieldDef& def, TFieldType kind, void* dest,
                                   const uint8_t* record) const {
  return DecodeField(def, kind, dest, record);
}

bool TDbfFile::ReadMemo(const TDbfFieldDef& def, const uint8_t* record, std::string& memo) {
  memo.clear();
  if (def.Storage() == TFieldStorage::VarBytes) {
    if (IsNullFlagged(def, record)) return false;
    memo = VarFieldBytes(def, record);
    return !memo.empty();
  }
  int32_t block = 0;
  if (!FMemoFile || !DecodeField(def, ftInteger, &block, record)) return false;
  FMemoFile->LoadMemo(block, memo);
  return !memo.empty();
}

bool TDbfFile::GetFieldData(int32_t fieldIndex, TFieldType kind, void* dest,
                            const uint8_t* record) const {
  return DecodeField(FFieldDefs.Items(fieldIndex), kind, dest, record);
}

void TDbfFile::WriteHeader() {
  if (FHeaderSize == 0 || FMode == pfReadOnly) return;
  // Appenders of other processes write their records under the header lock; the end mark
  // must not land on a record one of them has just written.
  if (!LockPage(0, true)) throw platform::EDbfError(fmt::format(STRING_CANNOT_LOCK, FFileName));
  TPageLock headerLock(*this, 0);
  if (FNeedLocks) {
    // This buffer's count may be stale; the file's and the records on disk are not.
    const uint32_t fileCount = FileRecordCount();
    const auto whole = static_cast<uint32_t>(GetRecordCount());
    platform::PutLE32(FHeader.data() + header::kRecordCount,
                      std::max({fileCount, whole, HeaderRecordCount()}));
  }
  WriteHeaderLocked();
}

void TDbfFile::WriteHeaderLocked() {
  if (FNeedLocks) RefreshAutoIncCounters();
  StampHeader();
  WriteEndMark();
}

// Other processes advance the counters in the file; a header written from this buffer must
// not turn them back.
void TDbfFile::RefreshAutoIncCounters() {
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    const TDbfFieldDef& def = FFieldDefs.Items(i);
    if (def.NativeFieldType() != '+' || def.FAutoIncOffset + 4 > FHeaderSize) continue;
    ReadChunk(FHeader.data() + def.FAutoIncOffset, 4, def.FAutoIncOffset);
  }
}

void TDbfFile::StampHeader() {
  const platform::TSystemTime now = platform::LocalTime();
  FHeader[header::kUpdateYear] = static_cast<uint8_t>((now.Year - 1900) & 0xFF);
  FHeader[header::kUpdateMonth] = static_cast<uint8_t>(now.Month);
  FHeader[header::kUpdateDay] = static_cast<uint8_t>(now.Day);
  TPagedFile::WriteHeader();
}

void TDbfFile::WriteEndMark() {
  const uint8_t endOfFile = kEndOfFile;
  // The caller holds the header lock and has seen the file's size under it.
  WriteChunk(&endOfFile, 1, CalcPageOffset(TrackedRecordCount() + 1));
}

int32_t TDbfFile::WholePages(int32_t count) {
  if (!FCountsPadding || FRecordSize <= 0 || count == FKnownLastRecord) return count;
  const int64_t lowest = CalcPageOffset(count + 1) - kMaxPaddingBytes;
  while (count > 0 && CalcPageOffset(count) >= lowest && IsPaddingArea(CalcPageOffset(count)))
    --count;
  return EndAtEndMark(count);
}

// Programs that leave bytes after the end-of-file mark would otherwise give records of junk.
// Only areas above the header's count are looked at: below it a record area that starts with
// the mark is a number a concurrent appender took and has not written yet, and its header
// already counts the records after it. The areas are read in runs, one byte each counting.
int32_t TDbfFile::EndAtEndMark(int32_t count) {
  uint32_t stored = HeaderRecordCount();
  if (count <= 0 || static_cast<uint32_t>(count) <= stored) return count;
  if (FNeedLocks) {
    // Other processes' appends move the file's count; this buffer's may be stale.
    stored = std::max(stored, FileRecordCount());
    if (static_cast<uint32_t>(count) <= stored) return count;
  }
  const int32_t perRun = std::max<int32_t>(1, static_cast<int32_t>(kMaxPaddingBytes / FRecordSize));
  std::vector<uint8_t> run;
  for (int64_t first = int64_t(stored) + 1; first <= count; first += perRun) {
    const int32_t areas = static_cast<int32_t>(std::min<int64_t>(perRun, count - first + 1));
    run.resize(static_cast<size_t>(areas - 1) * static_cast<size_t>(FRecordSize) + 1);
    const int32_t got = ReadChunk(run.data(), static_cast<int32_t>(run.size()),
                                  CalcPageOffset(static_cast<int32_t>(first)));
    for (int32_t i = 0; i < areas && int64_t(i) * FRecordSize < got; ++i)
      if (run[static_cast<size_t>(i) * static_cast<size_t>(FRecordSize)] == kEndOfFile)
        return static_cast<int32_t>(first) + i - 1;
  }
  return count;
}

void TDbfFile::WriteRecord(int32_t recNo, const void* buffer) {
  FRecordsWritten = true;
  TPagedFile::WriteRecord(recNo, buffer);
}

bool TDbfFile::IsPaddingArea(int64_t offset) {
  uint8_t bytes[512];
  for (int32_t done = 0; done < FRecordSize;) {
    const int32_t wanted = std::min<int32_t>(FRecordSize - done, sizeof bytes);
    if (ReadChunk(bytes, wanted, offset + done) != wanted) return false;
    for (int32_t i = 0; i < wanted; ++i)
      if (bytes[i] != 0 && bytes[i] != kEndOfFile) return false;
    done += wanted;
  }
  return true;
}

void TDbfFile::SetRecordSize(int32_t size) {
  if (size != FRecordSize || !FPrevBuffer) {
    FPrevBuffer.reset();
    if (size > 0) FPrevBuffer = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
  }
  TPagedFile::SetRecordSize(size);
}

void TDbfFile::TryExclusive() {
  TPagedFile::TryExclusive();
  if (IsSharedAccess()) return;
  for (auto& index : FIndexFiles) index->TryExclusive();
  if (FMemoFile) FMemoFile->TryExclusive();
}

void TDbfFile::EndExclusive() {
  for (auto& index : FIndexFiles) index->EndExclusive();
  if (FMemoFile) FMemoFile->EndExclusive();
  TPagedFile::EndExclusive();
}

}  // namespace dbf
