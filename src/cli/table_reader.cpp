/*
 * Holds what the reading subcommands share when they use a table file directly. OpenTableReadOnly
 * configures a TDbfFile so that it never writes or creates anything, and checks the code page
 * before opening. The option helpers register --index, --from, --to and --codepage with CLI11.
 * PrintWarning reports each distinct warning text only once per run.
 */
#include "cli/table_reader.h"

#include <fmt/format.h>

#include <cstdio>
#include <set>

#include "cli/commands.h"
#include "dbf/base/dbf_str.h"
#include "dbf/table/dbf_constants.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"

namespace cli {

std::unique_ptr<dbf::TDbfFile> OpenTableReadOnly(const std::string& path,
                                                 const TReadOptions& options) {
  auto table = std::make_unique<dbf::TDbfFile>(path);
  table->SetMode(dbf::pfReadOnly);
  table->SetAutoCreate(false);
  table->SetUseFloatFields(true);
  table->SetSkipMemoFile(options.NoMemo);
  // An unavailable code page fails as a usage error before Open reads anything.
  CheckCodePage(options.CodePage);
  table->SetCodePageOverride(options.CodePage);
  table->FOnIndexWarning = PrintWarning;
  table->Open();
  // ForceClose being set after Open means the engine declined the header; this is reported as an
  // invalid DBF file rather than returning a closed table.
  if (table->ForceClose()) throw platform::EDbfError(dbf::STRING_INVALID_DBF_FILE);
  return table;
}

void PrintWarning(const std::string& text) {
  // The set lives for the whole run, so a warning repeated by several tables or opens is printed
  // only on its first occurrence.
  static std::set<std::string> printed;
  if (printed.insert(text).second) std::fprintf(stderr, "tabulet-cli: warning: %s\n", text.c_str());
}

void AddOrderOptions(CLI::App& command, TReadOptions& options) {
  CLI::Option* index = command.add_option(
      "--index", options.Index,
      "the records in the order of this tag of the production index (or of this .ndx file); "
      "descending tags as stored");
  command
      .add_option("--from", options.From,
                  "only the keys from KEY on, in the tag's order (a number for numeric tags, "
                  "YYYY-MM-DD for date tags, else text)")
      ->needs(index);
  command.add_option("--to", options.To, "only the keys up to KEY, in the tag's order")
      ->needs(index);
}

void AddCodePageOption(CLI::App& command, int& codePage) {
  command.add_option("--codepage", codePage,
                     "the Windows code page the table's text is in (e.g. 866, 1250), whatever "
                     "its language byte says; the byte is not changed");
}

void CheckCodePage(int codePage) {
  // 0 means "use the header's code page" and is never checked.
  if (codePage != 0 && !platform::CodePageAvailable(codePage))
    throw UsageError(fmt::format("--codepage {}: not a code page tables can be read in", codePage));
}

}  // namespace cli
