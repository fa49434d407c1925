// The table component in a tag's order on a generated 1-million-record dBASE IV table with a
// 30-character text tag (NAME + STR(QTY, 10)): opening in that order and reading the first 50
// records, Last, locating a record by its key through the index, the export in that order
// beside the export in file order, and a walk with a filter that keeps one record in a
// thousand beside the plain walk. The indexed copy of the table is made once in the temp
// folder (tabulet-bench-order-N.dbf/.mdx). TABULET_BENCH_RECORDS overrides the count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/table_gen.h"
#include "dbf/component/dbf.h"
#include "export/dataset_source.h"
#include "export/dbf_file_source.h"
#include "export/html_export.h"

namespace {

constexpr const char* kTag = "KEY30";
constexpr const char* kExpression = "NAME + STR(QTY, 10)";

int32_t RecordCount() {
  return bench::BenchRecordCount(1000000);
}

// The generated table copied beside the plain one, with a production index of the text tag.
const std::string& IndexedTable() {
  static const std::string path = [] {
    const std::string copy =
        bench::TempFile("tabulet-bench-order-" + std::to_string(RecordCount()) + ".dbf");
    const std::string mdx = copy.substr(0, copy.size() - 4) + ".mdx";
    if (!std::filesystem::exists(copy) || !std::filesystem::exists(mdx)) {
      std::filesystem::remove(mdx);
      std::filesystem::copy_file(bench::BenchTablePath(4, RecordCount()), copy,
                                 std::filesystem::copy_options::overwrite_existing);
      dbf::TDbfFile file(copy);
      file.SetMode(dbf::pfExclusiveOpen);
      file.Open();
      file.OpenIndex(kTag, kExpression, 0, true);
    }
    return copy;
  }();
  return path;
}

std::unique_ptr<dbf::TDbf> Open(const std::string& indexName) {
  auto component = std::make_unique<dbf::TDbf>();
  component->SetTableName(IndexedTable());
  component->SetReadOnly(true);
  component->SetIndexName(indexName);
  component->Open();
  return component;
}

void BM_OpenInOrderAndRead50(benchmark::State& state) {
  IndexedTable();
  for (auto _ : state) {
    auto component = Open(kTag);
    int read = 0;
    for (component->First(); !component->Eof() && read < 50; component->Next(), ++read) {
      std::string name = component->FieldByName("NAME").AsString();
      benchmark::DoNotOptimize(name.data());
    }
  }
}

void BM_LastInOrder(benchmark::State& state) {
  auto component = Open(kTag);
  for (auto _ : state) {
    component->Last();
    component->First();
  }
}

// Keys of records spread over the table, as the tag builds them.
std::vector<std::string> SomeKeys(dbf::TDbf& component, int count) {
  std::vector<std::string> keys;
  std::mt19937 random(11);
  for (int i = 0; i < count; ++i) {
    component.SetRecNo(static_cast<int32_t>(random() % RecordCount()) + 1);
    char qty[16];
    std::snprintf(qty, sizeof qty, "%10.0f", component.FieldByName("QTY").AsFloat());
    std::string name = component.FieldByName("NAME").AsString();
    name.resize(20, ' ');
    keys.push_back(name + qty);
  }
  return keys;
}

void BM_FindByKeyValuesOnTheIndex(benchmark::State& state) {
  auto component = Open("");
  const std::vector<std::string> keys = SomeKeys(*component, 1000);
  component->SetIndexName(kTag);
  size_t i = 0;
  int64_t found = 0;
  for (auto _ : state) {
    found += component->FindByKeyValues(kExpression, {keys[i++ % keys.size()]}, 0);
  }
  if (found != static_cast<int64_t>(state.iterations())) state.SkipWithError("a key was missed");
}

void BM_Export(benchmark::State& state) {
  auto component = Open(state.range(0) ? kTag : "");
  for (auto _ : state) {
    if (state.range(0)) {
      exporter::TDataSetSource source(*component);
      exporter::ExportHtml(source, {}, bench::TempFile("tabulet-bench-order.htm"));
    } else {
      // What export writes in file order: the table file read directly.
      dbf::TDbfFile table(IndexedTable());
      table.SetMode(dbf::pfReadOnly);
      table.Open();
      exporter::TDbfFileSource source(table);
      exporter::ExportHtml(source, {}, bench::TempFile("tabulet-bench-order.htm"));
    }
  }
}

void BM_Walk(benchmark::State& state) {
  auto component = Open("");
  if (state.range(0)) {
    component->SetFilter("RECNO() <= " + std::to_string(RecordCount() / 1000));
    component->SetFiltered(true);
  }
  int64_t records = 0;
  for (auto _ : state)
    for (component->First(); !component->Eof(); component->Next()) ++records;
  state.counters["records"] = double(records) / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_OpenInOrderAndRead50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LastInOrder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindByKeyValuesOnTheIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Export)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Walk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);

BENCHMARK_MAIN();
