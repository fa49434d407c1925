// tabulet-cli info and dump, run as a user runs them.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <string>

#include "support/cli_runner.h"
#include "support/dbf_builder.h"
#include "support/test_util.h"

using testing_util::CliResult;
using testing_util::DbfBuilder;
using testing_util::OrderedDouble;
using testing_util::OrderedInt;
using testing_util::ReadBytes;
using testing_util::TempDir;
using testing_util::TimeStampBytes;

namespace {

// A dBASE IV memo file of 512-byte blocks holding `data` as a counted memo at block 3.
std::vector<uint8_t> MemoFileWithBlock3(const std::string& data) {
  std::vector<uint8_t> bytes(4 * 512, ' ');
  std::fill(bytes.begin(), bytes.begin() + 512, 0);
  bytes[0] = 4;   // next free block
  bytes[21] = 2;  // block size 512, little-endian at offset 20
  uint8_t* block = bytes.data() + 3 * 512;
  const uint8_t head[8] = {0xFF, 0xFF, 0x08, 0x00, uint8_t(data.size() + 8), 0, 0, 0};
  std::copy(head, head + 8, block);
  std::copy(data.begin(), data.end(), block + 8);
  return bytes;
}

// A Visual FoxPro memo file of 64-byte blocks holding `data` as a text memo at block 8, the
// first after the 512-byte header.
std::vector<uint8_t> FoxMemoFileWithBlock8(const std::string& data) {
  std::vector<uint8_t> bytes(512 + 64 * ((data.size() + 8 + 63) / 64), ' ');
  std::fill(bytes.begin(), bytes.begin() + 512, 0);
  bytes[3] = uint8_t(8 + (data.size() + 8 + 63) / 64);  // next free block, big-endian
  bytes[7] = 64;                                        // block size, big-endian at offset 6
  uint8_t* block = bytes.data() + 512;
  const uint8_t head[8] = {0, 0, 0, 1, 0, 0, 0, uint8_t(data.size())};
  std::copy(head, head + 8, block);
  std::copy(data.begin(), data.end(), block + 8);
  return bytes;
}

// 12 May 2023 13:45:30 in timestamp milliseconds.
constexpr double kStamp = (738652.0 * 86400 + 13 * 3600 + 45 * 60 + 30) * 1000;

}  // namespace

TEST(DumpCommand, WritesHeaderAndRecordsAsJsonLines) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  // Code page 850 (language byte 0x10): 0x84 is a-umlaut, 0xE1 sharp s.
  DbfBuilder(0x8B,
             {{"NAME", 'C', 10},
              {"QTY", 'N', 5},
              {"PRICE", 'N', 8, 2},
              {"DAY", 'D', 8},
              {"OK", 'L', 1},
              {"NOTE", 'M', 10}},
             0x10)
      .Record({"M\x84\xe1 \"q\"", "   42", "   -3.50", "20240229", "T", "         3"})
      .Record({"gone", "1"}, true)
      .Record({"", "  abc", "", "20241301", "?"})
      .Write(path);
  const CliResult missing = testing_util::RunCli("dump " + path);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "tabulet-cli: Open: file not found: \"" + dir.File("t.dbt") + "\".\n");
  testing_util::WriteBytes(dir.File("t.dbt"), MemoFileWithBlock3("Notiz \x84\n2"));
  const CliResult result = testing_util::RunCli("dump " + path);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(
      result.out,
      "{\"file\":\"" + path +
          "\",\"level\":4,\"version\":139,\"language_driver\":16,\"code_page\":850,"
          "\"records\":3,\"header_length\":225,\"record_length\":43,\"fields\":["
          "{\"name\":\"NAME\",\"type\":\"C\",\"length\":10,\"decimals\":0},"
          "{\"name\":\"QTY\",\"type\":\"N\",\"length\":5,\"decimals\":0},"
          "{\"name\":\"PRICE\",\"type\":\"N\",\"length\":8,\"decimals\":2},"
          "{\"name\":\"DAY\",\"type\":\"D\",\"length\":8,\"decimals\":0},"
          "{\"name\":\"OK\",\"type\":\"L\",\"length\":1,\"decimals\":0},"
          "{\"name\":\"NOTE\",\"type\":\"M\",\"length\":10,\"decimals\":0}]}\n"
          "{\"recno\":1,\"deleted\":false,\"values\":"
          "[\"M\xC3\xA4\xC3\x9F \\\"q\\\"\",42,-3.5,\"2024-02-29\",true,\"Notiz \xC3\xA4\\n2\"]}\n"
          "{\"recno\":3,\"deleted\":false,\"values\":"
          "[null,null,null,null,null,null]}\n");

  const CliResult withDeleted = testing_util::RunCli("dump --deleted " + path);
  EXPECT_NE(withDeleted.out.find(
                "{\"recno\":2,\"deleted\":true,\"values\":[\"gone\",1,null,null,null,null]}\n"),
            std::string::npos)
      << withDeleted.out;
}

