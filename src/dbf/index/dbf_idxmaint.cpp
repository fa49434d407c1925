// Key upkeep of the index file: inserting, deleting and moving the keys of records in every
// tag, refusing duplicate primary keys, growing a tag's tree by a root level, and the entry of
// a build of tags from all records.
#include <fmt/format.h>
#include <fmt/printf.h>

#include <cstring>

#include "dbf/base/dbf_str.h"
#include "dbf/index/dbf_idxfile.h"
#include "dbf/table/dbf_constants.h"
#include "dbf/table/dbf_scan.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace dbf {

namespace {

// Restores a flag when the scope ends, on every path.
class TFlagScope {
 public:
  TFlagScope(bool& flag, bool value) : FFlag(flag), FBefore(flag) { FFlag = value; }
  ~TFlagScope() { FFlag = FBefore; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
  bool FBefore;
};

}  // namespace

// In shared access one process at a time changes the keys of an index file: the file header's
// block is held from the first page read to the last page written, and everything is read
// afresh under it. Page locks alone would let two processes change copies of one page read
// before either took its lock, and the later write would lose the other's keys.
class TIndexFile::TUpkeepScope {
 public:
  explicit TUpkeepScope(TIndexFile& file) : FFile(file) {
    if (!file.IsSharedAccess() || file.FMode == pfReadOnly || file.FUpkeepDepth++ > 0) return;
    file.LockPage(0, true);
    file.FStructureLockPage = 0;
    file.ReadHeader();
    FHolds = true;
  }
  ~TUpkeepScope() {
    if (!FFile.IsSharedAccess() || FFile.FMode == pfReadOnly) return;
    if (--FFile.FUpkeepDepth > 0 || !FHolds) return;
    // The path stands where the change left it: the next step reads it again.
    FFile.FPathReadAt = 0;
    FFile.Flush();
    FFile.FStructureLockPage = -1;
    FFile.UnlockPage(0);
  }
  TUpkeepScope(const TUpkeepScope&) = delete;
  TUpkeepScope& operator=(const TUpkeepScope&) = delete;

