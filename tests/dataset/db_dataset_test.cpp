// The dataset framework driven for real over the in-memory dataset: opening, the window of
// buffers and the order of the calls it makes, navigation at the ends, bookmarks, the editing
// state machine with its events, filters, calculated fields and the platform's messages.
#include "dataset/db_dataset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/db_datasource.h"
#include "dataset/memory_dataset.h"
#include "platform/exceptions.h"
#include "platform/settings.h"
#include "support/locale_test.h"
#include "support/test_util.h"

using namespace db;
using testing_util::TMemoryDataSet;

using testing_util::ErrorMessage;

namespace {

// Five rows: ID, NAME.
std::unique_ptr<TMemoryDataSet> People() {
  // The rows are numbered from 1 in insertion order. Later tests rely on this: MarkDeleted(1),
  // RowDeleted(2) and EditRow() == 2 refer to Anna and Bert by these positions.
  auto data = std::make_unique<TMemoryDataSet>(
      std::vector<TMemoryDataSet::Column>{{"ID", ftInteger}, {"NAME", ftString, 10}});
  data->AddRow({"1", "Anna"});
  data->AddRow({"2", "Bert"});
  data->AddRow({"3", "Carl"});
  data->AddRow({"4", "Dora"});
  data->AddRow({"5", "Emil"});
  return data;
}

// The NAME of every record from First to Eof.
std::string Walk(TDataSet& data) {
  std::string names;
  // Eof is tested before each read, so the record on which Next sets Eof is not added twice. The
  // cursor is left at Eof on the last record, and later tests depend on that position.
  for (data.First(); !data.Eof(); data.Next()) names += data.FieldByName("NAME").AsString() + " ";
  return names;
}

// WalkBack mirrors Walk: it runs from Last through Prior until Bof and leaves the cursor on the
// first record with Bof set.
std::string WalkBack(TDataSet& data) {
  std::string names;
  for (data.Last(); !data.Bof(); data.Prior()) names += data.FieldByName("NAME").AsString() + " ";
  return names;
}

// A link that shows `rows` records and counts what it hears.
class TCountingLink : public TDataLink {
 public:
  // The buffer count is set before the link is attached. Once linked, the dataset's window holds
  // this many records, and the link's RecordCount reports them.
  explicit TCountingLink(int32_t rows) { SetBufferCount(rows); }
  // The counters are public so a test can zero them partway through and count only the
  // notifications that follow.
  int Changes = 0, Scrolls = 0, Records = 0, ActiveChanges = 0, EditingChanges = 0;
  int LastDistance = 0;

 protected:
  void ActiveChanged() override { ++ActiveChanges; }
  void DataSetChanged() override { ++Changes; }
  // Each scroll is counted and its distance kept; an upward shift of the window by one arrives as
  // -1.
  void DataSetScrolled(int32_t distance) override {
    ++Scrolls;
    LastDistance = distance;
  }
  void RecordChanged(TField*) override { ++Records; }
  void EditingChanged() override { ++EditingChanges; }
};

class DataSetTest : public testing_util::LocaleTest {
 protected:
  // Every test runs with the "C" locale set through the fixture base.
  DataSetTest() : LocaleTest(testing_util::ForLocale("C")) {}
};

}  // namespace

