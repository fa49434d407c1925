// What the reading subcommands share: opening a table file read-only (nothing is written or
// created, the header is corrected in memory only) and its --codepage option. The names of
// levels and field kinds are dbf_describe.h's.
#pragma once

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "dbf/table/dbf_dbffile.h"
#include "dbf/table/dbf_describe.h"

namespace cli {

// How the reading subcommands open a table.
struct TReadOptions {
  // Open without the memo file (--no-memo): memo fields read as empty.
  bool NoMemo = false;
  // --codepage: the code page the table's text is in, whatever its header says (0: the
  // header's).
  int CodePage = 0;
  // --index: the records in the order of this tag (or .ndx file); --from/--to: only the keys
  // from / up to these values (either may be left out). Read through the table component.
  std::string Index;
  std::string From;
  std::string To;
};

// Adds --index, --from and --to to a subcommand.
void AddOrderOptions(CLI::App& command, TReadOptions& options);

// Adds --codepage to a subcommand, storing into `codePage`.
void AddCodePageOption(CLI::App& command, int& codePage);
// Throws UsageError when `codePage` (not 0) is no code page text can be converted from.
void CheckCodePage(int codePage);

// Writes a warning about a file to standard error, each text once per run.
void PrintWarning(const std::string& text);

// Opens `path` as a table in pfReadOnly with float fields on; index warnings are printed. Throws the engine's errors; a
// table the engine declines (header or record length 0) is reported as invalid.
std::unique_ptr<dbf::TDbfFile> OpenTableReadOnly(const std::string& path,
                                                 const TReadOptions& options = {});

}  // namespace cli
