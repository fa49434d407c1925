// Opening and closing an index file, its header and directory, allocating pages, reading and
// writing them through the page cache, and adding, deleting and selecting tags.
#include "dbf/index/dbf_idxfile.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "dbf/base/dbf_lang.h"
#include "dbf/base/dbf_str.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/system.h"

namespace dbf {

using platform::GetLE16;
using platform::GetLE32;
using platform::PutLE16;
using platform::PutLE32;

namespace {

constexpr int32_t kMdxPageSize = 1024;
constexpr int32_t kNdxPageSize = 512;
constexpr int32_t kNdxHeaderSize = 512;
// Sentinel entries: zeros, long enough for any entry's references and key.
constexpr size_t kSentinelSize = 128;

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string ExtensionOf(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  const size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return fileName.substr(dot);
}

std::string BaseNameOf(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

void PutToday(uint8_t* at) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  at[0] = static_cast<uint8_t>(local.tm_year & 0xFF);  // years since 1900, low byte
  at[1] = static_cast<uint8_t>(local.tm_mon + 1);
  at[2] = static_cast<uint8_t>(local.tm_mday);
}

}  // namespace

// ---- the locale list ----

TLCIDList::TLCIDList() {
  for (int id = 0; id < 256; ++id) {
    const uint32_t lcid = LangDriver(static_cast<uint8_t>(id)).Locale;
    if (lcid == 0 || lcid == 0x10000) continue;
    if (std::find(FItems.begin(), FItems.end(), lcid) != FItems.end()) continue;
    if (platform::LocaleInstalled(lcid)) FItems.push_back(lcid);
  }
  std::sort(FItems.begin(), FItems.end());
}

bool TLCIDList::Contains(uint32_t lcid) const {
  return std::binary_search(FItems.begin(), FItems.end(), lcid);
}

const TLCIDList& LCIDList() {
  static const TLCIDList list;
  return list;
}

// ---- opening and closing ----

TIndexFile::TIndexFile(TDbfFile* dbfFile, const std::string& fileName)
    : TIndexFileBase(fileName),
      FDbfFile(dbfFile),
      FBofEntry(kSentinelSize, 0),
      FEofEntry(kSentinelSize, 0) {
  FMapStores = true;
}

TIndexFile::~TIndexFile() {
  Close();
}

void TIndexFile::Open() {
  if (FOpened) return;
  OpenFile();
  SetPageOffsetByHeader(false);
  SetVirtualLocks(false);
  FSkipTags = false;
  FCollation.Maintained = true;
  FStructureLockPage = -1;
  if (FTableCodePage == 0) FTableCodePage = FDbfFile->UseCodePage();
  FCollation.TableCodePage = FTableCodePage;
  FRecordBuffer.assign(static_cast<size_t>(std::max(FDbfFile->GetRecordSize(), 1)), 0);
  const bool created = IsCreateMode();
  FTags.clear();
  if (UpperAscii(ExtensionOf(FFileName)) == ".MDX") {
    FPageLayout = kMdxPageLayout;
    SetRecordSize(kMdxPageSize);
    SetPageSize(kBlockSize);
    SetHeaderSize(mdxheader::kSize);
    FIndexVersion = !created && GetHeader()[mdxheader::kVersion] == 3 ? 6 : 3;
    for (int32_t i = 0; i < kMaxTags; ++i) {
      FTags.push_back(std::make_unique<TIndexTag>(FDbfFile, FCollation));
      FTags.back()->OwnHeader(kMdxPageSize);
    }
  } else {
    FIndexVersion = 2;
    FPageLayout = kNdxPageLayout;
    SetRecordSize(kNdxPageSize);
    SetPageSize(kBlockSize);
    SetHeaderSize(kNdxHeaderSize);
    FTags.push_back(std::make_unique<TIndexTag>(FDbfFile, FCollation));
    FTags[0]->BorrowHeader(GetHeader());
    EnsureRoot(0);
    FTag = FTags[0].get();
    FCurrentTag = 0;
    SetLocale(kByteWiseLocale);
  }
  FPageCache.Reset(FRecordSize, kPageCacheBytes / FRecordSize, BlocksPerPage());
  if (created) {
    std::fill(FHeader.begin(), FHeader.end(), 0);
    InitializeFile();
  } else {
    ChooseLocale();
    if (!FSkipTags) ReadTags();
  }
  SetCurrentTagOnly(false);
  FOpened = true;
}

void TIndexFile::Close() {
  if (!FOpened) return;
  if (FMode != pfReadOnly) Flush();
  FTag = nullptr;
  for (auto& tag : FTags) {
    // Read-only files never write: drop what a failed operation may have left modified.
    if (tag->Root() && FMode == pfReadOnly) tag->Root()->Clear();
    tag->SetRoot(nullptr);
  }
  FTags.clear();
  FRootedTags = 0;
  FCurrentTag = -1;
  if (FMode == pfReadOnly) FHeaderModified = false;
  CloseFile();
  FOpened = false;
}

std::unique_ptr<TIndexPage> TIndexFile::NewRootPage() {
  return std::make_unique<TIndexPage>(this, FPageLayout);
}

void TIndexFile::EnsureRoot(int32_t slot) {
  TIndexTag& tag = *FTags[static_cast<size_t>(slot)];
  if (!tag.Root()) tag.SetRoot(NewRootPage());
  FRootedTags = std::max(FRootedTags, slot + 1);
}

int32_t TIndexFile::FileBlocks() {
  const int64_t size = IsSharedAccess() && FStream ? FStream->Size() : GetCachedSize();
  return static_cast<int32_t>(std::min<int64_t>(size / kBlockSize, INT32_MAX));
}

int32_t TIndexFile::KnownFileBlocks(int64_t reaching) {
  if (!IsSharedAccess()) return FileBlocks();
  const int64_t now = platform::CoarseMilliseconds();
  if (FKnownBlocksAt == 0 || reaching > FKnownBlocks || now - FKnownBlocksAt > kFreshMs) {
    FKnownBlocks = FileBlocks();
    FKnownBlocksAt = now;
  }
  return FKnownBlocks;
}

int32_t TIndexFile::MaxDepth() {
  // Every level of a tree holds at least one page more than the level above; a tree of the
  // file's pages can be no deeper than that, and far fewer levels are ever needed.
  return std::clamp(KnownFileBlocks() / std::max(BlocksPerPage(), 1), 2, 64);
}

int32_t TIndexFile::TagCount() const {
  if (!IsMdx()) return 1;
  if (FHeaderSize != mdxheader::kSize || FTags.empty()) return 0;
  if (FTagEntrySize < TTagDirEntry::EntryBytes(FIndexVersion == 6)) return 0;
  const int32_t fits = (mdxheader::kSize - FTagDirOffset) / FTagEntrySize;
  const int32_t stored = GetLE16(FHeader.data() + mdxheader::kTagCount);
  return std::clamp(std::min(stored, fits), 0, kMaxTags);
}

TTagDirEntry TIndexFile::DirEntry(int32_t i) {
  return TTagDirEntry(FHeader.data() + FTagDirOffset + i * FTagEntrySize, FIndexVersion == 6);
}

TPageGeometry TIndexFile::CheckedGeometry(TIndexTag& tag) {
  uint8_t* header = tag.Header();
  TPageGeometry geometry;
  geometry.KeyLength = GetLE16(header + tagheader::kKeyLength);
  geometry.EntrySize = GetLE16(header + tagheader::kEntrySize);
  geometry.MaxEntries = GetLE16(header + tagheader::kMaxEntries);
  const int32_t space = FRecordSize - FPageLayout.HeaderSize;
  const bool sound = geometry.KeyLength <= kMaxKeyLength &&
                     geometry.EntrySize >= geometry.KeyLength + FPageLayout.Overhead &&
                     geometry.MaxEntries >= 3 &&
                     int64_t(geometry.MaxEntries) * geometry.EntrySize <= space;
  if (!sound) {
    // A damaged header: the key length cut to what a key can be, the rest computed from it.
    geometry.KeyLength = std::min(geometry.KeyLength, kMaxKeyLength);
    geometry.EntrySize = (geometry.KeyLength + FPageLayout.Overhead + 3) / 4 * 4;
    geometry.MaxEntries = space / geometry.EntrySize;
    PutLE16(header + tagheader::kKeyLength, static_cast<uint16_t>(geometry.KeyLength));
    PutLE16(header + tagheader::kEntrySize, static_cast<uint16_t>(geometry.EntrySize));
    PutLE16(header + tagheader::kMaxEntries, static_cast<uint16_t>(geometry.MaxEntries));
  }
  return geometry;
}

void TIndexFile::ReadTags() {
  ReadHeader();
  if (!IsMdx()) {
    TIndexTag& tag = *FTags[0];
    tag.Root()->Clear();
    tag.SetGeometry(CheckedGeometry(tag));
    StartWalk();
    tag.Root()->LoadPage(tag.RootPage());
    tag.Root()->First();
    tag.ForgetStoredFacts();
    tag.ReadFlags(false);
    const std::string differs = tag.ReconcileKeyType(false);
    if (!differs.empty()) Warn(differs);
    return;
  }
  FTagEntrySize = FHeader[mdxheader::kTagEntrySize];
  FTagDirOffset = mdxheader::kDirectory + FTagEntrySize;
  const int32_t count = TagCount();
  for (int32_t i = 0; i < count; ++i) {
    TIndexTag& tag = *FTags[i];
    tag.FHeaderDirty = false;
    const int32_t headerPage = DirEntry(i).HeaderPage();
    tag.ClearHeader();
    if (headerPage > 0 && int64_t(headerPage) + BlocksPerPage() <= FileBlocks())
      ReadRecord(headerPage, tag.Header());
    EnsureRoot(i);
    tag.SetGeometry(CheckedGeometry(tag));
    // Selected while its path is read: the page loads are counted against its walk.
    FTag = &tag;
    FCurrentTag = i;
    StartWalk();
    tag.Root()->LoadPage(tag.RootPage());
    tag.Root()->First();
    tag.ForgetStoredFacts();
    tag.ReadFlags(true);
    DecideKeyOrder(tag);
  }
  FTag = nullptr;
  FCurrentTag = -1;
  if (count > 0) SelectTag(0);
}

// ---- the header, pages and trees ----

void TIndexFile::InitializeFile() {
  Flush();
  if (!IsMdx()) {
    CutFile(kNdxHeaderSize / kBlockSize);
    CreateEmptyTree();
    CutFile(static_cast<int32_t>(GetLE32(FTag->Header() + tagheader::kBlockCounter)));
    return;
  }
  uint8_t* header = FHeader.data();
  const int32_t tagCountBefore = TagCount();
  std::memset(header, 0, 32);
  header[mdxheader::kVersion] = 2;
  PutToday(header + mdxheader::kCreated);
  const std::string tableName = BaseNameOf(FFileName).substr(0, 15);
  std::memcpy(header + mdxheader::kTableName, tableName.data(), tableName.size());
  PutLE16(header + mdxheader::kBlocksPerPage, 2);
  PutLE16(header + mdxheader::kPageSize, kMdxPageSize);
  header[mdxheader::kProduction] = 1;
  header[mdxheader::kDirPositions] = 48;
  header[mdxheader::kTagEntrySize] = 32;
  PutLE16(header + mdxheader::kTagCount, static_cast<uint16_t>(tagCountBefore));
  header[mdxheader::kLanguageId] = TableLanguageId();
  PutLE32(header + mdxheader::kNextFreeBlock, mdxheader::kSize / kBlockSize);
  PutToday(header + mdxheader::kUpdated);
  header[mdxheader::kDirectoryMarker] = 1;
  const uint8_t languageId = TableLanguageId();
  SetLocale(languageId == 0 ? kByteWiseLocale : LangDriver(languageId).Locale);
  TPagedFile::WriteHeader();
  FTagEntrySize = 32;
  FTagDirOffset = mdxheader::kDirectory + FTagEntrySize;
  // Every page is allocated anew from the end of the header.
  CutFile(mdxheader::kSize / kBlockSize);

  const int32_t current = FCurrentTag;
  const int32_t count = TagCount();
  for (int32_t i = 0; i < count; ++i) {
    SelectTag(i);
    const int32_t page = AllocatePage();
    DirEntry(i).SetHeaderPage(page);
    FTag->FHeaderPage = page;
    WriteRecord(page, FTag->Header());
  }
  for (int32_t i = 0; i < count; ++i) {
    if (!FTags[i]->Root()) continue;
    SelectTag(i);
    CreateEmptyTree();
    // The header page was written before the tree had its root: written again, so that a tag
    // no build fills afterwards (the table has no records) names its empty root.
    WriteTagHeader(i);
  }
  SelectTag(current < count ? current : -1);
  TPagedFile::WriteHeader();
  CutFile(static_cast<int32_t>(GetLE32(header + mdxheader::kNextFreeBlock)));
}

void TIndexFile::CreateEmptyTree() {
  Flush();
  const int32_t structureBefore = FStructureLockPage;
  const bool lockHere = FStructureLockPage != 0 && FUpkeepDepth == 0;
  if (lockHere) {
    LockPage(0, true);
    FStructureLockPage = 0;
  }
  PutLE32(FTag->Header() + tagheader::kBlockCounter,
          static_cast<uint32_t>(FHeaderSize / kBlockSize));
  FTag->Root()->Clear();
  // AllocatePage writes the new page zero-filled: an empty leaf.
  const int32_t page = AllocatePage();
  FTag->SetRootPage(page);
  WriteHeader();
  FTag->Root()->LoadPage(page);
  if (lockHere) {
    UnlockPage(0);
    FStructureLockPage = structureBefore;
  }
}

int32_t TIndexFile::AllocatePage() {
  return AllocatePages(1);
}

int32_t TIndexFile::AllocatePages(int32_t pages, const uint8_t* lastPage) {
  // Key upkeep in shared access holds block 0 already (and has read the header under it).
  const bool lockHere = FStructureLockPage != 0 && FUpkeepDepth == 0;
  if (lockHere) {
    LockPage(0, true);
    if (IsSharedAccess()) ReadHeader();
  }
  // A damaged header must never hand out blocks that hold the header or other pages.
  const int32_t firstFree = std::max(FHeaderSize / kBlockSize, FileBlocks());
  // The blocks are counted in the current tag's header.
  uint8_t* tagHeader = FTag->Header();
  const auto blocks = static_cast<uint32_t>(pages * BlocksPerPage());
  int32_t result;
  if (IsMdx()) {
    result = std::max(static_cast<int32_t>(GetLE32(FHeader.data() + mdxheader::kNextFreeBlock)),
                      firstFree);
    PutLE32(FHeader.data() + mdxheader::kNextFreeBlock, static_cast<uint32_t>(result) + blocks);
    TPagedFile::WriteHeader();
  } else {
    result =
        std::max(static_cast<int32_t>(GetLE32(tagHeader + tagheader::kBlockCounter)), firstFree);
  }
  const uint32_t counter = GetLE32(tagHeader + tagheader::kBlockCounter);
  PutLE32(tagHeader + tagheader::kBlockCounter,
          IsMdx() ? counter + blocks : static_cast<uint32_t>(result) + blocks);
  WriteHeader();
  // The pages exist from now on, so that the next allocation lies beyond them: writing the
  // last one extends the file over all of them.
  std::vector<uint8_t> empty(lastPage ? 0 : static_cast<size_t>(FRecordSize), 0);
  for (int32_t block = result - BlocksPerPage() + 1; block < result + int32_t(blocks); ++block)
    FPageCache.Forget(block);
  WriteRecord(result + (pages - 1) * BlocksPerPage(), lastPage ? lastPage : empty.data());
  if (lockHere) UnlockPage(0);
  if (FInChange)
    for (int32_t page = 0; page < pages; ++page)
      FAllocatedInChange.push_back(result + page * BlocksPerPage());
  return result;
}

void TIndexFile::WriteHeader() {
  if (!IsMdx()) return TPagedFile::WriteHeader();
  if (FTag == nullptr) return;
  if (IsSharedAccess()) {
    WriteTagHeader(FCurrentTag);
  } else {
    FTag->FHeaderDirty = true;
  }
}

void TIndexFile::WriteTagHeader(int32_t index) {
  if (index < 0 || index >= TagCount()) return;
  const int32_t page = DirEntry(index).HeaderPage();
  if (page >= mdxheader::kSize / kBlockSize) WriteRecord(page, FTags[index]->Header());
  FTags[index]->FHeaderDirty = false;
}

void TIndexFile::Flush() {
  if (!FStream || FMode == pfReadOnly) return;
  // Links are written after what they name: pages new to the file first, then each tag's
  // header (its root), then its path from the root down (an inner page before the page whose
  // split it records); the file header last.
  if (!FAllocatedInChange.empty()) {
    for (int32_t i = 0; i < FRootedTags; ++i) {
      for (TIndexPage* page = FTags[i]->Root(); page != nullptr; page = page->Lower())
        if (std::find(FAllocatedInChange.begin(), FAllocatedInChange.end(), page->PageNo()) !=
            FAllocatedInChange.end())
          page->WriteIfModified();
    }
  }
  // An NDX file's header is its tag's header.
  if (!IsMdx()) FlushHeader();
  // A header is marked for every tag of the directory, a tree kept only for those read; a
  // closed file has no tags (though an NDX file counts one).
  const int32_t slots =
      std::min(std::max(FRootedTags, TagCount()), static_cast<int32_t>(FTags.size()));
  for (int32_t i = 0; i < slots; ++i) {
    if (IsMdx() && FTags[i]->FHeaderDirty) WriteTagHeader(i);
    if (FTags[i]->Root()) FTags[i]->Root()->FlushPath();
  }
  FlushHeader();
}

bool TIndexFile::IsHeaderBlock(int32_t pageNo) {
  if (pageNo < FHeaderSize / kBlockSize) return true;
  if (!IsMdx()) return false;
  const int32_t count = TagCount();
  const int32_t perPage = BlocksPerPage();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t header = DirEntry(i).HeaderPage();
    if (pageNo > header - perPage && pageNo < header + perPage) return true;
  }
  return false;
}

