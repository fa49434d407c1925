// A small dataset held in memory, for testing the framework on its own: rows of fixed-layout
// records in a vector (physical order, 1-based row numbers as 4-byte bookmarks), deleted rows
// kept but skipped, blobs in a side table. It supplies every operation TDataSet leaves open,
// in the shape the table component does (buffer = bookmark, flag, record, calculated area),
// and logs the calls that move its cursor or fetch, so tests can check the calling order.
#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dataset/db_dataset.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"

namespace testing_util {

// Buffer layout: bytes 0 to 3 hold the row number as bookmark, byte 4 the bookmark flag, the
// record starts at byte 5, and the calculated area follows the record. Within the record, each
// column has one presence byte (0 means null) followed by its value.
class TMemoryDataSet : public db::TDataSet {
 public:
  // Size matters only for ftString columns, since ReadFieldDefinitions passes it only for them.
  // Attributes are copied into the field definition.
  struct Column {
    std::string Name;
    db::TFieldType Kind;
    int32_t Size = 0;  // characters of a text column
    uint8_t Attributes = 0;
  };

  // Each column takes one presence byte plus its value size. In EveryKind, NAME takes 1+9 = 10
  // bytes, so SMALL starts at offset 10. The whole record comes to 83 bytes.
  explicit TMemoryDataSet(std::vector<Column> columns) : FColumns(std::move(columns)) {
    SetBookmarkSize(4);
    int32_t offset = 0;
    for (const Column& column : FColumns) {
      FOffsets.push_back(offset);
      offset += 1 + ValueSize(column);
    }
    FRecordSize = offset;
  }
  ~TMemoryDataSet() override { Close(); }

  // Adds a stored row; each text is the value of its column ("" for none): numbers in C
  // notation, logicals "T"/"F", dates "YYYY-MM-DD", date-times "YYYY-MM-DDThh:mm:ss".
  void AddRow(const std::vector<std::string>& texts) {
    // The record starts zeroed, so columns left without text have presence byte 0 and read as
    // null. Texts beyond the column count are ignored.
    std::vector<uint8_t> record(static_cast<size_t>(FRecordSize), 0);
    for (size_t i = 0; i < FColumns.size() && i < texts.size(); ++i)
      if (!texts[i].empty()) EncodeText(i, texts[i], record.data());
    FRows.push_back({std::move(record), false});
  }
  // Rows are numbered from 1; deleted rows stay and are skipped.
  void MarkDeleted(int32_t row) { FRows[static_cast<size_t>(row - 1)].Deleted = true; }
  int32_t RowCount() const { return static_cast<int32_t>(FRows.size()); }
  bool RowDeleted(int32_t row) const { return FRows[static_cast<size_t>(row - 1)].Deleted; }

  // "start", "end", "bookmark 3", "buffer 3", "fetch next", "fetch prior", "fetch current".
  std::vector<std::string> Calls;
  // Rows BeginRecordEdit refuses with "Record locked." (EDatabaseError).
  std::set<int32_t> LockedRows;
  int32_t EditRow() const { return FEditRow; }
  int32_t Cursor() const { return FCurrent; }
  int32_t OpenCount = 0, CloseCount = 0;
  // What ModificationAllowed answers.
  bool AllowModification = true;

  using db::TDataSet::ActiveBuffer;

 protected:
  static constexpr int32_t kFlagOffset = 4;
  static constexpr int32_t kRecordOffset = 5;

  // Field definitions are rebuilt from the columns on every open. Fields are created only when
  // none are persistent. The cursor starts before the first row, at 0.
  void OpenTableFiles() override {
    ++OpenCount;
    FieldDefs().SetOutOfDate();
    FieldDefs().Update();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    FOpen = true;
    FCurrent = 0;
  }
  // Only default-created fields are destroyed, so fields added with AddField survive a close.
  void CloseTableFiles() override {
    ++CloseCount;
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    FOpen = false;
  }
  void ReadFieldDefinitions() override {
    FieldDefs().Clear();
    for (const Column& column : FColumns) {
      db::TFieldDef& def =
          FieldDefs().Add(column.Name, column.Kind, column.Kind == db::ftString ? column.Size : 0);
      def.Attributes = column.Attributes;
    }
  }
  bool HasCursor() override { return FOpen; }
  bool ModificationAllowed() override { return AllowModification; }

