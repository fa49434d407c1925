/*
 * Exercises the dBASE and FoxPro memo files through StoreMemo and LoadMemo, both on files they
 * create and on byte images written by hand. Each test opens a memo file through OpenMemo.
 * StoreMemo takes the record's block number by reference, together with the memo's old length, and
 * hands back where the memo now lives, or 0 for an empty one. Hand-built images come from Image,
 * so a block's file offset is its number times the block size. Headers are checked by their raw
 * bytes: dBASE keeps the next free block little-endian at offset 0 and the block size at 20, while
 * FoxPro keeps both big-endian, at 0 and 6.
 */
#include "dbf/memo/dbf_memo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "support/test_util.h"

using namespace dbf;
using testing_util::ReadBytes;
using testing_util::TempDir;
using testing_util::WriteBytes;

namespace {

// Every setting goes in before Open. Calls that leave the requested block size at 0 open existing
// files, whose header then gives the block size.
template <class MemoFile>
std::unique_ptr<MemoFile> OpenMemo(const std::string& path, uint8_t version,
                                   TPagedFileMode mode = pfExclusiveOpen,
                                   int32_t requestedBlockSize = 0) {
  auto memo = std::make_unique<MemoFile>(path);
  memo->SetDbfVersion(version);
  memo->SetRequestedBlockSize(requestedBlockSize);
  memo->SetMode(mode);
  memo->Open();
  return memo;
}

// Creates a new file exclusively with 512-byte blocks. As the tests below show, version 2 writes
// the dBASE III layout with end marks, while versions 3 and 4 write counted memos.
std::unique_ptr<TDbaseMemoFile> NewDbase(const std::string& path, uint8_t version) {
  return OpenMemo<TDbaseMemoFile>(path, version, pfExclusiveCreate, 512);
}

// Characters run on from `first` and repeat every 26, so Text(28) is
// "abcdefghijklmnopqrstuvwxyzab". Texts of equal length with different `first` differ in every
// byte.
std::string Text(size_t length, char first = 'a') {
  std::string text(length, ' ');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(first + i % 26);
  return text;
}

// A memo file image: a 512-byte header and the given blocks.
std::vector<uint8_t> Image(const std::vector<uint8_t>& header,
                           const std::vector<std::vector<uint8_t>>& blocks, size_t blockSize) {
  // The header sits in 512 zeroed bytes; with larger blocks the region grows to one whole block,
  // so the first appended block always starts at offset blockSize when that is 512 or more (1024
  // for 1024-byte blocks).
  std::vector<uint8_t> bytes(512, 0);
  std::copy(header.begin(), header.end(), bytes.begin());
  bytes.resize(std::max<size_t>(512, blockSize));
  for (const auto& block : blocks) {
    std::vector<uint8_t> padded = block;
    // Spaces fill each block to the block size, so a block given as {'x'} becomes 'x' followed by
    // spaces.
    padded.resize(blockSize, ' ');
    bytes.insert(bytes.end(), padded.begin(), padded.end());
  }
  return bytes;
}

}  // namespace

TEST(MemoFile, NewFileStartsAtBlockOneAndEmptyMemosTouchNothing) {
  TempDir dir;
  const std::string path = dir.File("t.dbt");
  auto memo = NewDbase(path, 3);
  int32_t blockNo = 7;
  // An empty memo stores nothing and sets the reference to 0, whatever block it held before.
  memo->StoreMemo(blockNo, 0, "");
  EXPECT_EQ(blockNo, 0);
  memo->Close();
  auto bytes = ReadBytes(path);
  // Nothing beyond the header was written. The free pointer reads 1, the first block after the
  // header.
  ASSERT_EQ(bytes.size(), 512u);
  EXPECT_EQ(platform::GetLE32(bytes.data()), 1u);
  EXPECT_EQ(platform::GetLE16(bytes.data() + 20), 512);

  memo = OpenMemo<TDbaseMemoFile>(path, 3);
  blockNo = 0;
  memo->StoreMemo(blockNo, 0, "hello");
  EXPECT_EQ(blockNo, 1);
  memo->Close();
  bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 1024u);
  // The counted layout is the signature FF FF 08 00, then a length of 13 that includes the 8-byte
  // head (8 + 5 for "hello"), then the text, padded with spaces.
  EXPECT_EQ(std::memcmp(bytes.data() + 512, "\xFF\xFF\x08\x00\x0D\x00\x00\x00hello   ", 16), 0);
  EXPECT_EQ(platform::GetLE32(bytes.data()), 2u);
}

