// What the table fuzz targets share: the input's bytes become a table file (one scratch file
// per fuzzing process, rewritten for every input), which is opened read-only and handed to the
// target. Bytes after a line "--memo--" become the table's memo file (as .dbt and as .fpt);
// without it the table has none. The engine's answers to bad bytes are expected; any other
// exception escapes and counts as a finding.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dbf/table/dbf_dbffile.h"
#include "platform/exceptions.h"

namespace fuzzing {

inline const std::string& ScratchPath() {
  static const std::string path = [] {
    std::string pattern = "/tmp/tabulet-fuzz-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    return pattern;
  }();
  return path;
}

inline void WriteScratch(const std::string& path, std::string_view bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
    std::abort();
  std::fclose(file);
}

// Calls use(table) for the table the bytes make, unless it does not open.
template <typename Use>
void WithTable(const uint8_t* data, size_t size, Use use) {
  static constexpr std::string_view kMemoMark = "\n--memo--\n";
  const std::string& path = ScratchPath();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find(kMemoMark);
  WriteScratch(path, input.substr(0, cut));
  for (const char* extension : {".dbt", ".fpt"}) {
    if (cut == std::string_view::npos) {
      unlink((path + extension).c_str());
    } else {
      WriteScratch(path + extension, input.substr(cut + kMemoMark.size()));
    }
  }
  const size_t tableSize = cut == std::string_view::npos ? size : cut;
  try {
    dbf::TDbfFile table(path);
    table.SetMode(dbf::pfReadOnly);
    table.SetUseFloatFields(tableSize % 2 == 0);
    table.Open();
    if (!table.ForceClose()) use(table);
  } catch (const platform::EDbfError&) {
    // "Invalid DBF file." and the field-count error are the expected answers to bad bytes.
  } catch (const platform::Exception& error) {
    // A table with memo fields whose memo file is missing may not open; nothing else may fail.
    if (std::string(error.what()).rfind("Open: file not found:", 0) != 0) throw;
  }
}

}  // namespace fuzzing
