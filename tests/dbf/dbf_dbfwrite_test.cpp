// The write side of the table file: encoding, new records, creating, appending and editing,
// with real processes for locks and real write failures.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <variant>

#include "dbf/base/dbf_common.h"
#include "dbf/base/dbf_lang.h"
#include "dbf/base/dbf_str.h"
#include "dbf/table/dbf_dbffile.h"
#include "dbf/table/dbf_decode.h"
#include "dbf/table/dbf_layout.h"
#include "dbf/table/dbf_scan.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/settings.h"
#include "support/fake_index.h"
#include "support/foreign_readers.h"
#include "support/locale_test.h"
#include "support/test_util.h"

using namespace dbf;
using testing_util::Child;
using testing_util::ReadBytes;
using testing_util::TempDir;
using testing_util::TFakeIndexFile;

namespace {

struct Field {
  std::string name;
  char type;
  int size = 0;
  int decimals = 0;
};

// German Windows: new tables name code page 1252.
class DbfWrite : public testing_util::LocaleTest {
 protected:
  DbfWrite() : LocaleTest(testing_util::ForLocale("de_DE"), ResetDbfGlobals) {}
};

// Sets the version on the list before the first Add, so every def is added under that level; then
// sets each def's name, size, decimals and native type letter, passing zero sizes and decimals on
// as they stand.
void FillDefs(TDbfFieldDefs& defs, uint8_t version, const std::vector<Field>& fields) {
  defs.SetDbfVersion(version);
  for (const Field& field : fields) {
    TDbfFieldDef& def = defs.Add();
    def.FieldName = field.name;
    def.SetSize(field.size);
    def.SetPrecision(field.decimals);
    def.SetNativeFieldType(field.type);
  }
}

// Builds and opens a new table with auto-create and the given mode, then creates its header from
// the field list. It is a template so that subclasses such as TIndexedTable come back as their own
// type. Callers reset() the result to close the files before reading their bytes.
template <typename Table = TDbfFile>
std::unique_ptr<Table> Create(const std::string& path, uint8_t version,
                              const std::vector<Field>& fields, int32_t blockSize = 512,
                              TPagedFileMode mode = pfExclusiveCreate) {
  TDbfFieldDefs defs;
  FillDefs(defs, version, fields);
  auto table = std::make_unique<Table>(path);
  table->SetMode(mode);
  table->SetAutoCreate(true);
  table->SetDbfVersion(version);
  table->Open();
  table->CreateTable(defs, blockSize);
  return table;
}

// Opens an existing table in the given mode without auto-create. Most tests use pfReadOnly to
// check what a writer left behind.
std::unique_ptr<TDbfFile> Reopen(const std::string& path, TPagedFileMode mode) {
  auto table = std::make_unique<TDbfFile>(path);
  table->SetMode(mode);
  table->Open();
  return table;
}

// Copies a field's raw bytes out of a record buffer, without decoding them. FOffset counts from
// the start of the record, so the deletion flag at byte 0 comes before the first field.
std::string FieldBytes(TDbfFile& table, const std::vector<uint8_t>& record, int index) {
  const TDbfFieldDef& def = table.FieldDefs().Items(index);
  return std::string(reinterpret_cast<const char*>(record.data()) + def.FOffset,
                     static_cast<size_t>(def.Size()));
}

// The buffer has one byte more than the field and starts all zero, so a text that fills every byte
// of the field still ends in a terminator. "<null>" stands for a false result from GetFieldData,
// which tests use as their null check.
std::string Text(TDbfFile& table, const std::vector<uint8_t>& record, int index) {
  std::vector<char> text(size_t(table.FieldDefs().Items(index).Size()) + 1);
  if (!table.GetFieldData(index, ftString, text.data(), record.data())) return "<null>";
  return text.data();
}

// A false result from GetFieldData counts as a test failure naming the field, and the zero value
// is returned.
template <typename T>
T Value(TDbfFile& table, const std::vector<uint8_t>& record, int index, TFieldType kind) {
  T value{};
  EXPECT_TRUE(table.GetFieldData(index, kind, &value, record.data())) << "field " << index;
  return value;
}

// Converts a calendar date to the day number that ftDate values carry. The result of TryEncodeDate
// is not checked, so only valid dates should be passed.
int32_t DayNumber(int year, int month, int day) {
  platform::TDateTime date = 0;
  platform::TryEncodeDate(year, month, day, date);
  return platform::DateTimeToDayNumber(date);
}

// Reads the field's block number as an integer first. A null field gives an empty string without
// touching the memo file.
std::string Memo(TDbfFile& table, const std::vector<uint8_t>& record, int index) {
  int32_t block = 0;
  if (!table.GetFieldData(index, ftInteger, &block, record.data())) return "";
  std::string memo;
  table.MemoFile()->LoadMemo(block, memo);
  return memo;
}

// Starts from block 0 and lets the memo file choose the block. A block number of 0 afterwards is
// written as a null field, not as block 0.
void StoreMemo(TDbfFile& table, std::vector<uint8_t>& record, int index, const std::string& memo) {
  int32_t block = 0;
  table.MemoFile()->StoreMemo(block, 0, memo);
  table.SetFieldData(index, ftInteger, block ? &block : nullptr, record.data());
}

// Eleven fields, used by index in the case tables below: 0 NAME, 1 QTY, 2 PRICE, 3 OK, 4 DAY, 5
// WHEN, 6 COUNT, 7 ID, 8 RATE, 9 AT, 10 NOTE. Fields given without a size keep size 0.
const std::vector<Field> kDBase7Fields = {{"NAME", 'C', 10}, {"QTY", 'N', 5}, {"PRICE", 'N', 8, 2},
                                          {"OK", 'L'},       {"DAY", 'D'},    {"WHEN", 'T', 14},
                                          {"COUNT", 'I'},    {"ID", '+'},     {"RATE", 'O'},
                                          {"AT", '@'},       {"NOTE", 'M'}};

}  // namespace

// Each case writes one value, passed as one kind, into one field of a record filled with '#'. It
// then compares only that field's bytes, so truncation, padding, null forms and untouched bytes
// all show.
TEST_F(DbfWrite, EncodesEveryNativeTypeAndKind) {
  TempDir dir;
  auto table = Create(dir.File("t.dbf"), kDbfVersionDBase7, kDBase7Fields);
  using Source = std::variant<std::monostate, const char*, int16_t, int32_t, int64_t, double>;
  // 29 February 2024 13:45:30 in timestamp milliseconds.
  const double stamp = (DayNumber(2024, 2, 29) * 86400.0 + 13 * 3600 + 45 * 60 + 30) * 1000;
  // The field index, the kind the value is passed as, the value (monostate passes a null pointer),
  // and the exact bytes expected in the field.
  struct Case {
    int field;
    TFieldType kind;
    Source value;
    std::string stored;
  } const kCases[] = {
      {0, ftString, "M\xFCller", "M\xFCller    "},
      {0, ftString, "abcdefghijklm", "abcdefghij"},
      {0, ftString, std::monostate{}, std::string(10, ' ')},
      {1, ftInteger, int32_t(42), "00042"},
      {1, ftInteger, int32_t(-42), "-0042"},
      {1, ftSmallint, int16_t(7), "00007"},
      {1, ftLargeint, int64_t(99999), "99999"},
      {2, ftFloat, 3.5, "    3.50"},
      {2, ftFloat, -0.125, "   -0.13"},
      {3, ftBoolean, int16_t(1), "T"},
      {3, ftBoolean, int16_t(0), "F"},
      {4, ftDate, DayNumber(2024, 2, 29), "20240229"},
      {4, ftDateTime, stamp, "20240229"},
      {5, ftDateTime, stamp, "20240229134530"},
      {6, ftInteger, int32_t(1), std::string("\x80\x00\x00\x01", 4)},
      {6, ftInteger, int32_t(-1), std::string("\x7F\xFF\xFF\xFF", 4)},
      {6, ftInteger, int32_t(0), std::string("\x80\x00\x00\x00", 4)},
      {6, ftInteger, std::monostate{}, std::string(4, '\0')},
      {6, ftString, " -1 ", std::string("\x7F\xFF\xFF\xFF", 4)},
      {6, ftMemo, int32_t(1), "####"},  // a kind without a number writes nothing
      {7, ftAutoInc, int32_t(5), std::string("\x80\x00\x00\x05", 4)},
      {8, ftFloat, 1.0, std::string("\xBF\xF0\x00\x00\x00\x00\x00\x00", 8)},
      {8, ftFloat, -1.0, std::string("\x40\x0F\xFF\xFF\xFF\xFF\xFF\xFF", 8)},
      {8, ftFloat, 0.0, std::string("\x80\x00\x00\x00\x00\x00\x00\x00", 8)},
      {8, ftInteger, int32_t(1), std::string("\xBF\xF0\x00\x00\x00\x00\x00\x00", 8)},
      {9, ftDateTime, 1.0, std::string("\x3F\xF0\x00\x00\x00\x00\x00\x00", 8)},
      {10, ftInteger, int32_t(12), "0000000012"},
      {10, ftMemo, int32_t(12), std::string(10, '#')},  // memo kinds write nothing
  };
  // Filling the record with '#' means any byte a case leaves alone stays '#', as the ftMemo cases
  // expect.
  std::vector<uint8_t> record(size_t(table->GetRecordSize()), '#');
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "field " << c.field << " kind " << int(c.kind));
    // Refilled before every case so that one case's bytes never show in the next comparison.
    std::fill(record.begin(), record.end(), '#');
    // Turns the variant into the pointer SetFieldData takes. monostate gives nullptr for a null
    // value, text is passed as it is, and numbers pass the address of the variant's own member,
    // which lives in kCases for the whole loop.
    const void* source = std::visit(
        [](const auto& value) -> const void* {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::monostate>)
            return nullptr;
          else if constexpr (std::is_same_v<T, const char*>)
            return value;
          else
            return &value;
        },
        c.value);
    table->SetFieldData(c.field, c.kind, source, record.data());
    // For example, "abcdefghijklm" keeps its first 10 characters in the 10-wide NAME, -0.125
    // becomes "   -0.13" in PRICE N 8,2, and a timestamp in the 8-wide DAY keeps only the date,
    // while the 14-wide WHEN also keeps the time.
    EXPECT_EQ(FieldBytes(*table, record, c.field), c.stored);
  }
}

