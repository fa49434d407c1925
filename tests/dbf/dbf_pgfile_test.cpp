/*
 * Checks TPagedFile, a file made of a header followed by fixed-size pages, together with the
 * mapped stores of platform::File. The cases cover page-offset arithmetic, record counts on short
 * files, open modes and auto-create, header writes, journal rollback, byte-range page locks,
 * switching between shared and exclusive access, the sticky write-error flag, and stores through a
 * file mapping. The Open helper sets the mode before OpenFile and the header and page sizes after
 * it, and every case that uses it follows that order. Cases that span processes use Child
 * handshakes: the child calls Signal and the parent waits in WaitReady, then the parent calls
 * Release and the child leaves WaitRelease, so the child keeps its file or lock open while the
 * parent checks.
 */
#include "dbf/base/dbf_pgfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/system.h"
#include "support/test_util.h"

using namespace dbf;
using testing_util::Child;
using testing_util::ReadBytes;
using testing_util::TempDir;
using testing_util::WriteBytes;

namespace {

// Byte i holds first + i, wrapped by the uint8_t cast, so a byte read back shows where it came
// from: in Bytes(100) the byte at offset 48 holds 48.
std::vector<uint8_t> Bytes(size_t count, uint8_t first = 0) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(first + i);
  return bytes;
}

// A table-like file: `headerSize` header bytes, then pages of `pageSize` bytes.
std::unique_ptr<TPagedFile> Open(const std::string& path, TPagedFileMode mode,
                                 int32_t headerSize = 0, int32_t pageSize = 0) {
  auto file = std::make_unique<TPagedFile>(path);
  // The mode has to be in place before OpenFile uses it, and the sizes are set on the open file;
  // after this, GetHeader returns the file's own leading bytes.
  file->SetMode(mode);
  file->OpenFile();
  file->SetHeaderSize(headerSize);
  file->SetRecordSize(pageSize);
  return file;
}

}  // namespace

TEST(PagedFile, PageOffsets) {
  TempDir dir;
  WriteBytes(dir.File("t"), Bytes(100));
  // With byHeader, page n >= 1 starts at headerOffset + headerSize + (n - 1) * pageSize and page 0
  // is at 0. For example, page 3 is 32 + 2 * 10 = 52, and headerOffset 8 moves page 1 to 40.
  // Without it, page n starts at n * pageSize, so page 2 is at 1024.
  struct Case {
    bool byHeader;
    int32_t headerOffset, headerSize, pageSize, page;
    int64_t offset;
  } const kCases[] = {
      {true, 0, 32, 10, 0, 0},  // page 0 is the header, not the first record
      {true, 0, 32, 10, 1, 32},
      {true, 0, 32, 10, 3, 52},
      {true, 8, 32, 10, 1, 40},
      {true, 8, 32, 10, 0, 0},
      {false, 0, 32, 512, 0, 0},
      {false, 0, 32, 512, 2, 1024},
      {true, 0, 32, 70000, 40000, 32 + int64_t(39999) * 70000},  // beyond 32 bits
  };
  // The last case, 39999 * 70000, is about 2.8e9, which only fits when CalcPageOffset computes in
  // 64 bits.
  for (const auto& c : kCases) {
    // A fresh object is made for each case because the offset rules are set before OpenFile.
    TPagedFile file(dir.File("t"));
    file.SetPageOffsetByHeader(c.byHeader);
    file.SetHeaderOffset(c.headerOffset);
    file.OpenFile();
    file.SetHeaderSize(c.headerSize);
    file.SetRecordSize(c.pageSize);
    EXPECT_EQ(file.CalcPageOffset(c.page), c.offset) << c.page;
  }
}

