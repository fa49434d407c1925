#include "dbf/index/dbf_idxfile.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dbf/base/dbf_lang.h"
#include "dbf/index/dbf_idxcheck.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/settings.h"
#include "support/dbf_builder.h"
#include "support/test_util.h"

using namespace dbf;
using testing_util::DbfBuilder;
using testing_util::TempDir;

namespace {

// A letter and a number ("k42"); built without std::string's operator+, for which GCC 12 at
// -O3 reports a false overlap.
std::string Numbered(char letter, int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%d", letter, number);
  return text;
}

std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// A dBASE IV table of NAME C(10), AMOUNT N(10,2), BORN D, opened exclusively, with an index
// file beside it.
class IndexFile : public testing::Test {
 protected:
  // Writes the table with one record per name (amount = position, a date per record).
  void MakeTable(const std::vector<std::string>& names, uint8_t languageId = 0) {
    DbfBuilder builder(0x03, {{"NAME", 'C', 10}, {"AMOUNT", 'N', 10, 2}, {"BORN", 'D', 8}},
                       languageId);
    for (size_t i = 0; i < names.size(); ++i)
      builder.Record(
          {names[i], std::to_string(static_cast<int>(i) - 3) + ".50",
           "2024" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "15"});
    builder.Write(dir_.File("t.dbf"));
    OpenTable(pfExclusiveOpen);
  }
  void OpenTable(TPagedFileMode mode) {
    index_.reset();
    table_ = std::make_unique<TDbfFile>(dir_.File("t.dbf"));
    table_->SetMode(mode);
    table_->SetUseFloatFields(false);
    table_->Open();
  }
  TIndexFile& OpenIndex(const std::string& name, TPagedFileMode mode = pfExclusiveOpen,
                        bool create = true) {
    index_.reset();
    index_ = std::make_unique<TIndexFile>(table_.get(), dir_.File(name));
    index_->SetMode(mode);
    index_->SetAutoCreate(create);
    index_->Open();
    return *index_;
  }
  std::vector<uint8_t> Record(int32_t recNo) {
    std::vector<uint8_t> record(static_cast<size_t>(table_->GetRecordSize()));
    table_->ReadRecord(recNo, record.data());
    return record;
  }

  // Closes both files and writes language driver bytes into the table and its .mdx, as
  // another program may have left them.
  void NameDrivers(uint8_t tableId, uint8_t indexId) {
    index_.reset();
    table_.reset();
    std::vector<uint8_t> table = testing_util::ReadBytes(dir_.File("t.dbf"));
    std::vector<uint8_t> mdx = testing_util::ReadBytes(dir_.File("t.mdx"));
    table[29] = tableId;
    mdx[mdxheader::kLanguageId] = indexId;
    testing_util::WriteBytes(dir_.File("t.dbf"), table);
    testing_util::WriteBytes(dir_.File("t.mdx"), mdx);
  }

  // The record numbers of the current tag, walked forwards, and checked backwards too.
  std::vector<int32_t> Walk(TIndexFile& index) {
    std::vector<int32_t> forward;
    index.GotoBOF();
    while (index.Next()) forward.push_back(index.CurrentRecNo());
    std::vector<int32_t> backward;
    index.GotoEOF();
    while (index.Prev()) backward.push_back(index.CurrentRecNo());
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, backward);
    const TTagCheck check = CheckCurrentTag(index);
    EXPECT_TRUE(check.Problems.empty()) << check.Problems.front();
    EXPECT_EQ(check.RecNos, forward);
    return forward;
  }

  TempDir dir_;
  testing_util::ScopedSettings settings_{[](platform::TPlatformSettings& settings) {
    settings.UserLCID = 0x0409;
    settings.AnsiCodePage = 1252;
  }};
  std::unique_ptr<TDbfFile> table_;
  std::unique_ptr<TIndexFile> index_;
};

}  // namespace

TEST_F(IndexFile, NewMdxHeaderAndFirstTagAreLaidOutAsDBaseIVDoes) {
  MakeTable({"B", "A"}, 0x57);
  {
    TIndexFile& index = OpenIndex("t.mdx");
    EXPECT_EQ(testing_util::ReadBytes(dir_.File("t.mdx")).size(), 2048u);
    index.AddTag("NAME", "byname_and_more", 0);
    for (const int32_t recNo : {1, 2}) index.InsertKeys(recNo, Record(recNo).data());
  }
  index_.reset();
  const std::vector<uint8_t> bytes = testing_util::ReadBytes(dir_.File("t.mdx"));
  ASSERT_GE(bytes.size(), 4096u);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[4])), "t");
  EXPECT_EQ(platform::GetLE16(&bytes[20]), 2);
  EXPECT_EQ(platform::GetLE16(&bytes[22]), 1024);
  EXPECT_EQ(bytes[24], 1);
  EXPECT_EQ(bytes[25], 48);
  EXPECT_EQ(bytes[26], 32);
  EXPECT_EQ(platform::GetLE16(&bytes[28]), 1);
  EXPECT_EQ(bytes[31], 0x57);
  EXPECT_EQ(platform::GetLE32(&bytes[32]), 8u);  // header page at 4, root at 6
  EXPECT_EQ(bytes[529], 1);
  // Directory entry 0 at 544: header page, the name cut to 10 characters, format, type.
  EXPECT_EQ(platform::GetLE32(&bytes[544]), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[548])), "BYNAME_AND");
  EXPECT_EQ(bytes[544 + 15], 0x10);
  EXPECT_EQ(bytes[544 + 19], 2);
  EXPECT_EQ(bytes[544 + 20], 'C');
  // The tag header at block 4.
  const uint8_t* tag = &bytes[4 * 512];
  EXPECT_EQ(platform::GetLE32(tag), 6u);
  EXPECT_EQ(tag[8], 0x10);
  EXPECT_EQ(tag[9], 'C');
  EXPECT_EQ(platform::GetLE16(tag + 12), 10);
  EXPECT_EQ(platform::GetLE16(tag + 14), 63);
  EXPECT_EQ(platform::GetLE16(tag + 18), 16);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tag + 24)), "NAME");
  EXPECT_EQ(tag[246], 1);
  // The root leaf at block 6: two entries, record 2 (A) first.
  const uint8_t* root = &bytes[6 * 512];
  EXPECT_EQ(platform::GetLE32(root), 2u);
  EXPECT_EQ(platform::GetLE32(root + 8), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(root + 12), 10), Padded("A", 10));
  EXPECT_EQ(platform::GetLE32(root + 24), 1u);
}

