// The page objects of an index tag's path: one object per level from the root down to a leaf,
// each holding one page of the file. One class serves both formats: a TPageLayout says where a
// format keeps the references and the keys; walking, searching, inserting, deleting and
// splitting are the same. A page object owns the object of the level below; the tag owns the
// root object; the index file is borrowed. Entry counts read from a page are clamped to what
// the page can hold, and the buffer carries a zeroed entry of slack beyond the page, so that
// no count or position a damaged page holds reads outside it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/byte_order.h"

namespace dbf {

class TIndexFile;

// Sizes of one tag's entries, checked against the page size when the tag header was read.
struct TPageGeometry {
  int32_t KeyLength = 0;   // bytes
  int32_t EntrySize = 16;  // bytes: references and key, padded
  int32_t MaxEntries = 2;  // entries a page holds
};

// Where a format keeps an entry's parts. Both formats keep the entry count (int32) at byte 0.
// MDX: entries from byte 8, each a 4-byte reference (the record number on a leaf, the child
// block on an inner page) and the key. NDX: entries from byte 4, each a 4-byte child block (0
// on leaves), a 4-byte record number (0 on inner pages) and the key.
struct TPageLayout {
  int32_t HeaderSize;    // bytes before the first entry
  int32_t Overhead;      // reference bytes before an entry's key
  int32_t RecNoOffset;   // of the record number in an entry
  bool SharedReference;  // one reference, the child or the record number (MDX)
};
constexpr TPageLayout kMdxPageLayout{8, 4, 0, true};
constexpr TPageLayout kNdxPageLayout{4, 8, 4, false};

class TSearchKey;

class TIndexPage {
 public:
  TIndexPage(TIndexFile* indexFile, const TPageLayout& layout);
  ~TIndexPage();
  TIndexPage(const TIndexPage&) = delete;
  TIndexPage& operator=(const TIndexPage&) = delete;

  // The layout; i is an entry index (0 <= i <= MaxEntries, clamped).
  uint8_t* EntryAt(int32_t i) {
    return FBuffer.data() + FLayout.HeaderSize +
           size_t(std::clamp(i, 0, FGeometry.MaxEntries)) * FGeometry.EntrySize;
  }
  uint8_t* KeyAt(int32_t i) { return EntryAt(i) + FLayout.Overhead; }
  uint8_t* CurrentKey() { return FEntry + FLayout.Overhead; }
  int32_t CurrentChildPage() const { return static_cast<int32_t>(platform::GetLE32(FEntry)); }
  int32_t CurrentEntryRecNo() const {
    return static_cast<int32_t>(platform::GetLE32(FEntry + FLayout.RecNoOffset));
  }
  // The stored count, clamped to 0 ... MaxEntries (MaxEntries - 1 on inner pages).
  int32_t EntryCount() const { return ClampCount(StoredCount(), FIsInner); }
  void SetEntryCount(int32_t n) { platform::PutLE32(FBuffer.data(), static_cast<uint32_t>(n)); }
  void SetCurrentRefs(int32_t recNo, int32_t child) { PutRefs(FEntry, recNo, child); }
  void SetEntryRefs(int32_t i, int32_t recNo, int32_t child) { PutRefs(EntryAt(i), recNo, child); }
  // A page object of the same format.
  std::unique_ptr<TIndexPage> NewPage() const;

  // Empty object: no page, zeroed buffer, no lower object.
  void Clear();
  // Reads the page at block `pageNo` (again in shared access, unless the file is read-only
  // and shows no change since the page was read). A number outside the
  // file's pages gives an empty leaf. Throws EDbfError when the path grows deeper than any
  // tree the file could hold (pages that refer to themselves).
  void LoadPage(int32_t pageNo);
  void GoTo(int32_t i);
  void First();
  void Last();
  bool Next();
  bool Prev();
  // Positions on `key` (mode -3 insertion, -2 any record, > 0 that record) by binary search in
  // the page as it is held, and returns the comparison there; see TIndexFile::FindKey.
  int32_t FindInPage(const TSearchKey& key, int32_t mode);
  int32_t RecNoIfInRange();
  void Lock();
  void Unlock();
  void WriteIfModified();
  // This object and those below it forget their changes unwritten (a change taken back).
  void ForgetChanges();
  void FlushPath();
  void ResetBounds();
  void RecalcBounds();
  void SetUpper(TIndexPage* page);
  // Gives this object and every object below it the tag's sizes.
  void SetGeometry(const TPageGeometry& geometry);

