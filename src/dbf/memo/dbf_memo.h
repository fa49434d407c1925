// Memo files: the variable-length values of a table's memo fields, stored as chains of
// fixed-size blocks. Block n lies at offset n x block size; the first 512 bytes are the header
// (free-block pointer, block size), so blocks inside it are never handed out. A record holds
// only a memo's first block number. Blocks smaller than a memo's 8-byte head (FoxPro files
// other programs write have blocks of one byte) hold a memo as one run of bytes. Memos are
// loaded and stored whole; a memo that outgrows its blocks moves to the end of the file and its
// old blocks are abandoned.
// TDbaseMemoFile (.dbt, little-endian header) serves dBASE III, IV and 7 tables, in the layout
// an existing file's header shows (other programs pair dBASE III tables with dBASE IV files);
// TFoxProMemoFile (.fpt, big-endian) serves FoxPro tables. Block writes never throw: failures
// set the paged file's write-error flag for the table file to check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/base/dbf_pgfile.h"

namespace dbf {

class TMemoFile : public TPagedFile {
 public:
  explicit TMemoFile(const std::string& fileName);
  ~TMemoFile() override;

  // Set by the owning table before Open: its version code (2, 3, 5, 6) and, when a new file
  // is created, the block size to write into its header (0 when opening an existing one).
  void SetDbfVersion(uint8_t version) { FDbfVersion = version; }
  void SetRequestedBlockSize(int32_t size) { FRequestedBlockSize = size; }

  void Open();
  void Close();
  bool IsOpened() const { return FOpened; }
  int32_t BlockSize() const { return FPageSize; }

  // Replaces `memo` with the memo whose first block is `blockNo`; empty for block numbers
  // of 0 or below, past the end of the file, or a damaged chain. Never reads past the end of
  // the file: a memo whose length or missing end mark reaches past it is cut there, and
  // LastLoadCut() tells so.
  void LoadMemo(int32_t blockNo, std::string& memo);
  // True when the last LoadMemo cut a damaged memo at the end of the file.
  bool LastLoadCut() const { return FLastLoadCut; }
  // For walks in file order, whose memos mostly follow one another in the file: while on,
  // memo bytes come from a window of the file read ahead, which grows while consecutive loads
  // fall into it and shrinks when they do not. DropReadAhead forgets the window, so that the
  // next load reads the file again (after records that were read since, say). Stores drop it.
  void SetReadAhead(bool on);
  void DropReadAhead() { FWindowLength = 0; }
  // Stores `memo` whole. `blockNo` is in-out: the memo's current first block (0: none) on
  // entry, the stored memo's first block (0 for an empty memo) on return. `oldSize` is the
  // length of the memo currently stored there. A new memo goes after the last block the file
  // holds (or at the free pointer when that lies further on). Throws EDbfError when the
  // file's block size cannot hold a memo or the memo would reach past 2 GiB, and
  // EDbfWriteError "Error while writing occurred. (Disk full?)" when a write fails: the file
  // is then cut back to its old size and `blockNo` must not be used.
  void StoreMemo(int32_t& blockNo, int32_t oldSize, std::string_view memo);
  // For a new file no other process sees yet (the copy a pack or an alter writes): from
  // BeginBulkStore on, every StoreMemo of a new memo lays it out in memory after the last,
  // written a megabyte at a time; EndBulkStore writes the rest and then the header once.
  // Throws EDbfWriteError when a write fails, after which the file is only fit to be removed.
  void BeginBulkStore();
  void EndBulkStore();
  // Offset of the first byte of `memo` that this file cannot store as it is, or -1. Only
  // dBASE III memos have such bytes: one ends at a 0x1A followed by 0x1A or 0x00, so its data
  // cannot hold that pair, nor end in 0x1A (its end mark follows); and it cannot begin with
  // FF FF 08 00, which marks a counted memo (0 then).
  int64_t UnstorableAt(std::string_view memo) const;