TEST_F(IndexFile, FindKeyBySearchKeyAndRecordNumber) {
  // A B B C for records 4 1 7 2.
  MakeTable({"B", "C", "x", "A", "y", "z", "B"});
  TIndexFile& index = OpenIndex("t.mdx");
  index.AddTag("LEFT(NAME, 1)", "FIRST", 0);
  index.BuildIndex("FIRST");
  for (const int32_t recNo : {3, 5, 6}) index.DeleteKeys(recNo, Record(recNo).data());
  EXPECT_EQ(Walk(index), (std::vector<int32_t>{4, 1, 7, 2}));

  const uint8_t b[] = {'B', 0};
  EXPECT_EQ(index.FindKeyValue(7, b), 0);
  EXPECT_EQ(index.CurrentRecNo(), 7);
  EXPECT_EQ(index.SequentialRecNo(), 3);
  EXPECT_LT(index.FindKeyValue(9, b), 0);
  EXPECT_EQ(index.CurrentRecNo(), 2);  // on C
  EXPECT_EQ(index.FindKeyValue(-2, b), 0);
  EXPECT_EQ(index.CurrentRecNo(), 1);
  const uint8_t z[] = {'Z', 0};
  EXPECT_GT(index.FindKeyValue(-2, z), 0);
  EXPECT_EQ(index.CurrentRecNo(), -1);
  index.GotoBOF();
  EXPECT_EQ(index.SequentialRecNo(), 0);
  index.GotoEOF();
  EXPECT_EQ(index.SequentialRecNo(), INT32_MAX);
  index.GotoRecord(2);
  EXPECT_EQ(index.CurrentRecNo(), 2);
  EXPECT_TRUE(index.GotoBookmark(0));
  EXPECT_EQ(index.CurrentRecNo(), -1);
  EXPECT_FALSE(index.Prev());
}

// A search for the first equal key goes down a tag through a byte-wise stand-in of the
// collation and keeps where it lands only where the collation agrees. In locales whose letters
// are made of two characters (Hungarian "cs", Danish "aa") the stand-in orders some keys
// otherwise: every search must still land where a walk in the tag's order finds the first key
// not below the one sought.
TEST_F(IndexFile, SearchesLandOnTheFirstKeyNotBelowTheOneSoughtInTheCollationsOrder) {
  static const char* const kPieces[] = {"cs", "c",  "s",   "z", "zs", "a", "aa", "A",
                                        "d",  "dz", "dzs", "y", "ly", "l", " ",  "\xE4"};
  std::mt19937 random(5);
  std::vector<std::string> names;
  for (int i = 0; i < 700; ++i) {
    std::string name;
    while (name.size() < 2 + random() % 8) name += kPieces[random() % std::size(kPieces)];
    names.push_back(name.substr(0, 10));
  }
  std::vector<std::string> probes = names;
  for (size_t i = 0; i < names.size(); i += 3) {
    probes.push_back(names[i].substr(0, names[i].size() / 2));
    probes.push_back(names[i].substr(0, 9) + "c");
  }
  probes.push_back("");
  probes.push_back("zzzzzzzzzz");
  for (const uint8_t languageId : {uint8_t(0x22), uint8_t(0x08), uint8_t(0x57)}) {
    SCOPED_TRACE(int(languageId));
    std::filesystem::remove(dir_.File("t.mdx"));
    MakeTable(names, languageId);
    TIndexFile& index = OpenIndex("t.mdx");
    index.AddTag("NAME", "NAME", 0);
    index.BuildIndex("NAME");
    ASSERT_NE(index.Locale(), kByteWiseLocale);
    TIndexTag& tag = *index.Tag();
    std::vector<std::pair<int32_t, std::string>> entries;
    index.GotoBOF();
    while (index.Next())
      entries.emplace_back(index.CurrentRecNo(),
                           std::string(reinterpret_cast<const char*>(index.CurrentKeyBytes()), 10));
    ASSERT_EQ(entries.size(), names.size());
    for (const std::string& probe : probes) {
      SCOPED_TRACE(probe);
      uint8_t key[kKeyBufferSize] = {};
      const std::string padded = Padded(probe, 10);
      tag.TranslateKey(reinterpret_cast<const uint8_t*>(padded.data()), key);
      size_t first = 0;
      while (first < entries.size() &&
             tag.CompareSearchKey(
                 key, reinterpret_cast<const uint8_t*>(entries[first].second.data())) > 0)
        ++first;
      const int32_t found = index.FindKeyValue(-2, key);
      if (first == entries.size()) {
        EXPECT_GT(found, 0);
        continue;
      }
      const int32_t expected =
          tag.CompareSearchKey(key, reinterpret_cast<const uint8_t*>(entries[first].second.data()));
      EXPECT_EQ(found == 0, expected == 0);
      EXPECT_LE(found, 0);
      EXPECT_EQ(index.CurrentRecNo(), entries[first].first);
    }
  }
}

