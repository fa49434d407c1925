// tabulet-cli pack, zap, alter, check and repair: the commands that rewrite or inspect a whole
// table. alter changes fields (--add, --drop, --rename, --resize, --retype, checked as create
// checks definitions) and converts every record (dbf_alter.h).
// pack and zap need the table to themselves (exclusive access) and replace its files only once
// the new ones are written whole (see dbf_pack.h and dbf_rewrite.h); check only reads and exits
// 1 when it finds something; repair mends what check finds that needs no guessing, after
// writing a backup of every file it changes.
#include <fmt/format.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/table_reader.h"
#include "cli/value_text.h"
#include "dbf/component/dbf_alter.h"
#include "dbf/component/dbf_pack.h"
#include "dbf/component/dbf_tablecheck.h"
#include "dbf/table/dbf_constants.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"

namespace cli {
namespace {

// One options record is shared by pack, zap, check and repair; only zap reads Yes, and CodePage
// stays 0 unless --codepage is given.
struct TMaintOptions {
  std::string Table;
  std::vector<std::string> IndexFiles;
  bool Yes = false;
  int CodePage = 0;
};

void RunPack(const TMaintOptions& options, bool zap) {
  // zap is refused before any file is opened, unless --yes is given.
  if (zap && !options.Yes)
    throw UsageError("zap removes every record of the table: give --yes to go ahead");
  // The code page is checked before PackTable touches any file.
  CheckCodePage(options.CodePage);
  dbf::TPackOptions pack;
  pack.Zap = zap;
  pack.IndexFiles = options.IndexFiles;
  pack.CodePage = options.CodePage;
  pack.OnWarning = PrintWarning;
  const dbf::TPackResult result = dbf::PackTable(options.Table, pack);
  // The bytes freed are the difference of the sizes before and after, cast for %lld.
  std::printf("%d records kept, %d removed, %lld bytes freed\n", result.Kept, result.Removed,
              static_cast<long long>(result.BytesBefore - result.BytesAfter));
}

void PrintFindings(const std::vector<dbf::TCheckFinding>& findings) {
  // Findings that repair can mend are marked, so that check points at repair.
  for (const dbf::TCheckFinding& finding : findings)
    std::printf("%s: %s%s\n", finding.Where.c_str(), finding.What.c_str(),
                finding.Mendable ? " (repair mends this)" : "");
}

dbf::TCheckOptions CheckOptionsOf(const TMaintOptions& options) {
  CheckCodePage(options.CodePage);
  dbf::TCheckOptions check;
  check.IndexFiles = options.IndexFiles;
  check.CodePage = options.CodePage;
  return check;
}

// Findings are printed on standard output; the exception then makes main exit 1, e.g. with "3
// findings in \"t.dbf\"".
void RunCheck(const TMaintOptions& options) {
  const std::vector<dbf::TCheckFinding> findings =
      dbf::CheckTable(options.Table, CheckOptionsOf(options));
  if (findings.empty()) {
    std::printf("ok\n");
    return;
  }
  PrintFindings(findings);
  throw platform::Exception(fmt::format("{} finding{} in \"{}\"", findings.size(),
                                        findings.size() == 1 ? "" : "s", options.Table));
}

void RunRepair(const TMaintOptions& options) {
  // Backups are listed before what was mended, so the copies' names appear even when damage is
  // left.
  const dbf::TRepairResult result = dbf::RepairTable(options.Table, CheckOptionsOf(options));
  for (const std::string& backup : result.Backups) std::printf("backup: %s\n", backup.c_str());
  for (const std::string& done : result.Done) std::printf("mended: %s\n", done.c_str());
  // No findings left means success; "ok: nothing to mend" is printed only when nothing was mended
  // either.
  if (result.Left.empty()) {
    if (result.Done.empty()) std::printf("ok: nothing to mend\n");
    return;
  }
  PrintFindings(result.Left);
  // The findings left are printed first, then the exception makes main exit 1.
  throw platform::Exception(
      "repair does not guess: the damage above is left as it is, to be mended by hand or from "
      "a copy");
}

struct TAlterCommandOptions {
  std::string Table;
  std::vector<std::string> Add, Drop, Rename, Resize, Retype;
  bool Truncate = false;
  int CodePage = 0;
};

// Names are compared in their stored form: converted to the table's code page, with only ASCII a-z
// raised, so "--drop price" finds PRICE and bytes above 0x7F stay as they are.
std::string StoredName(int codePage, const std::string& utf8) {
  std::string name = platform::FromUtf8(codePage, utf8);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// The new table's fields: the old ones in their order with the changes asked for, then the
// added ones.
std::vector<dbf::TNewField> NewFields(const TAlterCommandOptions& options) {
  // The table is opened only to read its definitions and closes when this function returns, before
  // AlterTable opens it.
  auto table = OpenTableReadOnly(options.Table, {false, options.CodePage, {}, {}, {}});
  const int codePage = table->UseCodePage();
  const bool dBase7 = table->DbfVersion() == dbf::kDbfVersionDBase7;
  const bool visualFoxPro = table->IsVisualFoxPro();
  std::vector<dbf::TNewField> fields;
  const dbf::TDbfFieldDefs& defs = table->FieldDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const dbf::TDbfFieldDef& def = defs.Items(i);
    if (def.NativeFieldType() == '0') continue;  // Visual FoxPro's hidden _NullFlags
    // Each kept field carries i, its position in the old table, which ties it to the old values.
    fields.push_back({def.FieldName, def.NativeFieldType(), def.Size(), def.Precision(), i});
  }
  // find returns a reference into `fields`, used before the vector changes again; an unknown name
  // throws a UsageError that names the option.
  const auto find = [&](const std::string& utf8, const char* option) -> dbf::TNewField& {
    const std::string name = StoredName(codePage, utf8);
    for (dbf::TNewField& field : fields)
      if (field.Name == name) return field;
    throw UsageError(fmt::format("{} {}: the table has no field \"{}\"", option, utf8, utf8));
  };
  // A changed definition checked as create checks one; its values are converted later.
  const auto define = [&](dbf::TNewField& field, TFieldSpec wanted) {
    // The new definition is checked for the table's level, and only type, length and decimals are
    // copied; callers set the name.
    CheckFieldDefinition(wanted, dBase7, visualFoxPro);
    field.Type = wanted.Type;
    field.Length = wanted.Length;
    field.Decimals = wanted.Decimals;
  };
  // Drops run first, so a later --rename, --resize or --retype of a dropped field, or a second
  // --drop of it, fails with "no field".
  for (const std::string& name : options.Drop) {
    dbf::TNewField& field = find(name, "--drop");
    // The field's position is worked out from its address in the vector.
    fields.erase(fields.begin() + (&field - fields.data()));
  }
  for (const std::string& pair : options.Rename) {
    const size_t equals = pair.find('=');
    // "AB" (no '='), "=B" (no old name) and "A=" (no new name) are refused.
    if (equals == std::string::npos || equals == 0 || equals + 1 == pair.size())
      throw UsageError(fmt::format("--rename {}: not OLD=NEW", pair));
    TFieldSpec wanted;
    dbf::TNewField& field = find(pair.substr(0, equals), "--rename");
    // The type, length and decimals are kept, so define only checks the new name against the
    // level's rules.
    wanted = {pair.substr(equals + 1), field.Type, field.Length, field.Decimals};
    // The new name is converted to its stored form before it is checked.
    wanted.Name = StoredName(codePage, wanted.Name);
    define(field, wanted);
    field.Name = wanted.Name;
  }
  for (const std::string& text : options.Resize) {
    // NAME:LENGTH[:DECIMALS] is parsed as a full spec with a placeholder type: "PRICE:12:2"
    // becomes "PRICE:X:12:2" and "PRICE" becomes "PRICE:X", which gives no length.
    const TFieldSpec given = ParseFieldSpec(
        text.substr(0, text.find(':')) + ":X" +
        (text.find(':') == std::string::npos ? std::string() : text.substr(text.find(':'))));
    dbf::TNewField& field = find(given.Name, "--resize");
    // A negative length means none was given, e.g. "--resize PRICE".
    if (given.Length < 0) throw UsageError(fmt::format("--resize {}: give NAME:LENGTH", text));
    // The placeholder type is dropped: the field keeps its type, and keeps its decimals when none
    // are given.
    define(field, {field.Name, field.Type, given.Length,
                   given.Decimals >= 0 ? given.Decimals : field.Decimals});
  }
  for (const std::string& text : options.Retype) {
    const TFieldSpec given = ParseFieldSpec(text);
    dbf::TNewField& field = find(given.Name, "--retype");
    // The type is raised to upper case, so "c" and "C" are the same type.
    const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(given.Type)));
    // With no length given, a retype to C keeps the old length; any other type gets -1, which
    // CheckFieldDefinition then judges.
    const int length = given.Length >= 0 ? given.Length : type == 'C' ? field.Length : -1;
    define(field, {field.Name, type, length, given.Decimals});
  }
  // Added fields go after every kept field, with their names in stored form and their types in
  // upper case.
  for (const std::string& text : options.Add) {
    TFieldSpec wanted = ParseFieldSpec(text);
    wanted.Name = StoredName(codePage, wanted.Name);
    wanted.Type = static_cast<char>(std::toupper(static_cast<unsigned char>(wanted.Type)));
    dbf::TNewField field;
    field.Name = wanted.Name;
    define(field, wanted);
    fields.push_back(field);
  }
  // Clashes are found only after all changes, e.g. renaming A to an existing B or adding a name
  // the table has.
  std::set<std::string> names;
  for (const dbf::TNewField& field : fields)
    if (!names.insert(field.Name).second)
      throw UsageError(fmt::format("field {} would be defined twice", field.Name));
  // Dropping every field is refused.
  if (fields.empty()) throw UsageError("a table needs at least one field");
  return fields;
}

