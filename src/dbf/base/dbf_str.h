// The engine's message texts, fixed and shared by every unit. Placeholders follow printf:
// %s text, %d decimal, %x hexadecimal; format them with fmt::sprintf.
#pragma once

namespace dbf {

// The %s receives the file name, which the message shows between double quotes.
inline constexpr const char* STRING_FILE_NOT_FOUND = "Open: file not found: \"%s\".";
inline constexpr const char* STRING_NEED_EXCLUSIVE_ACCESS =
    "Exclusive access is required for this operation.";
inline constexpr const char* STRING_INVALID_DBF_FILE = "Invalid DBF file.";
// The %d receives the field count that was read. The range 1 to 4095 is fixed in the text, so a
// change to the accepted range needs this text changed by hand.
inline constexpr const char* STRING_INVALID_FIELD_COUNT =
    "Invalid field count: %d (must be between 1 and 4095).";
inline constexpr const char* STRING_RECORD_LOCKED = "Record locked.";
inline constexpr const char* STRING_WRITE_ERROR = "Error while writing occurred. (Disk full?)";
inline constexpr const char* STRING_WRITE_INDEX_ERROR =
    "Error while writing occurred; indexes probably corrupted. (Disk full?)";
// The arguments come in this order: the field name as %s, then the field type code as %x, printed
// in lower-case hexadecimal without a 0x prefix.
inline constexpr const char* STRING_INVALID_VCL_FIELD_TYPE =
    "Cannot create field \"%s\", VCL field type %x not supported by DBF.";
inline constexpr const char* STRING_INVALID_INDEX_TYPE =
    "Invalid index type: can only be string or float.";
inline constexpr const char* STRING_TOO_MANY_INDEXES =
    "Can not create index: too many indexes in file.";
// The text spans three lines, split by CR LF. Its arguments come in this order: index name, record
// number as an integer for %d, then key text.
inline constexpr const char* STRING_KEY_VIOLATION =
    "Key violation. (Key already present in file).\r\nIndex: %s\r\nRecord=%d Key='%s'.";
inline constexpr const char* STRING_INDEX_BASED_ON_UNKNOWN_FIELD =
    "Index based on unknown field \"%s\".";
inline constexpr const char* STRING_INDEX_BASED_ON_INVALID_FIELD =
    "Field \"%s\" is an invalid field type to base index on.";
// The arguments are the text in quotes, then the result's length. The limit of 100 is written into
// the message itself.
inline constexpr const char* STRING_INDEX_EXPRESSION_TOO_LONG =
    "Index result for \"%s\" too long, >100 characters (%d).";
inline constexpr const char* STRING_INDEX_NOT_EXIST = "Index \"%s\" does not exist.";

// Messages of our own (fmt::format placeholders).
inline constexpr const char* STRING_VALUE_DOES_NOT_FIT =
    "Value {} does not fit field \"{}\" ({} characters).";
// The arguments are record length, then header length. Both must be below 65536, which is what an
// unsigned 16-bit count can hold.
inline constexpr const char* STRING_LAYOUT_TOO_LONG =
    "Cannot create a table with records of {} bytes and a header of {} bytes: both must stay "
    "below 65536.";
inline constexpr const char* STRING_CANNOT_LOCK = "Cannot lock the header of \"{}\".";
inline constexpr const char* STRING_RECORD_UNREADABLE = "Record {} of \"{}\" cannot be read.";
// {:04X} pads the code point to at least four upper-case hex digits, so 233 prints as U+00E9. The
// third argument is the code page number.
inline constexpr const char* STRING_CHARACTER_NOT_IN_CODE_PAGE =
    "Field \"{}\" cannot hold the character U+{:04X}: code page {} has no such character.";
// The byte sequences are fixed message text, not placeholders. The arguments are the field name,
// then the offset where the mark was found.
inline constexpr const char* STRING_MEMO_END_MARK =
    "Field \"{}\" cannot hold this memo: a dBASE III memo ends at the bytes 1A 1A or 1A 00, "
    "and at a 1A before its end mark, and cannot begin with FF FF 08 00, which marks a "
    "counted memo (found at offset {}).";
inline constexpr const char* STRING_UNKNOWN_FIELD = "Unknown field \"{}\".";
inline constexpr const char* STRING_UNKNOWN_FUNCTION = "Unknown function \"{}\".";
inline constexpr const char* STRING_UNKNOWN_OPERATOR =
    "Unknown operator \"{}\": the expression language has no such operator.";
// Two arguments, in order: the text's description, then the missing closing mark.
inline constexpr const char* STRING_UNTERMINATED_TEXT =
    "Unterminated text {}: no closing {} before the end of the expression.";
// The arguments are field name, then the type as the program shows it.
inline constexpr const char* STRING_UNKNOWN_TYPE_NOT_WRITTEN =
    "Field \"{}\" cannot be written: its type {} is unknown to this program, which keeps its "
    "bytes as they are.";
inline constexpr const char* STRING_CODE_PAGE_UNNAMED =
    "Cannot create a table in code page {}: no language driver of this level names it.";
// Four arguments in order: the value, the field name, the lower bound, the upper bound.
inline constexpr const char* STRING_VALUE_OUT_OF_RANGE =
    "Value {} is out of range for field \"{}\" ({} to {}).";

// Why a file is no table (EDbfInvalidFile::Reason, after STRING_INVALID_DBF_FILE).
inline constexpr const char* STRING_REASON_EMPTY_FILE = "The file is empty.";
// The arguments are the file's size, then the least size of a header.
inline constexpr const char* STRING_REASON_SHORT_FILE =
    "The file holds {} bytes, fewer than a table header's {}.";
// {:02X} prints the byte as two upper-case hex digits, so version 3 reads 0x03.
inline constexpr const char* STRING_REASON_UNKNOWN_VERSION =
    "Its version byte 0x{:02X} names no table level.";
// Three arguments: the header length read, the least length for the level, then the file's size.
inline constexpr const char* STRING_REASON_HEADER_LENGTH =
    "Its header length of {} bytes cannot be: a header of this level holds at least {} bytes, "
    "and the file holds {}.";
inline constexpr const char* STRING_REASON_FIELD_WITHOUT_NAME = "Its field {} has no name.";
// The arguments are the summed field widths, then the record length from the header.
inline constexpr const char* STRING_REASON_FIELDS_BEYOND_RECORD =
    "Its fields take {} bytes, more than its record length of {}.";

}  // namespace dbf