TEST(DumpCommand, Dbase7BinaryFieldsAndNulls) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  DbfBuilder(
      0x04,
      {{"ID", '+', 4}, {"COUNT", 'I', 4}, {"RATE", 'O', 8}, {"AT", '@', 8}, {"WHEN", 'T', 14}})
      .LanguageName("DBWINUS0")
      .Record({OrderedInt(1), OrderedInt(-7), OrderedDouble(-0.25), TimeStampBytes(kStamp),
               "20230512134530"})
      .Record({OrderedInt(2), std::string(4, '\0'), std::string(8, '\0'), std::string(8, '\0'), ""})
      .Write(path);
  const CliResult result = testing_util::RunCli("dump " + path);
  EXPECT_EQ(result.exitCode, 0);
  const size_t firstRecord = result.out.find('\n') + 1;
  EXPECT_NE(result.out.find("\"language_driver\":\"DBWINUS0\",\"code_page\":1252"),
            std::string::npos);
  EXPECT_EQ(result.out.substr(firstRecord),
            "{\"recno\":1,\"deleted\":false,\"values\":[1,-7,-0.25,\"2023-05-12T13:45:30\","
            "\"2023-05-12T13:45:30\"]}\n"
            "{\"recno\":2,\"deleted\":false,\"values\":[2,null,null,null,null]}\n");
}

