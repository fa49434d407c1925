// TDataSet: a set of records seen through a window of record buffers, with a state (browse,
// edit, insert, ...), navigation, bookmarks, editing, filtering and events. A concrete dataset
// (the table component TDbf, the tests' in-memory dataset) supplies the operations it leaves
// open (OpenTableFiles, FetchRecord, FetchFieldValue, PostRecordBuffer, ...); this class
// calls them in this order:
//   open      OpenTableFiles, then FetchRecord(next) until the window is full;
//   First     MoveToStart, FetchRecord(next) ...; Last: MoveToEnd, FetchRecord(prior) ...;
//   MoveBy    past the window's edge: the cursor onto the edge buffer's record (by its flag:
//             MoveToStart, MoveToEnd or MoveToBufferRecord), then FetchRecord(next/prior);
//   bookmark  MoveToBookmark, then FetchRecord(current), which must succeed;
//   resync    FetchRecord(current), else next, else prior; the window refilled around it.
// Buffers are allocated and released by the concrete dataset; the window holds as many as the
// widest data link asks for (at least one) plus one spare to fetch into. Owns its fields and
// field definitions; borrows its data sources. Single-threaded. A concrete dataset must call
// Close() in its own destructor (the operations it supplies are gone by the time this
// destructor runs).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/db_fielddefs.h"
#include "dataset/db_fields.h"
#include "dataset/db_stream.h"
#include "dataset/db_types.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace db {

class TDataSource;

// Edit-, post- and delete-error events: `action` starts as daFail.
using TDataSetErrorEvent = std::function<void(
    TDataSet& dataSet, const platform::EDatabaseError& error, TDataAction& action)>;

class TDataSet {
 public:
  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // ---- opening and closing ----
  // BeforeOpen, OpenTableFiles, the first records fetched, the browse state, AfterOpen and
  // (unless empty) AfterScroll. A failure leaves the dataset closed and propagates (EAbort for
  // a declined open). Nothing when already open.
  void Open();
  // BeforeClose, the inactive state, buffers released, CloseTableFiles, AfterClose. Pending
  // changes are dropped. Nothing when closed.
  void Close();
  bool Active() const { return FActive; }
  void SetActive(bool value) { value ? Open() : Close(); }
  TDataSetState State() const { return FState; }

  // ---- navigation ----
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves the active record by up to `distance` records (negative: backwards); returns how
  // far it got. Sets Eof (Bof) when it ran into the end (start).
  int32_t MoveBy(int32_t distance);
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  // No active record: closed, or no record to show.
  bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
  // The active record's position in the dataset's order (1-based) and moving to a position.
  int32_t RecNo();
  void SetRecNo(int32_t value);
  // Records in the dataset's order, as the concrete dataset counts them.
  int32_t RecordCount();
  // Empty when there is no current stored record.
  TBookmark GetBookmark();
  // Makes the bookmarked record active, centred in the window; "Record not found" when it
  // is gone. An empty bookmark does nothing.
  void GotoBookmark(const TBookmark& bookmark);
  // -1, 0 or 1; an empty bookmark counts as missing.
  int32_t CompareBookmarks(const TBookmark& first, const TBookmark& second);
  int32_t BookmarkSize() const { return FBookmarkSize; }
  // Rereads the records around the active one (BeforeRefresh, AfterRefresh).
  void Refresh();
  // Refills the window around the cursor's record; `exact` fails with "Record not found"
  // when that record cannot be fetched, else a neighbour is taken; `center` puts it in the
  // middle of the window.
  void Resync(bool exact = false, bool center = false);

  // ---- editing ----
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  // Adds a record in one step: a new record is prepared as Insert (Append) prepares it,
  // OnNewRecord runs, `values` go to the fields in field order as texts (SetAsString; a
  // missing value, or std::nullopt, leaves the field as the new record has it), and the record
  // is stored through AppendFromBuffer between BeforePost and AfterPost. Afterwards the dataset
  // browses on the new record. A failure drops the new record as Cancel does and propagates;
  // the post-error event may retry the store first.
  void InsertRecord(const std::vector<std::optional<std::string>>& values);
  void AppendRecord(const std::vector<std::optional<std::string>>& values);
  // A field of the active record changed since the edit or insert began.
  bool Modified() const { return FModified; }
  // Posts a changed record, cancels an unchanged one; leaves the dataset browsing. Inline for
  // the navigation: browsing with no data source to tell, there is nothing to do.
  void CheckBrowseMode() {
    if (!FActive || !FDataSources.empty() || FState == dsEdit || FState == dsInsert) LeaveEditing();
  }
  // Asks the data links to hand their pending input to the fields.
  void UpdateRecord();
  bool CanModify();