TEST_F(IndexFile, AReaderKeepsPagesOnlyAsLongAsItTakesThemAsCurrent) {
  // A reader in shared access searches from pages it holds; a key another writer adds since is
  // found once the time a reader takes what others change as current is over.
  DbfBuilder builder(0x03, {{"NAME", 'C', 10}});
  for (int i = 0; i < 400; ++i) builder.Record({Numbered('k', i * 7 % 400)});
  builder.Write(dir_.File("t.dbf"));
  OpenTable(pfExclusiveOpen);
  table_->OpenIndex("BYNAME", "NAME", 0, true);
  table_.reset();

  TDbfFile reader(dir_.File("t.dbf"));
  reader.SetMode(pfReadOnly);
  reader.Open();
  ASSERT_EQ(reader.IndexFiles().size(), 1u);
  auto& index = dynamic_cast<TIndexFile&>(*reader.IndexFiles()[0]);
  index.SelectTag(0);
  const std::string key = Padded("k2000", 10);
  const auto* keyBytes = reinterpret_cast<const uint8_t*>(key.c_str());
  const std::string known = Padded("k123", 10);
  EXPECT_EQ(index.FindKeyValue(-2, reinterpret_cast<const uint8_t*>(known.c_str())), 0);
  EXPECT_NE(index.FindKeyValue(-2, keyBytes), 0);

  {
    TDbfFile writer(dir_.File("t.dbf"));
    writer.SetMode(pfReadWriteOpen);
    writer.Open();
    std::vector<uint8_t> record(static_cast<size_t>(writer.GetRecordSize()), ' ');
    std::memcpy(record.data() + 1, key.data(), key.size());
    EXPECT_EQ(writer.Insert(record.data()), 401);
    writer.Close();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(index.FindKeyValue(-2, keyBytes), 0);
  EXPECT_EQ(index.CurrentRecNo(), 401);
  EXPECT_EQ(index.FindKeyValue(-2, reinterpret_cast<const uint8_t*>(known.c_str())), 0);
}

TEST_F(IndexFile, TreesGrowBySplitsAndShrinkByDeletionBothKinds) {
  std::vector<std::string> names;
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) names.push_back(std::to_string(random() % 100000));
  MakeTable(names);
  for (const char* file : {"t.mdx", "t.ndx"}) {
    for (const char* expression : {"NAME", "AMOUNT"}) {
      SCOPED_TRACE(std::string(file) + " " + expression);
      std::filesystem::remove(dir_.File(file));
      TIndexFile& index = OpenIndex(file);
      index.AddTag(expression, "T", 0);
      // Real inserts, one record after another, in record order.
      for (int32_t recNo = 1; recNo <= 3000; ++recNo) index.InsertKeys(recNo, Record(recNo).data());
      std::vector<int32_t> expected(3000);
      for (int32_t i = 0; i < 3000; ++i) expected[i] = i + 1;
      if (std::string(expression) == "NAME")
        std::stable_sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
          return Padded(names[a - 1], 10) < Padded(names[b - 1], 10);
        });
      EXPECT_EQ(Walk(index), expected);
      EXPECT_GE(CheckCurrentTag(index).Depth, 2);
      const int64_t sizeBefore = testing_util::ReadBytes(dir_.File(file)).size();
      // Every other record leaves; whole leaves empty and are unlinked.
      for (int32_t recNo = 1; recNo <= 3000; ++recNo)
        if (recNo % 2 == 0 || recNo < 1500) index.DeleteKeys(recNo, Record(recNo).data());
      std::erase_if(expected, [](int32_t r) { return r % 2 == 0 || r < 1500; });
      EXPECT_EQ(Walk(index), expected);
      index.Flush();
      EXPECT_GE(static_cast<int64_t>(testing_util::ReadBytes(dir_.File(file)).size()), sizeBefore);
      // Reopened, the file walks the same.
      TIndexFile& again = OpenIndex(file, pfExclusiveOpen, false);
      if (again.IsMdx()) again.SelectTag(0);
      EXPECT_EQ(Walk(again), expected);
    }
  }
}

TEST_F(IndexFile, PackedDecimalKeysAndTheirOrder) {
  MakeTable({"A"});
  TIndexFile& index = OpenIndex("t.mdx");
  // An expression has no width: the length byte names the digits the number has.
  index.AddTag("AMOUNT+0", "AMT", 0);
  struct Case {
    double value;
    std::vector<uint8_t> bytes;
  } const kCases[] = {
      {0, {0x34, 0x01}},
      {123.45, {0x37, 0x29, 0x12, 0x34, 0x50}},
      {100, {0x37, 0x09, 0x10}},
      {-7, {0x35, 0x89, 0x70}},
      {0.001, {0x32, 0x09, 0x10}},
      // 15 significant digits of a float are kept
      {1234567890123460.0, {0x44, 0x79, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x60}},
  };
  for (const auto& c : kCases) {
    const uint8_t* key =
        index.Tag()->ConvertNumericKey(reinterpret_cast<const uint8_t*>(&c.value), rkFloat);
    std::vector<uint8_t> expected = c.bytes;
    expected.resize(12, 0);
    EXPECT_EQ(std::vector<uint8_t>(key, key + 12), expected) << c.value;
    EXPECT_DOUBLE_EQ(BcdKeyToDouble(key), c.value);
  }
  const int32_t hundred = 100;
  const uint8_t* integer =
      index.Tag()->ConvertNumericKey(reinterpret_cast<const uint8_t*>(&hundred), rkInteger);
  EXPECT_EQ(integer[1], 0x19);  // three digits stored
  // Sorted: each value before the next.
  const double kOrder[] = {-1e10, -10, -9, -0.5, 0, 0.001, 5, 9.99, 10, 1e15};
  for (size_t i = 0; i + 1 < std::size(kOrder); ++i) {
    uint8_t a[12];
    std::memcpy(
        a, index.Tag()->ConvertNumericKey(reinterpret_cast<const uint8_t*>(&kOrder[i]), rkFloat),
        12);
    const uint8_t* b =
        index.Tag()->ConvertNumericKey(reinterpret_cast<const uint8_t*>(&kOrder[i + 1]), rkFloat);
    EXPECT_LT(index.Tag()->CompareKeys(a, b), 0) << kOrder[i] << " < " << kOrder[i + 1];
  }
  // Digits beyond the sixteenth do not count.
  const int64_t big1 = 12345678901234567, big2 = 12345678901234568;
  uint8_t a[12];
  std::memcpy(
      a, index.Tag()->ConvertNumericKey(reinterpret_cast<const uint8_t*>(&big1), rkLargeInt), 12);
  EXPECT_EQ(index.Tag()->CompareKeys(a, index.Tag()->ConvertNumericKey(
                                            reinterpret_cast<const uint8_t*>(&big2), rkLargeInt)),
            0);
  const int32_t intHundred = 100;
  std::memcpy(
      a, index.Tag()->ConvertNumericKey(reinterpret_cast<const uint8_t*>(&intHundred), rkInteger),
      12);
  const double floatHundred = 100;
  EXPECT_EQ(
      index.Tag()->CompareKeys(a, index.Tag()->ConvertNumericKey(
                                      reinterpret_cast<const uint8_t*>(&floatHundred), rkFloat)),
      0);

  // A tag on one field names the field's width, as dBASE does (N(10): 10 × 8 + 1); keys that
  // differ in nothing but that byte are the same key, zero included.
  index.AddTag("AMOUNT", "WIDE", 0);
  for (const double value : {0.0, 123.45, -7.0}) {
    std::memcpy(
        a, index.Tag()->ConvertNumericKey(reinterpret_cast<const uint8_t*>(&value), rkFloat), 12);
    EXPECT_EQ(a[1] & 0x7F, 0x51) << value;
    uint8_t digitsOnly[12];
    std::memcpy(digitsOnly, a, 12);
    digitsOnly[1] = static_cast<uint8_t>((a[1] & 0x80) | 0x19);
    EXPECT_EQ(index.Tag()->CompareKeys(a, digitsOnly), 0) << value;
    EXPECT_TRUE(index.Tag()->SameKey(a, digitsOnly)) << value;
    EXPECT_DOUBLE_EQ(BcdKeyToDouble(a), value);
  }
  // Zero with a width still sorts between the small numbers on either side of it.
  const double zero = 0, small = 0.05, minus = -0.05;
  std::memcpy(a, index.Tag()->ConvertNumericKey(reinterpret_cast<const uint8_t*>(&zero), rkFloat),
              12);
  EXPECT_LT(index.Tag()->CompareKeys(a, index.Tag()->ConvertNumericKey(
                                            reinterpret_cast<const uint8_t*>(&small), rkFloat)),
            0);
  EXPECT_GT(index.Tag()->CompareKeys(a, index.Tag()->ConvertNumericKey(
                                            reinterpret_cast<const uint8_t*>(&minus), rkFloat)),
            0);
}

