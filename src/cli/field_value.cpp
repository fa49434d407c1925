/*
 * Turns JSON values into typed values for a table's fields and writes such values into a record
 * buffer. ParseFieldValue chooses a TFieldValue form first by the field's storage, then by its
 * type letter, throwing BadValue for a value of the wrong kind; EncodeFieldValue then stores the
 * parsed value into the caller's record bytes through SetFieldData. It writes nothing for Memo and
 * Numbered values. TakesText and CheckWritable let callers decide how an argument is read and
 * whether a field may be written at all.
 */
#include "cli/field_value.h"

#include <fmt/format.h>

#include <cmath>

#include "cli/value_text.h"
#include "dbf/table/dbf_decode.h"
#include "platform/codepage.h"

namespace cli {
namespace {

using nlohmann::json;

const std::string& Text(const json& value) {
  if (!value.is_string()) throw BadValue("expected text");
  return value.get_ref<const std::string&>();
}

double Number(const json& value) {
  if (!value.is_number()) throw BadValue("expected a number");
  return value.get<double>();
}

int64_t Integer(const json& value) {
  if (value.is_number_integer()) {
    // Numbers above INT64_MAX are held as unsigned and cannot become int64_t, so they are refused.
    if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT64_MAX))
      throw BadValue("the number is too large");
    return value.get<int64_t>();
  }
  const double number = Number(value);
  // A real number must be whole and within about ±9.2e18 for the cast to fit int64_t: 3.0 gives 3,
  // while 3.5 is refused.
  if (std::trunc(number) != number || std::fabs(number) > 9.2e18)
    throw BadValue("expected a whole number");
  return static_cast<int64_t>(number);
}

platform::TDateTime DateTime(const json& value, bool withTime) {
  // The text must parse and both its date and time parts must encode; any failure gives the same
  // message, naming the accepted forms.
  const auto parts = ParseIsoDateTime(Text(value), withTime);
  platform::TDateTime date = 0, time = 0;
  if (!parts || !platform::TryEncodeDate(parts->Year, parts->Month, parts->Day, date) ||
      !platform::TryEncodeTime(parts->Hour, parts->Minute, parts->Second, 0, time))
    throw BadValue(withTime ? "expected a date \"YYYY-MM-DD\" or \"YYYY-MM-DDThh:mm:ss\""
                            : "expected a date \"YYYY-MM-DD\"");
  return platform::ComposeDateTime(date, time);
}

TFieldValue Of(TFieldValue::TForm form) {
  TFieldValue result;
  result.Form = form;
  return result;
}

TFieldValue IntegerValue(int64_t number) {
  TFieldValue result = Of(TFieldValue::Integer);
  result.IntegerValue = number;
  return result;
}

TFieldValue RealValue(double number) {
  TFieldValue result = Of(TFieldValue::Real);
  result.RealValue = number;
  return result;
}

TFieldValue MemoValue(const dbf::TDbfFile& table, const dbf::TDbfFieldDef& def, const json& value) {
  TFieldValue result = Of(TFieldValue::Memo);
  // 'M' memos are text converted from UTF-8 to the field's text; the other memo types take base64
  // that decodes to their raw bytes.
  if (def.NativeFieldType() == 'M')
    result.Bytes = table.ToFieldText(def, platform::kCodePageUtf8, Text(value));
  else if (!Base64Decode(Text(value), result.Bytes))
    throw BadValue("expected base64 text");
  // The table checks the finished bytes before the value is accepted.
  table.CheckMemoValue(def, result.Bytes);
  return result;
}

}  // namespace

bool TakesText(const dbf::TDbfFieldDef& def) {
  if (def.Storage() == dbf::TFieldStorage::VarBytes) return true;
  switch (def.NativeFieldType()) {
    case 'C':
    case 'V':
    case 'D':
    case 'T':
    case '@':
    case 'M':
    case 'B':
    case 'G':
    case 'W':
      // These types take text unless stored as LittleDouble, which ParseFieldValue reads as a
      // number.
      return def.Storage() != dbf::TFieldStorage::LittleDouble;
    default:
      return false;
  }
}

void CheckWritable(const dbf::TDbfFieldDef& def) {
  if (def.Storage() == dbf::TFieldStorage::Raw)
    throw BadValue(
        fmt::format("its type {} is unknown to this program, which keeps its bytes as they are",
                    def.TypeText()));
}

