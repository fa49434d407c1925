/*
 * Finds which of a table's files writing a page would replace. It gathers the table file and every
 * entry in the table's folder named like the table, or like its stem with .dbt, .fpt or .mdx,
 * ignoring ASCII case. An existing page is then matched by device and inode; a new page is matched
 * by its folder's identity and its name.
 */
#include "export/page_target.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace exporter {
namespace {

namespace fs = std::filesystem;

// Device and inode together tell one file apart from another whatever path reaches it; comparing
// two std::optional values finds them equal only when both are empty or both hold equal
// identities.
struct TFileIdentity {
  dev_t Device;
  ino_t Inode;
  bool operator==(const TFileIdentity&) const = default;
};

// The identity of what `path` names (links followed); none when nothing is there.
std::optional<TFileIdentity> IdentityOf(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return TFileIdentity{st.st_dev, st.st_ino};
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

fs::path FolderOf(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

}  // namespace

std::string TableFileReplacedBy(const std::string& pagePath, const std::string& tablePath) {
  const fs::path table(tablePath);
  const std::string tableName = table.filename().string();
  const size_t dot = tableName.find_last_of('.');
  // Only the last extension is dropped: "a.b.dbf" gives "a.b", and a name with no dot is its own
  // stem.
  const std::string stem = dot == std::string::npos ? tableName : tableName.substr(0, dot);
  const std::array<std::string, 4> names = {tableName, stem + ".dbt", stem + ".fpt", stem + ".mdx"};
  auto isTableName = [&](std::string_view name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& own) { return EqualIgnoringAsciiCase(name, own); });
  };

  const fs::path folder = FolderOf(table);
  // The table stays in the list even when the folder scan fails, so an existing page is always
  // compared with it.
  std::vector<fs::path> own = {table};
  std::error_code error;
  // An error opening or reading the folder ends the scan without throwing; the entries found so
  // far are kept.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (isTableName(it->path().filename().string())) own.push_back(it->path());

  const fs::path page(pagePath);
  if (const auto pageIdentity = IdentityOf(page)) {
    for (const fs::path& file : own)
      if (IdentityOf(file) == pageIdentity) return file.string();
    return "";
  }
  // A page not there yet takes a table's file name only by being created in its folder.
  const auto pageFolder = IdentityOf(FolderOf(page));
  // When either folder cannot be examined its identity is empty and no longer matches the other,
  // so nothing is reported.
  if (pageFolder && pageFolder == IdentityOf(folder) && isTableName(page.filename().string()))
    return (folder / page.filename()).string();
  return "";
}

}  // namespace exporter