TEST_F(DataSetTest, OpenFetchesForwardUntilTheWindowIsFull) {
  auto data = People();
  std::vector<std::string> events;
  // State() is logged as its number: 0 before the open and 1 (browse) after it.
  data->BeforeOpen = [&](TDataSet& d) {
    events.push_back("BeforeOpen " + std::to_string(d.State()));
  };
  data->AfterOpen = [&](TDataSet& d) {
    events.push_back("AfterOpen " + std::to_string(d.State()));
  };
  data->AfterScroll = [&](TDataSet&) { events.push_back("AfterScroll"); };
  data->Open();
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeOpen 0", "AfterOpen 1", "AfterScroll"}));
  // With no link attached, the window holds a single buffer, so opening makes exactly one forward
  // fetch.
  EXPECT_EQ(data->Calls, (std::vector<std::string>{"fetch next"}));
  EXPECT_TRUE(data->Active());
  EXPECT_TRUE(data->Bof());
  EXPECT_FALSE(data->Eof());
  EXPECT_EQ(data->FieldCount(), 2);
  EXPECT_EQ(data->FieldByName("name").AsString(), "Anna");

  // The link is attached to an already open dataset. Its three buffers fill from the five rows, so
  // it sees three records.
  TDataSource source(data.get());
  TCountingLink link(3);
  link.SetDataSource(&source);
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(link.RecordCount(), 3);
  data->Close();
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(data->FieldCount(), 0);  // default fields go with the close
  // CloseCount counts how often the in-memory dataset actually closed.
  EXPECT_EQ(data->CloseCount, 1);

  data->Calls.clear();
  data->Open();
  // Reopening with the three-row link attached fills all three buffers, with one forward fetch for
  // each.
  EXPECT_EQ(data->Calls, (std::vector<std::string>{"fetch next", "fetch next", "fetch next"}));
}

TEST_F(DataSetTest, WalksBothWaysAndStopsAtTheEnds) {
  auto data = People();
  data->Open();
  EXPECT_EQ(Walk(*data), "Anna Bert Carl Dora Emil ");
  EXPECT_TRUE(data->Eof());
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Emil");  // Eof keeps the last record
  // MoveBy returns how far it really moved, so it returns 0 when already at Eof.
  EXPECT_EQ(data->MoveBy(1), 0);
  EXPECT_EQ(WalkBack(*data), "Emil Dora Carl Bert Anna ");
  EXPECT_TRUE(data->Bof());
  EXPECT_EQ(data->MoveBy(-1), 0);
  // From Anna (Bof after WalkBack), 3 steps reach ID 4. Asking for 5 more moves only 1, to Emil,
  // and sets Eof. Asking for -10 moves back only 4, to Anna.
  EXPECT_EQ(data->MoveBy(3), 3);
  EXPECT_EQ(data->FieldByName("ID").AsInteger(), 4);
  EXPECT_EQ(data->MoveBy(5), 1);
  EXPECT_TRUE(data->Eof());
  EXPECT_EQ(data->MoveBy(-10), -4);
  EXPECT_TRUE(data->Bof());
}

TEST_F(DataSetTest, DeletedRowsAreSkippedBothWays) {
  auto data = People();
  // Anna, Carl and Emil are marked deleted before the open, and fetches skip them in both
  // directions.
  data->MarkDeleted(1);
  data->MarkDeleted(3);
  data->MarkDeleted(5);
  data->Open();
  EXPECT_EQ(Walk(*data), "Bert Dora ");
  EXPECT_EQ(WalkBack(*data), "Dora Bert ");
}

TEST_F(DataSetTest, AnEmptyDatasetIsAtBothEnds) {
  TMemoryDataSet data({{"ID", ftInteger}});
  int scrolls = 0;
  // Unlike the five-row open, opening an empty dataset raises no AfterScroll.
  data.AfterScroll = [&](TDataSet&) { ++scrolls; };
  data.Open();
  EXPECT_EQ(scrolls, 0);
  EXPECT_TRUE(data.IsEmpty());
  EXPECT_TRUE(data.Bof());
  EXPECT_TRUE(data.Eof());
  data.First();
  EXPECT_TRUE(data.Eof());
  data.Last();
  EXPECT_TRUE(data.Bof());
  // With no record, fields read as null and the bookmark is empty.
  EXPECT_TRUE(data.FieldByName("ID").IsNull());
  EXPECT_TRUE(data.GetBookmark().empty());
  EXPECT_EQ(ErrorMessage([&] { data.Delete(); }),
            "Cannot perform this operation on an empty dataset");
}

