/*
 * Rewrites a table with a new field list. AlterTable opens the old table for rewriting and
 * collects its production index tags. It then creates the new table at the path TTableRewrite
 * gives, and converts each record through TRecordConverter, which reads every old field into a
 * TValue and stores it into its new field, converting between kinds. Finally it rebuilds the tags,
 * moves the made memo and index files to the names the rewrite expects, and commits. A conversion
 * error names the record and field and stops the alter before Commit.
 */
#include "dbf/component/dbf_alter.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "dbf/component/dbf_pack.h"
#include "dbf/index/dbf_idxfile.h"
#include "dbf/table/dbf_constants.h"
#include "dbf/table/dbf_dbffile.h"
#include "dbf/table/dbf_scan.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/format.h"

namespace dbf {
namespace {

// Block size for the new memo file when the old table has no memo file.
constexpr int32_t kDefaultMemoBlockSize = 512;
// The main header's language-driver byte.
constexpr int32_t kLanguageByte = 29;

// A field's value on its way from the old record to the new one.
struct TValue {
  // None stands for a value that could not be read; Store then leaves the target field as
  // InitRecord made it.
  enum TKind { None, Text, Number, Date, DateTime, Logical } Kind = None;
  std::string Bytes;  // Text: in the table's code page
  double Real = 0;    // Number; Date: day number; DateTime: timestamp milliseconds
  bool Truth = false;
};

// The target kinds Store fills from a number: ftFloat and ftCurrency take it as a double, the
// others only as a whole number within their range.
bool IsNumeric(TFieldType kind) {
  return kind == ftSmallint || kind == ftInteger || kind == ftLargeint || kind == ftFloat ||
         kind == ftCurrency || kind == ftAutoInc;
}

// Trims spaces at both ends, e.g. "  12 " gives "12"; an all-blank text gives empty, which Store
// treats as no value.
std::string TrimmedText(std::string text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Copies one record at a time from the old table's layout into the new one's, following each
// TNewField's Source (the old field's index, negative for a field with no source).
class TRecordConverter {
 public:
  TRecordConverter(TDbfFile& from, TDbfFile& to, const std::vector<TNewField>& fields,
                   bool truncate)
      : FFrom(from), FTo(to), FFields(fields), FTruncate(truncate) {}

  // InitRecord runs first so that fields without a source, and values that read as None, keep the
  // new table's initial bytes. The deletion mark is carried over and any other flag byte becomes
  // active. A field's error is re-thrown prefixed, e.g. "Record 7, field PRICE: ...".
  void Convert(int32_t recNo, const uint8_t* source, uint8_t* target) {
    FTo.InitRecord(target);
    target[0] = source[0] == kRecordDeleted ? kRecordDeleted : kRecordActive;
    for (size_t i = 0; i < FFields.size(); ++i) {
      if (FFields[i].Source < 0) continue;
      const TDbfFieldDef& oldDef = FFrom.FieldDefs().Items(FFields[i].Source);
      const TDbfFieldDef& newDef = FTo.FieldDefs().Items(static_cast<int32_t>(i));
      try {
        Store(newDef, Read(oldDef, source), target);
      } catch (const platform::EDbfError& error) {
        throw platform::EDbfError(
            fmt::format("Record {}, field {}: {}", recNo, newDef.FieldName, error.what()));
      }
    }
  }

 private:
  // Memo fields are read through the memo file as text bytes. The native types 'I' and '+' are
  // read as 32-bit integers, '@' as a timestamp and 'O' as a number, before the switch on
  // FieldType is reached.
  TValue Read(const TDbfFieldDef& def, const uint8_t* record) {
    TValue value;
    const TFieldType kind = def.FieldType();
    if (def.IsBlob()) {
      if (FFrom.ReadMemo(def, record, value.Bytes)) value.Kind = TValue::Text;
      return value;
    }
    const char native = def.NativeFieldType();
    if (native == 'I' || native == '+') {
      int32_t number = 0;
      if (!FFrom.GetFieldDataFromDef(def, kind, &number, record)) return value;
      return {TValue::Number, {}, double(number), false};
    }
    if (native == '@' || native == 'O') {
      double number = 0;
      if (!FFrom.GetFieldDataFromDef(def, kind, &number, record)) return value;
      return {native == '@' ? TValue::DateTime : TValue::Number, {}, number, false};
    }
    switch (kind) {
      case ftString: {
        // One byte beyond the field size holds the terminator; the resize then cuts the text at
        // its first zero byte.
        std::string text(static_cast<size_t>(def.Size()) + 1, '\0');
        if (!FFrom.GetFieldDataFromDef(def, ftString, text.data(), record)) return value;
        text.resize(std::strlen(text.c_str()));
        return {TValue::Text, text, 0, false};
      }
      case ftSmallint:
      // Logical fields come back as a 16-bit number, nonzero meaning true.
      case ftBoolean: {
        int16_t number = 0;
        if (!FFrom.GetFieldDataFromDef(def, kind, &number, record)) return value;
        if (kind == ftBoolean) return {TValue::Logical, {}, 0, number != 0};
        return {TValue::Number, {}, double(number), false};
      }
      case ftInteger:
      case ftAutoInc:
      case ftDate: {
        int32_t number = 0;
        if (!FFrom.GetFieldDataFromDef(def, kind, &number, record)) return value;
        return {kind == ftDate ? TValue::Date : TValue::Number, {}, double(number), false};
      }
      case ftLargeint: {
        int64_t number = 0;
        if (!FFrom.GetFieldDataFromDef(def, kind, &number, record)) return value;
        return {TValue::Number, {}, double(number), false};
      }
      case ftFloat:
      case ftCurrency:
      case ftDateTime: {
        double number = 0;
        if (!FFrom.GetFieldDataFromDef(def, kind, &number, record)) return value;
        return {kind == ftDateTime ? TValue::DateTime : TValue::Number, {}, number, false};
      }
      // Any other type stops the whole alter through Convert's re-throw.
      default:
        throw platform::EDbfError(
            fmt::format("the values of type {} cannot be converted", def.NativeFieldType()));
    }
  }

  // The text form used for character and memo targets. A whole number below 1e15 in magnitude
  // prints without decimals (42.0 gives "42"), while 2.5 goes through FloatToStr with '.'. Dates
  // print as YYYY-MM-DD; a timestamp is floored to its day, so its time of day is dropped.
  std::string AsText(const TValue& value) {
    switch (value.Kind) {
      case TValue::Text:
        return value.Bytes;
      case TValue::Logical:
        return value.Truth ? "T" : "F";
      case TValue::Number: {
        if (value.Real == std::floor(value.Real) && std::fabs(value.Real) < 1e15)
          return fmt::format("{}", static_cast<int64_t>(value.Real));
        return platform::FloatToStr(value.Real, '.');
      }
      case TValue::Date:
      case TValue::DateTime: {
        const double day = value.Kind == TValue::Date
                               ? value.Real
                               : std::floor(value.Real / platform::kMSecsPerDay);
        const platform::TDateTimeParts parts =
            platform::DateTimeParts(platform::DayNumberToDateTime(static_cast<int32_t>(day)));
        return fmt::format("{:04}-{:02}-{:02}", parts.Year, parts.Month, parts.Day);
      }
      case TValue::None:
        return {};
    }
    return {};
  }

  void Store(const TDbfFieldDef& def, const TValue& value, uint8_t* record) {
    const int32_t index = def.Index();
    if (value.Kind == TValue::None) return;
    const TFieldType kind = def.FieldType();
    if (def.IsBlob()) {
      const std::string text = AsText(value);
      // An empty text writes no memo, so the field keeps its initial value.
      if (!text.empty()) FTo.WriteMemo(index, text, record);
      return;
    }
    if (kind == ftString) {
      std::string text = AsText(value);
      // A text longer than the field fails unless truncating. With truncation, "ABCDEFGH" into a
      // 5-character field stores "ABCDE".
      if (static_cast<int32_t>(text.size()) > def.Size()) {
        if (!FTruncate)
          throw platform::EDbfError(fmt::format(
              "the value of {} characters does not fit {} characters (--truncate cuts it)",
              text.size(), def.Size()));
        text.resize(static_cast<size_t>(def.Size()));
      }
      return FTo.SetFieldData(index, ftString, text.c_str(), record);
    }
    if (IsNumeric(kind)) {
      double number = value.Real;
      // A text source is trimmed and parsed with '.' as the separator; a blank text stores
      // nothing.
      if (value.Kind == TValue::Text) {
        const std::string text = TrimmedText(value.Bytes);
        if (text.empty()) return;
        if (!platform::TryStrToFloat(text, number, '.'))
          throw platform::EDbfError(fmt::format("\"{}\" is not a number", text));
      } else if (value.Kind != TValue::Number) {
        throw platform::EDbfError("the value is no number");
      }
      if (kind == ftFloat || kind == ftCurrency)
        return FTo.SetFieldData(index, kind, &number, record);
      // Whole-number targets reject fractions, e.g. 3.5 into an integer field raises "3.5 is not a
      // whole number". The 9.2e18 bound keeps the int64 cast in range.
      if (number != std::floor(number) || std::fabs(number) > 9.2e18)
        throw platform::EDbfError(fmt::format("{} is not a whole number", number));
      if (kind == ftSmallint) {
        // Limited to ±32767, so -32768 is refused as well.
        if (std::fabs(number) > 32767) throw platform::EDbfError("the number does not fit");
        const auto small = static_cast<int16_t>(number);
        return FTo.SetFieldData(index, kind, &small, record);
      }
      if (kind == ftLargeint) {
        const auto large = static_cast<int64_t>(number);
        return FTo.SetFieldData(index, kind, &large, record);
      }
      // Limited to ±2147483647 before the cast to 32 bits.
      if (std::fabs(number) > 2147483647.0) throw platform::EDbfError("the number does not fit");
      const auto whole = static_cast<int32_t>(number);
      return FTo.SetFieldData(index, kind, &whole, record);
    }
    if (kind == ftBoolean) {
      int16_t truth = value.Truth ? 1 : 0;
      // A text logical must be one of T, F, Y or N in either case, e.g. "y" stores true; any other
      // text raises an error.
      if (value.Kind == TValue::Text) {
        const std::string text = TrimmedText(value.Bytes);
        if (text.empty()) return;
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        if (text.size() != 1 || std::string("TFYN").find(c) == std::string::npos)
          throw platform::EDbfError(fmt::format("\"{}\" is not a logical (T, F, Y, N)", text));
        truth = c == 'T' || c == 'Y';
      } else if (value.Kind != TValue::Logical) {
        throw platform::EDbfError("the value is no logical");
      }
      return FTo.SetFieldData(index, kind, &truth, record);
    }
    // A Date source is used as its day number, a DateTime is floored to its day, and a text must
    // be an ISO date. A ftDateTime target keeps a DateTime source's milliseconds; other sources
    // become midnight of their day.
    if (kind == ftDate || kind == ftDateTime) {
      double day = 0;
      if (value.Kind == TValue::Date) {
        day = value.Real;
      } else if (value.Kind == TValue::DateTime) {
        day = std::floor(value.Real / platform::kMSecsPerDay);
      } else if (value.Kind == TValue::Text) {
        const std::string text = TrimmedText(value.Bytes);
        if (text.empty()) return;
        platform::TDateTime date = 0;
        if (!platform::TryIsoTextToDate(text, date))
          throw platform::EDbfError(fmt::format("\"{}\" is not a date (YYYY-MM-DD)", text));
        day = platform::DateTimeToDayNumber(date);
      } else {
        throw platform::EDbfError("the value is no date");
      }
      if (kind == ftDate) {
        const auto dayNumber = static_cast<int32_t>(day);
        return FTo.SetFieldData(index, kind, &dayNumber, record);
      }
      const double stamp =
          value.Kind == TValue::DateTime ? value.Real : day * platform::kMSecsPerDay;
      return FTo.SetFieldData(index, kind, &stamp, record);
    }
    // The remaining target kinds cannot be filled from any value.
    throw platform::EDbfError(
        fmt::format("values cannot be converted to type {}", def.NativeFieldType()));
  }

  TDbfFile& FFrom;
  TDbfFile& FTo;
  const std::vector<TNewField>& FFields;
  bool FTruncate;
};

// The tags of the table's production index: name, expression, options.
std::vector<TDbfIndexDef> ProductionTags(TDbfFile& table, std::string& productionFile) {
  std::vector<TDbfIndexDef> tags;
  // The production index's file name as found on disk ignoring case. Only an open .mdx file with
  // that name contributes tags, and productionFile is set only then. IndexFile carries the tag
  // name, which OpenIndex later receives.
  const std::string production = platform::File::FindIgnoringCase(table.ProductionIndexName());
  for (const auto& file : table.IndexFiles()) {
    auto* index = dynamic_cast<TIndexFile*>(file.get());
    if (index == nullptr || !index->IsMdx() || index->GetFileName() != production) continue;
    productionFile = production;
    for (const std::string& name : index->GetTagNames()) {
      TDbfIndexDef def;
      index->FillIndexDef(name, def);
      def.IndexFile = name;
      tags.push_back(def);
    }
  }
  return tags;
}

// The new table's memo and index files get names derived from its own path, so they are renamed to
// the paths the rewrite expects. Nothing happens when a file already has that name or was not
// made; a failed rename raises a write error.
void MoveIfNamedOtherwise(const std::string& made, const std::string& wanted) {
  if (made == wanted || !platform::File::Exists(made)) return;
  if (std::rename(made.c_str(), wanted.c_str()) != 0)
    throw platform::EDbfWriteError(fmt::format("Cannot rename \"{}\" to \"{}\".", made, wanted));
}

}  // namespace

void AlterTable(const std::string& tablePath, const std::vector<TNewField>& fields,
                const TAlterOptions& options) {
  TDbfFile table(tablePath);
  table.SetCodePageOverride(options.CodePage);
  if (options.OnWarning) table.FOnIndexWarning = options.OnWarning;
  OpenForRewrite(table, "alter");
  // The memo fields could not be read without the memo file, so the alter is refused outright.
  if (table.MemosUnavailable())
    throw platform::EDbfError(
        fmt::format("Cannot alter \"{}\": its memo file is missing.", tablePath));
  std::string productionFile;
  const std::vector<TDbfIndexDef> tags = ProductionTags(table, productionFile);
  const std::string memoFile =
      table.MemoFile() ? table.MemoFile()->GetFileName() : table.MemoFileName();
  // With no production index open, its expected name is still passed, so the rewrite has a path
  // for slot 2.
  if (productionFile.empty()) productionFile = table.ProductionIndexName();
  // The path slots are 0 for the table, 1 for the memo and 2 for the index, as NewPath uses them
  // below.
  TTableRewrite rewrite({tablePath, memoFile, productionFile}, options.OnStep);
  rewrite.Prepare();

  rewrite.Step("create the new table");
  TDbfFieldDefs defs;
  defs.SetDbfVersion(table.DbfVersion());
  defs.SetVisualFoxPro(table.IsVisualFoxPro());
  for (const TNewField& field : fields) {
    TDbfFieldDef& def = defs.Add();
    def.FieldName = field.Name;
    def.SetSize(field.Length);
    def.SetPrecision(field.Decimals);
    def.SetNativeFieldType(field.Type);
    // The nullable flag follows the source field; fields without a source keep the definition's
    // default.
    if (field.Source >= 0) def.FNullable = table.FieldDefs().Items(field.Source).FNullable;
  }
  TDbfFile altered(rewrite.NewPath(0));
  altered.SetMode(pfExclusiveCreate);
  altered.SetAutoCreate(true);
  altered.SetUseFloatFields(true);
  altered.SetDbfVersion(table.DbfVersion());
  // The new table takes the old table's code page, so text bytes read from the old records are
  // stored unchanged.
  altered.SetNewTableCodePage(table.FileCodePage());
  altered.Open();
  // The old memo block size is kept when there is a memo file.
  altered.CreateTable(defs,
                      table.MemoFile() ? table.MemoFile()->BlockSize() : kDefaultMemoBlockSize);

  // The language byte the table had, where another byte names the same code page.
  if (table.DbfVersion() != kDbfVersionDBase7 && table.GetLanguageId() != 0 &&
      altered.UseCodePage() == table.UseCodePage()) {
    // The old language byte replaces the one CreateTable wrote only when both name the same code
    // page, so the stored text reads the same.
    altered.GetHeader()[kLanguageByte] = table.GetLanguageId();
    altered.WriteHeader();
  }

  rewrite.Step("convert the records");
  TRecordConverter converter(table, altered, fields, options.Truncate);
  std::vector<uint8_t> record(static_cast<size_t>(altered.GetRecordSize()));
  table.SetMemoReadAhead(true);
  // Nobody else sees the new memo file: its memos go out a megabyte at a time.
  if (altered.MemoFile()) altered.MemoFile()->BeginBulkStore();
  TRecordScanner scanner(table);
  int32_t recNo = 0;
  const uint8_t* bytes = nullptr;
  while (scanner.Next(recNo, bytes)) {
    // Areas that are not records are skipped; deleted records are copied with their mark.
    if (ClassifyRecordArea(bytes, table.GetRecordSize()) == TRecordArea::NoRecord) continue;
    converter.Convert(recNo, bytes, record.data());
    altered.Insert(record.data());
  }
  if (altered.MemoFile()) altered.MemoFile()->EndBulkStore();

  rewrite.Step("build the tags");
  // A write error aborts the alter. Any other error, such as an expression naming a field that is
  // gone, drops only that tag and reports it through OnWarning.
  for (const TDbfIndexDef& tag : tags) {
    try {
      altered.OpenIndex(tag.IndexFile, tag.SortField, tag.Options, true);
    } catch (const platform::EDbfWriteError&) {
      throw;
    } catch (const std::exception& error) {
      if (options.OnWarning)
        options.OnWarning(
            fmt::format("tag {} dropped: its expression \"{}\" no longer fits the "
                        "table ({})",
                        tag.IndexFile, tag.SortField, error.what()));
    }
  }
  // Both names are taken before Close.
  const std::string madeMemo = altered.MemoFile() ? altered.MemoFile()->GetFileName() : "";
  const std::string madeIndex = platform::File::FindIgnoringCase(altered.ProductionIndexName());
  altered.Close();
  MoveIfNamedOtherwise(madeMemo, rewrite.NewPath(1));
  if (!madeIndex.empty()) MoveIfNamedOtherwise(madeIndex, rewrite.NewPath(2));
  // Commit runs after the new files are closed and renamed; the old table is closed only
  // afterwards.
  rewrite.Commit();
  table.Close();
}

}  // namespace dbf
