// tabulet-cli pack, zap, recall, check, repair and append --format csv, run as a user runs
// them, the packed tables read back by other programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "dbf/table/dbf_dbffile.h"
#include "support/cli_runner.h"
#include "support/foreign_readers.h"
#include "support/test_util.h"

using testing_util::Cli;
using testing_util::ReadBytes;
using testing_util::TempDir;
using testing_util::WriteText;

namespace {

using Result = testing_util::CliResult;

// The record lines of a dump (its first line names the file).
std::string Records(const std::string& dump) {
  // When the dump holds no newline, find returns npos and npos + 1 wraps to 0, so the whole text
  // comes back rather than an empty string.
  return dump.substr(dump.find('\n') + 1);
}

// The "values" of every record line of a JSON Lines dump.
std::vector<nlohmann::json> Values(const std::string& dump) {
  // Each non-empty line after the first is parsed as JSON and only its "values" array is kept, so
  // two dumps compare equal even when their first lines name different files; a line that is not
  // JSON makes parse throw.
  std::vector<nlohmann::json> values;
  std::istringstream lines(Records(dump));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) values.push_back(nlohmann::json::parse(line)["values"]);
  return values;
}

// Strips trailing blanks only, e.g. "name 8   " gives "name 8"; for an empty or all-blank text
// find_last_not_of returns npos, which wraps to 0, so the text is erased to empty.
std::string TrimRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A table of eight records with memos and three tags, records 2, 4, 5 and 7 deleted.
void MakeTable(const std::string& path, const std::string& level) {
  // A failed ASSERT here returns from MakeTable only, not from the calling test, which then goes
  // on with whatever table was left.
  ASSERT_EQ(Cli("create " + path + " --level " + level +
                " --field ID:N:5 --field NAME:C:20 --field NOTE:M")
                .exitCode,
            0);
  // Record i gets NAME "name (9 - i)", so name order runs opposite to ID order: "name 1" is ID 8;
  // records 3 and 6 get empty memos, the others "memo i" plus i * 150 x's, 1200 for record 8, long
  // enough to span several memo blocks.
  std::string lines;
  for (int i = 1; i <= 8; ++i)
    lines += "{\"ID\":" + std::to_string(i) + ",\"NAME\":\"name " + std::to_string(9 - i) +
             "\",\"NOTE\":\"" +
             (i % 3 == 0 ? "" : "memo " + std::to_string(i) + std::string(i * 150, 'x')) + "\"}\n";
  // The JSON Lines input is written next to the table, as path + ".jsonl".
  const std::string input = path + ".jsonl";
  WriteText(input, lines);
  ASSERT_EQ(Cli("append " + path + " " + input).exitCode, 0);
  // Leaves records 1, 3, 6 and 8 live; every deleted record has a memo, since none of 2, 4, 5 and
  // 7 is a multiple of 3.
  ASSERT_EQ(Cli("delete " + path + " --rec 2 --rec 4 --rec 5 --rec 7").exitCode, 0);
  // The tags are created after the deletions; BYBOTH keys on NAME followed by ID as a
  // five-character string.
  for (const char* tag : {"--create BYID --expr ID", "--create BYNAME --expr NAME",
                          "--create BYBOTH --expr \"NAME+STR(ID,5)\""})
    ASSERT_EQ(Cli("index " + path + " " + tag).exitCode, 0) << tag;
}

}  // namespace

