/*
 * Opens a table through the dataset component for the reading subcommands. OpenComponent resolves
 * the path, sets the code page and warning hooks, and runs the caller's preparation before
 * opening. OpenTableComponent then adds read-only mode, an optional index order with a key range,
 * and an optional filter. Engine errors about the index name, the range keys and the filter text
 * are rethrown as UsageError, so they are reported as command-line mistakes. The index is applied
 * only after the open, and the filter is checked for a logical result before filtering is switched
 * on.
 */
#include "cli/record_filter.h"

#include <fmt/format.h>

#include <cstring>
#include <exception>
#include <filesystem>

#include "cli/commands.h"
#include "cli/table_reader.h"
#include "dbf/base/dbf_str.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/settings.h"

namespace cli {

namespace {

// What a message quotes of the expression: its first 200 characters at most.
std::string Quoted(const std::string& utf8) {
  size_t end = 0;
  for (size_t characters = 0; end < utf8.size(); ++end) {
    // A byte starts a UTF-8 character unless its top two bits are 10, so only those bytes are
    // counted: the limit is in characters, not bytes.
    const bool starts = (static_cast<unsigned char>(utf8[end]) & 0xC0) != 0x80;
    // The loop stops on the first byte of the character past the limit, so a multi-byte character
    // is never cut. With a limit of 3, "aébc" (5 bytes) stops at index 4, giving "aéb...".
    if (starts && characters++ == dbf::kMaxQuotedLength) break;
  }
  // The ellipsis appears only when the text was actually cut short.
  return "\"" + utf8.substr(0, end) + (end < utf8.size() ? "...\"" : "\"");
}

}  // namespace

namespace {

// The key of a --from/--to value for the component's index, as SeekIndexValue converts it.
std::vector<uint8_t> RangeKey(dbf::TDbf& table, const std::string& option,
                              const std::string& utf8) {
  try {
    // The active tag decides the key form: a character tag needs the text in the table's code
    // page, and any other tag converts the UTF-8 text itself (number or date).
    const dbf::TIndexTag& tag = *table.IndexFile()->Tag();
    if (tag.IsCharacter())
      return table.IndexKeyOf(platform::FromUtf8(table.DbfFile()->UseCodePage(), utf8));
    return table.IndexKeyOf(utf8);
  } catch (const platform::EConvertError&) {
    throw UsageError(fmt::format("{} \"{}\": not a key of this index (a number, or a date as "
                                 "YYYY-MM-DD for a date index)",
                                 option, utf8));
  }
}

// Sets the order by tag name or by .ndx path, then optionally narrows it to the --from/--to key
// range.
void ApplyOrder(dbf::TDbf& table, const std::string& index, const TReadOptions& options) {
  try {
    table.SetIndexName(index);
  } catch (const platform::EDbfError& error) {
    throw UsageError(error.what());
  }
  // With neither bound given, the whole index order is kept.
  if (options.From.empty() && options.To.empty()) return;
  const std::vector<uint8_t> low =
      options.From.empty() ? std::vector<uint8_t>() : RangeKey(table, "--from", options.From);
  const std::vector<uint8_t> high =
      options.To.empty() ? std::vector<uint8_t>() : RangeKey(table, "--to", options.To);
  // A missing bound is passed as null, which leaves that end of the range open; an empty key
  // vector is passed as null the same way.
  table.RestrictToKeyRange(low.empty() ? nullptr : low.data(),
                           high.empty() ? nullptr : high.data());
}

}  // namespace

std::unique_ptr<dbf::TDbf> OpenComponent(const std::string& path, int codePage,
                                         const std::function<void(dbf::TDbf&)>& prepare) {
  CheckCodePage(codePage);
  auto table = std::make_unique<dbf::TDbf>();
  // The component resolves relative names against the program's folder; users mean theirs.
  table->SetTableName(std::filesystem::absolute(path).lexically_normal().string());
  table->SetCodePageOverride(codePage);
  table->OnTranslate = dbf::KeepTableCodePage;
  table->OnIndexWarning = PrintWarning;
  // The preparation runs before Open, so settings such as read-only mode and extra index
  // definitions take effect when the table is opened.
  prepare(*table);
  try {
    table->Open();
  } catch (const platform::EAbort&) {
    throw platform::EDbfError(dbf::STRING_INVALID_DBF_FILE);
  }
  return table;
}

std::unique_ptr<dbf::TDbf> OpenTableComponent(const std::string& path, bool showDeleted,
                                              const std::string& utf8Filter,
                                              const TReadOptions& options) {
  // An .ndx file is opened with the table as an index definition.
  const std::string index = dbf::NamesIndexFile(options.Index)
                                ? std::filesystem::absolute(options.Index).string()
                                : options.Index;
  auto table = OpenComponent(path, options.CodePage, [&](dbf::TDbf& component) {
    component.SetReadOnly(true);
    component.SetShowDeleted(showDeleted);
    component.SetSkipMemoFile(options.NoMemo);
    // The two names differ only when --index named an .ndx file and was made absolute; only then
    // is the file registered as an index definition.
    if (index != options.Index) component.IndexDefs().Add({index, "", 0, true});
  });
  // The order is applied after the open, when the index files are available.
  if (!index.empty()) ApplyOrder(*table, index, options);
  if (utf8Filter.empty()) return table;
  // The filter's parser compares field texts translated to the ANSI code page.
  const int ansi = platform::Settings().AnsiCodePage;
  table->SetFilterOptions(db::foCaseInsensitive);
  try {
    table->SetFilter(platform::FromUtf8(ansi, utf8Filter));
  } catch (const std::exception& error) {
    // Engine messages quote the expression and field names in the ANSI code page.
    throw UsageError("invalid filter " + Quoted(utf8Filter) + ": " +
                     platform::ToUtf8(ansi, error.what()));
  }
  // An expression that compiles but does not yield true or false (a number, for example) is
  // rejected before filtering is enabled.
  if (table->FilterResultKind() != dbf::rkBoolean)
    throw UsageError("invalid filter " + Quoted(utf8Filter) +
                     ": the expression is not logical (true or false)");
  // Filtering is switched on only after the expression has passed both checks.
  table->SetFiltered(true);
  return table;
}

}  // namespace cli
