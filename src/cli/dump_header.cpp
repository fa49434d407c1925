/*
 * Builds the JSON header object that describes an open table, and recognises a parsed line of that
 * same shape. DumpHeader writes nine keys in a fixed order; kKeys lists the same nine keys, each
 * with a test of its value's kind, and IsDumpHeader accepts only an object holding exactly those
 * keys with values that pass. A key added to or removed from DumpHeader therefore needs the same
 * change in kKeys, or headers written by dump stop being recognised.
 */
#include "cli/dump_header.h"

#include <algorithm>
#include <string_view>

#include "cli/table_reader.h"
#include "dbf/table/dbf_constants.h"
#include "platform/codepage.h"

namespace cli {
namespace {

using nlohmann::json;

bool IsWhole(const json& value) {
  return value.is_number_integer();
}
bool IsText(const json& value) {
  return value.is_string();
}

// Each key of the header, with the test its value passes.
struct TKey {
  std::string_view Name;
  bool (*Matches)(const json& value);
};

bool IsLanguageDriver(const json& value) {
  // The value is text for dBase 7 tables and a number for all other versions, as DumpHeader writes
  // it.
  return IsWhole(value) || IsText(value);
}

bool IsFieldList(const json& value) {
  if (!value.is_array()) return false;
  return std::all_of(value.begin(), value.end(), [](const json& field) {
    // value() yields null for a missing member, which fails its test; with the size check, each
    // field object holds exactly these four members.
    return field.is_object() && field.size() == 4 && IsText(field.value("name", json())) &&
           IsText(field.value("type", json())) && IsWhole(field.value("length", json())) &&
           IsWhole(field.value("decimals", json()));
  });
}

constexpr TKey kKeys[] = {
    {"file", IsText},           {"level", IsWhole},
    {"version", IsWhole},       {"language_driver", IsLanguageDriver},
    {"code_page", IsWhole},     {"records", IsWhole},
    {"header_length", IsWhole}, {"record_length", IsWhole},
    {"fields", IsFieldList},
};

}  // namespace

nlohmann::ordered_json DumpHeader(const std::string& path, dbf::TDbfFile& table) {
  nlohmann::ordered_json header;
  header["file"] = path;
  header["level"] = dbf::TableLevelOfVersion(table.DbfVersion());
  header["version"] = dbf::StoredVersionByte(table);
  if (table.DbfVersion() == dbf::kDbfVersionDBase7) {
    const std::string name = table.GetLanguageStr();
    // Only the part before the first NUL is kept; without a NUL the whole text stays.
    header["language_driver"] = name.substr(0, name.find('\0'));
  } else {
    header["language_driver"] = table.GetLanguageId();
  }
  header["code_page"] = table.UseCodePage();
  header["records"] = table.GetRecordCount();
  header["header_length"] = table.GetHeaderSize();
  header["record_length"] = table.GetRecordSize();
  nlohmann::ordered_json fields = nlohmann::ordered_json::array();
  for (int32_t i = 0; i < table.FieldDefs().Count(); ++i) {
    const dbf::TDbfFieldDef& def = table.FieldDefs().Items(i);
    // Field names are stored in the table's code page and converted so the JSON holds UTF-8.
    fields.push_back({{"name", platform::ToUtf8(table.UseCodePage(), def.FieldName)},
                      {"type", def.TypeText()},
                      {"length", def.Size()},
                      {"decimals", def.Precision()}});
  }
  header["fields"] = std::move(fields);
  return header;
}

bool IsDumpHeader(const json& line) {
  // The size check rules out extra keys, so that, together with each key being found, the object
  // holds exactly the header's keys.
  if (!line.is_object() || line.size() != std::size(kKeys)) return false;
  return std::all_of(std::begin(kKeys), std::end(kKeys), [&](const TKey& key) {
    const auto value = line.find(key.Name);
    return value != line.end() && key.Matches(*value);
  });
}

}  // namespace cli