// Every case holds a value its field cannot take. SetFieldData must throw an EDbfError whose
// message quotes the field's name, and it must not change the record.
TEST_F(DbfWrite, NumbersThatDoNotFitAreRefusedNamingTheField) {
  TempDir dir;
  auto table = Create(dir.File("t.dbf"), kDbfVersionDBase7, kDBase7Fields);
  // QTY is N 5: 123456 needs six digits, and -12345 needs six characters with its sign.
  const int32_t tooWide = 123456, tooNegative = -12345;
  // 2^31, one more than the largest int32, passed to the 4-byte integer COUNT.
  const int64_t beyondInt32 = int64_t(1) << 31;
  // 1e7 in PRICE N 8,2 would need "10000000.00", 11 characters for 8. The fraction 2.5 goes to the
  // integer COUNT, and NaN has no numeric form at all.
  const double tooLarge = 1e7, fraction = 2.5, notANumber = std::nan("");
  // The day after 9999-12-31 would need a five-digit year in the 8-byte date.
  const int32_t farFuture = DayNumber(9999, 12, 31) + 1;
  const int32_t nullInteger = INT32_MIN;  // its stored form is the null one
  struct Case {
    int field;
    TFieldType kind;
    const void* value;
    const char* name;
  } const kCases[] = {
      {1, ftInteger, &tooWide, "QTY"},        {1, ftInteger, &tooNegative, "QTY"},
      {2, ftFloat, &tooLarge, "PRICE"},       {2, ftFloat, &notANumber, "PRICE"},
      {6, ftLargeint, &beyondInt32, "COUNT"}, {6, ftFloat, &fraction, "COUNT"},
      {6, ftString, "12x", "COUNT"},          {8, ftString, "", "RATE"},
      {4, ftDate, &farFuture, "DAY"},         {6, ftInteger, &nullInteger, "COUNT"},
  };
  // The record is not refilled between cases, so a write by any earlier case would also fail the
  // check of every later case.
  std::vector<uint8_t> record(size_t(table->GetRecordSize()), '#');
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Reaching ADD_FAILURE means the value was accepted. Only EDbfError is caught, so any other
    // exception fails the test.
    try {
      table->SetFieldData(c.field, c.kind, c.value, record.data());
      ADD_FAILURE() << "stored";
    } catch (const platform::EDbfError& error) {
      EXPECT_NE(std::string(error.what()).find(std::string("field \"") + c.name + "\""),
                std::string::npos)
          << error.what();
    }
    EXPECT_EQ(record, std::vector<uint8_t>(record.size(), '#'));  // nothing written
  }
}

// InitRecord must blank the flag and text fields, zero the binary fields so they read as null, and
// copy in the defaults of fields that have one.
TEST_F(DbfWrite, InitRecordBlanksTextNullsBinaryFieldsAndPlacesDefaults) {
  TempDir dir;
  auto table = Create(dir.File("t.dbf"), kDbfVersionDBase7, kDBase7Fields);
  // The value buffers are allocated before DefaultBuf is written to. The default is exactly the
  // field's 10 bytes, and FHasDefault turns it on.
  TDbfFieldDef& name = table->FieldDefs().Items(0);
  name.AllocValueBuffers();
  std::memcpy(name.DefaultBuf(), "Vorgabe   ", 10);
  name.FHasDefault = true;
  // Pre-filled with '#' so that any byte InitRecord skips would show.
  std::vector<uint8_t> record(size_t(table->GetRecordSize()), '#');
  table->InitRecord(record.data());
  // The deletion flag is set to a blank.
  EXPECT_EQ(record[0], ' ');
  EXPECT_EQ(FieldBytes(*table, record, 0), "Vorgabe   ");
  EXPECT_EQ(FieldBytes(*table, record, 1), "     ");
  // COUNT, ID, RATE and AT are binary kinds: all zero bytes, and GetFieldData reports them null.
  // The null destination works because only the result is tested.
  for (int binary : {6, 7, 8, 9}) {
    EXPECT_EQ(FieldBytes(*table, record, binary),
              std::string(size_t(table->FieldDefs().Items(binary).Size()), '\0'));
    EXPECT_FALSE(table->GetFieldData(binary, ftInteger, nullptr, record.data()));
  }
}

// For each level, with and without a memo field, this checks the header bytes of a newly created
// table and the header of its memo file. It then reopens the table to check that its version and
// code page are read back.
TEST_F(DbfWrite, NewTablesCarryVersionLanguageAndMemoHeaders) {
  // The level, whether a memo field is added, the expected bytes 0 and 29, and the memo file's
  // extension (null when no memo file may appear).
  struct Case {
    uint8_t version;
    bool memo;
    uint8_t versionByte, languageByte;
    const char* memoExt;
  } const kCases[] = {
      // Every level names code page 1252: dBASE's driver 0x57, FoxPro's byte 0x03.
      {kDbfVersionDBase3, false, 0x03, 0x57, nullptr},
      {kDbfVersionDBase3, true, 0x83, 0x57, ".dbt"},
      {kDbfVersionDBase4, false, 0x03, 0x57, nullptr},
      {kDbfVersionDBase4, true, 0x8B, 0x57, ".dbt"},
      {kDbfVersionFoxPro, false, 0x05, 0x03, nullptr},
      {kDbfVersionFoxPro, true, 0xF5, 0x03, ".fpt"},
      {kDbfVersionDBase7, false, 0x04, 0x57, nullptr},
      {kDbfVersionDBase7, true, 0x8C, 0x57, ".dbt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "version " << int(c.version) << " memo " << c.memo);
    // A fresh directory per case, so the check for missing memo files sees only this case's files.
    TempDir dir;
    // A 300-character text field does not fit a single length byte. It is stored as length byte 44
    // and decimal byte 1, since 1 * 256 + 44 = 300.
    std::vector<Field> fields = {{"long", 'C', 300}, {"n", 'N', 9}};
    if (c.memo) fields.push_back({"note", 'M'});
    // Closing right away makes the file complete before its bytes are read.
    Create(dir.File("t.dbf"), c.version, fields).reset();
    const auto bytes = ReadBytes(dir.File("t.dbf"));
    const bool dBase7 = c.version == kDbfVersionDBase7;
    // dBASE 7 puts its descriptors after a 68-byte header and gives each 48 bytes. The other
    // levels use 32 and 32.
    const size_t first = dBase7 ? 68 : 32, size = dBase7 ? 48 : 32;
    EXPECT_EQ(bytes[0], c.versionByte);
    EXPECT_EQ(platform::GetLE32(bytes.data() + 4), 0u);
    // Header length = start of descriptors + one descriptor per field + the terminator byte. For
    // dBASE IV with a memo: 32 + 3 * 32 + 1 = 129.
    EXPECT_EQ(platform::GetLE16(bytes.data() + 8), first + fields.size() * size + 1);
    // Record length = 1 flag byte + 300 + 9, plus 10 for the memo field's block number, so 320
    // with a memo.
    EXPECT_EQ(platform::GetLE16(bytes.data() + 10), 1 + 300 + 9 + (c.memo ? 10 : 0));
    if (dBase7) {
      EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 32), "DBWINDE");
    }
    EXPECT_EQ(bytes[29], c.languageByte);
    // A text field of 300: length byte 44, decimal byte 1; the name upper-cased.
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + first), "LONG");
    // The length and decimal bytes sit at 16 and 17 in a 32-byte descriptor, and at 33 and 34 in a
    // dBASE 7 one.
    EXPECT_EQ(bytes[first + (dBase7 ? 33 : 16)], 44);
    EXPECT_EQ(bytes[first + (dBase7 ? 34 : 17)], 1);
    EXPECT_EQ(bytes[first + fields.size() * size], kDescriptorTerminator);
    EXPECT_EQ(bytes.back(), kEndOfFile);
    // A new table is its header followed by a single end-of-file byte: header length + 1 bytes.
    EXPECT_EQ(bytes.size(), first + fields.size() * size + 2);
    // Without an extension the name is a bare "t", which is never read, because the branch below
    // returns first.
    const std::string memoFile = dir.File(std::string("t") + (c.memoExt ? c.memoExt : ""));
    if (!c.memoExt) {
      EXPECT_FALSE(std::filesystem::exists(dir.File("t.dbt")));
      EXPECT_FALSE(std::filesystem::exists(dir.File("t.fpt")));
      continue;
    }
    const auto memo = ReadBytes(memoFile);
    // A new memo file is exactly one 512-byte header block.
    ASSERT_EQ(memo.size(), 512u);
    if (c.version == kDbfVersionFoxPro) {
      // FoxPro memo headers are big-endian with the block size at offset 6. dBASE headers are
      // little-endian with it at offset 20. Both hold 1 at offset 0, the word that
      // MemoLayoutsThroughTheTable shows growing as blocks are used.
      EXPECT_EQ(platform::GetBE32(memo.data()), 1u);
      EXPECT_EQ(platform::GetBE16(memo.data() + 6), 512);
    } else {
      EXPECT_EQ(platform::GetLE32(memo.data()), 1u);
      EXPECT_EQ(platform::GetLE16(memo.data() + 20), 512);
    }
    // The version and code page are read back from the bytes alone, since the reopened table is
    // given neither.
    auto reopened = Reopen(dir.File("t.dbf"), pfReadOnly);
    EXPECT_EQ(reopened->DbfVersion(), c.version);
    EXPECT_EQ(reopened->UseCodePage(), 1252);
  }
}

