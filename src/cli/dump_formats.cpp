#include "cli/dump_formats.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "cli/value_text.h"
#include "dbf/table/dbf_constants.h"
#include "platform/codepage.h"
#include "platform/word_scan.h"

namespace cli {
namespace {

using exporter::TTextBuffer;

// PostgreSQL's reserved key words, which a name may only be as a quoted identifier.
constexpr std::string_view kReserved[] = {"all",
                                          "analyse",
                                          "analyze",
                                          "and",
                                          "any",
                                          "array",
                                          "as",
                                          "asc",
                                          "asymmetric",
                                          "authorization",
                                          "binary",
                                          "both",
                                          "case",
                                          "cast",
                                          "check",
                                          "collate",
                                          "collation",
                                          "column",
                                          "concurrently",
                                          "constraint",
                                          "create",
                                          "cross",
                                          "current_catalog",
                                          "current_date",
                                          "current_role",
                                          "current_schema",
                                          "current_time",
                                          "current_timestamp",
                                          "current_user",
                                          "default",
                                          "deferrable",
                                          "desc",
                                          "distinct",
                                          "do",
                                          "else",
                                          "end",
                                          "except",
                                          "false",
                                          "fetch",
                                          "for",
                                          "foreign",
                                          "freeze",
                                          "from",
                                          "full",
                                          "grant",
                                          "group",
                                          "having",
                                          "ilike",
                                          "in",
                                          "initially",
                                          "inner",
                                          "intersect",
                                          "into",
                                          "is",
                                          "isnull",
                                          "join",
                                          "lateral",
                                          "leading",
                                          "left",
                                          "like",
                                          "limit",
                                          "localtime",
                                          "localtimestamp",
                                          "natural",
                                          "not",
                                          "notnull",
                                          "null",
                                          "offset",
                                          "on",
                                          "only",
                                          "or",
                                          "order",
                                          "outer",
                                          "overlaps",
                                          "placing",
                                          "primary",
                                          "references",
                                          "returning",
                                          "right",
                                          "select",
                                          "session_user",
                                          "similar",
                                          "some",
                                          "symmetric",
                                          "system_user",
                                          "table",
                                          "tablesample",
                                          "then",
                                          "to",
                                          "trailing",
                                          "true",
                                          "union",
                                          "unique",
                                          "user",
                                          "using",
                                          "variadic",
                                          "verbose",
                                          "when",
                                          "where",
                                          "window",
                                          "with"};

bool IsPlainName(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return std::find(std::begin(kReserved), std::end(kReserved), name) == std::end(kReserved);
}

std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Bytes that make a CSV field quoted (besides the delimiter), and those COPY escapes.
constexpr std::array<bool, 256> kCsvSpecial = [] {
  std::array<bool, 256> special{};
  for (const unsigned char c : {'"', '\r', '\n'}) special[c] = true;
  return special;
}();
constexpr std::array<bool, 256> kCopySpecial = [] {
  std::array<bool, 256> special{};
  for (const unsigned char c : {'\\', '\t', '\r', '\n', '\0'}) special[c] = true;
  return special;
}();

// Non-zero when one of the eight bytes is one COPY escapes; the lowest set bit marks the
// first such byte exactly.
uint64_t CopySpecialBits(uint64_t word) {
  using platform::BytesEqual;
  return BytesEqual(word, '\\') | BytesEqual(word, '\t') | BytesEqual(word, '\r') |
         BytesEqual(word, '\n') | platform::ZeroBytes(word);
}

// Whether JSON escapes the byte: a quote, a backslash or one below 0x20.
bool IsJsonSpecial(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\';
}

// Non-zero when one of the eight bytes needs an escape; the lowest set bit marks the first
// such byte exactly (a borrow only sets bits above a true match).
uint64_t JsonSpecialBits(uint64_t word) {
  using platform::BytesEqual;
  const uint64_t control = (word - platform::kEveryByte * 0x20) & ~word & platform::kHighBits;
  return control | BytesEqual(word, '"') | BytesEqual(word, '\\');
}

// The position of the first byte JSON escapes, or text.size() when there is none.
size_t FirstJsonSpecial(std::string_view text) {
  return platform::FindSpecial(text, JsonSpecialBits,
                               [](char c) { return IsJsonSpecial(static_cast<unsigned char>(c)); });
}

// Per byte: its escape's length (0 for a byte written as it is) and its text.
struct TJsonEscape {
  uint8_t Length;
  char Text[7];
};
constexpr std::array<TJsonEscape, 256> kJsonEscapes = [] {
  std::array<TJsonEscape, 256> escapes{};
  constexpr char kHex[] = "0123456789abcdef";
  for (int c = 0; c < 0x20; ++c)
    escapes[static_cast<size_t>(c)] = {6, {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15], 0}};
  for (const auto& [c, second] : {std::pair{'"', '"'}, std::pair{'\\', '\\'}, std::pair{'\n', 'n'},
                                  std::pair{'\r', 'r'}, std::pair{'\t', 't'}})
    escapes[static_cast<unsigned char>(c)] = {2, {'\\', second, 0, 0, 0, 0, 0}};
  return escapes;
}();

// Writes `text` with JSON's escapes at `dest` (room for six bytes per byte of the text and 8
// more) and returns the end. Runs without an escape go over eight bytes at a time, each
// escape's bytes come from a table.
char* WriteJsonEscaped(std::string_view text, char* dest) {
  return platform::CopyEscaped(
      text, dest, JsonSpecialBits,
      [](char c) { return IsJsonSpecial(static_cast<unsigned char>(c)); },
      [](char c, char*& out) {
        const TJsonEscape& escape = kJsonEscapes[static_cast<unsigned char>(c)];
        std::memcpy(out, escape.Text, 6);
        out += escape.Length;
      });
}

// Delimiters that never occur in the texts of numbers, dates and logicals.
bool DelimiterOutsidePlainTexts(char delimiter) {
  return delimiter == ',' || delimiter == ';' || delimiter == '\t' || delimiter == '|';
}

}  // namespace

