// The table component over real table files: paths, opening (levels, names, auto-create, code
// pages), walking with deleted records and record areas that are not records, bookmarks,
// filters, translation, the header at close, and another process appending while it browses.
#include "dbf/component/dbf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "dbf/base/dbf_common.h"
#include "dbf/table/dbf_dbffile.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "support/dbf_builder.h"
#include "support/foreign_readers.h"
#include "support/locale_test.h"
#include "support/test_util.h"

using namespace dbf;
using testing_util::Child;
using testing_util::DbfBuilder;
using testing_util::ReadBytes;
using testing_util::TempDir;

using testing_util::ErrorMessage;

namespace {

// ID N(4), NAME C(10); record 2 deleted.
DbfBuilder ThreeRecords(uint8_t languageId = 0x57) {
  // Version byte 0x03 and language byte 0x57 by default; each record is given as field texts, and
  // the true argument marks record 2 deleted.
  return DbfBuilder(0x03, {{"ID", 'N', 4}, {"NAME", 'C', 10}}, languageId)
      .Record({"   1", "Anna"})
      .Record({"   2", "Bert"}, true)
      .Record({"   3", "Carl"});
}

// "recno:NAME " for every record from First to Eof.
std::string Walk(TDbf& dbf) {
  std::string seen;
  // The loop stops at Eof, so an empty table gives the empty text.
  for (dbf.First(); !dbf.Eof(); dbf.Next())
    seen += std::to_string(dbf.RecNo()) + ":" + dbf.FieldByName("NAME").AsString() + " ";
  return seen;
}

std::string WalkBack(TDbf& dbf) {
  std::string seen;
  // Runs from Last back to Bof, giving the records in reverse order.
  for (dbf.Last(); !dbf.Bof(); dbf.Prior())
    seen += std::to_string(dbf.RecNo()) + ":" + dbf.FieldByName("NAME").AsString() + " ";
  return seen;
}

class DbfTest : public testing_util::LocaleTest {
 protected:
  // Every test runs under the de_DE.UTF-8 locale, with ResetDbfGlobals handed to the fixture.
  DbfTest() : LocaleTest(testing_util::ForLocale("de_DE.UTF-8"), ResetDbfGlobals) {}
  // A component set up for the file `name` in the scratch folder.
  std::unique_ptr<TDbf> Component(const std::string& name) {
    auto dbf = std::make_unique<TDbf>();
    // A full path into the scratch folder, which also sets the component's file path.
    dbf->SetTableName(dir.File(name));
    return dbf;
  }
  TempDir dir;
};

}  // namespace

TEST_F(DbfTest, PathsResolveAgainstTheProgramsFolder) {
  TDbf dbf;
  EXPECT_EQ(dbf.FilePath(), "");
  // With no path set, the full path is the program's folder.
  EXPECT_EQ(dbf.FilePathFull(), ApplicationFolder());
  dbf.SetFilePath("daten");
  // A relative path gains a trailing slash and is resolved against the program's folder.
  EXPECT_EQ(dbf.FilePath(), "daten/");
  EXPECT_EQ(dbf.FilePathFull(), ApplicationFolder() + "daten/");
  // A table name with a folder splits: the name keeps only the file part and the folder becomes
  // the path.
  dbf.SetTableName("/srv/data/kunden.dbf");
  EXPECT_EQ(dbf.TableName(), "kunden.dbf");
  EXPECT_EQ(dbf.FilePath(), "/srv/data/");
  EXPECT_EQ(dbf.FilePathFull(), "/srv/data/");
  EXPECT_EQ(dbf.Version(), "6.29");
  EXPECT_EQ(dbf.TableLevel(), 4);
  // Level 5 raises no error here; the level simply stays 4.
  dbf.SetTableLevel(5);
  EXPECT_EQ(dbf.TableLevel(), 4);
}