TEST_F(DataSetTest, MovingPastTheWindowEdgePutsTheCursorOnTheEdgeRecordFirst) {
  auto data = People();
  TDataSource source(data.get());
  // The window has two buffers, so after the open it holds Anna and Bert.
  TCountingLink link(2);
  link.SetDataSource(&source);
  data->Open();
  data->Calls.clear();
  data->Next();  // inside the window: no fetch
  EXPECT_TRUE(data->Calls.empty());
  // ActiveRecord is the 0-based index of the cursor's buffer within the window.
  EXPECT_EQ(link.ActiveRecord(), 1);
  data->Next();  // past the edge
  EXPECT_EQ(data->Calls, (std::vector<std::string>{"fetch next"}));
  // The window shifts up by one: Carl is fetched into the bottom buffer, the shift is reported as
  // distance -1, and the active index stays 1.
  EXPECT_EQ(link.LastDistance, -1);
  EXPECT_EQ(link.ActiveRecord(), 1);
  data->Calls.clear();
  data->Prior();
  data->Prior();  // past the top edge: the cursor goes back to the first buffer's record
  // The first Prior stays inside the window. The second repositions the underlying cursor on the
  // top buffer's record (Bert, row 2) before fetching the one before it.
  EXPECT_EQ(data->Calls, (std::vector<std::string>{"buffer 2", "fetch prior"}));
  EXPECT_EQ(data->FieldByName("ID").AsInteger(), 1);
  data->Calls.clear();
  data->Last();
  // Last jumps to the end and refills the two buffers backwards: Emil, then Dora.
  EXPECT_EQ(data->Calls, (std::vector<std::string>{"end", "fetch prior", "fetch prior"}));
  data->Calls.clear();
  data->First();
  // First mirrors Last: it goes to the start and fetches Anna and Bert forwards.
  EXPECT_EQ(data->Calls, (std::vector<std::string>{"start", "fetch next", "fetch next"}));
}

TEST_F(DataSetTest, RecNoAndRecordCountFollowTheCursor) {
  auto data = People();
  data->Open();
  EXPECT_EQ(data->RecordCount(), 5);
  data->Next();
  data->Next();
  // RecNo is 1-based, so two Nexts from Anna give 3.
  EXPECT_EQ(data->RecNo(), 3);
  data->SetRecNo(5);
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Emil");
  EXPECT_EQ(data->RecNo(), 5);
}

TEST_F(DataSetTest, BookmarksReturnToTheirRecordAndCompareByPosition) {
  auto data = People();
  data->Open();
  data->Next();
  const TBookmark second = data->GetBookmark();
  data->Last();
  const TBookmark last = data->GetBookmark();
  data->Calls.clear();
  data->GotoBookmark(second);
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Bert");
  ASSERT_GE(data->Calls.size(), 2u);
  // The bookmark is applied first ("bookmark 2" for Bert's row) and the record is then read with
  // "fetch current". Refilling the window may add further calls, so only the first two are
  // checked.
  EXPECT_EQ(data->Calls[0], "bookmark 2");
  EXPECT_EQ(data->Calls[1], "fetch current");
  // Bookmarks compare by row position and return -1, 0 or 1. An empty bookmark sorts after any
  // real one, and two empty ones compare equal.
  EXPECT_EQ(data->CompareBookmarks(second, last), -1);
  EXPECT_EQ(data->CompareBookmarks(last, second), 1);
  EXPECT_EQ(data->CompareBookmarks(second, second), 0);
  EXPECT_EQ(data->CompareBookmarks(second, {}), -1);
  EXPECT_EQ(data->CompareBookmarks({}, second), 1);
  EXPECT_EQ(data->CompareBookmarks({}, {}), 0);

  // After Bert's row is deleted, its bookmark no longer finds a record.
  data->MarkDeleted(2);
  EXPECT_EQ(ErrorMessage([&] { data->GotoBookmark(second); }), "Record not found");
}