// A table created in a code page of the caller's choice names it at every level (dBASE 7 in
// its driver name too) and is read in it; one no byte or name of the level can name is refused.
TEST_F(DbfWrite, NewTablesNameTheCodePageTheirTextIsWrittenIn) {
  // Every level is tried with five code pages. 65001 cannot be named at any level.
  const uint8_t kLevels[] = {kDbfVersionDBase3, kDbfVersionDBase4, kDbfVersionFoxPro,
                             kDbfVersionDBase7};
  for (const uint8_t version : kLevels) {
    for (const int32_t codePage : {850, 866, 1250, 10000, 65001}) {
      SCOPED_TRACE(testing::Message() << "version " << int(version) << " code page " << codePage);
      // dBASE tables name 10000 with FoxPro's byte, but a dBASE 7 driver name cannot hold it.
      const bool nameable =
          codePage != 65001 && (codePage != 10000 || version != kDbfVersionDBase7);
      TempDir dir;
      const std::string path = dir.File("t.dbf");
      // The table is built by hand rather than through Create, so that SetNewTableCodePage comes
      // before Open and CreateTable.
      TDbfFieldDefs defs;
      FillDefs(defs, version, {{"NAME", 'C', 8}});
      auto table = std::make_unique<TDbfFile>(path);
      table->SetMode(pfExclusiveCreate);
      table->SetAutoCreate(true);
      table->SetDbfVersion(version);
      table->SetNewTableCodePage(codePage);
      table->Open();
      // Open succeeds and the refusal comes from CreateTable, with STRING_CODE_PAGE_UNNAMED
      // formatted with the code page.
      if (!nameable) {
        EXPECT_EQ(testing_util::ErrorMessage([&] { table->CreateTable(defs, 512); }),
                  fmt::format(STRING_CODE_PAGE_UNNAMED, codePage));
        continue;
      }
      table->CreateTable(defs, 512);
      // A new table reads and writes its text in the chosen code page at once, without being
      // reopened.
      EXPECT_EQ(table->UseCodePage(), codePage);
      table.reset();
      const auto bytes = ReadBytes(path);
      // Byte 29 must map back to the code page, and for dBASE 7 so must the driver name in the 32
      // bytes from offset 32.
      EXPECT_EQ(CodePageOfLangId(bytes[29]), codePage);
      if (version == kDbfVersionDBase7) {
        EXPECT_EQ(CodePageFromLanguageName(bytes.data() + 32, 32), codePage);
      }
      EXPECT_EQ(Reopen(path, pfReadOnly)->UseCodePage(), codePage);
    }
  }
}

// The memo file takes the table's name and the case of its extension: all upper, all lower, or
// capitalised. A table without an extension gets a lower-case one.
TEST_F(DbfWrite, NewMemoFilesTakeTheCaseOfTheTableExtension) {
  struct Case {
    const char* table;
    uint8_t version;
    const char* memo;
  } const kCases[] = {
      {"FDATA.DBF", kDbfVersionFoxPro, "FDATA.FPT"},
      {"buch.dbf", kDbfVersionDBase4, "buch.dbt"},
      {"Buch.Dbf", kDbfVersionDBase4, "Buch.Dbt"},
      {"noext", kDbfVersionDBase4, "noext.dbt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.table);
    TempDir dir;
    Create(dir.File(c.table), c.version, {{"NOTE", 'M'}}).reset();
    EXPECT_TRUE(std::filesystem::exists(dir.File(c.memo)));
    // Exactly two entries in the directory: the table and its memo file, and no second memo file
    // under another case.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              2);
  }
}

// SetFieldType followed by SetDefaultSize picks the native type and sizes by level. For example,
// ftInteger becomes 'I' 4 at dBASE 7 but 'N' 9 at dBASE IV, and ftDateTime gives '@' 8 even at
// dBASE III.
TEST_F(DbfWrite, FieldKindsBecomeNativeTypesWithDefaultSizes) {
  struct Case {
    uint8_t version;
    TFieldType kind;
    char native;
    int size, decimals;
  } const kCases[] = {
      {kDbfVersionDBase7, ftInteger, 'I', 4, 0},   {kDbfVersionDBase4, ftInteger, 'N', 9, 0},
      {kDbfVersionDBase4, ftSmallint, 'N', 4, 0},  {kDbfVersionDBase4, ftFloat, 'N', 18, 9},
      {kDbfVersionDBase4, ftCurrency, 'N', 16, 2}, {kDbfVersionDBase4, ftLargeint, 'N', 18, 0},
      {kDbfVersionDBase3, ftDateTime, '@', 8, 0},  {kDbfVersionDBase4, ftAutoInc, '+', 4, 0},
      {kDbfVersionDBase4, ftDate, 'D', 8, 0},      {kDbfVersionFoxPro, ftDBaseOle, 'G', 10, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind));
    // A fresh list per case, so that each def is added under its own case's level.
    TDbfFieldDefs defs;
    defs.SetDbfVersion(c.version);
    TDbfFieldDef& def = defs.Add();
    def.SetFieldType(c.kind);
    def.SetDefaultSize();
    EXPECT_EQ(def.NativeFieldType(), c.native);
    EXPECT_EQ(def.Size(), c.size);
    EXPECT_EQ(def.Precision(), c.decimals);
  }
  // This list has no version set. ftGraphic must be refused with a message naming the field and
  // the kind's number.
  TDbfFieldDefs defs;
  TDbfFieldDef& def = defs.Add();
  def.FieldName = "PIC";
  EXPECT_THROW(
      try { def.SetFieldType(ftGraphic); } catch (const platform::EDbfError& error) {
        EXPECT_STREQ(error.what(),
                     "Cannot create field \"PIC\", VCL field type 11 not supported by DBF.");
        throw;
      },
      platform::EDbfError);
  // A refused kind leaves the native type unset.
  EXPECT_EQ(def.NativeFieldType(), 0);

  // Copies carry everything, value buffers included, and name their source.
  TDbfFieldDef& source = defs.Add();
  source.FieldName = "QTY";
  source.SetSize(5);
  source.SetNativeFieldType('N');
  source.AllocValueBuffers();
  source.MaxBuf()[4] = '9';
  source.FHasMax = true;
  TDbfFieldDefs copies;
  TDbfFieldDef& copy = copies.Add();
  // The copy carries the source's value buffer and FHasMax. FCopyFrom holds 1, the source's index
  // in defs.
  copy.CopyFrom(source);
  EXPECT_EQ(copy.FieldName, "QTY");
  EXPECT_EQ(copy.Size(), 5);
  EXPECT_EQ(copy.MaxBuf()[4], '9');
  EXPECT_TRUE(copy.FHasMax);
  EXPECT_EQ(copy.FCopyFrom, 1);

  // From a platform field list: the kind decides the native type and the default size.
  copies.SetDbfVersion(kDbfVersionDBase4);
  TDbfFieldDef& listed = copies.Add();
  // A nonzero offset, to show that CopyFromFieldSpec resets it to 0.
  listed.FOffset = 7;
  // The zeros passed for size and decimals give way to the kind's defaults, 16 and 2 for
  // ftCurrency as in the table above. The final 3 ends up in FCopyFrom.
  listed.CopyFromFieldSpec("BETRAG", ftCurrency, 0, 0, true, 3);
  EXPECT_EQ(listed.NativeFieldType(), 'N');
  EXPECT_EQ(listed.Size(), 16);
  EXPECT_EQ(listed.Precision(), 2);
  EXPECT_TRUE(listed.Required);
  EXPECT_EQ(listed.FCopyFrom, 3);
  EXPECT_EQ(listed.FOffset, 0);
  // The value buffer is sized like the field, 16 bytes, and no default is set.
  EXPECT_EQ(listed.ValueBufSize(), 16);
  EXPECT_FALSE(listed.FHasDefault);
}