// A Visual FoxPro table with every kind it adds: little-endian I, currency, double, binary
// date-time, V with its length in _NullFlags, memo numbers of 4 bytes, and nullable fields
// holding null.
TEST(ReadingCommands, VisualFoxProTablesOfEveryKind) {
  using testing_util::LittleEndian32;
  using testing_util::LittleEndian64;
  TempDir dir;
  const std::string path = dir.File("FOX.DBF");
  const uint32_t julianDay = 2460370;  // 29 February 2024
  const uint32_t afternoon = (13 * 3600 + 5 * 60 + 9) * 1000;
  // _NullFlags bits in field order: STAMP null 0, NAME length 1 and null 2, CODE null 3.
  DbfBuilder(0x30,
             {{"ID", 'I', 4},
              {"PRICE", 'Y', 8, 4},
              {"RATE", 'B', 8, 2},
              {"STAMP", 'T', 8, 0, 0, 0x02},
              {"NAME", 'V', 10, 0, 0, 0x02},
              {"NOTE", 'M', 4},
              {"CODE", 'C', 5, 0, 0, 0x02},
              {"_NullFlags", '0', 1, 0, 0, 0x05}},
             0x03)
      .MdxFlag(0x02)  // Visual FoxPro's table flags: has a memo file
      .ExtraHeader(std::vector<uint8_t>(263, 0))
      .Record({LittleEndian32(uint32_t(-7)), LittleEndian64(123456),
               LittleEndian64(std::bit_cast<uint64_t>(2.5)),
               LittleEndian32(julianDay) + LittleEndian32(afternoon),
               std::string("Anna\0\0\0\0\0\x04", 10), LittleEndian32(8), "AB", "\x02"})
      .Record({LittleEndian32(0), LittleEndian64(0), LittleEndian64(0), std::string(8, '\0'),
               "ABCDEFGHIJ", LittleEndian32(0), "     ", "\x09"})
      .Write(path);
  testing_util::WriteBytes(dir.File("FOX.FPT"), FoxMemoFileWithBlock8("Notiz \x1A\x1A ok"));

  const CliResult dump = testing_util::RunCli("dump " + path);
  ASSERT_EQ(dump.exitCode, 0) << dump.out;
  const size_t firstRecord = dump.out.find("{\"recno\"");
  ASSERT_NE(firstRecord, std::string::npos) << dump.out;
  EXPECT_EQ(dump.out.substr(firstRecord),
            "{\"recno\":1,\"deleted\":false,\"values\":[-7,12.3456,2.5,\"2024-02-29T13:05:09\","
            "\"Anna\",\"Notiz \\u001a\\u001a ok\",\"AB\"]}\n"
            "{\"recno\":2,\"deleted\":false,\"values\":[0,0,0,null,\"ABCDEFGHIJ\",null,null]}\n");

  // Currency compares as a number in filters.
  const CliResult filtered = testing_util::RunCli("dump " + path + " --filter \"PRICE > 1\"");
  EXPECT_NE(filtered.out.find("{\"recno\":1,"), std::string::npos) << filtered.out;
  EXPECT_EQ(filtered.out.find("{\"recno\":2,"), std::string::npos) << filtered.out;

  const CliResult info = testing_util::RunCli("info " + path);
  EXPECT_EQ(info.exitCode, 0) << info.out;
  for (const char* line :
       {"level            Visual FoxPro (table level 25)\n", "version byte     0x30\n",
        "memo file        FOX.FPT (present)\n", "fields           7\n",
        "     2  PRICE        Y    ftCurrency       8        4      5  no\n",
        "     4  STAMP        T    ftDateTime       8        0     21  no, nullable\n",
        "     5  NAME         V    ftString        10        0     29  no, nullable\n",
        "     6  NOTE         M    ftMemo           4        0     39  no\n"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "in\n" << info.out;
  EXPECT_EQ(info.out.find("_NullFlags"), std::string::npos) << info.out;

  const CliResult page = testing_util::RunCli("export " + path + " -o " + dir.File("fox.htm"));
  ASSERT_EQ(page.exitCode, 0) << page.out;
  const auto html = ReadBytes(dir.File("fox.htm"));
  const std::string text(html.begin(), html.end());
  for (const char* cell : {">-7<", ">12.3456<", ">2.50<", ">Anna<", ">ABCDEFGHIJ<", ">AB<"})
    EXPECT_NE(text.find(cell), std::string::npos) << cell;

  // Some programs ship only the table: without --no-memo the memo file is required.
  std::filesystem::remove(dir.File("FOX.FPT"));
  const CliResult missing = testing_util::RunCli("dump " + path);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.out.find("Open: file not found"), std::string::npos) << missing.out;
  const CliResult noMemo = testing_util::RunCli("dump --no-memo " + path);
  EXPECT_EQ(noMemo.exitCode, 0) << noMemo.out;
  EXPECT_NE(noMemo.out.find("[-7,12.3456,2.5,\"2024-02-29T13:05:09\",\"Anna\",null,\"AB\"]"),
            std::string::npos)
      << noMemo.out;
  EXPECT_EQ(
      testing_util::RunCli("export --no-memo " + path + " -o " + dir.File("fox.htm")).exitCode, 0);
}

// Tables whose language byte names no code page, or the wrong one: --codepage says what the
// text really is, for reading and writing, and the stored byte stays. A table that names none
// gets a hint from ICU's detector in `info`.
// Some programs write 0x00 as the flag of a live record (Visual FoxPro tables among them): every
// way of reading shows such records; only a slot of zeros is no record, and an area starting
// with the end-of-file byte past the header's count ends the table.
TEST(ReadingCommands, RecordsFlaggedWithAZeroByteAreLive) {
  TempDir dir;
  const std::string path = dir.File("FOX.DBF");
  auto bytes = DbfBuilder(0x30, {{"NAME", 'C', 6}, {"QTY", 'I', 4}}, 0x03)
                   .ExtraHeader(std::vector<uint8_t>(263, 0))
                   .Record({"Anna", testing_util::LittleEndian32(1)})
                   .Record({"Bert", testing_util::LittleEndian32(2)}, true)
                   .Record({"", ""})
                   .Record({"Carl", testing_util::LittleEndian32(3)})
                   .Bytes();
  const size_t recordSize = 11, first = bytes.size() - 1 - 4 * recordSize;
  bytes[first] = 0x00;
  std::fill_n(bytes.begin() + long(first + 2 * recordSize), recordSize, 0);
  bytes[first + 3 * recordSize] = 0x00;
  // Past the header's count of 4: the end-of-file byte, then what is no record.
  bytes.back() = 0x1A;
  bytes.insert(bytes.end(), {'D', 'o', 'r', 'a', ' ', ' ', 4, 0, 0, 0});
  testing_util::WriteBytes(path, bytes);

  const auto records = [](const CliResult& result) {
    EXPECT_EQ(result.exitCode, 0) << result.out;
    return result.out.substr(std::min(result.out.size(), result.out.find("{\"recno\"")));
  };
  const std::string live =
      "{\"recno\":1,\"deleted\":false,\"values\":[\"Anna\",1]}\n"
      "{\"recno\":4,\"deleted\":false,\"values\":[\"Carl\",3]}\n";
  const std::string withDeleted =
      "{\"recno\":1,\"deleted\":false,\"values\":[\"Anna\",1]}\n"
      "{\"recno\":2,\"deleted\":true,\"values\":[\"Bert\",2]}\n"
      "{\"recno\":4,\"deleted\":false,\"values\":[\"Carl\",3]}\n";
  EXPECT_EQ(records(testing_util::RunCli("dump " + path)), live);
  EXPECT_EQ(records(testing_util::RunCli("dump --deleted " + path)), withDeleted);
  // Through the table component, as the window reads the table.
  EXPECT_EQ(records(testing_util::RunCli("dump --filter \"QTY > 0\" " + path)), live);
  EXPECT_EQ(records(testing_util::RunCli("dump --show-deleted " + path)), withDeleted);
  const CliResult info = testing_util::RunCli("info " + path);
  EXPECT_NE(info.out.find("records          4\n"), std::string::npos) << info.out;

  ASSERT_EQ(testing_util::RunCli("export " + path + " -o " + dir.File("fox.htm")).exitCode, 0);
  const auto html = ReadBytes(dir.File("fox.htm"));
  const std::string page(html.begin(), html.end());
  for (const char* cell : {">Anna<", ">Carl<"})
    EXPECT_NE(page.find(cell), std::string::npos) << cell;
  EXPECT_EQ(page.find(">Dora<"), std::string::npos);
  EXPECT_EQ(ReadBytes(path), bytes);  // reading changed nothing
}

// A field of a type this program does not know reads as its bytes, in hexadecimal, in every
// format; the other fields read as usual.
TEST(ReadingCommands, FieldsOfAnUnknownTypeShowTheirBytes) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  DbfBuilder(0x03, {{"NAME", 'C', 4}, {"PIC", 'P', 3}, {"QTY", 'N', 3}}, 0x57)
      .Record({"Anna", std::string("\x01\xAB\x00", 3), "  7"})
      .Write(path);
  const CliResult dump = testing_util::RunCli("dump " + path);
  ASSERT_EQ(dump.exitCode, 0) << dump.out;
  EXPECT_NE(dump.out.find("{\"name\":\"PIC\",\"type\":\"P\",\"length\":3,\"decimals\":0}"),
            std::string::npos)
      << dump.out;
  EXPECT_NE(dump.out.find("{\"recno\":1,\"deleted\":false,\"values\":[\"Anna\",\"01ab00\",7]}"),
            std::string::npos)
      << dump.out;
  EXPECT_EQ(testing_util::RunCli("dump --format csv " + path).out,
            "NAME,PIC,QTY\r\nAnna,01ab00,7\r\n");
  const CliResult sql = testing_util::RunCli("dump --format sql " + path);
  EXPECT_NE(sql.out.find("  pic bytea,\n"), std::string::npos) << sql.out;
  EXPECT_NE(sql.out.find("Anna\t\\\\x01ab00\t7\n"), std::string::npos) << sql.out;
  // Through the table component, as the window reads it.
  EXPECT_NE(testing_util::RunCli("dump --filter \"QTY = 7\" " + path).out.find("\"01ab00\""),
            std::string::npos);
  const CliResult info = testing_util::RunCli("info " + path);
  EXPECT_NE(info.out.find("     2  PIC          P    ftBytes          3        0      5  no\n"),
            std::string::npos)
      << info.out;
  ASSERT_EQ(testing_util::RunCli("export " + path + " -o " + dir.File("t.htm")).exitCode, 0);
  const auto html = ReadBytes(dir.File("t.htm"));
  EXPECT_NE(std::string(html.begin(), html.end()).find(">01ab00<"), std::string::npos);
}

