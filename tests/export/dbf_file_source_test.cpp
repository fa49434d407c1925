/*
 * Checks that TDbfFileSource, reading a TDbfFile directly, turns each field kind into
 * locale-formatted cell text, marks numeric cells as right-aligned and skips deleted records. Each
 * test builds a table byte by byte with DbfBuilder and opens it read-only. It then walks it
 * through the TRecordSource calls GoFirst, IsAtEnd, GoNext and FieldText. Rows flattens that walk
 * into one string, so a whole table is checked with one comparison. The German locale gives
 * decimal commas and dd.mm.yyyy dates.
 */
#include "export/dbf_file_source.h"

#include <gtest/gtest.h>

#include "dbf/table/dbf_decode.h"
#include "export/html_export.h"
#include "support/dbf_builder.h"
#include "support/locale_test.h"
#include "support/test_util.h"

using namespace exporter;
using testing_util::DbfBuilder;
using testing_util::TempDir;
using testing_util::TimeStampBytes;

namespace {

// Every row of a source as "cell|cell|..." lines, right-aligned cells marked with ">".
std::string Rows(TRecordSource& source) {
  // One buffer serves all cells; it is cleared before each FieldText because FieldText appends to
  // what the buffer already holds.
  std::string rows;
  TTextBuffer text;
  for (source.GoFirst(); !source.IsAtEnd(); source.GoNext()) {
    for (int i = 0; i < source.FieldCount(); ++i) {
      text.Clear();
      source.FieldText(i, text);
      if (i > 0) rows += '|';
      // The marker comes before the text even when the text is empty, so a blank numeric cell
      // appears as a lone ">".
      if (source.IsRightAligned(i)) rows += '>';
      rows += text.View();
    }
    rows += "\n";
  }
  return rows;
}

// The source is built over *table, so the returned pointer must stay alive for as long as its
// source is used.
std::unique_ptr<dbf::TDbfFile> OpenReadOnly(const std::string& path) {
  auto table = std::make_unique<dbf::TDbfFile>(path);
  table->SetMode(dbf::pfReadOnly);
  table->Open();
  return table;
}

class DbfFileSourceTest : public testing_util::LocaleTest {
 protected:
  DbfFileSourceTest() : LocaleTest(testing_util::ForLocale("de_DE.UTF-8")) {}
  TempDir dir;
};

}  // namespace

TEST_F(DbfFileSourceTest, FormatsEveryKindAndSkipsDeletedRecords) {
  // Language byte 0x10: code page 850, where 0x81 is u-umlaut and 0xE1 sharp s.
  DbfBuilder(0x03,
             {{"NAME", 'C', 12},
              {"BETRAG", 'N', 10, 2},
              {"ANZAHL", 'N', 4},
              {"GROSS", 'N', 20},
              {"DATUM", 'D', 8},
              {"OK", 'L', 1},
              {"_DBASELOCK", 'C', 16}},
             0x10)
      .Record({"M\x81ller", "   1234.50", "  12", "12345678901234567", "20240229", "T", ""})
      .Record({"gone", "1", "1", "1", "20000101", "F", ""}, true)
      .Record({"Stra\xE1"
               "e",
               "", "  -7", "0.5", "        ", "?", ""})
      .Write(dir.File("t.dbf"));
  auto table = OpenReadOnly(dir.File("t.dbf"));
  TDbfFileSource source(*table);
  // RecordTotal counts the deleted record too (3), while Rows below lists only the two live ones.
  EXPECT_EQ(source.RecordTotal(), 3);
  // The 17-digit GROSS value comes out in 15 significant digits with an exponent. The blank
  // number, the all-blank date and the "?" logical give empty cells, and _DBASELOCK remains an
  // empty last column.
  EXPECT_EQ(Rows(source),
            "Müller|>1234,50|>12|>1,23456789012346E16|29.02.2024|True|\n"
            "Straße|>|>-7|>0,5|||\n");
}

