// An index file: a paged file of 512-byte blocks holding B-tree indexes over the records of
// one table file. An .mdx file has a header, a directory of up to 47 tags, and per tag a
// header page and a tree of 1024-byte pages; an .ndx file is one index whose 512-byte header is
// its tag header, with 512-byte pages. Each tag is a TIndexTag (owned): its header, its key
// expression, how its keys compare, and the path of page objects from its root to a leaf;
// only those pages are in memory. One tag is the current one: the walk, the search and
// AddTag work on it; key upkeep goes over every tag. Block numbers count 512-byte blocks;
// record numbers are 1-based. The table file is borrowed. Every count, size and block number
// read from the file is checked before use: a damaged file gives EDbfError or reads as empty,
// and every walk is bounded by the pages the file holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbf/index/dbf_idxcache.h"
#include "dbf/index/dbf_idxpage.h"
#include "dbf/index/dbf_idxtag.h"
#include "dbf/table/dbf_dbffile.h"
#include "dbf/table/dbf_idxbase.h"

namespace dbf {

class TRecordScanner;
struct TTagCheck;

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

constexpr int32_t kBlockSize = 512;

// Locale problems (the `error` of TDbfLocaleErrorEvent) and what the answers 0, 1 and 2 mean;
// any other answer is taken as the locale id to collate with. The handler is called with the
// answer given when it changes nothing: lsIndexOrder for a mismatch, lsNoEdit otherwise.
enum TLocaleError : uint8_t {
  leNone = 0,
  leUnknown = 1,
  leTableIndexMismatch = 2,
  leNotInstalled = 3
};
// lsNotOpen: the tags are not read; lsNoEdit: read, but changes that would have to update
// character keys are refused; lsIndexOrder: read and kept by the index driver's collation.
enum TLocaleSolution : uint8_t { lsNotOpen = 0, lsNoEdit = 1, lsIndexOrder = 2 };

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
  bool IsMdx() const { return FIndexVersion != 2; }
  // 2 NDX, 3 MDX of dBASE IV, 6 MDX of dBASE 7.
  int32_t IndexVersion() const { return FIndexVersion; }
  uint32_t Locale() const { return FCollation.Locale; }
  // The current tag's name (MDX) or the file's name (NDX).
  std::string IndexDisplayName() const;

  // Tags. AddTag needs exclusive access; the expression should be upper-cased by the caller.
  // AddTag selects the new tag, DeleteTag none.
  void AddTag(const std::string& expression, const std::string& tagName, TIndexOptions options);
  void DeleteTag(const std::string& tagName);
  int32_t FindTag(const std::string& tagName);
  // Directory position; one out of range selects none (an NDX file keeps its one tag).
  void SelectTag(int32_t index);
  void SelectTagByName(const std::string& tagName);
  std::vector<std::string> GetTagNames();
  int32_t TagCount() const;
  void FillIndexDef(const std::string& tagName, TDbfIndexDef& def);
  // The current tag; nullptr when none is selected.
  TIndexTag* Tag() { return FTag; }

  // The paged file. Pages are read and written whole; while no other process can write the
  // file, copies of them are kept (TPageCache) and read instead of the file. A reader in
  // shared access (read-only) keeps them for kFreshMs, as long as it takes a path as current,
  // and after that while the file shows no write (CheckHeldPages): searches one after another
  // read a page once, not once a search.
  void WriteHeader() override;
  void Flush() override;
  // Writes what awaits writing first: the table file closes its index files this way.
  void CloseFile() override;
  int32_t ReadRecord(int32_t recNo, void* buffer) override;
  void WriteRecord(int32_t recNo, const void* buffer) override;

 protected:
  // A whole page the page cache holds: the journal takes its pre-image from there.
  bool HeldBytes(int64_t offset, int32_t count, uint8_t* into) override;

 public:
  // Walking the current tag (dbf_idxwalk.cpp). FindKeyValue compares `key` (in the
  // collation's code page) as the tag orders keys; recNo -2 finds the first equal key, > 0
  // that record's entry. Returns the comparison of the key with the entry reached.
  int32_t FindKeyValue(int32_t recNo, const uint8_t* key);
  void GotoRecord(int32_t recNo);
  bool GotoBookmark(int32_t recNo);
  void GotoBOF();
  void GotoEOF();
  bool Next();
  bool Prev();
  // -1 at either end and outside the bounds.
  int32_t CurrentRecNo();
  // Without the bounds test; 0 at either end.
  int32_t CurrentEntryRecNo();
  // The key bytes of the current leaf entry (KeyLength bytes); nullptr at either end.
  const uint8_t* CurrentKeyBytes();
  int32_t SequentialRecNo();
  void SetSequentialRecNo(int32_t n);
  int32_t EstimatedCount();
  void SetLowBoundHere();
  void SetHighBoundHere();
  void ClearBounds();

