// Editing through the table component: record locks held against other processes, posting
// (also after a failed write), deleting with its events, one-step appends, text the table's
// code page lacks, and memo and blob fields through the shared blob streams.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dbf/base/dbf_common.h"
#include "dbf/base/dbf_str.h"
#include "dbf/component/dbf.h"
#include "dbf/table/dbf_dbffile.h"
#include "dbf/table/dbf_layout.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/settings.h"
#include "support/dbf_builder.h"
#include "support/foreign_readers.h"
#include "support/locale_test.h"
#include "support/test_util.h"

using namespace dbf;
using testing_util::Child;
using testing_util::DbfBuilder;
using testing_util::ReadBytes;
using testing_util::RunInChild;
using testing_util::TempDir;
using testing_util::WriteBytes;

using testing_util::ErrorMessage;

namespace {

// True when another process can lock record `recNo` now.
bool FreeForOthers(const std::string& path, int32_t recNo) {
  // FreeForOthers asks a separate process because the locks under test are those held against
  // other processes. The child's exit code carries the answer: 0 when LockPage granted the record,
  // 1 when it did not.
  return RunInChild([&] {
           TDbfFile file(path);
           file.SetMode(pfReadWriteOpen);
           file.Open();
           return file.LockPage(recNo, false) ? 0 : 1;
         }) == 0;
}

// One row for MakeMemoTable: the NAME text, the NOTE memo text and the PICTURE blob bytes.
struct MemoRow {
  std::string name, note, picture;
};

// Field indexes in MakeMemoTable's layout: NAME is 0, NOTE 1, PICTURE 2. kMemoBlockSize matches
// that table's memo blocks, so tests can compute block offsets in the .dbt file.
constexpr int32_t kNote = 1, kPicture = 2;
constexpr size_t kMemoBlockSize = 512;

// A dBASE IV table NAME C(10), NOTE M, PICTURE B with a memo file of 512-byte blocks; the
// language byte names the table's code page (0: the default one).
void MakeMemoTable(const std::string& path, const std::vector<MemoRow>& rows,
                   uint8_t languageId = 0) {
  {
    // The component lives only in this scope, so it is gone before the header is patched and the
    // rows are written through TDbfFile.
    TDbf creator;
    creator.SetTableName(path);
    creator.SetTableLevel(4);
    creator.FieldDefs().Add("NAME", ftString, 10);
    creator.FieldDefs().Add("NOTE", ftMemo, 10);
    creator.FieldDefs().Add("PICTURE", ftBlob, 10);
    creator.CreateTableFile();
  }
  if (languageId != 0) {
    auto bytes = ReadBytes(path);
    // Byte 29 of a dBASE header is the language byte. It is patched after creation, which writes
    // the default one.
    bytes[29] = languageId;
    WriteBytes(path, bytes);
  }
  TDbfFile file(path);
  file.SetMode(pfReadWriteOpen);
  file.Open();
  // One buffer of the file's record size is reused for each row. InitRecord clears it, then
  // WriteMemo stores each memo and fills that field of the buffer, and Insert appends the record.
  std::vector<uint8_t> record(static_cast<size_t>(file.GetRecordSize()));
  for (const MemoRow& row : rows) {
    file.InitRecord(record.data());
    file.SetFieldData(0, ftString, row.name.c_str(), record.data());
    file.WriteMemo(kNote, row.note, record.data());
    file.WriteMemo(kPicture, row.picture, record.data());
    file.Insert(record.data());
  }
}

// The stored bytes of memo field `field` of record `recNo`, and its block number.
std::string StoredMemo(const std::string& path, int32_t recNo, int32_t field,
                       int32_t* block = nullptr) {
  TDbfFile file(path);
  file.SetMode(pfReadOnly);
  file.Open();
  std::vector<uint8_t> record(static_cast<size_t>(file.GetRecordSize()));
  file.ReadRecord(recNo, record.data());
  // The memo field's reference is read as an integer block number, and -1 marks that GetFieldData
  // gave no value. ReadMemo through TDbfFile bypasses the component, so tests compare code-page
  // bytes as stored, not translated text.
  if (block && !file.GetFieldData(field, ftInteger, block, record.data())) *block = -1;
  std::string memo;
  file.ReadMemo(file.FieldDefs().Items(field), record.data(), memo);
  return memo;
}

class DbfEditTest : public testing_util::LocaleTest {
 protected:
  // Every test runs under the de_DE.UTF-8 locale, with ResetDbfGlobals handed to LocaleTest.
  DbfEditTest() : LocaleTest(testing_util::ForLocale("de_DE.UTF-8"), ResetDbfGlobals) {}
  // Opens a table in the fixture's temporary directory with the component's default settings.
  std::unique_ptr<TDbf> Open(const std::string& name) {
    auto dbf = std::make_unique<TDbf>();
    dbf->SetTableName(dir.File(name));
    dbf->Open();
    return dbf;
  }
  void ThreeRecords() {
    // Each record is 1 deletion byte + ID N(4) + NAME C(10) = 15 bytes, so NAME starts 5 bytes
    // into a record. The tests poke names at that offset.
    DbfBuilder(0x03, {{"ID", 'N', 4}, {"NAME", 'C', 10}}, 0x57)
        .Record({"   1", "Anna"})
        .Record({"   2", "Bert"})
        .Record({"   3", "Carl"})
        .Write(dir.File("t.dbf"));
  }
  // Temporary directory holding each test's table and memo files.
  TempDir dir;
};

}  // namespace

