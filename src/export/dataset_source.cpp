#include "export/dataset_source.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/settings.h"

namespace exporter {
namespace {

bool PlainPattern(const std::string& pattern) {
  return pattern.find_first_of("&<>\"") == std::string::npos;
}

// Texts of this field never hold a character HTML treats specially.
bool PlainField(const db::TField& field) {
  const platform::TPlatformSettings& settings = platform::Settings();
  switch (field.DataType()) {
    case db::ftBoolean:
      return true;
    case db::ftDate:
      return PlainPattern(settings.ShortDateFormat);
    case db::ftDateTime:
      return PlainPattern(settings.ShortDateFormat) && PlainPattern(settings.LongTimeFormat);
    default:
      return !field.IsBlob() && field.DataType() != db::ftString &&
             field.Alignment() == db::taRightJustify;
  }
}

bool AsciiText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

// Texts of this field are ASCII in every code page, so they need no conversion to UTF-8:
// numbers and logicals while the decimal separator is ASCII, dates and times while their
// patterns are (the patterns write digits, AM or PM, and their own literal text).
bool AsciiField(const db::TField& field) {
  const platform::TPlatformSettings& settings = platform::Settings();
  const auto separator = static_cast<unsigned char>(settings.DecimalSeparator);
  switch (field.DataType()) {
    case db::ftDate:
      return AsciiText(settings.ShortDateFormat);
    case db::ftDateTime:
      return AsciiText(settings.ShortDateFormat) && AsciiText(settings.LongTimeFormat);
    case db::ftBoolean:
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftWord:
    case db::ftAutoInc:
    case db::ftLargeint:
      return true;
    case db::ftFloat:
    case db::ftCurrency:
      return separator < 0x80;
    default:
      return false;
  }
}

}  // namespace

TDataSetSource::TDataSetSource(db::TDataSet& dataSet, int textCodePage)
    : FDataSet(dataSet),
      FCodePage(textCodePage != 0 ? textCodePage : platform::Settings().AnsiCodePage) {
  for (int32_t i = 0; i < dataSet.FieldCount(); ++i) {
    db::TField& field = dataSet.Fields(i);
    FCells.push_back({&field, PlainField(field), AsciiField(field)});
  }
  if (auto* table = dynamic_cast<dbf::TDbf*>(&dataSet)) FormatStoredTexts(*table);
}

// The direct source formats a field as its field object does when the object is the one the
// component makes for the definition, as the component set it up, and reads the stored bytes
// untranslated in the code page the page converts from.
void TDataSetSource::FormatStoredTexts(dbf::TDbf& table) {
  dbf::TDbfFile* file = table.DbfFile();
  if (!file || table.TranslatesText() || file->UseCodePage() != FCodePage) return;
  const dbf::TDbfFieldDefs& defs = file->FieldDefs();
  for (TCell& cell : FCells) {
    const db::TField& field = *cell.Field;
    const int32_t fieldNo = field.FieldNo();
    if (field.FieldKind() != db::fkData || fieldNo < 1 || fieldNo > defs.Count() || field.IsBlob())
      continue;
    const dbf::TDbfFieldDef& def = defs.Items(fieldNo - 1);
    if (field.DataType() != def.FieldType()) continue;
    // The component reads texts up to the field's size, and numbers from their defined width.
    if (field.Size() != 0 && field.Size() != def.Size()) continue;
    if (def.StoredSize() != def.Size()) continue;
    if (const auto* number = dynamic_cast<const db::TFloatField*>(&field)) {
      const int32_t decimals = field.DataType() == db::ftFloat ? std::max(def.Precision(), 0) : 0;
      if (number->DisplayDecimals() != decimals) continue;
    }
    cell.StoredField = fieldNo - 1;
  }
  FTable = &table;
  FStored = std::make_unique<TDbfFileSource>(*file, TDbfFileSource::TTextStyle::Locale, false);
}

void TDataSetSource::GoFirst() {
  FDataSet.First();
  FollowRecord();
}

void TDataSetSource::GoNext() {
  FDataSet.Next();
  FollowRecord();
}

void TDataSetSource::FollowRecord() {
  if (!FStored) return;
  int32_t recNo = 0;
  const uint8_t* record = FTable->CurrentRecord(recNo);
  FStored->SetRecord(record, recNo);
}

bool TDataSetSource::IsRightAligned(int field) {
  return FCells[static_cast<size_t>(field)].Field->Alignment() == db::taRightJustify;
}

bool TDataSetSource::IsPlainText(int field) {
  return FCells[static_cast<size_t>(field)].Plain;
}

void TDataSetSource::FieldText(int field, TTextBuffer& text) {
  const TCell& cell = FCells[static_cast<size_t>(field)];
  if (cell.StoredField >= 0 && FStored->CurrentRecord() != nullptr)
    return FStored->FieldText(cell.StoredField, text);
  FieldObjectText(cell, text);
}

// Apart from FieldText, so that the stored fields' way through it stays a few instructions.
void TDataSetSource::FieldObjectText(const TCell& cell, TTextBuffer& text) {
  const std::string_view value = cell.Field->TextView(true);
  if (value.empty()) return;
  if (cell.Ascii) return text.Append(value);
  char* out = text.Reserve(value.size() * platform::kUtf8Growth);
  text.Commit(platform::ToUtf8Buf(FCodePage, value, out));
}

}  // namespace exporter
