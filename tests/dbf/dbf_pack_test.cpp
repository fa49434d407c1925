// Packing and zapping (dbf_pack) and the file swap beneath (dbf_rewrite): a kill at every step
// and a full disk at many sizes leave the old table or the new one, whole.
#include "dbf/component/dbf_pack.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dbf/component/dbf_alter.h"
#include "dbf/component/dbf_tablecheck.h"
#include "dbf/table/dbf_rewrite.h"
#include "platform/exceptions.h"
#include "support/cli_runner.h"
#include "support/test_util.h"

using testing_util::Cli;
using testing_util::ReadBytes;
using testing_util::TempDir;
using testing_util::WriteText;

namespace {

namespace fs = std::filesystem;

// The four files of table "t" that CopyTable copies; std::filesystem::copy_file throws when a
// source is absent, so MakeTable must have made each of them.
const char* const kExtensions[] = {".dbf", ".dbt", ".mdx", ".ndx"};

// Records 1..12 with memos, every third deleted, two tags and an .ndx file.
void MakeTable(const TempDir& dir) {
  const std::string path = dir.File("t.dbf");
  ASSERT_EQ(
      Cli("create " + path + " --level 4 --field ID:N:5 --field NAME:C:12 --field NOTE:M").exitCode,
      0);
  std::string lines;
  // Record i gets NAME "n" followed by 13 - i and a memo of i * 100 letters, so record 1 is named
  // n12, and record 12 is named n1 with a 1200-letter memo that spans several memo blocks.
  for (int i = 1; i <= 12; ++i)
    lines += "{\"ID\":" + std::to_string(i) + ",\"NAME\":\"n" + std::to_string(13 - i) +
             "\",\"NOTE\":\"memo " + std::string(size_t(i) * 100, 'm') + "\"}\n";
  WriteText(dir.File("in.jsonl"), lines);
  ASSERT_EQ(Cli("append " + path + " " + dir.File("in.jsonl")).exitCode, 0);
  // Deleting records 3, 6, 9 and 12 leaves 8 live records, which are the Kept and Removed counts
  // the pack test expects.
  ASSERT_EQ(Cli("delete " + path + " --rec 3 --rec 6 --rec 9 --rec 12").exitCode, 0);
  ASSERT_EQ(Cli("index " + path + " --create BYID --expr ID").exitCode, 0);
  ASSERT_EQ(Cli("index " + path + " --create BYNAME --expr NAME").exitCode, 0);
  ASSERT_EQ(Cli("index " + path + " --create X --expr NAME --file " + dir.File("t.ndx")).exitCode,
            0);
}

// Every file of the folder by name with its bytes.
std::map<std::string, std::vector<uint8_t>> Files(const TempDir& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  // The .jsonl input is skipped because CopyTable never copies it. The map is ordered by name, so
  // two results are equal only when the same files hold the same bytes, and any file a failed run
  // leaves behind makes them differ.
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    if (entry.path().extension() != ".jsonl")
      files[entry.path().filename().string()] = ReadBytes(entry.path().string());
  return files;
}

void CopyTable(const TempDir& from, const TempDir& to) {
  for (const char* ext : kExtensions)
    fs::copy_file(from.File(std::string("t") + ext), to.File(std::string("t") + ext),
                  fs::copy_options::overwrite_existing);
}

std::string Dump(const std::string& path) {
  const testing_util::CliResult dump = Cli("dump " + path);
  // Everything up to and including the first newline is dropped. With no newline, npos + 1 wraps
  // to 0 and the whole text is kept. A failed dump gives text starting with ERROR, which can equal
  // neither expected dump.
  return dump.exitCode == 0 ? dump.out.substr(dump.out.find('\n') + 1) : "ERROR " + dump.out;
}

dbf::TPackOptions PackOptions(const TempDir& dir) {
  dbf::TPackOptions options;
  // The .ndx file is named so the pack rewrites it along with the table.
  options.IndexFiles = {dir.File("t.ndx")};
  return options;
}

// The memos become text fields, cut where they are longer.
dbf::TAlterOptions AlterOptions() {
  dbf::TAlterOptions options;
  options.Truncate = true;
  return options;
}

bool TagsMatch(const std::string& path, const std::string& ndx) {
  // The first check covers the table's own tags and the second covers the separate .ndx file; both
  // must pass.
  return Cli("index " + path + " --check").exitCode == 0 &&
         Cli("index " + path + " " + ndx + " --check").exitCode == 0;
}

}  // namespace

