/*
 * Checks a table's files and mends what can be mended on copies. TChecker::Run first looks for
 * leftovers of a rewrite, then reads the header, descriptors, record tail and deletion bytes from
 * raw bytes, and only then opens the table read-only through the engine to check memo block
 * numbers and every tag. Each finding carries a place, a description and whether RepairTable can
 * mend it. RepairTable recovers leftovers, runs the check, and when something is mendable copies
 * every file through TTableRewrite, keeps a synced backup of each original, mends the header, the
 * memo free pointer and the tags on the copies, then commits.
 */
#include "dbf/component/dbf_tablecheck.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "dbf/base/dbf_str.h"
#include "dbf/component/dbf_pack.h"
#include "dbf/index/dbf_idxcheck.h"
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

// Main header and descriptor offsets the check reads for itself: it must not rely on the
// opener, which mends counts and lengths in memory.
constexpr int32_t kVersion = 0;
constexpr int32_t kUpdateYear = 1;
constexpr int32_t kRecordCount = 4;
constexpr int32_t kHeaderLength = 8;
constexpr int32_t kRecordLength = 10;
constexpr int32_t kMdxFlag = 28;
constexpr int32_t kMainHeader = 32;
constexpr int32_t kMainHeader7 = 68;
constexpr int32_t kDescriptor = 32;
constexpr int32_t kDescriptor7 = 48;
constexpr uint8_t kTerminator = 0x0D;
constexpr int32_t kMemoHeaderBytes = 512;

// What the table file's raw bytes say about its records.
struct TRawLayout {
  int64_t FileSize = 0;
  uint32_t HeaderCount = 0;
  int32_t HeaderLength = 0;
  int32_t RecordLength = 0;
  int64_t WholeRecords = 0;
  int64_t TailBytes = 0;  // after the whole records
  uint8_t TailByte = 0;   // the first of them
  bool Usable = false;    // the lengths allow records to be read at all
};

// Path and Options are references, so a checker must not outlive the arguments it was built from;
// CheckTable keeps both in scope.
struct TChecker {
  const std::string& Path;
  const TCheckOptions& Options;
  std::vector<TCheckFinding> Findings;

  // `mendable` marks what RepairTable can set right; every other finding ends up in its Left list.
  void Add(std::string where, std::string what, bool mendable) {
    Findings.push_back({std::move(where), std::move(what), mendable});
  }

  // Returns false only when the table file itself is missing mid-rewrite, and Run then checks
  // nothing more.
  bool CheckLeftovers() {
    const TRewriteLeftovers leftovers = InspectLeftovers(Path);
    if (leftovers.TableBetweenFiles) {
      std::string files;
      for (const std::string& file : leftovers.OldFiles)
        files += (files.empty() ? "" : ", ") + file;
      Add(Path,
          fmt::format("no table file: a rewrite (pack, zap, alter or repair) stopped while it put "
                      "its files in place; the old table is whole in {}; repair puts it back",
                      files),
          true);
      return false;
    }
    for (const std::string& file : leftovers.NewFiles)
      Add(file, "a new file of a rewrite that did not finish; not part of the table", true);
    for (const std::string& file : leftovers.OldFiles)
      Add(file, "an old file of a rewrite that finished; not part of the table", true);
    return true;
  }

