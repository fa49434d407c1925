/*
 * Tests a cursor over an index file's current tag. A fixture writes a small table, builds an MDX
 * with a NAME tag and an AMOUNT tag, and wraps the index in a TIndexCursor. Each test walks, seeks
 * or searches with the cursor and compares the record numbers it lands on with the known key
 * order. Search keys come from VariantToKey, so searches and ranges use the same padded or numeric
 * keys the tag stores. The cursor has no tag of its own, so selecting another tag on the index
 * changes what it walks.
 */
#include "dbf/index/dbf_idxcur.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "support/dbf_builder.h"
#include "support/test_util.h"

using namespace dbf;
using testing_util::DbfBuilder;
using testing_util::TempDir;

namespace {

// NAME C(10) and AMOUNT N(8,2) with an MDX of two tags, NAME and AMOUNT; byte-wise keys.
class IndexCursor : public testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::pair<std::string, std::string>> records;
    for (const auto& [name, amount] : kRecords) records.emplace_back(name, amount);
    Build(records);
  }
  // The table of these names and amounts (in insertion order) with its tags, afresh.
  void Build(const std::vector<std::pair<std::string, std::string>>& records) {
    // The cursor refers to the index and the index to the table, so they are released in this
    // order; no object is left pointing at one already gone.
    cursor_.reset();
    index_.reset();
    table_.reset();
    // The old MDX is removed so the auto-created index starts empty instead of reopening the tags
    // of the previous build.
    std::filesystem::remove(dir_.File("t.mdx"));
    DbfBuilder builder(0x03, {{"NAME", 'C', 10}, {"AMOUNT", 'N', 8, 2}});
    for (const auto& [name, amount] : records) builder.Record({name, amount});
    builder.Write(dir_.File("t.dbf"));
    table_ = std::make_unique<TDbfFile>(dir_.File("t.dbf"));
    table_->SetMode(pfExclusiveOpen);
    table_->Open();
    index_ = std::make_unique<TIndexFile>(table_.get(), dir_.File("t.mdx"));
    index_->SetMode(pfExclusiveOpen);
    index_->SetAutoCreate(true);
    index_->Open();
    index_->AddTag("NAME", "NAME", 0);
    index_->BuildIndex("NAME");
    index_->AddTag("AMOUNT", "AMOUNT", 0);
    index_->BuildIndex("AMOUNT");
    // NAME is selected so the cursor starts in name order, whatever tag the builds above left
    // current.
    index_->SelectTagByName("NAME");
    cursor_ = std::make_unique<TIndexCursor>(*index_);
  }
  std::vector<uint8_t> Key(const TSearchValue& value) { return cursor_->VariantToKey(value); }
  // The record numbers from the current position on.
  std::vector<int32_t> Rest() {
    std::vector<int32_t> recNos;
    while (cursor_->MoveNext()) recNos.push_back(cursor_->CurrentRecordNumber());
    return recNos;
  }
  std::vector<int32_t> All() {
    // Rewinding first makes the walk cover every key within the current bounds, not only those
    // after the current position.
    cursor_->MoveBeforeFirst();
    return Rest();
  }

  // In NAME order the records are ANNA 2, BERT 4, CARL 3, CARL 5, DORA 1, EMIL 6; the two equal
  // CARL keys keep record order. In AMOUNT order the negative amount comes first: 5, 2, 4, 3, 1,
  // 6.
  static constexpr std::pair<const char*, const char*> kRecords[] = {
      {"DORA", "4.00"}, {"ANNA", "1.00"},  {"CARL", "3.00"},
      {"BERT", "2.00"}, {"CARL", "-3.50"}, {"EMIL", "5.00"}};
  TempDir dir_;
  // Pins the US locale and code page 1252 so the key order does not depend on the machine. Members
  // are built in declaration order and destroyed in reverse, so these settings hold before the
  // files open and until after they are destroyed.
  testing_util::ScopedSettings settings_{[](platform::TPlatformSettings& settings) {
    settings.UserLCID = 0x0409;
    settings.AnsiCodePage = 1252;
  }};
  std::unique_ptr<TDbfFile> table_;
  std::unique_ptr<TIndexFile> index_;
  std::unique_ptr<TIndexCursor> cursor_;
};

}  // namespace

