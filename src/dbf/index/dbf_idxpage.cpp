// The page objects: loading, walking, searching, inserting, deleting and splitting entries,
// and where the two formats differ in reading a page.
#include "dbf/index/dbf_idxpage.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "dbf/index/dbf_idxfile.h"
#include "dbf/index/dbf_idxtag.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"

namespace dbf {

namespace {
// Zeroed bytes after the page, so that an entry at index MaxEntries (the trailing reference
// of a full leaf) and a key read there stay inside the buffer.
constexpr int32_t kSlack = 128;
}  // namespace

TIndexPage::TIndexPage(TIndexFile* indexFile, const TPageLayout& layout)
    : FIndexFile(indexFile),
      FLayout(layout),
      FBuffer(static_cast<size_t>(indexFile->GetRecordSize() + kSlack), 0) {
  Clear();
}

TIndexPage::~TIndexPage() {
  FLowerPage.reset();
  WriteIfModified();
}

void TIndexPage::Clear() {
  std::fill(FBuffer.begin(), FBuffer.end(), 0);
  FLowerPage.reset();
  FUpperPage = nullptr;
  FPageNo = -1;
  FEntryNo = -1;
  FWeight = 1;
  FModified = false;
  FIsInner = false;
  FEntry = FIndexFile->BofEntry();
  FLowBoundPage = FHighBoundPage = 0;
  FLowBound = 0;
  FHighBound = -1;
  FLockCount = 0;
  FLoadedEpoch = 0;
}

void TIndexPage::SetGeometry(const TPageGeometry& geometry) {
  for (TIndexPage* page = this; page != nullptr; page = page->Lower()) page->FGeometry = geometry;
  RecalcWeights();
}

int32_t TIndexPage::ClampCount(int32_t stored, bool inner) const {
  const int32_t most = inner ? FGeometry.MaxEntries - 1 : FGeometry.MaxEntries;
  return std::clamp(stored, 0, most);
}

int32_t TIndexPage::Depth() const {
  int32_t depth = 0;
  for (const TIndexPage* page = FUpperPage; page != nullptr; page = page->FUpperPage) ++depth;
  return depth;
}

void TIndexPage::LoadPage(int32_t pageNo) {
  // A number no page has (an object never loaded has -1) is looked at, not taken as loaded.
  if (pageNo == FPageNo && pageNo > 0) {
    if (!FIndexFile->IsSharedAccess()) return;
    const int64_t epoch = FIndexFile->HeldPagesEpoch();
    if (epoch != 0 && epoch == FLoadedEpoch && !FModified) return;
  }
  WriteIfModified();
  FPageNo = pageNo;
  FEntryNo = -1;
  FIndexFile->CountPageLoad();
  const int32_t blocksPerPage = FIndexFile->BlocksPerPage();
  const int64_t pageEnd = int64_t(pageNo) + blocksPerPage;
  const bool inFile = pageNo > 0 && pageEnd <= FIndexFile->KnownFileBlocks(pageEnd);
  // A page outside the file or on a header is not followed: the path ends in an empty leaf,
  // and the file is not written through it any more.
  const bool usable = inFile && !FIndexFile->IsHeaderBlock(pageNo);
  if (!usable)
    FIndexFile->NoteDamage(
        fmt::format("a tree names block {}, {}", pageNo, inFile ? "a header" : "outside the file"));
  // What the read did not fill is zero: a short read gives an empty leaf.
  // The count before the read: a change seen after it makes the page one to read again.
  FLoadedEpoch = FIndexFile->HeldPagesEpoch();
  const int32_t read = usable ? FIndexFile->ReadRecord(pageNo, FBuffer.data()) : 0;
  std::fill(FBuffer.begin() + std::clamp(read, 0, FIndexFile->GetRecordSize()), FBuffer.end(), 0);
  FIsInner = IsInnerPage();
  RecalcBounds();
  if (FIsInner) {
    if (!FLowerPage) {
      if (Depth() + 1 >= FIndexFile->MaxDepth()) {
        FIndexFile->NoteDamage("its pages refer to each other in a loop");
        throw platform::EDbfError(
            fmt::format("Index file \"{}\" is damaged: its pages refer to each other in a loop.",
                        FIndexFile->GetFileName()));
      }
      FLowerPage = NewPage();
      FLowerPage->FGeometry = FGeometry;
      FLowerPage->SetUpper(this);
    }
  } else {
    // A leaf where an inner page was before (a damaged tree of uneven depth): the path ends here.
    FLowerPage.reset();
    RecalcWeights();
    FEntryNo = -2;  // differs from every position GoTo sets
    GoTo(FLowBound);
  }
}

void TIndexPage::GoTo(int32_t i) {
  if (i == FEntryNo) return;
  if (i < FLowBound) {
    if (!FIsInner) FEntryNo = FLowBound - 1;
    FEntry = FIndexFile->BofEntry();
  } else if (i > FHighBound) {
    FEntryNo = FHighBound + 1;
    FEntry = FIndexFile->EofEntry();
  } else {
    FEntryNo = i;
    FEntry = EntryAt(i);
    if (FIsInner && FLowerPage) FLowerPage->LoadPage(CurrentChildPage());
  }
}

void TIndexPage::First() {
  GoTo(FLowBound);
  if (FLowerPage) FLowerPage->First();
}

void TIndexPage::Last() {
  GoTo(FHighBound);
  if (FLowerPage) FLowerPage->Last();
}

bool TIndexPage::Next() {
  if (FEntryNo < FHighBound) {
    GoTo(FEntryNo + 1);
    if (FLowerPage) FLowerPage->First();
    return true;
  }
  if (FUpperPage) return FUpperPage->Next();
  GoTo(FEntryNo + 2);
  return false;
}

bool TIndexPage::Prev() {
  if (FEntryNo > FLowBound) {
    if (FEntry == FIndexFile->EofEntry()) {
      const int32_t target = FHighBound;
      FEntryNo = -2;
      GoTo(target);
    } else {
      GoTo(FEntryNo - 1);
    }
    if (FLowerPage) FLowerPage->Last();
    return true;
  }
  if (FUpperPage) return FUpperPage->Prev();
  return false;
}

int32_t TIndexPage::RecNoIfInRange() {
  return FLowBound <= FEntryNo && FEntryNo <= FHighBound ? CurrentEntryRecNo() : -1;
}

void TIndexPage::ResetBounds() {
  FLowBound = 0;
  const int32_t n = EntryCount();
  FHighBound = FIsInner ? n : n - 1;
}

void TIndexPage::RecalcBounds() {
  const int32_t n = EntryCount();
  FLowBound = FPageNo == FLowBoundPage ? std::clamp(FLowBoundSaved, 0, n) : 0;
  FHighBound =
      FPageNo == FHighBoundPage ? std::clamp(FHighBoundSaved, -1, n) : (FIsInner ? n : n - 1);
}

void TIndexPage::SetUpper(TIndexPage* page) {
  FUpperPage = page;
  RecalcWeights();
}

void TIndexPage::RecalcWeights() {
  TIndexPage* page = this;
  while (page->FLowerPage) page = page->FLowerPage.get();
  page->FWeight = 1;
  for (TIndexPage* upper = page->FUpperPage; upper != nullptr; upper = upper->FUpperPage) {
    const int64_t weight = int64_t(upper->FLowerPage->FWeight) * FGeometry.MaxEntries;
    upper->FWeight = static_cast<int32_t>(std::min<int64_t>(weight, INT32_MAX));
  }
}

std::unique_ptr<TIndexPage> TIndexPage::ReleaseLower() {
  return std::move(FLowerPage);
}

void TIndexPage::AdoptLower(std::unique_ptr<TIndexPage> lower) {
  FLowerPage = std::move(lower);
  if (FLowerPage) FLowerPage->SetUpper(this);
}

void TIndexPage::Lock() {
  if (FLockCount == 0) FIndexFile->LockPage(FPageNo, true);
  ++FLockCount;
}

void TIndexPage::Unlock() {
  if (FLockCount == 0) return;
  if (--FLockCount > 0) return;
  if (FIndexFile->IsSharedAccess()) WriteIfModified();
  FIndexFile->UnlockPage(FPageNo);
}

void TIndexPage::ForgetChanges() {
  for (TIndexPage* page = this; page != nullptr; page = page->Lower()) page->FModified = false;
}

void TIndexPage::WriteIfModified() {
  // Never over a header: such a page number came from a damaged tree.
  if (!FModified || FPageNo <= 0 || FIndexFile->IsHeaderBlock(FPageNo)) return;
  // Many changes mark a page that ends up as it was (an upper key set to the one it had).
  if (!FIndexFile->HoldsUnchanged(FPageNo, FBuffer.data()))
    FIndexFile->WriteRecord(FPageNo, FBuffer.data());
  FModified = false;
}

void TIndexPage::FlushPath() {
  for (TIndexPage* page = this; page != nullptr; page = page->Lower()) page->WriteIfModified();
}

int32_t TIndexPage::FindInPage(const TSearchKey& key, int32_t mode) {
  const int32_t n = EntryCount();
  int32_t lo = std::min(FLowBound, n);
  int32_t hi = n;
  while (hi > lo) {
    const int32_t mid = (lo + hi) / 2;
    const int32_t cmp = key.Compare(KeyAt(mid));
    if (cmp < 0 || (cmp == 0 && mode != -3)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  if (FIsInner) {
    FEntryNo = -2;
    GoTo(std::min(hi, FHighBound));
    return 0;
  }
  FEntryNo = hi;
  FEntry = EntryAt(hi);
  // Past the last key the search key is the greater one, whatever bytes lie there.
  int32_t cmp = hi <= FHighBound ? key.Compare(KeyAt(hi)) : 1;
  if (mode <= 0) return cmp;
  int32_t i = hi;
  cmp = 1;
  while (i <= FHighBound) {
    cmp = key.Compare(KeyAt(i));
    if (cmp != 0) break;
    FEntryNo = i;
    FEntry = EntryAt(i);
    if (CurrentEntryRecNo() == mode) return 0;
    cmp = 1;
    ++i;
  }
  FEntryNo = -2;
  GoTo(i);
  return cmp;
}

bool TIndexPage::ReadDetached(int32_t pageNo) {
  std::fill(FBuffer.begin(), FBuffer.end(), 0);
  FPageNo = pageNo;
  const int64_t pageEnd = int64_t(pageNo) + FIndexFile->BlocksPerPage();
  const bool inFile = pageNo > 0 && pageEnd <= FIndexFile->KnownFileBlocks(pageEnd);
  if (inFile) {
    FIndexFile->ReadRecord(pageNo, FBuffer.data());
    std::fill(FBuffer.begin() + FIndexFile->GetRecordSize(), FBuffer.end(), 0);
  }
  FIsInner = IsInnerPage();
  ResetBounds();
  return inFile;
}

int32_t TIndexPage::ChildAt(int32_t i) {
  uint8_t* saved = FEntry;
  FEntry = EntryAt(i);
  const int32_t child = CurrentChildPage();
  FEntry = saved;
  return child;
}

int32_t TIndexPage::RecNoAt(int32_t i) {
  uint8_t* saved = FEntry;
  FEntry = EntryAt(i);
  const int32_t recNo = CurrentEntryRecNo();
  FEntry = saved;
  return recNo;
}

void TIndexPage::StartNewPage(int32_t pageNo, bool inner) {
  std::fill(FBuffer.begin(), FBuffer.end(), 0);
  FPageNo = pageNo;
  FIsInner = inner;
  FModified = true;
  FEntryNo = -1;
  FEntry = FIndexFile->BofEntry();
  RecalcBounds();
}

void TIndexPage::PointIntoPage() {
  if (FEntry != FIndexFile->BofEntry() && FEntry != FIndexFile->EofEntry()) return;
  FEntryNo = std::clamp(FEntryNo, 0, EntryCount());
  FEntry = EntryAt(FEntryNo);
}

bool TIndexPage::IsFull() {
  const int32_t n = EntryCount();
  return FIsInner ? n >= FGeometry.MaxEntries - 1 : n >= FGeometry.MaxEntries;
}

// ---- maintenance ----

void TIndexPage::MoveEntries(int32_t from, int32_t to, int32_t bytes) {
  if (bytes <= 0) return;
  std::memmove(EntryAt(to), EntryAt(from), static_cast<size_t>(bytes));
}

void TIndexPage::InsertEntry(int32_t recNo, const uint8_t* key, int32_t child) {
  Lock();
  const int32_t n = EntryCount();
  const int32_t free = FGeometry.MaxEntries - n - (FIsInner ? 1 : 0);
  const int32_t e = std::clamp(FEntryNo, 0, n);
  const int32_t overhead = FIsInner || free > 1 ? FLayout.Overhead : 0;
  MoveEntries(e, e + 1, (n - e) * FGeometry.EntrySize + overhead);
  ++FHighBound;
  SetEntryCount(n + 1);
  FEntryNo = e;
  FEntry = EntryAt(e);
  WriteKeyAtCurrent(recNo, key, child);
  Unlock();
}

void TIndexPage::WriteKeyAtCurrent(int32_t recNo, const uint8_t* key, int32_t child) {
  if (FUpperPage && FEntryNo == FHighBound) FUpperPage->WriteKeyAtCurrent(0, key, FPageNo);
  // The key of an inner page's last entry is read by no search, and an entry that comes after
  // it gets its own key written: a new key there alone (the greatest key of the last child)
  // leaves the page to be written with its next real change. Appends in key order would
  // otherwise write the whole right edge of the tree every time.
  const bool unreadKeyOnly = FIsInner && key != nullptr && FEntryNo == EntryCount() &&
                             FEntry != FIndexFile->BofEntry() && FEntry != FIndexFile->EofEntry() &&
                             CurrentChildPage() == child;
  uint8_t* target = FEntry + FLayout.Overhead;
  if (key != nullptr) {
    std::memcpy(target, key, static_cast<size_t>(FGeometry.KeyLength));
  } else {
    target[0] = 0;
  }
  SetCurrentRefs(recNo, child);
  if (!unreadKeyOnly) FModified = true;
}

void TIndexPage::DeleteEntry() {
  const int32_t n = EntryCount();
  const int32_t m = FIsInner ? n + 1 : n;
  const int32_t e = FEntryNo;
  if (e < 0 || e >= m) return;
  if (e < m - 1) {
    const int32_t overhead = m < FGeometry.MaxEntries ? FLayout.Overhead : 0;
    MoveEntries(e + 1, e, (m - e - 1) * FGeometry.EntrySize + overhead);
  }
  SetEntryCount(n - 1);
  --FHighBound;
  if (FPageNo == FHighBoundPage) --FHighBoundSaved;
  if (e >= m - 1 && FUpperPage && m >= 2) {
    FEntryNo = m - 2;
    FEntry = EntryAt(m - 2);
    FUpperPage->WriteKeyAtCurrent(0, KeyAt(m - 2), FPageNo);
  }
  // The place after the last reference must hold none, or a leaf would read as an inner page:
  // also when the entry deleted was the last, and when the page was full (nothing moved into
  // that place).
  SetEntryRefs(m - 1, 0, 0);
  if (FHighBound < FEntryNo) {
    FEntryNo = FHighBound;
    FEntry = FHighBound >= 0 ? EntryAt(FHighBound) : FIndexFile->BofEntry();
  }
  FModified = true;
  const bool emptied = FIsInner ? n - 1 < 0 : n - 1 == 0;
  if (emptied && FUpperPage) {
    // The emptied page stays in the file, unlinked from its parent.
    FUpperPage->DeleteEntry();
    return;
  }
  if (FLowerPage && FEntryNo >= 0 && FEntryNo <= FHighBound) {
    const int32_t target = FEntryNo;
    FEntryNo = -2;
    GoTo(target);
    FLowerPage->First();
  }
}

bool TIndexPage::EndsTheTree() const {
  for (const TIndexPage* page = FUpperPage; page != nullptr; page = page->FUpperPage)
    if (page->FEntryNo != page->FHighBound) return false;
  return true;
}

void TIndexPage::Split() {
  TIndexFile* file = FIndexFile;
  const bool growsRoot = FUpperPage == nullptr;
  // A key past the last one of the tree (keys added in order) leaves the page full and starts
  // the next with one entry: such keys fill whole pages, not half ones.
  const bool appendsInOrder = !FIsInner && FEntryNo >= EntryCount() && EndsTheTree();
  if (growsRoot) {
    file->AddNewRootLevel();
  } else {
    FUpperPage->Lock();
  }
  TIndexPage* upper = FUpperPage;
  Lock();
  const bool inner = FIsInner;
  const int32_t n = EntryCount();
  int32_t left = n / 2 + (inner && n % 2 != 0 ? 1 : 0);
  int32_t right = n - left;
  if (appendsInOrder && n >= 2) {
    left = n - 1;
    right = 1;
  } else if (right > left && FEntryNo > left) {
    ++left;
    --right;
  } else if (right < left && FEntryNo < left) {
    --left;
    ++right;
  }
  const int32_t current = FEntryNo;
  const int32_t lowBound = FLowBoundPage == FPageNo ? FLowBound : -1;
  const int32_t highBound = FHighBoundPage == FPageNo ? FHighBound : -1;

  std::unique_ptr<TIndexPage> sibling = NewPage();
  sibling->FGeometry = FGeometry;
  sibling->FIsInner = inner;
  FModified = true;
  std::memcpy(sibling->EntryAt(0), EntryAt(left),
              static_cast<size_t>(right * FGeometry.EntrySize + (inner ? FLayout.Overhead : 0)));
  if (!inner) SetEntryRefs(left, 0, 0);
  sibling->SetEntryCount(right);
  // The new page is written whole as it extends the file, before anything links to it.
  sibling->FPageNo = file->AllocatePages(1, sibling->Bytes());
  const int32_t count = inner ? n - right - 1 : n - right;
  SetEntryCount(count);
  FHighBound = inner ? count : count - 1;

  const int32_t siblingPage = sibling->FPageNo;
  upper->InsertEntry(0, KeyAt(left - 1), FPageNo);
  upper->SetEntryRefs(upper->FEntryNo + 1, 0, siblingPage);
  upper->FModified = true;
  // What a split changes is written new page first (above), then the link to it, then the
  // page that gave entries away: a process that dies in between leaves entries twice, never
  // none.
  sibling.reset();
  upper->WriteIfModified();
  if (growsRoot) file->WriteRootLink();
  WriteIfModified();
  Unlock();
  upper->Unlock();
  file->UnlockStructure();

  if (current >= left) {
    upper->GoTo(upper->FEntryNo + 1);
    FEntryNo = -2;
    GoTo(current - left);
    if (current - left > FHighBound) {
      FEntryNo = current - left;
      FEntry = EntryAt(FEntryNo);
    }
  } else {
    FEntryNo = current;
    FEntry = EntryAt(current);
    if (FIsInner && FLowerPage && current <= FHighBound) FLowerPage->LoadPage(CurrentChildPage());
  }
  if (lowBound >= left) {
    FLowBoundPage = FPageNo;
    FLowBound = lowBound - left;
  }
  if (highBound >= left) {
    FHighBoundPage = FPageNo;
    FHighBound = highBound - left;
  }
}

// ---- the layout ----

std::unique_ptr<TIndexPage> TIndexPage::NewPage() const {
  return std::make_unique<TIndexPage>(FIndexFile, FLayout);
}

bool TIndexPage::IsInnerPage() {
  // An MDX leaf holds no reference after its last entry; an NDX leaf's entries name no child.
  if (!FLayout.SharedReference) return platform::GetLE32(EntryAt(0)) != 0;
  const int32_t n = StoredCount();
  return n >= 0 && n < FGeometry.MaxEntries && platform::GetLE32(EntryAt(n)) != 0;
}

}  // namespace dbf
