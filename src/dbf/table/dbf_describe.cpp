#include "dbf/table/dbf_describe.h"

#include <algorithm>
#include <string_view>

#include "dbf/table/dbf_layout.h"
#include "dbf/table/dbf_scan.h"
#include "platform/codepage.h"

namespace dbf {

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
    default:
      return "ftUnknown";
  }
}

std::string CodePageTextSample(TDbfFile& table, size_t maxBytes) {
  std::string sample;
  TRecordScanner scanner(table);
  int32_t recNo = 0;
  const uint8_t* record = nullptr;
  while (sample.size() < maxBytes && scanner.Next(recNo, record)) {
    for (int32_t i = 0; i < table.FieldDefs().Count(); ++i) {
      const TDbfFieldDef& def = table.FieldDefs().Items(i);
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

int32_t SuggestedCodePage(TDbfFile& table) {
  const std::string sample = CodePageTextSample(table);
  if (std::all_of(sample.begin(), sample.end(), [](char c) { return (c & 0x80) == 0; })) return 0;
  const auto guess = platform::DetectCharset(sample);
  if (!guess || guess->CodePage == platform::kCodePageUtf8) return 0;
  return guess->CodePage;
}

}  // namespace dbf