TEST_F(IndexFile, NdxNumericAndDateKeysAreDoublesAndDescendingTagsTurnTheOrder) {
  MakeTable({"C", "A", "B", "D"});
  {
    TIndexFile& index = OpenIndex("t.ndx");
    index.AddTag("AMOUNT", "", 0);
    index.BuildIndex("");
    EXPECT_EQ(index.Tag()->KeyLength(), 8);
    EXPECT_EQ(Walk(index), (std::vector<int32_t>{1, 2, 3, 4}));
    index.GotoBOF();
    index.Next();
    double first;
    std::memcpy(&first, index.CurrentKeyBytes(), 8);
    EXPECT_EQ(first, -3.5);
  }
  std::filesystem::remove(dir_.File("t.mdx"));
  TIndexFile& index = OpenIndex("t.mdx");
  index.AddTag("NAME", "DOWN", ixDescending);
  index.BuildIndex("DOWN");
  EXPECT_EQ(Walk(index), (std::vector<int32_t>{4, 1, 3, 2}));
  const std::string a = Padded("A", 10);
  EXPECT_EQ(index.FindKeyValue(-2, reinterpret_cast<const uint8_t*>(a.c_str())), 0);
  EXPECT_EQ(index.CurrentRecNo(), 2);
}

TEST_F(IndexFile, LocaleCollationAgainstByteOrder) {
  // German driver (code page 850) against no driver: ä and lower case sort with their letters
  // under the locale, after Z under byte order.
  const std::vector<std::string> names = {"Zebra", "\x84rger", "apfel", "Bauer", "\x94l", "Ofen"};
  struct Case {
    uint8_t languageId;
    std::vector<int32_t> order;
  } const kCases[] = {
      {0x00, {4, 6, 1, 3, 2, 5}},  // B O Z a ä ö
      {0x10, {3, 2, 4, 6, 5, 1}},  // apfel ärger Bauer Ofen öl Zebra
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.languageId);
    std::filesystem::remove(dir_.File("t.mdx"));
    MakeTable(names, c.languageId);
    TIndexFile& index = OpenIndex("t.mdx");
    index.AddTag("NAME", "NAME", 0);
    index.BuildIndex("NAME");
    EXPECT_EQ(Walk(index), c.order);
    // Reopened, the locale is chosen from the header and the table.
    TIndexFile& again = OpenIndex("t.mdx", pfExclusiveOpen, false);
    EXPECT_EQ(again.Locale(), c.languageId == 0 ? kByteWiseLocale : 0x0407u);
    EXPECT_EQ(Walk(again), c.order);
  }
}

// dBASE 5 keeps the character keys of files whose driver (0x1B) names the US locale in plain
// byte order ("DeBello" before "Dean"); files written by that locale's rules keep them in its
// order. Each tag is walked, searched and kept in the order its own keys show.
TEST_F(IndexFile, TagsAreWalkedSearchedAndKeptInTheOrderTheirKeysWereStoredIn) {
  static const char* const kPrefixes[] = {"De", "DE", "de", "D'", "Da"};
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i)
    names.push_back(kPrefixes[i % 5] + Numbered(i % 2 ? 'b' : 'B', i * 37 % 400));
  auto byteOrder = [&](std::vector<int32_t> recNos) {
    std::stable_sort(recNos.begin(), recNos.end(), [&](int32_t a, int32_t b) {
      return Padded(names[a - 1], 10) < Padded(names[b - 1], 10);
    });
    return recNos;
  };
  std::vector<int32_t> indexed;
  for (int32_t recNo = 1; recNo <= 380; ++recNo) indexed.push_back(recNo);
  auto findEach = [&](TIndexFile& index) {
    for (const int32_t recNo : indexed) {
      const std::string key = Padded(names[recNo - 1], 10);
      ASSERT_EQ(index.FindKeyValue(recNo, reinterpret_cast<const uint8_t*>(key.c_str())), 0) << key;
      EXPECT_EQ(index.CurrentRecNo(), recNo);
    }
  };

  for (const bool writtenInByteOrder : {true, false}) {
    SCOPED_TRACE(writtenInByteOrder ? "byte order" : "locale order");
    std::filesystem::remove(dir_.File("t.mdx"));
    MakeTable(names, writtenInByteOrder ? 0x00 : 0x1B);
    {
      TIndexFile& index = OpenIndex("t.mdx");
      index.AddTag("NAME", "NAME", 0);
      for (const int32_t recNo : indexed) index.InsertKeys(recNo, Record(recNo).data());
    }
    // Both files name driver 0x1B, as the other program's did.
    NameDrivers(0x1B, 0x1B);

    // Shared, read-only.
    OpenTable(pfReadOnly);
    TIndexFile& shared = OpenIndex("t.mdx", pfReadOnly, false);
    shared.SelectTag(0);
    EXPECT_EQ(shared.Locale(), 0x0409u);
    EXPECT_EQ(shared.Tag()->ByteOrdered(), writtenInByteOrder);
    const std::vector<int32_t> walked = Walk(shared);
    EXPECT_EQ(walked.size(), indexed.size());
    EXPECT_EQ(walked == byteOrder(indexed), writtenInByteOrder);
    findEach(shared);

    // Appends, a changed key and a deletion land in the same order.
    OpenTable(pfExclusiveOpen);
    TIndexFile& index = OpenIndex("t.mdx", pfExclusiveOpen, false);
    index.SelectTag(0);
    for (int32_t recNo = 381; recNo <= 400; ++recNo) {
      index.InsertKeys(recNo, Record(recNo).data());
      indexed.push_back(recNo);
    }
    std::vector<uint8_t> changed = Record(5);
    std::memcpy(changed.data() + 1, "DeAaaa    ", 10);
    index.UpdateKeys(5, Record(5).data(), changed.data());
    names[4] = "DeAaaa";
    index.DeleteKeys(7, Record(7).data());
    std::erase(indexed, 7);
    index.Flush();
    TIndexFile& again = OpenIndex("t.mdx", pfReadOnly, false);
    again.SelectTag(0);
    EXPECT_EQ(again.Tag()->ByteOrdered(), writtenInByteOrder);
    const std::vector<int32_t> after = Walk(again);
    EXPECT_EQ(after.size(), indexed.size());
    if (writtenInByteOrder) {
      EXPECT_EQ(after, byteOrder(indexed));
    }
    findEach(again);
    names[4] = kPrefixes[4] + Numbered('B', 4 * 37 % 400);
    indexed.resize(380);
    std::iota(indexed.begin(), indexed.end(), 1);
  }
}