// The 10-byte file fills header bytes 0..9 with 1..10 and leaves the rest of the 32-byte header
// zero; no whole 8-byte page follows the header, so the count is 0.
TEST(PagedFile, ShortFileGivesZeroedHeaderTailAndNoRecords) {
  TempDir dir;
  WriteBytes(dir.File("t"), Bytes(10, 1));
  auto file = Open(dir.File("t"), pfReadOnly, 32, 8);
  const uint8_t* header = file->GetHeader();
  EXPECT_EQ(header[0], 1);
  EXPECT_EQ(header[9], 10);
  for (int i = 10; i < 32; ++i) EXPECT_EQ(header[i], 0) << i;
  EXPECT_EQ(file->GetRecordCount(), 0);
}

// The file holds 57 bytes, so (57 - 32) / 8 gives 3 and the spare byte is dropped. Record 3 starts
// at 32 + 2 * 8 = 48. Record 4 starts at 56 and gets only the final byte, and record 5 starts at
// 64, past the end, so it reads 0.
TEST(PagedFile, CountsOnlyWholePagesAndReadsShortAtTheEnd) {
  TempDir dir;
  WriteBytes(dir.File("t"), Bytes(32 + 3 * 8 + 1));  // the extra byte: an end-of-file mark
  auto file = Open(dir.File("t"), pfReadOnly, 32, 8);
  EXPECT_EQ(file->GetRecordCount(), 3);
  uint8_t record[8];
  EXPECT_EQ(file->ReadRecord(3, record), 8);
  EXPECT_EQ(record[0], 32 + 16);
  EXPECT_EQ(file->ReadRecord(4, record), 1);
  EXPECT_EQ(file->ReadRecord(5, record), 0);
}

// Without auto-create, a missing file raises the plain platform::Exception with this exact
// message, not the EDbfError subtype, and no file is left behind.
TEST(PagedFile, MissingFileWithoutAutoCreateRaisesPlainException) {
  TempDir dir;
  TPagedFile file(dir.File("missing.dbf"));
  file.SetMode(pfReadWriteOpen);
  try {
    file.OpenFile();
    FAIL() << "opened a missing file";
  } catch (const platform::EDbfError&) {
    FAIL() << "must not be an EDbfError";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Open: file not found: \"" + dir.File("missing.dbf") + "\".");
  }
  EXPECT_FALSE(platform::File::Exists(dir.File("missing.dbf")));
}

// With auto-create, GetMode reports that both shared modes and read-only became pfReadWriteCreate
// and that pfExclusiveOpen became pfExclusiveCreate.
TEST(PagedFile, AutoCreateTurnsEveryModeIntoItsCreateTwin) {
  struct Case {
    TPagedFileMode asked, opened;
  } const kCases[] = {{pfReadOnly, pfReadWriteCreate},
                      {pfReadWriteOpen, pfReadWriteCreate},
                      {pfExclusiveOpen, pfExclusiveCreate},
                      {pfReadWriteCreate, pfReadWriteCreate},
                      {pfExclusiveCreate, pfExclusiveCreate}};
  for (const auto& c : kCases) {
    // A new directory for each case makes sure the file does not exist yet.
    TempDir dir;
    TPagedFile file(dir.File("new.dbf"));
    file.SetMode(c.asked);
    file.SetAutoCreate(true);
    file.OpenFile();
    EXPECT_EQ(file.GetMode(), c.opened);
    EXPECT_TRUE(platform::File::Exists(dir.File("new.dbf")));
    file.WriteChunk("x", 1, 0);  // created files are always writable
    EXPECT_FALSE(file.GetWriteError());
  }
}

TEST(PagedFile, CreateModesEmptyAnExistingFile) {
  // Both create modes cut an existing 100-byte file to zero; pfExclusiveOpen below keeps all 100
  // bytes.
  for (TPagedFileMode mode : {pfExclusiveCreate, pfReadWriteCreate}) {
    TempDir dir;
    WriteBytes(dir.File("t"), Bytes(100));
    auto file = Open(dir.File("t"), mode, 0, 10);
    EXPECT_EQ(file->GetRecordCount(), 0);
    file->CloseFile();
    EXPECT_TRUE(ReadBytes(dir.File("t")).empty());
  }
  TempDir dir;
  WriteBytes(dir.File("t"), Bytes(100));
  // The returned pointer is a temporary, so the file is closed again before ReadBytes runs.
  Open(dir.File("t"), pfExclusiveOpen, 0, 10);
  EXPECT_EQ(ReadBytes(dir.File("t")).size(), 100u);
}

