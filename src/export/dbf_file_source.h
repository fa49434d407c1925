// The export's record source over a table file read directly, without the table component:
// records in file order, those flagged deleted skipped, each field decoded as its own kind
// and formatted with the locale settings in force when the source is made (short date, long
// time, decimal separator; numbers with decimals in their definition show at least that many,
// as the component's fields do); text is converted from the table's code page to UTF-8
// (filters go through the table component's source). Borrows the table file, which must be open.
// In the data style (for dumps that other programs load) the texts do not depend on the
// locale and read back as the same value: numbers with a period and every digit they hold,
// dates yyyy-MM-dd, date-times yyyy-MM-dd HH:mm:ss, logicals true/false, binary memos as
// their bytes unconverted; a value that has no such text (a year outside 1..9999, an infinite
// number) is no value. In both styles an empty text means no value. A field of a type the
// engine does not know shows its stored bytes in hexadecimal (two lower-case digits a byte).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbf/table/dbf_dbffile.h"
#include "dbf/table/dbf_decode.h"
#include "dbf/table/dbf_scan.h"
#include "export/record_source.h"
#include "platform/format.h"

namespace exporter {

class TDbfFileSource final : public TRecordSource {
 public:
  enum class TTextStyle { Locale, Data };

  // `walks`: false for a source that only formats the records its caller hands it (SetRecord),
  // reading neither records nor memos ahead itself; GoFirst finds no record then.
  explicit TDbfFileSource(dbf::TDbfFile& table, TTextStyle style = TTextStyle::Locale,
                          bool walks = true);
  // Whether the walk also visits records flagged deleted; applies from the next GoFirst.
  void SetWithDeleted(bool withDeleted) { FWithDeleted = withDeleted; }
  // Makes `record` (a record's bytes as stored, borrowed until the next call; its number
  // 1-based) the current one, for a caller that walks the records itself.
  void SetRecord(const uint8_t* record, int32_t recNo) {
    FRecord = record;
    FRecNo = recNo;
  }
  // The current record's bytes as stored and its number; valid until the walk moves.
  const uint8_t* CurrentRecord() const { return FRecord; }
  int32_t CurrentRecNo() const { return FRecNo; }
  // True for the memo kinds that hold bytes rather than text (B, G, W and the like).
  bool IsBinary(int field);
  void GoFirst() override;
  bool IsAtEnd() override { return FRecord == nullptr; }
  void GoNext() override;
  int FieldCount() override;
  bool IsRightAligned(int field) override;
  // Inline and the class final: the dumps, which hold this source itself, call it directly.
  void FieldText(int field, TTextBuffer& text) override {
    const TCellPlan& cell = FCells[static_cast<size_t>(field)];
    if (cell.Append != nullptr && !(cell.Nullable && dbf::IsNullFlagged(*cell.Def, FRecord)))
      (this->*cell.Append)(cell, text);
  }
  bool IsPlainText(int field) override;
  int64_t RecordTotal() override { return FScanner ? FScanner->RecordCount() : -1; }

 private:
  struct TCellPlan;
  // How a field's stored bytes become its text, chosen once per field.
  using TAppend = void (TDbfFileSource::*)(const TCellPlan& cell, TTextBuffer& text);
  struct TCellPlan {
    const dbf::TDbfFieldDef* Def;
    TAppend Append;  // null for the kinds the export leaves empty
    uint32_t Offset;
    uint32_t Size;
    int32_t Decimals;  // digits after the separator a number shows at least
    bool Nullable;     // the table has a null flag for the field
  };

  static TAppend AppendOf(const dbf::TDbfFieldDef& def);
  void SkipDeleted();
  void AppendText(const TCellPlan& cell, TTextBuffer& text);
  void AppendVarText(const TCellPlan& cell, TTextBuffer& text);
  void AppendDecimalText(const TCellPlan& cell, TTextBuffer& text);
  void AppendFloat(const TCellPlan& cell, TTextBuffer& text);
  void AppendLogical(const TCellPlan& cell, TTextBuffer& text);
  void AppendDate(const TCellPlan& cell, TTextBuffer& text);
  void AppendDateTime(const TCellPlan& cell, TTextBuffer& text);
  void AppendMemo(const TCellPlan& cell, TTextBuffer& text);
  void AppendHex(const TCellPlan& cell, TTextBuffer& text);
  template <typename T, dbf::TFieldType Kind>
  void AppendInteger(const TCellPlan& cell, TTextBuffer& text);

  dbf::TDbfFile& FTable;
  std::vector<TCellPlan> FCells;
  int FCodePage;
  std::optional<dbf::TRecordScanner> FScanner;
  const uint8_t* FRecord = nullptr;
  int32_t FRecNo = 0;
  char FDecimalSeparator;
  platform::TDateTimePattern FShortDate;
  platform::TDateTimePattern FLongTime;
  bool FPlainDate;  // the date and time patterns write no HTML-special characters
  bool FPlainTime;
  bool FDataStyle;
  bool FWithDeleted = false;
  std::string FMemo;
};

// Whether the export right-aligns fields of this kind: the numeric ones.
bool IsNumericKind(dbf::TFieldType kind);

}  // namespace exporter
