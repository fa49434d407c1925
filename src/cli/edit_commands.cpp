// tabulet-cli update TABLE --rec N [--rec N …] FIELD=VALUE … and tabulet-cli delete TABLE
// --rec N [--rec N …]: changes records through the table component, in shared access, as the
// window changes them: each record is locked for its edit, memos are stored at its post, and
// the indexes follow. VALUE is read as a JSON value the way append reads values (what is no
// JSON is text; fields written as text take a number or true/false as it is written there).
// Everything is checked before the first record changes: the fields and values, the record
// numbers, and that no other process holds one of the records ("Record locked."). Deleting
// marks the record; a record marked already stays as it is. A record whose change is refused
// or fails keeps its bytes; the error names the records changed before it, which keep theirs.
// tabulet-cli recall TABLE --rec N… | --all | --filter EXPR clears the marks the same way
// (--filter: the deleted records for which the expression is true).
#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/field_value.h"
#include "cli/record_filter.h"
#include "cli/table_reader.h"
#include "dbf/base/dbf_str.h"
#include "dbf/component/dbf.h"
#include "dbf/table/dbf_constants.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"

namespace cli {
namespace {

using nlohmann::json;

struct TEditOptions {
  std::string Table;
  std::vector<int> Records;
  std::vector<std::string> Assignments;
  int CodePage = 0;
};

// The component over the table in shared access. Texts pass as stored: values arrive as UTF-8
// and are converted to the table's code page straight away, refusing what it lacks.
std::unique_ptr<dbf::TDbf> OpenForEditing(const TEditOptions& options) {
  // Deleted records can be reached (and changed) too.
  auto table = OpenComponent(options.Table, options.CodePage,
                             [](dbf::TDbf& component) { component.SetShowDeleted(true); });
  if (!table->CanModify()) throw platform::EDbfError("Cannot modify a read-only dataset");
  return table;
}

// Record numbers that exist, none held by another process. A record free now may be taken
// before its edit; its edit then fails with "Record locked." as well.
void CheckRecords(dbf::TDbf& table, const std::vector<int>& records) {
  dbf::TDbfFile& file = *table.DbfFile();
  const int32_t count = file.GetRecordCount();
  for (const int recNo : records)
    if (recNo < 1 || recNo > count)
      throw std::runtime_error(
          fmt::format("record {} does not exist: the table holds {} records", recNo, count));
  for (const int recNo : records) {
    if (!file.LockPage(recNo, false)) throw platform::EDbfError(dbf::STRING_RECORD_LOCKED);
    file.UnlockPage(recNo);
  }
}

void GoToRecord(dbf::TDbf& table, int recNo) {
  db::TBookmark bookmark(sizeof(int32_t));
  const int32_t number = recNo;
  std::memcpy(bookmark.data(), &number, sizeof number);
  table.GotoBookmark(bookmark);
}

// The argument's value: JSON where it is JSON, text otherwise.
json ArgumentValue(const dbf::TDbfFieldDef& def, const std::string& text) {
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return text;
  if (TakesText(def) && (value.is_number() || value.is_boolean())) return text;
  return value;
}

struct TAssignment {
  db::TField* Field;
  TFieldValue Value;
};

std::vector<TAssignment> ParseAssignments(dbf::TDbf& table,
                                          const std::vector<std::string>& assignments) {
  dbf::TDbfFile& file = *table.DbfFile();
  std::vector<TAssignment> parsed;
  for (const std::string& assignment : assignments) {
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0)
      throw UsageError(fmt::format("\"{}\" is not FIELD=VALUE", assignment));
    const std::string name = assignment.substr(0, equals);
    db::TField* field = table.FindField(platform::FromUtf8(file.UseCodePage(), name));
    if (!field || field->FieldNo() < 1)
      throw std::runtime_error(fmt::format("the table has no field \"{}\"", name));
    const dbf::TDbfFieldDef& def = file.FieldDefs().Items(field->FieldNo() - 1);
    try {
      CheckWritable(def);
      TFieldValue value =
          ParseFieldValue(file, def, ArgumentValue(def, assignment.substr(equals + 1)));
      if (value.Form == TFieldValue::Numbered)
        throw BadValue("the table numbers autoincrement fields itself");
      parsed.push_back({field, std::move(value)});
    } catch (const BadValue& error) {
      throw std::runtime_error(fmt::format("field {}: {}", name, error.what()));
    }
  }
  return parsed;
}

void Assign(db::TField& field, const TFieldValue& value) {
  switch (value.Form) {
    case TFieldValue::Null:
      // An emptied memo keeps no blocks.
      return field.IsBlob() ? field.SetAsString("") : field.Clear();
    case TFieldValue::Text:
    case TFieldValue::Memo:
      return field.SetAsString(value.Bytes);
    case TFieldValue::Integer:
      return field.SetAsLargeInt(value.IntegerValue);
    case TFieldValue::Real:
      return field.SetAsFloat(value.RealValue);
    case TFieldValue::Boolean:
      return field.SetAsBoolean(value.BooleanValue);
    case TFieldValue::Date:
    case TFieldValue::DateTime:
      return field.SetAsDateTime(value.DateTimeValue);
    case TFieldValue::Numbered:
      return;
  }
}

// The error of record `recNo` with the records changed before it, which keep their change.
std::string StoppedAt(const std::vector<int>& changed, int recNo, const std::string& error) {
  if (changed.empty()) return error;
  std::string list;
  for (const int done : changed) list += (list.empty() ? "" : ", ") + std::to_string(done);
  return fmt::format("record {}: {} (records changed before it: {})", recNo, error, list);
}

void RunUpdate(const TEditOptions& options) {
  if (options.Assignments.empty()) throw UsageError("nothing to update: give FIELD=VALUE");
  auto table = OpenForEditing(options);
  const std::vector<TAssignment> assignments = ParseAssignments(*table, options.Assignments);
  CheckRecords(*table, options.Records);
  std::vector<int> changed;
  for (const int recNo : options.Records) {
    try {
      GoToRecord(*table, recNo);
      table->Edit();
      for (const TAssignment& assignment : assignments)
        Assign(*assignment.Field, assignment.Value);
      table->Post();
    } catch (const std::exception& error) {
      throw std::runtime_error(StoppedAt(changed, recNo, error.what()));
    }
    changed.push_back(recNo);
  }
  table->Close();
}

void RunDelete(const TEditOptions& options) {
  auto table = OpenForEditing(options);
  CheckRecords(*table, options.Records);
  std::vector<int> changed;
  for (const int recNo : options.Records) {
    try {
      GoToRecord(*table, recNo);
      const uint8_t* record = table->CurrentRecord();
      if (record && record[0] == dbf::kRecordDeleted) continue;
      table->Delete();
    } catch (const std::exception& error) {
      throw std::runtime_error(StoppedAt(changed, recNo, error.what()));
    }
    changed.push_back(recNo);
  }
  table->Close();
}

struct TRecallOptions {
  std::string Table;
  std::vector<int> Records;
  bool All = false;
  std::string Filter;
  int CodePage = 0;
};

// The deleted records --all or --filter chooses, found read-only first.
std::vector<int> DeletedRecords(const TRecallOptions& options) {
  TReadOptions read;
  read.CodePage = options.CodePage;
  auto reader = OpenTableComponent(options.Table, true, options.Filter, read);
  std::vector<int> records;
  for (reader->First(); !reader->Eof(); reader->Next()) {
    const uint8_t* record = reader->CurrentRecord();
    if (record && record[0] == dbf::kRecordDeleted) records.push_back(reader->PhysicalRecNo());
  }
  reader->Close();
  return records;
}

void RunRecall(const TRecallOptions& options) {
  const int choices =
      int(!options.Records.empty()) + int(options.All) + int(!options.Filter.empty());
  if (choices != 1) throw UsageError("recall needs exactly one of --rec, --all and --filter");
  const std::vector<int> records =
      options.Records.empty() ? DeletedRecords(options) : options.Records;
  TEditOptions editing;
  editing.Table = options.Table;
  editing.CodePage = options.CodePage;
  auto table = OpenForEditing(editing);
  CheckRecords(*table, records);
  int recalled = 0;
  for (const int recNo : records) {
    GoToRecord(*table, recNo);
    const uint8_t* record = table->CurrentRecord();
    if (!record || record[0] != dbf::kRecordDeleted) continue;
    table->RecallCurrentRecord();
    ++recalled;
  }
  table->Close();
  std::printf("%d records recalled\n", recalled);
}

void AddEditOptions(CLI::App& command, TEditOptions& options) {
  command.add_option("TABLE", options.Table, "the .dbf file")->required();
  command.add_option("--rec", options.Records, "record number (from 1); may be repeated")
      ->required()
      ->type_size(1)
      ->allow_extra_args(false);
  AddCodePageOption(command, options.CodePage);
}

}  // namespace

