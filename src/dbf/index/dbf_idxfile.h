// An index file: a paged file of 512-byte blocks holding B-tree indexes over the records of
// one table file. An .mdx file has a header, a directory of up to 47 tags, and per tag a
// header page and a tree of 1024-byte pages; an .ndx file is one index whose 512-byte header is
// its tag header, with 512-byte pages. Keys are built from records by each tag's expression
// (a TDbfParser bound to the table, owned) and compared byte-wise, by a Windows locale, as
// packed decimals (MDX) or as doubles (NDX). Each tag keeps a path of page objects from the
// root to a leaf; only those pages are in memory. Block numbers count 512-byte blocks; record
// numbers are 1-based. The table file is borrowed. Every count, size and block number read
// from the file is checked before use: a damaged file gives EDbfError or reads as empty, and
// every walk is bounded by the pages the file holds.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbf/table/dbf_dbffile.h"
#include "dbf/table/dbf_idxbase.h"
#include "dbf/index/dbf_idxcache.h"
#include "dbf/index/dbf_idxpage.h"
#include "dbf/expr/dbf_parser.h"

namespace dbf {

class TRecordScanner;

// Index options (bits of a one-byte set).
enum TIndexOption : uint8_t {
  ixPrimary = 1,
  ixUnique = 2,
  ixDescending = 4,
  ixCaseInsensitive = 8,
  ixExpression = 16,
  ixNonMaintained = 32,
};
using TIndexOptions = uint8_t;

// Byte-wise collation (no locale).
constexpr uint32_t kByteWiseLocale = 0x0A03;
constexpr int32_t kMaxTags = 47;
constexpr int32_t kMaxKeyLength = 100;
// A numeric .mdx key (packed decimal): 12 bytes, the most a numeric comparison reads.
constexpr int32_t kPackedKeySize = 12;
// Room a key is kept in: the longest key and what a comparison may read past it.
constexpr size_t kKeyBufferSize = kMaxKeyLength + 4;
constexpr int32_t kBlockSize = 512;

// Locale problems (the `error` of TDbfLocaleErrorEvent) and what the answer 0 and 1 mean;
// any other answer is taken as the locale id to collate with.
enum TLocaleError : uint8_t {
  leNone = 0,
  leUnknown = 1,
  leTableIndexMismatch = 2,
  leNotInstalled = 3
};
enum TLocaleSolution : uint8_t { lsNotOpen = 0, lsNoEdit = 1 };

// The locale ids the system can collate with: the locales of the language drivers that ICU
// has collation data for. One list for the process.
class TLCIDList {
 public:
  TLCIDList();
  bool Contains(uint32_t lcid) const;
  const std::vector<uint32_t>& Items() const { return FItems; }