TEST(ReadingCommands, CodePageGivenOnTheCommandLine) {
  TempDir dir;
  const std::string russian = dir.File("ru.dbf"), czech = dir.File("cz.dbf");
  // Code page 1251 text under language byte 0.
  DbfBuilder(0x03, {{"NAME", 'C', 30}}, 0x00)
      .Record({"\xCC\xEE\xF1\xEA\xE2\xE0 \xE3\xEE\xF0\xEE\xE4 \xE1\xEE\xEB\xFC\xF8\xEE\xE9"})
      .Record(
          {"\xCF\xF0\xE8\xE2\xE5\xF2 \xE8\xE7 \xD0\xEE\xF1\xF1\xE8\xE8, \xE4\xF0\xF3\xE7\xFC\xFF"})
      .Record({"\xCD\xEE\xE2\xEE\xF1\xE8\xE1\xE8\xF0\xF1\xEA \xE8 \xD1\xE8\xE1\xE8\xF0\xFC"})
      .Write(russian);
  // Code page 1250 text under language byte 0x57 (1252).
  DbfBuilder(0x03, {{"NAME", 'C', 30}}, 0x57)
      .Record({"P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2"})
      .Write(czech);
  const auto czechBefore = ReadBytes(czech);

  const CliResult hint = testing_util::RunCli("info " + russian);
  EXPECT_NE(hint.out.find("code page        1252 (default; the table names none)\n"),
            std::string::npos)
      << hint.out;
  EXPECT_NE(hint.out.find("code page hint   windows-1251 (confidence "), std::string::npos)
      << hint.out;
  EXPECT_NE(hint.out.find("try --codepage 1251\n"), std::string::npos) << hint.out;
  const CliResult given = testing_util::RunCli("info --codepage 1251 " + russian);
  EXPECT_NE(given.out.find("code page        1251 (--codepage; the table names none)\n"),
            std::string::npos)
      << given.out;
  EXPECT_NE(
      testing_util::RunCli("dump --codepage 1251 " + russian).out.find("\"Москва город большой\""),
      std::string::npos);

  EXPECT_NE(
      testing_util::RunCli("dump --codepage 1250 " + czech).out.find("\"Příliš žluťoučký kůň\""),
      std::string::npos);
  EXPECT_EQ(testing_util::RunCli("info " + czech).out.find("code page hint"), std::string::npos);
  const CliResult page =
      testing_util::RunCli("export --codepage 1250 " + czech + " -o " + dir.File("cz.htm"));
  ASSERT_EQ(page.exitCode, 0) << page.out;
  const auto html = ReadBytes(dir.File("cz.htm"));
  EXPECT_NE(std::string(html.begin(), html.end()).find(">Příliš žluťoučký kůň<"),
            std::string::npos);
  EXPECT_EQ(ReadBytes(czech), czechBefore);

  // Appending in the given code page; the language byte stays 0x57.
  testing_util::WriteBytes(dir.File("in.jsonl"),
                           {'{', '"', 'N', 'A', 'M', 'E', '"', ':', '"', 0xC5, 0xA1, '"', '}'});
  const CliResult appended =
      testing_util::RunCli("append --codepage 1250 " + czech + " " + dir.File("in.jsonl"));
  ASSERT_EQ(appended.exitCode, 0) << appended.out;
  const auto after = ReadBytes(czech);
  EXPECT_EQ(after[29], 0x57);
  const size_t secondRecord = size_t(after[8] | (after[9] << 8)) + 31;
  ASSERT_GT(after.size(), secondRecord + 1);
  EXPECT_EQ(after[secondRecord + 1], 0x9A);  // š in 1250, the new record's first character

  const CliResult refused = testing_util::RunCli("dump --codepage 620 " + czech);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.out.find("--codepage 620: not a code page"), std::string::npos) << refused.out;
}