TEST(PackCommand, PythonAndPerlReadPackedTablesOfEveryMemoLevel) {
  struct Case {
    const char* level;
    const char* memo;
  } const kCases[] = {{"3", "t.dbt"}, {"4", "t.dbt"}, {"25", "t.fpt"}, {"25 --vfp", "t.fpt"}};
  for (const Case& c : kCases) {
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    MakeTable(path, c.level);
    const auto headerBefore = ReadBytes(path);
    // Pack must shrink the memo file, because all four removed records carry memos.
    const size_t memoBefore = ReadBytes(dir.File(c.memo)).size();
    // Visual FoxPro tables keep no production .mdx: the file is named like any other index.
    const bool visualFoxPro = std::string(c.level).find("vfp") != std::string::npos;
    // Only the Visual FoxPro case names the index; the others find their production .mdx
    // themselves.
    const Result pack = Cli("pack " + path + (visualFoxPro ? " --index " + dir.File("t.mdx") : ""));
    ASSERT_EQ(pack.exitCode, 0) << c.level << ": " << pack.out;
    // Four kept (1, 3, 6, 8) and four removed (2, 4, 5, 7).
    EXPECT_NE(pack.out.find("4 records kept, 4 removed"), std::string::npos) << pack.out;
    EXPECT_LT(ReadBytes(dir.File(c.memo)).size(), memoBefore) << c.level;
    const Result check = Cli("index " + path + " --check");
    EXPECT_EQ(check.exitCode, 0) << c.level << ": " << check.out;
    EXPECT_EQ(Cli("check " + path).out, "ok\n") << c.level;
    EXPECT_TRUE(std::filesystem::exists(dir.File("t.mdx")));
    // The header's version, language and descriptors as they were.
    const auto header = ReadBytes(path);
    // Byte 0 is the version byte and byte 29 the language byte; bytes 8 and 9 hold the header
    // length, low byte first.
    EXPECT_EQ(header[0], headerBefore[0]) << c.level;
    EXPECT_EQ(header[29], headerBefore[29]) << c.level;
    const size_t headerLength = header[8] | header[9] << 8;
    // From offset 32 to the end of the header lie the field descriptors, which pack must copy
    // unchanged.
    EXPECT_TRUE(
        std::equal(header.begin() + 32, header.begin() + headerLength, headerBefore.begin() + 32))
        << c.level;

    // The four live records in order, as ID, NAME and NOTE separated by tabs; records 3 and 6 end
    // in an empty memo.
    const std::vector<std::string> expected = {"1\tname 8\tmemo 1" + std::string(150, 'x'),
                                               "3\tname 6\t", "6\tname 3\t",
                                               "8\tname 1\tmemo 8" + std::string(1200, 'x')};
    // Both readers must agree with the same expected lines.
    for (const auto& lines :
         {testing_util::ReadWithDbfread(path), testing_util::ReadWithXBase(path)}) {
      ASSERT_EQ(lines.size(), expected.size()) << c.level << ": " << lines.front();
      for (size_t i = 0; i < lines.size(); ++i) {
        // Numbers come as 1 or 1.0, texts blank-padded or not, dBASE IV memos with the
        // block's fill: compare the parts.
        const std::string& line = lines[i];
        // ASSERT_NE stops at a line without its second tab, so the substr calls below never get
        // npos.
        const size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        ASSERT_NE(tab2, std::string::npos) << line;
        const std::string& want = expected[i];
        const size_t want1 = want.find('\t'), want2 = want.find('\t', want1 + 1);
        // Compared through stod, so "1" and "1.0" count as equal.
        EXPECT_EQ(std::stod(line.substr(0, tab1)), std::stod(want.substr(0, want1))) << line;
        EXPECT_EQ(TrimRight(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                  want.substr(want1 + 1, want2 - want1 - 1));
        // A reader that reports an empty memo as the text "None" is treated as giving an empty
        // memo.
        const std::string memo = TrimRight(line.substr(tab2 + 1));
        EXPECT_EQ(memo == "None" ? "" : memo, want.substr(want2 + 1)) << c.level;
      }
    }
    // The tag was rebuilt from the new record numbers.
    EXPECT_EQ(testing_util::ReadWithXBaseIndex(path, dir.File("t.mdx"), "BYNAME")[0].substr(0, 2),
              "8\t")
        << c.level;
  }
}

TEST(PackCommand, RefusedWhileAnotherProcessHoldsTheTable) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  MakeTable(path, "4");
  const auto before = ReadBytes(path);
  // The child process opens the table for reading and writing, signals, then blocks until
  // released, so it holds the file for the whole time the commands below run.
  testing_util::Child holder([&](testing_util::Child& self) {
    dbf::TDbfFile file(path);
    file.SetMode(dbf::pfReadWriteOpen);
    file.Open();
    self.Signal();
    self.WaitRelease();
    return 0;
  });
  // Waiting for the signal first ensures the table is already held when pack and zap start;
  // without it they could win the race and succeed.
  holder.WaitReady();
  // Both rewrites need exclusive access and must fail with exit code 1 and name the other process.
  for (const char* command : {"pack ", "zap --yes "}) {
    const Result run = Cli(command + path);
    EXPECT_EQ(run.exitCode, 1) << command;
    EXPECT_NE(run.out.find("Exclusive access is required"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Another process has the table"), std::string::npos) << run.out;
  }
  // The refused commands must have left the table byte for byte as it was.
  EXPECT_EQ(ReadBytes(path), before);
  holder.Release();
  EXPECT_EQ(holder.Join(), 0);
  // Once the holder has exited, the same pack goes through.
  EXPECT_EQ(Cli("pack " + path).exitCode, 0);
}

TEST(ZapAndRecall, PythonSeesWhatRecallBringsBackAndZapEmpties) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  MakeTable(path, "4");
  // With none of --rec, --all or --filter given, recall is a usage error, exit code 2.
  const Result refused = Cli("recall " + path);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.out.find("exactly one of --rec, --all and --filter"), std::string::npos);

  // Of IDs 4 and 1 only 4 is deleted, so one record comes back, leaving 2, 5 and 7 deleted.
  Result run = Cli("recall " + path + " --filter \"ID = 4 OR ID = 1\"");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out, "1 records recalled\n");
  // Record 3 is live, so only record 2 is recalled; six records are then live, which is what
  // dbfread must read, as it skips deleted ones.
  run = Cli("recall " + path + " --rec 2 --rec 3");
  EXPECT_EQ(run.out, "1 records recalled\n");
  EXPECT_EQ(Cli("index " + path + " --check").exitCode, 0);
  EXPECT_EQ(testing_util::ReadWithDbfread(path).size(), 6u);
  // Records 5 and 7 were the last deleted ones, so --all recalls 2 and all eight are live.
  run = Cli("recall " + path + " --all");
  EXPECT_EQ(run.out, "2 records recalled\n");
  EXPECT_EQ(testing_util::ReadWithDbfread(path).size(), 8u);

  // Without --yes zap refuses with exit code 2, and the header's count byte at offset 4 still
  // reads 8.
  run = Cli("zap " + path);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(ReadBytes(path)[4], 8);
  run = Cli("zap " + path + " --yes");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("0 records kept, 8 removed"), std::string::npos) << run.out;
  // After zap the memo file is cut back to 512 bytes.
  EXPECT_EQ(ReadBytes(dir.File("t.dbt")).size(), 512u);
  EXPECT_EQ(Cli("check " + path).out, "ok\n");
  const Result tags = Cli("index " + path);
  // The tags stay but hold no keys; no tag may still report the eight old ones.
  EXPECT_NE(tags.out.find("\"keys\":0"), std::string::npos) << tags.out;
  EXPECT_EQ(tags.out.find("\"keys\":8"), std::string::npos) << tags.out;
}

