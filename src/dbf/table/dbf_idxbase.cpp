/*
 * Works out once, then caches, the resolved path that orders upkeep locks; when resolving fails,
 * the file name as given serves instead.
 */
#include "dbf/table/dbf_idxbase.h"

#include <filesystem>
#include <system_error>

namespace dbf {

const std::string& TIndexFileBase::LockOrderKey() const {
  if (FLockOrderKey.empty()) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::weakly_canonical(GetFileName(), error);
    FLockOrderKey = error ? GetFileName() : path.string();
  }
  return FLockOrderKey;
}

}  // namespace dbf