TEST(MemoFile, DbaseIIIEndMarksAtTheBlockBoundary) {
  struct Case {
    size_t length;
    size_t blocks;           // blocks the memo occupies
    size_t firstMarkOffset;  // file offset of the first 0x1A
  } const kCases[] = {
      {510, 1, 512 + 510},  // data and both marks fill one block
      {511, 2, 512 + 511},  // first mark ends block 1, second starts block 2
      {512, 2, 1024},       // both marks in block 2
      {3, 1, 515},
  };
  // A fresh directory per case, so every memo starts at block 1.
  for (const auto& c : kCases) {
    TempDir dir;
    const std::string path = dir.File("t.dbt");
    auto memo = NewDbase(path, 2);
    const std::string data = Text(c.length);
    int32_t blockNo = 0;
    memo->StoreMemo(blockNo, 0, data);
    ASSERT_EQ(blockNo, 1);
    std::string back;
    memo->LoadMemo(blockNo, back);
    EXPECT_EQ(back, data) << c.length;
    memo->Close();
    const auto bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 512 + 512 * c.blocks) << c.length;
    EXPECT_EQ(bytes[c.firstMarkOffset], 0x1A) << c.length;
    EXPECT_EQ(bytes[c.firstMarkOffset + 1], 0x1A) << c.length;
    // The free pointer counts block 0 too: 511 bytes take blocks 1 and 2, so it reads 3.
    EXPECT_EQ(platform::GetLE32(bytes.data()), 1 + c.blocks);
    EXPECT_EQ(bytes[16], 3);  // the dBASE III version byte goes out with the header
  }
}

TEST(MemoFile, TerminatedMemosReadByTheEndMarkRules) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> blocks;
    std::string expected;
  } const kCases[] = {
      {"lone 0x1A followed by a letter is data",
       {{'a', 0x1A, 'b', 0x1A, 0x1A}},
       "a\x1A"
       "b"},
      {"mark then zero ends", {{'x', 'y', 0x1A, 0}}, "xy"},
      {"no signature in a dBASE IV file", {{'n', 'o', 0x1A, 0x1A}}, "no"},
  };
  // Each image declares 512-byte blocks but holds no signature in block 1, so the block is read as
  // text under the 0x1A rules; the header's free pointer is 0 and the load still reads block 1.
  for (const auto& c : kCases) {
    TempDir dir;
    std::vector<uint8_t> header(32, 0);
    platform::PutLE16(header.data() + 20, 512);
    WriteBytes(dir.File("t.dbt"), Image(header, c.blocks, 512));
    auto memo = OpenMemo<TDbaseMemoFile>(dir.File("t.dbt"), 3, pfReadOnly);
    std::string back;
    memo->LoadMemo(1, back);
    EXPECT_EQ(back, c.expected) << c.name;
  }
  // A mark in the last byte of a block with a mark opening the next one ends the memo there.
  TempDir dir;
  // Block 1 is 511 'q' bytes with a mark in its last byte; block 2 begins with the second mark.
  std::vector<uint8_t> first(512, 'q');
  first[511] = 0x1A;
  WriteBytes(dir.File("t.dbt"), Image({}, {first, {0x1A, 'z'}}, 512));
  auto memo = OpenMemo<TDbaseMemoFile>(dir.File("t.dbt"), 2, pfReadOnly);
  std::string back;
  memo->LoadMemo(1, back);
  EXPECT_EQ(back, std::string(511, 'q'));
}

