// tabulet-cli create TABLE --level 3|4|7|25 [--vfp [--nullable NAME]...]
//                          --field NAME:TYPE[:LENGTH[:DECIMALS]] ... [--codepage N] [--force]
// Creates an empty table (and its memo file when a field needs one) with the engine's own
// CreateTable, in the code page the process locale gives new tables or the one --codepage
// names; the header's language byte (and dBASE 7's driver name) names it at every level, so
// that other programs read the text in it. Lengths left out take
// the writer's defaults: N 18 digits without decimals, F 18 digits with 9; types with a fixed
// length (L D M B G I + @ O, and Visual FoxPro's I Y B T M G W) take theirs. Types C, V and Q
// need a length. --vfp (level 25 only) makes a Visual FoxPro table with its kinds I Y B T V Q
// W and memo block numbers of 4 bytes; --nullable names its fields that may hold null.
#include <fmt/format.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/value_text.h"
#include "dbf/base/dbf_common.h"
#include "dbf/table/dbf_constants.h"
#include "dbf/table/dbf_dbffile.h"
#include "platform/codepage.h"

namespace cli {
namespace {

constexpr int kMaxNameLength = 10;
constexpr int kMaxNameLengthDBase7 = 31;
constexpr int kDefaultNumericLength = 18;
constexpr int kDefaultFloatDecimals = 9;
constexpr int32_t kMemoBlockSize = 512;

uint8_t VersionOfLevel(int level) {
  const uint8_t version = dbf::VersionOfTableLevel(level);
  if (version == 0) throw UsageError(fmt::format("bad level {}: use 3, 4, 7 or 25", level));
  return version;
}

constexpr int kMaxVarLength = 254;

// The fixed length of a type; 0 for C, N, F, V and Q, whose length is chosen.
int FixedLength(char type, bool visualFoxPro) {
  if (visualFoxPro) {
    switch (type) {
      case 'M':
      case 'G':
      case 'W':
      case 'I':
        return 4;
      case 'B':
      case 'Y':
      case 'T':
        return 8;
      default:
        break;
    }
  }
  switch (type) {
    case 'L':
      return 1;
    case 'D':
    case '@':
    case 'O':
      return 8;
    case 'I':
    case '+':
      return 4;
    case 'M':
    case 'B':
    case 'G':
      return 10;
    default:
      return 0;
  }
}

}  // namespace

void CheckFieldDefinition(TFieldSpec& definition, bool dBase7, bool visualFoxPro) {
  auto fail = [&](const std::string& why) {
    throw UsageError(fmt::format("field {}: {}", definition.Name, why));
  };
  const std::string types = dBase7 ? "CNFLDMBGI+@O" : visualFoxPro ? "CNFLDMGIYBTVQW" : "CNFLDMBG";
  if (types.find(definition.Type) == std::string::npos)
    fail(fmt::format("type {} is not one of {} at this level", definition.Type, types));
  const int maxName = dBase7 ? kMaxNameLengthDBase7 : kMaxNameLength;
  if (static_cast<int>(definition.Name.size()) > maxName)
    fail(fmt::format("the name is longer than {} characters", maxName));
  const bool numeric =
      definition.Type == 'N' || definition.Type == 'F' || (visualFoxPro && definition.Type == 'B');
  if (visualFoxPro && (definition.Type == 'V' || definition.Type == 'Q')) {
    if (definition.Length < 1 || definition.Length > kMaxVarLength)
      fail(fmt::format("type {} needs a length from 1 to {}", definition.Type, kMaxVarLength));
  } else if (visualFoxPro && definition.Type == 'B') {
    // A double: the decimals say how many places to show.
    if (definition.Length >= 0 && definition.Length != 8) fail("type B has the fixed length 8");
    definition.Length = 8;
    if (definition.Decimals < 0) definition.Decimals = 0;
    if (definition.Decimals > 18) fail("type B shows at most 18 decimals");
  } else if (definition.Type == 'C') {
    if (definition.Length < 1 || definition.Length > dbf::kMaxCharSize)
      fail(fmt::format("type C needs a length from 1 to {}", dbf::kMaxCharSize));
  } else if (numeric) {
    if (definition.Length < 0) definition.Length = kDefaultNumericLength;
    if (definition.Decimals < 0)
      definition.Decimals = definition.Type == 'F' ? kDefaultFloatDecimals : 0;
    if (definition.Length < 1 || definition.Length > dbf::kMaxNumericSize)
      fail(fmt::format("type {} takes a length from 1 to {}", definition.Type,
                       dbf::kMaxNumericSize));
    if (definition.Decimals > 0 && definition.Decimals > definition.Length - 2)
      fail(fmt::format("{} decimals need a length of at least {}", definition.Decimals,
                       definition.Decimals + 2));
  } else {
    const int fixed = FixedLength(definition.Type, visualFoxPro);
    if (definition.Length >= 0 && definition.Length != fixed)
      fail(fmt::format("type {} has the fixed length {}", definition.Type, fixed));
    definition.Length = fixed;
  }
  if (!numeric && definition.Decimals > 0)
    fail(fmt::format("type {} has no decimals", definition.Type));
  if (!numeric) definition.Decimals = 0;
}

namespace {

struct CreateOptions {
  std::string path;
  int level = 0;
  std::vector<std::string> fields;
  std::vector<std::string> nullable;
  bool visualFoxPro = false;
  bool force = false;
  int codePage = 0;
};

// The code page the new table's text (field names included) is written in: the one asked
// for, which a language byte of the level must name, or the default's.
int32_t NewTableCodePage(uint8_t version, int codePage) {
  if (codePage != 0 && !platform::CodePageAvailable(codePage))
    throw UsageError(
        fmt::format("--codepage {}: not a code page tables can be written in", codePage));
  const dbf::TNewTableLanguage language = dbf::NewTableLanguage(version, codePage);
  if (codePage != 0 && language.CodePage != codePage)
    throw UsageError(
        fmt::format("--codepage {}: no language driver of a level {} table names this code page",
                    codePage, dbf::TableLevelOfVersion(version)));
  return language.CodePage != 0 ? language.CodePage : dbf::DbfGlobals().DefaultCreateCodePage();
}

void RunCreate(const CreateOptions& options) {
  const std::string& path = options.path;
  const uint8_t version = VersionOfLevel(options.level);
  const bool dBase7 = version == dbf::kDbfVersionDBase7;
  const bool visualFoxPro = options.visualFoxPro;
  const bool force = options.force;
  const std::vector<std::string>& fieldTexts = options.fields;
  if (visualFoxPro && version != dbf::kDbfVersionFoxPro)
    throw UsageError("--vfp makes a Visual FoxPro table: it needs --level 25");
  if (!visualFoxPro && !options.nullable.empty())
    throw UsageError("--nullable needs --vfp: only Visual FoxPro tables hold null");
  if (fieldTexts.empty()) throw UsageError("a table needs at least one --field");
  if (!force && std::filesystem::exists(path))
    throw UsageError(fmt::format("{} exists (--force replaces it)", path));
  const int32_t codePage = NewTableCodePage(version, options.codePage);

  dbf::TDbfFieldDefs defs;
  defs.SetDbfVersion(version);
  defs.SetVisualFoxPro(visualFoxPro);
  std::set<std::string> nullable;
  for (const std::string& name : options.nullable) {
    std::string stored = platform::FromUtf8(codePage, name);
    for (char& c : stored)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    nullable.insert(stored);
  }
  std::set<std::string> names;
  for (const std::string& text : fieldTexts) {
    TFieldSpec definition = ParseFieldSpec(text);
    definition.Name = platform::FromUtf8(codePage, definition.Name);
    for (char& c : definition.Name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    CheckFieldDefinition(definition, dBase7, visualFoxPro);
    if (!names.insert(definition.Name).second)
      throw UsageError(fmt::format("field {} is defined twice", definition.Name));
    dbf::TDbfFieldDef& def = defs.Add();
    def.FieldName = definition.Name;
    // Size and decimals first: they decide a numeric field's kind.
    def.SetSize(definition.Length);
    def.SetPrecision(definition.Decimals);
    def.SetNativeFieldType(definition.Type);
    def.FNullable = nullable.erase(definition.Name) > 0;
  }
  if (!nullable.empty())
    throw UsageError(fmt::format("--nullable {}: the table has no such field", *nullable.begin()));

  dbf::TDbfFile table(path);
  table.SetDbfVersion(version);
  bool needsMemo = false;
  for (int32_t i = 0; i < defs.Count(); ++i) needsMemo = needsMemo || defs.Items(i).IsBlob();
  // The memo file is made anew as well: one left by another table is not replaced unasked.
  if (!force && needsMemo && std::filesystem::exists(table.MemoFileName()))
    throw UsageError(fmt::format("{} exists (--force replaces it)", table.MemoFileName()));
  table.SetMode(dbf::pfExclusiveCreate);
  table.SetAutoCreate(true);
  table.SetDbfVersion(version);
  table.SetNewTableCodePage(options.codePage);
  table.Open();
  table.CreateTable(defs, kMemoBlockSize);
  table.Close();
}

}  // namespace

void AddCreateCommand(CLI::App& app) {
  CLI::App* create = app.add_subcommand("create", "Create an empty table");
  auto options = std::make_shared<CreateOptions>();
  create->add_option("TABLE", options->path, "the .dbf file to create")->required();
  create->add_option("--level", options->level, "3, 4, 7 or 25 (FoxPro)")->required();
  create
      ->add_option("--field", options->fields,
                   "NAME:TYPE[:LENGTH[:DECIMALS]], TYPE one of C N F L D M B G "
                   "(and I + @ O at level 7, I Y B T V Q W with --vfp); repeat for each field")
      ->required();
  create->add_flag("--vfp", options->visualFoxPro,
                   "with --level 25: a Visual FoxPro table instead of FoxPro 2");
  create->add_option("--nullable", options->nullable,
                     "with --vfp: a field that may hold null; repeat for each");
  create->add_option("--codepage", options->codePage,
                     "the Windows code page the table's text is written in (e.g. 850, 1250), "
                     "named by its language byte; default: the locale's");
  create->add_flag("--force", options->force, "replace an existing table and memo file");
  create->callback([options] { RunCreate(*options); });
}

}  // namespace cli
