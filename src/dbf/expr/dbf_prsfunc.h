// The dBASE words of the table expression language beyond concatenation, comparison and
// STR/DTOS/SUBSTR/UPPER/LOWER: arithmetic (- * / and unary minus), dates plus or minus days
// and date differences, "$" (contained in), IIF, the text functions TRIM RTRIM LTRIM ALLTRIM
// LEFT RIGHT, the date functions DTOC CTOD YEAR MONTH DAY, VAL, logical comparisons, and the
// record functions DELETED() and RECNO(). Registered by TDbfParser next to its core words;
// the record functions read a context the parser fills before each evaluation.
#pragma once

#include <cstdint>

#include "dbf/expr/dbf_prsdef.h"

namespace dbf {

// What DELETED() and RECNO() read: the record being evaluated (its bytes as stored, byte 0 the
// deletion flag; nullptr when none) and its 1-based number (0 when unknown).
struct TRecordContext {
  const uint8_t* Record = nullptr;
  int32_t RecNo = 0;
  // Counts the evaluations, so that a field is read once per record however often it occurs.
  uint64_t Generation = 0;
};

// Inserts the words into `list`; `context` must outlive them.
void RegisterDbaseWords(TExpressList& list, const TRecordContext* context);

// The truth a logical field's letter stands for: T t Y y are true, anything else false.
inline bool LogicalLetterIsTrue(char letter) {
  return letter == 'T' || letter == 't' || letter == 'Y' || letter == 'y';
}

}  // namespace dbf
