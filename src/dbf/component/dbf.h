// TDbf, the table component: one dBASE-family table presented as a dataset. It resolves the table's
// path, opens the table file (creating a missing one when asked), publishes its fields, picks the
// code-page translation, and feeds records to the dataset framework through a cursor: deleted
// records and record areas that are not records are skipped both ways unless ShowDeleted, records
// the filter refuses are skipped too. Record buffers are laid out so: 4-byte bookmark (physical
// record number), 1-byte flag, the record as stored, the calculated area, 3 bytes of slack. While
// open it owns the table file, the cursor, the read-ahead and the filter parser; closing writes the
// header (date, end mark; the record count as the table file settles it) only when a record
// was written since it opened: a table only looked at is left as it was. It sits
// on the dataset framework (src/dataset), so it is built as its own library after it. Editing
// holds the record lock from Edit until Post or Cancel; a post that fails keeps both the edit
// and the lock, so that it can be tried again. Memo and blob fields are read and written
// through one shared TDbfBlobStream per field (dbf_blob.h), stored into the memo file at post.
// Order and search (dbf_order.cpp): a tag of an open index file can be chosen as the order
// (IndexName), its walk restricted to a key range, searched by key, located by field values
// (dbf_locate.cpp) and restricted to a master table's current key (TDbfMasterLink).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dataset/db_dataset.h"
#include "dataset/db_datasource.h"
#include "dbf/component/dbf_blob.h"
#include "dbf/component/dbf_indexdefs.h"
#include "dbf/component/dbf_master.h"
#include "dbf/expr/dbf_parser.h"
#include "dbf/index/dbf_idxcur.h"
#include "dbf/table/dbf_constants.h"
#include "dbf/table/dbf_cursor.h"
#include "dbf/table/dbf_dbffile.h"

namespace dbf {

enum TDbfOpenMode : uint8_t { omNormal, omAutoCreate, omTemporary };
enum TDbfLanguageAction : uint8_t { lwReadOnly, lwTreatAsOem, lwTreatAsAnsi };

// FTranslationMode: how text is translated between the table and the ANSI code page.
enum TTranslationMode : uint8_t {
  tmReadOnly = 0,    // the table's code page is not installed: no edits
  tmNoneNeeded = 1,  // the table's code page is the ANSI code page
  tmOem = 2,         // the table's code page is the OEM code page
  tmOther = 3,       // another installed code page
};

class TDbf;
using TBeforeAutoCreateEvent = std::function<void(TDbf& dbf, bool& doCreate)>;
using TLanguageWarningEvent = std::function<void(TDbf& dbf, TDbfLanguageAction& action)>;
// Replaces the translation of a zero-terminated text; the result is the length of what was
// written into dest, or -1 for "its length as a zero-terminated text".
using TTranslateEvent = std::function<int32_t(TDbf& dbf, const char* src, char* dest, bool toOem)>;
// An OnTranslate handler that keeps texts in the table's own code page: for callers that
// convert from DbfFile()->UseCodePage() to UTF-8 themselves, since the locale's ANSI code page
// may lack characters the table holds.
int32_t KeepTableCodePage(TDbf& dbf, const char* src, char* dest, bool toOem);
using TDbfNotifyEvent = std::function<void(TDbf& dbf)>;
using TConvertFieldEvent = std::function<void(TDbf& dbf, db::TField& dest, db::TField& src)>;

// Options of FindByKeyValues.
enum TLocateOption : uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };
// A field value to locate: null, a number (also dates as their date-time), or a text.
using TKeyValue = std::variant<std::monostate, double, std::string>;

class TDbf : public db::TDataSet {
 public:
  TDbf();
  ~TDbf() override;

