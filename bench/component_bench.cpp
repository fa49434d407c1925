// The table component against the direct table-file source on a generated 1-million-record
// table: walking every record (First, Next until Eof) reading every field as text, and
// exporting the whole table as a page. The component's walk is timed twice: AsString (a
// string per value) and through the export's record source (each field's TextView).
// Argument: the table level (4, or 7 with binary fields). TABULET_BENCH_RECORDS overrides the
// record count; tables and pages are written to the temp folder.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/table_gen.h"
#include "dbf/component/dbf.h"
#include "export/dataset_source.h"
#include "export/dbf_file_source.h"
#include "export/html_export.h"

namespace {

using bench::TempFile;

int32_t RecordCount() {
  return bench::BenchRecordCount(1000000);
}

const std::string& TablePath(int level) {
  return bench::BenchTablePath(level, RecordCount());
}

std::unique_ptr<dbf::TDbfFile> OpenFile(int level) {
  auto table = std::make_unique<dbf::TDbfFile>(TablePath(level));
  table->SetMode(dbf::pfReadOnly);
  table->Open();
  return table;
}

std::unique_ptr<dbf::TDbf> OpenComponent(int level) {
  auto component = std::make_unique<dbf::TDbf>();
  component->SetTableName(TablePath(level));
  component->SetReadOnly(true);
  component->Open();
  return component;
}

void Report(benchmark::State& state, int64_t records) {
  state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}

// Every field's text of every record of `source`, once an iteration. A template, so that the
// direct source's calls are made as the dumps make them: on its own (final) type.
template <class Source>
void WalkSource(benchmark::State& state, Source& source) {
  exporter::TTextBuffer text;
  int64_t records = 0;
  for (auto _ : state) {
    for (source.GoFirst(); !source.IsAtEnd(); source.GoNext(), ++records) {
      text.Clear();
      for (int i = 0; i < source.FieldCount(); ++i) source.FieldText(i, text);
      benchmark::DoNotOptimize(text.Data());
    }
  }
  Report(state, records);
}

// The direct source.
void BM_WalkDirect(benchmark::State& state) {
  auto table = OpenFile(static_cast<int>(state.range(0)));
  exporter::TDbfFileSource source(*table);
  WalkSource(state, source);
}

// The component: First, Next until Eof, every field's AsString.
void BM_WalkComponent(benchmark::State& state) {
  auto component = OpenComponent(static_cast<int>(state.range(0)));
  int64_t records = 0;
  for (auto _ : state) {
    for (component->First(); !component->Eof(); component->Next(), ++records)
      for (int32_t i = 0; i < component->FieldCount(); ++i) {
        std::string value = component->Fields(i).AsString();
        benchmark::DoNotOptimize(value.data());
      }
  }
  Report(state, records);
}

// The component through the export's record source, the walk the direct one makes: every
// field's text as the window shows it, without a string per value.
void BM_WalkComponentSource(benchmark::State& state) {
  auto component = OpenComponent(static_cast<int>(state.range(0)));
  exporter::TDataSetSource source(*component);
  WalkSource(state, source);
}

void BM_ExportDirect(benchmark::State& state) {
  auto table = OpenFile(static_cast<int>(state.range(0)));
  int64_t records = 0;
  for (auto _ : state) {
    exporter::TDbfFileSource source(*table);
    exporter::ExportHtml(source, {}, TempFile("tabulet-bench-direct.htm"));
    records += RecordCount();
  }
  Report(state, records);
}

void BM_ExportComponent(benchmark::State& state) {
  auto component = OpenComponent(static_cast<int>(state.range(0)));
  int64_t records = 0;
  for (auto _ : state) {
    exporter::TDataSetSource source(*component);
    exporter::ExportHtml(source, {}, TempFile("tabulet-bench-component.htm"));
    records += RecordCount();
  }
  Report(state, records);
}

}  // namespace

BENCHMARK(BM_WalkDirect)->Arg(4)->Arg(7)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WalkComponent)->Arg(4)->Arg(7)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WalkComponentSource)->Arg(4)->Arg(7)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ExportDirect)->Arg(4)->Arg(7)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ExportComponent)->Arg(4)->Arg(7)->Unit(benchmark::kMillisecond)->MinTime(2);

BENCHMARK_MAIN();