TEST(MemoFile, RewritesStayInPlaceWhileTheyFit) {
  TempDir dir;
  auto memo = NewDbase(dir.File("t.dbt"), 4);
  int32_t blockNo = 0;
  // 500 + 8 bytes fit block 1, leaving the free pointer at 2.
  memo->StoreMemo(blockNo, 0, Text(500));
  ASSERT_EQ(blockNo, 1);
  memo->StoreMemo(blockNo, 500, Text(504, 'b'));  // 504 + 8 fits one block
  EXPECT_EQ(blockNo, 1);
  EXPECT_EQ(memo->FreeBlockPointer(), 2);
  memo->StoreMemo(blockNo, 504, Text(505, 'c'));  // needs two blocks: moves to the end
  EXPECT_EQ(blockNo, 2);
  // Blocks 2 and 3 now hold the memo; block 1 is not handed back to the free pointer.
  EXPECT_EQ(memo->FreeBlockPointer(), 4);
  std::string back;
  memo->LoadMemo(2, back);
  EXPECT_EQ(back, Text(505, 'c'));
  memo->LoadMemo(1, back);
  EXPECT_EQ(back, Text(504, 'b'));  // the abandoned blocks keep their old memo
}

TEST(MemoFile, LargeMemosRoundTripInBothFormats) {
  const std::string big = Text(100000);
  for (uint8_t version : {uint8_t(3), uint8_t(5)}) {
    TempDir dir;
    std::unique_ptr<TMemoFile> memo;
    if (version == 5) {
      memo = OpenMemo<TFoxProMemoFile>(dir.File("t.fpt"), 5, pfExclusiveCreate, 64);
      EXPECT_EQ(memo->FreeBlockPointer(), 8);  // 512 / 64: the header spans eight blocks
    } else {
      memo = NewDbase(dir.File("t.dbt"), 3);
    }
    // The second memo goes after the first, so reading the first back intact shows the free
    // pointer moved past all of the large memo's blocks.
    int32_t first = 0, second = 0;
    memo->StoreMemo(first, 0, big);
    memo->StoreMemo(second, 0, "tail");
    std::string back;
    memo->LoadMemo(first, back);
    EXPECT_EQ(back, big);
    memo->LoadMemo(second, back);
    EXPECT_EQ(back, "tail");
  }
}

TEST(MemoFile, FoxProBlocksFollowTheHeaderBlockSize) {
  TempDir dir;
  std::vector<uint8_t> header(8, 0);
  // Free pointer 10 and block size 64, both big-endian; bytes 4-5 stay zero.
  platform::PutBE32(header.data(), 10);
  platform::PutBE16(header.data() + 6, 64);
  // 512 header bytes (blocks 0-7 at this size), then blocks 8, 9 and 10.
  std::vector<uint8_t> bytes(512 + 64 * 3, 0);
  std::fill(bytes.begin() + 512 + 64 * 2, bytes.end(), ' ');  // block 10: the last four bytes
  std::copy(header.begin(), header.end(), bytes.begin());
  uint8_t* block = bytes.data() + 512 + 64;  // block 9 at offset 9 x 64
  // The FoxPro head is type 1, then the length 60 of the data alone, without the 8 head bytes.
  platform::PutBE32(block, 1);
  platform::PutBE32(block + 4, 60);
  // After the head, 56 data bytes fill the rest of block 9.
  for (int i = 0; i < 56; ++i) block[8 + i] = 'a' + i % 26;
  // The last 4 data bytes run on into block 10, at offset 640.
  for (int i = 56; i < 60; ++i) bytes[512 + 128 + i - 56] = 'a' + i % 26;
  WriteBytes(dir.File("t.fpt"), bytes);
  auto memo = OpenMemo<TFoxProMemoFile>(dir.File("t.fpt"), 5, pfReadOnly);
  EXPECT_EQ(memo->BlockSize(), 64);
  std::string back;
  memo->LoadMemo(9, back);
  EXPECT_EQ(back, Text(60));
}