void TIndexFile::CloseFile() {
  FPageCache.Clear();
  if (FStream && FMode != pfReadOnly) Flush();
  TPagedFile::CloseFile();
}

void TIndexFile::CutFile(int32_t blocks) {
  SetRecordCount(blocks);
  FPageCache.Clear();
}

bool TIndexFile::CachesPages() const {
  return FStream && (!IsSharedAccess() || FMode == pfReadOnly);
}

int32_t TIndexFile::ReadRecord(int32_t recNo, void* buffer) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  const int32_t headerBlocks = FHeaderSize / kBlockSize;
  const int32_t perPage = BlocksPerPage();
  if (!CachesPages() || recNo < headerBlocks || perPage <= 0)
    return TPagedFile::ReadRecord(recNo, buffer);
  if (IsSharedAccess()) CheckHeldPages();
  if (const uint8_t* mapped = MappedPage(recNo)) {
    std::memcpy(bytes, mapped, static_cast<size_t>(FRecordSize));
    return FRecordSize;
  }
  if (FPageCache.Get(recNo, bytes)) return FRecordSize;
  // Pages that lie together are read together where a walk goes from one to the next: a
  // page's siblings were mostly written one after another. A few searches for keys here and
  // there read one page each, not the run around it that they would not come back to; many
  // (a bulk lookup) come back to every run, and read each whole once.
  const bool backwards = FLastPageRead >= 0 && FLastPageRead - recNo == perPage;
  const bool walking = backwards || (FLastPageRead >= 0 && recNo - FLastPageRead == perPage);
  const bool manySearches = ++FPagesMissed > kMissesBeforeRuns;
  FLastPageRead = recNo;
  const int32_t offsetInRun = (recNo - headerBlocks) % (kReadAheadPages * perPage);
  if ((!walking && !manySearches) || offsetInRun % perPage != 0) {
    // The first page of a walk and the pages of searches.
    const int32_t read = TPagedFile::ReadRecord(recNo, buffer);
    if (read == FRecordSize) FPageCache.Put(recNo, bytes);
    return read;
  }
  const int32_t first = recNo - offsetInRun;
  FReadAhead.resize(static_cast<size_t>(kReadAheadPages * FRecordSize));
  const int32_t read = ReadChunk(FReadAhead.data(), static_cast<int32_t>(FReadAhead.size()),
                                 int64_t(first) * kBlockSize);
  for (int32_t page = 0; (page + 1) * FRecordSize <= read; ++page) {
    FPageCache.Put(first + page * perPage, &FReadAhead[static_cast<size_t>(page * FRecordSize)]);
    // A walk next misses the page after the run (before it, walking backwards).
    if (!backwards || page == 0) FLastPageRead = first + page * perPage;
  }
  const int32_t at = offsetInRun / perPage * FRecordSize;
  const int32_t got = std::clamp(read - at, 0, FRecordSize);
  std::memcpy(bytes, &FReadAhead[static_cast<size_t>(at)], static_cast<size_t>(got));
  return got;
}

