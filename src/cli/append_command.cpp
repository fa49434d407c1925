// tabulet-cli append TABLE [FILE|-]: appends records read as JSON Lines, in shared access
// through the engine's append protocol, so several appenders may run at once. A line is
// either an object mapping field names (any case) to values, or a record line as `dump`
// writes it ({"recno":…,"deleted":…,"values":[…]} in field order); dump's header line is
// skipped. Values take dump's forms: text (UTF-8, converted to the table's code page, which
// must hold every character), numbers, true/false, "YYYY-MM-DD", "YYYY-MM-DDThh:mm:ss", null;
// memo fields of type M take text, B, G, W and Visual FoxPro's Q base64. Fields not given keep
// their defaults; autoincrement fields are always numbered by the table; required fields need
// a value. A line is checked whole before anything of it is written. A bad line stops the run
// with its number and the reason; the records before it stay appended.
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/dump_header.h"
#include "cli/field_value.h"
#include "cli/table_reader.h"
#include "dbf/base/dbf_str.h"
#include "dbf/table/dbf_constants.h"
#include "dbf/table/dbf_dbffile.h"
#include "dbf/table/dbf_decode.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"

namespace cli {
namespace {

using dbf::TDbfFieldDef;
using nlohmann::json;

class RecordAppender {
 public:
  explicit RecordAppender(dbf::TDbfFile& table)
      : table_(table), record_(static_cast<size_t>(table.GetRecordSize())) {}

  // Appends the record a line describes; false for a line that is no record (dump's header).
  bool Append(const json& line) {
    if (!line.is_object()) throw BadValue("a line must be a JSON object");
    if (IsDumpHeader(line)) return false;
    table_.InitRecord(record_.data());
    memos_.clear();
    const auto values = line.find("values");
    if (values != line.end() && values->is_array() && line.contains("recno"))
      SetFromDumpLine(line, *values);
    else
      SetFromObject(line);
    CheckRequired();
    // Only a line found sound in every field writes anything.
    StoreMemos();
    table_.Insert(record_.data());
    return true;
  }

 private:
  void SetFromDumpLine(const json& line, const json& values) {
    const int32_t count = table_.FieldDefs().Count();
    if (static_cast<int32_t>(values.size()) != count)
      throw BadValue(fmt::format("\"values\" holds {} values for {} fields", values.size(), count));
    for (int32_t i = 0; i < count; ++i) SetField(i, values[static_cast<size_t>(i)]);
    const auto deleted = line.find("deleted");
    if (deleted != line.end() && deleted->is_boolean() && deleted->get<bool>())
      record_[0] = dbf::kRecordDeleted;
  }

  void SetFromObject(const json& line) {
    for (const auto& [name, value] : line.items()) {
      const std::string stored = platform::FromUtf8(table_.UseCodePage(), name);
      const TDbfFieldDef* def = table_.GetFieldInfo(stored);
      if (!def) throw BadValue(fmt::format("the table has no field \"{}\"", name));
      SetField(def->Index(), value);
    }
  }

  void SetField(int32_t index, const json& value) {
    const TDbfFieldDef& def = table_.FieldDefs().Items(index);
    try {
      const TFieldValue parsed = ParseFieldValue(table_, def, value);
      memos_.erase(index);
      if (parsed.Form == TFieldValue::Memo)
        memos_[index] = parsed.Bytes;  // kept until the whole line has been checked
      else
        EncodeFieldValue(table_, index, parsed, record_.data());
    } catch (const BadValue& error) {
      throw BadValue(fmt::format("field {}: {}", def.FieldName, error.what()));
    }
  }

  void StoreMemos() {
    for (const auto& [index, bytes] : memos_) {
      table_.WriteMemo(index, bytes, record_.data());
    }
  }

  // A required field must have a value; the table numbers autoincrement fields itself.
  void CheckRequired() const {
    const dbf::TDbfFieldDefs& defs = table_.FieldDefs();
    for (int32_t i = 0; i < defs.Count(); ++i) {
      const TDbfFieldDef& def = defs.Items(i);
      if (!def.Required || def.NativeFieldType() == '+') continue;
      const auto memo = memos_.find(i);
      const bool hasValue =
          def.IsBlob() ? memo != memos_.end() && !memo->second.empty()
                       : table_.GetFieldDataFromDef(def, def.FieldType(), nullptr, record_.data());
      if (!hasValue) throw BadValue(fmt::format("field {}: a value is required", def.FieldName));
    }
  }

  dbf::TDbfFile& table_;
  std::vector<uint8_t> record_;
  // The line's memos by field index, stored only once the line is found sound.
  std::map<int32_t, std::string> memos_;
};

void AppendLines(dbf::TDbfFile& table, std::istream& in) {
  RecordAppender appender(table);
  // Lines past this size are let go as soon as they are parsed: a line holding a long memo
  // is then in memory once as parsed text, not twice.
  constexpr size_t kKeptLineCapacity = 1 << 20;
  std::string text;
  for (long lineNo = 1; std::getline(in, text); ++lineNo) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    try {
      json line = json::parse(text);
      if (text.capacity() > kKeptLineCapacity) std::string().swap(text);
      appender.Append(line);
    } catch (const json::exception& error) {
      throw std::runtime_error(fmt::format("line {}: not JSON: {}", lineNo, error.what()));
    } catch (const std::exception& error) {
      throw std::runtime_error(fmt::format("line {}: {}", lineNo, error.what()));
    }
  }
  if (in.bad()) throw std::runtime_error("cannot read the input");
}

void RunAppend(const std::string& path, const std::string& input, int codePage) {
  CheckCodePage(codePage);
  dbf::TDbfFile table(path);
  table.SetMode(dbf::pfReadWriteOpen);
  table.SetAutoCreate(false);
  table.SetUseFloatFields(true);
  table.SetCodePageOverride(codePage);
  table.Open();
  if (table.ForceClose()) throw platform::EDbfError(dbf::STRING_INVALID_DBF_FILE);
  if (input.empty() || input == "-") return AppendLines(table, std::cin);
  std::ifstream file(input, std::ios::binary);
  if (!file) throw std::runtime_error(fmt::format("cannot open {}", input));
  AppendLines(table, file);
}

}  // namespace

void AddAppendCommand(CLI::App& app) {
  CLI::App* append = app.add_subcommand("append", "Append records given as JSON Lines");
  auto path = std::make_shared<std::string>();
  auto input = std::make_shared<std::string>();
  append->add_option("TABLE", *path, "the .dbf file")->required();
  append->add_option("FILE", *input, "JSON Lines to read; - or nothing for standard input");
  auto codePage = std::make_shared<int>(0);
  AddCodePageOption(*append, *codePage);
  append->callback([=] { RunAppend(*path, *input, *codePage); });
}

}  // namespace cli