TEST(MemoFile, BlockSizeRepairsAndRefusals) {
  TempDir dir;
  std::vector<uint8_t> header(32, 0);
  platform::PutLE16(header.data() + 20, 100);
  WriteBytes(dir.File("iv.dbt"), Image(header, {}, 512));
  // The header's block size of 100 is read as 512.
  auto dbase4 = OpenMemo<TDbaseMemoFile>(dir.File("iv.dbt"), 3);
  EXPECT_EQ(dbase4->BlockSize(), 512);
  dbase4->Close();
  // Opening repairs in memory only; the next stored memo writes the repaired header.
  EXPECT_EQ(platform::GetLE16(ReadBytes(dir.File("iv.dbt")).data() + 20), 100);
  dbase4 = OpenMemo<TDbaseMemoFile>(dir.File("iv.dbt"), 3);
  int32_t blockNo = 0;
  dbase4->StoreMemo(blockNo, 0, "hello");
  dbase4->Close();
  EXPECT_EQ(platform::GetLE16(ReadBytes(dir.File("iv.dbt")).data() + 20), 512);

  // In an all-zero FoxPro file, bytes 6-7 give a block size of 0.
  WriteBytes(dir.File("zero.fpt"), std::vector<uint8_t>(1024, 0));
  auto fox = OpenMemo<TFoxProMemoFile>(dir.File("zero.fpt"), 5);
  std::string back = "stale";
  // The load clears the string rather than leaving the old text in it.
  fox->LoadMemo(1, back);
  EXPECT_EQ(back, "");
  blockNo = 0;
  EXPECT_THROW(fox->StoreMemo(blockNo, 0, "x"), platform::EDbfError);
}

// Other programs pair tables and memo files of different levels (a dBASE III table header
// with a dBASE IV memo file of 1024-byte blocks): the memo file is read and written in the
// layout its own header shows.
TEST(MemoFile, DbaseLayoutComesFromTheFilesOwnHeader) {
  struct Case {
    uint8_t tableVersion;
    uint8_t versionByte;  // header byte 16
    uint16_t blockSize;   // header bytes 20-21
    int32_t expectedBlockSize;
    bool counted;
  } const kCases[] = {
      {2, 3, 0, 512, false},  {2, 3, 1024, 512, false}, {2, 0, 1024, 1024, true},
      {2, 0, 0, 512, false},  {3, 0, 1024, 1024, true}, {3, 3, 0, 512, false},
      {3, 3, 512, 512, true}, {6, 0, 2048, 2048, true},
  };
  // Every case reads "first" back from block 1, whether the file is then written counted or not,
  // so the counted head is recognised on load; the case decides only how the new memo at block 3
  // is written. For example, byte 16 of 3 with 1024 in bytes 20-21 gives 512-byte blocks with end
  // marks, while byte 16 of 0 with 1024 gives counted 1024-byte blocks.
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "table " << int(c.tableVersion) << ", byte 16 "
                                    << int(c.versionByte) << ", block size " << c.blockSize);
    TempDir dir;
    const std::string path = dir.File("t.dbt");
    std::vector<uint8_t> header(32, 0);
    header[16] = c.versionByte;
    platform::PutLE16(header.data() + 20, c.blockSize);
    // A free pointer of 3, because blocks 1 and 2 are taken; the new memo lands at block 3.
    platform::PutLE32(header.data(), 3);
    // Block 1 holds a counted memo of the file's own block size, block 2 follows it.
    std::vector<uint8_t> first = {0xFF, 0xFF, 0x08, 0x00, 13, 0, 0, 0, 'f', 'i', 'r', 's', 't'};
    WriteBytes(path, Image(header, {first, {'x'}}, size_t(c.expectedBlockSize)));
    auto memo = OpenMemo<TDbaseMemoFile>(path, c.tableVersion);
    EXPECT_EQ(memo->BlockSize(), c.expectedBlockSize);
    std::string back;
    memo->LoadMemo(1, back);
    EXPECT_EQ(back, "first");
    int32_t blockNo = 0;
    memo->StoreMemo(blockNo, 0, "hello");
    EXPECT_EQ(blockNo, 3);
    memo->Close();
    const auto bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), size_t(4 * c.expectedBlockSize));
    // Block 0 is the header, so block 3 starts at three block sizes.
    const uint8_t* block = bytes.data() + 3 * c.expectedBlockSize;
    if (c.counted)
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), 13),
                std::string("\xFF\xFF\x08\x00\x0D\x00\x00\x00hello", 13));
    else
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), 7), "hello\x1A\x1A");
    EXPECT_EQ(platform::GetLE32(bytes.data()), 4u);
  }
}