// Visual FoxPro tables: the header and descriptors that program writes, and the exact bytes
// of each of its kinds, nulls marked in the hidden _NullFlags field.
TEST_F(DbfWrite, VisualFoxProLayoutAndStoredForms) {
  // Creates a Visual FoxPro table with two nullable fields, checks each field's stored bytes and
  // the null and length bits, writes the record, and then checks the header bytes on disk and
  // reads the record back.
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  TDbfFieldDefs defs;
  // SetVisualFoxPro is set on the list before FillDefs, which sets the FoxPro level.
  defs.SetVisualFoxPro(true);
  FillDefs(defs, kDbfVersionFoxPro,
           {{"ID", 'I', 4},
            {"PRICE", 'Y', 8},
            {"RATE", 'B', 8, 2},
            {"AT", 'T', 8},
            {"NAME", 'V', 6},
            {"NOTE", 'M', 4},
            {"CODE", 'C', 3}});
  defs.Items(3).FNullable = true;  // AT: null bit 0
  defs.Items(4).FNullable = true;  // NAME: length bit 1, null bit 2
  auto table = std::make_unique<TDbfFile>(path);
  table->SetMode(pfExclusiveCreate);
  table->SetAutoCreate(true);
  table->SetDbfVersion(kDbfVersionFoxPro);
  table->Open();
  // A 64-byte memo block size, so the memo below lands at block 8, as its field bytes show.
  table->CreateTable(defs, 64);
  // Three bits (AT null, NAME length, NAME null) fit in a single byte.
  ASSERT_EQ(table->NullFlagsSize(), 1);
  // The flags come after every field: 1 + 4 + 8 + 8 + 8 + 6 + 4 + 3 = 42, which makes the 43-byte
  // record compared below.
  EXPECT_EQ(table->NullFlagsOffset(), 1 + 4 + 8 + 8 + 8 + 6 + 4 + 3);

  // InitRecord first, so the fields that are set later start from their blank or null forms.
  std::vector<uint8_t> record(size_t(table->GetRecordSize()));
  table->InitRecord(record.data());
  const int64_t id = -2;
  const double price = 12.3456, rate = 0.5;
  // The day number in milliseconds plus 1234 ms.
  const double at = DayNumber(2024, 2, 29) * 86400000.0 + 1234;
  // The 4-byte ID is written as an int64 -2 and read back as ftInteger -2 after reopening.
  table->SetFieldData(0, ftLargeint, &id, record.data());
  table->SetFieldData(1, ftFloat, &price, record.data());
  table->SetFieldData(2, ftFloat, &rate, record.data());
  table->SetFieldData(3, ftDateTime, &at, record.data());
  table->SetFieldData(4, ftString, "ab", record.data());
  // WriteMemo stores the text in the memo file and puts its block number into the field in one
  // call.
  table->WriteMemo(5, "memo", record.data());
  table->SetFieldData(6, ftString, "xy", record.data());
  // The whole record is compared, flags byte included. "ab" is shorter than NAME's 6 bytes, so
  // NAME's length bit is set in _NullFlags.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()), record.size()),
            std::string(" \xFE\xFF\xFF\xFF"                 // I -2
                        "\x40\xE2\x01\x00\x00\x00\x00\x00"  // Y 123456 ten-thousandths
                        "\x00\x00\x00\x00\x00\x00\xE0\x3F"  // B 0.5
                        "\xD2\x8A\x25\x00\xD2\x04\x00\x00"  // T Julian day 2460370, 1234 ms
                        "ab\x00\x00\x00\x02"                // V "ab", its length at the end
                        "\x08\x00\x00\x00"                  // M block 8 (64-byte blocks)
                        "xy "                               // C
                        "\x02",                             // _NullFlags: NAME's length bit
                        43));
  // Nulling AT sets bit 0. Filling NAME to its full 6 bytes clears its length bit, leaving 0x01.
  table->SetFieldData(3, ftDateTime, nullptr, record.data());
  table->SetFieldData(4, ftString, "abcdef", record.data());
  EXPECT_EQ(record[table->NullFlagsOffset()], 0x01);  // AT null, NAME full
  EXPECT_FALSE(table->GetFieldData(3, ftDateTime, nullptr, record.data()));
  // A null NAME sets both its length bit and its null bit: 0x01 | 0x02 | 0x04 = 0x07.
  table->SetFieldData(4, ftString, nullptr, record.data());
  EXPECT_EQ(record[table->NullFlagsOffset()], 0x07);
  EXPECT_EQ(Text(*table, record, 4), "<null>");
  // The first insert gets record number 1.
  EXPECT_EQ(table->Insert(record.data()), 1);
  table.reset();

  const auto bytes = ReadBytes(path);
  EXPECT_EQ(bytes[0], 0x30);
  EXPECT_EQ(bytes[28], 0x02);              // has a memo file
  // A 32-byte header and eight 32-byte descriptors, the hidden _NullFlags one last.
  const size_t descriptors = 32 + 8 * 32;  // seven fields and _NullFlags
  EXPECT_EQ(platform::GetLE16(bytes.data() + 8), descriptors + 1 + 263);
  EXPECT_EQ(bytes[descriptors], kDescriptorTerminator);
  // _NullFlags is the eighth descriptor, at index 7.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 32 + 7 * 32), "_NullFlags");
  EXPECT_EQ(bytes[32 + 7 * 32 + 11], '0');
  EXPECT_EQ(bytes[32 + 7 * 32 + 16], 1);                              // one byte of bits
  EXPECT_EQ(bytes[32 + 7 * 32 + 18], 0x05);                           // hidden, binary
  // PRICE starts at byte 5: 1 flag byte + 4 for ID.
  EXPECT_EQ(platform::GetLE32(bytes.data() + 32 + 1 * 32 + 12), 5u);  // PRICE at offset 5
  EXPECT_EQ(bytes[32 + 3 * 32 + 18], 0x02);                           // AT nullable
  EXPECT_TRUE(std::filesystem::exists(dir.File("t.fpt")));

  // After reopening, the level is known again and only seven fields are listed: _NullFlags is not
  // among them.
  auto reopened = Reopen(path, pfReadOnly);
  EXPECT_TRUE(reopened->IsVisualFoxPro());
  ASSERT_EQ(reopened->FieldDefs().Count(), 7);
  ASSERT_EQ(reopened->ReadRecord(1, record.data()), reopened->GetRecordSize());
  EXPECT_EQ(Value<int32_t>(*reopened, record, 0, ftInteger), -2);
  // The currency value comes back exactly as 12.3456.
  EXPECT_EQ(Value<double>(*reopened, record, 1, ftCurrency), 12.3456);
  EXPECT_EQ(Value<double>(*reopened, record, 2, ftFloat), 0.5);
  EXPECT_FALSE(reopened->GetFieldData(3, ftDateTime, nullptr, record.data()));
  EXPECT_FALSE(reopened->GetFieldData(4, ftString, nullptr, record.data()));
  EXPECT_EQ(Memo(*reopened, record, 5), "memo");
  EXPECT_EQ(Text(*reopened, record, 6), "xy");
}

// For each level, six records of every kind the level has are written, including memo and binary
// memo fields, one deleted record and one null date. They are then read back after reopening.
TEST_F(DbfWrite, EveryLevelRoundTripsEveryKind) {
  // The memos cover empty, lengths on either side of a 512-byte block, non-ASCII text, and a long
  // memo with a 0x1A byte in its middle.
  const std::string memos[] = {"",
                               std::string(510, 'a'),
                               std::string(511, 'b'),
                               std::string(512, 'c'),
                               "kurz \xE4\xF6\xFC\xDF",
                               std::string(3000, 'x') + "\x1A" + "y"};
  for (const uint8_t version :
       {kDbfVersionDBase3, kDbfVersionDBase4, kDbfVersionFoxPro, kDbfVersionDBase7}) {
    SCOPED_TRACE(testing::Message() << "version " << int(version));
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    const bool dBase7 = version == kDbfVersionDBase7;
    std::vector<Field> fields = {{"NAME", 'C', 12}, {"QTY", 'N', 6}, {"PRICE", 'N', 10, 3},
                                 {"OK", 'L'},       {"DAY", 'D'},    {"NOTE", 'M'},
                                 {"PIC", 'B'}};
    // dBASE 7 alone gets the four binary kinds, as fields 7 to 10.
    if (dBase7)
      fields.insert(fields.end(), {{"COUNT", 'I'}, {"ID", '+'}, {"RATE", 'O'}, {"AT", '@'}});
    {
      auto table = Create(path, version, fields);
      std::vector<uint8_t> record(size_t(table->GetRecordSize()));
      for (int i = 0; i < 6; ++i) {
        table->InitRecord(record.data());
        const std::string name = "Straße " + std::to_string(i);
        // qty runs 0, -1000, ..., -5000, which fits N 6 with its sign. day is the 28th of January
        // to June.
        const int32_t qty = -i * 1000, day = DayNumber(2024, 1 + i, 28);
        // Multiples of 1.125, such as 5.625, are exact in three decimals, so they can be compared
        // with EXPECT_EQ.
        const double price = i * 1.125;
        const int16_t ok = i % 2;
        table->SetFieldData(0, ftString, name.c_str(), record.data());
        table->SetFieldData(1, ftInteger, &qty, record.data());
        table->SetFieldData(2, ftFloat, &price, record.data());
        table->SetFieldData(3, ftBoolean, &ok, record.data());
        // The last record leaves DAY as InitRecord made it, which must read back as null.
        if (i != 5) table->SetFieldData(4, ftDate, &day, record.data());
        StoreMemo(*table, record, 5, memos[i]);
        // The binary memo starts with zero and 0xFF bytes, so it must be counted rather than cut
        // at any byte.
        StoreMemo(*table, record, 6, std::string("\0\1\2\xFF", 4) + memos[i]);
        if (dBase7) {
          const double rate = -i * 0.5, at = day * 86400000.0 + 1000;
          table->SetFieldData(7, ftInteger, &qty, record.data());
          table->SetFieldData(9, ftFloat, &rate, record.data());
          table->SetFieldData(10, ftDateTime, &at, record.data());
        }
        // The deletion flag is set in the buffer before Insert, and Insert keeps it, as the
        // read-back expects.
        if (i == 4) record[0] = kRecordDeleted;
        EXPECT_EQ(table->Insert(record.data()), i + 1);
      }
    }
    auto table = Reopen(path, pfReadOnly);
    ASSERT_EQ(table->GetRecordCount(), 6);
    EXPECT_EQ(table->HeaderRecordCount(), 6u);
    std::vector<uint8_t> record(size_t(table->GetRecordSize()));
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(table->ReadRecord(i + 1, record.data()), table->GetRecordSize());
      EXPECT_EQ(record[0], i == 4 ? kRecordDeleted : kRecordActive);
      EXPECT_EQ(Text(*table, record, 0), "Straße " + std::to_string(i));
      // QTY is read back as a double, -i * 1000.
      EXPECT_EQ(Value<double>(*table, record, 1, ftFloat), -i * 1000);
      EXPECT_EQ(Value<double>(*table, record, 2, ftFloat), i * 1.125);
      EXPECT_EQ(Value<int16_t>(*table, record, 3, ftBoolean), i % 2);
      if (i == 5)
        EXPECT_FALSE(table->GetFieldData(4, ftDate, nullptr, record.data()));
      else
        EXPECT_EQ(Value<int32_t>(*table, record, 4, ftDate), DayNumber(2024, 1 + i, 28));
      // An empty memo comes back empty either way, whether it was stored as a block or left the
      // field null.
      EXPECT_EQ(Memo(*table, record, 5), memos[i]);
      EXPECT_EQ(Memo(*table, record, 6), std::string("\0\1\2\xFF", 4) + memos[i]);
      if (dBase7) {
        EXPECT_EQ(Value<int32_t>(*table, record, 7, ftInteger), -i * 1000);
        // The auto-increment ID starts at 0, so record i + 1 holds i.
        EXPECT_EQ(Value<int32_t>(*table, record, 8, ftInteger), i);
        EXPECT_EQ(Value<double>(*table, record, 9, ftFloat), -i * 0.5);
        EXPECT_EQ(Value<double>(*table, record, 10, ftDateTime),
                  DayNumber(2024, 1 + i, 28) * 86400000.0 + 1000);
      }
    }
  }
}

