// Writes large benchmark tables directly as bytes, without the engine: a header for the asked
// level, the fields NAME C(20), QTY N(10), PRICE N(12,2), DAY D, OK L and, for dBASE 7, ID I,
// RATE O and STAMP @, then `records` records of deterministic varied values. With a memo file
// (levels 4 and 25) a NOTE M field follows, its texts of 0 to about 900 bytes in a .dbt of
// dBASE IV blocks (level 4) or a FoxPro .fpt (level 25) beside the table. Shared by the
// make_table program and the benchmarks, which also take their record count and their cached
// tables in the temp folder from here.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// `level` is a table level: 3, 4, 7 or 25. Throws std::runtime_error when the file cannot be
// written or the level is unknown.
// `withMemo` needs level 4 or 25. `europeanDriver` other than 0 (level 3 or 4 only) writes
// European names instead ("Größer, Inés 59849": umlauts, ß, accents, mixed case) in NAME C(30)
// and cities in CITY C(20), before QTY, PRICE, DAY and OK, under that language driver byte:
// in DOS 437 for 0x1B, else in Windows 1252.
void WriteBenchTable(const std::string& path, int level, int32_t records, bool withMemo = false,
                     int europeanDriver = 0);

// The number of records a benchmark runs on: TABULET_BENCH_RECORDS when set, else `fallback`.
int32_t BenchRecordCount(int32_t fallback);

// `name` in the temp folder.
std::string TempFile(const std::string& name);

// A generated table of `level` without memo and with `records` records in the temp folder. It is
// written on the first call for a level and count and kept for later runs, which find it by
// its name ("tabulet-bench-4-1000000.dbf"). Single-threaded.
const std::string& BenchTablePath(int level, int32_t records);

}  // namespace bench
