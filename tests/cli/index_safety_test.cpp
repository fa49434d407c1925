// tabulet-cli index --rebuild and --create when a write fails or the process dies part-way,
// appenders refused by a primary tag while others append, damaged child pointers under
// --keys, and a multi-record update that stops part-way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "dbf/base/dbf_pgfile.h"
#include "platform/byte_order.h"
#include "support/cli_runner.h"
#include "support/foreign_readers.h"
#include "support/store_faults.h"
#include "support/test_util.h"

using testing_util::Cli;
using testing_util::ReadBytes;
using testing_util::TempDir;
using testing_util::CountingHook;
using testing_util::gFailAt;
using testing_util::gKillAt;
using testing_util::gStores;
using testing_util::kKilled;

namespace {

using Result = testing_util::CliResult;

// Runs tabulet-cli's commands in this process, with the k-th store failed or ending the
// process; returns the exit code main would give.
int RunInProcess(const std::vector<std::string>& arguments, int failAt, int killAt) {
  CLI::App app;
  app.require_subcommand(0, 1);
  cli::AddCommands(app);
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  gStores = 0;
  gFailAt = failAt;
  gKillAt = killAt;
  dbf::SetWriteFaultHook(&CountingHook);
  int code = 0;
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError&) {
    code = 2;
  } catch (const std::exception&) {
    code = 1;
  }
  dbf::SetWriteFaultHook(nullptr);
  return code;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What `index` lists of each tag but where its root lies (a rebuild lays the pages anew).
std::vector<std::string> Definitions(const std::string& listing) {
  std::vector<std::string> definitions;
  for (const std::string& line : Lines(listing)) {
    nlohmann::json tag = nlohmann::json::parse(line, nullptr, false);
    if (tag.is_discarded()) {
      definitions.push_back(line);
      continue;
    }
    tag.erase("root");
    definitions.push_back(tag.dump());
  }
  return definitions;
}

// NAME C(10), AMOUNT N(8,2), CODE C(6) with `count` records and four tags: character,
// numeric, expression, and a primary tag over CODE.
std::string MakeTable(TempDir& dir, int count) {
  const std::string path = dir.File("t.dbf");
  EXPECT_EQ(
      Cli("create " + path + " --level 4 --field name:C:10 --field amount:N:8:2 --field code:C:6")
          .exitCode,
      0);
  std::string lines;
  for (int i = 1; i <= count; ++i)
    lines += "{\"name\":\"n" + std::to_string(i * 7919 % 1009) +
             "\",\"amount\":" + std::to_string(i % 97) + ".25,\"code\":\"c" + std::to_string(i) +
             "\"}\n";
  std::ofstream(dir.File("in.jsonl")) << lines;
  EXPECT_EQ(Cli("append " + path + " " + dir.File("in.jsonl")).exitCode, 0);
  EXPECT_EQ(Cli("index " + path + " --create byname --expr NAME").exitCode, 0);
  EXPECT_EQ(Cli("index " + path + " --create amt --expr AMOUNT").exitCode, 0);
  EXPECT_EQ(Cli("index " + path + " --create mixed --expr 'SUBSTR(NAME,2,2)+CODE'").exitCode, 0);
  EXPECT_EQ(Cli("index " + path + " --create bycode --expr CODE --primary").exitCode, 0);
  return path;
}

}  // namespace

// Every store of a rebuild and of a create is failed in turn: each run exits 1 and leaves the
// index file as it was, until the run whose stores all succeed.
TEST(IndexSafety, RebuildAndCreateThatFailAnywhereLeaveEveryTagAsItWas) {
  TempDir dir;
  const std::string path = MakeTable(dir, 300);
  const std::string mdx = dir.File("t.mdx");
  const std::vector<uint8_t> table = ReadBytes(path);
  const std::vector<uint8_t> index = ReadBytes(mdx);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  } const kCases[] = {
      {"--rebuild", {"index", path, "--rebuild"}},
      {"--rebuild of the file named", {"index", path, mdx, "--rebuild"}},
      {"--create", {"index", path, "--create", "upname", "--expr", "UPPER(NAME)"}},
  };
  for (const Case& c : kCases) {
    int failAt = 1;
    for (;; ++failAt) {
      SCOPED_TRACE(testing::Message() << c.name << ", store " << failAt << " fails");
      testing_util::WriteBytes(path, table);
      testing_util::WriteBytes(mdx, index);
      const int code = RunInProcess(c.arguments, failAt, 0);
      const Result check = Cli("index " + path + " --check");
      EXPECT_EQ(check.exitCode, 0) << check.out;
      if (code == 0) break;
      EXPECT_EQ(code, 1);
      EXPECT_EQ(ReadBytes(mdx), index);
      if (failAt > 400) break;
    }
    std::printf("[ stores ] %s: %d\n", c.name, failAt - 1);
    EXPECT_GT(failAt, 2);
  }
  // The rebuilt file holds the same tags, whole.
  const Result list = Cli("index " + path);
  ASSERT_EQ(list.exitCode, 0) << list.out;
  EXPECT_EQ(Lines(list.out).size(), 5u);
}