std::string QuotePostgresName(const std::string& name) {
  if (IsPlainName(name)) return name;
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string PostgresTypeOf(const dbf::TDbfFieldDef& def) {
  using namespace dbf;
  switch (def.FieldType()) {
    case ftString:
      return def.Size() > 0 ? fmt::format("varchar({})", def.Size()) : "text";
    case ftSmallint:
      return "smallint";
    case ftInteger:
    case ftAutoInc:
      return "integer";
    case ftLargeint:
      return "bigint";
    case ftCurrency:
      return "numeric(19,4)";
    case ftFloat: {
      if (def.NativeFieldType() != 'N' && def.NativeFieldType() != 'F') return "double precision";
      // Room for every digit the stored text can hold before the point and all the declared
      // ones after it: some writers store whole numbers as wide as the field.
      const int32_t scale = std::clamp(def.Precision(), 0, 100);
      const int32_t precision = std::clamp(def.StoredSize() + scale, 1, 1000);
      return fmt::format("numeric({},{})", precision, std::min(scale, precision));
    }
    case ftBoolean:
      return "boolean";
    case ftDate:
      return "date";
    case ftDateTime:
      return "timestamp";
    case ftBlob:
    case ftDBaseOle:
    case ftBytes:
      return "bytea";
    default:
      return "text";
  }
}

TDumpFormatWriter::TDumpFormatWriter(exporter::TDbfFileSource& source, dbf::TDbfFile& table,
                                     exporter::TPageFile& out, const TDumpFormatOptions& options)
    : FSource(source), FTable(table), FOut(out), FOptions(options) {
  const bool csv = options.Format == TDumpFormat::Csv;
  for (int i = 0; i < source.FieldCount(); ++i) {
    const dbf::TDbfFieldDef& def = table.FieldDefs().Items(i);
    const bool plain =
        source.IsPlainText(i) && (!csv || DelimiterOutsidePlainTexts(options.Delimiter));
    const TJsonValue json = JsonValueOf(def);
    FJson.push_back(json == TJsonValue::Quoted && plain ? TJsonValue::QuotedPlain : json);
    if (source.IsBinary(i))
      FCells.push_back(TCell::Binary);
    else if (def.FieldType() == dbf::ftBytes && options.Format == TDumpFormat::Sql)
      FCells.push_back(TCell::ByteaHex);
    else
      FCells.push_back(plain ? TCell::Plain : TCell::Checked);
  }
}

TDumpFormatWriter::TJsonValue TDumpFormatWriter::JsonValueOf(const dbf::TDbfFieldDef& def) {
  using namespace dbf;
  switch (def.FieldType()) {
    case ftString:
    case ftDate:
    case ftBytes:
      return TJsonValue::Quoted;
    case ftDateTime:
      return TJsonValue::DateTime;
    case ftMemo:
      return TJsonValue::Memo;
    case ftBlob:
    case ftDBaseOle:
      return TJsonValue::Binary;
    default:
      return TJsonValue::Bare;
  }
}

void TDumpFormatWriter::WriteHead() {
  if (FOptions.Format == TDumpFormat::Jsonl) return;
  const dbf::TDbfFieldDefs& defs = FTable.FieldDefs();
  std::vector<std::string> names;
  for (int i = 0; i < defs.Count(); ++i)
    names.push_back(platform::ToUtf8(FTable.UseCodePage(), defs.Items(i).FieldName));
  TTextBuffer& out = FOut.Buffer();
  if (FOptions.Format == TDumpFormat::Csv) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out.Append(FOptions.Delimiter);
      const size_t start = out.Size();
      out.Append(names[i]);
      QuoteTail(start);
    }
    out.Append("\r\n");
    return;
  }
  const std::string table = QuotePostgresName(FOptions.Table);
  std::string head = "SET client_encoding = 'UTF8';\nBEGIN;\n";
  if (FOptions.Drop) head += fmt::format("DROP TABLE IF EXISTS {};\n", table);
  head += fmt::format("CREATE TABLE {} (", table);
  std::string columns;
  for (int i = 0; i < defs.Count(); ++i) {
    const std::string name = QuotePostgresName(AsciiLower(names[static_cast<size_t>(i)]));
    head += fmt::format("{}\n  {} {}", i > 0 ? "," : "", name, PostgresTypeOf(defs.Items(i)));
    columns += (i > 0 ? ", " : "") + name;
  }
  head += fmt::format("\n);\nCOPY {} ({}) FROM stdin;\n", table, columns);
  out.Append(head);
}

