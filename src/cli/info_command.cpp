// tabulet-cli info TABLE: what the table's header and field descriptors say, read-only.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/table_reader.h"
#include "dbf/table/dbf_constants.h"
#include "dbf/table/dbf_describe.h"
#include "platform/codepage.h"

namespace cli {
namespace {

// UTF-8 text with its control characters (C0, DEL, C1) written as \xHH or \uHHHH, so that a
// name read from a file cannot steer the terminal.
std::string Printable(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    // At the end of the text `next` is 0, so a lone 0xC2 as the last byte matches neither escape
    // and is copied as it is.
    const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    // C0 controls and DEL become four ASCII characters each, e.g. ESC (0x1B) is written as "\x1B".
    if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\x{:02X}", byte);
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      out += fmt::format("\\u{:04X}", next);
      // The second byte of the pair has been written already, so it is skipped.
      ++i;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

std::string LanguageDriverText(dbf::TDbfFile& table) {
  // dBase 7 tables keep the language driver as a name, shown quoted and cut at its first NUL (the
  // whole field when it has none); other levels show the one-byte id in hex.
  if (table.DbfVersion() == dbf::kDbfVersionDBase7) {
    const std::string name = table.GetLanguageStr();
    return fmt::format("\"{}\"", Printable(platform::ToUtf8(table.UseCodePage(),
                                                            name.substr(0, name.find('\0')))));
  }
  return fmt::format("0x{:02X}", table.GetLanguageId());
}

std::string MemoFileText(dbf::TDbfFile& table) {
  // HasBlob is false for a table without memo fields, which is reported as "none" rather than as a
  // missing file.
  if (!table.HasBlob()) return "none";
  const std::filesystem::path memo = table.MemoFileName();
  // Only the memo file's name is shown; its presence is tested on disk, and a missing file is
  // reported here, not raised as an error.
  return fmt::format("{} ({})", Printable(memo.filename().string()),
                     std::filesystem::exists(memo) ? "present" : "missing");
}

void PrintFields(dbf::TDbfFile& table) {
  const dbf::TDbfFieldDefs& defs = table.FieldDefs();
  // Field numbers below count from 1, while offsets are the descriptors' own byte offsets.
  std::printf("fields           %d\n", defs.Count());
  std::printf("  %4s  %-12s %-4s %-12s %5s %8s %6s  %s\n", "#", "name", "type", "kind", "size",
              "decimals", "offset", "required");
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const dbf::TDbfFieldDef& def = defs.Items(i);
    const std::string name = Printable(platform::ToUtf8(table.UseCodePage(), def.FieldName));
    // Required is tested first, so a field marked both required and nullable shows "yes".
    std::printf("  %4d  %-12s %-4s %-12s %5d %8d %6d  %s\n", i + 1, name.c_str(),
                def.TypeText().c_str(), dbf::FieldKindName(def.FieldType()), def.Size(),
                def.Precision(), def.FOffset,
                def.Required    ? "yes"
                : def.FNullable ? "no, nullable"
                                : "no");
  }
}

std::string CodePageSource(const dbf::TDbfFile& table, const TReadOptions& options) {
  // A nonzero options.CodePage means --codepage was given, and the suffix says whether it
  // overrides a code page the table names.
  if (options.CodePage != 0)
    return table.FileCodePage() == 0
               ? " (--codepage; the table names none)"
               : fmt::format(" (--codepage; the table names {})", table.FileCodePage());
  // With no --codepage, the suffix is empty when the table names its own code page and says
  // "default" when it names none.
  return table.FileCodePage() == 0 ? " (default; the table names none)" : "";
}

// A table that names no code page: what ICU's detector makes of its text, never applied.
void PrintCodePageHint(dbf::TDbfFile& table) {
  const std::string sample = dbf::CodePageTextSample(table);
  // all_of holds for an empty sample too, so a table whose sample holds no text also reports that
  // no hint is needed.
  if (std::all_of(sample.begin(), sample.end(), [](char c) { return (c & 0x80) == 0; })) {
    std::printf("code page hint   none needed: the text is plain ASCII\n");
    return;
  }
  const auto guess = platform::DetectCharset(sample);
  if (!guess) {
    std::printf("code page hint   none: the text's code page could not be guessed\n");
    return;
  }
  // --codepage is suggested only when the guess maps to a code page other than 0 and 65001
  // (UTF-8).
  std::printf("code page hint   %s (confidence %d)%s\n", guess->Name.c_str(), guess->Confidence,
              guess->CodePage != 0 && guess->CodePage != 65001
                  ? fmt::format(": try --codepage {}", guess->CodePage).c_str()
                  : "");
}

void RunInfo(const std::string& path, const TReadOptions& options) {
  // The options are passed on so that --no-memo and --codepage change how the table is opened.
  auto table = OpenTableReadOnly(path, options);
  const int32_t codePage = table->UseCodePage();
  std::printf("file             %s\n", Printable(path).c_str());
  std::printf("level            %s (table level %d)\n", dbf::TableLevelName(*table),
              dbf::TableLevelOfVersion(table->DbfVersion()));
  std::printf("version byte     0x%02X\n", dbf::StoredVersionByte(*table));
  std::printf("language driver  %s\n", LanguageDriverText(*table).c_str());
  std::printf("code page        %d%s\n", codePage, CodePageSource(*table, options).c_str());
  // The hint depends on the file's own code page, so it is printed even when --codepage was given.
  if (table->FileCodePage() == 0) PrintCodePageHint(*table);
  std::printf("records          %d\n", table->GetRecordCount());
  std::printf("header length    %d\n", table->GetHeaderSize());
  std::printf("record length    %d\n", table->GetRecordSize());
  std::printf("memo file        %s\n", MemoFileText(*table).c_str());
  PrintFields(*table);
}

}  // namespace

void AddInfoCommand(CLI::App& app) {
  CLI::App* info = app.add_subcommand("info", "Show a table's level, code page, sizes and fields");
  auto path = std::make_shared<std::string>();
  auto options = std::make_shared<TReadOptions>();
  info->add_option("TABLE", *path, "the .dbf file")->required();
  info->add_flag("--no-memo", options->NoMemo, "open the table without its memo file");
  AddCodePageOption(*info, options->CodePage);
  // path and options live in shared_ptrs captured by the callback, so the values CLI11 parses into
  // are still there when the command runs.
  info->callback([path, options] { RunInfo(*path, *options); });
}

}  // namespace cli
