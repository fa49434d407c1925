#include "dbf/memo/dbf_memo.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "dbf/base/dbf_common.h"
#include "dbf/base/dbf_levels.h"
#include "dbf/base/dbf_str.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"

namespace dbf {
namespace {

constexpr int32_t kMemoHeaderSize = 512;
constexpr uint8_t kEndMark = 0x1A;
// Offsets are signed 32-bit: a memo must end below 2 GiB.
constexpr int64_t kMaxFileSize = INT32_MAX;
// Bytes read at a memo's first block: a head and a short memo in one call.
constexpr int32_t kFirstRead = 512;
// Bounds of the read-ahead window: from about one first read to what a walk's run of
// consecutive memos pays back without holding much memory.
constexpr int32_t kMinWindow = 4096;
constexpr int32_t kMaxWindow = 256 * 1024;

// dBASE header: next free block (LE32), version byte, block size (LE16).
constexpr size_t kDbaseFreeBlock = 0;
constexpr size_t kDbaseVersion = 16;
constexpr size_t kDbaseBlockSize = 20;
// The version byte of a dBASE III memo file; dBASE block sizes are multiples of 128.
constexpr uint8_t kDbase3MemoVersion = 3;
constexpr int32_t kDbaseBlockUnit = 128;
// FoxPro header: next free block (BE32), block size (BE16).
constexpr size_t kFoxFreeBlock = 0;
constexpr size_t kFoxBlockSize = 6;
// The counted dBASE memo's first four bytes.
constexpr uint8_t kCountedSignature[4] = {0xFF, 0xFF, 0x08, 0x00};

int32_t BlocksFor(int64_t bytes, int32_t blockSize) {
  return static_cast<int32_t>((bytes + blockSize - 1) / blockSize);
}

}  // namespace

TMemoFile::TMemoFile(const std::string& fileName) : TPagedFile(fileName) {}

TMemoFile::~TMemoFile() {
  Close();
}

void TMemoFile::Open() {
  if (FOpened) return;
  SetHeaderOffset(0);
  SetPageOffsetByHeader(false);
  OpenFile();
  SetHeaderSize(kMemoHeaderSize);
  SettleLayout();
  SetVirtualLocks(false);
  if (IsCreateMode()) {
    const bool usable = FRequestedBlockSize >= 1 && FRequestedBlockSize <= kMemoHeaderSize;
    SetFreeBlockPointer(usable ? kMemoHeaderSize / FRequestedBlockSize : 1);
    SetHeaderBlockSize(FRequestedBlockSize);
    WriteHeader();
  }
  SetRecordSize(HeaderBlockSize());
  CheckBlockSize();
  // Room for a whole block, and for the first read of a memo, which takes in most memos of
  // small blocks whole; plus two zero bytes.
  FBlockBuffer.assign(static_cast<size_t>(std::max(FPageSize, kFirstRead)) + 2, 0);
  FOpened = true;
}

void TMemoFile::Close() {
  if (!FOpened) return;
  CloseFile();
  FBlockBuffer.clear();
  FBlockBuffer.shrink_to_fit();
  SetReadAhead(false);
  FOpened = false;
}

void TMemoFile::SetReadAhead(bool on) {
  FReadAhead = on;
  FWindowLength = 0;
  FWindowHits = 0;
  FWindowSize = kMinWindow;
  if (!on) {
    FWindow.clear();
    FWindow.shrink_to_fit();
  }
}

int32_t TMemoFile::ReadAt(void* buffer, int32_t count, int64_t offset) {
  if (!FReadAhead || count <= 0 || count > kMaxWindow) return ReadChunk(buffer, count, offset);
  const int64_t windowEnd = FWindowStart + FWindowLength;
  if (offset < FWindowStart || offset + count > windowEnd) {
    // Loads that kept to the last window ask for a longer one; a window that served only the
    // read it was made for means the memos are scattered, and the next is shorter.
    if (FWindowHits > 1) {
      FWindowSize = std::min(FWindowSize * 2, kMaxWindow);
    } else if (FWindowLength > 0) {
      FWindowSize = std::max(FWindowSize / 2, kMinWindow);
    }
    const int32_t size = std::max(FWindowSize, count);
    if (FWindow.size() < static_cast<size_t>(size)) FWindow.resize(static_cast<size_t>(size));
    FWindowStart = offset;
    FWindowHits = 0;
    FWindowLength = std::max(ReadChunk(FWindow.data(), size, offset), 0);
  }
  ++FWindowHits;
  const int64_t held = std::clamp<int64_t>(FWindowStart + FWindowLength - offset, 0, count);
  std::memcpy(buffer, FWindow.data() + (offset - FWindowStart), static_cast<size_t>(held));
  return static_cast<int32_t>(held);
}

bool TMemoFile::ReadBlock(int32_t blockNo) {
  const int32_t got = ReadAt(FBlockBuffer.data(), FPageSize, int64_t(blockNo) * FPageSize);
  if (got <= 0) return false;
  std::fill(FBlockBuffer.begin() + got, FBlockBuffer.end(), 0);
  return true;
}

void TMemoFile::LoadMemo(int32_t blockNo, std::string& memo) {
  memo.clear();
  FLastLoadCut = false;
  if (blockNo <= 0 || FPageSize <= 0 || !FOpened) return;
  const auto room = static_cast<int32_t>(FBlockBuffer.size() - 2);
  FFirstReadLength = ReadAt(FBlockBuffer.data(), room, int64_t(blockNo) * FPageSize);
  if (FFirstReadLength <= 0) return;
  std::fill(FBlockBuffer.begin() + FFirstReadLength, FBlockBuffer.end(), 0);
  const int32_t length = StoredMemoSize();
  if (length == -1) {
    LoadTerminated(blockNo, memo);
  } else if (length > 0) {
    LoadCounted(blockNo, length, memo);
  }
}

void TMemoFile::LoadCounted(int32_t blockNo, int32_t length, std::string& memo) {
  const auto* block = reinterpret_cast<const char*>(FBlockBuffer.data());
  // The length is the file's claim; the bytes that really exist bound what is read.
  const int64_t dataStart = int64_t(blockNo) * FPageSize + 8;
  // The size seen last serves until a memo reaches beyond it (others may have written since).
  if (dataStart + length > FCachedSize) FCachedSize = ActualFileSize();
  const int64_t available = std::max<int64_t>(FCachedSize - dataStart, 0);
  int64_t wanted = length;
  if (wanted > available) {
    wanted = available;
    FLastLoadCut = true;
  }
  const int64_t first = std::min<int64_t>(wanted, std::max(FFirstReadLength - 8, 0));
  memo.reserve(static_cast<size_t>(wanted));
  memo.append(block + 8, static_cast<size_t>(first));
  const int64_t rest = wanted - first;
  if (rest <= 0) return;
  memo.resize(static_cast<size_t>(wanted));
  const int32_t got = ReadAt(memo.data() + first, static_cast<int32_t>(rest), dataStart + first);
  if (got < rest) {
    memo.resize(static_cast<size_t>(first + std::max(got, 0)));
    FLastLoadCut = true;
  }
}

void TMemoFile::LoadTerminated(int32_t blockNo, std::string& memo) {
  const auto* block = FBlockBuffer.data();
  for (;;) {
    // A mark followed by another mark or a zero ends the memo; a lone mark is data, and the
    // search goes on behind it.
    for (int32_t from = 0;;) {
      int32_t mark = MemScan(block + from, kEndMark, FPageSize - from);
      if (mark < 0) break;
      mark += from;
      if (mark >= FPageSize - 1) break;
      if (block[mark + 1] == kEndMark || block[mark + 1] == 0) {
        memo.append(reinterpret_cast<const char*>(block), static_cast<size_t>(mark));
        return;
      }
      from = mark + 1;
    }
    memo.append(reinterpret_cast<const char*>(block), static_cast<size_t>(FPageSize));
    const uint8_t last = block[FPageSize - 1];
    if (!ReadBlock(++blockNo)) {
      // The file ended before the memo's end mark.
      FLastLoadCut = true;
      return;
    }
    if (last == kEndMark && (block[0] == kEndMark || block[0] == 0)) {
      memo.pop_back();
      return;
    }
  }
}

int32_t TMemoFile::FirstDataBlock() const {
  return FPageSize >= kMemoHeaderSize ? 1 : BlocksFor(kMemoHeaderSize, FPageSize);
}

void TMemoFile::StoreMemo(int32_t& blockNo, int32_t oldSize, std::string_view memo) {
  DropReadAhead();
  if (memo.empty()) {
    blockNo = 0;
    return;
  }
  // Blocks smaller than a memo's head are laid out as one run of bytes (FoxPro files other
  // programs write have blocks of one byte); a file whose block size is 0 cannot hold any.
  if (FPageSize <= 0 || (EndBytes() > 0 && FPageSize <= HeadBytes() + EndBytes()))
    throw platform::EDbfError(
        fmt::format("Cannot store a memo in \"{}\": its block size of {} bytes cannot hold one.",
                    FFileName, FPageSize));
  const int64_t total = int64_t(memo.size()) + HeadBytes() + EndBytes();
  if (total > kMaxFileSize - kMemoHeaderSize)
    throw platform::EDbfError(
        fmt::format("Cannot store a memo of {} bytes in \"{}\": a memo file holds less than 2 GiB.",
                    memo.size(), FFileName));
  const int32_t needed = BlocksFor(total, FPageSize);
  if (FBulk) return StoreBulk(blockNo, memo, needed);
  const int32_t held = oldSize > 0 ? BlocksFor(oldSize, FPageSize) : 0;
  // A damaged record may point into the header; such a memo is never rewritten in place.
  if (needed <= held && blockNo >= FirstDataBlock()) {
    WriteBlocks(blockNo, memo);
    if (FWriteError) FailStore(-1);
    return;
  }
  // The header block stays locked from reading the free pointer until it has advanced.
  LockPage(0, true);
  struct HeaderLock {
    TMemoFile& file;
    ~HeaderLock() { file.UnlockPage(0); }
  } headerLock{*this};
  ReadHeader();
  // The header written below names the block size the memos are laid out in: a block size
  // opening repaired in memory reaches the file with the first memo stored.
  if (HeaderBlockSize() != FPageSize) SetHeaderBlockSize(FPageSize);
  // A new memo goes after every block the file holds, whatever a damaged free pointer says:
  // below the end it would overwrite other memos, inside the header the header itself.
  const int64_t sizeBefore = ActualFileSize();
  const int32_t lowest = std::max(FirstDataBlock(), BlocksFor(sizeBefore, FPageSize));
  blockNo = std::max(FreeBlockPointer(), lowest);
  if ((int64_t(blockNo) + needed) * FPageSize > kMaxFileSize)
    throw platform::EDbfError(fmt::format(
        "Cannot store a memo in \"{}\": its next free block {} lies beyond the file size limit.",
        FFileName, blockNo));
  WriteBlocks(blockNo, memo);
  if (FWriteError) FailStore(sizeBefore);
  SetFreeBlockPointer(blockNo + needed);
  WriteHeader();
  if (FWriteError) FailStore(sizeBefore);
}

void TMemoFile::FailStore(int64_t sizeBefore) {
  FWriteError = false;
  // Blocks written past the old end are cut off, so that the next memo does not land after
  // them; the free pointer in the file has not moved.
  if (sizeBefore >= 0 && FStream && ActualFileSize() > sizeBefore) FStream->SetSize(sizeBefore);
  FCachedSize = ActualFileSize();
  ReadHeader();
  FWriteError = false;
  throw platform::EDbfWriteError(STRING_WRITE_ERROR);
}

int64_t TMemoFile::ActualFileSize() const {
  return FStream ? std::max<int64_t>(FStream->Size(), 0) : 0;
}

int64_t TMemoFile::UnstorableAt(std::string_view memo) const {
  if (EndBytes() == 0) return -1;
  // A block that begins with a counted memo's signature is read as one, whatever the file.
  if (memo.size() >= 4 && std::memcmp(memo.data(), kCountedSignature, 4) == 0) return 0;
  for (size_t mark = memo.find(char(kEndMark)); mark != memo.npos;
       mark = memo.find(char(kEndMark), mark + 1)) {
    if (mark + 1 == memo.size() || memo[mark + 1] == char(kEndMark) || memo[mark + 1] == 0)
      return static_cast<int64_t>(mark);
  }
  return -1;
}

void TMemoFile::LayOut(std::string_view memo, std::string& out) {
  const int32_t head = HeadBytes();
  const int64_t used = int64_t(head) + int64_t(memo.size()) + EndBytes();
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(BlocksFor(used, FPageSize)) * size_t(FPageSize), ' ');
  uint8_t* at = reinterpret_cast<uint8_t*>(out.data()) + start;
  if (head != 0) {
    WriteMemoHead(static_cast<int32_t>(memo.size()));
    std::memcpy(at, FBlockBuffer.data(), static_cast<size_t>(head));
  }
  if (!memo.empty()) std::memcpy(at + head, memo.data(), memo.size());
  for (int32_t i = 0; i < EndBytes(); ++i) at[size_t(head) + memo.size() + size_t(i)] = kEndMark;
}

