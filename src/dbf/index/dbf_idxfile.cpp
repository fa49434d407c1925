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

// ---- the tag directory entry ----

int32_t TIndexTag::HeaderPage() const {
  return static_cast<int32_t>(GetLE32(FEntry));
}

std::string TIndexTag::TagName() const {
  const auto* name = reinterpret_cast<const char*>(FEntry + 4);
  return std::string(name, strnlen(name, static_cast<size_t>(NameSize())));
}

void TIndexTag::SetHeaderPage(int32_t block) {
  PutLE32(FEntry, static_cast<uint32_t>(block));
}

void TIndexTag::SetTagName(const std::string& name) {
  const size_t length = std::min(name.size(), static_cast<size_t>(NameSize() - 1));
  std::memset(FEntry + 4, 0, static_cast<size_t>(NameSize()));
  std::memcpy(FEntry + 4, name.data(), length);
}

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
      FEofEntry(kSentinelSize, 0) {}

TIndexFile::~TIndexFile() {
  Close();
}

void TIndexFile::Open() {
  if (FOpened) return;
  OpenFile();
  SetPageOffsetByHeader(false);
  SetVirtualLocks(false);
  FReady.fill(false);
  for (auto& error : FErrors) error.clear();
  FSearchKey = nullptr;
  FSkipTags = false;
  FNotMaintained = false;
  FTagHeaderPage = 0;
  FSearchRecNo = -1;
  FStructureLockPage = -1;
  if (FTableCodePage == 0) FTableCodePage = FDbfFile->UseCodePage();
  FRecordBuffer.assign(static_cast<size_t>(std::max(FDbfFile->GetRecordSize(), 1)), 0);
  const bool created = IsCreateMode();
  if (UpperAscii(ExtensionOf(FFileName)) == ".MDX") {
    FEntryOverhead = TMdxPage::kOverhead;
    FPageHeaderSize = TMdxPage::kHeaderSize;
    SetRecordSize(kMdxPageSize);
    SetPageSize(kBlockSize);
    SetHeaderSize(mdxheader::kSize);
    FIndexVersion = !created && GetHeader()[mdxheader::kVersion] == 3 ? 6 : 3;
    if (FIndexVersion == 6) {
      FTagAccessor = std::make_unique<TMdx7Tag>();
    } else {
      FTagAccessor = std::make_unique<TMdx4Tag>();
    }
    for (auto& header : FTagHeaders) header.assign(kMdxPageSize, 0);
    FCurrentTagHeader = FTagHeaders[0].data();
  } else {
    FIndexVersion = 2;
    FEntryOverhead = TNdxPage::kOverhead;
    FPageHeaderSize = TNdxPage::kHeaderSize;
    SetRecordSize(kNdxPageSize);
    SetPageSize(kBlockSize);
    SetHeaderSize(kNdxHeaderSize);
    FCurrentTagHeader = GetHeader();
    FRoots[0] = NewRootPage();
    FRoot = FRoots[0].get();
    FCurrentTag = 0;
    FParser = ParserAt(0);
    SetLocale(kByteWiseLocale);
  }
  FPageCache.Reset(FRecordSize, kPageCacheBytes / FRecordSize);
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
  FRoot = nullptr;
  for (auto& root : FRoots) {
    // Read-only files never write: drop what a failed operation may have left modified.
    if (root && FMode == pfReadOnly) root->Clear();
    root.reset();
  }
  FParser = nullptr;
  for (auto& parser : FParsers) parser.reset();
  FTagAccessor.reset();
  FCurrentTag = -1;
  FCurrentTagHeader = nullptr;
  if (FMode == pfReadOnly) FHeaderModified = false;
  CloseFile();
  FOpened = false;
}

std::unique_ptr<TIndexPage> TIndexFile::NewRootPage() {
  if (IsMdx()) return std::make_unique<TMdxPage>(this);
  return std::make_unique<TNdxPage>(this);
}

int32_t TIndexFile::FileBlocks() {
  const int64_t size = IsSharedAccess() && FStream ? FStream->Size() : GetCachedSize();
  return static_cast<int32_t>(std::min<int64_t>(size / kBlockSize, INT32_MAX));
}