TEST_F(DbfTest, OpeningTakesTheLevelAndNamesDuplicateFields) {
  // Three fields share one name and a _DBASELOCK field is present.
  DbfBuilder(0x03, {{"NAME", 'C', 5}, {"NAME", 'C', 5}, {"NAME", 'N', 3}, {"_DBASELOCK", 'C', 16}})
      .Record({"a", "b", "  7", ""})
      .Write(dir.File("dup.dbf"));
  auto dbf = Component("dup.dbf");
  dbf->Open();
  // Version byte 0x03 opens as level 3.
  EXPECT_EQ(dbf->TableLevel(), 3);
  ASSERT_EQ(dbf->FieldCount(), 4);
  // Later duplicates are renamed by appending their number, in field order.
  EXPECT_EQ(dbf->Fields(1).FieldName(), "NAME2");
  EXPECT_EQ(dbf->Fields(2).FieldName(), "NAME3");
  EXPECT_EQ(dbf->FieldByName("NAME3").AsInteger(), 7);
  // _DBASELOCK is kept as a field but hidden.
  EXPECT_FALSE(dbf->FieldByName("_DBASELOCK").Visible());
  // Level and path cannot change while the table is open.
  EXPECT_EQ(ErrorMessage([&] { dbf->SetTableLevel(7); }),
            "Cannot perform this operation on an open dataset");
  EXPECT_EQ(ErrorMessage([&] { dbf->SetFilePath("x"); }),
            "Cannot perform this operation on an open dataset");
  dbf->Close();

  DbfBuilder(0x30, {{"ID", 'I', 4}}).Write(dir.File("vfp.dbf"));
  auto fox = Component("vfp.dbf");
  fox->Open();
  // Version byte 0x30 opens as level 25.
  EXPECT_EQ(fox->TableLevel(), 25);

  DbfBuilder(0x04, {{"ID", '+', 4}, {"N", 'C', 2}}).Write(dir.File("seven.dbf"));
  auto seven = Component("seven.dbf");
  seven->Open();
  // Version byte 0x04 opens as level 7, where a '+' field becomes a read-only autoincrement field.
  EXPECT_EQ(seven->TableLevel(), 7);
  EXPECT_TRUE(seven->FieldByName("ID").ReadOnly());
  EXPECT_NE(dynamic_cast<db::TAutoIncField*>(&seven->FieldByName("ID")), nullptr);
}

TEST_F(DbfTest, DeletedRecordsAreSkippedBothWaysUnlessShown) {
  ThreeRecords().Write(dir.File("t.dbf"));
  auto dbf = Component("t.dbf");
  dbf->Open();
  EXPECT_EQ(dbf->RecordCount(), 3);  // physical: the deleted record counts
  EXPECT_EQ(Walk(*dbf), "1:Anna 3:Carl ");
  EXPECT_EQ(WalkBack(*dbf), "3:Carl 1:Anna ");
  dbf->SetShowDeleted(true);
  EXPECT_EQ(Walk(*dbf), "1:Anna 2:Bert 3:Carl ");
  dbf->First();
  dbf->Next();
  // The record buffer's first byte is the deletion flag, '*' for this record.
  EXPECT_EQ(dbf->CurrentRecord()[0], '*');
  // With deleted records shown, the second step lands on physical record 2.
  EXPECT_EQ(dbf->PhysicalRecNo(), 2);
  dbf->SetShowDeleted(false);  // the shown deleted record gives way to a neighbour
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "Carl");
}

// Only a slot an appender took and never wrote is no record: zeros throughout, or the
// end-of-file byte that lay there and zeros. Any other area is a record, live whatever its
// first byte holds unless that is '*' (some programs write 0x00 there).
TEST_F(DbfTest, RecordAreasAreRecordsWhateverTheirFlagButUnwrittenSlotsAreNever) {
  auto bytes = ThreeRecords().Record({"   4", "Dora"}).Record({"   5", "Emil"}).Bytes();
  // ID N(4), NAME C(10) and the flag byte make 15 bytes; header bytes 8-9 hold where the first
  // record starts.
  const size_t recordSize = 15, first = platform::GetLE16(&bytes[8]);
  std::memset(&bytes[first], 0, recordSize);  // 1: zeros
  bytes[first + 2 * recordSize] = 0x00;       // 3: Carl, flagged 0x00
  std::memset(&bytes[first + 3 * recordSize], 0, recordSize);
  bytes[first + 3 * recordSize] = 0x1A;  // 4: end-of-file byte and zeros
  bytes[first + 4 * recordSize] = 'x';   // 5: Emil, flagged x
  testing_util::WriteBytes(dir.File("t.dbf"), bytes);
  auto dbf = Component("t.dbf");
  dbf->Open();
  // Record 1 is zeros, 4 the end-of-file byte and zeros, and 2 is deleted, leaving 3 and 5
  // although their flags are 0x00 and x.
  EXPECT_EQ(Walk(*dbf), "3:Carl 5:Emil ");
  EXPECT_EQ(WalkBack(*dbf), "5:Emil 3:Carl ");
  dbf->SetShowDeleted(true);
  // Showing deleted records brings back 2 but never the unwritten slots.
  EXPECT_EQ(Walk(*dbf), "2:Bert 3:Carl 5:Emil ");
  EXPECT_EQ(WalkBack(*dbf), "5:Emil 3:Carl 2:Bert ");
}

