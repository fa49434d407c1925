// The table component in an index's order: walking it both ways with deleted and filtered
// records, switching orders, seeking keys, key ranges, locating by field values, edits that
// move the current record, and a detail table following its master.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dataset/db_datasource.h"
#include "dataset/memory_dataset.h"
#include "dbf/base/dbf_common.h"
#include "dbf/component/dbf.h"
#include "dbf/table/dbf_dbffile.h"
#include "platform/exceptions.h"
#include "support/dbf_builder.h"
#include "support/locale_test.h"
#include "support/test_util.h"

using namespace dbf;
using testing_util::DbfBuilder;
using testing_util::TempDir;

namespace {

constexpr int kRecords = 300;

// Names repeat (97 of them), so that equal keys run over index pages.
std::string NameOf(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "N%02d", i * 7919 % 97);
  return text;
}

bool Deleted(int i) {
  return i % 10 == 0;
}

// Records `low` ... `high` (deleted ones when shown) in the order (name, record).
std::vector<int> Expected(bool showDeleted, int low = 1, int high = kRecords) {
  std::vector<int> records;
  for (int i = low; i <= high; ++i)
    if (showDeleted || !Deleted(i)) records.push_back(i);
  std::stable_sort(records.begin(), records.end(),
                   [](int a, int b) { return NameOf(a) < NameOf(b); });
  return records;
}

std::vector<int> Walk(TDbf& dbf) {
  std::vector<int> seen;
  for (dbf.First(); !dbf.Eof(); dbf.Next()) seen.push_back(dbf.PhysicalRecNo());
  return seen;
}

std::vector<int> WalkBack(TDbf& dbf) {
  std::vector<int> seen;
  for (dbf.Last(); !dbf.Bof(); dbf.Prior()) seen.push_back(dbf.PhysicalRecNo());
  std::reverse(seen.begin(), seen.end());
  return seen;
}

class DbfOrder : public testing_util::LocaleTest {
 protected:
  DbfOrder() : LocaleTest(testing_util::ForLocale("de_DE.UTF-8"), ResetDbfGlobals) {}

  // ID N(6), NAME C(10), BORN D; every tenth record deleted; a production index with the tags
  // NAME, ID (descending) and BORN.
  void SetUp() override {
    DbfBuilder builder(0x03, {{"ID", 'N', 6}, {"NAME", 'C', 10}, {"BORN", 'D', 8}});
    for (int i = 1; i <= kRecords; ++i) {
      char born[16];
      std::snprintf(born, sizeof born, "2000%02d%02d", (i - 1) / 28 % 12 + 1, (i - 1) % 28 + 1);
      builder.Record({std::to_string(i), NameOf(i), born}, Deleted(i));
    }
    builder.Write(dir.File("t.dbf"));
    TDbfFile file(dir.File("t.dbf"));
    file.SetMode(pfExclusiveOpen);
    file.Open();
    file.OpenIndex("NAME", "NAME", 0, true);
    file.OpenIndex("ID", "ID", ixDescending, true);
    file.OpenIndex("BORN", "BORN", 0, true);
  }
  std::unique_ptr<TDbf> Open(const std::string& indexName = "NAME") {
    auto dbf = std::make_unique<TDbf>();
    dbf->SetTableName(dir.File("t.dbf"));
    dbf->SetIndexName(indexName);
    dbf->Open();
    return dbf;
  }
  TempDir dir;
};

}  // namespace

TEST_F(DbfOrder, IndexOrderWalksBothWaysSkippingDeletedAndFilteredRecords) {
  auto dbf = Open();
  EXPECT_EQ(Walk(*dbf), Expected(false));
  EXPECT_EQ(WalkBack(*dbf), Expected(false));
  dbf->SetShowDeleted(true);
  EXPECT_EQ(Walk(*dbf), Expected(true));
  EXPECT_EQ(WalkBack(*dbf), Expected(true));
  dbf->SetShowDeleted(false);
  // A filter that keeps a few records far apart, combined with the order.
  dbf->SetFilter("ID > 280 OR ID < 15");
  dbf->SetFiltered(true);
  std::vector<int> filtered;
  for (int i : Expected(false))
    if (i > 280 || i < 15) filtered.push_back(i);
  EXPECT_EQ(Walk(*dbf), filtered);
  EXPECT_EQ(WalkBack(*dbf), filtered);
  // A descending numeric tag as stored.
  dbf->SetFiltered(false);
  dbf->SetIndexName("ID");
  std::vector<int> descending = Expected(false);
  std::sort(descending.rbegin(), descending.rend());
  EXPECT_EQ(Walk(*dbf), descending);
}