TEST(MemoFile, DamagedReferencesAndLengthsReadSafely) {
  TempDir dir;
  std::vector<uint8_t> header(32, 0);
  platform::PutLE32(header.data(), 3);
  platform::PutLE16(header.data() + 20, 512);
  // A counted memo whose length field reads 0x7FFFFFF0.
  std::vector<uint8_t> counted = {0xFF, 0xFF, 0x08, 0x00, 0xF0, 0xFF, 0xFF, 0x7F, 'x', 'y'};
  // A length of 4, shorter than the 8-byte head.
  std::vector<uint8_t> negative = {0xFF, 0xFF, 0x08, 0x00, 0x04, 0x00, 0x00, 0x00};
  WriteBytes(dir.File("t.dbt"), Image(header, {counted, negative}, 512));
  auto memo = OpenMemo<TDbaseMemoFile>(dir.File("t.dbt"), 4);
  std::string back;
  memo->LoadMemo(1, back);  // claims 2 GiB; only the blocks that exist are read
  // What the file holds is block 1 after its head (504 bytes) plus all of block 2 (512 bytes);
  // LastLoadCut reports that the load was shortened.
  EXPECT_EQ(back.size(), 504u + 512u);
  EXPECT_EQ(back.substr(0, 2), "xy");
  EXPECT_TRUE(memo->LastLoadCut());
  // Block 0 is the header, and 3 lies past the end of this three-block file; none of these block
  // numbers yields text.
  for (int32_t blockNo : {0, -5, 3, 1000000, INT32_MAX}) {
    memo->LoadMemo(blockNo, back);
    EXPECT_EQ(back, "") << blockNo;
  }
  memo->LoadMemo(2, back);  // length below the head: empty
  EXPECT_EQ(back, "");
  EXPECT_FALSE(memo->LastLoadCut());

  // A record pointing into the header is never rewritten in place.
  int32_t blockNo = 0;
  memo->StoreMemo(blockNo, 100000, "safe");
  // The memo goes to the free pointer, 3, which then moves to 4.
  EXPECT_EQ(blockNo, 3);
  EXPECT_EQ(memo->FreeBlockPointer(), 4);
}

TEST(MemoFile, MissingFileIsNamedAndSharedHeaderWritesAreImmediate) {
  TempDir dir;
  try {
    // pfReadWriteOpen does not create a file, and the error message quotes the full path.
    OpenMemo<TDbaseMemoFile>(dir.File("none.dbt"), 3, pfReadWriteOpen);
    FAIL();
  } catch (const platform::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Open: file not found: \"" + dir.File("none.dbt") + "\".");
  }
  NewDbase(dir.File("s.dbt"), 4)->Close();
  auto shared = OpenMemo<TDbaseMemoFile>(dir.File("s.dbt"), 4, pfReadWriteOpen);
  int32_t blockNo = 0;
  // Without exclusive mode, the header goes out with the store: the file on disk shows free
  // pointer 2 while the memo file is still open.
  shared->StoreMemo(blockNo, 0, "abc");
  EXPECT_EQ(platform::GetLE32(ReadBytes(dir.File("s.dbt")).data()), 2u);
}

