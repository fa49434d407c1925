// tabulet-cli dump TABLE [--deleted] [--filter EXPR]: the table as JSON Lines, read-only.
// First a header object, then one object per record with its values in field order: text
// trimmed of trailing blanks and converted to UTF-8, numbers as numbers, dates "YYYY-MM-DD",
// date-times "YYYY-MM-DDThh:mm:ss", logicals true/false, no value as null; memo fields of type
// M as text converted to UTF-8, of types B and G as base64, an empty memo as null; a record
// whose memos were cut at the end of a damaged memo file names those fields in "damaged". With a
// filter, only the records for which the table expression is true. Other tools (and
// `append`) read this output: keep it stable.
#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/dump_header.h"
#include "cli/record_filter.h"
#include "cli/table_reader.h"
#include "cli/value_text.h"
#include "dbf/dbf_decode.h"
#include "dbf/dbf_layout.h"
#include "dbf/dbf_scan.h"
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
  char digits[400];  // the longest double in fixed notation has 309 digits
  std::to_chars_result result;
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(value)) {
      out += "null";
      return;
    }
    result = std::trunc(value) == value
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

void RunDump(const std::string& path, bool withDeleted, const std::string& filterText) {
  auto table = OpenTableReadOnly(path);
  std::unique_ptr<RecordFilter> filter;
  if (!filterText.empty()) filter = std::make_unique<RecordFilter>(*table, filterText);
  std::string out = HeaderLine(path, *table);
  RecordWriter writer(*table);
  dbf::TRecordScanner scanner(*table);
  int32_t recNo = 0;
  const uint8_t* record = nullptr;
  while (scanner.Next(recNo, record)) {
    // A record area another process is still writing, or one a dead writer abandoned.
    if (!dbf::IsRecordFlag(record[0])) continue;
    if (record[0] == dbf::kRecordDeleted && !withDeleted) continue;
    if (filter && !filter->Accepts(record, recNo)) continue;
    writer.Append(out, recNo, record);
    if (out.size() >= kFlushSize) Flush(out);
  }
  Flush(out);
  if (std::fflush(stdout) != 0) OutputFailed();
}

}  // namespace

void AddDumpCommand(CLI::App& app) {
  CLI::App* dump = app.add_subcommand("dump", "Write a table's records as JSON Lines");
  auto path = std::make_shared<std::string>();
  auto withDeleted = std::make_shared<bool>(false);
  auto filter = std::make_shared<std::string>();
  dump->add_option("TABLE", *path, "the .dbf file")->required();
  dump->add_flag("--deleted", *withDeleted, "also write records marked as deleted");
  dump->add_option("--filter", *filter,
                   "only the records for which this table expression is true, e.g. "
                   "\"CITY = 'Berlin' AND AMOUNT > 100\"");
  dump->callback([path, withDeleted, filter] { RunDump(*path, *withDeleted, *filter); });
}

}  // namespace cli
