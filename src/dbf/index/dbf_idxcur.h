// The index cursor: walks a table in the order of the current tag of an index file, for the
// table component. Every cursor operation goes to the index file's path; positions are the
// tag's approximate sequential numbers and record numbers those its leaf entries hold. Adds
// the key search and the range bounds the component needs. Borrows the index file (which tag
// it follows is the file's current tag, so selecting another tag changes what it walks).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "dbf/index/dbf_idxfile.h"
#include "dbf/table/dbf_cursor.h"

namespace dbf {

// A value to search for: a number, or a text in the tag's collation code page.
using TSearchValue = std::variant<double, std::string>;

enum class TSearchType : int32_t { Exact = 0, EqualOrGreater = 1, Greater = 2 };

class TIndexCursor : public TVirtualCursor {
 public:
  explicit TIndexCursor(TIndexFile& indexFile);

  // -1 before the first entry, after the last and outside the range bounds.
  int32_t CurrentRecordNumber() override { return FIndexFile.CurrentRecNo(); }
  // 0 before the first entry, 2147483647 after the last, else the approximate position.
  int32_t CurrentPosition() override { return FIndexFile.SequentialRecNo(); }
  int32_t PositionCount() override { return FIndexFile.EstimatedCount(); }
  // Positions on the record's entry (its key is built from the record as stored).
  void SeekRecordNumber(int32_t recNo) override { FIndexFile.GotoRecord(recNo); }
  void SeekPosition(int32_t position) override { FIndexFile.SetSequentialRecNo(position); }
  bool MoveNext() override { return FIndexFile.Next(); }
  bool MovePrevious() override { return FIndexFile.Prev(); }
  void MoveBeforeFirst() override { FIndexFile.GotoBOF(); }
  void MoveAfterLast() override { FIndexFile.GotoEOF(); }
  // The current entry's record number without the bounds test; 0 at either end.
  int32_t CurrentBookmark() override { return FIndexFile.CurrentEntryRecNo(); }
  // 0: before the first entry; 2147483647: after the last; else the record's entry.
  void SeekBookmark(int32_t bookmark) override { FIndexFile.GotoBookmark(bookmark); }
  void RecordAdded(int32_t recNo, const uint8_t* record) override {
    FIndexFile.InsertKeys(recNo, record);
  }
  void RecordChanged(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) override {
    FIndexFile.UpdateKeys(recNo, oldRecord, newRecord);
  }

  void SetLowBoundHere() { FIndexFile.SetLowBoundHere(); }
  void SetHighBoundHere() { FIndexFile.SetHighBoundHere(); }
  void ClearBounds() { FIndexFile.ClearBounds(); }

  // The key bytes of `value` for the current tag: a numeric tag takes the number (a text is
  // read as one; throws platform::EConvertError when it is none), stored as the tag stores
  // numbers; a date tag also takes a date text (YYYY-MM-DD or YYYYMMDD); a character tag takes the text (a number as its shortest text) cut or padded
  // with blanks to the key length, untranslated.
  std::vector<uint8_t> VariantToKey(const TSearchValue& value);
  // Positions on the first entry whose key is equal (Exact), not below (EqualOrGreater) or
  // above (Greater) `key`; true when found. A failed search returns to the position it
  // started from (approximately: by sequential number).
  bool SearchKey(const uint8_t* key, TSearchType type);
  // Limits the walk to the entries from the first key not below `low` to the last key not
  // above `high` (key bytes as VariantToKey makes them); nullptr leaves that end open.
  void SetRange(const uint8_t* low, const uint8_t* high);

  TIndexFile& IndexFile() { return FIndexFile; }

 private:
  TIndexFile& FIndexFile;
};

}  // namespace dbf