// An index is never refused for its language driver: one that differs from the table's is read
// and kept by its own; one naming a collation this system lacks is read in its stored order,
// and changes to it are refused. Either way a warning says so.
TEST_F(IndexFile, AnIndexWhoseDriverDiffersFromTheTablesOpensWithAWarning) {
  // Every driver's locale is one ICU collates by: a handler's answer stands for one it lacks.
  struct Case {
    uint8_t answer;
    bool maintained;
    const char* warning;
  } const kCases[] = {
      {lsIndexOrder, true,
       "its language driver 0x1B differs from the table's 0x03; its tags are read and kept"},
      {lsNoEdit, false, "are refused"},
  };
  const std::vector<std::string> names = {"b", "B", "a", "A", "c"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.warning);
    std::filesystem::remove(dir_.File("t.mdx"));
    MakeTable(names);
    {
      TIndexFile& index = OpenIndex("t.mdx");
      index.AddTag("NAME", "NAME", 0);
      index.BuildIndex("NAME");
    }
    NameDrivers(0x03, 0x1B);
    OpenTable(pfExclusiveOpen);
    std::vector<std::string> warnings;
    index_ = std::make_unique<TIndexFile>(table_.get(), dir_.File("t.mdx"));
    index_->SetMode(pfExclusiveOpen);
    index_->SetAutoCreate(false);
    index_->FOnWarning = [&](const std::string& text) { warnings.push_back(text); };
    uint8_t offered = 0;
    index_->FOnLocaleError = [&](uint8_t& problem, uint8_t& solution) {
      EXPECT_EQ(problem, leTableIndexMismatch);
      offered = solution;
      solution = c.answer;
    };
    index_->Open();
    EXPECT_EQ(offered, lsIndexOrder);
    ASSERT_FALSE(index_->TagsSkipped());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    index_->SelectTag(0);
    EXPECT_EQ(Walk(*index_), (std::vector<int32_t>{4, 2, 3, 1, 5}));  // A B a b c
    const std::string key = Padded("a", 10);
    EXPECT_EQ(index_->FindKeyValue(-2, reinterpret_cast<const uint8_t*>(key.c_str())), 0);
    EXPECT_EQ(index_->CurrentRecNo(), 3);
    if (c.maintained) {
      index_->DeleteKeys(3, Record(3).data());
      EXPECT_EQ(Walk(*index_), (std::vector<int32_t>{4, 2, 1, 5}));
    } else {
      EXPECT_THROW(index_->DeleteKeys(3, Record(3).data()), platform::EDbfError);
      EXPECT_TRUE(index_->CheckKeyViolation(Record(3).data()));
      EXPECT_EQ(Walk(*index_), (std::vector<int32_t>{4, 2, 3, 1, 5}));
    }
  }

  // An NDX whose header calls its text keys numbers: the expression's result decides.
  std::filesystem::remove(dir_.File("t.ndx"));
  MakeTable(names);
  {
    TIndexFile& index = OpenIndex("t.ndx");
    index.AddTag("NAME", "", 0);
    index.BuildIndex("");
  }
  index_.reset();
  std::vector<uint8_t> ndx = testing_util::ReadBytes(dir_.File("t.ndx"));
  ndx[tagheader::kKeyType] = 0;
  ndx[tagheader::kNumericFlag] = 1;
  testing_util::WriteBytes(dir_.File("t.ndx"), ndx);
  std::vector<std::string> warnings;
  index_ = std::make_unique<TIndexFile>(table_.get(), dir_.File("t.ndx"));
  index_->SetAutoCreate(false);
  index_->FOnWarning = [&](const std::string& text) { warnings.push_back(text); };
  index_->Open();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("gives text"), std::string::npos) << warnings[0];
  EXPECT_EQ(index_->Tag()->KeyType(), 'C');
  EXPECT_EQ(Walk(*index_), (std::vector<int32_t>{4, 2, 3, 1, 5}));
}

TEST_F(IndexFile, UniqueTagsKeepTheFirstRecordAndPrimaryTagsRefuseDuplicates) {
  MakeTable({"A", "B", "A", "C"});
  TIndexFile& index = OpenIndex("t.mdx");
  index.AddTag("NAME", "UNI", ixUnique);
  index.AddTag("NAME", "PRI", ixPrimary);
  index.SelectTagByName("UNI");
  index.BuildIndex("UNI");
  EXPECT_EQ(Walk(index), (std::vector<int32_t>{1, 2, 4}));
  index.SelectTagByName("PRI");
  try {
    index.BuildIndex("PRI");
    FAIL() << "no key violation";
  } catch (const platform::EDbfError& error) {
    EXPECT_STREQ(
        error.what(),
        "Key violation. (Key already present in file).\r\nIndex: PRI\r\nRecord=1 Key='A'.");
  }
  // Deleting record 3 removes nothing from UNI: the entry of A is record 1's.
  index.SelectTagByName("UNI");
  index.DeleteKeys(3, Record(3).data());
  EXPECT_EQ(Walk(index), (std::vector<int32_t>{1, 2, 4}));
  // The primary tag holds A and B, as far as the build came. A deleted record leaves the
  // primary tag only; then its key can be taken.
  index.SelectTagByName("PRI");
  EXPECT_EQ(Walk(index), (std::vector<int32_t>{1, 2}));
  std::vector<uint8_t> first = Record(1);
  EXPECT_TRUE(index.CheckKeyViolation(Record(3).data()));
  first[0] = '*';
  index.UpdateKeys(1, Record(1).data(), first.data());
  EXPECT_FALSE(index.CheckKeyViolation(Record(3).data()));
  EXPECT_EQ(Walk(index), (std::vector<int32_t>{2}));
  index.SelectTagByName("UNI");
  EXPECT_EQ(Walk(index), (std::vector<int32_t>{1, 2, 4}));
}