TEST_F(DataSetTest, ClosedAndOpenStatesAreChecked) {
  auto data = People();
  // Navigation and RecordCount require an open dataset, adding a field requires a closed one, and
  // an unknown field name is reported in quotes.
  EXPECT_EQ(ErrorMessage([&] { data->First(); }),
            "Cannot perform this operation on a closed dataset");
  EXPECT_EQ(ErrorMessage([&] { data->RecordCount(); }),
            "Cannot perform this operation on a closed dataset");
  data->Open();
  EXPECT_EQ(ErrorMessage([&] { data->AddField(std::make_unique<TIntegerField>("X")); }),
            "Cannot perform this operation on an open dataset");
  EXPECT_EQ(ErrorMessage([&] { data->FieldByName("NOPE"); }), "Field 'NOPE' not found");
}

TEST_F(DataSetTest, PersistentFieldsBindByNameAndAMissingOneFailsTheOpen) {
  auto data = People();
  // Adding a persistent field suppresses the default fields. The lowercase "name" binds to column
  // 2 (NAME), so the name match ignores case.
  data->AddField(std::make_unique<TStringField>("name", 10));
  data->Open();
  EXPECT_EQ(data->FieldCount(), 1);
  EXPECT_EQ(data->Fields(0).FieldNo(), 2);
  EXPECT_EQ(data->Fields(0).AsString(), "Anna");
  data->Close();
  // Close removes only default fields; fields added with AddField survive it.
  EXPECT_EQ(data->FieldCount(), 1);  // persistent fields stay

  TMemoryDataSet other({{"ID", ftInteger}});
  other.AddField(std::make_unique<TIntegerField>("KEY"));
  // When a persistent field matches no column, Open fails. The dataset is left closed with one
  // close recorded, so a failed open closes again.
  EXPECT_EQ(ErrorMessage([&] { other.Open(); }), "Field 'KEY' not found");
  EXPECT_FALSE(other.Active());
  EXPECT_EQ(other.CloseCount, 1);
}

TEST_F(DataSetTest, EditAndPostRaiseTheirEventsAndStoreTheValue) {
  auto data = People();
  std::vector<std::string> events;
  // Every event member is set through a pointer to member with the same logging lambda. The log
  // shows Before events firing in the old state and After events in the new one (1 browse, 2
  // edit).
  for (auto [event, name] : {std::pair{&TDataSet::BeforeEdit, "BeforeEdit"},
                             {&TDataSet::AfterEdit, "AfterEdit"},
                             {&TDataSet::BeforePost, "BeforePost"},
                             {&TDataSet::AfterPost, "AfterPost"},
                             {&TDataSet::BeforeCancel, "BeforeCancel"},
                             {&TDataSet::AfterCancel, "AfterCancel"}})
    (data.get()->*event) = [&events, name](TDataSet& d) {
      events.push_back(std::string(name) + " " + std::to_string(d.State()));
    };
  data->Open();
  data->Next();
  data->Edit();
  EXPECT_EQ(data->State(), dsEdit);
  // EditRow is the row being edited (Bert's, 2), and it becomes -1 once Cancel ends the edit.
  EXPECT_EQ(data->EditRow(), 2);
  // Edit alone does not set Modified; only a field write does.
  EXPECT_FALSE(data->Modified());
  data->FieldByName("NAME").SetAsString("Berta");
  EXPECT_TRUE(data->Modified());
  data->Post();
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeEdit 1", "AfterEdit 2", "BeforePost 2",
                                              "AfterPost 1"}));
  EXPECT_EQ(Walk(*data), "Anna Berta Carl Dora Emil ");

  events.clear();
  data->First();
  data->Edit();
  data->FieldByName("NAME").SetAsString("X");
  data->Cancel();
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeEdit 1", "AfterEdit 2", "BeforeCancel 2",
                                              "AfterCancel 1"}));
  // Cancel discards "X", and Anna's stored value shows again.
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Anna");
  EXPECT_EQ(data->EditRow(), -1);
}

