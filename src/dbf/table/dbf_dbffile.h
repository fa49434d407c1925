// The table file: a paged file whose header describes the table (level, counts, lengths,
// language) and whose pages are the records (record n is page n, 1-based). Opening recognises
// the level, corrects the header's record count from the file's size, settles the code page,
// turns the field descriptors into field definitions and opens the memo file; fields are
// decoded in place from record bytes the caller reads and encoded into a caller's record
// buffer. Appends, edits and creation live in dbf_dbfwrite.cpp: appends and edits hold a
// record-number lock (never waited for) and, inside it, the header lock (waited for). Owns its
// field definitions, memo file and index files. A damaged header gives EDbfError, never a read
// outside the header or a record. A table opened pfReadOnly is never written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/base/dbf_pgfile.h"
#include "dbf/memo/dbf_memo.h"
#include "dbf/table/dbf_fields.h"
#include "dbf/table/dbf_idxbase.h"

namespace dbf {

// The version code (2 dBASE III, 3 dBASE IV, 5 FoxPro, 6 dBASE 7) of a header's version
// byte and language-driver byte (a language byte makes version byte 0x03 dBASE IV, but not
// dBASE III's memo mark 0x83); 0 when the version byte names no known level.
uint8_t DbfVersionFromHeader(uint8_t versionByte, uint8_t languageId);
// Version bytes 0x30-0x32: a Visual FoxPro table (level FoxPro).
bool IsVisualFoxProVersion(uint8_t versionByte);
// The table level users see for a version code: 3, 4, 25 or 7; 0 for an unknown code.
int TableLevelOfVersion(uint8_t dbfVersion);
// The version code of a table level (3, 4, 25, 7); 0 for any other level.
uint8_t VersionOfTableLevel(int tableLevel);

// What the header of a new table names (CreateTable): its language byte (at every level), the
// dBASE 7 driver name, and the code page they stand for, in which the table's text is written.
struct TNewTableLanguage {
  uint8_t LangId = 0;
  std::string Name;      // dBASE 7 only
  int32_t CodePage = 0;  // 0: the header names none (the default open code page then applies)
};
// For a table of version code `dbfVersion` whose text is to be in `codePage` (0: the default
// create code page), the byte LangIdForNewTable chooses for it in the default create locale
// and, for dBASE 7, a driver name of that code page; CodePage 0 when no byte (or, for dBASE 7,
// no name) names it.
TNewTableLanguage NewTableLanguage(uint8_t dbfVersion, int32_t codePage);

// Asked when the header announces a production index whose .mdx file is missing. Leaving
// `deleteLink` true drops the link; setting it false abandons the open (ForceClose()).
using TDbfIndexMissingEvent = std::function<void(bool& deleteLink)>;
// Asked when the table has memo fields and its memo file is missing. Setting `openWithout`
// opens the table without it (memo fields read as empty, as SetSkipMemoFile(true)); leaving it
// false lets the open fail with the memo file's "file not found".
using TDbfMemoMissingEvent = std::function<void(bool& openWithout)>;
// Asked by index files whose locale is unusable (`error`); `solution` chooses what to do.
using TDbfLocaleErrorEvent = std::function<void(uint8_t& error, uint8_t& solution)>;
// A sentence about a file that is read otherwise than its header says (an index whose
// language driver differs from the table's, say); the file is still read.
using TDbfWarningEvent = std::function<void(const std::string& text)>;

// A lock field starts with 8 bytes of change counter, time and date; the computer name
// follows. Shorter "_DBASELOCK" fields are ordinary fields.
constexpr int32_t kLockFieldInfoSize = 8;
constexpr int32_t kMaxFieldCount = 4095;

class TDbfFile : public TPagedFile {
 public:
  explicit TDbfFile(const std::string& fileName);
  ~TDbfFile() override;

  // Opens and reads the table. Set the mode, auto-create, the events and the float-fields
  // setting first. Throws EDbfError "Invalid DBF file." for a header it cannot use, or the
  // field-count error; a header or record length of 0 sets ForceClose() instead, and the
  // file must then not be used.
  void Open();
  void Close();
  // Rebuilds the field definitions from the descriptors in the header buffer.
  void ReadFieldDefs();

  bool HasBlob() const;
  // ".fpt" for FoxPro tables, ".dbt" otherwise.
  std::string GetMemoExt() const;
  uint8_t GetLanguageId() const;
  // dBASE 7: the 32 name bytes of the header, zero bytes included; empty for other levels.
  std::string GetLanguageStr() const;
  // The first definition whose name equals `name` upper-cased; nullptr when none.
  TDbfFieldDef* GetFieldInfo(std::string_view name);

