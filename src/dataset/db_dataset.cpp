/*
 * TDataSet keeps a window of record buffers over a cursor that a concrete subclass moves
 * (MoveToStart, FetchRecord, MoveToBookmark and the like), and builds navigation, editing,
 * filtering and field binding on those hooks. FBuffers holds FBufferCount buffers plus one spare;
 * FRecordCount of them are filled, the spare sits at index FRecordCount, FActiveRecord is the
 * buffer that fields read, and FCurrentRecord is the buffer the subclass cursor is on (-1 when it
 * is on none). Each state change, scroll and refill is passed to the attached data sources through
 * DataEvent, with Before/After callbacks around each operation. Open must come before navigation
 * or editing.
 */
#include "dataset/db_dataset.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "dataset/db_datasource.h"
#include "dataset/db_str.h"

namespace db {

// Every dataset error is raised as EDatabaseError, which is the type CheckOperation catches so
// that its handlers can retry or abort.
void DatabaseError(const std::string& message) {
  throw platform::EDatabaseError(message);
}

namespace {

bool IsEditState(TDataSetState state) {
  return state == dsEdit || state == dsInsert;
}

}  // namespace

TDataSet::TDataSet() : FFieldDefs(*this) {}

TDataSet::~TDataSet() {
  assert(!FActive && "a concrete dataset closes itself in its destructor");
  // Data sources are detached so that none keeps a pointer to the destroyed dataset.
  for (TDataSource* source : FDataSources) source->FDataSet = nullptr;
}

// ---- opening and closing ----

void TDataSet::Open() {
  if (FActive) return;
  if (BeforeOpen) BeforeOpen(*this);
  // The fields count as defaults only when none were added before the open.
  FDefaultFields = FFields.empty();
  try {
    OpenTableFiles();
    FActive = true;
    ClearBuffers();
    SetBufferCount(WantedBufferCount());
    FBOF = true;
  } catch (...) {
    FActive = false;
    FreeBuffers();
    // The failure that ended the open is the one to report; a second one from closing
    // the partly opened files would hide it.
    try {
      CloseTableFiles();
    } catch (...) {
    }
    throw;
  }
  SetState(dsBrowse);
  if (AfterOpen) AfterOpen(*this);
  // AfterScroll fires only when the open found records.
  if (!IsEmpty() && AfterScroll) AfterScroll(*this);
}

void TDataSet::Close() {
  if (!FActive) return;
  if (BeforeClose) BeforeClose(*this);
  // The inactive state is announced to the sources before the buffers are freed and the files
  // closed.
  SetState(dsInactive);
  FreeBuffers();
  FActive = false;
  FModified = false;
  CloseTableFiles();
  if (AfterClose) AfterClose(*this);
}

// ---- the window of buffers ----

int32_t TDataSet::WantedBufferCount() const {
  // The window holds at least one buffer, widened to the largest buffer count that any attached
  // link asks for.
  int32_t wanted = 1;
  for (const TDataSource* source : FDataSources)
    for (const TDataLink* link : source->FDataLinks) wanted = std::max(wanted, link->FBufferCount);
  return wanted;
}

void TDataSet::UpdateBufferCount() {
  // Before the open there are no buffers to resize; Open sizes them itself.
  if (!FActive || FBuffers.empty()) return;
  const int32_t wanted = WantedBufferCount();
  if (wanted != FBufferCount) SetBufferCount(wanted);
}

// Grows or shrinks the window, keeping the active record in it, and fills what is new.
void TDataSet::SetBufferCount(int32_t count) {
  // One buffer beyond count serves as the spare that fetches fill.
  const size_t wanted = static_cast<size_t>(count) + 1;
  if (count < static_cast<int32_t>(FBuffers.size()) - 1) {
    // When shrinking, the buffers in front are rotated out so that the active record stays inside
    // the window. Example: window 8 full, active 5, new count 3: drop = 3, active becomes 2,
    // records 5 then clipped to 3, and 4 buffers remain.
    const int32_t drop = std::max(0, FActiveRecord - (count - 1));
    if (drop > 0) {
      std::rotate(FBuffers.begin(), FBuffers.begin() + drop, FBuffers.end());
      FActiveRecord -= drop;
      FRecordCount -= drop;
      // A cursor that was on a dropped buffer no longer matches any buffer.
      FCurrentRecord = FCurrentRecord >= drop ? FCurrentRecord - drop : -1;
    }
    FRecordCount = std::min(FRecordCount, count);
    if (FCurrentRecord >= FRecordCount) FCurrentRecord = -1;
    while (FBuffers.size() > wanted) {
      ReleaseRecordBuffer(FBuffers.back());
      FBuffers.pop_back();
    }
  }
  while (FBuffers.size() < wanted) FBuffers.push_back(AllocateRecordBuffer());
  FBufferCount = count;
  // New room is filled forward first, then backward if the end of the data was reached.
  GetNextRecords();
  GetPriorRecords();
}

void TDataSet::FreeBuffers() {
  for (uint8_t* buffer : FBuffers) ReleaseRecordBuffer(buffer);
  FBuffers.clear();
  FBufferCount = 0;
  ClearBuffers();
}

// An empty window is at both BOF and EOF.
void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

// Makes the first buffer the only record, active and under the cursor.
void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

inline void TDataSet::MoveBuffer(int32_t from, int32_t to) {
  // A walk moves one buffer a record, mostly across a window of one: a swap then.
  if (from + 1 == to || to + 1 == from)
    return std::swap(FBuffers[static_cast<size_t>(from)], FBuffers[static_cast<size_t>(to)]);
  MoveBuffers(from, to);
}

// Moves the buffer at from to position to, shifting those between by one: from 0 to 3 turns
// [a,b,c,d] into [b,c,d,a], and from 3 to 0 turns it into [d,a,b,c].
void TDataSet::MoveBuffers(int32_t from, int32_t to) {
  if (from == to) return;
  auto at = [this](int32_t index) { return FBuffers.begin() + index; };
  if (from < to)
    std::rotate(at(from), at(from) + 1, at(to) + 1);
  else
    std::rotate(at(to), at(from), at(from) + 1);
}

inline void TDataSet::SetCurrentRecord(int32_t index) {
  if (FCurrentRecord != index) MoveCursorTo(index);
}

void TDataSet::MoveCursorTo(int32_t index) {
  const uint8_t* buffer = FBuffers[static_cast<size_t>(index)];
  // Placeholder buffers from an insert into an empty set (bfBOF) or an append (bfEOF) hold no
  // record, so the cursor goes to that end instead.
  switch (ReadBufferBookmarkFlag(buffer)) {
    case bfBOF:
      MoveToStart();
      break;
    case bfEOF:
      MoveToEnd();
      break;
    default:
      MoveToBufferRecord(buffer);
      break;
  }
  FCurrentRecord = index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

// Fetches the record after the window's last one into the spare buffer and adds it at the
// end; a full window drops its first record.
inline bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (FRecordCount > 0) {
    // The cursor is put on the last filled buffer, so that gmNext fetches the record after it.
    SetCurrentRecord(FRecordCount - 1);
    // A record inserted in front of the cursor's record: the cursor's record comes next.
    if (FState == dsInsert && FCurrentRecord == FActiveRecord &&
        ReadBufferBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  // The fetch fills the spare buffer; on failure the window is left unchanged.
  if (FetchRecord(FBuffers[static_cast<size_t>(FRecordCount)], mode) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else if (FRecordCount < FBufferCount) {
    ++FRecordCount;
  } else {
    // In a full window, the spare that now holds the new record goes to the end and the first
    // buffer becomes the spare: [a,b,c | s=d] becomes [b,c,d | a]. FActiveRecord keeps its index,
    // so MoveBy at the last buffer lands on the new record; FBufferShift counts the shift for the
    // scroll event.
    MoveBuffer(0, FRecordCount);
    --FBufferShift;
  }
  FCurrentRecord = FRecordCount - 1;
  return true;
}

// Fetches the record before the window's first one and puts it in front.
bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  if (FetchRecord(FBuffers[static_cast<size_t>(FRecordCount)], gmPrior) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else {
    // The spare goes to the front. When the window is not full, it grows and the active index
    // rises to stay on the same record. When it is full, the old last record becomes the spare.
    MoveBuffer(FRecordCount, 0);
    ++FBufferShift;
    if (FRecordCount < FBufferCount) {
      ++FRecordCount;
      ++FActiveRecord;
    }
  }
  FCurrentRecord = 0;
  return true;
}

int32_t TDataSet::GetNextRecords() {
  int32_t count = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++count;
  return count;
}

int32_t TDataSet::GetPriorRecords() {
  int32_t count = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++count;
  return count;
}

void TDataSet::SetActiveRecordIndex(int32_t index) {
  // Indexes outside the filled part are ignored, except that index 0 is accepted on an empty
  // window.
  if (index < 0 || index >= std::max(FRecordCount, 1)) return;
  FActiveRecord = index;
}

// ---- navigation ----

void TDataSet::First() {
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  // The window is rebuilt from the start; BOF is set afterwards, even when the fetch throws, and
  // the sources are told either way.
  ClearBuffers();
  try {
    MoveToStart();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    FBOF = true;
    DataEvent(deDataSetChange);
    throw;
  }
  FBOF = true;
  DataEvent(deDataSetChange);
  if (AfterScroll) AfterScroll(*this);
}

void TDataSet::Last() {
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  // Mirrors First from the end, with EOF set afterwards.
  ClearBuffers();
  try {
    MoveToEnd();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    FEOF = true;
    DataEvent(deDataSetChange);
    throw;
  }
  FEOF = true;
  DataEvent(deDataSetChange);
  if (AfterScroll) AfterScroll(*this);
}

int32_t TDataSet::MoveBy(int32_t distance) {
  CheckBrowseMode();
  int32_t moved = 0;
  // A zero distance, or a move toward an end already reached, does nothing and fires no scroll
  // events.
  if ((distance > 0 && FEOF) || (distance < 0 && FBOF) || distance == 0) return 0;
  if (BeforeScroll) BeforeScroll(*this);
  FBOF = false;
  FEOF = false;
  FBufferShift = 0;
  auto notify = [this] { DataEvent(deDataSetScroll, nullptr, FBufferShift); };
  try {
    while (distance > 0) {
      // Steps move inside the window first and fetch only at its edge.
      if (FActiveRecord < FRecordCount - 1) {
        ++FActiveRecord;
      } else if (!GetNextRecord()) {
        FEOF = true;
        break;
      }
      --distance;
      ++moved;
    }
    while (distance < 0) {
      if (FActiveRecord > 0) {
        --FActiveRecord;
      } else if (!GetPriorRecord()) {
        FBOF = true;
        break;
      }
      ++distance;
      --moved;
    }
  } catch (...) {
    // The sources are told about the part of the move done before a failure.
    notify();
    throw;
  }
  notify();
  if (AfterScroll) AfterScroll(*this);
  // The signed number of records actually moved. Example: MoveBy(5) with 2 records left returns 2
  // and sets EOF.
  return moved;
}

int32_t TDataSet::RecNo() {
  CheckActive();
  // The cursor is synced to the active buffer first, so the number is that record's.
  UpdateCursorPos();
  return CurrentRecNo();
}

void TDataSet::SetRecNo(int32_t value) {
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  MoveToRecNo(value);
  CursorPosChanged();
  Resync();
  if (AfterScroll) AfterScroll(*this);
}

int32_t TDataSet::RecordCount() {
  CheckActive();
  return CountRecords();
}

bool TDataSet::BookmarkAvailable() {
  // Only a buffer that holds a real record (bfCurrent) has a bookmark; placeholders and new
  // records do not.
  return FActive && (FState == dsBrowse || IsEditState(FState)) && !IsEmpty() &&
         ReadBufferBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  if (!BookmarkAvailable()) return {};
  TBookmark bookmark(static_cast<size_t>(FBookmarkSize));
  ReadBufferBookmark(ActiveBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  MoveToBookmark(bookmark.data());
  Resync(true, true);
  if (AfterScroll) AfterScroll(*this);
}

int32_t TDataSet::CompareBookmarks(const TBookmark& first, const TBookmark& second) {
  // An empty bookmark is compared as null.
  return CompareBookmarkValues(first.empty() ? nullptr : first.data(),
                               second.empty() ? nullptr : second.data());
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  if (BeforeRefresh) BeforeRefresh(*this);
  UpdateCursorPos();
  Resync();
  if (AfterRefresh) AfterRefresh(*this);
}

void TDataSet::Resync(bool exact, bool center) {
  // The record found is fetched into the spare buffer.
  uint8_t* spare = FBuffers[static_cast<size_t>(FRecordCount)];
  // An exact resync needs the cursor's own record. Otherwise it falls back to the next record,
  // then the prior one, and an empty set clears the window.
  if (exact) {
    CursorPosChanged();
    if (FetchRecord(spare, gmCurrent) != grOK) DatabaseError(SRecordNotFound);
  } else if (FetchRecord(spare, gmCurrent) != grOK && FetchRecord(spare, gmNext) != grOK &&
             FetchRecord(spare, gmPrior) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  // The number of records to keep before the found one: half the window when centring (window 5
  // gives 2), otherwise the active index, capped at the window size.
  int32_t before = center ? (FBufferCount - 1) / 2 : std::min(FActiveRecord, FBufferCount - 1);
  // The found record becomes the window's only, active record, and the window is refilled around
  // it.
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  try {
    while (before > 0 && GetPriorRecord()) --before;
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange);
    throw;
  }
  DataEvent(deDataSetChange);
}

void TDataSet::ResyncAfterChange() {
  // A closed dataset, or one without a cursor, has nothing to resync.
  if (!FActive || !HasCursor()) return;
  CheckBrowseMode();
  UpdateCursorPos();
  Resync();
}

// ---- editing ----

bool TDataSet::CanModify() {
  return FActive && ModificationAllowed();
}

void TDataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError(SDataSetReadOnly);
}

void TDataSet::CheckActive() const {
  if (!FActive) DatabaseError(SDataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (FActive) DatabaseError(SDataSetOpen);
}

void TDataSet::CheckOperation(const std::function<void()>& operation,
                              const TDataSetErrorEvent& event) {
  // Only EDatabaseError is handled. daFail rethrows it, daAbort turns it into EAbort, and any
  // other action the handler sets runs the operation again.
  for (;;) {
    try {
      operation();
      return;
    } catch (const platform::EDatabaseError& error) {
      TDataAction action = daFail;
      if (event) event(*this, error, action);
      if (action == daFail) throw;
      if (action == daAbort) throw platform::EAbort();
    }
  }
}

void TDataSet::SetState(TDataSetState state) {
  if (state == FState) return;
  // Each state change resets FModified and is announced to the sources.
  FState = state;
  FModified = false;
  DataEvent(deUpdateState);
}

// Switches state without an event or a FModified reset; the returned state is for restoring it.
TDataSetState TDataSet::SetTempState(TDataSetState state) {
  const TDataSetState saved = FState;
  FState = state;
  return saved;
}

void TDataSet::LeaveEditing() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  if (!IsEditState(FState)) return;
  UpdateRecord();
  // Leaving editing posts a changed record and cancels an unchanged one.
  if (FModified)
    Post();
  else
    Cancel();
}

void TDataSet::UpdateRecord() {
  if (!IsEditState(FState)) DatabaseError(SNotEditing);
  DataEvent(deUpdateRecord);
}

void TDataSet::Edit() {
  if (IsEditState(FState)) return;
  // Editing an empty dataset starts an insert instead.
  if (FRecordCount == 0) return Insert();
  CheckBrowseMode();
  CheckCanModify();
  if (BeforeEdit) BeforeEdit(*this);
  UpdateCursorPos();
  // BeginRecordEdit runs under OnEditError, so a handler may retry it.
  CheckOperation([this] { BeginRecordEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange);
  if (AfterEdit) AfterEdit(*this);
}

void TDataSet::InitRecord(uint8_t* buffer) {
  InitialiseRecordBuffer(buffer);
  ClearCalculatedArea(buffer);
  // New records carry the bfInserted flag until they are posted.
  WriteBufferBookmarkFlag(buffer, bfInserted);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  if (BeforeInsert) BeforeInsert(*this);
  if (BeforeScroll) BeforeScroll(*this);
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    // If OnNewRecord throws, the new record is dropped and the window resynced before the error
    // propagates.
    if (OnNewRecord) OnNewRecord(*this);
  } catch (...) {
    CancelRecordEdit();
    SetState(dsBrowse);
    Resync();
    throw;
  }
  // Values set by OnNewRecord do not count as user changes.
  FModified = false;
  DataEvent(deDataSetChange);
  if (AfterInsert) AfterInsert(*this);
  if (AfterScroll) AfterScroll(*this);
}

// The new record takes the active record's place; the cursor stays on the record it pushed
// down, so that a cancel returns to it.
void TDataSet::Insert() {
  BeginInsertAppend();
  UpdateCursorPos();
  const TBookmark current = GetBookmark();
  const bool wasEmpty = FRecordCount == 0;
  // The spare takes the active position and pushes the records after it down: active 1 in [a,b,c |
  // s] gives [a,s,b,c]. In a full window, c then becomes the spare.
  MoveBuffer(FRecordCount, FActiveRecord);
  uint8_t* buffer = ActiveBuffer();
  InitRecord(buffer);
  // In an empty set the new record is a BOF placeholder; otherwise it carries the pushed-down
  // record's bookmark.
  if (wasEmpty)
    WriteBufferBookmarkFlag(buffer, bfBOF);
  else if (!current.empty())
    WriteBufferBookmark(buffer, current.data());
  if (FRecordCount < FBufferCount) ++FRecordCount;
  // -1 when the set was empty or the pushed-down record fell out of the window.
  FCurrentRecord = !wasEmpty && FActiveRecord + 1 < FRecordCount ? FActiveRecord + 1 : -1;
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  // The window is reset to one EOF placeholder, and the records before it are then fetched in
  // front.
  ClearBuffers();
  uint8_t* buffer = FBuffers[0];
  InitRecord(buffer);
  WriteBufferBookmarkFlag(buffer, bfEOF);
  FRecordCount = 1;
  FBOF = false;
  GetPriorRecords();
  EndInsertAppend();
}

void TDataSet::InsertRecord(const std::vector<std::optional<std::string>>& values) {
  Insert();
  AddRecord(values);
}

void TDataSet::AppendRecord(const std::vector<std::optional<std::string>>& values) {
  Append();
  AddRecord(values);
}

void TDataSet::AddRecord(const std::vector<std::optional<std::string>>& values) {
  try {
    // Extra values are ignored, and a missing value (nullopt) leaves the field as it was
    // initialised.
    const size_t count = std::min(values.size(), FFields.size());
    for (size_t i = 0; i < count; ++i)
      if (values[i]) FFields[i]->SetAsString(*values[i]);
    if (BeforePost) BeforePost(*this);
    CheckOperation(
        [this] {
          CheckRequiredFields();
          AppendFromBuffer(ActiveBuffer());
        },
        OnPostError);
  } catch (...) {
    // Any failure cancels the new record before rethrowing.
    Cancel();
    throw;
  }
  SetState(dsBrowse);
  Resync();
  if (AfterPost) AfterPost(*this);
}

void TDataSet::CheckRequiredFields() {
  // Read-only and calculated fields are never required.
  for (const auto& field : FFields)
    if (field->Required() && !field->ReadOnly() && !field->Calculated() && field->IsNull())
      DatabaseError(fmt::sprintf(SFieldRequired, field->FieldName()));
}

void TDataSet::Post() {
  // UpdateRecord throws when the dataset is not editing, so Post needs edit or insert state.
  UpdateRecord();
  DataEvent(deCheckBrowseMode);
  if (BeforePost) BeforePost(*this);
  CheckOperation(
      [this] {
        CheckRequiredFields();
        PostRecordBuffer();
      },
      OnPostError);
  SetState(dsBrowse);
  Resync();
  if (AfterPost) AfterPost(*this);
}

void TDataSet::Cancel() {
  if (!IsEditState(FState)) return;
  DataEvent(deCheckBrowseMode);
  if (BeforeCancel) BeforeCancel(*this);
  // Cancelling an insert removes a record from view, so it counts as a scroll.
  const bool scrolls = FState == dsInsert;
  if (scrolls && BeforeScroll) BeforeScroll(*this);
  UpdateCursorPos();
  CancelRecordEdit();
  SetState(dsBrowse);
  Resync();
  if (AfterCancel) AfterCancel(*this);
  if (scrolls && AfterScroll) AfterScroll(*this);
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting an unposted new record just cancels it.
  if (FState == dsInsert) return Cancel();
  if (FRecordCount == 0) DatabaseError(SDataSetEmpty);
  CheckCanModify();
  DataEvent(deCheckBrowseMode);
  if (BeforeDelete) BeforeDelete(*this);
  if (BeforeScroll) BeforeScroll(*this);
  UpdateCursorPos();
  CheckOperation([this] { DeleteCurrentRecord(); }, OnDeleteError);
  SetState(dsBrowse);
  // Deleting may have refilled the window, leaving the cursor at its edge: the record that
  // took the deleted one's place stays active.
  UpdateCursorPos();
  Resync();
  if (AfterDelete) AfterDelete(*this);
  if (AfterScroll) AfterScroll(*this);
}

// ---- filtering ----

void TDataSet::SetFilterText(const std::string& text) {
  FFilterText = text;
  // The new text is applied at once only when filtering is on.
  if (FFiltered) ResyncAfterChange();
}

void TDataSet::SetFiltered(bool value) {
  if (value == FFiltered) return;
  FFiltered = value;
  ResyncAfterChange();
}

// ---- calculated fields ----

void TDataSet::CalculateFields(uint8_t* buffer) {
  // The temporary dsCalcFields state lets CheckFieldWritable accept writes to calculated fields;
  // the saved state is restored even when OnCalcFields throws.
  const TDataSetState saved = SetTempState(dsCalcFields);
  FCalcBuffer = buffer;
  try {
    ClearCalculatedArea(buffer);
    if (OnCalcFields) OnCalcFields(*this);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

// ---- events ----

void TDataSet::SendDataEvent(TDataEvent event, TField* field, int32_t info) {
  // A change to a stored field marks the record modified and recomputes the calculated fields.
  if (event == deFieldChange && field && !field->Calculated()) {
    FModified = true;
    if (IsEditState(FState)) GetCalcFields(ActiveBuffer());
  }
  // While controls are disabled, events are dropped, and a layout change is remembered to be sent
  // instead of deDataSetChange on enabling.
  if (FDisableCount > 0) {
    if (event == deLayoutChange) FEnableEvent = deLayoutChange;
    return;
  }
  for (TDataSource* source : FDataSources) source->DataEvent(event, field, info);
}

void TDataSet::DisableControls() {
  // Calls nest; only the first one records the state to compare with on enabling.
  if (FDisableCount++ == 0) {
    FDisableState = FState;
    FEnableEvent = deDataSetChange;
  }
}

void TDataSet::EnableControls() {
  // Unbalanced calls are ignored; events resume only at the outermost EnableControls.
  if (FDisableCount == 0 || --FDisableCount > 0) return;
  if (FDisableState != FState) DataEvent(deUpdateState);
  if (FDisableState != dsInactive && FState != dsInactive) DataEvent(FEnableEvent);
}

void TDataSet::AddDataSource(TDataSource* source) {
  FDataSources.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  std::erase(FDataSources, source);
  UpdateBufferCount();
}

// ---- fields ----

TField* TDataSet::FindField(std::string_view name) {
  for (const auto& field : FFields)
    if (SameFieldName(field->FieldName(), name)) return field.get();
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) {
  TField* field = FindField(name);
  if (!field) DatabaseError(fmt::sprintf(SFieldNotFound, std::string(name)));
  return *field;
}

TField& TDataSet::AddField(std::unique_ptr<TField> field) {
  CheckInactive();
  // Names are compared with SameFieldName, and a duplicate is rejected.
  if (FindField(field->FieldName()))
    DatabaseError(fmt::sprintf(SDuplicateFieldName, field->FieldName()));
  field->FDataSet = this;
  field->FIndex = FieldCount();
  FFields.push_back(std::move(field));
  return *FFields.back();
}

void TDataSet::CreateFields() {
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    const TFieldDef& def = FFieldDefs.Items(i);
    std::unique_ptr<TField> field = CreateFieldOfKind(def.DataType, def.Name, def.Size);
    // A definition whose data type has no field kind stops field creation with an error.
    if (!field) DatabaseError(fmt::sprintf(SFieldTypeUnknown, def.Name));
    field->SetReadOnly((def.Attributes & faReadonly) != 0);
    field->SetVisible((def.Attributes & faHiddenCol) == 0);
    field->SetRequired(def.Required);
    field->FDataSet = this;
    field->FIndex = FieldCount();
    FFields.push_back(std::move(field));
  }
}

void TDataSet::DestroyFields() {
  FFields.clear();
}

void TDataSet::BindFields(bool binding) {
  // Calculated fields are given consecutive offsets in the calculated area (sizes 8 and 4 give
  // offsets 0 and 8, total 12). Stored fields take their definition's field number, and unbinding
  // sets the numbers back to 0.
  FCalcFieldsSize = 0;
  for (const auto& field : FFields) {
    if (!binding) {
      field->FFieldNo = 0;
      continue;
    }
    if (field->Calculated()) {
      field->FFieldNo = -1;
      field->FOffset = FCalcFieldsSize;
      FCalcFieldsSize += field->DataSize();
      continue;
    }
    const TFieldDef* def = FFieldDefs.Find(field->FieldName());
    if (!def) DatabaseError(fmt::sprintf(SFieldNotFound, field->FieldName()));
    field->FFieldNo = def->FieldNo();
  }
}

bool TDataSet::GetFieldData(const TField& field, void* dest) {
  return FActive && FetchFieldValue(field, dest);
}

void TDataSet::CheckFieldWritable(const TField& field) const {
  // The temporary states may write any field, even read-only ones, without being in edit state.
  const bool temporary = FState == dsCalcFields || FState == dsFilter || FState == dsNewValue;
  if (!IsEditState(FState) && !temporary) DatabaseError(SNotEditing);
  if (field.ReadOnly() && !temporary)
    DatabaseError(fmt::sprintf(SFieldReadOnly, field.FieldName()));
}

void TDataSet::SetFieldData(TField& field, const void* source) {
  CheckFieldWritable(field);
  StoreFieldValue(field, source);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  CheckActive();
  // Reading a blob needs no edit state.
  if (mode != bmRead) CheckFieldWritable(field);
  return OpenBlobStream(field, mode);
}

std::string TDataSet::TranslateFieldText(const TField& /*field*/, std::string_view text,
                                         bool toOem) {
  // The text ends at its first NUL; without one, find returns npos and the whole text is kept.
  std::string translated(text.substr(0, std::min(text.size(), text.find('\0'))));
  if (translated.empty()) return translated;
  // A translation may use the terminator's room and never grows the text beyond it.
  translated.push_back('\0');
  translated.resize(
      static_cast<size_t>(TranslateText(translated.data(), translated.data(), toOem)));
  return translated;
}

// The base translation copies the text unchanged and returns its length.
int32_t TDataSet::TranslateText(const char* src, char* dest, bool /*toOem*/) {
  const size_t length = std::strlen(src);
  if (src != dest) std::memmove(dest, src, length + 1);
  return static_cast<int32_t>(length);
}

}  // namespace db