TEST_F(DbfEditTest, APostWithoutChangesRewritesTheRecordAndEndingAnEditReleasesTheLock) {
  ThreeRecords();
  const std::string path = dir.File("t.dbf");
  auto dbf = Open("t.dbf");
  dbf->Edit();
  // Edit locks only the current record: record 1 is held, record 2 stays free.
  EXPECT_FALSE(FreeForOthers(path, 1));
  EXPECT_TRUE(FreeForOthers(path, 2));
  // Someone ignoring the lock changes the record meanwhile; the post writes the edit's bytes.
  auto bytes = ReadBytes(path);
  // Header bytes 8–9 hold the header length, which is where record 1 starts. Adding 5 skips the
  // deletion flag and the ID to reach NAME.
  const size_t first = platform::GetLE16(&bytes[8]);
  std::memcpy(&bytes[first + 5], "Zora", 4);
  WriteBytes(path, bytes);
  // The post writes the edit's own buffer even without changes, so "Zora" is overwritten and the
  // lock on record 1 is released.
  dbf->Post();
  EXPECT_TRUE(FreeForOthers(path, 1));
  bytes = ReadBytes(path);
  // The 9 bytes are the deletion flag ' ', the ID "   1" and "Anna".
  EXPECT_EQ(std::string(bytes.begin() + long(first), bytes.begin() + long(first) + 9), "    1Anna");

  dbf->Edit();
  dbf->FieldByName("NAME").SetAsString("Anja");
  // Cancel drops the change, restores the old value and frees record 1.
  dbf->Cancel();
  EXPECT_TRUE(FreeForOthers(path, 1));
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "Anna");
  // A new record takes no lock until it is appended.
  dbf->Insert();
  EXPECT_TRUE(FreeForOthers(path, 1));
  EXPECT_TRUE(FreeForOthers(path, 4));
  dbf->Cancel();
}

// Edits walk on without reading records again: a post puts what it wrote into the walk's
// read-ahead. What another writer changed still shows on a refresh and at a cancelled edit.
TEST_F(DbfEditTest, PostsKeepTheWalkReadingAheadButRefreshAndCancelReadAfresh) {
  ThreeRecords();
  const std::string path = dir.File("t.dbf");
  // Header bytes 8 and 10 give the offset of record 1 and the record size (15 here).
  const size_t first = platform::GetLE16(&ReadBytes(path)[8]);
  const size_t recordSize = platform::GetLE16(&ReadBytes(path)[10]);
  auto writeName = [&](int32_t recNo, const char* name) {
    auto bytes = ReadBytes(path);
    // Record n starts at first + (n - 1) * recordSize. Only 4 bytes are copied, so "Xaver" lands
    // as "Xave".
    std::memcpy(&bytes[first + size_t(recNo - 1) * recordSize + 5], name, 4);
    WriteBytes(path, bytes);
  };
  auto dbf = Open("t.dbf");
  db::TField& name = dbf->FieldByName("NAME");
  dbf->Edit();
  name.SetAsString("Anja");
  dbf->Post();
  EXPECT_EQ(name.AsString(), "Anja");
  dbf->Next();
  EXPECT_EQ(name.AsString(), "Bert");
  // Back on record 1 the posted "Anja" shows without re-reading the record.
  dbf->Prior();
  EXPECT_EQ(name.AsString(), "Anja");

  writeName(1, "Zora");
  // Refresh reads the record again and so sees the outside write.
  dbf->Refresh();
  EXPECT_EQ(name.AsString(), "Zora");

  dbf->Next();
  writeName(2, "Xaver");
  dbf->Edit();  // the record is read afresh under its lock
  EXPECT_EQ(name.AsString(), "Xave");
  name.SetAsString("Bea");
  // Cancel goes back to the record as read at Edit ("Xave"), not to the walk's earlier copy
  // ("Bert").
  dbf->Cancel();
  EXPECT_EQ(name.AsString(), "Xave");
  dbf->Next();
  EXPECT_EQ(name.AsString(), "Carl");
}

