// The page objects of an index tag's path: one object per level from the root down to a leaf,
// each holding one page of the file. TMdxPage and TNdxPage know where a format keeps the entry
// count, the references and the keys; everything else (walking, searching, inserting,
// deleting, splitting) is shared. A page object owns the object of the level below; the index
// file owns the root object. Entry counts read from a page are clamped to what the page can
// hold, and the buffer carries a zeroed entry of slack beyond the page, so that no count or
// position a damaged page holds reads outside it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace dbf {

class TIndexFile;

// Sizes of one tag's entries, checked against the page size when the tag header was read.
struct TPageGeometry {
  int32_t KeyLength = 0;   // bytes
  int32_t EntrySize = 16;  // bytes: references and key, padded
  int32_t MaxEntries = 2;  // entries a page holds
};

class TIndexPage {
 public:
  explicit TIndexPage(TIndexFile* indexFile);
  virtual ~TIndexPage();
  TIndexPage(const TIndexPage&) = delete;
  TIndexPage& operator=(const TIndexPage&) = delete;

  // The layout of the format; i is an entry index (0 <= i <= MaxEntries).
  virtual uint8_t* EntryAt(int32_t i) = 0;
  virtual int32_t CurrentChildPage() = 0;
  virtual uint8_t* CurrentKey() = 0;
  // The stored count, clamped to 0 ... MaxEntries (MaxEntries - 1 on inner pages).
  virtual int32_t EntryCount() = 0;
  virtual uint8_t* KeyAt(int32_t i) = 0;
  virtual int32_t CurrentEntryRecNo() = 0;
  virtual bool IsInnerPage() = 0;
  virtual void IncEntryCount() = 0;
  virtual void SetEntryCount(int32_t n) = 0;
  virtual void SetCurrentRefs(int32_t recNo, int32_t child) = 0;
  virtual void SetEntryRefs(int32_t i, int32_t recNo, int32_t child) = 0;
  // A page object of the same format.
  virtual std::unique_ptr<TIndexPage> NewPage() = 0;

  // Empty object: no page, zeroed buffer, no lower object.
  void Clear();
  // Reads the page at block `pageNo` (always again in shared access). A number outside the
  // file's pages gives an empty leaf. Throws EDbfError when the path grows deeper than any
  // tree the file could hold (pages that refer to themselves).
  void LoadPage(int32_t pageNo);
  void GoTo(int32_t i);
  void First();
  void Last();
  bool Next();
  bool Prev();
  // Positions on the search key of the file (mode -3 insertion, -2 any record, > 0 that
  // record) and returns the comparison there; see TIndexFile::FindKey.
  int32_t FindInPage(int32_t mode);
  int32_t RecNoIfInRange();
  void Lock();
  void Unlock();
  void WriteIfModified();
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

 protected:
  int32_t ClampCount(int32_t stored, bool inner) const;

  TIndexFile* FIndexFile;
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

 private:
  void RecalcWeights();
  int32_t Depth() const;
  void MoveEntries(int32_t from, int32_t to, int32_t bytes);
};

// MDX page: entry count at 0, entries from byte 8, each a 4-byte reference (record number on a
// leaf, child block on an inner page) and the key.
class TMdxPage : public TIndexPage {
 public:
  using TIndexPage::TIndexPage;
  static constexpr int32_t kHeaderSize = 8;
  static constexpr int32_t kOverhead = 4;

  uint8_t* EntryAt(int32_t i) override;
  int32_t CurrentChildPage() override;
  uint8_t* CurrentKey() override { return FEntry + kOverhead; }
  int32_t EntryCount() override;
  uint8_t* KeyAt(int32_t i) override { return EntryAt(i) + kOverhead; }
  int32_t CurrentEntryRecNo() override;
  bool IsInnerPage() override;
  void IncEntryCount() override;
  void SetEntryCount(int32_t n) override;
  void SetCurrentRefs(int32_t recNo, int32_t child) override;
  void SetEntryRefs(int32_t i, int32_t recNo, int32_t child) override;
  std::unique_ptr<TIndexPage> NewPage() override;
};

// NDX page: entry count at 0, entries from byte 4, each a 4-byte child block (0 on leaves), a
// 4-byte record number (0 on inner pages) and the key.
class TNdxPage : public TIndexPage {
 public:
  using TIndexPage::TIndexPage;
  static constexpr int32_t kHeaderSize = 4;
  static constexpr int32_t kOverhead = 8;

  uint8_t* EntryAt(int32_t i) override;
  int32_t CurrentChildPage() override;
  uint8_t* CurrentKey() override { return FEntry + kOverhead; }
  int32_t EntryCount() override;
  uint8_t* KeyAt(int32_t i) override { return EntryAt(i) + kOverhead; }
  int32_t CurrentEntryRecNo() override;
  bool IsInnerPage() override;
  void IncEntryCount() override;
  void SetEntryCount(int32_t n) override;
  void SetCurrentRefs(int32_t recNo, int32_t child) override;
  void SetEntryRefs(int32_t i, int32_t recNo, int32_t child) override;
  std::unique_ptr<TIndexPage> NewPage() override;
};

}  // namespace dbf
