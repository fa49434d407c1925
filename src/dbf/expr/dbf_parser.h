// TDbfParser: the expression parser of the table engine. Its vocabulary is the table
// expression language ("+", = < > <= >= <> #, NOT AND OR, STR DTOS SUBSTR UPPER LOWER, and the
// dBASE words of dbf_prsfunc.h); names it
// does not know are fields of the bound table file, read per record by field variables. Index
// keys, filters and master/detail links compile a text with Compile and evaluate it with
// EvaluateRecord. The parser owns its field variables; the table file is borrowed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbf/expr/dbf_prscore.h"
#include "dbf/expr/dbf_prsfunc.h"
#include "dbf/table/dbf_fields.h"

namespace dbf {

class TDbfFile;

// A field variable loads one field of a record into the storage its variable word reads.
// Records are whole records as stored (byte 0 the deletion flag); a field's Size bytes at its
// FOffset must lie inside them.
class TFieldVar {
 public:
  TFieldVar(TDbfFieldDef* fieldDef, TDbfFile* dbfFile) : FFieldDef(fieldDef), FDbfFile(dbfFile) {}
  virtual ~TFieldVar() = default;
  TFieldVar(const TFieldVar&) = delete;
  TFieldVar& operator=(const TFieldVar&) = delete;

  // The storage the variable word reads (for text: the address of a text pointer).
  virtual char* FieldValueAddress() = 0;
  virtual TExprResultKind FieldResultType() const = 0;
  virtual void LoadFromRecord(const uint8_t* record) = 0;
  TDbfFieldDef* FieldDef() const { return FFieldDef; }

  // Loads the field of the record the context (set by the parser, outliving the variable)
  // names, once per evaluation: filters leave out what AND and OR do not need, and a field
  // named twice is read once.
  void SetContext(const TRecordContext* context) { FContext = context; }
  void LoadCurrent() {
    if (FLoadedGeneration == FContext->Generation) return;
    LoadFromRecord(FContext->Record);
    FLoadedGeneration = FContext->Generation;
  }
  static void LoadCurrentOf(void* variable) { static_cast<TFieldVar*>(variable)->LoadCurrent(); }

 protected:
  TDbfFieldDef* FFieldDef;
  TDbfFile* FDbfFile;

 private:
  const TRecordContext* FContext = nullptr;
  uint64_t FLoadedGeneration = 0;
};

class TStringFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  char* FieldValueAddress() override { return reinterpret_cast<char*>(&FValuePtr); }
  TExprResultKind FieldResultType() const override { return rkString; }
  // Where the length of a NUL-terminated text is kept as it loads; null when it is not.
  virtual const int32_t* TextLengthAddress() const { return nullptr; }

 protected:
  const char* FValuePtr = nullptr;
};

// The field's Size bytes in place inside the record: not copied, no NUL.
class TRawStringFieldVar : public TStringFieldVar {
 public:
  using TStringFieldVar::TStringFieldVar;
  void LoadFromRecord(const uint8_t* record) override;
};

// A NUL-terminated copy without trailing blanks (one blank is left of an all-blank field),
// translated from the table's code page to the ANSI code page.
class TAnsiStringFieldVar : public TStringFieldVar {
 public:
  TAnsiStringFieldVar(TDbfFieldDef* fieldDef, TDbfFile* dbfFile);
  void LoadFromRecord(const uint8_t* record) override;
  const int32_t* TextLengthAddress() const override { return &FLength; }

 private:
  std::unique_ptr<char[]> FBuffer;  // Size + 1 bytes
  int32_t FLength = 0;              // bytes before the NUL
};

// A logical field as a truth value: 1 for T t Y y, else 0 (a filter's reading of it).
class TLogicalFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  char* FieldValueAddress() override { return reinterpret_cast<char*>(&FValue); }
  TExprResultKind FieldResultType() const override { return rkBoolean; }
  void LoadFromRecord(const uint8_t* record) override;

 private:
  uint8_t FValue = 0;
};

// A field with no value loads 0.
class TFloatFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  char* FieldValueAddress() override { return reinterpret_cast<char*>(&FValue); }
  TExprResultKind FieldResultType() const override { return rkFloat; }
  void LoadFromRecord(const uint8_t* record) override;

 private:
  double FValue = 0;
};

class TIntegerFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  char* FieldValueAddress() override { return reinterpret_cast<char*>(&FValue); }
  TExprResultKind FieldResultType() const override { return rkInteger; }
  void LoadFromRecord(const uint8_t* record) override;

 private:
  int32_t FValue = 0;
};

class TLargeIntFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  char* FieldValueAddress() override { return reinterpret_cast<char*>(&FValue); }
  TExprResultKind FieldResultType() const override { return rkLargeInt; }
  void LoadFromRecord(const uint8_t* record) override;

 private:
  int64_t FValue = 0;
};

// The platform date-time of a date or date-time field; 0 (30 December 1899) without a value.
class TDateTimeFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  char* FieldValueAddress() override { return reinterpret_cast<char*>(&FValue); }
  TExprResultKind FieldResultType() const override { return rkDateTime; }
  void LoadFromRecord(const uint8_t* record) override;

 private:
  double FValue = 0;
};

class TDbfParser : public TCustomExpressionParser {
 public:
  explicit TDbfParser(TDbfFile* dbfFile = nullptr);
  ~TDbfParser() override;

  void RegisterVocabulary() override;
  void ResolveUnknownName(const std::string& name) override;
  void ResolveUnknownFunction(const std::string& name) override;
  bool NamesVariable(const std::string& name) override;
  void UnterminatedText(std::string_view literal) override;
  std::string GetExpressionText() const override { return FExpressionText; }
  TExprResultKind GetResultType() const override;
  void ClearCompiled() override;

  // Compiles an expression, or binds a single field name without compiling. Sets the result
  // kind and length (bytes; for text the length on an empty record). Throws EParserException
  // or EDbfError; a result longer than 100 bytes is refused after compiling, unless the
  // expression is a filter.
  virtual void Compile(std::string_view text);
  // Loads the bound fields from `record` and evaluates. The result stays valid until the next
  // EvaluateRecord, Compile or ClearCompiled; for a single raw text field it points into
  // `record` (ResultLength bytes, no NUL). Throws EParserException when nothing is compiled.
  virtual const char* EvaluateRecord(const uint8_t* record);

  // The record number RECNO() gives in the evaluations that follow (0 when unknown).
  void SetRecNo(int32_t recNo) { FContext.RecNo = recNo; }

  TDbfFile* DbfFile() const { return FDbfFile; }
  void SetDbfFile(TDbfFile* dbfFile) { FDbfFile = dbfFile; }
  // String comparisons ignore case (true at creation).
  bool CaseInsensitive() const { return FCaseInsensitive; }
  // String fields are read as stored (true at creation); false: trimmed and translated to the
  // ANSI code page. Changing either setting clears what is compiled and rebuilds the
  // vocabulary: assign them before Compile.
  bool RawStringFields() const { return FRawStringFields; }
  void SetCaseInsensitive(bool value);
  void SetRawStringFields(bool value);
  // The expression selects records (a filter) rather than building index keys (false at
  // creation). A filter's errors name their cause: an unknown field, function or operator,
  // or text without its closing quote (which an index key takes as text); and its result is
  // not held to the length of an index key.
  bool ForFilter() const { return FForFilter; }
  void SetForFilter(bool value) { FForFilter = value; }

  TExprResultKind ResultType() const { return GetResultType(); }
  // The compiled text is one field, evaluated without a chain: a text result is then exactly
  // ResultLength bytes with no NUL.
  bool IsSingleField() const { return !FIsExpression; }
  int32_t ResultLength() const { return FResultLength; }
  const std::string& ExpressionText() const { return FExpressionText; }

  // Longest result Compile accepts, in bytes.
  static constexpr int32_t kMaxResultLength = 100;

 private:
  // Length of the text the compiled expression gives for a new, empty record of the table.
  int32_t EmptyRecordResultLength();

  TDbfFile* FDbfFile;
  // The names as written in the expression, with their variables, in the order of binding.
  std::vector<std::pair<std::string, std::unique_ptr<TFieldVar>>> FFieldVars;
  std::string FExpressionText;
  int32_t FResultLength = 0;
  bool FIsExpression = true;
  TExprResultKind FFieldType = rkUnknown;
  bool FCaseInsensitive = true;
  bool FRawStringFields = true;
  bool FForFilter = false;
  // What DELETED() and RECNO() read.
  TRecordContext FContext;
};

}  // namespace dbf
