// The table file's index list: the production index opened with the table, and indexes
// opened or created on the table's behalf. Their keys follow every append, edit and deletion
// through the calls of dbf_dbfwrite.cpp.
#include <strings.h>

#include <algorithm>

#include "dbf/index/dbf_idxfile.h"
#include "dbf/table/dbf_dbffile.h"
#include "dbf/table/dbf_layout.h"
#include "platform/exceptions.h"
#include "platform/file.h"

namespace dbf {

namespace {

bool HasExtension(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

void TDbfFile::OpenProductionIndex() {
  auto index = std::make_unique<TIndexFile>(this, ProductionIndexName());
  index->SetMode(FMode);
  index->SetAutoCreate(false);
  index->FOnLocaleError = FOnLocaleError;
  index->FOnWarning = FOnIndexWarning;
  index->FTableCodePage = FUseCodePage;
  try {
    index->Open();
  } catch (const platform::EDbfError&) {
    // A reader needs no index to read the records: a damaged production index leaves it
    // reading them in file order. A writer could not keep it current, so it may not open.
    if (FMode != pfReadOnly) throw;
    return;
  }
  // The locale answer was not to use the index.
  if (index->TagsSkipped()) return;
  for (const std::string& name : index->GetTagNames()) FIndexNames.push_back(name);
  FIndexFiles.insert(FIndexFiles.begin(), std::move(index));
  OrderIndexLocks();
}

void TDbfFile::OrderIndexLocks() {
  FIndexLockOrder.clear();
  for (const auto& file : FIndexFiles) FIndexLockOrder.push_back(file.get());
  std::sort(FIndexLockOrder.begin(), FIndexLockOrder.end(),
            [](const TIndexFileBase* a, const TIndexFileBase* b) {
              return a->LockOrderKey() < b->LockOrderKey();
            });
}

TIndexFileBase* TDbfFile::FindIndex(const std::string& indexName) {
  for (auto& file : FIndexFiles) {
    auto* index = dynamic_cast<TIndexFile*>(file.get());
    if (index == nullptr) continue;
    if (index->IsMdx()) {
      if (index->FindTag(indexName) >= 0) return index;
    } else {
      const std::string& path = index->GetFileName();
      const std::string name = path.substr(path.find_last_of('/') + 1);
      if (strcasecmp(name.c_str(), indexName.c_str()) == 0 ||
          strcasecmp(path.c_str(), indexName.c_str()) == 0)
        return index;
    }
  }
  return nullptr;
}

void TDbfFile::OpenIndex(const std::string& indexName, const std::string& expression,
                         uint8_t options, bool create) {
  auto* found = dynamic_cast<TIndexFile*>(FindIndex(indexName));
  const bool ownFile = HasExtension(indexName);
  TIndexFile* production = nullptr;
  for (auto& file : FIndexFiles) {
    auto* index = dynamic_cast<TIndexFile*>(file.get());
    if (index && index->GetFileName() == ProductionIndexName()) production = index;
  }
  if (found && !create) return;
  // An index file of its own that exists is opened as it is, with the table's access.
  if (!found && !create && ownFile && platform::File::Exists(indexName)) {
    auto opened = std::make_unique<TIndexFile>(this, indexName);
    opened->SetMode(FMode);
    opened->SetAutoCreate(false);
    opened->FOnLocaleError = FOnLocaleError;
    opened->FOnWarning = FOnIndexWarning;
    opened->FTableCodePage = FUseCodePage;
    opened->Open();
    FIndexNames.push_back(indexName);
    FIndexFiles.push_back(std::move(opened));
    OrderIndexLocks();
    return;
  }
  if (found && found == production) {
    // Asked anew: the tag is dropped and built again.
    found->DeleteTag(indexName);
    found = nullptr;
  }
  if (expression.empty()) throw platform::EDbfError("An index needs a key expression.");
  CheckExclusiveAccess();

  std::unique_ptr<TIndexFile> added;
  TIndexFile* file = found ? found : ownFile ? nullptr : production;
  if (file == nullptr) {
    const std::string fileName = ownFile ? indexName : ProductionIndexName();
    if (ownFile) platform::File::Delete(fileName);
    added = std::make_unique<TIndexFile>(this, fileName);
    added->SetMode(pfExclusiveOpen);
    added->SetAutoCreate(true);
    added->FOnLocaleError = FOnLocaleError;
    added->FOnWarning = FOnIndexWarning;
    added->FTableCodePage = FUseCodePage;
    added->Open();
    file = added.get();
  }
  const std::string tagName = file->IsMdx() ? UpperAscii(indexName) : std::string();
  try {
    file->AddTag(UpperAscii(expression), tagName, options);
    file->BuildIndex(tagName);
  } catch (...) {
    if (added) {
      added->Close();
      added->DeleteFile();
    } else if (file->IsMdx()) {
      file->DeleteTag(tagName);
    }
    throw;
  }
  if (added) {
    if (!added->IsMdx()) FIndexNames.push_back(indexName);
    FIndexFiles.push_back(std::move(added));
    OrderIndexLocks();
  }
  if (file->IsMdx()) {
    FIndexNames.push_back(tagName);
    if (FHeader[header::kMdxFlag] == 0) {
      FHeader[header::kMdxFlag] = 1;
      WriteHeader();
    }
  }
}

}  // namespace dbf
