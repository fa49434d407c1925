// JSON values as the writing subcommands (append, update) read them for a table field: text
// (UTF-8, converted to the table's code page, which must hold every character), numbers,
// true/false, "YYYY-MM-DD", "YYYY-MM-DDThh:mm:ss", null; memo fields of type M take text, B,
// G, W and Visual FoxPro's Q base64. ParseFieldValue checks a value against its field and
// converts it without writing anything; EncodeFieldValue puts a converted value into a record.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "dbf/table/dbf_dbffile.h"
#include "platform/datetime.h"

namespace cli {

// A value that cannot go into its field; the caller adds where it came from.
class BadValue : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TFieldValue {
  enum TForm {
    Null,      // no value
    Numbered,  // an autoincrement field: the table numbers it, the value is ignored
    Text,      // Bytes: text in the table's code page, no longer than the field
    Memo,      // Bytes: the memo's content as stored (text in the table's code page)
    Integer,
    Real,
    Boolean,
    Date,      // DateTimeValue, a date
    DateTime,  // DateTimeValue
  };
  TForm Form = Null;
  std::string Bytes;
  int64_t IntegerValue = 0;
  double RealValue = 0;
  bool BooleanValue = false;
  platform::TDateTime DateTimeValue = 0;
};

// Throws BadValue when no value can be written to the field: its type is unknown to the engine,
// which keeps its bytes as they are.
void CheckWritable(const dbf::TDbfFieldDef& def);
// Throws BadValue saying what the field expects. A field no value can be written to takes only
// null, which leaves it as it is (CheckWritable).
TFieldValue ParseFieldValue(const dbf::TDbfFile& table, const dbf::TDbfFieldDef& def,
                            const nlohmann::json& value);
// True when the field's values are written as JSON text (texts, memos, dates).
bool TakesText(const dbf::TDbfFieldDef& def);
// Encodes any form but Memo and Numbered into field `index` of `record` (Null clears it, but
// for a field no value can be written to).
void EncodeFieldValue(dbf::TDbfFile& table, int32_t index, const TFieldValue& value,
                      uint8_t* record);

}  // namespace cli
