/*
 * Keeps a table component's list of index definitions. Callers add items, and two lookups find one
 * by its exact IndexFile name or by its SortField, compared blank-trimmed and upper-cased.
 * RefreshFrom rebuilds the items that stand for tags of an MDX production index and leaves items
 * that name index files alone.
 */
#include "dbf/component/dbf_indexdefs.h"

#include <algorithm>

namespace dbf {

namespace {

// Strips blanks and tabs at both ends and upper-cases ASCII letters only, so " name+city " becomes
// "NAME+CITY"; an all-blank text gives an empty one.
std::string TrimmedUpper(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  std::string result = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

}  // namespace

// Only '/' separates directories: "data/cust.ndx" names a file, while "CUST" and "v1.2/CUST"
// (whose dot lies before the slash) do not.
bool NamesIndexFile(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

TDbfIndexDef& TDbfIndexDefs::Add(const TDbfIndexDef& def) {
  FItems.push_back(def);
  return FItems.back();
}

const TDbfIndexDef* TDbfIndexDefs::FindByIndexFile(const std::string& name) const {
  for (const TDbfIndexDef& def : FItems)
    if (def.IndexFile == name) return &def;
  return nullptr;
}

const TDbfIndexDef* TDbfIndexDefs::FindBySortField(const std::string& text) const {
  const std::string wanted = TrimmedUpper(text);
  if (wanted.empty()) return nullptr;
  for (const TDbfIndexDef& def : FItems)
    if (TrimmedUpper(def.SortField) == wanted) return &def;
  return nullptr;
}

void TDbfIndexDefs::RefreshFrom(TIndexFile* production) {
  std::erase_if(FItems, [](const TDbfIndexDef& def) {
    return def.FromIndexFile && !NamesIndexFile(def.IndexFile);
  });
  if (production == nullptr || !production->IsMdx()) return;
  for (const std::string& tag : production->GetTagNames()) {
    // A tag already named exactly by any item, including one a caller added, is not added a second
    // time.
    if (FindByIndexFile(tag) != nullptr) continue;
    TDbfIndexDef def;
    production->FillIndexDef(tag, def);
    FItems.push_back(def);
  }
}

}  // namespace dbf