void TIndexFile::CheckHeldPages() {
  const int64_t now = platform::CoarseMilliseconds();
  if (FPagesReadSince != 0 && now - FPagesReadSince <= kFreshMs) return;
  FPagesReadSince = now;
  const platform::File::TChangeStamp stamp = FStream->ChangeStamp();
  if (!FHeldStampQuiet || !stamp.SameChange(FHeldStamp)) {
    FPageCache.Clear();
    FPagesMissed = 0;
    ++FHeldEpoch;
  }
  FHeldStamp = stamp;
  FHeldStampQuiet = stamp.Age > kQuietNs;
}

int64_t TIndexFile::HeldPagesEpoch() {
  if (FMode != pfReadOnly || !FStream) return 0;
  CheckHeldPages();
  return FHeldEpoch;
}

void TIndexFile::WriteRecord(int32_t recNo, const void* buffer) {
  const bool errorBefore = FWriteError;
  TPagedFile::WriteRecord(recNo, buffer);
  // A page of a damaged file may start inside another one: the pages a write overlaps go.
  for (int32_t block = recNo - BlocksPerPage() + 1; block < recNo + BlocksPerPage(); ++block)
    FPageCache.Forget(block);
  // A page the file's mapping holds is read there again: no copy is kept.
  if (CachesPages() && !errorBefore && !FWriteError && recNo >= FHeaderSize / kBlockSize &&
      MappedPage(recNo) == nullptr)
    FPageCache.Put(recNo, static_cast<const uint8_t*>(buffer));
}