 private:
  TIndexFile& FFile;
  bool FHolds = false;
};

std::string TIndexFile::BrokenTagMessage(const TIndexTag& tag) {
  return fmt::format(
      "Index \"{}\" of \"{}\" cannot be kept up to date: its key expression \"{}\" does not "
      "compile ({}). The change is refused.",
      IndexDisplayName(), FFileName, tag.Expression(), tag.ExpressionError());
}

// Refuses a change when a tag the change would have to update cannot build its keys, or
// keeps them in an order this system cannot reproduce.
void TIndexFile::RequireMaintainable() {
  if (!FDamage.empty()) throw platform::EDbfError(FDamage);
  ForEachMaintainedTag([&](TIndexTag& tag) {
    const std::string reason = UnmaintainableReason(tag);
    if (!reason.empty()) throw platform::EDbfError(reason);
  });
}

std::string TIndexFile::UnmaintainableReason(TIndexTag& tag) {
  if (!tag.EnsureExpression()) return BrokenTagMessage(tag);
  if (!tag.OrderReproducible())
    return fmt::format(
        "Index \"{}\" of \"{}\" is not maintained: its collation is not available here. The "
        "change is refused.",
        IndexDisplayName(), FFileName);
  return {};
}

bool TIndexFile::PrepareTagKeys(TIndexTag& tag) {
  if (FPrimaryOnly && tag.UniqueMode() != 2) return false;
  return tag.EnsureExpression() && tag.KeyLength() > 0;
}

void TIndexFile::InsertKeys(int32_t recNo, const uint8_t* record) {
  TUpkeepScope upkeep(*this);
  RequireMaintainable();
  ForEachMaintainedTag([&](TIndexTag& tag) {
    // A deleted record holds no primary key.
    if (tag.UniqueMode() == 2 && record[0] == kRecordDeleted) return;
    if (PrepareTagKeys(tag)) InsertKey(recNo, tag.ExtractKey(record));
  });
}

void TIndexFile::DeleteKeys(int32_t recNo, const uint8_t* record) {
  TUpkeepScope upkeep(*this);
  RequireMaintainable();
  ForEachMaintainedTag([&](TIndexTag& tag) {
    if (PrepareTagKeys(tag)) DeleteKey(recNo, tag.ExtractKey(record));
  });
}

void TIndexFile::RecordDeleted(int32_t recNo, const uint8_t* record) {
  if (record[0] == kRecordDeleted) return;
  // A record taken back from deletion takes its place in the primary tags again: refused
  // before anything changes when another live record holds its key.
  TUpkeepScope upkeep(*this);
  TFlagScope allTags(FCurrentTagOnly, false);
  FViolationBroken.clear();
  if (PrimaryKeyTaken(recNo, record)) RaiseKeyViolation(recNo, record);
}

// True when a primary tag already holds the record's key for another record; the violation
// is noted for RaiseKeyViolation.
bool TIndexFile::PrimaryKeyTaken(int32_t recNo, const uint8_t* record) {
  bool taken = false;
  ForEachMaintainedTag([&](TIndexTag& tag) {
    if (taken || tag.UniqueMode() != 2 || !tag.EnsureExpression() || tag.KeyLength() == 0) return;
    const uint8_t* key = tag.ExtractKey(record);
    if (FindKey(tag.CollationKey(key), -2, false) == 0 && CurrentRecNo() != recNo) {
      NoteViolation(key);
      taken = true;
    }
  });
  return taken;
}

void TIndexFile::CheckUpdate(int32_t recNo, const uint8_t* /*oldRecord*/,
                             const uint8_t* newRecord) {
  TUpkeepScope upkeep(*this);
  RequireMaintainable();
  // Only a live record holds a primary key; one that stays or becomes live may not take a key
  // another record holds.
  if (newRecord[0] == kRecordDeleted) return;
  TFlagScope allTags(FCurrentTagOnly, false);
  FViolationBroken.clear();
  if (PrimaryKeyTaken(recNo, newRecord)) RaiseKeyViolation(recNo, newRecord);
}

void TIndexFile::UpdateKeys(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) {
  TUpkeepScope upkeep(*this);
  RequireMaintainable();
  const bool oldLive = oldRecord[0] != kRecordDeleted;
  const bool newLive = newRecord[0] != kRecordDeleted;
  ForEachMaintainedTag([&](TIndexTag& tag) {
    if (!PrepareTagKeys(tag)) return;
    const auto keyLength = static_cast<size_t>(tag.KeyLength());
    uint8_t oldKey[kKeyBufferSize] = {};
    uint8_t newKey[kKeyBufferSize] = {};
    std::memcpy(oldKey, tag.ExtractKey(oldRecord), keyLength);
    std::memcpy(newKey, tag.ExtractKey(newRecord), keyLength);
    // Bytes, not collation: a key whose bytes changed is stored anew.
    const bool sameKey = std::memcmp(oldKey, newKey, keyLength) == 0;
    if (tag.UniqueMode() == 2) {
      if (sameKey && oldLive == newLive) return;
      if (oldLive) DeleteKey(recNo, oldKey);
      if (newLive) InsertKey(recNo, newKey);
      return;
    }
    if (sameKey) return;
    if (tag.UniqueMode() == 1) {
      // The tag names one record per key: when it named this one, the next record holding
      // the key takes its place, as a build from all records would choose it.
      const bool named =
          FindKey(tag.CollationKey(oldKey), recNo, false) == 0 && CurrentRecNo() == recNo;
      if (!FDamage.empty()) throw platform::EDbfError(FDamage);
      if (named) {
        FTag->Leaf()->DeleteEntry();
        const int32_t other = FirstRecordWithKey(oldKey, recNo);
        if (other > 0) InsertKey(other, oldKey);
      }
      InsertKey(recNo, newKey);
      return;
    }
    DeleteKey(recNo, oldKey);
    InsertKey(recNo, newKey);
  });
}

int32_t TIndexFile::FirstRecordWithKey(const uint8_t* key, int32_t exceptRecNo) {
  const auto keyLength = static_cast<size_t>(FTag->KeyLength());
  TRecordScanner scanner(*FDbfFile);
  int32_t recNo = 0;
  const uint8_t* record = nullptr;
  while (scanner.Next(recNo, record)) {
    if (recNo == exceptRecNo ||
        ClassifyRecordArea(record, FDbfFile->GetRecordSize()) == TRecordArea::NoRecord)
      continue;
    if (std::memcmp(FTag->ExtractKey(record), key, keyLength) == 0) return recNo;
  }
  return 0;
}

// `key` as built from the record; the search uses its collation form.
void TIndexFile::InsertKey(int32_t recNo, const uint8_t* key) {
  if (FPrimaryOnly && FTag->UniqueMode() != 2) return;
  const int32_t found = FindKey(FTag->CollationKey(key), recNo, true);
  // A path through a damaged page leads to no page that may be written.
  if (!FDamage.empty()) throw platform::EDbfError(FDamage);
  TIndexPage* leaf = FTag->Leaf();
  if (found != 0 || FTag->UniqueMode() == 0) {
    leaf->PointIntoPage();
    leaf->InsertEntry(recNo, key, 0);
  } else if (FTag->UniqueMode() == 2) {
    FPrimaryOnly = false;
    NoteViolation(key);
    for (TIndexPage* page = FTag->Root(); page != nullptr; page = page->Lower())
      page->RecalcBounds();
    RaiseKeyViolation(recNo, nullptr);
  }
  for (TIndexPage* page = FTag->Root(); page != nullptr; page = page->Lower()) page->RecalcBounds();
}

void TIndexFile::DeleteKey(int32_t recNo, const uint8_t* key) {
  if (FPrimaryOnly && FTag->UniqueMode() != 2) return;
  const int32_t found = FindKey(FTag->CollationKey(key), recNo, false);
  if (!FDamage.empty()) throw platform::EDbfError(FDamage);
  // Only the record's own entry goes: a unique tag may hold the key for another record.
  if (found != 0 || CurrentRecNo() != recNo) return;
  FTag->Leaf()->DeleteEntry();
}

void TIndexFile::AddNewRootLevel() {
  TIndexTag& tag = *FTag;
  std::unique_ptr<TIndexPage> root = NewRootPage();
  root->SetGeometry(tag.Geometry());
  root->StartNewPage(AllocatePage(), true);
  root->Lock();
  const int32_t headerPage = IsMdx() ? tag.FHeaderPage : 0;
  // An NDX file's tag header is its file header, which key upkeep may hold already.
  if (FStructureLockPage != headerPage) {
    LockPage(headerPage, true);
    FRootStructureBefore = FStructureLockPage;
    FStructureLockPage = headerPage;
    FRootSplitLocked = true;
  }
  tag.SetRootPage(root->PageNo());
  root->SetEntryCount(0);
  std::unique_ptr<TIndexPage> oldRoot = tag.ReleaseRoot();
  TIndexPage* old = oldRoot.get();
  root->AdoptLower(std::move(oldRoot));
  root->SetHighBound(0);
  root->PointIntoPage();
  root->WriteKeyAtCurrent(0, old->KeyAt(0), old->PageNo());
  tag.SetRoot(std::move(root));
  // The header is written by the split once the new root is (WriteRootLink).
  if (IsMdx()) {
    tag.FHeaderDirty = true;
  } else {
    FHeaderModified = true;
  }
}

void TIndexFile::WriteRootLink() {
  if (IsMdx()) {
    WriteTagHeader(FCurrentTag);
  } else {
    FHeaderModified = true;
    FlushHeader();
  }
}

void TIndexFile::UnlockStructure() {
  if (!FRootSplitLocked) return;
  UnlockPage(FStructureLockPage);
  FStructureLockPage = FRootStructureBefore;
  FRootSplitLocked = false;
}

void TIndexFile::NoteViolation(const uint8_t* key) {
  NoteViolation(key, CurrentRecNo());
}

void TIndexFile::NoteViolation(const uint8_t* key, int32_t holderRecNo) {
  FViolationIndex = IndexDisplayName();
  FViolationRecNo = holderRecNo;
  FViolationKey = FTag->KeyDisplayText(key);
}

bool TIndexFile::CheckKeyViolation(const uint8_t* record) {
  TUpkeepScope upkeep(*this);
  FViolationBroken.clear();
  bool violation = false;
  TFlagScope allTags(FCurrentTagOnly, false);
  ForEachMaintainedTag([&](TIndexTag& tag) {
    if (violation) return;
    // Keys that cannot be built or placed cannot be kept: the append is refused.
    FViolationBroken = FDamage.empty() ? UnmaintainableReason(tag) : FDamage;
    if (!FViolationBroken.empty()) {
      violation = true;
      return;
    }
    if (tag.UniqueMode() != 2 || tag.KeyLength() == 0 || record[0] == kRecordDeleted) return;
    const uint8_t* key = tag.ExtractKey(record);
    if (FindKey(tag.CollationKey(key), -2, false) == 0) {
      NoteViolation(key);
      violation = true;
    }
  });
  return violation;
}

void TIndexFile::RaiseKeyViolation(int32_t /*recNo*/, const uint8_t* /*record*/) {
  if (!FViolationBroken.empty()) throw platform::EDbfError(FViolationBroken);
  throw platform::EDbfError(
      fmt::sprintf(STRING_KEY_VIOLATION, FViolationIndex, FViolationRecNo, FViolationKey));
}

// ---- one record change ----

void TIndexFile::BeginChange() {
  if (FInChange || !FStream || FMode == pfReadOnly) return;
  Flush();
  if (IsSharedAccess() && FUpkeepDepth++ == 0) {
    LockPage(0, true);
    FStructureLockPage = 0;
    ReadHeader();
    FChangeHoldsLock = true;
  }
  FAllocatedInChange.clear();
  FInChange = true;
  BeginUndo();
}

bool TIndexFile::FlushChange() {
  if (!FInChange) return !FWriteError;
  Flush();
  return !FWriteError;
}

void TIndexFile::EndChange() {
  if (!FInChange) return;
  EndUndo();
  FInChange = false;
  FAllocatedInChange.clear();
  if (IsSharedAccess() && FChangeHoldsLock) {
    FChangeHoldsLock = false;
    --FUpkeepDepth;
    // The path stands where the change left it: the next step reads it again.
    FPathReadAt = 0;
    FStructureLockPage = -1;
    UnlockPage(0);
  } else if (IsSharedAccess()) {
    --FUpkeepDepth;
  }
}

void TIndexFile::RollBackChange() {
  if (!FInChange) return;
  // What the change left in memory is dropped unwritten.
  for (int32_t i = 0; i < FRootedTags; ++i)
    if (FTags[i]->Root()) FTags[i]->Root()->ForgetChanges();
  FPageCache.Clear();
  UnlockStructure();
  if (!RollBackUndo() && FDamage.empty())
    NoteDamage("a change that failed could not be taken back whole");
  ResetError();
  FKnownBlocksAt = 0;
  try {
    ReloadTags();
  } catch (const std::exception& error) {
    NoteDamage(error.what());
  }
  EndChange();
}

void TIndexFile::ReloadTags() {
  ReadHeader();
  const int32_t current = FCurrentTag;
  const int32_t count = IsMdx() ? TagCount() : 1;
  for (int32_t i = 0; i < count; ++i) {
    TIndexTag& tag = *FTags[static_cast<size_t>(i)];
    tag.FHeaderDirty = false;
    if (IsMdx()) {
      const int32_t headerPage = DirEntry(i).HeaderPage();
      tag.ClearHeader();
      if (headerPage > 0 && int64_t(headerPage) + BlocksPerPage() <= FileBlocks())
        ReadRecord(headerPage, tag.Header());
      FTag = &tag;
      FCurrentTag = i;
    }
    EnsureRoot(i);
    tag.Root()->Clear();
    tag.SetGeometry(CheckedGeometry(tag));
    StartWalk();
    tag.Root()->LoadPage(tag.RootPage());
    tag.Root()->First();
  }
  if (IsMdx()) {
    FTag = nullptr;
    FCurrentTag = -1;
    SelectTag(current);
  }
}

void TIndexFile::NoteDamage(const std::string& what) {
  if (!FDamage.empty()) return;
  FDamage = fmt::format(
      "Index file \"{}\" is damaged ({}). The table is not changed through it until the index "
      "is rebuilt.",
      FFileName, what);
}

void TIndexFile::BuildIndex(const std::string& tagName,
                            const std::function<void(int32_t, int32_t)>& progress) {
  const bool onlyBefore = FCurrentTagOnly;
  const std::string before = IndexDisplayName();
  if (!tagName.empty()) {
    SelectTagByName(tagName);
    CreateEmptyTree();
    FCurrentTagOnly = true;
  } else {
    if (!IsMdx()) SelectTag(0);
    // Every page is laid down anew: what was damaged is gone.
    FDamage.clear();
    InitializeFile();
    SetCurrentTagOnly(false);
  }
  try {
    TUpkeepScope upkeep(*this);
    BuildSortedTags(progress);
  } catch (...) {
    FCurrentTagOnly = onlyBefore;
    throw;
  }
  Flush();
  FCurrentTagOnly = onlyBefore;
  if (IsMdx() && !before.empty()) SelectTagByName(before);
}

}  // namespace dbf