  // Decodes one field of `record` (a whole record of GetRecordSize() bytes, or nullptr) as
  // `kind` into `dest`; false means no value. See DecodeField for what `dest` receives.
  bool GetFieldDataFromDef(const TDbfFieldDef& def, TFieldType kind, void* dest,
                           const uint8_t* record) const;
  // The same for the definition at a 0-based index below FieldDefs().Count().
  bool GetFieldData(int32_t fieldIndex, TFieldType kind, void* dest, const uint8_t* record) const;

  // Stamps today's date into the header, marks it modified (written at once in shared
  // access) and puts the end-of-file byte after the last whole record, under the header lock
  // in shared access. In shared access the record count is taken afresh from the file under
  // that lock and never lowered: other processes' appends stay counted. Nothing in pfReadOnly.
  void WriteHeader() override;
  // Also reallocates the record-image buffer (PrevBuffer) when the size changes.
  void SetRecordSize(int32_t size) override;
  // The memo and index files follow the table into exclusive access and back.
  void TryExclusive() override;
  void EndExclusive() override;

  // Write side (dbf_dbfwrite.cpp). `record` is always a whole record of GetRecordSize() bytes.

  // Encodes a value of `kind` into field `fieldIndex` (0-based) of `record`; a null `source`
  // clears the field. `source` points at: ftString a zero-terminated text in the table's code
  // page; ftSmallint, ftBoolean int16_t; ftInteger, ftAutoInc, ftDate (day number) int32_t;
  // ftLargeint int64_t; ftFloat, ftCurrency, ftDateTime (timestamp milliseconds) double.
  // Memo fields take their block number as ftInteger. Throws EDbfError naming the field when
  // a number or date does not fit the field, or when types I and + are given a number below
  // -2147483647 (the stored form of -2147483648 means null); nothing is then written.
  void SetFieldData(int32_t fieldIndex, TFieldType kind, const void* source, uint8_t* record);
  // The bytes of `text`, given in `fromCodePage`, in the table's code page (or in
  // `toCodePage` when it is not 0: a table read as another code page), for field `def`.
  // Throws EDbfError naming the field and the character when the code page lacks one: text
  // is never stored with substitutes.
  std::string ToFieldText(const TDbfFieldDef& def, int32_t fromCodePage, std::string_view text,
                          int32_t toCodePage = 0) const;
  // Throws EDbfError naming the field when the memo file cannot store `memo` as it is (a
  // dBASE III memo holding its own end mark, see TMemoFile::UnstorableAt).
  void CheckMemoValue(const TDbfFieldDef& def, std::string_view memo) const;
  // Stores the memo of field `def` as TMemoFile::StoreMemo does, refusing it first as
  // CheckMemoValue does.
  void StoreMemo(const TDbfFieldDef& def, int32_t& blockNo, int32_t oldSize, std::string_view memo);
  // An empty, active record: blanks, binary fields zero (null), dBASE 7 defaults in place.
  void InitRecord(uint8_t* record);
  // Gives every type + field of `record` its next number and advances the stored counters.
  void ApplyAutoIncToBuffer(uint8_t* record);
  // Appends `record` under the first free record number and returns that number. Key
  // violations are checked first, under every index file's upkeep lock, before a number is
  // taken: a refused append leaves nothing. Then the record, the header's count (the whole
  // records the file holds) and the end-of-file byte are written, and only then its keys. On a
  // write failure (the record, the end-of-file byte, the header, an index page, or a memo
  // write left unreported) everything is rolled back and EDbfWriteError is raised. Record
  // numbers skipped because another process held them are checked again after each append
  // and at close; one whose writer died is made a deleted blank record.
  int32_t Insert(uint8_t* record);
  // Locks record `recNo` for editing (EDbfError "Record locked." when another opener has it),
  // reads it into `record` and keeps a copy in PrevBuffer(). A lock field is filled and
  // written at once.
  void LockRecord(int32_t recNo, uint8_t* record);
  // Writes the edited record, then moves its index keys (its deletion flag included), and
  // releases the lock. A refusal (a key violation, an index that cannot be kept) comes before
  // any write. A failed write raises EDbfWriteError "Error while writing occurred. (Disk
  // full?)" (the index message when an index failed), clears the write-error flag, and puts
  // the record's bytes as they were at LockRecord and every key back; a refusal puts the
  // record's bytes back too (the lock field). The lock is kept: the edit stays, and a later
  // UnlockRecord may succeed (or UnlockPage gives it up).
  void UnlockRecord(int32_t recNo, const uint8_t* record);
  // Before record `recNo`'s deletion flag changes to the one `record` holds: refuses taking a
  // record back whose primary key another live record holds. The keys move at UnlockRecord.
  void RecordDeleted(int32_t recNo, const uint8_t* record);
  // Change counter, local time and date, and the computer name into the lock field.
  void UpdateLockField(uint8_t* record);
  // Writes a new table's header and descriptors from `fieldDefs` (whose names are
  // upper-cased and which may be changed by FCopyDateTimeAsString), then creates the memo
  // file with `memoBlockSize` when a field needs one. Call right after Open in a create mode,
  // with the version code set.
  void CreateTable(TDbfFieldDefs& fieldDefs, int32_t memoBlockSize);