const uint8_t* TIndexFile::MappedPage(int32_t block) {
  if (!FStream || FRecordSize <= 0) return nullptr;
  return FStream->MappedBytes(int64_t(block) * kBlockSize, static_cast<size_t>(FRecordSize));
}

bool TIndexFile::HoldsUnchanged(int32_t pageNo, const uint8_t* bytes) {
  if (!CachesPages()) return false;
  const uint8_t* held = MappedPage(pageNo);
  if (held == nullptr) held = FPageCache.Find(pageNo);
  return held != nullptr && std::memcmp(held, bytes, static_cast<size_t>(FRecordSize)) == 0;
}

bool TIndexFile::HeldBytes(int64_t offset, int32_t count, uint8_t* into) {
  if (!CachesPages()) return false;
  if (const uint8_t* mapped = FStream->MappedBytes(offset, static_cast<size_t>(count))) {
    std::memcpy(into, mapped, static_cast<size_t>(count));
    return true;
  }
  if (count != FRecordSize || offset % kBlockSize != 0) return false;
  const int64_t block = offset / kBlockSize;
  if (block < FHeaderSize / kBlockSize || block > INT32_MAX) return false;
  return FPageCache.Get(static_cast<int32_t>(block), into);
}

void TIndexFile::WritePages(int32_t first, int32_t pages, const uint8_t* bytes, bool cache) {
  if (pages <= 0) return;
  const bool errorBefore = FWriteError;
  WriteChunk(bytes, pages * FRecordSize, int64_t(first) * kBlockSize);
  const int32_t perPage = BlocksPerPage();
  for (int32_t block = first - perPage + 1; block < first + (pages + 1) * perPage - 1; ++block)
    FPageCache.Forget(block);
  if (!cache || !CachesPages() || errorBefore || FWriteError || first < FHeaderSize / kBlockSize)
    return;
  for (int32_t page = 0; page < pages; ++page)
    FPageCache.Put(first + page * perPage, bytes + size_t(page) * size_t(FRecordSize));
}

