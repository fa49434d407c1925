// What a table file says about itself, in words for people: the level's name, the version
// byte as stored, the platform's name of a field kind, and a sample of the table's text for
// guessing the code page of a table whose header names none. Read-only helpers over an open
// TDbfFile, shared by the command line's info and the window's structure dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dbf/table/dbf_dbffile.h"
#include "platform/code_page_guess.h"

namespace dbf {

// "dBASE III", "dBASE IV", "FoxPro", "dBASE 7"; "unknown" for other codes.
const char* LevelName(uint8_t dbfVersion);
// "Visual FoxPro" for such tables, otherwise LevelName of the table's version code.
const char* TableLevelName(const TDbfFile& table);
// The version byte as stored in the file (the engine may have changed its memo bit in memory).
uint8_t StoredVersionByte(TDbfFile& table);
// The field kind's name as the platform spells it ("ftString").
const char* FieldKindName(TFieldType kind);

// Memo pointers of a table that lead past the end of its memo file (a memo file cut short, or
// pointers damaged): the memos they named are lost, and their cells would read as empty.
struct TLostMemos {
  int32_t Pointers = 0;  // memo fields pointing past the end
  int32_t Records = 0;   // records holding at least one of them
  bool Complete = true;  // false when only the first `maxRecords` records were looked at
};
// Looks at the memo fields of the first `maxRecords` records; nothing without a memo file.
TLostMemos CountLostMemos(TDbfFile& table, int32_t maxRecords = 1000000);

// The text of the table's C fields from its first records, blank-trimmed, one value a line,
// at most about `maxBytes` long: what a code-page detector reads.
std::string CodePageTextSample(TDbfFile& table, size_t maxBytes = 1 << 16);
// The code page guessed from that sample (platform::GuessCodePage over the DOS and Windows code
// pages of Western, Central European and Cyrillic text, UTF-8, and the Asian code pages ICU's
// detector names): CodePage 0 when the text is plain ASCII (any code page reads it alike) or
// nothing reads it; Confident only when the text leaves little doubt.
platform::TCodePageGuess SuggestedCodePage(TDbfFile& table);

}  // namespace dbf
