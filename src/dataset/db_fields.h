// Field objects: one per field of a dataset's records, reading and writing the active record's
// value through the dataset (GetData / SetData) and converting it to and from text and the
// usual value types under the locale settings in force (decimal separator, short date, long
// time). Texts are in the ANSI code page (platform::Settings().AnsiCodePage); text fields
// translate from and to the table's code page through the dataset when Transliterate is set.
// A field belongs to at most one dataset, which owns it. Data fields are numbered like their
// field definitions (FieldNo from 1); calculated fields have FieldNo -1 and keep their value
// at Offset() in the record buffer's calculated area. Value forms of GetData/SetData:
//   TStringField   Size + 1 bytes, zero-terminated text in the table's code page
//   TSmallintField, TBooleanField  int16_t (boolean: 0 false, else true)
//   TIntegerField, TAutoIncField   int32_t;  TLargeintField int64_t
//   TFloatField, TCurrencyField    double
//   TDateField     int32_t day number (1 January 0001 is day 1)
//   TDateTimeField double timestamp milliseconds (day number x 86,400,000 + ms of the day)
//   TBlobField, TMemoField         none: their bytes come through CreateBlobStream
//   TBytesField    Size bytes as the source holds them
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/db_types.h"
#include "platform/datetime.h"
#include "platform/format.h"

namespace db {

class TField {
 public:
  TField(std::string fieldName, TFieldType dataType, int32_t size = 0);
  virtual ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& FieldName() const { return FFieldName; }
  TFieldType DataType() const { return FDataType; }
  TFieldKind FieldKind() const { return FFieldKind; }
  // Set before the field is added to a dataset.
  void SetFieldKind(TFieldKind kind) { FFieldKind = kind; }
  bool Calculated() const { return FFieldKind == fkCalculated; }
  // 1-based definition number of a bound data field; -1 for a calculated field; 0 unbound.
  int32_t FieldNo() const { return FFieldNo; }
  // Place among the dataset's fields, 0-based; -1 without a dataset.
  int32_t Index() const { return FIndex; }
  // Characters of a text field, bytes of a TBytesField; 0 for the other kinds.
  int32_t Size() const { return FSize; }
  // Bytes of the value form GetData writes and SetData reads.
  virtual int32_t DataSize() const { return 0; }
  // Calculated fields: offset of the value in the calculated area.
  int32_t Offset() const { return FOffset; }
  TDataSet* DataSet() const { return FDataSet; }

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { FVisible = value; }
  bool Required() const { return FRequired; }
  void SetRequired(bool value) { FRequired = value; }
  // Numeric kinds are right-justified, the rest left-justified, unless set otherwise.
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value) { FAlignment = value; }
  virtual bool IsBlob() const { return false; }
  // The dataset can change and the field is not read-only.
  bool CanModify() const;

  // The active record's value in the field's value form; false (and nothing meaningful in
  // `dest`) when it has none. `dest` may be nullptr for the null test alone.
  bool GetData(void* dest) const;
  // Stores a value in the value form into the active record; nullptr stores no value. The
  // dataset must be editing (or computing calculated fields); read-only fields refuse.
  void SetData(const void* source);
  bool IsNull() const;
  void Clear() { SetData(nullptr); }