TEST_F(DbfOrder, ChoosingAnOrderKeepsTheCurrentRecord) {
  auto dbf = Open("");
  EXPECT_EQ(dbf->IndexDefs().Count(), 3);
  for (int i = 1; i < 17; ++i) dbf->Next();
  ASSERT_EQ(dbf->PhysicalRecNo(), 18);  // record 10 is deleted
  dbf->SetIndexName("name");
  EXPECT_EQ(dbf->PhysicalRecNo(), 18);
  dbf->Next();
  const std::vector<int> order = Expected(false);
  EXPECT_EQ(dbf->PhysicalRecNo(), *(std::find(order.begin(), order.end(), 18) + 1));

  dbf->SetIndexFieldNames(" born ");
  EXPECT_EQ(dbf->IndexName(), "BORN");
  EXPECT_EQ(dbf->IndexFieldNames(), "BORN");
  dbf->SetIndexFieldNames("SURNAME");
  EXPECT_EQ(dbf->IndexName(), "");

  dbf->SetIndexName("NAME");
  const int current = dbf->PhysicalRecNo();
  EXPECT_EQ(testing_util::ErrorMessage([&] { dbf->SetIndexName("NOSUCH"); }),
            "Index \"NOSUCH\" does not exist.");
  EXPECT_EQ(dbf->IndexName(), "");
  EXPECT_EQ(dbf->IndexFile(), nullptr);
  EXPECT_EQ(dbf->PhysicalRecNo(), current);
  dbf->First();
  EXPECT_EQ(dbf->PhysicalRecNo(), 1);
}

TEST_F(DbfOrder, SeeksFindKeysOfEachKindAndFailWithoutMoving) {
  auto dbf = Open();
  const std::vector<int> order = Expected(false);
  // Character keys: present, a prefix, below the first and above the last.
  EXPECT_TRUE(dbf->SeekIndexValue(std::string("N42"), false));
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "N42");
  EXPECT_FALSE(dbf->SeekIndexValue(std::string("N4"), false));
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "N42");  // a failed seek does not move
  EXPECT_TRUE(dbf->SeekIndexValue(std::string("N4"), true));
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "N40");
  EXPECT_TRUE(dbf->SeekIndexValue(std::string("A"), true));
  EXPECT_EQ(dbf->PhysicalRecNo(), order.front());
  EXPECT_FALSE(dbf->SeekIndexValue(std::string("Z"), true));
  EXPECT_EQ(dbf->PhysicalRecNo(), order.front());
  // Greater: past every entry of a key held several times; on the last key it fails.
  std::vector<uint8_t> key = dbf->IndexKeyOf(std::string("N42"));
  EXPECT_TRUE(dbf->SeekIndexKey(key.data(), 2));
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "N43");
  key = dbf->IndexKeyOf(NameOf(order.back()));
  dbf->First();
  EXPECT_FALSE(dbf->SeekIndexKey(key.data(), 2));
  EXPECT_EQ(dbf->PhysicalRecNo(), order.front());

  // Numbers in a descending tag, dates as their text.
  dbf->SetIndexName("ID");
  EXPECT_TRUE(dbf->SeekIndexValue(123.0, false));
  EXPECT_EQ(dbf->PhysicalRecNo(), 123);
  EXPECT_FALSE(dbf->SeekIndexValue(120.0, false));  // deleted: no record to show
  dbf->SetIndexName("BORN");
  EXPECT_TRUE(dbf->SeekIndexValue(std::string("2000-02-03"), false));
  EXPECT_EQ(dbf->PhysicalRecNo(), 31);
  EXPECT_TRUE(dbf->SeekIndexValue(std::string("2000-02-29"), true));
  EXPECT_EQ(dbf->FieldByName("BORN").AsString().substr(0, 5), "01.03");
}