TEST_F(IndexFile, DBase7DirectoryIsReadWithItsLongNames) {
  MakeTable({"B", "A"});
  {
    TIndexFile& index = OpenIndex("t.mdx");
    index.AddTag("NAME", "N", 0);
    index.BuildIndex("N");
  }
  index_.reset();
  // Rewrite the directory in the dBASE 7 layout: byte 0 = 3, entries of 48 bytes.
  std::vector<uint8_t> bytes = testing_util::ReadBytes(dir_.File("t.mdx"));
  const uint32_t headerPage = platform::GetLE32(&bytes[544]);
  bytes[0] = 3;
  bytes[26] = 48;
  std::fill(bytes.begin() + 512, bytes.begin() + 2048, 0);
  uint8_t* entry = &bytes[512 + 48];
  platform::PutLE32(entry, headerPage);
  const std::string name = "A_VERY_LONG_TAG_NAME_OF_DBASE_7";
  std::memcpy(entry + 4, name.data(), name.size());
  entry[42] = 'C';
  testing_util::WriteBytes(dir_.File("t.mdx"), bytes);
  TIndexFile& index = OpenIndex("t.mdx", pfReadOnly, false);
  EXPECT_EQ(index.IndexVersion(), 6);
  EXPECT_EQ(index.GetTagNames(), std::vector<std::string>{name});
  index.SelectTagByName("a_very_long_tag_name_of_dbase_7");
  EXPECT_EQ(Walk(index), (std::vector<int32_t>{2, 1}));
}

TEST_F(IndexFile, DamagedPagesGiveAnErrorOrAnEmptyTagNeverACrash) {
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) names.push_back(std::to_string(i * 7919 % 1000));
  MakeTable(names);
  {
    TIndexFile& index = OpenIndex("t.ndx");
    index.AddTag("NAME", "", 0);
    index.BuildIndex("");
  }
  index_.reset();
  const std::vector<uint8_t> good = testing_util::ReadBytes(dir_.File("t.ndx"));
  const uint32_t root = platform::GetLE32(good.data());
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&, uint32_t root);
  } const kCases[] = {
      {"root points at itself",
       [](std::vector<uint8_t>& b, uint32_t r) { platform::PutLE32(&b[r * 512 + 4], r); }},
      {"root beyond the file",
       [](std::vector<uint8_t>& b, uint32_t) { platform::PutLE32(&b[0], 99999); }},
      {"entry count huge",
       [](std::vector<uint8_t>& b, uint32_t r) { platform::PutLE32(&b[r * 512], 0x7FFFFFFF); }},
      {"key length huge",
       [](std::vector<uint8_t>& b, uint32_t) { platform::PutLE16(&b[12], 0xFFFF); }},
      {"two children the same page",
       [](std::vector<uint8_t>& b, uint32_t r) {
         platform::PutLE32(&b[r * 512 + 4 + 20], platform::GetLE32(&b[r * 512 + 4]));
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    c.damage(bytes, root);
    testing_util::WriteBytes(dir_.File("t.ndx"), bytes);
    try {
      TIndexFile& index = OpenIndex("t.ndx", pfReadOnly, false);
      index.GotoBOF();
      int steps = 0;
      while (index.Next() && steps < 100000) ++steps;
      EXPECT_LT(steps, 100000);
      CheckCurrentTag(index);
    } catch (const platform::EDbfError& error) {
      EXPECT_NE(std::string(error.what()).find("damaged"), std::string::npos) << error.what();
    }
    index_.reset();
    EXPECT_EQ(testing_util::ReadBytes(dir_.File("t.ndx")), bytes);  // read-only: unchanged
  }
  // Random bytes over the whole file, many times: never a crash.
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> bytes = good;
    for (int i = 0; i < 20; ++i) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    testing_util::WriteBytes(dir_.File("t.ndx"), bytes);
    try {
      TIndexFile& index = OpenIndex("t.ndx", pfReadOnly, false);
      index.GotoBOF();
      while (index.Next()) {
      }
      const uint8_t key[12] = "123";
      index.FindKeyValue(-2, key);
      CheckCurrentTag(index);
    } catch (const platform::EDbfError&) {
    }
  }
}

// A numeric tag whose header claims a shorter key than a number takes: rebuilding it from the
// records compares whole numbers and never reads past the keys it holds.
TEST_F(IndexFile, RebuildingANumericTagWithADamagedKeyLengthStaysInsideItsKeys) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back(Numbered('n', i));
  MakeTable(names);
  {
    TIndexFile& index = OpenIndex("t.ndx");
    index.AddTag("AMOUNT", "", 0);
    index.BuildIndex("");
  }
  index_.reset();
  std::vector<uint8_t> bytes = testing_util::ReadBytes(dir_.File("t.ndx"));
  platform::PutLE16(&bytes[12], 4);  // a double is 8 bytes
  testing_util::WriteBytes(dir_.File("t.ndx"), bytes);
  try {
    TIndexFile& index = OpenIndex("t.ndx", pfExclusiveOpen, false);
    index.BuildIndex("");
    CheckCurrentTag(index);
  } catch (const platform::EDbfError& error) {
    EXPECT_NE(std::string(error.what()).find("damaged"), std::string::npos) << error.what();
  }
}