// What other programs write: numbers padded with zero bytes or wider than 20 characters,
// fields filled with zeros, dBASE's overflow mark, Y for true.
TEST_F(DbfFileSourceTest, ValuesOtherWritersStoreShowAsTheReaderReadsThem) {
  // Eight zero bytes fill the whole date field.
  const std::string zeros(8, '\0');
  DbfBuilder(0x03,
             {{"AREA", 'N', 19, 9},
              {"WIDE", 'N', 33, 3},
              {"DAY", 'D', 8},
              {"OK", 'L', 1},
              {"QTY", 'N', 5}},
             0x57)
      .Record({std::string("143986.610000000\0\0\0", 19), std::string(24, ' ') + "-1234.500",
               "20240229", "Y", "*****"})
      .Record({std::string(19, '\0'), std::string(33, '\0'), zeros, std::string(1, '\0'),
               std::string(5, '\0')})
      .Write(dir.File("t.dbf"));
  auto table = OpenReadOnly(dir.File("t.dbf"));
  TDbfFileSource source(*table);
  // Zero bytes after AREA's digits are ignored and its nine decimals kept; the 33-wide number
  // still reads; Y reads as True; the "*****" overflow mark and the all-zero record give empty
  // cells, with numeric cells still right-aligned.
  EXPECT_EQ(Rows(source),
            ">143986,610000000|>-1234,500|29.02.2024|True|>\n"
            ">|>|||>\n");
}

// Every byte a logical may hold, in both styles: the text says what the decoder reads (true,
// false or no value).
TEST_F(DbfFileSourceTest, LogicalsShowWhatTheDecoderReads) {
  DbfBuilder table(0x03, {{"OK", 'L', 1}});
  // One record for each of the 256 possible byte values.
  for (int byte = 0; byte < 256; ++byte) table.Record({std::string(1, static_cast<char>(byte))});
  table.Write(dir.File("l.dbf"));
  auto file = OpenReadOnly(dir.File("l.dbf"));
  const dbf::TDbfFieldDef& def = file->FieldDefs().Items(0);
  // Locale style writes True/False and Data style true/false. In both styles a byte the decoder
  // rejects must give empty text.
  for (const auto style : {TDbfFileSource::TTextStyle::Locale, TDbfFileSource::TTextStyle::Data}) {
    const bool data = style == TDbfFileSource::TTextStyle::Data;
    TDbfFileSource source(*file, style);
    TTextBuffer text;
    int records = 0;
    for (source.GoFirst(); !source.IsAtEnd(); source.GoNext(), ++records) {
      int16_t value = 0;
      std::string expected;
      // The expected text is worked out independently through DecodeField with the field's own
      // definition; when DecodeField returns false, expected stays empty.
      if (dbf::DecodeField(def, dbf::ftBoolean, &value, source.CurrentRecord()))
        expected = value ? (data ? "true" : "True") : (data ? "false" : "False");
      text.Clear();
      source.FieldText(0, text);
      EXPECT_EQ(text.View(), expected) << "record " << source.CurrentRecNo() << " data " << data;
    }
    // Requiring more than 250 visited records stops a loop that ends early from passing with only
    // a few comparisons.
    EXPECT_GT(records, 250);
  }
}

TEST_F(DbfFileSourceTest, DateTimesLeaveOutMidnight) {
  // Timestamp values are in milliseconds, hence 86400000 per day.
  const double day = 738652.0 * 86400000;  // 12 May 2023
  // 13:45:30 adds (49500 + 30) * 1000 = 49,530,000 ms. The second record is exactly midnight and
  // must show the date alone. The all-zero integer shows as an empty cell, OrderedInt(-5) as -5.
  DbfBuilder(0x04, {{"STAMP", '@', 8}, {"N", 'I', 4}})
      .Record({TimeStampBytes(day + (13 * 3600 + 45 * 60 + 30) * 1000.0), std::string(4, '\0')})
      .Record({TimeStampBytes(day), testing_util::OrderedInt(-5)})
      .Write(dir.File("t.dbf"));
  auto table = OpenReadOnly(dir.File("t.dbf"));
  TDbfFileSource source(*table);
  EXPECT_EQ(Rows(source), "12.05.2023 13:45:30|>\n12.05.2023|>-5\n");
}

TEST_F(DbfFileSourceTest, EmptyTableAndOnlyDeletedRecordsGiveNoRows) {
  DbfBuilder(0x03, {{"A", 'C', 3}}).Write(dir.File("empty.dbf"));
  DbfBuilder(0x03, {{"A", 'C', 3}}).Record({"x"}, true).Write(dir.File("deleted.dbf"));
  // A table with no records and one whose only record is deleted must both be at the end right
  // after GoFirst.
  for (const char* name : {"empty.dbf", "deleted.dbf"}) {
    auto table = OpenReadOnly(dir.File(name));
    TDbfFileSource source(*table);
    source.GoFirst();
    EXPECT_TRUE(source.IsAtEnd()) << name;
  }
}
