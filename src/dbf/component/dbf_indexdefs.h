// The index definitions of a table component (its IndexDefs): one item per tag of the
// production index, filled from the tag when the component reads its field definitions, and
// the items a caller adds (an .ndx file or a tag to open with the table). Two searches find
// an item by its name and by its key expression. A plain value collection.
#pragma once

#include <string>
#include <vector>

#include "dbf/index/dbf_idxfile.h"

namespace dbf {

class TDbfIndexDefs {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TDbfIndexDef& Items(int32_t i) { return FItems[static_cast<size_t>(i)]; }
  const TDbfIndexDef& Items(int32_t i) const { return FItems[static_cast<size_t>(i)]; }
  TDbfIndexDef& Add(const TDbfIndexDef& def);
  void Clear() { FItems.clear(); }
  // The first item whose IndexFile is `name` exactly (case counts); nullptr when none.
  const TDbfIndexDef* FindByIndexFile(const std::string& name) const;
  // The first item whose SortField, trimmed and upper-cased, is `text` trimmed and
  // upper-cased; nullptr when none or when `text` is blank.
  const TDbfIndexDef* FindBySortField(const std::string& text) const;
  // Drops the items filled from tags of the production index (no extension in the name) and
  // adds one per tag of `production` that no item names; nothing more without a file.
  void RefreshFrom(TIndexFile* production);

 private:
  std::vector<TDbfIndexDef> FItems;
};

// True when `name` has an extension: it names an index file, not a tag.
bool NamesIndexFile(const std::string& name);

}  // namespace dbf