  // Maintenance.
  void InsertEntry(int32_t recNo, const uint8_t* key, int32_t child);
  void WriteKeyAtCurrent(int32_t recNo, const uint8_t* key, int32_t child);
  void DeleteEntry();
  void Split();
  // Reads a page into an object that is on no path (a checker's); false when the block lies
  // outside the file.
  bool ReadDetached(int32_t pageNo);
  int32_t ChildAt(int32_t i);
  int32_t RecNoAt(int32_t i);
  // Gives the object a new, empty page of its own (block `pageNo`), modified.
  void StartNewPage(int32_t pageNo, bool inner);
  // Makes the current entry pointer point into the page when it points at a sentinel.
  void PointIntoPage();
  void SetHighBound(int32_t bound) { FHighBound = bound; }
  // Full before an insertion into it or below it: a leaf with MaxEntries keys, an inner page
  // with one key less.
  bool IsFull();

  TIndexPage* Lower() const { return FLowerPage.get(); }
  TIndexPage* Upper() const { return FUpperPage; }
  std::unique_ptr<TIndexPage> ReleaseLower();
  void AdoptLower(std::unique_ptr<TIndexPage> lower);
  int32_t PageNo() const { return FPageNo; }
  int32_t EntryNo() const { return FEntryNo; }
  const uint8_t* Entry() const { return FEntry; }
  bool IsInner() const { return FIsInner; }
  int32_t LowBound() const { return FLowBound; }
  int32_t HighBound() const { return FHighBound; }
  int32_t Weight() const { return FWeight; }
  const TPageGeometry& Geometry() const { return FGeometry; }
  // The page's bytes (the page size of the file).
  const uint8_t* Bytes() const { return FBuffer.data(); }

  // Range bounds set by the index cursor (page 0: none).
  int32_t FLowBoundPage = 0;
  int32_t FLowBoundSaved = 0;
  int32_t FHighBoundPage = 0;
  int32_t FHighBoundSaved = 0;

 private:
  // Whether every page above stands at its last entry: this one is the tree's last on its level.
  bool EndsTheTree() const;
  int32_t ClampCount(int32_t stored, bool inner) const;
  int32_t StoredCount() const { return static_cast<int32_t>(platform::GetLE32(FBuffer.data())); }
  // What the page's bytes say: an inner page's entries name children.
  bool IsInnerPage();
  void PutRefs(uint8_t* entry, int32_t recNo, int32_t child) {
    if (FLayout.SharedReference) {
      platform::PutLE32(entry, static_cast<uint32_t>(FIsInner ? child : recNo));
    } else {
      platform::PutLE32(entry, static_cast<uint32_t>(child));
      platform::PutLE32(entry + FLayout.RecNoOffset, static_cast<uint32_t>(recNo));
    }
  }
  void RecalcWeights();
  int32_t Depth() const;
  void MoveEntries(int32_t from, int32_t to, int32_t bytes);

  TIndexFile* FIndexFile;
  TPageLayout FLayout;
  TPageGeometry FGeometry;
  std::vector<uint8_t> FBuffer;  // page size + one zeroed entry of slack
  std::unique_ptr<TIndexPage> FLowerPage;
  TIndexPage* FUpperPage = nullptr;
  int32_t FPageNo = -1;
  int32_t FEntryNo = -1;
  uint8_t* FEntry = nullptr;
  bool FIsInner = false;
  bool FModified = false;
  int32_t FLockCount = 0;
  int32_t FWeight = 1;
  int32_t FLowBound = 0;
  int32_t FHighBound = -1;
  // TIndexFile::HeldPagesEpoch when the page was read (0: not known to be current).
  int64_t FLoadedEpoch = 0;
};

}  // namespace dbf