  uint8_t* AllocateRecordBuffer() override {
    // The buffer is zero-filled, so a new buffer has every column null.
    return new uint8_t[static_cast<size_t>(BufferSize())]();
  }
  void ReleaseRecordBuffer(uint8_t* buffer) override { delete[] buffer; }
  void ReadBufferBookmark(const uint8_t* buffer, void* dest) override {
    std::memcpy(dest, buffer, 4);
  }
  void WriteBufferBookmark(uint8_t* buffer, const void* source) override {
    std::memcpy(buffer, source, 4);
  }
  db::TBookmarkFlag ReadBufferBookmarkFlag(const uint8_t* buffer) override {
    return static_cast<db::TBookmarkFlag>(buffer[kFlagOffset]);
  }
  void WriteBufferBookmarkFlag(uint8_t* buffer, db::TBookmarkFlag flag) override {
    buffer[kFlagOffset] = flag;
  }

  // FCurrent is 0 before the first row and count+1 after the last. Next and prior step and clamp
  // at those ends, and the loop skips deleted and filtered-out rows. Example: with rows 1 to 3,
  // row 2 deleted and FCurrent at 1, next copies row 2, rejects it, and stops at row 3.
  db::TGetResult FetchRecord(uint8_t* buffer, db::TGetMode direction) override {
    static const char* const kNames[] = {"fetch current", "fetch next", "fetch prior"};
    // The names are indexed by the numeric value of direction, so their order has to match the
    // order of the TGetMode values.
    Calls.push_back(kNames[direction]);
    const int32_t count = RowCount();
    if (count == 0) return db::grEOF;
    db::TGetResult result;
    bool acceptable;
    do {
      result = db::grOK;
      acceptable = false;
      if (direction == db::gmNext) {
        FCurrent = FCurrent > count ? count + 1 : FCurrent + 1;
        if (FCurrent > count) result = db::grEOF;
      } else if (direction == db::gmPrior) {
        FCurrent = FCurrent <= 0 ? 0 : FCurrent - 1;
        if (FCurrent == 0) result = db::grBOF;
      }
      if (result == db::grOK) {
        if (FCurrent < 1 || FCurrent > count) {
          result = db::grError;
        } else {
          const Row& row = FRows[static_cast<size_t>(FCurrent - 1)];
          std::memcpy(buffer + kRecordOffset, row.Record.data(), row.Record.size());
          acceptable = !row.Deleted;
        }
      }
      if (result == db::grOK && acceptable && Filtered()) acceptable = Judge(buffer);
      // gmCurrent never steps, so an unacceptable current row ends with an error instead of a
      // search.
      if (direction == db::gmCurrent && !acceptable && result == db::grOK) result = db::grError;
    } while (result == db::grOK && !acceptable);
    if (result != db::grOK) {
      const int32_t none = -1;
      // A failed fetch gets bookmark -1, which matches no row.
      std::memcpy(buffer, &none, 4);
      return result;
    }
    // The calculated area is cleared before GetCalcFields runs, so values left from the buffer's
    // previous record cannot show through.
    ClearCalculatedArea(buffer);
    std::memcpy(buffer, &FCurrent, 4);
    buffer[kFlagOffset] = db::bfCurrent;
    GetCalcFields(buffer);
    return result;
  }