// Text is converted into the table's code page 1252, and characters it lacks are refused. Then
// each memo is stored at both levels: dBASE III refuses some, naming the field and an offset,
// while dBASE IV stores all of them.
TEST_F(DbfWrite, TextAndMemosTheFilesCannotHoldAreRefusedNamingTheField) {
  TempDir dir;
  // Code page 1252; dBASE III memos end at their marks, dBASE IV memos are counted.
  auto level3 = Create(dir.File("t3.dbf"), kDbfVersionDBase3, {{"NAME", 'C', 10}, {"NOTE", 'M'}});
  auto level4 = Create(dir.File("t4.dbf"), kDbfVersionDBase4, {{"NAME", 'C', 10}, {"NOTE", 'M'}});
  const TDbfFieldDef& name = level3->FieldDefs().Items(0);
  // The second argument is the code page the given text is in. The result is in the table's 1252.
  EXPECT_EQ(level3->ToFieldText(name, platform::kCodePageUtf8, "Ma\xC3\x9F \xE2\x82\xAC"),
            "Ma\xDF \x80");
  EXPECT_EQ(level3->ToFieldText(name, 850, "\xE1"), "\xDF");
  try {
    // A character 1252 cannot hold is refused, naming the field and the character's code point.
    level3->ToFieldText(name, platform::kCodePageUtf8, "\xE4\xB8\xAD\xE6\x96\x87");
    ADD_FAILURE() << "converted";
  } catch (const platform::EDbfError& error) {
    EXPECT_STREQ(error.what(),
                 "Field \"NAME\" cannot hold the character U+4E2D: code page 1252 has no such "
                 "character.");
  }

  // The cases show dBASE III refusing a 0x1A that is followed by another 0x1A, a zero byte or the
  // memo's end, at that byte's offset. A 0x1A followed by anything else is stored.
  struct Case {
    std::string memo;
    int64_t refusedAt;  // in the dBASE III file; -1: stored and read back whole
  } const kCases[] = {
      {"abc\x1A\x1A"
       "def",
       3},
      {"abc\x1A", 3},
      {std::string("a\x1A\0b", 4), 1},
      {"a\x1A"
       "b\x1A",
       3},
      {"a\x1A"
       "b",
       -1},
      {std::string("\0\x1A"
                   "x",
                   3),
       -1},
  };
  for (const Case& c : kCases) {
    for (TDbfFile* table : {level3.get(), level4.get()}) {
      // Only the dBASE III table refuses. dBASE IV counts its memos, so every case is stored and
      // read back whole there.
      const bool refused = table == level3.get() && c.refusedAt >= 0;
      SCOPED_TRACE(testing::PrintToString(c.memo) + (table == level3.get() ? " III" : " IV"));
      const TDbfFieldDef& note = table->FieldDefs().Items(1);
      // A snapshot of the memo file, to prove that a refusal writes nothing.
      const auto before = ReadBytes(table->MemoFileName());
      int32_t block = 0;
      try {
        // Block 0 asks for a new block.
        table->StoreMemo(note, block, 0, c.memo);
        EXPECT_FALSE(refused) << "stored";
      } catch (const platform::EDbfError& error) {
        EXPECT_TRUE(refused) << error.what();
        EXPECT_NE(std::string(error.what()).find("Field \"NOTE\""), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("offset " + std::to_string(c.refusedAt)),
                  std::string::npos)
            << error.what();
        EXPECT_EQ(ReadBytes(table->MemoFileName()), before) << "nothing written";
        continue;
      }
      std::string back;
      table->MemoFile()->LoadMemo(block, back);
      EXPECT_EQ(back, c.memo);
    }
  }
}

// Checks where memos land in the file and what the memo header says afterwards, for dBASE III with
// 512-byte blocks and for FoxPro with 64-byte blocks.
TEST_F(DbfWrite, MemoLayoutsThroughTheTable) {
  TempDir dir;
  // dBASE III: terminated memos; 511 bytes put the end marks across the block boundary.
  auto table = Create(dir.File("t.dbf"), kDbfVersionDBase3, {{"NOTE", 'M'}});
  std::vector<uint8_t> record(size_t(table->GetRecordSize()));
  table->InitRecord(record.data());
  // 511 bytes from block 1 leave room for a single mark in that block. The marks sit at 512 + 511
  // and 1024, so the file grows to 3 blocks and its first word becomes 3.
  StoreMemo(*table, record, 0, std::string(511, 'b'));
  // The field holds the block number as 10 digits of text.
  EXPECT_EQ(FieldBytes(*table, record, 0), "0000000001");
  table.reset();
  const auto dbt = ReadBytes(dir.File("t.dbt"));
  ASSERT_EQ(dbt.size(), 3u * 512);
  EXPECT_EQ(dbt[512 + 511], 0x1A);
  EXPECT_EQ(dbt[1024], 0x1A);
  EXPECT_EQ(platform::GetLE32(dbt.data()), 3u);

  // FoxPro with 64-byte blocks: the header spans blocks 0-7, the first memo starts at 8.
  auto fox = Create(dir.File("f.dbf"), kDbfVersionFoxPro, {{"NOTE", 'M'}}, 64);
  fox->InitRecord(record.data());
  StoreMemo(*fox, record, 0, std::string(100, 'f'));
  EXPECT_EQ(FieldBytes(*fox, record, 0), "0000000008");
  fox.reset();
  const auto fpt = ReadBytes(dir.File("f.fpt"));
  // The block at 512 holds two big-endian words, the second the length 100. The 8 bytes of words
  // plus 100 bytes of text take two 64-byte blocks: 8 * 64 + 2 * 64 = 640 bytes, and the next
  // block is 10.
  ASSERT_EQ(fpt.size(), 8u * 64 + 2 * 64);
  EXPECT_EQ(platform::GetBE32(fpt.data()), 10u);
  EXPECT_EQ(platform::GetBE16(fpt.data() + 6), 64);
  EXPECT_EQ(platform::GetBE32(fpt.data() + 512), 1u);
  EXPECT_EQ(platform::GetBE32(fpt.data() + 516), 100u);
}

// Inserted records take the counter from the ID field's descriptor and bump it on disk. Shared and
// exclusive openers both continue from the stored value.
TEST_F(DbfWrite, AutoIncrementNumbersFollowTheDescriptorCounter) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  auto table = Create(path, kDbfVersionDBase7, {{"NAME", 'C', 4}, {"ID", '+'}});
  std::vector<uint8_t> record(size_t(table->GetRecordSize()));
  for (int i = 0; i < 2; ++i) {
    table->InitRecord(record.data());
    table->Insert(record.data());
    // Insert fills ID in the caller's buffer: 0 for the first record, 1 for the second.
    EXPECT_EQ(Value<int32_t>(*table, record, 1, ftInteger), i);
  }
  table.reset();
  // The counter sits in bytes 42-45 of the field's own descriptor.
  EXPECT_EQ(platform::GetLE32(ReadBytes(path).data() + 68 + 48 + 42), 2u);
  // Each reopen inserts one record: the exclusive open gets 2, the shared one 3, and the counter
  // ends at 4.
  for (const TPagedFileMode mode : {pfExclusiveOpen, pfReadWriteOpen}) {
    auto reopened = Reopen(path, mode);
    reopened->InitRecord(record.data());
    reopened->Insert(record.data());
    EXPECT_EQ(Value<int32_t>(*reopened, record, 1, ftInteger), mode == pfExclusiveOpen ? 2 : 3);
  }
  EXPECT_EQ(platform::GetLE32(ReadBytes(path).data() + 68 + 48 + 42), 4u);
}

namespace {

// A table file with fake index files in its index list.
class TIndexedTable : public TDbfFile {
 public:
  using TDbfFile::TDbfFile;
  // Opens a TFakeIndexFile read-write with create and adds it to the table's own FIndexFiles, so
  // that inserts and edits reach it. The returned reference stays valid while the table owns the
  // index, because the object lives on the heap behind its unique_ptr.
  TFakeIndexFile& AddIndex(const std::string& path) {
    auto index = std::make_unique<TFakeIndexFile>(path);
    index->SetMode(pfReadWriteCreate);
    index->OpenFile();
    FIndexFiles.push_back(std::move(index));
    return static_cast<TFakeIndexFile&>(*FIndexFiles.back());
  }
};

}  // namespace