TEST(PackTable, AKillAtEveryStepLeavesTheOldOrTheNewTableWhole) {
  TempDir original;
  MakeTable(original);
  const std::string oldRecords = Dump(original.File("t.dbf"));
  std::string newRecords;
  {
    TempDir packed;
    CopyTable(original, packed);
    const dbf::TPackResult result = dbf::PackTable(packed.File("t.dbf"), PackOptions(packed));
    EXPECT_EQ(result.Kept, 8);
    EXPECT_EQ(result.Removed, 4);
    EXPECT_GT(result.BytesBefore, result.BytesAfter);
    newRecords = Dump(packed.File("t.dbf"));
    ASSERT_NE(newRecords, oldRecords);
    EXPECT_TRUE(TagsMatch(packed.File("t.dbf"), packed.File("t.ndx")));
  }
  int stoppedSteps = 0;
  // Each pass kills the child at step stopAt. Once stopAt is past the last step, the pack
  // completes, the child returns 0 and the loop ends. The cap of 40 turns a pack that never
  // completes into a failure.
  for (int32_t stopAt = 1;; ++stopAt) {
    ASSERT_LT(stopAt, 40) << "the pack never finished";
    TempDir dir;
    CopyTable(original, dir);
    const std::string path = dir.File("t.dbf");
    // The pack runs in a child so that SIGKILL ends only the child; exit code 0 means a finished
    // pack and -1 means a kill.
    const int exitCode = testing_util::RunInChild([&] {
      dbf::TPackOptions options = PackOptions(dir);
      options.OnStep = [&](int32_t step, const std::string&) {
        if (step == stopAt) raise(SIGKILL);
      };
      dbf::PackTable(path, options);
      return 0;
    });
    if (exitCode == 0) {
      EXPECT_EQ(Dump(path), newRecords);
      break;
    }
    ASSERT_EQ(exitCode, -1) << "step " << stopAt;
    ++stoppedSteps;
    // What check says: nothing but the leftovers, all of which repair mends.
    const std::vector<dbf::TCheckFinding> findings = dbf::CheckTable(path, {});
    for (const dbf::TCheckFinding& finding : findings) {
      EXPECT_TRUE(finding.Mendable) << "step " << stopAt << ": " << finding.What;
      EXPECT_NE(finding.What.find("rewrite"), std::string::npos) << finding.What;
    }
    // A missing t.dbf means the kill came in the middle of the swap, so check must report the
    // leftover that repair works from.
    if (!fs::exists(path)) {
      ASSERT_FALSE(findings.empty());
    } else {
      const std::string records = Dump(path);
      EXPECT_TRUE(records == oldRecords || records == newRecords) << "step " << stopAt;
      EXPECT_TRUE(TagsMatch(path, dir.File("t.ndx"))) << "step " << stopAt;
    }
    dbf::TCheckOptions options;
    options.IndexFiles = {dir.File("t.ndx")};
    // Repair must then give a clean check, either the old or the new records, and no leftovers.
    dbf::RepairTable(path, options);
    EXPECT_TRUE(dbf::CheckTable(path, options).empty()) << "step " << stopAt;
    const std::string records = Dump(path);
    EXPECT_TRUE(records == oldRecords || records == newRecords) << "step " << stopAt;
    EXPECT_TRUE(dbf::InspectLeftovers(path).Empty());
  }
  EXPECT_GE(stoppedSteps, 10);
}

TEST(PackTable, AFullDiskLeavesTheOldTableByteForByte) {
  TempDir original;
  MakeTable(original);
  const auto before = Files(original);
  bool packed = false;
  int failed = 0;
  // Limits grow from one byte to 1 MiB. The first limit large enough ends the loop, so every
  // earlier limit is a run that must fail.
  for (const uint64_t limit : {1u, 300u, 700u, 1200u, 2100u, 3000u, 4500u, 6000u, 9000u, 14000u,
                               20000u, 40000u, 80000u, 1u << 20}) {
    TempDir dir;
    CopyTable(original, dir);
    // The child returns 3 only when the pack throws EDbfWriteError; any other outcome fails the
    // assertion below, a child ended by a signal included.
    const int exitCode = testing_util::RunInChild([&] {
      testing_util::LimitFileSize(limit);
      try {
        dbf::PackTable(dir.File("t.dbf"), PackOptions(dir));
      } catch (const platform::EDbfWriteError&) {
        return 3;
      }
      return 0;
    });
    if (exitCode == 0) {
      packed = true;
      break;
    }
    ASSERT_EQ(exitCode, 3) << "limit " << limit;
    ++failed;
    // A failed pack must leave the four files unchanged byte for byte and add no file.
    EXPECT_EQ(Files(dir), before) << "limit " << limit;
  }
  EXPECT_TRUE(packed);
  EXPECT_GE(failed, 5);
}