TEST_F(DbfTest, AnEmptyTableIsAtBothEnds) {
  DbfBuilder(0x03, {{"NAME", 'C', 10}}).Write(dir.File("empty.dbf"));
  auto dbf = Component("empty.dbf");
  dbf->Open();
  // An empty table is at both ends at once.
  EXPECT_TRUE(dbf->Eof());
  EXPECT_TRUE(dbf->Bof());
  EXPECT_EQ(dbf->RecordCount(), 0);
  dbf->Last();
  EXPECT_TRUE(dbf->IsEmpty());
  // There is no current record buffer, and fields read as null.
  EXPECT_EQ(dbf->CurrentRecord(), nullptr);
  EXPECT_TRUE(dbf->FieldByName("NAME").IsNull());
}

TEST_F(DbfTest, BookmarksAreRecordNumbers) {
  ThreeRecords().Write(dir.File("t.dbf"));
  auto dbf = Component("t.dbf");
  dbf->Open();
  const db::TBookmark first = dbf->GetBookmark();
  dbf->Last();
  const db::TBookmark last = dbf->GetBookmark();
  // The bookmark's first four bytes hold the record number, little-endian.
  EXPECT_EQ(platform::GetLE32(last.data()), 3u);
  EXPECT_EQ(dbf->CompareBookmarks(first, last), -1);
  // An empty bookmark sorts after any record's bookmark.
  EXPECT_EQ(dbf->CompareBookmarks(last, {}), -1);
  EXPECT_EQ(dbf->CompareBookmarks({}, last), 1);
  dbf->GotoBookmark(first);
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "Anna");
  db::TBookmark deleted = first;
  // A copy of a bookmark patched to record 2, the deleted one.
  platform::PutLE32(deleted.data(), 2);
  // A bookmark to a record hidden by deletion is refused.
  EXPECT_EQ(ErrorMessage([&] { dbf->GotoBookmark(deleted); }), "Record not found");
  dbf->SetRecNo(3);
  EXPECT_EQ(dbf->RecNo(), 3);
}

TEST_F(DbfTest, ALongWalkReadsEveryRecordOnceInOrder) {
  DbfBuilder builder(0x03, {{"ID", 'N', 6}, {"NAME", 'C', 4}});
  // Every seventh record is deleted, so 714 of the 5000 are skipped.
  for (int i = 1; i <= 5000; ++i) builder.Record({std::to_string(i), "r"}, i % 7 == 0);
  builder.Write(dir.File("long.dbf"));
  auto dbf = Component("long.dbf");
  dbf->Open();
  int expected = 1, seen = 0;
  for (dbf->First(); !dbf->Eof(); dbf->Next(), ++expected, ++seen) {
    // Skips the ID of each deleted record; no two are adjacent, so one skip suffices.
    if (expected % 7 == 0) ++expected;
    ASSERT_EQ(dbf->FieldByName("ID").AsInteger(), expected);
  }
  // 5000 - 714 = 4286 live records.
  EXPECT_EQ(seen, 5000 - 5000 / 7);
  int back = 0;
  for (dbf->Last(); !dbf->Bof(); dbf->Prior()) ++back;
  // The walk back must see the same number of records.
  EXPECT_EQ(back, seen);
}