  TRawLayout CheckHeader(platform::File& file) {
    TRawLayout layout;
    layout.FileSize = file.Size();
    // Reads up to the 68-byte dBASE 7 header, zero-filled, though only the 32-byte header is
    // required.
    std::vector<uint8_t> main(kMainHeader7, 0);
    const size_t got = file.ReadAt(main.data(), main.size(), 0);
    if (got < static_cast<size_t>(kMainHeader)) {
      Add("header", fmt::format("the file holds {} bytes, fewer than a header", got), false);
      return layout;
    }
    layout.HeaderCount = platform::GetLE32(&main[kRecordCount]);
    layout.HeaderLength = platform::GetLE16(&main[kHeaderLength]);
    layout.RecordLength = platform::GetLE16(&main[kRecordLength]);
    // A version byte whose low three bits are 4 marks the dBASE 7 layout with its longer main
    // header and descriptors.
    const bool dBase7 = (main[kVersion] & 0x07) == 4;
    const int32_t first = dBase7 ? kMainHeader7 : kMainHeader;
    // The header must hold at least the main header plus the terminator byte, and cannot be longer
    // than the file.
    if (layout.HeaderLength < first + 1 || layout.HeaderLength > layout.FileSize) {
      Add("header",
          fmt::format("the header length {} does not fit a file of {} bytes", layout.HeaderLength,
                      layout.FileSize),
          false);
      return layout;
    }
    // Below 2 there is no room for a field after the deletion byte.
    if (layout.RecordLength < 2) {
      Add("header", fmt::format("the record length {} holds no field", layout.RecordLength), false);
      return layout;
    }
    // Descriptor findings are recorded, but the records are still read.
    CheckDescriptors(file, layout, dBase7);
    layout.Usable = true;
    const int64_t data = layout.FileSize - layout.HeaderLength;
    // File 1000 bytes, header 97, record 50: 903 data bytes, 18 whole records and 3 tail bytes.
    layout.WholeRecords = data / layout.RecordLength;
    layout.TailBytes = data % layout.RecordLength;
    if (layout.TailBytes > 0)
      file.ReadAt(&layout.TailByte, 1,
                  layout.HeaderLength + layout.WholeRecords * layout.RecordLength);
    if (layout.HeaderCount != layout.WholeRecords)
      Add("header",
          fmt::format("the record count {} is {} the {} records the file holds", layout.HeaderCount,
                      layout.HeaderCount > layout.WholeRecords ? "above" : "below",
                      layout.WholeRecords),
          true);
    // Every tail finding is placed at "byte N"; RepairTable reads that prefix on an unmendable
    // finding as an unclear end of the records.
    const int64_t endAt = layout.HeaderLength + layout.WholeRecords * layout.RecordLength;
    // No tail or a single wrong byte is mendable; more than one tail byte is not, since where the
    // records end is unclear.
    if (layout.TailBytes == 0)
      Add(fmt::format("byte {}", endAt),
          "the end-of-file byte (0x1A) after the last record is missing", true);
    else if (layout.TailBytes == 1 && layout.TailByte != kEndOfFile)
      Add(fmt::format("byte {}", endAt),
          fmt::format("the byte after the last record is 0x{:02X}, not the end-of-file byte 0x1A",
                      layout.TailByte),
          true);
    else if (layout.TailBytes > 1)
      Add(fmt::format("byte {}", endAt),
          fmt::format("the file ends in {} bytes that make no whole record", layout.TailBytes),
          false);
    return layout;
  }