  // ---- filtering ----
  const std::string& Filter() const { return FFilterText; }
  void SetFilter(const std::string& text) { SetFilterText(text); }
  bool Filtered() const { return FFiltered; }
  void SetFiltered(bool value);
  uint8_t FilterOptions() const { return FFilterOptions; }
  void SetFilterOptions(uint8_t options) { FFilterOptions = options; }

  // ---- data-aware controls ----
  // While disabled (counted), data links hear nothing; enabling them again tells them that
  // everything changed.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount > 0; }

  // ---- fields ----
  TFieldDefs& FieldDefs() { return FFieldDefs; }
  int32_t FieldCount() const { return static_cast<int32_t>(FFields.size()); }
  TField& Fields(int32_t index) { return *FFields[static_cast<size_t>(index)]; }
  // The field of that name (ASCII case ignored); nullptr / "Field '%s' not found".
  TField* FindField(std::string_view name);
  TField& FieldByName(std::string_view name);
  // Adds a persistent field (the dataset owns it); only while closed. Datasets with
  // persistent fields show those only; without any, Open creates one per definition.
  TField& AddField(std::unique_ptr<TField> field);
  // Bytes of the calculated area every record buffer carries.
  int32_t CalcFieldsSize() const { return FCalcFieldsSize; }