int32_t TIndexFile::MaxDepth() {
  // Every level of a tree holds at least one page more than the level above; a tree of the
  // file's pages can be no deeper than that, and far fewer levels are ever needed.
  return std::clamp(FileBlocks() / std::max(BlocksPerPage(), 1), 2, 64);
}

int32_t TIndexFile::TagCount() const {
  if (!IsMdx()) return 1;
  if (FHeaderSize != mdxheader::kSize || !FTagAccessor) return 0;
  if (FTagEntrySize < FTagAccessor->EntryBytes()) return 0;
  const int32_t fits = (mdxheader::kSize - FTagDirOffset) / FTagEntrySize;
  const int32_t stored = GetLE16(FHeader.data() + mdxheader::kTagCount);
  return std::clamp(std::min(stored, fits), 0, kMaxTags);
}

uint8_t* TIndexFile::DirectoryEntry(int32_t i) {
  return FHeader.data() + FTagDirOffset + i * FTagEntrySize;
}

TPageGeometry TIndexFile::CheckedGeometry() {
  uint8_t* header = FCurrentTagHeader;
  TPageGeometry geometry;
  geometry.KeyLength = GetLE16(header + tagheader::kKeyLength);
  geometry.EntrySize = GetLE16(header + tagheader::kEntrySize);
  geometry.MaxEntries = GetLE16(header + tagheader::kMaxEntries);
  const int32_t space = FRecordSize - FPageHeaderSize;
  const bool sound = geometry.KeyLength <= kMaxKeyLength &&
                     geometry.EntrySize >= geometry.KeyLength + FEntryOverhead &&
                     geometry.MaxEntries >= 3 &&
                     int64_t(geometry.MaxEntries) * geometry.EntrySize <= space;
  if (!sound) {
    // A damaged header: the key length cut to what a key can be, the rest computed from it.
    geometry.KeyLength = std::min(geometry.KeyLength, kMaxKeyLength);
    geometry.EntrySize = (geometry.KeyLength + FEntryOverhead + 3) / 4 * 4;
    geometry.MaxEntries = space / geometry.EntrySize;
    PutLE16(header + tagheader::kKeyLength, static_cast<uint16_t>(geometry.KeyLength));
    PutLE16(header + tagheader::kEntrySize, static_cast<uint16_t>(geometry.EntrySize));
    PutLE16(header + tagheader::kMaxEntries, static_cast<uint16_t>(geometry.MaxEntries));
  }
  return geometry;
}

void TIndexFile::ReadTags() {
  ReadHeader();
  if (IsMdx()) {
    FTagHeaderDirty.fill(false);
    FTagEntrySize = FHeader[mdxheader::kTagEntrySize];
    FTagDirOffset = mdxheader::kDirectory + FTagEntrySize;
    const int32_t count = TagCount();
    for (int32_t i = 0; i < count; ++i) {
      FTagAccessor->SetEntry(DirectoryEntry(i));
      const int32_t headerPage = FTagAccessor->HeaderPage();
      std::fill(FTagHeaders[i].begin(), FTagHeaders[i].end(), 0);
      if (headerPage > 0 && int64_t(headerPage) + BlocksPerPage() <= FileBlocks())
        ReadRecord(headerPage, FTagHeaders[i].data());
      FCurrentTagHeader = FTagHeaders[i].data();
      if (!FRoots[i]) FRoots[i] = NewRootPage();
      FRoots[i]->SetGeometry(CheckedGeometry());
      FRoot = FRoots[i].get();
      FCurrentTag = i;
      StartWalk();
      FRoot->LoadPage(static_cast<int32_t>(GetLE32(FCurrentTagHeader + tagheader::kRoot)));
      FRoot->First();
    }
    FRoot = nullptr;
    FCurrentTag = -1;
    FCurrentTagHeader = FTagHeaders[0].data();
    if (count > 0) SelectTag(0);
  } else {
    FRoot->Clear();
    FRoot->SetGeometry(CheckedGeometry());
    StartWalk();
    FRoot->LoadPage(static_cast<int32_t>(GetLE32(FCurrentTagHeader + tagheader::kRoot)));
    FRoot->First();
    SetupComparators();
  }
}