  void CheckDescriptors(platform::File& file, const TRawLayout& layout, bool dBase7) {
    std::vector<uint8_t> header(static_cast<size_t>(layout.HeaderLength));
    file.ReadAt(header.data(), header.size(), 0);
    const int32_t first = dBase7 ? kMainHeader7 : kMainHeader;
    const int32_t size = dBase7 ? kDescriptor7 : kDescriptor;
    // Type and length sit at bytes 11 and 16 of a 32-byte descriptor and at 32 and 33 of a 48-byte
    // dBASE 7 one.
    const int32_t typeAt = dBase7 ? 32 : 11;
    const int32_t lengthAt = dBase7 ? 33 : 16;
    // Version bytes 0x30 to 0x32 give each field its own record offset at descriptor byte 12,
    // checked against the record length instead of the sum of lengths.
    const bool visualFoxPro = header[kVersion] >= 0x30 && header[kVersion] <= 0x32;
    int32_t at = first;
    int64_t plain = 0, combined = 0;
    int32_t fields = 0;
    // Stops at the terminator or when a further descriptor would not fit in the header length.
    for (; at + size <= layout.HeaderLength && header[at] != kTerminator; at += size, ++fields) {
      const uint8_t* d = &header[static_cast<size_t>(at)];
      const int32_t length = d[lengthAt];
      plain += length;
      // Outside dBASE 7, a character field's next byte may count as a high length byte: length 44
      // with 1 after it gives 44 + 256 = 300.
      combined += d[typeAt] == 'C' && !dBase7 ? length + 256 * d[lengthAt + 1] : length;
      if (visualFoxPro) {
        const uint32_t offset = platform::GetLE32(d + 12);
        if (offset + static_cast<uint32_t>(length) > static_cast<uint32_t>(layout.RecordLength))
          Add(fmt::format("descriptor {}", fields + 1),
              fmt::format("the field at record offset {} with {} bytes reaches past the record "
                          "length {}",
                          offset, length, layout.RecordLength),
              false);
      }
    }
    // Running out of header without meeting 0x0D leaves `at` at or past the header length.
    if (at >= layout.HeaderLength || header[at] != kTerminator)
      Add("header", "the field descriptors end without their terminator byte (0x0D)", false);
    // Either reading of the lengths may match; the finding quotes the plain sum.
    if (!visualFoxPro && plain + 1 != layout.RecordLength && combined + 1 != layout.RecordLength)
      Add("header",
          fmt::format("the fields take {} bytes with the deletion byte, the record length says {}",
                      plain + 1, layout.RecordLength),
          false);
  }

  void CheckDeletionBytes(platform::File& file, const TRawLayout& layout) {
    std::vector<uint8_t> chunk;
    // About 1 MiB of whole records per read: record length 4000 gives 262 records; records longer
    // than 1 MiB are read one at a time.
    const int64_t perChunk = std::max<int64_t>(1, (1 << 20) / layout.RecordLength);
    for (int64_t recNo = 1; recNo <= layout.WholeRecords; recNo += perChunk) {
      const int64_t records = std::min(perChunk, layout.WholeRecords - recNo + 1);
      chunk.resize(static_cast<size_t>(records * layout.RecordLength));
      file.ReadAt(chunk.data(), chunk.size(),
                  layout.HeaderLength + (recNo - 1) * layout.RecordLength);
      for (int64_t i = 0; i < records; ++i) {
        // The deletion flag is the first byte of each record.
        const uint8_t flag = chunk[static_cast<size_t>(i * layout.RecordLength)];
        if (flag != kRecordActive && flag != kRecordDeleted)
          Add(fmt::format("record {}", recNo + i),
              fmt::format("the deletion byte is 0x{:02X}, neither blank nor '*'", flag), false);
      }
    }
  }