TEST_F(DataSetTest, MovingOnPostsAChangedRecordAndCancelsAnUnchangedOne) {
  auto data = People();
  data->Open();
  data->Edit();
  data->FieldByName("NAME").SetAsString("Ann");
  // Leaving a modified record posts it implicitly and returns the dataset to browse.
  data->Next();
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(Walk(*data), "Ann Bert Carl Dora Emil ");
  int posts = 0;
  data->BeforePost = [&](TDataSet&) { ++posts; };
  data->Edit();
  // An unmodified edit left by Next is cancelled rather than posted, so BeforePost never runs.
  data->Next();
  EXPECT_EQ(posts, 0);
}

TEST_F(DataSetTest, InsertPutsTheNewRecordBeforeTheActiveOneAndCancelReturnsToIt) {
  auto data = People();
  TDataSource source(data.get());
  TCountingLink link(3);
  link.SetDataSource(&source);
  data->Open();
  data->Next();
  data->Next();  // Carl, the last buffer of the window
  // The new blank record takes the active place in the window, in front of Carl.
  data->Insert();
  EXPECT_EQ(data->State(), dsInsert);
  EXPECT_TRUE(data->FieldByName("NAME").IsNull());
  EXPECT_TRUE(data->GetBookmark().empty());  // a new record has none
  // Cancel makes Carl active again and adds no row.
  data->Cancel();
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Carl");
  EXPECT_EQ(data->RowCount(), 5);

  data->Insert();
  data->FieldByName("ID").SetAsInteger(9);
  data->FieldByName("NAME").SetAsString("Neu");
  // A posted insert stays active, and the row count grows from 5 to 6.
  data->Post();
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Neu");
  EXPECT_EQ(data->RowCount(), 6);
}

TEST_F(DataSetTest, AppendGoesAfterTheLastRecordAndNewRecordEventFillsIt) {
  auto data = People();
  // OnNewRecord fills ID when the record is created, and the test checks this does not count as a
  // modification.
  data->OnNewRecord = [](TDataSet& d) { d.FieldByName("ID").SetAsInteger(100); };
  data->Open();
  data->Append();
  EXPECT_EQ(data->FieldByName("ID").AsInteger(), 100);
  EXPECT_FALSE(data->Modified());
  data->FieldByName("NAME").SetAsString("Zoe");
  data->Post();
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Zoe");
  // The appended record is last, so Next from it reaches Eof, and walking back lists Zoe first.
  data->Next();
  EXPECT_TRUE(data->Eof());
  EXPECT_EQ(WalkBack(*data), "Zoe Emil Dora Carl Bert Anna ");
}

TEST_F(DataSetTest, EditOfAnEmptyDatasetInserts) {
  TMemoryDataSet data({{"ID", ftInteger}});
  data.Open();
  // Edit on an empty dataset switches to insert instead of failing.
  data.Edit();
  EXPECT_EQ(data.State(), dsInsert);
  data.Fields(0).SetAsInteger(7);
  data.Post();
  EXPECT_EQ(data.RowCount(), 1);
  EXPECT_EQ(data.Fields(0).AsInteger(), 7);
  EXPECT_FALSE(data.IsEmpty());
}

TEST_F(DataSetTest, DeleteRaisesItsEventsAndShowsTheNextRecord) {
  auto data = People();
  std::vector<std::string> events;
  for (auto [event, name] : {std::pair{&TDataSet::BeforeDelete, "BeforeDelete"},
                             {&TDataSet::BeforeScroll, "BeforeScroll"},
                             {&TDataSet::AfterDelete, "AfterDelete"},
                             {&TDataSet::AfterScroll, "AfterScroll"}})
    (data.get()->*event) = [&events, name](TDataSet&) { events.push_back(name); };
  data->Open();
  data->Next();
  events.clear();
  data->Delete();
  // BeforeScroll comes between BeforeDelete and AfterDelete, and AfterScroll comes last.
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeDelete", "BeforeScroll", "AfterDelete",
                                              "AfterScroll"}));
  // The row is only marked deleted (row 2), and the following record, Carl, becomes active.
  EXPECT_TRUE(data->RowDeleted(2));
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Carl");
  data->Last();
  data->Delete();  // the last record: its neighbour before it becomes active
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Dora");
  EXPECT_EQ(Walk(*data), "Anna Carl Dora ");
}

