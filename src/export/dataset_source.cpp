#include "export/dataset_source.h"

#include <cstring>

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

}  // namespace

TDataSetSource::TDataSetSource(db::TDataSet& dataSet, int textCodePage)
    : FDataSet(dataSet),
      FCodePage(textCodePage != 0 ? textCodePage : platform::Settings().AnsiCodePage) {
  for (int32_t i = 0; i < dataSet.FieldCount(); ++i) {
    FFields.push_back(&dataSet.Fields(i));
    FStrings.push_back(dynamic_cast<db::TStringField*>(&dataSet.Fields(i)));
    FPlain.push_back(PlainField(dataSet.Fields(i)));
  }
}

bool TDataSetSource::IsRightAligned(int field) {
  return FFields[static_cast<size_t>(field)]->Alignment() == db::taRightJustify;
}

bool TDataSetSource::IsPlainText(int field) {
  return FPlain[static_cast<size_t>(field)];
}

void TDataSetSource::FieldText(int field, TTextBuffer& text) {
  std::string_view value;
  if (const db::TStringField* string = FStrings[static_cast<size_t>(field)]) {
    const char* chars = string->GetValue();
    if (chars) value = std::string_view(chars, strnlen(chars, static_cast<size_t>(string->Size())));
  } else {
    FFields[static_cast<size_t>(field)]->GetText(FText, true);
    value = FText;
  }
  if (value.empty()) return;
  char* out = text.Reserve(value.size() * platform::kUtf8Growth);
  text.Commit(platform::ToUtf8Buf(FCodePage, value, out));
}

}  // namespace exporter