TEST(PagedFile, HeaderWritesArePendingInExclusiveAccessAndImmediateInShared) {
  TempDir dir;
  const std::string path = dir.File("t");
  // Each flush point writes the pending header; until then the file keeps its old bytes.
  const std::function<void(TPagedFile&)> kFlushPoints[] = {
      [](TPagedFile& f) { f.CloseFile(); },
      [](TPagedFile& f) { f.ReadHeader(); },
      [](TPagedFile& f) { f.SetHeaderSize(16); },
      [](TPagedFile& f) { f.SetHeaderOffset(4); },
  };
  // In exclusive access, WriteHeader only keeps the change in memory, so file byte 0 is still 0
  // until the flush point runs. SetHeaderSize(16) and SetHeaderOffset(4) change values that were
  // set to 8 and 0, which is why they count as flush points.
  for (const auto& flush : kFlushPoints) {
    WriteBytes(path, Bytes(64));
    auto file = Open(path, pfExclusiveOpen, 8, 8);
    file->GetHeader()[0] = 0xAA;
    file->WriteHeader();
    EXPECT_EQ(ReadBytes(path)[0], 0);
    flush(*file);
    EXPECT_EQ(ReadBytes(path)[0], 0xAA);
  }
  // An opener in shared access writes the header out at once, with no flush point needed.
  WriteBytes(path, Bytes(64));
  auto shared = Open(path, pfReadWriteOpen, 8, 8);
  shared->GetHeader()[1] = 0xBB;
  shared->WriteHeader();
  EXPECT_EQ(ReadBytes(path)[1], 0xBB);
}

TEST(PagedFile, ARollBackPutsTheHeaderBackAsTheFileHeldItAtTheStart) {
  // The journal takes a header store's pre-image from the header last read or stored whole,
  // where it knows it; these are the ways the file's header bytes get ahead of that copy.
  struct Case {
    const char* name;
    TPagedFileMode mode;
    std::function<void(TPagedFile&, const std::string&)> before;
  } const kCases[] = {
      {"stored whole", pfExclusiveOpen,
       [](TPagedFile& f, const std::string&) {
         f.GetHeader()[0] = 0x11;
         f.WriteHeader();
         f.FlushHeader();
       }},
      {"stored in part", pfExclusiveOpen,
       [](TPagedFile& f, const std::string&) {
         const uint8_t two[2] = {0x22, 0x23};
         // These two bytes land at file offsets 3 and 4, inside the 8-byte header, without going
         // through WriteHeader.
         f.WriteChunk(two, 2, 3);
       }},
      {"written by another opener", pfReadWriteOpen,
       [](TPagedFile&, const std::string& path) {
         // The other opener writes the header at once because it has shared access, and it closes
         // when the lambda returns.
         auto other = Open(path, pfReadWriteOpen, 8, 8);
         other->GetHeader()[6] = 0x44;
         other->WriteHeader();
       }},
  };
  // atStart is taken after the before step has put the file's header bytes ahead of the copy the
  // journal knows. Rolling back must bring back exactly those bytes, including the partly stored
  // bytes and another opener's byte, and not the older copy.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("t");
    WriteBytes(path, Bytes(64));
    auto file = Open(path, c.mode, 8, 8);
    c.before(*file, path);
    const std::vector<uint8_t> atStart = ReadBytes(path);
    file->BeginUndo();
    // Each pass flushes, so the journal sees two stores of byte 1; rolling back has to keep the
    // first pre-image, not 0xA0.
    for (uint8_t value : {0xA0, 0xA1}) {  // stored twice: the first pre-image counts
      file->GetHeader()[1] = value;
      file->WriteHeader();
      file->FlushHeader();
    }
    EXPECT_EQ(ReadBytes(path)[1], 0xA1);
    EXPECT_TRUE(file->RollBackUndo());
    EXPECT_EQ(ReadBytes(path), atStart);
  }
}