TEST_F(IndexCursor, WalksAndPositionsInKeyOrder) {
  EXPECT_EQ(All(), (std::vector<int32_t>{2, 4, 3, 5, 1, 6}));
  cursor_->MoveBeforeFirst();
  EXPECT_EQ(cursor_->CurrentRecordNumber(), -1);
  // Before the first key the position and bookmark are both 0. After the last key the position is
  // the largest int32 value. The record number is -1 in both cases.
  EXPECT_EQ(cursor_->CurrentPosition(), 0);
  EXPECT_EQ(cursor_->CurrentBookmark(), 0);
  cursor_->MoveAfterLast();
  EXPECT_EQ(cursor_->CurrentRecordNumber(), -1);
  EXPECT_EQ(cursor_->CurrentPosition(), 2147483647);
  EXPECT_TRUE(cursor_->MovePrevious());
  EXPECT_EQ(cursor_->CurrentRecordNumber(), 6);
  cursor_->SeekRecordNumber(3);
  // The bookmark equals the record number. Seeking record 3, the first CARL, gives bookmark 3, and
  // walking on yields the second CARL, DORA and EMIL.
  EXPECT_EQ(cursor_->CurrentBookmark(), 3);
  EXPECT_EQ(Rest(), (std::vector<int32_t>{5, 1, 6}));
  cursor_->SeekBookmark(4);
  EXPECT_EQ(cursor_->CurrentRecordNumber(), 4);
  EXPECT_EQ(cursor_->PositionCount(), 6);
  // Another tag of the file: the cursor follows the file's current tag.
  index_->SelectTagByName("AMOUNT");
  EXPECT_EQ(All(), (std::vector<int32_t>{5, 2, 4, 3, 1, 6}));
}

TEST_F(IndexCursor, KeysFromValues) {
  // A text is cut or padded with blanks to the key length; a number becomes its text.
  const std::vector<uint8_t> abc = Key(std::string("ABC"));
  EXPECT_EQ(std::string(abc.begin(), abc.begin() + 10), "ABC       ");
  const std::vector<uint8_t> longer = Key(std::string("ABCDEFGHIJKLM"));
  EXPECT_EQ(std::string(longer.begin(), longer.begin() + 10), "ABCDEFGHIJ");
  const std::vector<uint8_t> number = Key(2.5);
  EXPECT_EQ(std::string(number.begin(), number.begin() + 10), "2.5       ");
  // A numeric tag takes numbers, and texts that are numbers.
  index_->SelectTagByName("AMOUNT");
  // In a numeric tag the text "3" is converted as the number 3, so it gives the same key as 3.0. A
  // text that is not a number throws.
  EXPECT_EQ(Key(3.0), Key(std::string("3")));
  EXPECT_NE(Key(3.0), Key(-3.0));
  EXPECT_ANY_THROW(Key(std::string("drei")));
}

TEST_F(IndexCursor, SearchesByTypeAndReturnsWhereItWasWhenNothingIsFound) {
  struct Case {
    TSearchValue value;
    TSearchType type;
    int32_t found;  // record found; 0: none
  } const kCases[] = {
      {std::string("CARL"), TSearchType::Exact, 3},
      {std::string("CARL"), TSearchType::EqualOrGreater, 3},
      {std::string("CARL"), TSearchType::Greater, 1},  // past both CARLs
      {std::string("BOB"), TSearchType::Exact, 0},
      {std::string("BOB"), TSearchType::EqualOrGreater, 3},  // BERT < BOB < CARL
      {std::string("BOB"), TSearchType::Greater, 3},
      {std::string("EMIL"), TSearchType::Greater, 0},  // the last key
      {std::string("ZORA"), TSearchType::EqualOrGreater, 0},
      {std::string("A"), TSearchType::EqualOrGreater, 2},
  };
  for (const Case& c : kCases) {
    // Every case starts at BERT, so a failed search shows up clearly: the cursor must still be on
    // record 4.
    cursor_->SeekRecordNumber(4);  // BERT
    const std::vector<uint8_t> key = Key(c.value);
    const bool found = cursor_->SearchKey(key.data(), c.type);
    // TSearchValue holds a std::string here, so each case prints its text when it fails.
    EXPECT_EQ(found, c.found != 0) << std::get<std::string>(c.value);
    EXPECT_EQ(cursor_->CurrentRecordNumber(), found ? c.found : 4)
        << std::get<std::string>(c.value) << " " << static_cast<int>(c.type);
  }
  index_->SelectTagByName("AMOUNT");
  const std::vector<uint8_t> three = Key(3.0);
  EXPECT_TRUE(cursor_->SearchKey(three.data(), TSearchType::Exact));
  EXPECT_EQ(cursor_->CurrentRecordNumber(), 3);
  const std::vector<uint8_t> minus = Key(-3.5);
  EXPECT_TRUE(cursor_->SearchKey(minus.data(), TSearchType::Greater));
  // Greater than -3.50 skips that key and lands on 1.00, which is record 2.
  EXPECT_EQ(cursor_->CurrentRecordNumber(), 2);
}

