// Changing a table's structure: the table is written anew with the fields asked for, every
// record (deleted ones with their mark) converted field by field from the old one: numbers to
// text and back, dates to text (YYYY-MM-DD) and back, texts to memos and back, logicals to text
// (T, F) and back. A value that does not fit its new field, or that the new kind cannot take,
// is refused with the record and field named, unless truncation is asked for (texts are then
// cut; numbers and dates are never guessed). Memos are kept; the tags of the production index
// whose expression still compiles over the new fields are built again, the others dropped with
// a warning naming them. The files are replaced as TTableRewrite does it, so a failure or a
// crash leaves the old table or the new one, whole. Needs exclusive access.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbf/table/dbf_rewrite.h"

namespace dbf {

// A field of the new table: its definition (name upper-cased, in the table's code page; a type
// code and a length and decimals valid for the level) and the old field its values come from.
struct TNewField {
  std::string Name;
  char Type = 'C';
  int32_t Length = 0;
  int32_t Decimals = 0;
  int32_t Source = -1;  // 0-based index of the old field; -1 for a new, empty field
};

struct TAlterOptions {
  bool Truncate = false;
  int32_t CodePage = 0;
  TRewriteStepHook OnStep;
  std::function<void(const std::string&)> OnWarning;
};

// Throws EDbfError naming the record and field of a value that cannot be converted (nothing is
// then changed), EDbfError for a refused exclusive open, EDbfWriteError for a failed write.
void AlterTable(const std::string& tablePath, const std::vector<TNewField>& fields,
                const TAlterOptions& options);

}  // namespace dbf