  void MoveToStart() override {
    Calls.push_back("start");
    FCurrent = 0;
  }
  void MoveToEnd() override {
    Calls.push_back("end");
    FCurrent = RowCount() + 1;
  }
  void MoveToBookmark(const void* bookmark) override {
    std::memcpy(&FCurrent, bookmark, 4);
    Calls.push_back("bookmark " + std::to_string(FCurrent));
  }
  void MoveToBufferRecord(const uint8_t* buffer) override {
    // An inserted buffer has no stored row, so the cursor stays where it is.
    if (buffer[kFlagOffset] == db::bfInserted) return;
    std::memcpy(&FCurrent, buffer, 4);
    Calls.push_back("buffer " + std::to_string(FCurrent));
  }
  int32_t CompareBookmarkValues(const void* first, const void* second) override {
    // A null bookmark sorts after any non-null one, and two nulls compare equal.
    if (!first || !second) return first ? -1 : second ? 1 : 0;
    int32_t a, b;
    std::memcpy(&a, first, 4);
    std::memcpy(&b, second, 4);
    return a < b ? -1 : a > b ? 1 : 0;
  }
  int32_t CountRecords() override { return RowCount(); }
  // Record numbers are physical row numbers, so deleted rows still count.
  int32_t CurrentRecNo() override { return FCurrent; }
  void MoveToRecNo(int32_t recNo) override { FCurrent = recNo; }

  // For a stored field (FieldNo > 0), a presence byte of 0 reports null, and a null dest only asks
  // whether a value exists. Any other field is read from the calculated area at its Offset and is
  // always reported present.
  bool FetchFieldValue(const db::TField& field, void* dest) override {
    const uint8_t* buffer = CurrentBuffer();
    if (!buffer) return false;
    if (field.FieldNo() > 0) {
      const size_t column = static_cast<size_t>(field.FieldNo() - 1);
      const uint8_t* value = buffer + kRecordOffset + FOffsets[column];
      if (value[0] == 0) return false;
      if (dest) std::memcpy(dest, value + 1, static_cast<size_t>(ValueSize(FColumns[column])));
      return true;
    }
    if (dest)
      std::memcpy(dest, buffer + kRecordOffset + FRecordSize + field.Offset(),
                  static_cast<size_t>(field.DataSize()));
    return true;
  }
  void ClearCalculatedArea(uint8_t* buffer) override {
    std::memset(buffer + kRecordOffset + FRecordSize, 0, static_cast<size_t>(CalcFieldsSize()));
  }

  void BeginRecordEdit() override {
    // The lock check comes before FEditRow changes, so a locked row leaves no edit begun.
    if (LockedRows.count(FCurrent)) throw platform::EDatabaseError("Record locked.");
    FEditRow = FCurrent;
    const Row& row = FRows[static_cast<size_t>(FEditRow - 1)];
    // The stored row is copied into the active buffer, so an edit starts from the stored values.
    std::memcpy(ActiveBuffer() + kRecordOffset, row.Record.data(), row.Record.size());
  }
  void InitialiseRecordBuffer(uint8_t* buffer) override {
    // Clears the bookmark, flag and record but not the calculated area.
    std::memset(buffer, 0, static_cast<size_t>(kRecordOffset + FRecordSize));
  }
  void StoreFieldValue(db::TField& field, const void* source) override {
    // During calculation, values go to the calculation buffer. A null source clears the presence
    // byte and zeroes the value.
    uint8_t* buffer = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (field.FieldNo() > 0) {
      const size_t column = static_cast<size_t>(field.FieldNo() - 1);
      uint8_t* value = buffer + kRecordOffset + FOffsets[column];
      const size_t size = static_cast<size_t>(ValueSize(FColumns[column]));
      value[0] = source ? 1 : 0;
      if (source)
        std::memcpy(value + 1, source, size);
      else
        std::memset(value + 1, 0, size);
    } else {
      uint8_t* value = buffer + kRecordOffset + FRecordSize + field.Offset();
      if (source)
        std::memcpy(value, source, static_cast<size_t>(field.DataSize()));
      else
        std::memset(value, 0, static_cast<size_t>(field.DataSize()));
    }
    const db::TDataSetState state = State();
    // No field-change event is sent while calculating, filtering or setting new values.
    if (state != db::dsCalcFields && state != db::dsFilter && state != db::dsNewValue)
      DataEvent(db::deFieldChange, &field);
  }
  void PostRecordBuffer() override {
    const uint8_t* record = ActiveBuffer() + kRecordOffset;
    if (State() == db::dsEdit) {
      std::memcpy(FRows[static_cast<size_t>(FEditRow - 1)].Record.data(), record,
                  static_cast<size_t>(FRecordSize));
      FEditRow = -1;
      return;
    }
    // An insert always appends its row at the end, whatever the cursor position, and then moves
    // the cursor to that row.
    FRows.push_back({std::vector<uint8_t>(record, record + FRecordSize), false});
    FCurrent = RowCount();
  }
  void AppendFromBuffer(uint8_t* buffer) override {
    Calls.push_back("append from buffer");
    const uint8_t* record = buffer + kRecordOffset;
    FRows.push_back({std::vector<uint8_t>(record, record + FRecordSize), false});
    FCurrent = RowCount();
  }
  void CancelRecordEdit() override { FEditRow = -1; }
  // The row is only marked, so row numbers and bookmarks of later rows stay valid.
  void DeleteCurrentRecord() override { MarkDeleted(FCurrent); }