void AddEditCommands(CLI::App& app) {
  auto updateOptions = std::make_shared<TEditOptions>();
  CLI::App* update =
      app.add_subcommand("update", "Change fields of records through the table component");
  AddEditOptions(*update, *updateOptions);
  update->add_option("ASSIGNMENTS", updateOptions->Assignments,
                     "FIELD=VALUE: a field and its new value (JSON, or text)");
  update->callback([=] { RunUpdate(*updateOptions); });

  auto deleteOptions = std::make_shared<TEditOptions>();
  CLI::App* remove =
      app.add_subcommand("delete", "Mark records deleted through the table component");
  AddEditOptions(*remove, *deleteOptions);
  remove->callback([=] { RunDelete(*deleteOptions); });

  auto recallOptions = std::make_shared<TRecallOptions>();
  CLI::App* recall = app.add_subcommand("recall", "Clear the deletion mark of records");
  recall->add_option("TABLE", recallOptions->Table, "the .dbf file")->required();
  recall->add_option("--rec", recallOptions->Records, "record number (from 1); may be repeated")
      ->type_size(1)
      ->allow_extra_args(false);
  recall->add_flag("--all", recallOptions->All, "every deleted record");
  recall->add_option("--filter", recallOptions->Filter,
                     "the deleted records for which this expression is true");
  AddCodePageOption(*recall, recallOptions->CodePage);
  recall->callback([=] { RunRecall(*recallOptions); });
}

}  // namespace cli