  // Key upkeep (dbf_idxmaint.cpp): the table file calls these for every record change.
  bool CheckKeyViolation(const uint8_t* record) override;
  [[noreturn]] void RaiseKeyViolation(int32_t recNo, const uint8_t* record) override;
  void InsertKeys(int32_t recNo, const uint8_t* record) override;
  void DeleteKeys(int32_t recNo, const uint8_t* record) override;
  void UpdateKeys(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) override;
  void CheckUpdate(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) override;
  void RecordDeleted(int32_t recNo, const uint8_t* record) override;
  // One record change (dbf_idxmaint.cpp). Pages the change leaves in memory are written at
  // FlushChange: pages allocated by the change first, then each tag's header, then its path
  // from the root down, the file header last. The journal of the paged file keeps what each
  // store overwrote until EndChange; RollBackChange puts it back and reads the tags again.
  void BeginChange() override;
  bool FlushChange() override;
  void EndChange() override;
  void RollBackChange() override;
  // Why the file must not be written: a structural fault found in its pages (a child outside
  // the file, on a header block, or in a loop); empty while none was found. Writes that need
  // the file are refused with this text until it is rebuilt.
  const std::string& Damage() const { return FDamage; }
  // Called by the page objects when a page names a child it must not follow.
  void NoteDamage(const std::string& what);
  // Fills the tag `tagName` (every tag when empty) from all records of the table; deleted
  // records are indexed too. `progress` (may be empty) hears (records done, records in all).
  void BuildIndex(const std::string& tagName,
                  const std::function<void(int32_t, int32_t)>& progress = {});
  // A build sorts the keys of all records in memory when they take at most `bytes` (1 GiB
  // unless set), and inserts them one record after another otherwise.
  void SetBuildMemoryLimit(int64_t bytes) { FBuildMemoryBytes = bytes; }

  TDbfLocaleErrorEvent FOnLocaleError;
  // Hears what the file holds that differs from what it should and how it is read instead.
  TDbfWarningEvent FOnWarning;
  int32_t FTableCodePage = 0;

 private:
  // The page objects read, write, allocate and bound their walks through the file; the
  // checker reads pages of the current tag.
  friend class TIndexPage;
  friend TTagCheck CheckCurrentTag(TIndexFile& file);

  // Opening (dbf_idxfile.cpp).
  void ReadTags();
  void ChooseLocale();
  void SettleLocaleProblem(uint8_t problem);
  void SetLocale(uint32_t lcid);
  uint8_t TableLanguageId() const;
  // Decides from a character tag's stored keys whether they follow byte order rather than the
  // file's collation (dbf_idxorder.cpp).
  void DecideKeyOrder(TIndexTag& tag);
  void Warn(const std::string& text);
  // The sizes of `tag`, checked (and repaired in memory) against the page size.
  TPageGeometry CheckedGeometry(TIndexTag& tag);
  TTagDirEntry DirEntry(int32_t i);
  void SetCurrentTagOnly(bool flag);

  // The header, pages and trees.
  void InitializeFile();
  void CreateEmptyTree();
  int32_t AllocatePage();
  // Reserves `pages` consecutive pages at the end of the file and returns the first block.
  // The file is extended over them by writing the last one: with `lastPage` (a page's
  // bytes) when given, zero-filled otherwise.
  int32_t AllocatePages(int32_t pages, const uint8_t* lastPage = nullptr);
  // Writes `pages` pages that lie one after another from block `first`, with one write;
  // `cache`: also keeps them in the page cache.
  void WritePages(int32_t first, int32_t pages, const uint8_t* bytes, bool cache);
  void WriteTagHeader(int32_t index);
  // Cuts the file after `blocks` blocks.
  void CutFile(int32_t blocks);
  bool CachesPages() const;
  // Shared access (read-only): forgets the pages held when another process may have written
  // the file since they were read; asks the file at most every kFreshMs.
  void CheckHeldPages();
  // A read-only file in shared access: how many times the pages held were forgotten, after
  // CheckHeldPages. What was read at the same count is as the file holds it still, and need
  // not be read again. 0 for files this process may write: nothing is known then.
  int64_t HeldPagesEpoch();
  std::unique_ptr<TIndexPage> NewRootPage();
  // Gives the tag at `slot` a root page object when it has none. Only the first FRootedTags
  // slots ever hold pages: what walks every tree's path (a flush) stops there.
  void EnsureRoot(int32_t slot);
  int32_t BlocksPerPage() const { return FRecordSize / kBlockSize; }
  // Whole blocks of the file as it is now.
  int32_t FileBlocks();
  // The same as seen less than kFreshMs ago (in shared access), asked again when older or
  // when `reaching` blocks lie beyond it: for reads and bounds, never for allocating.
  int32_t KnownFileBlocks(int64_t reaching = 0);
  // Whether the file (through its mapping) or the page cache holds exactly `bytes` (a page)
  // for block `pageNo`: its write can go.
  bool HoldsUnchanged(int32_t pageNo, const uint8_t* bytes);
  // The page at `block` in the file's mapping (exclusive access; see
  // platform::File::MappedBytes), or nullptr: such pages are read there, not kept in
  // FPageCache.
  const uint8_t* MappedPage(int32_t block);
  // Whether block `pageNo` holds a tag header or the file header: no tree page may lie there.
  bool IsHeaderBlock(int32_t pageNo);
  // Deepest path a tree of this file could need.
  int32_t MaxDepth();
  // What the page objects' current entry points at before the first and after the last.
  uint8_t* BofEntry() { return FBofEntry.data(); }
  uint8_t* EofEntry() { return FEofEntry.data(); }