void TDumpFormatWriter::WriteRecord() {
  if (FOptions.Format == TDumpFormat::Jsonl) return WriteJsonRecord();
  const bool csv = FOptions.Format == TDumpFormat::Csv;
  const char separator = csv ? FOptions.Delimiter : '\t';
  TTextBuffer& out = FOut.Buffer();
  // Each field is followed by the separator; the last one's becomes the line's end.
  const int count = static_cast<int>(FCells.size());
  for (int i = 0; i < count; ++i) {
    WriteField(i, FCells[static_cast<size_t>(i)]);
    out.Append(separator);
  }
  if (count > 0) out.Truncate(out.Size() - 1);
  if (csv)
    out.AppendBlock("\r\n", 2);
  else
    out.Append('\n');
  FOut.Drain();
}

void TDumpFormatWriter::WriteTail() {
  if (FOptions.Format == TDumpFormat::Sql) FOut.Buffer().Append("\\.\nCOMMIT;\n");
}

void TDumpFormatWriter::WriteJsonRecord() {
  TTextBuffer& out = FOut.Buffer();
  UpdateRecNoText(FSource.CurrentRecNo());
  out.AppendBlock(FRecNoText, FRecNoLength);
  static constexpr char kDeleted[2][32] = {",\"deleted\":false,\"values\":[",
                                           ",\"deleted\":true,\"values\":["};
  const bool deleted = FSource.CurrentRecord()[0] == dbf::kRecordDeleted;
  out.AppendBlock(kDeleted[deleted], sizeof ",\"deleted\":false,\"values\":[" - 1 - deleted);
  FCutMemos.clear();
  const int count = static_cast<int>(FJson.size());
  // Each value is followed by a comma; the last one's becomes the bracket.
  for (int i = 0; i < count; ++i) {
    WriteJsonField(i, FJson[static_cast<size_t>(i)]);
    out.Append(',');
  }
  if (count > 0)
    out.Reserve(0)[-1] = ']';
  else
    out.Append(']');
  if (!FCutMemos.empty()) {
    // Memos cut at the end of a damaged memo file, by field name.
    out.Append(",\"damaged\":[");
    for (size_t i = 0; i < FCutMemos.size(); ++i) {
      if (i > 0) out.Append(',');
      out.Append('"');
      const size_t start = out.Size();
      out.Append(
          platform::ToUtf8(FTable.UseCodePage(), FTable.FieldDefs().Items(FCutMemos[i]).FieldName));
      EscapeJsonTail(start);
      out.Append('"');
    }
    out.Append(']');
  }
  out.AppendBlock("}\n", 2);
  FOut.Drain();
}