void RunAlter(const TAlterCommandOptions& options) {
  // Without a change the command stops before any file is opened.
  if (options.Add.empty() && options.Drop.empty() && options.Rename.empty() &&
      options.Resize.empty() && options.Retype.empty())
    throw UsageError("nothing to change: give --add, --drop, --rename, --resize or --retype");
  CheckCodePage(options.CodePage);
  // Every definition is built and checked before AlterTable runs, so a bad option leaves the table
  // untouched.
  const std::vector<dbf::TNewField> fields = NewFields(options);
  dbf::TAlterOptions alter;
  alter.Truncate = options.Truncate;
  alter.CodePage = options.CodePage;
  alter.OnWarning = PrintWarning;
  // AlterTable converts every record; with Truncate, texts that no longer fit are cut.
  dbf::AlterTable(options.Table, fields, alter);
}

// pack, zap, check and repair share the TABLE argument and --codepage; alter sets up its own.
CLI::App* AddTableCommand(CLI::App& app, const char* name, const char* description,
                          TMaintOptions& options) {
  CLI::App* command = app.add_subcommand(name, description);
  command->add_option("TABLE", options.Table, "the .dbf file")->required();
  AddCodePageOption(*command, options.CodePage);
  return command;
}

void AddIndexFilesOption(CLI::App& command, TMaintOptions& options, const char* what) {
  // Each --index takes exactly one file and can be repeated; allow_extra_args(false) keeps later
  // arguments from being taken as more files.
  command.add_option("--index", options.IndexFiles, what)->type_size(1)->allow_extra_args(false);
}

}  // namespace