  // Value conversions. A kind that has no such conversion raises "Cannot access field '%s'
  // as type %s"; text that does not convert raises platform::EConvertError. No value reads
  // as the empty text, 0, false or 30 December 1899.
  std::string AsString() const;
  virtual void SetAsString(std::string_view value);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual platform::TDateTime AsDateTime() const;
  virtual void SetAsDateTime(platform::TDateTime value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  // The text a user sees; for our kinds the same as AsString.
  std::string DisplayText() const;
  // Writes the value's text (display form or AsString form) into `text`, reusing its room:
  // the form that walks many records without allocating.
  virtual void GetText(std::string& text, bool displayText) const = 0;
  // The same text held by the field, or read in place from the dataset's record buffer: valid
  // until the field is read again or the dataset moves or changes. The form for walks that
  // only pass the bytes on (the grid, the export): no copy and no allocation per value.
  virtual std::string_view TextView(bool displayText) const;

 protected:
  [[noreturn]] void AccessError(const char* typeName) const;
  // Raises the field's own range error for a value outside [low, high].
  [[noreturn]] void RangeError(const std::string& value, const std::string& low,
                               const std::string& high) const;
  // Refuses writes the dataset's state or the field's read-only flag do not allow.
  void CheckWritable() const;
  // The dataset's quick forms of the value (TDataSet::FetchFloatText, FetchDateParts).
  bool QuickFloatText(char decimalSeparator, char* out, size_t& length) const;
  bool QuickDateParts(platform::TDateTimeParts& parts) const;
  // The dataset's text bytes of the field (TDataSet::FetchTextBytes), and whether the dataset
  // may translate the texts it reads (TDataSet::TranslatesText).
  bool QuickTextBytes(std::string_view& bytes) const;
  bool TextTranslated() const;
  // Room of at least `size` bytes for the field's text, kept from read to read.
  char* TextRoom(size_t size) const;

 private:
  friend class TDataSet;

  std::string FFieldName;
  TFieldType FDataType;
  TFieldKind FFieldKind = fkData;
  int32_t FSize;
  int32_t FFieldNo = 0;
  int32_t FIndex = -1;
  int32_t FOffset = 0;
  TDataSet* FDataSet = nullptr;
  bool FReadOnly = false;
  bool FVisible = true;
  bool FRequired = false;
  TAlignment FAlignment = taLeftJustify;
  mutable std::string FTextRoom;
};

class TStringField : public TField {
 public:
  explicit TStringField(std::string fieldName, int32_t size = 20);
  int32_t DataSize() const override { return Size() + 1; }
  // Texts are translated from and to the table's code page (true at creation).
  bool Transliterate = true;

  void GetText(std::string& text, bool displayText) const override;
  // Untranslated text is the record's own bytes.
  std::string_view TextView(bool displayText) const override;
  void SetAsString(std::string_view value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  platform::TDateTime AsDateTime() const override;
  void SetAsDateTime(platform::TDateTime value) override;
  // A text starting with T, t, Y or y is true.
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;

  // The value without allocating: a pointer to the field's own zero-terminated copy
  // (translated), valid until the next read of this field; nullptr when there is none.
  const char* GetValue() const;

 private:
  mutable std::vector<char> FBuffer;
};

// Integer kinds of at most 32 bits, with their range.
class TIntegerField : public TField {
 public:
  explicit TIntegerField(std::string fieldName);
  int32_t DataSize() const override { return 4; }

  void GetText(std::string& text, bool displayText) const override;
  std::string_view TextView(bool displayText) const override;
  // The empty text stores no value.
  void SetAsString(std::string_view value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override { return AsInteger(); }
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override { return AsInteger(); }
  // Rounds to the nearest integer.
  void SetAsFloat(double value) override;
  virtual bool GetValue(int32_t& value) const;

 protected:
  TIntegerField(std::string fieldName, TFieldType dataType, int32_t minValue, int32_t maxValue);
  // Stores a value already checked against the range.
  virtual void StoreValue(int32_t value);

 private:
  int32_t FMinValue;
  int32_t FMaxValue;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(std::string fieldName);
  int32_t DataSize() const override { return 2; }
  bool GetValue(int32_t& value) const override;

 protected:
  void StoreValue(int32_t value) override;
};

// Read-only when its definition says so (an autoincrement field's is).
class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(std::string fieldName);
};

class TLargeintField : public TField {
 public:
  explicit TLargeintField(std::string fieldName);
  int32_t DataSize() const override { return 8; }

  void GetText(std::string& text, bool displayText) const override;
  std::string_view TextView(bool displayText) const override;
  void SetAsString(std::string_view value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsLargeInt(value); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
  void SetAsFloat(double value) override;
  bool GetValue(int64_t& value) const;
};

// Shown in the platform's general format with at most 15 significant digits.
class TFloatField : public TField {
 public:
  explicit TFloatField(std::string fieldName);
  int32_t DataSize() const override { return 8; }

