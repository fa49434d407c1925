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
// With --format csv the input is CSV (csv_reader.h): the header line's names choose the fields
// (any case), or with --no-header the columns are the fields in order; cells are read as
// numbers (a decimal point, or comma with --decimal-comma), logicals (T F Y N 1 0 true false),
// dates (--date-format), date-times "YYYY-MM-DD hh:mm:ss", text, or base64 for binary memos, as
// dump --format csv writes them; an empty cell is no value. Errors name the line and column.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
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
#include "cli/csv_reader.h"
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
#include "platform/format.h"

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
    return Finish();
  }

  // Appends a record of the given field values (by field index), the others at their defaults.
  // `columns` holds the input column of each value, for messages.
  void AppendFields(const std::vector<std::pair<int32_t, json>>& values,
                    const std::vector<size_t>& columns) {
    table_.InitRecord(record_.data());
    memos_.clear();
    for (size_t i = 0; i < values.size(); ++i) {
      try {
        SetFieldValue(values[i].first, values[i].second);
      } catch (const BadValue& error) {
        const std::string& name = table_.FieldDefs().Items(values[i].first).FieldName;
        throw BadValue(fmt::format("column {} ({}): {}", columns[i] + 1,
                                   platform::ToUtf8(table_.UseCodePage(), name), error.what()));
      }
    }
    Finish();
  }

 private:
  bool Finish() {
    CheckRequired();
    // Only a line found sound in every field writes anything.
    StoreMemos();
    table_.Insert(record_.data());
    return true;
  }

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
    try {
      SetFieldValue(index, value);
    } catch (const BadValue& error) {
      throw BadValue(
          fmt::format("field {}: {}", table_.FieldDefs().Items(index).FieldName, error.what()));
    }
  }

  // Throws BadValue saying what the field expects.
  void SetFieldValue(int32_t index, const json& value) {
    const TFieldValue parsed = ParseFieldValue(table_, table_.FieldDefs().Items(index), value);
    memos_.erase(index);
    if (parsed.Form == TFieldValue::Memo)
      memos_[index] = parsed.Bytes;  // kept until the whole line has been checked
    else
      EncodeFieldValue(table_, index, parsed, record_.data());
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

struct TAppendOptions {
  std::string Path;
  std::string Input;
  int CodePage = 0;
  std::string Format = "jsonl";
  std::string Delimiter = ",";
  bool Header = false;
  bool NoHeader = false;
  bool IgnoreUnknown = false;
  bool DecimalComma = false;
  std::string DateFormat = "YYYY-MM-DD";
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A CSV date in the chosen form as YYYY-MM-DD; BadValue when it is not one.
std::string IsoDate(const std::string& text, const std::string& form) {
  std::string_view year, month, day;
  const std::string_view view(text);
  if (form == "YYYY-MM-DD" && view.size() == 10 && view[4] == '-' && view[7] == '-') {
    year = view.substr(0, 4), month = view.substr(5, 2), day = view.substr(8, 2);
  } else if (form == "DD.MM.YYYY" && view.size() == 10 && view[2] == '.' && view[5] == '.') {
    day = view.substr(0, 2), month = view.substr(3, 2), year = view.substr(6, 4);
  } else if (form == "MM/DD/YYYY" && view.size() == 10 && view[2] == '/' && view[5] == '/') {
    month = view.substr(0, 2), day = view.substr(3, 2), year = view.substr(6, 4);
  }
  if (!AllDigits(year) || !AllDigits(month) || !AllDigits(day))
    throw BadValue(fmt::format("\"{}\" is not a date of the form {}", text, form));
  return fmt::format("{}-{}-{}", year, month, day);
}

// The JSON value append reads for a CSV field's text: empty is null; numbers, logicals and
// dates are read in the forms the options name; texts and memos (binary ones in base64) stay
// text.
json CsvValue(const dbf::TDbfFieldDef& def, const std::string& text,
              const TAppendOptions& options) {
  if (text.empty()) return nullptr;
  switch (def.FieldType()) {
    case dbf::ftSmallint:
    case dbf::ftInteger:
    case dbf::ftLargeint:
    case dbf::ftAutoInc:
    case dbf::ftFloat:
    case dbf::ftCurrency: {
      std::string number = text;
      if (options.DecimalComma) {
        if (number.find('.') != std::string::npos)
          throw BadValue(fmt::format("\"{}\" is not a number with a decimal comma", text));
        std::replace(number.begin(), number.end(), ',', '.');
      }
      const size_t start = number[0] == '-' || number[0] == '+' ? 1 : 0;
      int64_t whole = 0;
      const auto [end, error] =
          std::from_chars(number.data() + start, number.data() + number.size(), whole);
      if (error == std::errc() && end == number.data() + number.size() && start < number.size())
        return number[0] == '-' ? -whole : whole;
      double real = 0;
      if (!platform::TryStrToFloat(number, real, '.') || !std::isfinite(real))
        throw BadValue(fmt::format("\"{}\" is not a number", text));
      return real;
    }
    case dbf::ftBoolean: {
      for (const char* yes : {"t", "y", "1", "true", "yes"})
        if (SameIgnoringCase(text, yes)) return true;
      for (const char* no : {"f", "n", "0", "false", "no"})
        if (SameIgnoringCase(text, no)) return false;
      throw BadValue(fmt::format("\"{}\" is not a logical (T, F, Y, N, 1, 0, true, false)", text));
    }
    case dbf::ftDate:
      return IsoDate(text, options.DateFormat);
    case dbf::ftDateTime: {
      // dump writes "YYYY-MM-DD hh:mm:ss"; the date part may take the chosen form.
      const size_t blank = text.find_first_of(" T");
      const std::string date = IsoDate(text.substr(0, blank), options.DateFormat);
      return blank == std::string::npos ? date : date + "T" + text.substr(blank + 1);
    }
    default:
      return text;
  }
}

void AppendCsv(dbf::TDbfFile& table, std::istream& in, const TAppendOptions& options) {
  if (options.Delimiter.size() != 1 || options.Delimiter[0] == '"' ||
      options.Delimiter[0] == '\r' || options.Delimiter[0] == '\n')
    throw UsageError("--delimiter takes one character other than a quote or a line break");
  if (options.DateFormat != "YYYY-MM-DD" && options.DateFormat != "DD.MM.YYYY" &&
      options.DateFormat != "MM/DD/YYYY")
    throw UsageError("--date-format takes YYYY-MM-DD, DD.MM.YYYY or MM/DD/YYYY");
  TCsvReader reader(in, options.Delimiter[0]);
  const dbf::TDbfFieldDefs& defs = table.FieldDefs();
  // The field of every column; -1 for a column that is ignored.
  std::vector<int32_t> columns;
  std::vector<std::string> cells;
  if (!options.NoHeader) {
    if (!reader.Next(cells)) return;
    for (size_t i = 0; i < cells.size(); ++i) {
      const std::string stored = platform::FromUtf8(table.UseCodePage(), cells[i]);
      const TDbfFieldDef* def = table.GetFieldInfo(stored);
      if (!def && !options.IgnoreUnknown)
        throw std::runtime_error(fmt::format(
            "line {}, column {}: the table has no field \"{}\" (--ignore-unknown skips such "
            "columns)",
            reader.RecordLine(), i + 1, cells[i]));
      columns.push_back(def ? def->Index() : -1);
    }
  } else {
    for (int32_t i = 0; i < defs.Count(); ++i) columns.push_back(i);
  }
  // Every line is checked and converted whole before its record is written.
  RecordAppender appender(table);
  std::vector<std::pair<int32_t, json>> values;
  std::vector<size_t> valueColumns;
  while (reader.Next(cells)) {
    const long line = reader.RecordLine();
    if (cells.size() != columns.size())
      throw std::runtime_error(fmt::format("line {}: {} fields where the {} has {}", line,
                                           cells.size(), options.NoHeader ? "table" : "header",
                                           columns.size()));
    values.clear();
    valueColumns.clear();
    for (size_t i = 0; i < cells.size(); ++i) {
      if (columns[i] < 0) continue;
      valueColumns.push_back(i);
      const TDbfFieldDef& def = defs.Items(columns[i]);
      try {
        values.emplace_back(columns[i], CsvValue(def, cells[i], options));
      } catch (const BadValue& error) {
        throw std::runtime_error(fmt::format("line {}, column {} ({}): {}", line, i + 1,
                                             platform::ToUtf8(table.UseCodePage(), def.FieldName),
                                             error.what()));
      }
    }
    try {
      appender.AppendFields(values, valueColumns);
    } catch (const BadValue& error) {
      throw std::runtime_error(fmt::format("line {}, {}", line, error.what()));
    } catch (const std::exception& error) {
      throw std::runtime_error(fmt::format("line {}: {}", line, error.what()));
    }
  }
}

void RunAppend(const TAppendOptions& options) {
  const std::string& path = options.Path;
  const std::string& input = options.Input;
  const int codePage = options.CodePage;
  if (options.Format != "jsonl" && options.Format != "csv")
    throw UsageError("--format takes jsonl or csv");
  if (options.Header && options.NoHeader)
    throw UsageError("--header and --no-header exclude each other");
  CheckCodePage(codePage);
  dbf::TDbfFile table(path);
  table.SetMode(dbf::pfReadWriteOpen);
  table.SetAutoCreate(false);
  table.SetUseFloatFields(true);
  table.SetCodePageOverride(codePage);
  table.Open();
  if (table.ForceClose()) throw platform::EDbfError(dbf::STRING_INVALID_DBF_FILE);
  std::ifstream file;
  if (!input.empty() && input != "-") {
    file.open(input, std::ios::binary);
    if (!file) throw std::runtime_error(fmt::format("cannot open {}", input));
  }
  std::istream& in = file.is_open() ? static_cast<std::istream&>(file) : std::cin;
  if (options.Format == "csv") return AppendCsv(table, in, options);
  AppendLines(table, in);
}

}  // namespace

void AddAppendCommand(CLI::App& app) {
  CLI::App* append = app.add_subcommand("append", "Append records given as JSON Lines or CSV");
  auto options = std::make_shared<TAppendOptions>();
  append->add_option("TABLE", options->Path, "the .dbf file")->required();
  append->add_option("FILE", options->Input,
                     "JSON Lines or CSV to read; - or nothing for standard input");
  AddCodePageOption(*append, options->CodePage);
  append->add_option("--format", options->Format, "jsonl (the default) or csv");
  append->add_option("--delimiter", options->Delimiter, "csv: the field delimiter (default ,)");
  append->add_flag("--header", options->Header,
                   "csv: the first line names the fields of the columns (the default)");
  append->add_flag("--no-header", options->NoHeader,
                   "csv: no header line; the columns are the fields in table order");
  append->add_flag("--ignore-unknown", options->IgnoreUnknown,
                   "csv: skip columns the table has no field for");
  append->add_flag("--decimal-comma", options->DecimalComma,
                   "csv: numbers are written with a decimal comma");
  append->add_option("--date-format", options->DateFormat,
                     "csv: YYYY-MM-DD (the default), DD.MM.YYYY or MM/DD/YYYY");
  append->callback([options] { RunAppend(*options); });
}

}  // namespace cli