// The record numbers mostly follow one another: the next one's digits are the last one's
// counted up in place.
void TDumpFormatWriter::UpdateRecNoText(int32_t recNo) {
  static constexpr char kRecNo[] = "{\"recno\":";
  constexpr size_t kStart = sizeof kRecNo - 1;
  if (FLastRecNo > 0 && recNo == int64_t{FLastRecNo} + 1) {
    size_t i = FRecNoLength;
    while (i > kStart && FRecNoText[i - 1] == '9') FRecNoText[--i] = '0';
    if (i > kStart) {
      ++FRecNoText[i - 1];
      FLastRecNo = recNo;
      return;
    }
  }
  std::memcpy(FRecNoText, kRecNo, kStart);
  char* const digits = FRecNoText + kStart;
  FRecNoLength =
      static_cast<size_t>(std::to_chars(digits, std::end(FRecNoText), recNo).ptr - FRecNoText);
  FLastRecNo = recNo;
}

void TDumpFormatWriter::WriteJsonField(int field, TJsonValue kind) {
  TTextBuffer& out = FOut.Buffer();
  const size_t start = out.Size();
  if (kind == TJsonValue::Bare) {
    FSource.FieldText(field, out);
    if (out.Size() == start) out.AppendBlock("null", 4);
    return;
  }
  if (kind == TJsonValue::Memo) return WriteJsonMemo(FTable.FieldDefs().Items(field));
  out.Append('"');
  const size_t text = out.Size();
  FSource.FieldText(field, out);
  if (out.Size() == text) {
    out.Truncate(start);
    out.AppendBlock("null", 4);
    return;
  }
  switch (kind) {
    case TJsonValue::Quoted:
      // Most texts hold nothing to escape: only the look is inline.
      if (const size_t first = FirstJsonSpecial(out.View(text)); text + first != out.Size())
        EscapeJsonAt(text + first);
      break;
    case TJsonValue::QuotedPlain:  // dates and hexadecimal bytes hold nothing JSON escapes
      break;
    case TJsonValue::DateTime:
      // yyyy-MM-dd HH:mm:ss takes a T for its blank, 9 bytes before the end.
      out.Reserve(1)[-9] = 'T';
      break;
    default:
      if (FTable.LastMemoCut()) FCutMemos.push_back(field);
      FScratch.assign(out.View(text));
      out.Truncate(text);
      out.Append(Base64Encode(FScratch));
  }
  out.Append('"');
}

// A memo's text, converted and escaped piece by piece; the output is handed over between
// pieces once it has grown large.
void TDumpFormatWriter::WriteJsonMemo(const dbf::TDbfFieldDef& def) {
  TTextBuffer& out = FOut.Buffer();
  if (!FTable.ReadMemo(def, FSource.CurrentRecord(), FMemo)) return out.AppendBlock("null", 4);
  if (FTable.LastMemoCut()) FCutMemos.push_back(def.Index());
  out.Append('"');
  platform::ToUtf8InPieces(FTable.UseCodePage(), FMemo, kMemoPiece, [this](std::string_view utf8) {
    AppendJsonEscaped(utf8);
    FOut.Drain();
  });
  out.Append('"');
}

// JSON's escapes for a quote, a backslash and the control characters.
void TDumpFormatWriter::EscapeJsonTail(size_t from) {
  const size_t first = FirstJsonSpecial(FOut.Buffer().View(from));
  if (from + first != FOut.Buffer().Size()) EscapeJsonAt(from + first);
}

void TDumpFormatWriter::EscapeJsonAt(size_t first) {
  TTextBuffer& out = FOut.Buffer();
  // What comes before the first escape stays where it is.
  FScratch.assign(out.View(first));
  out.Truncate(first);
  AppendJsonEscaped(FScratch);
}

void TDumpFormatWriter::AppendJsonEscaped(std::string_view text) {
  TTextBuffer& out = FOut.Buffer();
  char* const begin = out.Reserve(text.size() * 6 + 8);
  out.Commit(static_cast<size_t>(WriteJsonEscaped(text, begin) - begin));
}

void TDumpFormatWriter::WriteField(int field, TCell cell) {
  TTextBuffer& out = FOut.Buffer();
  const size_t start = out.Size();
  // bytea's hex form, its backslash escaped for COPY.
  if (cell == TCell::ByteaHex) out.AppendBlock("\\\\x", 3);
  const size_t text = out.Size();
  FSource.FieldText(field, out);
  if (out.Size() == text) {
    out.Truncate(start);
    if (FOptions.Format == TDumpFormat::Sql) out.AppendBlock("\\N", 2);
    return;
  }
  if (cell == TCell::Plain || cell == TCell::ByteaHex) return;
  if (cell == TCell::Binary) {
    EncodeBinaryTail(start);
    // Base64 has + / = among its letters; the hex form needs no more escapes.
    if (FOptions.Format == TDumpFormat::Csv) QuoteTail(start);
    return;
  }
  if (FOptions.Format == TDumpFormat::Csv)
    QuoteTail(start);
  else
    EscapeCopyTail(start);
}