  void GetText(std::string& text, bool displayText) const override;
  std::string_view TextView(bool displayText) const override;
  void SetAsString(std::string_view value) override;
  // Rounds to the nearest integer.
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsFloat(value); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  bool GetValue(double& value) const;
  // The least number of digits after the separator the display text shows, filled with zeros
  // ("1450,00" for 2); 0, the default, shows what the general format gives. AsString keeps
  // the general format.
  int32_t DisplayDecimals() const { return FDisplayDecimals; }
  void SetDisplayDecimals(int32_t decimals) { FDisplayDecimals = decimals; }

 protected:
  TFloatField(std::string fieldName, TFieldType dataType);

 private:
  int32_t FDisplayDecimals = 0;
};

// A float kind of its own; shown like TFloatField (the page and the grid show currency values
// as plain numbers).
class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(std::string fieldName);
};

// Shown as "True" or "False"; the text of a value may be any prefix of either, in any case.
class TBooleanField : public TField {
 public:
  explicit TBooleanField(std::string fieldName);
  int32_t DataSize() const override { return 2; }

  void GetText(std::string& text, bool displayText) const override;
  std::string_view TextView(bool displayText) const override;
  void SetAsString(std::string_view value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  bool GetValue(bool& value) const;
};

// Shown as the date in the short date format, a blank and the time in the long time format;
// the time is left out at midnight. Texts are read in the order of the short date format's
// day, month and year, optionally followed by hours, minutes and seconds.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(std::string fieldName);
  ~TDateTimeField() override;
  int32_t DataSize() const override { return 8; }

  void GetText(std::string& text, bool displayText) const override;
  std::string_view TextView(bool displayText) const override;
  void SetAsString(std::string_view value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  platform::TDateTime AsDateTime() const override;
  void SetAsDateTime(platform::TDateTime value) override;
  bool GetValue(platform::TDateTime& value) const;

 protected:
  TDateTimeField(std::string fieldName, TFieldType dataType);
  // The date (and, when `withTime` and not midnight, the time) as text, in the field's room.
  std::string_view FormatParts(const platform::TDateTimeParts& parts, bool withTime) const;

 private:
  struct TPatterns;
  // The patterns of the settings in force, read again only when the settings change.
  const TPatterns& Patterns() const;
  mutable std::unique_ptr<TPatterns> FPatterns;
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(std::string fieldName);
  int32_t DataSize() const override { return 4; }
  void GetText(std::string& text, bool displayText) const override;
  std::string_view TextView(bool displayText) const override;
  void SetAsString(std::string_view value) override;
  platform::TDateTime AsDateTime() const override;
  void SetAsDateTime(platform::TDateTime value) override;
};

// Bytes read and written whole through the dataset's blob streams. The text is the content
// as it is (a memo's content is translated by the stream, not by the field).
class TBlobField : public TField {
 public:
  explicit TBlobField(std::string fieldName, TFieldType dataType = ftBlob);
  bool IsBlob() const override { return true; }
  // The stream translates the content between the code pages (memo fields only).
  bool Transliterate = false;

  void GetText(std::string& text, bool displayText) const override;
  // Replaces the content (write mode); the dataset must be editing.
  void SetAsString(std::string_view value) override;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(std::string fieldName);
};

// A fixed number of bytes whose meaning the dataset's source does not know (ftBytes). Its text
// is the bytes in hexadecimal, two lower-case digits each; it takes no value from text.
class TBytesField : public TField {
 public:
  TBytesField(std::string fieldName, int32_t size);
  int32_t DataSize() const override { return Size(); }

  void GetText(std::string& text, bool displayText) const override;
};

// The field class the framework creates for a definition of kind `dataType`; nullptr for a
// kind it has no class for.
std::unique_ptr<TField> CreateFieldOfKind(TFieldType dataType, const std::string& name,
                                          int32_t size);

// Date and time text under the settings in force, as date fields read it: day, month and
// year in the order of the short date format, then optionally hours, minutes, seconds (and
// AM/PM). False when the text is no such date.
bool TryTextToDateTime(std::string_view text, bool withTime, platform::TDateTime& value);

}  // namespace db