  // The current tag's path; nullptr when no tag is current or it has none.
  TIndexPage* CurrentRoot() const { return FTag ? FTag->Root() : nullptr; }
  TIndexPage* CurrentLeaf() const { return FTag ? FTag->Leaf() : nullptr; }

  // Walking (dbf_idxwalk.cpp). FindKey positions the current tag's path on `key` (a search
  // key of the tag, in the collation's code page): insertMode finds where the key goes
  // (splitting full pages on the way), recNo > 0 that record's entry, else the first equal.
  int32_t FindKey(const uint8_t* key, int32_t recNo, bool insertMode);
  // FindKey's way down from the root with `key` compared as it compares.
  int32_t Descend(const TSearchKey& key, int32_t mode, bool insertMode);
  // After a quick search in `mode` -2 (the first equal key) or -3 (where a key goes, after the
  // equal ones), for an `insert` (its pages' bounds reset) or not: whether the leaf entry it
  // reached is the one the collation finds, and then its comparison with the key (`cmp`).
  bool ConfirmQuickFind(const TSearchKey& key, int32_t mode, bool insert, int32_t& cmp);
  // Whether a page on the current tag's path has no room for another entry.
  bool PathHasFullPage() const;
  // Whether the current tag's path goes through the last entry of every inner page.
  bool OnLastLeaf() const;
  void RefreshHeaderAndRoot();
  void StartWalk();
  void MoveToBOF();
  void MoveToEOF();
  void SeekRecord(int32_t recNo);
  // Shared access: brings the path up to date before a step. The position is kept by page and
  // entry while the pages still lead to the same entry (a walk must not depend on the
  // collation agreeing with the stored order), and found again by key only when they do not.
  void Resync();
  bool ReloadPath(int32_t recNo, const uint8_t* key);
  // Shared access: the path was read longer than kFreshMs ago (or this process changed keys
  // since), so a step reads it again first.
  bool PathIsStale() const;
  // Moves the leaf with `move` until it reaches an entry of another record.
  template <typename Move>
  bool StepLeaf(Move move);
  // Called by a page whenever it loads one: bounds walks over damaged trees.
  void CountPageLoad();
  // Called by every step of a walk: bounds walks whose re-finding goes in circles.
  void CountWalkStep();

  // Key upkeep (dbf_idxmaint.cpp).
  void InsertKey(int32_t recNo, const uint8_t* key);
  void DeleteKey(int32_t recNo, const uint8_t* key);
  void AddNewRootLevel();
  // Writes the current tag's header, which names its root.
  void WriteRootLink();
  void UnlockStructure();
  std::string BrokenTagMessage(const TIndexTag& tag);
  // Why the keys of `tag` cannot be kept (an expression that does not compile, a collation
  // this system lacks); empty when they can.
  std::string UnmaintainableReason(TIndexTag& tag);
  void NoteViolation(const uint8_t* key);
  void NoteViolation(const uint8_t* key, int32_t holderRecNo);
  // Per-tag key upkeep; false when the tag was skipped.
  bool PrepareTagKeys(TIndexTag& tag);
  void RequireMaintainable();
  bool PrimaryKeyTaken(int32_t recNo, const uint8_t* record);
  // Unique tags: the first record other than `exceptRecNo` (in record order) whose key in the
  // current tag is `key`; 0 when none.
  int32_t FirstRecordWithKey(const uint8_t* key, int32_t exceptRecNo);
  // Whether the current tag holds an entry of `key` for any record.
  bool TagHoldsKey(const uint8_t* key);
  // After a rollback: the headers and every tag's path as the file holds them.
  void ReloadTags();
  template <typename Step>
  void ForEachMaintainedTag(Step step);
  // SelectTag of an MDX tag `index` below TagCount().
  void SelectTagAt(int32_t index);

