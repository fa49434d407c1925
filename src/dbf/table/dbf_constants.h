// What callers of the table file need to read its records and tell its levels apart: the
// version codes, the record's deletion flag and what makes a record area a record. The byte
// offsets of headers and descriptors stay in dbf_layout.h, which only the table file's own code
// reads.
#pragma once

#include <cstdint>

#include "dbf/base/dbf_levels.h"

namespace dbf {

// Byte after the last record.
constexpr uint8_t kEndOfFile = 0x1A;
// Deletion flag (record byte 0).
constexpr uint8_t kRecordActive = ' ';
constexpr uint8_t kRecordDeleted = '*';

// What a record area of the table holds.
enum class TRecordArea : uint8_t {
  NoRecord,  // a record number an appender took and has not written (or died before writing)
  Live,
  Deleted,
};

// Any record area is a record, live unless its flag is '*', whatever its first byte holds:
// this engine writes ' ', other programs also 0x00 or other bytes. Only an area of zero bytes
// throughout is no record, nor one holding the end-of-file byte and zeros after it: what a
// record number looks like that an appender took and has not written, with the file grown past
// it by a later record (the end-of-file byte lay at its place before). `area` holds the whole
// area, `size` bytes (the record size).
inline TRecordArea ClassifyRecordArea(const uint8_t* area, int32_t size) {
  if (area[0] == kRecordActive) return TRecordArea::Live;
  if (area[0] == kRecordDeleted) return TRecordArea::Deleted;
  if (area[0] != 0 && area[0] != kEndOfFile) return TRecordArea::Live;
  for (int32_t i = 1; i < size; ++i)
    if (area[i] != 0) return TRecordArea::Live;
  return TRecordArea::NoRecord;
}

inline bool IsRecordArea(const uint8_t* area, int32_t size) {
  return ClassifyRecordArea(area, size) != TRecordArea::NoRecord;
}

}  // namespace dbf