  virtual int32_t HeaderBlockSize() = 0;
  // The data length a memo's first block (in the block buffer) announces; -1: terminated.
  virtual int32_t StoredMemoSize() = 0;
  virtual int32_t FreeBlockPointer() = 0;
  virtual void SetFreeBlockPointer(int32_t blockNo) = 0;
  virtual void SetHeaderBlockSize(int32_t size) = 0;

 protected:
  // Bytes before a memo's data in its first block, and end-mark bytes after its data.
  int32_t HeadBytes() const { return FTerminatedMemos ? 0 : 8; }
  int32_t EndBytes() const { return FTerminatedMemos ? 2 : 0; }
  virtual void WriteMemoHead(int32_t dataLength) = 0;
  // Decides FTerminatedMemos once the header is read (or, for a new file, from the level).
  virtual void SettleLayout() {}
  // The dBASE file repairs a block size it cannot use; the FoxPro file takes any.
  virtual void CheckBlockSize() {}

  uint8_t FDbfVersion = 0;
  // The dBASE III layout: 512-byte blocks, memos ended by two 0x1A bytes instead of counted.
  bool FTerminatedMemos = false;
  int32_t FRequestedBlockSize = 0;
  bool FOpened = false;
  bool FLastLoadCut = false;
  std::vector<uint8_t> FBlockBuffer;
  int32_t FFirstReadLength = 0;  // bytes the first read of the last memo found

 private:
  // Reads a block into the buffer (zero past a short read); false when nothing was read.
  bool ReadBlock(int32_t blockNo);
  // ReadChunk through the read-ahead window when it is on.
  int32_t ReadAt(void* buffer, int32_t count, int64_t offset);
  void LoadCounted(int32_t blockNo, int32_t length, std::string& memo);
  void LoadTerminated(int32_t blockNo, std::string& memo);
  // The first block that lies wholly after the 512-byte header.
  int32_t FirstDataBlock() const;
  // Appends the blocks that store `memo` to `out`: its head, data and end mark, padded with
  // blanks to whole blocks.
  void LayOut(std::string_view memo, std::string& out);
  void WriteBlocks(int32_t blockNo, std::string_view memo);
  void StoreBulk(int32_t& blockNo, std::string_view memo, int32_t blocks);
  void FlushBulk();
  // After a failed write: cuts the file back to `sizeBefore` (unless negative), re-reads the
  // header, clears the error flag and raises EDbfWriteError.
  [[noreturn]] void FailStore(int64_t sizeBefore);
  int64_t ActualFileSize() const;

  bool FReadAhead = false;
  std::vector<uint8_t> FWindow;
  int64_t FWindowStart = 0;
  int32_t FWindowLength = 0;  // bytes of the file the window holds; 0: none
  int32_t FWindowSize = 0;    // bytes the next refill asks for
  int32_t FWindowHits = 0;    // reads the current window served

  std::string FLaidOut;  // a memo's blocks on their way to the file
  bool FBulk = false;
  int32_t FBulkFirst = 0;  // the block FLaidOut begins at
  int32_t FBulkNext = 0;   // the block after what FLaidOut holds
};

class TDbaseMemoFile : public TMemoFile {
 public:
  using TMemoFile::TMemoFile;
  int32_t HeaderBlockSize() override;
  int32_t StoredMemoSize() override;
  int32_t FreeBlockPointer() override;
  void SetFreeBlockPointer(int32_t blockNo) override;
  void SetHeaderBlockSize(int32_t size) override;

 protected:
  void WriteMemoHead(int32_t dataLength) override;
  void SettleLayout() override;
  void CheckBlockSize() override;
};

class TFoxProMemoFile : public TMemoFile {
 public:
  using TMemoFile::TMemoFile;
  int32_t HeaderBlockSize() override;
  int32_t StoredMemoSize() override;
  int32_t FreeBlockPointer() override;
  void SetFreeBlockPointer(int32_t blockNo) override;
  void SetHeaderBlockSize(int32_t size) override;

 protected:
  void WriteMemoHead(int32_t dataLength) override;
};

}  // namespace dbf