TEST(CheckCommand, FindsEachKindOfDamageAndRepairMendsWhatNeedsNoGuess) {
  struct Case {
    const char* name;
    // Changes the table's bytes.
    void (*damage)(std::vector<uint8_t>& bytes, size_t headerLength, size_t recordLength);
    const char* finding;
    bool mendable;
  } const kCases[] = {
      {"count too high", [](auto& b, size_t, size_t) { b[4] += 1; },
       "the record count 9 is above the 8 records the file holds", true},
      {"count too low", [](auto& b, size_t, size_t) { b[4] -= 2; },
       "the record count 6 is below the 8 records the file holds", true},
      {"missing end byte", [](auto& b, size_t, size_t) { b.pop_back(); },
       "the end-of-file byte (0x1A) after the last record is missing", true},
      {"memo pointer past the end",
       [](auto& b, size_t h, size_t r) {
         // Record 1's NOTE field: after the deletion byte, ID (5) and NAME (20).
         const std::string pointer = "     99999";
         // Offset h + 26 skips the deletion byte (1), ID (5) and NAME (20) to land on record 1's
         // ten-byte memo number.
         std::copy(pointer.begin(), pointer.end(), b.begin() + long(h + 26));
         (void)r;
       },
       "record 1, field NOTE: memo block 99999 lies past the end of the memo file", false},
      {"tag missing a record",
       [](auto& b, size_t h, size_t r) {
         // A ninth record appended behind the tags' back: a copy of record 1.
         b.pop_back();
         // The end-of-file byte is dropped first so the copied record goes where records belong;
         // it is put back after, and the count at offset 4 is raised to 9 to match.
         b.insert(b.end(), b.begin() + long(h), b.begin() + long(h + r));
         b.push_back(0x1A);
         b[4] = 9;
       },
       "record 9 has no entry", true},
      {"bad deletion byte", [](auto& b, size_t h, size_t) { b[h] = 'x'; },
       "record 1: the deletion byte is 0x78, neither blank nor '*'", false},
      {"part of a record at the end",
       [](auto& b, size_t, size_t) {
         // Appended after the end-of-file byte, so the finding counts 4 trailing bytes: 0x1A plus
         // these three.
         b.insert(b.end(), {'a', 'b', 'c'});
       },
       "the file ends in 4 bytes that make no whole record", false},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    MakeTable(path, "4");
    std::vector<uint8_t> bytes = ReadBytes(path);
    // bytes[9] << 8 binds tighter than |, so both values are read as little-endian 16-bit numbers.
    c.damage(bytes, bytes[8] | bytes[9] << 8, bytes[10] | bytes[11] << 8);
    testing_util::WriteBytes(path, bytes);
    const Result check = Cli("check " + path);
    EXPECT_EQ(check.exitCode, 1) << c.name;
    EXPECT_NE(check.out.find(c.finding), std::string::npos) << c.name << ": " << check.out;
    const Result repair = Cli("repair " + path);
    EXPECT_EQ(repair.exitCode, c.mendable ? 0 : 1) << c.name << ": " << repair.out;
    // Damage that needs a guess makes repair exit 1 and leave the table unchanged, with no backup
    // test run.
    if (!c.mendable) {
      EXPECT_EQ(ReadBytes(path), bytes) << c.name;
      EXPECT_NE(repair.out.find("repair does not guess"), std::string::npos) << repair.out;
      continue;
    }
    // Before mending, repair keeps the damaged table as path + ".bak", and that backup must hold
    // exactly the damaged bytes.
    EXPECT_NE(repair.out.find("backup: " + path + ".bak"), std::string::npos) << repair.out;
    EXPECT_EQ(ReadBytes(path + ".bak"), bytes) << c.name;
    EXPECT_EQ(Cli("check " + path).out, "ok\n") << c.name;
    EXPECT_EQ(Cli("index " + path + " --check").exitCode, 0) << c.name;
  }
}