TEST(MemoFile, NewMemosGoAfterTheLastBlockWhateverTheFreePointerSays) {
  // Free pointers inside the header, at 0, below the stored memos, or negative.
  struct Case {
    bool foxPro;
    int32_t blockSize;
    uint32_t freePointer;
  };
  std::vector<Case> cases;
  // FoxPro with 64-byte blocks: pointers 1-7 fall inside the 512-byte header, which spans blocks
  // 0-7.
  for (uint32_t pointer = 1; pointer <= 7; ++pointer) cases.push_back({true, 64, pointer});
  // Pointer 9 lies inside the first memo, whose 108 bytes take blocks 8 and 9; 0xFFFFFFFF is -1 as
  // a signed block number.
  for (uint32_t pointer : {0u, 9u, 0xFFFFFFFFu}) cases.push_back({true, 64, pointer});
  for (uint32_t pointer : {1u, 2u, 3u, 0u, 5u, 0xFFFFFFFFu}) cases.push_back({false, 128, pointer});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.foxPro ? "FoxPro " : "dBASE ") << c.freePointer);
    TempDir dir;
    const std::string path = dir.File(c.foxPro ? "t.fpt" : "t.dbt");
    auto open = [&](TPagedFileMode mode) -> std::unique_ptr<TMemoFile> {
      if (c.foxPro) return OpenMemo<TFoxProMemoFile>(path, 5, mode, c.blockSize);
      return OpenMemo<TDbaseMemoFile>(path, 4, mode, c.blockSize);
    };
    std::vector<int32_t> blocks(2, 0);
    {
      auto memo = open(pfExclusiveCreate);
      memo->StoreMemo(blocks[0], 0, Text(100));
      memo->StoreMemo(blocks[1], 0, Text(30, 'A'));
    }
    auto bytes = ReadBytes(path);
    const size_t sizeBefore = bytes.size();
    if (c.foxPro)
      platform::PutBE32(bytes.data(), c.freePointer);
    else
      platform::PutLE32(bytes.data(), c.freePointer);
    // The header bytes after the free pointer are kept, to check that the store leaves them as
    // they were.
    const std::vector<uint8_t> headerBefore(bytes.begin() + 4, bytes.begin() + 512);
    WriteBytes(path, bytes);

    auto memo = open(pfReadWriteOpen);
    int32_t added = 0;
    memo->StoreMemo(added, 0, "third");
    // The new memo starts exactly at the old end of the file. For FoxPro this is 704 bytes / 64 =
    // block 11, whatever the pointer said.
    EXPECT_EQ(int64_t(added) * c.blockSize, int64_t(sizeBefore));
    const auto after = ReadBytes(path);
    EXPECT_TRUE(std::equal(headerBefore.begin(), headerBefore.end(), after.begin() + 4));
    std::string back;
    const std::vector<std::string> expected = {Text(100), Text(30, 'A')};
    for (size_t i = 0; i < blocks.size(); ++i) {
      memo->LoadMemo(blocks[i], back);
      EXPECT_EQ(back, expected[i]);
    }
    memo->LoadMemo(added, back);
    EXPECT_EQ(back, "third");
  }
}