TEST(InfoCommand, ShowsHeaderAndFields) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  DbfBuilder(0x03, {{"NAME", 'C', 0x10, 0x01}, {"NOTE", 'M', 10}}, 0x57).Write(path);
  testing_util::WriteBytes(dir.File("t.dbt"), MemoFileWithBlock3(""));
  const CliResult result = testing_util::RunCli("info " + path);
  EXPECT_EQ(result.exitCode, 0);
  for (const char* line :
       {"level            dBASE IV (table level 4)\n", "version byte     0x03\n",
        "language driver  0x57\n", "code page        1252\n", "records          0\n",
        "header length    97\n", "record length    283\n", "memo file        t.dbt (present)\n",
        "     1  NAME         C    ftString       272        0      1  no\n",
        "     2  NOTE         M    ftMemo          10        0    273  no\n"})
    EXPECT_NE(result.out.find(line), std::string::npos) << line << "in\n" << result.out;
}

TEST(ReadingCommands, NeverChangeOrCreateFiles) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  // The header's count is wrong, a production index is announced and missing, and the memo
  // file's block size needs repair: opening for writing would correct all of that.
  DbfBuilder(0x8B, {{"NOTE", 'M', 10}, {"N", 'N', 3}}, 0x57)
      .MdxFlag(1)
      .HeaderRecordCount(9)
      .Record({"", "1"})
      .Write(path);
  testing_util::WriteBytes(dir.File("t.dbt"), std::vector<uint8_t>(512, 0));
  const auto before = ReadBytes(path);
  for (const char* command : {"info ", "dump ", "dump --deleted "}) {
    const CliResult result = testing_util::RunCli(command + path);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(ReadBytes(path), before) << command;
    EXPECT_EQ(ReadBytes(dir.File("t.dbt")), std::vector<uint8_t>(512, 0)) << command;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
}

TEST(ReadingCommands, FailuresAndUsageErrors) {
  TempDir dir;
  testing_util::WriteBytes(dir.File("bad.dbf"), std::vector<uint8_t>(40, 0x42));
  struct Case {
    std::string arguments;
    int exitCode;
    std::string message;
  } const kCases[] = {
      {"dump " + dir.File("bad.dbf"), 1, "Invalid DBF file."},
      {"info " + dir.File("bad.dbf"), 1, "Invalid DBF file."},
      {"dump " + dir.File("missing.dbf"), 1, "Open: file not found"},
      {"dump", 2, "TABLE is required"},
      {"info a b", 2, ""},
  };
  for (const auto& c : kCases) {
    const CliResult result = testing_util::RunCli(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << ": " << result.out;
    EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.dbf")));
}