// Every index file of the table sees each insert as check, then insert. When any index refuses or
// fails, every index rolls back, the record count stays put, and the lock on the new number is
// released.
TEST_F(DbfWrite, AppendAndEditDriveTheIndexProtocol) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  // The table is created in shared mode, so the page locks checked below are real.
  auto table =
      Create<TIndexedTable>(path, kDbfVersionDBase4, {{"NAME", 'C', 4}}, 512, pfReadWriteCreate);
  TFakeIndexFile& first = table->AddIndex(dir.File("a.mdx"));
  TFakeIndexFile& second = table->AddIndex(dir.File("b.mdx"));
  std::vector<uint8_t> record(size_t(table->GetRecordSize()));
  table->InitRecord(record.data());
  EXPECT_EQ(table->Insert(record.data()), 1);
  // Each index is asked to check before the insert, and both are told the record number.
  EXPECT_EQ(first.Calls, (std::vector<std::string>{"check", "insert 1"}));
  EXPECT_EQ(second.Calls, (std::vector<std::string>{"check", "insert 1"}));

  // A key violation stops at check. A failed insert rolls back after the insert. The third case
  // adds a failing delete and leaves the same calls.
  struct Case {
    bool violation, failInsert, failDelete;
    const char* message;
    std::vector<std::string> secondCalls;
  } const kCases[] = {
      {true, false, false, "key violation 0", {"check", "rollback"}},
      {false, true, false, STRING_WRITE_INDEX_ERROR, {"check", "insert 2", "rollback"}},
      {false, true, true, STRING_WRITE_INDEX_ERROR, {"check", "insert 2", "rollback"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    first.Calls.clear();
    second.Calls.clear();
    second.Violation = c.violation;
    second.FailInsert = c.failInsert;
    second.FailDelete = c.failDelete;
    try {
      // Each case tries to append record 2, and it must throw the case's message.
      table->Insert(record.data());
      ADD_FAILURE() << "appended";
    } catch (const std::exception& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_EQ(second.Calls, c.secondCalls);
    // Every index file takes its part of the change back.
    EXPECT_EQ(first.Calls.back(), "rollback");
    // Neither the table's count nor the header's counts the refused record.
    EXPECT_EQ(table->GetRecordCount(), 1);
    EXPECT_EQ(table->HeaderRecordCount(), 1u);
    EXPECT_FALSE(second.GetWriteError());
    // Page 2 can be locked again at once, so the would-be record 2 left no lock behind.
    EXPECT_TRUE(table->LockPage(2, false));  // the number's lock was let go
    table->UnlockPage(2);
  }
}

// An index that fails its update makes the edit throw at once, and a table opened read-only throws
// when the edit is posted. In both cases the write-error flag does not linger, and the record lock
// is kept until the edit is given up.
TEST_F(DbfWrite, FailedUpdatesAreReportedAtOnce) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  {
    auto table = Create<TIndexedTable>(path, kDbfVersionDBase4, {{"NAME", 'C', 4}});
    std::vector<uint8_t> record(size_t(table->GetRecordSize()));
    table->InitRecord(record.data());
    table->Insert(record.data());
    // The index is added after the insert, so its first call is the update.
    TFakeIndexFile& index = table->AddIndex(dir.File("a.mdx"));
    // LockRecord and UnlockRecord bracket an edit. The unlock posts it, and posting reaches the
    // index.
    table->LockRecord(1, record.data());
    index.FailUpdate = true;
    try {
      table->UnlockRecord(1, record.data());
      ADD_FAILURE() << "no error";
    } catch (const platform::EDbfWriteError& error) {
      EXPECT_STREQ(error.what(), STRING_WRITE_INDEX_ERROR);
    }
    EXPECT_EQ(index.Calls, (std::vector<std::string>{"update 1", "rollback"}));
    // Deleting still reaches the index after the failed update.
    table->RecordDeleted(1, record.data());
    EXPECT_EQ(index.Calls.back(), "deleted 1");
  }
  // A table file whose descriptor cannot be written: the post fails, the flag is cleared and
  // the next append is not blamed for it.
  auto table = Reopen(path, pfReadOnly);
  std::vector<uint8_t> record(size_t(table->GetRecordSize()));
  // The lock is taken even read-only. Only posting the changed bytes fails.
  table->LockRecord(1, record.data());
  std::memcpy(record.data() + 1, "neu ", 4);
  EXPECT_THROW(
      try { table->UnlockRecord(1, record.data()); } catch (const platform::EDbfWriteError& error) {
        EXPECT_STREQ(error.what(), STRING_WRITE_ERROR);
        throw;
      },
      platform::EDbfWriteError);
  EXPECT_FALSE(table->GetWriteError());
  // The record stays locked for another try until the edit is given up.
  auto writer = Reopen(path, pfReadWriteOpen);
  // While the read-only table holds the lock, a second opener cannot lock page 1. UnlockPage gives
  // the edit up and frees it.
  EXPECT_FALSE(writer->LockPage(1, false));
  table->UnlockPage(1);
  EXPECT_TRUE(writer->LockPage(1, false));
}

// With the file size limited, an append can write its header count but not its record. It must
// throw STRING_WRITE_ERROR, clear the write-error flag, and leave the file as it was apart from
// bytes 0 to 3.
TEST_F(DbfWrite, AppendRollsBackTheHeaderCountWhenTheRecordWriteFails) {
  // Room for none or half of the new record: the header write succeeds, the record fails.
  struct Case {
    TPagedFileMode mode;
    uint64_t room;
  } const kCases[] = {
      {pfReadWriteOpen, 50}, {pfExclusiveOpen, 50}, {pfReadWriteOpen, 0}, {pfExclusiveOpen, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " room " << c.room);
    const TPagedFileMode mode = c.mode;
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    {
      auto table = Create(path, kDbfVersionDBase4, {{"NAME", 'C', 100}});
      std::vector<uint8_t> record(size_t(table->GetRecordSize()));
      for (int i = 0; i < 3; ++i) {
        table->InitRecord(record.data());
        table->Insert(record.data());
      }
    }
    const auto before = ReadBytes(path);
    // The child exits with 0 on success or a code naming the check that failed: 1 no throw, 2
    // wrong message, 3 flag left set, 4 wrong count.
    const int code = testing_util::RunInChild([&] {
      auto table = Reopen(path, mode);
      std::vector<uint8_t> record(size_t(table->GetRecordSize()), 'z');
      // The limit is set only after Reopen, so that opening is not affected by it.
      testing_util::LimitFileSize(before.size() + c.room);
      try {
        table->Insert(record.data());
        return 1;
      } catch (const platform::EDbfWriteError& error) {
        if (std::string(error.what()) != STRING_WRITE_ERROR) return 2;
      }
      if (table->GetWriteError()) return 3;
      if (table->GetRecordCount() != 3) return 4;
      // Closing must not write the failed record either, as the file checks below show.
      table->Close();
      return 0;
    });
    EXPECT_EQ(code, 0);
    const auto after = ReadBytes(path);
    // No partial record remains, the header count is still 3, and every byte from offset 4 on
    // matches. Bytes 0 to 3 are left out of the comparison.
    ASSERT_EQ(after.size(), before.size());  // no half record remains
    EXPECT_EQ(platform::GetLE32(after.data() + 4), 3u);
    EXPECT_TRUE(std::equal(before.begin() + 4, before.end(), after.begin() + 4));
  }
}

// A record locked by another process cannot be locked here. Other records can still be locked, and
// appending still works meanwhile.
TEST_F(DbfWrite, EditsOfARecordLockedByAnotherProcessFail) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  {
    // The 16-byte _dbaselock field is what HasLockField detects.
    auto table = Create(path, kDbfVersionDBase4, {{"NAME", 'C', 4}, {"_dbaselock", 'C', 16}});
    std::vector<uint8_t> record(size_t(table->GetRecordSize()));
    for (int i = 0; i < 2; ++i) {
      table->InitRecord(record.data());
      table->Insert(record.data());
    }
  }
  // The child holds record 1 locked until the test releases it, then unlocks it and exits with 0.
  Child child([&](Child& self) {
    auto table = Reopen(path, pfReadWriteOpen);
    std::vector<uint8_t> record(size_t(table->GetRecordSize()));
    table->LockRecord(1, record.data());
    self.Signal();
    self.WaitRelease();
    table->UnlockRecord(1, record.data());
    return 0;
  });
  // The parent waits for the Signal, so the lock is held before the attempt below.
  child.WaitReady();
  auto table = Reopen(path, pfReadWriteOpen);
  ASSERT_TRUE(table->HasLockField());
  std::vector<uint8_t> record(size_t(table->GetRecordSize()));
  EXPECT_THROW(
      try { table->LockRecord(1, record.data()); } catch (const platform::EDbfError& error) {
        EXPECT_STREQ(error.what(), "Record locked.");
        throw;
      },
      platform::EDbfError);
  // The holder's lock field is on disk already: the counter (blank bytes of a new record,
  // counted once by the append and once by the lock) and the computer name.
  table->ReadRecord(1, record.data());
  const uint8_t* lock = record.data() + table->LockField();
  // The counter is read as two blank bytes, 0x2020, plus 2: one for the append and one for the
  // child's lock.
  EXPECT_EQ(platform::GetLE16(lock), 0x2020 + 2);
  // The holder's computer name, up to 8 bytes, starts at byte 8 of the lock field.
  const std::string host = DbfGlobals().ComputerName().substr(0, 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lock) + 8, host.size()), host);
  // Other records stay free, and appending takes the next number.
  table->LockRecord(2, record.data());
  table->UnlockRecord(2, record.data());
  table->InitRecord(record.data());
  // The append gets number 3 while record 1 is still locked by the child.
  EXPECT_EQ(table->Insert(record.data()), 3);
  child.Release();
  EXPECT_EQ(child.Join(), 0);
  // After the child has unlocked and exited, record 1 can be locked again.
  table->LockRecord(1, record.data());
  table->UnlockRecord(1, record.data());
}

// Four processes each append 500 records at once. Afterwards every writer's sequence number and
// every auto-increment ID must appear exactly once.
TEST_F(DbfWrite, FourProcessesAppendIntoOneTable) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  // Created and closed before any child opens it, so every writer sees the same empty table.
  Create(path, kDbfVersionDBase7, {{"WRITER", 'N', 2}, {"SEQ", 'N', 6}, {"ID", '+'}}, 512,
         pfExclusiveCreate)
      .reset();
  constexpr int kWriters = 4, kEach = 500;
  std::vector<std::unique_ptr<Child>> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.push_back(std::make_unique<Child>([&, w](Child&) {
      auto table = Reopen(path, pfReadWriteOpen);
      std::vector<uint8_t> record(size_t(table->GetRecordSize()));
      for (int32_t seq = 0; seq < kEach; ++seq) {
        table->InitRecord(record.data());
        const int32_t writer = w;
        table->SetFieldData(0, ftInteger, &writer, record.data());
        table->SetFieldData(1, ftInteger, &seq, record.data());
        table->Insert(record.data());
      }
      return 0;
    }));
  for (auto& writer : writers) EXPECT_EQ(writer->Join(), 0);
  auto table = Reopen(path, pfReadOnly);
  ASSERT_EQ(table->GetRecordCount(), kWriters * kEach);
  EXPECT_EQ(table->HeaderRecordCount(), uint32_t(kWriters * kEach));
  std::vector<uint8_t> record(size_t(table->GetRecordSize()));
  // seen counts each (writer, seq) pair at writer * kEach + seq, and ids counts each ID value from
  // 0 to 1999.
  std::vector<int> seen(kWriters * kEach, 0), ids(kWriters * kEach, 0);
  for (int32_t recNo = 1; recNo <= kWriters * kEach; ++recNo) {
    table->ReadRecord(recNo, record.data());
    ASSERT_EQ(record[0], kRecordActive) << recNo;
    const int writer = int(Value<double>(*table, record, 0, ftFloat));
    const int seq = int(Value<double>(*table, record, 1, ftFloat));
    const int id = Value<int32_t>(*table, record, 2, ftInteger);
    ASSERT_TRUE(writer >= 0 && writer < kWriters && seq >= 0 && seq < kEach) << recNo;
    ASSERT_TRUE(id >= 0 && id < kWriters * kEach) << recNo;
    ++seen[size_t(writer * kEach + seq)];
    ++ids[size_t(id)];
  }
  // 2000 distinct pairs and 2000 distinct IDs: no append lost, none doubled, and no ID handed out
  // twice.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kWriters * kEach);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 1), kWriters * kEach);
}

