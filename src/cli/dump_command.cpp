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
#include "dbf/table/dbf_constants.h"
#include "dbf/table/dbf_decode.h"
#include "dbf/table/dbf_scan.h"
#include "export/dbf_file_source.h"
#include "export/page_file.h"
#include "platform/codepage.h"

namespace cli {
namespace {

using dbf::TDbfFile;

std::string HeaderLine(const std::string& path, TDbfFile& table) {
  return DumpHeader(path, table).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

// Every format, from the export's record source in its data style: through the table component
// (the records it shows, with its filter and deleted records) or from the table file directly.
void DumpFormatted(const std::string& path, bool withDeleted, bool showDeleted,
                   const std::string& filter, const TReadOptions& readOptions,
                   const TDumpFormatOptions& formatOptions) {
  using exporter::TDbfFileSource;
  exporter::TPageFile out(STDOUT_FILENO);
  if (showDeleted || !filter.empty() || !readOptions.Index.empty()) {
    auto component = OpenTableComponent(path, withDeleted || showDeleted, filter, readOptions);
    dbf::TDbfFile& table = *component->DbfFile();
    TDbfFileSource source(table, TDbfFileSource::TTextStyle::Data);
    TDumpFormatWriter writer(source, table, out, formatOptions);
    if (formatOptions.Format == TDumpFormat::Jsonl) out.Append(HeaderLine(path, table));
    writer.WriteHead();
    for (component->First(); !component->Eof(); component->Next()) {
      source.SetRecord(component->CurrentRecord(), component->PhysicalRecNo());
      writer.WriteRecord();
    }
    writer.WriteTail();
  } else {
    auto table = OpenTableReadOnly(path, readOptions);
    TDbfFileSource source(*table, TDbfFileSource::TTextStyle::Data);
    source.SetWithDeleted(withDeleted);
    TDumpFormatWriter writer(source, *table, out, formatOptions);
    if (formatOptions.Format == TDumpFormat::Jsonl) out.Append(HeaderLine(path, *table));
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
  if (arguments.Format == "jsonl")
    options.Format = TDumpFormat::Jsonl;
  else if (arguments.Format == "csv")
    options.Format = TDumpFormat::Csv;
  else if (arguments.Format == "sql")
    options.Format = TDumpFormat::Sql;
  else
    throw UsageError(fmt::format("unknown format \"{}\": use jsonl, csv or sql", arguments.Format));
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
  DumpFormatted(path, withDeleted, showDeleted, filter, options, FormatOptionsOf(path, arguments));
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
  AddOrderOptions(*dump, *options);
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