// One write for the memo's blocks, however many they are.
void TMemoFile::WriteBlocks(int32_t blockNo, std::string_view memo) {
  FLaidOut.clear();
  LayOut(memo, FLaidOut);
  WriteChunk(FLaidOut.data(), static_cast<int32_t>(FLaidOut.size()), int64_t(blockNo) * FPageSize);
}

void TMemoFile::BeginBulkStore() {
  DropReadAhead();
  ReadHeader();
  const int32_t lowest = std::max(FirstDataBlock(), BlocksFor(ActualFileSize(), FPageSize));
  FBulkFirst = FBulkNext = std::max(FreeBlockPointer(), lowest);
  FLaidOut.clear();
  FBulk = true;
}

void TMemoFile::StoreBulk(int32_t& blockNo, std::string_view memo, int32_t blocks) {
  if ((int64_t(FBulkNext) + blocks) * FPageSize > kMaxFileSize)
    throw platform::EDbfError(fmt::format(
        "Cannot store a memo in \"{}\": its next free block {} lies beyond the file size limit.",
        FFileName, FBulkNext));
  blockNo = FBulkNext;
  LayOut(memo, FLaidOut);
  FBulkNext += blocks;
  if (FLaidOut.size() >= size_t(1) << 20) FlushBulk();
}

