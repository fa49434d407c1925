// Checking a table against itself and mending what can be mended without guessing. The check
// reads the files only: the header against the file (record count against the records the
// file's size holds, the end-of-file byte, the descriptors' terminator, the fields' lengths and
// offsets against the record length), every record's deletion byte, every memo pointer against
// the memo file (past its end, inside its header, a memo cut by the file's end), the memo
// file's free-block pointer, every tag of the production index and of the index files named
// (CheckTagAgainstRecords), and what an interrupted rewrite left beside the table. The repair
// sets the header's count from the records, its date, the end-of-file byte and the memo free
// pointer, rebuilds every tag and removes rewrite leftovers (or puts an old table back that a
// rewrite left between files); it writes a backup of every file first and replaces the files
// as a rewrite does (TTableRewrite). What it cannot mend without guessing it leaves and says so;
// bytes after the records that make no whole record leave the count and end byte alone too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbf/table/dbf_rewrite.h"

namespace dbf {

struct TCheckFinding {
  std::string Where;  // "header", "record 12", "record 12, field NOTES", "tag BYNAME", a file
  std::string What;
  bool Mendable = false;  // repair puts it right
};

struct TCheckOptions {
  // Index files besides the production index to check (and, by repair, rebuild).
  std::vector<std::string> IndexFiles;
  int32_t CodePage = 0;
  TRewriteStepHook OnStep;
};

// Every finding in file order; empty for a sound table. Never writes.
std::vector<TCheckFinding> CheckTable(const std::string& tablePath, const TCheckOptions& options);

struct TRepairResult {
  std::vector<std::string> Done;     // one sentence per thing mended
  std::vector<std::string> Backups;  // the backup files written
  std::vector<TCheckFinding> Left;   // what was not mended
};
// Needs exclusive access (EDbfError otherwise); EDbfWriteError when a new file cannot be
// written, the table then as it was.
TRepairResult RepairTable(const std::string& tablePath, const TCheckOptions& options);

}  // namespace dbf