  void CheckMemos(TDbfFile& table) {
    TMemoFile* memo = table.MemoFile();
    std::vector<int32_t> fields;
    for (int32_t i = 0; i < table.FieldDefs().Count(); ++i) {
      const TDbfFieldDef& def = table.FieldDefs().Items(i);
      if (def.IsBlob() && def.Storage() != TFieldStorage::VarBytes) fields.push_back(i);
    }
    if (fields.empty()) return;
    // The table was opened without its memo file through FOnMemoMissing, so memo fields are left
    // with no memo file.
    if (memo == nullptr) {
      Add(table.MemoFileName(), "the memo file of the table's memo fields is missing", false);
      return;
    }
    const int64_t memoSize = platform::File(memo->GetFileName(), platform::FileAccess::Read,
                                            platform::FileShare::DenyNone)
                                 .Size();
    const int32_t blockSize = std::max(memo->BlockSize(), 1);
    // Blocks rounded up: 1000 bytes in 512-byte blocks give 2.
    const int64_t blocks = (memoSize + blockSize - 1) / blockSize;
    const int32_t firstData = (kMemoHeaderBytes + blockSize - 1) / blockSize;
    // A free pointer inside the file is mendable: RepairTable raises it.
    if (memo->FreeBlockPointer() < blocks)
      Add(memo->GetFileName(),
          fmt::format("the next free block {} lies inside the {} blocks the file holds",
                      memo->FreeBlockPointer(), blocks),
          true);
    table.SetMemoReadAhead(true);
    TRecordScanner scanner(table);
    int32_t recNo = 0;
    const uint8_t* record = nullptr;
    std::string value;
    while (scanner.Next(recNo, record)) {
      for (const int32_t field : fields) {
        const TDbfFieldDef& def = table.FieldDefs().Items(field);
        int32_t block = 0;
        // An unreadable block number or 0 means the record has no memo.
        if (!table.GetFieldDataFromDef(def, ftInteger, &block, record) || block == 0) continue;
        const std::string where = fmt::format("record {}, field {}", recNo, def.FieldName);
        // Range first, then the header blocks; only a block that passes both is read to see
        // whether it is cut off.
        if (block < 0 || block >= blocks)
          Add(where,
              fmt::format("memo block {} lies past the end of the memo file ({} blocks)", block,
                          blocks),
              false);
        else if (block < firstData)
          Add(where, fmt::format("memo block {} lies inside the memo file's header", block), false);
        else if (ReadsCut(table, def, record, value))
          Add(where, fmt::format("the memo at block {} runs past the end of the memo file", block),
              false);
      }
    }
  }

  // The value read is discarded; only LastMemoCut, which reports on the ReadMemo just made,
  // matters.
  static bool ReadsCut(TDbfFile& table, const TDbfFieldDef& def, const uint8_t* record,
                       std::string& value) {
    table.ReadMemo(def, record, value);
    return table.LastMemoCut();
  }

  // Every index finding here is mendable, since RepairTable rebuilds the tags; only a missing file
  // is not.
  void CheckIndex(TDbfFile& table, const std::string& name) {
    if (!platform::File::Exists(name)) {
      Add(name, "no such index file", false);
      return;
    }
    TIndexFile index(&table, name);
    index.SetMode(pfReadOnly);
    index.SetAutoCreate(false);
    index.FTableCodePage = table.UseCodePage();
    try {
      index.Open();
    } catch (const std::exception& error) {
      Add(name, fmt::format("the index cannot be read: {}", error.what()), true);
      return;
    }
    // A non-MDX index is checked as its single tag.
    const int32_t tags = index.IsMdx() ? index.TagCount() : 1;
    for (int32_t i = 0; i < tags; ++i) {
      index.SelectTag(i);
      const std::string where = index.IsMdx() ? "tag " + index.IndexDisplayName() : name;
      try {
        for (const std::string& problem : CheckTagAgainstRecords(index, table))
          Add(where, problem, true);
      } catch (const std::exception& error) {
        Add(where, fmt::format("the tag cannot be read: {}", error.what()), true);
      }
    }
  }

  // The raw file is closed at the end of its block, before the engine opens the same path.
  void Run() {
    if (!CheckLeftovers()) return;
    TRawLayout layout;
    bool productionFlag = false;
    {
      platform::File file(Path, platform::FileAccess::Read, platform::FileShare::DenyNone);
      layout = CheckHeader(file);
      if (!layout.Usable) return;
      CheckDeletionBytes(file, layout);
      uint8_t flag = 0;
      // A nonzero byte 28 means the header names a production index.
      file.ReadAt(&flag, 1, kMdxFlag);
      productionFlag = flag != 0;
    }
    TDbfFile table(Path);
    table.SetMode(pfReadOnly);
    table.SetAutoCreate(false);
    table.SetUseFloatFields(true);
    table.SetCodePageOverride(Options.CodePage);
    bool indexMissing = false;
    // Asks the opener to drop the link, so the table opens and the missing index is reported here
    // instead.
    table.FOnIndexMissing = [&](bool& deleteLink) {
      indexMissing = true;
      deleteLink = true;
    };
    // Opens without the memo file so CheckMemos can report it missing.
    table.FOnMemoMissing = [](bool& openWithout) { openWithout = true; };
    try {
      table.Open();
    } catch (const std::exception& error) {
      Add(Path, fmt::format("the table cannot be opened: {}", error.what()), false);
      return;
    }
    CheckMemos(table);
    // Found regardless of letter case; an empty name means no such file.
    const std::string production = platform::File::FindIgnoringCase(table.ProductionIndexName());
    if (productionFlag && (indexMissing || production.empty()))
      Add(table.ProductionIndexName(), "the header names a production index that is missing",
          false);
    else if (productionFlag)
      CheckIndex(table, production);
    for (const std::string& name : Options.IndexFiles) CheckIndex(table, name);
  }
};