void TMemoFile::FlushBulk() {
  if (!FLaidOut.empty())
    WriteChunk(FLaidOut.data(), static_cast<int32_t>(FLaidOut.size()),
               int64_t(FBulkFirst) * FPageSize);
  FLaidOut.clear();
  FBulkFirst = FBulkNext;
  if (FWriteError) {
    FBulk = false;
    FWriteError = false;
    throw platform::EDbfWriteError(STRING_WRITE_ERROR);
  }
}

void TMemoFile::EndBulkStore() {
  if (!FBulk) return;
  FlushBulk();
  FBulk = false;
  if (HeaderBlockSize() != FPageSize) SetHeaderBlockSize(FPageSize);
  SetFreeBlockPointer(FBulkNext);
  WriteHeader();
  if (FWriteError) {
    FWriteError = false;
    throw platform::EDbfWriteError(STRING_WRITE_ERROR);
  }
}

int32_t TDbaseMemoFile::HeaderBlockSize() {
  return FTerminatedMemos ? 512 : platform::GetLE16(FHeader.data() + kDbaseBlockSize);
}

// A new file takes the layout of the table's level. An existing one is read and written as its
// header shows, whatever the table's level: a dBASE III file marks itself with version byte 3
// and states no block size; a dBASE IV file states its block size and has no such mark.
void TDbaseMemoFile::SettleLayout() {
  const bool dBase3Mark = FHeader[kDbaseVersion] == kDbase3MemoVersion;
  const int32_t blockSize = platform::GetLE16(FHeader.data() + kDbaseBlockSize);
  const bool statesBlockSize = blockSize != 0 && blockSize % kDbaseBlockUnit == 0;
  if (IsCreateMode())
    FTerminatedMemos = FDbfVersion == kDbfVersionDBase3;
  else if (FDbfVersion == kDbfVersionDBase3)
    FTerminatedMemos = dBase3Mark || !statesBlockSize;
  else
    FTerminatedMemos = dBase3Mark && !statesBlockSize;
  if (FTerminatedMemos) FHeader[kDbaseVersion] = kDbase3MemoVersion;
}