TEST_F(DataSetTest, DeletingWhileInsertingCancelsTheInsert) {
  auto data = People();
  data->Open();
  data->Insert();
  // Delete during an unposted insert cancels that insert: no row is removed and Anna is active
  // again.
  data->Delete();
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(data->RowCount(), 5);
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Anna");
}

TEST_F(DataSetTest, AReadOnlyDatasetRefusesEveryChange) {
  auto data = People();
  // Setting AllowModification to false before the open makes CanModify false.
  data->AllowModification = false;
  data->Open();
  EXPECT_FALSE(data->CanModify());
  for (auto action : {&TDataSet::Edit, &TDataSet::Insert, &TDataSet::Append, &TDataSet::Delete})
    EXPECT_EQ(ErrorMessage([&] { (data.get()->*action)(); }), "Cannot modify a read-only dataset");
  EXPECT_EQ(data->State(), dsBrowse);
  // Field writes and Post fail because of the state, since the dataset never left browse.
  EXPECT_EQ(ErrorMessage([&] { data->FieldByName("ID").SetAsInteger(1); }),
            "Dataset not in edit or insert mode");
  EXPECT_EQ(ErrorMessage([&] { data->Post(); }), "Dataset not in edit or insert mode");
}

TEST_F(DataSetTest, EditErrorEventRetriesFailsOrAbortsSilently) {
  auto data = People();
  data->Open();
  // LockedRows makes row 1, Anna (the current record), report a lock when editing starts.
  data->LockedRows = {1};
  // With no OnEditError handler, the lock error reaches the caller and the state stays browse.
  EXPECT_EQ(ErrorMessage([&] { data->Edit(); }), "Record locked.");
  EXPECT_EQ(data->State(), dsBrowse);

  int asked = 0;
  // The handler chooses daRetry each time. On its second call it clears the lock, so the third
  // attempt succeeds and the handler has been asked twice.
  data->OnEditError = [&](TDataSet&, const platform::EDatabaseError& error, TDataAction& action) {
    EXPECT_STREQ(error.what(), "Record locked.");
    if (++asked == 2) data->LockedRows.clear();
    action = daRetry;
  };
  data->Edit();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(data->State(), dsEdit);
  data->Cancel();

  data->LockedRows = {1};
  // daAbort replaces the lock error with an EAbort.
  data->OnEditError = [](TDataSet&, const platform::EDatabaseError&, TDataAction& action) {
    action = daAbort;
  };
  EXPECT_THROW(data->Edit(), platform::EAbort);
}

TEST_F(DataSetTest, RequiredFieldsMustHaveAValueAtPost) {
  auto data = People();
  data->Open();
  // Required is set on the runtime NAME field after the open.
  data->FieldByName("NAME").SetRequired(true);
  data->Append();
  data->FieldByName("ID").SetAsInteger(6);
  // The failed Post leaves the record in insert so the missing value can still be supplied.
  EXPECT_EQ(ErrorMessage([&] { data->Post(); }), "Field 'NAME' must have a value");
  EXPECT_EQ(data->State(), dsInsert);
  data->FieldByName("NAME").SetAsString("Fritz");
  data->Post();
  EXPECT_EQ(data->RowCount(), 6);
}

TEST_F(DataSetTest, InsertAndAppendRecordStoreInOneStepOrDropTheNewRecord) {
  auto data = People();
  data->Open();
  data->FieldByName("NAME").SetRequired(true);
  data->Calls.clear();
  // AppendRecord fills values in column order and posts in one call; the log shows it stored
  // through "append from buffer".
  data->AppendRecord({"6", "Fritz"});
  EXPECT_NE(std::find(data->Calls.begin(), data->Calls.end(), "append from buffer"),
            data->Calls.end());
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Fritz");
  EXPECT_EQ(data->RowCount(), 6);
  data->First();
  // std::nullopt leaves ID null.
  data->InsertRecord({std::nullopt, "Gerd"});
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Gerd");
  EXPECT_TRUE(data->FieldByName("ID").IsNull());
  EXPECT_EQ(data->RowCount(), 7);
  // A missing required value: the new record is dropped as by Cancel.
  data->First();
  data->Next();
  // Only ID is given, so the required NAME stays null. Post fails, the new record is dropped, and
  // the cursor is back on Bert where the insert began.
  EXPECT_EQ(ErrorMessage([&] { data->InsertRecord({"8"}); }), "Field 'NAME' must have a value");
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(data->RowCount(), 7);
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Bert");
}