TEST_F(DbfEditTest,
       ARecordAnotherProcessHoldsFailsTheEditUntilItLetsGoAndRetryWaitsForThatSeenByPython) {
  ThreeRecords();
  const std::string path = dir.File("t.dbf");
  // The holder locks record 2 in another process, then signals that the lock is held. It keeps the
  // lock until the parent releases it.
  Child holder([&](Child& self) {
    TDbfFile file(path);
    file.SetMode(pfReadWriteOpen);
    file.Open();
    std::vector<uint8_t> record(static_cast<size_t>(file.GetRecordSize()));
    file.LockRecord(2, record.data());
    self.Signal();
    self.WaitRelease();
    return 0;
  });
  holder.WaitReady();
  auto dbf = Open("t.dbf");
  // Moves to record 2, the one the holder has locked.
  dbf->Next();
  // Without an OnEditError handler, Edit and Delete fail at once with the lock message, and the
  // state stays browse.
  EXPECT_EQ(ErrorMessage([&] { dbf->Edit(); }), "Record locked.");
  EXPECT_EQ(dbf->State(), db::dsBrowse);
  EXPECT_EQ(ErrorMessage([&] { dbf->Delete(); }), "Record locked.");
  int asked = 0;
  // On the first failure the handler lets the holder go and joins it, so the lock is gone. daRetry
  // then makes Edit try again, and asked staying 1 shows the retry succeeded.
  dbf->OnEditError = [&](db::TDataSet&, const platform::EDatabaseError& error,
                         db::TDataAction& action) {
    EXPECT_TRUE(dynamic_cast<const platform::EDbfError*>(&error));
    if (++asked == 1) {
      holder.Release();
      holder.Join();
    }
    action = db::daRetry;
  };
  dbf->Edit();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(dbf->State(), db::dsEdit);
  dbf->FieldByName("NAME").SetAsString("Berta");
  dbf->Post();
  dbf->Close();
  // A separate reader confirms the posted name reached the file.
  EXPECT_EQ(testing_util::ReadWithDbfread(path),
            (std::vector<std::string>{"1\tAnna", "2\tBerta", "3\tCarl"}));
}

TEST_F(DbfEditTest, DeleteRaisesItsEventsInOrderAndHidesTheRecordUnlessDeletedAreShown) {
  ThreeRecords();
  auto dbf = Open("t.dbf");
  std::vector<std::string> events;
  auto log = [&](const char* name) {
    return [&events, name](db::TDataSet&) { events.push_back(name); };
  };
  dbf->BeforeDelete = log("BeforeDelete");
  dbf->BeforeScroll = log("BeforeScroll");
  dbf->BeforeEdit = log("BeforeEdit");
  dbf->AfterEdit = log("AfterEdit");
  dbf->BeforePost = log("BeforePost");
  dbf->AfterPost = log("AfterPost");
  dbf->AfterDelete = log("AfterDelete");
  dbf->AfterScroll = log("AfterScroll");
  // Moves to record 2 (Bert); the scroll's events are then cleared.
  dbf->Next();
  events.clear();
  dbf->Delete();
  // The order shows Delete running an edit and a post of its own between its scroll events.
  EXPECT_EQ(events,
            (std::vector<std::string>{"BeforeDelete", "BeforeScroll", "BeforeEdit", "AfterEdit",
                                      "BeforePost", "AfterPost", "AfterDelete", "AfterScroll"}));
  // After the delete the cursor moves on to Carl. RecordCount still counts the deleted record.
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "Carl");
  EXPECT_EQ(dbf->RecordCount(), 3);
  EXPECT_TRUE(FreeForOthers(dir.File("t.dbf"), 2));
  std::string seen;
  for (dbf->First(); !dbf->Eof(); dbf->Next()) seen += dbf->FieldByName("NAME").AsString() + " ";
  EXPECT_EQ(seen, "Anna Carl ");
  dbf->SetShowDeleted(true);
  seen.clear();
  for (dbf->First(); !dbf->Eof(); dbf->Next()) seen += dbf->FieldByName("NAME").AsString() + " ";
  EXPECT_EQ(seen, "Anna Bert Carl ");
  dbf->Close();
  // Record 1 starts at 32 header bytes + 2 field descriptors of 32 + 1 terminator = 97. Adding 15
  // reaches record 2's deletion flag.
  EXPECT_EQ(ReadBytes(dir.File("t.dbf"))[32 + 2 * 32 + 1 + 15], kRecordDeleted);
}