  // The content of a blob field of the active record; the caller owns the stream.
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);
  // Code-page translation of a zero-terminated text (from the table's code page when
  // `toOem` is false, to it when true); returns the length of the result.
  int32_t Translate(const char* src, char* dest, bool toOem) {
    return TranslateText(src, dest, toOem);
  }
  // The same for the text of `field`, as a copy: a dataset may refuse (raising an error that
  // names the field) a text whose characters its code page lacks.
  std::string TranslateField(const TField& field, std::string_view text, bool toOem) {
    return TranslateFieldText(field, text, toOem);
  }

  // ---- events ----
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  // Computes the calculated fields of a record (the dataset is in its calc-fields state).
  TDataSetNotifyEvent OnCalcFields;
  // Fills in a new record's values (insert state).
  TDataSetNotifyEvent OnNewRecord;
  // Judges a record while Filtered is set (filter state).
  TFilterRecordEvent OnFilterRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  // ---- what a concrete dataset supplies ----
  virtual void OpenTableFiles() = 0;
  virtual void CloseTableFiles() = 0;
  virtual void ReadFieldDefinitions() = 0;
  virtual bool HasCursor() = 0;
  virtual bool ModificationAllowed() { return true; }

  virtual uint8_t* AllocateRecordBuffer() = 0;
  virtual void ReleaseRecordBuffer(uint8_t* buffer) = 0;
  virtual void ReadBufferBookmark(const uint8_t* buffer, void* dest) = 0;
  virtual void WriteBufferBookmark(uint8_t* buffer, const void* source) = 0;
  virtual TBookmarkFlag ReadBufferBookmarkFlag(const uint8_t* buffer) = 0;
  virtual void WriteBufferBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) = 0;
  virtual TGetResult FetchRecord(uint8_t* buffer, TGetMode direction) = 0;
  virtual void MoveToStart() = 0;
  virtual void MoveToEnd() = 0;
  virtual void MoveToBookmark(const void* bookmark) = 0;
  virtual void MoveToBufferRecord(const uint8_t* buffer) = 0;
  // Either argument may be nullptr (a missing bookmark).
  virtual int32_t CompareBookmarkValues(const void* first, const void* second) = 0;
  virtual int32_t CountRecords() = 0;
  // Called with the cursor on the active record.
  virtual int32_t CurrentRecNo() = 0;
  virtual void MoveToRecNo(int32_t recNo) = 0;
  virtual bool FetchFieldValue(const TField& field, void* dest) = 0;
  virtual void ClearCalculatedArea(uint8_t* buffer) = 0;
  // Default: a copy.
  virtual int32_t TranslateText(const char* src, char* dest, bool toOem);
  // Default: TranslateText up to the text's first zero byte.
  virtual std::string TranslateFieldText(const TField& field, std::string_view text, bool toOem);

  // Editing, in this order: BeginRecordEdit inside Edit (after BeforeEdit);
  // InitialiseRecordBuffer for a new record; StoreFieldValue for every value set;
  // PostRecordBuffer inside Post (after BeforePost); AppendFromBuffer instead of it inside
  // InsertRecord and AppendRecord, with the new record's buffer (the active one);
  // CancelRecordEdit inside Cancel; DeleteCurrentRecord inside Delete (after BeforeDelete and
  // BeforeScroll). The cursor stands on the active record when BeginRecordEdit and
  // DeleteCurrentRecord are called. A post that fails leaves the dataset editing (inserting).
  virtual void BeginRecordEdit() = 0;
  virtual void InitialiseRecordBuffer(uint8_t* buffer) = 0;
  virtual void StoreFieldValue(TField& field, const void* source) = 0;
  virtual void PostRecordBuffer() = 0;
  // Stores the new record in `buffer` and leaves the cursor on it.
  virtual void AppendFromBuffer(uint8_t* buffer) = 0;
  virtual void CancelRecordEdit() = 0;
  virtual void DeleteCurrentRecord() = 0;
  virtual std::unique_ptr<TStream> OpenBlobStream(TField& field, TBlobStreamMode mode) = 0;

  // Quick forms of values, for datasets that hold them as text: a float field's value as
  // text in the general number format (FloatToStrBuf's form, `out` holds kFloatTextMax
  // bytes; `length` receives the length), a date field's calendar parts. Each answers false
  // unless it gives exactly what converting the value from FetchFieldValue would give; the
  // field converts then. The defaults answer false.
  virtual bool FetchFloatText(const TField& /*field*/, char /*decimalSeparator*/, char* /*out*/,
                              size_t& /*length*/) {
    return false;
  }
  virtual bool FetchDateParts(const TField& /*field*/, platform::TDateTimeParts& /*parts*/) {
    return false;
  }
  // A text field's bytes as FetchFieldValue gives them (without the terminating zero), in
  // place in the dataset's record buffer: valid until the dataset moves or changes. False
  // (the default) when the dataset holds no such bytes; the field copies the value then.
  virtual bool FetchTextBytes(const TField& /*field*/, std::string_view& /*bytes*/) {
    return false;
  }
  // Whether Translate may change a text read from the dataset; when not, text fields pass
  // the bytes on as read. The default assumes it may.
  virtual bool TranslatesText() { return true; }

  // Assigning Filter: stores the text and, while filtered, resynchronises. A dataset that
  // compiles its filter overrides this and calls it once the text compiled.
  virtual void SetFilterText(const std::string& text);

  // ---- what the framework offers a concrete dataset ----
  void SetBookmarkSize(int32_t size) { FBookmarkSize = size; }
  // The buffer fields read and write: the active record's (undefined when empty).
  uint8_t* ActiveBuffer() const { return FBuffers[static_cast<size_t>(FActiveRecord)]; }
  // The buffer whose calculated fields are being computed (calc-fields state).
  uint8_t* CalcBuffer() const { return FCalcBuffer; }
  // Switches the state without telling anyone; RestoreState switches back.
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state) { FState = state; }
  // Computes the calculated fields into `buffer` (OnCalcFields) when there are any.
  void GetCalcFields(uint8_t* buffer) {
    if (FCalcFieldsSize > 0) CalculateFields(buffer);
  }
  // Tells the data sources (and so the data links) about an event; `field` for field changes.
  // Inline for the navigation, which tells a dataset without data sources nothing: only a
  // field change (it marks the record modified) and a layout change (remembered for
  // EnableControls) do anything then.
  void DataEvent(TDataEvent event, TField* field = nullptr, int32_t info = 0) {
    if (!FDataSources.empty() || event == deFieldChange || event == deLayoutChange)
      SendDataEvent(event, field, info);
  }
  // Field handling for OpenTableFiles / CloseTableFiles.
  bool DefaultFields() const { return FDefaultFields; }
  void CreateFields();
  void DestroyFields();
  // Binds data fields to their definitions by name ("Field '%s' not found") and lays out
  // the calculated area; false unbinds.
  void BindFields(bool binding);
  // The cursor no longer stands on any buffer's record.
  void CursorPosChanged() { FCurrentRecord = -1; }
  // Puts the cursor on the active record when it is not there.
  void UpdateCursorPos();
  void CheckActive() const;
  void CheckInactive() const;
  // Runs an edit, post or delete step; an EDatabaseError goes to `event`, whose answer
  // retries, fails or ends silently (EAbort).
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& event);
  // After what the dataset shows changed (filter, deleted records shown): leaves edits,
  // puts the cursor on the active record and resynchronises. Nothing while closed.
  void ResyncAfterChange();

 private:
  friend class TField;
  friend class TFieldDefs;
  friend class TDataSource;
  friend class TDataLink;

  // For TField.
  bool GetFieldData(const TField& field, void* dest);
  bool QuickFloatText(const TField& field, char separator, char* out, size_t& length) {
    return FActive && FetchFloatText(field, separator, out, length);
  }
  bool QuickDateParts(const TField& field, platform::TDateTimeParts& parts) {
    return FActive && FetchDateParts(field, parts);
  }
  bool QuickTextBytes(const TField& field, std::string_view& bytes) {
    return FActive && FetchTextBytes(field, bytes);
  }
  bool TextTranslated() { return TranslatesText(); }
  void SetFieldData(TField& field, const void* source);
  void CheckFieldWritable(const TField& field) const;
  // For TFieldDefs.
  void InitFieldDefs() { ReadFieldDefinitions(); }
  // For data sources and links.
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  // The window the widest data link asks for; at least one buffer.
  int32_t WantedBufferCount() const;
  void UpdateBufferCount();
  int32_t ActiveRecordIndex() const { return FActiveRecord; }
  void SetActiveRecordIndex(int32_t index);
  int32_t WindowBufferCount() const { return FBufferCount; }
  int32_t WindowRecordCount() const { return FRecordCount; }

  void SetState(TDataSetState state);
  void SetBufferCount(int32_t count);
  void FreeBuffers();
  void ClearBuffers();
  void ActivateBuffers();
  // Moves the buffer at `from` to `to` in the list, shifting those in between; MoveBuffers
  // for more than a neighbour.
  void MoveBuffer(int32_t from, int32_t to);
  void MoveBuffers(int32_t from, int32_t to);
  // Puts the cursor on the record of buffer `index`; MoveCursorTo when it is elsewhere.
  void SetCurrentRecord(int32_t index);
  void MoveCursorTo(int32_t index);
  bool GetNextRecord();
  bool GetPriorRecord();
  int32_t GetNextRecords();
  int32_t GetPriorRecords();
  void InitRecord(uint8_t* buffer);
  void BeginInsertAppend();
  void EndInsertAppend();
  // The new record of InsertRecord / AppendRecord: values set, stored, or dropped on failure.
  void AddRecord(const std::vector<std::optional<std::string>>& values);
  void CalculateFields(uint8_t* buffer);
  void SendDataEvent(TDataEvent event, TField* field, int32_t info);
  // CheckBrowseMode's work.
  void LeaveEditing();
  void CheckRequiredFields();
  bool BookmarkAvailable();
  void CheckCanModify();

  TFieldDefs FFieldDefs;
  std::vector<std::unique_ptr<TField>> FFields;
  std::vector<TDataSource*> FDataSources;
  // The window: FBufferCount buffers and a spare; the first FRecordCount hold records.
  std::vector<uint8_t*> FBuffers;
  int32_t FBufferCount = 0;
  int32_t FRecordCount = 0;
  int32_t FActiveRecord = 0;
  // The buffer whose record the cursor stands on; -1 unknown.
  int32_t FCurrentRecord = -1;
  // Buffer moves during one navigation, reported to the data links as the scroll distance.
  int32_t FBufferShift = 0;
  uint8_t* FCalcBuffer = nullptr;
  int32_t FCalcFieldsSize = 0;
  int32_t FBookmarkSize = 0;
  TDataSetState FState = dsInactive;
  bool FActive = false;
  bool FBOF = true;
  bool FEOF = true;
  bool FModified = false;
  bool FDefaultFields = false;
  std::string FFilterText;
  bool FFiltered = false;
  uint8_t FFilterOptions = 0;
  int32_t FDisableCount = 0;
  TDataSetState FDisableState = dsInactive;
  TDataEvent FEnableEvent = deDataSetChange;
};

// Raises platform::EDatabaseError with `message`.
[[noreturn]] void DatabaseError(const std::string& message);

}  // namespace db