TEST_F(DataSetTest, CalculatedFieldsAreComputedForEveryRecordAndAfterChanges) {
  auto data = People();
  // The data fields are added as persistent fields too, because with any persistent field present
  // no default fields are created.
  data->AddField(std::make_unique<TIntegerField>("ID"));
  data->AddField(std::make_unique<TStringField>("NAME", 10));
  auto calculated = std::make_unique<TIntegerField>("TWICE");
  // A calculated field has no column, so FieldNo is -1. With this single integer field,
  // CalcFieldsSize is 4.
  calculated->SetFieldKind(fkCalculated);
  data->AddField(std::move(calculated));
  std::vector<TDataSetState> states;
  // OnCalcFields runs with the state dsCalcFields and may write the calculated field then.
  data->OnCalcFields = [&](TDataSet& d) {
    states.push_back(d.State());
    d.FieldByName("TWICE").SetAsInteger(2 * d.FieldByName("ID").AsInteger());
  };
  data->Open();
  EXPECT_EQ(data->CalcFieldsSize(), 4);
  EXPECT_EQ(data->FieldByName("TWICE").FieldNo(), -1);
  std::string twice;
  for (data->First(); !data->Eof(); data->Next())
    twice += data->FieldByName("TWICE").AsString() + " ";
  EXPECT_EQ(twice, "2 4 6 8 10 ");
  EXPECT_EQ(states.front(), dsCalcFields);
  data->Edit();
  // Changing ID while editing recalculates at once: 21 gives 42. Cancel restores Emil's ID 5,
  // which gives 10.
  data->FieldByName("ID").SetAsInteger(21);
  EXPECT_EQ(data->FieldByName("TWICE").AsInteger(), 42);
  data->Cancel();
  EXPECT_EQ(data->FieldByName("TWICE").AsInteger(), 10);
}

TEST_F(DataSetTest, OnFilterRecordDecidesWhileFilteredAndResyncsWhenSwitched) {
  auto data = People();
  std::vector<TDataSetState> states;
  // The handler runs with the state dsFilter and accepts only odd IDs.
  data->OnFilterRecord = [&](TDataSet& d, bool& accept) {
    states.push_back(d.State());
    accept = d.FieldByName("ID").AsInteger() % 2 == 1;
  };
  data->Open();
  data->Next();  // Bert
  // Turning filtering on resyncs the cursor. Bert is rejected, so the next accepted record, Carl,
  // becomes active.
  data->SetFiltered(true);
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Carl");  // Bert is filtered out
  EXPECT_EQ(Walk(*data), "Anna Carl Emil ");
  EXPECT_EQ(WalkBack(*data), "Emil Carl Anna ");
  EXPECT_EQ(states.front(), dsFilter);
  data->SetFiltered(false);
  EXPECT_EQ(Walk(*data), "Anna Bert Carl Dora Emil ");
  data->SetFilter("anything");
  // SetFilter stores the text, and Filter reads it back unchanged.
  EXPECT_EQ(data->Filter(), "anything");
}

TEST_F(DataSetTest, RefreshShowsRowsAddedBehindTheDatasetsBack) {
  auto data = People();
  data->Open();
  data->Last();
  data->Next();
  EXPECT_TRUE(data->Eof());
  // AddRow changes the in-memory rows directly, behind the dataset's cursor and window.
  data->AddRow({"6", "Fred"});
  data->Next();  // at the end: nothing happens until a refresh
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Emil");
  // Refresh rereads the rows, so the next Next reaches Fred.
  data->Refresh();
  data->Next();
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Fred");
}