  // Opens the table without its memo file (set before Open): memo fields then read as empty
  // and cannot be written. For reading tables whose memo file was not shipped with them.
  void SetSkipMemoFile(bool skip) { FSkipMemoFile = skip; }
  // True when the table's memo fields have no memo file behind them (skipped or missing).
  bool MemosUnavailable() const { return HasBlob() && !FMemoFile; }
  // Visual FoxPro: record offset and length of the hidden _NullFlags field; 0 when none.
  int32_t NullFlagsOffset() const { return FNullFlagsOffset; }
  int32_t NullFlagsSize() const { return FNullFlagsSize; }
  // The open memo file; nullptr when the table has no memo fields.
  TMemoFile* MemoFile() { return FMemoFile.get(); }
  // Replaces `memo` with the memo a memo field of `record` refers to; false (and `memo`
  // empty) when the field has none or the table has no memo file.
  bool ReadMemo(const TDbfFieldDef& def, const uint8_t* record, std::string& memo);
  // True when the last ReadMemo found a damaged memo and cut it at the end of the memo file.
  bool LastMemoCut() const { return FMemoFile && FMemoFile->LastLoadCut(); }
  // The memo file's read-ahead for walks in file order (TMemoFile::SetReadAhead); nothing
  // when the table has no memo file.
  void SetMemoReadAhead(bool on) {
    if (FMemoFile) FMemoFile->SetReadAhead(on);
  }
  void DropMemoReadAhead() {
    if (FMemoFile) FMemoFile->DropReadAhead();
  }
  // Stores `bytes` as the value of memo field `fieldIndex` of `record`: into the memo file
  // (an empty value clears the field), or, for a Visual FoxPro Q field, into the record.
  // Throws EDbfError when the table has no memo file open or the bytes do not fit.
  void WriteMemo(int32_t fieldIndex, std::string_view bytes, uint8_t* record);

  TDbfFieldDefs& FieldDefs() { return FFieldDefs; }
  const TDbfFieldDefs& FieldDefs() const { return FFieldDefs; }
  uint8_t DbfVersion() const { return FDbfVersion; }
  // For a table about to be created; Open sets it from the header.
  void SetDbfVersion(uint8_t version);
  // For a table about to be created: the code page its text is written in, which its header
  // names (NewTableLanguage); 0 for the default. CreateTable refuses one no byte can name.
  void SetNewTableCodePage(int32_t codePage) { FNewTableCodePage = codePage; }
  void SetUseFloatFields(bool flag) { FFieldDefs.SetUseFloatFields(flag); }
  bool IsVisualFoxPro() const { return FFieldDefs.VisualFoxPro(); }
  // The code page to read and write text in, whatever the header names (0: the header's, or
  // the default when it names none). For tables whose language byte is missing or wrong; the
  // stored byte is left as it is. Set before Open.
  void SetCodePageOverride(int32_t codePage) { FCodePageOverride = codePage; }
  // Code page the header names (0: none), and the one in use.
  int32_t FileCodePage() const { return FFileCodePage; }
  int32_t UseCodePage() const { return FUseCodePage; }
  bool IsOpened() const { return FOpened; }
  bool ForceClose() const { return FForceClose; }
  bool HasLockField() const { return FHasLockField; }
  int32_t LockField() const { return FLockField; }
  int32_t LockFieldLen() const { return FLockFieldLen; }
  int32_t LockUserLen() const { return FLockUserLen; }
  bool AutoIncPresent() const { return FAutoIncPresent; }
  // GetRecordSize() bytes; nullptr while the record size is 0.
  uint8_t* PrevBuffer() { return FPrevBuffer.get(); }
  // Record count stored in the header (the file's size decides GetRecordCount(); trailing
  // record areas of only zero and end-of-file bytes are padding, not records, and an area
  // beyond the header's count that starts with the end-of-file byte ends the table).
  uint32_t HeaderRecordCount();
  // The count the header held when the table was opened. Opening corrects the count in memory
  // only: when this differs from GetRecordCount() the file's header is stale, and stays so
  // until this process writes a record.
  uint32_t StoredRecordCount() const { return FStoredRecordCount; }
  // True once this object has written a record (appended, edited, deleted, a lock field) or
  // created the table. A table only looked at is never written: its header is rewritten at
  // close only after this.
  bool RecordsWritten() const { return FRecordsWritten; }
  void WriteRecord(int32_t recNo, const void* buffer) override;
  // The production index of this table: its name with the extension .mdx.
  std::string ProductionIndexName() const;
  // The memo file this table's memo fields would live in (table name, GetMemoExt()).
  std::string MemoFileName() const;