TEST_F(DbfEditTest, AppendRecordStoresANewRecordInOneStep) {
  ThreeRecords();
  auto dbf = Open("t.dbf");
  std::vector<std::string> events;
  dbf->BeforePost = [&](db::TDataSet& set) {
    events.push_back("BeforePost " + std::to_string(set.State()));
  };
  dbf->AfterPost = [&](db::TDataSet& set) {
    events.push_back("AfterPost " + std::to_string(set.State()));
  };
  dbf->AppendRecord({"7", "Gustav"});
  // BeforePost and AfterPost each fire once, so the whole append is a single post.
  EXPECT_EQ(events, (std::vector<std::string>{"BeforePost 3", "AfterPost 1"}));
  EXPECT_EQ(dbf->PhysicalRecNo(), 4);
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "Gustav");
  // A null value leaves ID empty; the record still goes to the end of the file, as number 5.
  dbf->InsertRecord({std::nullopt, "Hanna"});
  EXPECT_EQ(dbf->PhysicalRecNo(), 5);
  EXPECT_TRUE(dbf->FieldByName("ID").IsNull());
  // A value the field refuses drops the new record.
  EXPECT_NE(ErrorMessage([&] { dbf->AppendRecord({"123456", "Ida"}); }), "(no error)");
  EXPECT_EQ(dbf->State(), db::dsBrowse);
  EXPECT_EQ(dbf->RecordCount(), 5);
}

TEST_F(DbfEditTest, TextTheTablesCodePageLacksIsRefusedNamingTheField) {
  // Code page 850 has no euro sign (0x80 in windows-1252).
  MakeMemoTable(dir.File("oem.dbf"), {{"Anna", "first", ""}}, 0x02);
  auto dbf = Open("oem.dbf");
  // Language byte 0x02 selects code page 850, so text is translated to the OEM set.
  ASSERT_EQ(dbf->TranslationMode(), tmOem);
  dbf->Edit();
  // A string field refuses the character as soon as it is set. The memo below accepts it and fails
  // only at Post.
  EXPECT_EQ(
      ErrorMessage([&] { dbf->FieldByName("NAME").SetAsString("5 \x80"); }),
      "Field \"NAME\" cannot hold the character U+20AC: code page 850 has no such character.");
  dbf->FieldByName("NOTE").SetAsString("\x80uro");
  EXPECT_EQ(
      ErrorMessage([&] { dbf->Post(); }),
      "Field \"NOTE\" cannot hold the character U+20AC: code page 850 has no such character.");
  // The failed post keeps the edit open, so the value can be corrected and posted again.
  EXPECT_EQ(dbf->State(), db::dsEdit);
  dbf->FieldByName("NOTE").SetAsString("\xC4pfel");
  dbf->Post();
  dbf->Close();
  EXPECT_EQ(StoredMemo(dir.File("oem.dbf"), 1, kNote), "\x8Epfel");
}