TEST_F(IndexFile, ATagWhoseExpressionDoesNotCompileStaysReadableButRefusesChanges) {
  MakeTable({"B", "A"});
  {
    TIndexFile& index = OpenIndex("t.mdx");
    index.AddTag("NAME", "N", 0);
    index.BuildIndex("N");
  }
  index_.reset();
  std::vector<uint8_t> bytes = testing_util::ReadBytes(dir_.File("t.mdx"));
  const char broken[] = "SOUNDEX(NAME)";
  std::memcpy(&bytes[4 * 512 + 24], broken, sizeof broken);
  testing_util::WriteBytes(dir_.File("t.mdx"), bytes);
  TIndexFile& index = OpenIndex("t.mdx", pfExclusiveOpen, false);
  index.SelectTag(0);
  EXPECT_EQ(Walk(index), (std::vector<int32_t>{2, 1}));
  EXPECT_TRUE(index.CheckKeyViolation(Record(1).data()));
  try {
    index.RaiseKeyViolation(3, Record(1).data());
  } catch (const platform::EDbfError& error) {
    EXPECT_NE(std::string(error.what()).find("SOUNDEX(NAME)"), std::string::npos);
  }
  EXPECT_THROW(index.UpdateKeys(1, Record(1).data(), Record(2).data()), platform::EDbfError);
  EXPECT_EQ(Walk(index), (std::vector<int32_t>{2, 1}));
}

TEST_F(IndexFile, AFailedAppendTakesItsKeysBackOutOfTheProductionIndex) {
  // Records of 200 bytes: the table outgrows its index, so that a size limit between them
  // fails the record write while every index page stays writable.
  DbfBuilder builder(0x03, {{"NAME", 'C', 10}, {"FILL", 'C', 189}});
  for (int i = 0; i < 60; ++i) builder.Record({Numbered('k', i * 7 % 60), ""});
  builder.Write(dir_.File("t.dbf"));
  OpenTable(pfExclusiveOpen);
  table_->OpenIndex("BYNAME", "NAME", 0, true);
  table_.reset();
  const std::vector<uint8_t> indexBefore = testing_util::ReadBytes(dir_.File("t.mdx"));
  const std::vector<uint8_t> tableBefore = testing_util::ReadBytes(dir_.File("t.dbf"));
  ASSERT_EQ(tableBefore[28], 1);
  ASSERT_LT(indexBefore.size() + 1024, tableBefore.size());

  const int code = testing_util::RunInChild([&] {
    TDbfFile table(dir_.File("t.dbf"));
    table.SetMode(pfReadWriteOpen);
    table.Open();
    if (table.IndexFiles().size() != 1) return 3;
    std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()), ' ');
    std::memcpy(record.data() + 1, "a-new-key", 9);
    testing_util::LimitFileSize(tableBefore.size() + 50);
    try {
      table.Insert(record.data());
    } catch (const platform::EDbfWriteError& error) {
      return std::string(error.what()) == "Error while writing occurred. (Disk full?)" ? 0 : 4;
    }
    return 5;
  });
  ASSERT_EQ(code, 0);
  // Keys added through the table reach the file when the table closes.
  OpenTable(pfExclusiveOpen);
  std::vector<uint8_t> late(static_cast<size_t>(table_->GetRecordSize()), ' ');
  std::memcpy(late.data() + 1, "late", 4);
  EXPECT_EQ(table_->Insert(late.data()), 61);
  table_->Close();
  OpenTable(pfExclusiveOpen);
  EXPECT_EQ(table_->GetRecordCount(), 61);
  // The production index opened with the table.
  ASSERT_EQ(table_->IndexFiles().size(), 1u);
  auto& index = dynamic_cast<TIndexFile&>(*table_->IndexFiles()[0]);
  index.SelectTag(0);
  std::vector<int32_t> walked = Walk(index);
  std::sort(walked.begin(), walked.end());
  ASSERT_EQ(walked.size(), 61u);
  EXPECT_EQ(walked.back(), 61);
}

TEST_F(IndexFile, DeletingTheMiddleTagLeavesTheOthersWhole) {
  MakeTable({"C", "A", "B"});
  {
    TIndexFile& index = OpenIndex("t.mdx");
    for (const char* name : {"ONE", "TWO", "THREE"}) {
      index.AddTag(std::string(name) == "TWO" ? "AMOUNT" : "NAME", name,
                   std::string(name) == "THREE" ? ixDescending : 0);
      index.BuildIndex(name);
    }
    index.DeleteTag("two");
  }
  index_.reset();
  const std::vector<uint8_t> bytes = testing_util::ReadBytes(dir_.File("t.mdx"));
  EXPECT_EQ(platform::GetLE16(&bytes[28]), 2);
  EXPECT_TRUE(std::all_of(&bytes[544 + 64], &bytes[544 + 96], [](uint8_t b) { return b == 0; }));
  TIndexFile& index = OpenIndex("t.mdx", pfReadOnly, false);
  EXPECT_EQ(index.GetTagNames(), (std::vector<std::string>{"ONE", "THREE"}));
  index.SelectTagByName("three");
  EXPECT_EQ(Walk(index), (std::vector<int32_t>{1, 3, 2}));
  index.SelectTagByName("ONE");
  EXPECT_EQ(Walk(index), (std::vector<int32_t>{2, 3, 1}));
}

TEST_F(IndexFile, KeysAddedInOrderFillTheirPagesAndOthersSplitThemInHalves) {
  // Keys past the end of the tree leave every leaf full but for one entry; keys that land
  // anywhere else split a full page into halves, as before.
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) names.push_back(fmt::format("{:06}", i));
  MakeTable(names);
  for (const char* file : {"ordered.mdx", "ordered.ndx"}) {
    SCOPED_TRACE(file);
    for (const bool reversed : {false, true}) {
      std::filesystem::remove(dir_.File(file));
      TIndexFile& index = OpenIndex(file);
      index.AddTag("NAME", "T", 0);
      index.SelectTag(0);
      const auto records = static_cast<int32_t>(names.size());
      for (int32_t i = 1; i <= records; ++i) {
        const int32_t recNo = reversed ? records + 1 - i : i;
        index.InsertKeys(recNo, Record(recNo).data());
      }
      std::vector<int32_t> inOrder(names.size());
      std::iota(inOrder.begin(), inOrder.end(), 1);
      EXPECT_EQ(Walk(index), inOrder);
      // Against the fewest pages the keys can take (a built tree's).
      const int32_t perPage = index.Tag()->Leaf()->Geometry().MaxEntries;
      int32_t packed = 0;
      for (int32_t level = records; level > 1; level = (level + perPage - 1) / perPage)
        packed += (level + perPage - 1) / perPage;
      const int32_t pages = CheckCurrentTag(index).Pages;
      if (reversed) {
        EXPECT_GE(pages, packed * 3 / 2);
      } else {
        EXPECT_LE(pages, packed * 115 / 100 + 2);
      }
    }
  }
}