TEST(PackTable, ZapKeepsTheHeaderAndEmptiesMemoAndTags) {
  TempDir dir;
  MakeTable(dir);
  const auto header = ReadBytes(dir.File("t.dbf"));
  dbf::TPackOptions options = PackOptions(dir);
  options.Zap = true;
  const dbf::TPackResult result = dbf::PackTable(dir.File("t.dbf"), options);
  EXPECT_EQ(result.Kept, 0);
  EXPECT_EQ(result.Removed, 12);
  const auto zapped = ReadBytes(dir.File("t.dbf"));
  // Bytes 8 and 9 of a dBASE header hold its length, low byte first. A zapped table is that header
  // plus the single 0x1A end-of-file byte.
  const size_t headerLength = header[8] | header[9] << 8;
  ASSERT_EQ(zapped.size(), headerLength + 1);
  // Byte 4 is the low byte of the record count, which the zap sets to 0.
  EXPECT_EQ(zapped[4], 0);
  EXPECT_EQ(zapped.back(), 0x1A);
  // From byte 12 to the end of the header nothing changes, so every field descriptor survives the
  // zap.
  EXPECT_TRUE(std::equal(zapped.begin() + 12, zapped.end() - 1, header.begin() + 12));
  EXPECT_EQ(ReadBytes(dir.File("t.dbt")).size(), 512u);
  EXPECT_TRUE(TagsMatch(dir.File("t.dbf"), dir.File("t.ndx")));
  EXPECT_TRUE(dbf::CheckTable(dir.File("t.dbf"), {}).empty());
}

TEST(AlterTable, AKillAtEveryStepOrAFullDiskLeavesTheOldOrTheNewTableWhole) {
  TempDir original;
  MakeTable(original);
  const std::string path = original.File("t.dbf");
  const std::string oldRecords = Dump(path);
  // NAME widened, NOTE made text, a field added.
  const std::vector<dbf::TNewField> fields = {{"ID", 'N', 5, 0, 0},
                                              {"NAME", 'C', 30, 0, 1},
                                              {"NOTE", 'C', 254, 0, 2},
                                              {"ADDED", 'L', 1, 0, -1}};
  std::string newRecords;
  {
    TempDir altered;
    CopyTable(original, altered);
    dbf::AlterTable(altered.File("t.dbf"), fields, AlterOptions());
    newRecords = Dump(altered.File("t.dbf"));
    // The old memo text must reach NOTE. With no memo field left, the altered table has no .dbt
    // file.
    ASSERT_NE(newRecords.find("\"memo mmmm"), std::string::npos) << newRecords;
    EXPECT_FALSE(fs::exists(altered.File("t.dbt")));
    EXPECT_TRUE(dbf::CheckTable(altered.File("t.dbf"), {}).empty());
  }
  int stopped = 0;
  for (int32_t stopAt = 1;; ++stopAt) {
    ASSERT_LT(stopAt, 40) << "the alter never finished";
    TempDir dir;
    CopyTable(original, dir);
    const std::string table = dir.File("t.dbf");
    const int exitCode = testing_util::RunInChild([&] {
      dbf::TAlterOptions options = AlterOptions();
      options.OnStep = [&](int32_t step, const std::string&) {
        if (step == stopAt) raise(SIGKILL);
      };
      dbf::AlterTable(table, fields, options);
      return 0;
    });
    if (exitCode == 0) break;
    ++stopped;
    // No .ndx is involved here, so repair and check run with default options.
    dbf::RepairTable(table, {});
    EXPECT_TRUE(dbf::CheckTable(table, {}).empty()) << "step " << stopAt;
    const std::string records = Dump(table);
    EXPECT_TRUE(records == oldRecords || records == newRecords) << "step " << stopAt;
  }
  EXPECT_GE(stopped, 6);

  // The same full-disk run as for the pack, now for AlterTable: each failing limit must leave the
  // files as they were.
  const auto before = Files(original);
  int failed = 0;
  for (const uint64_t limit : {1u, 400u, 900u, 2000u, 5000u, 9000u, 16000u, 1u << 20}) {
    TempDir dir;
    CopyTable(original, dir);
    const int exitCode = testing_util::RunInChild([&] {
      testing_util::LimitFileSize(limit);
      try {
        dbf::AlterTable(dir.File("t.dbf"), fields, AlterOptions());
      } catch (const platform::EDbfWriteError&) {
        return 3;
      }
      return 0;
    });
    if (exitCode == 0) break;
    ASSERT_EQ(exitCode, 3) << "limit " << limit;
    ++failed;
    EXPECT_EQ(Files(dir), before) << "limit " << limit;
  }
  EXPECT_GE(failed, 3);
}
