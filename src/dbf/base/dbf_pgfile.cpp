/*
 * Gives a disk file page-addressed access, with a cached header buffer, a tracked file size, an
 * undo journal and byte-range locks. Reads and writes go through `Seek`, which sets `FPosition`
 * and may raise `FCachedSize`, and then `ReadWithRetry` or `WriteAtPosition`. Any growth of the
 * tracked size sets `FNeedRecalc`, so `TrackedRecordCount` recounts pages lazily. Between
 * `BeginUndo` and `EndUndo`/`RollBackUndo`, each store first saves the bytes it overwrites.
 * Setters that move the header flush pending header bytes before the layout changes.
 * `TryExclusive`/`EndExclusive` reopen the file in another mode and remember the mode to return to
 * in `FTempMode`.
 */
#include "dbf/base/dbf_pgfile.h"

#include <fmt/printf.h>

#include <algorithm>

#include "dbf/base/dbf_common.h"
#include "dbf/base/dbf_str.h"
#include "platform/exceptions.h"
#include "platform/system.h"

namespace dbf {
namespace {

// Highest virtual lock byte: the header lock (page 0); record r locks the byte r below it.
constexpr uint32_t kVirtualLockBase = 0xEFFFFFFEu;
constexpr uint32_t kLockPollMs = 10;
constexpr uint32_t kReadRetryMs = 1;

// A missing file with auto-create set is created in the create twin of the asked mode.
TPagedFileMode AutoCreateMode(TPagedFileMode mode) {
  // A read-only request is turned into a read-write create, since an empty file has to be written.
  switch (mode) {
    case pfExclusiveOpen:
      return pfExclusiveCreate;
    case pfReadWriteOpen:
    case pfReadOnly:
      return pfReadWriteCreate;
    default:
      return mode;
  }
}

// The shared mode to return to after exclusive access; never a create mode, so that
// returning does not empty the file.
TPagedFileMode ReopenMode(TPagedFileMode mode) {
  return mode == pfReadOnly ? pfReadOnly : pfReadWriteOpen;
}

// Process-wide: one hook is asked by every paged file.
TWriteFaultHook gWriteFaultHook = nullptr;

}  // namespace

void SetWriteFaultHook(TWriteFaultHook hook) {
  gWriteFaultHook = hook;
}

// Nothing is opened here; the caller sets the mode and calls `OpenFile`.
TPagedFile::TPagedFile(const std::string& fileName) : FFileName(fileName) {}

TPagedFile::~TPagedFile() {
  // Calls this class's `CloseFile`, so a pending header is still written when the object goes
  // away.
  TPagedFile::CloseFile();
}

void TPagedFile::OpenFile() {
  if (FStream) return;
  if (!platform::File::Exists(FFileName)) {
    if (FAutoCreate) FMode = AutoCreateMode(FMode);
    if (!IsCreateMode())
      throw platform::Exception(
          fmt::sprintf(STRING_FILE_NOT_FOUND, GetCompleteFileName("", FFileName)));
    // The empty file is created first, then opened below in the chosen mode.
    platform::File::CreateEmpty(FFileName);
  }
  using platform::FileAccess;
  using platform::FileShare;
  // Exclusive modes deny other openers write access; shared modes deny nothing and rely on page
  // locks.
  const bool exclusive = FMode == pfExclusiveCreate || FMode == pfExclusiveOpen;
  const FileAccess access = FMode == pfReadOnly ? FileAccess::Read : FileAccess::ReadWrite;
  FStream = std::make_unique<platform::File>(
      FFileName, access, exclusive ? FileShare::DenyWrite : FileShare::DenyNone);
  // A create mode also empties a file that already existed.
  if (IsCreateMode()) FStream->SetSize(0);
  FCachedSize = ActualSize();
  FNeedRecalc = true;
  // Exclusive access skips all locking: `LockPage` then returns true at once.
  FNeedLocks = IsSharedAccess();
  FPosition = 0;
}

void TPagedFile::CloseFile() {
  if (!FStream) return;
  // The header is written before the stream goes, or a change pending from `WriteHeader` would be
  // lost.
  FlushHeader();
  FStream.reset();
}

void TPagedFile::DeleteFile() {
  // Does nothing while the file is open.
  if (!FStream) platform::File::Delete(FFileName);
}

bool TPagedFile::IsCreateMode() const {
  return FMode == pfExclusiveCreate || FMode == pfReadWriteCreate;
}

bool TPagedFile::IsSharedAccess() const {
  return FMode == pfReadWriteCreate || FMode == pfReadWriteOpen || FMode == pfReadOnly;
}

void TPagedFile::CheckExclusiveAccess() const {
  if (IsSharedAccess()) throw platform::EDbfError(STRING_NEED_EXCLUSIVE_ACCESS);
}

int64_t TPagedFile::CalcPageOffset(int32_t pageNo) const {
  // With header 512 bytes at offset 0 and pages of 100 bytes, page 1 starts at 512 and page 3 at
  // 712. Page 0 is always the header's start, 0.
  if (!FPageOffsetByHeader) return int64_t(pageNo) * FPageSize;
  if (pageNo == 0) return 0;
  return int64_t(FHeaderOffset) + FHeaderSize + int64_t(pageNo - 1) * FPageSize;
}

void TPagedFile::UpdatePagesPerRecord() {
  // Integer division: a page larger than a record gives 0.
  FPagesPerRecord = FPageSize == 0 ? 0 : FRecordSize / FPageSize;
}

void TPagedFile::SetHeaderOffset(int32_t offset) {
  if (offset == FHeaderOffset) return;
  // The pending header goes to its old offset before the offset changes.
  FlushHeader();
  FHeaderOffset = offset;
}

void TPagedFile::SetRecordSize(int32_t size) {
  if (size == FRecordSize) return;
  FRecordSize = size;
  // Record and page size become equal, so `FPagesPerRecord` becomes 1 unless `SetPageSize` changes
  // it later.
  FPageSize = size;
  FNeedRecalc = true;
  UpdatePagesPerRecord();
}

void TPagedFile::SetHeaderSize(int32_t size) {
  if (size == FHeaderSize) return;
  FlushHeader();
  FHeaderSize = size;
  // A size of 0 keeps the old buffer, but `GetHeader` then returns nullptr.
  if (size != 0) FHeader.assign(static_cast<size_t>(size), 0);
  FNeedRecalc = true;
  ReadHeader();
}

void TPagedFile::SetPageOffsetByHeader(bool flag) {
  if (flag == FPageOffsetByHeader) return;
  FPageOffsetByHeader = flag;
  FNeedRecalc = true;
}

void TPagedFile::SetPageSize(int32_t size) {
  if (size == FPageSize) return;
  FPageSize = size;
  FNeedRecalc = true;
  UpdatePagesPerRecord();
}

int64_t TPagedFile::ActualSize() const {
  if (!FStream) return 0;
  const int64_t size = FStream->Size();
  return size < 0 ? 0 : size;
}

void TPagedFile::ReadHeader() {
  // Pending changes are stored first, since the buffer is about to be overwritten from the file.
  FlushHeader();
  if (FHeaderSize == 0) return;
  const int64_t size = ActualSize();
  if (FStream) NoteSize(size);
  const int64_t available = size - FHeaderOffset;
  int32_t got = 0;
  if (available > 0 && FStream) {
    const int32_t wanted = available < FHeaderSize ? static_cast<int32_t>(available) : FHeaderSize;
    got = ReadChunk(FHeader.data(), wanted, FHeaderOffset);
  }
  // Bytes the file does not have are zeroed. A 20-byte file with a 32-byte header reads 20 bytes
  // and zeroes 12.
  std::fill(FHeader.begin() + got, FHeader.end(), 0);
}

void TPagedFile::FlushHeader() {
  if (!FHeaderModified || !FStream) return;
  Seek(FHeaderOffset);
  WriteAtPosition(FHeader.data(), FHeaderSize);
  // Writing the header into an empty or short file grows it, so the page count has to be redone.
  if (FPosition > FCachedSize) {
    FCachedSize = FPosition;
    FNeedRecalc = true;
  }
  FHeaderModified = false;
}

void TPagedFile::WriteHeader() {
  FHeaderModified = true;
  // In shared access the header goes out at once so other openers see it.
  if (FNeedLocks) FlushHeader();
}

void TPagedFile::Flush() {}

int32_t TPagedFile::GetRecordCount() {
  // In shared access another process may have grown the file, so its size is read again on each
  // call.
  if (FNeedLocks && FStream) NoteSize(ActualSize());
  return TrackedRecordCount();
}

void TPagedFile::NoteSize(int64_t size) {
  if (size == FCachedSize) return;
  FCachedSize = size;
  FNeedRecalc = true;
}

int32_t TPagedFile::TrackedRecordCount() {
  if (FNeedRecalc) {
    int64_t count = 0;
    if (FPageSize != 0 && FStream) {
      const int64_t data =
          FPageOffsetByHeader ? FCachedSize - FHeaderSize - FHeaderOffset : FCachedSize;
      count = data / FPageSize;
    }
    // A file shorter than its header would give a negative count.
    if (count < 0) count = 0;
    FRecordCount = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
    FNeedRecalc = false;
    if (FRecordCount > 0) FRecordCount = WholePages(FRecordCount);
  }
  return FRecordCount;
}

void TPagedFile::SetRecordCount(int32_t count) {
  if (count == GetRecordCount()) return;
  // The new size always ends on a page boundary, even when the old one did not.
  const int64_t pages = int64_t(count) * FPageSize;
  FCachedSize = FPageOffsetByHeader ? int64_t(FHeaderOffset) + FHeaderSize + pages : pages;
  FRecordCount = count;
  if (FUndoing && FCachedSize < FUndoSize) {
    // A cut inside the journal's reach keeps what it removes.
    FPosition = FCachedSize;
    KeepPreImage(static_cast<int32_t>(std::min<int64_t>(FUndoSize - FCachedSize, INT32_MAX)));
  }
  if (FStream && !FStream->SetSize(FCachedSize)) FWriteError = true;
}

void TPagedFile::Seek(int64_t offset) {
  FPosition = offset;
  if (offset > FCachedSize) {
    FCachedSize = offset;
    FNeedRecalc = true;
  }
}

// Another process holding a lock on these bytes makes the read fail. The loop then sleeps and
// tries again with no limit. Any other failure returns what was read.
int32_t TPagedFile::ReadWithRetry(void* buffer, int32_t count) {
  if (!FStream || count <= 0) return 0;
  for (;;) {
    const size_t got = FStream->ReadAt(buffer, static_cast<size_t>(count), FPosition);
    if (got == 0 && FStream->LastError() == platform::kErrorLockViolation) {
      platform::Sleep(kReadRetryMs);
      continue;
    }
    FPosition += static_cast<int64_t>(got);
    return static_cast<int32_t>(got);
  }
}

void TPagedFile::WriteAtPosition(const void* buffer, int32_t count) {
  if (count <= 0) return;
  // A failed fault hook or a closed file stores nothing and only sets the sticky flag.
  if (!FStream || (gWriteFaultHook && !gWriteFaultHook())) {
    FWriteError = true;
    return;
  }
  // The old bytes must be saved before they are overwritten.
  if (FUndoing) KeepPreImage(count);
  // If the mapped store is refused, the ordinary write below is used.
  if (FMapStores && FStream->StoreMapped(buffer, static_cast<size_t>(count), FPosition)) {
    FPosition += count;
    return;
  }
  const size_t stored = FStream->WriteAt(buffer, static_cast<size_t>(count), FPosition);
  FPosition += static_cast<int64_t>(stored);
  // A partial store loses data as surely as none at all.
  if (stored < static_cast<size_t>(count)) FWriteError = true;
}

void TPagedFile::KeepPreImage(int32_t count) {
  // Bytes beyond the size at the start go when the file is cut back to it.
  const int64_t end = std::min<int64_t>(FPosition + count, FUndoSize);
  if (end <= FPosition) return;
  // Slots past `FPreImageCount` are reused; a new one is added only when all are in use.
  if (FPreImageCount == FPreImages.size()) FPreImages.emplace_back();
  TPreImage& image = FPreImages[FPreImageCount];
  image.Offset = FPosition;
  image.Bytes.resize(static_cast<size_t>(end - FPosition));
  const auto wanted = static_cast<int32_t>(image.Bytes.size());
  if (!HeldBytes(FPosition, wanted, image.Bytes.data())) {
    const size_t got = FStream->ReadAt(image.Bytes.data(), image.Bytes.size(), FPosition);
    // A short read near the end keeps only the bytes that existed.
    image.Bytes.resize(got);
  }
  ++FPreImageCount;
}

void TPagedFile::ForgetPreImages() {
  constexpr size_t kKeptBuffers = 16;
  constexpr size_t kKeptBytes = 64 << 10;
  FPreImageCount = 0;
  // Keeps at most 16 slots, and drops any buffer that grew past 64 KiB.
  if (FPreImages.size() > kKeptBuffers) FPreImages.resize(kKeptBuffers);
  for (TPreImage& image : FPreImages)
    if (image.Bytes.capacity() > kKeptBytes) std::vector<uint8_t>().swap(image.Bytes);
}

void TPagedFile::BeginUndo() {
  ForgetPreImages();
  // In exclusive access the size tracked is the file's.
  FUndoSize = IsSharedAccess() ? ActualSize() : FCachedSize;
  // A closed file keeps no journal, and `RollBackUndo` then returns true at once.
  FUndoing = FStream != nullptr;
}

void TPagedFile::EndUndo() {
  FUndoing = false;
  ForgetPreImages();
}

bool TPagedFile::RollBackUndo() {
  if (!FUndoing) return true;
  FUndoing = false;
  bool restored = true;
  // Applied newest first: when two stores touched the same bytes, the oldest copy is written last
  // and wins.
  for (size_t i = FPreImageCount; i-- > 0;) {
    const TPreImage& image = FPreImages[i];
    const size_t count = image.Bytes.size();
    if (FStream->WriteAt(image.Bytes.data(), count, image.Offset) != count) restored = false;
  }
  ForgetPreImages();
  // This also removes bytes stores appended after `BeginUndo`.
  if (FStream && ActualSize() != FUndoSize && !FStream->SetSize(FUndoSize)) restored = false;
  FCachedSize = ActualSize();
  FNeedRecalc = true;
  // A pending header store is dropped; the header buffer itself is not read again.
  FHeaderModified = false;
  FWriteError = false;
  return restored;
}

int32_t TPagedFile::ReadChunk(void* buffer, int32_t count, int64_t offset) {
  Seek(offset);
  return ReadWithRetry(buffer, count);
}

void TPagedFile::WriteChunk(const void* buffer, int32_t count, int64_t offset) {
  Seek(offset);
  WriteAtPosition(buffer, count);
  // `Seek` raised the size only to the start; the end of the store may lie further.
  if (FPosition > FCachedSize) {
    FCachedSize = FPosition;
    FNeedRecalc = true;
  }
}

uint8_t TPagedFile::ReadByte() {
  uint8_t value = 0;
  // Reads at `FPosition`, where the last read or write left it.
  return ReadWithRetry(&value, 1) == 1 ? value : 0;
}

void TPagedFile::WriteByte(uint8_t value) {
  WriteAtPosition(&value, 1);
  if (FPosition > FCachedSize) {
    FCachedSize = FPosition;
    FNeedRecalc = true;
  }
}

int32_t TPagedFile::ReadRecord(int32_t recNo, void* buffer) {
  return ReadChunk(buffer, FRecordSize, CalcPageOffset(recNo));
}

void TPagedFile::WriteRecord(int32_t recNo, const void* buffer) {
  Seek(CalcPageOffset(recNo));
  WriteAtPosition(buffer, FRecordSize);
  if (FRecordSize <= 0) return;
  // Grows the tracked size a record at a time. With size 712, header 512 and records of 100,
  // writing record 3 ends at 812: one step adds 100 bytes and `FPagesPerRecord` pages to the
  // count.
  while (FCachedSize < FPosition) {
    FCachedSize += FRecordSize;
    FRecordCount += FPagesPerRecord;
  }
}

void TPagedFile::LockRange(int32_t pageNo, uint64_t& offset, uint64_t& length) const {
  if (FVirtualLocks) {
    // Lock bytes count down from the base: page 0 uses the base and record 5 uses base minus 5.
    // Such bytes lie far past any data, so a lock never blocks reads of real bytes.
    offset = kVirtualLockBase - static_cast<uint32_t>(pageNo);
    length = 1;
  } else {
    const int64_t start = CalcPageOffset(pageNo);
    offset = start < 0 ? 0 : static_cast<uint64_t>(start);
    // Real locks cover a record-size range; a record size of 0 locks one byte.
    length = FRecordSize > 0 ? static_cast<uint64_t>(FRecordSize) : 1;
  }
}

bool TPagedFile::LockPage(int32_t pageNo, bool wait) {
  if (!FNeedLocks) return true;
  if (!FStream) return false;
  uint64_t offset, length;
  LockRange(pageNo, offset, length);
  for (;;) {
    const platform::LockResult result = FStream->Lock(offset, length);
    if (result == platform::LockResult::Locked) return true;
    // Only another opener's lock is waited for; any other failure, or `wait` false, returns false
    // at once.
    if (!wait || result != platform::LockResult::Violation) return false;
    platform::Sleep(kLockPollMs);
  }
}

void TPagedFile::UnlockPage(int32_t pageNo) {
  if (!FNeedLocks || !FStream) return;
  uint64_t offset, length;
  LockRange(pageNo, offset, length);
  FStream->Unlock(offset, length);
}

void TPagedFile::TryExclusive() {
  // Does nothing when already switched or already exclusive; `FTempMode` records the way back.
  if (FTempMode != pfNone || !IsSharedAccess()) return;
  FTempMode = ReopenMode(FMode);
  // Closing flushes the header before the reopen.
  CloseFile();
  FMode = pfExclusiveOpen;
  try {
    OpenFile();
  } catch (const platform::EFOpenError&) {
    // Another writer has the file open: stay shared; callers check IsSharedAccess().
    EndExclusive();
  }
}

// `FTempMode` comes from `ReopenMode`, never a create mode, so reopening keeps the file's
// contents.
void TPagedFile::EndExclusive() {
  if (FTempMode == pfNone) return;
  CloseFile();
  FMode = FTempMode;
  FTempMode = pfNone;
  OpenFile();
}

}  // namespace dbf