// A rebuild or create killed at any store leaves the index file as it was or as the command
// makes it, never without its tag definitions.
TEST(IndexSafety, ARebuildOrCreateKilledAnywhereKeepsTheTagDefinitions) {
  TempDir dir;
  const std::string path = MakeTable(dir, 300);
  const std::vector<uint8_t> table = ReadBytes(path);
  const std::vector<uint8_t> index = ReadBytes(dir.File("t.mdx"));
  const std::vector<std::string> listed = Definitions(Cli("index " + path).out);
  ASSERT_EQ(listed.size(), 4u);
  const std::vector<std::string> kCommands[] = {
      {"index", path, "--rebuild"}, {"index", path, "--create", "upname", "--expr", "UPPER(NAME)"}};
  for (const auto& command : kCommands) {
    int killAt = 1;
    for (;; ++killAt) {
      SCOPED_TRACE(testing::Message() << command[2] << " killed at store " << killAt);
      testing_util::WriteBytes(path, table);
      testing_util::WriteBytes(dir.File("t.mdx"), index);
      const int code =
          testing_util::RunInChild([&] { return RunInProcess(command, 0, killAt); });
      std::vector<std::string> now = Definitions(Cli("index " + path).out);
      if (now.size() == 5) now.pop_back();
      EXPECT_EQ(now, listed);
      EXPECT_EQ(Cli("index " + path + " --check").exitCode, 0);
      if (code != kKilled || killAt > 400) break;
    }
    std::printf("[ kills  ] %s: %d stores, tags whole after each\n", command[2].c_str(),
                killAt - 1);
  }
}

TEST(IndexSafety, RebuildAndCreateRefuseWhatCannotBeBuiltAndChangeNothing) {
  TempDir dir;
  const std::string path = MakeTable(dir, 20);
  const std::string mdx = dir.File("t.mdx");
  // Deleted records hold no primary key: a deleted duplicate does not stop a rebuild.
  std::ofstream(dir.File("dup.jsonl")) << "{\"name\":\"x\",\"amount\":1,\"code\":\"c9\"}\n";
  EXPECT_EQ(Cli("delete " + path + " --rec 9").exitCode, 0);
  EXPECT_EQ(Cli("append " + path + " " + dir.File("dup.jsonl")).exitCode, 0);
  EXPECT_EQ(Cli("index " + path + " --rebuild").exitCode, 0);
  EXPECT_EQ(Cli("index " + path + " --check").exitCode, 0);
  const std::vector<uint8_t> rebuilt = ReadBytes(mdx);
  EXPECT_EQ(Cli("index " + path + " --create bad --expr 'NOSUCH(NAME)'").exitCode, 1);
  EXPECT_EQ(Cli("index " + path + " --create dup --expr 'SUBSTR(CODE,1,1)' --primary").exitCode,
            1);
  EXPECT_EQ(ReadBytes(mdx), rebuilt);

  // A tag header whose expression is lost is reported, and not rebuilt into a tag of nothing.
  std::vector<uint8_t> damaged = rebuilt;
  const uint32_t header = platform::GetLE32(damaged.data() + 544);
  damaged[header * 512 + 24] = 0;
  testing_util::WriteBytes(mdx, damaged);
  EXPECT_EQ(Cli("index " + path).exitCode, 1);
  const Result rebuild = Cli("index " + path + " --rebuild");
  EXPECT_EQ(rebuild.exitCode, 1) << rebuild.out;
  EXPECT_NE(rebuild.out.find("lost"), std::string::npos) << rebuild.out;
  EXPECT_EQ(ReadBytes(mdx), damaged);
}