TEST(CheckCommand, RepairMendsWhatItCanAndLeavesWhatNeedsAGuess) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  MakeTable(path, "4");
  std::vector<uint8_t> bytes = ReadBytes(path);
  // The count goes from 8 to 11, which repair mends.
  bytes[4] += 3;                           // count too high: mended
  // The header length is the offset of record 1, so its deletion byte is set to 0x00, which repair
  // leaves alone.
  bytes[bytes[8] | bytes[9] << 8] = 0x00;  // record 1's deletion byte: left
  testing_util::WriteBytes(path, bytes);
  const Result repair = Cli("repair " + path);
  // Repair exits 1 because one finding remains even though it mended the other.
  EXPECT_EQ(repair.exitCode, 1);
  EXPECT_NE(repair.out.find("mended: set the header's record count to 8"), std::string::npos)
      << repair.out;
  EXPECT_NE(repair.out.find("record 1: the deletion byte is 0x00"), std::string::npos);
  const Result check = Cli("check " + path);
  // Check then reports the deletion byte only, the record count no longer.
  EXPECT_EQ(check.out.find("record count"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("record 1: the deletion byte is 0x00"), std::string::npos);
}

TEST(CheckCommand, ExplainsAndRepairsWhatAnInterruptedRewriteLeft) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  MakeTable(path, "4");
  const std::string before = Records(Cli("dump " + path).out);
  // The old table's files put aside, the new ones not yet in place.
  for (const char* ext : {".dbf", ".dbt", ".mdx"})
    std::filesystem::rename(dir.File(std::string("t") + ext), dir.File(std::string("t~old") + ext));
  // A half-written new table beside the set-aside old files, as a stopped rewrite would leave
  // them.
  WriteText(dir.File("t~new.dbf"), "half");
  Result check = Cli("check " + path);
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_NE(check.out.find("no table file: a rewrite (pack, zap, alter or repair) stopped"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("t~old.dbt"), std::string::npos) << check.out;
  // Pack refuses while no table file is in place.
  EXPECT_EQ(Cli("pack " + path).exitCode, 1);
  const Result repair = Cli("repair " + path);
  EXPECT_EQ(repair.exitCode, 0) << repair.out;
  EXPECT_NE(repair.out.find("put the old table"), std::string::npos) << repair.out;
  EXPECT_EQ(Cli("check " + path).out, "ok\n");
  // Repair puts the old files back: the records read as before and the leftover t~new.dbf is gone.
  EXPECT_EQ(Records(Cli("dump " + path).out), before);
  EXPECT_FALSE(std::filesystem::exists(dir.File("t~new.dbf")));
}