  // ---- published properties, with their defaults ----
  const std::string& TableName() const { return FTableName; }
  // Keeps the file-name part; a directory part goes to FilePath (which needs the dataset
  // closed). Takes effect at the next open.
  void SetTableName(const std::string& name);
  // The directory as assigned, with a trailing '/'; empty by default.
  const std::string& FilePath() const { return FFilePath; }
  // The absolute directory with a trailing '/': FilePath resolved against the folder of the
  // running program (not the current directory); that folder itself for an empty FilePath.
  const std::string& FilePathFull() const { return FFilePathFull; }
  // The table file's full name: FilePathFull and TableName.
  std::string TableFileName() const { return FFilePathFull + FTableName; }
  // Both need the dataset closed ("Cannot perform this operation on an open dataset").
  void SetFilePath(const std::string& path);
  void SetFilePathFull(const std::string& path) { SetFilePath(path); }
  // 3, 4, 7 or 25 (4 by default); other values are ignored; a change needs the dataset
  // closed. Used when a table is created; every open sets it from the table.
  int32_t TableLevel() const { return FTableLevel; }
  void SetTableLevel(int32_t level);
  TDbfOpenMode OpenMode() const { return FOpenMode; }
  void SetOpenMode(TDbfOpenMode mode) { FOpenMode = mode; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value) { FExclusive = value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  // Records marked deleted are shown too. Changing it while open re-reads the records.
  bool ShowDeleted() const { return FShowDeleted; }
  void SetShowDeleted(bool value);
  // Set before opening. The code page the table's text is in, whatever its header names (0:
  // the header's); the header's language byte is left as it is.
  int32_t CodePageOverride() const { return FCodePageOverride; }
  void SetCodePageOverride(int32_t codePage) { FCodePageOverride = codePage; }
  // True while open with an override other than the code page the header names: the text can
  // be read so, but not written, since nothing may be stored in a code page the header does
  // not name. The dataset cannot be modified then.
  bool ReadsForeignCodePage() const;
  // Set before opening: the memo file is not opened and memo fields read as empty.
  void SetSkipMemoFile(bool skip) { FSkipMemoFile = skip; }
  bool UseFloatFields() const { return FUseFloatFields; }
  void SetUseFloatFields(bool value) { FUseFloatFields = value; }
  // The order: a tag of the production index, or an index file's name (with its extension),
  // empty for physical order. Assigning it while open keeps the current physical record
  // current; a name no open index holds raises "Index \"%s\" does not exist." and leaves
  // physical order with an empty name. While closed the name is kept for the next open.
  const std::string& IndexName() const { return FIndexName; }
  void SetIndexName(const std::string& name);
  // The key expression of the selected index's definition; assigning selects the definition
  // whose key expression it is (case and blanks aside), or physical order when none is.
  std::string IndexFieldNames() const;
  void SetIndexFieldNames(const std::string& names);
  // The index definitions: the production index's tags (refreshed at every open) and what a
  // caller adds, which the open opens (an .ndx file by its name).
  TDbfIndexDefs& IndexDefs() { return FIndexDefs; }
  TDbfIndexDefs& Indexes() { return FIndexDefs; }
  // Master/detail: with a master data source and MasterFields (an expression over the
  // master's table), the detail's selected index is restricted to the master's key.
  // "Circular datalinks are not allowed" when the source leads back to this component.
  db::TDataSource* MasterSource() const { return FMasterLink->DataSource(); }
  void SetMasterSource(db::TDataSource* source);
  const std::string& MasterFields() const { return FMasterLink->MasterFields(); }
  void SetMasterFields(const std::string& fields) { FMasterLink->SetMasterFields(fields); }
  // Always "6.29".
  std::string Version() const;

  // ---- published events ----
  TBeforeAutoCreateEvent BeforeAutoCreate;
  TLanguageWarningEvent OnLanguageWarning;
  TDbfLocaleErrorEvent OnLocaleError;
  // Hears how an index file that differs from what its header says is read instead.
  TDbfWarningEvent OnIndexWarning;
  TDbfIndexMissingEvent OnIndexMissing;
  // Asked when the memo file is missing (see TDbfMemoMissingEvent); the memo fields of a table
  // opened without it cannot be changed.
  TDbfMemoMissingEvent OnMemoMissing;
  TTranslateEvent OnTranslate;
  // Stored only; nothing raises them.
  TDbfNotifyEvent OnCompareRecord;
  TConvertFieldEvent OnCopyDateTimeAsString;

  // Creates the table file from the field definitions (from the persistent fields when there
  // are none); needs the dataset closed. A failure deletes the half-made file.
  void CreateTableFile();

  // ---- what callers beyond the framework read ----
  // The open table file; nullptr while closed.
  TDbfFile* DbfFile() const { return FDbfFile.get(); }
  uint8_t TranslationMode() const { return FTranslationMode; }
  // The record part (as stored) of the buffer fields read now; nullptr when there is none.
  const uint8_t* CurrentRecord();
  // The physical record number of the active record; 0 when there is none.
  int32_t PhysicalRecNo();
  // Both at once: CurrentRecord(), and PhysicalRecNo() into `recNo`.
  const uint8_t* CurrentRecord(int32_t& recNo) {
    const uint8_t* buffer = Active() ? CurrentBuffer() : nullptr;
    int32_t bookmark = 0;
    if (buffer != nullptr) std::memcpy(&bookmark, buffer + kBookmarkOffset, 4);
    recNo = std::max(0, bookmark);
    return buffer ? buffer + kRecordOffset : nullptr;
  }
  // Whether texts read from the table are translated: false when the table's code page is the
  // ANSI one and no OnTranslate handler is set, or the handler is KeepTableCodePage.
  bool TranslatesText() override;
  // The kind of value the compiled filter gives; rkUnknown without one.
  TExprResultKind FilterResultKind() const;

  // ---- searching (dbf_order.cpp, dbf_locate.cpp) ----
  // The index file of the selected order; nullptr in physical order.
  TIndexFile* IndexFile() const { return FIndexFile; }
  // The key bytes of `value` for the selected index (see TIndexCursor::VariantToKey; a text
  // for a character tag is taken in the table's code page); empty in physical order.
  std::vector<uint8_t> IndexKeyOf(const TSearchValue& value);
  // Positions on the first entry whose key is equal (0), not below (1) or above (2) `key`;
  // false, with the position kept, when there is none or no index is selected.
  bool SeekIndexKey(const uint8_t* key, int32_t searchType);
  // IndexKeyOf `value`, then SeekIndexKey: not below it when `partial`, equal otherwise.
  bool SeekIndexValue(const TSearchValue& value, bool partial);
  // Walks only the entries from the first key not below `lowKey` to the last not above
  // `highKey` of the selected index (nullptr: that end open), from the first of them;
  // LiftKeyRange walks all again.
  void RestrictToKeyRange(const uint8_t* lowKey, const uint8_t* highKey);
  void LiftKeyRange();
  // Moves to the first record whose fields `keyFields` (names separated by ';') hold
  // `keyValues` (one per field): through the selected index when the names are its key
  // expression, else by a scan from the first record. Stays on the record it was on when
  // none is found.
  bool FindByKeyValues(const std::string& keyFields, const std::vector<TKeyValue>& keyValues,
                       uint8_t options);
  bool SearchByKeyValues(const std::string& keyFields, const std::vector<TKeyValue>& keyValues,
                         uint8_t options);
  // The next match after the active record, as FindByKeyValues matches: in the selected
  // index's order, when the names are its key expression, the next record if its key matches;
  // else by a scan from the next record on. Stays on the record it was on when none is found.
  bool FindNextByKeyValues(const std::string& keyFields, const std::vector<TKeyValue>& keyValues,
                           uint8_t options);
  // Takes back the deletion of the active record: its mark is cleared and its keys return to
  // the primary tags that dropped them (a key another record took meanwhile raises the key
  // violation and the record stays deleted). Nothing for a record that is not deleted.
  void RecallCurrentRecord();
  // Master/detail upkeep: follows the master's current record.
  void FollowMaster();
  void UpdateMasterRestriction();
  void RestrictToMasterKey();

 protected:
  // Opening and closing.
  void OpenTableFiles() override;
  void CloseTableFiles() override;
  void ReadFieldDefinitions() override;
  bool HasCursor() override { return FCursor != nullptr; }
  bool ModificationAllowed() override;
  // Buffers, fetching, positions, field values, translation.
  uint8_t* AllocateRecordBuffer() override;
  void ReleaseRecordBuffer(uint8_t* buffer) override { delete[] buffer; }
  void ReadBufferBookmark(const uint8_t* buffer, void* dest) override;
  void WriteBufferBookmark(uint8_t* buffer, const void* source) override;
  db::TBookmarkFlag ReadBufferBookmarkFlag(const uint8_t* buffer) override;
  void WriteBufferBookmarkFlag(uint8_t* buffer, db::TBookmarkFlag flag) override;
  db::TGetResult FetchRecord(uint8_t* buffer, db::TGetMode direction) override;
  void MoveToStart() override;
  void MoveToEnd() override;
  void MoveToBookmark(const void* bookmark) override;
  void MoveToBufferRecord(const uint8_t* buffer) override;
  int32_t CompareBookmarkValues(const void* first, const void* second) override;
  int32_t CountRecords() override { return FCursor ? FCursor->PositionCount() : 0; }
  int32_t CurrentRecNo() override { return FCursor ? FCursor->CurrentPosition() : 0; }
  void MoveToRecNo(int32_t recNo) override;
  bool FetchFieldValue(const db::TField& field, void* dest) override;
  void ClearCalculatedArea(uint8_t* buffer) override;
  int32_t TranslateText(const char* src, char* dest, bool toOem) override;
  // Editing, the record side: the record lock, new records, field values, posting,
  // cancelling, deleting by marking.
  void BeginRecordEdit() override;
  void InitialiseRecordBuffer(uint8_t* buffer) override;
  void StoreFieldValue(db::TField& field, const void* source) override;
  void PostRecordBuffer() override;
  void AppendFromBuffer(uint8_t* buffer) override;
  void CancelRecordEdit() override;
  void DeleteCurrentRecord() override;
  // A handle onto the field's shared content (memo fields translated from and to the table's
  // code page); the content of the current record's memo, loaded when it is not held already.
  std::unique_ptr<db::TStream> OpenBlobStream(db::TField& field, db::TBlobStreamMode mode) override;
  // Text on its way into the table is refused (EDbfError naming the field) when the table's
  // code page lacks one of its characters.
  std::string TranslateFieldText(const db::TField& field, std::string_view text,
                                 bool toOem) override;
  // Numbers and dates straight from their stored text.
  bool FetchFloatText(const db::TField& field, char decimalSeparator, char* out,
                      size_t& length) override;
  bool FetchDateParts(const db::TField& field, platform::TDateTimeParts& parts) override;
  // Character fields' bytes in place in the record buffer.
  bool FetchTextBytes(const db::TField& field, std::string_view& bytes) override;
  // Assigning Filter: compiled (when the table is open) before it is stored.
  void SetFilterText(const std::string& text) override;

 private:
  static constexpr int32_t kBookmarkOffset = 0;
  static constexpr int32_t kFlagOffset = 4;
  static constexpr int32_t kRecordOffset = 5;
  static constexpr int32_t kSlack = 3;

  // A table-file object for the component's table, set up as the component says.
  std::unique_ptr<TDbfFile> NewTableFile(TPagedFileMode mode, bool autoCreate) const;
  void ChooseTranslationMode();
  void CompileFilterAtOpen();
  // What the data fields take from their definitions in the table file: float fields show
  // the decimals defined, and without a memo file behind them memo fields (which then read as
  // empty) are made read-only, so that no edit stores into a file that is not there.
  void FitFieldsToTable();
  // The buffer fields read in the framework's present state.
  uint8_t* CurrentBuffer() {
    switch (State()) {
      case db::dsCalcFields:
        return CalcBuffer();
      case db::dsFilter:
        return FFilterBuffer ? FFilterBuffer - kRecordOffset : nullptr;
      default:
        return IsEmpty() ? nullptr : ActiveBuffer();
    }
  }
  // The stored bytes of data field `field` in the current buffer, and its definition;
  // nullptr when there is no current record or the field is calculated.
  const uint8_t* StoredField(const db::TField& field, const TDbfFieldDef*& def);
  // The filter's verdict on the record in `buffer`, in filter state.
  bool JudgeRecord(uint8_t* buffer);
  // Fetching: whether a record area of this kind is shown (the filter aside); the walk
  // forward inside the read-ahead's run; the cursor's steps until a record is accepted or
  // the cursor runs out; a fetched record's bookmark, flag and calculated fields.
  bool Acceptable(TRecordArea area) const {
    return area == TRecordArea::Live || (FShowDeleted && area == TRecordArea::Deleted);
  }
  bool NextHeldRecord(uint8_t* record);
  [[gnu::noinline]] db::TGetResult SeekRecord(uint8_t* buffer, db::TGetMode direction);
  db::TGetResult Fetched(uint8_t* buffer, int32_t bookmark);
  // The cursor while in physical order; nullptr in an index's order or while closed.
  TDbfCursor* PhysicalCursor() const {
    return FIndexFile == nullptr ? static_cast<TDbfCursor*>(FCursor.get()) : nullptr;
  }
  // Order: the cursor for FIndexName (physical order when empty), keeping record `recNo`
  // current; the production index; the definitions' index files opened with the table.
  void SelectIndex(int32_t recNo);
  TIndexFile* ProductionIndex() const;
  void OpenDefinedIndexes();
  // Locating by a scan: the record under the cursor against the key values.
  // The active record's key of `tag` begins with the bytes of `text`.
  bool KeyStartsWith(TIndexTag& tag, const std::string& text);
  bool RecordMatches(const std::vector<db::TField*>& fields, const std::vector<TKeyValue>& values,
                     uint8_t options);
  int32_t RecordSize() const { return FDbfFile ? FDbfFile->GetRecordSize() : 0; }
  // The code page text is translated from (reading) and to (writing), and the ANSI code page
  // it is translated to (reading) and from (writing): the settings' when the table opened.
  int32_t TableCodePage() const;
  int32_t AnsiCodePage() const;
  // Translates the content of blob field `field` in place, in pieces that never split a
  // character; to the table's code page (toOem) it refuses what the code page lacks.
  void TranslateContent(const db::TField& field, std::string& content, bool toOem);
  // Blob streams: loading a field's content for a request, storing dirty ones into the memo
  // file and their block numbers into `record`, forgetting them, letting them go at close.
  friend class TDbfBlobStream;
  void LoadBlob(TDbfBlobStream& blob, db::TField& field, db::TBlobStreamMode mode);
  void CommitBlobStreams(uint8_t* record);
  void CommitBlob(TDbfBlobStream& blob, uint8_t* record);
  void ForgetBlobStreams(bool cleanOnly);
  void ReleaseBlobStreams();
  // A write handle of `field` was let go.
  void BlobChanged(db::TField& field);

  std::string FTableName;
  std::string FFilePath;
  std::string FFilePathFull;
  int32_t FTableLevel = 4;
  TDbfOpenMode FOpenMode = omNormal;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FShowDeleted = false;
  bool FUseFloatFields = true;
  int32_t FCodePageOverride = 0;
  bool FSkipMemoFile = false;
  std::string FIndexName;
  TDbfIndexDefs FIndexDefs;
  // Set exactly while FCursor walks an index (a TIndexCursor); FCursor is a TDbfCursor else.
  TIndexFile* FIndexFile = nullptr;
  std::unique_ptr<TDbfMasterLink> FMasterLink;

  std::unique_ptr<TDbfFile> FDbfFile;
  std::unique_ptr<TRecordReadAhead> FReadAhead;
  std::unique_ptr<TVirtualCursor> FCursor;
  std::unique_ptr<TDbfParser> FParser;
  uint8_t* FFilterBuffer = nullptr;
  // One slot per table field; a stream is made on the field's first request.
  std::vector<TDbfBlobStream*> FBlobStreams;
  int32_t FEditRecordNumber = -1;
  uint8_t FTranslationMode = tmNoneNeeded;
  // The code pages of translation, chosen with the translation mode at each open.
  int32_t FTableCodePage = 0;
  int32_t FAnsiCodePage = 0;
};

// The folder of the running program, with a trailing '/'.
std::string ApplicationFolder();

}  // namespace dbf