// Walks read memos through a window read ahead; every memo must come back as stored, in any
// order, whatever its size against the window, and writes must not leave the window stale.
TEST(MemoFile, ReadAheadGivesTheStoredMemosInAnyOrderAndNeverAStaleOne) {
  // The sizes straddle a 512-byte block with its 8-byte head (504 fits, 505 does not) and reach
  // far beyond one block.
  const std::vector<size_t> sizes = {1, 10, 500, 504, 505, 512, 513, 3000, 300000, 20, 70000, 5};
  for (uint8_t version : {uint8_t(3), uint8_t(4), uint8_t(5)}) {
    SCOPED_TRACE(version);
    TempDir dir;
    const std::string path = dir.File(version == 5 ? "t.fpt" : "t.dbt");
    std::unique_ptr<TMemoFile> memo;
    if (version == 5) {
      memo = OpenMemo<TFoxProMemoFile>(path, 5, pfReadWriteCreate, 64);
    } else {
      memo = OpenMemo<TDbaseMemoFile>(path, version, pfReadWriteCreate, 512);
    }
    std::vector<int32_t> blocks;
    for (size_t i = 0; i < sizes.size(); ++i) {
      int32_t block = 0;
      memo->StoreMemo(block, 0, Text(sizes[i], static_cast<char>('a' + i)));
      blocks.push_back(block);
    }
    memo->SetReadAhead(true);
    std::vector<size_t> order(sizes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Forward, backward and shuffled, so the loads run both with and against the file order.
    std::vector<std::vector<size_t>> orders = {
        order, {order.rbegin(), order.rend()}, {3, 0, 11, 2, 8, 1, 4, 10, 5, 9, 7, 6}};
    std::string back;
    for (const auto& walk : orders) {
      for (size_t i : walk) {
        memo->LoadMemo(blocks[i], back);
        EXPECT_EQ(back, Text(sizes[i], static_cast<char>('a' + i))) << "memo " << i;
      }
    }

    // Our own rewrite in place shows at once; another writer's shows after a drop.
    memo->LoadMemo(blocks[0], back);
    // Memo 1 sits right after memo 0, which was just read, so the read-ahead window may already
    // hold memo 1's old text.
    int32_t block = blocks[1];
    // Old length 10, new length 10: the store stays in place, as the ASSERT checks.
    memo->StoreMemo(block, 10, Text(10, 'X'));
    ASSERT_EQ(block, blocks[1]);
    memo->LoadMemo(blocks[1], back);
    EXPECT_EQ(back, Text(10, 'X'));
    // A second handle on the same file; its write reaches the first handle only after
    // DropReadAhead.
    auto other =
        version == 5
            ? std::unique_ptr<TMemoFile>(OpenMemo<TFoxProMemoFile>(path, 5, pfReadWriteOpen))
            : std::unique_ptr<TMemoFile>(OpenMemo<TDbaseMemoFile>(path, version, pfReadWriteOpen));
    block = blocks[1];
    other->StoreMemo(block, 10, Text(10, 'Y'));
    ASSERT_EQ(block, blocks[1]);
    memo->DropReadAhead();
    memo->LoadMemo(blocks[1], back);
    EXPECT_EQ(back, Text(10, 'Y'));
  }
}

// Other programs write FoxPro memo files with blocks of one byte: a memo's head and data are
// one run of bytes, the next memo starts right after it.
TEST(MemoFile, FoxProFileWithOneByteBlocksTakesMemos) {
  TempDir dir;
  const std::string path = dir.File("one.fpt");
  std::vector<uint8_t> bytes(512, 0);
  // A block size of 1 at bytes 6-7, so block numbers are byte offsets.
  platform::PutBE16(bytes.data() + 6, 1);
  const std::string first = "written elsewhere";
  bytes.resize(512 + 8 + first.size());
  // A memo at offset 512: type 1, length 17, then the text, ending at byte 537.
  platform::PutBE32(bytes.data() + 512, 1);
  platform::PutBE32(bytes.data() + 516, static_cast<uint32_t>(first.size()));
  std::memcpy(bytes.data() + 520, first.data(), first.size());
  platform::PutBE32(bytes.data(), static_cast<uint32_t>(bytes.size()));  // next free block
  WriteBytes(path, bytes);

  auto memo = OpenMemo<TFoxProMemoFile>(path, 5);
  EXPECT_EQ(memo->BlockSize(), 1);
  std::string back;
  memo->LoadMemo(512, back);
  EXPECT_EQ(back, first);
  int32_t blockNo = 0;
  memo->StoreMemo(blockNo, 0, Text(700));
  // The new memo starts at the old end of the file, byte 537.
  EXPECT_EQ(blockNo, static_cast<int32_t>(bytes.size()));
  int32_t second = 0;
  memo->StoreMemo(second, 0, "x");
  // The 8 head bytes plus 700 data bytes take one block each: 537 + 708 = 1245.
  EXPECT_EQ(second, blockNo + 8 + 700);
  // Shorter again: rewritten where it is.
  int32_t rewritten = blockNo;
  memo->StoreMemo(rewritten, 700, Text(300, 'k'));
  EXPECT_EQ(rewritten, blockNo);
  memo->Close();

  const auto stored = ReadBytes(path);
  // The file ends right after "x", that is, after its head and one data byte.
  EXPECT_EQ(stored.size(), size_t(second) + 8 + 1);
  EXPECT_EQ(platform::GetBE32(stored.data()), uint32_t(second) + 9);  // free pointer
  EXPECT_EQ(platform::GetBE16(stored.data() + 6), 1);
  memo = OpenMemo<TFoxProMemoFile>(path, 5, pfReadOnly);
  // The read-only reopen reads all three memos back, taking the block size 1 from the header.
  for (const auto& [block, text] : {std::pair{512, first}, std::pair{blockNo, Text(300, 'k')},
                                    std::pair{second, std::string("x")}}) {
    memo->LoadMemo(block, back);
    EXPECT_EQ(back, text) << block;
  }
}