TEST(AppendCsv, ReadsBackWhatDumpWroteRecordForRecord) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  ASSERT_EQ(Cli("create " + path +
                " --level 4 --field NAME:C:30 --field QTY:N:8:2 --field DAY:D --field OK:L "
                "--field NOTE:M")
                .exitCode,
            0);
  // The values hold commas, semicolons, quotes, CRLF and LF inside memos, and empty and null
  // fields, so each CSV quoting rule is used on the way out and back.
  WriteText(
      dir.File("in.jsonl"),
      R"({"NAME":"Müller, \"Maxe\"","QTY":-12.5,"DAY":"2024-02-29","OK":true,"NOTE":"zwei\r\nZeilen; mit \"Quote\""}
{"NAME":"Straße;Weg","QTY":0,"DAY":null,"OK":false,"NOTE":"nur\nLF"}
{"NAME":"","QTY":null,"OK":null,"NOTE":""}
{"NAME":"ÄÖÜäöüß","QTY":99999.99,"DAY":"1900-01-01","NOTE":"a,b\"c"}
)");
  ASSERT_EQ(Cli("append " + path + " " + dir.File("in.jsonl")).exitCode, 0);
  const std::string original = Cli("dump " + path).out;
  for (const char* delimiter : {",", ";"}) {
    const std::string csv = dir.File("out.csv");
    // The command line redirects through a shell, so the delimiter is quoted to keep ';' from
    // ending the command.
    const Result dump =
        Cli("dump " + path + " --format csv --delimiter '" + delimiter + "' > " + csv);
    ASSERT_EQ(dump.exitCode, 0) << dump.out;
    const std::string copy =
        dir.File(std::string("copy") + (delimiter[0] == ',' ? "1" : "2") + ".dbf");
    ASSERT_EQ(Cli("create " + copy +
                  " --level 4 --field name:C:30 --field qty:N:8:2 --field day:D --field ok:L "
                  "--field note:M")
                  .exitCode,
              0);
    const Result append =
        Cli("append " + copy + " " + csv + " --format csv --delimiter '" + delimiter + "'");
    ASSERT_EQ(append.exitCode, 0) << append.out;
    // Values, not whole dumps, are compared because the first dump line names the file, and the
    // copy's file differs.
    EXPECT_EQ(Values(Cli("dump " + copy).out), Values(original)) << delimiter;
  }
}

TEST(AppendCsv, ReadsTheFormsItIsToldAndNamesLineAndColumnOfAnError) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  ASSERT_EQ(Cli("create " + path +
                " --level 4 --field NAME:C:10 --field QTY:N:8:2 --field DAY:D --field OK:L")
                .exitCode,
            0);
  // The header names fields in another order and adds Extra; NAME is absent so it reads null, the
  // quoted "1,5" with a decimal comma gives 1.5, and the last line ends in LF rather than CRLF.
  WriteText(dir.File("good.csv"), "ok;day;Extra;qty\r\nY;31.12.2023;x;\"1,5\"\r\n0;;;-2\n");
  const Result good = Cli("append " + path + " " + dir.File("good.csv") +
                          " --format csv --delimiter ';' --decimal-comma --date-format DD.MM.YYYY "
                          "--ignore-unknown");
  ASSERT_EQ(good.exitCode, 0) << good.out;
  EXPECT_EQ(Records(Cli("dump " + path).out),
            R"({"recno":1,"deleted":false,"values":[null,1.5,"2023-12-31",true]}
{"recno":2,"deleted":false,"values":[null,-2,null,false]}
)");
  struct Case {
    std::string csv;
    std::string options;
    std::string message;
  } const kCases[] = {
      {"name,color\nA,red\n", "", "line 1, column 2: the table has no field \"color\""},
      {"name,qty\nA,1\nB,zwölf\n", "", "line 3, column 2 (QTY): \"zwölf\" is not a number"},
      {"name,day\nA,2024-13-01\n", "", "line 2, column 2 (DAY): expected a date"},
      {"name,day\nA,01/02/2024\n", "", "line 2, column 2 (DAY): \"01/02/2024\" is not a date"},
      {"name,ok\nA,vielleicht\n", "", "line 2, column 2 (OK): \"vielleicht\" is not a logical"},
      {"name,qty\n\"A\nB,1\n", "", "line 2: a quoted field is not closed before the end"},
      {"name,qty\n\"A\"x,1\n", "", "line 2: text after the closing quote of field 1"},
      {"name,qty\nA\n", "", "line 2: 1 fields where the header has 2"},
      {"A,1\n", "--no-header", "line 1: 2 fields where the table has 4"},
      {"name\nzu langer Name\n", "", "line 2"},
  };
  // Each case rewrites bad.csv and must fail with exit code 1 and the given message.
  for (const Case& c : kCases) {
    WriteText(dir.File("bad.csv"), c.csv);
    const Result run =
        Cli("append " + path + " " + dir.File("bad.csv") + " --format csv " + c.options);
    EXPECT_EQ(run.exitCode, 1) << c.csv;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.csv << ": " << run.out;
  }
  // The good lines before a bad one stay; nothing of the bad one is written.
  EXPECT_EQ(Values(Cli("dump " + path).out).size(), 3u);
}