// Giving the size it already has leaves the unflushed 0xAA in memory and byte 0 of the file at 0;
// a different size would do both.
TEST(PagedFile, SetHeaderSizeWithSameSizeNeitherFlushesNorRereads) {
  TempDir dir;
  WriteBytes(dir.File("t"), Bytes(64));
  auto file = Open(dir.File("t"), pfExclusiveOpen, 8, 8);
  file->GetHeader()[0] = 0xAA;
  file->WriteHeader();
  file->SetHeaderSize(8);
  EXPECT_EQ(file->GetHeader()[0], 0xAA);      // not re-read
  EXPECT_EQ(ReadBytes(dir.File("t"))[0], 0);  // not flushed
}

TEST(PagedFile, RecordCountFollowsWritesAndSetRecordCount) {
  TempDir dir;
  auto file = Open(dir.File("t"), pfExclusiveCreate, 16, 4);
  const uint8_t record[4] = {1, 2, 3, 4};
  // Five 4-byte records after the 16-byte header give a cached size of 16 + 20 = 36.
  for (int32_t recNo = 1; recNo <= 5; ++recNo) file->WriteRecord(recNo, record);
  EXPECT_EQ(file->GetRecordCount(), 5);
  EXPECT_EQ(file->GetCachedSize(), 16 + 5 * 4);
  // SetRecordCount also sets the file length: 2 records cut it to 24 bytes, and 4 records then
  // lengthen it to 32.
  file->SetRecordCount(2);
  EXPECT_EQ(file->GetRecordCount(), 2);
  EXPECT_EQ(ReadBytes(dir.File("t")).size(), 16u + 8u);
  file->SetRecordCount(4);
  EXPECT_EQ(ReadBytes(dir.File("t")).size(), 16u + 16u);
}

// The reader opened before any record existed, yet its count follows the writer's two appends, so
// in shared access the count is not fixed at open.
TEST(PagedFile, SharedAccessSeesAppendsOfOtherOpeners) {
  TempDir dir;
  WriteBytes(dir.File("t"), Bytes(16));
  auto reader = Open(dir.File("t"), pfReadOnly, 16, 4);
  auto writer = Open(dir.File("t"), pfReadWriteOpen, 16, 4);
  EXPECT_EQ(reader->GetRecordCount(), 0);
  const uint8_t record[4] = {};
  writer->WriteRecord(1, record);
  writer->WriteRecord(2, record);
  EXPECT_EQ(reader->GetRecordCount(), 2);
}

// In exclusive access LockPage succeeds on its own, and any other read-write opener is refused at
// open with EFOpenError.
TEST(PagedFile, ExclusiveAccessLocksWithoutTouchingTheFile) {
  TempDir dir;
  auto file = Open(dir.File("t"), pfExclusiveCreate, 16, 4);
  EXPECT_TRUE(file->LockPage(1, false));
  file->UnlockPage(1);
  EXPECT_THROW(Open(dir.File("t"), pfReadWriteOpen), platform::EFOpenError);
  EXPECT_NO_THROW(file->CheckExclusiveAccess());
}

// A create mode without auto-create stays shared, so CheckExclusiveAccess raises EDbfError with
// this message.
TEST(PagedFile, CheckExclusiveAccessRefusesSharedModes) {
  TempDir dir;
  auto file = Open(dir.File("t"), pfReadWriteCreate);
  try {
    file->CheckExclusiveAccess();
    FAIL();
  } catch (const platform::EDbfError& e) {
    EXPECT_STREQ(e.what(), "Exclusive access is required for this operation.");
  }
}

