// Key upkeep under failing and interrupted writes: every write an append, an update or a
// delete makes is failed in turn (and, in a child process, cut short by ending the process
// there), and the table and every tag are checked against each other afterwards. Also the
// rules of primary and unique tags on update and delete, damaged pages that are read safely
// and never written through, and the order in which writers take several index files' locks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbf/index/dbf_idxcheck.h"
#include "dbf/index/dbf_idxfile.h"
#include "dbf/table/dbf_constants.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "support/dbf_builder.h"
#include "support/store_faults.h"
#include "support/test_util.h"

using namespace dbf;
using testing_util::CountingHook;
using testing_util::DbfBuilder;
using testing_util::gFailAt;
using testing_util::gKillAt;
using testing_util::gStores;
using testing_util::kKilled;
using testing_util::TempDir;

namespace {

// Counts (and fails or ends at) the stores of one operation; the hook goes with the scope.
class TStoreFaults {
 public:
  TStoreFaults(int failAt, int killAt) {
    gStores = 0;
    gFailAt = failAt;
    gKillAt = killAt;
    SetWriteFaultHook(&CountingHook);
  }
  ~TStoreFaults() { SetWriteFaultHook(nullptr); }
  TStoreFaults(const TStoreFaults&) = delete;
  TStoreFaults& operator=(const TStoreFaults&) = delete;
};

std::string Text(const char* format, int number) {
  char text[96];
  std::snprintf(text, sizeof text, format, number);
  return text;
}

enum class KeyRule { Primary, Unique };

// A table NAME C(10), AMOUNT N(10,2), CODE C(6) whose production index has a character, a
// numeric and an expression tag and a primary or unique tag over CODE; a lock field, which
// editing a record writes at once, goes last.
class IndexUpkeep : public testing::Test {
 protected:
  // `records` records; with 63 the name, amount and expression tags are one full leaf each,
  // so that the next key grows a root level; with more, leaves split below a root.
  void MakeTable(int records, KeyRule rule) {
    DbfBuilder builder(
        0x03,
        {{"NAME", 'C', 10}, {"AMOUNT", 'N', 10, 2}, {"CODE", 'C', 6}, {"_DBASELOCK", 'C', 16}});
    for (int i = 0; i < records; ++i)
      builder.Record({Text("n%03d", i * 37 % records), Text("%d.25", (i * 11) % 97),
                      Text("c%03d", i % 60 == 59 && rule == KeyRule::Unique ? 1 : i), ""});
    builder.Write(dir_.File("t.dbf"));
    std::remove(dir_.File("t.mdx").c_str());
    {
      TDbfFile table(dir_.File("t.dbf"));
      table.SetMode(pfExclusiveOpen);
      table.Open();
      table.OpenIndex("BYNAME", "NAME", 0, true);
      table.OpenIndex("BYAMOUNT", "AMOUNT", 0, true);
      table.OpenIndex("BYEXPR", "SUBSTR(NAME,2,3)+CODE", ixExpression, true);
      table.OpenIndex("BYCODE", "CODE", rule == KeyRule::Primary ? ixPrimary : ixUnique, true);
    }
    Save();
  }
  void Save() {
    savedTable_ = testing_util::ReadBytes(dir_.File("t.dbf"));
    savedIndex_ = testing_util::ReadBytes(dir_.File("t.mdx"));
  }
  void Restore() {
    testing_util::WriteBytes(dir_.File("t.dbf"), savedTable_);
    testing_util::WriteBytes(dir_.File("t.mdx"), savedIndex_);
  }
  std::unique_ptr<TDbfFile> Open(TPagedFileMode mode) {
    auto table = std::make_unique<TDbfFile>(dir_.File("t.dbf"));
    table->SetMode(mode);
    table->Open();
    return table;
  }
  // The table's bytes but the date of the last change, and the index file's, are as saved.
  bool AsSaved() {
    std::vector<uint8_t> table = testing_util::ReadBytes(dir_.File("t.dbf"));
    if (table.size() != savedTable_.size() || table.size() < 4) return false;
    std::copy(savedTable_.begin() + 1, savedTable_.begin() + 4, table.begin() + 1);
    return table == savedTable_ && testing_util::ReadBytes(dir_.File("t.mdx")) == savedIndex_;
  }