TEST(AlterCommand, ConversionsRoundTripAndRefuseWhatNoLongerFits) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  MakeTable(path, "4");
  const std::string before = Records(Cli("dump --deleted " + path).out);
  struct Step {
    std::string arguments;
    int exitCode;
    std::string message;  // in the output when not empty
  } const kSteps[] = {
      {"--retype ID:C:8", 0, ""},                    // N -> C
      {"--retype ID:N:5", 0, ""},                    // C -> N
      {"--retype NAME:M", 0, "tag BYNAME dropped"},  // C -> M: no tag over a memo
      {"--retype NAME:C:20", 0, ""},                 // M -> C
      {"--resize NAME:40", 0, ""},                   // wider
      {"--resize NAME:20", 0, ""},                   // narrower, everything fits
      {"--resize NAME:4", 1, "Record 1, field NAME: the value of 6 characters does not fit"},
      {"--retype NOTE:C:20", 1, "Record 1, field NOTE"},
      {"--retype NAME:N:5", 1, "Record 1, field NAME: \"name 8\" is not a number"},
      {"--drop NOPE", 2, "the table has no field"},
  };
  for (const Step& step : kSteps) {
    const Result run = Cli("alter " + path + " " + step.arguments);
    EXPECT_EQ(run.exitCode, step.exitCode) << step.arguments << ": " << run.out;
    if (!step.message.empty()) {
      EXPECT_NE(run.out.find(step.message), std::string::npos) << step.arguments << ": " << run.out;
    }
    EXPECT_EQ(Cli("check " + path).out, "ok\n") << step.arguments;
  }
  // Back where it started, deleted records and memos included, the tag over ID rebuilt.
  EXPECT_EQ(Records(Cli("dump --deleted " + path).out), before);
  EXPECT_EQ(Cli("index " + path + " --check").out, "ok\n");
  const Result tags = Cli("index " + path);
  EXPECT_NE(tags.out.find("\"tag\":\"BYID\""), std::string::npos) << tags.out;
  EXPECT_EQ(tags.out.find("BYNAME"), std::string::npos) << tags.out;

  // --truncate lets "name 8" shrink to "name"; renaming ID drops BYID, whose expression names ID.
  Result run = Cli("alter " + path + " --resize NAME:4 --truncate --rename ID=NR --add DAY:D");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("tag BYID dropped"), std::string::npos) << run.out;
  const std::string records = Records(Cli("dump --deleted " + path).out);
  EXPECT_NE(records.find(R"({"recno":1,"deleted":false,"values":[1,"name","memo 1x)"),
            std::string::npos)
      << records;
  EXPECT_NE(records.find(R"({"recno":2,"deleted":true,"values":[2,"name")"), std::string::npos);
  // No tag is left: the production index went with its last tag.
  EXPECT_EQ(Cli("check " + path).out, "ok\n");
  // With no tag left, the production index file must be gone.
  EXPECT_FALSE(std::filesystem::exists(dir.File("t.mdx")));
}
