// Decoding a field's stored bytes into a value of a requested field kind, in place: nothing is
// copied or allocated, and the record bytes are never changed. Also the value forms of dates:
// day numbers (1 January 0001 is day 1) and timestamp milliseconds (day number x 86,400,000 +
// milliseconds of the day, in a double), and their conversion from and to the platform
// date-time. The caller guarantees that the field's Size bytes lie inside `record`.
#pragma once

#include <cstdint>
#include <string_view>

#include "dbf/table/dbf_fields.h"
#include "platform/datetime.h"
#include "platform/format.h"

namespace dbf {

// Decodes the field `def` of `record` as `kind`; false means no value (null). With no record
// the result is false; with no `dest` only the null test is made. What `dest` receives:
//   native I, +           int32_t, whatever kind is asked
//   native @, O           double (@: timestamp milliseconds), whatever kind is asked
//   ftString              the text (leading blanks kept, trailing cut, up to a zero byte),
//                         zero-terminated: `dest` holds Size + 1 bytes
//   ftSmallint, ftBoolean int16_t (ftBoolean: 1 for T, t, Y or y, 0 for F, f, N or n)
//   ftInteger, ftDate     int32_t (ftDate: day number)
//   ftLargeint            int64_t
//   ftFloat, ftCurrency   double
//   ftDateTime            double, timestamp milliseconds
// Any other kind stores nothing and reports a value. A zero byte ends a text field as the end
// of the field does. Text that cannot be read as the kind asked (not a number, no such date,
// a logical "?") is no value. Numbers stored wider than Size are read from their whole width.
// Visual FoxPro fields: I (int32_t), B (double), Y (double, currency), T (as @), memo block
// numbers of 4 bytes (int32_t, as M of 10 characters), V (text as stored, trailing blanks
// kept) and Q (bytes: only the null test; VarFieldBytes gives them). A field whose null bit is
// set in _NullFlags is null, whatever its bytes. A field of a type the engine does not know
// (storage Raw) gives its Size bytes as stored when asked as ftBytes, and no value as any other
// kind.
bool DecodeField(const TDbfFieldDef& def, TFieldType kind, void* dest, const uint8_t* record);
// True when `record` marks the (nullable Visual FoxPro) field as null.
bool IsNullFlagged(const TDbfFieldDef& def, const uint8_t* record);
// The text DecodeField gives a field of storage Text or VarText as ftString, in place in
// `record` and without the terminating zero: for readers that only pass the bytes on. Empty
// for no value.
std::string_view FieldText(const TDbfFieldDef& def, const uint8_t* record);
// The used bytes of a V or Q field of `record`.
std::string_view VarFieldBytes(const TDbfFieldDef& def, const uint8_t* record);

// The calendar parts of a stored date text "YYYYMMDD" (8 bytes at `field`) when it is eight
// digits of a date that exists; false otherwise (the caller decodes the field then). Reads
// the 8 bytes as one word.
bool PlainDateParts(const uint8_t* field, platform::TDateTimeParts& parts);

}  // namespace dbf
