// tabulet-cli dump TABLE [--format jsonl|csv|sql] [--deleted] [--show-deleted] [--filter EXPR]:
// the table as JSON Lines (the default), CSV or a PostgreSQL script (see dump_formats.h),
// read-only.
// JSON Lines: first a header object, then one object per record with its values in field order:
// text trimmed of trailing blanks and converted to UTF-8, numbers as numbers, dates "YYYY-MM-DD",
// date-times "YYYY-MM-DDThh:mm:ss", logicals true/false, no value as null; memo fields of type
// M as text converted to UTF-8, of types B, G, W and Q as base64, an empty memo as null; a record
// whose memos were cut at the end of a damaged memo file names those fields in "damaged". With a
// filter, only the records for which the table expression is true. --filter and --show-deleted
// read through the table component (the records the window shows); --deleted and the plain
// dump read the table file directly. Other tools (and `append`) read this output: keep it
// stable.
#include <fmt/format.h>

#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/dump_formats.h"
#include "cli/dump_header.h"
#include "cli/record_filter.h"
#include "cli/table_reader.h"
#include "cli/value_text.h"
#include "dbf/dbf_decode.h"
#include "dbf/dbf_layout.h"
#include "dbf/dbf_scan.h"
#include "export/dbf_file_source.h"
#include "export/page_file.h"
#include "platform/codepage.h"

namespace cli {
namespace {

using dbf::TDbfFieldDef;
using dbf::TDbfFile;

// Output is written in pieces of about this size.
constexpr size_t kFlushSize = 1 << 16;
// Day number of 31 December 9999, the last date a text date can show.
constexpr double kLastDay = 3652059;

[[noreturn]] void OutputFailed() {
  throw std::runtime_error(fmt::format("cannot write the output: {}", std::strerror(errno)));
}

void Flush(std::string& out) {
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) OutputFailed();
  out.clear();
}

void AppendEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(escape, sizeof escape);
    }
  }
}

// A long text (a memo) is written out piece by piece as it is escaped, so that the output
// never holds more than about kFlushSize bytes besides the text itself.
void AppendJsonText(std::string& out, std::string_view text) {
  size_t plain = 0;  // start of the run of characters that need no escape
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool escaped = c < 0x20 || c == '"' || c == '\\';
    if (!escaped && i - plain < kFlushSize) continue;
    out.append(text.data() + plain, i - plain);
    plain = i;
    if (escaped) {
      AppendEscape(out, c);
      plain = i + 1;
    }
    if (out.size() >= kFlushSize) Flush(out);
  }
  out.append(text.data() + plain, text.size() - plain);
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  AppendJsonText(out, text);
  out += '"';
}

// Whole numbers as integers (never 1e+05), other values in the shortest form that reads back
// as the same double; no value for what JSON cannot write.
template <typename T>
void AppendNumber(std::string& out, T value) {
  char digits[64];
  std::to_chars_result result;
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(value)) {
      out += "null";
      return;
    }
    // Whole numbers as integers below 1e21 (as JavaScript writes them); beyond that the
    // exponent form, which reads back the same.
    result = std::trunc(value) == value && std::fabs(value) < 1e21
                 ? std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed)
                 : std::to_chars(digits, digits + sizeof digits, value);
  } else {
    result = std::to_chars(digits, digits + sizeof digits, value);
  }
  out.append(digits, result.ptr);
}

void AppendDate(std::string& out, int32_t dayNumber) {
  int year, month, day;
  platform::DecodeDate(dbf::DayNumberToDateTime(dayNumber), year, month, day);
  fmt::format_to(std::back_inserter(out), "\"{:04}-{:02}-{:02}\"", year, month, day);
}

