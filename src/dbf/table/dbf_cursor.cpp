#include "dbf/table/dbf_cursor.h"

#include <algorithm>
#include <cstring>

#include "platform/system.h"

namespace dbf {
using platform::CoarseMilliseconds;

// ---- TRecordReadAhead ----

TRecordReadAhead::TRecordReadAhead(TDbfFile& file) : FFile(file) {
  FFile.SetMemoReadAhead(true);
}

TRecordReadAhead::~TRecordReadAhead() {
  FFile.SetMemoReadAhead(false);
}

void TRecordReadAhead::Forget() {
  FCount = 0;
  FCountAskedAt = 0;
  FLastLength = 0;
  FWritten = 0;
  FFile.DropMemoReadAhead();
}

void TRecordReadAhead::Wrote(int32_t recNo, const uint8_t* record) {
  if (!Holds(recNo)) return Forget();
  const auto recordSize = static_cast<size_t>(FFile.GetRecordSize());
  std::memcpy(FRun.data() + static_cast<size_t>(recNo - FFirst) * recordSize, record, recordSize);
  FWritten = recNo;
}

void TRecordReadAhead::BeforeFetchAgain(int32_t recNo) {
  const bool justWritten = FWritten == recNo && Holds(recNo);
  FWritten = 0;
  if (!justWritten) Forget();
}

void TRecordReadAhead::DropRun() {
  FCount = 0;
  FFile.DropMemoReadAhead();
}

int32_t TRecordReadAhead::CountReaching(int32_t recNo) {
  if (Holds(recNo)) return FRecordCount;
  // A count asked a moment ago still answers for the records below it (records are not taken
  // away while others read); one beyond it may have been appended since and is asked afresh.
  const int64_t now = CoarseMilliseconds();
  if (FCountAskedAt == 0 || recNo > FCountAsked || now - FCountAskedAt > kMaxRunAgeMs) {
    FCountAsked = FFile.GetRecordCount();
    FCountAskedAt = now;
  }
  return FCountAsked;
}

int32_t TRecordReadAhead::Read(int32_t recNo, uint8_t* dest) {
  const int32_t recordSize = FFile.GetRecordSize();
  if (!Holds(recNo)) ReadRun(recNo);
  if (!Holds(recNo)) return FFile.ReadRecord(recNo, dest);
  std::memcpy(dest, FRun.data() + static_cast<size_t>(recNo - FFirst) * recordSize,
              static_cast<size_t>(recordSize));
  return recordSize;
}

void TRecordReadAhead::ReadRun(int32_t recNo) {
  const int32_t recordSize = FFile.GetRecordSize();
  const bool forward = FCount > 0 && recNo == FFirst + FCount;
  const bool backward = FCount > 0 && recNo == FFirst - 1;
  const int32_t most = std::max(1, kMaxRunBytes / std::max(recordSize, 1));
  const int32_t length = forward || backward ? std::min(most, std::max(1, FLastLength * 2)) : 1;
  FCount = 0;
  // Memos are read after the records that point at them, never from an older window.
  FFile.DropMemoReadAhead();
  FRecordCount = FFile.GetRecordCount();
  if (recordSize <= 0 || recNo < 1 || recNo > FRecordCount) return;
  int32_t first = backward ? std::max(1, recNo - length + 1) : recNo;
  const int32_t wanted = std::min(length, FRecordCount - first + 1);
  // The buffer only grows: the runs of every walk from its start are short, then longer, and
  // refilling the grown part with zeros each time would cost a walk more than the reads.
  const size_t bytes = static_cast<size_t>(wanted) * static_cast<size_t>(recordSize);
  if (FRun.size() < bytes) FRun.resize(bytes);
  const int32_t got =
      FFile.ReadChunk(FRun.data(), wanted * recordSize, FFile.CalcPageOffset(first));
  FFirst = first;
  FCount = std::max(0, got) / recordSize;
  FLastLength = length;
  FReadAt = CoarseMilliseconds();
}

// ---- TDbfCursor ----

int32_t TDbfCursor::PositionCount() {
  return static_cast<TDbfFile&>(FFile).GetRecordCount();
}

bool TDbfCursor::MoveNext() {
  const int32_t count = FReadAhead.CountReaching(FCurrent + 1);
  FCurrent = FCurrent > count ? count + 1 : FCurrent + 1;
  return FCurrent <= count;
}

bool TDbfCursor::MovePrevious() {
  FCurrent = FCurrent <= 0 ? 0 : FCurrent - 1;
  return FCurrent > 0;
}

void TDbfCursor::MoveAfterLast() {
  const int32_t count = PositionCount();
  FCurrent = count > 0 ? count + 1 : 0;
}

void TDbfCursor::RecordAdded(int32_t, const uint8_t*) {
  FCurrent = PositionCount();
}

}  // namespace dbf