TEST_F(DbfEditTest,
       APostThatFailsOnAFullDiskKeepsTheEditAndTheLockAndSucceedsOnceThereIsRoomSeenByPerl) {
  // 2000 bytes need more than one 512-byte block, so storing the note must grow the memo file.
  const std::string longNote(2000, 'm');
  for (const bool inserting : {false, true}) {
    SCOPED_TRACE(inserting ? "insert" : "edit");
    TempDir scratch;
    const std::string path = scratch.File("t.dbf");
    MakeMemoTable(path, {{"Anna", "first", ""}});
    const std::string memoPath = scratch.File("t.dbt");
    const auto memoBefore = ReadBytes(memoPath);
    // The size limit and the failing writes stay inside a child process. Each nonzero code names
    // the check that failed.
    const int code = RunInChild([&] {
      TDbf dbf;
      dbf.SetTableName(path);
      dbf.Open();
      if (inserting) {
        dbf.Append();
        dbf.FieldByName("NAME").SetAsString("Neu");
      } else {
        dbf.Edit();
      }
      dbf.FieldByName("NOTE").SetAsString(longNote);
      // No file may grow: the memo cannot be stored.
      testing_util::LimitFileSize(memoBefore.size());
      if (ErrorMessage([&] { dbf.Post(); }) != STRING_WRITE_ERROR) return 1;
      if (dbf.State() != (inserting ? db::dsInsert : db::dsEdit)) return 2;
      // For an edit, record 1 is still locked after the failed post.
      if (!inserting && FreeForOthers(path, 1)) return 3;
      // The failed post leaves the memo file exactly as it was.
      if (ReadBytes(memoPath) != memoBefore) return 4;
      testing_util::LiftFileSizeLimit();
      dbf.Post();
      if (dbf.State() != db::dsBrowse || !FreeForOthers(path, 1)) return 5;
      if (dbf.FieldByName("NOTE").AsString() != longNote) return 6;
      return 0;
    });
    ASSERT_EQ(code, 0);
    const int32_t recNo = inserting ? 2 : 1;
    EXPECT_EQ(StoredMemo(path, recNo, kNote), longNote);
    // The foreign reader sees one record after the edit and two after the insert.
    EXPECT_EQ(testing_util::ReadWithXBase(path).size(), inserting ? 2u : 1u);
  }
}

TEST_F(DbfEditTest, AMemoIsLoadedOnceAndReloadedWhenTheRecordPointsElsewhere) {
  MakeMemoTable(dir.File("t.dbf"), {{"Anna", "first", ""}, {"Bert", "second", ""}});
  auto dbf = Open("t.dbf");
  db::TField& note = dbf->FieldByName("NOTE");
  EXPECT_EQ(note.AsString(), "first");
  // The memo changes on disk behind the component's back (block 1, data after 8 head bytes).
  auto memo = ReadBytes(dir.File("t.dbt"));
  // Block 1 starts at 512 bytes, and its text starts after the block's 8 head bytes.
  std::memcpy(&memo[kMemoBlockSize + 8], "FIRST", 5);
  WriteBytes(dir.File("t.dbt"), memo);
  // The memo loaded for this record is not read again while the cursor stays on it.
  EXPECT_EQ(note.AsString(), "first");
  dbf->Next();
  EXPECT_EQ(note.AsString(), "second");
  dbf->Prior();
  // Coming back to record 1 loads the memo again and shows the outside change.
  EXPECT_EQ(note.AsString(), "FIRST");
  // Two streams at once share the content; one outliving the table keeps it.
  auto reader = dbf->CreateBlobStream(note, db::bmRead);
  auto other = dbf->CreateBlobStream(note, db::bmRead);
  // Both streams share the loaded content. The reader still returns it after the table is closed
  // and the other stream is dropped.
  dbf->Close();
  EXPECT_EQ(reader->ReadAll(), "FIRST");
  other.reset();
  EXPECT_EQ(reader->Size(), 5);
}

TEST_F(DbfEditTest, WrittenMemosGoToTheEndCancelledOnesReadBackAndEmptyOnesStoreBlockZero) {
  MakeMemoTable(dir.File("t.dbf"), {{"Anna", "first memo", ""}});
  const std::string path = dir.File("t.dbf");
  auto dbf = Open("t.dbf");
  db::TField& note = dbf->FieldByName("NOTE");

  dbf->Edit();
  note.SetAsString("changed");
  EXPECT_EQ(note.AsString(), "changed");
  dbf->Cancel();
  EXPECT_EQ(note.AsString(), "first memo");

  // Shorter, still stored after the last block.
  const size_t endBlock = ReadBytes(dir.File("t.dbt")).size() / kMemoBlockSize;
  dbf->Edit();
  note.SetAsString("x");
  dbf->Post();
  int32_t block = 0;
  EXPECT_EQ(StoredMemo(path, 1, kNote, &block), "x");
  // Even a shorter memo is written at the end instead of reusing its old blocks.
  EXPECT_EQ(block, int32_t(endBlock));
  EXPECT_EQ(note.AsString(), "x");

  const auto memoBefore = ReadBytes(dir.File("t.dbt"));
  dbf->Edit();
  note.SetAsString("");
  dbf->Post();
  EXPECT_EQ(StoredMemo(path, 1, kNote, &block), "");
  // An empty memo stores block 0 and writes nothing to the memo file.
  EXPECT_EQ(block, 0);
  EXPECT_EQ(ReadBytes(dir.File("t.dbt")), memoBefore);  // the old blocks are abandoned
  EXPECT_EQ(note.AsString(), "");

  // A memo written into a new record is still there when read before the post.
  dbf->Append();
  note.SetAsString("fresh");
  // The new record's memo reads back before the post as well.
  EXPECT_EQ(note.AsString(), "fresh");
  dbf->Post();
  dbf->Close();
  EXPECT_EQ(StoredMemo(path, 2, kNote), "fresh");
}

