// Cursors: how the table component walks a table. TVirtualCursor is the interface of thirteen
// operations that the physical cursor TDbfCursor and the index cursor (TIndexCursor,
// dbf_idxcur.h) implement; positions are 1-based, 0 stands before the first record and
// count + 1 after the last; bookmarks are physical record numbers. TRecordReadAhead reads the
// records a walk is about to visit in runs of growing length, so that walking a table costs
// one positioned read per run instead of one per record and asks the file's size only when
// the walk leaves the records it holds. A cursor borrows its file; the read-ahead borrows the
// table file and owns its run buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "dbf/table/dbf_dbffile.h"
#include "platform/system.h"

namespace dbf {

class TRecordReadAhead {
 public:
  // While it lives, the table's memo file reads ahead too; its window is dropped with every
  // run read or forgotten, so a memo is never older than the record that points at it.
  explicit TRecordReadAhead(TDbfFile& file);
  ~TRecordReadAhead();
  TRecordReadAhead(const TRecordReadAhead&) = delete;
  TRecordReadAhead& operator=(const TRecordReadAhead&) = delete;

  // The record count that settles whether record `recNo` exists: the count seen when the held
  // run was read while `recNo` lies inside the run (it exists), else the file's count (in
  // shared access, from the file's size), asked afresh unless asked less than kMaxRunAgeMs
  // ago with `recNo` below it.
  int32_t CountReaching(int32_t recNo);
  // Copies record `recNo` into `dest` (GetRecordSize() bytes) and returns the bytes read:
  // fewer than a record past the end of the file. Reads a new run unless the record is in
  // the held one; a run continues the walk in its direction with twice the length of the
  // last run (up to kMaxRunBytes), or is a single record when the walk jumped.
  int32_t Read(int32_t recNo, uint8_t* dest);
  // Drops the held run: the next read goes to the file. Called whenever a record may have
  // changed (inserts, refreshes) or a walk starts afresh.
  void Forget();
  // Drops the held run when it is older than kMaxRunAgeMs. Inline, with BeforeFetch: the
  // component asks before every record it fetches.
  void ForgetIfStale() {
    if (FCount != 0 && platform::CoarseMilliseconds() - FReadAt > kMaxRunAgeMs) DropRun();
  }
  // This process has just written record `recNo` (under its lock) as `record`: a held run
  // takes the new bytes, so that the walk goes on without reading again.
  void Wrote(int32_t recNo, const uint8_t* record);
  // The held run's copy of record `recNo` (GetRecordSize() bytes, valid until the run
  // changes), or nullptr when the run lacks it. While it answers, CountReaching(recNo) and
  // Read(recNo) would answer from the run too, asking the file nothing.
  const uint8_t* HeldRecord(int32_t recNo) const {
    if (!Holds(recNo)) return nullptr;
    return FRun.data() +
           static_cast<size_t>(recNo - FFirst) * static_cast<size_t>(FFile.GetRecordSize());
  }
  // Before a fetch: a record asked for again (`again`) is read afresh unless it is the record
  // just written, whose bytes the run holds; other fetches only drop a stale run.
  void BeforeFetch(bool again, int32_t recNo) {
    if (again) return BeforeFetchAgain(recNo);
    FWritten = 0;
    ForgetIfStale();
  }

  static constexpr int32_t kMaxRunBytes = 1 << 18;
  // A run is used for at most this long (ms) before it is read again (the table component
  // asks at every fetch), so that records other processes change show while browsing.
  static constexpr int64_t kMaxRunAgeMs = 100;

 private:
  bool Holds(int32_t recNo) const {
    return FCount != 0 && recNo >= FFirst && recNo < FFirst + FCount;
  }
  void BeforeFetchAgain(int32_t recNo);
  void DropRun();
  void ReadRun(int32_t recNo);

  TDbfFile& FFile;
  std::vector<uint8_t> FRun;
  int32_t FFirst = 0;         // record number of the run's first record
  int32_t FCount = 0;         // whole records in the run; 0: none held
  int32_t FRecordCount = 0;   // the file's count when the run was read
  int32_t FLastLength = 0;    // records asked for by the last run
  int64_t FReadAt = 0;        // coarse monotonic time of the run's read, ms
  int32_t FWritten = 0;       // the record Wrote gave, until the next fetch; 0: none
  int32_t FCountAsked = 0;    // the file's count when last asked outside a run
  int64_t FCountAskedAt = 0;  // when, ms; 0: not asked since the last Forget
};

class TVirtualCursor {
 public:
  explicit TVirtualCursor(TPagedFile& file) : FFile(file) {}
  virtual ~TVirtualCursor() = default;
  TVirtualCursor(const TVirtualCursor&) = delete;
  TVirtualCursor& operator=(const TVirtualCursor&) = delete;

  // Index cursors implement these in this order; do not reorder.
  virtual int32_t CurrentRecordNumber() = 0;
  virtual int32_t CurrentPosition() = 0;
  virtual int32_t PositionCount() = 0;
  virtual void SeekRecordNumber(int32_t recNo) = 0;
  virtual void SeekPosition(int32_t position) = 0;
  // False when the move went past the end (start).
  virtual bool MoveNext() = 0;
  virtual bool MovePrevious() = 0;
  virtual void MoveBeforeFirst() = 0;
  virtual void MoveAfterLast() = 0;
  virtual int32_t CurrentBookmark() = 0;
  virtual void SeekBookmark(int32_t bookmark) = 0;
  virtual void RecordAdded(int32_t recNo, const uint8_t* record) = 0;
  virtual void RecordChanged(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) = 0;

  TPagedFile& File() { return FFile; }

 protected:
  TPagedFile& FFile;
};

// Physical order: the position is the record number, deleted records included. Counts come
// through the read-ahead, so a walk inside a held run asks the file nothing.
class TDbfCursor final : public TVirtualCursor {
 public:
  TDbfCursor(TDbfFile& file, TRecordReadAhead& readAhead)
      : TVirtualCursor(file), FReadAhead(readAhead) {}

  int32_t CurrentRecordNumber() override { return FCurrent; }
  int32_t CurrentPosition() override { return FCurrent; }
  // The table's record count, asked afresh.
  int32_t PositionCount() override;
  void SeekRecordNumber(int32_t recNo) override { FCurrent = recNo; }
  void SeekPosition(int32_t position) override { FCurrent = position; }
  bool MoveNext() override;
  bool MovePrevious() override;
  void MoveBeforeFirst() override { FCurrent = 0; }
  void MoveAfterLast() override;
  int32_t CurrentBookmark() override { return FCurrent; }
  void SeekBookmark(int32_t bookmark) override { FCurrent = bookmark; }
  // The new record is the last one.
  void RecordAdded(int32_t recNo, const uint8_t* record) override;
  void RecordChanged(int32_t, const uint8_t*, const uint8_t*) override {}

 private:
  TRecordReadAhead& FReadAhead;
  int32_t FCurrent = 0;
};

}  // namespace dbf