void TIndexFile::SetCurrentTagOnly(bool flag) {
  FCurrentTagOnly = !IsMdx() || TagCount() < 2 ? true : flag;
}

std::string TIndexFile::IndexDisplayName() const {
  if (IsMdx()) return FTag ? FTag->FName : std::string();
  const size_t slash = FFileName.find_last_of('/');
  return slash == std::string::npos ? FFileName : FFileName.substr(slash + 1);
}

// ---- tags ----

void TIndexFile::AddTag(const std::string& expression, const std::string& tagName,
                        TIndexOptions options) {
  FDbfFile->CheckExclusiveAccess();
  auto parser = std::make_unique<TDbfParser>(FDbfFile);
  parser->Compile(expression);
  char keyType;
  switch (parser->ResultType()) {
    case rkInteger:
    case rkLargeInt:
    case rkFloat:
      keyType = 'N';
      break;
    case rkString:
      keyType = 'C';
      break;
    case rkDateTime:
      // Julian day numbers, stored as doubles in both formats.
      keyType = 'D';
      break;
    default:
      throw platform::EDbfError(STRING_INVALID_INDEX_TYPE);
  }
  if (IsMdx()) {
    const int32_t n = TagCount();
    if (n >= kMaxTags) throw platform::EDbfError(STRING_TOO_MANY_INDEXES);
    TIndexTag& tag = *FTags[n];
    if (tag.Root()) tag.Root()->Clear();
    EnsureRoot(n);
    tag.ClearHeader();
    tag.ForgetStoredFacts();
    FTag = &tag;
    std::memset(FHeader.data() + FTagDirOffset + n * FTagEntrySize, 0,
                static_cast<size_t>(FTagEntrySize));
    TTagDirEntry entry = DirEntry(n);
    entry.SetTagName(UpperAscii(tagName));
    entry.SetKeyFormat((options & ixExpression) ? 0 : 0x10);
    entry.SetLinkBytes();
    entry.SetFlagByte(2);
    entry.SetKeyTypeChar(static_cast<uint8_t>(keyType));
    TPagedFile::WriteHeader();
    FCurrentTag = n;
    tag.FName = entry.TagName();
    const int32_t headerPage = AllocatePage();
    entry.SetHeaderPage(headerPage);
    tag.FHeaderPage = headerPage;
    PutLE16(FHeader.data() + mdxheader::kTagCount, static_cast<uint16_t>(n + 1));
    SetCurrentTagOnly(false);
    TPagedFile::WriteHeader();
  }
  TIndexTag& tag = *FTag;
  tag.ForgetStoredFacts();
  uint8_t* header = tag.Header();
  // The sizes first, so that the empty tree's page object has them.
  const int32_t keyLength = keyType == 'C'   ? parser->ResultLength()
                            : keyType == 'D' ? 8
                            : IsMdx()        ? 12
                                             : 8;
  tag.SetParser(std::move(parser));
  const int32_t entrySize = (keyLength + FPageLayout.Overhead + 3) / 4 * 4;
  PutLE16(header + tagheader::kKeyLength, static_cast<uint16_t>(keyLength));
  PutLE16(header + tagheader::kEntrySize, static_cast<uint16_t>(entrySize));
  PutLE16(header + tagheader::kMaxEntries,
          static_cast<uint16_t>((FRecordSize - FPageLayout.HeaderSize) / entrySize));
  tag.SetGeometry(CheckedGeometry(tag));
  CreateEmptyTree();

  uint8_t flags = (options & ixDescending) ? tagheader::kFlagDescending : 0;
  if (keyType == 'C') flags |= tagheader::kFlagCharacter;
  uint8_t marker = 0;
  if (options & ixPrimary) {
    flags |= tagheader::kFlagPrimary | tagheader::kFlagUnique;
    marker = 0x21;
  } else if (options & ixUnique) {
    flags |= tagheader::kFlagUnique;
    marker = 1;
  }
  header[tagheader::kFlags] = flags;
  header[tagheader::kKeyType] = static_cast<uint8_t>(keyType);
  header[tagheader::kUniqueMarker] = marker;
  PutLE16(header + tagheader::kNdxMarker, IsMdx() ? 0 : 0x5800);
  PutLE16(header + tagheader::kNumericFlag, keyType != 'C' && !IsMdx() ? 1 : 0);
  PutLE16(header + tagheader::kTwo, 2);
  header[22] = 0;
  std::memset(header + tagheader::kExpression, 0, tagheader::kExpressionSize);
  std::memcpy(header + tagheader::kExpression, expression.data(),
              std::min<size_t>(expression.size(), tagheader::kExpressionSize - 1));
  header[244] = 0;
  header[245] = 0;
  header[tagheader::kOne] = 1;
  std::memset(header + 248, 0, 8);
  WriteHeader();
  tag.ReadFlags(IsMdx());
}