// Creation is refused with exact messages for a field count outside 1 to 4095, and for records or
// headers of 65536 bytes or more.
TEST_F(DbfWrite, CreationRefusesLayoutsTheHeaderCannotHold) {
  TempDir dir;
  struct Case {
    std::vector<Field> fields;
    const char* message;
  } const kCases[] = {
      {{}, "Invalid field count: 0 (must be between 1 and 4095)."},
      {std::vector<Field>(2, {"T", 'C', 40000}),
       "Cannot create a table with records of 80001 bytes and a header of 97 bytes: both must "
       "stay below 65536."},
  };
  for (const Case& c : kCases) {
    try {
      Create(dir.File("t.dbf"), kDbfVersionDBase4, c.fields);
      ADD_FAILURE() << "created";
    } catch (const platform::EDbfError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

namespace {

// An appender that stops once it holds its record number, until the test lets it go on.
class THeldAppender : public TDbfFile {
 public:
  // The Child is held by reference, so it must outlive the table. It does, because the table lives
  // inside the child's own function.
  THeldAppender(const std::string& path, Child& child) : TDbfFile(path), FChild(child) {}

 protected:
  // Signal tells the test the record number is held, and WaitRelease blocks until the test calls
  // Release.
  void AppendNumberLocked(int32_t) override {
    FChild.Signal();
    FChild.WaitRelease();
  }

 private:
  Child& FChild;
};

// Inserts a fresh record with the name in field 0 and returns the record number Insert gives.
int32_t AppendName(TDbfFile& table, const std::string& name) {
  std::vector<uint8_t> record(size_t(table.GetRecordSize()));
  table.InitRecord(record.data());
  table.SetFieldData(0, ftString, name.c_str(), record.data());
  return table.Insert(record.data());
}

// Whole records the file holds, by its size.
uint32_t RecordsOnDisk(const std::vector<uint8_t>& bytes) {
  // Integer division drops the trailing end-of-file byte. For example, a 65-byte header and four
  // 9-byte records plus that byte give (102 - 65) / 9 = 4.
  const uint32_t headerLength = platform::GetLE16(bytes.data() + 8);
  const uint32_t recordLength = platform::GetLE16(bytes.data() + 10);
  return uint32_t((bytes.size() - headerLength) / recordLength);
}

}  // namespace

TEST_F(DbfWrite, AppendCountsTheRecordsOnDiskWhateverOtherOpenersDidMeanwhileSeenByPythonAndPerl) {
  // A takes record 3 and pauses; B appends record 4; C opens and corrects the count from the
  // file's size; A writes record 3. D opened before all of them and writes its header last.
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  {
    auto table = Create(path, kDbfVersionDBase4, {{"NAME", 'C', 8}});
    AppendName(*table, "one");
    AppendName(*table, "two");
  }
  // D opens first, so its header buffer still says 2 records throughout.
  auto d = Reopen(path, pfReadWriteOpen);
  Child a([&](Child& self) {
    // A takes number 3 inside THeldAppender and pauses there until released.
    THeldAppender table(path, self);
    table.SetMode(pfReadWriteOpen);
    table.Open();
    return AppendName(table, "A") == 3 ? 0 : 1;
  });
  a.WaitReady();
  auto b = Reopen(path, pfReadWriteOpen);
  // B gets number 4 even though record 3 is not yet written.
  EXPECT_EQ(AppendName(*b, "B"), 4);
  auto c = Reopen(path, pfReadWriteOpen);
  // C, opened after B, sees a count of 4.
  EXPECT_EQ(c->HeaderRecordCount(), 4u);
  a.Release();
  ASSERT_EQ(a.Join(), 0);
  // After A has written record 3, D still holds the stale count when it writes its header. The
  // file checks below require a count of 4 regardless.
  EXPECT_EQ(d->HeaderRecordCount(), 2u);  // its buffer is stale
  d->WriteHeader();
  b.reset();
  c.reset();
  d.reset();

  const auto bytes = ReadBytes(path);
  EXPECT_EQ(platform::GetLE32(bytes.data() + 4), 4u);
  // The count in the header and the whole records by file size agree, and the file still ends in
  // the end-of-file byte.
  EXPECT_EQ(RecordsOnDisk(bytes), 4u);
  EXPECT_EQ(bytes.back(), kEndOfFile);
  const std::vector<std::string> expected = {"one", "two", "A", "B"};
  // Both outside readers see the four names in record order.
  EXPECT_EQ(testing_util::ReadWithDbfread(path), expected);
  EXPECT_EQ(testing_util::ReadWithXBase(path), expected);
}

// Six processes append at once, and three of them are killed at random moments. The table must
// then hold only active or deleted records, every survivor's records exactly once, and no area the
// outside readers trip over.
TEST_F(DbfWrite, AppendersKilledMidRunLeaveOnlyRecordsBehindSeenByPythonAndPerl) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  const std::string stopPath = dir.File("stop");
  Create(path, kDbfVersionDBase4, {{"WRITER", 'N', 2}, {"SEQ", 'N', 6}}).reset();
  std::random_device seeder;
  // The seed is printed, so that the kill timings of a failing run can be repeated.
  const unsigned seed = seeder();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);

  // Appends numbered records until the stop file appears.
  auto appender = [&](int writer) {
    return std::make_unique<Child>([&path, &stopPath, writer](Child& self) {
      auto table = Reopen(path, pfReadWriteOpen);
      std::vector<uint8_t> record(size_t(table->GetRecordSize()));
      self.Signal();
      // The stop file is checked only when seq is a multiple of 64, and it is absent at seq 0. So
      // each survivor writes at least 64 records, and always a multiple of 64.
      for (int32_t seq = 0; seq % 64 != 0 || !std::filesystem::exists(stopPath); ++seq) {
        table->InitRecord(record.data());
        table->SetFieldData(0, ftInteger, &writer, record.data());
        table->SetFieldData(1, ftInteger, &seq, record.data());
        table->Insert(record.data());
      }
      return 0;
    });
  };
  // A busy sibling takes a core, so that appenders are preempted inside their steps.
  Child busy([](Child& self) {
    self.Signal();
    for (;;) std::atomic_signal_fence(std::memory_order_seq_cst);
    return 0;
  });
  busy.WaitReady();
  constexpr int kSurvivors = 3, kVictims = 3;
  std::vector<std::unique_ptr<Child>> survivors, victims;
  for (int w = 0; w < kSurvivors; ++w) survivors.push_back(appender(w));
  for (int w = 0; w < kVictims; ++w) victims.push_back(appender(kSurvivors + w));
  for (auto& child : survivors) child->WaitReady();
  for (auto& child : victims) child->WaitReady();
  for (auto& child : victims) {
    // Each victim is killed after a random 1 to 30 ms, one after another, and reaped before the
    // next.
    usleep(std::uniform_int_distribution<useconds_t>(1000, 30000)(random));
    child->Kill();
    child->Join();
  }
  // The survivors run on another 20 ms after the last kill before the stop file is written.
  usleep(20000);
  testing_util::WriteBytes(stopPath, {});
  for (auto& child : survivors) EXPECT_EQ(child->Join(), 0);
  busy.Kill();
  busy.Join();

  auto table = Reopen(path, pfReadOnly);
  const int32_t count = table->GetRecordCount();
  // The header count must agree with the count the table reports.
  EXPECT_EQ(table->HeaderRecordCount(), uint32_t(count));
  std::vector<uint8_t> record(size_t(table->GetRecordSize()));
  std::vector<std::vector<int>> seen(kSurvivors);
  int32_t live = 0;
  for (int32_t recNo = 1; recNo <= count; ++recNo) {
    table->ReadRecord(recNo, record.data());
    // Every area left behind carries a flag other programs read past.
    ASSERT_TRUE(record[0] == kRecordActive || record[0] == kRecordDeleted)
        << "record " << recNo << " of " << count;
    if (record[0] == kRecordDeleted) continue;
    ++live;
    // Records of killed writers count as live, but their sequence numbers are not checked.
    const auto writer = size_t(Value<double>(*table, record, 0, ftFloat));
    const auto seq = size_t(Value<double>(*table, record, 1, ftFloat));
    if (writer >= kSurvivors) continue;
    if (seen[writer].size() <= seq) seen[writer].resize(seq + 1);
    ++seen[writer][seq];
  }
  // Every survivor's records are there, each once.
  for (const auto& seqs : seen) {
    EXPECT_GE(seqs.size(), 64u);
    // Every sequence number from 0 to the highest one seen appears exactly once: no gaps and no
    // doubles.
    EXPECT_EQ(size_t(std::count(seqs.begin(), seqs.end(), 1)), seqs.size());
  }
  // Other programs read every record, past the areas the killed appenders left.
  EXPECT_EQ(testing_util::ReadWithDbfread(path).size(), size_t(live));
  EXPECT_EQ(testing_util::ReadWithXBase(path).size(), size_t(live));
}

// At close, a shared appender makes the slots after its first record that nobody wrote deleted
// blank records; records another program flagged with a zero byte meanwhile are records and
// stay as they are.
TEST_F(DbfWrite, ClosingRepairsUnwrittenSlotsButNeverRecordsFlaggedOtherwise) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  {
    auto table = Create(path, kDbfVersionDBase4, {{"NAME", 'C', 8}});
    AppendName(*table, "one");
  }
  auto ours = Reopen(path, pfReadWriteOpen);
  // Ours appends record 2 in shared mode, and that slot is the first one it wrote.
  ASSERT_EQ(AppendName(*ours, "ours"), 2);
  // Another program appends records 3 to 6 under its own rules.
  const std::string areas = std::string("\0foreign ", 9) + std::string(9, '\0') +
                            std::string("\x1A\0\0\0\0\0\0\0\0", 9) + std::string("\0last    ", 9) +
                            "\x1A";
  {
    auto bytes = ReadBytes(path);
    // Header length plus two 9-byte records is where record 3 starts.
    const size_t third = platform::GetLE16(bytes.data() + 8) + 2 * 9;
    bytes.resize(third);
    bytes.insert(bytes.end(), areas.begin(), areas.end());
    // The count in the header is set to 6, to match the four added slots.
    platform::PutLE32(bytes.data() + 4, 6);
    testing_util::WriteBytes(path, bytes);
  }
  // Closing ours does the repair checked below.
  ours.reset();

  const auto bytes = ReadBytes(path);
  const size_t third = platform::GetLE16(bytes.data() + 8) + 2 * 9;
  // Slots 4 and 5 become deleted blank records ('*' and blanks). Slots 3 and 6 keep their zero
  // flag bytes and text.
  EXPECT_EQ(std::string(bytes.begin() + long(third), bytes.end()),
            std::string("\0foreign ", 9) + "*        " + "*        " +
                std::string("\0last    ", 9) + "\x1A");
  auto table = Reopen(path, pfReadOnly);
  EXPECT_EQ(table->GetRecordCount(), 6);
}

