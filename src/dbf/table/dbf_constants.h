// What callers of the table file need to read its records and tell its levels apart: the
// version codes and the record's deletion flag. The byte offsets of headers and descriptors
// stay in dbf_layout.h, which only the table file's own code reads.
#pragma once

#include <cstdint>

#include "dbf/base/dbf_levels.h"

namespace dbf {

// Byte after the last record.
constexpr uint8_t kEndOfFile = 0x1A;
// Deletion flag (record byte 0).
constexpr uint8_t kRecordActive = ' ';
constexpr uint8_t kRecordDeleted = '*';
// Only these two flags make a record. Any other first byte (zeros, the end-of-file byte) is a
// record area still being written, or abandoned by a writer that died: readers skip it.
constexpr bool IsRecordFlag(uint8_t flag) {
  return flag == kRecordActive || flag == kRecordDeleted;
}

}  // namespace dbf