// Walking forward, the records the read-ahead holds are taken straight from its run; a walk
// back steps the cursor record by record. Across many runs both see the same records, at the
// same positions, whatever skips them: deletion, unwritten slots, a filter that reads the
// cursor (RECNO()), a filter handler.
TEST_F(DbfTest, AWalkForwardThroughTheReadAheadSeesWhatAWalkBackSees) {
  constexpr int kRecords = 1500;
  DbfBuilder builder(0x03, {{"ID", 'N', 6}, {"NAME", 'C', 4}});
  for (int i = 1; i <= kRecords; ++i) builder.Record({std::to_string(i), "r"}, i % 7 == 0);
  std::vector<uint8_t> bytes = builder.Bytes();
  // Header bytes 8-9 give the first record's offset and bytes 10-11 the record size.
  const size_t first = platform::GetLE16(&bytes[8]), recordSize = platform::GetLE16(&bytes[10]);
  const std::vector<int> unwritten = {1, 300, 301, 777};
  // A record zeroed throughout becomes an unwritten slot; 300 and 301 lie side by side.
  for (int i : unwritten) std::memset(&bytes[first + (i - 1) * recordSize], 0, recordSize);
  testing_util::WriteBytes(dir.File("runs.dbf"), bytes);

  struct Case {
    const char* name;
    bool showDeleted;
    const char* filter;
    bool handler;  // refuses IDs divisible by 5
  };
  // In the filter case RECNO() = ID holds for every record, since ID i is record i, so only the
  // range decides.
  const Case cases[] = {
      {"live records", false, "", false},
      {"deleted records too", true, "", false},
      {"a filter on the cursor's position", false, "RECNO() = ID AND (ID < 400 OR ID > 900)",
       false},
      {"a filter handler, deleted records shown", true, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dbf = Component("runs.dbf");
    dbf->SetReadOnly(true);
    dbf->SetShowDeleted(c.showDeleted);
    dbf->SetFilter(c.filter);
    if (c.handler)
      dbf->OnFilterRecord = [](db::TDataSet& d, bool& accept) {
        accept = d.FieldByName("ID").AsInteger() % 5 != 0;
      };
    dbf->SetFiltered(*c.filter != '\0' || c.handler);
    dbf->Open();
    std::vector<int> expected;
    for (int i = 1; i <= kRecords; ++i) {
      // Each skip rule applies on its own: unwritten slots never show, deleted records only when
      // shown, the range only with a filter, and multiples of 5 only with the handler.
      const bool shown = std::find(unwritten.begin(), unwritten.end(), i) == unwritten.end() &&
                         (c.showDeleted || i % 7 != 0) &&
                         (*c.filter == '\0' || i < 400 || i > 900) && (!c.handler || i % 5 != 0);
      if (shown) expected.push_back(i);
    }
    // Record number, ID and bookmark of every record, as both walks see them.
    std::vector<int> forward, back;
    // At each stop, checks that the ID field, the physical record number and the bookmark agree.
    auto note = [&dbf](std::vector<int>& seen) {
      seen.push_back(dbf->PhysicalRecNo());
      ASSERT_EQ(dbf->FieldByName("ID").AsInteger(), dbf->PhysicalRecNo());
      ASSERT_EQ(platform::GetLE32(dbf->GetBookmark().data()),
                static_cast<uint32_t>(dbf->PhysicalRecNo()));
    };
    for (dbf->First(); !dbf->Eof(); dbf->Next()) note(forward);
    for (dbf->Last(); !dbf->Bof(); dbf->Prior()) note(back);
    // Reversed so the backward walk compares in forward order.
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(back, expected);
  }
}

TEST_F(DbfTest, AutoCreateAsksFirstAndCreatesFromTheFieldDefinitionsSeenByPythonAndPerl) {
  auto dbf = Component("neu.dbf");
  dbf->SetOpenMode(omAutoCreate);
  dbf->FieldDefs().Add("NAME", ftString, 12);
  dbf->FieldDefs().Add("BETRAG", ftFloat);
  dbf->FieldDefs().Add("NOTIZ", ftMemo);  // no size: a memo field's own
  bool asked = false;
  // Declining here makes Open throw EAbort and leaves no file behind.
  dbf->BeforeAutoCreate = [&](TDbf&, bool& doCreate) {
    asked = true;
    doCreate = false;
  };
  EXPECT_THROW(dbf->Open(), platform::EAbort);
  EXPECT_TRUE(asked);
  EXPECT_FALSE(dbf->Active());
  EXPECT_FALSE(std::filesystem::exists(dir.File("neu.dbf")));

  dbf->BeforeAutoCreate = nullptr;
  // The created table is to be level 3.
  dbf->SetTableLevel(3);
  dbf->Open();
  EXPECT_TRUE(dbf->IsEmpty());
  EXPECT_EQ(dbf->TableLevel(), 3);
  EXPECT_EQ(dbf->FieldByName("NAME").Size(), 12);
  // At level 3 the float field is stored 18 wide and the memo field 10.
  EXPECT_EQ(dbf->DbfFile()->FieldDefs().Items(1).Size(), 18);
  EXPECT_EQ(dbf->DbfFile()->FieldDefs().Items(2).Size(), 10);
  dbf->Append();
  dbf->FieldByName("NOTIZ").SetAsString("Notiz");
  dbf->Post();
  dbf->Close();
  dbf->Open();
  // The memo text survives closing and reopening.
  EXPECT_EQ(dbf->FieldByName("NOTIZ").AsString(), "Notiz");
  dbf->Close();
  // Programs we did not write read the memo field too.
  for (const auto& lines : {testing_util::ReadWithDbfread(dir.File("neu.dbf")),
                            testing_util::ReadWithXBase(dir.File("neu.dbf"))}) {
    ASSERT_EQ(lines.size(), 1u);
    // Neither reader's line starts with ERROR.
    EXPECT_NE(lines[0].rfind("ERROR", 0), 0u) << lines[0];
    // The text after the last tab is the memo's value.
    EXPECT_EQ(lines[0].substr(lines[0].rfind('\t') + 1), "Notiz") << lines[0];
  }
}

TEST_F(DbfTest, ATableOnACodePageThatIsNotInstalledOpensReadOnly) {
  ThreeRecords(0x69).Write(dir.File("mazovia.dbf"));  // code page 620
  auto dbf = Component("mazovia.dbf");
  dbf->Open();
  EXPECT_EQ(dbf->TranslationMode(), tmReadOnly);
  // Every modifying action is refused with the same message.
  for (auto action : {&TDbf::Edit, &TDbf::Insert, &TDbf::Append, &TDbf::Delete})
    EXPECT_EQ(ErrorMessage([&] { (dbf.get()->*action)(); }), "Cannot modify a read-only dataset");
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "Anna");
  dbf->Close();

  // Having the warning handler choose OEM makes the table writable.
  dbf->OnLanguageWarning = [](TDbf&, TDbfLanguageAction& action) { action = lwTreatAsOem; };
  dbf->Open();
  EXPECT_EQ(dbf->TranslationMode(), tmOem);
  EXPECT_TRUE(dbf->CanModify());
}

