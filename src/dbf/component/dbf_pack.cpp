/*
 * Writes a table anew, keeping only its live records (or none for zap), with a fresh memo file and
 * rebuilt index tags, and swaps the new files in through TTableRewrite. PackTable opens the table
 * exclusively, lists its files in a fixed order (table, memo, open indexes, named indexes), and
 * TTableRewrite maps each position to a new path. StartMemoFile must run before WriteRecords,
 * because each kept record gets the block number its memo receives in the new memo file. Index
 * files are copied, then rebuilt from the new table, before Commit replaces the old files.
 */
#include "dbf/component/dbf_pack.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "dbf/base/dbf_str.h"
#include "dbf/index/dbf_idxfile.h"
#include "dbf/memo/dbf_memo.h"
#include "dbf/table/dbf_constants.h"
#include "dbf/table/dbf_dbffile.h"
#include "dbf/table/dbf_scan.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/system.h"

namespace dbf {
namespace {

// Main-header offsets the new table's header is patched at.
constexpr int32_t kUpdateYear = 1;
// Little-endian 32-bit count.
constexpr int32_t kRecordCount = 4;
// Little-endian 16-bit length of the whole header, descriptors included.
constexpr int32_t kHeaderLength = 8;
// Memo files keep their own header in the first 512 bytes.
constexpr int32_t kMemoHeaderBytes = 512;

[[noreturn]] void ThrowWriteError() {
  throw platform::EDbfWriteError(STRING_WRITE_ERROR);
}

int64_t SizeOf(const std::string& path) {
  // An empty path or an absent file counts as zero bytes, so a table without memo file sums
  // without throwing.
  if (path.empty() || !platform::File::Exists(path)) return 0;
  platform::File file(path, platform::FileAccess::Read, platform::FileShare::DenyNone);
  return std::max<int64_t>(file.Size(), 0);
}

// An empty memo file like `old`: its header blocks as they are, the free pointer at the first
// block after them.
std::unique_ptr<TMemoFile> StartMemoFile(TDbfFile& table, const std::string& path) {
  TMemoFile& old = *table.MemoFile();
  // A block size read as zero or below becomes 1, so the divisions here never divide by zero.
  const int32_t blockSize = std::max(old.BlockSize(), 1);
  // Rounds the 512 header bytes up to whole blocks: block size 64 gives 8, block size 100 gives
  // (611 / 100) = 6, so 600 bytes are copied.
  const int32_t firstBlock = (kMemoHeaderBytes + blockSize - 1) / blockSize;
  // Only the header blocks are copied, which carries the old block size and header layout into the
  // new file.
  CopyFileBytes(old.GetFileName(), path, int64_t(firstBlock) * blockSize);
  std::unique_ptr<TMemoFile> memo;
  if (table.DbfVersion() == kDbfVersionFoxPro)
    memo = std::make_unique<TFoxProMemoFile>(path);
  else
    memo = std::make_unique<TDbaseMemoFile>(path);
  memo->SetDbfVersion(table.DbfVersion());
  memo->SetMode(pfExclusiveOpen);
  memo->SetAutoCreate(false);
  memo->Open();
  // New memos are then stored from the first block after the header, in record order.
  memo->SetFreeBlockPointer(firstBlock);
  memo->WriteHeader();
  memo->Flush();
  if (memo->GetWriteError()) ThrowWriteError();
  // Paired with EndBulkStore in PackTable, which must come before the final Flush.
  memo->BeginBulkStore();
  return memo;
}

// The fields whose values live in the memo file.
std::vector<int32_t> MemoFields(const TDbfFile& table) {
  std::vector<int32_t> fields;
  for (int32_t i = 0; i < table.FieldDefs().Count(); ++i) {
    const TDbfFieldDef& def = table.FieldDefs().Items(i);
    if (def.IsBlob() && def.Storage() != TFieldStorage::VarBytes) fields.push_back(i);
  }
  return fields;
}

// The records kept, their memos moved into `memo`, written after the old header bytes.
int32_t WriteRecords(TDbfFile& table, const std::string& path, TMemoFile* memo, bool zap) {
  platform::File source(table.GetFileName(), platform::FileAccess::Read,
                        platform::FileShare::DenyNone);
  // The header bytes are copied from disk as they stand, so descriptors and dBASE 7 properties
  // pass over unchanged.
  const auto headerLength =
      static_cast<size_t>(platform::GetLE16(table.GetHeader() + kHeaderLength));
  std::vector<uint8_t> header(headerLength);
  if (source.ReadAt(header.data(), headerLength, 0) != headerLength)
    throw platform::EDbfError(fmt::format(STRING_RECORD_UNREADABLE, 0, table.GetFileName()));
  TSequentialWriter out(path);
  out.Append(header.data(), header.size());
  // Without a memo file the list stays empty, so `memo` is never used when it is null.
  const std::vector<int32_t> memoFields = memo ? MemoFields(table) : std::vector<int32_t>();
  const auto recordSize = static_cast<size_t>(table.GetRecordSize());
  std::vector<uint8_t> record(recordSize);
  std::string value;
  int32_t kept = 0;
  table.SetMemoReadAhead(true);
  TRecordScanner scanner(table);
  int32_t recNo = 0;
  const uint8_t* bytes = nullptr;
  // For zap the loop never runs: the new file is the old header, the end-of-file byte and a count
  // of 0.
  while (!zap && scanner.Next(recNo, bytes)) {
    // Deleted records and any other non-live area are dropped.
    if (ClassifyRecordArea(bytes, table.GetRecordSize()) != TRecordArea::Live) continue;
    std::memcpy(record.data(), bytes, recordSize);
    for (const int32_t field : memoFields) {
      const TDbfFieldDef& def = table.FieldDefs().Items(field);
      int32_t block = 0;
      // `block` stays 0 when ReadMemo finds no memo; otherwise StoreMemo sets it to the new block.
      if (table.ReadMemo(def, bytes, value)) memo->StoreMemo(block, 0, value);
      // A record without a memo gets null data rather than a block number of 0.
      table.SetFieldData(field, ftInteger, block != 0 ? &block : nullptr, record.data());
    }
    out.Append(record.data(), recordSize);
    ++kept;
  }
  const uint8_t endOfFile = kEndOfFile;
  out.Append(&endOfFile, 1);
  const platform::TSystemTime now = platform::LocalTime();
  // The year byte counts from 1900: a year of 1900 + n is stored as n, masked to one byte.
  header[kUpdateYear] = static_cast<uint8_t>((now.Year - 1900) & 0xFF);
  header[kUpdateYear + 1] = static_cast<uint8_t>(now.Month);
  header[kUpdateYear + 2] = static_cast<uint8_t>(now.Day);
  platform::PutLE32(header.data() + kRecordCount, static_cast<uint32_t>(kept));
  // Writes back the first 12 bytes: version, date, count and the two lengths, of which only date
  // and count changed.
  out.Patch(header.data(), 12, 0);
  return kept;
}

}  // namespace

// Index files that are not TIndexFile objects are skipped.
void RebuildIndexes(const std::string& tablePath, const std::vector<std::string>& indexFiles,
                    int32_t codePage, const std::function<void(const std::string&)>& onWarning) {
  TDbfFile table(tablePath);
  table.SetMode(pfExclusiveOpen);
  table.SetAutoCreate(false);
  table.SetUseFloatFields(true);
  table.SetCodePageOverride(codePage);
  if (onWarning) table.FOnIndexWarning = onWarning;
  table.Open();
  for (const std::string& file : indexFiles) table.OpenIndex(file, "", 0, false);
  for (const auto& file : table.IndexFiles()) {
    auto* index = dynamic_cast<TIndexFile*>(file.get());
    if (index == nullptr) continue;
    index->BuildIndex("");
    index->Flush();
    // Each index is flushed and checked on its own, so a write error names the failure before the
    // next index is built.
    if (index->GetWriteError()) throw platform::EDbfWriteError(STRING_WRITE_INDEX_ERROR);
  }
  table.Close();
}

void OpenForRewrite(TDbfFile& table, const std::string& operation) {
  table.SetMode(pfExclusiveOpen);
  table.SetAutoCreate(false);
  table.SetUseFloatFields(true);
  try {
    table.Open();
  } catch (const platform::EFOpenError& error) {
    throw platform::EDbfError(fmt::format(
        "Cannot {} \"{}\": {} {}", operation, table.GetFileName(), STRING_NEED_EXCLUSIVE_ACCESS,
        std::strstr(error.what(), "sharing violation") != nullptr
            ? "Another process has the table, its memo file or an index open."
            : error.what()));
  }
  // A table the opener had to force closed is refused as an invalid table.
  if (table.ForceClose()) throw platform::EDbfError(STRING_INVALID_DBF_FILE);
}

TPackResult PackTable(const std::string& tablePath, const TPackOptions& options) {
  TDbfFile table(tablePath);
  table.SetCodePageOverride(options.CodePage);
  if (options.OnWarning) table.FOnIndexWarning = options.OnWarning;
  OpenForRewrite(table, options.Zap ? "zap" : "pack");
  // A table opened without its memo file is refused, since its memos could not be moved into the
  // new memo file.
  if (table.MemosUnavailable())
    throw platform::EDbfError(
        fmt::format("Cannot pack \"{}\": its memo file is missing.", tablePath));

  // The table, its memo file, the index files the table opened and those named.
  std::vector<std::string> files{tablePath};
  // Position 1 is the memo file only when there is one; NewPath indexes below rely on this order.
  const bool hasMemo = table.MemoFile() != nullptr;
  if (hasMemo) files.push_back(table.MemoFile()->GetFileName());
  std::vector<std::string> indexFiles;
  for (const auto& index : table.IndexFiles()) files.push_back(index->GetFileName());
  for (const std::string& index : options.IndexFiles) {
    // A named index already listed, such as the production index, is not added twice.
    if (std::any_of(files.begin(), files.end(),
                    [&](const std::string& file) { return SameFile(file, index); }))
      continue;
    if (!platform::File::Exists(index))
      throw platform::EDbfError(fmt::format("No index file \"{}\".", index));
    files.push_back(index);
    // The new names are what RebuildIndexes opens against the new table at NewPath(0).
    indexFiles.push_back(TTableRewrite::NewName(index));
  }
  TPackResult result;
  for (const std::string& file : files) result.BytesBefore += SizeOf(file);

  TTableRewrite rewrite(files, options.OnStep);
  rewrite.Prepare();
  rewrite.Step("write the new memo file's header");
  std::unique_ptr<TMemoFile> memo = hasMemo ? StartMemoFile(table, rewrite.NewPath(1)) : nullptr;
  rewrite.Step("write the records kept");
  result.Kept = WriteRecords(table, rewrite.NewPath(0), memo.get(), options.Zap);
  // With zap, Kept is 0 and every record in the header's count is counted as removed.
  result.Removed = table.GetRecordCount() - result.Kept;
  if (memo) {
    memo->EndBulkStore();
    memo->Flush();
    if (memo->GetWriteError()) ThrowWriteError();
    memo->Close();
  }
  // Starts after the table and memo entries; each index is copied first so the rebuild has files
  // to build into.
  for (size_t i = hasMemo ? 2 : 1; i < files.size(); ++i) {
    rewrite.Step("copy an index file");
    CopyFileBytes(files[i], rewrite.NewPath(i));
  }
  if (files.size() > (hasMemo ? 2u : 1u)) {
    rewrite.Step("rebuild the tags");
    // Built from the new table, so the tags hold the new record numbers.
    RebuildIndexes(rewrite.NewPath(0), indexFiles, options.CodePage, options.OnWarning);
  }
  // Measured on the new files before Commit moves them into place.
  for (size_t i = 0; i < files.size(); ++i) result.BytesAfter += SizeOf(rewrite.NewPath(i));
  // The table stays open in exclusive mode through Commit and is closed only afterwards.
  rewrite.Commit();
  table.Close();
  return result;
}

}  // namespace dbf