 private:
  std::vector<uint32_t> FItems;
};
const TLCIDList& LCIDList();

// Tag header fields (the 512-byte NDX file header and the MDX tag header page share them).
namespace tagheader {
constexpr int kRoot = 0;           // int32 block of the root page
constexpr int kBlockCounter = 4;   // int32: blocks used by the tag; NDX: the next free block
constexpr int kFlags = 8;          // see kFlag*
constexpr int kKeyType = 9;        // 'C', 'N' (others: 'D', 'F')
constexpr int kNdxMarker = 10;     // int16 0x5800 in NDX files
constexpr int kKeyLength = 12;     // int16
constexpr int kMaxEntries = 14;    // int16 entries per page
constexpr int kNumericFlag = 16;   // int16: 1 for NDX numeric keys
constexpr int kEntrySize = 18;     // int16
constexpr int kTwo = 20;           // int16 2
constexpr int kUniqueMarker = 23;  // 0x21 primary, 1 unique
constexpr int kExpression = 24;    // key expression, NUL-terminated
constexpr int kExpressionSize = 220;
constexpr int kOne = 246;  // 1
constexpr uint8_t kFlagDescending = 0x08;
constexpr uint8_t kFlagCharacter = 0x10;
constexpr uint8_t kFlagPrimary = 0x20;
constexpr uint8_t kFlagUnique = 0x40;
}  // namespace tagheader

// MDX file header fields.
namespace mdxheader {
constexpr int kVersion = 0;            // 2 written; 3 read means the dBASE 7 directory
constexpr int kCreated = 1;            // year - 1900, month, day
constexpr int kTableName = 4;          // 16 bytes, NUL-terminated
constexpr int kBlocksPerPage = 20;     // int16 2
constexpr int kPageSize = 22;          // int16 1024
constexpr int kProduction = 24;        // 1
constexpr int kDirPositions = 25;      // 48
constexpr int kTagEntrySize = 26;      // 32 written
constexpr int kTagCount = 28;          // int16
constexpr int kLanguageId = 31;        // the table's language driver
constexpr int kNextFreeBlock = 32;     // int32
constexpr int kUpdated = 44;           // year - 1900, month, day
constexpr int kDirectory = 512;        // directory position 0 (not a tag)
constexpr int kDirectoryMarker = 529;  // 1
constexpr int kSize = 2048;
}  // namespace mdxheader

// Reads and writes one tag directory entry of an MDX header; the layout depends on the file's
// version. Points at the entry it is given; the name is at most 10 (dBASE IV) or 32 (dBASE 7)
// characters.
class TIndexTag {
 public:
  virtual ~TIndexTag() = default;
  void SetEntry(uint8_t* entry) { FEntry = entry; }
  int32_t HeaderPage() const;
  std::string TagName() const;
  virtual uint8_t KeyFormat() const = 0;
  virtual uint8_t KeyTypeChar() const = 0;
  void SetHeaderPage(int32_t block);
  void SetTagName(const std::string& name);
  virtual void SetKeyFormat(uint8_t value) = 0;
  virtual void SetLinkBytes() = 0;
  virtual void SetFlagByte(uint8_t value) = 0;
  virtual void SetKeyTypeChar(uint8_t value) = 0;
  // Bytes of the entry the layout reads.
  virtual int32_t EntryBytes() const = 0;

 protected:
  virtual int32_t NameSize() const = 0;
  uint8_t* FEntry = nullptr;
};

class TMdx4Tag : public TIndexTag {
 public:
  uint8_t KeyFormat() const override { return FEntry[15]; }
  uint8_t KeyTypeChar() const override { return FEntry[20]; }
  void SetKeyFormat(uint8_t value) override { FEntry[15] = value; }
  void SetLinkBytes() override { FEntry[16] = FEntry[17] = FEntry[18] = 0; }
  void SetFlagByte(uint8_t value) override { FEntry[19] = value; }
  void SetKeyTypeChar(uint8_t value) override { FEntry[20] = value; }
  int32_t EntryBytes() const override { return 21; }

 protected:
  int32_t NameSize() const override { return 11; }
};

class TMdx7Tag : public TIndexTag {
 public:
  uint8_t KeyFormat() const override { return FEntry[37]; }
  uint8_t KeyTypeChar() const override { return FEntry[42]; }
  void SetKeyFormat(uint8_t value) override { FEntry[37] = value; }
  void SetLinkBytes() override { FEntry[38] = FEntry[39] = FEntry[40] = 0; }
  void SetFlagByte(uint8_t value) override { FEntry[41] = value; }
  void SetKeyTypeChar(uint8_t value) override { FEntry[42] = value; }
  int32_t EntryBytes() const override { return 43; }

 protected:
  int32_t NameSize() const override { return 33; }
};

// What a tag is, as an index definition shows it.
struct TDbfIndexDef {
  std::string IndexFile;  // tag name, or file name with extension
  std::string SortField;  // key expression
  TIndexOptions Options = 0;
  bool FromIndexFile = false;
};

class TIndexFile : public TIndexFileBase {
 public:
  // Borrows the table file. Before Open set the mode, auto-create, the table's code page and
  // the locale-error handler.
  TIndexFile(TDbfFile* dbfFile, const std::string& fileName);
  ~TIndexFile() override;

  void Open();
  void Close();
  bool IsOpened() const { return FOpened; }
  // The answer to a locale problem was not to use the index: its tags were not read.
  bool TagsSkipped() const { return FSkipTags; }

  // Tags. AddTag needs exclusive access; the expression should be upper-cased by the caller.
  void AddTag(const std::string& expression, const std::string& tagName, TIndexOptions options);
  void DeleteTag(const std::string& tagName);
  int32_t FindTag(const std::string& tagName);
  void SelectTag(int32_t index);
  void SelectTagByName(const std::string& tagName);
  std::vector<std::string> GetTagNames();
  int32_t TagCount() const;
  int32_t CurrentTag() const { return FCurrentTag; }
  void FillIndexDef(const std::string& tagName, TDbfIndexDef& def);