void TIndexFile::ChooseLocale() {
  if (!IsMdx()) return;
  const uint8_t tableId = TableLanguageId();
  const uint8_t indexId = FHeader[mdxheader::kLanguageId];
  uint8_t problem = leNone;
  if (tableId != 0) {
    if (indexId != 0 && indexId != tableId) {
      problem = leTableIndexMismatch;
    } else {
      SetLocale(LangDriver(tableId).Locale);
    }
  } else {
    SetLocale(indexId == 0 ? kByteWiseLocale : LangDriver(indexId).Locale);
  }
  if (problem == leNone && FLocale == 0x10000) problem = leUnknown;
  if (problem == leNone && FLocale != kByteWiseLocale && !LCIDList().Contains(FLocale))
    problem = leNotInstalled;
  if (problem != leNone) SettleLocaleProblem(problem);
}

void TIndexFile::SettleLocaleProblem(uint8_t problem) {
  uint8_t solution = lsNotOpen;
  if (FOnLocaleError) FOnLocaleError(problem, solution);
  if (solution == lsNotOpen) {
    FSkipTags = true;
  } else if (solution == lsNoEdit) {
    FNotMaintained = true;
  } else {
    SetLocale(solution);
  }
}

// ---- the header, pages and trees ----

void TIndexFile::InitializeFile() {
  Flush();
  if (!IsMdx()) {
    CutFile(kNdxHeaderSize / kBlockSize);
    CreateEmptyTree();
    CutFile(static_cast<int32_t>(GetLE32(FCurrentTagHeader + tagheader::kBlockCounter)));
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
    FTagAccessor->SetEntry(DirectoryEntry(i));
    FTagAccessor->SetHeaderPage(page);
    FTagHeaderPage = page;
    WriteRecord(page, FTagHeaders[i].data());
  }
  for (int32_t i = 0; i < count; ++i) {
    if (!FRoots[i]) continue;
    SelectTag(i);
    CreateEmptyTree();
    FTagHeaderDirty[i] = false;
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
  PutLE32(FCurrentTagHeader + tagheader::kBlockCounter,
          static_cast<uint32_t>(FHeaderSize / kBlockSize));
  FRoot->Clear();
  // AllocatePage writes the new page zero-filled: an empty leaf.
  const int32_t page = AllocatePage();
  PutLE32(FCurrentTagHeader + tagheader::kRoot, static_cast<uint32_t>(page));
  WriteHeader();
  FRoot->LoadPage(page);
  if (lockHere) {
    UnlockPage(0);
    FStructureLockPage = structureBefore;
  }
}

int32_t TIndexFile::AllocatePage() {
  return AllocatePages(1);
}

int32_t TIndexFile::AllocatePages(int32_t pages) {
  // Key upkeep in shared access holds block 0 already (and has read the header under it).
  const bool lockHere = FStructureLockPage != 0 && FUpkeepDepth == 0;
  if (lockHere) {
    LockPage(0, true);
    if (IsSharedAccess()) ReadHeader();
  }
  // A damaged header must never hand out blocks that hold the header or other pages.
  const int32_t firstFree = std::max(FHeaderSize / kBlockSize, FileBlocks());
  const auto blocks = static_cast<uint32_t>(pages * BlocksPerPage());
  int32_t result;
  if (IsMdx()) {
    result = std::max(static_cast<int32_t>(GetLE32(FHeader.data() + mdxheader::kNextFreeBlock)),
                      firstFree);
    PutLE32(FHeader.data() + mdxheader::kNextFreeBlock, static_cast<uint32_t>(result) + blocks);
    TPagedFile::WriteHeader();
  } else {
    result = std::max(static_cast<int32_t>(GetLE32(FCurrentTagHeader + tagheader::kBlockCounter)),
                      firstFree);
  }
  const uint32_t counter = GetLE32(FCurrentTagHeader + tagheader::kBlockCounter);
  PutLE32(FCurrentTagHeader + tagheader::kBlockCounter,
          IsMdx() ? counter + blocks : static_cast<uint32_t>(result) + blocks);
  WriteHeader();
  // The pages exist from now on, so that the next allocation lies beyond them: writing the
  // last one zero-filled extends the file over all of them.
  std::vector<uint8_t> empty(static_cast<size_t>(FRecordSize), 0);
  for (int32_t block = result - BlocksPerPage() + 1; block < result + int32_t(blocks); ++block)
    FPageCache.Forget(block);
  WriteRecord(result + (pages - 1) * BlocksPerPage(), empty.data());
  if (lockHere) UnlockPage(0);
  return result;
}

void TIndexFile::WriteHeader() {
  if (!IsMdx()) return TPagedFile::WriteHeader();
  if (FCurrentTag < 0) return;
  if (IsSharedAccess()) {
    WriteTagHeader(FCurrentTag);
  } else {
    FTagHeaderDirty[FCurrentTag] = true;
  }
}

void TIndexFile::WriteTagHeader(int32_t index) {
  if (index < 0 || index >= TagCount()) return;
  FTagAccessor->SetEntry(DirectoryEntry(index));
  const int32_t page = FTagAccessor->HeaderPage();
  if (page >= mdxheader::kSize / kBlockSize) WriteRecord(page, FTagHeaders[index].data());
  FTagHeaderDirty[index] = false;
}

void TIndexFile::Flush() {
  if (!FStream || FMode == pfReadOnly) return;
  if (IsMdx()) {
    for (int32_t i = 0; i < kMaxTags; ++i) {
      if (FTagHeaderDirty[i]) WriteTagHeader(i);
      if (FRoots[i]) FRoots[i]->FlushPath();
    }
  } else if (FRoot) {
    FRoot->FlushPath();
  }
  FlushHeader();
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
  return FStream && !IsSharedAccess();
}

int32_t TIndexFile::ReadRecord(int32_t recNo, void* buffer) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  const int32_t headerBlocks = FHeaderSize / kBlockSize;
  const int32_t perPage = BlocksPerPage();
  if (!CachesPages() || recNo < headerBlocks || perPage <= 0)
    return TPagedFile::ReadRecord(recNo, buffer);
  if (FPageCache.Get(recNo, bytes)) return FRecordSize;
  // Pages that lie together are read together: a page's siblings were mostly written one
  // after another, and a search that comes back near this page finds them held.
  const int32_t offsetInRun = (recNo - headerBlocks) % (kReadAheadPages * perPage);
  if (offsetInRun % perPage != 0) {
    const int32_t read = TPagedFile::ReadRecord(recNo, buffer);
    if (read == FRecordSize) FPageCache.Put(recNo, bytes);
    return read;
  }
  const int32_t first = recNo - offsetInRun;
  FReadAhead.resize(static_cast<size_t>(kReadAheadPages * FRecordSize));
  const int32_t read = ReadChunk(FReadAhead.data(), static_cast<int32_t>(FReadAhead.size()),
                                 int64_t(first) * kBlockSize);
  for (int32_t page = 0; (page + 1) * FRecordSize <= read; ++page)
    FPageCache.Put(first + page * perPage, &FReadAhead[static_cast<size_t>(page * FRecordSize)]);
  const int32_t at = offsetInRun / perPage * FRecordSize;
  const int32_t got = std::clamp(read - at, 0, FRecordSize);
  std::memcpy(bytes, &FReadAhead[static_cast<size_t>(at)], static_cast<size_t>(got));
  return got;
}