TEST_F(DbfOrder, KeyRangesBoundTheWalkAtAndBeyondBothEnds) {
  auto dbf = Open();
  auto range = [&](const std::string& low, const std::string& high) {
    const std::vector<uint8_t> lowKey = dbf->IndexKeyOf(low);
    const std::vector<uint8_t> highKey = dbf->IndexKeyOf(high);
    dbf->RestrictToKeyRange(lowKey.data(), highKey.data());
    return Walk(*dbf);
  };
  auto within = [](const std::string& low, const std::string& high) {
    std::vector<int> records;
    for (int i : Expected(false))
      if (NameOf(i) >= low && NameOf(i) <= high) records.push_back(i);
    return records;
  };
  EXPECT_EQ(range("N10", "N20"), within("N10", "N20"));
  EXPECT_EQ(WalkBack(*dbf), within("N10", "N20"));
  EXPECT_EQ(range("A", "N05"), within("A", "N05"));
  EXPECT_EQ(range("N90", "Z"), within("N90", "Z"));
  EXPECT_EQ(range("N42", "N42"), within("N42", "N42"));
  EXPECT_TRUE(range("N421", "N429").empty());
  EXPECT_TRUE(range("Z", "ZZ").empty());
  EXPECT_TRUE(dbf->Eof() && dbf->Bof());
  // With a filter inside the range.
  dbf->SetFilter("ID < 100");
  dbf->SetFiltered(true);
  std::vector<int> filtered;
  for (int i : within("N10", "N50"))
    if (i < 100) filtered.push_back(i);
  EXPECT_EQ(range("N10", "N50"), filtered);
  dbf->SetFiltered(false);
  dbf->LiftKeyRange();
  EXPECT_EQ(Walk(*dbf), Expected(false));
}

TEST_F(DbfOrder, FindByKeyValuesThroughTheIndexOrByAScan) {
  auto dbf = Open();
  const std::vector<int> order = Expected(false);
  // The index path: the names are the tag's expression.
  EXPECT_TRUE(dbf->FindByKeyValues("NAME", {std::string("N42")}, 0));
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "N42");
  EXPECT_TRUE(dbf->FindByKeyValues("NAME", {std::string("N4")}, loPartialKey));
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "N40");
  // The scan path: from the first record in the order, several fields, partial and case.
  EXPECT_TRUE(dbf->FindByKeyValues("ID;NAME", {77.0, std::string("N")}, loPartialKey));
  EXPECT_EQ(dbf->PhysicalRecNo(), 77);
  EXPECT_TRUE(dbf->FindByKeyValues("name", {std::string("n13")}, loCaseInsensitive));
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "N13");
  const int current = dbf->PhysicalRecNo();
  EXPECT_FALSE(dbf->FindByKeyValues("NAME", {std::string("N13x")}, 0));
  EXPECT_FALSE(dbf->FindByKeyValues("ID", {120.0}, 0));     // deleted
  EXPECT_FALSE(dbf->FindByKeyValues("ID;NAME", {1.0}, 0));  // values do not fit
  EXPECT_EQ(dbf->PhysicalRecNo(), current);
  EXPECT_THROW(dbf->FindByKeyValues("SURNAME", {std::string("x")}, 0), platform::Exception);
}

TEST_F(DbfOrder, APostMovesTheRecordToItsKeyAndAnInsertLandsInKeyOrder) {
  auto dbf = Open();
  ASSERT_TRUE(dbf->SeekIndexValue(std::string("N42"), false));
  const int moved = dbf->PhysicalRecNo();
  dbf->Edit();
  dbf->FieldByName("NAME").SetAsString("A-first");
  dbf->Post();
  EXPECT_EQ(dbf->PhysicalRecNo(), moved);
  dbf->Prior();
  EXPECT_TRUE(dbf->Bof());
  EXPECT_EQ(dbf->PhysicalRecNo(), moved);
  dbf->Append();
  dbf->FieldByName("ID").SetAsString("999");
  dbf->FieldByName("NAME").SetAsString("N50x");
  dbf->Post();
  EXPECT_EQ(dbf->PhysicalRecNo(), kRecords + 1);
  dbf->Prior();
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "N50");
  // Out of the range: no longer shown after the post, a neighbour is current.
  const std::vector<uint8_t> low = dbf->IndexKeyOf(std::string("N60"));
  const std::vector<uint8_t> high = dbf->IndexKeyOf(std::string("N70"));
  dbf->RestrictToKeyRange(low.data(), high.data());
  const int leaving = dbf->PhysicalRecNo();
  dbf->Edit();
  dbf->FieldByName("NAME").SetAsString("N99");
  dbf->Post();
  EXPECT_NE(dbf->PhysicalRecNo(), leaving);
  for (int recNo : Walk(*dbf)) EXPECT_NE(recNo, leaving);
}

