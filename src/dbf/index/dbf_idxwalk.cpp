// Walking and searching the current tag of an index file, and the bounds on walks over
// damaged trees.
#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "dbf/index/dbf_idxfile.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/system.h"

namespace dbf {

void TIndexFile::RefreshHeaderAndRoot() {
  if (CurrentRoot() == nullptr) return;
  // Searches one after another in a read-only file that shows no change read nothing again.
  const int64_t epoch = HeldPagesEpoch();
  if (epoch != 0 && epoch == FRefreshedEpoch && FRefreshedTag == FTag &&
      FTag->Root()->PageNo() == FTag->RootPage()) {
    FPathReadAt = platform::CoarseMilliseconds();
    return;
  }
  FRefreshedEpoch = epoch;
  FRefreshedTag = FTag;
  const int32_t headerPage = FTag->FHeaderPage;
  if (!IsMdx()) {
    ReadHeader();
  } else if (headerPage >= mdxheader::kSize / kBlockSize &&
             int64_t(headerPage) + BlocksPerPage() <=
                 KnownFileBlocks(int64_t(headerPage) + BlocksPerPage())) {
    ReadRecord(headerPage, FTag->Header());
  }
  FTag->Root()->LoadPage(FTag->RootPage());
  FPathReadAt = platform::CoarseMilliseconds();
}

int32_t TIndexFile::FindKey(const uint8_t* key, int32_t recNo, bool insertMode) {
  if (CurrentRoot() == nullptr) return 1;
  if (IsSharedAccess()) RefreshHeaderAndRoot();
  const TIndexTag& tag = *FTag;
  const int32_t mode = tag.UniqueMode() != 0 ? -2 : insertMode ? -3 : recNo;
  if (insertMode)
    for (TIndexPage* page = tag.Root(); page != nullptr; page = page->Lower()) page->ResetBounds();
  // A search for the first equal key, or for where a key goes, goes down through the stand-in,
  // which changes nothing on the way, and keeps where it lands when the collation agrees. An
  // insert takes that place only when no page on the way is full: the search that splits them
  // compares as the collation does.
  if (mode == -2 || insertMode) {
    TSearchKey quick(tag, key);
    int32_t cmp = 0;
    if (quick.MakeQuick()) {
      Descend(quick, mode, false);
      if (!(insertMode && PathHasFullPage()) && ConfirmQuickFind(quick, mode, insertMode, cmp))
        return cmp;
    }
  }
  return Descend(TSearchKey(tag, key), mode, insertMode);
}

bool TIndexFile::PathHasFullPage() const {
  for (TIndexPage* page = CurrentRoot(); page != nullptr; page = page->Lower())
    if (page->IsFull()) return true;
  return false;
}

int32_t TIndexFile::Descend(const TSearchKey& key, int32_t mode, bool insertMode) {
  // A run of equal keys may continue over many leaves, but never over more pages than the file
  // holds.
  const int64_t limit = int64_t(KnownFileBlocks()) + 2 * MaxDepth();
  int64_t steps = 0;
  TIndexPage* page = FTag->Root();
  int32_t cmp = 0;
  for (;;) {
    if (++steps > limit)
      throw platform::EDbfError(fmt::format(
          "Index file \"{}\" is damaged: a search reaches more pages than the file holds.",
          FFileName));
    cmp = page->FindInPage(key, mode);
    if (insertMode && page->IsFull()) page->Split();
    if (page->IsInner() && page->Lower() != nullptr) {
      page = page->Lower();
      continue;
    }
    if (cmp > 0 && mode > 0) {
      TIndexPage* upper = page->Upper();
      while (upper != nullptr && upper->EntryNo() >= upper->HighBound()) upper = upper->Upper();
      if (upper == nullptr) break;
      upper->GoTo(upper->EntryNo() + 1);
      page = upper->Lower();
      continue;
    }
    break;
  }
  return cmp;
}

bool TIndexFile::ConfirmQuickFind(const TSearchKey& key, int32_t mode, bool insert, int32_t& cmp) {
  // The leaf's entries are in the collation's order: when the entry before the one reached
  // is below the key (an insert after equal keys: not above it) and that one not above it
  // (an insert: above it), the collation itself reaches it too. For an insert past the last
  // entry of the last leaf (keys arriving in order), the entry before alone decides: its
  // search saw every page whole. Where the entry after lies in another leaf, the answer is
  // not taken. Keys whose characters the collation weighs alone are compared through the
  // stand-in, which orders them as it does.
  TIndexPage* leaf = CurrentLeaf();
  const int32_t at = leaf->EntryNo();
  if (leaf->IsInner() || at <= leaf->LowBound()) return false;
  const bool pastLast = insert && at == leaf->HighBound() + 1 && OnLastLeaf();
  if (at > leaf->HighBound() && !pastLast) return false;
  const bool afterEqual = mode == -3;
  const int32_t before = key.CompareConfirmed(leaf->KeyAt(at - 1));
  if (afterEqual ? before < 0 : before <= 0) return false;
  cmp = pastLast ? 1 : key.CompareConfirmed(leaf->KeyAt(at));
  return afterEqual ? cmp < 0 || pastLast : cmp <= 0 || pastLast;
}

bool TIndexFile::OnLastLeaf() const {
  for (TIndexPage* page = CurrentRoot(); page != nullptr && page->IsInner(); page = page->Lower())
    if (page->EntryNo() != page->HighBound()) return false;
  return true;
}

int32_t TIndexFile::FindKeyValue(int32_t recNo, const uint8_t* key) {
  StartWalk();
  return FindKey(key, recNo, false);
}

void TIndexFile::SeekRecord(int32_t recNo) {
  if (FTag == nullptr || !FTag->EnsureExpression() || FRecordBuffer.empty()) return;
  // A record number read from a damaged page may name no record at all.
  if (recNo < 1 || recNo > FDbfFile->GetRecordCount()) return;
  if (FDbfFile->ReadRecord(recNo, FRecordBuffer.data()) < FDbfFile->GetRecordSize()) return;
  FindKey(FTag->CollationKey(FTag->ExtractKey(FRecordBuffer.data())), recNo, false);
}

void TIndexFile::GotoRecord(int32_t recNo) {
  StartWalk();
  SeekRecord(recNo);
}

bool TIndexFile::GotoBookmark(int32_t recNo) {
  if (recNo == 0) {
    GotoBOF();
  } else if (recNo == INT32_MAX) {
    GotoEOF();
  } else if (CurrentEntryRecNo() != recNo) {
    GotoRecord(recNo);
  }
  return true;
}

void TIndexFile::MoveToBOF() {
  if (CurrentRoot() == nullptr) return;
  if (IsSharedAccess()) RefreshHeaderAndRoot();
  FTag->Root()->First();
  TIndexPage* leaf = FTag->Leaf();
  leaf->GoTo(leaf->EntryNo() - 1);
}

void TIndexFile::MoveToEOF() {
  if (CurrentRoot() == nullptr) return;
  if (IsSharedAccess()) RefreshHeaderAndRoot();
  FTag->Root()->Last();
  TIndexPage* leaf = FTag->Leaf();
  leaf->GoTo(leaf->EntryNo() + 2);
}

void TIndexFile::GotoBOF() {
  StartWalk();
  MoveToBOF();
}

void TIndexFile::GotoEOF() {
  StartWalk();
  MoveToEOF();
}

void TIndexFile::Resync() {
  TIndexPage* leaf = CurrentLeaf();
  if (leaf == nullptr) return;
  if (leaf->Entry() == BofEntry()) return MoveToBOF();
  if (leaf->Entry() == EofEntry()) return MoveToEOF();
  uint8_t key[kKeyBufferSize] = {};
  std::memcpy(key, leaf->CurrentKey(), static_cast<size_t>(FTag->KeyLength()));
  const int32_t recNo = leaf->RecNoIfInRange();
  if (recNo > 0 && ReloadPath(recNo, key)) return;
  // The tree changed under the path: the entry is found again by its key.
  if (FindKey(FTag->CollationKey(key), recNo, false) != 0) SeekRecord(recNo);
}

bool TIndexFile::ReloadPath(int32_t recNo, const uint8_t* key) {
  std::vector<std::pair<int32_t, int32_t>> path;  // page, entry from the root down
  for (TIndexPage* page = CurrentRoot(); page != nullptr; page = page->Lower())
    path.emplace_back(page->PageNo(), page->EntryNo());
  RefreshHeaderAndRoot();
  TIndexPage* page = CurrentRoot();
  for (size_t level = 0;; ++level) {
    const auto [pageNo, entryNo] = path[level];
    if (page == nullptr || page->PageNo() != pageNo) return false;
    if (entryNo < page->LowBound() || entryNo > page->HighBound()) return false;
    // Reads the page below afresh on an inner page.
    page->GoTo(entryNo);
    if (level + 1 == path.size()) break;
    if (!page->IsInner()) return false;
    page = page->Lower();
  }
  return !page->IsInner() && page->RecNoIfInRange() == recNo &&
         std::memcmp(page->CurrentKey(), key, static_cast<size_t>(FTag->KeyLength())) == 0;
}

template <typename Move>
bool TIndexFile::StepLeaf(Move move) {
  const int32_t recNo = FTag->Leaf()->RecNoIfInRange();
  FCountingWalk = true;
  bool moved;
  try {
    do {
      CountWalkStep();
      moved = move(*FTag->Leaf());
    } while (moved && FTag->Leaf()->RecNoIfInRange() == recNo);
  } catch (...) {
    FCountingWalk = false;
    throw;
  }
  FCountingWalk = false;
  return moved;
}

bool TIndexFile::PathIsStale() const {
  return IsSharedAccess() && platform::CoarseMilliseconds() - FPathReadAt > kFreshMs;
}

bool TIndexFile::Next() {
  if (CurrentRoot() == nullptr) return false;
  if (PathIsStale()) Resync();
  return StepLeaf([](TIndexPage& leaf) { return leaf.Next(); });
}

bool TIndexFile::Prev() {
  if (CurrentRoot() == nullptr) return false;
  if (PathIsStale()) Resync();
  return StepLeaf([](TIndexPage& leaf) { return leaf.Prev(); });
}

void TIndexFile::StartWalk() {
  FWalkLoads = 0;
  FWalkSteps = 0;
}

void TIndexFile::CountWalkStep() {
  // No walk over a sound tree takes more steps than the file has room for entries.
  const int64_t pages = KnownFileBlocks() / std::max(BlocksPerPage(), 1) + 1;
  const TIndexPage* leaf = CurrentLeaf();
  const int64_t perPage = (leaf ? leaf->Geometry().MaxEntries : 1) + 1;
  if (++FWalkSteps <= pages * perPage + 2) return;
  FWalkSteps = 0;
  throw platform::EDbfError(fmt::format(
      "Index file \"{}\" is damaged: walking a tag takes more steps than the file has entries.",
      FFileName));
}

void TIndexFile::CountPageLoad() {
  if (!FCountingWalk) return;
  if (++FWalkLoads <= int64_t(KnownFileBlocks()) + 2 * MaxDepth()) return;
  FWalkLoads = 0;
  throw platform::EDbfError(fmt::format(
      "Index file \"{}\" is damaged: walking a tag reaches more pages than the file holds.",
      FFileName));
}

int32_t TIndexFile::CurrentRecNo() {
  TIndexPage* leaf = CurrentLeaf();
  return leaf ? leaf->RecNoIfInRange() : -1;
}

int32_t TIndexFile::CurrentEntryRecNo() {
  TIndexPage* leaf = CurrentLeaf();
  return leaf ? leaf->CurrentEntryRecNo() : 0;
}

const uint8_t* TIndexFile::CurrentKeyBytes() {
  TIndexPage* leaf = CurrentLeaf();
  // The position decides, not the record number: a damaged entry may name record -1.
  if (leaf == nullptr || leaf->EntryNo() < leaf->LowBound() || leaf->EntryNo() > leaf->HighBound())
    return nullptr;
  return leaf->CurrentKey();
}

int32_t TIndexFile::SequentialRecNo() {
  TIndexPage* leaf = CurrentLeaf();
  if (leaf == nullptr) return 0;
  if (leaf->EntryNo() < leaf->LowBound()) return 0;
  if (leaf->EntryNo() > leaf->HighBound()) return INT32_MAX;
  int64_t position = 1;
  for (TIndexPage* page = FTag->Root(); page != nullptr; page = page->Lower())
    position += int64_t(std::max(page->EntryNo(), 0)) * page->Weight();
  return static_cast<int32_t>(std::min<int64_t>(position, INT32_MAX - 1));
}

void TIndexFile::SetSequentialRecNo(int32_t n) {
  if (CurrentRoot() == nullptr) return;
  StartWalk();
  int64_t rest = std::max(n - 1, 0);
  for (int32_t level = 0;; ++level) {
    // Found afresh at each level: moving an upper page may free the objects below it (a
    // damaged tree whose depth changes).
    TIndexPage* page = FTag->Root();
    for (int32_t i = 0; i < level && page != nullptr; ++i) page = page->Lower();
    if (page == nullptr) return;
    const int64_t weight = std::max(page->Weight(), 1);
    const int64_t q = rest / weight;
    int64_t r = rest % weight;
    if (q > page->HighBound()) {
      if (page->Upper() != nullptr && page->Upper()->Next()) {
        page = FTag->Root();
        for (int32_t i = 0; i < level && page != nullptr; ++i) page = page->Lower();
        if (page == nullptr) return;
        page->GoTo(page->LowBound());
        r = 0;
      } else {
        page->Last();
        return;
      }
    } else {
      page->GoTo(static_cast<int32_t>(q));
    }
    rest = r;
  }
}

int32_t TIndexFile::EstimatedCount() {
  const TIndexPage* root = CurrentRoot();
  if (root == nullptr) return 0;
  return static_cast<int32_t>(
      std::min<int64_t>(int64_t(root->Weight()) * (root->HighBound() + 1), INT32_MAX));
}

void TIndexFile::SetLowBoundHere() {
  for (TIndexPage* page = CurrentRoot(); page != nullptr; page = page->Lower()) {
    page->FLowBoundSaved = page->EntryNo();
    if (page->FLowBoundPage != page->PageNo()) {
      page->FLowBoundPage = page->PageNo();
      page->RecalcBounds();
    }
  }
}

void TIndexFile::SetHighBoundHere() {
  for (TIndexPage* page = CurrentRoot(); page != nullptr; page = page->Lower()) {
    page->FHighBoundSaved = page->EntryNo();
    if (page->FHighBoundPage != page->PageNo()) {
      page->FHighBoundPage = page->PageNo();
      page->RecalcBounds();
    }
  }
}

void TIndexFile::ClearBounds() {
  for (TIndexPage* page = CurrentRoot(); page != nullptr; page = page->Lower()) {
    if (page->FLowBoundPage == 0 && page->FHighBoundPage == 0) continue;
    page->FLowBoundPage = 0;
    page->FHighBoundPage = 0;
    page->RecalcBounds();
  }
}

}  // namespace dbf