void TIndexFile::WriteRecord(int32_t recNo, const void* buffer) {
  const bool errorBefore = FWriteError;
  TPagedFile::WriteRecord(recNo, buffer);
  // A page of a damaged file may start inside another one: the pages a write overlaps go.
  for (int32_t block = recNo - BlocksPerPage() + 1; block < recNo + BlocksPerPage(); ++block)
    FPageCache.Forget(block);
  if (CachesPages() && !errorBefore && !FWriteError && recNo >= FHeaderSize / kBlockSize)
    FPageCache.Put(recNo, static_cast<const uint8_t*>(buffer));
}

void TIndexFile::WritePages(int32_t first, int32_t pages, const uint8_t* bytes) {
  if (pages <= 0) return;
  const bool errorBefore = FWriteError;
  WriteChunk(bytes, pages * FRecordSize, int64_t(first) * kBlockSize);
  const int32_t perPage = BlocksPerPage();
  for (int32_t block = first - perPage + 1; block < first + (pages + 1) * perPage - 1; ++block)
    FPageCache.Forget(block);
  if (!CachesPages() || errorBefore || FWriteError || first < FHeaderSize / kBlockSize) return;
  for (int32_t page = 0; page < pages; ++page)
    FPageCache.Put(first + page * perPage, bytes + size_t(page) * size_t(FRecordSize));
}