// Tries path.bak, then path.bak2, path.bak3 and on, taking the first that does not exist.
std::string BackupName(const std::string& path) {
  std::string name = path + ".bak";
  for (int n = 2; platform::File::Exists(name); ++n) name = fmt::format("{}.bak{}", path, n);
  return name;
}

}  // namespace

std::vector<TCheckFinding> CheckTable(const std::string& tablePath, const TCheckOptions& options) {
  TChecker checker{tablePath, options, {}};
  checker.Run();
  // Moved out; the checker is discarded.
  return std::move(checker.Findings);
}

TRepairResult RepairTable(const std::string& tablePath, const TCheckOptions& options) {
  TRepairResult result;
  // Puts back a table left between files first, so the check sees the whole table.
  result.Done = RecoverLeftovers(tablePath);
  const std::vector<TCheckFinding> findings = CheckTable(tablePath, options);
  bool mendable = false;
  // Bytes after the records that make no whole record: where the records end is a guess, so
  // the count and the end-of-file byte are left alone too.
  bool recordsEndUnclear = false;
  // Unmendable findings are returned in Left; any mendable one starts a repair of all files.
  for (const TCheckFinding& finding : findings) {
    mendable = mendable || finding.Mendable;
    if (finding.Mendable) continue;
    result.Left.push_back(finding);
    // Only an unmendable "byte " finding, that is more than one tail byte, sets this.
    recordsEndUnclear = recordsEndUnclear || finding.Where.rfind("byte ", 0) == 0;
  }
  // With nothing mendable, no file is opened for writing and nothing is copied.
  if (!mendable) return result;

  TDbfFile table(tablePath);
  table.SetCodePageOverride(options.CodePage);
  OpenForRewrite(table, "repair");
  std::vector<std::string> files{tablePath};
  TMemoFile* memo = table.MemoFile();
  if (memo) files.push_back(memo->GetFileName());
  for (const auto& index : table.IndexFiles()) files.push_back(index->GetFileName());
  std::vector<std::string> extraIndexes;
  for (const std::string& index : options.IndexFiles) {
    if (std::any_of(files.begin(), files.end(),
                    [&](const std::string& file) { return SameFile(file, index); }))
      continue;
    files.push_back(index);
    extraIndexes.push_back(TTableRewrite::NewName(index));
  }
  TTableRewrite rewrite(files, options.OnStep);
  rewrite.Prepare();
  // Every file is copied to its new path first; all mends below act on the copies.
  for (size_t i = 0; i < files.size(); ++i) {
    rewrite.Step("copy a file");
    CopyFileBytes(files[i], rewrite.NewPath(i));
  }
  // Each original gets a backup synced to disk before any mend, and a failed sync stops the repair
  // with nothing committed.
  for (const std::string& file : files) {
    const std::string backup = BackupName(file);
    CopyFileBytes(file, backup);
    if (!SyncPath(backup))
      throw platform::EDbfWriteError(fmt::format("Cannot write \"{}\" to the disk.", backup));
    result.Backups.push_back(backup);
  }

  rewrite.Step("mend the header");
  if (!recordsEndUnclear) {
    platform::File file(rewrite.NewPath(0), platform::FileAccess::ReadWrite,
                        platform::FileShare::DenyWrite);
    // The first 12 bytes: version, date, count and the two lengths.
    std::vector<uint8_t> main(12);
    file.ReadAt(main.data(), main.size(), 0);
    const int64_t headerLength = platform::GetLE16(&main[kHeaderLength]);
    const int64_t recordLength = platform::GetLE16(&main[kRecordLength]);
    if (recordLength <= 0 || headerLength > file.Size())
      throw platform::EDbfError(fmt::format("Cannot repair \"{}\": its header's lengths do not "
                                            "fit the file.",
                                            tablePath));
    // Size 998, header 97, record 50 give 18 whole records; the end-of-file byte goes at 997 and
    // the size becomes 998, so one wrong tail byte is overwritten and a missing one appended.
    const int64_t whole = (file.Size() - headerLength) / recordLength;
    const platform::TSystemTime now = platform::LocalTime();
    main[kUpdateYear] = static_cast<uint8_t>((now.Year - 1900) & 0xFF);
    main[kUpdateYear + 1] = static_cast<uint8_t>(now.Month);
    main[kUpdateYear + 2] = static_cast<uint8_t>(now.Day);
    platform::PutLE32(&main[kRecordCount], static_cast<uint32_t>(whole));
    const uint8_t endOfFile = kEndOfFile;
    if (file.WriteAt(main.data(), main.size(), 0) != main.size() ||
        file.WriteAt(&endOfFile, 1, headerLength + whole * recordLength) != 1 ||
        !file.SetSize(headerLength + whole * recordLength + 1))
      throw platform::EDbfWriteError(STRING_WRITE_ERROR);
    result.Done.push_back(
        fmt::format("set the header's record count to {}, its date to today, "
                    "and the end-of-file byte after the last record",
                    whole));
  }
  if (memo) {
    rewrite.Step("mend the memo file's free pointer");
    std::unique_ptr<TMemoFile> copy;
    if (table.DbfVersion() == kDbfVersionFoxPro)
      copy = std::make_unique<TFoxProMemoFile>(rewrite.NewPath(1));
    else
      copy = std::make_unique<TDbaseMemoFile>(rewrite.NewPath(1));
    copy->SetDbfVersion(table.DbfVersion());
    copy->SetMode(pfExclusiveOpen);
    copy->SetAutoCreate(false);
    copy->Open();
    const int32_t blockSize = std::max(copy->BlockSize(), 1);
    // The larger of the cached and on-disk sizes in blocks bounds the free pointer; it is only
    // ever raised, never lowered.
    const auto blocks = static_cast<int32_t>((copy->GetCachedSize() + blockSize - 1) / blockSize);
    const int64_t size = platform::File(rewrite.NewPath(1), platform::FileAccess::Read,
                                        platform::FileShare::DenyNone)
                             .Size();
    const auto fileBlocks = static_cast<int32_t>((size + blockSize - 1) / blockSize);
    if (copy->FreeBlockPointer() < std::max(blocks, fileBlocks)) {
      copy->SetFreeBlockPointer(std::max(blocks, fileBlocks));
      copy->WriteHeader();
      copy->Flush();
      result.Done.push_back(
          fmt::format("set the memo file's next free block to {}", std::max(blocks, fileBlocks)));
    }
    if (copy->GetWriteError()) throw platform::EDbfWriteError(STRING_WRITE_ERROR);
    copy->Close();
  }
  // Runs when any index file was listed; warnings from the rebuild are not heard.
  if (files.size() > (memo ? 2u : 1u)) {
    rewrite.Step("rebuild the tags");
    RebuildIndexes(rewrite.NewPath(0), extraIndexes, options.CodePage, {});
    result.Done.push_back("rebuilt every tag from the records");
  }
  // As in packing, the table stays open exclusively until the copies are committed.
  rewrite.Commit();
  table.Close();
  return result;
}

}  // namespace dbf