TFieldValue ParseFieldValue(const dbf::TDbfFile& table, const dbf::TDbfFieldDef& def,
                            const json& value) {
  // Null is accepted before CheckWritable, so even a field of unknown type takes it;
  // EncodeFieldValue then leaves that field's bytes as they are.
  if (value.is_null()) return Of(TFieldValue::Null);
  CheckWritable(def);
  // Storage decides before the type letter: a 'T' field stored as LittleDouble takes a number, not
  // a date text.
  switch (def.Storage()) {
    case dbf::TFieldStorage::LittleDouble:
    case dbf::TFieldStorage::Currency:
      return RealValue(Number(value));
    case dbf::TFieldStorage::VarBytes:
      return MemoValue(table, def, value);
    default:
      break;
  }
  switch (def.NativeFieldType()) {
    case 'C':
    case 'V': {
      TFieldValue result = Of(TFieldValue::Text);
      result.Bytes = table.ToFieldText(def, platform::kCodePageUtf8, Text(value));
      // The limit applies to the converted bytes: a text that converts to 12 bytes is refused for
      // a field of size 10.
      if (static_cast<int32_t>(result.Bytes.size()) > def.Size())
        throw BadValue(fmt::format("the text needs {} bytes, the field holds {}",
                                   result.Bytes.size(), def.Size()));
      return result;
    }
    case 'N':
    case 'F':
      // A whole JSON number into a field with no decimals stays an integer, so large values are
      // not rounded through a double: 5 into N(5,0) gives Integer 5, while 5 into N(7,2) gives
      // Real 5.0.
      if (value.is_number_integer() && def.Precision() == 0) return IntegerValue(Integer(value));
      return RealValue(Number(value));
    case 'O':
      return RealValue(Number(value));
    case 'I':
      return IntegerValue(Integer(value));
    case '+':
      // The given value is ignored; callers refuse or skip the Numbered form.
      return Of(TFieldValue::Numbered);
    case 'L': {
      if (!value.is_boolean()) throw BadValue("expected true or false");
      TFieldValue result = Of(TFieldValue::Boolean);
      result.BooleanValue = value.get<bool>();
      return result;
    }
    case 'D': {
      TFieldValue result = Of(TFieldValue::Date);
      result.DateTimeValue = DateTime(value, false);
      return result;
    }
    case 'T':
    case '@': {
      TFieldValue result = Of(TFieldValue::DateTime);
      result.DateTimeValue = DateTime(value, true);
      return result;
    }
    case 'M':
    case 'B':
    case 'G':
    case 'W':
      return MemoValue(table, def, value);
    default:
      throw BadValue("the field's type cannot be written");
  }
}

void EncodeFieldValue(dbf::TDbfFile& table, int32_t index, const TFieldValue& value,
                      uint8_t* record) {
  switch (value.Form) {
    case TFieldValue::Null:
      if (table.FieldDefs().Items(index).Storage() == dbf::TFieldStorage::Raw) return;
      // A null pointer with the field's own type empties the field.
      return table.SetFieldData(index, table.FieldDefs().Items(index).FieldType(), nullptr, record);
    case TFieldValue::Text:
      return table.SetFieldData(index, dbf::ftString, value.Bytes.c_str(), record);
    case TFieldValue::Integer:
      return table.SetFieldData(index, dbf::ftLargeint, &value.IntegerValue, record);
    case TFieldValue::Real:
      return table.SetFieldData(index, dbf::ftFloat, &value.RealValue, record);
    case TFieldValue::Boolean: {
      // The boolean is passed to SetFieldData as a 16-bit flag of 1 or 0.
      const int16_t flag = value.BooleanValue ? 1 : 0;
      return table.SetFieldData(index, dbf::ftBoolean, &flag, record);
    }
    case TFieldValue::Date: {
      // Dates go in as a day number, date-times as a BDE timestamp, the forms passed here for
      // ftDate and ftDateTime.
      const int32_t day = platform::DateTimeToDayNumber(value.DateTimeValue);
      return table.SetFieldData(index, dbf::ftDate, &day, record);
    }
    case TFieldValue::DateTime: {
      const double stamp = platform::DateTimeToBDETimeStamp(value.DateTimeValue);
      return table.SetFieldData(index, dbf::ftDateTime, &stamp, record);
    }
    case TFieldValue::Memo:
    case TFieldValue::Numbered:
      return;  // memos go to the memo file; the table numbers autoincrement fields
  }
}

}  // namespace cli