void TIndexFile::SetCurrentTagOnly(bool flag) {
  FCurrentTagOnly = !IsMdx() || TagCount() < 2 ? true : flag;
}

std::string TIndexFile::IndexDisplayName() const {
  if (IsMdx()) return FTagName;
  const size_t slash = FFileName.find_last_of('/');
  return slash == std::string::npos ? FFileName : FFileName.substr(slash + 1);
}

std::string TIndexFile::TagExpression() const {
  if (FCurrentTagHeader == nullptr) return {};
  const auto* text = reinterpret_cast<const char*>(FCurrentTagHeader + tagheader::kExpression);
  return std::string(text, strnlen(text, tagheader::kExpressionSize - 1));
}

int32_t TIndexFile::RootPage() const {
  return FCurrentTagHeader ? static_cast<int32_t>(GetLE32(FCurrentTagHeader + tagheader::kRoot))
                           : 0;
}

int32_t TIndexFile::KeyLength() const {
  return FRoot ? FRoot->Geometry().KeyLength : 0;
}

char TIndexFile::KeyType() const {
  return FCurrentTagHeader ? static_cast<char>(FCurrentTagHeader[tagheader::kKeyType]) : '\0';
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
    default:
      throw platform::EDbfError(STRING_INVALID_INDEX_TYPE);
  }
  if (IsMdx()) {
    const int32_t n = TagCount();
    if (n >= kMaxTags) throw platform::EDbfError(STRING_TOO_MANY_INDEXES);
    if (FRoots[n]) {
      FRoots[n]->Clear();
    } else {
      FRoots[n] = NewRootPage();
    }
    std::fill(FTagHeaders[n].begin(), FTagHeaders[n].end(), 0);
    FCurrentTagHeader = FTagHeaders[n].data();
    FRoot = FRoots[n].get();
    FTagAccessor->SetEntry(DirectoryEntry(n));
    std::memset(DirectoryEntry(n), 0, static_cast<size_t>(FTagEntrySize));
    FTagAccessor->SetTagName(UpperAscii(tagName));
    FTagAccessor->SetKeyFormat((options & ixExpression) ? 0 : 0x10);
    FTagAccessor->SetLinkBytes();
    FTagAccessor->SetFlagByte(2);
    FTagAccessor->SetKeyTypeChar(static_cast<uint8_t>(keyType));
    TPagedFile::WriteHeader();
    FCurrentTag = n;
    FTagName = FTagAccessor->TagName();
    const int32_t headerPage = AllocatePage();
    FTagAccessor->SetEntry(DirectoryEntry(n));
    FTagAccessor->SetHeaderPage(headerPage);
    FTagHeaderPage = headerPage;
    PutLE16(FHeader.data() + mdxheader::kTagCount, static_cast<uint16_t>(n + 1));
    SetCurrentTagOnly(false);
    TPagedFile::WriteHeader();
  }
  uint8_t* header = FCurrentTagHeader;
  // The sizes first, so that the empty tree's page object has them.
  const int32_t keyLength = keyType == 'C' ? parser->ResultLength() : IsMdx() ? 12 : 8;
  const int32_t position = IsMdx() ? FCurrentTag : 0;
  FParsers[position] = std::move(parser);
  FParser = FParsers[position].get();
  FReady[position] = !FNotMaintained;
  FErrors[position].clear();
  const int32_t entrySize = (keyLength + FEntryOverhead + 3) / 4 * 4;
  PutLE16(header + tagheader::kKeyLength, static_cast<uint16_t>(keyLength));
  PutLE16(header + tagheader::kEntrySize, static_cast<uint16_t>(entrySize));
  PutLE16(header + tagheader::kMaxEntries,
          static_cast<uint16_t>((FRecordSize - FPageHeaderSize) / entrySize));
  FRoot->SetGeometry(CheckedGeometry());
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
  PutLE16(header + tagheader::kNumericFlag, keyType == 'N' && !IsMdx() ? 1 : 0);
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
  SetupComparators();
  FKeyBuffer[static_cast<size_t>(keyLength)] = 0;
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
    std::memmove(DirectoryEntry(i), DirectoryEntry(i + 1),
                 static_cast<size_t>(moved * FTagEntrySize));
    std::memset(DirectoryEntry(n - 1), 0, static_cast<size_t>(FTagEntrySize));
    std::rotate(FTagHeaders.begin() + i, FTagHeaders.begin() + i + 1, FTagHeaders.begin() + n);
    std::rotate(FRoots.begin() + i, FRoots.begin() + i + 1, FRoots.begin() + n);
    std::rotate(FParsers.begin() + i, FParsers.begin() + i + 1, FParsers.begin() + n);
    std::rotate(FReady.begin() + i, FReady.begin() + i + 1, FReady.begin() + n);
    std::rotate(FErrors.begin() + i, FErrors.begin() + i + 1, FErrors.begin() + n);
    for (int32_t k = i; k < n - 1; ++k) FTagHeaderDirty[k] = true;
    FTagHeaderDirty[n - 1] = false;
  }
  PutLE16(FHeader.data() + mdxheader::kTagCount, static_cast<uint16_t>(n - 1));
  TPagedFile::WriteHeader();
  SelectTag(-1);
  FCurrentTagHeader = FTagHeaders[0].data();
}