  // What is wrong between the table and its tags: each tag's structure, entries whose key is
  // not their record's, and the records a tag should hold but does not (all records; live ones
  // for a primary tag; the first record of each key for a unique tag).
  std::vector<std::string> Problems() {
    std::vector<std::string> problems;
    auto table = Open(pfExclusiveOpen);
    if (table->IndexFiles().size() != 1) return {"the production index is not open"};
    auto& index = dynamic_cast<TIndexFile&>(*table->IndexFiles()[0]);
    std::vector<std::vector<uint8_t>> records;
    for (int32_t recNo = 1; recNo <= table->GetRecordCount(); ++recNo) {
      records.emplace_back(static_cast<size_t>(table->GetRecordSize()));
      table->ReadRecord(recNo, records.back().data());
    }
    for (int32_t t = 0; t < index.TagCount(); ++t) {
      index.SelectTag(t);
      TIndexTag& tag = *index.Tag();
      const std::string name = index.IndexDisplayName();
      if (!tag.EnsureExpression()) {
        problems.push_back(name + ": its expression does not compile");
        continue;
      }
      const TTagCheck check = CheckCurrentTag(index);
      for (const std::string& problem : check.Problems) problems.push_back(name + ": " + problem);
      const auto keyLength = static_cast<size_t>(tag.KeyLength());
      std::vector<int32_t> walked;
      index.GotoBOF();
      while (index.Next()) {
        const int32_t recNo = index.CurrentRecNo();
        walked.push_back(recNo);
        if (recNo < 1 || recNo > int32_t(records.size())) {
          problems.push_back(name + Text(": an entry names record %d", recNo));
          continue;
        }
        std::vector<uint8_t> stored(index.CurrentKeyBytes(), index.CurrentKeyBytes() + keyLength);
        stored.resize(kKeyBufferSize, 0);
        if (!tag.SameKey(tag.ExtractKey(records[size_t(recNo - 1)].data()), stored.data()))
          problems.push_back(name + Text(": the entry of record %d holds a stale key", recNo));
      }
      std::vector<int32_t> expected;
      std::map<std::string, int32_t> firstOfKey;
      for (int32_t recNo = 1; recNo <= int32_t(records.size()); ++recNo) {
        const uint8_t* record = records[size_t(recNo - 1)].data();
        if (tag.UniqueMode() == 2 && record[0] == kRecordDeleted) continue;
        const uint8_t* key = tag.ExtractKey(record);
        const std::string keyBytes(key, key + keyLength);
        if (tag.UniqueMode() != 0 && firstOfKey.count(keyBytes)) continue;
        firstOfKey[keyBytes] = recNo;
        expected.push_back(recNo);
      }
      std::sort(walked.begin(), walked.end());
      if (walked != expected)
        problems.push_back(name + Text(": walks %d entries", int(walked.size())) +
                           Text(" where the table has %d", int(expected.size())));
    }
    return problems;
  }
  std::string ProblemText() {
    std::string text;
    for (const std::string& problem : Problems()) text += problem + "\n";
    return text;
  }

  TempDir dir_;
  testing_util::ScopedSettings settings_{[](platform::TPlatformSettings& settings) {
    settings.UserLCID = 0x0409;
    settings.AnsiCodePage = 1252;
  }};
  std::vector<uint8_t> savedTable_;
  std::vector<uint8_t> savedIndex_;
};

std::vector<uint8_t> NewRecord(TDbfFile& table, const char* name, const char* amount,
                               const char* code) {
  std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()), ' ');
  std::memcpy(record.data() + 1, name, std::strlen(name));
  std::memcpy(record.data() + 11, amount, std::strlen(amount));
  std::memcpy(record.data() + 21, code, std::strlen(code));
  return record;
}

void Append(TDbfFile& table) {
  std::vector<uint8_t> record = NewRecord(table, "n000a", "  -3.50", "b000");
  table.Insert(record.data());
}

// Record 5 gets another name, amount and code: every tag moves its entry.
void Update(TDbfFile& table) {
  std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
  table.LockRecord(5, record.data());
  std::memcpy(record.data() + 1, "n000b     ", 10);
  std::memcpy(record.data() + 11, "   -7.00  ", 10);
  std::memcpy(record.data() + 21, "a999  ", 6);
  table.UnlockRecord(5, record.data());
}

void Delete(TDbfFile& table) {
  std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
  table.LockRecord(1, record.data());
  record[0] = kRecordDeleted;
  table.RecordDeleted(1, record.data());
  table.UnlockRecord(1, record.data());
}

struct TOperation {
  const char* Name;
  void (*Run)(TDbfFile&);
};
const TOperation kOperations[] = {{"append", Append}, {"update", Update}, {"delete", Delete}};

}  // namespace