// The append is made to fail at three points: in the memo block, in the record, or at the
// end-of-file byte after the record. Each failure must throw, clear both write-error flags and
// leave both files unchanged apart from bytes 0 to 3. The next append with room must then land in
// the right place.
TEST_F(DbfWrite, WriteFailuresFailTheirAppendAndLeaveNothingHalfWritten) {
  enum Failing { kMemoBlock, kRecord, kEndByte };
  struct Case {
    uint8_t version;
    int32_t blockSize;
    Failing failing;
  } const kCases[] = {
      {kDbfVersionDBase4, 512, kMemoBlock}, {kDbfVersionDBase4, 512, kRecord},
      {kDbfVersionDBase4, 512, kEndByte},   {kDbfVersionFoxPro, 64, kMemoBlock},
      {kDbfVersionFoxPro, 64, kRecord},     {kDbfVersionFoxPro, 64, kEndByte},
  };
  const std::string longMemo(300, 'm');
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "version " << int(c.version) << " failing " << c.failing);
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    std::string memoPath;
    {
      // The record is 1 + 200 + 10 = 211 bytes.
      auto table = Create(path, c.version, {{"NAME", 'C', 200}, {"NOTE", 'M', 10}}, c.blockSize);
      memoPath = table->MemoFileName();
      for (const char* memo : {"first", "second"}) {
        std::vector<uint8_t> record(size_t(table->GetRecordSize()));
        table->InitRecord(record.data());
        StoreMemo(*table, record, 1, memo);
        table->Insert(record.data());
      }
    }
    const auto tableBefore = ReadBytes(path);
    const auto memoBefore = ReadBytes(memoPath);
    const int64_t recordSize = platform::GetLE16(tableBefore.data() + 10);
    // Room for a part of the memo; for a part of the record; for the record but not the
    // end-of-file byte after it.
    const uint64_t limit = c.failing == kMemoBlock ? memoBefore.size() + 100
                           : c.failing == kRecord  ? tableBefore.size() + 50
                                                   : tableBefore.size() - 1 + recordSize;
    const int code = testing_util::RunInChild([&] {
      auto table = Reopen(path, pfReadWriteOpen);
      std::vector<uint8_t> record(size_t(table->GetRecordSize()));
      table->InitRecord(record.data());
      testing_util::LimitFileSize(limit);
      try {
        // Only the memo case stores a memo first. The other two cases append a record whose memo
        // field InitRecord left as it is.
        if (c.failing == kMemoBlock) StoreMemo(*table, record, 1, longMemo);
        table->Insert(record.data());
        return 1;
      } catch (const platform::EDbfWriteError& error) {
        if (std::string(error.what()) != STRING_WRITE_ERROR) return 2;
      }
      if (table->GetWriteError() || table->MemoFile()->GetWriteError()) return 3;
      return 0;
    });
    EXPECT_EQ(code, 0);
    const auto tableAfter = ReadBytes(path);
    EXPECT_EQ(tableAfter.size(), tableBefore.size());
    EXPECT_EQ(platform::GetLE32(tableAfter.data() + 4), 2u);
    EXPECT_TRUE(std::equal(tableBefore.begin() + 4, tableBefore.end(), tableAfter.begin() + 4));
    // In the memo case, the blocks it started to write are gone again.
    EXPECT_EQ(ReadBytes(memoPath), memoBefore);

    // With room again the next append and its memo land where they belong.
    auto table = Reopen(path, pfReadWriteOpen);
    std::vector<uint8_t> record(size_t(table->GetRecordSize()));
    table->InitRecord(record.data());
    StoreMemo(*table, record, 1, longMemo);
    EXPECT_EQ(table->Insert(record.data()), 3);
    table.reset();
    table = Reopen(path, pfReadOnly);
    const std::vector<std::string> memos = {"first", "second", longMemo};
    for (int32_t recNo = 1; recNo <= 3; ++recNo) {
      table->ReadRecord(recNo, record.data());
      EXPECT_EQ(Memo(*table, record, 1), memos[size_t(recNo - 1)]);
    }
  }
}

// Bytes after the last record, whether end-of-file bytes or zeros, are not counted as records by
// either open mode. An append writes over them without growing the file.
TEST_F(DbfWrite, PaddingAfterTheRecordsIsNoRecordAndAnAppendOverwritesItSeenByPython) {
  const std::vector<uint8_t> kPaddings[] = {std::vector<uint8_t>(127, kEndOfFile),
                                            std::vector<uint8_t>(64, 0)};
  for (const auto& padding : kPaddings) {
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    {
      auto table = Create(path, kDbfVersionDBase3, {{"NAME", 'C', 15}});
      for (const char* name : {"one", "two", "three"}) AppendName(*table, name);
    }
    auto bytes = ReadBytes(path);
    bytes.insert(bytes.end(), padding.begin(), padding.end());
    testing_util::WriteBytes(path, bytes);
    EXPECT_EQ(Reopen(path, pfReadOnly)->GetRecordCount(), 3);
    auto table = Reopen(path, pfReadWriteOpen);
    EXPECT_EQ(table->GetRecordCount(), 3);
    // The new record takes number 4 in the padding's place.
    EXPECT_EQ(AppendName(*table, "four"), 4);
    table.reset();
    const size_t sizeBefore = bytes.size();
    bytes = ReadBytes(path);
    EXPECT_EQ(platform::GetLE32(bytes.data() + 4), 4u);
    // The 16-byte record and its end byte fit inside either padding, so the size stays.
    EXPECT_EQ(bytes.size(), sizeBefore);  // written over the padding
    // 32 + 32 + 1 is the header and 4 * 16 the four records, so the byte after the last record is
    // the end-of-file byte.
    EXPECT_EQ(bytes[32 + 32 + 1 + 4 * 16], kEndOfFile);
    const std::vector<std::string> expected = {"one", "two", "three", "four"};
    EXPECT_EQ(testing_util::ReadWithDbfread(path), expected);
    EXPECT_EQ(Reopen(path, pfReadOnly)->GetRecordCount(), 4);
  }
}

// A walk reads memos ahead, but never one older than the record that points at it: another
// writer's rewrite in place between two runs of records shows in the second run.
TEST_F(DbfWrite, WalksReadMemosAheadButNeverOlderThanTheirRecords) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  {
    auto table = Create(path, kDbfVersionDBase4, {{"NOTE", 'M'}});
    std::vector<uint8_t> record(size_t(table->GetRecordSize()));
    for (const char* text : {"first memo", "other memo", "third memo"}) {
      table->InitRecord(record.data());
      StoreMemo(*table, record, 0, text);
      table->Insert(record.data());
    }
  }
  // Reads record 1 and its memo through a record scanner, lets another opener rewrite record 2's
  // memo in place, and then checks that the scanner's next memo read shows the new text.
  auto reader = Reopen(path, pfReadOnly);
  const TDbfFieldDef& note = reader->FieldDefs().Items(0);
  // A buffer of exactly one record makes each Next a run of its own.
  TRecordScanner scanner(*reader, reader->GetRecordSize());  // one record per run
  int32_t recNo = 0;
  const uint8_t* record = nullptr;
  std::string memo;
  ASSERT_TRUE(scanner.Next(recNo, record));
  ASSERT_TRUE(reader->ReadMemo(note, record, memo));
  EXPECT_EQ(memo, "first memo");

  // A second opener rewrites record 2's memo with text of the same length, and the block number
  // must not change.
  auto writer = Reopen(path, pfReadWriteOpen);
  std::vector<uint8_t> second(size_t(writer->GetRecordSize()));
  writer->ReadRecord(2, second.data());
  int32_t block = 0;
  ASSERT_TRUE(writer->GetFieldData(0, ftInteger, &block, second.data()));
  const int32_t before = block;
  writer->MemoFile()->StoreMemo(block, 10, "NEWER MEMO");
  ASSERT_EQ(block, before);  // rewritten in place

  // The memo read after the rewrite shows the new text, not a copy read before it.
  ASSERT_TRUE(scanner.Next(recNo, record));
  ASSERT_TRUE(reader->ReadMemo(note, record, memo));
  EXPECT_EQ(memo, "NEWER MEMO");
  ASSERT_TRUE(scanner.Next(recNo, record));
  ASSERT_TRUE(reader->ReadMemo(note, record, memo));
  EXPECT_EQ(memo, "third memo");
}