  void InitializeFile();
  void CreateEmptyTree();
  int32_t AllocatePage();
  // Reserves `pages` consecutive pages at the end of the file and returns the first block.
  int32_t AllocatePages(int32_t pages);
  void WriteTagHeader(int32_t index);
  void SetCurrentTagOnly(bool flag);
  std::string IndexDisplayName() const;
  std::string KeyExpression() const { return FParser ? FParser->ExpressionText() : std::string(); }
  // Why the current tag's expression does not compile (after EnsureExpression); empty when it
  // does.
  std::string ExpressionError() const;
  // The stored expression text of the current tag.
  std::string TagExpression() const;

  void WriteHeader() override;
  void Flush() override;
  // Writes what awaits writing first: the table file closes its index files this way.
  void CloseFile() override;
  // Pages are read and written whole; while no other process can write the file, copies of
  // them are kept (TPageCache) and read instead of the file.
  int32_t ReadRecord(int32_t recNo, void* buffer) override;
  void WriteRecord(int32_t recNo, const void* buffer) override;
  // Writes `pages` pages that lie one after another from block `first`, with one write.
  void WritePages(int32_t first, int32_t pages, const uint8_t* bytes);

  // Keys of the current tag.
  const uint8_t* ExtractKey(const uint8_t* record);
  const uint8_t* ConvertNumericKey(const uint8_t* value, TExprResultKind kind);
  bool EnsureExpression();
  int32_t CompareKeys(const uint8_t* a, const uint8_t* b);
  int32_t CompareSearchKey(const uint8_t* entryKey);
  // A number whose order agrees with CompareKeys (descending aside) wherever two keys' numbers
  // differ; equal numbers say nothing. Sorting many keys compares these first. Byte-wise
  // character keys give their first 8 bytes, NDX doubles their value; other kinds give 0.
  // `skip` leading bytes, which all keys being sorted share, are passed over.
  uint64_t SortPrefix(const uint8_t* key, int32_t skip = 0) const;
  // How many leading bytes keys of this tag may share and still sort by the bytes after them:
  // byte-wise character keys only, never past a NUL; 0 for other kinds.
  int32_t SortableLength() const;
  void TranslateKey(const uint8_t* source, uint8_t* dest);
  void SetLocale(uint32_t lcid);
  uint32_t Locale() const { return FLocale; }
  uint8_t TableLanguageId() const;
  int32_t KeyLength() const;
  char KeyType() const;
  bool IsDescending() const { return FDescending; }
  // 0 duplicates allowed, 1 unique, 2 primary.
  int32_t UniqueMode() const { return FUniqueMode; }
  bool IsMdx() const { return FIndexVersion != 2; }
  int32_t IndexVersion() const { return FIndexVersion; }
  // Root block of the current tag as stored.
  int32_t RootPage() const;

  // The path of the current tag.
  int32_t FindKey(bool insertMode);
  int32_t FindKeyValue(int32_t recNo, const uint8_t* key);
  void GotoRecord(int32_t recNo);
  bool GotoBookmark(int32_t recNo);
  void GotoBOF();
  void GotoEOF();
  bool Next();
  bool Prev();
  void Resync();
  int32_t CurrentRecNo();
  int32_t CurrentEntryRecNo();
  // The key bytes of the current leaf entry (KeyLength bytes); nullptr at either end.
  const uint8_t* CurrentKeyBytes();
  int32_t SequentialRecNo();
  void SetSequentialRecNo(int32_t n);
  int32_t EstimatedCount();
  void SetLowBoundHere();
  void SetHighBoundHere();
  void ClearBounds();
  void RefreshHeaderAndRoot();

  // Key upkeep (the table file calls these for every record change).
  bool CheckKeyViolation(const uint8_t* record) override;
  [[noreturn]] void RaiseKeyViolation(int32_t recNo, const uint8_t* record) override;
  void InsertKeys(int32_t recNo, const uint8_t* record) override;
  void DeleteKeys(int32_t recNo, const uint8_t* record) override;
  void UpdateKeys(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) override;
  void RecordDeleted(int32_t recNo, const uint8_t* record) override;
  void DeletePrimaryKeys(int32_t recNo, const uint8_t* record);
  void InsertKey();
  void DeleteKey();
  void AddNewRootLevel();
  void UnlockStructure();
  // Fills the tag `tagName` (every tag when empty) from all records of the table; deleted
  // records are indexed too. `progress` (may be empty) hears (records done, records in all).
  void BuildIndex(const std::string& tagName,
                  const std::function<void(int32_t, int32_t)>& progress = {});
  // A build sorts the keys of all records in memory when they take at most `bytes` (1 GiB
  // unless set), and inserts them one record after another otherwise.
  void SetBuildMemoryLimit(int64_t bytes) { FBuildMemoryBytes = bytes; }

