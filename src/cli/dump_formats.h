// The dump's record formats. JSON Lines: one object per record (see dump_command.cpp), memo
// texts converted and escaped in pieces so that the output's buffer stays small. For loading
// a table into other programs: CSV (RFC 4180, UTF-8, a header
// row of field names, CRLF line ends, no value as an empty field, binary memos as base64) and
// a PostgreSQL script (one transaction: CREATE TABLE with the fields' types, then COPY in the
// text format, no value as \N, binary memos as bytea hex). A field of a type the engine does
// not know is its bytes in hexadecimal text (JSON, CSV) or bytea (SQL). Field texts come from the
// export's record source in its data style, written straight into the output's buffer. The writer
// borrows the source and the output; the caller walks the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/dbf_file_source.h"
#include "export/page_file.h"

namespace cli {

enum class TDumpFormat { Jsonl, Csv, Sql };

struct TDumpFormatOptions {
  TDumpFormat Format = TDumpFormat::Csv;
  char Delimiter = ',';  // CSV only; never a quote, CR or LF
  std::string Table;     // SQL only: the table's name, as PostgreSQL shall show it
  bool Drop = false;     // SQL only: DROP TABLE IF EXISTS first
};

class TDumpFormatWriter {
 public:
  TDumpFormatWriter(exporter::TDbfFileSource& source, dbf::TDbfFile& table,
                    exporter::TPageFile& out, const TDumpFormatOptions& options);
  // The header row, or the script up to the COPY line (nothing for JSON Lines).
  void WriteHead();
  // The source's current record as one line.
  void WriteRecord();
  // The end of the COPY data and the transaction (nothing for the others).
  void WriteTail();

 private:
  // How a field's JSON value is written.
  enum class TJsonValue : uint8_t { Bare, Quoted, QuotedPlain, DateTime, Binary, Memo };
  // How a field's CSV or COPY text is written: as it comes, looked at for the characters the
  // format quotes or escapes, encoded as binary, or as bytea hex text behind its \\x.
  enum class TCell : uint8_t { Plain, Checked, Binary, ByteaHex };

  static TJsonValue JsonValueOf(const dbf::TDbfFieldDef& def);
  void WriteJsonRecord();
  void UpdateRecNoText(int32_t recNo);
  void WriteJsonField(int field, TJsonValue kind);
  void WriteJsonMemo(const dbf::TDbfFieldDef& def);
  void EscapeJsonTail(size_t from);
  // Escapes the buffer's text from `first`, the first byte JSON escapes in it.
  void EscapeJsonAt(size_t first);
  // Appends `text` (not in the output's buffer) with JSON's escapes.
  void AppendJsonEscaped(std::string_view text);
  void WriteField(int field, TCell cell);
  void QuoteTail(size_t from);
  void EscapeCopyTail(size_t from);
  void EncodeBinaryTail(size_t from);

  exporter::TDbfFileSource& FSource;
  dbf::TDbfFile& FTable;
  exporter::TPageFile& FOut;
  TDumpFormatOptions FOptions;
  std::vector<TCell> FCells;  // CSV and SQL, per field
  std::vector<TJsonValue> FJson;
  // The start of a JSON record up to its number's last digit, and the number it shows.
  char FRecNoText[32] = {};
  size_t FRecNoLength = 0;
  int32_t FLastRecNo = 0;
  std::vector<int32_t> FCutMemos;  // fields of the record whose memo was cut
  std::string FMemo;
  // Memo texts are converted in pieces of about this many bytes.
  static constexpr size_t kMemoPiece = 1 << 16;
  std::string FScratch;
};

// A name as PostgreSQL reads it back unchanged: as it is when it is a plain lower-case
// identifier that is not a reserved word, otherwise in double quotes.
std::string QuotePostgresName(const std::string& name);

// The PostgreSQL type a field's values are loaded into.
std::string PostgresTypeOf(const dbf::TDbfFieldDef& def);

}  // namespace cli
