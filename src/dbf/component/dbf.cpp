/*
 * Implements TDbf, a dataset over a DBF table file, its indexes and its memos. Opening builds a
 * TDbfFile with the dataset's options and handlers, then derives field definitions, code-page
 * translation, indexes, the compiled filter and a read-ahead cache, in that order. Each record
 * buffer holds a 4-byte bookmark and a flag byte before the record at kRecordOffset, followed by
 * the calculated fields. Fetching moves FCursor and reads through FReadAhead, with JudgeRecord
 * applying the filter. Editing locks the record in BeginRecordEdit, and posting commits the
 * per-field blob streams in FBlobStreams before the record itself is written.
 */
#include "dbf/component/dbf.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "dataset/db_str.h"
#include "dbf/base/dbf_common.h"
#include "dbf/base/dbf_str.h"
#include "dbf/table/dbf_decode.h"
#include "dbf/table/dbf_layout.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/settings.h"

namespace dbf {
namespace {

// Bytes of blob content an OnTranslate handler sees at a time.
constexpr size_t kTranslateChunk = 512;
// Memo files of new tables.
constexpr int32_t kNewMemoBlockSize = 512;

// Reads a 4-byte integer in host byte order from any address. Copying with memcpy avoids the
// alignment that a pointer cast would need.
int32_t ReadInt32(const uint8_t* bytes) {
  int32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

// Returns the folder of the running program, read through the Linux /proc/self/exe link, or the
// current directory if that link cannot be read. The result always ends in a slash, so
// "/opt/app/prog" gives "/opt/app/". If both lookups fail, the empty result becomes "/".
std::string ApplicationFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  std::string folder =
      error ? std::filesystem::current_path(error).string() : program.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Bookmarks are 4-byte record bookmarks, matching the buffer accessors below. The master link
// calls FollowMaster when the master moves, and lifts the key range when the master closes.
TDbf::TDbf() : FMasterLink(std::make_unique<TDbfMasterLink>(*this)) {
  SetBookmarkSize(4);
  DbfGlobals();
  SetFilePath("");
  FMasterLink->OnMasterRecord = [this] { FollowMaster(); };
  FMasterLink->OnMasterInactive = [this] { LiftKeyRange(); };
}

TDbf::~TDbf() {
  // A destructor has no one to tell of a failed header write; the file is closed either way.
  try {
    Close();
  } catch (const platform::Exception&) {
  }
  ReleaseBlobStreams();
  // Unhooks the master link from its data source before the link is destroyed with this object.
  FMasterLink->SetDataSource(nullptr);
}

// ---- properties ----

void TDbf::SetTableName(const std::string& name) {
  // A name with a path goes through SetFilePath, which requires an inactive dataset: "data/t.dbf"
  // sets the path "data/" and the name "t.dbf". A bare name leaves the path as it was.
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) SetFilePath(name.substr(0, slash + 1));
  FTableName = slash == std::string::npos ? name : name.substr(slash + 1);
  FieldDefs().SetOutOfDate();
}

void TDbf::SetFilePath(const std::string& path) {
  CheckInactive();
  // Adds a trailing slash to a non-empty path, so "data" becomes "data/". The full path is
  // completed against the program's folder.
  FFilePath = path.empty() || path.back() == '/' ? path : path + '/';
  FFilePathFull = GetCompletePath(ApplicationFolder(), FFilePath);
}

void TDbf::SetTableLevel(int32_t level) {
  // Levels that have no version byte are ignored without an error. An unchanged level returns
  // before the inactive check, so setting it while open is allowed.
  if (VersionOfTableLevel(level) == 0 || level == FTableLevel) return;
  CheckInactive();
  FTableLevel = level;
}

void TDbf::SetShowDeleted(bool value) {
  if (value == FShowDeleted) return;
  FShowDeleted = value;
  // The set of visible records changes, so the shown buffers are fetched again.
  ResyncAfterChange();
}

std::string TDbf::Version() const {
  // Built from fixed numbers, and {:02} pads the minor part, giving "6.29".
  return fmt::format("{}.{:02}", 6, 29);
}

bool TDbf::ModificationAllowed() {
  // Editing needs all three: no read-only flag, a translation mode other than tmReadOnly, and no
  // code-page override that differs from the file's own.
  return !FReadOnly && FTranslationMode != tmReadOnly && !ReadsForeignCodePage();
}

bool TDbf::ReadsForeignCodePage() const {
  // Without an open file, or with no override (0), nothing counts as foreign.
  return FDbfFile && FCodePageOverride != 0 && FCodePageOverride != FDbfFile->FileCodePage();
}

TExprResultKind TDbf::FilterResultKind() const {
  return FParser ? FParser->ResultType() : rkUnknown;
}

// ---- opening and closing ----

std::unique_ptr<TDbfFile> TDbf::NewTableFile(TPagedFileMode mode, bool autoCreate) const {
  // Only configures the file object: the caller opens it. The dataset's handlers are copied in, so
  // handlers set after this call do not reach this file.
  auto file = std::make_unique<TDbfFile>(TableFileName());
  file->SetMode(mode);
  file->SetAutoCreate(autoCreate);
  file->SetUseFloatFields(FUseFloatFields);
  file->SetCodePageOverride(FCodePageOverride);
  file->SetSkipMemoFile(FSkipMemoFile);
  file->FOnLocaleError = OnLocaleError;
  file->FOnIndexWarning = OnIndexWarning;
  file->FOnIndexMissing = OnIndexMissing;
  file->FOnMemoMissing = OnMemoMissing;
  return file;
}

// A missing file is created first in auto-create and temporary modes, unless BeforeAutoCreate
// clears doCreate, which aborts. The access mode picks read-only over exclusive over shared. Any
// failure in the steps below drops the cursor, index, read-ahead, parser and file before
// rethrowing, so the dataset never stays half open.
void TDbf::OpenTableFiles() {
  FDbfFile.reset();
  if ((FOpenMode == omAutoCreate || FOpenMode == omTemporary) &&
      !platform::File::Exists(TableFileName())) {
    bool doCreate = true;
    if (BeforeAutoCreate) BeforeAutoCreate(*this, doCreate);
    if (!doCreate) throw platform::EAbort();
    CreateTableFile();
  }
  const TPagedFileMode mode = FReadOnly    ? pfReadOnly
                              : FExclusive ? pfExclusiveOpen
                                           : pfReadWriteOpen;
  try {
    FDbfFile = NewTableFile(mode, false);
    FDbfFile->Open();
    // A declined open: the file is released without a header write.
    if (FDbfFile->ForceClose()) throw platform::EAbort();
    // The level follows the file's version byte, replacing any level set before opening.
    FTableLevel = TableLevelOfVersion(FDbfFile->DbfVersion());
    FieldDefs().SetOutOfDate();
    FieldDefs().Update();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    FitFieldsToTable();
    ChooseTranslationMode();
    OpenDefinedIndexes();
    CompileFilterAtOpen();
    FReadAhead = std::make_unique<TRecordReadAhead>(*FDbfFile);
    // The cursor is used on the next line, so SelectIndex must leave FCursor set.
    SelectIndex(1);
    FCursor->MoveBeforeFirst();
    // One empty slot per table field, indexed by FieldNo - 1. OpenBlobStream fills a slot the
    // first time its field is opened.
    FBlobStreams.assign(static_cast<size_t>(FDbfFile->FieldDefs().Count()), nullptr);
  } catch (...) {
    FCursor.reset();
    FIndexFile = nullptr;
    FReadAhead.reset();
    FParser.reset();
    FDbfFile.reset();
    throw;
  }
}

// Chooses the first match: ANSI page means no translation, OEM page means tmOem, an installed page
// means tmOther. Otherwise OnLanguageWarning decides, and the default is tmReadOnly, which blocks
// edits through ModificationAllowed. In tmOther and tmReadOnly the table's own page is kept; for
// example, with OEM 850, a table in 850 is tmOem.
void TDbf::ChooseTranslationMode() {
  const int32_t codePage = FDbfFile->UseCodePage();
  const platform::TPlatformSettings& settings = platform::Settings();
  if (codePage == settings.AnsiCodePage) {
    FTranslationMode = tmNoneNeeded;
  } else if (codePage == settings.OemCodePage) {
    FTranslationMode = tmOem;
  } else if (DbfGlobals().CodePageInstalled(codePage)) {
    FTranslationMode = tmOther;
  } else {
    TDbfLanguageAction action = lwReadOnly;
    if (OnLanguageWarning) OnLanguageWarning(*this, action);
    FTranslationMode = action == lwTreatAsOem    ? tmOem
                       : action == lwTreatAsAnsi ? tmNoneNeeded
                                                 : tmReadOnly;
  }
  // A table treated as OEM translates with the OEM code page, whatever its header names.
  FAnsiCodePage = settings.AnsiCodePage;
  FTableCodePage = FTranslationMode == tmOem          ? settings.OemCodePage
                   : FTranslationMode == tmNoneNeeded ? settings.AnsiCodePage
                                                      : codePage;
}

// The parser keeps its own settings (raw text, case ignored); a text that does not compile
// is dropped without a message.
void TDbf::CompileFilterAtOpen() {
  // With no filter text there is nothing to compile.
  if (Filter().empty()) return;
  auto parser = std::make_unique<TDbfParser>(FDbfFile.get());
  parser->SetForFilter(true);
  try {
    parser->Compile(Filter());
    FParser = std::move(parser);
  } catch (const platform::Exception&) {
    // The base class's setter clears the text without entering this class's SetFilterText, which
    // would try to compile again.
    db::TDataSet::SetFilterText("");
  }
}

// Blob streams are released before the fields they refer to are unbound.
void TDbf::CloseTableFiles() {
  ReleaseBlobStreams();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FParser.reset();
  FEditRecordNumber = -1;
  // FDbfFile is emptied before the header write, so a failed write still leaves the dataset
  // closed, and the local pointer closes the file as it unwinds.
  std::unique_ptr<TDbfFile> file = std::move(FDbfFile);
  FCursor.reset();
  FIndexFile = nullptr;
  FReadAhead.reset();
  // A table only looked at is not written: no date, count or end mark changes its file. After
  // a change the table file re-reads the header under its lock before it writes it, so that
  // other processes' record counts survive.
  if (file && file->IsOpened() && !FReadOnly && file->RecordsWritten()) file->WriteHeader();
}

// Uses the open file if there is one, otherwise a temporary read-only open that closes when this
// function returns.
void TDbf::ReadFieldDefinitions() {
  std::unique_ptr<TDbfFile> temporary;
  TDbfFile* file = FDbfFile.get();
  if (!file || !file->IsOpened()) {
    temporary = NewTableFile(pfReadOnly, false);
    temporary->Open();
    file = temporary.get();
  }
  db::TFieldDefs& defs = FieldDefs();
  defs.Clear();
  for (int32_t i = 0; i < file->FieldDefs().Count(); ++i) {
    TDbfFieldDef& def = file->FieldDefs().Items(i);
    std::string name = def.FieldName;
    // Repeated names get a number from 2 up, tried against the names added so far: "NAME", "NAME"
    // becomes "NAME", "NAME2".
    for (int32_t n = 2; defs.IndexOf(name) >= 0; ++n) name = def.FieldName + std::to_string(n);
    // The new name is written back into the file's definition, so both sides name the field alike.
    def.FieldName = name;
    const TFieldType kind = def.FieldType();
    const bool sized = kind == ftString || kind == ftBCD || kind == ftBytes;
    // Only string, BCD and bytes definitions carry a size; other types pass 0.
    db::TFieldDef& added = defs.Add(name, kind, sized ? def.Size() : 0, false);
    added.Precision = def.Precision();
    // The table numbers autoincrement fields; a type the engine does not know is never written.
    if (kind == ftAutoInc || kind == ftBytes) added.Attributes |= db::faReadonly;
    if (def.FIsLockField) added.Attributes |= db::faHiddenCol;
  }
  // The production index's tags, as the file just opened has them.
  TIndexFile* production = nullptr;
  // The last MDX whose name matches the production index name wins, and none gives nullptr. The
  // pointer may belong to the temporary file, so it is used only within this call.
  for (const auto& index : file->IndexFiles()) {
    auto* candidate = dynamic_cast<TIndexFile*>(index.get());
    if (candidate && candidate->IsMdx() && candidate->GetFileName() == file->ProductionIndexName())
      production = candidate;
  }
  FIndexDefs.RefreshFrom(production);
}

// With no field definitions, they are built from the non-calculated fields. Each is turned into a
// file definition for the chosen level's version byte, and a positive size and precision override
// those from CopyFromFieldSpec.
void TDbf::CreateTableFile() {
  CheckInactive();
  db::TFieldDefs& defs = FieldDefs();
  if (defs.Count() == 0)
    for (int32_t i = 0; i < FieldCount(); ++i)
      if (!Fields(i).Calculated())
        defs.Add(Fields(i).FieldName(), Fields(i).DataType(), Fields(i).Size(),
                 Fields(i).Required());
  TDbfFieldDefs fileDefs;
  const uint8_t version = VersionOfTableLevel(FTableLevel);
  fileDefs.SetDbfVersion(version);
  fileDefs.SetUseFloatFields(FUseFloatFields);
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const db::TFieldDef& def = defs.Items(i);
    TDbfFieldDef& fileDef = fileDefs.Add();
    fileDef.CopyFromFieldSpec(def.Name, def.DataType, def.Size, def.Precision, def.Required, i);
    if (def.Size > 0) {
      fileDef.SetSize(def.Size);
      fileDef.SetPrecision(def.Precision);
    }
  }
  std::unique_ptr<TDbfFile> file = NewTableFile(pfExclusiveCreate, true);
  file->SetDbfVersion(version);
  try {
    file->Open();
    file->CreateTable(fileDefs, kNewMemoBlockSize);
  } catch (...) {
    // The file object is destroyed before the delete, so the file is no longer held open when it
    // is removed.
    file.reset();
    platform::File::Delete(TableFileName());
    throw;
  }
}

// ---- buffers and fetching ----

uint8_t* TDbf::AllocateRecordBuffer() {
  // The buffer holds the header area up to kRecordOffset, the record, the calculated fields, then
  // kSlack bytes. The () zero-fills it.
  const size_t size = static_cast<size_t>(kRecordOffset + RecordSize() + CalcFieldsSize() + kSlack);
  return new uint8_t[size]();
}

void TDbf::ReadBufferBookmark(const uint8_t* buffer, void* dest) {
  // The bookmark is the 4 bytes at kBookmarkOffset, as SetBookmarkSize(4) declared.
  std::memcpy(dest, buffer + kBookmarkOffset, 4);
}

void TDbf::WriteBufferBookmark(uint8_t* buffer, const void* source) {
  std::memcpy(buffer + kBookmarkOffset, source, 4);
}

db::TBookmarkFlag TDbf::ReadBufferBookmarkFlag(const uint8_t* buffer) {
  // The flag is a single byte at kFlagOffset.
  return static_cast<db::TBookmarkFlag>(buffer[kFlagOffset]);
}

void TDbf::WriteBufferBookmarkFlag(uint8_t* buffer, db::TBookmarkFlag flag) {
  buffer[kFlagOffset] = flag;
}

// The loop of FetchRecord for the records the held run has: the cursor's step, the count and
// the read are all the run's answers there, so they are taken from it directly. False when it
// reaches a record the run lacks, the cursor on the last record it looked at.
inline bool TDbf::NextHeldRecord(uint8_t* record) {
  const auto recordSize = static_cast<size_t>(RecordSize());
  // Read afresh each time: a filter handler may have changed the order.
  while (TDbfCursor* cursor = PhysicalCursor()) {
    // The record just past the cursor. The read-ahead gives null once it no longer holds that
    // record, which ends the fast path.
    const int32_t recNo = cursor->CurrentRecordNumber() + 1;
    const uint8_t* held = FReadAhead->HeldRecord(recNo);
    if (held == nullptr) break;
    cursor->SeekRecordNumber(recNo);
    std::memcpy(record, held, recordSize);
    // A record is taken only if its area holds an acceptable record and, when filtered, the filter
    // accepts it. Otherwise the loop steps on.
    if (Acceptable(ClassifyRecordArea(record, static_cast<int32_t>(recordSize))) &&
        (!Filtered() || JudgeRecord(record)))
      return true;
  }
  return false;
}

// The calculated area is zeroed before GetCalcFields, so values left by another record never show.
inline db::TGetResult TDbf::Fetched(uint8_t* buffer, int32_t bookmark) {
  TDbf::ClearCalculatedArea(buffer);
  std::memcpy(buffer + kBookmarkOffset, &bookmark, 4);
  buffer[kFlagOffset] = db::bfCurrent;
  GetCalcFields(buffer);
  return db::grOK;
}

// The held-record path is tried only for gmNext and when PhysicalCursor gives a cursor. When no
// record reaches the start, the fetch is EOF without moving. If NextHeldRecord stops early,
// SeekRecord goes on from where the cursor stopped.
db::TGetResult TDbf::FetchRecord(uint8_t* buffer, db::TGetMode direction) {
  if (!FCursor) return db::grEOF;
  TDbfCursor* physical = direction == db::gmNext ? PhysicalCursor() : nullptr;
  const int32_t start =
      physical != nullptr ? physical->CurrentRecordNumber() : FCursor->CurrentRecordNumber();
  // A record asked for again is read afresh (resynchronising follows changes), but for the
  // one this process has just written.
  FReadAhead->BeforeFetch(direction == db::gmCurrent, start);
  if (physical != nullptr && FReadAhead->HeldRecord(start) != nullptr) {
    // The start is held, so the count check below would pass.
    if (NextHeldRecord(buffer + kRecordOffset)) return Fetched(buffer, FCursor->CurrentBookmark());
  } else if (FReadAhead->CountReaching(start) <= 0) {
    return db::grEOF;
  }
  return SeekRecord(buffer, direction);
}

// Steps the cursor and reads until a record is acceptable, or the move fails. For gmCurrent
// nothing moves, so an unacceptable current record gives grError instead of looping. Every failure
// writes the bookmark -1 into the buffer.
db::TGetResult TDbf::SeekRecord(uint8_t* buffer, db::TGetMode direction) {
  uint8_t* record = buffer + kRecordOffset;
  const int32_t recordSize = RecordSize();
  db::TGetResult result;
  bool acceptable;
  do {
    acceptable = false;
    result = db::grOK;
    if (direction == db::gmNext)
      result = FCursor->MoveNext() ? db::grOK : db::grEOF;
    else if (direction == db::gmPrior)
      result = FCursor->MovePrevious() ? db::grOK : db::grBOF;
    if (result == db::grOK) {
      const int32_t recNo = FCursor->CurrentRecordNumber();
      // A number below 1 or beyond the record count reachable there is an error, not a skipped
      // record.
      if (recNo < 1 || recNo > FReadAhead->CountReaching(recNo)) {
        result = db::grError;
      } else {
        // An area still being written, or abandoned by a writer that died, is no record.
        const TRecordArea area = FReadAhead->Read(recNo, record) == recordSize
                                     ? ClassifyRecordArea(record, recordSize)
                                     : TRecordArea::NoRecord;
        // A short read counts as NoRecord, so a partial record is skipped like a deleted one.
        acceptable = Acceptable(area);
      }
    }
    if (result == db::grOK && acceptable && Filtered()) acceptable = JudgeRecord(record);
    if (direction == db::gmCurrent && result == db::grOK && !acceptable) result = db::grError;
  } while (result == db::grOK && !acceptable);

  if (result != db::grOK) {
    const int32_t none = -1;
    std::memcpy(buffer + kBookmarkOffset, &none, 4);
    return result;
  }
  return Fetched(buffer, FCursor->CurrentBookmark());
}

// FFilterBuffer points field reads made during the filter at this record, under the temporary
// dsFilter state. The state is restored on both normal and exceptional exit. OnFilterRecord runs
// only if the compiled filter accepted, so it can reject but never re-admit.
bool TDbf::JudgeRecord(uint8_t* record) {
  bool accept = true;
  FFilterBuffer = record;
  const db::TDataSetState saved = SetTempState(db::dsFilter);
  try {
    if (!Filter().empty() && FParser) {
      FParser->SetRecNo(FCursor->CurrentRecordNumber());  // for RECNO() in the filter
      // The parser's result is read as a byte, and any nonzero value accepts.
      accept = *FParser->EvaluateRecord(record) != 0;
    }
    if (accept && OnFilterRecord) OnFilterRecord(*this, accept);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return accept;
}

void TDbf::MoveToStart() {
  if (!FCursor) return;
  // Held records belong to the walk being abandoned, so they are dropped before the jump.
  FReadAhead->Forget();
  FCursor->MoveBeforeFirst();
}

void TDbf::MoveToEnd() {
  if (!FCursor) return;
  FReadAhead->Forget();
  FCursor->MoveAfterLast();
}

void TDbf::MoveToBookmark(const void* bookmark) {
  // The bookmark is read as the 4-byte integer that the buffers store.
  if (FCursor) FCursor->SeekBookmark(ReadInt32(static_cast<const uint8_t*>(bookmark)));
}

void TDbf::MoveToBufferRecord(const uint8_t* buffer) {
  // An inserted buffer's bookmark names no stored record, so the cursor is not moved for it.
  if (FCursor && buffer[kFlagOffset] != db::bfInserted)
    FCursor->SeekBookmark(ReadInt32(buffer + kBookmarkOffset));
}

void TDbf::MoveToRecNo(int32_t recNo) {
  if (FCursor) FCursor->SeekPosition(recNo);
}

int32_t TDbf::CompareBookmarkValues(const void* first, const void* second) {
  // A null bookmark compares as greater: (null, b) gives 1, (a, null) gives -1, and two nulls give
  // 0.
  if (!first || !second) return first ? -1 : second ? 1 : 0;
  const int32_t a = ReadInt32(static_cast<const uint8_t*>(first));
  const int32_t b = ReadInt32(static_cast<const uint8_t*>(second));
  return a < b ? -1 : a > b ? 1 : 0;
}

const uint8_t* TDbf::CurrentRecord() {
  int32_t recNo = 0;
  return CurrentRecord(recNo);
}

int32_t TDbf::PhysicalRecNo() {
  int32_t recNo = 0;
  // The overload reports the physical record number through its out parameter.
  CurrentRecord(recNo);
  return recNo;
}

// Stored fields (FieldNo > 0) are decoded by the table file. Calculated fields are copied raw from
// the area after the record. With a null dest, a calculated field copies nothing and reports true.
bool TDbf::FetchFieldValue(const db::TField& field, void* dest) {
  const uint8_t* buffer = CurrentBuffer();
  if (!buffer) return false;
  if (field.FieldNo() > 0)
    return FDbfFile->GetFieldData(field.FieldNo() - 1, field.DataType(), dest,
                                  buffer + kRecordOffset);
  if (dest)
    std::memcpy(dest, buffer + kRecordOffset + RecordSize() + field.Offset(),
                static_cast<size_t>(field.DataSize()));
  return true;
}

const uint8_t* TDbf::StoredField(const db::TField& field, const TDbfFieldDef*& def) {
  const uint8_t* buffer = field.FieldNo() > 0 ? CurrentBuffer() : nullptr;
  if (!buffer) return nullptr;
  // def is set only when a pointer is returned. FOffset is the field's byte offset within the
  // record.
  def = &FDbfFile->FieldDefs().Items(field.FieldNo() - 1);
  return buffer + kRecordOffset + def->FOffset;
}

bool TDbf::FetchFloatText(const db::TField& field, char decimalSeparator, char* out,
                          size_t& length) {
  const TDbfFieldDef* def = nullptr;
  const uint8_t* stored = StoredField(field, def);
  // Only native N and F fields give their stored digits as text. The separator is applied while
  // the text is copied into out, and a length of 0 reports failure.
  if (!stored || (def->NativeFieldType() != 'N' && def->NativeFieldType() != 'F')) return false;
  const std::string_view digits(reinterpret_cast<const char*>(stored),
                                static_cast<size_t>(def->Size()));
  length = platform::DecimalTextToStrBuf(digits, decimalSeparator, out);
  return length != 0;
}

bool TDbf::FetchDateParts(const db::TField& field, platform::TDateTimeParts& parts) {
  const TDbfFieldDef* def = nullptr;
  const uint8_t* stored = StoredField(field, def);
  // Only native D fields of exactly 8 bytes are split into parts.
  return stored && def->NativeFieldType() == 'D' && def->Size() == 8 &&
         PlainDateParts(stored, parts);
}

// Numbers with decimals in their definition (N(12,2)) show that many digits: 1450,00.
void TDbf::FitFieldsToTable() {
  const TDbfFieldDefs& defs = FDbfFile->FieldDefs();
  const bool memosUnavailable = FDbfFile->MemosUnavailable();
  for (int32_t i = 0; i < FieldCount(); ++i) {
    db::TField& field = Fields(i);
    const int32_t fieldNo = field.FieldNo();
    // Fields without a stored column (calculated ones) are skipped.
    if (fieldNo < 1 || fieldNo > defs.Count()) continue;
    const TDbfFieldDef& def = defs.Items(fieldNo - 1);
    // Without memos to read, blob fields are made read-only so no edit can be lost.
    if (memosUnavailable && def.IsBlob()) field.SetReadOnly(true);
    if (field.DataType() != db::ftFloat) continue;
    if (auto* number = dynamic_cast<db::TFloatField*>(&field))
      number->SetDisplayDecimals(def.Precision());
  }
}

void TDbf::ClearCalculatedArea(uint8_t* buffer) {
  // Only the calculated area is zeroed. The record bytes stay.
  if (CalcFieldsSize() > 0)
    std::memset(buffer + kRecordOffset + RecordSize(), 0, static_cast<size_t>(CalcFieldsSize()));
}

int32_t TDbf::TableCodePage() const {
  // With no table open, both code pages are ANSI, so nothing is translated.
  return FDbfFile ? FTableCodePage : platform::Settings().AnsiCodePage;
}

int32_t TDbf::AnsiCodePage() const {
  return FDbfFile ? FAnsiCodePage : platform::Settings().AnsiCodePage;
}

bool TDbf::TranslatesText() {
  // Without a handler, text is translated only when the two code pages differ.
  if (!OnTranslate) return TableCodePage() != AnsiCodePage();
  // The handler that keeps texts as stored changes nothing.
  using THandler = int32_t (*)(TDbf&, const char*, char*, bool);
  const THandler* handler = OnTranslate.target<THandler>();
  // target gives null for a lambda or any callable that is not a plain function pointer, so only a
  // plain pointer to KeepTableCodePage counts as no translation.
  return handler == nullptr || *handler != &KeepTableCodePage;
}

bool TDbf::FetchTextBytes(const db::TField& field, std::string_view& bytes) {
  if (field.DataType() != db::ftString) return false;
  const TDbfFieldDef* def = nullptr;
  const uint8_t* stored = StoredField(field, def);
  // Only string fields kept as Text or VarText qualify. The view points into the current buffer,
  // so it is valid only while that buffer is unchanged.
  if (!stored ||
      (def->Storage() != TFieldStorage::Text && def->Storage() != TFieldStorage::VarText))
    return false;
  bytes = FieldText(*def, stored - def->FOffset);
  return true;
}

int32_t KeepTableCodePage(TDbf&, const char* src, char* dest, bool) {
  // Copies the text and its terminator. memmove allows src and dest to overlap, and the length is
  // returned without the terminator.
  const size_t length = std::strlen(src);
  if (src != dest) std::memmove(dest, src, length + 1);
  return static_cast<int32_t>(length);
}

int32_t TDbf::TranslateText(const char* src, char* dest, bool toOem) {
  if (!src || !dest) return 0;
  if (OnTranslate) {
    const int32_t result = OnTranslate(*this, src, dest, toOem);
    // A handler returning -1 leaves the length to be measured from dest.
    return result == -1 ? static_cast<int32_t>(std::strlen(dest)) : result;
  }
  const int32_t ansi = AnsiCodePage();
  const int32_t table = TableCodePage();
  if (table == ansi) {
    const size_t length = std::strlen(src);
    if (src != dest) std::memmove(dest, src, length + 1);
    return static_cast<int32_t>(length);
  }
  // toOem converts from ANSI to the table's page, otherwise the other way. dest must have room for
  // the converted text plus a terminator.
  const int32_t length = toOem ? TranslateString(ansi, table, src, -1, dest)
                               : TranslateString(table, ansi, src, -1, dest);
  dest[length] = 0;
  return length;
}

// Without a handler, writing goes through the field's ToFieldText conversion, and reading converts
// whole characters in pieces of at most kTranslateChunk bytes. Each piece buffer is sized for the
// worst growth, then cut to the converted length.
void TDbf::TranslateContent(const db::TField& field, std::string& content, bool toOem) {
  if (content.empty()) return;
  const int32_t ansi = AnsiCodePage();
  const int32_t table = TableCodePage();
  if (!OnTranslate) {
    if (table == ansi) return;
    if (toOem) {
      content = FDbfFile->ToFieldText(FDbfFile->FieldDefs().Items(field.FieldNo() - 1), ansi,
                                      content, table);
      return;
    }
    std::string translated, piece;
    for (size_t at = 0; at < content.size();) {
      const std::string_view rest(content.data() + at, content.size() - at);
      const size_t length = platform::CharacterPrefix(table, rest, kTranslateChunk);
      piece.resize(length * platform::kUtf8Growth + 4);
      piece.resize(
          platform::ConvertCodePage(table, ansi, rest.data(), length, piece.data(), piece.size()));
      translated += piece;
      at += length;
    }
    content.swap(translated);
    return;
  }
  // The handler sees zero-terminated pieces of at most kTranslateChunk bytes, cut between two
  // characters of the code page the content is in; zero bytes in the content pass unchanged.
  const int32_t from = toOem ? ansi : table;
  std::string translated, piece, out;
  for (size_t at = 0; at < content.size();) {
    if (content[at] == '\0') {
      translated.push_back('\0');
      ++at;
      continue;
    }
    std::string_view rest(content.data() + at, content.size() - at);
    rest = rest.substr(0, rest.find('\0'));
    const size_t length = platform::CharacterPrefix(from, rest, kTranslateChunk);
    piece.assign(rest.data(), length);
    piece.push_back('\0');
    out.assign(length * platform::kUtf8Growth + 4, '\0');
    const int32_t written = TranslateText(piece.data(), out.data(), toOem);
    // The handler's count is clamped to the buffer, so a negative or oversized count cannot append
    // bytes past what out holds.
    translated.append(out.data(), static_cast<size_t>(std::clamp<int32_t>(
                                      written, 0, static_cast<int32_t>(out.size()) - 1)));
    at += length;
  }
  content.swap(translated);
}

std::string TDbf::TranslateFieldText(const db::TField& field, std::string_view text, bool toOem) {
  // Only writing without a handler, to a stored field of an open table, takes this path.
  // Everything else goes to the base class.
  if (!toOem || OnTranslate || !FDbfFile || field.FieldNo() < 1)
    return db::TDataSet::TranslateFieldText(field, text, toOem);
  // The text ends at its first zero byte: "abc\0xy" is written as "abc".
  text = text.substr(0, std::min(text.size(), text.find('\0')));
  const int32_t ansi = AnsiCodePage();
  const int32_t table = TableCodePage();
  if (table == ansi) return std::string(text);
  return FDbfFile->ToFieldText(FDbfFile->FieldDefs().Items(field.FieldNo() - 1), ansi, text, table);
}

// ---- editing, the record side ----

void TDbf::BeginRecordEdit() {
  // The record number is kept for the lock, the unlock and CancelRecordEdit. Only clean blob
  // streams are dropped, so memos already written during this edit survive.
  FEditRecordNumber = FCursor->CurrentRecordNumber();
  ForgetBlobStreams(true);
  // The record is read afresh under its lock; the post puts what it writes into the walk's
  // read-ahead, and a cancel resynchronises from the file.
  try {
    FDbfFile->LockRecord(FEditRecordNumber, ActiveBuffer() + kRecordOffset);
  } catch (...) {
    // -1 marks no edit lock, so a later cancel does not unlock a page that was never locked.
    FEditRecordNumber = -1;
    throw;
  }
}

void TDbf::InitialiseRecordBuffer(uint8_t* buffer) {
  // The bookmark and flag area is zeroed. The file fills in the record as a blank one.
  std::memset(buffer, 0, kRecordOffset);
  FDbfFile->InitRecord(buffer + kRecordOffset);
}

void TDbf::StoreFieldValue(db::TField& field, const void* source) {
  const db::TDataSetState state = State();
  // Stored fields are encoded by the table file. Calculated ones are copied raw into the
  // calculated area, and a null source zeroes them.
  if (field.FieldNo() > 0) {
    FDbfFile->SetFieldData(field.FieldNo() - 1, field.DataType(), source,
                           ActiveBuffer() + kRecordOffset);
  } else {
    uint8_t* value = CalcBuffer() + kRecordOffset + RecordSize() + field.Offset();
    if (source)
      std::memcpy(value, source, static_cast<size_t>(field.DataSize()));
    else
      std::memset(value, 0, static_cast<size_t>(field.DataSize()));
  }
  // No change event is sent while computing fields, filtering or setting new values.
  if (state != db::dsCalcFields && state != db::dsFilter && state != db::dsNewValue)
    DataEvent(db::deFieldChange, &field);
}

// Memos first: the record then points at memos that are stored. A failure leaves the edit
// (and its record lock) as it was; memos already stored keep their new blocks in the buffer.
void TDbf::PostRecordBuffer() {
  // An edit commits its memos, then unlocks the record, which is where the record is written.
  // Wrote then keeps the read-ahead in step with that record.
  uint8_t* record = ActiveBuffer() + kRecordOffset;
  if (State() == db::dsEdit) {
    try {
      CommitBlobStreams(record);
      FDbfFile->UnlockRecord(FEditRecordNumber, record);
    } catch (...) {
      // After a failure the held records may no longer match the file, so they are dropped.
      FReadAhead->Forget();
      throw;
    }
    FReadAhead->Wrote(FEditRecordNumber, record);
    // In an index's order the record now stands where its new key puts it.
    if (FIndexFile != nullptr) FCursor->SeekRecordNumber(FEditRecordNumber);
    FEditRecordNumber = -1;
    return;
  }
  // An insert changes the record count, so the read-ahead is dropped first. The record number that
  // Insert returns becomes the cursor's.
  FReadAhead->Forget();
  CommitBlobStreams(record);
  // The new record becomes the cursor's, so that the resynchronisation shows it.
  FCursor->SeekRecordNumber(FDbfFile->Insert(record));
}

void TDbf::AppendFromBuffer(uint8_t* buffer) {
  FReadAhead->Forget();
  uint8_t* record = buffer + kRecordOffset;
  // Memos set among the values belong to this record.
  CommitBlobStreams(record);
  // The cursor moves to the appended record, as for an insert in PostRecordBuffer.
  FCursor->SeekRecordNumber(FDbfFile->Insert(record));
}

void TDbf::CancelRecordEdit() {
  // Dirty streams are dropped too, so memos written during the edit are discarded.
  ForgetBlobStreams(false);
  if (FEditRecordNumber < 0) return;
  FDbfFile->UnlockPage(FEditRecordNumber);
  FEditRecordNumber = -1;
}

void TDbf::RecallCurrentRecord() {
  CheckBrowseMode();
  const uint8_t* shown = CurrentRecord();
  // Only a shown record marked deleted is recalled. Anything else returns without editing.
  if (shown == nullptr || shown[0] != kRecordDeleted) return;
  Edit();
  uint8_t* record = ActiveBuffer() + kRecordOffset;
  // A space in the first byte marks the record as not deleted.
  record[0] = ' ';
  try {
    FDbfFile->RecordDeleted(FEditRecordNumber, record);
  } catch (...) {
    // Cancel ends the edit and releases the record lock taken by Edit.
    Cancel();
    throw;
  }
  Post();
}

void TDbf::DeleteCurrentRecord() {
  Edit();
  uint8_t* record = ActiveBuffer() + kRecordOffset;
  // The deleted mark is set in the locked buffer, and the file is told before Post writes the
  // record.
  record[0] = kRecordDeleted;
  FDbfFile->RecordDeleted(FEditRecordNumber, record);
  Post();
}

// ---- blob streams ----

std::unique_ptr<db::TStream> TDbf::OpenBlobStream(db::TField& field, db::TBlobStreamMode mode) {
  const int32_t fieldNo = field.FieldNo();
  // Calculated blob fields keep no content.
  if (fieldNo < 1 || fieldNo > static_cast<int32_t>(FBlobStreams.size()))
    return std::make_unique<db::TMemoryStream>();
  TDbfBlobStream*& slot = FBlobStreams[static_cast<size_t>(fieldNo - 1)];
  // One stream per field is made on first use and reused. Each caller gets its own handle from
  // NewHandle.
  if (!slot) slot = new TDbfBlobStream(*this, field);
  slot->SetMode(mode);
  LoadBlob(*slot, field, mode);
  return slot->NewHandle(mode);
}

void TDbf::LoadBlob(TDbfBlobStream& blob, db::TField& field, db::TBlobStreamMode mode) {
  const int32_t index = field.FieldNo() - 1;
  const TDbfFieldDef& def = FDbfFile->FieldDefs().Items(index);
  const uint8_t* buffer = CurrentBuffer();
  const uint8_t* record = buffer ? buffer + kRecordOffset : nullptr;
  const auto* blobField = dynamic_cast<const db::TBlobField*>(&field);
  const bool translate = blobField && blobField->Transliterate;
  auto load = [&](std::string& content) {
    // ReadSize is the stored byte count, taken before translation, and CommitBlob passes it to
    // StoreMemo as the old size.
    blob.SetReadSize(static_cast<int32_t>(content.size()));
    if (translate) TranslateContent(field, content, false);
    blob.SetPosition(0);
  };
  auto empty = [&] {
    blob.Clear();
    blob.SetReadSize(0);
  };
  // Visual FoxPro's Q fields hold their bytes in the record itself.
  if (def.Storage() == TFieldStorage::VarBytes) {
    // Bytes kept in the record are read only for a clean stream. Opening for write, or with no
    // current record, starts empty.
    if (mode == db::bmWrite || !record) {
      empty();
    } else if (!blob.Dirty()) {
      FDbfFile->ReadMemo(def, record, blob.Memory());
      load(blob.Memory());
    }
    return;
  }
  int32_t block = 0;
  // The memo's block number is read from the field as an integer. A block of 0, no record or no
  // memo file means there is no memo.
  const bool hasMemo = record && FDbfFile->GetFieldData(index, ftInteger, &block, record) &&
                       block > 0 && FDbfFile->MemoFile();
  if (!hasMemo) {
    // A memo written into a record that had none stays until it is stored or forgotten.
    if (mode == db::bmWrite || !blob.Dirty()) {
      empty();
      blob.SetMemoBlock(0);
    }
    return;
  }
  if (mode == db::bmWrite) {
    // Stored anew at the end of the memo file.
    empty();
  } else if (block != blob.MemoBlock()) {
    FDbfFile->MemoFile()->LoadMemo(block, blob.Memory());
    load(blob.Memory());
  }
  blob.SetMemoBlock(block);
}

void TDbf::CommitBlobStreams(uint8_t* record) {
  for (TDbfBlobStream* blob : FBlobStreams)
    if (blob) CommitBlob(*blob, record);
}

void TDbf::CommitBlob(TDbfBlobStream& blob, uint8_t* record) {
  // Streams not written to, or detached from their field, leave the record as it is.
  if (!blob.Dirty() || !blob.Field()) return;
  const db::TField& field = *blob.Field();
  const int32_t index = field.FieldNo() - 1;
  const TDbfFieldDef& def = FDbfFile->FieldDefs().Items(index);
  // Content past the end of the last write is dropped.
  blob.SetSize(blob.Position());
  // Translated as a copy: a store that fails leaves the content as it was for another try.
  std::string stored = blob.Memory();
  const auto* blobField = dynamic_cast<const db::TBlobField*>(&field);
  if (blobField && blobField->Transliterate) TranslateContent(field, stored, true);
  if (def.Storage() == TFieldStorage::VarBytes || !FDbfFile->MemoFile()) {
    // Bytes kept in the record, or no memo file to store into (WriteMemo says so).
    FDbfFile->WriteMemo(index, stored, record);
  } else {
    int32_t block = blob.MemoBlock();
    // StoreMemo receives the old block and old size and may choose another block. The resulting
    // block is written into the record field.
    FDbfFile->StoreMemo(def, block, blob.ReadSize(), stored);
    FDbfFile->SetFieldData(index, ftInteger, &block, record);
    blob.SetMemoBlock(block);
  }
  // The stream now matches what is stored, so the next commit skips it unless it is written again.
  blob.SetReadSize(static_cast<int32_t>(stored.size()));
  blob.SetDirty(false);
}

void TDbf::ForgetBlobStreams(bool cleanOnly) {
  // With cleanOnly, streams holding unsaved content are kept.
  for (TDbfBlobStream* blob : FBlobStreams)
    if (blob && (!cleanOnly || !blob->Dirty())) blob->Forget();
}

void TDbf::ReleaseBlobStreams() {
  // Each stream is detached from this dataset and released. The slots are emptied, then the list
  // is cleared until the next open sizes it again.
  for (TDbfBlobStream*& blob : FBlobStreams) {
    if (!blob) continue;
    blob->Detach();
    blob->Release();
    blob = nullptr;
  }
  FBlobStreams.clear();
}

void TDbf::BlobChanged(db::TField& field) {
  const db::TDataSetState state = State();
  // The same rule as StoreFieldValue: no change event while computing fields, filtering or setting
  // new values.
  if (state != db::dsCalcFields && state != db::dsFilter && state != db::dsNewValue)
    DataEvent(db::deFieldChange, &field);
}

// ---- filtering ----

void TDbf::SetFilterText(const std::string& text) {
  // Compiled only while a table is open; otherwise CompileFilterAtOpen compiles the stored text at
  // open. A compile error is thrown before the text is stored, so a bad text leaves the previous
  // filter in place.
  if (!text.empty() && FDbfFile) {
    auto parser = std::make_unique<TDbfParser>(FDbfFile.get());
    // A parser made at open keeps its untranslated text; a new one translates.
    parser->SetRawStringFields(FParser ? FParser->RawStringFields() : false);
    // Case sensitivity follows the dataset's foCaseInsensitive option.
    parser->SetCaseInsensitive((FilterOptions() & db::foCaseInsensitive) != 0);
    parser->SetForFilter(true);
    parser->Compile(text);
    FParser = std::move(parser);
  }
  db::TDataSet::SetFilterText(text);
}

}  // namespace dbf