TEST_F(DbfTest, OemTablesAreTranslatedBothWays) {
  // Language byte 0x02: code page 850, the OEM code page of de_DE; 0x81 is u-umlaut there.
  DbfBuilder(0x03, {{"NAME", 'C', 10}}, 0x02).Record({"M\x81ller"}).Write(dir.File("oem.dbf"));
  auto dbf = Component("oem.dbf");
  dbf->Open();
  EXPECT_EQ(dbf->TranslationMode(), tmOem);
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "M\xFCller");  // windows-1252
  dbf->Edit();
  // Posting writes the value back through the OEM translation.
  dbf->FieldByName("NAME").SetAsString("Gr\xFC\xDF");
  dbf->Post();
  dbf->Close();
  const auto bytes = ReadBytes(dir.File("oem.dbf"));
  const size_t record = platform::GetLE16(&bytes[8]);
  // The four bytes after the flag byte hold the translated text.
  EXPECT_EQ(std::string(bytes.begin() + record + 1, bytes.begin() + record + 5), "Gr\x81\xE1");

  // This handler copies text towards the table unchanged and gives [x] whenever the table is read.
  dbf->OnTranslate = [](TDbf&, const char* src, char* dest, bool toOem) {
    std::strcpy(dest, toOem ? src : "[x]");
    return -1;
  };
  dbf->Open();
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "[x]");
}