// Puts the field in quotes, its quotes doubled, when it holds a quote, a line break or the
// delimiter.
void TDumpFormatWriter::QuoteTail(size_t from) {
  TTextBuffer& out = FOut.Buffer();
  const std::string_view tail = out.View(from);
  const uint64_t delimiter = platform::kEveryByte * static_cast<uint8_t>(FOptions.Delimiter);
  const auto specialBits = [delimiter](uint64_t word) {
    using platform::BytesEqual;
    return BytesEqual(word, '"') | BytesEqual(word, '\r') | BytesEqual(word, '\n') |
           platform::ZeroBytes(word ^ delimiter);
  };
  const auto isSpecial = [this](char c) {
    return kCsvSpecial[static_cast<unsigned char>(c)] || c == FOptions.Delimiter;
  };
  if (platform::FindSpecial(tail, specialBits, isSpecial) == tail.size()) return;
  FScratch.assign(tail);
  out.Truncate(from);
  char* const begin = out.Reserve(FScratch.size() * 2 + 2);
  char* dest = begin;
  *dest++ = '"';
  const std::string_view text = FScratch;
  size_t plain = 0;
  for (size_t quote = text.find('"'); quote != std::string_view::npos;
       quote = text.find('"', quote + 1)) {
    std::memcpy(dest, text.data() + plain, quote + 1 - plain);
    dest += quote + 1 - plain;
    plain = quote;  // the quote again
  }
  std::memcpy(dest, text.data() + plain, text.size() - plain);
  dest += text.size() - plain;
  *dest++ = '"';
  out.Commit(static_cast<size_t>(dest - begin));
}

// COPY's text format: backslash, tab, CR and LF as backslash sequences. A zero byte, which no
// PostgreSQL text can hold, becomes U+FFFD.
void TDumpFormatWriter::EscapeCopyTail(size_t from) {
  TTextBuffer& out = FOut.Buffer();
  const std::string_view tail = out.View(from);
  const auto isSpecial = [](char c) { return kCopySpecial[static_cast<unsigned char>(c)]; };
  if (platform::FindSpecial(tail, CopySpecialBits, isSpecial) == tail.size()) return;
  FScratch.assign(tail);
  out.Truncate(from);
  // Room for every byte as U+FFFD (three bytes) and 8 more for the word copies.
  char* const begin = out.Reserve(FScratch.size() * 3 + 8);
  const auto escape = [](char c, char*& dest) {
    switch (c) {
      case '\\':
        std::memcpy(dest, "\\\\", 2);
        break;
      case '\t':
        std::memcpy(dest, "\\t", 2);
        break;
      case '\r':
        std::memcpy(dest, "\\r", 2);
        break;
      case '\n':
        std::memcpy(dest, "\\n", 2);
        break;
      default:
        std::memcpy(dest, "\xEF\xBF\xBD", 3);
        ++dest;
    }
    dest += 2;
  };
  char* const dest = platform::CopyEscaped(FScratch, begin, CopySpecialBits, isSpecial, escape);
  out.Commit(static_cast<size_t>(dest - begin));
}

// A binary memo's bytes: base64 in CSV, bytea's hex form (its backslash escaped for COPY) in
// SQL.
void TDumpFormatWriter::EncodeBinaryTail(size_t from) {
  TTextBuffer& out = FOut.Buffer();
  FScratch.assign(out.View(from));
  out.Truncate(from);
  if (FOptions.Format == TDumpFormat::Csv) return out.Append(Base64Encode(FScratch));
  static constexpr char kHex[] = "0123456789abcdef";
  char* text = out.Reserve(3 + FScratch.size() * 2);
  text[0] = '\\';
  text[1] = '\\';
  text[2] = 'x';
  size_t length = 3;
  for (const char c : FScratch) {
    const auto byte = static_cast<unsigned char>(c);
    text[length++] = kHex[byte >> 4];
    text[length++] = kHex[byte & 15];
  }
  out.Commit(length);
}

}  // namespace cli