TEST_F(IndexUpkeep, AFailedStoreAtAnyPointLeavesTableAndTagsAsTheyWere) {
  struct Case {
    int records;
    KeyRule rule;
    TPagedFileMode mode;
  } const kCases[] = {{63, KeyRule::Primary, pfExclusiveOpen},
                      {63, KeyRule::Unique, pfReadWriteOpen},
                      {150, KeyRule::Primary, pfReadWriteOpen},
                      {150, KeyRule::Unique, pfExclusiveOpen}};
  for (const Case& c : kCases) {
    MakeTable(c.records, c.rule);
    ASSERT_EQ(ProblemText(), "");
    for (const TOperation& operation : kOperations) {
      int stores = 0;
      for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(testing::Message() << operation.Name << " of " << c.records << " records, "
                                        << (c.mode == pfExclusiveOpen ? "exclusive" : "shared")
                                        << ", store " << failAt << " fails");
        Restore();
        bool failed = false;
        {
          auto table = Open(c.mode);
          TStoreFaults faults(failAt, 0);
          try {
            operation.Run(*table);
          } catch (const platform::EDbfWriteError&) {
            failed = true;
          }
          stores = gStores;
        }
        if (failed) {
          EXPECT_TRUE(AsSaved());
        }
        const std::string problems = ProblemText();
        EXPECT_EQ(problems, "");
        if (!failed || !problems.empty() || failAt > 200) break;
      }
      std::printf("[ stores ] %s of %d records (%s): %d\n", operation.Name, c.records,
                  c.mode == pfExclusiveOpen ? "exclusive" : "shared", stores);
      EXPECT_GE(stores, 1);
    }
  }
}

// A process that dies at any store of a change leaves the table readable; where it leaves a
// tag that disagrees with the table, a rebuild mends it. The stores after which that happens
// are printed: they are the points where one record change needs two or more pages written.
TEST_F(IndexUpkeep, AKillAtAnyStoreLeavesWhatARebuildMends) {
  MakeTable(63, KeyRule::Primary);
  for (const TOperation& operation : kOperations) {
    std::string needRebuild;
    int killAt = 1;
    for (;; ++killAt) {
      SCOPED_TRACE(testing::Message() << operation.Name << ", killed at store " << killAt);
      Restore();
      const int code = testing_util::RunInChild([&] {
        auto table = Open(pfExclusiveOpen);
        TStoreFaults faults(0, killAt);
        operation.Run(*table);
        return 0;
      });
      if (code != kKilled) {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(ProblemText(), "");
        break;
      }
      if (Problems().empty()) continue;
      needRebuild += (needRebuild.empty() ? "" : ", ") + std::to_string(killAt);
      {
        auto table = Open(pfExclusiveOpen);
        dynamic_cast<TIndexFile&>(*table->IndexFiles()[0]).BuildIndex("");
      }
      EXPECT_EQ(ProblemText(), "");
    }
    std::printf("[ kills  ] %s: %d stores; a rebuild needed after store %s\n", operation.Name,
                killAt - 1, needRebuild.empty() ? "none" : needRebuild.c_str());
  }
}