int32_t TDbaseMemoFile::StoredMemoSize() {
  if (std::memcmp(FBlockBuffer.data(), kCountedSignature, 4) != 0) return -1;
  return static_cast<int32_t>(platform::GetLE32(FBlockBuffer.data() + 4) - 8u);
}

int32_t TDbaseMemoFile::FreeBlockPointer() {
  return static_cast<int32_t>(platform::GetLE32(FHeader.data() + kDbaseFreeBlock));
}

void TDbaseMemoFile::SetFreeBlockPointer(int32_t blockNo) {
  platform::PutLE32(FHeader.data() + kDbaseFreeBlock, static_cast<uint32_t>(blockNo));
}

void TDbaseMemoFile::SetHeaderBlockSize(int32_t size) {
  platform::PutLE16(FHeader.data() + kDbaseBlockSize, static_cast<uint16_t>(size));
}

void TDbaseMemoFile::WriteMemoHead(int32_t dataLength) {
  std::memcpy(FBlockBuffer.data(), kCountedSignature, 4);
  platform::PutLE32(FBlockBuffer.data() + 4, static_cast<uint32_t>(dataLength) + 8u);
}

void TDbaseMemoFile::CheckBlockSize() {
  if (FPageSize != 0 && FPageSize % kDbaseBlockUnit == 0) return;
  SetHeaderBlockSize(512);
  SetRecordSize(512);
  // Opening only looks: the repair lives in memory and reaches the file with the header the
  // next stored memo writes.
}

int32_t TFoxProMemoFile::HeaderBlockSize() {
  return platform::GetBE16(FHeader.data() + kFoxBlockSize);
}

int32_t TFoxProMemoFile::StoredMemoSize() {
  return static_cast<int32_t>(platform::GetBE32(FBlockBuffer.data() + 4));
}

int32_t TFoxProMemoFile::FreeBlockPointer() {
  return static_cast<int32_t>(platform::GetBE32(FHeader.data() + kFoxFreeBlock));
}

void TFoxProMemoFile::SetFreeBlockPointer(int32_t blockNo) {
  platform::PutBE32(FHeader.data() + kFoxFreeBlock, static_cast<uint32_t>(blockNo));
}

void TFoxProMemoFile::SetHeaderBlockSize(int32_t size) {
  platform::PutBE16(FHeader.data() + kFoxBlockSize, static_cast<uint16_t>(size));
}

void TFoxProMemoFile::WriteMemoHead(int32_t dataLength) {
  platform::PutBE32(FBlockBuffer.data(), 1);
  platform::PutBE32(FBlockBuffer.data() + 4, static_cast<uint32_t>(dataLength));
}

}  // namespace dbf
