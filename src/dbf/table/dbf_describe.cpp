/*
 * Turns an open table's header and records into words for people and into estimates: level names,
 * the stored version byte, field kind names, a count of memo pointers past the end of the memo
 * file, and a code-page guess. CountLostMemos and CodePageTextSample each walk the records with
 * their own TRecordScanner. SuggestedCodePage builds on the sample: the charset detector either
 * answers outright for a multi-byte Asian code page or adds its single-byte pick to the
 * candidates, and platform::GuessCodePage then chooses among them.
 */
#include "dbf/table/dbf_describe.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "dbf/table/dbf_layout.h"
#include "dbf/table/dbf_scan.h"
#include "platform/codepage.h"

namespace dbf {
namespace {

// The detector's confidence (0-100) from which its answer for an Asian code page is taken.
constexpr int kAsianConfidence = 50;

// Only these four code pages count as multi-byte Asian, and only for them may the detector's
// answer be returned without GuessCodePage.
bool IsMultiByteAsian(int codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

}  // namespace

const char* LevelName(uint8_t dbfVersion) {
  switch (dbfVersion) {
    case kDbfVersionDBase3:
      return "dBASE III";
    case kDbfVersionDBase4:
      return "dBASE IV";
    case kDbfVersionFoxPro:
      return "FoxPro";
    case kDbfVersionDBase7:
      return "dBASE 7";
    default:
      return "unknown";
  }
}

const char* TableLevelName(const TDbfFile& table) {
  return table.IsVisualFoxPro() ? "Visual FoxPro" : LevelName(table.DbfVersion());
}

// Reads the byte from the file at header::kVersion rather than taking DbfVersion(), so a memo bit
// the engine changed in memory does not show; version starts at 0 so a defined value comes back
// even if ReadChunk stores nothing.
uint8_t StoredVersionByte(TDbfFile& table) {
  uint8_t version = 0;
  table.ReadChunk(&version, 1, header::kVersion);
  return version;
}

const char* FieldKindName(TFieldType kind) {
  switch (kind) {
    case ftString:
      return "ftString";
    case ftSmallint:
      return "ftSmallint";
    case ftInteger:
      return "ftInteger";
    case ftLargeint:
      return "ftLargeint";
    case ftFloat:
      return "ftFloat";
    case ftCurrency:
      return "ftCurrency";
    case ftBoolean:
      return "ftBoolean";
    case ftDate:
      return "ftDate";
    case ftDateTime:
      return "ftDateTime";
    case ftAutoInc:
      return "ftAutoInc";
    case ftMemo:
      return "ftMemo";
    case ftBlob:
      return "ftBlob";
    case ftDBaseOle:
      return "ftDBaseOle";
    case ftBytes:
      return "ftBytes";
    default:
      return "ftUnknown";
  }
}

TLostMemos CountLostMemos(TDbfFile& table, int32_t maxRecords) {
  TLostMemos lost;
  TMemoFile* memo = table.MemoFile();
  if (!memo || memo->BlockSize() <= 0) return lost;
  // Whole blocks the memo file holds: 5120 bytes at 512-byte blocks gives 10, numbered 0 to 9, so
  // a pointer of 10 or more leads past the end.
  const int64_t blocks = memo->GetCachedSize() / memo->BlockSize();
  std::vector<int32_t> memoFields;
  for (int32_t i = 0; i < table.FieldDefs().Count(); ++i)
    if (table.FieldDefs().Items(i).IsBlob()) memoFields.push_back(i);
  if (memoFields.empty()) return lost;
  TRecordScanner scanner(table);
  int32_t recNo = 0;
  const uint8_t* record = nullptr;
  while (scanner.Next(recNo, record)) {
    // Stops as soon as a record number passes maxRecords and marks the count as partial; the
    // records looked at so far stay counted.
    if (recNo > maxRecords) {
      lost.Complete = false;
      break;
    }
    // Records that IsRecordArea rejects for this record size are skipped and count toward nothing.
    if (!IsRecordArea(record, table.GetRecordSize())) continue;
    bool any = false;
    for (const int32_t field : memoFields) {
      int32_t block = 0;
      // A pointer that does not read as an integer, or is 0 (no memo), is not counted; a record
      // counts once in Records however many of its memo fields point past the end.
      if (table.GetFieldData(field, ftInteger, &block, record) && block > 0 && block >= blocks) {
        ++lost.Pointers;
        any = true;
      }
    }
    if (any) ++lost.Records;
  }
  return lost;
}

std::string CodePageTextSample(TDbfFile& table, size_t maxBytes) {
  std::string sample;
  TRecordScanner scanner(table);
  int32_t recNo = 0;
  const uint8_t* record = nullptr;
  // The size limit is only tested between records, so the sample can pass maxBytes by up to one
  // record's text.
  while (sample.size() < maxBytes && scanner.Next(recNo, record)) {
    for (int32_t i = 0; i < table.FieldDefs().Count(); ++i) {
      const TDbfFieldDef& def = table.FieldDefs().Items(i);
      // Only native C fields are read, straight from the record bytes at FOffset, so the text
      // stays in the table's own code page, undecoded; it is cut at the first zero byte and then
      // stripped of trailing blanks.
      if (def.NativeFieldType() != 'C') continue;
      std::string_view text(reinterpret_cast<const char*>(record + def.FOffset),
                            static_cast<size_t>(def.Size()));
      text = text.substr(0, text.find('\0'));
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      if (text.empty()) continue;
      sample.append(text);
      sample += '\n';
    }
  }
  return sample;
}

platform::TCodePageGuess SuggestedCodePage(TDbfFile& table) {
  const std::string sample = CodePageTextSample(table);
  // The DOS code pages tables were written in most, and their Windows counterparts; where two
  // read a text alike, the earlier is named.
  std::vector<int> candidates = {850, 437, 852, 866, 1252, 1250, 1251};
  // The detector's answer is used only when it names a nonzero code page.
  if (const auto icu = platform::DetectCharset(sample); icu && icu->CodePage != 0) {
    // The detector knows the multi-byte Asian code pages by their statistics; the reading of
    // single bytes cannot judge those.
    if (IsMultiByteAsian(icu->CodePage)) {
      // An Asian answer at confidence 50 or more is returned as confident with score 1.0; below
      // that it is dropped and not added to the candidates.
      if (icu->Confidence >= kAsianConfidence) return {icu->CodePage, true, 1.0};
    } else if (std::find(candidates.begin(), candidates.end(), icu->CodePage) == candidates.end()) {
      // Any other detected code page goes after the listed ones, so it does not take precedence
      // over them when two read a text alike.
      candidates.push_back(icu->CodePage);
    }
  }
  return platform::GuessCodePage(sample, candidates);
}

}  // namespace dbf