// What a walk reads in place (TextView) is the field's text, whether the table's bytes pass as
// they are or are translated: blanks kept in front and cut behind, a zero byte ending the
// text, no value as the empty text; an edited value reads as edited.
TEST_F(DbfTest, TextViewsAreTheFieldTextsWhateverTheTranslation) {
  const std::vector<std::vector<std::string>> rows = {
      {"M\x81ller", "   12.5", "20240229", "T"},
      {"  lead", "", "", ""},
      {std::string("ab\0cd", 5), "  -0.50", "20241301", "?"},
      {"0123456789", "1", "        ", "n"},
  };
  // PRICE, DAY and OK per row as formatted under de_DE: comma decimals, day.month.year dates and
  // True or False; a date with month 13, blank dates and ? give the empty text.
  const std::vector<std::string> others[] = {
      {"12,50", "29.02.2024", "True"}, {"", "", ""}, {"-0,50", "", ""}, {"1,00", "", "False"}};
  struct Case {
    const char* what;
    uint8_t language;  // 0x57: windows-1252, the ANSI code page; 0x02: 850, the OEM one
    TTranslateEvent translate;
    std::vector<std::string> names;
  };
  // Translations are asked for in place too.
  const auto bracket = [](TDbf&, const char* src, char* dest, bool toOem) {
    // Reading gives [x]; towards the table the text is copied with memmove, since source and
    // destination may be the same buffer.
    if (!toOem)
      std::strcpy(dest, "[x]");
    else if (dest != src)
      std::memmove(dest, src, std::strlen(src) + 1);
    return -1;
  };
  // Expected NAME texts per row: the bytes pass unchanged with language 0x57 or with
  // KeepTableCodePage, are translated from 850 otherwise, and 'ab\0cd' ends at the zero byte.
  const Case kCases[] = {
      {"as stored", 0x57, nullptr, {"M\x81ller", "  lead", "ab", "0123456789"}},
      {"translated", 0x02, nullptr, {"M\xFCller", "  lead", "ab", "0123456789"}},
      {"kept", 0x02, KeepTableCodePage, {"M\x81ller", "  lead", "ab", "0123456789"}},
      {"handler", 0x57, bracket, {"[x]", "[x]", "[x]", "[x]"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    DbfBuilder table(0x03,
                     {{"NAME", 'C', 10}, {"PRICE", 'N', 7, 2}, {"DAY", 'D', 8}, {"OK", 'L', 1}},
                     c.language);
    for (const auto& row : rows) table.Record(row);
    table.Write(dir.File("views.dbf"));
    auto dbf = Component("views.dbf");
    dbf->OnTranslate = c.translate;
    dbf->Open();
    size_t row = 0;
    for (dbf->First(); !dbf->Eof(); dbf->Next(), ++row) {
      // Both arguments of TextView must give the same NAME text.
      EXPECT_EQ(dbf->Fields(0).TextView(true), c.names[row]) << row;
      EXPECT_EQ(dbf->Fields(0).TextView(false), c.names[row]) << row;
      for (int32_t i = 1; i < dbf->FieldCount(); ++i)
        EXPECT_EQ(dbf->Fields(i).TextView(true), others[row][size_t(i) - 1]) << row << " " << i;
    }
    EXPECT_EQ(row, rows.size());
    dbf->First();
    dbf->Edit();
    dbf->Fields(0).SetAsString("Zo\xEB");
    // The edited value reads back as set, except under the bracket handler, which gives [x].
    EXPECT_EQ(dbf->Fields(0).TextView(true), c.names[0] == "[x]" ? "[x]" : "Zo\xEB");
    // Cancelling leaves the file as it was built for the next case.
    dbf->Cancel();
    dbf->Close();
  }
}

TEST_F(DbfTest, OnlyATableThatWasChangedHasItsHeaderRewrittenAtClose) {
  ThreeRecords().Write(dir.File("t.dbf"));
  const auto original = ReadBytes(dir.File("t.dbf"));
  // The modification time is compared too, so even an identical rewrite would show.
  const auto modified = std::filesystem::last_write_time(dir.File("t.dbf"));
  auto dbf = Component("t.dbf");
  // Opening and walking, read-only or not, must leave both bytes and time untouched.
  for (const bool readOnly : {true, false}) {
    dbf->SetReadOnly(readOnly);
    dbf->Open();
    Walk(*dbf);
    dbf->Close();
    EXPECT_EQ(ReadBytes(dir.File("t.dbf")), original) << readOnly;
    EXPECT_EQ(std::filesystem::last_write_time(dir.File("t.dbf")), modified) << readOnly;
  }

  dbf->Open();
  dbf->First();
  dbf->Edit();
  dbf->FieldByName("NAME").SetAsString("Anne");
  dbf->Post();
  dbf->Close();
  // After the change, bytes 1-3 hold today's year minus 1900, the month and the day, and bytes 4-7
  // the record count, 3.
  const auto after = ReadBytes(dir.File("t.dbf"));
  const platform::TSystemTime today = platform::LocalTime();
  EXPECT_EQ(after[1], (today.Year - 1900) & 0xFF);
  EXPECT_EQ(after[2], today.Month);
  EXPECT_EQ(after[3], today.Day);
  EXPECT_EQ(platform::GetLE32(&after[4]), 3u);
}

// A stale count and junk after the end-of-file mark: the records are read as the file holds
// them, and looking at the table writes nothing.
TEST_F(DbfTest, AStaleCountOrJunkAfterTheEndMarkIsReadRightAndLeftAsItIs) {
  struct Case {
    const char* name;
    uint32_t storedCount;
    size_t junkRecords;  // whole records of junk bytes after the end-of-file mark
    int32_t records;
  };
  const Case cases[] = {
      {"count below the records", 1, 0, 3},
      {"junk after the mark", 3, 2, 3},
      {"junk after the mark, count below", 2, 3, 3},
  };
  for (const Case& c : cases) {
    // HeaderRecordCount stores a count that may differ from the records present.
    auto bytes = ThreeRecords().HeaderRecordCount(c.storedCount).Bytes();
    const size_t recordSize = 15;
    // Junk bytes, whole records of x, appended at the end of the file after the end-of-file mark.
    bytes.insert(bytes.end(), c.junkRecords * recordSize, 'x');
    testing_util::WriteBytes(dir.File("t.dbf"), bytes);
    auto dbf = Component("t.dbf");
    dbf->SetShowDeleted(true);
    dbf->Open();
    // GetRecordCount gives 3 whatever the header says, while StoredRecordCount reports the
    // header's count as it is.
    EXPECT_EQ(dbf->DbfFile()->GetRecordCount(), c.records) << c.name;
    EXPECT_EQ(dbf->DbfFile()->StoredRecordCount(), c.storedCount) << c.name;
    EXPECT_EQ(Walk(*dbf), "1:Anna 2:Bert 3:Carl ") << c.name;
    dbf->Close();
    // The file is unchanged byte for byte after closing.
    EXPECT_EQ(ReadBytes(dir.File("t.dbf")), bytes) << c.name;
  }
}

TEST_F(DbfTest, FiltersSkipRecordsBothWaysAndABadOneIsDroppedAtOpen) {
  ThreeRecords().Record({"   4", "Dora"}).Write(dir.File("t.dbf"));
  auto dbf = Component("t.dbf");
  // The filter text ends in a dangling AND.
  dbf->SetFilter("ID <> 3 AND");
  dbf->SetFiltered(true);
  dbf->Open();  // does not compile: dropped
  EXPECT_EQ(dbf->Filter(), "");
  // With no filter, the deleted record 2 stays hidden.
  EXPECT_EQ(Walk(*dbf), "1:Anna 3:Carl 4:Dora ");

  // Case-insensitive filtering lets 'dora' match Dora.
  dbf->SetFilterOptions(db::foCaseInsensitive);
  dbf->SetFilter("NAME = 'dora' OR ID = 1");
  EXPECT_EQ(dbf->FilterResultKind(), rkBoolean);
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "Dora");  // resynchronised
  EXPECT_EQ(Walk(*dbf), "1:Anna 4:Dora ");
  EXPECT_EQ(WalkBack(*dbf), "4:Dora 1:Anna ");
  // A filter naming an unknown field throws at once and the previous filter stays.
  EXPECT_THROW(dbf->SetFilter("NOPE > 1"), platform::Exception);
  EXPECT_EQ(dbf->Filter(), "NAME = 'dora' OR ID = 1");
  // The handler applies together with the filter text: a record must pass both.
  dbf->OnFilterRecord = [](db::TDataSet& d, bool& accept) {
    accept = d.FieldByName("ID").AsInteger() > 1;
  };
  EXPECT_EQ(Walk(*dbf), "4:Dora ");
  dbf->SetFiltered(false);
  // Turning filtering off shows every live record again.
  EXPECT_EQ(Walk(*dbf), "1:Anna 3:Carl 4:Dora ");
}

TEST_F(DbfTest, EditsAreWrittenAndDeletesMarkTheRecord) {
  ThreeRecords().Write(dir.File("t.dbf"));
  auto dbf = Component("t.dbf");
  dbf->Open();
  // Editing starts on the first record, Anna.
  dbf->Edit();
  dbf->FieldByName("NAME").SetAsString("Anja");
  dbf->Post();
  dbf->Append();
  dbf->FieldByName("ID").SetAsInteger(9);
  dbf->FieldByName("NAME").SetAsString("Neu");
  dbf->Post();
  // The appended record becomes physical record 4.
  EXPECT_EQ(dbf->PhysicalRecNo(), 4);
  dbf->First();
  dbf->Delete();
  // Deleting record 1 hides it; record 2 was already hidden.
  EXPECT_EQ(Walk(*dbf), "3:Carl 4:Neu ");
  dbf->Close();

  // The file is opened directly at the table-file level to read the raw record.
  TDbfFile file(dir.File("t.dbf"));
  file.SetMode(pfReadOnly);
  file.Open();
  std::vector<uint8_t> record(static_cast<size_t>(file.GetRecordSize()));
  file.ReadRecord(1, record.data());
  // The flag '*', then ID right-aligned in 4 and NAME padded to 10.
  EXPECT_EQ(std::string(record.begin(), record.end()), "*   1Anja      ");
  // A deleted record still counts.
  EXPECT_EQ(file.GetRecordCount(), 4);
}

TEST_F(DbfTest, RecordsAnotherProcessAppendsAppearOnLastAndRefresh) {
  ThreeRecords().Write(dir.File("t.dbf"));
  auto dbf = Component("t.dbf");
  dbf->Open();
  // Stepping past the last record sets Eof.
  dbf->Last();
  dbf->Next();
  EXPECT_TRUE(dbf->Eof());
  // The child appends through the file layer and reports 0 only if Insert returns record number 4.
  const int appended = testing_util::RunInChild([&] {
    TDbfFile file(dir.File("t.dbf"));
    file.SetMode(pfReadWriteOpen);
    file.Open();
    std::vector<uint8_t> record(static_cast<size_t>(file.GetRecordSize()));
    file.InitRecord(record.data());
    file.SetFieldData(1, ftString, "Emil", record.data());
    return file.Insert(record.data()) == 4 ? 0 : 1;
  });
  ASSERT_EQ(appended, 0);
  // Refresh picks up the appended record, so Next reaches it.
  dbf->Refresh();
  dbf->Next();
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "Emil");
  dbf->First();
  // Last, after First, reaches the new record 4.
  dbf->Last();
  EXPECT_EQ(dbf->PhysicalRecNo(), 4);
  EXPECT_EQ(dbf->RecordCount(), 4);
  dbf->Close();
  // Closing writes the header without losing the other process's record.
  EXPECT_EQ(platform::GetLE32(&ReadBytes(dir.File("t.dbf"))[4]), 4u);
}

