// Index timings on a large table (build/bench/make_table): building a tag from all records,
// walking it in key order, random key searches on a warm file, and appends into a table with
// tags against the same appends without. Whole operations are timed once; bench/index_bench.sh
// runs them beside SQLite doing the same work.
//   index_bench build TABLE EXPR      a new .ndx of EXPR over every record
//   index_bench walk TABLE            the .ndx of the last build, in key order
//   index_bench seek TABLE N          N searches for keys of random records, one file open
//   index_bench append TABLE N TAGS   N appends into a copy of TABLE's layout with TAGS tags
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dbf/index/dbf_idxfile.h"
#include "dbf/table/dbf_dbffile.h"
#include "platform/exceptions.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::unique_ptr<dbf::TDbfFile> OpenTable(const std::string& path, dbf::TPagedFileMode mode) {
  auto table = std::make_unique<dbf::TDbfFile>(path);
  table->SetMode(mode);
  table->SetUseFloatFields(true);
  table->Open();
  return table;
}

std::string IndexPath(const std::string& table) {
  return std::filesystem::path(table).replace_extension(".ndx").string();
}

std::unique_ptr<dbf::TIndexFile> OpenIndex(dbf::TDbfFile& table, const std::string& path,
                                           dbf::TPagedFileMode mode) {
  auto index = std::make_unique<dbf::TIndexFile>(&table, path);
  index->SetMode(mode);
  index->SetAutoCreate(true);
  index->Open();
  index->SelectTag(0);
  return index;
}

void Build(const std::string& tablePath, const std::string& expression) {
  auto table = OpenTable(tablePath, dbf::pfExclusiveOpen);
  std::filesystem::remove(IndexPath(tablePath));
  const auto start = Clock::now();
  auto index = OpenIndex(*table, IndexPath(tablePath), dbf::pfExclusiveCreate);
  index->AddTag(expression, "", 0);
  index->BuildIndex("");
  index->Close();
  std::printf("build %-24s %8d records  %.3f s\n", expression.c_str(), table->GetRecordCount(),
              Seconds(start));
}

void Walk(const std::string& tablePath) {
  auto table = OpenTable(tablePath, dbf::pfExclusiveOpen);
  auto index = OpenIndex(*table, IndexPath(tablePath), dbf::pfExclusiveOpen);
  const auto start = Clock::now();
  int64_t count = 0, checksum = 0;
  index->GotoBOF();
  while (index->Next()) {
    ++count;
    checksum += index->CurrentRecNo();
  }
  std::printf("walk  %8lld keys  %.3f s  (%.3f us per key, checksum %lld)\n",
              static_cast<long long>(count), Seconds(start), Seconds(start) * 1e6 / count,
              static_cast<long long>(checksum));
}

void Seek(const std::string& tablePath, int count) {
  auto table = OpenTable(tablePath, dbf::pfExclusiveOpen);
  auto index = OpenIndex(*table, IndexPath(tablePath), dbf::pfExclusiveOpen);
  index->Tag()->EnsureExpression();
  // The keys of random records, built before the clock starts.
  std::mt19937 random(42);
  const int32_t records = table->GetRecordCount();
  const size_t keyLength = static_cast<size_t>(index->Tag()->KeyLength());
  std::vector<uint8_t> keys(static_cast<size_t>(count) * (keyLength + 1));
  std::vector<uint8_t> record(static_cast<size_t>(table->GetRecordSize()));
  for (int i = 0; i < count; ++i) {
    table->ReadRecord(static_cast<int32_t>(random() % records) + 1, record.data());
    std::memcpy(&keys[i * (keyLength + 1)], index->Tag()->ExtractKey(record.data()), keyLength);
  }
  int found = 0;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i)
    if (index->FindKeyValue(-2, &keys[i * (keyLength + 1)]) == 0) ++found;
  const double seconds = Seconds(start);
  std::printf("seek  %8d searches  %d found  %.3f s  (%.2f us per search)\n", count, found, seconds,
              seconds * 1e6 / count);
}

void Append(const std::string& tablePath, int count, int tags) {
  const std::string copy = tablePath + ".append.dbf";
  auto source = OpenTable(tablePath, dbf::pfReadOnly);
  std::vector<uint8_t> record(static_cast<size_t>(source->GetRecordSize()));
  {
    // An empty table of the same layout: the header bytes with no records.
    std::vector<uint8_t> header(static_cast<size_t>(source->GetHeaderSize()));
    source->ReadChunk(header.data(), static_cast<int32_t>(header.size()), 0);
    std::memset(&header[4], 0, 4);
    header[28] = 0;
    FILE* file = std::fopen(copy.c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), file);
    std::fclose(file);
  }
  std::filesystem::remove(std::filesystem::path(copy).replace_extension(".mdx"));
  auto table = OpenTable(copy, dbf::pfExclusiveOpen);
  const char* expressions[] = {"NAME + STR(QTY, 10)", "PRICE", "DTOS(DAY) + NAME"};
  for (int t = 0; t < tags; ++t)
    table->OpenIndex("TAG" + std::to_string(t), expressions[t % 3], 0, true);
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    source->ReadRecord(i % source->GetRecordCount() + 1, record.data());
    table->Insert(record.data());
  }
  table->Close();
  const double seconds = Seconds(start);
  std::printf("append %7d records, %d tags  %.3f s  (%.0f records/s)\n", count, tags, seconds,
              count / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: index_bench build|walk|seek|append TABLE [ARG...]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string table = argv[2];
  try {
    if (mode == "build" && argc >= 4)
      Build(table, argv[3]);
    else if (mode == "walk")
      Walk(table);
    else if (mode == "seek" && argc >= 4)
      Seek(table, std::atoi(argv[3]));
    else if (mode == "append" && argc >= 5)
      Append(table, std::atoi(argv[3]), std::atoi(argv[4]));
    else
      return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "index_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
