// Reading CSV as RFC 4180 describes it: fields separated by a delimiter, records ended by CR LF
// (a lone LF or CR is taken too), a field in double quotes may hold the delimiter, line breaks
// and quotes (doubled). A quote inside an unquoted field is taken as it is; text after a closing
// quote, or a quoted field the input ends in, is an error naming its line. Bytes are passed on
// as they are (UTF-8 in, UTF-8 out); a UTF-8 byte-order mark at the start is skipped.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace cli {

class TCsvReader {
 public:
  TCsvReader(std::istream& in, char delimiter);
  // The next record's fields; false at the end of the input. Blank lines (no byte at all
  // between two line ends) are skipped. Throws std::runtime_error naming the line.
  bool Next(std::vector<std::string>& fields);
  // The line the last record returned starts on (1-based).
  long RecordLine() const { return FRecordLine; }

 private:
  int Get();
  int Peek();

  std::istream& FIn;
  char FDelimiter;
  long FLine = 1;
  long FRecordLine = 0;
  bool FStarted = false;
  std::vector<char> FBuffer;
  size_t FAt = 0;
  size_t FEnd = 0;
};

}  // namespace cli