// Also the lock field that locking the record wrote goes back.
TEST_F(IndexUpkeep, RefusedChangesWriteNothing) {
  MakeTable(63, KeyRule::Primary);
  struct Case {
    const char* name;
    std::function<void(TDbfFile&)> change;
  } const kCases[] = {
      {"append of a taken key",
       [](TDbfFile& table) {
         std::vector<uint8_t> record = NewRecord(table, "x", "1", "c007");
         table.Insert(record.data());
       }},
      {"update to a taken key",
       [](TDbfFile& table) {
         std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
         table.LockRecord(3, record.data());
         std::memcpy(record.data() + 21, "c004", 4);
         table.UnlockRecord(3, record.data());
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const TPagedFileMode mode : {pfExclusiveOpen, pfReadWriteOpen}) {
      Restore();
      {
        auto table = Open(mode);
        EXPECT_THROW(c.change(*table), platform::EDbfError);
      }
      EXPECT_TRUE(AsSaved());
    }
  }
}

TEST_F(IndexUpkeep, DeletedRecordsStayOutOfPrimaryTagsAndUniqueTagsKeepAHeldKey) {
  MakeTable(63, KeyRule::Primary);
  {
    auto table = Open(pfExclusiveOpen);
    Delete(*table);
    // Updating the deleted record leaves it out of the primary tag; its key is free again.
    std::vector<uint8_t> record(static_cast<size_t>(table->GetRecordSize()));
    table->LockRecord(1, record.data());
    std::memcpy(record.data() + 1, "deleted   ", 10);
    table->UnlockRecord(1, record.data());
    std::vector<uint8_t> again = NewRecord(*table, "again", "1", "c000");
    EXPECT_EQ(table->Insert(again.data()), 64);
  }
  EXPECT_EQ(ProblemText(), "");

  // Records 2, 60 and 120 share code c001; the unique tag names record 2 until it changes
  // its code, then record 60, as a rebuild would.
  MakeTable(63, KeyRule::Unique);
  {
    auto table = Open(pfExclusiveOpen);
    std::vector<uint8_t> record(static_cast<size_t>(table->GetRecordSize()));
    table->LockRecord(2, record.data());
    std::memcpy(record.data() + 21, "b777", 4);
    table->UnlockRecord(2, record.data());
  }
  EXPECT_EQ(ProblemText(), "");
  auto table = Open(pfExclusiveOpen);
  auto& index = dynamic_cast<TIndexFile&>(*table->IndexFiles()[0]);
  index.SelectTagByName("BYCODE");
  uint8_t key[kKeyBufferSize] = {};
  std::memcpy(key, "c001  ", 6);
  EXPECT_EQ(index.FindKeyValue(-2, index.Tag()->CollationKey(key)), 0);
  EXPECT_EQ(index.CurrentRecNo(), 60);
}

TEST_F(IndexUpkeep, DamagedChildPointersAreReadSafelyAndNeverWrittenThrough) {
  MakeTable(150, KeyRule::Primary);
  // The root of the first tag: an inner page whose first entry names a child.
  const int32_t headerPage = platform::GetLE32(savedIndex_.data() + mdxheader::kDirectory + 32 + 0);
  ASSERT_GT(headerPage, 3);
  const int32_t rootPage = platform::GetLE32(savedIndex_.data() + size_t(headerPage) * kBlockSize);
  const size_t firstChild = size_t(rootPage) * kBlockSize + 8;
  for (const uint32_t child : {0xFFFFFFFFu, 1u, 0x7FFFFFFFu, uint32_t(headerPage)}) {
    SCOPED_TRACE(child);
    std::vector<uint8_t> damaged = savedIndex_;
    platform::PutLE32(damaged.data() + firstChild, child);
    testing_util::WriteBytes(dir_.File("t.mdx"), damaged);
    testing_util::WriteBytes(dir_.File("t.dbf"), savedTable_);
    auto table = Open(pfExclusiveOpen);
    auto& index = dynamic_cast<TIndexFile&>(*table->IndexFiles()[0]);
    index.SelectTag(0);
    int32_t entries = 0;
    index.GotoBOF();
    while (index.Next()) {
      ASSERT_NE(index.CurrentKeyBytes(), nullptr);
      ++entries;
    }
    EXPECT_LT(entries, 150);
    EXPECT_FALSE(index.Damage().empty());
    std::vector<uint8_t> record = NewRecord(*table, "n000a", "1", "z1");
    EXPECT_THROW(table->Insert(record.data()), platform::EDbfError);
    table.reset();
    EXPECT_EQ(testing_util::ReadBytes(dir_.File("t.mdx")), damaged);
    EXPECT_EQ(testing_util::ReadBytes(dir_.File("t.dbf")), savedTable_);
  }
}

TEST_F(IndexUpkeep, WritersTakeTheLocksOfIndexFilesInOneOrderWhicheverOrderTheyOpenedThemIn) {
  DbfBuilder builder(0x03, {{"NAME", 'C', 10}, {"CODE", 'C', 6}});
  for (int i = 0; i < 20; ++i) builder.Record({Text("n%03d", i), Text("c%03d", i)});
  builder.Write(dir_.File("t.dbf"));
  const std::string first = dir_.File("a.ndx");
  const std::string second = dir_.File("b.ndx");
  {
    auto table = Open(pfExclusiveOpen);
    table->OpenIndex(first, "NAME", 0, true);
    table->OpenIndex(second, "CODE", 0, true);
  }
  const auto openWith = [&](const std::vector<std::string>& files) {
    auto table = Open(pfReadWriteOpen);
    for (const std::string& file : files) table->OpenIndex(file, "", 0, false);
    return table;
  };
  // Another writer holds the upkeep lock of the file that comes first in the lock order.
  auto holder = openWith({first});
  ASSERT_TRUE(holder->IndexFiles()[0]->LockPage(0, false));
  // A writer that opened the files the other way round waits for that lock before it takes
  // the other file's: were it holding that one meanwhile, a third writer holding the first
  // and waiting for the second would wait for it forever, and it for that writer.
  auto writer = openWith({second, first});
  std::thread append([&] {
    std::vector<uint8_t> record(static_cast<size_t>(writer->GetRecordSize()), ' ');
    std::memcpy(record.data() + 1, "n999", 4);
    std::memcpy(record.data() + 11, "c999", 4);
    writer->Insert(record.data());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto probe = openWith({second});
  const bool secondFree = probe->IndexFiles()[0]->LockPage(0, false);
  if (secondFree) probe->IndexFiles()[0]->UnlockPage(0);
  holder->IndexFiles()[0]->UnlockPage(0);
  append.join();
  EXPECT_TRUE(secondFree);
  EXPECT_EQ(writer->GetRecordCount(), 21);
}