// The child locks page 1 through its own open file in another process and holds it until Release.
// The parent can lock neither that page nor, later, anything the child holds until Join shows the
// child has ended.
TEST(PagedFileLocks, RecordLocksOfTwoProcessesConflict) {
  TempDir dir;
  WriteBytes(dir.File("t"), Bytes(64));
  Child child([&](Child& self) {
    auto file = Open(dir.File("t"), pfReadWriteOpen, 16, 8);
    if (!file->LockPage(1, false)) return 1;
    self.Signal();
    self.WaitRelease();
    return 0;
  });
  child.WaitReady();
  auto file = Open(dir.File("t"), pfReadWriteOpen, 16, 8);
  EXPECT_FALSE(file->LockPage(1, false));
  EXPECT_TRUE(file->LockPage(2, false));
  EXPECT_TRUE(file->LockPage(0, false));  // the header lock is a byte of its own
  uint8_t record[8];
  EXPECT_EQ(file->ReadRecord(1, record), 8);  // a virtual lock never blocks reading
  child.Release();
  EXPECT_EQ(child.Join(), 0);
  EXPECT_TRUE(file->LockPage(1, false));  // gone with the process
}

TEST(PagedFileLocks, VirtualLockBytesSitBelowTheHeaderLockByte) {
  TempDir dir;
  WriteBytes(dir.File("t"), Bytes(64));
  const std::string path = dir.File("t");
  struct Case {
    uint64_t byte;
    int32_t page;
  } const kCases[] = {{0xEFFFFFFE, 0}, {0xEFFFFFFD, 1}, {0xEFFFFFFC, 2}};
  for (const auto& c : kCases) {
    // raw lives in the loop body, so its lock ends before the next case; file is declared later
    // and so closes first.
    platform::File raw(path, platform::FileAccess::ReadWrite, platform::FileShare::DenyNone);
    ASSERT_EQ(raw.Lock(c.byte, 1), platform::LockResult::Locked);
    auto file = Open(path, pfReadWriteOpen, 16, 8);
    for (int32_t page = 0; page <= 2; ++page) {
      EXPECT_EQ(file->LockPage(page, false), page != c.page) << c.byte << " page " << page;
      file->UnlockPage(page);
    }
  }
}

// The second open in the same process is refused, so locks belong to each open file and not to the
// process.
TEST(PagedFileLocks, TwoOpensInOneProcessConflict) {
  TempDir dir;
  WriteBytes(dir.File("t"), Bytes(64));
  auto first = Open(dir.File("t"), pfReadWriteOpen, 16, 8);
  auto second = Open(dir.File("t"), pfReadWriteOpen, 16, 8);
  ASSERT_TRUE(first->LockPage(3, false));
  EXPECT_FALSE(second->LockPage(3, false));
  first->UnlockPage(3);
  EXPECT_TRUE(second->LockPage(3, false));
}

// With virtual locks off and page offsets not counted from the header, page 2 of 512 bytes covers
// bytes 1024..1535. raw probes one byte on each side of both edges.
TEST(PagedFileLocks, RealPageLocksCoverThePageBytes) {
  TempDir dir;
  WriteBytes(dir.File("t"), Bytes(2048));
  auto memo = std::make_unique<TPagedFile>(dir.File("t"));
  memo->SetVirtualLocks(false);
  memo->SetPageOffsetByHeader(false);
  memo->SetMode(pfReadWriteOpen);
  memo->OpenFile();
  memo->SetRecordSize(512);
  ASSERT_TRUE(memo->LockPage(2, false));
  platform::File raw(dir.File("t"), platform::FileAccess::ReadWrite, platform::FileShare::DenyNone);
  EXPECT_EQ(raw.Lock(1023, 1), platform::LockResult::Locked);
  EXPECT_EQ(raw.Lock(1024, 1), platform::LockResult::Violation);
  EXPECT_EQ(raw.Lock(1535, 1), platform::LockResult::Violation);
  EXPECT_EQ(raw.Lock(1536, 1), platform::LockResult::Locked);
}

