#include "cli/record_filter.h"

#include <exception>

#include "cli/commands.h"
#include "platform/codepage.h"
#include "platform/settings.h"

namespace cli {

namespace {

// What a message quotes of the expression: its first 200 characters at most.
std::string Quoted(const std::string& utf8) {
  size_t end = 0;
  for (size_t characters = 0; end < utf8.size(); ++end) {
    const bool starts = (static_cast<unsigned char>(utf8[end]) & 0xC0) != 0x80;
    if (starts && characters++ == dbf::kMaxQuotedLength) break;
  }
  return "\"" + utf8.substr(0, end) + (end < utf8.size() ? "...\"" : "\"");
}

}  // namespace

RecordFilter::RecordFilter(dbf::TDbfFile& table, const std::string& utf8Expression)
    : parser_(&table) {
  parser_.SetRawStringFields(false);
  parser_.SetCaseInsensitive(true);
  parser_.SetForFilter(true);
  const int ansi = platform::Settings().AnsiCodePage;
  try {
    parser_.Compile(platform::FromUtf8(ansi, utf8Expression));
  } catch (const std::exception& error) {
    // Engine messages quote the expression and field names in the ANSI code page.
    throw UsageError("invalid filter " + Quoted(utf8Expression) + ": " +
                     platform::ToUtf8(ansi, error.what()));
  }
  if (parser_.ResultType() != dbf::rkBoolean)
    throw UsageError("invalid filter " + Quoted(utf8Expression) +
                     ": the expression is not logical (true or false)");
}

}  // namespace cli