  std::unique_ptr<db::TStream> OpenBlobStream(db::TField& field,
                                              db::TBlobStreamMode mode) override {
    uint8_t* buffer = CurrentBuffer();
    uint8_t* value =
        buffer ? buffer + kRecordOffset + FOffsets[static_cast<size_t>(field.FieldNo() - 1)]
               : nullptr;
    // A stored blob value is a 1-based index into FBlobs. A missing value or index 0 gives an
    // empty stream.
    if (mode == db::bmRead) {
      auto stream = std::make_unique<db::TMemoryStream>();
      int32_t index = 0;
      if (value && value[0]) std::memcpy(&index, value + 1, 4);
      if (index > 0) stream->Assign(FBlobs[static_cast<size_t>(index - 1)]);
      stream->SetPosition(0);
      return stream;
    }
    // A write stream stores nothing until it is destroyed.
    return std::make_unique<TBlobWriter>(*this, field);
  }

 private:
  struct Row {
    std::vector<uint8_t> Record;
    bool Deleted;
  };

  // Stores its content as a new blob of the active record when it is dropped.
  class TBlobWriter : public db::TMemoryStream {
   public:
    TBlobWriter(TMemoryDataSet& owner, db::TField& field) : FOwner(owner), FField(field) {}
    ~TBlobWriter() override {
      // Each write appends a new blob and never removes old ones. Empty content still appends an
      // entry but stores null in the field.
      FOwner.FBlobs.push_back(Memory());
      const int32_t index = static_cast<int32_t>(FOwner.FBlobs.size());
      FOwner.StoreFieldValue(FField, Memory().empty() ? nullptr : &index);
    }

   private:
    TMemoryDataSet& FOwner;
    db::TField& FField;
  };

  static int32_t ValueSize(const Column& column) {
    switch (column.Kind) {
      case db::ftString:
        // Strings get one byte beyond their size; for NAME, Size 8 gives 9 bytes, and the last one
        // stays zero.
        return column.Size + 1;
      case db::ftSmallint:
      case db::ftBoolean:
        return 2;
      case db::ftLargeint:
      case db::ftFloat:
      case db::ftCurrency:
      case db::ftDateTime:
        return 8;
      default:  // integers, dates, blob indexes
        return 4;
    }
  }
  int32_t BufferSize() const { return kRecordOffset + FRecordSize + CalcFieldsSize() + 3; }