// After Release the child sleeps 50 ms before ending, so the waiting LockPage(0, true) has to keep
// trying past that sleep before it gets the lock.
TEST(PagedFileLocks, WaitingLockPollsUntilTheHolderLetsGo) {
  TempDir dir;
  WriteBytes(dir.File("t"), Bytes(64));
  Child child([&](Child& self) {
    auto file = Open(dir.File("t"), pfReadWriteOpen, 16, 8);
    if (!file->LockPage(0, false)) return 1;
    self.Signal();
    self.WaitRelease();
    platform::Sleep(50);
    return 0;  // the lock goes with the process
  });
  child.WaitReady();
  auto file = Open(dir.File("t"), pfReadWriteOpen, 16, 8);
  EXPECT_FALSE(file->LockPage(0, false));
  child.Release();
  EXPECT_TRUE(file->LockPage(0, true));
  EXPECT_EQ(child.Join(), 0);
}

TEST(PagedFileSharing, TryExclusiveStaysSharedWhileAnotherProcessWrites) {
  TempDir dir;
  WriteBytes(dir.File("t"), Bytes(64, 7));
  Child child([&](Child& self) {
    auto file = Open(dir.File("t"), pfReadWriteOpen, 16, 8);
    self.Signal();
    self.WaitRelease();
    return 0;
  });
  child.WaitReady();
  // The pfReadWriteCreate open cuts the 64-byte file to zero even though the child has it open,
  // and then stays shared because of that opener.
  auto file = Open(dir.File("t"), pfReadWriteCreate, 16, 8);  // empties the file
  ASSERT_TRUE(file->IsSharedAccess());
  const uint8_t record[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  file->WriteRecord(1, record);
  // While the child has the file open, TryExclusive raises nothing and leaves access shared, but
  // it changes the mode to pfReadWriteOpen so that a later reopen does not empty the file again.
  EXPECT_NO_THROW(file->TryExclusive());
  EXPECT_TRUE(file->IsSharedAccess());
  EXPECT_EQ(file->GetMode(), pfReadWriteOpen);  // never a create mode again
  child.Release();
  EXPECT_EQ(child.Join(), 0);

  // Once the child has ended, the request is granted; EndExclusive then goes back to
  // pfReadWriteOpen, and record 1 survives both switches.
  file->TryExclusive();
  EXPECT_FALSE(file->IsSharedAccess());
  file->TryExclusive();  // a second request while exclusive does nothing
  EXPECT_EQ(file->GetMode(), pfExclusiveOpen);
  file->EndExclusive();
  EXPECT_EQ(file->GetMode(), pfReadWriteOpen);
  EXPECT_EQ(file->GetRecordCount(), 1);
  uint8_t back[8];
  ASSERT_EQ(file->ReadRecord(1, back), 8);
  EXPECT_EQ(std::memcmp(back, record, 8), 0);
}

TEST(PagedFileSharing, ExclusiveHolderRefusesWritersButNotReaders) {
  TempDir dir;
  WriteBytes(dir.File("t"), Bytes(64));
  Child child([&](Child& self) {
    auto file = Open(dir.File("t"), pfExclusiveOpen, 16, 8);
    self.Signal();
    self.WaitRelease();
    return 0;
  });
  child.WaitReady();
  // While the child holds the file exclusively, both writing modes are refused at open. A reader
  // still opens and counts (64 - 16) / 8 = 6 records.
  EXPECT_THROW(Open(dir.File("t"), pfReadWriteOpen), platform::EFOpenError);
  EXPECT_THROW(Open(dir.File("t"), pfExclusiveOpen), platform::EFOpenError);
  auto reader = Open(dir.File("t"), pfReadOnly, 16, 8);
  EXPECT_EQ(reader->GetRecordCount(), 6);
  // A reader holds no share lock, so a later exclusive opener is not refused either.
  child.Release();
  EXPECT_EQ(child.Join(), 0);
  EXPECT_NO_THROW(Open(dir.File("t"), pfExclusiveOpen));
}

TEST(PagedFileWriteError, AStoreThatFailsSetsTheStickyFlagWithoutThrowing) {
  TempDir dir;
  const std::string path = dir.File("t");
  // The size limit applies to the whole process, so the stores run in a child and report each
  // broken expectation as its own nonzero code.
  const int code = testing_util::RunInChild([&] {
    auto file = Open(path, pfExclusiveCreate, 16, 100);
    file->WriteRecord(1, std::vector<uint8_t>(100, 'a').data());
    if (file->GetWriteError()) return 1;
    // Record 1 fills bytes 16..115. With a 150-byte limit, record 2 at 116 has 150 - 116 bytes of
    // room, record 3 at 216 and the chunk at 500 have none, and a header at offset 0 fits.
    testing_util::LimitFileSize(150);
    try {
      file->WriteRecord(2, std::vector<uint8_t>(100, 'b').data());  // stores 34 of 100
      if (!file->GetWriteError()) return 2;
      file->WriteRecord(3, std::vector<uint8_t>(100, 'c').data());  // stores nothing
      // The flag stays set until ResetError, so it is cleared before each store whose own result
      // is being checked.
      file->ResetError();
      if (file->GetWriteError()) return 3;
      file->WriteChunk("z", 1, 500);
      if (!file->GetWriteError()) return 4;
      file->ResetError();
      file->GetHeader()[0] = 9;
      file->WriteHeader();
      file->FlushHeader();  // within the limit: stored
      if (file->GetWriteError()) return 5;
    } catch (...) {
      return 6;
    }
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadBytes(path)[0], 9);
}

namespace {

// Whether files in `dir` take stores through a mapping at all (ext4, XFS, tmpfs).
bool MappedStoresPossible(const std::string& dir) {
  // statfs returns the file system type, and only these three kinds are let through; the
  // mapped-store cases skip on any other.
  struct statfs fs;
  return ::statfs(dir.c_str(), &fs) == 0 &&
         (fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == XFS_SUPER_MAGIC ||
          fs.f_type == TMPFS_MAGIC);
}

}  // namespace

// The child stores 100 bytes at offset 4000 through the mapping. The parent's ordinary read sees
// them while the child is still alive, and the file's modification stamp, compared in nanoseconds,
// moves past the old time. After the child is killed (Join gives -1), the bytes are still in the
// file.
TEST(FileMappedStores, AStoreIsSeenByReadersAtOnceOutlivesAKillAndMarksTheFileChanged) {
  TempDir dir;
  if (!MappedStoresPossible(dir.Path())) GTEST_SKIP() << "no mapped stores on this file system";
  const std::string path = dir.File("t");
  WriteBytes(path, Bytes(8192));
  // A time long past, so that the mark of the change shows.
  const timespec old[2] = {{1500000000, 0}, {1500000000, 0}};
  // This sets both the access time and the modification time of the file to the old value.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  const std::vector<uint8_t> stored(100, 0xAB);
  Child child([&](Child& self) {
    platform::File file(path, platform::FileAccess::ReadWrite, platform::FileShare::DenyWrite);
    if (!file.StoreMapped(stored.data(), stored.size(), 4000)) return 1;
    self.Signal();
    self.WaitRelease();
    return 0;
  });
  child.WaitReady();
  platform::File reader(path, platform::FileAccess::Read, platform::FileShare::DenyNone);
  std::vector<uint8_t> seen(100);
  ASSERT_EQ(reader.ReadAt(seen.data(), seen.size(), 4000), 100u);
  EXPECT_EQ(seen, stored);
  EXPECT_GT(reader.ChangeStamp().Modified, int64_t(1500000000) * 1000000000);
  child.Kill();
  EXPECT_EQ(child.Join(), -1);
  std::vector<uint8_t> expected = Bytes(8192);
  std::copy(stored.begin(), stored.end(), expected.begin() + 4000);
  EXPECT_EQ(ReadBytes(path), expected);
}

TEST(FileMappedStores, OnlyBytesWithTheirRoomInAFileHeldAloneAreStoredAndReadThroughTheMapping) {
  TempDir dir;
  if (!MappedStoresPossible(dir.Path())) GTEST_SKIP() << "no mapped stores on this file system";
  const std::string path = dir.File("t");
  WriteBytes(path, Bytes(8192));
  const uint8_t byte = 0xCD;
  // Where a store goes through the mapping, a read of the same bytes goes there too (and sees
  // the file's bytes); where it may not, neither may the read.
  const auto mapped = [](platform::File& file, int64_t offset, size_t count, uint8_t value) {
    // The value is stored at the last byte of [offset, offset + count), and MappedBytes asks for
    // the same range; the two must agree on whether the mapping can be used.
    const bool stored = file.StoreMapped(&value, 1, offset + int64_t(count) - 1);
    const uint8_t* bytes = file.MappedBytes(offset, count);
    EXPECT_EQ(bytes != nullptr, stored) << offset;
    if (bytes != nullptr) {
      EXPECT_EQ(bytes[count - 1], value);
    }
    return stored;
  };
  {
    // A shared writer may have other writers beside it, which might cut the file.
    platform::File shared(path, platform::FileAccess::ReadWrite, platform::FileShare::DenyNone);
    // A file opened with DenyNone is refused even for a byte well inside its 8192 bytes.
    EXPECT_FALSE(mapped(shared, 10, 1, byte));
  }
  platform::File file(path, platform::FileAccess::ReadWrite, platform::FileShare::DenyWrite);
  EXPECT_TRUE(mapped(file, 8191, 1, byte));
  // Offset 8191 with count 2 ends at 8193, one byte past the 8192-byte file.
  EXPECT_FALSE(mapped(file, 8191, 2, byte));  // past the end
  EXPECT_EQ(file.MappedBytes(100, 1)[0], Bytes(8192)[100]);
  // Made longer, the file gains a hole, which would need room when stored into.
  ASSERT_TRUE(file.SetSize(1 << 20));
  EXPECT_FALSE(mapped(file, (1 << 20) - 1, 1, byte));
  // Cut shorter, it has fewer bytes to store into or read.
  ASSERT_TRUE(file.SetSize(4096));
  EXPECT_FALSE(mapped(file, 5000, 1, byte));
  // A write that fills on from the end gives its bytes room, as one that fills a hole does.
  ASSERT_EQ(file.WriteAt(Bytes(4096).data(), 4096, 4096), 4096u);
  EXPECT_EQ(file.MappedBytes(4096 + 17, 1)[0], Bytes(4096)[17]);
  EXPECT_TRUE(mapped(file, 8000, 1, byte));
  // Growing the file to 65536 bytes leaves a hole at 8192..65535. The first write fills
  // 32768..65535 and the second fills 8192..32767 with 24576 bytes, so offset 60000 has room
  // again.
  ASSERT_TRUE(file.SetSize(1 << 16));
  ASSERT_EQ(file.WriteAt(Bytes(1 << 15).data(), 1 << 15, 1 << 15), size_t(1) << 15);
  ASSERT_EQ(file.WriteAt(Bytes(1 << 15).data(), (1 << 15) - 8192, 8192), (size_t(1) << 15) - 8192);
  EXPECT_TRUE(mapped(file, 60000, 1, byte));
  std::vector<uint8_t> back(1);
  // An ordinary read sees the byte that was stored through the mapping.
  ASSERT_EQ(file.ReadAt(back.data(), 1, 60000), 1u);
  EXPECT_EQ(back[0], byte);
}