TEST(IndexSafety, DamagedChildPointersNeverCrashKeysAndRefuseWrites) {
  TempDir dir;
  const std::string path = MakeTable(dir, 300);
  const std::string mdx = dir.File("t.mdx");
  const std::vector<uint8_t> index = ReadBytes(mdx);
  const uint32_t header = platform::GetLE32(index.data() + 544);
  const uint32_t root = platform::GetLE32(index.data() + header * 512);
  std::ofstream(dir.File("one.jsonl")) << "{\"name\":\"new\",\"amount\":1,\"code\":\"zz\"}\n";
  for (const uint32_t child : {0xFFFFFFFFu, 1u, 0x7FFFFFFFu, header, root}) {
    SCOPED_TRACE(child);
    std::vector<uint8_t> damaged = index;
    platform::PutLE32(damaged.data() + root * 512 + 8, child);
    testing_util::WriteBytes(mdx, damaged);
    const Result keys = Cli("index " + path + " --tag byname --keys");
    EXPECT_GE(keys.exitCode, 0) << keys.out;
    EXPECT_LE(keys.exitCode, 1) << keys.out;
    const std::vector<uint8_t> table = ReadBytes(path);
    const Result append = Cli("append " + path + " " + dir.File("one.jsonl"));
    EXPECT_EQ(append.exitCode, 1) << append.out;
    EXPECT_NE(append.out.find("damaged"), std::string::npos) << append.out;
    EXPECT_EQ(ReadBytes(path), table);
    EXPECT_EQ(ReadBytes(mdx), damaged);
  }
  testing_util::WriteBytes(mdx, index);
}

// Four processes append keys the primary tag holds already while two append new ones: the
// refused appends leave no record, no gap and no flag byte, so the header counts exactly the
// accepted records and Python's dbfread reads every one of them.
TEST(IndexSafety, RefusedAppendersLeaveNothingForPythonDbfread) {
  TempDir dir;
  const int kStart = 10, kEach = 120, kTries = 25;
  const std::string path = MakeTable(dir, kStart);
  std::string command = "sh -c '";
  std::ofstream(dir.File("dup.jsonl")) << "{\"name\":\"dup\",\"amount\":1,\"code\":\"c3\"}\n";
  for (int w = 0; w < 4; ++w)
    command += "(for i in $(seq 1 " + std::to_string(kTries) + "); do \"$TABULET_CLI\" append " +
               path + " " + dir.File("dup.jsonl") +
               " >/dev/null 2>&1 && echo duplicate accepted; done) & ";
  for (int a = 0; a < 2; ++a) {
    std::string lines;
    for (int i = 0; i < kEach; ++i)
      lines += "{\"name\":\"a" + std::to_string(a) + "-" + std::to_string(i) +
               "\",\"amount\":1,\"code\":\"n" + std::to_string(a * 1000 + i) + "\"}\n";
    const std::string input = dir.File("a" + std::to_string(a) + ".jsonl");
    std::ofstream(input) << lines;
    command += "(\"$TABULET_CLI\" append " + path + " " + input + " || echo appender failed) & ";
  }
  command += "wait'";
  const Result run = Cli("--version >/dev/null; " + command);
  EXPECT_EQ(run.out.find("accepted"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;
  const int total = kStart + 2 * kEach;
  const std::vector<uint8_t> bytes = ReadBytes(path);
  EXPECT_EQ(platform::GetLE32(bytes.data() + 4), uint32_t(total));
  const uint32_t headerLength = platform::GetLE16(bytes.data() + 8);
  const uint32_t recordLength = platform::GetLE16(bytes.data() + 10);
  for (int r = 0; r < total; ++r) EXPECT_EQ(bytes[headerLength + r * recordLength], ' ') << r;
  EXPECT_EQ(testing_util::ReadWithDbfread(path).size(), size_t(total));
  EXPECT_EQ(Cli("index " + path + " --check").exitCode, 0);
}

TEST(IndexSafety, AnUpdateThatStopsPartWayNamesTheRecordsItChanged) {
  TempDir dir;
  const std::string path = MakeTable(dir, 10);
  // Record 7 keeps its own code; record 5 may not take it.
  const Result update = Cli("update " + path + " --rec 7 --rec 5 --rec 2 CODE=c7");
  EXPECT_EQ(update.exitCode, 1);
  EXPECT_NE(update.out.find("record 5"), std::string::npos) << update.out;
  EXPECT_NE(update.out.find("changed before it: 7)"), std::string::npos) << update.out;
  EXPECT_EQ(Cli("index " + path + " --check").exitCode, 0);
}