TEST_F(IndexCursor, RangesKeepTheWalkBetweenTheirKeys) {
  struct Case {
    const char* low;
    const char* high;
    std::vector<int32_t> recNos;
  } const kCases[] = {
      {"B", "CARL", {4, 3, 5}}, {"BERT", "D", {4, 3, 5}}, {"A", "ZZZ", {2, 4, 3, 5, 1, 6}},
      {"CARL", "CARL", {3, 5}}, {"F", "Z", {}},  // low above every key
      {"A", "A", {}},                            // high below every key
      {"C", "B", {}},
  };
  for (const Case& c : kCases) {
    const std::vector<uint8_t> low = Key(std::string(c.low));
    const std::vector<uint8_t> high = Key(std::string(c.high));
    // Both bounds are inclusive, so "CARL".."CARL" keeps both CARLs. Keys are padded with blanks,
    // so "B" sorts before "BERT" and "B".."CARL" starts at BERT. A low bound above the high bound
    // leaves the walk empty.
    cursor_->SetRange(low.data(), high.data());
    EXPECT_EQ(All(), c.recNos) << c.low << ".." << c.high;
    // Clearing the bounds must bring back all six records before the next case sets its own range.
    cursor_->ClearBounds();
    EXPECT_EQ(All().size(), 6u);
  }
}

// Ranges and searches over a tree of several levels: bounds on different leaves.
TEST_F(IndexCursor, RangesAndSearchesAcrossManyPages) {
  std::vector<std::pair<std::string, std::string>> records;
  for (int i = 0; i < 3000; ++i) {
    char name[16];
    // 7919 shares no factor with 3000, so multiplying by it visits every residue once. The names
    // are therefore K00000 to K02999 in shuffled record order, enough to give the tree several
    // levels.
    std::snprintf(name, sizeof name, "K%05d", (i * 7919) % 3000);  // every key once, shuffled
    records.emplace_back(name, std::to_string(i));
  }
  Build(records);
  // Record n holds records[n-1], so this maps a walked record number back to its name.
  const auto keyOf = [&](int32_t recNo) { return records[size_t(recNo - 1)].first; };
  struct Case {
    const char* low;
    const char* high;
    int first;  // number of the first key in the range; the count of keys in it
    int count;
  } const kCases[] = {
      {"K00100", "K02000", 100, 1901},
      {"K00099A", "K00105", 100, 6},
      {"K", "K00000", 0, 1},
      {"K02999", "Z", 2999, 1},
      {"L", "Z", 0, 0},
  };
  // "K00099A" pads to "K00099A   ", which sorts above "K00099    " because 'A' outranks a blank.
  // That range therefore runs from K00100 to K00105, six keys.
  for (const Case& c : kCases) {
    const std::vector<uint8_t> low = Key(std::string(c.low));
    const std::vector<uint8_t> high = Key(std::string(c.high));
    cursor_->SetRange(low.data(), high.data());
    std::vector<std::string> keys;
    for (const int32_t recNo : All()) keys.push_back(keyOf(recNo));
    ASSERT_EQ(keys.size(), size_t(c.count)) << c.low;
    for (int i = 0; i < c.count; ++i) {
      char expected[16];
      std::snprintf(expected, sizeof expected, "K%05d", c.first + i);
      ASSERT_EQ(keys[size_t(i)], expected) << c.low;
    }
    cursor_->ClearBounds();
  }
  EXPECT_EQ(All().size(), 3000u);
  const std::vector<uint8_t> key = Key(std::string("K01234"));
  ASSERT_TRUE(cursor_->SearchKey(key.data(), TSearchType::Greater));
  EXPECT_EQ(keyOf(cursor_->CurrentRecordNumber()), "K01235");
}