  // Building tags from all records (dbf_idxbuild.cpp): the keys of every record are sorted
  // and the tree is laid down bottom-up with full pages.
  void BuildSortedTags(const std::function<void(int32_t, int32_t)>& progress);
  // Builds by inserting the keys of one record after another (tables too large to sort).
  void InsertAllRecords(TRecordScanner& scanner,
                        const std::function<void(int32_t, int32_t)>& progress);
  // Gives the current tag, whose tree is empty, the entries of `recNos` (in key order); the
  // key of record r is at keys + (r - 1) × stride.
  void WriteSortedTree(const std::vector<int32_t>& recNos, const uint8_t* keys, size_t stride);

  TDbfFile* FDbfFile;
  TKeyCollation FCollation;
  // The tags in directory order (MDX: every position a directory may hold; NDX: one), and
  // the current one (nullptr: none).
  std::vector<std::unique_ptr<TIndexTag>> FTags;
  int32_t FRootedTags = 0;
  TIndexTag* FTag = nullptr;
  int32_t FCurrentTag = -1;
  int32_t FIndexVersion = 0;
  TPageLayout FPageLayout = kMdxPageLayout;
  int32_t FTagEntrySize = 32;
  int32_t FTagDirOffset = 544;
  bool FCurrentTagOnly = true;
  bool FSkipTags = false;
  // Memory the keys of a build may take before it inserts instead.
  int64_t FBuildMemoryBytes = int64_t(1) << 30;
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
  // Shared access: what other processes may change is read again when older than this (ms),
  // as the table's read-ahead does with records: the path of a walk (when read) and the
  // file's size (when asked).
  static constexpr int64_t kFreshMs = 100;
  int64_t FPathReadAt = 0;
  int32_t FKnownBlocks = 0;
  int64_t FKnownBlocksAt = 0;
  bool FOpened = false;
  bool FInChange = false;
  bool FChangeHoldsLock = false;
  // Pages the current change allocated: written before anything that links to them.
  std::vector<int32_t> FAllocatedInChange;
  std::string FDamage;
  // Bytes of pages kept in exclusive access, per index file.
  static constexpr int32_t kPageCacheBytes = 64 << 20;
  TPageCache FPageCache;
  // A read-only file in shared access keeps its pages as long as it may take what others
  // change as current (kFreshMs), and after that as long as the file shows no change since
  // (CheckHeldPages): when it last looked, what it saw, and whether the change seen was older
  // than kQuietNs then, so that a later write must show as another.
  int64_t FPagesReadSince = 0;
  platform::File::TChangeStamp FHeldStamp;
  bool FHeldStampQuiet = false;
  int64_t FHeldEpoch = 1;
  // The tag whose header and root RefreshHeaderAndRoot read last, and at which count.
  const TIndexTag* FRefreshedTag = nullptr;
  int64_t FRefreshedEpoch = 0;
  static constexpr int64_t kQuietNs = 1000000000;
  // A writer storing through a mapping shows its change by the file's time a little late.
  static_assert(kQuietNs > 20 * platform::File::kTouchLagMs * 1000000);
  // Pages read with one read when a page is not held and the page read before it lies just
  // before it (a walk), or when more than kMissesBeforeRuns pages were not held since the
  // pages were last forgotten (many searches); a few searches read their pages alone.
  static constexpr int32_t kReadAheadPages = 16;
  static constexpr int32_t kMissesBeforeRuns = 64;
  int32_t FLastPageRead = -1;
  int64_t FPagesMissed = 0;
  std::vector<uint8_t> FReadAhead;
};

// Runs `step` on the current tag only, or on every tag in directory order (each selected in
// turn), and selects the tag that was current again afterwards.
template <typename Step>
void TIndexFile::ForEachMaintainedTag(Step step) {
  if ((FCurrentTagOnly && FCurrentTag >= 0) || !IsMdx()) {
    if (FTag != nullptr) step(*FTag);
    return;
  }
  const int32_t current = FCurrentTag;
  const int32_t count = TagCount();
  try {
    for (int32_t i = 0; i < count; ++i) {
      SelectTagAt(i);
      step(*FTag);
    }
  } catch (...) {
    SelectTag(current);
    throw;
  }
  SelectTag(current);
}

}  // namespace dbf