TEST_F(DbfEditTest, MemoTextIsTranslatedAndBlobBytesAreStoredAsTheyAre) {
  MakeMemoTable(dir.File("oem.dbf"), {{"Anna", "", ""}}, 0x02);  // code page 850
  auto dbf = Open("oem.dbf");
  dbf->Edit();
  // Per the table's code page, ü and ß are translated to 0x81 and 0xE1, while the blob's bytes are
  // stored unchanged.
  dbf->FieldByName("NOTE").SetAsString("gr\xFC\xDF");  // windows-1252
  dbf->FieldByName("PICTURE").SetAsString(std::string("\x89PNG\xFC\xDF\0\x80", 8));
  dbf->Post();
  EXPECT_EQ(dbf->FieldByName("NOTE").AsString(), "gr\xFC\xDF");
  dbf->Close();
  EXPECT_EQ(StoredMemo(dir.File("oem.dbf"), 1, kNote), "gr\x81\xE1");
  EXPECT_EQ(StoredMemo(dir.File("oem.dbf"), 1, kPicture), std::string("\x89PNG\xFC\xDF\0\x80", 8));
  dbf = Open("oem.dbf");
  // Reopening translates the memo back to the windows-1252 text.
  EXPECT_EQ(dbf->FieldByName("NOTE").AsString(), "gr\xFC\xDF");
  EXPECT_EQ(dbf->FieldByName("PICTURE").AsString(), std::string("\x89PNG\xFC\xDF\0\x80", 8));
}

TEST_F(DbfEditTest, TranslationHandlersSeePiecesThatNeverSplitACharacter) {
  // Code page 932: "a" and then two-byte characters, so that 512-byte pieces would cut one.
  std::string note = "a";
  for (int i = 0; i < 700; ++i) note += "\x93\xFA";
  // A NUL and "z" end the note, so the read-back comparison also covers a byte after an embedded
  // NUL.
  note += std::string("\0z", 2);
  MakeMemoTable(dir.File("sjis.dbf"), {{"Anna", note, ""}}, 0x13);
  auto dbf = std::make_unique<TDbf>();
  dbf->SetTableName(dir.File("sjis.dbf"));
  std::vector<std::string> pieces;
  // The handler records each piece and copies it unchanged, so the text read back equals what was
  // stored.
  dbf->OnTranslate = [&](TDbf&, const char* src, char* dest, bool) {
    pieces.emplace_back(src);
    std::strcpy(dest, src);
    return -1;
  };
  dbf->Open();
  EXPECT_EQ(dbf->FieldByName("NOTE").AsString(), note);
  ASSERT_GE(pieces.size(), 4u);
  for (const std::string& piece : pieces) {
    EXPECT_LE(piece.size(), 512u);
    // Converting a piece that cut a character would yield U+FFFD (EF BF BD in UTF-8), so finding
    // none shows each piece ends on a character boundary.
    EXPECT_EQ(platform::ToUtf8(932, piece).find("\xEF\xBF\xBD"), std::string::npos);
  }
  pieces.clear();
  dbf->Edit();
  dbf->FieldByName("NOTE").SetAsString(note + "b");
  dbf->Post();
  // Writing the memo also passes through the handler in several pieces.
  EXPECT_GE(pieces.size(), 4u);
  dbf->Close();
  EXPECT_EQ(StoredMemo(dir.File("sjis.dbf"), 1, kNote), note + "b");
}