TEST_F(DataSetTest, DisabledControlsHearNothingUntilEnabledAgain) {
  auto data = People();
  TDataSource source(data.get());
  TCountingLink link(1);
  link.SetDataSource(&source);
  data->Open();
  // Opening sends ActiveChanged to the link once.
  EXPECT_EQ(link.ActiveChanges, 1);
  link.Changes = link.Scrolls = 0;
  data->DisableControls();
  // Disabling nests, so two EnableControls calls are needed to undo two DisableControls calls.
  data->DisableControls();
  EXPECT_TRUE(data->ControlsDisabled());
  data->Next();
  data->Last();
  data->EnableControls();
  // After the first enable, one disable is still pending, so nothing is sent yet.
  EXPECT_EQ(link.Changes + link.Scrolls, 0);
  data->EnableControls();
  // The last enable sends a single DataSetChanged covering all the moves and no scroll events.
  EXPECT_EQ(link.Changes, 1);
  EXPECT_EQ(link.Scrolls, 0);
  EXPECT_FALSE(data->ControlsDisabled());
}

TEST_F(DataSetTest, LinksFollowStateEditingAndFieldChanges) {
  auto data = People();
  TDataSource source(data.get());
  TCountingLink link(3);
  link.SetDataSource(&source);
  int stateChanges = 0, dataChanges = 0;
  source.OnStateChange = [&](TDataSource&) { ++stateChanges; };
  source.OnDataChange = [&](TDataSource&, TField*) { ++dataChanges; };
  data->Open();
  // Opening changes the source's state once.
  EXPECT_EQ(stateChanges, 1);
  EXPECT_EQ(link.RecordCount(), 3);
  // Editing through the link starts an edit on the dataset and raises EditingChanged.
  EXPECT_TRUE(link.Edit());
  EXPECT_EQ(link.EditingChanges, 1);
  link.Records = 0;
  data->FieldByName("NAME").SetAsString("Anja");
  // One field write gives the link exactly one RecordChanged.
  EXPECT_EQ(link.Records, 1);
  data->Post();
  EXPECT_FALSE(link.Editing());
  // Post ends the edit and raises a second EditingChanged.
  EXPECT_EQ(link.EditingChanges, 2);
  EXPECT_GT(dataChanges, 0);

  // Reading another buffered row through the link, as a grid paints it.
  link.SetActiveRecord(2);
  // Once the link's active record is buffer 2, field reads return that buffer's Carl. Switching
  // back to buffer 0 shows the posted Anja.
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Carl");
  link.SetActiveRecord(0);
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Anja");

  source.SetEnabled(false);
  // Disabling the source makes the link inactive, and enabling it makes the link active again.
  EXPECT_FALSE(link.Active());
  source.SetEnabled(true);
  EXPECT_TRUE(link.Active());
}

TEST_F(DataSetTest, AWiderLinkGrowsTheWindowAndANarrowerOneShrinksIt) {
  auto data = People();
  TDataSource source(data.get());
  // Two buffers are used, so after Last the window holds Dora and Emil.
  TCountingLink link(2);
  link.SetDataSource(&source);
  data->Open();
  data->Last();
  EXPECT_EQ(link.RecordCount(), 2);
  link.SetBufferCount(4);
  // Growing the window to four fills the new buffers with earlier records, keeping Emil active in
  // the last buffer, index 3.
  EXPECT_EQ(link.RecordCount(), 4);
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Emil");
  EXPECT_EQ(link.ActiveRecord(), 3);
  link.SetBufferCount(1);
  // Shrinking the window to one keeps Emil active, and backward navigation still reaches every
  // row.
  EXPECT_EQ(link.RecordCount(), 1);
  EXPECT_EQ(data->FieldByName("NAME").AsString(), "Emil");
  EXPECT_EQ(WalkBack(*data), "Emil Dora Carl Bert Anna ");
}