TEST_F(IndexFile, BuildingATagGivesTheTreeOfInsertingEveryRecordPacked) {
  // 3000 records with many repeated names, every seventh deleted; the German driver (code page
  // 850) for the cases that collate by a locale. Names are numbers, or words that differ by
  // umlauts, ß, accents, case, blanks and hyphens only, where a collation and bytes disagree
  // most, or where a key's padding weighs more than what comes before it.
  struct Case {
    const char* file;
    const char* expression;
    TIndexOptions options;
    uint8_t languageId;
    bool words = false;
  } const kCases[] = {
      {"mdx", "NAME", 0, 0},
      {"mdx", "NAME", ixDescending, 0},
      {"mdx", "NAME", ixUnique, 0x10},
      {"mdx", "VAL(NAME)", 0, 0},
      {"mdx", "VAL(NAME)", ixUnique | ixDescending, 0},
      {"mdx", "DTOS(BORN) + NAME", 0, 0x10},
      {"ndx", "NAME", ixUnique, 0},
      {"ndx", "VAL(NAME) - 150", ixDescending, 0},
      {"ndx", "DTOS(BORN) + NAME", 0, 0},
      {"mdx", "NAME", 0, 0, true},  // the same words in byte order
      {"mdx", "NAME", 0, 0x10, true},
      {"mdx", "NAME", ixUnique | ixDescending, 0x10, true},
      {"mdx", "NAME", 0, 0x1B, true},  // DOS 437 under the US locale's collation
      // ANSI (1252), the collation's own code page: keys compared without translation.
      {"mdx", "NAME", 0, 0x57, true},
      {"ndx", "NAME", ixUnique | ixDescending, 0x57, true},
  };
  std::mt19937 random(5);
  std::vector<std::string> numbers;
  for (int i = 0; i < 3000; ++i) numbers.push_back(std::to_string(random() % 300));
  // Code page 850 and 437 bytes: 0x81 ü, 0x9A Ü, 0xE1 ß, 0x84 ä, 0x8E Ä, 0x82 é, 0x90 É.
  const char* const kWords[] = {"M\x81ller", "Muller", "M\x9Aller", "MULLER",
                                "Stra\xE1"
                                "e",
                                "Strasse", "STRASSE", "Stra-sse", "\x84rger", "Arger", "\x8Erger",
                                "\x82t\x82", "ete", "\x90TE", "e te", "co-op", "coop", "Co op",
                                "c\x94op",
                                // A tab weighs less than the blanks that pad a key, a control
                                // character nothing at all.
                                "Muller\t", "e\x01te", ""};
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i)
    words.push_back(std::string(kWords[random() % std::size(kWords)]) +
                    (random() % 2 ? std::to_string(random() % 10) : ""));
  for (const auto& c : kCases) {
    const std::vector<std::string>& names = c.words ? words : numbers;
    SCOPED_TRACE(std::string(c.file) + " " + c.expression + " " + std::to_string(c.options));
    DbfBuilder builder(0x03, {{"NAME", 'C', 10}, {"AMOUNT", 'N', 10, 2}, {"BORN", 'D', 8}},
                       c.languageId);
    for (size_t i = 0; i < names.size(); ++i)
      builder.Record({names[i], "1",
                      "2024" + std::string(i % 9 < 8 ? "0" : "") + std::to_string(i % 9 + 1) + "1" +
                          std::to_string(i % 3)},
                     i % 7 == 3);
    builder.Write(dir_.File("t.dbf"));
    OpenTable(pfExclusiveOpen);
    const int32_t records = table_->GetRecordCount();

    const std::string inserted = std::string("inserted.") + c.file;
    std::filesystem::remove(dir_.File(inserted));
    TIndexFile& one = OpenIndex(inserted);
    one.AddTag(c.expression, "T", c.options);
    one.SelectTag(0);
    for (int32_t recNo = 1; recNo <= records; ++recNo) one.InsertKeys(recNo, Record(recNo).data());
    const std::vector<int32_t> expected = Walk(one);
    ASSERT_GT(expected.size(), c.words ? 150u : 250u);

    const std::string built = std::string("built.") + c.file;
    std::filesystem::remove(dir_.File(built));
    TIndexFile& index = OpenIndex(built);
    index.AddTag(c.expression, "T", c.options);
    index.SelectTag(0);
    index.BuildIndex(index.IsMdx() ? "T" : "");
    EXPECT_EQ(Walk(index), expected);
    // Full pages: as few on every level as the entries need.
    const int32_t perPage = index.Tag()->Leaf()->Geometry().MaxEntries;
    int32_t pages = 0;
    for (size_t level = expected.size(); level > 1; level = (level + perPage - 1) / perPage)
      pages += static_cast<int32_t>((level + perPage - 1) / perPage);
    const TTagCheck check = CheckCurrentTag(index);
    EXPECT_EQ(check.Pages, pages);
    EXPECT_GE(check.Depth, 2);
    {
      // Keys too many to sort in memory go in one record after another, to the same order.
      const std::string large = std::string("large.") + c.file;
      std::filesystem::remove(dir_.File(large));
      TIndexFile byRecord(table_.get(), dir_.File(large));
      byRecord.SetMode(pfExclusiveOpen);
      byRecord.SetAutoCreate(true);
      byRecord.Open();
      byRecord.AddTag(c.expression, "T", c.options);
      byRecord.SelectTag(0);
      byRecord.SetBuildMemoryLimit(0);
      byRecord.BuildIndex(byRecord.IsMdx() ? "T" : "");
      EXPECT_EQ(Walk(byRecord), expected);
    }

    // The packed tree takes further changes as the inserted one does: a third of the keys out
    // and back in splits its full pages.
    const auto change = [&](TIndexFile& file) {
      for (int32_t recNo = 1; recNo <= records; recNo += 3)
        file.DeleteKeys(recNo, Record(recNo).data());
      for (int32_t recNo = 1; recNo <= records; recNo += 3)
        file.InsertKeys(recNo, Record(recNo).data());
      return Walk(file);
    };
    const std::vector<int32_t> after = change(index);
    TIndexFile& again = OpenIndex(inserted, pfExclusiveOpen, false);
    again.SelectTag(0);
    EXPECT_EQ(after, change(again));
  }
}