  // The buffer fields read, by state.
  uint8_t* CurrentBuffer() {
    // While fields are calculated or a filter is judged, reads must see the buffer being worked
    // on, not the active record.
    switch (State()) {
      case db::dsCalcFields:
        return CalcBuffer();
      case db::dsFilter:
        return FFilterBuffer;
      default:
        return IsEmpty() ? nullptr : ActiveBuffer();
    }
  }
  // Sets FFilterBuffer so that field reads inside the handler see the fetched candidate. The state
  // is restored even when the handler throws. With no handler, every row is accepted.
  bool Judge(uint8_t* buffer) {
    bool accept = true;
    FFilterBuffer = buffer;
    const db::TDataSetState saved = SetTempState(db::dsFilter);
    try {
      if (OnFilterRecord) OnFilterRecord(*this, accept);
    } catch (...) {
      RestoreState(saved);
      throw;
    }
    RestoreState(saved);
    return accept;
  }

  void EncodeText(size_t column, const std::string& text, uint8_t* record) {
    uint8_t* value = record + FOffsets[column];
    value[0] = 1;
    uint8_t* data = value + 1;
    auto put = [data](auto number) { std::memcpy(data, &number, sizeof number); };
    switch (FColumns[column].Kind) {
      case db::ftString:
        // Text longer than the column is cut to Size bytes here, with no error.
        std::memcpy(data, text.data(),
                    std::min(text.size(), static_cast<size_t>(FColumns[column].Size)));
        break;
      case db::ftSmallint:
        put(static_cast<int16_t>(std::stoi(text)));
        break;
      case db::ftBoolean:
        // Only "T" is true; any other text stores false.
        put(static_cast<int16_t>(text == "T"));
        break;
      case db::ftLargeint:
        put(static_cast<int64_t>(std::stoll(text)));
        break;
      case db::ftFloat:
      case db::ftCurrency:
        put(std::stod(text));
        break;
      case db::ftDate:
        put(platform::DateTimeToDayNumber(IsoDate(text)));
        break;
      case db::ftDateTime:
        put(platform::DateTimeToBDETimeStamp(IsoDate(text) + IsoTime(text)));
        break;
      case db::ftMemo:
      case db::ftBlob:
        // Memo and blob texts become a new blob, referenced by a 1-based index.
        FBlobs.push_back(text);
        put(static_cast<int32_t>(FBlobs.size()));
        break;
      default:
        // Integer, auto-increment and any other kind are stored as 4 bytes. std::stoi throws on
        // text that is not a number.
        put(static_cast<int32_t>(std::stoi(text)));
        break;
    }
  }
  // Reads fixed positions: year from 0 to 3, month from 5 to 6, day from 8 to 9. If TryEncodeDate
  // refuses the date, the result stays 0.
  static platform::TDateTime IsoDate(const std::string& text) {
    platform::TDateTime date = 0;
    platform::TryEncodeDate(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                            std::stoi(text.substr(8, 2)), date);
    return date;
  }
  static platform::TDateTime IsoTime(const std::string& text) {
    platform::TDateTime time = 0;
    // A text shorter than 19 characters has no time, so it gives midnight.
    if (text.size() >= 19)
      platform::TryEncodeTime(std::stoi(text.substr(11, 2)), std::stoi(text.substr(14, 2)),
                              std::stoi(text.substr(17, 2)), 0, time);
    return time;
  }

  std::vector<Column> FColumns;
  // Offset of each column's presence byte within the record, in column order.
  std::vector<int32_t> FOffsets;
  int32_t FRecordSize = 0;
  std::vector<Row> FRows;
  std::vector<std::string> FBlobs;
  // 0 means before the first row and RowCount()+1 means after the last.
  int32_t FCurrent = 0;
  // -1 when no edit is in progress.
  int32_t FEditRow = -1;
  uint8_t* FFilterBuffer = nullptr;
  bool FOpen = false;
};

}  // namespace testing_util