void TIndexFile::DeleteTag(const std::string& tagName) {
  FDbfFile->CheckExclusiveAccess();
  if (!IsMdx()) {
    Close();
    DeleteFile();
    return;
  }
  const int32_t i = FindTag(tagName);
  if (i < 0) return;
  const int32_t n = TagCount();
  const int32_t moved = n - i - 1;
  if (moved > 0) {
    uint8_t* directory = FHeader.data() + FTagDirOffset;
    std::memmove(directory + i * FTagEntrySize, directory + (i + 1) * FTagEntrySize,
                 static_cast<size_t>(moved * FTagEntrySize));
    std::memset(directory + (n - 1) * FTagEntrySize, 0, static_cast<size_t>(FTagEntrySize));
    // The tags move with their entries; the deleted one goes to the free position behind.
    std::rotate(FTags.begin() + i, FTags.begin() + i + 1, FTags.begin() + n);
    for (int32_t k = i; k < n - 1; ++k) FTags[k]->FHeaderDirty = true;
    FTags[n - 1]->FHeaderDirty = false;
  }
  PutLE16(FHeader.data() + mdxheader::kTagCount, static_cast<uint16_t>(n - 1));
  TPagedFile::WriteHeader();
  SelectTag(-1);
}

int32_t TIndexFile::FindTag(const std::string& tagName) {
  if (!IsMdx()) return 0;
  const int32_t count = TagCount();
  for (int32_t i = 0; i < count; ++i)
    if (strcasecmp(DirEntry(i).TagName().c_str(), tagName.c_str()) == 0) return i;
  return -1;
}