// Timestamp milliseconds to the nearest second below; null outside years 1 to 9999.
void AppendDateTime(std::string& out, double timeStamp) {
  const double rounded = std::round(timeStamp);
  const double dayNumber = std::floor(rounded / dbf::kMSecsPerDay);
  if (!std::isfinite(rounded) || dayNumber < 1 || dayNumber > kLastDay) {
    out += "null";
    return;
  }
  const int64_t milliseconds = static_cast<int64_t>(rounded - dayNumber * dbf::kMSecsPerDay);
  int year, month, day;
  platform::DecodeDate(dbf::DayNumberToDateTime(static_cast<int32_t>(dayNumber)), year, month, day);
  const int64_t seconds = milliseconds / 1000;
  fmt::format_to(std::back_inserter(out), "\"{:04}-{:02}-{:02}T{:02}:{:02}:{:02}\"", year, month,
                 day, seconds / 3600, seconds / 60 % 60, seconds % 60);
}

class RecordWriter {
 public:
  explicit RecordWriter(TDbfFile& table) : table_(table), codePage_(table.UseCodePage()) {
    int32_t longest = 0;
    for (int32_t i = 0; i < table.FieldDefs().Count(); ++i)
      longest = std::max(longest, table.FieldDefs().Items(i).Size());
    text_.resize(static_cast<size_t>(longest) + 1);
  }

  void Append(std::string& out, int32_t recNo, const uint8_t* record) {
    fmt::format_to(std::back_inserter(out), "{{\"recno\":{},\"deleted\":{},\"values\":[", recNo,
                   record[0] == dbf::kRecordDeleted ? "true" : "false");
    const dbf::TDbfFieldDefs& defs = table_.FieldDefs();
    cutMemos_.clear();
    for (int32_t i = 0; i < defs.Count(); ++i) {
      if (i > 0) out += ',';
      AppendValue(out, defs.Items(i), record);
    }
    out += ']';
    if (!cutMemos_.empty()) {
      // Memos cut at the end of a damaged memo file, by field name.
      out += ",\"damaged\":[";
      for (size_t i = 0; i < cutMemos_.size(); ++i) {
        if (i > 0) out += ',';
        AppendJsonString(out, platform::ToUtf8(codePage_, defs.Items(cutMemos_[i]).FieldName));
      }
      out += ']';
    }
    out += "}\n";
  }

 private:
  template <typename T>
  bool Decode(const TDbfFieldDef& def, dbf::TFieldType kind, T& value, const uint8_t* record) {
    return table_.GetFieldDataFromDef(def, kind, &value, record);
  }

  void AppendValue(std::string& out, const TDbfFieldDef& def, const uint8_t* record) {
    using namespace dbf;
    int16_t small = 0;
    int32_t integer = 0;
    int64_t large = 0;
    double real = 0;
    switch (def.FieldType()) {
      case ftString:
        if (!table_.GetFieldDataFromDef(def, ftString, text_.data(), record)) break;
        utf8_.clear();
        platform::AppendUtf8(codePage_, std::string_view(text_.data()), utf8_);
        return AppendJsonString(out, utf8_);
      case ftSmallint:
        if (Decode(def, ftSmallint, small, record)) return AppendNumber(out, small);
        break;
      case ftInteger:
      case ftAutoInc:
        if (Decode(def, ftInteger, integer, record)) return AppendNumber(out, integer);
        break;
      case ftLargeint:
        if (Decode(def, ftLargeint, large, record)) return AppendNumber(out, large);
        break;
      case ftFloat:
      case ftCurrency:
        if (Decode(def, ftFloat, real, record)) return AppendNumber(out, real);
        break;
      case ftBoolean:
        if (Decode(def, ftBoolean, small, record)) {
          out += small ? "true" : "false";
          return;
        }
        break;
      case ftDate:
        if (Decode(def, ftDate, integer, record)) return AppendDate(out, integer);
        break;
      case ftDateTime:
        if (Decode(def, ftDateTime, real, record)) return AppendDateTime(out, real);
        break;
      case ftMemo:
      case ftBlob:
      case ftDBaseOle:
        if (table_.ReadMemo(def, record, memo_)) {
          if (table_.LastMemoCut()) cutMemos_.push_back(def.Index());
          if (def.FieldType() != ftMemo) return AppendJsonString(out, Base64Encode(memo_));
          out += '"';
          platform::ToUtf8InPieces(codePage_, memo_, kFlushSize,
                                   [&out](std::string_view utf8) { AppendJsonText(out, utf8); });
          out += '"';
          return;
        }
        break;
      default:
        break;
    }
    out += "null";
  }