void AddMaintenanceCommands(CLI::App& app) {
  // Each command's options live in a shared_ptr that its callback captures, so they outlive this
  // function.
  auto pack = std::make_shared<TMaintOptions>();
  CLI::App* packCommand = AddTableCommand(
      app, "pack", "Remove the deleted records, compact the memo file, rebuild the tags", *pack);
  AddIndexFilesOption(*packCommand, *pack, "an index file (.ndx, .mdx) to rebuild as well");
  packCommand->callback([pack] { RunPack(*pack, false); });

  auto zap = std::make_shared<TMaintOptions>();
  CLI::App* zapCommand =
      AddTableCommand(app, "zap", "Remove every record; memo file and tags emptied", *zap);
  AddIndexFilesOption(*zapCommand, *zap, "an index file (.ndx, .mdx) to empty as well");
  zapCommand->add_flag("--yes", zap->Yes, "really remove every record");
  zapCommand->callback([zap] { RunPack(*zap, true); });

  auto alter = std::make_shared<TAlterCommandOptions>();
  CLI::App* alterCommand =
      app.add_subcommand("alter", "Change the fields of a table, converting every record");
  alterCommand->add_option("TABLE", alter->Table, "the .dbf file")->required();
  // The lambda captures alterCommand by reference and is used only while this function runs.
  const auto repeated = [&](const char* name, std::vector<std::string>& into, const char* what) {
    alterCommand->add_option(name, into, what)->type_size(1)->allow_extra_args(false);
  };
  repeated("--add", alter->Add, "NAME:TYPE[:LENGTH[:DECIMALS]]: a new, empty field");
  repeated("--drop", alter->Drop, "NAME: a field to remove");
  repeated("--rename", alter->Rename, "OLD=NEW: a field's new name");
  repeated("--resize", alter->Resize, "NAME:LENGTH[:DECIMALS]: a field's new length");
  repeated("--retype", alter->Retype, "NAME:TYPE[:LENGTH[:DECIMALS]]: a field's new type");
  alterCommand->add_flag("--truncate", alter->Truncate, "cut texts that no longer fit");
  AddCodePageOption(*alterCommand, alter->CodePage);
  alterCommand->callback([alter] { RunAlter(*alter); });

  auto check = std::make_shared<TMaintOptions>();
  CLI::App* checkCommand = AddTableCommand(
      app, "check", "Check header, records, memo pointers and tags; exit 1 with findings", *check);
  AddIndexFilesOption(*checkCommand, *check, "an index file (.ndx, .mdx) to check as well");
  checkCommand->callback([check] { RunCheck(*check); });

  auto repair = std::make_shared<TMaintOptions>();
  CLI::App* repairCommand = AddTableCommand(
      app, "repair", "Mend what check finds that needs no guessing, after a backup", *repair);
  AddIndexFilesOption(*repairCommand, *repair, "an index file (.ndx, .mdx) to rebuild as well");
  repairCommand->callback([repair] { RunRepair(*repair); });
}

}  // namespace cli
