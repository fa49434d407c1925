// The dump's formats for loading a table into other programs: CSV (RFC 4180, UTF-8, a header
// row of field names, CRLF line ends, no value as an empty field, binary memos as base64) and
// a PostgreSQL script (one transaction: CREATE TABLE with the fields' types, then COPY in the
// text format, no value as \N, binary memos as bytea hex). Field texts come from the export's
// record source in its data style, written straight into the output's buffer. The writer
// borrows the source and the output; the caller walks the records.
#pragma once

#include <cstddef>
#include <string>

#include "export/dbf_file_source.h"
#include "export/page_file.h"

namespace cli {

enum class TDumpFormat { Csv, Sql };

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
  // The header row, or the script up to the COPY line.
  void WriteHead();
  // The source's current record as one line.
  void WriteRecord();
  // The end of the COPY data and the transaction (nothing for CSV).
  void WriteTail();

 private:
  void WriteField(int field);
  void QuoteTail(size_t from);
  void EscapeCopyTail(size_t from);
  void EncodeBinaryTail(size_t from);

  exporter::TDbfFileSource& FSource;
  dbf::TDbfFile& FTable;
  exporter::TPageFile& FOut;
  TDumpFormatOptions FOptions;
  // Per field: whether its texts can be written without looking for special characters.
  std::vector<bool> FPlain;
  std::vector<bool> FBinary;
  std::string FScratch;
};

// A name as PostgreSQL reads it back unchanged: as it is when it is a plain lower-case
// identifier that is not a reserved word, otherwise in double quotes.
std::string QuotePostgresName(const std::string& name);

// The PostgreSQL type a field's values are loaded into.
std::string PostgresTypeOf(const dbf::TDbfFieldDef& def);

}  // namespace cli