  TDbfFile& table_;
  int32_t codePage_;
  std::vector<char> text_;
  std::string utf8_;
  std::string memo_;
  std::vector<int32_t> cutMemos_;
};

std::string HeaderLine(const std::string& path, TDbfFile& table) {
  return DumpHeader(path, table).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

// Through the table component: the records it shows, with its filter and deleted records.
void DumpThroughComponent(const std::string& path, bool showDeleted, const std::string& filter,
                          const TReadOptions& options) {
  auto component = OpenTableComponent(path, showDeleted, filter, options);
  dbf::TDbfFile& table = *component->DbfFile();
  std::string out = HeaderLine(path, table);
  RecordWriter writer(table);
  for (component->First(); !component->Eof(); component->Next()) {
    writer.Append(out, component->PhysicalRecNo(), component->CurrentRecord());
    if (out.size() >= kFlushSize) Flush(out);
  }
  Flush(out);
}

void DumpFile(const std::string& path, bool withDeleted, const TReadOptions& options) {
  auto table = OpenTableReadOnly(path, options);
  std::string out = HeaderLine(path, *table);
  RecordWriter writer(*table);
  dbf::TRecordScanner scanner(*table);
  int32_t recNo = 0;
  const uint8_t* record = nullptr;
  while (scanner.Next(recNo, record)) {
    // A record area another process is still writing, or one a dead writer abandoned.
    if (!dbf::IsRecordFlag(record[0])) continue;
    if (record[0] == dbf::kRecordDeleted && !withDeleted) continue;
    writer.Append(out, recNo, record);
    if (out.size() >= kFlushSize) Flush(out);
  }
  Flush(out);
}

// CSV or SQL, from the export's record source in its data style.
void DumpFormatted(const std::string& path, bool withDeleted, bool showDeleted,
                   const std::string& filter, const TReadOptions& readOptions,
                   const TDumpFormatOptions& formatOptions) {
  using exporter::TDbfFileSource;
  exporter::TPageFile out(STDOUT_FILENO, "standard output");
  if (showDeleted || !filter.empty()) {
    auto component = OpenTableComponent(path, withDeleted || showDeleted, filter, readOptions);
    dbf::TDbfFile& table = *component->DbfFile();
    TDbfFileSource source(table, TDbfFileSource::TTextStyle::Data);
    TDumpFormatWriter writer(source, table, out, formatOptions);
    writer.WriteHead();
    for (component->First(); !component->Eof(); component->Next()) {
      source.SetRecord(component->CurrentRecord());
      writer.WriteRecord();
    }
    writer.WriteTail();
  } else {
    auto table = OpenTableReadOnly(path, readOptions);
    TDbfFileSource source(*table, TDbfFileSource::TTextStyle::Data);
    source.SetWithDeleted(withDeleted);
    TDumpFormatWriter writer(source, *table, out, formatOptions);
    writer.WriteHead();
    for (source.GoFirst(); !source.IsAtEnd(); source.GoNext()) writer.WriteRecord();
    writer.WriteTail();
  }
  out.Close();
}

// The table's name in the script when none is given: the file's name without its extension,
// in lower case, as PostgreSQL folds names written without quotes.
std::string DefaultTableName(const std::string& path) {
  std::string name = std::filesystem::path(path).stem().string();
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

struct TDumpArguments {
  std::string Format = "jsonl";
  std::string Delimiter;
  std::string Table;
  bool Drop = false;
};

TDumpFormatOptions FormatOptionsOf(const std::string& path, const TDumpArguments& arguments) {
  TDumpFormatOptions options;
  options.Format = arguments.Format == "csv" ? TDumpFormat::Csv : TDumpFormat::Sql;
  if (!arguments.Delimiter.empty()) {
    if (options.Format != TDumpFormat::Csv) throw UsageError("--delimiter needs --format csv");
    const char delimiter = arguments.Delimiter[0];
    if (arguments.Delimiter.size() != 1 || delimiter == '"' || delimiter == '\r' ||
        delimiter == '\n')
      throw UsageError(
          fmt::format("bad delimiter \"{}\": use one character other than a quote or a line break",
                      arguments.Delimiter));
    options.Delimiter = delimiter;
  }
  if ((!arguments.Table.empty() || arguments.Drop) && options.Format != TDumpFormat::Sql)
    throw UsageError("--table and --drop need --format sql");
  options.Table = arguments.Table.empty() ? DefaultTableName(path) : arguments.Table;
  options.Drop = arguments.Drop;
  return options;
}

void RunDump(const std::string& path, bool withDeleted, bool showDeleted, const std::string& filter,
             const TReadOptions& options, const TDumpArguments& arguments) {
  if (arguments.Format != "jsonl") {
    if (arguments.Format != "csv" && arguments.Format != "sql")
      throw UsageError(
          fmt::format("unknown format \"{}\": use jsonl, csv or sql", arguments.Format));
    return DumpFormatted(path, withDeleted, showDeleted, filter, options,
                         FormatOptionsOf(path, arguments));
  }
  if (!arguments.Delimiter.empty()) throw UsageError("--delimiter needs --format csv");
  if (!arguments.Table.empty() || arguments.Drop)
    throw UsageError("--table and --drop need --format sql");
  if (showDeleted || !filter.empty())
    DumpThroughComponent(path, withDeleted || showDeleted, filter, options);
  else
    DumpFile(path, withDeleted, options);
  if (std::fflush(stdout) != 0) OutputFailed();
}

}  // namespace

void AddDumpCommand(CLI::App& app) {
  CLI::App* dump =
      app.add_subcommand("dump", "Write a table's records as JSON Lines, CSV or PostgreSQL SQL");
  auto path = std::make_shared<std::string>();
  auto withDeleted = std::make_shared<bool>(false);
  auto showDeleted = std::make_shared<bool>(false);
  auto filter = std::make_shared<std::string>();
  auto options = std::make_shared<TReadOptions>();
  auto arguments = std::make_shared<TDumpArguments>();
  dump->add_option("TABLE", *path, "the .dbf file")->required();
  dump->add_option("--format", arguments->Format,
                   "jsonl (default), csv (RFC 4180) or sql (a PostgreSQL script)");
  dump->add_option("--delimiter", arguments->Delimiter, "the CSV field delimiter (default ,)");
  dump->add_option("--table", arguments->Table,
                   "the table's name in the SQL script (default: the file's name)");
  dump->add_flag("--drop", arguments->Drop, "start the SQL script with DROP TABLE IF EXISTS");
  dump->add_flag("--no-memo", options->NoMemo,
                 "read the table without its memo file: memo fields are null");
  AddCodePageOption(*dump, options->CodePage);
  dump->add_flag("--deleted", *withDeleted, "also write records marked as deleted");
  dump->add_flag("--show-deleted", *showDeleted,
                 "also write records marked as deleted, read through the table component");
  dump->add_option("--filter", *filter,
                   "only the records for which this table expression is true, e.g. "
                   "\"CITY = 'Berlin' AND AMOUNT > 100\"");
  dump->callback([path, withDeleted, showDeleted, filter, options, arguments] {
    RunDump(*path, *withDeleted, *showDeleted, *filter, *options, *arguments);
  });
}

}  // namespace cli