  // Used by the page objects.
  TIndexPage*& RootRef() { return FRoot; }
  const uint8_t* BofEntry() const { return FBofEntry.data(); }
  const uint8_t* EofEntry() const { return FEofEntry.data(); }
  uint8_t* BofEntry() { return FBofEntry.data(); }
  uint8_t* EofEntry() { return FEofEntry.data(); }
  int32_t BlocksPerPage() const { return FRecordSize / kBlockSize; }
  // Whole blocks of the file as it is now.
  int32_t FileBlocks();
  // Deepest path a tree of this file could need.
  int32_t MaxDepth();
  // Called by a page whenever it loads one: bounds walks over damaged trees.
  void CountPageLoad();
  // Called by every step of a walk: bounds walks whose re-finding goes in circles.
  void CountWalkStep();
  int32_t EntryOverhead() const { return FEntryOverhead; }
  int32_t PageHeaderSize() const { return FPageHeaderSize; }
  TIndexPage* Leaf();

  TDbfLocaleErrorEvent FOnLocaleError;
  int32_t FTableCodePage = 0;

 private:
  void ReadTags();
  // Cuts the file after `blocks` blocks.
  void CutFile(int32_t blocks);
  bool CachesPages() const;
  // The sizes of the current tag, checked (and repaired in memory) against the page size.
  TPageGeometry CheckedGeometry();
  void SetupComparators();
  void ChooseLocale();
  void SettleLocaleProblem(uint8_t problem);
  std::unique_ptr<TIndexPage> NewRootPage();
  uint8_t* DirectoryEntry(int32_t i);
  void StartWalk();
  void MoveToBOF();
  void MoveToEOF();
  void SeekRecord(int32_t recNo);
  // The search key for a key built from a record: translated into the collation's code page
  // when the tag collates by a locale.
  const uint8_t* CollationKey(const uint8_t* key);
  TDbfParser* ParserAt(int32_t position);
  std::string BrokenTagMessage(int32_t position);
  void NoteViolation(const uint8_t* key);
  void NoteViolation(const uint8_t* key, int32_t holderRecNo);
  // Building tags from all records (dbf_idxbuild.cpp): the keys of every record are sorted
  // and the tree is laid down bottom-up with full pages.
  void BuildSortedTags(const std::function<void(int32_t, int32_t)>& progress);
  // Builds by inserting the keys of one record after another (tables too large to sort).
  void InsertAllRecords(TRecordScanner& scanner,
                        const std::function<void(int32_t, int32_t)>& progress);
  // Memory the keys of a build may take before it inserts instead.
  int64_t FBuildMemoryBytes = int64_t(1) << 30;
  // Gives the current tag, whose tree is empty, the entries of `recNos` (in key order); the
  // key of record r is at keys + (r - 1) × stride.
  void WriteSortedTree(const std::vector<int32_t>& recNos, const uint8_t* keys, size_t stride);
  // Per-tag key upkeep; false when the tag was skipped.
  bool PrepareTagKeys();
  void RequireMaintainable();
  int32_t SearchForKey(const uint8_t* key, bool insertMode);
  bool PrimaryKeyTaken(int32_t recNo, const uint8_t* record);
  template <typename Step>
  void ForEachMaintainedTag(Step step);

