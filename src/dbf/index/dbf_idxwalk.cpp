// Walking and searching the current tag of an index file.
#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "dbf/index/dbf_idxfile.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"

namespace dbf {

TIndexPage* TIndexFile::Leaf() {
  TIndexPage* page = FRoot;
  if (page == nullptr) return nullptr;
  while (page->Lower() != nullptr) page = page->Lower();
  return page;
}

void TIndexFile::RefreshHeaderAndRoot() {
  if (FRoot == nullptr) return;
  if (!IsMdx()) {
    ReadHeader();
  } else if (FTagHeaderPage >= mdxheader::kSize / kBlockSize &&
             int64_t(FTagHeaderPage) + BlocksPerPage() <= FileBlocks()) {
    ReadRecord(FTagHeaderPage, FCurrentTagHeader);
  }
  FRoot->LoadPage(RootPage());
}

int32_t TIndexFile::FindKey(bool insertMode) {
  if (FRoot == nullptr) return 1;
  if (IsSharedAccess()) RefreshHeaderAndRoot();
  const int32_t mode = FUniqueMode != 0 ? -2 : insertMode ? -3 : FSearchRecNo;
  if (insertMode)
    for (TIndexPage* page = FRoot; page != nullptr; page = page->Lower()) page->ResetBounds();
  // A run of equal keys may continue over many leaves, but never over more pages than the file
  // holds.
  const int64_t limit = int64_t(FileBlocks()) + 2 * MaxDepth();
  int64_t steps = 0;
  TIndexPage* page = FRoot;
  int32_t cmp = 0;
  for (;;) {
    if (++steps > limit)
      throw platform::EDbfError(fmt::format(
          "Index file \"{}\" is damaged: a search reaches more pages than the file holds.",
          FFileName));
    cmp = page->FindInPage(mode);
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

int32_t TIndexFile::FindKeyValue(int32_t recNo, const uint8_t* key) {
  StartWalk();
  FSearchRecNo = recNo;
  FSearchKey = key;
  return FindKey(false);
}

void TIndexFile::SeekRecord(int32_t recNo) {
  if (!EnsureExpression() || FRecordBuffer.empty()) return;
  // A record number read from a damaged page may name no record at all.
  if (recNo < 1 || recNo > FDbfFile->GetRecordCount()) return;
  if (FDbfFile->ReadRecord(recNo, FRecordBuffer.data()) < FDbfFile->GetRecordSize()) return;
  FSearchKey = CollationKey(ExtractKey(FRecordBuffer.data()));
  FSearchRecNo = recNo;
  FindKey(false);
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
  if (FRoot == nullptr) return;
  if (IsSharedAccess()) RefreshHeaderAndRoot();
  FRoot->First();
  TIndexPage* leaf = Leaf();
  leaf->GoTo(leaf->EntryNo() - 1);
}

void TIndexFile::MoveToEOF() {
  if (FRoot == nullptr) return;
  if (IsSharedAccess()) RefreshHeaderAndRoot();
  FRoot->Last();
  TIndexPage* leaf = Leaf();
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
  TIndexPage* leaf = Leaf();
  if (leaf == nullptr) return;
  if (leaf->Entry() == BofEntry()) return MoveToBOF();
  if (leaf->Entry() == EofEntry()) return MoveToEOF();
  std::memcpy(FKeyBuffer.data(), leaf->CurrentKey(), static_cast<size_t>(KeyLength()));
  FSearchRecNo = leaf->RecNoIfInRange();
  FSearchKey = CollationKey(FKeyBuffer.data());
  if (FindKey(false) != 0) SeekRecord(FSearchRecNo);
}

namespace {

// Moves the leaf with `move` until it reaches an entry of another record, counting the pages
// the walk loads.
template <typename Move>
bool Step(TIndexFile& file, bool& counting, Move move) {
  TIndexPage* leaf = file.Leaf();
  const int32_t recNo = leaf->RecNoIfInRange();
  counting = true;
  bool moved;
  try {
    do {
      file.CountWalkStep();
      moved = move(*file.Leaf());
    } while (moved && file.Leaf()->RecNoIfInRange() == recNo);
  } catch (...) {
    counting = false;
    throw;
  }
  counting = false;
  return moved;
}

}  // namespace

bool TIndexFile::Next() {
  if (FRoot == nullptr) return false;
  if (IsSharedAccess()) Resync();
  return Step(*this, FCountingWalk, [](TIndexPage& leaf) { return leaf.Next(); });
}

bool TIndexFile::Prev() {
  if (FRoot == nullptr) return false;
  if (IsSharedAccess()) Resync();
  return Step(*this, FCountingWalk, [](TIndexPage& leaf) { return leaf.Prev(); });
}

void TIndexFile::StartWalk() {
  FWalkLoads = 0;
  FWalkSteps = 0;
}

void TIndexFile::CountWalkStep() {
  // No walk over a sound tree takes more steps than the file has room for entries.
  const int64_t pages = FileBlocks() / std::max(BlocksPerPage(), 1) + 1;
  const TIndexPage* leaf = Leaf();
  const int64_t perPage = (leaf ? leaf->Geometry().MaxEntries : 1) + 1;
  if (++FWalkSteps <= pages * perPage + 2) return;
  FWalkSteps = 0;
  throw platform::EDbfError(fmt::format(
      "Index file \"{}\" is damaged: walking a tag takes more steps than the file has entries.",
      FFileName));
}

void TIndexFile::CountPageLoad() {
  if (!FCountingWalk) return;
  if (++FWalkLoads <= int64_t(FileBlocks()) + 2 * MaxDepth()) return;
  FWalkLoads = 0;
  throw platform::EDbfError(fmt::format(
      "Index file \"{}\" is damaged: walking a tag reaches more pages than the file holds.",
      FFileName));
}

int32_t TIndexFile::CurrentRecNo() {
  TIndexPage* leaf = Leaf();
  return leaf ? leaf->RecNoIfInRange() : -1;
}

int32_t TIndexFile::CurrentEntryRecNo() {
  TIndexPage* leaf = Leaf();
  return leaf ? leaf->CurrentEntryRecNo() : 0;
}

const uint8_t* TIndexFile::CurrentKeyBytes() {
  TIndexPage* leaf = Leaf();
  if (leaf == nullptr || leaf->RecNoIfInRange() < 0) return nullptr;
  return leaf->CurrentKey();
}

int32_t TIndexFile::SequentialRecNo() {
  TIndexPage* leaf = Leaf();
  if (leaf == nullptr) return 0;
  if (leaf->EntryNo() < leaf->LowBound()) return 0;
  if (leaf->EntryNo() > leaf->HighBound()) return INT32_MAX;
  int64_t position = 1;
  for (TIndexPage* page = FRoot; page != nullptr; page = page->Lower())
    position += int64_t(std::max(page->EntryNo(), 0)) * page->Weight();
  return static_cast<int32_t>(std::min<int64_t>(position, INT32_MAX - 1));
}

void TIndexFile::SetSequentialRecNo(int32_t n) {
  if (FRoot == nullptr) return;
  StartWalk();
  int64_t rest = std::max(n - 1, 0);
  for (int32_t level = 0;; ++level) {
    // Found afresh at each level: moving an upper page may free the objects below it (a
    // damaged tree whose depth changes).
    TIndexPage* page = FRoot;
    for (int32_t i = 0; i < level && page != nullptr; ++i) page = page->Lower();
    if (page == nullptr) return;
    const int64_t weight = std::max(page->Weight(), 1);
    const int64_t q = rest / weight;
    int64_t r = rest % weight;
    if (q > page->HighBound()) {
      if (page->Upper() != nullptr && page->Upper()->Next()) {
        page = FRoot;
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
  if (FRoot == nullptr) return 0;
  return static_cast<int32_t>(
      std::min<int64_t>(int64_t(FRoot->Weight()) * (FRoot->HighBound() + 1), INT32_MAX));
}

void TIndexFile::SetLowBoundHere() {
  for (TIndexPage* page = FRoot; page != nullptr; page = page->Lower()) {
    page->FLowBoundSaved = page->EntryNo();
    if (page->FLowBoundPage != page->PageNo()) {
      page->FLowBoundPage = page->PageNo();
      page->RecalcBounds();
    }
  }
}

void TIndexFile::SetHighBoundHere() {
  for (TIndexPage* page = FRoot; page != nullptr; page = page->Lower()) {
    page->FHighBoundSaved = page->EntryNo();
    if (page->FHighBoundPage != page->PageNo()) {
      page->FHighBoundPage = page->PageNo();
      page->RecalcBounds();
    }
  }
}

void TIndexFile::ClearBounds() {
  for (TIndexPage* page = FRoot; page != nullptr; page = page->Lower()) {
    if (page->FLowBoundPage == 0 && page->FHighBoundPage == 0) continue;
    page->FLowBoundPage = 0;
    page->FHighBoundPage = 0;
    page->RecalcBounds();
  }
}

}  // namespace dbf
