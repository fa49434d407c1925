// What the table file asks of each of its index files while records are appended, edited and
// deleted. An index file is a paged file (its write-error flag is the one the table file checks
// after each step) that keeps the keys of records; record numbers are 1-based. Key operations
// never throw for write failures: they set the paged file's write-error flag. The key steps of
// one record change are one unit: BeginChange ... FlushChange and EndChange, or RollBackChange,
// which puts back every byte the change wrote to the index file.
#pragma once

#include <cstdint>
#include <string>

#include "dbf/base/dbf_pgfile.h"

namespace dbf {

class TIndexFileBase : public TPagedFile {
 public:
  using TPagedFile::TPagedFile;

  // True when appending `record` would put a second equal key into a unique tag.
  virtual bool CheckKeyViolation(const uint8_t* record) = 0;
  // Raises the key-violation EDbfError for `record` (after CheckKeyViolation said yes).
  [[noreturn]] virtual void RaiseKeyViolation(int32_t recNo, const uint8_t* record) = 0;
  virtual void InsertKeys(int32_t recNo, const uint8_t* record) = 0;
  virtual void DeleteKeys(int32_t recNo, const uint8_t* record) = 0;
  // Moves the record's keys from the bytes it had to the bytes it has now, its deletion flag
  // included (a deleted record has no entry in a primary tag).
  virtual void UpdateKeys(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) = 0;
  // Throws the EDbfError that refuses changing the record from `oldRecord` to `newRecord`
  // (a primary key another live record holds, a tag that cannot be kept); writes nothing.
  virtual void CheckUpdate(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) = 0;
  // Before the record's deletion flag changes to the one `record` holds: refuses taking a
  // record back whose primary key another live record holds. Writes nothing.
  virtual void RecordDeleted(int32_t recNo, const uint8_t* record) = 0;

  // In shared access BeginChange holds the file's upkeep lock until EndChange or
  // RollBackChange, so that the check of a record's keys and their change are one step.
  // FlushChange writes what the change holds in memory; false when a store failed.
  virtual void BeginChange() = 0;
  virtual bool FlushChange() = 0;
  virtual void EndChange() = 0;
  virtual void RollBackChange() = 0;

  // What orders the upkeep locks of a table's index files when one change takes several:
  // the file's resolved path, the same in every process whatever order each opened the files
  // in, so that two writers never each hold one lock while waiting for the other's.
  const std::string& LockOrderKey() const;

 private:
  mutable std::string FLockOrderKey;  // made at the first change
};

}  // namespace dbf