TEST_F(DbfTest, AChangeByAnotherProcessShowsAfterRefresh) {
  ThreeRecords().Write(dir.File("t.dbf"));
  auto dbf = Component("t.dbf");
  dbf->Open();
  EXPECT_EQ(Walk(*dbf), "1:Anna 3:Carl ");
  dbf->First();
  // The child rewrites record 1's name while holding that record's lock.
  ASSERT_EQ(testing_util::RunInChild([&] {
              TDbfFile file(dir.File("t.dbf"));
              file.SetMode(pfReadWriteOpen);
              file.Open();
              std::vector<uint8_t> record(static_cast<size_t>(file.GetRecordSize()));
              file.LockRecord(1, record.data());
              file.SetFieldData(1, ftString, "Anke", record.data());
              file.UnlockRecord(1, record.data());
              return 0;
            }),
            0);
  // Refresh rereads the current record, which now shows Anke.
  dbf->Refresh();
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "Anke");
}

TEST_F(DbfTest, AMissingProductionIndexDropsTheLinkOrDeclinesTheOpenWithoutWriting) {
  // MdxFlag(1) marks the table as having a production index, which the scratch folder does not
  // hold.
  ThreeRecords().MdxFlag(1).Write(dir.File("t.dbf"));
  const auto original = ReadBytes(dir.File("t.dbf"));
  auto dbf = Component("t.dbf");
  // Refusing to drop the link makes Open throw EAbort.
  dbf->OnIndexMissing = [](bool& deleteLink) { deleteLink = false; };
  EXPECT_THROW(dbf->Open(), platform::EAbort);
  EXPECT_FALSE(dbf->Active());
  // A declined open writes nothing.
  EXPECT_EQ(ReadBytes(dir.File("t.dbf")), original);

  dbf->OnIndexMissing = nullptr;  // the default drops the link
  dbf->Open();
  EXPECT_EQ(Walk(*dbf), "1:Anna 3:Carl ");
  dbf->Close();
  EXPECT_EQ(ReadBytes(dir.File("t.dbf")), original);  // only looked at: the file stays
  dbf->Open();
  dbf->First();
  dbf->Edit();
  // An Edit and Post, even with no field changed, count as a change, so closing rewrites the
  // header.
  dbf->Post();
  dbf->Close();
  EXPECT_EQ(ReadBytes(dir.File("t.dbf"))[28], 0);  // the dropped link goes with a change
}
