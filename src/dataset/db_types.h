// The small vocabulary of the dataset framework: dataset states, fetch directions and results,
// bookmark flags, data events between a dataset and its data links, field kinds and
// alignment, and the error-event actions. Fetch results and bookmark flags
// carry the numbers stored in record buffers and reported by fetches.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/field_type.h"

namespace db {

using platform::TFieldType;
using enum platform::TFieldType;

// Inactive: closed. Browse: open, nothing pending. Edit, insert: a record is being changed.
// Calc-fields, filter, new-value: temporary states while calculated fields are computed, a
// filter judges a record, or a new value is being handed over.
enum TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsCalcFields,
  dsFilter,
  dsNewValue,
};

// Direction of a fetch: the cursor's current record, the next one, the prior one.
enum TGetMode : uint8_t { gmCurrent = 0, gmNext = 1, gmPrior = 2 };
// Result of a fetch: a record, before the first, after the last, no record (failure).
enum TGetResult : uint8_t { grOK = 0, grBOF = 1, grEOF = 2, grError = 3 };
// What a record buffer holds: a stored record, the place before the first or after the last
// record, or a new record not yet stored.
enum TBookmarkFlag : uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

// Bytes naming a record; empty for no record. Its size is the dataset's BookmarkSize().
using TBookmark = std::vector<uint8_t>;

// What a dataset tells its data sources and links.
enum TDataEvent : uint8_t {
  deFieldChange,      // a field of the active record changed (info: the field)
  deRecordChange,     // the active record changed as a whole (edit started, ...)
  deDataSetChange,    // the window of records changed: redraw everything
  deDataSetScroll,    // the window moved (info: how many buffers the records moved by)
  deLayoutChange,     // fields or their properties changed
  deUpdateRecord,     // before a post: controls write their pending input into the fields
  deUpdateState,      // the state changed
  deCheckBrowseMode,  // before the dataset leaves the record: controls finish their input
};

enum TFieldKind : uint8_t { fkData, fkCalculated };
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// The answer of an edit-, post- or delete-error event: fail with the error, end silently, or
// try the operation again.
enum TDataAction : uint8_t { daFail, daAbort, daRetry };

enum TBlobStreamMode : uint8_t { bmRead = 0, bmWrite = 1, bmReadWrite = 2 };

// Attributes of a field definition (bits).
enum TFieldAttribute : uint8_t { faHiddenCol = 1, faReadonly = 2, faRequired = 4 };

enum TFilterOption : uint8_t { foCaseInsensitive = 1, foNoPartialCompare = 2 };

class TDataSet;
class TField;
using TDataSetNotifyEvent = std::function<void(TDataSet& dataSet)>;
using TFilterRecordEvent = std::function<void(TDataSet& dataSet, bool& accept)>;

}  // namespace db