  // The index list (dbf_idxlist.cpp). The index files whose keys follow every append, edit
  // and deletion, the production index first.
  const std::vector<std::unique_ptr<TIndexFileBase>>& IndexFiles() const { return FIndexFiles; }
  // Opens the index `indexName` (a tag of the production index, or a file of its own when the
  // name has an extension), creating it with `expression` and `options` (TIndexOptions) when
  // `create` is set or it does not exist (an index file of its own that exists is opened as it
  // is, in the table's access), and fills a new tag from the records. A new
  // production index sets the header's production-index byte. Needs exclusive access to
  // create. Unlike the silent original, a failure is undone and then passed on.
  void OpenIndex(const std::string& indexName, const std::string& expression, uint8_t options,
                 bool create);
  // The index file registered under `indexName` (case ignored); nullptr when none.
  TIndexFileBase* FindIndex(const std::string& indexName);

  TDbfLocaleErrorEvent FOnLocaleError;
  TDbfWarningEvent FOnIndexWarning;
  TDbfIndexMissingEvent FOnIndexMissing;
  TDbfMemoMissingEvent FOnMemoMissing;
  // Creation option: date-time fields are created as 22-character text.
  bool FCopyDateTimeAsString = false;

 protected:
  int32_t WholePages(int32_t count) override;
  // Called by Insert once it holds record number `recNo` and before it writes anything; lets
  // a test hold an appender at that point.
  virtual void AppendNumberLocked(int32_t /*recNo*/) {}

  // The memo file when the table has memo fields. The index files, production index first;
  // the index list fills them.
  std::unique_ptr<TMemoFile> FMemoFile;
  std::vector<std::unique_ptr<TIndexFileBase>> FIndexFiles;
  // FIndexFiles in the order a record change takes their upkeep locks (LockOrderKey), made
  // again by OrderIndexLocks whenever the list changes.
  std::vector<TIndexFileBase*> FIndexLockOrder;
  std::vector<std::string> FIndexNames;

