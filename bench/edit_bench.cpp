// Editing records one by one in shared access: through the table component (Edit, two fields
// set, Post, Next: the record lock, the fresh read, the rewrite and the resynchronisation) and
// through the table file directly (LockRecord, the same two fields encoded, UnlockRecord; and,
// for reference, ReadRecord and WriteRecord without any lock). Runs on a generated dBASE IV
// table of 100,000 records (TABULET_BENCH_RECORDS overrides) in the temp folder, copied afresh
// for every benchmark; reports records/s.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/table_gen.h"
#include "dbf/component/dbf.h"
#include "dbf/table/dbf_dbffile.h"

namespace {

// A fresh copy of the generated table, so that every benchmark edits the same bytes.
std::string FreshTable() {
  const std::string& source = bench::BenchTablePath(4, bench::BenchRecordCount(100000));
  const std::string copy = bench::TempFile("tabulet-edit-bench-copy.dbf");
  std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

// Field numbers (0-based) of QTY N(10) and PRICE N(12,2).
constexpr int32_t kQty = 1, kPrice = 2;

void Report(benchmark::State& state, int64_t records) {
  state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}

void BM_EditThroughComponent(benchmark::State& state) {
  const std::string path = FreshTable();
  dbf::TDbf table;
  table.SetTableName(path);
  table.Open();
  db::TField& qty = table.FieldByName("QTY");
  db::TField& price = table.FieldByName("PRICE");
  int64_t records = 0;
  for (auto _ : state) {
    int32_t value = 0;
    for (table.First(); !table.Eof(); table.Next(), ++records, ++value) {
      table.Edit();
      qty.SetAsInteger(value);
      price.SetAsFloat(value * 0.25);
      table.Post();
    }
  }
  Report(state, records);
}

// Sets the two fields of every record in place, each record taken with `take` and given back
// with `give` (with or without the record lock).
template <typename Take, typename Give>
void RewriteEveryRecord(benchmark::State& state, Take take, Give give) {
  const std::string path = FreshTable();
  dbf::TDbfFile table(path);
  table.SetMode(dbf::pfReadWriteOpen);
  table.Open();
  std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
  int64_t records = 0;
  for (auto _ : state) {
    const int32_t count = table.GetRecordCount();
    for (int32_t recNo = 1; recNo <= count; ++recNo, ++records) {
      take(table, recNo, record.data());
      const double qty = recNo - 1, price = (recNo - 1) * 0.25;
      table.SetFieldData(kQty, dbf::ftFloat, &qty, record.data());
      table.SetFieldData(kPrice, dbf::ftFloat, &price, record.data());
      give(table, recNo, record.data());
    }
  }
  Report(state, records);
}

void BM_EditThroughTableFile(benchmark::State& state) {
  RewriteEveryRecord(
      state,
      [](dbf::TDbfFile& table, int32_t recNo, uint8_t* record) { table.LockRecord(recNo, record); },
      [](dbf::TDbfFile& table, int32_t recNo, uint8_t* record) {
        table.UnlockRecord(recNo, record);
      });
}

void BM_RewriteWithoutLocks(benchmark::State& state) {
  RewriteEveryRecord(
      state,
      [](dbf::TDbfFile& table, int32_t recNo, uint8_t* record) { table.ReadRecord(recNo, record); },
      [](dbf::TDbfFile& table, int32_t recNo, uint8_t* record) {
        table.WriteRecord(recNo, record);
      });
}

BENCHMARK(BM_EditThroughComponent)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EditThroughTableFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RewriteWithoutLocks)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
