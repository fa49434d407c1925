/*
 * Splits a byte stream into CSV records, reading through a 64 KiB buffer that Peek refills and Get
 * steps through. Next skips a leading byte-order mark once and blank lines, then reads fields
 * until a line end, counting lines for errors and RecordLine.
 */
#include "cli/csv_reader.h"

#include <fmt/format.h>

#include <stdexcept>

namespace cli {

TCsvReader::TCsvReader(std::istream& in, char delimiter)
    : FIn(in), FDelimiter(delimiter), FBuffer(1 << 16) {}

int TCsvReader::Peek() {
  // Refill only once the buffer is used up; a zero-byte read means the end, or an error if the
  // stream went bad.
  if (FAt == FEnd) {
    FIn.read(FBuffer.data(), static_cast<std::streamsize>(FBuffer.size()));
    FEnd = static_cast<size_t>(FIn.gcount());
    FAt = 0;
    if (FEnd == 0) {
      if (FIn.bad()) throw std::runtime_error("cannot read the input");
      return -1;
    }
  }
  // Through unsigned char, bytes above 0x7F give 128..255 and never -1, the end.
  return static_cast<unsigned char>(FBuffer[FAt]);
}

int TCsvReader::Get() {
  const int c = Peek();
  if (c >= 0) ++FAt;
  return c;
}

bool TCsvReader::Next(std::vector<std::string>& fields) {
  fields.clear();
  if (!FStarted) {
    FStarted = true;
    static constexpr unsigned char kBom[] = {0xEF, 0xBB, 0xBF};
    // Only on the first call; the size check keeps the look inside the filled bytes.
    if (Peek() == kBom[0] && FEnd - FAt >= 3 &&
        static_cast<unsigned char>(FBuffer[FAt + 1]) == kBom[1] &&
        static_cast<unsigned char>(FBuffer[FAt + 2]) == kBom[2])
      FAt += 3;
  }
  // Blank lines between records.
  for (;;) {
    const int c = Peek();
    if (c < 0) return false;
    if (c != '\r' && c != '\n') break;
    Get();
    if (c == '\r' && Peek() == '\n') Get();
    ++FLine;
  }
  FRecordLine = FLine;
  std::string field;
  for (;;) {
    int c = Get();
    // A quote opens a quoted field only as its first byte; elsewhere it is kept as text.
    if (c == '"' && field.empty()) {
      const long opened = FLine;
      for (;;) {
        c = Get();
        if (c < 0)
          throw std::runtime_error(
              fmt::format("line {}: a quoted field is not closed before the end", opened));
        if (c == '"') {
          // A doubled quote: the second is consumed here and the first kept below, so "a""b" gives
          // a"b.
          if (Peek() != '"') break;
          Get();
        } else if (c == '\n' || (c == '\r' && Peek() != '\n')) {
          ++FLine;
        }
        field.push_back(static_cast<char>(c));
      }
      c = Get();
      if (c >= 0 && c != FDelimiter && c != '\r' && c != '\n')
        throw std::runtime_error(fmt::format("line {}: text after the closing quote of field {}",
                                             FLine, fields.size() + 1));
    } else {
      while (c >= 0 && c != FDelimiter && c != '\r' && c != '\n') {
        field.push_back(static_cast<char>(c));
        c = Get();
      }
    }
    fields.push_back(std::move(field));
    field.clear();
    // A delimiter before a line end still gives an empty last field: the next pass reads an empty
    // unquoted field.
    if (c == FDelimiter) continue;
    if (c == '\r' && Peek() == '\n') Get();
    if (c >= 0) ++FLine;
    return true;
  }
}

}  // namespace cli