  TDbfFile* FDbfFile;
  // One parser per tag position, so that switching tags does not compile again; FParser is
  // the current tag's. A tag's expression is compiled when its keys are first needed:
  // FReady says it can build keys, FErrors the cause when it does not compile.
  std::array<std::unique_ptr<TDbfParser>, kMaxTags> FParsers;
  std::array<bool, kMaxTags> FReady{};
  std::array<std::string, kMaxTags> FErrors;
  TDbfParser* FParser = nullptr;
  int32_t FIndexVersion = 0;
  int32_t FEntryOverhead = 0;
  int32_t FPageHeaderSize = 0;
  int32_t FTagEntrySize = 32;
  int32_t FTagDirOffset = 544;
  std::array<std::vector<uint8_t>, kMaxTags> FTagHeaders;
  std::array<bool, kMaxTags> FTagHeaderDirty{};
  std::array<std::unique_ptr<TIndexPage>, kMaxTags> FRoots;
  int32_t FCurrentTag = -1;
  std::string FTagName;
  uint8_t* FCurrentTagHeader = nullptr;
  int32_t FTagHeaderPage = 0;
  TIndexPage* FRoot = nullptr;
  std::unique_ptr<TIndexTag> FTagAccessor;
  // How the current tag's keys compare: character keys by the collation, numbers as packed
  // decimals (MDX) or doubles (NDX, and 8-byte date keys).
  enum class TKeyKind : uint8_t { Char, Bcd, Double };
  TKeyKind FKeyKind = TKeyKind::Char;
  int32_t CompareRaw(const uint8_t* a, const uint8_t* b, bool translateA);
  bool FDescending = false;
  int32_t FUniqueMode = 0;
  bool FCurrentTagOnly = true;
  bool FSkipTags = false;
  bool FNotMaintained = false;
  uint32_t FLocale = kByteWiseLocale;
  int32_t FLocaleCodePage = 0;
  const uint8_t* FSearchKey = nullptr;
  int32_t FSearchRecNo = -1;
  std::array<uint8_t, kKeyBufferSize> FKeyBuffer{};
  std::array<uint8_t, kKeyBufferSize> FTranslated{};
  std::array<uint8_t, kKeyBufferSize> FUpdateOld{};
  std::array<uint8_t, kKeyBufferSize> FUpdateNew{};
  // A numeric key is 12 (packed) or 8 (double) bytes; the zeros behind it are what a tag
  // whose damaged header claims a longer key copies instead of the object's other fields.
  std::array<uint8_t, kKeyBufferSize> FNumericKey{};
  std::array<uint8_t, kKeyBufferSize> FDoubleKey{};
  bool FPrimaryOnly = false;
  int32_t FStructureLockPage = -1;
  std::vector<uint8_t> FBofEntry;
  std::vector<uint8_t> FEofEntry;
  std::vector<uint8_t> FRecordBuffer;
  // The last key violation found: the tag, the record holding the key, the key text.
  std::string FViolationIndex;
  int32_t FViolationRecNo = 0;
  std::string FViolationKey;
  // Set instead when a tag's keys cannot be built: why the change is refused.
  std::string FViolationBroken;
  // A root split holds the tag header's lock until UnlockStructure.
  bool FRootSplitLocked = false;
  int32_t FRootStructureBefore = -1;
  // Nesting of key upkeep that holds the file header's lock in shared access.
  class TUpkeepScope;
  int32_t FUpkeepDepth = 0;
  // Page loads are counted only while a walk moves (Next, Prev).
  bool FCountingWalk = false;
  // Page loads since the walk began, against the file's pages.
  int64_t FWalkLoads = 0;
  int64_t FWalkSteps = 0;
  bool FOpened = false;
  // Bytes of pages kept in exclusive access, per index file.
  static constexpr int32_t kPageCacheBytes = 64 << 20;
  TPageCache FPageCache;
  // Pages read with one read when a page is not held.
  static constexpr int32_t kReadAheadPages = 16;
  std::vector<uint8_t> FReadAhead;
};

// Runs `step` on the current tag only, or on every tag in directory order, and selects the
// tag that was current again afterwards.
template <typename Step>
void TIndexFile::ForEachMaintainedTag(Step step) {
  if ((FCurrentTagOnly && FCurrentTag >= 0) || !IsMdx()) {
    if (FCurrentTag >= 0) step();
    return;
  }
  const int32_t current = FCurrentTag;
  const int32_t count = TagCount();
  try {
    for (int32_t i = 0; i < count; ++i) {
      SelectTag(i);
      step();
    }
  } catch (...) {
    SelectTag(current);
    throw;
  }
  SelectTag(current);
}

// The text a key violation and the key listing show of character key bytes: up to the first
// NUL, cut to the key length, without trailing blanks and control characters.
std::string KeyText(const uint8_t* key, int32_t keyLength);

// Packed-decimal key bytes (12) back to the number they stand for.
double BcdKeyToDouble(const uint8_t* key);

}  // namespace dbf