TEST_F(DbfOrder, ADetailFollowsItsMastersKey) {
  // Customers 1-4; orders of customers 1, 2 and 4 (none of 3), with a tag on KUNDNR.
  DbfBuilder customers(0x03, {{"KUNDNR", 'N', 4}, {"NAME", 'C', 8}});
  for (int i = 1; i <= 4; ++i) customers.Record({std::to_string(i), "K" + std::to_string(i)});
  customers.Write(dir.File("kunden.dbf"));
  DbfBuilder orders(0x03, {{"KUNDNR", 'N', 4}, {"ITEM", 'C', 8}});
  const int kOrders[][2] = {{2, 1}, {1, 2}, {4, 3}, {2, 4}, {1, 5}, {2, 6}};
  for (const auto& o : kOrders) orders.Record({std::to_string(o[0]), "I" + std::to_string(o[1])});
  orders.Write(dir.File("orders.dbf"));
  {
    TDbfFile file(dir.File("orders.dbf"));
    file.SetMode(pfExclusiveOpen);
    file.Open();
    file.OpenIndex("KUNDNR", "KUNDNR", 0, true);
  }
  TDbf master;
  master.SetTableName(dir.File("kunden.dbf"));
  master.Open();
  db::TDataSource source(&master);
  TDbf detail;
  detail.SetTableName(dir.File("orders.dbf"));
  detail.SetIndexName("KUNDNR");
  detail.SetMasterSource(&source);
  detail.SetMasterFields("KUNDNR");
  detail.Open();
  auto items = [&] {
    std::string seen;
    for (detail.First(); !detail.Eof(); detail.Next())
      seen += detail.FieldByName("ITEM").AsString() + " ";
    return seen;
  };
  const std::string kExpected[] = {"I2 I5 ", "I1 I4 I6 ", "", "I3 "};
  for (master.First(); !master.Eof(); master.Next())
    EXPECT_EQ(items(), kExpected[master.PhysicalRecNo() - 1]) << master.PhysicalRecNo();
  // Without an index the link restricts nothing.
  detail.SetIndexName("");
  master.First();
  EXPECT_EQ(items(), "I1 I2 I3 I4 I5 I6 ");

  // A master that leads back to the detail, and a master that is no table component.
  db::TDataSource detailSource(&detail);
  EXPECT_EQ(testing_util::ErrorMessage([&] { master.SetMasterSource(&detailSource); }),
            "Circular datalinks are not allowed");
  testing_util::TMemoryDataSet memory({{"KUNDNR", db::ftInteger}});
  memory.AddRow({"1"});
  memory.Open();
  db::TDataSource memorySource(&memory);
  detail.SetIndexName("KUNDNR");
  EXPECT_NE(testing_util::ErrorMessage([&] {
              detail.SetMasterSource(&memorySource);
            }).find("must be a table component"),
            std::string::npos);
}