int32_t TIndexFile::FindTag(const std::string& tagName) {
  if (!IsMdx()) return 0;
  const int32_t count = TagCount();
  for (int32_t i = 0; i < count; ++i) {
    FTagAccessor->SetEntry(DirectoryEntry(i));
    if (strcasecmp(FTagAccessor->TagName().c_str(), tagName.c_str()) == 0) return i;
  }
  return -1;
}

void TIndexFile::SelectTag(int32_t index) {
  if (index >= 0 && index < (IsMdx() ? TagCount() : 1)) {
    if (IsMdx()) {
      FCurrentTagHeader = FTagHeaders[index].data();
      FRoot = FRoots[index].get();
      FTagAccessor->SetEntry(DirectoryEntry(index));
      FTagName = FTagAccessor->TagName();
      FTagHeaderPage = FTagAccessor->HeaderPage();
    }
    SetupComparators();
  } else {
    FTagName.clear();
    if (IsMdx()) FRoot = nullptr;
    index = IsMdx() ? -1 : 0;
  }
  FCurrentTag = index;
  FParser = index >= 0 ? ParserAt(index) : nullptr;
}

TDbfParser* TIndexFile::ParserAt(int32_t position) {
  if (!FParsers[position]) {
    FParsers[position] = std::make_unique<TDbfParser>(FDbfFile);
    FReady[position] = false;
    FErrors[position].clear();
  }
  return FParsers[position].get();
}

void TIndexFile::SelectTagByName(const std::string& tagName) {
  if (!IsMdx()) return SelectTag(0);
  const int32_t i = FindTag(tagName);
  if (i >= 0) SelectTag(i);
}

std::vector<std::string> TIndexFile::GetTagNames() {
  std::vector<std::string> names;
  const int32_t count = IsMdx() ? TagCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    FTagAccessor->SetEntry(DirectoryEntry(i));
    names.push_back(FTagAccessor->TagName());
  }
  return names;
}

void TIndexFile::FillIndexDef(const std::string& tagName, TDbfIndexDef& def) {
  const std::string before = FTagName;
  SelectTagByName(tagName);
  def.IndexFile = UpperAscii(tagName);
  def.SortField = TagExpression();
  def.FromIndexFile = true;
  def.Options = ixExpression;
  if (FDescending) def.Options |= ixDescending;
  if (FUniqueMode == 1) def.Options |= ixUnique;
  if (FUniqueMode == 2) def.Options |= ixPrimary;
  SelectTagByName(before);
}

}  // namespace dbf
