// make_table: writes a benchmark table (see table_gen.h) of the given level and size.
//   make_table [--records N] [--level 3|4|7|25] [--memo] [--european [--driver 0x57|0x1B]]
//              OUTPUT.dbf
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>

#include "bench/table_gen.h"

// Without --european the --driver text is never parsed, and 0 is passed to ask for the common
// fields.
int main(int argc, char** argv) {
  CLI::App app{"Write a large table for benchmarks, directly as bytes"};
  int32_t records = 1000000;
  int level = 4;
  std::string path;
  bool withMemo = false;
  app.add_option("--records", records, "number of records")->check(CLI::NonNegativeNumber);
  // Only the levels WriteBenchTable knows; it also refuses --memo outside levels 4 and 25 and
  // --european outside 3 and 4 by throwing.
  app.add_option("--level", level, "table level")->check(CLI::IsMember({3, 4, 7, 25}));
  app.add_flag("--memo", withMemo,
               "add a memo field NOTE with a memo file (.dbt at level 4, .fpt at level 25)");
  bool european = false;
  std::string driver = "0x57";
  app.add_flag("--european", european,
               "NAME C(30) of European names (umlauts, accents, mixed case) and CITY C(20), "
               "level 3 or 4");
  app.add_option("--driver", driver,
                 "--european: the language driver byte, 0x57 (Windows 1252) or 0x1B (DOS 437)");
  app.add_option("OUTPUT", path, "the .dbf file to write")->required();
  // On --help or a bad option, CLI11_PARSE returns from main with CLI11's exit code before
  // anything is written.
  CLI11_PARSE(app, argc, argv);
  try {
    // Base 0 lets std::stoul read "0x57" as hex or "87" as decimal, the same byte; text that is
    // not a number throws and is reported below.
    const int driverByte = european ? static_cast<int>(std::stoul(driver, nullptr, 0)) : 0;
    bench::WriteBenchTable(path, level, records, withMemo, driverByte);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_table: %s\n", error.what());
    return 1;
  }
  return 0;
}