 private:
  // The memo file object of this table's level, named like the table, not yet opened.
  void CreateMemoFile(bool autoCreate, int32_t blockSize);
  // Marks a lock field or autoincrement field the definition at `index` is.
  void NoteSpecialField(TDbfFieldDef& def, int32_t index, int32_t storedLength);
  // The date stamp and the header write, without the end-of-file byte.
  void StampHeader();
  void RefreshAutoIncCounters();
  // Date stamp, header and end-of-file byte; the caller holds the header lock.
  void WriteHeaderLocked();
  // The end-of-file byte after the last whole record.
  void WriteEndMark();
  // Append steps: see Insert.
  int32_t LockFreeRecordNo();
  // True when the file holds the area of `recNo` whole and it is a record (IsRecordArea) that
  // does not start with the end-of-file byte.
  bool RecordWritten(int32_t recNo);
  // Writes the record, count and end mark, then `insertKeys`, under the header lock; false
  // when the keys failed (the record is taken back then).
  bool AppendUnderHeaderLock(int32_t recNo, uint8_t* record,
                             const std::function<bool()>& insertKeys);
  // Puts the record's bytes as LockRecord read them back after a refused or failed change.
  void RestoreLockedRecord(int32_t recNo);
  // Takes back a record write that failed or whose end-of-file byte or header failed: cuts
  // what the append added to the file and restores the header's count.
  void UndoAppendedRecord(int32_t recNo, uint32_t countBefore, int64_t sizeBefore);
  // Makes the skipped record numbers whose writers let go without writing deleted blank
  // records; numbers still held stay for a later try.
  void RepairAbandonedAreas();
  // At close, after appends in shared access: every record area from the first number this
  // process appended under that is no record is repaired when nobody holds it (its writer
  // may have died unseen by the appender that skipped it).
  void RepairAreasSinceFirstAppend();
  // True when the record area at `offset` holds only zero and end-of-file bytes.
  bool IsPaddingArea(int64_t offset);
  // The record count the file's header holds now (this buffer's may be stale in shared
  // access); 0 when it cannot be read.
  uint32_t FileRecordCount();
  // `count` cut before the first area above the header's count that starts with the
  // end-of-file byte: what follows the mark is not records.
  int32_t EndAtEndMark(int32_t count);
  [[noreturn]] void RollBackAppend(bool indexFailed);
  // Refuses layouts the header cannot describe: no fields, too many, lengths over 16 bits.
  void CheckNewLayout(const TDbfFieldDefs& fieldDefs) const;
  void BuildDescriptor(const TDbfFieldDef& def, uint8_t* bytes) const;
  void SetBinaryField(const TDbfFieldDef& def, TFieldType kind, const void* source, uint8_t* field);
  void SetFoxBinaryField(const TDbfFieldDef& def, TFieldType kind, const void* source,
                         uint8_t* field);
  void CheckFits(const TDbfFieldDef& def, bool fits, const std::string& valueText) const;

  void CheckHeaderLengths();
  // Why a header whose version byte names no level is refused: an empty or short file, or the
  // byte itself.
  std::string UnknownVersionReason();
  // An empty file, or one shorter than the `headerSize` bytes of its level's main header.
  std::string ShortFileReason(int32_t headerSize);
  void CorrectRecordCount();
  // Before this process's first change of a table whose header count was stale at open: the
  // count is set from the records on disk under the header lock and written, as it would be
  // in exclusive access (in shared access a later header write never lowers the count).
  void RepairStaleCount();
  void DetermineCodePage();
  void UpdateMemoFlag();
  void CheckProductionIndex();
  void AssignNullFlagBits();
  int32_t DescriptorLength(const uint8_t* descriptor, bool plainCharLength) const;
  bool CharLengthsArePlain(const std::vector<const uint8_t*>& descriptors) const;
  // Opens the existing production index with the table (dbf_idxlist.cpp).
  void OpenProductionIndex();
  void OrderIndexLocks();
  // Adds the definition of the descriptor at `descriptor`; returns its stored length.
  int32_t AddFieldDef(const uint8_t* descriptor, int32_t index, int32_t offset,
                      bool plainCharLength);
  void CheckRecordLayout(int32_t fieldsEnd) const;
  // dBASE 7: Required and the default, minimum and maximum values, from the block at
  // header offset `position`.
  void ReadFieldProperties(int32_t position, int32_t headerLength);

  TDbfFieldDefs FFieldDefs;
  uint8_t FDbfVersion = 0;
  std::unique_ptr<uint8_t[]> FPrevBuffer;
  // An appended record and the end mark after it, stored together; kept between appends.
  std::vector<uint8_t> FAppendChunk;
  int32_t FLockField = 0;
  int32_t FLockFieldLen = 0;
  int32_t FLockUserLen = 0;
  int32_t FFileCodePage = 0;
  int32_t FUseCodePage = 0;
  // Visual FoxPro: record offset and length of the hidden _NullFlags field (0: none).
  int32_t FNullFlagsOffset = 0;
  int32_t FNullFlagsSize = 0;
  bool FSkipMemoFile = false;
  int32_t FCodePageOverride = 0;
  int32_t FNewTableCodePage = 0;
  bool FForceClose = false;
  bool FHasLockField = false;
  bool FAutoIncPresent = false;
  bool FOpened = false;
  bool FRecordsWritten = false;
  uint32_t FStoredRecordCount = 0;
  bool FStaleCount = false;
  // Set once the header's lengths are known: record areas can then be told from padding.
  bool FCountsPadding = false;
  // A record number this process has just written a record under: when the count ends there,
  // its last area is known to be no padding.
  int32_t FKnownLastRecord = 0;
  std::vector<int32_t> FSkippedRecNos;
  // The lowest record number this process appended under in shared access; 0 for none.
  int32_t FFirstSharedAppend = 0;
};

}  // namespace dbf