TEST_F(DbfOrder, FindNextGoesOnFromTheActiveRecordInTheOrderOrByAScan) {
  auto dbf = Open();
  const std::vector<int> order = Expected(false);
  // The index path: the next record in the key's order, while its key still begins so.
  ASSERT_TRUE(dbf->FindByKeyValues("NAME", {std::string("N4")}, loPartialKey));
  int at = dbf->PhysicalRecNo();
  while (dbf->FindNextByKeyValues("NAME", {std::string("N4")}, loPartialKey)) {
    const int next = *(std::find(order.begin(), order.end(), at) + 1);
    EXPECT_EQ(dbf->PhysicalRecNo(), next);
    EXPECT_EQ(dbf->FieldByName("NAME").AsString().substr(0, 2), "N4");
    at = next;
  }
  EXPECT_EQ(dbf->PhysicalRecNo(), at);  // no more: it stays
  EXPECT_EQ(NameOf(*(std::find(order.begin(), order.end(), at) + 1)).substr(0, 2), "N5");
  // The scan path, in physical order, case aside.
  dbf->SetIndexName("");
  ASSERT_TRUE(dbf->FindByKeyValues("NAME", {std::string("n13")}, loCaseInsensitive));
  std::vector<int> seen{dbf->PhysicalRecNo()};
  while (dbf->FindNextByKeyValues("NAME", {std::string("n13")}, loCaseInsensitive))
    seen.push_back(dbf->PhysicalRecNo());
  std::vector<int> expected;
  for (int i = 1; i <= kRecords; ++i)
    if (!Deleted(i) && NameOf(i) == "N13") expected.push_back(i);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(dbf->PhysicalRecNo(), expected.back());
}

// A grid shows many records at once: deleting one of them keeps the record after it active,
// wherever the window's refill left the cursor.
TEST_F(DbfOrder, DeletingInAWindowOfRecordsKeepsTheNextOneActive) {
  auto dbf = Open("");
  db::TDataSource source(dbf.get());
  db::TDataLink window;
  window.SetBufferCount(12);
  window.SetDataSource(&source);
  dbf->SetRecNo(55);
  ASSERT_EQ(dbf->PhysicalRecNo(), 55);
  dbf->Delete();
  EXPECT_EQ(dbf->PhysicalRecNo(), 56);
  window.SetDataSource(nullptr);
}

// Recalling a deleted record makes it a record again, in every order; a primary tag takes its
// key back unless another record holds it now.
TEST_F(DbfOrder, RecallTakesBackADeletion) {
  auto dbf = Open();
  dbf->SetShowDeleted(true);
  dbf->GotoBookmark({10, 0, 0, 0});
  ASSERT_EQ(dbf->PhysicalRecNo(), 10);
  dbf->RecallCurrentRecord();
  EXPECT_EQ(dbf->State(), db::dsBrowse);
  dbf->SetShowDeleted(false);
  std::vector<int> expected;
  for (int i : Expected(true))
    if (!Deleted(i) || i == 10) expected.push_back(i);
  EXPECT_EQ(Walk(*dbf), expected);
  dbf->Close();

  DbfBuilder builder(0x03, {{"ID", 'N', 4}});
  builder.Record({"1"}).Record({"2"}).Record({"3"});
  builder.Write(dir.File("p.dbf"));
  {
    TDbfFile file(dir.File("p.dbf"));
    file.SetMode(pfExclusiveOpen);
    file.Open();
    file.OpenIndex("ID", "ID", ixPrimary, true);
  }
  // Physical order: a primary tag holds no deleted record to walk to.
  TDbf table;
  table.SetTableName(dir.File("p.dbf"));
  table.SetShowDeleted(true);
  table.Open();
  const auto setId = [&](int32_t recNo, int id) {
    table.GotoBookmark({static_cast<uint8_t>(recNo), 0, 0, 0});
    table.Edit();
    table.FieldByName("ID").SetAsInteger(id);
    table.Post();
  };
  table.GotoBookmark({3, 0, 0, 0});
  table.Delete();  // its key leaves the primary tag: record 1 may take it
  setId(1, 3);
  table.GotoBookmark({3, 0, 0, 0});
  EXPECT_THROW(table.RecallCurrentRecord(), platform::EDbfError);
  EXPECT_EQ(table.State(), db::dsBrowse);
  setId(1, 1);
  table.GotoBookmark({3, 0, 0, 0});
  table.RecallCurrentRecord();
  table.SetShowDeleted(false);
  table.SetIndexName("ID");
  ASSERT_TRUE(table.SeekIndexValue(3.0, false));
  EXPECT_EQ(table.PhysicalRecNo(), 3);
  std::vector<int> seen;
  for (table.First(); !table.Eof(); table.Next()) seen.push_back(table.PhysicalRecNo());
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}
