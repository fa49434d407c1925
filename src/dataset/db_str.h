// The dataset framework's messages, in the wording users of such frameworks know. Placeholders
// follow printf (%s, %d, %g); format them with fmt::sprintf. Raised as platform::EDatabaseError
// unless noted.
#pragma once

namespace db {

inline constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
// These five messages and the next one have no placeholders, so they can be raised as they stand
// without formatting.
inline constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* SRecordNotFound = "Record not found";
// The %s in this message and in the field messages below that have one placeholder takes the
// field's name.
inline constexpr const char* SFieldNotFound = "Field '%s' not found";
inline constexpr const char* SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* SFieldRequired = "Field '%s' must have a value";
// Two texts: the field's name, then the type name that TField::AccessError receives.
inline constexpr const char* SFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* SFieldTypeUnknown = "Field '%s' is of an unknown type";
inline constexpr const char* SDuplicateFieldName = "Duplicate field name '%s'";
// Four texts in this order: the rejected value, the field's name, then the low and high ends,
// which is the order TField::RangeError receives as value, low and high already turned to text.
inline constexpr const char* SFieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
// The value's length in characters, the field's name, then the field's room in characters.
inline constexpr const char* SValueTooLong =
    "Value of %d characters does not fit field '%s' (%d characters)";
inline constexpr const char* SCircularDataLink = "Circular datalinks are not allowed";
// Raised as platform::EConvertError.
inline constexpr const char* SInvalidIntegerValue = "'%s' is not a valid integer value";
// Each conversion message takes the text that failed to convert; the quotes come from the message
// itself.
inline constexpr const char* SInvalidFloatValue = "'%s' is not a valid floating point value";
inline constexpr const char* SInvalidBoolValue = "'%s' is not a valid boolean value";
inline constexpr const char* SInvalidDate = "'%s' is not a valid date";
inline constexpr const char* SInvalidDateTime = "'%s' is not a valid date and time";

}  // namespace db