void TIndexFile::SelectTag(int32_t index) {
  if (!IsMdx()) {
    // The one tag stays current.
    if (FTag != nullptr && index == 0) FTag->ReadFlags(false);
    return;
  }
  if (index < 0 || index >= TagCount()) {
    FTag = nullptr;
    FCurrentTag = -1;
    return;
  }
  SelectTagAt(index);
}

void TIndexFile::SelectTagAt(int32_t index) {
  FTag = FTags[index].get();
  FCurrentTag = index;
  // The directory may have been read again (shared access): name and header page from it.
  const TTagDirEntry entry = DirEntry(index);
  // Tags are selected several times for each record changed: the name is copied only when new.
  const std::string_view name = entry.TagNameView();
  if (FTag->FName != name) FTag->FName.assign(name);
  FTag->FHeaderPage = entry.HeaderPage();
  FTag->ReadFlags(true);
}

void TIndexFile::SelectTagByName(const std::string& tagName) {
  if (!IsMdx()) return SelectTag(0);
  const int32_t i = FindTag(tagName);
  if (i >= 0) SelectTag(i);
}

std::vector<std::string> TIndexFile::GetTagNames() {
  std::vector<std::string> names;
  const int32_t count = IsMdx() ? TagCount() : 0;
  for (int32_t i = 0; i < count; ++i) names.push_back(DirEntry(i).TagName());
  return names;
}

void TIndexFile::FillIndexDef(const std::string& tagName, TDbfIndexDef& def) {
  const std::string before = IndexDisplayName();
  SelectTagByName(tagName);
  def.IndexFile = UpperAscii(tagName);
  def.FromIndexFile = true;
  def.Options = ixExpression;
  if (FTag == nullptr) return SelectTagByName(before);
  def.SortField = FTag->Expression();
  if (FTag->IsDescending()) def.Options |= ixDescending;
  if (FTag->UniqueMode() == 1) def.Options |= ixUnique;
  if (FTag->UniqueMode() == 2) def.Options |= ixPrimary;
  SelectTagByName(before);
}

}  // namespace dbf
